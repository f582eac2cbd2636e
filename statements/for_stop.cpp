// STOP and the stop core shared with ERROR STOP and abort: one stopper per
// process, the IEEE flag report, the stop message as one record on unit 6
// or 0, then the exit handler and the end of the process.
#include <fenv.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/for_diags.h"
#include "for_msg.h"
#include "statements/for_stop.h"
#include "for_core.h"
#include "for_io.h"
#include "for_units.h"
#include "lub.h"
#include "platform/fast_mem.h"
#include "records/for_io_return.h"
#include "records/for_records.h"

namespace kst::stop {
namespace {

constexpr uint64_t kReturnErrors = IO_CTL_ERR;
constexpr uint64_t kTerminationMessage = IO_CTL_STOP_MESSAGE;
constexpr uint64_t kHighWordValid = IO_CTL_HIGH_VALID;
constexpr uint64_t kIeeeReport = IO_CTL_STOP_IEEE_REPORT;

// Goes from 0 to 1 once and is never reset; the thread that makes the change is the stopper.
std::atomic<int> stop_done{0};
std::atomic<pthread_t> stopper{0};

char msf_def_stopstr_msg[64] = "Stop - Program terminated.";
char msf_def_stopn_msg[64] = "Return code ";

void refill(char *buffer, int number) {
    for__strlcpy(buffer, for__get_msg(number, 0), 64);
}

// The statement flags a WRITE takes from its control word.
void copy_flags(lub *b, uint64_t flags) {
    lub_put(b, lub_v_err_given, flags & IO_CTL_ERR);
    lub_put(b, lub_v_end_given, flags & IO_CTL_END);
    lub_put(b, lub_v_eor_given, flags & IO_CTL_EOR);
    lub_put(b, lub_v_ignore_cvt_err, flags & IO_CTL_RETURN_CVT_ERR);
    lub_put(b, lub_v_iostat_given, (flags & kHighWordValid) && (flags & IO_CTL_IOSTAT));
}

// Writes the record; returns 0, or the error return's result with *failed set.
int write_record(lub *b, int unit, const char *msg, size_t msg_len, const char *code_text,
                 size_t code_len, uint64_t flags, bool *failed) {
    io::Disposition how = io::Disposition::release;
    int rc = 0;
    if (!lub_test(b, lub_v_opened)) {
        copy_flags(b, flags);
        rc = for__open_default(b, FOR_ACCESS_SEQUENTIAL, FOR_DEFAULT_OUTPUT, FOR_FORM_FORMATTED);
        if (rc != 0) how = io::Disposition::unconnect;
    }
    if (rc == 0 && for__flush_readahead(b, 0) != 0) rc = 38;
    const bool formatted = !lub_test(b, lub_v_unformatted);
    if (rc == 0) {
        rc = records::begin_output_record(b, formatted);
        // -1 is not a message number, so it is reported as an internal error and replaced before
        // it can reach io_return.
        if (rc == -1) {
            for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_stop.cpp", formatted ? 743 : 749);
            rc = 8;
        }
    }
    if (rc == 0) {
        char *p = b->lub_a_rec_start;
        char *end = b->lub_a_data_end;
        auto put = [&](const char *s, size_t n) {
            // With 10 bytes of room left, a 26-byte message is cut to 10 and the code text after
            // it to 0.
            size_t room = static_cast<size_t>(end - p);
            if (n > room) n = room;   // a record never runs past its limit
            platform::fast_memcpy(p, s, n);
            p += n;
        };
        // Under Fortran carriage control the first character of a record is taken as the control
        // character; the blank keeps the message's own first letter from being used up that way.
        if (b->lub_b_carriage == LUB_CC_FORTRAN) put(" ", 1);
        put(msg, msg_len);
        put(code_text, code_len);
        b->lub_a_rec_start = p;
        rc = formatted ? for__put_sf(b) : for__put_su(b);
    }
    if (rc == 0) {
        for__release_lun(unit);
        return 0;
    }
    *failed = true;
    return diag::io_return(how, rc, b);
}

}  // namespace

// Comes back only when the message could not be written: on a failed acquire with the error-return
// flag set, or when write_record reports a failure and returns. Otherwise it ends in exit. quiet
// skips the message and the IEEE report, but not the exit handler.
int core(int is_error, const char *text, int length, int quiet, uint64_t flags, int code, int has_code) {
    int expected = 0;
    if (!stop_done.compare_exchange_strong(expected, 1)) {
        // A nested STOP on the stopping thread ends at once; any other
        // thread waits for the first stopper to end the process.
        if (pthread_equal(stopper.load(), pthread_self())) std::exit(0);
        // pause returns after a handled signal, hence the loop.
        for (;;) pause();
    }
    // Stored only after winning the exchange, so that a later STOP on this same thread, for
    // example from an exit routine, is recognised as nested.
    stopper.store(pthread_self());
    // From here no other thread starts a statement: the message and the
    // exit walk meet only statements already under way.
    for__units_closing();
    if (!has_code) code = 0;
    // Must come before the casts to size_t below, where -1 would become a huge length.
    if (length < 0) length = 0;
    if (!text) length = 0;

    if (!quiet) {
        if ((flags & kHighWordValid) && (flags & kIeeeReport)) {
            static constexpr struct { int flag, number; } kFlags[] = {
                {FE_DIVBYZERO, 525}, {FE_INVALID, 526}, {FE_OVERFLOW, 527}, {FE_UNDERFLOW, 528}};
            // One diagnostic for each flag raised: division by zero and underflow together give
            // 525 and then 528.
            for (auto f : kFlags)
                if (fetestexcept(f.flag)) for__issue_diagnostic(f.number, 0);
        }
        // With this flag the record goes to unit 6, and a default text stands in when none is
        // given. Without it the bare text goes to unit 0, and an empty text writes nothing.
        const bool termination = flags & kTerminationMessage;
        const char *msg = nullptr, *code_text = "";
        size_t msg_len = 0, code_len = 0;
        if (!termination) {
            if (length > 0) {
                msg = text;
                msg_len = static_cast<size_t>(length);
            }
        } else if (has_code) {
            // text must already hold the code in characters, as code itself is not formatted here:
            // for 3 the record is message 522 directly followed by "3".
            refill(msf_def_stopn_msg, 522);
            msg = msf_def_stopn_msg;
            msg_len = std::strlen(msg);
            code_text = text ? text : "";
            code_len = static_cast<size_t>(length);
        } else if (length > 0) {
            msg = text;
            msg_len = static_cast<size_t>(length);
        } else {
            refill(msf_def_stopstr_msg, 521);
            msg = msf_def_stopstr_msg;
            msg_len = std::strlen(msg);
        }
        if (msg) {
            const int unit = termination ? 6 : 0;
            lub *block = nullptr;
            io_stmt_block state{};
            int rc = for__acquire_lun(unit, &block, &state, FOR_STMT_STOP);
            if (rc != 0) {
                if (flags & kReturnErrors) return rc;
                for__issue_diagnostic(rc, 2, unit, "unknown");
            } else {
                bool failed = false;
                int r = write_record(block, unit, msg, msg_len, code_text, code_len, flags, &failed);
                if (failed) return r;
            }
        }
    }
    // The handler runs before exit, and its result, not code itself, is the process status.
    std::exit(diag::run_exit_handler(is_error, code));
}

// Full decimal text of a code, "-2147483648" included.
int decimal(int code, char out[16]) {
    // The longest value takes 11 characters and a NUL, so 16 bytes suffice; the result is the
    // length without the NUL.
    return std::snprintf(out, 16, "%d", code);
}

}  // namespace kst::stop

