// Character-at-a-time recogniser of numeric input fields (decimal with
// exponent letters or a bare exponent sign, hexadecimal significands with a
// P exponent, INF/INFINITY, NAN with an optional parenthesised text).  The
// caller owns the state word, so the lexer is reentrant.
#include <cstdint>

#include "cvt.h"

namespace kst::cvt {
namespace {

constexpr uint32_t kSign = CVT_LEX_SIGN, kInf = CVT_LEX_INF, kNan = CVT_LEX_NAN,
                   kZero = CVT_LEX_ZERO, kHex = CVT_LEX_HEX, kDigit = CVT_LEX_DIGIT,
                   kPoint = CVT_LEX_POINT, kExp = CVT_LEX_EXPONENT;

struct Lex {
    uint32_t flags;
    uint32_t p;

    bool has(uint32_t f) const { return (flags & f) != 0; }
    bool any_digit() const { return has(kZero | kDigit); }
    bool start_exponent() {
        flags = (flags | kExp) & ~(kDigit | kSign);
        return true;
    }
    // INF or NAN begins: its letters follow one by one.
    bool start_word(uint32_t f) {
        flags |= f;
        p = 1;
        return true;
    }
    // Moves to the next state of a spelled word when ok.
    bool advance_if(bool ok) {
        if (ok) ++p;
        return ok;
    }
    bool take(uint32_t f) {
        flags |= f;
        return true;
    }
    // Inside "NAN(...)": letters, digits and '_' are taken as they come.
    bool in_nan_text() const { return p == 4; }
};

// Returns true when the character is accepted; lx is then the new state.
bool step(Lex &lx, unsigned char c, unsigned char decimal) {
    const bool inf = lx.has(kInf), nan = lx.has(kNan);
    const bool hex = lx.has(kHex), exp = lx.has(kExp);
    unsigned char u = (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
    switch (u) {
    case '+':
    case '-':
        if (inf || nan) return false;
        if (exp) {
            if (lx.has(kSign | kDigit)) return false;
            return lx.take(kSign);
        }
        if (hex) return false;
        // A sign after digits begins the exponent: 1.5-3
        if (lx.any_digit()) return lx.start_exponent() && lx.take(kSign);
        if (lx.has(kSign)) return false;
        return lx.take(kSign);
    case '0':
        if (inf) return false;
        if (nan) return lx.in_nan_text();
        lx.flags |= (lx.has(kZero) || exp) ? kDigit : kZero;
        return true;
    case '1': case '2': case '3': case '4': case '5':
    case '6': case '7': case '8': case '9':
        if (inf) return false;
        if (nan) return lx.in_nan_text();
        return lx.take(kDigit);
    case 'A':
        if (inf) return false;
        if (nan) return lx.advance_if(lx.p == 1) || lx.in_nan_text();
        return hex && !exp && lx.take(kDigit);
    case 'B':
    case 'C':
        if (inf) return false;
        if (nan) return lx.in_nan_text();
        return hex && !exp && lx.take(kDigit);
    case 'D':
    case 'E':
        if (inf) return false;
        if (nan) return lx.in_nan_text();
        if (exp) return false;
        if (hex) return lx.take(kDigit);
        return lx.any_digit() && lx.start_exponent();
    case 'F':
        if (inf) return lx.advance_if(lx.p == 2);
        if (nan) return lx.in_nan_text();
        return hex && !exp && lx.take(kDigit);
    case 'I':
        if (inf) return lx.advance_if(lx.p == 3 || lx.p == 5);
        if (nan) return lx.in_nan_text();
        if (lx.has(kZero | kDigit | kPoint | kExp)) return false;
        return lx.start_word(kInf);
    case 'N':
        if (inf) return lx.advance_if(lx.p == 1 || lx.p == 4);
        if (nan) return lx.advance_if(lx.p == 2) || lx.in_nan_text();
        if (lx.has(kZero | kDigit | kPoint | kExp)) return false;
        return lx.start_word(kNan);
    case 'P':
        if (inf) return false;
        if (nan) return lx.in_nan_text();
        return hex && lx.has(kDigit) && !exp && lx.start_exponent();
    case 'Q':
        if (inf) return false;
        if (nan) return lx.in_nan_text();
        if (hex || exp) return false;
        return lx.any_digit() && lx.start_exponent();
    case 'T':
        if (inf) return lx.advance_if(lx.p == 6);
        return nan && lx.in_nan_text();
    case 'X':
        if (inf) return false;
        if (nan) return lx.in_nan_text();
        return lx.has(kZero) && !lx.has(kHex | kDigit | kPoint | kExp) && lx.take(kHex);
    case 'Y':
        if (inf) return lx.advance_if(lx.p == 7);
        return nan && lx.in_nan_text();
    case '(':
        return nan && lx.advance_if(lx.p == 3);
    case ')':
        return nan && lx.advance_if(lx.p == 4);
    case 'G': case 'H': case 'J': case 'K': case 'L': case 'M': case 'O':
    case 'R': case 'S': case 'U': case 'V': case 'W': case 'Z': case '_':
        return nan && lx.in_nan_text();
    default:
        return c == decimal && !lx.has(kInf | kNan | kPoint | kExp) && lx.take(kPoint);
    }
}

}  // namespace
}  // namespace kst::cvt

extern "C" {

KST_API int cvt__lex_number_char(uint32_t *state, signed char c) {
    uint32_t s = *state;
    kst::cvt::Lex lx{s & 0xFF, (s >> 8) & 0xF};
    auto decimal = static_cast<unsigned char>((s >> 12) & 0xFF);
    if (!kst::cvt::step(lx, static_cast<unsigned char>(c), decimal)) return 0;
    *state = (s & ~0xFFFu) | (lx.p << 8) | lx.flags;
    return 1;
}

KST_API int cvt__lex_number_complete(const uint32_t *state) {
    using namespace kst::cvt;
    uint32_t f = *state & 0xFF, p = (*state >> 8) & 0xF;
    if (f & kInf) return p == 3 || p == 8;
    if (f & kNan) return p == 3 || p == 5;
    if (f & kExp) {
        if (f & kDigit) return 1;
        if (f & kHex) return 0;
        return !(f & kSign);  // "1.5E" is complete, "1.5E+" is not
    }
    if (f & kHex) return 0;
    return (f & (kZero | kDigit)) != 0;
}

}  // extern "C"
