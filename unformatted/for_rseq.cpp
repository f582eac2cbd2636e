// Unformatted sequential and stream READ: the record layer makes the next
// record current (a buffer-full of a long one), the items take its bytes in
// list order, and the rest of the record is passed over at the end.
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

bool stream(const lub *b) { return b->lub_b_rectype == LUB_RECTYPE_STREAM; }
bool pieces(const lub *b) { return lub_test(b, lub_v_read_in_pieces); }
bool continues(const lub *b) {
    const uint8_t rt = b->lub_b_rectype;
    return (rt == LUB_RECTYPE_VARIABLE || rt == LUB_RECTYPE_VARIABLE4) && lub_test(b, lub_v_subrec_sign);
}

// Segment control words: the record's last segment.
bool last_segment(int64_t control) { return control == 2 || control == 3 || control == 26; }

// Takes the control word of the segment now current.
void take_control(lub *b) {
    const auto *p = reinterpret_cast<const unsigned char *>(b->lub_a_rec_start);
    b->lub_q_subrec_room = b->lub_a_data_end - b->lub_a_rec_start >= 2 ? (p[0] | (p[1] << 8)) : 2;
    b->lub_a_rec_start += b->lub_a_data_end - b->lub_a_rec_start >= 2 ? 2 : 0;
}

// A record read in pieces: the bytes buffered are no longer in the file.
void after_get(lub *b) {
    if (pieces(b)) {
        int64_t buffered = b->lub_a_data_end - b->lub_a_rec_start;
        if (buffered > b->lub_q_subrec_left) {
            buffered = b->lub_q_subrec_left;
            b->lub_a_data_end = b->lub_a_rec_start + buffered;
        }
        b->lub_q_subrec_left -= buffered;
    }
}

// Makes the next record current.  0 or a message number.
int next_record(lub *b) {
    no_current_record(b);
    if (int rc = for__get_s(b, nullptr, nullptr)) return rc;
    // A record that lies whole in the buffer can be rewritten in place.
    const uint8_t rt = b->lub_b_rectype;
    const bool whole = !pieces(b) && !continues(b) && rt != LUB_RECTYPE_SEGMENTED && rt != LUB_RECTYPE_STREAM &&
                       !lub_test(b, lub_v_read_direct);
    if (whole) set_current_record(b, b->lub_a_data_end - b->lub_a_rec_start);
    after_get(b);
    if (b->lub_b_rectype == LUB_RECTYPE_SEGMENTED) {
        take_control(b);
        if ((b->lub_q_subrec_room & ~int64_t{2}) != 1) {
            b->lub_q_subrec_room = 2;
            return FOR_MSG_SEGMENTED_RECORD_FORMAT_ERROR;
        }
    }
    if (b->lub_q_recnum != LUB_RECNUM_UNKNOWN) ++b->lub_q_recnum;
    return 0;
}

// Copies n bytes of the current record to dst, crossing into the record's
// further subrecords, segments or (stream) buffer-fulls.  0, 67 when the
// record ends first, or the record layer's status.
int take(lub *b, char *dst, int64_t n) {
    if (byte_blocked(b)) return bb_take(b, dst, n);
    while (n > 0) {
        int64_t have = b->lub_a_data_end - b->lub_a_rec_start;
        if (have > 0) {
            const int64_t c = have < n ? have : n;
            std::memcpy(dst, b->lub_a_rec_start, static_cast<size_t>(c));
            b->lub_a_rec_start += c;
            dst += c;
            n -= c;
            continue;
        }
        const uint8_t rt = b->lub_b_rectype;
        if (pieces(b)) {
            if (n <= b->lub_q_subrec_left && lub_test(b, lub_v_seekable)) {
                // Inside the subrecord: one read into the variable, not a
                // chunk at a time.
                const int64_t got = kst::file::read_full(b->lub_l_fd, dst, n);
                if (got != n) {
                    b->lub_q_errno = got < 0 ? errno : 0;
                    return FOR_MSG_ERROR_DURING_READ;
                }
                b->lub_q_subrec_left -= n;
                return 0;
            }
            return for__get_su_fields(b, dst, n);
        }
        if (continues(b)) {
            if (int rc = records::next_subrecord(b)) return rc;
            continue;
        }
        if (rt == LUB_RECTYPE_SEGMENTED) {
            if (last_segment(b->lub_q_subrec_room)) return FOR_MSG_INPUT_STATEMENT_REQUIRES_TOO_MUCH_DATA;
            if (int rc = for__get_s(b, nullptr, nullptr)) return rc;
            take_control(b);
            continue;
        }
        if (rt == LUB_RECTYPE_STREAM) {
            // A long rest goes straight into the variable.
            if (n >= b->lub_q_buffer_size) {
                b->lub_a_item_dest = dst;
                b->lub_q_item_dest_len = n;
            }
            const bool into = b->lub_a_item_dest != nullptr;
            lub_clear(b, lub_v_readahead);
            if (int rc = for__get_s(b, nullptr, nullptr)) return rc;
            if (into) {
                const int64_t got = b->lub_q_buf_read;
                if (got < n) return FOR_MSG_END_OF_FILE_DURING_READ;
                n = 0;
            }
            continue;
        }
        return FOR_MSG_INPUT_STATEMENT_REQUIRES_TOO_MUCH_DATA;
    }
    return 0;
}

