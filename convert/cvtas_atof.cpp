// Decimal and hexadecimal text to IEEE binary32, binary64 and binary128.
//
// One scanner serves the three formats.  The value is then formed by the
// cheapest method that can prove its rounding: exact binary64 fast paths,
// an exact path when the scaling power is 10^0, a fixed-precision
// approximation with a known error bound (binary64 arithmetic for binary32,
// 64x64 and 128x128-bit products), and, when the true value lies too close
// to a rounding boundary for the bound to decide, an exact big-integer
// comparison against that boundary.  Every result is the correctly rounded
// one under the mode of the option word.
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "cvt_ieee.h"
#include "convert/cvt_bignum.h"
#include "convert/cvtas_atof.h"
#include "convert/cvtas_atof_fast.h"
#include "convert/cvtas_pow_ten.h"

namespace kst::cvt::atof {
namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

enum : uint32_t {
    kTabIgnored = 0x1,
    kBlankIgnored = 0x2,
    kCommaIgnored = 0x4,
    kPeriodIgnored = 0x8,
    kUnderscoreIgnored = 0x10,
    kSkipLeadingSpace = 0x20,
    kBlankIsZero = 0x40,
    kNames = 0x80,
    kHex = 0x100,
    kScaleWithExponent = 0x400,
    kSignEnds = 0x800,
    kOnlyE = 0x1000,
    kReportOverflow = 0x2000,
    kReportUnderflow = 0x4000,
    kWhole = 0x8000,
    kDecimalArg = 0x10000,
    kNeedNonzero = 0x20000,
    kEndLastComplete = 0x40000,
    kDecimalComma = 0x8000000,
    kSubnormalUnderflow = 0x10000000,
    kNulIsChar = 0x20000000,   // a NUL is a character of the text, not its end
    kSpecialStatus = 0x40000000,
    kExtended = 0x80000000,
};

// ---- formats --------------------------------------------------------------

struct FmtS {
    static constexpr int p = 24, bits = 32, groups = 2;
    static constexpr int64_t c = 149, emax = 128, enorm = -126, lmin = -45, lmax = 39;
    static constexpr int cap_digits = 130;  // > digits of any rounding boundary
    static constexpr int kept_max = 38;     // leading digits held in words
};
struct FmtT {
    static constexpr int p = 53, bits = 64, groups = 2;
    static constexpr int64_t c = 1074, emax = 1024, enorm = -1022, lmin = -323, lmax = 309;
    static constexpr int cap_digits = 800;
    static constexpr int kept_max = 38;
};
struct FmtX {
    static constexpr int p = 113, bits = 128, groups = 3;
    static constexpr int64_t c = 16494, emax = 16384, enorm = -16382, lmin = -4965, lmax = 4933;
    static constexpr int cap_digits = 11600;
    static constexpr int kept_max = 57;
};

template <class F> constexpr u128 sign_bit = u128(1) << (F::bits - 1);
template <class F> constexpr u128 inf_bits = ((u128(1) << (F::bits - F::p)) - 1) << (F::p - 1);
template <class F> constexpr u128 frac_mask = (u128(1) << (F::p - 1)) - 1;

struct Ctx {
    uint32_t opt;
    unsigned raw_mode;  // rounding field as given
    unsigned mask;      // round-up decision by 8*neg + 4*sticky + 2*last + round
    bool nearest_even;
    bool nearest;  // either tie rule
    bool neg;
    int status;  // overflow and underflow reports of the result
};

// An encoding; overflow and underflow statuses go to the context.
using Rounded = u128;

inline int clz128(u128 v) {
    u64 hi = u64(v >> 64);
    return hi ? __builtin_clzll(hi) : 64 + __builtin_clzll(u64(v));
}
inline int bitlen128(u128 v) { return v ? 128 - clz128(v) : 0; }

template <class F>
Rounded overflow(Ctx &cx) {
    bool to_max = cx.raw_mode == 1 || (cx.raw_mode == 4 && cx.neg) || (cx.raw_mode == 2 && !cx.neg);
    u128 s = cx.neg ? sign_bit<F> : 0;
    if (to_max) return s | (inf_bits<F> - 1);
    if (cx.opt & kReportOverflow) cx.status |= CVT_OVERFLOW;
    return s | inf_bits<F>;
}

template <class F>
Rounded underflow(Ctx &cx) {
    bool to_min = (cx.raw_mode == 4 && !cx.neg) || (cx.raw_mode == 2 && cx.neg);
    u128 s = cx.neg ? sign_bit<F> : 0;
    if (to_min) return s | 1;
    if (cx.opt & kReportUnderflow) cx.status |= CVT_UNDERFLOW;
    return s;
}

// Rounds 0.hi x 2^e (hi normalized; sticky: something nonzero below hi).
template <class F>
Rounded round_exact(u128 hi, bool sticky, int64_t e, Ctx &cx, bool sub_underflow) {
    int64_t q = e + F::c < F::p ? e + F::c : F::p;
    if (q < 0) return underflow<F>(cx);
    int sh = 128 - int(q);
    u128 kept;
    unsigned round;
    if (sh == 128) {
        kept = 0;
        round = unsigned(hi >> 127);
        sticky |= (hi << 1) != 0;
    } else {
        kept = hi >> sh;
        round = unsigned(hi >> (sh - 1)) & 1;
        sticky |= (hi & ((u128(1) << (sh - 1)) - 1)) != 0;
    }
    unsigned idx = (cx.neg ? 8 : 0) + (sticky ? 4 : 0) + (unsigned(kept) & 1) * 2 + round;
    if ((cx.mask >> idx) & 1) ++kept;
    u128 s = cx.neg ? sign_bit<F> : 0;
    if (q < F::p) {
        // Subnormal spacing; a carry may reach the smallest normal, whose
        // encoding is the same integer.
        if (kept == 0) return underflow<F>(cx);
        if (sub_underflow && kept < (u128(1) << (F::p - 1))) return underflow<F>(cx);
        return s | kept;
    }
    if (kept >> F::p) {
        kept >>= 1;
        ++e;
    }
    if (e > F::emax) return overflow<F>(cx);
    return s | (u128(e - F::enorm) << (F::p - 1)) | (kept & frac_mask<F>);
}

template <class F>
Rounded round_exact(u128 hi, bool sticky, int64_t e, Ctx &cx) {
    return round_exact<F>(hi, sticky, e, cx, cx.opt & kSubnormalUnderflow);
}

// A value known only as 0.A x 2^e within err units of A's last bit.  The
// rounding is decided when both ends of the interval round alike.
struct Approx {
    u128 a;
    int64_t e;
    u128 err;
};

template <class F>
Rounded round_end(u128 a, u128 delta, bool up, int64_t e, Ctx &cx, bool sub_underflow) {
    if (up) {
        u128 v = a + delta;
        if (v < a) {  // past 2^128: halve, keeping the lost bit as sticky
            bool lost = v & 1;
            v = (v >> 1) | (u128(1) << 127);
            return round_exact<F>(v, lost, e + 1, cx, sub_underflow);
        }
        return round_exact<F>(v, false, e, cx, sub_underflow);
    }
    u128 v = a - delta;
    int z = clz128(v);
    return round_exact<F>(v << z, false, e - z, cx, sub_underflow);
}

template <class F>
bool decide(const Approx &ap, Ctx &cx, Rounded &out) {
    if (ap.err == 0) {
        out = round_exact<F>(ap.a, false, ap.e, cx);
        return true;
    }
    if (ap.e + F::c >= F::p && ap.a - (u128(1) << 127) > ap.err && ~ap.a > ap.err) {
        // Normal spacing on both ends: only the one boundary near A matters.
        constexpr int sh = 128 - F::p;
        constexpr u128 unit = u128(1) << sh, half = unit >> 1;
        u128 r = ap.a & (unit - 1);
        bool clear = cx.nearest ? (r > half ? r - half : half - r) > ap.err : r > ap.err && unit - r > ap.err;
        if (!clear) return false;
        u128 kept = ap.a >> sh;
        unsigned idx = (cx.neg ? 12 : 4) + (unsigned(kept) & 1) * 2 + (r >= half ? 1 : 0);
        if ((cx.mask >> idx) & 1) ++kept;
        int64_t e = ap.e;
        if (kept >> F::p) {
            kept >>= 1;
            ++e;
        }
        if (e > F::emax) out = overflow<F>(cx);
        else out = (cx.neg ? sign_bit<F> : 0) | (u128(e - F::enorm) << (F::p - 1)) | (kept & frac_mask<F>);
        return true;
    }
    Ctx c1 = cx, c2 = cx;
    Rounded lo = round_end<F>(ap.a, ap.err, false, ap.e, c1, cx.opt & kSubnormalUnderflow);
    Rounded hi = round_end<F>(ap.a, ap.err, true, ap.e, c2, cx.opt & kSubnormalUnderflow);
    if (lo != hi) return false;
    cx.status = c1.status;
    out = lo;
    return true;
}

// ---- scanning -------------------------------------------------------------

struct Scan {
    // Filled where the mantissa ends.
    u64 g[3];
    int gi;              // current group
    int gd;              // digits in the current group
    int64_t nsig;        // significant digits, also those beyond the groups
    int64_t frac;        // digits after the point
    int64_t lz;          // leading zeros before the point
    u64 dsticky;         // OR of the digits beyond the groups
    bool point, mdig, hex;
    const char *sig_begin;  // first significant digit
    const char *mant_end;   // where the mantissa stopped
    // Filled as they are read.
    int64_t expval = 0;
    int64_t expsig = 0;
    bool neg = false, sign = false, plus = false;
    bool exp_started = false, exp_sign = false, exp_dig = false, exp_neg = false, inf = false;
};

using kst::cvt::fast::eight_digits;
using kst::cvt::fast::parse_eight;

inline bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// ---- exact comparison -----------------------------------------------------

// Digit value of c inside a scanned decimal mantissa, or -1 for characters the
// scanner passed over (the point and ignored characters).  Mirrors the order
// of the scanner's tests.
inline int mantissa_digit(unsigned char c, uint32_t opt) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c == ' ' && !(opt & kBlankIgnored) && (opt & kBlankIsZero)) return 0;
    return -1;
}

