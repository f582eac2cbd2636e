// IEEE binary values to decimal digits and to edited text (F, E, D, EN, ES,
// G and EX editing), and text to IEEE binary values.
#pragma once
#include <stdint.h>

#include "cvt.h"
#include "kestrin.h"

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

// ---- text to IEEE ---------------------------------------------------------

// cvtas_quad, binary128 as two 64-bit words, is in kestrin.h.

// Field to IEEE under the option word of the scanners, scale factor k and
// implied fraction digits d; the value is stored whatever the status (0 or 1).
KST_API int32_t cvt_text_to_ieee_s_ex(const char *text, int32_t length, int32_t k, int32_t d,
                                      uint32_t options, void *result, extended_options ext);
KST_API int32_t cvt_text_to_ieee_t_ex(const char *text, int32_t length, int32_t k, int32_t d,
                                      uint32_t options, void *result, extended_options ext);
KST_API int32_t cvt_text_to_ieee_x_ex(const char *text, int32_t length, int32_t k, int32_t d,
                                      uint32_t options, void *result, extended_options ext);

// The scanners.  The eighth argument (an int, decimal character in its low
// byte) is read only under option 0x10000.
KST_API float cvtas_a_to_s(const char *text, int32_t length, uint32_t options, int32_t d, int32_t k,
                           const char **end, int32_t *status, ...);
KST_API double cvtas_a_to_t(const char *text, int32_t length, uint32_t options, int32_t d, int32_t k,
                            const char **end, int32_t *status, ...);
KST_API cvtas_quad cvtas_a_to_x(const char *text, int32_t length, uint32_t options, int32_t d,
                                int32_t k, const char **end, int32_t *status, ...);

// Parenthesised part after "NAN": characters consumed (0 when there is no
// complete part) and the default NaN of the format (cvtas_nan_result_*).
KST_API cvtas_nan_result_s cvtas__nan_s(const char *text, uint64_t length);
KST_API cvtas_nan_result_t cvtas__nan_t(const char *text, uint64_t length);
KST_API cvtas_nan_result_x cvtas__nan_x(const char *text, uint64_t length);

// Special values per format (library-internal).  s and x: +0, -0, +qNaN,
// -qNaN, +Inf, -Inf, +-smallest subnormal, +-largest subnormal, +-smallest
// normal, +-largest finite.  t: the first six, four binary64 constants for the
// binary32 scanner, +-smallest subnormal, +-largest subnormal,
// +-0x001FFFFFFFFFFFFF, +-largest finite.
extern const uint32_t cvtas_globals_s[14];
extern const uint64_t cvtas_globals_t[18];
extern const cvtas_quad cvtas_globals_x[14];

// ---- end of text to IEEE --------------------------------------------------


KST_EXTERN_C_END
