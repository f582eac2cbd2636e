// DELETE and FIND on direct-access units.  DELETE overwrites a record of a
// relative file with filler (blanks, or zero bytes when unformatted; the
// first byte '@' under the deleted-record mark option); FIND only
// positions.  Both keep the ASSOCIATEVARIABLE current.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "for_core.h"
#include "for_msg.h"
#include "for_units.h"
#include "records/for_position.h"
#include "records/for_records.h"
#include "records/for_stmt.h"
#include "records/for_file.h"

using namespace kst;

namespace {

constexpr char kDeletedMark = '@';

int64_t piece_size(const lub *b) { return b->lub_q_block_size > 0 ? b->lub_q_block_size : LUB_DEFAULT_BLOCK_SIZE; }

// Writes n bytes at the descriptor in pieces of the block size.  The
// bytes written; *failed with errno kept when a write fell short.
int64_t write_pieces(lub *b, const char *p, int64_t n, int64_t piece, bool *failed) {
    int64_t done = 0;
    *failed = false;
    while (done < n) {
        const int64_t want = n - done < piece ? n - done : piece;
        int64_t w = 0;
        const bool ok = file::write_all(b->lub_l_fd, p + done, want, &w);
        done += w;
        if (!ok) {
            b->lub_q_errno = errno;
            *failed = true;
            break;
        }
    }
    return done;
}

// Records the writer keeps in the buffer go to the file first, so that the
// descriptor's offset is the only position that counts.  The counters
// advance by what was written.  0 or 38.
int write_kept_records(lub *b) {
    if (!lub_test(b, lub_v_out_pending)) return 0;
    char *const base = b->lub_a_buffer;
    const int64_t n = b->lub_a_pending_end ? b->lub_a_pending_end - base : 0;
    bool failed = false;
    const int64_t w = write_pieces(b, base, n, piece_size(b), &failed);
    b->lub_a_pending_end = base;
    lub_clear(b, lub_v_out_pending);
    b->lub_a_data_end = base + b->lub_q_recl;
    b->lub_q_cache_end = 0;
    b->lub_q_buf_file_pos += w;
    b->lub_q_file_pos = b->lub_q_buf_file_pos;
    return failed ? FOR_MSG_ERROR_DURING_WRITE : 0;
}

// Positions the descriptor at the start of record rec.  0 or -1 (errno
// kept).
int seek_record(lub *b, int64_t rec) {
    int64_t off = 0;
    if (__builtin_mul_overflow(rec - 1, b->lub_q_recl, &off)) {
        b->lub_q_errno = EOVERFLOW;
        return -1;
    }
    return records::seek_to(b, off);
}

bool out_of_range(const lub *b, int64_t rec) { return rec < 1 || (lub_max_records(b) != 0 && rec > lub_max_records(b)); }

template <class Stmt>
int finish(io_stmt_block *blk, lub *b, int unit, int64_t associate) {
    lub_clear(b, lub_v_recnum_unknown);
    if (int rc = records::store_associate(b, associate)) return io::error_exit(io::Disposition::release, rc, b);
    return Stmt::end(blk, b, unit);
}

}  // namespace

extern "C" KST_API int for_delete(io_stmt_block *blk, int unit, uint64_t ctl, int64_t rec, ...) {
    // DELETE and FIND move the unit to a record as REC= would: no child statement may.
    KST_POSITIONING_BEGIN(rec, io::Delete, "for_delete", 360, FOR_MSG_A_UDIO_CHILD_ROUTINE_MAY_NOT_USE);
    auto fail = [&](int m) { return io::error_exit(io::Disposition::release, m, b); };

    if (lub_test(b, lub_v_readonly)) return fail(FOR_MSG_WRITE_TO_READONLY_FILE);
    const bool current_form = ctl & IO_CTL_DELETE_CURRENT;
    if (current_form) {
        if (lub_test(b, lub_v_seq_access) || lub_test(b, lub_v_direct)) return fail(FOR_MSG_DELETE_ERROR);
    } else {
        if (b->lub_b_organization != LUB_ORG_RELATIVE) return fail(FOR_MSG_DELETE_ERROR);
        if (!lub_test(b, lub_v_direct)) return fail(FOR_MSG_OPEN_OR_DEFINE_FILE_REQUIRED);
        if (out_of_range(b, rec)) return fail(FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE);
        if (int rc = write_kept_records(b)) return fail(rc);
    }
    const int64_t recl = b->lub_q_recl;
    if (recl <= 0 || !b->lub_a_buffer || seek_record(b, rec)) return fail(FOR_MSG_DELETE_ERROR);
    b->lub_q_recnum = rec;

    // The filler record, a buffer at a time.
    char *const base = b->lub_a_buffer;
    const char filler = lub_test(b, lub_v_formatted) ? ' ' : 0;
    const int64_t room = recl < b->lub_q_buffer_size ? recl : b->lub_q_buffer_size;
    std::memset(base, filler, static_cast<size_t>(room));
    if (lub_test(b, lub_v_compat_opt)) base[0] = kDeletedMark;
    b->lub_q_cache_end = 0;
    const int64_t at = b->lub_q_buf_file_pos;
    int64_t done = 0;
    bool failed = false;
    while (done < recl && !failed) {
        const int64_t n = recl - done < room ? recl - done : room;
        done += write_pieces(b, base, n, piece_size(b), &failed);
        base[0] = filler;  // the mark leads the record only
    }
    b->lub_q_buf_file_pos = b->lub_q_file_pos = at + done;
    if (failed) return fail(FOR_MSG_DELETE_ERROR);
    b->lub_q_recnum = rec + 1;
    return finish<io::Delete>(blk, b, unit, rec + 1);
}

extern "C" KST_API int for_find(io_stmt_block *blk, int unit, uint64_t ctl, int64_t rec, ...) {
    KST_POSITIONING_BEGIN(rec, io::Find, "for_find", 363, FOR_MSG_A_UDIO_CHILD_ROUTINE_MAY_NOT_USE);
    auto fail = [&](int m) { return io::error_exit(io::Disposition::release, m, b); };

    // Before the connection test: a unit no DEFINE FILE declared gets 26.
    if (!lub_test(b, lub_v_direct)) return fail(FOR_MSG_OPEN_OR_DEFINE_FILE_REQUIRED);
    if (!lub_test(b, lub_v_opened)) {
        if (int rc = io::connect_implicitly(b, ctl, io::kDirUnformattedOut)) return rc;
    }
    if (out_of_range(b, rec)) return fail(FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE);
    if (int rc = write_kept_records(b)) return fail(rc);
    if (seek_record(b, rec)) return fail(FOR_MSG_FIND_ERROR);
    b->lub_q_recnum = rec;
    return finish<io::Find>(blk, b, unit, rec);
}
