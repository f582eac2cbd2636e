// Text to IEEE: syntax under the option bits, special values, rounding at the
// edges of each format, the entry points and the NaN text scanners.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "cvt_ieee.h"

namespace {

using u128 = unsigned __int128;

// Option bits combined throughout these tests. In the tables, kWhole turns unread trailing text
// into status 3, kNames admits inf and nan, and kHex admits 0x significands. kExt, bit 31, changes
// several things at once: ties go to even rather than away from zero, a NUL ends the text, NaN may
// carry a parenthesised part, and a plus sign yields a positive NaN.
constexpr uint32_t kWhole = 0x8000, kNames = 0x80, kHex = 0x100, kExt = 0x80000000u;
// These ask for a status when the result leaves the range: 8 goes with a returned infinity, 9 with
// a returned zero. A directed mode that stops at the largest finite or the smallest subnormal
// value leaves the status at 0.
constexpr uint32_t kOvf = 0x2000, kUnf = 0x4000;
// Places a three-bit rounding field at bits 22 to 24. The tables show 1 as toward zero, 2 as
// downward, 4 as upward and 6 as nearest with ties away from zero; 0 is the default, whose tie
// rule depends on bit 31.
constexpr uint32_t mode(unsigned m) { return m << 22; }

struct Out {
    double v;
    int st;
    long end;  // offset of the end position, -1 for a null pointer
};

// The end pointer starts as a non-null dummy, so -1 comes out only when the scanner itself stored
// null. The status starts at -1, a value no row expects, so a status left unwritten fails the
// comparison.
Out scan_t(const std::string &s, uint32_t opt, int d = 0, int k = 0) {
    const char *end = reinterpret_cast<const char *>(1);
    int st = -1;
    double v = cvtas_a_to_t(s.data(), int32_t(s.size()), opt, d, k, &end, &st);
    return {v, st, end ? long(end - s.data()) : -1};
}

// Results are compared as bit patterns because == on doubles treats -0.0 and 0.0 as equal and a
// NaN as unequal to itself, which would hide a lost sign and fail correct NaN rows.
uint64_t bits(double v) {
    uint64_t b;
    memcpy(&b, &v, 8);
    return b;
}
uint32_t bits(float v) {
    uint32_t b;
    memcpy(&b, &v, 4);
    return b;
}

// Passes a null end pointer and no implied digits or scale, so callers check value and status
// only. Without a status argument the code lands in the local dummy.
float scan_s(const std::string &s, uint32_t opt, int *st = nullptr) {
    int dummy;
    return cvtas_a_to_s(s.data(), int32_t(s.size()), opt, 0, 0, nullptr, st ? st : &dummy);
}

const double kInf = std::numeric_limits<double>::infinity();

struct SyntaxCase {
    const char *text;
    uint32_t opt;
    // d counts implied fraction digits and acts only when the text has no decimal point: "12345"
    // with d = 2 gives 123.45, while "123.4" stays 123.4. k divides by 10^k when no exponent is
    // read, so "1.5" with k = 2 gives 0.015 but "1.5e0" stays 1.5 unless 0x400 is set.
    int d, k;
    double value;
    int status;
    long end;  // -2: not checked
};

// Rows that look alike differ in one bit. A blank inside "1 2" counts as a zero digit under 0x40
// (102) but is skipped once 0x2 is added (12). Hexadecimal text ignores d and k, except that 0x400
// scales by powers of two: "0x1p4" with k = 2 is 16 / 4 = 4. "0x1.00000000000008p0" is 1 + 2^-53,
// half a unit above 1, so bit 31 sends it to the even neighbour 1.0. Statuses merge bitwise:
// infinity reported as 12 with trailing text is 12 | 3 = 15.
const SyntaxCase kSyntax[] = {
    // Empty and zero forms.
    {"   ", 0x20, 0, 0, 0.0, 0, 3},
    {"   ", 0x20 | kWhole | 0x20000, 0, 0, 0.0, 3, 3},
    {"-0", 0, 0, 0, -0.0, 0, 2},
    {"-.0", 0, 0, 0, -0.0, 0, 3},
    {"-0e5", 0, 0, 0, -0.0, 0, 4},
    {"-", 0, 0, 0, 0.0, 0, 1},
    {"-.", 0, 0, 0, 0.0, 0, 2},
    {"e5", 0, 0, 0, 0.0, 0, 2},
    {".e5", 0, 0, 0, 0.0, 0, 3},
    {"-0", kWhole | 0x20000, 0, 0, -0.0, 3, 2},
    {"e5", kWhole | 0x20000, 0, 0, 0.0, 3, 2},
    // Implied fraction digits and scale factor.
    {"12345", 0, 2, 0, 123.45, 0, 5},
    {"123.4", 0, 2, 0, 123.4, 0, 5},
    {"12345", 0, -2, 0, 1234500, 0, 5},
    {"1.5", 0, 0, 2, 0.015, 0, 3},
    {"1.5e0", 0, 0, 2, 1.5, 0, 5},
    {"1.5e0", 0x400, 0, 2, 0.015, 0, 5},
    {"1.5e", 0, 0, 2, 0.015, 0, 4},
    // Exponents.
    {"1.5e+", 0, 0, 0, 0.0, 3, 5},
    {"1.5e5-", kWhole, 0, 0, 0.0, 3, 5},
    {"1.5e5-", 0, 0, 0, 1.5e5, 0, 5},
    {"1.5-3", 0, 0, 0, 1.5e-3, 0, 5},
    {"1.5-3", 0x800 | kWhole, 0, 0, 0.0, 3, 3},
    {"1.5+3", 0, 0, 0, 1.5e3, 0, 5},
    {"1.5d2", 0, 0, 0, 150, 0, 5},
    {"1.5Q2", 0, 0, 0, 150, 0, 5},
    {"1.5d2", 0x1000, 0, 0, 1.5, 0, 3},
    {"1.5q2", 0x1000 | kWhole, 0, 0, 0.0, 3, 3},
    {"1e0000005", 0, 0, 0, 1e5, 0, 9},
    {"1e1000000", kOvf, 0, 0, kInf, 8, 9},
    {"-1e1000000", kOvf, 0, 0, -kInf, 8, 10},
    {"1e-1000000", kUnf, 0, 0, 0.0, 9, 10},
    {"0e9999999", kOvf, 0, 0, 0.0, 0, 9},
    {"1e5e3", 0, 0, 0, 1e5, 0, 3},
    {"1e 5", 0x40, 0, 0, 1e5, 0, 4},
    {"1e 5", 0x2, 0, 0, 1e5, 0, 4},
    {"1e 5", 0, 0, 0, 1.0, 0, 2},
    // Blanks, tabs and ignored characters.
    {"1 2", 0x40, 0, 0, 102, 0, 3},
    {"12  ", 0x40, 0, 0, 1200, 0, 4},
    {"1 2", 0x42, 0, 0, 12, 0, 3},
    {"12  ", 0x42, 0, 0, 12, 0, 4},
    {"1 2", kWhole, 0, 0, 0.0, 3, 1},
    {"1\t5", 0x1, 0, 0, 15, 0, 3},
    {"1\t5", 0, 0, 0, 1, 0, 1},
    {"1_000", 0x10, 0, 0, 1000, 0, 5},
    {"1.5", 0x8, 0, 0, 15, 0, 3},
    {"1,5", 0x8000000, 0, 0, 1.5, 0, 3},
    {"1,5", 0x8000000 | 0x4, 0, 0, 15, 0, 3},
    {"1.5", 0x8000000 | kWhole, 0, 0, 0.0, 3, 1},
    {"1.5.3", 0, 0, 0, 1.5, 0, 3},
    {" \t\n\v\f\r-1.5", 0x20, 0, 0, -1.5, 0, 10},
    {" 1.5", 0, 0, 0, 0.0, 0, 0},
    // Hexadecimal significands.
    {"0x1.8p1", kHex, 0, 0, 3.0, 0, 7},
    {"-0X1.8P1", kHex, 0, 0, -3.0, 0, 8},
    {"0x.8p1", kHex, 0, 0, 1.0, 0, 6},
    {"0xA.Ep-1", kHex, 0, 0, 5.4375, 0, 8},
    {"0x1.8", kHex, 0, 0, 0.0, 3, 5},
    {"0x1.8", kHex | kWhole, 0, 0, 0.0, 3, 5},
    {"00x1p0", kHex | kWhole, 0, 0, 0.0, 3, 2},
    {"00x1p0", kHex, 0, 0, 0.0, 0, 2},
    {"0x1p0", 0, 0, 0, 0.0, 0, 1},
    {"0x 1p0", kHex | 0x40, 0, 0, 0.0, 3, 2},
    {"0x1p4", kHex | 0x400, 0, 2, 4.0, 0, 5},
    {"0x1p4", kHex, 3, 2, 16.0, 0, 5},
    {"0x1p1-2", kHex | kWhole, 0, 0, 0.0, 3, 5},
    {"0x0p0", kHex, 0, 0, 0.0, 0, 5},
    {"-0x0p0", kHex, 0, 0, -0.0, 0, 6},
    {"0x1p1024", kHex | kOvf, 0, 0, kInf, 8, 8},
    {"0x1p-1075", kHex | kUnf | kExt, 0, 0, 0.0, 9, 9},
    {"0x1p-1075", kHex | kUnf, 0, 0, 4.9406564584124654e-324, 0, 9},
    {"0x1p-1074", kHex, 0, 0, 4.9406564584124654e-324, 0, 9},
    {"0x1.00000000000008p0", kHex | kExt, 0, 0, 1.0, 0, 20},
    {"0x1.00000000000018p0", kHex | kExt, 0, 0, 1.0000000000000004, 0, 20},
    {"0x1.000000000000080000000000000000001p0", kHex | kExt, 0, 0, 1.0000000000000002, 0, 39},
    // Names.
    {"inf", kNames, 0, 0, kInf, 0, 3},
    {"INF", kNames, 0, 0, kInf, 0, 3},
    {"Infinity", kNames, 0, 0, kInf, 0, 8},
    {"-infinity", kNames, 0, 0, -kInf, 0, 9},
    {"+inf", kNames, 0, 0, kInf, 0, 4},
    {"inf", 0, 0, 0, 0.0, 0, 0},
    {"infx", kNames | kWhole, 0, 0, kInf, 3, 3},
    {"infin", kNames | kWhole, 0, 0, 0.0, 3, 0},
    {"infinit", kNames | kWhole, 0, 0, 0.0, 3, 0},
    {"in", kNames | kWhole, 0, 0, 0.0, 3, 0},
    {"inf  ", kNames | kWhole | 0x2, 0, 0, kInf, 0, 5},
    {"inf", kNames | kWhole | 0x20000, 0, 0, kInf, 3, 3},
    {"inf", kNames | 0x40000000, 0, 0, kInf, 12, 3},
    {"infx", kNames | kWhole | 0x40000000, 0, 0, kInf, 15, 3},
    {"0inf", kNames | kWhole, 0, 0, 0.0, 3, 1},
};

}  // namespace

