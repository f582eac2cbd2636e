// Internal pieces shared by the signal handler, the underflow repair and the
// traceback.
#pragma once
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <ucontext.h>

#include "for_core.h"

extern "C" {
// Repairs a trapped x87 underflow in the saved state: 0 when the program may
// resume, else the message number of "floating underflow".
int handle_flt_und(ucontext_t *context);
// The raw dump of a signal context on standard output; either pointer may be null.
void dump_dfil_exception_info(int signal, siginfo_t *info, ucontext_t *context);
int tbk_stack_trace_impl(excpt_pointers *pair, char *buf, int skip, int option);
int tbk__dump_context(ucontext_t *ctx, char *buf);
}

namespace kst::sig {

// Room for a traceback, counted from where the caller's buffer starts.
constexpr size_t kTracebackRoom = 16384;

// Formatting that allocates nothing and takes no lock, for use inside the
// handler: flags '-', width, precision, length l/ll, conversions d u x X s %.
// Appends to buf (text of length used, room size), always terminated; returns
// the new length.
size_t format(char *buf, size_t used, size_t size, const char *fmt, ...) __attribute__((format(printf, 4, 5)));

// Reads or writes n bytes at an address that may not be mapped, without
// faulting: false when the memory is not there.
bool safe_read(const void *address, void *out, size_t n);
// As many of the n bytes at address as can be read (those before the first
// page that is not there), in one step.
size_t safe_read_some(const void *address, void *out, size_t n);
bool safe_write(void *address, const void *in, size_t n);

// The context dump appended to buf, bounded by its room; returns the new length.
size_t dump_context(const ucontext_t *ctx, char *buf, size_t used, size_t size);

// The library's own abort (a core dump was asked for): the default action of
// SIGABRT, not the handler's report of it.
[[noreturn]] void abort_process();

// Outcome of classifying a signal: a message number (0: resume) and how the
// process ends when the display returns.
struct Outcome {
    int message;
    bool abort_ending;
};
Outcome classify(int signal, siginfo_t *info, ucontext_t *ctx);
// The floating-point part of the classification (SIGFPE).
int classify_fpe(siginfo_t *info, ucontext_t *ctx);

}  // namespace kst::sig
