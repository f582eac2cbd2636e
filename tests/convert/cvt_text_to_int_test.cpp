// Text fields to integers, unsigned values, bit patterns and logicals.
#include <gtest/gtest.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cvt.h"

namespace {

// The length handed over is the string's size, so the terminator is never part of the field. Both
// wrappers take the same arguments, which lets one test run a text through the 32-bit and the
// 64-bit entry.
int to_i32(const std::string &s, uint32_t opt, int32_t *r) {
    return cvt_text_to_integer(s.data(), static_cast<int32_t>(s.size()), opt, r);
}
int to_i64(const std::string &s, uint32_t opt, int64_t *r) {
    return cvt_text_to_integer64(s.data(), static_cast<int32_t>(s.size()), opt, r);
}

// Status 3 goes with a character the options do not admit, 8 with a value outside 32 bits and 4
// with an option bit that is refused.
TEST(TextToInteger, Table) {
    struct C {
        const char *text;
        // The rows show 0x1 admitting tabs, 0x2 dropping inner blanks, 0x10 dropping underscores
        // and 0x40 reading blanks as zeros.
        uint32_t opt;
        int status;
        // Rows that fail expect 0 here, so they also check that the result is cleared on error.
        int64_t value;
    } cases[] = {
        {"  -42", 0x2, 0, -42},
        {"- 42", 0x2, 0, -42},
        {"1 2", 0x2, 0, 12},
        {"1 2", 0x40, 0, 102},
        {"1 2", 0x42, 0, 102},  // blanks as zeros win
        {"1 2", 0, 3, 0},
        {"12 ", 0x40, 0, 120},
        {"12 ", 0, 3, 0},
        {"  12", 0, 0, 12},  // leading blanks always skipped
        {"+", 0, 0, 0},
        {"-", 0, 0, 0},
        {"    ", 0, 0, 0},
        {"", 0, 0, 0},
        {"+-1", 0x2, 3, 0},
        {"1-", 0, 3, 0},
        {"\t5", 0x2, 3, 0},
        {"\t5", 0x1, 0, 5},
        {"5\t", 0x1, 0, 5},
        {"1_000", 0x10, 0, 1000},
        {"1_000", 0, 3, 0},
        {"12a", 0, 3, 0},
        {"\xB1", 0, 3, 0},
        {"2147483647", 0, 0, 2147483647},
        {"-2147483648", 0, 0, INT32_MIN},
        {"2147483648", 0, 8, 0},
        {"-2147483649", 0, 8, 0},
        {"7", 0x2000, 0, 7},
        {"7", 0x4, 4, 0},
        {"7", 0x80, 4, 0},
    };
    for (const auto &c : cases) {
        // No row expects 99, so a result the call left unwritten fails the comparison below.
        int32_t r = 99;
        EXPECT_EQ(to_i32(c.text, c.opt, &r), c.status) << '"' << c.text << "\" opt " << c.opt;
        EXPECT_EQ(r, c.value) << '"' << c.text << '"';
    }
}

TEST(TextToInteger, SixtyFourBitLimits) {
    int64_t r = 1;
    // The magnitude 9223372036854775808 is accepted with a minus sign and overflows without one,
    // because the negative range reaches one further.
    EXPECT_EQ(to_i64("-9223372036854775808", 0, &r), 0);
    EXPECT_EQ(r, INT64_MIN);
    EXPECT_EQ(to_i64("9223372036854775807", 0, &r), 0);
    EXPECT_EQ(r, INT64_MAX);
    EXPECT_EQ(to_i64("9223372036854775808", 0, &r), CVT_OVERFLOW);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(to_i64("-9223372036854775809", 0, &r), CVT_OVERFLOW);
    // This passes 2^64 as well, so wrap-around in a 64-bit accumulator has to be noticed, not only
    // the signed limit.
    EXPECT_EQ(to_i64("99999999999999999999999", 0, &r), CVT_OVERFLOW);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(cvt_text_to_integer64("12", -1, 0, &r), CVT_NEGATIVE_LENGTH);
}

TEST(TextToInteger, NeverReadsPastLength) {
    const char text[] = "123456";
    int32_t r;
    // Three of the six digits belong to the field; reading on would give 1234 or more instead of
    // 123.
    EXPECT_EQ(cvt_text_to_integer(text, 3, 0, &r), 0);
    EXPECT_EQ(r, 123);
    // The length covers the sign only.
    EXPECT_EQ(cvt_text_to_integer("-9", 1, 0, &r), 0);
    EXPECT_EQ(r, 0);
}

// strtoll agrees on plain decimal text (optional sign, digits).
TEST(TextToInteger, RandomAgainstStrtoll) {
    // The fixed seed repeats the same texts on every run, so a failure can be reproduced.
    std::mt19937_64 rng(4242);
    for (int i = 0; i < 200000; ++i) {
        std::string s;
        int kind = rng() % 3;
        if (kind == 1) s += '-';
        if (kind == 2) s += '+';
        // One to 21 digits: texts up to 18 digits fit in 64 bits, and the longer ones cross the
        // limit often enough to exercise overflow.
        int nd = 1 + rng() % 21;
        for (int k = 0; k < nd; ++k) s += char('0' + rng() % 10);
        // strtoll sets errno on a range error but does not clear it on success, so a stale ERANGE
        // would spoil the next case.
        errno = 0;
        long long ref = std::strtoll(s.c_str(), nullptr, 10);
        bool range = errno == ERANGE;
        int64_t r = 5;
        int st = to_i64(s, 0, &r);
        ASSERT_EQ(st, range ? CVT_OVERFLOW : 0) << s;
        // On a range error strtoll returns the nearest limit while the converter must store 0, so
        // ref counts only when it is in range.
        ASSERT_EQ(r, range ? 0 : ref) << s;
        int32_t r32 = 5;
        st = to_i32(s, 0, &r32);
        // The same text goes through the 32-bit entry: 3000000000 is a good 64-bit value but must
        // give overflow and 0 here.
        bool fits = !range && ref >= INT32_MIN && ref <= INT32_MAX;
        ASSERT_EQ(st, fits ? 0 : CVT_OVERFLOW) << s;
        ASSERT_EQ(r32, fits ? ref : 0) << s;
    }
}

// A byte at a time, as the options read it: the value or the status that
// cvt_text_to_integer64 must give, runs of eight digits or not.
int model_i64(const std::string &s, uint32_t opt, int64_t *r) {
    *r = 0;
    // The skip lambda captures this index by reference, so each call continues where the scan
    // stands.
    size_t i = 0;
    // Blanks and tabs are skipped before the sign and again after it.
    auto skip = [&] {
        // Blanks are passed over under every option set, but a tab without 0x1 stops the skip and
        // makes the field invalid.
        for (; i < s.size() && (s[i] == ' ' || s[i] == '\t'); ++i)
            if (s[i] == '\t' && !(opt & 0x1)) return false;
        return true;
    };
    if (!skip()) return CVT_INVALID_CHAR;
    // An empty or all-blank field is zero and not an error.
    if (i == s.size()) return 0;
    bool neg = false;
    // The index moves past one sign only. In "+-1" the second sign reaches the digit loop and is
    // refused there.
    if (s[i] == '+' || s[i] == '-') neg = s[i++] == '-';
    if (!skip()) return CVT_INVALID_CHAR;
    using u128 = unsigned __int128;
    // Before each step v is at most UINT64_MAX, so v * 10 + d stays far below 2^128 and the model
    // itself cannot wrap.
    u128 v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        unsigned d;
        // The order of these tests matters for a blank: 0x40 is looked at before 0x2, so with 0x42
        // the text "1 2" gives 102 and not 12.
        if (c >= '0' && c <= '9') d = unsigned(c - '0');
        else if (c == ' ' && (opt & 0x40)) d = 0;
        else if ((c == ' ' && (opt & 0x2)) || (c == '\t' && (opt & 0x1)) || (c == '_' && (opt & 0x10))) continue;
        else return CVT_INVALID_CHAR;
        v = v * 10 + d;
        // Passing 64 unsigned bits ends the scan at once, so a bad character further on is not
        // seen: "18446744073709551616x" is an overflow.
        if (v > UINT64_MAX) return CVT_OVERFLOW;
    }
    // The signed bound waits until the whole text has been read, so "9223372036854775808x" is an
    // invalid character and not an overflow. The limit is 2^63 with a minus sign and 2^63 - 1
    // without; the negation is done in unsigned arithmetic because 2^63 has no positive int64_t.
    if (v > (neg ? u128{1} << 63 : u128{INT64_MAX})) return CVT_OVERFLOW;
    *r = neg ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : static_cast<int64_t>(v);
    return 0;
}

