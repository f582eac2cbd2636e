// INQUIRE by unit, by file and by directory path through its entry, and
// DEFINE FILE, whose unit INQUIRE describes before any transfer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

#include "for_connect.h"
#include "for_core.h"
#include "for_ldir.h"
#include "for_msg.h"
#include "for_units.h"
// REWIND, as compiled code declares it.
extern "C" int for_rewind(io_stmt_block *blk, int unit, uint64_t ctl, ...);
#include "support/child.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/statements.h"
#include "support/stmt.h"
#include "support/tempdir.h"

using kst::test::close_unit;
using kst::test::CtlWord;
using kst::test::open_unit;
using kst::test::write_line;
using kst::test::ItemStream;
using kst::test::KeywordList;
using kst::test::run_in_child;
using kst::test::StmtBlock;
using kst::test::TempDirTest;

namespace {

// Control word shared by these tests. It makes a failing statement return its message number
// instead of ending the program, and it also turns on the rule that answers UNDEFINED where a
// plain err() word answers UNKNOWN.
constexpr uint64_t kCtl = kst::test::kReturnErrors;

// Every text specifier, each into a 40-character variable, and the number
// specifiers into 8-byte variables; the answers come back trimmed.
struct Answers {
    // Both maps are keyed by the names in the tables below, and the tests read them with at(), so
    // a misspelt specifier throws instead of comparing against an empty answer.
    std::map<std::string, std::string> text;
    std::map<std::string, int64_t> number;
    int rc = 0;
};

struct TextSpec {
    const char *name;
    uint8_t keyword;
};
// Entry i owns texts[i] in inquire_all. NAME= is left out because a path does not fit in 40
// characters; it gets its own buffer there.
constexpr TextSpec kTextSpecs[] = {
    {"ACCESS", FOR_KW_ACCESS},         {"SEQUENTIAL", FOR_KW_SEQUENTIAL},
    {"DIRECT", FOR_KW_DIRECT},         {"STREAM", FOR_KW_STREAM},
    {"FORM", FOR_KW_FORM},             {"FORMATTED", FOR_KW_FORMATTED},
    {"UNFORMATTED", FOR_KW_UNFORMATTED}, {"POSITION", FOR_KW_POSITION},
    {"ACTION", FOR_KW_ACTION},         {"READ", FOR_KW_READ},
    {"WRITE", FOR_KW_WRITE},           {"READWRITE", FOR_KW_READWRITE},
    {"BLANK", FOR_KW_BLANK},           {"DELIM", FOR_KW_DELIM},
    {"PAD", FOR_KW_PAD},               {"DECIMAL", FOR_KW_DECIMAL},
    {"ROUND", FOR_KW_ROUND},           {"SIGN", FOR_KW_SIGN},
    {"ENCODING", FOR_KW_ENCODING},     {"ASYNCHRONOUS", FOR_KW_ASYNCHRONOUS},
    {"BUFFERED", FOR_KW_BUFFERED},
};
struct NumberSpec {
    const char *name;
    uint8_t keyword;
};
// The logical specifiers (EXIST, OPENED, NAMED) are also asked for as 8-byte integers, so true
// arrives as -1 and false as 0.
constexpr NumberSpec kNumberSpecs[] = {
    {"EXIST", FOR_KW_EXIST},   {"OPENED", FOR_KW_OPENED}, {"NUMBER", FOR_KW_NUMBER},
    {"RECL", FOR_KW_RECL},     {"NEXTREC", FOR_KW_NEXTREC}, {"PENDING", FOR_KW_PENDING},
    {"SIZE", FOR_KW_SIZE},     {"NAMED", FOR_KW_NAMED},
};

// INQUIRE (UNIT=unit) or, with a name, INQUIRE (FILE=name), asking for
// everything (NAME= included).
Answers inquire_all(int unit, const std::string *file, uint64_t ctl = kCtl) {
    constexpr size_t kLen = 40;
    char texts[std::size(kTextSpecs) + 1][kLen];
    char name[4200];
    int64_t numbers[std::size(kNumberSpecs)];
    // The fill makes a skipped answer visible. An untouched variable stays a row of '?', which the
    // trimming keeps, while a blank answer trims to "".
    std::memset(texts, '?', sizeof texts);
    std::memset(name, '?', sizeof name);
    // The same idea for numbers: 0x5555 is 21845, which none of the expected answers equals, so a
    // variable the call did not store cannot pass for 0 or -1.
    for (int64_t &n : numbers) n = 0x5555;
    KeywordList k;
    // A null file gives an inquiry by unit. The callers that pass a file pass 0 as the unit.
    if (file) k.file(*file);
    for (size_t i = 0; i < std::size(kTextSpecs); ++i) k.chars(kTextSpecs[i].keyword, texts[i], kLen);
    k.chars(FOR_KW_NAME, name, sizeof name);
    // The list carries the addresses of these local variables, so they have to stay alive until
    // for_inquire has returned.
    for (size_t i = 0; i < std::size(kNumberSpecs); ++i) k.var(kNumberSpecs[i].keyword, IO_TYPE_INT8, &numbers[i]);
    StmtBlock blk;
    Answers a;
    a.rc = for_inquire(blk, unit, ctl, k.desc(), k.args());
    // Removes only the blank padding at the end: "YES" followed by 37 blanks becomes "YES". Blanks
    // inside a path are kept.
    auto trim = [](const char *p, size_t n) {
        std::string s(p, n);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    for (size_t i = 0; i < std::size(kTextSpecs); ++i) a.text[kTextSpecs[i].name] = trim(texts[i], kLen);
    a.text["NAME"] = trim(name, sizeof name);
    for (size_t i = 0; i < std::size(kNumberSpecs); ++i) a.number[kNumberSpecs[i].name] = numbers[i];
    return a;
}

class Inquire : public TempDirTest {};

TEST_F(Inquire, EveryAnswerForEachKindOfInquiry) {
    const std::string path = dir.file("conn.txt");
    KeywordList k;
    // These specifiers are given explicitly so that the answers for unit 51 must come from the
    // connection: DELIM, for example, must be APOSTROPHE here and UNDEFINED for an unconnected
    // unit.
    k.file(path).buffered("YES").delim("APOSTROPHE").decimal("COMMA").sign("PLUS").encoding("UTF-8");
    ASSERT_EQ(open_unit(51, k), 0);
    // The record is one blank, the five characters 'abc' with its apostrophes, and a newline: 1 +
    // 5 + 1 = 7 bytes, the SIZE= expected below. BUFFERED= is YES, so an answer taken from the
    // file on disk alone could miss them.
    ASSERT_EQ(write_line(51, "abc"), 0);
    // Five bytes and no newline, hence SIZE= 5 for the file that no unit has open.
    dir.write("plain.txt", "12345");
    const std::string plain = dir.file("plain.txt"), missing = dir.file("missing.txt");

    // A case lists only the answers it cares about. What is missing from its maps is asked for but
    // not compared.
    struct Case {
        const char *what;
        int unit;
        const std::string *file;
        std::map<std::string, std::string> text;
        std::map<std::string, int64_t> number;
    };
    // Answers shared by the cases without a connection. BUFFERED and NAME are absent because they
    // differ: an unused unit gives UNKNOWN and a blank name, an unconnected file gives NO and its
    // own path. PAD is YES even here.
    const std::map<std::string, std::string> unconnected_text = {
        {"ACCESS", "UNDEFINED"},   {"SEQUENTIAL", "UNKNOWN"}, {"DIRECT", "UNKNOWN"},   {"STREAM", "UNKNOWN"},
        {"FORM", "UNDEFINED"},     {"FORMATTED", "UNKNOWN"},  {"UNFORMATTED", "UNKNOWN"}, {"POSITION", "UNDEFINED"},
        {"ACTION", "UNDEFINED"},   {"READ", "UNKNOWN"},       {"WRITE", "UNKNOWN"},    {"READWRITE", "UNKNOWN"},
        {"BLANK", "UNDEFINED"},    {"DELIM", "UNDEFINED"},    {"PAD", "YES"},          {"DECIMAL", "UNDEFINED"},
        {"ROUND", "UNDEFINED"},    {"SIGN", "UNDEFINED"},     {"ENCODING", "UNKNOWN"}, {"ASYNCHRONOUS", "UNDEFINED"},
    };
    // The base map is taken by value, so adding or replacing entries for one case leaves
    // unconnected_text as it was for the next.
    auto with = [&](std::map<std::string, std::string> m, std::initializer_list<std::pair<const std::string, std::string>> more) {
        for (auto &[key, v] : more) m[key] = v;
        return m;
    };
    // EXIST= depends on what was asked. Unit 12345 is unconnected but answers -1, unit -5000
    // answers 0, and a directory named by FILE= answers 0 although its path still comes back in
    // NAME=.
    const Case cases[] = {
        {"connected unit", 51, nullptr,
         {{"ACCESS", "SEQUENTIAL"}, {"SEQUENTIAL", "YES"}, {"DIRECT", "NO"}, {"STREAM", "NO"},
          {"FORM", "FORMATTED"}, {"FORMATTED", "YES"}, {"UNFORMATTED", "NO"}, {"POSITION", "UNDEFINED"},
          {"ACTION", "READWRITE"}, {"READ", "YES"}, {"WRITE", "YES"}, {"READWRITE", "YES"},
          {"BLANK", "NULL"}, {"DELIM", "APOSTROPHE"}, {"PAD", "YES"}, {"DECIMAL", "COMMA"},
          {"ROUND", "NEAREST"}, {"SIGN", "PLUS"}, {"ENCODING", "UTF-8"}, {"ASYNCHRONOUS", "NO"},
          {"BUFFERED", "YES"}, {"NAME", path}},
         // SIZE= counts the buffered record " 'abc'".
         {{"EXIST", -1}, {"OPENED", -1}, {"NUMBER", 51}, {"NEXTREC", 0}, {"PENDING", 0}, {"SIZE", 7}, {"NAMED", -1}}},
        {"the same unit by its file", 0, &path, {{"ACCESS", "SEQUENTIAL"}, {"NAME", path}},
         {{"EXIST", -1}, {"OPENED", -1}, {"NUMBER", 51}, {"SIZE", 7}}},
        {"unit never used", 12345, nullptr, with(unconnected_text, {{"BUFFERED", "UNKNOWN"}, {"NAME", ""}}),
         {{"EXIST", -1}, {"OPENED", 0}, {"NUMBER", -1}, {"RECL", 0}, {"SIZE", -1}, {"NAMED", 0}}},
        {"file no unit is connected to", 0, &plain,
         with(unconnected_text, {{"BUFFERED", "NO"}, {"NAME", plain}}),
         {{"EXIST", -1}, {"OPENED", 0}, {"NUMBER", -1}, {"SIZE", 5}, {"NAMED", -1}}},
        {"missing file", 0, &missing, with(unconnected_text, {{"BUFFERED", "NO"}, {"NAME", missing}}),
         {{"EXIST", 0}, {"OPENED", 0}, {"SIZE", -1}}},
        {"directory by FILE=", 0, &dir.path(), {{"NAME", dir.path()}}, {{"EXIST", 0}}},
        {"invalid unit number", -5000, nullptr, with(unconnected_text, {{"BUFFERED", "NO"}}),
         {{"EXIST", 0}, {"OPENED", 0}, {"NUMBER", -1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Answers a = inquire_all(c.unit, c.file);
        ASSERT_EQ(a.rc, 0);
        for (auto &[key, v] : c.text) EXPECT_EQ(a.text.at(key), v) << key;
        for (auto &[key, v] : c.number) EXPECT_EQ(a.number.at(key), v) << key;
    }
    // Unit 51 has to stay open through the whole loop, since the first two cases describe its live
    // connection.
    EXPECT_EQ(close_unit(51), 0);
    // The inquiry by number left a block for the unit: the unit walks of
    // later tests must not meet it.
    EXPECT_EQ(for__deallocate_lub(12345), 0);
}

TEST_F(Inquire, StandardRuleOffAnswersUnknown) {
    const std::string missing = dir.file("none");
    // err() alone returns errors but leaves the standard rule off. The same kind of inquiry under
    // kCtl answers UNDEFINED for ACCESS, FORM and BLANK, and -1 for the NUMBER= of an unconnected
    // file; ACTION is UNDEFINED either way.
    const Answers a = inquire_all(0, &missing, CtlWord().err());
    EXPECT_EQ(a.text.at("ACCESS"), "UNKNOWN");
    EXPECT_EQ(a.text.at("FORM"), "UNKNOWN");
    EXPECT_EQ(a.text.at("BLANK"), "UNKNOWN");
    EXPECT_EQ(a.text.at("ACTION"), "UNDEFINED");
    EXPECT_EQ(a.number.at("NUMBER"), 0);
}

TEST_F(Inquire, PositionAndStreamRecl) {
    dir.write("p.txt", "line\n");
    KeywordList k;
    k.file(dir.file("p.txt")).position("APPEND");
    ASSERT_EQ(open_unit(52, k), 0);
    EXPECT_EQ(inquire_all(52, nullptr).text.at("POSITION"), "APPEND");
    // The file is not closed in between, so the second answer has to follow the move made by
    // REWIND and cannot be the POSITION= value remembered from OPEN.
    ASSERT_EQ(for_rewind(StmtBlock(), 52, 0), 0);
    EXPECT_EQ(inquire_all(52, nullptr).text.at("POSITION"), "REWIND");
    EXPECT_EQ(close_unit(52), 0);

    KeywordList s;
    s.file(dir.file("s.bin")).access("STREAM");
    ASSERT_EQ(open_unit(53, s), 0);
    int32_t recl4 = 0;
    int64_t recl8 = 0;
    KeywordList q;
    q.var(FOR_KW_RECL, IO_TYPE_INT4, &recl4);
    ASSERT_EQ(for_inquire(StmtBlock(), 53, kCtl, q.desc(), q.args()), 0);
    KeywordList q8;
    q8.var(FOR_KW_RECL, IO_TYPE_INT8, &recl8);
    ASSERT_EQ(for_inquire(StmtBlock(), 53, kCtl, q8.desc(), q8.args()), 0);
    // The answer depends on the width of the variable. The low 32 bits of INT64_MAX are all ones,
    // which read as -1 in 4 bytes, so a caller with a 4-byte variable must not take -1 for a
    // length.
    EXPECT_EQ(recl4, -1);
    EXPECT_EQ(recl8, INT64_MAX);
    // Both forms in one statement, in either order, each get their answer:
    // on the stream unit, and on a unit not connected.
    for (const int unit : {53, 54}) {
        for (const bool second_first : {false, true}) {
            SCOPED_TRACE(std::to_string(unit) + (second_first ? " second first" : " first first"));
            // Neither form ever answers 7, so a variable that was passed over fails whichever
            // order is used.
            int64_t first = 7, second = 7;
            KeywordList both;
            if (second_first) both.var(FOR_KW_RECL2, IO_TYPE_INT8, &second).var(FOR_KW_RECL, IO_TYPE_INT8, &first);
            else both.var(FOR_KW_RECL, IO_TYPE_INT8, &first).var(FOR_KW_RECL2, IO_TYPE_INT8, &second);
            ASSERT_EQ(for_inquire(StmtBlock(), unit, kCtl, both.desc(), both.args()), 0);
            EXPECT_EQ(first, unit == 53 ? INT64_MAX : 0);
            // The second form tells the two situations apart with negative values: -2 for a stream
            // connection and -1 for no connection, where the first form gives INT64_MAX and 0.
            EXPECT_EQ(second, unit == 53 ? -2 : -1);
        }
    }
    EXPECT_EQ(close_unit(53), 0);
    // The inquiries on unit 54 left a block for it: later unit walks must
    // not meet it.
    EXPECT_EQ(for__deallocate_lub(54), 0);
}

TEST_F(Inquire, ExistByFileAndDirectory) {
    struct Case {
        const char *what;
        uint8_t keyword;
        std::string text;
        uint64_t ctl;
        int8_t expected;
        // Defaults to success, so only the blank name, the one case that must fail, spells out a
        // status.
        int rc = 0;
    };
    dir.write("f", "");
    // An empty name and a blank one differ: "" is answered as a file that does not exist with
    // status 0, while "   " returns an error. FILE= and the directory keyword are opposites on the
    // same path: each is true only for its own kind.
    const Case cases[] = {
        {"file", FOR_KW_FILE, dir.file("f"), kCtl, -1},
        {"file, true is 1", FOR_KW_FILE, dir.file("f"), CtlWord(kCtl).logical_one(), 1},
        {"directory by FILE=", FOR_KW_FILE, dir.path(), kCtl, 0},
        {"directory by path", FOR_KW_DIRECTORY, dir.path(), kCtl, -1},
        {"file by path", FOR_KW_DIRECTORY, dir.file("f"), kCtl, 0},
        {"missing", FOR_KW_FILE, dir.file("nothing"), kCtl, 0},
        {"empty name", FOR_KW_FILE, "", kCtl, 0},
        // A name of blanks cannot be formed: its status is the result.
        {"blank name", FOR_KW_FILE, "   ", kCtl, 0, FOR_MSG_FILE_NAME_SPECIFICATION_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // 77 is none of the expected values, which shows that EXIST= is stored in each case,
        // including the one whose call returns an error.
        int8_t exist = 77;
        KeywordList k;
        k.text(c.keyword, c.text).var(FOR_KW_EXIST, IO_TYPE_LOGICAL1, &exist);
        EXPECT_EQ(for_inquire(StmtBlock(), 0, c.ctl, k.desc(), k.args()), c.rc);
        EXPECT_EQ(exist, c.expected);
    }
}

TEST_F(Inquire, RelativeNamesAnswerTheirFullPath) {
    // chdir changes the directory of the whole process, so it is done in a child. Each step exits
    // with its own number, which tells the parent where it stopped.
    auto r = run_in_child([&] {
        if (chdir(dir.path().c_str()) != 0) std::_Exit(2);
        KeywordList k;
        k.file("rel.txt");
        if (open_unit(54, k) != 0) std::_Exit(3);
        char name[300], full[300];
        KeywordList q;
        // NAME= stands before FILE= and FULLNAME= after it, so an answer may not depend on the
        // file name having been read first.
        q.chars(FOR_KW_NAME, name, sizeof name).file("rel.txt").chars(FOR_KW_FULLNAME, full, sizeof full);
        if (for_inquire(StmtBlock(), 0, kCtl, q.desc(), q.args()) != 0) std::_Exit(4);
        const std::string want = dir.file("rel.txt");
        auto trim = [](const char *p) {
            // 300 is the size of both buffers above and must change with them. The text is
            // blank-padded, not null-terminated, so the length is passed explicitly.
            std::string s(p, 300);
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return s;
        };
        if (trim(name) != want) std::_Exit(5);
        if (trim(full) != want) std::_Exit(6);
        std::_Exit(0);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0) << r.err;
}

TEST_F(Inquire, SpecifierListDecoding) {
    uint32_t name_only = 0;
    int32_t exist = 0, recl = 0;
    int16_t id = -1;
    char msg[10];
    {
        KeywordList k;
        k.file("x").var(FOR_KW_EXIST, IO_TYPE_LOGICAL4, &exist);
        inquire_arg_block a{};
        // Calls the decoder directly, without running an inquiry. A list of just FILE= and EXIST=
        // sets name_only to 1; the longer list below must set it back to 0.
        ASSERT_EQ(for__inquire_args(k.desc(), k.args(), &a, &name_only), 0u);
        EXPECT_EQ(name_only, 1u);
    }
    {
        KeywordList k;
        k.file("x").var(FOR_KW_EXIST, IO_TYPE_LOGICAL4, &exist).iomsg(msg, sizeof msg);
        k.var(FOR_KW_RECL2, IO_TYPE_INT4, &recl).var(FOR_KW_RECL, IO_TYPE_INT4, &recl);
        // A 2-byte -1 must arrive in a.id as -1, not as 65535. Whether ID= was given is recorded
        // in the flags, apart from its value.
        k.var(FOR_KW_ID, IO_TYPE_INT2, &id);
        inquire_arg_block a{};
        ASSERT_EQ(for__inquire_args(k.desc(), k.args(), &a, &name_only), 0u);
        EXPECT_EQ(name_only, 0u);
        // Compared for equality, so the RECL=, EXIST= and IOMSG= items in this list must leave no
        // flag of their own.
        EXPECT_EQ(a.flags, uint64_t{FOR_INQ_ID_GIVEN});
        EXPECT_EQ(a.recl.addr, &recl);
        EXPECT_EQ(a.recl2.addr, &recl) << "each RECL= code keeps its own slot";
        EXPECT_EQ(a.id, -1);
    }
    // An unknown keyword fails through the statement's error exit.
    char text[120];
    std::memset(text, 0, sizeof text);
    KeywordList bad;
    // The message buffer comes ahead of the bad item in the list, and the text of the failure is
    // expected in it.
    bad.iomsg(text, sizeof text).raw(IO_TYPE_INT4, IO_FORM_VALUE, 3, {0});
    EXPECT_EQ(for_inquire(StmtBlock(), 9, kCtl, bad.desc(), bad.args()),
              FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ);
    EXPECT_NE(std::string(text, sizeof text).find("invalid argument"), std::string::npos);
}

TEST_F(Inquire, FailuresGoThroughTheErrorExit) {
    // A name that cannot be formed: IOSTAT= and IOMSG= get it, EXIST= is false.
    char msg[120];
    std::memset(msg, 0, sizeof msg);
    int32_t exist = 7;
    KeywordList k;
    k.file("   ").var(FOR_KW_EXIST, IO_TYPE_LOGICAL4, &exist).iomsg(msg, sizeof msg);
    EXPECT_EQ(for_inquire(StmtBlock(), 0, kCtl, k.desc(), k.args()), FOR_MSG_FILE_NAME_SPECIFICATION_ERROR);
    EXPECT_EQ(exist, 0);
    EXPECT_NE(std::string(msg, sizeof msg).find("file name specification error"), std::string::npos)
        << std::string(msg, sizeof msg);
    // Without ERR= or IOSTAT= the program ends with the message.
    auto r = run_in_child([] {
        KeywordList bad;
        bad.file("   ");
        // With a control word of 0 the call is not expected to return. If it did, the child would
        // exit with 0 or 1 and the status check below would fail.
        std::_Exit(for_inquire(StmtBlock(), 0, 0, bad.desc(), bad.args()) == 0 ? 0 : 1);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, FOR_MSG_FILE_NAME_SPECIFICATION_ERROR);
    EXPECT_NE(r.err.find("file name specification error"), std::string::npos) << r.err;
}

TEST_F(Inquire, StandardOutputIsConnectedByDefaultFirst) {
    auto r = run_in_child([] {
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        int32_t opened = 0;
        KeywordList k;
        k.var(FOR_KW_OPENED, IO_TYPE_LOGICAL4, &opened);
        // Nothing has been written to unit 6 in this child, so the inquiry itself has to see the
        // default connection. Exit 2 means the statement failed, exit 3 that the unit was reported
        // as not open.
        if (for_inquire(StmtBlock(), 6, kCtl, k.desc(), k.args()) != 0) std::_Exit(2);
        std::_Exit(opened == -1 ? 0 : 3);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0) << r.err;
}

TEST_F(Inquire, InternalUnitsAreRefused) {
    int32_t exist = 0;
    KeywordList k;
    k.var(FOR_KW_EXIST, IO_TYPE_LOGICAL4, &exist);
    // Unlike -5000 in the first test, which is answered with EXIST= false, -5 is one of the
    // numbers kept for internal use and the statement itself fails.
    EXPECT_EQ(for_inquire(StmtBlock(), -5, kCtl, k.desc(), k.args()),
              FOR_MSG_INQUIRE_OF_INTERNAL_UNIT_NUMBER_IS_ALWAYS_91);
}

TEST_F(Inquire, DefineFile) {
    int32_t assoc = 0;
    // Declares 100 records of 20 units each. A unit is 2 bytes, so the inquiry below must report
    // 20 * 2 = 40.
    ASSERT_EQ(for_define_file(StmtBlock(), 61, kCtl, 100, 20, &assoc, IO_TYPE_INT4), 0);
    const Answers a = inquire_all(61, nullptr);
    EXPECT_EQ(a.text.at("DIRECT"), "YES");
    EXPECT_EQ(a.number.at("RECL"), 40) << "the length counts 2-byte units";
    // Defined is not yet connected: the unit already answers DIRECT= and RECL=, but it is not open
    // and has no name.
    EXPECT_EQ(a.number.at("OPENED"), 0);
    EXPECT_EQ(a.text.at("NAME"), "");

    struct Case {
        const char *what;
        int unit;
        int32_t maxrec, recl;
        int expected;
    };
    // "twice" relies on unit 61 having been defined above. The two cases on unit 62 must both be
    // refused, or the valid definition after the loop would itself be a duplicate.
    const Case cases[] = {
        {"twice", 61, 100, 20, FOR_MSG_DUPLICATE_FILE_SPECIFICATIONS},
        {"no records", 62, 0, 20, FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE},
        {"no length", 62, 10, 0, FOR_MSG_INCONSISTENT_RECORD_LENGTH},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(for_define_file(StmtBlock(), c.unit, kCtl, c.maxrec, c.recl, &assoc, IO_TYPE_INT4), c.expected);
    }
    // The refused unit stays undefined; a defined one cannot be OPENed.
    EXPECT_EQ(for_define_file(StmtBlock(), 62, kCtl, 10, 10, &assoc, IO_TYPE_INT4), 0);
    KeywordList k;
    k.file(dir.file("d.bin"));
    // The two orders fail differently: OPEN on a defined unit reports duplicate specifications,
    // while DEFINE FILE on an open unit, tried next on 63, reports that the unit is already open.
    EXPECT_EQ(open_unit(61, k), FOR_MSG_DUPLICATE_FILE_SPECIFICATIONS);

    KeywordList k2;
    k2.file(dir.file("o.txt"));
    ASSERT_EQ(open_unit(63, k2), 0);
    EXPECT_EQ(for_define_file(StmtBlock(), 63, kCtl, 10, 10, &assoc, IO_TYPE_INT4), FOR_MSG_UNIT_ALREADY_OPEN);
    EXPECT_EQ(close_unit(63), 0);
    // Neither unit was ever opened, only defined, and CLOSE still has to succeed on both.
    for (int u : {61, 62}) EXPECT_EQ(close_unit(u), 0);
}

}  // namespace
