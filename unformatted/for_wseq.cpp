// Unformatted sequential and stream WRITE: the record is built in the unit
// buffer in the layout of the unit's record type and leaves through
// for__put_su; a record too long for the buffer goes straight to the file,
// in subrecords on a standard unformatted connection.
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

// Data bytes one subrecord holds at most.
constexpr int64_t kMaxSubrecord = 0x7FFFFFF7;

bool variable(const lub *b) {
    return b->lub_b_rectype == LUB_RECTYPE_VARIABLE || b->lub_b_rectype == LUB_RECTYPE_VARIABLE4;
}
// Records of this unit may be split into subrecords written straight out.
bool splits(const lub *b) {
    return b->lub_b_rectype == LUB_RECTYPE_VARIABLE4 && b->lub_q_org_code == LUB_ORGCODE_UNF_SEQ;
}
int64_t chunk(const lub *b) { return b->lub_q_block_size > 0 ? b->lub_q_block_size : LUB_DEFAULT_BLOCK_SIZE; }

char *origin(lub *b) { return b->lub_a_pending_end ? b->lub_a_pending_end : b->lub_a_buffer; }

// Bytes the framing adds after the data.
int64_t tail_room(const lub *b) {
    switch (b->lub_b_rectype) {
    case LUB_RECTYPE_VARIABLE:
    case LUB_RECTYPE_VARIABLE4: return 4;
    case LUB_RECTYPE_SEGMENTED:
    case LUB_RECTYPE_STREAM_LF:
    case LUB_RECTYPE_STREAM_CR: return 1;
    case LUB_RECTYPE_STREAM_CRLF: return 2;
    default: return 0;
    }
}

char *limit(lub *b) {
    if (b->lub_b_rectype == LUB_RECTYPE_FIXED) return origin(b) + b->lub_q_recl;
    if (b->lub_b_rectype == LUB_RECTYPE_SEGMENTED) {
        // A segment holds the record room less its two control words.
        char *seg = b->lub_a_rec_base + b->lub_q_recl;
        char *end = b->lub_a_buffer + b->lub_q_buffer_size - 1;
        return seg < end ? seg : end;
    }
    char *end = b->lub_a_buffer + b->lub_q_buffer_size - tail_room(b);
    if (lub_test(b, lub_v_subrecords)) {
        // Buffered bytes of a record written straight out stay within the
        // open subrecord.
        char *sub = b->lub_a_buffer + 4 + (kMaxSubrecord - b->lub_q_subrec_written);
        if (sub < end) return sub;
    }
    return end;
}

void put_le16(char *p, uint16_t v) {
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>(v >> 8);
}

int write_failed(lub *b) {
    b->lub_q_errno = errno;
    return FOR_MSG_ERROR_DURING_WRITE;
}

// The file offset where the next byte the unit writes will land.
int64_t next_offset(lub *b) {
    const off_t at = kst::file::seek(b->lub_l_fd, 0, SEEK_CUR);
    if (at < 0) return -1;
    const int64_t kept = lub_test(b, lub_v_out_pending) && b->lub_a_pending_end ? b->lub_a_pending_end - b->lub_a_buffer : 0;
    return at + kept;
}

int put_word_at(lub *b, int64_t off, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    if (lub_test(b, lub_v_byteswap)) u = __builtin_bswap32(u);
    if (!kst::file::write_at(b->lub_l_fd, &u, 4, off)) return write_failed(b);
    return 0;
}

int raw_out(lub *b, const void *p, int64_t n) {
    if (n <= 0) return 0;
    return for__write_output(b, p, n) == -1 ? write_failed(b) : 0;
}

