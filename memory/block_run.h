// Many blocks taken or given back under the same flags (the components of a
// deep copy, of a deallocation walk): whether they go to our own heap is
// decided once, so each block costs the heap call and the signal-deferral
// bracket, no more.  A long run passes the per-thread kept blocks by: it
// would only cycle blocks through them.  Results are those of allocate()
// and deallocate(); anything but the common request goes through them.
#pragma once
#include <cstdint>

#include "core/for_vm.h"
#include "memory/block_cache.h"
#include "memory/memory_internal.h"

namespace kst::mem {

// True when a request with these flags goes to our own heap (the common
// ALLOCATE: no allocator asked for, no stronger alignment, no OpenMP heap).
bool heap_common(uint32_t flags) noexcept;

class BlockRun {
public:
    // About per_element blocks for each of n elements.
    BlockRun(uint32_t flags, int64_t n, int64_t per_element) noexcept
        : flags_(flags), common_(heap_common(flags)), kept_(per_element <= 0 || n <= kShortRun / per_element) {}

    int take(int64_t size, void **word) noexcept {
        if (common_ && size >= 1) [[likely]] {
            const int32_t outer = kst::vm::enter_keeping();
            void *p = nullptr;
            if (kept_ && static_cast<uint64_t>(size) <= cache::kMaxKept)
                p = cache::take_kept(cache::class_of(static_cast<size_t>(size)));
            if (!p) p = cache::take_new(static_cast<size_t>(size));
            if (kst::vm::leave_keeping(outer)) [[unlikely]]
                kst::vm::resend_deferred_slow();
            if (p) [[likely]] {
                *word = p;
                return 0;
            }
            // Out of memory: the general path reports it.
        }
        return allocate(size, word, flags_, nullptr);
    }

    int give(void *p) noexcept {
        if (common_ && p) [[likely]] {
            const int32_t outer = kst::vm::enter_keeping();
            if (!kept_ || !cache::keep(p)) kst::platform::mm_free(p);
            if (kst::vm::leave_keeping(outer)) [[unlikely]]
                kst::vm::resend_deferred_slow();
            return 0;
        }
        return deallocate(p, flags_, nullptr);
    }

private:
    static constexpr int64_t kShortRun = 2 * cache::kDepth;
    uint32_t flags_;
    bool common_;
    bool kept_;
};

}  // namespace kst::mem
