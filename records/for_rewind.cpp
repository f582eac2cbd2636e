// REWIND: back to the initial point of the file.
#include <unistd.h>

#include <cerrno>

#include "for_core.h"
#include "for_file_info.h"
#include "for_msg.h"
#include "for_units.h"
#include "records/for_records.h"
#include "records/for_stmt.h"
#include "records/for_file.h"
#include "units/for_request_ids.h"

using namespace kst;

extern "C" KST_API int for_rewind(io_stmt_block *blk, int unit, uint64_t ctl, ...) {
    io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, ctl, spec);
    io::Prologue p = io::Rewind::begin(blk, unit, ctl, spec, {"for_rewind", 330});
    lub *b = p.unit;
    if (!b || p.result) return p.result;
    units::forget_ended_requests(b);

    if (b->lub_w_child_depth > 0)
        return io::error_exit(io::Disposition::release, FOR_MSG_REWIND_OPERATION_IS_FORBIDDEN_WHILE_IN_CHILD, b);
    const bool connected = lub_test(b, lub_v_opened);
    if (connected) records::leave_append(b);
    // Output the unit still holds goes out before the position moves; an
    // unconnected unit holds none (and its descriptor field means nothing).
    if (connected && for__write_output(b, nullptr, 0) == -1) {
        b->lub_q_errno = errno;
        return io::error_exit(io::Disposition::release, FOR_MSG_ERROR_DURING_WRITE, b);
    }
    // A file that cannot be positioned (a pipe, a terminal) keeps what was
    // read ahead of it: the next READ still gets those records.
    if (connected && !lub_test(b, lub_v_seekable) && kst::file::seek(b->lub_l_fd, 0, SEEK_CUR) < 0) {
        b->lub_q_errno = errno;
        return io::error_exit(io::Disposition::release, FOR_MSG_REWIND_ERROR, b);
    }
    b->lub_q_file_pos = 0;
    b->lub_q_buf_file_pos = 0;
    b->lub_q_buf_read = 0;
    b->lub_q_carry = 0;
    b->lub_q_rec_read = 0;

    if (connected) {
        if (lub_test(b, lub_v_keyed)) return io::error_exit(io::Disposition::release, FOR_MSG_REWIND_ERROR, b);
        if (for__flush_readahead(b, 0) != 0) return io::error_exit(io::Disposition::release, FOR_MSG_REWIND_ERROR, b);
        if (lub_test(b, lub_v_unf_rec_pending)) {
            if (int rc = for__finish_ufseq_write(b)) return io::error_exit(io::Disposition::release, rc, b);
            lub_clear(b, lub_v_unf_rec_pending);
        }
        if (kst::file::seek(b->lub_l_fd, 0, SEEK_SET) < 0) {
            b->lub_q_errno = errno;
            return io::error_exit(io::Disposition::release, FOR_MSG_REWIND_ERROR, b);
        }
        b->lub_a_data_end = b->lub_a_buffer;
        b->lub_a_cur = nullptr;
        b->lub_a_rec_start = nullptr;
        b->lub_a_high_water = nullptr;
        b->lub_q_rec_len = 0;
        b->lub_q_recnum = 1;
        lub_clear(b, lub_v_readahead);
        lub_clear(b, lub_v_recnum_unknown);
        lub_clear(b, lub_v_append_pending);
        if (b->lub_q_org_code == LUB_ORGCODE_UNF_SEQ_BB) lub_set(b, lub_v_bb_at_start);
        const bool keep_truncate =
            (lub_test(b, lub_v_direct) && lub_test(b, lub_v_nonadv_dollar)) ||
            (!lub_test(b, lub_v_formatted) && lub_test(b, lub_v_stream));
        if (!keep_truncate) lub_set(b, lub_v_truncate_after_write);
    }
    if (b->lub_a_file_info) b->lub_a_file_info->lf_b_child_io = 0;
    b->lub_q_file_pos = 0;
    b->lub_q_buf_file_pos = 0;
    // The release unlinks the block the unit was held for, and a child
    // statement never gets here: the end's own unlink would cost 5
    // instructions a statement for nothing.
    return io::Rewind::end(nullptr, b, unit);
}
