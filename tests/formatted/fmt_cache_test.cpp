// The per-thread cache of compiled formats, seen from the statements: a
// format text or a compiled format changed in place is never served from
// its old entry, texts beyond the cache's size and at many addresses all
// edit as they should, and a statement keeps its format while other
// statements push entries out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "support/items.h"
#include "support/stmt.h"

using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::StmtBlock;

extern "C" {
int for_write_int_fmt(io_stmt_block *, uint64_t, const uint8_t *, const uint64_t *, const void *, ...);
int for_write_int_fmt_xmit(io_stmt_block *, const uint8_t *, const uint64_t *);
struct fmt_text_desc;
int for__format_compiler(const fmt_text_desc *, uint8_t **, int32_t);
}

namespace {

// Format text as compiled code passes it.
using Fmt = fmt_text_desc;

// WRITE (line, format) value, with the text at its own address.
int write_text(const char *text, int64_t len, int32_t value, char (&line)[16]) {
    std::memset(line, '?', sizeof line);
    ItemStream s;
    s.chars(line, sizeof line).value(IO_TYPE_INT4, value).end();
    StmtBlock blk;
    const Fmt f{len, text};
    return for_write_int_fmt(blk, CtlWord().fmt_text().err(), s.desc(), s.args(), &f);
}

// WRITE (line, compiled) value with a compiled format (control-word bit 3
// clear), the way compiled code passes a constant format.
int write_compiled(const uint8_t *compiled, double value, char (&line)[16]) {
    std::memset(line, '?', sizeof line);
    ItemStream s;
    s.chars(line, sizeof line).value(IO_TYPE_REAL8, value).end();
    StmtBlock blk;
    return for_write_int_fmt(blk, CtlWord().err(), s.desc(), s.args(), compiled);
}

std::string text_of(const char (&line)[16]) { return std::string(line, sizeof line); }

std::string padded(const char *s) {
    std::string t(s);
    t.resize(16, ' ');
    return t;
}

void start() {
    int argc = 0;
    for_rtl_init_(&argc, nullptr);
}

// One buffer whose text changes between statements; every text is written
// twice, so the second statement of each comes from the cache.
TEST(FormatCache, TextChangedInPlaceIsNeverServedStale) {
    start();
    const struct {
        const char *fmt;
        const char *want;
        int rc;
    } cases[] = {
        {"(I5)", "  -42", 0},      {"(I3)", "-42", 0},       {"(I12)", "         -42", 0},
        {"(I2)", "**", 63},        {"(I5.4)", "-0042", 0},   {"(2I4)", " -42", 0},
        {"(I4,'x')", " -42x", 0},  {"(I5)", "  -42", 0},     {"('ab',I3)", "ab-42", 0},
        {"(I3)", "-42", 0},
    };
    char buf[32];
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto &c : cases) {
            const int64_t len = static_cast<int64_t>(std::strlen(c.fmt));
            for (int again = 0; again < 2; ++again) {
                std::memset(buf, 'Z', sizeof buf);
                std::memcpy(buf, c.fmt, static_cast<size_t>(len));
                char line[16];
                EXPECT_EQ(write_text(buf, len, -42, line), c.rc) << c.fmt;
                EXPECT_EQ(text_of(line), padded(c.want)) << c.fmt << " statement " << again;
            }
        }
    }
}

// More texts than the cache has slots, each at several addresses, in
// turn: entries are pushed out and found again under any address.
TEST(FormatCache, ManyTextsAtManyAddresses) {
    start();
    std::vector<std::string> texts;
    for (int w = 6; w <= 16; ++w)
        for (int m = 0; m <= 5; ++m) texts.push_back("(I" + std::to_string(w) + "." + std::to_string(m) + ")");
    // Separate copies: each statement passes its own address.
    std::vector<std::vector<char>> copies;
    for (int k = 0; k < 3; ++k)
        for (const std::string &t : texts) copies.emplace_back(t.begin(), t.end());
    int bad = 0;
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < copies.size(); ++i) {
            const std::string &t = texts[i % texts.size()];
            int w = 0, m = 0;
            std::sscanf(t.c_str(), "(I%d.%d)", &w, &m);
            const int32_t value = static_cast<int32_t>((i * 37 + static_cast<size_t>(round)) % 1000);
            char want[32];
            std::snprintf(want, sizeof want, "%*.*d", w, m, value);
            char line[16];
            const int rc = write_text(copies[i].data(), static_cast<int64_t>(copies[i].size()), value, line);
            if (rc != 0 || text_of(line) != padded(want)) {
                ADD_FAILURE() << t << " of " << value << ": rc " << rc << " '" << text_of(line) << "'";
                if (++bad > 5) return;
            }
        }
    }
}

