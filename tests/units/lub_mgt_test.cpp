// Unit acquisition, release, removal and the walk over the unit table, each
// in a fresh child (the table is process-wide).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "for_core.h"
#include "for_units.h"
#include "lub.h"
#include "support/child.h"

using kst::test::ChildOptions;
using kst::test::run_in_child;

namespace {

// Drives the unit table through acquire, release, deallocate, walk, default connection and close,
// and checks the block fields after each step. Bodies run in a child, where CHECK ends the process
// with a code that names the failed condition, and the parent expects status 0. A statement's path
// is acquire, which finds or creates the block and locks it, then work on the block, then release,
// which unlocks it but leaves it in the table. A walk hands out its blocks locked too, so each one
// has to be released or deallocated before the next step.
#define CHECK(cond, code)         \
    do {                          \
        if (!(cond)) _exit(code); \
    } while (0)

// Yields the preconnection field as a small number: 0 for an ordinary unit, 1 for a preconnected
// one, 2 for a preconnected one that has an environment variable such as FORT0.
int kind_of(const lub *b) { return (b->lub_b_flags_open & LUB_OPEN_PRECONN) >> LUB_OPEN_PRECONN_SHIFT; }

// Lists the units in table order, each followed by a blank, so units 6 and 100 give "6 100 ". A
// failing step adds "error" and its code to what was collected, which keeps the units seen so far
// in the result.
std::string walk(int code = FOR_STMT_WALK) {
    std::string out;
    lub *b = nullptr;
    // Position -1 both starts a walk and marks its end, so it is tested only after a call.
    int position = -1;
    for (;;) {
        int rc = for__get_next_lub(&b, &position, code);
        if (rc != 0) return out + "error " + std::to_string(rc);
        if (position == -1) break;
        out += std::to_string(b->lub_q_unit) + " ";
        // The step returned this block held by the caller; without the release it would stay
        // locked after the walk.
        for__release_lun(static_cast<int>(b->lub_q_unit));
    }
    return out;
}

void expect_ok(const std::function<void()> &body, const ChildOptions &opts = {}) {
    auto r = run_in_child(body, opts);
    // Checked apart from the status, so a crash shows its signal number instead of a misleading
    // exit code.
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_status, 0) << r.err;
}

TEST(Preconnected, KindsFromTheEnvironment) {
    ChildOptions opts;
    opts.env["FORT6"] = "";
    opts.env["FORT5"] = std::nullopt;
    opts.env["FORT0"] = "/tmp/x";
    expect_ok([] {
        // The environment is consulted here, so the variables must already be in place when the
        // child starts.
        for__preconnected_units_create();
        CHECK(walk() == "-4 -3 -2 -1 0 5 6 ", 10);
        // Unit 0 has FORT0 set and gets kind 2; unit 5 has no variable and gets kind 1. The
        // negative units are kind 1 as well.
        const int expect[][2] = {{-4, 1}, {-3, 1}, {-2, 1}, {-1, 1}, {0, 2}, {5, 1}, {6, 2}};
        for (const auto &e : expect) {
            lub *b = nullptr;
            CHECK(for__acquire_lun(e[0], &b, nullptr, FOR_STMT_WALK) == 0, 11);
            // The code identifies the unit: -4 exits with 16 and 6 with 26, clear of the fixed
            // codes 10, 11 and 30.
            CHECK(b->lub_q_unit == e[0] && kind_of(b) == e[1], 20 + e[0]);
            CHECK(!(b->lub_b_flags_open & LUB_OPEN_CONNECTED), 30);
            for__release_lun(e[0]);
        }
    }, opts);
}

