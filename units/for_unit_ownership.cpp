// Ownership of units connected by OPEN: one statement (or one worker's
// transfer) at a time, the others served first come, first served.
//
// An idle unit is taken and given back with one compare-and-swap of its
// block's state byte; the block lock and the wait list come in only when the
// unit is owned or has waiters; a unit reserved to its last holder (see
// the header) is settled into those terms under the block lock first.  A
// waiter sleeps on a lock and condition of its own, looping on the mark of
// its node: the releaser marks the node (granted, or closed) under that
// lock before it signals, so a wake-up is neither lost nor taken for
// another.  A waiter woken by a close returns at
// once: its unit block and the block may be gone.
#include "units/for_unit_ownership.h"

#include <linux/membarrier.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "for_units.h"
#include "core/for_vm.h"
#include "units/for_lub_mgt.h"

extern "C" {

KST_API lub *for__aio_lub_table[FOR_AIO_LUB_BUCKETS];

lub *aio_lub = nullptr;
pthread_mutex_t aio_lub_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_t aio_rte_thread = 0;

}  // extern "C"

namespace kst::aio {
namespace {

namespace re = kst::reentrancy;

constexpr int kRecursive = FOR_MSG_RECURSIVE_I_O_OPERATION;

pthread_mutex_t aio_lub_table_mutex = PTHREAD_MUTEX_INITIALIZER;
aio_block *spare_blocks = nullptr;   // under aio_lub_table_mutex

inline void bind() {
    if (__atomic_load_n(&for__aio_initialized, __ATOMIC_ACQUIRE) == 0) for__aio_init();
}
inline void lock(pthread_mutex_t *m) { for__pthread_mutex_lock_ptr(m); }
inline void unlock(pthread_mutex_t *m) { for__pthread_mutex_unlock_ptr(m); }

// The block lock, with asynchronous delivery held off in the asynchronous
// mode: a handler's statement must not meet it taken on its own thread.
struct BlockLock {
    aio_block *a;
    bool masked;
    sigset_t saved;
    explicit BlockLock(aio_block *blk) : a(blk), masked(re::asynchronous(re::mode())) {
        if (masked) for__disable_asynch_deliv_private(&saved);
        lock(&a->aio_lock);
        settle(a);
    }
    void release() {
        if (a == nullptr) return;
        unlock(&a->aio_lock);
        a = nullptr;
        if (masked) for__enable_asynch_deliv_private(saved);
    }
    ~BlockLock() { release(); }
    BlockLock(const BlockLock &) = delete;
    BlockLock &operator=(const BlockLock &) = delete;
};

inline uint8_t state(const aio_block *a) { return __atomic_load_n(&a->aio_b_state, __ATOMIC_ACQUIRE); }
inline void set_bits(aio_block *a, uint8_t m) { __atomic_fetch_or(&a->aio_b_state, m, __ATOMIC_ACQ_REL); }
inline void clear_bits(aio_block *a, uint8_t m) {
    __atomic_fetch_and(&a->aio_b_state, static_cast<uint8_t>(~m), __ATOMIC_ACQ_REL);
}

[[noreturn]] __attribute__((noinline)) void wait_for_the_end() {
    for (;;) pause();
}

// The process is ending after a fatal asynchronous error on another thread.
inline bool torn_down(pthread_t me) {
    const pthread_t t = __atomic_load_n(&aio_rte_thread, __ATOMIC_ACQUIRE);
    return t != 0 && t != me;
}

// Marks and wakes a waiter already off the list.  The node is not touched
// once its lock is released: its thread may have returned.
void wake(aio_waiter *w, uint8_t mark) {
    pthread_mutex_t *m = w->aio_a_lock;
    pthread_cond_t *c = w->aio_a_signal;
    lock(m);
    __atomic_store_n(&w->aio_b_mark, mark, __ATOMIC_RELEASE);
    pthread_cond_signal_ptr(c);
    unlock(m);
}

// Under the block lock: the first waiter off the list.
aio_waiter *pop_first(aio_block *a) {
    aio_waiter *w = a->aio_a_wait_list;
    if (w == nullptr) return nullptr;
    a->aio_a_wait_list = w->aio_a_next;
    if (a->aio_a_wait_list == nullptr) {
        a->aio_a_wait_tail = nullptr;
        clear_bits(a, AIO_STATE_WAITERS);
    }
    return w;
}

// Under the block lock, with busy set: the first waiter becomes the owner.
// Returns it (to be woken once the lock is released) or null with the unit
// idle.
aio_waiter *hand_over(aio_block *a) {
    // A grant whose swap failed left its record: the unit is not reserved.
    __atomic_store_n(&a->aio_a_reserved, static_cast<void *>(nullptr), __ATOMIC_RELAXED);
    aio_waiter *w = pop_first(a);
    if (w == nullptr) {
        __atomic_store_n(&a->aio_q_owner, pthread_t{0}, __ATOMIC_RELAXED);
        clear_bits(a, AIO_STATE_BUSY);
        return nullptr;
    }
    __atomic_store_n(&a->aio_q_owner, w->aio_q_thread, __ATOMIC_RELAXED);
    a->aio_l_result = 0;
    a->aio_l_reported = 0;
    return w;
}

}  // namespace

// ---- reservations ----

namespace {

// 1 once the process barrier is registered, -1 when it cannot be.
int barrier_state = 0;
pthread_once_t barrier_once = PTHREAD_ONCE_INIT;

pthread_mutex_t holders_mutex = PTHREAD_MUTEX_INITIALIZER;
Holder *spare_holders = nullptr;   // under holders_mutex

inline long membarrier(int cmd) { return syscall(SYS_membarrier, cmd, 0, 0); }

// The child of a fork has one thread: a lock another thread had is free,
// and a unit this thread holds by reservation becomes an ordinary hold (the
// give-back of a lone thread knows only those).  The registration belongs
// to the address space and is inherited.
void holders_after_fork() {
    holders_mutex = pthread_mutex_t PTHREAD_MUTEX_INITIALIZER;
    Holder *h = my_holder;
    aio_block *a = h ? h->holding : nullptr;
    if (a == nullptr) return;
    h->holding = nullptr;
    a->aio_a_reserved = nullptr;
    // A reservation ended while it was inside left its hand-on: the lone
    // give-back does not look for it, and a later one must not find it.
    a->aio_a_settled = nullptr;
    a->aio_q_owner = h->thread;
    const uint8_t st = __atomic_load_n(&a->aio_b_state, __ATOMIC_RELAXED);
    __atomic_store_n(&a->aio_b_state,
                     static_cast<uint8_t>((st & ~(AIO_STATE_RESERVED | AIO_STATE_REVOKE)) | AIO_STATE_BUSY),
                     __ATOMIC_RELEASE);
}

void register_barrier() {
    const bool ok = membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 &&
                    membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0;
    if (ok) pthread_atfork(nullptr, nullptr, &holders_after_fork);
    __atomic_store_n(&barrier_state, ok ? 1 : -1, __ATOMIC_RELEASE);
}

// Every running thread of the process passes a full barrier: a holder's
// announcement before it is ordered before its look at the state.  Only
// reached with reservations on, so the registration is in place (it lasts
// as long as the address space, forks included).
void barrier_all() {
    if (re::lone_thread()) return;
    if (membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0)
        for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_unit_ownership",
                              __LINE__);
}

}  // namespace

