// Ending an output record: the record built in the unit's buffer is framed
// for its record type and carriage control and handed to for__write_output.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "for_core.h"
#include "for_file_info.h"
#include "for_msg.h"
#include "for_units.h"
#include "records/for_record_cursor.h"
#include "lub.h"
#include "records/for_put_line.h"
#include "records/for_records.h"
#include "records/for_stmt.h"
#include "records/for_file.h"

namespace {

// Frames the record lying in a unit's buffer for its record type and sends or keeps it.
// for__put_sf adds carriage control and line ends, for__put_su lengths, terminators or zero
// padding, and both then pass the bytes to for__write_output, unless a shortcut keeps the record,
// and finish with end_record and truncate_after. for__put_d fills fixed-size slots and writes them
// itself. Under FORTRAN carriage control a line feed is owed to the next record; that debt lives
// in the file's entry, so translate must run once per record, in output order.
constexpr char CR = 0x0D, LF = 0x0A;

bool stream_text(uint8_t rt) {
    return rt == LUB_RECTYPE_STREAM_LF || rt == LUB_RECTYPE_STREAM_CR || rt == LUB_RECTYPE_STREAM_CRLF;
}

bool formatted_direct(const lub *b) {
    return kst::lub_test(b, kst::lub_v_formatted) && kst::lub_test(b, kst::lub_v_direct);
}

// Standard output or error, no child transfer, a non-advancing record of
// some unit still open on the file.
bool pending(const lub *b) {
    return b->lub_q_org_code == LUB_ORGCODE_TERMINAL && b->lub_w_child_depth == 0 && b->lub_a_file_info &&
           b->lub_a_file_info->lf_b_pending;
}

// Copied with memcpy since a length word may fall on an unaligned address. Negative lengths are
// swapped as their unsigned bit pattern.
void put_word(char *at, int32_t v, bool swap) {
    uint32_t u = static_cast<uint32_t>(v);
    if (swap) u = __builtin_bswap32(u);
    std::memcpy(at, &u, 4);
}

// Notes that the record ended in a carriage return alone; translate finds the flag at the next
// record and puts the line feed in front. Without a file entry nothing is remembered.
void owe_line_feed(file_info_entry *fi, lub *b) {
    if (!fi) return;
    fi->lf_b_lf_owed = 1;
    fi->lf_b_prompt = 0;
    fi->lf_b_term_line = 0;
    fi->lf_last_writer = b;
}

// Leaves the line open, with no carriage return. translate treats lf_b_prompt like an owed line
// feed, so the next ordinary record still starts on a new line.
void open_prompt(file_info_entry *fi, lub *b) {
    if (!fi) return;
    fi->lf_b_lf_owed = 0;
    fi->lf_b_term_line = 0;
    fi->lf_b_prompt = 1;
    fi->lf_last_writer = b;
}

// What goes before and after a record's text. The longest prefix translate adds is five bytes, and
// for__put_sf has six in front of the text to hold it; a longer sequence needs both places
// changed.
struct Translation {
    char prefix[8];
    int plen = 0;
    bool cr = false;  // line end after the text
    void add(const char *s) {
        while (*s) prefix[plen++] = *s++;
    }
    void add(char c) { prefix[plen++] = c; }
};

// FORTRAN carriage control: the prefix and line end for control character
// c, with the state of the file's entry updated.
Translation translate(lub *b, char c) {
    Translation t;
    file_info_entry *fi = b->lub_a_file_info;
    const bool opt2 = kst::lub_test(b, kst::lub_v_nonadv_dollar);
    // Either flag means the last line is unfinished. Records ' A', '+B', ' C' on a fresh entry
    // come out as A CR, B CR, LF C CR, so B prints over A.
    const bool owed = fi && (fi->lf_b_lf_owed || fi->lf_b_prompt);
    const bool term = kst::lub_test(b, kst::lub_v_not_f77rtl) && b->lub_q_org_code == LUB_ORGCODE_TERMINAL;
    if (term) {
        const bool pend = fi ? fi->lf_b_pending != 0 : b->lub_w_child_depth > 0;
        if (pend) {
            if (!fi) return t;  // the text alone, nothing recorded
            // An earlier non-advancing record left this line open, so the control character falls
            // in mid-line and is printed as text.
            if (fi->lf_b_term_line && opt2 && c != '\0' && c != '$') {
                t.add(c);
            } else if (owed) {
                switch (c) {
                case '+': case '\0': break;
                case '0': t.add(opt2 ? "\n\r\n" : "\n\n"); break;
                case '1': t.add(opt2 ? "\n\f\r \r" : "\f"); break;
                default: t.add(LF); break;
                }
            }
            fi->lf_b_lf_owed = 0;
            fi->lf_b_prompt = 0;
            fi->lf_b_term_line = 1;
            return t;
        }
        // This record finishes a line left open, so it gets no line feed in front, which would
        // break the line in two.
        if (fi && fi->lf_b_term_line) {
            if (c == '$' || c == '\0') {
                open_prompt(fi, b);
            } else {
                if (opt2) t.add(c);
                t.cr = true;
                owe_line_feed(fi, b);
            }
            return t;
        }
    }
    switch (c) {
    case '+':
        t.cr = true;
        break;
    case '0':
        // When owed, one line feed ends the last line and the second leaves the blank one.
        if (owed) t.add(opt2 ? "\n\r\n" : "\n\n");
        else t.add(opt2 ? "\r\n" : "\n");
        t.cr = true;
        break;
    case '1':
        if (owed) t.add(opt2 ? "\n\f\r \r" : "\f");
        else t.add(opt2 ? "\f\r \r" : "\f");
        t.cr = true;
        break;
    case '$':
        if (owed) t.add(LF);
        open_prompt(fi, b);
        // Returning here skips owe_line_feed, which would clear the prompt flag just set.
        return t;
    case '\0':
        open_prompt(fi, b);
        return t;
    default:
        if (owed) t.add(LF);
        t.cr = true;
        break;
    }
    owe_line_feed(fi, b);
    return t;
}

int write_error(lub *b) {
    // errno must still be that of the failed call, so nothing that may change it belongs between
    // the failure and this.
    b->lub_q_errno = errno;
    return FOR_MSG_ERROR_DURING_WRITE;
}

// Truncates the file after a record written into the middle of it.
int truncate_after(lub *b) {
    if (!kst::lub_test(b, kst::lub_v_truncate_after_write)) return 0;
    kst::lub_clear(b, kst::lub_v_truncate_after_write);
    // Nothing moved the offset off the end since it was seen there: the
    // writes since then only appended.
    if (b->lub_q_end_moves != 0 && b->lub_q_end_moves == kst::file::moves()) return 0;
    b->lub_q_end_moves = 0;
    // At offset 500 in an 800-byte file the last 300 bytes are cut. If the offset cannot be read,
    // the file is left alone and the call succeeds.
    const off_t pos = kst::file::seek(b->lub_l_fd, 0, SEEK_CUR);
    if (pos < 0) return 0;
    const off_t end = kst::file::seek(b->lub_l_fd, 0, SEEK_END);
    kst::file::seek(b->lub_l_fd, pos, SEEK_SET);
    b->lub_q_size_at_open = 0;
    if (end > pos && !kst::file::truncate(b->lub_l_fd, pos)) return write_error(b);
    // Taken after the seeks and the cut; while file::moves() still gives this count, the next call
    // skips the system calls.
    if (end >= 0) b->lub_q_end_moves = kst::file::moves();
    return 0;
}

// Makes room for extra bytes after fill; pointers may move.
int make_room(lub *b, char *&fill, int64_t extra, bool fixed_ok) {
    // Kept as an offset because for__adjust_buffer may move the buffer; callers must recompute
    // their own pointers into it too.
    const int64_t used = fill - b->lub_a_buffer;
    if (used + extra <= b->lub_q_buffer_size) return 0;
    const int64_t fill_off = used;
    if (for__adjust_buffer(b, extra, 512) == 0 && fill_off + extra <= b->lub_q_buffer_size) {
        fill = b->lub_a_buffer + fill_off;
        return 0;
    }
    // A fixed record may go on without the room; its padding is then clamped to the buffer's end.
    if (fixed_ok) return 0;
    return kst::io::error_exit(kst::io::Disposition::release, FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD, b);
}

void end_record(lub *b) {
    kst::lub_clear(b, kst::lub_v_in_record);
    b->lub_a_rec_start = b->lub_a_pending_end ? b->lub_a_pending_end : b->lub_a_buffer;
    b->lub_a_fmt_fill = nullptr;
}

}  // namespace

