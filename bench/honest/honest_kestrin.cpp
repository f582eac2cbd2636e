// One row of the honest speed table, run by the library (or, for the ref_
// rows, by the C and C++ libraries alone): honest_kestrin ROW N DATA FILE.
// DATA holds N REAL(8) values of full precision, N moderate REAL(8) values
// and N INTEGER(4) values of 1 to 10 digits (written by run.py).  A file row
// is timed from OPEN to CLOSE of FILE; an internal row times its loop.
// Prints "ns=<elapsed> check=<value>": check sums what a READ row read, so
// that both libraries can be seen to read the same values.
//
// The namelist rows WRITE (READ) one group of 20 objects N / 10000 times;
// the thread rows w_es_tT_DEST write (ES24.16) from T threads (1 or 8), part
// t of the values (N / 8) to its own unit, FILE.t or /dev/null, each unit
// opened and closed by the thread that writes it.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "for_connect.h"
#include "for_io.h"
#include "for_items.h"
#include "kestrin.h"

namespace {

int64_t n_values = 0;
std::vector<double> x, y;
std::vector<int32_t> k;

int64_t clock_ns(clockid_t which) {
    timespec t;
    clock_gettime(which, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}
int64_t now_ns() { return clock_ns(CLOCK_MONOTONIC); }
// The CPU time of all threads: on a loaded machine the thread rows compare
// it too, as the clock says little there.
int64_t cpu_ns() { return clock_ns(CLOCK_PROCESS_CPUTIME_ID); }

uint64_t bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
}

// What a READ row read, position by position, as the Fortran program sums it.
uint64_t mix_real(uint64_t check, double v, int64_t i) {
    const unsigned r = static_cast<unsigned>(i % 64);
    const uint64_t b = bits(v);
    return check ^ (r == 0 ? b : (b << r) | (b >> (64 - r)));
}
uint64_t mix_int(uint64_t check, int32_t v, int64_t i) {
    return check + static_cast<uint64_t>(static_cast<int64_t>(v) * (i % 7 + 1));
}

std::vector<char> internal_lines;   // r_internal_i12's records, made before the timing

void load(const char *path) {
    FILE *f = std::fopen(path, "rb");
    if (!f) std::exit(2);
    x.resize(n_values), y.resize(n_values), k.resize(n_values);
    if (std::fread(x.data(), 8, n_values, f) != size_t(n_values) || std::fread(y.data(), 8, n_values, f) != size_t(n_values) ||
        std::fread(k.data(), 4, n_values, f) != size_t(n_values))
        std::exit(2);
    std::fclose(f);
}

constexpr int kUnit = 21;
constexpr int kThreadUnit = 40;   // 40 to 47
constexpr int kThreads = 8;

enum class Status { replace, old, unknown };

void open_unit(const std::string &file, bool replace, bool unformatted, int unit = kUnit,
               Status how = Status::old) {
    static const char kReplace[] = "REPLACE", kOld[] = "OLD", kUnknown[] = "UNKNOWN", kUnf[] = "UNFORMATTED",
                      kFmt[] = "FORMATTED";
    if (replace) how = Status::replace;
    const char *status = how == Status::replace ? kReplace : how == Status::unknown ? kUnknown : kOld;
    const char *form = unformatted ? kUnf : kFmt;
    const uint8_t desc[] = {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, FOR_KW_FILE,  0, IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR,
                            FOR_KW_STATUS,     0,                IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, FOR_KW_FORM, 0,
                            IO_TYPE_END,       0,                0,            0};
    const uint64_t args[] = {file.size(), reinterpret_cast<uint64_t>(file.data()), std::strlen(status),
                             reinterpret_cast<uint64_t>(status), std::strlen(form), reinterpret_cast<uint64_t>(form)};
    io_stmt_block blk{};
    if (for_open(&blk, unit, IO_CTL_STANDARD, desc, args) != 0) std::exit(3);
}

void close_unit(int unit = kUnit) {
    io_stmt_block blk{};
    const uint8_t desc[] = {IO_TYPE_END, 0, 0, 0};
    for_close(&blk, unit, IO_CTL_STANDARD, desc, nullptr);
}

// The namelist group /grid/ s0, a0, s1, a1, ... s9, a9 as compiled code
// passes it: s_k = y(k), a_k(j) = x(k * 1000 + j) (wrapping round N).
constexpr int kNmlObjects = 10, kNmlArray = 1000;

struct Group {
    double s[kNmlObjects];
    double a[kNmlObjects][kNmlArray];
    std::vector<uint8_t> desc;
    std::vector<uint64_t> args;
    std::string names[2 * kNmlObjects + 1];

