// What the connection statements (OPEN, CLOSE, INQUIRE, DEFINE FILE) share.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "for_connect.h"
#include "for_items.h"
#include "lub.h"

namespace kst::connect {

// A keyword specifier list read item by item.
struct KeyList {
    const uint8_t *d;
    const uint64_t *a;
    io_item_rec item{};
    io_item_shape shape;  // large: the decoder fills what is read
    int32_t kw = 0;
    uint32_t status = 0;  // after the last next(): 0 or why the list is malformed

    KeyList(const void *desc, const void *args)
        : d(static_cast<const uint8_t *>(desc)), a(static_cast<const uint64_t *>(args)) {}
    // Takes the next item; false at the end of the list (a missing list is
    // empty) and on a malformed one.
    bool next() {
        kw = 0;
        // A missing or empty list (the common CLOSE) has nothing to decode.
        if (!d || d[0] == IO_TYPE_END) return false;
        status = for__key_desc_ret_item(&d, &a, &item, &shape, &kw);
        return status == 0 && item.type != IO_TYPE_END;
    }
};

// A non-character item's value read at its own width; false for a width
// that is none of 1, 2, 4 and 8.
inline bool item_integer(const io_item_rec &it, int64_t *v) {
    switch (it.len) {
    case 1: *v = *static_cast<const int8_t *>(it.addr); return true;
    case 2: *v = *static_cast<const int16_t *>(it.addr); return true;
    case 4: *v = *static_cast<const int32_t *>(it.addr); return true;
    case 8: *v = *static_cast<const int64_t *>(it.addr); return true;
    default: return false;
    }
}

// The option bits of the control word as a connection records them in the
// unit block (the byte of compile options is rewritten whole).
void apply_connect_options(lub *b, uint64_t ctl);

// A failure before the statement holds a unit: displayed (and the program
// ended) without ERR=/IOSTAT=; returned, through a block made only to carry
// the IOMSG= text when there is one.
int early_failure(int unit, uint64_t ctl, int err, char *iomsg, int64_t iomsg_len);

// INQUIRE answers: text blank-padded and cut to the variable; numbers at
// the width of the variable's type.  put_number is false for a type code
// that is no integer or logical type.
void put_text(const inquire_slot &s, const char *text, size_t n);
inline void put_text(const inquire_slot &s, const char *text) { put_text(s, text, __builtin_strlen(text)); }
bool put_number(const inquire_slot &s, int64_t value);
inline bool present(const inquire_slot &s) { return s.addr != nullptr; }
// Logical true of a unit (1 under the compile option, else -1).
inline int32_t true_value(const lub *b) { return (b->lub_b_flags_opt & LUB_OPT_LOGICAL_ONE) ? 1 : -1; }


}  // namespace kst::connect
