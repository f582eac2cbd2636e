// Private copies of arrays: the copy's descriptor, its storage, and
// FIRSTPRIVATE/LASTPRIVATE copying over any layout of the outer array.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

#include "kestrin.h"
#include "support/child.h"
#include "support/dope.h"

namespace {

using kst::test::DopeVector;
using kst::test::run_in_child;

// R, not the descriptor's rank field, sets how many dimensions are compared. want is indexed
// unchecked, so it must hold at least R entries. Extents count elements, strides count bytes.
template <int R>
void expect_dims(const DopeVector<R> &d, const std::vector<dv_dim> &want) {
    for (int i = 0; i < R; ++i) {
        EXPECT_EQ(d.get()->dim[i].extent, want[i].extent) << "dimension " << i;
        EXPECT_EQ(d.get()->dim[i].stride, want[i].stride) << "dimension " << i;
        EXPECT_EQ(d.get()->dim[i].lower, want[i].lower) << "dimension " << i;
    }
}

TEST(PrivateCopy, EveryOtherRowOfAMatrixIsCopiedInAndBackInColumnMajorOrder) {
    double a[4][6];   // a(6,4), column-major: a[j][i] is a(i+1, j+1)
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 6; ++i) a[j][i] = 10 * (i + 1) + (j + 1);
    auto whole = DopeVector<2>::whole(a, 8, {6, 4});
    auto outer = whole.section({{{1, 5, 2}, {1, 4, 1}}});
    DopeVector<2> priv;
    void *storage = _f90_alloc_private(priv, outer);
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(priv.get()->base, storage);
    EXPECT_EQ(priv.get()->elem_len, 8u);
    EXPECT_EQ(priv.get()->rank, 2);
    // The section's elements lie 16 bytes apart in a column and 48 between columns, but the copy
    // is packed: 8 bytes from row to row, 3 * 8 = 24 from column to column.
    expect_dims(priv, {{3, 8, 1}, {4, 24, 1}});

    _f90_firstprivate_copy(priv, outer);
    const double *copy = static_cast<const double *>(storage);
    const double want[] = {11, 31, 51, 12, 32, 52, 13, 33, 53, 14, 34, 54};
    for (int k = 0; k < 12; ++k) EXPECT_EQ(copy[k], want[k]) << k;

    for (int k = 0; k < 12; ++k) static_cast<double *>(storage)[k] = -k;
    _f90_lastprivate_copy(priv, outer);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 6; ++i) {
            // An even i is a selected row, held in the copy at index j * 3 + i / 2. For i = 4, j =
            // 2 that is 8, so a(5,3) must read -8, while the unselected a(4,3) keeps 43.
            const double expected = i % 2 == 0 ? -(j * 3 + i / 2) : 10 * (i + 1) + (j + 1);
            EXPECT_EQ(a[j][i], expected) << "a(" << i + 1 << "," << j + 1 << ")";
        }
    _f90_free_private(priv);
}