thread_local constinit Holder *my_holder __attribute__((tls_model("initial-exec"))) = nullptr;

void settle(aio_block *a) {
    const uint8_t s = state(a);
    if ((s & AIO_STATE_RESERVED) == 0) return;
    set_bits(a, AIO_STATE_REVOKE);
    barrier_all();
    auto *h = static_cast<Holder *>(__atomic_load_n(&a->aio_a_reserved, __ATOMIC_RELAXED));
    const bool inside = __atomic_load_n(&h->holding, __ATOMIC_ACQUIRE) == a;
    __atomic_store_n(&a->aio_a_reserved, static_cast<void *>(nullptr), __ATOMIC_RELAXED);
    if (inside) {
        // Its give-back finds the record and hands the unit on.
        __atomic_store_n(&a->aio_q_owner, __atomic_load_n(&h->thread, __ATOMIC_RELAXED), __ATOMIC_RELAXED);
        __atomic_store_n(&a->aio_a_settled, static_cast<void *>(h), __ATOMIC_RELAXED);
        __atomic_store_n(&a->aio_b_state, static_cast<uint8_t>(AIO_STATE_BUSY), __ATOMIC_RELEASE);
    } else {
        __atomic_store_n(&a->aio_q_owner, pthread_t{0}, __ATOMIC_RELAXED);
        __atomic_store_n(&a->aio_b_state, uint8_t{0}, __ATOMIC_RELEASE);
    }
}

