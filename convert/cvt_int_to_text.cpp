// Integers, unsigned values, bit patterns and logicals to right-justified
// text fields.  Nothing is written outside the field; a value that does not
// fit leaves the whole field filled with '*'.
#include <cstdint>
#include <cstring>

#include "cvt.h"
#include "convert/cvt_int_field.h"
#include "convert/cvtas_quick_digits.h"

namespace kst::cvt {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// The last n digit places of v (n = 10 for v < 2^32, 16 or 20 for v below
// 10^n), leading zeros included, ending just before end.  A fixed run of
// constant divisions costs less than a loop that asks how many digits there
// are.
template <int n>
inline void put_places(char *end, uint64_t v) {
    static_assert(n == 10 || n == 16 || n == 20);
    if constexpr (n == 10) {
        // The 32-bit division is the cheaper one.
        const auto u = static_cast<uint32_t>(v);
        const uint32_t hi = u / 100000000;
        quick::put2(end - 10, hi);
        quick::put8(end - 8, u - hi * 100000000);
    } else if constexpr (n == 16) {
        quick::put16(end - 16, v);
    } else {
        const uint64_t hi = v / 10000000000000000ull;
        quick::put2(end - 20, static_cast<uint32_t>(hi / 100));
        quick::put2(end - 18, static_cast<uint32_t>(hi % 100));
        quick::put16(end - 16, v - hi * 10000000000000000ull);
    }
}

// Writes the decimal digits of v ending just before end.
template <class U>
inline void put_decimal(char *end, U v) {
    while (v >= 100) {
        unsigned r = static_cast<unsigned>(v % 100);
        v /= 100;
        end -= 2;
        quick::put2(end, r);
    }
    if (v >= 10) {
        quick::put2(end - 2, static_cast<uint32_t>(v));
    } else if (v > 0) {
        *--end = static_cast<char>('0' + v);
    }
}

inline void fill(char *text, int64_t n, char c) {
    if (n > 0) quick::fill_run(text, c, static_cast<std::size_t>(n));
}

inline int overflow(char *text, int32_t length) {
    fill(text, length, '*');
    return CVT_FIELD_OVERFLOW;
}

// The last digits places of v, made as n places (see put_places), ending
// at end in a field of length bytes; what lies in front is the caller's.
template <int n>
inline void put_digits(char *end, int32_t length, int64_t digits, uint64_t v) {
    if (length >= n) {
        // The places in front of the digits get the blanks and sign later.
        put_places<n>(end, v);
    } else {
        // The minimum digits' zeros come with the places.
        char places[n];
        put_places<n>(places + n, v);
        quick::copy_short(end - digits, places + n - digits, static_cast<std::size_t>(digits));
    }
}

// The common field; false leaves the field untouched for signed_to_text.
__attribute__((always_inline)) inline bool short_to_text(bool negative, uint64_t magnitude, int32_t length,
                                                         int32_t min_digits, cvt_options options, char *text) {
    if ((options & ~cvt_options{CVT_OPT_PLUS}) != 0) return false;
    return short_int_field(negative, magnitude, length, min_digits, (options & CVT_OPT_PLUS) != 0, text);
}

template <class U>
__attribute__((noinline)) int signed_to_text(bool negative, U magnitude, int32_t length, int32_t min_digits,
                   cvt_options options, char *text) {
    if (length == 0) return CVT_OK;
    if (length < 0 || min_digits < 0) return CVT_NEGATIVE_LENGTH;
    if (options > CVT_OPT_PLUS) return CVT_INVALID_OPTIONS;
    // A zero printed as no digits at all gets no sign either.
    bool plus = (options & CVT_OPT_PLUS) && !(magnitude == 0 && min_digits == 0);
    const int nd = decimal_digits(magnitude);
    const int64_t digits = nd > min_digits ? nd : min_digits;
    const int64_t need = digits + (negative || plus);
    if (need > length) return overflow(text, length);
    if (digits <= 10 && uint64_t{magnitude} >> 32 == 0) {
        put_short_field(text, length, static_cast<int>(digits), negative, plus,
                        static_cast<uint32_t>(magnitude));
        return CVT_OK;
    }
    char *end = text + length;
    if (digits <= 16) {
        put_digits<16>(end, length, digits, magnitude);
    } else if (digits <= 20) {
        put_digits<20>(end, length, digits, magnitude);
    } else {
        put_decimal(end, magnitude);
        fill(end - digits, digits - nd, '0');
    }
    const int64_t blanks = length - need;
    fill(text, blanks, ' ');
    if (negative)
        text[blanks] = '-';
    else if (plus)
        text[blanks] = '+';
    return CVT_OK;
}

int unsigned_to_text(uint64_t value, int32_t length, int32_t radix, int32_t min_digits,
                     char *text) {
    if (length == 0) return CVT_OK;
    if (length < 0 || min_digits < 0) return CVT_NEGATIVE_LENGTH;
    if (radix < 2 || radix > 16) return CVT_INVALID_RADIX;
    char buf[64];
    char *end = buf + sizeof buf, *p = end;
    if (radix == 10) {
        int nd = decimal_digits(value);
        put_decimal(end, value);
        p = end - nd;
    } else if ((radix & (radix - 1)) == 0) {
        int shift = __builtin_ctz(static_cast<unsigned>(radix));
        uint64_t mask = static_cast<uint64_t>(radix) - 1;
        for (; value != 0; value >>= shift) *--p = kDigits[value & mask];
    } else {
        for (; value != 0; value /= static_cast<unsigned>(radix))
            *--p = kDigits[value % static_cast<unsigned>(radix)];
    }
    int64_t nd = end - p;
    int64_t digits = nd > min_digits ? nd : min_digits;
    if (digits > length) return overflow(text, length);
    char *out = text + length;
    std::memcpy(out - nd, p, static_cast<std::size_t>(nd));
    fill(out - digits, digits - nd, '0');
    fill(text, length - digits, ' ');
    return CVT_OK;
}

int data_to_text(const void *bytes, int32_t length, int32_t byte_count, int32_t radix,
                 int32_t min_digits, char *text) {
    if (length == 0) return CVT_OK;
    if (length < 0 || min_digits < 0 || byte_count < 1) return CVT_NEGATIVE_LENGTH;
    if (radix < 2 || radix > 16) return CVT_INVALID_RADIX;
    int b = radix == 2 ? 1 : radix == 8 ? 3 : radix == 16 ? 4 : 0;
    if (b == 0) return CVT_FIELD_OVERFLOW;  // unsupported radix: field untouched
    const auto *src = static_cast<const unsigned char *>(bytes);
    int64_t s = byte_count;
    while (s > 0 && src[s - 1] == 0) --s;
    // Significant digits of the little-endian value.
    int64_t nd = 0;
    if (s > 0) {
        int64_t bitlen = 8 * (s - 1) + (32 - __builtin_clz(static_cast<unsigned>(src[s - 1])));
        nd = (bitlen + b - 1) / b;
    }
    if (nd > length) return overflow(text, length);
    char *out = text + length;
    unsigned mask = (1u << b) - 1;
    if (b == 4) {
        for (int64_t j = 0; j < nd; ++j) {
            unsigned byte = src[j >> 1];
            *--out = kDigits[(j & 1) ? byte >> 4 : byte & 0xF];
        }
    } else if (b == 1) {
        for (int64_t j = 0; j < nd; ++j) *--out = static_cast<char>('0' + ((src[j >> 3] >> (j & 7)) & 1));
    } else {
        for (int64_t j = 0; j < nd; ++j) {
            int64_t k = 3 * j, i = k >> 3;
            unsigned w = src[i] | (i + 1 < s ? static_cast<unsigned>(src[i + 1]) << 8 : 0u);
            *--out = kDigits[(w >> (k & 7)) & mask];
        }
    }
    int64_t digits = nd > min_digits ? nd : min_digits;
    if (digits > length) digits = length;  // zeros stop at the left end
    fill(out - (digits - nd), digits - nd, '0');
    fill(text, length - digits, ' ');
    return CVT_OK;
}

// Writes word right-justified; a field shorter than the word gets its
// leading letters, which still read back as the same logical value.
void put_word(char *text, int32_t length, const char *word, int32_t n) {
    if (length >= n) {
        fill(text, length - n, ' ');
        std::memcpy(text + length - n, word, static_cast<std::size_t>(n));
    } else {
        std::memcpy(text, word, static_cast<std::size_t>(length));
    }
}

int boolean_to_text(bool bit0, bool nonzero, bool any_nonzero_true, int32_t length,
                    int32_t options, char *text) {
    if (length == 0) return CVT_OK;
    if (length < 0) return CVT_NEGATIVE_LENGTH;
    if (options < 0) return CVT_INVALID_OPTIONS;
    if (options == 0) {
        // Digit form: true is written as '0'.
        fill(text, length - 1, ' ');
        text[length - 1] = bit0 ? '0' : '1';
    } else if (options & 0x4000000) {
        bool t = bit0 || (any_nonzero_true && nonzero);
        fill(text, length - 1, ' ');
        text[length - 1] = t ? 'T' : 'F';
    } else if (options & 0x2000000) {
        if (nonzero)
            put_word(text, length, "TRUE", 4);
        else
            put_word(text, length, "FALSE", 5);
    }
    return CVT_OK;
}

}  // namespace
}  // namespace kst::cvt

