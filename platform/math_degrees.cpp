// Trigonometry in degrees and the cotangent.  The argument is reduced exactly
// (fmod by 360 and the quadrant by 90 lose nothing), so multiples of 30, 45 and
// 90 degrees come out exact; the rest is evaluated with more precision than the
// result has: REAL(4) in double, REAL(8) in the x87 extended format, REAL(16)
// with the radian argument and the leading series terms carried as sums of two
// binary128 numbers; the inverse functions of REAL(16) refine libquadmath's
// angle by one Newton step.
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

// sin and cos of h + l radians (|h| <= 0.8, l a tail below h's last place)
// with their leading terms exact and the series beyond them in binary128:
// the remainder's error stays far below the last place, so the sum is
// rounded once.  Each comes back as hi + lo for the quotients TAN and COT.
struct QuadPair {
    quad hi, lo;
};
constexpr int kSeriesTerms = 14;
struct Series {
    quad sin[kSeriesTerms];   // -1/3!, 1/5!, ..., 1/29!
    quad cos[kSeriesTerms];   // 1/4!, -1/6!, ..., -1/30!
};
const Series &series() {
    static const Series table = [] {
        Series t{};
        quad f = 1;
        for (int k = 1; k <= 30; ++k) {
            f *= k;
            int sign = (k / 2) % 2 ? -1 : 1;
            if (k >= 3 && k % 2 == 1) t.sin[(k - 3) / 2] = sign / f;
            if (k >= 4 && k % 2 == 0) t.cos[(k - 4) / 2] = sign / f;
        }
        return t;
    }();
    return table;
}
inline QuadPair quick_two_sum(quad a, quad b) {
    quad s = a + b;
    return {s, b - (s - a)};
}
inline QuadPair sin_pair(quad h, quad l) {
    const Series &c = series();
    quad z = h * h;
    quad p = c.sin[kSeriesTerms - 1];
    for (int i = kSeriesTerms - 2; i >= 0; --i) p = p * z + c.sin[i];
    return quick_two_sum(h, h * z * p + l * (1 - z / 2));
}
inline QuadPair cos_pair(quad h, quad l) {
    const Series &c = series();
    quad zh = h * h;
    quad zl = fmaq(h, h, -zh);
    quad p = c.cos[kSeriesTerms - 1];
    for (int i = kSeriesTerms - 2; i >= 0; --i) p = p * zh + c.cos[i];
    QuadPair lead = quick_two_sum(1, -zh / 2);
    return quick_two_sum(lead.hi, lead.lo - zl / 2 + zh * zh * p - l * h);
}
// (a.hi + a.lo) / (b.hi + b.lo), rounded once.
inline quad quotient(QuadPair a, QuadPair b) {
    quad q = a.hi / b.hi;
    quad r = fmaq(-q, b.hi, a.hi) + a.lo - q * b.lo;
    return q + r / b.hi;
}

// Sine and cosine of d degrees, |d| <= 180, as pairs.
void sincos_deg(quad d, QuadPair &s, QuadPair &c);

template <> struct Kernel<quad> {
    // r * pi/180 as hi + lo.
    static void rad(quad r, quad &hi, quad &lo) {
        hi = r * kPi180Hi;
        lo = fmaq(r, kPi180Hi, -hi) + r * kPi180Lo;
    }
    static quad sin(quad r) {
        quad h, l;
        rad(r, h, l);
        return sin_pair(h, l).hi;
    }
    static quad cos(quad r) {
        quad h, l;
        rad(r, h, l);
        return cos_pair(h, l).hi;
    }
    static quad tan(quad r) {
        quad h, l;
        rad(r, h, l);
        return quotient(sin_pair(h, l), cos_pair(h, l));
    }
    static quad cot(quad r) {
        quad h, l;
        rad(r, h, l);
        return quotient(cos_pair(h, l), sin_pair(h, l));
    }
    static quad fmod360(quad a) { return fmodq(a, 360); }
    static quad to_deg(quad rad) {
        quad hi = rad * kR2DHi;
        quad lo = fmaq(rad, kR2DHi, -hi) + rad * kR2DLo;
        return hi + lo;
    }
    // The library's angle, converted, corrected by one Newton step from the
    // sine and cosine of the converted angle itself; e is in radians.
    static quad refine(quad d, quad e) { return finiteq(e) ? d + e * kR2DHi : d; }
    static quad asin_deg(quad x) {
        quad d = to_deg(asinq(x));
        if (!finiteq(d)) return d;
        QuadPair s, c;
        sincos_deg(d, s, c);
        return refine(d, ((x - s.hi) - s.lo) / c.hi);
    }
    static quad acos_deg(quad x) {
        quad d = to_deg(acosq(x));
        if (!finiteq(d)) return d;
        QuadPair s, c;
        sincos_deg(d, s, c);
        return refine(d, ((c.hi - x) + c.lo) / s.hi);
    }
    static quad atan_deg(quad x) {
        quad d = to_deg(atanq(x));
        if (!finiteq(d)) return d;
        QuadPair s, c;
        sincos_deg(d, s, c);
        quad p = x * c.hi, pe = fmaq(x, c.hi, -p);
        return refine(d, ((p - s.hi) + (pe - s.lo + x * c.lo)) / (c.hi + x * s.hi));
    }
    // y cos d - x sin d from exact products: the two nearly cancel.
    static quad atan2_deg(quad y, quad x) {
        quad d = to_deg(atan2q(y, x));
        if (!finiteq(d)) return d;
        QuadPair s, c;
        sincos_deg(d, s, c);
        quad p1 = y * c.hi, e1 = fmaq(y, c.hi, -p1);
        quad p2 = x * s.hi, e2 = fmaq(x, s.hi, -p2);
        quad num = (p1 - p2) + ((e1 - e2) + (y * c.lo - x * s.lo));
        return refine(d, num / (x * c.hi + y * s.hi));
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

void sincos_deg(quad d, QuadPair &s, QuadPair &c) {
    bool neg = signbitq(d);
    auto [k, r] = reduce(neg ? -d : d);
    quad h, l;
    Kernel<quad>::rad(r, h, l);
    QuadPair sp = sin_pair(h, l), cp = cos_pair(h, l);
    QuadPair msp = {-sp.hi, -sp.lo}, mcp = {-cp.hi, -cp.lo};
    switch (k) {
    case 0: s = sp; c = cp; break;
    case 1: s = cp; c = msp; break;
    case 2: s = msp; c = mcp; break;
    default: s = mcp; c = sp; break;
    }
    if (neg) s = {-s.hi, -s.lo};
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
