// WAIT: for every pending transfer of a unit, or for the one request that
// ID= names.
#include <cstdarg>

#include "async/for_aio_request.h"
#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "for_msg.h"
#include "for_units.h"
#include "records/for_stmt.h"

using namespace kst;

namespace kst::aio {
namespace {

// WAIT's own handlers from its control word: IOSTAT= (bit 47) also takes an
// end of file or of record, as it does on every statement.
uint32_t wait_handlers(uint64_t ctl) {
    uint32_t h = 0;
    if (ctl & IO_CTL_ERR) h |= AIO_FL_ERR;
    if (ctl & IO_CTL_END) h |= AIO_FL_END;
    if (ctl & IO_CTL_EOR) h |= AIO_FL_EOR;
    if ((ctl & IO_CTL_HIGH_VALID) && (ctl & IO_CTL_IOSTAT)) h |= AIO_FL_IOSTAT;
    return h;
}

// WAIT takes only IOMSG= from its specifier list; it keeps it apart from the
// unit block, which a worker may be using meanwhile.
bool take_iomsg(io::SpecList spec, StatementSpec *out) {
    if (!spec.present()) return true;
    const io_spec_entry *d = spec.desc;
    const uint64_t *a = spec.args;
    if (d->type != IO_TYPE_END && d->keyword == FOR_KW_IOMSG) {
        out->iomsg_len = static_cast<int64_t>(a[0]);
        out->iomsg = reinterpret_cast<char *>(a[1]);
        ++d;
    }
    return d->type == IO_TYPE_END;
}

}  // namespace
}  // namespace kst::aio

extern "C" {

KST_API int for_wait(io_stmt_block *blk, int unit, uint64_t ctl, ...) {
    io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, ctl, spec);
    io::Prologue p = io::Wait::begin(blk, unit, ctl, spec, {"for_wait", __LINE__});
    lub *b = p.unit;
    if (!b || p.result) return p.result;
    aio_block *a = b->lub_a_aio;
    if (a == nullptr) return io::Wait::end(blk, b, unit);

    // Every finished request is collected; the first failure is the outcome.
    int error = 0, reported = 0;
    aio::lock_block(a);
    for (int64_t i = 0; i < a->aio_q_slot_count; ++i) {
        aio_request_slot &s = a->aio_a_slots[i];
        if (!(s.aio_b_marks & AIO_SLOT_DONE)) continue;
        if ((s.aio_b_marks & AIO_SLOT_IN_USE) && error == 0 && s.aio_q_result != 0) {
            error = static_cast<int>(s.aio_q_result);
            reported = static_cast<int>(s.aio_q_reported);
        }
        s.aio_b_marks = static_cast<uint8_t>(s.aio_b_marks & ~AIO_SLOT_IN_USE);
    }
    char file[aio::kFileNameRoom];
    aio::copy_file_name(b, file, sizeof file);
    aio::unlock_block(a);
    if (error == 0) return io::Wait::end(blk, b, unit);

    aio::StatementSpec st;
    st.handlers = aio::wait_handlers(ctl);
    st.iomsg = b->lub_a_iomsg;
    st.iomsg_len = b->lub_q_iomsg_len;
    const aio::Outcome o = aio::classify(error, reported, st, false);
    if (!o.handled) return aio::issue_fatal(error, unit, file);
    aio::fill_iomsg(st, o.shown, unit, file);
    // The transfer's failure is the outcome; a failing release reports itself.
    io::Wait::end(blk, b, unit);
    return o.value;
}

KST_API int for_waitid(io_stmt_block *, int unit, uint64_t ctl, int64_t id, ...) {
    if (__atomic_load_n(&for__aio_initialized, __ATOMIC_ACQUIRE) == 0) for__aio_init();
    io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, id, spec);
    aio::StatementSpec st;
    st.handlers = aio::wait_handlers(ctl);
    if (!aio::take_iomsg(spec, &st))
        for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_waitid", __LINE__);

    lub *b = aio::find_entry(unit);
    aio_block *a = b ? __atomic_load_n(&b->lub_a_aio, __ATOMIC_ACQUIRE) : nullptr;
    if (a == nullptr) return 0;
    aio::lock_block(a);
    char file[aio::kFileNameRoom];
    aio::copy_file_name(b, file, sizeof file);

    int32_t result = 0, reported = 0;
    if (aio::is_caller(__atomic_load_n(&a->aio_q_owner, __ATOMIC_ACQUIRE))) {
        result = reported = FOR_MSG_RECURSIVE_I_O_OPERATION;
    } else if (id < 0 || id >= a->aio_q_slot_count ||
               !(a->aio_a_slots[id].aio_b_marks & (AIO_SLOT_IN_USE | AIO_SLOT_DONE))) {
        result = reported = FOR_MSG_ID_VALUE_IS_OUT_OF_RANGE;
    } else if (a->aio_a_slots[id].aio_b_marks & AIO_SLOT_DONE) {
        // A later WAIT for the same ID= sees the same outcome until the slot is reclaimed.
        const aio_request_slot &s = a->aio_a_slots[id];
        if (s.aio_b_marks & AIO_SLOT_IN_USE) {
            result = static_cast<int32_t>(s.aio_q_result);
            reported = static_cast<int32_t>(s.aio_q_reported);
        }
    } else {
        // The worker writes the outcome into these and wakes us; the block
        // may be gone by then.
        pthread_mutex_t mine = PTHREAD_MUTEX_INITIALIZER;
        pthread_cond_t signal = PTHREAD_COND_INITIALIZER;
        int32_t abandon = -1;
        aio_request_slot &s = a->aio_a_slots[id];
        s.aio_a_waiter_lock = &mine;
        s.aio_a_waiter_signal = &signal;
        s.aio_a_abandon = &abandon;
        s.aio_q_result = reinterpret_cast<int64_t>(&result);
        s.aio_q_reported = reinterpret_cast<int64_t>(&reported);
        s.aio_b_marks |= AIO_SLOT_WAITER;
        for__pthread_mutex_lock_ptr(&mine);
        aio::unlock_block(a);
        while (__atomic_load_n(&abandon, __ATOMIC_ACQUIRE) == -1) pthread_cond_wait_ptr(&signal, &mine);
        for__pthread_mutex_unlock_ptr(&mine);
        pthread_cond_destroy(&signal);
        pthread_mutex_destroy(&mine);
        a = nullptr;
    }
    if (a) aio::unlock_block(a);
    if (result == 0) return 0;
    const aio::Outcome o = aio::classify(result, reported, st, false);
    if (!o.handled) return aio::issue_fatal(result, unit, file);
    aio::fill_iomsg(st, o.shown, unit, file);
    return o.value;
}

}  // extern "C"
