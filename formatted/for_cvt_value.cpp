// Input conversion of one field under a data edit descriptor: the text of
// the field into the value of one item (or one part of a complex item).
// Formatted, list-directed and namelist input all come through here.
#include <cstdint>
#include <cstring>

#include "cvt.h"
#include "cvt_ieee.h"
#include "for_msg.h"
#include "for_units.h"
#include "formatted/for_cvt_value.h"
#include "formatted/for_fmt.h"
#include "lub.h"
#include "platform/fast_mem.h"

namespace {

constexpr uint32_t kCvtAlways = 0x80000000u, kBlankZero = 0x40, kBlankSkip = 0x02;

// Rounding bits of the real converters by ROUND= mode (1 UP, 2 DOWN, 3
// ZERO, 5 COMPATIBLE; NEAREST and PROCESSOR_DEFINED take none).
constexpr uint32_t kRoundBits[8] = {0, 0x1000000u, 0x800000u, 0x400000u, 0, 0x1800000u, 0, 0};

enum class kind : uint8_t { none, chars, integer, logical, bits, real };

// What a base code converts, before the item's type is looked at.
constexpr kind code_kind(unsigned c) {
    switch (c) {
    case FC_A: case FC_LIT: case FC_AW: return kind::chars;
    case FC_I: case FC_IW: case FC_IWM: return kind::integer;
    case FC_L: case FC_LW: return kind::logical;
    case FC_O: case FC_OW: case FC_OWM: case FC_Z: case FC_ZW: case FC_ZWM:
    case FC_B: case FC_BW: case FC_BWM: return kind::bits;
    case FC_D: case FC_E: case FC_F: case FC_DWD: case FC_EWD: case FC_EWDE: case FC_FWD:
    case FC_EN: case FC_ENWD: case FC_ENWDE: case FC_ES: case FC_ESWD: case FC_ESWDE: case FC_EX:
        return kind::real;
    default: return kind::none;   // G goes by the item

    }
}

constexpr bool is_g(unsigned c) { return c == FC_G || c == FC_GWD || c == FC_GWDE; }

// G takes the conversion of the item's type.
constexpr kind g_kind(uint32_t t) {
    if (t >= IO_TYPE_INT1 && t <= IO_TYPE_UINT8) return kind::integer;
    if (t >= IO_TYPE_LOGICAL4 && t <= IO_TYPE_LOGICAL8) return kind::logical;
    if (t == IO_TYPE_CHARACTER) return kind::chars;
    return kind::real;
}

constexpr bool is_int_or_logical(uint32_t t) { return t >= IO_TYPE_INT1 && t <= IO_TYPE_LOGICAL8; }
constexpr bool is_single(uint32_t t) {
    return t == IO_TYPE_REAL4 || t == IO_TYPE_COMPLEX8 || t == IO_TYPE_COMPLEX8B;
}
constexpr bool is_double(uint32_t t) {
    return t == IO_TYPE_REAL8 || t == IO_TYPE_COMPLEX16 || t == IO_TYPE_COMPLEX16B;
}
constexpr bool is_quad(uint32_t t) { return t == IO_TYPE_REAL16 || t == IO_TYPE_COMPLEX32; }

// Bytes of an integer or logical kind.
constexpr int int_size(uint32_t t) {
    switch (t) {
    case IO_TYPE_INT1: case IO_TYPE_UINT1: case IO_TYPE_LOGICAL1: return 1;
    case IO_TYPE_INT2: case IO_TYPE_UINT2: case IO_TYPE_LOGICAL2: return 2;
    case IO_TYPE_INT8: case IO_TYPE_UINT8: case IO_TYPE_LOGICAL8: return 8;
    default: return 4;
    }
}

// Bytes of one value of the item (a complex item: of one part); 0 for the
// types with no IEEE or integer layout.
int64_t part_size(const io_item_rec *item) {
    const uint32_t t = item->type;
    if (is_int_or_logical(t)) return int_size(t);
    if (is_single(t)) return 4;
    if (is_double(t)) return 8;
    if (is_quad(t)) return 16;
    if (t == IO_TYPE_CHARACTER) return item->elem > 0 ? item->elem : -1;
    return 0;
}

// The range checks of the small kinds: nothing when the conversion failed,
// else the value when it fits and 0 with an overflow when it does not.
inline void store_small(int64_t v, int64_t lo, int64_t hi, int size, void *target, int *status) {
    if (*status != CVT_OK) return;
    if (v < lo || v > hi) {
        v = 0;
        *status = CVT_OVERFLOW;
    }
    if (size == 1) {
        const int8_t b = static_cast<int8_t>(v);
        std::memcpy(target, &b, 1);
    } else {
        const int16_t h = static_cast<int16_t>(v);
        std::memcpy(target, &h, 2);
    }
}

// A field holding a sign but no digit is not an integer (the converter
// reads it as 0; so does an all-blank field, which is valid).
bool sign_without_digit(const char *text, int32_t w) {
    bool sign = false;
    for (int32_t i = 0; i < w; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') return false;
        if (c == '+' || c == '-') sign = true;
    }
    return sign;
}

bool all_blank(const char *text, int32_t w) {
    for (int32_t i = 0; i < w; ++i)
        if (text[i] != ' ') return false;
    return true;
}

int read_integer(const char *text, int32_t w, uint32_t t, cvt_options blank, void *target) {
    int st;
    int64_t v64 = 0;
    switch (t) {
    case IO_TYPE_INT1: case IO_TYPE_LOGICAL1: case IO_TYPE_INT2: case IO_TYPE_LOGICAL2: {
        int32_t v = 0;
        st = cvt_text_to_integer(text, w, blank, &v);
        const bool one = int_size(t) == 1;
        store_small(v, one ? INT8_MIN : INT16_MIN, one ? INT8_MAX : INT16_MAX, one ? 1 : 2, target, &st);
        v64 = v;
        break;
    }
    case IO_TYPE_UINT1: case IO_TYPE_UINT2: {
        uint32_t v = 0;
        st = cvt_text_to_unsigned(text, w, 10, blank, &v);
        store_small(v, 0, t == IO_TYPE_UINT1 ? UINT8_MAX : UINT16_MAX, t == IO_TYPE_UINT1 ? 1 : 2, target, &st);
        v64 = v;
        break;
    }
    case IO_TYPE_INT4: case IO_TYPE_LOGICAL4: case IO_TYPE_LOGICAL4B: {
        int32_t v = 0;
        st = cvt_text_to_integer(text, w, blank, &v);
        if (st == CVT_OK) std::memcpy(target, &v, 4);
        v64 = v;
        break;
    }
    case IO_TYPE_UINT4: {
        uint32_t v = 0;
        st = cvt_text_to_unsigned(text, w, 10, blank, &v);
        if (st == CVT_OK) std::memcpy(target, &v, 4);
        v64 = v;
        break;
    }
    case IO_TYPE_UINT8: {
        uint64_t v = 0;
        st = cvt_text_to_unsigned64(text, w, 10, blank, &v);
        if (st == CVT_OK) std::memcpy(target, &v, 8);
        v64 = v != 0;
        break;
    }
    default: {   // INTEGER(8), LOGICAL(8)
        int64_t v = 0;
        st = cvt_text_to_integer64(text, w, blank, &v);
        if (st == CVT_OK) std::memcpy(target, &v, 8);
        v64 = v;
        break;
    }
    }
    if (st == CVT_OK && v64 == 0 && sign_without_digit(text, w)) st = CVT_INVALID_TEXT;
    return st;
}

// true_is_one: the unit stores .TRUE. as 1 rather than all ones.
int read_logical(const char *text, int32_t w, uint32_t t, void *target, bool true_is_one) {
    // A logical field must hold T or F; the converter reads a blank one as false.
    if (w > 0 && all_blank(text, w)) return CVT_INVALID_TEXT;
    const int size = int_size(t);
    if (size == 8) {
        int64_t v = 0;
        const int st = cvt_text_to_boolean64(text, w, 0x4000000, &v);
        if (true_is_one && v) v = 1;
        if (st == CVT_OK) std::memcpy(target, &v, 8);
        return st;
    }
    int32_t v = 0;
    int st = cvt_text_to_boolean(text, w, 0x4000000, &v);
    if (true_is_one && v) v = 1;
    if (size == 4) {
        if (st == CVT_OK) std::memcpy(target, &v, 4);
        return st;
    }
    store_small(v, size == 1 ? INT8_MIN : INT16_MIN, size == 1 ? INT8_MAX : INT16_MAX, size, target, &st);
    return st;
}

bool true_is_one(const lub *b) { return b && kst::lub_test(b, kst::lub_v_logical_one); }

int read_bits(const char *text, int32_t w, const io_item_rec *item, int radix, cvt_options blank) {
    const int64_t size = part_size(item);
    if (size == 0) {
        uint32_t v = 0;
        const int st = cvt_text_to_unsigned(text, w, radix, blank, &v);
        if (st == CVT_OK) std::memcpy(item->addr, &v, 4);
        return st;
    }
    if (size < 0) return CVT_INVALID_TEXT;   // a character item of no length
    if (size <= 2) {
        uint32_t v = 0;   // a zeroed temporary, then the range check
        int st = cvt_text_to_data(text, w, 4, radix, blank, &v);
        store_small(v, 0, size == 1 ? UINT8_MAX : UINT16_MAX, int(size), item->addr, &st);
        return st;
    }
    const int32_t n = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
    return size == 8 ? cvt_text_to_data64(text, w, n, radix, blank, item->addr)
                     : cvt_text_to_data(text, w, n, radix, blank, item->addr);
}

// A character field: the leading characters when the item is at least as
// long (blank-padded), else the trailing ones (the leading ones for a
// list-directed logical field).
void read_chars(const char *text, int64_t w, const io_item_rec *item, bool logical_field) {
    const int64_t n = part_size(item);
    if (n <= 0) return;
    char *dst = static_cast<char *>(item->addr);
    if (n >= w) {
        if (w > 0) kst::platform::fast_memcpy(dst, text, static_cast<size_t>(w));
        kst::platform::fast_memset(dst + (w > 0 ? w : 0), ' ', static_cast<size_t>(n - (w > 0 ? w : 0)));
    } else {
        kst::platform::fast_memcpy(dst, logical_field ? text : text + (w - n), static_cast<size_t>(n));
    }
}

// An IEEE single, double or quadruple item (the caller checks the type).
int read_real(const char *text, int32_t w, const fmt_isb *s, const io_item_rec *item, uint32_t opt,
              extended_options ext) {
    const uint32_t t = item->type;
    const int32_t k = s->fisb_b_scale, d = s->fisb_w_digits;
    if (s->fisb_b_flags & FISB_LOGICAL_FIELD) {
        // A list-directed T or F for a real item.
        const bool f = w > 0 && (text[0] == 'F' || text[0] == 'f');
        if (is_single(t)) {
            const float v = f ? 0.0f : -1.0f;
            std::memcpy(item->addr, &v, 4);
        } else if (is_double(t)) {
            const double v = f ? 0.0 : -1.0;
            std::memcpy(item->addr, &v, 8);
        } else {
            const __float128 v = f ? 0.0Q : -1.0Q;
            std::memcpy(item->addr, &v, 16);
        }
        return CVT_OK;
    }
    if (is_double(t)) return cvt_text_to_ieee_t_ex(text, w, k, d, opt, item->addr, ext);
    if (is_single(t)) return cvt_text_to_ieee_s_ex(text, w, k, d, opt, item->addr, ext);
    return cvt_text_to_ieee_x_ex(text, w, k, d, opt, item->addr, ext);
}

}  // namespace

