// Array reductions: identity fills and the combination of partial results,
// against reference loops, for every element type and operator.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cmath>
#include <complex>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "kestrin.h"
#include "support/child.h"
#include "support/dope.h"

namespace {

using kst::test::DopeVector;
using kst::test::run_in_child;

// Values become their raw object bytes, so the identities are compared bit for bit. Two doubles in
// the list make one 16-byte complex element, real part first.
template <class T>
std::vector<unsigned char> bytes_of(std::initializer_list<T> values) {
    std::vector<unsigned char> b(values.size() * sizeof(T));
    std::memcpy(b.data(), values.begin(), b.size());
    return b;
}

// The 0xA5 fill does two jobs: an element left unwritten differs from its identity, and the first
// of the 8 spare bytes exposes a store past the end. The spare bytes are cut off before returning,
// so the caller gets exactly count * elem bytes.
std::vector<unsigned char> filled(int32_t type, int32_t op, int64_t count, size_t elem) {
    std::vector<unsigned char> b(count * elem + 8, 0xA5);
    _f90_reduction_init_array(b.data(), count, op, type);
    EXPECT_EQ(b[count * elem], 0xA5) << "stored past the last element";
    b.resize(count * elem);
    return b;
}

TEST(ReductionIdentity, EachTypeAndOperatorStartsFromItsIdentity) {
    const double inf = std::numeric_limits<double>::infinity();
    const float inff = std::numeric_limits<float>::infinity();
    const __float128 one_q = 1, minus_inf_q = -inf;
    struct Case {
        int32_t type, op;
        // Its size doubles as the element size passed to filled(), so a row must list one complete
        // element, with both parts for a complex type.
        std::vector<unsigned char> element;
    };
    // The number in a type name is a length in bytes, for complex types that of one part. The
    // identity follows the operator's meaning: for INT1 the bitwise IAND starts from 0xFF but the
    // logical AND from 1, and SUB starts from 0 because it adds partial results.
    const Case cases[] = {
        {OMP_RED_REAL8, OMP_RED_MAX, bytes_of<double>({-inf})},
        {OMP_RED_REAL8, OMP_RED_MIN, bytes_of<double>({inf})},
        {OMP_RED_REAL4, OMP_RED_MAX, bytes_of<float>({-inff})},
        {OMP_RED_REAL4, OMP_RED_MUL, bytes_of<uint32_t>({0x3F800000})},
        {OMP_RED_REAL8, OMP_RED_ADD, bytes_of<uint64_t>({0})},
        {OMP_RED_REAL16, OMP_RED_MUL, bytes_of<__float128>({one_q})},
        {OMP_RED_REAL16, OMP_RED_MAX, bytes_of<__float128>({minus_inf_q})},
        {OMP_RED_UINT8, OMP_RED_MIN, bytes_of<uint64_t>({~uint64_t{0}})},
        {OMP_RED_INT8, OMP_RED_MIN, bytes_of<int64_t>({INT64_MAX})},
        {OMP_RED_INT8, OMP_RED_MAX, bytes_of<int64_t>({INT64_MIN})},
        {OMP_RED_UINT8, OMP_RED_MAX, bytes_of<uint64_t>({0})},
        {OMP_RED_INT1, OMP_RED_IAND, bytes_of<uint8_t>({0xFF})},
        {OMP_RED_INT1, OMP_RED_AND, bytes_of<uint8_t>({0x01})},
        {OMP_RED_INT2, OMP_RED_EQV, bytes_of<int16_t>({1})},
        {OMP_RED_INT4, OMP_RED_NEQV, bytes_of<int32_t>({0})},
        {OMP_RED_INT4, OMP_RED_SUB, bytes_of<int32_t>({0})},
        {OMP_RED_UINT2, OMP_RED_MUL, bytes_of<uint16_t>({1})},
        {OMP_RED_COMPLEX8, OMP_RED_MUL, bytes_of<double>({1.0, 0.0})},
        {OMP_RED_COMPLEX8, OMP_RED_ADD, bytes_of<double>({0.0, 0.0})},
        {OMP_RED_COMPLEX4, OMP_RED_MUL, bytes_of<float>({1.0f, 0.0f})},
        {OMP_RED_COMPLEX16, OMP_RED_MUL, bytes_of<__float128>({one_q, 0})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " op " << c.op);
        for (int64_t count : {1, 5, 37}) {
            const auto got = filled(c.type, c.op, count, c.element.size());
            for (int64_t i = 0; i < count; ++i)
                EXPECT_EQ(0, std::memcmp(got.data() + i * c.element.size(), c.element.data(), c.element.size()))
                    << "element " << i;
        }
    }
    // A count of 0 or below stores nothing; a descriptor of rank 0 is one element.
    unsigned char untouched[8];
    std::memset(untouched, 0x5A, sizeof untouched);
    _f90_reduction_init_array(untouched, 0, OMP_RED_MUL, OMP_RED_INT8);
    _f90_reduction_init_array(untouched, -3, OMP_RED_MUL, OMP_RED_INT8);
    EXPECT_EQ(untouched[0], 0x5A);
    // Two 7s in memory but a descriptor of one element: the first becomes 1, the identity of
    // multiplication, and the second must stay 7.
    int64_t scalar[2] = {7, 7};
    DopeVector<0> d(scalar, 8);
    _f90_reduction_init(d, OMP_RED_MUL, OMP_RED_INT8);
    EXPECT_EQ(scalar[0], 1);
    EXPECT_EQ(scalar[1], 7);
}

// ---- combination -------------------------------------------------------------

template <class T>
void combine_one(int32_t type, int32_t op, T shared, T priv, T expected, const char *what) {
    T s[1] = {shared}, p[1] = {priv};
    auto ds = DopeVector<1>::whole(s, sizeof(T), {1});
    auto dp = DopeVector<1>::whole(p, sizeof(T), {1});
    _f90_reduction_final(ds, dp, op, type);
    // Comparing bytes rather than values keeps +0 and -0 apart, which == would treat as equal.
    EXPECT_EQ(0, std::memcmp(&s[0], &expected, sizeof(T))) << what;
}

TEST(ReductionCombination, OperatorsOnSingleValues) {
    const double nan = std::nan("");
    combine_one<int64_t>(OMP_RED_INT8, OMP_RED_MAX, -5, -7, -5, "signed MAX");
    combine_one<uint64_t>(OMP_RED_UINT8, OMP_RED_MAX, 1, ~uint64_t{0}, ~uint64_t{0}, "unsigned MAX");
    combine_one<int32_t>(OMP_RED_INT4, OMP_RED_MIN, 3, -4, -4, "signed MIN");
    combine_one<uint32_t>(OMP_RED_UINT4, OMP_RED_MIN, 3, static_cast<uint32_t>(-4), 3, "unsigned MIN");
    combine_one<int32_t>(OMP_RED_INT4, OMP_RED_SUB, 10, 3, 13, "- adds the partial results");
    // 250 + 10 = 260, which leaves 260 - 256 = 4 in 8 bits. In the next row 100 * 3 = 300 leaves
    // 44 in the same way.
    combine_one<uint8_t>(OMP_RED_UINT1, OMP_RED_ADD, 250, 10, 4, "+ wraps");
    combine_one<int8_t>(OMP_RED_INT1, OMP_RED_MUL, 100, 3, 44, "* keeps the low bits");
    // The product 4294836225 does not fit in a 32-bit int, to which 16-bit operands are promoted.
    // Its low 16 bits are 1.
    combine_one<uint16_t>(OMP_RED_UINT2, OMP_RED_MUL, 0xFFFF, 0xFFFF, 1, "* of 16-bit values");
    // The lowest bit alone decides truth, so -1, 1 and 5 are true while 4 and 2 are false. A true
    // result is stored with all bits set, which reads as -1.
    combine_one<int32_t>(OMP_RED_INT4, OMP_RED_EQV, -1, 1, -1, ".EQV. of two trues");
    combine_one<int32_t>(OMP_RED_INT4, OMP_RED_EQV, 5, 4, 0, ".EQV. of true and false");
    combine_one<int32_t>(OMP_RED_INT4, OMP_RED_NEQV, -1, 1, 0, ".NEQV. of two trues");
    combine_one<int64_t>(OMP_RED_INT8, OMP_RED_NEQV, 2, 1, -1, ".NEQV. of false and true");
    combine_one<int32_t>(OMP_RED_INT4, OMP_RED_IEOR2, 6, 3, 5, "second exclusive or");
    // A NaN makes shared > private false, and the private operand is then taken, hence 2.0. The
    // next row rests on the same rule: +0 > -0 is false, so the private -0 wins.
    combine_one<double>(OMP_RED_REAL8, OMP_RED_MAX, nan, 2.0, 2.0, "MAX of a NaN shared value");
    combine_one<double>(OMP_RED_REAL8, OMP_RED_MAX, 0.0, -0.0, -0.0, "MAX of +0 and -0");
    combine_one<float>(OMP_RED_REAL4, OMP_RED_MIN, 1.5f, -2.5f, -2.5f, "MIN");
    combine_one<double>(OMP_RED_REAL8, OMP_RED_SUB, 10.0, 3.0, 13.0, "real - adds");
    combine_one<__float128>(OMP_RED_REAL16, OMP_RED_MUL, 3, 7, 21, "REAL(16) *");
    combine_one<__float128>(OMP_RED_REAL16, OMP_RED_MAX, 3, 7, 7, "REAL(16) MAX");
    // (1 + 2i)(3 + 4i) = (3 - 8) + (4 + 6)i = -5 + 10i; the COMPLEX(16) check below uses the same
    // numbers.
    combine_one<std::complex<double>>(OMP_RED_COMPLEX8, OMP_RED_MUL, {1, 2}, {3, 4}, {-5, 10}, "complex *");
    combine_one<std::complex<float>>(OMP_RED_COMPLEX4, OMP_RED_SUB, {1, 2}, {3, 4}, {4, 6}, "complex -");
    struct Q {
        __float128 re, im;
    };
    Q s{1, 2}, p{3, 4};
    auto ds = DopeVector<0>(&s, 32), dp = DopeVector<0>(&p, 32);
    _f90_reduction_final(ds, dp, OMP_RED_MUL, OMP_RED_COMPLEX16);
    EXPECT_TRUE(s.re == -5 && s.im == 10) << "COMPLEX(16) *";
    // The earlier NaN case with its operands swapped: 2.0 > NaN is false, so the private NaN
    // becomes the result. MAX therefore depends on which side holds the NaN. isnan accepts
    // whatever bit pattern the NaN has.
    double nan_result[1] = {2.0}, nan_private[1] = {nan};
    auto a = DopeVector<1>::whole(nan_result, 8, {1}), b = DopeVector<1>::whole(nan_private, 8, {1});
    _f90_reduction_final(a, b, OMP_RED_MAX, OMP_RED_REAL8);
    EXPECT_TRUE(std::isnan(nan_result[0])) << "MAX of a NaN private value";
}

TEST(ReductionCombination, AStridedSharedSectionTakesConsecutivePrivateElements) {
    double shared[10], priv[5] = {1, 2, 3, 4, 5};
    for (int i = 0; i < 10; ++i) shared[i] = 100 * i;
    auto whole = DopeVector<1>::whole(shared, 8, {10});
    auto section = whole.section({{{1, 9, 2}}});
    auto dp = DopeVector<1>::whole(priv, 8, {5});
    _f90_reduction_final(section, dp, OMP_RED_ADD, OMP_RED_REAL8);
    // Selected elements are paired with private ones by position, not by subscript. For i = 4, the
    // third selected element, priv[2] = 3 is added and 400 becomes 403; an odd i keeps 100 * i.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(shared[i], 100 * i + (i % 2 == 0 ? i / 2 + 1 : 0)) << i;

    // An extent of 0 changes nothing.
    auto empty = whole.section({{{1, 0, 1}}});
    _f90_reduction_final(empty, dp, OMP_RED_ADD, OMP_RED_REAL8);
    // The first combination left 0 + 1 here; adding priv[0] again would make it 2.
    EXPECT_EQ(shared[0], 1);
}

TEST(ReductionCombination, SimdLanesInterleavedAndBlocked) {
    int32_t priv[12];
    // A separate bit in each private element makes a sum show which elements went into it.
    for (int i = 0; i < 12; ++i) priv[i] = 1 << i;
    int32_t interleaved[3] = {0, 0, 0}, blocked[3] = {0, 0, 0};
    _f90_simd_reduction_final_array(interleaved, priv, 3, 4, 1, OMP_RED_ADD, OMP_RED_INT4);
    _f90_simd_reduction_final_array(blocked, priv, 3, 4, 0, OMP_RED_ADD, OMP_RED_INT4);
    for (int i = 0; i < 3; ++i) {
        // With 4 lanes, element i of the first lane is priv[4 * i] when interleaved and priv[i]
        // when blocked, so i = 1 gives 16 and 2. Bits from the other lanes would show up in the
        // sum, so the expected result takes in that one lane.
        EXPECT_EQ(interleaved[i], 1 << (4 * i)) << i;
        EXPECT_EQ(blocked[i], 1 << i) << i;
    }
}

// Every accepted (type, operator) pair on random arrays, contiguous and
// strided, against a loop written from the operators' definitions.
template <class T>
T reference(int op, T s, T p) {
    // __float128 is named separately because the standard trait need not cover it, and the integer
    // branch would not compile for it: make_unsigned has no counterpart to give.
    if constexpr (std::is_floating_point_v<T> || std::is_same_v<T, __float128>) {
        switch (op) {
        case OMP_RED_MUL: return s * p;
        case OMP_RED_MAX: return s > p ? s : p;
        case OMP_RED_MIN: return s < p ? s : p;
        default: return s + p;
        }
    } else {
        using U = std::make_unsigned_t<T>;
        // Unsigned arithmetic wraps where signed overflow would be undefined. MAX and MIN below go
        // back to s and p, because there the sign decides the result.
        const U a = static_cast<U>(s), b = static_cast<U>(p);
        // The stored form of true: -1 for a signed type, the largest value for an unsigned one.
        const T t = static_cast<T>(~U{0});
        switch (op) {
        case OMP_RED_ADD: case OMP_RED_SUB: return static_cast<T>(static_cast<U>(a + b));
        // Widening first keeps 16-bit operands from being promoted to int and overflowing there.
        case OMP_RED_MUL: return static_cast<T>(static_cast<U>(static_cast<uint64_t>(a) * b));
        case OMP_RED_MAX: return std::max(s, p);
        case OMP_RED_MIN: return std::min(s, p);
        case OMP_RED_AND: case OMP_RED_IAND: return static_cast<T>(a & b);
        case OMP_RED_OR: case OMP_RED_IOR: return static_cast<T>(a | b);
        case OMP_RED_IEOR: case OMP_RED_IEOR2: return static_cast<T>(a ^ b);
        case OMP_RED_EQV: return (a & 1) == (b & 1) ? t : T{0};
        default: return (a & 1) != (b & 1) ? t : T{0};
        }
    }
}

template <class T>
void check_type(int32_t type, std::initializer_list<int32_t> ops, std::mt19937_64 &rng) {
    for (int32_t op : ops) {
        for (int stride : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " op " << op << " stride " << stride);
            const int n = 1000;
            std::vector<T> shared(n * stride), priv(n), want;
            // Values run from -1000 to 1000 and wrap when T is unsigned or too narrow. Products
            // stay within 1,000,000 in magnitude, which a float holds exactly, so rounding cannot
            // upset the byte comparison below.
            for (auto &v : shared) v = static_cast<T>(static_cast<int64_t>(rng() % 2001) - 1000);
            for (auto &v : priv) v = static_cast<T>(static_cast<int64_t>(rng() % 2001) - 1000);
            // Starting from a full copy means that with stride 3 the elements between the selected
            // ones are compared too, and must be unchanged.
            want = shared;
            for (int i = 0; i < n; ++i) want[i * stride] = reference<T>(op, shared[i * stride], priv[i]);
            auto whole = DopeVector<1>::whole(shared.data(), sizeof(T), {n * stride});
            auto ds = stride == 1 ? whole : whole.section({{{1, n * stride, stride}}});
            auto dp = DopeVector<1>::whole(priv.data(), sizeof(T), {n});
            _f90_reduction_final(ds, dp, op, type);
            EXPECT_EQ(0, std::memcmp(shared.data(), want.data(), shared.size() * sizeof(T)));
        }
    }
}

