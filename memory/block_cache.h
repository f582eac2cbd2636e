// A few recently freed blocks of the common small sizes, per thread, in
// front of the default allocator: a loop that allocates and deallocates the
// same array reuses one block instead of calling the heap each time.  Every
// block comes from and goes back to kst::platform's allocator; the size
// class is kept in the block's tag word.  Callers hold the signal-deferral
// bracket, so a signal handler never sees a list half changed.  Under
// AddressSanitizer there is no cache: every free reaches the sanitizer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/aligned_alloc.h"

#if defined(__SANITIZE_ADDRESS__)
#define KST_BLOCK_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KST_BLOCK_CACHE 0
#endif
#endif
#ifndef KST_BLOCK_CACHE
#define KST_BLOCK_CACHE 1
#endif

namespace kst::mem::cache {

inline constexpr std::size_t kAlignment = 32;   // what ALLOCATE gives
inline constexpr std::size_t kStep = 32;        // class c holds blocks of c * kStep bytes
inline constexpr std::size_t kClasses = 32;     // up to 1 KB
inline constexpr int kDepth = 4;                // blocks kept per class

enum : std::uint8_t { kUnregistered = 0, kOpen = 1, kClosed = 2 };
struct ThreadCache {
    // Slots rather than a count: a take and a give depend on each other
    // only through the block they pass, not through a counter as well.
    void *block[kClasses + 1][kDepth];
    std::uint8_t state;   // kOpen once the thread-exit flush is set up; kClosed in the thread's exit
};
extern thread_local constinit ThreadCache tc __attribute__((tls_model("initial-exec")));

// Sets up the flush at thread exit; false when it cannot be or the thread
// is ending (nothing is kept then).
bool open_thread() noexcept;

inline constexpr bool kEnabled = KST_BLOCK_CACHE != 0;
inline constexpr std::size_t kMaxKept = kEnabled ? kClasses * kStep : 0;

// The class of a block of size bytes (1 to kMaxKept).
inline std::size_t class_of(std::size_t size) noexcept { return (size + kStep - 1) / kStep; }

// A kept block of class c, or null.
inline void *take_kept(std::size_t c) noexcept {
    for (int i = 0; i < kDepth; ++i) {
        if (void *p = tc.block[c][i]) {
            tc.block[c][i] = nullptr;
            return p;
        }
    }
    return nullptr;
}

// A new block of size bytes (at least 1) aligned to kAlignment, big enough
// for any size of its class; null when the heap has none.
inline void *take_new(std::size_t size) noexcept {
    if (size <= kMaxKept) {
        const std::size_t c = class_of(size);
        return kst::platform::mm_malloc_padded(c * kStep, kAlignment, c);
    }
    return kst::platform::mm_malloc_padded(size, kAlignment);
}

// Keeps a block of take_new() or of kst::platform::mm_malloc (not null) for
// reuse; false when it must go back to the heap.
inline bool keep(void *p) noexcept {
    if constexpr (!kEnabled) return false;
    const std::uintptr_t c = kst::platform::block_tag(p);
    if (c == 0 || c > kClasses) return false;
    for (int i = 0; i < kDepth; ++i) {
        if (!tc.block[c][i]) {
            if (tc.state != kOpen && !open_thread()) return false;
            tc.block[c][i] = p;
            return true;
        }
    }
    return false;
}

// Frees every kept block of this thread.
void flush() noexcept;

}  // namespace kst::mem::cache
