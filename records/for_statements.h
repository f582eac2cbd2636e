// What the connection statements share with the open and close procedures
// and the default connection below them.
#pragma once
#include <stdint.h>

#include <bit>

#include "core/for_vm.h"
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

// bit is one IO_CTL_* bit, tested by its number as a shift: the code that
// callers got when they passed the number.
constexpr bool ctl_has(uint64_t ctl, uint64_t bit) { return (ctl >> std::countr_zero(bit)) & 1u; }
// The high half of the control word counts only when bit 31 says so.
inline uint64_t effective_ctl(uint64_t ctl) { return (ctl & IO_CTL_HIGH_VALID) ? ctl : (ctl & IO_CTL_LOW_HALF); }

// The byte of compile options a connection takes from the (effective)
// control word.
inline uint8_t compile_options(uint64_t eff) {
    uint8_t opt = 0;
    if (ctl_has(eff, IO_CTL_COMPAT)) opt |= LUB_OPT_COMPAT;
    if (ctl_has(eff, IO_CTL_STANDARD)) opt |= LUB_OPT_STANDARD;
    if (ctl_has(eff, IO_CTL_NO_CHAR_BLANK)) opt |= LUB_OPT_NO_CHAR_BLANK;
    if (ctl_has(eff, IO_CTL_COMPAT2)) opt |= LUB_OPT_COMPAT2 | LUB_OPT_STD_ERRORS;
    if (ctl_has(eff, IO_CTL_MSF_WIDTHS)) opt |= LUB_OPT_MSF_WIDTHS | LUB_OPT_BYTE_BLOCKED;
    if (ctl_has(eff, IO_CTL_LOGICAL_ONE)) opt |= LUB_OPT_LOGICAL_ONE;
    return opt;
}

// Ends one connection.  keep_on_failure: a refused disposition or a
// write-out that did not reach the file returns before the descriptor goes
// and leaves the unit connected.
int close_unit(const close_arg_block *args, lub *b, bool keep_on_failure);
// Gives back the unit's file name; the block names "Unknown" after.
void release_name(lub *b);

}  // namespace kst::units
