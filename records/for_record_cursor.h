// The record cursor: the unit block's record pointers seen as a position
// in the current record of a formatted or list-directed transfer.
//   lub_a_rec_base   column 1 (T and TL count from it)
//   lub_a_rec_start  the position: where the next character goes or is read
//   lub_a_fmt_fill   the tab limit: the end of the text written so far, which
//                    a move back (T, TL) leaves in place; null while the
//                    position is that end
//   lub_a_data_end   the record's limit: its room for output, the end of its
//                    data for input
// The cursor holds only the block's address: each operation is the loads
// and stores it names.
#pragma once
#include <stdint.h>

#include <cstddef>
#include <cstring>

#include "lub.h"

namespace kst::records {

class record_cursor {
public:
    explicit record_cursor(lub *b) : b_(b) {}

    char *column1() const { return b_->lub_a_rec_base; }
    char *position() const { return b_->lub_a_rec_start; }
    char *limit() const { return b_->lub_a_data_end; }
    // Columns count from 0 at column 1.
    int64_t column() const { return position() - column1(); }
    int64_t limit_column() const { return limit() - column1(); }
    int64_t room() const { return limit() - position(); }

    // The end of the text written so far in the record.
    char *tab_limit() const { return b_->lub_a_fmt_fill ? b_->lub_a_fmt_fill : b_->lub_a_rec_start; }
    // A value placed at the position may have written past the tab limit.
    void raise_tab_limit() {
        if (!b_->lub_a_fmt_fill || b_->lub_a_rec_start > b_->lub_a_fmt_fill) b_->lub_a_fmt_fill = b_->lub_a_rec_start;
    }
    // Columns a move forward skipped past the tab limit read as blanks
    // once something is written after them.
    void blank_skipped() {
        char *end = tab_limit();
        if (b_->lub_a_rec_start > end)
            std::memset(end, ' ', static_cast<size_t>(b_->lub_a_rec_start - end));
    }

    void tab_to(int64_t column) { b_->lub_a_rec_start = column1() + column; }
    void tab_to_limit() { b_->lub_a_rec_start = b_->lub_a_data_end; }
    void advance(int64_t n) { b_->lub_a_rec_start += n; }

    // Column 1 and the position at start, the limit at limit; the tab
    // limit is the caller's.
    void place(char *start, char *limit) {
        b_->lub_a_rec_start = start;
        b_->lub_a_data_end = limit;
        b_->lub_a_rec_base = start;
    }
    // A record laid out from start with room up to limit, no text written yet.
    void begin_record(char *start, char *limit) {
        place(start, limit);
        b_->lub_a_fmt_fill = nullptr;
    }
    // The record just made current begins at the position (the seam placed
    // it): column 1, the tab limit and the input mark there too.
    void begin_here() {
        char *at = b_->lub_a_rec_start;
        b_->lub_a_rec_base = at;
        b_->lub_a_fmt_fill = at;
        b_->lub_a_high_water = at;
    }
    // Forgets what the record holds: position and tab limit at column 1.
    void drop_record() {
        b_->lub_a_rec_start = b_->lub_a_rec_base;
        b_->lub_a_fmt_fill = b_->lub_a_rec_base;
    }
    // Writes out the record (records/for_records.h): 0 or a message number.
    inline int end_record();

private:
    lub *b_;
};

}  // namespace kst::records
