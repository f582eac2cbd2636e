// DEFINE FILE: a unit declared unformatted direct access with its record
// count, record length and associated variable, connected at first use.
#include "for_connect.h"
#include "for_core.h"
#include "for_msg.h"
#include "for_units.h"
#include "records/for_statements.h"
#include "records/for_stmt.h"
#include "records/for_io_return.h"

// Records a direct access layout in the unit block without opening a file. The unit is acquired,
// the request is checked, and only then are the access bits, record length, record limit and
// associated variable stored, so a rejected statement leaves those fields alone. lub_v_ret_bit4 is
// set last and marks the unit as defined, which makes a second DEFINE FILE on it fail.
extern "C" KST_API int for_define_file(io_stmt_block *blk, int32_t unit, uint64_t ctl, int32_t maxrec, int32_t recl,
                                       void *assocvar, uint32_t assockind) {
    using namespace kst;
    lub *b = nullptr;
    if (int rc = for__acquire_lun(unit, &b, blk, FOR_STMT_DEFINE_FILE); rc != 0 || !b) {
        if (rc == 0) rc = FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE;
        // With ERR= the code is only returned; otherwise the diagnostic is issued first.
        if (ctl & IO_CTL_ERR) return rc;
        for__issue_diagnostic(rc, 2, unit, "unknown");
        return rc;
    }
    b->lub_b_flags_return = static_cast<uint8_t>((b->lub_b_flags_return & ~(LUB_RET_ERR | LUB_RET_END)) |
                                                 (ctl & (IO_CTL_ERR | IO_CTL_END)));
    lub_put(b, lub_v_compat_opt, ctl & IO_CTL_COMPAT);
    if (lub_test(b, lub_v_opened))
        return io::error_exit(io::Disposition::release, FOR_MSG_UNIT_ALREADY_OPEN, b);
    if (lub_test(b, lub_v_ret_bit4))
        return io::error_exit(io::Disposition::release, FOR_MSG_DUPLICATE_FILE_SPECIFICATIONS, b);
    if (maxrec < 1)
        return io::error_exit(io::Disposition::release, FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE, b);
    if (recl < 1)
        return io::error_exit(io::Disposition::release, FOR_MSG_INCONSISTENT_RECORD_LENGTH, b);
    lub_set(b, lub_v_direct);
    lub_set(b, lub_v_unformatted);
    lub_clear(b, lub_v_iostat_given);
    lub_clear(b, lub_v_pad_active);
    // The length is in 2-byte units; 64-bit arithmetic cannot overflow here.
    b->lub_q_recl_spec = int64_t{recl} * 2;
    kst::lub_set_max_records(b, maxrec);
    b->lub_a_assocvar = assocvar;
    b->lub_b_assocvar_kind = static_cast<uint8_t>(assockind & 0xFFu);
    lub_set(b, lub_v_ret_bit4);
    return io::DefineFile::end(blk, b, unit);
}
