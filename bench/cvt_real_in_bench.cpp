// Real input: cvt_text_to_ieee_{s,t}_ex against std::from_chars on the same
// fields, 17-significant-digit doubles and 9-digit singles in E and F forms.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cvt_ieee.h"

namespace {

// A power of two, so that i++ & (kFields - 1) in the timed loops walks the fields and wraps from
// 4095 to 0 without a division.
constexpr int kFields = 4096;

// The seed is fixed and the draws depend only on the two flags, so a library row and its
// from_chars row read identical strings. A rejected draw is replaced, as the loop runs until 4096
// fields exist.
std::vector<std::string> make_fields(bool single, bool e_form) {
    std::mt19937_64 rng(7);
    std::vector<std::string> out;
    char buf[64];
    while (out.size() < kFields) {
        double v;
        if (e_form) {
            uint64_t b = rng();
            if (single) {
                // The low 32 random bits are taken as the float itself, so the exponents spread
                // over the whole range, subnormals included.
                uint32_t s = uint32_t(b);
                float f;
                memcpy(&f, &s, 4);
                v = f;
            } else {
                memcpy(&v, &b, 8);
            }
            // v == v fails for a NaN, and v - v is a NaN for an infinity, so both are dropped and
            // only finite numbers are printed.
            if (!(v == v) || v - v != 0) continue;
            snprintf(buf, sizeof buf, single ? "%.8E" : "%.16E", v);
        } else {
            // F form in the range fixed-point editing is used for.
            std::uniform_real_distribution<double> mag(-3, 6);
            v = std::pow(10.0, mag(rng)) * ((rng() & 1) ? -1 : 1);
            if (single) v = float(v);
            // Digits before the point: 123.4 has a log10 near 2.09, giving 3 and so 14 decimals
            // for a double; 0.005 gives -2 and so 19, as its leading zeros are not significant.
            // Zero is set apart because its log10 is minus infinity.
            int intd = v == 0 ? 1 : int(std::floor(std::log10(std::fabs(v)))) + 1;
            int sig = single ? 9 : 17;
            int frac = sig - intd < 0 ? 0 : sig - intd;
            snprintf(buf, sizeof buf, "%.*f", frac, v);
        }
        out.emplace_back(buf);
    }
    return out;
}

void ours_t(benchmark::State &state, bool e_form) {
    auto fields = make_fields(false, e_form);
    extended_options ext{4, 0};
    size_t i = 0;
    for (auto _ : state) {
        // One iteration reads one field, so the time per iteration is that of a single conversion.
        const std::string &f = fields[i++ & (kFields - 1)];
        double v;
        benchmark::DoNotOptimize(cvt_text_to_ieee_t_ex(f.data(), int32_t(f.size()), 0, 0, 0x80000000u, &v, ext));
        benchmark::DoNotOptimize(v);
    }
}

void ours_s(benchmark::State &state, bool e_form) {
    auto fields = make_fields(true, e_form);
    extended_options ext{4, 0};
    size_t i = 0;
    for (auto _ : state) {
        const std::string &f = fields[i++ & (kFields - 1)];
        float v;
        benchmark::DoNotOptimize(cvt_text_to_ieee_s_ex(f.data(), int32_t(f.size()), 0, 0, 0x80000000u, &v, ext));
        benchmark::DoNotOptimize(v);
    }
}

template <class T>
void std_from_chars(benchmark::State &state, bool e_form) {
    auto fields = make_fields(sizeof(T) == 4, e_form);
    size_t i = 0;
    for (auto _ : state) {
        const std::string &f = fields[i++ & (kFields - 1)];
        T v;
        benchmark::DoNotOptimize(std::from_chars(f.data(), f.data() + f.size(), v));
        benchmark::DoNotOptimize(v);
    }
}

void from_chars_t(benchmark::State &state, bool e_form) { std_from_chars<double>(state, e_form); }
void from_chars_s(benchmark::State &state, bool e_form) { std_from_chars<float>(state, e_form); }

}  // namespace

BENCHMARK_CAPTURE(ours_t, double_E17, true);
BENCHMARK_CAPTURE(from_chars_t, double_E17, true);
BENCHMARK_CAPTURE(ours_t, double_F17, false);
BENCHMARK_CAPTURE(from_chars_t, double_F17, false);
BENCHMARK_CAPTURE(ours_s, single_E9, true);
BENCHMARK_CAPTURE(from_chars_s, single_E9, true);
BENCHMARK_CAPTURE(ours_s, single_F9, false);
BENCHMARK_CAPTURE(from_chars_s, single_F9, false);
