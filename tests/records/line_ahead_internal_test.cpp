// The next line found in the read-ahead buffer without changing the unit:
// the line feed at every distance from the scan position, never one past
// the data read, and the buffer bounds that send a statement the general way.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "lub.h"
#include "records/for_get_line.h"

namespace {

namespace rec = kst::records;

constexpr int64_t kSize = 256;

// A unit reading a stream-LF file whose buffer holds `data` from its start;
// the buffer's guard follows it, as the record layer allocates it.
struct AheadUnit {
    std::unique_ptr<lub> b = std::make_unique<lub>();
    std::vector<char> buffer = std::vector<char>(kSize + LUB_GUARD_SIZE, 'x');

    AheadUnit() {
        b->lub_b_rectype = LUB_RECTYPE_STREAM_LF;
        b->lub_q_unit = 10;
        kst::lub_set(b.get(), kst::lub_v_readahead);
        b->lub_a_buffer = buffer.data();
        b->lub_q_buffer_size = kSize;
        std::memcpy(buffer.data() + kSize, buffer_guard_pattern, LUB_GUARD_SIZE);
    }
    void window(int64_t cur, int64_t high) {
        b->lub_a_cur = buffer.data() + cur;
        b->lub_a_high_water = buffer.data() + high;
    }
};

TEST(LineAhead, FindsTheLineFeedAtEveryDistanceAndNoneBeyondTheData) {
    for (int64_t start : {0, 1, 7, 15, 16, 31}) {
        for (int64_t len = 0; len <= 90; ++len) {
            AheadUnit u;
            u.buffer[start + len] = '\n';
            // Data read up to the line feed, and a little past it.
            for (int64_t more : {int64_t{0}, int64_t{9}}) {
                u.window(start, start + len + 1 + more);
                rec::LineAhead l{};
                ASSERT_TRUE(rec::find_line_ahead(u.b.get(), l)) << start << ' ' << len << ' ' << more;
                EXPECT_EQ(u.buffer.data() + start, l.start);
                EXPECT_EQ(u.buffer.data() + start + len, l.end) << start << ' ' << len;
                EXPECT_EQ(u.buffer.data() + start + len + 1, l.next);
            }
            // A line feed just past the data read is stale: not this line's.
            u.window(start, start + len);
            rec::LineAhead l{};
            if (len > 0) {
                EXPECT_FALSE(rec::find_line_ahead(u.b.get(), l)) << start << ' ' << len;
            }
        }
    }
}

TEST(LineAhead, LeavesTheClosingCarriageReturnOut) {
    AheadUnit u;
    std::memcpy(u.buffer.data(), "ab\r\n\r\n", 6);
    u.window(0, 6);
    rec::LineAhead l{};
    ASSERT_TRUE(rec::find_line_ahead(u.b.get(), l));
    EXPECT_EQ(u.buffer.data() + 2, l.end);
    EXPECT_EQ(u.buffer.data() + 4, l.next);
    // A line of a carriage return alone is empty.
    u.window(4, 6);
    ASSERT_TRUE(rec::find_line_ahead(u.b.get(), l));
    EXPECT_EQ(l.start, l.end);
}

TEST(LineAhead, ABufferOutOfBoundsOrEmptyGoesTheGeneralWay) {
    struct Case {
        const char *what;
        int64_t cur, high;
        bool null_cur;
    };
    const Case cases[] = {
        {"nothing left", 5, 5, false},
        {"scan position past the data", 6, 5, false},
        {"data past the buffer", 0, kSize + 1, false},
        {"no scan position", 0, 5, true},
    };
    for (const Case &c : cases) {
        AheadUnit u;
        u.buffer[2] = '\n';
        u.window(c.cur, c.high);
        if (c.null_cur) u.b->lub_a_cur = nullptr;
        rec::LineAhead l{};
        EXPECT_FALSE(rec::find_line_ahead(u.b.get(), l)) << c.what;
    }
    AheadUnit u;
    u.buffer[2] = '\n';
    u.window(0, 5);
    u.b->lub_a_buffer = nullptr;
    rec::LineAhead l{};
    EXPECT_FALSE(rec::find_line_ahead(u.b.get(), l)) << "no buffer";
}

}  // namespace