void give_back_settled(aio_block *a, Holder *h) {
    bind();
    aio_waiter *w = nullptr;
    {
        BlockLock held(a);
        // Not ours: the reservation ended while we were outside.
        if (__atomic_load_n(&a->aio_a_settled, __ATOMIC_RELAXED) != h) return;
        __atomic_store_n(&a->aio_a_settled, static_cast<void *>(nullptr), __ATOMIC_RELAXED);
        __atomic_store_n(&a->aio_q_owner, pthread_t{0}, __ATOMIC_RELAXED);
        if (state(a) & AIO_STATE_WORKER) return;
        w = hand_over(a);
    }
    if (w) wake(w, AIO_WAIT_GRANTED);
}

void prepare_reservations() { pthread_once(&barrier_once, &register_barrier); }

void adopt_holder(pthread_t me) {
    if (my_holder != nullptr) return;
    prepare_reservations();
    if (__atomic_load_n(&barrier_state, __ATOMIC_ACQUIRE) != 1) return;
    lock(&holders_mutex);
    Holder *h = spare_holders;
    if (h) spare_holders = h->spare_next;
    unlock(&holders_mutex);
    if (h == nullptr) {
        void *p = nullptr;
        if (vm::get_vm_line_aligned(static_cast<int64_t>(sizeof(Holder)), &p) != 0 || p == nullptr) return;
        h = new (p) Holder{};
    }
    // A kept record may still be some unit's reservation: this thread takes
    // that over (its former thread held nothing when it ended).
    h->spare_next = nullptr;
    __atomic_store_n(&h->thread, me, __ATOMIC_RELAXED);
    my_holder = h;
}

void drop_holder() {
    Holder *h = my_holder;
    if (h == nullptr) return;
    my_holder = nullptr;
    // Still inside a unit: kept out of use for ever rather than handed on.
    if (__atomic_load_n(&h->holding, __ATOMIC_RELAXED) != nullptr) return;
    lock(&holders_mutex);
    h->spare_next = spare_holders;
    spare_holders = h;
    unlock(&holders_mutex);
}

