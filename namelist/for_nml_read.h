// Namelist READ, shared by its files.  The input is lexed into tokens whose
// meaning depends on the parser state (nml_state_table); object designators
// are resolved against the group's item stream and the values stored element
// by element through the list-directed conversions.
#pragma once
#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "core/for_hooks.h"
#include "cvt.h"
#include "for_core.h"
#include "for_desc.h"
#include "for_io.h"
#include "for_items.h"
#include "for_ldir.h"
#include "for_msg.h"
#include "for_units.h"
#include "kestrin.h"
#include "listdirected/for_lis_input.h"
#include "listdirected/for_lis_internal.h"
#include "lub.h"
#include "records/for_records.h"
#include "records/for_stmt.h"

namespace kst::nml {

constexpr int kSyntax = FOR_MSG_SYNTAX_ERROR_IN_NAMELIST_INPUT;
constexpr int kTooMany = FOR_MSG_TOO_MANY_VALUES_FOR_NAMELIST_VARIABLE;
constexpr int kBadRef = FOR_MSG_INVALID_REFERENCE_TO_VARIABLE_IN_NAMELIST_INPUT;
constexpr int kEofMsg = FOR_MSG_END_OF_FILE_DURING_READ;
constexpr int kBadArg = FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
constexpr int kConvert = FOR_MSG_INPUT_CONVERSION_ERROR;

// Token classes, the columns of the state table.
enum Tk : int8_t {
    TK_INVALID, TK_EOF, TK_GROUP_MARK, TK_NAME, TK_EQUALS, TK_QUERY, TK_EOR, TK_INTEGER, TK_REAL,
    TK_CHARACTER, TK_LOGICAL, TK_COMPLEX, TK_SUBSCRIPTS, TK_SUBSTRING, TK_SEPARATOR, TK_EQUALS_QUERY,
    TK_SELECTOR, TK_COUNT
};

// Parser states, the rows.
enum St : int8_t {
    ST_ERROR, ST_SEEK_GROUP, ST_QUERY, ST_QUERY_VALUES, ST_GROUP_NAME, ST_EXPECT_NAME, ST_AFTER_NAME,
    ST_AFTER_SUBSTRING, ST_AFTER_SUBSCRIPTS, ST_AFTER_EQUALS, ST_AFTER_VALUE, ST_END, ST_AFTER_SELECTOR,
    ST_COUNT
};

// The next state: row the state, column the token class.
constexpr int8_t nml_state_table[ST_COUNT][TK_COUNT] = {
    /* ERROR            */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* SEEK_GROUP       */ {0, 11, 4, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 0},
    /* QUERY            */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* QUERY_VALUES     */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* GROUP_NAME       */ {0, 11, 1, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0},
    /* EXPECT_NAME      */ {0, 11, 11, 6, 0, 2, 5, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0},
    /* AFTER_NAME       */ {0, 11, 0, 0, 9, 0, 6, 0, 0, 0, 0, 0, 8, 7, 0, 0, 12},
    /* AFTER_SUBSTRING  */ {0, 11, 0, 0, 9, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* AFTER_SUBSCRIPTS */ {0, 11, 0, 0, 9, 0, 8, 0, 0, 0, 0, 0, 0, 7, 0, 0, 12},
    /* AFTER_EQUALS     */ {0, 11, 11, 0, 0, 0, 9, 10, 10, 10, 10, 10, 0, 0, 10, 0, 0},
    /* AFTER_VALUE      */ {0, 11, 11, 6, 0, 2, 10, 10, 10, 10, 10, 10, 0, 0, 10, 3, 0},
    /* END              */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* AFTER_SELECTOR   */ {0, 11, 0, 6, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

constexpr int kRing = 2000;
constexpr int kEof = -1;
constexpr int kErr = -2;
// Component levels of one designator; the descriptor is the compiled
// program's, but a deeper one must not run the stack out.
constexpr int kMaxDepth = 64;

inline bool is_digit(int c) { return unsigned(c - '0') < 10; }
inline bool is_letter(int c) { return unsigned((c | 0x20) - 'a') < 26; }
inline bool is_blank(int c) { return c == ' ' || c == '\t'; }
inline bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n'; }
inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline bool is_value(int k) { return k >= TK_INTEGER && k <= TK_COMPLEX; }
inline bool is_section(uint32_t form) { return form == IO_FORM_SECTION || form == IO_FORM_SECTION_ELEM; }
inline bool is_opener(uint8_t t) { return t == IO_TYPE_NML_DT_OPEN || t == IO_TYPE_NML_DT_OPEN2; }
inline bool is_int_or_logical(uint32_t t) { return t >= IO_TYPE_INT1 && t <= IO_TYPE_LOGICAL8; }
inline bool is_logical(uint32_t t) { return t >= IO_TYPE_LOGICAL4 && t <= IO_TYPE_LOGICAL8; }

// The end of a run of blanks and tabs, sixteen bytes a step where the
// record has them: the few blanks between values cost no loop.
inline const char *skip_blanks(const char *p, const char *e) {
    while (e - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const unsigned blank = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')))));
        if (blank != 0xFFFFu) return p + __builtin_ctz(~blank);
        p += 16;
    }
    while (p < e && (*p == ' ' || *p == '\t')) ++p;
    return p;
}

struct Sub {
    int64_t lower, upper, step;
};

// The digits of a subscript or substring bound, a sign before them; blanks
// may stand around them, not between.
struct Bound {
    bool sign = false, neg = false, digits = false, ended = false;
    int64_t num = 0;
    // 1 taken, 0 no character of a bound, -1 a syntax error.
    int take(int c) {
        if (is_space(c)) {
            if (digits) ended = true;
            else if (sign) return -1;
            return 1;
        }
        if (is_digit(c)) {
            if (ended) return -1;
            digits = true;
            const int d = c - '0';
            if (__builtin_mul_overflow(num, 10, &num) || __builtin_add_overflow(num, neg ? -d : d, &num)) return -1;
            return 1;
        }
        if (c == '+' || c == '-') {
            if (sign || digits) return -1;
            sign = true;
            neg = c == '-';
            return 1;
        }
        return 0;
    }
    bool bare_sign() const { return sign && !digits; }
};
struct Dim {
    int64_t lower, upper, stride;   // stride in bytes
};

// One designated object: a member, or one level of a component path.
struct Obj {
    char *address = nullptr;        // the element at the lower bounds (of element 1 of its parent)
    uint32_t type = 0;
    int64_t size = 0;
    int64_t elem_len = 0;
    int rank = 0;
    bool multi = false;
    bool subscripted = false;
    bool has_substring = false;
    bool is_struct = false;
    int64_t ss_first = 0, ss_last = 0;
    int64_t comp_offset = 0;        // from the parent's element to this component
    io_item_rec item{};             // as decoded (a user-defined I/O component)
    // After the opener of a derived type: its component list, and past its closer.
    const uint8_t *comp_desc = nullptr;
    const uint64_t *comp_args = nullptr;
    const uint8_t *after_desc = nullptr;
    const uint64_t *after_args = nullptr;
    uint8_t closer = 0;
    Dim declared[IO_MAX_RANK];
    Sub section[IO_MAX_RANK];
    int64_t index[IO_MAX_RANK];
};

struct Token {
    int8_t kind = -1;
    uint8_t pushed = 255;
    uint32_t target = 0;
    bool is_null = false;
    bool force = false;
    bool integer_text = false;
    bool im_integer = false;
    bool truth = false;
    bool decoded = false;           // a plain decimal number, its digits in dec
    kst::cvt::fast::Decimal dec;
    int64_t length = 0;             // text in the work buffer
    int64_t im_at = 0, im_len = 0;  // imaginary part of a complex constant
    int64_t repeat = 0;
    uint32_t nsub = 0;
    int64_t ss_first = 0, ss_last = 0;
    Sub subs[IO_MAX_RANK];
};

// What stays with a thread's namelist READs from statement to statement:
// the push-back ring and the work buffer.  A READ nested in another (a
// child statement) takes another context.
struct Context {
    lub *unit = nullptr;
    Context *next = nullptr;
    int16_t ring[kRing];
    char ahead[kRing];              // the ring's characters of records passed, for the scanner
    ldir::VmBuffer work;
};

// A context of this thread for unit b; nullptr when memory runs out.
Context *take_context(lub *b);
// Opens a derived type whose opener is next in the item stream.
int open_struct(Obj &o, const uint8_t *&d, const uint64_t *&a);

class Reader {
public:
    Reader(lub *b, Context *cx, uint64_t ctl, bool internal)
        : b_(b), cx_(cx), ring_(cx->ring), ctl_(ctl), internal_(internal),
          standard_(lub_test(b, lub_v_not_f77rtl)), spelled_((ctl & IO_CTL_NML_SPELLED) != 0),
          blank_ends_word_(lub_test(b, lub_v_blank_ends_word)), strict_(lub_test(b, lub_v_strict_typing)),
          sep_(b->lub_b_decimal == LUB_DECIMAL_COMMA ? ';' : ','),
          point_(b->lub_b_decimal == LUB_DECIMAL_COMMA ? ',' : '.') {
        modes_.decimal_comma = b->lub_b_decimal == LUB_DECIMAL_COMMA;
        modes_.standard_rules = standard_;
        modes_.strict_typing = false;   // strict typing is the lexer's, with its own message
        modes_.internal = internal;
        modes_.true_is_one = lub_test(b, lub_v_logical_one);
        constexpr uint32_t kRoundBits[8] = {0, 0x1000000u, 0x800000u, 0x400000u, 0, 0x1800000u, 0, 0};
        modes_.round = b->lub_b_round < 8 ? kRoundBits[b->lub_b_round] : 0;
        modes_.namelist = true;
        modes_.nul_is_blank = internal;
        modes_.split_delimiter = standard_ ? ldir::SplitDelimiter::refused : ldir::SplitDelimiter::joins;
        modes_.complex_needs_separator = true;
        p_ = b->lub_a_rec_start;
        e_ = b->lub_a_data_end;
        if (!p_ || !e_ || e_ < p_) e_ = p_;
        col1_ = p_;
        values_.reset(modes_);
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // The statement from the group search to its end marker: 0, or the
    // message to deliver (the position is left in the unit for it).
    int run(const uint8_t *group_desc, const uint64_t *group_args, const io_item_rec &group,
            const uint8_t *first_desc, const uint64_t *first_args);

    // Leaves the record cursor where reading stopped.
    void sync() {
        b_->lub_a_rec_start = const_cast<char *>(p_);
        b_->lub_a_rec_base = const_cast<char *>(col1_);
    }
    const char *position() const { return p_; }
    // A child's failure was delivered and the unit released: the statement
    // is over and the unit is not the statement's any more.
    bool delivered() const { return delivered_; }

private:
    bool delivered_ = false;
    // ---- characters ----

    __attribute__((noinline)) int next_record() {
        if (internal_) {
            if (lub_records_left(b_) < 2) {
                eof_ = true;
                return kEof;
            }
            records::InRecord r;
            if (records::next_input_record(b_, &r) != records::InResult::ok) {
                eof_ = true;
                return kEof;
            }
        } else {
            const int rc = for__get_s(b_, nullptr, nullptr);
            if (rc == kEofMsg) {
                eof_ = true;
                return kEof;
            }
            if (rc) {
                err_ = rc;
                return kErr;
            }
        }
        p_ = b_->lub_a_rec_start;
        e_ = b_->lub_a_data_end;
        if (!p_ || !e_ || e_ < p_) e_ = p_;
        col1_ = p_;
        ++b_->lub_q_recnum;
        lub_clear(b_, lub_v_recnum_unknown);
        // Column 1 of the records after the first is a carriage-control column.
        if (!standard_ && !internal_ && p_ < e_) ++p_;
        return '\n';
    }

    __attribute__((always_inline)) int raw() {
        if (p_ < e_) {
            const unsigned char c = static_cast<unsigned char>(*p_++);
            return c == 0 && internal_ ? ' ' : c;
        }
        if (eof_) return kEof;
        if (err_) return kErr;
        return next_record();
    }

    __attribute__((always_inline)) int getc() {
        cur_ = cur_ + 1 == kRing ? 0 : cur_ + 1;
        if (ungot_ > 0) {
            --ungot_;
            ++count_;
            last_raw_ = false;
            return ring_[cur_];
        }
        last_raw_ = true;
        const int c = raw();
        ring_[cur_] = static_cast<int16_t>(c);
        if (count_ < kRing) ++count_;
        return c;
    }

    void unget() {
        if (count_ <= 0) return;
        cur_ = cur_ == 0 ? kRing - 1 : cur_ - 1;
        ++ungot_;
        --count_;
    }

    void unget(int n) {
        while (n-- > 0) unget();
    }

    // A comment or a skipped record: the rest of the record is passed over.
    // Characters pushed back from the next record stay.
    void reset_ring() {
        int keep = 0;
        bool nl = false;
        for (int k = 1; k <= ungot_; ++k) {
            const int at = (cur_ + k) % kRing;
            if (ring_[at] == '\n' || ring_[at] == kEof) {
                keep = ungot_ - k + 1;
                nl = true;
                break;
            }
        }
        if (nl) {
            cur_ = (cur_ + ungot_ - keep) % kRing;
            ungot_ = keep;
            count_ = 0;
            return;
        }
        cur_ = count_ = ungot_ = 0;
        p_ = e_;
    }

    void skip_buffer() {
        if (internal_) {
            const void *amp = p_ < e_ ? std::memchr(p_, '&', static_cast<size_t>(e_ - p_)) : nullptr;
            p_ = amp ? static_cast<const char *>(amp) : e_;
        } else {
            p_ = e_;
        }
    }

    // ---- the work buffer ----

    char *wb() { return cx_->work.data(); }
    int put(int64_t at, int c) {
        if (at >= cx_->work.capacity())
            if (cx_->work.reserve(at + 1)) return FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY;
        wb()[at] = static_cast<char>(c);
        return 0;
    }

    // ---- the lexer ----

    int lex(int state, Token &t, const Obj *obj);
    // The steps of lex(): each gives a token, or asks for the next character.
    enum class Step : uint8_t { token, again, other };
    struct LexAt {
        int state;
        bool seeking, valued, char_target, first;
    };
    Step lex_mark(int c, const LexAt &at, Token &t, const Obj *obj, int &rc);
    Step lex_point(int c, const LexAt &at, Token &t, int &rc);
    Step lex_number(const LexAt &at, Token &t, int &rc);
    int lex_word(int c, const LexAt &at, Token &t, bool &again);
    // The list-directed scanner reads from the lexer's position: from the
    // characters pushed back first.  Those that stand in the current record
    // are read there; those a look-ahead took from records before it, from
    // a copy, a record at a time.
    struct Span {
        const char *begin, *end;
    };
    Span scan_begin();
    // The lexer goes on at `stop`, where the scan ended.
    void scan_end(const char *stop);
    // A scan refused the value at `stop`: that character was read, as a
    // lexer reading a character at a time reads it.
    int refused(int rc, const char *stop);
    int numeric(Token &t, bool *found);
    int logical(Token &t);
    int nondelim(Token &t, bool letter_flag, bool *found);
    int quoted(Token &t);
    bool rewind_ring();
    int name(Token &t, int first);
    int bound(Bound &bd, int *c);
    int index_list(Token &t, const Obj *obj);
    int substring(Token &t);
    int complex_value(Token &t);
    int scan_ahead();
    bool fast_number(Token &t, int state);

    // ---- the parser ----

    // Reads the next token into tok_ and moves the state; 0 or a message.
    int advance(const Obj *obj, bool force = false) {
        prev_kind_ = tok_.kind;
        tok_.length = 0;
        tok_.repeat = 0;
        tok_.nsub = 0;
        tok_.ss_first = tok_.ss_last = 0;
        tok_.is_null = false;
        tok_.decoded = false;
        tok_.force = force;
        tok_.kind = 0;
        const int rc = lex(state_, tok_, obj);
        prev_state_ = state_;
        if (rc) {
            state_ = ST_ERROR;
            return rc == FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY || rc == err_ ? rc : kSyntax;
        }
        state_ = nml_state_table[state_][tok_.kind];
        return 0;
    }
    // Passes over record ends.
    int advance_skipping_eor(const Obj *obj, bool force = false) {
        for (;;) {
            if (int rc = advance(obj, force)) return rc;
            if (tok_.kind != TK_EOR) return 0;
            state_ = prev_state_;
        }
    }

    bool same_name(const io_item_rec &n) const {
        if (n.type != IO_TYPE_CHARACTER || n.elem != tok_.length) return false;
        const char *a = static_cast<const char *>(n.addr);
        const char *w = cx_->work.data();
        if (tok_.length > 0 && (!a || !w)) return false;
        if (spelled_) return std::memcmp(a, w, static_cast<size_t>(tok_.length)) == 0;
        for (int64_t i = 0; i < tok_.length; ++i)
            if (upper(a[i]) != upper(w[i])) return false;
        return true;
    }

    int query(bool names_only);
    int member(Obj &o);
    int check_subscripts(Obj &o, bool strict);
    int check_substring(Obj &o, bool component);
    int designate_struct(Obj **path, int depth);
    int assign_level(Obj **path, int level, int top, char *base);
    int walk_components(Obj &r, char *element);
    int walk_list(Obj &r, char *element);
    int assign_leaf(Obj &o, char *base, bool member_level);
    int udio(Obj &c, char *at);
    int store(const Obj &o, char *addr);
    int store_ieee(uint32_t t, char *addr);
    int store_vax(uint32_t t, char *addr);
    bool bump(Obj &o) const;
    int element_address(const Obj &o, char *base, char **at) const;
    int skip_entry(const uint8_t *&d, const uint64_t *&a);
    int fill(Obj &o, const io_item_rec &it, const io_item_shape &sh);
    int after_designator();

    lub *b_;
    Context *cx_;
    int16_t *ring_;
    uint64_t ctl_;
    bool internal_, standard_, spelled_, blank_ends_word_, strict_;
    char sep_, point_;
    ldir::InputModes modes_;
    // The records this reader reads, for the list-directed scanner.
    struct Records final : ldir::RecordSource {
        explicit Records(Reader *r) : RecordSource(&step), reader(r) {}
        static int step(ldir::RecordSource *self, const char **begin, const char **end) {
            Reader &r = *static_cast<Records *>(self)->reader;
            if (r.ahead_next_ >= 0) {
                char *w = r.cx_->ahead;
                if (r.ahead_next_ < r.ahead_len_) {
                    // The copy ends with a record end.
                    const char *s = w + r.ahead_next_;
                    const char *nl = static_cast<const char *>(std::memchr(s, '\n', size_t(r.ahead_len_ - r.ahead_next_)));
                    *begin = s;
                    *end = nl;
                    r.ahead_next_ = static_cast<int>(nl - w) + 1;
                    return 0;
                }
                r.ahead_next_ = -1;
                *begin = r.tail_;
                *end = r.e_;
                return 0;
            }
            if (r.eof_ || r.err_ || r.next_record() < 0) return r.err_ ? r.err_ : kEofMsg;
            r.moved_ = true;
            *begin = r.p_;
            *end = r.e_;
            return 0;
        }
        Reader *reader;
    };
    Records records_{this};
    // The list-directed scanner of values, on those records.
    ldir::ListReader values_{records_, modes_};
    // The field values_ scans into, kept so a value costs no construction.
    ldir::Field field_;
    const char *p_, *e_, *col1_;
    bool eof_ = false;
    bool last_raw_ = false;         // the last character came from the record
    // A scan's way through the characters pushed back: the next record of
    // the copy (-1: the records themselves), the copy's length, where the
    // rest of them start in the current record, and whether the scan read
    // a record after it.
    int ahead_next_ = -1, ahead_len_ = 0;
    const char *tail_ = nullptr;
    bool moved_ = false;
    int err_ = 0;
    int depth_ = 0;                 // nested derived types being walked
    int last_sig_ = TK_EQUALS;      // the last token a value list used, record ends aside
    int cur_ = 0, count_ = 0, ungot_ = 0;
    bool f77_ub_ = true, period_ = false, percent_ = false;
    Token tok_;
    int state_ = ST_SEEK_GROUP, prev_state_ = ST_SEEK_GROUP;
    int prev_kind_ = -1;
    bool have_tok_ = false;         // tok_ is read and not yet used
    int64_t spill_ = 0;             // the rest of a repeat count for the next leaf
    uint32_t next_target_ = 0;      // type of the component after the one being read (0: none known)
    const uint8_t *group_desc_ = nullptr;
    const uint64_t *group_args_ = nullptr;
    const uint8_t *first_desc_ = nullptr;
    const uint64_t *first_args_ = nullptr;
    Obj member_;
};

}  // namespace kst::nml
