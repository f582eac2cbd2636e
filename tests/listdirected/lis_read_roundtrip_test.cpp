// What list-directed WRITE writes, list-directed READ reads back: integers,
// logicals and character values (DELIM='QUOTE') exactly; REAL and COMPLEX
// values as the correctly rounded value of the digits written; REAL(8)
// written with ES25.17E3 exactly.  Over a million random values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "for_io.h"
#include "for_items.h"
#include "kestrin.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/stmt.h"
#include "support/tempdir.h"

namespace {

using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::KeywordList;
using kst::test::StmtBlock;

constexpr uint64_t kCtl = CtlWord().standard().iostat();

// kKinds comes last and so equals the number of kinds before it, 8; n % kKinds then walks through
// them in turn.
enum Kind { kInt4, kInt8, kLogical, kChars, kReal8, kReal4, kComplex, kEs, kKinds };

// The kind decides which member counts: i for integers and logicals, d[0] for kReal8 and kEs, both
// parts of d for kComplex, f for kReal4 and s for kChars. The rest keep their defaults.
struct Value {
    Kind kind;
    int64_t i = 0;
    double d[2] = {0, 0};
    float f = 0;
    std::string s;
};

// Random bits taken as a double cover both signs, subnormals, zeros and infinities. NaNs are drawn
// again, since a NaN's bit pattern does not survive being written as text and the results are
// compared bit by bit.
double random_double(std::mt19937_64 &g) {
    for (;;) {
        uint64_t bits = g();
        double d;
        std::memcpy(&d, &bits, 8);
        if (!std::isnan(d)) return d;
    }
}

// A complex part the list-directed layout has room for: a negative part
// only in the fixed-point range (an exponent form of it is one character
// too wide for the field), a positive one of any size.
double complex_part(std::mt19937_64 &g) {
    uint64_t bits = g();
    const bool negative = bits >> 63;
    // The biased exponent of a negative part runs from 1020 to 1071, magnitudes from 0.125 to just
    // under 2**49. A positive part gets 1 to 2046, which is every normal number, with zero,
    // subnormals, infinities and NaNs left out.
    const uint64_t e = negative ? 1023 - 3 + g() % 52 : 1 + g() % 2046;
    // The mask keeps the sign and the 52 fraction bits and clears the 11 exponent bits, so the
    // chosen e drops into an empty field.
    bits = (bits & 0x800FFFFFFFFFFFFFull) | (e << 52);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

float random_float(std::mt19937_64 &g) {
    for (;;) {
        uint32_t bits = static_cast<uint32_t>(g());
        float f;
        std::memcpy(&f, &bits, 4);
        if (!std::isnan(f)) return f;
    }
}

Value make(std::mt19937_64 &g, Kind k) {
    Value v;
    v.kind = k;
    switch (k) {
    case kInt4: v.i = static_cast<int32_t>(g()); break;
    // Shifting right by 0 to 63 bits spreads the magnitudes, so short numbers turn up as often as
    // long ones; without it nearly all values would have 18 or 19 digits.
    case kInt8: v.i = static_cast<int64_t>(g()) >> (g() % 64); break;
    case kLogical: v.i = g() & 1 ? -1 : 0; break;
    case kChars: {
        // The alphabet is made of characters that mean something to a list-directed READ: blank,
        // comma, slash, both quotes, asterisk, parentheses and digits. Inside a delimited value
        // they must come back as data. The - 1 leaves out the closing NUL.
        static const char kAlphabet[] = "ab XYZ,/'\"*()019";
        const size_t n = 1 + g() % 30;
        for (size_t j = 0; j < n; ++j) v.s += kAlphabet[g() % (sizeof kAlphabet - 1)];
        break;
    }
    case kReal4: v.f = random_float(g); break;
    case kComplex:
        v.d[0] = complex_part(g);
        v.d[1] = complex_part(g);
        break;
    default: v.d[0] = random_double(g); break;
    }
    return v;
}

// kReal8 and kEs share the default: both are a REAL(8) in memory and differ in how write_value
// writes them.
uint8_t type_of(Kind k) {
    switch (k) {
    case kInt4: return IO_TYPE_INT4;
    case kInt8: return IO_TYPE_INT8;
    case kLogical: return IO_TYPE_LOGICAL4;
    case kChars: return IO_TYPE_CHARACTER;
    case kReal4: return IO_TYPE_REAL4;
    case kComplex: return IO_TYPE_COMPLEX16B;
    default: return IO_TYPE_REAL8;
    }
}

struct FormatText {
    int64_t len;
    const char *text;
};

// One value makes one WRITE statement, and the test relies on that giving one record per value.
// The item stream points into v, which is why v is taken by reference.
int write_value(int unit, Value &v) {
    ItemStream s;
    if (v.kind == kChars) s.chars(v.s.data(), static_cast<int64_t>(v.s.size()));
    else if (v.kind == kReal4) s.addr(IO_TYPE_REAL4, &v.f);
    else if (v.kind == kInt4 || v.kind == kInt8 || v.kind == kLogical) s.addr(type_of(v.kind), &v.i);
    else s.addr(type_of(v.kind), v.d);
    s.end();
    StmtBlock blk;
    if (v.kind == kEs) {
        static const FormatText es{12, "(ES25.17E3)"};
        return for_write_seq_fmt(blk, unit, kCtl | IO_CTL_FMT_TEXT, s.desc(), s.args(), &es);
    }
    return for_write_seq_lis(blk, unit, kCtl, s.desc(), s.args());
}

// The correctly rounded values of the digits on the record.
void expected_reals(const std::string &rec, const Value &v, double *d, float *f) {
    // Parentheses and commas become blanks, so "(1.5,-2)" splits into the words 1.5 and -2, and a
    // plain real stays one word.
    std::string t = rec;
    for (char &c : t)
        if (c == '(' || c == ')' || c == ',') c = ' ';
    std::istringstream in(t);
    std::string a, b;
    in >> a >> b;
    // strtof rounds the digits once, straight to a float. Going through strtod and narrowing would
    // round twice and could miss the nearest float by one unit.
    if (v.kind == kReal4) *f = std::strtof(a.c_str(), nullptr);
    else d[0] = std::strtod(a.c_str(), nullptr);
    if (v.kind == kComplex) d[1] = std::strtod(b.c_str(), nullptr);
}

TEST(ListReadRoundTrip, MillionRandomValues) {
    kst::test::TempDir dir;
    int32_t u = 0;
    {
        KeywordList k;
        k.newunit(&u).file(dir.file("values.txt")).delim("QUOTE");
        StmtBlock blk;
        ASSERT_EQ(0, for_open(blk, 0, CtlWord().standard().err(), k.desc(), k.args()));
    }
    std::mt19937_64 g(20261231);
    constexpr int kCount = 1000000;
    std::vector<Value> vals;
    vals.reserve(kCount);
    for (int n = 0; n < kCount; ++n) vals.push_back(make(g, static_cast<Kind>(n % kKinds)));
    for (Value &v : vals) ASSERT_EQ(0, write_value(u, v)) << v.kind << " " << v.d[0] << " " << v.f;
    {
        StmtBlock blk;
        ASSERT_EQ(0, for_rewind(blk, u, kCtl));
    }
    // The file is also read as plain text, one line for each READ, so rec is the record the
    // statement takes its value from. Expected reals and failure messages depend on the two
    // staying in step.
    std::istringstream file(dir.read("values.txt"));
    std::string rec;
    int mismatches = 0;
    // Ten mismatches end the loop, which keeps a systematic failure from printing a million
    // messages.
    for (size_t n = 0; n < vals.size() && mismatches < 10; ++n) {
        const Value &v = vals[n];
        ASSERT_TRUE(std::getline(file, rec));
        // These starting values differ from zero, so a READ that reports success but stores
        // nothing is likely to be noticed.
        int64_t i = 0x5555;
        double d[2] = {-1, -1};
        float f = -1;
        char c[40];
        ItemStream s;
        if (v.kind == kChars) s.chars(c, static_cast<int64_t>(v.s.size()));
        else if (v.kind == kReal4) s.addr(IO_TYPE_REAL4, &f);
        else if (v.kind == kInt4 || v.kind == kInt8 || v.kind == kLogical) s.addr(type_of(v.kind), &i);
        else s.addr(type_of(v.kind), d);
        s.end();
        StmtBlock blk;
        ASSERT_EQ(0, for_read_seq_lis(blk, u, kCtl, s.desc(), s.args())) << n << ": " << rec;
        bool same = true;
        switch (v.kind) {
        // The READ stores four bytes into an eight-byte i. For -5 the low half is right but the
        // upper half stays zero, while v.i is sign-extended; narrowing both sides makes them
        // comparable.
        case kInt4: same = static_cast<int32_t>(i) == static_cast<int32_t>(v.i); break;
        case kInt8: same = i == v.i; break;
        case kLogical: same = static_cast<int32_t>(i) == static_cast<int32_t>(v.i); break;
        case kChars: same = std::string(c, v.s.size()) == v.s; break;
        // Comparing bytes also tells -0.0 from 0.0, which == would not.
        case kEs: same = std::memcmp(d, v.d, 8) == 0; break;
        default: {
            double wd[2] = {0, 0};
            float wf = 0;
            // The digits on the record may be too few to give v back, so the result is held
            // against the value of those digits and not against v.
            expected_reals(rec, v, wd, &wf);
            same = v.kind == kReal4 ? std::memcmp(&f, &wf, 4) == 0
                                    : std::memcmp(d, wd, v.kind == kComplex ? 16 : 8) == 0;
            break;
        }
        }
        if (!same) {
            ++mismatches;
            ADD_FAILURE() << "value " << n << " kind " << v.kind << " record '" << rec << "'";
        }
    }
    EXPECT_EQ(0, mismatches);
    KeywordList k;
    StmtBlock blk;
    EXPECT_EQ(0, for_close(blk, u, CtlWord().standard().err(), k.desc(), k.args()));
}

}  // namespace