int take_run(lub *b, const io_item_rec &item, Conv conv, const Piece &p) {
    if (int rc = take(b, p.addr, p.n * p.count)) return rc;
    if (conv == Conv::reverse) reverse_in_place(p.addr, p.n, p.count);
    else if (conv == Conv::foreign) foreign_in_place(b, item, p.addr, p.n, p.count);
    return 0;
}

// Passes over what is left of the record.
int skip_rest(lub *b) {
    if (byte_blocked(b)) return bb_skip(b);
    const uint8_t rt = b->lub_b_rectype;
    if (rt == LUB_RECTYPE_STREAM) return 0;
    if (pieces(b)) {
        const int rc = for__get_su_fields(b, nullptr, 0);
        lub_clear(b, lub_v_read_in_pieces);
        return rc;
    }
    b->lub_a_rec_start = b->lub_a_data_end;
    while (continues(b)) {
        if (int rc = records::next_subrecord(b)) return rc;
        b->lub_a_rec_start = b->lub_a_data_end;
    }
    if (rt == LUB_RECTYPE_SEGMENTED) {
        while (!last_segment(b->lub_q_subrec_room)) {
            if (int rc = for__get_s(b, nullptr, nullptr)) return rc;
            take_control(b);
            b->lub_a_rec_start = b->lub_a_data_end;
        }
    }
    return 0;
}

// The logical position of a stream unit after its READ.
void stream_position(lub *b) {
    const int64_t unread = b->lub_a_data_end && b->lub_a_rec_start ? b->lub_a_data_end - b->lub_a_rec_start : 0;
    b->lub_q_file_pos = b->lub_q_buf_file_pos + b->lub_q_buf_read - unread;
}

// The end item: the rest of the record is passed over (a child's stays its
// parent's).
int end_read(io_stmt_block *blk, lub *b) {
    if (b->lub_w_child_depth == 0) {
        if (int rc = skip_rest(b)) return fail(b, rc);
        if (stream(b)) stream_position(b);
    }
    return finish(blk, b);
}

int read_items(io_stmt_block *blk, lub *b, const uint8_t *desc, const uint64_t *args, bool first_read = false) {
    for (;;) {
        io_item_rec item;  // the decoder writes every field
        io_item_shape shape;
        const Step step = next_item<true>(b, desc, args, item, shape);
        if (step.next == Next::stop) return step.ret;
        if (step.next == Next::end) return end_read(blk, b);
        const Conv conv = conversion(b, item);
        if (first_read) {
            // The record layer read the record straight into the variable.
            first_read = false;
            walk(item, shape, [&](const Piece &p) {
                if (conv == Conv::reverse) reverse_in_place(p.addr, p.n, p.count);
                else if (conv == Conv::foreign) foreign_in_place(b, item, p.addr, p.n, p.count);
                return 0;
            });
            continue;
        }
        const int rc = walk(item, shape, [&](const Piece &p) { return take_run(b, item, conv, p); });
        if (rc) {
            // A record too short for the list is still passed over, so that
            // the next READ starts at the next record.
            if (rc == FOR_MSG_INPUT_STATEMENT_REQUIRES_TOO_MUCH_DATA && b->lub_w_child_depth == 0) skip_rest(b);
            if (stream(b)) stream_position(b);
            return fail(b, rc);
        }
    }
}

// The whole statement for one native item when the record lies whole in
// what was read ahead: the bytes, the rest of the record passed over.
// False, with nothing done, for any other.
bool read_lone(io_stmt_block *blk, lub *b, const Lone &x, int *result) {
    if (!records::get_whole_ahead(b)) return false;
    const int64_t have = b->lub_a_data_end - b->lub_a_rec_start;
    set_current_record(b, have);
    if (b->lub_q_recnum != LUB_RECNUM_UNKNOWN) ++b->lub_q_recnum;
    copy_item(x.addr, b->lub_a_rec_start, x.len < have ? x.len : have);
    b->lub_a_rec_start = b->lub_a_data_end;
    *result = x.len > have ? fail(b, FOR_MSG_INPUT_STATEMENT_REQUIRES_TOO_MUCH_DATA) : finish(blk, b);
    return true;
}

