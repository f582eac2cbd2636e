// Internal list-directed WRITE: the records are the elements of a CHARACTER
// variable; a value moves whole to the next element or the statement fails.
#include <cstdint>
#include <cstring>

#include "core/for_hooks.h"
#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "for_ldir.h"
#include "for_msg.h"
#include "for_units.h"
#include "listdirected/for_lis_internal.h"
#include "listdirected/for_ldir_out.h"
#include "listdirected/for_line_writer.h"
#include "lub.h"
#include "records/for_records.h"
#include "records/for_stmt.h"


namespace {

using namespace kst;

// Writes list items as text into a CHARACTER variable, one element per record. The start call lays
// out the records and resets the output state; it and each later per-item call then build a fresh
// layout over the unit and pass it to the shared item loop. What has to outlast one call, such as
// the previous item's type, the mode bits and a held conversion error, therefore lives in the unit
// or its list-directed state block, not in the layout. A conversion error does not stop the
// output: it is kept and reported when the statement ends.
char kFileName[] = "Internal List-Directed Write";

list_directed_state_block *lisb(lub *b) { return static_cast<list_directed_state_block *>(b->lub_a_ldir_isb); }

using Fail = ldir::ValueStop;

int end_internal(io_stmt_block *blk, lub *b);

// The layout writes through the line writer it is.
class IntLayout : private ldir::LineWriter {
public:
    IntLayout(lub *b, bool ctl44) : LineWriter(b), s_(lisb(b)), table_(ldir::field_table(b)), ctl44_(ctl44) {}

    // Picks the editing routine by type and moves to the next record first when the value's full
    // width does not fit: with 5 bytes left and a width of 12, the value starts in the next
    // element. In the last record no move is possible, and the routine itself reports the
    // overflow. Once a real part is held, complex_part decides about moving, since it knows the
    // edited lengths.
    Fail value(const io_item_rec &v) {
        const uint32_t t = v.type;
        if (t == IO_TYPE_UDIO) {
            if (!hooks::table.udio_lis) return {FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ, FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ};
            const int rc = hooks::table.udio_lis(b_, &v, 1, 1);
            if (rc) return {rc, rc, false, true};
            b_->lub_q_lis_prev_type = t;
            return {};
        }
        if (t >= WFS_TABLE_SIZE || table_[t].width == 0) return {FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ, FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ};
        const wfs_entry &e = table_[t];
        const int64_t w = t == IO_TYPE_CHARACTER ? v.elem : e.width;
        if (!(s_->lisb_b_field & LISB_V_IN_COMPLEX) && lub_records_left(b_) > 1 && room() < w) next_record();
        Fail f;
        if (t == IO_TYPE_CHARACTER) f = character(static_cast<const char *>(v.addr), v.elem);
        else if (ldir::is_int_or_logical(t)) f = int_or_logical(v, e);
        else if (ldir::is_real(t)) f = real(v, e);
        else if (ldir::is_complex(t)) f = complex_part(v, e);
        else f = {38, 38};
        // The type is recorded after success alone; character() reads it to decide whether a
        // separating blank is due.
        if (f.msg == 0) b_->lub_q_lis_prev_type = t;
        return f;
    }

    static constexpr bool kTracksEmpty = false;
    static constexpr bool kStopsInItem = false;
    // An item needs a record left, and may not lie in the variable.
    Fail admit(const io_item_rec &item, const io_item_shape &shape) {
        if (lub_records_left(b_) == 0) return {FOR_MSG_END_OF_FILE_DURING_READ, FOR_MSG_INPUT_STATEMENT_REQUIRES_TOO_MUCH_DATA};
        const bool section = shape.form == IO_FORM_SECTION || shape.form == IO_FORM_SECTION_ELEM;
        const char *a = static_cast<const char *>(item.addr);
        // An item without a positive total length counts as one element, except for a user-defined
        // type, which then skips the overlap test.
        const int64_t n = item.len > 0 ? item.len : (item.type != IO_TYPE_UDIO && item.elem > 0 ? item.elem : 0);
        if (section && item.len > 0) a = reinterpret_cast<const char *>(shape.origin);
        const char *var = b_->lub_a_buffer;
        // Two half-open ranges overlap when each starts before the other ends. With the variable
        // at 100 to 120, an 8-byte item at 110 is refused (110 < 120 and 100 < 118), while one at
        // 120 passes.
        if (n > 0 && a < var + b_->lub_q_buffer_size && var < a + n) return {FOR_MSG_INTERNAL_FILE_WRITE_TO_SELF_UNDEFINED_RESULTS, FOR_MSG_INTERNAL_FILE_WRITE_TO_SELF_UNDEFINED_RESULTS};
        return {};
    }
    int finish(io_stmt_block *blk) { return end_internal(blk, b_); }

private:
    // A record is an element of the variable: a value never wraps inside it.
    int64_t room() const { return left(); }

    void next_record() { records::advance_record(b_); }

    void keep(int rc) { ldir::keep_conversion_error(b_, s_, rc); }

