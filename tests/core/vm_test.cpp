// Memory primitives: sizes, the realloc fallback, the freeing switch and the
// deferral of signals that arrive inside the allocator.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "for_core.h"
#include "support/child.h"

using kst::test::run_in_child;

// The allocator is replaced in this program (pass-through unless a test arms
// it) so that a failing realloc and a signal inside malloc can be staged.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define KST_ALLOC_HOOKS 1
// Checks allocation, reallocation, freeing and the deferral of signals raised while the allocator
// runs. Outside sanitizer builds the program's own malloc, realloc and free forward to glibc's
// __libc_ entry points, and a few globals make realloc fail, raise signals inside malloc or count
// the frees of one block. Tests that arm these globals do so in a child process, so changed state,
// installed handlers and disabled freeing end with that child. The child reports through its exit
// status, where different codes mark different failed steps, or through its output.
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);

namespace {
volatile bool fail_realloc = false;
volatile bool mark_after_raise = false;
// Signals that the next malloc call raises, in slot order; 0 marks an empty slot.
volatile int raise_in_malloc[2] = {0, 0};
void *volatile watched_block = nullptr;
volatile int watched_frees = 0;
}  // namespace

extern "C" void *malloc(size_t n) {
    for (int i = 0; i < 2; ++i) {
        int s = raise_in_malloc[i];
        if (s != 0) {
            // The slot is emptied before the raise, so a malloc call made from within the handler
            // does not raise the same signal again.
            raise_in_malloc[i] = 0;
            raise(s);
            // Reached only if the handler returned into malloc. write is used because stdio could
            // itself allocate.
            if (mark_after_raise) (void)!write(1, "A", 1);
        }
    }
    return __libc_malloc(n);
}
extern "C" void *realloc(void *p, size_t n) { return fail_realloc ? nullptr : __libc_realloc(p, n); }
extern "C" void free(void *p) {
    // The null test keeps free(nullptr) from being counted while no block is watched.
    if (p != nullptr && p == watched_block) watched_frees = watched_frees + 1;
    __libc_free(p);
}
#endif

#ifdef __SANITIZE_ADDRESS__
// Impossible sizes must fail as in a plain program, and the signal tests of
// this program expect the dispositions a plain program starts with.
extern "C" const char *__asan_default_options() {
    // With allocator_may_return_null a huge request yields null instead of ending the program, and
    // the handle_ entries keep the sanitizer from installing its own signal handlers.
    return "allocator_may_return_null=1:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:"
           "handle_sigill=0:handle_abort=0:use_sigaltstack=0";
}
#endif

