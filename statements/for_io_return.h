// What the error queries share with the error return of I/O statements.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "for_core.h"

namespace kst::diag {

// Stores the last-error words (and the specifier text, when given) into the
// thread's record so that a signal handler storing meanwhile tears nothing.
void store_last_error(threadstor *ts, const int32_t words[5], const char *spec);

// Copies text into a Fortran variable: cut, or padded with blanks.
void fill_variable(char *var, int64_t room, const char *text, size_t len);

// Text of message n with the unit's insertions.
void format_unit_message(char *out, size_t size, int n, const char *spec, int unit, const char *file);

}  // namespace kst::diag
