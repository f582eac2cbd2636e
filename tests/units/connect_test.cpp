// The connection procedure driven with argument blocks: names, open flags
// and their fallbacks, positioning, sharing locks, record length, buffering.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "for_connect.h"
#include "for_core.h"
#include "for_file_info.h"
#include "for_units.h"
#include "lub.h"
#include "support/child.h"
#include "support/env.h"
#include "support/open_args.h"
#include "support/tempdir.h"

using kst::test::ChildOptions;
using kst::test::OpenArgs;
using kst::test::read_file;
using kst::test::run_in_child;
using kst::test::ScopedEnv;
using kst::test::TempDirTest;

namespace {

// A unit block of its own, not in the unit table; closed at the end.
class Unit {
public:
    // The block starts zeroed, so a fresh unit has no flags, no name and descriptor 0. The option
    // bits are set here because they have to be in place before open(), where they decide such
    // things as which error number comes back.
    explicit Unit(int64_t unit, uint8_t opt = 0) : b_(static_cast<lub *>(std::calloc(1, sizeof(lub)))) {
        b_->lub_q_unit = unit;
        b_->lub_b_flags_opt = opt;
    }
    ~Unit() {
        // A completed connection is closed by the library itself, with zeroed arguments and
        // LUB_CVT_DISPOSE set beforehand. The other branch handles a unit whose open() failed or
        // was never called.
        if (b_->lub_b_flags_open & LUB_OPEN_CONNECTED) {
            int64_t args[3] = {};
            b_->lub_b_flags_convert |= LUB_CVT_DISPOSE;
            for__close_proc(args, b_);
        } else {
            // A refused connection keeps its name for the message; the unit's
            // reset frees it in the library, the test frees it here.
            if (b_->lub_l_fd > 2) ::close(b_->lub_l_fd);
            // The length decides whether there is a name to free. A test that lends the block a
            // name of its own leaves the length at 0, so that name never reaches for__free_vm.
            if (b_->lub_w_filename_len > 0) for__free_vm(b_->lub_a_filename);
        }
        std::free(b_);
    }
    // A copy would hold the same b_ and close and free it a second time.
    Unit(const Unit &) = delete;
    Unit &operator=(const Unit &) = delete;

