// Formatted sequential records of 80 characters on a STREAM_LF file:
// output through for__put_sf against write(2) of the same bytes in 64 KiB
// pieces, and input through for__get_s against read(2) plus memchr for the
// line ends.  Same file, same run.  The record count is the argument.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lub.h"
#include "records/for_records.h"

namespace {

// Compares the library's record layer with bare system calls on the same lines, for writing and
// for reading. The library side works on a Unit, a control block filled in by hand instead of by
// an OPEN, around a descriptor that the benchmark opens and closes itself. All benchmarks share
// one path: the writers truncate it in each iteration, and the readers first build the file with
// make_file() and then check the number of lines they found. A record takes 81 bytes, 80 of text
// and the line feed.
constexpr int64_t kRecl = 81;
constexpr int64_t kBuffer = 128 * 1024;  // a disk file's default buffer
constexpr int64_t kPiece = 64 * 1024;
constexpr int64_t kLine = 80;

std::string bench_path() {
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/kestrin_records_bench." + std::to_string(getpid());
}

// Owns the buffer but not the descriptor. It must not be copied, or the buffer would be freed
// twice.
struct Unit {
    lub b{};
    Unit(int fd, bool output) {
        b.lub_l_fd = fd;
        b.lub_q_unit = 10;
        b.lub_b_rectype = LUB_RECTYPE_STREAM_LF;
        b.lub_b_carriage = LUB_CC_NONE;
        b.lub_b_flags_form = LUB_FORM_FORMATTED;
        b.lub_b_flags_access = LUB_ACC_SEQUENTIAL;
        b.lub_b_flags_return = LUB_RET_POSITIONABLE;
        b.lub_q_org_code = LUB_ORGCODE_FMT_SEQ;
        b.lub_q_recl = kRecl;
        b.lub_q_block_size = kBuffer;
        if (output) b.lub_b_flags_buf = LUB_BUF_BUFFERED;
        void *mem = nullptr;
        // The guard bytes lie past the size given in lub_q_buffer_size.
        if (posix_memalign(&mem, 4096, kBuffer + LUB_GUARD_SIZE) != 0) std::abort();
        b.lub_a_buffer = static_cast<char *>(mem);
        b.lub_q_buffer_size = kBuffer;
        b.lub_a_rec_start = b.lub_a_buffer;
        b.lub_a_data_end = b.lub_a_buffer + kRecl;
    }
    ~Unit() { std::free(b.lub_a_buffer); }
};

std::string line_text() {
    std::string s(kLine, ' ');
    // The letters repeat every 26 columns, so the last one, column index 79, is 'B'. The text
    // holds no line feed of its own.
    for (int i = 0; i < kLine; ++i) s[i] = static_cast<char>('A' + i % 26);
    return s;
}

void BM_write2_64k(benchmark::State &state) {
    const int64_t n = state.range(0);
    const std::string path = bench_path();
    void *mem = nullptr;
    if (posix_memalign(&mem, 4096, kPiece) != 0) std::abort();
    char *buf = static_cast<char *>(mem);
    const std::string line = line_text() + "\n";
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int64_t fill = 0;
        for (int64_t r = 0; r < n; ++r) {
            // Lines cross the piece boundaries just as a 64 KiB writer sees them.
            int64_t k = 0;
            // A piece takes 809 whole lines, 65,529 bytes, so the next line puts 7 bytes in this
            // piece and 74 in the following one. fill is below kPiece on entry, so each pass
            // copies at least one byte.
            while (k < kRecl) {
                const int64_t m = std::min<int64_t>(kRecl - k, kPiece - fill);
                std::memcpy(buf + fill, line.data() + k, static_cast<size_t>(m));
                fill += m;
                k += m;
                if (fill == kPiece) {
                    if (write(fd, buf, kPiece) != kPiece) std::abort();
                    fill = 0;
                }
            }
        }
        // The last piece is seldom full and still has to go out.
        if (fill && write(fd, buf, static_cast<size_t>(fill)) != fill) std::abort();
        close(fd);
    }
    std::free(mem);
    state.SetBytesProcessed(state.iterations() * n * kRecl);
}

