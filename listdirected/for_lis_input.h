// List-directed input fields: the value scanner of READ (u, *) and
// READ (c, *), and the conversion of a value into an item's type and kind.
//
// The scanner reads records through a RecordSource, so the same code serves
// external units (over the record layer) and internal files (over the
// variable's memory).  It keeps all of its state in the reader object; the
// statement that drives it owns one reader for the statement's duration.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <cstring>

#include "convert/cvtas_atof_fast.h"
#include "for_msg.h"

namespace kst::ldir {

// The end of a run of decimal digits, eight bytes a step: a byte is a digit
// when (byte ^ '0') < 10, tested per byte without carries between bytes.
inline const char *skip_digits(const char *p, const char *e) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    while (e - p >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        uint64_t x = v ^ (ones * '0');
        uint64_t other = (((x & (ones * 0x7F)) + ones * 0x76) | x) & (ones * 0x80);
        if (other) return p + (__builtin_ctzll(other) >> 3);
        p += 8;
    }
    while (p < e && unsigned(*p - '0') < 10) ++p;
    return p;
}


// Where the records come from.  All the scanner needs is the next record's
// bytes; the record it was given stays readable, unchanged, until it asks
// for the next one.  A source returns 0 with [*begin, *end) set, or a
// message number: FOR_MSG_END_OF_FILE_DURING_READ at the end of the file,
// or the record layer's own failure.  A plain function pointer rather than
// a virtual function: the library is built without run-time type data.
class RecordSource {
public:
    using NextFn = int (*)(RecordSource *self, const char **begin, const char **end);
    explicit RecordSource(NextFn next) : next_(next) {}
    int next_record(const char **begin, const char **end) { return next_(this, begin, end); }

private:
    NextFn next_;
};

// An internal file: the elements of one character variable, each a record.
// It ends where the variable ends: a NUL byte in it is data, not an end.
class InternalSource final : public RecordSource {
public:
    InternalSource(const char *base, int64_t total_len, int64_t elem_len)
        : RecordSource(&step), next_(base),
          end_(base + (elem_len > 0 && total_len > 0 ? total_len - total_len % elem_len : 0)), elem_(elem_len) {}
    int64_t records_left() const { return elem_ > 0 ? (end_ - next_) / elem_ : 0; }

private:
    static int step(RecordSource *self, const char **begin, const char **end);
    const char *next_;
    const char *end_;
    int64_t elem_;
};

// A delimiter that closes a record, when the next record opens with it.
enum class SplitDelimiter : uint8_t {
    ends,      // the string ends at the record end
    refused,   // a syntax error: a doubled delimiter may not be split
    joins,     // one delimiter of the string, as f77 rules read it
};

struct InputModes {
    bool decimal_comma = false;   // DECIMAL='COMMA': ';' separates, ',' is the point
    bool standard_rules = true;   // undelimited character values (clear: f77 rules)
    bool strict_typing = false;   // no logical text for numbers, no numbers for logicals
    bool internal = false;        // a carriage return is data, not a blank
    bool true_is_one = false;     // .TRUE. stored as 1 rather than all ones
    uint32_t round = 0;           // rounding bits of the real scanners' option word
    // Namelist input's rules.
    bool namelist = false;        // a string open at the end reports the source's code;
                                  // '!', '$' and '&' end a value, '/' only under standard rules;
                                  // no carriage return is a blank; comments between a complex value's parts
    bool nul_is_blank = false;    // a NUL byte reads as a blank
    SplitDelimiter split_delimiter = SplitDelimiter::ends;
    bool complex_needs_separator = false;   // "(1 2)" refused for a complex item too
};

enum class FieldKind : uint8_t { Null, Slash, Number, Logical, String, Complex };

// One value as scanned.  Texts point into the current record (numbers,
// logicals, undelimited strings) or into the reader's own buffers
// (delimited strings, both parts of a complex value); they stay valid until
// the reader scans again.
struct Field {
    FieldKind kind = FieldKind::Null;
    bool integer_text = false;    // a number with neither point nor exponent
    bool truth = false;           // a logical value's letter was T
    bool decoded = false;         // a plain decimal number, its value in dec
    kst::cvt::fast::Decimal dec;  // its digits and exponent, as scanned
    const char *text = nullptr;   // number, string, or the real part
    int64_t len = 0;
    const char *im_text = nullptr;
    int64_t im_len = 0;
    // Where a refused value stopped: at the character that ended the scan,
    // or at the record end when that did.
    const char *stop = nullptr;
};

// A growable block of library memory.
class VmBuffer {
public:
    VmBuffer() = default;
    VmBuffer(const VmBuffer &) = delete;
    VmBuffer &operator=(const VmBuffer &) = delete;
    ~VmBuffer();
    // Room for at least n bytes; 0 or FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY.
    int reserve(int64_t n);
    char *data() const { return data_; }
    int64_t capacity() const { return cap_; }

private:
    char *data_ = nullptr;
    int64_t cap_ = 0;
};