    Fail int_or_logical(const io_item_rec &v, const wfs_entry &e) {
        const int32_t w = e.width;
        if (room() < w) return {FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD, FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD};
        fmt_isb &rq = rq_;
        ldir::fill_request(rq, b_, e, v.type, ctl44_);
        const bool one = lub_test(b_, lub_v_ldio_one_blank);
        // Compaction needs one byte past the field: edited in the record when
        // that byte is in it too.  What follows the cursor is blank.
        if (room() >= w + (one ? 1 : 0)) {
            char *at = LineWriter::at();
            int rc = ldir::edit_value(v, rq, at);
            if (rc == FOR_MSG_OUTPUT_CONVERSION_ERROR) keep(rc);
            else if (rc) {
                // The cursor has not moved yet, so blanking the field leaves the record as it was
                // before the failed edit.
                std::memset(at, ' ', static_cast<size_t>(w));
                return {rc, rc};
            }
            int32_t n = w;
            if (one) {
                n = ldir::ensure_one_leading_blank_before_data(at, w);
                // At exactly w bytes the byte behind the value is not part of it, and has to be
                // blank again for the next value edited in place.
                if (n == w) at[w] = ' ';
            }
            skip(n);
            return {};
        }
        // Reached when one-blank spacing is on and exactly w bytes are left. The value is
        // compacted outside the record, because the spare byte would lie beyond the element: with
        // w and room both 12, a result of 4 bytes is copied and one of 13 fails.
        char field[64];
        int rc = ldir::edit_value(v, rq, field);
        if (rc == FOR_MSG_OUTPUT_CONVERSION_ERROR) keep(rc);
        else if (rc) return {rc, rc};
        int32_t n = w;
        if (one) n = ldir::ensure_one_leading_blank_before_data(field, w);
        if (n > room()) return {FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD, FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD};
        put(field, n);
        return {};
    }

    // Edits straight into the record. With one-blank spacing the blank goes in ahead of the field
    // and the cursor advances by the text's own length: 8 characters in a field of 15 take 9
    // bytes. Room for the whole field plus the blank is still required beforehand, since editing
    // may fill all of it.
    Fail real(const io_item_rec &v, const wfs_entry &e) {
        const int32_t w = e.width;
        const bool one = lub_test(b_, lub_v_ldio_one_blank);
        if (room() < w + (one ? 1 : 0)) return {FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD, FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD};
        fmt_isb &rq = rq_;
        ldir::fill_request(rq, b_, e, v.type, ctl44_);
        char *at = LineWriter::at();
        if (one) *at++ = ' ';
        int rc = ldir::edit_value(v, rq, at);
        if (rc == FOR_MSG_OUTPUT_CONVERSION_ERROR) keep(rc);
        else if (rc) return {rc, rc};
        move_to(at + (one ? ldir::text_length(at, w) : w));
        return {};
    }

    // Copies the text after up to two blanks, one for the start of a record and one to part it
    // from a preceding value that was not character. Everything is counted before anything is put,
    // so a failure leaves the record untouched: 5 characters after an integer in mid-record need 6
    // bytes.
    Fail character(const char *text, int64_t n) {
        int64_t need = n;
        bool col1 = false, sep = false;
        if (at_line_start() &&
            (lub_test(b_, lub_v_not_f77rtl) || lub_test(b_, lub_v_ldio_char_col1)))
            col1 = true;
        if (lub_test(b_, lub_v_not_f77rtl) && b_->lub_b_delim == 0 && !lub_test(b_, lub_v_ldio_no_char_blank)) {
            const int64_t prev = b_->lub_q_lis_prev_type;
            // The separator is dropped when no byte is left for it, so a zero-length text at the
            // end of a full record still succeeds.
            if (prev != 0 && prev != IO_TYPE_CHARACTER && room() - (col1 ? 1 : 0) >= 1) sep = true;
        }
        need += (col1 ? 1 : 0) + (sep ? 1 : 0);
        if (need > room()) return {FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD, FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD};
        if (col1) put(' ');
        if (sep) put(' ');
        put(text, n);
        return {};
    }

    Fail move_for_complex() {
        // The count includes the current record, so a move needs at least two.
        if (lub_records_left(b_) <= 1) return {FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD, FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD};
        next_record();
        return {};
    }