template <class F>
Rounded decimal_exact(const Scan &s, uint32_t opt, int64_t ep, const Approx &ap, Ctx &cx);

// ---- decimal significands -------------------------------------------------

// D of the kept digits: up to three 64-bit words, most significant first.
struct Digits {
    u64 w[4];  // the fourth word is never reached: 57 digits fit in three
    int nw;
};

inline u64 pow10_word(int n) { return kst::cvt::cvtas_pten_word[n]; }
inline double pow10_double(int n) { return kst::cvt::cvtas_pten_t[47 + n]; }  // |n| <= 47

// 5^n, n <= 27: the exact 64-bit entry of 10^n without its factors of two.
inline u64 pow5_word(int n) {
    u64 m = kst::cvt::cvtas_pten_64[47 + n];
    return m >> __builtin_ctzll(m);
}

// 10^n at 128 bits; true when exact.
inline bool pow10_128(int n, u128 &m, int &b) {
    kst::cvt::pten128 p = kst::cvt::cvtas_power_of_ten_128(n);
    m = p.m;
    b = p.b;
    return n >= 0 && n <= 55;
}

inline bool pow10_64(int n, u64 &m, int &b) {
    kst::cvt::pten64 p = kst::cvt::cvtas_power_of_ten_64(n);
    m = p.m;
    b = p.b;
    return n >= 0 && n <= 27;
}

