// The common fields of formatted input converted without the general
// scanner, and the one-item sequential READ built on them.
#pragma once
#include <emmintrin.h>
#include <stdint.h>

#include <cstring>

#include "convert/cvtas_atof_fast.h"
#include "for_items.h"
#include "for_units.h"
#include "formatted/for_fmt.h"
#include "lub.h"
#include "records/for_stmt.h"

namespace kst::fmt {

// Blanks before the first other character of the w-character field at f
// (w when all are): eight at a time.
inline int64_t leading_blanks(const char *f, int64_t w) {
    int64_t i = 0;
    for (; i + 8 <= w; i += 8) {
        uint64_t x;
        std::memcpy(&x, f + i, 8);
        x ^= 0x2020202020202020u;
        if (x) return i + (__builtin_ctzll(x) >> 3);
    }
    while (i < w && f[i] == ' ') ++i;
    return i;
}

// An INTEGER(4) under I in a field of 9 to 16 characters that ends in a
// digit: blanks, [sign] and up to ten digits, read in two loads inside the
// field and checked and converted with no branch on where the digits start
// (their count varies from one record to the next, so such a branch would
// mostly be mispredicted).  False for any other field.
[[gnu::always_inline]] inline bool quick_int4_wide(const char *f, int64_t w, void *addr) {
    uint64_t hi, lo;
    std::memcpy(&hi, f, 8);
    std::memcpy(&lo, f + w - 8, 8);
    // The field as the end of a 16-character one whose first characters
    // are blanks: hi gives the characters lo does not hold.
    const unsigned s = static_cast<unsigned>(16 - w) * 8;
    hi = (hi << s) | (0x2020202020202020u & ((uint64_t{1} << s) - 1));
    const __m128i v = _mm_set_epi64x(static_cast<int64_t>(lo), static_cast<int64_t>(hi));
    const __m128i t = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(9)), t);
    const unsigned md = static_cast<unsigned>(_mm_movemask_epi8(digit));
    const unsigned mb = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
    const unsigned mminus = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('-'))));
    const unsigned msign =
        mminus | static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('+'))));
    // One run of at most ten digits closing the field, a sign or a blank
    // just before it and blanks before that.  The lowest digit's bit closes
    // the run exactly when the run reaches bit 15, and is bit 6 or above
    // for at most ten digits (none: no run at all).
    const unsigned low = md & (0u - md), sign_at = low >> 1;
    if (md + low != 0x10000u || low < 0x40u || (md | mb | (msign & sign_at)) != 0xFFFFu) return false;
    // The sixteen places (zero in front of the digits) combined in lanes:
    // pairs, then fours, then eights.
    const __m128i dv = _mm_and_si128(t, digit);
    const __m128i pairs = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(dv, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(10)),
                                        _mm_srli_epi16(dv, 8));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
    const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x00012710));
    const uint64_t m = static_cast<uint64_t>(static_cast<uint32_t>(_mm_cvtsi128_si32(eights))) * 100000000u +
                       static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
    // The sign as 0 or 1, so that a run of mixed signs costs no mispredicted
    // branch: the bound is 2^31 - 1 + neg (m - neg is -1 for "-0"), and
    // (m ^ s) - s with s all ones negates.
    const uint64_t neg = (mminus & sign_at) != 0;
    if (static_cast<int64_t>(m - neg) > INT32_MAX) return false;
    const uint64_t s_all = 0 - neg;
    const int32_t x = static_cast<int32_t>((m ^ s_all) - s_all);
    std::memcpy(addr, &x, 4);
    return true;
}

// An INTEGER(4) under I: [sign] up to ten digits, blanks before and, when
// they count for nothing, after them.  blank_zero() tells BLANK='ZERO'
// (asked only when blanks close the field).
template <class BlankZero>
inline bool quick_int4(BlankZero blank_zero, const char *f, int64_t w, void *addr) {
    // A field closed by blanks fails the run check there and comes below.
    if (w > 8 && w <= 16 && quick_int4_wide(f, w, addr)) return true;
    const char *p = f + leading_blanks(f, w), *last = f + w;
    if (p == last) return false;
    if (last[-1] == ' ') {
        if (blank_zero()) return false;
        while (last[-1] == ' ') --last;
    }
    const bool neg = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    const int64_t n = last - p;
    if (n <= 0 || n > 10) return false;
    uint64_t v = 0;
    if (n >= 8) {
        // Eight digits at once: checked and combined in one word.
        uint64_t x;
        std::memcpy(&x, p, 8);
        if (!kst::cvt::fast::eight_digits(x)) return false;
        v = kst::cvt::fast::parse_eight(x);
        p += 8;
    }
    for (; p < last; ++p) {
        const unsigned dgt = static_cast<unsigned>(*p - '0');
        if (dgt > 9) return false;
        v = v * 10 + dgt;
    }
    if (v > (neg ? uint64_t{1} << 31 : uint64_t{INT32_MAX})) return false;
    const int32_t x = static_cast<int32_t>(neg ? 0 - v : v);
    std::memcpy(addr, &x, 4);
    return true;
}

