// The item loop of the formatted WRITE statements, external and internal
// alike: list items against the format's descriptors, values edited into the
// current record through the record seam, literals, '/', ':' and reversion,
// and the end of the statement.
#include <cerrno>
#include <cstring>

#include "core/for_hooks.h"
#include "for_core.h"
#include "for_file_info.h"
#include "for_io.h"
#include "for_items.h"
#include "for_msg.h"
#include "for_units.h"
#include "formatted/for_fmt.h"
#include "formatted/for_fmt_one_value.h"
#include "formatted/for_fmt_list.h"
#include "lub.h"
#include "platform/fast_mem.h"
#include "records/for_next_item.h"
#include "records/for_put_line.h"
#include "records/for_record_cursor.h"
#include "records/for_records.h"
#include "records/for_stmt.h"

// Provided by user-defined derived-type I/O when it is linked in.

namespace {

using kst::lub_clear;
using kst::lub_set;
using kst::lub_records_left;
using kst::lub_reversion_at_list_end;
using kst::lub_reversion_ended;
using kst::lub_set_reversion_at_list_end;
using kst::lub_set_reversion_ended;
using kst::lub_set_zero_size_last;
using kst::lub_test;
using kst::lub_zero_size_last;
using kst::records::record_cursor;
namespace pf = kst::platform;
using namespace kst::fmt::list;

bool standard_rules(const lub *b) { return lub_test(b, kst::lub_v_not_f77rtl); }

// ---- the current record ----

using kst::fmt::nonadv_pending;
using kst::fmt::record_begun;
using kst::fmt::record_error;

void set_nonadv(lub *b, bool on) { kst::records::mark_pending(b, on); }

struct Stmt {
    lub *b;
    fmt_isb *s;
    const uint8_t *desc;
    const uint64_t *args;
    bool internal;
    // How the start call held the unit (null: the full release), and
    // whether it began on the unit in its plain state.
    const kst::units::Hold *how = nullptr;
    bool plain = false;
    bool zero_met = false;   // a zero-size item was met in this call
};

int fail(Stmt &st, int err, int value) {
    for__format_free(st.s);
    return kst::io::error_exit(kst::io::Disposition::release, err, value, st.b);
}

// Makes room for n more characters at the position.  Returns 0 or the
// delivered 66.
inline int room_for(Stmt &st, int64_t n) {
    if (kst::records::reserve(st.b, n) == 0) return 0;
    return fail(st, FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD, FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD);
}

// Writes the record (internal records are written already).  Returns 0 or
// the delivered error.
int end_record(Stmt &st) {
    if (int rc = record_cursor(st.b).end_record()) return fail(st, rc, rc);
    return 0;
}

// Ends the record and starts the next ('/' and reversion).
int next_record(Stmt &st) {
    lub *b = st.b;
    if (int rc = end_record(st)) return rc;
    if (int rc = kst::records::advance_record(b)) {
        rc = record_error(rc);
        return fail(st, rc, rc);
    }
    record_begun(b);
    lub_clear(b, kst::lub_v_in_record);
    return 0;
}

int end_statement(Stmt &st) {
    lub *b = st.b;
    fmt_isb *s = st.s;
    if (!nonadv_pending(b) && b->lub_w_child_depth == 0) {
        const bool z = lub_zero_size_last(b) || (st.zero_met && lub_reversion_ended(b));
        const bool revert_end = lub_reversion_at_list_end(b);
        lub_set_reversion_at_list_end(b, false);
        bool write = !revert_end;
        if (z) {
            lub_set_zero_size_last(b, false);
            if (lub_test(b, kst::lub_v_in_record)) {
                lub_clear(b, kst::lub_v_in_record);
                write = true;
            } else if (lub_reversion_ended(b)) {
                write = false;
            }
        }
        if (write) {
            if (int rc = end_record(st)) return rc;
        } else {
            record_cursor(b).drop_record();   // nothing in it is written
        }
    }
    for__format_free(s);
    if (s->fisb_q_deferred_err) {
        const int e = static_cast<int>(s->fisb_q_deferred_err);
        s->fisb_q_deferred_err = 0;
        return kst::io::error_exit(kst::io::Disposition::release, e, b);
    }
    return kst::io::end_statement(b->lub_a_stmt_block, b, static_cast<int>(b->lub_q_unit), kst::io::EofMark::cleared,
                                  st.how);
}

// ---- list items ----

// Sets up the next list item; returns what was found.  A zero-size item
// consumes nothing and is passed over.
Take load_item(Stmt &st, Values &v, int &result, bool dt = false) {
    lub *b = st.b;
    for (;;) {
        v.reset();
        uint32_t rc = for__desc_ret_item(&st.desc, &st.args, &v.item, &v.shape);
        if (rc) {
            result = fail(st, static_cast<int>(rc), static_cast<int>(rc));
            return kDelivered;
        }
        const uint32_t t = v.item.type;
        if (t == IO_TYPE_END_CALL) return kEndCall;
        if (t == IO_TYPE_END) return kEndStmt;
        if (t == IO_TYPE_DT_END) continue;
        if (t == IO_TYPE_DT_BEGIN || t == IO_TYPE_DT_BEGIN_DT || t == IO_TYPE_UDIO) {
            if (dt) return kDerived;
            // Without DT editing a derived type goes out component by component.
            if (t == IO_TYPE_DT_BEGIN) continue;
            return kDerived;
        }
        v.complex = kst::items::complex_value(t);
        int64_t elem = v.item.elem;
        const uint32_t form = v.shape.form;
        const bool std_rules = standard_rules(b);
        if (form == IO_FORM_SECTION || form == IO_FORM_SECTION_ELEM) {
            int64_t n = 1;
            for (int i = 0; i < v.shape.rank; ++i) {
                const io_item_dim &dm = v.shape.dim[i];
                const int64_t ext = dm.upper - dm.lower + 1;
                n = ext > 0 ? n * ext : 0;
                v.idx[i] = dm.lower;
            }
            if (elem == 0 && !std_rules) n = 0;
            if (n == 0) {
                st.zero_met = true;
                continue;
            }
            v.section = true;
            v.left = n;
            v.part = elem;
        } else if (form == IO_FORM_CONTIG || form == IO_FORM_CONTIG_ELEM) {
            if (t == IO_TYPE_CHARACTER && form == IO_FORM_CONTIG) elem = v.item.len;
            const int64_t unit_len = v.complex ? 2 * elem : elem;
            const int64_t n = unit_len > 0 ? v.item.len / unit_len : (std_rules ? v.item.len : 0);
            if (n <= 0) {
                // A zero-size array: no element to transfer.
                if (std_rules) lub_set_zero_size_last(b, true);
                st.zero_met = true;
                continue;
            }
            v.left = n;
            v.step = unit_len;
            v.part = elem;
        } else {
            v.left = 1;
            v.part = elem;
            v.step = 0;
        }
        return kValue;
    }
}

// A minimal-width field (w = 0): edited into scratch, then its kept text
// placed.  Out of line: the fixed-width path stays short.
__attribute__((noinline)) int place_minimal(Stmt &st, io_item_rec &val, int &rc) {
    lub *b = st.b;
    fmt_isb *s = st.s;
    const int64_t w = s->fisb_q_width;
    char local[64];
    char *scratch = local;
    void *heap = nullptr;
    if (w > 64) {
        if (int e = for__get_vm(w, 0, &heap)) return fail(st, e, e);
        scratch = static_cast<char *>(heap);
    }
    pf::fast_memset(scratch, ' ', static_cast<size_t>(w));
    rc = for__format_value(&val, s, scratch);
    const char *t;
    const int64_t n = kst::fmt::minimal_text(scratch, w, s->fisb_w_digits, &t);
    s->fisb_w_edit &= static_cast<uint16_t>(~FISB_E_MINIMAL);
    s->fisb_q_width = 0;
    if (int e = room_for(st, n)) {
        if (heap) for__free_vm(heap);
        return e;
    }
    record_cursor rec(b);
    rec.blank_skipped();
    pf::fast_memcpy(rec.position(), t, static_cast<size_t>(n));
    if (heap) for__free_vm(heap);
    rec.advance(n);
    return 0;
}

// A status other than 0 after a value was placed.
__attribute__((noinline)) int value_status(Stmt &st, int rc) {
    if (int e = kst::fmt::edit_status(st.b, st.s, rc)) return fail(st, e, e);
    return 0;
}

// Places a value edited under the completed descriptor, straight into the
// record.
int place_value(Stmt &st, io_item_rec &val) {
    lub *b = st.b;
    fmt_isb *s = st.s;
    int rc = 0;
    if (__builtin_expect(s->fisb_w_edit & FISB_E_MINIMAL, 0)) {
        if (int e = place_minimal(st, val, rc)) return e;
    } else if (const int64_t w = s->fisb_q_width; w > 0) {
        if (int e = room_for(st, w)) return e;
        // An item inside the variable of an internal file (an external
        // unit's buffer never holds one).
        const char *a = static_cast<const char *>(val.addr);
        const char *lo = b->lub_a_buffer;
        if (a >= lo && a < lo + b->lub_q_buffer_size) return fail(st, FOR_MSG_INTERNAL_FILE_WRITE_TO_SELF_UNDEFINED_RESULTS, FOR_MSG_INTERNAL_FILE_WRITE_TO_SELF_UNDEFINED_RESULTS);
        record_cursor rec(b);
        rec.blank_skipped();
        rc = for__format_value(&val, s, rec.position());
        rec.advance(w);
    }
    record_cursor(b).raise_tab_limit();
    return __builtin_expect(rc != 0, 0) ? value_status(st, rc) : 0;
}

int write_loop(Stmt &st) {
    lub *b = st.b;
    fmt_isb *s = st.s;
    Values v;
    v.reset();
    for (;;) {
        if (lub_test(b, kst::lub_v_dt_skip)) {
            if (skip_components(st, 1)) return 0;
            lub_clear(b, kst::lub_v_dt_skip);
        }
        // The next edit descriptor.
        if (s->fisb_q_repeat >= 2) {
            --s->fisb_q_repeat;
            s->fisb_q_width = s->fisb_q_width_fmt;
            s->fisb_w_digits = s->fisb_w_digits_fmt;
            s->fisb_w_exp_digits = s->fisb_w_exp_fmt;
            s->fisb_w_edit &= static_cast<uint16_t>(~FISB_E_MINIMAL);
        } else {
            const uint8_t nt = pending(v) ? 0 : peek_type(st.desc);
            s->fisb_b_flags = static_cast<uint8_t>(
                (s->fisb_b_flags & ~(FISB_VFE_HOLD | FISB_VFE_UNCHECKED)) |
                (nt == IO_TYPE_END_CALL ? FISB_VFE_HOLD : 0) | (nt == IO_TYPE_END ? FISB_VFE_UNCHECKED : 0));
            const int rc = for__interp_fmt(b);
            if (rc == FOR_MSG_RECURSIVE_I_O_OPERATION || rc == FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD || (rc != 0 && rc != FOR_MSG_SYNTAX_ERROR_IN_FORMAT && rc != FOR_MSG_VARIABLE_FORMAT_EXPRESSION_VALUE_ERROR)) return rc;
            if (rc) return fail(st, rc, rc);
            if ((s->fisb_b_flags & (FISB_VFE_SEEN | FISB_VFE_HOLD)) == (FISB_VFE_SEEN | FISB_VFE_HOLD)) {
                if (s->fisb_q_repeat != 0) ++s->fisb_q_repeat;
                return 0;
            }
        }
        const int code = s->fisb_b_code;
        switch (code) {
        case FC_SLASH:
            if (int rc = next_record(st)) return rc;
            lub_set_zero_size_last(b, false);
            continue;
        case FC_END: {
            if (!pending(v)) {
                const uint8_t nt = peek_type(st.desc);
                if (nt == IO_TYPE_END) return end_statement(st);
                if (nt == IO_TYPE_END_CALL) {
                    s->fisb_q_repeat = 2;
                    return 0;
                }
            }
            if (!(s->fisb_b_state & FISB_DATA_SEEN)) {
                if (!pending(v) && standard_rules(b) && (s->fisb_b_flags & FISB_FMT_EMPTY)) {
                    int result = 0;
                    switch (load_item(st, v, result)) {
                    case kEndStmt: return end_statement(st);
                    case kEndCall:
                        s->fisb_q_repeat = 2;
                        return 0;
                    case kDelivered: return result;
                    default: break;
                    }
                }
                return fail(st, FOR_MSG_THERE_IS_NO_DATA_EDIT_DESCRIPTOR_TO, FOR_MSG_THERE_IS_NO_DATA_EDIT_DESCRIPTOR_TO);
            }
            if (!pending(v) && for__desc_test_item(&st.desc, &st.args, 0) == 1 &&
                peek_type(st.desc) != IO_TYPE_END_CALL) {
                // Only zero-size items are left: the list ends with this
                // record, and no new one is started for them (an internal
                // file may have no record left).
                int result = 0;
                for (;;) {
                    const Take t = load_item(st, v, result);
                    if (t == kDelivered) return result;
                    if (t != kValue) break;
                }
                return end_statement(st);
            }
            const bool keep_empty = lub_zero_size_last(b) && !lub_test(b, kst::lub_v_in_record) &&
                                    lub_reversion_ended(b);
            if (!keep_empty) {
                if (int rc = next_record(st)) return rc;
            }
            lub_set_zero_size_last(b, false);
            lub_set_reversion_ended(b, true);
            lub_clear(b, kst::lub_v_in_record);
            continue;
        }
        case FC_LIT: {
            const int64_t n = s->fisb_q_width;
            if (int rc = room_for(st, n)) return rc;
            record_cursor rec(b);
            rec.blank_skipped();
            pf::fast_memcpy(rec.position(), s->fisb_a_literal, static_cast<size_t>(n));
            rec.advance(n);
            rec.raise_tab_limit();
            lub_set_zero_size_last(b, false);
            lub_set(b, kst::lub_v_in_record);
            continue;
        }
        case FC_COLON: {
            if (pending(v)) continue;
            const int r = for__desc_test_item(&st.desc, &st.args, 0);
            if (r == 1) {
                int result = 0;
                for (;;) {
                    const Take t = load_item(st, v, result);
                    if (t == kDelivered) return result;
                    if (t == kEndStmt || t != kValue) break;
                }
                return end_statement(st);
            }
            if (r == 2) {
                s->fisb_q_repeat = 2;
                return 0;
            }
            continue;
        }
        case FC_DOLLAR:
            if (st.internal) continue;
            if (lub_test(b, kst::lub_v_nonadv_dollar)) set_nonadv(b, true);
            else lub_set(b, kst::lub_v_dollar_cc);
            continue;
        case FC_Q:
            continue;
        default:
            break;
        }
        // A data edit descriptor: the next value.
        io_item_rec val;
        if (!pending(v)) {
            int result = 0;
            switch (load_item(st, v, result, code == FC_DT)) {
            case kDelivered: return result;
            case kEndCall:
                s->fisb_q_repeat = s->fisb_q_repeat ? s->fisb_q_repeat + 1 : 2;
                return 0;
            case kEndStmt: return end_statement(st);
            case kDerived: {
                if (code != FC_DT) {
                    if (v.item.type == IO_TYPE_DT_BEGIN_DT) return fail(st, FOR_MSG_A_DERIVED_TYPE_VARIABLE_IN_THIS_STATEMENT, FOR_MSG_A_DERIVED_TYPE_VARIABLE_IN_THIS_STATEMENT);
                    return fail(st, FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH, FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH);
                }
                if (!kst::hooks::table.udio_fmt || !has_procedure(v)) return fail(st, FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH, FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH);
                if (int rc = kst::hooks::table.udio_fmt(b, &v.item, 1, st.internal ? 1 : 0)) return rc;
                v.reset();
                if (skip_components(st, 1)) {
                    lub_set(b, kst::lub_v_dt_skip);
                    return 0;
                }
                continue;
            }
            case kValue: break;
            }
        }
        if (code == FC_DT) return fail(st, FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH, FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH);
        next_value(v, val);
        lub_set_zero_size_last(b, false);
        lub_set(b, kst::lub_v_in_record);
        uint32_t t = val.type;
        if (int rc = kst::fmt::complete_output(s, t, val.elem, lub_test(b, kst::lub_v_coerce_types)))
            return fail(st, rc, rc);
        val.type = t;
        if (int rc = place_value(st, val)) return rc;
    }
}

// explicit_width as one bit test.
constexpr bool explicit_width_code(uint8_t code) {
    constexpr auto mask = [](int half) {
        uint64_t m = 0;
        for (int c = 0; c < 64; ++c)
            if (kst::fmt::explicit_width(half * 64 + c)) m |= uint64_t{1} << c;
        return m;
    };
    constexpr uint64_t kLow = mask(0), kHigh = mask(1);
    static_assert(FC_MAX < 128);
    return ((code < 64 ? kLow : kHigh) >> (code & 63)) & 1;
}

// The first branch of the item step: one value on a record the statement
// began on a plain unit, edited straight into it, the record ended as the
// common line of for__put_sf ends it, and the statement ended; false, with
// nothing changed, when the rest of the step must place it.
[[gnu::always_inline]] inline bool one_value(Stmt &st, io_item_rec &val, int &result) {
    lub *b = st.b;
    fmt_isb *s = st.s;
    // An item inside the unit's buffer is the item loop's to refuse.
    const char *a = static_cast<const char *>(val.addr);
    if (a >= b->lub_a_buffer && a < b->lub_a_buffer + b->lub_q_buffer_size) return false;
    const bool coerce = lub_test(b, kst::lub_v_coerce_types);
    // Completing a field whose width the format gives leaves it as it is.
    if (coerce || s->fisb_q_width <= 0 || !explicit_width_code(s->fisb_b_code)) {
        uint32_t t = val.type;
        if (int rc = kst::fmt::complete_output(s, t, val.elem, coerce)) {
            result = fail(st, rc, rc);
            return true;
        }
        val.type = t;
    }
    lub_set_zero_size_last(b, false);
    lub_set(b, kst::lub_v_in_record);
    const int64_t w = s->fisb_q_width;
    char *const at = b->lub_a_rec_start;
    if (w <= 0 || (s->fisb_w_edit & FISB_E_MINIMAL) || w > b->lub_a_data_end - at ||
        !kst::records::kept_line_fits(b, at, at + w)) {
        if (int rc = place_value(st, val)) {
            result = rc;
            return true;
        }
        result = end_statement(st);
        return true;
    }
    // The cached format given back inline: the release every statement in a
    // loop takes.
    auto give_back = [s] {
        if ((s->fisb_b_state & FISB_FMT_CACHED) && !(s->fisb_b_flags & FISB_FMT_OWNED) && s->fisb_a_fmt_hold) {
            kst::fmt::drop_cached_format(s);
        } else {
            for__format_free(s);
        }
    };
    result = kst::fmt::one_value_tail(
        b, s, val, at, w, st.how, give_back, [&st](int err) { return fail(st, err, err); },
        [&st](int rc) { return value_status(st, rc); });
    return true;
}

// The statement's whole list as the item loop would run it, for a format of
// one data edit descriptor and a list of one scalar value, or one contiguous
// array of real, integer or logical values under a descriptor without a
// repeat count (one value per record).  Returns false, having done nothing,
// for any other statement.
bool quick_list(Stmt &st, int &result) {
    lub *b = st.b;
    fmt_isb *s = st.s;
    const uint8_t *d = st.desc;
    // A plain unit has no derived-type skip pending.
    if (!d || !st.args || (!st.plain && lub_test(b, kst::lub_v_dt_skip))) return false;
    const int t0 = d[0], form = d[1];
    const bool scalar = kst::fmt::one_value_form(form);
    const bool array = (form == IO_FORM_CONTIG || form == IO_FORM_CONTIG_ELEM) && t0 != IO_TYPE_CHARACTER;
    if (!kst::fmt::one_value_type(t0) || !(scalar || array) || d[2] != IO_TYPE_END) return false;
    if (array) {
        // Zero-size arrays and their options are the item loop's business.
        const uint64_t *a = st.args;
        const int64_t len = static_cast<int64_t>(a[0]);
        const int64_t elem = form == IO_FORM_CONTIG ? for__dsc_itm_table[t0].size : static_cast<int64_t>(a[2]);
        if (elem <= 0 || len / elem <= 0) return false;
    }
    if (!kst::fmt::single_data_descriptor(s, array ? 1 : INT64_MAX)) return false;
    if (st.plain && !array) {
        // The item decoded as the decoder decodes it, left to it when the
        // value goes another way.
        io_item_rec val;
        const bool one = t0 == IO_TYPE_CHARACTER ? form == IO_FORM_LEN_ADDR : form != IO_FORM_LEN_ADDR;
        if (one && kst::fmt::take_value(d, st.args, val) && one_value(st, val, result)) return true;
    }
    // The item is decoded where it is used: copying the decoder's record
    // would read back its separate stores in one wide load.
    io_item_rec val;
    io_item_shape shape;   // large: only the fields the decoder fills are read
    if (uint32_t rc = kst::io::next_item(st.desc, st.args, val, shape)) {
        result = fail(st, static_cast<int>(rc), static_cast<int>(rc));
        return true;
    }
    const uint32_t type = val.type;
    const int64_t part = val.elem;
    const int64_t n = array ? val.len / part : 1;
    const int64_t step = array ? part : 0;
    val.len = part;
    const bool coerce = lub_test(b, kst::lub_v_coerce_types);
    char *addr = static_cast<char *>(val.addr);
    kst::fmt::reversion_point back{};
    if (n > 1) back = kst::fmt::take_reversion_point(s);
    for (int64_t i = 0; i < n; ++i, addr += step) {
        if (i > 0) {
            // The format's end with values left: reversion to a new record.
            if (int rc = next_record(st)) {
                result = rc;
                return true;
            }
            lub_set_zero_size_last(b, false);
            lub_set_reversion_ended(b, true);
            lub_clear(b, kst::lub_v_in_record);
            kst::fmt::revert(s, back);
        }
        lub_set_zero_size_last(b, false);
        lub_set(b, kst::lub_v_in_record);
        val.addr = addr;
        uint32_t t = type;
        if (int rc = kst::fmt::complete_output(s, t, part, coerce)) {
            result = fail(st, rc, rc);
            return true;
        }
        val.type = t;
        if (int rc = place_value(st, val)) {
            result = rc;
            return true;
        }
    }
    result = end_statement(st);
    return true;
}

}  // namespace

