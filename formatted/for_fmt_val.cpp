// Output editing of one value under a data edit descriptor, and the default
// sizes and type rules that complete a descriptor for its item.
#include <cassert>
#include <cstring>
#include <initializer_list>

#include "convert/cvt_ieee_to_text.h"
#include "cvt.h"
#include "cvt_ieee.h"
#include "for_core.h"
#include "for_msg.h"
#include "formatted/for_fmt.h"
#include "lub.h"
#include "platform/fast_mem.h"

// Default widths of I (and of G for integers and logicals), types 5 to 17.
const int8_t for__i_fmt_table[13] = {7, 7, 7, 7, 12, 12, 23, 23, 12, 7, 7, 12, 23};

namespace {

// Bytes of one value (one part of a complex) by which the default-width
// tables are laid out.  They also give rows to the codes of the real range
// the item decoder rejects, never reached in editing: 27 and 30 as single,
// 41, 47, 49 and 51 as quadruple.
constexpr int64_t table_value_bytes(int t) {
    if (t == IO_TYPE_27 || t == IO_TYPE_30) return 4;
    if (t == IO_TYPE_41 || t == IO_TYPE_47 || t == IO_TYPE_49 || t == IO_TYPE_51) return 16;
    return kst::items::value_bytes(static_cast<uint32_t>(t));
}

// The storage class of a type for the O, Z and B default widths: 1 for one
// or two bytes, 2 for four, 3 for eight, 4 for sixteen, 5 for CHARACTER.
constexpr int storage_class(int t) {
    // CHARACTER is settled before the size switch because its width depends on the item's length;
    // class 5 maps to -1 in the width tables, which oz_width and b_width replace with a computed
    // width.
    if (kst::items::character(static_cast<uint32_t>(t))) return 5;
    switch (table_value_bytes(t)) {
    case 1: case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 16: return 4;
    // Class 0 has width 0 in both tables, so a code with no usable size gets no default width.
    default: return 0;
    }
}

template <class W>
constexpr auto make_widths(const W (&by_class)[6]) {
    // The array is wrapped in a local struct because a function cannot return a bare array. Codes
    // 0 to 69 have an entry, which is why the readers test t < 70 first.
    struct T { W v[70]; } r{};
    for (int t = 0; t < 70; ++t) r.v[t] = by_class[storage_class(t)];
    return r;
}
// One blank plus the digits that hold the bits: 16 bits need 6 octal digits, giving 7; 32 need 11,
// giving 12; 64 need 22, giving 23; 128 need 43, giving 44. Z shares these octal widths.
constexpr int8_t kOzWidths[6] = {0, 7, 12, 23, 44, -1};
// One blank plus one digit per bit, so 32 bits give 33. The elements are 16 bits wide because 129
// does not fit in int8_t.
constexpr int16_t kBWidths[6] = {0, 17, 33, 65, 129, -1};
constexpr auto make_oz() { return make_widths(kOzWidths); }
constexpr auto make_b() { return make_widths(kBWidths); }
constexpr auto kOz = make_oz();
constexpr auto kB = make_b();

// By the value's size; 47 has the double row, and 41 and 49 quadruple
// digits with the double exponent range.
constexpr auto make_fedg() {
    // Row 0 belongs to the first real code, so a reader has to subtract that code before indexing.
    struct T { fedg_row v[28]; } r{};
    for (int t = IO_TYPE_REAL4_VAXF; t <= IO_TYPE_COMPLEX32; ++t) {
        const int64_t n = table_value_bytes(t);
        fedg_row e{0, 0, 0, 0};
        // Order matters here: table_value_bytes gives 16 for 47, 41 and 49, so their branches must
        // come before the general sixteen-byte one. The second number is the room a value needs
        // besides its fraction digits: the largest binary64 has 309 digits before the point, and
        // sign and point make 311. A size with no branch keeps a zero row.
        if (n == 4) e = {15, 41, 7, 2};
        else if (n == 8 || t == IO_TYPE_47) e = {25, 311, 16, 2};
        else if (t == IO_TYPE_41 || t == IO_TYPE_49) e = {42, 311, 33, 3};
        else if (n == 16) e = {42, 4935, 33, 3};
        r.v[t - IO_TYPE_REAL4_VAXF] = e;
    }
    return r;
}
constexpr auto kFedg = make_fedg();

// Replacement type for an integer or logical item under a real descriptor: the four-byte types
// become 26 and the eight-byte ones 48. A zero entry means that the type is kept, as it is for the
// one- and two-byte types.
constexpr auto make_int_to_float() {
    struct T { uint8_t v[71]; } r{};
    r.v[9] = r.v[10] = r.v[16] = 26;
    r.v[11] = r.v[12] = r.v[17] = 48;
    return r;
}
// The opposite direction, for a real item under an integer or logical descriptor. The 71 entries
// cover codes 0 to 70, matching the t <= 70 test in complete_output.
constexpr auto make_float_to_int() {
    struct T { uint8_t v[71]; } r{};
    r.v[25] = r.v[26] = 9;
    r.v[45] = r.v[46] = r.v[48] = 11;
    return r;
}
constexpr auto kIntToFloat = make_int_to_float();
constexpr auto kFloatToInt = make_float_to_int();

// Picks a replacement map for a descriptor code. Codes in neither list keep a null pointer, which
// complete_output tests before it looks up the type. The rows point into kIntToFloat and
// kFloatToInt, so those two must stay objects with static storage.
constexpr auto make_coerce() {
    struct T { const uint8_t *v[FC_MAX + 1]; } r{};
    for (int c : {20, 21, 22, 30, 31, 32, 33, 46, 47, 48, 49, 50, 51, 120, 73, 74, 75, 82, 83, 84, 96,
                  97, 98, 99})
        r.v[c] = kIntToFloat.v;
    for (int c : {24, 25, 36, 37, 38, 77, 78, 86, 87, 88}) r.v[c] = kFloatToInt.v;
    return r;
}

}  // namespace