extern "C" {

KST_API int for__put_sf(lub *b) {
    int kept = 0;
    if (kst::records::put_kept_line(b, &kept)) return kept;
    char *const base = b->lub_a_buffer;
    char *start = b->lub_a_pending_end ? b->lub_a_pending_end : base;
    char *fill = kst::records::record_cursor(b).tab_limit();
    if (!base || !fill || fill < start) fill = start;
    const uint8_t rt = b->lub_b_rectype;
    const uint8_t cc = b->lub_b_carriage;
    const bool noadv = kst::lub_test(b, kst::lub_v_dollar_cc);
    const bool pend = pending(b);
    const bool crlf_direct = kst::lub_test(b, kst::lub_v_nonadv_dollar) && formatted_direct(b);
    const bool swap = kst::lub_test(b, kst::lub_v_byteswap);
    const bool variable = rt == LUB_RECTYPE_VARIABLE || rt == LUB_RECTYPE_VARIABLE4;
    const int64_t hdr = variable ? 4 : 0;
    file_info_entry *fi = b->lub_a_file_info;

    // Not a formatted record type: reported, then written as it stands.
    if (rt == LUB_RECTYPE_SEGMENTED || rt > LUB_RECTYPE_STREAM_CRLF)
        for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_put.cpp", __LINE__);

    // Bytes appended after the text, at most.
    const int64_t recl = b->lub_q_recl;
    int64_t extra = 8;
    // For 60 characters in an 80-byte fixed record this asks for 8 + 20 = 28 bytes.
    if (rt == LUB_RECTYPE_FIXED && fill - start < recl) extra += recl - (fill - start);
    const int64_t start_off = start - base;
    if (int rc = make_room(b, fill, extra, rt == LUB_RECTYPE_FIXED)) return rc;
    char *const nbase = b->lub_a_buffer;
    start = nbase + start_off;
    char *const limit = nbase + b->lub_q_buffer_size;

    char *out = start + hdr;  // first byte of the logical record
    char *ccp = nullptr;
    char control = 0;
    if (cc == LUB_CC_FORTRAN) {
        // Five bytes lie between the header and the control character, and the text follows it.
        // The prefix is laid backwards from the text: two line feeds for '0' cover ccp - 1 and ccp
        // itself.
        ccp = start + hdr + 5;
        if (fill <= ccp) fill = ccp + 1;
        control = *ccp;
        Translation t = translate(b, control);
        char *text = ccp + 1;
        out = text - t.plen;
        std::memcpy(out, t.prefix, static_cast<size_t>(t.plen));
        if (t.cr) *fill++ = CR;
    } else if (cc == LUB_CC_LIST) {
        // List records carry no prefix, so an earlier record's unfinished line is ended by a write
        // of its own, ahead of this record. A terminal line still open is continued instead.
        if (fi && (fi->lf_b_lf_owed || fi->lf_b_prompt) &&
            !(b->lub_q_org_code == LUB_ORGCODE_TERMINAL && fi->lf_b_term_line)) {
            if (for__write_output(b, "\n", 1) == -1) {
                end_record(b);
                return write_error(b);
            }
        }
        if (fi) fi->lf_b_lf_owed = 0;
    }

    // Framing by record type.
    switch (rt) {
    case LUB_RECTYPE_FIXED: {
        // The length counts from out, so a FORTRAN prefix and carriage return use up part of recl.
        char *want = out + recl;
        if (want > limit) want = limit;
        if (fill < want) {
            std::memset(fill, ' ', static_cast<size_t>(want - fill));
            fill = want;
        }
        // CR and LF replace the last two bytes instead of following them, so the record's length
        // does not change.
        if (crlf_direct && cc != LUB_CC_FORTRAN && !noadv && !pend && fill - out >= 2) {
            fill[-2] = CR;
            fill[-1] = LF;
        }
        break;
    }
    case LUB_RECTYPE_VARIABLE:
    case LUB_RECTYPE_VARIABLE4: {
        // Counted before out moves back over the header: a line feed prefix, HELLO and a carriage
        // return make n = 7, and 15 bytes are written.
        const int32_t n = static_cast<int32_t>(fill - out);
        out -= 4;
        put_word(out, n, swap);
        put_word(fill, n, swap);
        fill += 4;
        break;
    }
    case LUB_RECTYPE_STREAM_LF:
    case LUB_RECTYPE_STREAM_CR:
    case LUB_RECTYPE_STREAM_CRLF:
        if (cc != LUB_CC_FORTRAN && !noadv && !pend) {
            if (rt == LUB_RECTYPE_STREAM_CRLF) *fill++ = CR;
            *fill++ = rt == LUB_RECTYPE_STREAM_CR ? CR : LF;
        }
        break;
    default:
        break;
    }

    if (cc == LUB_CC_LIST) {
        // This line feed falls outside the counted length: a five-byte variable record becomes 4 +
        // 5 + 4 + 1 = 14 bytes.
        if (!stream_text(rt) && rt != LUB_RECTYPE_STREAM && !noadv && !crlf_direct && !pend) *fill++ = LF;
        kst::lub_clear(b, kst::lub_v_dollar_cc);
    }
    // Tells the next record, in translate or the list branch above, whether the terminal line is
    // still open.
    if ((cc == LUB_CC_LIST || cc == LUB_CC_NONE) && b->lub_q_org_code == LUB_ORGCODE_TERMINAL && fi)
        fi->lf_b_term_line = pend ? 1 : 0;

    const int rc = for__write_output(b, out, fill - out);
    // The prefix covered the control character; the caller's byte stays.
    if (ccp && b->lub_a_buffer == nbase) *ccp = control;
    end_record(b);
    if (rc == -1) return write_error(b);
    return truncate_after(b);
}

KST_API int for__put_su(lub *b) {
    char *const base = b->lub_a_buffer;
    char *start = b->lub_a_pending_end ? b->lub_a_pending_end : base;
    char *fill = b->lub_a_rec_start;
    if (!base || !fill || fill < start) fill = start;
    const uint8_t rt = b->lub_b_rectype;
    const bool swap = kst::lub_test(b, kst::lub_v_byteswap);
    const int64_t recl = b->lub_q_recl;

    // The common record: its length words and the keeping, without the
    // general walk.
    if (kst::records::keeps_variable(b, start, fill)) return kst::records::put_kept_variable(b, start, fill);

    // Stream data has no framing after it: a record that fills the buffer
    // exactly needs no more room.
    int64_t extra = rt == LUB_RECTYPE_STREAM || rt == LUB_RECTYPE_UNKNOWN ? 0 : 4;
    if (rt == LUB_RECTYPE_FIXED && fill - start < recl) extra = recl - (fill - start);
    const int64_t start_off = start - base;
    const bool fixed_fits = rt == LUB_RECTYPE_FIXED && fill - base <= b->lub_q_buffer_size;
    if (int rc = make_room(b, fill, extra, fixed_fits)) return rc;
    start = b->lub_a_buffer + start_off;
    char *const limit = b->lub_a_buffer + b->lub_q_buffer_size;
    char *out = start;

    // A child transfer's bytes go out unframed; lengths, padding or terminators would land inside
    // the parent's record.
    if (b->lub_w_child_depth == 0) {
        switch (rt) {
        case LUB_RECTYPE_FIXED: {
            char *want = start + recl;
            if (want > limit) want = limit;
            if (fill < want) {
                std::memset(fill, 0, static_cast<size_t>(want - fill));
                fill = want;
            }
            break;
        }
        case LUB_RECTYPE_VARIABLE:
        case LUB_RECTYPE_VARIABLE4: {
            int64_t n = fill - start - 4;
            int32_t lead, trail;
            const bool split = rt == LUB_RECTYPE_VARIABLE4 && b->lub_q_org_code == LUB_ORGCODE_UNF_SEQ;
            if (split) {
                const int64_t before = b->lub_q_subrec_written;
                // Bytes already in the file count too: 1000 of them and 104 here, length word
                // included, give n = 100 + 1000 = 1100. The two signs are independent, the leading
                // one set by lub_v_subrec_sign, the trailing one by the subrecord count.
                n += before;
                lead = static_cast<int32_t>(n);
                trail = static_cast<int32_t>(n);
                if (kst::lub_test(b, kst::lub_v_subrec_sign)) {
                    lead = -lead;
                    kst::lub_clear(b, kst::lub_v_subrec_sign);
                }
                if (b->lub_q_subrec_count != 0) trail = -trail;
                if (before > 0) {
                    // The leading word is already in the file: patch it there.
                    out = start + 4;
                    if (!kst::lub_test(b, kst::lub_v_no_backpatch)) {
                        char w[4];
                        put_word(w, lead, swap);
                        if (!kst::file::write_at(b->lub_l_fd, w, 4, b->lub_q_subrec_hdr_pos)) {
                            end_record(b);
                            return write_error(b);
                        }
                    }
                }
                // Without this reset the next record would add these bytes to its own length.
                b->lub_q_subrec_written = 0;
                b->lub_q_subrec_count = 0;
                b->lub_q_subrec_room = -1;
                kst::lub_clear(b, kst::lub_v_subrecords);
            } else {
                lead = trail = static_cast<int32_t>(n);
            }
            put_word(start, lead, swap);
            put_word(fill, trail, swap);
            fill += 4;
            break;
        }
        case LUB_RECTYPE_SEGMENTED: {
            const int64_t n = fill - start;
            // n includes the two-byte header, stored low byte first whatever the swap setting. An
            // odd record gets a zero byte that the length leaves out: n = 7 gives l = 5 and eight
            // bytes.
            const uint16_t l = static_cast<uint16_t>(n - 2);
            start[0] = static_cast<char>(l & 0xFF);
            start[1] = static_cast<char>(l >> 8);
            if (n & 1) *fill++ = 0;
            break;
        }
        case LUB_RECTYPE_STREAM_LF: *fill++ = LF; break;
        case LUB_RECTYPE_STREAM_CR: *fill++ = CR; break;
        case LUB_RECTYPE_STREAM_CRLF:
            *fill++ = CR;
            *fill++ = LF;
            break;
        case LUB_RECTYPE_STREAM:
        case LUB_RECTYPE_UNKNOWN:
            break;
        default:
            for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_put.cpp", 423);
            break;
        }
    }
    const int rc = for__write_output(b, out, fill - out);
    end_record(b);
    if (rc == -1) return write_error(b);
    return truncate_after(b);
}

}  // extern "C"

