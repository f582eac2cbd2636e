// Text to IEEE on a million random decimal strings per format, against the C
// library's correctly rounded strtof/strtod/strtof128 under each IEEE
// rounding mode, and against an exact big-integer model for rounding to
// nearest with ties away from zero.
#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../../convert/cvt_bignum.h"
#include "cvt_ieee.h"

// The C library's binary128 parser: its header declares it only where the
// compiler knows _Float128 (g++, not clang).
extern "C" __float128 strtof128(const char *text, char **end) noexcept;

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;
using kst::cvt::big::big_uint;
using Big = big_uint<704>;

// With rounding field 0, this bit selects ties to even; without it the tests expect ties away from
// zero.
constexpr uint32_t kNearestEven = 0x80000000u;
// With these bits set, check_case expects status 8 for an infinite result and 9 for a zero one.
constexpr uint32_t kReport = 0x2000 | 0x4000;

// The format structs give the templates one interface: ours and ref return the encoding in the low
// bits of a u128, so results are compared bit for bit, the sign of zero included.
struct FmtS {
    // p counts the significand bits with the implicit one; lmin and lmax bound the decimal scale
    // that random_case draws from.
    static constexpr int p = 24, bits = 32, lmin = -45, lmax = 39;
    // The smallest subnormal is 2^-c, and infinity stands for 2^emax.
    static constexpr int emax = 128, c = 149;
    static u128 ours(const std::string &s, uint32_t opt, int *st) {
        float f = cvtas_a_to_s(s.data(), int32_t(s.size()), opt, 0, 0, nullptr, st);
        uint32_t b;
        memcpy(&b, &f, 4);
        return b;
    }
    // glibc's strtof can miss the last place of a subnormal result in the
    // directed modes (seen with long exact inputs); a directed rounding of
    // strtod's directed rounding is the same single rounding.
    static u128 ref(const std::string &s, bool directed) {
        float f = directed ? float(strtod(s.c_str(), nullptr)) : strtof(s.c_str(), nullptr);
        uint32_t b;
        memcpy(&b, &f, 4);
        return b;
    }
};
struct FmtT {
    static constexpr int p = 53, bits = 64, lmin = -323, lmax = 309;
    static constexpr int emax = 1024, c = 1074;
    static u128 ours(const std::string &s, uint32_t opt, int *st) {
        double f = cvtas_a_to_t(s.data(), int32_t(s.size()), opt, 0, 0, nullptr, st);
        u64 b;
        memcpy(&b, &f, 8);
        return b;
    }
    // The parser follows the rounding mode of the calling thread, so the caller sets it first.
    static u128 ref(const std::string &s, bool) {
        double f = strtod(s.c_str(), nullptr);
        u64 b;
        memcpy(&b, &f, 8);
        return b;
    }
};
struct FmtX {
    static constexpr int p = 113, bits = 128, lmin = -4965, lmax = 4933;
    static constexpr int emax = 16384, c = 16494;
    static u128 ours(const std::string &s, uint32_t opt, int *st) {
        cvtas_quad q = cvtas_a_to_x(s.data(), int32_t(s.size()), opt, 0, 0, nullptr, st);
        return (u128(q.hi) << 64) | q.lo;
    }
    static u128 ref(const std::string &s, bool) {
        __float128 f = strtof128(s.c_str(), nullptr);
        u128 b;
        memcpy(&b, &f, 16);
        return b;
    }
};

template <class F> constexpr u128 sign_bit = u128(1) << (F::bits - 1);
// All exponent bits set and a zero fraction: for binary32 that is eight ones shifted by 23, or
// 0x7F800000.
template <class F> constexpr u128 inf_bits = ((u128(1) << (F::bits - F::p)) - 1) << (F::p - 1);

// Magnitude of an encoding as K * 2^E (infinity counts as 2^emax).
template <class F>
void value_of(u128 bits, u128 &K, int &E) {
    bits &= ~sign_bit<F>;
    u128 field = bits >> (F::p - 1);
    if (bits == inf_bits<F>) {
        // Giving infinity the value 2^emax lets the halfway test treat it as the next neighbour
        // above the largest finite number.
        K = 1, E = F::emax;
    } else if (field == 0) {
        K = bits, E = -F::c;
    } else {
        K = (bits & ((u128(1) << (F::p - 1)) - 1)) | (u128(1) << (F::p - 1));
        // For 1.0 in binary32 the field is 127 and K is 2^23, so E is 127 - 149 - 1 = -23.
        E = int(field) - F::c - 1;
    }
}