const int8_t for__oz_fmt_table[70] = {
#define R(i) kOz.v[i]
#define R10(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7), R(i + 8), R(i + 9)
    R10(0), R10(10), R10(20), R10(30), R10(40), R10(50), R10(60),
#undef R
};
// R10 comes from the table above and expands with the R in force where it is used, so redefining R
// is enough to make it read kB. That is why R10 is undefined only after this table.
const int16_t for__b_fmt_table[70] = {
#define R(i) kB.v[i]
    R10(0), R10(10), R10(20), R10(30), R10(40), R10(50), R10(60),
#undef R
#undef R10
};
// Indexed by type code minus 25, as fedg() does; a change to the first real code has to reach both
// places.
const fedg_row for__fedg_fmt_table[28] = {
    kFedg.v[0],  kFedg.v[1],  kFedg.v[2],  kFedg.v[3],  kFedg.v[4],  kFedg.v[5],  kFedg.v[6],
    kFedg.v[7],  kFedg.v[8],  kFedg.v[9],  kFedg.v[10], kFedg.v[11], kFedg.v[12], kFedg.v[13],
    kFedg.v[14], kFedg.v[15], kFedg.v[16], kFedg.v[17], kFedg.v[18], kFedg.v[19], kFedg.v[20],
    kFedg.v[21], kFedg.v[22], kFedg.v[23], kFedg.v[24], kFedg.v[25], kFedg.v[26], kFedg.v[27],
};
namespace {
constexpr auto kCoerce = make_coerce();
}
const uint8_t *const for__coerce_data_types[FC_MAX + 1] = {
    KST_FC_ROWS(kCoerce.v),
};