// A statement whose items come in several calls keeps its format while
// other statements in between fill the cache with other texts.
TEST(FormatCache, OpenStatementKeepsItsFormat) {
    start();
    char buf[12];
    char held_text[] = "(I4,I3,I5)";
    ItemStream s;
    s.chars(buf, sizeof buf).value(IO_TYPE_INT4, int32_t{1}).end_call();
    s.value(IO_TYPE_INT4, int32_t{2}).end_call();
    s.value(IO_TYPE_INT4, int32_t{3}).end();
    StmtBlock blk;
    const Fmt f{10, held_text};
    ASSERT_EQ(for_write_int_fmt(blk, CtlWord().fmt_text().err(), s.desc(0), s.args(0), &f), 0);
    for (int w = 1; w <= 200; ++w) {
        const std::string t = "(I4," + std::to_string(w) + "X)";
        char line[256];
        ItemStream o;
        o.chars(line, sizeof line).value(IO_TYPE_INT4, int32_t{5}).end();
        StmtBlock other;
        const Fmt g{static_cast<int64_t>(t.size()), t.c_str()};
        ASSERT_EQ(for_write_int_fmt(other, CtlWord().fmt_text().err(), o.desc(), o.args(), &g), 0) << t;
    }
    ASSERT_EQ(for_write_int_fmt_xmit(blk, s.desc(1), s.args(1)), 0);
    ASSERT_EQ(for_write_int_fmt_xmit(blk, s.desc(2), s.args(2)), 0);
    EXPECT_EQ(std::string(buf, sizeof buf), "   1  2    3");
}

// A compiled format rewritten in place between statements: the bytes now
// there decide, however little changed (an operand, the item after the
// descriptor, the item's size).
TEST(FormatCache, CompiledFormatChangedInPlace) {
    start();
    const struct {
        const char *fmt;
        const char *want;
        int rc;
    } cases[] = {
        {"(F8.3)", "  -2.500", 0},       {"(F8.2)", "   -2.50", 0},         {"(F9.2)", "    -2.50", 0},
        {"(F8.3,F4.1)", "  -2.500", 0},  {"(ES12.4)", " -2.5000E+00", 0}, {"(F8.3)", "  -2.500", 0},
        {"(ES12.4E3)", "-2.5000E+000", 0}, {"(F2.1)", "**", 63},          {"(I4)", nullptr, 61},
        {"(F8.3)", "  -2.500", 0},
    };
    alignas(8) uint8_t at[256];
    for (const auto &c : cases) {
        const Fmt f{static_cast<int64_t>(std::strlen(c.fmt)), c.fmt};
        uint8_t *compiled = nullptr;
        ASSERT_EQ(for__format_compiler(reinterpret_cast<const fmt_text_desc *>(&f), &compiled, 0), 0) << c.fmt;
        std::memset(at, 0xEE, sizeof at);
        // The compiled form is a few items; 256 bytes hold any of these.
        std::memcpy(at, compiled, 96);
        for__free_vm(compiled);
        for (int again = 0; again < 2; ++again) {
            char line[16];
            EXPECT_EQ(write_compiled(at, -2.5, line), c.rc) << c.fmt;
            if (c.want) {
                EXPECT_EQ(text_of(line), padded(c.want)) << c.fmt << " statement " << again;
            }
        }
    }
}

}  // namespace