// Long runs of digits broken anywhere by blanks, tabs, underscores, signs or
// letters, under every option set: the eight-digit steps must stop where a
// byte-wise scan would see something else, and an overflow or a bad byte
// found later must come out the same.
TEST(TextToInteger, MixedTextAgreesWithAByteWiseModel) {
    std::mt19937_64 rng(77);
    const char others[] = " \t_+-a";
    // The sets cover each option alone, blanks under both meanings at once, and mixtures with tabs
    // and underscores.
    const uint32_t opts[] = {0, 0x1, 0x2, 0x10, 0x40, 0x42, 0x53, 0x2013};
    for (int i = 0; i < 40000; ++i) {
        std::string s(rng() % 4, ' ');
        if (rng() % 3 == 0) s += "+-"[rng() & 1];
        const int n = 1 + static_cast<int>(rng() % 26);
        for (int k = 0; k < n; ++k)
            s += rng() % 12 == 0 ? others[rng() % (sizeof others - 1)] : char('0' + rng() % 10);
        // The zeros go in front of everything, so a sign or blanks that led the text now stand
        // inside it and follow the rules for inner characters.
        if (i % 5 == 0) s.insert(0, std::string(1 + rng() % 12, '0'));
        for (uint32_t opt : opts) {
            // The model sets want even when it fails; got starts at 5 so that a missing store
            // shows up.
            int64_t want, got = 5;
            const int st = model_i64(s, opt, &want);
            ASSERT_EQ(to_i64(s, opt, &got), st) << '"' << s << "\" opt " << opt;
            ASSERT_EQ(got, want) << '"' << s << "\" opt " << opt;
        }
    }
    // Runs of digits just below and above the 64-bit bounds, ending in a
    // byte that is bad or let through.
    for (const char *t : {"18446744073709551615", "18446744073709551616", "9223372036854775808",
                          "00000000009223372036854775807", "99999999999999999999x", "1844674407370955161x"})
        for (const char *tail : {"", " ", "x"})
            for (uint32_t opt : opts) {
                const std::string s = std::string(t) + tail;
                // Each text is tried with and without a minus sign, since 9223372036854775808 fits
                // only when negative.
                for (const std::string &u : {s, "-" + s}) {
                    int64_t want, got = 5;
                    const int st = model_i64(u, opt, &want);
                    ASSERT_EQ(to_i64(u, opt, &got), st) << '"' << u << "\" opt " << opt;
                    ASSERT_EQ(got, want) << '"' << u << "\" opt " << opt;
                }
            }
}