using namespace kst::cvt;

extern "C" {

KST_API int cvt_integer_to_text(int32_t value, int32_t length, int32_t min_digits,
                                cvt_options options, char *text) {
    uint32_t mag = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    if (short_to_text(value < 0, mag, length, min_digits, options, text)) return CVT_OK;
    return signed_to_text(value < 0, mag, length, min_digits, options, text);
}

KST_API int cvt_integer64_to_text(int64_t value, int32_t length, int32_t min_digits,
                                  cvt_options options, char *text) {
    uint64_t mag = value < 0 ? 0ull - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    if (short_to_text(value < 0, mag, length, min_digits, options, text)) return CVT_OK;
    return signed_to_text(value < 0, mag, length, min_digits, options, text);
}

KST_API int cvt_unsigned_to_text(uint32_t value, int32_t length, int32_t radix,
                                 int32_t min_digits, char *text) {
    return unsigned_to_text(value, length, radix, min_digits, text);
}

KST_API int cvt_unsigned64_to_text(uint64_t value, int32_t length, int32_t radix,
                                   int32_t min_digits, char *text) {
    return unsigned_to_text(value, length, radix, min_digits, text);
}

KST_API int cvt_data_to_text(const void *bytes, int32_t length, int32_t byte_count,
                             int32_t radix, int32_t min_digits, char *text) {
    return data_to_text(bytes, length, byte_count, radix, min_digits, text);
}

KST_API int cvt_data64_to_text(const void *bytes, int32_t length, int32_t byte_count,
                               int32_t radix, int32_t min_digits, char *text) {
    return data_to_text(bytes, length, byte_count, radix, min_digits, text);
}

KST_API int cvt_boolean_to_text_ex(int32_t value, int32_t length, int32_t options,
                                   char *text, extended_options ext) {
    return boolean_to_text(value & 1, value != 0, ext.flags & 1, length, options, text);
}

KST_API int cvt_boolean_to_text(int32_t value, int32_t length, int32_t options, char *text) {
    return boolean_to_text(value & 1, value != 0, false, length, options, text);
}

KST_API int cvt_boolean64_to_text(uint64_t value, int32_t length, int32_t options, char *text) {
    return boolean_to_text(value & 1, value != 0, false, length, options, text);
}

}  // extern "C"
