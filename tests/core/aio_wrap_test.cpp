// Thread-function binding as seen from outside, and the substitutes that a
// program without a thread library runs on.
#include <gtest/gtest.h>

#include <pthread.h>

#include "for_core.h"
#include "support/child.h"

namespace {

// Exercises the thread-function substitutes directly, without going through the bound pointers,
// and checks that repeated initialisation counts once. The initialisation test runs in a child
// process because it needs a counter still at zero, and its exit codes 10 and 11 tell which
// condition failed. The other tests change no binding and run in place.
TEST(AioInit, BindsOnceAndCounts) {
    auto r = kst::test::run_in_child([] {
        if (for__aio_initialized != 0) _exit(10);
        for__aio_init();
        for__aio_init();
        if (for__aio_initialized != 1) _exit(11);
    });
    EXPECT_EQ(r.exit_status, 0);
}

void *note_run(void *arg) {
    ++*static_cast<int *>(arg);
    return nullptr;
}

TEST(Substitutes, CreateRunsTheRoutineBeforeReturning) {
    int runs = 0;
    pthread_t id = 0;
    EXPECT_EQ(for__aio_pthread_create(&id, nullptr, note_run, &runs), 0);
    EXPECT_EQ(runs, 1);
    // The substitutes know one fixed id, 12345, for both the created thread and the caller, so
    // equality holds between them and fails for 7.
    EXPECT_EQ(id, pthread_t{12345});
    EXPECT_EQ(for__aio_pthread_self(), pthread_t{12345});
    EXPECT_EQ(for__aio_pthread_equal(id, for__aio_pthread_self()), 1);
    EXPECT_EQ(for__aio_pthread_equal(id, 7), 0);
}

TEST(Substitutes, LocksAndWaitsDoNothing) {
    pthread_mutex_t m;
    pthread_cond_t c;
    EXPECT_EQ(for__aio_pthread_mutex_init(&m, nullptr), -1);
    EXPECT_EQ(for__aio_pthread_mutex_lock(&m), -1);
    EXPECT_EQ(for__aio_pthread_mutex_unlock(&m), -1);
    EXPECT_EQ(for__aio_pthread_cond_wait(&c, &m), -1);
    EXPECT_EQ(for__aio_pthread_cond_signal(&c), -1);
    EXPECT_EQ(for__aio_pthread_cancel(1), -1);
    EXPECT_EQ(for__aio_pthread_detach(1), -1);
    for__aio_pthread_exit(nullptr);  // returns to the caller
    EXPECT_EQ(for__decl_exit_hand(), 0);
}

}  // namespace
