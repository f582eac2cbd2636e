// The unit table: finding, creating, holding and releasing unit blocks, their
// removal and the walk over all units.
//
// Lock order: a direct slot or a bucket, then a block's own lock.  Chains are
// changed only under their bucket lock; the few lookups that run while the
// caller holds a block (and so may not take the bucket lock) announce
// themselves per bucket, and a block taken out of a bucket is freed only
// once no such lookup can still be on it.
//
// A block that has been the block of a direct slot (-6..99) is never given
// back to the allocator: a statement on such a unit reads the slot's block
// and tries its lock without the slot lock, and lookups read it without
// announcing themselves, so the memory must stay a block.  A removed one is
// kept for the next block that a direct slot needs.
#include "units/for_lub_mgt.h"

#include <sched.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/for_msgtab.h"
#include "for_connect.h"
#include "for_file_info.h"
#include "for_msg.h"
#include "platform/fast_mem.h"
#include "units/for_lub_hold.h"
#include "units/for_lub_table.h"
#include "units/for_unit_ownership.h"

extern "C" {

KST_API lub_table_slot for__lub_table[FOR_LUB_TABLE_SLOTS];

}  // extern "C"

namespace kst::units {

thread_local constinit ThreadHolds thread_holds __attribute__((tls_model("initial-exec"))) = {0, 0, 0};
int32_t process_ending = 0;

// Waits for the end of the process when another thread tears the library
// down after a fatal asynchronous error.
void check_torn_down();
// Gives up the units of a thread that ends.
void give_up_at_thread_end();

namespace {

constexpr int kRetry = -3;
constexpr int kWalkGuardSpent = 2;
// Internal result: the block was marked for removal while we waited for it.
constexpr int kGone = -100;
// Internal result: the unit was connected by OPEN while we waited for its
// lock; it is taken the way of such units from now on.
constexpr int kSwitched = -101;

int32_t slot_walkers[FOR_LUB_TABLE_SLOTS];

inline lub *load_sc(lub *const &p) { return __atomic_load_n(&p, __ATOMIC_SEQ_CST); }
inline void store_sc(lub *&p, lub *v) { __atomic_store_n(&p, v, __ATOMIC_SEQ_CST); }

// The owner and held fields of a recursion-checked lock record.
bool record_held_by(const global_resource &g, pthread_t me) {
    return __atomic_load_n(&g.held, __ATOMIC_ACQUIRE) != 0 &&
           same_thread(static_cast<pthread_t>(__atomic_load_n(&g.owner, __ATOMIC_ACQUIRE)), me);
}

// A block's own lock: in threaded mode the counted word lock of
// core/for_reentrancy.h, below it the record's busy flag.
inline int try_block_lock(lub *b) { return re::unit_try_lock(&b->lub_lock) ? 0 : kContention; }
inline int block_unlock(lub *b, int m) {
    if (!re::threaded(m)) return for__resource_release(&b->lub_lock);
    re::unit_unlock(&b->lub_lock);
    return 0;
}

void wait_for_walkers(int slot) {
    while (__atomic_load_n(&slot_walkers[slot], __ATOMIC_SEQ_CST) != 0) sched_yield();
}

// ---- direct slots ----

int lock_direct_slot(int i) {
    lub_table_slot &s = slot_at(i);
    const int m = cur_mode();
    const pthread_t me = self_thread();
    if (re::threaded(m)) {
        if (record_held_by(s.lock, me)) return kRecursive;
        if (for__resource_acquire(&s.lock) != 0) return kContention;
        mark_record(s.lock, me);
    } else {
        if (for__resource_acquire(&s.lock) != 0) return kRecursive;
        if (re::asynchronous(m)) for__disable_asynch_deliv_private(&s.saved_mask);
    }
    s.busy = 1;
    s.busy_owner = static_cast<uint64_t>(me);
    return 0;
}

int unlock_direct_slot(int i) {
    lub_table_slot &s = slot_at(i);
    const int m = cur_mode();
    s.busy = 0;
    s.busy_owner = 0;
    sigset_t saved;
    const bool restore = re::asynchronous(m);
    if (restore) saved = s.saved_mask;
    if (re::threaded(m)) unmark_record(s.lock);
    int rc = for__resource_release(&s.lock);
    if (rc != 0) {
        s.busy = 1;
        return rc;
    }
    if (restore) for__enable_asynch_deliv_private(saved);
    return 0;
}

// ---- the evaporated list ----

struct evaporated_node {
    lub *block;
    evaporated_node *next;
    int orphaned;  // its removal failed: left for free_evaporated_LUBs
};

evaporated_node *evaporated_LUB_list = nullptr;
int32_t for__evaporate_list_flag = 0;

int push_evaporated(lub *b) {
    void *p = nullptr;
    int rc = for__get_vm(sizeof(evaporated_node), 0, &p);
    if (rc != 0 || p == nullptr) return rc != 0 ? rc : kNoMemory;
    auto *n = static_cast<evaporated_node *>(p);
    n->block = b;
    n->orphaned = 0;
    if ((rc = take_flag(&for__evaporate_list_flag)) != 0) {
        for__free_vm(n);
        return rc;
    }
    n->next = evaporated_LUB_list;
    evaporated_LUB_list = n;
    drop_flag(&for__evaporate_list_flag);
    return 0;
}

}  // namespace

// Takes b's node off the list (orphan = false) or marks it left over.
void settle_evaporated(lub *b, bool orphan) {
    if (take_flag(&for__evaporate_list_flag) != 0) return;
    for (evaporated_node **pp = &evaporated_LUB_list; *pp; pp = &(*pp)->next) {
        evaporated_node *n = *pp;
        if (n->block != b) continue;
        if (orphan) {
            n->orphaned = 1;
        } else {
            *pp = n->next;
            for__free_vm(n);
        }
        break;
    }
    drop_flag(&for__evaporate_list_flag);
}

namespace {

// A block of this unit that the caller holds and that is being removed (it
// may already have left its slot).
lub *held_evaporated(int unit) {
    if (take_flag(&for__evaporate_list_flag) != 0) return nullptr;
    lub *found = nullptr;
    for (evaporated_node *n = evaporated_LUB_list; n && !found; n = n->next)
        if (static_cast<int32_t>(n->block->lub_q_unit) == unit && held_by_caller(n->block)) found = n->block;
    drop_flag(&for__evaporate_list_flag);
    return found;
}

// ---- blocks ----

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

}  // namespace

void destroy_block(lub *b) {
    free_state_block(b);
    if (!is_direct(static_cast<int32_t>(b->lub_q_unit))) pthread_mutex_destroy(&b->lub_lock.mutex);
    for__free_vm(b);
}

namespace {

inline bool preconnected_unopened(const lub *b) {
    return lub_preconn_kind(b) != 0 && !lub_test(b, lub_v_opened);
}

// (An id is equal to itself: the bound comparison is asked only about two
// different ones.)
inline bool same_owner(pthread_t owner, pthread_t me) { return owner == me || same_thread(owner, me); }
inline bool held_by(const lub *b, pthread_t me) {
    if ((state_bits(b) & LUB_ST_LOCKED) == 0) return false;
    return same_owner(owner_of(b), me);
}

// ---- blocks of the direct slots ----

// Removed blocks of the direct slots, linked through lub_a_next: those to
// reuse, and those found still locked when their turn came (kept apart, so
// that they stay reachable and are never handed out).
lub *direct_spares = nullptr;
lub *direct_stuck = nullptr;
int32_t direct_spares_flag = 0;

// The end of a block that has been in a direct slot: kept, never freed.
void retire_direct(lub *b) {
    free_state_block(b);
    if (take_flag(&direct_spares_flag) != 0) return;  // left out of use
    b->lub_a_next = direct_spares;
    direct_spares = b;
    drop_flag(&direct_spares_flag);
}

// The end of a block taken out of the table.
void dispose_removed(lub *b) {
    const int unit = static_cast<int32_t>(b->lub_q_unit);
    if (is_direct(unit) && unit != -5 && unit != -6)
        retire_direct(b);
    else
        destroy_block(b);
}

// Zeroes a kept block as for__create_lub zeroes a new one, except its lock
// record, which a look at a slot may still be trying, and the ownership
// block, owner and state words, which lookups without a lock read and which
// are stored apart.
void clear_kept(lub *b) {
    constexpr size_t size = sizeof(lub) > size_t{FOR_LUB_BLOCK_SIZE} ? sizeof(lub) : size_t{FOR_LUB_BLOCK_SIZE};
    constexpr size_t body = sizeof(global_resource);
    constexpr size_t aio = offsetof(lub, lub_a_aio), aio_end = aio + sizeof(aio_block *);
    constexpr size_t owner = offsetof(lub, lub_q_owner_thread);
    constexpr size_t owner_end = owner + sizeof(pthread_t);
    constexpr size_t state = offsetof(lub, lub_b_flags_state);
    static_assert(body <= aio && aio_end <= owner && owner_end <= state && state < size);
    char *p = reinterpret_cast<char *>(b);
    std::memset(p + body, 0, aio - body);
    __atomic_store_n(&b->lub_a_aio, static_cast<aio_block *>(nullptr), __ATOMIC_RELEASE);
    std::memset(p + aio_end, 0, owner - aio_end);
    std::memset(p + owner_end, 0, state - owner_end);
    std::memset(p + state + 1, 0, size - state - 1);
}

// A kept block made the new block of `unit` and taken for the caller, as
// for__create_lub and acquire_lub_resource leave a new one; nullptr when
// there is none.  One whose lock is taken (a look at a slot may be on it, or
// a parent statement removed its unit during a child transfer and still
// uses it) is put aside for good rather than waited for.
lub *reuse_direct(int unit, pthread_t me) {
    const int m = cur_mode();
    for (;;) {
        if (take_flag(&direct_spares_flag) != 0) return nullptr;
        lub *b = direct_spares;
        if (b) direct_spares = b->lub_a_next;
        drop_flag(&direct_spares_flag);
        if (b == nullptr) return nullptr;
        const int rc = re::threaded(m) ? try_block_lock(b) : for__resource_acquire(&b->lub_lock);
        if (rc != 0) {
            if (take_flag(&direct_spares_flag) == 0) {
                b->lub_a_next = direct_stuck;
                direct_stuck = b;
                drop_flag(&direct_spares_flag);
            }
            continue;
        }
        clear_kept(b);
        b->lub_q_unit = unit;
        if (re::threaded(m)) mark_record(b->lub_lock, me);
        set_owner(b, me);
        __atomic_store_n(&b->lub_b_flags_state, LUB_ST_LOCKED, __ATOMIC_RELEASE);
        return b;
    }
}

// An existing block of -6..99.  The caller's own hold is shared only with
// an inner statement of the library (inner_ok) or a child data transfer;
// any other statement on a unit its thread holds is a recursive use.
void release_direct_cb(void *arg) { unlock_direct_slot(static_cast<int>(reinterpret_cast<intptr_t>(arg))); }
void release_bucket_cb(void *arg) { unlock_bucket(static_cast<int>(reinterpret_cast<intptr_t>(arg))); }
inline aio::TableLock direct_table_lock(int i) { return {&release_direct_cb, reinterpret_cast<void *>(intptr_t{i})}; }
inline aio::TableLock bucket_table_lock(int slot) {
    return {&release_bucket_cb, reinterpret_cast<void *>(intptr_t{slot})};
}

// Takes a unit connected by OPEN in its turn, giving up the caller's table
// lock once queued (*released says so).  0, 40, or kRetry: the unit was
// closed meanwhile and the block may be gone.
//
// A worker started for an asynchronous transfer finds its unit owned by the
// thread that started it, and takes it over from that thread instead.
int take_opened(lub *b, aio_block *a, int code, aio::TableLock table, bool *released) {
    const pthread_t me = self_thread();
    vm::enter();
    if (!aio::try_take(a, me, code)) {
        vm::leave();
        lub *handed = nullptr;
        if (code < FOR_STMT_OPEN_ASYNC && aio::take_hand_off(me, b, &handed)) {
            set_owner(b, me);
            set_state(b, LUB_ST_LOCKED);
            b->lub_w_hold_depth = 0;
            return 0;
        }
        const int rc = aio::wait_take(a, me, code, table, released);
        if (rc != 0) return rc;
        vm::enter();
    }
    set_owner(b, me);
    set_state(b, LUB_ST_LOCKED);
    b->lub_w_hold_depth = 0;
    vm::leave();
    return 0;
}

int take_existing(lub *b, bool inner_ok, int code, aio::TableLock table, bool *released) {
    *released = false;
    if (held_by_caller(b)) {
        if (b->lub_w_child_depth != 0) return 0;
        if (!inner_ok) return kRecursive;
        ++b->lub_w_hold_depth;
        return 0;
    }
    if (aio_block *a = load_aio(b)) return take_opened(b, a, code, table, released);
    int rc = acquire_lub_resource(b);
    if (rc != 0) return rc;
    if (evaporated(b)) {
        release_block_lock(b);
        return kGone;
    }
    return 0;
}

// Takes a chained block; the walk at exit treats a hold of its own as a hold.
int take_for_walk(lub *b, int code, aio::TableLock table, bool *released) {
    *released = false;
    if (held_by_caller(b)) {
        if (code != FOR_STMT_CLOSE) return kRecursive;
        if (b->lub_w_child_depth == 0) ++b->lub_w_hold_depth;
        return 0;
    }
    if (aio_block *a = load_aio(b)) return take_opened(b, a, code, table, released);
    return acquire_lub_resource(b);
}

void unlink_from_chain(int slot, lub *prev, lub *b) {
    lub *next = b->lub_a_next;
    if (prev)
        store_sc(prev->lub_a_next, next);
    else
        store_sc(slot_at(slot).head, next);
}

// ---- acquisition of table units ----

// A new block of `unit`, taken for the caller; nothing is left on failure.
int create_taken(int unit, lub **out) {
    lub *nb = nullptr;
    int rc = for__create_lub(unit, &nb);
    if (rc != 0) return rc;
    if ((rc = acquire_lub_resource(nb)) != 0) {
        destroy_block(nb);
        return rc;
    }
    *out = nb;
    return 0;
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
    set_owner(b, me);
    set_state(b, LUB_ST_LOCKED);
    b->lub_w_hold_depth = 0;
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

int acquire_direct(int unit, int code, bool inner_ok, lub **got, bool *existing) {
    const int i = unit + 6;
    lub_table_slot &s = slot_at(i);
    for (;;) {
        int rc = lock_direct_slot(i);
        if (rc != 0) return rc;
        lub *b = s.head;
        if (b && evaporated(b)) {
            store_sc(s.head, nullptr);
            b = nullptr;
        }
        if (b) {
            // An OPEN of a preconnected unit takes its static block.
            bool released = false;
            rc = take_existing(b, inner_ok, code, direct_table_lock(i), &released);
            if (rc == 0) {
                mark_exit_handler_needed();
                if (!released) unlock_direct_slot(i);
                *got = b;
                *existing = true;
                return 0;
            }
            if (rc == kRetry || rc == kSwitched) {
                if (!released) unlock_direct_slot(i);
                check_torn_down();
                continue;
            }
            if (rc != kGone) {
                if (!released) unlock_direct_slot(i);
                return rc;
            }
            store_sc(s.head, nullptr);
            b = nullptr;
        }
        lub *nb = reuse_direct(unit, self_thread());
        if (nb == nullptr && (rc = create_taken(unit, &nb)) != 0) {
            unlock_direct_slot(i);
            return rc;
        }
        store_sc(s.head, nb);
        unlock_direct_slot(i);
        *got = nb;
        *existing = false;
        return 0;
    }
}

int acquire_chained(int unit, int code, bool newunit, lub **got, bool *existing) {
    for (;;) {
        int slot = 0;
        lub *found = nullptr, *prev = nullptr;
        int rc = enter_cr_and_find_lub(unit, &slot, &found, &prev, 0);
        if (rc != 0) return rc;
        if (found && found->lub_q_unit == unit) {
            bool released = false;
            if (aio_block *a = load_aio(found)) {
                if (held_by_caller(found) && found->lub_w_child_depth != 0)
                    rc = 0;  // a child statement on its parent's unit
                else
                    rc = take_opened(found, a, code, bucket_table_lock(slot), &released);
            } else {
                rc = take_chained_plain(slot, found, &released);
                if (rc == 0 && evaporated(found)) {
                    // Its removal is under way (the bucket is still locked):
                    // take it out and start again.
                    release_block_lock(found);
                    unlink_from_chain(slot, prev, found);
                    unlock_bucket(slot);
                    continue;
                }
            }
            if (!released) unlock_bucket(slot);
            if (rc == kRetry || rc == kSwitched || rc == kGone) {
                check_torn_down();
                continue;
            }
            if (rc != 0 && !(rc == kRecursive && found->lub_w_child_depth != 0)) return rc;
            *got = found;
            *existing = true;
            return 0;
        }
        if (unit < -6 && !newunit) {
            unlock_bucket(slot);
            return kInvalidUnit;
        }
        lub *nb = nullptr;
        if ((rc = create_taken(unit, &nb)) != 0) {
            unlock_bucket(slot);
            return rc;
        }
        nb->lub_a_next = found;
        if (prev)
            store_sc(prev->lub_a_next, nb);
        else
            store_sc(slot_at(slot).head, nb);
        mark_exit_handler_needed();
        unlock_bucket(slot);
        *got = nb;
        *existing = false;
        return 0;
    }
}

// The held block of a table unit, found without the slot or bucket lock.
// A direct slot's block is never freed, so its look needs no announcing.
lub *find_held(int unit, pthread_t me) {
    lub *mine = nullptr;
    if (is_direct(unit)) {
        lub *b = load_ptr(slot_at(unit + 6).head);
        if (b && held_by(b, me)) mine = b;
    } else {
        const int slot = bucket_slot(unit);
        enter_unlocked_walk(slot);
        for (int walk = 0; walk < 11 && !mine; ++walk) {
            lub *b = load_sc(slot_at(slot).head);
            while (b && static_cast<uint32_t>(b->lub_q_unit) < static_cast<uint32_t>(unit))
                b = load_sc(b->lub_a_next);
            if (b == nullptr) continue;
            if (b->lub_q_unit == unit && held_by(b, me)) mine = b;
            break;
        }
        leave_unlocked_walk(slot);
    }
    return mine ? mine : held_evaporated(unit);
}

void undo_overrides(lub *b) {
    uint8_t o = b->lub_b_overrides;
    if (o & LUB_OVR_BLANK) {
        lub_put(b, lub_v_blank_null, lub_test(b, lub_v_blank_null_saved));
    }
    if (o & LUB_OVR_DECIMAL) b->lub_b_decimal = b->lub_b_decimal_saved;
    if (o & LUB_OVR_DELIM) b->lub_b_delim = b->lub_b_delim_saved;
    if (o & LUB_OVR_PAD) {
        lub_put(b, lub_v_pad_yes, lub_test(b, lub_v_pad_yes_saved));
    }
    if (o & LUB_OVR_ROUND) b->lub_b_round = b->lub_b_round_saved;
    if (o & LUB_OVR_SIGN) b->lub_b_sign = b->lub_b_sign_saved;
    b->lub_b_overrides = static_cast<uint8_t>(o & ~LUB_OVR_MODES);
}

// ---- pending records of other units ----

enum class Pending { flush, flush_unless_own, keep, clear, inconsistent };

Pending pending_action(int code) {
    switch (code) {
    case FOR_STMT_WRITE_SEQ_FMT: return Pending::flush_unless_own;
    case FOR_STMT_INQUIRE: case FOR_STMT_WAIT: case FOR_STMT_FLUSH: return Pending::keep;
    // The other codes here are passed by no statement.
    case FOR_STMT_GERROR: case 34: case 35: case 37: case 44: return Pending::clear;
    case 8: case 17: return Pending::inconsistent;
    default:
        if (code < 1 || code > FOR_STMT_LAST || (code >= 19 && code <= 26)) return Pending::inconsistent;
        return Pending::flush;
    }
}

// ---- the walk ----

thread_local int32_t walk_looper = 4;
thread_local int32_t walk_old_context = -2;
thread_local lub *walk_old_star = nullptr;

inline int32_t key_of(int64_t unit) { return static_cast<int32_t>(unit_key(static_cast<int32_t>(unit))); }

inline int unit_of_context(int32_t context) {
    return context > 0 ? static_cast<int32_t>(static_cast<uint32_t>(context) - 6u) : context;
}

// Result of one step of the walk: a unit handed out, or go on scanning.
struct WalkStep {
    bool done;
    int rc;
};

WalkStep walk_direct(int i, lub **cursor, int *context, int start, int code) {
    int rc;
    lub *b;
    for (;;) {
        rc = lock_direct_slot(i);
        if (rc != 0) {
            *context = start;
            return {true, rc};
        }
        b = slot_at(i).head;
        if (b && evaporated(b)) b = nullptr;
        if (b == nullptr) {
            rc = unlock_direct_slot(i);
            return {rc != 0, rc};
        }
        bool released = false;
        rc = take_existing(b, true, code, direct_table_lock(i), &released);
        if (!released) unlock_direct_slot(i);
        if (rc != kSwitched) break;
    }
    if (rc == kGone || rc == kRetry) return {false, 0};
    if (rc != 0) {
        *context = start;
        return {true, rc};
    }
    *cursor = b;
    *context = i;
    return {true, process_existing_lub(b, code)};
}

// Hands out `candidate` of a locked bucket, unlocking it.  The context names
// the unit handed out, so that a walk whose caller removes each unit still
// finds the next one of the bucket after it.
WalkStep walk_hand_out(int slot, lub *candidate, lub **cursor, int *context, int code) {
    int rc;
    for (;;) {
        const int unit = static_cast<int32_t>(candidate->lub_q_unit);
        bool released = false;
        if (load_aio(candidate) || held_by_caller(candidate))
            rc = take_for_walk(candidate, code, bucket_table_lock(slot), &released);
        else
            rc = take_chained_plain(slot, candidate, &released);
        if (!released) unlock_bucket(slot);
        if (!(rc == kRetry || rc == kSwitched || rc == kGone)) break;
        // Closed, connected or on its way out while we waited: look again
        // from its number.
        lub *found = nullptr, *prev = nullptr;
        if ((rc = enter_cr_and_find_lub(unit, &slot, &found, &prev, 0)) != 0) return {true, rc};
        if (found == nullptr) {
            unlock_bucket(slot);
            return {false, 0};
        }
        candidate = found;
    }
    if (rc != 0) {
        if (rc == kRecursive) {
            // Held by this thread: the caller skips it and goes on from it.
            *cursor = candidate;
            *context = key_of(candidate->lub_q_unit);
        }
        return {true, rc};
    }
    *cursor = candidate;
    *context = key_of(candidate->lub_q_unit);
    return {true, process_existing_lub(candidate, code)};
}

WalkStep walk_bucket(int slot, lub **cursor, int *context, int start, int code) {
    int rc = lock_bucket(slot);
    if (rc != 0) {
        *context = start;
        return {true, rc};
    }
    lub *h = slot_at(slot).head;
    while (h && evaporated(h)) {
        unlink_from_chain(slot, nullptr, h);
        h = slot_at(slot).head;
    }
    if (h == nullptr) {
        unlock_bucket(slot);
        return {false, 0};
    }
    return walk_hand_out(slot, h, cursor, context, code);
}

// Goes on within the bucket of unit u after the cursor block.
WalkStep walk_within(int u, lub **cursor, int *context, int code, int *next_slot) {
    int slot = 0;
    lub *found = nullptr, *prev = nullptr;
    int rc = enter_cr_and_find_lub(u, &slot, &found, &prev, 0);
    *next_slot = slot + 1;
    if (rc != 0) return {true, rc};
    lub *here = nullptr;
    for (lub *p = slot_at(slot).head; p; p = p->lub_a_next)
        if (p == *cursor) {
            here = p;
            break;
        }
    lub *candidate = found;
    if (here) {
        candidate = here->lub_a_next;
        while (candidate && evaporated(candidate)) {
            unlink_from_chain(slot, here, candidate);
            candidate = here->lub_a_next;
        }
    } else if (candidate == *cursor) {
        candidate = nullptr;
    }
    if (candidate == nullptr) {
        unlock_bucket(slot);
        return {false, 0};
    }
    return walk_hand_out(slot, candidate, cursor, context, code);
}

// ---- removal ----

int deallocate_direct(int unit) {
    const int i = unit + 6;
    lub_table_slot &s = slot_at(i);
    lub *b = load_ptr(s.head);
    const bool held = b && held_by_caller(b);
    if (b && !held) {
        // Not ours: take it as a statement would, waiting for its holder.
        int rc = lock_direct_slot(i);
        if (rc != 0) return rc;
        b = s.head;
        if (b && (load_aio(b) || (rc = acquire_lub_resource(b)) != 0)) {
            unlock_direct_slot(i);
            // Connected by OPEN meanwhile: removed as such.
            if (load_aio(b) || rc == kSwitched) return for__deallocate_lub(unit);
            return rc;
        }
        unlock_direct_slot(i);
        if (b && evaporated(b)) {
            release_block_lock(b);
            return 0;
        }
    }
    if (b == nullptr) return 0;
    io_stmt_block *stmt = b->lub_a_stmt_block;
    b->lub_a_stmt_block = nullptr;
    b->lub_w_hold_depth = 0;

    if (lub_preconn_kind(b) != 0) {
        reset_lub(b, true);
        lub_set(b, lub_v_preconn_closed);
        release_block_lock(b);
        unlink_statement(stmt);
        return 0;
    }

    set_state(b, LUB_ST_EVAPORATED);
    int rc = push_evaporated(b);
    if (rc != 0) return rc;
    const bool parent_holds = b->lub_w_child_depth != 0 && same_thread(owner_of(b), self_thread());
    if (!parent_holds && (rc = release_block_lock(b)) != 0) {
        settle_evaporated(b, true);
        return rc;
    }
    if ((rc = lock_direct_slot(i)) != 0) {
        settle_evaporated(b, true);
        return rc;
    }
    if ((rc = acquire_lub_resource(b)) != 0) {
        unlock_direct_slot(i);
        settle_evaporated(b, true);
        return rc;
    }
    if (s.head == b) store_sc(s.head, nullptr);
    if ((rc = unlock_direct_slot(i)) != 0) {
        release_block_lock(b);
        settle_evaporated(b, true);
        return rc;
    }
    if (!parent_holds) release_block_lock(b);
    settle_evaporated(b, false);
    retire_direct(b);
    unlink_statement(stmt);
    return 0;
}

int deallocate_chained(int unit) {
    const int slot = bucket_slot(unit);
    lub *b = nullptr;
    bool held = false;
    enter_unlocked_walk(slot);
    for (int walk = 0; walk < 11 && b == nullptr; ++walk) {
        b = load_sc(slot_at(slot).head);
        while (b && static_cast<uint32_t>(b->lub_q_unit) < static_cast<uint32_t>(unit)) b = load_sc(b->lub_a_next);
    }
    const bool own = b && b->lub_q_unit == unit;
    if (own) held = held_by_caller(b);
    leave_unlocked_walk(slot);
    if (!own) return 0;
    int rc = 0;
    if (!held) {
        int s = 0;
        lub *found = nullptr, *prev = nullptr;
        if ((rc = enter_cr_and_find_lub(unit, &s, &found, &prev, 0)) != 0) return rc;
        if (found == nullptr || found->lub_q_unit != unit) {
            unlock_bucket(s);
            return 0;
        }
        b = found;
        if (load_aio(b)) {
            unlock_bucket(s);
            return for__deallocate_lub(unit);
        }
        bool released = false;
        rc = take_chained_plain(s, b, &released);
        if (!released) unlock_bucket(s);
        if (rc == kSwitched) return for__deallocate_lub(unit);
        if (rc == kGone) return 0;  // another remover has it
        if (rc != 0) return rc;
        if (evaporated(b)) {  // another remover has it
            release_block_lock(b);
            return 0;
        }
    }
    io_stmt_block *stmt = b->lub_a_stmt_block;
    b->lub_a_stmt_block = nullptr;
    b->lub_w_hold_depth = 0;
    set_state(b, LUB_ST_EVAPORATED);
    if ((rc = push_evaporated(b)) != 0) return rc;
    const bool parent_holds = b->lub_w_child_depth != 0 && same_thread(owner_of(b), self_thread());
    if (!parent_holds && (rc = release_block_lock(b)) != 0) {
        settle_evaporated(b, true);
        return rc;
    }
    int s = 0;
    lub *found = nullptr, *prev = nullptr;
    if ((rc = enter_cr_and_find_lub(unit, &s, &found, &prev, 1)) != 0) {
        settle_evaporated(b, true);
        return rc;
    }
    // The block may already have been unlinked by a lookup that met it;
    // taking its lock still waits out anyone who had it.
    lub *before = nullptr;
    bool linked = false;
    for (lub *p = slot_at(s).head; p; before = p, p = p->lub_a_next)
        if (p == b) {
            linked = true;
            break;
        }
    if ((rc = acquire_lub_resource(b)) != 0) {
        unlock_bucket(s);
        settle_evaporated(b, true);
        return rc;
    }
    if (linked) unlink_from_chain(s, before, b);
    unlock_bucket(s);
    if (!parent_holds) release_block_lock(b);
    wait_for_walkers(s);
    settle_evaporated(b, false);
    destroy_block(b);
    unlink_statement(stmt);
    return 0;
}

// Takes b out of the chain of the locked bucket `slot`, if it is there.
void unlink_if_chained(int slot, lub *b) {
    lub *before = nullptr;
    for (lub *p = slot_at(slot).head; p; before = p, p = p->lub_a_next)
        if (p == b) {
            unlink_from_chain(slot, before, b);
            return;
        }
}

// Takes a left-over block out of whatever still links it; 0 when it can go.
int unlink_leftover(lub *b) {
    const int unit = static_cast<int32_t>(b->lub_q_unit);
    int rc;
    int slot;
    if (is_direct(unit)) {
        slot = unit + 6;
        if ((rc = lock_direct_slot(slot)) != 0) return rc;
        if (slot_at(slot).head == b) store_sc(slot_at(slot).head, nullptr);
        if ((rc = acquire_lub_resource(b)) == 0) release_block_lock(b);
        unlock_direct_slot(slot);
    } else {
        lub *found = nullptr, *prev = nullptr;
        if ((rc = enter_cr_and_find_lub(unit, &slot, &found, &prev, 1)) != 0) return rc;
        unlink_if_chained(slot, b);
        if ((rc = acquire_lub_resource(b)) == 0) release_block_lock(b);
        unlock_bucket(slot);
    }
    if (rc == 0 && !is_direct(unit)) wait_for_walkers(slot);
    return rc;
}

}  // namespace

// ---- shared helpers ----

// The bound functions are bound once, before a thread's first statement,
// so each thread asks them for its id once (thread_holds.self).

namespace {

// A thread that ends inside a statement (a procedure called from it ends the
// thread, or the thread is cancelled in a transfer) gives its units up:
// nobody, the exit walk included, could ever take them otherwise.
struct HoldGuard {
    ~HoldGuard() { give_up_at_thread_end(); }
};
thread_local HoldGuard hold_guard;

}  // namespace

pthread_t self_thread() {
    pthread_t me = thread_holds.self;
    if (me != 0) return me;
    (void)&hold_guard;  // armed with the thread's first statement
    if (__atomic_load_n(&for__aio_initialized, __ATOMIC_ACQUIRE) == 0) for__aio_init();
    me = pthread_self_ptr();
    thread_holds.self = me;
    return me;
}

bool same_thread(pthread_t a, pthread_t b) {
    if (__atomic_load_n(&for__aio_initialized, __ATOMIC_ACQUIRE) == 0) for__aio_init();
    return pthread_equal_ptr(a, b) != 0;
}

void enter_unlocked_walk(int slot) { __atomic_add_fetch(&slot_walkers[slot], 1, __ATOMIC_SEQ_CST); }
void leave_unlocked_walk(int slot) { __atomic_sub_fetch(&slot_walkers[slot], 1, __ATOMIC_SEQ_CST); }

int lock_bucket(int slot) {
    lub_table_slot &s = slot_at(slot);
    if (for__resource_acquire(&s.lock) != 0) return kContention;
    if (re::asynchronous(cur_mode())) for__disable_asynch_deliv_private(&s.saved_mask);
    return 0;
}

int unlock_bucket(int slot) {
    lub_table_slot &s = slot_at(slot);
    const bool restore = re::asynchronous(cur_mode());
    sigset_t saved;
    if (restore) saved = s.saved_mask;
    int rc = for__resource_release(&s.lock);
    if (restore) for__enable_asynch_deliv_private(saved);
    return rc;
}

bool held_by_caller(const lub *b) { return held_by(b, self_thread()); }

int release_block_lock(lub *b) { return give_up_block(b); }

void reset_lub(lub *b, bool preconnected) {
    const pthread_t owner = b->lub_q_owner_thread;
    lub *next = b->lub_a_next;
    udio_save_rec *save = b->lub_a_udio_save;
    const uint8_t lock_bit = lub_state_load(b) & (LUB_ST_LOCKED | LUB_ST_CONNECTING);
    const uint16_t depth = b->lub_w_hold_depth;
    const int64_t unit = b->lub_q_unit;
    // A preconnected block stays in the asynchronous table.
    lub *aio_next = b->lub_a_aio_next;
    const int64_t aio_unit = b->lub_q_aio_unit;
    lub_zero_body(b);
    (void)owner;
    b->lub_a_next = next;
    b->lub_a_udio_save = save;
    lub_state_store(b, lock_bit);
    b->lub_w_hold_depth = depth;
    if (preconnected) {
        b->lub_q_unit = unit;
        b->lub_a_aio_next = aio_next;
        b->lub_q_aio_unit = aio_unit;
        lub_set_preconn_kind(b, LUB_PRECONN_STREAM);
    }
}

}  // namespace kst::units

using namespace kst;
using namespace kst::units;

extern "C" {

// ---- lookups -----------------------------------------------------------------

int enter_cr_and_find_lub(int unit, int *slot, lub **found, lub **prev, int keep_evaporated) {
    const int s = bucket_slot(unit);
    *slot = s;
    int rc = lock_bucket(s);
    if (rc != 0) return rc;
    lub *before = nullptr;
    lub *p = slot_at(s).head;
    while (p && static_cast<uint32_t>(p->lub_q_unit) < static_cast<uint32_t>(unit)) {
        before = p;
        p = p->lub_a_next;
    }
    // A block on its way out is dropped from the chain; what follows it
    // stays linked.
    while (!keep_evaporated && p && evaporated(p)) {
        unlink_from_chain(s, before, p);
        p = p->lub_a_next;
    }
    *found = p;
    *prev = before;
    return 0;
}

int find_min_lun(int slot) {
    int64_t m = 0x7fffffff;
    bool any = false;
    for (lub *p = slot_at(slot).head; p; p = p->lub_a_next) {
        if (!any || p->lub_q_unit < m) m = p->lub_q_unit;
        any = true;
    }
    return static_cast<int32_t>(m);
}

int acquire_lub_resource(lub *b) {
    const pthread_t me = self_thread();
    if (same_thread(owner_of(b), me) && b->lub_w_child_depth != 0) return 0;
    const int m = cur_mode();
    if (kst::reentrancy::threaded(m)) {
        if (__atomic_load_n(&b->lub_lock.held, __ATOMIC_ACQUIRE) != 0 &&
            same_thread(static_cast<pthread_t>(__atomic_load_n(&b->lub_lock.owner, __ATOMIC_ACQUIRE)), me))
            return kRecursive;
        vm::enter();
        if (!re::unit_try_lock(&b->lub_lock)) {
            vm::leave();
            re::unit_lock(&b->lub_lock);
            vm::enter();
        }
        __atomic_store_n(&b->lub_lock.owner, static_cast<int64_t>(me), __ATOMIC_RELEASE);
        __atomic_store_n(&b->lub_lock.held, 1, __ATOMIC_RELEASE);
    } else if (for__resource_acquire(&b->lub_lock) != 0) {
        return kRecursive;
    } else {
        vm::enter();
    }
    const int rc = finish_locked(b, me, m);
    vm::leave();
    return rc;
}

int process_existing_lub(lub *b, int code) {
    file_info_entry *e = b->lub_a_file_info;
    if (!lub_test(b, lub_v_formatted)) {
        if (e) e->lf_b_pending = 0;
        return 0;
    }
    if (e == nullptr || e->lf_b_pending == 0 || b->lub_w_child_depth != 0) return 0;
    switch (pending_action(code)) {
    case Pending::inconsistent:
        for__issue_diagnostic(kConsistency, 2, "for_lub_mgt", 1603);
        return 0;
    case Pending::keep:
        return 0;
    case Pending::clear:
        e->lf_b_pending = 0;
        return 0;
    case Pending::flush_unless_own:
        if (e->lf_pending_lub == b) return 0;
        break;
    case Pending::flush:
        break;
    }
    lub *p = e->lf_pending_lub;
    if (p == nullptr) {
        e->lf_b_pending = 0;
        return 0;
    }
    const int rc = write_pending(p, code == FOR_STMT_READ);
    if (rc == 0) return 0;
    if (p->lub_a_aio == nullptr) return deliver_error(p, rc, rc);
    return kst::hooks::aio_error(p, -1, p->lub_b_flags_return & 7u, rc, rc);
}

// ---- blocks ------------------------------------------------------------------

KST_API int for__create_lub(int unit, lub **out) {
    constexpr size_t block_size = FOR_LUB_BLOCK_SIZE;
    constexpr size_t size = sizeof(lub) > block_size ? sizeof(lub) : block_size;
    void *p = nullptr;
    int rc = for__get_vm(size, 1, &p);
    if (rc != 0 || p == nullptr) {
        *out = nullptr;
        return rc != 0 ? rc : kNoMemory;
    }
    std::memset(p, 0, size);
    lub *b = static_cast<lub *>(p);
    b->lub_q_owner_thread = self_thread();
    b->lub_q_unit = unit;
    if (unit == -5) {
        void *s = nullptr;
        rc = for__get_vm(FOR_INTERNAL_STATE_SIZE, 0, &s);
        if (rc != 0 || s == nullptr) {
            for__free_vm(b);
            *out = nullptr;
            return rc != 0 ? rc : kNoMemory;
        }
        std::memset(s, 0, FOR_INTERNAL_STATE_SIZE);
        *static_cast<lub **>(s) = b;
        b->lub_a_fmt_isb = s;
        b->lub_a_ldir_isb = s;
    } else if (!is_direct(unit)) {
        pthread_mutex_init(&b->lub_lock.mutex, nullptr);
        b->lub_lock.owner = -1;
    }
    *out = b;
    return 0;
}

// No other unit's record waits to be written (process_existing_lub would do
// nothing).
static inline bool nothing_pending(const lub *b) {
    const file_info_entry *e = b->lub_a_file_info;
    return lub_test(b, lub_v_formatted) &&
           (e == nullptr || e->lf_b_pending == 0 || b->lub_w_child_depth != 0);
}

// Ends an acquisition: the statement's links and marks, and the pending
// record of another unit on the same file.
// ---- the end of the process ----
// Once the process starts to end, no new statement starts on another thread:
// a thread that holds no unit waits at its next acquisition until the
// process is gone, so the exit walk meets every statement already running
// and waits only for its unit.
namespace {

pthread_t ending_thread;

[[noreturn]] __attribute__((noinline)) void wait_for_the_end() {
    for (;;) pause();
}

// Statements the library runs inside another one pass: they belong to a
// statement already under way.
inline bool inner_statement(int code, const void *blk) {
    return code == FOR_STMT_GERROR || code == FOR_STMT_PAUSE || code == FOR_STMT_STOP ||
           (code == FOR_STMT_INQUIRE && blk == nullptr);
}

inline bool stopped_here(int code, const void *blk) {
    if (__builtin_expect(__atomic_load_n(&process_ending, __ATOMIC_ACQUIRE) == 0, 1)) return false;
    // An asynchronous transfer's worker holds its unit: the exit walk waits
    // for it.
    return thread_holds.held == 0 && !inner_statement(code, blk) && !kst::aio::in_worker &&
           !pthread_equal(__atomic_load_n(&ending_thread, __ATOMIC_ACQUIRE), pthread_self());
}

// Notes, once, that a second thread holds units.
__attribute__((noinline)) int note_holder(pthread_t me) {
    pthread_t none = 0;
    if (__atomic_compare_exchange_n(&for__l_units_first_holder, &none, me, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return 0;
    if (!pthread_equal(none, me)) __atomic_store_n(&for__l_units_threaded, 1, __ATOMIC_RELEASE);
    return 0;
}
// 0, for an acquisition to end with.
inline int note_thread() {
    if (__builtin_expect(__atomic_load_n(&for__l_units_threaded, __ATOMIC_RELAXED) != 0, 1)) return 0;
    const pthread_t me = self_thread();
    if (__atomic_load_n(&for__l_units_first_holder, __ATOMIC_RELAXED) != me) return note_holder(me);
    return 0;
}

inline void count_release() {
    if (thread_holds.held != 0) --thread_holds.held;
}

// Gives up every unit the calling thread holds, whatever its statements: the
// thread is about to wait for the end of the process (a fatal error while
// another thread ends it), and the exit walk must not wait for it.
void give_up_held_units() {
    if (thread_holds.held == 0) return;
    const pthread_t me = self_thread();
    auto give_up = [](lub *b) {
        // The statement is abandoned: its block may lie in the frame of a
        // thread that has ended, so the link is dropped, never written
        // through (a CLOSE or the exit walk would clear a word of whatever
        // now uses that stack).
        b->lub_a_stmt_block = nullptr;
        b->lub_w_hold_depth = 0;
        undo_overrides(b);
        release_block_lock(b);
    };
    for (int i = slot_of(-4); i < kDirectSlots; ++i) {  // not the internal files
        lub *b = load_ptr(slot_at(i).head);
        if (b && held_by(b, me)) give_up(b);
    }
    for (int slot = kDirectSlots; slot < FOR_LUB_TABLE_SLOTS; ++slot) {
        if (load_ptr(slot_at(slot).head) == nullptr) continue;
        enter_unlocked_walk(slot);
        for (lub *b = load_sc(slot_at(slot).head); b; b = load_sc(b->lub_a_next))
            if (held_by(b, me)) give_up(b);
        leave_unlocked_walk(slot);
    }
    thread_holds.held = 0;
}

// After a fatal asynchronous error another thread tears the library down
// and ends the process: a statement of this thread that looks a unit up
// waits for that, its units given up.
inline void stop_if_torn_down() {
    const pthread_t t = __atomic_load_n(&aio_rte_thread, __ATOMIC_ACQUIRE);
    if (__builtin_expect(t == 0, 1) || pthread_equal(t, self_thread())) return;
    give_up_held_units();
    wait_for_the_end();
}

}  // namespace

}  // extern "C"

namespace kst::units {

void check_torn_down() { stop_if_torn_down(); }
void give_up_at_thread_end() { give_up_held_units(); }
bool ending_stops(int code) { return stopped_here(code, &code); }

// ---- units connected by OPEN ----

// The OPENed block of `unit` taken for its removal (waiting in turn), or
// null when the unit has none (*had false) or was closed while we waited
// (*had true).
lub *take_opened_for_removal(int unit, int *rc_out, bool *had) {
    *rc_out = 0;
    *had = false;
    lub *b = nullptr;
    bool released = false;
    int rc;
    if (is_direct(unit)) {
        const int i = unit + 6;
        if ((rc = lock_direct_slot(i)) != 0) {
            *rc_out = rc;
            return nullptr;
        }
        b = slot_at(i).head;
        aio_block *a = b ? load_aio(b) : nullptr;
        if (a == nullptr) {
            unlock_direct_slot(i);
            return nullptr;
        }
        rc = take_opened(b, a, FOR_STMT_CLOSE, direct_table_lock(i), &released);
        if (!released) unlock_direct_slot(i);
    } else {
        int slot = 0;
        lub *prev = nullptr;
        if ((rc = enter_cr_and_find_lub(unit, &slot, &b, &prev, 0)) != 0) {
            *rc_out = rc;
            return nullptr;
        }
        aio_block *a = b && b->lub_q_unit == unit ? load_aio(b) : nullptr;
        if (a == nullptr) {
            unlock_bucket(slot);
            return nullptr;
        }
        rc = take_opened(b, a, FOR_STMT_CLOSE, bucket_table_lock(slot), &released);
        if (!released) unlock_bucket(slot);
    }
    *had = true;
    if (rc == kRetry) return nullptr;
    if (rc != 0) {
        *rc_out = rc;
        return nullptr;
    }
    ++thread_holds.held;
    return b;
}

// Ends the hold of an OPENed unit that the caller owns and takes it out of
// the tables: its waiters are woken to look it up again (they find it
// unconnected, or connected anew), and a preconnected static block goes
// back to its unconnected state with its number.
int remove_opened(lub *b) {
    const int unit = static_cast<int32_t>(b->lub_q_unit);
    aio_block *a = b->lub_a_aio;
    io_stmt_block *stmt = b->lub_a_stmt_block;
    b->lub_a_stmt_block = nullptr;
    b->lub_w_hold_depth = 0;
    const bool preconnected = lub_preconn_kind(b) != 0;
    int slot = slot_of(unit);
    int rc = 0;
    if (preconnected) {
        reset_lub(b, true);
        lub_set(b, lub_v_preconn_closed);
    } else if (is_direct(unit)) {
        if ((rc = lock_direct_slot(slot)) != 0) return rc;
        if (slot_at(slot).head == b) store_sc(slot_at(slot).head, nullptr);
        unlock_direct_slot(slot);
    } else {
        lub *found = nullptr, *prev = nullptr;
        if ((rc = enter_cr_and_find_lub(unit, &slot, &found, &prev, 1)) != 0) return rc;
        unlink_if_chained(slot, b);
        unlock_bucket(slot);
    }
    aio::leave_table(b);
    __atomic_store_n(&b->lub_a_aio, static_cast<aio_block *>(nullptr), __ATOMIC_RELEASE);
    clear_state(b, LUB_ST_LOCKED);
    set_owner(b, 0);
    aio::close_block(a);
    aio::keep_block(a);
    count_release();
    if (!preconnected) {
        if (is_direct(unit)) {
            retire_direct(b);
        } else {
            wait_for_walkers(slot);
            destroy_block(b);
        }
    }
    unlink_statement(stmt);
    return 0;
}

// Gives an OPENed unit, idle and just connected, its ownership block; the
// statement that connected it still holds its lock, which it gives up
// after this.  Null aio on failure: the unit stays without.
void attach_opened(lub *b) {
    aio_block *a = aio::new_block();
    if (a == nullptr) return;
    aio::enter_table(b, static_cast<int32_t>(b->lub_q_unit));
    __atomic_store_n(&b->lub_a_aio, a, __ATOMIC_RELEASE);
}

int close_opened(int unit) { return for__deallocate_lub(unit); }

// After a fatal asynchronous error: the waiters return and look the unit up
// again, meeting the end of the process; nothing is freed, since the owner
// (a worker, say) may still be using the unit, and no thread is cancelled.
int tear_down_opened(int unit) {
    __atomic_store_n(&aio_rte_thread, self_thread(), __ATOMIC_RELEASE);
    lub *b = aio::find_entry(unit);
    if (aio_block *a = b ? load_aio(b) : nullptr) aio::close_block(a);
    return 0;
}

}  // namespace kst::units

extern "C" {

void for__units_closing(void) {
    int32_t expected = 0;
    const pthread_t me = pthread_self();
    if (__atomic_compare_exchange_n(&process_ending, &expected, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        __atomic_store_n(&ending_thread, me, __ATOMIC_RELEASE);
        return;
    }
    // Another thread is ending the process already: this one waits for it.
    if (!pthread_equal(__atomic_load_n(&ending_thread, __ATOMIC_ACQUIRE), me)) {
        give_up_held_units();
        wait_for_the_end();
    }
}

// The end of the process began while the unit was being taken.  The exit
// walk may still want the unit, and the library may be lock-free by now:
// the real lock goes back whatever the mode.
[[noreturn]] __attribute__((noinline)) static void stop_holding(lub *b) {
    if (aio_block *a = b->lub_a_aio) {
        if (held_by_caller(b)) give_up_opened(b, a);
    } else if (record_held_by(b->lub_lock, self_thread())) {
        clear_state(b, LUB_ST_LOCKED);
        set_owner(b, 0);
        unmark_record(b->lub_lock);
        re::unit_unlock(&b->lub_lock);
    }
    wait_for_the_end();
}

}  // extern "C"

namespace kst::units {

// Another unit's record on the same file waits to be written first.
__attribute__((noinline)) int take_pending(int unit, lub *b, lub **out, int stored) {
    note_thread();
    const int rc = process_existing_lub(b, stored);
    if (rc != 0) {
        for__release_lun(unit);
        *out = nullptr;
    }
    return rc;
}

static_assert(lub_v_rewound.byte == &lub::lub_b_flags_subrec && lub_v_rewound.mask == LUB_SUB_REWOUND &&
              lub_v_nml_read.byte == &lub::lub_b_flags_subrec && lub_v_nml_read.mask == LUB_SUB_MSG_POSITION &&
              lub_v_lis_read.byte == &lub::lub_b_flags_subrec && lub_v_lis_read.mask == LUB_SUB_STRIP_CRS);

// Every rare turn leaves through a call of its own, so that the common
// statement's path keeps no registers.
static inline __attribute__((always_inline)) int finish_acquire(int unit, lub *b, lub **out, void *blk, int code, bool existing) {
    if (__builtin_expect(stopped_here(code, blk), 0)) stop_holding(b);
    ++thread_holds.held;
    mark_exit_handler_needed();
    const int stored = stored_code(code);
    *out = b;
    // An inner statement of the holder without a statement block of its own
    // leaves the outer statement's link in place.
    if (blk != nullptr || b->lub_w_hold_depth == 0) link_statement(blk, b);
    put_marks(b, stored, statement_marks(stored));
    const int rc = existing && !nothing_pending(b) ? take_pending(unit, b, out, stored) : note_thread();
    // Started and noted: this thread's next statements may take the quick way.
    thread_holds.quick = thread_holds.self;
    return rc;
}

__attribute__((noinline)) int acquire_lun_full(int unit, lub **out, void *blk, int code) {
    if (__builtin_expect(stopped_here(code, blk), 0)) wait_for_the_end();
    bool newunit = false;
    if (code == FOR_STMT_OPEN_ASYNC_NEWUNIT) {
        code = FOR_STMT_OPEN_ASYNC;
        newunit = true;
    } else if (code == FOR_STMT_OPEN_NEWUNIT) {
        code = FOR_STMT_OPEN;
        newunit = true;
    }
    if (__atomic_load_n(&for__reentrancy_initialized, __ATOMIC_ACQUIRE) == 0) for__reentrancy_init();
    if (__atomic_load_n(&for__aio_initialized, __ATOMIC_ACQUIRE) == 0) for__aio_init();
    if (code == FOR_STMT_OPEN_ASYNC && cur_mode() < FOR_REENTRANCY_THREADED) {
        int two = FOR_REENTRANCY_THREADED;
        for_set_reentrancy(&two);
    }
    if (unit == -5 || unit == -6) return acquire_internal(unit, out, blk, code);

    lub *b = nullptr;
    bool existing = false;
    // Statements the library runs inside another one on the same thread: the
    // error path's look at the standard units, GERROR, PAUSE and STOP.
    const bool inner_ok = code == FOR_STMT_GERROR || code == FOR_STMT_PAUSE || code == FOR_STMT_STOP ||
                          (code == FOR_STMT_INQUIRE && blk == nullptr);
    // The holder's own second statement is refused before it queues for the
    // slot or bucket lock: a thread waiting for this unit may be keeping that
    // lock while it waits for the holder.
    if (thread_holds.held != 0 && !inner_ok) {
        lub *mine = find_held(unit, self_thread());
        if (mine && !evaporated(mine) && mine->lub_w_child_depth == 0) {
            *out = nullptr;
            return kRecursive;
        }
        // A child statement of user-defined I/O re-enters its parent's unit
        // here, for the same reason.
        if (mine && !evaporated(mine)) return finish_acquire(unit, mine, out, blk, code, true);
    }
    stop_if_torn_down();
    int rc = is_direct(unit) ? acquire_direct(unit, code, inner_ok, &b, &existing)
                             : acquire_chained(unit, code, newunit, &b, &existing);
    if (rc != 0) {
        *out = nullptr;
        return rc;
    }
    // A unit that this OPEN connects afresh gets its ownership block when the
    // statement ends with the unit connected; the mark keeps that end off
    // the fast release.
    if (__builtin_expect(code == FOR_STMT_OPEN || code == FOR_STMT_OPEN_ASYNC, 0) && (!existing || preconnected_unopened(b)) &&
        b->lub_a_aio == nullptr && b->lub_w_child_depth == 0 && b->lub_w_hold_depth == 0)
        set_state(b, LUB_ST_CONNECTING);
    return finish_acquire(unit, b, out, blk, code, existing);
}

// A block taken by mistake without the slot lock goes back before the
// locked way.
__attribute__((noinline)) int undo_take(lub *b, aio_block *a, int unit, lub **out, void *blk, int code) {
    if (a != nullptr) {
        if (!aio::try_give_back(a)) aio::give_back(a);
    } else {
        re::unit_unlock(&b->lub_lock);
    }
    vm::leave();  // entered by the quick hold
    return acquire_lun_full(unit, out, blk, code);
}

__attribute__((noinline)) int release_lun_full(int unit) {
    if (unit == -5 || unit == -6) return pop_internal();
    count_release();
    const pthread_t me = self_thread();
    lub *b = find_held(unit, me);
    if (b == nullptr) return 0;
    const bool child = b->lub_w_child_depth != 0 && same_thread(owner_of(b), me);
    if (!child && b->lub_w_hold_depth > 0) {
        // An inner statement of the holder: the outer one keeps the unit.
        --b->lub_w_hold_depth;
        return 0;
    }
    undo_overrides(b);
    io_stmt_block *stmt = b->lub_a_stmt_block;
    b->lub_a_stmt_block = nullptr;
    if (child) {
        unlink_statement(stmt);
        return 0;
    }
    const bool connecting = (state_bits(b) & LUB_ST_CONNECTING) != 0;
    if (connecting) clear_state(b, LUB_ST_CONNECTING);
    if (connecting && b->lub_a_aio == nullptr && lub_test(b, lub_v_opened)) {
        // Connected by this OPEN: from now on the unit is taken through its
        // ownership block; the lock of the statement goes last.
        clear_state(b, LUB_ST_LOCKED);
        set_owner(b, 0);
        const int m = cur_mode();
        if (re::threaded(m)) unmark_record(b->lub_lock);
        attach_opened(b);
        const int rc = block_unlock(b, m);
        unlink_statement(stmt);
        return is_direct(unit) ? 0 : rc;
    }
    int rc = release_block_lock(b);
    if (rc != 0 && !is_direct(unit)) return rc;
    unlink_statement(stmt);
    return 0;
}

// The give-back of an ownership block that waiters or a worker want.
__attribute__((noinline)) int give_back_opened(aio_block *a) {
    aio::give_back(a);
    return 0;
}

}  // namespace kst::units

extern "C" {

// Every statement passes through these two: kept among the hot code, where
// their place does not move with every change elsewhere in the library.
KST_API __attribute__((hot)) int for__acquire_lun(int unit, lub **out, void *blk, int code) {
    return hold_unit(unit, out, blk, code);
}

KST_API __attribute__((hot)) int for__release_lun(int unit) { return release_unit(unit); }

KST_API int for__deallocate_lub(int unit) {
    if (unit == -5 || unit == -6) return pop_internal();
    lub *b = find_held(unit, self_thread());
    if (b == nullptr) {
        bool had = false;
        int rc = 0;
        b = take_opened_for_removal(unit, &rc, &had);
        if (rc != 0) return rc;
        if (had && b == nullptr) return 0;  // closed by another thread meanwhile
    }
    if (b && b->lub_a_aio) return remove_opened(b);
    return is_direct(unit) ? deallocate_direct(unit) : deallocate_chained(unit);
}

KST_API int free_evaporated_LUBs(void) {
    int rc = take_flag(&for__evaporate_list_flag);
    if (rc != 0) return rc;
    // Blocks whose removal is still running belong to their remover.
    evaporated_node *mine = nullptr;
    for (evaporated_node **pp = &evaporated_LUB_list; *pp;) {
        evaporated_node *n = *pp;
        if (n->orphaned) {
            *pp = n->next;
            n->next = mine;
            mine = n;
        } else {
            pp = &n->next;
        }
    }
    drop_flag(&for__evaporate_list_flag);
    int result = 0;
    evaporated_node *kept = nullptr;
    while (mine) {
        evaporated_node *n = mine;
        mine = n->next;
        lub *b = n->block;
        if (result != 0 || kst::lub_preconn_kind(b) != 0 || unlink_leftover(b) != 0) {
            n->next = kept;
            kept = n;
            continue;
        }
        for__free_vm(n);
        dispose_removed(b);
    }
    if (kept) {
        if (take_flag(&for__evaporate_list_flag) != 0) return kContention;
        while (kept) {
            evaporated_node *n = kept;
            kept = n->next;
            n->next = evaporated_LUB_list;
            evaporated_LUB_list = n;
        }
        drop_flag(&for__evaporate_list_flag);
    }
    return result;
}

// ---- the walk over all units ---------------------------------------------------

// A unit the walk hands out is held like an acquired one.
static inline int handed_out(int rc, const int *context) {
    if (rc == 0 && *context != -1) ++thread_holds.held;
    return rc;
}

KST_API int for__get_next_lub(lub **cursor, int *context, int code) {
    if (__atomic_load_n(&for__reentrancy_initialized, __ATOMIC_ACQUIRE) == 0) for__reentrancy_init();
    // Guard against a caller that asks again and again without moving on;
    // every walk that starts afresh gets its own tries.
    if (*context == -1) {
        walk_looper = 4;
        walk_old_context = -1;
        walk_old_star = *cursor;
    } else {
        if (walk_looper <= 0) return kWalkGuardSpent;
        if (*context == walk_old_context) {
            if (*cursor == walk_old_star && *cursor != nullptr) {
                --walk_looper;
            } else {
                walk_looper = 4;
                walk_old_star = *cursor;
            }
        } else {
            walk_looper = 4;
            walk_old_context = *context;
            walk_old_star = *cursor;
        }
    }

    const int start = *context;
    int slot;
    if (start == -1) {
        slot = 0;
    } else if (start >= 0 && start < kDirectSlots) {
        slot = start + 1;
    } else {
        WalkStep step = walk_within(unit_of_context(start), cursor, context, code, &slot);
        if (step.done) return handed_out(step.rc, context);
    }
    for (; slot < FOR_LUB_TABLE_SLOTS; ++slot) {
        if (load_ptr(slot_at(slot).head) == nullptr) continue;
        WalkStep step = slot < kDirectSlots ? walk_direct(slot, cursor, context, start, code)
                                            : walk_bucket(slot, cursor, context, start, code);
        if (step.done) return handed_out(step.rc, context);
    }
    *context = -1;
    return 0;
}

}  // extern "C"

// ---- the walk at exit ----------------------------------------------------------

namespace {

// Messages of the walk name the exit handler, where it runs.
constexpr const char *kExitFile = "for_exit_handler.cpp";

// Closes and releases every unit; the exit handler runs it with the library
// in asynchronous mode, so that no thread lock is taken on the way out.
void close_all_units() {
    for__units_closing();
    lub *b = nullptr;
    int position = -1;
    for (;;) {
        int rc = for__get_next_lub(&b, &position, FOR_STMT_CLOSE);
        if (rc == kRecursive) {
            if (position == -1) break;
            continue;  // held by this thread
        }
        if (rc != 0) for__issue_diagnostic(kConsistency, 2, kExitFile, 613);
        if (position == -1) break;
        if (b == nullptr) continue;
        int unit = static_cast<int>(b->lub_q_unit);
        if (lub_test(b, lub_v_opened)) {
            // The close gives up the name: the message needs it after.
            char name[FOR_NAME_MAX + 1];
            for__strlcpy(name, b->lub_a_filename ? b->lub_a_filename : "", sizeof name);
            lub_set(b, lub_v_dispose);
            // A lost write-out that a statement already returned to the
            // program is not reported a second time.
            const bool taken = b->lub_l_write_errno != 0 && b->lub_b_write_fail_taken != 0;
            int64_t close_args[3] = {0, 0, 0};
            rc = for__close_proc(close_args, b);
            if (rc == FOR_MSG_ERROR_DURING_WRITE && taken) {
                lub_clear(b, lub_v_opened);
            } else if (rc != 0) {
                lub_clear(b, lub_v_opened);
                if (b->lub_q_errno != 0) {
                    errno = static_cast<int>(b->lub_q_errno);
                    std::perror(kst::msg::facility());
                }
                for__issue_diagnostic(rc, 2, unit, name);
            }
        }
        if (for__deallocate_lub(unit) != 0) for__issue_diagnostic(kConsistency, 2, kExitFile, 639);
    }
}

// Only stores the entries (see core/for_hooks.h).
__attribute__((constructor)) void register_unit_table() {
    kst::hooks::table.units_exit = &close_all_units;
    kst::hooks::table.units_give_up = &give_up_held_units;
    kst::hooks::table.recursion_checked = {for__lub_table, sizeof(lub_table_slot), offsetof(lub_table_slot, lock),
                                           FOR_LUB_DIRECT_SLOTS};
}

}  // namespace