// The text passes through std::string, so its length stops at the first NUL; embedded NULs are
// tested separately below. The trace names the row, since the status and end checks print only
// numbers.
TEST(TextToIeeeSyntax, OptionTable) {
    for (const auto &c : kSyntax) {
        Out o = scan_t(c.text, c.opt, c.d, c.k);
        SCOPED_TRACE(std::string("text \"") + c.text + "\" options " + std::to_string(c.opt));
        EXPECT_EQ(bits(o.v), bits(c.value)) << o.v << " vs " << c.value;
        EXPECT_EQ(o.st, c.status);
        EXPECT_EQ(o.end, c.end);
    }
}

TEST(TextToIeeeSyntax, LengthAndTerminators) {
    Out o;
    const char *end = nullptr;
    int st = 0;
    // A length of zero is not a blank field: it gives status 6, whereas three blanks under 0x20
    // give status 0.
    EXPECT_EQ(bits(cvtas_a_to_t("5", 0, 0, 0, 0, &end, &st)), 0u);
    EXPECT_EQ(st, 6);
    const char *text = "5";
    // A negative length is treated like zero, and the end position stays at the start of the text.
    EXPECT_EQ(bits(cvtas_a_to_t(text, -3, 0, 0, 0, &end, &st)), 0u);
    EXPECT_EQ(st, 6);
    EXPECT_EQ(end, text);
    // The pointer is preset to the text so that the null expected below must have been stored by
    // the call. For empty input, 0x40000 changes the end position from the start of the text to
    // null.
    end = text;
    cvtas_a_to_t(text, 0, 0x40000, 0, 0, &end, &st);
    EXPECT_EQ(end, nullptr);
    // Null end and status pointers are allowed.
    EXPECT_EQ(cvtas_a_to_t("2.5", 3, 0, 0, 0, nullptr, nullptr), 2.5);
    // The text is read only up to its length.
    EXPECT_EQ(cvtas_a_to_t("1.59", 3, kWhole, 0, 0, nullptr, &st), 1.5);
    // Status 0 under kWhole proves the 9 beyond the given length was not seen; had it been read,
    // the value would be 1.59.
    EXPECT_EQ(st, 0);
    // NUL ends the text only under bit 31.
    std::string nul("1.5\0", 4);
    // The string was built with an explicit count of 4, so the NUL is part of the text. Without
    // bit 31 it is an ordinary unread character, which kWhole turns into status 3.
    o = scan_t(nul, kWhole);
    EXPECT_EQ(o.st, 3);
    o = scan_t(nul, kWhole | kExt);
    EXPECT_EQ(o.v, 1.5);
    EXPECT_EQ(o.st, 0);
}

