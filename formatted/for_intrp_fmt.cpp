// The format interpreter: walks a compiled format to the next item its
// caller must act on, carrying out groups, modes and tabbing on the way.
#include <climits>
#include <cstring>

#include "for_core.h"
#include "for_io.h"
#include "for_msg.h"
#include "for_units.h"
#include "formatted/for_fmt.h"
#include "lub.h"
#include "records/for_record_cursor.h"
#include "records/for_stmt.h"

namespace {

bool is_data_code(int c) { return (c >= 19 && c <= 27) || (c >= 29 && c <= 51) || c == 120; }

uint16_t rd16(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
uint32_t rd32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint64_t rd64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

int64_t round4(int64_t n) { return (n + 3) & ~int64_t{3}; }

// The operands of a data edit descriptor; returns the item's size.
inline int64_t data_operands(const uint8_t *p, fmt_isb *s) {
    s->fisb_w_exp_digits = p[2];
    s->fisb_w_digits = p[3];
    if (p[1] & FMT_WIDE) {
        s->fisb_q_repeat = static_cast<int64_t>(rd64(p + 8));
        s->fisb_q_width = static_cast<int64_t>(rd64(p + 16));
        return FMT_WIDE_ITEM_SIZE;
    }
    s->fisb_q_repeat = rd32(p + 4);
    s->fisb_q_width = rd32(p + 8);
    return FMT_ITEM_SIZE;
}

// Integer-family descriptors without a minimum count produce at least one digit.
inline void data_digits(fmt_isb *s, int base) {
    if ((base >= FC_I && base <= FC_Z) || base == FC_IW || base == FC_OW || base == FC_ZW || base == FC_B ||
        base == FC_BW) {
        s->fisb_w_digits = 1;
        s->fisb_w_digits_fmt = 1;
    }
}

bool is_write(const lub *b) {
    return b->lub_b_stmt_kind == FOR_STMT_WRITE || b->lub_b_stmt_kind == FOR_STMT_WRITE_SEQ_FMT ||
           b->lub_b_stmt_kind == FOR_STMT_REWRITE;
}

// Moves the position to column offset `target` (from column 1) of the
// current record.  Output rooms grow for moves past the limit; a move can
// never leave the record buffer.  Returns 0 or the delivered 66.
int move_to(lub *b, fmt_isb *s, int64_t target, bool forward_skip) {
    kst::records::record_cursor rec(b);
    if (target < 0) target = 0;
    const int64_t lim = rec.limit_column();
    const bool padded = kst::lub_test(b, kst::lub_v_pad_active);
    if (padded && !is_write(b)) {
        if (target > lim) {
            rec.tab_to_limit();
            b->lub_q_past_end = target - lim;
        } else {
            rec.tab_to(target);
            b->lub_q_past_end = 0;
        }
        return 0;
    }
    if (target >= lim) {
        const bool fixed_at_end = b->lub_b_rectype == LUB_RECTYPE_FIXED && target == lim;
        if (b->lub_q_unit >= 0 && is_write(b) && !fixed_at_end && (forward_skip || target > lim)) {
            const int64_t need = target - lim > 0 ? target - lim : 1;
            if (for__adjust_buffer(b, need, need > 512 ? need : 512) != 0) {
                for__format_free(s);
                return kst::io::error_exit(kst::io::Disposition::release, FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD, b);
            }
        } else {
            // Internal files and records that cannot grow: the position
            // stays inside the buffer; a later field there overflows.
            char *end = b->lub_a_buffer + b->lub_q_buffer_size;
            if (end < rec.limit()) end = rec.limit();
            if (target > end - rec.column1()) target = end - rec.column1();
        }
    }
    rec.tab_to(target);
    return 0;
}

// Tabbing and skips; n counts columns.
int tab(lub *b, fmt_isb *s, int code, int64_t n) {
    if (n < 0) n = 0;
    kst::records::record_cursor rec(b);
    const int64_t cur = rec.column();
    const bool padded = kst::lub_test(b, kst::lub_v_pad_active) && !is_write(b);
    if (padded && b->lub_q_past_end > 0) {
        const int64_t lim = rec.limit_column();
        switch (code) {
        case FC_X:
        case FC_TR:
            b->lub_q_past_end = n > INT64_MAX - b->lub_q_past_end ? INT64_MAX : b->lub_q_past_end + n;
            return 0;
        case FC_TL: {
            const int64_t left = b->lub_q_past_end - n;
            if (left <= 0) {
                b->lub_q_past_end = 0;
                int64_t t = lim + left;
                if (t < 0) t = 0;
                rec.tab_to(t);
            } else {
                b->lub_q_past_end = left;
            }
            return 0;
        }
        default:
            return move_to(b, s, n > 0 ? n - 1 : 0, false);
        }
    }
    switch (code) {
    case FC_T: return move_to(b, s, n > 0 ? n - 1 : 0, false);   // T0 acts as T1
    case FC_TL: return move_to(b, s, n > cur ? 0 : cur - n, false);
    default: return move_to(b, s, n > INT64_MAX - cur ? INT64_MAX : cur + n, true);
    }
}

}  // namespace

namespace kst::fmt {

int64_t get_vfe_value(const uint64_t *table, uint32_t ref) {
    const uint16_t slot = static_cast<uint16_t>(ref & 0xFFFF);
    const uint8_t kind = static_cast<uint8_t>(ref >> 16);
    const uint8_t type = static_cast<uint8_t>(ref >> 24);
    if (!table) return 0;
    if (kind == 3) {
        const void *var = reinterpret_cast<const void *>(table[slot]);
        if (type == IO_TYPE_INT4) {
            int32_t v;
            std::memcpy(&v, var, 4);
            return v;
        }
        if (type == IO_TYPE_INT8) {
            int64_t v;
            std::memcpy(&v, var, 8);
            return v;
        }
        for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_intrp_fmt", 2715);
        return 0;
    }
    if (kind == 10) {
        if (table[slot] != 0) for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_intrp_fmt", 2727);
        const uint64_t proc = table[slot + 1];
        if (type == IO_TYPE_INT4) return reinterpret_cast<int32_t (*)()>(proc)();
        if (type == IO_TYPE_INT8) return reinterpret_cast<int64_t (*)()>(proc)();
        for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_intrp_fmt", 2744);
        return 0;
    }
    for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_intrp_fmt", 2750);
    return 0;
}

}  // namespace kst::fmt

namespace {

// Passes of a group that run whole inside one call return nothing to the
// caller: they only move the position and set modes.  Such a pass that
// ends where it began is repeated to no effect, and one made only of
// forward moves adds the same distance each time; both are finished at
// once, so a huge repeat count of such a group cannot hold the statement.
struct SilentPasses {
    int64_t start[FMT_GROUP_LEVELS];
    bool open[FMT_GROUP_LEVELS] = {};      // the level's current pass began in this call
    bool forward[FMT_GROUP_LEVELS];        // only X, TR and mode items so far
    bool exact[FMT_GROUP_LEVELS];          // no variable format expression evaluated

