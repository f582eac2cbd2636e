// Internal helpers around the reentrancy primitives.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "for_core.h"
#include "for_msg.h"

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

// The threaded-mode forms of the resource lock, inline for the common path
// of a statement (for__resource_acquire and for__resource_release use the
// same counting).  The count of holders and waiters is kept with atomic
// updates; the release counts itself out while it still holds the mutex,
// since once unlocked the record may belong to a block that its next holder
// frees.

// Takes the record's mutex only when it is free (0); 152 when another
// holder has it, the caller included.
inline int try_resource_acquire(global_resource *r) noexcept {
    if (pthread_mutex_trylock(&r->mutex) != 0) return FOR_MSG_UNRESOLVED_CONTENTION_FOR_QUARN_FORTRAN_RTL_GLOBAL;
    __atomic_add_fetch(&r->users, 1, __ATOMIC_RELAXED);
    return 0;
}

inline int resource_release_threaded(global_resource *r) noexcept {
    __atomic_sub_fetch(&r->users, 1, __ATOMIC_RELAXED);
    if (pthread_mutex_unlock(&r->mutex) != 0) {
        __atomic_add_fetch(&r->users, 1, __ATOMIC_RELAXED);
        return FOR_MSG_UNRESOLVED_CONTENTION_FOR_QUARN_FORTRAN_RTL_GLOBAL;
    }
    return 0;
}

}  // namespace kst::reentrancy
