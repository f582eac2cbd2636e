// Private to the unit-table sources (for_lub_*.cpp): the steps of taking,
// giving back, walking and removing blocks that more than one of them uses.
#pragma once
#include "units/for_lub_hold.h"
#include "units/for_lub_mgt.h"
#include "units/for_lub_table.h"
#include "units/for_unit_ownership.h"

namespace kst::units {

extern pthread_t ending_thread;

bool record_held_by(const global_resource &g, pthread_t me);
void wait_for_walkers(int slot);
int lock_direct_slot(int i);
int unlock_direct_slot(int i);
int push_evaporated(lub *b);
lub *held_evaporated(int unit);
void retire_direct(lub *b);
void dispose_removed(lub *b);
void release_direct_cb(void *arg);
void release_bucket_cb(void *arg);
int take_opened(lub *b, aio_block *a, int code, aio::TableLock table, bool *released);
int take_existing(lub *b, bool inner_ok, int code, aio::TableLock table, bool *released);
int take_for_walk(lub *b, int code, aio::TableLock table, bool *released);
void unlink_from_chain(int slot, lub *prev, lub *b);
lub *find_held(int unit, pthread_t me);
void undo_overrides(lub *b);
int deallocate_direct(int unit);
int deallocate_chained(int unit);
void unlink_if_chained(int slot, lub *b);
int unlink_leftover(lub *b);

// The end of the process (for_lub_ending.cpp).
[[noreturn]] void wait_for_the_end();
bool stopped_here(int code, const void *blk);
int note_thread();
void count_release();
void give_up_held_units();
void stop_if_torn_down();
[[noreturn]] void stop_holding(lub *b);

// Units connected by OPEN (for_lub_opened.cpp).
lub *take_opened_for_removal(int unit, int *rc_out, bool *had);
int remove_opened(lub *b);
void attach_opened(lub *b);


constexpr int kRetry = -3;
constexpr int kWalkGuardSpent = 2;
// Internal result: the block was marked for removal while we waited for it.
constexpr int kGone = -100;
// Internal result: the unit was connected by OPEN while we waited for its
// lock; it is taken the way of such units from now on.
constexpr int kSwitched = -101;

inline lub *load_sc(lub *const &p) { return __atomic_load_n(&p, __ATOMIC_SEQ_CST); }
inline void store_sc(lub *&p, lub *v) { __atomic_store_n(&p, v, __ATOMIC_SEQ_CST); }

// A block's own lock: in threaded mode the counted word lock of
// core/for_reentrancy.h, below it the record's busy flag.
inline int try_block_lock(lub *b) { return re::unit_try_lock(&b->lub_lock) ? 0 : kContention; }
inline int block_unlock(lub *b, int m) {
    if (!re::threaded(m)) return for__resource_release(&b->lub_lock);
    re::unit_unlock(&b->lub_lock);
    return 0;
}

// Gives up a unit connected by OPEN: to its first waiter, or idle.
inline void give_up_opened(lub *b, aio_block *a) {
    vm::enter();
    clear_state(b, LUB_ST_LOCKED);
    set_owner(b, 0);
    if (!aio::try_give_back(a)) aio::give_back(a);
    vm::leave();
}

// Gives up the block's own lock (clears the held bit and the owner).
inline __attribute__((always_inline)) int give_up_block(lub *b) {
    if (aio_block *a = b->lub_a_aio) {
        give_up_opened(b, a);
        return 0;
    }
    vm::enter();
    clear_state(b, LUB_ST_LOCKED);
    set_owner(b, 0);
    const int m = cur_mode();
    if (re::threaded(m)) unmark_record(b->lub_lock);
    int rc = block_unlock(b, m);
    if (rc != 0) set_state(b, LUB_ST_LOCKED);
    vm::leave();
    return rc;
}

inline bool preconnected_unopened(const lub *b) {
    return lub_preconn_kind(b) != LUB_PRECONN_NONE && !lub_test(b, lub_v_opened);
}

// (An id is equal to itself: the bound comparison is asked only about two
// different ones.)
inline bool same_owner(pthread_t owner, pthread_t me) { return owner == me || same_thread(owner, me); }
inline bool held_by(const lub *b, pthread_t me) {
    if ((state_bits(b) & LUB_ST_LOCKED) == 0) return false;
    return same_owner(owner_of(b), me);
}

inline aio::TableLock direct_table_lock(int i) { return {&release_direct_cb, reinterpret_cast<void *>(intptr_t{i})}; }
inline aio::TableLock bucket_table_lock(int slot) {
    return {&release_bucket_cb, reinterpret_cast<void *>(intptr_t{slot})};
}

// The rest of a block lock just taken (the lock record marked in threaded
// mode): the block is the caller's, or kSwitched when it was connected by
// OPEN meanwhile (its ownership block rules now; the lock is given back).
inline int finish_locked(lub *b, pthread_t me, int m) {
    if (__builtin_expect(load_aio(b) != nullptr, 0)) {
        if (re::threaded(m)) unmark_record(b->lub_lock);
        block_unlock(b, m);
        return kSwitched;
    }
    mark_held(b, me);
    return 0;
}

// Takes a chained block without a unit connected by OPEN, found in the
// locked bucket `slot`.  A block that another thread holds is waited for
// with the bucket unlocked (its holder may go on to another unit of the
// bucket), announced as a walk so that it is not freed under us; *released
// then says so, and the block may have left the chain meanwhile: kGone when
// it is on its way out (its lock already given back, before the announcement
// ends), kSwitched when it was connected by OPEN.
inline __attribute__((always_inline)) int take_chained_plain(int slot, lub *b, bool *released) {
    *released = false;
    // A lock that is free is nobody's: neither ours nor a parent's.
    const int m = cur_mode();
    if (re::threaded(m) && re::unit_try_lock(&b->lub_lock)) {
        const pthread_t me = self_thread();
        mark_record(b->lub_lock, me);
        return finish_locked(b, me, m);
    }
    if (!re::threaded(m) || held_by_caller(b) || b->lub_w_child_depth != 0)
        return acquire_lub_resource(b);
    enter_unlocked_walk(slot);
    unlock_bucket(slot);
    *released = true;
    int rc = acquire_lub_resource(b);
    if (rc == 0 && evaporated(b)) {
        release_block_lock(b);
        rc = kGone;
    }
    leave_unlocked_walk(slot);
    return rc;
}

}  // namespace kst::units
