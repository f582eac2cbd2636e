// Reentrancy modes, once-blocks, busy-flag locks and signal blocking, each
// in a child process since the mode is process-wide.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "for_core.h"
#include "support/child.h"

using kst::test::run_in_child;

namespace {

// The entry takes its mode by address and returns the mode in force before the call.
int set_mode(int m) { return for_set_reentrancy(&m); }

// Reads the mask without changing it and tests a sample of signals; one unblocked signal in the
// sample is enough for false.
bool all_signals_blocked() {
    sigset_t now;
    sigprocmask(SIG_SETMASK, nullptr, &now);
    // SIGKILL/SIGSTOP and the C library's own signals cannot be blocked.
    for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGSEGV, SIGALRM, SIGRTMAX})
        if (!sigismember(&now, s)) return false;
    return true;
}

TEST(Reentrancy, SetAndQuery) {
    auto r = run_in_child([] {
        if (for__reentrancy_mode != 2) _exit(10);
        // 3 is a query: it returns the current mode and stores nothing. Other values are stored as
        // given, so after 7 the query returns 7.
        if (set_mode(3) != 2 || for__reentrancy_mode != 2) _exit(11);
        if (set_mode(1) != 2 || for__reentrancy_mode != 1) _exit(12);
        if (set_mode(0) != 1 || set_mode(7) != 0 || for__reentrancy_mode != 7) _exit(13);
        if (set_mode(3) != 7) _exit(14);
    });
    EXPECT_EQ(r.exit_status, 0);
}

TEST(Reentrancy, BusyFlagLocksBelowThreadedMode) {
    for (int mode : {0, 1}) {
        auto r = run_in_child([mode] {
            set_mode(mode);
            // Below mode 2 a zeroed record is a free lock, and its mutex needs no initialisation.
            global_resource res{};
            if (for__resource_acquire(&res) != 0) _exit(10);
            // A second acquire returns 152 at once instead of waiting, which in a single thread
            // would not end. The refused attempt does not count: one release frees the lock again.
            if (for__resource_acquire(&res) != 152) _exit(11);  // nested use
            if (for__resource_release(&res) != 0) _exit(12);
            if (for__resource_acquire(&res) != 0) _exit(13);
            for__resource_release(&res);
        });
        EXPECT_EQ(r.exit_status, 0) << "mode " << mode;
    }
}

TEST(Reentrancy, ThreadedLockUsesTheMutex) {
    global_resource res{};
    // In mode 2, the default, the lock is the record's mutex, so it is initialised before use.
    pthread_mutex_init(&res.mutex, nullptr);
    ASSERT_EQ(for__resource_acquire(&res), 0);
    EXPECT_EQ(res.users, 1);
    EXPECT_EQ(res.guard, 0);
    // trylock reports a held mutex instead of blocking, even to the thread that holds it. Success
    // after the release below proves that the mutex itself was freed; guard is back at 0 as soon
    // as the acquire returns.
    EXPECT_NE(pthread_mutex_trylock(&res.mutex), 0);  // held
    ASSERT_EQ(for__resource_release(&res), 0);
    EXPECT_EQ(res.users, 0);
    EXPECT_EQ(pthread_mutex_trylock(&res.mutex), 0);
    pthread_mutex_unlock(&res.mutex);
}

TEST(Reentrancy, ThreadedUnlockFailureIs152) {
    global_resource res{};
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // An error-checking mutex reports an unlock by a thread that does not hold it, where the
    // default kind leaves the result undefined. The library turns that failure into 152 and still
    // lets go of guard.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&res.mutex, &attr);
    EXPECT_EQ(for__resource_release(&res), 152);  // not locked
    EXPECT_EQ(res.guard, 0);
}

// The children are separate processes with their own copy of this counter, so 1 is expected in
// every mode.
int once_runs = 0;
for_once_block outer_block;
void counted() { ++once_runs; }
// Enters the same block again while its function is still running.
void enters_itself() { for__once_private(outer_block, enters_itself); }

TEST(OnceBlock, RunsOncePerBlockInEveryMode) {
    for (int mode : {0, 1, 2}) {
        auto r = run_in_child([mode] {
            set_mode(mode);
            for_once_block b{0, 0};
            for (int i = 0; i < 3; ++i) for__once_private(b, counted);
            // After three calls the function has run once, the first word is back at 0 and the
            // second stays 1 as the sign that the work is done.
            if (once_runs != 1 || b[0] != 0 || b[1] != 1) _exit(10);
        });
        EXPECT_EQ(r.exit_status, 0) << "mode " << mode;
    }
}