// POS= of a stream READ: inside what is buffered the cursor moves, else the
// stream seek every statement takes.
int position_stream(lub *b) {
    const int64_t target = b->lub_q_pos;
    char *base = b->lub_a_buffer;
    if (lub_test(b, lub_v_readahead) && b->lub_a_data_end && b->lub_a_data_end >= base && b->lub_q_buf_read > 0) {
        const int64_t first = b->lub_q_buf_file_pos;
        const int64_t held = b->lub_a_data_end - base;
        if (target >= first && target <= first + held && b->lub_q_buf_read == held) {
            b->lub_a_rec_start = base + (target - first);
            b->lub_q_file_pos = target;
            return 0;
        }
    }
    if (int rc = records::position_stream(b, FOR_MSG_ERROR_DURING_READ)) return rc;
    b->lub_a_rec_start = b->lub_a_data_end = b->lub_a_high_water = base;
    return 0;
}

// The statement from the point where its unit is held and checked.
int read_held(io_stmt_block *blk, lub *b, const uint8_t *desc, const uint64_t *args) {
    if (blk) blk->io_a_lub = b;
    if (b->lub_w_child_depth != 0) return read_items(blk, b, desc, args);
    // Output the unit still holds goes to the file before it is read.
    if (lub_test(b, lub_v_out_pending) && for__write_output(b, nullptr, 0) == -1) {
        b->lub_q_errno = errno;
        return fail(b, FOR_MSG_ERROR_DURING_WRITE);
    }
    if (stream(b)) {
        const bool pos_given = b->lub_q_pos != b->lub_q_file_pos;
        if (!lub_test(b, lub_v_readahead)) {
            // Nothing read ahead: the buffer holds no input yet.
            const off_t at = kst::file::seek(b->lub_l_fd, 0, SEEK_CUR);
            char *base = b->lub_a_buffer;
            b->lub_a_rec_start = b->lub_a_data_end = b->lub_a_high_water = base;
            b->lub_q_buf_read = 0;
            if (at >= 0) b->lub_q_buf_file_pos = b->lub_q_file_pos = at;
        }
        if (lub_test(b, lub_v_stream) && pos_given) {
            if (int rc = position_stream(b)) return fail(b, rc);
        }
        if (byte_blocked(b)) {
            if (lub_test(b, lub_v_unf_rec_pending)) {
                // The end mark goes out before the file is read.
                if (int rc = for__finish_ufseq_write(b)) return fail(b, rc);
            }
            if (int rc = bb_begin_read(b)) {
                stream_position(b);
                return fail(b, rc);
            }
            if (b->lub_q_recnum != LUB_RECNUM_UNKNOWN) ++b->lub_q_recnum;
        }
        return read_items(blk, b, desc, args);
    }
    lub_clear(b, lub_v_read_in_pieces);
    lub_clear(b, lub_v_read_direct);
    if (Lone x; native(b) && lone_item(desc, args, &x)) {
        int rc = 0;
        if (read_lone(blk, b, x, &rc)) return rc;
    }
    // A list of one contiguous item lets a long record go straight into it,
    // around the buffer.
    const bool one = desc && desc[0] > IO_TYPE_END_CALL && desc[0] != IO_TYPE_UDIO &&
                     (desc[1] == IO_FORM_CONTIG || desc[1] == IO_FORM_CONTIG_ELEM) && desc[2] == IO_TYPE_END;
    if (one) {
        b->lub_a_item_dest = reinterpret_cast<void *>(args[1]);
        b->lub_q_item_dest_len = static_cast<int64_t>(args[0]);
    }
    const int rc = next_record(b);
    b->lub_a_item_dest = nullptr;
    const bool direct = one && lub_test(b, lub_v_read_direct);
    if (rc) return fail(b, rc);
    return read_items(blk, b, desc, args, direct);
}

// The statement with its specifier list.
__attribute__((noinline)) int read_general(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc,
                                            const uint64_t *args, const io::SpecList &spec) {
    int result = 0;
    lub *b = begin<false, false>(blk, unit, ctl, spec.desc, spec.args, "for_rseq", &result);
    return b ? read_held(blk, b, desc, args) : result;
}

// The unit state in which a one-item READ takes its record from what was
// read ahead: connected, unformatted and sequential, native, no output
// kept, input read ahead, no record ended short of its subrecords; VARIABLE
// records of a plain unit.
constexpr ConnectionNeed kReadConnection = connection_need(LUB_OPEN_CONNECTED, LUB_OPEN_CONNECTED, LUB_FORM_FORMATTED,
                                                           LUB_ACC_DIRECT | LUB_ACC_STREAM, LUB_OPT_COMPAT);
constexpr FlagNeed kReadConvert{&lub::lub_b_flags_convert,
                                LUB_CVT_NOT_PLAIN | LUB_CVT_READAHEAD | LUB_CVT_KEPT_RECORDS | LUB_CVT_NONNATIVE |
                                    LUB_CVT_BYTESWAP,
                                LUB_CVT_READAHEAD};
