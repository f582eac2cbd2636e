// The item loop of the formatted READ statements (external sequential,
// internal and direct-access): list items against the format's
// descriptors, each field cut out of the current record and converted in
// place, literals skipped, '/', ':' and reversion reading further records,
// non-advancing input with SIZE= and EOR=, and the end of the statement.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "convert/cvtas_atof_fast.h"
#include "core/for_hooks.h"
#include "for_msg.h"
#include "for_core.h"
#include "for_file_info.h"
#include "for_io.h"
#include "for_items.h"
#include "for_units.h"
#include "formatted/for_cvt_value.h"
#include "formatted/for_fmt.h"
#include "formatted/for_fmt_list.h"
#include "formatted/for_fmt_quick_read.h"
#include "lub.h"
#include "platform/fast_mem.h"
#include "records/for_next_item.h"
#include "records/for_records.h"
#include "records/for_stmt.h"


namespace {

using kst::lub_clear;
using kst::lub_set;
using kst::lub_test;
namespace pf = kst::platform;
using kst::fmt::ReadSource;
using namespace kst::fmt::list;

bool standard_rules(const lub *b) { return lub_test(b, kst::lub_v_not_f77rtl); }

ReadSource source_of(const lub *b) { return static_cast<ReadSource>(kst::lub_read_source(b)); }

bool nonadvancing(const lub *b) {
    const file_info_entry *f = b->lub_a_file_info;
    return f && f->lf_b_readahead;
}

// Bytes of an integer or logical variable by its type code.
int int_bytes(uint8_t t) {
    switch (t) {
    case IO_TYPE_INT1: case IO_TYPE_UINT1: case IO_TYPE_LOGICAL1: return 1;
    case IO_TYPE_INT2: case IO_TYPE_UINT2: case IO_TYPE_LOGICAL2: return 2;
    case IO_TYPE_INT8: case IO_TYPE_UINT8: case IO_TYPE_LOGICAL8: return 8;
    default: return 4;
    }
}

void store_int(void *var, uint8_t type, int64_t v) {
    switch (int_bytes(type)) {
    case 1: { const int8_t x = static_cast<int8_t>(v); std::memcpy(var, &x, 1); break; }
    case 2: { const int16_t x = static_cast<int16_t>(v); std::memcpy(var, &x, 2); break; }
    case 8: std::memcpy(var, &v, 8); break;
    default: { const int32_t x = static_cast<int32_t>(v); std::memcpy(var, &x, 4); break; }
    }
}

void store_size(lub *b) {
    if (lub_test(b, kst::lub_v_size_active) && b->lub_a_size_var)
        store_int(b->lub_a_size_var, b->lub_b_size_type, b->lub_q_size_count);
}

struct Stmt {
    lub *b;
    fmt_isb *s;
    const uint8_t *desc;
    const uint64_t *args;
    bool eor = false;   // a non-advancing field met the end of the record
    // How the start call held the unit (null: the full release).
    const kst::units::Hold *how = nullptr;
};

// Every failure: SIZE= gets what was read, the format is given back and the
// next READ on the file starts a new record.
int fail(Stmt &st, int err) {
    lub *b = st.b;
    store_size(b);
    lub_clear(b, kst::lub_v_pad_active);
    if (file_info_entry *f = b->lub_a_file_info) f->lf_b_readahead = 0;
    kst::lub_keep_plain(b);
    for__format_free(st.s);
    return kst::io::error_exit(kst::io::Disposition::release, err, b);
}

// What a plain advancing READ of a sequential unit leaves nothing of:
// SIZE=, the file position of a stream unit, the record number of a direct
// one, a field that met the end of a non-advancing record.  Nonzero when the
// statement ends here (the result).
__attribute__((noinline)) int end_uncommon(Stmt &st, bool &ended) {
    lub *b = st.b;
    lub_clear(b, kst::lub_v_pad_active);
    store_size(b);
    if (lub_test(b, kst::lub_v_stream)) {
        // The file position after the statement: at the cursor when the
        // record stays open, else after the record.
        const char *at = nonadvancing(b) ? b->lub_a_rec_start : b->lub_a_cur ? b->lub_a_cur : b->lub_a_data_end;
        if (at) b->lub_q_file_pos = kst::records::buffer_file_offset(b, at);
    }
    if (source_of(b) == ReadSource::direct) {
        if (b->lub_a_assocvar) store_int(b->lub_a_assocvar, b->lub_b_assocvar_kind, b->lub_q_recnum + 1);
        ++b->lub_q_recnum;
    }
    if (st.eor) {
        if (file_info_entry *f = b->lub_a_file_info) f->lf_b_readahead = 0;
        kst::lub_keep_plain(b);
        b->lub_b_flags_return &= static_cast<uint8_t>(~(LUB_RET_ERR | LUB_RET_END));
        ended = true;
        return kst::io::error_exit(kst::io::Disposition::release, FOR_MSG_END_OF_RECORD_DURING_READ, b);
    }
    return 0;
}

[[gnu::always_inline]] inline int end_statement_inline(Stmt &st) {
    lub *b = st.b;
    for__format_free(st.s);
    if (st.eor || lub_test(b, kst::lub_v_size_active) || lub_test(b, kst::lub_v_stream) ||
        source_of(b) == ReadSource::direct) {
        bool ended = false;
        const int r = end_uncommon(st, ended);
        if (ended) return r;
    }
    return kst::fmt::release_read(b, st.how);
}

int end_statement(Stmt &st) { return end_statement_inline(st); }

}  // namespace

