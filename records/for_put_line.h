// for__put_sf's common line, inline for the writers that end a record on
// every statement: a stream record without carriage control on a file that
// is not a terminal, kept in the buffer while there is room.
#pragma once
#include <stdint.h>

#include "for_file_info.h"
#include "lub.h"
#include "records/for_records.h"

namespace kst::records {

// The rare end of a kept line: a large buffer's granule write, or the file
// cut after a record written inside it.  0 or 38 (errno kept).
int kept_line_tail(struct lub *b);

// The common line takes the record from start to fill of the unit buffer:
// a stream record without carriage control on a file that is not a
// terminal, while two more records fit after it.
[[gnu::always_inline]] inline bool kept_line_fits(const struct lub *b, const char *start, const char *fill) {
    const char *const base = b->lub_a_buffer;
    const file_info_entry *fi = b->lub_a_file_info;
    const uint8_t cc = b->lub_b_carriage;
    const bool plain = cc == LUB_CC_NONE || (cc == LUB_CC_LIST && (!fi || (!fi->lf_b_lf_owed && !fi->lf_b_prompt)));
    return b->lub_b_rectype == LUB_RECTYPE_STREAM_LF && plain && base && fill >= start && !lub_test(b, lub_v_dollar_cc) &&
           b->lub_q_org_code != LUB_ORGCODE_TERMINAL && lub_test(b, lub_v_buffered) && !lub_test(b, lub_v_subrecords) &&
           b->lub_l_write_errno == 0 && base + b->lub_q_buffer_size > fill + 1 + 2 * b->lub_q_recl;
}

// Ends that record (kept_line_fits holds) as for__put_sf does: 0 or its
// error.
[[gnu::always_inline]] inline int keep_line(struct lub *b, char *start, char *fill) {
    // Read before the byte is stored: a character store may alias them all.
    const int64_t recl = b->lub_q_recl;
    *fill++ = '\n';
    b->lub_a_pending_end = b->lub_a_rec_start = fill;
    lub_set(b, lub_v_out_pending);
    b->lub_a_data_end += recl;
    b->lub_q_file_pos += fill - start;
    b->lub_q_buf_read = 0;
    b->lub_q_rec_read = 0;
    b->lub_q_cache_end = 0;
    b->lub_a_fmt_fill = nullptr;
    lub_clear(b, lub_v_in_record);
    return b->lub_q_buffer_size >= kGranuleBuffer || lub_test(b, lub_v_truncate_after_write) ? kept_line_tail(b) : 0;
}

// Ends that record and counts it, as the record seam ends a record whose
// column 1 is its start: 0 or the error (the record not counted).
[[gnu::always_inline]] inline int end_kept_line(struct lub *b, char *start, char *fill) {
    b->lub_a_rec_base = start;
    if (int rc = keep_line(b, start, fill)) return rc;
    ++b->lub_q_recnum;
    lub_clear(b, lub_v_recnum_unknown);
    return 0;
}

// Ends the current record when the common line applies, with its status in
// *rc: true.  False, with nothing changed, for any other record (for__put_sf's
// general walk).
[[gnu::always_inline]] inline bool put_kept_line(struct lub *b, int *rc) {
    char *const start = b->lub_a_pending_end ? b->lub_a_pending_end : b->lub_a_buffer;
    char *const fill = b->lub_a_fmt_fill ? b->lub_a_fmt_fill : b->lub_a_rec_start;
    if (!kept_line_fits(b, start, fill)) return false;
    *rc = keep_line(b, start, fill);
    return true;
}

}  // namespace kst::records
