// The real editing algorithm shared by the binary32, binary64 and binary128
// entry points.
#pragma once
#include <stdint.h>

#include "convert/cvtas_ftoa_internal.h"

namespace kst::cvt {

int ieee_to_text(const decoded_real &v, int32_t w, int32_t k, int32_t d, int32_t p, int32_t e,
                 uint32_t options, char *text, uint32_t xflags, int32_t *width);

// The same without the one-pass layout of the common fields; white-box
// tests hold the two against each other.
int ieee_to_text_general(const decoded_real &v, int32_t w, int32_t k, int32_t d, int32_t p,
                         int32_t e, uint32_t options, char *text, uint32_t xflags, int32_t *width);

}  // namespace kst::cvt

// Defines the two entries of one format: the one that also reports the
// width it used, and the plain one with the default extended options.
#define KST_IEEE_TO_TEXT_ENTRIES(name_ex, name, Type)                                               \
    extern "C" int name_ex(const Type *value, int32_t w, int32_t k, int32_t d, int32_t p,          \
                           int32_t e, uint32_t options, char *text, extended_options ext,           \
                           int32_t *width) {                                                        \
        return ::kst::cvt::ieee_to_text(::kst::cvt::decode_stored(value), w, k, d, p, e, options,  \
                                        text, ext.flags, width);                                    \
    }                                                                                               \
    extern "C" int name(const Type *value, int32_t w, int32_t k, int32_t d, int32_t p, int32_t e,  \
                        uint32_t options, char *text) {                                             \
        int32_t width;                                                                              \
        return name_ex(value, w, k, d, p, e, options, text, extended_options{4, 0}, &width);       \
    }