namespace kst::fmt {

int read_record(lub *b) {
    int rc = 0;
    switch (source_of(b)) {
    case ReadSource::internal: {
        records::InRecord r;
        if (records::next_input_record(b, &r) == records::InResult::end_of_file) return FOR_MSG_END_OF_FILE_DURING_READ;
        break;
    }
    case ReadSource::direct:
        ++b->lub_q_recnum;
        if (int64_t end; (lub_max_records(b) != 0 && b->lub_q_recnum > lub_max_records(b)) ||
                         __builtin_mul_overflow(b->lub_q_recnum, b->lub_q_recl, &end))
            return FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE;
        rc = for__get_d(b);
        if (rc == 0) records::trim_direct_record(b);
        break;
    default:
        return read_sequential_record(b);
    }
    if (rc) return rc;
    b->lub_a_rec_base = b->lub_a_rec_start;
    b->lub_q_past_end = 0;
    return 0;
}

fmt_isb *setup_read_state(lub *b, uint64_t ctl) {
    fmt_isb *s = setup_write_state(b, ctl);
    s->fisb_b_modes = static_cast<uint8_t>((s->fisb_b_modes & ~(FISB_BN | FISB_BZ)) |
                                           (lub_test(b, kst::lub_v_blank_null) ? FISB_BN : FISB_BZ));
    return s;
}

}  // namespace kst::fmt

namespace {

// ---- list items ----

Take load_item(Stmt &st, Values &v, int &result, bool dt) {
    lub *b = st.b;
    for (;;) {
        v.reset();
        if (uint32_t rc = for__desc_ret_item(&st.desc, &st.args, &v.item, &v.shape)) {
            result = fail(st, static_cast<int>(rc));
            return kDelivered;
        }
        const uint32_t t = v.item.type;
        if (t == IO_TYPE_END_CALL) return kEndCall;
        if (t == IO_TYPE_END) return kEndStmt;
        if (t == IO_TYPE_DT_END) continue;
        if (t == IO_TYPE_DT_BEGIN || t == IO_TYPE_DT_BEGIN_DT || t == IO_TYPE_UDIO) {
            if (dt || t != IO_TYPE_DT_BEGIN) return kDerived;
            continue;   // read component by component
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
            if (n == 0) continue;
            v.section = true;
            v.left = n;
            v.part = elem;
        } else if (form == IO_FORM_CONTIG || form == IO_FORM_CONTIG_ELEM) {
            if (t == IO_TYPE_CHARACTER && form == IO_FORM_CONTIG) elem = v.item.len;
            const int64_t unit_len = v.complex ? 2 * elem : elem;
            const int64_t n = unit_len > 0 ? v.item.len / unit_len : (std_rules ? v.item.len : 0);
            if (n <= 0) continue;
            v.left = n;
            v.step = unit_len;
            v.part = elem;
        } else {
            v.left = 1;
            v.part = elem;
        }
        return kValue;
    }
}

// Only zero-size items are left: they are taken, and no further record is
// read.
__attribute__((noinline)) int finish_empty_items(Stmt &st, Values &v) {
    int result = 0;
    for (;;) {
        const Take t = load_item(st, v, result, false);
        if (t == kDelivered) return result;
        if (t != kValue) break;
    }
    return end_statement(st);
}

// ---- fields ----

inline int64_t left_in_record(const lub *b) {
    const int64_t n = b->lub_a_data_end - b->lub_a_rec_start;
    return n > 0 ? n : 0;
}

// Moves past n characters of the record (a literal's): beyond its end
// they count as positions past the end.
void skip_chars(lub *b, int64_t n) {
    const int64_t avail = b->lub_q_past_end > 0 ? 0 : left_in_record(b);
    if (n <= avail) {
        b->lub_a_rec_start += n;
        b->lub_q_size_count += n;
    } else {
        b->lub_a_rec_start += avail;
        b->lub_q_size_count += avail;
        b->lub_q_past_end += n - avail;
    }
}

}  // namespace

