// IEEE binary128 to text.
#include <string.h>

#include "convert/cvt_ieee_to_text.h"
#include "cvt_ieee.h"

using namespace kst::cvt;

extern "C" {

int cvt_ieee_x_to_text_ex(const void *value, int32_t w, int32_t k, int32_t d, int32_t p, int32_t e,
                          uint32_t options, char *text, extended_options ext, int32_t *width) {
    uint64_t half[2];   // low word first
    // Copying bytes lets value have any alignment.
    memcpy(half, value, 16);
    return ieee_to_text(decode_quad(half[0], half[1]), w, k, d, p, e, options, text, ext.flags, width);
}

int cvt_ieee_x_to_text(const void *value, int32_t w, int32_t k, int32_t d, int32_t p, int32_t e,
                       uint32_t options, char *text) {
    // The layout code stores through width without a null test, so a local receives it and is
    // dropped; callers that need the width use the _ex entry.
    int32_t width;
    return cvt_ieee_x_to_text_ex(value, w, k, d, p, e, options, text, extended_options{4, 0}, &width);
}

}  // extern "C"
