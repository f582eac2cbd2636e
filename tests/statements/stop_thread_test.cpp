// STOP, ERROR STOP and the end of the program while other threads are inside
// WRITE statements on the same unit: the status is the stop code, no record
// that a statement completed is torn or lost, and a busy writer does not
// hold the end back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "for_connect.h"
#include "for_core.h"
#include "for_ldir.h"
#include "support/child.h"
#include "support/sanitizers.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/stmt.h"

using kst::test::ChildOptions;
using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::KeywordList;
using kst::test::run_in_child;
using kst::test::StmtBlock;

namespace {

// Statements the writers have completed, so the end comes while both are busy.
std::atomic<int64_t> g_written{0};

// WRITE (unit, *) tag, i  until the process ends.
[[noreturn]] void writer(int unit, const char *tag) {
    for (int32_t i = 1;; ++i) {
        ItemStream s;
        s.chars(tag, 8).value(IO_TYPE_INT4, i).end();
        StmtBlock blk;
        if (for_write_seq_lis(blk, unit, CtlWord().standard(), s.desc(), s.args()) != 0) std::_Exit(90);
        g_written.fetch_add(1, std::memory_order_relaxed);
    }
}

enum class End { stop, error_stop, program_end };

// Every line is whole, and each writer's numbers run 1, 2, 3 ... without a
// gap: a record a statement completed is never lost.
void check_records(const std::string &out) {
    std::map<std::string, int64_t> last;
    std::istringstream in(out);
    std::string line;
    size_t lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        std::istringstream f(line);
        std::string tag;
        int64_t n = 0;
        ASSERT_TRUE(f >> tag >> n) << "torn line: [" << line << "]";
        ASSERT_TRUE(tag == "AAAAAAAA" || tag == "BBBBBBBB") << "torn line: [" << line << "]";
        std::string rest;
        ASSERT_FALSE(f >> rest) << "mixed line: [" << line << "]";
        ASSERT_EQ(n, last[tag] + 1) << "lost or repeated record before [" << line << "]";
        last[tag] = n;
    }
    EXPECT_GT(lines, 0u);
    EXPECT_TRUE(out.empty() || out.back() == '\n') << "the last record is torn";
}

// The end comes once the writers have completed first_records statements.
void run(End how, int unit, int runs, int first_records = 4) {
    for (int r = 0; r < runs; ++r) {
        SCOPED_TRACE(r);
        ChildOptions opts;
        // The writers never stop: an end that waited for them would never
        // come, and the child is then killed as hung (a limit no loaded
        // machine reaches: a run takes well under a second).
        opts.timeout_seconds = 30;
        auto res = run_in_child(
            [how, unit, first_records] {
                int argc = 0;
                for_rtl_init_(&argc, nullptr);
                if (unit != 6) {
                    KeywordList k;
                    k.file("/dev/stdout").buffered("YES");
                    StmtBlock blk;
                    if (for_open(blk, unit, CtlWord().standard(), k.desc(), k.args()) != 0) std::_Exit(91);
                }
                std::thread([unit] { writer(unit, "AAAAAAAA"); }).detach();
                std::thread([unit] { writer(unit, "BBBBBBBB"); }).detach();
                // However late a loaded machine starts the writers.
                while (g_written.load(std::memory_order_relaxed) < first_records) std::this_thread::yield();
                const int code = 3;
                switch (how) {
                case End::stop: for_stop_core_int(&code, nullptr, 1, 0); break;
                case End::error_stop: for_error_stop_int(&code, nullptr, 1, 0, 0, 0); break;
                case End::program_end: std::exit(for_rtl_finish_() == 0 ? 3 : 92);
                }
                std::_Exit(93);
            },
            opts);
        ASSERT_TRUE(res.exited) << "signal " << res.signal << (res.timed_out ? " (hung)" : "") << res.err.substr(0, 4000);
        EXPECT_EQ(res.exit_status, 3) << res.err.substr(0, 4000);
        check_records(res.out);
        if (::testing::Test::HasFailure()) return;
    }
}

using kst::test::turns;

TEST(StopUnderThreads, StopBehindBusyWritersOfStandardOutput) { run(End::stop, 6, turns(20, 5)); }
TEST(StopUnderThreads, ErrorStopBehindBusyWriters) { run(End::error_stop, 6, turns(10, 3)); }
TEST(StopUnderThreads, ProgramEndBehindBusyWriters) { run(End::program_end, 6, turns(10, 3)); }
// The end comes while the second writer's first statement still waits: the
// only thread that has held a unit is not the one that ends the program,
// and the walk must still take the units as threads do.
TEST(StopUnderThreads, StopAsTheSecondWriterStarts) { run(End::stop, 6, turns(40, 5), 1); }
// A buffered unit: the records the writers completed reach the file at the end.
TEST(StopUnderThreads, StopBehindWritersOfABufferedUnit) { run(End::stop, 30, turns(20, 5)); }

}  // namespace
