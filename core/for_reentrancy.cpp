// Reentrancy modes, once-blocks, the spin semaphore, signal blocking, the
// global resource locks and the per-thread storage record.
#include "core/for_reentrancy.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstddef>

#include "core/for_hooks.h"
#include "for_core.h"
#include "for_msg.h"
#include "platform/fast_mem.h"

namespace kst::reentrancy {
namespace {

constexpr int kContention = FOR_MSG_UNRESOLVED_CONTENTION_FOR_QUARN_FORTRAN_RTL_GLOBAL;

// The recursion-checked lock records: the unit table's direct slots.
const hooks::LockFamily &global_resources_recurschk = hooks::table.recursion_checked;

global_resource *record_at(const hooks::LockFamily &f, size_t i) {
    return reinterpret_cast<global_resource *>(static_cast<char *>(f.base) + i * f.element_size +
                                               f.lock_offset);
}

for_once_block reentrancy_init_once_block;
for_once_block reentrancy_cleanup_once_block;
for_once_block threadstor_init_once_block;
pthread_key_t threadstor_key;

// The tables are static and a default mutex is all zero bytes, so the lock
// records start out initialised; only the owner of the recursion-checked
// ones differs from zero. Touching every record would fault in every page of
// the tables at start-up.  Another thread may already hold a record when the
// first statement of this one gets here: only an owner no thread ever set
// (0, which no pthread_t is) becomes "none".
void reentrancy_init() {
    for (size_t i = 0; i < global_resources_recurschk.count; ++i) {
        global_resource *r = record_at(global_resources_recurschk, i);
        int64_t never_set = 0;
        __atomic_compare_exchange_n(&r->owner, &never_set, int64_t{-1}, false, __ATOMIC_RELAXED,
                                    __ATOMIC_RELAXED);
    }
    __atomic_add_fetch(&for__reentrancy_initialized, 1, __ATOMIC_RELEASE);
}

void reentrancy_cleanup() {
    for (size_t i = 0; i < global_resources_recurschk.count; ++i) {
        global_resource *r = record_at(global_resources_recurschk, i);
        r->owner = -1;
        r->held = 0;
    }
}

void release_threadstor(void *record) { for__free_vm(record); }

void create_threadstor_key() { pthread_key_create(&threadstor_key, release_threadstor); }

// Busy flag of the modes below threaded: set means a nested use.
int take_busy_flag(int32_t *word) {
    if (*word == 1) return kContention;
    *word = 1;
    return 0;
}

}  // namespace

int acquire_semaphore(int32_t *word, int32_t attempts) noexcept {
    for (int32_t i = 1; i < attempts; ++i) {
        if (__atomic_exchange_n(word, 1, __ATOMIC_ACQUIRE) == 0) return 0;
        if (i % 10 == 0) {
            long ns = (i / 1000) * 10L;
            timespec t{0, ns < 10000 ? ns : 10000};
            nanosleep(&t, nullptr);
        }
    }
    return kContention;
}

__attribute__((noinline)) void unit_wait_hand_off(global_resource *r) noexcept {
    std::atomic_ref<int32_t> word(r->guard);
    for (;;) {
        int32_t n = word.load(std::memory_order_acquire);
        if (n > 0) {
            if (word.compare_exchange_weak(n, n - 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
            continue;
        }
        word.wait(0, std::memory_order_acquire);
    }
}

__attribute__((noinline)) void unit_hand_off(global_resource *r) noexcept {
    std::atomic_ref<int32_t> word(r->guard);
    word.fetch_add(1, std::memory_order_release);
    word.notify_one();
}

}  // namespace kst::reentrancy

using namespace kst::reentrancy;

extern "C" {

KST_API int32_t for__reentrancy_mode = FOR_REENTRANCY_THREADED;
KST_API int32_t for__reentrancy_initialized = 0;
KST_API threadstor for__static_threadstor_private = {nullptr, 2147483562u, 2147483398u, {0, 0, 0, 0, 0}, {0}, {}};

KST_API int for_set_reentrancy(int *mode) {
    if (mode == nullptr || *mode == FOR_REENTRANCY_QUERY)
        return __atomic_load_n(&for__reentrancy_mode, __ATOMIC_RELAXED);
    return __atomic_exchange_n(&for__reentrancy_mode, *mode, __ATOMIC_ACQ_REL);
}

KST_API int for__acquire_semaphore_threaded(int32_t *word) {
    return acquire_semaphore(word, kSemaphoreAttempts);
}

KST_API void for__once_private(int32_t block[2], void (*function)(void)) {
    // Done blocks are never entered again: no shared write on the fast path.
    if (__atomic_load_n(&block[1], __ATOMIC_ACQUIRE) != 0) return;
    int32_t m = mode();
    int rc = threaded(m) ? acquire_semaphore(&block[0], kSemaphoreAttempts) : take_busy_flag(&block[0]);
    if (rc != 0) {
        int status = kContention;
        for_exit(&status);
    }
    if (__atomic_load_n(&block[1], __ATOMIC_ACQUIRE) == 0) {
        if (asynchronous(m)) {
            sigset_t saved;
            for__disable_asynch_deliv_private(&saved);
            function();
            __atomic_store_n(&block[1], 1, __ATOMIC_RELEASE);
            for__enable_asynch_deliv_private(saved);
        } else {
            function();
            __atomic_store_n(&block[1], 1, __ATOMIC_RELEASE);
        }
    }
    release_semaphore(&block[0]);
}

KST_API void for__disable_asynch_deliv_private(sigset_t *saved) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, saved);
}

KST_API void for__enable_asynch_deliv_private(sigset_t saved) { sigprocmask(SIG_SETMASK, &saved, nullptr); }

// The count of holders and waiters is kept with atomic updates instead of
// under the guard word (see for_reentrancy.h).
KST_API int for__resource_acquire(global_resource *r) {
    if (!threaded(mode())) return take_busy_flag(&r->guard);
    __atomic_add_fetch(&r->users, 1, __ATOMIC_RELAXED);
    return pthread_mutex_lock(&r->mutex) == 0 ? 0 : kContention;
}

KST_API int for__resource_release(global_resource *r) {
    if (!threaded(mode())) {
        r->guard = 0;
        return 0;
    }
    return resource_release_threaded(r);
}

KST_API int for__release_mutex(pthread_mutex_t *m) {
    pthread_mutex_unlock(m);
    return 0;
}

KST_API void for__reentrancy_init(void) { for__once_private(reentrancy_init_once_block, reentrancy_init); }

KST_API void for__reentrancy_cleanup(void) {
    for__once_private(reentrancy_cleanup_once_block, reentrancy_cleanup);
}

KST_API int for__access_threadstor_threads(threadstor **record) {
    for__once_private(threadstor_init_once_block, create_threadstor_key);
    auto *mine = static_cast<threadstor *>(pthread_getspecific(threadstor_key));
    if (mine == nullptr) {
        void *p = nullptr;
        int rc = for__get_vm(sizeof(threadstor), 0, &p);
        if (rc != 0) {
            *record = nullptr;
            return rc;
        }
        mine = static_cast<threadstor *>(p);
        kst::platform::fast_memcpy(mine, &for__static_threadstor_private, sizeof(threadstor));
        pthread_setspecific(threadstor_key, mine);
    }
    *record = mine;
    return 0;
}

KST_API int for__acquire_threadstor_threads(threadstor **record) {
    int rc = for__access_threadstor_threads(record);
    if (rc == 0 && asynchronous(mode())) for__disable_asynch_deliv_private(&(*record)->saved_mask);
    return rc;
}

}  // extern "C"
