// Ownership of units with asynchronous state: one thread at a time owns such
// a unit for one statement, the others queue first come, first served, and
// a worker's place in the queue is taken when its statement starts.  The
// block lock guards the block and is always given up by the thread that
// took it; ownership passes by a granted mark in the next waiter's node.
#include <cstring>

#include "async/for_aio_request.h"
#include "core/for_hooks.h"
#include "for_core.h"
#include "for_msg.h"
#include "for_units.h"
#include "units/for_lub_mgt.h"

namespace kst::aio {

thread_local WorkerTurn *worker_turn = nullptr;

void lock_block(aio_block *a) { for__pthread_mutex_lock_ptr(&a->aio_lock); }
void unlock_block(aio_block *a) { for__pthread_mutex_unlock_ptr(&a->aio_lock); }
void lock_table() { for__pthread_mutex_lock_ptr(&aio_lub_table_mutex); }
void unlock_table() { for__pthread_mutex_unlock_ptr(&aio_lub_table_mutex); }

namespace {

// In unsigned arithmetic: the largest unit numbers are valid units.
uint32_t bucket_of(int64_t unit) {
    const uint32_t key = unit >= -6 ? static_cast<uint32_t>(unit) + 6u : static_cast<uint32_t>(unit);
    return key % FOR_AIO_LUB_BUCKETS;
}

bool owned_by_caller(const aio_block *a) { return (a->aio_b_state & AIO_STATE_BUSY) && is_caller(a->aio_q_owner); }

void set_state(aio_waiter *w, int32_t state) {
    for__pthread_mutex_lock_ptr(w->aio_a_lock);
    __atomic_store_n(&w->aio_l_state, state, __ATOMIC_RELEASE);
    pthread_cond_signal_ptr(w->aio_a_signal);
    for__pthread_mutex_unlock_ptr(w->aio_a_lock);
}

// Gives up the unit-table lock record the unit layer holds while it asks.
void release_record(global_resource *g) {
    if (g == nullptr || g == reinterpret_cast<global_resource *>(-1)) return;
    const auto index = reinterpret_cast<lub_table_slot *>(g) - for__lub_table;
    if (index < FOR_LUB_DIRECT_SLOTS) {
        lub_table_slot &s = for__lub_table[index];
        s.busy = 0;
        s.busy_owner = 0;
        __atomic_store_n(&g->held, 0, __ATOMIC_RELEASE);
        __atomic_store_n(&g->owner, static_cast<int64_t>(-1), __ATOMIC_RELEASE);
        for__resource_release(g);
    } else {
        units::unlock_bucket(static_cast<int>(index));
    }
}

void detach_statement(lub *b) {
    if (b->lub_a_stmt_block) b->lub_a_stmt_block->io_a_lub = nullptr;
    b->lub_a_stmt_block = nullptr;
}

// Statements that make the ID= values of finished transfers invalid.
bool reclaims_slots(int code) { return code >= FOR_STMT_CLOSE && code <= FOR_STMT_INQUIRE; }

void take_unit(aio_block *a, int code) {
    if (reclaims_slots(code))
        for (int64_t i = 0; i < a->aio_q_slot_count; ++i)
            if (a->aio_a_slots[i].aio_b_marks & AIO_SLOT_DONE)
                a->aio_a_slots[i].aio_b_marks = static_cast<uint8_t>(a->aio_a_slots[i].aio_b_marks & ~AIO_SLOT_IN_USE);
    a->aio_l_result = 0;
    a->aio_l_reported = 0;
}

int acquire(int unit, lub **out, int code, int *existing, int *slot_unlocked, global_resource *slot_lock) {
    *slot_unlocked = 0;
    *existing = 0;
    lub *b = nullptr;
    aio_block *a = lock_unit(unit, &b);
    if (a == nullptr) return -3;
    unlock_table();
    WorkerTurn *turn = worker_turn;
    if (turn && turn->unit == b && !turn->taken && code < FOR_STMT_OPEN_ASYNC) {
        // A worker's first statement: its place was taken when it started.
        turn->taken = true;
        if (__atomic_load_n(&turn->node.aio_l_state, __ATOMIC_ACQUIRE) == AIO_WAITER_WAITING) {
            release_record(slot_lock);
            *slot_unlocked = 1;
            for__pthread_mutex_lock_ptr(turn->node.aio_a_lock);
            unlock_block(a);
            const int32_t state = wait_node(&turn->node);
            if (state == AIO_WAITER_CLOSED) return -3;
            lock_block(a);
        }
        a->aio_b_state |= AIO_STATE_WORKER;
    } else {
        if (owned_by_caller(a)) {
            unlock_block(a);
            if (b->lub_w_child_depth == 0) return FOR_MSG_RECURSIVE_I_O_OPERATION;
            *out = b;
            *existing = 1;
            return 0;
        }
        a->aio_b_latest_kind = static_cast<uint8_t>(code);
        if (a->aio_b_state & AIO_STATE_BUSY) {
            release_record(slot_lock);
            *slot_unlocked = 1;
            pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
            pthread_cond_t signal = PTHREAD_COND_INITIALIZER;
            aio_waiter w{nullptr, caller(), &lock, &signal, static_cast<uint8_t>(code), AIO_WAITER_WAITING};
            queue_or_grant(a, &w);
            for__pthread_mutex_lock_ptr(&lock);
            unlock_block(a);
            const int32_t state = wait_node(&w);
            pthread_cond_destroy(&signal);
            pthread_mutex_destroy(&lock);
            // A closing release may have freed the block: touch nothing.
            if (state == AIO_WAITER_CLOSED) return -3;
            lock_block(a);
        } else {
            a->aio_b_state |= AIO_STATE_BUSY;
            a->aio_q_owner = caller();
        }
    }
    take_unit(a, code);
    unlock_block(a);
    *out = b;
    *existing = 1;
    return 0;
}

void unlink_entry(lub *b) {
    lub **p = &for__aio_lub_table[bucket_of(b->lub_q_aio_unit)];
    while (*p && *p != b) p = &(*p)->lub_a_aio_next;
    if (*p) *p = b->lub_a_aio_next;
    b->lub_a_aio_next = nullptr;
}

// The end of the unit's asynchronous state: at CLOSE, at image exit, or
// after a fatal failure.  The unit block goes back to the unit table's
// removal; every thread still queued looks the unit up again.
int close_release(lub *b, aio_block *a, int mode) {
    const int unit = static_cast<int>(b->lub_q_unit);
    if (lub_preconn_kind(b) == 0) unlink_entry(b);
    if (mode == 2) __atomic_store_n(&aio_rte_thread, caller(), __ATOMIC_RELEASE);
    detach_statement(b);
    units::undo_overrides(b);
    aio_waiter *waiters = a->aio_a_wait_list;
    a->aio_a_wait_list = nullptr;
    b->lub_a_aio = nullptr;
    unlock_block(a);
    unlock_table();
    // No thread reaches the block now: it left the table and the unit block
    // under both locks, and every holder of a pointer to it is queued below.
    if (a->aio_a_slots) for__free_vm(a->aio_a_slots);
    pthread_mutex_destroy(&a->aio_lock);
    for__free_vm(a);
    const int rc = for__deallocate_lub(unit);
    while (waiters) {
        aio_waiter *next = waiters->aio_a_next;
        set_state(waiters, AIO_WAITER_CLOSED);
        waiters = next;
    }
    return rc;
}

int release(int unit, int mode) {
    lub *b = nullptr;
    aio_block *a = lock_unit(unit, &b);
    if (a == nullptr) return 0;
    if (mode != 0) return close_release(b, a, mode);
    unlock_table();
    if (units::held_by_caller(b)) {
        // The OPEN that gave the unit its state held it the unit table's way.
        unlock_block(a);
        units::undo_overrides(b);
        io_stmt_block *stmt = b->lub_a_stmt_block;
        b->lub_a_stmt_block = nullptr;
        const int rc = units::release_block_lock(b);
        if (stmt) stmt->io_a_lub = nullptr;
        return rc;
    }
    if (!owned_by_caller(a) || b->lub_w_child_depth != 0) {
        unlock_block(a);
        return 0;
    }
    detach_statement(b);
    units::undo_overrides(b);
    // A worker passes the unit on once its request is recorded.
    if (!(a->aio_b_state & AIO_STATE_WORKER)) pass_on(a);
    unlock_block(a);
    return 0;
}

int attach(lub *b) {
    if (__atomic_load_n(&for__aio_initialized, __ATOMIC_ACQUIRE) == 0) for__aio_init();
    void *p = nullptr;
    if (for__get_vm(sizeof(aio_block), 0, &p) != 0 || p == nullptr) return FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY;
    std::memset(p, 0, sizeof(aio_block));
    auto *a = static_cast<aio_block *>(p);
    for__pthread_mutex_init_ptr(&a->aio_lock, nullptr);
    // The OPEN holds the unit: its release gives it up the unit table's way.
    lock_table();
    if (lub_preconn_kind(b) == 0 && find_entry(static_cast<int>(b->lub_q_unit)) != b) {
        b->lub_q_aio_unit = b->lub_q_unit;
        b->lub_a_aio_next = nullptr;
        lub **tail = &for__aio_lub_table[bucket_of(b->lub_q_unit)];
        while (*tail) tail = &(*tail)->lub_a_aio_next;
        *tail = b;
    }
    b->lub_a_aio = a;
    unlock_table();
    return 0;
}

int pending(lub *b, int64_t id) {
    aio_block *a = b->lub_a_aio;
    lock_block(a);
    int r = -1;
    if (id >= 0 && id < a->aio_q_slot_count) {
        const uint8_t m = a->aio_a_slots[id].aio_b_marks;
        if (m & (AIO_SLOT_IN_USE | AIO_SLOT_DONE)) r = (m & AIO_SLOT_DONE) ? 0 : 1;
    }
    unlock_block(a);
    return r;
}

}  // namespace

aio_block *lock_unit(int unit, lub **b) {
    if (__atomic_load_n(&for__aio_initialized, __ATOMIC_ACQUIRE) == 0) for__aio_init();
    lock_table();
    *b = find_entry(unit);
    aio_block *a = *b ? (*b)->lub_a_aio : nullptr;
    if (a == nullptr) {
        unlock_table();
        return nullptr;
    }
    lock_block(a);
    return a;
}

lub *find_entry(int unit) {
    for (lub *b = for__aio_lub_table[bucket_of(unit)]; b; b = b->lub_a_aio_next)
        if (b->lub_q_aio_unit == unit) return b;
    return nullptr;
}

pthread_t caller() { return pthread_self_ptr(); }
bool is_caller(pthread_t t) { return t != 0 && pthread_equal_ptr(t, pthread_self_ptr()) != 0; }

bool torn_down_elsewhere() {
    const pthread_t t = __atomic_load_n(&aio_rte_thread, __ATOMIC_ACQUIRE);
    return t != 0 && !is_caller(t);
}

void pass_on(aio_block *a) {
    aio_waiter *w = a->aio_a_wait_list;
    if (w == nullptr) {
        a->aio_b_state = static_cast<uint8_t>(a->aio_b_state & ~AIO_STATE_BUSY);
        a->aio_q_owner = 0;
        return;
    }
    a->aio_a_wait_list = w->aio_a_next;
    a->aio_q_owner = w->aio_q_thread;
    set_state(w, AIO_WAITER_GRANTED);
}

void queue_or_grant(aio_block *a, aio_waiter *w) {
    w->aio_a_next = nullptr;
    if (!(a->aio_b_state & AIO_STATE_BUSY)) {
        a->aio_b_state |= AIO_STATE_BUSY;
        a->aio_q_owner = w->aio_q_thread;
        __atomic_store_n(&w->aio_l_state, AIO_WAITER_GRANTED, __ATOMIC_RELEASE);
        return;
    }
    aio_waiter **tail = &a->aio_a_wait_list;
    while (*tail) tail = &(*tail)->aio_a_next;
    *tail = w;
}

int32_t wait_node(aio_waiter *w) {
    int32_t state;
    while ((state = __atomic_load_n(&w->aio_l_state, __ATOMIC_ACQUIRE)) == AIO_WAITER_WAITING)
        pthread_cond_wait_ptr(w->aio_a_signal, w->aio_a_lock);
    for__pthread_mutex_unlock_ptr(w->aio_a_lock);
    return state;
}

}  // namespace kst::aio

namespace {

// Only stores the entries (see core/for_hooks.h).
__attribute__((constructor)) void register_async_ownership() {
    kst::hooks::table.aio_attach = &kst::aio::attach;
    kst::hooks::table.aio_acquire = &kst::aio::acquire;
    kst::hooks::table.aio_release = &kst::aio::release;
    kst::hooks::table.aio_pending = &kst::aio::pending;
}

}  // namespace