int wait_take(aio_block *a, pthread_t me, int kind, TableLock table, bool *released) {
    bind();
    *released = false;
    BlockLock held(a);
    __atomic_store_n(&a->aio_b_latest_kind, static_cast<uint8_t>(kind), __ATOMIC_RELAXED);
    for (;;) {
        uint8_t s = state(a);
        if (s & AIO_STATE_RESERVED) {
            // The owner gave the unit back keeping it after the lock was
            // taken (it needs no lock for that).
            settle(a);
            continue;
        }
        if (s & AIO_STATE_GONE) {
            // Still reachable only after a teardown: the other threads wait
            // for the end; the tearing-down thread (its exit walk) takes the
            // unit unless the owner of the failed statement still has it.
            if (torn_down(me)) {
                held.release();
                if (table.release) table.release(table.arg);
                *released = true;
                wait_for_the_end();
            }
            if (__atomic_load_n(&aio_rte_thread, __ATOMIC_ACQUIRE) != me) return kRetry;
            if (s & AIO_STATE_BUSY) return kRecursive;
            if (!__atomic_compare_exchange_n(&a->aio_b_state, &s, static_cast<uint8_t>(s | AIO_STATE_BUSY), false,
                                             __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
                continue;
            __atomic_store_n(&a->aio_q_owner, me, __ATOMIC_RELAXED);
            return 0;
        }
        if ((s & AIO_STATE_BUSY) && __atomic_load_n(&a->aio_q_owner, __ATOMIC_RELAXED) == me) return kRecursive;
        if ((s & AIO_STATE_BUSY) == 0) {
            // Idle: nobody can be queued (a queue forms only behind an owner).
            if (!__atomic_compare_exchange_n(&a->aio_b_state, &s, static_cast<uint8_t>(s | AIO_STATE_BUSY), false,
                                             __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
                continue;
            __atomic_store_n(&a->aio_q_owner, me, __ATOMIC_RELAXED);
            a->aio_l_result = 0;
            a->aio_l_reported = 0;
            return 0;
        }
        // Owned: the waiter bit makes the owner's releasing swap fail, so
        // that its release comes here, under the lock, and finds the node.
        if (!__atomic_compare_exchange_n(&a->aio_b_state, &s, static_cast<uint8_t>(s | AIO_STATE_WAITERS), false,
                                         __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
            continue;
        break;
    }
    pthread_mutex_t my_lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t my_signal = PTHREAD_COND_INITIALIZER;
    aio_waiter node{};
    node.aio_q_thread = me;
    node.aio_a_lock = &my_lock;
    node.aio_a_signal = &my_signal;
    node.aio_b_kind = static_cast<uint8_t>(kind);
    node.aio_b_mark = AIO_WAIT_PENDING;
    if (a->aio_a_wait_tail)
        a->aio_a_wait_tail->aio_a_next = &node;
    else
        a->aio_a_wait_list = &node;
    a->aio_a_wait_tail = &node;
    held.release();
    // Queued: the table lock goes before the wait, so that the owner can
    // reach its other units and close this one.
    if (table.release) table.release(table.arg);
    *released = true;
    lock(&my_lock);
    while (__atomic_load_n(&node.aio_b_mark, __ATOMIC_ACQUIRE) == AIO_WAIT_PENDING)
        pthread_cond_wait_ptr(&my_signal, &my_lock);
    unlock(&my_lock);
    const uint8_t mark = __atomic_load_n(&node.aio_b_mark, __ATOMIC_ACQUIRE);
    pthread_cond_destroy(&my_signal);
    pthread_mutex_destroy(&my_lock);
    // Closed (or torn down): the caller looks the unit up again, and after a
    // teardown meets the end of the process there.
    return mark == AIO_WAIT_CLOSED ? kRetry : 0;
}

void give_back(aio_block *a) {
    // A hold by reservation met here (a give-back that took the lone
    // thread's way) ends as such holds end.
    if (Holder *h = reserved_hold(a)) {
        if (!leave_reserved(a, h)) give_back_settled(a, h);
        return;
    }
    bind();
    aio_waiter *w = nullptr;
    {
        BlockLock held(a);
        if (state(a) & AIO_STATE_WORKER) {
            // The worker passes the unit on when its request ends.
            __atomic_store_n(&a->aio_q_owner, pthread_t{0}, __ATOMIC_RELAXED);
            return;
        }
        w = hand_over(a);
    }
    if (w) wake(w, AIO_WAIT_GRANTED);
}

void pass_on(aio_block *a) {
    bind();
    aio_waiter *w = nullptr;
    {
        BlockLock held(a);
        clear_bits(a, AIO_STATE_WORKER);
        w = hand_over(a);
    }
    if (w) wake(w, AIO_WAIT_GRANTED);
}

thread_local lub *resume_lub = nullptr;
thread_local bool in_worker = false;

aio_block *take_hand_off(pthread_t me, lub *want, lub **which) {
    if (lub *b = resume_lub; b && (want == nullptr || want == b)) {
        // A worker going on to the next request on the unit it kept (it
        // clears the mark when the request is over).
        aio_block *a = b->lub_a_aio;
        BlockLock held(a);
        __atomic_store_n(&a->aio_q_owner, me, __ATOMIC_RELAXED);
        set_bits(a, AIO_STATE_BUSY | AIO_STATE_WORKER);
        a->aio_l_result = 0;
        a->aio_l_reported = 0;
        *which = b;
        return a;
    }
    if (__atomic_load_n(&aio_lub, __ATOMIC_ACQUIRE) == nullptr) return nullptr;
    bind();
    lock(&aio_lub_mutex);
    lub *b = aio_lub;
    aio_block *a = b ? b->lub_a_aio : nullptr;
    if (a == nullptr || a->aio_q_worker != me || (want != nullptr && b != want)) {
        unlock(&aio_lub_mutex);
        return nullptr;
    }
    {
        BlockLock held(a);
        __atomic_store_n(&a->aio_q_owner, me, __ATOMIC_RELAXED);
        set_bits(a, AIO_STATE_BUSY | AIO_STATE_WORKER);
        a->aio_l_result = 0;
        a->aio_l_reported = 0;
    }
    __atomic_store_n(&aio_lub, static_cast<lub *>(nullptr), __ATOMIC_RELEASE);
    // The starting thread waits until the worker is the owner.
    if (a->aio_a_creator_lock && a->aio_a_creator_signal) {
        lock(a->aio_a_creator_lock);
        pthread_cond_signal_ptr(a->aio_a_creator_signal);
        unlock(a->aio_a_creator_lock);
    }
    unlock(&aio_lub_mutex);
    *which = b;
    return a;
}

void close_block(aio_block *a) {
    bind();
    aio_waiter *all = nullptr;
    {
        BlockLock held(a);
        // A hold of ours by reservation ends here, with no give-back.
        if (Holder *h = reserved_hold(a)) __atomic_store_n(&h->holding, static_cast<aio_block *>(nullptr), __ATOMIC_RELEASE);
        set_bits(a, AIO_STATE_GONE);
        all = a->aio_a_wait_list;
        a->aio_a_wait_list = nullptr;
        a->aio_a_wait_tail = nullptr;
        // (A teardown's close may follow a grant made since the lock.)
        clear_bits(a, AIO_STATE_WAITERS | AIO_STATE_BUSY | AIO_STATE_WORKER | AIO_STATE_RESERVED | AIO_STATE_REVOKE);
        __atomic_store_n(&a->aio_q_owner, pthread_t{0}, __ATOMIC_RELAXED);
        __atomic_store_n(&a->aio_a_reserved, static_cast<void *>(nullptr), __ATOMIC_RELAXED);
        __atomic_store_n(&a->aio_a_settled, static_cast<void *>(nullptr), __ATOMIC_RELAXED);
        __atomic_store_n(&a->aio_a_last, static_cast<void *>(nullptr), __ATOMIC_RELAXED);
    }
    while (all) {
        aio_waiter *w = all;
        all = w->aio_a_next;  // read before the wake: the node may go with it
        wake(w, AIO_WAIT_CLOSED);
    }
}

aio_block *new_block() {
    bind();
    lock(&aio_lub_table_mutex);
    aio_block *a = spare_blocks;
    if (a) spare_blocks = a->aio_a_spare_next;
    unlock(&aio_lub_table_mutex);
    if (a == nullptr) {
        // A cache line of its own: threads on different units must not
        // share the line their ownership words are in.  (Never freed.)
        constexpr size_t kLine = 64;
        constexpr size_t size = (sizeof(aio_block) + kLine - 1) / kLine * kLine;
        void *p = nullptr;
        if (for__get_vm(static_cast<int64_t>(size + kLine), 0, &p) != 0 || p == nullptr) return nullptr;
        p = reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(p) + kLine - 1) & ~uintptr_t{kLine - 1});
        std::memset(p, 0, size);
        a = static_cast<aio_block *>(p);
        const pthread_mutex_t init = PTHREAD_MUTEX_INITIALIZER;
        a->aio_lock = init;
        // Ready for its first unit: gone until it is handed out.
        a->aio_b_state = AIO_STATE_GONE;
    }
    // Nobody can hold or wait on a gone block: its fields are ours.
    a->aio_a_slots = nullptr;
    a->aio_q_slot_count = 0;
    a->aio_q_owner = 0;
    a->aio_q_worker = 0;
    a->aio_a_creator_lock = nullptr;
    a->aio_a_creator_signal = nullptr;
    a->aio_a_wait_list = nullptr;
    a->aio_a_wait_tail = nullptr;
    a->aio_a_spare_next = nullptr;
    a->aio_l_result = 0;
    a->aio_l_reported = 0;
    __atomic_store_n(&a->aio_a_reserved, static_cast<void *>(nullptr), __ATOMIC_RELAXED);
    __atomic_store_n(&a->aio_a_settled, static_cast<void *>(nullptr), __ATOMIC_RELAXED);
    __atomic_store_n(&a->aio_a_last, static_cast<void *>(nullptr), __ATOMIC_RELAXED);
    __atomic_store_n(&a->aio_b_latest_kind, uint8_t{0}, __ATOMIC_RELAXED);
    __atomic_store_n(&a->aio_b_state, uint8_t{0}, __ATOMIC_RELEASE);
    return a;
}

void keep_block(aio_block *a) {
    if (a->aio_a_slots) {
        for__free_vm(a->aio_a_slots);
        a->aio_a_slots = nullptr;
        a->aio_q_slot_count = 0;
    }
    lock(&aio_lub_table_mutex);
    a->aio_a_spare_next = spare_blocks;
    spare_blocks = a;
    unlock(&aio_lub_table_mutex);
}

namespace {

// In unsigned arithmetic: the largest unit numbers are valid units.
inline int aio_bucket(int unit) { return static_cast<int>(kst::units::unit_key(unit) % FOR_AIO_LUB_BUCKETS); }

lub *find_in_table(int unit) {
    for (lub *b = for__aio_lub_table[aio_bucket(unit)]; b; b = b->lub_a_aio_next)
        if (b->lub_q_aio_unit == unit) return b;
    return nullptr;
}

}  // namespace

void enter_table(lub *b, int unit) {
    bind();
    lock(&aio_lub_table_mutex);
    lub **pp = &for__aio_lub_table[aio_bucket(unit)];
    bool present = false;
    for (; *pp; pp = &(*pp)->lub_a_aio_next)
        if (*pp == b) present = true;
    if (!present) {
        b->lub_q_aio_unit = unit;
        b->lub_a_aio_next = nullptr;
        *pp = b;
    }
    unlock(&aio_lub_table_mutex);
}

void leave_table(lub *b) {
    // The preconnected static blocks never leave.
    if (lub_preconn_kind(b) != LUB_PRECONN_NONE) return;
    bind();
    lock(&aio_lub_table_mutex);
    for (lub **pp = &for__aio_lub_table[aio_bucket(static_cast<int>(b->lub_q_aio_unit))]; *pp;
         pp = &(*pp)->lub_a_aio_next)
        if (*pp == b) {
            *pp = b->lub_a_aio_next;
            b->lub_a_aio_next = nullptr;
            break;
        }
    unlock(&aio_lub_table_mutex);
}

lub *find_entry(int unit) {
    bind();
    lock(&aio_lub_table_mutex);
    lub *b = find_in_table(unit);
    unlock(&aio_lub_table_mutex);
    return b;
}

}  // namespace kst::aio

using namespace kst;

namespace {

void release_slot_lock(void *arg) {
    auto *g = static_cast<global_resource *>(arg);
    if (kst::reentrancy::threaded(kst::reentrancy::mode())) {
        __atomic_store_n(&g->held, 0, __ATOMIC_RELEASE);
        __atomic_store_n(&g->owner, static_cast<int64_t>(-1), __ATOMIC_RELEASE);
    }
    for__resource_release(g);
}

}  // namespace

extern "C" {

// A lookup in the table of OPENed units, for callers outside the unit table:
// the unit's block taken for the statement, or null (the caller handles the
// unit without this layer).  The unit table itself takes an OPENed unit from
// its own slot or bucket, with the same wait.
KST_API int for__aio_acquire_lun(int unit, lub **out, int code, int *existing, int *slot_unlocked,
                                 global_resource *slot_lock) {
    *slot_unlocked = 0;
    *existing = 0;
    const pthread_t me = units::self_thread();
    if (code < FOR_STMT_OPEN_ASYNC) {
        lub *handed = nullptr;
        if (aio::take_hand_off(me, nullptr, &handed)) {
            *out = handed;
            *existing = 1;
            return 0;
        }
    }
    for (;;) {
        lub *b = aio::find_entry(unit);
        aio_block *a = b ? __atomic_load_n(&b->lub_a_aio, __ATOMIC_ACQUIRE) : nullptr;
        if (a == nullptr) {
            // After a fatal error, or once the exit walk may have closed the
            // unit: the statement waits for the end rather than report a
            // unit that was taken away.
            if ((b == nullptr && aio::torn_down(me)) || units::ending_stops(code)) {
                if (slot_lock && slot_lock != reinterpret_cast<global_resource *>(-1)) release_slot_lock(slot_lock);
                aio::wait_for_the_end();
            }
            *out = nullptr;
            return 0;
        }
        aio::TableLock table{nullptr, nullptr};
        if (slot_lock && slot_lock != reinterpret_cast<global_resource *>(-1)) table = {&release_slot_lock, slot_lock};
        bool released = false;
        const int rc = aio::wait_take(a, me, code, table, &released);
        if (released) *slot_unlocked = 1;
        if (rc == aio::kRetry) {
            if (released) return rc;
            continue;
        }
        if (rc != 0) return rc;
        *out = b;
        *existing = 1;
        return 0;
    }
}

KST_API int for__aio_release_lun(int unit, int mode) {
    switch (mode) {
    case 0: return for__release_lun(unit);
    case 1: return units::close_opened(unit);
    default: return units::tear_down_opened(unit);
    }
}

KST_API int for__aio_check_unit(int unit) { return aio::find_entry(unit) != nullptr ? 0 : 1; }

}  // extern "C"
