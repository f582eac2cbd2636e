// The end of the process as the unit table sees it, and the units of a
// thread that ends.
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

// ---- the end of the process ----
// Once the process starts to end, no new statement starts on another thread:
// a thread that holds no unit waits at its next acquisition until the
// process is gone, so the exit walk meets every statement already running
// and waits only for its unit.

pthread_t ending_thread = 0;

[[noreturn]] __attribute__((noinline)) void wait_for_the_end() {
    for (;;) pause();
}

// Statements the library runs inside another one pass: they belong to a
// statement already under way.
inline bool inner_statement(int code, const void *blk) {
    return code == FOR_STMT_GERROR || code == FOR_STMT_PAUSE || code == FOR_STMT_STOP ||
           (code == FOR_STMT_INQUIRE && blk == nullptr);
}

bool stopped_here(int code, const void *blk) {
    if (__builtin_expect(__atomic_load_n(&process_ending, __ATOMIC_SEQ_CST) == 0, 1)) return false;
    // An asynchronous transfer's worker holds its unit: the exit walk waits
    // for it.
    return thread_holds.held == 0 && !inner_statement(code, blk) && !kst::aio::in_worker &&
           !pthread_equal(__atomic_load_n(&ending_thread, __ATOMIC_ACQUIRE), pthread_self());
}

// Notes, once, that a second thread holds units.
__attribute__((noinline)) int note_holder(pthread_t me) {
    pthread_t none = 0;
    if (__atomic_compare_exchange_n(&for__l_units_first_holder, &none, me, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        return 0;
    // Ordered before this thread's look at process_ending, as the exit walk
    // orders its mark of the end before its last look at this word.
    if (!pthread_equal(none, me)) __atomic_store_n(&for__l_units_threaded, 1, __ATOMIC_SEQ_CST);
    return 0;
}
// 0, for an acquisition to end with.
int note_thread() {
    if (__builtin_expect(__atomic_load_n(&for__l_units_threaded, __ATOMIC_RELAXED) != 0, 1)) return 0;
    const pthread_t me = self_thread();
    if (__atomic_load_n(&for__l_units_first_holder, __ATOMIC_RELAXED) != me) return note_holder(me);
    return 0;
}

void count_release() {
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
void stop_if_torn_down() {
    const pthread_t t = __atomic_load_n(&aio_rte_thread, __ATOMIC_ACQUIRE);
    if (__builtin_expect(t == 0, 1) || pthread_equal(t, self_thread())) return;
    give_up_held_units();
    wait_for_the_end();
}


void check_torn_down() { stop_if_torn_down(); }
void give_up_at_thread_end() { give_up_held_units(); }
bool ending_stops(int code) { return stopped_here(code, &code); }

}  // namespace kst::units

using namespace kst;
using namespace kst::units;

extern "C" {

void for__units_closing(void) {
    int32_t expected = 0;
    const pthread_t me = pthread_self();
    if (__atomic_compare_exchange_n(&process_ending, &expected, 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
        __atomic_store_n(&ending_thread, me, __ATOMIC_RELEASE);
        return;
    }
    // Another thread is ending the process already: this one waits for it.
    if (!pthread_equal(__atomic_load_n(&ending_thread, __ATOMIC_ACQUIRE), me)) {
        give_up_held_units();
        wait_for_the_end();
    }
}

}  // extern "C"

namespace kst::units {

// The end of the process began while the unit was being taken.  The exit
// walk may still want the unit, and the library may be lock-free by now:
// the real lock goes back whatever the mode.
[[noreturn]] __attribute__((noinline)) void stop_holding(lub *b) {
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

}  // namespace kst::units
