// The unit table through the library as compiled code reaches it: the exit
// handler's walk closes and removes every unit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "for_core.h"
#include "for_units.h"
#include "lub.h"
#include "support/child.h"

using kst::test::run_in_child;

namespace {

#define CHECK(cond, code)         \
    do {                          \
        if (!(cond)) _exit(code); \
    } while (0)

std::string units_in_table() {
    std::string out;
    lub *b = nullptr;
    int context = -1;
    for (int n = 0; n < 1000; ++n) {
        int rc = for__get_next_lub(&b, &context, FOR_STMT_INQUIRE);
        if (rc == 40) {  // held by this thread: listed, not taken
            out += std::to_string(b->lub_q_unit) + "* ";
            continue;
        }
        if (rc != 0 || context == -1) break;
        out += std::to_string(b->lub_q_unit) + " ";
        for__release_lun(static_cast<int>(b->lub_q_unit));
    }
    return out;
}

// Connects a unit's block to an open descriptor, as a connection would.
int connect_to_null(lub *b) {
    int fd = open("/dev/null", O_WRONLY);
    b->lub_l_fd = fd;
    b->lub_b_flags_open |= LUB_OPEN_CONNECTED;
    return fd;
}

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(ExitWalk, ClosesAndRemovesEveryUnit) {
    auto r = run_in_child([] {
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        // Units of every kind, three of them in one bucket (100, 621, -11).
        const int units[] = {10, 100, 621, -11, -129, 70000};
        int fds[6];
        int i = 0;
        for (int u : units) {
            lub *b = nullptr;
            CHECK(for__acquire_lun(u, &b, nullptr, u < -6 ? FOR_STMT_OPEN_NEWUNIT : FOR_STMT_OPEN) == 0, 1);
            fds[i++] = connect_to_null(b);
            // The exiting thread still holds the last one (a STOP mid-statement).
            if (u != 70000) for__release_lun(u);
        }
        CHECK(units_in_table() == "-4 -3 -2 -1 0 5 6 10 100 621 -11 70000* -129 ", 2);
        for__exit_handler(0, 0);
        for (int fd : fds) CHECK(!is_open(fd), 3);
        CHECK(units_in_table() == "-4 -3 -2 -1 0 5 6 ", 4);
        // The walk runs once.
        CHECK(for__l_exit_hand_decl == 0, 5);
    });
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

}  // namespace
