// The exit handler that every way out of the program runs, and EXIT.
#include <cstdlib>
#include <cstring>

#include "core/for_caf.h"
#include "core/for_hooks.h"
#include "for_core.h"
#include "for_diags.h"

extern "C" {

KST_API int32_t for__l_exit_termination = 0;
KST_API int32_t for__l_exit_hand_decl = 0;
int32_t for__l_units_threaded = 0;
pthread_t for__l_units_first_holder = 0;

}  // extern "C"

namespace {

// A thread other than this one has held a unit: it may still be inside a
// statement, or wait for a unit the walk gives back.
bool units_used_elsewhere() {
    if (__atomic_load_n(&for__l_units_threaded, __ATOMIC_SEQ_CST) != 0) return true;
    const pthread_t first = __atomic_load_n(&for__l_units_first_holder, __ATOMIC_SEQ_CST);
    return first != 0 && !pthread_equal(first, pthread_self());
}

// Ends the asynchronous transfers, then closes and releases every unit,
// and leaves the library in asynchronous mode so that no thread lock is
// taken on the rest of the way out.  With threads the walk itself keeps the
// real locks: other threads may still be inside statements, and the walk
// waits for their units.
void close_all_units() {
    int query = FOR_REENTRANCY_QUERY;
    int previous = for_set_reentrancy(&query);
    const bool threaded = previous == FOR_REENTRANCY_THREADED;
    bool others = threaded && units_used_elsewhere();
    bool changed = previous != FOR_REENTRANCY_ASYNC && !others;
    auto to_async = [] {
        int one = FOR_REENTRANCY_ASYNC;
        for_set_reentrancy(&one);
    };
    if (changed && !threaded) to_async();

    if (auto *aio_exit = kst::hooks::table.aio_exit) aio_exit();
    if (auto *units_exit = kst::hooks::table.units_exit) units_exit();
    // The unit layer's walk has marked the end (STOP marks it earlier): a
    // thread that counted itself after the look above is seen now, or it
    // found the end begun and did not start its statement.
    if (threaded && !others && units_used_elsewhere()) {
        others = true;
        changed = false;
    }
    if (changed && threaded) to_async();

    if (changed && previous == FOR_REENTRANCY_NONE) {
        int zero = FOR_REENTRANCY_NONE;
        for_set_reentrancy(&zero);
    }
    // Other threads may still take and give back locks: theirs stay as they are.
    if (!others) for__reentrancy_cleanup();
}

}  // namespace

// The walk runs once for all the units handed out before it, and only when
// one was.
void kst::diag::walk_units() {
    if (__atomic_exchange_n(&for__l_exit_hand_decl, 0, __ATOMIC_ACQ_REL) == 0) return;
    __atomic_store_n(&for__l_exit_termination, 1, __ATOMIC_RELEASE);
    close_all_units();
    __atomic_store_n(&for__l_exit_termination, 0, __ATOMIC_RELEASE);
}

extern "C" {

KST_API int for__exit_handler(int error_flag, int status) {
    for__fpe_exit_handler();
    __atomic_store_n(&for__l_exit_termination, 1, __ATOMIC_RELEASE);
    kst::caf::finalize(error_flag, status);
    if (for_excpt_info *record = for__l_excpt_info) {
        for__l_excpt_info = nullptr;
        for__free_vm(record);
    }
    kst::diag::walk_units();
    return error_flag != 0 ? status : 0;
}

KST_API void for_exit(int *status) {
    // A unit that failed to close during the walk decides the status.
    std::exit(kst::diag::run_exit_handler(0, status ? *status : 0));
}

}  // extern "C"