    static int64_t where(const lub *b) { return (b->lub_a_rec_start - b->lub_a_rec_base) + b->lub_q_past_end; }
    void begin(int lvl, const lub *b) {
        open[lvl] = true;
        start[lvl] = where(b);
        forward[lvl] = exact[lvl] = true;
    }
    void backward(int lvl) {
        for (int l = 1; l <= lvl && l < FMT_GROUP_LEVELS; ++l) forward[l] = false;
    }
    void inexact(int lvl) {
        for (int l = 1; l <= lvl && l < FMT_GROUP_LEVELS; ++l) exact[l] = false;
    }
};

}  // namespace

namespace {

// substitute_vfe's result when the interpreter goes on with the item.
constexpr int kGoOn = -1;

// The operands of the item at p in the interpreter's fields, by its
// category; returns the item's size, *vfe the operands that variable
// format expressions give.
[[gnu::always_inline]] inline int64_t item_operands(const uint8_t *p, fmt_isb *s, int category, uint8_t *vfe) {
    int64_t size = 4;
    switch (category) {
    case FCAT_STD0: case FCAT_STD1: case FCAT_STD2: case FCAT_STD3: case FCAT_STD4:
        *vfe = p[1] & FMT_VFE_MASK;
        size = data_operands(p, s);
        break;
    case FCAT_SHORT:
        s->fisb_q_repeat = s->fisb_q_width = 0;
        s->fisb_w_digits = s->fisb_w_exp_digits = 0;
        break;
    case FCAT_SHORT_R:
        s->fisb_q_repeat = rd16(p + 2);
        s->fisb_q_width = 0;
        s->fisb_w_digits = s->fisb_w_exp_digits = 0;
        break;
    case FCAT_SHORT_W:
        s->fisb_q_repeat = 0;
        s->fisb_q_width = rd16(p + 2);
        s->fisb_w_digits = s->fisb_w_exp_digits = 0;
        break;
    case FCAT_SHORT_RW:
        s->fisb_q_repeat = p[1];
        s->fisb_q_width = rd16(p + 2);
        s->fisb_w_digits = s->fisb_w_exp_digits = 0;
        break;
    case FCAT_SHORT_RWD:
        s->fisb_q_repeat = p[1];
        s->fisb_q_width = p[2];
        s->fisb_w_digits = p[3];
        s->fisb_w_exp_digits = 0;
        break;
    case FCAT_DT: {
        s->fisb_q_repeat = rd32(p + FMT_DT_REPEAT_AT);
        s->fisb_q_width = 0;
        s->fisb_w_digits = s->fisb_w_exp_digits = 0;
        s->fisb_a_dt_iotype = nullptr;
        s->fisb_a_dt_vlist = nullptr;
        size = FMT_DT_HEAD_SIZE;
        if (p[FMT_DT_HEAD_SIZE] == FMT_DT_NAME_TAG) {
            const char *t = reinterpret_cast<const char *>(p + FMT_DT_NAME_TEXT_AT);
            s->fisb_a_dt_iotype = t;
            size = FMT_DT_NAME_FIXED_SIZE + round4(static_cast<int64_t>(std::strlen(t)));
        }
        if (p[size] == FMT_DT_VLIST_TAG) {
            const char *t = reinterpret_cast<const char *>(p + size + FMT_DT_VLIST_TEXT_AT);
            s->fisb_a_dt_vlist = t;
            size += FMT_DT_VLIST_FIXED_SIZE + round4(static_cast<int64_t>(std::strlen(t)));
        }
        if (s->fisb_q_repeat == 1 && p[size] == FMT_DT_COUNT_TAG) {
            const uint32_t r = rd32(p + size + FMT_DT_COUNT_AT);
            if (r) s->fisb_q_repeat = r;
            size += FMT_DT_COUNT_SIZE;
        }
        break;
    }
    case FCAT_DT_RT: {
        s->fisb_q_repeat = static_cast<int64_t>(rd64(p + 8));
        s->fisb_q_width = 0;
        s->fisb_w_digits = s->fisb_w_exp_digits = 0;
        const char *t = reinterpret_cast<const char *>(p + 16);
        const int64_t lt = static_cast<int64_t>(std::strlen(t));
        const char *v = t + lt + 1;
        const int64_t lv = static_cast<int64_t>(std::strlen(v));
        s->fisb_a_dt_iotype = t;
        s->fisb_a_dt_vlist = v;
        size = 16 + ((lt + lv + 5) & ~int64_t{3});
        break;
    }
    default:
        for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_intrp_fmt", 1780);
        break;
    }
    return size;
}

// The operands variable format expressions give, in place of the item's
// own, checked; kGoOn, or what the interpreter returns (0 where the
// caller evaluates them first).
[[gnu::always_inline]] inline int substitute_vfe(lub *b, fmt_isb *s, const uint8_t *p, int base, uint8_t vfe,
                                                 int64_t *size, SilentPasses *silent) {
    const bool hold = s->fisb_b_flags & FISB_VFE_HOLD;
    if (!(s->fisb_b_flags & FISB_VFE_SEEN)) {
        s->fisb_b_flags |= FISB_VFE_SEEN;
        if (hold) {
            s->fisb_a_fmt_cur = p;
            return 0;
        }
    } else if (hold && is_data_code(base)) {
        s->fisb_a_fmt_cur = p;
        return 0;
    }
    const uint64_t *table = b->lub_a_stmt_block ? b->lub_a_stmt_block->io_a_vfe_frame : nullptr;
    const uint8_t *refs = p + *size;
    int64_t v[4] = {s->fisb_q_repeat, s->fisb_q_width, s->fisb_w_digits, s->fisb_w_exp_digits};
    for (int k = 0; k < 4; ++k)
        if (vfe & (1u << k)) v[k] = kst::fmt::get_vfe_value(table, rd32(refs + 4 * k));
    // Checked on every use: a tab or skip must never leave the record.
    const int64_t min1 = (base == FC_X || base == FC_TL || base == FC_TR) ? 0 : 1;
    if ((vfe & 1) && v[0] < min1) return FOR_MSG_VARIABLE_FORMAT_EXPRESSION_VALUE_ERROR;
    if (vfe & 2) {
        if (base == FC_P ? (v[1] < -128 || v[1] > 127) : v[1] < 0) return FOR_MSG_VARIABLE_FORMAT_EXPRESSION_VALUE_ERROR;
        if (is_data_code(base) && v[1] > INT32_MAX) return FOR_MSG_VARIABLE_FORMAT_EXPRESSION_VALUE_ERROR;
    }
    if ((vfe & 4) && static_cast<uint64_t>(v[2]) > 32767) return FOR_MSG_VARIABLE_FORMAT_EXPRESSION_VALUE_ERROR;
    if ((vfe & 8) && static_cast<uint64_t>(v[3]) > 255) return FOR_MSG_VARIABLE_FORMAT_EXPRESSION_VALUE_ERROR;
    s->fisb_q_repeat = v[0];
    s->fisb_q_width = v[1];
    s->fisb_w_digits = static_cast<uint16_t>(v[2]);
    s->fisb_w_exp_digits = static_cast<uint16_t>(v[3]);
    s->fisb_q_width_fmt = s->fisb_q_width;
    s->fisb_w_digits_fmt = s->fisb_w_digits;
    s->fisb_w_exp_fmt = s->fisb_w_exp_digits;
    *size += FMT_VFE_REFS_SIZE;
    silent->inexact(s->fisb_b_level);
    return kGoOn;
}

// A group starts a pass: its level, where its items begin, its count.
[[gnu::always_inline]] inline int open_group(lub *b, fmt_isb *s, const uint8_t *p, const uint8_t *next,
                                             SilentPasses *silent) {
    const int lvl = s->fisb_b_level + 1;
    if (lvl >= FMT_GROUP_LEVELS) return FOR_MSG_SYNTAX_ERROR_IN_FORMAT;   // deeper than the group stack
    s->fisb_b_level = static_cast<int8_t>(lvl);
    s->fisb_b_state &= static_cast<uint8_t>(~FISB_DATA_SEEN);
    const int64_t off = p - s->fisb_a_fmt_base;
    const int64_t first = next - s->fisb_a_fmt_base;
    if (first > kst::fmt::kMaxGroupOffset || off < 0) return FOR_MSG_SYNTAX_ERROR_IN_FORMAT;
    if (lvl == 1) {
        s->fisb_w_revert = static_cast<int16_t>(static_cast<uint16_t>(off));
        s->fisb_w_revert_hi = static_cast<uint16_t>(off >> 16);
    }
    s->fisb_w_grp_first[lvl] = static_cast<uint16_t>(first);
    s->fisb_w_grp_first_hi[lvl] = static_cast<uint16_t>(first >> 16);
    s->fisb_q_grp_count[lvl] = s->fisb_q_repeat;
    silent->begin(lvl, b);
    return 0;
}

// A group's pass ends: the group is left, or *next is its first item
// again; passes that only move the position are finished at once.
[[gnu::always_inline]] inline int close_group(lub *b, fmt_isb *s, const uint8_t **next, SilentPasses *silent) {
    const int lvl = s->fisb_b_level;
    if (lvl < 1 || lvl >= FMT_GROUP_LEVELS) return FOR_MSG_SYNTAX_ERROR_IN_FORMAT;
    if (s->fisb_q_grp_count[lvl] > 1 && silent->open[lvl] && silent->exact[lvl]) {
        const int64_t delta = SilentPasses::where(b) - silent->start[lvl];
        if (delta == 0) {
            s->fisb_q_grp_count[lvl] = 1;
        } else if (delta > 0 && silent->forward[lvl]) {
            const int64_t left = s->fisb_q_grp_count[lvl] - 1;
            const int64_t more = delta > INT64_MAX / left ? INT64_MAX : delta * left;
            s->fisb_q_grp_count[lvl] = 1;
            s->fisb_a_fmt_cur = *next;
            if (int rc = tab(b, s, FC_X, more)) return rc;
        }
    }
    if (s->fisb_q_grp_count[lvl] <= 1) {
        s->fisb_b_level = static_cast<int8_t>(lvl - 1);
        silent->open[lvl] = false;
    } else {
        --s->fisb_q_grp_count[lvl];
        *next = s->fisb_a_fmt_base + kst::fmt::group_first(s, lvl);
        silent->begin(lvl, b);
    }
    return 0;
}

}  // namespace

extern "C" KST_API int for__interp_fmt(lub *b) {
    auto *s = static_cast<fmt_isb *>(b->lub_a_fmt_isb);
    const uint8_t *p = s->fisb_a_fmt_cur;
    if (!p) return kst::io::error_exit(kst::io::Disposition::close, FOR_MSG_RECURSIVE_I_O_OPERATION, b);
    SilentPasses silent;
    for (;;) {
        const uint8_t c = p[0];
        const fmt_cat_row cat = c <= FC_MAX ? fmt_cat[c] : fmt_cat_row{0, 0};
        const int base = cat.base;
        s->fisb_b_code = static_cast<uint8_t>(base);
        uint8_t vfe = 0;
        int64_t size = item_operands(p, s, cat.category, &vfe);
        s->fisb_q_width_fmt = s->fisb_q_width;
        s->fisb_l_width_mark = 0;
        s->fisb_w_digits_fmt = s->fisb_w_digits;
        s->fisb_w_exp_fmt = s->fisb_w_exp_digits;

        if (vfe) {
            const int rc = substitute_vfe(b, s, p, base, vfe, &size, &silent);
            if (rc != kGoOn) return rc;
        }

        const uint8_t *next = p + size;
        switch (base) {
        case FC_START:
            s->fisb_a_fmt_base = p;
            s->fisb_b_state &= static_cast<uint8_t>(~FISB_DATA_SEEN);
            s->fisb_w_revert = 0;
            s->fisb_w_revert_hi = 0;
            if (next[0] <= FC_MAX && fmt_cat[next[0]].base == FC_END) s->fisb_b_flags |= FISB_FMT_EMPTY;
            break;
        case FC_END:
            p = s->fisb_a_fmt_base + kst::fmt::revert_offset(s);
            s->fisb_b_level = 0;
            s->fisb_a_fmt_cur = p;
            s->fisb_b_flags &= static_cast<uint8_t>(~FISB_VFE_HOLD);
            return 0;
        case FC_GROUP:
            if (int rc = open_group(b, s, p, next, &silent)) return rc;
            break;
        case FC_GROUP_END:
            if (int rc = close_group(b, s, &next, &silent)) return rc;
            break;
        case FC_BN: case FC_BZ:
            s->fisb_b_modes = static_cast<uint8_t>((s->fisb_b_modes & ~(FISB_BN | FISB_BZ)) |
                                                   (base == FC_BN ? FISB_BN : FISB_BZ));
            break;
        case FC_SP: case FC_SS: case FC_S:
            s->fisb_b_modes = static_cast<uint8_t>(
                (s->fisb_b_modes & ~(FISB_SP | FISB_SS | FISB_S)) |
                (base == FC_SP ? FISB_SP : base == FC_SS ? FISB_SS : FISB_S));
            break;
        case FC_DC: case FC_DP:
            s->fisb_w_edit = static_cast<uint16_t>((s->fisb_w_edit & ~(FISB_E_DC | FISB_E_DP)) |
                                                   (base == FC_DC ? FISB_E_DC : FISB_E_DP));
            break;
        case FC_RU: case FC_RD: case FC_RZ: case FC_RN: case FC_RC: case FC_RP:
            s->fisb_b_round = static_cast<uint8_t>(base - FC_RU + 1);
            break;
        case FC_P:
            s->fisb_b_scale = static_cast<int8_t>(s->fisb_q_width & 0xFF);
            break;
        case FC_X: case FC_TR: case FC_TL: case FC_T: {
            const int64_t n = base == FC_X ? s->fisb_q_repeat : s->fisb_q_width;
            if (base == FC_TL || base == FC_T) silent.backward(s->fisb_b_level);
            s->fisb_a_fmt_cur = next;
            if (int rc = tab(b, s, base, n)) return rc;
            break;
        }
        case FC_Q: case FC_DOLLAR: case FC_COLON: case FC_SLASH:
            s->fisb_a_fmt_cur = next;
            s->fisb_b_flags &= static_cast<uint8_t>(~FISB_VFE_HOLD);
            return 0;
        case FC_LIT: {
            const uint16_t len = rd16(p + 2);
            s->fisb_q_width = len;
            s->fisb_q_width_fmt = len;
            s->fisb_a_literal = reinterpret_cast<const char *>(p + 4);
            s->fisb_a_fmt_cur = p + 4 + round4(len);
            s->fisb_b_flags &= static_cast<uint8_t>(~FISB_VFE_HOLD);
            return 0;
        }
        case FC_DT:
            s->fisb_a_fmt_cur = next;
            s->fisb_b_flags &= static_cast<uint8_t>(~FISB_VFE_HOLD);
            return 0;
        default:
            if (!is_data_code(base)) return FOR_MSG_SYNTAX_ERROR_IN_FORMAT;
            if (base == FC_GWDE && s->fisb_q_width == 0 && s->fisb_w_exp_digits != 0) return FOR_MSG_SYNTAX_ERROR_IN_FORMAT;
            data_digits(s, base);
            s->fisb_b_state |= FISB_DATA_SEEN;
            s->fisb_a_fmt_cur = next;
            s->fisb_b_flags &= static_cast<uint8_t>(~FISB_VFE_HOLD);
            return 0;
        }
        p = next;
        s->fisb_a_fmt_cur = p;
    }
}

namespace kst::fmt {

void decode_single_descriptor(const uint8_t *p, single_descriptor *out) {
    out->ok = false;
    if (!p || p[0] > FC_MAX) return;
    const fmt_cat_row start = fmt_cat[p[0]];
    if (start.base != FC_START || start.category < FCAT_STD0 || start.category > FCAT_SHORT_RWD) return;
    const bool operands = start.category <= FCAT_STD4;
    if (operands && (p[1] & FMT_VFE_MASK)) return;
    const uint8_t *d = p + (!operands ? 4 : (p[1] & FMT_WIDE) ? FMT_WIDE_ITEM_SIZE : FMT_ITEM_SIZE);
    if (d[0] > FC_MAX) return;
    const fmt_cat_row cat = fmt_cat[d[0]];
    const int base = cat.base;
    if (cat.category < FCAT_STD0 || cat.category > FCAT_STD4 || (d[1] & FMT_VFE_MASK) || !is_data_code(base)) return;
    const uint8_t *end = d + ((d[1] & FMT_WIDE) ? FMT_WIDE_ITEM_SIZE : FMT_ITEM_SIZE);
    if (end[0] > FC_MAX || fmt_cat[end[0]].base != FC_END) return;
    fmt_isb t{};
    data_operands(d, &t);
    if (t.fisb_q_repeat < 1) return;
    if (base == FC_GWDE && t.fisb_q_width == 0 && t.fisb_w_exp_digits != 0) return;
    t.fisb_w_digits_fmt = t.fisb_w_digits;
    data_digits(&t, base);
    out->start = p;
    out->after = end;
    out->repeat = t.fisb_q_repeat;
    out->width = t.fisb_q_width;
    out->digits = t.fisb_w_digits;
    out->digits_fmt = t.fisb_w_digits_fmt;
    out->exp_digits = t.fisb_w_exp_digits;
    out->code = static_cast<uint8_t>(base);
    out->width_kept = t.fisb_q_width > 0 && explicit_width(base);
    out->ok = true;
}

}  // namespace kst::fmt
