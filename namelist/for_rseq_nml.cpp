// Namelist READ: READ (u, NML=g) and READ (c, NML=g).  The input is lexed
// into tokens whose meaning depends on the parser state (nml_state_table);
// object designators are resolved against the group's item stream and the
// values stored element by element through the list-directed conversions.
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
namespace {

constexpr int kSyntax = FOR_MSG_SYNTAX_ERROR_IN_NAMELIST_INPUT;
constexpr int kTooMany = FOR_MSG_TOO_MANY_VALUES_FOR_NAMELIST_VARIABLE;
constexpr int kBadRef = FOR_MSG_INVALID_REFERENCE_TO_VARIABLE_IN_NAMELIST_INPUT;
constexpr int kEofMsg = FOR_MSG_END_OF_FILE_DURING_READ;
constexpr int kBadArg = FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
constexpr int kConvert = FOR_MSG_INPUT_CONVERSION_ERROR;

char kIntName[] = "Internal Formatted NML Read";
char kDecodeName[] = "NML DECODE";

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

// The end of a run of blanks and tabs, eight bytes a step while they are
// all blanks.
inline const char *skip_blanks(const char *p, const char *e) {
    constexpr uint64_t kBlanks = 0x2020202020202020ull;
    while (e - p >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        if (v != kBlanks) break;
        p += 8;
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
    ldir::VmBuffer work;
};

void free_contexts(Context *c) {
    while (c) {
        Context *next = c->next;
        c->~Context();
        for__free_vm(c);
        c = next;
    }
}

struct Pool {
    Context kept[4];
    Context *more = nullptr;
    ~Pool() { free_contexts(more); }
};
thread_local Pool pool __attribute__((tls_model("initial-exec")));

Context *take_context(lub *b) {
    Pool &p = pool;
    for (Context &c : p.kept)
        if (!c.unit) {
            c.unit = b;
            return &c;
        }
    for (Context *c = p.more; c; c = c->next)
        if (!c->unit) {
            c->unit = b;
            return c;
        }
    void *mem = nullptr;
    if (for__get_vm(sizeof(Context), 0, &mem) != 0 || !mem) return nullptr;
    Context *c = new (mem) Context;
    c->next = p.more;
    p.more = c;
    c->unit = b;
    return c;
}

class Reader {
public:
    Reader(lub *b, Context *cx, uint64_t ctl, bool internal)
        : b_(b), cx_(cx), ring_(cx->ring), ctl_(ctl), internal_(internal),
          standard_(lub_test(b, lub_v_not_f77rtl)), spelled_((ctl >> 5) & 1u),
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
        p_ = b->lub_a_rec_start;
        e_ = b->lub_a_data_end;
        if (!p_ || !e_ || e_ < p_) e_ = p_;
        col1_ = p_;
    }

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
            if (b_->lub_q_maxrec < 2) {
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
    int numeric(Token &t, int64_t at, int64_t *len, bool *found, bool part);
    int logical(Token &t, int64_t at);
    int nondelim(Token &t, bool letter_flag, bool *found);
    int quoted(Token &t, int q);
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
    const char *p_, *e_, *col1_;
    bool eof_ = false;
    bool last_raw_ = false;         // the last character came from the record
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

// ---- lexer ---------------------------------------------------------------------

// A plain number standing whole in the record: taken in place.
bool Reader::fast_number(Token &t, int state) {
    (void)state;
    if (!last_raw_ || ungot_ != 0 || p_ <= col1_) return false;
    const char *s = p_ - 1, *q = s;
    if (*q == '+' || *q == '-') ++q;
    const char *d0 = q;
    q = ldir::skip_digits(q, e_);
    int64_t mant = q - d0;
    bool point = false, exp = false;
    if (q < e_ && *q == point_) {
        point = true;
        const char *f0 = ++q;
        q = ldir::skip_digits(q, e_);
        mant += q - f0;
    }
    if (mant == 0) return false;
    if (q < e_ && ((*q | 0x20) == 'e' || (*q | 0x20) == 'd')) {
        exp = true;
        ++q;
        if (q < e_ && (*q == '+' || *q == '-')) ++q;
        const char *e0 = q;
        while (q < e_ && is_digit(*q)) ++q;
        if (q == e0) return false;
    }
    if (q < e_) {
        const char c = *q;
        if (!(is_blank(c) || c == '!' || c == '$' || c == '&' || c == ')' || c == sep_ || (c == '/' && standard_)))
            return false;
    }
    const int64_t n = q - s;
    if (cx_->work.capacity() < n)
        if (cx_->work.reserve(n)) return false;
    std::memcpy(wb(), s, static_cast<size_t>(n));
    t.length = n;
    t.integer_text = !point && !exp;
    t.kind = is_int_or_logical(t.target) ? TK_INTEGER : TK_REAL;
    p_ = q;
    // Nothing before the number is pushed back after it.
    count_ = 0;
    return true;
}

// A number into the work buffer at `at`; *found when a value was lexed
// (not only a repeat count).  `part`: a complex constant's part.
int Reader::numeric(Token &t, int64_t at, int64_t *len, bool *found, bool part) {
    *found = false;
    uint32_t st = CVT_LEX_STATE_INIT(point_);
    int64_t n = 0;
    int c;
    for (;;) {
        c = getc();
        if (c < 0 || c > 127 || !cvt__lex_number_char(&st, static_cast<signed char>(c))) break;
        if (int rc = put(at + n, c)) return rc;
        ++n;
    }
    if (c == kErr) return err_;
    if (n == 0 || !cvt__lex_number_complete(&st)) {
        unget();
        return kSyntax;
    }
    const bool point = st & CVT_LEX_POINT, expo = st & CVT_LEX_EXPONENT;
    const bool special = st & (CVT_LEX_INF | CVT_LEX_NAN | CVT_LEX_HEX);
    if (c == '*') {
        if (part || point || expo || special) return kSyntax;
        const char *w = wb() + at;
        if (w[0] == '+' || w[0] == '-') return kSyntax;
        uint64_t r = 0;
        for (int64_t i = 0; i < n; ++i) {
            if (!is_digit(w[i])) return kSyntax;
            if (r > (UINT64_MAX - 9) / 10) return kSyntax;
            r = r * 10 + unsigned(w[i] - '0');
        }
        t.repeat = static_cast<int64_t>(r > INT64_MAX ? INT64_MAX : r);
        const int d = getc();
        if (d == kErr) return err_;
        if (!(is_space(d) || d == '!' || d == sep_)) {
            unget();
            *len = 0;
            return 0;   // the value follows
        }
        if (d == '!') unget();
        t.kind = t.target == IO_TYPE_CHARACTER ? TK_CHARACTER : TK_COMPLEX;
        t.is_null = true;
        *found = true;
        *len = 0;
        return 0;
    }
    // The end of the file ends a number as the end of its record would.
    if (is_space(c) || c == kEof || c == '!' || c == '$' || c == '&' || c == ')' || c == sep_ ||
        (c == '/' && standard_)) {
        unget();
    } else {
        return kSyntax;
    }
    if (strict_ && is_logical(t.target) && !part) return kSyntax;
    *len = n;
    *found = true;
    t.integer_text = !point && !expo && !special;
    t.kind = is_int_or_logical(t.target) && !part ? TK_INTEGER : TK_REAL;
    return 0;
}

int Reader::logical(Token &t, int64_t at) {
    if (strict_ && !is_logical(t.target)) return kSyntax;
    int64_t n = at;
    for (;;) {
        const int c = getc();
        if (c == kErr) return err_;
        if (c == kEof || c == sep_ || is_space(c) || c == '!' || c == '$' || c == '&' || (c == '/' && standard_)) {
            unget();
            break;
        }
        if (int rc = put(n, c)) return rc;
        ++n;
    }
    const char *w = wb();
    if (n == 0) return kSyntax;
    char letter = w[0];
    if (letter == '.') letter = n > 1 ? w[1] : ' ';
    letter = upper(letter);
    if (letter != 'T' && letter != 'F') return kSyntax;
    t.truth = letter == 'T';
    t.length = n;
    t.kind = TK_LOGICAL;
    return 0;
}

// 0 a name follows, 1 a value, 2 the look-ahead failed.
int Reader::scan_ahead() {
    int n = 0;
    int c = getc();
    ++n;
    int result = 1;
    if (c == kErr) result = 2;
    else if (!(c == '/' || c == kEof || c == '\n')) {
        int depth = 0;
        bool blank = false;
        bool decided = false;
        for (;;) {
            const bool member = is_letter(c) || is_digit(c) || c == '%' || c == '(' || c == ')' || c == '+' ||
                                c == ',' || c == '-' || c == '.' || c == ':' || c == '_' ||
                                (c == ' ' && !blank_ends_word_);
            if (!member) {
                if (c == ';' && depth > 0) decided = true;
                break;
            }
            if (c == '(') ++depth;
            else if (c == ')') --depth;
            if (c == ',' && depth <= 0) {
                decided = true;
                break;
            }
            if (c == ' ') {
                if (depth <= 0) blank = true;
            } else {
                if (blank && depth <= 0 && c != '(') {
                    decided = true;
                    break;
                }
                blank = false;
            }
            if (n >= kRing - 8) {
                result = 2;
                decided = true;
                break;
            }
            c = getc();
            ++n;
            if (c == '/' || c == kEof || c == '\n' || c == kErr) break;
        }
        if (!decided) {
            if (c == kErr) result = 2;
            else if (depth > 0 || c == '/' || c == kEof || c == '\n') result = 1;
            else {
                while (is_space(c) && n < kRing - 8) {
                    c = getc();
                    ++n;
                }
                result = c == '=' ? 0 : 1;
                if (c == kErr || n >= kRing - 8) result = 2;
            }
        }
    }
    unget(n);
    return result;
}

int character_token(Token &t, int64_t n) {
    t.length = n;
    t.kind = TK_CHARACTER;
    return 0;
}

int Reader::nondelim(Token &t, bool letter_flag, bool *found) {
    *found = false;
    int n = 0, c;
    do {
        c = getc();
        ++n;
    } while (is_digit(c) && n < kRing - 8);
    unget(n);
    if (c == '*') return 0;
    if (!letter_flag) {
        const int r = scan_ahead();
        if (r != 1) return r == 2 ? kSyntax : 0;
    }
    int64_t len = 0;
    int read = 0;
    for (;;) {
        c = getc();
        ++read;
        if (c == kErr) return err_;
        if (c == kEof || is_space(c) || c == '!' || c == '$' || c == '&' || c == '/' || c == '?' || c == sep_) {
            unget();
            break;
        }
        if (c == '=') {
            // A name after all.
            if (read > count_) return kSyntax;
            unget(read);
            return 0;
        }
        if (int rc = put(len++, c)) return rc;
    }
    *found = true;
    return character_token(t, len);
}

int Reader::quoted(Token &t, int q) {
    int64_t n = 0;
    for (;;) {
        int c = getc();
        if (c == kErr) return err_;
        if (c == kEof) {
            t.kind = TK_EOF;
            return 0;
        }
        if (c == '\n') continue;
        if (c == q) {
            bool nl = false;
            do {
                c = getc();
                if (c == '\n') nl = true;
            } while (c == '\n');
            if (c == kErr) return err_;
            if (c == q) {
                if (standard_ && nl) return kSyntax;
            } else {
                unget();
                break;
            }
        }
        if (int rc = put(n++, c)) return rc;
    }
    return character_token(t, n);
}

int Reader::name(Token &t, int first) {
    int64_t n = 0;
    if (int rc = put(n++, first)) return rc;
    int c;
    for (;;) {
        c = getc();
        if (!(is_letter(c) || is_digit(c) || c == '$' || c == '_')) break;
        if (int rc = put(n++, c)) return rc;
    }
    if (is_space(c)) {
        do c = getc();
        while (is_space(c));
    }
    if (c == kErr) return err_;
    unget();
    t.length = n;
    t.kind = TK_NAME;
    return 0;
}

// Reads the characters of one bound of a subscript or substring into bd
// (comments and record ends between them); 0 with the first character that
// is none of them in *c, or a message.
int Reader::bound(Bound &bd, int *c) {
    for (;;) {
        const int ch = getc();
        if (ch == kErr) return err_;
        if (ch == '!') {
            reset_ring();
            continue;
        }
        const int r = bd.take(ch);
        if (r < 0) return kSyntax;
        if (r == 0) {
            *c = ch;
            return bd.bare_sign() ? kSyntax : 0;
        }
    }
}

int Reader::index_list(Token &t, const Obj *obj) {
    uint32_t k = 0;
    for (;;) {
        // One subscript: up to three numbers around two colons.
        int colons = 0;
        const Dim none{1, 0, 0};
        const Dim &dd = obj && static_cast<int>(k) < obj->rank ? obj->declared[k] : none;
        Sub s{0, 0, 1};
        for (;;) {
            Bound bd;
            int c;
            if (int rc = bound(bd, &c)) return rc;
            if (c == ':') {
                if (colons == 0) s.lower = bd.digits ? bd.num : dd.lower;
                else if (colons == 1) s.upper = bd.digits ? bd.num : dd.upper;
                else return kSyntax;
                ++colons;
                if (!t.force) f77_ub_ = false;
                continue;
            }
            if (c != ',' && c != ')') return kSyntax;
            if (colons == 0) {
                if (!bd.digits) return kSyntax;
                s.lower = s.upper = bd.num;
            } else if (colons == 1) {
                s.upper = bd.digits ? bd.num : dd.upper;
            } else {
                if (!bd.digits || bd.num == 0) return kSyntax;
                s.step = bd.num;
            }
            if (k >= IO_MAX_RANK) return kSyntax;
            t.subs[k++] = s;
            if (c == ')') {
                t.nsub = k;
                t.kind = TK_SUBSCRIPTS;
                return 0;
            }
            break;
        }
    }
}

int Reader::substring(Token &t) {
    bool colon = false;
    for (;;) {
        Bound bd;
        int c;
        if (int rc = bound(bd, &c)) return rc;
        if (c != ':' && c != ')') return kSyntax;
        if (bd.num < 0 || (bd.digits && bd.num == 0)) return kSyntax;
        if (c == ':') {
            if (colon) return kSyntax;
            colon = true;
            t.ss_first = bd.digits && bd.num >= 1 ? bd.num : 1;
            continue;
        }
        if (!colon) return kSyntax;
        t.ss_last = bd.digits ? bd.num : 0;
        t.kind = TK_SUBSTRING;
        return 0;
    }
}

int Reader::complex_value(Token &t) {
    bool found = false;
    int64_t re = 0, im = 0;
    t.kind = -1;
    if (int rc = numeric(t, 0, &re, &found, true)) return rc;
    if (!found || t.kind == -1 || t.is_null) return kSyntax;
    const bool re_int = t.integer_text;
    // Blanks, record ends and comments may stand around the parts.
    auto next = [&](int *c) {
        for (;;) {
            *c = getc();
            if (*c == '!') reset_ring();
            else if (!is_space(*c)) return *c == kErr ? err_ : 0;
        }
    };
    int c, seps = 0;
    for (;;) {
        if (int rc = next(&c)) return rc;
        if (c != sep_) break;
        if (++seps > 1) return kSyntax;
    }
    unget();
    if (seps != 1) return kSyntax;
    t.kind = -1;
    if (int rc = numeric(t, re, &im, &found, true)) return rc;
    if (!found || t.kind == -1) return kSyntax;
    if (int rc = next(&c)) return rc;
    if (c != ')') return kSyntax;
    t.im_integer = t.integer_text;
    t.integer_text = re_int;
    t.length = re;
    t.im_at = re;
    t.im_len = im;
    t.kind = TK_COMPLEX;
    return 0;
}

int Reader::lex(int state, Token &t, const Obj *obj) {
    if (t.pushed != 255) {
        t.kind = static_cast<int8_t>(t.pushed);
        t.pushed = 255;
        return 0;
    }
    const bool seeking = state == ST_SEEK_GROUP || state == ST_GROUP_NAME;
    const bool valued = state == ST_AFTER_EQUALS || state == ST_AFTER_VALUE;
    const bool char_target = t.target == IO_TYPE_CHARACTER && valued;
    bool first = true;
    for (;; first = false) {
        // Blanks between tokens are passed over in the record itself;
        // nothing is pushed back over them.
        if (ungot_ == 0 && p_ < e_ && (*p_ == ' ' || *p_ == '\t')) {
            p_ = skip_blanks(p_, e_);
            count_ = 0;
        }
        int c = getc();
        switch (c) {
        case ' ': case '\t':
            continue;
        case '\n':
            t.kind = TK_EOR;
            return 0;
        case kEof:
            t.kind = TK_EOF;
            return 0;
        case kErr:
            return err_;
        case '!':
            reset_ring();
            continue;
        case '"': case '\'':
            if (seeking) {
                skip_buffer();
                continue;
            }
            return quoted(t, c);
        case '$': case '&':
            if (state == ST_SEEK_GROUP && !standard_ && (p_ - ungot_) - col1_ != 2) {
                reset_ring();
                continue;
            }
            if (int rc = put(0, c)) return rc;
            t.length = 1;
            t.kind = TK_GROUP_MARK;
            return 0;
        case '/':
            if (seeking) {
                skip_buffer();
                continue;
            }
            t.kind = TK_GROUP_MARK;
            return 0;
        case '%':
            if (seeking) {
                skip_buffer();
                continue;
            }
            if (period_) return kSyntax;
            f77_ub_ = false;
            percent_ = true;
            t.kind = TK_SELECTOR;
            return 0;
        case '(':
            if (seeking) {
                skip_buffer();
                continue;
            }
            if (state == ST_AFTER_NAME || state == ST_AFTER_SUBSCRIPTS) {
                if (t.force || (state == ST_AFTER_NAME && obj && obj->rank > 0)) return index_list(t, obj);
                return substring(t);
            }
            if (valued) return complex_value(t);
            t.kind = TK_INVALID;
            return 0;
        case '=': {
            const int d = getc();
            if (d == '?') {
                t.kind = TK_EQUALS_QUERY;
                return 0;
            }
            unget();
            t.kind = TK_EQUALS;
            return 0;
        }
        case '?':
            t.kind = TK_QUERY;
            return 0;
        default:
            break;
        }
        if (c == sep_) {
            t.kind = TK_SEPARATOR;
            return 0;
        }
        if (c == '.' || c == ',') {
            if (seeking) {
                skip_buffer();
                continue;
            }
            if (c == '.' && (state == ST_AFTER_NAME || state == ST_AFTER_SUBSCRIPTS)) {
                if (percent_) return kSyntax;
                f77_ub_ = false;
                period_ = true;
                t.kind = TK_SELECTOR;
                return 0;
            }
            if (!valued) return kSyntax;
            if (char_target && (first || c == ',')) {
                unget();
                bool found;
                if (int rc = nondelim(t, false, &found)) return rc;
                if (found) return 0;
                c = getc();
            }
            const int d = getc();
            if (c == ',' || !(d == 'T' || d == 't' || d == 'F' || d == 'f')) {
                unget(2);
                bool found;
                int64_t len = 0;
                if (int rc = numeric(t, 0, &len, &found, false)) return rc;
                if (!found || t.is_null) return kSyntax;
                t.length = len;
                t.kind = TK_REAL;
                return 0;
            }
            unget();
            if (int rc = put(0, '.')) return rc;
            return logical(t, 1);
        }
        if (c == '+' || c == '-' || is_digit(c)) {
            if (seeking) {
                skip_buffer();
                continue;
            }
            if (valued && !char_target && fast_number(t, state)) {
                if (strict_ && is_logical(t.target)) return kSyntax;
                return 0;
            }
            unget();
            if (char_target) {
                bool found;
                if (int rc = nondelim(t, false, &found)) return rc;
                if (found) return 0;
            }
            bool found;
            int64_t len = 0;
            if (int rc = numeric(t, 0, &len, &found, false)) return rc;
            if (found) {
                t.length = len;
                return 0;
            }
            continue;   // a repeat count: the value follows
        }
        const int l = c | 0x20;
        if ((l == 'f' || l == 'i' || l == 'n' || l == 't') && c < 128 &&
            !(seeking || state == ST_EXPECT_NAME)) {
            const int r = scan_ahead();
            if (r == 2) return kSyntax;
            if (r == 1) {
                unget();
                if (char_target) {
                    bool found;
                    if (int rc = nondelim(t, true, &found)) return rc;
                    if (found) return 0;
                }
                if (l == 't' || l == 'f') return logical(t, 0);
                bool found;
                int64_t len = 0;
                if (int rc = numeric(t, 0, &len, &found, false)) return rc;
                if (!found || t.is_null) return kSyntax;
                t.length = len;
                return 0;
            }
        } else if (char_target && c >= 0) {
            unget();
            bool found;
            if (int rc = nondelim(t, false, &found)) return rc;
            if (found) return 0;
            c = getc();
        }
        if (is_letter(c) || is_digit(c)) return name(t, c);
        if (seeking) {
            skip_buffer();
            continue;
        }
        return kSyntax;
    }
}

// ---- designators -------------------------------------------------------------

int Reader::fill(Obj &o, const io_item_rec &it, const io_item_shape &sh) {
    o.address = static_cast<char *>(it.addr);
    o.type = it.type;
    o.size = it.len;
    o.elem_len = it.elem;
    o.item = it;
    o.rank = 0;
    o.multi = o.subscripted = o.has_substring = o.is_struct = false;
    o.ss_first = o.ss_last = 0;
    o.comp_offset = 0;
    if (is_section(sh.form) && sh.rank > 0) {
        if (sh.rank > IO_MAX_RANK) return kBadArg;
        o.rank = sh.rank;
        o.address = reinterpret_cast<char *>(sh.origin);
        for (int d = 0; d < o.rank; ++d) {
            o.declared[d] = {sh.dim[d].lower, sh.dim[d].upper, sh.dim[d].stride};
            o.section[d] = {sh.dim[d].lower, sh.dim[d].upper, 1};
            if (sh.dim[d].lower != sh.dim[d].upper) o.multi = true;
        }
    }
    return 0;
}

// Passes over a derived-type entry whose object item was decoded: its
// opener and the opener's count of items.
int Reader::skip_entry(const uint8_t *&d, const uint64_t *&a) {
    io_item_rec op{};
    io_item_shape sh;
    if (uint32_t rc = for__desc_ret_item(&d, &a, &op, &sh)) return static_cast<int>(rc);
    for (int64_t k = op.elem - 1; k > 0; --k) {
        if (*d == IO_TYPE_END) return kBadArg;
        io_item_rec x{};
        if (uint32_t rc = for__desc_ret_item(&d, &a, &x, &sh)) return static_cast<int>(rc);
    }
    return 0;
}

// Opens a derived type whose opener is next: the component list, and the
// place past its closer.
int open_struct(Obj &o, const uint8_t *&d, const uint64_t *&a) {
    io_item_rec op{};
    io_item_shape sh;
    if (uint32_t rc = for__desc_ret_item(&d, &a, &op, &sh)) return static_cast<int>(rc);
    o.is_struct = true;
    o.closer = op.type == IO_TYPE_NML_DT_OPEN ? IO_TYPE_NML_DT_CLOSE : IO_TYPE_NML_DT_CLOSE2;
    o.comp_desc = d;
    o.comp_args = a;
    const uint8_t *dd = d;
    const uint64_t *aa = a;
    for (int64_t k = op.elem - 1; k > 0; --k) {
        if (*dd == IO_TYPE_END) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
        io_item_rec x{};
        if (uint32_t rc = for__desc_ret_item(&dd, &aa, &x, &sh)) return static_cast<int>(rc);
    }
    o.after_desc = dd;
    o.after_args = aa;
    return 0;
}

int Reader::member(Obj &o) {
    f77_ub_ = true;
    period_ = percent_ = false;
    const uint8_t *d = first_desc_;
    const uint64_t *a = first_args_;
    for (;;) {
        if (*d == IO_TYPE_END) return kBadRef;
        io_item_rec n{}, it{};
        io_item_shape sh;
        if (uint32_t rc = for__desc_ret_item(&d, &a, &n, &sh)) return static_cast<int>(rc);
        const bool match = same_name(n);
        if (*d == IO_TYPE_END) return kBadArg;
        if (uint32_t rc = for__desc_ret_item(&d, &a, &it, &sh)) return static_cast<int>(rc);
        if (!match) {
            // A derived-type entry is passed over whole: its component
            // names are no members.
            if (is_opener(*d))
                if (int rc = skip_entry(d, a)) return rc;
            continue;
        }
        if (int rc = fill(o, it, sh)) return rc;
        tok_.target = o.type;
        // Under either rules: the groups WRITE gives name components.
        if (is_opener(*d)) {
            if (int rc = open_struct(o, d, a)) return rc;
            Obj *path[kMaxDepth];
            path[0] = &o;
            return designate_struct(path, 0);
        }
        return 0;
    }
}

int Reader::check_subscripts(Obj &o, bool strict) {
    if (static_cast<int>(tok_.nsub) != o.rank) return kBadRef;
    bool multi = false;
    for (int d = 0; d < o.rank; ++d) {
        const Sub &s = tok_.subs[d];
        const Dim &dc = o.declared[d];
        if (s.lower < dc.lower || s.lower > dc.upper) return kBadRef;
        if (s.upper < dc.lower) return kBadRef;
        if (s.upper < s.lower && s.step > 0) return kBadRef;
        if (s.upper > s.lower && s.step < 0) return kBadRef;
        int64_t u = s.upper;
        if (u > dc.upper) {
            if (strict) return kBadRef;
            u = dc.upper;
        }
        int64_t bytes;
        if (__builtin_mul_overflow(dc.stride, s.step, &bytes)) return kBadRef;
        o.section[d] = {s.lower, u, s.step};
        if (s.lower != u) multi = true;
    }
    o.multi = multi;
    o.subscripted = true;
    return 0;
}

int Reader::check_substring(Obj &o, bool component) {
    if (o.type != IO_TYPE_CHARACTER) return kBadRef;
    if (component && o.rank > 0 && !o.subscripted) return kBadRef;
    const int64_t last = tok_.ss_last == 0 ? o.elem_len : tok_.ss_last;
    if (tok_.ss_first < 0 || tok_.ss_first > last || last > o.elem_len) return kBadRef;
    o.ss_first = tok_.ss_first;
    o.ss_last = last;
    o.has_substring = true;
    return 0;
}

// The rest of a derived-type designator, from just after the name of
// path[depth]: subscripts, selectors and components, then '='.  Returns 0
// with the state of the token that follows the values (left unused).
int Reader::designate_struct(Obj **path, int depth) {
    Obj &o = *path[depth];
    if (o.is_struct) {
        if (int rc = advance_skipping_eor(&o, true)) return rc;
        if (state_ == ST_AFTER_SUBSCRIPTS) {
            if (int rc = check_subscripts(o, true)) return rc;
            if (int rc = advance_skipping_eor(&o)) return rc;
        }
        if (state_ == ST_AFTER_SELECTOR) {
            if (int rc = advance_skipping_eor(&o)) return rc;
            if (state_ == ST_END) return kEofMsg;
            if (tok_.kind != TK_NAME) return kSyntax;
            const uint8_t *d = o.comp_desc;
            const uint64_t *a = o.comp_args;
            for (;;) {
                if (*d == IO_TYPE_END) return kBadArg;
                io_item_rec n{}, it{};
                io_item_shape sh;
                if (uint32_t rc = for__desc_ret_item(&d, &a, &n, &sh)) return static_cast<int>(rc);
                if (n.type == IO_TYPE_NML_DT_OPEN2 || n.type == IO_TYPE_NML_DT_CLOSE2) continue;
                if (n.type == o.closer) return kBadRef;
                const bool match = same_name(n);
                if (*d == IO_TYPE_END) return kBadArg;
                if (uint32_t rc = for__desc_ret_item(&d, &a, &it, &sh)) return static_cast<int>(rc);
                if (!match) {
                    if (*d == IO_TYPE_NML_DT_OPEN)
                        if (int rc = skip_entry(d, a)) return rc;
                    continue;
                }
                if (depth + 1 >= kMaxDepth) return kBadArg;
                Obj c;
                if (int rc = fill(c, it, sh)) return rc;
                c.comp_offset = static_cast<char *>(it.addr) - o.address;
                if (is_section(sh.form) && sh.rank > 0)
                    c.comp_offset = reinterpret_cast<char *>(sh.origin) - o.address;
                if (is_opener(*d))
                    if (int rc = open_struct(c, d, a)) return rc;
                tok_.target = c.type;
                path[depth + 1] = &c;
                return designate_struct(path, depth + 1);
            }
        }
        if (state_ == ST_AFTER_EQUALS) return assign_level(path, 0, depth, path[0]->address);
        return kSyntax;
    }
    // A component that is no derived type: the end of the path.
    if (int rc = advance_skipping_eor(&o)) return rc;
    if (state_ == ST_AFTER_SUBSCRIPTS) {
        if (int rc = check_subscripts(o, true)) return rc;
        if (int rc = advance_skipping_eor(&o)) return rc;
    }
    if (state_ == ST_AFTER_SUBSTRING) {
        if (int rc = check_substring(o, true)) return rc;
        if (int rc = advance_skipping_eor(&o)) return rc;
    }
    if (state_ == ST_AFTER_EQUALS) return assign_level(path, 0, depth, path[0]->address);
    if (state_ == ST_END) return kEofMsg;
    return kSyntax;
}

int Reader::element_address(const Obj &o, char *base, char **at) const {
    int64_t off = 0;
    for (int d = 0; d < o.rank; ++d) {
        int64_t t;
        if (__builtin_mul_overflow(o.index[d] - o.declared[d].lower, o.declared[d].stride, &t) ||
            __builtin_add_overflow(off, t, &off))
            return kBadRef;
    }
    *at = reinterpret_cast<char *>(reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(off));
    return 0;
}

bool Reader::bump(Obj &o) const {
    for (int d = 0; d < o.rank; ++d) {
        Sub &s = o.section[d];
        const int64_t t = s.step;
        // A step past the range of an int64_t leaves the section.
        int64_t last;
        if (t > 0) {
            if (f77_ub_) {
                s.lower = o.declared[d].lower;
                s.upper = o.declared[d].upper;
            }
            if (!__builtin_sub_overflow(s.upper, t, &last) && o.index[d] <= last) {
                o.index[d] += t;
                return false;
            }
        } else if (t < 0) {
            if (!__builtin_sub_overflow(s.upper, t, &last) && o.index[d] >= last) {
                o.index[d] += t;
                return false;
            }
        } else {
            return false;
        }
        o.index[d] = s.lower;
    }
    return true;
}

// Whether a section has no element.
bool empty_section(const Obj &o) {
    for (int d = 0; d < o.rank; ++d) {
        const Sub &s = o.section[d];
        if (s.step > 0 ? s.upper < s.lower : s.upper > s.lower) return true;
    }
    return false;
}

// Assigns the values after '=' to path[level..top]; `base` is where the
// element at the lower bounds of path[level] is in this element of its parent.
int Reader::assign_level(Obj **path, int level, int top, char *base) {
    Obj &r = *path[level];
    if (level == top && !r.is_struct) return assign_leaf(r, base, false);
    if (r.rank > 0) {
        if (r.size == 0 || r.elem_len == 0) return kTooMany;
        if (!f77_ub_ && level < top && r.multi && path[top]->multi && !(r.is_struct && path[top]->is_struct))
            return kBadRef;
        for (int d = 0; d < r.rank; ++d) {
            r.index[d] = r.section[d].lower;
            if (r.declared[d].upper < r.declared[d].lower) return kTooMany;
        }
        if (empty_section(r)) return kTooMany;
    }
    for (;;) {
        char *at;
        if (int rc = element_address(r, base, &at)) return rc;
        if (level < top) {
            if (int rc = assign_level(path, level + 1, top, at + path[level + 1]->comp_offset)) return rc;
        } else if (int rc = walk_components(r, at)) {
            return rc;
        }
        if (have_tok_ && !(state_ == ST_AFTER_EQUALS || state_ == ST_AFTER_VALUE)) return 0;
        if (r.rank == 0 || bump(r)) break;
        // The next element takes values only when some follow.
        if (!have_tok_) {
            if (int rc = advance(nullptr)) return rc;
            have_tok_ = true;
        }
        if (!(state_ == ST_AFTER_EQUALS || state_ == ST_AFTER_VALUE)) return 0;
    }
    if (spill_ > 0 && level == 0) return kTooMany;
    return 0;
}

// The components of one element of the derived-type object r.
int Reader::walk_components(Obj &r, char *element) {
    if (depth_ >= kMaxDepth) return kBadArg;
    ++depth_;
    const int rc = walk_list(r, element);
    --depth_;
    return rc;
}

// The type of the first component that takes values in the list at d, up
// to the closer (through nested types); 0 when there is none or it has its
// own input procedure.
uint32_t first_leaf_type(const uint8_t *d, const uint64_t *a, uint8_t closer, int depth) {
    while (*d != closer && *d != IO_TYPE_END) {
        io_item_rec n{}, it{};
        io_item_shape sh;
        if (for__desc_ret_item(&d, &a, &n, &sh)) return 0;
        if (n.type == IO_TYPE_NML_DT_OPEN2 || n.type == IO_TYPE_NML_DT_CLOSE2) continue;
        if (*d == IO_TYPE_END || for__desc_ret_item(&d, &a, &it, &sh)) return 0;
        if (it.type == IO_TYPE_UDIO) return 0;
        if (!is_opener(*d)) return it.type;
        Obj c;
        if (depth >= kMaxDepth || open_struct(c, d, a)) return 0;
        if (const uint32_t t = first_leaf_type(c.comp_desc, c.comp_args, c.closer, depth + 1)) return t;
        d = c.after_desc;
        a = c.after_args;
    }
    return 0;
}

int Reader::walk_list(Obj &r, char *element) {
    const uint8_t *d = r.comp_desc;
    const uint64_t *a = r.comp_args;
    // What follows the last component: the next element's first, or what
    // follows this object.
    const uint32_t after_list = r.rank > 0 ? first_leaf_type(d, a, r.closer, depth_) : next_target_;
    while (*d != r.closer) {
        if (*d == IO_TYPE_END) return kBadArg;
        io_item_rec n{}, it{};
        io_item_shape sh;
        if (uint32_t rc = for__desc_ret_item(&d, &a, &n, &sh)) return static_cast<int>(rc);
        if (n.type == IO_TYPE_NML_DT_OPEN2 || n.type == IO_TYPE_NML_DT_CLOSE2) continue;
        if (*d == IO_TYPE_END) return kBadArg;
        if (uint32_t rc = for__desc_ret_item(&d, &a, &it, &sh)) return static_cast<int>(rc);
        Obj c;
        if (int rc = fill(c, it, sh)) return rc;
        c.comp_offset = c.address - r.address;
        char *at = element + c.comp_offset;
        if (it.type == IO_TYPE_UDIO) {
            if (int rc = udio(c, static_cast<char *>(it.addr) - r.address + element)) return rc;
            continue;
        }
        const bool nested = is_opener(*d);
        if (nested) {
            if (int rc = open_struct(c, d, a)) return rc;
            d = c.after_desc;
            a = c.after_args;
        }
        // A value read ahead past this component is the next one's: it is
        // scanned for that one's type (a character value ends no number).
        const uint32_t next = first_leaf_type(d, a, r.closer, depth_);
        next_target_ = next ? next : after_list;
        if (nested) {
            Obj *one[1] = {&c};
            if (int rc = assign_level(one, 0, 0, at)) return rc;
        } else if (int rc = assign_leaf(c, at, false)) {
            return rc;
        }
        next_target_ = after_list;
        if (have_tok_ && !(state_ == ST_AFTER_EQUALS || state_ == ST_AFTER_VALUE)) return 0;
    }
    return 0;
}

int Reader::udio(Obj &c, char *at) {
    if (!hooks::table.udio_nml) return kBadArg;
    // The procedure reads from the record: what was read ahead goes back,
    // never before the record's start.
    const char *back = p_ - ungot_;
    p_ = back < col1_ ? col1_ : back;
    ungot_ = count_ = 0;
    sync();
    // The object goes by its descriptor when it has one, else by its address.
    int rc;
    if (c.item.desc) {
        void *saved = c.item.desc->base;
        c.item.desc->base = at;
        rc = hooks::table.udio_nml(b_, &c.item, 0);
        c.item.desc->base = saved;
    } else {
        io_item_rec item = c.item;
        item.addr = at;
        rc = hooks::table.udio_nml(b_, &item, 0);
    }
    if (rc) {
        delivered_ = true;
        return rc;
    }
    p_ = b_->lub_a_rec_start;
    e_ = b_->lub_a_data_end;
    if (!p_ || !e_ || e_ < p_) e_ = p_;
    have_tok_ = false;
    state_ = ST_AFTER_EQUALS;
    tok_.kind = TK_EQUALS;
    return 0;
}

// The values of one object that is no derived type: an array element by
// element, a scalar once.  Returns with the token it could not use left
// unused (have_tok_), or with an error.  A member (member_level) takes no
// value beyond its last element; a component leaves it to the next one.
int Reader::assign_leaf(Obj &o, char *base, bool member_level) {
    bool used = false;   // scalar stored, or array past its last element
    if (o.rank > 0) {
        for (int d = 0; d < o.rank; ++d) o.index[d] = o.section[d].lower;
        used = empty_section(o) || o.size == 0;
    }
    // As if NAME = had just been read for this object.
    int pkind = TK_EQUALS;
    tok_.target = o.type;
    for (;;) {
        if (!have_tok_) {
            if (used && next_target_) tok_.target = next_target_;
            if (int rc = advance(&o)) return rc;
            have_tok_ = true;
        }
        if (!(state_ == ST_AFTER_EQUALS || state_ == ST_AFTER_VALUE)) return 0;
        const int k = tok_.kind;
        if (k == TK_EOR) {
            have_tok_ = false;
            continue;
        }
        if (k == TK_SEPARATOR) {
            if (pkind == TK_SEPARATOR || pkind == TK_EQUALS) {
                // A null value: its element is left as it is.
                if (used) {
                    if (member_level) return kTooMany;
                    return 0;
                }
                if (o.rank == 0 || bump(o)) used = true;
            }
            have_tok_ = false;
            pkind = last_sig_ = TK_SEPARATOR;
            continue;
        }
        if (!is_value(k)) return kSyntax;
        if (used && spill_ == 0) {
            if (member_level) return kTooMany;
            return 0;
        }
        if (!tok_.is_null && (k == TK_CHARACTER) != (o.type == IO_TYPE_CHARACTER)) return kConvert;
        if (member_level && o.rank == 0 && tok_.repeat > 0) return kTooMany;
        int64_t r = spill_ > 0 ? spill_ : (tok_.repeat > 0 ? tok_.repeat : 1);
        spill_ = 0;
        while (r > 0) {
            if (used) {
                if (member_level || (!f77_ub_ && o.multi)) return kTooMany;
                spill_ = r;
                return 0;   // the rest of the count goes on into the next object
            }
            if (!tok_.is_null) {
                char *at;
                if (int rc = element_address(o, base, &at)) return rc;
                if (int rc = store(o, at)) return rc;
            }
            if (o.rank == 0 || bump(o)) used = true;
            --r;
        }
        have_tok_ = false;
        pkind = last_sig_ = k;
    }
}

int Reader::store(const Obj &o, char *addr) {
    const uint32_t t = o.type;
    switch (t) {
    case IO_TYPE_CHARACTER: {
        int64_t from = 0, to = o.elem_len;
        if (o.has_substring) {
            from = o.ss_first > 0 ? o.ss_first - 1 : 0;
            to = o.ss_last;
        }
        if (to <= from) return 0;
        const int64_t room = to - from;
        const int64_t n = tok_.length < room ? tok_.length : room;
        if (n > 0) std::memcpy(addr + from, wb(), static_cast<size_t>(n));
        if (room > n) std::memset(addr + from + n, ' ', static_cast<size_t>(room - n));
        return 0;
    }
    case IO_TYPE_INT1: case IO_TYPE_UINT1: case IO_TYPE_LOGICAL1:
    case IO_TYPE_INT2: case IO_TYPE_UINT2: case IO_TYPE_LOGICAL2:
    case IO_TYPE_INT4: case IO_TYPE_UINT4: case IO_TYPE_LOGICAL4: case IO_TYPE_LOGICAL4B:
    case IO_TYPE_INT8: case IO_TYPE_UINT8: case IO_TYPE_LOGICAL8:
    case IO_TYPE_REAL4: case IO_TYPE_REAL8: case IO_TYPE_REAL16:
    case IO_TYPE_COMPLEX8: case IO_TYPE_COMPLEX8B: case IO_TYPE_COMPLEX16: case IO_TYPE_COMPLEX16B:
    case IO_TYPE_COMPLEX32:
        break;
    case IO_TYPE_REAL4_VAXF: case IO_TYPE_REAL8_VAXD: case IO_TYPE_REAL8_VAXG:
    case IO_TYPE_COMPLEX8_VAXF: case IO_TYPE_COMPLEX16_VAXD: case IO_TYPE_COMPLEX16_VAXG:
        return store_vax(t, addr);
    default:
        return kBadArg;
    }
    return store_ieee(t, addr);
}

namespace {

// A VAX kind read as the IEEE kind that holds at least its precision, then
// converted part by part.
struct VaxForm {
    uint32_t vax, ieee;
    int parts;
    size_t ieee_part, vax_part;
    int (*convert)(const void *ieee, void *vax);
};
int to_vax_f(const void *x, void *v) { return cvt_ieee_single_to_vax_f(x, CVT_ROUND_NEAREST, v); }
int to_vax_g(const void *x, void *v) { return cvt_ieee_double_to_vax_g(x, CVT_ROUND_NEAREST, v); }
int to_vax_d(const void *x, void *v) { return cvt__ieee_quad_to_vax_d(x, v); }
constexpr VaxForm kVaxForms[] = {
    {IO_TYPE_REAL4_VAXF, IO_TYPE_REAL4, 1, 4, 4, to_vax_f},
    {IO_TYPE_COMPLEX8_VAXF, IO_TYPE_COMPLEX8, 2, 4, 4, to_vax_f},
    {IO_TYPE_REAL8_VAXG, IO_TYPE_REAL8, 1, 8, 8, to_vax_g},
    {IO_TYPE_COMPLEX16_VAXG, IO_TYPE_COMPLEX16, 2, 8, 8, to_vax_g},
    {IO_TYPE_REAL8_VAXD, IO_TYPE_REAL16, 1, 16, 8, to_vax_d},
    {IO_TYPE_COMPLEX16_VAXD, IO_TYPE_COMPLEX32, 2, 16, 8, to_vax_d},
};

}  // namespace

int Reader::store_vax(uint32_t t, char *addr) {
    const VaxForm *form = nullptr;
    for (const VaxForm &x : kVaxForms)
        if (x.vax == t) form = &x;
    if (!form) return kBadArg;
    alignas(16) unsigned char ieee[32] = {}, vax[16];
    if (int rc = store_ieee(form->ieee, reinterpret_cast<char *>(ieee))) return rc;
    for (int i = 0; i < form->parts; ++i)
        if (form->convert(ieee + i * form->ieee_part, vax + i * form->vax_part) != CVT_OK) return kConvert;
    std::memcpy(addr, vax, static_cast<size_t>(form->parts) * form->vax_part);
    return 0;
}

int Reader::store_ieee(uint32_t t, char *addr) {
    ldir::Field f;
    const char *w = wb();
    f.text = w;
    f.len = tok_.length;
    f.integer_text = tok_.integer_text;
    switch (tok_.kind) {
    case TK_LOGICAL:
        f.kind = ldir::FieldKind::Logical;
        f.truth = tok_.truth;
        break;
    case TK_COMPLEX:
        if (t == IO_TYPE_COMPLEX8 || t == IO_TYPE_COMPLEX8B || t == IO_TYPE_COMPLEX16 || t == IO_TYPE_COMPLEX16B ||
            t == IO_TYPE_COMPLEX32) {
            f.kind = ldir::FieldKind::Complex;
            f.im_text = w + tok_.im_at;
            f.im_len = tok_.im_len;
        } else {
            f.kind = ldir::FieldKind::Number;
        }
        break;
    default:
        f.kind = ldir::FieldKind::Number;
        break;
    }
    const int rc = ldir::store_value(modes_, f, static_cast<uint8_t>(t), addr, 0);
    if (rc == 0) return 0;
    // A number the item cannot hold is a conversion error, as in list-directed input.
    return rc == kConvert && f.kind == ldir::FieldKind::Number ? kConvert : kSyntax;
}

// ---- the statement -----------------------------------------------------------

int Reader::query(bool names_only) {
    uint64_t ctl = ctl_ & ~IO_CTL_SPEC_LIST;
    ctl |= IO_CTL_NML_QUERY;
    if (names_only) ctl |= IO_CTL_NML_QUERY_NAMES;
    else ctl &= ~IO_CTL_NML_QUERY_NAMES;
    ctl_ = (ctl_ & ~(IO_CTL_NML_QUERY | IO_CTL_NML_QUERY_NAMES)) | (ctl & (IO_CTL_NML_QUERY | IO_CTL_NML_QUERY_NAMES));
    sync();
    // A statement block of its own: the READ's stays with the READ.
    io_stmt_block qblk{};
    return for_write_seq_nml(&qblk, -2, ctl, group_desc_, group_args_);
}

int Reader::run(const uint8_t *group_desc, const uint64_t *group_args, const io_item_rec &group,
                const uint8_t *first_desc, const uint64_t *first_args) {
    group_desc_ = group_desc;
    group_args_ = group_args;
    first_desc_ = first_desc;
    first_args_ = first_args;
    b_->lub_b_nml_byte = ' ';
    for (;;) {
        if (!have_tok_)
            if (int rc = advance(&member_)) return rc;
        have_tok_ = false;
        switch (state_) {
        case ST_SEEK_GROUP:
            break;
        case ST_QUERY:
        case ST_QUERY_VALUES: {
            const int back = prev_state_ == ST_AFTER_VALUE ? ST_EXPECT_NAME : prev_state_;
            if (int rc = query(state_ == ST_QUERY)) return rc;
            state_ = back;
            break;
        }
        case ST_GROUP_NAME:
            b_->lub_b_nml_byte = static_cast<uint8_t>(tok_.length > 0 ? wb()[0] : '/');
            break;
        case ST_EXPECT_NAME:
            if (prev_state_ == ST_GROUP_NAME && tok_.kind == TK_NAME) {
                const int64_t n = group.elem > 0 ? group.elem : 0;
                if (!same_name(io_item_rec{group.addr, n, IO_TYPE_CHARACTER, n, nullptr})) state_ = ST_SEEK_GROUP;
            }
            break;
        case ST_AFTER_NAME:
            if (int rc = member(member_)) return rc;
            // A derived-type designator has read on past its values.
            if (member_.is_struct)
                if (int rc = after_designator()) return rc;
            break;
        case ST_AFTER_SUBSTRING:
            if (int rc = check_substring(member_, false)) return rc;
            break;
        case ST_AFTER_SUBSCRIPTS:
            if (int rc = check_subscripts(member_, false)) return rc;
            break;
        case ST_AFTER_EQUALS:
            last_sig_ = TK_EQUALS;
            if (member_.type == IO_TYPE_UDIO) {
                if (int rc = udio(member_, member_.address)) return rc;
            } else if (int rc = assign_leaf(member_, member_.address, true)) {
                return rc;
            }
            if (int rc = after_designator()) return rc;
            break;
        case ST_END:
            return tok_.kind == TK_EOF ? kEofMsg : 0;
        default:
            return kSyntax;
        }
    }
}

// After the values of a designator: the token left over must not be a value.
int Reader::after_designator() {
    spill_ = 0;
    for (;;) {
        if (!have_tok_) {
            if (int rc = advance(nullptr)) return rc;
            have_tok_ = true;
        }
        if (!(state_ == ST_AFTER_EQUALS || state_ == ST_AFTER_VALUE)) return 0;
        if (tok_.kind == TK_EOR || (tok_.kind == TK_SEPARATOR && last_sig_ != TK_SEPARATOR)) {
            if (tok_.kind == TK_SEPARATOR) last_sig_ = TK_SEPARATOR;
            have_tok_ = false;
            continue;
        }
        return kTooMany;
    }
}

}  // namespace
}  // namespace kst::nml

using namespace kst;

extern "C" int for_read_seq_nml(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc,
                                const uint64_t *args, ...) {
    io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, args, spec);
    const bool internal = unit == -5;
    io::Prologue p = io::begin_statement(blk, unit, ctl, FOR_STMT_READ_NML, spec, {"for_rseq_nml", 1884},
                                         io::kCopyIostat);
    lub *b = p.unit;
    if (!b) return p.result;
    if (p.result) return p.result;
    const bool child = b->lub_w_child_depth > 0;
    if (internal) {
        io::copy_internal_options(b, ctl);
        lub_set(b, lub_v_formatted);
        b->lub_a_filename = nml::kIntName;
        b->lub_w_filename_len = static_cast<int16_t>(sizeof nml::kIntName - 1);
        if (*desc == IO_TYPE_INT1) {
            io_item_rec v{};
            io_item_shape sh;
            if (uint32_t rc = for__desc_ret_item(&desc, &args, &v, &sh))
                return io::error_exit(1, static_cast<int>(rc), static_cast<int>(rc), b);
            b->lub_a_filename = nml::kDecodeName;
            b->lub_w_filename_len = static_cast<int16_t>(sizeof nml::kDecodeName - 1);
            const int64_t total = v.len > 0 ? v.len : 0;
            records::begin_internal_input(b, static_cast<char *>(v.addr), total, total, total > 0 ? 1 : 0, nullptr,
                                          total);
        } else {
            io_item_shape sh;
            const ldir::InternalRecords f = ldir::begin_internal_records(b, &desc, &args, sh, false);
            if (f.rc) return io::error_exit(1, static_cast<int>(f.rc), static_cast<int>(f.rc), b);
        }
        b->lub_q_recnum = 2;
    } else if (unit != -6 && !lub_test(b, lub_v_opened)) {
        if (int rc = io::connect_implicitly(b, ctl, 1, 1, 1)) return rc;
    }
    if (!internal && lub_test(b, lub_v_direct))
        return io::error_exit(1, FOR_MSG_SEQUENTIAL_ACCESS_I_O_TO_UNIT_OPEN, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);
    if (!internal && !child && !lub_test(b, lub_v_formatted))
        return io::error_exit(1, FOR_MSG_FORMATTED_I_O_TO_UNIT_OPEN_FOR, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);

