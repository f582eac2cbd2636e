// The stop core behind STOP, ERROR STOP and abort.
#pragma once
#include <stdint.h>

#include "kestrin_export.h"

extern "C" {
// Declares the entry points that end a program with a text or a code, with C linkage, and two C++
// helpers in kst::stop. Text travels as a pointer with an explicit length, and an integer code is
// paired with has_code, so a code of 0 can be told from none.
KST_API int for_stop_core_impl(int is_error, const char *text, int length, int quiet,
                               uint64_t flags, int code, int has_code);
KST_API int for_stop(const char *text, int length);
KST_API int for_stop_core(const char *text, int length, uint64_t flags, int code, int has_code);
KST_API int for_stop_core_quiet(const char *text, int length, int quiet, uint64_t flags, int code,
                                int has_code);
KST_API int for_stop_core_int(const int *code, const void *unused, int quiet, uint64_t flags);
KST_API int for_abort(const char *text, int length);
KST_API int for_error_stop(const char *text, int length, uint64_t flags, int code, int has_code);
KST_API int for_error_stop_quiet(const char *text, int length, int quiet, uint64_t flags, int code,
                                 int has_code);
KST_API int for_error_stop_int(const int *code, const void *unused, int quiet, uint64_t flags,
                               int code_by_value, int by_value);
}

namespace kst::stop {
int core(int is_error, const char *text, int length, int quiet, uint64_t flags, int code, int has_code);
// The array size in the parameter is not checked by the compiler. The longest int, -2147483648,
// takes 11 characters and a terminator, which 16 bytes hold.
int decimal(int code, char out[16]);
}  // namespace kst::stop