// Option 0x10000 makes the last argument the decimal character. All three formats are tried
// because each has its own entry.
TEST(TextToIeeeSyntax, DecimalCharacterArgument) {
    int st;
    EXPECT_EQ(cvtas_a_to_t("1;5", 3, 0x10000 | kWhole, 0, 0, nullptr, &st, int(';')), 1.5);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(cvtas_a_to_s("1;5", 3, 0x10000 | kWhole, 0, 0, nullptr, &st, int(';')), 1.5f);
    cvtas_quad q = cvtas_a_to_x("2;5", 3, 0x10000 | kWhole, 0, 0, nullptr, &st, int(';'));
    // 2.5 is 1.25 * 2^1: the exponent field is 16383 + 1 = 0x4000, and the fraction 0.25 sets the
    // second highest of the 48 fraction bits in the high word.
    EXPECT_EQ(q.hi, 0x4000400000000000u);
    EXPECT_EQ(q.lo, 0u);
    // The argument wins over the decimal-comma bit.
    EXPECT_EQ(cvtas_a_to_t("1;5", 3, 0x10000 | 0x8000000 | kWhole, 0, 0, nullptr, &st, int(';')), 1.5);
}

// Under 0x40000 the end position is where the last complete number stopped, not where scanning
// gave up. "1.5e+" therefore ends at 3, before the unfinished exponent, while the syntax table
// expects 5 for the same text without the bit. A lone sign contains no complete number and ends at
// 0.
TEST(TextToIeeeSyntax, LastCompletePosition) {
    const struct {
        const char *text;
        uint32_t opt;
        long end;
    } cases[] = {
        {"1.5e", 0x40000, 3},  {"1.5e5", 0x40000, 5}, {"1.5e+", 0x40000, 3},
        {"1.5-", 0x40000, 3},  {"  7x", 0x40020, 3},  {"infx", 0x40000 | kNames, 3},
        {"  ", 0x40020, 2},    {"-", 0x40000, 0},
    };
    for (auto &c : cases) EXPECT_EQ(scan_t(c.text, c.opt).end, c.end) << c.text;
}