// Direct writing of a splitting VARIABLE record.  The record's leading
// word lies in the file at lub_q_subrec_hdr_pos, lub_q_subrec_written data
// bytes of the open subrecord follow it, and lub_q_subrec_count subrecords
// are complete; the buffer holds further data from base + 4.
int direct_out(lub *b, const char *p, int64_t n) {
    while (n > 0) {
        if (b->lub_q_subrec_written == kMaxSubrecord) {
            // Close the full subrecord; more of the record follows.
            int32_t trail = static_cast<int32_t>(kMaxSubrecord);
            if (b->lub_q_subrec_count) trail = -trail;
            uint32_t u = static_cast<uint32_t>(trail);
            if (lub_test(b, lub_v_byteswap)) u = __builtin_bswap32(u);
            if (int rc = raw_out(b, &u, 4)) return rc;
            if (int rc = put_word_at(b, b->lub_q_subrec_hdr_pos, -static_cast<int32_t>(kMaxSubrecord))) return rc;
            ++b->lub_q_subrec_count;
            const int64_t at = next_offset(b);
            if (at < 0) return write_failed(b);
            b->lub_q_subrec_hdr_pos = at;
            const uint32_t zero = 0;
            if (int rc = raw_out(b, &zero, 4)) return rc;
            b->lub_q_subrec_written = 0;
        }
        int64_t piece = kMaxSubrecord - b->lub_q_subrec_written;
        if (piece > n) piece = n;
        if (int rc = raw_out(b, p, piece)) return rc;
        b->lub_q_subrec_written += piece;
        p += piece;
        n -= piece;
    }
    return 0;
}

// Starts writing the current record straight to the file: what the buffer
// holds of it (with the room of its leading word) goes out first.
int begin_direct(lub *b) {
    char *start = origin(b);
    const int64_t at = next_offset(b);
    if (at < 0) return write_failed(b);
    b->lub_q_subrec_hdr_pos = at;
    b->lub_q_subrec_written = 0;
    b->lub_q_subrec_count = 0;
    lub_set(b, lub_v_subrecords);
    const int64_t data = b->lub_a_rec_start - (start + 4);
    // The leading word goes out as a placeholder, patched when the
    // subrecord ends.
    std::memset(start, 0, 4);
    if (int rc = raw_out(b, start, 4)) return rc;
    if (int rc = direct_out(b, start + 4, data)) return rc;
    b->lub_a_pending_end = nullptr;
    lub_clear(b, lub_v_out_pending);
    b->lub_a_rec_base = b->lub_a_buffer;
    b->lub_a_rec_start = b->lub_a_buffer + 4;
    return 0;
}

// Writes what the buffer holds of a directly written record.
int drain_direct(lub *b) {
    char *from = b->lub_a_buffer + 4;
    const int64_t n = b->lub_a_rec_start - from;
    b->lub_a_rec_start = from;
    return direct_out(b, from, n);
}

// Ends the current segment of a SEGMENTED record and opens the next.
int next_segment(lub *b) {
    char *seg = b->lub_a_rec_base;
    put_le16(seg + 2, b->lub_q_subrec_count == 0 ? 1 : 0);
    if (int rc = for__put_su(b)) return rc;
    ++b->lub_q_subrec_count;
    seg = origin(b);
    b->lub_a_rec_base = seg;
    b->lub_a_rec_start = seg + 4;
    return 0;
}

// Room for n more bytes at the fill pointer, or 1 when the bytes are to go
// straight to the file; 0 or a message number otherwise.
int room_for(lub *b, int64_t n, bool *direct) {
    *direct = false;
    if (b->lub_a_rec_start + n <= limit(b)) return 0;
    const uint8_t rt = b->lub_b_rectype;
    if (rt == LUB_RECTYPE_FIXED) return FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD;
    if (rt == LUB_RECTYPE_STREAM) {
        // Stream data has no framing: what is buffered goes out first.
        char *start = origin(b);
        if (b->lub_a_rec_start > start) {
            if (int rc = for__put_su(b)) return rc;
        }
        if (n >= chunk(b) || b->lub_a_rec_start + n > limit(b)) *direct = true;
        return 0;
    }
    if (splits(b)) {
        if (lub_test(b, lub_v_subrecords)) {
            if (int rc = drain_direct(b)) return rc;
            if (b->lub_a_rec_start + n > limit(b)) *direct = true;
            return 0;
        }
        const int64_t used = b->lub_a_rec_start - origin(b);
        if (used + n + 4 > chunk(b)) {
            if (int rc = begin_direct(b)) return rc;
            if (b->lub_a_rec_start + n > limit(b)) *direct = true;
            return 0;
        }
    }
    // Grow the buffer by the shortfall, at least 512 bytes or an eighth.
    const int64_t need = b->lub_a_rec_start + n - limit(b);
    int64_t want = b->lub_q_buffer_size / 8;
    if (want < 512) want = 512;
    if (want < need) want = need;
    b->lub_a_data_end = b->lub_a_buffer + b->lub_q_buffer_size;
    const uint32_t rc = for__adjust_buffer(b, (need + 15) & ~int64_t{15}, (want + 15) & ~int64_t{15});
    if (rc == 0 && b->lub_a_rec_start + n <= limit(b)) return 0;
    return FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD;
}

