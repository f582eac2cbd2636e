// Exact reference model of the foreign floating conversions, written from
// the format definitions alone: decode both formats to exact values
// M x 2^E, round the source value at the target's quantum, and compare.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "cvt.h"

namespace model {

using u128 = unsigned __int128;
using Bytes = std::array<unsigned char, 16>;

// Works as an oracle: decode turns raw bytes into an exact Value, convert rounds that Value into
// the target format and returns an Expect, and check holds the bytes and status of the code under
// test against it. All arithmetic is on integers, so the host's floating-point rounding mode plays
// no part. An Expect carries either raw bytes, for results with one fixed pattern, or a Value,
// which check compares after decoding the output. The byte order given to check must agree with
// bit 0x400000 of the options given to convert, because convert lays out its raw IEEE bytes by
// that bit.
enum class Fmt { ieee_s, ieee_t, vax_f, vax_d, vax_g, vax_h, ibm_s, ibm_l, cray };

inline int size_of(Fmt f) {
    switch (f) {
    case Fmt::ieee_s: case Fmt::vax_f: case Fmt::ibm_s: return 4;
    case Fmt::vax_h: return 16;
    default: return 8;
    }
}
inline bool is_ieee(Fmt f) { return f == Fmt::ieee_s || f == Fmt::ieee_t; }

enum class Kind { zero, finite, infinity, invalid };

// sign, and for finite values |v| = m x 2^e with m odd.
struct Value {
    Kind kind = Kind::zero;
    bool neg = false;
    u128 m = 0;
    int e = 0;
};

// Number of significant bits, 0 for zero. The count-leading-zeros builtins are undefined for a
// zero argument, so each half is tested before it is used.
inline int bitlen(u128 v) {
    uint64_t hi = static_cast<uint64_t>(v >> 64), lo = static_cast<uint64_t>(v);
    if (hi) return 128 - __builtin_clzll(hi);
    return lo ? 64 - __builtin_clzll(lo) : 0;
}

// Shifts trailing zero bits out of m and into e, so that a value has just one representation and
// same can compare fields directly. For example m = 12, e = 0 becomes m = 3, e = 2.
inline Value finite(bool neg, u128 m, int e) {
    // Zero has no odd form, and it would reach the count-trailing-zeros builtin, which is
    // undefined for 0.
    if (m == 0) return {Kind::zero, neg, 0, 0};
    int tz = static_cast<uint64_t>(m) ? __builtin_ctzll(static_cast<uint64_t>(m))
                                      : 64 + __builtin_ctzll(static_cast<uint64_t>(m >> 64));
    m >>= tz;
    e += tz;
    return {Kind::finite, neg, m, e};
}

inline u128 be_bytes(const Bytes &b, int n) {
    u128 v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[i];
    return v;
}
inline u128 le_bytes(const Bytes &b, int n) {
    u128 v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[i];
    return v;
}

// Precision p, leading-bit range [lmin, lmax] of nonzero finite values.
struct Target {
    // lmin counts IEEE subnormals: ieee_s has -149, the weight of its lowest fraction bit. The
    // other formats end at their smallest normalized value; for vax_f, exponent field 1 gives a
    // leading bit of 1 - 128 - 1 = -128.
    int p, lmin, lmax;
};
inline Target target(Fmt f) {
    switch (f) {
    case Fmt::ieee_s: return {24, -149, 127};
    case Fmt::ieee_t: return {53, -1074, 1023};
    case Fmt::vax_f: return {24, -128, 126};
    case Fmt::vax_d: return {56, -128, 126};
    case Fmt::vax_g: return {53, -1024, 1022};
    case Fmt::vax_h: return {113, -16384, 16382};
    case Fmt::ibm_s: return {24, -260, 251};
    case Fmt::ibm_l: return {56, -260, 251};
    case Fmt::cray: return {48, -8193, 8190};
    }
    return {};
}

// Exponent of one unit in the last place for a value whose leading bit has
// weight 2^l.
inline int quantum(Fmt f, int l) {
    Target t = target(f);
    switch (f) {
    // Below the normal range the unit stops shrinking and precision is lost instead. With l = -140
    // the formula gives -163, the clamp gives -149, and only 10 bits remain.
    case Fmt::ieee_s: return l - 23 > -149 ? l - 23 : -149;
    case Fmt::ieee_t: return l - 52 > -1074 ? l - 52 : -1074;
    case Fmt::ibm_s:
    case Fmt::ibm_l: {
        int x = l + 1;  // value = 0.1... x 2^x; hexadecimal exponent ceil(x / 4)
        // Integer division truncates toward zero, so the two signs need different forms to get the
        // ceiling: x = 5 gives 2 and x = -5 gives -1. With x = 5 the exponent covers 8 bits, so
        // three leading bits of the first hexadecimal digit are zero and ibm_s keeps 21
        // significant bits, not 24.
        int hx = x >= 0 ? (x + 3) / 4 : -((-x) / 4);
        return 4 * hx - t.p;
    }
    default: return l - t.p + 1;
    }
}

// Decodes raw bytes of a format.  IEEE bytes are little-endian unless be.
inline Value decode(Fmt f, const Bytes &b, bool be = false) {
    switch (f) {
    case Fmt::ieee_s:
    case Fmt::ieee_t: {
        int n = size_of(f), fb = f == Fmt::ieee_s ? 23 : 52, eb = f == Fmt::ieee_s ? 8 : 11;
        u128 v = be ? be_bytes(b, n) : le_bytes(b, n);
        bool neg = (v >> (8 * n - 1)) & 1;
        int ex = int((v >> fb) & ((u128{1} << eb) - 1));
        u128 frac = v & ((u128{1} << fb) - 1);
        int bias = (1 << (eb - 1)) - 1;
        if (ex == (1 << eb) - 1) return {frac ? Kind::invalid : Kind::infinity, neg, 0, 0};
        // Subnormals have no hidden bit and share the scale of exponent field 1: a fraction of 1
        // in ieee_s is 1 x 2^-149. A zero fraction becomes a signed zero inside finite.
        if (ex == 0) return finite(neg, frac, 1 - bias - fb);
        return finite(neg, frac | (u128{1} << fb), ex - bias - fb);
    }
    case Fmt::vax_f:
    case Fmt::vax_d:
    case Fmt::vax_g:
    case Fmt::vax_h: {
        int n = size_of(f), words = n / 2;
        int eb = f == Fmt::vax_g ? 11 : f == Fmt::vax_h ? 15 : 8;
        int bias = 1 << (eb - 1);
        u128 v = 0;  // word 0 most significant
        // Each 16-bit word is little-endian, but the words run from most to least significant.
        // Bytes 80 40 00 00 give v = 0x40800000, hence ex = 129 and e = 129 - 128 - 24 = -23 with
        // m = 2^23, which is 1.0.
        for (int i = 0; i < words; ++i) v = (v << 16) | (u128{b[2 * i + 1]} << 8) | b[2 * i];
        int fb = 16 * words - 1 - eb;
        bool neg = (v >> (16 * words - 1)) & 1;
        int ex = int((v >> fb) & ((u128{1} << eb) - 1));
        // With a zero exponent field the fraction is ignored: a clear sign bit means zero whatever
        // the other bits hold, and a set one means a reserved operand.
        if (ex == 0) return {neg ? Kind::invalid : Kind::zero, false, 0, 0};
        u128 frac = v & ((u128{1} << fb) - 1);
        // 0.1f x 2^(ex - bias)
        return finite(neg, frac | (u128{1} << fb), ex - bias - fb - 1);
    }
    case Fmt::ibm_s:
    case Fmt::ibm_l: {
        int n = size_of(f), fb = 8 * n - 8;
        u128 v = be_bytes(b, n);
        bool neg = (v >> (8 * n - 1)) & 1;
        int q = int((v >> fb) & 0x7F);
        u128 frac = v & ((u128{1} << fb) - 1);
        if (frac == 0 && q == 0) return {Kind::zero, neg, 0, 0};
        // A first hexadecimal digit of zero is treated as invalid. This includes a zero fraction
        // under a nonzero exponent, since only the all-zero pattern, with either sign, passed the
        // test above.
        if ((frac >> (fb - 4)) == 0) return {Kind::invalid, neg, 0, 0};
        // The exponent counts powers of 16, hence the factor 4. 0x41100000 has q = 65 and frac =
        // 2^20, so e = 4 - 24 = -20 and the value is 1.0.
        return finite(neg, frac, 4 * (q - 64) - fb);
    }
    case Fmt::cray: {
        u128 v = be_bytes(b, 8);
        bool neg = (v >> 63) & 1;
        int ex = int((v >> 48) & 0x7FFF);
        u128 coef = v & ((u128{1} << 48) - 1);
        if (ex == 0 && coef == 0) return {Kind::zero, neg, 0, 0};
        // The coefficient must have its top bit set, and the exponent field must lie in 0x2000 to
        // 0x5FFF. Those limits yield the leading-bit range -8193 to 8190 that target gives.
        if (ex < 0x2000 || ex > 0x5FFF || !(coef >> 47)) return {Kind::invalid, neg, 0, 0};
        return finite(neg, coef, ex - 0x4000 - 48);
    }
    }
    return {};
}

// nearest sends ties to even, while vax sends them away from zero. up and down are directed by the
// signed value, not by its magnitude.
enum class Rnd { truncate, up, down, nearest, vax };

inline Rnd mode_of(uint32_t opt, Fmt to) {
    // Bits 0x1000 and 0x400000 are masked off because convert reads them separately. The rest must
    // equal one mode bit exactly; no bit, or several together, selects the target's default.
    switch (opt & ~uint32_t{0x401000}) {
    case 0x2000: return Rnd::truncate;
    case 0x4000: return Rnd::up;
    case 0x8000: return Rnd::down;
    case 0x100000: return Rnd::nearest;
    case 0x200000: return Rnd::vax;
    default:  // the routine's default
        return (to == Fmt::vax_f || to == Fmt::vax_d || to == Fmt::vax_g || to == Fmt::vax_h)
                   ? Rnd::vax
                   : Rnd::nearest;
    }
}

// What a conversion must produce: raw bytes for markers and zeros of VAX,
// else an exact value (with sign) in the target format.
struct Expect {
    int status = 0;
    bool raw = false;
    Bytes bytes{};
    Value value;
};

// n may be at most 8, since a larger count would shift a 64-bit value by 64 or more. The bytes
// past n stay zero.
inline Bytes be_raw(uint64_t v, int n) {
    Bytes b{};
    for (int i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(v >> (8 * (n - 1 - i)));
    return b;
}
inline Bytes le_raw(uint64_t v, int n) {
    Bytes b{};
    for (int i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    return b;
}

inline Expect raw(Bytes b, int status) {
    Expect x;
    x.raw = true;
    x.bytes = b;
    x.status = status;
    return x;
}

// Byte 1 is the high half of the first word, so 0x80 there sets the sign over a zero exponent. The
// same bytes therefore serve each VAX format.
inline Bytes vax_reserved() {
    Bytes b{};
    b[1] = 0x80;
    return b;
}

// Each pattern is one that decode classes as invalid in its own format. The source's sign is not
// carried over, and be matters only to the IEEE targets.
inline Expect invalid_result(Fmt to, bool be) {
    switch (to) {
    case Fmt::ieee_s: return raw(be ? be_raw(0x7FBFFFFF, 4) : le_raw(0x7FBFFFFF, 4), 13);
    case Fmt::ieee_t:
        return raw(be ? be_raw(0x7FF7FFFFFFFFFFFF, 8) : le_raw(0x7FF7FFFFFFFFFFFF, 8), 13);
    case Fmt::ibm_s: return raw(be_raw(0xFF000000, 4), 13);
    case Fmt::ibm_l: return raw(be_raw(0xFF00000000000000, 8), 13);
    case Fmt::cray: return raw(be_raw(0x6000000000000000, 8), 13);
    default: return raw(vax_reserved(), 13);
    }
}

// p one bits with the top one at lmax; for ieee_s this is (2^24 - 1) x 2^104.
inline Value max_value(Fmt to, bool neg) {
    Target t = target(to);
    return finite(neg, (u128{1} << t.p) - 1, t.lmax - t.p + 1);
}

// The format's out-of-range marker (infinity, reserved operand, Cray's
// exponent 0x6000), or its largest value where it has none (IBM).
inline Expect marker(Fmt to, bool neg, bool be, int status) {
    switch (to) {
    case Fmt::ieee_s: {
        uint64_t v = neg ? 0xFF800000 : 0x7F800000;
        return raw(be ? be_raw(v, 4) : le_raw(v, 4), status);
    }
    case Fmt::ieee_t: {
        uint64_t v = neg ? 0xFFF0000000000000 : 0x7FF0000000000000;
        return raw(be ? be_raw(v, 8) : le_raw(v, 8), status);
    }
    case Fmt::cray: return raw(be_raw(neg ? 0xE000000000000000 : 0x6000000000000000, 8), status);
    case Fmt::ibm_s:
    case Fmt::ibm_l: {
        Expect x;
        x.status = status;
        x.value = max_value(to, neg);
        return x;
    }
    default: return raw(vax_reserved(), status);
    }
}

// Defined by elimination, so a format added to Fmt counts as VAX until it is excluded here.
inline bool is_vax(Fmt f) { return !is_ieee(f) && f != Fmt::ibm_s && f != Fmt::ibm_l && f != Fmt::cray; }

// A VAX zero is expected as all-zero bytes, because decode would also accept a zero exponent with
// stray fraction bits. For other targets the Value keeps the sign, so -0 and +0 are told apart.
inline Expect zero_of(Fmt to, bool neg) {
    if (is_vax(to)) return raw(Bytes{}, 0);
    Expect x;
    x.value = {Kind::zero, neg, 0, 0};
    return x;
}

// The whole conversion of a source value to the target format.
inline Expect convert(const Value &src, Fmt from, Fmt to, uint32_t opt) {
    const bool be = opt & 0x400000;
    const bool report = opt & 0x1000;
    Rnd r = mode_of(opt, to);
    if (src.kind == Kind::invalid) return invalid_result(to, be);
    if (src.kind == Kind::zero) return zero_of(to, is_vax(from) ? false : src.neg);
    if (src.kind == Kind::infinity) {
        // IBM has no infinity, so the result is the largest value of that sign, with status 0
        // rather than the 15 or 16 of the other targets.
        if (to == Fmt::ibm_s || to == Fmt::ibm_l) return marker(to, src.neg, be, 0);
        // VAX reserved operand or Cray marker with the sign's status.
        Expect x = marker(to, src.neg, be, src.neg ? 16 : 15);
        return x;
    }
    const bool neg = src.neg;
    // True when the directed mode increases the magnitude for this sign. It decides both overflow
    // and underflow below.
    const bool away = (r == Rnd::up && !neg) || (r == Rnd::down && neg);
    Target t = target(to);
    int l = src.e + bitlen(src.m) - 1;
    int q = quantum(to, l);
    u128 n;
    if (q <= src.e) {
        n = src.m << (src.e - q);  // exact; fits: at most p bits
    } else {
        int sh = q - src.e;
        int bl = bitlen(src.m);
        bool above_half, half;
        // Here src.m is less than 2^bl, which is at most 2^(sh - 1), so the value lies strictly
        // below half a unit. At sh == bl it is at least half, which is why that case takes the
        // other branch.
        if (sh > bl) {  // below half a unit
            n = 0;
            above_half = half = false;
        } else {
            n = sh >= 128 ? 0 : src.m >> sh;
            u128 rem = sh >= 128 ? src.m : src.m & ((u128{1} << sh) - 1);
            u128 h = u128{1} << (sh - 1);
            above_half = rem > h;
            half = rem == h;
        }
        bool up = false;
        switch (r) {
        case Rnd::truncate: break;
        case Rnd::up: up = !neg; break;    // src.m is odd: always inexact here
        case Rnd::down: up = neg; break;
        // Take 2^24 + 1 to ieee_s: sh = 1, n = 8388608, rem = h = 1, a tie. n is even, so nearest
        // keeps it and gives 16777216, whereas vax rounds up to 16777218.
        case Rnd::nearest: up = above_half || (half && (n & 1)); break;
        case Rnd::vax: up = above_half || half; break;
        }
        // The carry can lengthen n to 2^p. The range tests below therefore use bitlen(n) again
        // rather than l, and finite later strips the zeros.
        n += up;
    }
    // Overflow is judged after rounding. (2^25 - 1) x 2^103 to ieee_s starts with its leading bit
    // at 127, but nearest carries it to 2^128, which is out of range.
    if (n != 0 && q + bitlen(n) - 1 > t.lmax) {
        // Modes that round toward zero for this sign stop at the largest finite value instead of
        // the marker.
        bool to_marker = r == Rnd::nearest || r == Rnd::vax || away;
        if (to_marker || to == Fmt::ibm_s || to == Fmt::ibm_l) {
            Expect x = marker(to, neg, be, 8);
            // Overflow markers of VAX and Cray carry no sign.
            if (to == Fmt::cray) x.bytes = be_raw(0x6000000000000000, 8);
            return x;
        }
        Expect x;
        x.status = 8;
        x.value = max_value(to, neg);
        return x;
    }
    // A nonzero n can fall below lmin only where there are no subnormals: 2^-129 to vax_f keeps n
    // = 2^23 yet has no encoding. For IEEE the clamp in quantum prevents this.
    if (n == 0 || q + bitlen(n) - 1 < t.lmin) {
        if (away) {  // directed rounding away from zero: the smallest value
            Expect x;
            x.value = finite(neg, 1, t.lmin);
            return x;
        }
        Expect x = zero_of(to, neg);
        // Underflow to zero shows in the status only if the caller asked for it with option bit
        // 0x1000.
        x.status = report ? 9 : 0;
        return x;
    }
    Expect x;
    x.value = finite(neg, n, q);
    return x;
}

// Comparing m and e is enough because finite leaves m odd. Zeros of different sign do not match.
inline bool same(const Value &a, const Value &b) {
    if (a.kind != b.kind || a.neg != b.neg) return false;
    return a.kind != Kind::finite || (a.m == b.m && a.e == b.e);
}

// Empty when the produced bytes meet the expectation, else a description.
inline std::string check(const Expect &x, Fmt to, const Bytes &out, int status, bool be) {
    std::string why;
    if (status != x.status) why += "status " + std::to_string(status) + " want " + std::to_string(x.status) + "; ";
    if (x.raw) {
        // Compares just the target's width, so whatever the output buffer holds beyond it is
        // ignored.
        if (std::memcmp(out.data(), x.bytes.data(), size_of(to)) != 0) why += "bytes differ; ";
    } else {
        Value got = decode(to, out, be && is_ieee(to));
        if (!same(got, x.value)) why += "value differs; ";
    }
    return why;
}

// Prints bytes in storage order, so a little-endian ieee_s 1.0 reads 0000803F.
inline std::string hex(const Bytes &b, int n) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}

}  // namespace model