TEST(TextToIeeeSyntax, NotANumber) {
    // The default NaN has its sign bit set, so an unsigned "NaN" is negative. A plus sign clears
    // the bit only together with bit 31.
    const uint64_t neg_nan = 0xFFF8000000000000u, pos_nan = 0x7FF8000000000000u;
    const struct {
        const char *text;
        uint32_t opt;
        uint64_t value;
        int status;
        long end;
    } cases[] = {
        {"NaN", kNames, neg_nan, 0, 3},
        {"nan", kNames | kWhole, neg_nan, 0, 3},
        {"+NaN", kNames, neg_nan, 0, 4},
        {"+NaN", kNames | kExt, pos_nan, 0, 4},
        {"-NaN", kNames | kExt, neg_nan, 0, 4},
        {"NaN(abc)", kNames | kExt | kWhole, neg_nan, 0, 8},
        {"NaN(abc)", kNames | kWhole, neg_nan, 3, 3},
        {"NaN(a b)", kNames | kExt | kWhole, neg_nan, 3, 3},
        {"NaN  ", kNames | kWhole | 0x2, neg_nan, 0, 3},
        {"NaN  x", kNames | kWhole | 0x2, neg_nan, 3, 3},
        {"NaNx", kNames | kWhole | 0x40000000, neg_nan, 11, 3},
        {"nan", kNames | 0x40000000, neg_nan, 10, 3},
        {"nax", kNames | kWhole, 0, 3, 0},
        {"na", kNames | kWhole, 0, 3, 0},
    };
    for (auto &c : cases) {
        // For "nax" and "na" no name is recognised, so the value is plain zero and the end goes
        // back to 0 instead of the point of mismatch.
        Out o = scan_t(c.text, c.opt);
        EXPECT_EQ(bits(o.v), c.value) << c.text;
        EXPECT_EQ(o.st, c.status) << c.text;
        EXPECT_EQ(o.end, c.end) << c.text;
    }
    int st;
    // The same sign rules in the other formats. The quiet bit is the top fraction bit: 0x7FC00000
    // for binary32, and 0x8 right after the 16 sign and exponent bits for binary128.
    EXPECT_EQ(bits(scan_s("+nan", kNames | kExt, &st)), 0x7FC00000u);
    EXPECT_EQ(bits(scan_s("nan", kNames, &st)), 0xFFC00000u);
    cvtas_quad q = cvtas_a_to_x("NaN(x)", 6, kNames | kExt | kWhole, 0, 0, nullptr, &st);
    EXPECT_EQ(q.hi, 0xFFFF800000000000u);
    EXPECT_EQ(q.lo, 0u);
    EXPECT_EQ(st, 0);
}

// These scanners start after the letters of the name. They consume either the whole group, leading
// blanks included, or nothing: "(ab)xyz" takes 4, "(a b)" takes 0.
TEST(TextToIeeeNanText, ParenthesisedPart) {
    const struct {
        const char *text;
        uint64_t left;
        // Bounded by left, not by the literal: "(abc)" with left = 4 hides the closing parenthesis
        // and consumes 0. In the row with an embedded NUL, left = 5 reaches past the NUL, which is
        // rejected as a character of the group.
        uint64_t consumed;
    } cases[] = {
        {"(abc)", 5, 5}, {"  (x_1)", 7, 7}, {"()", 2, 2},   {"(a b)", 5, 0}, {"(abc", 4, 0},
        {"((a))", 5, 0}, {"abc", 3, 0},     {")", 1, 0},    {"", 0, 0},      {"(abc)", 4, 0},
        {"(abc)", 0, 0}, {"(ab\0)", 5, 0},  {"(a-b)", 5, 0}, {"(ab)xyz", 7, 4},
    };
    for (auto &c : cases) {
        // The three widths must agree on the count, and the value is the default NaN even when
        // nothing is consumed, so a caller can use it without checking the count.
        cvtas_nan_result_t t = cvtas__nan_t(c.text, c.left);
        EXPECT_EQ(t.consumed, c.consumed) << c.text;
        EXPECT_EQ(bits(t.value), 0xFFF8000000000000u);
        cvtas_nan_result_s s = cvtas__nan_s(c.text, c.left);
        EXPECT_EQ(s.consumed, c.consumed);
        EXPECT_EQ(bits(s.value), 0xFFC00000u);
        cvtas_nan_result_x x = cvtas__nan_x(c.text, c.left);
        EXPECT_EQ(x.consumed, c.consumed);
        EXPECT_EQ(x.value.hi, 0xFFFF800000000000u);
        EXPECT_EQ(x.value.lo, 0u);
    }
    // Null text must be handled before any read, even with a non-zero count.
    EXPECT_EQ(cvtas__nan_t(nullptr, 5).consumed, 0u);
}