TEST(ReductionCombination, EveryTypeAndOperatorMatchesTheReferenceLoop) {
    // The fixed seed repeats the same data on each run. The generator is passed by reference, so
    // the data for one type depends on the calls before it; adding or moving a call changes the
    // numbers that follow.
    std::mt19937_64 rng(42);
    // Operator codes as plain numbers. The neighbours of this range, 0 and 14, are among the codes
    // the next test expects to be refused.
    const auto integer_ops = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    const auto real_ops = {1, 2, 3, 4, 5};
    check_type<uint8_t>(OMP_RED_UINT1, integer_ops, rng);
    check_type<int8_t>(OMP_RED_INT1, integer_ops, rng);
    check_type<uint16_t>(OMP_RED_UINT2, integer_ops, rng);
    check_type<int16_t>(OMP_RED_INT2, integer_ops, rng);
    check_type<uint32_t>(OMP_RED_UINT4, integer_ops, rng);
    check_type<int32_t>(OMP_RED_INT4, integer_ops, rng);
    check_type<uint64_t>(OMP_RED_UINT8, integer_ops, rng);
    check_type<int64_t>(OMP_RED_INT8, integer_ops, rng);
    check_type<float>(OMP_RED_REAL4, real_ops, rng);
    check_type<double>(OMP_RED_REAL8, real_ops, rng);
    check_type<__float128>(OMP_RED_REAL16, real_ops, rng);
}

