// Fields read under explicit formats against what gfortran stores for the
// same field and format (tests/fixtures/fmt_read, made by
// tools/gen_fmt_read.py): the item's bits, or an error for an invalid field.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "for_items.h"
#include "formatted/for_cvt_value.h"
#include "formatted/for_fmt.h"
#include "fmt_read_request.h"

using kst::test::parse_read_format;

namespace {

struct KindInfo {
    uint32_t type;
    int size;
};

// The count in chars is nonzero only for a CHn kind, and the test below uses it to choose the text
// comparison. CH12 gives a 12-byte CHARACTER item with chars 12. An unknown kind returns false
// with *out left unset.
bool kind_info(const std::string &kind, KindInfo *out, int *chars) {
    *chars = 0;
    if (kind == "I1") *out = {IO_TYPE_INT1, 1};
    else if (kind == "I2") *out = {IO_TYPE_INT2, 2};
    else if (kind == "I4") *out = {IO_TYPE_INT4, 4};
    else if (kind == "I8") *out = {IO_TYPE_INT8, 8};
    else if (kind == "R4") *out = {IO_TYPE_REAL4, 4};
    else if (kind == "R8") *out = {IO_TYPE_REAL8, 8};
    else if (kind == "R16") *out = {IO_TYPE_REAL16, 16};
    else if (kind == "L1") *out = {IO_TYPE_LOGICAL1, 1};
    else if (kind == "L4") *out = {IO_TYPE_LOGICAL4, 4};
    else if (kind.rfind("CH", 0) == 0) {
        *chars = std::stoi(kind.substr(2));
        *out = {IO_TYPE_CHARACTER, *chars};
    } else {
        return false;
    }
    return true;
}

// The item's bytes as the fixture writes them: most significant first.
std::string hex_of(const unsigned char *p, int n) {
    std::string s;
    char b[3];
    // The walk goes from the highest address down because the items are stored least significant
    // byte first: an INTEGER(4) 42 lies in memory as 2A 00 00 00 and comes out as 0000002A.
    for (int i = n - 1; i >= 0; --i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        s += b;
    }
    return s;
}

// A NaN's sign is the processor's: any quiet NaN stands for any other.
bool is_nan(const std::string &hex, const std::string &kind) {
    // Only zero or nonzero matters here. Integers, logicals and characters get 0 and are never
    // taken for a NaN.
    const int exp_digits = kind == "R4" ? 3 : kind == "R8" ? 4 : kind == "R16" ? 5 : 0;
    if (!exp_digits) return false;
    // Exponent all ones and a nonzero fraction, from the hexadecimal text.
    const int total = int(hex.size()) * 4, ebits = kind == "R4" ? 8 : kind == "R8" ? 11 : 15;
    // Digit i/4 holds the bit, and the shift counts from that digit's top. In 7FC00000, bit 9 is
    // in digit 2, a C (1100), shifted by 2, which gives 1. Letters must be upper case, as hex_of
    // writes them.
    auto bit = [&](int i) {   // bit i from the top
        const char c = hex[size_t(i / 4)];
        const int v = c <= '9' ? c - '0' : c - 'A' + 10;
        return (v >> (3 - i % 4)) & 1;
    };
    // The loop starts at 1 to skip the sign, so a NaN of either sign passes.
    for (int i = 1; i <= ebits; ++i)
        if (!bit(i)) return false;
    // An infinity such as 7F800000 has no fraction bit set and ends in false, so it must match the
    // fixture exactly.
    for (int i = ebits + 1; i < total; ++i)
        if (bit(i)) return true;
    return false;
}

}  // namespace

TEST(FmtReadGfortran, FieldsReadAsGfortranReadsThem) {
    std::ifstream in(std::string(KESTRIN_SOURCE_DIR) + "/tests/fixtures/fmt_read/gfortran_fmt_read.txt");
    ASSERT_TRUE(in) << "fixture missing";
    std::string line;
    int checked = 0, failed = 0, errors = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t s1 = line.find(' ');
        const size_t s2 = line.find(' ', s1 + 1);
        // Bars enclose the field so that its leading and trailing blanks count. The format ends at
        // the second space and so can hold none itself.
        const size_t b1 = line.find('|');
        const size_t b2 = line.find('|', b1 + 1);
        ASSERT_TRUE(s1 != std::string::npos && s2 != std::string::npos && b2 != std::string::npos) << line;
        const std::string kind = line.substr(0, s1), format = line.substr(s1 + 1, s2 - s1 - 1);
        const std::string field = line.substr(b1 + 1, b2 - b1 - 1);
        // The 2 steps over the closing bar and the space after it.
        const std::string want = line.substr(b2 + 2);
        KindInfo ki;
        int chars;
        ASSERT_TRUE(kind_info(kind, &ki, &chars)) << line;
        fmt_isb req;
        ASSERT_TRUE(parse_read_format(format, &req)) << line;
        // The conversion is given only the field's address, so the width in the format must be the
        // field's real length.
        ASSERT_EQ(req.fisb_q_width, int64_t(field.size())) << line;

        unsigned char item_bytes[80];
        // Clearing the item for each line keeps bytes of the previous one from passing as a
        // result.
        std::memset(item_bytes, 0, sizeof item_bytes);
        io_item_rec item{item_bytes, ki.size, ki.type, ki.size, nullptr};
        const int st = for__cvt_value(&req, field.data(), &item);
        ++checked;
        std::string got;
        bool ok;
        if (want == "ERR") {
            ++errors;
            // Any nonzero status counts as the expected error; which one it is does not matter.
            ok = st != 0;
            got = st != 0 ? "ERR" : hex_of(item_bytes, ki.size);
        } else if (st != 0) {
            ok = false;
            got = "status " + std::to_string(st);
        } else if (chars) {
            // The expected text carries its own bars, so trailing blanks take part in the
            // comparison.
            got = "|" + std::string(reinterpret_cast<char *>(item_bytes), size_t(chars)) + "|";
            ok = got == want;
        } else if (kind[0] == 'L') {
            // gfortran's true is 1, this library's -1: compare the truth.
            got = hex_of(item_bytes, ki.size);
            // Only the low bit of the first byte is tested, so FFFFFFFF here agrees with 00000001
            // in the fixture.
            ok = ((item_bytes[0] & 1) != 0) == (want.find_first_not_of('0') != std::string::npos);
        } else {
            got = hex_of(item_bytes, ki.size);
            ok = got == want || (is_nan(want, kind) && is_nan(got, kind));
        }
        // The count rises for every mismatch, but only the first 300 are printed.
        if (!ok && ++failed <= 300) ADD_FAILURE() << line << "\n    got " << got;
    }
    EXPECT_EQ(failed, 0) << "of " << checked << " fields";
    // These floors make an empty or cut-off fixture fail; with no lines read, failed would be 0
    // and the check above would pass.
    EXPECT_GT(checked, 3000);
    EXPECT_GT(errors, 100);
    std::printf("%d fields, %d of them invalid\n", checked, errors);
}
