// The math entries against the C libraries they stand for, in the same run:
// REAL(8) exp, log, sin, pow and sqrt by address against glibc called
// directly; REAL(16) against libquadmath; NINT, ANINT and FLOOR of 10^7
// REAL(8) values against loops of llround, round and floor.  The entries by
// address get the elements' own addresses, as compiled code passes an array
// element; the _copied rows pass a copy on the stack, as for an expression.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "kestrin.h"
#include "platform/quadmath_fns.h"

namespace {

// Each row combines an input vector made once from a fixed seed, a lambda or function wrapping a
// single call, and a loop template that runs it over the whole vector. A library row and the entry
// row it is compared with share the vector and the template, so they differ only in the call and
// in how its arguments are passed. The math loops sum their results and the rounding loop stores
// them; both hand the outcome to DoNotOptimize so that the calls cannot be discarded as unused.
// Items processed count values, which keeps rates comparable across vector lengths.
constexpr int kValues = 4096;

// A given seed repeats the same draws on each run. Two calls with the same seed and length scale
// the same draws to their own bounds, so vectors meant to be independent need different seeds.
std::vector<double> uniform(double lo, double hi, int n = kValues, unsigned seed = 1) {
    std::mt19937_64 g(seed);
    std::uniform_real_distribution<double> d(lo, hi);
    std::vector<double> v(n);
    for (auto &x : v) x = d(g);
    return v;
}

// The vector is built on the first call. Callers fetch it before their timed loop starts, so
// construction is not measured and later rows reuse the same values.
const std::vector<double> &exp_in() { static auto v = uniform(-20, 20); return v; }
const std::vector<double> &log_in() { static auto v = uniform(1e-3, 1e3); return v; }
const std::vector<double> &sin_in() { static auto v = uniform(-10, 10); return v; }
const std::vector<double> &pow_x() { static auto v = uniform(0.1, 10); return v; }
// With the default seed y would follow x: a draw of 0.5 would pair x = 5.05 with y = 0 every time.
// The bases in pow_x are positive, so a fractional exponent does not give NaN.
const std::vector<double> &pow_y() { static auto v = uniform(-3, 3, kValues, 2); return v; }
const std::vector<double> &sqrt_in() { static auto v = uniform(0, 1e6); return v; }

// f gets each element by reference: the glibc rows read it, the entries take
// its address.
template <class F> void one_arg(benchmark::State &state, const std::vector<double> &xs, F f) {
    for (auto _ : state) {
        double s = 0;
        // No call depends on the result of another; only the additions form a chain. The processor
        // can overlap neighbouring calls, so the figure is closer to throughput than to the
        // latency of one call.
        for (const double &x : xs) s += f(x);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(xs.size()));
}

void BM_exp_glibc(benchmark::State &s) { one_arg(s, exp_in(), [](const double &x) { return std::exp(x); }); }
void BM_exp_for_d_exp_a(benchmark::State &s) { one_arg(s, exp_in(), [](const double &x) { return for_d_exp_a(&x); }); }
void BM_log_glibc(benchmark::State &s) { one_arg(s, log_in(), [](const double &x) { return std::log(x); }); }
void BM_log_for_d_log_a(benchmark::State &s) { one_arg(s, log_in(), [](const double &x) { return for_d_log_a(&x); }); }
void BM_sin_glibc(benchmark::State &s) { one_arg(s, sin_in(), [](const double &x) { return std::sin(x); }); }
void BM_sin_for_d_sin_a(benchmark::State &s) { one_arg(s, sin_in(), [](const double &x) { return for_d_sin_a(&x); }); }
// A compiler may turn std::sqrt into a square-root instruction, so this row need not contain a
// library call.
void BM_sqrt_glibc(benchmark::State &s) { one_arg(s, sqrt_in(), [](const double &x) { return std::sqrt(x); }); }
void BM_sqrt_for_d_sqrt_a(benchmark::State &s) { one_arg(s, sqrt_in(), [](const double &x) { return for_d_sqrt_a(&x); }); }

template <class F> void two_args(benchmark::State &state, F f) {
    const auto &xs = pow_x();
    const auto &ys = pow_y();
    for (auto _ : state) {
        double s = 0;
        // One index serves both vectors, so pow_y must be at least as long as pow_x; both take
        // their length from kValues.
        for (size_t i = 0; i < xs.size(); ++i) s += f(xs[i], ys[i]);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(xs.size()));
}
void BM_pow_glibc(benchmark::State &s) { two_args(s, [](const double &x, const double &y) { return std::pow(x, y); }); }
void BM_pow_for_d_pow_a(benchmark::State &s) {
    two_args(s, [](const double &x, const double &y) { return for_d_pow_a(&x, &y); });
}
// The arguments copied to the stack first: the entry's loads wait for the
// stores, which lengthens each call's path by the store-to-load latency.
void BM_pow_for_d_pow_a_copied(benchmark::State &s) {
    two_args(s, [](double x, double y) { return for_d_pow_a(&x, &y); });
}
void BM_pow_for_d_pow_v(benchmark::State &s) { two_args(s, [](double x, double y) { return for_d_pow_v(x, y); }); }
// Integer powers: odd exponents from -3 to 3 (an exponent 0 takes the C
// library's special-case path, a branch it mispredicts on random data).
void BM_ipow_glibc(benchmark::State &s) {
    // The cast truncates toward zero and the OR sets the low bit: 2.7 gives 2, then 3; 0.4 gives
    // 0, then 1; -2.7 gives -2, then -1 in two's complement.
    two_args(s, [](const double &x, const double &y) { return std::pow(x, double(int32_t(y) | 1)); });
}
void BM_ipow_for_d_ipow_v(benchmark::State &s) {
    // The exponent expression must stay the same as in the glibc row, or the two rows would
    // compute different powers.
    two_args(s, [](const double &x, const double &y) { return for_d_ipow_v(x, int32_t(y) | 1); });
}
void BM_powf_glibc(benchmark::State &s) {
    // Narrowing to float and widening back happen inside the timed call. The for_r_pow_v row makes
    // the same conversions, so both carry that cost.
    two_args(s, [](const double &x, const double &y) { return double(powf(float(x), float(y))); });
}
void BM_powf_for_r_pow_v(benchmark::State &s) {
    two_args(s, [](const double &x, const double &y) { return double(for_r_pow_v(float(x), float(y))); });
}

BENCHMARK(BM_exp_glibc);
BENCHMARK(BM_exp_for_d_exp_a);
BENCHMARK(BM_log_glibc);
BENCHMARK(BM_log_for_d_log_a);
BENCHMARK(BM_sin_glibc);
BENCHMARK(BM_sin_for_d_sin_a);
BENCHMARK(BM_pow_glibc);
BENCHMARK(BM_pow_for_d_pow_a);
BENCHMARK(BM_pow_for_d_pow_a_copied);
BENCHMARK(BM_pow_for_d_pow_v);
BENCHMARK(BM_ipow_glibc);
BENCHMARK(BM_ipow_for_d_ipow_v);
BENCHMARK(BM_powf_glibc);
BENCHMARK(BM_powf_for_r_pow_v);
BENCHMARK(BM_sqrt_glibc);
BENCHMARK(BM_sqrt_for_d_sqrt_a);

// ---- REAL(16) --------------------------------------------------------------------
using Q = __float128;
constexpr int kQuadValues = 256;

std::vector<Q> quads(double lo, double hi, unsigned seed = 3) {
    auto d = uniform(lo, hi, kQuadValues, seed);
    std::vector<Q> v(d.begin(), d.end());
    // A widened double has zeros in the low 60 of its 113 significand bits. This adds a relative
    // 2^-80 for the first element up to 2^-72 for the 256th, too small for a double to hold but
    // well within quad precision, so the functions see operands that use the extra bits. A zero
    // stays zero.
    for (size_t i = 0; i < v.size(); ++i) v[i] += v[i] * ldexpq(static_cast<Q>(i + 1), -80);
    return v;
}

template <class F> void quad_loop(benchmark::State &state, const std::vector<Q> &xs, F f) {
    for (auto _ : state) {
        Q s = 0;
        // The additions are in quad precision too, a cost that both rows of a pair carry and that
        // pulls their ratio toward 1.
        for (const Q &x : xs) s += f(x);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(xs.size()));
}
// Adapts an entry that writes its result through the first pointer to the value-returning form
// quad_loop expects. x is a parameter, so W reads a copy and not the vector's element. r starts
// uninitialised, so W must fill all of it.
template <void (*W)(void *, const void *)> Q by_address(Q x) {
    Q r;
    W(&r, &x);
    return r;
}
const std::vector<Q> &qexp_in() { static auto v = quads(-20, 20); return v; }
const std::vector<Q> &qlog_in() { static auto v = quads(1e-3, 1e3); return v; }
const std::vector<Q> &qsin_in() { static auto v = quads(-10, 10); return v; }
const std::vector<Q> &qsqrt_in() { static auto v = quads(0, 1e6); return v; }
// Seeds 4 and 5 keep exponents and bases independent, as seeds 1 and 2 do for the REAL(8) pair.
const std::vector<Q> &qpow_y() { static auto v = quads(-3, 3, 4); return v; }
const std::vector<Q> &qpow_x() { static auto v = quads(0.1, 10, 5); return v; }

void BM_q_exp_libquadmath(benchmark::State &s) { quad_loop(s, qexp_in(), [](Q x) { return expq(x); }); }
void BM_q_exp_for_q_exp_a(benchmark::State &s) { quad_loop(s, qexp_in(), by_address<for_q_exp_a>); }
void BM_q_log_libquadmath(benchmark::State &s) { quad_loop(s, qlog_in(), [](Q x) { return logq(x); }); }
void BM_q_log_for_q_log_a(benchmark::State &s) { quad_loop(s, qlog_in(), by_address<for_q_log_a>); }
void BM_q_sin_libquadmath(benchmark::State &s) { quad_loop(s, qsin_in(), [](Q x) { return sinq(x); }); }
void BM_q_sin_for_q_sin_a(benchmark::State &s) { quad_loop(s, qsin_in(), by_address<for_q_sin_a>); }
void BM_q_sqrt_libquadmath(benchmark::State &s) { quad_loop(s, qsqrt_in(), [](Q x) { return sqrtq(x); }); }
void BM_q_sqrt_for_q_sqrt_a(benchmark::State &s) { quad_loop(s, qsqrt_in(), by_address<for_q_sqrt_a>); }
template <class F> void quad_pow(benchmark::State &state, F f) {
    const auto &xs = qpow_x();
    const auto &ys = qpow_y();
    for (auto _ : state) {
        Q s = 0;
        for (size_t i = 0; i < xs.size(); ++i) s += f(xs[i], ys[i]);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(xs.size()));
}
void BM_q_pow_libquadmath(benchmark::State &s) { quad_pow(s, [](Q x, Q y) { return powq(x, y); }); }
void BM_q_pow_for_q_pow_a(benchmark::State &s) {
    // by_address handles a single operand, so the two-operand call is spelled out here: the
    // result's address first, then base and exponent.
    quad_pow(s, [](Q x, Q y) {
        Q r;
        for_q_pow_a(&r, &x, &y);
        return r;
    });
}

BENCHMARK(BM_q_exp_libquadmath);
BENCHMARK(BM_q_exp_for_q_exp_a);
BENCHMARK(BM_q_log_libquadmath);
BENCHMARK(BM_q_log_for_q_log_a);
BENCHMARK(BM_q_sin_libquadmath);
BENCHMARK(BM_q_sin_for_q_sin_a);
BENCHMARK(BM_q_pow_libquadmath);
BENCHMARK(BM_q_pow_for_q_pow_a);
BENCHMARK(BM_q_sqrt_libquadmath);
BENCHMARK(BM_q_sqrt_for_q_sqrt_a);

// ---- rounding 10^7 REAL(8) values --------------------------------------------------
constexpr int kMany = 10000000;
// The bounds of one million keep rounded values well inside int32_t, so the narrowing casts in the
// llround and floor rows lose nothing.
const std::vector<double> &many() { static auto v = uniform(-1e6, 1e6, kMany, 7); return v; }

template <class T, class F> void rounding(benchmark::State &state, F f) {
    const auto &xs = many();
    // Allocated and zero-filled before timing starts, so the first touch of its pages is not
    // charged to the loop. T sets the width of the stores: 40 MB a pass for int32_t, 80 MB for
    // int64_t and double.
    std::vector<T> out(xs.size());
    for (auto _ : state) {
        for (size_t i = 0; i < xs.size(); ++i) out[i] = f(xs[i]);
        // Passing the pointer lets the buffer escape, and the clobber then makes the compiler
        // assume its contents are read. Without the pair the stores could be removed.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(xs.size()));
}
void BM_nint_llround(benchmark::State &s) { rounding<int32_t>(s, [](double x) { return int32_t(std::llround(x)); }); }
void BM_nint_i_dnnt(benchmark::State &s) { rounding<int32_t>(s, [](const double &x) { return i_dnnt(&x); }); }
void BM_nint8_llround(benchmark::State &s) { rounding<int64_t>(s, [](double x) { return int64_t(std::llround(x)); }); }
void BM_nint8_k_dnnt(benchmark::State &s) { rounding<int64_t>(s, [](const double &x) { return k_dnnt(&x); }); }
void BM_anint_round(benchmark::State &s) { rounding<double>(s, [](double x) { return std::round(x); }); }
void BM_anint_d_nint(benchmark::State &s) { rounding<double>(s, [](const double &x) { return d_nint(&x); }); }
// By a copy on the stack, as for an expression.
void BM_anint_d_nint_copied(benchmark::State &s) { rounding<double>(s, [](double x) { return d_nint(&x); }); }
void BM_anint_for_d_nint_v(benchmark::State &s) { rounding<double>(s, [](double x) { return for_d_nint_v(x); }); }
// The floor has to precede the cast, which truncates toward zero: -2.5 must become -3, while the
// cast alone would give -2.
void BM_floor_floor(benchmark::State &s) { rounding<int32_t>(s, [](double x) { return int32_t(std::floor(x)); }); }
void BM_floor_for_floor8_v(benchmark::State &s) { rounding<int32_t>(s, [](double x) { return for_floor8_v(x); }); }

BENCHMARK(BM_nint_llround)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nint_i_dnnt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nint8_llround)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nint8_k_dnnt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_anint_round)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_anint_d_nint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_anint_d_nint_copied)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_anint_for_d_nint_v)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floor_floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floor_for_floor8_v)->Unit(benchmark::kMillisecond);

}  // namespace
