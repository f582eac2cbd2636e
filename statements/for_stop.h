// The stop core behind STOP, ERROR STOP and abort.
#pragma once
#include <stdint.h>

#include "kestrin_export.h"

#include "for_core.h"

extern "C" int for_stop_core_impl(int is_error, const char *text, int length, int quiet,
                                  uint64_t flags, int code, int has_code);


namespace kst::stop {
int core(int is_error, const char *text, int length, int quiet, uint64_t flags, int code, int has_code);
int decimal(int code, char out[16]);
}  // namespace kst::stop
