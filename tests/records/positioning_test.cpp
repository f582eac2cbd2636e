// BACKSPACE, ENDFILE and REWIND on formatted sequential files, through the
// statements as compiled code calls them: every text layout, records in the
// buffer and records before it, the end-of-file condition, and the loop of
// WRITE, BACKSPACE and READ that old programs run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "for_io.h"
#include "for_msg.h"
#include "kestrin.h"
#include "support/child.h"
#include "support/env.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/stmt.h"
#include "support/tempdir.h"
#include "support/text_records.h"

using namespace kst::test;
using std::string;

namespace {

constexpr uint64_t kCtl = CtlWord().standard().err();

class Positioning : public TempDirTest {
protected:
    int open(int unit, const string &name, const char *recordtype = nullptr, const char *buffered = nullptr,
             uint64_t ctl = kCtl, const char *form = "formatted") {
        KeywordList k;
        k.file(dir.file(name)).form(form);
        if (recordtype) k.recordtype(recordtype);
        if (buffered) k.buffered(buffered);
        StmtBlock blk;
        return for_open(blk, unit, ctl, k.desc(), k.args());
    }
    static int close(int unit) {
        KeywordList k;
        StmtBlock blk;
        return for_close(blk, unit, kCtl, k.desc(), k.args());
    }
    static int write(int unit, const string &text) { return write_text(unit, text, kCtl); }
    static string read(int unit, uint64_t ctl = CtlWord(kCtl).end()) { return read_text(unit, ctl); }
    static int backspace(int unit, uint64_t ctl = kCtl) {
        StmtBlock blk;
        return for_backspace(blk, unit, ctl);
    }
    static int endfile(int unit, uint64_t ctl = kCtl) {
        StmtBlock blk;
        return for_endfile(blk, unit, ctl);
    }
    static int rewind(int unit) {
        StmtBlock blk;
        return for_rewind(blk, unit, kCtl);
    }
};

struct TextLayout {
    const char *name;
    const char *recordtype;
    string file;
};

const TextLayout kText[] = {
    {"lf", nullptr, "AB\nCD\nEF\n"},
    {"lf_without_final_lf", nullptr, "AB\nCD\nEF"},
    {"crlf", "STREAM_CRLF", "AB\r\nCD\r\nEF\r\n"},
    {"cr", "STREAM_CR", "AB\rCD\rEF\r"},
};

TEST_F(Positioning, BackspaceOverEveryTextLayout) {
    for (const TextLayout &l : kText) {
        SCOPED_TRACE(l.name);
        dir.write(l.name, l.file);
        ASSERT_EQ(open(10, l.name, l.recordtype), 0);
        ASSERT_EQ(backspace(10), 0);  // at the start: nothing moves
        EXPECT_EQ(read(10), "AB");
        ASSERT_EQ(backspace(10), 0);
        EXPECT_EQ(read(10), "AB");
        EXPECT_EQ(read(10), "CD");
        EXPECT_EQ(read(10), "EF");
        ASSERT_EQ(backspace(10), 0);
        EXPECT_EQ(read(10), "EF");
        ASSERT_EQ(backspace(10), 0);
        ASSERT_EQ(backspace(10), 0);
        EXPECT_EQ(read(10), "CD");
        EXPECT_EQ(read(10), "EF");
        // END taken: the first BACKSPACE only clears the condition.
        EXPECT_EQ(read(10), "<-1>");
        ASSERT_EQ(backspace(10), 0);
        EXPECT_EQ(read(10), "<-1>");
        ASSERT_EQ(backspace(10), 0);
        ASSERT_EQ(backspace(10), 0);
        EXPECT_EQ(read(10), "EF");
        ASSERT_EQ(close(10), 0);
        EXPECT_EQ(dir.read(l.name), l.file);  // nothing written
    }
}

TEST_F(Positioning, BackspaceOverFramedFormattedRecords) {
    auto le = [](int32_t v) { return string(reinterpret_cast<const char *>(&v), 4); };
    struct Case {
        const char *name;
        const char *recordtype;
        int64_t recl;
        string file;
    } cases[] = {
        {"fixed", "FIXED", 4, "AB  CD  EF  "},
        {"variable", "VARIABLE", 0, le(2) + "AB" + le(2) + le(2) + "CD" + le(2) + le(2) + "EF" + le(2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(c.name, c.file);
        KeywordList k;
        k.file(dir.file(c.name)).form("formatted");
        if (c.recl) k.recl(c.recl);
        k.recordtype(c.recordtype);
        StmtBlock blk;
        ASSERT_EQ(for_open(blk, 16, kCtl, k.desc(), k.args()), 0);
        EXPECT_EQ(read(16), "AB");
        EXPECT_EQ(read(16), "CD");
        ASSERT_EQ(backspace(16), 0);
        EXPECT_EQ(read(16), "CD");
        EXPECT_EQ(read(16), "EF");
        ASSERT_EQ(backspace(16), 0);
        ASSERT_EQ(backspace(16), 0);
        EXPECT_EQ(read(16), "CD");
        ASSERT_EQ(backspace(16), 0);
        ASSERT_EQ(backspace(16), 0);
        EXPECT_EQ(read(16), "AB");
        ASSERT_EQ(close(16), 0);
        EXPECT_EQ(dir.read(c.name), c.file);
    }
}

// Records longer and more numerous than one buffer: every step back, the
// ones found in the buffer and the ones read back from the file, gives the
// record read before.
TEST_F(Positioning, BackspaceThroughAFileLargerThanTheBuffer) {
    for (const char *rt : {"STREAM_LF", "STREAM_CRLF"}) {
        SCOPED_TRACE(rt);
        const char *eol = string(rt) == "STREAM_LF" ? "\n" : "\r\n";
        std::vector<string> lines;
        string file;
        for (int i = 0; i < 6000; ++i) {
            lines.push_back("r" + std::to_string(i) + string(static_cast<size_t>(i * 7 % 13), '.'));
            file += lines.back() + string(static_cast<size_t>(i * 31 % 90), ' ') + eol;
        }
        dir.write("big", file);
        ASSERT_EQ(open(11, "big", rt), 0);
        for (int i = 0; i < 6000; ++i) {
            ASSERT_EQ(read(11), lines[i]) << i;
            ASSERT_EQ(backspace(11), 0);
            ASSERT_EQ(read(11), lines[i]) << i;
            if (i > 0 && i % 5 == 0) {
                ASSERT_EQ(backspace(11), 0);
                ASSERT_EQ(backspace(11), 0);
                ASSERT_EQ(read(11), lines[i - 1]) << i;
                ASSERT_EQ(read(11), lines[i]) << i;
            }
        }
        // All the way back to the first record, then to the start.
        for (int i = 0; i < 6000; ++i) ASSERT_EQ(backspace(11), 0);
        ASSERT_EQ(backspace(11), 0);
        EXPECT_EQ(read(11), lines[0]);
        ASSERT_EQ(close(11), 0);
    }
}

// WRITE a record, BACKSPACE, READ it back: the record the loop wrote last
// is the one read, and the file holds every record once.
TEST_F(Positioning, WriteBackspaceReadLoop) {
    for (const char *buffered : {"NO", "YES"}) {
        SCOPED_TRACE(buffered);
        ASSERT_EQ(open(12, string("loop") + buffered, nullptr, buffered), 0);
        string expect;
        for (int i = 0; i < 100000; ++i) {
            const string r = std::to_string(i);
            ASSERT_EQ(write(12, r), 0);
            ASSERT_EQ(backspace(12), 0);
            ASSERT_EQ(read(12), r) << i;
            expect += r + "\n";
        }
        ASSERT_EQ(close(12), 0);
        EXPECT_EQ(dir.read(string("loop") + buffered), expect);
    }
}

// After BACKSPACE a WRITE replaces the record stepped back over and ends
// the file there.
TEST_F(Positioning, WriteAfterBackspaceEndsTheFile) {
    for (const char *buffered : {"NO", "YES"}) {
        SCOPED_TRACE(buffered);
        const string name = string("w") + buffered;
        ASSERT_EQ(open(13, name, nullptr, buffered), 0);
        for (const char *r : {"one", "two", "three"}) ASSERT_EQ(write(13, r), 0);
        ASSERT_EQ(backspace(13), 0);
        ASSERT_EQ(backspace(13), 0);
        ASSERT_EQ(write(13, "TWO"), 0);
        ASSERT_EQ(rewind(13), 0);
        EXPECT_EQ(read(13), "one");
        EXPECT_EQ(read(13), "TWO");
        EXPECT_EQ(read(13), "<-1>");
        ASSERT_EQ(close(13), 0);
        EXPECT_EQ(dir.read(name), "one\nTWO\n");
    }
}

TEST_F(Positioning, EndfileCutsTheFileOrWritesAnEndfileRecord) {
    struct Case {
        const char *name;
        uint64_t ctl;        // of the OPEN: bit 7 chooses endfile records
        const char *recordtype;
        string after_endfile;
        string after_write;  // BACKSPACE and WRITE "X" after the ENDFILE
    } cases[] = {
        {"cut", kCtl, nullptr, "r1\nr2\n", "r1\nr2\nX\n"},
        {"record_lf", CtlWord(kCtl).compat(), nullptr, "r1\nr2\n\x1a\n", "r1\nr2\nX\n"},
        {"record_crlf", CtlWord(kCtl).compat(), "STREAM_CRLF", "r1\r\nr2\r\n\x1a\r\n", "r1\r\nr2\r\nX\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const string eol = c.recordtype ? "\r\n" : "\n";
        dir.write(c.name, "r1" + eol + "r2" + eol + "r3" + eol + "r4" + eol + "r5" + eol);
        ASSERT_EQ(open(14, c.name, c.recordtype, nullptr, c.ctl), 0);
        EXPECT_EQ(read(14), "r1");
        EXPECT_EQ(read(14), "r2");
        ASSERT_EQ(endfile(14), 0);
        EXPECT_EQ(dir.read(c.name), c.after_endfile);
        EXPECT_EQ(read(14), "<-1>");
        // Back before the end (the endfile record, or the condition), then a
        // record written there ends the file.
        ASSERT_EQ(backspace(14), 0);
        EXPECT_EQ(read(14), "<-1>");
        ASSERT_EQ(backspace(14), 0);
        ASSERT_EQ(write(14, "X"), 0);
        ASSERT_EQ(close(14), 0);
        EXPECT_EQ(dir.read(c.name), c.after_write);
    }
}

TEST_F(Positioning, EndfileOfKeptRecordsAndAtTheEnd) {
    ASSERT_EQ(open(15, "kept", nullptr, "YES"), 0);
    ASSERT_EQ(write(15, "a"), 0);
    ASSERT_EQ(write(15, "b"), 0);
    ASSERT_EQ(endfile(15), 0);  // at the end: nothing to cut
    EXPECT_EQ(dir.read("kept"), "a\nb\n");
    ASSERT_EQ(backspace(15), 0);
    ASSERT_EQ(backspace(15), 0);
    EXPECT_EQ(read(15), "b");
    ASSERT_EQ(close(15), 0);
}

TEST_F(Positioning, Refusals) {
    char msg[128];
    // An unconnected unit: nothing happens and no file appears.
    EXPECT_EQ(backspace(40), 0);
    EXPECT_EQ(rewind(40), 0);
    // Direct access.
    {
        KeywordList k;
        k.file(dir.file("d")).form("formatted").access("direct").recl(4);
        StmtBlock blk;
        ASSERT_EQ(for_open(blk, 41, kCtl, k.desc(), k.args()), 0);
        KeywordList io;
        io.iomsg(msg, sizeof msg);
        StmtBlock b2;
        EXPECT_EQ(for_backspace(b2, 41, CtlWord(kCtl).iostat().spec_list(), io.desc(), io.args()),
                  FOR_MSG_OPERATION_REQUIRES_SEQUENTIAL_FILE_ORGANIZATION_AND_ACCESS);
        EXPECT_NE(string(msg, sizeof msg).find("sequential"), string::npos);
        EXPECT_EQ(endfile(41), FOR_MSG_ENDFILE_ERROR);
        ASSERT_EQ(close(41), 0);
    }
    // Unformatted stream access.
    {
        KeywordList k;
        k.file(dir.file("s")).form("unformatted").access("stream");
        StmtBlock blk;
        ASSERT_EQ(for_open(blk, 42, kCtl, k.desc(), k.args()), 0);
        EXPECT_EQ(backspace(42), FOR_MSG_BACKSPACE_STATEMENT_MAY_NOT_BE_APPLIED_TO);
        ASSERT_EQ(close(42), 0);
    }
    EXPECT_FALSE(dir.exists("fort.40"));
    // Standard input on a pipe cannot move back.
    ChildOptions o;
    o.stdin_data = "ab\n";
    const ChildResult r = run_in_child(
        [] {
            if (read_text(5, kCtl) != "ab") _exit(1);
            StmtBlock blk;
            _exit(for_backspace(blk, 5, CtlWord(kCtl).iostat()) == FOR_MSG_OPERATION_REQUIRES_FILE_TO_BE_ON_DISK ? 0 : 2);
        },
        o);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
}

// A REWIND that fails on a pipe gives up nothing read ahead of it.
TEST_F(Positioning, FailedRewindOfAPipeKeepsTheRecordsReadAhead) {
    // Standard input, and a pipe OPENed by name.
    for (const bool by_name : {false, true}) {
        SCOPED_TRACE(by_name);
        ChildOptions o;
        o.stdin_data = "ab\ncd\nef\n";
        o.timeout_seconds = 10;
        const ChildResult r = run_in_child(
            [by_name] {
                int unit = 5;
                if (by_name) {
                    int p[2];
                    if (::pipe(p) != 0 || ::write(p[1], "ab\ncd\nef\n", 9) != 9) _exit(6);
                    ::close(p[1]);
                    KeywordList k;
                    k.file("/proc/self/fd/" + std::to_string(p[0])).status("old");
                    StmtBlock blk;
                    unit = 44;
                    if (for_open(blk, unit, kCtl, k.desc(), k.args()) != 0) _exit(7);
                }
                if (read_text(unit, kCtl) != "ab") _exit(1);
                StmtBlock blk;
                if (for_rewind(blk, unit, CtlWord(kCtl).iostat()) != FOR_MSG_REWIND_ERROR) _exit(2);
                if (read_text(unit, kCtl) != "cd") _exit(3);
                if (for_rewind(blk, unit, CtlWord(kCtl).iostat()) != FOR_MSG_REWIND_ERROR) _exit(4);
                _exit(read_text(unit, kCtl) == "ef" ? 0 : 5);
            },
            o);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exit_status, 0) << r.err;
    }
}

// A file cut short by another process while it is read: the records
// before the cut read whole, and the cut one ends the reading with an
// error or an end of file, never as a record of its own.
TEST_F(Positioning, FileCutShortWhileReadEndsAtTheCut) {
    constexpr int kLines = 10000, kWidth = 30, kCutLine = 7000;
    string text;
    char line[kWidth + 1];
    for (int i = 1; i <= kLines; ++i) {
        std::snprintf(line, sizeof line, "line %05d%*s\n", i, kWidth - 11, "x");
        text += line;
    }
    for (const char *buffered : {"NO", "YES"}) {
        for (const int within : {1, 10, kWidth - 1}) {
            SCOPED_TRACE(string(buffered) + " cut " + std::to_string(within) + " bytes into the line");
            const string name = string("cut") + buffered + std::to_string(within);
            dir.write(name, text);
            ASSERT_EQ(open(45, name, nullptr, buffered), 0);
            EXPECT_EQ(read(45).substr(0, 10), "line 00001");
            ASSERT_EQ(::truncate(dir.file(name).c_str(), static_cast<off_t>(kCutLine * kWidth + within)), 0);
            int n = 1;
            string got;
            while ((got = read(45)).substr(0, 5) == "line ") {
                ++n;
                ASSERT_EQ(got.substr(0, 10), "line " + string(5 - std::to_string(n).size(), '0') + std::to_string(n));
                ASSERT_EQ(got.size(), size_t{kWidth - 1}) << "line " << n << " came whole";
            }
            EXPECT_EQ(n, kCutLine);
            EXPECT_TRUE(got == "<" + std::to_string(FOR_MSG_END_OF_FILE_DURING_READ) + ">" ||
                        got == "<" + std::to_string(FOR_MSG_ERROR_DURING_READ) + ">")
                << got;
            ASSERT_EQ(close(45), 0);
        }
    }
}

// ENDFILE connects a unit that is not connected, as a WRITE would, and
// cuts the file where the connection leaves it.
TEST_F(Positioning, EndfileConnectsByDefault) {
    dir.write("f43", "old contents");
    ScopedEnv name("FORT43", dir.file("f43"));
    EXPECT_EQ(endfile(43), 0);
    EXPECT_EQ(dir.read("f43"), "");
    ASSERT_EQ(close(43), 0);
}


class Queries : public Positioning {
protected:
    static int eof(int unit, uint64_t ctl = kCtl) {
        StmtBlock blk;
        return for_eof(blk, unit, ctl);
    }
};

TEST_F(Queries, EofAnswersWithoutMovingTheUnit) {
    dir.write("empty", "");
    ASSERT_EQ(open(20, "empty"), 0);
    EXPECT_EQ(eof(20), -1);
    ASSERT_EQ(close(20), 0);

    dir.write("two", "a\nb\n");
    ASSERT_EQ(open(21, "two"), 0);
    EXPECT_EQ(eof(21), 0);
    EXPECT_EQ(read(21), "a");
    EXPECT_EQ(eof(21), 0);  // "b" waits in the buffer
    EXPECT_EQ(read(21), "b");
    EXPECT_EQ(eof(21), -1);
    EXPECT_EQ(read(21), "<-1>");
    EXPECT_EQ(eof(21), -1);
    ASSERT_EQ(backspace(21), 0);
    ASSERT_EQ(backspace(21), 0);
    EXPECT_EQ(eof(21), 0);
    EXPECT_EQ(read(21), "b");
    ASSERT_EQ(close(21), 0);

    // True is 1 under the option of the connecting statement.
    ASSERT_EQ(open(22, "empty", nullptr, nullptr, CtlWord(kCtl).logical_one()), 0);
    EXPECT_EQ(eof(22), 1);
    ASSERT_EQ(close(22), 0);

    // An endfile record counts as the end in endfile-record mode only.
    dir.write("marked", "a\n\x1a\n");
    for (const bool mode : {false, true}) {
        ASSERT_EQ(open(23, "marked", nullptr, nullptr, mode ? CtlWord(kCtl).compat() : CtlWord(kCtl)), 0);
        EXPECT_EQ(read(23), "a");
        EXPECT_EQ(eof(23), mode ? -1 : 0) << mode;
        ASSERT_EQ(close(23), 0);
    }
    EXPECT_EQ(eof(24), FOR_MSG_UNKNOWN_UNIT_NUMBER);
}

TEST_F(Queries, FlushqqAndCommitqqPutKeptRecordsInTheFile) {
    for (auto *routine : {&flushqq_, &commitqq_}) {
        dir.write("f", "");
        ASSERT_EQ(open(25, "f", nullptr, "YES"), 0);
        ASSERT_EQ(write(25, "abc"), 0);
        EXPECT_EQ(dir.read("f"), "");  // still kept in the buffer
        const int32_t u = 25;
        EXPECT_EQ(routine(&u), 1);
        EXPECT_EQ(dir.read("f"), "abc\n");
        ASSERT_EQ(close(25), 0);
        const int32_t none = 26;
        EXPECT_EQ(routine(&none), 0);  // not connected
    }
}

// In a child: a unit whose data cannot be written out stays connected
// after its failed CLOSE, and would meet later tests of this program.
TEST_F(Queries, AFailedWriteOutIsNeverSuccess) {
    auto r = run_in_child([] {
        KeywordList k;
        k.file("/dev/full").form("formatted").buffered("YES");
        StmtBlock blk;
        CHILD_CHECK(for_open(blk, 27, kCtl, k.desc(), k.args()) == 0);
        CHILD_CHECK(write(27, "abc") == 0);
        const int32_t u = 27;
        CHILD_CHECK(flushqq_(&u) == 0);
        StmtBlock f;
        CHILD_CHECK(for_flush(f, 27, kCtl) == FOR_MSG_ERROR_DURING_WRITE);
        CHILD_CHECK(commitqq_(&u) == 0);
        // The positioning statements write out first, and say when they could not.
        CHILD_CHECK(backspace(27) == FOR_MSG_ERROR_DURING_WRITE);
        CHILD_CHECK(endfile(27) == FOR_MSG_ERROR_DURING_WRITE);
        CHILD_CHECK(rewind(27) == FOR_MSG_ERROR_DURING_WRITE);
        std::_Exit(0);
    });
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
}

class DeleteFind : public Positioning {
protected:
    int open_direct(int unit, const string &name, const char *org, const char *form, int64_t recl, int32_t *assoc,
                    uint64_t ctl = kCtl, bool readonly = false) {
        KeywordList k;
        k.associatevariable(assoc).file(dir.file(name)).form(form);
        if (org) k.organization(org);
        if (readonly) k.readonly();
        k.recl(recl).access("direct");
        StmtBlock blk;
        return for_open(blk, unit, ctl, k.desc(), k.args());
    }
    static int del(int unit, int64_t rec, uint64_t ctl = kCtl) {
        StmtBlock blk;
        return for_delete(blk, unit, ctl, rec);
    }
    static int find(int unit, int64_t rec) {
        StmtBlock blk;
        return for_find(blk, unit, kCtl, rec);
    }
};

TEST_F(DeleteFind, DeleteOverwritesTheRecordWithFiller) {
    struct Case {
        const char *name;
        const char *form;
        int64_t recl;     // as OPEN takes it
        uint64_t ctl;     // of the OPEN: bit 7 marks deleted records
        string record3;   // what record 3 becomes
    } cases[] = {
        // The mark option gives a relative record one byte more.
        {"formatted_marked", "formatted", 10, CtlWord(kCtl).compat(), "@" + string(10, ' ')},
        {"unformatted", "unformatted", 3, kCtl, string(12, '\0')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const string file = string(48, 'x');
        dir.write(c.name, file);
        int32_t assoc = 0;
        ASSERT_EQ(open_direct(30, c.name, "relative", c.form, c.recl, &assoc, c.ctl), 0);
        ASSERT_EQ(del(30, 3), 0);
        EXPECT_EQ(assoc, 4);
        ASSERT_EQ(close(30), 0);
        const string after = dir.read(c.name);
        const size_t recl = c.record3.size();
        EXPECT_EQ(after.substr(2 * recl, recl), c.record3);
        EXPECT_EQ(after.substr(0, 2 * recl), file.substr(0, 2 * recl));
        EXPECT_EQ(after.size(), file.size());
    }
}

TEST_F(DeleteFind, FindPositionsAndSetsTheAssociateVariable) {
    dir.write("d", string(400, 'x'));
    int32_t assoc = 0;
    ASSERT_EQ(open_direct(31, "d", nullptr, "unformatted", 10, &assoc), 0);
    ASSERT_EQ(find(31, 5), 0);
    EXPECT_EQ(assoc, 5);
    ASSERT_EQ(find(31, 1000), 0);  // beyond the end of the file
    EXPECT_EQ(assoc, 1000);
    EXPECT_EQ(find(31, 0), FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE);
    ASSERT_EQ(close(31), 0);
    EXPECT_EQ(find(32, 1), FOR_MSG_OPEN_OR_DEFINE_FILE_REQUIRED);  // never declared
}

// A unit DEFINE FILE declared is connected by FIND, unformatted and direct;
// a 2-byte ASSOCIATEVARIABLE takes the low 16 bits of the record number.
TEST_F(DeleteFind, FindConnectsADefinedUnit) {
    ScopedEnv name("FORT44", dir.file("defined"));
    int16_t assoc = 0;
    ASSERT_EQ(for_define_file(StmtBlock(), 44, kCtl, 100000, 5, &assoc, IO_TYPE_INT2), 0);
    EXPECT_FALSE(dir.exists("defined"));
    ASSERT_EQ(find(44, 70000), 0);
    EXPECT_EQ(assoc, static_cast<int16_t>(70000 & 0xFFFF));
    EXPECT_TRUE(dir.exists("defined"));
    EXPECT_EQ(find(44, 100001), FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE);
    ASSERT_EQ(close(44), 0);
}

TEST_F(DeleteFind, Refusals) {
    dir.write("r", string(40, 'x'));
    int32_t assoc = 0;
    struct Case {
        const char *name;
        const char *org;
        bool direct;
        bool readonly;
        int64_t rec;
        int expect;
    } cases[] = {
        {"read_only", "relative", true, true, 1, FOR_MSG_WRITE_TO_READONLY_FILE},
        {"record_zero", "relative", true, false, 0, FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE},
        {"sequential_organization", "sequential", true, false, 1, FOR_MSG_DELETE_ERROR},
        {"relative_opened_sequential", "relative", false, false, 1, FOR_MSG_OPEN_OR_DEFINE_FILE_REQUIRED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int rc;
        if (c.direct) {
            rc = open_direct(33, "r", c.org, "formatted", 10, &assoc, kCtl, c.readonly);
        } else {
            KeywordList k;
            k.file(dir.file("r")).form("formatted").organization(c.org).recl(10);
            StmtBlock blk;
            rc = for_open(blk, 33, kCtl, k.desc(), k.args());
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(del(33, c.rec), c.expect);
        ASSERT_EQ(close(33), 0);
    }
    EXPECT_EQ(dir.read("r"), string(40, 'x'));
}

}  // namespace
