// Unformatted REWRITE: the record the last READ or WRITE transferred is
// replaced.  On a direct connection it is written again through the direct
// WRITE path; on a sequential one the new data take the old record's place
// in the file, framing unchanged.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "for_core.h"
#include "for_io.h"
#include "for_msg.h"
#include "for_units.h"
#include "records/for_records.h"
#include "records/for_stmt.h"
#include "unformatted/for_uf.h"
#include "records/for_file.h"

namespace kst::uf {
namespace {

// The new data are edited over the old record's bytes, which the buffer
// still holds, and written at the record's own offset.
int rewrite_seq_items(io_stmt_block *blk, lub *b, const uint8_t *desc, const uint64_t *args) {
    const char *limit = b->lub_a_rec_base + b->lub_q_subrec_written;
    for (;;) {
        io_item_rec item;  // the decoder writes every field
        io_item_shape shape;
        const Step step = next_item<true>(b, desc, args, item, shape);
        if (step.next == Next::stop) return step.ret;
        int rc = 0;
        if (step.next == Next::data) {
            const Conv conv = conversion(b, item);
            rc = walk(item, shape, [&](const Piece &p) { return put_bytes(b, limit, item, conv, p); });
            if (rc == 0) continue;
        }
        char *fill = b->lub_a_rec_start;
        if (fill < limit) std::memset(fill, 0, static_cast<size_t>(limit - fill));
        // The descriptor stands at the end of what the buffer holds.
        const int64_t n = b->lub_q_subrec_written;
        const off_t at = kst::file::seek(b->lub_l_fd, 0, SEEK_CUR);
        const int64_t off = at - (b->lub_a_high_water - b->lub_a_rec_base);
        const bool ok = at >= 0 && off >= 0 && kst::file::write_at(b->lub_l_fd, b->lub_a_rec_base, n, off);
        b->lub_a_rec_start = const_cast<char *>(limit);
        if (!ok) {
            if (at >= 0 && off < 0) errno = EIO;
            b->lub_q_errno = errno;
            return fail(b, FOR_MSG_ERROR_DURING_WRITE);
        }
        if (rc) return fail(b, rc);
        return finish(blk, b);
    }
}

}  // namespace
}  // namespace kst::uf

extern "C" {

KST_API int for_rewrite_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args) {
    lub *b = blk ? blk->io_a_lub : nullptr;
    if (!b) return 0;
    if (kst::lub_test(b, kst::lub_v_direct)) return kst::uf::write_direct_items(blk, b, desc, args);
    return kst::uf::rewrite_seq_items(blk, b, desc, args);
}

KST_API int for_rewrite(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc, const uint64_t *args, ...) {
    kst::io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, args, spec);
    kst::io::Prologue p = kst::io::UnformattedRewrite::begin(blk, unit, ctl, spec, {"for_rewrite", __LINE__});
    if (!p.unit || p.result) return p.result;
    lub *b = p.unit;
    if (blk) blk->io_a_lub = b;
    using kst::uf::fail;
    if (!kst::lub_test(b, kst::lub_v_opened)) return fail(b, FOR_MSG_NO_CURRENT_RECORD);
    if (kst::lub_test(b, kst::lub_v_readonly)) return fail(b, FOR_MSG_WRITE_TO_READONLY_FILE);
    if (kst::lub_test(b, kst::lub_v_formatted)) return fail(b, FOR_MSG_UNFORMATTED_I_O_TO_UNIT_OPEN_FOR);
    constexpr uint8_t refused = LUB_OVR_DECIMAL | LUB_OVR_DELIM | LUB_OVR_ROUND | LUB_OVR_SIGN;
    if (kst::lub_test(b, kst::lub_v_direct)) {
        if (b->lub_q_recnum < 1 || b->lub_q_recnum == LUB_RECNUM_UNKNOWN)
            return fail(b, FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE);
        if (b->lub_b_overrides & refused) return fail(b, FOR_MSG_A_KEYWORD_WAS_SPECIFIED_THAT_IS_NOT);
        const int64_t rec = b->lub_q_recnum > 1 ? b->lub_q_recnum - 1 : 1;
        if (int rc = kst::uf::begin_direct_record(b, rec)) return fail(b, rc);
        return kst::uf::write_direct_items(blk, b, desc, args);
    }
    if (b->lub_b_overrides & refused) return fail(b, FOR_MSG_A_KEYWORD_WAS_SPECIFIED_THAT_IS_NOT);
    // The record just read: its bytes end where the buffer's record ends.
    if (b->lub_q_subrec_hdr_pos != 1 || !b->lub_a_data_end || !b->lub_a_high_water ||
        b->lub_a_data_end - b->lub_a_buffer < b->lub_q_subrec_written || b->lub_a_high_water < b->lub_a_data_end)
        return fail(b, FOR_MSG_NO_CURRENT_RECORD);
    b->lub_a_rec_base = b->lub_a_data_end - b->lub_q_subrec_written;
    b->lub_a_rec_start = b->lub_a_rec_base;
    return kst::uf::rewrite_seq_items(blk, b, desc, args);
}

}  // extern "C"