using namespace kst;

extern "C" {

int for_stop_core_impl(int is_error, const char *text, int length, int quiet, uint64_t flags,
                               int code, int has_code) {
    return stop::core(is_error, text, length, quiet, flags, code, has_code);
}

KST_API int for_stop(const char *text, int length) {
    // With no flags set the text goes as it stands to unit 0, and the exit handler gets code 0.
    return stop::core(0, text, length, 0, 0, 0, 0);
}

KST_API int for_stop_core(const char *text, int length, uint64_t flags, int code, int has_code) {
    return stop::core(0, text, length, 0, flags, code, has_code);
}

KST_API int for_stop_core_quiet(const char *text, int length, int quiet, uint64_t flags, int code,
                                int has_code) {
    return stop::core(0, text, length, quiet, flags, code, has_code);
}

KST_API int for_stop_core_int(const int *code, const void *, int quiet, uint64_t flags) {
    char text[16];
    // A null code counts as 0, and has_code is 1 either way: 7 gives the text "7" and the code 7.
    int value = code ? *code : 0;
    int n = stop::decimal(value, text);
    return stop::core(0, text, n, quiet, flags, value, 1);
}

KST_API int for_abort(const char *text, int length) {
    // Enters as a plain stop, without the error flag, but with code 134; having no flags, it sends
    // the text to unit 0.
    for_stop_core(text, length, 0, 134, 1);
    return 0;
}

}  // extern "C"
