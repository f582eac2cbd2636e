// Shared machinery of the IEEE <-> VAX/IBM/Cray conversions: option
// decoding, the unpacked working form, rounding, and the packers of each
// format.  Mantissas live in a 64-bit word, or 128 bits for VAX H.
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

// The same check without decoding, for the fast paths.
inline bool valid_options(uint32_t options) {
    uint32_t r = options & ~uint32_t{CVT_REPORT_UNDERFLOW | CVT_BIG_ENDIAN_IEEE};
    constexpr uint32_t kRounding =
        CVT_ROUND_TRUNCATE | CVT_ROUND_UP | CVT_ROUND_DOWN | CVT_ROUND_NEAREST | CVT_ROUND_VAX;
    return (r & (r - 1)) == 0 && (r & ~kRounding) == 0;
}

// Whether the options ask for rounding to nearest, ties to even, given
// that it is the default.
inline bool nearest_even(uint32_t options) {
    uint32_t r = options & ~uint32_t{CVT_REPORT_UNDERFLOW | CVT_BIG_ENDIAN_IEEE};
    return r == 0 || r == CVT_ROUND_NEAREST;
}

enum class Class { finite, zero, infinity, invalid };

// value = (-1)^sign x 0.1m x 2^x; m is left-aligned (its top bit is the
// leading 1).
template <class W>
struct Unpacked {
    static constexpr int kBits = sizeof(W) * 8;
    static constexpr W kTop = W{1} << (kBits - 1);
    bool sign = false;
    Class cls = Class::zero;
    int32_t x = 0;
    W m = 0;
};

// Whether a nonzero value of this sign moves away from zero in this mode
// when it is not exact.
inline bool directed_away(Mode mode, bool sign) {
    return (mode == Mode::up && !sign) || (mode == Mode::down && sign);
}

