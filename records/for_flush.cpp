// FLUSH and UNLOCK.
#include <unistd.h>

#include <cerrno>

#include "for_core.h"
#include "for_msg.h"
#include "for_units.h"
#include "records/for_records.h"
#include "records/for_stmt.h"

using namespace kst;

extern "C" KST_API int for_flush(io_stmt_block *blk, int unit, uint64_t ctl, ...) {
    io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, ctl, spec);
    io::Prologue p = io::Flush::begin(blk, unit, ctl, spec, {"for_flush", 210});
    lub *b = p.unit;
    if (!b || p.result) return p.result;

    io::copy_flush_options(b, ctl);
    // In a child statement the buffer holds the parent's record, which the
    // parent writes out or reads on from: it stays as it is.
    if (lub_test(b, lub_v_opened) && b->lub_w_child_depth == 0) {
        if (for__write_output(b, nullptr, 0) == -1) {
            b->lub_q_errno = errno;
            return io::error_exit(io::Disposition::release, FOR_MSG_ERROR_DURING_WRITE, b);
        }
        if (lub_test(b, lub_v_seekable)) {
            if (int rc = for__flush_readahead(b, 0)) return io::error_exit(io::Disposition::release, rc, b);
        }
    }
    return io::Flush::end(blk, b, unit);
}

// UNLOCK carries no specifier list: a unit it cannot have is reported
// without one.
extern "C" KST_API int for_unlock(io_stmt_block *blk, int unit, uint64_t ctl) {
    lub *b = nullptr;
    int rc = for__acquire_lun(unit, &b, blk, FOR_STMT_UNLOCK);
    if (rc != 0 || !b) {
        if (rc == 0) rc = FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE;
        if (!(ctl & IO_CTL_ERR)) for__issue_diagnostic(rc, 2, unit, "unknown");
        return rc;
    }
    return io::Unlock::end(blk, b, unit);
}

namespace {

// FLUSHQQ and COMMITQQ: FLUSH without the statement protocol, a logical
// result in place of messages.  A failed write-out is a failure.
int32_t flush_unit(const int32_t *unit, bool commit) {
    if (!unit) return 0;
    io_stmt_block local{};
    lub *b = nullptr;
    if (for__acquire_lun(*unit, &b, &local, FOR_STMT_FLUSH) != 0 || !b) return 0;
    // A child statement's buffer holds the parent's record: it stays.
    const bool child = b->lub_w_child_depth > 0;
    bool ok = lub_test(b, lub_v_opened) && (child || for__write_output(b, nullptr, 0) != -1);
    if (ok && lub_test(b, lub_v_seekable)) {
        if (!child) ok = for__flush_readahead(b, 0) == 0;
        if (ok && commit) ok = ::fsync(b->lub_l_fd) == 0;
    }
    for__release_lun(*unit);
    return ok ? 1 : 0;
}

}  // namespace

extern "C" KST_API int32_t flushqq_(const int32_t *unit) { return flush_unit(unit, false); }
extern "C" KST_API int32_t commitqq_(const int32_t *unit) { return flush_unit(unit, true); }
