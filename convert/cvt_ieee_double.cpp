// IEEE binary64 to text.
#include <string.h>

#include "convert/cvt_ieee_to_text.h"
#include "cvt_ieee.h"

using namespace kst::cvt;

extern "C" {

int cvt_ieee_t_to_text_ex(const double *value, int32_t w, int32_t k, int32_t d, int32_t p, int32_t e,
                          uint32_t options, char *text, extended_options ext, int32_t *width) {
    uint64_t bits;
    memcpy(&bits, value, 8);
    return ieee_to_text(decode_double(bits), w, k, d, p, e, options, text, ext.flags, width);
}

int cvt_ieee_t_to_text(const double *value, int32_t w, int32_t k, int32_t d, int32_t p, int32_t e,
                       uint32_t options, char *text) {
    int32_t width;
    return cvt_ieee_t_to_text_ex(value, w, k, d, p, e, options, text, extended_options{4, 0}, &width);
}

}  // extern "C"
