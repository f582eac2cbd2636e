// ERROR STOP: the stop core with the error flag; 128 when no code is given.
#include "statements/for_stop.h"

using namespace kst;

extern "C" {

// A given code is kept even when it is 0; only has_code == 0 selects 128.
KST_API int for_error_stop(const char *text, int length, uint64_t flags, int code, int has_code) {
    stop::core(1, text, length, 0, flags, has_code ? code : 128, 1);
    return -1;
}

KST_API int for_error_stop_quiet(const char *text, int length, int quiet, uint64_t flags, int code,
                                 int has_code) {
    stop::core(1, text, length, quiet, flags, has_code ? code : 128, 1);
    return -1;
}

KST_API int for_error_stop_int(const int *code, const void *, int quiet, uint64_t flags,
                               int code_by_value, int by_value) {
    // By reference, a null pointer or a stored 0 becomes 128, while 3 stays 3; the value is passed
    // on both as the message text and as the code.
    int value = by_value ? code_by_value : (code && *code != 0) ? *code : 128;
    char text[16];
    int n = stop::decimal(value, text);
    stop::core(1, text, n, quiet, flags, value, 1);
    return -1;
}

}  // extern "C"
