// Record input: makes the next record of a unit's file current in the unit
// buffer, for every record type, sequentially or by record number.
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "for_core.h"
#include "for_file_info.h"
#include "for_items.h"
#include "for_msg.h"
#include "lub.h"
#include "records/for_get_line.h"
#include "records/for_records.h"
#include "records/for_stmt.h"
#include "records/for_file.h"

namespace {

constexpr char CR = 0x0D, LF = 0x0A;
constexpr int kShort = -1;  // end of file before the count asked for

// The end of the file met where a record would start: the unit has taken
// the end-of-file condition (BACKSPACE then leaves it where it is).
int eof_code(lub *b) {
    if (b->lub_q_unit == FOR_UNIT_READ && for__this_image_number_or_zero() > 1) return FOR_MSG_ONLY_IMAGE_1_MAY_READ_FROM_UNIT;
    kst::lub_set(b, kst::lub_v_eof_taken);
    return FOR_MSG_END_OF_FILE_DURING_READ;
}

int read_error(lub *b) {
    b->lub_q_errno = errno;
    return FOR_MSG_ERROR_DURING_READ;
}

// A damaged file: no system error to keep.
int structure_error(lub *b) {
    b->lub_q_errno = 0;
    return FOR_MSG_ERROR_DURING_READ;
}

bool seekable(const lub *b) { return kst::lub_test(b, kst::lub_v_seekable); }
bool formatted(const lub *b) { return kst::lub_test(b, kst::lub_v_formatted); }

void before_refill(lub *b) {
    b->lub_q_buf_file_pos += b->lub_q_buf_read;
    b->lub_q_buf_read = 0;
}

// Grows the buffer to size bytes, keeping its data and every pointer into it.
int grow(lub *b, int64_t size) {
    char *const old = b->lub_a_buffer;
    char *lub::*ptrs[] = {&lub::lub_a_rec_start, &lub::lub_a_pending_end, &lub::lub_a_data_end,
                          &lub::lub_a_rec_base,  &lub::lub_a_fmt_fill,    &lub::lub_a_cur,
                          &lub::lub_a_high_water, &lub::lub_a_mark};
    int64_t offs[8];
    for (int i = 0; i < 8; ++i) {
        char *p = b->*ptrs[i];
        offs[i] = (p && p >= old && p <= old + b->lub_q_buffer_size + LUB_GUARD_SIZE) ? p - old : -1;
    }
    void *mem = old;
    if (for__realloc_vm(size + LUB_GUARD_SIZE, &mem, b->lub_q_buffer_size + LUB_GUARD_SIZE) != 0 || !mem)
        return FOR_MSG_CANNOT_ALLOCATE_MEMORY_FOR_THE_FILE_BUFFER;
    b->lub_a_buffer = static_cast<char *>(mem);
    for (int i = 0; i < 8; ++i)
        if (offs[i] >= 0) b->*ptrs[i] = b->lub_a_buffer + offs[i];
    b->lub_q_buffer_size = size;
    kst::lub_put_guard(b);
    return 0;
}

// Bytes of the file after its current offset, or -1 when unknown.
int64_t file_left(const lub *b) {
    if (!seekable(b)) return -1;
    struct stat st;
    if (::fstat(b->lub_l_fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const off_t pos = kst::file::seek(b->lub_l_fd, 0, SEEK_CUR);
    if (pos < 0) return -1;
    return st.st_size > pos ? st.st_size - pos : 0;
}

int32_t get_word(const char *p, bool swap) {
    uint32_t u;
    std::memcpy(&u, p, 4);
    if (swap) u = __builtin_bswap32(u);
    return static_cast<int32_t>(u);
}

// Makes at least n bytes available from lub_a_cur, moving what is buffered
// to the base first.  On standard input that cannot seek only the bytes
// asked for are read.  0, kShort (end of file first) or 39.
int ensure(lub *b, int64_t n) {
    char *base = b->lub_a_buffer;
    char *cur = b->lub_a_cur;
    char *hw = b->lub_a_high_water;
    int64_t avail = (cur && hw && cur >= base && hw >= cur) ? hw - cur : 0;
    if (avail >= n) return 0;
    if (avail > 0 && cur != base) std::memmove(base, cur, static_cast<size_t>(avail));
    before_refill(b);
    b->lub_q_carry = avail;
    b->lub_q_rec_read = avail;
    b->lub_a_cur = base;
    b->lub_a_high_water = base + avail;
    const bool exact = !seekable(b) && b->lub_l_fd == STDIN_FILENO;
    while (avail < n) {
        const int64_t want = exact ? n - avail : b->lub_q_buffer_size - avail;
        int64_t got = 0;
        if (!kst::records::read_input(b->lub_l_fd, base + avail, want, &got, b, true)) return read_error(b);
        if (got == 0) return kShort;
        avail += got;
        b->lub_q_buf_read += got;
        b->lub_q_rec_read += got;
        b->lub_a_high_water = base + avail;
    }
    return 0;
}

bool is_eof_record(const lub *b) {
    if (!kst::lub_test(b, kst::lub_v_compat_opt)) return false;
    if (!(formatted(b) || b->lub_b_rectype == LUB_RECTYPE_VARIABLE4)) return false;
    return b->lub_a_data_end - b->lub_a_rec_start == 1 && *b->lub_a_rec_start == 0x1A;
}

int eof_record(lub *b) {
    b->lub_q_recnum += 1;
    kst::lub_clear(b, kst::lub_v_recnum_unknown);
    return FOR_MSG_END_OF_FILE_DURING_READ;
}

// Reads exactly n bytes of the file into dst.  0 or 39.
int fetch(lub *b, char *dst, int64_t n) {
    while (n > 0) {
        int64_t got = 0;
        if (!for__read_input(b->lub_l_fd, dst, n, &got, b)) return read_error(b);
        if (got == 0) return structure_error(b);
        b->lub_q_buf_read += got;
        dst += got;
        n -= got;
    }
    return 0;
}

// Passes over n bytes of the file, never beyond its end.  0 or 39.
int pass_over(lub *b, int64_t n) {
    if (n <= 0) return 0;
    if (seekable(b)) {
        const int64_t left = file_left(b);
        if (left >= 0 && n > left) return structure_error(b);
        if (kst::file::seek(b->lub_l_fd, n, SEEK_CUR) < 0) return read_error(b);
        b->lub_q_buf_read += n;
        return 0;
    }
    while (n > 0) {
        const int64_t piece = n < b->lub_q_buffer_size ? n : b->lub_q_buffer_size;
        if (int rc = fetch(b, b->lub_a_buffer, piece)) return rc;
        n -= piece;
    }
    return 0;
}

// The iovec entries for n bytes at p: a long run starts its bulk at a page
// boundary of the variable, where the kernel copies fastest, and its head
// before that boundary goes first.  Returns the entries added.
int aligned_iov(iovec *v, char *p, int64_t n) {
    constexpr int64_t kPage = 4096, kLong = 16 * kPage;
    const int64_t head = static_cast<int64_t>(-reinterpret_cast<uintptr_t>(p) & (kPage - 1));
    if (head == 0 || n < head + kLong) {
        v[0] = {p, static_cast<size_t>(n)};
        return 1;
    }
    v[0] = {p, static_cast<size_t>(head)};
    v[1] = {p + head, static_cast<size_t>(n - head)};
    return 2;
}

// Reads up to n bytes into the caller's variable at dst, as
// for__read_input does (a pipe or terminal gives what one read gives), in
// reads whose bulk is page-aligned in the variable.  False on a read error.
bool read_into(lub *b, char *dst, int64_t n, int64_t *got) {
    *got = 0;
    if (b->lub_q_unit == FOR_UNIT_READ && for__this_image_number_or_zero() > 1) return true;
    while (*got < n) {
        iovec v[2];
        const int k = aligned_iov(v, dst + *got, n - *got);
        const int64_t r = kst::file::read_some(b->lub_l_fd, v, k);
        if (r > 0) {
            *got += r;
            if (!seekable(b)) return true;
            continue;
        }
        return r == 0;
    }
    return true;
}

// Reads n bytes into dst and then, in the same system calls, up to room
// more into the unit buffer, at least `least` of them: a long variable
// takes its bytes in one read rather than a buffer-full at a time, and what
// follows it is read ahead.  0 with *ahead the bytes now in the buffer,
// kShort (end of file first) or 39.
int read_through(lub *b, char *dst, int64_t n, int64_t room, int64_t least, int64_t *ahead) {
    char *const base = b->lub_a_buffer;
    int64_t got = 0;
    *ahead = 0;
    while (got < n || *ahead < least) {
        iovec v[3];
        int k = 0;
        if (got < n) k = aligned_iov(v, dst + got, n - got);
        if (room > *ahead) v[k++] = {base + *ahead, static_cast<size_t>(room - *ahead)};
        const int64_t r = kst::file::read_some(b->lub_l_fd, v, k);
        if (r < 0) return read_error(b);
        if (r == 0) return kShort;
        const int64_t into = n - got < r ? n - got : r;
        got += into;
        *ahead += r - into;
        b->lub_q_buf_read += r;
    }
    return 0;
}

// A VARIABLE record at least as long as the buffer that goes around it:
// into the caller's variable (lub_a_item_dest), or past it when the
// statement has no items.  The record may continue in subrecords.
int around_buffer(lub *b, int64_t len, bool skip) {
    const bool swap = kst::lub_test(b, kst::lub_v_byteswap);
    char *dest = skip ? nullptr : static_cast<char *>(b->lub_a_item_dest);
    int64_t room = skip ? 0 : b->lub_q_item_dest_len;
    int64_t total = 0;
    char *cur = b->lub_a_cur;
    const int64_t avail = b->lub_a_high_water - cur;
    int64_t in_buf = avail - 4 < len ? avail - 4 : len;
    int64_t trail_buf = avail - 4 - in_buf;  // bytes of the trailing word already here
    const char *from = cur + 4;
    // The buffer is free once what it holds is taken.
    auto take_buffered = [&](int64_t n) {
        const int64_t c = n < room ? n : room;
        if (c > 0) {
            std::memcpy(dest, from, static_cast<size_t>(c));
            dest += c;
            room -= c;
        }
        total += n;
    };
    take_buffered(in_buf);
    before_refill(b);
    b->lub_a_cur = b->lub_a_high_water = b->lub_a_buffer;
    int64_t left = len - in_buf;
    const bool exact = !seekable(b) && b->lub_l_fd == STDIN_FILENO;
    if (!skip && left <= room && trail_buf == 0 && !exact && !kst::lub_test(b, kst::lub_v_subrec_sign)) {
        // The whole rest of the record goes into the variable and its
        // trailing word, with what follows, into the buffer.
        int64_t ahead = 0;
        if (int rc = read_through(b, dest, left, b->lub_q_buffer_size, 4, &ahead))
            return rc == kShort ? structure_error(b) : rc;
        total += left;
        b->lub_q_buf_file_pos += b->lub_q_buf_read - ahead;
        b->lub_q_buf_read = ahead;
        b->lub_q_carry = 0;
        b->lub_q_rec_read = ahead;
        char *const base = b->lub_a_buffer;
        b->lub_a_cur = b->lub_a_rec_start = b->lub_a_data_end = base + 4;
        b->lub_a_high_water = base + ahead;
        b->lub_q_rec_len = ahead - 4;
        kst::lub_set(b, kst::lub_v_readahead);
        b->lub_a_item_dest = nullptr;
        kst::lub_set(b, kst::lub_v_read_direct);
        return total < b->lub_q_item_dest_len ? FOR_MSG_INPUT_STATEMENT_REQUIRES_TOO_MUCH_DATA : 0;
    }
    for (;;) {
        const int64_t c = left < room ? left : room;
        if (c > 0) {
            if (int rc = fetch(b, dest, c)) return rc;
            dest += c;
            room -= c;
        }
        if (int rc = pass_over(b, left - c)) return rc;
        total += left;
        char w[8];
        const bool more = kst::lub_test(b, kst::lub_v_subrec_sign);
        const int64_t trail_left = 4 - trail_buf;
        if (int rc = fetch(b, w, trail_left + (more ? 4 : 0))) return rc;
        trail_buf = 0;
        if (!more) break;
        const int32_t lead = get_word(w + trail_left, swap);
        if (lead == INT32_MIN) return structure_error(b);
        if (lead < 0) kst::lub_set(b, kst::lub_v_subrec_sign);
        else kst::lub_clear(b, kst::lub_v_subrec_sign);
        left = lead < 0 ? -static_cast<int64_t>(lead) : lead;
        b->lub_q_subrec_left = left;
    }
    char *const base = b->lub_a_buffer;
    b->lub_a_rec_start = b->lub_a_data_end = b->lub_a_cur = b->lub_a_high_water = base;
    b->lub_q_rec_len = 0;
    kst::lub_clear(b, kst::lub_v_readahead);
    if (skip) return 0;
    b->lub_a_item_dest = nullptr;
    kst::lub_set(b, kst::lub_v_read_direct);
    return total < b->lub_q_item_dest_len ? FOR_MSG_INPUT_STATEMENT_REQUIRES_TOO_MUCH_DATA : 0;
}

// A FIXED record read straight into the caller's variable.
int fixed_into_item(lub *b) {
    char *dst = static_cast<char *>(b->lub_a_item_dest);
    int64_t n = b->lub_q_recl;
    bool any = false;
    while (n > 0) {
        int64_t got = 0;
        if (!for__read_input(b->lub_l_fd, dst, n, &got, b)) return read_error(b);
        if (got == 0) return any ? structure_error(b) : eof_code(b);
        any = true;
        b->lub_q_buf_read += got;
        b->lub_q_rec_read += got;
        dst += got;
        n -= got;
    }
    char *const base = b->lub_a_buffer;
    b->lub_a_rec_start = b->lub_a_data_end = b->lub_a_cur = b->lub_a_high_water = base;
    b->lub_q_rec_len = 0;
    kst::lub_clear(b, kst::lub_v_readahead);
    b->lub_a_item_dest = nullptr;
    kst::lub_set(b, kst::lub_v_read_direct);
    return 0;
}

// A VARIABLE record of len data bytes is handed over a buffer at a time.
bool in_pieces(const lub *b, int64_t len) {
    const uint8_t r2 = b->lub_b_flags_rec2;
    const int64_t block = b->lub_q_block_size > 0 ? b->lub_q_block_size : LUB_DEFAULT_BLOCK_SIZE;
    return b->lub_q_org_code == LUB_ORGCODE_UNF_SEQ &&
           ((r2 & LUB_R2_BUFFERED_POS) ? (r2 & LUB_R2_THRESHOLD) != 0 : len > block);
}

// The common record: the next unformatted VARIABLE record, not continued,
// lies whole in what was read ahead.  Made current as get_framed makes it,
// true; false with nothing changed otherwise.
[[gnu::always_inline]] inline bool whole_ahead(lub *b) {
    char *const cur = b->lub_a_cur;
    if (!cur || !kst::lub_test(b, kst::lub_v_readahead) || formatted(b) || kst::lub_test(b, kst::lub_v_compat_opt))
        return false;
    const int64_t avail = b->lub_a_high_water - cur;
    if (avail < 8) return false;
    const bool swap = kst::lub_test(b, kst::lub_v_byteswap);
    const int32_t lead = get_word(cur, swap);
    if (lead < 0 || lead > avail - 8 || in_pieces(b, lead) || get_word(cur + 4 + lead, swap) != lead) return false;
    kst::lub_clear(b, kst::lub_v_subrec_sign);
    b->lub_q_subrec_left = lead;
    kst::lub_clear(b, kst::lub_v_read_in_pieces);
    b->lub_a_rec_start = cur + 4;
    b->lub_a_data_end = cur + 4 + lead;
    b->lub_a_cur = cur + 8 + lead;
    b->lub_q_rec_len = b->lub_a_high_water - b->lub_a_cur;
    return true;
}

// One record of FIXED, VARIABLE or SEGMENTED layout at lub_a_cur.
int get_framed(lub *b, uint8_t rt, bool in_chain, const uint8_t *item = nullptr,
               const uint64_t *args = nullptr) {
    const bool swap = kst::lub_test(b, kst::lub_v_byteswap);
    const int64_t h = rt == LUB_RECTYPE_FIXED ? 0 : rt == LUB_RECTYPE_SEGMENTED ? 2 : 4;
    int64_t o = rt == LUB_RECTYPE_FIXED ? 0 : rt == LUB_RECTYPE_SEGMENTED ? 2 : 8;
    int64_t len = 0;
    if (!b->lub_a_cur || !kst::lub_test(b, kst::lub_v_readahead)) {
        b->lub_a_cur = b->lub_a_buffer;
        b->lub_a_high_water = b->lub_a_buffer;
    }
    // A variable that is exactly one FIXED record and one buffer takes the
    // read itself when nothing is buffered: no copy through the buffer.
    if (rt == LUB_RECTYPE_FIXED && !in_chain && (!formatted(b) || kst::lub_test(b, kst::lub_v_binary)) &&
        b->lub_a_item_dest && b->lub_q_item_dest_len == b->lub_q_recl &&
        b->lub_q_recl == b->lub_q_buffer_size && b->lub_a_high_water == b->lub_a_cur)
        return fixed_into_item(b);
    if (h > 0) {
        const bool empty = b->lub_a_high_water == b->lub_a_cur;
        const int rc = ensure(b, h);
        if (rc == kShort) {
            if (in_chain) return structure_error(b);
            return empty && b->lub_a_high_water == b->lub_a_cur ? eof_code(b) : FOR_MSG_END_OF_FILE_DURING_READ;
        }
        if (rc) return rc;
    }
    const char *cur = b->lub_a_cur;
    if (rt == LUB_RECTYPE_FIXED) {
        len = b->lub_q_recl;
    } else if (rt == LUB_RECTYPE_SEGMENTED) {
        len = static_cast<uint8_t>(cur[0]) | (static_cast<uint8_t>(cur[1]) << 8);
        if (len == 1 && kst::lub_test(b, kst::lub_v_compat_opt)) {
            int rc = ensure(b, 3);
            if (rc == kShort) return structure_error(b);
            if (rc) return rc;
            if (b->lub_a_cur[2] == 0x1A) {
                b->lub_a_cur += 4 <= b->lub_a_high_water - b->lub_a_cur ? 4 : 3;
                return eof_record(b);
            }
        }
        // Every segment holds at least its 2-byte control word.
        if (len < 2) return structure_error(b);
        if (len & 1) ++o;
    } else {
        const int32_t lead = get_word(cur, swap);
        if (lead == INT32_MIN) return structure_error(b);
        if (lead < 0) {
            kst::lub_set(b, kst::lub_v_subrec_sign);
            len = -static_cast<int64_t>(lead);
        } else {
            kst::lub_clear(b, kst::lub_v_subrec_sign);
            len = lead;
        }
        b->lub_q_subrec_left = len;
    }
    const int64_t whole = len + o;
    const int64_t avail = b->lub_a_high_water - b->lub_a_cur;
    const bool variable = rt == LUB_RECTYPE_VARIABLE || rt == LUB_RECTYPE_VARIABLE4;
    if (variable && !in_chain) {
        // Long records are handed over a buffer at a time rather than
        // growing the buffer to hold them.
        const uint8_t r2 = b->lub_b_flags_rec2;
        if (!in_pieces(b, len)) {
            kst::lub_clear(b, kst::lub_v_read_in_pieces);
        } else {
            // Even a record read in pieces must fit in what the file holds.
            const int64_t left = file_left(b);
            if (whole > avail && left >= 0 && whole - avail > left) return structure_error(b);
            kst::lub_set(b, kst::lub_v_read_in_pieces);
            char *start = b->lub_a_cur;
            b->lub_a_rec_start = start + h;
            b->lub_q_rec_len = avail - h;
            b->lub_a_data_end = b->lub_a_high_water;
            if ((r2 & LUB_R2_THRESHOLD) && avail >= whole) {
                b->lub_a_data_end = start + h + len;
                b->lub_a_cur = start + whole;
            }
            kst::lub_set(b, kst::lub_v_readahead);
            return 0;
        }
    }
    if (whole > avail && variable && !in_chain && !kst::lub_test(b, kst::lub_v_compat_opt) &&
        (len >= b->lub_q_buffer_size || kst::lub_test(b, kst::lub_v_read_direct))) {
        // A record after one that went straight into a variable goes the
        // same way, shorter than the buffer or not.
        // A large last item takes the rest of the record from the file
        // itself, so the buffer keeps what it has and does not grow.
        const bool large_last = item && item[0] > IO_TYPE_END_CALL && item[2] == IO_TYPE_END && avail - h <= len &&
                                ((item[1] == IO_FORM_CONTIG && args &&
                                  args[0] >= static_cast<uint64_t>(b->lub_q_buffer_size)) ||
                                 item[1] == IO_FORM_SECTION);
        if (large_last) {
            kst::lub_set(b, kst::lub_v_dt_skip);
            b->lub_a_rec_start = b->lub_a_cur + h;
            b->lub_a_data_end = b->lub_a_high_water;
            b->lub_q_rec_len = avail - h;
            kst::lub_clear(b, kst::lub_v_readahead);
            return 0;
        }
        const bool no_items = item && item[0] == IO_TYPE_END && !args;
        if (no_items || (b->lub_a_item_dest && b->lub_q_item_dest_len > 0)) return around_buffer(b, len, no_items);
    }
    if (whole > avail) {
        // A length word never grows the buffer beyond what the file holds.
        const int64_t left = file_left(b);
        if (left >= 0 && whole - avail > left) {
            if (rt == LUB_RECTYPE_FIXED && avail == 0 && left == 0) return eof_code(b);
            return structure_error(b);
        }
        if (whole > b->lub_q_buffer_size) {
            if (rt != LUB_RECTYPE_VARIABLE && rt != LUB_RECTYPE_VARIABLE4) return FOR_MSG_INPUT_RECORD_TOO_LONG;
            if (int rc = grow(b, whole + 4)) return rc;
            b->lub_q_recl = b->lub_q_buffer_size;
        }
        const int rc = ensure(b, whole);
        if (rc == kShort) {
            if (rt == LUB_RECTYPE_FIXED && b->lub_a_high_water == b->lub_a_cur && !in_chain) return eof_code(b);
            return structure_error(b);
        }
        if (rc) return rc;
    }
    char *start = b->lub_a_cur;
    if (rt == LUB_RECTYPE_VARIABLE || rt == LUB_RECTYPE_VARIABLE4) {
        const int32_t trail = get_word(start + h + len, swap);
        const int64_t mag = trail < 0 ? -static_cast<int64_t>(trail) : trail;
        if (mag != len) return structure_error(b);
    }
    b->lub_a_rec_start = start + h;
    b->lub_a_data_end = start + h + len;
    b->lub_a_cur = start + whole;
    b->lub_q_rec_len = b->lub_a_high_water - b->lub_a_cur;
    kst::lub_set(b, kst::lub_v_readahead);
    return 0;
}

const char *find(const char *p, int64_t n, char c) {
    if (n <= 0) return nullptr;
    if (n > 10) return static_cast<const char *>(std::memchr(p, c, static_cast<size_t>(n)));
    for (int64_t i = 0; i < n; ++i)
        if (p[i] == c) return p + i;
    return nullptr;
}

// One record of STREAM_LF, STREAM_CR or STREAM_CRLF layout.
int get_text(lub *b, uint8_t rt) {
    const char term = rt == LUB_RECTYPE_STREAM_CR ? CR : LF;
    char *base = b->lub_a_buffer;
    char *cur = b->lub_a_cur;
    char *hw = b->lub_a_high_water;
    int64_t k = 0;
    if (cur && hw && kst::lub_test(b, kst::lub_v_readahead) && cur >= base && cur < hw &&
        hw <= base + b->lub_q_buffer_size)
        k = hw - cur;
    if (const char *t = find(cur, k, term)) {
        b->lub_a_rec_start = cur;
        b->lub_a_data_end = const_cast<char *>(t);
        b->lub_a_cur = const_cast<char *>(t) + 1;
        b->lub_q_rec_len = hw - cur;
        return 0;
    }
    if (k > 0 && cur != base) std::memmove(base, cur, static_cast<size_t>(k));
    before_refill(b);
    b->lub_q_carry = k;
    b->lub_q_rec_read = k;
    const bool is_stdin = b->lub_l_fd == STDIN_FILENO;
    const bool seek = seekable(b);
    const bool one_byte = is_stdin && !seek;
    const bool give_back = is_stdin && seek;
    const bool may_append = formatted(b) || b->lub_q_org_code == LUB_ORGCODE_TERMINAL || one_byte;
    int64_t p = k;  // offset where the next read goes
    int64_t want;
    if (one_byte) want = 1;
    else if (give_back) want = b->lub_q_recl < b->lub_q_buffer_size - k ? b->lub_q_recl : b->lub_q_buffer_size - k;
    else want = b->lub_q_buffer_size - k;
    if (want <= 0) want = 1;
    bool short_seen = false, appended = false;
    int64_t found = -1;
    for (;;) {
        if (p + want > b->lub_q_buffer_size) {
            const int64_t size = b->lub_q_buffer_size;
            if (int rc = grow(b, 2 * size)) return rc;
            b->lub_q_recl = b->lub_q_buffer_size;
            if (!one_byte && !give_back) want = b->lub_q_buffer_size - p;
        }
        base = b->lub_a_buffer;
        int64_t got = 0;
        if (!for__read_input(b->lub_l_fd, base + p, want, &got, b)) {
            b->lub_a_rec_start = base;
            b->lub_a_high_water = base + p;
            b->lub_a_cur = nullptr;
            return read_error(b);
        }
        b->lub_q_buf_read += got;
        b->lub_q_rec_read += got;
        b->lub_a_rec_start = base + p;
        b->lub_a_high_water = base + p + got;
        if (got == 0 && p == 0) {
            b->lub_a_cur = nullptr;
            kst::lub_clear(b, kst::lub_v_readahead);
            return eof_code(b);
        }
        if (const char *t = find(base + p, got, term)) {
            found = t - base;
            p += got;
            break;
        }
        p += got;
        const bool at_end = got == 0 || (seek && got < want);
        if (at_end) {
            // A line without its end at the end of a file that is now
            // shorter than when it was connected is what is left of a
            // record cut by another writer, not a record.
            if (seek && b->lub_q_size_at_open > 0) {
                struct stat st;
                if (::fstat(b->lub_l_fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < b->lub_q_size_at_open) {
                    b->lub_a_cur = nullptr;
                    kst::lub_clear(b, kst::lub_v_readahead);
                    return structure_error(b);
                }
            }
            if (may_append) {
                if (p + 1 > b->lub_q_buffer_size) {
                    if (int rc = grow(b, 2 * b->lub_q_buffer_size)) return rc;
                    b->lub_q_recl = b->lub_q_buffer_size;
                    base = b->lub_a_buffer;
                }
                base[p] = term;
                found = p;
                appended = true;
                break;
            }
            if (got == 0 || short_seen) return FOR_MSG_INPUT_RECORD_TOO_LONG;
            short_seen = true;
            want -= got;
            continue;
        }
        if (got < want) {  // a pipe delivers a line in pieces
            want -= got;
            continue;
        }
        if (one_byte) want = 1;
        else if (give_back) want = 2 * want <= b->lub_q_buffer_size - p ? 2 * want : b->lub_q_buffer_size - p;
        else want = b->lub_q_buffer_size - p;
        if (want <= 0) want = one_byte ? 1 : b->lub_q_buffer_size;
    }
    base = b->lub_a_buffer;
    kst::lub_set(b, kst::lub_v_readahead);
    b->lub_a_rec_start = base;
    b->lub_a_data_end = base + found;
    b->lub_a_cur = base + found + 1;
    b->lub_a_high_water = base + p;
    int64_t after = appended ? 0 : p - (found + 1);
    b->lub_q_rec_len = after;
    if (give_back && after > 0) {
        if (kst::file::seek(b->lub_l_fd, -after, SEEK_CUR) < 0) return read_error(b);
        b->lub_q_buf_read -= after;
        b->lub_a_high_water = base + found + 1;
    }
    if (give_back) {
        b->lub_q_rec_len = 0;
        b->lub_a_cur = nullptr;
    }
    return 0;
}

int get_stream(lub *b) {
    if (kst::lub_test(b, kst::lub_v_readahead) && b->lub_a_rec_start != b->lub_a_data_end) return 0;
    before_refill(b);
    int64_t got = 0;
    char *base = b->lub_a_buffer;
    const bool into_item = b->lub_a_item_dest != nullptr;
    if (into_item ? !read_into(b, static_cast<char *>(b->lub_a_item_dest), b->lub_q_item_dest_len, &got)
                  : !for__read_input(b->lub_l_fd, base, b->lub_q_buffer_size, &got, b))
        return read_error(b);
    b->lub_q_buf_read += got;
    kst::lub_set(b, kst::lub_v_readahead);
    const int64_t kept = into_item ? 0 : got;
    b->lub_a_rec_start = base;
    b->lub_a_data_end = b->lub_a_high_water = base + kept;
    b->lub_q_rec_len = kept;
    b->lub_a_item_dest = nullptr;
    if (got == 0) return eof_code(b);
    return 0;
}

// Every other record of a sequential file.
__attribute__((noinline)) int get_sequential(lub *b, const uint8_t *item, const uint64_t *args) {
    if (b->lub_q_unit == FOR_UNIT_READ && for__this_image_number_or_zero() > 1) return FOR_MSG_ONLY_IMAGE_1_MAY_READ_FROM_UNIT;
    kst::lub_clear(b, kst::lub_v_subrec_reading);
    if (kst::lub_test(b, kst::lub_v_unf_rec_pending)) {
        if (int rc = for__finish_ufseq_write(b)) return rc;
        kst::lub_clear(b, kst::lub_v_unf_rec_pending);
    }
    file_info_entry *fi = b->lub_a_file_info;
    // Units of other threads read the shared entry: it is stored to only
    // when one of its marks is set, so that its cache line stays with them.
    if (fi && (fi->lf_b_lf_owed | fi->lf_b_prompt | fi->lf_b_term_line)) {
        if (formatted(b) && fi->lf_b_lf_owed) {
            if (for__write_output(b, "\n", 1) == -1) {
                b->lub_q_errno = errno;
                return FOR_MSG_ERROR_DURING_WRITE;
            }
            fi->lf_b_lf_owed = 0;
        }
        fi->lf_b_prompt = 0;
        fi->lf_b_term_line = 0;
    }
    if (!b->lub_a_buffer || b->lub_q_buffer_size <= 0) return FOR_MSG_CANNOT_ALLOCATE_MEMORY_FOR_THE_FILE_BUFFER;
    uint8_t rt = b->lub_b_rectype;
    if (rt == LUB_RECTYPE_UNKNOWN) return FOR_MSG_END_OF_FILE_DURING_READ;
    if (rt > LUB_RECTYPE_STREAM_CRLF) {
        for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_get.cpp", 626);
        rt = LUB_RECTYPE_FIXED;
    }
    int rc;
    if ((rt == LUB_RECTYPE_VARIABLE || rt == LUB_RECTYPE_VARIABLE4) && whole_ahead(b)) {
        b->lub_q_past_end = 0;
        return 0;
    }
    switch (rt) {
    case LUB_RECTYPE_STREAM:
        return get_stream(b);
    case LUB_RECTYPE_STREAM_LF:
    case LUB_RECTYPE_STREAM_CR:
    case LUB_RECTYPE_STREAM_CRLF:
        rc = get_text(b, rt);
        break;
    default:
        rc = get_framed(b, rt, false, item, args);
        break;
    }
    if (rc) return rc;
    b->lub_q_past_end = 0;
    if (rt == LUB_RECTYPE_STREAM_LF || rt == LUB_RECTYPE_STREAM_CRLF) {
        if (b->lub_a_data_end > b->lub_a_rec_start && b->lub_a_data_end[-1] == CR) --b->lub_a_data_end;
        if (kst::lub_test(b, kst::lub_v_lis_read) && kst::lub_test(b, kst::lub_v_nonadv_dollar))
            while (b->lub_a_data_end > b->lub_a_rec_start && b->lub_a_data_end[-1] == CR) --b->lub_a_data_end;
    }
    if (rt == LUB_RECTYPE_FIXED && kst::lub_test(b, kst::lub_v_nonadv_dollar) && formatted(b) &&
        kst::lub_test(b, kst::lub_v_direct) && b->lub_a_data_end - b->lub_a_rec_start >= 2)
        b->lub_a_data_end -= 2;
    if (is_eof_record(b)) return eof_record(b);
    return 0;
}

}  // namespace

extern "C" {

KST_API int for__get_s(lub *b, const uint8_t *item, const uint64_t *args) {
    if (kst::records::LineAhead l; kst::records::find_line_ahead(b, l)) {
        kst::records::take_line_ahead(b, l);
        return is_eof_record(b) ? eof_record(b) : 0;
    }
    return get_sequential(b, item, args);
}

KST_API int for__get_d(lub *b) {
    const int64_t recl = b->lub_q_recl;
    const int64_t rn = b->lub_q_recnum;
    char *base = b->lub_a_buffer;
    if (!base || recl <= 0) return 36;
    if (kst::lub_test(b, kst::lub_v_buffered) && b->lub_q_cache_first <= rn && rn < b->lub_q_cache_end) {
        char *rec = base + (rn - b->lub_q_cache_first) * recl;
        b->lub_a_cur = b->lub_a_rec_start = rec;
        b->lub_a_data_end = rec + recl <= b->lub_a_high_water ? rec + recl : b->lub_a_high_water;
        b->lub_q_errno = 0;
        b->lub_q_past_end = 0;
        return 0;
    }
    int64_t off;
    if (rn < 1 || __builtin_mul_overflow(rn - 1, recl, &off)) return FOR_MSG_ATTEMPT_TO_ACCESS_NON_EXISTENT_RECORD;
    if (kst::file::seek(b->lub_l_fd, off, SEEK_SET) < 0) return read_error(b);
    b->lub_q_buf_file_pos = off;
    b->lub_q_buf_read = 0;
    const bool unformatted = !formatted(b) || kst::lub_test(b, kst::lub_v_binary);
    if (unformatted && b->lub_a_item_dest && b->lub_q_item_dest_len == b->lub_q_buffer_size) {
        int64_t got = 0;
        if (!for__read_input(b->lub_l_fd, b->lub_a_item_dest, b->lub_q_buffer_size, &got, b))
            return read_error(b);
        b->lub_q_buf_read = got;
        if (got == 0) return 36;
        kst::lub_set(b, kst::lub_v_read_direct);
        b->lub_q_cache_end = 0;
        b->lub_q_past_end = 0;
        return 0;
    }
    const int64_t want = kst::lub_test(b, kst::lub_v_buffered) ? b->lub_q_buffer_size - b->lub_q_buffer_size % recl
                                                               : (recl < b->lub_q_buffer_size ? recl : b->lub_q_buffer_size);
    int64_t got = 0;
    if (!for__read_input(b->lub_l_fd, base, want > 0 ? want : recl, &got, b)) return read_error(b);
    b->lub_q_buf_read = got;
    if (got == 0) return 36;
    if (kst::lub_test(b, kst::lub_v_compat_opt) && b->lub_b_organization == LUB_ORG_RELATIVE &&
        (base[0] == 0 || base[0] == '@'))
        return 36;
    b->lub_a_rec_start = base;
    b->lub_q_rec_len = got;
    b->lub_a_high_water = base + got;
    b->lub_a_data_end = base + (got < recl ? got : recl);
    b->lub_a_cur = base;
    b->lub_q_cache_first = rn;
    b->lub_q_cache_end = rn + (got / recl > 1 ? got / recl : 1);
    b->lub_q_past_end = 0;
    return 0;
}

KST_API int for__get_su_fields(lub *b, void *dest, int64_t len) {
    const bool swap = kst::lub_test(b, kst::lub_v_byteswap);
    if (b->lub_q_subrec_left < 0) {
        b->lub_q_subrec_left = -b->lub_q_subrec_left;
        kst::lub_set(b, kst::lub_v_subrec_sign);
    }
    // Reads the trailing word of the finished subrecord and the leading
    // word of the next one.
    auto next_lead = [&]() -> int {
        char w[8];
        int64_t got = 0;
        if (!for__read_input(b->lub_l_fd, w, 8, &got, b)) return read_error(b);
        if (got == 0) return eof_code(b);
        if (got < 8) return structure_error(b);
        const int32_t lead = get_word(w + 4, swap);
        if (lead == INT32_MIN) return structure_error(b);
        b->lub_q_subrec_left = lead < 0 ? -static_cast<int64_t>(lead) : lead;
        if (lead < 0) kst::lub_set(b, kst::lub_v_subrec_sign);
        else kst::lub_clear(b, kst::lub_v_subrec_sign);
        return 0;
    };
    if (!dest) {
        kst::lub_clear(b, kst::lub_v_subrec_reading);
        if (b->lub_w_child_depth > 0) return 0;
        for (;;) {
            if (kst::file::seek(b->lub_l_fd, b->lub_q_subrec_left, SEEK_CUR) < 0) return read_error(b);
            if (!kst::lub_test(b, kst::lub_v_subrec_sign)) {
                if (kst::file::seek(b->lub_l_fd, 4, SEEK_CUR) < 0) return read_error(b);
                break;
            }
            if (int rc = next_lead()) return rc == FOR_MSG_END_OF_FILE_DURING_READ ? structure_error(b) : rc;
        }
        b->lub_a_rec_start = b->lub_a_buffer;
        b->lub_a_cur = b->lub_a_data_end = b->lub_a_high_water = nullptr;
        b->lub_q_rec_len = 0;
        kst::lub_clear(b, kst::lub_v_readahead);
        return 0;
    }
    char *d = static_cast<char *>(dest);
    while (len > 0) {
        kst::lub_set(b, kst::lub_v_subrec_reading);
        if (b->lub_q_subrec_left == 0) {
            if (!kst::lub_test(b, kst::lub_v_subrec_sign)) return FOR_MSG_INPUT_STATEMENT_REQUIRES_TOO_MUCH_DATA;
            if (int rc = next_lead()) return rc == FOR_MSG_END_OF_FILE_DURING_READ ? structure_error(b) : rc;
            continue;
        }
        const int64_t n = len < b->lub_q_subrec_left ? len : b->lub_q_subrec_left;
        int64_t got = 0;
        if (!for__read_input(b->lub_l_fd, d, n, &got, b)) return read_error(b);
        if (got == 0) return eof_code(b);
        if (got < n) {
            kst::lub_clear(b, kst::lub_v_subrec_reading);
            return structure_error(b);
        }
        d += n;
        len -= n;
        b->lub_q_subrec_left -= n;
    }
    return 0;
}

KST_API int for__get_more_fields(lub *b) {
    kst::lub_clear(b, kst::lub_v_subrec_reading);
    char *base = b->lub_a_buffer;
    before_refill(b);
    int64_t got = 0;
    if (!for__read_input(b->lub_l_fd, base, b->lub_q_buffer_size, &got, b)) return read_error(b);
    if (got == 0) return eof_code(b);
    b->lub_q_buf_read = got;
    b->lub_a_rec_start = base;
    b->lub_a_high_water = base + got;
    b->lub_q_rec_len = got;
    b->lub_q_recl = got;
    if (b->lub_q_subrec_left <= b->lub_q_buffer_size - 4) {
        b->lub_a_data_end = base + b->lub_q_subrec_left;
        b->lub_a_cur = b->lub_a_data_end + 4;
    } else {
        b->lub_a_cur = nullptr;
        b->lub_a_data_end = base + got;
    }
    return 0;
}

}  // extern "C"

namespace kst::records {

bool get_whole_ahead(lub *b) {
    const uint8_t rt = b->lub_b_rectype;
    const file_info_entry *fi = b->lub_a_file_info;
    if (b->lub_q_unit == FOR_UNIT_READ || kst::lub_test(b, kst::lub_v_unf_rec_pending) || !b->lub_a_buffer ||
        b->lub_q_buffer_size <= 0 || (rt != LUB_RECTYPE_VARIABLE && rt != LUB_RECTYPE_VARIABLE4) ||
        (fi && (fi->lf_b_lf_owed | fi->lf_b_prompt | fi->lf_b_term_line)) || !whole_ahead(b))
        return false;
    kst::lub_clear(b, kst::lub_v_subrec_reading);
    b->lub_q_past_end = 0;
    return true;
}

int next_subrecord(lub *b) {
    if (!kst::lub_test(b, kst::lub_v_subrec_sign)) return 0;
    const int rc = get_framed(b, b->lub_b_rectype, true);
    return rc == FOR_MSG_END_OF_FILE_DURING_READ ? structure_error(b) : rc;
}

}  // namespace kst::records