// Converts a scanned field into an element of `type` under the modes;
// `len` is a CHARACTER element's length.  0 or a message number.
int store_value(const InputModes &modes, const Field &f, uint8_t type, void *addr, int64_t len);

class ListReader {
public:
    ListReader(RecordSource &src, const InputModes &modes);
    ListReader(const ListReader &) = delete;
    ListReader &operator=(const ListReader &) = delete;

    // Reads the first record; 0 or the source's message number.
    int begin();

    // Takes up another statement's modes; the buffers stay for it.
    void reset(const InputModes &modes) {
        modes_ = modes;
        sep_ = modes.decimal_comma ? ';' : ',';
        point_ = modes.decimal_comma ? ',' : '.';
        pos_ = end_ = nullptr;
        pending_sep_ = false;
        ended_ = false;
        repeat_left_ = 0;
        if (modes.namelist) nml_ends_ = nml_terminators(modes);
    }

    // Gives one element the next value of the list: `type` is the item's
    // data-type code, `addr` the element (both halves of a complex element),
    // `len` a CHARACTER item's length.  Returns 0 (stored, or left as it was
    // by a null value or after a slash) or a message number.
    int read(uint8_t type, void *addr, int64_t len);

    // A slash ended the input: no further item changes.
    bool ended() const { return ended_; }
    // The scan position in the current record, and the record's end.
    const char *position() const { return pos_; }
    const char *record_end() const { return end_; }

    // A child statement of user-defined I/O reads on from here: the
    // separator owed after the last value, on the current record, is passed;
    // a slash met next on the record ends the list (ended()).
    const char *hand_over();
    // The scan goes on at [p, end) of the current record, where the child
    // left it, as after a value.
    void resume(const char *p, const char *end) {
        pos_ = p;
        end_ = end && p && end >= p ? end : p;
        pending_sep_ = true;
    }

    // The scanner alone: the next field for an item of `type` (0 when the
    // item's type is unknown), with its repeat count.
    int next_field(uint8_t type, Field &f, int64_t &repeat);

    // Converts a scanned field into an element of `type`.
    int store(const Field &f, uint8_t type, void *addr, int64_t len) const;

    // Namelist input scans a value at p of [p, end) alone, as its parser
    // decides which value comes; the scan may go on into later records.  On
    // success *stop or position() is where it ended; a failure leaves
    // Field::stop.

    // The number at p; 0, or a message number for text that is no number
    // ended as a namelist value ends.
    [[gnu::always_inline]] int scan_number_at(const char *p, const char *end, Field &f, const char **stop) {
        pos_ = p;
        end_ = end;
        const int rc = scan_number_inline(f);
        *stop = pos_;
        return rc;
    }

    // The delimited string whose delimiter is at p.
    int scan_string_at(const char *p, const char *end, Field &f, const char **stop) {
        pos_ = p;
        end_ = end;
        const int rc = scan_delimited(f);
        *stop = pos_;
        return rc;
    }

    // The logical value whose '.' or letter is at p.
    void scan_logical_at(const char *p, const char *end, Field &f, const char **stop) {
        pos_ = p;
        end_ = end;
        scan_logical(f);
        *stop = pos_;
    }

    // The complex value whose '(' is at p; position() is past its ')'.
    int scan_complex_at(const char *p, const char *end, Field &f);

    // The undelimited string at p, up to a blank, separator, comment, group
    // mark, '/' or '?'; kNameFollows when an '=' makes it a name.
    int scan_undelimited_at(const char *p, const char *end, Field &f, const char **stop) {
        pos_ = p;
        end_ = end;
        const int rc = scan_undelimited(f);
        *stop = pos_;
        return rc;
    }

    // The r* whose digits are [s, star) of [s, end), scan_number_at() having
    // stopped at its '*'.  A blank, a separator or a record end after the
    // '*' makes r null values and is taken (*took); a comment after it
    // makes them too and is left; anything else is the value the count
    // repeats, left for the next scan.  *stop is where the lexer goes on.
    int scan_count_at(const char *s, const char *star, const char *end, int64_t &count, bool &null, bool &took,
                      Field &f, const char **stop);

    // The count of an r* at [s, e), as scanned: digits only.  Namelist input
    // takes a count of 0 (one value) and counts up to 2^64, without a limit
    // of its own; a list takes 1 to 2^31-1.  0 or a message number.
    static int repeat_count(const char *s, const char *e, const InputModes &modes, int64_t &count);