// The largest finite value is about 3.40282347e38 and the midpoint to 2^128 about 3.40282357e38,
// so ...235e38 rounds down to it and ...236e38 rounds up to infinity. At the other end half the
// smallest subnormal is about 7.006e-46, which puts 7e-46 just below it. 0x1.000001p0 and
// 0x1.000003p0 are exact ties, with the even neighbour below and above respectively. Bit
// 0x10000000 makes 1e-40 underflow, so the upward mode returns the smallest subnormal, not
// 0x000116C2.
TEST(TextToIeeeRounding, Binary32Edges) {
    const struct {
        const char *text;
        uint32_t opt;
        uint32_t value;
        int status;
    } cases[] = {
        {"3.4028235e38", kExt | kOvf, 0x7F7FFFFF, 0},
        {"3.4028236e38", kExt | kOvf, 0x7F800000, 8},
        {"3.4028236e38", mode(1) | kOvf, 0x7F7FFFFF, 0},
        {"-3.4028236e38", mode(4) | kOvf, 0xFF7FFFFF, 0},
        {"-3.4028236e38", mode(2) | kOvf, 0xFF800000, 8},
        {"3.4028236e38", mode(2) | kOvf, 0x7F7FFFFF, 0},
        {"1.4e-45", kExt, 0x00000001, 0},
        {"7e-46", kExt | kUnf, 0x00000000, 9},
        {"7e-46", mode(4) | kUnf, 0x00000001, 0},
        {"-7e-46", mode(4) | kUnf, 0x80000000, 9},
        {"-7e-46", mode(2) | kUnf, 0x80000001, 0},
        {"1e-50", mode(4) | kUnf, 0x00000001, 0},
        {"0x1.000001p0", kExt | kHex, 0x3F800000, 0},
        {"0x1.000001p0", mode(6) | kHex, 0x3F800001, 0},
        {"0x1.000001p0", kHex, 0x3F800001, 0},
        {"0x1.000003p0", kExt | kHex, 0x3F800002, 0},
        {"1.17549435e-38", kExt, 0x00800000, 0},
        {"1.17549435e-38", kExt | 0x10000000, 0x00800000, 0},
        {"1e-40", kExt | kUnf | 0x10000000, 0x00000000, 9},
        {"1e-40", mode(4) | kUnf | 0x10000000, 0x00000001, 0},
        {"-1e-40", mode(2) | kUnf | 0x10000000, 0x80000001, 0},
        {"1e-40", kExt | kUnf, 0x000116C2, 0},
        {"1e39", kExt | kOvf, 0x7F800000, 8},
        {"1e-46", kExt | kUnf, 0, 9},
    };
    for (auto &c : cases) {
        int st;
        // The texts are parsed straight to binary32. Going through a double first could round
        // twice and miss these edges.
        float f = scan_s(c.text, c.opt, &st);
        EXPECT_EQ(bits(f), c.value) << c.text << " " << std::hex << c.opt;
        EXPECT_EQ(st, c.status) << c.text;
    }
}