constexpr FlagNeed kReadBuf{&lub::lub_b_flags_buf, LUB_BUF_UNF_PENDING, 0};
constexpr FlagNeed kReadOverrides{&lub::lub_b_overrides, LUB_OVR_BLANK | LUB_OVR_DECIMAL | LUB_OVR_PAD | LUB_OVR_ROUND, 0};

[[gnu::always_inline]] inline bool plain_reader(const lub *b) {
    const uint8_t rt = b->lub_b_rectype;
    const file_info_entry *fi = b->lub_a_file_info;
    return flags_are(b, kReadConnection, kReadConvert, kReadBuf, kReadOverrides) && (rt == LUB_RECTYPE_VARIABLE || rt == LUB_RECTYPE_VARIABLE4) &&
           b->lub_q_unit != FOR_UNIT_READ && (!fi || !(fi->lf_b_lf_owed | fi->lf_b_prompt | fi->lf_b_term_line));
}

// A VARIABLE record of len data bytes is handed over in pieces.
[[gnu::always_inline]] inline bool read_in_pieces(const lub *b, int64_t len) {
    if (b->lub_q_org_code != LUB_ORGCODE_UNF_SEQ) return false;
    const uint8_t r2 = b->lub_b_flags_rec2;
    if (r2 & LUB_R2_BUFFERED_POS) return (r2 & LUB_R2_THRESHOLD) != 0;
    return len > (b->lub_q_block_size > 0 ? b->lub_q_block_size : LUB_DEFAULT_BLOCK_SIZE);
}

// The data length of the record at cur of a plain reader when it lies
// whole in what was read ahead and holds the item's need bytes, else -1: a
// record shorter than the item is the general path's to report.
[[gnu::always_inline]] inline int64_t whole_record(const lub *b, const char *cur, int64_t need) {
    if (!plain_reader(b) || !cur) return -1;
    const int64_t avail = b->lub_a_high_water - cur;
    if (avail < 8) return -1;
    int32_t lead, trail;
    std::memcpy(&lead, cur, 4);
    // Unsigned, a negative length word (a continued record's) is out of reach.
    if (static_cast<uint64_t>(int64_t{lead}) > static_cast<uint64_t>(avail - 8) || need > lead) return -1;
    std::memcpy(&trail, cur + 4 + lead, 4);
    return trail == lead && !read_in_pieces(b, lead) ? lead : -1;
}

// READ (u) x of a statement with no specifier list: one item whose record
// lies whole in what was read ahead taken and the record passed over, as
// the general path leaves them.  Any other list or case goes to the general
// path before anything is changed but the statement head.
[[gnu::always_inline]] inline int read_plain(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc,
                                         const uint64_t *args) {
    Lone x;
    if (!one_item(desc, args, &x)) return read_general(blk, unit, ctl, desc, args, {});
    int result = 0;
    units::Hold how;
    lub *b = hold_plain<false>(blk, unit, ctl, &result, &how);
    if (!b) return result;
    char *const cur = b->lub_a_cur;
    const int64_t lead = whole_record(b, cur, x.len);
    if (__builtin_expect(lead < 0, 0)) {
        b = checked<false, false>(b, ctl, 0, &result);
        return b ? read_held(blk, b, desc, args) : result;
    }
    io::count_fast_case();
    char *const data = cur + 4;
    char *const end = data + lead;
    lub_clear(b, lub_v_read_in_pieces);
    lub_clear(b, lub_v_read_direct);
    lub_clear(b, lub_v_subrec_sign);
    b->lub_q_subrec_left = lead;
    b->lub_a_data_end = end;
    b->lub_a_cur = end + 4;
    b->lub_q_rec_len = b->lub_a_high_water - (end + 4);
    lub_clear(b, lub_v_subrec_reading);
    b->lub_q_past_end = 0;
    set_current_record(b, lead);
    if (b->lub_q_recnum != LUB_RECNUM_UNKNOWN) ++b->lub_q_recnum;
    copy_item(x.addr, data, x.len);
    b->lub_a_rec_start = end;
    return finish_plain(blk, b, how);
}

}  // namespace
}  // namespace kst::uf

extern "C" {

KST_API int for_read_seq_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args) {
    lub *b = blk ? blk->io_a_lub : nullptr;
    if (!b) return 0;
    return kst::uf::read_items(blk, b, desc, args);
}

KST_API int for_read_seq(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc, const uint64_t *args,
                         ...) {
    // Nothing to take from the variable part: straight on.
    if (kst::uf::plain_control(ctl)) return kst::uf::read_plain(blk, unit, ctl, desc, args);
    kst::io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, args, spec);
    return kst::uf::read_general(blk, unit, ctl, desc, args, spec);
}

}  // extern "C"
