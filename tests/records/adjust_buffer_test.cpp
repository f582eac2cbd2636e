// Lengthening the current output record: refusals, growth inside the
// buffer, reallocation with the guard and the pointers moved along.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "for_core.h"
#include "kestrin.h"
#include "lub.h"

// Under AddressSanitizer a refused huge allocation returns null, as the C
// library's does, instead of ending the test.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// A unit block with a record buffer from the library's allocator, as the
// connection leaves it.
class Unit {
public:
    Unit(int64_t size, uint8_t rectype, bool formatted) {
        b_ = std::make_unique<lub>();
        std::memset(b_.get(), 0, sizeof(lub));
        void *mem = nullptr;
        EXPECT_EQ(0, for__get_vm(size + LUB_GUARD_SIZE, 0, &mem));
        b_->lub_a_buffer = static_cast<char *>(mem);
        b_->lub_q_buffer_size = size;
        std::memset(mem, 'x', static_cast<size_t>(size));
        kst::lub_put_guard(b_.get());
        b_->lub_b_rectype = rectype;
        b_->lub_b_flags_form = formatted ? LUB_FORM_FORMATTED : LUB_FORM_UNFORMATTED;
        b_->lub_b_flags_access = LUB_ACC_UNBOUNDED;
        b_->lub_q_recl = size;
        b_->lub_q_recl_spec = size;
        b_->lub_a_data_end = b_->lub_a_buffer + size;
        b_->lub_a_rec_start = b_->lub_a_buffer + size;
    }
    ~Unit() { for__free_vm(b_->lub_a_buffer); }
    lub *operator->() { return b_.get(); }
    lub *get() { return b_.get(); }

private:
    std::unique_ptr<lub> b_;
};

TEST(AdjustBuffer, RecordsThatMayNotGrowAreOverflows) {
    struct Case {
        const char *what;
        uint8_t rectype;
        uint8_t access, iostat;
    };
    for (const Case &c : {Case{"FIXED", LUB_RECTYPE_FIXED, LUB_ACC_UNBOUNDED, LUB_IOS_BOUNDED},
                          Case{"SEGMENTED", LUB_RECTYPE_SEGMENTED, LUB_ACC_UNBOUNDED, 0},
                          Case{"RECL= given, not bounded", LUB_RECTYPE_VARIABLE, 0, 0}}) {
        Unit u(64, c.rectype, false);
        u->lub_b_flags_access = c.access;
        u->lub_b_flags_iostat = c.iostat;
        u->lub_a_data_end = u->lub_a_buffer;
        EXPECT_EQ(66u, for__adjust_buffer(u.get(), 1, 1)) << c.what;
        EXPECT_EQ(u->lub_a_buffer, u->lub_a_data_end) << c.what;
        EXPECT_EQ(64, u->lub_q_recl) << c.what;
    }
}

TEST(AdjustBuffer, BoundedGrowthStopsAtTheLargestRecord) {
    Unit u(256, LUB_RECTYPE_VARIABLE, false);
    u->lub_b_flags_iostat = LUB_IOS_BOUNDED;
    u->lub_q_recl = 100;
    u->lub_q_recl_bytes = 96;
    u->lub_b_rec_overhead = 4;
    u->lub_a_data_end = u->lub_a_buffer + 100;
    EXPECT_EQ(66u, for__adjust_buffer(u.get(), 1, 512));
    // Below the limit the step is cut to what is left.
    u->lub_q_recl = 90;
    u->lub_a_data_end = u->lub_a_buffer + 90;
    ASSERT_EQ(0u, for__adjust_buffer(u.get(), 1, 512));
    EXPECT_EQ(100, u->lub_q_recl);
    EXPECT_EQ(u->lub_a_buffer + 100, u->lub_a_data_end);
    EXPECT_EQ(256, u->lub_q_recl_spec) << "bounded growth leaves the RECL units alone";
}

