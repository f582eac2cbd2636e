// Internal formatted WRITEs on several threads at once: each thread has its
// own internal units and its own cache of compiled run-time formats.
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
#include "kestrin.h"
#include "support/items.h"
#include "support/stmt.h"

using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::StmtBlock;

namespace {

TEST(FormattedWriteThreads, InternalWritesInParallel) {
    int argc = 0;
    for_rtl_init_(&argc, nullptr);
    int mode = FOR_REENTRANCY_THREADED;
    for_set_reentrancy(&mode);
    std::vector<int> bad(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &bad] {
            // Two texts per thread, one of them in a buffer whose contents
            // change between statements at the same address and length: a
            // compiled format kept for the old contents shows in the record.
            char changing[8];
            for (int i = 0; i < 2000; ++i) {
                const int w1 = 3 + (i % 2), w2 = 5 + (i % 2);
                std::snprintf(changing, sizeof changing, "(I%d,I%d)", w1, w2);
                const char *text = (i % 3 == 0) ? "(2I6)" : changing;
                struct { int64_t len; const char *text; } f{static_cast<int64_t>(std::strlen(text)), text};
                char buf[12];
                ItemStream s;
                s.chars(buf, sizeof buf).value(IO_TYPE_INT4, int32_t{t * 100 + i % 100});
                s.value(IO_TYPE_INT4, int32_t{t}).end();
                StmtBlock blk;
                const int rc = for_write_int_fmt(blk, CtlWord().fmt_text().err(), s.desc(), s.args(), &f);
                char want[32];
                if (i % 3 == 0) std::snprintf(want, sizeof want, "%6d%6d", t * 100 + i % 100, t);
                else std::snprintf(want, sizeof want, "%*d%*d", w1, t * 100 + i % 100, w2, t);
                std::string w(want);
                w.resize(12, ' ');
                if (rc != 0 || std::string(buf, 12) != w) ++bad[t];
            }
        });
    }
    for (auto &th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

}  // namespace
