// Fast-memory (high-bandwidth) allocation settings.
#include "core/for_hooks.h"
#include "for_core.h"

extern "C" {

// The high-bandwidth-memory library, bound weakly: optional.
int hbw_check_available(void) __attribute__((weak));
int hbw_posix_memalign(void **memptr, size_t alignment, size_t size) __attribute__((weak));
int hbw_set_policy(int mode) __attribute__((weak));

}  // extern "C"

namespace {

int32_t fastmem_policy = 1;
int32_t hbw_availability = 0;  // 0 until asked

}  // namespace

extern "C" {

KST_API int for_set_fastmem_policy(int policy) {
    int previous = __atomic_load_n(&fastmem_policy, __ATOMIC_RELAXED);
    if (policy >= 1 && policy <= 3) __atomic_store_n(&fastmem_policy, policy, __ATOMIC_RELAXED);
    return previous;
}

KST_API int for_get_hbw_availability(void) {
    int a = __atomic_load_n(&hbw_availability, __ATOMIC_RELAXED);
    if (a == 0) {
        if (hbw_posix_memalign == nullptr || hbw_check_available == nullptr) a = 2;
        else a = hbw_check_available() == 0 ? 1 : 3;
        __atomic_store_n(&hbw_availability, a, __ATOMIC_RELAXED);
    }
    return a;
}

KST_API void for__hbw_set_policy(int policy) {
    if (hbw_set_policy) hbw_set_policy(policy);
}

}  // extern "C"

namespace {

// The allocator's policies at start-up: the high-bandwidth default, then the
// environment's choice of retry.
void memory_start() {
    for__hbw_set_policy(2);
    if (for_check_env_name("FOR_FASTMEM_NORETRY")) for_set_fastmem_policy(1);
    if (for_check_env_name("FOR_FASTMEM_RETRY_WARN")) for_set_fastmem_policy(2);
    if (for_check_env_name("FOR_FASTMEM_RETRY")) for_set_fastmem_policy(3);
    for_get_hbw_availability();
}

// Only stores the entry (see core/for_hooks.h).
__attribute__((constructor)) void register_memory_start() { kst::hooks::table.memory_start = &memory_start; }

}  // namespace
