// The next line of a formatted sequential file when it is already in the
// buffer: found without changing the unit, then taken.  A statement that
// must look at the line before it commits to it (the one-item READ) finds
// it first and takes it only when the rest of the statement will succeed.
#pragma once
#include <stdint.h>

#include <cstring>

#include "for_file_info.h"
#include "lub.h"

namespace kst::records {

// The line feed in the n bytes from p (n > 0, p within the buffer, which
// has its guard after it): a short line is found a word at a time.
inline const char *find_lf(const char *p, int64_t n) {
    constexpr int64_t kWords = 32;
    const int64_t head = n < kWords ? n : kWords;
    for (int64_t i = 0; i < head; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        w ^= 0x0A0A0A0A0A0A0A0Au;
        if (const uint64_t hit = (w - 0x0101010101010101u) & ~w & 0x8080808080808080u) {
            const int64_t at = i + (__builtin_ctzll(hit) >> 3);
            return at < n ? p + at : nullptr;
        }
    }
    if (n <= kWords) return nullptr;
    return static_cast<const char *>(std::memchr(p + kWords, 0x0A, static_cast<size_t>(n - kWords)));
}

struct LineAhead {
    char *start;   // the record's first character
    char *end;     // after its last (a closing CR left out)
    char *next;    // after the line feed
};

// The common case: the next line is already in the buffer and nothing is
// owed before it.  False for anything else; the unit is not changed.
[[gnu::always_inline]] inline bool find_line_ahead(const lub *b, LineAhead &l) {
    const uint8_t rt = b->lub_b_rectype;
    if ((rt != LUB_RECTYPE_STREAM_LF && rt != LUB_RECTYPE_STREAM_CRLF) || b->lub_q_unit == -4 ||
        !lub_test(b, lub_v_readahead) || lub_test(b, lub_v_unf_rec_pending) || lub_test(b, lub_v_subrec_reading))
        return false;
    if (const file_info_entry *fi = b->lub_a_file_info; fi && (fi->lf_b_lf_owed | fi->lf_b_prompt | fi->lf_b_term_line))
        return false;
    char *base = b->lub_a_buffer, *cur = b->lub_a_cur, *hw = b->lub_a_high_water;
    if (!base || !cur || cur < base || cur >= hw || hw > base + b->lub_q_buffer_size) return false;
    const char *t = find_lf(cur, hw - cur);
    if (!t) return false;
    char *end = const_cast<char *>(t);
    l.start = cur;
    l.next = end + 1;
    if (end > cur && end[-1] == 0x0D) {
        --end;
        if (lub_test(b, lub_v_lis_read) && lub_test(b, lub_v_nonadv_dollar))
            while (end > cur && end[-1] == 0x0D) --end;
    }
    l.end = end;
    return true;
}

// Makes the line found current.
[[gnu::always_inline]] inline void take_line_ahead(lub *b, const LineAhead &l) {
    b->lub_a_rec_start = l.start;
    b->lub_q_rec_len = b->lub_a_high_water - l.start;
    b->lub_a_cur = l.next;
    b->lub_q_past_end = 0;
    b->lub_a_data_end = l.end;
}

}  // namespace kst::records