namespace {

// A LOGICAL(4) under L: blanks, an optional point, then T or F (either
// case) and anything after; no separator, which would end the field early.
bool quick_logical4(const char *f, int64_t w, void *addr) {
    const int64_t i = kst::fmt::leading_blanks(f, w);
    if (i == w || std::memchr(f, ',', static_cast<size_t>(w)) || std::memchr(f, ';', static_cast<size_t>(w)))
        return false;
    char c = f[i];
    if (c == '.' && i + 1 < w) c = f[i + 1];
    c = static_cast<char>(c & ~0x20);
    if (c != 'T' && c != 'F') return false;
    const int32_t v = c == 'T' ? -1 : 0;
    std::memcpy(addr, &v, 4);
    return true;
}

// A character item of len bytes under A: the field's leading characters,
// blank-padded, when the item is at least as long, else its trailing ones.
bool quick_chars(const char *f, int64_t w, int64_t len, void *addr) {
    if (len <= 0) return false;
    char *d = static_cast<char *>(addr);
    if (len >= w) {
        pf::fast_memcpy(d, f, static_cast<size_t>(w));
        pf::fast_memset(d + w, ' ', static_cast<size_t>(len - w));
    } else {
        pf::fast_memcpy(d, f + (w - len), static_cast<size_t>(len));
    }
    return true;
}

}  // namespace

// Out of line, so that the integer's and the reals' ways keep to few
// registers.
__attribute__((noinline)) bool kst::fmt::quick_text_field(int code, const char *f, int64_t w, uint32_t t, int64_t len,
                                                          void *addr) {
    if (t == IO_TYPE_CHARACTER) return (code == FC_AW || code == FC_A) && quick_chars(f, w, len, addr);
    if (t == IO_TYPE_LOGICAL4) return (code == FC_LW || code == FC_L) && quick_logical4(f, w, addr);
    return false;
}

bool kst::fmt::quick_convert(const lub *b, const fmt_isb *s, const char *f, int64_t w, const io_item_rec &val) {
    if ((s->fisb_b_flags & FISB_LOGICAL_FIELD) || (s->fisb_b_opt_bits & 0xC0) || (s->fisb_b_state & 0x0D)) return false;
    const uint32_t t = val.type;
    const int code = s->fisb_b_code;
    if (t == IO_TYPE_INT4 && (code == FC_IW || code == FC_IWM || code == FC_I))
        return quick_int4([s] { return (s->fisb_b_modes & FISB_BZ) != 0; }, f, w, val.addr);
    const bool bz = (s->fisb_b_modes & FISB_BZ) != 0;
    if (t == IO_TYPE_REAL4 || t == IO_TYPE_REAL8) return plain_reals(b, s) && quick_real(code, bz, f, w, t, val.addr);
    if (t == IO_TYPE_LOGICAL4 && kst::lub_test(b, kst::lub_v_logical_one)) return false;
    return quick_text_field(code, f, w, t, val.elem, val.addr);
}

