// The coarray run-time's entries are called only when bound; here this
// program binds them (the library's references are weak).
#include <gtest/gtest.h>

#include "for_core.h"
#include "support/child.h"

namespace {

// Stands in for the coarray run-time: the two extern "C" entries record their arguments in these
// variables, and the tests then read them back. Each test runs in a child process, so the counters
// start from their initial values and the library's argument state is not carried from one test to
// the next. Start-up through for_rtl_init_ comes before the exit handler, which passes its flag
// and status to the finaliser.
int init_calls = 0;
int *seen_argc = nullptr;
void (*seen_diagnostic)(int, int, ...) = nullptr;
char *replacement[] = {const_cast<char *>("image"), nullptr};
int finalize_flag = -1, finalize_status = -1;

}  // namespace

extern "C" void for_rtl_ZUMA_INIT(int *argc, char ***argv, void (*diagnostic)(int, int, ...)) {
    ++init_calls;
    seen_argc = argc;
    seen_diagnostic = diagnostic;
    *argv = replacement;
}

extern "C" void for_rtl_ZUMA_FINALIZE(int error_flag, int status) {
    finalize_flag = error_flag;
    finalize_status = status;
}

namespace {

// Leaves the child at once with a code that names the failed check, since the parent sees only the
// exit status.
#define CHECK(cond, code)         \
    do {                          \
        if (!(cond)) _exit(code); \
    } while (0)

TEST(CoarrayRuntime, InitialiserMayReplaceArgv) {
    auto r = kst::test::run_in_child([] {
        int argc = 1;
        char *argv[] = {const_cast<char *>("prog"), nullptr};
        for_rtl_init_(&argc, argv);
        CHECK(init_calls == 1 && seen_argc == &argc, 10);
        CHECK(seen_diagnostic == for__issue_diagnostic, 11);
        CHECK(for__a_argv == replacement && for__l_argc == 1, 12);
        CHECK(for__exit_handler(1, 7) == 7, 13);
        CHECK(finalize_flag == 1 && finalize_status == 7, 14);
    });
    EXPECT_EQ(r.exit_status, 0);
}

TEST(CoarrayRuntime, CalledWithArgvAloneNotWithNeither) {
    auto r = kst::test::run_in_child([] {
        char *argv[] = {const_cast<char *>("prog"), nullptr};
        for_rtl_init_(nullptr, argv);
        CHECK(init_calls == 1 && seen_argc == nullptr, 10);
        CHECK(for__a_argv == nullptr && for__l_argc == 0, 11);
        // With both pointers null the initialiser is skipped, so the count stays at 1 from the
        // call before.
        for_rtl_init_(nullptr, nullptr);
        CHECK(init_calls == 1, 12);
    });
    EXPECT_EQ(r.exit_status, 0);
}

}  // namespace
