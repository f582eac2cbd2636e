// DATE_AND_TIME, and the older DATE, TIME and IDATE, from the system clock
// under the process's local-time rules.
#include <sys/time.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "for_core.h"
#include "for_msg.h"
#include "intrinsics/for_date.h"

// Turns one reading of the system clock into the texts and numbers of the date intrinsics.
// for_date_and_time breaks a single instant down as local time and, when the zone or values are
// wanted, as UTC too; zone_offset subtracts the two to get minutes east of UTC. The older DATE and
// TIME entries cut their columns out of the ctime text and go through store_prefix, which trims or
// blank-pads. The IDATE entries share one template over the integer width.
int64_t kst::intrinsics::zone_offset(const tm &local, const tm &utc) {
    int64_t d;
    // tm_yday restarts at the new year, so the years decide first. Local 31 December 20:00 against
    // UTC 1 January 01:00 gives d = -1 and (20 - 1 - 24) * 60 = -300 minutes.
    if (utc.tm_year > local.tm_year) d = -1;
    else if (utc.tm_year < local.tm_year) d = 1;
    else d = local.tm_yday - utc.tm_yday;
    return ((local.tm_hour - utc.tm_hour) + 24 * d) * 60 + (local.tm_min - utc.tm_min);
}

namespace {

using kst::intrinsics::zone_offset;

constexpr int32_t kDateLen = 8, kTimeLen = 10, kZoneLen = 5;
// An offset of exactly -1 minute is taken for "zone not available".
constexpr int64_t kNoZone = -1;

void blank_after(char *text, int32_t used, int32_t len) {
    if (len > used) std::memset(text + used, ' ', static_cast<size_t>(len - used));
}

// The eight values are built in a local array and copied bytewise, so the caller's array needs no
// alignment but must hold eight elements of T. Element 3 is the zone offset, replaced when there
// is none.
template <class T>
void store_values(void *values, const int64_t (&v)[8], T missing_zone, bool no_zone) {
    T out[8];
    for (int i = 0; i < 8; ++i) out[i] = static_cast<T>(v[i]);
    if (no_zone) out[3] = missing_zone;
    std::memcpy(values, out, sizeof out);
}

// The ctime text of now: "Www Mmm dd hh:mm:ss yyyy\n".
bool ctime_now(char (&text)[32]) {
    time_t now = time(nullptr);
    // ctime_r needs 26 bytes. The length test makes columns up to 23, the last digit of the year,
    // readable for the callers.
    return ctime_r(&now, text) != nullptr && std::strlen(text) >= 24;
}

// Writes exactly len bytes and no NUL; a len of zero or less writes nothing.
void store_prefix(char *buf, int32_t len, const char *text, int32_t n) {
    if (len <= 0) return;
    if (len <= n) {
        std::memcpy(buf, text, static_cast<size_t>(len));
    } else {
        std::memcpy(buf, text, static_cast<size_t>(n));
        blank_after(buf, n, len);
    }
}

constexpr int32_t kDateText = 9, kTimeText = 8;

// dd-Mmm-yy from the ctime columns.
bool date_text(char (&out)[kDateText]) {
    char c[32];
    if (!ctime_now(c)) return false;
    // ctime pads a one-digit day with a blank: "Tue Mar  5 09:07:03 2024" gives "05-Mar-24".
    out[0] = c[8] == ' ' ? '0' : c[8];
    out[1] = c[9];
    out[2] = '-';
    std::memcpy(out + 3, c + 4, 3);
    out[6] = '-';
    out[7] = c[22];
    out[8] = c[23];
    return true;
}

// Returns 0 in either case; when the local time cannot be had, the three variables keep their
// values. The year is its last two digits: tm_year 124 gives 24.
template <class T>
int32_t idate(T *month, T *day, T *year) {
    time_t now = time(nullptr);
    tm local;
    if (!localtime_r(&now, &local)) return 0;
    *month = static_cast<T>(local.tm_mon + 1);
    *day = static_cast<T>(local.tm_mday);
    *year = static_cast<T>(local.tm_year % 100);
    return 0;
}

}  // namespace

