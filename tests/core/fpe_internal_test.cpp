// The kernel test of the x87 underflow trap and its effect, through the
// seam that takes the test's answer.
#include <gtest/gtest.h>

#include "fpe_regs.h"
#include "core/for_fpe.h"
#include "for_core.h"
#include "support/child.h"

namespace {

TEST(FpeKernelTest, ReleaseParsing) {
    struct Case { const char *sys, *release; bool ok; };
    const Case cases[] = {
        {"Linux", "2.6.32-754.el6", true}, {"Linux", "2.6", true},  {"Linux", "2.4.20", false},
        {"Linux", "2.10.1", true},         {"Linux", "3", true},    {"Linux", "2", false},
        {"Linux", "6.1.0-13-amd64", true}, {"Linux", "", false},    {"Linux", "1.99", false},
        {"FreeBSD", "13.2", false},        {"linux", "5.10", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kst::fpe::kernel_allows_x87_underflow(c.sys, c.release), c.ok) << c.sys << " " << c.release;
}

TEST(FpeKernelTest, OldKernelKeepsX87UnderflowMasked) {
    auto r = kst::test::run_in_child([] {
        kst::fpe::service(1, 1, 0x1, false);
        if ((kst::test::x87_control() & 0x10) == 0) _exit(10);
        if ((kst::test::mxcsr() & 0x800) != 0) _exit(11);
        if (kst::fpe::service(0, 0, 0, false) != 0x1) _exit(12);  // read from MXCSR
    });
    EXPECT_EQ(r.exit_status, 0);
}

}  // namespace