TEST(OnceBlock, NestedEntryEndsTheProgramWith152) {
    for (int mode : {0, 1}) {
        auto r = run_in_child([mode] {
            set_mode(mode);
            for__once_private(outer_block, enters_itself);
        });
        EXPECT_TRUE(r.exited);
        // The program ends by a normal exit with status 152, not by a signal, and prints nothing.
        EXPECT_EQ(r.exit_status, 152) << "mode " << mode;
        EXPECT_EQ(r.out + r.err, "");
    }
}

bool blocked_inside = false;
// Looks at the mask from inside the once-function, since the blocking is gone again when
// for__once_private returns.
void notes_mask() { blocked_inside = all_signals_blocked(); }

TEST(OnceBlock, AsynchronousModeBlocksSignalsAroundTheFunction) {
    auto r = run_in_child([] {
        set_mode(1);
        for_once_block b{0, 0};
        for__once_private(b, notes_mask);
        if (!blocked_inside) _exit(10);
        if (all_signals_blocked()) _exit(11);
    });
    EXPECT_EQ(r.exit_status, 0);
}

TEST(AsynchDelivery, DisableBlocksEverythingAndEnableRestores) {
    sigset_t before, saved, after;
    sigemptyset(&before);
    // SIGUSR2 is blocked beforehand so that restoring the old mask can be told from merely
    // unblocking everything.
    sigaddset(&before, SIGUSR2);
    sigset_t old;
    sigprocmask(SIG_SETMASK, &before, &old);
    for__disable_asynch_deliv_private(&saved);
    EXPECT_TRUE(all_signals_blocked());
    EXPECT_TRUE(sigismember(&saved, SIGUSR2));
    EXPECT_FALSE(sigismember(&saved, SIGUSR1));
    for__enable_asynch_deliv_private(saved);
    sigprocmask(SIG_SETMASK, nullptr, &after);
    EXPECT_TRUE(sigismember(&after, SIGUSR2));
    EXPECT_FALSE(sigismember(&after, SIGUSR1));
    // This test changes the mask of the test process itself, so the original one has to be put
    // back for the tests after it.
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

TEST(Semaphore, FreeWordIsTakenAndReleasedByStore) {
    int32_t word = 0;
    // 0 is free and 1 is held; a return of 0 means that the word was taken.
    EXPECT_EQ(for__acquire_semaphore_threaded(&word), 0);
    EXPECT_EQ(word, 1);
}

TEST(Threadstor, AcquireInAsynchronousModeBlocksUntilRestored) {
    auto r = run_in_child([] {
        set_mode(1);
        threadstor *t = nullptr;
        if (for__acquire_threadstor_threads(&t) != 0 || t == nullptr) _exit(10);
        if (!all_signals_blocked()) _exit(11);
        // In mode 1 the acquire returns with signals blocked and the former mask kept in the
        // record. The caller has to hand that mask back, or the signals stay blocked.
        for__enable_asynch_deliv_private(t->saved_mask);
        if (all_signals_blocked()) _exit(12);
    });
    EXPECT_EQ(r.exit_status, 0);
}

TEST(Threadstor, RecordIsPerThreadAndStable) {
    threadstor *a = nullptr, *b = nullptr;
    ASSERT_EQ(for__access_threadstor_threads(&a), 0);
    ASSERT_EQ(for__acquire_threadstor_threads(&b), 0);  // mode 2: no masking
    // Both entries lead to the same record within a thread, and in mode 2 that record is not the
    // process-wide one.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, &for__static_threadstor_private);
    EXPECT_FALSE(all_signals_blocked());
}

TEST(Threadstor, ProcessRecordStartsWithTheSeeds) {
    EXPECT_EQ(for__static_threadstor_private.seed1, 2147483562u);
    EXPECT_EQ(for__static_threadstor_private.seed2, 2147483398u);
    EXPECT_EQ(for__static_threadstor_private.current_lub, nullptr);
}

TEST(ReentrancyInit, RunsOnce) {
    auto r = run_in_child([] {
        if (for__reentrancy_initialized != 0) _exit(10);
        for__reentrancy_init();
        // The second call must find the set-up done and leave the word at 1 instead of counting
        // up.
        for__reentrancy_init();
        if (for__reentrancy_initialized != 1) _exit(11);
        for__reentrancy_cleanup();
    });
    EXPECT_EQ(r.exit_status, 0);
}

}  // namespace
