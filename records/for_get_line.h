// The next line of a formatted sequential file when it is already in the
// buffer: found without changing the unit, then taken.  A statement that
// must look at the line before it commits to it (the one-item READ) finds
// it first and takes it only when the rest of the statement will succeed.
#pragma once
#include <emmintrin.h>
#include <stdint.h>

#include <cstring>

#include "for_file_info.h"
#include "lub.h"

namespace kst::records {

// The line feed in the n bytes from p (n > 0, p within the buffer, which
// has its 16-byte guard after it): a short line is found 16 bytes at a time.
inline const char *find_lf(const char *p, int64_t n) {
    constexpr int64_t kHead = 32;
    static_assert(LUB_GUARD_SIZE >= 16, "the last 16-byte load may pass the data by 15 bytes");
    const int64_t head = n < kHead ? n : kHead;
    const __m128i lf = _mm_set1_epi8(0x0A);
    for (int64_t i = 0; i < head; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        if (const unsigned hit = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))) {
            const int64_t at = i + __builtin_ctz(hit);
            return at < n ? p + at : nullptr;
        }
    }
    if (n <= kHead) return nullptr;
    return static_cast<const char *>(std::memchr(p + kHead, 0x0A, static_cast<size_t>(n - kHead)));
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
    if ((rt != LUB_RECTYPE_STREAM_LF && rt != LUB_RECTYPE_STREAM_CRLF) || b->lub_q_unit == FOR_UNIT_READ ||
        !lub_test(b, lub_v_readahead) || lub_test(b, lub_v_unf_rec_pending) || lub_test(b, lub_v_subrec_reading))
        return false;
    if (const file_info_entry *fi = b->lub_a_file_info; fi && (fi->lf_b_lf_owed | fi->lf_b_prompt | fi->lf_b_term_line))
        return false;
    char *base = b->lub_a_buffer, *cur = b->lub_a_cur, *hw = b->lub_a_high_water;
    // base <= cur < hw <= base + size in two unsigned compares (a null cur
    // or an hw below base wraps round to a huge distance).
    const uint64_t at = reinterpret_cast<uintptr_t>(cur) - reinterpret_cast<uintptr_t>(base);
    const uint64_t high = reinterpret_cast<uintptr_t>(hw) - reinterpret_cast<uintptr_t>(base);
    if (!base || at >= high || high > static_cast<uint64_t>(b->lub_q_buffer_size)) return false;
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
