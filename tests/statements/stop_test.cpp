// STOP, ERROR STOP and abort through every entry: where the text goes, what
// it says, and the exit status the parent sees.
#include <gtest/gtest.h>
#include <fenv.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "for_units.h"
#include "kestrin.h"
#include "lub.h"
#include "support/child.h"
#include "support/keywords.h"
#include "support/statements.h"
#include "support/tempdir.h"

using kst::test::ChildResult;
using kst::test::run_in_child;

namespace {

// What a compiled main program does first.
void start() {
    // The argument count is zero and no vector is passed, so the library starts without a command
    // line.
    int argc = 0;
    for_rtl_init_(&argc, nullptr);
}

constexpr uint64_t kTerm = 0x08000000;                      // termination message, unit 6
// Two separate bits are needed: bit 31 of the low word and 0x40 in the high word. The case
// ieee_needs_high_word_valid passes the high one alone with an overflow raised and expects no
// warning.
constexpr uint64_t kIeee = 0x80000000ull | (0x40ull << 32);  // report IEEE flags

// One row of the table. The body is a plain function pointer, so its lambda can't capture
// anything. Both texts are compared whole, and an empty string means nothing may appear on that
// stream.
struct StopCase {
    const char *name;
    void (*body)();
    const char *out;
    const char *err;
    int status;
};

// The integer entries take the code by address. At namespace scope these can be named by lambdas
// that capture nothing.
const int five = 5, minus_one = -1, zero = 0, int_min = INT_MIN;

// The parent sees only the low eight bits of a code: -1 arrives as 255 and INT_MIN as 0, though
// the message shows the full number. For the error_stop_int rows the last argument chooses the
// source: with 1 the value before it is used, even over a reference to 5; with 0 the reference is
// read, and a null or zero reference gives 128. An abort is expected as an ordinary exit with 134,
// which is 128 plus SIGABRT's 6.
const StopCase kCases[] = {
    {"stop_plain", [] { for_stop(nullptr, 0); }, "", "", 0},
    {"stop_termination", [] { for_stop_core("", 0, kTerm, 0, 0); }, "Stop - Program terminated.\n", "", 0},
    {"stop_int", [] { for_stop_core_int(&five, nullptr, 0, 0); }, "", "5\n", 5},
    {"stop_int_termination", [] { for_stop_core_int(&five, nullptr, 0, kTerm); }, "Return code 5\n", "", 5},
    {"stop_text", [] { for_stop("done", 4); }, "", "done\n", 0},
    {"stop_text_termination", [] { for_stop_core("done", 4, kTerm, 0, 0); }, "done\n", "", 0},
    {"stop_code_without_flag", [] { for_stop_core("7", 1, 0, 7, 0); }, "", "7\n", 0},
    {"stop_quiet", [] { for_stop_core_quiet("x", 1, 1, kTerm | kIeee, 3, 1); }, "", "", 3},
    {"stop_quiet_off", [] { for_stop_core_quiet("x", 1, 0, 0, 3, 1); }, "", "x\n", 3},
    {"error_stop_empty", [] { for_error_stop("", 0, kTerm, 0, 0); }, "Return code \n", "", 128},
    {"error_stop_empty_unit0", [] { for_error_stop("", 0, 0, 0, 0); }, "", "", 128},
    {"error_stop_text", [] { for_error_stop("bad", 3, 0, 0, 0); }, "", "bad\n", 128},
    {"error_stop_text_code", [] { for_error_stop("bad", 3, kTerm, 9, 1); }, "Return code bad\n", "", 9},
    {"error_stop_quiet", [] { for_error_stop_quiet("bad", 3, 1, kTerm, 0, 0); }, "", "", 128},
    {"error_stop_minus1", [] { for_error_stop_int(&minus_one, nullptr, 0, 0, 0, 0); }, "", "-1\n", 255},
    {"error_stop_zero_ref", [] { for_error_stop_int(&zero, nullptr, 0, 0, 0, 0); }, "", "128\n", 128},
    {"error_stop_null_ref", [] { for_error_stop_int(nullptr, nullptr, 0, 0, 0, 0); }, "", "128\n", 128},
    {"error_stop_zero_value", [] { for_error_stop_int(nullptr, nullptr, 0, 0, 0, 1); }, "", "0\n", 0},
    {"error_stop_value_wins", [] { for_error_stop_int(&five, nullptr, 0, kTerm, 3, 1); }, "Return code 3\n", "", 3},
    {"error_stop_int_min", [] { for_error_stop_int(&int_min, nullptr, 0, 0, 0, 0); }, "", "-2147483648\n", 0},
    {"abort_text", [] { for_abort("bye", 3); }, "", "bye\n", 134},
    {"abort_empty", [] { for_abort(nullptr, 0); }, "", "", 134},
    {"exit", [] { int s = 42; for_exit(&s); }, "", "", 42},
    {"ieee_overflow", [] { feraiseexcept(FE_OVERFLOW); for_stop_core("", 0, kTerm | kIeee, 0, 0); },
     "Stop - Program terminated.\n", "kavrun: warning (527): IEEE_OVERFLOW is signaling\n", 0},
    {"ieee_order",
     [] {
         // All three flags are raised together, so the order of the warnings can't come from the
         // order of raising. They are expected by rising message number: 525, 526, 528.
         feraiseexcept(FE_UNDERFLOW | FE_DIVBYZERO | FE_INVALID);
         for_stop_core("", 0, kIeee, 0, 0);
     },
     "",
     "kavrun: warning (525): IEEE_DIVIDE_BY_ZERO is signaling\n"
     "kavrun: warning (526): IEEE_INVALID is signaling\n"
     "kavrun: warning (528): IEEE_UNDERFLOW is signaling\n",
     0},
    {"ieee_needs_high_word_valid", [] { feraiseexcept(FE_OVERFLOW); for_stop_core("", 0, 0x40ull << 32, 0, 0); },
     "", "", 0},
};

// GoogleTest finds this by argument lookup and prints the case name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

class Stop : public ::testing::TestWithParam<StopCase> {};

// Every body ends its process, so each case gets its own child, and the library state one case
// leaves behind can't reach the next.
TEST_P(Stop, OutputAndStatus) {
    const StopCase &c = GetParam();
    ChildResult r = run_in_child([&c] {
        start();
        c.body();
    });
    // A child killed by a signal leaves exit_status at -1, so the comparisons below would mislead.
    // This also holds the abort cases to a normal exit.
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_status, c.status);
}