inline void mul_add(Digits &d, u64 m, u64 a) {
    u128 carry = a;
    for (int i = d.nw - 1; i >= 0; --i) {
        u128 t = u128(d.w[i]) * m + carry;
        d.w[i] = u64(t);
        carry = t >> 64;
    }
    if (carry) {
        for (int i = d.nw; i > 0; --i) d.w[i] = d.w[i - 1];
        d.w[0] = u64(carry);
        ++d.nw;
    }
}

inline Digits kept_digits(const Scan &s) {
    Digits d{{s.g[0], 0, 0, 0}, 1};
    for (int i = 1; i <= s.gi; ++i) mul_add(d, pow10_word(i == s.gi ? s.gd : 19), s.g[i]);
    return d;
}

// Top 128 bits of the words, normalized; lost: nonzero bits below them.
inline u128 top128(const Digits &d, int &bitlen, bool &lost) {
    int nw = d.nw;
    int lead = __builtin_clzll(d.w[0]);
    bitlen = nw * 64 - lead;
    u64 w[4] = {d.w[0], nw > 1 ? d.w[1] : 0, nw > 2 ? d.w[2] : 0, 0};
    if (lead) {
        for (int i = 0; i < 3; ++i) w[i] = (w[i] << lead) | (w[i + 1] >> (64 - lead));
    }
    lost = w[2] != 0;
    return (u128(w[0]) << 64) | w[1];
}

inline void mul128(u128 a, u128 b, u128 &hi, u128 &lo) {
    u128 al = u64(a), ah = a >> 64, bl = u64(b), bh = b >> 64;
    u128 ll = al * bl, lh = al * bh, hl = ah * bl, hh = ah * bh;
    u128 mid = (ll >> 64) + u64(lh) + u64(hl);
    lo = (mid << 64) | u64(ll);
    hi = hh + (lh >> 64) + (hl >> 64) + (mid >> 64);
}

// 128x128-bit approximation of D x 10^k, shared by the three formats.
template <class F>
Approx wide_approx(const Digits &d, bool sticky, int64_t k, bool &exact, bool &low_nonzero) {
    int bl;
    bool lost;
    u128 dn = top128(d, bl, lost);
    u128 pm;
    int pb;
    bool pexact = pow10_128(int(k), pm, pb);
    u128 hi, lo;
    mul128(dn, pm, hi, lo);
    int64_t e = int64_t(bl) + pb;
    if (!(hi >> 127)) {
        hi = (hi << 1) | (lo >> 127);
        lo <<= 1;
        --e;
    }
    exact = pexact && !lost && !sticky;
    low_nonzero = lo != 0;
    u128 ep = pexact ? 0 : (k >= 535 || k <= -535 ? 12 : 4);
    u128 ed = lost ? 1 : 0;
    u128 es = sticky ? (F::groups == 2 ? 18 : 1) : 0;
    return {hi, e, exact ? 0 : 2 * (ep + ed + es) + 2};
}

// D x 10^k exactly when D has at most 64 bits and 5^-k divides it.
template <class F>
bool multiple_of_five_power(const Digits &d, bool sticky, int64_t k, Ctx &cx, Rounded &out) {
    if (sticky || d.nw != 1 || k >= 0 || k < -27) return false;
    u64 p5 = pow5_word(int(-k));
    if (d.w[0] % p5) return false;
    u64 q = d.w[0] / p5;
    int z = __builtin_clzll(q);
    out = round_exact<F>(u128(q << z) << 64, false, 64 - z + k, cx);
    return true;
}

