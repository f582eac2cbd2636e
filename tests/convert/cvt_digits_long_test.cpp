// Digits of random binary32, binary64 and binary128 values in every
// rounding mode and at many digit counts, against the exact big-integer
// model (itself checked against glibc's printf), and binary64 against
// std::to_chars.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cvt_ieee.h"
// The exact model, compiled into the test as a reference.
#include "../../convert/cvt_bignum.cpp"

namespace {

using kst::cvt::big::exact_decimal;
using kst::cvt::big::u128;

// Mode 6 takes ties away from zero and is checked against the model only; the tables paired with
// fesetround leave it out.
constexpr unsigned kModes[] = {0, 1, 2, 4, 6};
constexpr uint32_t B31 = 0x80000000u;

struct parts {
    u128 m;
    int e2;
    bool neg;
    bool finite;
};

// Unpacks raw bits by format: 0 is binary32 in the low half of lo, 1 is binary64 in lo, anything
// else is binary128 with its upper 64 bits in hi.
parts parts_of(int fmt, uint64_t lo, uint64_t hi) {
    if (fmt == 0) {
        uint32_t b = uint32_t(lo);
        uint32_t be = (b >> 23) & 0xFF, f = b & 0x7FFFFF;
        // 150 is the bias 127 plus 23 fraction bits: 1.0f has field 127, so m = 2^23 and e2 = -23.
        // Field 0 has no implied bit and uses the scale of field 1.
        return {be ? u128(f | 0x800000) : u128(f), be ? int(be) - 150 : -149, bool(b >> 31), be != 0xFF};
    }
    if (fmt == 1) {
        uint32_t be = uint32_t(lo >> 52) & 0x7FF;
        uint64_t f = lo & ((1ULL << 52) - 1);
        return {be ? u128(f | (1ULL << 52)) : u128(f), be ? int(be) - 1075 : -1074, bool(lo >> 63), be != 0x7FF};
    }
    uint32_t be = uint32_t(hi >> 48) & 0x7FFF;
    u128 f = (u128(hi & ((1ULL << 48) - 1)) << 64) | lo;
    // The same scheme with bias 16383 and 112 fraction bits.
    return {be ? (f | (u128(1) << 112)) : f, be ? int(be) - 16495 : -16494, bool(hi >> 63), be != 0x7FFF};
}

// The generator's result for one request, as "digits@exp" (or "zero").
std::string generated(int fmt, uint64_t lo, uint64_t hi, int ndig, int frac, uint32_t opt) {
    std::vector<char> buf(size_t(ndig) + 16);
    int32_t first, end, exp, cls, st;
    if (fmt == 0) {
        float f;
        uint32_t b = uint32_t(lo);
        memcpy(&f, &b, 4);
        cvtas_s_to_a(ndig, frac, opt, buf.data(), &first, &end, &exp, &cls, &st, f);
    } else if (fmt == 1) {
        double d;
        memcpy(&d, &lo, 8);
        cvtas_t_to_a(ndig, frac, opt, buf.data(), &first, &end, &exp, &cls, &st, d);
    } else {
        cvtas_x_to_a(lo, hi, ndig, frac, opt, buf.data(), &first, &end, &exp, &cls, &st);
    }
    // Status 11 is taken as a zero result before first, end and exp are used; expected() gives the
    // same word for it.
    if (st == 11) return "zero";
    // The text must end in a NUL at end. If not, the returned words match no wanted string, so the
    // comparison fails.
    if (buf[size_t(end)] != 0) return "no NUL";
    return std::string(buf.data() + first, size_t(end - first)) + "@" + std::to_string(exp);
}

// Builds the string that generated() must return. In fixed form the model rounds at frac places
// and ndig only caps the digits; otherwise ndig is the digit count itself.
std::string expected(const parts &p, unsigned mode, bool fixed, int ndig, int frac) {
    if (p.m == 0) return "zero";
    std::vector<char> out(size_t(ndig) + 16);
    auto r = exact_decimal(p.m, p.e2, p.neg, mode, fixed, fixed ? frac : ndig, ndig, out.data());
    if (r.ndigits == 0) return "zero";
    std::string s(out.data(), size_t(r.ndigits));
    // Rounding left of the point leaves the model's digits short, so zeros are added up to the
    // point or the cap: 62 at frac -2 is "1" with exponent 3 and becomes "100@3".
    if (fixed && frac < 0)
        while (int(s.size()) < std::min(r.exp, ndig)) s += '0';
    return s + "@" + std::to_string(r.exp);
}

// Random values of one format, a random request each, every mode.
void check_random(int fmt, int count, uint64_t seed, int *failures) {
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 rng(seed);
    for (int i = 0; i < count && *failures < 10; ++i) {
        uint64_t lo = rng(), hi = rng();
        if (fmt == 0) lo &= 0xFFFFFFFF;
        // bias a third of the values towards ordinary magnitudes
        if (i % 3 == 0) {
            // The chosen exponents give magnitudes from about 2^-31 to 2^32 for singles, and about
            // 2^-63 to 2^64 for the other two formats.
            if (fmt == 0) lo = (lo & 0x807FFFFF) | (uint64_t(0x60 + rng() % 64) << 23);
            else if (fmt == 1) lo = (lo & 0x800FFFFFFFFFFFFFULL) | (uint64_t(0x3C0 + rng() % 128) << 52);
            else hi = (hi & 0x8000FFFFFFFFFFFFULL) | (uint64_t(0x3FC0 + rng() % 128) << 48);
        }
        parts p = parts_of(fmt, lo, hi);
        if (!p.finite) continue;
        bool fixed = rng() & 1;
        int maxdig = fmt == 0 ? 12 : (fmt == 1 ? 20 : 40);
        int ndig = 1 + int(rng() % (i % 50 == 0 ? 120 : maxdig));
        // frac runs from -3 to 36, so rounding left of the point is covered too.
        int frac = fixed ? int(rng() % 40) - 3 : 0;
        // In fixed form ndig becomes a cap of 60 to 119 digits, which very large values do reach;
        // both sides get the same cap.
        if (fixed) ndig = 60 + int(rng() % 60);
        unsigned mode = kModes[rng() % 5];
        // The mode sits from bit 22 up, and the low bits choose fixed places (2) or a digit count
        // (1). Mode 4 in fixed form gives 0x81000002.
        uint32_t opt = B31 | (mode << 22) | (fixed ? 0x2 : 0x1);
        std::string got = generated(fmt, lo, hi, ndig, frac, opt);
        std::string want = expected(p, mode, fixed, ndig, frac);
        if (got != want) {
            ++*failures;
            ADD_FAILURE() << "fmt " << fmt << " bits " << std::hex << hi << ":" << lo << std::dec
                          << " ndig " << ndig << " frac " << frac << " fixed " << fixed << " mode "
                          << mode << "\n got  " << got << "\n want " << want;
        }
    }
}

void run_threads(int fmt, int total) {
    constexpr int kThreads = 4;
    // Each thread counts in its own element, so no lock is needed; the array is read only after
    // the joins.
    int failures[kThreads] = {};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back(check_random, fmt, total / kThreads, 1000 + 17 * t + fmt, &failures[t]);
    for (auto &t : ts) t.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace

TEST(DigitsExact, RandomSingles) { run_threads(0, 1000000); }
TEST(DigitsExact, RandomDoubles) { run_threads(1, 1000000); }
TEST(DigitsExact, RandomQuads) { run_threads(2, 1000000); }

TEST(DigitsExact, HalfwayCases) {
    // n * 2^-j ends in the digit 5: a tie one place before its last digit.
    std::mt19937_64 rng(99);
    int failures = 0;
    for (int i = 0; i < 200000 && failures < 10; ++i) {
        int j = 1 + int(rng() % 40);
        // Making n odd keeps all j binary places in use, which is what puts a 5 at the end.
        uint64_t n = (rng() % (1ULL << 20)) | 1;
        double v = std::ldexp(double(n), -j) * ((i & 1) ? -1 : 1);
        // significant digits of the exact value
        char tmp[128];
        // With n below 2^20 and j at most 40, sixty places hold the value exactly, so the digits
        // counted from this text are the true ones.
        snprintf(tmp, sizeof tmp, "%.60e", std::fabs(v));
        std::string s(tmp, strchr(tmp, 'e') - tmp);
        s.erase(1, 1);
        while (s.size() > 1 && s.back() == '0') s.pop_back();
        // One digit fewer than the exact value has puts the cut right before the final 5. 2.5
        // gives "25" and nd = 1, so mode 0 wants 2 and mode 6 wants 3. A value of one digit, such
        // as 0.5, has no such cut and is skipped.
        int nd = int(s.size()) - 1;
        if (nd < 1) continue;
        uint64_t lo;
        memcpy(&lo, &v, 8);
        parts p = parts_of(1, lo, 0);
        for (unsigned mode : kModes) {
            std::string got = generated(1, lo, 0, nd, 0, B31 | (mode << 22) | 0x1);
            std::string want = expected(p, mode, false, nd, 0);
            if (got != want) {
                ++failures;
                ADD_FAILURE() << v << " nd " << nd << " mode " << mode << " got " << got << " want " << want;
            }
            float f = float(v);
            // When the float holds the same value, the string wanted for the double must come out
            // of the single routine as well.
            if (double(f) == v) {
                uint64_t fb = 0;
                memcpy(&fb, &f, 4);
                got = generated(0, fb, 0, nd, 0, B31 | (mode << 22) | 0x1);
                if (got != want) {
                    ++failures;
                    ADD_FAILURE() << "single " << v << " nd " << nd << " mode " << mode << " got " << got;
                }
            }
        }
    }
}

TEST(DigitsToChars, ScientificAndFixedEveryPrecision) {
    std::mt19937_64 rng(5);
    int failures = 0;
    for (int i = 0; i < 120000 && failures < 10; ++i) {
        uint64_t lo = rng();
        if (i % 2) lo = (lo & 0x800FFFFFFFFFFFFFULL) | (uint64_t(0x3C0 + rng() % 128) << 52);
        double v;
        memcpy(&v, &lo, 8);
        if (!std::isfinite(v) || v == 0) continue;
        for (int prec = 0; prec <= 17; ++prec) {
            // The longest text is a fixed one: 309 digits before the point, 17 after, the point
            // and a sign, which fits.
            char ref[400];
            auto r = std::to_chars(ref, ref + sizeof ref, v, std::chars_format::scientific, prec);
            std::string sref(ref, r.ptr);
            size_t epos = sref.find('e');
            std::string dig;
            for (size_t c = 0; c < epos; ++c)
                if (isdigit(static_cast<unsigned char>(sref[c]))) dig += sref[c];
            int exp10 = atoi(sref.c_str() + epos + 1) + 1;
            // prec counts places after the first digit, hence prec + 1 digits. The mode bits stay
            // 0, to nearest with ties to even, as to_chars rounds.
            std::string got = generated(1, lo, 0, prec + 1, 0, B31 | 0x1);
            std::string want = dig + "@" + std::to_string(exp10);
            if (got != want) {
                ++failures;
                ADD_FAILURE() << sref << " got " << got;
            }
            // fixed: digits after the point; compare the whole digit string
            r = std::to_chars(ref, ref + sizeof ref, v, std::chars_format::fixed, prec);
            std::string fref(ref, r.ptr), fd;
            for (char c : fref)
                if (isdigit(static_cast<unsigned char>(c))) fd += c;
            // Generated digits start at the first nonzero one, so 0.01 must shrink from "001" to
            // "1". Text of zeros only becomes empty, to match "zero".
            size_t nz = fd.find_first_not_of('0');
            fd = nz == std::string::npos ? "" : fd.substr(nz);
            // 400 digits is above the longest fixed result here, so the cap never cuts it. Only
            // digits are compared in this form, not the exponent.
            got = generated(1, lo, 0, 400, prec, B31 | 0x2);
            std::string gd = got == "zero" ? "" : got.substr(0, got.find('@'));
            if (gd != fd) {
                ++failures;
                ADD_FAILURE() << fref << " fixed got " << got;
            }
        }
    }
}

#include <cfenv>
#include <dlfcn.h>

TEST(DigitsQuadmath, ScientificInEveryIeeeMode) {
    // libquadmath's printf is exact for binary128 and honours the rounding mode.
    void *lib = dlopen("libquadmath.so.0", RTLD_NOW);
    // The library is looked up at run time, so the test is skipped where it is not installed.
    if (!lib) GTEST_SKIP() << "libquadmath not available";
    using snprintf_fn = int (*)(char *, size_t, const char *, ...);
    auto qsnprintf = reinterpret_cast<snprintf_fn>(dlsym(lib, "quadmath_snprintf"));
    ASSERT_NE(qsnprintf, nullptr);
    const struct { unsigned mode; int fe; } modes[] = {
        {0, FE_TONEAREST}, {1, FE_TOWARDZERO}, {2, FE_DOWNWARD}, {4, FE_UPWARD}};
    std::mt19937_64 rng(77);
    int failures = 0;
    for (int i = 0; i < 40000 && failures < 10; ++i) {
        uint64_t lo = rng(), hi = rng();
        if (i % 2) hi = (hi & 0x8000FFFFFFFFFFFFULL) | (uint64_t(0x3F00 + rng() % 512) << 48);
        if (((hi >> 48) & 0x7FFF) == 0x7FFF) continue;
        __float128 q;
        // The low half goes first, the memory order of a binary128 on a little-endian machine.
        uint64_t h[2] = {lo, hi};
        memcpy(&q, h, 16);
        int nd = 1 + int(rng() % 45);
        for (auto [mode, fe] : modes) {
            char ref[200];
            int old = fegetround();
            fesetround(fe);
            qsnprintf(ref, sizeof ref, "%.*Qe", nd - 1, q);
            // The mode is restored before generated() runs, which gets its rounding from opt.
            fesetround(old);
            std::string sref(ref), dig;
            size_t epos = sref.find('e');
            for (size_t c = 0; c < epos; ++c)
                if (isdigit(static_cast<unsigned char>(sref[c]))) dig += sref[c];
            std::string want = dig.find_first_not_of('0') == std::string::npos
                                   ? "zero"
                                   : dig + "@" + std::to_string(atoi(sref.c_str() + epos + 1) + 1);
            std::string got = generated(2, lo, hi, nd, 0, B31 | (mode << 22) | 0x1);
            if (got != want) {
                ++failures;
                ADD_FAILURE() << sref << " mode " << mode << " got " << got;
            }
        }
    }
    // qsnprintf points into the library, so it is closed only after the last call.
    dlclose(lib);
}
