// ALLOCATE and DEALLOCATE: the choice of allocator, alignment, size checks,
// the FASTMEM policy and the filling of new arrays.
#include <unistd.h>

#include <cstdarg>
#include <cstring>

#include "core/for_hooks.h"
#include "core/for_vm.h"
#include "for_core.h"
#include "memory/block_cache.h"
#include "memory/memory_internal.h"
#include "platform/aligned_alloc.h"

extern "C" {

// The high-bandwidth-memory library, bound weakly: optional.
int hbw_check_available(void) __attribute__((weak));
// A weak function that nothing defines has a null address, so it has to be tested before a call.
// This one and hbw_free are called only where for_get_hbw_availability() has answered 1, which
// includes that test.
int hbw_posix_memalign(void **memptr, size_t alignment, size_t size) __attribute__((weak));
int hbw_set_policy(int mode) __attribute__((weak));
void hbw_free(void *p) __attribute__((weak));

// An OpenMP run-time's allocators, bound weakly: optional.
void *kmp_aligned_malloc(size_t size, size_t alignment) __attribute__((weak));
void kmp_free(void *p) __attribute__((weak));
void *kmp_realloc(void *p, size_t size) __attribute__((weak));
void *kmpc_sharable_malloc(size_t size) __attribute__((weak));
void kmpc_sharable_free(void *p) __attribute__((weak));
void *__kmpc_aligned_alloc(int gtid, size_t alignment, size_t size, void *allocator) __attribute__((weak));
void *__kmpc_alloc(int gtid, size_t size, void *allocator) __attribute__((weak));
void __kmpc_free(int gtid, void *p, void *allocator) __attribute__((weak));
int __kmpc_global_thread_num(void *location) __attribute__((weak));

}  // extern "C"

