// Special values of the IEEE formats, shared by the text scanners.
#include "cvt_ieee.h"

extern "C" {

const uint32_t cvtas_globals_s[14] = {
    0x00000000u, 0x80000000u,  // +-0
    0x7FC00000u, 0xFFC00000u,  // +-quiet NaN
    0x7F800000u, 0xFF800000u,  // +-infinity
    0x00000001u, 0x80000001u,  // +-smallest subnormal
    0x007FFFFFu, 0x807FFFFFu,  // +-largest subnormal
    0x00800000u, 0x80800000u,  // +-smallest normal
    0x7F7FFFFFu, 0xFF7FFFFFu,  // +-largest finite
};

const uint64_t cvtas_globals_t[18] = {
    0x0000000000000000u, 0x8000000000000000u,
    0x7FF8000000000000u, 0xFFF8000000000000u,
    0x7FF0000000000000u, 0xFFF0000000000000u,
    0x3CA0000000000000u,  // 2^-53
    0x47EFFFFFEFFFFFFFu,  // largest binary64 that still rounds to a finite binary32
    0x380FFFFFF0000000u,
    0x36A0000000000000u,  // 2^-149
    0x0000000000000001u, 0x8000000000000001u,
    0x000FFFFFFFFFFFFFu, 0x800FFFFFFFFFFFFFu,
    0x001FFFFFFFFFFFFFu, 0x801FFFFFFFFFFFFFu,
    0x7FEFFFFFFFFFFFFFu, 0xFFEFFFFFFFFFFFFFu,
};

const cvtas_quad cvtas_globals_x[14] = {
    {0, 0x0000000000000000u}, {0, 0x8000000000000000u},
    {0, 0x7FFF800000000000u}, {0, 0xFFFF800000000000u},
    {0, 0x7FFF000000000000u}, {0, 0xFFFF000000000000u},
    {1, 0x0000000000000000u}, {1, 0x8000000000000000u},
    {~0ull, 0x0000FFFFFFFFFFFFu}, {~0ull, 0x8000FFFFFFFFFFFFu},
    {0, 0x0001000000000000u}, {0, 0x8001000000000000u},
    {~0ull, 0x7FFEFFFFFFFFFFFFu}, {~0ull, 0xFFFEFFFFFFFFFFFFu},
};

}  // extern "C"
