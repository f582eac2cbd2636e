// F, E, D, EN, ES, G and EX editing of IEEE values, with the NaN and
// Infinity forms.  Digits come from the digit generator; this file only
// lays out signs, points, exponents, blanks and asterisks.
#include "convert/cvt_ieee_to_text.h"

#include <stdlib.h>
#include <string.h>

#include "convert/cvtas_quick_digits.h"
#include "cvt.h"
#include "for_core.h"

namespace kst::cvt {
namespace {

enum : uint32_t {
    OPT_E = 0x1, OPT_F = 0x2, OPT_D = 0x4, OPT_SP = CVT_OPT_PLUS, OPT_EXPW = 0x40, OPT_TRIM = 0x80,
    OPT_MINIMAL = 0x100, OPT_EN = 0x200, OPT_ES = 0x400, OPT_HEX = 0x800,
    OPT_G_ZERO_F = 0x4000, OPT_G_ZERO_F2 = 0x100000,
};
enum : uint32_t {
    XF_RANGE = 0x1, XF_MINUS_ZERO = 0x2, XF_COMMA = 0x4, XF_COMPACT = 0x8, XF_NATURAL = 0x10,
    XF_MINUS_ROUNDED = 0x40,
};

// Digit area: a local one for ordinary fields, a larger one from the
// library's allocator only for very wide fields.
class digit_area {
public:
    explicit digit_area(int64_t need) {
        if (need <= int64_t(sizeof local_)) {
            p_ = local_;
            return;
        }
        void *blk = nullptr;
        if (for__get_vm(need, 0, &blk) != 0) blk = nullptr;
        heap_ = blk != nullptr;
        p_ = static_cast<char *>(blk);
    }
    ~digit_area() {
        if (heap_) for__free_vm(p_);
    }
    digit_area(const digit_area &) = delete;
    digit_area &operator=(const digit_area &) = delete;
    char *get() const { return p_; }

private:
    char local_[128];
    char *p_ = nullptr;
    bool heap_ = false;
};

struct digits {
    const char *s = "";
    int32_t count = 0;
    char at(int32_t i) const { return (i >= 0 && i < count) ? s[i] : '0'; }
};

// dst[0 .. len-1] = digits from..from+len-1, '0' past the produced ones.
inline void copy_digits(char *dst, const digits &dg, int32_t from, int32_t len) {
    if (len <= 0) return;
    int32_t avail = dg.count - from;
    if (avail < 0) avail = 0;
    if (avail > len) avail = len;
    if (avail) memcpy(dst, dg.s + from, size_t(avail));
    if (avail < len) memset(dst + avail, '0', size_t(len - avail));
}

inline int ndec(int32_t v) {
    uint32_t a = v < 0 ? uint32_t(-int64_t(v)) : uint32_t(v);
    int n = 1;
    while (a >= 10) { a /= 10; ++n; }
    return n;
}

inline void stars(char *text, int32_t n) { memset(text, '*', size_t(n)); }

// Sign code of a result whose digits are all zero.
inline int zero_sign(bool exact_zero, int32_t cls, uint32_t xf, uint32_t opt) {
    if (cls >= 0) return (opt & OPT_SP) ? 1 : -1;
    if ((exact_zero && (xf & XF_MINUS_ZERO)) || (!exact_zero && (xf & XF_MINUS_ROUNDED))) return -3;
    return -1;
}

// 1 <= |v| < 10^7, exactly.
bool in_g_range(const decoded_real &v) {
    int bl = 0;
    for (u128 t = v.m; t; t >>= 1) ++bl;
    int32_t top = bl + v.e2;   // 2^(top-1) <= |v| < 2^top
    if (top < 1) return false;
    if (top <= 23) return true;
    if (top >= 25) return false;
    if (v.e2 >= 0) return (v.m << v.e2) < 10000000;
    return v.m < (u128(10000000) << -v.e2);
}

int special(const decoded_real &v, int32_t w, uint32_t opt, char *text, uint32_t xf, bool etype,
            int32_t *width) {
    char name[16];
    digit_run named;
    cvtas_generate(v, {.ndig = 9, .frac = 0, .options = opt | 0x40000001u, .buf = name}, &named);
    int32_t len = named.exp;   // the name's length
    bool compact = etype && (xf & XF_COMPACT);
    bool minimal = opt & OPT_MINIMAL;
    memset(text, ' ', size_t(w));
    if (v.kind == decoded_real::nan) {
        if (compact) *width = len;
        if (w < len) {
            stars(text, w);
            return compact ? 14 : 10;
        }
        memcpy(minimal ? text : text + (w - len), name, size_t(len));
        return 10;
    }
    int32_t s = (v.neg || (opt & OPT_SP)) ? 1 : 0;
    if (!(w >= 8 + s && !compact)) len = 3;
    if (s + len > w) {
        stars(text, w);
        *width = w;
        return compact ? 14 : 12;
    }
    char *dst = minimal ? text : text + (w - s - len);
    if (s) *dst++ = v.neg ? '-' : '+';
    memcpy(dst, name, size_t(len));
    *width = s + len;
    return 12;
}

// The common fields in one pass: a finite nonzero binary32 or binary64
// value, no trimming, hex, minimal or compact forms, a field of at most 61
// characters (what the general layout holds without allocating).  Returns
// -1 where the general layout has to decide.
constexpr uint32_t kQuickOff = OPT_HEX | OPT_TRIM | OPT_MINIMAL | 0x10000000u;

inline char *put_exponent(char *p, int32_t X, int ed) {
    uint32_t ax = uint32_t(X < 0 ? -X : X);
    *p++ = X < 0 ? '-' : '+';
    if (ed == 2) {
        quick::put2(p, ax);
        return p + 2;
    }
    for (int i = ed - 1; i >= 0; --i) {
        p[i] = char('0' + ax % 10);
        ax /= 10;
    }
    return p + ed;
}

// A field that cannot hold the value: n asterisks, status 2.
// Exponent digits of an E-type field outside the width option, its
// exponent needing m digits: Ee gives at least e (and 2); none gives 2, or
// 3 in place of the letter (m > 3 does not fit and is the caller's).
__attribute__((always_inline)) inline int exponent_digits(bool given, int32_t e, int m, bool &letter) {
    if (given) {
        const int ed = e > m ? e : m;
        return ed < 2 ? 2 : ed;
    }
    if (m == 3) {
        letter = false;
        return 3;
    }
    return 2;
}

inline int quick_stars(char *text, int32_t n, int32_t *width, int32_t wtot) {
    quick::fill_run(text, '*', size_t(n));
    *width = wtot;
    return 2;
}

// E, D and ES (k = 1 given by the caller) with n significant digits.
__attribute__((always_inline)) inline int quick_e(const decoded_real &v, const real_edit &r, int32_t k,
                                                  int32_t d, int32_t e, const quick::result &q) {
    const int32_t w = r.w;
    const uint32_t opt = r.options, xf = r.xflags;
    char *const text = r.text;
    int32_t *const width = r.width;
    const int32_t X = q.exp - k;
    const int m = X > -10 && X < 10 ? 1 : (X > -100 && X < 100 ? 2 : ndec(X));
    int ed;
    bool letter = true;
    if (opt & OPT_EXPW) {
        ed = e == 0 ? m : e;
        if (e > 0 && m > e) return quick_stars(text, w, width, w);
    } else {
        if (e == 0 && m > 3) return quick_stars(text, w, width, w);
        ed = exponent_digits(e != 0, e, m, letter);
    }
    const bool sign = v.neg | ((opt & OPT_SP) != 0);   // no branch on the sign
    const bool mand_zero = k <= 0 && d == 0;
    const int32_t L = (k > 0 ? d + 1 : d) + 2 + ed + (letter ? 1 : 0) + (mand_zero ? 1 : 0) + (sign ? 1 : 0);
    if (L > w) return quick_stars(text, w, width, w);
    const int32_t right = ed + 2 + (letter ? 1 : 0) + (k > 0 ? d - k + 1 : d);
    const bool zero = k <= 0 && (mand_zero || w - right > (sign ? 1 : 0));
    const int32_t need = right + (k > 0 ? k : (zero ? 1 : 0)) + (sign ? 1 : 0);
    const char point = (xf & XF_COMMA) ? ',' : '.';
    char *p = text + (w - need);
    quick::fill_run(text, ' ', size_t(w - need));
    // The sign's place is stored either way (what follows overwrites it):
    // no branch on the value's sign.
    *p = v.neg ? '-' : '+';
    p += sign;
    if (k > 0) {
        quick::copy_run(p, q.s, size_t(k));
        p += k;
        *p++ = point;
        quick::copy_run(p, q.s + k, size_t(d - k + 1));
        p += d - k + 1;
    } else {
        if (zero) *p++ = '0';
        *p++ = point;
        quick::fill_run(p, '0', size_t(-k));
        p += -k;
        quick::copy_run(p, q.s, size_t(d + k));
        p += d + k;
    }
    if (letter) *p++ = (opt & OPT_D) ? 'D' : 'E';
    put_exponent(p, X, ed);
    *width = L;
    return 0;
}

// The F form inside a field: w characters (the field's, less a G form's
// blanks), d digits after the point, i integer digits.
struct f_layout {
    int32_t w, d, i;
};

// F with the digits of value * 10^k laid out as f says, in the field r
// asks for (the G blanks included).
__attribute__((always_inline)) inline int quick_f(const decoded_real &v, const real_edit &r, f_layout f,
                                                  const char *dg) {
    const int32_t w = f.w, wtot = r.w, d = f.d, i = f.i, p_max = r.p;
    const uint32_t opt = r.options, xf = r.xflags;
    char *const text = r.text;
    int32_t *const width = r.width;
    const bool sign = v.neg | ((opt & OPT_SP) != 0);   // no branch on the sign
    int32_t L = d + 1 + (sign ? 1 : 0) + (i > 0 ? i : (d == 0 ? 1 : 0));
    if (i == 0 && d > 0 && L < w) ++L;
    // A G field's F form that overflows stars the whole field, its blanks too.
    if (L > w || (p_max > 0 && i > p_max)) return quick_stars(text, wtot, width, wtot);
    const bool zero = i <= 0 && (d == 0 || w - (d + 1) > (sign ? 1 : 0));
    const int32_t need = d + 1 + (i > 0 ? i : (zero ? 1 : 0)) + (sign ? 1 : 0);
    if (need > w) return -1;
    const char point = (xf & XF_COMMA) ? ',' : '.';
    char *p = text + (w - need);
    // Blanks up to the point, a length the format fixes; the sign and the
    // integer digits then overwrite their places without a branch.
    quick::fill_run(text, ' ', size_t(w - d - 1));
    *p = v.neg ? '-' : '+';
    p += sign;
    if (i > 0) {
        quick::copy_run(p, dg, size_t(i));
        p += i;
        *p++ = point;
        quick::copy_run(p, dg + i, size_t(d));
    } else {
        if (zero) *p++ = '0';
        *p++ = point;
        quick::fill_run(p, '0', size_t(-i));
        quick::copy_run(p - i, dg, size_t(d + i));
    }
    *width = w;
    return 0;
}

// The one-product digits, else the generator's into the same scratch;
// false when no digit is kept (or the scratch is too small).
__attribute__((always_inline)) inline bool field_digits(const decoded_real &v, unsigned mode,
                                                        bool fixed, int32_t n, int32_t cap,
                                                        char *tmp, quick::result *q) {
    if (__builtin_expect(quick::digits(uint64_t(v.m), v.e2, v.neg, mode, fixed, n, cap, tmp, q), 1))
        return q->ndigits > 0;
    if (n > 40 || cap > 60) return false;
    digits_result r = generate_digits(v.m, v.e2, v.neg, mode, fixed, n, cap, tmp);
    *q = {tmp, r.exp, r.ndigits, r.carried};
    return r.ndigits > 0;
}

// F of a nonzero value whose digits all rounded away.
int quick_f_zero(const decoded_real &v, int32_t w, int32_t d, uint32_t opt, char *text,
                 uint32_t xf, int32_t *width) {
    const bool minus = v.neg && (xf & XF_MINUS_ROUNDED);
    const bool sign_due = minus || (opt & OPT_SP);
    const bool sign_char = minus || (!v.neg && (opt & OPT_SP));
    int32_t L = d + 1 + (sign_due ? 1 : 0) + (d == 0 ? 1 : 0);
    if (d > 0 && L < w) ++L;
    if (L > w) return -1;
    const bool zero = d == 0 || w - (d + 1) > (sign_due ? 1 : 0);
    const int32_t need = d + 1 + (zero ? 1 : 0) + (sign_char ? 1 : 0);
    if (need > w) return -1;
    const char point = (xf & XF_COMMA) ? ',' : '.';
    char *p = text + (w - need);
    quick::fill_run(text, ' ', size_t(w - need));
    if (sign_char) *p++ = minus ? '-' : '+';
    if (zero) *p++ = '0';
    *p++ = point;
    quick::fill_run(p, '0', size_t(d));
    *width = w;
    return 0;
}

__attribute__((always_inline)) inline int quick_edit(const decoded_real &v, const real_edit &r) {
    const int32_t w = r.w;
    int32_t k = r.k, d = r.d, e = r.e;
    const uint32_t opt = r.options, xf = r.xflags;
    if ((opt & kQuickOff) || (xf & (XF_COMPACT | XF_NATURAL)) || v.fmt == 2 || w > 61 || d > 59 ||
        (v.kind != decoded_real::normal && v.kind != decoded_real::subnormal))
        return -1;
    const unsigned mode = option_round_mode(opt);
    char tmp[64];
    quick::result q{tmp, 0, -1, false};   // ndigits -1: nothing made yet
    if (e < 0) e = 0;
    enum { form_e, form_f, form_g } form;
    bool fixed = false;
    int32_t n, cap;
    if (opt & (OPT_E | OPT_ES | OPT_EN)) {
        if (opt & OPT_F) return -1;
        if (opt & OPT_EN) d += 2;   // kept by ES, which wins over EN
        if (opt & OPT_ES) {
            k = 1;
        } else if (opt & OPT_EN) {
            if (d < 2) return -1;   // no room for three integer digits
            // Digits for three integer places, then as many fewer as the
            // exponent leaves integer digits short of three (one back if
            // that rounding carried into the next power of ten).
            if (!field_digits(v, mode, false, d + 1, d + 1, tmp, &q)) return -1;
            const int32_t x = q.exp;
            int32_t kk = ((x - 1) % 3 + 3) % 3 + 1, d2 = d;
            if (kk < 3) {
                d2 -= 3 - kk;
                if (!field_digits(v, mode, false, d2 + 1, d2 + 1, tmp, &q)) return -1;
                if (q.exp != x) {
                    ++kk;
                    ++d2;
                    q.s[q.ndigits++] = '0';
                }
            }
            return quick_e(v, r, kk, d2, e, q);
        }
        if (!(-d < k && k < d + 2)) return -1;
        form = form_e;
        n = cap = k > 0 ? d + 1 : d + k;
    } else if (opt & OPT_F) {
        if (w < 2 || d < 0 || d + k < 0) return -1;
        // More digits before the point than the field holds: no need to make them.
        const int32_t lz = __builtin_clzll(uint64_t(v.m));
        if (int64_t((int64_t(63 + v.e2 - lz) * 1292913986LL) >> 32) + 1 + d + k > w - 1)
            return quick_stars(r.text, w, r.width, w);
        form = form_f;
        fixed = true;
        n = d + k;
        cap = w - 1;
    } else {
        // G (not by exact range): the value rounded to d significant digits picks the form.
        if (d < 1 || (xf & XF_RANGE)) return -1;
        form = form_g;
        n = cap = d;
        // A value far outside the F range takes the E form whatever its d
        // digits round to: with a scale factor, whose E form wants d + 1
        // digits, those are the only ones made.  The estimate from the
        // binary exponent is exact or one low, and rounding adds at most one.
        if (k > 0 && k < d + 2) {
            const int32_t lz = __builtin_clzll(uint64_t(v.m));
            const int32_t x = int32_t((int64_t(63 + v.e2 - lz) * 1292913986LL) >> 32) + 1;
            if (x > d || x < -2) {
                if (!field_digits(v, mode, false, d + 1, d + 1, tmp, &q)) return -1;
                return quick_e(v, r, k, d, e, q);
            }
        }
    }
    if (!field_digits(v, mode, fixed, n, cap, tmp, &q))
        return form == form_f && q.ndigits == 0 && n <= 40 ? quick_f_zero(v, w, d, opt, r.text, xf, r.width) : -1;
    if (form == form_f) return quick_f(v, r, {.w = w, .d = d, .i = k + q.exp}, q.s);
    if (form == form_e) return quick_e(v, r, k, d, e, q);
    if (q.exp < 0 || q.exp > d) {   // G as E: with a scale factor, its own digit count
        if (k != 0) {
            if (!(-d < k && k < d + 2)) return -1;
            const int32_t n2 = k > 0 ? d + 1 : d + k;
            if (!field_digits(v, mode, false, n2, n2, tmp, &q)) return -1;
        }
        return quick_e(v, r, k, d, e, q);
    }
    const int32_t gblank = ((opt & OPT_EXPW) && e == 0) ? ndec(q.exp) + 2 : (e > 0 ? e + 2 : 4);
    const int32_t fwid = w - gblank;
    if (fwid < 1) return -1;
    quick::fill_run(r.text + fwid, ' ', size_t(gblank));
    return quick_f(v, r, {.w = fwid, .d = d - q.exp, .i = q.exp}, q.s);
}

}  // namespace

// Kept out of line: inlined, its register pressure would spill the short path.
__attribute__((noinline)) int ieee_to_text_general(const decoded_real &v, const real_edit &r);

int ieee_to_text(const decoded_real &v, const real_edit &r) {
    if (r.w > 0) {
        int st = quick_edit(v, r);
        if (st >= 0) return st;
    }
    return ieee_to_text_general(v, r);
}

int ieee_to_text_general(const decoded_real &v, const real_edit &r) {
    const int32_t w = r.w, p = r.p;
    int32_t k = r.k, d = r.d, e = r.e;
    uint32_t opt = r.options;
    const uint32_t xf = r.xflags;
    char *const text = r.text;
    int32_t *const width = r.width;
    if (w <= 0) return 6;
    *width = w;
    if (e < 0) e = 0;   // no exponent width can be negative: taken as not given
    const bool exact_zero = v.kind == decoded_real::zero;
    const bool finite = v.kind != decoded_real::nan && v.kind != decoded_real::infinity;
    if ((opt & OPT_F) && w == 1) {
        text[0] = '*';
        return 2;
    }
    int64_t big = int64_t(w) > int64_t(d) + 2 ? int64_t(w) : int64_t(d) + 2;
    digit_area area(big < 62 ? 128 : 2 * (big + 2) + 4);
    char *buf = area.get();
    if (!buf) return 2;

    const int32_t caller_d = d;
    if (opt & OPT_EN) {
        opt |= OPT_E;
        k = 3;
        d += 2;
    }
    if (opt & OPT_ES) {   // ES wins over EN when both are given
        opt = (opt | OPT_E) & ~uint32_t(OPT_EN);
        k = 1;
    }
    const uint32_t gen_opt = opt & ~uint32_t(OPT_E | OPT_F);
    digit_run run;
    int32_t &first = run.first, &end = run.end, &x = run.exp, &cls = run.cls;

    // G: choose the F or the E form.
    bool probe_ran = false, probe_nonneg = false, reuse_probe = false, long_ready = false;
    constexpr int32_t kLongDigits = 64;   // d + 1 digits of the pair, past the probe's
    int32_t long_x = 0;
    int32_t gblank = 0;
    if (!(opt & (OPT_E | OPT_F))) {
        if (exact_zero) {
            if (!(opt & (OPT_G_ZERO_F | OPT_G_ZERO_F2)) || (d == 0 && !(xf & XF_RANGE))) {
                opt |= OPT_E;   // Gw.0 edits a zero as kPEw.0
            } else {
                opt |= OPT_F;
                k = 0;
                if (!(xf & XF_RANGE)) {
                    gblank = e > 0 ? e + 2 : 4;
                    --d;
                }
            }
        } else if ((xf & XF_RANGE) && !(opt & OPT_G_ZERO_F2)) {
            if (finite && in_g_range(v)) {
                opt |= OPT_F;
                k = 0;
            } else {
                opt |= OPT_E;
            }
        } else if (!finite) {
            probe_ran = true;
            probe_nonneg = !v.neg;
            opt |= OPT_E;
        } else {
            // The value rounded to d significant digits decides.
            probe_ran = true;
            probe_nonneg = !v.neg;
            int st;
            // With k > 0 the E form wants one digit more: one scaling gives both.
            if (k > 0 && k < d + 2 && d <= 37 && !(opt & (OPT_HEX | OPT_TRIM | OPT_EN)) &&
                !(v.kind == decoded_real::subnormal && (gen_opt & 0x10000000u)) &&
                generate_digits_pair(v.m, v.e2, v.neg, option_round_mode(gen_opt | 0x44000001u), d,
                                     buf + 1, &x, buf + kLongDigits, &long_x)) {
                st = 0;
                first = 1;
                end = 1 + d;
                buf[end] = 0;
                cls = v.kind == decoded_real::normal ? 3 : 2;
                if (v.neg) cls = -cls;
                long_ready = true;
            } else {
                st = cvtas_generate(v, {.ndig = d, .frac = 0, .options = gen_opt | 0x44000001u, .buf = buf}, &run);
            }
            if (st == CVT_ALL_ZERO_DIGITS || x < 0 || x > d) {
                opt |= OPT_E;
                // The E form asks for the same d significant digits when k = 0.
                reuse_probe = st == 0 && k == 0 && !(opt & (OPT_HEX | OPT_TRIM | OPT_EN));
            } else {
                // The probe's digits are the F form's: same last place.
                opt |= OPT_F;
                k = 0;
                d -= x;
                reuse_probe = true;
                gblank = ((opt & OPT_EXPW) && e == 0) ? ndec(x) + 2 : (e > 0 ? e + 2 : 4);
            }
        }
    }

    if (!finite) return special(v, w, opt, text, xf, (opt & OPT_E) != 0, width);

    const bool minimal = opt & OPT_MINIMAL;
    const char point = (xf & XF_COMMA) ? ',' : '.';
    const bool no_opt_zero = xf & (XF_COMPACT | XF_NATURAL);

    if (opt & OPT_E) {
        const bool ex = opt & OPT_HEX;
        const int32_t sgn_s = (v.neg || (opt & OPT_SP)) ? 1 : 0;
        int32_t n;
        uint32_t gopt = gen_opt;
        if (ex && d == 0) {
            n = v.fmt == 0 ? 6 : (v.fmt == 1 ? 14 : 29);
            gopt |= OPT_TRIM;
        } else {
            if (!(-d < k && k < d + 2)) {
                int32_t run = w;
                if (xf & XF_NATURAL) {
                    int32_t s = (probe_ran && probe_nonneg && !(opt & OPT_SP)) ? 0 : 1;
                    int64_t r = int64_t(d) + (k > 0 ? 1 : 0) + 5 + s;
                    if (r < run) run = int32_t(r < 0 ? 0 : r);
                }
                stars(text, run);
                return 2;
            }
            n = k > 0 ? d + 1 : d + k;
        }
        int st;
        if (long_ready) {
            st = 0;
            first = kLongDigits;
            end = kLongDigits + n;
            x = long_x;
        } else {
            st = reuse_probe ? 0
                             : cvtas_generate(v, {.ndig = n, .frac = 0, .options = gopt | 0x44000001u, .buf = buf}, &run);
        }
        digits dg{buf + first, end - first};
        int code;
        if (st == CVT_ALL_ZERO_DIGITS) {
            code = ex ? (v.neg ? -3 : ((opt & OPT_SP) ? 1 : -1)) : zero_sign(exact_zero, cls, xf, opt);
            k = 0;
            x = 0;
            dg.count = 0;
            if (opt & OPT_EN) {
                k = 1;
                d = caller_d;
                x = 1;
            }
        } else if (st != 0) {
            stars(text, w);
            return 2;
        } else {
            code = cls;
        }
        if ((gopt & OPT_TRIM) && dg.count >= 2) {
            d = dg.count - 1;
            // keep the scale factor in range, or the layout would not fit L
            if (d < k - 1) d = k - 1;
            if (d < 1 - k) d = 1 - k;
        }
        if ((opt & OPT_EN) && st != CVT_ALL_ZERO_DIGITS) {
            int32_t kk = ((x - 1) % 3 + 3) % 3 + 1;
            if (kk < 3) {
                d -= 3 - kk;
                digit_run again{.cls = cls};   // kept when no digit is asked for
                cvtas_generate(v, {.ndig = d + 1, .frac = 0, .options = gopt | 0x44000001u, .buf = buf}, &again);
                first = again.first;
                end = again.end;
                cls = again.cls;
                const int32_t x2 = again.exp;
                dg = digits{buf + first, end - first};
                if (x2 != x) {
                    ++kk;
                    ++d;
                    buf[end] = '0';
                    ++dg.count;
                    x = x2;
                }
            }
            k = kk;
        }
        const int32_t X = ex ? x - 4 * k : x - k;
        const int m = ndec(X);
        int ed;
        bool letter = true;
        if (opt & OPT_EXPW) {
            ed = e == 0 ? m : e;
            if (e > 0 && m > e) {
                int32_t run = w;
                if (xf & XF_NATURAL) {
                    int64_t r = int64_t(n) + 5 + sgn_s;
                    if (r < run) run = int32_t(r);
                }
                stars(text, run);
                return 2;
            }
        } else {
            const bool given = e != 0 || (xf & XF_NATURAL);
            if (!given && m > 3) {
                stars(text, w);
                return 2;
            }
            ed = exponent_digits(given, e, m, letter);
        }
        const bool sign_due = code < -1 || (opt & OPT_SP);
        const bool mand_zero = k <= 0 && (d == 0 || ex || (minimal && !no_opt_zero));
        int64_t L = int64_t(k > 0 ? d + 1 : d) + 1 + 1 + ed + (ex ? 3 : (letter ? 1 : 0)) +
                    (mand_zero ? 1 : 0) + (sign_due ? 1 : 0);
        if (!minimal && L > w) {
            stars(text, w);
            return 2;
        }
        if (minimal && L > w) {   // the capacity cannot hold it
            stars(text, w);
            return 2;
        }
        *width = int32_t(L);
        const int32_t fw = minimal ? int32_t(L) : w;
        const bool sign_char = code < -1 || (opt & OPT_SP);
        const int32_t letter_chars = (ex || letter) ? 1 : 0;
        const int64_t frac_chars = k > 0 ? int64_t(d) - k + 1 : d;
        const int64_t right = int64_t(ed) + 1 + letter_chars + frac_chars + 1;
        bool zero = k <= 0 && (mand_zero || (!no_opt_zero && fw - right > (sign_char ? 1 : 0)));
        const int64_t need = right + (k > 0 ? k : (zero ? 1 : 0)) + (ex ? 2 : 0) + (sign_char ? 1 : 0);
        if (frac_chars < 0 || need > fw) {   // never write outside the field
            stars(text, w);
            return 2;
        }
        int32_t pos = fw;
        uint32_t ax = uint32_t(X < 0 ? -int64_t(X) : X);
        for (int i = 0; i < ed; ++i) {
            text[--pos] = char('0' + ax % 10);
            ax /= 10;
        }
        text[--pos] = X < 0 ? '-' : '+';
        if (ex) text[--pos] = 'P';
        else if (letter) text[--pos] = (opt & OPT_D) ? 'D' : 'E';
        pos -= int32_t(frac_chars);
        if (k < 0) {
            int32_t nz = -k < d ? -k : d;
            memset(text + pos, '0', size_t(nz));
            copy_digits(text + pos + nz, dg, 0, d - nz);
        } else {
            copy_digits(text + pos, dg, k > 0 ? k : 0, int32_t(frac_chars));
        }
        text[--pos] = point;
        if (k > 0) {
            pos -= k;
            copy_digits(text + pos, dg, 0, k);
        } else if (zero) {
            text[--pos] = '0';
        }
        if (ex) {
            text[--pos] = 'X';
            text[--pos] = '0';
        }
        if (code < -1) text[--pos] = '-';
        else if (opt & OPT_SP) text[--pos] = '+';
        if (pos > 0) memset(text, ' ', size_t(pos));
        return 0;
    }

    // F form
    if (d < 0) {
        stars(text, w);
        return 2;
    }
    int32_t fwid = w - gblank;
    if (gblank) {
        if (fwid < 1) {
            stars(text, w);
            return 2;
        }
        memset(text + fwid, ' ', size_t(gblank));
    }
    int64_t frac64 = int64_t(d) + k;
    int32_t frac = frac64 > (1 << 30) ? (1 << 30) : (frac64 < -(1 << 30) ? -(1 << 30) : int32_t(frac64));
    int st = reuse_probe ? 0
                         : cvtas_generate(v, {.ndig = fwid - 1 < 1 ? 1 : fwid - 1, .frac = frac,
                                              .options = gen_opt | 0x44000002u, .buf = buf}, &run);
    digits dg{buf + first, end - first};
    int code;
    if (st == CVT_ALL_ZERO_DIGITS) {
        code = zero_sign(exact_zero, cls, xf, opt);
        k = 0;
        x = 0;
        dg.count = 0;
    } else if (st != 0) {
        stars(text, w);
        return 2;
    } else {
        code = cls;
    }
    const int64_t i = int64_t(k) + x;
    const bool sign_due = code < -1 || (opt & OPT_SP);
    int64_t L = int64_t(d) + 1 + (sign_due ? 1 : 0) + (i > 0 ? i : (d == 0 ? 1 : 0));
    if (i == 0 && d > 0 && L < fwid && !no_opt_zero) ++L;
    if (L > fwid || (p > 0 && i > p)) {
        stars(text, w);
        return 2;
    }
    const int32_t fw = minimal ? int32_t(L) : fwid;
    const bool sign_char = code < -1 || (code > 0 && (opt & OPT_SP));
    const int64_t right = int64_t(d) + 1;
    const bool zero = i <= 0 && (d == 0 || (!no_opt_zero && fw - right > (sign_due ? 1 : 0)));
    const int64_t need = right + (i > 0 ? i : (zero ? 1 : 0)) + (sign_char ? 1 : 0);
    if (need > fw) {   // never write outside the field
        stars(text, w);
        return 2;
    }
    *width = fw;
    int32_t pos = fw - d;
    if (i < 0) {
        int32_t nz = -i < d ? int32_t(-i) : d;
        memset(text + pos, '0', size_t(nz));
        copy_digits(text + pos + nz, dg, 0, d - nz);
    } else {
        copy_digits(text + pos, dg, int32_t(i), d);
    }
    text[--pos] = point;
    if (i > 0) {
        pos -= int32_t(i);
        copy_digits(text + pos, dg, 0, int32_t(i));
    } else if (zero) {
        text[--pos] = '0';
    }
    if (code < -1) text[--pos] = '-';
    else if (code > 0 && (opt & OPT_SP)) text[--pos] = '+';
    if (pos > 0) memset(text, ' ', size_t(pos));
    return 0;
}

}  // namespace kst::cvt
