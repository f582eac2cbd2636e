// Record-layer helpers: raw output to the unit's file, read-ahead handling,
// and the start of an output record.
#include <unistd.h>

#include <cerrno>

#include "for_core.h"
#include "lub.h"
#include "records/for_records.h"

namespace {

constexpr int64_t kDefaultRecl = 1024;

// A unit connected without a buffer gets one of its record length.
int ensure_buffer(lub *b) {
    if (b->lub_a_buffer) return 0;
    int64_t size = b->lub_q_recl > 0 ? b->lub_q_recl : kDefaultRecl;
    void *mem = nullptr;
    int rc = for__get_vm(size + LUB_GUARD_SIZE, 0, &mem);
    if (rc != 0 || !mem) return rc ? rc : 41;
    b->lub_a_buffer = static_cast<char *>(mem);
    b->lub_q_buffer_size = size;
    if (b->lub_q_recl <= 0) b->lub_q_recl = size;
    kst::lub_put_guard(b);
    return 0;
}

}  // namespace

extern "C" {

KST_API int for__write_output(lub *b, const void *bytes, int64_t count) {
    if (count <= 0 || !bytes) return 0;
    const char *p = static_cast<const char *>(bytes);
    const int64_t chunk = b->lub_q_block_size > 0 ? b->lub_q_block_size : LUB_DEFAULT_BLOCK_SIZE;
    int64_t left = count;
    while (left > 0) {
        size_t piece = static_cast<size_t>(left < chunk ? left : chunk);
        ssize_t w = ::write(b->lub_l_fd, p, piece);
        if (w < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        p += w;
        left -= w;
    }
    b->lub_q_file_pos += count;
    b->lub_q_buf_file_pos += count;
    return 1;
}

KST_API int for__flush_readahead(lub *b, int adjust) {
    if (!kst::lub_test(b, kst::lub_v_readahead) && adjust == 0) return 0;
    if (kst::lub_test(b, kst::lub_v_seekable)) {
        off_t back = static_cast<off_t>(b->lub_q_rec_len) - adjust;
        if (back != 0 && ::lseek(b->lub_l_fd, -back, SEEK_CUR) < 0) {
            b->lub_q_errno = errno;
            return 38;
        }
    }
    b->lub_q_rec_len = 0;
    kst::lub_clear(b, kst::lub_v_readahead);
    return 0;
}

}  // extern "C"

namespace kst::records {

int begin_output_record(lub *b, bool formatted) {
    if (int rc = ensure_buffer(b)) return rc;
    char *base = b->lub_a_pending_end ? b->lub_a_pending_end : b->lub_a_buffer;
    const int64_t recl = b->lub_q_recl;
    char *cur = base;
    char *end = base + recl;
    const uint8_t rt = b->lub_b_rectype;
    switch (rt) {
    case LUB_RECTYPE_VARIABLE:
    case LUB_RECTYPE_VARIABLE4:
        cur = base + 4;
        end = cur + recl - 8;
        break;
    case LUB_RECTYPE_STREAM_LF:
    case LUB_RECTYPE_STREAM_CR:
    case LUB_RECTYPE_STREAM_CRLF:
        end = base + recl - 1;
        break;
    case LUB_RECTYPE_SEGMENTED:
        if (formatted) return 44;
        base[2] = 1;
        base[3] = 0;
        cur = base + 4;
        end = cur + recl - 4;
        break;
    case LUB_RECTYPE_FIXED:
    case LUB_RECTYPE_STREAM:
    case LUB_RECTYPE_UNKNOWN:
        break;
    default:
        return -1;   // not a record type: the caller reports it
    }
    if (formatted) {
        const bool stream_text = rt == LUB_RECTYPE_STREAM_LF || rt == LUB_RECTYPE_STREAM_CR ||
                                 rt == LUB_RECTYPE_STREAM_CRLF;
        if ((b->lub_b_carriage == LUB_CC_LIST || b->lub_b_carriage == LUB_CC_FORTRAN) && !stream_text)
            --end;
    }
    if (end < cur) end = cur;
    b->lub_a_rec_start = cur;
    b->lub_a_data_end = end;
    b->lub_a_rec_base = cur;
    b->lub_a_fmt_fill = nullptr;
    return 0;
}

}  // namespace kst::records
