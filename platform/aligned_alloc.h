// The aligned heap allocator behind ALLOCATE and DEALLOCATE.  The compiler's
// own support library is not available here; this is our own, on the C heap.
#pragma once
#include <cstddef>

namespace kst::platform {

// size bytes aligned to alignment (a power of two); null when the storage
// cannot be had or the alignment is not a power of two.
void *mm_malloc(std::size_t size, std::size_t alignment) noexcept;
// Releases storage of mm_malloc; null is ignored.
void mm_free(void *p) noexcept;

}  // namespace kst::platform