// Copies count elements of n bytes into the record, converted for the file.
int put_elements(lub *b, const io_item_rec &item, Conv conv, const char *src, int64_t n, int64_t count) {
    const uint8_t rt = b->lub_b_rectype;
    if (conv == Conv::copy) {
        int64_t left = n * count;
        while (left > 0) {
            int64_t fit = limit(b) - b->lub_a_rec_start;
            if (rt == LUB_RECTYPE_SEGMENTED && fit < left) {
                if (fit > 0) {
                    std::memcpy(b->lub_a_rec_start, src, static_cast<size_t>(fit));
                    b->lub_a_rec_start += fit;
                    src += fit;
                    left -= fit;
                }
                if (int rc = next_segment(b)) return rc;
                continue;
            }
            bool direct = false;
            if (fit < left) {
                if (int rc = room_for(b, left, &direct)) return rc;
            }
            if (direct) {
                if (rt == LUB_RECTYPE_STREAM) {
                    // The write-out takes the kept records with it: the
                    // fill pointer must not point past them any more.
                    const int rc = raw_out(b, src, left);
                    b->lub_a_rec_start = origin(b);
                    return rc;
                }
                return direct_out(b, src, left);
            }
            std::memcpy(b->lub_a_rec_start, src, static_cast<size_t>(left));
            b->lub_a_rec_start += left;
            left = 0;
        }
        return 0;
    }
    // Element by element, through a scratch area when the buffer is full.
    for (int64_t k = 0; k < count; ++k, src += n) {
        alignas(16) char scratch[64];
        char *dst = b->lub_a_rec_start;
        const bool fits = dst + n <= limit(b);
        char *to = fits ? dst : scratch;
        if (conv == Conv::reverse) reverse_copy(to, src, n, 1);
        else foreign_out(b, item, src, n, to);
        if (fits) {
            b->lub_a_rec_start += n;
        } else if (int rc = put_elements(b, item, Conv::copy, to, n, 1)) {
            return rc;
        }
    }
    return 0;
}

// Bulk reversal of a long run: converted a buffer-full at a time.
int put_run(lub *b, const io_item_rec &item, Conv conv, const Piece &p) {
    if (byte_blocked(b)) {
        if (conv == Conv::copy) return bb_put(b, p.addr, p.n * p.count);
        for (int64_t k = 0; k < p.count; ++k) {
            alignas(16) char scratch[64];
            const char *src = p.addr + k * p.n;
            if (conv == Conv::reverse) reverse_copy(scratch, src, p.n, 1);
            else foreign_out(b, item, src, p.n, scratch);
            if (int rc = bb_put(b, scratch, p.n)) return rc;
        }
        return 0;
    }
    if (conv == Conv::reverse && p.count > 1) {
        int64_t done = 0;
        while (done < p.count) {
            int64_t fit = (limit(b) - b->lub_a_rec_start) / p.n;
            if (fit <= 0) {
                if (int rc = put_elements(b, item, conv, p.addr + done * p.n, p.n, 1)) return rc;
                ++done;
                continue;
            }
            if (fit > p.count - done) fit = p.count - done;
            reverse_copy(b->lub_a_rec_start, p.addr + done * p.n, p.n, fit);
            b->lub_a_rec_start += fit * p.n;
            done += fit;
        }
        return 0;
    }
    return put_elements(b, item, conv, p.addr, p.n, p.count);
}

