// Internal view of the memory primitives' signal deferral, for the other
// allocator wrappers of the library (ALLOCATE uses the same words).
#pragma once
#include <atomic>
#include <cstdint>

namespace kst::vm {

// Positive while this thread is inside an allocator call made for the
// library or the few steps that take or give back a unit (they nest).
// Initialised statically (constinit): each use is one thread-pointer
// access, with no per-thread initialisation check before it.
extern thread_local constinit int32_t protect_signal_ops __attribute__((tls_model("initial-exec")));
// Non-zero while some deferred signal waits to be sent again.
extern std::atomic<int32_t> signal_ops_is_on;

// Kept out of line: inlined, its calls would make every hot caller save
// registers for a path that almost never runs.
[[gnu::noinline, gnu::cold]] void resend_deferred_slow() noexcept;

// As for__get_vm, with the block starting on a page boundary: read(2) and
// write(2) into a buffer a few bytes past a page run several times slower.
// Released with for__free_vm and grown with for__realloc_vm like any block.
int get_vm_page_aligned(int64_t size, void **result) noexcept;

// A few blocks of the kind that every connection makes and every close
// frees (record buffers, per-unit blocks), kept for the next one instead of
// going back to the allocator each time.  Lock-free: each slot is taken
// whole with one exchange, so two threads never get the same block.  Blocks
// come from and go back to the allocator of for__get_vm (page-aligned ones
// as get_vm_page_aligned's); one of another size is not reused.
class SparePool {
public:
    // page_aligned: blocks as get_vm_page_aligned's; line_aligned: as
    // get_vm_line_aligned's; neither: as for__get_vm's.
    explicit constexpr SparePool(bool page_aligned, bool line_aligned = false) noexcept
        : page_aligned_(page_aligned), line_aligned_(line_aligned) {}
    SparePool(const SparePool &) = delete;
    SparePool &operator=(const SparePool &) = delete;

    // A block of size bytes (at least 8): a kept one of that size, else a new one.
    int get(int64_t size, void **result) noexcept;
    // Keeps the block (size as given to get) or frees it as for__free_vm does.
    void put(void *block, int64_t size) noexcept;

private:
    static constexpr int kSlots = 4;
    std::atomic<void *> slots_[kSlots] = {};
    bool page_aligned_;
    bool line_aligned_;
};

// As for__get_vm, for a block that threads share: it starts on a cache line
// and fills whole lines, so no other block shares a line with it.
int get_vm_line_aligned(int64_t size, void **result) noexcept;

// Brackets an allocator call or the steps of a unit's lock: a signal that
// arrives in between is recorded by the handler and sent again by the
// outermost leave().
[[gnu::always_inline]] inline void enter() noexcept {
    ++protect_signal_ops;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

[[gnu::always_inline]] inline void leave() noexcept {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const int32_t depth = --protect_signal_ops;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (depth == 0 && signal_ops_is_on.load(std::memory_order_relaxed) != 0) [[unlikely]]
        resend_deferred_slow();
}

// The same bracket for a caller that keeps the depth it found: the counter
// is read once and put back as it was, where enter() and leave() each read
// and write it (a chain of four dependent updates per ALLOCATE/DEALLOCATE
// pair).  Nesting is unchanged: a handler's own bracket ends before this one.
// enter_keeping() returns the depth; leave_keeping(depth) says whether the
// caller must then call resend_deferred_slow(), so that a hot path keeps the
// call out of line.
inline int32_t enter_keeping() noexcept {
    const int32_t outer = protect_signal_ops;
    protect_signal_ops = outer + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return outer;
}

[[nodiscard]] inline bool leave_keeping(int32_t outer) noexcept {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    protect_signal_ops = outer;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return outer == 0 && signal_ops_is_on.load(std::memory_order_relaxed) != 0;
}

}  // namespace kst::vm
