// The typed core of the IEEE modules: bit-level views of the three real
// kinds, the flag and rounding services of the calling thread, and the
// arithmetic of IEEE_ARITHMETIC as templates over the kinds.
#pragma once
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "platform/quadmath_fns.h"

namespace kst::ieee {

using R16 = __float128;
using U128 = unsigned __int128;

constexpr int32_t kTrue = -1, kFalse = 0;
inline int32_t logical(bool b) { return b ? kTrue : kFalse; }

// ---- flags of the calling thread -------------------------------------------
// IEEE flag codes, which are also the trap-enable bits of the library word.
enum FlagCode : int32_t { kUnderflow = 1, kOverflow = 2, kDivide = 4, kInvalid = 8, kInexact = 16 };
constexpr int kAllFlags = 0x3F;

inline uint32_t read_mxcsr() {
    uint32_t m;
    asm volatile("stmxcsr %0" : "=m"(m));
    return m;
}
inline void load_mxcsr(uint32_t m) { asm volatile("ldmxcsr %0" : : "m"(m)); }

// Raises fenv exception bits without trapping: the flags go into the MXCSR
// only, where a set flag never traps (an x87 flag set under an unmasked
// control word would trap at some later, unrelated x87 instruction).
inline void raise_quietly(int fe_bits) { load_mxcsr(read_mxcsr() | (static_cast<uint32_t>(fe_bits) & kAllFlags)); }

// ---- bit views ---------------------------------------------------------------
template <class T> struct Traits;
template <> struct Traits<float> {
    using Bits = uint32_t;
    static constexpr int kFrac = 23, kExpBits = 8;
};
template <> struct Traits<double> {
    using Bits = uint64_t;
    static constexpr int kFrac = 52, kExpBits = 11;
};
template <> struct Traits<R16> {
    using Bits = U128;
    static constexpr int kFrac = 112, kExpBits = 15;
};

template <class T> using BitsOf = typename Traits<T>::Bits;
template <class T> constexpr int kBias = (1 << (Traits<T>::kExpBits - 1)) - 1;
template <class T> constexpr BitsOf<T> kSign = BitsOf<T>(1) << (sizeof(T) * 8 - 1);
template <class T> constexpr BitsOf<T> kExpMask = ((BitsOf<T>(1) << Traits<T>::kExpBits) - 1) << Traits<T>::kFrac;
template <class T> constexpr BitsOf<T> kFracMask = (BitsOf<T>(1) << Traits<T>::kFrac) - 1;
template <class T> constexpr BitsOf<T> kQuietBit = BitsOf<T>(1) << (Traits<T>::kFrac - 1);

template <class T> inline BitsOf<T> bits(T x) {
    BitsOf<T> b;
    std::memcpy(&b, &x, sizeof x);
    return b;
}
template <class T> inline T from_bits(BitsOf<T> b) {
    T x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}
inline R16 ldq(const void *p) {
    R16 x;
    std::memcpy(&x, p, sizeof x);
    return x;
}
inline void stq(void *p, R16 x) { std::memcpy(p, &x, sizeof x); }

template <class T> inline BitsOf<T> magnitude(T x) { return bits(x) & ~kSign<T>; }
template <class T> inline bool signbit(T x) { return (bits(x) & kSign<T>) != 0; }
template <class T> inline bool is_nan(T x) { return magnitude(x) > kExpMask<T>; }
template <class T> inline bool is_snan(T x) { return is_nan(x) && !(bits(x) & kQuietBit<T>); }
template <class T> inline bool is_inf(T x) { return magnitude(x) == kExpMask<T>; }
template <class T> inline bool is_finite(T x) { return magnitude(x) < kExpMask<T>; }
template <class T> inline bool is_zero(T x) { return magnitude(x) == 0; }
template <class T> inline bool is_subnormal(T x) { return magnitude(x) != 0 && (bits(x) & kExpMask<T>) == 0; }
template <class T> inline bool is_normal(T x) { return is_finite(x) && !is_subnormal(x); }
template <class T> inline bool is_negative(T x) { return signbit(x) && !is_nan(x); }
template <class T> inline T quiet(T x) { return from_bits<T>(bits(x) | kQuietBit<T>); }
template <class T> inline T infinity(bool negative) { return from_bits<T>(kExpMask<T> | (negative ? kSign<T> : 0)); }
template <class T> inline T with_sign(T x, bool negative) {
    return from_bits<T>((bits(x) & ~kSign<T>) | (negative ? kSign<T> : 0));
}

// Class codes: those of IEEE_CLASS_TYPE.
enum Class : int32_t {
    kSignalingNan = 0, kQuietNan = 1, kPositiveInf = 2, kNegativeInf = 3, kPositiveNormal = 4,
    kNegativeNormal = 5, kPositiveSubnormal = 6, kNegativeSubnormal = 7, kPositiveZero = 8, kNegativeZero = 9,
    kOtherValue = 10
};
template <class T> inline int32_t class_of(T x) {
    const int neg = signbit(x) ? 1 : 0;
    if (is_nan(x)) return is_snan(x) ? kSignalingNan : kQuietNan;
    if (is_inf(x)) return kPositiveInf + neg;
    if (is_zero(x)) return kPositiveZero + neg;
    if (is_subnormal(x)) return kPositiveSubnormal + neg;
    return kPositiveNormal + neg;
}
inline int32_t *store_class(int32_t *result, auto x) {
    *result = class_of(x);
    return result;
}

template <class T> inline T value_of(int32_t c) {
    using B = BitsOf<T>;
    switch (c) {
        case kSignalingNan: return from_bits<T>(kExpMask<T> | (kQuietBit<T> >> 1));
        case kQuietNan: return from_bits<T>(kExpMask<T> | kQuietBit<T>);
        case kPositiveInf: return infinity<T>(false);
        case kNegativeInf: return infinity<T>(true);
        case kPositiveNormal: return T(1);
        case kNegativeNormal: return T(-1);
        case kPositiveSubnormal: return from_bits<T>(kFracMask<T>);
        case kNegativeSubnormal: return from_bits<T>(kFracMask<T> | kSign<T>);
        case kNegativeZero: return from_bits<T>(kSign<T>);
        default: return from_bits<T>(B(0));
    }
}

// ---- rounding modes ----------------------------------------------------------
enum Round : int32_t { kNearest = 0, kDown = 1, kUp = 2, kToZero = 3, kRoundOther = 4, kAway = 5 };
inline int32_t get_rounding() {
    switch (fegetround()) {
        case FE_TONEAREST: return kNearest;
        case FE_DOWNWARD: return kDown;
        case FE_UPWARD: return kUp;
        case FE_TOWARDZERO: return kToZero;
        default: return kRoundOther;
    }
}
inline void set_rounding(int32_t code) {
    static constexpr int kModes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    if (code >= kNearest && code <= kToZero) fesetround(kModes[code]);
}
constexpr int32_t kRadix = 2;
inline void get_rounding_radix(int32_t *code, int32_t radix) { *code = radix == kRadix ? get_rounding() : kRoundOther; }
inline void set_rounding_radix(int32_t code, int32_t radix) {
    if (radix == kRadix) set_rounding(code);
}
inline int32_t support_rounding(int32_t code) { return logical(code >= kNearest && code <= kToZero); }

// Keeps a computation on v from moving across the calls around it.
template <class T> inline void pin(T &v) { asm volatile("" : "+m"(v)); }

// ---- per-kind library functions ------------------------------------------------
inline float lib_rint(float x) { return rintf(x); }
inline double lib_rint(double x) { return rint(x); }
inline R16 lib_rint(R16 x) { return rintq(x); }
inline float lib_round(float x) { return roundf(x); }
inline double lib_round(double x) { return round(x); }
inline R16 lib_round(R16 x) { return roundq(x); }
inline float lib_rem(float x, float y) { return remainderf(x, y); }
inline double lib_rem(double x, double y) { return remainder(x, y); }
inline R16 lib_rem(R16 x, R16 y) { return remainderq(x, y); }
inline float lib_scalbn(float x, int n) { return scalbnf(x, n); }
inline double lib_scalbn(double x, int n) { return scalbn(x, n); }
inline R16 lib_scalbn(R16 x, int n) { return scalbnq(x, n); }
inline float fused(float a, float b, float c) { return fmaf(a, b, c); }
inline double fused(double a, double b, double c) { return fma(a, b, c); }
inline R16 fused(R16 a, R16 b, R16 c) { return fmaq(a, b, c); }

// ---- arithmetic ------------------------------------------------------------------
// Neighbour of finite or infinite x one step toward +inf (up) or -inf.
template <class T> inline T step(T x, bool up) {
    using B = BitsOf<T>;
    if (is_zero(x)) return from_bits<T>(B(1) | (up ? 0 : kSign<T>));
    if (is_inf(x)) return signbit(x) == up ? from_bits<T>(bits(x) - 1) : x;
    return from_bits<T>(signbit(x) == up ? bits(x) - 1 : bits(x) + 1);
}

template <class T> inline T next_after(T x, T y) {
    if (is_nan(x) || is_nan(y)) {
        if (is_snan(x) || is_snan(y)) raise_quietly(FE_INVALID);
        return quiet(is_nan(x) ? x : y);
    }
    if (x == y) return x;
    T r = step(x, y > x);
    if (is_inf(r)) raise_quietly(FE_OVERFLOW | FE_INEXACT);
    else if (is_subnormal(r) || is_zero(r)) raise_quietly(FE_UNDERFLOW | FE_INEXACT);
    return r;
}

// IEEE_NEXT_UP and IEEE_NEXT_DOWN signal nothing but a signalling NaN.
template <class T> inline T next_toward(T x, bool up) {
    if (is_nan(x)) {
        if (is_snan(x)) raise_quietly(FE_INVALID);
        return quiet(x);
    }
    if (is_inf(x) && signbit(x) != up) return x;
    return step(x, up);
}
template <class T> inline T next_up(T x) { return next_toward(x, true); }
template <class T> inline T next_down(T x) { return next_toward(x, false); }

// Either NaN: a signalling one raises invalid and a quiet NaN results; a
// quiet one gives way to the number.
template <class T> inline bool nan_case(T x, T y, T &r) {
    if (!is_nan(x) && !is_nan(y)) return false;
    if (is_snan(x) || is_snan(y)) {
        raise_quietly(FE_INVALID);
        r = quiet(is_nan(x) ? x : y);
    } else {
        r = is_nan(x) ? y : x;
    }
    return true;
}
template <class T> inline T max_num(T x, T y) {
    T r;
    if (nan_case(x, y, r)) return r;
    if (x > y) return x;
    if (y > x) return y;
    return signbit(x) ? y : x;  // of +0 and -0, +0
}
template <class T> inline T min_num(T x, T y) {
    T r;
    if (nan_case(x, y, r)) return r;
    if (x < y) return x;
    if (y < x) return y;
    return signbit(x) ? x : y;
}
// Magnitudes compared on their bits: exact for every kind, and no flag.
template <class T> inline T max_num_mag(T x, T y) {
    T r;
    if (nan_case(x, y, r)) return r;
    if (magnitude(x) > magnitude(y)) return x;
    if (magnitude(y) > magnitude(x)) return y;
    return max_num(x, y);
}
template <class T> inline T min_num_mag(T x, T y) {
    T r;
    if (nan_case(x, y, r)) return r;
    if (magnitude(x) < magnitude(y)) return x;
    if (magnitude(y) < magnitude(x)) return y;
    return min_num(x, y);
}

// A zero remainder has the sign of x (the C library's can lose it when y
// is subnormal).
template <class T> inline T rem(T x, T y) {
    T r = lib_rem(x, y);
    return r == 0 ? with_sign(r, signbit(x)) : r;
}
// A zero result has the sign of x (some rint forms give -0 for 0.5 rounded
// down).
template <class T> inline T rint_current(T x) {
    T r = lib_rint(x);
    return r == 0 ? with_sign(r, signbit(x)) : r;
}

// Rounds under the ROUND code, the caller's mode back afterwards.  IEEE_AWAY
// rounds half away from zero; IEEE_OTHER and unknown codes use the mode in
// force.
template <class T> inline T rint_mode(T x, int32_t code) {
    if (code == kAway) {
        T r = lib_round(x);
        if (is_finite(x) && r != x) raise_quietly(FE_INEXACT);
        if (is_snan(x)) raise_quietly(FE_INVALID);
        return is_nan(x) ? quiet(x) : r;
    }
    const int32_t saved = get_rounding();
    set_rounding(code);
    // The compiler takes rint for a pure function of x: pin it between the
    // mode changes.
    pin(x);
    T r = rint_current(x);
    pin(r);
    set_rounding(saved);
    return r;
}

// IEEE_INT: a value that the kind cannot hold gives its most negative
// integer and signals invalid.
template <class I, class T> inline I ieee_int(T a, int32_t code) {
    T r = rint_mode(a, code);
    constexpr I lo = std::numeric_limits<I>::min(), hi = std::numeric_limits<I>::max();
    // lo is a power of two, exact in every kind; hi + 1 likewise.
    if (is_nan(r) || !(r >= T(lo)) || !(r < -T(lo))) {
        raise_quietly(FE_INVALID);
        return lo;
    }
    (void)hi;
    return static_cast<I>(r);
}

template <class T> inline T scalb(T x, int64_t n) {
    // Far beyond any exponent range, so the clamp changes no result.
    constexpr int64_t kFar = 1 << 20;
    return lib_scalbn(x, static_cast<int>(n > kFar ? kFar : n < -kFar ? -kFar : n));
}

enum class Rel { eq, ne, gt, ge, lt, le };
template <Rel op, bool signaling, class T> inline int32_t compare(T x, T y) {
    if (is_nan(x) || is_nan(y)) {
        if (signaling || is_snan(x) || is_snan(y)) raise_quietly(FE_INVALID);
        return op == Rel::ne;
    }
    switch (op) {
        case Rel::eq: return x == y;
        case Rel::ne: return x != y;
        case Rel::gt: return y < x;
        case Rel::ge: return y <= x;
        case Rel::lt: return x < y;
        case Rel::le: return x <= y;
    }
    return 0;
}

template <class T> inline T logb_of(T x) {
    using B = BitsOf<T>;
    if (is_nan(x)) {
        if (is_snan(x)) raise_quietly(FE_INVALID);
        return quiet(x);
    }
    if (is_zero(x)) {
        raise_quietly(FE_DIVBYZERO);
        return infinity<T>(true);
    }
    if (is_inf(x)) return infinity<T>(false);
    const B m = magnitude(x);
    int e = static_cast<int>(m >> Traits<T>::kFrac);
    if (e == 0) {  // subnormal: the exponent of x normalized
        B f = m;
        e = 1;
        while (!(f & (B(1) << Traits<T>::kFrac))) {
            f <<= 1;
            --e;
        }
    }
    return T(e - kBias<T>);
}

template <class X, class Y> inline X copy_sign(X x, Y y) { return with_sign(x, signbit(y)); }

// Mixed kinds: both widened exactly to the wider kind.
template <class X, class Y> using Wider = std::conditional_t<(sizeof(X) >= sizeof(Y)), X, Y>;

template <class X, class Y> inline X next_after_mixed(X x, Y y) {
    using W = Wider<X, Y>;
    if (is_nan(x) || is_nan(y)) {
        if (is_snan(x) || is_snan(y)) raise_quietly(FE_INVALID);
        return is_nan(x) ? quiet(x) : value_of<X>(kQuietNan);
    }
    const W wx = static_cast<W>(x), wy = static_cast<W>(y);
    if (wx == wy) return x;
    return next_after(x, infinity<X>(wy < wx));
}
template <class X, class Y> inline Wider<X, Y> rem_mixed(X x, Y y) {
    using W = Wider<X, Y>;
    // An exact widening that keeps a signalling NaN signalling.
    auto widen = [](auto v) -> W {
        using V = decltype(v);
        if constexpr (std::is_same_v<V, W>) {
            return v;
        } else {
            if (!is_nan(v)) return static_cast<W>(v);
            W q = value_of<W>(kQuietNan);
            return is_snan(v) ? from_bits<W>((bits(q) & ~kQuietBit<W>) | (kQuietBit<W> >> 1)) : with_sign(q, signbit(v));
        }
    };
    return rem(widen(x), widen(y));
}

// IEEE_SELECTED_REAL_KIND; a negative P or R counts as 0.
template <class P, class R> inline int32_t selected_real_kind(const P *p, const R *r) {
    int32_t kp = 0, kr = 0;
    if (p) {
        int64_t v = *p < 0 ? 0 : *p;
        kp = v <= 6 ? 4 : v <= 15 ? 8 : v <= 33 ? 16 : -1;
    }
    if (r) {
        int64_t v = *r < 0 ? 0 : *r;
        kr = v <= 37 ? 4 : v <= 307 ? 8 : v <= 4931 ? 16 : -2;
    }
    if (kp < 0 || kr < 0) return (kp < 0 ? kp : 0) + (kr < 0 ? kr : 0);
    return kp > kr ? kp : kr;
}

// ---- exception flags, halting, status and modes (ieee_flags.cpp) ---------------
void get_flag(const int32_t *code, int32_t *out);
void set_flag(const int32_t *code, const int32_t *value);
void get_halting(const int32_t *code, int32_t *out);
void set_halting(const int32_t *code, const int32_t *value);
void get_status(void *image);
void set_status(const void *image);
void store_env(void *image);
void restore_env(const void *image);
void get_modes(void *image);
void set_modes(const void *image);
void dump(const void *image, const char *label);
uint32_t fpe_word();
void fpe_apply(uint32_t word);

// Logical kinds 1, 2 and 8 over the 4-byte entries.
template <class L> inline void get_wide(void (*entry)(const int32_t *, int32_t *), const int32_t *code, L *out) {
    int32_t v;
    entry(code, &v);
    *out = v ? static_cast<L>(-1) : 0;
}
template <class L>
inline void set_wide(void (*entry)(const int32_t *, const int32_t *), const int32_t *code, const L *value) {
    const int32_t v = static_cast<int32_t>(*value);
    entry(code, &v);
}

constexpr uint32_t kAbruptUnderflow = 0x10000;
template <class L> inline void get_underflow(L *gradual) {
    *gradual = (fpe_word() & kAbruptUnderflow) ? 0 : static_cast<L>(-1);
}
template <class L> inline void set_underflow(const L *gradual) {
    uint32_t w = fpe_word();
    if (*reinterpret_cast<const uint8_t *>(gradual) & 1) w &= ~kAbruptUnderflow;
    else w |= kAbruptUnderflow;
    fpe_apply(w);
}

// OUT_OF_RANGE (ieee_out_of_range.cpp).
int32_t out_of_range(const void *value, int32_t from, int32_t to, int32_t round);

}  // namespace kst::ieee