    void name(std::string n, int i) {
        names[i] = std::move(n);
        desc.insert(desc.end(), {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR});
        args.insert(args.end(), {names[i].size(), reinterpret_cast<uint64_t>(names[i].data())});
    }

    Group() {
        name("grid", 2 * kNmlObjects);
        for (int k = 0; k < kNmlObjects; ++k) {
            const char digit = static_cast<char>('0' + k);
            name({'s', digit}, 2 * k);
            desc.insert(desc.end(), {IO_TYPE_REAL8, IO_FORM_ADDR});
            args.push_back(reinterpret_cast<uint64_t>(&s[k]));
            name({'a', digit}, 2 * k + 1);
            desc.insert(desc.end(), {IO_TYPE_REAL8, IO_FORM_SECTION});
            args.insert(args.end(), {1, reinterpret_cast<uint64_t>(a[k]), reinterpret_cast<uint64_t>(a[k]), 1,
                                     kNmlArray, 8});
        }
        desc.insert(desc.end(), {IO_TYPE_END, 0});
    }
    void fill() {
        for (int k = 0; k < kNmlObjects; ++k) {
            s[k] = y[k % n_values];
            for (int j = 0; j < kNmlArray; ++j) a[k][j] = x[(k * kNmlArray + j) % n_values];
        }
    }
    uint64_t check() const {
        uint64_t c = 0;
        int64_t i = 0;
        for (int k = 0; k < kNmlObjects; ++k) {
            c = mix_real(c, s[k], i++);
            for (int j = 0; j < kNmlArray; ++j) c = mix_real(c, a[k][j], i++);
        }
        return c;
    }
};

Group *group;   // made before the timing

int64_t nml_repeats() { return n_values / 10000 > 0 ? n_values / 10000 : 1; }

const fmt_text_desc kI12{5, "(I12)"}, kF20{7, "(F20.6)"}, kEs{9, "(ES24.16)"}, kI20{5, "(I20)"};

const uint8_t kOneInt[] = {IO_TYPE_INT4, IO_FORM_ADDR, IO_TYPE_END, 0};
const uint8_t kOneReal[] = {IO_TYPE_REAL8, IO_FORM_ADDR, IO_TYPE_END, 0};
const uint8_t kThreeReals[] = {IO_TYPE_REAL8, IO_FORM_ADDR, IO_TYPE_REAL8, IO_FORM_ADDR,
                               IO_TYPE_REAL8, IO_FORM_ADDR, IO_TYPE_END,   0};
const uint8_t kArray[] = {IO_TYPE_REAL8, IO_FORM_CONTIG, IO_TYPE_END, 0};

uint64_t arg(const void *p) { return reinterpret_cast<uint64_t>(p); }

// ---- rows through the library -------------------------------------------------

uint64_t kestrin_row(const std::string &row, const std::string &file) {
    io_stmt_block blk{};
    uint64_t check = 0;
    const bool write = row[0] == 'w';
    const bool unformatted = row.rfind("uf_", 0) == 0;
    const bool internal = row.find("internal") != std::string::npos;
    if (!internal) open_unit(file, write || row == "uf_w", unformatted);
    if (row == "w_i12") {
        for (int64_t i = 0; i < n_values; ++i) {
            const uint64_t a[] = {arg(&k[i])};
            for_write_seq_fmt(&blk, kUnit, IO_CTL_FMT_TEXT, kOneInt, a, &kI12);
        }
    } else if (row == "w_f20") {
        for (int64_t i = 0; i < n_values; ++i) {
            const uint64_t a[] = {arg(&y[i])};
            for_write_seq_fmt(&blk, kUnit, IO_CTL_FMT_TEXT, kOneReal, a, &kF20);
        }
    } else if (row == "w_es") {
        for (int64_t i = 0; i < n_values; ++i) {
            const uint64_t a[] = {arg(&x[i])};
            for_write_seq_fmt(&blk, kUnit, IO_CTL_FMT_TEXT, kOneReal, a, &kEs);
        }
    } else if (row == "w_es_array") {
        const uint64_t a[] = {static_cast<uint64_t>(n_values * 8), arg(x.data())};
        for_write_seq_fmt(&blk, kUnit, IO_CTL_FMT_TEXT, kArray, a, &kEs);
    } else if (row == "w_list") {
        for (int64_t i = 0; i < n_values; ++i) {
            const uint64_t a[] = {arg(&x[i])};
            for_write_seq_lis(&blk, kUnit, IO_CTL_STANDARD, kOneReal, a);
        }
    } else if (row == "w_internal_i20") {
        char line[20];
        const uint8_t desc[] = {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_INT4, IO_FORM_ADDR, IO_TYPE_END, 0};
        for (int64_t i = 0; i < n_values; ++i) {
            const uint64_t a[] = {sizeof line, arg(line), arg(&k[i])};
            for_write_int_fmt(&blk, IO_CTL_FMT_TEXT, desc, a, &kI20);
            check += static_cast<unsigned char>(line[19]);
        }
    } else if (row == "r_es" || row == "r_list") {
        double v = 0;
        const uint64_t a[] = {arg(&v)};
        for (int64_t i = 0; i < n_values; ++i) {
            if (row == "r_es") for_read_seq_fmt(&blk, kUnit, IO_CTL_FMT_TEXT, kOneReal, a, &kEs);
            else for_read_seq_lis(&blk, kUnit, IO_CTL_STANDARD, kOneReal, a);
            check = mix_real(check, v, i);
        }
    } else if (row == "r_i12") {
        int32_t v = 0;
        const uint64_t a[] = {arg(&v)};
        for (int64_t i = 0; i < n_values; ++i) {
            for_read_seq_fmt(&blk, kUnit, IO_CTL_FMT_TEXT, kOneInt, a, &kI12);
            check = mix_int(check, v, i);
        }
    } else if (row == "r_internal_i12") {
        int32_t v = 0;
        const uint8_t desc[] = {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_INT4, IO_FORM_ADDR, IO_TYPE_END, 0};
        for (int64_t i = 0; i < n_values; ++i) {
            const uint64_t a[] = {12, arg(&internal_lines[12 * i]), arg(&v)};
            for_read_int_fmt(&blk, IO_CTL_FMT_TEXT, desc, a, &kI12);
            check = mix_int(check, v, i);
        }
    } else if (row == "r_list3") {
        double a3[3];
        const uint64_t a[] = {arg(&a3[0]), arg(&a3[1]), arg(&a3[2])};
        for (int64_t i = 0; i < n_values / 3; ++i) {
            for_read_seq_lis(&blk, kUnit, IO_CTL_STANDARD, kThreeReals, a);
            for (int j = 0; j < 3; ++j) check = mix_real(check, a3[j], 3 * i + j);
        }
    } else if (row == "r_list_array") {
        std::vector<double> v(n_values);
        const uint64_t a[] = {static_cast<uint64_t>(n_values * 8), arg(v.data())};
        for_read_seq_lis(&blk, kUnit, IO_CTL_STANDARD, kArray, a);
        for (int64_t i = 0; i < n_values; ++i) check = mix_real(check, v[i], i);
    } else if (row == "w_nml") {
        for (int64_t i = nml_repeats(); i > 0; --i)
            if (for_write_seq_nml(&blk, kUnit, IO_CTL_STANDARD, group->desc.data(), group->args.data()) != 0)
                std::exit(5);
    } else if (row == "r_nml") {
        for (int64_t i = nml_repeats(); i > 0; --i)
            if (for_read_seq_nml(&blk, kUnit, IO_CTL_STANDARD, group->desc.data(), group->args.data()) != 0)
                std::exit(5);
    } else if (row == "uf_w") {
        for (int64_t i = 0; i < n_values; ++i) {
            const uint64_t a[] = {arg(&x[i])};
            for_write_seq(&blk, kUnit, 0, kOneReal, a);
        }
    } else if (row == "uf_r") {
        double v = 0;
        const uint64_t a[] = {arg(&v)};
        for (int64_t i = 0; i < n_values; ++i) {
            for_read_seq(&blk, kUnit, 0, kOneReal, a);
            check = mix_real(check, v, i);
        }
    } else {
        std::fprintf(stderr, "unknown row %s\n", row.c_str());
        std::exit(2);
    }
    if (!internal) close_unit();
    if (row == "r_nml") check = group->check();
    return check;
}

// w_es_tT_null / w_es_tT_file (and ref_w_es_tT_...): the thread rows.
bool thread_row(const std::string &row, int &threads, bool &null) {
    const std::string r = row.rfind("ref_", 0) == 0 ? row.substr(4) : row;
    if (r.size() != 12 || r.rfind("w_es_t", 0) != 0 || r[7] != '_') return false;
    threads = r[6] == '8' ? kThreads : 1;
    null = r.substr(8) == "null";
    return true;
}

std::string part_file(const std::string &file, bool null, int t) {
    if (null) return "/dev/null";
    std::string name = file;
    name += '.';
    name += static_cast<char>('0' + t);
    return name;
}

// The CPU time of the busiest of the 8 threads: what the 8 threads' row
// would take with a core each, whatever else the machine runs.
int64_t slowest_thread_cpu = 0;

template <class Part>
void in_threads(int threads, Part part) {
    if (threads == 1) {
        for (int t = 0; t < kThreads; ++t) part(t);
        return;
    }
    int64_t used[kThreads] = {};
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t)
        pool.emplace_back([&, t] {
            part(t);
            used[t] = clock_ns(CLOCK_THREAD_CPUTIME_ID);
        });
    for (std::thread &th : pool) th.join();
    for (int64_t u : used) slowest_thread_cpu = std::max(slowest_thread_cpu, u);
}

