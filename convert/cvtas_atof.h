// The text scanners without the variable argument list, for the library's
// own callers; the decimal character is always passed (used under 0x10000).
#pragma once
#include <stdint.h>

#include "cvt_ieee.h"

namespace kst::cvt {

// One text to scan: length bytes at text, the option bits, d digits of an
// implied fraction, scale factor k and the decimal character; where the
// scan stopped goes to *end and the status to *status, each when not null.
struct scan_request {
    const char *text;
    int32_t length;
    uint32_t options;
    int32_t d, k;
    const char **end;
    int32_t *status;
    int decimal;
};

float atof_s(const scan_request &r);
double atof_t(const scan_request &r);
cvtas_quad atof_x(const scan_request &r);

}  // namespace kst::cvt