// The name becomes part of the test name, so it must be unique in the table and contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Entries, Stop, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(StopRecord, FortranCarriageControlPutsOneBlankFirst) {
    ChildResult r = run_in_child([] {
        start();
        lub *b = nullptr;
        // Setup failures leave with 99 or 98, which the status check below tells apart from the
        // expected 5.
        if (for__acquire_lun(6, &b, nullptr, 42) != 0) _exit(99);
        if (!kst::lub_test(b, kst::lub_v_opened) && for__open_default(b, 1, 4, 1) != 0) _exit(98);
        b->lub_b_carriage = LUB_CC_FORTRAN;
        // The unit is given back before the stop, which writes its message to this same unit.
        for__release_lun(6);
        for_stop_core_int(&five, nullptr, 0, kTerm);
    });
    // The blank is the control character: the line ends in CR and owes its
    // line feed to whatever ends the unit.
    EXPECT_EQ(r.out.substr(0, 14), "Return code 5\r");
    EXPECT_EQ(r.exit_status, 5);
}

TEST(StopRecord, ComesAfterWhatTheProgramWroteOnTheUnit) {
    ChildResult r = run_in_child([] {
        start();
        io_stmt_block blk{};
        const char text[] = "hello";
        // The descriptors and the argument words run in parallel: the character item uses two
        // words, length 5 and the address of the text, and the end item closes the list.
        const io_item_desc items[2] = {{IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR}, {IO_TYPE_END, 0}};
        const uint64_t args[2] = {5, reinterpret_cast<uint64_t>(text)};
        // The length 4 counts the three characters of "(A)" and the terminating null.
        struct { int64_t length; const char *text; } format = {4, "(A)"};
        if (for_write_seq_fmt(&blk, 6, IO_CTL_FMT_TEXT, reinterpret_cast<const uint8_t *>(items), args, &format) != 0)
            _exit(99);
        for_stop_core("", 0, kTerm, 0, 0);
    });
    EXPECT_EQ(r.out, "hello\nStop - Program terminated.\n");
    EXPECT_EQ(r.exit_status, 0);
}

// Thread body that stops with status 2 while the main thread stops with 1. The return only
// satisfies the signature pthread_create asks for.
void *second_stopper(void *) {
    const int two = 2;
    for_stop_core_int(&two, nullptr, 0, 0);
    return nullptr;
}

// Either thread may win the race, so it is run several times, each in a fresh child. The thread is
// not joined, because the main thread goes straight into its own stop.
TEST(StopThreads, ASecondStopperWaitsForTheFirst) {
    for (int round = 0; round < 5; ++round) {
        ChildResult r = run_in_child([] {
        start();
            pthread_t t;
            pthread_create(&t, nullptr, second_stopper, nullptr);
            const int one = 1;
            for_stop_core_int(&one, nullptr, 0, 0);
        });
        ASSERT_TRUE(r.exited);
        // Whichever stopper came first: its one message and its status.
        EXPECT_TRUE((r.err == "1\n" && r.exit_status == 1) || (r.err == "2\n" && r.exit_status == 2))
            << r.err << " " << r.exit_status;
    }
}

}  // namespace

