// Pieces the internal formatted READ and WRITE share: the block of their
// short ways, and the records of the internal file.
#pragma once

#include <cstdint>

#include "for_io.h"
#include "for_items.h"
#include "lub.h"
#include "units/for_lub_internal.h"

namespace kst::fmt {

enum QuickKind : int { kQuickRead, kQuickWrite };

constexpr uint8_t tenant_of(QuickKind k) {
    return k == kQuickRead ? units::kTenantQuickRead : units::kTenantQuickWrite;
}

// The internal-file stack's cached block with the settings a fresh block
// gets from the prologue; nullptr when it is busy (a statement in a signal
// handler, or one nested in an internal statement) or cannot be had.  While
// this short way is its tenant the block is as it left it, so only the flag
// bytes are reset.  Every block taken is given back.
__attribute__((always_inline)) inline lub *take_quick_block(QuickKind k) {
    lub *b;
    if (units::internal_tenant == tenant_of(k)) {
        b = units::internal_block;
        units::internal_tenant = units::kTenantBusy;
    } else if (!(b = units::claim_internal_block())) {
        return nullptr;
    }
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    b->lub_b_flags_return = 0;
    b->lub_b_flags_state = 0;
    b->lub_b_overrides = 0;
    b->lub_b_flags_iostat = 0;
    b->lub_b_flags_pad = 0;
    b->lub_b_flags_rec = 0;
    b->lub_b_flags_open = 0;
    return b;
}

// Returns rc; a statement done (0) leaves the control block no unit.
__attribute__((always_inline)) inline int give_quick_block(QuickKind k, io_stmt_block *blk, int rc) {
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    units::internal_tenant = tenant_of(k);
    if (rc == 0 && blk) blk->io_a_lub = nullptr;
    return rc;
}

// The records of an internal file: the elements of a character array, or
// the whole variable as one record; an ENCODE or DECODE buffer (coded) is
// one record of its whole length, whatever its elements.
struct InternalFile {
    char *base;
    int64_t total;
    int64_t elem;
    int64_t records;
    int64_t recl;
    const io_item_shape *section;   // the shape, for an array section
    bool coded;
};

// The file item of an internal statement whose file is one character
// variable or contiguous string, taken off the stream as the decoder takes
// it: its first byte and length.  False for any other file item.
[[gnu::always_inline]] inline bool take_one_record(const uint8_t *&d, const uint64_t *&a, io_item_shape &shape,
                                                   char *&base, int64_t &total) {
    if (d[0] != IO_TYPE_CHARACTER || (d[1] != IO_FORM_LEN_ADDR && d[1] != IO_FORM_CONTIG)) return false;
    if (d[1] == IO_FORM_LEN_ADDR) {
        total = static_cast<int64_t>(a[0]);
        base = reinterpret_cast<char *>(a[1]);
        d += 2;
        a += 2;
        return true;
    }
    io_item_rec file{};
    if (for__desc_ret_item(&d, &a, &file, &shape) != 0) return false;
    base = static_cast<char *>(file.addr);
    total = file.len;
    return true;
}

// Takes the file item off the stream; nonzero is a message number.
uint32_t take_internal_file(const uint8_t **desc, const uint64_t **args, io_item_shape &shape, InternalFile &f);

}  // namespace kst::fmt
