// Pieces the random-number generators share: the lock words, and the
// rounding of a 32-bit draw to single precision.
#pragma once
#include <cstdint>

#include "core/for_reentrancy.h"
#include "for_core.h"
#include "for_msg.h"

namespace kst::rng {

// A generator lock word: the spin lock in threaded mode, else the word set
// when free.  A process with one thread has no one to exclude.
class Lock {
public:
    explicit Lock(int32_t *word) : word_(word) {
        if (reentrancy::lone_thread() || !reentrancy::threaded(reentrancy::mode())) {
            if (__atomic_load_n(word_, __ATOMIC_RELAXED) == 0) __atomic_store_n(word_, 1, __ATOMIC_RELAXED);
        } else if (reentrancy::acquire_semaphore(word_, reentrancy::kSemaphoreAttempts) != 0) {
            for__issue_diagnostic(FOR_MSG_UNRESOLVED_CONTENTION_FOR_QUARN_FORTRAN_RTL_GLOBAL, 0);
        }
    }
    ~Lock() { reentrancy::release_semaphore(word_); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

private:
    int32_t *word_;
};

// v rounded to single precision to nearest (ties to even) in integer
// arithmetic, whatever the rounding mode: the final conversion is exact.
inline float to_float_nearest(uint32_t v) {
    if (v < (1u << 24)) return static_cast<float>(static_cast<int32_t>(v));
    const int shift = 8 - __builtin_clz(v);
    // Adding half an ulp less one, plus the kept lowest bit, sends ties to even.
    const uint64_t half = uint64_t(1) << (shift - 1);
    const uint64_t q = (v + half - 1 + ((v >> shift) & 1)) >> shift;
    return static_cast<float>(static_cast<int64_t>(q << shift));
}

}  // namespace kst::rng
