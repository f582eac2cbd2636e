// ENDFILE: the unit's position becomes the end of its file, by cutting the
// file there or, in endfile-record mode, by writing there a record whose one
// byte is 0x1A, which the readers take for the end of the file.
#include <unistd.h>

#include <cerrno>

#include "for_core.h"
#include "for_msg.h"
#include "for_units.h"
#include "records/for_position.h"
#include "records/for_records.h"
#include "records/for_stmt.h"
#include "records/for_file.h"

using namespace kst;

namespace {

constexpr char kEndfileByte = 0x1A;

int seek_failed(lub *b) {
    b->lub_q_errno = errno;
    return FOR_MSG_ENDFILE_ERROR;
}

bool allowed(const lub *b) {
    const uint8_t rt = b->lub_b_rectype;
    const bool opt2_direct = lub_test(b, lub_v_nonadv_dollar) && lub_test(b, lub_v_direct);
    // A formatted direct file has no end to move but under that option.
    if (lub_test(b, lub_v_direct) && lub_test(b, lub_v_formatted) && !opt2_direct) return false;
    const bool access = lub_test(b, lub_v_append_pending) || lub_test(b, lub_v_seq_access) || lub_test(b, lub_v_direct);
    const bool unformatted_framed =
        lub_test(b, lub_v_unformatted) && rt != LUB_RECTYPE_SEGMENTED && rt != LUB_RECTYPE_VARIABLE4;
    if (access && !unformatted_framed) return true;
    return opt2_direct || b->lub_q_org_code == LUB_ORGCODE_UNF_SEQ_BB ||
           lub_test(b, lub_v_binary) || rt == LUB_RECTYPE_STREAM;
}

// The file ends at the unit's position.  A position that cannot be known
// is an error: the file is never cut at a guessed offset.
int truncate_here(lub *b) {
    if (for__flush_readahead(b, 0) != 0) return FOR_MSG_ENDFILE_ERROR;
    const off_t p = kst::file::seek(b->lub_l_fd, 0, SEEK_CUR);
    if (p < 0) return seek_failed(b);
    const off_t e = kst::file::seek(b->lub_l_fd, 0, SEEK_END);
    if (e < 0 || kst::file::seek(b->lub_l_fd, p, SEEK_SET) != p) return seek_failed(b);
    lub_clear(b, lub_v_truncate_after_write);
    b->lub_q_size_at_open = 0;
    if (p < e && !kst::file::truncate(b->lub_l_fd, p)) {
        b->lub_q_errno = errno;
        return FOR_MSG_ENDFILE_ERROR;
    }
    return 0;
}

// The endfile record in the unit's own layout, through the record writers;
// the unit is left at its start.
int write_endfile_record(lub *b) {
    if (for__write_output(b, nullptr, 0) == -1) {
        b->lub_q_errno = errno;
        return FOR_MSG_ERROR_DURING_WRITE;
    }
    // The record goes where the unit stands, read-ahead given back first.
    if (for__flush_readahead(b, 0) != 0) return FOR_MSG_ERROR_DURING_WRITE;
    const off_t p0 = kst::file::seek(b->lub_l_fd, 0, SEEK_CUR);
    if (p0 < 0) return seek_failed(b);
    const bool formatted =
        !lub_test(b, lub_v_unformatted) && !lub_test(b, lub_v_byte_blocked) && !lub_test(b, lub_v_binary);
    int rc;
    if (formatted) {
        rc = records::begin_output_record(b, true);
        if (rc == -1) {
            for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_endfile", 520);
            return FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE;
        }
        if (rc) return rc;
        // Under FORTRAN carriage control the record starts with its blank
        // control character.
        if (b->lub_b_carriage == LUB_CC_FORTRAN) ++b->lub_a_rec_start;
        *b->lub_a_rec_start++ = kEndfileByte;
        rc = for__put_sf(b);
    } else {
        char *const base = b->lub_a_buffer;
        char *s = b->lub_a_pending_end ? b->lub_a_pending_end : base;
        switch (b->lub_b_rectype) {
        case LUB_RECTYPE_SEGMENTED: s = base + 2; break;
        case LUB_RECTYPE_VARIABLE:
        case LUB_RECTYPE_VARIABLE4: s += 4; break;
        case LUB_RECTYPE_FIXED:
        case LUB_RECTYPE_STREAM:
        case LUB_RECTYPE_STREAM_LF:
        case LUB_RECTYPE_STREAM_CR:
        case LUB_RECTYPE_STREAM_CRLF: break;
        default:
            for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_endfile", 478);
            return FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE;
        }
        // A record of its own, not a part of a longer one.
        b->lub_q_subrec_written = 0;
        b->lub_q_subrec_count = 0;
        lub_clear(b, lub_v_subrec_sign);
        lub_clear(b, lub_v_subrecords);
        b->lub_a_rec_base = base;
        b->lub_a_fmt_fill = nullptr;
        b->lub_a_data_end = base + b->lub_q_recl;
        *s++ = kEndfileByte;
        b->lub_a_rec_start = s;
        rc = for__put_su(b);
    }
    if (rc) return rc;
    if (for__write_output(b, nullptr, 0) == -1) {
        b->lub_q_errno = errno;
        return FOR_MSG_ERROR_DURING_WRITE;
    }
    if (kst::file::seek(b->lub_l_fd, p0, SEEK_SET) != p0) return seek_failed(b);
    records::drop_input(b, p0);
    lub_clear(b, lub_v_recnum_unknown);
    return 0;
}

}  // namespace

extern "C" KST_API int for_endfile(io_stmt_block *blk, int unit, uint64_t ctl, ...) {
    KST_POSITIONING_BEGIN(ctl, io::Endfile, "for_endfile", 328,
                          FOR_MSG_ENDFILE_OPERATION_IS_FORBIDDEN_WHILE_IN_CHILD);
    if (lub_test(b, lub_v_opened)) {
        if (for__write_output(b, nullptr, 0) == -1) {
            b->lub_q_errno = errno;
            return io::error_exit(io::Disposition::release, FOR_MSG_ERROR_DURING_WRITE, b);
        }
        if (lub_test(b, lub_v_buffered) && b->lub_q_cache_first != b->lub_q_cache_end) {
            // A direct unit stands at its record, not after its cache.
            b->lub_q_cache_end = 0;
            int64_t off = 0;
            if (__builtin_mul_overflow(b->lub_q_recnum - 1, b->lub_q_recl, &off) || off < 0 ||
                kst::file::seek(b->lub_l_fd, off, SEEK_SET) < 0) {
                if (off >= 0) b->lub_q_errno = errno;
                return io::error_exit(io::Disposition::release, FOR_MSG_ENDFILE_ERROR, b);
            }
            records::drop_input(b, off);
        }
    } else if (int rc = io::connect_implicitly(b, ctl, io::kSeqUnformattedOut)) {
        return rc;
    }
    if (!allowed(b)) return io::error_exit(io::Disposition::release, FOR_MSG_ENDFILE_ERROR, b);

    const bool record_mode = lub_test(b, lub_v_compat_opt) && b->lub_b_organization != LUB_ORG_RELATIVE &&
                             !lub_test(b, lub_v_direct);
    const int rc = record_mode ? write_endfile_record(b) : truncate_here(b);
    if (rc) return io::error_exit(io::Disposition::release, rc, b);
    // After a cut the unit stands after the end of the file.
    return io::Endfile::end(blk, b, unit, record_mode ? io::EofMark::cleared : io::EofMark::set);
}
