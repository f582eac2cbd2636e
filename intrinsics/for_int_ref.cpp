// Integer and bit procedures with every argument by address, named by kind
// prefix (b_ INTEGER(1), h_ (2), i_ (4), k_ (8)).  The bit procedures report
// bad arguments through errno and return 0; errno is untouched on success.
#include <cerrno>
#include <cstdint>
#include <type_traits>

#include "for_core.h"
#include "for_msg.h"
#include "intrinsics/bit_kinds.h"

using kst::bits::bit_size;
using kst::bits::load;
using kst::bits::mask;
using kst::bits::unsigned_of;

namespace {

// The position bound of BTEST and IBSET is 64 for every kind.
constexpr int64_t kPositionLimit = 64;

template <class T>
T wrap(uint64_t v) {
    return static_cast<T>(static_cast<std::make_unsigned_t<T>>(v));
}

template <class T>
T iabs(const T *a) {
    const T v = load(a);
    return v >= 0 ? v : wrap<T>(0 - uint64_t(int64_t(v)));
}

template <class T>
T idim(const T *x, const T *y) {
    const T a = load(x), b = load(y);
    return a > b ? wrap<T>(uint64_t(int64_t(a)) - uint64_t(int64_t(b))) : T(0);
}

template <class T>
T imod(const T *a, const T *p) {
    const T v = load(a), d = load(p);
    if (d == 0) {
        for__issue_diagnostic(FOR_MSG_INTEGER_DIVIDE_BY_ZERO, 0);
        return 0;
    }
    if (d == -1) return 0;
    return static_cast<T>(v % d);
}

template <class T>
T isign(const T *a, const T *b) {
    const T m = iabs(a);
    return load(b) >= 0 ? m : wrap<T>(0 - uint64_t(int64_t(m)));
}

template <class T>
T ibtest(const T *i, const T *pos) {
    if (!i || !pos) return errno = EINVAL, T(0);
    const T p = load(pos);
    if (p < 0) return errno = EDOM, T(0);
    if (p > kPositionLimit) return errno = ERANGE, T(0);
    if (p >= bit_size<T>) return 0;
    return T((unsigned_of(load(i)) >> p) & 1u);
}

template <class T>
T iibset(const T *i, const T *pos) {
    if (!i || !pos) return errno = EINVAL, T(0);
    const T p = load(pos);
    if (p < 0) return errno = EDOM, T(0);
    if (p > kPositionLimit) return errno = ERANGE, T(0);
    if (p >= bit_size<T>) return load(i);
    return static_cast<T>(unsigned_of(load(i)) | (mask<T>(1) << p));
}

template <class T>
T iibclr(const T *i, const T *pos) {
    if (!i || !pos) return errno = EINVAL, T(0);
    const T p = load(pos);
    if constexpr (sizeof(T) == 1) {
        if (p < 0) return errno = EDOM, T(0);
    }
    if (p < 0 || p >= bit_size<T>) return load(i);
    return static_cast<T>(unsigned_of(load(i)) & ~(mask<T>(1) << p));
}

// The byte form: the field mask built from LEN and moved to POS.
int8_t byte_ibits(const int8_t *i, const int8_t *pos, const int8_t *len) {
    if (!i || !pos || !len) return errno = EINVAL, int8_t(0);
    const int p = load(pos), n = load(len);
    if (p < 0 || p >= 8 || n <= 0) return 0;
    const uint32_t field = (0xFFu >> (8 - (n > 8 ? 8 : n))) << p;
    return static_cast<int8_t>(((uint32_t(uint8_t(load(i))) & field) >> p) & 0xFFu);
}

template <class T>
T gather_ibits(const T *i, const T *pos, const T *len) {
    if (!i || !pos || !len) return errno = EINVAL, T(0);
    const T p = load(pos), n = load(len);
    if (p < 0 || n < 1) return errno = EDOM, T(0);
    constexpr int B = bit_size<T>;
    if (p >= B) return 0;
    const int top = int64_t(p) + n > B ? B : int(p + n);
    return static_cast<T>((unsigned_of(load(i)) >> p) & mask<T>(top - int(p)));
}

template <class T>
T iishftc(const T *i, const T *shift, const T *size) {
    constexpr int B = bit_size<T>;
    const T v = load(i), sh = load(shift), sz = load(size);
    if (sz < 1 || sz > B) return v;
    int64_t s = sh >= 0 ? int64_t(sh) : int64_t(sz) + sh;
    s %= sz;
    if (s < 0) s += sz;
    if (s == 0) return v;
    const auto u = unsigned_of(v);
    const auto m = mask<T>(int(sz));
    const auto k = u & m;
    return static_cast<T>((u & ~m) | (k >> (int(sz) - s)) | ((k << s) & m));
}

template <class T>
T iishft(const T *i, const T *shift) {
    constexpr int B = bit_size<T>;
    const T sh = load(shift);
    if (sh >= B || sh <= -B) return 0;
    const auto u = unsigned_of(load(i));
    return static_cast<T>(sh > 0 ? static_cast<decltype(+u)>(u << sh) : static_cast<decltype(+u)>(u >> -sh));
}

}  // namespace

#define KST_REF_KINDS(X) X(b, int8_t) X(h, int16_t) X(i, int32_t) X(k, int64_t)
#define KST_REF_ENTRIES(p, T)                                                                           \
    extern "C" KST_API T p##_abs(const T *a) { return iabs(a); }                                        \
    extern "C" KST_API T p##_dim(const T *x, const T *y) { return idim(x, y); }                         \
    extern "C" KST_API T p##_iand(const T *i, const T *j) { return T(load(i) & load(j)); }              \
    extern "C" KST_API T p##_ieor(const T *i, const T *j) { return T(load(i) ^ load(j)); }              \
    extern "C" KST_API T p##_ior(const T *i, const T *j) { return T(load(i) | load(j)); }               \
    extern "C" KST_API T p##_mod(const T *a, const T *d) { return imod(a, d); }                         \
    extern "C" KST_API T p##_not(const T *i) { return T(~load(i)); }                                    \
    extern "C" KST_API T p##_sign(const T *a, const T *b) { return isign(a, b); }                       \
    extern "C" KST_API T p##_btest(const T *i, const T *pos) { return ibtest(i, pos); }                 \
    extern "C" KST_API T p##_ibset(const T *i, const T *pos) { return iibset(i, pos); }                 \
    extern "C" KST_API T p##_ibclr(const T *i, const T *pos) { return iibclr(i, pos); }                 \
    extern "C" KST_API T p##_ishftc(const T *i, const T *s, const T *n) { return iishftc(i, s, n); }    \
    extern "C" KST_API T p##_ishft(const T *i, const T *s) { return iishft(i, s); }
KST_REF_KINDS(KST_REF_ENTRIES)
#undef KST_REF_ENTRIES

extern "C" KST_API int8_t b_ibits(const int8_t *i, const int8_t *pos, const int8_t *len) {
    return byte_ibits(i, pos, len);
}

#define KST_GATHER_IBITS(X) X(f_ibits1, int8_t) X(f_ibits2, int16_t) X(k_ibits, int64_t)
#define KST_GATHER_ENTRY(name, T) \
    extern "C" KST_API T name(const T *i, const T *pos, const T *len) { return gather_ibits(i, pos, len); }
KST_GATHER_IBITS(KST_GATHER_ENTRY)
#undef KST_GATHER_ENTRY