// Sets up the record area of a new record.
void begin_record(lub *b) {
    char *start = origin(b);
    b->lub_a_rec_base = start;
    lub_clear(b, lub_v_subrecords);
    b->lub_q_subrec_written = 0;
    b->lub_q_subrec_count = 0;
    b->lub_q_subrec_room = -1;
    switch (b->lub_b_rectype) {
    case LUB_RECTYPE_VARIABLE:
    case LUB_RECTYPE_VARIABLE4: b->lub_a_rec_start = start + 4; break;
    case LUB_RECTYPE_SEGMENTED: b->lub_a_rec_start = start + 4; break;
    default: b->lub_a_rec_start = start; break;
    }
}

// Completes the record: framing, the write, the record count.
int end_record(lub *b) {
    if (byte_blocked(b)) {
        if (int rc = bb_end_record(b)) return rc;
        if (b->lub_q_recnum != LUB_RECNUM_UNKNOWN) ++b->lub_q_recnum;
        no_current_record(b);
        return 0;
    }
    const uint8_t rt = b->lub_b_rectype;
    if (rt == LUB_RECTYPE_SEGMENTED) put_le16(b->lub_a_rec_base + 2, b->lub_q_subrec_count == 0 ? 3 : 2);
    if (lub_test(b, lub_v_subrecords)) {
        // put_su back-patches the leading word in the file and writes the
        // rest of the last subrecord from base + 4.
        b->lub_a_pending_end = nullptr;
    }
    // A VARIABLE record that is never split has only its 32-bit length words.
    if (variable(b) && !lub_test(b, lub_v_subrecords) && b->lub_a_rec_start - (origin(b) + 4) > kMaxSubrecord)
        return FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD;
    if (rt == LUB_RECTYPE_FIXED || rt == LUB_RECTYPE_SEGMENTED || variable(b)) {
        // put_su needs its framing bytes inside the buffer.
        if (b->lub_a_rec_start + tail_room(b) > b->lub_a_buffer + b->lub_q_buffer_size)
            return FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD;
    }
    const int rc = for__put_su(b);
    lub_clear(b, lub_v_subrecords);
    b->lub_q_subrec_count = 0;
    no_current_record(b);
    if (rc) return rc;
    if (b->lub_q_recnum != LUB_RECNUM_UNKNOWN) ++b->lub_q_recnum;
    return 0;
}

// The end item: the record goes out (a child's stays its parent's).
int end_write(io_stmt_block *blk, lub *b) {
    if (b->lub_w_child_depth == 0) {
        if (int rc = end_record(b)) return fail(b, rc);
    }
    return finish(blk, b);
}

// The whole statement for one native item whose record, just begun, fits
// the buffer and stays kept there: the bytes, the length words, the count.
// False, with nothing done, for any other.
bool write_lone(io_stmt_block *blk, lub *b, const Lone &x, int *result) {
    char *const start = b->lub_a_rec_base;
    char *const fill = start + 4 + x.len;
    if (!native(b) || !variable(b) || x.len > kMaxSubrecord || b->lub_a_rec_start != start + 4 ||
        !records::keeps_variable(b, start, fill))
        return false;
    copy_item(start + 4, x.addr, x.len);
    b->lub_a_rec_start = fill;
    const int rc = records::put_kept_variable(b, start, fill);
    no_current_record(b);
    if (rc) {
        *result = fail(b, rc);
        return true;
    }
    if (b->lub_q_recnum != LUB_RECNUM_UNKNOWN) ++b->lub_q_recnum;
    *result = finish(blk, b);
    return true;
}

