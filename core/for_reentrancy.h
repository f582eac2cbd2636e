// Internal helpers around the reentrancy primitives.
#pragma once
#include <pthread.h>
#include <sys/single_threaded.h>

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

// The threaded-mode release of the resource lock.  The count of holders
// and waiters is kept with atomic updates; the release counts itself out
// while it still holds the mutex, since once unlocked the record may belong
// to a block that its next holder frees.
inline int resource_release_threaded(global_resource *r) noexcept {
    __atomic_sub_fetch(&r->users, 1, __ATOMIC_RELAXED);
    if (pthread_mutex_unlock(&r->mutex) != 0) {
        __atomic_add_fetch(&r->users, 1, __ATOMIC_RELAXED);
        return FOR_MSG_UNRESOLVED_CONTENTION_FOR_QUARN_FORTRAN_RTL_GLOBAL;
    }
    return 0;
}

// True while the process has had no second thread: no other thread can
// touch a lock word then, so its holder's plain loads and stores do what
// the atomic steps would (a signal handler runs between them, never inside
// them).  The C library clears it before the second thread starts, and only
// this one thread can start that.
[[gnu::always_inline]] inline bool lone_thread() noexcept { return __libc_single_threaded != 0; }

// The lock of a unit block in threaded mode.  users counts its holder and
// the threads waiting for it, so an idle block is taken and given back with
// one atomic step each (none while the process has one thread); a waiter
// sleeps on the guard word, which counts the hand-offs that a release with
// waiters makes.
[[gnu::always_inline]] inline bool unit_try_lock(global_resource *r) noexcept {
    if (lone_thread()) {
        if (__atomic_load_n(&r->users, __ATOMIC_RELAXED) != 0) return false;
        __atomic_store_n(&r->users, 1, __ATOMIC_RELAXED);
        return true;
    }
    int32_t idle = 0;
    return __atomic_compare_exchange_n(&r->users, &idle, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

void unit_wait_hand_off(global_resource *r) noexcept;
void unit_hand_off(global_resource *r) noexcept;

inline void unit_lock(global_resource *r) noexcept {
    if (__atomic_fetch_add(&r->users, 1, __ATOMIC_ACQ_REL) != 0) unit_wait_hand_off(r);
}

[[gnu::always_inline]] inline void unit_unlock(global_resource *r) noexcept {
    if (lone_thread()) {
        const int32_t n = __atomic_load_n(&r->users, __ATOMIC_RELAXED);
        __atomic_store_n(&r->users, n - 1, __ATOMIC_RELAXED);
        if (n != 1) unit_hand_off(r);
        return;
    }
    if (__atomic_fetch_sub(&r->users, 1, __ATOMIC_ACQ_REL) != 1) unit_hand_off(r);
}

}  // namespace kst::reentrancy