TEST(AdjustBuffer, GrowthInsideTheBufferNeverPassesItsEnd) {
    struct Case {
        const char *what;
        int64_t used, need, want, recl_bytes;
        int64_t end;   // expected data end offset
    };
    const Case cases[] = {
        {"the whole want fits", 10, 1, 50, 0, 60},
        {"only the need fits", 90, 4, 512, 0, 94},
        // A record already at its largest length may still use the buffer
        // for its need, but never beyond it.
        {"past the largest record", 90, 5, 512, 92, 95},
    };
    for (const Case &c : cases) {
        Unit u(100, LUB_RECTYPE_STREAM_LF, true);
        u->lub_q_recl = c.used;
        u->lub_q_recl_bytes = c.recl_bytes;
        u->lub_a_data_end = u->lub_a_buffer + c.used;
        ASSERT_EQ(0u, for__adjust_buffer(u.get(), c.need, c.want)) << c.what;
        EXPECT_EQ(c.end, u->lub_a_data_end - u->lub_a_buffer) << c.what;
        EXPECT_EQ(c.end, u->lub_q_recl) << c.what;
        EXPECT_EQ(100, u->lub_q_buffer_size) << c.what;
        EXPECT_TRUE(kst::lub_guard_intact(u.get())) << c.what;
    }
}

TEST(AdjustBuffer, ReallocationMovesPointersAndKeepsTheGuard) {
    Unit u(32, LUB_RECTYPE_STREAM_LF, true);
    std::memcpy(u->lub_a_buffer, "0123456789abcdefghijklmnopqrstuv", 32);
    u->lub_a_rec_base = u->lub_a_buffer + 4;
    u->lub_a_fmt_fill = u->lub_a_buffer + 30;
    u->lub_a_mark = u->lub_a_buffer + 7;
    ASSERT_EQ(0u, for__adjust_buffer(u.get(), 1, 512));
    EXPECT_EQ(32 + 512, u->lub_q_buffer_size);
    EXPECT_EQ(32 + 512, u->lub_q_recl);
    EXPECT_EQ(32 + 512, u->lub_q_recl_spec);
    EXPECT_TRUE(kst::lub_guard_intact(u.get()));
    EXPECT_EQ(u->lub_a_buffer + 32 + 512, u->lub_a_data_end);
    EXPECT_EQ(u->lub_a_buffer + 4, u->lub_a_rec_base);
    EXPECT_EQ(u->lub_a_buffer + 7, u->lub_a_mark);
    EXPECT_EQ(u->lub_a_buffer + 32, u->lub_a_rec_start);
    EXPECT_EQ(nullptr, u->lub_a_cur) << "null pointers stay null";
    EXPECT_EQ(std::string("0123456789abcdefghijklmnopqrstuv", 30), std::string(u->lub_a_buffer, 30));
    // The formatted record's new space, from the end of its text on, is blank.
    EXPECT_EQ(std::string(514, ' '), std::string(u->lub_a_buffer + 30, 514));
}

TEST(AdjustBuffer, RecordLengthInWordsRoundsTheNeed) {
    Unit u(16, LUB_RECTYPE_VARIABLE, false);
    u->lub_q_recl_spec = 4;
    ASSERT_EQ(0u, for__adjust_buffer(u.get(), 1, 1));
    EXPECT_EQ(20, u->lub_q_buffer_size);
    EXPECT_EQ(5, u->lub_q_recl_spec);
    // Counted in bytes when the unit says so.
    Unit bytes(16, LUB_RECTYPE_VARIABLE, false);
    bytes->lub_b_flags_return = LUB_RET_BIT4;
    ASSERT_EQ(0u, for__adjust_buffer(bytes.get(), 1, 1));
    EXPECT_EQ(17, bytes->lub_q_buffer_size);
}

TEST(AdjustBuffer, RefusedReallocationLeavesTheSizesAsTheyWere) {
    Unit u(64, LUB_RECTYPE_STREAM_LF, false);
    char *before = u->lub_a_buffer;
    EXPECT_EQ(41u, for__adjust_buffer(u.get(), 1, int64_t{1} << 60));
    EXPECT_EQ(before, u->lub_a_buffer);
    EXPECT_EQ(64, u->lub_q_buffer_size);
    EXPECT_EQ(64, u->lub_q_recl);
    EXPECT_EQ(64, u->lub_q_recl_spec);
    EXPECT_EQ(before + 64, u->lub_a_data_end);
    EXPECT_TRUE(kst::lub_guard_intact(u.get()));
}

// A connection without RECL= keeps the default length as its largest
// record, but that is no limit: the record grows past it and the buffer.
TEST(AdjustBuffer, NoLargestRecordWithoutRecl) {
    Unit u(133, LUB_RECTYPE_STREAM_LF, true);
    u->lub_q_recl_bytes = 133;
    ASSERT_EQ(0u, for__adjust_buffer(u.get(), 100, 512));
    EXPECT_EQ(133 + 512, u->lub_q_recl);
    EXPECT_EQ(133 + 512, u->lub_q_buffer_size);
    EXPECT_TRUE(kst::lub_guard_intact(u.get()));
}

}  // namespace
