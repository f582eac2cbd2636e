// Namelist READ: the tokens of the input (names, '=', group markers,
// values, separators, comments), lexed for the parser's state.
#include "namelist/for_nml_read.h"

#include "convert/cvtas_quick_digits.h"

namespace kst::nml {

// ---- the scanner at the lexer's position ----

Reader::Span Reader::scan_begin() {
    moved_ = false;
    ahead_next_ = -1;
    ahead_len_ = 0;
    // The characters pushed back, up to an end of the file among them; the
    // last record end among them, if any.
    int m = 0, last_nl = -1;
    for (; m < ungot_; ++m) {
        const int c = ring_[(cur_ + 1 + m) % kRing];
        if (c < 0) break;
        if (c == '\n') last_nl = m;
    }
    tail_ = p_ - (m - last_nl - 1);
    if (last_nl < 0) return {tail_, e_};
    char *w = cx_->ahead;
    for (int k = 0; k <= last_nl; ++k) w[k] = static_cast<char>(ring_[(cur_ + 1 + k) % kRing]);
    ahead_len_ = last_nl + 1;
    const char *nl = static_cast<const char *>(std::memchr(w, '\n', static_cast<size_t>(ahead_len_)));
    ahead_next_ = static_cast<int>(nl - w) + 1;
    return {w, nl};
}

void Reader::scan_end(const char *stop) {
    int used;
    if (ahead_len_ > 0 && ahead_next_ >= 0) {
        used = static_cast<int>(stop - cx_->ahead);
    } else if (!moved_ && stop < p_) {
        used = ahead_len_ + static_cast<int>(stop - tail_);
    } else {
        // Past all that was pushed back: nothing before it can be again.
        p_ = stop;
        ungot_ = count_ = 0;
        ahead_next_ = -1;
        ahead_len_ = 0;
        return;
    }
    cur_ = (cur_ + used) % kRing;
    ungot_ -= used;
    count_ += used;
    ahead_next_ = -1;
    ahead_len_ = 0;
}

int Reader::refused(int rc, const char *stop) {
    scan_end(stop);
    if (getc() == kErr) return err_;
    return rc == FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY ? rc : kSyntax;
}

// [sign] digits: a value that converts as an integer would.
static bool integer_text(const char *s, int64_t n) {
    int64_t k = n > 0 && (*s == '+' || *s == '-');
    if (k == n) return false;
    for (; k < n; ++k)
        if (!is_digit(s[k])) return false;
    return true;
}

// A plain decimal number standing whole in the record, scanned in place:
// its digits go on to the conversion, and the character after it is not
// looked at.  Any other form, and the terminators only namelist input has,
// are numeric()'s.
bool Reader::fast_number(Token &t, int state) {
    (void)state;
    if (!last_raw_ || ungot_ != 0 || p_ <= col1_) return false;
    const char *s = p_ - 1, *q;
    ldir::Field &f = field_;
    if (values_.scan_number_at(s, e_, f, &q) != 0 || !f.decoded) return false;
    // What ended it is a terminator, below 64; these the fast case leaves.
    constexpr uint64_t kNotFast = 1ull | 1ull << '!' | 1ull << '$' | 1ull << '&';
    if (q < e_ && ((kNotFast >> (*q & 63)) & 1)) return false;
    const int64_t n = q - s;
    if (cx_->work.capacity() < n)
        if (cx_->work.reserve(n)) return false;
    cvt::quick::copy_run(wb(), s, static_cast<size_t>(n));
    t.length = n;
    t.integer_text = f.integer_text;
    t.decoded = true;
    t.dec = f.dec;
    t.kind = is_int_or_logical(t.target) ? TK_INTEGER : TK_REAL;
    p_ = q;
    // Nothing before the number is pushed back after it.
    count_ = 0;
    return true;
}

// A number, or r* (r null values, or the count of the value that follows),
// at the lexer's position; *found when a value was lexed (not only a
// count).  The character after the number is read and pushed back.
int Reader::numeric(Token &t, bool *found) {
    *found = false;
    const Span at = scan_begin();
    ldir::Field &f = field_;
    const char *stop;
    int rc = values_.scan_number_at(at.begin, at.end, f, &stop);
    if (rc == ldir::ListReader::kNumberRepeat) {
        bool null, took;
        if ((rc = values_.scan_count_at(at.begin, stop, at.end, t.repeat, null, took, f, &stop)))
            return refused(rc, f.stop);
        scan_end(stop);
        // The character after the '*' was looked at.
        if (!took) {
            if (getc() == kErr) return err_;
            unget();
        }
        if (!null) return 0;   // the value follows
        t.kind = t.target == IO_TYPE_CHARACTER ? TK_CHARACTER : TK_COMPLEX;
        t.is_null = true;
        t.length = 0;
        *found = true;
        return 0;
    }
    if (rc) return refused(rc, f.stop);
    scan_end(stop);
    if (getc() == kErr) return err_;
    unget();
    if (strict_ && is_logical(t.target)) return kSyntax;
    if (cx_->work.capacity() < f.len)
        if (cx_->work.reserve(f.len)) return FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY;
    std::memcpy(wb(), f.text, static_cast<size_t>(f.len));
    t.length = f.len;
    t.integer_text = integer_text(f.text, f.len);
    t.kind = is_int_or_logical(t.target) ? TK_INTEGER : TK_REAL;
    *found = true;
    return 0;
}

// A logical value, all of what was read of it pushed back: the
// list-directed scanner's, with namelist input's terminators.  Where it
// reads on from, and where it leaves the position, are as if it were read
// a character at a time: a look-ahead may have passed over it, even into
// the next record.
int Reader::logical(Token &t) {
    if (strict_ && !is_logical(t.target)) return kSyntax;
    ldir::Field &f = field_;
    const Span at = scan_begin();
    const char *stop;
    values_.scan_logical_at(at.begin, at.end, f, &stop);
    const int64_t n = stop - at.begin;
    if (cx_->work.capacity() < n)
        if (cx_->work.reserve(n)) return FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY;
    std::memcpy(wb(), at.begin, static_cast<size_t>(n));
    scan_end(stop);
    // Read on past what was pushed back: its terminator was looked at.
    if (ungot_ == 0) {
        if (getc() == kErr) return err_;
        unget();
    }
    t.truth = f.truth;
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

static int character_token(Token &t, int64_t n) {
    t.length = n;
    t.kind = TK_CHARACTER;
    return 0;
}

// An undelimited string for a CHARACTER item, when no count and, unless a
// look-ahead has told already (letter_flag), no name comes.
int Reader::nondelim(Token &t, bool letter_flag, bool *found) {
    *found = false;
    {
        // Digits and '*': a count.  The look-ahead reads a ring's length.
        const Span at = scan_begin();
        const char *q = ldir::skip_digits(at.begin, at.end);
        ahead_next_ = -1;   // nothing taken
        ahead_len_ = 0;
        if (q < at.end && *q == '*' && q - at.begin < kRing - 8) return 0;
    }
    if (!letter_flag) {
        const int r = scan_ahead();
        if (r != 1) return r == 2 ? kSyntax : 0;
    }
    const Span at = scan_begin();
    ldir::Field &f = field_;
    const char *stop;
    if (values_.scan_undelimited_at(at.begin, at.end, f, &stop) == ldir::ListReader::kNameFollows) {
        // A name after all: read to its '=' and pushed back, unless the
        // ring cannot hold so much.
        scan_end(at.begin);
        const int64_t read = stop - at.begin + 1;
        for (int64_t k = 0; k < read; ++k) getc();
        if (read > count_) return kSyntax;
        unget(static_cast<int>(read));
        return 0;
    }
    scan_end(stop);
    if (getc() == kErr) return err_;
    unget();
    if (cx_->work.capacity() < f.len)
        if (cx_->work.reserve(f.len)) return FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY;
    if (f.len > 0) std::memcpy(wb(), f.text, static_cast<size_t>(f.len));
    *found = true;
    return character_token(t, f.len);
}

// The characters a look-ahead pushed back after the last one taken go back
// to the record, when they all came from it.
bool Reader::rewind_ring() {
    for (int k = 1; k <= ungot_; ++k) {
        const int c = ring_[(cur_ + k) % kRing];
        if (c < 0 || c == '\n') return false;
    }
    p_ -= ungot_;
    ungot_ = 0;
    return true;
}

// A delimited string, its opening delimiter just taken: the list-directed
// scanner's, with the namelist rules for a delimiter split by a record end.
int Reader::quoted(Token &t) {
    if (!rewind_ring() || p_ <= col1_) return kSyntax;
    ldir::Field &f = field_;
    const char *stop;
    const int rc = values_.scan_string_at(p_ - 1, e_, f, &stop);
    // The scan may have moved on to later records: nothing is pushed back over it.
    p_ = stop;
    count_ = 0;
    if (rc) {
        if (rc == kEofMsg && eof_) {
            t.kind = TK_EOF;
            return 0;
        }
        return rc;
    }
    // The character after the string is looked at, as after any value: the
    // position a later message gives is past it.
    if (p_ < e_) {
        getc();
        unget();
    }
    if (cx_->work.capacity() < f.len)
        if (cx_->work.reserve(f.len)) return FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY;
    if (f.len > 0) std::memcpy(wb(), f.text, static_cast<size_t>(f.len));
    return character_token(t, f.len);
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

// (re, im), its '(' just taken.
int Reader::complex_value(Token &t) {
    unget();
    const Span at = scan_begin();
    ldir::Field &f = field_;
    if (int rc = values_.scan_complex_at(at.begin, at.end, f)) return refused(rc, f.stop);
    scan_end(values_.position());
    const int64_t n = f.len + f.im_len;
    if (cx_->work.capacity() < n)
        if (cx_->work.reserve(n)) return FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY;
    std::memcpy(wb(), f.text, static_cast<size_t>(f.len));
    std::memcpy(wb() + f.len, f.im_text, static_cast<size_t>(f.im_len));
    t.integer_text = integer_text(f.text, f.len);
    t.im_integer = integer_text(f.im_text, f.im_len);
    t.length = f.len;
    t.im_at = f.len;
    t.im_len = f.im_len;
    t.kind = TK_COMPLEX;
    return 0;
}

// Group markers, delimiters, parentheses, '=', '?', separators, comments
// and record ends.
[[gnu::always_inline]] inline Reader::Step Reader::lex_mark(int c, const LexAt &at, Token &t, const Obj *obj, int &rc) {
    rc = 0;
    switch (c) {
    case ' ': case '\t':
        return Step::again;
    case '\n':
        t.kind = TK_EOR;
        return Step::token;
    case kEof:
        t.kind = TK_EOF;
        return Step::token;
    case kErr:
        rc = err_;
        return Step::token;
    case '!':
        reset_ring();
        return Step::again;
    case '"': case '\'':
        if (at.seeking) {
            skip_buffer();
            return Step::again;
        }
        rc = quoted(t);
        return Step::token;
    case '$': case '&':
        if (at.state == ST_SEEK_GROUP && !standard_ && (p_ - ungot_) - col1_ != 2) {
            reset_ring();
            return Step::again;
        }
        if ((rc = put(0, c))) return Step::token;
        t.length = 1;
        t.kind = TK_GROUP_MARK;
        return Step::token;
    case '/':
        if (at.seeking) {
            skip_buffer();
            return Step::again;
        }
        t.kind = TK_GROUP_MARK;
        return Step::token;
    case '%':
        if (at.seeking) {
            skip_buffer();
            return Step::again;
        }
        if (period_) {
            rc = kSyntax;
            return Step::token;
        }
        f77_ub_ = false;
        percent_ = true;
        t.kind = TK_SELECTOR;
        return Step::token;
    case '(':
        if (at.seeking) {
            skip_buffer();
            return Step::again;
        }
        if (at.state == ST_AFTER_NAME || at.state == ST_AFTER_SUBSCRIPTS) {
            if (t.force || (at.state == ST_AFTER_NAME && obj && obj->rank > 0)) rc = index_list(t, obj);
            else rc = substring(t);
            return Step::token;
        }
        if (at.valued) rc = complex_value(t);
        else t.kind = TK_INVALID;
        return Step::token;
    case '=': {
        const int d = getc();
        if (d == '?') {
            t.kind = TK_EQUALS_QUERY;
            return Step::token;
        }
        unget();
        t.kind = TK_EQUALS;
        return Step::token;
    }
    case '?':
        t.kind = TK_QUERY;
        return Step::token;
    default:
        break;
    }
    if (c == sep_) {
        t.kind = TK_SEPARATOR;
        return Step::token;
    }
    return Step::other;
}

// '.' or ',' (when it is no separator): a component selector, or a value
// that opens with it: a logical, a number, an undelimited string.
[[gnu::always_inline]] inline Reader::Step Reader::lex_point(int c, const LexAt &at, Token &t, int &rc) {
    rc = 0;
    if (at.seeking) {
        skip_buffer();
        return Step::again;
    }
    if (c == '.' && (at.state == ST_AFTER_NAME || at.state == ST_AFTER_SUBSCRIPTS)) {
        if (percent_) {
            rc = kSyntax;
            return Step::token;
        }
        f77_ub_ = false;
        period_ = true;
        t.kind = TK_SELECTOR;
        return Step::token;
    }
    if (!at.valued) {
        rc = kSyntax;
        return Step::token;
    }
    if (at.char_target && (at.first || c == ',')) {
        unget();
        bool found;
        if ((rc = nondelim(t, false, &found)) || found) return Step::token;
        c = getc();
    }
    const int d = getc();
    if (c == ',' || !(d == 'T' || d == 't' || d == 'F' || d == 'f')) {
        unget(2);
        bool found;
        if ((rc = numeric(t, &found))) return Step::token;
        if (!found || t.is_null) {
            rc = kSyntax;
            return Step::token;
        }
        t.kind = TK_REAL;
        return Step::token;
    }
    unget(2);
    rc = logical(t);
    return Step::token;
}

// A sign or a digit: a number (the common value, scanned in place when it
// can be), a repeat count, or an undelimited string.
[[gnu::always_inline]] inline Reader::Step Reader::lex_number(const LexAt &at, Token &t, int &rc) {
    rc = 0;
    if (at.seeking) {
        skip_buffer();
        return Step::again;
    }
    if (at.valued && !at.char_target && fast_number(t, at.state)) {
        if (strict_ && is_logical(t.target)) rc = kSyntax;
        return Step::token;
    }
    unget();
    bool found;
    if (at.char_target) {
        if ((rc = nondelim(t, false, &found)) || found) return Step::token;
    }
    if ((rc = numeric(t, &found))) return Step::token;
    return found ? Step::token : Step::again;   // a repeat count: the value follows
}

// A letter or anything else: a logical or a named number when no '='
// follows, an undelimited string, or a name.
[[gnu::always_inline]] inline int Reader::lex_word(int c, const LexAt &at, Token &t, bool &again) {
    again = false;
    const int l = c | 0x20;
    if ((l == 'f' || l == 'i' || l == 'n' || l == 't') && c < 128 && !(at.seeking || at.state == ST_EXPECT_NAME)) {
        const int r = scan_ahead();
        if (r == 2) return kSyntax;
        if (r == 1) {
            unget();
            bool found;
            if (at.char_target) {
                if (int rc = nondelim(t, true, &found)) return rc;
                if (found) return 0;
            }
            if (l == 't' || l == 'f') return logical(t);
            if (int rc = numeric(t, &found)) return rc;
            if (!found || t.is_null) return kSyntax;
            return 0;
        }
    } else if (at.char_target && c >= 0) {
        unget();
        bool found;
        if (int rc = nondelim(t, false, &found)) return rc;
        if (found) return 0;
        c = getc();
    }
    if (is_letter(c) || is_digit(c)) return name(t, c);
    if (at.seeking) {
        skip_buffer();
        again = true;
        return 0;
    }
    return kSyntax;
}

int Reader::lex(int state, Token &t, const Obj *obj) {
    if (t.pushed != 255) {
        t.kind = static_cast<int8_t>(t.pushed);
        t.pushed = 255;
        return 0;
    }
    LexAt at;
    at.state = state;
    at.seeking = state == ST_SEEK_GROUP || state == ST_GROUP_NAME;
    at.valued = state == ST_AFTER_EQUALS || state == ST_AFTER_VALUE;
    at.char_target = t.target == IO_TYPE_CHARACTER && at.valued;
    for (at.first = true;; at.first = false) {
        // Blanks between tokens are passed over in the record itself;
        // nothing is pushed back over them.
        if (ungot_ == 0 && p_ < e_ && (*p_ == ' ' || *p_ == '\t')) {
            p_ = skip_blanks(p_, e_);
            count_ = 0;
        }
        const int c = getc();
        int rc;
        Step step;
        if ((step = lex_mark(c, at, t, obj, rc)) == Step::other) {
            if (c == '.' || c == ',') {
                step = lex_point(c, at, t, rc);
            } else if (c == '+' || c == '-' || is_digit(c)) {
                step = lex_number(at, t, rc);
            } else {
                bool again;
                rc = lex_word(c, at, t, again);
                step = again ? Step::again : Step::token;
            }
        }
        if (step == Step::token) return rc;
    }
}

}  // namespace kst::nml