// 9007199254740993 is 2^53 + 1, halfway between two doubles, so its last bit shows the tie rule
// directly. 1e23 is also an exact tie: 5^23 is odd and needs 54 bits. 2.4703282292062328e-324 lies
// just above half the smallest subnormal and must not become zero, and the pair at 2.225e-308
// straddles the border between subnormal and normal.
TEST(TextToIeeeRounding, Binary64Edges) {
    const struct {
        const char *text;
        uint32_t opt;
        uint64_t value;
        int status;
    } cases[] = {
        {"0.1", kExt, 0x3FB999999999999A, 0},
        {"1e23", kExt, 0x44B52D02C7E14AF6, 0},
        {"9007199254740993", kExt, 0x4340000000000000, 0},
        {"9007199254740993", mode(4), 0x4340000000000001, 0},
        {"9007199254740993", mode(6), 0x4340000000000001, 0},
        {"9007199254740993", 0, 0x4340000000000001, 0},
        {"9007199254740993", mode(1), 0x4340000000000000, 0},
        {"1e400", kExt | kOvf, 0x7FF0000000000000, 8},
        {"1e400", mode(1) | kOvf, 0x7FEFFFFFFFFFFFFF, 0},
        {"1e-400", kExt | kUnf, 0, 9},
        {"1e-400", mode(4) | kUnf, 1, 0},
        {"-1e-400", mode(2) | kUnf, 0x8000000000000001, 0},
        {"-1e-400", mode(4) | kUnf, 0x8000000000000000, 9},
        {"4.9e-324", kExt, 1, 0},
        {"2e-324", kExt | kUnf, 0, 9},
        {"2.4703282292062328e-324", kExt, 1, 0},
        {"2.2250738585072011e-308", kExt, 0x000FFFFFFFFFFFFF, 0},
        {"2.2250738585072012e-308", kExt, 0x0010000000000000, 0},
        {"1.7976931348623158e308", kExt | kOvf, 0x7FEFFFFFFFFFFFFF, 0},
        {"1.7976931348623159e308", kExt | kOvf, 0x7FF0000000000000, 8},
        // Mode fields 3, 5 and 7 act as the default.
        {"9007199254740993", mode(3) | kExt, 0x4340000000000000, 0},
        {"9007199254740993", mode(7), 0x4340000000000001, 0},
    };
    for (auto &c : cases) {
        Out o = scan_t(c.text, c.opt);
        EXPECT_EQ(bits(o.v), c.value) << c.text << " " << std::hex << c.opt;
        EXPECT_EQ(o.st, c.status) << c.text;
    }
}

// strtod serves as the reference, which needs kExt because it rounds ties to even. Digits beyond
// the working precision must still count in the power of ten; dropping them would leave the result
// wrong by whole decades.
TEST(TextToIeeeRounding, ManyDigitsStillScaleByAll) {
    // 45 digits: the value is scaled by every one, the tail acting as sticky.
    for (const char *t : {"123456789012345678901234567890123456789012345",
                          "0.000123456789012345678901234567890123456789012345",
                          "98765432109876543210987654321098765432109876543210e-350"})
        EXPECT_EQ(scan_t(t, kExt).v, strtod(t, nullptr)) << t;
    // A tie broken only by the 60th digit.
    std::string tie = "9007199254740993" + std::string(40, '0') + "1";
    // The exponent undoes the 41 appended digits, leaving 2^53 + 1 plus 10^-41. That tiny excess
    // must lift the result off the tie, so the upper neighbour wins although ties go to even.
    EXPECT_EQ(bits(scan_t(tie + "e-41", kExt).v), 0x4340000000000001u);
    // The control case: the same padding without the final 1 is an exact tie again and goes to the
    // even neighbour.
    EXPECT_EQ(bits(scan_t(std::string("9007199254740993") + std::string(40, '0') + "e-40", kExt).v),
              0x4340000000000000u);
}

