// The text scanners without the variable argument list, for the library's
// own callers; the decimal character is always passed (used under 0x10000).
#pragma once
#include <stdint.h>

#include "cvt_ieee.h"

namespace kst::cvt {

float atof_s(const char *text, int32_t length, uint32_t options, int32_t d, int32_t k, const char **end,
             int32_t *status, int decimal);
double atof_t(const char *text, int32_t length, uint32_t options, int32_t d, int32_t k, const char **end,
              int32_t *status, int decimal);
cvtas_quad atof_x(const char *text, int32_t length, uint32_t options, int32_t d, int32_t k, const char **end,
                  int32_t *status, int decimal);

}  // namespace kst::cvt
