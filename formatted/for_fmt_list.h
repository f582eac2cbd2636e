// The list side of the formatted item loops, READ and WRITE alike: the list
// item being transferred value by value, and the walk over the item stream.
#pragma once
#include <stdint.h>

#include "for_items.h"

namespace kst::fmt::list {

// The list item being transferred.  The shape and subscripts are large and
// are filled only for array sections, so they stay uninitialised otherwise.
struct Values {
    io_item_rec item;
    int64_t left;     // values still to transfer
    bool section;
    bool complex;
    bool second;      // the imaginary part of the current element is next
    char *elem_addr;
    int64_t step;     // bytes between contiguous elements
    int64_t part;     // bytes of one value
    io_item_shape shape;
    int64_t idx[IO_MAX_RANK];

    void reset() {
        item = io_item_rec{};
        left = 0;
        section = complex = second = false;
        elem_addr = nullptr;
        step = part = 0;
        shape.form = 0;
        shape.rank = 0;
    }
};

inline bool pending(const Values &v) { return v.left > 0 || v.second; }

inline void next_value(Values &v, io_item_rec &out) {
    out = v.item;
    if (v.second) {
        out.addr = v.elem_addr + v.part;
        out.len = out.elem = v.part;
        v.second = false;
        return;
    }
    char *a;
    if (v.section) a = static_cast<char *>(for__next_array_element(&v.shape, v.idx));
    else a = v.elem_addr ? v.elem_addr + v.step : static_cast<char *>(v.item.addr);
    v.elem_addr = a;
    --v.left;
    out.addr = a;
    out.len = out.elem = v.part;
    if (v.complex) v.second = true;
}

inline uint8_t peek_type(const uint8_t *d) {
    while (d && d[0] == IO_TYPE_DT_END) d += 2;
    return d ? d[0] : static_cast<uint8_t>(IO_TYPE_END);
}

enum Take { kValue, kEndCall, kEndStmt, kDelivered, kDerived };

// Whether a derived-type item brings the procedure DT editing calls: its
// procedure word comes in the forms that have one.
inline bool has_procedure(const Values &v) {
    return v.item.type == IO_TYPE_UDIO || v.shape.form == IO_FORM_PROC_ADDR || v.shape.form == IO_FORM_PROC_DESC;
}

// Skips the component entries of a derived-type item transferred by its own
// procedure, from the statement's item stream.  Returns 0, or 1 when an
// end-of-call item came first.
template <class Stmt>
int skip_components(Stmt &st, int depth) {
    while (depth > 0) {
        const uint8_t t = peek_type(st.desc);
        if (t == IO_TYPE_END_CALL) return 1;
        if (t == IO_TYPE_END) return 0;
        io_item_rec it{};
        io_item_shape sh{};
        if (for__desc_ret_item(&st.desc, &st.args, &it, &sh) != 0) return 0;
        if (it.type == IO_TYPE_UDIO || it.type == IO_TYPE_DT_BEGIN || it.type == IO_TYPE_DT_BEGIN_DT) ++depth;
        else if (it.type == IO_TYPE_DT_END) --depth;
    }
    return 0;
}

}  // namespace kst::fmt::list