namespace {

// Turns a conversion status into the run-time's result, 0 for success. Statuses 10 and 12 also
// count as success, and a status not listed is reported as a conversion error.
int map_status(int st) {
    switch (st) {
    case 0: case 10: case 12: return 0;
    case 1: return 64;
    case 14: return FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD;
    default: return FOR_MSG_OUTPUT_CONVERSION_ERROR;
    }
}

// Reads through memcpy, so the item may lie at any alignment, and sign-extends on return: the byte
// 0xFF gives -1. Sizes other than 1, 2 and 4 read eight bytes.
int64_t load_signed(const void *p, int size) {
    switch (size) {
    case 1: { int8_t v; std::memcpy(&v, p, 1); return v; }
    case 2: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case 4: { int32_t v; std::memcpy(&v, p, 4); return v; }
    default: { int64_t v; std::memcpy(&v, p, 8); return v; }
    }
}
// The zero-extending counterpart: the byte 0xFF gives 255.
uint64_t load_unsigned(const void *p, int size) {
    switch (size) {
    case 1: { uint8_t v; std::memcpy(&v, p, 1); return v; }
    case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case 4: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    default: { uint64_t v; std::memcpy(&v, p, 8); return v; }
    }
}

// Callers check for types 5 to 17 first, since the default answers 8 for anything unlisted and
// would cause an eight-byte read.
int int_size(uint32_t t) {
    switch (t) {
    case 5: case 6: case 14: return 1;
    case 7: case 8: case 15: return 2;
    case 9: case 10: case 13: case 16: return 4;
    default: return 8;
    }
}

// A editing: a field wider than the value is padded with blanks on the left, a narrower one takes
// the leftmost characters. With w = 5, "AB" becomes three blanks and "AB"; with w = 3, "ABCDE"
// becomes "ABC". A negative length counts as empty and leaves the field blank.
void copy_chars(const io_item_rec *item, int32_t w, char *out) {
    int64_t n = item->elem;
    if (n < 0) n = 0;
    int64_t pad = 0;
    if (w > n) {
        pad = w - n;
        kst::platform::fast_memset(out, ' ', static_cast<size_t>(pad));
    }
    const int64_t take = w < n ? w : n;
    if (take > 0) kst::platform::fast_memcpy(out + pad, item->addr, static_cast<size_t>(take));
}

__attribute__((noinline)) int edit_other_integer(const io_item_rec *item, int32_t w, int32_t m, cvt_options plus,
                                                 char *out) {
    const uint32_t t = item->type;
    // Has to precede int_size, which does not reject other types.
    if (t < 5 || t > 17) return FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH;
    const int size = int_size(t);
    // The logicals, 13 to 17, are not in this list and are edited as signed integers.
    const bool unsigned_kind = t == 6 || t == 8 || t == 10 || t == 12;
    int st;
    if (unsigned_kind) {
        const uint64_t v = load_unsigned(item->addr, size);
        // Values of up to four bytes fit the 32-bit conversion, so the cast loses nothing;
        // eight-byte values need the 64-bit entry.
        st = size == 8 ? cvt_unsigned64_to_text(v, w, 10, m, out)
                       : cvt_unsigned_to_text(static_cast<uint32_t>(v), w, 10, m, out);
    } else {
        const int64_t v = load_signed(item->addr, size);
        st = size == 8 ? cvt_integer64_to_text(v, w, m, plus, out)
                       : cvt_integer_to_text(static_cast<int32_t>(v), w, m, plus, out);
    }
    return map_status(st);
}

// The I field of the default integer that its short field did not take,
// and the other integers.
int integer_rest(const io_item_rec *item, const fmt_isb *s, int32_t w, int32_t m, char *out) {
    const cvt_options plus = (s->fisb_b_modes & FISB_SP) ? CVT_OPT_PLUS : 0;
    if (item->type != IO_TYPE_INT4) return edit_other_integer(item, w, m, plus, out);
    int32_t v;
    std::memcpy(&v, item->addr, 4);
    const int st = cvt_integer_to_text(v, w, m, plus, out);
    // Success, the common case, skips the status switch.
    return __builtin_expect(st == CVT_OK, 1) ? 0 : map_status(st);
}

// The I field: out of line, so that the real editors keep their registers.
__attribute__((noinline)) int integer_field(const io_item_rec *item, const fmt_isb *s, int32_t w, int32_t m,
                                            char *out) {
    return kst::fmt::edit_integer(*item, s, w, m, out, [&] { return integer_rest(item, s, w, m, out); });
}

int edit_logical(const io_item_rec *item, const fmt_isb *s, int32_t w, char *out, extended_options ext) {
    const uint32_t t = item->type;
    if (t < 5 || t > 17) return FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH;
    const lub *b = s->fisb_a_lub;
    // ext is a copy, so this change stays local. For logicals bit 0x01 depends on
    // lub_v_logical_one alone, and whatever the caller put there is cleared first; for real G
    // editing the same bit has another source, lub_v_msf_widths.
    ext.flags &= ~0x01u;
    if (kst::lub_test(b, kst::lub_v_logical_one)) ext.flags |= 0x01u;
    const int size = int_size(t);
    int st;
    if (size == 8) {
        // The 64-bit conversion takes no options, unlike the one for smaller sizes, so the
        // logical-one option is applied to the value itself: 6 is folded to 1 before the call.
        uint64_t v = load_unsigned(item->addr, 8);
        // Every nonzero value is true under the unit's option.
        if ((ext.flags & 0x01u) && v) v = 1;
        st = cvt_boolean64_to_text(v, w, 0x4000000, out);
    } else {
        st = cvt_boolean_to_text_ex(static_cast<int32_t>(load_signed(item->addr, size)), w, 0x4000000,
                                    out, ext);
    }
    return map_status(st);
}

// Bytes to edit under O, Z and B. A CHARACTER length is capped at INT32_MAX because the size
// travels as an int. Zero stands for a type not listed, 13 among them, and edit_bits then reads
// four bytes.
int data_size(uint32_t t, int64_t elem) {
    switch (t) {
    case 5: case 6: case 14: return 1;
    case 7: case 8: case 15: return 2;
    case 9: case 10: case 16: case 26: case 27: case 28: case 29: case 30: return 4;
    case 40: case 41: case 44: case 48: case 49: return 8;
    case 11: case 12: case 17: return 8;
    case 50: case 52: return 16;
    case 56: return elem > INT32_MAX ? INT32_MAX : static_cast<int>(elem);
    default: return 0;
    }
}

int edit_bits(const io_item_rec *item, int32_t w, int radix, int32_t m, char *out) {
    const uint32_t t = item->type;
    const int size = data_size(t, item->elem);
    int st;
    // The test for 56 keeps an empty character value, whose size is also 0, from being read as a
    // four-byte number.
    if (size == 0 && t != 56) {
        uint32_t v;
        std::memcpy(&v, item->addr, 4);
        st = cvt_unsigned_to_text(v, w, radix, m, out);
    } else if (t == 11 || t == 12 || t == 17) {
        // Eight-byte integers and logicals use the 64-bit entry; eight-byte reals take the general
        // path below with their stored bytes.
        st = cvt_data64_to_text(item->addr, w, 8, radix, m, out);
    } else {
        st = cvt_data_to_text(item->addr, w, size, radix, m, out);
    }
    return map_status(st);
}

// Edits a real value; its one call, after the descriptor is decoded, is
// inlined.
inline int format_real(const io_item_rec *item, const fmt_isb *s, int32_t fixed_width, int32_t e,
                       uint32_t options, extended_options ext, char *out) {
    // ROUND= mode -> the conversion's rounding bits (4 and 6: to nearest).
    static constexpr uint32_t kRound[8] = {0, 0x1000000u, 0x800000u, 0x400000u, 0, 0x1800000u, 0, 0};
    // Ties the shift in the options line to the conversion's sign bit; if FISB_SP moves, the build
    // stops instead of setting another option.
    static_assert(FISB_SP << 2 == 0x10);
    const uint8_t r = s->fisb_b_round;
    // The r < 8 test keeps the lookup inside kRound, as the state's field could hold a larger
    // number. Mode 5, for example, adds 0x1800000.
    options |= 0x80000000u | (r < 8 ? kRound[r] : 0) | ((s->fisb_b_modes & FISB_SP) << 2);
    const int32_t w = static_cast<int32_t>(s->fisb_q_width);
    const int32_t k = s->fisb_b_scale;
    const int32_t d = s->fisb_w_digits;
    int32_t scratch[2];
    int st;
    // Binary32 and binary64 go straight to the editor the conversion
    // entries share, as those entries do.
    switch (item->type) {
    // A complex type shares the case of its real type because one call edits one part: just four
    // bytes at item->addr are read, so both parts of a complex value take two calls.
    case IO_TYPE_REAL4: case IO_TYPE_27: case IO_TYPE_COMPLEX8: case IO_TYPE_COMPLEX8B: case IO_TYPE_30: {
        uint32_t bits;
        std::memcpy(&bits, item->addr, 4);
        st = kst::cvt::ieee_to_text(kst::cvt::decode_single(bits), {.w = w, .k = k, .text = out, .d = d, .p = fixed_width,
                                    .width = scratch, .e = e, .options = options, .xflags = ext.flags});
        break;
    }
    case IO_TYPE_COMPLEX16: case IO_TYPE_41: case IO_TYPE_COMPLEX16B: case IO_TYPE_REAL8: case IO_TYPE_49: {
        uint64_t bits;
        std::memcpy(&bits, item->addr, 8);
        st = kst::cvt::ieee_to_text(kst::cvt::decode_double(bits), {.w = w, .k = k, .text = out, .d = d, .p = fixed_width,
                                    .width = scratch, .e = e, .options = options, .xflags = ext.flags});
        break;
    }
    // Sixteen-byte values are passed by address to the extended entry and are not decoded here.
    case IO_TYPE_REAL16: case IO_TYPE_COMPLEX32:
        st = cvt_ieee_x_to_text_ex(item->addr, w, k, d, fixed_width, e, options, out, ext, scratch);
        break;
    // Real codes without a case above, such as 47, end here even though the width table has a row
    // for them.
    default:
        return FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH;
    }
    return map_status(st);
}

}  // namespace

