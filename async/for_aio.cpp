// Asynchronous I/O as the statements see it: the delivery of a failure on a
// unit with asynchronous state, and the end of asynchronous transfers at exit.
#include <cstring>

#include "async/for_aio_request.h"
#include "core/for_diags.h"
#include "core/for_hooks.h"
#include "core/for_msgtab.h"
#include "for_core.h"
#include "for_msg.h"
#include "for_units.h"
#include "records/for_io_return.h"

namespace kst::aio {

namespace {

bool end_of_file(int e) {
    return e == -1 || e == FOR_MSG_END_OF_FILE_DURING_READ || e == FOR_MSG_TOO_MANY_RECORDS_IN_I_O_STATEMENT ||
           e == FOR_MSG_END_OF_FILE_ENCOUNTERED;
}

bool end_of_record(int e) {
    return e == -2 || e == FOR_MSG_END_OF_RECORD_DURING_READ || e == FOR_MSG_END_OF_RECORD_ENCOUNTERED;
}

}  // namespace

Outcome classify(int error, int reported, const StatementSpec &spec, bool waited) {
    const uint32_t h = spec.handlers;
    if (end_of_record(error)) return {waited || (h & (AIO_FL_EOR | AIO_FL_IOSTAT)) != 0, -2, reported};
    if (end_of_file(error)) return {waited || (h & (AIO_FL_END | AIO_FL_IOSTAT)) != 0, -1, reported};
    const int value = reported != 0 ? reported : error;
    if (error == FOR_MSG_OUTPUT_CONVERSION_ERROR) return {waited || spec.cvt_error_returned, value, value};
    return {waited || (h & (AIO_FL_ERR | AIO_FL_IOSTAT)) != 0, value, value};
}

void fill_iomsg(const StatementSpec &spec, int shown, int unit, const char *file) {
    if (spec.iomsg == nullptr || spec.iomsg_len <= 0) return;
    char text[264];
    diag::format_unit_message(text, sizeof text, shown, nullptr, unit, file);
    diag::fill_variable(spec.iomsg, spec.iomsg_len, text, std::strlen(text));
}

void copy_file_name(const lub *b, char *out, size_t room) {
    for__strlcpy(out, b && b->lub_a_filename ? b->lub_a_filename : "Unknown", room);
}

void store_sized(void *var, unsigned size_code, int64_t v) {
    if (var == nullptr) return;
    switch (size_code & 3u) {
    case 0: *static_cast<int8_t *>(var) = static_cast<int8_t>(v); break;
    case 1: *static_cast<int16_t *>(var) = static_cast<int16_t>(v); break;
    case 2: *static_cast<int32_t *>(var) = static_cast<int32_t>(v); break;
    default: *static_cast<int64_t *>(var) = v; break;
    }
}

void wake_slot_waiter(aio_request_slot &s, int32_t abandon) {
    pthread_mutex_t *lock = s.aio_a_waiter_lock;
    pthread_cond_t *signal = s.aio_a_waiter_signal;
    int32_t *word = s.aio_a_abandon;
    s.aio_b_marks = static_cast<uint8_t>(s.aio_b_marks & ~(AIO_SLOT_WAITER | AIO_SLOT_IN_USE));
    s.aio_a_waiter_lock = nullptr;
    s.aio_a_waiter_signal = nullptr;
    s.aio_a_abandon = nullptr;
    s.aio_q_result = 0;
    s.aio_q_reported = 0;
    for__pthread_mutex_lock_ptr(lock);
    __atomic_store_n(word, abandon, __ATOMIC_RELEASE);
    pthread_cond_signal_ptr(signal);
    for__pthread_mutex_unlock_ptr(lock);
}

// A failure nobody handles: issued with the unit and its file.  A severe
// message ends the program here.
int issue_fatal(int error, int unit, const char *file) {
    for__issue_diagnostic(error, 2, unit, file);
    return error;
}

Delivered deliver_request_failure(lub *b, int64_t slot, uint32_t flags, int error, int reported) {
    aio_block *a = b->lub_a_aio;
    const int unit = static_cast<int>(b->lub_q_unit);
    char file[kFileNameRoom];
    lock_block(a);
    const bool waited =
        slot >= 0 && slot < a->aio_q_slot_count && (a->aio_a_slots[slot].aio_b_marks & AIO_SLOT_WAITER) != 0;
    copy_file_name(b, file, sizeof file);
    unlock_block(a);
    StatementSpec spec;
    spec.handlers = flags & AIO_FL_HANDLERS;
    spec.cvt_error_returned = lub_test(b, lub_v_ignore_cvt_err);
    const Outcome o = classify(error, reported, spec, waited);
    if (o.handled) {
        // The worker keeps the block lock: the request's end passes the unit on.
        for__release_lun(unit);
        return {o.value, false};
    }
    // The transfer's data goes to the file before the unit ends.
    const int64_t none[8] = {};
    for__close_proc(const_cast<int64_t *>(none), b);
    lock_block(a);
    for (int64_t i = 0; i < a->aio_q_slot_count; ++i) {
        aio_request_slot &s = a->aio_a_slots[i];
        if (!(s.aio_b_marks & AIO_SLOT_WAITER)) continue;
        // Its request will not run: the waiter reports this failure.
        *reinterpret_cast<int32_t *>(s.aio_q_result) = error;
        *reinterpret_cast<int32_t *>(s.aio_q_reported) = reported;
        wake_slot_waiter(s, 1);
    }
    unlock_block(a);
    for__aio_release_lun(unit, 2);
    return {issue_fatal(error, unit, file), true};
}

}  // namespace kst::aio

extern "C" {

KST_API int for__aio_error_handling(lub *unit, int form, uint32_t handler_bits, int error, int reported) {
    using namespace kst::aio;
    // A statement of the thread that owns the unit: the ordinary return, so
    // that every statement reports alike on every unit.
    if (form == AIO_FORM_STATEMENT) return kst::diag::io_return(kst::io::Disposition::release, error, reported, unit);
    if (form >= 0) return deliver_request_failure(unit, form, handler_bits, error, reported).value;
    StatementSpec spec;
    spec.handlers = handler_bits;
    spec.cvt_error_returned = lub_test(unit, kst::lub_v_ignore_cvt_err);
    if (form == AIO_FORM_WAITID) {
        spec.iomsg = unit->lub_a_iomsg;
        spec.iomsg_len = unit->lub_q_iomsg_len;
    }
    char file[kFileNameRoom];
    copy_file_name(unit, file, sizeof file);
    const int number = static_cast<int>(unit->lub_q_unit);
    const Outcome o = classify(error, reported, spec, false);
    if (!o.handled) return issue_fatal(error, number, file);
    fill_iomsg(spec, o.shown, number, file);
    return o.value;
}

// Image exit: the unit walk that follows takes every unit as a CLOSE takes
// it, after the transfers queued on it, and closes it.
KST_API void for__aio_release(void) { for__aio_destroy(); }

KST_API void for__aio_destroy(void) {}

}  // extern "C"

namespace {

// Only stores the entries (see core/for_hooks.h).
__attribute__((constructor)) void register_async() {
    kst::hooks::table.aio_exit = &for__aio_release;
}

}  // namespace
