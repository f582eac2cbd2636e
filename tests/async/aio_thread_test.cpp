// Asynchronous READ and WRITE on workers, WAIT with and without ID=, and
// what every other statement sees of them, as compiled code calls them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "async/for_aio_request.h"
#include "for_aio.h"
#include "for_connect.h"
#include "for_io.h"
#include "for_ldir.h"
#include "for_msg.h"
#include "for_units.h"
#include "kestrin.h"
#include "support/child.h"
#include "support/sanitizers.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/statements.h"
#include "support/stmt.h"
#include "support/tempdir.h"

using kst::test::ChildOptions;
using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::KeywordList;
using kst::test::StmtBlock;
using kst::test::TempDirTest;

namespace {

// Flag word of for_asynchronous: handlers, ID= and IOSTAT= of 4 bytes.
constexpr uint32_t kErr = 0x001, kIostat = 0x008, kId = 0x010, kIomsg = 0x200;
constexpr uint32_t kSizes4 = (2u << 5) | (2u << 7);
constexpr uint32_t kWithId = kId | kSizes4;

constexpr uint64_t kCtl = kst::test::kReturnErrors;
constexpr uint64_t kNoHandlers = CtlWord().standard();

// The threads of this process.
int threads_now() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (const dirent *e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}
// Before any test starts a worker; one thread made and joined first brings
// up the helper thread ThreadSanitizer starts with the first thread.
int threads_at_start() {
    std::thread([] {}).join();
    return threads_now();
}
const int kThreadsAtStart = threads_at_start();

// A fork while an earlier test's idle workers still wait for work gives a
// child that may not start threads under ThreadSanitizer: the pool, which
// the test cannot join, empties first.
kst::test::ChildResult run_forked(const std::function<void()> &body, const ChildOptions &opts = {}) {
    EXPECT_TRUE(kst::test::eventually([] { return threads_now() <= kThreadsAtStart; }));
    return kst::test::run_in_child(body, opts);
}

int open_async(int unit, const std::string &path, const char *form = "UNFORMATTED", const char *status = "REPLACE") {
    KeywordList k;
    k.file(path).form(form).status(status).text(FOR_KW_ASYNCHRONOUS, "YES");
    StmtBlock blk;
    return for_open(blk, unit, kCtl, k.desc(), k.args());
}

int wait_id(int unit, int64_t id, uint64_t ctl = kCtl) { return for_waitid(StmtBlock(), unit, ctl, id); }
int wait_all(int unit, uint64_t ctl = kCtl) { return for_wait(StmtBlock(), unit, ctl); }

// What a statement routine transfers: compiled code passes the routine only
// the unit, the rest is in the routine's own frame.  Here routine K of a
// unit takes job K of that unit.
struct Job {
    void *data = nullptr;
    int64_t bytes = 0;
    uint64_t ctl = kCtl;
    std::atomic<pthread_t> ran_on{};
    void set(std::vector<int32_t> &v, uint64_t c = kCtl) {
        data = v.data();
        bytes = static_cast<int64_t>(v.size() * 4);
        ctl = c;
    }
};
constexpr int kJobs = 12;
std::array<std::array<Job, kJobs>, 128> jobs;

template <int K>
int write_routine(int32_t *unit) {
    Job &j = jobs[*unit][K];
    j.ran_on = pthread_self();
    ItemStream s;
    s.contig(IO_TYPE_INT4, j.bytes, j.data).end();
    StmtBlock blk;
    return for_write_seq(blk, *unit, j.ctl, s.desc(), s.args());
}

template <int K>
int read_routine(int32_t *unit) {
    Job &j = jobs[*unit][K];
    j.ran_on = pthread_self();
    ItemStream s;
    s.contig(IO_TYPE_INT4, j.bytes, j.data).end();
    StmtBlock blk;
    return for_read_seq(blk, *unit, j.ctl, s.desc(), s.args());
}

using Routine = int (*)(int32_t *);
template <int... K>
constexpr std::array<Routine, sizeof...(K)> writers_of(std::integer_sequence<int, K...>) {
    return {&write_routine<K>...};
}
template <int... K>
constexpr std::array<Routine, sizeof...(K)> readers_of(std::integer_sequence<int, K...>) {
    return {&read_routine<K>...};
}
constexpr auto kWriters = writers_of(std::make_integer_sequence<int, kJobs>{});
constexpr auto kReaders = readers_of(std::make_integer_sequence<int, kJobs>{});

int start(int (*routine)(int32_t *), int unit, uint32_t flags, int32_t *id, int32_t *iostat = nullptr) {
    return for_asynchronous(routine, unit, id, iostat, flags);
}

// An unformatted file of n records, record k holding `count` values k.
std::vector<std::vector<int32_t>> records_of(int n, int count) {
    std::vector<std::vector<int32_t>> r;
    for (int k = 0; k < n; ++k) r.emplace_back(count, k);
    return r;
}

std::string framed(const std::vector<std::vector<int32_t>> &records) {
    std::string out;
    for (const auto &r : records) {
        const int32_t len = static_cast<int32_t>(r.size() * 4);
        out.append(reinterpret_cast<const char *>(&len), 4);
        out.append(reinterpret_cast<const char *>(r.data()), r.size() * 4);
        out.append(reinterpret_cast<const char *>(&len), 4);
    }
    return out;
}

class Async : public TempDirTest {};

// Five WRITEs without a WAIT between them get IDs 0 to 4 (the slots grow
// past four), each WAIT (ID=) reports success, the records land in the
// order of the statements, and after a WAIT the next statement gets ID 0.
TEST_F(Async, WritesGetIdsAndLandInOrder) {
    constexpr int u = 31;
    ASSERT_EQ(open_async(u, dir.file("w.bin")), 0);
    auto recs = records_of(5, 20000);
    std::vector<int32_t> ids;
    for (int k = 0; k < 5; ++k) {
        jobs[u][k].set(recs[k]);
        int32_t id = -7;
        ASSERT_EQ(start(kWriters[k], u, kWithId, &id), 0);
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    for (int32_t id : ids) EXPECT_EQ(wait_id(u, id), 0);
    EXPECT_EQ(wait_all(u), 0);
    int32_t id = -7;
    jobs[u][5].set(recs[0]);
    ASSERT_EQ(start(kWriters[5], u, kWithId, &id), 0);
    EXPECT_EQ(id, 0);
    ASSERT_EQ(kst::test::close_unit(u), 0);
    recs.push_back(recs[0]);
    EXPECT_TRUE(dir.read("w.bin") == framed(recs));
}


// Statements issued while the unit's worker still holds it queue behind
// its request; a synchronous statement of the same thread comes after all
// of them, and threads on other units start and finish alike at once.
TEST_F(Async, QueuedRequestsOnManyUnitsKeepTheirOrder) {
    constexpr int kThreads = 4;
    std::vector<std::vector<std::vector<int32_t>>> recs(kThreads);
    std::vector<std::thread> ts;
    std::atomic<int> failed{0};
    for (int t = 0; t < kThreads; ++t) {
        recs[t] = records_of(kJobs, 3000 + t);
        ts.emplace_back([&, t] {
            const int u = 70 + t;
            if (open_async(u, dir.file("q" + std::to_string(t)))) ++failed;
            for (int k = 0; k < kJobs; ++k) {
                jobs[u][k].set(recs[t][k]);
                int32_t id = -1;
                if (start(kWriters[k], u, kWithId, &id) != 0 || id != k) ++failed;
            }
            ItemStream s;
            s.contig(IO_TYPE_INT4, 8, recs[t][0].data()).end();
            if (for_write_seq(StmtBlock(), u, kCtl, s.desc(), s.args()) != 0) ++failed;
            for (int k = kJobs - 1; k >= 0; --k)
                if (wait_id(u, k) != 0) ++failed;
            if (kst::test::close_unit(u) != 0) ++failed;
        });
    }
    for (auto &t : ts) t.join();
    EXPECT_EQ(failed, 0);
    for (int t = 0; t < kThreads; ++t) {
        auto want = recs[t];
        want.push_back({recs[t][0][0], recs[t][0][1]});
        EXPECT_TRUE(dir.read("q" + std::to_string(t)) == framed(want)) << t;
    }
}

// The routines run on threads of their own, not on the starting thread.
TEST_F(Async, TransfersRunOnWorkers) {
    constexpr int u = 32;
    ASSERT_EQ(open_async(u, dir.file("t.bin")), 0);
    std::vector<int32_t> v(100, 5);
    jobs[u][0].set(v);
    jobs[u][0].ran_on = pthread_self();
    int32_t id = -1;
    ASSERT_EQ(start(kWriters[0], u, kWithId, &id), 0);
    ASSERT_EQ(wait_id(u, id), 0);
    EXPECT_FALSE(pthread_equal(jobs[u][0].ran_on.load(), pthread_self()));
    ASSERT_EQ(kst::test::close_unit(u), 0);
}

// A write error on /dev/full, and end of file on READ: the worker keeps the
// outcome for WAIT, which takes its own IOSTAT=, END= and IOMSG=; the same
// WAIT (ID=) repeated reports the same outcome, and the statement's own
// IOSTAT= stays 0.
TEST_F(Async, WaitReportsWriteErrorsAndEndOfFile) {
    constexpr int u = 33, r = 34;
    ASSERT_EQ(open_async(u, "/dev/full", "UNFORMATTED", "OLD"), 0);
    std::vector<int32_t> v(1000, 1);
    jobs[u][0].set(v);
    int32_t id = -1, iostat = -9;
    ASSERT_EQ(start(kWriters[0], u, kWithId | kIostat, &id, &iostat), 0);
    EXPECT_EQ(iostat, 0);
    // A statement of this thread queues behind the transfer: the outcome is
    // there before the WAITs.
    {
        ItemStream s;
        s.value(IO_TYPE_INT4, int32_t{1}).end();
        EXPECT_EQ(for_write_seq(StmtBlock(), u, kCtl, s.desc(), s.args()), FOR_MSG_ERROR_DURING_WRITE);
    }
    char msg[120];
    KeywordList k;
    k.iomsg(msg, sizeof msg);
    const uint64_t ctl = CtlWord(kCtl).iostat().spec_list();
    EXPECT_EQ(for_waitid(StmtBlock(), u, ctl, id, k.desc(), k.args()), FOR_MSG_ERROR_DURING_WRITE);
    EXPECT_NE(std::string(msg, sizeof msg).find("error during write"), std::string::npos) << std::string(msg, 40);
    EXPECT_EQ(wait_id(u, id), FOR_MSG_ERROR_DURING_WRITE);
    EXPECT_EQ(kst::test::close_unit(u), 0);

    dir.write("one.bin", framed(records_of(1, 3)));
    ASSERT_EQ(open_async(r, dir.file("one.bin"), "UNFORMATTED", "OLD"), 0);
    std::vector<int32_t> in(3, -1), more(3, -1);
    jobs[r][0].set(in);
    jobs[r][1].set(more);
    int32_t first = -1, second = -1;
    ASSERT_EQ(start(kReaders[0], r, kWithId | kIostat, &first), 0);
    ASSERT_EQ(start(kReaders[1], r, kWithId | kIostat, &second), 0);
    {
        std::vector<int32_t> after(1);
        ItemStream s;
        s.contig(IO_TYPE_INT4, 4, after.data()).end();
        EXPECT_EQ(for_read_seq(StmtBlock(), r, CtlWord(kCtl).end(), s.desc(), s.args()), -1);
    }
    EXPECT_EQ(wait_id(r, first), 0);
    EXPECT_EQ(in, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(wait_id(r, second, CtlWord(kCtl).end()), -1);
    EXPECT_EQ(wait_id(r, second, CtlWord(kCtl).iostat()), -1);
    EXPECT_EQ(kst::test::close_unit(r), 0);
}

// WAIT without ID= reports the first failure among the finished requests
// and frees every slot.
TEST_F(Async, WaitWithoutIdReportsTheFirstFailure) {
    constexpr int r = 35;
    dir.write("one.bin", framed(records_of(1, 3)));
    ASSERT_EQ(open_async(r, dir.file("one.bin"), "UNFORMATTED", "OLD"), 0);
    std::vector<int32_t> a(3), b(3), c(2), d(1);
    jobs[r][0].set(a);
    jobs[r][1].set(b);
    jobs[r][2].set(c);
    jobs[r][3].set(d);
    int32_t ids[3];
    for (int k = 0; k < 3; ++k) ASSERT_EQ(start(kReaders[k], r, kWithId | kIostat, &ids[k]), 0);
    EXPECT_EQ(wait_all(r, CtlWord(kCtl).end()), -1);
    EXPECT_EQ(wait_all(r), 0);
    // Collected: a WAIT (ID=) finds nothing more to report, and the slots are free.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(wait_id(r, ids[k], CtlWord(kCtl).iostat()), 0);
    int32_t id = -1;
    ASSERT_EQ(start(kReaders[3], r, kWithId | kIostat, &id), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(wait_id(r, id, CtlWord(kCtl).iostat()), -1);
    EXPECT_EQ(kst::test::close_unit(r), 0);
}

// ID= values that name no request, WAIT on units without asynchronous
// state, and an asynchronous statement on a unit that cannot have one.
TEST_F(Async, RequestsAndUnitsThatDoNotExist) {
    constexpr int u = 36;
    ASSERT_EQ(open_async(u, dir.file("n.bin")), 0);
    std::vector<int32_t> v(10, 2);
    jobs[u][0].set(v);
    int32_t id = -1;
    ASSERT_EQ(start(kWriters[0], u, kWithId, &id), 0);
    for (int64_t bad : {int64_t{-1}, int64_t{4}, int64_t{3}, int64_t{1} << 40})
        EXPECT_EQ(wait_id(u, bad, CtlWord(kCtl).iostat()), FOR_MSG_ID_VALUE_IS_OUT_OF_RANGE) << bad;
    EXPECT_EQ(wait_id(u, id), 0);
    EXPECT_EQ(kst::test::close_unit(u), 0);

    KeywordList k;
    k.file(dir.file("plain.txt"));
    ASSERT_EQ(kst::test::open_unit(37, k), 0);
    EXPECT_EQ(wait_all(37), 0);
    // An OPENed unit names no request until one is started on it; a unit
    // never connected has nothing to wait for.
    EXPECT_EQ(wait_id(37, 0), FOR_MSG_ID_VALUE_IS_OUT_OF_RANGE);
    EXPECT_EQ(wait_id(999, 0), 0);
    int32_t iostat = -1;
    char msg[200];
    EXPECT_EQ(for_asynchronous(kWriters[0], 37, &id, &iostat, kWithId | kIostat | kErr | kIomsg, msg,
                               int64_t{sizeof msg}),
              1);
    EXPECT_EQ(iostat, FOR_MSG_ASYNCHRONOUS_DATA_TRANSFER_STATEMENT_IS_NOT_ALLOWED);
    EXPECT_NE(std::string(msg, sizeof msg).find("Unknown"), std::string::npos);
    EXPECT_EQ(for_asynchronous(kWriters[0], 6, &id, &iostat, kWithId | kIostat), 0);
    EXPECT_EQ(iostat, FOR_MSG_ASYNCHRONOUS_DATA_TRANSFER_STATEMENT_IS_NOT_ALLOWED);
    EXPECT_EQ(kst::test::close_unit(37), 0);
}

// A REWIND queues behind the transfers and then lets the ID= values of the
// ended ones lapse: WAIT (ID=) no longer names them, their slots are free
// again, and INQUIRE (PENDING=) of a lapsed ID= within the slots is false.
TEST_F(Async, PositioningLetsEndedIdsLapse) {
    constexpr int u = 39;
    ASSERT_EQ(open_async(u, dir.file("r.bin")), 0);
    auto recs = records_of(2, 1000);
    int32_t ids[2];
    for (int k = 0; k < 2; ++k) {
        jobs[u][k].set(recs[k]);
        ASSERT_EQ(start(kWriters[k], u, kWithId, &ids[k]), 0);
    }
    ASSERT_EQ(for_rewind(StmtBlock(), u, kCtl), 0);
    for (int32_t id : ids) EXPECT_EQ(wait_id(u, id, CtlWord(kCtl).iostat()), FOR_MSG_ID_VALUE_IS_OUT_OF_RANGE) << id;
    int32_t pending = -1;
    KeywordList q;
    q.var(FOR_KW_PENDING, IO_TYPE_LOGICAL4, &pending).integer(FOR_KW_ID, ids[1], IO_TYPE_INT4);
    EXPECT_EQ(for_inquire(StmtBlock(), u, kCtl, q.desc(), q.args()), 0);
    EXPECT_EQ(pending, 0);
    // The rewound file is written again from its start, under ID 0.
    int32_t id = -7;
    jobs[u][2].set(recs[1]);
    ASSERT_EQ(start(kWriters[2], u, kWithId, &id), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(wait_id(u, id), 0);
    ASSERT_EQ(kst::test::close_unit(u), 0);
    EXPECT_TRUE(dir.read("r.bin") == framed({recs[1]}));
}

// A CLOSE right behind large pending WRITEs waits for them; an INQUIRE
// waits as well and finds the request no longer pending.
TEST_F(Async, CloseAndInquireWaitForPendingTransfers) {
    constexpr int u = 38;
    ASSERT_EQ(open_async(u, dir.file("big.bin")), 0);
    auto recs = records_of(4, 1 << 20);
    int32_t ids[4];
    for (int k = 0; k < 4; ++k) {
        jobs[u][k].set(recs[k]);
        ASSERT_EQ(start(kWriters[k], u, kWithId, &ids[k]), 0);
    }
    int32_t pending = -1;
    KeywordList q;
    q.var(FOR_KW_PENDING, IO_TYPE_LOGICAL4, &pending).integer(FOR_KW_ID, ids[3], IO_TYPE_INT4);
    EXPECT_EQ(for_inquire(StmtBlock(), u, kCtl, q.desc(), q.args()), 0);
    EXPECT_EQ(pending, 0);
    KeywordList never;
    never.var(FOR_KW_PENDING, IO_TYPE_LOGICAL4, &pending).integer(FOR_KW_ID, 7, IO_TYPE_INT4);
    EXPECT_EQ(for_inquire(StmtBlock(), u, kCtl, never.desc(), never.args()), FOR_MSG_ID_VALUE_IS_OUT_OF_RANGE);
    jobs[u][4].set(recs[0]);
    ASSERT_EQ(start(kWriters[4], u, 0, nullptr), 0);
    ASSERT_EQ(kst::test::close_unit(u), 0);
    recs.push_back(recs[0]);
    EXPECT_TRUE(dir.read("big.bin") == framed(recs));
}

// Every other statement on a unit opened for asynchronous transfers gives
// the bytes it gives on any unit, and they queue behind pending transfers.
TEST_F(Async, OrdinaryStatementsOnAnAsynchronousUnit) {
    for (const char *form : {"FORMATTED", "UNFORMATTED"}) {
        std::string files[2];
        for (int async = 0; async < 2; ++async) {
            const int u = 40 + async;
            const std::string name = std::string(form) + std::to_string(async);
            KeywordList k;
            k.file(dir.file(name)).form(form).status("REPLACE");
            if (async) k.text(FOR_KW_ASYNCHRONOUS, "YES");
            ASSERT_EQ(kst::test::open_unit(u, k), 0);
            std::vector<int32_t> v(4, 9);
            if (form[0] == 'F') {
                ASSERT_EQ(kst::test::write_line(u, "list-directed"), 0);
                ItemStream s;
                s.value(IO_TYPE_INT4, int32_t{42}).end();
                // A format given as text: its length, then its address.
                struct {
                    int64_t length;
                    const char *text;
                } fmt{4, "(I5)"};
                StmtBlock blk;
                ASSERT_EQ(for_write_seq_fmt(blk, u, CtlWord(kCtl).fmt_text(), s.desc(), s.args(), &fmt), 0);
            } else {
                ItemStream s;
                s.contig(IO_TYPE_INT4, 16, v.data()).end();
                StmtBlock blk;
                ASSERT_EQ(for_write_seq(blk, u, kCtl, s.desc(), s.args()), 0);
                if (async) {
                    jobs[u][0].set(v);
                    ASSERT_EQ(start(kWriters[0], u, 0, nullptr), 0);
                    ASSERT_EQ(for_write_seq(StmtBlock(), u, kCtl, s.desc(), s.args()), 0);
                } else {
                    ASSERT_EQ(for_write_seq(StmtBlock(), u, kCtl, s.desc(), s.args()), 0);
                    ASSERT_EQ(for_write_seq(StmtBlock(), u, kCtl, s.desc(), s.args()), 0);
                }
            }
            ASSERT_EQ(kst::test::close_unit(u), 0);
            files[async] = dir.read(name);
        }
        EXPECT_EQ(files[0], files[1]) << form;
        EXPECT_FALSE(files[0].empty());
    }
}

// Threads that cannot be made: every statement runs on the calling thread
// (with the count at 0), or from the third on (at 3); IDs, IOSTAT= and WAIT
// behave the same.
TEST_F(Async, FallbackWhenThreadsCannotBeMade) {
    for (const char *n : {"0", "3"}) {
        ChildOptions o;
        o.env["FOR_FORCE_THREAD_CREATE_FAIL_OVER_NUM"] = n;
        const std::string path = dir.file(std::string("f") + n);
        auto res = run_forked(
            [&] {
                constexpr int u = 50;
                if (open_async(u, path) != 0) std::_Exit(2);
                auto recs = records_of(4, 1000);
                for (int k = 0; k < 4; ++k) {
                    jobs[u][k].set(recs[k]);
                    int32_t id = -1, iostat = -1;
                    if (start(kWriters[k], u, kWithId | kIostat, &id, &iostat) != 0) std::_Exit(3);
                    if (iostat != 0 || id != k) std::_Exit(4);
                    const bool here = pthread_equal(jobs[u][k].ran_on.load(), pthread_self());
                    if (here != (n[0] == '0' || k >= 2)) std::_Exit(10 + k);
                }
                for (int k = 0; k < 4; ++k)
                    if (wait_id(u, k) != 0) std::_Exit(5);
                if (kst::test::close_unit(u) != 0) std::_Exit(6);
                if (kst::test::read_file(path) != framed(recs)) std::_Exit(7);
                std::_Exit(0);
            },
            o);
        ASSERT_TRUE(res.exited) << n << res.err;
        EXPECT_EQ(res.exit_status, 0) << n << res.err;
    }
}

// STOP while transfers are pending: they all reach the file first.
TEST_F(Async, StopWithTransfersPending) {
    const std::string path = dir.file("stop.bin");
    auto recs = records_of(6, 1 << 19);
    auto res = run_forked([&] {
        constexpr int u = 51;
        if (open_async(u, path) != 0) std::_Exit(2);
        for (int k = 0; k < 6; ++k) {
            jobs[u][k].set(recs[k]);
            if (start(kWriters[k], u, 0, nullptr) != 0) std::_Exit(3);
        }
        for_stop(nullptr, 0);
    });
    ASSERT_TRUE(res.exited) << res.err;
    EXPECT_EQ(res.exit_status, 0) << res.err;
    EXPECT_TRUE(kst::test::read_file(path) == framed(recs));
}

// The C library's exit with transfers pending, no STOP nor the library's
// end: they all reach the file too.
TEST_F(Async, ExitWithTransfersPending) {
    const std::string path = dir.file("exit.bin");
    auto recs = records_of(6, 1 << 17);
    auto res = run_forked([&] {
        constexpr int u = 55;
        if (open_async(u, path) != 0) std::_Exit(2);
        for (int k = 0; k < 6; ++k) {
            jobs[u][k].set(recs[k]);
            if (start(kWriters[k], u, 0, nullptr) != 0) std::_Exit(3);
        }
        std::exit(0);
    });
    ASSERT_TRUE(res.exited) << res.err;
    EXPECT_EQ(res.exit_status, 0) << res.err;
    EXPECT_TRUE(kst::test::read_file(path) == framed(recs));
}

// STOP while another thread keeps starting asynchronous WRITEs: the STOP's
// output is the last word, and the unit it closed on the way out is not
// reported as one that cannot take them.
TEST_F(Async, StopWhileAnotherThreadStartsTransfers) {
    for (int run = 0; run < kst::test::turns(10, 3); ++run) {
        const std::string path = dir.file("busy" + std::to_string(run) + ".bin");
        auto res = run_forked([&] {
            constexpr int u = 54;
            if (open_async(u, path) != 0) std::_Exit(2);
            static std::vector<int32_t> rec(64, 7);
            for (int k = 0; k < kJobs; ++k) jobs[u][k].set(rec);
            static std::atomic<int> started{0};
            std::thread writer([] {
                for (int k = 0;; k = (k + 1) % kJobs) {
                    if (start(kWriters[k], u, 0, nullptr) != 0) std::_Exit(3);
                    ++started;
                }
            });
            writer.detach();
            while (started < 50) std::this_thread::yield();
            for_stop("done", 4);
        });
        ASSERT_TRUE(res.exited) << res.err;
        EXPECT_EQ(res.exit_status, 0) << res.err;
        EXPECT_EQ(res.err, "done\n");
        // Whole records only.
        EXPECT_EQ(kst::test::read_file(path).size() % (64 * 4 + 8), 0u);
    }
}

// A READ at end of file with no handler and nobody waiting ends the program
// from the worker, after closing the unit; with a WAIT (ID=) already
// waiting it is that WAIT's to handle.
TEST_F(Async, UnhandledFailureOnAWorker) {
    dir.write("empty.bin", "");
    const std::string path = dir.file("empty.bin");
    auto fatal = run_forked([&] {
        constexpr int r = 52;
        if (open_async(r, path, "UNFORMATTED", "OLD") != 0) std::_Exit(2);
        std::vector<int32_t> v(3);
        jobs[r][0].set(v, kNoHandlers);
        if (start(kReaders[0], r, 0, nullptr) != 0) std::_Exit(3);
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    ASSERT_TRUE(fatal.exited) << fatal.err;
    EXPECT_EQ(fatal.exit_status, 24) << fatal.err;
    EXPECT_NE(fatal.err.find("end-of-file during read, unit 52"), std::string::npos) << fatal.err;

    // The READ waits on a pipe until the WAIT is waiting, then meets its end.
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto handled = run_forked([&] {
        constexpr int r = 53;
        int writer = -1;
        std::thread opener([&] { writer = ::open(fifo.c_str(), O_WRONLY); });
        KeywordList k;
        k.file(fifo).form("UNFORMATTED").status("OLD").action("READ").text(FOR_KW_ASYNCHRONOUS, "YES");
        if (kst::test::open_unit(r, k) != 0) std::_Exit(2);
        opener.join();
        if (writer < 0) std::_Exit(3);
        // The unit's block, looked up before the READ owns the unit.
        lub *b = nullptr;
        if (for__acquire_lun(r, &b, nullptr, FOR_STMT_WRITE) != 0 || for__release_lun(r) != 0) std::_Exit(5);
        aio_block *a = b->lub_a_aio;
        if (a == nullptr) std::_Exit(6);
        std::vector<int32_t> v(3);
        jobs[r][0].set(v, kNoHandlers);
        int32_t id = -1;
        if (start(kReaders[0], r, kWithId, &id) != 0) std::_Exit(4);
        std::atomic<int> got{-9};
        std::thread waiter([&] { got = wait_id(r, id, CtlWord(kCtl).end()); });
        // The end comes once the WAIT has put itself on the request.
        const auto registered = [&] {
            pthread_mutex_lock(&a->aio_lock);
            const bool in = a->aio_a_slots != nullptr && (a->aio_a_slots[id].aio_b_marks & AIO_SLOT_WAITER);
            pthread_mutex_unlock(&a->aio_lock);
            return in;
        };
        if (!kst::test::eventually(registered)) std::_Exit(9);
        ::close(writer);
        waiter.join();
        std::_Exit(got == -1 ? 0 : 100 + got);
    });
    ASSERT_TRUE(handled.exited) << handled.err;
    EXPECT_EQ(handled.exit_status, 0) << handled.err;
}

}  // namespace

namespace {

// A statement error on the thread that owns an asynchronous unit returns as
// on an ordinary unit (the same result, message and exit status) and gives
// the unit back: a formatted WRITE to an unformatted unit, with handlers
// and without.
TEST_F(Async, StatementErrorOnTheOwningThreadReturnsAsOnAnOrdinaryUnit) {
    for (const uint64_t ctl : {kCtl, kNoHandlers}) {
        kst::test::ChildResult seen[2];
        for (int async = 0; async < 2; ++async) {
            const std::string path = dir.file("mixed" + std::to_string(async) + ".bin");
            seen[async] = run_forked([&] {
                constexpr int u = 56;
                KeywordList k;
                k.file(path).form("UNFORMATTED").status("REPLACE");
                if (async) k.text(FOR_KW_ASYNCHRONOUS, "YES");
                if (kst::test::open_unit(u, k) != 0) std::_Exit(2);
                ItemStream s;
                s.value(IO_TYPE_INT4, int32_t{42}).end();
                struct {
                    int64_t length;
                    const char *text;
                } fmt{4, "(I5)"};
                const int rc = for_write_seq_fmt(StmtBlock(), u, CtlWord(ctl).fmt_text(), s.desc(), s.args(), &fmt);
                // Given back: this thread takes the unit again.
                std::printf("%d %d\n", rc, kst::test::close_unit(u));
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        ASSERT_TRUE(seen[0].exited && seen[1].exited) << seen[0].err << seen[1].err;
        EXPECT_EQ(seen[0].exit_status, seen[1].exit_status);
        EXPECT_EQ(seen[0].out, seen[1].out);
        // Only the file names differ.
        std::string err1 = seen[1].err;
        for (size_t at; (at = err1.find("mixed1")) != std::string::npos;) err1.replace(at, 6, "mixed0");
        EXPECT_EQ(seen[0].err, err1);
        if (ctl == kCtl) {
            EXPECT_EQ(seen[1].out, std::to_string(FOR_MSG_MIXED_FILE_ACCESS_MODES) + " 0\n");
        } else {
            EXPECT_NE(seen[1].exit_status, 0);
            EXPECT_NE(seen[1].err.find("unit 56"), std::string::npos) << seen[1].err;
        }
    }
}

}  // namespace