int write_items(io_stmt_block *blk, lub *b, const uint8_t *desc, const uint64_t *args) {
    for (;;) {
        io_item_rec item;  // the decoder writes every field
        io_item_shape shape;
        const Step step = next_item<true>(b, desc, args, item, shape);
        if (step.next == Next::stop) return step.ret;
        if (step.next == Next::end) return end_write(blk, b);
        const Conv conv = conversion(b, item);
        const int rc = walk(item, shape, [&](const Piece &p) { return put_run(b, item, conv, p); });
        if (rc) return fail(b, rc);
    }
}

// The statement from the point where its unit is held and checked.
int write_held(io_stmt_block *blk, lub *b, const uint8_t *desc, const uint64_t *args) {
    if (blk) blk->io_a_lub = b;
    const bool child = b->lub_w_child_depth > 0;
    if (lub_test(b, lub_v_stream) && b->lub_q_pos != b->lub_q_file_pos && !child) {
        if (int rc = records::position_stream(b, FOR_MSG_ERROR_DURING_WRITE)) return fail(b, rc);
    }
    if (!child) {
        if (records::drop_readahead(b) != 0) return fail(b, FOR_MSG_ERROR_DURING_WRITE);
        lub_clear(b, lub_v_readahead);
        const uint8_t rt = b->lub_b_rectype;
        if (rt < LUB_RECTYPE_FIXED || rt > LUB_RECTYPE_STREAM_CRLF) {
            for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_wseq", 395);
            return fail(b, FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE);
        }
        begin_record(b);
        if (byte_blocked(b)) {
            bb_begin_write(b);
        } else if (Lone x; lone_item(desc, args, &x)) {
            int rc = 0;
            if (write_lone(blk, b, x, &rc)) return rc;
        }
    }
    return write_items(blk, b, desc, args);
}

// The statement with its specifier list.
__attribute__((noinline)) int write_general(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc,
                                            const uint64_t *args, const io::SpecList &spec) {
    int result = 0;
    lub *b = begin<true, false>(blk, unit, ctl, spec.desc, spec.args, "for_wseq", &result);
    return b ? write_held(blk, b, desc, args) : result;
}

// The unit state in which a one-item WRITE frames its record in the buffer
// and keeps it there: connected, writable, unformatted and sequential,
// native, nothing read ahead, no truncation owed, buffered, no continued
// record open; VARIABLE records of a plain unit.
constexpr ConnectionNeed kWriteConnection = connection_need(LUB_OPEN_CONNECTED | LUB_OPEN_READONLY, LUB_OPEN_CONNECTED,
                                                            LUB_FORM_FORMATTED, LUB_ACC_DIRECT | LUB_ACC_STREAM);
constexpr FlagNeed kWriteConvert{&lub::lub_b_flags_convert,
                                 LUB_CVT_NOT_PLAIN | LUB_CVT_READAHEAD | LUB_CVT_TRUNCATE | LUB_CVT_NONNATIVE |
                                     LUB_CVT_BYTESWAP,
                                 0};
constexpr FlagNeed kWriteBuf{&lub::lub_b_flags_buf, LUB_BUF_BUFFERED, LUB_BUF_BUFFERED};
constexpr FlagNeed kWriteSubrec{&lub::lub_b_flags_subrec, LUB_SUB_SIGN, 0};
constexpr FlagNeed kWriteOverrides{&lub::lub_b_overrides, LUB_OVR_DECIMAL | LUB_OVR_DELIM | LUB_OVR_ROUND | LUB_OVR_SIGN, 0};

// records::granule_due from the buffer size and the file offsets at hand:
// the kept bytes, from at to end, reach a granule boundary.
[[gnu::always_inline]] inline bool granule_reached(int64_t size, int64_t at, int64_t end) {
    // The usual buffer's granule is the largest: a constant mask.
    if (size >= 2 * records::kMaxGranule) return (end & ~(records::kMaxGranule - 1)) > at;
    if (size < records::kGranuleBuffer) return false;
    return (end & ~(records::granule(size) - 1)) > at;
}

