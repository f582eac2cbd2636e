// A child statement of user-defined I/O keeps its parent's unit: another
// thread's statement on the unit waits until the parent statement ends,
// while the child statements re-enter the unit on the parent's thread.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "for_aio.h"
#include "for_desc.h"
#include "for_units.h"
#include "lub.h"
#include "support/child.h"
#include "support/statements.h"
#include "unformatted/uf_unit.h"

using namespace kst::test;
using namespace kst::test::uf;

namespace {

struct Point {
    int32_t a;
    double b;
};

std::atomic<bool> other_done{false};
bool done_during_child = true;
int child_status = -1;
std::thread other;
aio_block *ownership = nullptr;   // of the unit under test

// Threads that wait for the unit.
int waiters() {
    pthread_mutex_lock(&ownership->aio_lock);
    int n = 0;
    for (aio_waiter *w = ownership->aio_a_wait_list; w; w = w->aio_a_next) ++n;
    pthread_mutex_unlock(&ownership->aio_lock);
    return n;
}

extern "C" void write_point(void *obj, int32_t *unit, const char *, dope_vector *, int32_t *iostat, char *,
                            int64_t, int64_t) {
    Point &p = *static_cast<Point *>(obj);
    const int32_t u = *unit;
    // Another thread's statement on the same unit, while this one is open.
    other = std::thread([u] {
        write_line(u, "other");
        other_done = true;
    });
    // The child statements run once the other statement waits for the unit.
    if (!eventually([] { return waiters() != 0 || other_done; })) ADD_FAILURE() << "the other statement never queued";
    ItemStream s;
    s.addr(IO_TYPE_INT4, &p.a).addr(IO_TYPE_REAL8, &p.b).end();
    StmtBlock blk;
    child_status = for_write_seq_lis(blk, u, CtlWord().standard().iostat(), s.desc(), s.args());
    done_during_child = other_done;
    *iostat = child_status;
}

TEST(UdioThread, AnotherThreadWaitsForTheParentStatement) {
    other_done = false;
    done_during_child = true;
    child_status = -1;
    TempDir dir;
    ASSERT_EQ(open_file(12, dir.file("t.txt"), {}), 0);
    lub *block = nullptr;
    ASSERT_EQ(for__acquire_lun(12, &block, nullptr, FOR_STMT_WRITE), 0);
    ASSERT_EQ(for__release_lun(12), 0);
    ownership = block->lub_a_aio;
    ASSERT_NE(ownership, nullptr);
    int32_t n = 1, m = 4;
    Point p{2, 3.5};
    ItemStream w;
    w.addr(IO_TYPE_INT4, &n)
        .proc_addr(IO_TYPE_UDIO, reinterpret_cast<const void *>(&write_point), &p)
        .addr(IO_TYPE_INT4, &m)
        .end();
    StmtBlock blk;
    ASSERT_EQ(for_write_seq_lis(blk, 12, kReturnErrors, w.desc(), w.args()), 0);
    other.join();
    EXPECT_EQ(child_status, 0);
    EXPECT_FALSE(done_during_child);
    EXPECT_TRUE(other_done);
    ASSERT_EQ(close_file(12), 0);
    // The parent's record first, whole; then the other thread's.
    const std::string out = dir.read("t.txt");
    const size_t nl = out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    int a = 0, b = 0, c = 0;
    double x = 0;
    EXPECT_EQ(std::sscanf(out.substr(0, nl).c_str(), "%d %d %lf %d", &a, &b, &x, &c), 4) << out;
    EXPECT_EQ(c, 4);
    EXPECT_NE(out.find("other", nl), std::string::npos) << out;
}

}  // namespace
