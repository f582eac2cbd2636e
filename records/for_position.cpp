// Helpers of the positioning statements (see for_position.h).
#include "records/for_position.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "for_items.h"
#include "for_msg.h"
#include "records/for_records.h"
#include "records/for_file.h"
#include "units/for_request_ids.h"

namespace kst::records {

// Readies a unit for a positioning statement and keeps its descriptor offset, buffer pointers and
// read-ahead flag in step while it moves. A statement enters through begin_positioning, which
// yields the unit or the result to return. Pending output leaves through write_out_keeping_input,
// settle gives back read-ahead and reports the offset, and seek_to moves and then empties the
// buffer through drop_input. A failed tell, read or seek leaves its errno in lub_q_errno.
template <class Stmt>
lub *begin_positioning(io_stmt_block *blk, int unit, uint64_t ctl, io::SpecList spec, io::StmtSource source,
                       int child_msg, int *result) {
    io::Prologue p = Stmt::begin(blk, unit, ctl, spec, source);
    *result = p.result;
    if (!p.unit || p.result) return nullptr;
    units::forget_ended_requests(p.unit);
    if (child_msg && p.unit->lub_w_child_depth > 0) {
        *result = io::error_exit(io::Disposition::release, child_msg, p.unit);
        return nullptr;
    }
    return p.unit;
}

// The template's body is in this source file, so other sources link against these instantiations;
// a statement missing from the list compiles there but fails to link.
#define KST_POSITIONING_STATEMENT(Stmt)                                                                \
    template lub *begin_positioning<Stmt>(io_stmt_block *, int, uint64_t, io::SpecList, io::StmtSource, \
                                          int, int *);
KST_POSITIONING_STATEMENT(io::Backspace)
KST_POSITIONING_STATEMENT(io::Endfile)
KST_POSITIONING_STATEMENT(io::EndOfFile)
KST_POSITIONING_STATEMENT(io::Delete)
KST_POSITIONING_STATEMENT(io::Find)
#undef KST_POSITIONING_STATEMENT

void leave_append_mode(lub *b) {
    lub_clear(b, lub_v_appending);
    const int fl = ::fcntl(b->lub_l_fd, F_GETFL);
    // With O_APPEND set, writes go to the end of the file wherever the descriptor stands, which
    // would undo a reposition. A failed F_GETFL gives -1, whose bits include O_APPEND, hence the
    // sign test.
    if (fl >= 0 && (fl & O_APPEND)) ::fcntl(b->lub_l_fd, F_SETFL, fl & ~O_APPEND);
}

int settle(lub *b, int64_t *pos) {
    if (lub_test(b, lub_v_readahead)) {
        if (for__flush_readahead(b, 0) != 0) return -1;
        *pos = b->lub_q_buf_file_pos;
        return 0;
    }
    const int64_t at = file::tell(b->lub_l_fd);
    if (at < 0) {
        b->lub_q_errno = errno;
        return -1;
    }
    *pos = at;
    return 0;
}

int64_t read_at(lub *b, char *dst, int64_t n, int64_t off) {
    const int64_t got = file::read_at(b->lub_l_fd, dst, n, off);
    if (got < 0) b->lub_q_errno = errno;
    return got;
}

void drop_input(lub *b, int64_t pos) {
    lub_clear(b, lub_v_readahead);
    // Null cursor and high-water pointers leave unread_bytes nothing to count, even if read-ahead
    // is flagged again later.
    b->lub_a_cur = nullptr;
    b->lub_a_rec_start = nullptr;
    b->lub_a_data_end = b->lub_a_buffer;
    b->lub_a_high_water = nullptr;
    b->lub_q_rec_len = 0;
    b->lub_q_buf_read = 0;
    b->lub_q_carry = 0;
    b->lub_q_rec_read = 0;
    b->lub_q_buf_file_pos = b->lub_q_file_pos = pos;
}

int seek_to(lub *b, int64_t off) {
    // A failed seek returns before drop_input, so the buffer and its positions stay as they were.
    if (file::seek(b->lub_l_fd, off, SEEK_SET) < 0) {
        b->lub_q_errno = errno;
        return -1;
    }
    drop_input(b, off);
    return 0;
}

int write_out_keeping_input(lub *b, int64_t *last) {
    *last = -1;
    char *const base = b->lub_a_buffer;
    const uint8_t rt = b->lub_b_rectype;
    const bool layout = rt == LUB_RECTYPE_FIXED || rt == LUB_RECTYPE_VARIABLE || rt == LUB_RECTYPE_VARIABLE4 ||
                        rt == LUB_RECTYPE_STREAM_LF || rt == LUB_RECTYPE_STREAM_CR || rt == LUB_RECTYPE_STREAM_CRLF;
    const bool keep = layout && base && lub_test(b, lub_v_out_pending) && b->lub_a_pending_end > base &&
                      lub_test(b, lub_v_seekable) && !lub_test(b, lub_v_subrecords) &&
                      b->lub_b_carriage != LUB_CC_FORTRAN && !lub_test(b, lub_v_direct);
    // k and first are measured while the pointers still describe the pending output. With
    // lub_a_pending_end 300 bytes in, k is 300; col1 at 204 with a column offset of 4 gives first
    // = 200.
    const int64_t k = keep ? b->lub_a_pending_end - base : 0;
    // A formatted record's column 1 lies its offset after the record's start.
    const char *col1 = b->lub_a_rec_base;
    const int64_t first = keep && col1 && lub_test(b, lub_v_formatted) ? col1 - base - column1_offset(b) : -1;
    if (for__write_output(b, nullptr, 0) == -1) {
        b->lub_q_errno = errno;
        return FOR_MSG_ERROR_DURING_WRITE;
    }
    if (keep) {
        // The buffer's first k bytes are now the k bytes before the
        // descriptor, as after a read that consumed them.
        lub_set(b, lub_v_readahead);
        // Cursor and high water meet at k, as do record start and data end, so unread_bytes gives
        // 0 although the bytes remain for stepping back.
        b->lub_a_cur = b->lub_a_high_water = base + k;
        b->lub_a_rec_start = b->lub_a_data_end = base + k;
        b->lub_q_rec_len = 0;
        b->lub_q_carry = k;
        b->lub_q_buf_read = 0;
        b->lub_q_rec_read = 0;
        if (first >= 0 && first < k) *last = first;
    }
    return 0;
}

int64_t unread_bytes(const lub *b) {
    if (!lub_test(b, lub_v_readahead) || lub_test(b, lub_v_read_in_pieces) || lub_test(b, lub_v_subrec_reading))
        return 0;
    if (b->lub_b_rectype == LUB_RECTYPE_STREAM) {
        const int64_t n = b->lub_a_data_end - b->lub_a_rec_start;
        return b->lub_a_rec_start && n > 0 ? n : 0;
    }
    const char *cur = b->lub_a_cur, *hw = b->lub_a_high_water;
    return cur && hw && hw > cur ? hw - cur : 0;
}

int store_associate(lub *b, int64_t v) {
    void *p = b->lub_a_assocvar;
    if (!p) return 0;
    // memcpy lets the variable lie at an unaligned address. Values too wide for the type lose
    // their high bits: 300 stored in one byte reads back as 44.
    switch (b->lub_b_assocvar_kind) {
    case IO_TYPE_INT1: case IO_TYPE_UINT1: case IO_TYPE_LOGICAL1: {
        const int8_t x = static_cast<int8_t>(v);
        std::memcpy(p, &x, 1);
        return 0;
    }
    case IO_TYPE_INT2: case IO_TYPE_UINT2: case IO_TYPE_LOGICAL2: {
        const int16_t x = static_cast<int16_t>(v);
        std::memcpy(p, &x, 2);
        return 0;
    }
    case IO_TYPE_INT4: case IO_TYPE_UINT4: case IO_TYPE_LOGICAL4: case IO_TYPE_LOGICAL4B: {
        const int32_t x = static_cast<int32_t>(v);
        std::memcpy(p, &x, 4);
        return 0;
    }
    case IO_TYPE_INT8: case IO_TYPE_UINT8: case IO_TYPE_LOGICAL8:
        std::memcpy(p, &v, 8);
        return 0;
    default:
        return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
    }
}

}  // namespace kst::records