// A null pointer means the argument is absent. If the clock or the local conversion fails, nothing
// is stored.
extern "C" KST_API void for_date_and_time(char *date, int32_t datelen, char *time_text, int32_t timelen,
                                          char *zone, int32_t zonelen, void *values, int32_t values_kind) {
    timeval tv;
    if (gettimeofday(&tv, nullptr) != 0) return;
    // Every result comes from this one instant, so date, time and zone agree even when midnight
    // passes during the call.
    const time_t secs = tv.tv_sec;
    tm local;
    if (!localtime_r(&secs, &local)) return;
    if (date) {
        // A variable that is too short gets a diagnostic instead of a cut text, and the other
        // arguments are handled on their own.
        if (datelen < kDateLen) {
            for__issue_diagnostic(FOR_MSG_DATE_ARGUMENT_TO_DATE_AND_TIME_IS_175, 1, datelen);
        } else {
            char text[16];
            strftime(text, sizeof text, "%Y%m%d", &local);
            std::memcpy(date, text, kDateLen);
            blank_after(date, kDateLen, datelen);
        }
    }
    const long millis = static_cast<long>(tv.tv_usec / 1000);
    if (time_text) {
        if (timelen < kTimeLen) {
            for__issue_diagnostic(FOR_MSG_TIME_ARGUMENT_TO_DATE_AND_TIME_IS_176, 1, timelen);
        } else {
            char text[32];
            strftime(text, sizeof text, "%H%M%S.", &local);
            // strftime has written seven characters, so the milliseconds go in at index 7:
            // 14:05:09 and 42 ms give "140509.042".
            std::snprintf(text + 7, sizeof text - 7, "%3.3ld", millis);
            std::memcpy(time_text, text, kTimeLen);
            blank_after(time_text, kTimeLen, timelen);
        }
    }
    if (!zone && !values) return;
    tm utc;
    // The date and time texts are already stored if this conversion fails.
    if (!gmtime_r(&secs, &utc)) return;
    const int64_t offset = zone_offset(local, utc);
    const bool no_zone = offset == kNoZone;
    if (zone) {
        if (zonelen < kZoneLen) {
            for__issue_diagnostic(FOR_MSG_ZONE_ARGUMENT_TO_DATE_AND_TIME_IS_177, 1, zonelen);
        } else {
            char text[32];
            if (no_zone) {
                std::memset(text, ' ', kZoneLen);
            } else {
                // Division truncates toward zero, so both parts carry the sign: -210 gives -3 and
                // -30, printed as "-0330". The sign character comes from the whole offset because
                // h is 0 within the first hour.
                const int64_t h = offset / 60, m = offset % 60;
                std::snprintf(text, sizeof text, "%c%2.2d%2.2d", offset > 0 ? '+' : '-',
                              static_cast<int>(h < 0 ? -h : h), static_cast<int>(m < 0 ? -m : m));
            }
            std::memcpy(zone, text, kZoneLen);
            blank_after(zone, kZoneLen, zonelen);
        }
    }
    if (values) {
        const int64_t v[8] = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, offset,
                              local.tm_hour,        local.tm_min,     local.tm_sec,  millis};
        // Each kind marks a missing zone with the negative of its largest value; an unlisted kind
        // stores nothing.
        switch (values_kind) {
        case 2: store_values<int16_t>(values, v, -32767, no_zone); break;
        case 4: store_values<int32_t>(values, v, -2147483647, no_zone); break;
        case 8: store_values<int64_t>(values, v, -9223372036854775807LL, no_zone); break;
        default: break;
        }
    }
}

extern "C" KST_API int32_t for_date(char *buf, int32_t len) {
    char text[kDateText];
    if (!date_text(text)) return 0;
    store_prefix(buf, len, text, kDateText);
    return 0;
}

// The numeric forms store into a variable whose size the call does not
// give; 8 bytes is the largest numeric scalar that may hold the text.
constexpr int32_t kNumericBytes = 8;

extern "C" KST_API int32_t for_date_numeric(void *buf) {
    return for_date(static_cast<char *>(buf), kNumericBytes);
}

// Column 11 of the ctime text starts hh:mm:ss. The result is 0 even when the clock fails, and buf
// is then untouched.
extern "C" KST_API int32_t for_time(char *buf, int32_t len) {
    char c[32];
    if (!ctime_now(c)) return 0;
    store_prefix(buf, len, c + 11, kTimeText);
    return 0;
}

extern "C" KST_API int32_t for_time_numeric(void *buf) {
    return for_time(static_cast<char *>(buf), kTimeText);
}

extern "C" KST_API int32_t for_idate(int16_t *month, int16_t *day, int16_t *year) { return idate(month, day, year); }
extern "C" KST_API int32_t for_jdate(int32_t *month, int32_t *day, int32_t *year) { return idate(month, day, year); }
extern "C" KST_API int32_t for_kdate(int64_t *month, int64_t *day, int64_t *year) { return idate(month, day, year); }
