// Formatted I/O: the compiled format, the format state block every formatted
// statement keeps in its unit, and the routines the statements share.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "convert/cvt_int_field.h"
#include "for_file_info.h"
#include "for_io.h"
#include "for_items.h"
#include "for_msg.h"
#include "for_units.h"
#include "kestrin_export.h"
#include "lub.h"
#include "records/for_record_cursor.h"

struct lub;
struct io_stmt_block;
namespace kst::units {
struct Hold;
}

// ---- edit codes -------------------------------------------------------------
enum fmt_code : uint8_t {
    FC_NONE = 0, FC_START = 1, FC_END = 2, FC_GROUP = 3, FC_GROUP_END = 4,
    FC_BN = 5, FC_BZ = 6, FC_SP = 7, FC_SS = 8, FC_S = 9, FC_P = 10, FC_X = 11,
    FC_T = 12, FC_TL = 13, FC_TR = 14, FC_Q = 15, FC_DOLLAR = 16, FC_COLON = 17,
    FC_SLASH = 18,
    FC_A = 19, FC_D = 20, FC_E = 21, FC_F = 22, FC_G = 23, FC_I = 24, FC_L = 25,
    FC_O = 26, FC_Z = 27, FC_LIT = 28, FC_AW = 29, FC_DWD = 30, FC_EWD = 31,
    FC_EWDE = 32, FC_FWD = 33, FC_GWD = 34, FC_GWDE = 35, FC_IW = 36, FC_IWM = 37,
    FC_LW = 38, FC_OW = 39, FC_OWM = 40, FC_ZW = 41, FC_ZWM = 42, FC_B = 43,
    FC_BW = 44, FC_BWM = 45, FC_EN = 46, FC_ENWD = 47, FC_ENWDE = 48, FC_ES = 49,
    FC_ESWD = 50, FC_ESWDE = 51,
    FC_RU = 108, FC_RD = 109, FC_RZ = 110, FC_RN = 111, FC_RC = 112, FC_RP = 113,
    FC_DC = 114, FC_DP = 115, FC_DT = 116, FC_DT_RT = 119, FC_EX = 120,
    FC_MAX = 120,
};

// The initializer of a table with one row per format code, rows t[0] to
// t[FC_MAX] of a table built at compile time.
#define KST_FC_ROW10(t, i) t[i], t[i + 1], t[i + 2], t[i + 3], t[i + 4], t[i + 5], t[i + 6], t[i + 7], t[i + 8], t[i + 9]
#define KST_FC_ROWS(t)                                                                                       \
    KST_FC_ROW10(t, 0), KST_FC_ROW10(t, 10), KST_FC_ROW10(t, 20), KST_FC_ROW10(t, 30), KST_FC_ROW10(t, 40),   \
        KST_FC_ROW10(t, 50), KST_FC_ROW10(t, 60), KST_FC_ROW10(t, 70), KST_FC_ROW10(t, 80), KST_FC_ROW10(t, 90), \
        KST_FC_ROW10(t, 100), KST_FC_ROW10(t, 110), t[120]
static_assert(FC_MAX == 120, "KST_FC_ROWS lists every format code");

// Item flags (byte 1).
enum { FMT_WIDE = 0x10, FMT_VFE_MASK = 0x0F };
// Bytes of a standard item, and of one whose operands need 64 bits.
enum { FMT_ITEM_SIZE = 12, FMT_WIDE_ITEM_SIZE = 24 };
// The variable format expressions' references after an item: one 32-bit
// reference for each of its four operands.
enum { FMT_VFE_REFS_SIZE = 16 };
// A DT item of the compiled program: a head with its repeat count, then
// optional records tagged by their first byte: the type name, the v-list,
// and (only with a repeat count of 1) a repeat count that replaces it.
enum {
    FMT_DT_HEAD_SIZE = 32,
    FMT_DT_REPEAT_AT = 24,
    FMT_DT_NAME_TAG = 'u',
    FMT_DT_NAME_TEXT_AT = 64,     // from the item's start
    FMT_DT_NAME_FIXED_SIZE = 68,  // head and name record, before the text
    FMT_DT_VLIST_TAG = 'v',
    FMT_DT_VLIST_TEXT_AT = 32,    // from the record's start
    FMT_DT_VLIST_FIXED_SIZE = 36,
    FMT_DT_COUNT_TAG = 't',
    FMT_DT_COUNT_AT = 12,         // from the record's start
    FMT_DT_COUNT_SIZE = 16,
};
// The group stack: level 0 is the format itself.
enum { FMT_GROUP_LEVELS = 8 };