TEST(Acquire, CreatesUnconnectedBlocksAndRecordsTheStatement) {
    expect_ok([] {
        lub *b = nullptr;
        // Two words are needed because acquiring writes into the second one; a smaller object
        // would be overrun.
        void *statement[2] = {};  // the statement block: word 1 receives the unit
        // As in a program that has handed out no unit yet (tests before this
        // one may have, in the parent).
        for__l_exit_hand_decl = 0;
        CHECK(for__acquire_lun(10, &b, &statement, 5) == 0 && b != nullptr, 10);
        CHECK(b->lub_q_unit == 10 && b->lub_b_stmt_kind == 5, 11);
        // The block remembers the caller's statement block while the unit is held, and release
        // sets the pointer back to null.
        CHECK(reinterpret_cast<void *>(b->lub_a_stmt_block) == &statement, 12);
        CHECK(!(b->lub_b_flags_open & LUB_OPEN_CONNECTED) && kind_of(b) == 0, 13);
        CHECK(b->lub_b_flags_state & LUB_ST_LOCKED, 14);
        // The first acquisition also performs the one-time setup: exit handler, reentrancy and
        // asynchronous I/O.
        CHECK(for__l_exit_hand_decl == 1 && for__reentrancy_initialized && for__aio_initialized, 15);
        CHECK(for__release_lun(10) == 0, 16);
        CHECK(b->lub_a_stmt_block == nullptr && !(b->lub_b_flags_state & LUB_ST_LOCKED), 17);
        lub *again = nullptr;
        // Release does not discard the block, so a later statement on unit 10 receives the same
        // address.
        CHECK(for__acquire_lun(10, &again, nullptr, 6) == 0 && again == b, 18);
        CHECK(again->lub_b_stmt_kind == 9, 19);  // OPEN kinds are stored as 9
        for__release_lun(10);
    });
}

TEST(Acquire, HeldUnitsByTheSameThread) {
    // The rule for a unit already held must not depend on the reentrancy mode, so all three modes
    // are tried.
    for (int mode : {0, 1, 2}) {
        auto r = run_in_child([mode] {
            int m = mode;
            for_set_reentrancy(&m);
            lub *a = nullptr, *b = nullptr;
            // A unit of -6..99 already held by this thread is handed out as it is...
            CHECK(for__acquire_lun(7, &a, nullptr, 5) == 0, 10);
            CHECK(for__acquire_lun(7, &b, nullptr, 15) == 0 && a == b, 11);
            // One release is enough although the unit was acquired twice; the second acquisition
            // did not add a hold to be undone.
            for__release_lun(7);
            // ...any other unit is a recursive use.
            CHECK(for__acquire_lun(1000, &a, nullptr, 5) == 0, 12);
            // b still pointed at the block of unit 7, so the null shows that a refused acquisition
            // clears the caller's pointer. The hold from the first acquisition survives, and the
            // release that follows ends it.
            CHECK(for__acquire_lun(1000, &b, nullptr, 5) == 40 && b == nullptr, 13);
            CHECK(for__release_lun(1000) == 0, 14);
            CHECK(for__acquire_lun(1000, &b, nullptr, 5) == 0 && a == b, 15);
            for__release_lun(1000);
        });
        EXPECT_EQ(r.exit_status, 0) << "mode " << mode;
    }
}

TEST(Acquire, NegativeUnitsNeedNewunit) {
    expect_ok([] {
        lub *b = nullptr;
        // Kind 9 may not create a block for this negative unit and gets 32, whereas kind 10 may.
        // Kind 10 is then stored as 9, so the field no longer tells the two apart.
        CHECK(for__acquire_lun(-129, &b, nullptr, 9) == 32 && b == nullptr, 10);
        CHECK(for__acquire_lun(-129, &b, nullptr, 10) == 0 && b->lub_q_unit == -129, 11);
        CHECK(b->lub_b_stmt_kind == 9, 12);
        for__release_lun(-129);
        // Once it has a block, any statement may use it.
        CHECK(for__acquire_lun(-129, &b, nullptr, 9) == 0, 13);
        for__release_lun(-129);
    });
}

TEST(Acquire, AsynchronousOpenRaisesTheMode) {
    expect_ok([] {
        int zero = 0;
        for_set_reentrancy(&zero);
        lub *b = nullptr;
        CHECK(for__acquire_lun(20, &b, nullptr, 7) == 0, 10);
        int query = 3;
        // The returned 2 is the mode now in force: acquiring with statement kind 7 raised it from
        // the 0 set above.
        CHECK(for_set_reentrancy(&query) == 2, 11);
        for__release_lun(20);
    });
}

