// Internal view of the memory primitives' signal deferral, for the other
// allocator wrappers of the library (ALLOCATE uses the same words).
#pragma once
#include <atomic>
#include <cstdint>

namespace kst::vm {

// 1 while this thread is inside an allocator call made for the library.
extern thread_local int32_t protect_signal_ops __attribute__((tls_model("initial-exec")));
// Non-zero while some deferred signal waits to be sent again.
extern std::atomic<int32_t> signal_ops_is_on;

void resend_deferred_slow() noexcept;

// As for__get_vm, with the block starting on a page boundary: read(2) and
// write(2) into a buffer a few bytes past a page run several times slower.
// Released with for__free_vm and grown with for__realloc_vm like any block.
int get_vm_page_aligned(int64_t size, void **result) noexcept;

// As for__get_vm, for a block that threads share: it starts on a cache line
// and fills whole lines, so no other block shares a line with it.
int get_vm_line_aligned(int64_t size, void **result) noexcept;

// Brackets an allocator call: a signal that arrives in between is recorded
// by the handler and sent again by leave().
inline void enter() noexcept {
    protect_signal_ops = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

inline void leave() noexcept {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    protect_signal_ops = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (signal_ops_is_on.load(std::memory_order_relaxed) != 0) [[unlikely]]
        resend_deferred_slow();
}

}  // namespace kst::vm
