// Tracebacks: TRACEBACKQQ and its environment switches, the listing after a
// diagnostic or a signal, the verbose context dump, the host-side
// continuation.  Frames are matched by routine name, never by address.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "for_core.h"
#include "kestrin.h"
#include "support/child.h"
#include "support/frames.h"
#include "support/statements.h"
#include "support/tempdir.h"
#include "support/traceback.h"

using kst::test::ChildOptions;
using kst::test::ChildResult;
using kst::test::run_in_child;

extern "C" {
// The program's routine that calls TRACEBACKQQ.
__attribute__((noinline, visibility("default"))) void kst_tbtest_caller(const char *text, int *code, int *status) {
    // Null text goes in with length 0, since strlen may not be given a null pointer. The empty asm
    // after the call keeps the call from becoming a tail jump; as a jump it would drop this
    // routine's frame, and the tests look for that frame by name.
    tracebackqq_(const_cast<char *>(text), code, status, nullptr, text ? static_cast<int>(std::strlen(text)) : 0);
    asm volatile("" ::: "memory");
}
__attribute__((noinline, visibility("default"))) void kst_tbtest_returning() {
    // A code of -1 asks for a return to the caller. Status starts at 5 so that a printed 0 proves
    // the library stored it.
    int code = -1, status = 5;
    kst_tbtest_caller(nullptr, &code, &status);
    std::printf("status %d\n", status);
}
// The volatile copies keep the division from being folded or dropped, and no_sanitize leaves the
// fault to the processor: 1 / 0 must arrive as SIGFPE, not as a sanitizer report.
__attribute__((noinline, no_sanitize("undefined"), visibility("default"))) int kst_tbtest_divide(int a, int b) {
    volatile int x = a, y = b;
    return x / y;
}
}

