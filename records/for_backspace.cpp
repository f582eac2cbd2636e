// BACKSPACE: back before the record read or written last.  Records carry
// their framing at their end or not at all, so each record type finds the
// start of the record before the unit's position in its own way: inside the
// buffer when the record is still there (no system call), else by reading
// the file backwards from the position (forwards from the start for
// SEGMENTED files, whose segments are framed only in front).
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "for_core.h"
#include "for_file_info.h"
#include "for_msg.h"
#include "for_units.h"
#include "records/for_position.h"
#include "records/for_records.h"
#include "records/for_stmt.h"

using namespace kst;
using namespace kst::records;

namespace {

constexpr char CR = 0x0D, LF = 0x0A;
constexpr int kFail = FOR_MSG_BACKSPACE_ERROR;
constexpr uint8_t kBbContinued = 0x81, kBbFileEnd = 0x82;

bool swap_words(const lub *b) { return lub_test(b, lub_v_byteswap); }

int32_t word_at(const char *p, bool swap) {
    uint32_t u;
    std::memcpy(&u, p, 4);
    if (swap) u = __builtin_bswap32(u);
    return static_cast<int32_t>(u);
}

// The buffered input is usable for a step back inside it: read-ahead with
// the cursor (the start of the next record) inside the data.
bool buffered_input(const lub *b) {
    const char *base = b->lub_a_buffer;
    const char *cur = b->lub_a_cur, *hw = b->lub_a_high_water;
    return lub_test(b, lub_v_readahead) && base && cur && hw && hw >= base &&
           hw <= base + b->lub_q_buffer_size && cur >= base && cur <= hw + 1 &&
           !lub_test(b, lub_v_read_in_pieces) && !lub_test(b, lub_v_subrec_reading);
}

void cursor_to(lub *b, char *p) {
    b->lub_a_cur = p;
    b->lub_a_rec_start = b->lub_a_data_end = p;
    b->lub_q_rec_len = b->lub_a_high_water - p;
}

// ---- STREAM_LF, STREAM_CR, STREAM_CRLF ----

// The byte just before the position ends the record stepped over (or is
// its last byte, for a last line without terminator): the record starts
// after the terminator before it.  The CR of a CR LF pair stays with its
// record.
// last: where the writer's last record starts in the buffer, or -1.
bool text_in_buffer(lub *b, char t, int64_t last) {
    if (!buffered_input(b)) return false;
    char *base = b->lub_a_buffer;
    char *p = b->lub_a_cur > b->lub_a_high_water ? b->lub_a_high_water : b->lub_a_cur;
    if (p - base < 2) return false;
    const void *q = ::memrchr(base, t, static_cast<size_t>(p - 1 - base));
    if (!q) {
        if (last != 0) return false;
        // The record written last starts the buffer.
        cursor_to(b, base);
        return true;
    }
    cursor_to(b, static_cast<char *>(const_cast<void *>(q)) + 1);
    return true;
}

// From the file: blocks of one buffer read backwards from pos.  When the
// record starts in the first block read (the one that ends at the
// position), that block stays in the buffer as read-ahead.
int text_in_file(lub *b, char t, int64_t pos) {
    char *const base = b->lub_a_buffer;
    const int64_t size = b->lub_q_buffer_size;
    int64_t end = pos;
    bool first = true;
    while (end > 0) {
        const int64_t from = end > size ? end - size : 0;
        const int64_t n = read_at(b, base, end - from, from);
        if (n != end - from) {
            if (n >= 0) b->lub_q_errno = 0;
            return kFail;
        }
        const int64_t scan = first ? n - 1 : n;
        const void *q = scan > 0 ? ::memrchr(base, t, static_cast<size_t>(scan)) : nullptr;
        if (q || from == 0) {
            const int64_t start = q ? from + (static_cast<const char *>(q) - base) + 1 : 0;
            if (!first) return seek_to(b, start) ? kFail : 0;
            drop_input(b, from);
            lub_set(b, lub_v_readahead);
            b->lub_a_high_water = base + n;
            b->lub_q_buf_read = n;
            cursor_to(b, base + (start - from));
            return 0;
        }
        end = from;
        first = false;
    }
    return seek_to(b, 0) ? kFail : 0;
}

// ---- VARIABLE, with subrecords ----

// A trailing length word below the position gives its (sub)record's start;
// a negative one says that a subrecord of the same record comes before.
bool variable_in_buffer(lub *b) {
    if (!buffered_input(b) || b->lub_a_cur > b->lub_a_high_water) return false;
    char *const base = b->lub_a_buffer;
    char *p = b->lub_a_cur;
    const bool swap = swap_words(b);
    for (;;) {
        if (p - base < 4) return false;
        const int32_t w = word_at(p - 4, swap);
        if (w == INT32_MIN) return false;
        const int64_t len = w < 0 ? -static_cast<int64_t>(w) : w;
        if (p - base < len + 8) return false;
        p -= len + 8;
        if (w >= 0) break;
    }
    cursor_to(b, p);
    return true;
}

// From the file: one read of each trailing word it steps over.
int variable_in_file(lub *b, int64_t pos) {
    const bool swap = swap_words(b);
    for (;;) {
        if (pos < 8) {
            b->lub_q_errno = 0;
            return kFail;
        }
        char w[4];
        const int64_t n = read_at(b, w, 4, pos - 4);
        if (n != 4) {
            if (n >= 0) b->lub_q_errno = 0;
            return kFail;
        }
        const int32_t v = word_at(w, swap);
        const int64_t len = v < 0 ? -static_cast<int64_t>(v) : v;
        if (v == INT32_MIN || pos - 8 < len) {
            b->lub_q_errno = 0;
            return kFail;
        }
        pos -= len + 8;
        if (v >= 0) break;
    }
    return seek_to(b, pos) ? kFail : 0;
}

// ---- FIXED ----

bool fixed_in_buffer(lub *b) {
    const int64_t recl = b->lub_q_recl;
    if (recl <= 0 || !buffered_input(b) || b->lub_a_cur > b->lub_a_high_water) return false;
    if (b->lub_a_cur - b->lub_a_buffer < recl) return false;
    cursor_to(b, b->lub_a_cur - recl);
    return true;
}

int step_back_bytes(lub *b, int64_t pos, int64_t d) {
    if (pos < d) {
        b->lub_q_errno = 0;
        return kFail;
    }
    return seek_to(b, pos - d) ? kFail : 0;
}

// ---- SEGMENTED: forward from the start of the file ----

// A window of the file in the unit buffer, for reading it forwards.
struct Window {
    lub *b;
    int64_t from = 0, len = 0;
    // Makes the n bytes at off available: a pointer to them, or null at the
    // end of the file or on an error (errno kept).
    const char *at(int64_t off, int64_t n) {
        if (off >= from && off + n <= from + len) return b->lub_a_buffer + (off - from);
        const int64_t got = read_at(b, b->lub_a_buffer, b->lub_q_buffer_size, off);
        if (got < 0) return nullptr;
        from = off;
        len = got;
        if (got < n) {
            b->lub_q_errno = 0;
            return nullptr;
        }
        return b->lub_a_buffer;
    }
};

// Every segment counts at least one byte after its count word, its control
// word is one of four, and the walk ends at the position: a damaged file
// stops it with an error, never a loop.
int segmented(lub *b, int64_t pos) {
    Window win{b};
    int64_t start = 0;  // of the record being walked
    int64_t at = 0;     // of its next segment
    for (;;) {
        const char *h = win.at(at, 4);
        if (!h) return kFail;
        const int64_t count = static_cast<uint8_t>(h[0]) | (static_cast<uint8_t>(h[1]) << 8);
        if (count <= 0) {
            b->lub_q_errno = 0;
            return kFail;
        }
        const int16_t control = static_cast<int16_t>(static_cast<uint8_t>(h[2]) | (static_cast<uint8_t>(h[3]) << 8));
        // A segment is first (1), middle (0), last (2) or the only one (3);
        // a count of 1 is the endfile record.
        if (count != 1 && (control < 0 || control > 3)) {
            b->lub_q_errno = 0;
            return kFail;
        }
        at += 2 + count + (count & 1);
        const bool last = count == 1 || control == 2 || control == 3;
        if (!last) {
            if (at >= pos) {
                b->lub_q_errno = 0;
                return kFail;
            }
            continue;
        }
        if (at >= pos) return seek_to(b, start) ? kFail : 0;
        start = at;
    }
}

// ---- the byte-blocked layout ----

// Backwards over block control bytes: the last block of a record ends with
// its count (0 to 128), every block before it with 0x81.  The file starts
// with 'K'; its end mark 0x82, written when the unit was last written, is
// stepped over.
int byte_blocked(lub *b, int64_t pos) {
    if (pos <= 1) return 0;
    char *const base = b->lub_a_buffer;
    const int64_t size = b->lub_q_buffer_size;
    int64_t from = 0, len = 0;
    auto byte_at = [&](int64_t off, uint8_t *c) {
        if (off < from || off >= from + len) {
            from = off + 1 > size ? off + 1 - size : 0;
            len = read_at(b, base, off + 1 - from, from);
            if (len != off + 1 - from) {
                if (len >= 0) b->lub_q_errno = 0;
                len = 0;
                return false;
            }
        }
        *c = static_cast<uint8_t>(base[off - from]);
        return true;
    };
    int64_t i = pos - 1;
    bool first = true;
    int64_t start;
    for (;;) {
        if (i <= 0) {
            if (i < 0) {
                b->lub_q_errno = 0;
                return kFail;
            }
            start = 1;
            break;
        }
        uint8_t c = 0;
        if (!byte_at(i, &c)) return kFail;
        if (c == kBbFileEnd && first) {
            --i;
            continue;
        }
        if (first || c == kBbContinued) {
            i -= (c < 128 ? c : 128) + 2;
            first = false;
            continue;
        }
        start = i + 1;
        break;
    }
    return seek_to(b, start) ? kFail : 0;
}

// The step back of the unit's record type from the position; 0 or a
// message number.
int step_back(lub *b, int64_t last) {
    const uint8_t rt = b->lub_b_rectype;
    switch (rt) {
    case LUB_RECTYPE_STREAM_LF:
    case LUB_RECTYPE_STREAM_CR:
    case LUB_RECTYPE_STREAM_CRLF: {
        const char t = rt == LUB_RECTYPE_STREAM_CR ? CR : LF;
        if (text_in_buffer(b, t, last)) return 0;
        int64_t pos = 0;
        if (settle(b, &pos)) return kFail;
        return pos == 0 ? 0 : text_in_file(b, t, pos);
    }
    case LUB_RECTYPE_VARIABLE:
    case LUB_RECTYPE_VARIABLE4: {
        if (variable_in_buffer(b)) return 0;
        int64_t pos = 0;
        if (settle(b, &pos)) return kFail;
        return pos == 0 ? 0 : variable_in_file(b, pos);
    }
    case LUB_RECTYPE_FIXED: {
        if (fixed_in_buffer(b)) return 0;
        int64_t pos = 0;
        if (settle(b, &pos)) return kFail;
        return pos == 0 ? 0 : step_back_bytes(b, pos, b->lub_q_recl > 0 ? b->lub_q_recl : pos);
    }
    case LUB_RECTYPE_SEGMENTED: {
        int64_t pos = 0;
        if (settle(b, &pos)) return kFail;
        return pos == 0 ? 0 : segmented(b, pos);
    }
    case LUB_RECTYPE_STREAM: {
        const bool bb = b->lub_q_org_code == LUB_ORGCODE_UNF_SEQ_BB;
        if (!bb && lub_test(b, lub_v_growable_rec) && b->lub_q_org_code != LUB_ORGCODE_BIN_SEQ) {
            b->lub_q_errno = 0;
            return kFail;
        }
        int64_t pos = 0;
        if (settle(b, &pos)) return bb ? FOR_MSG_ERROR_DURING_WRITE : kFail;
        if (bb) return byte_blocked(b, pos);
        if (pos == 0) return 0;
        // A binary file moves back one byte.
        const int64_t d = b->lub_q_org_code == LUB_ORGCODE_BIN_SEQ ? 1 : b->lub_q_recl;
        return step_back_bytes(b, pos, d > 0 ? d : 1);
    }
    default:
        for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_backspace", 2152);
        return FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE;
    }
}

// Near the start: the unit stands before its first record (nothing to do)
// or after it (back to offset 0).  True when that settled the statement.
bool near_start(lub *b, int *rc) {
    const int64_t r = b->lub_q_recnum;
    *rc = 0;
    if (static_cast<uint64_t>(r) > 2) return false;
    if (b->lub_q_org_code == LUB_ORGCODE_UNF_SEQ_BB && b->lub_b_rectype == LUB_RECTYPE_STREAM) return false;
    if (r < 2) return true;
    if (seek_to(b, 0)) {
        *rc = kFail;
        return true;
    }
    b->lub_q_recnum = 1;
    lub_clear(b, lub_v_recnum_unknown);
    return true;
}

}  // namespace

