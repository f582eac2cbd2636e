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

// Ends the current record as for__put_sf does when the common line applies,
// with its status in *rc: true.  False, with nothing changed, for any other
// record (for__put_sf's general walk).
[[gnu::always_inline]] inline bool put_kept_line(struct lub *b, int *rc) {
    char *const base = b->lub_a_buffer;
    char *const start = b->lub_a_pending_end ? b->lub_a_pending_end : base;
    char *fill = b->lub_a_fmt_fill ? b->lub_a_fmt_fill : b->lub_a_rec_start;
    const int64_t recl = b->lub_q_recl;
    const file_info_entry *fi = b->lub_a_file_info;
    const uint8_t cc = b->lub_b_carriage;
    const bool plain = cc == LUB_CC_NONE || (cc == LUB_CC_LIST && (!fi || (!fi->lf_b_lf_owed && !fi->lf_b_prompt)));
    if (!(b->lub_b_rectype == LUB_RECTYPE_STREAM_LF && plain && base && fill >= start && !lub_test(b, lub_v_dollar_cc) &&
          b->lub_q_org_code != LUB_ORGCODE_TERMINAL && lub_test(b, lub_v_buffered) && !lub_test(b, lub_v_subrecords) &&
          b->lub_l_write_errno == 0 && base + b->lub_q_buffer_size > fill + 1 + 2 * recl))
        return false;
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
    *rc = b->lub_q_buffer_size >= kGranuleBuffer || lub_test(b, lub_v_truncate_after_write) ? kept_line_tail(b) : 0;
    return true;
}

}  // namespace kst::records
