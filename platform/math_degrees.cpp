// Trigonometry in degrees and the cotangent.  The argument is reduced exactly
// (fmod by 360 and the quadrant by 90 lose nothing), so multiples of 30, 45 and
// 90 degrees come out exact; the rest is evaluated with more precision than the
// result has: REAL(4) in double, REAL(8) in the x87 extended format, REAL(16)
// with the radian argument carried as a sum of two binary128 numbers.
#include "platform/math_lib.h"

namespace kst::mlib {
namespace {

// pi/180 and 180/pi to the precision of each evaluation.
constexpr double kPi180D = 0x1.1df46a2529d39p-6;
constexpr double kR2DD = 0x1.ca5dc1a63c1f8p+5;
constexpr long double kPi180L = 0x8.efa351294e9c8aep-9L;
constexpr long double kR2DL = 0xe.52ee0d31e0fbdc3p+2L;
constexpr quad kPi180Hi = 0x1.1df46a2529d3915c1d8becdd290cp-6Q;
constexpr quad kPi180Lo = -0x1.d937fa428857f250ca38d7eab25ap-120Q;
constexpr quad kR2DHi = 0x1.ca5dc1a63c1f7b86152ea6fe81a5p+5Q;
constexpr quad kR2DLo = -0x1.41465beaed041a07e91992ec5eb2p-109Q;

// Correctly rounded values at 30 and 45 degrees: sin 45, cos 30, tan 30, cot 30.
template <class T> struct Exact;
template <> struct Exact<float> {
    static constexpr float s45 = 0x1.6a09e6p-1f, c30 = 0x1.bb67aep-1f, t30 = 0x1.279a74p-1f,
                           cot30 = 0x1.bb67aep+0f;
};
template <> struct Exact<double> {
    static constexpr double s45 = 0x1.6a09e667f3bcdp-1, c30 = 0x1.bb67ae8584caap-1,
                            t30 = 0x1.279a74590331cp-1, cot30 = 0x1.bb67ae8584caap+0;
};
template <> struct Exact<quad> {
    static constexpr quad s45 = 0x1.6a09e667f3bcc908b2fb1366ea95p-1Q,
                          c30 = 0x1.bb67ae8584caa73b25742d7078b8p-1Q,
                          t30 = 0x1.279a74590331c4d218f81e4afb25p-1Q,
                          cot30 = 0x1.bb67ae8584caa73b25742d7078b8p+0Q;
};

// Kernels for |r| <= 45 (a little over at quadrant edges), r in degrees.
template <class T> struct Kernel;

template <> struct Kernel<float> {
    static float sin(float r) { return static_cast<float>(::sin(r * kPi180D)); }
    static float cos(float r) { return static_cast<float>(::cos(r * kPi180D)); }
    static float tan(float r) { return static_cast<float>(::tan(r * kPi180D)); }
    static float cot(float r) { return static_cast<float>(1.0 / ::tan(r * kPi180D)); }
    static float fmod360(float a) { return fmodf(a, 360.0f); }
    static float to_deg(double rad) { return static_cast<float>(rad * kR2DD); }
    static float asin_deg(float x) { return to_deg(::asin(double(x))); }
    static float acos_deg(float x) { return to_deg(::acos(double(x))); }
    static float atan_deg(float x) { return to_deg(::atan(double(x))); }
    static float atan2_deg(float y, float x) { return to_deg(::atan2(double(y), double(x))); }
};

template <> struct Kernel<double> {
    static long double rad(double r) { return r * kPi180L; }
    static double sin(double r) { return static_cast<double>(sinl(rad(r))); }
    static double cos(double r) { return static_cast<double>(cosl(rad(r))); }
    static double tan(double r) { return static_cast<double>(tanl(rad(r))); }
    static double cot(double r) { return static_cast<double>(1.0L / tanl(rad(r))); }
    static double fmod360(double a) { return ::fmod(a, 360.0); }
    static double to_deg(long double rad) { return static_cast<double>(rad * kR2DL); }
    static double asin_deg(double x) { return to_deg(asinl(x)); }
    static double acos_deg(double x) { return to_deg(acosl(x)); }
    static double atan_deg(double x) { return to_deg(atanl(x)); }
    static double atan2_deg(double y, double x) { return to_deg(atan2l(y, x)); }
};

template <> struct Kernel<quad> {
    // r * pi/180 as hi + lo.
    static void rad(quad r, quad &hi, quad &lo) {
        hi = r * kPi180Hi;
        lo = fmaq(r, kPi180Hi, -hi) + r * kPi180Lo;
    }
    static quad sin(quad r) {
        quad h, l;
        rad(r, h, l);
        return sinq(h) + cosq(h) * l;
    }
    static quad cos(quad r) {
        quad h, l;
        rad(r, h, l);
        return cosq(h) - sinq(h) * l;
    }
    static quad tan(quad r) {
        quad h, l;
        rad(r, h, l);
        quad t = tanq(h);
        return t + (1 + t * t) * l;
    }
    static quad cot(quad r) {
        quad h, l;
        rad(r, h, l);
        quad t = tanq(h);
        quad tl = (1 + t * t) * l;
        quad q = 1 / t;
        if (t == 0 || !finiteq(q)) return q;
        // 1/(t + tl) from q, its exact residual and the tail.
        quad e = fmaq(-q, t, 1);
        return q + q * (e - q * tl);
    }
    static quad fmod360(quad a) { return fmodq(a, 360); }
    // (t + e) radians in degrees, e a small correction of t.
    static quad to_deg(quad t, quad e = 0) {
        if (!finiteq(e)) e = 0;
        quad hi = t * kR2DHi;
        quad lo = fmaq(t, kR2DHi, -hi) + (t * kR2DLo + e * kR2DHi);
        return hi + lo;
    }
    // The library's angle t corrected by one Newton step, from its sine and
    // cosine: the error of t would otherwise add to the rounding of the result.
    static quad asin_deg(quad x) {
        quad t = asinq(x);
        return to_deg(t, (x - sinq(t)) / cosq(t));
    }
    static quad acos_deg(quad x) {
        quad t = acosq(x);
        return to_deg(t, (cosq(t) - x) / sinq(t));
    }
    static quad atan_deg(quad x) {
        quad t = atanq(x);
        quad s = sinq(t), c = cosq(t);
        return to_deg(t, fmaq(x, c, -s) / fmaq(x, s, c));
    }
    static quad atan2_deg(quad y, quad x) {
        quad t = atan2q(y, x);
        quad s = sinq(t), c = cosq(t);
        return to_deg(t, fmaq(y, c, -(x * s)) / fmaq(x, c, y * s));
    }
};

inline bool is_finite(float x) { return __builtin_isfinite(x); }
inline bool is_finite(double x) { return __builtin_isfinite(x); }
inline bool is_finite(quad x) { return finiteq(x); }
inline bool is_neg(float x) { return __builtin_signbit(x); }
inline bool is_neg(double x) { return __builtin_signbit(x); }
inline bool is_neg(quad x) { return signbitq(x); }
template <class T> T infinity() { return static_cast<T>(__builtin_inf()); }

// |x| = 360 m + 90 k + r, r in about [-45, 45], every step exact.
template <class T> struct Reduced {
    int k;
    T r;
};
template <class T> Reduced<T> reduce(T a) {
    if (a >= 360) a = Kernel<T>::fmod360(a);
    int k = static_cast<int>((a + 45) / 90);
    T r = a - static_cast<T>(90 * k);
    return {k & 3, r};
}

// The angles of the exact table, then the kernel.
template <class T> T odd_small(T r, T at30, T at45, T (*kernel)(T)) {
    T a = r < 0 ? -r : r;
    if (a == 30) return r < 0 ? -at30 : at30;
    if (a == 45) return r < 0 ? -at45 : at45;
    return kernel(r);
}
template <class T> T sin_small(T r) { return odd_small<T>(r, T(0.5), Exact<T>::s45, Kernel<T>::sin); }
template <class T> T tan_small(T r) { return odd_small<T>(r, Exact<T>::t30, T(1), Kernel<T>::tan); }
template <class T> T cot_small(T r) { return odd_small<T>(r, Exact<T>::cot30, T(1), Kernel<T>::cot); }
template <class T> T cos_small(T r) {
    T a = r < 0 ? -r : r;
    if (a == 30) return Exact<T>::c30;
    if (a == 45) return Exact<T>::s45;
    return Kernel<T>::cos(r);
}

template <class T> T sin_deg(T x) {
    if (x == 0) return x;
    if (!is_finite(x)) return x - x;
    bool neg = is_neg(x);
    auto [k, r] = reduce(neg ? -x : x);
    T v;
    switch (k) {
    case 0: v = r == 0 ? T(0) : sin_small(r); break;
    case 1: v = cos_small(r); break;
    case 2: v = r == 0 ? T(0) : -sin_small(r); break;
    default: v = -cos_small(r); break;
    }
    return neg ? -v : v;
}

template <class T> T cos_deg(T x) {
    if (!is_finite(x)) return x - x;
    auto [k, r] = reduce(is_neg(x) ? -x : x);
    switch (k) {
    case 0: return cos_small(r);
    case 1: return r == 0 ? T(0) : -sin_small(r);
    case 2: return -cos_small(r);
    default: return r == 0 ? T(0) : sin_small(r);
    }
}

// Zeros and poles take the signs of SIND/COSD at those angles.
template <class T> T tan_deg(T x) {
    if (x == 0) return x;
    if (!is_finite(x)) return x - x;
    bool neg = is_neg(x);
    auto [k, r] = reduce(neg ? -x : x);
    T v;
    if (r == 0) {
        const T values[4] = {T(0), infinity<T>(), -T(0), -infinity<T>()};
        v = values[k];
    } else {
        v = (k & 1) ? -cot_small(r) : tan_small(r);
    }
    return neg ? -v : v;
}

template <class T> T cot_deg(T x) {
    if (!is_finite(x)) return x - x;
    bool neg = is_neg(x);
    auto [k, r] = reduce(neg ? -x : x);
    T v;
    if (r == 0) {
        const T values[4] = {infinity<T>(), T(0), -infinity<T>(), -T(0)};
        v = values[k];
    } else {
        v = (k & 1) ? -tan_small(r) : cot_small(r);
    }
    return neg ? -v : v;
}

template <class T> T asin_deg(T x) {
    if (x == 0) return x;
    T a = is_neg(x) ? -x : x;
    T v;
    if (a == 1) v = 90;
    else if (a == static_cast<T>(0.5)) v = 30;
    else return Kernel<T>::asin_deg(x);
    return is_neg(x) ? -v : v;
}

template <class T> T acos_deg(T x) {
    if (x == 1) return 0;
    if (x == -1) return 180;
    if (x == 0) return 90;
    if (x == static_cast<T>(0.5)) return 60;
    if (x == static_cast<T>(-0.5)) return 120;
    return Kernel<T>::acos_deg(x);
}

template <class T> T atan_deg(T x) {
    if (x == 0) return x;
    T a = is_neg(x) ? -x : x;
    T v;
    if (a == 1) v = 45;
    else if (a == infinity<T>()) v = 90;
    else return Kernel<T>::atan_deg(x);
    return is_neg(x) ? -v : v;
}

// Angles on the axes and the diagonals exactly; y's sign kept on the x axis.
template <class T> T atan2_deg(T y, T x) {
    if (y != y || x != x) return y + x;
    T ay = is_neg(y) ? -y : y, ax = is_neg(x) ? -x : x;
    T v;
    if (y == 0) {
        if (!is_neg(x)) return y;
        v = 180;
    } else if (x == 0 || (ax != ay && ay == infinity<T>())) {
        v = 90;
    } else if (ax == ay) {
        v = is_neg(x) ? 135 : 45;
    } else if (ax == infinity<T>()) {
        v = is_neg(x) ? 180 : 0;
    } else {
        return Kernel<T>::atan2_deg(y, x);
    }
    return is_neg(y) ? -v : v;
}

}  // namespace

float sindf(float x) { return sin_deg(x); }
double sind(double x) { return sin_deg(x); }
quad __sindq(quad x) { return sin_deg(x); }
float cosdf(float x) { return cos_deg(x); }
double cosd(double x) { return cos_deg(x); }
quad __cosdq(quad x) { return cos_deg(x); }
float tandf(float x) { return tan_deg(x); }
double tand(double x) { return tan_deg(x); }
quad __tandq(quad x) { return tan_deg(x); }
float cotdf(float x) { return cot_deg(x); }
double cotd(double x) { return cot_deg(x); }
quad __cotdq(quad x) { return cot_deg(x); }
float asindf(float x) { return asin_deg(x); }
double asind(double x) { return asin_deg(x); }
quad __asindq(quad x) { return asin_deg(x); }
float acosdf(float x) { return acos_deg(x); }
double acosd(double x) { return acos_deg(x); }
quad __acosdq(quad x) { return acos_deg(x); }
float atandf(float x) { return atan_deg(x); }
double atand(double x) { return atan_deg(x); }
quad __atandq(quad x) { return atan_deg(x); }
float atan2df(float y, float x) { return atan2_deg(y, x); }
double atan2d(double y, double x) { return atan2_deg(y, x); }
quad __atand2q(quad y, quad x) { return atan2_deg(y, x); }

float cotf(float x) { return static_cast<float>(1.0 / ::tan(static_cast<double>(x))); }
double cot(double x) { return static_cast<double>(1.0L / tanl(x)); }
quad __cotq(quad x) {
    quad t = tanq(x);
    quad q = 1 / t;
    if (t == 0 || !finiteq(q)) return q;
    return q + q * fmaq(-q, t, 1);
}

}  // namespace kst::mlib