namespace {

void start() {
    // A core limit of zero keeps the child that ends by SIGABRT from leaving a core file behind.
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    int argc = 0;
    for_rtl_init_(&argc, nullptr);
}

// The first frame line of the listing in s.
std::string first_frame(const std::string &s) {
    // Gives the text between the end of the heading line and the next newline, or an empty string
    // when there is no listing. If the frame line is the last one and has no newline, the count is
    // huge and substr stops at the end of s.
    size_t at = s.find("Stack trace");
    if (at == std::string::npos) return "";
    at = s.find('\n', at) + 1;
    return s.substr(at, s.find('\n', at) - at);
}

// Returns the whole line around the first match of what, without its newline. For "a\nfoo+0x1\nb"
// and "+0x" the match is at 5, the newline before it at 1 and the one after it at 9, so the result
// is the 7 characters from 2, "foo+0x1". A match on the first line finds no earlier newline and
// starts from 0.
std::string line_with(const std::string &s, const std::string &what) {
    size_t at = s.find(what);
    if (at == std::string::npos) return "";
    size_t begin = s.rfind('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    return s.substr(begin, s.find('\n', at) - begin);
}

TEST(Tracebackqq, MinusOneReturnsWithStatusZeroAndListsTheCaller) {
    ChildResult r = run_in_child([] {
        start();
        kst_tbtest_returning();
        std::printf("after\n");
    });
    ASSERT_TRUE(r.exited) << r.signal;
    EXPECT_EQ(r.exit_status, 0);
    // Both lines are needed: the first shows the status overwritten, the second that control came
    // back to the program.
    EXPECT_EQ(r.out, "status 0\nafter\n");
    // rfind with position 0 can match at the very start and nowhere else, so comparing with 0 is a
    // prefix test. The tests below use the same form.
    EXPECT_EQ(r.err.rfind("Stack trace:\n", 0), 0u) << r.err;
    // The routine itself is left out: the listing starts at its caller.
    EXPECT_NE(first_frame(r.err).find("kst_tbtest_caller+0x"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kst_tbtest_returning+0x"), std::string::npos) << r.err;
}

class TracebackqqEnd : public kst::test::TempDirTest {};

// With no code given, the call has to end the process. Status 91 would mean that it returned, 90
// that the unit could not be opened. The record found in the file shows the unit was written out
// on the way.
TEST_F(TracebackqqEnd, WithoutArgumentsTheUnitsAreClosedAndTheStatusIsZero) {
    const std::string path = dir.file("u.txt");
    ChildResult r = run_in_child([&path] {
        start();
        kst::test::KeywordList k;
        k.file(path);
        if (kst::test::open_unit(12, k) != 0) _exit(90);
        kst::test::write_line(12, "written");
        TRACEBACKQQ(nullptr, nullptr, nullptr, nullptr, 0);
        _exit(91);
    });
    ASSERT_TRUE(r.exited) << r.signal;
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(kst::test::has_traceback(r.err)) << r.err;
    EXPECT_EQ(kst::test::read_file(path), " written\n");
}

TEST(Tracebackqq, TextAndExitCode) {
    ChildResult r = run_in_child([] {
        start();
        // Any code other than -1 in these tests ends the child; here 3 must come back as its exit
        // status.
        int code = 3;
        kst_tbtest_caller("abc", &code, nullptr);
    });
    ASSERT_TRUE(r.exited) << r.signal;
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.err.rfind("abc\nStack trace:\n", 0), 0u) << r.err;
}

TEST(Tracebackqq, DisableAndForce) {
    // The second row sets both variables and expects a listing, so force wins over disable.
    struct Case {
        bool disable, force, listed;
    } cases[] = {{true, false, false}, {true, true, true}, {false, true, true}};
    for (const Case &c : cases) {
        ChildOptions o;
        if (c.disable) o.env["FOR_DISABLE_STACK_TRACE"] = "TRUE";
        if (c.force) o.env["FOR_FORCE_STACK_TRACE"] = "1";
        ChildResult r = run_in_child([] {
            start();
            int code = -1;
            kst_tbtest_caller("abc", &code, nullptr);
        }, o);
        EXPECT_EQ(r.exit_status, 0);
        if (c.listed) {
            EXPECT_EQ(r.err.rfind("abc\nStack trace:\n", 0), 0u) << r.err;
        } else {
            // Equality, not a prefix test: the caller's text still appears, and nothing may follow
            // it.
            EXPECT_EQ(r.err, "abc\n");
        }
    }
}

TEST(Tracebackqq, DumpVariableEndsByAbort) {
    ChildOptions o;
    o.env["FOR_DUMP_CORE_FILE"] = "y";
    ChildResult r = run_in_child([] {
        start();
        // Without the variable this code would be the exit status; with it the end must be
        // SIGABRT, after the text and listing are out.
        int code = 4;
        kst_tbtest_caller("x", &code, nullptr);
    }, o);
    ASSERT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_EQ(r.err.rfind("x\nStack trace:\n", 0), 0u) << r.err;
}

class TracebackFiles : public kst::test::TempDirTest {};

TEST_F(TracebackFiles, LogFileAndDisplay) {
    for (bool display : {true, false}) {
        // Rewritten on each pass, so both start from the same single line and the comparison shows
        // that the log is appended to, not truncated.
        dir.write("tb.log", "earlier\n");
        ChildOptions o;
        o.env["FOR_DIAGNOSTIC_LOG_FILE"] = dir.file("tb.log");
        o.env["FOR_DISABLE_STACK_TRACE"] = "1";
        if (!display) o.env["FOR_DISABLE_DIAGNOSTIC_DISPLAY"] = "1";
        ChildResult r = run_in_child([] {
            start();
            int code = -1;
            kst_tbtest_caller("logged", &code, nullptr);
        }, o);
        EXPECT_EQ(dir.read("tb.log"), "earlier\nlogged\n");
        EXPECT_EQ(r.err, display ? "logged\n" : "");
    }
}

// Two calls in one process: the second must add to the file the first one opened, not start it
// again. The listing is switched off so that the contents can be compared exactly.
TEST_F(TracebackFiles, Fort0TakesStandardErrorAtTheFirstTraceback) {
    ChildOptions o;
    o.env["FORT0"] = dir.file("err.txt");
    o.env["FOR_DISABLE_STACK_TRACE"] = "1";
    ChildResult r = run_in_child([] {
        start();
        int code = -1;
        kst_tbtest_caller("one", &code, nullptr);
        kst_tbtest_caller("two", &code, nullptr);
    }, o);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("err.txt"), "one\ntwo\n");
}

TEST(Listing, DebugInformationGivesFileAndLineElseNameAndOffset) {
    ChildResult r = run_in_child([] {
        start();
        kst_frames_nodebug_call(kst_tbtest_returning);
    });
    ASSERT_TRUE(r.exited) << r.signal;
    const std::string with = line_with(r.err, "kst_tbtest_returning+0x");
    const std::string without = line_with(r.err, "kst_frames_nodebug_call+0x");
    EXPECT_NE(with.find("traceback_test.cpp:"), std::string::npos) << r.err;
    // Checked first because an empty line would pass the next test without a frame having been
    // found.
    ASSERT_NE(without, "") << r.err;
    EXPECT_EQ(without.find(".cpp:"), std::string::npos) << without;
}

TEST(Listing, SevereStatementErrorShowsWhereTheStatementWas) {
    ChildResult r = run_in_child([] {
        start();
        kst::test::KeywordList k;
        k.file("/dev/null").action("READ");
        if (kst::test::open_unit(13, k) != 0) _exit(90);
        // The unit is open for READ, so this write must fail and end the child; reaching 91 means
        // it returned. Going through kst_frames_nodebug_call puts a known name on the stack above
        // the statement.
        kst_frames_nodebug_call([] { kst::test::write_line(13, "no", kst::test::CtlWord().standard()); });
        _exit(91);
    });
    ASSERT_TRUE(r.exited) << r.signal;
    EXPECT_NE(r.exit_status, 91);
    EXPECT_EQ(r.err.rfind("kavrun: severe (", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Stack trace:\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kst_frames_nodebug_call+0x"), std::string::npos) << r.err;
}

TEST(Listing, VerboseSignalTracebackStartsWithTheContextDump) {
    ChildOptions o;
    o.env["FOR_ENABLE_VERBOSE_STACK_TRACE"] = "1";
    ChildResult r = run_in_child([] {
        start();
        kst_tbtest_divide(1, 0);
    }, o);
    ASSERT_TRUE(r.exited) << r.signal;
    EXPECT_EQ(r.exit_status, 71);
    const std::string head = "kavrun: severe (71): integer divide by zero\n\nHex Dump of User Context at Exception:\n\n"
                             "Alternate Signal Stack Content:\nSS_SP:   ";
    EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err.substr(0, 400);
    for (const char *piece : {"\nGeneral Registers From Machine Context:\nR8:      ", "TRAPNO:  0000000000000000\n\n",
                              "Floating Point Control Registers From Machine Context:\nCWD:     0000037F",
                              "ST       EXPONENT       SIGNIFICAND\n--       --------  ----------------\n 0           ",
                              "\nFloating Point XMM Registers From Machine Context:\n------",
                              "\n\nIn-Memory Floating Point Control Registers:\n", " XMM15    ",
                              "\nAdditional User Context:\nUC_FLAGS:  ", "\nUC_LINK: "})
        EXPECT_NE(r.err.find(piece), std::string::npos) << piece;
    // The long listing: the address and the full path of the source.
    const std::string frame = line_with(r.err, "kst_tbtest_divide+0x");
    // The leading blank matters: the offset is written "+0x", so " 0x" matches a separate address
    // and not the offset after the routine name.
    EXPECT_NE(frame.find(" 0x"), std::string::npos) << frame;
    EXPECT_NE(frame.find("/tests/core/traceback_test.cpp:"), std::string::npos) << frame;
}

// The verbose switch alone must not bring the dump: no signal was taken here, so there is no
// machine context to show.
TEST(Listing, VerboseWithoutASignalHasNoDump) {
    ChildOptions o;
    o.env["FOR_ENABLE_VERBOSE_STACK_TRACE"] = "1";
    ChildResult r = run_in_child([] {
        start();
        kst_tbtest_returning();
    }, o);
    EXPECT_EQ(r.err.find("Hex Dump"), std::string::npos) << r.err;
    EXPECT_TRUE(kst::test::has_traceback(r.err));
}

TEST(Listing, HostSideContinuationIgnoresTheDisableSwitch) {
    ChildOptions o;
    o.env["FOR_DISABLE_STACK_TRACE"] = "1";
    ChildResult r = run_in_child([] {
        start();
        int code = 0;
        for__continue_traceback_(&code);
    }, o);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err.rfind("...Traceback continuing on host side:\nStack trace:\n", 0), 0u) << r.err;
}

TEST(Listing, AFullDiagnosticBufferKeepsItsBound) {
    ChildOptions o;
    o.env["FOR_ENABLE_VERBOSE_STACK_TRACE"] = "1";
    ChildResult r = run_in_child([] {
        start();
        // 16000 characters leave at most 383 of the 16383 allowed below for the message prefix and
        // the verbose listing, so the output is pressed against its bound. The run of 1000 checked
        // at the end shows that the message may be cut but not lost.
        std::string big(16000, 'x');
        for__issue_diagnostic(404, 1, big.c_str());
        std::printf("back");
    }, o);
    ASSERT_TRUE(r.exited) << r.signal;
    EXPECT_EQ(r.out, "back");
    EXPECT_LE(r.err.size(), 16383u);
    EXPECT_NE(r.err.find(std::string(1000, 'x')), std::string::npos);
}

TEST(ContextDump, OnStandardOutputBeforeTheReport) {
    ChildOptions o;
    o.env["FOR_DUMP_EXCEPTION_INFO"] = "1";
    ChildResult r = run_in_child([] {
        start();
        kst_tbtest_divide(1, 0);
    }, o);
    ASSERT_TRUE(r.exited) << r.signal;
    EXPECT_EQ(r.exit_status, 71);
    // The dump goes to standard output, apart from the report on standard error. Signal 8 is
    // SIGFPE, and si_code 1 below is FPE_INTDIV, the integer divide.
    EXPECT_EQ(r.out.rfind("signum = 8, p_siginfo = ", 0), 0u) << r.out.substr(0, 200);
    EXPECT_NE(r.out.find("\nDump of siginfo struct:\n\np_siginfo->si_signo = 8\np_siginfo->si_errno = 0\n"
                         "p_siginfo->si_code  = 1\np_siginfo->_sifields._sigfault.si_addr = "),
              std::string::npos);
    const std::string mark = "\nDump of ucontext struct:\n\n";
    size_t at = r.out.find(mark);
    // Must stop the test here: with npos the sum below would wrap round and cut the text at an
    // unrelated place.
    ASSERT_NE(at, std::string::npos);
    std::string rest = r.out.substr(at + mark.size());
    size_t lines = 0;
    // Each comparison adds 0 or 1, so this counts newlines. The total is exact: a field added to
    // or dropped from the context dump changes it.
    for (char ch : rest) lines += ch == '\n';
    EXPECT_EQ(lines, 156u);
    EXPECT_EQ(rest.rfind("p_ctx->uc_flags = ", 0), 0u);
    // The newline in front ties each name to the start of a line; uc_flags, the first line after
    // the mark, has none before it and is tested as a prefix instead.
    EXPECT_NE(rest.find("\np_ctx->uc_mcontext.gregs[REG_TRAPNO] = 0000000000000000\n"), std::string::npos);
    EXPECT_NE(rest.find("\np_ctx->uc_mcontext.fpregs->_st[7].exponent = "), std::string::npos);
    EXPECT_NE(rest.find("\np_ctx->__fpregs_mem._xmm[15] = "), std::string::npos);
}

}  // namespace