namespace {

// Every descriptor but I, whose options it works out first.  Apart, so
// that an I field does not pay for its frame.
__attribute__((noinline)) int format_other(const io_item_rec *item, fmt_isb *s, char *out) {
    const int code = s->fisb_b_code;
    const lub *b = s->fisb_a_lub;
    const uint16_t edit = s->fisb_w_edit;
    extended_options ext{4, 0};
    // The conversion's option bits, shifted out of the state's own.
    static_assert(FISB_E_MINIMAL << 2 == 0x08 && FISB_E_G0 == 0x10 && FISB_LDIR_EDIT << 2 == 0x20 &&
                  FISB_E_CTL40 << 1 == 0x40 && FISB_E_LDIR << 1 == 0x80 && FISB_E_CTL50 << 2 == (0x02u << 8));
    // Moves each state bit to the place the conversion expects; FISB_E_MINIMAL, 0x02, becomes
    // 0x08, and FISB_LDIR_EDIT, 0x08, becomes 0x20. The assertion above fixes most of these
    // positions, so a renumbered flag has to be changed here too. FISB_E_MINIMAL and FISB_E_G0 are
    // set by complete_output, which therefore has to run first.
    uint32_t flags = ((b->lub_b_flags_open & LUB_OPEN_CTL32) << 1) |
                     ((edit & FISB_E_MINIMAL) << 2) | (edit & FISB_E_G0) | ((s->fisb_b_flags & FISB_LDIR_EDIT) << 2) |
                     ((edit & (FISB_E_CTL40 | FISB_E_LDIR)) << 1) | ((edit & FISB_E_CTL50) << 2);
    // A decimal comma comes from the unit or from DC in the format, and DP in the format overrides
    // both.
    if ((b->lub_b_decimal == LUB_DECIMAL_COMMA || (edit & FISB_E_DC)) && !(edit & FISB_E_DP)) flags |= 0x04;
    ext.flags = flags;
    if (code < 15 || code > 120) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;

    const int32_t w = static_cast<int32_t>(s->fisb_q_width);
    int32_t e = s->fisb_w_exp_digits;
    const uint32_t fixed_opt = (s->fisb_b_modes & FISB_FIXED_OPT) ? 0x100 : 0;
    // Stays 0 except for F and real G editing, the two that can produce a field without an
    // exponent.
    int32_t fixed_width = 0;
    uint32_t opt;
    switch (code) {
    case FC_Q:
        return 0;
    case FC_A: case FC_LIT: case FC_AW:
        copy_chars(item, w, out);
        return 0;
    case FC_D: case FC_DWD: opt = 0x05; break;
    case FC_E: case FC_EWD: opt = 0x01; break;
    // The forms with an explicit exponent width add 0x40 to the plain form's bits: 0x01 becomes
    // 0x41, 0x200 becomes 0x240 and 0x400 becomes 0x440.
    case FC_EWDE: opt = 0x41; break;
    case FC_F: case FC_FWD:
        fixed_width = w;
        e = 0;
        opt = 0x02 | fixed_opt;
        break;
    case FC_EN: case FC_ENWD: opt = 0x200; break;
    case FC_ENWDE: opt = 0x240; break;
    case FC_ES: case FC_ESWD: opt = 0x400; break;
    case FC_ESWDE: opt = 0x440; break;
    case FC_EX: opt = 0x1C40; break;
    case FC_G: case FC_GWD: case FC_GWDE: {
        const uint32_t t = item->type;
        // G on an item that is not real acts as I, L or A. The digit fields meant for reals are
        // replaced during the call, because the integer and logical editors receive the same
        // state.
        if ((t >= 5 && t <= 17) || t == 56 || t == 57) {
            const uint16_t d0 = s->fisb_w_digits, e0 = s->fisb_w_exp_digits;
            int rc;
            if (t <= 12) {
                s->fisb_w_digits = 1;
                s->fisb_w_exp_digits = 0;
                rc = integer_field(item, s, w, 1, out);
            } else if (t <= 17) {
                s->fisb_w_digits = 0;
                s->fisb_w_exp_digits = 0;
                rc = edit_logical(item, s, w, out, ext);
            } else {
                s->fisb_w_digits = 0;
                s->fisb_w_exp_digits = 0;
                copy_chars(item, w, out);
                rc = 0;
            }
            // The state outlives this item and may serve the next one, perhaps a real, so its
            // digit counts are put back on failure as well. A new early return above would skip
            // this.
            s->fisb_w_digits = d0;
            s->fisb_w_exp_digits = e0;
            return rc;
        }
        opt = 0;
        // With FISB_E_G0 set the width was left to the processor, and complete_output has already
        // put the type's default exponent digits in the state, so the explicit-exponent bit is
        // held back.
        if (code == FC_GWDE && !(edit & FISB_E_G0)) opt |= 0x40;
        if (s->fisb_b_flags & FISB_LDIR_EDIT) {
            if (kst::lub_test(b, kst::lub_v_ldio_one_blank)) opt |= 0x4000;
            if (edit & FISB_E_LDIR) opt |= 0x100000;
        } else if (kst::lub_test(b, kst::lub_v_not_f77rtl)) {
            opt |= 0x100000;
        }
        opt |= fixed_opt;
        if (kst::lub_test(b, kst::lub_v_msf_widths)) ext.flags |= 0x01;
        fixed_width = w;
        break;
    }
    case FC_I: case FC_IW: case FC_IWM:
        return integer_field(item, s, w, s->fisb_w_digits, out);
    case FC_L: case FC_LW:
        return edit_logical(item, s, w, out, ext);
    // O, Z and B differ just in the radix; the digits field carries the minimum number of digits.
    case FC_O: case FC_OW: case FC_OWM: return edit_bits(item, w, 8, s->fisb_w_digits, out);
    case FC_Z: case FC_ZW: case FC_ZWM: return edit_bits(item, w, 16, s->fisb_w_digits, out);
    case FC_B: case FC_BW: case FC_BWM: return edit_bits(item, w, 2, s->fisb_w_digits, out);
    default:
        return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
    }
    return format_real(item, s, fixed_width, e, opt, ext, out);
}

}  // namespace