[[gnu::always_inline]] inline bool plain_writer(const lub *b) {
    const uint8_t rt = b->lub_b_rectype;
    return flags_are(b, kWriteConnection, kWriteConvert, kWriteBuf, kWriteSubrec, kWriteOverrides) && (rt == LUB_RECTYPE_VARIABLE || rt == LUB_RECTYPE_VARIABLE4) &&
           b->lub_q_org_code != LUB_ORGCODE_UNF_SEQ_BB && b->lub_l_write_errno == 0;
}

// WRITE (u) x of a statement with no specifier list: one item's record
// framed straight into the buffer and kept there, as the general path
// leaves it.  Any other list or unit state goes to the general path before
// anything is changed but the statement head.
[[gnu::always_inline]] inline int write_plain(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc,
                                          const uint64_t *args) {
    Lone x;
    if (!one_item(desc, args, &x)) return write_general(blk, unit, ctl, desc, args, {});
    int result = 0;
    units::Hold how;
    lub *b = hold_plain<true>(blk, unit, ctl, &result, &how);
    if (!b) return result;
    char *const base = b->lub_a_buffer;
    char *const start = b->lub_a_pending_end ? b->lub_a_pending_end : base;
    const int64_t count = x.len + 8;
    const int64_t size = b->lub_q_buffer_size;
    const int64_t recl = b->lub_q_recl;
    if (__builtin_expect(!plain_writer(b) || x.len > kMaxSubrecord || base + size <= start + count + 2 * recl, 0)) {
        b = checked<true, false>(b, ctl, 0, &result);
        return b ? write_held(blk, b, desc, args) : result;
    }
    io::count_fast_case();
    char *const end = start + count;
    // The file offset of the record's end: the granule test below needs it,
    // and the copies into the buffer may alias any field.
    const int64_t at = b->lub_q_buf_file_pos;
    const int64_t file_end = at + (end - base);
    const uint32_t n = static_cast<uint32_t>(x.len);
    std::memcpy(start, &n, 4);
    copy_item(start + 4, x.addr, x.len);
    std::memcpy(end - 4, &n, 4);
    b->lub_a_rec_base = start;
    lub_clear(b, lub_v_subrecords);
    b->lub_q_subrec_count = 0;
    b->lub_q_subrec_room = -1;
    b->lub_q_buf_read = 0;
    b->lub_q_rec_read = 0;
    // Kept as records::keep_record keeps it.
    b->lub_a_pending_end = end;
    lub_set(b, lub_v_out_pending);
    b->lub_a_data_end += recl;
    b->lub_q_file_pos += count;
    lub_clear(b, lub_v_in_record);
    b->lub_a_fmt_fill = nullptr;
    no_current_record(b);
    int kept = 1;
    if (__builtin_expect(granule_reached(size, at, file_end), 0)) {
        kept = records::flush_granule(b);
        b->lub_a_rec_start = b->lub_a_pending_end ? b->lub_a_pending_end : base;
    } else {
        b->lub_a_rec_start = end;
    }
    if (kept == -1) {
        b->lub_q_errno = errno;
        // The link the general path makes: only the error exit reads it.
        if (blk) blk->io_a_lub = b;
        return fail(b, FOR_MSG_ERROR_DURING_WRITE);
    }
    if (b->lub_q_recnum != LUB_RECNUM_UNKNOWN) ++b->lub_q_recnum;
    return finish_plain(blk, b, how);
}

}  // namespace
}  // namespace kst::uf

extern "C" {

KST_API int for_write_seq_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args) {
    lub *b = blk ? blk->io_a_lub : nullptr;
    if (!b) return 0;
    return kst::uf::write_items(blk, b, desc, args);
}

KST_API int for_write_seq(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc, const uint64_t *args,
                         ...) {
    // Nothing to take from the variable part: straight on.
    if (kst::uf::plain_control(ctl)) return kst::uf::write_plain(blk, unit, ctl, desc, args);
    kst::io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, args, spec);
    return kst::uf::write_general(blk, unit, ctl, desc, args, spec);
}

}  // extern "C"