void kestrin_threads(int threads, bool null, const std::string &file) {
    const int64_t part = n_values / kThreads;
    in_threads(threads, [&](int t) {
        const int unit = kThreadUnit + t;
        open_unit(part_file(file, null, t), !null, false, unit, Status::unknown);
        io_stmt_block blk{};
        for (int64_t i = t * part; i < (t + 1) * part; ++i) {
            const uint64_t a[] = {arg(&x[i])};
            for_write_seq_fmt(&blk, unit, IO_CTL_FMT_TEXT, kOneReal, a, &kEs);
        }
        close_unit(unit);
    });
}

// ---- the same work through the C and C++ libraries alone ---------------------

// The sizes of the library's own system calls on an unformatted unit, as
// strace shows them: its output leaves in 64 KiB writes, its input comes in
// reads of the 128 KiB unit buffer.  The reference rows use the same.
constexpr size_t kWriteSize = 65536, kReadSize = 131072;

// System calls of a one-thread reference row on its file, printed as calls=.
int64_t file_calls = 0;

struct Out {
    int fd;
    std::vector<char> buf = std::vector<char>(kWriteSize);
    size_t used = 0;
    int64_t calls = 0;
    void put(const char *p, size_t n) {
        if (used + n > buf.size()) flush();
        std::memcpy(buf.data() + used, p, n);
        used += n;
    }
    void flush() {
        for (size_t at = 0; at < used;) {
            const ssize_t w = ::write(fd, buf.data() + at, used - at);
            ++calls;
            if (w <= 0) std::exit(4);
            at += static_cast<size_t>(w);
        }
        used = 0;
    }
};

