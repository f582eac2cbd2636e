// Start-up, normal end and the exit handler, through the exported entries;
// every case runs in a fresh child since start-up is once per process.
#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>

#include <clocale>
#include <cstring>
#include <string>

#include "for_core.h"
#include "for_units.h"
#include "lub.h"
#include "support/child.h"
#include "support/env.h"

using kst::test::ChildOptions;
using kst::test::run_in_child;

namespace {

// Ends the child at the first failed condition with a code that the parent reads back as
// exit_status; a child that gets through reports 0. Codes must be non-zero and fit in eight bits,
// and they differ within a test so that the number names the failed check. Codes such as 10 + s
// and 60 + s also carry the signal: SIGTERM is 15, so 25 is a failure after start-up and 75 one
// after the normal end. _exit leaves at once, without exit-time functions.
#define CHECK(cond, code)           \
    do {                            \
        if (!(cond)) _exit(code);   \
    } while (0)

// Start-up replaces the default disposition of these signals with the library's handler.
constexpr int kHandled[] = {SIGFPE, SIGILL, SIGSEGV, SIGABRT, SIGTERM, SIGQUIT, SIGINT};
// Not in the C headers; the C library adds it to every installed handler.
constexpr int kSaRestorer = 0x04000000;
// The sum is 0x4 + 0x08000000 + 0x10000000 + 0x40000000, in the order written. The comparisons are
// exact, so an extra flag on a handler fails the tests as much as a lost one.
constexpr int kFlags = SA_SIGINFO | SA_ONSTACK | SA_RESTART | SA_NODEFER;
static_assert(kFlags == 0x58000004);

// A null new action makes sigaction a pure query, so looking at a signal does not disturb what the
// test has set up.
struct sigaction disposition(int s) {
    struct sigaction sa;
    sigaction(s, nullptr, &sa);
    return sa;
}

// The library's handler with its flags (plus the restorer flag).
bool has_library_handler(int s) {
    struct sigaction sa = disposition(s);
    // SA_SIGINFO is tested first because sa_sigaction and sa_handler share storage, and the flag
    // tells which of them is meant. The restorer bit is masked off before the exact comparison,
    // and the handler's own mask must be empty.
    return (sa.sa_flags & SA_SIGINFO) && sa.sa_sigaction == for__signal_handler &&
           (sa.sa_flags & ~kSaRestorer) == kFlags && sigisemptyset(&sa.sa_mask);
}

// Counterpart of has_library_handler for a one-argument handler, SIG_DFL or SIG_IGN. A disposition
// that carries SA_SIGINFO fails here even when its handler value equals h.
bool is_plain(int s, void (*h)(int)) {
    struct sigaction sa = disposition(s);
    return !(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == h;
}

// The braces zero the structure, so the flags are 0 and is_plain can recognise the result later.
void set_plain(int s, void (*h)(int)) {
    struct sigaction sa {};
    sa.sa_handler = h;
    sigemptyset(&sa.sa_mask);
    sigaction(s, &sa, nullptr);
}

// A null first argument queries without changing the stack. ss_flags holds SS_DISABLE while no
// alternate stack is set.
stack_t alternate_stack() {
    stack_t st;
    sigaltstack(nullptr, &st);
    return st;
}

// The units the table holds, in walk order.
std::string units_in_table() {
    std::string out;
    lub *b = nullptr;
    int position = -1;
    for (;;) {
        // A position of -1 both starts the walk and, when it comes back, marks its end. Each unit
        // handed out is released before the next step. A blank follows every number, the last one
        // too, so expected strings end in a blank.
        if (for__get_next_lub(&b, &position, FOR_STMT_WALK) != 0 || position == -1) break;
        out += std::to_string(b->lub_q_unit) + " ";
        for__release_lun(static_cast<int>(b->lub_q_unit));
    }
    return out;
}

void init_with(int argc, const char *arg0) {
    // The array is static because the library keeps the argv pointer itself, as
    // CommandLineAndRecords shows, and it must outlive this call. It is filled on the first call
    // in a process; a later arg0 would be ignored.
    static char *argv[] = {const_cast<char *>(arg0), nullptr};
    int n = argc;
    for_rtl_init_(&n, argv);
}

TEST(Startup, EmptyProgramExitsZeroAndPrintsNothing) {
    auto r = run_in_child([] {
        int argc = 1;
        char *argv[] = {const_cast<char *>("prog"), nullptr};
        for_rtl_init_(&argc, argv);
        // std::exit flushes the standard streams, so output held back until the end would show up
        // in r.out as well.
        std::exit(for_rtl_finish_());
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST(Startup, ExampleProgramRunsThroughTheLibrary) {
    auto r = kst::test::run_program({KESTRIN_BINARY_DIR "/hello"});
    EXPECT_EQ(r.exit_status, 0);
    const std::string greeting = " Hello from kestrin          42   2.500000     T\n";
    // rfind with position 0 matches at the very start or not at all. The next check then requires
    // the version line to follow the greeting directly, with nothing between them.
    EXPECT_EQ(r.out.rfind(greeting, 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("kestrin Fortran run-time library 5.0.0 (", 0), greeting.size()) << r.out;
    // Five records of 16 characters and a line end, in a file it then deletes.
    EXPECT_NE(r.out.find("\nThe table file holds 85 bytes.\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(Startup, HandlersOnTheAlternateStack) {
    auto r = run_in_child([] {
        // With no stack in place beforehand, the one found after start-up must come from
        // for_rtl_init_.
        CHECK(alternate_stack().ss_flags == SS_DISABLE, 9);
        init_with(1, "prog");
        for (int s : kHandled) CHECK(has_library_handler(s), 10 + s);
        stack_t st = alternate_stack();
        // Flags of 0 mean that the stack is enabled and not in use at the moment. The size is 80 *
        // 1024 bytes.
        CHECK(st.ss_flags == 0 && st.ss_size == 81920 && st.ss_sp != nullptr, 50);
        CHECK(for_rtl_finish_() == 0, 51);
        // The normal end only disables the stack; the handlers stay.
        CHECK(alternate_stack().ss_flags == SS_DISABLE, 52);
        for (int s : kHandled) CHECK(has_library_handler(s), 60 + s);
    });
    EXPECT_EQ(r.exit_status, 0);
}

TEST(Startup, IgnoreExceptionsInstallsNothing) {
    for (const char *value : {"1", "TRUE", "y"}) {
        ChildOptions opts;
        opts.env["FOR_IGNORE_EXCEPTIONS"] = value;
        auto r = run_in_child([] {
            init_with(1, "prog");
            for (int s : kHandled) CHECK(is_plain(s, SIG_DFL), 10 + s);
            CHECK(alternate_stack().ss_flags == SS_DISABLE, 50);
        }, opts);
        EXPECT_EQ(r.exit_status, 0) << value;
    }
    // The same variable with a false value leaves the handlers in place: its truth counts, not its
    // mere presence.
    ChildOptions opts;
    opts.env["FOR_IGNORE_EXCEPTIONS"] = "0";
    auto r = run_in_child([] {
        init_with(1, "prog");
        CHECK(has_library_handler(SIGINT), 10);
    }, opts);
    EXPECT_EQ(r.exit_status, 0);
}

// Does nothing, since the test compares its address and does not raise the signal.
void program_handler(int) {}

TEST(Startup, InheritedDispositionsThatStay) {
    auto r = run_in_child([] {
        set_plain(SIGINT, SIG_IGN);
        set_plain(SIGQUIT, SIG_IGN);
        set_plain(SIGTERM, SIG_IGN);   // replaced: only INT and QUIT stay ignored
        set_plain(SIGSEGV, program_handler);
        init_with(1, "prog");
        for (int s : {SIGINT, SIGQUIT}) {
            struct sigaction sa = disposition(s);
            CHECK(sa.sa_handler == SIG_IGN, 10 + s);
            // The signal stays ignored, yet its flags are now the library's, SA_SIGINFO included.
            // That is why is_plain cannot be used for these two.
            CHECK((sa.sa_flags & ~kSaRestorer) == kFlags, 30 + s);
        }
        CHECK(has_library_handler(SIGTERM), 50);
        // A handler that the program set itself before start-up survives with its own flags, while
        // SIGFPE, left at its default, gets the library's handler.
        CHECK(is_plain(SIGSEGV, program_handler), 51);
        CHECK(has_library_handler(SIGFPE), 52);
    });
    EXPECT_EQ(r.exit_status, 0);
}

TEST(Startup, IgnoredSegvIsTakenOver) {
    auto r = run_in_child([] {
        // SIG_IGN protects SIGINT and SIGQUIT but not SIGSEGV, which is taken over although a real
        // handler there would have stayed.
        set_plain(SIGSEGV, SIG_IGN);
        init_with(1, "prog");
        CHECK(has_library_handler(SIGSEGV), 10);
    });
    EXPECT_EQ(r.exit_status, 0);
}

TEST(Startup, CommandLineAndRecords) {
    auto r = run_in_child([] {
        // State before start-up, so that the values checked below are known to come from
        // for_rtl_init_.
        CHECK(for__process_start_time() == 0.0 && for__l_excpt_info == nullptr, 9);
        int argc = 2;
        char *argv[] = {const_cast<char *>("prog"), const_cast<char *>("x"), nullptr};
        for_rtl_init_(&argc, argv);
        // The vector is stored by address, not copied, so the caller's array has to stay alive as
        // long as the library may read it.
        CHECK(for__l_argc == 2 && for__a_argv == argv, 10);
        CHECK(for__l_excpt_info != nullptr, 11);
        CHECK(for__l_excpt_info->pointers == nullptr && for__l_excpt_info->fpe_in_progress == 0, 12);
        double t = for__process_start_time();
        // Five seconds either way allow for a slow child and for time() counting whole seconds.
        CHECK(t > static_cast<double>(time(nullptr)) - 5 && t < static_cast<double>(time(nullptr)) + 5, 13);
        CHECK(for__reentrancy_initialized == 1 && for__aio_initialized == 1, 14);

        // A second start-up repeats only its first steps.
        for_excpt_info *record = for__l_excpt_info;
        int other = 7;
        // The count of 7 and the null vector must not replace the stored command line, and neither
        // the exception record nor the start time may be made anew.
        for_rtl_init_(&other, nullptr);
        CHECK(for__l_argc == 2 && for__a_argv == argv, 20);
        CHECK(for__l_excpt_info == record && for__process_start_time() == t, 21);
        CHECK(for__aio_initialized == 1, 22);

        CHECK(for__exit_handler(0, 0) == 0, 30);
        // The exit handler gives up the exception record and clears its pointer, so the saved copy
        // in record must not be used from here on.
        CHECK(for__l_excpt_info == nullptr && for__l_exit_termination == 1, 31);
    });
    EXPECT_EQ(r.exit_status, 0);
}

TEST(Startup, ArgvWithoutArgcIsNotStored) {
    auto r = run_in_child([] {
        char *argv[] = {const_cast<char *>("prog"), nullptr};
        // The two arguments are stored together or not at all: with a null count the valid vector
        // is dropped too.
        for_rtl_init_(nullptr, argv);
        CHECK(for__l_argc == 0 && for__a_argv == nullptr, 10);
    });
    EXPECT_EQ(r.exit_status, 0);
}

// The low six bits of MXCSR are the sticky exception flags, invalid being bit 0. They stay set
// until cleared explicitly, so a flag raised before start-up can still be seen after it.
uint32_t mxcsr_flags() {
    uint32_t m;
    asm volatile("stmxcsr %0" : "=m"(m));
    return m & 0x3F;
}

TEST(Startup, InstrumentationVariablesClearTheExceptionFlags) {
    struct Case { const char *set; bool cleared; };
    for (const Case c : {Case{nullptr, false}, Case{"QEV_VM_LD_LIBRARY_PATH", true},
                         Case{"QEV_APP_LD_LIBRARY_PATH", true}, Case{"QEV_CRT_TZDATA", true}}) {
        ChildOptions opts;
        // The three variables are first removed, so that values in the environment of the test run
        // cannot reach the child. A case then sets at most one of them.
        opts.env["QEV_VM_LD_LIBRARY_PATH"] = std::nullopt;
        opts.env["QEV_APP_LD_LIBRARY_PATH"] = std::nullopt;
        opts.env["QEV_CRT_TZDATA"] = std::nullopt;
        if (c.set) opts.env[c.set] = "";
        auto r = run_in_child([c] {
            // volatile keeps the compiler from folding 0/0 away; the division has to happen at run
            // time to raise the flag.
            volatile double z = 0.0;
            volatile double q = z / z;  // invalid flag
            (void)q;
            init_with(1, "prog");
            // Comparing two truth values checks both directions. The next line adds that, when
            // nothing is cleared, it is the invalid flag that survived.
            CHECK((mxcsr_flags() == 0) == c.cleared, 10);
            CHECK(c.cleared || (mxcsr_flags() & 0x1), 11);
        }, opts);
        EXPECT_EQ(r.exit_status, 0) << (c.set ? c.set : "none");
    }
}

TEST(EnvTruth, TruthTable) {
    struct Case { const char *value; int truth; };
    // A value is true if it starts with t or y in either case, whatever follows ("Tomorrow"), or
    // if it consists of digits and is not zero. A sign, a blank or a trailing letter makes a
    // number false. 4294967296 is 2 to the 32nd and must not wrap to 0 in a 32-bit count.
    const Case cases[] = {
        {"1", 1}, {"42", 1}, {"Yes", 1}, {"t", 1}, {"TRUE", 1}, {"Tomorrow", 1}, {"y", 1},
        {"0", 0}, {"00", 0}, {"", 0}, {"no", 0}, {"FALSE", 0}, {" 1", 0}, {"1 ", 0},
        {"+1", 0}, {"-1", 0}, {"12a", 0}, {"4294967296", 1}, {"0000000010", 1}, {"n", 0},
    };
    for (const auto &c : cases) {
        kst::test::ScopedEnv env("KST_TRUTH_TEST", c.value);
        EXPECT_EQ(for_check_env_name("KST_TRUTH_TEST"), c.truth) << '"' << c.value << '"';
    }
    kst::test::ScopedEnv unset("KST_TRUTH_TEST", std::nullopt);
    EXPECT_EQ(for_check_env_name("KST_TRUTH_TEST"), 0);
    EXPECT_EQ(for_check_env_name(nullptr), 0);
}

TEST(EnvTruth, LongValues) {
    // The length limit lies between these two: 1 + 259 = 260 characters still count as true, 261
    // do not. The 300 digits show that the limit holds for numbers as well.
    std::string t260 = "T" + std::string(259, 'x');
    std::string t261 = "T" + std::string(260, 'x');
    std::string d300(300, '1');
    {
        kst::test::ScopedEnv env("KST_TRUTH_TEST", t260);
        EXPECT_EQ(for_check_env_name("KST_TRUTH_TEST"), 1);
    }
    {
        kst::test::ScopedEnv env("KST_TRUTH_TEST", t261);
        EXPECT_EQ(for_check_env_name("KST_TRUTH_TEST"), 0);
    }
    kst::test::ScopedEnv env("KST_TRUTH_TEST", d300);
    EXPECT_EQ(for_check_env_name("KST_TRUTH_TEST"), 0);
}

TEST(Exit, ExitStatusAndHandlerResults) {
    auto r = run_in_child([] {
        int status = 3;
        for_exit(&status);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 3);
    // In a child too: the handler leaves the process in its exit state.
    auto h = run_in_child([] {
        // The first argument selects the result: non-zero hands back the second argument, zero
        // gives 0. Falling off the end of the lambda reports success.
        if (for__exit_handler(1, 7) != 7) _exit(10);
        if (for__exit_handler(0, 7) != 0) _exit(11);
    });
    EXPECT_EQ(h.exit_status, 0);
}

// A unit of each kind in the table: preconnected 6 (connected), 10 and 100
// (never connected); the exit handler walks them once.
TEST(Exit, HandlerWalksTheUnitsOnce) {
    for (int start_mode : {0, 2}) {
        auto r = run_in_child([start_mode] {
            init_with(1, "prog");
            lub *b = nullptr;
            CHECK(for__acquire_lun(6, &b, nullptr, 5) == 0, 10);
            CHECK(for__open_default(b, 1, 4, 1) == 0, 11);
            CHECK(b->lub_b_flags_open & LUB_OPEN_CONNECTED, 12);
            for__release_lun(6);
            // Acquired and released without an open, these units stay in the table unconnected,
            // and the walk must cope with them.
            for (int u : {10, 100}) {
                CHECK(for__acquire_lun(u, &b, nullptr, 5) == 0, 13);
                for__release_lun(u);
            }
            int mode = start_mode;
            for_set_reentrancy(&mode);
            // Taking units has set this word to 1; NoUnitEverHandedOutMeansNoWalk shows it at 0
            // without them, and then the handler makes no walk.
            CHECK(for__l_exit_hand_decl == 1, 14);
            CHECK(units_in_table() == "-4 -3 -2 -1 0 5 6 10 100 ", 15);

            CHECK(for__exit_handler(0, 0) == 0, 20);
            // A run that walked leaves the termination word at 0. The second run below, with
            // nothing to walk, sets it to 1.
            CHECK(for__l_exit_hand_decl == 0 && for__l_exit_termination == 0, 21);
            // Only the static preconnected blocks are left, reset.
            std::string units = units_in_table();
            CHECK(units == "-4 -3 -2 -1 0 5 6 ", 22);
            lub *six = nullptr;
            CHECK(for__acquire_lun(6, &six, nullptr, 15) == 0, 23);
            CHECK(!(six->lub_b_flags_open & LUB_OPEN_CONNECTED), 24);
            // The preconnection state is a field inside the flag word, so it is shifted down
            // before the comparison. The reset keeps it at 1 while the connection, the buffer and
            // the file name are gone.
            CHECK(((six->lub_b_flags_open & LUB_OPEN_PRECONN) >> LUB_OPEN_PRECONN_SHIFT) == 1, 25);
            CHECK(six->lub_b_flags_subrec & LUB_SUB_PRECONN_CLOSED, 26);
            CHECK(six->lub_a_buffer == nullptr && six->lub_a_filename == nullptr, 27);
            for__release_lun(6);
            // Cleared by hand so that the second run has no walk to make, whatever the accesses
            // above did to the word.
            for__l_exit_hand_decl = 0;
            int query = 3;
            // Mode 3 only queries. The walk lowers threaded mode 2 to 1 and leaves mode 0 as it
            // was.
            CHECK(for_set_reentrancy(&query) == (start_mode == 0 ? 0 : 1), 29);

            // A second run finds nothing to walk and leaves the mode alone.
            int two = 2;
            for_set_reentrancy(&two);
            CHECK(for__exit_handler(1, 9) == 9, 30);
            CHECK(for_set_reentrancy(&query) == 2 && for__l_exit_termination == 1, 31);
        });
        EXPECT_EQ(r.exit_status, 0) << "mode " << start_mode;
        EXPECT_EQ(r.err, "");
    }
}

TEST(Exit, NoUnitEverHandedOutMeansNoWalk) {
    auto r = run_in_child([] {
        init_with(1, "prog");
        CHECK(for__l_exit_hand_decl == 0, 10);
        for__exit_handler(0, 0);
        int query = 3;
        // With a walk, mode 2 would have become 1, so reading 2 proves that none took place.
        CHECK(for_set_reentrancy(&query) == 2, 11);  // mode untouched
    });
    EXPECT_EQ(r.exit_status, 0);
}

TEST(SmallServices, VersionLocaleAndStubs) {
    char buf[10];
    // The text is cut to the ten characters that fit, without a terminator, which is why the
    // strings here are built with an explicit length.
    EXPECT_EQ(for_kestrin_version(buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, sizeof buf), "kestrin Fo");
    EXPECT_EQ(for_kestrin_version(buf, 0), 0);
    char wide[80];
    EXPECT_EQ(for_kestrin_version(wide, sizeof wide), 3);
    std::string text(wide, sizeof wide);
    // The first four characters, the "@(#)" mark, are not part of what the caller gets. A longer
    // buffer is filled with blanks after the text.
    std::string body = for__rtl_version_string + 4;
    EXPECT_EQ(text.substr(0, body.size()), body);
    EXPECT_EQ(text.find_first_not_of(' ', body.size()), std::string::npos);
    EXPECT_EQ(std::string(for__rtl_version_string, 4), "@(#)");

    EXPECT_STREQ(for__setlocale(LC_ALL, nullptr), std::setlocale(LC_ALL, nullptr));
    EXPECT_EQ(for_lt_eq(), 0);
    EXPECT_EQ(for_lt_ne(), 0);
}

TEST(SmallServices, FastMemoryPolicyFromTheEnvironment) {
    // The last true variable wins.
    struct Case { const char *norety, *warn, *retry; int policy; };
    // NORETRY gives 1, which is also the default, RETRY_WARN gives 2 and RETRY gives 3, looked at
    // in that order. In the second case both of the first two are true and 2 wins; in the last one
    // RETRY is "0" and does not override the 1.
    for (const Case c : {Case{nullptr, nullptr, nullptr, 1}, Case{"1", "1", nullptr, 2},
                         Case{nullptr, "y", "T", 3}, Case{"1", nullptr, "0", 1}}) {
        ChildOptions opts;
        // A null value removes the variable, so all three are decided by the case and none by the
        // surrounding environment.
        auto put = [&](const char *name, const char *v) {
            opts.env[name] = v ? std::optional<std::string>(v) : std::nullopt;
        };
        put("FOR_FASTMEM_NORETRY", c.norety);
        put("FOR_FASTMEM_RETRY_WARN", c.warn);
        put("FOR_FASTMEM_RETRY", c.retry);
        auto r = run_in_child([c] {
            init_with(1, "prog");
            CHECK(for_set_fastmem_policy(0) == c.policy, 10);
            CHECK(for_get_hbw_availability() == 2, 11);  // no high-bandwidth library here
        }, opts);
        EXPECT_EQ(r.exit_status, 0) << c.policy;
    }
}

TEST(SmallServices, SinceEpochRestoresTheControlWord) {
    auto r = run_in_child([] {
        uint32_t w = 0x8;
        for_set_fpe_(&w);
        double zero = 0.0;
        // The result is the time since the epoch less the argument, so an argument of 0 gives the
        // current time. An argument 1000 seconds ahead would give a negative result, and 0.0 comes
        // back instead.
        double now = for_since_epoch_t(&zero);
        CHECK(now > static_cast<double>(time(nullptr)) - 5, 10);
        // The setting made before the call must still be in force after it.
        CHECK(for_get_fpe_() == 0x8, 11);
        double later = now + 1000.0;
        CHECK(for_since_epoch_t(&later) == 0.0, 12);
    });
    EXPECT_EQ(r.exit_status, 0);
}

}  // namespace