// Exact decimal digits of m * 2^e2 (m > 0): value = digits * 10^exp10.
std::string exact_decimal(u128 m, int e2, int &exp10) {
    Big x;
    x.set(m);
    if (e2 >= 0) {
        x.shl(e2);
        exp10 = 0;
    } else {
        // A negative power of two becomes a power of ten, since 2^-n equals 5^n * 10^-n: 3 * 2^-2
        // turns into 75 with exp10 -2.
        x.mul_pow5(-e2);
        exp10 = e2;
    }
    std::string rev;
    while (!x.is_zero()) {
        // Each division takes off the lowest 19 digits, stored in reverse. The inner loop always
        // writes 19, which keeps zeros inside the number and leaves surplus ones at the top to be
        // stripped.
        u64 r = x.divmod_small(10000000000000000000ull);
        for (int i = 0; i < 19; ++i, r /= 10) rev += char('0' + r % 10);
    }
    while (rev.size() > 1 && rev.back() == '0') rev.pop_back();
    return std::string(rev.rbegin(), rev.rend());
}

// Sign of D * 10^x - K * 2^E, D the decimal digits.
int compare_exact(const std::string &digits, int x, u128 K, int E) {
    // Both sides stay integers: a negative power of five moves to the other side as a factor, and
    // only the difference of the powers of two is shifted. For 15 * 10^-1 against 3 * 2^-1 both
    // become 15, which compares equal.
    Big a, b, t;
    a.set(0);
    for (char c : digits) {
        a.mul_small(10);
        t.set(u128(c - '0'));
        a.add(t);
    }
    b.set(K);
    if (x >= 0) a.mul_pow5(x);
    else b.mul_pow5(-x);
    int s = x - E;
    if (s >= 0) a.shl(s);
    else b.shl(-s);
    return kst::cvt::big::compare(a, b);
}

// The simple syntax the generator writes: [-]digits[.digits][e[-]digits].
void split_decimal(const std::string &s, bool &neg, std::string &digits, int &x) {
    size_t i = 0;
    neg = s[0] == '-';
    if (neg) ++i;
    int frac = 0;
    bool point = false;
    digits.clear();
    for (; i < s.size() && s[i] != 'e'; ++i) {
        if (s[i] == '.') point = true;
        else {
            digits += s[i];
            if (point) ++frac;
        }
    }
    // Digits after the point lower the exponent: "-1.25e3" gives digits 125 and x = 3 - 2 = 1.
    x = (i < s.size() ? atoi(s.c_str() + i + 1) : 0) - frac;
}

template <class F>
std::string to_text(const std::string &digits, int exp10, bool neg, std::mt19937_64 &rng) {
    // digits * 10^exp10, written in E form or, for moderate exponents, F form.
    std::string out = neg ? "-" : "";
    int n = int(digits.size());
    int form = int(rng() % 3);
    // The plain form is used only when fewer than 30 zeros would follow "0."; otherwise form 0
    // falls through to the scientific layout.
    if (form == 0 && exp10 < 0 && -exp10 < n + 30) {
        // Digits 125 with exp10 -2 leave one digit before the point, "1.25"; with exp10 -5 the
        // count is -2 and the text is "0.00125".
        int intd = n + exp10;
        if (intd > 0) out += digits.substr(0, intd) + "." + digits.substr(intd);
        else out += "0." + std::string(-intd, '0') + digits;
        return out;
    }
    if (form == 1) return out + digits + "e" + std::to_string(exp10);
    out += digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    return out + "e" + std::to_string(exp10 + n - 1);
}

template <class F>
u128 random_finite(std::mt19937_64 &rng) {
    u128 b = (u128(rng()) << 64) | rng();
    b &= (u128(1) << (F::bits - 1)) - 1;
    // The remainder keeps the encoding below infinity, so neither infinity nor NaN is produced.
    if (b >= inf_bits<F>) b %= inf_bits<F>;
    if (rng() % 8 == 0) b &= (u128(1) << (F::p - 1)) - 1;  // subnormal
    // Zero is replaced by the smallest subnormal because exact_decimal needs a positive
    // significand.
    return b ? b : 1;
}

