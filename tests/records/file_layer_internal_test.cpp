// The file layer's policy: a transfer interrupted by a signal or cut short
// goes on until every byte has moved.  A pipe of one page makes every long
// write block part-way, and a signal without SA_RESTART lands in the
// blocked call, so both the EINTR and the short-transfer paths run.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "records/for_file.h"

namespace {

std::atomic<int> signals_seen{0};
void count_signal(int) { signals_seen.fetch_add(1, std::memory_order_relaxed); }

// SIGUSR1 interrupts system calls (no SA_RESTART) while the fixture lives.
class FileLayer : public ::testing::Test {
protected:
    void SetUp() override {
        struct sigaction sa {};
        sa.sa_handler = count_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        ASSERT_EQ(sigaction(SIGUSR1, &sa, &old_), 0);
        ASSERT_EQ(pipe(p_), 0);
        fcntl(p_[1], F_SETPIPE_SZ, 4096);
        signals_seen = 0;
        for (size_t i = 0; i < data_.size(); ++i) data_[i] = static_cast<char>('a' + i * 7 % 26);
    }
    void TearDown() override {
        close(p_[0]);
        close(p_[1]);
        sigaction(SIGUSR1, &old_, nullptr);
    }
    struct sigaction old_ {};
    int p_[2] = {-1, -1};
    std::string data_ = std::string(1 << 20, '\0');
};

TEST_F(FileLayer, WriteAllGoesOnThroughSignalsAndShortWrites) {
    const pthread_t writer = pthread_self();
    std::string got;
    std::thread reader([&] {
        char buf[1000];
        while (got.size() < data_.size()) {
            pthread_kill(writer, SIGUSR1);
            const ssize_t r = read(p_[0], buf, sizeof buf);
            if (r > 0) got.append(buf, static_cast<size_t>(r));
            if (r == 0) break;
        }
    });
    int64_t done = -1;
    const bool ok = kst::file::write_all(p_[1], data_.data(), static_cast<int64_t>(data_.size()), &done);
    reader.join();
    EXPECT_TRUE(ok) << std::strerror(errno);
    EXPECT_EQ(done, static_cast<int64_t>(data_.size()));
    EXPECT_TRUE(got == data_) << "the bytes arrive whole and in order";
    EXPECT_GT(signals_seen.load(), 0);
}

TEST_F(FileLayer, ReadFullGoesOnThroughSignalsAndShortReads) {
    const pthread_t reader = pthread_self();
    std::thread writer([&] {
        for (size_t at = 0; at < data_.size(); at += 1000) {
            pthread_kill(reader, SIGUSR1);
            const size_t n = data_.size() - at < 1000 ? data_.size() - at : 1000;
            if (!kst::file::write_all(p_[1], data_.data() + at, static_cast<int64_t>(n))) break;
        }
    });
    std::string got(data_.size(), '\0');
    const int64_t n = kst::file::read_full(p_[0], got.data(), static_cast<int64_t>(got.size()));
    writer.join();
    EXPECT_EQ(n, static_cast<int64_t>(data_.size()));
    EXPECT_TRUE(got == data_);
    EXPECT_GT(signals_seen.load(), 0);
    // At the end of the data a full read stops with what there was.
    close(p_[1]);
    p_[1] = -1;
    char c;
    EXPECT_EQ(kst::file::read_full(p_[0], &c, 1), 0);
}

// A failure keeps the system's errno and says how far the write got.
TEST_F(FileLayer, FailuresKeepErrno) {
    int64_t done = -1;
    errno = 0;
    EXPECT_FALSE(kst::file::write_all(-1, "x", 1, &done));
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(kst::file::write_at(p_[1], "x", 1, 0));
    EXPECT_EQ(errno, ESPIPE);
    EXPECT_EQ(kst::file::seek(p_[0], 0, SEEK_SET), -1);
    EXPECT_EQ(errno, ESPIPE);
    // A pipe cannot be cut and needs no cutting.
    EXPECT_TRUE(kst::file::truncate(p_[1], 0));
}

}  // namespace
