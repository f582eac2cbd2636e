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

// Decoding once the fields are split: be is the biased exponent, f the
// stored fraction.
template <int FracBits, int ExpBits>
inline decoded_real decode_fields(int8_t fmt, bool neg, uint32_t be, u128 f) {
    constexpr uint32_t kExpMax = (1u << ExpBits) - 1;
    constexpr int32_t kBias = (1 << (ExpBits - 1)) - 1 + FracBits;  // of the integer significand
    decoded_real v{};
    v.fmt = fmt;
    v.neg = neg;
    if (be == kExpMax) {
        v.kind = f ? decoded_real::nan : decoded_real::infinity;
        v.quiet = (f >> (FracBits - 1)) & 1;
    } else if (be == 0) {
        v.kind = f ? decoded_real::subnormal : decoded_real::zero;
        v.m = f;
        v.e2 = 1 - kBias;
    } else {
        v.kind = decoded_real::normal;
        v.m = f | (u128(1) << FracBits);
        v.e2 = int32_t(be) - kBias;
    }
    return v;
}

inline decoded_real decode_single(uint32_t b) {
    return decode_fields<23, 8>(0, b >> 31, (b >> 23) & 0xFF, b & 0x7FFFFF);
}

inline decoded_real decode_double(uint64_t b) {
    return decode_fields<52, 11>(1, b >> 63, uint32_t(b >> 52) & 0x7FF, b & ((1ULL << 52) - 1));
}

inline decoded_real decode_quad(uint64_t lo, uint64_t hi) {
    return decode_fields<112, 15>(2, hi >> 63, uint32_t(hi >> 48) & 0x7FFF,
                                  (u128(hi & ((1ULL << 48) - 1)) << 64) | lo);
}

// The stored value of an entry's argument, decoded.
inline decoded_real decode_stored(const float *value) {
    uint32_t bits;
    memcpy(&bits, value, 4);
    return decode_single(bits);
}
inline decoded_real decode_stored(const double *value) {
    uint64_t bits;
    memcpy(&bits, value, 8);
    return decode_double(bits);
}
inline decoded_real decode_stored(const void *value) {  // binary128
    uint64_t half[2];  // low word first
    memcpy(half, value, 16);
    return decode_quad(half[0], half[1]);
}

// Digits of a decoded value, with the conventions of cvtas_*_to_a: ndig
// significant digits, or frac places with the fixed option (0x2), into buf
// of ndig + 2 bytes (at least 9).  buf[0] is a spare digit, digits normally
// start at buf[1]; NUL-terminated.
struct digit_request {
    int32_t ndig;
    int32_t frac;
    uint32_t options;
    char *buf;
};
// The digits made: buf[first..end), value = 0.d1d2... * 10^exp (for an
// Infinity or NaN, exp is the length of its name), and the class of the
// value, negative for a negative one (not set when no digit was asked for).
struct digit_run {
    int32_t first = 0, end = 0, exp = 0, cls = 0;
};
// Returns the status.
int cvtas_generate(const decoded_real &v, const digit_request &r, digit_run *out);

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