namespace kst::fmt {

int record_error(int rc) {
    if (rc == -1) {
        for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_wseq_fmt", 1100);
        return FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE;
    }
    return rc;
}

int64_t minimal_text(const char *scratch, int64_t w, uint16_t digits, const char **text) {
    int64_t i = 0;
    while (i < w && scratch[i] == ' ') ++i;
    int64_t kept = w - i;
    const char *t = scratch + i;
    const int64_t sign = (kept > 0 && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    if (kept >= 8 && kept - sign >= 8 && std::memcmp(t + sign, "Infinity", 8) == 0) kept = 3 + sign;
    if (kept == 0 && digits == 0) {
        t = " ";
        kept = 1;
    }
    int64_t n = 0;
    while (n < kept && t[n] != ' ') ++n;
    if (kept == 1 && t[0] == ' ') n = 1;
    *text = t;
    return n;
}

fmt_isb *setup_write_state(lub *b, uint64_t ctl) {
    auto *s = static_cast<fmt_isb *>(b->lub_a_fmt_isb);
    // A copy of a cleared block: inline vector stores, cheaper per
    // statement than a string store.
    static constexpr fmt_isb kClear{};
    // The groups' high offset halves are written wherever their low halves
    // are: no statement reads them before.
    std::memcpy(s, &kClear, offsetof(fmt_isb, fisb_w_grp_first_hi));
    s->fisb_a_lub = b;
    s->fisb_b_round = b->lub_b_round;
    // The unit's SIGN= mode as the block's sign mode, looked up.
    static constexpr uint8_t kSignModes[4] = {0, FISB_S, FISB_SP, FISB_SS};
    static_assert(LUB_SIGN_UNSET == 0 && LUB_SIGN_PROCESSOR_DEFINED == 1 && LUB_SIGN_PLUS == 2 &&
                  LUB_SIGN_SUPPRESS == 3);
    if (const uint8_t sign = b->lub_b_sign; sign < 4) s->fisb_b_modes = kSignModes[sign];
    if (ctl & IO_CTL_HIGH_VALID) {
        if (ctl & IO_CTL_FMT_OPT40) s->fisb_w_edit |= FISB_E_CTL40;
        if (ctl & IO_CTL_FMT_OPT50) s->fisb_w_edit |= FISB_E_CTL50;
    }
    return s;
}

int write_items(lub *b, const uint8_t *desc, const uint64_t *args, bool internal, bool first,
                const units::Hold *how, bool plain) {
    Stmt st{b, static_cast<fmt_isb *>(b->lub_a_fmt_isb), desc, args, internal, how, plain};
    if (internal && lub_records_left(st.b) < 1) {
        // An internal file of no records: nothing is edited.
        return end_statement(st);
    }
    int result = 0;
    if (first && quick_list(st, result)) return result;
    return write_loop(st);
}

int write_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args, bool internal) {
    if (!blk || !blk->io_a_lub) return 0;
    return write_items(blk->io_a_lub, desc, args, internal, false);
}

}  // namespace kst::fmt

