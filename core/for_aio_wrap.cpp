// Binding of the thread functions that the library calls through pointers,
// so that a program without a thread library still runs.
#include "core/for_aio_wrap.h"

#include <dlfcn.h>
#include <pthread.h>

#include "for_core.h"

// Weak, so that the library loads into a program that has no thread library.
#pragma weak pthread_self
#pragma weak pthread_create
#pragma weak pthread_cancel
#pragma weak pthread_detach
#pragma weak pthread_exit
#pragma weak pthread_mutex_init
#pragma weak pthread_mutex_lock
#pragma weak pthread_mutex_unlock
#pragma weak pthread_cond_wait
#pragma weak pthread_cond_signal
#pragma weak pthread_equal

extern "C" {

// Holds a table of thread-function pointers and fills it from one of three sources: the weak
// imports, a search of the next loaded objects, or single-threaded substitutes defined here.
// for__aio_init goes through a once block to real_aio_init, which gathers the process's sources,
// binds the pointers and then raises for__aio_initialized. Before that the pointers are null, so
// initialisation has to come before any call through them. A source is used whole or not at all.
int32_t aio_init_flg = 0;
pthread_t (*pthread_self_ptr)(void) = nullptr;
int (*pthread_create_ptr)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *) = nullptr;
int (*pthread_cancel_ptr)(pthread_t) = nullptr;
int (*pthread_detach_ptr)(pthread_t) = nullptr;
void (*pthread_exit_ptr)(void *) = nullptr;
int (*for__pthread_mutex_init_ptr)(pthread_mutex_t *, const pthread_mutexattr_t *) = nullptr;
int (*for__pthread_mutex_lock_ptr)(pthread_mutex_t *) = nullptr;
int (*for__pthread_mutex_unlock_ptr)(pthread_mutex_t *) = nullptr;
int (*pthread_cond_wait_ptr)(pthread_cond_t *, pthread_mutex_t *) = nullptr;
int (*pthread_cond_signal_ptr)(pthread_cond_t *) = nullptr;
int (*pthread_equal_ptr)(pthread_t, pthread_t) = nullptr;

KST_API int32_t for__aio_initialized = 0;

constexpr pthread_t kSubstituteThread = 12345;

// The same fixed id that the substitute create hands out, so for__aio_pthread_equal finds the
// caller and a "created" thread equal.
KST_API pthread_t for__aio_pthread_self(void) { return kSubstituteThread; }

// Runs start to its end on the calling thread, so the work is already done when this returns 0.
// The value that start returns is dropped, and a null thread only skips storing the id.
KST_API int for__aio_pthread_create(pthread_t *thread, const pthread_attr_t *, void *(*start)(void *),
                                    void *arg) {
    if (thread) *thread = kSubstituteThread;
    start(arg);
    return 0;
}

// The -1 says that nothing was done. As the substitute create runs its work inline, it leaves no
// second thread to cancel or detach.
KST_API int for__aio_pthread_cancel(pthread_t) { return -1; }
KST_API int for__aio_pthread_detach(pthread_t) { return -1; }
KST_API void for__aio_pthread_exit(void *) {}
KST_API int for__aio_pthread_mutex_init(pthread_mutex_t *, const pthread_mutexattr_t *) { return -1; }
KST_API int for__aio_pthread_mutex_lock(pthread_mutex_t *) { return -1; }
KST_API int for__aio_pthread_mutex_unlock(pthread_mutex_t *) { return -1; }
KST_API int for__aio_pthread_cond_wait(pthread_cond_t *, pthread_mutex_t *) { return -1; }
KST_API int for__aio_pthread_cond_signal(pthread_cond_t *) { return -1; }
KST_API int for__aio_pthread_equal(pthread_t a, pthread_t b) { return a == b ? 1 : 0; }

}  // extern "C"

