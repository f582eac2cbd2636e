// The unit table: finding, creating, holding and releasing unit blocks, and
// their removal.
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
#include "units/for_lub_steps.h"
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



// A line per bucket: every statement on a chained unit announces itself,
// and units of neighbouring buckets used by different threads must not take
// the one line from each other each time.  Direct slots are never walked
// unlocked, so they have none.
struct alignas(64) WalkCount {
    int32_t n;
};
WalkCount bucket_walkers[FOR_LUB_HASH_BUCKETS];
inline int32_t &walkers_of(int slot) { return bucket_walkers[slot - kDirectSlots].n; }


// The owner and held fields of a recursion-checked lock record.
bool record_held_by(const global_resource &g, pthread_t me) {
    return __atomic_load_n(&g.held, __ATOMIC_ACQUIRE) != 0 &&
           same_thread(static_cast<pthread_t>(__atomic_load_n(&g.owner, __ATOMIC_ACQUIRE)), me);
}


void wait_for_walkers(int slot) {
    while (__atomic_load_n(&walkers_of(slot), __ATOMIC_SEQ_CST) != 0) sched_yield();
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



void destroy_block(lub *b) {
    free_state_block(b);
    if (!is_direct(static_cast<int32_t>(b->lub_q_unit))) pthread_mutex_destroy(&b->lub_lock.mutex);
    for__free_vm(b);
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
    if (is_direct(unit) && unit != FOR_UNIT_INTERNAL && unit != FOR_UNIT_INTERNAL_TOP)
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
            mark_held(b, me);
            return 0;
        }
        const int rc = aio::wait_take(a, me, code, table, released);
        if (rc != 0) return rc;
        vm::enter();
    }
    mark_held(b, me);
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


