// Ownership of units connected by OPEN, as the unit table and the
// asynchronous statements use it.
#pragma once
#include <pthread.h>
#include <stdint.h>

#include <atomic>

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

// A unit given back with nobody waiting stays reserved to the thread that
// gave it back: that thread takes it again and gives it back with plain
// stores to its holder record and a load of the state, no read-modify-write
// and no fence.  Another thread ends the reservation under the block lock:
// it sets the revoke bit, makes every running thread of the process pass a
// full barrier (membarrier), then reads the holder's word.  Of the holder's
// store-then-load and the revoker's store-then-load one sees the other's
// store, so either the holder finds the revoke bit and backs out, or the
// revoker finds it inside and waits for it as an owner.
//
// A thread's holder record: the unit it holds by its reservation (only it
// writes the word) and its id.  A line of its own; kept for the next thread
// when its thread ends, never freed, so a revoker may always read it.
struct alignas(64) Holder {
    aio_block *holding;
    pthread_t thread;
    Holder *spare_next;
};

// This thread's record, null while it has none (reservations off: the
// barrier is missing, or the thread has not yet ended a full acquisition).
extern thread_local constinit Holder *my_holder __attribute__((tls_model("initial-exec")));
// Registers the process barrier (once).
void prepare_reservations();
// Gives the thread its record (registering the barrier first if need be).
void adopt_holder(pthread_t me);
// At the end of the thread, with its units given up.
void drop_holder();

// The end of a reservation's hold that found the reservation ended while
// the holder was inside: the unit is handed on under the block lock.
void give_back_settled(aio_block *a, Holder *h);

// Leaves the unit held by reservation; false when another thread ended the
// reservation (give_back_settled must follow).
[[gnu::always_inline]] inline bool leave_reserved(aio_block *a, Holder *h) {
    __atomic_store_n(&h->holding, static_cast<aio_block *>(nullptr), __ATOMIC_RELEASE);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return __atomic_load_n(&a->aio_b_state, __ATOMIC_ACQUIRE) == AIO_STATE_RESERVED;
}

[[gnu::always_inline]] inline void start_statement(aio_block *a, int kind) {
    __atomic_store_n(&a->aio_b_latest_kind, static_cast<uint8_t>(kind), __ATOMIC_RELAXED);
    a->aio_l_result = 0;
    a->aio_l_reported = 0;
}

// Takes a unit reserved to h: announce, then look.
[[gnu::always_inline]] inline bool take_reserved(aio_block *a, Holder *h, int kind) {
    // Release (a plain store here): a revoker that reads this word sees
    // the statements before it.
    __atomic_store_n(&h->holding, a, __ATOMIC_RELEASE);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (__atomic_load_n(&a->aio_b_state, __ATOMIC_ACQUIRE) == AIO_STATE_RESERVED &&
        __atomic_load_n(&a->aio_a_reserved, __ATOMIC_RELAXED) == h) {
        start_statement(a, kind);
        return true;
    }
    if (!leave_reserved(a, h)) give_back_settled(a, h);
    return false;
}