// Unlike the signed conversion, a sign is a bad character here. Status 5 marks a refused radix,
// shown by 1 and 36. The last row reads the blank as a zero, so "1 0" in radix 3 is 100, which is
// 9.
TEST(TextToUnsigned, TableAndChecks) {
    struct C {
        const char *text;
        int radix;
        uint32_t opt;
        int status;
        uint64_t value;
    } cases[] = {
        {"1F", 16, 0, 0, 31},
        {"1f", 16, 0, 0, 31},
        {"1G", 16, 0, 3, 0},
        {"1_000", 10, 0x10, 0, 1000},
        {"1_000", 10, 0, 3, 0},
        {"-1", 10, 0, 3, 0},
        {"+1", 10, 0, 3, 0},
        {"102", 2, 0, 3, 0},
        {"zz", 36, 0, 5, 0},
        {"1", 1, 0, 5, 0},
        {"FFFFFFFFFFFFFFFF", 16, 0, 0, UINT64_MAX},
        {"10000000000000000", 16, 0, 8, 0},
        {"18446744073709551615", 10, 0, 0, UINT64_MAX},
        {"18446744073709551616", 10, 0, 8, 0},
        {"1 0", 3, 0x40, 0, 9},
    };
    for (const auto &c : cases) {
        uint64_t r = 77;
        EXPECT_EQ(cvt_text_to_unsigned64(c.text, int32_t(std::strlen(c.text)), c.radix, c.opt, &r),
                  c.status)
            << c.text;
        EXPECT_EQ(r, c.value) << c.text;
    }
    uint32_t r = 5;
    EXPECT_EQ(cvt_text_to_unsigned("FFFFFFFF", 8, 16, 0, &r), 0);
    EXPECT_EQ(r, UINT32_MAX);
    // Nine hexadecimal digits make 2^32, the first value that does not fit, and the result must be
    // cleared.
    EXPECT_EQ(cvt_text_to_unsigned("100000000", 9, 16, 0, &r), CVT_OVERFLOW);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(cvt_text_to_unsigned("1", 1, 16, 0x8, &r), CVT_INVALID_OPTIONS);
}

