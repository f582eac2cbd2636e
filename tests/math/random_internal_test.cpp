// The single-precision rounding of a 32-bit draw, whatever the mode, against
// the processor's conversion under round-to-nearest.
#include <gtest/gtest.h>

#include <cfenv>
#include <random>

#include "math/random_shared.h"

namespace {

// The inputs crowd the places where rounding turns: around each power of two p, offsets of 64 and
// 128 are ties at the top of the range, where floats are 128 or 256 apart, and those next to them
// fall to either side. Where p is smaller than d, p - d wraps to just under 2^32.
TEST(RandomRounding, ToNearestEvenInEveryMode) {
    std::vector<uint32_t> vs;
    for (uint32_t e = 0; e < 32; ++e) {
        const uint32_t p = 1u << e;
        for (uint32_t d : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 129u, 191u, 192u, 193u})
            for (uint32_t v : {p + d, p - d, p + (p >> 24) * 3 / 2, p + (p >> 24) / 2}) vs.push_back(v);
    }
    std::mt19937 g(5);
    for (int i = 0; i < 100000; ++i) vs.push_back(g());
    for (int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        for (uint32_t v : vs) {
            std::fesetround(FE_TONEAREST);
            // The volatile keeps this conversion between the two mode changes, where the compiler
            // could otherwise move or fold it.
            volatile uint64_t wide = v;
            const float want = static_cast<float>(wide);
            std::fesetround(mode);
            const float got = kst::rng::to_float_nearest(v);
            std::fesetround(FE_TONEAREST);
            ASSERT_EQ(got, want) << v << " mode " << mode;
        }
    }
}

}  // namespace