template <class F>
std::string random_case(std::mt19937_64 &rng) {
    bool neg = rng() & 1;
    int kind = int(rng() % 8);
    if (kind < 4) {
        // Near a halfway point (kind 0, 1) or a representable value (2, 3):
        // the exact expansion (0, 2) or a 1 to 40 digit rounding of it.
        u128 K;
        int E;
        value_of<F>(random_finite<F>(rng), K, E);
        if (kind <= 1) {
            // (2K + 1) * 2^(E - 1) lies exactly between K and K + 1 at exponent E.
            K = 2 * K + 1;
            E -= 1;
        }
        // Tiny binary128 values expand to thousands of digits, so all but about one in 256 are
        // moved to exponents from -400 to -101.
        if (F::bits == 128 && E < -400 && rng() % 256) E = -400 + int(rng() % 300);
        int ex;
        std::string d = exact_decimal(K, E, ex);
        if (kind == 1 || kind == 3) {
            size_t keep = 1 + rng() % 40;
            if (keep < d.size()) {
                // Each dropped digit raises the exponent by one: 12345 cut to three digits is 123
                // with ex 2 higher.
                ex += int(d.size() - keep);
                d.resize(keep);
                if (rng() & 1) {  // round up the last digit
                    // The carry runs through nines: 199 becomes 200, and 999 becomes 000 with a 1
                    // put in front, so the exponent stays as it is.
                    int i = int(keep) - 1;
                    while (i >= 0 && d[i] == '9') d[i--] = '0';
                    if (i >= 0) ++d[i];
                    else d.insert(d.begin(), '1');
                }
            }
        }
        return to_text<F>(d, ex, neg, rng);
    }
    // Random digits with an exponent across the whole range.
    int n = 1 + int(rng() % 40);
    std::string d(size_t(n), '0');
    for (auto &c : d) c = char('0' + rng() % 10);
    if (d[0] == '0') d[0] = '1';
    // L is the number of digits before the point, and it runs a little past both ends of the
    // format to reach underflow and overflow.
    int L = F::lmin - 2 + int(rng() % u64(F::lmax - F::lmin + 4));
    return to_text<F>(d, L - n, neg, rng);
}

// Each pair matches a value of the converter's rounding field with the host mode that makes the C
// library round the same way.
const struct {
    uint32_t field;
    int fe;
} kIeeeModes[] = {{0, FE_TONEAREST}, {1, FE_TOWARDZERO}, {2, FE_DOWNWARD}, {4, FE_UPWARD}};

template <class F>
void check_case(const std::string &s, std::vector<std::string> &bad) {
    auto fail = [&](const char *what, u128 got, u128 want) {
        char buf[200];
        snprintf(buf, sizeof buf, " %s: got %016llx%016llx want %016llx%016llx", what,
                 (unsigned long long)(got >> 64), (unsigned long long)got,
                 (unsigned long long)(want >> 64), (unsigned long long)want);
        bad.push_back(s + buf);
    };
    u128 r[8] = {};
    for (auto [field, fe] : kIeeeModes) {
        fesetround(fe);
        u128 want = F::ref(s, field != 0);
        // The host mode is restored before the converter runs, so its rounding must come from the
        // option bits alone.
        fesetround(FE_TONEAREST);
        int st = -1;
        u128 got = F::ours(s, kNearestEven | kReport | (field << 22), &st);
        r[field] = want;
        if (got != want) fail(field == 0 ? "nearest" : field == 1 ? "zero" : field == 2 ? "down" : "up", got, want);
        u128 mag = want & ~sign_bit<F>;
        // The texts tested have nonzero values, so a zero result means underflow.
        int st_want = mag == inf_bits<F> ? 8 : mag == 0 ? 9 : 0;
        if (st != st_want) fail("status", u128(st), u128(st_want));
    }
    // Ties away from zero: nearest-even unless the value is exactly halfway.
    u128 want = r[0];
    // Rounding toward zero gives the lower neighbour in magnitude. If rounding down gave the same,
    // the number is positive and rounding up gives the other neighbour; otherwise rounding down
    // does. Equal neighbours mean the value is exact.
    u128 lo = r[1], hi = r[1] == r[2] ? r[4] : r[2];
    if (lo != hi) {
        bool neg;
        std::string digits;
        int x;
        split_decimal(s, neg, digits, x);
        u128 K1, K2;
        int E1, E2;
        value_of<F>(lo, K1, E1);
        value_of<F>(hi, K2, E2);
        if (K1 == 0) E1 = E2;
        int m = E1 < E2 ? E1 : E2;
        // Both neighbours are brought to the common exponent m and added; using m - 1 halves the
        // sum, which gives the midpoint. Only an exact match moves the result to the neighbour
        // farther from zero.
        if (compare_exact(digits, x, (K1 << (E1 - m)) + (K2 << (E2 - m)), m - 1) == 0) want = hi;
    }
    int st;
    u128 got = F::ours(s, kReport | (6u << 22), &st);
    if (got != want) fail("away", got, want);
    u128 got0 = F::ours(s, kReport, &st);  // rounding field 0 without bit 31
    if (got0 != want) fail("default", got0, want);
}