TEST(TextToUnsigned, RandomAgainstStrtoull) {
    std::mt19937_64 rng(31337);
    const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 200000; ++i) {
        int radix = 2 + rng() % 15;
        std::string s;
        // Up to 70 digits, so that even radix 2 can pass 64 bits.
        int nd = 1 + rng() % 70;
        for (int k = 0; k < nd; ++k) s += digits[rng() % radix];
        errno = 0;
        unsigned long long ref = std::strtoull(s.c_str(), nullptr, radix);
        bool range = errno == ERANGE;
        uint64_t r = 5;
        int st = cvt_text_to_unsigned64(s.data(), int32_t(s.size()), radix, 0, &r);
        ASSERT_EQ(st, range ? CVT_OVERFLOW : 0) << s << " radix " << radix;
        // strtoull returns the maximum on a range error, where the converter must leave 0.
        ASSERT_EQ(r, range ? 0 : ref) << s;
    }
}

// The expected bytes are listed lowest first: "1FF" over two bytes is FF 01. The vector needs at
// least count entries, because the check indexes it up to count.
struct DataCase {
    const char *text;
    int32_t count, radix;
    uint32_t opt;
    int status;
    std::vector<unsigned char> bytes;
};

// The expected bytes follow from taking digits from the right. "G1234" has stored 34 and 12 before
// it meets the G, "1234G" stops at once with nothing stored, and in "12G4" the lone 4 does not
// fill a byte and is not kept.
TEST(TextToData, Table) {
    const DataCase cases[] = {
        {"1FF", 1, 16, 0x2, 8, {0xFF}},  // low byte kept after overflow
        {"1FF", 2, 16, 0x2, 0, {0xFF, 0x01}},
        {"  1F", 1, 16, 0, 3, {0x1F}},  // leading blanks are characters here
        {"  1F", 1, 16, 0x2, 0, {0x1F}},
        {"1F  ", 2, 16, 0x40, 0, {0x00, 0x1F}},
        {"777", 2, 8, 0x2, 0, {0xFF, 0x01}},
        {"777", 1, 8, 0x2, 8, {0xFF}},
        {"1010", 1, 2, 0, 0, {0x0A}},
        {"1_0", 1, 2, 0x10, 0, {0x02}},
        {"1_0", 1, 2, 0, 3, {0x00}},
        {"00000000FF", 1, 16, 0, 0, {0xFF}},  // leading zeros never overflow
        {"12G4", 2, 16, 0, 3, {0x00, 0x00}},
        {"1234G", 2, 16, 0, 3, {0x00, 0x00}},
        {"G1234", 2, 16, 0, 3, {0x34, 0x12}},  // bytes stored before the bad character stay
        {"\tAB", 1, 16, 0, 3, {0x00}},
        {"\tAB", 1, 16, 0x1, 0, {0xAB}},
        {"    ", 2, 16, 0, 0, {0x00, 0x00}},
        {"", 2, 16, 0, 0, {0x00, 0x00}},
        {"8", 1, 8, 0, 3, {0x00}},
        {"1", 1, 10, 0, 5, {0x00}},
        {"1", 1, 16, 0x54, 4, {0x00}},
        // A line feed is not a digit, in any radix.
        {"1\n", 1, 16, 0, 3, {0x00}},
        {"\n1", 1, 16, 0, 3, {0x00}},
        {"1\n", 1, 8, 0, 3, {0x00}},
    };
    for (const auto &c : cases) {
        // The destination starts two bytes in, so guard bytes on both sides reveal a write outside
        // count bytes.
        unsigned char out[12];
        std::memset(out, 0xEE, sizeof out);
        int st = cvt_text_to_data(c.text, int32_t(std::strlen(c.text)), c.count, c.radix, c.opt,
                                  out + 2);
        EXPECT_EQ(st, c.status) << '"' << c.text << '"';
        for (int k = 0; k < c.count; ++k) EXPECT_EQ(out[2 + k], c.bytes[k]) << c.text << " byte " << k;
        EXPECT_EQ(out[0], 0xEE);
        EXPECT_EQ(out[1], 0xEE);
        for (int k = 2 + c.count; k < 12; ++k) EXPECT_EQ(out[k], 0xEE) << c.text;
    }
    unsigned char b = 0xEE;
    EXPECT_EQ(cvt_text_to_data64("1", -1, 1, 16, 0, &b), CVT_NEGATIVE_LENGTH);
    // The destination is cleared even when the length is refused.
    EXPECT_EQ(b, 0);
    // No destination bytes: nonzero digits overflow, nothing is written.
    EXPECT_EQ(cvt_text_to_data("0F", 2, 0, 16, 0, nullptr), CVT_OVERFLOW);
    EXPECT_EQ(cvt_text_to_data("00", 2, 0, 16, 0, nullptr), 0);
}

