// Formatted REWRITE: the record the last transfer on the unit read (or, on a
// direct-access unit, wrote) is edited anew and goes back to its place: by
// record number on a direct-access unit, in place on a sequential or keyed
// unit of FIXED records.  The items go through the formatted WRITE loop.
#include "for_msg.h"
#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "for_units.h"
#include "formatted/for_fmt.h"
#include "lub.h"
#include "platform/fast_mem.h"
#include "records/for_records.h"
#include "records/for_stmt.h"

extern "C" {

KST_API int for_rewrite_fmt_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args) {
    return kst::fmt::write_xmit(blk, desc, args, false);
}

KST_API int for_rewrite_fmt(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc, const uint64_t *args,
                            const void *format, ...) {
    using kst::lub_test;
    kst::io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, format, spec);
    kst::io::Prologue p = kst::io::FormattedRewrite::begin(blk, unit, ctl, spec, {"for_rewrite", 533});
    if (!p.unit) return p.result;
    if (p.result) return p.result;
    lub *b = p.unit;
    auto fail = [b](int err, int value) { return kst::io::error_exit(kst::io::Disposition::release, err, value, b); };
    if (!lub_test(b, kst::lub_v_opened)) return fail(FOR_MSG_NO_CURRENT_RECORD, FOR_MSG_NO_CURRENT_RECORD);
    if (lub_test(b, kst::lub_v_readonly)) return fail(FOR_MSG_WRITE_TO_READONLY_FILE, FOR_MSG_WRITE_TO_READONLY_FILE);
    if (!lub_test(b, kst::lub_v_formatted) || !b->lub_a_fmt_isb)
        return fail(FOR_MSG_FORMATTED_I_O_TO_UNIT_OPEN_FOR, FOR_MSG_MIXED_FILE_ACCESS_MODES);
    kst::fmt::clear_write_words(b);
    if (lub_test(b, kst::lub_v_direct)) {
        if (b->lub_q_recnum < 1) return fail(FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE, FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE);
        if (b->lub_q_recnum > 1) --b->lub_q_recnum;
        // Kept records go out first, so the one rewritten is laid out anew.
        if (lub_test(b, kst::lub_v_out_pending) && kst::records::write_kept(b) != 0)
            return fail(FOR_MSG_ERROR_DURING_WRITE, FOR_MSG_ERROR_DURING_WRITE);
        b->lub_q_cache_end = 0;
        kst::records::begin_direct_record(b);
    } else if (b->lub_b_rectype == LUB_RECTYPE_FIXED && !lub_test(b, kst::lub_v_stream)) {
        // Keyed units have no index here: they are read record by record,
        // and their FIXED record just read is the one a key would have named.
        if (lub_test(b, kst::lub_v_keyed) && b->lub_q_recnum < 1)
            return fail(FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE, FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE);
        // The record the last READ left in the buffer is rebuilt where it lies.
        if (!lub_test(b, kst::lub_v_readahead) || !b->lub_a_rec_base || b->lub_a_data_end < b->lub_a_rec_base)
            return fail(FOR_MSG_NO_CURRENT_RECORD, FOR_MSG_NO_CURRENT_RECORD);
        char *start = b->lub_a_rec_base;
        b->lub_a_rec_start = start;
        b->lub_a_fmt_fill = start;
        kst::platform::fast_memset(start, ' ', static_cast<size_t>(b->lub_a_data_end - start));
    } else {
        return fail(FOR_MSG_MIXED_FILE_ACCESS_MODES, FOR_MSG_MIXED_FILE_ACCESS_MODES);
    }
    fmt_isb *s = kst::fmt::setup_write_state(b, 0);
    const bool report = (b->lub_b_flags_return & (LUB_RET_ERR | LUB_RET_END | LUB_RET_EOR)) == 0;
    if (int rc = kst::fmt::attach_format(s, format, ctl & IO_CTL_FMT_TEXT, report))
        return kst::io::error_exit(kst::io::Disposition::release, rc, b);
    return kst::fmt::write_items(b, desc, args, false, true);
}

}  // extern "C"
