// List-directed output shared by the sequential and internal WRITE
// statements: the edit request, value editing and field compaction.
#pragma once
#include <cstddef>
#include <cstdint>

#include "for_items.h"
#include "for_ldir.h"
#include "for_msg.h"
#include "formatted/for_fmt.h"
#include "lub.h"
#include "records/for_next_item.h"
#include "records/for_stmt.h"

namespace kst::ldir {

// The edit request of a list-directed value is a format state block of its
// own (fmt_isb), filled per value.

inline constexpr uint8_t kModeSignProc = 0x10, kModeSignPlus = 0x04, kModeSignSuppress = 0x08;
inline constexpr uint8_t kModeFixedForm = 0x40;
inline constexpr uint8_t kFlagLdirEdit = 0x08;
inline constexpr uint16_t kEditMsf = 0x01, kEditCtl44 = 0x40;

inline bool is_int_or_logical(uint32_t t) { return items::int_or_logical(t); }
inline bool is_real(uint32_t t) { return items::real_value(t); }
inline bool is_complex(uint32_t t) { return items::complex_value(t); }
// Complex as the item counter sees it: two values per element.
inline bool counts_two(uint32_t t) { return items::two_parts(t); }

inline const wfs_entry *field_table(const lub *b) {
    return lub_test(b, lub_v_msf_widths) ? for__wfs_msf_table : for__wfs_table;
}

// Field width of one complex part.  A part is edited left-aligned and then
// trimmed, so its field must hold the longest text of the entry's G form:
// sign, digit, point, d digits and an exponent of e digits with its letter
// and sign.  One entry's width leaves no room for a negative sign.
inline int32_t complex_part_width(const wfs_entry &e) {
    const int32_t need = int32_t{e.digits} + int32_t{e.exp_digits} + 5;
    return e.width > need ? int32_t{e.width} : need;
}

// Fills the request for one value of the given entry.
inline void fill_request(fmt_isb &rq, lub *b, const wfs_entry &e, uint32_t type, bool ctl44) {
    rq.fisb_a_lub = b;
    rq.fisb_a_dt_iotype = nullptr;
    rq.fisb_a_dt_vlist = nullptr;
    rq.fisb_b_state = 0;
    rq.fisb_q_width = e.width;
    rq.fisb_w_digits = is_int_or_logical(type) ? 1 : e.digits;
    rq.fisb_w_exp_digits = e.exp_digits;
    rq.fisb_b_code = e.code;
    rq.fisb_b_scale = 1;
    rq.fisb_b_flags = kFlagLdirEdit;
    rq.fisb_b_round = b->lub_b_round;
    uint8_t modes = 0;
    switch (b->lub_b_sign) {
    case 1: modes = kModeSignProc; break;
    case 2: modes = kModeSignPlus; break;
    case 3: modes = kModeSignSuppress; break;
    default: break;
    }
    if ((is_real(type) && lub_test(b, lub_v_ldio_one_blank)) || is_complex(type)) modes |= kModeFixedForm;
    rq.fisb_b_modes = modes;
    rq.fisb_b_opt_bits = 0;
    uint16_t edit = 0;
    if (lub_test(b, lub_v_msf_widths)) edit |= kEditMsf;
    if (ctl44) edit |= kEditCtl44;
    rq.fisb_w_edit = edit;
}

// The item decoder with its short way for the common items.
using kst::io::next_item;

// Edits one value into rq.fisb_q_width characters at dest: 0, 61, 63 or
// another message number.
inline int edit_value(const io_item_rec &item, fmt_isb &rq, char *dest) { return for__format_value(&item, &rq, dest); }

// Makes the field start with exactly one blank; the caller leaves room for
// one more character after it.  Returns the new length.
int32_t ensure_one_leading_blank_before_data(char *text, int32_t length);

// Length of the text before the first blank (at most n).
inline int32_t text_length(const char *p, int32_t n) {
    int32_t i = 0;
    while (i < n && p[i] != ' ') ++i;
    return i;
}

// A conversion error is kept for the statement's end, unless the unit
// ignores them.
inline void keep_conversion_error(const lub *b, list_directed_state_block *s, int rc) {
    if (rc == FOR_MSG_OUTPUT_CONVERSION_ERROR && !lub_test(b, lub_v_ignore_cvt_err))
        s->lisb_q_error = FOR_MSG_OUTPUT_CONVERSION_ERROR;
}

// How a value ended: msg 0 to go on; otherwise the message and the IOSTAT
// value, with kept set when a record write failed and the failure waits for
// the end of the statement while the output goes on.
struct ValueStop {
    int msg = 0;
    int iostat = 0;
    bool kept = false;
    bool delivered = false;   // the error path already ran (a child's failure)
};

// Passes over the rest of the call's items; the end item ends the statement.
template <class Layout>
int skip_to_end(io_stmt_block *blk, lub *b, const uint8_t *desc, const uint64_t *args, Layout &lay) {
    for (;;) {
        io_item_rec rest{};
        io_item_shape shape;
        if (uint32_t rc = for__desc_ret_item(&desc, &args, &rest, &shape))
            return io::error_exit(io::Disposition::release, static_cast<int>(rc), b);
        if (rest.type == IO_TYPE_END_CALL) return 0;
        if (rest.type == IO_TYPE_END) return lay.finish(blk);
    }
}

// The one list-directed writer's item loop, for one per-item call: each
// item's values, element by element, go to the layout of the statement's
// records (lines of an external unit, elements of an internal file).
// Layout gives value(item) -> ValueStop, admit(item, shape) -> ValueStop
// (the statement's checks of an item before its values), finish(blk) ->
// the statement's end, kTracksEmpty: whether the unit's wr_state records
// that only zero-size items were met (a unit's records do; an internal
// file's never needs it), and kStopsInItem: whether a value can end the
// output inside an item (a slash, a held conversion error).
template <class Layout>
int write_items(io_stmt_block *blk, lub *b, const uint8_t *desc, const uint64_t *args, Layout &lay) {
    list_directed_state_block *s = static_cast<list_directed_state_block *>(b->lub_a_ldir_isb);
    const bool standard = lub_test(b, lub_v_not_f77rtl);
    for (;;) {
        // A slash ends the output, not the statement: the end item still does.
        if (s->lisb_b_scan & LISB_V_SLASH) return skip_to_end(blk, b, desc, args, lay);
        io_item_rec item{};
        // The decoder writes the form always and the rest for sections only.
        io_item_shape shape;
        if (uint32_t rc = next_item(desc, args, item, shape))
            return io::error_exit(io::Disposition::release, static_cast<int>(rc), b);
        if (item.type == IO_TYPE_END_CALL) return 0;
        if (item.type == IO_TYPE_END) return lay.finish(blk);
        if (__builtin_expect(items::dt_marker(item.type), 0)) {
            // A derived type without a procedure of its own goes out component
            // by component; one that needs DT editing cannot go out here.
            if (item.type != IO_TYPE_DT_BEGIN_DT) continue;
            const int m = FOR_MSG_A_DERIVED_TYPE_VARIABLE_IN_THIS_STATEMENT;
            return io::error_exit(io::Disposition::release, m, b);
        }
        if (ValueStop st = lay.admit(item, shape); st.msg) return io::error_exit(io::Disposition::release, st.msg, st.iostat, b);
        int64_t count = 1;
        const bool section = shape.form == IO_FORM_SECTION || shape.form == IO_FORM_SECTION_ELEM;
        const bool contig = shape.form == IO_FORM_CONTIG || shape.form == IO_FORM_CONTIG_ELEM;
        int64_t index[IO_MAX_RANK];
        if (section || contig) {
            if (item.elem > 0) count = item.len / item.elem;
            else count = standard ? item.len : 0;
            if (section) {
                if (count == 0) continue;
                for (int d = 0; d < shape.rank && d < IO_MAX_RANK; ++d) index[d] = shape.dim[d].lower;
                item.addr = for__next_array_element(&shape, index);
            } else if (count == 0) {
                // A zero-size array: no element to transfer.
                if (Layout::kTracksEmpty && standard) lub_set_zero_size_last(b, true);
                continue;
            }
            if (Layout::kTracksEmpty) lub_set_zero_size_last(b, false);
        } else {
            count = counts_two(item.type) ? 2 : 1;
            if (Layout::kTracksEmpty) lub_set_zero_size_last(b, false);
        }
        const bool cplx = counts_two(item.type);
        char *elem_addr = static_cast<char *>(item.addr);
        for (int64_t i = 0; i < count; ++i) {
            ValueStop st = lay.value(item);
            if (st.msg && !st.kept) return st.delivered ? st.msg : io::error_exit(io::Disposition::release, st.msg, st.iostat, b);
            if (Layout::kStopsInItem && (s->lisb_b_scan & LISB_V_SLASH)) return skip_to_end(blk, b, desc, args, lay);
            // A complex value completed with a conversion error held ends the
            // output, in later calls too; the end item still ends the statement.
            if (Layout::kStopsInItem && cplx && (s->lisb_b_scan & LISB_V_CPLX_DONE)) {
                s->lisb_b_scan &= static_cast<uint8_t>(~LISB_V_CPLX_DONE);
                if (s->lisb_q_error == FOR_MSG_OUTPUT_CONVERSION_ERROR) {
                    s->lisb_b_scan |= LISB_V_SLASH;
                    return skip_to_end(blk, b, desc, args, lay);
                }
            }
            if (i + 1 == count) break;
            if (Layout::kTracksEmpty) lub_set_zero_size_last(b, false);
            if (section) {
                if (cplx && (i % 2) == 0) {
                    item.addr = elem_addr + item.elem;
                } else {
                    elem_addr = static_cast<char *>(for__next_array_element(&shape, index));
                    item.addr = elem_addr;
                }
            } else {
                item.addr = static_cast<char *>(item.addr) + item.elem;
            }
        }
    }
}

}  // namespace kst::ldir