namespace {

using namespace kst::mem;

// 1 refuses a FASTMEM request that cannot be met, 2 warns and uses our own heap, 3 uses it
// silently.
int32_t fastmem_policy = 1;
// Then 1 when usable, 2 when the library is not bound, 3 when it is bound but its check fails.
int32_t hbw_availability = 0;  // 0 until asked

// What the one-time probe of the OpenMP run-time found.
struct OmpRuntime {
    bool kmp = false;          // kmp_aligned_malloc, kmp_free, kmp_realloc
    bool kmpc_sharable = false;
    bool kmpc_aligned = false;
    bool kmpc_omp = false;
    void *(*aligned_alloc)(int, size_t, size_t, void *) = nullptr;
    void *(*alloc)(int, size_t, void *) = nullptr;
    void (*free)(int, void *, void *) = nullptr;
    int (*global_thread_num)(void *) = nullptr;
};
// Filled once under protect_kmp_check and not changed after that, so that choose() gives the same
// answer for a block's allocation and its release.
OmpRuntime omp;
int32_t need_to_check_kmp = 1;
// 1 once the probe has found no OpenMP run-time's heap for ordinary requests.
int32_t heap_only = 0;
int32_t protect_kmp_check = 0;

// Taken by an atomic exchange in every reentrancy mode: threads of an
// OpenMP program allocate before the library knows it is threaded.
void lock_word(int32_t *word) {
    while (for__acquire_semaphore_threaded(word) != 0) {
    }
}
void unlock_word(int32_t *word) { __atomic_store_n(word, 0, __ATOMIC_RELEASE); }

void probe_omp_slow() {
    lock_word(&protect_kmp_check);
    // Tested again under the lock, as another thread may have finished the probe while this one
    // waited.
    if (__atomic_load_n(&need_to_check_kmp, __ATOMIC_ACQUIRE)) {
        // With FOR_DISABLE_KMP_MALLOC set, ordinary ALLOCATEs keep to our own
        // heap; an explicit OpenMP allocator request still goes to the run-time.
        const bool disabled = for_check_env_name("FOR_DISABLE_KMP_MALLOC") != 0;
        omp.aligned_alloc = __kmpc_aligned_alloc;
        omp.alloc = __kmpc_alloc;
        omp.free = __kmpc_free;
        omp.global_thread_num = __kmpc_global_thread_num;
        omp.kmp = !disabled && kmp_aligned_malloc && kmp_free && kmp_realloc;
        omp.kmpc_sharable = !disabled && kmpc_sharable_malloc && kmpc_sharable_free;
        omp.kmpc_aligned = omp.aligned_alloc != nullptr;
        // An explicit allocator request needs the thread number, the release and at least one way
        // to allocate; a partial set is not used.
        omp.kmpc_omp = omp.global_thread_num && omp.free && (omp.alloc || omp.aligned_alloc);
        // These two stores come last, in release order, so that a thread which sees the probe as
        // done also sees omp filled in. heap_only starts at 0, so until then each request takes
        // the general path, which runs the probe.
        __atomic_store_n(&heap_only, omp.kmp ? 0 : 1, __ATOMIC_RELEASE);
        __atomic_store_n(&need_to_check_kmp, 0, __ATOMIC_RELEASE);
    }
    unlock_word(&protect_kmp_check);
}
inline void probe_omp() {
    if (__atomic_load_n(&need_to_check_kmp, __ATOMIC_ACQUIRE)) [[unlikely]]
        probe_omp_slow();
}

enum class Allocator { Default, Hbw, Sharable, OmpAllocator, Kmp };

bool fastmem_request(uint32_t flags) {
    // The code field can ask for FASTMEM by itself, but only when kOmpAllocator is off; with it
    // on, the field is left to omp_handle().
    const uint32_t code = (flags >> kOmpCodeShift) & kOmpCodeMask;
    return (flags & kFastmem) || (code == kOmpCodeFastmem && !(flags & kOmpAllocator));
}

// The one choice of allocator, for ALLOCATE and DEALLOCATE alike, so that
// storage always goes back to the allocator that gave it.  FASTMEM without
// high-bandwidth memory falls back to our own heap (the policy decides
// whether that is allowed; the free needs no policy).
constexpr uint32_t kAllocatorBits = kSharable | kFastmem | kOmpAllocator | (kOmpCodeMask << kOmpCodeShift);
// The order of the tests decides. A kSharable request with no sharable allocator bound goes on
// down: with no other bit it ends at our own heap even if the kmp functions are there, and reaches
// them only with kPreferKmpAligned. The flags at release must be those of the allocation, or the
// block may go to another allocator.
inline Allocator choose(uint32_t flags) {
    if (!(flags & kAllocatorBits)) [[likely]]
        return omp.kmp ? Allocator::Kmp : Allocator::Default;
    if ((flags & kSharable) && omp.kmpc_sharable) return Allocator::Sharable;
    if (fastmem_request(flags)) return for_get_hbw_availability() == 1 ? Allocator::Hbw : Allocator::Default;
    if ((flags & kOmpAllocator) && omp.kmpc_omp) return Allocator::OmpAllocator;
    if ((!(flags & kSharable) || (flags & kPreferKmpAligned)) && omp.kmp) return Allocator::Kmp;
    return Allocator::Default;
}

// The code is either kOmpCodeHandle, meaning that the caller's handle is the allocator, or is
// itself the allocator's value, passed as a pointer.
void *omp_handle(uint32_t flags, void *handle) {
    const uint32_t code = (flags >> kOmpCodeShift) & kOmpCodeMask;
    return code == kOmpCodeHandle ? handle : reinterpret_cast<void *>(static_cast<uintptr_t>(code));
}

// Call this only when omp.kmpc_omp holds, which implies that global_thread_num is not null.
int omp_thread() {
    unsigned char location[32] = {};   // a zeroed source-location record
    return omp.global_thread_num(location);
}

// The FASTMEM fallback: 0 to go on with our own heap, else the message.
int fastmem_fallback(uint32_t flags) {
    const int avail = for_get_hbw_availability();
    if (avail == 1) return 0;
    // Returning a message makes the caller refuse the request; the default covers policy 1. Policy
    // 2 issues its diagnostic on each such request.
    switch (__atomic_load_n(&fastmem_policy, __ATOMIC_RELAXED)) {
    case 2:
        for__issue_diagnostic(avail == 2 ? FOR_MSG_FASTMEM_ALLOCATION_IS_REQUESTED_BUT_THE_LIBMEMKIND_183
                                         : FOR_MSG_FASTMEM_ALLOCATION_IS_REQUESTED_BUT_HBW_MEMORY_185,
                              0);
        return 0;
    case 3: return 0;
    default:
        (void)flags;
        return avail == 2 ? FOR_MSG_FASTMEM_ALLOCATION_IS_REQUESTED_BUT_THE_LIBMEMKIND_184
                          : FOR_MSG_FASTMEM_ALLOCATION_IS_REQUESTED_BUT_HBW_MEMORY_186;
    }
}

// Alignments above 2^30 are refused rather than handed to the heap.
constexpr uint32_t kMaxAlignExponent = 30;
constexpr size_t kMinAlignment = kst::mem::cache::kAlignment;

// The common ALLOCATE: no special request, an alignment of at most the
// minimum, no OpenMP run-time's heap in use.  One test sends it straight to
// our own heap; everything else takes the general path below.
constexpr uint32_t kMinAlignExponent = 5;
constexpr uint32_t kUncommonFlags = kSizeOverflow | kPageAligned | kCannotDeallocate | kAllocatorBits;
// The exponent is dropped on the fast path, so its limit of 5, that is 32 bytes, must not exceed
// what the heap gives anyway. Exponent 4 asks for 16 bytes and passes; 6 asks for 64 and takes the
// general path.
inline bool common_case(uint32_t flags) {
    return !(flags & kUncommonFlags) && ((flags >> kAlignShift) & kAlignMask) <= kMinAlignExponent &&
           __atomic_load_n(&heap_only, __ATOMIC_ACQUIRE);
}

int allocate_general(int64_t size, void **word, uint32_t flags, void *handle);
int deallocate_general(void *p, uint32_t flags, void *handle);

namespace cache = kst::mem::cache;

// The common request on our own heap.
__attribute__((noinline)) int allocate_common(int64_t size, void **word, uint32_t flags, void *handle) {
    if (common_case(flags) && size >= 0) [[likely]] {
        // Signals are deferred while the heap is being changed. leave_keeping tells whether one
        // came in, and it is sent again only once the bracket is closed.
        const int32_t outer = kst::vm::enter_keeping();
        // A request for 0 bytes takes 1, so that a zero-size array still gets an address of its
        // own.
        void *p = cache::take_new(size ? static_cast<size_t>(size) : 1);
        if (kst::vm::leave_keeping(outer)) [[unlikely]]
            kst::vm::resend_deferred_slow();
        *word = p;
        if (p) [[likely]]
            return 0;
        return fail(FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY, flags);
    }
    return allocate_general(size, word, flags, handle);
}

__attribute__((noinline)) int deallocate_common(void *p, uint32_t flags, void *handle) {
    if (common_case(flags)) [[likely]] {
        const int32_t outer = kst::vm::enter_keeping();
        kst::platform::mm_free(p);
        if (kst::vm::leave_keeping(outer)) [[unlikely]]
            kst::vm::resend_deferred_slow();
        return 0;
    }
    return deallocate_general(p, flags, handle);
}

// A signal arrived inside the bracket of a kept-block step: sent again, then
// the step goes on.
__attribute__((noinline)) int allocate_after_signal(void *p, int64_t size, void **word, uint32_t flags,
                                                    void *handle) {
    kst::vm::resend_deferred_slow();
    if (!p) return allocate_common(size, word, flags, handle);
    *word = p;
    return 0;
}

__attribute__((noinline)) int deallocate_after_signal(bool kept, void *p, uint32_t flags, void *handle) {
    kst::vm::resend_deferred_slow();
    // Once kept, the block is ready to be handed out again; freeing it here as well would release
    // it twice.
    return kept ? 0 : deallocate_common(p, flags, handle);
}

}  // namespace