// Keeps the k leading mantissa bits (0 <= k < width), rounding by mode; a
// carry out of the top renormalizes and raises x.
template <class W>
inline void round_to(Unpacked<W> &u, int k, Mode mode) {
    constexpr int kBits = Unpacked<W>::kBits;
    W kept = k == 0 ? 0 : u.m >> (kBits - k);
    W rest = u.m << k;  // dropped bits, left-aligned
    if (rest == 0) return;  // exact
    bool round_bit = (rest >> (kBits - 1)) != 0;
    bool sticky = (rest << 1) != 0;
    bool up = false;
    switch (mode) {
    case Mode::truncate: break;
    case Mode::nearest: up = round_bit && (sticky || (kept & 1)); break;
    case Mode::vax: up = round_bit; break;
    case Mode::up: up = !u.sign; break;
    case Mode::down: up = u.sign; break;
    }
    kept += up;
    if (kept == 0) {
        u.m = 0;  // k == 0 and nothing rounded up: the caller underflows
    } else if (kept >> k) {  // carry out of the kept bits
        u.m = Unpacked<W>::kTop;
        ++u.x;
    } else {
        u.m = kept << (kBits - k);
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
inline T bswap(T v) {
    if constexpr (sizeof(T) == 4)
        return __builtin_bswap32(v);
    else
        return __builtin_bswap64(v);
}
template <class T>
inline T load_be(const void *p) {
    return bswap(load_le<T>(p));
}
template <class T>
inline void store_le(void *p, T v) {
    std::memcpy(p, &v, sizeof v);
}
template <class T>
inline void store_be(void *p, T v) {
    store_le(p, bswap(v));
}

// ---------------------------------------------------------------------------
// IEEE side.

template <class T>
struct Ieee;
template <>
struct Ieee<uint32_t> {
    static constexpr int kPrecision = 24, kSubBias = 149, kBias = 126, kXMax = 128,
                         kXNorm = -125, kXSub = -148, kExpBits = 8;
};
template <>
struct Ieee<uint64_t> {
    static constexpr int kPrecision = 53, kSubBias = 1074, kBias = 1022, kXMax = 1024,
                         kXNorm = -1021, kXSub = -1073, kExpBits = 11;
};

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

template <class W, class T>
inline Unpacked<W> unpack_ieee(T bits) {
    using F = Ieee<T>;
    constexpr int kBits = sizeof(T) * 8, kFracBits = F::kPrecision - 1;
    constexpr int kW = Unpacked<W>::kBits;
    constexpr T kFracMask = (T{1} << kFracBits) - 1;
    Unpacked<W> u;
    u.sign = (bits >> (kBits - 1)) != 0;
    unsigned e = static_cast<unsigned>((bits >> kFracBits) & ((T{1} << F::kExpBits) - 1));
    T frac = bits & kFracMask;
    if (e - 1 < (1u << F::kExpBits) - 2) {  // normal
        u.cls = Class::finite;
        u.x = static_cast<int32_t>(e) - F::kBias;
        u.m = Unpacked<W>::kTop | (W{frac} << (kW - 1 - kFracBits));
    } else if (e != 0) {
        u.cls = frac ? Class::invalid : Class::infinity;
    } else if (frac != 0) {
        // Subnormal: normalize so the top fraction bit leads.
        u.cls = Class::finite;
        int lead = kBits - 1 - (kBits == 32 ? __builtin_clz(static_cast<uint32_t>(frac))
                                            : __builtin_clzll(static_cast<uint64_t>(frac)));
        u.x = 1 - F::kBias - (kFracBits - lead);
        u.m = W{frac} << (kW - 1 - lead);
    }
    return u;
}

// Rounds and packs an unpacked value into IEEE bits; returns the status.
template <class T, class W>
inline int pack_ieee(Unpacked<W> u, Mode mode, uint32_t options, T *out) {
    using F = Ieee<T>;
    constexpr int kBits = sizeof(T) * 8, kFracBits = F::kPrecision - 1;
    constexpr int kW = Unpacked<W>::kBits;
    constexpr T kInf = ((T{1} << F::kExpBits) - 1) << kFracBits;
    const T sign = u.sign ? T{1} << (kBits - 1) : 0;
    if (u.cls == Class::zero) {
        *out = sign;
        return CVT_OK;
    }
    if (u.cls == Class::invalid) {
        *out = (kInf | ((T{1} << kFracBits) - 1)) & ~(T{1} << (kFracBits - 1));  // signalling NaN
        return CVT_INVALID_SOURCE;
    }
    if (mode != Mode::truncate) {
        int k = u.x + F::kSubBias;
        k = k < 0 ? 0 : k > F::kPrecision ? F::kPrecision : k;
        round_to(u, k, mode);
    }
    if (u.x > F::kXMax) {
        bool to_inf = mode == Mode::nearest || mode == Mode::vax || directed_away(mode, u.sign);
        *out = sign | (to_inf ? kInf : kInf - 1);
        return CVT_OVERFLOW;
    }
    if (u.x >= F::kXNorm) {
        T frac = static_cast<T>((u.m << 1) >> (kW - kFracBits));
        *out = sign | (static_cast<T>(u.x + F::kBias) << kFracBits) | frac;
        return CVT_OK;
    }
    if (u.x >= F::kXSub && u.m != 0) {
        int lead = (F::kPrecision - 2) + u.x + F::kBias;  // fraction bit of the leading 1
        *out = sign | static_cast<T>(u.m >> (kW - 1 - lead));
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
template <class W, class Keep>
inline Range round_for_foreign(Unpacked<W> &u, Mode mode, Keep keep, int x_min, int x_max) {
    if (mode != Mode::truncate) round_to(u, keep(u.x), mode);
    if (u.x > x_max) return Range::overflow;
    if (u.x < x_min) {
        if (!directed_away(mode, u.sign)) return Range::underflow;
        u.x = x_min;
        u.m = Unpacked<W>::kTop;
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
// sign, exponent and the fraction after a hidden bit.  S is the value with
// word 0 as its most significant 16 bits; W holds the mantissa.

template <class S, class W, int ExpBits, int Bias>
struct Vax {
    static constexpr int kTotal = sizeof(S) * 8;
    static constexpr int kFracBits = kTotal - 1 - ExpBits;
    static constexpr int kPrecision = kFracBits + 1;
    static constexpr int kXMin = 1 - Bias, kXMax = (1 << ExpBits) - 1 - Bias;
    static constexpr int kExpBits = ExpBits, kBias = Bias;
    using Std = S;
    using Word = W;
};
using VaxF = Vax<uint32_t, uint64_t, 8, 128>;
using VaxD = Vax<uint64_t, uint64_t, 8, 128>;
using VaxG = Vax<uint64_t, uint64_t, 11, 1024>;
using VaxH = Vax<u128, u128, 15, 16384>;

// Reverses the order of the 16-bit words (the bytes of each stay).
inline uint32_t swap_words(uint32_t v) { return (v >> 16) | (v << 16); }
inline uint64_t swap_words(uint64_t v) {
    v = (v >> 32) | (v << 32);
    return ((v >> 16) & 0x0000FFFF0000FFFFull) | ((v & 0x0000FFFF0000FFFFull) << 16);
}
inline u128 swap_words(u128 v) {
    return (u128{swap_words(static_cast<uint64_t>(v))} << 64) | swap_words(static_cast<uint64_t>(v >> 64));
}

template <class V>
inline typename V::Std load_vax(const void *p) {
    return swap_words(load_le<typename V::Std>(p));
}
template <class V>
inline void store_vax(void *p, typename V::Std v) {
    store_le(p, swap_words(v));
}

template <class V>
inline Unpacked<typename V::Word> unpack_vax(typename V::Std v) {
    using W = typename V::Word;
    using S = typename V::Std;
    Unpacked<W> u;
    bool sign = (v >> (V::kTotal - 1)) & 1;
    int e = static_cast<int>((v >> V::kFracBits) & ((S{1} << V::kExpBits) - 1));
    if (e == 0) {
        // Exponent 0: zero whatever the fraction holds, or a reserved operand.
        u.cls = sign ? Class::invalid : Class::zero;
        return u;
    }
    u.cls = Class::finite;
    u.sign = sign;
    u.x = e - V::kBias;
    W frac = static_cast<W>(v & ((S{1} << V::kFracBits) - 1));
    u.m = Unpacked<W>::kTop | (frac << (Unpacked<W>::kBits - 1 - V::kFracBits));
    return u;
}

template <class V>
constexpr typename V::Std vax_reserved() {
    return typename V::Std{1} << (V::kTotal - 1);
}
template <class V>
constexpr typename V::Std vax_max(bool sign) {
    using S = typename V::Std;
    return sign ? ~S{0} : ~S{0} >> 1;
}

// Every foreign-to-IEEE entry: check the options, unpack the source with
// `unpack`, round it into the IEEE format I and store it.
template <class I, class Unpack>
inline int foreign_to_ieee(const void *src, uint32_t options, void *dst, Unpack unpack) {
    Mode mode;
    if (!decode_mode(options, Mode::nearest, &mode)) return CVT_INVALID_OPTIONS;
    I bits;
    int st = pack_ieee(unpack(src), mode, options, &bits);
    store_ieee(dst, bits, options);
    return st;
}

template <class V, class T>
inline int vax_to_ieee(const void *src, uint32_t options, void *dst) {
    return foreign_to_ieee<T>(src, options, dst, [](const void *s) { return unpack_vax<V>(load_vax<V>(s)); });
}

template <class V, class T>
inline int ieee_to_vax(const void *src, uint32_t options, void *dst) {
    using S = typename V::Std;
    using W = typename V::Word;
    Mode mode;
    if (!decode_mode(options, Mode::vax, &mode)) return CVT_INVALID_OPTIONS;
    Unpacked<W> u = unpack_ieee<W>(load_ieee<T>(src, options));
    int st = CVT_OK;
    S v = 0;
    switch (u.cls) {
    case Class::zero: break;  // VAX has one zero
    case Class::invalid:
        v = vax_reserved<V>();
        st = CVT_INVALID_SOURCE;
        break;
    case Class::infinity:
        v = vax_reserved<V>();
        st = u.sign ? CVT_NEG_INFINITY : CVT_POS_INFINITY;
        break;
    case Class::finite:
        switch (round_for_foreign(u, mode, [](int) { return V::kPrecision; }, V::kXMin, V::kXMax)) {
        case Range::overflow:
            v = overflow_to_marker(mode, u.sign) ? vax_reserved<V>() : vax_max<V>(u.sign);
            st = CVT_OVERFLOW;
            break;
        case Range::underflow: st = underflow_status(options); break;
        case Range::normal: {
            constexpr int kW = Unpacked<W>::kBits;
            S frac = static_cast<S>((u.m << 1) >> (kW - V::kFracBits));
            v = (S{u.sign} << (V::kTotal - 1)) | (static_cast<S>(u.x + V::kBias) << V::kFracBits) | frac;
            break;
        }
        }
        break;
    }
    store_vax<V>(dst, v);
    return st;
}

// VAX F and G keep the fraction layout of the IEEE format as wide as they
// are; inside the common range the exponent fields differ by exactly 2.
template <class V, bool ToIeee>
inline int vax_same_layout(const void *src, uint32_t options, void *dst) {
    using S = typename V::Std;
    constexpr S kExpMask = (S{1} << V::kExpBits) - 1, kTwo = S{2} << V::kFracBits;
    Mode mode;
    if (!decode_mode(options, ToIeee ? Mode::nearest : Mode::vax, &mode)) return CVT_INVALID_OPTIONS;
    if constexpr (ToIeee) {
        S v = load_vax<V>(src);
        if (((v >> V::kFracBits) & kExpMask) >= 3) {
            store_ieee(dst, v - kTwo, options);
            return CVT_OK;
        }
        return vax_to_ieee<V, S>(src, options, dst);
    } else {
        S v = load_ieee<S>(src, options);
        if (((v >> V::kFracBits) & kExpMask) - 1u < kExpMask - 2) {
            store_vax<V>(dst, v + kTwo);
            return CVT_OK;
        }
        return ieee_to_vax<V, S>(src, options, dst);
    }
}

// ---------------------------------------------------------------------------
// IBM hexadecimal floating point, big-endian: sign, 7-bit excess-64 power of
// 16, then a fraction of 24 or 56 bits with no hidden bit.

template <class T>
struct Ibm {
    static constexpr int kBits = sizeof(T) * 8;
    static constexpr int kFracBits = kBits - 8;
    static constexpr int kXMin = -259, kXMax = 252;  // exponent field 0 with a nonzero first digit
};

// Leading zero bits that the power-of-16 exponent forces at exponent x.
inline int ibm_shift(int x) { return (-x) & 3; }

template <class T>
inline Unpacked<uint64_t> unpack_ibm(T v) {
    using F = Ibm<T>;
    Unpacked<uint64_t> u;
    u.sign = (v >> (F::kBits - 1)) != 0;
    if (static_cast<T>(v << 1) == 0) {
        u.cls = Class::zero;
        return u;
    }
    uint64_t frac = static_cast<uint64_t>(v & ((T{1} << F::kFracBits) - 1)) << (64 - F::kFracBits);
    // At most three leading zeros: the first hexadecimal digit must be nonzero.
    if ((frac >> 60) == 0) {
        u.cls = Class::invalid;
        return u;
    }
    int shifts = __builtin_clzll(frac);
    u.cls = Class::finite;
    int e = static_cast<int>((v >> F::kFracBits) & 0x7F);
    u.x = 4 * (e - 64) - shifts;
    u.m = frac << shifts;
    return u;
}

template <class T, class I>
inline int ibm_to_ieee(const void *src, uint32_t options, void *dst) {
    return foreign_to_ieee<I>(src, options, dst, [](const void *s) { return unpack_ibm(load_be<T>(s)); });
}

template <class I, class T>
inline int ieee_to_ibm(const void *src, uint32_t options, void *dst) {
    using F = Ibm<T>;
    Mode mode;
    if (!decode_mode(options, Mode::nearest, &mode)) return CVT_INVALID_OPTIONS;
    Unpacked<uint64_t> u = unpack_ieee<uint64_t>(load_ieee<I>(src, options));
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
            int q = ((u.x + 3) >> 2) + 64;  // ceil(x / 4) + 64
            T frac = static_cast<T>((u.m >> ibm_shift(u.x)) >> (64 - F::kFracBits));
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

inline Unpacked<uint64_t> unpack_cray(uint64_t v) {
    Unpacked<uint64_t> u;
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
    u.m = coef << 16;
    return u;
}

template <class I>
inline int cray_to_ieee(const void *src, uint32_t options, void *dst) {
    return foreign_to_ieee<I>(src, options, dst, [](const void *s) { return unpack_cray(load_be<uint64_t>(s)); });
}

template <class I>
inline int ieee_to_cray(const void *src, uint32_t options, void *dst) {
    Mode mode;
    if (!decode_mode(options, Mode::nearest, &mode)) return CVT_INVALID_OPTIONS;
    Unpacked<uint64_t> u = unpack_ieee<uint64_t>(load_ieee<I>(src, options));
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
            v = sign | (uint64_t(u.x + 0x4000) << 48) | (u.m >> 16);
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

// Defines a plain foreign entry that forwards to the implementation given
// last, together with its twins.
#define KST_CVT_FOREIGN_ENTRY(name, NAME, ...)                                         \
    extern "C" KST_API int name(const void *source, uint32_t options, void *result) { \
        return __VA_ARGS__(source, options, result);                                  \
    }                                                                                  \
    KST_CVT_FORTRAN_TWINS(name, NAME)