namespace {

// Connects units 6 and 0 and gives them descriptors whose close fails.
void units_that_fail_to_close() {
    for (int u : {6, 0}) {
        lub *b = nullptr;
        if (for__acquire_lun(u, &b, nullptr, 42) != 0) _exit(99);
        if (!kst::lub_test(b, kst::lub_v_opened) && for__open_default(b, 1, 4, 1) != 0) _exit(98);
        // Unit 6 gets descriptor 206 and unit 0 gets 200, numbers nothing here has opened, so
        // close reports an error for each.
        b->lub_l_fd = 200 + u;
        for__release_lun(u);
    }
}

// Counts occurrences, overlapping ones too, because the search resumes one character after each
// hit: "aa" is found twice in "aaa".
size_t count(const std::string &s, const std::string &what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

TEST(StopExit, FailingClosesAreAllShownAndTheFirstFailureEndsTheProcess) {
    ChildResult r = run_in_child([] {
        start();
        units_that_fail_to_close();
        for_stop(nullptr, 0);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(count(r.err, "kavrun: severe (28): CLOSE error, unit "), 2u) << r.err;
    // A plain stop would end with 0, as the stop_plain case shows. Here the failed close replaces
    // that with its own message number.
    EXPECT_EQ(r.exit_status, 28);
}

TEST(StopExit, SevereMessageEndsWithItsOwnStatusAfterTheWalk) {
    ChildResult r = run_in_child([] {
        start();
        units_that_fail_to_close();
        for__issue_diagnostic(41, 0);
    });
    ASSERT_TRUE(r.exited);
    // Finding the text at position 0 means the severe message was written before any of the close
    // errors.
    EXPECT_EQ(r.err.rfind("kavrun: severe (41): insufficient virtual memory\n", 0), 0u) << r.err;
    EXPECT_EQ(count(r.err, "kavrun: severe (28): CLOSE error, unit "), 2u) << r.err;
    EXPECT_EQ(r.exit_status, 41);
}

TEST(StopExit, DumpVariableDoesNotReenterTheExitHandler) {
    kst::test::ChildOptions o;
    // The variable is set in the child only, before the body runs, so the test runner's
    // environment stays unchanged.
    o.env["FOR_DUMP_CORE_FILE"] = "1";
    ChildResult r = run_in_child([] {
        // A core size limit of zero keeps the abort expected below from leaving a core file
        // behind.
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        start();
        units_that_fail_to_close();
        for__issue_diagnostic(525, 0);
    }, o);
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGABRT);
    // One message per unit shows the walk over the units ran once. Entering it again from the
    // abort could report the same units a second time.
    EXPECT_EQ(count(r.err, "kavrun: severe (28): CLOSE error, unit "), 2u) << r.err;
}

// A program that leaves through the C library's exit (or returns from a C
// main) without the library's end: its buffered records still reach the
// file, once, and once only after the library's end ran first.
TEST(ExitPaths, TheUnitsAreWrittenOutOnceWhateverWayTheProgramLeaves) {
    kst::test::TempDir dir;
    struct Case {
        const char *name;
        bool finish_first;
        bool with_init;
    };
    // The case c_main never calls start, so its unit is opened without the explicit
    // initialization. In finish_then_exit the library's end has already run when the C library's
    // exit handlers start.
    const Case cases[] = {{"exit", false, true}, {"c_main", false, false}, {"finish_then_exit", true, true}};
    for (const Case &c : cases) {
        const std::string path = dir.file(c.name);
        ChildResult r = run_in_child([&] {
            if (c.with_init) start();
            kst::test::KeywordList k;
            k.file(path).buffered("YES");
            if (kst::test::open_unit(20, k) != 0) _exit(2);
            if (kst::test::write_line(20, "kept") != 0) _exit(3);
            if (c.finish_first && for_rtl_finish_() != 0) _exit(4);
            // This must be std::exit: returning from the body would end the child through _exit,
            // which runs no exit handlers, and the test is about what happens during them.
            std::exit(0);
        });
        ASSERT_TRUE(r.exited) << c.name << r.err;
        EXPECT_EQ(r.exit_status, 0) << c.name << r.err;
        // The whole file is compared, so a record lost in the buffer and a record written twice
        // both fail.
        EXPECT_EQ(kst::test::read_file(path), " kept\n") << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    }
}

}  // namespace
