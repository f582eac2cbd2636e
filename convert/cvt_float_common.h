// Shared machinery of the IEEE <-> VAX/IBM/Cray conversions: option
// decoding, the unpacked working form, rounding and the IEEE packer.
#pragma once
#include <cstdint>
#include <cstring>

#include "cvt.h"

namespace kst::cvt::fp {

using u128 = unsigned __int128;

enum class Mode { truncate, up, down, nearest, vax };

// Decodes the option word: at most one rounding bit besides the underflow
// report and byte-order bits.  Returns false for any other combination.
inline bool decode_mode(uint32_t options, Mode fallback, Mode *mode) {
    switch (options & ~uint32_t{CVT_REPORT_UNDERFLOW | CVT_BIG_ENDIAN_IEEE}) {
    case 0: *mode = fallback; return true;
    case CVT_ROUND_TRUNCATE: *mode = Mode::truncate; return true;
    case CVT_ROUND_UP: *mode = Mode::up; return true;
    case CVT_ROUND_DOWN: *mode = Mode::down; return true;
    case CVT_ROUND_NEAREST: *mode = Mode::nearest; return true;
    case CVT_ROUND_VAX: *mode = Mode::vax; return true;
    default: return false;
    }
}

enum class Class { finite, zero, infinity, invalid };

// value = (-1)^sign x 0.1m x 2^x; m is left-aligned (bit 127 is the leading 1).
struct Unpacked {
    bool sign = false;
    Class cls = Class::zero;
    int32_t x = 0;
    u128 m = 0;
};

constexpr u128 kTop = u128{1} << 127;

// Whether a nonzero value of this sign moves away from zero in this mode
// when it is not exact.
inline bool directed_away(Mode mode, bool sign) {
    return (mode == Mode::up && !sign) || (mode == Mode::down && sign);
}

// Keeps the k leading mantissa bits (0 <= k <= 127), rounding by mode; a
// carry out of the top renormalizes and raises x.
inline void round_to(Unpacked &u, int k, Mode mode) {
    u128 kept = k == 0 ? 0 : u.m >> (128 - k);
    u128 rest = u.m << k;  // dropped bits, left-aligned
    bool round_bit = (rest >> 127) != 0;
    bool sticky = (rest << 1) != 0;
    bool up = false;
    switch (mode) {
    case Mode::truncate: break;
    case Mode::nearest: up = round_bit && (sticky || (kept & 1)); break;
    case Mode::vax: up = round_bit; break;
    case Mode::up: up = !u.sign && (round_bit || sticky); break;
    case Mode::down: up = u.sign && (round_bit || sticky); break;
    }
    if (up) ++kept;
    if (kept == 0) {
        u.m = 0;  // only when k == 0 and nothing rounded up: the caller underflows
        return;
    }
    if (kept >> k) {  // carry out of the kept bits
        u.m = kTop;
        ++u.x;
    } else {
        u.m = kept << (128 - k);
    }
}

// Byte access in either order.
template <class T>
inline T load_le(const void *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
inline T load_be(const void *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (sizeof(T) == 4)
        return __builtin_bswap32(v);
    else
        return __builtin_bswap64(v);
}
template <class T>
inline void store_le(void *p, T v) {
    std::memcpy(p, &v, sizeof v);
}
template <class T>
inline void store_be(void *p, T v) {
    if constexpr (sizeof(T) == 4)
        v = __builtin_bswap32(v);
    else
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
}

// ---------------------------------------------------------------------------
// IEEE side.

struct IeeeFormat {
    int precision;   // P, with the hidden bit
    int sub_bias;    // B: bits kept at exponent x are min(P, max(0, x + B))
    int bias;        // exponent field = x + bias
    int x_max;       // largest x of a finite value
    int x_norm;      // smallest x of a normal value
    int x_sub;       // smallest x of a subnormal value
    int exp_bits;
};

constexpr IeeeFormat kSingle{24, 149, 126, 128, -125, -148, 8};
constexpr IeeeFormat kDouble{53, 1074, 1022, 1024, -1021, -1073, 11};

template <class T>
inline T load_ieee(const void *src, uint32_t options) {
    return (options & CVT_BIG_ENDIAN_IEEE) ? load_be<T>(src) : load_le<T>(src);
}
template <class T>
inline void store_ieee(void *dst, T v, uint32_t options) {
    if (options & CVT_BIG_ENDIAN_IEEE)
        store_be(dst, v);
    else
        store_le(dst, v);
}

template <class T>
inline Unpacked unpack_ieee(T bits, const IeeeFormat &f) {
    constexpr int kBits = sizeof(T) * 8;
    const int frac_bits = f.precision - 1;
    const T frac_mask = (T{1} << frac_bits) - 1;
    Unpacked u;
    u.sign = (bits >> (kBits - 1)) != 0;
    unsigned e = static_cast<unsigned>((bits >> frac_bits) & ((T{1} << f.exp_bits) - 1));
    T frac = bits & frac_mask;
    if (e == (1u << f.exp_bits) - 1) {
        u.cls = frac ? Class::invalid : Class::infinity;
    } else if (e == 0) {
        if (frac == 0) {
            u.cls = Class::zero;
        } else {
            // Subnormal: normalize so the top fraction bit leads.
            u.cls = Class::finite;
            int lead = kBits - 1 - (kBits == 32 ? __builtin_clz(static_cast<uint32_t>(frac))
                                                : __builtin_clzll(static_cast<uint64_t>(frac)));
            int n = frac_bits - lead;  // shifts to bring it to the hidden position
            u.x = 1 - f.bias - n;
            u.m = u128{frac} << (127 - lead);
        }
    } else {
        u.cls = Class::finite;
        u.x = static_cast<int32_t>(e) - f.bias;
        u.m = kTop | (u128{frac} << (127 - frac_bits));
    }
    return u;
}

// Rounds and packs an unpacked value into IEEE bits; returns the status.
template <class T>
inline int pack_ieee(Unpacked u, Mode mode, uint32_t options, const IeeeFormat &f, T *out) {
    constexpr int kBits = sizeof(T) * 8;
    const T sign_bit = T{1} << (kBits - 1);
    const T sign = u.sign ? sign_bit : 0;
    const int frac_bits = f.precision - 1;
    const T inf = ((T{1} << f.exp_bits) - 1) << frac_bits;
    const T max = inf - 1;
    if (u.cls == Class::zero) {
        *out = sign;
        return CVT_OK;
    }
    if (u.cls == Class::invalid) {
        *out = (inf | ((T{1} << frac_bits) - 1)) & ~(T{1} << (frac_bits - 1));  // signalling NaN
        return CVT_INVALID_SOURCE;
    }
    if (mode != Mode::truncate) {
        int k = u.x + f.sub_bias;
        k = k < 0 ? 0 : k > f.precision ? f.precision : k;
        round_to(u, k, mode);
    }
    if (u.x > f.x_max) {
        bool to_inf = mode == Mode::nearest || mode == Mode::vax || directed_away(mode, u.sign);
        *out = sign | (to_inf ? inf : max);
        return CVT_OVERFLOW;
    }
    if (u.x >= f.x_norm) {
        T frac = static_cast<T>((u.m << 1) >> (128 - frac_bits));
        *out = sign | (static_cast<T>(u.x + f.bias) << frac_bits) | frac;
        return CVT_OK;
    }
    if (u.x >= f.x_sub && u.m != 0) {
        int lead = (f.precision - 2) + u.x + f.bias;  // fraction bit of the leading 1
        *out = sign | static_cast<T>(u.m >> (127 - lead));
        return CVT_OK;
    }
    // Below the subnormal range.  A directed mode that rounds away from zero
    // gives the smallest subnormal rather than zero.
    if (directed_away(mode, u.sign)) {
        *out = sign | 1;
        return CVT_OK;
    }
    *out = sign;
    return (options & CVT_REPORT_UNDERFLOW) ? CVT_UNDERFLOW : CVT_OK;
}

// ---------------------------------------------------------------------------
// Foreign side.

enum class Range { normal, overflow, underflow };

// Rounds to keep(x) bits and classifies against [x_min, x_max].  A value
// below the range that a directed mode rounds away from zero becomes the
// smallest normal value of the target rather than zero.
template <class Keep>
inline Range round_for_foreign(Unpacked &u, Mode mode, Keep keep, int x_min, int x_max) {
    if (mode != Mode::truncate) round_to(u, keep(u.x), mode);
    if (u.x > x_max) return Range::overflow;
    if (u.x < x_min || u.m == 0) {
        if (!directed_away(mode, u.sign)) return Range::underflow;
        u.x = x_min;
        u.m = kTop;
    }
    return Range::normal;
}

// Overflow gives the format's out-of-range marker when rounding goes to
// nearest or away from zero, else the largest value of the sign.
inline bool overflow_to_marker(Mode mode, bool sign) {
    return mode == Mode::nearest || mode == Mode::vax || directed_away(mode, sign);
}

inline int underflow_status(uint32_t options) {
    return (options & CVT_REPORT_UNDERFLOW) ? CVT_UNDERFLOW : CVT_OK;
}

// ---------------------------------------------------------------------------
// VAX: 16-bit little-endian words, word 0 first, holding (from its bit 15)
// sign, exponent and the fraction after a hidden bit.  "std" below is the
// value with word 0 as its most significant 16 bits.

struct VaxFormat {
    int words, exp_bits, bias;
    int total() const { return 16 * words; }
    int frac_bits() const { return total() - 1 - exp_bits; }
    int x_min() const { return 1 - bias; }
    int x_max() const { return (1 << exp_bits) - 1 - bias; }
};

constexpr VaxFormat kVaxF{2, 8, 128}, kVaxD{4, 8, 128}, kVaxG{4, 11, 1024}, kVaxH{8, 15, 16384};

inline u128 load_vax(const void *p, const VaxFormat &f) {
    const auto *b = static_cast<const unsigned char *>(p);
    u128 v = 0;
    for (int i = 0; i < f.words; ++i) v = (v << 16) | (unsigned{b[2 * i + 1]} << 8 | b[2 * i]);
    return v;
}

inline void store_vax(void *p, u128 v, const VaxFormat &f) {
    auto *b = static_cast<unsigned char *>(p);
    for (int i = f.words - 1; i >= 0; --i, v >>= 16) {
        b[2 * i] = static_cast<unsigned char>(v);
        b[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
}

inline Unpacked unpack_vax(u128 v, const VaxFormat &f) {
    Unpacked u;
    const int fb = f.frac_bits();
    bool sign = (v >> (f.total() - 1)) & 1;
    int e = static_cast<int>((v >> fb) & ((u128{1} << f.exp_bits) - 1));
    if (e == 0) {
        // Exponent 0: zero whatever the fraction holds, or a reserved operand.
        u.cls = sign ? Class::invalid : Class::zero;
        return u;
    }
    u.cls = Class::finite;
    u.sign = sign;
    u.x = e - f.bias;
    u128 frac = v & ((u128{1} << fb) - 1);
    u.m = kTop | (frac << (127 - fb));
    return u;
}

inline u128 vax_reserved(const VaxFormat &f) { return u128{1} << (f.total() - 1); }
inline u128 vax_max(const VaxFormat &f, bool sign) {
    u128 all = f.total() == 128 ? ~u128{0} : (u128{1} << f.total()) - 1;
    return sign ? all : all >> 1;
}

template <class T>
inline int vax_to_ieee(const void *src, uint32_t options, void *dst, const VaxFormat &vf,
                       const IeeeFormat &f) {
    Mode mode;
    if (!decode_mode(options, Mode::nearest, &mode)) return CVT_INVALID_OPTIONS;
    T bits;
    int st = pack_ieee(unpack_vax(load_vax(src, vf), vf), mode, options, f, &bits);
    store_ieee(dst, bits, options);
    return st;
}

template <class T>
inline int ieee_to_vax(const void *src, uint32_t options, void *dst, const VaxFormat &vf,
                       const IeeeFormat &f) {
    Mode mode;
    if (!decode_mode(options, Mode::vax, &mode)) return CVT_INVALID_OPTIONS;
    Unpacked u = unpack_ieee(load_ieee<T>(src, options), f);
    int st = CVT_OK;
    u128 v = 0;
    switch (u.cls) {
    case Class::zero: break;  // VAX has one zero
    case Class::invalid:
        v = vax_reserved(vf);
        st = CVT_INVALID_SOURCE;
        break;
    case Class::infinity:
        v = vax_reserved(vf);
        st = u.sign ? CVT_NEG_INFINITY : CVT_POS_INFINITY;
        break;
    case Class::finite: {
        const int p = vf.frac_bits() + 1;
        switch (round_for_foreign(u, mode, [p](int) { return p; }, vf.x_min(), vf.x_max())) {
        case Range::overflow:
            v = overflow_to_marker(mode, u.sign) ? vax_reserved(vf) : vax_max(vf, u.sign);
            st = CVT_OVERFLOW;
            break;
        case Range::underflow: st = underflow_status(options); break;
        case Range::normal: {
            const int fb = vf.frac_bits();
            v = (u128{u.sign} << (vf.total() - 1)) | (u128(u.x + vf.bias) << fb) |
                ((u.m << 1) >> (128 - fb));
            break;
        }
        }
        break;
    }
    }
    store_vax(dst, v, vf);
    return st;
}

// ---------------------------------------------------------------------------
// IBM hexadecimal floating point, big-endian: sign, 7-bit excess-64 power of
// 16, then a fraction of 24 or 56 bits with no hidden bit.

template <class T>
struct IbmFormat {
    static constexpr int kBits = sizeof(T) * 8;
    static constexpr int kFracBits = kBits - 8;
    static constexpr int kXMin = -255, kXMax = 252;
};

// Leading zero bits that the power-of-16 exponent forces at exponent x.
inline int ibm_shift(int x) { return ((-x) % 4 + 4) % 4; }

template <class T>
inline Unpacked unpack_ibm(T v) {
    using F = IbmFormat<T>;
    Unpacked u;
    u.sign = (v >> (F::kBits - 1)) != 0;
    T frac = v & ((T{1} << F::kFracBits) - 1);
    if ((v << 1) == 0) {
        u.cls = Class::zero;
        return u;
    }
    int shifts = 0;
    while (shifts < 3 && !((frac >> (F::kFracBits - 1)) & 1)) {
        frac <<= 1;
        ++shifts;
    }
    if (!((frac >> (F::kFracBits - 1)) & 1)) {
        u.cls = Class::invalid;
        return u;
    }
    u.cls = Class::finite;
    int e = static_cast<int>((v >> F::kFracBits) & 0x7F);
    u.x = 4 * (e - 64) - shifts;
    u.m = u128{frac} << (128 - F::kFracBits);
    return u;
}

template <class T, class I>
inline int ibm_to_ieee(const void *src, uint32_t options, void *dst, const IeeeFormat &f) {
    Mode mode;
    if (!decode_mode(options, Mode::nearest, &mode)) return CVT_INVALID_OPTIONS;
    I bits;
    int st = pack_ieee(unpack_ibm(load_be<T>(src)), mode, options, f, &bits);
    store_ieee(dst, bits, options);
    return st;
}

template <class I, class T>
inline int ieee_to_ibm(const void *src, uint32_t options, void *dst, const IeeeFormat &f) {
    using F = IbmFormat<T>;
    Mode mode;
    if (!decode_mode(options, Mode::nearest, &mode)) return CVT_INVALID_OPTIONS;
    Unpacked u = unpack_ieee(load_ieee<I>(src, options), f);
    const T sign = u.sign ? T{1} << (F::kBits - 1) : 0;
    const T max = (~T{0}) >> 1;
    int st = CVT_OK;
    T v = sign;
    switch (u.cls) {
    case Class::zero: break;
    case Class::invalid:
        v = T{0xFF} << F::kFracBits;
        st = CVT_INVALID_SOURCE;
        break;
    case Class::infinity: v = sign | max; break;  // saturates silently
    case Class::finite:
        switch (round_for_foreign(u, mode, [](int x) { return F::kFracBits - ibm_shift(x); },
                                  F::kXMin, F::kXMax)) {
        case Range::overflow:
            v = sign | max;
            st = CVT_OVERFLOW;
            break;
        case Range::underflow: st = underflow_status(options); break;
        case Range::normal: {
            int q = (u.x >= 0 ? (u.x + 3) / 4 : -((-u.x) / 4)) + 64;  // ceil(x / 4) + 64
            T frac = static_cast<T>((u.m >> ibm_shift(u.x)) >> (128 - F::kFracBits));
            v = sign | (static_cast<T>(q) << F::kFracBits) | frac;
            break;
        }
        }
        break;
    }
    store_be(dst, v);
    return st;
}

// ---------------------------------------------------------------------------
// Cray: one big-endian 64-bit word: sign, 15-bit exponent biased by 0x4000
// (valid from 0x2000 to 0x5FFF), 48-bit coefficient with its leading bit.

constexpr uint64_t kCrayMarker = 0x6000000000000000ull;  // just above the valid range
constexpr int kCrayXMin = 0x2000 - 0x4000, kCrayXMax = 0x5FFF - 0x4000;

inline Unpacked unpack_cray(uint64_t v) {
    Unpacked u;
    u.sign = (v >> 63) != 0;
    if ((v << 1) == 0) {
        u.cls = Class::zero;
        return u;
    }
    int e = static_cast<int>((v >> 48) & 0x7FFF);
    uint64_t coef = v & 0xFFFFFFFFFFFFull;
    if (e < 0x2000 || e > 0x5FFF || !(coef >> 47)) {
        u.cls = Class::invalid;
        return u;
    }
    u.cls = Class::finite;
    u.x = e - 0x4000;
    u.m = u128{coef} << 80;
    return u;
}

template <class I>
inline int cray_to_ieee(const void *src, uint32_t options, void *dst, const IeeeFormat &f) {
    Mode mode;
    if (!decode_mode(options, Mode::nearest, &mode)) return CVT_INVALID_OPTIONS;
    I bits;
    int st = pack_ieee(unpack_cray(load_be<uint64_t>(src)), mode, options, f, &bits);
    store_ieee(dst, bits, options);
    return st;
}

template <class I>
inline int ieee_to_cray(const void *src, uint32_t options, void *dst, const IeeeFormat &f) {
    Mode mode;
    if (!decode_mode(options, Mode::nearest, &mode)) return CVT_INVALID_OPTIONS;
    Unpacked u = unpack_ieee(load_ieee<I>(src, options), f);
    const uint64_t sign = uint64_t{u.sign} << 63;
    const uint64_t max = 0x5FFFFFFFFFFFFFFFull;
    int st = CVT_OK;
    uint64_t v = sign;
    switch (u.cls) {
    case Class::zero: break;
    case Class::invalid:
        v = kCrayMarker;
        st = CVT_INVALID_SOURCE;
        break;
    case Class::infinity:
        v = sign | kCrayMarker;
        st = u.sign ? CVT_NEG_INFINITY : CVT_POS_INFINITY;
        break;
    case Class::finite:
        switch (round_for_foreign(u, mode, [](int) { return 48; }, kCrayXMin, kCrayXMax)) {
        case Range::overflow:
            // The marker carries no sign here, as for a NaN.
            v = overflow_to_marker(mode, u.sign) ? kCrayMarker : sign | max;
            st = CVT_OVERFLOW;
            break;
        case Range::underflow: st = underflow_status(options); break;
        case Range::normal:
            v = sign | (uint64_t(u.x + 0x4000) << 48) | static_cast<uint64_t>(u.m >> 80);
            break;
        }
        break;
    }
    store_be(dst, v);
    return st;
}

}  // namespace kst::cvt::fp

// Defines the two Fortran-callable twins of a plain foreign entry.
#define KST_CVT_FORTRAN_TWINS(name, NAME)                                            \
    extern "C" KST_API int name##_(const void *source, const uint32_t *options,      \
                                   void *result) {                                   \
        return name(source, *options, result);                                       \
    }                                                                                \
    extern "C" KST_API int NAME(const void *source, const uint32_t *options, void *result) { \
        return name(source, *options, result);                                       \
    }
