// The common fields of formatted input converted without the general
// scanner, and the one-item sequential READ built on them.
#pragma once
#include <stdint.h>

#include <cstring>

#include "convert/cvtas_atof_fast.h"
#include "for_items.h"
#include "formatted/for_fmt.h"
#include "lub.h"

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

// An INTEGER(4) under I: [sign] up to ten digits, blanks before and, when
// they count for nothing, after them.
inline bool quick_int4(bool blank_zero, const char *f, int64_t w, void *addr) {
    const char *p = f + leading_blanks(f, w), *last = f + w;
    if (p == last) return false;
    if (last[-1] == ' ') {
        if (blank_zero) return false;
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

// The modes a plain field is converted under.
struct PlainModes {
    bool blank_zero;   // BLANK='ZERO' (or BZ)
    bool reals;        // nearest rounding, no scale factor, decimal point
};

// A LOGICAL(4) under L: blanks, an optional point, then T or F (either
// case) and anything after; no separator, which would end the field early.
inline bool quick_logical4(const char *f, int64_t w, void *addr) {
    int64_t i = leading_blanks(f, w);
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
inline bool quick_chars(const char *f, int64_t w, int64_t len, void *addr) {
    if (len <= 0) return false;
    char *d = static_cast<char *>(addr);
    if (len >= w) {
        std::memcpy(d, f, static_cast<size_t>(w));
        std::memset(d + w, ' ', static_cast<size_t>(len - w));
    } else {
        std::memcpy(d, f + (w - len), static_cast<size_t>(len));
    }
    return true;
}

// A REAL(4) or REAL(8) item under E, ES, EN, D, F or G with a point and at
// most an E exponent, an INTEGER(4) item under I, a LOGICAL(4) one under L
// or a character one (len bytes) under A.  False, with nothing stored, for
// anything else.
[[gnu::always_inline]] inline bool plain_field(int code, PlainModes m, const char *f, int64_t w, uint32_t t,
                                               int64_t len, void *addr) {
    if (t == IO_TYPE_INT4 && (code == FC_IW || code == FC_IWM || code == FC_I)) return quick_int4(m.blank_zero, f, w, addr);
    if (t == IO_TYPE_CHARACTER) return (code == FC_AW || code == FC_A) && quick_chars(f, w, len, addr);
    if (t == IO_TYPE_LOGICAL4) return (code == FC_LW || code == FC_L) && quick_logical4(f, w, addr);
    const bool single = t == IO_TYPE_REAL4;
    if ((!single && t != IO_TYPE_REAL8) || !m.reals) return false;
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
    if (last != end && m.blank_zero) return false;
    // [sign] digits '.' digits [E [sign] digits], scanned and converted in
    // one pass; a point must be there (without one, d digits would be
    // decimals).  Subnormal and out-of-range values are the general path's.
    kst::cvt::fast::Decimal dec;
    bool point;
    if (!kst::cvt::fast::scan_decimal(p, last, '.', dec, point) || !point) return false;
    if (single) {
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

// The modes of a READ whose format state block is set up.
inline bool plain_reals(const lub *b, const fmt_isb *s) {
    const uint8_t r = s->fisb_b_round;
    const uint16_t edit = s->fisb_w_edit;
    return (r == 0 || r == 4 || r == 6) && s->fisb_b_scale == 0 &&
           !(((b && b->lub_b_decimal == LUB_DECIMAL_COMMA) || (edit & FISB_E_DC)) && !(edit & FISB_E_DP));
}

// Result of quick_read_seq when the statement must take the general way.
constexpr int kGeneralRead = -1;

// A formatted sequential READ of one scalar INTEGER(4), REAL(4), REAL(8),
// LOGICAL(4) or character variable under a format of one data edit descriptor, on the unit the
// prologue holds, when the next record is in the buffer and its field
// converts on the short way: the whole statement, its end included, and
// its result.  kGeneralRead, with nothing changed that the general way
// would not change the same, for any other statement.
int quick_read_seq(lub *b, uint64_t ctl, const uint8_t *desc, const uint64_t *args, const void *format);

}  // namespace kst::fmt