namespace kst::mem {

// False until the OpenMP probe has run. A BlockRun made before that keeps false for its whole life
// and sends its blocks through allocate() and deallocate(), which make the test afresh.
bool heap_common(uint32_t flags) noexcept { return common_case(flags); }

// The kept-block hits are all the inline part does, so that it needs no
// registers saved: a miss goes on in allocate_common, a signal to send again
// in after_signal.
int allocate(int64_t size, void **word, uint32_t flags, void *handle) {
    if (common_case(flags) && size >= 1 && static_cast<uint64_t>(size) <= cache::kMaxKept) [[likely]] {
        const int32_t outer = kst::vm::enter_keeping();
        void *p = cache::take_kept(cache::class_of(static_cast<size_t>(size)));
        if (kst::vm::leave_keeping(outer)) [[unlikely]]
            return allocate_after_signal(p, size, word, flags, handle);
        if (p) [[likely]] {
            *word = p;
            return 0;
        }
    }
    return allocate_common(size, word, flags, handle);
}

int deallocate(void *p, uint32_t flags, void *handle) {
    if (common_case(flags) && p) [[likely]] {
        const int32_t outer = kst::vm::enter_keeping();
        const bool kept = cache::keep(p);
        if (kst::vm::leave_keeping(outer)) [[unlikely]]
            return deallocate_after_signal(kept, p, flags, handle);
        if (kept) [[likely]]
            return 0;
    }
    return deallocate_common(p, flags, handle);
}

}  // namespace kst::mem

