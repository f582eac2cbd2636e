// Start-up and shutdown of the library, and its version text.
#include <cstring>
#include "kestrin_export.h"

extern "C" {

KST_API char for__rtl_version_string[64] = "@(#)kestrin Fortran run-time library 5.0.0 (" __DATE__ ")";

// Copies the version text, without its what-marker, into a Fortran character
// buffer: cut when too long, blank-padded when short.
KST_API int for_kestrin_version(char *buffer, size_t length) {
    if (length == 0) return 0;
    const char *text = for__rtl_version_string + 4;
    size_t n = std::strlen(text);
    if (n > length) n = length;
    std::memcpy(buffer, text, n);
    if (n < length) std::memset(buffer + n, ' ', length - n);
    return 3;
}

}  // extern "C"
