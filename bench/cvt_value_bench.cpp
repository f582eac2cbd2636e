// Input conversion of one field, for__cvt_value, on the fields formatted
// WRITE makes: ES24.16 REAL(8) values and I12 INTEGER(4) values, right-
// justified.  Against std::from_chars on the same fields, the leading blanks
// skipped by hand (from_chars takes none).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "for_items.h"
#include "formatted/for_cvt_value.h"
#include "formatted/for_fmt.h"

namespace {

constexpr int kFields = 4096;

std::vector<std::string> es24_fields() {
    std::mt19937_64 rng(11);
    std::vector<std::string> out;
    char buf[64];
    while (out.size() < kFields) {
        uint64_t b = rng();
        double v;
        std::memcpy(&v, &b, 8);
        // v - v is zero only for a finite number.
        if (!(v == v) || v - v != 0) continue;
        // What ES24.16 writes: 17 digits, a two- or three-digit exponent.
        std::snprintf(buf, sizeof buf, "%24.16E", v);
        // The conversion is told a width of 24, so a string of another length must not get in. The
        // longest case just fits: sign, digit, point, 16 digits, E, exponent sign and three digits
        // make 24; shorter ones are padded with blanks on the left.
        if (std::strlen(buf) != 24) continue;
        out.emplace_back(buf);
    }
    return out;
}

std::vector<std::string> i12_fields() {
    std::mt19937_64 rng(12);
    std::vector<std::string> out;
    char buf[32];
    while (out.size() < kFields) {
        // The shift of 0 to 30 places varies the number of digits; unshifted values would mostly
        // have nine or ten. The cast comes first so that the shift keeps the sign. 2000000000
        // shifted by 20 gives 1907.
        const int32_t v = int32_t(rng()) >> (rng() % 31);
        std::snprintf(buf, sizeof buf, "%12d", v);
        out.emplace_back(buf);
    }
    return out;
}

fmt_isb request(uint8_t code, int64_t w, uint16_t d) {
    fmt_isb s;
    // Members not set below are then zero rather than whatever the stack held.
    std::memset(&s, 0, sizeof s);
    s.fisb_b_code = code;
    s.fisb_q_width = w;
    s.fisb_w_digits = d;
    return s;
}

void cvt_value_es24(benchmark::State &state) {
    auto fields = es24_fields();
    const fmt_isb s = request(FC_ESWD, 24, 16);
    double v;
    // item keeps the address of v, so both are set up once and v has to outlive the loop.
    io_item_rec item{&v, 8, IO_TYPE_REAL8, 8, nullptr};
    size_t i = 0;
    for (auto _ : state) {
        // Only the start of the field is passed; the field width of 24 travels in s.
        benchmark::DoNotOptimize(for__cvt_value(&s, fields[i++ & (kFields - 1)].data(), &item));
        benchmark::DoNotOptimize(v);
    }
}

void from_chars_es24(benchmark::State &state) {
    auto fields = es24_fields();
    size_t i = 0;
    for (auto _ : state) {
        const std::string &f = fields[i++ & (kFields - 1)];
        // Skipping the blanks is inside the timed loop, so its cost counts for from_chars, as
        // for__cvt_value is handed the blanks too.
        const char *p = f.data(), *e = p + f.size();
        while (p < e && *p == ' ') ++p;
        double v;
        benchmark::DoNotOptimize(std::from_chars(p, e, v));
        benchmark::DoNotOptimize(v);
    }
}

void cvt_value_i12(benchmark::State &state) {
    auto fields = i12_fields();
    const fmt_isb s = request(FC_IW, 12, 0);
    int32_t v;
    io_item_rec item{&v, 4, IO_TYPE_INT4, 4, nullptr};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(for__cvt_value(&s, fields[i++ & (kFields - 1)].data(), &item));
        benchmark::DoNotOptimize(v);
    }
}

void from_chars_i12(benchmark::State &state) {
    auto fields = i12_fields();
    size_t i = 0;
    for (auto _ : state) {
        const std::string &f = fields[i++ & (kFields - 1)];
        const char *p = f.data(), *e = p + f.size();
        while (p < e && *p == ' ') ++p;
        int32_t v = 0;
        benchmark::DoNotOptimize(std::from_chars(p, e, v));
        benchmark::DoNotOptimize(v);
    }
}

}  // namespace

// An iteration converts one field in each of these rows, so the reported times are per field.
BENCHMARK(cvt_value_es24);
BENCHMARK(from_chars_es24);
BENCHMARK(cvt_value_i12);
BENCHMARK(from_chars_i12);
