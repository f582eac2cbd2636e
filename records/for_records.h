// The record layer: records of every record type between the unit buffer
// and the unit's file.
#pragma once
#include <stdint.h>

#include <cstring>

#include "for_file_info.h"
#include "for_items.h"
#include "for_msg.h"
#include "for_units.h"
#include "kestrin.h"
#include "kestrin_export.h"
#include "lub.h"
#include "for_record_cursor.h"

namespace kst::records {

// The bytes that open and end a byte-blocked unformatted file.
constexpr uint8_t kBbFileStart = 0x4B;
constexpr uint8_t kBbFileEnd = 0x82;

// ---- the output-record seam ----
//
// Every statement that writes builds its record through these calls and
// never asks what kind of unit it has.  Two kinds of sink stand behind them:
// an internal file (unit -5), whose records are the elements of the
// variable, edited in place and never grown; and an external unit, whose
// record is built in the unit buffer, grows while the connection allows and
// leaves through for__put_sf.  The current record runs from lub_a_rec_start
// (the fill pointer) to lub_a_data_end (its limit).

inline bool internal_unit(const struct lub *b) { return b->lub_q_unit == FOR_UNIT_INTERNAL; }

int grow_record(struct lub *b, int64_t n);
int grow_buffer(struct lub *b, int64_t n);

// Makes room for n more bytes at the fill pointer inside the record's limit.
// An external record grows by the one growth policy (the larger of the
// shortfall, 512 bytes and half the record); an internal one never does.
// 0 or 66; nothing is reported.
inline int reserve(struct lub *b, int64_t n) {
    return n <= record_cursor(b).room() ? 0 : grow_record(b, n);
}

// As reserve, but measured against the end of the buffer rather than the
// record's limit, for writers that keep their own line width.
inline int reserve_in_buffer(struct lub *b, int64_t n) {
    return b->lub_a_rec_start - b->lub_a_buffer + n <= b->lub_q_buffer_size ? 0 : grow_buffer(b, n);
}

// Bytes in front of column 1 of a new external record: the length word of
// VARIABLE records and the room FORTRAN carriage control needs.  Column 1
// holds the carriage-control character.
inline int64_t column1_offset(const struct lub *b) {
    int64_t off = (b->lub_b_rectype == LUB_RECTYPE_VARIABLE || b->lub_b_rectype == LUB_RECTYPE_VARIABLE4) ? 4 : 0;
    const bool fixed_direct_dollar = b->lub_b_rectype == LUB_RECTYPE_FIXED && lub_test(b, lub_v_direct) &&
                                     lub_test(b, lub_v_nonadv_dollar);
    if (b->lub_b_carriage == LUB_CC_FORTRAN && !fixed_direct_dollar) off += 5;
    return off;
}

// Writes out the current record of an external unit (the '$' control
// character, framing, carriage control and the write by for__put_sf) and
// counts it.  0 or a message number; the caller delivers it.  An internal
// record needs no writing: 0.
int end_placed_record(struct lub *b);
inline int end_record(struct lub *b);

// Makes the next record current: the next element of an internal file,
// blank-filled (27 when none is left), or, on an external unit, a fresh
// record after read-ahead is given up (0, 38, 44, or -1 for a unit whose
// record type is not one: the caller reports it).  The record before it
// must have been ended.
int begin_placed_record(struct lub *b);
inline int advance_record(struct lub *b);

// An internal file of total bytes from base, its first record.  A section
// (shape rank above 0) places record k at the element k steps of its
// strides name (elem bytes long), otherwise records lie step bytes apart;
// recl is the length of one record.  Output blank-fills each record made
// current.
struct internal_file_request {
    char *base;
    int64_t total;
    int64_t recl;
    int64_t step;
    int64_t records;
    const io_item_shape *section;
    int64_t elem;
    bool output;
};

// Sets up the internal file f asks for, its first record current.
inline void begin_internal_file(struct lub *b, const internal_file_request &f);

// Writes the open non-advancing record unit p left pending on its file
// (the file entry's pending unit) and ends the pending state, which a READ
// keeps (keep_mark) when the write succeeds.  0, or the message number of
// the failed write, for p's statement to report.
int write_pending(struct lub *p, bool keep_mark);
// write_pending as the file entry keeps it: the take of another unit of the
// file, which calls it, has no statement of p's to report a failure, so it
// is delivered here.
int write_pending_entry(struct lub *p, int keep_mark);

// Marks the unit's current record as pending (non-advancing) on its file,
// or clears the mark.  Units of other threads share the entry: a store that
// changes nothing would still take its cache line from them on every
// statement.
inline void mark_pending(struct lub *b, bool on) {
    file_info_entry *f = b->lub_a_file_info;
    if (!f) return;
    if (on) {
        if (f->lf_pending_lub != b) f->lf_pending_lub = b;
        if (!f->lf_pending_write) f->lf_pending_write = &write_pending_entry;
    }
    const uint8_t v = on ? 1 : 0;
    if (f->lf_b_pending != v) f->lf_b_pending = v;
    lub_keep_plain(b);
}

// Writes straight out what the unit keeps in its buffer before the current
// record (the POS= path of a stream unit).  0 or 38 (errno kept).
int write_kept(struct lub *b);

// ---- the input twin ----
//
// What a READ statement sees of a record: the bytes from the cursor to the
// record's end, the next record on demand, skips inside the record, and the
// end of the record or of the file as results rather than errors.
enum class InResult { ok, end_of_record, end_of_file, error };

struct InRecord {
    const char *at = nullptr;   // next byte of the record
    int64_t left = 0;           // bytes from at to the end of the record
};

// The record now current (for an internal file, the element the statement
// is on; for an external unit, the one for__get_s made current).
InResult current_record(struct lub *b, InRecord *r);
// Makes the following record current.
InResult next_input_record(struct lub *b, InRecord *r);
// Moves the cursor n bytes on inside the record.
InResult skip_input(struct lub *b, InRecord *r, int64_t n);

// A unit that writes in O_APPEND mode (OPENed at the end of its file)
// leaves it before a positioning statement moves it: its writes then land
// where it stands.
void leave_append_mode(struct lub *b);
inline void leave_append(struct lub *b) {
    if (__builtin_expect(lub_test(b, lub_v_appending), 0)) leave_append_mode(b);
}

// POS= on a stream unit, for READ and WRITE alike: what is kept for output
// goes out, what was read ahead is given up (it lies before or after the
// new position, never at it), and the file is positioned.  0 (also when
// there is nothing to do), 38, or seek_error when the seek fails (errno
// kept).
int position_stream(struct lub *b, int seek_error);
inline int position_stream_input(struct lub *b) { return position_stream(b, FOR_MSG_ERROR_DURING_READ); }

// A direct-access record for__get_d made current loses the bytes of its
// record overhead (the line feed of a formatted record).
void trim_direct_record(struct lub *b);

// Lays out record lub_q_recnum of a direct-access formatted statement that
// writes: RECL less its overhead, blank-filled, at the buffer's next slot.
void begin_direct_record(struct lub *b);

// Stores lub_q_recnum into the unit's ASSOCIATEVARIABLE, when it has one.
void store_associate_variable(struct lub *b);

// The file offset of a byte the record layer holds in the unit buffer.
int64_t buffer_file_offset(const struct lub *b, const char *p);

// Sets the fill pointer and limit for a new output record of a sequential
// WRITE on the unit's record type; returns 0 or a message number.
int begin_output_record(struct lub *block, bool formatted);

// Input read ahead is given up before output; with none there is nothing to
// give up and the call is spared.  0 or for__flush_readahead's error.
inline int drop_readahead(struct lub *block) {
    return lub_test(block, lub_v_readahead) ? for__flush_readahead(block, 0) : 0;
}

// A failed write-out.  A buffered unit has lost the records it kept, so its
// later output fails with the same errno (lub_l_write_errno).  -1, errno kept.
int write_out_failed(struct lub *block);

// A record of count bytes at buf in the unit buffer (at its base or after
// the records kept) may stay there: the unit is buffered and the buffer
// has room for two more records after it.
bool may_keep(const struct lub *block, const char *buf, int64_t count);
// Keeps that record in the buffer as written; for__write_output's result.
int keep_record(struct lub *block, const char *buf, int64_t count);

// An unformatted VARIABLE record built from start (the room of its leading
// word) to fill that is never split and may stay in the buffer: the common
// record, which put_kept_variable frames, keeps and ends (for__put_su's
// result).
inline bool keeps_variable(const struct lub *b, const char *start, const char *fill) {
    const uint8_t rt = b->lub_b_rectype;
    return (rt == LUB_RECTYPE_VARIABLE || rt == LUB_RECTYPE_VARIABLE4) && b->lub_w_child_depth == 0 &&
           fill - start >= 4 && fill - start - 4 <= INT32_MAX && b->lub_l_write_errno == 0 &&
           b->lub_q_subrec_written == 0 && b->lub_q_subrec_count == 0 && !lub_test(b, lub_v_subrec_sign) &&
           may_keep(b, start, fill + 4 - start);
}
int put_kept_variable(struct lub *b, char *start, char *fill);

// With kept records in a large buffer (kGranuleBuffer bytes or more): writes
// the kept bytes up to the last granule boundary of the file and keeps the
// rest.  1, or -1 when the write failed (errno kept).
inline constexpr int64_t kGranuleBuffer = 65536;
int flush_granule(struct lub *block);
// The granule: 64 KiB, or the largest power of two within half the buffer.
inline constexpr int64_t kMaxGranule = 65536;
inline int64_t granule(int64_t size) {
    int64_t g = kMaxGranule;
    while (g > size / 2) g /= 2;
    return g;
}
// Whether flush_granule has bytes to write: the kept records of a large
// buffer reach a granule boundary of the file.  Tested inline, as most
// records reach none.
inline bool granule_due(const struct lub *b) {
    const int64_t size = b->lub_q_buffer_size;
    if (size < kGranuleBuffer) return false;
    const int64_t g = size >= 2 * kMaxGranule ? kMaxGranule : granule(size);
    const int64_t at = b->lub_q_buf_file_pos;
    return ((at + (b->lub_a_pending_end - b->lub_a_buffer)) & ~(g - 1)) > at;
}

// for__read_input's reads.  With short_ends a short read of a seekable file
// ends them too, for a caller that reads again while it has less than it
// needs: the read that would only meet the end of the file is its to make.
int read_input(int fd, void *buffer, int64_t count, int64_t *got, struct lub *b, bool short_ends);

// for__get_s's common case for an unformatted READ: the next VARIABLE
// record lies whole in what was read ahead and nothing is owed before it.
// Made current as for__get_s makes it, true; false with nothing changed.
bool get_whole_ahead(struct lub *block);

// After for__get_s made a VARIABLE subrecord current whose record
// continues (the continued mark is set), makes the next subrecord of the
// same record current.  0, 24, 39 or 98.
int next_subrecord(struct lub *block);

// ---- the seam's short paths ----

// The '$' control character of a record that ends with '$' editing under
// FORTRAN carriage control.
void dollar_control(struct lub *b, char *start, int64_t off);
int advance_internal(struct lub *b);

// A statement whose records go to a place of their own: by record number
// (direct access) or back where the record was read (REWRITE).
inline bool placed_output(const struct lub *b) {
    return b->lub_b_stmt_kind == FOR_STMT_REWRITE || (b->lub_b_stmt_kind == FOR_STMT_WRITE && lub_test(b, lub_v_direct));
}

inline int end_record(struct lub *b) {
    if (internal_unit(b)) return 0;
    if (__builtin_expect(placed_output(b), 0)) return end_placed_record(b);
    char *start = b->lub_a_pending_end ? b->lub_a_pending_end : b->lub_a_buffer;
    const int64_t off = column1_offset(b);
    if (lub_test(b, lub_v_dollar_cc)) dollar_control(b, start, off);
    // Column 1 of a continued record is its own, not the continuation point.
    b->lub_a_rec_base = start + off;
    if (int rc = for__put_sf(b)) return rc;
    ++b->lub_q_recnum;
    lub_clear(b, lub_v_recnum_unknown);
    return 0;
}

// begin_output_record's usual case, inline: a text stream record without
// FORTRAN carriage control in a buffer already made.  False, with nothing
// done, for any other.
inline bool begin_text_record(struct lub *b) {
    const uint8_t rt = b->lub_b_rectype;
    if (rt < LUB_RECTYPE_STREAM_LF || rt > LUB_RECTYPE_STREAM_CRLF || b->lub_b_carriage == LUB_CC_FORTRAN ||
        !b->lub_a_buffer)
        return false;
    char *s = b->lub_a_pending_end ? b->lub_a_pending_end : b->lub_a_buffer;
    char *limit = s + b->lub_q_recl - 1;
    record_cursor(b).begin_record(s, limit < s ? s : limit);
    return true;
}

inline int advance_record(struct lub *b) {
    if (internal_unit(b)) return advance_internal(b);
    if (__builtin_expect(placed_output(b), 0)) return begin_placed_record(b);
    if (drop_readahead(b) != 0) return FOR_MSG_ERROR_DURING_WRITE;
    if (begin_text_record(b)) return 0;
    return begin_output_record(b, true);
}

// An internal file of more than one record: where they lie is kept for the
// moves to the next.
void begin_internal_records(struct lub *b, const internal_file_request &f);

inline void begin_internal_file(struct lub *b, const internal_file_request &f) {
    if (f.records > 1) {
        begin_internal_records(b, f);
        return;
    }
    // One record or none: there is no next one to find.
    char *const base = f.base;
    b->lub_a_buffer = base;
    b->lub_q_buffer_size = f.total;
    b->lub_q_recl = f.recl;
    b->lub_q_int_rec_len = f.elem;
    lub_set_records_left(b, f.records);
    b->lub_a_int_rec = base;
    record_cursor(b).place(base, base + (f.records > 0 ? f.recl : 0));
    if (f.output && f.records > 0 && f.recl > 0) std::memset(base, ' ', static_cast<size_t>(f.recl));
}

// As begin_internal_file, for input: the variable is left as it is.
inline void begin_internal_input(struct lub *b, char *base, int64_t total, int64_t recl, int64_t records,
                                 const io_item_shape *section, int64_t elem) {
    begin_internal_file(b, {.base = base, .total = total, .recl = recl, .step = recl, .records = records,
                            .section = section, .elem = elem, .output = false});
}

inline int record_cursor::end_record() { return records::end_record(b_); }

}  // namespace kst::records
