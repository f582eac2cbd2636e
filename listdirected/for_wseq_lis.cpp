// List-directed sequential WRITE and PRINT: the start entry, the item loop
// and the layout of values in the unit's record buffer.
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <cstring>

#include "core/for_hooks.h"
#include "for_core.h"
#include "for_file_info.h"
#include "for_io.h"
#include "for_items.h"
#include "for_ldir.h"
#include "for_msg.h"
#include "for_units.h"
#include "listdirected/for_ldir_out.h"
#include "listdirected/for_line_writer.h"
#include "lub.h"
#include "records/for_put_line.h"
#include "records/for_records.h"
#include "records/for_stmt.h"


namespace {

using namespace kst;

list_directed_state_block *lisb(lub *b) { return static_cast<list_directed_state_block *>(b->lub_a_ldir_isb); }

using Stop = ldir::ValueStop;

int finish(io_stmt_block *blk, lub *b);

Stop fail(int m, int ios = 0) { return {m, ios ? ios : m, false}; }
Stop kept_failure(int m) { return {m, m, true}; }

using ldir::LineWriter;
using ldir::ListLine;

constexpr ldir::ReportAs kAtStart{"for_wseq_lis", 1131}, kAtWrap{"for_wseq_lis", 1400}, kAtEnd{"for_wseq_lis", 2548};

// The list-directed view set up for the statement.
void begin_output(list_directed_state_block *s, lub *b, uint64_t ctl) {
    ldir::begin_output(s, b);
    if ((ctl & IO_CTL_HIGH_VALID) && (ctl & IO_CTL_LDIO_OPT44)) s->lisb_b_mode |= LISB_V_CTL44;
}

// A fresh record at the end of those kept, blank over its length, with the
// separator before its first value owed: 0 or next_line's status.
int fresh_record(LineWriter &line, list_directed_state_block *s) {
    if (int m = line.next_line(kAtStart)) return m;
    line.blank_record();
    s->lisb_b_sep |= LISB_V_NEW_RECORD;
    return 0;
}

// Edits an integer, logical or real value into its field of w characters at
// the fill pointer (with room for one byte more), compacted to one leading
// blank where the unit asks for it.  0, 63 or another status of editing;
// the fill pointer moves past the text unless the status is another.
[[gnu::always_inline]] inline int put_number(LineWriter &line, const io_item_rec &v, fmt_isb &rq, int32_t w,
                                             bool one_blank, bool real) {
    char *at = line.at();
    if (real && one_blank) {
        rq.fisb_b_modes |= ldir::kModeFixedForm;
        *at++ = ' ';
    }
    const int rc = ldir::edit_value(v, rq, at);
    if (rc != 0 && rc != FOR_MSG_OUTPUT_CONVERSION_ERROR) return rc;
    if (!one_blank) at += w;
    else at += real ? ldir::text_length(at, w) : ldir::ensure_one_leading_blank_before_data(at, w);
    line.move_to(at);
    return rc;
}

class SeqLayout {
public:
    SeqLayout(lub *b, bool ctl44) : b_(b), s_(lisb(b)), table_(ldir::field_table(b)), ctl44_(ctl44), line_(b) {
        line_.measure();
    }

    Stop value(const io_item_rec &v) {
        const uint32_t t = v.type;
        if (t == IO_TYPE_UDIO) return udio(v);
        if (t >= WFS_TABLE_SIZE || table_[t].width == 0) return fail(FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ);
        const wfs_entry &e = table_[t];
        if (t == IO_TYPE_CHARACTER) return character(static_cast<const char *>(v.addr), v.elem);
        if (ldir::is_int_or_logical(t)) return int_or_logical(v, e);
        if (ldir::is_real(t)) return real(v, e);
        if (ldir::is_complex(t)) return complex_part(v, e);
        return fail(FOR_MSG_ERROR_DURING_WRITE);
    }

    static constexpr bool kTracksEmpty = true;
    static constexpr bool kStopsInItem = true;
    // Every item is taken as it comes.
    Stop admit(const io_item_rec &, const io_item_shape &) { return {}; }
    int finish(io_stmt_block *blk) { return ::finish(blk, b_); }

private:
    bool owed() const { return s_->lisb_b_sep & LISB_V_NEW_RECORD; }
    void paid() { s_->lisb_b_sep &= static_cast<uint8_t>(~LISB_V_NEW_RECORD); }
    // Buffer room for n more bytes at the cursor (pointers may move).
    bool reserve(int64_t n) { return line_.reserve(n); }

