// Seconds since the epoch.
#include <sys/time.h>

#include "core/for_hooks.h"
#include "for_core.h"

extern "C" KST_API double for_since_epoch_t(double *base) {
    // Computed with every trap off and underflow flushed to zero.
    uint32_t quiet = 0x10000;
    uint32_t saved = for_set_fpe_(&quiet);
    double r = 0.0;
    timeval tv;
    if (gettimeofday(&tv, nullptr) == 0) {
        r = static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0 - *base;
        if (r < 1e-7) r = 0.0;
    }
    for_set_fpe_(&saved);
    return r;
}

namespace {

// Only stores the entry (see core/for_hooks.h).
__attribute__((constructor)) void register_clock() { kst::hooks::table.seconds_since = &for_since_epoch_t; }

}  // namespace
