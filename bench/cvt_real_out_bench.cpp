// Real output editing through the exported routines against std::to_chars
// with the same precision, on the same random values (mantissas in [1, 10)
// times 10^-8 .. 10^8, both signs).  Each iteration edits 4096 values.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <random>
#include <vector>

#include "cvt_ieee.h"

namespace {

constexpr uint32_t B31 = 0x80000000u;
constexpr int kCount = 4096;

// Built once per type on first use and then shared, so the edit rows and the to_chars rows of a
// type work on the same numbers and later passes draw nothing.
template <typename T>
const std::vector<T> &values() {
    static const std::vector<T> v = [] {
        std::mt19937_64 rng(2024);
        std::uniform_real_distribution<double> mant(1.0, 10.0);
        std::vector<T> out(kCount);
        for (auto &x : out) {
            // The remainder is made an int before 8 is taken off, as an unsigned difference would
            // wrap for remainders below 8. A remainder of 3 gives the exponent -5, so a mantissa
            // of 2.5 becomes 2.5E-5.
            double d = mant(rng) * std::pow(10.0, int(rng() % 17) - 8);
            x = T((rng() & 1) ? -d : d);
        }
        return out;
    }();
    return v;
}

// The two overloads let BM_edit reach the REAL(8) or the REAL(4) routine by the type of its
// pointer alone. width is there because the routine takes its address; its value is not used here.
int edit(const double *v, int w, int d, int e, uint32_t opt, char *buf) {
    int width;
    return cvt_ieee_t_to_text_ex(v, w, 0, d, 0, e, opt | B31, buf, extended_options{4, 0}, &width);
}
int edit(const float *v, int w, int d, int e, uint32_t opt, char *buf) {
    int width;
    return cvt_ieee_s_to_text_ex(v, w, 0, d, 0, e, opt | B31, buf, extended_options{4, 0}, &width);
}

template <typename T>
void BM_edit(benchmark::State &st, int w, int d, int e, uint32_t opt) {
    const auto &v = values<T>();
    char buf[64];
    for (auto _ : st) {
        for (const T &x : v) {
            benchmark::DoNotOptimize(edit(&x, w, d, e, opt, buf));
            // Makes the compiler assume that memory is read here, so the characters stored in buf
            // cannot be discarded as unused.
            benchmark::ClobberMemory();
        }
    }
    // The time shown covers all 4096 values of a pass; the item rate is the figure per value.
    st.SetItemsProcessed(st.iterations() * kCount);
}

template <typename T>
void BM_to_chars(benchmark::State &st, std::chars_format fmt, int prec) {
    const auto &v = values<T>();
    char buf[128];
    for (auto _ : st) {
        for (const T &x : v) {
            // A negative precision picks the overload without a format, which writes the shortest
            // text that reads back as the same value.
            auto r = prec < 0 ? std::to_chars(buf, buf + sizeof buf, x)
                              : std::to_chars(buf, buf + sizeof buf, x, fmt, prec);
            benchmark::DoNotOptimize(r.ptr);
            benchmark::ClobberMemory();
        }
    }
    st.SetItemsProcessed(st.iterations() * kCount);
}

void BM_edit_r8(benchmark::State &st, int w, int d, int e, uint32_t opt) { BM_edit<double>(st, w, d, e, opt); }
void BM_edit_r4(benchmark::State &st, int w, int d, int e, uint32_t opt) { BM_edit<float>(st, w, d, e, opt); }
void BM_to_chars_r8(benchmark::State &st, std::chars_format f, int p) { BM_to_chars<double>(st, f, p); }
void BM_to_chars_r4(benchmark::State &st, std::chars_format f, int p) { BM_to_chars<float>(st, f, p); }

// ES and EN each hold the bit of E plus one more: 0x401 is 0x400 | 0x1 and 0x201 is 0x200 | 0x1.
// edit adds B31 to whichever is passed.
constexpr uint32_t E = 0x1, F = 0x2, ES = 0x401, EN = 0x201, LDIR_G = 0x40 | 0x4000 | 0x100000;

}  // namespace

// REAL(8): ES24.16 (17 significant digits), E24.16 (16), F24.16, F20.6.
BENCHMARK_CAPTURE(BM_edit_r8, ES24_16, 24, 16, 0, ES);
BENCHMARK_CAPTURE(BM_to_chars_r8, sci_16, std::chars_format::scientific, 16);
BENCHMARK_CAPTURE(BM_edit_r8, E24_16, 24, 16, 0, E);
// Scientific precision leaves out the digit before the point: 15 gives 16 digits, as many as
// E24.16 writes, while ES24.16 with its 17 is matched by 16.
BENCHMARK_CAPTURE(BM_to_chars_r8, sci_15, std::chars_format::scientific, 15);
BENCHMARK_CAPTURE(BM_edit_r8, F24_16, 24, 16, 0, F);
BENCHMARK_CAPTURE(BM_to_chars_r8, fixed_16, std::chars_format::fixed, 16);
BENCHMARK_CAPTURE(BM_edit_r8, F20_6, 20, 6, 0, F);
BENCHMARK_CAPTURE(BM_to_chars_r8, fixed_6, std::chars_format::fixed, 6);
// REAL(4): ES15.7 (8 digits), E15.7 (7), F15.7, F12.3.
BENCHMARK_CAPTURE(BM_edit_r4, ES15_7, 15, 7, 0, ES);
BENCHMARK_CAPTURE(BM_to_chars_r4, sci_7, std::chars_format::scientific, 7);
BENCHMARK_CAPTURE(BM_edit_r4, E15_7, 15, 7, 0, E);
BENCHMARK_CAPTURE(BM_to_chars_r4, sci_6, std::chars_format::scientific, 6);
BENCHMARK_CAPTURE(BM_edit_r4, F15_7, 15, 7, 0, F);
BENCHMARK_CAPTURE(BM_to_chars_r4, fixed_7, std::chars_format::fixed, 7);
BENCHMARK_CAPTURE(BM_edit_r4, F12_3, 12, 3, 0, F);
BENCHMARK_CAPTURE(BM_to_chars_r4, fixed_3, std::chars_format::fixed, 3);
// The list-directed path (G24.16E2 / G15.7E2) against shortest to_chars.
BENCHMARK_CAPTURE(BM_edit_r8, list_G24_16E2, 24, 16, 2, LDIR_G);
// The -1 selects the shortest output, so the general format named here has no effect.
BENCHMARK_CAPTURE(BM_to_chars_r8, shortest, std::chars_format::general, -1);
BENCHMARK_CAPTURE(BM_edit_r4, list_G15_7E2, 15, 7, 2, LDIR_G);
BENCHMARK_CAPTURE(BM_to_chars_r4, shortest, std::chars_format::general, -1);
// REAL(8) EN24.14 (15 to 17 significant digits, the exponent a multiple of 3).
BENCHMARK_CAPTURE(BM_edit_r8, EN24_14, 24, 14, 0, EN);
