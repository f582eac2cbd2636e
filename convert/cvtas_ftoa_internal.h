// Binary to decimal digits: the decoded value and the generator shared by
// the cvtas_*_to_a entries and the real editing routines.
#pragma once
#include <stdint.h>
#include <string.h>

namespace kst::cvt {

using u128 = unsigned __int128;

struct decoded_real {
    enum kind_t : uint8_t { zero, subnormal, normal, infinity, nan } kind;
    bool neg;
    bool quiet;        // NaN only
    int8_t fmt;        // 0 single, 1 double, 2 quadruple
    u128 m;            // integer significand, hidden bit included
    int32_t e2;        // finite value = m * 2^e2
};

inline decoded_real decode_single(uint32_t b) {
    decoded_real v{};
    v.fmt = 0;
    v.neg = b >> 31;
    uint32_t be = (b >> 23) & 0xFF, f = b & 0x7FFFFF;
    if (be == 0xFF) {
        v.kind = f ? decoded_real::nan : decoded_real::infinity;
        v.quiet = (f >> 22) & 1;
    } else if (be == 0) {
        v.kind = f ? decoded_real::subnormal : decoded_real::zero;
        v.m = f;
        v.e2 = -149;
    } else {
        v.kind = decoded_real::normal;
        v.m = f | 0x800000;
        v.e2 = int32_t(be) - 150;
    }
    return v;
}

inline decoded_real decode_double(uint64_t b) {
    decoded_real v{};
    v.fmt = 1;
    v.neg = b >> 63;
    uint32_t be = uint32_t(b >> 52) & 0x7FF;
    uint64_t f = b & ((1ULL << 52) - 1);
    if (be == 0x7FF) {
        v.kind = f ? decoded_real::nan : decoded_real::infinity;
        v.quiet = (f >> 51) & 1;
    } else if (be == 0) {
        v.kind = f ? decoded_real::subnormal : decoded_real::zero;
        v.m = f;
        v.e2 = -1074;
    } else {
        v.kind = decoded_real::normal;
        v.m = f | (1ULL << 52);
        v.e2 = int32_t(be) - 1075;
    }
    return v;
}

inline decoded_real decode_quad(uint64_t lo, uint64_t hi) {
    decoded_real v{};
    v.fmt = 2;
    v.neg = hi >> 63;
    uint32_t be = uint32_t(hi >> 48) & 0x7FFF;
    u128 f = (u128(hi & ((1ULL << 48) - 1)) << 64) | lo;
    if (be == 0x7FFF) {
        v.kind = f ? decoded_real::nan : decoded_real::infinity;
        v.quiet = (hi >> 47) & 1;
    } else if (be == 0) {
        v.kind = f ? decoded_real::subnormal : decoded_real::zero;
        v.m = f;
        v.e2 = -16494;
    } else {
        v.kind = decoded_real::normal;
        v.m = f | (u128(1) << 112);
        v.e2 = int32_t(be) - 16495;
    }
    return v;
}

// Digits of a decoded value, with the conventions of cvtas_*_to_a: buf[0] is
// a spare digit, digits normally start at buf[1]; NUL-terminated.  The
// caller provides ndig + 2 bytes (at least 9).  Returns the status.
int cvtas_generate(const decoded_real &v, int32_t ndig, int32_t frac, uint32_t options, char *buf,
                   int32_t *first, int32_t *end, int32_t *exp, int32_t *cls);

// Correctly rounded digits of m * 2^e2 (m != 0) without the buffer
// conventions: digit characters at out[0..], no NUL.  See exact_decimal in
// cvt_bignum.h for the arguments; `carried` reports a carry out of the
// first digit (or a round-up of a value below the last place).
struct digits_result {
    int32_t exp;
    int32_t ndigits;
    bool carried;
};
digits_result generate_digits(u128 m, int32_t e2, bool neg, unsigned mode, bool fixed, int32_t n,
                              int32_t cap, char *out);

// Digits of m * 2^e2 (m != 0) correctly rounded to n and to n + 1
// significant digits from one exact scaling: n characters at out_n, n + 1
// at out_n1, value = 0.d1d2... * 10^exp.  False when the fast scalings
// cannot give the exact tail; nothing is written then.
bool generate_digits_pair(u128 m, int32_t e2, bool neg, unsigned mode, int32_t n, char *out_n,
                          int32_t *exp_n, char *out_n1, int32_t *exp_n1);

// Rounding mode of an option word (the field is read only with bit 31 or bit 22).
inline unsigned option_round_mode(uint32_t options) {
    return (options & 0x80400000u) ? (options >> 22) & 7 : 0;
}

}  // namespace kst::cvt