    // The scanner's codes that scan_number_at can return.
    static constexpr int kNumberSyntax = FOR_MSG_LIST_DIRECTED_I_O_SYNTAX_ERROR;
    static constexpr int kNumberConvert = FOR_MSG_INPUT_CONVERSION_ERROR;
    static constexpr int kNumberRepeat = -1;   // digits followed by '*'
    static constexpr int kNameFollows = -2;    // an undelimited string that is a name

private:
    bool is_blank(unsigned char c) const {
        return c == ' ' || c == '\t' || c == '\n' || (c == '\r' && !modes_.internal);
    }
    // A blank of namelist input: no carriage return; a NUL of an internal file.
    bool nml_blank(unsigned char c) const {
        return c == ' ' || c == '\t' || c == '\n' || (c == 0 && modes_.nul_is_blank);
    }
    // Namelist input's terminators of a value: its blanks, the separator, a
    // comment or group mark, '/' under standard rules.  All are below 64:
    // one bit each.
    static uint64_t nml_terminators(const InputModes &m) {
        auto bit = [](char c) { return uint64_t(1) << c; };
        return bit(' ') | bit('\t') | bit('\n') | bit(m.decimal_comma ? ';' : ',') | bit('!') | bit('$') | bit('&') |
               (m.standard_rules ? bit('/') : 0) | (m.nul_is_blank ? bit(0) : 0);
    }
    bool nml_ends(unsigned char c) const { return c < 64 && ((nml_ends_ >> c) & 1); }
    // Ends a number.
    bool ends_value(unsigned char c) const {
        if (modes_.namelist) return nml_ends(c) || c == ')';
        return is_blank(c) || c == sep_ || c == '/' || c == ')';
    }
    // Ends a logical value.
    bool ends_logical(unsigned char c) const {
        if (!modes_.namelist) return is_blank(c) || c == sep_ || c == '/';
        return nml_ends(c);
    }
    int skip_blanks();
    int skip_part_blanks(Field &f);
    int scan_value(uint8_t type, Field &f);
    int scan_number(Field &f);
    // scan_number's body, inline where namelist input lexes its values.
    [[gnu::always_inline]] int scan_number_inline(Field &f);
    int scan_other_number(const char *s, Field &f);
    // A number [s, p) ended: it must end as a value ends.
    [[gnu::always_inline]] int end_number(const char *s, const char *p, bool point, bool exp, Field &f) {
        if (p < end_ && !ends_value(static_cast<unsigned char>(*p))) {
            f.stop = p;
            return *p == '*' ? kNumberConvert : kNumberSyntax;  // '*' after a count that is no integer
        }
        f.kind = FieldKind::Number;
        f.text = s;
        f.len = p - s;
        f.integer_text = !point && !exp;
        pos_ = p;
        return 0;
    }
    int scan_part(Field &f);
    int scan_logical(Field &f);
    int scan_delimited(Field &f);
    int scan_undelimited(Field &f);
    int scan_complex(uint8_t type, Field &f);

    RecordSource &src_;
    InputModes modes_;
    char sep_, point_;
    const char *pos_ = nullptr;
    const char *end_ = nullptr;
    bool pending_sep_ = false;    // a value ended; its separator is still to come
    bool ended_ = false;
    int64_t repeat_left_ = 0;
    uint64_t nml_ends_ = 0;       // nml_terminators() of the modes
    Field saved_;
    VmBuffer chars_;              // delimited character values
    VmBuffer parts_;              // texts of a complex value's two parts
};

// The common forms inline: [sign] digits [point digits] [E|D [sign] digits],
// their digits and exponent gathered on the way for the conversion.
inline int ListReader::scan_number_inline(Field &f) {
    const char *const s = pos_;
    const char *p = s;
    kst::cvt::fast::Decimal &dec = f.dec;
    dec = {};
    f.decoded = false;
    // Signs come at random: taken without a branch.
    if (p < end_) {
        const unsigned c = static_cast<unsigned char>(*p);
        dec.neg = c == '-';
        p += (c == '+') | (c == '-');
    }
    int64_t mant;
    bool point = false, exp = false;
    p = kst::cvt::fast::take_mantissa(p, end_, point_, dec, mant, point);
    bool simple = mant > 0;
    if (simple && !point && p < end_ && *p == '*') {
        pos_ = p;
        return kNumberRepeat;
    }
    if (simple && p < end_ && ((*p | 0x20) == 'e' || (*p | 0x20) == 'd')) {
        exp = true;
        ++p;
        bool eneg = false;
        if (p < end_) {
            const unsigned c = static_cast<unsigned char>(*p);
            eneg = c == '-';
            p += (c == '+') | eneg;
        }
        const char *e0 = p;
        int64_t x;
        p = kst::cvt::fast::take_exponent(p, end_, x);
        // An exponent letter needs its digits; namelist input leaves that
        // to the conversion, as its lexer takes the letter alone.
        if (p == e0 && (p == end_ || ends_value(static_cast<unsigned char>(*p))) && !modes_.namelist) {
            f.stop = p;
            return kNumberSyntax;
        }
        simple = p > e0;
        dec.q += (x ^ -int64_t(eneg)) + int64_t(eneg);
    }
    if (!simple || (p < end_ && !ends_value(static_cast<unsigned char>(*p)))) return scan_other_number(s, f);
    f.decoded = true;
    return end_number(s, p, point, exp, f);
}

}  // namespace kst::ldir