// Takes an idle unit for `me`: one compare-and-swap (plain steps while the
// process has one thread; plain stores when it is reserved to this thread).
// Fails when the unit is owned, has waiters, is reserved to another thread
// or is gone.
[[gnu::always_inline]] inline bool try_take(aio_block *a, pthread_t me, int kind) {
    if (kst::reentrancy::lone_thread()) {
        if (__atomic_load_n(&a->aio_b_state, __ATOMIC_RELAXED) != 0) return false;
        __atomic_store_n(&a->aio_b_state, static_cast<uint8_t>(AIO_STATE_BUSY), __ATOMIC_RELAXED);
    } else {
        Holder *h = my_holder;
        if (h != nullptr && __atomic_load_n(&a->aio_a_reserved, __ATOMIC_RELAXED) == h &&
            __atomic_load_n(&h->holding, __ATOMIC_RELAXED) == nullptr)
            return take_reserved(a, h, kind);
        uint8_t idle = 0;
        if (!__atomic_compare_exchange_n(&a->aio_b_state, &idle, static_cast<uint8_t>(AIO_STATE_BUSY), false,
                                         __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            return false;
    }
    __atomic_store_n(&a->aio_q_owner, me, __ATOMIC_RELAXED);
    start_statement(a, kind);
    return true;
}

// Whether this thread holds the unit by its reservation.
[[gnu::always_inline]] inline Holder *reserved_hold(const aio_block *a) {
    Holder *h = my_holder;
    return h != nullptr && __atomic_load_n(&h->holding, __ATOMIC_RELAXED) == a ? h : nullptr;
}

// Gives an owned unit back when nobody waits: one compare-and-swap (plain
// steps while the process has one thread, or when it is held by this
// thread's reservation).  Fails (the owner already cleared) when waiters or
// a worker need give_back.
// (A process back to one thread is a fork's child, whose hold by
// reservation the fork made an ordinary one.)
[[gnu::always_inline]] inline bool swap_back(aio_block *a) {
    __atomic_store_n(&a->aio_q_owner, pthread_t{0}, __ATOMIC_RELAXED);
    uint8_t busy = AIO_STATE_BUSY;
    return __atomic_compare_exchange_n(&a->aio_b_state, &busy, uint8_t{0}, false, __ATOMIC_RELEASE,
                                       __ATOMIC_RELAXED);
}
[[gnu::always_inline]] inline bool try_give_back(aio_block *a) {
    if (kst::reentrancy::lone_thread()) {
        __atomic_store_n(&a->aio_q_owner, pthread_t{0}, __ATOMIC_RELAXED);
        if (__atomic_load_n(&a->aio_b_state, __ATOMIC_RELAXED) != AIO_STATE_BUSY) return false;
        __atomic_store_n(&a->aio_b_state, uint8_t{0}, __ATOMIC_RELAXED);
        return true;
    }
    if (Holder *h = reserved_hold(a)) {
        if (!leave_reserved(a, h)) give_back_settled(a, h);
        return true;
    }
    return swap_back(a);
}

// The same at the end of a statement, which leaves the unit reserved to this
// thread when it gave the unit back last time too (a unit that threads take
// in turn stays on compare-and-swaps: each ended reservation costs a
// process-wide barrier).  Only while the process has more than one thread;
// b is the unit's block (one opened for asynchronous transfers is not kept:
// their steps under the block lock would end the reservation each time).
[[gnu::always_inline]] inline bool try_give_back_keeping(aio_block *a, const lub *b) {
    Holder *h = my_holder;
    if (h == nullptr) return swap_back(a);
    if (__atomic_load_n(&h->holding, __ATOMIC_RELAXED) == a) {
        if (!leave_reserved(a, h)) give_back_settled(a, h);
        return true;
    }
    if (__atomic_load_n(&a->aio_a_last, __ATOMIC_RELAXED) != h || lub_test(b, lub_v_async_open)) {
        __atomic_store_n(&a->aio_a_last, static_cast<void *>(h), __ATOMIC_RELAXED);
        return swap_back(a);
    }
    __atomic_store_n(&a->aio_q_owner, pthread_t{0}, __ATOMIC_RELAXED);
    __atomic_store_n(&a->aio_a_reserved, static_cast<void *>(h), __ATOMIC_RELAXED);
    uint8_t busy = AIO_STATE_BUSY;
    return __atomic_compare_exchange_n(&a->aio_b_state, &busy, static_cast<uint8_t>(AIO_STATE_RESERVED), false,
                                       __ATOMIC_RELEASE, __ATOMIC_RELAXED);
}

inline bool owned_by(const aio_block *a, pthread_t me) {
    if (reserved_hold(a) != nullptr) return true;
    return (__atomic_load_n(&a->aio_b_state, __ATOMIC_ACQUIRE) & AIO_STATE_BUSY) != 0 &&
           __atomic_load_n(&a->aio_q_owner, __ATOMIC_RELAXED) == me;
}

// Under the block lock: a reservation becomes the plain state (owned by
// the reserving thread when it is inside a statement, else idle).  Every
// step under the block lock starts with it.
void settle(aio_block *a);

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
