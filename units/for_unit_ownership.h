// Ownership of units connected by OPEN, as the unit table and the
// asynchronous statements use it.
#pragma once
#include <pthread.h>
#include <stdint.h>

#include "core/for_reentrancy.h"
#include "for_aio.h"
#include "lub.h"

extern "C" {

// The unit a freshly started worker takes over (guarded by aio_lub_mutex),
// and the thread tearing the library down after a fatal asynchronous error.
extern lub *aio_lub;
extern pthread_mutex_t aio_lub_mutex;
extern pthread_t aio_rte_thread;

}  // extern "C"

namespace kst::aio {

constexpr int kRetry = -3;

// Takes an idle unit for `me`: one compare-and-swap (plain steps while the
// process has one thread).  Fails when the unit is owned, has waiters or is
// gone.
[[gnu::always_inline]] inline bool try_take(aio_block *a, pthread_t me, int kind) {
    if (kst::reentrancy::lone_thread()) {
        if (__atomic_load_n(&a->aio_b_state, __ATOMIC_RELAXED) != 0) return false;
        __atomic_store_n(&a->aio_b_state, static_cast<uint8_t>(AIO_STATE_BUSY), __ATOMIC_RELAXED);
    } else {
        uint8_t idle = 0;
        if (!__atomic_compare_exchange_n(&a->aio_b_state, &idle, static_cast<uint8_t>(AIO_STATE_BUSY), false,
                                         __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            return false;
    }
    __atomic_store_n(&a->aio_q_owner, me, __ATOMIC_RELAXED);
    __atomic_store_n(&a->aio_b_latest_kind, static_cast<uint8_t>(kind), __ATOMIC_RELAXED);
    a->aio_l_result = 0;
    a->aio_l_reported = 0;
    return true;
}

// Gives an owned unit back when nobody waits: one compare-and-swap (plain
// steps while the process has one thread).  Fails (the owner already
// cleared) when waiters or a worker need give_back.
[[gnu::always_inline]] inline bool try_give_back(aio_block *a) {
    __atomic_store_n(&a->aio_q_owner, pthread_t{0}, __ATOMIC_RELAXED);
    if (kst::reentrancy::lone_thread()) {
        if (__atomic_load_n(&a->aio_b_state, __ATOMIC_RELAXED) != AIO_STATE_BUSY) return false;
        __atomic_store_n(&a->aio_b_state, uint8_t{0}, __ATOMIC_RELAXED);
        return true;
    }
    uint8_t busy = AIO_STATE_BUSY;
    return __atomic_compare_exchange_n(&a->aio_b_state, &busy, uint8_t{0}, false, __ATOMIC_RELEASE,
                                       __ATOMIC_RELAXED);
}

inline bool owned_by(const aio_block *a, pthread_t me) {
    return (__atomic_load_n(&a->aio_b_state, __ATOMIC_ACQUIRE) & AIO_STATE_BUSY) != 0 &&
           __atomic_load_n(&a->aio_q_owner, __ATOMIC_RELAXED) == me;
}

// The caller's table lock, given up once the caller is queued.
struct TableLock {
    void (*release)(void *arg);
    void *arg;
};

// Waits for the unit in arrival order.  Returns 0 (the unit is the caller's),
// 40 (the caller owns it already: nothing changed) or kRetry (the unit was
// closed meanwhile: the block was not touched after the wake-up, and may be
// gone).  *released says whether `table` was released.
int wait_take(aio_block *a, pthread_t me, int kind, TableLock table, bool *released);
// The release of an owner whose try_give_back failed: hands the unit to the
// first waiter, or, when a worker owns it, leaves it busy for pass_on.
void give_back(aio_block *a);
// The end of a worker's request: clears worker-owned and hands the unit on.
void pass_on(aio_block *a);
// Hands the unit its owner holds to a worker that asks for it by the
// starting thread's aio_lub (the unit `want`, or any when null); null when
// this thread is no such worker.
aio_block *take_hand_off(pthread_t me, lub *want, lub **which);
// Set by a worker that keeps its unit (busy, worker-owned) between two
// requests: its next statement takes the unit over at once.
extern thread_local lub *resume_lub;
// Set on the worker threads of asynchronous transfers.
extern thread_local bool in_worker;
// The owner ends the block: every waiter is woken to look the unit up again
// and the block is marked gone.
void close_block(aio_block *a);

// A block for a unit just connected (idle), from the kept ones or new; null
// when no memory.  Blocks are kept, never freed: a statement may still try
// one that it read from its unit block without a lock.
aio_block *new_block();
void keep_block(aio_block *a);

// The table of OPENed units (and of the preconnected static blocks).
void enter_table(lub *b, int unit);
void leave_table(lub *b);
// The table's entry of `unit` (its lock taken and released), or null.
lub *find_entry(int unit);

}  // namespace kst::aio
