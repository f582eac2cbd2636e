// Character intrinsics and SYSTEM_CLOCK against the C library's limits and
// libgfortran's own entries for the same operations, in the same run.
// libgfortran is loaded at run time, so the bench builds without it; its
// rows are skipped when it is missing.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <time.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "kestrin.h"

namespace {

using S = std::string;

// libgfortran's entries (character lengths are size_t since GCC 8).
struct gfortran {
    // A null pointer means the entry is unavailable, and the gfortran rows test their own pointer
    // before use.
    size_t (*string_index)(size_t, const char *, size_t, const char *, int32_t) = nullptr;
    int (*compare_string)(size_t, const char *, size_t, const char *) = nullptr;
    void (*concat_string)(size_t, char *, size_t, const char *, size_t, const char *) = nullptr;
    size_t (*string_len_trim)(size_t, const char *) = nullptr;
    void (*adjustl)(char *, size_t, const char *) = nullptr;
    void (*system_clock_8)(int64_t *, int64_t *, int64_t *) = nullptr;
    gfortran() {
        // The handle is never closed, because the pointers taken from it must stay valid until the
        // process ends. RTLD_LOCAL keeps the library's symbols from resolving references elsewhere
        // in the program.
        void *h = dlopen("libgfortran.so.5", RTLD_NOW | RTLD_LOCAL);
        if (!h) return;
        // dlsym gives null for a missing symbol, so a library lacking one entry costs just the row
        // that needs it.
        string_index = reinterpret_cast<decltype(string_index)>(dlsym(h, "_gfortran_string_index"));
        compare_string = reinterpret_cast<decltype(compare_string)>(dlsym(h, "_gfortran_compare_string"));
        concat_string = reinterpret_cast<decltype(concat_string)>(dlsym(h, "_gfortran_concat_string"));
        string_len_trim = reinterpret_cast<decltype(string_len_trim)>(dlsym(h, "_gfortran_string_len_trim"));
        adjustl = reinterpret_cast<decltype(adjustl)>(dlsym(h, "_gfortran_adjustl"));
        system_clock_8 = reinterpret_cast<decltype(system_clock_8)>(dlsym(h, "_gfortran_system_clock_8"));
    }
};
const gfortran &gf() {
    // Loaded once, on the first call. The rows make that call in their skip test, ahead of the
    // loop, so loading is not timed.
    static const gfortran g;
    return g;
}

// 1,048,576, small enough for the int32_t lengths that for_index is given.
constexpr size_t kMB = 1 << 20;

// 1 MB of varied lower-case text with the needle only at its end.
struct haystack {
    S text, needle;
    explicit haystack(size_t m) : text(kMB, 'a'), needle(m, 'z') {
        // A fixed seed gives the same text on every run and in all three index rows; the unsigned
        // arithmetic wraps modulo 2^32 by definition.
        uint32_t x = 12345;
        for (auto &c : text) {
            x = x * 1103515245u + 12345u;
            // The remainder is 0 to 24, so the letters run from 'a' to 'y'.
            c = static_cast<char>('a' + (x >> 16) % 25);   // never 'z'
        }
        // For m = 16 the needle is "zbcdefghijklmnop", for m = 1 just "z". Since 'z' occurs
        // nowhere else in the text, no earlier position matches even the first character.
        for (size_t i = 0; i < m; ++i) needle[i] = static_cast<char>(i ? 'a' + i % 25 : 'z');
        // Overwrites the last m bytes and leaves the length at kMB, so m must not exceed it. With
        // m = 16 the match lies at offset 1,048,560 and a forward search has to cross nearly the
        // whole text.
        text.replace(kMB - m, m, needle);
    }
};

void set_bytes(benchmark::State &state, size_t n) { state.SetBytesProcessed(int64_t(state.iterations() * n)); }

void BM_index_kestrin(benchmark::State &state) {
    haystack h(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(for_index(h.text.data(), int32_t(kMB), h.needle.data(), int32_t(h.needle.size())));
    set_bytes(state, kMB);
}

void BM_index_libc(benchmark::State &state) {
    haystack h(size_t(state.range(0)));
    for (auto _ : state) {
        // A one-byte needle goes to memchr, the C library's direct routine for that case; longer
        // ones go to memmem.
        const void *p = h.needle.size() == 1 ? std::memchr(h.text.data(), h.needle[0], kMB)
                                             : memmem(h.text.data(), kMB, h.needle.data(), h.needle.size());
        benchmark::DoNotOptimize(p);
    }
    set_bytes(state, kMB);
}

void BM_index_gfortran(benchmark::State &state) {
    // SkipWithError returns void, so it can be returned directly; leaving here keeps the null
    // pointer from being called.
    if (!gf().string_index) return state.SkipWithError("libgfortran.so.5 not found");
    haystack h(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(gf().string_index(kMB, h.text.data(), h.needle.size(), h.needle.data(), 0));
    set_bytes(state, kMB);
}

// Equal 1 KB operands (range 0), or 1000 bytes against the same followed
// by 24 blanks (range 1).
struct operands {
    S a, b;
    size_t common;
    explicit operands(bool padded) {
        a.assign(padded ? 1000 : 1024, 'q');
        // The characters run from 'A' to 'r' and include no blank, so the blanks at the end of b
        // are purely padding.
        for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>('A' + i % 50);
        b = a;
        // Fortran compares as if the shorter operand were extended with blanks, so 1000 bytes
        // against 1024 still count as equal and no early mismatch can end the work.
        if (padded) b += S(24, ' ');
        // The length without padding, 1000 or 1024, for memcmp, which knows nothing of blank
        // extension.
        common = a.size();
    }
};

void BM_compare_kestrin(benchmark::State &state) {
    operands o(state.range(0) != 0);
    for (auto _ : state) {
        // Makes the compiler assume the bytes may have changed, so the comparison cannot be
        // computed once and moved out of the loop.
        benchmark::DoNotOptimize(o.a.data());
        benchmark::DoNotOptimize(
            for_cpstr_eq(o.a.data(), int64_t(o.a.size()), o.b.data(), int64_t(o.b.size())));
    }
}

void BM_compare_memcmp(benchmark::State &state) {
    operands o(state.range(0) != 0);
    auto *cmp = &std::memcmp;   // through the symbol, as a library call
    // Hides the pointer's value; otherwise the compiler could recognise memcmp and expand it
    // inline.
    benchmark::DoNotOptimize(cmp);
    for (auto _ : state) {
        benchmark::DoNotOptimize(o.a.data());
        benchmark::DoNotOptimize(cmp(o.a.data(), o.b.data(), o.common));
    }
}

void BM_compare_gfortran(benchmark::State &state) {
    if (!gf().compare_string) return state.SkipWithError("libgfortran.so.5 not found");
    operands o(state.range(0) != 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(o.a.data());
        benchmark::DoNotOptimize(gf().compare_string(o.a.size(), o.a.data(), o.b.size(), o.b.data()));
    }
}

void BM_concat_kestrin(benchmark::State &state) {
    S x(512, 'x'), y(500, 'y'), d(1024, ' ');
    // The pieces point into x and y, which must outlive them. Together they hold 1012 bytes, 12
    // fewer than the destination, so the text does not fill it.
    for_concat_piece p[2] = {{x.data(), 512}, {y.data(), 500}};
    for (auto _ : state) {
        for_concat(p, 2, d.data(), 1024);
        benchmark::DoNotOptimize(d.data());
    }
}

void BM_concat_gfortran(benchmark::State &state) {
    if (!gf().concat_string) return state.SkipWithError("libgfortran.so.5 not found");
    S x(512, 'x'), y(500, 'y'), d(1024, ' ');
    for (auto _ : state) {
        // Lengths come before their pointers here, destination first; the sizes must match the row
        // above for the two to be comparable.
        gf().concat_string(1024, d.data(), 512, x.data(), 500, y.data());
        benchmark::DoNotOptimize(d.data());
    }
}

// 1024 bytes with a trimmed length of 124: a scan from the end crosses 900 blanks before it meets
// text.
S trailing() { return S(124, 'w') + S(900, ' '); }
// The mirror image: 900 blanks to pass over, then 124 characters to move to the front.
S leading() { return S(900, ' ') + S(124, 'w'); }

void BM_len_trim_kestrin(benchmark::State &state) {
    S s = trailing();
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.data());
        benchmark::DoNotOptimize(for_len_trim(s.data(), int32_t(s.size())));
    }
}

void BM_len_trim_gfortran(benchmark::State &state) {
    if (!gf().string_len_trim) return state.SkipWithError("libgfortran.so.5 not found");
    S s = trailing();
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.data());
        benchmark::DoNotOptimize(gf().string_len_trim(s.size(), s.data()));
    }
}