TEST(ReductionCombination, CodesItCannotCombineEndTheProgramBeforeAnyChange) {
    // The shared array lives in memory the parent sees after the child ends.
    auto *shared = static_cast<double *>(
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(shared, MAP_FAILED);
    double priv[4] = {1, 2, 3, 4};
    struct Case {
        const char *name;
        int32_t type, op;
    };
    const Case cases[] = {
        {"REAL(4) with .AND.", OMP_RED_REAL4, OMP_RED_AND},
        {"COMPLEX(4) with MAX", OMP_RED_COMPLEX4, OMP_RED_MAX},
        {"INTEGER(4) with operator 14", OMP_RED_INT4, 14},
        {"INTEGER(4) with operator 0", OMP_RED_INT4, 0},
        {"type code 11", 11, OMP_RED_ADD},
        {"type code 0", 0, OMP_RED_ADD},
    };
    for (const Case &c : cases) {
        for (int i = 0; i < 4; ++i) shared[i] = 9;
        for (int which = 0; which < 3; ++which) {
            auto r = run_in_child([&] {
                // The descriptors describe doubles whatever type code is passed, since a refused
                // pair must not get as far as touching an element.
                auto ds = DopeVector<1>::whole(shared, 8, {4});
                auto dp = DopeVector<1>::whole(priv, 8, {4});
                if (which == 0) _f90_reduction_final(ds, dp, c.op, c.type);
                if (which == 1) _f90_reduction_init_array(shared, 4, c.op, c.type);
                if (which == 2) _f90_simd_reduction_final_array(shared, priv, 4, 1, 0, c.op, c.type);
            });
            EXPECT_FALSE(r.exited && r.exit_status == 0) << c.name << ", entry " << which;
            if (!r.exited) {
                EXPECT_EQ(r.signal, SIGABRT) << c.name;
            }
            // Read in the parent after the child has ended. Four 9s show that the codes were
            // refused before the first store, not partway through the array.
            for (int i = 0; i < 4; ++i) EXPECT_EQ(shared[i], 9) << c.name << ", entry " << which;
        }
    }
    munmap(shared, 4096);
}

}  // namespace
