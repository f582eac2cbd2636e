// The record seam: room in the current record, its end, the next record,
// for internal files and external units alike, and the pending and kept
// records a statement writes out before its own.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "for_core.h"
#include "for_file_info.h"
#include "for_io.h"
#include "for_ldir.h"
#include "for_msg.h"
#include "for_units.h"
#include "lub.h"
#include "platform/fast_mem.h"
#include "records/for_io_return.h"
#include "records/for_records.h"
#include "records/for_stmt.h"
#include "records/for_file.h"

namespace kst::records {

namespace {

// Where an internal file's records lie.  It lives in the internal unit's
// state area, past the format and list-directed state that share its start.
struct InternalRecords {
    char *first;        // record 0
    int64_t step;       // bytes between records when there is no section
    int64_t current;    // number of the current record, from 0
    int32_t rank;       // of the section; 0: records step bytes apart
    struct {
        int64_t extent, stride;
    } dim[IO_MAX_RANK];
};

constexpr size_t kInternalRecordsAt = FOR_INTERNAL_RECORDS_AT;
static_assert(sizeof(list_directed_state_block) <= kInternalRecordsAt);
static_assert(kInternalRecordsAt + sizeof(InternalRecords) <= FOR_INTERNAL_STATE_SIZE);

InternalRecords *internal_records(lub *b) {
    return reinterpret_cast<InternalRecords *>(static_cast<char *>(b->lub_a_fmt_isb) + kInternalRecordsAt);
}

char *record_address(const InternalRecords &r, int64_t k) {
    if (r.rank == 0) return r.first + k * r.step;
    // Record k in array element order: dimension 0 varies fastest.
    uint64_t at = reinterpret_cast<uint64_t>(r.first);
    for (int32_t d = 0; d < r.rank && k > 0; ++d) {
        const int64_t ext = r.dim[d].extent;
        at += static_cast<uint64_t>(k % ext) * static_cast<uint64_t>(r.dim[d].stride);
        k /= ext;
    }
    return reinterpret_cast<char *>(at);
}

// Output records are blank-filled as they are begun; input ones are read.
void make_current(lub *b, char *r, bool blank = true) {
    b->lub_a_rec_start = r;
    b->lub_a_int_rec = r;
    b->lub_a_data_end = r + b->lub_q_recl;
    if (blank && b->lub_q_recl > 0) platform::fast_memset(r, ' ', static_cast<size_t>(b->lub_q_recl));
}

// A statement that writes a direct-access record (WRITE with REC=, REWRITE).
bool direct_output(const lub *b) {
    return lub_test(b, lub_v_direct) &&
           (b->lub_b_stmt_kind == FOR_STMT_WRITE || b->lub_b_stmt_kind == FOR_STMT_REWRITE);
}

}  // namespace

// The ASSOCIATEVARIABLE names the record after the last one transferred.
void store_associate_variable(lub *b) {
    void *v = b->lub_a_assocvar;
    if (!v) return;
    const int64_t n = b->lub_q_recnum;
    switch (b->lub_b_assocvar_kind) {
    case IO_TYPE_INT1: case IO_TYPE_UINT1: case IO_TYPE_LOGICAL1: { const int8_t x = static_cast<int8_t>(n); std::memcpy(v, &x, 1); break; }
    case IO_TYPE_INT2: case IO_TYPE_UINT2: case IO_TYPE_LOGICAL2: { const int16_t x = static_cast<int16_t>(n); std::memcpy(v, &x, 2); break; }
    case IO_TYPE_INT8: case IO_TYPE_UINT8: case IO_TYPE_LOGICAL8: std::memcpy(v, &n, 8); break;
    default: { const int32_t x = static_cast<int32_t>(n); std::memcpy(v, &x, 4); break; }
    }
}

namespace {

// REWRITE of the record just read on a sequential unit of FIXED records:
// the record was rebuilt in its place in the buffer and goes back to its
// place in the file.
int rewrite_in_place(lub *b) {
    char *start = b->lub_a_rec_base;
    const int64_t n = b->lub_a_data_end - start;
    const int64_t off = buffer_file_offset(b, start);
    char *fill = b->lub_a_fmt_fill && b->lub_a_fmt_fill > b->lub_a_rec_start ? b->lub_a_fmt_fill : b->lub_a_rec_start;
    if (fill < b->lub_a_data_end) platform::fast_memset(fill, ' ', static_cast<size_t>(b->lub_a_data_end - fill));
    if (!file::write_at(b->lub_l_fd, start, n, off)) {
        b->lub_q_errno = errno;
        return FOR_MSG_ERROR_DURING_WRITE;
    }
    return 0;
}

}  // namespace

__attribute__((noinline, cold)) int end_placed_record(lub *b) {
    if (direct_output(b)) {
        lub_clear(b, lub_v_dollar_cc);
        if (int rc = for__put_d(b)) return rc;
        ++b->lub_q_recnum;
        store_associate_variable(b);
        return 0;
    }
    return rewrite_in_place(b);
}

__attribute__((noinline, cold)) int begin_placed_record(lub *b) {
    // A REWRITE replaces one record only.
    if (!direct_output(b)) return FOR_MSG_TOO_MANY_RECORDS_IN_I_O_STATEMENT;
    // The record after the last one whose end is a file offset is outside
    // the range too.
    int64_t end;
    if ((lub_max_records(b) != 0 && b->lub_q_recnum > lub_max_records(b)) || __builtin_mul_overflow(b->lub_q_recnum, b->lub_q_recl, &end))
        return FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE;
    begin_direct_record(b);
    return 0;
}

namespace {

// Growth of an external record by the one policy.
int grow(lub *b, int64_t need) {
    int64_t quantum = need > 512 ? need : 512;
    const int64_t half = b->lub_q_recl / 2;
    if (half > quantum) quantum = half;
    const uint32_t rc = for__adjust_buffer(b, need, quantum);
    return rc == 0 ? 0 : FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD;
}


}  // namespace

int grow_record(lub *b, int64_t n) {
    if (internal_unit(b)) return FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD;
    return grow(b, b->lub_a_rec_start + n - b->lub_a_data_end);
}

int grow_buffer(lub *b, int64_t n) {
    if (internal_unit(b)) return FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD;
    const int64_t used = b->lub_a_rec_start - b->lub_a_buffer;
    return for__adjust_buffer(b, used + n - b->lub_q_buffer_size, n) == 0 ? 0 : FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD;
}

void dollar_control(lub *b, char *start, int64_t off) {
    if (b->lub_b_carriage != LUB_CC_FORTRAN) return;
    // Always this record's own control character (its column 1), never an
    // earlier record's still held in the buffer.
    char *cc = start + off;
    if (off >= 5 && cc < record_cursor(b).tab_limit()) {
        if (*cc == ' ') *cc = '$';
        else if (*cc == '+') *cc = '\0';
    }
    lub_clear(b, lub_v_dollar_cc);
}

int advance_internal(lub *b) {
    if (!lub_take_record(b)) return FOR_MSG_TOO_MANY_RECORDS_IN_I_O_STATEMENT;
    InternalRecords *r = internal_records(b);
    make_current(b, record_address(*r, ++r->current));
    return 0;
}

void trim_direct_record(lub *b) {
    const int64_t over = b->lub_b_rec_overhead;
    if (over > 0 && record_cursor(b).room() >= over) b->lub_a_data_end -= over;
}

void begin_direct_record(lub *b) {
    char *slot = b->lub_a_pending_end ? b->lub_a_pending_end : b->lub_a_buffer;
    int64_t room = b->lub_q_recl - b->lub_b_rec_overhead;
    if (room < 0) room = 0;
    record_cursor rec(b);
    rec.place(slot, slot + room);
    rec.begin_here();
    if (b->lub_q_recl > 0) platform::fast_memset(slot, ' ', static_cast<size_t>(b->lub_q_recl));
}

int64_t buffer_file_offset(const lub *b, const char *p) {
    return b->lub_q_buf_file_pos - b->lub_q_carry + (p - b->lub_a_buffer);
}


void begin_internal_records(lub *b, const internal_file_request &f) {
    char *const base = f.base;
    const int64_t records = f.records, elem = f.elem;
    const io_item_shape *const section = f.section;
    InternalRecords *r = internal_records(b);
    r->first = base;
    r->step = f.step;
    r->current = 0;
    r->rank = 0;
    char *lo = base, *hi = base + f.total;
    if (section && section->rank > 0 && records > 1) {
        r->rank = section->rank > IO_MAX_RANK ? IO_MAX_RANK : section->rank;
        lo = hi = reinterpret_cast<char *>(section->origin);
        for (int32_t d = 0; d < r->rank; ++d) {
            const io_item_dim &dm = section->dim[d];
            const int64_t ext = dm.upper - dm.lower + 1;
            r->dim[d].extent = ext > 0 ? ext : 1;
            r->dim[d].stride = dm.stride;
            const int64_t reach = (r->dim[d].extent - 1) * dm.stride;
            if (reach < 0) lo += reach;
            else hi += reach;
        }
        r->first = reinterpret_cast<char *>(section->origin);
        hi += elem;
    }
    // The variable's extent, for the write-to-self checks.
    b->lub_a_buffer = lo;
    b->lub_q_buffer_size = hi - lo;
    b->lub_q_recl = f.recl;
    b->lub_q_int_rec_len = elem;
    lub_set_records_left(b, records);
    b->lub_a_rec_base = r->first;
    if (records > 0) {
        make_current(b, r->first, f.output);
    } else {
        b->lub_a_rec_start = b->lub_a_int_rec = r->first;
        b->lub_a_data_end = r->first;
    }
}

int write_pending(lub *p, bool keep_mark) {
    file_info_entry *e = p->lub_a_file_info;
    const int rc = end_record(p);
    if (e && (rc != 0 || !keep_mark)) e->lf_b_pending = 0;
    return rc;
}

int write_pending_entry(lub *p, int keep_mark) {
    const int rc = write_pending(p, keep_mark != 0);
    return rc == 0 ? 0 : diag::io_return(io::Disposition::release, rc, p);
}


int write_kept(lub *b) {
    if (!lub_test(b, lub_v_out_pending)) return 0;
    const char *base = b->lub_a_buffer;
    const int64_t n = (b->lub_a_pending_end ? b->lub_a_pending_end : b->lub_a_buffer) - base;
    const int64_t chunk = b->lub_q_block_size ? b->lub_q_block_size : LUB_DEFAULT_BLOCK_SIZE;
    int64_t done = 0;
    while (done < n) {
        const int64_t piece = n - done < chunk ? n - done : chunk;
        if (!file::write_all(b->lub_l_fd, base + done, piece)) {
            b->lub_q_errno = errno;
            return FOR_MSG_ERROR_DURING_WRITE;
        }
        done += piece;
    }
    b->lub_a_pending_end = nullptr;
    b->lub_q_file_pos += n;
    lub_clear(b, lub_v_out_pending);
    return 0;
}

// ---- input ----

int position_stream(lub *b, int seek_error) {
    if (!lub_test(b, lub_v_stream) || b->lub_q_pos == b->lub_q_file_pos) return 0;
    if (write_kept(b) != 0) return FOR_MSG_ERROR_DURING_WRITE;
    if (kst::file::seek(b->lub_l_fd, b->lub_q_pos, SEEK_SET) < 0) {
        b->lub_q_errno = errno;
        return seek_error;
    }
    b->lub_q_file_pos = b->lub_q_buf_file_pos = b->lub_q_pos;
    b->lub_q_buf_read = b->lub_q_carry = 0;
    b->lub_q_rec_len = 0;
    b->lub_a_cur = b->lub_a_high_water = nullptr;
    lub_clear(b, lub_v_readahead);
    if (file_info_entry *fe = b->lub_a_file_info) fe->lf_b_readahead = 0;
    lub_keep_plain(b);
    return 0;
}

InResult current_record(lub *b, InRecord *r) {
    if (!b->lub_a_rec_start || !b->lub_a_data_end) return InResult::end_of_file;
    r->at = b->lub_a_rec_start;
    r->left = b->lub_a_data_end - b->lub_a_rec_start;
    if (r->left < 0) r->left = 0;
    return r->left > 0 ? InResult::ok : InResult::end_of_record;
}

InResult next_input_record(lub *b, InRecord *r) {
    if (internal_unit(b)) {
        if (!lub_take_record(b)) return InResult::end_of_file;
        InternalRecords *ir = internal_records(b);
        make_current(b, record_address(*ir, ++ir->current), false);
    } else {
        const int rc = for__get_s(b, nullptr, nullptr);
        if (rc == FOR_MSG_END_OF_FILE_DURING_READ) return InResult::end_of_file;
        if (rc != 0) return InResult::error;
    }
    current_record(b, r);
    return InResult::ok;
}

InResult skip_input(lub *b, InRecord *r, int64_t n) {
    if (n > r->left) {
        r->at += r->left;
        r->left = 0;
        b->lub_a_rec_start = const_cast<char *>(r->at);
        return InResult::end_of_record;
    }
    r->at += n;
    r->left -= n;
    b->lub_a_rec_start = const_cast<char *>(r->at);
    return InResult::ok;
}

}  // namespace kst::records
