// What the connection statements (OPEN, CLOSE, INQUIRE, DEFINE FILE) share
// inside the unit layer.
#pragma once
#include <stdint.h>

#include "core/for_hooks.h"
#include "core/for_vm.h"
#include "for_aio.h"
#include "for_connect.h"
#include "for_items.h"
#include "for_msg.h"
#include "lub.h"

namespace kst::units {

// Record buffers and format state blocks of closed units, for the next
// OPEN (the buffers page-aligned).
extern vm::SparePool record_buffers;
extern vm::SparePool state_blocks;
inline constexpr int64_t kStateBlockSize = 216;

// File names of closed units, for the next OPEN.  A name of n characters
// takes a block of name_block_size(n): the sizes go in steps, so that the
// names of one loop share one size.
extern vm::SparePool name_blocks;
inline int64_t name_block_size(size_t n) { return static_cast<int64_t>((n + 10 + 63) & ~size_t{63}); }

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
        status = key_item(&d, &a, &item, &shape, &kw);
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

inline bool ctl_bit(uint64_t ctl, int n) { return (ctl >> n) & 1u; }
// The high half of the control word counts only when bit 31 says so.
inline uint64_t effective_ctl(uint64_t ctl) { return (ctl & IO_CTL_HIGH_VALID) ? ctl : (ctl & 0xFFFFFFFFu); }

// The byte of compile options a connection takes from the (effective)
// control word.
inline uint8_t compile_options(uint64_t eff) {
    uint8_t opt = 0;
    if (ctl_bit(eff, 7)) opt |= LUB_OPT_COMPAT;
    if (ctl_bit(eff, 18)) opt |= LUB_OPT_STANDARD;
    if (ctl_bit(eff, 26)) opt |= LUB_OPT_NO_CHAR_BLANK;
    if (ctl_bit(eff, 27)) opt |= LUB_OPT_COMPAT2 | LUB_OPT_STD_ERRORS;
    if (ctl_bit(eff, 29)) opt |= LUB_OPT_MSF_WIDTHS | LUB_OPT_BYTE_BLOCKED;
    if (ctl_bit(eff, 30)) opt |= LUB_OPT_LOGICAL_ONE;
    return opt;
}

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
// Gives back the unit's file name; the block names "Unknown" after.
void release_name(lub *b);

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
