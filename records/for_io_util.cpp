// Record-layer helpers: the buffer's way to and from the file (through the
// file layer), read-ahead handling, the classification of what the buffer
// holds, and the start of an output record.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "for_core.h"
#include "for_file_info.h"
#include "for_msg.h"
#include "lub.h"
#include "records/for_records.h"
#include "records/for_file.h"

namespace {

// Moves record bytes between a unit's buffer and its file and keeps the unit's positions in step.
// begin_output_record opens a record behind those kept in the buffer; for__write_output later
// keeps the finished record too or writes it out, and keep_record lets flush_granule empty part of
// a large buffer. Kept bytes run from lub_a_buffer to lub_a_pending_end under lub_v_out_pending,
// and count in lub_q_file_pos at once but in lub_q_buf_file_pos only when written. On input,
// read_input fills a buffer and for__flush_readahead steps the file back over bytes not consumed.
constexpr int64_t kDefaultRecl = 1024;

int64_t block_size(const lub *b) {
    return b->lub_q_block_size > 0 ? b->lub_q_block_size : LUB_DEFAULT_BLOCK_SIZE;
}

// A unit connected without a buffer gets one of its record length.
int ensure_buffer(lub *b) {
    if (b->lub_a_buffer) return 0;
    int64_t size = b->lub_q_recl > 0 ? b->lub_q_recl : kDefaultRecl;
    void *mem = nullptr;
    // The guard lies beyond the usable size and is not counted in lub_q_buffer_size.
    int rc = for__get_vm(size + LUB_GUARD_SIZE, 0, &mem);
    if (rc != 0 || !mem) return rc ? rc : FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY;
    b->lub_a_buffer = static_cast<char *>(mem);
    b->lub_q_buffer_size = size;
    // begin_output_record measures a record's room by lub_q_recl, so a unit without a record
    // length takes the buffer's, 1024.
    if (b->lub_q_recl <= 0) b->lub_q_recl = size;
    kst::lub_put_guard(b);
    return 0;
}

// Writes all n bytes in pieces of the block size.  A write that returns 0
// is an error like any other failure: retrying it could spin for ever.
// Returns the bytes written; *failed is set with errno kept.
// A long run's pieces end on file offsets that are multiples of the block
// size: pages the file takes whole are faster to write and to read back.
int64_t write_all(lub *b, const char *p, int64_t n, bool *failed) {
    const int64_t chunk = block_size(b);
    int64_t done = 0;
    *failed = false;
    int64_t first = chunk;
    // Runs shorter than two blocks skip the extra seek. With blocks of 4096 and the file at 1000,
    // the first piece is 3096 bytes and ends at 4096; later ones are whole blocks. If the seek
    // fails or gives 0, the first piece is a whole block.
    if (n >= 2 * chunk) {
        const off_t at = kst::file::seek(b->lub_l_fd, 0, SEEK_CUR);
        if (at > 0 && at % chunk != 0) first = chunk - at % chunk;
    }
    while (done < n) {
        const int64_t left = n - done;
        const int64_t most = done == 0 ? first : chunk;
        const size_t piece = static_cast<size_t>(left < most ? left : most);
        int64_t w = 0;
        const bool ok = kst::file::write_all(b->lub_l_fd, p + done, static_cast<int64_t>(piece), &w);
        // Bytes of a piece that failed part way are counted too, so callers can move their
        // positions by what really reached the file.
        done += w;
        if (!ok) {
            *failed = true;
            break;
        }
    }
    return done;
}

bool inside_buffer(const lub *b, const char *p) {
    // The address just past the buffer counts as inside, because an end pointer may stand there.
    return b->lub_a_buffer && p >= b->lub_a_buffer && p <= b->lub_a_buffer + b->lub_q_buffer_size;
}

// LUB_RECTYPE_STREAM is left out: the callers use this for records that end in a line terminator.
bool stream_text(uint8_t rt) {
    return rt == LUB_RECTYPE_STREAM_LF || rt == LUB_RECTYPE_STREAM_CR || rt == LUB_RECTYPE_STREAM_CRLF;
}

}  // namespace

