// Units connected at their first use through the record layer, scratch files
// at the end of the program, the command-line naming mode, connection to a
// descriptor the program holds, and the device-name check.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "for_connect.h"
#include "for_core.h"
#include "for_units.h"
#include "kestrin.h"
#include "lub.h"
#include "support/child.h"
#include "support/open_args.h"
#include "support/stmt.h"
#include "support/tempdir.h"

using kst::test::ChildOptions;
using kst::test::OpenArgs;
using kst::test::read_file;
using kst::test::run_in_child;
using kst::test::TempDirTest;

namespace {

// Bit 3, so the control word is 8. It carries no IOSTAT= request; tests that need one build the
// word with CtlWord().fmt_text().iostat() instead.
constexpr uint64_t kFormatText = UINT64_C(1) << 3;

// Passed by address as the last argument of for_write_seq_fmt. It only points at the characters,
// so the text must outlive the call, and the length leaves out the terminating null: "('text')" is
// 8.
struct FormatText {
    int64_t length;
    const char *text;
};

// WRITE (unit, '(...)') with no items, as compiled code calls it.
int write_literal(int unit, const char *format) {
    FormatText f{static_cast<int64_t>(std::strlen(format)), format};
    static const uint8_t end_of_list[2] = {1, 0};
    // Zeroed and new for every statement, so nothing carries over from an earlier WRITE.
    io_stmt_block blk{};
    return for_write_seq_fmt(&blk, unit, kFormatText, end_of_list, nullptr, &f);
}

// Both vectors are static because the argv pointers point into the strings of keep and must stay
// valid after this function returns.
void start_program(std::vector<std::string> args = {"prog"}) {
    static std::vector<std::string> keep;
    static std::vector<char *> argv;
    keep = std::move(args);
    argv.clear();
    // Pointers are taken only after the move into keep: a short string stores its characters
    // inside the object, so a pointer taken from args would not follow it.
    for (auto &a : keep) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Counts the strings, not the closing null pointer: {"prog"} gives argc 1 and two argv
    // entries.
    int argc = static_cast<int>(keep.size());
    for_rtl_init_(&argc, argv.data());
}

// The connected name of a unit, looked up as a statement would.
std::string name_of(int unit) {
    lub *b = nullptr;
    // "?" can equal neither a path nor the empty name, so a failed lookup fails every comparison
    // in these tests.
    if (for__acquire_lun(unit, &b, nullptr, FOR_STMT_INQUIRE) != 0 || b == nullptr) return "?";
    // Copied while the unit is still held; a null name becomes the empty string.
    std::string n = b->lub_a_filename ? b->lub_a_filename : "";
    for__release_lun(unit);
    return n;
}

// The runtime is started and ended inside a child process, so its unit table never touches the
// test runner. Each child exits with a different nonzero code per failed step, and the parent
// prints or compares that code.
TEST(DefaultConnection, Unit6ReachesAPipe) {
    auto r = run_in_child([] {
        start_program();
        if (write_literal(6, "('hello, pipe')") != 0) _exit(2);
        // getpid() must run in the child, since the name holds the process id of the program that
        // owns the descriptor.
        const std::string expect = "/proc/" + std::to_string(getpid()) + "/fd/1";
        if (name_of(6) != expect) _exit(3);
        for_rtl_finish_();
    });
    ASSERT_TRUE(r.exited) << r.signal;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The format holds no newline; the one expected here ends the record.
    EXPECT_EQ(r.out, "hello, pipe\n");
}

TEST(DefaultConnection, Unit6ReachesATerminal) {
    ChildOptions opts;
    opts.pty = true;
    auto r = run_in_child(
        [] {
            start_program();
            if (write_literal(6, "('hello, terminal')") != 0) _exit(2);
            char tty[256];
            // ttyname_r returns 0 on success, and the short circuit keeps tty from being compared
            // while it is still unset.
            if (ttyname_r(1, tty, sizeof tty) != 0 || name_of(6) != tty) _exit(3);
            lub *b = nullptr;
            for__acquire_lun(6, &b, nullptr, FOR_STMT_INQUIRE);
            // The terminal is neither positionable nor given a descriptor of its own.
            const bool ok = b->lub_l_fd == 1 && !(b->lub_b_flags_return & LUB_RET_POSITIONABLE) &&
                            b->lub_q_org_code == LUB_ORGCODE_TERMINAL;
            // The flags were read into ok while the unit was held, so it can be released before
            // the verdict.
            for__release_lun(6);
            if (!ok) _exit(4);
            for_rtl_finish_();
        },
        opts);
    ASSERT_TRUE(r.exited) << r.signal;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "hello, terminal\n");
}

