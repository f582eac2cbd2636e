// Formatted direct-access READ: record REC= and, for every '/' and
// reversion, the records after it; the ASSOCIATEVARIABLE at the end.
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

KST_API int for_read_dir_fmt_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args) {
    return kst::fmt::read_xmit(blk, desc, args);
}

KST_API int for_read_dir_fmt(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc, const uint64_t *args,
                             int64_t rec, const void *format, ...) {
    kst::io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, format, spec);
    kst::io::Prologue p = kst::io::DirectFormattedRead::begin(blk, unit, ctl, spec, {"for_rdir_fmt", 310});
    if (!p.unit) return p.result;
    if (p.result) return p.result;
    lub *b = p.unit;
    kst::lub_set_read_source(b, static_cast<int64_t>(kst::fmt::ReadSource::direct));
    if (!kst::lub_test(b, kst::lub_v_opened)) {
        if (int rc = kst::io::connect_implicitly(b, ctl, kst::io::kDirFormattedIn)) return rc;
    }
    if (int rc = kst::io::check_transfer(b, {true, true, false}, rec)) return rc;
    if (!b->lub_a_fmt_isb) return kst::io::error_exit(kst::io::Disposition::release, FOR_MSG_FORMATTED_I_O_TO_UNIT_OPEN_FOR, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);
    // Records a buffered WRITE still holds go to the file before any is read.
    if (kst::lub_test(b, kst::lub_v_out_pending)) {
        if (kst::records::write_kept(b) != 0) return kst::io::error_exit(kst::io::Disposition::release, FOR_MSG_ERROR_DURING_WRITE, b);
        b->lub_q_cache_end = 0;
    }

    fmt_isb *s = kst::fmt::setup_read_state(b, ctl);
    const bool report = (b->lub_b_flags_return & (LUB_RET_ERR | LUB_RET_END | LUB_RET_EOR)) == 0;
    if (int rc = kst::fmt::attach_format(s, format, ctl & IO_CTL_FMT_TEXT, report))
        return kst::io::error_exit(kst::io::Disposition::release, rc, b);
    kst::lub_clear(b, kst::lub_v_size_active);
    b->lub_q_recnum = rec - 1;
    if (int rc = kst::fmt::read_record(b)) return kst::fmt::read_fail(b, rc);
    if (kst::lub_test(b, kst::lub_v_pad_yes)) kst::lub_set(b, kst::lub_v_pad_active);
    else kst::lub_clear(b, kst::lub_v_pad_active);
    return kst::fmt::read_items(b, desc, args);
}

}  // extern "C"