int acquire_direct(int unit, int code, bool inner_ok, lub **got, bool *existing) {
    const int i = direct_slot_index(unit);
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

// A chained unit, idle, taken without the bucket lock: the lookup announces
// itself, so no block it passes is freed under it, and the unit's ownership
// block (connected by OPEN) or the block's own lock is tried with one atomic
// step.  Holding the ownership block, ours is the unit's block while it
// still points to it, since only the owner takes a unit connected by OPEN
// out of the table; one taken by mistake (the unit closed meanwhile and its
// ownership block given to another) goes back.  Holding the block's own
// lock, ours is the unit's block unless it is marked for removal (marked
// under that lock, before it leaves the chain) or was connected by OPEN
// meanwhile (its ownership block rules then): either goes back.  Null when
// the locked way must decide.
lub *take_chained_idle(int unit, int code) {
    const int slot = bucket_slot(unit);
    const pthread_t me = self_thread();
    // No signal while the lookup is announced (an exit walk run by the
    // handler would wait for it for ever) nor between the take and the marks.
    vm::enter();
    enter_unlocked_walk(slot);
    lub *b = load_sc(slot_at(slot).head);
    while (b && static_cast<uint32_t>(b->lub_q_unit) < static_cast<uint32_t>(unit)) b = load_sc(b->lub_a_next);
    aio_block *a = b && b->lub_q_unit == unit ? load_aio(b) : nullptr;
    bool taken = false;
    if (a != nullptr) {
        if (aio::try_take(a, me, code)) {
            if (load_aio(b) == a && !evaporated(b)) {
                mark_held(b, me);
                taken = true;
            } else if (!aio::try_give_back(a)) {
                aio::give_back(a);
            }
        }
    } else if (b && b->lub_q_unit == unit && re::unit_try_lock(&b->lub_lock)) {
        mark_record(b->lub_lock, me);
        if (load_aio(b) == nullptr && !evaporated(b)) {
            mark_held(b, me);
            taken = true;
        } else {
            unmark_record(b->lub_lock);
            re::unit_unlock(&b->lub_lock);
        }
    }
    leave_unlocked_walk(slot);
    vm::leave();
    return taken ? b : nullptr;
}

int acquire_chained(int unit, int code, bool newunit, lub **got, bool *existing) {
    // The common statement on a unit of its own: no bucket lock, which
    // every thread on a unit of the bucket would otherwise take in turn.
    if (!newunit && code != FOR_STMT_OPEN && code != FOR_STMT_OPEN_ASYNC && re::threaded(cur_mode()))
        if (lub *b = take_chained_idle(unit, code)) {
            *got = b;
            *existing = true;
            return 0;
        }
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
        if (unit < FOR_UNIT_FIRST_DIRECT && !newunit) {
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

// How many times an unlocked walk of a bucket chain is made while it finds
// no block: a chain read without its lock may be caught mid-relink.
constexpr int kUnlockedChainWalks = 11;

// The held block of a table unit, found without the slot or bucket lock.
// A direct slot's block is never freed, so its look needs no announcing.
lub *find_held(int unit, pthread_t me) {
    lub *mine = nullptr;
    if (is_direct(unit)) {
        lub *b = load_ptr(slot_at(direct_slot_index(unit)).head);
        if (b && held_by(b, me)) mine = b;
    } else {
        const int slot = bucket_slot(unit);
        enter_unlocked_walk(slot);
        for (int walk = 0; walk < kUnlockedChainWalks && !mine; ++walk) {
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
    case FOR_STMT_GERROR: case FOR_STMT_UNUSED_34: case FOR_STMT_UNUSED_35: case FOR_STMT_UNUSED_37:
    case FOR_STMT_UNUSED_44:
        return Pending::clear;
    case FOR_STMT_UNUSED_8: case FOR_STMT_UNUSED_17: return Pending::inconsistent;
    default:
        if (code < FOR_STMT_READ || code > FOR_STMT_LAST
            || (code >= FOR_STMT_UNUSED_FIRST_RUN && code <= FOR_STMT_UNUSED_LAST_RUN))
            return Pending::inconsistent;
        return Pending::flush;
    }
}

// ---- removal ----

int deallocate_direct(int unit) {
    const int i = direct_slot_index(unit);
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

    if (lub_preconn_kind(b) != LUB_PRECONN_NONE) {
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
    for (int walk = 0; walk < kUnlockedChainWalks && b == nullptr; ++walk) {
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
        slot = direct_slot_index(unit);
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


// ---- shared helpers ----

// The bound functions are bound once, before a thread's first statement,
// so each thread asks them for its id once (thread_holds.self).


// A thread that ends inside a statement (a procedure called from it ends the
// thread, or the thread is cancelled in a transfer) gives its units up:
// nobody, the exit walk included, could ever take them otherwise.
struct HoldGuard {
    ~HoldGuard() {
        give_up_at_thread_end();
        aio::drop_holder();
    }
};
thread_local HoldGuard hold_guard;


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

void enter_unlocked_walk(int slot) { __atomic_add_fetch(&walkers_of(slot), 1, __ATOMIC_SEQ_CST); }
void leave_unlocked_walk(int slot) { __atomic_sub_fetch(&walkers_of(slot), 1, __ATOMIC_SEQ_CST); }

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
    // A block left in the table keeps its number: the chains are sorted by
    // it, and the holder gives the unit back by it.
    b->lub_q_unit = unit;
    if (preconnected) {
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
    return write_pending(p, code == FOR_STMT_READ);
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
    if (unit == FOR_UNIT_INTERNAL) {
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

}  // extern "C"

// Ends an acquisition: the statement's links and marks, and the pending
// record of another unit on the same file.

namespace kst::units {

// Another unit's record on the same file waits to be written first.
__attribute__((noinline)) int take_pending(int unit, lub *b, lub **out, int stored) {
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
    // Counted before the end is looked at: an exit walk that has not seen
    // this thread then finds the end begun, and this statement stops.
    note_thread();
    if (__builtin_expect(stopped_here(code, blk), 0)) stop_holding(b);
    ++thread_holds.held;
    mark_exit_handler_needed();
    const int stored = stored_code(code);
    *out = b;
    // An inner statement of the holder without a statement block of its own
    // leaves the outer statement's link in place.
    if (blk != nullptr || b->lub_w_hold_depth == 0) link_statement(blk, b);
    put_marks(b, stored, statement_marks(stored));
    const int rc = existing && !nothing_pending(b) ? take_pending(unit, b, out, stored) : 0;
    // Started and noted: this thread's next statements may take the quick way.
    thread_holds.quick = thread_holds.self;
    if (__builtin_expect(aio::my_holder == nullptr, 0)) aio::adopt_holder(thread_holds.self);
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
    if (unit == FOR_UNIT_INTERNAL || unit == FOR_UNIT_INTERNAL_TOP) return acquire_internal(unit, out, blk, code);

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
    if (unit == FOR_UNIT_INTERNAL || unit == FOR_UNIT_INTERNAL_TOP) return pop_internal();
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
    if (unit == FOR_UNIT_INTERNAL || unit == FOR_UNIT_INTERNAL_TOP) return pop_internal();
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
        if (result != 0 || kst::lub_preconn_kind(b) != LUB_PRECONN_NONE || unlink_leftover(b) != 0) {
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

}  // extern "C"
