// Shared conventions of the conversion routines: status codes and the
// extension record passed by value after the option word.
#pragma once
#include <stdint.h>
#include "kestrin.h"
#include "kestrin_export.h"

KST_EXTERN_C_BEGIN

typedef uint32_t cvt_options;

// Status codes returned by every conversion routine (0 is success).
enum {
    CVT_OK = 0,
    CVT_INVALID_TEXT = 1,        // text is not a valid value
    CVT_FIELD_OVERFLOW = 2,      // value does not fit: field filled with '*'
    CVT_INVALID_CHAR = 3,        // a character the options do not allow
    CVT_INVALID_OPTIONS = 4,
    CVT_INVALID_RADIX = 5,
    CVT_NEGATIVE_LENGTH = 6,
    CVT_OVERFLOW = 8,            // value too large for the destination
    CVT_UNDERFLOW = 9,           // nonzero became zero (only when asked for)
    CVT_NAN = 10,
    CVT_ALL_ZERO_DIGITS = 11,    // internal: every digit produced is zero
    CVT_INFINITY = 12,
    CVT_INVALID_SOURCE = 13,     // reserved operand / unnormalized / NaN to foreign
    CVT_SPECIAL_DOES_NOT_FIT = 14,
    CVT_POS_INFINITY = 15,       // +Inf to a format without infinities
    CVT_NEG_INFINITY = 16,       // -Inf to a format without infinities
};

// Option bit of the integer-to-text conversions (and OPT_SP of the real
// ones): a plus sign before a positive value.
enum { CVT_OPT_PLUS = 0x10 };

typedef struct extended_options {
    uint32_t size;   // 4 in every call the library makes
    uint32_t flags;
} extended_options;

KST_EXTERN_C_END

// Integers, bit patterns and logicals to text and back are declared in
// kestrin.h.  Text is never NUL-terminated and never written beyond the field
// length.
KST_EXTERN_C_BEGIN

// Incremental number lexer: the caller owns the state word (flag byte in
// bits 0-7, name position in bits 8-11, decimal character in bits 12-19).
enum {
    CVT_LEX_SIGN = 0x01,
    CVT_LEX_INF = 0x02,
    CVT_LEX_NAN = 0x04,
    CVT_LEX_ZERO = 0x08,
    CVT_LEX_HEX = 0x10,
    CVT_LEX_DIGIT = 0x20,
    CVT_LEX_POINT = 0x40,
    CVT_LEX_EXPONENT = 0x80,
};
#define CVT_LEX_STATE_INIT(decimal_char) ((uint32_t)(unsigned char)(decimal_char) << 12)

KST_EXTERN_C_END

#include "cvt_foreign.h"