extern "C" KST_API int for__cvt_value(const fmt_isb *s, const char *text, const io_item_rec *item) {
    const unsigned code = s->fisb_b_code;
    if (code < FC_A || code > FC_EX) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
    const lub *b = s->fisb_a_lub;
    const uint32_t t = item->type;
    const int32_t w = static_cast<int32_t>(s->fisb_q_width);
    const cvt_options blank = (s->fisb_b_modes & FISB_BZ) ? kBlankZero : kBlankSkip;
    const kind k = is_g(code) ? g_kind(t) : code_kind(code);

    int st;
    switch (k) {
    case kind::chars:
        read_chars(text, s->fisb_q_width, item, s->fisb_b_flags & FISB_LOGICAL_FIELD);
        return 0;
    case kind::integer:
        if (!is_int_or_logical(t)) return FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH;
        st = (s->fisb_b_flags & FISB_LOGICAL_FIELD) ? read_logical(text, w, t, item->addr, true_is_one(b))
                                                     : read_integer(text, w, t, blank, item->addr);
        break;
    case kind::logical:
        if (!is_int_or_logical(t)) return FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH;
        st = read_logical(text, w, t, item->addr, true_is_one(b));
        break;
    case kind::bits: {
        const int radix = (code == FC_O || code == FC_OW || code == FC_OWM) ? 8
                          : (code == FC_Z || code == FC_ZW || code == FC_ZWM) ? 16 : 2;
        st = read_bits(text, w, item, radix, blank);
        break;
    }
    case kind::real: {
        if (!is_single(t) && !is_double(t) && !is_quad(t)) return FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH;
        extended_options ext{4, 0};
        const uint16_t edit = s->fisb_w_edit;
        if (((b && b->lub_b_decimal == LUB_DECIMAL_COMMA) || (edit & FISB_E_DC)) && !(edit & FISB_E_DP))
            ext.flags = 0x04;
        // Blanks follow BLANK= in every real field, an Ew.dEe one included.
        uint32_t opt = kCvtAlways | blank;
        const uint8_t r = s->fisb_b_round;
        if (r < 8) opt |= kRoundBits[r];
        // Scanner rules a request may ask for (the statements' requests never do).
        opt |= uint32_t(s->fisb_b_opt_bits & 0x40) << 6 | uint32_t(s->fisb_b_opt_bits & 0x80) << 4 |
               uint32_t(s->fisb_b_state & 0x01) << 13 | uint32_t(s->fisb_b_state & 0x04) << 8 |
               uint32_t(s->fisb_b_state & 0x08) << 11;
        st = read_real(text, w, s, item, opt, ext);
        break;
    }
    default:
        return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
    }
    switch (st) {
    case CVT_OK: case CVT_NAN: case CVT_INFINITY:
        return 0;
    case CVT_FIELD_OVERFLOW:   // on input: not a valid number
        if (b && b->lub_b_stmt_kind == FOR_STMT_READ_LIS) return FOR_MSG_LIST_DIRECTED_I_O_SYNTAX_ERROR;
        if (b && b->lub_b_stmt_kind == FOR_STMT_READ_NML) return FOR_MSG_SYNTAX_ERROR_IN_NAMELIST_INPUT;
        return FOR_MSG_INPUT_CONVERSION_ERROR;
    default:
        return FOR_MSG_INPUT_CONVERSION_ERROR;
    }
}