template <class F>
Rounded exact_words(const Digits &d, bool sticky, int64_t e2, Ctx &cx) {
    int bl;
    bool lost;
    u128 hi = top128(d, bl, lost);
    return round_exact<F>(hi, lost || sticky, bl + e2, cx);
}

// The leading digits that fit the words, and the power of ten that scales
// them to the value.
struct KeptDigits {
    Digits d;
    int64_t k;
    bool sticky;
};

template <class F>
inline KeptDigits keep_digits(const Scan &s, int64_t ep) {
    int64_t kept = s.nsig < F::kept_max ? s.nsig : F::kept_max;
    return {kept_digits(s), ep + (s.nsig - kept), s.dsticky != 0};
}

// The wide scaling, which settles all but the hardest cases; ap is left
// for the exact fallback.
template <class F>
inline bool wide_decides(const Digits &d, bool sticky, int64_t k, Ctx &cx, Approx &ap, Rounded &r) {
    bool exact, low;
    ap = wide_approx<F>(d, sticky, k, exact, low);
    if (exact) {
        r = round_exact<F>(ap.a, low, ap.e, cx);
        return true;
    }
    return decide<F>(ap, cx, r);
}

// The value of the kept digits times 10^k, k != 0.
template <class F>
Rounded scaled_value(const Scan &s, int64_t ep, const Digits &d, bool sticky, int64_t k, Ctx &cx);

inline bool hardware_nearest() { return ((__builtin_ia32_stmxcsr() >> 13) & 3) == 0; }

// A binary64 value that one correctly rounded hardware operation on exact
// operands gives, when there is one.
inline bool hardware_double(const Scan &s, const KeptDigits &kd, const Ctx &cx, Rounded &r) {
    const auto &[d, k, sticky] = kd;
    const int64_t n = s.nsig;
    if (!cx.nearest_even || d.nw != 1 || sticky) return false;
    u64 D = d.w[0];
    bool dexact = n <= 15 || (n == 16 && (D < (u64(1) << 53) || !(D & 1)));
    int path = 0;
    if (k == 0 && n <= 19) path = 1;
    else if (k >= -22 && k <= 22 && (dexact || 64 - __builtin_clzll(D) - __builtin_ctzll(D) <= 53)) path = 2;
    else if (n <= 15 && k > 22 && n + k <= 37) path = 3;
    if (!path || !hardware_nearest()) return false;
    double x = double(D);
    if (path == 2) x = k >= 0 ? x * pow10_double(int(k)) : x / pow10_double(int(-k));
    else if (path == 3) x = (x * pow10_double(int(15 - n))) * pow10_double(int(k - 15 + n));
    u64 xb;
    std::memcpy(&xb, &x, 8);
    r = (cx.neg ? sign_bit<FmtT> : 0) | xb;
    return true;
}

template <class F>
Rounded decimal_value(const Scan &s, int64_t ep, Ctx &cx) {
    const KeptDigits kd = keep_digits<F>(s, ep);
    if constexpr (std::is_same_v<F, FmtT>) {
        Rounded r;
        if (hardware_double(s, kd, cx, r)) return r;
    }
    if (kd.k == 0) return exact_words<F>(kd.d, kd.sticky, 0, cx);
    return scaled_value<F>(s, ep, kd.d, kd.sticky, kd.k, cx);
}

template <>
Rounded scaled_value<FmtS>(const Scan &s, int64_t ep, const Digits &d, bool sticky, int64_t k, Ctx &cx) {
    using F = FmtS;
    // binary64 arithmetic: every step is off by at most one unit of 2^-52.
    double x;
    if (s.gi == 0) x = double(s.g[0]);
    else x = double(s.g[0]) * pow10_double(s.gd) + double(s.g[1]);
    if (k >= -46) x *= pow10_double(int(k));
    else x *= kst::cvt::cvtas_power_of_ten_53(int(k));
    u64 xb;
    std::memcpy(&xb, &x, 8);
    if (xb > cvtas_globals_t[7] && xb - cvtas_globals_t[7] > (u64(1) << 12)) return overflow<F>(cx);
    u128 m = u128((xb & ((u64(1) << 52) - 1)) | (u64(1) << 52)) << 75;
    Approx ap{m, int64_t(xb >> 52) - 1022, u128(16) << 75};
    Rounded r;
    if (decide<F>(ap, cx, r)) return r;
    if (multiple_of_five_power<F>(d, sticky, k, cx, r)) return r;
    if (wide_decides<F>(d, sticky, k, cx, ap, r)) return r;
    return decimal_exact<F>(s, cx.opt, ep, ap, cx);
}