template <class F>
void run_random(int count, u64 seed) {
    unsigned nthreads = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0, so the count is held between 2 and 8.
    nthreads = nthreads < 2 ? 2 : nthreads > 8 ? 8 : nthreads;
    std::mutex mu;
    std::vector<std::string> bad;
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < nthreads; ++t) {
        pool.emplace_back([&, t] {
            // Every thread has its own generator, so the set of texts depends on the thread count
            // as well as on the seed. The rounding mode is also per thread, so fesetround in one
            // does not disturb the others.
            std::mt19937_64 rng(seed + t);
            std::vector<std::string> mine;
            // The threads share out the indices by stride, and each stops once it has ten
            // failures.
            for (int i = int(t); i < count && mine.size() < 10; i += int(nthreads))
                check_case<F>(random_case<F>(rng), mine);
            std::lock_guard<std::mutex> g(mu);
            bad.insert(bad.end(), mine.begin(), mine.end());
        });
    }
    // After the joins, bad can be read without the lock.
    for (auto &th : pool) th.join();
    for (size_t i = 0; i < bad.size() && i < 20; ++i) ADD_FAILURE() << bad[i];
}

// Hexadecimal significands: 1 to 40 digits, any point position, binary
// exponents across the range; the C library reads them exactly too.
template <class F>
std::string random_hex(std::mt19937_64 &rng) {
    static const char hexd[] = "0123456789abcdefABCDEF";
    std::string s = (rng() & 1) ? "-0x" : "0x";
    int n = 1 + int(rng() % 40);
    int point = int(rng() % (n + 1));
    for (int i = 0; i < n; ++i) {
        if (i == point && (rng() & 1)) s += '.';
        s += hexd[rng() % 22];
    }
    int span = F::emax + F::c + 8;
    // Four is taken off for each digit before the chosen point position, since each weighs four
    // bits. For binary32 the exponent runs from -153 to 131 before that.
    int e = -F::c - 4 + int(rng() % u64(span)) - 4 * point;
    return s + (rng() & 1 ? "p" : "P") + std::to_string(e);
}

template <class F>
void run_hex(int count, u64 seed) {
    std::vector<std::string> bad;
    std::mt19937_64 rng(seed);
    for (int i = 0; i < count && bad.size() < 30; ++i) {
        std::string s = random_hex<F>(rng);
        for (auto [field, fe] : kIeeeModes) {
            fesetround(fe);
            u128 want = F::ref(s, field != 0);
            fesetround(FE_TONEAREST);
            int st;
            // Without the kReport bits, results that overflow or vanish are expected to give
            // status 0 too.
            u128 got = F::ours(s, kNearestEven | 0x100 | 0x8000 | (field << 22), &st);
            if (got != want || st != 0) bad.push_back(s + " mode " + std::to_string(field) + " bits " + std::to_string(F::bits));
        }
    }
    for (auto &b : bad) ADD_FAILURE() << b;
}

}  // namespace

TEST(TextToIeeeRandom, HexadecimalIsExact) {
    run_hex<FmtS>(100000, 11);
    run_hex<FmtT>(100000, 12);
    run_hex<FmtX>(100000, 13);
}

TEST(TextToIeeeRandom, Binary32) { run_random<FmtS>(1000000, 1); }
TEST(TextToIeeeRandom, Binary64) { run_random<FmtT>(1000000, 2); }
TEST(TextToIeeeRandom, Binary128) { run_random<FmtX>(1000000, 3); }

TEST(TextToIeeeRandom, ClassicHardCases) {
    // 9007199254740993 is 2^53 + 1, halfway between two doubles: ties to even gives ...992 and
    // ties away gives ...994. 2e-324 is less than half the smallest double, so rounding to nearest
    // gives zero.
    const char *cases[] = {"0.1", "1e23", "9007199254740993", "2.2250738585072011e-308",
                           "2.2250738585072012e-308", "4.9e-324", "2e-324", "2.4703282292062328e-324",
                           "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
                           "3.4028235e38", "3.4028236e38", "1.4e-45", "7e-46", "7.006492321624086e-46",
                           "1.17549435e-38", "8.589973e9", "1.00000005960464477550", "1e-4966",
                           "6.4751751194380251109244389582276465525e-4966", "1.18973149535723176508575932662800702e4932",
                           "123456789012345678901234567", "0.000000000000000000000000000000000000000001e-300"};
    std::vector<std::string> bad;
    for (const char *c : cases) {
        // Every text goes through all three formats, so a limit of one is also an ordinary,
        // overflowing or vanishing value in another.
        check_case<FmtS>(c, bad);
        check_case<FmtT>(c, bad);
        check_case<FmtX>(c, bad);
    }
    for (auto &b : bad) ADD_FAILURE() << b;
}
