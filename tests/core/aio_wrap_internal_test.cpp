// The binding's choice of source, driven through its seam: glibc always
// binds the weak imports, so the other two paths need staged sources.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <cstring>
#include <string>

#include "core/for_aio_wrap.h"
#include "for_core.h"

using kst::aio::BoundFrom;
using kst::aio::ThreadFunctionSources;

namespace {

// A next object that knows every name except, optionally, one.  It gives
// this program's own addresses of the thread functions: a position-independent
// program built by clang takes &pthread_self through a canonical PLT entry,
// which is not the address dlsym finds.
const char *missing_name = nullptr;
int lookups = 0;
// The withheld name is tested before the table, so a name the table knows can still be reported as
// absent. The table's addresses are taken with & in this program, as in expect_real_functions, so
// the two compare equal.
void *fake_next_object(const char *name) {
    ++lookups;
    if (missing_name && std::strcmp(name, missing_name) == 0) return nullptr;
    static const struct {
        const char *name;
        void *address;
    } known[] = {
        {"pthread_self", reinterpret_cast<void *>(&pthread_self)},
        {"pthread_create", reinterpret_cast<void *>(&pthread_create)},
        {"pthread_cancel", reinterpret_cast<void *>(&pthread_cancel)},
        {"pthread_detach", reinterpret_cast<void *>(&pthread_detach)},
        {"pthread_exit", reinterpret_cast<void *>(&pthread_exit)},
        {"pthread_mutex_init", reinterpret_cast<void *>(&pthread_mutex_init)},
        {"pthread_mutex_lock", reinterpret_cast<void *>(&pthread_mutex_lock)},
        {"pthread_mutex_unlock", reinterpret_cast<void *>(&pthread_mutex_unlock)},
        {"pthread_cond_wait", reinterpret_cast<void *>(&pthread_cond_wait)},
        {"pthread_cond_signal", reinterpret_cast<void *>(&pthread_cond_signal)},
        {"pthread_equal", reinterpret_cast<void *>(&pthread_equal)},
    };
    for (const auto &k : known)
        if (std::strcmp(name, k.name) == 0) return k.address;
    // A name outside the table gets an ordinary lookup, so that a name merely not listed does not
    // make this source look incomplete.
    return dlsym(RTLD_DEFAULT, name);
}

// Gives a distinct non-null address for each index. The addresses are only compared and must not
// be called; one left in a bound pointer fails expect_real_functions.
void *not_from_weak(int i) { return reinterpret_cast<void *>(0x1000 + i); }

// Checks the pointers one by one, since the binding must come from a single source: one real
// function among the substitutes would mix two thread models.
void expect_substitutes() {
    EXPECT_EQ(pthread_self_ptr, &for__aio_pthread_self);
    EXPECT_EQ(pthread_create_ptr, &for__aio_pthread_create);
    EXPECT_EQ(pthread_cancel_ptr, &for__aio_pthread_cancel);
    EXPECT_EQ(pthread_detach_ptr, &for__aio_pthread_detach);
    EXPECT_EQ(pthread_exit_ptr, &for__aio_pthread_exit);
    EXPECT_EQ(for__pthread_mutex_init_ptr, &for__aio_pthread_mutex_init);
    EXPECT_EQ(for__pthread_mutex_lock_ptr, &for__aio_pthread_mutex_lock);
    EXPECT_EQ(for__pthread_mutex_unlock_ptr, &for__aio_pthread_mutex_unlock);
    EXPECT_EQ(pthread_cond_wait_ptr, &for__aio_pthread_cond_wait);
    EXPECT_EQ(pthread_cond_signal_ptr, &for__aio_pthread_cond_signal);
    EXPECT_EQ(pthread_equal_ptr, &for__aio_pthread_equal);
}

void expect_real_functions() {
    EXPECT_EQ(pthread_self_ptr, &pthread_self);
    EXPECT_EQ(pthread_create_ptr, &pthread_create);
    EXPECT_EQ(pthread_cancel_ptr, &pthread_cancel);
    EXPECT_EQ(pthread_detach_ptr, &pthread_detach);
    EXPECT_EQ(pthread_exit_ptr, &pthread_exit);
    EXPECT_EQ(for__pthread_mutex_init_ptr, &pthread_mutex_init);
    EXPECT_EQ(for__pthread_mutex_lock_ptr, &pthread_mutex_lock);
    EXPECT_EQ(for__pthread_mutex_unlock_ptr, &pthread_mutex_unlock);
    EXPECT_EQ(pthread_cond_wait_ptr, &pthread_cond_wait);
    EXPECT_EQ(pthread_cond_signal_ptr, &pthread_cond_signal);
    EXPECT_EQ(pthread_equal_ptr, &pthread_equal);
}

// The initialised count is tested as a lower bound, so the test also holds if something in this
// process called for__aio_init earlier.
TEST(ThreadBinding, ProcessBindsTheWeakImports) {
    for__aio_init();
    EXPECT_EQ(aio_init_flg, 1);
    EXPECT_GE(for__aio_initialized, 1);
    expect_real_functions();
}

TEST(ThreadBinding, SomeWeakImportsUnboundTakesAllFromTheNextObject) {
    ThreadFunctionSources s = kst::aio::process_sources();
    for (int i = 0; i < kst::aio::kThreadFunctionCount; ++i) s.weak[i] = not_from_weak(i);
    s.weak[1] = nullptr;  // pthread_create missing
    s.next_object = fake_next_object;
    // missing_name is shared by the tests, and IncompleteSourcesGiveAllSubstitutes leaves it set.
    // Without this reset, running that test first would make the lookup fail here.
    missing_name = nullptr;
    EXPECT_EQ(kst::aio::bind_thread_functions(s), BoundFrom::next_object);
    // Not one pointer kept from the incomplete weak set.
    expect_real_functions();
    // The bound pointers are global, so the process's own sources are put back before another test
    // uses them.
    kst::aio::bind_thread_functions(kst::aio::process_sources());
}

TEST(ThreadBinding, IncompleteSourcesGiveAllSubstitutes) {
    // The names are the first, one from the middle and the last of the table above, so a binder
    // that stopped checking early, or skipped an end, would be caught.
    for (const char *missing : {"pthread_self", "pthread_mutex_unlock", "pthread_equal"}) {
        ThreadFunctionSources s = kst::aio::process_sources();
        // One null entry makes the weak set incomplete, which sends the binder on to next_object,
        // where the withheld name fails it too.
        s.weak[10] = nullptr;
        s.next_object = fake_next_object;
        missing_name = missing;
        EXPECT_EQ(kst::aio::bind_thread_functions(s), BoundFrom::substitutes) << missing;
        expect_substitutes();
    }
    kst::aio::bind_thread_functions(kst::aio::process_sources());
    expect_real_functions();
}

void *note_run(void *arg) {
    ++*static_cast<int *>(arg);
    return nullptr;
}

TEST(ThreadBinding, SubstitutesRunAThreadSynchronously) {
    ThreadFunctionSources s = kst::aio::process_sources();
    s.weak[0] = nullptr;
    // With a weak entry also null, neither source can supply the functions, and only the
    // substitutes remain.
    s.next_object = nullptr;
    ASSERT_EQ(kst::aio::bind_thread_functions(s), BoundFrom::substitutes);
    int runs = 0;
    pthread_t id = 0;
    EXPECT_EQ(pthread_create_ptr(&id, nullptr, note_run, &runs), 0);
    // Read without a join: the substitute calls the routine inside create, so the count is already
    // final.
    EXPECT_EQ(runs, 1);
    // The routine ran on the calling thread, so the id that create stored is the caller's own. A
    // real second thread would have a different one.
    EXPECT_EQ(pthread_equal_ptr(id, pthread_self_ptr()), 1);
    kst::aio::bind_thread_functions(kst::aio::process_sources());
}

}  // namespace
