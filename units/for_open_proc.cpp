// Process-wide default I/O sizes from the environment.
#include <cstdlib>

#include "for_units.h"

extern "C" {

int32_t for__l_blocksize = 0;
int32_t for__l_buffercount = 0;
int32_t for__l_fmtrecl = 0;
int32_t for__l_ufmtrecl = 0;

}  // extern "C"

namespace {

// Leading blanks skipped, an empty text is 0; -2 for anything that is not a
// number within [0, limit].
int32_t read_size(const char *name, int64_t limit) {
    const char *v = std::getenv(name);
    if (v == nullptr) return -1;
    while (*v == ' ') ++v;
    int64_t n = 0;
    for (; *v >= '0' && *v <= '9'; ++v) {
        n = n * 10 + (*v - '0');
        if (n > limit) return -2;
    }
    while (*v == ' ') ++v;
    return *v == '\0' ? static_cast<int32_t>(n) : -2;
}

}  // namespace

extern "C" KST_API void for__default_io_sizes_env_init(void) {
    if (for__l_blocksize || for__l_buffercount || for__l_fmtrecl || for__l_ufmtrecl) return;
    int32_t block = read_size("FORT_BLOCKSIZE", 2147467264);
    for__l_blocksize = block > 0 ? static_cast<int32_t>((int64_t{block} + 511) & ~int64_t{511}) : block;
    for__l_buffercount = read_size("FORT_BUFFERCOUNT", 127);
    for__l_fmtrecl = read_size("FORT_FMT_RECL", 0x7FFFFFFF);
    for__l_ufmtrecl = read_size("FORT_UFMT_RECL", 0x7FFFFFFF);
}
