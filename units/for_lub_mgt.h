// Helpers of the unit table shared by the unit-layer sources.
#pragma once
#include "for_units.h"
#include "lub.h"

namespace kst::units {

inline bool is_direct(int unit) { return unit >= -6 && unit <= 99; }

// Slot of a unit: direct slots for -6..99, else one of the hash buckets.
inline int slot_of(int unit) {
    if (is_direct(unit)) return unit + 6;
    int64_t key = unit > -7 ? int64_t{unit} + 6 : int64_t{unit};
    return FOR_LUB_DIRECT_SLOTS + static_cast<int>(static_cast<uint32_t>(key) % FOR_LUB_HASH_BUCKETS);
}

// Takes a block's own lock for the calling thread: 0, 40 (already held by
// this thread, or nested below threaded mode) or 152.
int take_block(lub *b) noexcept;
// Gives the lock back: 0 or 152.
int give_up_block(lub *b) noexcept;
// Whether the calling thread holds the block.
bool held_by_self(const lub *b) noexcept;
// Back to the unconnected state: everything after the lock record cleared
// except the links, owner, child-I/O save stack and the locked bit; a
// preconnected block keeps its unit and becomes kind 1.
void reset_block(lub *b) noexcept;

}  // namespace kst::units
