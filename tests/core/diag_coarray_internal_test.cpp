// The diagnostic display in a coarray program.  This program binds the
// coarray run-time's entries; they act only when a test asks them to, so the
// other tests of this program see an ordinary one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "for_core.h"
#include "support/child.h"

// Supplies coarray entries steered by environment variables, and checks what the diagnostic
// display then writes. A test sets the variables in ChildOptions and issues a message in a child
// process, so this process's environment stays unchanged. The abort entry prints to standard
// output while the message goes to standard error, which lets a test compare the two separately.
// An unset image variable yields image 0.
extern "C" int for_rtl_THIS_IMAGE(void) {
    const char *v = std::getenv("KST_TEST_IMAGE");
    return v ? std::atoi(v) : 0;
}

extern "C" void for_rtl_ZUMA_ABORT(const char *text) {
    // A null text prints as "null", so that a call without a message can be told from no call.
    if (std::getenv("KST_TEST_SHOW_ABORT")) std::printf("abort(%s)", text ? text : "null");
}

extern "C" int for_rtl_ZUMA_PROBABLY_ABORT(void) { return std::getenv("KST_TEST_PROBABLY_ABORT") != nullptr; }

namespace {

using kst::test::ChildOptions;
using kst::test::run_in_child;

ChildOptions image(const char *n) {
    ChildOptions o;
    o.env["KST_TEST_IMAGE"] = n;
    return o;
}

TEST(CoarrayDisplay, ImageLineFollowsTheMessage) {
    auto r = run_in_child([] { for__issue_diagnostic(525, 0); }, image("3"));
    EXPECT_EQ(r.err, "kavrun: warning (525): IEEE_DIVIDE_BY_ZERO is signaling\nIn coarray image 3\n");
    auto o = image("3");
    // The stack-trace setting also suppresses the image line, though the image number is still 3.
    o.env["FOR_DISABLE_STACK_TRACE"] = "1";
    r = run_in_child([] { for__issue_diagnostic(525, 0); }, o);
    EXPECT_EQ(r.err, "kavrun: warning (525): IEEE_DIVIDE_BY_ZERO is signaling\n");
    r = run_in_child([] { std::printf("%d", for__this_image_number_or_zero()); }, image("4"));
    EXPECT_EQ(r.out, "4");
}

TEST(CoarrayDisplay, RuntimeReceivesEveryMessage) {
    auto o = image("2");
    o.env["KST_TEST_SHOW_ABORT"] = "1";
    auto r = run_in_child([] { for__issue_diagnostic(521, 0); }, o);
    EXPECT_EQ(r.out, "abort(kavrun: info (521): Stop - Program terminated.\nIn coarray image 2\n)");
    EXPECT_EQ(r.err, "kavrun: info (521): Stop - Program terminated.\nIn coarray image 2\n");
}

TEST(CoarrayDisplay, SigtermWhileImagesGoDownIsNeitherShownNorLogged) {
    auto o = image("2");
    o.env["KST_TEST_SHOW_ABORT"] = "1";
    o.env["KST_TEST_PROBABLY_ABORT"] = "1";
    auto r = run_in_child([] {
        for__issue_diagnostic(78, 0);
        // Shows that control came back from the call, so message 78 did not end the child in this
        // state.
        std::printf("|returned");
    }, o);
    EXPECT_EQ(r.out, "abort(null)|returned");
    EXPECT_EQ(r.err, "");
}

}  // namespace
