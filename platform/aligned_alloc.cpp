// Aligned heap storage on posix_memalign.
#include "platform/aligned_alloc.h"

#include <cstdlib>

namespace kst::platform {

void *mm_malloc(std::size_t size, std::size_t alignment) noexcept {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    // posix_memalign wants a multiple of the pointer size.
    if (alignment < sizeof(void *)) alignment = sizeof(void *);
    void *p = nullptr;
    if (posix_memalign(&p, alignment, size) != 0) return nullptr;
    return p;
}

void mm_free(void *p) noexcept { std::free(p); }

}  // namespace kst::platform