// One unformatted record of one REAL(8), its length words around it, a call
// a record as the library's statement is: the compiler may not merge the
// records of the loop into one copy.
[[gnu::noinline]] void put_record(Out &o, const double *v) {
    const int32_t len = 8;
    char rec[16];
    std::memcpy(rec, &len, 4);
    std::memcpy(rec + 4, v, 8);
    std::memcpy(rec + 12, &len, 4);
    o.put(rec, 16);
}

// The record at p of the have bytes read: its value into *v and its size,
// 0 when the record is not whole there yet.  A record whose length words
// disagree or that is not one REAL(8) ends the row, as the library would
// report it.
[[gnu::noinline]] size_t take_record(const char *p, size_t have, double *v) {
    if (have < 16) return 0;
    int32_t lead, trail;
    std::memcpy(&lead, p, 4);
    std::memcpy(&trail, p + 12, 4);
    if (lead != 8 || trail != lead) std::exit(4);
    std::memcpy(v, p + 4, 8);
    return 16;
}

void put_es(Out &o, double v) {
    char line[32];
    auto r = std::to_chars(line, line + sizeof line, v, std::chars_format::scientific, 16);
    const size_t len = static_cast<size_t>(r.ptr - line);
    char field[25];
    std::memset(field, ' ', 24);
    std::memcpy(field + 24 - len, line, len);
    field[24] = '\n';
    o.put(field, 25);
}

void reference_threads(int threads, bool null, const std::string &file) {
    const int64_t part = n_values / kThreads;
    in_threads(threads, [&](int t) {
        Out o{::open(part_file(file, null, t).c_str(), null ? O_WRONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644)};
        if (o.fd < 0) std::exit(4);
        for (int64_t i = t * part; i < (t + 1) * part; ++i) put_es(o, x[i]);
        o.flush();
        ::close(o.fd);
    });
}

