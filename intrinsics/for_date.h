// What DATE_AND_TIME computes from the two broken-down forms of one time.
#pragma once
#include <time.h>

#include <cstdint>

namespace kst::intrinsics {

// Minutes east of UTC; the day difference is taken from the years when they
// differ, so 1 January against 31 December is one day, not 364.
int64_t zone_offset(const tm &local, const tm &utc);

}  // namespace kst::intrinsics