    void owed_blank() {
        line_.lead_blank();
        paid();
    }

    // Ends the current record and sets up the next: 0, or a status that ends
    // the value (a kept-back write failure, or a message to deliver).
    Stop wrap() {
        // On a stream unit the next line goes on with the value: no blank owed.
        if (!lub_test(b_, lub_v_stream)) {
            s_->lisb_b_sep |= LISB_V_NEW_RECORD;
            lub_set_zero_size_last(b_, false);
            b_->lub_q_lis_prev_type = 0;
        }
        const int rc = line_.end_wrapped_line();
        if (rc != 0) {
            if (s_->lisb_q_error == 0 || s_->lisb_q_error == FOR_MSG_OUTPUT_CONVERSION_ERROR) s_->lisb_q_error = rc;
            line_.measure();
            return kept_failure(rc);
        }
        if (int m = line_.next_line(kAtWrap)) return fail(m);
        line_.measure();
        return {};
    }

    void keep(int rc) { ldir::keep_conversion_error(b_, s_, rc); }

    // A field of w characters goes on this line or, when it does not fit,
    // on the next; with one byte more for its compaction.
    Stop field_room(int64_t w) {
        line_.clamp();
        if (line_.cols() < w)
            if (Stop st = wrap(); st.msg && !st.kept) return st;
        if (!reserve(w + 1)) return fail(FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD);
        return {};
    }

    Stop int_or_logical(const io_item_rec &v, const wfs_entry &e) {
        const int64_t w = e.width;
        if (Stop st = field_room(w); st.msg) return st;
        if (lub_test(b_, lub_v_ldio_one_blank)) one_blank_ = true;
        rq_type_ = 0;
        ldir::fill_request(rq_, b_, e, v.type, ctl44_);
        return number_placed(v, w, put_number(line_, v, rq_, e.width, one_blank_, false));
    }

    Stop real(const io_item_rec &v, const wfs_entry &e) {
        const int64_t w = e.width;
        if (Stop st = field_room(w); st.msg) return st;
        if (lub_test(b_, lub_v_ldio_one_blank)) one_blank_ = true;
        // Nothing the request reads changes within the call: filled once per type.
        if (rq_type_ != v.type) {
            ldir::fill_request(rq_, b_, e, v.type, ctl44_);
            rq_type_ = v.type;
            rq_modes_ = rq_.fisb_b_modes;
        } else {
            rq_.fisb_b_modes = rq_modes_;
        }
        return number_placed(v, w, put_number(line_, v, rq_, e.width, one_blank_, true));
    }

    Stop number_placed(const io_item_rec &v, int64_t w, int rc) {
        if (rc == FOR_MSG_OUTPUT_CONVERSION_ERROR) keep(rc);
        else if (rc) return fail(rc);
        b_->lub_q_lis_prev_type = v.type;
        paid();
        line_.take(w);
        return {};
    }

