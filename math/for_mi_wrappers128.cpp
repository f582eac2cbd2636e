// Wrappers of the elemental math intrinsics of REAL(16) and COMPLEX(16).
// Operands and results go by address, not necessarily aligned.
#include "math/math_define.h"
#include "math/real_ops.h"

namespace kst::math {
namespace {

using mlib::cquad;
using mlib::load;
using mlib::load_c;
using mlib::store;
using mlib::store_c;

// The whole 8-byte exponent, exact in binary128.
inline void kpow(void *r, const void *x, int64_t k) {
    quad e;
    mlib::__jtoq(&e, k);
    store(r, mlib::__powq(load(x), e));
}

// By the sign bits: a negative zero or a NaN with its sign set in b negates.
inline void sign128(void *r, const void *a, const void *b) {
    unsigned char m[16], s[16];
    __builtin_memcpy(m, a, 16);
    __builtin_memcpy(s, b, 16);
    m[15] = static_cast<unsigned char>((m[15] & 0x7F) | (s[15] & 0x80));
    __builtin_memcpy(r, m, 16);
}

inline void dim128(void *r, const void *x, const void *y) {
    if (mlib::__compareq(x, y) < 0) {
        __builtin_memset(r, 0, 16);
        return;
    }
    mlib::__subq(r, x, y);
}

// Both REAL(8) values fit binary128 with room for their exact product.
inline void prod128(void *r, double x, double y) {
    quad a, b;
    mlib::__dtoq(&a, x);
    mlib::__dtoq(&b, y);
    mlib::__mulq(r, &a, &b);
}

inline void cabs128(void *r, const void *z) {
    store(r, mlib::__cabsq(load_c(z)));
    __builtin_memset(static_cast<char *>(r) + 16, 0, 16);
}

inline void conjg128(void *r, const void *z) {
    __builtin_memcpy(r, z, 16);
    mlib::__negq(static_cast<char *>(r) + 16, static_cast<const char *>(z) + 16);
}
inline kst_complex16 conjg128(kst_complex16 z) {
    kst_complex16 r;
    conjg128(&r, &z);
    return r;
}

template <class I> inline void cpow_int(void *r, const void *z, I n) {
    cquad w;
    __real__ w = static_cast<quad>(n);
    __imag__ w = 0;
    store_c(r, mlib::__cpowq(load_c(z), w));
}

}  // namespace
}  // namespace kst::math

KST_MATH_WRAPPERS128(KST_MATH_DEFINE)