namespace {

using kst::fmt::quick_convert;

// Blanks a padded field holds at most beyond the record's characters.
constexpr int64_t kPadBound = int64_t{1} << 16;

// The field that read_field's short way did not take.
__attribute__((noinline)) int read_field_general(Stmt &st, const io_item_rec &val) {
    lub *b = st.b;
    fmt_isb *s = st.s;
    const int64_t w = s->fisb_q_width > 0 ? s->fisb_q_width : 0;
    const char *at = b->lub_a_rec_start;
    const int64_t avail = b->lub_q_past_end > 0 ? 0 : left_in_record(b);
    const int code = s->fisb_b_code;
    int64_t n = w < avail ? w : avail;   // characters of the field
    int64_t taken = n;                   // characters consumed
    bool ended = false;                  // a separator ended the field
    if (code != FC_A && code != FC_AW && n > 0) {
        const bool comma_mode = (s->fisb_w_edit & FISB_E_DC) ||
                                (b->lub_b_decimal == LUB_DECIMAL_COMMA && !(s->fisb_w_edit & FISB_E_DP));
        const char sep = comma_mode ? ';' : ',';
        if (const void *p = std::memchr(at, sep, static_cast<size_t>(n))) {
            n = static_cast<const char *>(p) - at;
            taken = n + 1;
            ended = true;
        }
    }
    char local[128];
    void *heap = nullptr;
    const char *field = at;
    int64_t fw = n;
    if (!ended && n < w) {
        const bool nonadv = nonadvancing(b);
        if (lub_test(b, kst::lub_v_pad_yes)) {
            if (nonadv) st.eor = true;
            if (!(nonadv && n == 0)) {
                // A huge width is never spelled out in memory: past a bound
                // more blanks change no value (a character item sees no
                // more than its own length of them).
                int64_t pw = w;
                const int64_t bound = val.elem > kPadBound ? val.elem : kPadBound;
                if (pw - n > bound) pw = n + bound;
                char *buf = local;
                if (pw > static_cast<int64_t>(sizeof local)) {
                    if (int e = for__get_vm(pw, 0, &heap)) return e;
                    buf = static_cast<char *>(heap);
                }
                if (n > 0) pf::fast_memcpy(buf, at, static_cast<size_t>(n));
                pf::fast_memset(buf + n, ' ', static_cast<size_t>(pw - n));
                field = buf;
                fw = pw;
                b->lub_q_past_end += w - n;
            }
        } else if (standard_rules(b)) {
            return nonadv ? FOR_MSG_END_OF_RECORD_DURING_READ : FOR_MSG_INPUT_STATEMENT_REQUIRES_TOO_MUCH_DATA;
        } else if (nonadv) {
            st.eor = true;
        }
    }
    b->lub_q_size_count += taken;
    s->fisb_q_width = fw;
    const int rc = (field != at || fw != w) && quick_convert(b, s, field, fw, val) ? 0 : for__cvt_value(s, field, &val);
    s->fisb_q_width = w;
    if (heap) for__free_vm(heap);
    b->lub_a_rec_start += taken;
    return rc;
}

// Cuts the next field of the descriptor's width out of the record and
// converts it into val.  0 or a message number (not delivered).  A whole
// field of the common kinds holds no separator: it is taken as it stands.
[[gnu::always_inline]] inline int read_field(Stmt &st, const io_item_rec &val) {
    lub *b = st.b;
    const fmt_isb *s = st.s;
    const int64_t w = s->fisb_q_width;
    char *at = b->lub_a_rec_start;
    if (w > 0 && b->lub_q_past_end <= 0 && b->lub_a_data_end - at >= w && quick_convert(b, s, at, w, val)) {
        b->lub_q_size_count += w;
        b->lub_a_rec_start = at + w;
        return 0;
    }
    return read_field_general(st, val);
}

// Completes the descriptor for a value of the type and reads its field
// into val: 0 or a message number.
[[gnu::always_inline]] inline int take_value(Stmt &st, io_item_rec &val, uint32_t type, int64_t part, bool coerce) {
    fmt_isb *s = st.s;
    if (int rc = kst::fmt::complete_input(s, type, part, coerce)) return rc;
    s->fisb_w_edit &= static_cast<uint16_t>(~FISB_E_MINIMAL);
    val.type = type;
    return read_field(st, val);
}

int read_loop(Stmt &st) {
    lub *b = st.b;
    fmt_isb *s = st.s;
    Values v;
    v.reset();
    for (;;) {
        if (lub_test(b, kst::lub_v_dt_skip)) {
            if (skip_components(st, 1)) return 0;
            lub_clear(b, kst::lub_v_dt_skip);
        }
        if (s->fisb_q_repeat >= 2) {
            --s->fisb_q_repeat;
            s->fisb_q_width = s->fisb_q_width_fmt;
            s->fisb_w_digits = s->fisb_w_digits_fmt;
            s->fisb_w_exp_digits = s->fisb_w_exp_fmt;
        } else {
            const uint8_t nt = pending(v) ? 0 : peek_type(st.desc);
            s->fisb_b_flags = static_cast<uint8_t>(
                (s->fisb_b_flags & ~(FISB_VFE_HOLD | FISB_VFE_UNCHECKED)) |
                (nt == IO_TYPE_END_CALL ? FISB_VFE_HOLD : 0) | (nt == IO_TYPE_END ? FISB_VFE_UNCHECKED : 0));
            const int rc = for__interp_fmt(b);
            if (rc == FOR_MSG_RECURSIVE_I_O_OPERATION || rc == FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD ||
                (rc != 0 && rc != FOR_MSG_SYNTAX_ERROR_IN_FORMAT && rc != FOR_MSG_VARIABLE_FORMAT_EXPRESSION_VALUE_ERROR))
                return rc;
            if (rc) return fail(st, rc);
            if ((s->fisb_b_flags & (FISB_VFE_SEEN | FISB_VFE_HOLD)) == (FISB_VFE_SEEN | FISB_VFE_HOLD)) {
                if (s->fisb_q_repeat != 0) ++s->fisb_q_repeat;
                return 0;
            }
        }
        const int code = s->fisb_b_code;
        switch (code) {
        case FC_SLASH:
            if (int rc = kst::fmt::read_record(b)) return fail(st, rc);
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
                    switch (load_item(st, v, result, false)) {
                    case kEndStmt: return end_statement(st);
                    case kEndCall:
                        s->fisb_q_repeat = 2;
                        return 0;
                    case kDelivered: return result;
                    default: break;
                    }
                }
                return fail(st, FOR_MSG_THERE_IS_NO_DATA_EDIT_DESCRIPTOR_TO);
            }
            if (!pending(v) && for__desc_test_item(&st.desc, &st.args, 0) == 1 &&
                peek_type(st.desc) != IO_TYPE_END_CALL) {
                return finish_empty_items(st, v);
            }
            if (int rc = kst::fmt::read_record(b)) return fail(st, rc);
            continue;
        }
        case FC_LIT:
            // Input never writes into the format: the literal's columns are
            // passed over.
            skip_chars(b, s->fisb_q_width);
            continue;
        case FC_COLON: {
            if (pending(v)) continue;
            const int r = for__desc_test_item(&st.desc, &st.args, 0);
            if (r == 1) return finish_empty_items(st, v);
            if (r == 2) {
                s->fisb_q_repeat = 2;
                return 0;
            }
            continue;
        }
        case FC_DOLLAR:
            // A direct READ takes '$' for a data edit descriptor that edits
            // nothing: refused when a value is there to take, the end of the
            // list when none is.
            if (source_of(b) != ReadSource::direct) continue;
            break;
        default:
            break;
        }
        // Q or a data edit descriptor: the next value.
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
                    if (v.item.type == IO_TYPE_DT_BEGIN_DT) return fail(st, FOR_MSG_A_DERIVED_TYPE_VARIABLE_IN_THIS_STATEMENT);
                    return fail(st, FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH);
                }
                if (!kst::hooks::table.udio_fmt || !has_procedure(v)) return fail(st, FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH);
                if (int rc = kst::hooks::table.udio_fmt(b, &v.item, 0, source_of(b) == ReadSource::internal ? 1 : 0)) return rc;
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
        if (code == FC_DT) return fail(st, FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH);
        if (code == FC_DOLLAR) return fail(st, FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ);
        io_item_rec val;
        next_value(v, val);
        if (code == FC_Q) {
            if (!kst::items::has(val.type, kst::items::kIntLogical)) return fail(st, FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH);
            store_int(val.addr, static_cast<uint8_t>(val.type), b->lub_q_past_end > 0 ? 0 : left_in_record(b));
            continue;
        }
        if (int rc = take_value(st, val, val.type, val.elem, lub_test(b, kst::lub_v_coerce_types))) return fail(st, rc);
        if (st.eor) return end_statement(st);
    }
}