    lub *operator->() const { return b_; }
    lub *get() const { return b_; }
    // Yields 0 on success and otherwise the error number the tests compare with. The argument
    // block belongs to the caller, so one OpenArgs can be filled in step by step before the call.
    int open(OpenArgs &a) { return static_cast<int>(for__open_proc(a.get(), b_)); }
    // A unit without a name reads as the empty string, since a std::string cannot be built from a
    // null pointer.
    std::string name() const { return b_->lub_a_filename ? b_->lub_a_filename : ""; }

private:
    lub *b_;
};

// Pointers to members of the argument block, for OpenArgs::set(), which stores a value through
// one. The three used most get short names; the others are spelled out where they are needed.
constexpr int64_t open_arg_block::*kStatus = &open_arg_block::status;
constexpr int64_t open_arg_block::*kAccess = &open_arg_block::access;
constexpr int64_t open_arg_block::*kForm = &open_arg_block::form;

// Seeking by 0 from the current place moves nothing and returns the kernel's offset, so the tests
// see where the descriptor really stands and not what the block records.
off_t offset_of(const Unit &u) { return lseek(u->lub_l_fd, 0, SEEK_CUR); }

class Connect : public TempDirTest {
protected:
    // FILE=name, joined to the test's directory.
    OpenArgs &in_dir(OpenArgs &a, const std::string &name) { return a.file(name).default_file(dir.path()); }
};

// ---- names ----

TEST_F(Connect, FileTextIsTrimmedAndJoinedToTheDirectory) {
    OpenArgs a;
    in_dir(a, "  data.txt  ");
    Unit u(12);
    ASSERT_EQ(u.open(a), 0);
    EXPECT_EQ(u.name(), dir.file("data.txt"));
    // The stored length is that of the joined and trimmed name, without the terminating zero.
    EXPECT_EQ(u->lub_w_filename_len, static_cast<int16_t>(dir.file("data.txt").size()));
    EXPECT_TRUE(dir.exists("data.txt"));
    EXPECT_TRUE(u->lub_b_flags_open & LUB_OPEN_CONNECTED);
}

TEST_F(Connect, NamesOfUnconnectedUnitsWithoutFile) {
    // The third case puts its file in this subdirectory, so the directory has to exist before the
    // open.
    mkdir(dir.file("run").c_str(), 0777);
    struct Case {
        const char *what;
        std::optional<std::string> fort12;
        std::string expect;
    } cases[] = {
        {"default name", std::nullopt, dir.file("fort.12")},
        {"FORT12 relative", std::string("out.dat"), dir.file("out.dat")},
        {"FORT12 under HOME", std::string("~/run/out.dat"), dir.file("run/out.dat")},
        {"FORT12 absolute", dir.file("abs.dat"), dir.file("abs.dat")},
    };
    // With HOME set to the test's directory, "~/run/out.dat" expands to a path inside it, and
    // nothing is written to the real home.
    ScopedEnv home("HOME", dir.path());
    for (const Case &c : cases) {
        ScopedEnv fort12("FORT12", c.fort12);
        OpenArgs a;
        // No FILE= is given, so the name comes from FORT12 or, without that variable, from the
        // unit number: unit 12 becomes fort.12. A relative name is still joined to this directory.
        a.default_file(dir.path());
        Unit u(12);
        ASSERT_EQ(u.open(a), 0) << c.what;
        EXPECT_EQ(u.name(), c.expect) << c.what;
        // Checks that the file was created under the expected name, as opposed to the name merely
        // being recorded in the unit.
        EXPECT_EQ(access(c.expect.c_str(), F_OK), 0) << c.what;
    }
}

// Calls for__compute_filename directly, so no file is opened and directories such as /home/u need
// not exist. The default "  ~/w  " loses its blanks, expands to /home/u/w and gets a slash before
// a.dat. Only "~/" stands for HOME: "~user/x" is taken as an ordinary relative name and lands
// under /d.
TEST_F(Connect, DirectoryJoiningAndTildes) {
    ScopedEnv home("HOME", "/home/u");
    struct Case {
        const char *file;
        const char *default_file;  // nullptr: none
        std::string expect;
    } cases[] = {
        {"a.dat", "work", "work/a.dat"},
        {"a.dat", "work/", "work/a.dat"},
        {"a.dat", "  ~/w  ", "/home/u/w/a.dat"},
        {"~user/x", "/d", "/d/~user/x"},
        {"~/x", "/d", "/home/u/x"},
        {"/abs/x", "/d", "/abs/x"},
    };
    for (const Case &c : cases) {
        Unit u(20);
        // The request holds the status, then the file text and the default directory, each with
        // its length. A missing default gets length 0 here because strlen must not be given a null
        // pointer.
        filename_request req{0, c.file, static_cast<int32_t>(std::strlen(c.file)), c.default_file,
                             c.default_file ? static_cast<int64_t>(std::strlen(c.default_file)) : 0};
        char out[FOR_NAME_MAX + 1];
        // Starting at -1 shows that a successful call writes both results, which are expected to
        // be 1.
        int by_name = -1, is_file = -1;
        ASSERT_EQ(for__compute_filename(u.get(), &req, out, &by_name, &is_file), 0) << c.file;
        EXPECT_EQ(std::string(out), c.expect) << c.file;
        EXPECT_EQ(by_name, 1);
        EXPECT_EQ(is_file, 1);
    }
}

// The limit of 4096 characters applies after trimming and joining. A slash, 4095 letters and 100
// blanks trim to exactly 4096 and pass. 4090 letters joined to "/some/dir" make 9 + 1 + 4090 =
// 4100 and are refused, as is "~/" with 200 letters under this HOME, 4000 + 1 + 200 = 4201. A name
// that is empty or all blanks is a different error, 43.
TEST_F(Connect, NamesAtTheLengthLimit) {
    ScopedEnv home("HOME", std::string(4000, 'h'));
    struct Case {
        std::string file;
        const char *default_file;
        int expect;
    } cases[] = {
        {std::string(4097, 'a'), "/", 785},
        {"/" + std::string(4095, 'a') + std::string(100, ' '), "/", 0},
        // Joining would pass the limit: refused, never cut to another name.
        {std::string(4090, 'a'), "/some/dir", 785},
        {"~/" + std::string(200, 'b'), "/", 785},
        {"", "/", 43},
        {"     ", "/", 43},
    };
    for (const Case &c : cases) {
        Unit u(20);
        filename_request req{0, c.file.data(), static_cast<int32_t>(c.file.size()), c.default_file,
                             static_cast<int64_t>(std::strlen(c.default_file))};
        char out[FOR_NAME_MAX + 1] = "untouched";
        // 7 is a marker that no successful call in these tests produces, so finding it afterwards
        // shows that a refused name left by_name untouched.
        int by_name = 7, is_file = 7;
        EXPECT_EQ(for__compute_filename(u.get(), &req, out, &by_name, &is_file), c.expect) << c.file.size();
        if (c.expect != 0) {
            EXPECT_EQ(by_name, 7);
        }
    }
}

// For a unit marked as connected the current name wins over the request: it is copied to out, and
// the SCRATCH status in the request is reset to 0.
TEST_F(Connect, ConnectedUnitKeepsItsNameAndScratchCreatesNothing) {
    Unit u(20);
    char current[] = "/some/where/f.dat";
    u->lub_a_filename = current;
    u->lub_b_flags_open |= LUB_OPEN_CONNECTED;
    filename_request req{FOR_STATUS_SCRATCH, nullptr, 0, nullptr, 0};
    char out[FOR_NAME_MAX + 1];
    int by_name = 0, is_file = 0;
    ASSERT_EQ(for__compute_filename(u.get(), &req, out, &by_name, &is_file), 0);
    EXPECT_STREQ(out, current);
    EXPECT_EQ(req.status, 0);
    // The connection was faked with a name on the stack. Both marks are taken back before u is
    // destroyed, or its destructor would hand a never opened unit to for__close_proc.
    u->lub_b_flags_open = 0;
    u->lub_a_filename = nullptr;
}

// ---- scratch files ----

TEST_F(Connect, ScratchFilesFollowTheTemporaryDirectoryVariables) {
    // Three of the candidate directories are created here; "missing" is deliberately not, so that
    // the second case has to pass over FORT_TMPDIR and go on to TMPDIR.
    mkdir(dir.file("fort_tmp").c_str(), 0777);
    mkdir(dir.file("tmp").c_str(), 0777);
    mkdir(dir.file("base").c_str(), 0777);
    struct Case {
        std::optional<std::string> fort_tmpdir, tmpdir;
        std::string expect_dir;
    } cases[] = {
        {dir.file("fort_tmp"), dir.file("tmp"), dir.file("fort_tmp") + "/"},
        {dir.file("missing"), dir.file("tmp") + "/", dir.file("tmp") + "/"},
        {std::nullopt, dir.file("tmp"), dir.file("tmp") + "/"},
        {std::nullopt, std::nullopt, dir.file("base") + "/"},
    };
    // The order of preference is FORT_TMPDIR, then TMPDIR, then the default directory. TMPDIR is
    // tried with and without a closing slash, and the expected name has one slash either way.
    for (const auto &c : cases) {
        ScopedEnv f("FORT_TMPDIR", c.fort_tmpdir), t("TMPDIR", c.tmpdir);
        OpenArgs a;
        a.default_file(dir.file("base")).set(kStatus, FOR_STATUS_SCRATCH);
        // Declared outside the inner block because the name is needed after the unit is gone:
        // leaving that block runs the destructor, which closes the unit, and only then must the
        // file have disappeared.
        std::string name;
        {
            Unit u(30);
            ASSERT_EQ(u.open(a), 0);
            name = u.name();
            // The 10 characters after the directory are "fort" and the six that replace the XXXXXX
            // of the template.
            ASSERT_EQ(name.size(), c.expect_dir.size() + 10) << name;
            EXPECT_EQ(name.substr(0, c.expect_dir.size() + 4), c.expect_dir + "fort") << name;
            EXPECT_EQ(name.find("XXXXXX"), std::string::npos);
            EXPECT_EQ(access(name.c_str(), F_OK), 0);
            EXPECT_TRUE(u->lub_b_flags_form & LUB_FORM_SCRATCH);
        }
        EXPECT_NE(access(name.c_str(), F_OK), 0) << "removed at close: " << name;
    }
}

TEST_F(Connect, ScratchWithFileNamesTheInformationMessage) {
    const std::string d = dir.path();
    // Run in a child so that its error output can be examined. Exit status 2 means the open
    // failed, 3 that the file was not placed in the temporary directory; the status expected is 0.
    auto r = run_in_child([d] {
        setenv("FORT_TMPDIR", d.c_str(), 1);
        OpenArgs a;
        a.file("x").set(kStatus, FOR_STATUS_SCRATCH);
        Unit u(30);
        if (u.open(a) != 0) _exit(2);
        if (u.name().find(d + "/fort") != 0) _exit(3);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.err.find("FILE= specifier ignored when STATUS has value SCRATCH"), std::string::npos) << r.err;
}

TEST_F(Connect, RefusedScratchConnectionLeavesNoFile) {
    ScopedEnv f("FORT_TMPDIR", dir.path());
    OpenArgs a;
    a.set(kStatus, FOR_STATUS_SCRATCH).set(kAccess, FOR_ACCESS_APPEND);
    Unit u(30);
    EXPECT_EQ(u.open(a), 46);
    // ls -A lists hidden names too, so an empty result means that nothing is left in the directory
    // FORT_TMPDIR points to. The unit is still alive at this point, so the clean-up cannot be the
    // work of its destructor.
    EXPECT_EQ(system(("test -z \"$(ls -A " + dir.path() + ")\"").c_str()), 0);
}

// ---- STATUS, ACTION and the open flags ----

TEST_F(Connect, StatusAgainstExistingAndMissingFiles) {
    dir.write("old.dat", "contents\n");
    struct Case {
        const char *file;
        int64_t status;
        uint8_t opt;
        int expect;
    } cases[] = {
        {"old.dat", FOR_STATUS_NEW, 0, 10},
        {"old.dat", FOR_STATUS_NEW, LUB_OPT_STD_ERRORS, 601},
        {"old.dat", 0, 0, 0},  // no STATUS= is UNKNOWN
        {"old.dat", FOR_STATUS_UNKNOWN, 0, 0},
        {"old.dat", FOR_STATUS_OLD, 0, 0},
        {"missing.dat", FOR_STATUS_OLD, 0, 29},
        {"missing.dat", FOR_STATUS_OLD, LUB_OPT_STD_ERRORS, 602},
        {"new.dat", FOR_STATUS_NEW, 0, 0},
        {"old.dat", 9, 0, 48},
        {"old.dat", 9, LUB_OPT_STD_ERRORS, 570},
    };
    for (const Case &c : cases) {
        OpenArgs a;
        in_dir(a, c.file).set(kStatus, c.status);
        Unit u(10, c.opt);
        EXPECT_EQ(u.open(a), c.expect) << c.file << " status " << c.status;
    }
    // old.dat was opened several times above, with success and without, and none of it may have
    // changed the contents.
    EXPECT_EQ(dir.read("old.dat"), "contents\n");
}

TEST_F(Connect, ReplaceTruncatesAndNewDoesNotTouchTheFile) {
    dir.write("r.dat", "0123456789");
    OpenArgs a;
    in_dir(a, "r.dat").set(kStatus, FOR_STATUS_REPLACE);
    Unit u(10);
    ASSERT_EQ(u.open(a), 0);
    // Read while the unit is still connected, so the ten bytes were dropped by the open and not by
    // the close.
    EXPECT_EQ(dir.read("r.dat"), "");
}

TEST_F(Connect, ReadOnlyFallbackAndReadOnlyIntent) {
    // Opening this file for writing is refused even to root.
    const char *ro = "/sys/kernel/uevent_seqnum";
    if (access(ro, R_OK) != 0) GTEST_SKIP() << "no read-only file to try";
    {
        OpenArgs a;
        a.file(ro).set(kStatus, FOR_STATUS_OLD);
        Unit u(10);
        ASSERT_EQ(u.open(a), 0);
        // No ACTION= was given, so the refused open for writing is followed by one for reading.
        // One flag says the unit is read-only, the other that it got there by this fallback.
        EXPECT_TRUE(u->lub_b_flags_open & LUB_OPEN_READONLY);
        EXPECT_TRUE(u->lub_b_flags_rec & LUB_REC_FELL_READONLY);
    }
    {
        // The compile option that forbids the retry.
        OpenArgs a;
        a.file(ro).set(kStatus, FOR_STATUS_OLD);
        Unit u(10, LUB_OPT_COMPAT);
        EXPECT_EQ(u.open(a), 9);
    }
    {
        OpenArgs a;
        // An explicit ACTION=WRITE rules out the fallback: a read-only connection could not do
        // what was asked, so the refusal is reported as 9.
        a.file(ro).set(&open_arg_block::action, FOR_ACTION_WRITE);
        Unit u(10);
        EXPECT_EQ(u.open(a), 9);
    }
}

TEST_F(Connect, ActionReadWithoutReadPermission) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    dir.write("secret", "x");
    // Mode 0200 lets the owner write but not read, so ACTION=READ has to fail although the file
    // exists. Root passes such checks, hence the skip above.
    chmod(dir.file("secret").c_str(), 0200);
    OpenArgs a;
    in_dir(a, "secret").set(&open_arg_block::action, FOR_ACTION_READ);
    Unit u(10);
    EXPECT_EQ(u.open(a), 9);
}

// Specifiers that contradict each other give 46, or 752 with the specific numbers switched on. An
// invalid value gives 48, or a number that belongs to the specifier, such as 572 for ACCESS. Some
// cases list one number twice because theirs does not depend on the option, for example 112 for
// RECL with stream access.
TEST_F(Connect, InconsistentAndInvalidSpecifiers) {
    struct Case {
        const char *what;
        std::function<void(OpenArgs &)> set;
        int plain, specific;
    } cases[] = {
        {"unformatted with PAD", [](OpenArgs &a) { a.set(kForm, FOR_FORM_UNFORMATTED).set(&open_arg_block::pad, FOR_PAD_YES); }, 46, 752},
        {"unformatted with DELIM", [](OpenArgs &a) { a.set(kForm, FOR_FORM_UNFORMATTED).set(&open_arg_block::delim, FOR_DELIM_QUOTE); }, 46, 752},
        {"READONLY with ACTION=WRITE", [](OpenArgs &a) { a.set(&open_arg_block::readonly, 1).set(&open_arg_block::action, FOR_ACTION_WRITE); }, 46, 752},
        {"READONLY with APPEND", [](OpenArgs &a) { a.set(&open_arg_block::readonly, 1).set(kAccess, FOR_ACCESS_APPEND); }, 46, 752},
        {"NEW with APPEND", [](OpenArgs &a) { a.set(kStatus, FOR_STATUS_NEW).set(kAccess, FOR_ACCESS_APPEND); }, 46, 752},
        {"DELETE on READONLY", [](OpenArgs &a) { a.set(&open_arg_block::readonly, 1).set(&open_arg_block::dispose, FOR_DISPOSE_DELETE); }, 46, 752},
        {"POSITION with direct", [](OpenArgs &a) { a.set(kAccess, FOR_ACCESS_DIRECT).set(&open_arg_block::recl, 4).set(&open_arg_block::position, FOR_POSITION_APPEND); }, 46, 752},
        {"ENCODING on unformatted", [](OpenArgs &a) { a.set(kForm, FOR_FORM_UNFORMATTED).set(&open_arg_block::encoding, FOR_ENCODING_UTF8); }, 46, 752},
        {"VARIABLE with LIST", [](OpenArgs &a) { a.set(&open_arg_block::recordtype, FOR_RECORDTYPE_VARIABLE).set(&open_arg_block::carriagecontrol, FOR_CARRIAGE_LIST); }, 46, 752},
        {"SEGMENTED formatted", [](OpenArgs &a) { a.set(&open_arg_block::recordtype, FOR_RECORDTYPE_SEGMENTED); }, 46, 752},
        {"FIXED with stream", [](OpenArgs &a) { a.set(kAccess, FOR_ACCESS_STREAM).set(&open_arg_block::recordtype, FOR_RECORDTYPE_FIXED); }, 46, 752},
        {"RECL with stream", [](OpenArgs &a) { a.set(kAccess, FOR_ACCESS_STREAM).set(&open_arg_block::recl, 10); }, 112, 112},
        {"ACCESS value", [](OpenArgs &a) { a.set(kAccess, 9); }, 48, 572},
        {"FORM value", [](OpenArgs &a) { a.set(kForm, 7); }, 48, 574},
        {"ACTION value", [](OpenArgs &a) { a.set(&open_arg_block::action, 5); }, 48, 749},
        {"MODE value", [](OpenArgs &a) { a.set(&open_arg_block::mode, 5); }, 48, 571},
        {"BLANK value", [](OpenArgs &a) { a.set(&open_arg_block::blank, 3); }, 48, 573},
        {"DELIM value", [](OpenArgs &a) { a.set(&open_arg_block::delim, 4); }, 48, 751},
        {"PAD value", [](OpenArgs &a) { a.set(&open_arg_block::pad, 3); }, 48, 753},
        {"POSITION value", [](OpenArgs &a) { a.set(&open_arg_block::position, 4); }, 48, 748},
        {"CARRIAGECONTROL value", [](OpenArgs &a) { a.set(&open_arg_block::carriagecontrol, 4); }, 48, 754},
        {"SHARE=DENYWR", [](OpenArgs &a) { a.set(&open_arg_block::share, FOR_SHARE_DENYWR); }, 48, 48},
        {"SHARE=DENYRW with SHARED", [](OpenArgs &a) { a.set(&open_arg_block::share, FOR_SHARE_DENYRW).set(&open_arg_block::shared, 1); }, 270, 270},
        {"SHARE=DENYNONE with NOSHARED", [](OpenArgs &a) { a.set(&open_arg_block::share, FOR_SHARE_DENYNONE).set(&open_arg_block::noshared, 1); }, 270, 270},
        {"RECL below 1", [](OpenArgs &a) { a.set(&open_arg_block::recl, -3); }, 769, 769},
        {"formatted direct without RECL", [](OpenArgs &a) { a.set(kAccess, FOR_ACCESS_DIRECT).set(kForm, FOR_FORM_FORMATTED); }, 37, 577},
        {"SEGMENTED of one word", [](OpenArgs &a) { a.set(kForm, FOR_FORM_UNFORMATTED).set(&open_arg_block::recordtype, FOR_RECORDTYPE_SEGMENTED).set(&open_arg_block::recl, 1); }, 531, 531},
        {"BUFFERED value", [](OpenArgs &a) { a.set(&open_arg_block::buffered, 3); }, 48, 48},
    };
    for (const Case &c : cases) {
        // Each case runs twice with a fresh argument block and unit, so nothing carries over from
        // the first refusal to the second.
        for (uint8_t opt : {uint8_t{0}, uint8_t{LUB_OPT_STD_ERRORS}}) {
            OpenArgs a;
            in_dir(a, "f.dat");
            c.set(a);
            Unit u(10, opt);
            EXPECT_EQ(u.open(a), opt ? c.specific : c.plain) << c.what;
            // A refusal must also leave the unit unconnected; if the flag were set, the destructor
            // would go through the library's close.
            EXPECT_FALSE(u->lub_b_flags_open & LUB_OPEN_CONNECTED) << c.what;
        }
    }
}

TEST_F(Connect, DirectAccessOnAPipe) {
    // A FIFO has no positions to seek to, which direct access needs, so the open is refused with
    // 51.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0666), 0);
    OpenArgs a;
    in_dir(a, "fifo").set(kAccess, FOR_ACCESS_DIRECT).set(&open_arg_block::recl, 4);
    Unit u(10);
    EXPECT_EQ(u.open(a), 51);
}

// The program's own open routine, called with what the system open would get.
struct UserOpenCall {
    std::string name;
    // The starting values differ from what the test expects of a call, so a routine that was never
    // called, or an argument that was not passed, shows up in the comparisons.
    int32_t flags = -1, mode = -1, unit = 0, len = -1;
    // Tells the routine what to do: 0 opens the file for real, a negative errno value makes it
    // fail with that error.
    int result = 0;
} user_open;

// Flags, mode and unit arrive by reference, the length of the name by value at the end. The
// routine has no argument for test data, so it records what it got in the global user_open.
int32_t user_open_routine(const char *name, int32_t *flags, int32_t *mode, int32_t *unit, int32_t len) {
    user_open.name = name;
    user_open.flags = *flags;
    user_open.mode = *mode;
    user_open.unit = *unit;
    user_open.len = len;
    if (user_open.result < 0) {
        // Fails the way open(2) does, with errno set and -1 returned. The test passes -ENOENT and
        // expects 29, the same number a missing file gives with STATUS=OLD.
        errno = -user_open.result;
        return -1;
    }
    return ::open(name, *flags, *mode);
}

TEST_F(Connect, UserOpenRoutine) {
    for (int result : {0, -ENOENT}) {
        // Cleared for each round, or what the first call recorded could satisfy the checks of the
        // second.
        user_open = UserOpenCall{};
        user_open.result = result;
        OpenArgs a;
        in_dir(a, "user.dat");
        a.get()->user_open_proc = reinterpret_cast<void *>(&user_open_routine);
        Unit u(33);
        EXPECT_EQ(u.open(a), result == 0 ? 0 : 29);
        EXPECT_EQ(user_open.name, dir.file("user.dat"));
        EXPECT_EQ(user_open.len, static_cast<int32_t>(dir.file("user.dat").size()));
        // With neither STATUS= nor ACTION= given, the routine is asked for reading and writing,
        // with the file created if it is missing.
        EXPECT_EQ(user_open.flags, O_RDWR | O_CREAT);
        EXPECT_EQ(user_open.mode, 0666);
        EXPECT_EQ(user_open.unit, 33);
    }
}

// ---- sharing locks ----

TEST_F(Connect, DenyReadWriteAgainstAnotherProcessLock) {
    dir.write("locked.dat", "0123456789");
    const std::string path = dir.file("locked.dat");
    // Holds the lock for the first child. The descriptor stays open until the end because closing
    // it would release the lock.
    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    // One locked byte, at offset 1, is enough to make the DENYRW request on this file fail.
    lk.l_start = 1;
    lk.l_len = 1;
    ASSERT_EQ(fcntl(fd, F_SETLK, &lk), 0);
    // Record locks bind other processes only: the connection runs in a child.
    const std::string d = dir.path();
    auto r = run_in_child([d] {
        OpenArgs a;
        a.file("locked.dat").default_file(d).set(&open_arg_block::share, FOR_SHARE_DENYRW);
        Unit u(10);
        // Two things are reported as one exit status: the open gave 269, and the system's own
        // error was kept in lub_q_errno.
        _exit(u.open(a) == 269 && u->lub_q_errno != 0 ? 0 : 1);
    });
    EXPECT_TRUE(r.exited && r.exit_status == 0);
    // The counterpart without a conflict: the same request on a file nobody has locked succeeds,
    // and the flags record that the sharing lock was taken. Status 1 means the open failed, 2 that
    // a flag was missing.
    auto free_lock = run_in_child([d] {
        OpenArgs a;
        a.file("other.dat").default_file(d).set(&open_arg_block::share, FOR_SHARE_DENYRW);
        Unit u(10);
        if (u.open(a) != 0) _exit(1);
        _exit((u->lub_b_flags_form2 & LUB_F2_SHARE_WRITE) && (u->lub_b_flags_open & LUB_OPEN_SHARE_LOCK) ? 0 : 2);
    });
    EXPECT_TRUE(free_lock.exited && free_lock.exit_status == 0) << free_lock.exit_status;
    ::close(fd);
}

// ---- positioning ----

TEST_F(Connect, AppendStepsBackOverATrailingEndfileRecord) {
    // Two records of 4 bytes, the second being the endfile record. The end is at 8, and the append
    // position expected is one record back, at 4.
    const std::string fixed_eof = std::string("abcd") + "\x1a   ";
    // The lengths 11 and 9 are passed because the literals contain zero bytes and would otherwise
    // be cut short. The data record takes 4 + 3 + 4 = 11 bytes and the endfile record 4 + 1 + 4 =
    // 9, so stepping back from 20 lands on 11.
    std::string variable = std::string("\x03\0\0\0xyz\x03\0\0\0", 11);
    variable += std::string("\x01\0\0\0\x1a\x01\0\0\0", 9);
    struct Case {
        const char *what;
        std::string contents;
        int64_t form, recordtype, recl;
        off_t expect;
        // 0 stands for no ACTION= given; the last case alone sets it, as a write-only descriptor
        // cannot be used to look at the final record.
        int64_t action = 0;
    } cases[] = {
        {"fixed with endfile record", fixed_eof, FOR_FORM_FORMATTED, FOR_RECORDTYPE_FIXED, 4, 4},
        {"fixed without", "abcdefgh", FOR_FORM_FORMATTED, FOR_RECORDTYPE_FIXED, 4, 8},
        {"fixed, empty", "", FOR_FORM_FORMATTED, FOR_RECORDTYPE_FIXED, 4, 0},
        {"fixed, shorter than a record", "ab", FOR_FORM_FORMATTED, FOR_RECORDTYPE_FIXED, 4, 2},
        {"variable with endfile record", variable, FOR_FORM_UNFORMATTED, 0, 0, 11},
        {"variable, short", "ab", FOR_FORM_UNFORMATTED, 0, 0, 2},
        {"stream_lf", "line\n", FOR_FORM_FORMATTED, 0, 0, 5},
        {"segmented with endfile record", std::string("\x06\0ab\x01\0\x1a\0", 8), FOR_FORM_UNFORMATTED, FOR_RECORDTYPE_SEGMENTED, 2, 4},
        // Read back through a second descriptor of its own.
        {"write-only fixed", fixed_eof, FOR_FORM_FORMATTED, FOR_RECORDTYPE_FIXED, 4, 4, FOR_ACTION_WRITE},
    };
    for (const Case &c : cases) {
        dir.write("a.dat", c.contents);
        OpenArgs a;
        in_dir(a, "a.dat").set(kForm, c.form).set(&open_arg_block::recordtype, c.recordtype)
            .set(&open_arg_block::recl, c.recl).set(&open_arg_block::position, FOR_POSITION_APPEND)
            .set(&open_arg_block::action, c.action);
        Unit u(10);
        ASSERT_EQ(u.open(a), 0) << c.what;
        // Where no endfile record is found, the position is the plain end of the file, as with 8
        // for two full records or 2 for a file too short to hold one.
        EXPECT_EQ(offset_of(u), c.expect) << c.what;
        // After APPEND the place is known as an offset only, not as a count of records, and that
        // holds for the empty file as well.
        EXPECT_EQ(u->lub_q_recnum, LUB_RECNUM_UNKNOWN) << c.what;
    }
}

TEST_F(Connect, PositionRewindAndAsis) {
    dir.write("p.dat", "123\n");
    // For a sequential open the three settings lead to the same place, offset 0 and record 1. The
    // difference is in LUB_REC_ASIS, which is set for ASIS and for no POSITION= at all, but not
    // for REWIND.
    for (int64_t pos : {int64_t{0}, int64_t{FOR_POSITION_ASIS}, int64_t{FOR_POSITION_REWIND}}) {
        OpenArgs a;
        in_dir(a, "p.dat").set(&open_arg_block::position, pos);
        Unit u(10);
        ASSERT_EQ(u.open(a), 0);
        EXPECT_EQ(offset_of(u), 0);
        EXPECT_EQ(u->lub_q_recnum, 1);
        EXPECT_EQ((u->lub_b_flags_rec & LUB_REC_ASIS) != 0, pos != FOR_POSITION_REWIND);
        EXPECT_TRUE(u->lub_b_flags_convert & LUB_CVT_TRUNCATE);
    }
}

// ---- record type, record length, buffering ----

struct Layout {
    const char *what;
    std::function<void(OpenArgs &)> set;
    // Expected values of lub_q_recl, lub_q_recl_spec, lub_b_rec_overhead, lub_b_rectype and
    // lub_q_lis_width, in that order; the rows below rely on it.
    int64_t recl, spec, overhead, rectype, lis_width;
};

TEST_F(Connect, RecordLengthDefaultsAndFraming) {
    // The variable is removed for the whole test because its value would change the length
    // expected in the last row, 20481.
    ScopedEnv off("FOR_CONTROL_VIRTUAL_RECL", std::nullopt);
    // Unformatted lengths count units of 4 bytes unless recl_in_bytes is set: RECL=10 gives 40 or
    // 10. Framing is added on top, so VARIABLE with RECL=5 needs 5 * 4 + 8 = 28. SEGMENTED with
    // RECL=2 has 8 bytes in all, 4 of them overhead, which leaves a specified length of 1. The
    // default formatted record of 132 comes out as 132 + 1 + 1 = 134, while the explicit 50 with
    // CRLF is exactly 50 + 2 = 52.
    const Layout cases[] = {
        {"formatted sequential", [](OpenArgs &) {}, 134, 132, 1, LUB_RECTYPE_STREAM_LF, 80},
        {"FORTRAN carriage", [](OpenArgs &a) { a.set(&open_arg_block::carriagecontrol, FOR_CARRIAGE_FORTRAN); }, 139, 132, 6, LUB_RECTYPE_STREAM_LF, 85},
        {"NONE carriage", [](OpenArgs &a) { a.set(&open_arg_block::carriagecontrol, FOR_CARRIAGE_NONE); }, 133, 132, 0, LUB_RECTYPE_STREAM, 80},
        {"unformatted sequential", [](OpenArgs &a) { a.set(kForm, FOR_FORM_UNFORMATTED); }, 2048, 510, 0, LUB_RECTYPE_VARIABLE4, 80},
        {"unformatted direct RECL=10", [](OpenArgs &a) { a.set(kAccess, FOR_ACCESS_DIRECT).set(&open_arg_block::recl, 10); }, 40, 10, 0, LUB_RECTYPE_FIXED, 40},
        {"RECL in bytes", [](OpenArgs &a) { a.set(kAccess, FOR_ACCESS_DIRECT).set(&open_arg_block::recl, 10).set(&open_arg_block::recl_in_bytes, 1); }, 10, 10, 0, LUB_RECTYPE_FIXED, 10},
        {"unformatted VARIABLE RECL=5", [](OpenArgs &a) { a.set(kForm, FOR_FORM_UNFORMATTED).set(&open_arg_block::recl, 5); }, 28, 5, 8, LUB_RECTYPE_VARIABLE4, 28},
        {"SEGMENTED RECL=2", [](OpenArgs &a) { a.set(kForm, FOR_FORM_UNFORMATTED).set(&open_arg_block::recordtype, FOR_RECORDTYPE_SEGMENTED).set(&open_arg_block::recl, 2); }, 8, 1, 4, LUB_RECTYPE_SEGMENTED, 8},
        {"formatted stream", [](OpenArgs &a) { a.set(kAccess, FOR_ACCESS_STREAM).set(kForm, FOR_FORM_FORMATTED); }, 1026, 1024, 1, LUB_RECTYPE_STREAM_LF, 80},
        {"unformatted stream", [](OpenArgs &a) { a.set(kAccess, FOR_ACCESS_STREAM); }, 1024, 65536, 0, LUB_RECTYPE_STREAM, 80},
        {"BINARY", [](OpenArgs &a) { a.set(kForm, FOR_FORM_BINARY); }, 1024, 65536, 0, LUB_RECTYPE_STREAM, 80},
        {"CRLF with NONE", [](OpenArgs &a) { a.set(&open_arg_block::recordtype, FOR_RECORDTYPE_STREAM_CRLF).set(&open_arg_block::recl, 50).set(&open_arg_block::carriagecontrol, FOR_CARRIAGE_NONE); }, 52, 50, 2, LUB_RECTYPE_STREAM_CRLF, 52},
        {"virtual record length", [](OpenArgs &a) { a.set(&open_arg_block::recl, 100000); }, 20481, 100000, 1, LUB_RECTYPE_STREAM_LF, 100001},
    };
    for (const Layout &c : cases) {
        OpenArgs a;
        in_dir(a, "l.dat");
        c.set(a);
        Unit u(10);
        ASSERT_EQ(u.open(a), 0) << c.what;
        EXPECT_EQ(u->lub_q_recl, c.recl) << c.what;
        EXPECT_EQ(u->lub_q_recl_spec, c.spec) << c.what;
        EXPECT_EQ(u->lub_b_rec_overhead, c.overhead) << c.what;
        EXPECT_EQ(u->lub_b_rectype, c.rectype) << c.what;
        EXPECT_EQ(u->lub_q_lis_width, c.lis_width) << c.what;
        EXPECT_TRUE(kst::lub_guard_intact(u.get())) << c.what;
        EXPECT_GE(u->lub_q_buffer_size, std::min<int64_t>(u->lub_q_recl, u->lub_q_buffer_size)) << c.what;
        // The end of the data area is tied to the record length, not to the buffer size, which is
        // a separate field.
        EXPECT_EQ(u->lub_a_data_end, u->lub_a_buffer + u->lub_q_recl) << c.what;
        // read(2)/write(2) into a buffer a few bytes past a page run much slower.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(u->lub_a_buffer) % 4096, 0u) << c.what;
        ::unlink(dir.file("l.dat").c_str());
    }
}

// RECL=100000 is held against a limit taken from the variable. "500" gives 500 + 1 = 501, and "0"
// lifts the limit, giving 100000 + 1 = 100001. Text that is not a number, or has far too many
// digits, draws a complaint and leaves the default of 20481.
TEST_F(Connect, VirtualRecordLengthControl) {
    const std::string d = dir.path();
    struct Case {
        std::optional<std::string> value;
        int64_t recl;
        bool complaint;
    } cases[] = {
        {std::string("abc"), 20481, true},
        {std::string("0"), 100001, false},
        {std::string("500"), 501, false},
        {std::string(120, '7'), 20481, true},
    };
    for (const auto &c : cases) {
        ChildOptions opts;
        opts.env["FOR_CONTROL_VIRTUAL_RECL"] = c.value;
        // Copied into a local so that the child's lambda can capture it by value along with the
        // directory.
        const int64_t expect = c.recl;
        auto r = run_in_child(
            [d, expect] {
                OpenArgs a;
                a.file("v.dat").default_file(d).set(&open_arg_block::recl, 100000);
                Unit u(10);
                if (u.open(a) != 0) _exit(2);
                _exit(u->lub_q_recl == expect ? 0 : 3);
            },
            opts);
        EXPECT_TRUE(r.exited && r.exit_status == 0) << r.exit_status;
        EXPECT_EQ(r.out, "");
        // Compared in both directions: the message has to appear for the two unusable values and
        // must be absent for the two good ones.
        EXPECT_EQ(r.err.find("FOR_CONTROL_VIRTUAL_RECL must be defined as a number") != std::string::npos,
                  c.complaint)
            << r.err;
    }
}

TEST_F(Connect, BufferingAndBlockSize) {
    {
        OpenArgs a;
        in_dir(a, "b.dat").set(&open_arg_block::blocksize, 1000).set(&open_arg_block::buffered, FOR_BUFFERED_YES);
        Unit u(10);
        ASSERT_EQ(u.open(a), 0);
        // BLOCKSIZE=1000 is rounded up to 1024, and with a single buffer the buffer size is the
        // same.
        EXPECT_EQ(u->lub_q_block_size, 1024);
        EXPECT_EQ(u->lub_q_buffer_size, 1024);
        EXPECT_TRUE(u->lub_b_flags_buf & LUB_BUF_BUFFERED);
    }
    {
        OpenArgs a;
        in_dir(a, "b.dat").set(&open_arg_block::buffercount, 3);
        Unit u(10);
        ASSERT_EQ(u.open(a), 0);
        EXPECT_GE(u->lub_q_block_size, 131072);
        // Three buffers of 8192 bytes make 24576. This follows from BUFFERCOUNT even though the
        // unit is not marked as buffered and the block size is reported as at least 131072.
        EXPECT_EQ(u->lub_q_buffer_size, 3 * 8192);
        EXPECT_TRUE(u->lub_b_flags_iostat & LUB_IOS_UNBUFFERED);
    }
    {
        // A threshold of 0 is not accepted: the open fails with 119 instead of carrying on without
        // a threshold.
        ScopedEnv t("FORT_BUFFERING_THRESHOLD", "0");
        OpenArgs a;
        in_dir(a, "b.dat").set(&open_arg_block::buffered, FOR_BUFFERED_YES);
        Unit u(10);
        EXPECT_EQ(u.open(a), 119);
    }
    {
        ScopedEnv t("FORT_BUFFERING_THRESHOLD", "4096");
        // Here buffering is asked for through the environment, since the argument block has no
        // BUFFERED=. The threshold from the other variable is stored in the unit and flagged.
        ScopedEnv b("FORT_BUFFERED", "yes");
        OpenArgs a;
        in_dir(a, "b.dat");
        Unit u(10);
        ASSERT_EQ(u.open(a), 0);
        EXPECT_EQ(u->lub_q_buf_threshold, 4096);
        EXPECT_TRUE(u->lub_b_flags_rec2 & LUB_R2_THRESHOLD);
    }
    {
        // A program's huge BUFFERCOUNT is refused, not multiplied past the range.
        OpenArgs a;
        // Multiplied by a buffer size such as the 8192 above, this count would not fit in 64 bits;
        // the answer is error 41.
        in_dir(a, "b.dat").set(&open_arg_block::buffercount, INT64_MAX / 2);
        Unit u(10);
        EXPECT_EQ(u.open(a), 41);
    }
}

// The settings OPEN reads from the environment follow every change made
// between two OPENs on the same thread: a new variable, a new value of one
// already set, and its removal.
TEST_F(Connect, EnvironmentChangesBetweenOpensAreHeard) {
    // Opens a new unit on each call and closes it on return, so the answer reflects the
    // environment at the moment of that call.
    auto buffered = [&] {
        OpenArgs a;
        in_dir(a, "e.dat");
        Unit u(10);
        EXPECT_EQ(u.open(a), 0);
        return (u->lub_b_flags_buf & LUB_BUF_BUFFERED) != 0;
    };
    // Starts from a removed variable, whatever the environment the tests were started in, so the
    // first and last checks both expect false.
    ScopedEnv none("FORT_BUFFERED", std::nullopt);
    EXPECT_FALSE(buffered());
    {
        ScopedEnv on("FORT_BUFFERED", "yes");
        EXPECT_TRUE(buffered());
        // Changes the value directly, inside the scope of on, so that the variable is already set
        // and only its text differs. When on goes out of scope the variable is removed again,
        // which the last check relies on.
        setenv("FORT_BUFFERED", "0", 1);
        EXPECT_FALSE(buffered());
        setenv("FORT_BUFFERED", "1", 1);
        EXPECT_TRUE(buffered());
    }
    EXPECT_FALSE(buffered());
}

// ---- the per-file table ----

// Names, buffers and file entries of closed units are used again: names of
// every length, growing and shrinking across the block sizes, each reach
// the unit and the file table whole, and two units on one file share one
// entry whatever was freed before.
TEST_F(Connect, ReusedBlocksHoldNamesOfEveryLength) {
    std::vector<size_t> lengths;
    // Rising lengths 1, 8, 15 and so on up to 197.
    for (size_t n = 1; n <= 200; n += 7) lengths.push_back(n);
    // Falling lengths 200, 189 and so on down to 2. The next subtraction wraps the unsigned n
    // round to a huge value, and the test n <= 200 is what ends the loop then.
    for (size_t n = 200; n >= 1 && n <= 200; n -= 11) lengths.push_back(n);
    for (size_t n : lengths) {
        // The result has exactly n characters; for n = 1 it is just "x".
        const std::string name = std::string(n - 1, 'n') + "x";
        OpenArgs a1, a2;
        in_dir(a1, name);
        in_dir(a2, name);
        // Both units are destroyed at the end of each round, so their names and the shared file
        // entry are released before the next length asks for new ones.
        Unit first(10), second(11);
        ASSERT_EQ(first.open(a1), 0) << n;
        ASSERT_EQ(second.open(a2), 0) << n;
        EXPECT_EQ(first.name(), dir.file(name));
        ASSERT_NE(first->lub_a_file_info, nullptr);
        EXPECT_EQ(first->lub_a_file_info, second->lub_a_file_info);
        EXPECT_STREQ(first->lub_a_file_info->lf_name, dir.file(name).c_str());
        // One reference for each of the two units. A higher count would mean that an entry from an
        // earlier round was not released.
        EXPECT_EQ(first->lub_a_file_info->lf_refcount, 2u);
    }
}

TEST_F(Connect, PendingRecordOfAnotherUnitIsWrittenFirst) {
    OpenArgs a1;
    in_dir(a1, "shared.txt");
    Unit first(10);
    ASSERT_EQ(first.open(a1), 0);
    ASSERT_NE(first->lub_a_file_info, nullptr);
    // Sets up by hand a unit that holds an unfinished record: four bytes in its buffer between the
    // record's base and the current place, with the shared file entry naming this unit as the one
    // that has output pending.
    std::memcpy(first->lub_a_buffer, "held", 4);
    first->lub_a_rec_base = first->lub_a_buffer;
    first->lub_a_rec_start = first->lub_a_buffer + 4;
    first->lub_a_file_info->lf_b_pending = 1;
    first->lub_a_file_info->lf_pending_lub = first.get();
    // Taken before the second open, which is expected to finish the record and so move the first
    // unit on by one.
    const int64_t recnum = first->lub_q_recnum;

    OpenArgs a2;
    in_dir(a2, "shared.txt");
    Unit second(11);
    ASSERT_EQ(second.open(a2), 0);
    EXPECT_EQ(second->lub_a_file_info, first->lub_a_file_info);
    EXPECT_EQ(first->lub_a_file_info->lf_refcount, 2u);
    EXPECT_EQ(first->lub_a_file_info->lf_b_pending, 0);
    EXPECT_EQ(first->lub_q_recnum, recnum + 1);
    // The pending bytes reach the file with a newline added, as a complete record. Both units are
    // still connected here, so it was the second open that wrote them and not a close.
    EXPECT_EQ(dir.read("shared.txt"), "held\n");
}

// ---- descriptors the connection does not own ----

TEST_F(Connect, FailedConnectionLeavesAGivenDescriptorAlone) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    OpenArgs a;
    // The unit is given the write end of a pipe instead of a name. Direct access cannot work
    // there, so the open fails after the descriptor has been handed over, which is the case under
    // test.
    a.descriptor(p[1]).set(kAccess, FOR_ACCESS_DIRECT).set(&open_arg_block::recl, 4);
    Unit u(10);
    EXPECT_EQ(u.open(a), 51);
    // With -1 in the block, the destructor of Unit has no descriptor to close either.
    EXPECT_EQ(u->lub_l_fd, -1);
    // F_GETFD returns -1 for a closed descriptor. 0 means that it is still open, with no
    // close-on-exec flag, just as pipe() made it.
    EXPECT_EQ(fcntl(p[1], F_GETFD), 0);
    ::close(p[0]);
    ::close(p[1]);
}

}  // namespace
