// Formatted direct-access WRITE: record REC= and, for every '/' and
// reversion, the records after it, each RECL long; the ASSOCIATEVARIABLE
// follows every record written.
#include "for_msg.h"
#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "for_units.h"
#include "formatted/for_fmt.h"
#include "lub.h"
#include "records/for_records.h"
#include "records/for_stmt.h"

extern "C" {

// Passes the items of a later call to the item loop shared with the sequential WRITE; the internal
// WRITE's entry differs in passing true as the last argument.
KST_API int for_write_dir_fmt_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args) {
    return kst::fmt::write_xmit(blk, desc, args, false);
}

KST_API int for_write_dir_fmt(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc, const uint64_t *args,
                              int64_t rec, const void *format, ...) {
    kst::io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, format, spec);
    kst::io::Prologue p = kst::io::DirectFormattedWrite::begin(blk, unit, ctl, spec, {"for_wdir_fmt", 402});
    // The null test comes first: without a unit there is only the result to return, and a nonzero
    // result ends the statement even when a unit came back.
    if (!p.unit) return p.result;
    if (p.result) return p.result;
    lub *b = p.unit;
    kst::fmt::clear_write_words(b);
    // Connecting precedes the tests below because they read the unit's state, which a connection
    // made here may change.
    if (!kst::lub_test(b, kst::lub_v_opened)) {
        if (int rc = kst::io::connect_implicitly(b, ctl, kst::io::kDirFormattedOut)) return rc;
    }
    if (kst::lub_test(b, kst::lub_v_readonly)) return kst::io::error_exit(kst::io::Disposition::release, FOR_MSG_WRITE_TO_READONLY_FILE, b);
    if (int rc = kst::io::check_transfer(b, {true, true, true}, rec)) return rc;
    if (!b->lub_a_fmt_isb) return kst::io::error_exit(kst::io::Disposition::release, FOR_MSG_FORMATTED_I_O_TO_UNIT_OPEN_FOR, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);
    fmt_isb *s = kst::fmt::setup_write_state(b, ctl);
    // True only when none of the three return flags is set; LUB_RET_ERR alone makes it false.
    const bool report = (b->lub_b_flags_return & (LUB_RET_ERR | LUB_RET_END | LUB_RET_EOR)) == 0;
    if (int rc = kst::fmt::attach_format(s, format, ctl & IO_CTL_FMT_TEXT, report))
        return kst::io::error_exit(kst::io::Disposition::release, rc, b);
    // Stored before begin_direct_record, which is handed only the block and no record number.
    b->lub_q_recnum = rec;
    kst::records::begin_direct_record(b);
    return kst::fmt::write_items(b, desc, args, false, true);
}

}  // extern "C"
