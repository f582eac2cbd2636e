// Compiled formats on several threads at once: one shared by all threads at
// one address, and one per thread rewritten in place between statements.
// Each thread keeps its own summaries; none may see another's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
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
struct fmt_text_desc;
int for__format_compiler(const fmt_text_desc *, uint8_t **, int32_t);
}

namespace {

// Format text as compiled code passes it.
using Fmt = fmt_text_desc;

// Returns an empty vector when the compiler refuses the text, which the caller must check before
// using data(). The copy lets the compiler's buffer be freed at once, and its 96 bytes must match
// the array each thread copies into.
std::vector<uint8_t> compile(const char *text) {
    const Fmt f{static_cast<int64_t>(std::strlen(text)), text};
    uint8_t *c = nullptr;
    if (for__format_compiler(reinterpret_cast<const fmt_text_desc *>(&f), &c, 0) != 0) return {};
    std::vector<uint8_t> out(c, c + 96);   // the compiled form is a few items
    for__free_vm(c);
    return out;
}

TEST(FormatCacheThreads, CompiledFormatsSharedAndChanging) {
    int argc = 0;
    for_rtl_init_(&argc, nullptr);
    // Threaded mode is set before the first thread starts, so that no statement runs under another
    // setting.
    int mode = FOR_REENTRANCY_THREADED;
    for_set_reentrancy(&mode);
    const std::vector<uint8_t> shared = compile("(I7)");
    const std::vector<uint8_t> narrow = compile("(I4)"), wide = compile("(I9)");
    ASSERT_FALSE(shared.empty() || narrow.empty() || wide.empty());
    std::vector<int> bad(6, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // t is captured by value because the loop goes on changing it. Everything else is captured
        // by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            alignas(8) uint8_t mine[96];
            for (int i = 0; i < 3000; ++i) {
                // Step 0 uses the shared format, step 1 puts (I4) into mine and step 2 overwrites
                // it with (I9) at the same address, so two statements in a row see different bytes
                // there.
                const int which = i % 3;
                if (which == 1) std::memcpy(mine, narrow.data(), sizeof mine);
                if (which == 2) std::memcpy(mine, wide.data(), sizeof mine);
                const uint8_t *format = which == 0 ? shared.data() : mine;
                // The largest value is 5 * 1000 + 999 = 5999, four digits, so even (I4) never
                // overflows into asterisks.
                const int32_t value = t * 1000 + i % 1000;
                char line[12];
                ItemStream s;
                s.chars(line, sizeof line).value(IO_TYPE_INT4, value).end();
                StmtBlock blk;
                const int rc = for_write_int_fmt(blk, CtlWord().err(), s.desc(), s.args(), format);
                char want[16];
                std::snprintf(want, sizeof want, "%*d", which == 0 ? 7 : which == 1 ? 4 : 9, value);
                std::string w(want);
                w.resize(sizeof line, ' ');
                // Each thread counts in its own element, so no lock is needed; the counts are read
                // after the joins.
                if (rc != 0 || std::string(line, sizeof line) != w) ++bad[t];
            }
        });
    }
    for (auto &th : threads) th.join();
    for (int t = 0; t < 6; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

}  // namespace