// A REAL(4) or REAL(8) item under E, ES, EN, D, F or G with a point and at
// most an E exponent, in the default modes (nearest rounding, no scale
// factor, decimal point).
[[gnu::always_inline]] inline bool quick_real(int code, bool blank_zero, const char *f, int64_t w, uint32_t t,
                                              void *addr) {
    switch (code) {
    case FC_EWD: case FC_EWDE: case FC_ESWD: case FC_ESWDE: case FC_ENWD: case FC_ENWDE: case FC_FWD:
    case FC_DWD: case FC_GWD: case FC_GWDE:
        break;
    default:
        return false;
    }
    const char *p = f + leading_blanks(f, w), *end = f + w;
    if (p == end) return false;
    // Blanks may only close the field, and only when they count for nothing.
    const char *last = end;
    while (last[-1] == ' ') --last;
    if (last != end && blank_zero) return false;
    // [sign] digits '.' digits [exponent], scanned and converted in
    // one pass; a point must be there (without one, d digits would be
    // decimals).  Subnormal and out-of-range values are the general path's.
    kst::cvt::fast::Decimal dec;
    bool point;
    if (!kst::cvt::fast::scan_decimal<kst::cvt::fast::Exponent::fortran>(p, last, '.', dec, point) || !point)
        return false;
    if (t == IO_TYPE_REAL4) {
        float x;
        if (!kst::cvt::fast::to_binary(dec, x)) return false;
        std::memcpy(addr, &x, 4);
    } else {
        double x;
        if (!kst::cvt::fast::to_binary(dec, x)) return false;
        std::memcpy(addr, &x, 8);
    }
    return true;
}

// A LOGICAL(4) item under L, or a character one of len bytes under A.
// A true LOGICAL(4) is stored as all ones: a unit whose true is 1 does not come here.
bool quick_text_field(int code, const char *f, int64_t w, uint32_t t, int64_t len, void *addr);

// The modes a plain field is converted under.
struct PlainModes {
    bool blank_zero;   // BLANK='ZERO' (or BZ)
    bool reals;        // nearest rounding, no scale factor, decimal point
};

// The fields above: false, with nothing stored, for any other.
[[gnu::always_inline]] inline bool plain_field(const lub *b, int code, PlainModes m, const char *f, int64_t w,
                                               uint32_t t, int64_t len, void *addr) {
    if (t == IO_TYPE_INT4 && (code == FC_IW || code == FC_IWM || code == FC_I))
        return quick_int4([&m] { return m.blank_zero; }, f, w, addr);
    if (t == IO_TYPE_REAL4 || t == IO_TYPE_REAL8) return m.reals && quick_real(code, m.blank_zero, f, w, t, addr);
    if (t == IO_TYPE_LOGICAL4 && lub_test(b, lub_v_logical_one)) return false;
    return quick_text_field(code, f, w, t, len, addr);
}

// The modes of a READ whose format state block is set up.
inline bool plain_reals(const lub *b, const fmt_isb *s) {
    const uint8_t r = s->fisb_b_round;
    const uint16_t edit = s->fisb_w_edit;
    return (r == 0 || r == 4 || r == 6) && s->fisb_b_scale == 0 &&
           !(((b && b->lub_b_decimal == LUB_DECIMAL_COMMA) || (edit & FISB_E_DC)) && !(edit & FISB_E_DP));
}

// The last step of every READ that ends well: the statement's marks
// cleared (its PAD= mark too), the unit given back (as `how` says it was
// held, when given) and the statement block unlinked.
[[gnu::always_inline]] inline int release_read(lub *b, const units::Hold *how = nullptr) {
    return kst::io::end_statement(b->lub_a_stmt_block, b, static_cast<int>(b->lub_q_unit), io::EofMark::cleared, how);
}

// Result of quick_read_seq when the statement must take the general way.
constexpr int kGeneralRead = -1;

// A formatted sequential READ of one scalar INTEGER(4), REAL(4), REAL(8),
// LOGICAL(4) or character variable under a format of one data edit
// descriptor, on the unit the prologue holds, when the next record is in
// the buffer and its field converts on the short way: the whole statement, its end included (the unit
// given back as `how` says it was held), and its result.  kGeneralRead, with nothing changed that the general way
// would not change the same, for any other statement.
int quick_read_seq(lub *b, uint64_t ctl, const uint8_t *desc, const uint64_t *args, const void *format,
                   const units::Hold &how);

}  // namespace kst::fmt
