// IEEE <-> VAX, IBM and Cray floating formats: known vectors, option
// checks, and every routine under every rounding option against the exact
// model of foreign_model.h.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "cvt.h"
#include "foreign_model.h"

namespace {

using model::Bytes;
using model::Fmt;
using Fortran = int (*)(const void *, const uint32_t *, void *);

struct Routine {
    const char *name;
    cvt_foreign_routine plain;
    Fortran underscore, upper;
    Fmt from, to;
};

#define R(lower, UPPER, from, to) {#lower, lower, lower##_, UPPER, Fmt::from, Fmt::to}
const Routine kRoutines[] = {
    R(cvt_vax_f_to_ieee_single, CVT_VAX_F_TO_IEEE_SINGLE, vax_f, ieee_s),
    R(cvt_vax_d_to_ieee_double, CVT_VAX_D_TO_IEEE_DOUBLE, vax_d, ieee_t),
    R(cvt_vax_g_to_ieee_double, CVT_VAX_G_TO_IEEE_DOUBLE, vax_g, ieee_t),
    R(cvt_vax_h_to_ieee_double, CVT_VAX_H_TO_IEEE_DOUBLE, vax_h, ieee_t),
    R(cvt_cray_to_ieee_single, CVT_CRAY_TO_IEEE_SINGLE, cray, ieee_s),
    R(cvt_cray_to_ieee_double, CVT_CRAY_TO_IEEE_DOUBLE, cray, ieee_t),
    R(cvt_ibm_short_to_ieee_single, CVT_IBM_SHORT_TO_IEEE_SINGLE, ibm_s, ieee_s),
    R(cvt_ibm_long_to_ieee_double, CVT_IBM_LONG_TO_IEEE_DOUBLE, ibm_l, ieee_t),
    R(cvt_ieee_single_to_vax_f, CVT_IEEE_SINGLE_TO_VAX_F, ieee_s, vax_f),
    R(cvt_ieee_double_to_vax_d, CVT_IEEE_DOUBLE_TO_VAX_D, ieee_t, vax_d),
    R(cvt_ieee_double_to_vax_g, CVT_IEEE_DOUBLE_TO_VAX_G, ieee_t, vax_g),
    R(cvt_ieee_double_to_vax_h, CVT_IEEE_DOUBLE_TO_VAX_H, ieee_t, vax_h),
    R(cvt_ieee_single_to_cray, CVT_IEEE_SINGLE_TO_CRAY, ieee_s, cray),
    R(cvt_ieee_double_to_cray, CVT_IEEE_DOUBLE_TO_CRAY, ieee_t, cray),
    R(cvt_ieee_single_to_ibm_short, CVT_IEEE_SINGLE_TO_IBM_SHORT, ieee_s, ibm_s),
    R(cvt_ieee_double_to_ibm_long, CVT_IEEE_DOUBLE_TO_IBM_LONG, ieee_t, ibm_l),
};
#undef R

const Routine &routine(const char *name) {
    for (const auto &r : kRoutines)
        if (std::strcmp(r.name, name) == 0) return r;
    ADD_FAILURE() << name;
    return kRoutines[0];
}

Bytes bytes(std::initializer_list<int> v) {
    Bytes b{};
    int i = 0;
    for (int x : v) b[i++] = static_cast<unsigned char>(x);
    return b;
}

struct Vector {
    const char *routine;
    uint32_t opt;
    Bytes in;
    int status;
    Bytes out;
};

using model::be_raw;
using model::le_raw;

TEST(Foreign, KnownVectors) {
    const uint64_t one_p47_p48 = 0x3FF0000000000000ull | (uint64_t{1} << 5) | (uint64_t{1} << 4);
    const Vector cases[] = {
        // VAX F 1.0 and its neighbours in the subnormal range.
        {"cvt_vax_f_to_ieee_single", 0, bytes({0x80, 0x40, 0, 0}), 0, le_raw(0x3F800000, 4)},
        {"cvt_vax_f_to_ieee_single", 0x400000, bytes({0x80, 0x40, 0, 0}), 0, bytes({0x3F, 0x80, 0, 0})},
        {"cvt_vax_f_to_ieee_single", 0, bytes({0x80, 0x00, 0, 0}), 0, le_raw(0x00200000, 4)},
        {"cvt_vax_f_to_ieee_single", 0, bytes({0x00, 0x01, 0, 0}), 0, le_raw(0x00400000, 4)},
        {"cvt_vax_f_to_ieee_single", 0, bytes({0x7F, 0x00, 0x12, 0x34}), 0, le_raw(0, 4)},  // dirty zero
        {"cvt_vax_f_to_ieee_single", 0, bytes({0x00, 0x80, 0, 0}), 13, le_raw(0x7FBFFFFF, 4)},
        {"cvt_vax_f_to_ieee_single", 0, bytes({0xC0, 0xC2, 0, 0}), 0, le_raw(0xC1C00000, 4)},  // -24
        // IBM short.
        {"cvt_ibm_short_to_ieee_single", 0, be_raw(0x41100000, 4), 0, le_raw(0x3F800000, 4)},
        {"cvt_ibm_short_to_ieee_single", 0, be_raw(0xC276A000, 4), 0, le_raw(0xC2ED4000, 4)},
        {"cvt_ibm_short_to_ieee_single", 0, be_raw(0x41010000, 4), 13, le_raw(0x7FBFFFFF, 4)},
        {"cvt_ibm_short_to_ieee_single", 0, be_raw(0x80000000, 4), 0, le_raw(0x80000000, 4)},
        {"cvt_ibm_short_to_ieee_single", 0, be_raw(0x7FFFFFFF, 4), 8, le_raw(0x7F800000, 4)},
        {"cvt_ieee_single_to_ibm_short", 0, le_raw(0x3F800000, 4), 0, be_raw(0x41100000, 4)},
        {"cvt_ieee_single_to_ibm_short", 0, le_raw(0xC2ED4000, 4), 0, be_raw(0xC276A000, 4)},
        {"cvt_ieee_single_to_ibm_short", 0, le_raw(0x80000000, 4), 0, be_raw(0x80000000, 4)},
        {"cvt_ieee_single_to_ibm_short", 0, le_raw(0x00000001, 4), 0, be_raw(0x1B800000, 4)},
        {"cvt_ieee_single_to_ibm_short", 0, le_raw(0x3F800001, 4), 0, be_raw(0x41100000, 4)},
        {"cvt_ieee_single_to_ibm_short", 0x4000, le_raw(0x3F800001, 4), 0, be_raw(0x41100001, 4)},
        {"cvt_ieee_single_to_ibm_short", 0, le_raw(0x7FC00000, 4), 13, be_raw(0xFF000000, 4)},
        // Cray.
        {"cvt_cray_to_ieee_double", 0, be_raw(0x4001800000000000, 8), 0, le_raw(0x3FF0000000000000, 8)},
        {"cvt_cray_to_ieee_double", 0, be_raw(0x1FFF800000000000, 8), 13, le_raw(0x7FF7FFFFFFFFFFFF, 8)},
        {"cvt_cray_to_ieee_double", 0, be_raw(0x6000800000000000, 8), 13, le_raw(0x7FF7FFFFFFFFFFFF, 8)},
        {"cvt_cray_to_ieee_double", 0, be_raw(0x4001400000000000, 8), 13, le_raw(0x7FF7FFFFFFFFFFFF, 8)},
        {"cvt_cray_to_ieee_single", 0, be_raw(0x4081800000000000, 8), 8, le_raw(0x7F800000, 4)},
        {"cvt_cray_to_ieee_single", 0x2000, be_raw(0x4081800000000000, 8), 8, le_raw(0x7F7FFFFF, 4)},
        {"cvt_cray_to_ieee_single", 0x8000, be_raw(0x4081800000000000, 8), 8, le_raw(0x7F7FFFFF, 4)},
        {"cvt_cray_to_ieee_single", 0, be_raw(0x3F00800000000000, 8), 0, le_raw(0, 4)},
        {"cvt_cray_to_ieee_single", 0x1000, be_raw(0x3F00800000000000, 8), 9, le_raw(0, 4)},
        // Tiny values under a directed mode away from zero: smallest subnormal.
        {"cvt_cray_to_ieee_single", 0x4000, be_raw(0x3F00800000000000, 8), 0, le_raw(1, 4)},
        {"cvt_cray_to_ieee_single", 0x8000, be_raw(0xBF00800000000000, 8), 0, le_raw(0x80000001, 4)},
        {"cvt_cray_to_ieee_single", 0x8000, be_raw(0x3F00800000000000, 8), 0, le_raw(0, 4)},
        {"cvt_ieee_single_to_cray", 0, le_raw(0x3F800000, 4), 0, be_raw(0x4001800000000000, 8)},
        {"cvt_ieee_double_to_cray", 0, le_raw(0x7FF8000000000000, 8), 13, be_raw(0x6000000000000000, 8)},
        {"cvt_ieee_double_to_cray", 0, le_raw(0xFFF0000000000000, 8), 16, be_raw(0xE000000000000000, 8)},
        {"cvt_ieee_double_to_cray", 0, le_raw(one_p47_p48, 8), 0, be_raw(0x4001800000000002, 8)},
        {"cvt_ieee_double_to_cray", 0x2000, le_raw(one_p47_p48, 8), 0, be_raw(0x4001800000000001, 8)},
        // VAX targets.
        {"cvt_ieee_single_to_vax_f", 0, le_raw(0x3F800000, 4), 0, bytes({0x80, 0x40, 0, 0})},
        {"cvt_ieee_single_to_vax_f", 0x400000, be_raw(0x3F800000, 4), 0, bytes({0x80, 0x40, 0, 0})},
        {"cvt_ieee_single_to_vax_f", 0, le_raw(0x80000000, 4), 0, bytes({0, 0, 0, 0})},
        {"cvt_ieee_single_to_vax_f", 0, le_raw(0x7F000000, 4), 8, bytes({0x00, 0x80, 0, 0})},
        {"cvt_ieee_single_to_vax_f", 0x2000, le_raw(0x7F000000, 4), 8, bytes({0xFF, 0x7F, 0xFF, 0xFF})},
        {"cvt_ieee_single_to_vax_f", 0, le_raw(0x00000001, 4), 0, bytes({0, 0, 0, 0})},
        {"cvt_ieee_single_to_vax_f", 0x1000, le_raw(0x00000001, 4), 9, bytes({0, 0, 0, 0})},
        {"cvt_ieee_single_to_vax_f", 0x4000, le_raw(0x00000001, 4), 0, bytes({0x80, 0, 0, 0})},
        {"cvt_ieee_single_to_vax_f", 0x8000, le_raw(0x80000001, 4), 0, bytes({0x80, 0x80, 0, 0})},
        {"cvt_ieee_single_to_vax_f", 0, le_raw(0x7F800000, 4), 15, bytes({0x00, 0x80, 0, 0})},
        {"cvt_ieee_double_to_vax_g", 0, le_raw(0x3FF0000000000000, 8), 0, bytes({0x10, 0x40, 0, 0, 0, 0, 0, 0})},
        {"cvt_ieee_double_to_vax_d", 0, le_raw(0x3FF0000000000000, 8), 0, bytes({0x80, 0x40, 0, 0, 0, 0, 0, 0})},
        {"cvt_ieee_double_to_vax_d", 0, le_raw(0x7FF0000000000000, 8), 15, bytes({0x00, 0x80, 0, 0, 0, 0, 0, 0})},
        {"cvt_ieee_double_to_vax_d", 0, le_raw(0xFFF0000000000000, 8), 16, bytes({0x00, 0x80, 0, 0, 0, 0, 0, 0})},
        {"cvt_ieee_double_to_vax_h", 0, le_raw(0x3FF0000000000000, 8), 0, bytes({0x01, 0x40})},
        {"cvt_ieee_double_to_ibm_long", 0, le_raw(0x7FF0000000000000, 8), 0, be_raw(0x7FFFFFFFFFFFFFFF, 8)},
        {"cvt_ieee_double_to_ibm_long", 0, le_raw(0xC05DA80000000000, 8), 0, be_raw(0xC276A00000000000, 8)},
        {"cvt_ibm_long_to_ieee_double", 0, be_raw(0x4110000000000000, 8), 0, le_raw(0x3FF0000000000000, 8)},
        // IBM holds exponent field 0 with any nonzero first digit: down to 16^-65.
        {"cvt_ieee_double_to_ibm_long", 0, le_raw(0x2FEECCA2280FA549, 8), 0, be_raw(0x00F66511407D2A48, 8)},
        {"cvt_ieee_double_to_ibm_long", 0, le_raw(0xAFBFFFFFFFFFFFFF, 8), 0, be_raw(0x801FFFFFFFFFFFFF, 8)},
        {"cvt_ieee_double_to_ibm_long", 0, le_raw(0x2FB0000000000000, 8), 0, be_raw(0x0010000000000000, 8)},
        {"cvt_ieee_double_to_ibm_long", 0, le_raw(0x2FA0000000000000, 8), 0, be_raw(0, 8)},
        {"cvt_ieee_double_to_ibm_long", 0x1000, le_raw(0x2FA0000000000000, 8), 9, be_raw(0, 8)},
        {"cvt_ieee_double_to_ibm_long", 0x4000, le_raw(0x2FA0000000000000, 8), 0, be_raw(0x0010000000000000, 8)},
        {"cvt_ibm_long_to_ieee_double", 0, be_raw(0x0010000000000000, 8), 0, le_raw(0x2FB0000000000000, 8)},
        {"cvt_vax_h_to_ieee_double", 0, bytes({0x01, 0x40}), 0, le_raw(0x3FF0000000000000, 8)},
        {"cvt_vax_h_to_ieee_double", 0, bytes({0x00, 0x80}), 13, le_raw(0x7FF7FFFFFFFFFFFF, 8)},
        {"cvt_vax_h_to_ieee_double", 0, bytes({0xFF, 0x7F, 0xFF, 0xFF}), 8, le_raw(0x7FF0000000000000, 8)},
    };
    for (const auto &c : cases) {
        const Routine &r = routine(c.routine);
        Bytes out;
        out.fill(0xEE);
        int st = r.plain(c.in.data(), c.opt, out.data());
        int n = model::size_of(r.to);
        EXPECT_EQ(st, c.status) << c.routine << " " << model::hex(c.in, model::size_of(r.from));
        EXPECT_EQ(model::hex(out, n), model::hex(c.out, n))
            << c.routine << " opt " << std::hex << c.opt << " in " << model::hex(c.in, model::size_of(r.from));
        for (int i = n; i < 16; ++i) EXPECT_EQ(out[i], 0xEE) << c.routine << " wrote past the result";
    }
}

// VAX D whose three lowest bits are 1, 0, 0: exactly half a unit of a double.
TEST(Foreign, VaxDTieByMode) {
    // 1 + 2^-53 : word 0 = 0x4080, fraction bit 53 set (bit 2 of word 3).
    Bytes in = bytes({0x80, 0x40, 0, 0, 0, 0, 0x04, 0x00});
    Bytes odd = bytes({0x80, 0x40, 0, 0, 0, 0, 0x0C, 0x00});  // 1 + 2^-52 + 2^-53
    struct {
        const Bytes &in;
        uint32_t opt;
        uint64_t out;
    } cases[] = {
        {in, 0, 0x3FF0000000000000},        {in, 0x200000, 0x3FF0000000000001},
        {in, 0x2000, 0x3FF0000000000000},   {odd, 0, 0x3FF0000000000002},
        {odd, 0x2000, 0x3FF0000000000001},  {in, 0x4000, 0x3FF0000000000001},
        {in, 0x8000, 0x3FF0000000000000},
    };
    for (const auto &c : cases) {
        uint64_t out = 0;
        EXPECT_EQ(cvt_vax_d_to_ieee_double(c.in.data(), c.opt, &out), 0);
        EXPECT_EQ(out, c.out) << std::hex << c.opt;
    }
}

TEST(Foreign, BadOptionsLeaveResultUntouched) {
    const uint32_t bad[] = {0x100000 | 0x200000, 0x2000 | 0x4000, 0x2000 | 0x8000, 0x1, 0x800000,
                            0x10000, 0x80000000u};
    Bytes in{};
    in[0] = 0x41;
    in[1] = 0x10;
    for (const auto &r : kRoutines) {
        for (uint32_t opt : bad) {
            Bytes out;
            out.fill(0xEE);
            EXPECT_EQ(r.plain(in.data(), opt, out.data()), CVT_INVALID_OPTIONS) << r.name << " " << opt;
            EXPECT_EQ(r.underscore(in.data(), &opt, out.data()), CVT_INVALID_OPTIONS);
            EXPECT_EQ(r.upper(in.data(), &opt, out.data()), CVT_INVALID_OPTIONS);
            for (unsigned char b : out) ASSERT_EQ(b, 0xEE) << r.name;
        }
    }
}

// ---------------------------------------------------------------------------
// Random sources, every option word, against the model.

struct Layout {
    int total, exp_bits;
    int frac_bits() const { return total - 1 - exp_bits; }
};
Layout layout(Fmt f) {
    switch (f) {
    case Fmt::ieee_s: return {32, 8};
    case Fmt::ieee_t: return {64, 11};
    case Fmt::vax_f: return {32, 8};
    case Fmt::vax_d: return {64, 8};
    case Fmt::vax_g: return {64, 11};
    case Fmt::vax_h: return {128, 15};
    case Fmt::ibm_s: return {32, 7};
    case Fmt::ibm_l: return {64, 7};
    case Fmt::cray: return {64, 15};
    }
    return {};
}

// Raw bytes of a format from one integer with the fraction in its low bits
// (VAX words most significant first, IBM and Cray big-endian, IEEE in the
// given order).
Bytes from_int(Fmt f, model::u128 v, bool be) {
    int n = model::size_of(f);
    Bytes b{};
    if (model::is_vax(f)) {
        for (int i = n / 2 - 1; i >= 0; --i, v >>= 16) {
            b[2 * i] = static_cast<unsigned char>(v);
            b[2 * i + 1] = static_cast<unsigned char>(v >> 8);
        }
    } else if (f == Fmt::ibm_s || f == Fmt::ibm_l || f == Fmt::cray || be) {
        for (int i = n - 1; i >= 0; --i, v >>= 8) b[i] = static_cast<unsigned char>(v);
    } else {
        for (int i = 0; i < n; ++i, v >>= 8) b[i] = static_cast<unsigned char>(v);
    }
    return b;
}

// Exponent field that puts the leading bit of a normal value at 2^l.
long field_for(Fmt f, int l) {
    switch (f) {
    case Fmt::ieee_s: return l + 127;
    case Fmt::ieee_t: return l + 1023;
    case Fmt::vax_f:
    case Fmt::vax_d: return l + 129;
    case Fmt::vax_g: return l + 1025;
    case Fmt::vax_h:
    case Fmt::cray: return l + 16385;
    default: return (l + 1 + 256) / 4;  // IBM: 16^(q - 64), shifted to stay positive
    }
}

struct Gen {
    std::mt19937_64 rng;
    model::u128 bits(int n) {
        model::u128 v = (model::u128{rng()} << 64) | rng();
        return n == 128 ? v : v & ((model::u128{1} << n) - 1);
    }
    // A source value, often near the target's range limits or a tie.
    Bytes source(Fmt from, Fmt to, bool be) {
        Layout lo = layout(from);
        model::Target t = model::target(to);
        int fb = lo.frac_bits();
        model::u128 v = bits(lo.total);
        if (rng() % 3 != 0) {
            // Aim the leading bit near the target's limits, or near 1.
            int base = (int[]){t.lmin, t.lmax, 0}[rng() % 3];
            int l = base - 40 + static_cast<int>(rng() % 72);
            long e = field_for(from, l);
            long top = (1L << lo.exp_bits) - 1;
            e = e < 0 ? 0 : e > top ? top : e;
            v = (v & ~(model::u128(top) << fb)) | (model::u128(e) << fb);
        }
        if (rng() % 2) {  // clear low fraction bits, perhaps leaving one: ties
            int k = static_cast<int>(rng() % (fb + 1));
            if (k > 0) {
                v &= ~((model::u128{1} << k) - 1);
                if (rng() % 2) v |= model::u128{1} << (k - 1);
            }
        }
        return from_int(from, v, be);
    }
};

TEST(Foreign, RandomAgainstExactModel) {
    const uint32_t modes[] = {0, 0x2000, 0x4000, 0x8000, 0x100000, 0x200000};
    Gen g{std::mt19937_64(20261231)};
    for (const auto &r : kRoutines) {
        int failures = 0;
        for (int i = 0; i < 30000 && failures < 10; ++i) {
            uint32_t opt = modes[g.rng() % 6];
            if (g.rng() % 2) opt |= 0x1000;
            if (g.rng() % 4 == 0) opt |= 0x400000;
            bool be = opt & 0x400000;
            Bytes in = g.source(r.from, r.to, be && model::is_ieee(r.from));
            model::Value src = model::decode(r.from, in, be && model::is_ieee(r.from));
            model::Expect want = model::convert(src, r.from, r.to, opt);
            Bytes out{};
            int st = r.plain(in.data(), opt, out.data());
            std::string why = model::check(want, r.to, out, st, be);
            if (i % 8 == 0) {  // the Fortran twins give the same answer
                Bytes o2{}, o3{};
                EXPECT_EQ(r.underscore(in.data(), &opt, o2.data()), st);
                EXPECT_EQ(r.upper(in.data(), &opt, o3.data()), st);
                EXPECT_EQ(o2, out);
                EXPECT_EQ(o3, out);
            }
            if (!why.empty()) {
                ++failures;
                ADD_FAILURE() << r.name << " opt " << std::hex << opt << " in "
                              << model::hex(in, model::size_of(r.from)) << " out "
                              << model::hex(out, model::size_of(r.to)) << ": " << why;
            }
        }
    }
}

}  // namespace