class FirstUse : public TempDirTest {};

TEST_F(FirstUse, Unit12ConnectsToFort12OrToItsVariable) {
    const std::string d = dir.path();
    auto plain = run_in_child([d] {
        // Changes directory in the child only. The default name is relative, so this is what
        // places fort.12 in the scratch directory.
        if (chdir(d.c_str()) != 0) _exit(9);
        start_program();
        if (write_literal(12, "('to fort.12')") != 0) _exit(2);
        if (name_of(12) != d + "/fort.12") _exit(3);
        for_rtl_finish_();
    });
    EXPECT_TRUE(plain.exited && plain.exit_status == 0) << plain.exit_status << plain.err;
    EXPECT_EQ(dir.read("fort.12"), "to fort.12\n");

    ChildOptions opts;
    // Same unit and same directory as before; only the variable differs, so it alone must redirect
    // the output.
    opts.env["FORT12"] = dir.file("named.txt");
    auto named = run_in_child(
        [d] {
            if (chdir(d.c_str()) != 0) _exit(9);
            start_program();
            if (write_literal(12, "('to FORT12')") != 0) _exit(2);
            for_rtl_finish_();
        },
        opts);
    EXPECT_TRUE(named.exited && named.exit_status == 0) << named.err;
    EXPECT_EQ(dir.read("named.txt"), "to FORT12\n");
    // The text of the first run is unchanged, which shows that the variable replaces the default
    // file and that the second run did not write to both.
    EXPECT_EQ(dir.read("fort.12"), "to fort.12\n");
}

TEST_F(FirstUse, PrintUnitNamedByItsVariable) {
    ChildOptions opts;
    opts.env["FOR_PRINT"] = dir.file("printed.txt");
    auto r = run_in_child(
        [] {
            start_program();
            lub *b = nullptr;
            if (for__acquire_lun(-1, &b, nullptr, FOR_STMT_INQUIRE) != 0) _exit(2);
            // An inquiry lets the variable name the unit but connects nothing.
            if (for__open_default(b, -1, -1, -1) != 0 || (b->lub_b_flags_open & LUB_OPEN_CONNECTED)) _exit(3);
            if (kst::lub_preconn_kind(b) != LUB_PRECONN_ENV) _exit(4);
            // Released before write_literal, which is a complete statement of its own on the same
            // unit.
            for__release_lun(-1);
            // This WRITE makes the real connection that the inquiry above did not.
            if (write_literal(-1, "('printed')") != 0) _exit(5);
            for_rtl_finish_();
        },
        opts);
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.exit_status << r.err;
    EXPECT_EQ(dir.read("printed.txt"), "printed\n");
    EXPECT_EQ(r.out, "");
}

// A name the system cannot take (over 4096 characters) fails the connection:
// IOSTAT= gets 785 on every statement, and without it the first WRITE ends
// the program with the message; no WRITE succeeds into nothing.
TEST_F(FirstUse, NameTooLongFailsEveryStatement) {
    struct Case {
        const char *variable;
        int unit;
    };
    // One ordinary unit, the PRINT unit -1 and unit 0, each with the variable that names it.
    const Case cases[] = {{"FORT12", 12}, {"FOR_PRINT", -1}, {"FORT0", 0}};
    const std::string d = dir.path();
    for (const Case &c : cases) {
        for (bool iostat : {true, false}) {
            ChildOptions opts;
            // The last component alone has 4100 characters, so the path passes 4096 however short
            // the directory is.
            opts.env[c.variable] = d + "/" + std::string(4100, 'n');
            auto r = run_in_child(
                [&c, iostat, d] {
                    if (chdir(d.c_str()) != 0) _exit(9);
                    start_program();
                    const uint64_t ctl = kst::test::CtlWord().fmt_text().iostat();
                    FormatText f{8, "('text')"};
                    static const uint8_t end_of_list[2] = {1, 0};
                    // The second pass shows that the error comes back on a later statement too.
                    // Without IOSTAT= the first WRITE ends the process, so that pass is never
                    // reached.
                    for (int i = 0; i < 2; ++i) {
                        io_stmt_block blk{};
                        const int rc = iostat ? for_write_seq_fmt(&blk, c.unit, ctl, end_of_list, nullptr, &f)
                                              : write_literal(c.unit, "('text')");
                        // Exit code 10 or 11 tells which of the two statements returned something
                        // else.
                        if (rc != 785) _exit(10 + i);
                    }
                    for_rtl_finish_();
                },
                opts);
            ASSERT_TRUE(r.exited) << c.variable << r.signal;
            const bool shown = r.err.find("File-path is longer") != std::string::npos;
            if (iostat) {
                EXPECT_EQ(r.exit_status, 0) << c.variable << r.err;
                EXPECT_FALSE(shown) << c.variable << r.err;
            } else {
                // An exit status keeps only the low 8 bits: 785 - 3 * 256 = 17, which differs from
                // the codes 9, 10 and 11 used by the child itself.
                EXPECT_EQ(r.exit_status, 785 & 0xFF) << c.variable << r.err;
                EXPECT_TRUE(shown) << c.variable << r.err;
            }
            EXPECT_EQ(r.out, "") << c.variable;
        }
    }
}