    if (!internal && !child)
        if (int rc = records::position_stream_input(b)) return io::error_exit(1, rc, rc, b);

    const uint8_t *group_desc = desc;
    const uint64_t *group_args = args;
    io_item_rec group{};
    io_item_shape gshape;
    if (uint32_t rc = for__desc_ret_item(&desc, &args, &group, &gshape))
        return io::error_exit(1, static_cast<int>(rc), static_cast<int>(rc), b);

    if (!internal && !child && unit != -6) {
        if (int rc = for__get_s(b, nullptr, nullptr))
            return io::error_exit(1, rc, rc == FOR_MSG_END_OF_FILE_DURING_READ ? -1 : rc, b);
        ++b->lub_q_recnum;
        lub_clear(b, lub_v_recnum_unknown);
    }
    nml::Context *cx = nml::take_context(b);
    if (!cx) return io::error_exit(1, FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY, FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY, b);
    if (cx->work.reserve(2000)) {
        cx->unit = nullptr;
        return io::error_exit(1, FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY, FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY, b);
    }
    lub_set(b, lub_v_nml_read);
    int rc;
    const char *at;
    {
        nml::Reader rd(b, cx, ctl, internal);
        rc = rd.run(group_desc, group_args, group, desc, args);
        if (rc != 0 && rd.delivered()) {
            cx->unit = nullptr;
            return rc;
        }
        rd.sync();
        at = rd.position();
    }
    cx->unit = nullptr;
    if (rc) return io::error_exit(1, rc, rc == FOR_MSG_END_OF_FILE_DURING_READ ? -1 : rc, b);
    lub_clear(b, lub_v_nml_read);
    if (!internal && at) {
        const char *after = b->lub_a_cur ? b->lub_a_cur : b->lub_a_data_end;
        if (after && b->lub_a_buffer && after >= b->lub_a_buffer)
            b->lub_q_file_pos = b->lub_q_buf_file_pos - b->lub_q_carry + (after - b->lub_a_buffer);
    }
    return io::end_statement(blk, b, unit);
}

extern "C" int for_read_int_nml(io_stmt_block *blk, uint64_t ctl, const uint8_t *desc, const uint64_t *args, ...) {
    if ((ctl & IO_CTL_HIGH_VALID) && (ctl & IO_CTL_SPEC_LIST)) {
        io::SpecList spec;
        KST_IO_TAKE_SPEC_LIST(ctl, args, spec);
        return for_read_seq_nml(blk, -5, ctl, desc, args, spec.desc, spec.args);
    }
    return for_read_seq_nml(blk, -5, ctl, desc, args);
}
