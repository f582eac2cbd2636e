// List-directed input fields: separators, null values, repeat counts,
// delimited and undelimited character values, logical values, complex
// values, numbers, and their conversion into an item's type and kind.
#include "listdirected/for_lis_input.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "convert/cvtas_atof.h"
#include "cvt.h"
#include "for_core.h"
#include "for_items.h"
#include "for_msg.h"

namespace kst::ldir {
namespace {

constexpr int kSyntax = FOR_MSG_LIST_DIRECTED_I_O_SYNTAX_ERROR;
constexpr int kConvert = FOR_MSG_INPUT_CONVERSION_ERROR;
constexpr int kNoMemory = FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY;
constexpr int64_t kCharBufferSize = 2050;
constexpr int kRepeatCount = -1;  // scanner-internal: digits followed by '*'
constexpr int kNameFollows = ListReader::kNameFollows;
static_assert(ListReader::kNumberSyntax == kSyntax && ListReader::kNumberConvert == kConvert &&
              ListReader::kNumberRepeat == kRepeatCount);

// Options of the real scanners for a list-directed value: INFINITY/NAN,
// hexadecimal significands, the whole text used.  An out-of-range value
// becomes an infinity or zero, as the standard's processors do.
constexpr uint32_t kRealOptions = 0x80000000u | 0x80u | 0x100u | 0x8000u;
constexpr uint32_t kRealDecimalComma = 0x8000000u;

inline bool is_digit(unsigned char c) { return unsigned(c - '0') < 10; }

enum class Cat { Int, Logical, Real, Complex, Character, Other };

Cat category(uint8_t t) {
    if (t >= IO_TYPE_INT1 && t <= IO_TYPE_UINT8) return Cat::Int;
    if (t >= IO_TYPE_LOGICAL4 && t <= IO_TYPE_LOGICAL8) return Cat::Logical;
    switch (t) {
    case IO_TYPE_REAL4: case IO_TYPE_REAL8: case IO_TYPE_REAL16:
        return Cat::Real;
    case IO_TYPE_COMPLEX8: case IO_TYPE_COMPLEX8B: case IO_TYPE_COMPLEX16: case IO_TYPE_COMPLEX16B:
    case IO_TYPE_COMPLEX32:
        return Cat::Complex;
    case IO_TYPE_CHARACTER:
        return Cat::Character;
    default:
        return Cat::Other;
    }
}

// Bytes of an integer or logical item, and whether it is unsigned.
int int_size(uint8_t t, bool &is_unsigned) {
    is_unsigned = false;
    switch (t) {
    case IO_TYPE_UINT1: is_unsigned = true; [[fallthrough]];
    case IO_TYPE_INT1: case IO_TYPE_LOGICAL1: return 1;
    case IO_TYPE_UINT2: is_unsigned = true; [[fallthrough]];
    case IO_TYPE_INT2: case IO_TYPE_LOGICAL2: return 2;
    case IO_TYPE_UINT4: is_unsigned = true; [[fallthrough]];
    case IO_TYPE_INT4: case IO_TYPE_LOGICAL4: case IO_TYPE_LOGICAL4B: return 4;
    case IO_TYPE_UINT8: is_unsigned = true; [[fallthrough]];
    default: return 8;
    }
}

// Bytes of a real item or of one part of a complex item.
int real_size(uint8_t t) {
    switch (t) {
    case IO_TYPE_REAL4: case IO_TYPE_COMPLEX8: case IO_TYPE_COMPLEX8B: return 4;
    case IO_TYPE_REAL16: case IO_TYPE_COMPLEX32: return 16;
    default: return 8;
    }
}

void store_low_bytes(void *addr, uint64_t v, int size) {
    switch (size) {
    case 1: { uint8_t b = uint8_t(v); std::memcpy(addr, &b, 1); break; }
    case 2: { uint16_t b = uint16_t(v); std::memcpy(addr, &b, 2); break; }
    case 4: { uint32_t b = uint32_t(v); std::memcpy(addr, &b, 4); break; }
    default: std::memcpy(addr, &v, 8); break;
    }
}

// Stores the integer -mag (neg) or mag into `size` bytes, if it fits.
int store_integer(void *addr, bool neg, uint64_t mag, int size, bool is_unsigned) {
    const int bits = size * 8;
    if (is_unsigned) {
        if (neg && mag != 0) return kConvert;
        if (bits < 64 && mag > (uint64_t(1) << bits) - 1) return kConvert;
    } else {
        uint64_t limit = uint64_t(1) << (bits - 1);
        if (neg ? mag > limit : mag > limit - 1) return kConvert;
    }
    store_low_bytes(addr, neg ? uint64_t(0) - mag : mag, size);
    return 0;
}

// [sign] digits, as the scanner has checked them.  0, kSyntax for other
// text (a name such as INF), kConvert when the magnitude exceeds 64 bits.
int parse_integer(const char *p, int64_t n, bool &neg, uint64_t &mag) {
    const char *e = p + n;
    neg = false;
    if (p < e && (*p == '+' || *p == '-')) neg = *p++ == '-';
    if (p == e) return kSyntax;
    uint64_t v = 0;
    for (; p < e; ++p) {
        if (!is_digit(*p)) return kSyntax;
        unsigned d = unsigned(*p - '0');
        if (v > (UINT64_MAX - d) / 10) return kConvert;
        v = v * 10 + d;
    }
    mag = v;
    return 0;
}

}  // namespace

// ---- sources and buffers ----------------------------------------------------

int InternalSource::step(RecordSource *self, const char **begin, const char **end) {
    InternalSource &s = *static_cast<InternalSource *>(self);
    if (s.elem_ <= 0 || s.end_ - s.next_ < s.elem_) return FOR_MSG_END_OF_FILE_DURING_READ;
    *begin = s.next_;
    s.next_ += s.elem_;
    *end = s.next_;
    return 0;
}

VmBuffer::~VmBuffer() { for__free_vm(data_); }

int VmBuffer::reserve(int64_t n) {
    if (n <= cap_) return 0;
    int64_t want = cap_ ? cap_ : kCharBufferSize;
    while (want < n) {
        if (want > INT64_MAX / 2) return kNoMemory;
        want *= 2;
    }
    void *p = data_;
    if (for__realloc_vm(want, &p, cap_) != 0) return kNoMemory;
    data_ = static_cast<char *>(p);
    cap_ = want;
    return 0;
}

// ---- the scanner ------------------------------------------------------------

ListReader::ListReader(RecordSource &src, const InputModes &modes)
    : src_(src), modes_(modes), sep_(modes.decimal_comma ? ';' : ','), point_(modes.decimal_comma ? ',' : '.'),
      nml_ends_(modes.namelist ? nml_terminators(modes) : 0) {}

int ListReader::begin() {
    pending_sep_ = false;
    ended_ = false;
    repeat_left_ = 0;
    return src_.next_record(&pos_, &end_);
}

const char *ListReader::hand_over() {
    if (!pos_) return pos_;
    while (pos_ < end_ && is_blank(static_cast<unsigned char>(*pos_))) ++pos_;
    if (pending_sep_ && pos_ < end_ && *pos_ == sep_) ++pos_;
    pending_sep_ = false;
    // A slash next on the record ends the list before the child's item.
    while (pos_ < end_ && is_blank(static_cast<unsigned char>(*pos_))) ++pos_;
    if (pos_ < end_ && *pos_ == '/') ended_ = true;
    return pos_;
}

// Steps over blanks and record ends to the next character of data.
int ListReader::skip_blanks() {
    // Mostly spaces, as many as the value's sign leaves: eight looked at
    // at once, so no branch on how many.  A control character found there
    // is left to the loop.
    if (end_ - pos_ >= 8) {
        uint64_t x;
        std::memcpy(&x, pos_, 8);
        x ^= 0x2020202020202020u;
        if (x) {
            pos_ += __builtin_ctzll(x) >> 3;
            if (static_cast<unsigned char>(*pos_) > ' ') return 0;
        }
    }
    for (;;) {
        while (pos_ < end_) {
            if (!is_blank(static_cast<unsigned char>(*pos_))) return 0;
            ++pos_;
        }
        if (int rc = src_.next_record(&pos_, &end_)) return rc;
    }
}

int ListReader::next_field(uint8_t type, Field &f, int64_t &repeat) {
    repeat = 1;
    f = Field{};
    for (;;) {
        if (int rc = skip_blanks()) return rc;
        if (*pos_ != sep_) break;
        ++pos_;
        // A separator ends the value before it, or else stands for a null value.
        if (pending_sep_) {
            pending_sep_ = false;
            continue;
        }
        f.kind = FieldKind::Null;
        return 0;
    }
    // r*: digits directly followed by '*'.  A number stops at a '*' after
    // its digits and says so; a character item looks for one first, as its
    // value need not be a number.
    pending_sep_ = true;
    const char *start = pos_;
    if (type == IO_TYPE_CHARACTER && modes_.standard_rules) {
        const char *q = skip_digits(pos_, end_);
        if (q == pos_ || q == end_ || *q != '*') return scan_value(type, f);
        pos_ = q;
    } else {
        int rc = scan_value(type, f);
        if (rc != kRepeatCount) return rc;
        f = Field{};
    }
    if (int rc = repeat_count(start, pos_, modes_, repeat)) return rc;
    ++pos_;
    if (pos_ == end_) return 0;  // r null values
    unsigned char c = static_cast<unsigned char>(*pos_);
    if (is_blank(c)) {
        ++pos_;
        return 0;
    }
    if (c == static_cast<unsigned char>(sep_)) {
        ++pos_;
        pending_sep_ = false;
        return 0;
    }
    int rc = scan_value(type, f);
    return rc == kRepeatCount ? kConvert : rc;
}

int ListReader::repeat_count(const char *s, const char *e, const InputModes &modes, int64_t &count) {
    // A sign is no part of a count; nor, in a list, is a count of zero.
    if (s < e && (*s == '+' || *s == '-')) return kSyntax;
    uint64_t r = 0;
    for (; s < e; ++s) {
        if (!is_digit(static_cast<unsigned char>(*s))) return kSyntax;
        if (modes.namelist && r > (UINT64_MAX - 9) / 10) return kSyntax;
        r = r * 10 + unsigned(*s - '0');
        if (!modes.namelist && r > INT32_MAX) return kConvert;
    }
    if (r == 0 && !modes.namelist) return kSyntax;
    count = r > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(r);
    return 0;
}

// Classifies and extracts the value at the current (non-blank, non-separator)
// character.
int ListReader::scan_value(uint8_t type, Field &f) {
    const unsigned char c = static_cast<unsigned char>(*pos_);
    if (c == '/') {
        ++pos_;
        f.kind = FieldKind::Slash;
        return 0;
    }
    if (c == '\'' || c == '"') return scan_delimited(f);
    if (type == IO_TYPE_CHARACTER && modes_.standard_rules) return scan_undelimited(f);
    if (c == '(') {
        Cat k = category(type);
        if (k != Cat::Complex && k != Cat::Real) return kSyntax;
        return scan_complex(type, f);
    }
    if (c == ')') return kSyntax;
    unsigned char l = c;
    if (c == '.' && pos_ + 1 < end_) l = static_cast<unsigned char>(pos_[1]);
    l &= ~0x20u;
    if ((l == 'T' || l == 'F') && (c != '.' || pos_ + 1 < end_)) return scan_logical(f);
    return scan_number(f);
}

int ListReader::scan_logical(Field &f) {
    const char *p = pos_;
    if (*p == '.') ++p;
    f.kind = FieldKind::Logical;
    f.truth = (*p & ~0x20) == 'T';
    f.text = p;
    f.len = 1;
    // Whatever follows the letter, up to the end of the value, is ignored:
    // a ')' too, which ends only the parts of a complex value.
    while (p < end_ && !ends_logical(static_cast<unsigned char>(*p))) ++p;
    pos_ = p;
    return 0;
}

int ListReader::scan_number(Field &f) { return scan_number_inline(f); }

// The forms the inline scan leaves: names, hexadecimal significands, Q
// exponents, a bare exponent sign.  Rescanned from s by the lexer.
int ListReader::scan_other_number(const char *s, Field &f) {
    uint32_t st = CVT_LEX_STATE_INIT(point_);
    const char *p = s;
    while (p < end_ && cvt__lex_number_char(&st, static_cast<signed char>(*p))) ++p;
    if (!cvt__lex_number_complete(&st)) {
        f.stop = p;
        return kSyntax;
    }
    return end_number(s, p, (st & CVT_LEX_POINT) != 0, (st & CVT_LEX_EXPONENT) != 0, f);
}

// 'text' or "text": a doubled delimiter stands for one; the value may go on
// over record ends, which add nothing to it.
int ListReader::scan_delimited(Field &f) {
    const char delim = *pos_++;
    int64_t n = 0;
    for (;;) {
        if (pos_ == end_) {
            // A string left open at the end of the file is a syntax error,
            // not an end of file (namelist input tells its own way).
            if (int rc = src_.next_record(&pos_, &end_)) return modes_.namelist ? rc : kSyntax;
            continue;
        }
        // Copy the run up to the next delimiter in one step.
        const char *stop = static_cast<const char *>(std::memchr(pos_, delim, size_t(end_ - pos_)));
        const char *run_end = stop ? stop : end_;
        int64_t run = run_end - pos_;
        if (int rc = chars_.reserve(n + run + 1)) return rc;
        char *to = chars_.data() + n;
        std::memcpy(to, pos_, size_t(run));
        if (modes_.nul_is_blank)
            for (char *z = to; (z = static_cast<char *>(std::memchr(z, 0, size_t(to + run - z)))); ++z) *z = ' ';
        n += run;
        pos_ = run_end;
        if (!stop) continue;
        ++pos_;
        if (pos_ < end_ && *pos_ == delim) {
            chars_.data()[n++] = delim;
            ++pos_;
            continue;
        }
        if (pos_ == end_ && modes_.split_delimiter != SplitDelimiter::ends) {
            // The next record that has a character may open with the delimiter again.
            int rc;
            while ((rc = src_.next_record(&pos_, &end_)) == 0 && pos_ == end_) {
            }
            if (rc) {
                if (rc == FOR_MSG_END_OF_FILE_DURING_READ) break;
                return rc;
            }
            if (*pos_ == delim) {
                ++pos_;
                if (modes_.split_delimiter == SplitDelimiter::refused) return kSyntax;
                chars_.data()[n++] = delim;
                continue;
            }
        }
        break;
    }
    f.kind = FieldKind::String;
    f.text = chars_.data();
    f.len = n;
    return 0;
}

// Text up to a blank, '/', the separator, a NUL or the record end; it never
// goes on into the next record, so it stays in place in the record.
// Namelist input ends it at its own terminators and at '?', and takes a
// NUL of an external file as data.
int ListReader::scan_undelimited(Field &f) {
    const char *p = pos_;
    if (modes_.namelist) {
        for (; p < end_; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (nml_ends(c) || c == '/' || c == '?') break;
            if (c == '=') {
                pos_ = p;
                return kNameFollows;
            }
        }
    } else {
        while (p < end_) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (is_blank(c) || c == '/' || c == static_cast<unsigned char>(sep_) || c == 0) break;
            ++p;
        }
    }
    f.kind = FieldKind::String;
    f.text = pos_;
    f.len = p - pos_;
    pos_ = p;
    return 0;
}