// A buffered unit whose write-out fails has lost the records it kept: every
// WRITE after the failure reports it; the program took it through IOSTAT=,
// so the close at the end does not report it again.
TEST_F(FirstUse, FailedWriteOutOfABufferedUnitFailsItsLaterStatements) {
    ChildOptions opts;
    opts.env["FORT_BUFFERED"] = "yes";
    // On Linux this device opens normally, but every write to it fails for lack of space, so the
    // error appears only when the buffer is written out.
    opts.env["FORT12"] = "/dev/full";
    auto r = run_in_child(
        [] {
            start_program();
            const uint64_t ctl = kst::test::CtlWord().fmt_text().iostat();
            FormatText f{8, "('text')"};
            static const uint8_t end_of_list[2] = {1, 0};
            int first_failure = -1;
            // Each record is "text" and a newline, 5 bytes, so the loop offers about 100000 bytes.
            // That has to exceed the buffer, or no write-out would happen before the end.
            for (int i = 0; i < 20000; ++i) {
                io_stmt_block blk{};
                const int rc = for_write_seq_fmt(&blk, 12, ctl, end_of_list, nullptr, &f);
                if (rc != 0 && rc != 38) _exit(10);
                if (rc == 38 && first_failure < 0) first_failure = i;
                // After the first 38 a return of 0 would mean a record was accepted although
                // earlier ones were lost.
                if (rc == 0 && first_failure >= 0) _exit(11);
            }
            // Without any failure in the loop the test would prove nothing, so that counts as an
            // error.
            if (first_failure < 0) _exit(12);
            for_rtl_finish_();
        },
        opts);
    ASSERT_TRUE(r.exited) << r.signal;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The close inside for_rtl_finish_ must stay silent as well.
    EXPECT_EQ(r.err, "");
}

TEST_F(FirstUse, StandardInputIsReadOnlyIntent) {
    auto r = run_in_child([] {
        start_program();
        lub *b = nullptr;
        if (for__acquire_lun(5, &b, nullptr, FOR_STMT_READ) != 0) _exit(2);
        // Passes 1 three times where the inquiry on unit -1 passes -1; here the unit must come out
        // connected to descriptor 0, formatted and sequential.
        if (for__open_default(b, 1, 1, 1) != 0) _exit(3);
        const bool ok = b->lub_l_fd == 0 && (b->lub_b_flags_open & LUB_OPEN_READONLY) &&
                        (b->lub_b_flags_form & LUB_FORM_FORMATTED) && (b->lub_b_flags_access & LUB_ACC_SEQUENTIAL);
        for__release_lun(5);
        _exit(ok ? 0 : 4);
    });
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.exit_status;
}

TEST_F(FirstUse, ScratchFileIsRemovedAtTheEndOfTheProgram) {
    ChildOptions opts;
    opts.env["FORT_TMPDIR"] = dir.path();
    auto r = run_in_child(
        [] {
            start_program();
            lub *b = nullptr;
            if (for__acquire_lun(20, &b, nullptr, FOR_STMT_OPEN) != 0) _exit(2);
            OpenArgs a;
            a.set(&open_arg_block::status, FOR_STATUS_SCRATCH);
            if (for__open_proc(a.get(), b) != 0) _exit(3);
            // The child reports the generated name through its standard output, as the parent has
            // no other way to learn it. It is printed and flushed while the unit is still held.
            std::printf("%s", b->lub_a_filename);
            std::fflush(stdout);
            // Proves the file existed while connected; otherwise its absence at the end would say
            // nothing about removal.
            if (access(b->lub_a_filename, F_OK) != 0) _exit(4);
            for__release_lun(20);
            // The exit handler's walk closes the unit.
            for_rtl_finish_();
        },
        opts);
    ASSERT_TRUE(r.exited && r.exit_status == 0) << r.exit_status << r.err;
    // rfind with position 0 is a prefix test: the name must start with the directory from
    // FORT_TMPDIR followed by "/fort".
    ASSERT_EQ(r.out.rfind(dir.path() + "/fort", 0), 0u) << r.out;
    EXPECT_NE(access(r.out.c_str(), F_OK), 0) << r.out;
}

