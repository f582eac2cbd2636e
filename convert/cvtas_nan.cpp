// The optional "(chars)" after NAN in real input.  Its contents are not
// interpreted: every NaN read is the format's default one.
#include "cvt_ieee.h"

namespace {

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_word(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Characters up to and including ")" of a complete part, else 0.
uint64_t paren_length(const char *text, uint64_t left) {
    if (!text || left == 0 || text[0] == '\0') return 0;
    bool open = false;
    for (uint64_t i = 0; i < left; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\0') return 0;
        if (!open) {
            if (c == '(') open = true;
            else if (!is_space(c)) return 0;
        } else if (c == ')') {
            return i + 1;
        } else if (!is_word(c)) {
            return 0;
        }
    }
    return 0;
}

}  // namespace

extern "C" {

KST_API cvtas_nan_result_s cvtas__nan_s(const char *text, uint64_t length) {
    cvtas_nan_result_s r;
    r.consumed = paren_length(text, length);
    __builtin_memcpy(&r.value, &cvtas_globals_s[3], sizeof r.value);
    return r;
}

KST_API cvtas_nan_result_t cvtas__nan_t(const char *text, uint64_t length) {
    cvtas_nan_result_t r;
    r.consumed = paren_length(text, length);
    __builtin_memcpy(&r.value, &cvtas_globals_t[3], sizeof r.value);
    return r;
}

KST_API cvtas_nan_result_x cvtas__nan_x(const char *text, uint64_t length) {
    cvtas_nan_result_x r;
    r.consumed = paren_length(text, length);
    r.value = cvtas_globals_x[3];
    return r;
}

}  // extern "C"
