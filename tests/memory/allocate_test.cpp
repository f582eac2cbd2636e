// ALLOCATE and DEALLOCATE through the exported entries: sizes, alignment,
// errors with and without STAT=, filling, and the choice of allocator with
// the optional allocators absent (this process) and present (the test
// binary run again with them preloaded).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kestrin.h"
#include "support/child.h"

using kst::test::ChildOptions;
using kst::test::run_in_child;
using kst::test::run_program;

// A request larger than the machine must come back as a failure, under
// AddressSanitizer too.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

constexpr uint32_t kStat = 0x1, kCannot = 0x4, kPage = 0x8, kOverflow = 0x10, kSharable = 0x20, kFastmem = 0x80,
                   kPreferKmp = 0x100, kOmp = 0x2000000;
constexpr uint32_t align_exp(uint32_t e) { return e << 16; }
constexpr uint32_t omp_code(uint32_t c) { return c << 21; }

bool aligned(const void *p, uintptr_t a) { return (reinterpret_cast<uintptr_t>(p) & (a - 1)) == 0; }

TEST(Allocate, SizesAndAlignment) {
    void *a = nullptr, *b = nullptr;
    ASSERT_EQ(for_allocate(0, &a, kStat), 0);
    ASSERT_EQ(for_allocate(0, &b, kStat), 0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_TRUE(aligned(a, 32));
    for_deallocate(a, 0);
    for_deallocate(b, 0);

    struct {
        uint32_t flags;
        uintptr_t want;
    } cases[] = {{align_exp(3), 32}, {align_exp(12), 4096}, {align_exp(21), 1 << 21}, {kPage, 4096}};
    for (auto c : cases) {
        void *p = nullptr;
        ASSERT_EQ(for_allocate(100, &p, c.flags | kStat), 0);
        EXPECT_TRUE(aligned(p, c.want)) << c.want;
        std::memset(p, 1, 100);
        EXPECT_EQ(for_deallocate(p, c.flags), 0);
    }
}

// Blocks given back are handed out again, but only for a request they can
// hold, and a block of an aligned request is never handed out as a plain one.
TEST(Allocate, GivenBackBlocksServeOnlyRequestsTheyHold) {
    struct {
        int64_t first, second;
    } pairs[] = {{1, 32}, {32, 33}, {33, 64}, {800, 800}, {1000, 1024}, {1024, 1025}};
    for (auto c : pairs) {
        void *a = nullptr, *b = nullptr;
        ASSERT_EQ(for_alloc_allocatable(c.first, &a, kStat), 0);
        std::memset(a, 1, static_cast<size_t>(c.first));
        ASSERT_EQ(for_dealloc_allocatable(a, kStat), 0);
        ASSERT_EQ(for_alloc_allocatable(c.second, &b, kStat), 0);
        EXPECT_TRUE(aligned(b, 32));
        std::memset(b, 2, static_cast<size_t>(c.second));
        // The first block is still held for its own class: the second, of a
        // larger class, cannot be it.
        if ((c.first + 31) / 32 != (c.second + 31) / 32) {
            EXPECT_NE(a, b) << c.first << " " << c.second;
        }
        ASSERT_EQ(for_dealloc_allocatable(b, kStat), 0);
    }
    // 64-byte aligned storage given back by a plain DEALLOCATE goes to the
    // heap, so later plain requests keep 32-byte alignment and full size.
    for (int round = 0; round < 8; ++round) {
        void *p = nullptr;
        ASSERT_EQ(for_allocate(100, &p, align_exp(6) | kStat), 0);
        EXPECT_TRUE(aligned(p, 64));
        ASSERT_EQ(for_deallocate(p, 0), 0);
        void *q = nullptr;
        ASSERT_EQ(for_allocate(1024, &q, kStat), 0);
        std::memset(q, 3, 1024);
        EXPECT_TRUE(aligned(q, 32));
        ASSERT_EQ(for_deallocate(q, 0), 0);
    }
}

TEST(Allocate, FailuresWithStatReturnTheirNumber) {
    void *keep = reinterpret_cast<void *>(0x1234);
    void *w = keep;
    EXPECT_EQ(for_allocate(100, &w, kOverflow | kStat), 179);
    EXPECT_EQ(w, keep);
    EXPECT_EQ(for_allocate(-8, &w, kStat), 179);
    EXPECT_EQ(for_alloc_allocatable(100, &w, kStat), 151);   // already allocated
    EXPECT_EQ(w, keep);
    w = keep;
    EXPECT_EQ(for_allocate(INT64_MAX, &w, kStat), 41);   // larger than the machine
    EXPECT_EQ(w, nullptr);
    w = keep;
    EXPECT_EQ(for_allocate(16, &w, align_exp(31) | kStat), 41);   // alignment past what we give
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(for_dealloc_allocatable(nullptr, kStat), 153);
    EXPECT_EQ(for_dealloc_allocatable(keep, kCannot | kStat), 173);
    EXPECT_EQ(for_deallocate(keep, kCannot | kStat), 173);

    uint32_t r32 = 77;
    EXPECT_EQ(for_check_mult_overflow(&r32, 2, 65536u, 65536u), 1);
    EXPECT_EQ(r32, 77u);
    EXPECT_EQ(for_check_mult_overflow(&r32, 2, 65535u, 65537u), 0);
    EXPECT_EQ(r32, 4294967295u);
    EXPECT_EQ(for_check_mult_overflow(&r32, 0), 0);
    EXPECT_EQ(r32, 0u);
    uint64_t r64 = 0;
    EXPECT_EQ(for_check_mult_overflow64(&r64, 3, UINT64_C(1) << 20, UINT64_C(1) << 20, UINT64_C(1) << 23), 0);
    EXPECT_EQ(r64, UINT64_C(1) << 63);
    EXPECT_EQ(for_check_mult_overflow64(&r64, 2, UINT64_C(1) << 32, UINT64_C(1) << 32), 1);
}

TEST(Allocate, FailuresWithoutStatEndTheProgramWithTheirMessage) {
    struct Case {
        void (*body)();
        const char *text;
    } cases[] = {
        {[] {
             void *w = nullptr;
             for_allocate(INT64_MAX / 2, &w, 0);
         },
         "kavrun: severe (41): insufficient virtual memory"},
        {[] {
             void *w = nullptr;
             for_allocate(8, &w, kOverflow);
         },
         "Cannot allocate array - overflow on array size calculation."},
        {[] {
             void *w = &w;
             for_alloc_allocatable(8, &w, 0);
         },
         "allocatable array is already allocated"},
        {[] { for_dealloc_allocatable(nullptr, 0); }, "allocatable array or pointer is not allocated"},
        {[] {
             int x;
             for_dealloc_allocatable(&x, kCannot);
         },
         "A pointer passed to DEALLOCATE points to an object that cannot be deallocated"},
        {[] {
             char v[3] = {1, 2, 3}, a[9];
             for_array_initialize(a, 3, 3, v);
         },
         "severe (48)"},
    };
    for (const Case &c : cases) {
        auto r = run_in_child(c.body);
        ASSERT_TRUE(r.exited) << c.text;
        EXPECT_NE(r.exit_status, 0) << c.text;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
}

TEST(Allocate, FillAndAllocateWithInitialValue) {
    unsigned char zero16[16] = {}, negzero16[16] = {};
    negzero16[15] = 0x80;   // REAL(16) -0.0
    unsigned char a[5][16];
    std::memset(a, 0x55, sizeof a);
    EXPECT_EQ(for_array_initialize(a, 16, 5, zero16), 0);
    for (auto &e : a) EXPECT_EQ(std::memcmp(e, zero16, 16), 0);
    EXPECT_EQ(for_array_initialize(a, 16, 5, negzero16), 0);
    for (auto &e : a) EXPECT_EQ(std::memcmp(e, negzero16, 16), 0);
    char c = 'x', s[7] = "abcdef";
    EXPECT_EQ(for_array_initialize(s, 1, 3, &c), 0);
    EXPECT_STREQ(s, "xxxdef");

    // The new storage is filled, not the word that holds its address.
    void *w = nullptr;
    const int64_t v = -3;
    ASSERT_EQ(for_alloc_and_init(8 * 1000, &w, kStat, 8, &v, 1), 0);
    auto *p = static_cast<int64_t *>(w);
    EXPECT_EQ(p[0], -3);
    EXPECT_EQ(p[999], -3);
    for_dealloc_allocatable(w, 0);
}

TEST(Allocate, FastmemWithoutTheLibrary) {
    ASSERT_EQ(for_get_hbw_availability(), 2);
    // Policy 2: a warning, then our own heap.
    auto r = run_in_child([] {
        for_set_fastmem_policy(2);
        void *w = nullptr;
        if (for_allocate(64, &w, kFastmem | kStat) != 0 || !w) std::_Exit(3);
        for_deallocate(w, kFastmem);
        // The OpenMP allocator code 1 is FASTMEM too.
        if (for_allocate(64, &w, omp_code(1) | kStat) != 0 || !w) std::_Exit(4);
        for_deallocate(w, omp_code(1));
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.err.find("warning (183)"), std::string::npos) << r.err;

    int old = for_set_fastmem_policy(1);
    void *w = &w;
    EXPECT_EQ(for_allocate(64, &w, kFastmem | kStat), 184);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(for_set_fastmem_policy(0), 1);   // 0 only reads
    for_set_fastmem_policy(3);
    ASSERT_EQ(for_allocate(64, &w, kFastmem | kStat), 0);
    for_deallocate(w, kFastmem);
    for_set_fastmem_policy(old);

    // Without an OpenMP run-time every request comes from our own heap.
    for (uint32_t f : {kSharable, kSharable | kPreferKmp, kOmp | omp_code(2), kOmp | omp_code(15)}) {
        ASSERT_EQ(for_allocate_handle(64, &w, f | kStat, nullptr), 0);
        EXPECT_EQ(for_deallocate_handle(w, f, nullptr), 0);
    }
}

// ---- the same entries with the optional allocators preloaded -------------------------

struct StandinCounts {
    int allocs[4];
    int frees[4];
    int mismatched;
    int last_alignment;
    int hbw_policy;
};
enum { kHbw, kKmp, kSharableAlloc, kKmpc };

const char *preloaded() { return std::getenv("KESTRIN_TEST_PRELOADED"); }

// Runs this binary again with a library preloaded, for one test.
void run_preloaded(const char *library, const char *what, const char *test, bool no_kmp = false) {
    if (library[0] == 0) GTEST_SKIP() << what << " is not installed";
    ChildOptions o;
    if (no_kmp) o.env["FOR_DISABLE_KMP_MALLOC"] = "yes";
    o.env["LD_PRELOAD"] = library;
    o.env["KESTRIN_TEST_PRELOADED"] = what;
    o.env["ASAN_OPTIONS"] = "verify_asan_link_order=0:allocator_may_return_null=1:detect_leaks=0";
    auto r = run_program({"/proc/self/exe", std::string("--gtest_filter=Preloaded.") + test}, o);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

TEST(AllocatorChoice, WithStandIns) { run_preloaded(KESTRIN_ALLOC_STANDIN, "standin", "StandIns"); }
TEST(AllocatorChoice, WithStandInsAndTheRuntimeAllocatorDisabled) {
    run_preloaded(KESTRIN_ALLOC_STANDIN, "standin-nokmp", "StandInsNoKmp", true);
}
TEST(AllocatorChoice, WithMemkind) { run_preloaded(KESTRIN_MEMKIND_LIB, "memkind", "Memkind"); }
TEST(AllocatorChoice, WithOpenMPRuntime) { run_preloaded(KESTRIN_OMP_LIB, "omp", "OpenMPRuntime"); }

TEST(Preloaded, StandIns) {
    if (!preloaded() || std::strcmp(preloaded(), "standin") != 0) GTEST_SKIP() << "runs preloaded";
    auto *c = static_cast<StandinCounts *>(dlsym(RTLD_DEFAULT, "standin_counts"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(for_get_hbw_availability(), 1);
    struct Case {
        uint32_t flags;
        int kind;
    } cases[] = {
        {0, kKmp},                          // an OpenMP run-time's aligned allocator by default
        {align_exp(12), kKmp},
        {kFastmem, kHbw},
        {omp_code(1), kHbw},
        {kSharable, kSharableAlloc},
        {kSharable | kPreferKmp, kSharableAlloc},
        {kOmp | omp_code(2), kKmpc},
        {kOmp | omp_code(15), kKmpc},
    };
    for (const Case &k : cases) {
        StandinCounts before = *c;
        void *w = nullptr;
        ASSERT_EQ(for_allocate_handle(200, &w, k.flags | kStat, reinterpret_cast<void *>(1)), 0);
        EXPECT_EQ(c->allocs[k.kind], before.allocs[k.kind] + 1) << std::hex << k.flags;
        EXPECT_EQ(for_deallocate_handle(w, k.flags, reinterpret_cast<void *>(1)), 0);
        EXPECT_EQ(c->frees[k.kind], before.frees[k.kind] + 1) << std::hex << k.flags;
    }
    void *w = nullptr;
    ASSERT_EQ(for_allocate(10, &w, align_exp(12) | kStat), 0);
    EXPECT_EQ(c->last_alignment, 4096);
    for_deallocate(w, 0);
    EXPECT_EQ(c->mismatched, 0);
}

// FOR_DISABLE_KMP_MALLOC keeps ordinary ALLOCATEs on our own heap; an
// explicit OpenMP allocator still goes to the run-time.
TEST(Preloaded, StandInsNoKmp) {
    if (!preloaded() || std::strcmp(preloaded(), "standin-nokmp") != 0) GTEST_SKIP() << "runs preloaded";
    auto *c = static_cast<StandinCounts *>(dlsym(RTLD_DEFAULT, "standin_counts"));
    ASSERT_NE(c, nullptr);
    void *w = nullptr;
    for (uint32_t f : {0u, kSharable}) {
        ASSERT_EQ(for_allocate(64, &w, f | kStat), 0);
        for_deallocate(w, f);
    }
    EXPECT_EQ(c->allocs[kKmp] + c->allocs[kSharableAlloc], 0);
    ASSERT_EQ(for_allocate(64, &w, kOmp | omp_code(3) | kStat), 0);
    for_deallocate(w, kOmp | omp_code(3));
    EXPECT_EQ(c->allocs[kKmpc], 1);
    EXPECT_EQ(c->frees[kKmpc], 1);
}

TEST(Preloaded, Memkind) {
    if (!preloaded() || std::strcmp(preloaded(), "memkind") != 0) GTEST_SKIP() << "runs preloaded";
    // The library is there; high-bandwidth memory is not on this machine.
    const int avail = for_get_hbw_availability();
    ASSERT_TRUE(avail == 1 || avail == 3) << avail;
    void *w = &w;
    for_set_fastmem_policy(1);
    const int rc = for_allocate(64, &w, kFastmem | kStat);
    if (avail == 3) {
        EXPECT_EQ(rc, 186);
        EXPECT_EQ(w, nullptr);
        for_set_fastmem_policy(3);
        ASSERT_EQ(for_allocate(64, &w, kFastmem | kStat), 0);
    }
    std::memset(w, 0, 64);
    EXPECT_EQ(for_deallocate(w, kFastmem), 0);
}

TEST(Preloaded, OpenMPRuntime) {
    if (!preloaded() || std::strcmp(preloaded(), "omp") != 0) GTEST_SKIP() << "runs preloaded";
    // Storage from the run-time goes back to it: a mismatched free would
    // end this process.
    for (uint32_t f : {0u, align_exp(12), kOmp | omp_code(1), kOmp | omp_code(0), kSharable | kPreferKmp}) {
        void *w = nullptr;
        ASSERT_EQ(for_allocate(1000, &w, f | kStat), 0) << f;
        std::memset(w, 1, 1000);
        EXPECT_TRUE(aligned(w, (f & align_exp(12)) ? 4096 : 32)) << f;
        EXPECT_EQ(for_deallocate(w, f), 0);
    }
}

}  // namespace