// Blanks and record ends around a part of a complex value; namelist input
// takes comments there too.  A record that cannot be read stops the scan
// at the record end.
int ListReader::skip_part_blanks(Field &f) {
    int rc;
    if (!modes_.namelist) {
        rc = skip_blanks();
    } else {
        for (;;) {
            while (pos_ < end_ && nml_blank(static_cast<unsigned char>(*pos_))) ++pos_;
            if (pos_ < end_ && *pos_ != '!') return 0;
            pos_ = end_;
            if ((rc = src_.next_record(&pos_, &end_))) break;
        }
    }
    if (rc) f.stop = pos_;
    return rc;
}

// A part of a complex value: a number, and no repeat count.
int ListReader::scan_part(Field &f) {
    int rc = scan_number(f);
    if (rc == kRepeatCount) {
        f.stop = pos_;
        return kSyntax;
    }
    return rc;
}

// (re, im): blanks and record ends may stand around each part.  Both texts
// are copied, as the records they stood in may be gone when a repeated
// value is handed out again.
int ListReader::scan_complex(uint8_t type, Field &f) {
    ++pos_;
    Field part;
    auto refused = [&](int rc, const char *at) {
        f.stop = at;
        return rc;
    };
    if (int rc = skip_part_blanks(f)) return rc;
    if (int rc = scan_part(part)) return refused(rc, part.stop);
    const int64_t re_len = part.len;
    if (int rc = parts_.reserve(re_len)) return refused(rc, pos_);
    std::memcpy(parts_.data(), part.text, size_t(re_len));
    if (int rc = skip_part_blanks(f)) return rc;
    if (*pos_ == sep_) {
        ++pos_;
        if (int rc = skip_part_blanks(f)) return rc;
    } else if (modes_.complex_needs_separator || category(type) != Cat::Complex) {
        return refused(kSyntax, pos_);
    }
    if (int rc = scan_part(part)) return refused(rc, part.stop);
    const int64_t im_len = part.len;
    if (int rc = parts_.reserve(re_len + im_len)) return refused(rc, pos_);
    std::memcpy(parts_.data() + re_len, part.text, size_t(im_len));
    if (int rc = skip_part_blanks(f)) return rc;
    if (*pos_ != ')') return refused(kSyntax, pos_);
    ++pos_;
    f.kind = FieldKind::Complex;
    f.text = parts_.data();
    f.len = re_len;
    f.im_text = parts_.data() + re_len;
    f.im_len = im_len;
    return 0;
}

