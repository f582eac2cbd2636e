// Memory primitives of the library: malloc/realloc/free with the deferral of
// signals that arrive inside the allocator, and the switch that stops all
// freeing once an abort is being reported.
#include "core/for_vm.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "for_core.h"
#include "for_msg.h"
#include "platform/fast_mem.h"

namespace kst::vm {

thread_local constinit int32_t protect_signal_ops __attribute__((tls_model("initial-exec"))) = 0;
std::atomic<int32_t> signal_ops_is_on{0};

namespace {

constexpr int kInsufficientMemory = FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY;

// Every signal deferred since the last re-send, one bit per signal number
// (bit n-1 for signal n); the handler only does lock-free operations here.
std::atomic<uint64_t> pending_signals{0};
// The signal deferred last: the one the handler may take back.
std::atomic<int32_t> last_signal{0};
std::atomic<int64_t> dont_free{0};

constexpr uint64_t bit_of(int signal) { return uint64_t{1} << (signal - 1); }

}  // namespace

void resend_deferred_slow() noexcept {
    if (signal_ops_is_on.exchange(0, std::memory_order_acq_rel) == 0) return;
    uint64_t bits = pending_signals.exchange(0, std::memory_order_acq_rel);
    last_signal.store(0, std::memory_order_relaxed);
    for (int s = 1; bits != 0; ++s, bits >>= 1)
        if (bits & 1) kill(getpid(), s);
}

}  // namespace kst::vm

using namespace kst::vm;

extern "C" {

KST_API int for__get_vm(int64_t size, [[maybe_unused]] int flags, void **result) {
    if (size <= 0) {
        *result = nullptr;
        return size == 0 ? 0 : kInsufficientMemory;
    }
    enter();
    void *p = std::malloc(static_cast<size_t>(size));
    leave();
    *result = p;
    return p ? 0 : kInsufficientMemory;
}

KST_API int for__realloc_vm(int64_t new_size, void **block, int64_t old_size) {
    if (new_size < 0) return kInsufficientMemory;
    if (new_size == 0) {
        // Shrinking to nothing releases the block once and leaves no block.
        for__free_vm(*block);
        *block = nullptr;
        return 0;
    }
    void *old = *block;
    size_t n = static_cast<size_t>(new_size);
    enter();
    void *q = std::realloc(old, n);
    if (q == nullptr) {
        q = std::malloc(n);
        if (q != nullptr && old != nullptr) {
            int64_t keep = old_size < new_size ? old_size : new_size;
            if (keep > 0) kst::platform::fast_memcpy(q, old, static_cast<size_t>(keep));
            std::free(old);
        }
    }
    leave();
    if (q == nullptr) return kInsufficientMemory;
    *block = q;
    return 0;
}

KST_API int for__free_vm(void *block) {
    if (block == nullptr || dont_free.load(std::memory_order_relaxed) != 0) return 0;
    enter();
    std::free(block);
    leave();
    return 0;
}

KST_API void for__disable_vm(void) { dont_free.store(1, std::memory_order_relaxed); }

KST_API int for__set_signal_ops_during_vm(int signal) {
    if (protect_signal_ops < 1 || signal < 1 || signal > 64) return 1;
    pending_signals.fetch_or(bit_of(signal), std::memory_order_acq_rel);
    last_signal.store(signal, std::memory_order_relaxed);
    signal_ops_is_on.store(1, std::memory_order_release);
    return 0;
}

KST_API void for__clear_signal_ops_during_vm(void) {
    if (signal_ops_is_on.load(std::memory_order_acquire) != 1) return;
    int s = last_signal.exchange(0, std::memory_order_relaxed);
    uint64_t left = s > 0 ? pending_signals.fetch_and(~bit_of(s), std::memory_order_acq_rel) & ~bit_of(s)
                          : pending_signals.load(std::memory_order_acquire);
    if (left == 0) signal_ops_is_on.store(0, std::memory_order_release);
}

}  // extern "C"

namespace kst::vm {

namespace {

size_t page_size() noexcept {
    static const size_t page = [] {
        const long n = sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<size_t>(n) : size_t{4096};
    }();
    return page;
}

int get_vm_aligned(int64_t size, size_t alignment, void **result) noexcept {
    if (size <= 0) {
        *result = nullptr;
        return size == 0 ? 0 : kInsufficientMemory;
    }
    void *p = nullptr;
    enter();
    int rc = posix_memalign(&p, alignment, static_cast<size_t>(size));
    leave();
    *result = rc == 0 ? p : nullptr;
    return rc == 0 ? 0 : kInsufficientMemory;
}

}  // namespace

int get_vm_page_aligned(int64_t size, void **result) noexcept {
    return get_vm_aligned(size, page_size(), result);
}

int get_vm_line_aligned(int64_t size, void **result) noexcept {
    constexpr int64_t kLine = 64;
    if (size > INT64_MAX - kLine) return kInsufficientMemory;
    return get_vm_aligned(size > 0 ? (size + kLine - 1) / kLine * kLine : size, kLine, result);
}

}  // namespace kst::vm

namespace kst::vm {

// A kept block holds its size in its first 8 bytes.  Under AddressSanitizer
// nothing is kept, so that a use after CLOSE is still caught.
int SparePool::get(int64_t size, void **result) noexcept {
#ifndef __SANITIZE_ADDRESS__
    if (size >= static_cast<int64_t>(sizeof(int64_t))) {
        for (auto &slot : slots_) {
            if (slot.load(std::memory_order_relaxed) == nullptr) continue;
            void *p = slot.exchange(nullptr, std::memory_order_acquire);
            if (p == nullptr) continue;
            int64_t held;
            std::memcpy(&held, p, sizeof held);
            if (held == size) {
                *result = p;
                return 0;
            }
            void *empty = nullptr;
            if (!slot.compare_exchange_strong(empty, p, std::memory_order_release, std::memory_order_relaxed))
                for__free_vm(p);
        }
    }
#endif
    if (page_aligned_) return get_vm_page_aligned(size, result);
    return line_aligned_ ? get_vm_line_aligned(size, result) : for__get_vm(size, 0, result);
}

void SparePool::put(void *block, int64_t size) noexcept {
    if (block == nullptr) return;
#ifdef __SANITIZE_ADDRESS__
    (void)size;   // every block is freed: ASan sees each use after free
#else
    const bool fits = size >= static_cast<int64_t>(sizeof(int64_t)) &&
                      (!page_aligned_ || (reinterpret_cast<uintptr_t>(block) & (page_size() - 1)) == 0);
    if (fits && dont_free.load(std::memory_order_relaxed) == 0) {
        std::memcpy(block, &size, sizeof size);
        for (auto &slot : slots_) {
            void *empty = nullptr;
            if (slot.compare_exchange_strong(empty, block, std::memory_order_release, std::memory_order_relaxed))
                return;
        }
    }
#endif
    for__free_vm(block);
}

}  // namespace kst::vm
