// The zone offset of DATE_AND_TIME across day and year boundaries.
#include <gtest/gtest.h>

#include <time.h>

#include "intrinsics/for_date.h"

namespace {

tm at(int year, int yday, int hour, int min) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_yday = yday;
    t.tm_hour = hour;
    t.tm_min = min;
    return t;
}

TEST(ZoneOffset, AcrossDaysAndYears) {
    struct {
        tm local, utc;
        int64_t minutes;
    } cases[] = {
        {at(2027, 0, 13, 29), at(2026, 364, 23, 29), 840},    // already 1 January east of UTC
        {at(2026, 364, 20, 0), at(2027, 0, 1, 0), -300},      // still 31 December west of UTC
        {at(2026, 100, 5, 0), at(2026, 99, 23, 30), 330},
        {at(2026, 100, 20, 30), at(2026, 101, 0, 0), -210},
        {at(2026, 100, 12, 0), at(2026, 100, 12, 0), 0},
    };
    for (const auto &c : cases) EXPECT_EQ(kst::intrinsics::zone_offset(c.local, c.utc), c.minutes);
}

}  // namespace