int ListReader::scan_complex_at(const char *p, const char *end, Field &f) {
    pos_ = p;
    end_ = end;
    return scan_complex(IO_TYPE_COMPLEX16, f);
}

int ListReader::scan_count_at(const char *s, const char *star, const char *end, int64_t &count, bool &null,
                              bool &took, Field &f, const char **stop) {
    if (int rc = repeat_count(s, star, modes_, count)) {
        f.stop = star;
        return rc;
    }
    pos_ = star + 1;
    end_ = end;
    null = took = true;
    if (pos_ == end_) {
        // The record end is a blank; the end of the file is no value to
        // repeat, and is left for the lexer to meet.
        if (const int rc = src_.next_record(&pos_, &end_)) {
            if (rc != FOR_MSG_END_OF_FILE_DURING_READ) {
                f.stop = pos_;
                return rc;
            }
            null = took = false;
        }
    } else {
        const unsigned char c = static_cast<unsigned char>(*pos_);
        if (nml_blank(c) || c == static_cast<unsigned char>(sep_)) {
            ++pos_;
        } else {
            took = false;
            null = c == '!';
        }
    }
    *stop = pos_;
    return 0;
}

// ---- conversion -------------------------------------------------------------

namespace {

// A plain decimal number to the nearest value without the general scanner,
// when the lexer has its digits (dec) or from the text.  Anything else (Q
// exponents, names, hexadecimal, a value out of range or subnormal, another
// rounding) is the scanner's.
template <class T>
bool quick_real(const char *text, int64_t len, const kst::cvt::fast::Decimal *dec, void *addr, uint32_t options) {
    if ((options & ~kRealDecimalComma) != kRealOptions) return false;
    T v;
    if (dec ? !kst::cvt::fast::to_binary(*dec, v)
            : options != kRealOptions || !kst::cvt::fast::from_text(text, text + len, v))
        return false;
    std::memcpy(addr, &v, sizeof v);
    return true;
}

int store_real(const char *text, int64_t len, void *addr, int size, uint32_t options,
               const kst::cvt::fast::Decimal *dec = nullptr) {
    if (len <= 0 || len > INT32_MAX) return kSyntax;
    if (size == 8 ? quick_real<double>(text, len, dec, addr, options)
                  : size == 4 && quick_real<float>(text, len, dec, addr, options))
        return 0;
    const char *end;
    int32_t status = 0;
    const int32_t n = int32_t(len);
    if (size == 4) {
        float v = kst::cvt::atof_s({text, n, options, 0, 0, &end, &status, 0});
        std::memcpy(addr, &v, 4);
    } else if (size == 8) {
        double v = kst::cvt::atof_t({text, n, options, 0, 0, &end, &status, 0});
        std::memcpy(addr, &v, 8);
    } else {
        cvtas_quad v = kst::cvt::atof_x({text, n, options, 0, 0, &end, &status, 0});
        std::memcpy(addr, &v, 16);
    }
    return status ? kSyntax : 0;
}

void store_real_value(double v, void *addr, int size) {
    if (size == 4) {
        float f = float(v);
        std::memcpy(addr, &f, 4);
    } else if (size == 8) {
        std::memcpy(addr, &v, 8);
    } else {
        __float128 q = v;
        std::memcpy(addr, &q, 16);
    }
}

// A real text into an integer or logical element: truncated toward zero,
// and an error when the result does not fit.
int store_truncated(const char *text, int64_t len, void *addr, int size, bool is_unsigned, uint32_t options) {
    bool neg;
    uint64_t mag;
    if (size == 8) {
        __float128 q;
        if (int rc = store_real(text, len, &q, 16, options)) return rc;
        if (q != q) return kConvert;
        neg = q < 0;
        __float128 a = neg ? -q : q;
        if (a >= (__float128)18446744073709551616.0) return kConvert;  // 2^64
        mag = uint64_t(a);
    } else {
        double d;
        if (int rc = store_real(text, len, &d, 8, options)) return rc;
        if (std::isnan(d)) return kConvert;
        neg = d < 0;
        double a = std::fabs(d);
        if (a >= 18446744073709551616.0) return kConvert;
        mag = uint64_t(a);
    }
    return store_integer(addr, neg, mag, size, is_unsigned);
}

// A logical value for a number or a number for a logical under strict
// typing: an internal file reports it as a syntax error.
int strict_failure(const InputModes &m) { return m.internal ? kSyntax : kConvert; }

}  // namespace

