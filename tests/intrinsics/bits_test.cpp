// The bit intrinsics and the integer procedures by reference.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "kestrin.h"
#include "support/child.h"

namespace {

TEST(BitIntrinsics, IbitsIbsetIbclrBtest) {
    int16_t m1 = -1, p8 = 8, l8 = 8;
    // All sixteen bits of -1 are set, so the eight from position 8 give 0xFF. The field comes back
    // with zeros above it: 255, not -1.
    EXPECT_EQ(for_iibits(&m1, &p8, &l8), 255);
    int32_t x = 0x12345678, z = 0, full = 32, five = 5, neg = -1;
    EXPECT_EQ(for_jibits(&x, &z, &full), x);
    EXPECT_EQ(for_jibits(&x, &five, &z), 0);
    EXPECT_EQ(for_jibits(&x, &full, &z), 0);   // LEN = 0 at POS = BIT_SIZE too
    int16_t h16 = 16, h0 = 0;
    EXPECT_EQ(for_iibits(&m1, &h16, &h0), 0);
    EXPECT_EQ(for_jibits(&x, &five, &full), x);   // POS + LEN too large: I unchanged
    EXPECT_EQ(for_jibits(&x, &neg, &five), x);
    // Only bit 63 is set. A one-bit field there must read 1; an arithmetic shift without a mask
    // would read -1.
    int64_t km = INT64_MIN, k63 = 63, k1 = 1;
    EXPECT_EQ(for_kibits(&km, &k63, &k1), 1);

    int64_t k0 = 0, k40 = 40, k31 = 31, kneg = -1, k64 = 64, kall = -1;
    EXPECT_EQ(for_kibset(&k0, &k40), int64_t(1) << 40);
    // Bit 31 has to be made in 64 bits: a 32-bit mask would sign-extend and set bits 32 to 63 as
    // well.
    EXPECT_EQ(for_kibset(&k0, &k31), int64_t(1) << 31);
    EXPECT_EQ(for_kibset(&k0, &kneg), 0);
    EXPECT_EQ(for_kibset(&k0, &k64), 0);
    EXPECT_EQ(for_kibclr(&kall, &k63), INT64_MAX);
    // Position 64 is one past the last bit. Starting from -1 shows that the result is 0 and not
    // the unchanged operand, which the zero operand above cannot tell apart.
    EXPECT_EQ(for_kibclr(&kall, &k64), 0);
    // True is -1 from this entry, whereas k_btest further down answers 1.
    EXPECT_EQ(for_bktest(&km, &k63), -1);
    EXPECT_EQ(for_bktest(&km, &kneg), 0);
    EXPECT_EQ(for_bktest(&km, &k64), 0);
    int16_t s15 = 15, sm = INT16_MIN, s16 = 16;
    EXPECT_EQ(for_bitest(&sm, &s15), -1);
    EXPECT_EQ(for_bitest(&sm, &s16), 0);
    EXPECT_EQ(for_iibset(&sm, &s16), 0);

    // Arguments at odd addresses.
    alignas(8) unsigned char raw[24] = {};
    // The buffer is aligned to 8, so offsets 1 and 11 are both misaligned for an int64_t, and the
    // two values do not overlap. Bit 2 of 5 (binary 101) is set, hence true.
    int64_t v = 5, pos = 2;
    std::memcpy(raw + 1, &v, 8);
    std::memcpy(raw + 11, &pos, 8);
    EXPECT_EQ(for_bktest(reinterpret_cast<int64_t *>(raw + 1), reinterpret_cast<int64_t *>(raw + 11)), -1);
}

TEST(BitIntrinsics, ShiftsNeverOverflowTheirWidth) {
    int16_t m2 = -2, sm1 = -1;
    // The shift is logical in 16 bits: 0xFFFE becomes 0x7FFF. Shifting the sign-extended int would
    // give -1 instead.
    EXPECT_EQ(for_iishft(&m2, &sm1), 32767);
    int32_t one = 1, p32 = 32, m32 = -32, p33 = 33, big = INT32_MAX, small = INT32_MIN;
    // C++ leaves a shift by the width or more undefined, so the entry has to catch such counts and
    // give 0. INT32_MIN is the extreme case, as its magnitude does not fit in 32 bits.
    EXPECT_EQ(for_jishft(&one, &p32), 0);
    EXPECT_EQ(for_jishft(&one, &m32), 0);
    EXPECT_EQ(for_jishft(&one, &p33), 0);
    EXPECT_EQ(for_jishft(&one, &big), 0);
    EXPECT_EQ(for_jishft(&one, &small), 0);
    int64_t k40 = int64_t(1) << 40, k1 = 1, km63 = -63, kmin = INT64_MIN;
    EXPECT_EQ(for_kishft(&k40, &k1), int64_t(1) << 41);
    EXPECT_EQ(for_kishft(&kmin, &km63), 1);

    int32_t i = 0x0F0F1234, three = 3, zero = 0, size = 8, size1 = 9, m1 = -1, neg = -5, huge = INT32_MIN;
    EXPECT_EQ(for_jishftc(&i, &three, &zero), i);
    EXPECT_EQ(for_jishftc(&i, &size, &size), i);
    EXPECT_EQ(for_jishftc(&i, &size1, &size), for_jishftc(&i, &one, &size));
    EXPECT_EQ(for_jishftc(&i, &one, &size), 0x0F0F1268);
    EXPECT_EQ(for_jishftc(&i, &m1, &size), 0x0F0F121A);
    EXPECT_EQ(for_jishftc(&i, &huge, &size), i);   // |SHIFT| reduced modulo SIZE without overflow
    EXPECT_EQ(for_jishftc(&i, &neg, &p33), i);
    int8_t b = int8_t(0x81), b1 = 1, b8 = 8;
    EXPECT_EQ(for_i1shftc(&b, &b1, &b8), 0x03);
    int64_t kv = INT64_MIN, k64 = 64;
    EXPECT_EQ(for_kishftc(&kv, &k1, &k64), 1);
}

TEST(BitIntrinsics, Mvbits) {
    int32_t x = 0x5A, to = 0x7777, zero = 0, four = 4, len0 = 0, all = 32, neg = -1;
    int32_t before = to;
    for_jmvbits(&x, &zero, &len0, &to, &zero);
    EXPECT_EQ(to, before);
    for_jmvbits(&x, &zero, &four, &x, &four);   // FROM read before TO is written
    // The low four bits of 0x5A, 0xA, replace bits 4 to 7 and leave bits 0 to 3 alone: 0xAA.
    EXPECT_EQ(x, 0xAA);
    int32_t y = 0;
    for_jmvbits(&x, &zero, &all, &y, &zero);
    EXPECT_EQ(y, x);
    // A negative position on either side makes the call a no-op, so y still equals x after both.
    for_jmvbits(&x, &neg, &four, &y, &zero);
    for_jmvbits(&x, &zero, &four, &y, &neg);
    EXPECT_EQ(y, x);
    int64_t k = -1, kt = 0, k0 = 0, k64 = 64;
    for_kmvbits(&k, &k0, &k64, &kt, &k0);
    EXPECT_EQ(kt, -1);
    int8_t b = 0x0F, bt = 0, b0 = 0, b4 = 4;
    for_bmvbits(&b, &b0, &b4, &bt, &b4);
    EXPECT_EQ(bt, int8_t(0xF0));
}

TEST(BitIntrinsics, CountingFunctionsByKind) {
    EXPECT_EQ(for_jitrailz(0), 32);
    EXPECT_EQ(for_i1trailz(0), 8);
    EXPECT_EQ(for_iitrailz(0), 16);
    EXPECT_EQ(for_kitrailz(0), 64);
    EXPECT_EQ(for_jileadz(0), 32);
    EXPECT_EQ(for_i1leadz(0), 8);
    EXPECT_EQ(for_kileadz(-1), 0);
    // Counts are relative to the kind: 1 has 15 leading zeros in 16 bits, though 31 once promoted
    // to int.
    EXPECT_EQ(for_iileadz(1), 15);
    EXPECT_EQ(for_i1trailz(INT8_MIN), 7);
    EXPECT_EQ(for_kitrailz(INT64_MIN), 63);
    EXPECT_EQ(for_jiilen(0), 0);
    // The length leaves out the sign bit, so -1 needs no bits and INT8_MIN needs 7.
    EXPECT_EQ(for_jiilen(-1), 0);
    EXPECT_EQ(for_jiilen(1), 1);
    EXPECT_EQ(for_jiilen(INT32_MAX), 31);
    EXPECT_EQ(for_i1ilen(INT8_MIN), 7);
    EXPECT_EQ(for_kipopcnt(-1), 64);
    EXPECT_EQ(for_i1popcnt(-1), 8);
    EXPECT_EQ(for_iipopcnt(-1), 16);
    EXPECT_EQ(for_jipoppar(7), 1);
    EXPECT_EQ(for_jipoppar(0), 0);
    EXPECT_EQ(for_kipoppar(INT64_MIN), 1);
}

TEST(IntegerByReference, ArithmeticAtTheKindsEdges) {
    int32_t imin = INT32_MIN, m1 = -1, a = -7, b = 2, z = 0;
    // The quotient 2147483648 does not fit in 32 bits, and the plain C++ remainder is undefined
    // for this pair, so a divisor of -1 needs care to give 0.
    EXPECT_EQ(i_mod(&imin, &m1), 0);
    EXPECT_EQ(i_mod(&a, &b), -1);
    int8_t bmin = INT8_MIN, bm1 = -1;
    EXPECT_EQ(b_mod(&bmin, &bm1), 0);
    // 128 does not fit in 8 bits, so the magnitude wraps back to -128.
    EXPECT_EQ(b_abs(&bmin), INT8_MIN);
    EXPECT_EQ(i_abs(&a), 7);
    EXPECT_EQ(i_dim(&a, &b), 0);
    EXPECT_EQ(i_dim(&b, &a), 9);
    int64_t kmax = INT64_MAX, kmin = INT64_MIN;
    // The operands must be compared before subtracting: the true difference, 2^64 - 1, wraps to
    // -1, and a test on that sign would wrongly give 0.
    EXPECT_EQ(k_dim(&kmax, &kmin), -1);   // wraps in the kind
    EXPECT_EQ(k_sign(&kmin, &kmax), INT64_MIN);
    EXPECT_EQ(i_sign(&b, &a), -2);
    EXPECT_EQ(i_sign(&a, &z), 7);
    int16_t h = 0x0F0F, h2 = 0x00FF;
    EXPECT_EQ(h_iand(&h, &h2), 0x000F);
    EXPECT_EQ(h_ior(&h, &h2), 0x0FFF);
    EXPECT_EQ(h_ieor(&h, &h2), 0x0FF0);
    EXPECT_EQ(h_not(&h), int16_t(0xF0F0));
}

TEST(IntegerByReference, DivideByZeroIsMessage71) {
    // The error ends the process, so the call runs in a child. Either a nonzero exit status or
    // death by a signal passes.
    auto r = kst::test::run_in_child([] {
        int32_t a = 1, z = 0;
        i_mod(&a, &z);
    });
    EXPECT_FALSE(r.exited && r.exit_status == 0);
    EXPECT_NE(r.err.find("integer divide by zero"), std::string::npos) << r.err;
}

TEST(IntegerByReference, BitProceduresSetErrno) {
    struct Case {
        int64_t i, pos;
        int64_t btest, ibset;
        int err;
    } cases[] = {
        {int64_t(1) << 40, 40, 1, int64_t(1) << 40, 0},
        {0, 1, 0, 2, 0},
        {0, 63, 0, INT64_MIN, 0},
        {0, 65, 0, 0, ERANGE},
        {0, -1, 0, 0, EDOM},
    };
    for (const auto &c : cases) {
        // errno is cleared before each call so that a code left by an earlier one cannot satisfy
        // the check.
        errno = 0;
        EXPECT_EQ(k_btest(&c.i, &c.pos), c.btest) << c.pos;
        EXPECT_EQ(errno, c.err);
        errno = 0;
        EXPECT_EQ(k_ibset(&c.i, &c.pos), c.ibset) << c.pos;
        EXPECT_EQ(errno, c.err);
    }
    int32_t four = 4, two = 2, one = 1, three = 3, fifteen = 15, zero = 0;
    EXPECT_EQ(i_btest(&four, &two), 1);
    EXPECT_EQ(i_btest(&four, &one), 0);
    EXPECT_EQ(i_ibclr(&zero, &three), 0);
    EXPECT_EQ(i_ibclr(&fifteen, &three), 7);
    errno = 0;
    EXPECT_EQ(i_btest(nullptr, &two), 0);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    int32_t p40 = 40;
    EXPECT_EQ(i_btest(&four, &p40), 0);   // within the bound of 64, past the kind
    // Bit 40 does not exist in a 32-bit value, so 4 comes back as it was, with no errno; position
    // 65 in the table above does report ERANGE.
    EXPECT_EQ(i_ibset(&four, &p40), 4);
    EXPECT_EQ(errno, 0);
    int8_t b = 1, bneg = -1;
    EXPECT_EQ(b_ibclr(&b, &bneg), 0);
    EXPECT_EQ(errno, EDOM);
}

TEST(IntegerByReference, Ibits) {
    int16_t m1 = -1, h0 = 0, h16 = 16, h8 = 8;
    EXPECT_EQ(f_ibits2(&m1, &h0, &h16), -1);
    EXPECT_EQ(f_ibits2(&m1, &h8, &h8), 255);
    int8_t five = 5, b0 = 0, b1 = 1, b3 = 3, bm = -1, b9 = 9, b7 = 7;
    EXPECT_EQ(f_ibits1(&five, &b0, &b1), 1);
    errno = 0;
    // A zero length is a domain error for the f_ entry, while b_ibits below takes it as an empty
    // field.
    EXPECT_EQ(f_ibits1(&five, &b0, &b0), 0);
    EXPECT_EQ(errno, EDOM);
    errno = 0;
    EXPECT_EQ(b_ibits(&five, &b0, &b0), 0);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(b_ibits(&bm, &b3, &b3), 7);
    EXPECT_EQ(b_ibits(&bm, &b9, &b3), 0);   // out-of-range position, no undefined shift
    // A length past the top is cut at the kind's width: nine bits from 0 give all eight, and nine
    // bits from 7 give just one.
    EXPECT_EQ(b_ibits(&bm, &b0, &b9), -1);
    EXPECT_EQ(b_ibits(&bm, &b7, &b9), 1);
    int64_t k = -1, k60 = 60, k10 = 10, k0 = 0, kneg = -3;
    EXPECT_EQ(k_ibits(&k, &k60, &k10), 15);
    errno = 0;
    EXPECT_EQ(k_ibits(&k, &kneg, &k10), 0);
    EXPECT_EQ(errno, EDOM);
    EXPECT_EQ(k_ibits(nullptr, &k0, &k10), 0);
    EXPECT_EQ(errno, EINVAL);
}

TEST(IntegerByReference, Shifts) {
    int32_t one = 1, p32 = 32, m32 = -32;
    EXPECT_EQ(i_ishft(&one, &p32), 0);
    EXPECT_EQ(i_ishft(&one, &m32), 0);
    int8_t bm1 = -1;
    // One variable serves as value and count: 0xFF shifted right by one, logically, is 0x7F.
    EXPECT_EQ(b_ishft(&bm1, &bm1), 127);
    int16_t h1 = 1, hm1 = -1, h16 = 16, h0 = 0, hbig = INT16_MIN;
    EXPECT_EQ(h_ishftc(&h1, &hm1, &h16), int16_t(0x8000));
    EXPECT_EQ(h_ishftc(&h1, &hm1, &h0), 1);
    // -32768 is a multiple of 16, so the rotation comes full circle.
    EXPECT_EQ(h_ishftc(&h1, &hbig, &h16), 1);
    int64_t k = 3, k1 = 1, k64 = 64, kneg = -1;
    // Rotating 3 right by one sends bit 0 to bit 63 and bit 1 to bit 0, which is INT64_MIN + 1.
    EXPECT_EQ(k_ishftc(&k, &kneg, &k64), INT64_MIN + 1);
    EXPECT_EQ(k_ishftc(&k, &k1, &k64), 6);
}

}  // namespace
