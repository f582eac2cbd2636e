// IEEE binary values to decimal digits and to edited text (F, E, D, EN, ES,
// G and EX editing).
#pragma once
#include <stdint.h>

#include "cvt.h"
#include "kestrin_export.h"

KST_EXTERN_C_BEGIN

// Decimal (or hexadecimal) digits of one value.  buf[0] is a spare digit
// position; the result starts at buf + *first and ends with a NUL at
// buf + *end.  The value is 0.d1d2... * 10^*exp (hexadecimal: 2^*exp).
// buf must hold ndig + 2 bytes and at least 9.
KST_API char *cvtas_s_to_a(int32_t ndig, int32_t frac, uint32_t options, char *buf, int32_t *first,
                           int32_t *end, int32_t *exp, int32_t *cls, int32_t *status, float x);
KST_API char *cvtas_t_to_a(int32_t ndig, int32_t frac, uint32_t options, char *buf, int32_t *first,
                           int32_t *end, int32_t *exp, int32_t *cls, int32_t *status, double x);
// The binary128 value as its low and high 64-bit halves.
KST_API char *cvtas_x_to_a(uint64_t lo, uint64_t hi, int32_t ndig, int32_t frac, uint32_t options,
                           char *buf, int32_t *first, int32_t *end, int32_t *exp, int32_t *cls,
                           int32_t *status);

// Edits one value into text[0 .. w-1]: w width, k scale factor, d digits
// after the point, p largest integer-digit count of the F form (0 = no
// limit), e exponent digits.  Returns a cvt status; *width receives the
// width used.
KST_API int cvt_ieee_s_to_text_ex(const float *value, int32_t w, int32_t k, int32_t d, int32_t p,
                                  int32_t e, uint32_t options, char *text, extended_options ext,
                                  int32_t *width);
KST_API int cvt_ieee_t_to_text_ex(const double *value, int32_t w, int32_t k, int32_t d, int32_t p,
                                  int32_t e, uint32_t options, char *text, extended_options ext,
                                  int32_t *width);
KST_API int cvt_ieee_x_to_text_ex(const void *value, int32_t w, int32_t k, int32_t d, int32_t p,
                                  int32_t e, uint32_t options, char *text, extended_options ext,
                                  int32_t *width);
KST_API int cvt_ieee_s_to_text(const float *value, int32_t w, int32_t k, int32_t d, int32_t p,
                               int32_t e, uint32_t options, char *text);
KST_API int cvt_ieee_t_to_text(const double *value, int32_t w, int32_t k, int32_t d, int32_t p,
                               int32_t e, uint32_t options, char *text);
KST_API int cvt_ieee_x_to_text(const void *value, int32_t w, int32_t k, int32_t d, int32_t p,
                               int32_t e, uint32_t options, char *text);

KST_EXTERN_C_END
