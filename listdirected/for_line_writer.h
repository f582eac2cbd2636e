// The line writer of list-directed and namelist output: the cursor in the
// unit's current record, the columns left on the line, the blank a new line
// owes and the move to the next record.  Each statement's layout (external
// or internal list-directed, namelist) decides where a value goes and calls
// these steps; the bytes are the same whoever places them.
#pragma once
#include <cstdint>
#include <cstring>

#include "for_core.h"
#include "for_msg.h"
#include "lub.h"
#include "records/for_records.h"

namespace kst::ldir {

// Where a failed move to the next record is reported from (message 8).
struct ReportAs {
    const char *file;
    int line;
};

class LineWriter {
public:
    explicit LineWriter(lub *b) : b_(b) {}

    lub *unit() const { return b_; }

    // ---- the cursor ----

    char *at() const { return b_->lub_a_rec_start; }
    void move_to(char *p) { b_->lub_a_rec_start = p; }
    void skip(int64_t n) { b_->lub_a_rec_start += n; }
    // Column 1 of the current record.
    char *line_start() const { return b_->lub_a_rec_base; }
    bool at_line_start() const { return b_->lub_a_rec_start == b_->lub_a_rec_base; }

    void put(char c) { *b_->lub_a_rec_start++ = c; }
    void put(const char *p, int64_t n) {
        if (n <= 0) return;
        std::memcpy(b_->lub_a_rec_start, p, static_cast<size_t>(n));
        b_->lub_a_rec_start += n;
    }
    void blanks(int64_t n) {
        if (n <= 0) return;
        std::memset(b_->lub_a_rec_start, ' ', static_cast<size_t>(n));
        b_->lub_a_rec_start += n;
    }

    // ---- room ----

    // Bytes left before the record's limit.
    int64_t left() const { return b_->lub_a_data_end - b_->lub_a_rec_start; }
    // Buffer room for n more bytes at the cursor, the line's width aside:
    // false when the buffer cannot grow to it (pointers may move).
    bool reserve(int64_t n) { return records::reserve_in_buffer(b_, n) == 0; }
    // Grows the record by `by` bytes (the buffer by at least `least`) where
    // the unit's records may grow.
    bool grow(int64_t by, int64_t least) {
        return lub_test(b_, lub_v_growable_rec) && for__adjust_buffer(b_, by, least) == 0;
    }

    // ---- records ----

    // Writes out the current record of an external unit: 0 or a message.
    int end_line() { return records::end_record(b_); }

    // Makes the next record current with its column 1 at the cursor: 0, 38,
    // 44, or 8 issued from `where` for a unit whose record type is none.
    int next_line(ReportAs where) {
        const int rc = records::advance_record(b_);
        if (rc == -1) {
            for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, where.file, where.line);
            return FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE;
        }
        if (rc) return rc;
        begin_here();
        return 0;
    }
    // Column 1 is the cursor, nothing past it written.
    void begin_here() {
        b_->lub_a_rec_base = b_->lub_a_rec_start;
        b_->lub_a_fmt_fill = nullptr;
    }

    // Blanks the record from its start over its length, within the buffer.
    void blank_record() {
        char *const at = record_start();
        const int64_t in_buffer = b_->lub_q_buffer_size - (at - b_->lub_a_buffer);
        const int64_t n = b_->lub_q_recl < in_buffer ? b_->lub_q_recl : in_buffer;
        if (n > 0) std::memset(at, ' ', static_cast<size_t>(n));
    }
    // Blanks from the cursor to the record's limit, within the buffer.
    void blank_rest() {
        char *end = b_->lub_a_data_end;
        char *const buf_end = b_->lub_a_buffer + b_->lub_q_buffer_size;
        if (end > buf_end) end = buf_end;
        if (end > b_->lub_a_rec_start) std::memset(b_->lub_a_rec_start, ' ', static_cast<size_t>(end - b_->lub_a_rec_start));
    }

