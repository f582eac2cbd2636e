// What the connection statements (OPEN, CLOSE, INQUIRE, DEFINE FILE) share
// inside the unit layer.
#pragma once
#include <stdint.h>

#include "core/for_hooks.h"
#include "for_aio.h"
#include "for_connect.h"
#include "for_items.h"
#include "for_msg.h"
#include "lub.h"

namespace kst::units {

// The statement error exit, as every statement takes it; the statement and
// asynchronous layers above deliver it.
inline int statement_error(int kind, int err, int iostat, lub *b) {
    aio_block *aio = b->lub_a_aio;
    if (!aio) return hooks::io_return(kind, err, iostat, b);
    if (__atomic_load_n(&aio->aio_b_state, __ATOMIC_ACQUIRE) & AIO_STATE_WORKER) {
        aio->aio_l_result = err;
        aio->aio_l_reported = iostat;
        if (b->lub_a_stmt_block) b->lub_a_stmt_block->io_a_lub = nullptr;
        b->lub_a_stmt_block = nullptr;
        return err;
    }
    return hooks::aio_error(b, -1, b->lub_b_flags_return & 0x07u, err, iostat);
}

// The record layer's decoder of keyword items.
inline uint32_t key_item(const uint8_t **desc, const uint64_t **args, io_item_rec *item, io_item_shape *shape,
                         int32_t *keyword) {
    auto *decode = hooks::table.key_item;
    return decode ? decode(desc, args, item, shape, keyword)
                  : uint32_t{FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE};
}

// The record layer's write-out of what a unit holds (-1 on failure).
inline int write_out(lub *b, const void *bytes, int64_t count) {
    return hooks::table.write_output ? hooks::table.write_output(b, bytes, count) : 0;
}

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

inline bool ctl_bit(uint64_t ctl, int n) { return (ctl >> n) & 1u; }
// The high half of the control word counts only when bit 31 says so.
inline uint64_t effective_ctl(uint64_t ctl) { return (ctl & IO_CTL_HIGH_VALID) ? ctl : (ctl & 0xFFFFFFFFu); }

// The option bits of the control word as a connection records them in the
// unit block (the byte of compile options is rewritten whole).
void apply_connect_options(lub *b, uint64_t ctl);

// A failure before the statement holds a unit: displayed (and the program
// ended) without ERR=/IOSTAT=; returned, through a block made only to carry
// the IOMSG= text when there is one.
int early_failure(int unit, uint64_t ctl, int err, char *iomsg, int64_t iomsg_len);

// Ends one connection.  keep_on_failure: a refused disposition or a
// write-out that did not reach the file returns before the descriptor goes
// and leaves the unit connected.
int close_unit(const close_arg_block *args, lub *b, bool keep_on_failure);

// The statement bits every connection statement clears at its end.
inline void clear_statement_bits(lub *b) {
    b->lub_b_flags_return &= static_cast<uint8_t>(~(LUB_RET_ERR | LUB_RET_END | LUB_RET_EOF_TAKEN));
    b->lub_b_flags_iostat &= static_cast<uint8_t>(~LUB_IOS_IOSTAT);
    b->lub_b_flags_pad &= static_cast<uint8_t>(~LUB_PAD_STMT);
}

}  // namespace kst::units

namespace kst::units {

// INQUIRE answers: text blank-padded and cut to the variable; numbers at
// the width of the variable's type.  put_number is false for a type code
// that is no integer or logical type.
void put_text(const inquire_slot &s, const char *text, size_t n);
inline void put_text(const inquire_slot &s, const char *text) { put_text(s, text, __builtin_strlen(text)); }
bool put_number(const inquire_slot &s, int64_t value);
inline bool present(const inquire_slot &s) { return s.addr != nullptr; }
// Logical true of a unit (1 under the compile option, else -1).
inline int32_t true_value(const lub *b) { return (b->lub_b_flags_opt & LUB_OPT_LOGICAL_ONE) ? 1 : -1; }

}  // namespace kst::units
