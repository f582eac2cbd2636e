// Ending an output record: the record built in the unit's buffer goes to the
// file with the framing of its record type.
#include <cerrno>
#include <cstring>

#include "for_core.h"
#include "lub.h"
#include "records/for_records.h"

namespace {

int write_record(lub *b, const char *data, int64_t n, const char *tail, size_t tail_len) {
    // One write for data and terminator when they fit in the buffer after it.
    char *after = b->lub_a_rec_base + n;
    const char *limit = b->lub_a_buffer + b->lub_q_buffer_size;
    int rc;
    if (data == b->lub_a_rec_base && after + tail_len <= limit) {
        std::memcpy(after, tail, tail_len);
        rc = for__write_output(b, data, n + static_cast<int64_t>(tail_len));
    } else {
        rc = for__write_output(b, data, n);
        if (rc != -1 && tail_len) rc = for__write_output(b, tail, static_cast<int64_t>(tail_len));
    }
    if (rc == -1) {
        b->lub_q_errno = errno;
        return 38;
    }
    return 0;
}

void reset_record(lub *b) {
    b->lub_a_rec_start = b->lub_a_rec_base;
    b->lub_a_fmt_fill = nullptr;
    kst::lub_clear(b, kst::lub_v_in_record);
}

}  // namespace

extern "C" {

KST_API int for__put_sf(lub *b) {
    char *start = b->lub_a_rec_base;
    char *fill = b->lub_a_fmt_fill ? b->lub_a_fmt_fill : b->lub_a_rec_start;
    int64_t n = fill - start;
    const char *tail = "\n";
    size_t tail_len = 1;
    switch (b->lub_b_rectype) {
    case LUB_RECTYPE_STREAM_CR: tail = "\r"; break;
    case LUB_RECTYPE_STREAM_CRLF: tail = "\r\n"; tail_len = 2; break;
    case LUB_RECTYPE_FIXED: case LUB_RECTYPE_STREAM: tail_len = 0; break;
    default: break;
    }
    if (kst::lub_test(b, kst::lub_v_dollar_cc)) tail_len = 0;
    int rc = write_record(b, start, n, tail, tail_len);
    reset_record(b);
    return rc;
}

KST_API int for__put_su(lub *b) {
    char *start = b->lub_a_rec_base;
    int64_t n = b->lub_a_rec_start - start;
    int rc;
    switch (b->lub_b_rectype) {
    case LUB_RECTYPE_VARIABLE:
    case LUB_RECTYPE_VARIABLE4: {
        // Length word before and after the data.
        const int32_t len = static_cast<int32_t>(n);
        char *head = start - 4;
        std::memcpy(head, &len, 4);
        std::memcpy(start + n, &len, 4);
        rc = for__write_output(b, head, n + 8);
        break;
    }
    case LUB_RECTYPE_SEGMENTED: {
        const int16_t len = static_cast<int16_t>(n + 4);
        std::memcpy(start - 4, &len, 2);
        rc = for__write_output(b, start - 4, n + 4);
        break;
    }
    default:
        rc = for__write_output(b, start, n);
        break;
    }
    reset_record(b);
    if (rc == -1) {
        b->lub_q_errno = errno;
        return 38;
    }
    return 0;
}

}  // extern "C"
