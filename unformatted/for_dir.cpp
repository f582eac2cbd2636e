// Unformatted direct-access READ and WRITE: fixed-length records at
// (n - 1) x RECL, written through for__put_d (zero padded, kept in the
// buffer on a buffered connection) and read through for__get_d.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "for_core.h"
#include "for_io.h"
#include "for_msg.h"
#include "for_units.h"
#include "records/for_records.h"
#include "records/for_stmt.h"
#include "unformatted/for_uf.h"
#include "records/for_file.h"

namespace kst::uf {

// Each statement first settles which record it works on, then moves items between that record and
// the program's variables. A WRITE picks a slot in the unit's buffer, fills it item by item and
// hands it to for__put_d at the end item; a READ brings the record in and takes its pieces from
// the same cursor. Cursor, limits and record number live in the unit, so the xmit entry points can
// go on with a list begun earlier. Once a record has been moved the number stands one past it, and
// the next statement's choice of slot or read path rests on that.
int get_record(lub *b, bool next);

// Waiting records are consecutive and end just before lub_q_recnum, so while some wait only two
// numbers avoid a flush. With length 100 and records 5 to 7 waiting, 300 bytes are held and the
// number is 8: record 8 goes at offset 300, record 7 takes offset 200 again, and any other number
// has write_kept run first.
int begin_direct_record(lub *b, int64_t rec) {
    char *base = b->lub_a_buffer;
    const int64_t recl = b->lub_q_recl;
    if (lub_test(b, lub_v_out_pending) && b->lub_a_pending_end) {
        const int64_t waiting = b->lub_a_pending_end - base;
        if (rec == b->lub_q_recnum - 1 && waiting >= recl) {
            // The last waiting record is written again: its copy is replaced.
            b->lub_a_pending_end -= recl;
            // When the withdrawn record was the only one waiting, pointer and flag are cleared
            // together, and the slot below is the buffer's start.
            if (b->lub_a_pending_end == base) {
                b->lub_a_pending_end = nullptr;
                lub_clear(b, lub_v_out_pending);
            }
        } else if (rec != b->lub_q_recnum) {
            if (records::write_kept(b) != 0) return FOR_MSG_ERROR_DURING_WRITE;
            b->lub_a_data_end = base + recl;
        }
    }
    // Records read ahead into the buffer are no longer the file's.
    b->lub_q_cache_first = 0;
    b->lub_q_cache_end = 0;
    b->lub_q_recnum = rec;
    char *slot = b->lub_a_pending_end ? b->lub_a_pending_end : base;
    b->lub_a_rec_base = slot;
    b->lub_a_rec_start = slot;
    return 0;
}

namespace {

}  // namespace

// Stores p.count elements of p.n bytes at the cursor and moves it past them. The caller sets the
// limit, because a sequential REWRITE is bounded by the old record's length and not by RECL.
int put_bytes(lub *b, const char *limit, const io_item_rec &item, Conv conv, const Piece &p) {
    const int64_t bytes = p.n * p.count;
    const int64_t fit = limit - b->lub_a_rec_start;
    if (bytes > fit) {
        // What fits is stored; the statement fails once the record is out.
        const int64_t whole = fit / p.n;
        if (whole > 0) put_bytes(b, limit, item, conv, Piece{p.addr, p.n, whole});
        return FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD;
    }
    char *dst = b->lub_a_rec_start;
    if (conv == Conv::copy) {
        std::memcpy(dst, p.addr, static_cast<size_t>(bytes));
    } else if (conv == Conv::reverse) {
        reverse_copy(dst, p.addr, p.n, p.count);
    } else {
        for (int64_t k = 0; k < p.count; ++k) foreign_out(b, item, p.addr + k * p.n, p.n, dst + k * p.n);
    }
    b->lub_a_rec_start += bytes;
    return 0;
}

namespace {

int take_direct(lub *b, const io_item_rec &item, Conv conv, const Piece &p) {
    const int64_t bytes = p.n * p.count;
    const int64_t have = b->lub_a_data_end - b->lub_a_rec_start;
    if (bytes > have) {
        // The bytes the record does have still reach the variable, and the cursor ends at the
        // record's end.
        if (have > 0) std::memcpy(p.addr, b->lub_a_rec_start, static_cast<size_t>(have));
        b->lub_a_rec_start = b->lub_a_data_end;
        return FOR_MSG_INPUT_STATEMENT_REQUIRES_TOO_MUCH_DATA;
    }
    std::memcpy(p.addr, b->lub_a_rec_start, static_cast<size_t>(bytes));
    b->lub_a_rec_start += bytes;
    // Conversion happens in the variable after the copy, so the buffer keeps the record as the
    // file has it.
    if (conv == Conv::reverse) reverse_in_place(p.addr, p.n, p.count);
    else if (conv == Conv::foreign) foreign_in_place(b, item, p.addr, p.n, p.count);
    return 0;
}

}  // namespace

// A record read at random is one pread; a buffered connection reading the
// next record, or one it holds, goes through the record layer, which keeps
// a buffer-full.
int get_record(lub *b, bool next) {
    const int64_t recl = b->lub_q_recl;
    const int64_t rn = b->lub_q_recnum;
    // The range held is half-open: first 5 and end 9 mean records 5 to 8, and an end of 0 means
    // none.
    const bool onward = lub_test(b, lub_v_buffered) &&
                        (next || (b->lub_q_cache_end > 0 && rn >= b->lub_q_cache_first && rn < b->lub_q_cache_end));
    int64_t off;
    // The order matters: the number is known to be at least 1 before it is multiplied, and off is
    // used only if the product did not overflow. Record 4 of length 100 starts at 300. A record
    // longer than the buffer cannot take the single read below.
    if (onward || !lub_test(b, lub_v_seekable) || recl <= 0 || recl > b->lub_q_buffer_size ||
        b->lub_q_recnum < 1 || __builtin_mul_overflow(b->lub_q_recnum - 1, recl, &off) ||
        (lub_test(b, lub_v_compat_opt) && b->lub_b_organization == LUB_ORG_RELATIVE))
        return for__get_d(b);
    char *base = b->lub_a_buffer;
    const int64_t got = kst::file::read_at(b->lub_l_fd, base, recl, off);
    if (got < 0) {
        b->lub_q_errno = errno;
        return FOR_MSG_ERROR_DURING_READ;
    }
    // The length is positive here, so zero bytes means the offset is at or past the end of the
    // file. A short count is accepted: 60 of 100 bytes puts the data end at base + 60, and
    // take_direct fails only if the list wants more.
    if (got == 0) return FOR_MSG_ATTEMPT_TO_ACCESS_NON_EXISTENT_RECORD;
    b->lub_a_rec_start = b->lub_a_cur = base;
    b->lub_a_high_water = b->lub_a_data_end = base + got;
    b->lub_q_rec_len = got;
    b->lub_q_buf_file_pos = off;
    b->lub_q_buf_read = 0;
    // The read has overwritten the buffer, so the old range must go, or a later READ would look
    // for its records there.
    b->lub_q_cache_end = 0;
    b->lub_q_past_end = 0;
    return 0;
}

namespace {

int read_direct_items(io_stmt_block *blk, lub *b, const uint8_t *desc, const uint64_t *args) {
    for (;;) {
        io_item_rec item;  // the decoder writes every field
        io_item_shape shape;
        const Step step = next_item<false>(b, desc, args, item, shape);
        if (step.next == Next::stop) return step.ret;
        if (step.next == Next::end) {
            // The record number after the one read.
            if (__builtin_expect(b->lub_a_assocvar != nullptr, 0)) records::store_associate_variable(b);
            return finish(blk, b);
        }
        const Conv conv = conversion(b, item);
        const int rc = walk(item, shape, [&](const Piece &p) { return take_direct(b, item, conv, p); });
        if (rc) return fail(b, rc);
    }
}

}  // namespace

int write_direct_items(io_stmt_block *blk, lub *b, const uint8_t *desc, const uint64_t *args) {
    for (;;) {
        io_item_rec item;  // the decoder writes every field
        io_item_shape shape;
        const Step step = next_item<false>(b, desc, args, item, shape);
        if (step.next == Next::stop) return step.ret;
        if (step.next == Next::end) {
            if (int rc = for__put_d(b)) return fail(b, rc);
            // Counted only after for__put_d succeeds; begin_direct_record compares the next record
            // number with this one.
            ++b->lub_q_recnum;
            if (__builtin_expect(b->lub_a_assocvar != nullptr, 0)) records::store_associate_variable(b);
            return finish(blk, b);
        }
        const Conv conv = conversion(b, item);
        const char *limit = b->lub_a_rec_base + b->lub_q_recl;
        const int rc = walk(item, shape, [&](const Piece &p) { return put_bytes(b, limit, item, conv, p); });
        // Other errors leave without for__put_d, and the record is not counted.
        if (rc == FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD) {
            // The record goes out with what fitted.
            if (int wr = for__put_d(b)) return fail(b, wr);
            ++b->lub_q_recnum;
        }
        if (rc) return fail(b, rc);
    }
}

}  // namespace kst::uf