extern "C" {

// Returns 1 when the bytes were written or kept, 0 when there was nothing to flush, and -1 on
// failure with the cause in errno. A count of zero or less, or null bytes, asks for a flush.
KST_API int for__write_output(lub *b, const void *bytes, int64_t count) {
    // A kept record's statement has already ended well when its write fails later. The saved errno
    // makes each following write on the unit fail until it is cleared.
    if (b->lub_l_write_errno != 0) {
        errno = b->lub_l_write_errno;
        return -1;
    }
    // The buffer now serves output, so counts left from reading no longer describe it.
    b->lub_q_buf_read = 0;
    b->lub_q_rec_read = 0;
    char *const base = b->lub_a_buffer;
    const char *buf = static_cast<const char *>(bytes);
    const int64_t recl = b->lub_q_recl;
    const bool kept = kst::lub_test(b, kst::lub_v_out_pending);
    // Bytes already counted in lub_q_file_pos when they were kept.
    int64_t counted = 0;
    bool failed = false;
    int64_t written = 0;
    int64_t asked = 0;

    if (count <= 0 || !buf) {
        if (kept && base && b->lub_a_pending_end) {
            asked = b->lub_a_pending_end - base;
            // keep_record has already added these bytes to lub_q_file_pos; counted stops them from
            // being added again below.
            counted = asked;
            written = write_all(b, base, asked, &failed);
            b->lub_a_rec_start = base;
        } else {
            file_info_entry *fi = b->lub_a_file_info;
            // With no kept records, a partly filled formatted record may still be waiting. It is
            // written as far as lub_a_fmt_fill, and the buffer is blanked again for the next
            // record if a whole record fits in it.
            if (fi && fi->lf_b_pending && b->lub_w_child_depth == 0 && base && b->lub_a_fmt_fill &&
                b->lub_a_fmt_fill > base && inside_buffer(b, b->lub_a_fmt_fill)) {
                asked = b->lub_a_fmt_fill - base;
                written = write_all(b, base, asked, &failed);
                b->lub_a_fmt_fill = base;
                b->lub_a_rec_start = base;
                if (recl > 0 && recl <= b->lub_q_buffer_size) std::memset(base, ' ', static_cast<size_t>(recl));
            } else {
                return 0;
            }
        }
    } else if (!inside_buffer(b, buf)) {
        // Kept records precede bytes from elsewhere in the file.
        if (kept && base && b->lub_a_pending_end) {
            const int64_t k = b->lub_a_pending_end - base;
            const int64_t w = write_all(b, base, k, &failed);
            b->lub_q_buf_file_pos += w;
            // All k bytes were counted when kept, so a full write changes nothing here. If 200 of
            // 300 get out, the position drops by 100.
            b->lub_q_file_pos += w - k;
            b->lub_a_pending_end = nullptr;
            kst::lub_clear(b, kst::lub_v_out_pending);
        }
        asked = count;
        // After a failed flush the new bytes are not written, as they would land where the lost
        // ones belong.
        if (!failed) written = write_all(b, buf, count, &failed);
    } else {
        char *pend = b->lub_a_pending_end;
        if (pend && buf != pend && kept) {
            // Kept records go out before a record from elsewhere in the buffer.
            const int64_t k = pend - base;
            const int64_t w = write_all(b, base, k, &failed);
            b->lub_q_buf_file_pos += w;
            b->lub_q_file_pos += w - k;
            b->lub_a_pending_end = pend = nullptr;
            kst::lub_clear(b, kst::lub_v_out_pending);
            if (failed) {
                b->lub_a_data_end = base + recl;
                b->lub_q_cache_end = 0;
                return kst::records::write_out_failed(b);
            }
        }
        // A kept record returns here and skips the closing steps below, which would drop the
        // pending mark.
        if (kst::records::may_keep(b, buf, count)) return kst::records::keep_record(b, buf, count);
        const char *from = buf;
        asked = count;
        // A record that directly follows the kept ones leaves in the same write. With 300 bytes
        // kept and 80 new, the run starts at base and asked is 380.
        if (pend && buf == pend && kept) {
            counted = pend - base;
            from = base;
            asked += counted;
            written = write_all(b, from, asked, &failed);
        } else {
            written = write_all(b, from, asked, &failed);
        }
    }

    // flush_granule sets the same mark itself, because its writes do not pass through here.
    if (kst::lub_test(b, kst::lub_v_stream) && kst::lub_test(b, kst::lub_v_formatted))
        kst::lub_set(b, kst::lub_v_truncate_after_write);
    if (base) b->lub_a_data_end = base + recl;
    kst::lub_clear(b, kst::lub_v_out_pending);
    b->lub_a_pending_end = nullptr;
    b->lub_q_buf_file_pos += written;
    // Only new bytes move lub_q_file_pos: with 300 counted earlier and 380 written, 80 are added.
    // A unit with lub_v_buffered_pos takes the file position of the buffer instead.
    if (kst::lub_test(b, kst::lub_v_buffered_pos))
        b->lub_q_file_pos = b->lub_q_buf_file_pos;
    else
        b->lub_q_file_pos += written - (written < counted ? written : counted);
    b->lub_q_cache_end = 0;
    return failed ? kst::records::write_out_failed(b) : 1;
}

KST_API int for__read_input(int fd, void *buffer, int64_t count, int64_t *got, lub *b) {
    // Passing false means that a short read on a seekable file is followed by another, until count
    // is met or the file ends.
    return kst::records::read_input(fd, buffer, count, got, b, false);
}

// Judges the buffer from its pointers, the record length and a few bytes, and changes nothing on
// the unit. A result of 1 means that a pointer or the length did not fit the buffer and the
// judging stopped there, with the flags as set so far.
KST_API int for__characterize_LUB_buffer(lub *u, int, int32_t *a, int32_t *b, int32_t *c, int32_t *d,
                                         int32_t *e, int32_t *f, int32_t *g, int32_t *h, char **end) {
    *b = 1;
    *g = 1;
    *c = *d = *e = *f = *h = 0;
    *end = nullptr;
    if (!u || !u->lub_a_buffer) {
        *a = 0;
        return 0;
    }
    *a = 1;
    char *const base = u->lub_a_buffer;
    char *const bend = base + u->lub_q_buffer_size;
    char *const rs = u->lub_a_rec_start;
    char *const de = u->lub_a_data_end;
    char *const cur = u->lub_a_cur;
    char *const hw = u->lub_a_high_water;
    const int64_t len = u->lub_q_rec_len;
    const bool st = stream_text(u->lub_b_rectype);
    auto within = [&](const char *p) { return p >= base && p <= bend; };
    auto ends_line = [](const char *p) { return *p == '\n' || *p == '\r'; };

    if ((len == 0 && !cur) || (!rs && !cur)) return 0;
    // Fixed-length records are excused from the range test of their start and data end; the cursor
    // is tested for every type.
    if (u->lub_b_rectype != LUB_RECTYPE_FIXED) {
        if ((rs && !within(rs)) || (de && !within(de))) return 1;
    }
    if (cur && !within(cur)) return 1;

    if (cur) {
        if (cur == base || cur >= hw) {
            *h = 1;
        } else if (cur == bend) {
        } else if (cur >= rs) {
            // In terminated text a position can begin a record only if the byte before it ends a
            // line. Other types have no such byte to look at, so the position is accepted.
            if (!st || ends_line(cur - 1)) *h = 1;
            else if (cur == de) {
            } else if (cur > rs) *h = 1;
            else *d = 1;
        } else if (cur != de) {
            *d = 1;
        }
    }
    if (len > u->lub_q_buffer_size || len >= 0xFFFFFF) return 1;

    bool known = false;
    char *q = nullptr;
    if (len != 0) {
        char *s = rs + len;
        // A record's end is believed when start plus length meets a known limit. With the start at
        // base, length 80 and the high-water mark at base + 80, f is set and end is base + 80. The
        // cursor is tried as a start only if this fails.
        if (rs && (s == bend || s == hw || s == de)) {
            known = true;
            *f = 1;
            *end = s;
            if (s == de) *c = 1;
        } else if (cur && (cur + len == bend || cur + len == hw || cur + len == de)) {
            known = true;
            *f = 1;
            *end = cur + len;
            if (cur + len == de) *c = 1;
            *b = 0;
        } else {
            if (rs && (s <= bend || !cur) && s <= hw) *b = 0;
        }
        // q is where the last record would start if it had this record's length. e needs the order
        // q, record start, cursor, with a line end before q in terminated text.
        q = hw ? hw - len : nullptr;
        if (q && cur > rs && rs > q && q > base && (!st || ends_line(q - 1))) *e = 1;
    }

    if (!hw || !within(hw)) {
        *g = 0;
        return 1;
    }
    if (hw == bend || hw == de) return 0;
    if (len == 0 && !cur) {
        *g = 0;
        return 0;
    }
    if (known) {
        if (hw == rs + len || (cur && hw == cur + len)) return 0;
        if (cur && hw == cur + len - 1) {
            *g = 0;
            return 0;
        }
    } else if (hw < bend && (*hw == 0 || *hw == '#' || *hw == 'W')) {
        if (!st || (hw > base && ends_line(hw - 1))) return 0;
    }
    if (*e) return 0;
    if (q && q - 1 >= base) {
        if (!st || ends_line(q - 1)) return 0;
    }
    // Past this point g is cleared in two cases: the mark stands at the start of the buffer, or a
    // record end was found but the mark is not explained by it.
    if (hw != base && !known) return 0;
    *g = 0;
    return 0;
}

// Returns 0, or a message number if the seek fails; in that case the buffer's pointers are left as
// they were.
KST_API int for__flush_readahead(lub *b, int adjust) {
    const bool ahead = kst::lub_test(b, kst::lub_v_readahead);
    int64_t u = 0;
    // A stream unit gives back everything from the record start to the data end when it has read
    // ahead, and otherwise the record's own length.
    if (b->lub_b_rectype == LUB_RECTYPE_STREAM) {
        u = ahead ? b->lub_a_data_end - b->lub_a_rec_start : b->lub_q_rec_len;
    } else if (ahead && b->lub_a_cur && b->lub_a_high_water && b->lub_a_cur < b->lub_a_high_water) {
        // Bytes of later records read into the buffer but not consumed.
        u = b->lub_a_high_water - b->lub_a_cur;
    }
    if (u < 0) u = 0;
    if (!ahead && adjust == 0) return 0;
    if (kst::lub_test(b, kst::lub_v_seekable)) {
        // The move is relative to where reading stopped: with 4096 bytes read and 1000 consumed, u
        // is 3096 and the file goes back by that much, shifted by adjust.
        const off_t to = kst::file::seek(b->lub_l_fd, static_cast<off_t>(adjust) - u, SEEK_CUR);
        if (to < 0) {
            b->lub_q_errno = errno;
            return FOR_MSG_ERROR_DURING_WRITE;
        }
        b->lub_q_buf_file_pos = b->lub_q_file_pos = to;
    }
    // A unit that cannot seek skips the move but has its buffer state emptied all the same.
    kst::lub_clear(b, kst::lub_v_readahead);
    b->lub_a_cur = nullptr;
    b->lub_a_rec_start = nullptr;
    b->lub_a_data_end = b->lub_a_buffer;
    b->lub_q_rec_len = 0;
    b->lub_a_high_water = nullptr;
    b->lub_q_buf_read = 0;
    b->lub_q_carry = 0;
    return 0;
}

}  // extern "C"

