// The common integer field, inline: at most 10 digits below 2^32 in a field
// with room for them.  cvt_integer_to_text starts with it, and the one-value
// WRITE edits I fields with it directly, so both give the same bytes.
#pragma once
#include <stdint.h>
#include <string.h>

#include "convert/cvtas_quick_digits.h"
#include "cvt.h"

namespace kst::cvt {

// Number of decimal digits of v; 0 for v == 0.  No branch: the counts of
// a run of values are as good as random.
[[gnu::always_inline]] inline int decimal_digits(uint64_t v) {
    int bits = 64 - __builtin_clzll(v | 1);
    int n = (bits * 1233) >> 12;  // floor(bits * log10(2))
    return n + (v >= cvtas_pten_word[n]);
}

// By the digit count d (0 to 10) of a 16-byte field whose last ten bytes
// are the places, and the sign: what turns the leading zeros into blanks
// and puts the sign in front of the digits, XORed into the field's two
// words.  Low word bytes 0 to 7, high 8 to 15.  Folded in: the six blanks
// in front of the places and the '0' of the eight last places (given as
// bare digit values), so one XOR a word makes the text.
//
// Indexed by 4 d + 2 negative + plus, a '-' where both are set, so that
// the sign costs no branch (a run of values has signs as good as random)
// and next to nothing to index; the low and the high words apart, so that
// each is one scaled load.
struct short_field_masks {
    uint64_t lo[44], hi[44];
};
constexpr auto make_short_field_masks() {
    short_field_masks r{};
    for (int d = 0; d <= 10; ++d)
        for (int k = 0; k < 4; ++k) {
            uint64_t lo = 0, hi = 0;
            for (int i = 6; i < 16 - d; ++i) (i < 8 ? lo : hi) |= uint64_t{'0' ^ ' '} << 8 * (i % 8);
            const int at = 15 - d;
            const uint8_t sign_bits = k >= 2 ? '-' ^ ' ' : k == 1 ? '+' ^ ' ' : 0;
            (at < 8 ? lo : hi) ^= uint64_t{sign_bits} << 8 * (at % 8);
            r.lo[4 * d + k] = lo ^ 0x0000202020202020ULL;
            r.hi[4 * d + k] = hi ^ 0x3030303030303030ULL;
        }
    return r;
}
inline constexpr auto kShortFieldMasks = make_short_field_masks();

// The two digits of v / 10^8 (0 to 42, for v below 2^32) as bytes 6 and 7
// of the field's low word.
constexpr auto make_top_pairs() {
    struct T { uint64_t v[43]; } r{};
    for (int q = 0; q < 43; ++q) r.v[q] = uint64_t('0' + q / 10) << 48 | uint64_t('0' + q % 10) << 56;
    return r;
}
inline constexpr auto kTopPairs = make_top_pairs();

// Quotients as a multiply and a shift, exact over the ranges named (checked
// for every value): the compiler may lay a caller's I field out for size,
// where it would emit hardware divides for v / 10^8 and v / 10^4.
[[gnu::always_inline]] inline uint32_t div_1e8(uint32_t v) {
    return static_cast<uint32_t>((uint64_t{v} * 1441151881u) >> 57);
}
[[gnu::always_inline]] inline uint32_t div_1e4(uint32_t v) {  // v < 10^8
    return static_cast<uint32_t>((uint64_t{v} * 109951163u) >> 40);
}

// The 8 digit values of v < 10^8 as the bytes of a word, the first in the
// lowest byte: the divisions by 100 and 10 done in lanes of one register.
[[gnu::always_inline]] inline uint64_t eight_digit_values(uint32_t v) {
    const uint32_t h = div_1e4(v);
    uint64_t x = h | uint64_t{v - h * 10000} << 32;
    uint64_t q = (x * 10486) >> 20 & 0x0000007F0000007FULL;  // / 100 in each 32-bit lane
    x = q | (x - q * 100) << 16;
    q = (x * 103) >> 10 & 0x000F000F000F000FULL;  // / 10 in each 16-bit lane
    return q | (x - q * 10) << 8;
}

// A field of at most 10 digits below 2^32 (leading zeros of the minimum
// included): blanks, the sign (or a blank) and the places, made as the
// last 16 bytes of the field in two words.  Neither the digit count nor
// the sign takes a branch; only the field's length does, which a format
// keeps the same from value to value.  plus: a '+' for a value not
// negative.
[[gnu::always_inline]] inline void put_short_field(char *text, int32_t length, int digits, bool negative, bool plus,
                                                   uint32_t v) {
    const uint32_t hi8 = div_1e8(v);
    const int at = 4 * digits + 2 * static_cast<int>(negative) + static_cast<int>(plus);
    const uint64_t lo = kTopPairs.v[hi8] ^ kShortFieldMasks.lo[at];
    const uint64_t hi = eight_digit_values(v - hi8 * 100000000) ^ kShortFieldMasks.hi[at];
    // The last length bytes of lo:hi, shifted out of the two words in
    // registers: a load from the two just stored would miss store forwarding.
    if (length >= 16) {
        if (length > 16) quick::fill_run(text, ' ', static_cast<size_t>(length - 16));
        memcpy(text + length - 16, &lo, 8);
        memcpy(text + length - 8, &hi, 8);
    } else if (length > 8) {
        // One double shift: 8 to 56 bits.
        const unsigned s = 8 * static_cast<unsigned>(16 - length);
        const uint64_t first = static_cast<uint64_t>((static_cast<unsigned __int128>(hi) << 64 | lo) >> s);
        memcpy(text, &first, 8);
        memcpy(text + length - 8, &hi, 8);
    } else if (length == 8) {
        memcpy(text, &hi, 8);
    } else if (length >= 4) {
        const auto first = static_cast<uint32_t>(hi >> 8 * (8 - length)), last = static_cast<uint32_t>(hi >> 32);
        memcpy(text, &first, 4);
        memcpy(text + length - 4, &last, 4);
    } else {
        text[0] = static_cast<char>(hi >> 8 * (8 - length));
        text[length / 2] = static_cast<char>(hi >> 8 * (8 - length + length / 2));
        text[length - 1] = static_cast<char>(hi >> 56);
    }
}

// The common field -- a positive length, a minimum of at most 10 digits,
// a magnitude below 2^32, room for them -- written whole; false leaves the
// field untouched for the general way.  plus: an explicit '+' is asked.
[[gnu::always_inline]] inline bool short_int_field(bool negative, uint64_t magnitude, int32_t length,
                                                   int32_t min_digits, bool plus, char *text) {
    if (length <= 0 || static_cast<uint32_t>(min_digits) > 10 || magnitude >> 32 != 0) return false;
    // A zero printed as no digits at all gets no sign either.
    plus = plus && (magnitude | static_cast<uint32_t>(min_digits)) != 0;
    const int nd = decimal_digits(magnitude);
    const int digits = nd > min_digits ? nd : min_digits;
    if (digits + (negative | plus) > length) return false;
    put_short_field(text, length, digits, negative, plus, static_cast<uint32_t>(magnitude));
    return true;
}

// The same for an INTEGER(4) value.
[[gnu::always_inline]] inline bool short_int4_field(int32_t value, int32_t length, int32_t min_digits, bool plus,
                                                    char *text) {
    const uint32_t mag = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    return short_int_field(value < 0, mag, length, min_digits, plus, text);
}

}  // namespace kst::cvt
