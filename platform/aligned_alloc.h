// The aligned heap allocator behind ALLOCATE and DEALLOCATE.  The compiler's
// own support library is not available here; this is our own, on the C heap.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace kst::platform {

// Alignments up to this come from malloc with a little padding, the address
// that came from the heap kept in the word just before the aligned one and
// a tag word (see block_tag) before that.
inline constexpr std::size_t kPadLimit = 256;

// The word a caller may keep with a block (a size class): 0 from mm_malloc.
inline std::uintptr_t &block_tag(void *p) noexcept { return static_cast<std::uintptr_t *>(p)[-2]; }

// size bytes aligned to alignment (a power of two); null when the storage
// cannot be had or the alignment is not a power of two.
void *mm_malloc(std::size_t size, std::size_t alignment) noexcept;

// mm_malloc for a power-of-two alignment from 16 to kPadLimit, inline for
// the common ALLOCATE.
inline void *mm_malloc_padded(std::size_t size, std::size_t alignment, std::uintptr_t tag = 0) noexcept {
    if (size > SIZE_MAX - 2 * alignment) return nullptr;
    void *raw = std::malloc(size + alignment);
    if (!raw) return nullptr;
    // raw is 16-aligned (a block of 16 bytes or more): at least 16 bytes of
    // room lie before data, for the address and the tag.
    const std::uintptr_t data = (reinterpret_cast<std::uintptr_t>(raw) + alignment) & ~(alignment - 1);
    reinterpret_cast<void **>(data)[-1] = raw;
    reinterpret_cast<std::uintptr_t *>(data)[-2] = tag;
    return reinterpret_cast<void *>(data);
}

// Releases storage of mm_malloc; null is ignored.
inline void mm_free(void *p) noexcept {
    if (p) std::free(static_cast<void **>(p)[-1]);
}

}  // namespace kst::platform
