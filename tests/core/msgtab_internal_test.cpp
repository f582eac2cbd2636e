// Helpers of the message lookup: the conversion check and the table search.
#include <gtest/gtest.h>

#include "core/for_msgtab.h"

namespace {

TEST(Conversions, CatalogTextsMustTakeTheSameArguments) {
    // Two texts match when they take the same arguments in the same order; width, precision and
    // "%%" do not matter unless a star takes an argument of its own. So "%.*s" equals "%*s", an
    // int and a pointer each, but not "%s". A text with a conversion that is not accepted, such as
    // "%n" or "%1$s", does not match.
    struct { const char *a, *b; bool same; } cases[] = {
        {"unit %d, file %s", "einheit %i, datei %s", true},
        {"unit %d, file %s", "%s %d", false},
        {"%d", "%5d %%", true},
        {"%.*s", "%*s", true},
        {"%.*s", "%s", false},
        {"%ld", "%d", false},
        {"%8.8x", "%d", true},
        {"text", "text %%", true},
        {"%s", "%n", false},
        {"%s", "%1$s", false},
        {"%d", "%", false},
        {"", "%c", false},
        {"%s", "%ls", false},
        {"%c", "%lc", false},
        {"%d", "%hd", true},
        {"%d", "%hhd", true},
        {"%lld", "%Ld", true},
        // Runs of length modifiers the C library does not parse as one.
        {"%d %s", "%hhhhx %7s", false},
        {"%d", "%lhd", false},
        {"%d", "%lllx", false},
    };
    for (auto c : cases) EXPECT_EQ(kst::msg::same_conversions(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(Table, LookupAcrossGaps) {
    // Numbers without an entry give null, both inside the range and past its end, not a
    // neighbouring entry.
    for (uint32_t n : {7u, 12u, 13u, 350u, 773u, 787u}) EXPECT_EQ(kst::msg::find_entry(n), nullptr) << n;
    for (uint32_t n : {0u, 6u, 41u, 500u, 786u}) {
        const for_msg_entry *e = kst::msg::find_entry(n);
        ASSERT_NE(e, nullptr) << n;
        EXPECT_EQ(e->number, n);
    }
    EXPECT_EQ(kst::msg::find_entry(FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY)->severity, kst::msg::severe);
    EXPECT_EQ(std::string(kst::msg::find_entry(6)->text).rfind("@(#)", 0), 0u);
}

}  // namespace