void BM_put_sf(benchmark::State &state) {
    const int64_t n = state.range(0);
    const std::string path = bench_path();
    const std::string line = line_text();
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Unit u(fd, true);
        for (int64_t r = 0; r < n; ++r) {
            // What a formatted WRITE leaves before it ends the record.
            char *s = u.b.lub_a_pending_end ? u.b.lub_a_pending_end : u.b.lub_a_buffer;
            std::memcpy(s, line.data(), kLine);
            // Despite its name, the field here marks where the text ends; for__put_sf is called
            // with it just past the 80 characters.
            u.b.lub_a_rec_start = s + kLine;
            if (for__put_sf(&u.b) != 0) std::abort();
        }
        // Output still in the buffer must go out before the close, since the destructor of Unit
        // only frees memory.
        if (for__write_output(&u.b, nullptr, 0) == -1) std::abort();
        close(fd);
    }
    state.SetBytesProcessed(state.iterations() * n * kRecl);
}

void make_file(int64_t n) {
    const std::string path = bench_path();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string chunk;
    const std::string line = line_text() + "\n";
    for (int64_t r = 0; r < n; ++r) {
        chunk += line;
        // Writes go out in chunks of just over 1 MiB: 12,946 lines make 1,048,626 bytes, the first
        // total to reach the limit.
        if (chunk.size() >= 1 << 20) {
            if (write(fd, chunk.data(), chunk.size()) < 0) std::abort();
            chunk.clear();
        }
    }
    if (write(fd, chunk.data(), chunk.size()) < 0) std::abort();
    close(fd);
}

void BM_read2_memchr(benchmark::State &state) {
    const int64_t n = state.range(0);
    make_file(n);
    const std::string path = bench_path();
    void *mem = nullptr;
    if (posix_memalign(&mem, 4096, kPiece) != 0) std::abort();
    char *buf = static_cast<char *>(mem);
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        int64_t lines = 0;
        for (;;) {
            const ssize_t got = read(fd, buf, kPiece);
            if (got <= 0) break;
            const char *p = buf, *e = buf + got;
            // Only line feeds are counted, so a line split between two reads counts once, in the
            // piece that holds its end, and nothing is carried over. When p reaches e the length
            // is zero and memchr returns null.
            while (const void *t = std::memchr(p, '\n', static_cast<size_t>(e - p))) {
                ++lines;
                p = static_cast<const char *>(t) + 1;
            }
        }
        close(fd);
        if (lines != n) std::abort();
    }
    std::free(mem);
    state.SetBytesProcessed(state.iterations() * n * kRecl);
}

void BM_get_s(benchmark::State &state) {
    const int64_t n = state.range(0);
    make_file(n);
    const std::string path = bench_path();
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        Unit u(fd, false);
        int64_t lines = 0;
        // Any non-zero status ends the loop, end of file or error alike; the count below tells a
        // full read from one cut short.
        while (for__get_s(&u.b, nullptr, nullptr) == 0) {
            benchmark::DoNotOptimize(u.b.lub_a_rec_start);
            ++lines;
        }
        close(fd);
        if (lines != n) std::abort();
    }
    // Removes the file after each record count; the next run's make_file() creates it again.
    unlink(path.c_str());
    state.SetBytesProcessed(state.iterations() * n * kRecl);
}

// Expands to calls chained onto BENCHMARK(...). The larger count makes a file of 810,000,000
// bytes, which the temporary directory must have room for.
#define RECORD_COUNTS ->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->MinTime(1.0)
BENCHMARK(BM_write2_64k) RECORD_COUNTS;
BENCHMARK(BM_put_sf) RECORD_COUNTS;
BENCHMARK(BM_read2_memchr) RECORD_COUNTS;
BENCHMARK(BM_get_s) RECORD_COUNTS;

}  // namespace
