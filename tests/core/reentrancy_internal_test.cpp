// White-box checks of the lock records in the unit tables and of the
// semaphore's give-up path (the real attempt limit takes minutes).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "core/for_reentrancy.h"
#include "for_units.h"
#include "support/child.h"

namespace {

TEST(SemaphoreInternal, WordThatStaysHeldGivesUp) {
    int32_t word = 1;
    EXPECT_EQ(kst::reentrancy::acquire_semaphore(&word, 2000), 152);
    EXPECT_EQ(word, 1);
    word = 0;
    EXPECT_EQ(kst::reentrancy::acquire_semaphore(&word, 2000), 0);
    kst::reentrancy::release_semaphore(&word);
    EXPECT_EQ(word, 0);
}

// Set-up and clean-up run once a process: checked in a new process of this
// program, where no other test has run them yet.
TEST(ReentrancyInitInternal, RecursionCheckedSlotsGetNoOwnerAndCleanupResetsThem) {
    if (std::getenv("KST_FRESH_PROCESS") == nullptr) {
        kst::test::ChildOptions fresh;
        fresh.env["KST_FRESH_PROCESS"] = "1";
        auto r = kst::test::run_program(
            {"/proc/self/exe", "--gtest_filter=ReentrancyInitInternal.RecursionCheckedSlotsGetNoOwnerAndCleanupResetsThem"},
            fresh);
        EXPECT_TRUE(r.exited && r.exit_status == 0) << r.out << r.err;
        return;
    }
    for__reentrancy_init();
    for (int i = 0; i < FOR_LUB_TABLE_SLOTS; ++i) {
        const auto &l = for__lub_table[i].lock;
        ASSERT_EQ(l.guard, 0) << i;
        ASSERT_EQ(l.users, 0) << i;
        ASSERT_EQ(l.owner, i < FOR_LUB_DIRECT_SLOTS ? -1 : 0) << i;
        ASSERT_EQ(l.held, 0) << i;
    }
    // The static records are usable mutexes as they are.
    for (global_resource *r : {&for__lub_table[11].lock, &for__lub_table[300].lock,
                               &for__file_info_hash_table[7].lock}) {
        ASSERT_EQ(for__resource_acquire(r), 0);
        ASSERT_EQ(pthread_mutex_trylock(&r->mutex), EBUSY);
        ASSERT_EQ(for__resource_release(r), 0);
    }

    for__lub_table[12].lock.owner = 99;
    for__lub_table[12].lock.held = 1;
    for__reentrancy_cleanup();
    EXPECT_EQ(for__lub_table[12].lock.owner, -1);
    EXPECT_EQ(for__lub_table[12].lock.held, 0);
}

// The set-up runs at the first statement of whichever thread comes first
// to it; a record another thread already holds keeps its holder.  Checked in
// a new process of this program, where nothing has set the records up yet.
TEST(ReentrancyInitInternal, ARecordHeldBeforeTheSetUpKeepsItsHolder) {
    if (std::getenv("KST_FRESH_PROCESS") != nullptr) {
        ASSERT_EQ(for__reentrancy_initialized, 0);
        auto &held = for__lub_table[21].lock;
        const int64_t holder = static_cast<int64_t>(pthread_self());
        __atomic_store_n(&held.owner, holder, __ATOMIC_RELEASE);
        __atomic_store_n(&held.held, 1, __ATOMIC_RELEASE);
        for__reentrancy_init();
        EXPECT_EQ(held.owner, holder);
        EXPECT_EQ(held.held, 1);
        EXPECT_EQ(for__lub_table[22].lock.owner, -1);
        return;
    }
    kst::test::ChildOptions fresh;
    fresh.env["KST_FRESH_PROCESS"] = "1";
    auto r = kst::test::run_program(
        {"/proc/self/exe", "--gtest_filter=ReentrancyInitInternal.ARecordHeldBeforeTheSetUpKeepsItsHolder"}, fresh);
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.out << r.err;
}

}  // namespace