// Hexadecimal, octal and binary digits against strtoull on 8 bytes.
TEST(TextToData, RandomAgainstStrtoull) {
    std::mt19937_64 rng(2718);
    const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 50000; ++i) {
        int radix = (int[]){2, 8, 16}[rng() % 3];
        int bits = radix == 2 ? 1 : radix == 8 ? 3 : 4;
        // The digit count is held to what 64 bits can carry: 64 binary, 21 octal or 16 hexadecimal
        // digits. Overflow therefore cannot occur and status 0 is required throughout.
        int nd = 1 + rng() % (64 / bits);
        std::string s;
        for (int k = 0; k < nd; ++k) s += digits[rng() % radix];
        uint64_t ref = std::strtoull(s.c_str(), nullptr, radix);
        uint64_t got = 0;
        ASSERT_EQ(cvt_text_to_data(s.data(), int32_t(s.size()), 8, radix, 0, &got), 0) << s;
        ASSERT_EQ(got, ref) << s;
    }
}

// Long patterns: what bit-pattern output writes, input reads back, in a
// field just wide enough and in one padded with zeros and blanks.
TEST(TextToData, RoundTripsLongPatterns) {
    std::mt19937_64 rng(1618);
    for (int i = 0; i < 20000; ++i) {
        int count = 1 + rng() % 40;
        std::vector<unsigned char> in(count), out(count, 0xEE);
        for (auto &b : in) b = static_cast<unsigned char>(rng());
        // The last byte is the most significant one, so this makes the leading digits zero in
        // about half of the patterns.
        if (rng() % 2) in[count - 1] = 0;  // leading zero bytes
        int radix = (int[]){2, 8, 16}[rng() % 3];
        // An octal digit carries three bits, so 0.34 rounds a third upwards. For three bytes the
        // product is 8.16, cut to 8, and the extra 3 gives a width of 11 for the 8 digits needed.
        int width = 3 + static_cast<int>(8 * count * (radix == 2 ? 1.0 : radix == 8 ? 0.34 : 0.25));
        std::string text(width, '?');
        // The value runs up to width + 3, so some calls ask for more than the field width and must
        // still succeed.
        int32_t min = static_cast<int32_t>(rng() % (width + 4));
        ASSERT_EQ(cvt_data_to_text(in.data(), width, count, radix, min, text.data()), 0);
        // Option 0x2 is needed because the written field may start with blanks, which are bad
        // characters without it.
        ASSERT_EQ(cvt_text_to_data(text.data(), width, count, radix, 0x2, out.data()), 0) << text;
        ASSERT_EQ(in, out) << text;
        // One byte fewer only fits when the top byte was zero.
        if (count > 1) {
            std::vector<unsigned char> shorter(count - 1);
            int st = cvt_text_to_data(text.data(), width, count - 1, radix, 0x2, shorter.data());
            ASSERT_EQ(st, in[count - 1] ? CVT_OVERFLOW : 0) << text;
        }
    }
}

