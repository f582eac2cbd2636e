// OUT_OF_RANGE: whether a value converts to the type and kind of MOLD.
#include "math/ieee_core.h"

namespace kst::ieee {
namespace {

// Data-type codes of the item descriptors.
enum TypeCode : int32_t { kI1 = 5, kI2 = 7, kI4 = 9, kI8 = 11, kR4 = 26, kR8 = 48, kR16 = 50 };
constexpr int32_t kLastIntegerCode = kI8;

int64_t read_integer(const void *p, int32_t code) {
    switch (code) {
        case kI1: return *static_cast<const int8_t *>(p);
        case kI2: return *static_cast<const int16_t *>(p);
        case kI4: return *static_cast<const int32_t *>(p);
        case kI8: return *static_cast<const int64_t *>(p);
        default: return 0;
    }
}

// Bits of an integer kind; 0 for a code that names none (no limit).
int integer_bits(int32_t code) {
    switch (code) {
        case kI1: return 8;
        case kI2: return 16;
        case kI4: return 32;
        case kI8: return 64;
        default: return 0;
    }
}

bool fits(int64_t v, int32_t code) {
    const int n = integer_bits(code);
    if (n == 0 || n == 64) return true;
    const int64_t lo = -(int64_t(1) << (n - 1));
    return v >= lo && v < -lo;
}

template <class T> bool to_integer_out(T x, int32_t to, bool round) {
    if (!is_finite(x)) return true;
    const R16 t = round ? roundq(static_cast<R16>(x)) : truncq(static_cast<R16>(x));
    int n = integer_bits(to);
    if (n == 0) n = 64;
    const R16 lo = -scalbnq(1, n - 1);
    return !(t >= lo && t < -lo);
}

// Narrowing under the caller's rounding mode, exceptions masked, the
// caller's environment back afterwards.
template <class T, class M> bool narrows_out(T x) {
    if (!is_finite(x)) return false;  // infinities and NaNs exist in every kind
    if constexpr (sizeof(M) >= sizeof(T)) {
        return false;
    } else {
        fenv_t saved;
        const int mode = fegetround();
        fegetenv(&saved);
        fesetenv(FE_DFL_ENV);
        fesetround(mode);
        volatile M narrowed = static_cast<M>(x);
        (void)narrowed;
        const bool out = fetestexcept(FE_OVERFLOW) != 0;
        fesetenv(&saved);
        return out;
    }
}

template <class T> bool real_out(T x, int32_t to, bool round) {
    if (to <= kLastIntegerCode) return to_integer_out(x, to, round);
    switch (to) {
        case kR4: return narrows_out<T, float>(x);
        case kR8: return narrows_out<T, double>(x);
        default: return false;
    }
}

}  // namespace

int32_t out_of_range(const void *value, int32_t from, int32_t to, int32_t round) {
    if (from <= kLastIntegerCode) return logical(to <= kLastIntegerCode && !fits(read_integer(value, from), to));
    // Rounding functions raise no flag on finite values, but the caller's
    // flags are kept whatever the library does.
    fexcept_t flags;
    fegetexceptflag(&flags, FE_ALL_EXCEPT);
    bool out = false;
    switch (from) {
        case kR4: out = real_out(*static_cast<const float *>(value), to, round != 0); break;
        case kR8: out = real_out(*static_cast<const double *>(value), to, round != 0); break;
        case kR16: out = real_out(ldq(value), to, round != 0); break;
        default: out = real_out(0.0, to, round != 0); break;
    }
    fesetexceptflag(&flags, FE_ALL_EXCEPT);
    return logical(out);
}

}  // namespace kst::ieee
