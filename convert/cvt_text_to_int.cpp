// Text fields to integers, unsigned values, bit patterns and logicals.
// Nothing is read beyond the given length; results are 0 on every error
// except bit-pattern input, which keeps the low-order bytes already stored.
#include <cstdint>
#include <cstring>

#include "cvt.h"
#include "convert/cvtas_atof_fast.h"
#include "platform/fast_mem.h"

namespace kst::cvt {
namespace {

constexpr uint32_t kIntegerOptions = 0x2053;
constexpr uint32_t kTab = 0x1, kBlankSkip = 0x2, kUnderscore = 0x10, kBlankZero = 0x40;

// Digit value of c, or 16 for anything that is not a hexadecimal digit.
inline unsigned digit_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    unsigned u = c | 0x20u;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return 16;
}

enum class Byte : uint8_t { digit, filler, bad };

// What a byte of a digit string stands for: a digit (*d its value; a blank
// read as zero included), a blank, tab or underscore that the options let
// through, or a bad character.  Only true digits count: a line feed is bad.
inline Byte classify(unsigned char c, unsigned radix, uint32_t options, unsigned *d) {
    *d = digit_value(c);
    if (*d < radix) return Byte::digit;
    if (c == ' ') {
        *d = 0;
        if (options & kBlankZero) return Byte::digit;
        return options & kBlankSkip ? Byte::filler : Byte::bad;
    }
    if (c == '\t') return options & kTab ? Byte::filler : Byte::bad;
    if (c == '_') return options & kUnderscore ? Byte::filler : Byte::bad;
    return Byte::bad;
}

// Skips leading blanks and tabs.  Returns CVT_INVALID_CHAR for a tab that
// the options do not allow, else CVT_OK with *pos at the first other byte.
inline int skip_leading(const char *text, int32_t length, uint32_t options, int32_t *pos) {
    int32_t i = *pos;
    // Blanks eight at a time: a field's count of them varies from value to value.
    for (; length - i >= 8; i += 8) {
        uint64_t x;
        std::memcpy(&x, text + i, 8);
        x ^= 0x2020202020202020u;
        if (x) {
            i += __builtin_ctzll(x) >> 3;
            break;
        }
    }
    for (; i < length; ++i) {
        char c = text[i];
        if (c == ' ') continue;
        if (c == '\t') {
            if (!(options & kTab)) return CVT_INVALID_CHAR;
            continue;
        }
        break;
    }
    *pos = i;
    return CVT_OK;
}

// Below this the value times 10^8 plus eight digits stays below 10^19.
constexpr uint64_t kEightStepBound = 100000000000u;
constexpr uint64_t kPow10Small[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The scan shared by the signed and unsigned routines; options and radix
// are already checked.
// Inline, so that the decimal callers' radix is a constant.
[[gnu::always_inline]] inline int scan_unsigned(const char *text, int32_t length, int32_t pos, unsigned radix,
                                                uint32_t options, uint64_t *result) {
    int st = skip_leading(text, length, options, &pos);
    if (st != CVT_OK) return st;
    uint64_t acc = 0;
    int32_t i = pos;
    if (radix == 10) {
        // Eight plain digits a step while the value stays below 10^11, so
        // below 10^19 after it: no overflow to test, and any other byte
        // is left to the byte-wise loop, which then sees what it would have.
        while (length - i >= 8 && acc < kEightStepBound) {
            uint64_t x;
            std::memcpy(&x, text + i, 8);
            if (!fast::eight_digits(x)) break;
            acc = acc * 100000000 + fast::parse_eight(x);
            i += 8;
        }
        // The last one to seven in one load ending at the field's end, the
        // bytes in front of them read as zeros.
        const int32_t rest = length - i;
        if (rest > 0 && rest < 8 && length >= 8 && acc < kEightStepBound) {
            uint64_t x;
            std::memcpy(&x, text + length - 8, 8);
            const unsigned front = 8 * static_cast<unsigned>(8 - rest);
            x = (x & (~uint64_t{0} << front)) | (0x3030303030303030u & ((uint64_t{1} << front) - 1));
            if (fast::eight_digits(x)) {
                acc = acc * kPow10Small[rest] + fast::parse_eight(x);
                i = length;
            }
        }
    }
    for (; i < length; ++i) {
        unsigned d;
        Byte kind = classify(static_cast<unsigned char>(text[i]), radix, options, &d);
        if (kind == Byte::bad) return CVT_INVALID_CHAR;
        if (kind == Byte::filler) continue;
        if (__builtin_mul_overflow(acc, uint64_t{radix}, &acc) || __builtin_add_overflow(acc, uint64_t{d}, &acc))
            return CVT_OVERFLOW;
    }
    *result = acc;
    return CVT_OK;
}

template <class T>
int text_to_boolean(const char *text, int32_t length, int32_t options, T *result) {
    *result = 0;
    if (length == 0) return CVT_OK;
    if (length < 0) return CVT_NEGATIVE_LENGTH;
    if (options < 0) return CVT_INVALID_OPTIONS;
    int32_t i = 0;
    while (i < length && text[i] == ' ') ++i;
    if (options == 0) {
        // Digit form: '0' reads as true.
        if (i == length) return CVT_INVALID_TEXT;
        if (text[i] == '0') {
            *result = 1;
            return CVT_OK;
        }
        return text[i] == '1' ? CVT_OK : CVT_INVALID_TEXT;
    }
    if (!(options & 0x6000000)) return CVT_OK;
    if (i == length) return CVT_OK;
    char c = text[i];
    if (c == '.' && i + 1 < length) c = text[i + 1];
    c = static_cast<char>(c & ~0x20);
    if (c == 'T') {
        *result = static_cast<T>(-1);
        return CVT_OK;
    }
    return c == 'F' ? CVT_OK : CVT_INVALID_TEXT;
}

int text_to_data(const char *text, int32_t length, int32_t byte_count, int32_t radix,
                 uint32_t options, void *bytes) {
    auto *dst = static_cast<unsigned char *>(bytes);
    if (byte_count > 0) platform::fast_memset(dst, 0, static_cast<std::size_t>(byte_count));
    if (length == 0) return CVT_OK;
    if (length < 0) return CVT_NEGATIVE_LENGTH;
    if (options > 0x53) return CVT_INVALID_OPTIONS;
    unsigned b = radix == 2 ? 1 : radix == 8 ? 3 : radix == 16 ? 4 : 0;
    if (b == 0) return CVT_INVALID_RADIX;
    int32_t pos = 0;
    int st = skip_leading(text, length, options, &pos);
    if (st != CVT_OK) return st;
    if (pos == length) return CVT_OK;
    const unsigned radix_u = static_cast<unsigned>(radix);
    int64_t next = 0;  // next destination byte
    unsigned acc = 0, nbits = 0;
    for (int32_t i = length - 1; i >= 0; --i) {
        unsigned d;
        Byte kind = classify(static_cast<unsigned char>(text[i]), radix_u, options, &d);
        if (kind == Byte::bad) return CVT_INVALID_CHAR;
        if (kind == Byte::filler) continue;
        acc |= d << nbits;
        nbits += b;
        if (nbits >= 8) {
            if (next < byte_count)
                dst[next++] = static_cast<unsigned char>(acc);
            else if (acc != 0)
                return CVT_OVERFLOW;
            acc >>= 8;
            nbits -= 8;
        }
    }
    if (acc != 0) {
        if (next >= byte_count) return CVT_OVERFLOW;
        dst[next] = static_cast<unsigned char>(acc);
    }
    return CVT_OK;
}

}  // namespace
}  // namespace kst::cvt