// The statement's whole list as the item loop would run it, for a format of
// one data edit descriptor and a list of one scalar value, or one contiguous
// array of real, integer or logical values under a descriptor without a
// repeat count (one value per record).  False, having done nothing, for any
// other statement.
bool quick_list(Stmt &st, int &result) {
    lub *b = st.b;
    fmt_isb *s = st.s;
    const uint8_t *d = st.desc;
    if (!d || !st.args || lub_test(b, kst::lub_v_dt_skip)) return false;
    const int t0 = d[0], form = d[1];
    if ((form == IO_FORM_ADDR || form == IO_FORM_ADDR2) && kst::items::has(t0, kst::items::kIntLogical | kst::items::kRealValue)) {
        // One integer, logical or real variable: its item is taken here as
        // the decoder would.
        const int64_t size = for__dsc_itm_table[t0].size;
        if (size <= 0 || d[2] != IO_TYPE_END || !kst::fmt::single_data_descriptor(s, INT64_MAX)) return false;
        io_item_rec val;
        val.addr = reinterpret_cast<void *>(st.args[0]);
        val.desc = nullptr;
        val.elem = val.len = size;
        const int rc = take_value(st, val, static_cast<uint32_t>(t0), size, lub_test(b, kst::lub_v_coerce_types));
        result = rc ? fail(st, rc) : end_statement_inline(st);
        return true;
    }
    const bool scalar = kst::fmt::one_value_form(form) && form != IO_FORM_VALUE;
    const bool array = (form == IO_FORM_CONTIG || form == IO_FORM_CONTIG_ELEM) && t0 != IO_TYPE_CHARACTER;
    if (!kst::fmt::one_value_type(t0) || !(scalar || array) || d[2] != IO_TYPE_END) return false;
    if (array) {
        const uint64_t *a = st.args;
        const int64_t len = static_cast<int64_t>(a[0]);
        const int64_t elem = form == IO_FORM_CONTIG ? for__dsc_itm_table[t0].size : static_cast<int64_t>(a[2]);
        if (elem <= 0 || len / elem <= 0) return false;
    }
    if (!kst::fmt::single_data_descriptor(s, array ? 1 : INT64_MAX)) return false;
    io_item_rec val;
    io_item_shape shape;   // large: only the fields the decoder fills are read
    if (uint32_t rc = kst::io::next_item(st.desc, st.args, val, shape)) {
        result = fail(st, static_cast<int>(rc));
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
            if (int rc = kst::fmt::read_record(b)) {
                result = fail(st, rc);
                return true;
            }
            kst::fmt::revert(s, back);
        }
        val.addr = addr;
        if (int rc = take_value(st, val, type, part, coerce)) {
            result = fail(st, rc);
            return true;
        }
        if (st.eor) break;
    }
    result = end_statement(st);
    return true;
}

}  // namespace

namespace kst::fmt {

int read_items(lub *b, const uint8_t *desc, const uint64_t *args, const units::Hold *how) {
    Stmt st{b, static_cast<fmt_isb *>(b->lub_a_fmt_isb), desc, args, false, how};
    int result = 0;
    if (quick_list(st, result)) return result;
    return read_loop(st);
}

int read_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args) {
    if (!blk || !blk->io_a_lub) return 0;
    lub *b = blk->io_a_lub;
    Stmt st{b, static_cast<fmt_isb *>(b->lub_a_fmt_isb), desc, args};
    return read_loop(st);
}

int read_fail(lub *b, int err) {
    Stmt st{b, static_cast<fmt_isb *>(b->lub_a_fmt_isb), nullptr, nullptr};
    return fail(st, err);
}

}  // namespace kst::fmt