uint64_t reference_row(const std::string &row, const std::string &file) {
    uint64_t check = 0;
    int threads = 1;
    bool null = false;
    if (thread_row(row, threads, null)) {
        reference_threads(threads, null, file);
    } else if (row == "ref_w_es" || row == "ref_uf_w") {
        Out o{::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
        for (int64_t i = 0; i < n_values; ++i) {
            if (row == "ref_w_es") {
                put_es(o, x[i]);
            } else {
                put_record(o, &x[i]);
            }
        }
        o.flush();
        ::close(o.fd);
        file_calls = o.calls;
    } else if (row == "ref_r_es" || row == "ref_uf_r") {
        const int fd = ::open(file.c_str(), O_RDONLY);
        const size_t chunk = row == "ref_uf_r" ? kReadSize : 65536;
        std::vector<char> buf(chunk + 64);
        size_t have = 0;
        int64_t i = 0;
        for (;;) {
            const ssize_t r = ::read(fd, buf.data() + have, chunk);
            ++file_calls;
            if (r <= 0) break;
            have += static_cast<size_t>(r);
            size_t at = 0;
            if (row == "ref_r_es") {
                for (;;) {
                    const char *nl = static_cast<const char *>(std::memchr(buf.data() + at, '\n', have - at));
                    if (!nl) break;
                    const char *p = buf.data() + at;
                    while (*p == ' ') ++p;
                    double v = 0;
                    auto got = std::from_chars(p, nl, v);
                    if (got.ptr != nl && (*got.ptr == '+' || *got.ptr == '-')) {
                        // A three-digit exponent is written without its
                        // letter (1.5-100): from_chars wants the E back.
                        char field[64];
                        const size_t mant = static_cast<size_t>(got.ptr - p), rest = static_cast<size_t>(nl - got.ptr);
                        if (mant + 1 + rest < sizeof field) {
                            std::memcpy(field, p, mant);
                            field[mant] = 'E';
                            std::memcpy(field + mant + 1, got.ptr, rest);
                            std::from_chars(field, field + mant + 1 + rest, v);
                        }
                    }
                    check = mix_real(check, v, i++);
                    at = static_cast<size_t>(nl - buf.data()) + 1;
                }
            } else {
                double v;
                while (const size_t used = take_record(buf.data() + at, have - at, &v)) {
                    check = mix_real(check, v, i++);
                    at += used;
                }
            }
            std::memmove(buf.data(), buf.data() + at, have - at);
            have -= at;
        }
        ::close(fd);
    } else {
        std::fprintf(stderr, "unknown row %s\n", row.c_str());
        std::exit(2);
    }
    return check;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: honest_kestrin ROW N DATA FILE\n");
        return 2;
    }
    const std::string row = argv[1], file = argv[4];
    n_values = std::atoll(argv[2]);
    load(argv[3]);
    int one = 1;
    for_rtl_init_(&one, argv);
    if (row == "r_internal_i12") {
        internal_lines.resize(static_cast<size_t>(12 * n_values + 1));
        for (int64_t i = 0; i < n_values; ++i) std::snprintf(&internal_lines[12 * i], 13, "%12d", k[i]);
    }
    static Group g;
    if (row == "w_nml") g.fill();
    group = &g;
    int threads = 1;
    bool null = false;
    const bool threaded = row.rfind("ref_", 0) != 0 && thread_row(row, threads, null);
    const int64_t t0 = now_ns(), c0 = cpu_ns();
    uint64_t check = 0;
    if (row.rfind("ref_", 0) == 0) check = reference_row(row, file);
    else if (threaded) kestrin_threads(threads, null, file);
    else check = kestrin_row(row, file);
    const int64_t t1 = now_ns(), c1 = cpu_ns();
    // cpu: all threads; slowest: the busiest thread of 8 (the whole for 1).
    std::printf("ns=%" PRId64 " cpu=%" PRId64 " slowest=%" PRId64 " check=%" PRId64, t1 - t0, c1 - c0,
                slowest_thread_cpu != 0 ? slowest_thread_cpu : c1 - c0, static_cast<int64_t>(check));
    if (file_calls != 0) std::printf(" calls=%" PRId64, file_calls);
    std::printf("\n");
    std::fflush(stdout);
    return for_rtl_finish_();
}
