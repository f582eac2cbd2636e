// The walk over all units: one unit handed out at a time, and the walk at
// exit that closes them all.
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
namespace {

// ---- the walk ----

// Calls in a row with the same position and block before the walk refuses.
constexpr int32_t kWalkTries = 4;
thread_local int32_t walk_looper = kWalkTries;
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
}  // namespace
}  // namespace kst::units

using namespace kst;
using namespace kst::units;

extern "C" {

// ---- the walk over all units ---------------------------------------------------

// A unit the walk hands out is held like an acquired one.
static inline int handed_out(int rc, const int *context) {
    if (rc == 0 && *context != FOR_WALK_START) ++thread_holds.held;
    return rc;
}

KST_API int for__get_next_lub(lub **cursor, int *context, int code) {
    if (__atomic_load_n(&for__reentrancy_initialized, __ATOMIC_ACQUIRE) == 0) for__reentrancy_init();
    // Guard against a caller that asks again and again without moving on;
    // every walk that starts afresh gets its own tries.
    if (*context == FOR_WALK_START) {
        walk_looper = kWalkTries;
        walk_old_context = FOR_WALK_START;
        walk_old_star = *cursor;
    } else {
        if (walk_looper <= 0) return kWalkGuardSpent;
        if (*context == walk_old_context) {
            if (*cursor == walk_old_star && *cursor != nullptr) {
                --walk_looper;
            } else {
                walk_looper = kWalkTries;
                walk_old_star = *cursor;
            }
        } else {
            walk_looper = kWalkTries;
            walk_old_context = *context;
            walk_old_star = *cursor;
        }
    }

    const int start = *context;
    int slot;
    if (start == FOR_WALK_START) {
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
    *context = FOR_WALK_START;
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
    int position = FOR_WALK_START;
    for (;;) {
        int rc = for__get_next_lub(&b, &position, FOR_STMT_CLOSE);
        if (rc == kRecursive) {
            if (position == FOR_WALK_START) break;
            continue;  // held by this thread
        }
        if (rc != 0) for__issue_diagnostic(kConsistency, 2, kExitFile, 613);
        if (position == FOR_WALK_START) break;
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
            rc = kst::hooks::table.exit_close ? kst::hooks::table.exit_close(close_args, b) : 0;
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