extern "C" KST_API int for_backspace(io_stmt_block *blk, int unit, uint64_t ctl, ...) {
    KST_POSITIONING_BEGIN(ctl, io::Backspace, "for_backspace", 510,
                          FOR_MSG_BACKSPACE_OPERATION_IS_FORBIDDEN_WHILE_IN_CHILD);
    const bool connected = lub_test(b, lub_v_opened);
    int64_t last = -1;
    if (connected) {
        if (int rc = records::write_out_keeping_input(b, &last)) return io::error_exit(io::Disposition::release, rc, b);
        // What was just appended lies right before the descriptor.
        records::leave_append(b);
    }
    if (lub_test(b, lub_v_stream) && !lub_test(b, lub_v_formatted))
        return io::error_exit(io::Disposition::release, FOR_MSG_BACKSPACE_STATEMENT_MAY_NOT_BE_APPLIED_TO, b);

    // After the end of the file was taken the unit stands at the end mark
    // or after the last record; the next READ meets the end again.
    const bool at_end = lub_test(b, lub_v_eof_taken);
    if (connected && !at_end) {
        if (b->lub_b_organization != LUB_ORG_SEQUENTIAL ||
            (lub_test(b, lub_v_direct) && !lub_test(b, lub_v_nonadv_dollar)))
            return io::error_exit(io::Disposition::release, kFail, FOR_MSG_OPERATION_REQUIRES_SEQUENTIAL_FILE_ORGANIZATION_AND_ACCESS, b);
        if (!lub_test(b, lub_v_seekable))
            return io::error_exit(io::Disposition::release, kFail, FOR_MSG_OPERATION_REQUIRES_FILE_TO_BE_ON_DISK, b);
        if (lub_test(b, lub_v_unf_rec_pending)) {
            if (int rc = for__finish_ufseq_write(b)) return io::error_exit(io::Disposition::release, rc, b);
            lub_clear(b, lub_v_unf_rec_pending);
            if (for__write_output(b, nullptr, 0) == -1) {
                b->lub_q_errno = errno;
                return io::error_exit(io::Disposition::release, FOR_MSG_ERROR_DURING_WRITE, b);
            }
        }
        int rc = 0;
        if (!near_start(b, &rc)) {
            const int64_t r = b->lub_q_recnum;
            rc = step_back(b, last);
            if (rc == 0) {
                b->lub_q_recnum = r > 0 ? r - 1 : LUB_RECNUM_UNKNOWN;
                lub_clear(b, lub_v_recnum_unknown);
            }
        }
        if (rc) return io::error_exit(io::Disposition::release, rc, b);
    }
    if (connected && !lub_test(b, lub_v_stream) && !(lub_test(b, lub_v_direct) && lub_test(b, lub_v_nonadv_dollar)))
        lub_set(b, lub_v_truncate_after_write);
    if (b->lub_a_file_info) b->lub_a_file_info->lf_b_child_io = 0;
    return io::Backspace::end(blk, b, unit);
}
