// Threads on chained units (numbers above 99), which a statement takes
// without its bucket lock: units of one bucket written at
// once keep every record, and a statement gets its own unit's block, held
// by it alone, while the blocks around it in the chain come and go.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "for_msg.h"
#include "for_units.h"
#include "kestrin.h"
#include "lub.h"
#include "support/env.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/statements.h"
#include "support/stmt.h"
#include "support/tempdir.h"

using kst::test::ItemStream;
using kst::test::KeywordList;
using kst::test::StmtBlock;
using kst::test::TempDirTest;

namespace {

constexpr uint64_t kCtl = kst::test::kReturnErrors;

// Units whose blocks share one chain of the table.
constexpr int kFirstUnit = 600;
inline int bucket_mate(int k) { return kFirstUnit + k * FOR_LUB_HASH_BUCKETS; }

using kst::test::close_unit;

int open_unit(int unit, const std::string &path, const char *status) {
    KeywordList k;
    k.file(path).status(status);
    return kst::test::open_unit(unit, k);
}

int write_record(int unit, int32_t n) { return kst::test::write_value(unit, n); }

int count_lines(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) ++n;
    return n;
}

class ChainedUnitThreads : public TempDirTest {};

// The units before and after bucket_mate(1) in its chain, opened and closed
// over and over by two threads until stop(): their blocks are linked in and
// taken out (and freed) all along.
class NeighboursComeAndGo {
public:
    NeighboursComeAndGo(const kst::test::TempDir &dir, std::atomic<int> &failures) {
        auto churn = [&dir, &failures, this](int u, std::string name) {
            while (!done_) {
                if (open_unit(u, dir.file(name), "replace") != 0) ++failures;
                if (close_unit(u) != 0) ++failures;
            }
        };
        left_ = std::thread(churn, bucket_mate(0), "b");
        right_ = std::thread(churn, bucket_mate(2), "a");
    }
    ~NeighboursComeAndGo() { stop(); }
    void stop() {
        done_ = true;
        if (left_.joinable()) left_.join();
        if (right_.joinable()) right_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread left_, right_;
};

TEST_F(ChainedUnitThreads, UnitsOfOneBucketWrittenAtOnceKeepEveryRecord) {
    constexpr int kThreads = 6;
    constexpr int kRecords = 3000;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&, k] {
            const int unit = bucket_mate(k);
            if (open_unit(unit, dir.file("f" + std::to_string(k)), "new") != 0) {
                ++failures;
                return;
            }
            for (int i = 0; i < kRecords; ++i)
                if (write_record(unit, i) != 0) ++failures;
            if (close_unit(unit) != 0) ++failures;
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(failures, 0);
    for (int k = 0; k < kThreads; ++k) EXPECT_EQ(count_lines(dir.file("f" + std::to_string(k))), kRecords) << k;
}

// By OPEN (its ownership block taken) and by default (its own lock taken).
TEST_F(ChainedUnitThreads, AStatementGetsItsOwnUnitsBlockWhileItsNeighboursComeAndGo) {
    for (bool opened : {true, false}) {
        SCOPED_TRACE(opened ? "opened" : "connected by default");
        constexpr int kWriters = 4;
        constexpr int kRounds = 3000;
        const int unit = bucket_mate(1);
        kst::test::ScopedEnv name("FORT" + std::to_string(unit), dir.file("d"));
        if (opened)
            ASSERT_EQ(open_unit(unit, dir.file("u"), "replace"), 0);
        else
            ASSERT_EQ(write_record(unit, 0), 0);
        std::atomic<int> inside{0};
        std::atomic<bool> overlap{false}, foreign{false};
        std::atomic<int> failures{0};
        auto writer = [&] {
            for (int round = 0; round < kRounds; ++round) {
                lub *b = nullptr;
                if (for__acquire_lun(unit, &b, nullptr, FOR_STMT_WRITE) != 0 || b == nullptr) {
                    ++failures;
                    continue;
                }
                if (inside.fetch_add(1) != 0) overlap = true;
                if (b->lub_q_unit != unit || !(__atomic_load_n(&b->lub_b_flags_state, __ATOMIC_ACQUIRE) & LUB_ST_LOCKED))
                    foreign = true;
                inside.fetch_sub(1);
                if (for__release_lun(unit) != 0) ++failures;
            }
        };
        NeighboursComeAndGo neighbours(dir, failures);
        std::vector<std::thread> threads;
        for (int i = 0; i < kWriters; ++i) threads.emplace_back(writer);
        for (auto &t : threads) t.join();
        neighbours.stop();
        EXPECT_FALSE(overlap);
        EXPECT_FALSE(foreign);
        EXPECT_EQ(failures, 0);
        EXPECT_EQ(close_unit(unit), 0);
    }
}

// A writer that meets the unit's block while its OPEN still holds it waits
// for that block's lock; by the time it gets it, the unit may have been
// closed again, its block out of the chain and waiting to be freed.
TEST_F(ChainedUnitThreads, AUnitClosedAndReplacedWhileWrittenAndItsNeighboursComeAndGo) {
    constexpr int kWriters = 3;
    constexpr int kRounds = 400;
    const int unit = bucket_mate(1);
    ASSERT_EQ(open_unit(unit, dir.file("u"), "replace"), 0);
    std::atomic<int> failures{0};
    // Writers run until the reopener has had all its rounds; the reopener
    // goes on until every writer has had its first turn.
    std::atomic<int> writers_left{kWriters};
    std::atomic<int> writers_started{0};
    auto writer = [&] {
        bool first = true;
        while (writers_left.load() > 0) {
            lub *b = nullptr;
            const bool got = for__acquire_lun(unit, &b, nullptr, FOR_STMT_WRITE) == 0 && b != nullptr;
            if (got) {
                if (b->lub_q_unit != unit) ++failures;
                if (for__release_lun(unit) != 0) ++failures;
            } else {
                ++failures;
            }
            if (first) {
                first = false;
                ++writers_started;
            }
            if (!got) break;
        }
    };
    NeighboursComeAndGo neighbours(dir, failures);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i) threads.emplace_back(writer);
    for (int round = 0; round < kRounds || writers_started.load() < kWriters; ++round) {
        if (close_unit(unit) != 0) ++failures;
        if (open_unit(unit, dir.file("u"), "replace") != 0) ++failures;
    }
    writers_left = 0;
    for (auto &t : threads) t.join();
    neighbours.stop();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(close_unit(unit), 0);
}

}  // namespace