// What the compiler checks of an edit code: the operands it takes and the
// code it becomes when more were given (0: none).
struct fmt_check_row {
    int8_t operands;
    uint8_t wider_code;
};
// Codes no item uses.
enum { FC_UNUSED_52 = 52, FC_UNUSED_117 = 117, FC_UNUSED_118 = 118 };

// Short forms, which only compiled formats hold: each stands for a base code.
enum fmt_short_code : uint8_t {
    FC_SHORT_BASE = 53,          // 53..80: the code minus 53
    FC_SHORT_LAST = 80,
    // 81..99: the width forms
    FCS_AW = 81, FCS_DWD = 82, FCS_EWD = 83, FCS_FWD = 84, FCS_GWD = 85, FCS_IW = 86, FCS_IWM = 87,
    FCS_LW = 88, FCS_OW = 89, FCS_OWM = 90, FCS_ZW = 91, FCS_ZWM = 92, FCS_B = 93, FCS_BW = 94,
    FCS_BWM = 95, FCS_EN = 96, FCS_ENWD = 97, FCS_ES = 98, FCS_ESWD = 99,
    FC_SHORT_ROUND_FIRST = 100,  // 100..107: FC_RU..FC_DP
    FC_SHORT_ROUND_LAST = 107,
};
// The short form of base codes FC_NONE..FC_Z.
constexpr int fc_short(int base) { return FC_SHORT_BASE + base; }
static_assert(fc_short(FC_Z) == FC_SHORT_LAST && FCS_AW == FC_SHORT_LAST + 1 &&
              FC_SHORT_ROUND_LAST - FC_SHORT_ROUND_FIRST == FC_DP - FC_RU && FC_SHORT_ROUND_LAST + 1 == FC_RU);

// Item categories: how an item holds its operands.
enum fmt_category : int8_t {
    FCAT_NONE = 0,        // unused code
    FCAT_STD0 = 1,        // standard items, by the operands the code takes
    FCAT_STD1 = 2,
    FCAT_STD2 = 3,
    FCAT_STD3 = 4,
    FCAT_STD4 = 5,
    FCAT_SHORT = 6,       // 4-byte items: no operands
    FCAT_SHORT_R = 7,     //   operand 1 in the u16 at offset 2
    FCAT_SHORT_W = 8,     //   operand 2 in the u16 at offset 2 (also the literal)
    FCAT_SHORT_RW = 9,    //   operand 1 in byte 1, operand 2 in the u16
    FCAT_SHORT_RWD = 10,  //   operands 1, 2 and 3 in bytes 1, 2 and 3
    FCAT_DT = 11,         // DT item of the compiled program
    FCAT_DT_RT = 12,      // DT item made by the format compiler
};

// How the interpreter treats an edit code: its category (fmt_category)
// and the base code of its family.
struct fmt_cat_row {
    int8_t category;
    uint8_t base;
};