namespace kst::records {

// Last step for a line kept in the buffer. A failed flush returns before the truncation, whose
// flag then stays set.
int kept_line_tail(lub *b) {
    // Both are rare: a large buffer, a record inside the file.
    if (b->lub_q_buffer_size >= kGranuleBuffer && flush_granule(b) == -1) return write_error(b);
    return lub_test(b, lub_v_truncate_after_write) ? truncate_after(b) : 0;
}

// Frames an unsplit variable record as for__put_su does, but makes no room itself, so
// keeps_variable must be asked first. For 80 data bytes fill is start + 84, both words hold 80,
// and 88 bytes are kept.
int put_kept_variable(lub *b, char *start, char *fill) {
    const bool swap = kst::lub_test(b, kst::lub_v_byteswap);
    const int32_t n = static_cast<int32_t>(fill - start - 4);
    put_word(start, n, swap);
    put_word(fill, n, swap);
    if (b->lub_b_rectype == LUB_RECTYPE_VARIABLE4 && b->lub_q_org_code == LUB_ORGCODE_UNF_SEQ) b->lub_q_subrec_room = -1;
    b->lub_q_buf_read = 0;
    b->lub_q_rec_read = 0;
    const int rc = keep_record(b, start, fill + 4 - start);
    ::end_record(b);  // the buffer's, not the seam's
    if (rc == -1) return write_error(b);
    return truncate_after(b);
}

}  // namespace kst::records

