// Stepping through array sections of rank 1 to 7, decoded from the item
// stream, against a model that counts the elements out independently.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "for_items.h"
#include "support/dope.h"
#include "support/items.h"

namespace {

using namespace kst::test;
using Dim = ItemStream::Dim;

// Element k of the section in array-element order: peel the subscripts off
// k, first dimension fastest.
uint64_t model_address(uint64_t origin, const std::vector<Dim> &dims, int64_t k) {
    // With extents 2 and 3 and strides 4 and 8, k = 3 gives 3 % 2 = 1, adding 4, and leaves k = 1,
    // which adds 8: origin + 12. Negative strides work because unsigned addition wraps. An extent
    // of 0 would divide by zero, so this is called only for sections that have elements.
    uint64_t a = origin;
    for (const Dim &d : dims) {
        const int64_t extent = d.upper - d.lower + 1;
        a += static_cast<uint64_t>((k % extent) * d.stride);
        k /= extent;
    }
    return a;
}

// What one pass over a section produced: the element count, the address returned at each step, and
// the subscripts left after the last step.
struct Walk {
    int64_t count = 0;
    std::vector<uint64_t> addresses;
    std::vector<int64_t> index_after;
};

// Encodes the section as an INT4 item, decodes it again and steps through it, so the decoder and
// the stepping routine are tested together.
Walk walk(const std::vector<Dim> &dims, const void *origin) {
    ItemStream s;
    s.section(IO_TYPE_INT4, origin, dims).end();
    const uint8_t *desc = s.desc();
    const uint64_t *args = s.args();
    io_item_rec item{};
    io_item_shape shape{};
    EXPECT_EQ(0u, for__desc_ret_item(&desc, &args, &item, &shape));
    Walk w;
    // The decoder reports bytes, and an INT4 element takes four.
    w.count = item.len / 4;
    std::vector<int64_t> index;
    // The caller owns the subscripts and must start them at the lower bounds; the stepping routine
    // advances them in place.
    for (const Dim &d : dims) index.push_back(d.lower);
    for (int64_t k = 0; k < w.count; ++k)
        w.addresses.push_back(reinterpret_cast<uint64_t>(for__next_array_element(&shape, index.data())));
    w.index_after = index;
    return w;
}

TEST(NextArrayElement, SectionsOfEveryRank) {
    static char arena[1 << 16];
    // Starting in the middle leaves room for negative strides. The addresses are only compared
    // here, never read through.
    const char *origin = arena + sizeof arena / 2;
    const int64_t strides[] = {4, -12, 0, 40, -4, 1000, -164};
    const int64_t lowers[] = {1, -3, 0, 7, 1, -1, 2};
    for (int rank = 1; rank <= 7; ++rank) {
        for (int variant = 0; variant < 3; ++variant) {
            std::vector<Dim> dims;
            for (int d = 0; d < rank; ++d) {
                // Extents cycle through 1, 2 and 3, while strides and lower bounds rotate at
                // different paces, so each variant pairs them differently.
                const int64_t extent = 1 + (d + variant) % 3;
                const int64_t stride = strides[(d + variant) % 7];
                const int64_t lower = lowers[(d * 2 + variant) % 7];
                dims.push_back({lower, lower + extent - 1, stride});
            }
            SCOPED_TRACE("rank " + std::to_string(rank) + " variant " + std::to_string(variant));
            Walk w = walk(dims, origin);
            int64_t want_count = 1;
            for (const Dim &d : dims) want_count *= d.upper - d.lower + 1;
            ASSERT_EQ(want_count, w.count);
            for (int64_t k = 0; k < w.count; ++k)
                ASSERT_EQ(model_address(reinterpret_cast<uint64_t>(origin), dims, k), w.addresses[k]) << k;
            // Stepping past the last element carries out of the highest dimension and brings the
            // subscripts back to where they started.
            for (int d = 0; d < rank; ++d) EXPECT_EQ(dims[d].lower, w.index_after[d]) << "wraps to the lower bounds";
        }
    }
}

TEST(NextArrayElement, ZeroSizeDimensionMeansNoElements) {
    int32_t a[8] = {};
    for (int at = 0; at < 3; ++at) {
        std::vector<Dim> dims = {{1, 2, 4}, {1, 2, 8}, {1, 2, 16}};
        // Upper = lower - 1 gives an extent of 0, and one such dimension makes the whole product 0
        // wherever it stands.
        dims[at].upper = dims[at].lower - 1;
        Walk w = walk(dims, a);
        EXPECT_EQ(0, w.count) << at;
    }
}

TEST(NextArrayElement, NegativeStrideReadsBackwardsThroughRealData) {
    // C stores the last subscript fastest and Fortran the first, so the bounds appear swapped.
    int32_t a[3][4];   // a Fortran a(4,3)
    std::iota(&a[0][0], &a[0][0] + 12, 0);
    auto whole = DopeVector<2>::whole(a, 4, {4, 3});
    // a(4:1:-2, 3:1:-1)
    auto sec = whole.section({Triplet{4, 1, -2}, Triplet{3, 1, -1}});
    ItemStream s;
    s.array(IO_TYPE_INT4, sec).end();
    const uint8_t *desc = s.desc();
    const uint64_t *args = s.args();
    io_item_rec item{};
    io_item_shape shape{};
    ASSERT_EQ(0u, for__desc_ret_item(&desc, &args, &item, &shape));
    // Rows 4 and 2 of columns 3, 2 and 1 make six elements of four bytes.
    ASSERT_EQ(6 * 4, item.len);
    // The subscripts start from the decoded bounds, not from the triplets, since the shape record
    // is what the stepping routine works with.
    int64_t index[2] = {shape.dim[0].lower, shape.dim[1].lower};
    std::vector<int32_t> got;
    for (int k = 0; k < 6; ++k) got.push_back(*static_cast<int32_t *>(for__next_array_element(&shape, index)));
    // Column-major element (i, j) holds (i-1) + 4*(j-1).
    EXPECT_EQ((std::vector<int32_t>{11, 9, 7, 5, 3, 1}), got);
}

TEST(NextArrayElement, RankTwoOrderAndRankZero) {
    int32_t a[6] = {};
    std::vector<Dim> dims = {{1, 2, 4}, {1, 3, 8}};
    ItemStream s;
    s.section(IO_TYPE_INT4, a, dims).end();
    const uint8_t *desc = s.desc();
    const uint64_t *args = s.args();
    io_item_rec item{};
    io_item_shape shape{};
    ASSERT_EQ(0u, for__desc_ret_item(&desc, &args, &item, &shape));
    int64_t index[2] = {1, 1};
    const int64_t want[6][2] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}};
    // The subscripts are checked before each call: the routine returns the address for the current
    // ones and then advances them, the first dimension fastest.
    for (const auto &w : want) {
        EXPECT_EQ(index[0], w[0]);
        EXPECT_EQ(index[1], w[1]);
        EXPECT_EQ(reinterpret_cast<char *>(a) + (w[0] - 1) * 4 + (w[1] - 1) * 8, for__next_array_element(&shape, index));
    }
    EXPECT_EQ(1, index[0]);
    EXPECT_EQ(1, index[1]);

    // With rank 0 there is nothing to advance, so repeated calls return the origin and leave the
    // subscript array alone.
    io_item_shape scalar{};
    scalar.rank = 0;
    scalar.origin = reinterpret_cast<uint64_t>(a + 3);
    int64_t untouched[1] = {77};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(a + 3, for__next_array_element(&scalar, untouched));
    EXPECT_EQ(77, untouched[0]);
}

}  // namespace
