// The real editing algorithm shared by the binary32, binary64 and binary128
// entry points.
#pragma once
#include <stdint.h>

#include "convert/cvtas_ftoa_internal.h"

namespace kst::cvt {

// One field to edit: width w, scale factor k, d digits, at most p integer
// digits of the F form (0: any), exponent digits e, the option bits and the
// extended flags; the text goes to text[0..w-1] and the width used to
// *width.  The pointers sit between the words so that no run of four is
// built as a vector by the caller (more instructions than four stores).
struct real_edit {
    int32_t w, k;
    char *text;
    int32_t d, p;
    int32_t *width;
    int32_t e;
    uint32_t options;
    uint32_t xflags;
};

int ieee_to_text(const decoded_real &v, const real_edit &r);

// The same without the one-pass layout of the common fields; white-box
// tests hold the two against each other.
int ieee_to_text_general(const decoded_real &v, const real_edit &r);

}  // namespace kst::cvt

// Defines the two entries of one format: the one that also reports the
// width it used, and the plain one with the default extended options.
#define KST_IEEE_TO_TEXT_ENTRIES(name_ex, name, Type)                                               \
    extern "C" int name_ex(const Type *value, int32_t w, int32_t k, int32_t d, int32_t p,          \
                           int32_t e, uint32_t options, char *text, extended_options ext,           \
                           int32_t *width) {                                                        \
        return ::kst::cvt::ieee_to_text(::kst::cvt::decode_stored(value),                           \
                                        {.w = w, .k = k, .text = text, .d = d, .p = p, .width = width, \
                                         .e = e, .options = options, .xflags = ext.flags});         \
    }                                                                                               \
    extern "C" int name(const Type *value, int32_t w, int32_t k, int32_t d, int32_t p, int32_t e,  \
                        uint32_t options, char *text) {                                             \
        int32_t width;                                                                              \
        return name_ex(value, w, k, d, p, e, options, text, extended_options{4, 0}, &width);       \
    }