// ---- command-line naming mode ----

TEST_F(FirstUse, NamelessUnitsTakeTheArgumentsThenAsk) {
    const std::string d = dir.path();
    ChildOptions opts;
    opts.pty = true;
    // The first reply is only blanks, so the question must be put again before "answer.dat" is
    // taken.
    opts.stdin_data = "   \nanswer.dat\n";
    auto r = run_in_child(
        [d] {
            // The blank argument is passed over: unit 1 takes a.dat, unit 2 takes b.dat, and unit
            // 3 finds none left and has to ask.
            start_program({"prog", "a.dat", "  ", "b.dat"});
            auto open_nameless = [&](int unit) -> std::string {
                lub *b = nullptr;
                if (for__acquire_lun(unit, &b, nullptr, FOR_STMT_OPEN) != 0) return "acquire";
                // Set on the acquired unit before the open, which reads its naming mode from
                // there.
                b->lub_b_flags_buf |= LUB_BUF_CMDLINE_NAMES;
                OpenArgs a;
                a.default_file(d);
                const int rc = static_cast<int>(for__open_proc(a.get(), b));
                // A failed open yields a text that matches no expected path, so the callers need
                // only one comparison.
                std::string n = rc ? "error " + std::to_string(rc) : b->lub_a_filename;
                for__release_lun(unit);
                return n;
            };
            if (open_nameless(1) != d + "/a.dat") _exit(2);
            if (open_nameless(2) != d + "/b.dat") _exit(3);
            if (open_nameless(3) != d + "/answer.dat") _exit(4);
            for_rtl_finish_();
        },
        opts);
    ASSERT_TRUE(r.exited) << r.signal;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string prompt = "File name missing or blank - please enter file name\r\nUNIT 3? ";
    // Twice, once for each line of input, and both times for unit 3; units 1 and 2 must not
    // prompt.
    EXPECT_EQ(r.out, prompt + prompt);
    EXPECT_TRUE(dir.exists("a.dat") && dir.exists("b.dat") && dir.exists("answer.dat"));
}

// ---- for_fdopen ----

struct FdopenCase {
    const char *options;
    int expect;
};

TEST(Fdopen, OptionStrings) {
    // Accepted: either letter case, blanks around the words, and empty fields between commas.
    // Refused with 22: a keyword without its value, even after valid pairs as in
    // "NEWLINE,YES,BLANK", and an unknown keyword or value.
    const FdopenCase cases[] = {
        {"", 0},
        {"form , unformatted , newline,no", 0},
        {",,FORM,,FORMATTED,", 0},
        {"FORM,FORMATTED,NEWLINE,YES,BLANK,ZERO", 0},
        {"status,scratch", 0},
        {"Status , Old", 0},
        {"STATUS", 22},
        {"MODE,READ", 22},
        {"FORM,BINARY", 22},
        {"NEWLINE,YES,BLANK", 22},
    };
    for (const FdopenCase &c : cases) {
        // A child per case means unit 40 starts out unconnected each time. Capturing by reference
        // is fine because c outlives the call.
        auto r = run_in_child([&] {
            int p[2];
            if (pipe(p) != 0) _exit(9);
            const int rc = for_fdopen(p[1], 40, c.options, std::strlen(c.options));
            if (rc != c.expect) _exit(2);
            // F_GETFD fails on a closed descriptor, so this requires p[1] to stay open whether the
            // options were accepted or refused.
            if (fcntl(p[1], F_GETFD) < 0) _exit(3);
        });
        EXPECT_TRUE(r.exited && r.exit_status == 0) << '"' << c.options << "\": " << r.exit_status;
    }
}

