// Units connected by OPEN: taken for their removal, removed, and given
// their ownership block.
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
#include "units/for_lub_hold.h"
#include "units/for_lub_steps.h"
#include "units/for_lub_table.h"
#include "units/for_unit_ownership.h"

namespace kst::units {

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
        const int i = direct_slot_index(unit);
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
    const bool preconnected = lub_preconn_kind(b) != LUB_PRECONN_NONE;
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
        // A lookup still waiting for the block's own lock (it met the block
        // while its OPEN held it) may get it after the ownership block has
        // gone: the mark, seen before the null below, sends it away.
        set_state(b, LUB_ST_EVAPORATED);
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