namespace kst::aio {
namespace {

// This is the binding order. store(), process_sources() and the substitute list use the same index
// for the same function; a swap in one of them would put an address behind a pointer of another
// type, and the cast in set() would not object.
constexpr const char *kNames[kThreadFunctionCount] = {
    "pthread_self",       "pthread_create",       "pthread_cancel",    "pthread_detach",
    "pthread_exit",       "pthread_mutex_init",   "pthread_mutex_lock", "pthread_mutex_unlock",
    "pthread_cond_wait",  "pthread_cond_signal",  "pthread_equal",
};


template <class F>
void set(F *&pointer, void *address) {
    pointer = reinterpret_cast<F *>(address);
}

void store(void *const (&a)[kThreadFunctionCount]) {
    set(pthread_self_ptr, a[0]);
    set(pthread_create_ptr, a[1]);
    set(pthread_cancel_ptr, a[2]);
    set(pthread_detach_ptr, a[3]);
    set(pthread_exit_ptr, a[4]);
    set(for__pthread_mutex_init_ptr, a[5]);
    set(for__pthread_mutex_lock_ptr, a[6]);
    set(for__pthread_mutex_unlock_ptr, a[7]);
    set(pthread_cond_wait_ptr, a[8]);
    set(pthread_cond_signal_ptr, a[9]);
    set(pthread_equal_ptr, a[10]);
}

// One missing function rejects the whole source. A mix could pair a real lock with a substitute
// unlock, which returns -1 and leaves the mutex held.
bool all_present(void *const (&a)[kThreadFunctionCount]) {
    for (void *p : a)
        if (p == nullptr) return false;
    return true;
}

// RTLD_NEXT searches the objects after the one that makes the call, so the result depends on which
// object this function is linked into.
void *next_object_lookup(const char *name) { return dlsym(RTLD_NEXT, name); }

}  // namespace

// A weak function that nothing defines has a null address, which is what all_present() tests for.
ThreadFunctionSources process_sources() noexcept {
    return {{reinterpret_cast<void *>(&pthread_self), reinterpret_cast<void *>(&pthread_create), reinterpret_cast<void *>(&pthread_cancel),
             reinterpret_cast<void *>(&pthread_detach), reinterpret_cast<void *>(&pthread_exit), reinterpret_cast<void *>(&pthread_mutex_init),
             reinterpret_cast<void *>(&pthread_mutex_lock), reinterpret_cast<void *>(&pthread_mutex_unlock),
             reinterpret_cast<void *>(&pthread_cond_wait), reinterpret_cast<void *>(&pthread_cond_signal), reinterpret_cast<void *>(&pthread_equal)},
            next_object_lookup};
}

BoundFrom bind_thread_functions(const ThreadFunctionSources &sources) noexcept {
    if (all_present(sources.weak)) {
        store(sources.weak);
        return BoundFrom::weak_imports;
    }
    // Addresses are collected here first, so a search that fails at the eighth name has not
    // touched the pointers. A null next_object skips the search and leads straight to the
    // substitutes.
    void *found[kThreadFunctionCount] = {};
    bool complete = sources.next_object != nullptr;
    for (int i = 0; complete && i < kThreadFunctionCount; ++i) {
        found[i] = sources.next_object(kNames[i]);
        complete = found[i] != nullptr;
    }
    if (complete) {
        store(found);
        return BoundFrom::next_object;
    }
    void *const substitutes[kThreadFunctionCount] = {
        reinterpret_cast<void *>(&for__aio_pthread_self),         reinterpret_cast<void *>(&for__aio_pthread_create),
        reinterpret_cast<void *>(&for__aio_pthread_cancel),       reinterpret_cast<void *>(&for__aio_pthread_detach),
        reinterpret_cast<void *>(&for__aio_pthread_exit),         reinterpret_cast<void *>(&for__aio_pthread_mutex_init),
        reinterpret_cast<void *>(&for__aio_pthread_mutex_lock),   reinterpret_cast<void *>(&for__aio_pthread_mutex_unlock),
        reinterpret_cast<void *>(&for__aio_pthread_cond_wait),    reinterpret_cast<void *>(&for__aio_pthread_cond_signal),
        reinterpret_cast<void *>(&for__aio_pthread_equal),
    };
    store(substitutes);
    return BoundFrom::substitutes;
}

}  // namespace kst::aio

namespace {
for_once_block aio_init_once_block;
}

extern "C" {

KST_API void real_aio_init(void) {
    aio_init_flg = 1;
    kst::aio::bind_thread_functions(kst::aio::process_sources());
    // Raised after the pointers are stored and with release order, so a thread that reads a
    // nonzero count with acquire order also sees the pointers. aio_init_flg is set earlier and
    // marks only that binding has begun.
    __atomic_add_fetch(&for__aio_initialized, 1, __ATOMIC_RELEASE);
}

// real_aio_init has no guard of its own: each direct call binds again and raises the count again.
// Hence the once block.
KST_API void for__aio_init(void) { for__once_private(aio_init_once_block, real_aio_init); }

KST_API int for__decl_exit_hand(void) { return 0; }

}  // extern "C"
