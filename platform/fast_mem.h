// Fast memory and string routines.  The compiler's own support library is
// not available here; these have the meaning of the C functions of the same
// base names and let the compiler pick the best inline code.
#pragma once
#include <cstddef>
#include <cstring>

namespace kst::platform {

inline void *fast_memcpy(void *dst, const void *src, std::size_t n) noexcept { return std::memcpy(dst, src, n); }
inline void *fast_memmove(void *dst, const void *src, std::size_t n) noexcept { return std::memmove(dst, src, n); }
inline void *fast_memset(void *dst, int c, std::size_t n) noexcept { return std::memset(dst, c, n); }
inline int fast_memcmp(const void *a, const void *b, std::size_t n) noexcept { return std::memcmp(a, b, n); }
inline std::size_t fast_strlen(const char *s) noexcept { return std::strlen(s); }

}  // namespace kst::platform