template <>
Rounded scaled_value<FmtT>(const Scan &s, int64_t ep, const Digits &d, bool sticky, int64_t k, Ctx &cx) {
    using F = FmtT;
    // D rounded half up to 64 bits times a 64-bit power: the product is off
    // by less than 4 units of its 64th bit.
    Rounded r;
    {
        int bl;
        bool lost = false;
        u128 dn;
        if (d.nw == 1) {
            int z = __builtin_clzll(d.w[0]);
            bl = 64 - z;
            dn = u128(d.w[0] << z) << 64;
        } else {
            dn = top128(d, bl, lost);
        }
        u64 d64 = u64(dn >> 64);
        bool dexact = !lost && u64(dn) == 0;
        if (u64(dn) >> 63) {
            if (++d64 == 0) {
                d64 = u64(1) << 63;
                ++bl;
            }
        }
        u64 pm;
        int pb;
        bool pexact = pow10_64(int(k), pm, pb);
        u128 prod = u128(d64) * pm;
        int64_t e = int64_t(bl) + pb;
        if (!(prod >> 127)) {
            prod <<= 1;
            --e;
        }
        if (dexact && pexact && !sticky) return round_exact<F>(prod, false, e, cx);
        Approx ap{prod, e, u128(1) << 67};
        if (decide<F>(ap, cx, r)) return r;
    }
    if (multiple_of_five_power<F>(d, sticky, k, cx, r)) return r;
    Approx ap;
    if (wide_decides<F>(d, sticky, k, cx, ap, r)) return r;
    return decimal_exact<F>(s, cx.opt, ep, ap, cx);
}

template <>
Rounded scaled_value<FmtX>(const Scan &s, int64_t ep, const Digits &d, bool sticky, int64_t k, Ctx &cx) {
    using F = FmtX;
    Rounded r;
    Approx ap;
    if (wide_decides<F>(d, sticky, k, cx, ap, r)) return r;
    if (multiple_of_five_power<F>(d, sticky, k, cx, r)) return r;
    return decimal_exact<F>(s, cx.opt, ep, ap, cx);
}

// ---- exact fallback -------------------------------------------------------

// Value of an encoding (sign ignored) as K x 2^E; infinity stands for 2^emax.
template <class F>
void encoding_value(u128 bits, u128 &K, int64_t &E) {
    bits &= ~sign_bit<F>;
    u128 field = bits >> (F::p - 1);
    if (bits == inf_bits<F>) {
        K = 1;
        E = F::emax;
    } else if (field == 0) {
        K = bits;
        E = -F::c;
    } else {
        K = (bits & frac_mask<F>) | (u128(1) << (F::p - 1));
        E = int64_t(field) + F::enorm - F::p;
    }
}

// Out of line: its digit buffer should not enlarge the scanner's frame.
template <class F>
__attribute__((noinline)) Rounded decimal_exact(const Scan &s, uint32_t opt, int64_t ep, const Approx &ap,
                                                Ctx &cx) {
    // The two candidate results and the boundary B = Bk x 2^Be between them.
    Ctx scratch = cx;
    Rounded lo = round_end<F>(ap.a, ap.err, false, ap.e, scratch, false);
    Rounded hi = round_end<F>(ap.a, ap.err, true, ap.e, scratch, false);
    u128 K1, K2, Bk;
    int64_t E1, E2, Be;
    encoding_value<F>(lo, K1, E1);
    encoding_value<F>(hi, K2, E2);
    if (cx.nearest) {
        if (K1 == 0) E1 = E2;
        int64_t m = E1 < E2 ? E1 : E2;
        Be = m - 1;
        Bk = (K1 << (E1 - m)) + (K2 << (E2 - m));
    } else {
        // Directed: the representable end inside the interval.
        bool magnitude_up = (cx.mask >> (cx.neg ? 12 : 4)) & 1;  // sticky alone rounds up
        if (magnitude_up) {
            Bk = K1;
            Be = E1;
        } else {
            Bk = K2;
            Be = E2;
        }
    }
    // All significant digits up to the cap; beyond it only whether one is
    // nonzero matters (no boundary of the format has that many digits).
    char digits[F::cap_digits];
    int64_t nd = 0;
    bool more = false;
    for (const char *q = s.sig_begin; q < s.mant_end && nd < s.nsig; ++q) {
        int dv = mantissa_digit(static_cast<unsigned char>(*q), opt);
        if (dv < 0) continue;
        if (nd < F::cap_digits) digits[nd] = char('0' + dv);
        else more |= dv != 0;
        ++nd;
    }
    int64_t taken = nd < F::cap_digits ? nd : F::cap_digits;
    int cmp = kst::cvt::big::compare_decimal_binary(digits, size_t(taken), int32_t(ep + (s.nsig - taken)),
                                                    more, Bk, int32_t(Be));
    int bl = bitlen128(Bk);
    u128 bn = Bk << (128 - bl);
    int64_t be = Be + bl;
    if (cmp == 0) return round_exact<F>(bn, false, be, cx);
    if (cmp > 0) return round_exact<F>(bn, true, be, cx);
    bn -= 1;
    if (!(bn >> 127)) {
        bn <<= 1;
        --be;
    }
    return round_exact<F>(bn, true, be, cx);
}

