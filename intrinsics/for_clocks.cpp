// SYSTEM_CLOCK, seconds since the epoch, SECNDS, processor time and mclock_.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/times.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "core/for_hooks.h"
#include "for_core.h"

namespace {

using quad = __float128;

// The library's floating-point word for the clocks: every trap off,
// underflow flushed to zero.
constexpr uint32_t kQuietFpe = 0x10000;

// Answers the clock intrinsics from four system sources: the monotonic clock for SYSTEM_CLOCK, the
// time of day for epoch seconds and SECNDS, getrusage for processor seconds, and times for
// mclock_. The entries that compute in floating point hold a guard object whose destructor puts
// the saved floating-point word back on every return path. quiet_fpe installs its own word
// meanwhile, while kept_fpe leaves the current one in force. At load time for_since_epoch_t is
// also entered in the hook table.
class quiet_fpe {
public:
    quiet_fpe() {
        uint32_t q = kQuietFpe;
        saved_ = for_set_fpe_(&q);
    }
    ~quiet_fpe() { for_set_fpe_(&saved_); }

private:
    uint32_t saved_;
};

// The word as found, installed again on the way out.
class kept_fpe {
public:
    // Only reads the word, so the body runs under the caller's settings and any change made there
    // is undone.
    kept_fpe() : saved_(for_get_fpe_()) {}
    ~kept_fpe() { for_set_fpe_(&saved_); }

private:
    uint32_t saved_;
};

// SYSTEM_CLOCK by kind.  The count comes from the monotonic clock, so it
// never runs backwards across calls or threads; the narrow kinds wrap at
// exactly their COUNT_MAX + 1.
struct clock_kind {
    int32_t kind;
    // Ticks per second. It must divide 1000000000 evenly, since the count divides by the
    // nanoseconds per tick.
    int64_t rate;
    int64_t max;   // the count wraps to 0 after this value
};
// Kind 2 wraps after 32768 / 1000 = 32.768 seconds, kind 4 after about 59.7 hours.
constexpr clock_kind kClockKinds[] = {
    {2, 1000, 32767},
    {4, 10000, 2147483647},
    {8, 1000000, INT64_MAX},
};

const clock_kind *find_kind(int32_t kind) {
    for (const auto &k : kClockKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

constexpr int64_t kNanosPerSecond = 1000000000;

bool time_of_day(timeval &tv) { return gettimeofday(&tv, nullptr) == 0; }

// Differences below these limits, negative ones included, are returned as exactly 0.
constexpr double kEpsilonT = 1e-7;
constexpr float kEpsilonS = 1e-7f;
constexpr double kSecondsPerDay = 86400.0;

// Seconds since local midnight, rounded to REAL(4); 0 when the clock fails.
bool seconds_since_midnight(float &now) {
    timeval tv;
    // On failure now is left unset, so callers must test the result before using it.
    if (!time_of_day(tv)) return false;
    time_t t = tv.tv_sec;
    tm local;
    if (!localtime_r(&t, &local)) return false;
    // The sum is formed in double and rounded once. Late in the day a float steps by 1/128 second,
    // which limits every SECNDS form.
    now = static_cast<float>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec +
                             static_cast<double>(tv.tv_usec) / 1000000.0);
    return true;
}

template <class R>
R secnds(R x, R now) {
    if (x == 0) return now;
    // An x later than now is taken to be from the day before: x = 86000 and now = 100 give 500.
    // Only one midnight can be bridged this way.
    return x > now ? now + R(kSecondsPerDay) - x : now - x;
}

// User plus system time of this process, without its children; 0 when the query fails.
double cpu_seconds() {
    rusage u;
    if (getrusage(RUSAGE_SELF, &u) != 0) return 0.0;
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000000.0;
}

}  // namespace

extern "C" KST_API int64_t for_system_clock_count(int32_t kind) {
    const clock_kind *k = find_kind(kind);
    if (!k) return 0;
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    // Whole seconds and nanoseconds are scaled apart in integers: 5.25 s at rate 10000 is 50000 +
    // 2500 = 52500.
    const int64_t ticks = static_cast<int64_t>(ts.tv_sec) * k->rate + ts.tv_nsec / (kNanosPerSecond / k->rate);
    // The widest kind skips the modulo because max + 1 would overflow. For kind 2 a count of 40000
    // becomes 40000 % 32768 = 7232.
    return k->max == INT64_MAX ? ticks : ticks % (k->max + 1);
}

// An unknown kind gives 0, as for the count and the maximum.
extern "C" KST_API int64_t for_system_clock_rate(int32_t kind) {
    const clock_kind *k = find_kind(kind);
    return k ? k->rate : 0;
}

extern "C" KST_API int64_t for_system_clock_max(int32_t kind) {
    const clock_kind *k = find_kind(kind);
    return k ? k->max : 0;
}

extern "C" KST_API double for_since_epoch_t(double *base) {
    quiet_fpe fpe;
    timeval tv;
    if (!time_of_day(tv)) return 0.0;
    double r = static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0 - *base;
    return r < kEpsilonT ? 0.0 : r;
}

extern "C" KST_API float for_since_epoch(float *base) {
    quiet_fpe fpe;
    timeval tv;
    if (!time_of_day(tv)) return 0.0f;
    // The base is subtracted in double before narrowing; present-day epoch seconds in a float are
    // 128 seconds apart.
    float r = static_cast<float>(static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0 -
                                 static_cast<double>(*base));
    return r < kEpsilonS ? 0.0f : r;
}

extern "C" KST_API void for_since_epoch_x(void *result, const void *base) {
    kept_fpe fpe;
    quad t0, r = 0;
    // The quad operands come as untyped addresses and are copied bytewise, so they need not have
    // the 16-byte alignment of the type.
    std::memcpy(&t0, base, sizeof t0);
    timeval tv;
    if (time_of_day(tv)) {
        r = static_cast<quad>(tv.tv_sec) + static_cast<quad>(tv.tv_usec) / 1000000 - t0;
        if (r < static_cast<quad>(kEpsilonS)) r = 0;
    }
    // Stored on the failure path too, where r is still 0.
    std::memcpy(result, &r, sizeof r);
}

extern "C" KST_API float for_secnds(float *x) {
    quiet_fpe fpe;
    float now;
    if (!seconds_since_midnight(now)) return 0.0f;
    return secnds<float>(*x, now);
}

extern "C" KST_API double for_secnds_t(double *x) {
    quiet_fpe fpe;
    float now;
    if (!seconds_since_midnight(now)) return 0.0;
    // Only the subtraction is in double; the time of day is still the REAL(4) reading.
    return secnds<double>(*x, now);
}

extern "C" KST_API void for_secnds_x(void *result, const void *x) {
    kept_fpe fpe;
    quad xv, r = 0;
    std::memcpy(&xv, x, sizeof xv);
    float now;
    if (seconds_since_midnight(now)) r = secnds<quad>(xv, now);
    std::memcpy(result, &r, sizeof r);
}

extern "C" KST_API void for_cpusec(float *t) {
    kept_fpe fpe;
    rusage u;
    float r = 0.0f;
    if (getrusage(RUSAGE_SELF, &u) == 0) {
        // Each part is rounded to float before the two are joined in double, unlike cpu_seconds,
        // so results can differ slightly.
        const float s = static_cast<float>(u.ru_utime.tv_sec + u.ru_stime.tv_sec);
        const float us = static_cast<float>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
        r = static_cast<float>(static_cast<double>(s) + static_cast<double>(us) / 1000000.0);
    }
    *t = r;
}

extern "C" KST_API void for_cpusec_t(double *t) {
    kept_fpe fpe;
    *t = cpu_seconds();
}

extern "C" KST_API void for_cpusec_x(void *t) {
    double d;
    for_cpusec_t(&d);
    // for_cpusec_t has already dropped its own guard, so the widening to quad gets another.
    kept_fpe fpe;
    const quad q = d;
    std::memcpy(t, &q, sizeof q);
}

extern "C" KST_API int64_t mclock_(void) {
    tms t;
    if (times(&t) == static_cast<clock_t>(-1)) return static_cast<int32_t>(-1);
    const long tick = sysconf(_SC_CLK_TCK);
    if (tick <= 0) return static_cast<int32_t>(-1);
    // Multiplying before dividing keeps the fraction: 7 ticks at 100 per second are 7000 / 100 =
    // 70 ms.
    return static_cast<int64_t>(t.tms_utime + t.tms_cutime + t.tms_cstime) * 1000 / tick;
}

namespace {

// Only stores the entry (see core/for_hooks.h).
__attribute__((constructor)) void register_clock() { kst::hooks::table.seconds_since = &for_since_epoch_t; }

}  // namespace