TEST(Walk, OrderOverDirectSlotsThenBuckets) {
    expect_ok([] {
        CHECK(walk() == "", 10);  // empty table: done at the first call
        lub *b = nullptr;
        // The units are created in an order unlike the expected one, so the walk must follow the
        // table and not the order of creation. Kind 10 is used because -129 could not be created
        // with kind 9.
        for (int u : {100, -129, 6}) {
            CHECK(for__acquire_lun(u, &b, nullptr, 10) == 0, 11);
            for__release_lun(u);
        }
        CHECK(walk() == "6 100 -129 ", 12);
        // Units sharing a bucket come in chain order (unsigned unit order).
        for (int u : {100 + 521, 100 + 2 * 521}) {
            CHECK(for__acquire_lun(u, &b, nullptr, 10) == 0, 13);
            for__release_lun(u);
        }
        CHECK(walk() == "6 100 621 1142 -129 ", 14);
    });
}

TEST(Walk, RemovingEachUnitAsItGoesVisitsEveryOne) {
    expect_ok([] {
        lub *b = nullptr;
        for (int u : {3, 100, 621, 1142, -129}) {
            CHECK(for__acquire_lun(u, &b, nullptr, 10) == 0, 10);
            for__release_lun(u);
        }
        std::string seen;
        int position = -1;
        for (;;) {
            CHECK(for__get_next_lub(&b, &position, FOR_STMT_CLOSE) == 0, 11);
            if (position == -1) break;
            seen += std::to_string(b->lub_q_unit) + " ";
            // Deallocation takes the place of release here. The next call gets the position of a
            // unit that is no longer in the table, and 100, 621 and 1142 share a chain, so
            // removing one must not lose those behind it.
            CHECK(for__deallocate_lub(static_cast<int>(b->lub_q_unit)) == 0, 12);
        }
        CHECK(seen == "3 100 621 1142 -129 ", 13);
        CHECK(walk() == "", 14);
    });
}

TEST(Walk, CallerThatNeverMovesOnIsStopped) {
    expect_ok([] {
        lub *b = nullptr;
        CHECK(for__acquire_lun(100, &b, nullptr, 10) == 0, 10);
        for__release_lun(100);
        lub *cursor = nullptr;
        int position = -1;
        CHECK(for__get_next_lub(&cursor, &position, FOR_STMT_WALK) == 0 && cursor == b, 11);
        for__release_lun(100);
        // The same context and cursor again and again: the sixth call gives up.
        std::string results;
        for (int call = 1; call <= 7; ++call) {
            // Copies are passed so that the advance made by the call is thrown away and the next
            // call repeats the same step. Five repeats return 0, then the sixth and seventh return
            // 2, which turns an endless loop in a caller into an error.
            lub *c = cursor;
            int p = position;
            results += std::to_string(for__get_next_lub(&c, &p, FOR_STMT_WALK));
        }
        CHECK(results == "0000022", 12);
    });
}

TEST(Release, UnitWithoutBlockAndDeallocationOfNothing) {
    expect_ok([] {
        // Units without a block are accepted quietly, both in the directly indexed range (42) and
        // outside it (123456), so cleanup code need not know whether a block exists.
        CHECK(for__release_lun(42) == 0, 10);
        CHECK(for__release_lun(123456) == 0, 11);
        CHECK(for__deallocate_lub(42) == 0, 12);
        CHECK(for__deallocate_lub(-9999) == 0, 13);
    });
}

TEST(Release, StatementOverridesAreUndone) {
    expect_ok([] {
        lub *b = nullptr;
        CHECK(for__acquire_lun(8, &b, nullptr, 5) == 0, 10);
        b->lub_b_decimal_saved = LUB_DECIMAL_POINT;
        b->lub_b_decimal = LUB_DECIMAL_COMMA;
        b->lub_b_flags_pad = LUB_PAD_SAVED;  // PAD YES saved, NO for the statement
        b->lub_b_flags_access = LUB_ACC_BLANK_NULL;  // BLANK NULL for the statement only
        // Each bit tells release which setting to put back: the decimal mode from its saved copy,
        // PAD from its saved bit, BLANK by clearing the flag. The handled bits are then cleared,
        // while CTL37 is not release's to undo and stays set.
        b->lub_b_overrides = LUB_OVR_DECIMAL | LUB_OVR_PAD | LUB_OVR_BLANK | LUB_OVR_CTL37;
        for__release_lun(8);
        CHECK(b->lub_b_decimal == LUB_DECIMAL_POINT, 11);
        CHECK(b->lub_b_flags_pad == (LUB_PAD_SAVED | LUB_PAD_YES), 12);
        CHECK(b->lub_b_flags_access == 0, 13);
        CHECK(b->lub_b_overrides == LUB_OVR_CTL37, 14);
    });
}

