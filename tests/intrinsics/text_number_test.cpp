// INUM, JNUM, KNUM, RNUM, DNUM and QNUM.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kestrin.h"
#include "support/child.h"

namespace {

using S = std::string;

TEST(TextToNumber, Values) {
    auto L = [](const S &s) { return int64_t(s.size()); };
    EXPECT_EQ(for_inum("123   ", 6), 123);
    EXPECT_EQ(for_jnum("-42", 3), -42);
    EXPECT_EQ(for_jnum(" 4 2", 4), 42);   // blanks inside the field are ignored
    EXPECT_EQ(for_inum("", 0), 0);
    EXPECT_EQ(for_inum("    ", 4), 0);
    EXPECT_EQ(for_inum(nullptr, -1), 0);
    const S big = "9223372036854775807";
    EXPECT_EQ(for_knum(big.data(), L(big)), INT64_MAX);
    EXPECT_EQ(for_rnum("1.5", 3), 1.5f);
    EXPECT_EQ(for_dnum("1E3", 3), 1000.0);
    EXPECT_EQ(for_dnum("0.1", 3), 0.1);
    const __float128 q = for_qnum("0.1", 3);
    EXPECT_TRUE(q == __float128(1) / 10);
}

TEST(TextToNumber, InvalidTextIsReported) {
    struct {
        int which;
        const char *text;
        const char *message;
    } cases[] = {{0, "12X", "invalid INTEGER"}, {1, "40000", "invalid INTEGER"}, {2, "abc", "invalid REAL"}};
    for (const auto &c : cases) {
        auto r = kst::test::run_in_child([&] {
            const int64_t n = int64_t(std::strlen(c.text));
            if (c.which == 0) for_jnum(c.text, n);
            if (c.which == 1) for_inum(c.text, n);
            if (c.which == 2) for_rnum(c.text, n);
        });
        EXPECT_FALSE(r.exited && r.exit_status == 0) << c.text;
        EXPECT_NE(r.err.find(c.message), S::npos) << c.text << ": " << r.err;
    }
}

}  // namespace