// ---- the format state block ----------------------------------------------------
// Shares its memory with the list-directed view; every formatted start call
// clears it.  The trailing private fields stay inside the 216 bytes a
// connected unit's block has.
struct fmt_isb {
    struct lub *fisb_a_lub;
    const uint8_t *fisb_a_fmt_base;
    const uint8_t *fisb_a_fmt_cur;
    const char *fisb_a_dt_iotype;
    const char *fisb_a_dt_vlist;
    int64_t fisb_q_repeat;
    int64_t fisb_q_deferred_err;
    int64_t fisb_q_grp_count[FMT_GROUP_LEVELS];
    uint16_t fisb_w_grp_first[FMT_GROUP_LEVELS];
    int64_t fisb_q_width_fmt;
    uint32_t fisb_l_width_mark;
    int64_t fisb_q_width;
    const char *fisb_a_literal;
    uint16_t fisb_w_digits;
    uint16_t fisb_w_exp_digits;
    int8_t fisb_b_scale;
    int8_t fisb_b_level;
    int16_t fisb_w_revert;
    uint8_t fisb_b_code;
    uint8_t fisb_b_round;
    uint8_t fisb_b_modes;
    uint8_t fisb_b_opt_bits;
    uint8_t fisb_b_state;
    uint8_t fisb_b_flags;
    uint16_t fisb_w_edit;
    // What the statement must give back at its end: an owned buffer, or the
    // cache slot it holds (fisb_v_fmt_cached).
    void *fisb_a_fmt_hold;
    uint16_t fisb_w_digits_fmt;
    uint16_t fisb_w_exp_fmt;
    // The high halves of the group offsets above (a generated format may
    // hold its groups far into it): the reversion point's cleared with the
    // block, the groups' set wherever their low halves are.
    uint16_t fisb_w_revert_hi;
    uint16_t fisb_w_grp_first_hi[FMT_GROUP_LEVELS];
};
// The internal file's records are kept past this view of the state block.
static_assert(sizeof(fmt_isb) <= FOR_INTERNAL_RECORDS_AT);

static_assert(sizeof(fmt_isb) <= 216, "the state block of a connected unit is 216 bytes");

namespace kst::fmt {
// Group offsets from the format's start, in two halves.
constexpr int64_t kMaxGroupOffset = INT32_MAX;
inline int64_t group_first(const fmt_isb *s, int lvl) {
    return int64_t{s->fisb_w_grp_first[lvl]} | int64_t{s->fisb_w_grp_first_hi[lvl]} << 16;
}
inline int64_t revert_offset(const fmt_isb *s) {
    return int64_t{static_cast<uint16_t>(s->fisb_w_revert)} | int64_t{s->fisb_w_revert_hi} << 16;
}
}  // namespace kst::fmt
static_assert(offsetof(fmt_isb, fisb_q_grp_count) == 56 && offsetof(fmt_isb, fisb_w_edit) == 182);

// fisb_b_modes
enum { FISB_BN = 0x01, FISB_BZ = 0x02, FISB_SP = 0x04, FISB_SS = 0x08, FISB_S = 0x10,
       FISB_FIXED_OPT = 0x40 };
// fisb_b_state
enum { FISB_DATA_SEEN = 0x20, FISB_FMT_CACHED = 0x80 };
// fisb_b_flags
enum { FISB_FMT_OWNED = 0x02, FISB_LOGICAL_FIELD = 0x04, FISB_LDIR_EDIT = 0x08,
       FISB_VFE_SEEN = 0x10, FISB_VFE_HOLD = 0x20, FISB_VFE_UNCHECKED = 0x40,
       FISB_FMT_EMPTY = 0x80 };
// fisb_w_edit
enum { FISB_E_MINIMAL = 0x02, FISB_E_DC = 0x04, FISB_E_DP = 0x08, FISB_E_G0 = 0x10,
       FISB_E_CTL40 = 0x20, FISB_E_LDIR = 0x40, FISB_E_CTL50 = 0x80 };


KST_EXTERN_C_BEGIN
KST_API int for__format_compiler(const struct fmt_text_desc *text, uint8_t **result, int32_t report);
KST_API void for__format_free(void *state);
KST_API int for__interp_fmt(struct lub *b);
KST_API int for__format_value(const io_item_rec *item, fmt_isb *request, char *out);
KST_API int for__write_args(const uint8_t **desc, const uint64_t **args, int32_t *advance);
KST_EXTERN_C_END

