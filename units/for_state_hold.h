// What a statement's format may hold in the unit's state block until the
// statement ends (a format buffer of its own, or a slot of the thread's
// format cache).  The word at kStateHoldAt is null or the hold, and the
// hold's first word is the function that gives it back: the format layer
// that makes a hold sets both, so whoever ends the block's use releases it
// without knowing what it is.
#pragma once
#include <cstddef>
#include <cstring>

namespace kst::units {

using HoldRelease = void (*)(void *state);
inline constexpr size_t kStateHoldAt = 184;

inline void release_hold(void *state) {
    void *hold;
    std::memcpy(&hold, static_cast<char *>(state) + kStateHoldAt, sizeof hold);
    if (hold == nullptr) return;
    HoldRelease release;
    std::memcpy(&release, hold, sizeof release);
    release(state);
}

}  // namespace kst::units