// ---- hexadecimal significands ---------------------------------------------

template <class F>
Rounded hex_value(const Scan &s, int64_t e2, Ctx &cx) {
    u64 w[4] = {s.g[0], s.g[1], s.g[2], 0};
    w[s.gi] <<= 4 * (16 - s.gd);
    for (int i = s.gi + 1; i < 4; ++i) w[i] = 0;
    int z = __builtin_clzll(w[0]);
    if (z)
        for (int i = 0; i < 3; ++i) w[i] = (w[i] << z) | (w[i + 1] >> (64 - z));
    int64_t e = e2 + 4 * (s.nsig - s.frac) - z;
    u128 hi = (u128(w[0]) << 64) | w[1];
    return round_exact<F>(hi, w[2] != 0 || s.dsticky != 0, e, cx);
}

// ---- the scanner ----------------------------------------------------------

template <class F>
Rounded scan(const scan_request &req) {
    const char *const text = req.text;
    const int32_t length = req.length;
    uint32_t opt = req.options;  // a hexadecimal significand changes it
    const int32_t d = req.d, kscale = req.k;
    const char **const endp = req.end;
    int32_t *const statusp = req.status;
    const int decimal_arg = req.decimal;
    Ctx cx;
    cx.opt = opt;
    cx.raw_mode = (opt >> 22) & 7;
    unsigned m = cx.raw_mode;
    if (m == 3 || m == 5 || m == 7) m = 0;  // unassigned fields act as the default
    if (m == 0 && !(opt & kExtended)) m = 6;
    cx.mask = m == 0 ? 0xA8A8 : m == 1 ? 0 : m == 2 ? 0xFA00 : m == 4 ? 0x00FA : 0xAAAA;
    cx.nearest_even = m == 0;
    cx.nearest = m == 0 || m == 6;
    cx.neg = false;
    cx.status = 0;

    int status = 0;
    Rounded r = 0;
    if (length <= 0) {
        if (endp) *endp = (opt & kEndLastComplete) ? nullptr : text;
        if (statusp) *statusp = CVT_NEGATIVE_LENGTH;
        return r;
    }
    unsigned char dec = (opt & kDecimalArg) ? (unsigned char)decimal_arg : (opt & kDecimalComma) ? ',' : '.';
    const bool ext = opt & kExtended;
    const char *p = text, *e = text + length;
    if (opt & kSkipLeadingSpace)
        while (p < e && is_space(*p)) ++p;
    const char *last = p;
    const char *exp_pos = nullptr;
    bool exp_letter = false;
    Scan s;
    // The mantissa state lives in locals (registers) and is copied into the
    // scan result where the mantissa ends.
    u64 acc = 0;   // current digit group
    int gi = 0, gd = 0;
    int64_t nsig = 0, frac = 0, lz = 0;
    u64 dsticky = 0;
    bool point = false, mdig = false, hex = false;
    const char *sig_begin = nullptr;
    int per_group = 19;

    if (p < e && (*p == '-' || *p == '+')) {
        s.sign = true;
        s.neg = *p == '-';
        s.plus = !s.neg;
        ++p;
    }
    cx.neg = s.neg;
    for (; p < e; ++p) {
        unsigned char c = *p;
        int dv = -1;
        if (unsigned(c - '0') < 10) {
            dv = c - '0';
            if (!hex && (dv || nsig)) {
                // A run of significant decimal digits.
                mdig = true;
                if (nsig == 0) sig_begin = p;
                const char *q = p;
                // Eight digits at a time while they fit the group.
                while (gd <= 11 && e - q >= 8) {
                    u64 v;
                    std::memcpy(&v, q, 8);
                    if (!eight_digits(v)) break;
                    acc = acc * 100000000u + parse_eight(v);
                    gd += 8;
                    q += 8;
                }
                if (q == e || unsigned(*q - '0') > 9) {
                    nsig += q - p;
                    frac += q - p;
                    p = q - 1;
                    continue;
                }
                dv = *q - '0';
                for (;;) {
                    if (gd == 19) {
                        if (gi + 1 < F::groups) {
                            s.g[gi++] = acc;
                            acc = 0;
                            gd = 0;
                        } else {
                            for (; q < e && unsigned(*q - '0') < 10; ++q) dsticky |= unsigned(*q - '0');
                            break;
                        }
                    }
                    acc = acc * 10 + unsigned(dv);
                    ++gd;
                    if (++q == e) break;
                    dv = *q - '0';
                    if (unsigned(dv) > 9) break;
                }
                nsig += q - p;
                frac += q - p;
                p = q - 1;
                continue;
            }
        } else if (hex) {
            if (c >= 'a' && c <= 'f') dv = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') dv = c - 'A' + 10;
        }
        if (dv < 0) {
            if (c == '\t' && (opt & kTabIgnored)) continue;
            if (c == ' ') {
                if (opt & kBlankIgnored) continue;
                if (opt & kBlankIsZero) dv = 0;
            } else if ((c == ',' && (opt & kCommaIgnored)) || (c == '.' && (opt & kPeriodIgnored)) ||
                       (c == '_' && (opt & kUnderscoreIgnored))) {
                continue;
            }
        }
        if (dv < 0 && c == dec) {
            if (point) break;
            point = true;
            frac = 0;
            continue;
        }
        if (dv == 0 && nsig == 0) {
            mdig = true;
            if (point) ++frac;
            else ++lz;
            continue;
        }
        if (dv >= 0) {
            mdig = true;
            if (nsig == 0) sig_begin = p;
            ++nsig;
            if (!hex || point) ++frac;
            if (gd == per_group) {
                if (gi + 1 < F::groups) {
                    s.g[gi++] = acc;
                    acc = 0;
                    gd = 0;
                } else {
                    dsticky |= unsigned(dv);
                    continue;
                }
            }
            acc = acc * (hex ? 16 : 10) + unsigned(dv);
            ++gd;
            continue;
        }
        bool start_exp = false;
        switch (c) {
        case 'E': case 'e':
            start_exp = true;
            break;
        case 'D': case 'd':
            start_exp = !(opt & kOnlyE);
            break;
        case 'Q': case 'q':
            start_exp = !(opt & kOnlyE) && !hex;
            break;
        case 'P': case 'p':
            start_exp = hex;
            break;
        case 'X': case 'x':
            if ((opt & kHex) && !hex && nsig == 0 && lz == 1 && !point && p[-1] == '0' &&
                (!s.sign || (p - 2 >= text && (p[-2] == '+' || p[-2] == '-')))) {
                hex = true;
                opt = (opt & ~(kBlankIgnored | kBlankIsZero)) | kSignEnds;
                mdig = false;
                per_group = 16;
                continue;
            }
            break;
        case 'I': case 'i': case 'N': case 'n':
            if ((opt & kNames) && !mdig && lz == 0 && !point && !hex) {
                size_t rem = size_t(e - p);
                if (lower(c) == 'i') {
                    static const char name[] = "infinity";
                    size_t mt = 0;
                    while (mt < 8 && mt < rem && lower(p[mt]) == name[mt]) ++mt;
                    size_t len = mt == 8 ? 8 : (mt >= 3 && (rem == 3 || lower(p[3]) != 'i')) ? 3 : 0;
                    if (len) {
                        s.inf = true;
                        p += len;
                        if (opt & kSpecialStatus) status |= CVT_INFINITY;
                        last = p;
                        if (opt & kBlankIgnored)
                            while (p < e && *p == ' ') ++p;
                    }
                } else if (rem >= 3 && lower(p[1]) == 'a' && lower(p[2]) == 'n') {
                    p += 3;
                    u128 nan = (inf_bits<F> | (u128(1) << (F::p - 2))) | sign_bit<F>;
                    if ((opt & kNames) && ext) {
                        size_t left = size_t(e - p);
                        uint64_t used;
                        if constexpr (F::bits == 32) used = cvtas__nan_s(p, left).consumed;
                        else if constexpr (F::bits == 64) used = cvtas__nan_t(p, left).consumed;
                        else used = cvtas__nan_x(p, left).consumed;
                        p += used;
                        if (s.plus) nan &= ~sign_bit<F>;
                    }
                    const char *after = p;
                    // Blanks after the name are never digits.
                    if (opt & (kBlankIgnored | kWhole)) {
                        while (p < e && *p == ' ') ++p;
                        if ((opt & kWhole) && p < e && !(ext && *p == '\0' && !(opt & kNulIsChar)))
                            status |= CVT_INVALID_CHAR;
                    } else if ((opt & kWhole) && p < e && (*p != '\0' || (opt & kNulIsChar))) {
                        status |= CVT_INVALID_CHAR;
                    }
                    if (opt & kSpecialStatus) status |= CVT_NAN;
                    if (endp) *endp = after;
                    if (statusp) *statusp = status;
                    return nan;
                }
            }
            break;
        case '+': case '-':
            if (!(opt & kSignEnds)) {
                exp_pos = p;
                s.exp_started = true;
            }
            break;
        default:
            break;
        }
        if (start_exp) {
            exp_pos = p++;
            exp_letter = true;
            if (p < e) s.exp_started = true;
        }
        break;
    }
    s.g[gi] = acc;
    s.gi = gi;
    s.gd = gd;
    s.nsig = nsig;
    s.frac = frac;
    s.lz = lz;
    s.dsticky = dsticky;
    s.point = point;
    s.mdig = mdig;
    s.hex = hex;
    s.sig_begin = sig_begin;
    s.mant_end = exp_pos ? exp_pos : p;
    if (!s.exp_started) goto finish;

    for (; p < e; ++p) {
        unsigned char c = *p;
        if (c == '+' || c == '-') {
            if (s.exp_sign || s.exp_dig) break;
            s.exp_sign = true;
            s.exp_neg = c == '-';
            continue;
        }
        int dv = -1;
        if (c >= '0' && c <= '9') dv = c - '0';
        else if (c == '\t' && (opt & kTabIgnored)) continue;
        else if (c == ' ') {
            if (opt & kBlankIgnored) continue;
            if (!(opt & kBlankIsZero)) break;
            dv = 0;
        } else if ((c == '_' && (opt & kUnderscoreIgnored)) || (c == '.' && (opt & kPeriodIgnored)) ||
                   (c == ',' && (opt & kCommaIgnored))) {
            continue;
        }
        if (dv < 0) break;
        s.exp_dig = true;
        if (dv || s.expsig) {
            ++s.expsig;
            if (s.expsig <= 7) s.expval = s.expval * 10 + dv;
        }
    }

finish:
    if (s.mdig) last = exp_pos ? exp_pos : p;
    if (s.exp_dig) last = p;
    {
        u128 inf = s.inf ? (inf_bits<F> | (s.neg ? sign_bit<F> : 0)) : 0;
        if ((opt & kWhole) && p < e && !(ext && *p == '\0' && !(opt & kNulIsChar))) {
            status |= CVT_INVALID_CHAR;
            r = inf;
        } else if (s.hex && !(s.mdig && exp_pos && s.exp_dig)) {
            status |= CVT_INVALID_CHAR;
        } else if (s.nsig == 0) {
            r = s.inf ? inf : (s.neg && s.mdig) ? sign_bit<F> : 0;
            if ((opt & kWhole) && (opt & kNeedNonzero)) status |= CVT_INVALID_CHAR;
        } else if ((s.exp_sign || (exp_letter && (opt & kWhole))) && !s.exp_dig) {
            // A whole field cannot end in an exponent letter with no digits.
            status |= CVT_INVALID_CHAR;
        } else if (s.expsig > 6) {
            r = s.exp_neg ? underflow<F>(cx) : overflow<F>(cx);
        } else {
            int64_t ex = s.exp_started ? (s.exp_neg ? -s.expval : s.expval) - ((opt & kScaleWithExponent) ? kscale : 0)
                                       : -int64_t(kscale);
            if (s.hex) {
                r = hex_value<F>(s, ex, cx);
            } else {
                int64_t ep = ex - (s.point ? s.frac : int64_t(d));
                int64_t L = s.nsig + ep;
                if (L < F::lmin) r = underflow<F>(cx);
                else if (L > F::lmax) r = overflow<F>(cx);
                else r = decimal_value<F>(s, ep, cx);
            }
        }
    }
    status |= cx.status;
    if (endp) *endp = (opt & kEndLastComplete) ? last : p;
    if (statusp) *statusp = status;
    return r;
}

}  // namespace
}  // namespace kst::cvt::atof