namespace {

__attribute__((noinline)) int allocate_general(int64_t size, void **word, uint32_t flags, void *handle) {
    // The probe must come before choose(), which reads omp without a check of its own.
    probe_omp();
    if (flags & kSizeOverflow) return fail(FOR_MSG_CANNOT_ALLOCATE_ARRAY_OVERFLOW_ON_ARRAY_SIZE, flags);
    if (size < 0) return fail(FOR_MSG_CANNOT_ALLOCATE_ARRAY_OVERFLOW_ON_ARRAY_SIZE, flags);
    if (size == 0) size = 1;
    // The field holds a power of two: 6 means 64 bytes, while 3 means 8 and is raised to
    // kMinAlignment. kPageAligned replaces the result with the page size.
    const uint32_t e = (flags >> kAlignShift) & kAlignMask;
    if (e > kMaxAlignExponent) {
        *word = nullptr;
        return fail(FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY, flags);
    }
    size_t align = size_t{1} << e;
    if (align < kMinAlignment) align = kMinAlignment;
    if (flags & kPageAligned) align = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t n = static_cast<size_t>(size);

    const Allocator a = choose(flags);
    int pending = FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY;
    // FASTMEM that ended at our own heap is subject to the policy, and a refusal must come before
    // anything is allocated. The storage word is cleared so that the caller does not take an old
    // value for an address.
    if (fastmem_request(flags) && a == Allocator::Default) {
        if (int m = fastmem_fallback(flags)) {
            *word = nullptr;
            return fail(m, flags);
        }
    }
    void *p = nullptr;
    kst::vm::enter();
    switch (a) {
    case Allocator::Sharable: p = kmpc_sharable_malloc(n); break;
    case Allocator::Hbw:
        // After a failure p is not relied on; null leads to the common error return below.
        if (hbw_posix_memalign(&p, align, n) != 0) p = nullptr;
        break;
    case Allocator::OmpAllocator: {
        const int g = omp_thread();
        void *al = omp_handle(flags, handle);
        p = omp.kmpc_aligned ? omp.aligned_alloc(g, align, n, al) : omp.alloc(g, n, al);
        break;
    }
    case Allocator::Kmp: p = kmp_aligned_malloc(n, align); break;
    case Allocator::Default: p = kst::platform::mm_malloc(n, align); break;
    }
    kst::vm::leave();
    *word = p;
    if (!p) [[unlikely]]
        return fail(pending, flags);
    return 0;
}

__attribute__((noinline)) int deallocate_general(void *p, uint32_t flags, void *handle) {
    probe_omp();
    if (flags & kCannotDeallocate)
        return fail(FOR_MSG_A_POINTER_PASSED_TO_DEALLOCATE_POINTS_TO, flags);
    kst::vm::enter();
    // The same choice as at allocation, so flags and handle have to be the ones the block was
    // allocated with.
    switch (choose(flags)) {
    case Allocator::Sharable: kmpc_sharable_free(p); break;
    case Allocator::Hbw: hbw_free(p); break;
    case Allocator::OmpAllocator: omp.free(omp_thread(), p, omp_handle(flags, handle)); break;
    case Allocator::Kmp: kmp_free(p); break;
    case Allocator::Default: kst::platform::mm_free(p); break;
    }
    kst::vm::leave();
    return 0;
}

}  // namespace

