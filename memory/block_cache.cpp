// The per-thread block cache's storage and its flush at thread exit.
#include "memory/block_cache.h"

#include <pthread.h>

#include "core/for_vm.h"

namespace kst::mem::cache {

thread_local constinit ThreadCache tc __attribute__((tls_model("initial-exec"))) = {};

namespace {

pthread_key_t exit_key;
bool key_made = false;

// The blocks go back to the heap, and any freed later in this thread's
// exit go there directly.
void at_thread_exit(void *) {
    kst::vm::enter();
    flush();
    tc.state = kClosed;
    kst::vm::leave();
}

void make_key() { key_made = pthread_key_create(&exit_key, at_thread_exit) == 0; }

}  // namespace

bool open_thread() noexcept {
    if (tc.state == kClosed) return false;
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, make_key);
    // Any non-null value: the key's destructor runs only for those.
    if (!key_made || pthread_setspecific(exit_key, &tc) != 0) return false;
    tc.state = kOpen;
    return true;
}

void flush() noexcept {
    for (auto &slots : tc.block) {
        for (void *&p : slots) {
            kst::platform::mm_free(p);
            p = nullptr;
        }
    }
}

}  // namespace kst::mem::cache