using namespace kst::cvt;

extern "C" {

KST_API int cvt_text_to_unsigned64(const char *text, int32_t length, int32_t radix,
                                   cvt_options options, uint64_t *result) {
    *result = 0;
    if (length < 0) return CVT_NEGATIVE_LENGTH;
    if (options & ~kIntegerOptions) return CVT_INVALID_OPTIONS;
    if (radix < 2 || radix > 16) return CVT_INVALID_RADIX;
    uint64_t v = 0;
    int st = scan_unsigned(text, length, 0, static_cast<unsigned>(radix), options, &v);
    if (st == CVT_OK) *result = v;
    return st;
}

KST_API int cvt_text_to_unsigned(const char *text, int32_t length, int32_t radix,
                                 cvt_options options, uint32_t *result) {
    uint64_t v;
    *result = 0;
    int st = cvt_text_to_unsigned64(text, length, radix, options, &v);
    if (st != CVT_OK) return st;
    if (v > UINT32_MAX) return CVT_OVERFLOW;
    *result = static_cast<uint32_t>(v);
    return CVT_OK;
}

KST_API int cvt_text_to_integer64(const char *text, int32_t length, cvt_options options,
                                  int64_t *result) {
    *result = 0;
    if (length < 0) return CVT_NEGATIVE_LENGTH;
    if (options & ~kIntegerOptions) return CVT_INVALID_OPTIONS;
    int32_t pos = 0;
    int st = skip_leading(text, length, options, &pos);
    if (st != CVT_OK) return st;
    if (pos == length) return CVT_OK;
    // The sign taken without a branch: fields of mixed signs are usual.
    const char c = text[pos];
    const bool negative = c == '-';
    pos += static_cast<int32_t>(negative | (c == '+'));
    uint64_t v = 0;
    st = scan_unsigned(text, length, pos, 10, options, &v);
    if (st != CVT_OK) return st;
    constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
    if (v >= kMinMagnitude) {
        if (!(negative && v == kMinMagnitude)) return CVT_OVERFLOW;
        *result = INT64_MIN;
        return CVT_OK;
    }
    *result = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return CVT_OK;
}

KST_API int cvt_text_to_integer(const char *text, int32_t length, cvt_options options,
                                int32_t *result) {
    int64_t v;
    *result = 0;
    int st = cvt_text_to_integer64(text, length, options, &v);
    if (st != CVT_OK) return st;
    if (v < INT32_MIN || v > INT32_MAX) return CVT_OVERFLOW;
    *result = static_cast<int32_t>(v);
    return CVT_OK;
}

KST_API int cvt_text_to_data(const char *text, int32_t length, int32_t byte_count,
                             int32_t radix, cvt_options options, void *bytes) {
    return text_to_data(text, length, byte_count, radix, options, bytes);
}

KST_API int cvt_text_to_data64(const char *text, int32_t length, int32_t byte_count,
                               int32_t radix, cvt_options options, void *bytes) {
    return text_to_data(text, length, byte_count, radix, options, bytes);
}

KST_API int cvt_text_to_boolean(const char *text, int32_t length, int32_t options,
                                int32_t *result) {
    return text_to_boolean(text, length, options, result);
}

KST_API int cvt_text_to_boolean64(const char *text, int32_t length, int32_t options,
                                  int64_t *result) {
    return text_to_boolean(text, length, options, result);
}

}  // extern "C"