extern "C" {

KST_API int for_write_dir_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args) {
    lub *b = blk ? blk->io_a_lub : nullptr;
    if (!b) return 0;
    return kst::uf::write_direct_items(blk, b, desc, args);
}

KST_API int for_write_dir(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc, const uint64_t *args,
                          int64_t rec, ...) {
    kst::io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, rec, spec);
    int result = 0;
    lub *b = kst::uf::begin<true, true>(blk, unit, ctl, spec.desc, spec.args, "for_wdir", &result, rec);
    if (!b) return result;
    // The xmit calls find the unit here; without a block they return 0 and do nothing.
    if (blk) blk->io_a_lub = b;
    if (int rc = kst::uf::begin_direct_record(b, rec)) return kst::uf::fail(b, rc);
    return kst::uf::write_direct_items(blk, b, desc, args);
}

KST_API int for_read_dir_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args) {
    lub *b = blk ? blk->io_a_lub : nullptr;
    if (!b) return 0;
    return kst::uf::read_direct_items(blk, b, desc, args);
}

KST_API int for_read_dir(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc, const uint64_t *args,
                         int64_t rec, ...) {
    kst::io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, rec, spec);
    int result = 0;
    lub *b = kst::uf::begin<false, true>(blk, unit, ctl, spec.desc, spec.args, "for_rdir", &result, rec);
    if (!b) return result;
    if (blk) blk->io_a_lub = b;
    // Kept output goes to the file first, since the READ reuses the same buffer and may ask for
    // one of those records.
    if (kst::lub_test(b, kst::lub_v_out_pending)) {
        if (kst::records::write_kept(b) != 0) return kst::uf::fail(b, FOR_MSG_ERROR_DURING_WRITE);
        b->lub_a_rec_start = b->lub_a_buffer;
        b->lub_a_data_end = b->lub_a_buffer + b->lub_q_recl;
        b->lub_q_cache_end = 0;
    }
    // Compared before the number is overwritten: after record 7 the unit stands at 8, so only a
    // READ of record 8 counts as the next one.
    const bool next = b->lub_q_recnum == rec;
    b->lub_q_recnum = rec;
    if (int rc = kst::uf::get_record(b, next)) return kst::uf::fail(b, rc);
    b->lub_q_recnum = rec + 1;
    return kst::uf::read_direct_items(blk, b, desc, args);
}

}  // extern "C"