TEST(TextToBoolean, Forms) {
    struct C {
        const char *text;
        int32_t opt;
        int status;
        // True reads as -1 in the letter forms and as 1 in the digit form.
        int64_t value;
    } cases[] = {
        {" .true.", 0x4000000, 0, -1},
        {"F", 0x4000000, 0, 0},
        {"t", 0x2000000, 0, -1},
        {".f", 0x2000000, 0, 0},
        {"Tx garbage", 0x4000000, 0, -1},
        {".", 0x4000000, 1, 0},
        {"x", 0x4000000, 1, 0},
        {"..T", 0x4000000, 1, 0},
        {"   ", 0x4000000, 0, 0},
        {"\tT", 0x4000000, 1, 0},
        {" 0", 0, 0, 1},  // digit form: "0" reads as true
        {" 1", 0, 0, 0},
        {"  ", 0, 1, 0},
        {"01", 0, 0, 1},
        {"2", 0, 1, 0},
        {"T", 0x10, 0, 0},  // neither form: nothing read
        {"T", -1, 4, 0},
    };
    for (const auto &c : cases) {
        int32_t r = 55;
        int64_t r64 = 55;
        int32_t len = int32_t(std::strlen(c.text));
        EXPECT_EQ(cvt_text_to_boolean(c.text, len, c.opt, &r), c.status) << '"' << c.text << '"';
        EXPECT_EQ(r, c.value) << '"' << c.text << '"';
        EXPECT_EQ(cvt_text_to_boolean64(c.text, len, c.opt, &r64), c.status);
        EXPECT_EQ(r64, c.value);
    }
    int32_t r = 5;
    // A length of 0 gives false with status 0, whatever the text pointer refers to.
    EXPECT_EQ(cvt_text_to_boolean("T", 0, 0x4000000, &r), 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(cvt_text_to_boolean("T", -1, 0x4000000, &r), CVT_NEGATIVE_LENGTH);
    // ".T" cut after the point: the point is the last character.
    EXPECT_EQ(cvt_text_to_boolean(".T", 1, 0x4000000, &r), 1);
}

// What the output routines write reads back as the same value.
TEST(TextToBoolean, RoundTripsOutputForms) {
    for (int32_t opt : {0, 0x4000000, 0x2000000}) {
        for (int32_t v : {0, 1}) {
            // The buffer has no room for a terminator; both calls work on exactly six characters.
            char buf[6];
            ASSERT_EQ(cvt_boolean_to_text(v, 6, opt, buf), 0);
            int32_t r;
            ASSERT_EQ(cvt_text_to_boolean(buf, 6, opt, &r), 0);
            // Only the truth is compared, because 1 goes in and the letter forms may bring back
            // -1.
            EXPECT_EQ(r != 0, v != 0) << opt;
        }
    }
}

}  // namespace
