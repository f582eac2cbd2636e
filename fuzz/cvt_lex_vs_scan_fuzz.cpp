// The number lexer and the real input scanner must agree on which fields are
// one complete number.  Five known differences are left out.  Two are fields
// the scanner reads as zero and the lexer does not take as numbers: fields
// without any mantissa digit or name ("-", ".", "e5", "+-1"), and a zero
// mantissa with an unfinished exponent ("0-", "0e+", ".0+"), which the
// scanner settles as zero before it looks at the exponent.  The third is a
// blank between NAN and its parenthesised part ("NAN (x)"): the NaN text
// scanner passes over it, the lexer ends the number there.  The fourth is a
// mantissa ending in an exponent letter with no digits ("2e", "1.5D"): the
// lexer takes it, a whole field read by the scanner is refused.  The fifth
// is blanks after a NaN ("NAN(1) "): the scanner passes over them.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cvt.h"
#include "cvt_ieee.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static const char alphabet[] = "0123456789.,+-eEdDqQpPxXaAbBcCfFiInNtTyY()_ 1";
    const bool comma = data[0] & 1;
    const char dec = comma ? ',' : '.';
    size_t n = size - 1;
    char *text = static_cast<char *>(malloc(n ? n : 1));
    for (size_t i = 0; i < n; ++i) text[i] = alphabet[data[i + 1] % (sizeof alphabet - 1)];

    uint32_t state = CVT_LEX_STATE_INIT(dec);
    size_t taken = 0;
    while (taken < n && cvt__lex_number_char(&state, static_cast<signed char>(text[taken]))) ++taken;
    bool lexer_number = taken == n && cvt__lex_number_complete(&state);

    uint32_t opt = 0x8000 | 0x80 | 0x100 | 0x80000000u | (comma ? 0x8000000 : 0);
    int32_t st;
    double v = cvtas_a_to_t(text, int32_t(n), opt, 0, 0, nullptr, &st);
    bool scanner_number = st == 0;
    bool zero_unfinished = taken == n && !lexer_number && scanner_number && v == 0;
    // No digit before the exponent part, and no name.
    size_t i = (n && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    bool digitless = !(i < n && strchr("iInN", text[i]));
    for (; digitless && i < n && !strchr("eEdDqQpP+-", text[i]); ++i)
        if (text[i] >= '0' && text[i] <= '9') digitless = false;

    size_t j = (n && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    const bool nan_name = n >= j + 3 && (text[j] | 32) == 'n' && (text[j + 1] | 32) == 'a' &&
                          (text[j + 2] | 32) == 'n';
    bool nan_blank = nan_name && ((n >= j + 4 && text[j + 3] == ' ') || text[n - 1] == ' ');

    bool bare_letter = lexer_number && !scanner_number && n > 0 && strchr("eEdDqQ", text[n - 1]) != nullptr;

    if (n > 0 && !digitless && !nan_blank && !zero_unfinished && !bare_letter && lexer_number != scanner_number)
        abort();
    free(text);
    return 0;
}