// Unlike the cvtas_a_to_ entries, which give status 6 for length zero, these return 0 and store a
// zero. The 0xFF fill makes a byte left uncleared visible.
TEST(TextToIeeeEntryPoints, ZeroLengthClearsTheResult) {
    unsigned char r[16];
    extended_options ext{4, 0};
    memset(r, 0xFF, sizeof r);
    EXPECT_EQ(cvt_text_to_ieee_s_ex("9", 0, 0, 0, 0, r, ext), 0);
    EXPECT_EQ(r[0] | r[1] | r[2] | r[3], 0);
    // The binary32 entry may write four bytes only, so the fifth keeps its fill.
    EXPECT_EQ(r[4], 0xFF);
    memset(r, 0xFF, sizeof r);
    EXPECT_EQ(cvt_text_to_ieee_t_ex("9", 0, 0, 0, 0, r, ext), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r[i], 0);
    memset(r, 0xFF, sizeof r);
    EXPECT_EQ(cvt_text_to_ieee_x_ex("9", 0, 0, 0, 0, r, ext), 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(r[i], 0);
}

TEST(TextToIeeeEntryPoints, FieldRules) {
    // The second member carries flags: 0x4 takes a comma as the decimal mark, 0x100 treats
    // binary32 subnormals as underflow. The entries return 0 on success and 1 on a conversion
    // error.
    extended_options plain{4, 0}, comma{4, 0x4}, sub{4, 0x100};
    double t;
    float s;
    EXPECT_EQ(cvt_text_to_ieee_t_ex("1,5", 3, 0, 0, 0, &t, comma), 0);
    EXPECT_EQ(t, 1.5);
    EXPECT_EQ(cvt_text_to_ieee_t_ex("1,5", 3, 0, 0, 0, &t, plain), 1);
    EXPECT_EQ(cvt_text_to_ieee_t_ex(" 1 2 ", 5, 0, 0, 0, &t, plain), 0);  // blanks are zeros
    EXPECT_EQ(t, 1020);
    // With 0x2 the inner and trailing blanks are dropped, giving 12. Without it they count as
    // zeros while the leading blank is still skipped, giving 1020.
    EXPECT_EQ(cvt_text_to_ieee_t_ex(" 1 2 ", 5, 0, 0, 0x2, &t, plain), 0);
    EXPECT_EQ(t, 12);
    // The scale comes before the implied fraction digits here, the reverse of cvtas_a_to_t. The 2
    // in the fourth place divides "12345" by 100; the 2 in the third place below scales "1.5" to
    // 0.015.
    EXPECT_EQ(cvt_text_to_ieee_t_ex("12345", 5, 0, 2, 0, &t, plain), 0);
    EXPECT_EQ(t, 123.45);
    EXPECT_EQ(cvt_text_to_ieee_t_ex("1.5", 3, 2, 0, 0, &t, plain), 0);
    EXPECT_EQ(t, 0.015);
    EXPECT_EQ(cvt_text_to_ieee_t_ex("1.5D2", 5, 0, 0, 0, &t, plain), 0);
    EXPECT_EQ(t, 150);
    EXPECT_EQ(cvt_text_to_ieee_t_ex("1.5-2", 5, 0, 0, 0, &t, plain), 0);
    EXPECT_EQ(t, 0.015);
    // An exponent letter needs digits; a blank after a NaN is no digit.
    EXPECT_EQ(cvt_text_to_ieee_t_ex("1.5E", 4, 0, 0, 0, &t, plain), 1);
    // Dropping the blank leaves the exponent letter without digits, which is an error here. When
    // blanks are zeros, the next call reads the exponent as 0 and succeeds.
    EXPECT_EQ(cvt_text_to_ieee_t_ex("1.5D ", 5, 0, 0, 0x2, &t, plain), 1);
    EXPECT_EQ(cvt_text_to_ieee_t_ex("1.5E ", 5, 0, 0, 0, &t, plain), 0);   // blank as zero
    EXPECT_EQ(t, 1.5);
    EXPECT_EQ(cvt_text_to_ieee_t_ex(" NaN() ", 7, 0, 0, 0x80000000u, &t, plain), 0);
    EXPECT_TRUE(std::isnan(t));
    // Hexadecimal text and names are accepted with an option word of 0, whereas cvtas_a_to_t needs
    // kHex and kNames for them.
    EXPECT_EQ(cvt_text_to_ieee_t_ex("0x1p-2", 6, 0, 0, 0, &t, plain), 0);
    EXPECT_EQ(t, 0.25);
    EXPECT_EQ(cvt_text_to_ieee_t_ex("-Infinity", 9, 0, 0, 0, &t, plain), 0);
    EXPECT_EQ(t, -kInf);
    EXPECT_EQ(cvt_text_to_ieee_t_ex("NaN", 3, 0, 0, 0, &t, plain), 0);
    EXPECT_EQ(bits(t), 0xFFF8000000000000u);
    EXPECT_EQ(cvt_text_to_ieee_t_ex("1e999", 5, 0, 0, 0, &t, plain), 1);  // overflow is reported
    // The result is stored even when the call reports an error.
    EXPECT_EQ(t, kInf);
    EXPECT_EQ(cvt_text_to_ieee_t_ex("1.5x", 4, 0, 0, 0, &t, plain), 1);
    EXPECT_EQ(cvt_text_to_ieee_t_ex("1.5", -1, 0, 0, 0, &t, plain), 1);
    EXPECT_EQ(bits(t), 0u);
    // binary32 subnormals as underflow, reported when the caller asks.
    EXPECT_EQ(cvt_text_to_ieee_s_ex("1e-40", 5, 0, 0, 0, &s, plain), 0);
    EXPECT_EQ(bits(s), 0x000116C2u);
    // The flag alone flushes the value to zero and still returns 0; only adding 0x4000 turns the
    // underflow into a return of 1.
    EXPECT_EQ(cvt_text_to_ieee_s_ex("1e-40", 5, 0, 0, 0, &s, sub), 0);
    EXPECT_EQ(bits(s), 0u);
    EXPECT_EQ(cvt_text_to_ieee_s_ex("1e-40", 5, 0, 0, 0x4000, &s, sub), 1);
    // The binary64 entry ignores the binary32-only flag.
    EXPECT_EQ(cvt_text_to_ieee_t_ex("1e-310", 6, 0, 0, 0, &t, sub), 0);
    EXPECT_EQ(t, 1e-310);
    unsigned char q[16];
    EXPECT_EQ(cvt_text_to_ieee_x_ex("-2.5", 4, 0, 0, 0, q, plain), 0);
    // Bytes in little-endian order: -2.5 has the high word 0xC000400000000000, so the sign and
    // exponent come last.
    const unsigned char want[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x00, 0xC0};
    EXPECT_EQ(memcmp(q, want, 16), 0);
    // Rounding field of the caller: 9007199254740993 ties, away from zero.
    EXPECT_EQ(cvt_text_to_ieee_t_ex("9007199254740993", 16, 0, 0, 0, &t, plain), 0);
    EXPECT_EQ(bits(t), 0x4340000000000001u);
    EXPECT_EQ(cvt_text_to_ieee_t_ex("9007199254740993", 16, 0, 0, kExt, &t, plain), 0);
    EXPECT_EQ(bits(t), 0x4340000000000000u);
}

// 6.5e-4966 is close to the smallest subnormal, about 6.475e-4966, while 3e-4966 is under half of
// it and rounds to zero unless the mode is upward.
TEST(TextToIeeeRounding, Binary128Edges) {
    const struct {
        const char *text;
        uint32_t opt;
        uint64_t hi, lo;
        int status;
    } cases[] = {
        {"1", kExt, 0x3FFF000000000000u, 0, 0},
        {"0.1", kExt, 0x3FFB999999999999u, 0x999999999999999Au, 0},
        {"1.18973149535723176508575932662800702e4932", kExt | kOvf, 0x7FFEFFFFFFFFFFFFu, ~0ull, 0},
        {"1.2e4932", kExt | kOvf, 0x7FFF000000000000u, 0, 8},
        {"1.2e4932", mode(1) | kOvf, 0x7FFEFFFFFFFFFFFFu, ~0ull, 0},
        {"6.5e-4966", kExt, 0, 1, 0},
        {"3e-4966", kExt | kUnf, 0, 0, 9},
        {"3e-4966", mode(4) | kUnf, 0, 1, 0},
        {"1e-5000", kExt | kUnf, 0, 0, 9},
        {"1e5000", kExt | kOvf, 0x7FFF000000000000u, 0, 8},
    };
    // Exact ties of the last place, written in hexadecimal.
    const std::string tie_even = "0x1." + std::string(28, '0') + "8p0";
    // The fraction has 112 bits, or 28 hexadecimal digits, so an 8 in the 29th is exactly half a
    // unit. Here the 28th digit is 1, an odd last place, so ties to even must go up to 2; in
    // tie_even it is 0 and the tie goes down.
    const std::string tie_odd = "0x1." + std::string(27, '0') + "18p0";
    int st;
    cvtas_quad t = cvtas_a_to_x(tie_even.data(), int32_t(tie_even.size()), kExt | kHex, 0, 0, nullptr, &st);
    EXPECT_EQ(t.hi, 0x3FFF000000000000u);
    EXPECT_EQ(t.lo, 0u);
    // Without bit 31 the same tie goes away from zero, so the last place becomes 1.
    t = cvtas_a_to_x(tie_even.data(), int32_t(tie_even.size()), kHex, 0, 0, nullptr, &st);
    EXPECT_EQ(t.lo, 1u);
    t = cvtas_a_to_x(tie_odd.data(), int32_t(tie_odd.size()), kExt | kHex, 0, 0, nullptr, &st);
    EXPECT_EQ(t.lo, 2u);
    for (auto &c : cases) {
        cvtas_quad q = cvtas_a_to_x(c.text, int32_t(strlen(c.text)), c.opt, 0, 0, nullptr, &st);
        EXPECT_EQ(q.hi, c.hi) << c.text;
        EXPECT_EQ(q.lo, c.lo) << c.text;
        EXPECT_EQ(st, c.status) << c.text;
    }
}

TEST(TextToIeeeRounding, IndependentOfTheFloatingPointEnvironment) {
    // The mode comes from the option word only; the binary64 arithmetic used
    // inside must not leak the caller's rounding direction.
    const char *texts[] = {"0.1", "1e23", "3.14159", "9007199254740993", "1.5e-300", "7e-46",
                           "123456789.123456789", "3.4028235e38", "2.5"};
    for (uint32_t m : {0u, 1u, 2u, 4u, 6u}) {
        // Bit 31 is always set, so mode 0 means ties to even and mode 6 keeps ties away from zero
        // covered.
        uint32_t opt = kExt | mode(m);
        for (const char *t : texts) {
            int st;
            // The reference is taken while the environment still rounds to nearest, so it must
            // stay ahead of the loop that changes the direction.
            double want = cvtas_a_to_t(t, int32_t(strlen(t)), opt, 0, 0, nullptr, &st);
            float want_s = cvtas_a_to_s(t, int32_t(strlen(t)), opt, 0, 0, nullptr, &st);
            for (int fe : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
                fesetround(fe);
                double got = cvtas_a_to_t(t, int32_t(strlen(t)), opt, 0, 0, nullptr, &st);
                float got_s = cvtas_a_to_s(t, int32_t(strlen(t)), opt, 0, 0, nullptr, &st);
                // Restored before the expectations, so neither the test framework nor the next
                // reference value runs under a changed rounding direction.
                fesetround(FE_TONEAREST);
                EXPECT_EQ(bits(got), bits(want)) << t << " mode " << m;
                EXPECT_EQ(bits(got_s), bits(want_s)) << t << " mode " << m;
            }
        }
    }
}