TEST(Fdopen, ConnectsAPipeAndRefusesASecondConnection) {
    auto r = run_in_child([] {
        int p[2];
        if (pipe(p) != 0) _exit(9);
        // A descriptor that is not open gives 9, the value of EBADF on Linux.
        if (for_fdopen(-1, 10, "", 0) != 9) _exit(2);
        if (for_fdopen(p[0], 41, "", 0) != 0) _exit(3);
        lub *b = nullptr;
        if (for__acquire_lun(41, &b, nullptr, FOR_STMT_INQUIRE) != 0) _exit(4);
        const bool ok = b->lub_l_fd == p[0] && b->lub_w_filename_len == 0 && b->lub_b_carriage == LUB_CC_LIST &&
                        !(b->lub_b_flags_return & LUB_RET_POSITIONABLE) && (b->lub_b_flags_form & LUB_FORM_FORMATTED);
        for__release_lun(41);
        if (!ok) _exit(5);
        // Unit 41 already holds p[0], so the second connection is refused, also with 9. The next
        // line checks that neither the unit's empty name nor p[1] was disturbed, and p[1] is then
        // used for unit 42.
        if (for_fdopen(p[1], 41, "", 0) != 9) _exit(6);
        if (name_of(41) != "" || fcntl(p[1], F_GETFD) < 0) _exit(7);

        // The length is passed separately: 5 + 12 + 8 + 3 = 28 characters, commas included.
        if (for_fdopen(p[1], 42, "form,unformatted,newline,yes", 28) != 0) _exit(8);
        for__acquire_lun(42, &b, nullptr, FOR_STMT_INQUIRE);
        // An unformatted connection ends up without carriage control even though newline,yes was
        // given.
        const bool unf = (b->lub_b_flags_form & LUB_FORM_UNFORMATTED) && b->lub_b_carriage == LUB_CC_NONE;
        for__release_lun(42);
        if (!unf) _exit(10);
    });
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.exit_status;
}

TEST(Fdopen, FailedConnectionLeavesTheDescriptorOpen) {
    ChildOptions opts;
    // Not a number, which is what makes the connection below fail.
    opts.env["FORT_FMT_RECL"] = "abc";
    auto r = run_in_child(
        [] {
            // This child does not call start_program, so the sizes are read from the environment
            // here, before for_fdopen needs them.
            for__default_io_sizes_env_init();
            int p[2];
            if (pipe(p) != 0) _exit(9);
            if (for_fdopen(p[1], 43, "", 0) != 9) _exit(2);
            if (fcntl(p[1], F_GETFD) < 0) _exit(3);
            // The read end is still open in this process, so the write raises no SIGPIPE, and one
            // byte fits in the pipe without a reader.
            if (write(p[1], "x", 1) != 1) _exit(4);
            // And the unit is unconnected again.
            lub *b = nullptr;
            for__acquire_lun(43, &b, nullptr, FOR_STMT_INQUIRE);
            const bool unconnected = !(b->lub_b_flags_open & LUB_OPEN_CONNECTED);
            for__release_lun(43);
            if (!unconnected) _exit(5);
        },
        opts);
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.exit_status;
    EXPECT_EQ(r.err, "");
}

// ---- device names of the compatibility option ----

TEST(SpecialDevice, NamesAndCodes) {
    // The fields after and flag describe side effects. "COM1.x" gives -4 and is cut to "COM1",
    // while "LPT4.x" gives -1 and keeps its suffix. Lower case and longer words such as "CONX" do
    // not match, and with opt 0 even "PRN" gives -1. Of these names only CON sets the flag.
    struct Case {
        const char *name;
        uint8_t opt;
        int code;
        const char *after;
        bool flag;
    } cases[] = {
        {"PRN", LUB_OPT_COMPAT2, -2, "PRN", false},
        {"PRN.txt", LUB_OPT_COMPAT2, -2, "PRN", false},
        {"CON", LUB_OPT_COMPAT2, 1, "CON", true},
        {"COM1.x", LUB_OPT_COMPAT2, -4, "COM1", false},
        {"LPT4.x", LUB_OPT_COMPAT2, -1, "LPT4.x", false},
        {"ERR.log", LUB_OPT_COMPAT2, -1, "ERR.log", false},
        {"USER.dat", LUB_OPT_COMPAT2, -1, "USER.dat", false},
        {"ERR", LUB_OPT_COMPAT2, 2, "ERR", false},
        {"prn", LUB_OPT_COMPAT2, -1, "prn", false},
        {"CONX", LUB_OPT_COMPAT2, -1, "CONX", false},
        {"PRN", 0, -1, "PRN", false},
        {"NUL.", LUB_OPT_COMPAT2, -3, "NUL", false},
    };
    for (const Case &c : cases) {
        // A zeroed unit per case, so a flag set for CON cannot leak into the next name.
        lub u{};
        u.lub_b_flags_opt = c.opt;
        // A writable copy, because the check shortens the name in place, as when "NUL." becomes
        // "NUL". The longest name here has 8 characters.
        char name[32];
        std::strcpy(name, c.name);
        // Must run before the two checks below, which look at what this call left in name and u.
        EXPECT_EQ(for__is_special_device(&u, name), c.code) << c.name;
        EXPECT_STREQ(name, c.after) << c.name;
        EXPECT_EQ((u.lub_b_flags_subrec & LUB_SUB_DEVICE_FLAG) != 0, c.flag) << c.name;
    }
}

}  // namespace