    // An internal file of records records of recl bytes one after the other
    // from work, the first one current and blank-filled.
    void begin_adjacent_records(char *work, int64_t recl, int64_t records) {
        b_->lub_q_recl = recl;
        b_->lub_q_int_rec_len = recl;
        lub_set_records_left(b_, records);
        records::record_cursor(b_).begin_record(work, work + (records > 0 ? recl : 0));
        if (records > 0 && recl > 0) std::memset(work, ' ', static_cast<size_t>(recl));
    }
    // The next record of such a file (the caller saw one left), blank-filled.
    void next_adjacent_record() {
        lub_set_records_left(b_, lub_records_left(b_) - 1);
        char *const next = b_->lub_a_data_end;
        records::record_cursor(b_).place(next, next + b_->lub_q_recl);
        if (b_->lub_q_recl > 0) std::memset(next, ' ', static_cast<size_t>(b_->lub_q_recl));
    }

    // The record's start in the buffer: after the line a '$' or '+' record
    // left pending, or the buffer's start.
    char *record_start() const { return b_->lub_a_pending_end ? b_->lub_a_pending_end : b_->lub_a_buffer; }
    bool cc_fortran() const { return b_->lub_b_carriage == LUB_CC_FORTRAN; }
    // What stands between values, and between a complex value's parts.
    char value_separator() const { return b_->lub_b_decimal == LUB_DECIMAL_COMMA ? ';' : ','; }

protected:
    lub *b_;
};

// The line of external list-directed output: a window of lub_q_lis_width
// columns from the record's start in the buffer; FORTRAN carriage control
// keeps one of them.  cols() is what the layout counts as left of it, taken
// as values go out.
class ListLine : public LineWriter {
public:
    explicit ListLine(lub *b) : LineWriter(b) {}

    // Columns of the window past the cursor.
    int64_t window_left() const {
        int64_t r = record_start() + b_->lub_q_lis_width - b_->lub_a_rec_start;
        if (cc_fortran()) --r;
        return r < 0 ? 0 : r;
    }
    int64_t cols() const { return r_; }
    void measure() { r_ = window_left(); }
    // The count never claims more than the window holds.
    void clamp() {
        const int64_t actual = window_left();
        if (r_ > actual) r_ = actual;
    }
    void take(int64_t n) { r_ -= n; }
    // How many of n bytes the line still takes.
    int64_t fit(int64_t n) const { return r_ > 0 ? (n < r_ ? n : r_) : 0; }
    void take_to(int64_t n) { r_ = n; }
    // Copies n bytes of text, counted against the line.
    void put_counted(const char *p, int64_t n) {
        if (n <= 0) return;
        put(p, n);
        r_ -= n;
    }

    // The blank a value owes at the start of a line: written where text can
    // still follow it on the line, else the line is taken as full.  Under
    // FORTRAN carriage control the blank stands in the control column.
    void lead_blank() {
        if (r_ >= 2 || (r_ == 1 && cc_fortran())) {
            put(' ');
            if (!cc_fortran()) --r_;
        } else {
            r_ = 0;
        }
    }

    // Ends the line where a value wraps, the connection's carriage control
    // and record type as they were: a stream unit's line ends as a bare
    // stream record, without carriage control.  0 or a message.
    int end_wrapped_line() {
        const uint8_t cc = b_->lub_b_carriage, rt = b_->lub_b_rectype;
        if (lub_test(b_, lub_v_stream)) {
            b_->lub_b_carriage = LUB_CC_NONE;
            b_->lub_b_rectype = LUB_RECTYPE_STREAM;
        }
        const int rc = end_line();
        b_->lub_b_carriage = cc;
        b_->lub_b_rectype = rt;
        return rc;
    }

    // Under FORT_FMT_NO_WRAP_MARGIN a line ends only at the buffer's end.
    static void unwrap_if_asked(lub *b) {
        if (!lub_test(b, lub_v_no_wrap_margin)) return;
        b->lub_q_recl = b->lub_q_buffer_size;
        b->lub_q_lis_width = b->lub_q_buffer_size;
    }

private:
    int64_t r_ = 0;
};

}  // namespace kst::ldir
