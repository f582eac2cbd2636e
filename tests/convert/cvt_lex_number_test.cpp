// The incremental number lexer as the list-directed and namelist readers
// drive it: offer characters until one is refused, then ask for completeness.
#include <gtest/gtest.h>

#include <string>

#include "cvt.h"

namespace {

struct Lexed {
    std::string accepted;
    bool complete;
    uint32_t state;
};

// Plays the reader's part: it feeds characters until the first refusal and returns the prefix
// taken, whether that prefix is a whole number, and the final state. If nothing is refused, the
// prefix is the entire text.
Lexed lex(const std::string &text, char decimal = '.') {
    uint32_t state = CVT_LEX_STATE_INIT(decimal);
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        uint32_t before = state;
        if (!cvt__lex_number_char(&state, static_cast<signed char>(text[i]))) {
            // A reader stops at the refused character and then asks about completeness with the
            // same state, so a refusal that altered it could spoil the answer.
            EXPECT_EQ(state, before) << "a refused character changed the state";
            break;
        }
    }
    uint32_t before = state;
    bool complete = cvt__lex_number_complete(&state) != 0;
    // Asking for completeness must leave the state alone too, although it is passed by pointer.
    EXPECT_EQ(state, before);
    return {text.substr(0, i), complete, state};
}

struct Case {
    const char *text;
    const char *accepted;
    bool complete;
};

TEST(LexNumber, Table) {
    // A prefix can be longer than the last complete number, as there is no backing up: INFIN is
    // taken whole and is incomplete, though INF alone would do. An exponent letter may end a
    // number, but a sign after it needs a digit. A hexadecimal number needs its p exponent, so
    // 0X1A is incomplete.
    const Case cases[] = {
        {"-12.5E+03", "-12.5E+03", true},
        {"1.5-3", "1.5-3", true},
        {"1.5E", "1.5E", true},
        {"1.5E+", "1.5E+", false},
        {"1.5+", "1.5+", false},
        {"1.5.2", "1.5", true},
        {"E5", "", false},
        {".E5", ".", false},
        {"0x1.8p3", "0x1.8p3", true},
        {"0X1A", "0X1A", false},
        {"0xp3", "0x", false},
        {"00x1p0", "00", true},
        {"0x1P+", "0x1P+", false},
        {"0x1p-2", "0x1p-2", true},
        {"0x1e5", "0x1e5", false},  // 'e' is a hexadecimal digit
        {"-Infinity", "-Infinity", true},
        {"inf", "inf", true},
        {"INFIN", "INFIN", false},
        {"INFX", "INF", true},
        {"INFINITYX", "INFINITY", true},
        {"I", "I", false},
        {"1I", "1", true},
        {"NaN(abc_1)", "NaN(abc_1)", true},
        {"NAN(", "NAN(", false},
        {"NAN (x)", "NAN", true},
        {"NAN(a b)", "NAN(a", false},
        {"NaN()", "NaN()", true},
        {"NaN(x))", "NaN(x)", true},
        {"NAN5", "NAN", true},
        {"+NAN", "+NAN", true},
        {"+-1", "+", false},
        {"+", "+", false},
        {".+5", ".+5", true},
        {"1.5D-3", "1.5D-3", true},
        {"1.5Q3", "1.5Q3", true},
        {"1E5E", "1E5", true},
        {"1E5.", "1E5", true},
        {"1E+-5", "1E+", false},
        {"5*", "5", true},
        {"12 ", "12", true},
        {"1,5", "1", true},
        {"", "", false},
        {".", ".", false},
        {"0", "0", true},
    };
    for (const auto &c : cases) {
        Lexed r = lex(c.text);
        EXPECT_EQ(r.accepted, c.accepted) << '"' << c.text << '"';
        EXPECT_EQ(r.complete, c.complete) << '"' << c.text << '"';
    }
}

TEST(LexNumber, FlagsTellIntegerFromReal) {
    // Bit 0x40 records a decimal character and 0x80 an exponent, so an integer has neither. In 1-3
    // the bare sign starts the exponent and sets 0x80.
    EXPECT_EQ(lex("-12.5E+03").state & 0xC0, 0xC0u);
    EXPECT_EQ(lex("125").state & 0xC0, 0u);
    EXPECT_EQ(lex("1.5").state & 0xC0, 0x40u);
    EXPECT_EQ(lex("1-3").state & 0xC0, 0x80u);
    // The decimal character field is never disturbed.
    EXPECT_EQ(lex("NaN(q)", ',').state >> 12, uint32_t{','});
}

TEST(LexNumber, CommaDecimal) {
    Lexed a = lex("1,5", ',');
    EXPECT_EQ(a.accepted, "1,5");
    EXPECT_TRUE(a.complete);
    // With a comma as the decimal character, the point is refused like any other foreign
    // character.
    Lexed b = lex("1.5", ',');
    EXPECT_EQ(b.accepted, "1");
    EXPECT_TRUE(b.complete);
}

TEST(LexNumber, HighBytesAreRefused) {
    uint32_t state = CVT_LEX_STATE_INIT('.');
    EXPECT_EQ(cvt__lex_number_char(&state, static_cast<signed char>(0xC9)), 0);  // not 'I'
    EXPECT_EQ(cvt__lex_number_char(&state, static_cast<signed char>(0xAE)), 0);  // not '.'
    EXPECT_EQ(state, CVT_LEX_STATE_INIT('.'));
}

}  // namespace
