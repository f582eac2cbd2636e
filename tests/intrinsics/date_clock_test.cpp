// DATE_AND_TIME, DATE, TIME, IDATE and the clocks.
#include <gtest/gtest.h>

#include <sys/time.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kestrin.h"
#include "support/child.h"

namespace {

using kst::test::ChildOptions;
using kst::test::run_in_child;

// In the child: a check that fails prints its line and ends with status 1.
// DATE_AND_TIME against localtime_r/gmtime_r of the same second; retried
// when the second changes between the two readings. The readings use the
// same precise clock as the library: time() is the kernel's coarse clock
// and can still show the old second for a few milliseconds after it turned.
void check_against_c_library(int expect_offset) {
    tzset();
    for (int attempt = 0; attempt < 5; ++attempt) {
        timeval tv_before, tv_after;
        gettimeofday(&tv_before, nullptr);
        char date[9], tim[12], zone[6];
        int32_t v4[8];
        int16_t v2[8];
        int64_t v8[8];
        for_date_and_time(date, 9, tim, 12, zone, 6, v4, 4);
        for_date_and_time(nullptr, 0, nullptr, 0, nullptr, 0, v2, 2);
        for_date_and_time(nullptr, 0, nullptr, 0, nullptr, 0, v8, 8);
        gettimeofday(&tv_after, nullptr);
        if (tv_before.tv_sec != tv_after.tv_sec) continue;
        const time_t before = tv_before.tv_sec;
        tm lt, ut;
        localtime_r(&before, &lt);
        gmtime_r(&before, &ut);
        char want[32];
        strftime(want, sizeof want, "%Y%m%d ", &lt);
        CHILD_CHECK(std::memcmp(date, want, 9) == 0);
        strftime(want, sizeof want, "%H%M%S.", &lt);
        CHILD_CHECK(std::memcmp(tim, want, 7) == 0);
        CHILD_CHECK(tim[7] >= '0' && tim[7] <= '9' && tim[9] >= '0' && tim[9] <= '9');
        CHILD_CHECK(tim[10] == ' ' && tim[11] == ' ');
        const long off = lt.tm_gmtoff / 60;
        CHILD_CHECK(off == expect_offset);
        std::snprintf(want, sizeof want, "%c%02ld%02ld ", off > 0 ? '+' : '-', labs(off) / 60, labs(off) % 60);
        CHILD_CHECK(std::memcmp(zone, want, 6) == 0);
        const long wantv[7] = {lt.tm_year + 1900L, lt.tm_mon + 1L, long(lt.tm_mday), off,
                               long(lt.tm_hour),  long(lt.tm_min), long(lt.tm_sec)};
        for (int i = 0; i < 7; ++i) {
            CHILD_CHECK(v4[i] == wantv[i]);
            CHILD_CHECK(v2[i] == wantv[i]);
            CHILD_CHECK(v8[i] == wantv[i]);
        }
        CHILD_CHECK(v4[7] >= 0 && v4[7] < 1000);
        CHILD_CHECK(v4[7] == std::atoi(std::string(tim + 7, 3).c_str()));
        return;
    }
    CHILD_CHECK(false);
}

TEST(DateAndTime, AgreesWithTheCLibraryUnderSeveralZones) {
    struct {
        const char *tz;
        int offset;
        const char *zone;
    } zones[] = {{"UTC0", 0, "-0000"}, {"<-0330>3:30", -210, "-0330"}, {"<+0530>-5:30", 330, "+0530"},
                 {"<+14>-14", 840, "+1400"}, {"<-12>12", -720, "-1200"}};
    for (const auto &z : zones) {
        ChildOptions o;
        o.env["TZ"] = z.tz;
        auto r = run_in_child([&] {
            check_against_c_library(z.offset);
            char zone[5];
            for_date_and_time(nullptr, 0, nullptr, 0, zone, 5, nullptr, 0);
            CHILD_CHECK(std::memcmp(zone, z.zone, 5) == 0);
        }, o);
        EXPECT_TRUE(r.exited && r.exit_status == 0) << z.tz << ": " << r.err;
    }
}

TEST(DateAndTime, ExactLengthsAndAbsentArguments) {
    char date[8], tim[10];
    for_date_and_time(date, 8, tim, 10, nullptr, 0, nullptr, 0);
    for (char c : date) EXPECT_TRUE(c >= '0' && c <= '9');
    EXPECT_EQ(tim[6], '.');
    int32_t v[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    for_date_and_time(nullptr, 0, nullptr, 0, nullptr, 0, v, 1);   // no such kind: nothing stored
    for (int32_t x : v) EXPECT_EQ(x, 7);
}

TEST(DateAndTime, ShortArgumentsAreReported) {
    struct {
        int which;
        const char *text;
    } cases[] = {{0, "DATE argument to DATE_AND_TIME is too short (LEN=7), required LEN=8"},
                 {1, "TIME argument to DATE_AND_TIME is too short (LEN=9), required LEN=10"},
                 {2, "ZONE argument to DATE_AND_TIME is too short (LEN=4), required LEN=5"}};
    for (const auto &c : cases) {
        auto r = run_in_child([&] {
            char buf[16];
            if (c.which == 0) for_date_and_time(buf, 7, nullptr, 0, nullptr, 0, nullptr, 0);
            if (c.which == 1) for_date_and_time(nullptr, 0, buf, 9, nullptr, 0, nullptr, 0);
            if (c.which == 2) for_date_and_time(nullptr, 0, nullptr, 0, buf, 4, nullptr, 0);
        });
        EXPECT_FALSE(r.exited && r.exit_status == 0);
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
}

TEST(OldDateRoutines, DateTimeIdate) {
    ChildOptions o;
    o.env["TZ"] = "UTC0";
    auto r = run_in_child([] {
        tzset();
        for (int attempt = 0; attempt < 5; ++attempt) {
            time_t now = time(nullptr);
            char d[12], d5[5], t[10], num[9];
            std::memset(num, '#', sizeof num);
            for_date(d, 12);
            for_date(d5, 5);
            for_time(t, 10);
            for_date_numeric(num);
            int16_t m2, dd2, y2;
            int32_t m4, dd4, y4;
            int64_t m8, dd8, y8;
            for_idate(&m2, &dd2, &y2);
            for_jdate(&m4, &dd4, &y4);
            for_kdate(&m8, &dd8, &y8);
            if (time(nullptr) != now) continue;
            tm lt;
            localtime_r(&now, &lt);
            char want[32];
            strftime(want, sizeof want, "%d-%b-%y   ", &lt);
            CHILD_CHECK(std::memcmp(d, want, 12) == 0);
            CHILD_CHECK(std::memcmp(d5, want, 5) == 0);
            CHILD_CHECK(std::memcmp(num, want, 8) == 0 && num[8] == '#');   // never a ninth byte
            strftime(want, sizeof want, "%H:%M:%S  ", &lt);
            CHILD_CHECK(std::memcmp(t, want, 10) == 0);
            CHILD_CHECK(m2 == lt.tm_mon + 1 && dd2 == lt.tm_mday && y2 == lt.tm_year % 100);
            CHILD_CHECK(m4 == m2 && dd4 == dd2 && y4 == y2 && m8 == m2 && dd8 == dd2 && y8 == y2);
            return;
        }
        CHILD_CHECK(false);
    }, o);
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
}

TEST(SystemClock, RatesMaximaAndOtherKinds) {
    struct {
        int32_t kind;
        int64_t rate, max;
    } kinds[] = {{2, 1000, 32767}, {4, 10000, 2147483647}, {8, 1000000, INT64_MAX}, {1, 0, 0}, {16, 0, 0},
                 {-4, 0, 0}};
    for (const auto &k : kinds) {
        EXPECT_EQ(for_system_clock_rate(k.kind), k.rate) << k.kind;
        EXPECT_EQ(for_system_clock_max(k.kind), k.max) << k.kind;
        if (k.rate == 0) {
            EXPECT_EQ(for_system_clock_count(k.kind), 0);
        }
    }
}

TEST(SystemClock, CountsWrapAtTheirMaximumAndNeverRunBack) {
    for (int32_t kind : {2, 4, 8}) {
        const int64_t max = for_system_clock_max(kind), rate = for_system_clock_rate(kind);
        // The count is the monotonic clock's ticks modulo COUNT_MAX + 1.
        const auto ticks = [&] {
            timespec ts;
            clock_gettime(CLOCK_MONOTONIC, &ts);
            const __int128 t = __int128(ts.tv_sec) * rate + ts.tv_nsec / (1000000000 / rate);
            return max == INT64_MAX ? int64_t(t) : int64_t(t % (max + 1));
        };
        const auto distance = [&](int64_t from, int64_t to) {
            return to >= from ? to - from : to + (max + 1 - from);
        };
        int64_t prev = for_system_clock_count(kind);
        for (int i = 0; i < 20000; ++i) {
            const int64_t before = ticks();
            const int64_t c = for_system_clock_count(kind);
            const int64_t after = ticks();
            ASSERT_GE(c, 0);
            ASSERT_LE(c, max);
            // Between the clock reads around it, however long the thread
            // waited in between.
            ASSERT_LE(distance(before, c), distance(before, after)) << kind;
            // Monotonic modulo the wrap.
            ASSERT_LE(distance(prev, c), distance(prev, after)) << kind;
            prev = c;
        }
    }
}

TEST(Clocks, SinceEpochSecndsCpuTimeMclock) {
    double zero = 0.0;
    timeval tv;
    gettimeofday(&tv, nullptr);
    const double now = for_since_epoch_t(&zero);
    EXPECT_NEAR(now, double(tv.tv_sec) + double(tv.tv_usec) / 1e6, 1.0);
    double later = now + 1000.0;
    EXPECT_EQ(for_since_epoch_t(&later), 0.0);
    float fz = 0.0f, flater = 4e9f;
    EXPECT_NEAR(for_since_epoch(&fz), now, 600.0);
    EXPECT_EQ(for_since_epoch(&flater), 0.0f);
    __float128 qz = 0, qr;
    for_since_epoch_x(&qr, &qz);
    EXPECT_NEAR(double(qr), now, 1.0);
    __float128 qlater = __float128(now) + 1000;
    for_since_epoch_x(&qr, &qlater);
    EXPECT_EQ(double(qr), 0.0);

    // Read again when midnight passes between the readings.
    for (int attempt = 0; attempt < 3; ++attempt) {
        float s0 = 0.0f;
        const float midnight = for_secnds(&s0);
        float ahead = midnight + 10.0f;   // taken "before midnight"
        const float back = for_secnds(&ahead);
        double d0 = 0.0;
        const double since_t = for_secnds_t(&d0);
        __float128 q0 = 0, qs;
        for_secnds_x(&qs, &q0);
        float last = 0.0f;
        if (for_secnds(&last) < midnight && attempt < 2) continue;
        EXPECT_GE(midnight, 0.0f);
        EXPECT_LT(midnight, 86401.0f);
        EXPECT_NEAR(back, 86390.0f, 2.0f);
        EXPECT_NEAR(since_t, midnight, 2.0);
        EXPECT_NEAR(double(qs), midnight, 2.0);
        break;
    }

    // CPU time of a busy loop grows by about its length.
    double t0, t1;
    for_cpusec_t(&t0);
    EXPECT_GE(t0, 0.0);
    volatile uint64_t sink = 0;
    do {
        for (int i = 0; i < 100000; ++i) sink = sink + uint64_t(i);
        for_cpusec_t(&t1);
    } while (t1 - t0 < 0.05);
    EXPECT_LT(t1 - t0, 1.0);
    float f;
    for_cpusec(&f);
    EXPECT_NEAR(f, t1, 0.1);
    __float128 qx;
    for_cpusec_x(&qx);
    EXPECT_GE(double(qx), t1);
    EXPECT_NEAR(double(qx), t1, 0.1);
    EXPECT_GE(mclock_(), 0);
}

TEST(Clocks, FloatingPointWordRestored) {
    const uint32_t before = for_get_fpe_();
    float f = 0.0f;
    double d = 0.0;
    for_since_epoch(&f);
    for_secnds_t(&d);
    for_cpusec(&f);
    EXPECT_EQ(for_get_fpe_(), before);
}

}  // namespace