namespace kst::records {

// Returns 0 only for a failed read. End of file gives 1, so a caller must look at *got to tell how
// much arrived.
int read_input(int fd, void *buffer, int64_t count, int64_t *got, lub *b, bool short_ends) {
    *got = 0;
    // On images after the first this unit delivers no bytes and reports no failure, which looks
    // like end of file.
    if (b && b->lub_q_unit == FOR_UNIT_READ && for__this_image_number_or_zero() > 1) return 1;
    if (count <= 0) return 1;
    const int64_t chunk = b ? block_size(b) : LUB_DEFAULT_BLOCK_SIZE;
    const bool seekable = b && kst::lub_test(b, kst::lub_v_seekable);
    char *p = static_cast<char *>(buffer);
    while (*got < count) {
        const int64_t left = count - *got;
        const int64_t want = left < chunk ? left : chunk;
        const int64_t r = kst::file::read_some(fd, p + *got, want);
        if (r > 0) {
            *got += r;
            // What cannot seek may be a terminal or pipe, where asking for more could block, so
            // one piece is enough. short_ends gives a seekable file the same ending after a short
            // piece.
            if (!seekable || (short_ends && r < want)) return 1;
            continue;
        }
        return r == 0 ? 1 : 0;
    }
    return 1;
}

int write_out_failed(lub *b) {
    // Call this before anything else can change errno. A write that failed without setting it is
    // remembered as EIO, because 0 in lub_l_write_errno means no error.
    if (lub_test(b, lub_v_buffered)) b->lub_l_write_errno = errno != 0 ? errno : EIO;
    return -1;
}

bool may_keep(const lub *b, const char *buf, int64_t count) {
    char *const base = b->lub_a_buffer;
    // After this record more than two further record lengths must remain. With an 8192-byte buffer
    // and 1024-byte records, one at offset 4096 is kept, but at 5120 the sum is exactly 8192 and
    // the record is written.
    return kst::lub_test(b, kst::lub_v_buffered) && !kst::lub_test(b, kst::lub_v_subrecords) &&
           (buf == base || buf == b->lub_a_pending_end) && base + b->lub_q_buffer_size > buf + count + 2 * b->lub_q_recl;
}

int keep_record(lub *b, const char *buf, int64_t count) {
    // may_keep must have accepted the record: buf is then in the unit's own buffer, which makes
    // the const_cast valid, and the next record starts right behind it.
    b->lub_a_pending_end = b->lub_a_rec_start = const_cast<char *>(buf) + count;
    kst::lub_set(b, kst::lub_v_out_pending);
    b->lub_a_data_end += b->lub_q_recl;
    b->lub_q_file_pos += count;
    return kst::records::granule_due(b) ? flush_granule(b) : 1;
}

int flush_granule(lub *b) {
    const int64_t size = b->lub_q_buffer_size;
    if (size < kst::records::kGranuleBuffer) return 1;
    // Large buffers leave in pieces that end on a file offset multiple of a
    // granule: the page cache takes aligned writes at several times the speed.
    const int64_t g = kst::records::granule(size);
    char *const base = b->lub_a_buffer;
    const int64_t kept = b->lub_a_pending_end - base;
    const int64_t at = b->lub_q_buf_file_pos;
    // The mask needs g to be a power of two. With g 4096, the file at 1000 and 9000 bytes kept,
    // the end 10000 rounds down to 8192, so cut is 7192 and 1808 bytes stay.
    const int64_t cut = ((at + kept) & ~(g - 1)) - at;
    // The kept bytes do not yet reach a granule boundary, so they simply stay in the buffer.
    if (cut <= 0) return 1;
    bool failed = false;
    const int64_t w = write_all(b, base, cut, &failed);
    b->lub_q_buf_file_pos += w;
    if (failed) {
        // What was not written is lost, as with any failed record write.
        b->lub_a_pending_end = nullptr;
        b->lub_a_rec_start = base;
        b->lub_a_data_end = base + b->lub_q_recl;
        kst::lub_clear(b, kst::lub_v_out_pending);
        // All kept bytes were counted in advance; those that did not reach the file are taken off
        // again.
        b->lub_q_file_pos -= kept - w;
        return kst::records::write_out_failed(b);
    }
    const int64_t tail = kept - cut;
    // The tail can be longer than the cut, so the two ranges may overlap and memcpy would not do.
    std::memmove(base, base + cut, static_cast<size_t>(tail));
    b->lub_a_data_end -= cut;
    // The start of the record just ended moves with its bytes, or is gone.
    if (char *r = b->lub_a_rec_base) b->lub_a_rec_base = r >= base + cut && r <= base + kept ? r - cut : nullptr;
    if (tail == 0) {
        b->lub_a_pending_end = nullptr;
        b->lub_a_rec_start = base;
        kst::lub_clear(b, kst::lub_v_out_pending);
        b->lub_a_data_end = base + b->lub_q_recl;
    } else {
        // The tail is still kept output: lub_v_out_pending stays set and the next record begins
        // behind it.
        b->lub_a_pending_end = b->lub_a_rec_start = base + tail;
    }
    if (kst::lub_test(b, kst::lub_v_stream) && kst::lub_test(b, kst::lub_v_formatted))
        kst::lub_set(b, kst::lub_v_truncate_after_write);
    return 1;
}

// Returns 0, a message number, or -1 for an unknown record type. On success the cursor spans the
// bytes that data may fill, without the room held back for control bytes.
int begin_output_record(lub *b, bool formatted) {
    if (int rc = ensure_buffer(b)) return rc;
    char *start = b->lub_a_pending_end ? b->lub_a_pending_end : b->lub_a_buffer;
    const int64_t recl = b->lub_q_recl;
    char *s = start;
    char *limit = start + recl;
    const uint8_t rt = b->lub_b_rectype;
    switch (rt) {
    case LUB_RECTYPE_VARIABLE:
    case LUB_RECTYPE_VARIABLE4:
        // Four bytes are held back on each side of the data. With a record length of 80, data runs
        // from start + 4 to start + 76.
        s = start + 4;
        limit = s + recl - 8;
        break;
    case LUB_RECTYPE_STREAM_LF:
    case LUB_RECTYPE_STREAM_CR:
    case LUB_RECTYPE_STREAM_CRLF:
        limit = s + recl - 1;
        break;
    case LUB_RECTYPE_SEGMENTED:
        if (formatted) return FOR_MSG_INCONSISTENT_RECORD_TYPE;
        // Two bytes of the four-byte segment header are set here; data begins behind the header
        // and may run to the end of the record length.
        start[2] = 1;
        start[3] = 0;
        s = start + 4;
        limit = s + recl - 4;
        break;
    case LUB_RECTYPE_FIXED:
    case LUB_RECTYPE_STREAM:
    case LUB_RECTYPE_UNKNOWN:
        if (formatted && rt == LUB_RECTYPE_FIXED && kst::lub_test(b, kst::lub_v_nonadv_dollar) &&
            (kst::lub_test(b, kst::lub_v_direct)))
            limit -= 2;
        break;
    default:
        return -1;  // not a record type: the caller reports it
    }
    // The direct fixed-length case that gave up two bytes above is excluded, so its room is not
    // cut a second time.
    if (formatted && !(rt == LUB_RECTYPE_FIXED && kst::lub_test(b, kst::lub_v_nonadv_dollar) &&
                       (kst::lub_test(b, kst::lub_v_direct)))) {
        if ((b->lub_b_carriage == LUB_CC_LIST || b->lub_b_carriage == LUB_CC_FORTRAN) && !stream_text(rt))
            --limit;
        if (b->lub_b_carriage == LUB_CC_FORTRAN) {
            s += 5;
            *s = ' ';
        }
    }
    // A very small record length can put the limit before the start: a variable record of 6 would
    // end at s - 2. Raising the limit gives an empty record instead of a negative room.
    if (limit < s) limit = s;
    record_cursor(b).begin_record(s, limit);
    return 0;
}

}  // namespace kst::records
