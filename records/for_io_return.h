// The error return of I/O statements, and what the error queries share
// with it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "for_core.h"
#include "units/for_disposition.h"

struct lub;

namespace kst::diag {

// Characters of a file name a message shows.
inline constexpr size_t kFileTextRoom = 4145;

// Stores the last-error words (and the specifier text, when given) into the
// thread's record so that a signal handler storing meanwhile tears nothing.
void store_last_error(threadstor *ts, const int32_t words[5], const char *spec);

// Copies text into a Fortran variable: cut, or padded with blanks.
void fill_variable(char *var, int64_t room, const char *text, size_t len);

// Text of message n with the unit's insertions.
void format_unit_message(char *out, size_t size, int n, const char *spec, int unit, const char *file);

// Returns error `number` (IOSTAT= value `status`) of the statement on b:
// to its ERR=, END=, EOR= or IOSTAT=, or as a message; then does with the
// unit what `how` says.  The statement's result.
int io_return(io::Disposition how, int number, int status, lub *b);

// The common case: the IOSTAT= value is the message number.
inline int io_return(io::Disposition how, int number, lub *b) { return io_return(how, number, number, b); }

}  // namespace kst::diag

namespace kst::io {

// The statement error exit: the error return, or the words a transfer that
// runs on the asynchronous worker leaves for its waiter.
int error_exit(Disposition how, int err, int iostat, lub *b);

// The common case: the IOSTAT= value is the message number.
inline int error_exit(Disposition how, int err, lub *b) { return error_exit(how, err, err, b); }

}  // namespace kst::io