    Stop complex_part(const io_item_rec &v, const wfs_entry &e) {
        const int32_t w = e.width;
        fmt_isb &rq = rq_;
        rq_type_ = 0;
        const int32_t pw = ldir::complex_part_width(e);
        ldir::fill_request(rq, b_, e, v.type, ctl44_);
        rq.fisb_q_width = pw;
        rq.fisb_b_modes |= ldir::kModeFixedForm;
        rq.fisb_b_opt_bits &= 0x7F;
        if (!(s_->lisb_b_scan & LISB_V_RE_HELD)) {
            std::memset(re_, ' ', sizeof re_);
            int rc = ldir::edit_value(v, rq, re_);
            if (rc == FOR_MSG_OUTPUT_CONVERSION_ERROR) keep(rc);
            else if (rc) return fail(rc);
            s_->lisb_b_scan |= LISB_V_RE_HELD;
            line_.take(w);
            return {};
        }
        char im[64];
        std::memset(im, ' ', sizeof im);
        int rc = ldir::edit_value(v, rq, im);
        if (rc == FOR_MSG_OUTPUT_CONVERSION_ERROR) keep(rc);
        else if (rc) return fail(rc);
        const int64_t re_n = ldir::text_length(re_, pw), im_n = ldir::text_length(im, pw);
        int64_t lead = 1;
        if (lub_test(b_, lub_v_msf_widths)) {
            lead = 2 * int64_t{w} + 3 - (re_n + im_n + 4);
            if (lead < 0) lead = 0;
        }
        const int64_t a = lead + re_n + 2, bl = im_n + 1;
        const int64_t width = b_->lub_q_lis_width;
        int64_t r0 = line_.window_left();
        if (width < re_n + im_n + 4) {
            if (width < a || width < bl) return fail(FOR_MSG_ERROR_DURING_WRITE, FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD);
            if (r0 < a)
                if (Stop st = wrap(); st.msg && !st.kept) return st;
        } else if (r0 < a + bl) {
            if (Stop st = wrap(); st.msg && !st.kept) return st;
        }
        r0 = line_.window_left();
        if (!reserve(a + bl + 2)) return fail(FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD);
        line_.blanks(lead);
        line_.put('(');
        line_.put(re_, re_n);
        line_.put(line_.value_separator());
        if (r0 - a < bl) {
            if (Stop st = wrap(); st.msg && !st.kept) return st;
            if (!reserve(bl + 1)) return fail(FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD);
            line_.put(' ');
        }
        line_.put(im, im_n);
        line_.put(')');
        s_->lisb_b_scan = static_cast<uint8_t>((s_->lisb_b_scan & ~LISB_V_RE_HELD) | LISB_V_CPLX_DONE);
        b_->lub_q_lis_prev_type = v.type;
        paid();
        const int64_t now = line_.window_left();
        line_.take_to(now < line_.cols() - w ? now : line_.cols() - w);
        return {};
    }

    // Copies text into the record, at most what is left of r.
    void copy(const char *&p, int64_t &left, int64_t n) {
        if (n <= 0) return;
        line_.put_counted(p, n);
        p += n;
        left -= n;
    }

    Stop character(const char *text, int64_t n) {
        line_.clamp();
        const int64_t r0 = line_.cols();
        const bool delimited = lub_test(b_, lub_v_not_f77rtl) && b_->lub_b_delim != 0;
        if (owed() && n <= r0) owed_blank();
        char *dbuf = nullptr;
        if (delimited) {
            const char d = static_cast<char>(b_->lub_b_delim);
            void *mem = nullptr;
            if (int rc = for__get_vm(2 * n + 3, 0, &mem)) return fail(rc);
            dbuf = static_cast<char *>(mem);
            char *q = dbuf;
            if (b_->lub_q_lis_prev_type != 0) *q++ = ' ';
            *q++ = d;
            for (int64_t i = 0; i < n; ++i) {
                if (text[i] == d) *q++ = d;
                *q++ = text[i];
            }
            *q++ = d;
            n = q - dbuf;
            text = dbuf;
            if (n > b_->lub_q_recl) {
                if (!line_.grow(n - b_->lub_q_recl, n - b_->lub_q_recl)) {
                    for__free_vm(dbuf);
                    return fail(FOR_MSG_WRITE_EXCEEDS_THE_RECORD_LENGTH_OF_THE);
                }
            }
        } else if (lub_test(b_, lub_v_not_f77rtl) && !lub_test(b_, lub_v_ldio_no_char_blank)) {
            const int64_t prev = b_->lub_q_lis_prev_type;
            if (prev != 0 && prev != IO_TYPE_CHARACTER && line_.cols() >= 1) {
                if (!reserve(1)) return fail(FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD);
                line_.put_counted(" ", 1);
            }
        }
        Stop st = lay_text(text, n, r0, delimited);
        if (dbuf) for__free_vm(dbuf);
        if (st.msg) return st;
        b_->lub_q_lis_prev_type = IO_TYPE_CHARACTER;
        return {};
    }