extern const fmt_check_row fmt_check[FC_MAX + 1];
extern const fmt_cat_row fmt_cat[FC_MAX + 1];
extern const int8_t for__i_fmt_table[13];
extern const int8_t for__oz_fmt_table[70];
extern const int16_t for__b_fmt_table[70];
struct fedg_row {
    int16_t width;
    uint16_t exp_allowance;
    uint16_t digits;
    uint16_t exp_digits;
};
extern const fedg_row for__fedg_fmt_table[28];
extern const uint8_t *const for__coerce_data_types[FC_MAX + 1];

namespace kst::fmt {

// Format texts are short: compared in words, never past either end.
inline bool same_text(const void *pa, const void *pb, size_t n) {
    const char *a = static_cast<const char *>(pa), *b = static_cast<const char *>(pb);
    uint64_t x, y;
    for (; n >= 8; a += 8, b += 8, n -= 8) {
        memcpy(&x, a, 8);
        memcpy(&y, b, 8);
        if (x != y) return false;
    }
    if (n >= 4) {
        uint32_t u, v, u2, v2;
        memcpy(&u, a, 4);
        memcpy(&v, b, 4);
        memcpy(&u2, a + n - 4, 4);
        memcpy(&v2, b + n - 4, 4);
        return u == v && u2 == v2;
    }
    for (; n > 0; --n)
        if (*a++ != *b++) return false;
    return true;
}

// A format error is shown as it is found: no ERR=, END= or EOR= takes it.
inline bool format_errors_shown(const struct lub *b) {
    return !lub_test(b, lub_v_err_given) && !lub_test(b, lub_v_end_given) && !lub_test(b, lub_v_eor_given);
}

// Takes a format for a starting statement: compiles text (through the
// per-thread cache) or takes a compiled format, and records what the
// statement must release.  Returns 0 or the compiler's error.
int attach_format(fmt_isb *s, const void *format, bool is_text, bool report);

// As attach_format, for a format the thread has compiled already (or a
// compiled one); false, with nothing attached, when it would need compiling.
bool attach_cached_format(fmt_isb *s, const void *format, bool is_text);

// A format of one data edit descriptor with constant operands, "(I12)" say,
// as the interpreter leaves the state when it hands that descriptor out
// first.  Worked out once per cached format.
struct single_descriptor {
    const uint8_t *start;   // the format
    const uint8_t *after;   // the item after the descriptor
    int64_t repeat;
    int64_t width;
    uint16_t digits, digits_fmt, exp_digits;
    uint8_t code;
    bool ok;                // false: the format is not of this kind
    bool width_kept;        // a width that completing an output field leaves as it is
};
void decode_single_descriptor(const uint8_t *format, single_descriptor *out);

// For a format of one data edit descriptor with at most max_repeat
// repeats: the state the interpreter leaves when it hands that descriptor
// out first.  False, with nothing changed, for any other format.
bool single_data_descriptor(fmt_isb *s, int64_t max_repeat);

// The summary the thread keeps of a format of one data edit descriptor,
// its cache entry held (*hold) as attach_format holds it, until
// release_summary; nullptr, with nothing held, for any other format or one
// the thread has not met yet.
const single_descriptor *hold_summary(const void *format, bool is_text, void **hold);
void release_summary(void *hold);

// A cached format given back: its hold released, the block left without it.
inline void drop_cached_format(fmt_isb *s) {
    s->fisb_b_state &= static_cast<uint8_t>(~FISB_FMT_CACHED);
    if (s->fisb_a_fmt_hold) release_summary(s->fisb_a_fmt_hold);
    s->fisb_a_fmt_hold = nullptr;
    s->fisb_a_fmt_base = nullptr;
    s->fisb_a_fmt_cur = nullptr;
}

// Attaches the format whose summary hold_summary gave, as attach_format
// attaches a cached one.
void attach_held(fmt_isb *s, const single_descriptor &d, void *hold);

// The first branch of a formatted WRITE's item step: the one scalar value
// the call passes (desc and args) under the format d summarises (its cache
// entry held by hold_summary), on a record it begins on the unit in its
// plain state, done whole, the hold given back and the unit released (as
// `how` says it was held): true with *result the statement's result.
// False, with nothing changed, for any other value, which the rest of the
// step takes once the format is attached.
bool write_value_first(struct lub *b, uint64_t ctl, fmt_isb *s, const single_descriptor &d, void *hold,
                       const uint8_t *desc, const uint64_t *args, const units::Hold &how, int *result);

// What the call alone shows of such a statement: no ADVANCE= or specifier
// list, and one scalar integer, logical, real or character item.
inline bool one_value_call(uint64_t ctl, const uint8_t *desc, const uint64_t *args) {
    if ((ctl & IO_CTL_ADVANCE) || ((ctl & IO_CTL_HIGH_VALID) && (ctl & IO_CTL_SPEC_LIST)) || !desc || !args)
        return false;
    // The type first: an empty list is its end entry alone, two bytes.
    const int t = desc[0];
    if (t == IO_TYPE_CHARACTER) return desc[1] == IO_FORM_LEN_ADDR && desc[2] == IO_TYPE_END;
    if (!items::has(static_cast<uint32_t>(t), items::kIntLogical | items::kRealValue)) return false;
    const int f = desc[1];
    return (f == IO_FORM_VALUE || f == IO_FORM_ADDR || f == IO_FORM_ADDR2) && desc[2] == IO_TYPE_END;
}

// The bits of unit flags that lie in one byte, as one mask.
template <const lub_flag &...F>
constexpr uint8_t mask_of() {
    return static_cast<uint8_t>((F.mask | ...));
}

// What the one-value WRITEs (formatted and list-directed) take of a unit:
// plain, connected, formatted, sequential and not a stream, with no
// read-ahead, '$' record end or derived-type skip pending.  A non-advancing
// record another unit on the same file left open is that unit's state, not
// this one's: its file entry tells.  (The record's end asks the rest.)
// Access bits the caller refuses too come in the same test.
template <uint8_t OtherAccess = 0>
[[gnu::always_inline]] inline bool plain_unit(const lub *b) {
    static_assert(lub_v_opened.byte == lub_v_readonly.byte && lub_v_direct.byte == lub_v_stream.byte &&
                  lub_v_readahead.byte == lub_v_dollar_cc.byte && lub_v_not_plain.byte == lub_v_readahead.byte);
    constexpr uint8_t kOpen = mask_of<lub_v_opened, lub_v_readonly>();
    if ((b->lub_b_flags_open & kOpen) != lub_v_opened.mask || !lub_test(b, lub_v_formatted) ||
        (b->lub_b_flags_access & (mask_of<lub_v_direct, lub_v_stream>() | OtherAccess)) ||
        (b->lub_b_flags_convert & mask_of<lub_v_not_plain, lub_v_readahead, lub_v_dollar_cc>()) ||
        lub_test(b, lub_v_dt_skip) || !b->lub_a_fmt_isb)
        return false;
    const file_info_entry *f = b->lub_a_file_info;
    return !f || !f->lf_b_pending;
}

// The one item of such a call, decoded as the item decoder decodes it;
// false for an item the decoder would refuse.
[[gnu::always_inline]] inline bool take_value(const uint8_t *desc, const uint64_t *args, io_item_rec &val) {
    const uint8_t t = desc[0];
    val.type = t;
    val.desc = nullptr;
    if (t == IO_TYPE_CHARACTER) {
        // A zero length is the decoder's error to report.
        const int64_t n = static_cast<int64_t>(args[0]);
        val.addr = reinterpret_cast<void *>(args[1]);
        val.len = val.elem = n;
        return n > 0;
    }
    const int64_t size = for__dsc_itm_table[t].size;
    val.len = val.elem = size;
    val.addr = desc[1] == IO_FORM_VALUE ? const_cast<uint64_t *>(args) : reinterpret_cast<void *>(args[0]);
    return true;
}

// Where reversion takes a format of one data edit descriptor without a
// repeat count back to: the state the interpreter leaves as it hands that
// descriptor out.  Taken once, right after it was handed out first.
struct reversion_point {
    const uint8_t *after;   // the item after the descriptor
    int64_t width;
    uint16_t digits, exp_digits, digits_fmt, exp_fmt;
    uint8_t code;
};
// The interpreter's own state, kept and restored by it (in the per-value
// loop of an array: inline).
inline reversion_point take_reversion_point(const fmt_isb *s) {
    return {s->fisb_a_fmt_cur, s->fisb_q_width, s->fisb_w_digits, s->fisb_w_exp_digits,
            s->fisb_w_digits_fmt, s->fisb_w_exp_fmt, s->fisb_b_code};
}

// Hands the descriptor out again, as the interpreter does after reversion.
inline void revert(fmt_isb *s, const reversion_point &p) {
    s->fisb_b_code = p.code;
    s->fisb_q_repeat = 1;
    s->fisb_q_width = s->fisb_q_width_fmt = p.width;
    s->fisb_l_width_mark = 0;
    s->fisb_w_digits = p.digits;
    s->fisb_w_exp_digits = p.exp_digits;
    s->fisb_w_digits_fmt = p.digits_fmt;
    s->fisb_w_exp_fmt = p.exp_fmt;
    s->fisb_w_revert = 0;
    s->fisb_b_state |= FISB_DATA_SEEN;
    s->fisb_a_fmt_cur = p.after;
}


// The items the short ways take: a non-complex integer, logical, real or
// character value, by value or address (a character one with its length).
inline bool one_value_type(int t) {
    return t == IO_TYPE_CHARACTER || items::has(static_cast<uint32_t>(t), items::kIntLogical | items::kRealValue);
}
inline bool one_value_form(int f) {
    return f == IO_FORM_VALUE || f == IO_FORM_ADDR || f == IO_FORM_ADDR2 || f == IO_FORM_LEN_ADDR;
}

int64_t get_vfe_value(const uint64_t *table, uint32_t ref);

// Completes the current data edit descriptor for an item of type t and
// element length n (output side).  Returns 0 or 61.
int complete_output(fmt_isb *s, uint32_t &t, int64_t n, bool coerce);

// The data edit descriptors whose nonzero width completing leaves as it is,
// whatever the item's type.
constexpr bool explicit_width(int code) {
    return (code >= FC_DWD && code <= FC_IWM) || code == FC_ENWD || code == FC_ENWDE || code == FC_ESWD ||
           code == FC_ESWDE || code == FC_EX;
}

// The data edit descriptors written with a width.
constexpr bool width_written(int code) {
    return explicit_width(code) || code == FC_AW || code == FC_LW || (code >= FC_OW && code <= FC_ZWM) ||
           code == FC_BW || code == FC_BWM;
}

// complete_output for a field about to be read: a width the format gives
// would only have marks cleared.  A width of 0 is for output only.
[[gnu::always_inline]] inline int complete_input(fmt_isb *s, uint32_t &t, int64_t n, bool coerce) {
    if (!coerce && s->fisb_q_width > 0 && explicit_width(s->fisb_b_code)) {
        s->fisb_b_flags &= static_cast<uint8_t>(~FISB_LDIR_EDIT);
        s->fisb_w_edit &= static_cast<uint16_t>(~FISB_E_G0);
        return 0;
    }
    if (s->fisb_q_width == 0 && width_written(s->fisb_b_code)) return FOR_MSG_SYNTAX_ERROR_IN_FORMAT;
    return complete_output(s, t, n, coerce);
}

// The characters a minimal-width field keeps of its edited text (w wide,
// blank-padded on the left); sets *text to the first.
int64_t minimal_text(const char *scratch, int64_t w, uint16_t digits, const char **text);

// The one I field editor, for an integer item of width w and m digits at
// least: an INTEGER(4) through the integer conversion's own short field
// when it takes it, any other field by rest().  The one-pass paths pass the
// whole value editor as rest, so w and m need not stay live past the short
// field.
template <class Rest>
[[gnu::always_inline]] inline int edit_integer(const io_item_rec &val, const fmt_isb *s, int32_t w, int32_t m,
                                               char *at, Rest rest) {
    if (val.type == IO_TYPE_INT4) {
        int32_t v;
        memcpy(&v, val.addr, 4);
        if (cvt::short_int4_field(v, w, m, (s->fisb_b_modes & FISB_SP) != 0, at)) return 0;
    }
    return rest();
}

// The value edited into its field as for__format_value edits it, the I
// field inline.
[[gnu::always_inline]] inline int edit_field(const io_item_rec &val, fmt_isb *s, char *at) {
    const uint8_t code = s->fisb_b_code;
    auto whole = [&] { return for__format_value(&val, s, at); };
    if (code == FC_I || code == FC_IW || code == FC_IWM)
        return edit_integer(val, s, static_cast<int32_t>(s->fisb_q_width), s->fisb_w_digits, at, whole);
    return whole();
}

// Clears the unit's format state block and fills it for a WRITE.
fmt_isb *setup_write_state(struct lub *b, uint64_t ctl);

// A WRITE starts with no record state or format words left from before.
inline void clear_write_words(struct lub *b) {
    lub_set_zero_size_last(b, false);
    lub_set_reversion_ended(b, false);
    lub_set_reversion_at_list_end(b, false);
}

// The record just made current: T positions count from its column 1.
inline void record_begun(struct lub *b) { records::record_cursor(b).begin_here(); }
// A status of the record seam as the statement reports it (-1: message 8).
int record_error(int rc);
// The unit's own non-advancing record is open on its file.
inline bool nonadv_pending(const struct lub *b) {
    const file_info_entry *f = b->lub_a_file_info;
    return f && f->lf_b_pending && f->lf_pending_lub == b;
}

// The item loop shared by the formatted WRITE statements (external
// sequential and internal files) on the unit the statement holds; first for
// the start call's items.
// `how` is how the start call held the unit (null: the full release);
// plain, that it began the statement on the unit in its plain state.
int write_items(struct lub *b, const uint8_t *desc, const uint64_t *args, bool internal, bool first,
                const units::Hold *how = nullptr, bool plain = false);
// A later call's items, on the unit its statement block names.
int write_xmit(struct io_stmt_block *blk, const uint8_t *desc, const uint64_t *args, bool internal);

// ---- formatted READ ----

// Where a READ statement's records come from (kept as the unit's read source
// while the statement runs).
enum class ReadSource : int64_t { sequential = 0, internal = 1, direct = 2 };

// Clears the unit's format state block and fills it for a READ: the
// WRITE settings and the unit's BLANK= mode.
fmt_isb *setup_read_state(struct lub *b, uint64_t ctl);
// Makes the next record of the statement's source current: 0 or the
// message number (not delivered).
int read_record(struct lub *b);
// read_record for a sequential file.  (Inlined into the start call it made
// that call slower, though shorter.)
inline int read_sequential_record(struct lub *b) {
    if (int rc = for__get_s(b, nullptr, nullptr)) return rc;
    ++b->lub_q_recnum;
    lub_clear(b, lub_v_recnum_unknown);
    b->lub_a_rec_base = b->lub_a_rec_start;
    b->lub_q_past_end = 0;
    return 0;
}
// The item loop shared by the formatted READ statements, for the start
// call's items; read_xmit for a later call's.
// With `how`, the statement gives the unit back as it was held.
int read_items(struct lub *b, const uint8_t *desc, const uint64_t *args, const units::Hold *how = nullptr);
int read_xmit(struct io_stmt_block *blk, const uint8_t *desc, const uint64_t *args);
// Converts a field of the common kinds without the general scanner (the
// result is the same); false, with nothing stored, for any other field.
bool quick_convert(const struct lub *b, const fmt_isb *s, const char *field, int64_t w, const io_item_rec &val);
// Delivers a failure of a READ whose format is attached.
int read_fail(struct lub *b, int err);

}  // namespace kst::fmt
