// Internal helpers around the reentrancy primitives.
#pragma once
#include <cstdint>

#include "for_core.h"

namespace kst::reentrancy {

inline bool threaded(int32_t mode) { return mode >= FOR_REENTRANCY_THREADED; }
inline bool asynchronous(int32_t mode) { return mode == FOR_REENTRANCY_ASYNC; }
inline int32_t mode() { return __atomic_load_n(&for__reentrancy_mode, __ATOMIC_RELAXED); }

constexpr int32_t kSemaphoreAttempts = 0x7FFFFFF;

// The spin semaphore with a chosen attempt limit (the exported entry uses
// kSemaphoreAttempts); 0 when held, 152 when it gave up.
int acquire_semaphore(int32_t *word, int32_t attempts) noexcept;

// Release of a semaphore word taken with for__acquire_semaphore_threaded.
inline void release_semaphore(int32_t *word) noexcept { __atomic_store_n(word, 0, __ATOMIC_RELEASE); }

}  // namespace kst::reentrancy
