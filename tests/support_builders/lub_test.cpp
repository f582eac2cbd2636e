// The unit block header as the rest of the library uses it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lub.h"

namespace {

TEST(LubTest, GuardFollowsBuffer) {
    std::vector<char> storage(1000 + LUB_GUARD_SIZE, 'x');
    lub b{};
    b.lub_a_buffer = storage.data();
    b.lub_q_buffer_size = 1000;
    kst::lub_put_guard(&b);
    // Fifteen characters and a NUL make 16 guard bytes, which start directly after the 1000 bytes
    // of the buffer.
    EXPECT_EQ(0, std::memcmp(storage.data() + 1000, "@#3#5#7#9#0#3#5\0", 16));
    EXPECT_TRUE(kst::lub_guard_intact(&b));
    storage[1000 + 15] = 'y';  // the NUL belongs to the guard too
    EXPECT_FALSE(kst::lub_guard_intact(&b));
}

TEST(LubTest, FlagBitsTouchOnlyTheirByte) {
    lub b{};
    kst::lub_set(&b, kst::lub_v_opened);
    kst::lub_set(&b, kst::lub_v_coerce_types);
    EXPECT_EQ(0x20, b.lub_b_flags_open);
    EXPECT_EQ(0x80, b.lub_b_flags_pad);
    kst::lub_set_preconn_kind(&b, LUB_PRECONN_ENV);
    // The preconnection kind shares its byte with the opened flag: 0x20 for opened and 0x10 for
    // the ENV kind. Setting or clearing one must leave the other, so 0x10 remains after opened is
    // cleared.
    EXPECT_EQ(0x20 | 0x10, b.lub_b_flags_open);
    EXPECT_EQ(LUB_PRECONN_ENV, kst::lub_preconn_kind(&b));
    kst::lub_clear(&b, kst::lub_v_opened);
    EXPECT_FALSE(kst::lub_test(&b, kst::lub_v_opened));
    EXPECT_EQ(0x10, b.lub_b_flags_open);
}

}  // namespace
