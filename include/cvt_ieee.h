// IEEE binary values to decimal digits and to edited text (F, E, D, EN, ES,
// G and EX editing), and text to IEEE binary values.
#pragma once
#include <stdint.h>

#include "cvt.h"
#include "kestrin.h"

KST_EXTERN_C_BEGIN

// The entries are declared in kestrin.h.  What they promise:
// - cvtas_*_to_a: decimal (or hexadecimal) digits of one value.  buf[0] is a
//   spare digit position; the result starts at buf + *first and ends with a
//   NUL at buf + *end.  The value is 0.d1d2... * 10^*exp (hexadecimal:
//   2^*exp).  buf must hold ndig + 2 bytes and at least 9.  cvtas_x_to_a
//   takes the binary128 value as its low and high 64-bit halves.
// - cvt_ieee_*_to_text(_ex): edits one value into text[0 .. w-1]: w width,
//   k scale factor, d digits after the point, p largest integer-digit count
//   of the F form (0 = no limit), e exponent digits.  Returns a cvt status;
//   *width receives the width used.
// - cvt_text_to_ieee_*_ex: field to IEEE under the option word of the
//   scanners, scale factor k and implied fraction digits d; the value is
//   stored whatever the status (0 or 1).
// - cvtas_a_to_*: the scanners.  The eighth argument (an int, decimal
//   character in its low byte) is read only under option 0x10000.
// - cvtas__nan_*: parenthesised part after "NAN": characters consumed (0 when
//   there is no complete part) and the default NaN of the format
//   (cvtas_nan_result_*, like cvtas_quad, in kestrin.h).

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