    // Called once for each part. The first call edits the real part into re_ and writes nothing;
    // the second edits the imaginary part and, with both lengths known, writes the parenthesised
    // pair. This lets the pair move whole to the next record, or split after the separator when no
    // single record can hold it.
    Fail complex_part(const io_item_rec &v, const wfs_entry &e) {
        const int32_t w = ldir::complex_part_width(e);
        fmt_isb &rq = rq_;
        ldir::fill_request(rq, b_, e, v.type, ctl44_);
        // These settings replace what fill_request put in for the whole item, so they have to come
        // after it.
        rq.fisb_q_width = w;
        rq.fisb_b_modes |= ldir::kModeFixedForm;
        rq.fisb_b_opt_bits &= 0x7F;
        if (!(s_->lisb_b_field & LISB_V_IN_COMPLEX)) {
            s_->lisb_b_field |= LISB_V_IN_COMPLEX;
            s_->lisb_a_field = at();
            std::memset(re_, ' ', sizeof re_);
            int rc = ldir::edit_value(v, rq, re_);
            if (rc == FOR_MSG_OUTPUT_CONVERSION_ERROR) keep(rc);
            else if (rc) return {rc, rc};
            s_->lisb_b_scan |= LISB_V_RE_HELD;
            return {};
        }
        char im[64];
        std::memset(im, ' ', sizeof im);
        int rc = ldir::edit_value(v, rq, im);
        if (rc == FOR_MSG_OUTPUT_CONVERSION_ERROR) keep(rc);
        else if (rc) return {rc, rc};
        const int64_t re_n = ldir::text_length(re_, w), im_n = ldir::text_length(im, w);
        // The first piece is a blank, the parenthesis, the real text and the separator; the second
        // is the imaginary text and its closing parenthesis. Texts of 4 and 3 characters give 7
        // and 4: a record of 11 or more keeps them together, one of 7 to 10 splits them, and a
        // shorter one fails.
        const int64_t a = re_n + 3, bl = im_n + 1;
        const int64_t recl = b_->lub_q_recl;
        if (recl >= a + bl) {
            if (room() < a + bl)
                if (Fail f = move_for_complex(); f.msg) return f;
        } else if (recl >= a && recl >= bl) {
            if (room() < a)
                if (Fail f = move_for_complex(); f.msg) return f;
        } else {
            return {FOR_MSG_ERROR_DURING_WRITE, FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD};
        }
        put(' ');
        put('(');
        put(re_, re_n);
        put(value_separator());
        // True in the split case alone, as a pair that fits whole had its room secured above. The
        // continuation starts with a blank, so the new record needs bl + 1 bytes.
        if (room() < bl) {
            if (Fail f = move_for_complex(); f.msg) return f;
            put(' ');
            if (room() < bl) return {FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD, FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD};
        }
        put(im, im_n);
        put(')');
        // Without this the next value would be taken for another imaginary part.
        ldir::clear_flags(s_);
        s_->lisb_a_field = nullptr;
        return {};
    }

    list_directed_state_block *s_;
    const wfs_entry *table_;
    bool ctl44_;
    fmt_isb rq_;  // every field editing reads is set per value
    // Holds the real part between two calls of complex_part, so both parts have to pass through
    // the same layout object.
    char re_[64];
};

int end_internal(io_stmt_block *blk, lub *b) {
    // The held error is zeroed before it is delivered, so it is reported once; the ordinary end of
    // the statement is then skipped.
    if (const int64_t kept = lisb(b)->lisb_q_error) {
        lisb(b)->lisb_q_error = 0;
        return io::error_exit(io::Disposition::release, static_cast<int>(kept), b);
    }
    return io::InternalListWrite::end(blk, b, FOR_UNIT_INTERNAL);
}

// The item loop of one per-item call of an internal list-directed WRITE.
int write_int_items(io_stmt_block *blk, lub *b, const uint8_t *desc, const uint64_t *args) {
    if (!b) return 0;
    // Later calls do not receive the control word, so the option is read back from the state
    // block.
    IntLayout lay(b, lisb(b)->lisb_b_mode & LISB_V_CTL44);
    return ldir::write_items(blk, b, desc, args, lay);
}

}  // namespace

extern "C" int for_write_int_lis_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args) {
    return write_int_items(blk, blk ? blk->io_a_lub : nullptr, desc, args);
}

// On a cache line of its own: measured, the one-value statement ran 10-15%
// slower or faster as unrelated code moved it within a line.
extern "C" [[gnu::aligned(64)]] int for_write_int_lis(io_stmt_block *blk, uint64_t ctl, const uint8_t *desc,
                                                      const uint64_t *args, ...) {
    using namespace kst;
    io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, args, spec);
    io::Prologue p = io::InternalListWrite::begin(blk, FOR_UNIT_INTERNAL, ctl, spec, {"for_wint_lis", 510});
    lub *b = p.unit;
    if (!b) return p.result;
    if (p.result) return p.result;
    kst::io::copy_internal_options(b, ctl);
    b->lub_a_filename = kFileName;
    b->lub_w_filename_len = static_cast<int16_t>(sizeof kFileName - 1);
    list_directed_state_block *s = lisb(b);
    // Unlike the READ, which goes on without a state block, the layout uses it unconditionally.
    if (!s) return io::error_exit(io::Disposition::release, FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, b);
    ldir::begin_output(s, b);
    if ((ctl & IO_CTL_HIGH_VALID) && (ctl & IO_CTL_LDIO_OPT44)) s->lisb_b_mode |= LISB_V_CTL44;

    io_item_shape shape;
    const ldir::InternalRecords f = ldir::begin_internal_records(b, &desc, &args, shape, true);
    if (f.rc) return io::error_exit(io::Disposition::release, static_cast<int>(f.rc), b);
    b->lub_q_lis_width = f.elem;
    // Zero means nothing has been written yet, which keeps character() from putting a separator
    // before the first text.
    b->lub_q_lis_prev_type = 0;
    return write_int_items(blk, b, desc, args);
}