void BM_adjustl_kestrin(benchmark::State &state) {
    // The destination is a separate string, so the source keeps its leading blanks and each
    // iteration does the same work.
    S s = leading(), d(s.size(), '#');
    for (auto _ : state) {
        for_adjustl(d.data(), int32_t(d.size()), s.data(), int32_t(s.size()));
        benchmark::DoNotOptimize(d.data());
    }
}

void BM_adjustl_gfortran(benchmark::State &state) {
    if (!gf().adjustl) return state.SkipWithError("libgfortran.so.5 not found");
    S s = leading(), d(s.size(), '#');
    for (auto _ : state) {
        gf().adjustl(d.data(), s.size(), s.data());
        benchmark::DoNotOptimize(d.data());
    }
}

void BM_system_clock_kestrin(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(for_system_clock_count(8));
}

void BM_system_clock_clock_gettime(benchmark::State &state) {
    for (auto _ : state) {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        benchmark::DoNotOptimize(ts);
    }
}

void BM_system_clock_gfortran(benchmark::State &state) {
    if (!gf().system_clock_8) return state.SkipWithError("libgfortran.so.5 not found");
    for (auto _ : state) {
        int64_t count;
        // Null stands for the absent optional COUNT_RATE and COUNT_MAX, so this row asks for the
        // count alone.
        gf().system_clock_8(&count, nullptr, nullptr);
        benchmark::DoNotOptimize(count);
    }
}

}  // namespace

// The argument is the needle length read through state.range(0); the three index rows need the
// same list to be comparable.
BENCHMARK(BM_index_kestrin)->Arg(1)->Arg(16);
BENCHMARK(BM_index_libc)->Arg(1)->Arg(16);
BENCHMARK(BM_index_gfortran)->Arg(1)->Arg(16);
// 0 selects equal lengths, 1 the blank-padded pair.
BENCHMARK(BM_compare_kestrin)->Arg(0)->Arg(1);
BENCHMARK(BM_compare_memcmp)->Arg(0)->Arg(1);
BENCHMARK(BM_compare_gfortran)->Arg(0)->Arg(1);
BENCHMARK(BM_concat_kestrin);
BENCHMARK(BM_concat_gfortran);
BENCHMARK(BM_len_trim_kestrin);
BENCHMARK(BM_len_trim_gfortran);
BENCHMARK(BM_adjustl_kestrin);
BENCHMARK(BM_adjustl_gfortran);
BENCHMARK(BM_system_clock_kestrin);
BENCHMARK(BM_system_clock_clock_gettime);
BENCHMARK(BM_system_clock_gfortran);
