// Coarray support: the weakly bound coarray run-time and two stubs.
#include "core/for_caf.h"

#include "for_core.h"

extern "C" {

typedef void (*caf_diagnostic_fn)(int, int, ...);
void for_rtl_ZUMA_INIT(int *argc, char ***argv, caf_diagnostic_fn diagnostic) __attribute__((weak));
void for_rtl_ZUMA_FINALIZE(int error_flag, int status) __attribute__((weak));

KST_API int for_lt_eq(void) { return 0; }
KST_API int for_lt_ne(void) { return 0; }

}  // extern "C"

namespace kst::caf {

void init(int *argc, char ***argv) noexcept {
    if (for_rtl_ZUMA_INIT) for_rtl_ZUMA_INIT(argc, argv, for__issue_diagnostic);
}

void finalize(int error_flag, int status) noexcept {
    if (for_rtl_ZUMA_FINALIZE) for_rtl_ZUMA_FINALIZE(error_flag, status);
}

}  // namespace kst::caf
