// Dynamic COMMON through f90_dyncom, in child processes: the blocks are
// process-wide and live until the process ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kestrin.h"
#include "support/child.h"

using kst::test::run_in_child;

namespace {

// The request block compiled code passes for one block.
struct Request1 {
    int64_t count = 1;
    const char *procedure;
    uint64_t options;
    const char *name;
    void **word;
    int64_t size;
};

void *declare(const char *procedure, const char *block, int64_t size, uint64_t options = 0) {
    void *word = nullptr;
    // The block's address comes back through &word, so word starts out null and declare returns
    // null if the call stores nothing there.
    Request1 r{1, procedure, options, block, &word, size};
    f90_dyncom(&r);
    return word;
}

// Set by hook and read in the same child; -1 would mean that the hook never ran.
int64_t granted = -1;
int hook(void **address, int64_t *size, const char *) {
    // Taken before the size is raised: a declare of 20 arrives here as 24, and the hook gives back
    // 88.
    granted = *size;
    *address = std::calloc(1, static_cast<size_t>(*size) + 64);
    *size += 64;
    return 0;
}

TEST(DynamicCommon, SharedBlocksFillAndTheHook) {
    auto r = run_in_child([] {
        void *a = declare("SUB1", "ABC", 100);
        std::memset(a, 7, 104);   // rounded up to a multiple of 8
        // Each failed check leaves with its own exit code, so the status the parent prints tells
        // which one it was.
        if (declare("SUB2", "ABC", 80) != a) std::_Exit(2);
        if (declare("SUB3", "abc", 8) == a) std::_Exit(3);   // names are case-sensitive
        auto *f = static_cast<unsigned char *>(declare("SUB4", "FILLED", 16, 1));
        for (int i = 0; i < 16; ++i)
            if (f[i] != 0x81) std::_Exit(4);
        if (!declare("SUB5", "EMPTY", 0)) std::_Exit(5);   // size 0 succeeds
        if (for__set_ftn_alloc(hook) != nullptr) std::_Exit(6);
        // The name must be new to the process, since the hook is expected to run for this declare.
        declare("SUB6", "HOOKED", 20);
        if (granted != 24) std::_Exit(7);
        if (for__set_ftn_alloc(nullptr) != hook) std::_Exit(8);
        // No hook is set any more. 80 is above the 24 requested but within the 88 granted, so this
        // succeeds only if the block's size is the one the hook wrote back.
        if (!declare("SUB7", "HOOKED", 80)) std::_Exit(9);   // the hook granted 88
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0) << r.err;
}

TEST(DynamicCommon, LargerRedeclarationEndsWithTheReport) {
    auto r = run_in_child([] {
        declare("FIRST", "ABC", 100);
        // The first declare made the block 104 bytes, so 200 cannot fit and the process has to end
        // here.
        declare("SECOND", "ABC", 200);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_NE(r.exit_status, 0);
    EXPECT_NE(r.err.find("Allocate Dynamic Common Error - Inconsistent Common Size"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" The current size of dynamic common ABC is 104"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" The declared size in procedure SECOND is 200 bytes"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("array not allocated"), std::string::npos) << r.err;
}

TEST(DynamicCommon, AllocationFailureEndsWithTheReport) {
    auto r = run_in_child([] {
        // Failure is signalled in every way the hook has: a null address, size 0 and a nonzero
        // result.
        for__set_ftn_alloc([](void **address, int64_t *size, const char *) {
            *address = nullptr;
            *size = 0;
            return 41;
        });
        declare("PROC", "BIG", 1000);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_NE(r.exit_status, 0);
    EXPECT_NE(r.err.find("Allocation Failure"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" The allocation of dynamic common BIG of size 1000 in procedure PROC failed"),
              std::string::npos)
        << r.err;
}

}  // namespace