    Stop lay_text(const char *p, int64_t n, int64_t r0, bool delimited) {
        if (b_->lub_q_recl < 2 && line_.cols() < n) {
            if (!line_.grow(n, n)) return fail(FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD);
        }
        int64_t left = n;
        auto blank_if_owed = [&] {
            if (!owed()) return;
            if (delimited) paid();
            else owed_blank();
        };
        // Room for what goes into the line, not for the whole line: a line
        // wider than the record's window needs none past the text.
        auto line_room = [&] { return reserve((left < line_.cols() ? left : line_.cols()) + 1); };
        auto do_wrap = [&]() -> Stop {
            Stop st = wrap();
            if (!st.msg && !line_room()) return fail(FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD);
            return st;
        };
        if (!line_room()) return fail(FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD);
        if (n > r0 && !line_.at_line_start()) {
            if (r0 == b_->lub_q_lis_width || lub_test(b_, lub_v_msf_widths)) {
                blank_if_owed();
                copy(p, left, line_.fit(left));
            }
            if (Stop st = do_wrap(); st.msg) return st;
        } else if (n == 0 && owed()) {
            if (Stop st = do_wrap(); st.msg) return st;
        }
        int idle = 0;
        while (left > line_.cols()) {
            blank_if_owed();
            // A line with no room for text after its blank would never end.
            if (line_.cols() <= 0 && ++idle > 1) return fail(FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD);
            copy(p, left, line_.fit(left));
            if (Stop st = do_wrap(); st.msg) return st;
        }
        blank_if_owed();
        if (left <= line_.cols()) {
            copy(p, left, left);
            return {};
        }
        copy(p, left, line_.fit(left));
        if (Stop st = do_wrap(); st.msg) return st;
        if (left < line_.cols() && owed()) owed_blank();
        else if (owed()) paid();
        copy(p, left, left);
        return {};
    }

    Stop udio(const io_item_rec &v) {
        if (owed()) owed_blank();
        if (!hooks::table.udio_lis) return fail(FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ);
        rq_type_ = 0;   // a child statement may change the unit's modes
        int rc = hooks::table.udio_lis(b_, &v, 1, 0);
        return rc ? Stop{rc, rc, false, true} : Stop{};
    }

    lub *b_;
    list_directed_state_block *s_;
    const wfs_entry *table_;
    bool ctl44_;
    fmt_isb rq_;  // every field editing reads is set per value, or per type for reals
    uint32_t rq_type_ = 0;   // the type rq_ was filled for; 0: none
    uint8_t rq_modes_ = 0;
    bool one_blank_ = false;
    ListLine line_;
    char re_[64];
};

// The statement's end after its last record was ended (rc its status):
// the kept-back error, or the release.
int close_statement(io_stmt_block *blk, lub *b, list_directed_state_block *s, int rc) {
    // A value's kept-back error wins over the record's own.
    if (s->lisb_q_error == 0 && rc != 0) s->lisb_q_error = rc;
    if (const int64_t kept = s->lisb_q_error) {
        s->lisb_q_error = 0;
        return io::error_exit(io::Disposition::release, static_cast<int>(kept), b);
    }
    return io::end_statement(blk, b, static_cast<int>(b->lub_q_unit));
}

// Statement end: the last record, the kept-back error, the release.
int finish(io_stmt_block *blk, lub *b) {
    list_directed_state_block *s = lisb(b);
    lub_set_zero_size_last(b, false);
    int rc = 0;
    if (b->lub_w_child_depth == 0) {
        LineWriter line(b);
        char *fill = b->lub_a_fmt_fill ? b->lub_a_fmt_fill : line.at();
        // A statement that wrote nothing still writes its line's blank.
        if (fill == line.line_start() && (s->lisb_b_sep & LISB_V_NEW_RECORD)) {
            if (b->lub_q_recl < 2 && !line.grow(2 - b->lub_q_recl, 2 - b->lub_q_recl))
                return io::error_exit(io::Disposition::release, FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD, b);
            line.put(' ');
        }
        s->lisb_b_sep |= LISB_V_NEW_RECORD;
        b->lub_q_lis_prev_type = 0;
        rc = line.end_line();
        if (rc == 0) rc = line.next_line(kAtEnd);
    }
    return close_statement(blk, b, s, rc);
}

// Writes the open record another unit of the same file left pending, while
// holding that unit; a unit some other thread holds keeps its record.
int flush_other_pending(lub *b) {
    file_info_entry *fe = b->lub_a_file_info;
    if (!fe || !fe->lf_b_pending || !fe->lf_pending_lub || fe->lf_pending_lub == b) return 0;
    lub *other = fe->lf_pending_lub;
    if (other->lub_q_owner_thread != 0) return 0;
    io_stmt_block tmp{};
    lub *held = nullptr;
    if (for__acquire_lun(static_cast<int>(other->lub_q_unit), &held, &tmp, FOR_STMT_WRITE) != 0 || held != other) {
        if (held) for__release_lun(static_cast<int>(held->lub_q_unit));
        return 0;
    }
    int rc = 0;
    if (fe->lf_b_pending && fe->lf_pending_lub == other) rc = records::write_pending(other, false);
    for__release_lun(static_cast<int>(other->lub_q_unit));
    return rc;
}

}  // namespace