TEST(DefaultConnection, StandardStreamsOfThePreconnectedUnits) {
    expect_ok([] {
        for__preconnected_units_create();
        // Pairs of unit and descriptor: -4, -3 and 5 read standard input, -2, -1 and 6 write
        // standard output, and 0 goes to standard error.
        const int expect[][2] = {{-4, 0}, {-3, 0}, {-2, 1}, {-1, 1}, {0, 2}, {5, 0}, {6, 1}};
        for (const auto &e : expect) {
            lub *b = nullptr;
            CHECK(for__acquire_lun(e[0], &b, nullptr, 5) == 0, 10);
            CHECK(for__open_default(b, 1, 4, 1) == 0, 11);
            CHECK(b->lub_l_fd == e[1], 20 + e[0]);
            CHECK(b->lub_b_flags_open & LUB_OPEN_CONNECTED, 30);
            CHECK(b->lub_b_flags_form & LUB_FORM_FORMATTED, 31);
            CHECK(b->lub_a_buffer != nullptr && kst::lub_guard_intact(b), 32);
            // A redirected stream is named by its process file.
            std::string name = b->lub_a_filename;
            std::string expect_name = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(e[1]);
            // On a terminal the name differs, so the /proc form is required only when the stream
            // is redirected.
            if (!isatty(e[1])) CHECK(name == expect_name, 33);
            CHECK(b->lub_w_filename_len == static_cast<int16_t>(name.size()), 34);
            // A second call on a connected unit must succeed.
            CHECK(for__open_default(b, 1, 4, 1) == 0, 35);  // already connected
            for__release_lun(e[0]);
        }
    });
}

TEST(DefaultConnection, InquiryLeavesAnEnvironmentNamedUnitUnconnected) {
    ChildOptions opts;
    opts.env["FORT6"] = "/tmp/never";
    expect_ok([] {
        for__preconnected_units_create();
        lub *b = nullptr;
        CHECK(for__acquire_lun(6, &b, nullptr, 15) == 0, 10);
        // The call reports success without connecting anything, so the caller has to test the
        // connected flag rather than the result.
        CHECK(for__open_default(b, -1, -1, -1) == 0, 11);
        CHECK(!(b->lub_b_flags_open & LUB_OPEN_CONNECTED), 12);
        for__release_lun(6);
    }, opts);
}

TEST(Close, ClosesTheFileAndResetsThePreconnectedBlock) {
    expect_ok([] {
        for__preconnected_units_create();
        lub *b = nullptr;
        CHECK(for__acquire_lun(6, &b, nullptr, 5) == 0, 10);
        CHECK(for__open_default(b, 1, 4, 1) == 0, 11);
        int64_t args[3] = {0, 0, 0};
        CHECK(for__close_proc(args, b) == 0, 12);
        CHECK(!(b->lub_b_flags_open & LUB_OPEN_CONNECTED) && kind_of(b) == 1, 13);
        // The block is reset but keeps its unit number and its preconnected kind. The 0 in
        // lub_l_fd is the cleared value, since the unit was using descriptor 1.
        CHECK(b->lub_q_unit == 6 && b->lub_a_buffer == nullptr && b->lub_l_fd == 0, 14);
        CHECK(b->lub_b_flags_state & LUB_ST_LOCKED, 15);  // still held by the statement
        for__release_lun(6);
        // F_GETFD fails with -1 on a closed descriptor, so this shows that closing unit 6 did not
        // close descriptor 1.
        CHECK(fcntl(1, F_GETFD) != -1, 16);  // standard streams stay open
    });
}

}  // namespace
