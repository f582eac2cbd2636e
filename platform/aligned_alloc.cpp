// Aligned heap storage.  The C heap gives 16-byte alignment quickly and
// anything more only through a much slower path (posix_memalign takes five
// times malloc's time for 32 bytes), so a block is taken a little larger
// and the address that came from the heap is kept in the word just before
// the aligned one.
#include "platform/aligned_alloc.h"

#include <cstdint>
#include <cstdlib>

namespace kst::platform {

void *mm_malloc(std::size_t size, std::size_t alignment) noexcept {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    if (alignment < 16) alignment = 16;
    if (size > SIZE_MAX - 2 * alignment) return nullptr;
    if (alignment <= kPadLimit) return mm_malloc_padded(size, alignment);
    void *raw = nullptr;
    if (posix_memalign(&raw, alignment, size + alignment) != 0) return nullptr;
    const std::uintptr_t data = reinterpret_cast<std::uintptr_t>(raw) + alignment;
    reinterpret_cast<void **>(data)[-1] = raw;
    block_tag(reinterpret_cast<void *>(data)) = 0;
    return reinterpret_cast<void *>(data);
}

}  // namespace kst::platform