namespace kst::ldir {

// The item loop of one per-item call of an external list-directed WRITE.
int write_seq_items(io_stmt_block *blk, lub *b, const uint8_t *desc, const uint64_t *args) {
    if (!b) return 0;
    SeqLayout lay(b, lisb(b)->lisb_b_mode & LISB_V_CTL44);
    return write_items(blk, b, desc, args, lay);
}

}  // namespace kst::ldir

extern "C" int for_write_seq_lis_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args) {
    return kst::ldir::write_seq_items(blk, blk ? blk->io_a_lub : nullptr, desc, args);
}

namespace {

// A WRITE of the call's one scalar value on a unit in its plain state whose
// record ends on the common line of for__put_sf: the whole statement as the
// start call and the item loop do it, and true with *result its result.
// False, with nothing changed, for any other statement or unit, which goes
// the general way.
bool write_one_value(io_stmt_block *blk, lub *b, uint64_t ctl, const uint8_t *desc, const uint64_t *args,
                     int *result) {
    list_directed_state_block *const s = lisb(b);
    static_assert(lub_v_keyed.byte == lub_v_direct.byte);
    if (!fmt::plain_unit<lub_v_keyed.mask>(b) || !s || lub_test(b, lub_v_no_wrap_margin)) return false;
    io_item_rec v;
    if (!fmt::take_value(desc, args, v)) return false;
    const uint32_t t = v.type;
    const bool text = t == IO_TYPE_CHARACTER;
    const wfs_entry &e = ldir::field_table(b)[t];
    // A delimited text is built apart first.
    if (text ? lub_test(b, lub_v_not_f77rtl) && b->lub_b_delim != 0 : e.width == 0) return false;
    // The field: a number's width, or the blank owed and the text.  It fits
    // on the line (no record ends before it), and the line with its end
    // and one byte more goes to the kept line.  A value inside the buffer
    // would be blanked under the item loop: that loop's to meet.
    const int64_t w = text ? v.len + 1 : e.width;
    LineWriter line(b);
    char *const at = line.record_start();
    const char *a = static_cast<const char *>(v.addr);
    if (w > b->lub_q_lis_width || !records::kept_line_fits(b, at, at + w + 1) ||
        (a < b->lub_a_buffer + b->lub_q_buffer_size && a + v.len > b->lub_a_buffer))
        return false;

    // The start call.
    io::count_fast_case();
    io::ListWrite::open(b, ctl);
    begin_output(s, b, ctl);
    if (int m = fresh_record(line, s)) {
        *result = io::error_exit(io::Disposition::release, m, b);
        return true;
    }
    b->lub_q_lis_prev_type = 0;
    lub_set_zero_size_last(b, false);
    // The value; what it leaves of the separator state and the previous
    // type the record's end sets again.
    if (text) {
        line.put(' ');
        line.put(a, v.len);
    } else {
        fmt_isb rq;
        ldir::fill_request(rq, b, e, t, s->lisb_b_mode & LISB_V_CTL44);
        const int rc = put_number(line, v, rq, e.width, lub_test(b, lub_v_ldio_one_blank), ldir::is_real(t));
        if (__builtin_expect(rc != 0, 0)) {
            if (rc != FOR_MSG_OUTPUT_CONVERSION_ERROR) {
                *result = io::error_exit(io::Disposition::release, rc, b);
                return true;
            }
            ldir::keep_conversion_error(b, s, rc);
        }
    }
    // The end item: the record ended and the next one made current.
    int rc = records::end_kept_line(b, at, line.at());
    if (rc == 0) rc = line.next_line(kAtEnd);
    *result = close_statement(blk, b, s, rc);
    return true;
}

// The statement on the unit it holds, any list and specifiers: the prologue
// after the unit is taken, the checks, the record and the item loop.  Out
// of line: the one-value path keeps a small frame.
__attribute__((noinline)) int write_statement(io_stmt_block *blk, lub *b, int unit, uint64_t ctl,
                                              io::SpecList spec, const uint8_t *desc, const uint64_t *args) {
    if (int r = io::ListWrite::open(b, ctl, spec, {"for_wseq_lis", 969})) return r;
    const bool child = b->lub_w_child_depth > 0;
    if (lub_test(b, lub_v_formatted) && !child) {
        if (int rc = flush_other_pending(b)) return io::error_exit(io::Disposition::release, rc, b);
    }
    if (!lub_test(b, lub_v_opened) && unit != FOR_UNIT_INTERNAL && !child) {
        if (int rc = io::connect_implicitly(b, ctl, io::kSeqFormattedOut)) return rc;
    }
    ListLine::unwrap_if_asked(b);
    if (lub_test(b, lub_v_readonly)) return io::error_exit(io::Disposition::release, FOR_MSG_WRITE_TO_READONLY_FILE, b);
    if (lub_test(b, lub_v_keyed)) return io::error_exit(io::Disposition::release, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);
    if (!lub_test(b, lub_v_formatted) && unit != FOR_UNIT_INTERNAL && !child) return io::error_exit(io::Disposition::release, FOR_MSG_FORMATTED_I_O_TO_UNIT_OPEN_FOR, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);
    // A child of user-defined I/O goes on in its parent's record, a direct-access one included.
    if (lub_test(b, lub_v_direct) && !child && !lub_test(b, lub_v_nonadv_dollar)) return io::error_exit(io::Disposition::release, FOR_MSG_SEQUENTIAL_ACCESS_I_O_TO_UNIT_OPEN, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);
    list_directed_state_block *s = lisb(b);
    if (!s) return io::error_exit(io::Disposition::release, FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, b);
    begin_output(s, b, ctl);

    file_info_entry *fe = b->lub_a_file_info;
    if (lub_test(b, lub_v_stream)) {
        // POS= on a stream unit: output kept in the buffer goes out first,
        // then the seek; the file ends after the next record.
        if (b->lub_q_pos != b->lub_q_file_pos) {
            if (int rc = records::position_stream(b, FOR_MSG_ERROR_DURING_WRITE)) return io::error_exit(io::Disposition::release, rc, b);
            if (fe && fe->lf_pending_lub == b) fe->lf_b_pending = 0;
        }
        lub_set(b, lub_v_truncate_after_write);
    }
    if (child) {
        b->lub_a_fmt_fill = nullptr;
        if (fe) fe->lf_b_pending = 0;
    } else if (fe && fe->lf_b_pending && fe->lf_pending_lub == b) {
        b->lub_a_fmt_fill = nullptr;
        fe->lf_b_pending = 0;
        s->lisb_b_sep |= LISB_V_NEW_RECORD;
    } else {
        LineWriter line(b);
        if (int m = fresh_record(line, s)) return io::error_exit(io::Disposition::release, m, b);
    }
    // The record a non-advancing statement left is ended, here or when the
    // unit was taken.
    lub_keep_plain(b);
    b->lub_q_lis_prev_type = 0;
    // Input read ahead on this file is given up once output starts.
    if (lub_test(b, lub_v_not_f77rtl) && !child && lub_test(b, lub_v_readahead) && !::isatty(b->lub_l_fd)) {
        lub_clear(b, lub_v_readahead);
        for__flush_readahead(b, 0);
    }
    // The start call's items go to the unit it holds, whether or not a
    // statement block came with it.
    return ldir::write_seq_items(blk, b, desc, args);
}

}  // namespace

extern "C" int for_write_seq_lis(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc,
                                         const uint64_t *args, ...) {
    using namespace kst;
    io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, args, spec);
    const int acquire = unit == FOR_UNIT_INTERNAL ? FOR_UNIT_INTERNAL_TOP : unit;
    int result = 0;
    lub *b = io::ListWrite::hold(blk, acquire, ctl, spec, &result, unit);
    if (!b) return result;
    if (fmt::one_value_call(ctl, desc, args) && write_one_value(blk, b, ctl, desc, args, &result)) return result;
    return write_statement(blk, b, unit, ctl, spec, desc, args);
}
