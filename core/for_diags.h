// Diagnostics internals shared by the core's source files.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "for_core.h"

extern "C" {
// IOMSG= target of the statement whose diagnostic is being shown; set by the
// I/O error paths around the display.  Per thread: two failing statements on
// two threads must not fill each other's variables.
extern thread_local char *for__user_iomsg_buf;
extern thread_local int64_t for__user_iomsg_len;

}

namespace kst::diag {

// Added to a message number: the message is shown as severe and ends the
// program, whatever its own severity (a statement that cannot go on).
inline constexpr int kShowAsSevere = 0x10000;

// Redirects standard error to the "FORT0" file, at most once per process.
void redirect_stderr_once();

// All n bytes of a report to descriptor fd, again after EINTR; safe in a
// signal handler.  A report that cannot be written is dropped.
void write_report(int fd, const char *p, size_t n);

// Exit status for a program ended by message n: its low 8 bits, 255 when
// those are 0, so that a failure never looks like success.
int exit_status_for(int n);

// Ends the process after a failure: runs the exit handler unless this thread
// is already inside it (then the status is kept for the end of that run).
// Returns only in that nested case.
void end_program(int status, bool dump);

// Runs the exit handler for an orderly end (STOP, EXIT) and returns the status
// to exit with: the first failure's status when one happened during the run.
int run_exit_handler(int error_flag, int status);

// The unit walk of the exit handler, when a unit was handed out since the
// last one.
void walk_units();

// The last-error record of the calling thread (the process-wide one below the
// threaded mode); null after reporting a failure to create it.
threadstor *error_record();

}  // namespace kst::diag
