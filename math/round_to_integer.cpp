// AINT, ANINT, NINT, INT, CEILING and FLOOR.  Halves go away from zero in
// every rounding mode; a zero result keeps the argument's sign; CEILING and
// FLOOR give the result kind's most negative value when the result does not
// fit.
#include "math/math_define.h"
#include "math/real_ops.h"

namespace kst::math {
namespace {

inline void aint128(void *r, const void *a) { mlib::store(r, mlib::__truncq(mlib::load(a))); }
inline void anint128(void *r, const void *a) { mlib::store(r, mlib::__nintq(mlib::load(a))); }

enum : int { kTruncate = 1 };

inline int32_t qnint32(const void *a) {
    quad t = mlib::__nintq(mlib::load(a));
    return mlib::__qtoi(&t, kTruncate);
}
inline int64_t qnint64(const void *a) {
    quad t = mlib::__nintq(mlib::load(a));
    return mlib::__qtoj(&t, kTruncate);
}
inline void qnint_store(void *r, const void *a) {
    int32_t v = qnint32(a);
    __builtin_memcpy(r, &v, sizeof v);
}
inline int32_t qint32(const void *a) {
    quad t = mlib::__truncq(mlib::load(a));
    return mlib::__qtoi(&t, kTruncate);
}
inline int64_t qint64(const void *a) {
    quad t = mlib::__truncq(mlib::load(a));
    return mlib::__qtoj(&t, kTruncate);
}

}  // namespace
}  // namespace kst::math

KST_MATH_ROUNDING(KST_MATH_DEFINE)
