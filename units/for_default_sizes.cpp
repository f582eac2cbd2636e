// Process-wide block size, buffer count and record-length defaults, read from
// the environment once at start-up.
#include <cstdlib>
#include <cstring>

#include "core/for_hooks.h"
#include "cvt.h"
#include "for_connect.h"

extern "C" {

KST_API int32_t for__l_blocksize = 0;
KST_API int32_t for__l_buffercount = 0;
KST_API int32_t for__l_fmtrecl = 0;
KST_API int32_t for__l_ufmtrecl = 0;

}  // extern "C"

namespace {

constexpr int32_t kNotSet = FOR_SIZE_UNSET;
constexpr int32_t kErroneous = FOR_SIZE_ERRONEOUS;
constexpr size_t kTextRoom = 260;

// kNotSet, kErroneous (not a number in [0, limit], or a text too long for
// the conversion buffer to be one), else the value.
int32_t read_size(const char *name, int64_t limit) {
    const char *v = std::getenv(name);
    if (v == nullptr) return kNotSet;
    const size_t n = std::strlen(v);
    if (n >= kTextRoom) return kErroneous;
    char text[kTextRoom];
    std::memcpy(text, v, n + 1);
    int32_t value = 0;
    if (cvt_text_to_integer(text, static_cast<int32_t>(n), 2, &value) != 0) return kErroneous;
    if (value < 0 || value > limit) return kErroneous;
    return value;
}

}  // namespace

extern "C" KST_API void for__default_io_sizes_env_init(void) {
    if (for__l_blocksize != 0 || for__l_buffercount != 0 || for__l_fmtrecl != 0 || for__l_ufmtrecl != 0)
        return;
    const int32_t block = read_size("FORT_BLOCKSIZE", 2147467264);
    for__l_blocksize = block > 0 ? static_cast<int32_t>((int64_t{block} + 511) & ~int64_t{511}) : block;
    for__l_buffercount = read_size("FORT_BUFFERCOUNT", 127);
    for__l_fmtrecl = read_size("FORT_FMT_RECL", INT32_MAX);
    for__l_ufmtrecl = read_size("FORT_UFMT_RECL", INT32_MAX);
}

namespace {

// Only stores the entry (see core/for_hooks.h).
__attribute__((constructor)) void register_units_sizes_start() { kst::hooks::table.units_sizes_start = &for__default_io_sizes_env_init; }

}  // namespace