namespace {

// Fills count elements of size bytes with the value; 0 or message 48.
int fill(void *address, int64_t size, int64_t count, const void *value) {
    if (count <= 0 || size == 0) return 0;
    char *p = static_cast<char *>(address);
    if (size == 1) {
        std::memset(p, *static_cast<const unsigned char *>(value), static_cast<size_t>(count));
        return 0;
    }
    // Element sizes are limited to 1, 2, 4, 8, 16 and 32 bytes; others, negative ones included,
    // are reported and nothing is written.
    if (size != 2 && size != 4 && size != 8 && size != 16 && size != 32) {
        for__issue_diagnostic(FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ, 0);
        return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
    }
    const auto *v = static_cast<const unsigned char *>(value);
    // A value whose bytes are all zero lets one memset do the work: 1000 elements of 8 bytes
    // become one call for 8000. Other values are copied element by element.
    bool zero = true;
    for (int64_t i = 0; i < size; ++i) zero = zero && v[i] == 0;
    if (zero) {
        std::memset(p, 0, static_cast<size_t>(count * size));
        return 0;
    }
    for (int64_t i = 0; i < count; ++i, p += size) std::memcpy(p, v, static_cast<size_t>(size));
    return 0;
}

}  // namespace

extern "C" {

KST_API int for_allocate_handle(int64_t size, void **word, uint32_t flags, void *handle) {
    return allocate(size, word, flags, handle);
}
KST_API int for_allocate(int64_t size, void **word, uint32_t flags) { return allocate(size, word, flags, nullptr); }

KST_API int for_alloc_allocatable_handle(int64_t size, void **word, uint32_t flags, void *handle) {
    // The word is read here, so an unallocated variable has to hold null before the call.
    // for_allocate_handle has no such need and overwrites the word without looking.
    if (*word) return fail(FOR_MSG_ALLOCATABLE_ARRAY_IS_ALREADY_ALLOCATED, flags);
    return allocate(size, word, flags, handle);
}
KST_API int for_alloc_allocatable(int64_t size, void **word, uint32_t flags) {
    return for_alloc_allocatable_handle(size, word, flags, nullptr);
}

KST_API int for_deallocate_handle(void *address, uint32_t flags, void *handle) {
    return deallocate(address, flags, handle);
}
KST_API int for_deallocate(void *address, uint32_t flags) { return deallocate(address, flags, nullptr); }

KST_API int for_dealloc_allocatable_handle(void *address, uint32_t flags, void *handle) {
    if (flags & kCannotDeallocate) return fail(FOR_MSG_A_POINTER_PASSED_TO_DEALLOCATE_POINTS_TO, flags);
    // This form reports a null address as an error; for_deallocate_handle passes it on without a
    // check.
    if (!address) return fail(FOR_MSG_ALLOCATABLE_ARRAY_OR_POINTER_IS_NOT_ALLOCATED, flags);
    return deallocate(address, flags, handle);
}
KST_API int for_dealloc_allocatable(void *address, uint32_t flags) {
    return for_dealloc_allocatable_handle(address, flags, nullptr);
}

KST_API int for_check_mult_overflow(uint32_t *result, int n, ...) {
    va_list ap;
    va_start(ap, n);
    // The product of no factors is 0 here, not 1. Both operands stay below 2^32, so their product
    // fits in 64 bits and any bit above 31 means overflow: 65536 times 65536 is 2^32, which
    // returns 1 with the result untouched. A later factor of 0 does not undo that.
    uint64_t r = n > 0 ? 1 : 0;
    for (int i = 0; i < n; ++i) {
        r *= va_arg(ap, uint32_t);
        if (r >> 32) {
            va_end(ap);
            return 1;
        }
    }
    va_end(ap);
    *result = static_cast<uint32_t>(r);
    return 0;
}

KST_API int for_check_mult_overflow64(uint64_t *result, int n, ...) {
    va_list ap;
    va_start(ap, n);
    uint64_t r = n > 0 ? 1 : 0;
    for (int i = 0; i < n; ++i) {
        if (__builtin_mul_overflow(r, va_arg(ap, uint64_t), &r)) {
            va_end(ap);
            return 1;
        }
    }
    va_end(ap);
    *result = r;
    return 0;
}

KST_API int for_set_fastmem_policy(int policy) {
    int previous = __atomic_load_n(&fastmem_policy, __ATOMIC_RELAXED);
    // A value outside 1 to 3 changes nothing, so passing 0 just reads the policy in force.
    if (policy >= 1 && policy <= 3) __atomic_store_n(&fastmem_policy, policy, __ATOMIC_RELAXED);
    return previous;
}

KST_API int for_get_hbw_availability(void) {
    // Threads may race through the first probe; at worst it is repeated, so relaxed order is
    // enough.
    int a = __atomic_load_n(&hbw_availability, __ATOMIC_RELAXED);
    if (a == 0) {
        if (hbw_posix_memalign == nullptr || hbw_check_available == nullptr || hbw_free == nullptr) a = 2;
        else a = hbw_check_available() == 0 ? 1 : 3;
        __atomic_store_n(&hbw_availability, a, __ATOMIC_RELAXED);
    }
    return a;
}

KST_API void for__hbw_set_policy(int policy) {
    if (hbw_set_policy) hbw_set_policy(policy);
}

KST_API int for_alloc_and_init(int64_t size, void **word, uint32_t flags, int64_t element_size, const void *value,
                               int allocatable) {
    int rc = allocatable ? for_alloc_allocatable(size, word, flags) : for_allocate(size, word, flags);
    if (rc != 0) return rc;
    // Rounded down: 100 bytes of 8-byte elements fill 12 elements and leave the last 4 bytes
    // unset.
    const int64_t count = (size <= 0 || element_size <= 0) ? 0 : size / element_size;
    // If fill() refuses the element size, its message is returned while the storage stays
    // allocated in the word.
    return fill(*word, element_size, count, value);
}

KST_API int for_array_initialize(void *address, int32_t element_size, int32_t count, const void *value) {
    return fill(address, element_size, count, value);
}

}  // extern "C"

namespace {

// The allocator's policies at start-up: the high-bandwidth default, then the
// environment's choice of retry.
void memory_start() {
    for__hbw_set_policy(2);
    // Later settings win: with all three variables set the policy ends at 3.
    if (for_check_env_name("FOR_FASTMEM_NORETRY")) for_set_fastmem_policy(1);
    if (for_check_env_name("FOR_FASTMEM_RETRY_WARN")) for_set_fastmem_policy(2);
    if (for_check_env_name("FOR_FASTMEM_RETRY")) for_set_fastmem_policy(3);
    for_get_hbw_availability();
}

// Only stores the entry (see core/for_hooks.h).
__attribute__((constructor)) void register_memory_start() { kst::hooks::table.memory_start = &memory_start; }

}  // namespace
