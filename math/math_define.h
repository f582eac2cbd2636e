// Expands rows of math/math_entries.h into definitions of the exported
// entries: KST_MATH_xxx(KST_MATH_DEFINE).
#pragma once
#include <errno.h>

#include "math/math_entries.h"

namespace kst::math {

// The C library reports range and domain errors in errno; the math entries
// leave errno as the caller had it.  The compiler takes the math functions
// for ones that leave memory alone, so the store back is kept by a barrier.
struct ErrnoKept {
    int *where = &errno;
    int saved = *where;
    ~ErrnoKept() {
        asm volatile("" ::: "memory");
        *where = saved;
    }
};

// The C library's call, with errno kept only where the arguments can make
// the function set it.  The keeping is a function of its own, so that the
// common path is the test and the jump to the C library, with no register
// saved and no frame.
template <class F, class... A> [[gnu::noinline, gnu::cold]] auto errno_kept(F call, A... args) {
    ErrnoKept kept;
    return call(args...);
}
template <class F, class... A> inline auto quietly(bool cannot_set_errno, F call, A... args) {
    if (__builtin_expect(cannot_set_errno, 1)) return call(args...);
    return errno_kept(call, args...);
}

}  // namespace kst::math

#define KST_ML ::kst::mlib::
#define KST_MM ::kst::math::
#define KST_ERRNO_KEPT(expr) ([&] { ::kst::math::ErrnoKept kept_; return expr; }())
#define KST_MATH_DEFINE(ret, name, params, body) \
    extern "C" KST_API ret name params { return static_cast<ret> body; }