namespace {

TEST(GetVm, SizesAndFailures) {
    struct Case { int64_t size; int status; bool null; };
    const Case cases[] = {
        {0, 0, true}, {-1, 41, true}, {INT64_MIN, 41, true}, {INT64_MAX, 41, true}, {1, 0, false}, {4096, 0, false},
    };
    for (const auto &c : cases) {
        // Starts as a non-null value, so a null afterwards proves that the call wrote it, for size
        // 0 and for failures too.
        void *p = reinterpret_cast<void *>(1);
        EXPECT_EQ(for__get_vm(c.size, 0, &p), c.status) << c.size;
        EXPECT_EQ(p == nullptr, c.null) << c.size;
        EXPECT_EQ(for__free_vm(p), 0);
    }
    EXPECT_EQ(for__free_vm(nullptr), 0);
}

TEST(ReallocVm, GrowsAndKeepsContents) {
    void *p = nullptr;
    ASSERT_EQ(for__get_vm(10, 0, &p), 0);
    std::memcpy(p, "0123456789", 10);
    ASSERT_EQ(for__realloc_vm(1 << 20, &p, 10), 0);
    EXPECT_EQ(std::memcmp(p, "0123456789", 10), 0);
    for__free_vm(p);
}

TEST(ReallocVm, FromNullBlockAllocates) {
    void *p = nullptr;
    ASSERT_EQ(for__realloc_vm(32, &p, 0), 0);
    ASSERT_NE(p, nullptr);
    for__free_vm(p);
}

TEST(ReallocVm, BothAttemptsFailingLeaveBlockIntact) {
    void *p = nullptr;
    ASSERT_EQ(for__get_vm(8, 0, &p), 0);
    std::memcpy(p, "abcdefgh", 8);
    void *before = p;
    EXPECT_EQ(for__realloc_vm(INT64_MAX, &p, 8), 41);
    // After a failure the caller still owns the old block: the pointer is unchanged, the contents
    // are intact, and the single free at the end is still due.
    EXPECT_EQ(p, before);
    EXPECT_EQ(for__realloc_vm(-5, &p, 8), 41);
    EXPECT_EQ(p, before);
    EXPECT_EQ(std::memcmp(p, "abcdefgh", 8), 0);
    for__free_vm(p);
}

#ifdef KST_ALLOC_HOOKS
TEST(ReallocVm, FallbackCopiesTheSmallerSizeAndFreesOnce) {
    struct Case { int64_t old_size, new_size; };
    // One case grows and one shrinks. 16 to 64 must copy 16 bytes, and 64 to 24 must copy 24; the
    // larger size would overrun the old block in the first case and the new one in the second.
    for (const auto &c : {Case{16, 64}, Case{64, 24}}) {
        auto r = run_in_child([c] {
            void *p = nullptr;
            if (for__get_vm(c.old_size, 0, &p) != 0) _exit(10);
            std::vector<unsigned char> pattern(c.old_size);
            // Multiplying by 7 gives every one of the up to 64 bytes a different value (1, 8, 15,
            // ...), so a shifted or partial copy shows.
            for (int64_t i = 0; i < c.old_size; ++i) pattern[i] = static_cast<unsigned char>(i * 7 + 1);
            std::memcpy(p, pattern.data(), c.old_size);
            // The watch and the failure are armed only after the block and the pattern exist, so
            // they affect just the call under test.
            watched_block = p;
            fail_realloc = true;
            int rc = for__realloc_vm(c.new_size, &p, c.old_size);
            fail_realloc = false;
            // With realloc returning null, success can only come from a new block, so the address
            // must have changed.
            if (rc != 0 || p == watched_block) _exit(11);
            if (watched_frees != 1) _exit(12);
            int64_t keep = std::min(c.old_size, c.new_size);
            if (std::memcmp(p, pattern.data(), keep) != 0) _exit(13);
            for__free_vm(p);
        });
        EXPECT_EQ(r.exit_status, 0) << c.old_size << "->" << c.new_size;
    }
}

TEST(ReallocVm, ToZeroReleasesOnceAndGivesNull) {
    auto r = run_in_child([] {
        void *p = nullptr;
        if (for__get_vm(100, 0, &p) != 0) _exit(10);
        watched_block = p;
        if (for__realloc_vm(0, &p, 100) != 0) _exit(11);
        if (p != nullptr) _exit(12);
        if (watched_frees != 1) _exit(13);
    });
    EXPECT_EQ(r.exit_status, 0);
}

TEST(FreeVm, DisabledFreeingKeepsBlocks) {
    auto r = run_in_child([] {
        void *p = nullptr;
        if (for__get_vm(64, 0, &p) != 0) _exit(10);
        std::memset(p, 'x', 64);
        for__disable_vm();
        // Once freeing is disabled, for__free_vm still returns 0 but must not reach free, which is
        // why the last byte can still be read below.
        watched_block = p;
        if (for__free_vm(p) != 0) _exit(11);
        if (watched_frees != 0) _exit(12);
        if (static_cast<char *>(p)[63] != 'x') _exit(13);
    });
    EXPECT_EQ(r.exit_status, 0);
}

// Records what the handler decided for each arrival: 'd' deferred, 'h' handled.
char decisions[16];
int decision_count = 0;
bool clear_on_usr2 = false;

// A result of 0 means the signal arrived inside the allocator and will be sent again, so the
// handler only notes it. Any other result means it has to act now.
void recording_handler(int s, siginfo_t *, void *) {
    bool deferred = for__set_signal_ops_during_vm(s) == 0;
    if (deferred && clear_on_usr2 && s == SIGUSR2) {
        // Takes back the deferral just recorded. An earlier deferred SIGUSR1 stays pending, as the
        // expected "d1h2h1" shows.
        for__clear_signal_ops_during_vm();
        deferred = false;
    }
    // Each arrival takes two characters. The tests cause at most four arrivals, so the zeros left
    // in the static array end the string for fputs.
    if (decision_count < 15) {
        decisions[decision_count++] = deferred ? 'd' : 'h';
        decisions[decision_count++] = s == SIGUSR1 ? '1' : '2';
    }
}

void install_recorder() {
    struct sigaction sa {};
    sa.sa_sigaction = recording_handler;
    // SA_NODEFER and the empty mask leave both signals unblocked while the handler runs, so the
    // kernel holds neither back and the record follows the order of the raises.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, nullptr);
    sigaction(SIGUSR2, &sa, nullptr);
}

TEST(SignalDeferral, EverySignalInsideTheAllocatorIsSentAgainAfterIt) {
    auto r = run_in_child([] {
        install_recorder();
        // Armed after the recorder is installed, because the next malloc call of any kind uses up
        // the slots.
        raise_in_malloc[0] = SIGUSR1;
        raise_in_malloc[1] = SIGUSR2;
        void *p = nullptr;
        for__get_vm(24, 0, &p);
        std::fputs(decisions, stdout);
        for__free_vm(p);
    });
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // Both deferred inside malloc, then both delivered again and handled.
    EXPECT_EQ(r.out, "d1d2h1h2");
}

TEST(SignalDeferral, StartupHandlerDefersUntilTheAllocatorReturns) {
    auto r = run_in_child([] {
        int argc = 1;
        char *argv[] = {const_cast<char *>("prog"), nullptr};
        // The test installs no handler itself, so the one that answers SIGTERM has to come from
        // this call.
        for_rtl_init_(&argc, argv);
        mark_after_raise = true;
        raise_in_malloc[0] = SIGTERM;
        void *p = nullptr;
        for__get_vm(24, 0, &p);
        (void)!write(1, "B", 1);  // not reached: the signal is sent again on return
    });
    // Sent again, it is reported and ends the program.
    ASSERT_TRUE(r.exited) << r.signal;
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err.rfind("kavrun: error (78): process killed (SIGTERM)\n", 0), 0u) << r.err;
    // The lone "A" shows that the handler returned into malloc the first time, and the missing "B"
    // that the program ended before for__get_vm returned to its caller.
    EXPECT_EQ(r.out, "A");
}

TEST(SignalDeferral, TakenBackSignalIsNotSentAgain) {
    auto r = run_in_child([] {
        install_recorder();
        clear_on_usr2 = true;
        raise_in_malloc[0] = SIGUSR1;
        raise_in_malloc[1] = SIGUSR2;
        void *p = nullptr;
        for__get_vm(24, 0, &p);
        std::fputs(decisions, stdout);
        for__free_vm(p);
    });
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "d1h2h1");
}
#endif

TEST(SignalDeferral, OutsideTheAllocatorTheHandlerActsAtOnce) {
    // A result of 1 tells the handler that no allocator call is in progress and nothing was
    // deferred.
    EXPECT_EQ(for__set_signal_ops_during_vm(SIGUSR1), 1);
    for__clear_signal_ops_during_vm();  // nothing deferred: no effect
    void *p = nullptr;
    EXPECT_EQ(for__get_vm(8, 0, &p), 0);
    for__free_vm(p);
}

}  // namespace