namespace kst::cvt {

namespace {

// The scanned encoding as the entry's value type: its low bytes, as the
// machine is little-endian.
template <class T, class F>
inline T scan_value(const scan_request &r) {
    static_assert(sizeof(T) <= sizeof(atof::Rounded));
    atof::Rounded bits = atof::scan<F>(r);
    T v;
    std::memcpy(&v, &bits, sizeof(T));
    return v;
}

}  // namespace

float atof_s(const scan_request &r) { return scan_value<float, atof::FmtS>(r); }
double atof_t(const scan_request &r) { return scan_value<double, atof::FmtT>(r); }
cvtas_quad atof_x(const scan_request &r) { return scan_value<cvtas_quad, atof::FmtX>(r); }

}  // namespace kst::cvt

namespace {

int decimal_argument(uint32_t options, va_list ap) { return (options & 0x10000) ? va_arg(ap, int) : 0; }

// Options only the library's own fields use: a caller's text ends at a NUL.
constexpr uint32_t kOwnOptions = 0x20000000;

}  // namespace

extern "C" {

KST_API float cvtas_a_to_s(const char *text, int32_t length, uint32_t options, int32_t d, int32_t k,
                           const char **end, int32_t *status, ...) {
    va_list ap;
    va_start(ap, status);
    int dec = decimal_argument(options, ap);
    va_end(ap);
    return kst::cvt::atof_s({text, length, options & ~kOwnOptions, d, k, end, status, dec});
}

KST_API double cvtas_a_to_t(const char *text, int32_t length, uint32_t options, int32_t d, int32_t k,
                            const char **end, int32_t *status, ...) {
    va_list ap;
    va_start(ap, status);
    int dec = decimal_argument(options, ap);
    va_end(ap);
    return kst::cvt::atof_t({text, length, options & ~kOwnOptions, d, k, end, status, dec});
}

KST_API cvtas_quad cvtas_a_to_x(const char *text, int32_t length, uint32_t options, int32_t d,
                                int32_t k, const char **end, int32_t *status, ...) {
    va_list ap;
    va_start(ap, status);
    int dec = decimal_argument(options, ap);
    va_end(ap);
    return kst::cvt::atof_x({text, length, options & ~kOwnOptions, d, k, end, status, dec});
}

}  // extern "C"
