// White-box checks of the lock records in the unit tables and of the
// semaphore's give-up path (the real attempt limit takes minutes).
#include <gtest/gtest.h>

#include <cerrno>

#include "core/for_reentrancy.h"
#include "for_units.h"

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

TEST(ReentrancyInitInternal, RecursionCheckedSlotsGetNoOwnerAndCleanupResetsThem) {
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

}  // namespace
