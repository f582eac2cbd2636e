// The libquadmath functions the REAL(16) forms use.  Its header lives in
// GCC's own include folder, which other compilers do not search.
#pragma once
#if __has_include(<quadmath.h>)
#include <quadmath.h>
#else
extern "C" {
__float128 ceilq(__float128);
__float128 floorq(__float128);
__float128 fmaq(__float128, __float128, __float128);
__float128 fmodq(__float128, __float128);
__float128 frexpq(__float128, int *);
int isinfq(__float128);
int isnanq(__float128);
__float128 remainderq(__float128, __float128);
__float128 rintq(__float128);
__float128 roundq(__float128);
__float128 scalbnq(__float128, int);
__float128 truncq(__float128);
}
#endif
