// The libquadmath functions the library uses, from libquadmath's own header.
// It sits in GCC's private include folder, which other compilers do not
// search; the build links that one header into a folder every target sees.
#pragma once
#include <stdint.h>

#include <quadmath.h>

// clang has no __builtin_huge_valq, which the header's HUGE_VALQ names.
#if defined(__clang__)
#undef HUGE_VALQ
#define HUGE_VALQ (static_cast<__float128>(__builtin_inf()))
#endif

typedef __float128 kst_quad_t;
typedef __complex128 kst_cquad_t;