extern "C" {

// Completes a slot of recl bytes, then keeps it or writes out the whole run. Kept records are
// placed by their order in the buffer, so their record numbers must be consecutive.
KST_API int for__put_d(lub *b) {
    char *const base = b->lub_a_buffer;
    char *slot = b->lub_a_pending_end ? b->lub_a_pending_end : base;
    char *fill = b->lub_a_rec_start;
    const int64_t recl = b->lub_q_recl;
    if (!fill || fill < slot) fill = slot;
    if (fill > slot + recl) fill = slot + recl;
    const bool formatted = kst::lub_test(b, kst::lub_v_formatted);
    const bool opt2 = kst::lub_test(b, kst::lub_v_nonadv_dollar);
    char *const rec_end = slot + recl;
    if (fill < rec_end) {
        std::memset(fill, formatted ? ' ' : 0, static_cast<size_t>(rec_end - fill));
        // Replaces the last padding blank; a record that fills its slot keeps its last character.
        if (formatted && b->lub_b_carriage == LUB_CC_LIST && !opt2) rec_end[-1] = LF;
    }
    if (formatted && opt2 && recl >= 2) {
        rec_end[-2] = CR;
        rec_end[-1] = LF;
    }
    // The first record of a run fixes its place in the file: record 5 with recl 100 seeks to 400.
    // Later ones follow it in the buffer and need no seek.
    if (!kst::lub_test(b, kst::lub_v_out_pending)) {
        const int64_t off = (b->lub_q_recnum - 1) * recl;
        if (kst::file::seek(b->lub_l_fd, off, SEEK_SET) < 0) return write_error(b);
        b->lub_q_buf_file_pos = off;
    }
    // A record is kept while another whole one would fit after it. With a 1000-byte buffer and
    // recl 300, those ending at 300 and 600 stay, and the one ending at 900 sends out all 900
    // bytes.
    if (kst::lub_test(b, kst::lub_v_buffered) && b->lub_l_write_errno == 0 && b->lub_a_data_end - base != b->lub_q_buffer_size &&
        rec_end + recl <= base + b->lub_q_buffer_size) {
        b->lub_a_data_end += recl;
        b->lub_a_pending_end = b->lub_a_rec_start = rec_end;
        kst::lub_set(b, kst::lub_v_out_pending);
        return 0;
    }
    const int64_t total = rec_end - base;
    const int64_t chunk = b->lub_q_block_size > 0 ? b->lub_q_block_size : LUB_DEFAULT_BLOCK_SIZE;
    int64_t done = 0;
    bool failed = b->lub_l_write_errno != 0;
    // An earlier failed write makes this one fail without writing, and its code is put back for
    // write_error.
    if (failed) errno = b->lub_l_write_errno;
    while (!failed && done < total) {
        const int64_t left = total - done;
        int64_t w = 0;
        failed = !kst::file::write_all(b->lub_l_fd, base + done, left < chunk ? left : chunk, &w);
        // Partial progress counts even on failure, so the positions below match what reached the
        // file.
        done += w;
        if (failed) kst::records::write_out_failed(b);
    }
    // The run leaves the buffer after a failure as well. lub_a_data_end already allows for the
    // next slot, in line with the += recl of the kept case.
    b->lub_a_pending_end = base;
    b->lub_a_rec_start = base;
    b->lub_a_data_end = base + recl;
    kst::lub_clear(b, kst::lub_v_out_pending);
    b->lub_q_cache_end = 0;
    b->lub_q_buf_file_pos += done;
    b->lub_q_file_pos = b->lub_q_buf_file_pos;
    kst::lub_clear(b, kst::lub_v_in_record);
    return failed ? write_error(b) : 0;
}

}  // extern "C"
