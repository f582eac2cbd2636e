// 10 raised to a complex power: 10^x (cos(y ln 10) + i sin(y ln 10)), the
// angle formed with more precision than the result has.  Infinite and NaN
// parts take the special values of the natural exponential.
#include "platform/math_lib.h"

namespace kst::mlib {
namespace {

constexpr double kLn10D = 0x1.26bb1bbb55516p+1;
constexpr long double kLn10L = 0x9.35d8dddaaa8ac17p-2L;
// Unevaluated sum for ln 10: the low part, near 2^-115, lies below the high part's last place of
// 2^-111, so adding them in one quad would lose it.
constexpr quad kLn10Hi = 0x1.26bb1bbb5551582dd4adac5705a6p+1Q;
constexpr quad kLn10Lo = 0x1.451c51fd9f3b4bbf21d078c3d040p-115Q;

}  // namespace

float _Complex cexp10f(float _Complex z) {
    float x = __real__ z, y = __imag__ z;
    float _Complex r;
    // A real argument skips the product below, where x = 400 would give infinity times sin 0, a
    // NaN; returning y keeps the sign of a zero.
    if (__builtin_isfinite(x) && y == 0) {
        __real__ r = exp10f(x);
        __imag__ r = y;
        return r;
    }
    if (!__builtin_isfinite(x) || !__builtin_isfinite(y)) {
        float _Complex w;
        __real__ w = x * static_cast<float>(kLn10D);
        __imag__ w = y * static_cast<float>(kLn10D);
        return cexpf(w);
    }
    // The double m may pass float's range and still give a finite part: x = 38.6 makes m about
    // 3.98e38, which a cosine of 0.5 brings back.
    double m = ::exp10(static_cast<double>(x)), t = y * kLn10D;
    __real__ r = static_cast<float>(m * ::cos(t));
    __imag__ r = static_cast<float>(m * ::sin(t));
    return r;
}

double _Complex cexp10(double _Complex z) {
    double x = __real__ z, y = __imag__ z;
    double _Complex r;
    if (__builtin_isfinite(x) && y == 0) {
        __real__ r = ::exp10(x);
        __imag__ r = y;
        return r;
    }
    // Scaling by ln 10 leaves an infinity or NaN as it is, so cexp sees the same special case.
    if (!__builtin_isfinite(x) || !__builtin_isfinite(y)) {
        double _Complex w;
        __real__ w = x * kLn10D;
        __imag__ w = y * kLn10D;
        return cexp(w);
    }
    long double m = exp10l(x), t = y * kLn10L;
    __real__ r = static_cast<double>(m * cosl(t));
    __imag__ r = static_cast<double>(m * sinl(t));
    return r;
}

cquad __cexp10q(cquad z) {
    quad x = __real__ z, y = __imag__ z;
    cquad r;
    if (finiteq(x) && y == 0) {
        __real__ r = __exp10q(x);
        __imag__ r = y;
        return r;
    }
    if (!finiteq(x) || !finiteq(y)) {
        cquad w;
        __real__ w = x * kLn10Hi;
        __imag__ w = y * kLn10Hi;
        return cexpq(w);
    }
    quad m = __exp10q(x);
    quad th = y * kLn10Hi;
    // fmaq recovers what rounding dropped from th; the second term adds y's share of the low part.
    quad tl = fmaq(y, kLn10Hi, -th) + y * kLn10Lo;
    quad s = sinq(th), c = cosq(th);
    // First-order correction of the cosine and sine from th to th + tl, without the tl squared
    // terms.
    __real__ r = m * (c - s * tl);
    __imag__ r = m * (s + c * tl);
    return r;
}

}  // namespace kst::mlib
