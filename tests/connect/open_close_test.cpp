// OPEN and CLOSE through their entries, with keyword lists as compiled code
// builds them: NEWUNIT=, STATUS=, re-OPEN, every CLOSE disposition and the
// close at exit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "for_connect.h"
#include "for_core.h"
#include "for_ldir.h"
#include "for_msg.h"
#include "for_units.h"
#include "support/child.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/statements.h"
#include "support/stmt.h"
#include "support/tempdir.h"

using kst::test::ChildOptions;
using kst::test::close_unit;
using kst::test::open_unit;
using kst::test::write_line;
using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::KeywordList;
using kst::test::eventually;
using kst::test::read_file;
using kst::test::run_in_child;
using kst::test::StmtBlock;
using kst::test::TempDirTest;

namespace {

constexpr uint64_t kCtl = kst::test::kReturnErrors;

// OPEN (NEWUNIT=u, FILE=path, <more>); the unit, or 0 after a failure.
int32_t open_new(const std::string &path, std::initializer_list<std::pair<int, std::string>> more = {},
                 int *rc_out = nullptr) {
    int32_t u = 0;
    KeywordList k;
    k.newunit(&u).file(path);
    for (auto &[kw, v] : more) k.text(static_cast<uint8_t>(kw), v);
    const int rc = open_unit(0, k);
    if (rc_out) *rc_out = rc;
    return rc == 0 ? u : 0;
}

std::string trimmed(const char *buf, size_t n) {
    std::string s(buf, n);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

class OpenClose : public TempDirTest {};

TEST_F(OpenClose, NewFileThenAppendKeepsBothRecords) {
    const std::string path = dir.file("data.txt");
    int32_t u = open_new(path, {{FOR_KW_STATUS, "new"}});
    ASSERT_LT(u, -128);
    EXPECT_EQ(write_line(u, "first"), 0);
    EXPECT_EQ(close_unit(u), 0);

    const int32_t v = open_new(path, {{FOR_KW_STATUS, "OLD"}, {FOR_KW_POSITION, "append"}});
    ASSERT_NE(v, 0);
    EXPECT_EQ(write_line(v, "second"), 0);
    EXPECT_EQ(close_unit(v), 0);
    EXPECT_EQ(read_file(path), " first\n second\n");

    // A unit OPENed at the end still writes where BACKSPACE and REWIND put
    // it, and the file ends after that record.
    for (const char *buffered : {"NO", "YES"}) {
        SCOPED_TRACE(buffered);
        const int32_t w = open_new(path, {{FOR_KW_BUFFERED, buffered}, {FOR_KW_POSITION, "append"}});
        ASSERT_NE(w, 0);
        EXPECT_EQ(write_line(w, "third"), 0);
        StmtBlock blk;
        EXPECT_EQ(for_backspace(blk, w, kCtl), 0);
        EXPECT_EQ(for_backspace(blk, w, kCtl), 0);
        EXPECT_EQ(write_line(w, "again"), 0);
        EXPECT_EQ(close_unit(w), 0);
        EXPECT_EQ(read_file(path), " first\n again\n");
        const int32_t x = open_new(path, {{FOR_KW_BUFFERED, buffered}, {FOR_KW_POSITION, "append"}});
        ASSERT_NE(x, 0);
        EXPECT_EQ(write_line(x, "fourth"), 0);
        EXPECT_EQ(for_rewind(blk, x, kCtl), 0);
        EXPECT_EQ(write_line(x, "only"), 0);
        EXPECT_EQ(close_unit(x), 0);
        EXPECT_EQ(read_file(path), " only\n");
        const int32_t y = open_new(path, {{FOR_KW_STATUS, "REPLACE"}});
        ASSERT_NE(y, 0);
        EXPECT_EQ(write_line(y, "first"), 0);
        EXPECT_EQ(write_line(y, "second"), 0);
        EXPECT_EQ(close_unit(y), 0);
    }
}

TEST_F(OpenClose, StatusFailuresNameTheFile) {
    struct Case {
        const char *status;
        bool exists;
        int expected;
    };
    const Case cases[] = {
        {"NEW", true, FOR_MSG_CANNOT_OVERWRITE_EXISTING_FILE},
        {"OLD", false, FOR_MSG_FILE_NOT_FOUND_29},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        const std::string path = dir.file(std::string("f_") + c.status);
        if (c.exists) dir.write(std::string("f_") + c.status, "keep\n");
        int32_t u = 12345;
        char msg[200];
        KeywordList k;
        k.newunit(&u).file(path).status(c.status).iomsg(msg, sizeof msg);
        EXPECT_EQ(open_unit(0, k), c.expected);
        EXPECT_EQ(u, 12345) << "no number is stored after a failure";
        EXPECT_NE(trimmed(msg, sizeof msg).find(path), std::string::npos) << trimmed(msg, sizeof msg);
        EXPECT_EQ(dir.exists(std::string("f_") + c.status), c.exists);
    }
    EXPECT_EQ(dir.read("f_NEW"), "keep\n");
}

TEST_F(OpenClose, ReplaceTruncatesAndScratchLeavesNothing) {
    dir.write("r.txt", "old contents that are long\n");
    int32_t u = open_new(dir.file("r.txt"), {{FOR_KW_STATUS, "replace"}});
    ASSERT_NE(u, 0);
    EXPECT_EQ(write_line(u, "new"), 0);
    EXPECT_EQ(close_unit(u), 0);
    EXPECT_EQ(dir.read("r.txt"), " new\n");

    ChildOptions tmp;
    tmp.env = {{"TMPDIR", dir.path()}, {"FORT_TMPDIR", dir.path()}};
    auto r = run_in_child(
        [&] {
            int32_t s = 0;
            KeywordList k;
            k.newunit(&s).status("scratch");
            if (open_unit(0, k) != 0 || write_line(s, "tmp") != 0) std::_Exit(2);
            int32_t t = 0;
            KeywordList k2;
            k2.newunit(&t).status("scratch");
            if (open_unit(0, k2) != 0 || write_line(t, "tmp") != 0) std::_Exit(3);
            // One closed by CLOSE, one left for the exit.
            if (close_unit(s) != 0) std::_Exit(4);
            std::_Exit(for_rtl_finish_() == 0 ? 0 : 5);
        },
        tmp);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(dir.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u) << "no scratch file is left";
    EXPECT_FALSE(dir.exists("SCRATCH"));
}

TEST_F(OpenClose, NewunitNumbers) {
    // A 1-byte variable takes the small numbers; CLOSE gives them back.
    int8_t a = 0, b = 0;
    KeywordList ka;
    ka.var(FOR_KW_NEWUNIT, IO_TYPE_INT1, &a).file(dir.file("a"));
    ASSERT_EQ(open_unit(0, ka), 0);
    KeywordList kb;
    kb.var(FOR_KW_NEWUNIT, IO_TYPE_INT1, &b).file(dir.file("b"));
    ASSERT_EQ(open_unit(0, kb), 0);
    EXPECT_EQ(b, a - 1);
    EXPECT_LE(a, -7);
    EXPECT_EQ(close_unit(a), 0);
    int8_t c = 0;
    KeywordList kc;
    kc.var(FOR_KW_NEWUNIT, IO_TYPE_INT1, &c).file(dir.file("c"));
    ASSERT_EQ(open_unit(0, kc), 0);
    EXPECT_EQ(c, a);
    // A failed OPEN gives its number back.
    int8_t d = 0;
    KeywordList kd;
    kd.var(FOR_KW_NEWUNIT, IO_TYPE_INT1, &d).file(dir.file("missing")).status("old");
    EXPECT_EQ(open_unit(0, kd), FOR_MSG_FILE_NOT_FOUND_29);
    int8_t e = 0;
    KeywordList ke;
    ke.var(FOR_KW_NEWUNIT, IO_TYPE_INT1, &e).file(dir.file("e"));
    ASSERT_EQ(open_unit(0, ke), 0);
    EXPECT_EQ(e, b - 1);
    for (int u : {int(b), int(c), int(e)}) EXPECT_EQ(close_unit(u), 0);

    // NEWUNIT= needs FILE= or STATUS='SCRATCH'; the message reaches IOMSG=.
    int32_t n = 0;
    char msg[120];
    KeywordList kn;
    kn.newunit(&n).iomsg(msg, sizeof msg);
    EXPECT_EQ(open_unit(0, kn), FOR_MSG_IF_NEWUNIT_APPEARS_IN_OPEN_STATEMENT_EITHER);
    EXPECT_NE(trimmed(msg, sizeof msg).find("NEWUNIT"), std::string::npos) << trimmed(msg, sizeof msg);
}

TEST_F(OpenClose, CloseDispositions) {
    struct Case {
        const char *name;
        const char *open_dispose;    // "" none
        bool readonly;
        const char *close_status;    // "" none
        int expected;
        bool file_stays;
    };
    const Case cases[] = {
        {"keep", "", false, "KEEP", 0, true},
        {"save", "", false, "save ", 0, true},
        {"delete", "", false, "DELETE", 0, false},
        {"open_delete", "DELETE", false, "", 0, false},
        {"open_delete_close_keep", "DELETE", false, "KEEP", 0, true},
        {"readonly_delete", "", true, "DELETE", FOR_MSG_INCONSISTENT_OPEN_CLOSE_PARAMETERS, true},
        {"bogus", "", false, "bogus", FOR_MSG_KEYWORD_VALUE_ERROR_IN_A_CLOSE_STATEMENT, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(c.name, "x\n");
        int32_t u = 0;
        KeywordList k;
        k.newunit(&u).file(dir.file(c.name));
        if (*c.open_dispose) k.dispose(c.open_dispose);
        if (c.readonly) k.readonly();
        ASSERT_EQ(open_unit(0, k), 0);
        char msg[160] = {};
        KeywordList kc;
        if (*c.close_status) kc.text(FOR_KW_DISPOSE, c.close_status);
        kc.iomsg(msg, sizeof msg);
        EXPECT_EQ(close_unit(u, kc), c.expected) << trimmed(msg, sizeof msg);
        EXPECT_EQ(dir.exists(c.name), c.file_stays);
        if (c.expected != 0) {
            // The refused CLOSE left the unit connected: it can be closed now.
            EXPECT_EQ(close_unit(u), 0);
        }
    }
    // ACTION='READ' alone is no READONLY: DELETE removes the file.
    dir.write("action_read", "x\n");
    const int32_t r = open_new(dir.file("action_read"), {{FOR_KW_ACTION, "READ"}});
    ASSERT_NE(r, 0);
    KeywordList kd;
    kd.dispose("delete");
    EXPECT_EQ(close_unit(r, kd), 0);
    EXPECT_FALSE(dir.exists("action_read"));
}

TEST_F(OpenClose, DeleteOfAFileAlreadyRemovedNamesTheFileAndTheCause) {
    for (const char *where : {"open", "close"}) {
        SCOPED_TRACE(where);
        const std::string path = dir.file(std::string("gone_") + where);
        dir.write(std::string("gone_") + where, "x\n");
        int32_t u = 0;
        KeywordList k;
        k.newunit(&u).file(path);
        if (std::string(where) == "open") k.dispose("DELETE");
        ASSERT_EQ(open_unit(0, k), 0);
        ASSERT_EQ(::unlink(path.c_str()), 0);
        char msg[300] = {};
        KeywordList kc;
        if (std::string(where) == "close") kc.text(FOR_KW_DISPOSE, "DELETE");
        kc.iomsg(msg, sizeof msg);
        EXPECT_EQ(close_unit(u, kc), FOR_MSG_CLOSE_ERROR);
        const std::string text = trimmed(msg, sizeof msg);
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_NE(text.find(std::strerror(ENOENT)), std::string::npos) << text;
        // The connection is over all the same.
        EXPECT_EQ(close_unit(u), 0);
    }
}

TEST_F(OpenClose, ScratchRefusesKeep) {
    int32_t u = 0;
    KeywordList k;
    k.newunit(&u).status("SCRATCH");
    ASSERT_EQ(open_unit(0, k), 0);
    KeywordList keep;
    keep.dispose("KEEP");
    EXPECT_EQ(close_unit(u, keep), FOR_MSG_INCONSISTENT_OPEN_CLOSE_PARAMETERS);
    EXPECT_EQ(write_line(u, "still connected"), 0);
    EXPECT_EQ(close_unit(u), 0);
}

TEST_F(OpenClose, CloseOfUnitsNotOpen) {
    // A unit never used, and a bad disposition on it: nothing to report.
    EXPECT_EQ(close_unit(77), 0);
    KeywordList bogus;
    bogus.dispose("bogus");
    EXPECT_EQ(close_unit(78, bogus), 0);
    // A NEWUNIT-range number that has no block.
    EXPECT_EQ(close_unit(-5000), 0);
    auto r = run_in_child([] {
        KeywordList k;
        StmtBlock blk;
        std::_Exit(for_close(blk, 79, CtlWord().close_report(), k.desc(), k.args()));
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.err.find("Attempt to close unit 79, which was not open."), std::string::npos) << r.err;
}

TEST_F(OpenClose, CloseOfStandardOutputLeavesTheStreamOpen) {
    auto r = run_in_child([] {
        if (write_line(6, "one") != 0) std::_Exit(2);
        if (close_unit(6) != 0) std::_Exit(3);
        if (write_line(6, "two") != 0) std::_Exit(4);
        std::_Exit(for_rtl_finish_() == 0 ? 0 : 5);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, " one\n two\n");
}

TEST_F(OpenClose, ReopenOfTheSameFileChangesOnlyWhatItNames) {
    const std::string path = dir.file("same.txt");
    int32_t u = open_new(path, {{FOR_KW_DELIM, "QUOTE"}});
    ASSERT_NE(u, 0);
    KeywordList k;
    k.file(path).blank("ZERO");
    EXPECT_EQ(open_unit(u, k), 0);
    // DELIM= is kept: a quoted string shows it.
    EXPECT_EQ(write_line(u, "q"), 0);

    // A mode the connection fixes is refused with its specifier named.
    char msg[200];
    KeywordList bad;
    bad.file(path).access("DIRECT").iomsg(msg, sizeof msg);
    EXPECT_EQ(open_unit(u, bad), FOR_MSG_INCORRECT_SPECIFIER_VALUE_FOR_CONNECTED_FILE);
    EXPECT_NE(trimmed(msg, sizeof msg).find("ACCESS="), std::string::npos) << trimmed(msg, sizeof msg);
    KeywordList status;
    status.file(path).status("NEW");
    EXPECT_EQ(open_unit(u, status), FOR_MSG_INCORRECT_SPECIFIER_VALUE_FOR_CONNECTED_FILE);
    // Without FILE= the unit keeps its file.
    KeywordList nofile;
    nofile.pad("NO");
    EXPECT_EQ(open_unit(u, nofile), 0);
    EXPECT_EQ(close_unit(u), 0);
    EXPECT_EQ(read_file(path), " \"q\"\n");
}

TEST_F(OpenClose, ReopenWithAnotherFileClosesTheFirst) {
    const std::string first = dir.file("first.txt"), second = dir.file("second.txt");
    KeywordList k;
    k.file(first).buffered("YES");
    ASSERT_EQ(open_unit(41, k), 0);
    EXPECT_EQ(write_line(41, "to first"), 0);
    KeywordList k2;
    k2.file(second).status("new");
    ASSERT_EQ(open_unit(41, k2), 0);
    EXPECT_EQ(read_file(first), " to first\n") << "the buffered record was written out";
    EXPECT_EQ(write_line(41, "to second"), 0);
    EXPECT_EQ(close_unit(41), 0);
    EXPECT_EQ(read_file(second), " to second\n");
}

TEST_F(OpenClose, FailingWriteOutKeepsTheUnitConnected) {
    auto r = run_in_child([] {
        int32_t u = 0;
        KeywordList k;
        k.newunit(&u).file("/dev/full").buffered("YES");
        if (open_unit(0, k) != 0) std::_Exit(2);
        if (write_line(u, "lost?") != 0) std::_Exit(3);
        char msg[200];
        KeywordList kc;
        kc.iomsg(msg, sizeof msg);
        if (close_unit(u, kc) != FOR_MSG_ERROR_DURING_WRITE) std::_Exit(4);
        // Still connected (a unit below -128 is never connected by
        // default): its next statements report the same failure.
        if (write_line(u, "again") != FOR_MSG_ERROR_DURING_WRITE) std::_Exit(5);
        if (close_unit(u) != FOR_MSG_ERROR_DURING_WRITE) std::_Exit(6);
        std::_Exit(0);
    });
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
}

// A lost write-out that CLOSE returned to the program through IOSTAT= is
// not reported again at the end; one the program never heard of is.
TEST_F(OpenClose, ALostWriteOutIsReportedOnce) {
    for (bool told : {true, false}) {
        auto r = run_in_child([&] {
            int32_t u = 0;
            KeywordList k;
            k.newunit(&u).file("/dev/full").buffered("YES");
            if (open_unit(0, k) != 0) std::_Exit(2);
            if (write_line(u, "lost") != 0) std::_Exit(3);
            if (told && close_unit(u) != FOR_MSG_ERROR_DURING_WRITE) std::_Exit(4);
            std::_Exit(for_rtl_finish_());
        });
        ASSERT_TRUE(r.exited) << told << r.err;
        if (told) {
            EXPECT_EQ(r.exit_status, 0) << r.err;
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.exit_status, FOR_MSG_ERROR_DURING_WRITE) << r.err;
            EXPECT_NE(r.err.find("severe (38): error during write"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("/dev/full"), std::string::npos) << r.err;
        }
    }
}

// The units the library keeps for itself (the internal files, READ, ACCEPT,
// TYPE and PRINT without a unit) cannot be opened: the file is not touched,
// and an internal WRITE afterwards works as before.
TEST_F(OpenClose, ReservedUnitNumbersAreRefused) {
    for (int unit = -6; unit <= -1; ++unit) {
        const std::string name = "reserved" + std::to_string(-unit);
        KeywordList k;
        k.file(dir.file(name)).status("NEW");
        EXPECT_EQ(open_unit(unit, k), FOR_MSG_INVALID_LOGICAL_UNIT_NUMBER) << unit;
        EXPECT_FALSE(dir.exists(name)) << unit;
    }
    std::string var(12, '?');
    ItemStream s;
    s.chars(var.data(), 12).value(IO_TYPE_INT4, int32_t{42}).end();
    EXPECT_EQ(for_write_int_lis(StmtBlock(), kCtl, s.desc(), s.args()), 0);
    EXPECT_EQ(var, "          42");

    auto r = run_in_child([&] {
        KeywordList k;
        k.file(dir.file("no_iostat"));
        StmtBlock blk;
        for_open(blk, -5, CtlWord().standard(), k.desc(), k.args());
        std::_Exit(0);
    });
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, FOR_MSG_INVALID_LOGICAL_UNIT_NUMBER) << r.err;
    EXPECT_NE(r.err.find("severe (32): invalid logical unit number, unit -5"), std::string::npos) << r.err;
}

// A name the library cannot take (longer than its path limit): with
// IOSTAT= the statement returns the number; without, it cannot proceed, so
// the message is severe and its number is the exit status.
TEST_F(OpenClose, AFileNameOverThePathLimitStopsTheStatement) {
    const std::string name(5000, 'n');
    KeywordList k;
    k.file(name);
    EXPECT_EQ(open_unit(30, k), FOR_MSG_FILE_PATH_IS_LONGER_THAN_QUARN_R);
    EXPECT_EQ(for__deallocate_lub(30), 0);  // the block the statement left
    auto r = run_in_child([&] {
        KeywordList k2;
        k2.file(name);
        StmtBlock blk;
        for_open(blk, 30, CtlWord().standard(), k2.desc(), k2.args());
        std::_Exit(0);
    });
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, FOR_MSG_FILE_PATH_IS_LONGER_THAN_QUARN_R & 0xFF) << r.err;
    EXPECT_NE(r.err.find("severe (785): File-path is longer than"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
}

TEST_F(OpenClose, ExitClosesEachUnitWithItsDisposition) {
    const std::string kept = dir.file("kept.txt"), gone = dir.file("gone.txt");
    auto r = run_in_child([&] {
        const int32_t k = open_new(kept, {{FOR_KW_BUFFERED, "YES"}});
        if (k == 0 || write_line(k, "kept record") != 0) std::_Exit(2);
        const int32_t g = open_new(gone, {{FOR_KW_DISPOSE, "DELETE"}});
        if (g == 0 || write_line(g, "x") != 0) std::_Exit(3);
        std::_Exit(for_rtl_finish_() == 0 ? 0 : 5);
    });
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(read_file(kept), " kept record\n");
    EXPECT_FALSE(dir.exists("gone.txt"));
}

// PRINT and SUBMIT run their commands in the background; a stand-in lpr
// records its arguments.
TEST_F(OpenClose, PrintAndSubmitPassTheNameAsOneWord) {
    dir.write("lpr", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> \"$LPR_LOG\"\necho >> \"$LPR_LOG\"\n");
    ASSERT_EQ(chmod(dir.file("lpr").c_str(), 0755), 0);
    const std::string log = dir.file("lpr.log");
    const std::string odd = "-a b'c";   // a blank, a quote, and a leading dash
    dir.write(odd, "printed\n");
    dir.write("job.sh", "#!/bin/sh\necho ran > \"$JOB_LOG\"\n");
    const char *path = std::getenv("PATH");
    ChildOptions opts;
    opts.env = {{"PATH", dir.path() + ":" + (path ? path : "/usr/bin:/bin")},
                {"LPR_LOG", log},
                {"JOB_LOG", dir.file("job.log")}};
    auto r = run_in_child(
        [&] {
            if (chdir(dir.path().c_str()) != 0) std::_Exit(2);
            KeywordList k;
            k.file(odd);
            if (open_unit(42, k) != 0) std::_Exit(3);
            KeywordList p;
            p.dispose("PRINT");
            if (close_unit(42, p) != 0) std::_Exit(4);
            KeywordList k2;
            k2.file("job.sh");
            if (open_unit(43, k2) != 0) std::_Exit(5);
            KeywordList s;
            s.dispose("SUBMIT/DELETE");
            if (close_unit(43, s) != 0) std::_Exit(6);
            std::_Exit(0);
        },
        opts);
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // Both jobs have ended: lpr wrote its whole line, the script's file is
    // removed after the script ran.
    const std::string printed = "[" + dir.file(odd) + "]\n";
    eventually([&] { return read_file(log) == printed && dir.exists("job.log") && !dir.exists("job.sh"); });
    EXPECT_EQ(read_file(log), printed);
    EXPECT_TRUE(dir.exists(odd)) << "PRINT keeps the file";
    EXPECT_EQ(dir.read("job.log"), "ran\n");
    EXPECT_FALSE(dir.exists("job.sh")) << "SUBMIT/DELETE removes it after the run";
}

// A job that removes its file works on a name of its own: a file made
// under the old name while the job still runs is left alone.  The stand-in
// commands wait for a gate file before they end.
TEST_F(OpenClose, JobsNeverRemoveAFileMadeAgainUnderTheName) {
    const char *wait_gate = "n=0; while [ ! -e \"$GATE\" ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n+1)); done\n";
    dir.write("lpr", std::string("#!/bin/sh\ncat \"$1\" >> \"$LPR_LOG\"\n") + wait_gate + "echo done >> \"$LPR_LOG\"\n");
    ASSERT_EQ(chmod(dir.file("lpr").c_str(), 0755), 0);
    const char *path = std::getenv("PATH");
    for (const char *dispose : {"PRINT/DELETE", "SUBMIT/DELETE", "SUBMIT"}) {
        SCOPED_TRACE(dispose);
        const bool submit = std::string(dispose).rfind("SUBMIT", 0) == 0;
        const std::string tag = submit ? (std::string(dispose) == "SUBMIT" ? "s" : "sd") : "pd";
        const std::string name = "-job " + tag;  // a leading dash and a blank
        const std::string log = dir.file(tag + ".log"), gate = dir.file(tag + ".gate");
        if (submit) dir.write(name, std::string("#!/bin/sh\necho ran >> \"$LPR_LOG\"\n") + wait_gate + "echo done >> \"$LPR_LOG\"\n");
        else dir.write(name, "old\n");
        ChildOptions opts;
        opts.env = {{"PATH", dir.path() + ":" + (path ? path : "/usr/bin:/bin")}, {"LPR_LOG", log}, {"GATE", gate}};
        auto r = run_in_child(
            [&] {
                if (chdir(dir.path().c_str()) != 0) std::_Exit(2);
                // The job inherits standard output and error: not the pipes
                // this test reads to the child's end.
                const int null = ::open("/dev/null", O_WRONLY);
                if (null < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) std::_Exit(5);
                KeywordList k;
                k.file(name);
                if (open_unit(44, k) != 0) std::_Exit(3);
                KeywordList c;
                c.dispose(dispose);
                std::_Exit(close_unit(44, c) == 0 ? 0 : 4);
            },
            opts);
        ASSERT_TRUE(r.exited) << r.err;
        ASSERT_EQ(r.exit_status, 0) << r.err;
        // The program goes on with a new file of the same name.
        ::unlink(dir.file(name).c_str());
        dir.write(name, "new\n");
        dir.write(tag + ".gate", "");
        eventually([&] { return read_file(log).find("done\n") != std::string::npos; });
        EXPECT_EQ(read_file(log), std::string(submit ? "ran\n" : "old\n") + "done\n");
        EXPECT_EQ(dir.read(name), "new\n");
        if (std::string(dispose) == "SUBMIT") {
            struct stat st{};
            ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0111, 0u) << "the new file's mode is its own";
        }
        // Nothing of the job is left beside it once it has ended.
        auto leftovers = [&] {
            std::string found;
            for (const auto &e : std::filesystem::directory_iterator(dir.path()))
                if (e.path().filename().string().rfind(name + ".", 0) == 0) found += e.path().filename().string() + " ";
            return found;
        };
        eventually([&] { return leftovers().empty(); });
        EXPECT_EQ(leftovers(), "");
    }
}

}  // namespace

namespace {

// A function in an I/O list that writes to the unit of its own statement:
// the inner WRITE is refused with 40 on every unit, and the outer record
// survives whole.
TEST_F(OpenClose, RecursiveWriteOnTheSameUnitIsRefused) {
    for (int unit : {10, 99, 200}) {
        SCOPED_TRACE(unit);
        const std::string name = "rec" + std::to_string(unit);
        KeywordList k;
        k.file(dir.file(name));
        ASSERT_EQ(open_unit(unit, k), 0);
        ItemStream outer;
        outer.chars("outer", 5).end_call().chars("tail", 4).end();
        StmtBlock blk;
        ASSERT_EQ(for_write_seq_lis(blk, unit, kCtl, outer.desc(0), outer.args(0)), 0);
        EXPECT_EQ(write_line(unit, "inner"), FOR_MSG_RECURSIVE_I_O_OPERATION);
        ASSERT_EQ(for_write_seq_lis_xmit(blk, outer.desc(1), outer.args(1)), 0);
        EXPECT_EQ(close_unit(unit), 0);
        EXPECT_EQ(dir.read(name), " outertail\n");
    }
}

}  // namespace