int ListReader::store(const Field &f, uint8_t type, void *addr, int64_t len) const {
    return store_value(modes_, f, type, addr, len);
}

static uint64_t true_bits(const InputModes &m) { return m.true_is_one ? 1 : ~uint64_t(0); }

int store_value(const InputModes &modes_, const Field &f, uint8_t type, void *addr, int64_t len) {
    // The common case first: a plain decimal number the scanner decoded,
    // into REAL(8) or REAL(4) under nearest rounding; a value the short
    // conversion cannot settle goes on below.
    if (f.decoded && f.kind == FieldKind::Number && modes_.round == 0 && f.len <= INT32_MAX) {
        if (type == IO_TYPE_REAL8 && quick_real<double>(f.text, f.len, &f.dec, addr, kRealOptions)) return 0;
        if (type == IO_TYPE_REAL4 && quick_real<float>(f.text, f.len, &f.dec, addr, kRealOptions)) return 0;
    }
    if (f.kind == FieldKind::Null || f.kind == FieldKind::Slash) return 0;
    const uint32_t ropt = kRealOptions | (modes_.decimal_comma ? kRealDecimalComma : 0) | modes_.round;
    bool is_unsigned;
    switch (category(type)) {
    case Cat::Int: {
        int size = int_size(type, is_unsigned);
        if (f.kind == FieldKind::Number) {
            if (!f.integer_text) return store_truncated(f.text, f.len, addr, size, is_unsigned, ropt);
            bool neg;
            uint64_t mag;
            if (int rc = parse_integer(f.text, f.len, neg, mag)) return rc;
            return store_integer(addr, neg, mag, size, is_unsigned);
        }
        if (f.kind == FieldKind::Logical) {
            if (modes_.strict_typing) return strict_failure(modes_);
            store_low_bytes(addr, f.truth ? true_bits(modes_) : 0, size);
            return 0;
        }
        return kConvert;
    }
    case Cat::Logical: {
        int size = int_size(type, is_unsigned);
        if (f.kind == FieldKind::Logical) {
            store_low_bytes(addr, f.truth ? true_bits(modes_) : 0, size);
            return 0;
        }
        if (modes_.strict_typing) return f.kind == FieldKind::Number ? strict_failure(modes_) : kConvert;
        if (f.kind == FieldKind::Number) return store_truncated(f.text, f.len, addr, size, false, ropt);
        if (f.kind == FieldKind::String) {
            // A character value given to a LOGICAL item is read as an INTEGER.
            bool neg;
            uint64_t mag;
            const char *p = f.text, *e = f.text + f.len;
            while (p < e && *p == ' ') ++p;
            while (e > p && e[-1] == ' ') --e;
            if (int rc = parse_integer(p, e - p, neg, mag)) return rc;
            int32_t v;
            if (int rc = store_integer(&v, neg, mag, 4, false)) return rc;
            store_low_bytes(addr, uint64_t(int64_t(v)), size);
            return 0;
        }
        return kConvert;
    }
    case Cat::Real: {
        int size = real_size(type);
        if (f.kind == FieldKind::Number || f.kind == FieldKind::Complex)
            return store_real(f.text, f.len, addr, size, ropt, f.decoded ? &f.dec : nullptr);
        if (f.kind == FieldKind::Logical && !modes_.strict_typing) {
            store_real_value(f.truth ? -1.0 : 0.0, addr, size);
            return 0;
        }
        return kConvert;
    }
    case Cat::Complex: {
        int size = real_size(type);
        char *im = static_cast<char *>(addr) + size;
        if (f.kind == FieldKind::Complex) {
            if (int rc = store_real(f.text, f.len, addr, size, ropt)) return rc;
            return store_real(f.im_text, f.im_len, im, size, ropt);
        }
        if (f.kind == FieldKind::Number) {
            if (int rc = store_real(f.text, f.len, addr, size, ropt, f.decoded ? &f.dec : nullptr)) return rc;
            std::memset(im, 0, size_t(size));
            return 0;
        }
        if (f.kind == FieldKind::Logical && !modes_.strict_typing) {
            store_real_value(f.truth ? -1.0 : 0.0, addr, size);
            std::memset(im, 0, size_t(size));
            return 0;
        }
        return kConvert;
    }
    case Cat::Character: {
        if (f.kind != FieldKind::String) return kSyntax;
        if (len <= 0) return 0;
        // The leftmost characters of a longer value; blanks after a shorter one.
        int64_t n = f.len < len ? f.len : len;
        std::memcpy(addr, f.text, size_t(n));
        std::memset(static_cast<char *>(addr) + n, ' ', size_t(len - n));
        return 0;
    }
    default:
        return kConvert;
    }
}

int ListReader::read(uint8_t type, void *addr, int64_t len) {
    if (ended_) return 0;
    if (repeat_left_ > 0) {
        --repeat_left_;
        return store(saved_, type, addr, len);
    }
    int64_t repeat;
    if (int rc = next_field(type, saved_, repeat)) return rc;
    if (saved_.kind == FieldKind::Slash) {
        ended_ = true;
        return 0;
    }
    repeat_left_ = repeat - 1;
    return store(saved_, type, addr, len);
}

}  // namespace kst::ldir