// Writes one edited value to out and returns 0 or a message number. The width is used as it stands
// in the state, so a descriptor without one must go through complete_output first, and out needs
// room for the whole field. The state is not const because G editing changes its digit fields for
// a while.
extern "C" KST_API int for__format_value(const io_item_rec *item, fmt_isb *s, char *out) {
    assert(s->fisb_a_lub != nullptr);
    const int code = s->fisb_b_code;
    // I editing takes none of the options.
    if (code == FC_I || code == FC_IW || code == FC_IWM)
        return integer_field(item, s, static_cast<int32_t>(s->fisb_q_width), s->fisb_w_digits, out);
    return format_other(item, s, out);
}

namespace kst::fmt {

namespace {
bool is_real(uint32_t t) { return kst::items::real_range(t); }
bool is_intlog(uint32_t t) { return kst::items::int_or_logical(t); }
bool is_char(uint32_t t) { return kst::items::character(t); }
// Valid for types 5 to 17 alone, so callers test is_intlog first. Type 9 reads entry 4, a width of
// 12.
int64_t i_width(uint32_t t) { return for__i_fmt_table[t - 5]; }
const fedg_row &fedg(uint32_t t) { return for__fedg_fmt_table[t - 25]; }
// n is the item's length in bytes. A negative table entry marks CHARACTER, which gets three digits
// a byte and at least 7: length 4 gives 12, length 2 gives 7.
int64_t oz_width(uint32_t t, int64_t n) {
    const int w = t < 70 ? for__oz_fmt_table[t] : 0;
    if (w >= 0) return w;
    return 3 * n > 7 ? 3 * n : 7;
}
// As oz_width, with eight digits a byte and at least 17: length 4 gives 32, length 2 gives 17.
int64_t b_width(uint32_t t, int64_t n) {
    const int w = t < 70 ? for__b_fmt_table[t] : 0;
    if (w >= 0) return w;
    return 8 * n > 17 ? 8 * n : 17;
}
}  // namespace

// G editing of an item that is not real: the default width of an integer
// or logical (kGInteger) or the length of a character value (kGCharacter);
// kGNone, with nothing set, for any other type.
enum GOther { kGNone = 0, kGInteger, kGCharacter };
// kGNone is zero, so callers can use the result as a condition. Integers and characters are told
// apart because a character width is the exact length and must not be marked minimal.
GOther g_other_width(fmt_isb *s, uint32_t t, int64_t n) {
    if (is_intlog(t)) {
        s->fisb_q_width = i_width(t);
        return kGInteger;
    }
    if (is_char(t)) {
        s->fisb_q_width = n;
        return kGCharacter;
    }
    return kGNone;
}

// Fills in the width and digits a descriptor leaves out, using the item's type and its length n.
// Returns 0, or a message number when the type does not suit the descriptor. With coerce set, t
// may come back changed; the value itself is not converted here, so the caller has to supply it in
// the new type.
int complete_output(fmt_isb *s, uint32_t &t, int64_t n, bool coerce) {
    const int c = s->fisb_b_code;
    // The tests run in this order for a reason: the code is bounded before it indexes the table,
    // the row is checked for null, and the type is bounded before it indexes the row. Under code
    // 30, type 9 becomes 26, and everything below works with the new type.
    if (coerce && c <= FC_MAX && for__coerce_data_types[c] && t <= 70 && for__coerce_data_types[c][t])
        t = for__coerce_data_types[c][t];
    // Marks left by an earlier item or by list-directed output would change how format_other edits
    // this one, so both are cleared before the descriptor is looked at.
    s->fisb_b_flags &= static_cast<uint8_t>(~FISB_LDIR_EDIT);
    s->fisb_w_edit &= static_cast<uint16_t>(~FISB_E_G0);
    bool minimal = false;
    switch (c) {
    case FC_A:
        s->fisb_q_width = n;
        break;
    case FC_D: case FC_E: case FC_F: case FC_EN: case FC_ES:
        if (!is_real(t)) return FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH;
        s->fisb_q_width = fedg(t).width;
        // EN takes one digit fewer than the others: a four-byte real gets width 15 with 6 digits
        // instead of 7.
        s->fisb_w_digits = static_cast<uint16_t>(fedg(t).digits - (c == FC_EN ? 1 : 0));
        s->fisb_w_exp_digits = fedg(t).exp_digits;
        break;
    case FC_G:
        s->fisb_w_edit |= FISB_E_G0;
        if (is_real(t)) {
            s->fisb_q_width = fedg(t).width;
            s->fisb_w_digits = fedg(t).digits;
            s->fisb_w_exp_digits = fedg(t).exp_digits;
        } else if (!g_other_width(s, t, n)) {
            return FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH;
        }
        break;
    case FC_I:
        if (!is_intlog(t)) return FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH;
        s->fisb_q_width = i_width(t);
        break;
    case FC_L:
        if (!is_intlog(t)) return FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH;
        s->fisb_q_width = 2;
        break;
    case FC_O: case FC_Z:
        s->fisb_q_width = oz_width(t, n);
        break;
    case FC_B:
        s->fisb_q_width = b_width(t, n);
        break;
    case FC_DWD: case FC_EWD: case FC_EWDE: case FC_FWD: case FC_ENWD: case FC_ENWDE: case FC_ESWD:
    case FC_ESWDE: case FC_EX:
        if (s->fisb_q_width == 0) {
            // The item is checked as for every other width.
            if (!is_real(t)) return FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH;
            minimal = true;
            // Zero width asks for the smallest field, so this sets an upper bound that holds the
            // longest value: a four-byte real with 3 digits gets 41 + 3 = 44.
            s->fisb_q_width = fedg(t).exp_allowance + s->fisb_w_digits;
        }
        break;
    case FC_GWD:
        if (s->fisb_q_width == 0) {
            s->fisb_w_edit |= FISB_E_G0;
            if (const GOther k = g_other_width(s, t, n)) {
                minimal = k == kGInteger;
            } else if (is_real(t)) {
                minimal = true;
                s->fisb_q_width = fedg(t).exp_allowance + s->fisb_w_digits;
            }
        }
        break;
    case FC_GWDE:
        if (s->fisb_q_width == 0) {
            s->fisb_w_edit |= FISB_E_G0;
            if (is_real(t)) {
                minimal = true;
                // Unlike FC_GWD, this form starts from the table's full width, 15 for a four-byte
                // real, and fills in the digits when they are zero.
                s->fisb_q_width = fedg(t).width;
                if (s->fisb_w_digits == 0) s->fisb_w_digits = fedg(t).digits;
                s->fisb_w_exp_digits = fedg(t).exp_digits;
            } else if (const GOther k = g_other_width(s, t, n)) {
                minimal = k == kGInteger;
            } else {
                return FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH;
            }
        }
        break;
    case FC_IW: case FC_IWM:
        if (s->fisb_q_width == 0 && is_intlog(t)) {
            minimal = true;
            s->fisb_q_width = i_width(t);
        }
        break;
    case FC_OW: case FC_OWM: case FC_ZW: case FC_ZWM:
        if (s->fisb_q_width == 0) {
            minimal = true;
            s->fisb_q_width = oz_width(t, n);
        }
        break;
    case FC_BW: case FC_BWM:
        if (s->fisb_q_width == 0) {
            minimal = true;
            s->fisb_q_width = b_width(t, n);
        }
        break;
    default:
        break;
    }
    // The field must hold the minimum digits: a four-byte integer under FC_OWM with zero width
    // starts at 12, and 20 required digits raise it to 20.
    if ((c == FC_OWM || c == FC_ZWM || c == FC_BWM) && s->fisb_q_width < s->fisb_w_digits)
        s->fisb_q_width = s->fisb_w_digits;
    if (minimal) {
        s->fisb_w_edit |= FISB_E_MINIMAL;
        const int64_t w = s->fisb_q_width, d = s->fisb_w_digits;
        if (w > 0) {
            // Makes room for the requested digits. Under G six more places are kept, so a
            // four-byte real under FC_GWDE with 12 digits goes from 15 to 18; otherwise one more
            // is enough, so type 9 under FC_IWM with 15 digits goes from 12 to 16.
            if ((s->fisb_w_edit & FISB_E_G0) && d + 6 > w) s->fisb_q_width = d + 6;
            else if (d > w) s->fisb_q_width = d + 1;
        }
    }
    return 0;
}

}  // namespace kst::fmt
