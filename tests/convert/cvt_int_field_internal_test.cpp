// The short integer field's quotients by multiply and shift, at every
// quotient boundary and at random, against plain division.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "convert/cvt_int_field.h"

using namespace kst::cvt;

namespace {

// Boundaries come first, then a million values from a fixed seed, so a failure repeats.
TEST(ShortIntField, QuotientsAgreeWithDivision) {
    for (uint64_t k = 0; k <= UINT32_MAX / 100000000u + 1; ++k)
        for (int64_t d = -2; d <= 1; ++d) {
            // The product is 64-bit, so k = 43 gives 4300000000 without wrapping and the range
            // check below drops it.
            const int64_t v = static_cast<int64_t>(k * 100000000u) + d;
            if (v < 0 || v > int64_t{UINT32_MAX}) continue;
            ASSERT_EQ(div_1e8(static_cast<uint32_t>(v)), v / 100000000) << v;
        }
    ASSERT_EQ(div_1e8(UINT32_MAX), UINT32_MAX / 100000000u);
    for (uint32_t k = 0; k <= 10000; ++k)
        for (uint32_t v : {k * 10000u - 1, k * 10000u, k * 10000u + 9999}) {
            // For k = 0, k * 10000u - 1 wraps to 4294967295 and is dropped here; for k = 10000
            // only 99999999 remains.
            if (v >= 100000000u) continue;
            ASSERT_EQ(div_1e4(v), v / 10000) << v;
        }
    std::mt19937 rng(8);
    for (int i = 0; i < 1000000; ++i) {
        const uint32_t v = static_cast<uint32_t>(rng());
        ASSERT_EQ(div_1e8(v), v / 100000000u) << v;
        ASSERT_EQ(div_1e4(v % 100000000u), v % 100000000u / 10000) << v;
    }
}

}  // namespace