// Layouts that are not a private copy's: lower bounds other than 1, negative
// strides, element lengths of no machine type, strides that are not whole
// elements.
TEST(PrivateCopy, ArbitraryLayoutsAreWalkedElementByElement) {
    struct Case {
        const char *name;
        uint64_t elem_len;
        std::vector<dv_dim> dims;   // over a byte buffer; base at offset
        // Byte offset of the first element. A stride of -16 puts the five elements at 64, 48, 32,
        // 16 and 0, so they would leave the buffer from a base at 0.
        int64_t base_offset;
    };
    const Case cases[] = {
        {"lower bounds 0", 4, {{3, 8, 0}, {2, 48, 0}}, 0},
        {"negative stride", 8, {{5, -16, 1}}, 64},
        {"24-byte elements, every other one", 24, {{3, 48, 1}}, 0},
        {"8-byte elements 12 bytes apart", 8, {{4, 12, 1}, {2, 60, 1}}, 0},
        {"3-byte elements, rank 3", 3, {{2, 3, 1}, {2, 10, 1}, {2, 25, 1}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> buffer(256);
        // A byte's value equals its offset, so a wrong byte in the copy shows where it was read
        // from. The longest layout ends at byte 120, inside the 256.
        std::iota(buffer.begin(), buffer.end(), 0);
        DopeVector<3> outer(buffer.data() + c.base_offset, c.elem_len);
        outer.get()->rank = static_cast<int64_t>(c.dims.size());
        for (size_t i = 0; i < c.dims.size(); ++i) outer.get()->dim[i] = c.dims[i];
        // The elements in column-major order, as the walk should see them.
        std::vector<unsigned char> expected;
        std::vector<bool> covered(buffer.size());
        std::vector<int64_t> idx(c.dims.size(), 0);
        int64_t n = 1;
        for (const dv_dim &d : c.dims) n *= d.extent;
        for (int64_t k = 0; k < n; ++k) {
            // Lower bounds play no part in the offset, because the base is the address of the
            // first element whatever its subscript.
            int64_t off = c.base_offset;
            for (size_t i = 0; i < c.dims.size(); ++i) off += idx[i] * c.dims[i].stride;
            expected.insert(expected.end(), buffer.begin() + off, buffer.begin() + off + c.elem_len);
            for (uint64_t b = 0; b < c.elem_len; ++b) covered[off + b] = true;
            // The first subscript moves fastest; one that reaches its extent returns to 0 and
            // carries into the next. With extents {3, 2}, (2,0) is followed by (0,1). Testing i
            // first ends the loop when the last dimension carries out.
            for (size_t i = 0; i < idx.size() && ++idx[i] == c.dims[i].extent; ++i) idx[i] = 0;
        }
        DopeVector<3> priv;
        ASSERT_NE(_f90_alloc_private(priv, outer), nullptr);
        EXPECT_EQ(priv.get()->rank, outer.get()->rank);
        EXPECT_EQ(priv.get()->dim[0].lower, c.dims[0].lower);
        _f90_firstprivate_copy(priv, outer);
        EXPECT_EQ(0, std::memcmp(priv.get()->base, expected.data(), expected.size()));

        // Back out: the copy's bytes land where they came from, nothing else moves.
        std::vector<unsigned char> before = buffer;
        // 0xEE is 238, which no covered byte holds beforehand, since covered offsets stay below
        // 120. An element that is not written back therefore fails the comparison.
        std::memset(priv.get()->base, 0xEE, expected.size());
        _f90_lastprivate_copy(priv, outer);
        for (size_t i = 0; i < buffer.size(); ++i) {
            EXPECT_EQ(buffer[i], covered[i] ? 0xEE : before[i]) << "byte " << i;
        }
        _f90_free_private(priv);
    }
}

TEST(PrivateCopy, ScalarsAndContiguousArraysOfAnyLength) {
    unsigned char scalar[24];
    std::iota(scalar, scalar + 24, 1);
    DopeVector<0> outer(scalar, 24), priv;
    ASSERT_NE(_f90_alloc_private(priv, outer), nullptr);
    _f90_firstprivate_copy(priv, outer);
    EXPECT_EQ(0, std::memcmp(priv.get()->base, scalar, 24));
    _f90_free_private(priv);

    unsigned char big[7 * 24];
    std::iota(big, big + sizeof big, 0);
    auto whole = DopeVector<1>::whole(big, 24, {7});
    DopeVector<1> p;
    ASSERT_NE(_f90_alloc_private(p, whole), nullptr);
    _f90_firstprivate_copy(p, whole);
    EXPECT_EQ(0, std::memcmp(p.get()->base, big, sizeof big));
    _f90_free_private(p);
}

TEST(PrivateCopy, DescriptorSetUpForms) {
    int32_t a[3][10];
    auto outer = DopeVector<2>::whole(a, 4, {10, 3}, {0, -2});
    // A marker that tells the two forms apart: the first overwrites reserved with the size, 120,
    // and the second carries 777 over.
    outer.get()->reserved = 777;
    outer.get()->corank = 0;

    DopeVector<2> p1;
    EXPECT_EQ(_f90_dope_vector_init(p1, outer), 120u);
    EXPECT_EQ(p1.get()->base, nullptr);
    EXPECT_EQ(p1.get()->reserved, 120);
    expect_dims(p1, {{10, 4, 0}, {3, 40, -2}});

    DopeVector<2> p2;
    EXPECT_EQ(_f90_dope_vector_init2(p2, outer), 120u);
    EXPECT_EQ(p2.get()->reserved, 777);

    DopeVector<3> simd;
    // The result is 10 * 3 = 30, the number of elements, where the calls above return 120 bytes.
    // The lanes become an extra last dimension of extent 8, whose stride of 120 bytes is one whole
    // private copy.
    EXPECT_EQ(_f90_simd_dope_vector_init(simd, outer, 8), 30u);
    EXPECT_EQ(simd.get()->rank, 3);
    EXPECT_EQ(simd.get()->reserved, 120);
    expect_dims(simd, {{10, 4, 0}, {3, 40, -2}, {8, 120, 1}});

    int64_t r0 = 0;
    DopeVector<0> scalar(&r0, 8), ps;
    EXPECT_EQ(_f90_dope_vector_init(ps, scalar), 8u);
}

// An outer array without storage (defined bit clear, or no base) gets a
// private copy without storage, and the copies do nothing.
TEST(PrivateCopy, AnUnallocatedOuterArrayGivesAnUnallocatedCopy) {
    double data[4] = {1, 2, 3, 4};
    auto allocated = DopeVector<1>::whole(data, 8, {4});
    // Each descriptor loses one of the two signs of being allocated and keeps the other, so either
    // loss alone has to count as no storage.
    auto no_flags = allocated;
    no_flags.flags(0);
    auto no_base = allocated;
    no_base.get()->base = nullptr;
    for (DopeVector<1> *outer : {&no_flags, &no_base}) {
        // The fields start as junk, so the zeros expected below have to be written by the call.
        DopeVector<1> p(reinterpret_cast<void *>(0x1234), 99, 5);
        p.get()->reserved = 5;
        EXPECT_EQ(_f90_alloc_private(p, *outer), nullptr);
        EXPECT_EQ(p.get()->flags, 0u);
        EXPECT_EQ(p.get()->base, nullptr);
        EXPECT_EQ(p.get()->elem_len, 0u);
        EXPECT_EQ(p.get()->rank, 0);
        EXPECT_EQ(p.get()->reserved, 0);
        _f90_firstprivate_copy(p, *outer);
        _f90_lastprivate_copy(p, *outer);
        _f90_free_private(p);
        DopeVector<1> q;
        EXPECT_EQ(_f90_dope_vector_init(q, *outer), 0u);
        EXPECT_EQ(_f90_dope_vector_init2(q, *outer), 0u);
    }
    EXPECT_EQ(data[0], 1);
}

TEST(PrivateCopy, DescriptorsItCannotCopyEndTheProgram) {
    int32_t a[8] = {};
    // The lanes take one more dimension, which would make rank 8. The p in that case has room for
    // it, so the refusal has to come from the rank check.
    auto rank7 = DopeVector<7>::whole(a, 4, {1, 1, 1, 1, 1, 1, 8});
    auto rank0 = DopeVector<0>(a, 4);
    DopeVector<1> bad_rank(a, 4);
    bad_rank.get()->rank = 40;
    struct Case {
        const char *name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"SIMD copy of rank 7", [&] { DopeVector<8> p; _f90_simd_dope_vector_init(p, rank7, 4); }},
        {"SIMD copy of rank 0", [&] { DopeVector<1> p; _f90_simd_dope_vector_init(p, rank0, 4); }},
        {"rank past 31", [&] { DopeVector<1> p; _f90_alloc_private(p, bad_rank); }},
    };
    for (const Case &c : cases) {
        // A child process takes the abort, so the remaining cases still run. An exit status of 0
        // is the failure; a nonzero exit passes, and a signal passes if it is SIGABRT.
        auto r = run_in_child(c.call);
        EXPECT_FALSE(r.exited && r.exit_status == 0) << c.name;
        if (!r.exited) {
            EXPECT_EQ(r.signal, SIGABRT) << c.name;
        }
    }
}

}  // namespace
