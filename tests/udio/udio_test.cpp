// User-defined derived-type I/O through the exported entries: a derived-type
// item (type 63) hands its object to the type's own procedure, stood in for
// here by C functions with the argument lists compiled code uses, whose
// child statements continue the parent's record on the same unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "for_desc.h"
#include "for_ldir.h"
#include "lub.h"
#include "support/child.h"
#include "support/namelist.h"
#include "support/statements.h"
#include "support/stmt.h"
#include "unformatted/uf_unit.h"

using namespace kst::test;
using namespace kst::test::uf;

namespace {

// The program's derived type.
struct Point {
    // The members are transferred as separate items, so padding between them does not reach a
    // record: an unformatted point takes 4 + 8 = 12 bytes.
    int32_t a;
    double b;
};

// What one procedure call received.
struct Call {
    // The negative defaults differ from what the tests expect, so a value that was not recorded
    // shows up. uf_proc has no iotype or value list to record and leaves those fields as they are.
    void *obj = nullptr;
    int32_t unit = 0;
    std::string iotype;
    int64_t iotype_len = -1;
    int64_t v_rank = -1, v_extent = -1;
    std::vector<int64_t> v_list;
    int32_t iostat_in = -99;
    int64_t iomsg_len = -1;
    bool iomsg_empty = false;
};

// What the procedures do: the child statements (result: their status),
// then the IOSTAT and IOMSG they set.
struct Plan {
    // A nonzero result takes the place of iostat below, so a failing child statement reports its
    // own number.
    std::function<int(Point &, int32_t unit)> child;
    int32_t iostat = 0;
    const char *message = nullptr;
};

// The procedures are plain C functions with no context argument, so the tests tell them what to
// do, and learn what they received, through these two variables.
std::vector<Call> calls;
Plan plan;

void reset_plan() {
    calls.clear();
    plan = Plan{};
}

void finish_call(Point &p, int32_t *unit, int32_t *iostat, char *iomsg, int64_t iomsg_len) {
    // Without a child function the object is left alone and the planned IOSTAT and message are
    // still delivered.
    int rc = plan.child ? plan.child(p, *unit) : 0;
    *iostat = rc ? rc : plan.iostat;
    // The message is cut to the buffer and gets a NUL when there is room. "bad thing" in a buffer
    // of 6 becomes "bad th" with no NUL; in one of 200 the NUL goes to index 9. Without a message
    // the buffer stays untouched.
    if (plan.message) {
        const size_t n = std::strlen(plan.message);
        const size_t room = static_cast<size_t>(iomsg_len);
        std::memcpy(iomsg, plan.message, n < room ? n : room);
        if (n < room) iomsg[n] = 0;
    }
}

// Character lengths come by value after the other arguments, which is why iomsg_len is last.
extern "C" void uf_proc(void *obj, int32_t *unit, int32_t *iostat, char *iomsg, int64_t iomsg_len) {
    Call c;
    c.obj = obj;
    c.unit = *unit;
    c.iostat_in = *iostat;
    c.iomsg_len = iomsg_len;
    c.iomsg_empty = iomsg[0] == 0;
    // The call is recorded before finish_call runs: finish_call overwrites IOSTAT and may
    // overwrite IOMSG, and a nested child would otherwise be listed ahead of its parent.
    calls.push_back(c);
    finish_call(*static_cast<Point *>(obj), unit, iostat, iomsg, iomsg_len);
}

// The two hidden lengths follow the order of the character arguments, iotype first and iomsg
// second. Swapping them would still compile.
extern "C" void text_proc(void *obj, int32_t *unit, const char *iotype, dope_vector *v_list, int32_t *iostat,
                          char *iomsg, int64_t iotype_len, int64_t iomsg_len) {
    Call c;
    c.obj = obj;
    c.unit = *unit;
    // iotype is taken by its length; nothing here relies on a NUL after it.
    c.iotype = std::string(iotype, static_cast<size_t>(iotype_len));
    c.iotype_len = iotype_len;
    c.v_rank = v_list->rank;
    c.v_extent = v_list->dim[0].extent;
    // The stride is in bytes and the elements are read as 64-bit integers. An extent of 0, as for
    // a list-directed parent, reads nothing from base.
    for (int64_t i = 0; i < c.v_extent; ++i)
        c.v_list.push_back(*reinterpret_cast<const int64_t *>(static_cast<const char *>(v_list->base) +
                                                              i * v_list->dim[0].stride));
    c.iostat_in = *iostat;
    c.iomsg_len = iomsg_len;
    c.iomsg_empty = iomsg[0] == 0;
    calls.push_back(c);
    finish_call(*static_cast<Point *>(obj), unit, iostat, iomsg, iomsg_len);
}

const void *uf() { return reinterpret_cast<const void *>(&uf_proc); }
const void *text() { return reinterpret_cast<const void *>(&text_proc); }

// The stream holds the addresses of the members, so p must outlive the statement that uses it.
ItemStream point_items(Point &p) {
    ItemStream s;
    s.addr(IO_TYPE_INT4, &p.a).addr(IO_TYPE_REAL8, &p.b).end();
    return s;
}

// The child statements of each kind, as the type's procedures make them.
constexpr uint64_t kChild = CtlWord().standard().iostat();

// The child passes on the unit number it was given, and kChild asks for IOSTAT, so a failure comes
// back as the result and does not end the program.
int child_uf(Point &p, int32_t unit, bool write) {
    ItemStream s = point_items(p);
    StmtBlock blk;
    return write ? for_write_seq(blk, unit, kChild, s.desc(), s.args()) : for_read_seq(blk, unit, kChild, s.desc(), s.args());
}
int child_lis(Point &p, int32_t unit, bool write) {
    ItemStream s = point_items(p);
    StmtBlock blk;
    return write ? for_write_seq_lis(blk, unit, kChild, s.desc(), s.args())
                 : for_read_seq_lis(blk, unit, kChild, s.desc(), s.args());
}

using kst::test::Fmt;

int child_fmt(Point &p, int32_t unit, bool write) {
    ItemStream s = point_items(p);
    StmtBlock blk;
    // The point takes 3 + 5 = 8 columns: {3, 2.5} is written as "  3  2.5".
    Fmt f("(I3,F5.1)");
    const uint64_t ctl = CtlWord(kChild).fmt_text();
    return write ? for_write_seq_fmt(blk, unit, ctl, s.desc(), s.args(), &f)
                 : for_read_seq_fmt(blk, unit, ctl, s.desc(), s.args(), &f);
}

// n, the point, m: the list every statement form transfers here.  A
// formatted statement's derived-type item closes with an end entry.
ItemStream &point_list(ItemStream &s, int32_t &n, Point &p, int32_t &m, const void *proc, bool formatted = false) {
    // The items are appended to what s already holds, so an internal-file statement can put its
    // character buffer in front of them.
    s.addr(IO_TYPE_INT4, &n).proc_addr(IO_TYPE_UDIO, proc, &p);
    // The end entry has the contiguous form, which takes two argument words; both are zero here.
    if (formatted) s.raw(IO_TYPE_DT_END, IO_FORM_CONTIG, {0, 0});
    return s.addr(IO_TYPE_INT4, &m).end();
}
// The result refers to n, p and m by address, so they must stay alive until the statement has run.
ItemStream parent_items(int32_t &n, Point &p, int32_t &m, const void *proc, bool formatted = false) {
    ItemStream s;
    point_list(s, n, p, m, proc, formatted);
    return s;
}

// The plan is cleared after a test as well as before it, because its function may hold references
// to the test's local variables.
class Udio : public TempDirTest {
protected:
    void SetUp() override { reset_plan(); }
    void TearDown() override { reset_plan(); }
};

TEST_F(Udio, UnformattedChildWritesAndReadsInTheParentsRecord) {
    struct Layout {
        const char *name;
        Keys keys;
        bool direct;
    };
    const Layout layouts[] = {
        {"sequential", {{FOR_KW_FORM, "UNFORMATTED"}}, false},
        {"direct", {{FOR_KW_ACCESS, "DIRECT"}, {FOR_KW_FORM, "UNFORMATTED"}}, true},
        {"stream", {{FOR_KW_ACCESS, "STREAM"}, {FOR_KW_FORM, "UNFORMATTED"}}, false},
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.name);
        reset_plan();
        const std::string path = dir.file(std::string(l.name) + ".bin");
        // The same open call serves for writing and for reading back, so both connections have the
        // same keywords.
        auto open = [&] { return l.direct ? open_recl(10, path, l.keys, 8) : open_file(10, path, l.keys); };
        ASSERT_EQ(open(), 0);  // 32-byte records when direct
        int32_t n = 7, m = 9;
        Point p{3, 2.5};
        plan.child = [](Point &q, int32_t unit) { return child_uf(q, unit, true); };
        ItemStream w = parent_items(n, p, m, uf());
        // The direct layout uses record 2, so a misplaced child write would also show in the empty
        // record before it.
        ASSERT_EQ(l.direct ? write_dir(10, w, 2) : write_seq(10, w), 0);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].obj, &p);
        EXPECT_EQ(calls[0].unit, 10);
        EXPECT_EQ(calls[0].iostat_in, 0);
        // No IOMSG= in the parent: the child gets an empty buffer of 200.
        EXPECT_EQ(calls[0].iomsg_len, 200);
        EXPECT_TRUE(calls[0].iomsg_empty);
        ASSERT_EQ(close_file(10), 0);
        // Parent and child together transfer 4 + 4 + 8 + 4 = 20 bytes.
        const std::string data = le32(7) + le32(3) + raw(2.5) + le32(9);
        std::string want = data;
        // Record 2 begins at byte 32 and its 20 bytes are filled up with 12 zeros. The sequential
        // file has one pair of length words around all 20 bytes, which shows that the child opened
        // no record of its own; the stream file is the bare data.
        if (l.direct) want = std::string(32, '\0') + data + std::string(12, '\0');
        else if (!std::strcmp(l.name, "sequential")) want = le32(20) + data + le32(20);
        EXPECT_EQ(read_file(path), want);

        ASSERT_EQ(open(), 0);
        int32_t n2 = 0, m2 = 0;
        // The targets start at zero, so values that were not transferred cannot pass for the
        // expected ones.
        Point q{0, 0};
        plan.child = [](Point &r, int32_t unit) { return child_uf(r, unit, false); };
        ItemStream r = parent_items(n2, q, m2, uf());
        ASSERT_EQ(l.direct ? read_dir(10, r, 2) : read_seq(10, r), 0);
        EXPECT_EQ(n2, 7);
        EXPECT_EQ(q.a, 3);
        EXPECT_EQ(q.b, 2.5);
        EXPECT_EQ(m2, 9);
        ASSERT_EQ(close_file(10), 0);
    }
}

TEST_F(Udio, ChildMayNotPositionTheUnit) {
    ASSERT_EQ(open_file(10, dir.file("p.bin"), {{FOR_KW_FORM, "UNFORMATTED"}}), 0);
    int child_rc = 0;
    plan.child = [&](Point &, int32_t unit) {
        StmtBlock blk;
        // The refusal is kept aside and the procedure reports 0, so the parent's WRITE succeeds
        // although the child's REWIND failed.
        child_rc = for_rewind(blk, unit, kChild);
        return 0;
    };
    int32_t n = 1, m = 2;
    Point p{3, 4};
    ASSERT_EQ(write_seq(10, parent_items(n, p, m, uf())), 0);
    EXPECT_EQ(child_rc, FOR_MSG_REWIND_OPERATION_IS_FORBIDDEN_WHILE_IN_CHILD);
    ASSERT_EQ(close_file(10), 0);
}

// Judging what the procedure returned, with the conformance checks on and
// off; the parent has IOSTAT=, so the number comes back.
TEST_F(Udio, ChildIostatAndIomsgReachTheParent) {
    struct Case {
        bool checks;
        int32_t iostat;
        const char *message;
        int want;
    };
    // With the checks on, a message needs a nonzero IOSTAT and a positive IOSTAT needs a message.
    // The values -1 and -2 pass with a message, while -3 is refused even with one. With the checks
    // off, the child's number comes back as it is and a lone message is ignored.
    const Case cases[] = {
        {true, 0, nullptr, 0},
        {true, 0, "note", FOR_MSG_IF_A_UDIO_CHILD_SETS_IOMSG_IT},
        {false, 0, "note", 0},
        {true, -3, "bad", FOR_MSG_A_UDIO_CHILD_ROUTINE_MAY_NOT_SET},
        {false, -3, "bad", -3},
        {true, 5, nullptr, FOR_MSG_IF_A_UDIO_CHILD_SETS_IOSTAT_IT},
        {false, 5, nullptr, 5},
        {true, 5, "bad", 5},
        {true, -1, "end", -1},
        {true, -2, "eor", -2},
    };
    ASSERT_EQ(open_file(10, dir.file("c.bin"), {{FOR_KW_FORM, "UNFORMATTED"}}), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.checks << " " << c.iostat << " " << (c.message ? c.message : "-"));
        reset_plan();
        plan.iostat = c.iostat;
        plan.message = c.message;
        int32_t n = 1, m = 2;
        Point p{3, 4};
        ItemStream w = parent_items(n, p, m, uf());
        CtlWord ctl = CtlWord().standard().iostat().end().eor();
        if (c.checks) ctl.udio_check();
        StmtBlock blk;
        EXPECT_EQ(for_write_seq(blk, 10, ctl, w.desc(), w.args()), c.want);
        // The block must hold no unit once the statement is over, whether it succeeded or failed.
        EXPECT_EQ(blk.unit(), nullptr);
        // The unit is free for the next statement.
        reset_plan();
        int32_t k = 5;
        ItemStream one;
        one.addr(IO_TYPE_INT4, &k).end();
        // This write has no derived-type item; it would fail if the previous statement had left
        // the unit busy.
        EXPECT_EQ(write_seq(10, one), 0);
    }
    ASSERT_EQ(close_file(10), 0);
}

TEST_F(Udio, DirectStatementEndsWithTheChildsIostatUnchecked) {
    // A direct statement takes the child's IOSTAT as it is, and the unit is
    // released for the next statement.
    ASSERT_EQ(open_recl(10, dir.file("d.bin"), {{FOR_KW_ACCESS, "DIRECT"}, {FOR_KW_FORM, "UNFORMATTED"}}, 8), 0);
    // With the check bit on, an IOSTAT of 5 without a message is refused in a sequential
    // statement. The direct statement below has that bit on too and still returns 5.
    plan.iostat = 5;
    int32_t n = 1, m = 2;
    Point p{3, 4};
    ItemStream w = parent_items(n, p, m, uf());
    StmtBlock blk;
    EXPECT_EQ(for_write_dir(blk, 10, CtlWord().standard().iostat().udio_check(), w.desc(), w.args(), 1), 5);
    EXPECT_EQ(blk.unit(), nullptr);
    reset_plan();
    ASSERT_EQ(write_dir(10, parent_items(n, p, m, uf()), 1), 0);
    ASSERT_EQ(close_file(10), 0);
}

TEST_F(Udio, ChildMessageFillsTheParentsIomsg) {
    // A list-directed parent hands the child its own buffer; the text goes
    // to the parent's IOMSG blank-padded.  An unformatted parent hands over
    // its IOMSG variable itself, with its own length.
    ASSERT_EQ(open_file(11, dir.file("m.txt"), {}), 0);
    ASSERT_EQ(open_file(10, dir.file("m.bin"), {{FOR_KW_FORM, "UNFORMATTED"}}), 0);
    plan.iostat = 5;
    plan.message = "bad thing";
    // Unit 11 is the list-directed case and unit 10 the unformatted one; the other choices in the
    // loop follow from the number.
    for (int unit : {11, 10}) {
        SCOPED_TRACE(unit);
        calls.clear();
        char msg[20];
        // The question marks show which bytes of the variable the statement wrote.
        std::memset(msg, '?', sizeof msg);
        KeywordList k;
        k.iomsg(msg, unit == 11 ? 20 : 6);
        int32_t n = 1, m = 2;
        Point p{3, 4};
        ItemStream w = parent_items(n, p, m, unit == 11 ? text() : uf());
        const uint64_t ctl = CtlWord().standard().iostat().spec_list();
        StmtBlock blk;
        const int rc = unit == 11 ? for_write_seq_lis(blk, unit, ctl, w.desc(), w.args(), k.desc(), k.args())
                                  : for_write_seq(blk, unit, ctl, w.desc(), w.args(), k.desc(), k.args());
        EXPECT_EQ(rc, 5);
        ASSERT_EQ(calls.size(), 1u);
        if (unit == 11) {
            EXPECT_EQ(calls[0].iomsg_len, 200);
            // Nine characters of text and 11 blanks fill the whole variable.
            EXPECT_EQ(std::string(msg, 20), "bad thing           ");
        } else {
            EXPECT_EQ(calls[0].iomsg_len, 6);
            // The procedure wrote its six bytes straight into the variable, and the 14 after them
            // are still question marks, although the array behind it is longer than the length
            // given.
            EXPECT_EQ(std::string(msg, 20), "bad th??????????????");
        }
    }
    ASSERT_EQ(close_file(10), 0);
    ASSERT_EQ(close_file(11), 0);
}

TEST_F(Udio, ChildErrorWithoutIostatEndsTheProgramWithItsMessage) {
    const std::string path = dir.file("e.txt");
    // The statement is expected to end the process, so it runs in a child process and the test
    // looks at the exit status and standard error.
    ChildResult r = run_in_child([&] {
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        // This exit is nonzero too, so the status alone does not prove the point; the check of the
        // message tells a failed OPEN from the expected end.
        if (open_file(11, path, {}) != 0) _exit(3);
        plan.iostat = 5;
        plan.message = "bad thing";
        int32_t n = 1, m = 2;
        Point p{3, 4};
        ItemStream w = parent_items(n, p, m, text());
        StmtBlock blk;
        // The control word asks for neither ERR= nor IOSTAT=, so the error is not returned. Should
        // the call return after all, the exit with 0 fails the test.
        for_write_seq_lis(blk, 11, CtlWord().standard(), w.desc(), w.args());
        _exit(0);
    });
    EXPECT_NE(r.exit_status, 0);
    EXPECT_NE(r.err.find("User Defined I/O procedure returned error 5, message: 'bad thing'"), std::string::npos)
        << r.err;
}

TEST_F(Udio, ListDirectedChildSeesItsIotypeAndUnit) {
    // External and internal parents; the internal one names unit -6.
    ASSERT_EQ(open_file(11, dir.file("l.txt"), {}), 0);
    plan.child = [](Point &q, int32_t unit) { return child_lis(q, unit, true); };
    int32_t n = 1, m = 4;
    Point p{2, 3.5};
    ItemStream w = parent_items(n, p, m, text());
    StmtBlock blk;
    ASSERT_EQ(for_write_seq_lis(blk, 11, kReturnErrors, w.desc(), w.args()), 0);
    char line[60];
    std::memset(line, '?', sizeof line);
    ItemStream iw;
    // The internal file is the first item of the list: the buffer goes in before n, the point and
    // m.
    point_list(iw.chars(line, sizeof line), n, p, m, text());
    StmtBlock iblk;
    ASSERT_EQ(for_write_int_lis(iblk, kReturnErrors, iw.desc(), iw.args()), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].unit, 11);
    EXPECT_EQ(calls[1].unit, -6);
    for (const Call &c : calls) {
        EXPECT_EQ(c.iotype, "LISTDIRECTED");
        EXPECT_EQ(c.iotype_len, 12);
        EXPECT_EQ(c.v_rank, 1);
        EXPECT_EQ(c.v_extent, 0);
        EXPECT_EQ(c.iomsg_len, 200);
        EXPECT_TRUE(c.iomsg_empty);
    }
    ASSERT_EQ(close_file(11), 0);

    // What both wrote reads back as the four values, in one record.
    const std::string file = dir.read("l.txt");
    // One newline means the child's statement neither began nor ended a record of its own.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 1) << file;
    for (const std::string &text : {file, std::string(line, sizeof line)}) {
        int a = 0, b = 0, c = 0;
        double x = 0;
        // The text is scanned by value because the spacing is not under test here. The std::string
        // copy gives the internal line the NUL that sscanf needs.
        ASSERT_EQ(std::sscanf(text.c_str(), "%d %d %lf %d", &a, &b, &x, &c), 4) << text;
        EXPECT_EQ(a, 1);
        EXPECT_EQ(b, 2);
        EXPECT_EQ(x, 3.5);
        EXPECT_EQ(c, 4);
    }
}

TEST_F(Udio, ListDirectedReadTakesDerivedTypeItems) {
    // The child reads on from the parent's scan position, across records;
    // the parent goes on where the child stopped.
    struct Case {
        const char *input;
        int32_t n, a;
        double b;
        int32_t m;
    };
    // In the second case the child starts in record 2, takes 3.5 from record 3 and leaves the 4
    // there for the parent. The third has blanks around the commas and an exponent: 1e2 is read as
    // 100.
    const Case cases[] = {
        {"1, 2 3.5, 4\n", 1, 2, 3.5, 4},
        {"1\n2\n3.5 4\n", 1, 2, 3.5, 4},
        {"  -7 , 8,1e2 ,9 \n", -7, 8, 100, 9},
    };
    plan.child = [](Point &q, int32_t unit) { return child_lis(q, unit, false); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        // The input is replaced before each OPEN, and the unit is closed at the end of the round,
        // so the next case starts at the top of its own text.
        dir.write("r.txt", c.input);
        ASSERT_EQ(open_file(11, dir.file("r.txt"), {}), 0);
        calls.clear();
        int32_t n = 0, m = 0;
        Point p{0, 0};
        ItemStream r = parent_items(n, p, m, text());
        StmtBlock blk;
        ASSERT_EQ(for_read_seq_lis(blk, 11, kReturnErrors, r.desc(), r.args()), 0);
        EXPECT_EQ(n, c.n);
        EXPECT_EQ(p.a, c.a);
        EXPECT_EQ(p.b, c.b);
        EXPECT_EQ(m, c.m);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].unit, 11);
        EXPECT_EQ(calls[0].iotype, "LISTDIRECTED");
        ASSERT_EQ(close_file(11), 0);
    }

    // An internal file: the child reads unit -6.
    calls.clear();
    char line[] = "5 6 7.25 8";
    int32_t n = 0, m = 0;
    Point p{0, 0};
    ItemStream r;
    // The length leaves out the terminating NUL, which is not part of the internal file.
    point_list(r.chars(line, sizeof line - 1), n, p, m, text());
    StmtBlock blk;
    ASSERT_EQ(for_read_int_lis(blk, kReturnErrors, r.desc(), r.args()), 0);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(p.a, 6);
    EXPECT_EQ(p.b, 7.25);
    EXPECT_EQ(m, 8);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].unit, -6);

    // After a slash nothing changes: the procedure is not called and the
    // items keep their values.
    calls.clear();
    char slashed[] = "5 / 6 7.25 8";
    n = 0;
    m = 9;
    // Nonzero values are put in first, so that items left alone can be told from items set to
    // zero. n comes before the slash and does change, from 0 to 5.
    p = Point{1, 1.5};
    ItemStream rs;
    point_list(rs.chars(slashed, sizeof slashed - 1), n, p, m, text());
    StmtBlock sblk;
    ASSERT_EQ(for_read_int_lis(sblk, kReturnErrors, rs.desc(), rs.args()), 0);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(p.a, 1);
    EXPECT_EQ(p.b, 1.5);
    EXPECT_EQ(m, 9);
    EXPECT_TRUE(calls.empty());

    // A child's failure ends the parent with its status.
    dir.write("bad.txt", "1 x 2 3\n");
    ASSERT_EQ(open_file(11, dir.file("bad.txt"), {}), 0);
    ItemStream rb = parent_items(n, p, m, text());
    StmtBlock bblk;
    // The parent reads the 1, then the child meets x where it wants an integer. child_lis returns
    // the syntax error, finish_call stores it as IOSTAT, and the parent returns that same number.
    EXPECT_EQ(for_read_seq_lis(bblk, 11, kReturnErrors, rb.desc(), rb.args()), FOR_MSG_LIST_DIRECTED_I_O_SYNTAX_ERROR);
    ASSERT_EQ(close_file(11), 0);
}

TEST_F(Udio, DtEditDescriptorPassesItsStringAndValueList) {
    struct Case {
        const char *format;
        const char *iotype;
        std::vector<int64_t> v_list;
    };
    // The string is joined to DT without its quotes, and signs and blanks are accepted in the
    // value list. A number too large for 32 bits is held at 2147483647, although the list's
    // elements are 64-bit; a DT without a list gives extent 0.
    const Case cases[] = {
        {"(I2,DT\"abc\"( 3, -12,+4),I3)", "DTabc", {3, -12, 4}},
        {"(I2,DT,I3)", "DT", {}},
        {"(I2,DT(99999999999),I3)", "DT", {2147483647}},
    };
    plan.child = [](Point &q, int32_t unit) { return child_fmt(q, unit, true); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        calls.clear();
        char line[20];
        std::memset(line, '?', sizeof line);
        int32_t n = 1, m = 2;
        Point p{3, 2.5};
        ItemStream s;
        // The last argument adds the end entry that a formatted statement needs after the
        // derived-type item.
        point_list(s.chars(line, sizeof line), n, p, m, text(), true);
        Fmt f(c.format);
        StmtBlock blk;
        ASSERT_EQ(for_write_int_fmt(blk, CtlWord(kReturnErrors).fmt_text(), s.desc(), s.args(), &f), 0);
        // I2 gives " 1", the child's I3 and F5.1 give "  3" and "  2.5", and the parent's I3 gives
        // "  2". These 13 columns and 7 blanks fill the line of 20, so the child continued at
        // column 3.
        EXPECT_EQ(std::string(line, sizeof line), " 1  3  2.5  2       ");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].unit, -6);
        EXPECT_EQ(calls[0].iotype, c.iotype);
        EXPECT_EQ(calls[0].v_rank, 1);
        EXPECT_EQ(calls[0].v_list, c.v_list);
    }

    // READ through DT from an external unit.
    calls.clear();
    // Reading goes by column, so the text has the same widths as the output above: 2, 3, 5 and 3.
    dir.write("f.txt", " 1  3  2.5  2\n");
    ASSERT_EQ(open_file(11, dir.file("f.txt"), {}), 0);
    plan.child = [](Point &q, int32_t unit) { return child_fmt(q, unit, false); };
    int32_t n = 0, m = 0;
    Point p{0, 0};
    ItemStream r = parent_items(n, p, m, text(), true);
    Fmt f("(I2,DT\"x\"(1),I3)");
    StmtBlock blk;
    ASSERT_EQ(for_read_seq_fmt(blk, 11, CtlWord(kReturnErrors).fmt_text(), r.desc(), r.args(), &f), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(p.a, 3);
    EXPECT_EQ(p.b, 2.5);
    EXPECT_EQ(m, 2);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].unit, 11);
    EXPECT_EQ(calls[0].iotype, "DTx");
    ASSERT_EQ(close_file(11), 0);

    // And from an internal file, whose child reads unit -6.
    calls.clear();
    char line[] = " 5  6  7.5  8";
    ItemStream ir;
    // The format with DT"x"(1) is used again, and n, p and m still hold the values from the
    // external file, so the new numbers differ from them.
    point_list(ir.chars(line, sizeof line - 1), n, p, m, text(), true);
    StmtBlock iblk;
    ASSERT_EQ(for_read_int_fmt(iblk, CtlWord(kReturnErrors).fmt_text(), ir.desc(), ir.args(), &f), 0);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(p.a, 6);
    EXPECT_EQ(p.b, 7.5);
    EXPECT_EQ(m, 8);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].unit, -6);
}

TEST_F(Udio, NamelistWriteHandsTheObjectToItsProcedure) {
    // Under the standard rules and the FORTRAN 77 ones alike.
    for (const uint64_t ctl : {kReturnErrors, CtlWord(kReturnErrors).clear(18).value()}) {
        calls.clear();
        ASSERT_EQ(open_file(11, dir.file("n.txt"), {}), 0);
        plan.child = [](Point &q, int32_t unit) { return child_lis(q, unit, true); };
        int32_t k = 7;
        Point p{2, 3.5};
        NmlGroup g("grp");
        g.scalar("k", IO_TYPE_INT4, &k).name("p");
        // name() above enters just the name; the item added to the stream here is its value. The
        // two must stay next to each other and in this order.
        g.stream().proc_addr(IO_TYPE_UDIO, text(), &p);
        StmtBlock blk;
        ASSERT_EQ(for_write_seq_nml(blk, 11, ctl, g.desc(), g.args()), 0);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].unit, 11);
        EXPECT_EQ(calls[0].iotype, "NAMELIST");
        EXPECT_EQ(calls[0].v_extent, 0);
        ASSERT_EQ(close_file(11), 0);
        // The search for the object starts at the 7 written for k, and the name is expected in
        // capitals although the group was given "p".
        const std::string out = dir.read("n.txt");
        // The object's name, then the child's values after its "=".
        const size_t at = out.find(" P= ", out.find("7"));
        ASSERT_NE(at, std::string::npos) << out;
        int a = 0;
        double b = 0;
        // Skipping 4 characters steps over " P= " to the child's first value.
        EXPECT_EQ(std::sscanf(out.c_str() + at + 4, "%d %lf", &a, &b), 2) << out;
        EXPECT_EQ(a, 2);
        EXPECT_EQ(b, 3.5);
    }
}

TEST_F(Udio, NamelistReadHandsTheObjectToItsProcedure) {
    // The child reads the object's values where the group's "p =" left the
    // scan; the group goes on after them.
    dir.write("r.txt", "&grp k = 9, p = 4 6.25, m = 11 /\n");
    ASSERT_EQ(open_file(11, dir.file("r.txt"), {}), 0);
    plan.child = [](Point &q, int32_t unit) { return child_lis(q, unit, false); };
    int32_t k = 0, m = 0;
    Point p{0, 0};
    NmlGroup g("grp");
    g.scalar("k", IO_TYPE_INT4, &k).name("p");
    g.stream().proc_addr(IO_TYPE_UDIO, text(), &p);
    // m follows the object in the group and in the input, so its value shows that the scan went on
    // where the child stopped.
    g.scalar("m", IO_TYPE_INT4, &m);
    StmtBlock blk;
    ASSERT_EQ(for_read_seq_nml(blk, 11, kReturnErrors, g.desc(), g.args()), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].unit, 11);
    EXPECT_EQ(calls[0].iotype, "NAMELIST");
    EXPECT_EQ(k, 9);
    EXPECT_EQ(p.a, 4);
    EXPECT_EQ(p.b, 6.25);
    EXPECT_EQ(m, 11);

    // A child's failure is the statement's, delivered once, and the unit is
    // free for the next statement.
    ASSERT_EQ(rewind_unit(11), 0);
    calls.clear();
    // The child function is still set and reads its values without error, so its status is 0 and
    // the planned 5 becomes the IOSTAT. Neither a message nor the conformance checks are involved,
    // and the parent returns 5.
    plan.iostat = 5;
    StmtBlock fblk;
    EXPECT_EQ(for_read_seq_nml(fblk, 11, CtlWord().standard().iostat(), g.desc(), g.args()), 5);
    EXPECT_EQ(fblk.unit(), nullptr);
    ASSERT_EQ(close_file(11), 0);
}

// The parent's statement state, as a child could disturb it.
struct Snapshot {
    // The pointers are compared as addresses: the unit must refer to the very same objects again,
    // not to equal copies.
    void *stmt, *iomsg, *fmt, *ldir, *save, *size_var;
    int64_t iomsg_len, size_count;
    uint16_t depth;
    uint8_t delim, sign, decimal, overrides, ret, iostat, access, pad, kind;
    bool operator==(const Snapshot &) const = default;
};
Snapshot snap(const lub *b) {
    // The values are matched to the members by position. Several neighbours are one byte wide, so
    // a swapped pair would compile and be compared under the wrong name.
    return {b->lub_a_stmt_block, b->lub_a_iomsg, b->lub_a_fmt_isb, b->lub_a_ldir_isb, b->lub_a_udio_save,
            b->lub_a_size_var, b->lub_q_iomsg_len, b->lub_q_size_count, b->lub_w_child_depth, b->lub_b_delim,
            b->lub_b_sign, b->lub_b_decimal, b->lub_b_overrides, b->lub_b_flags_return, b->lub_b_flags_iostat,
            b->lub_b_flags_access, b->lub_b_flags_pad, b->lub_b_stmt_kind};
}

TEST_F(Udio, UnitStateIsTheParentsAgainAfterTwoNestedChildren) {
    // The parent (DELIM='QUOTE', IOMSG=, IOSTAT=) writes a point whose
    // procedure writes, with other modes, a point whose procedure writes.
    ASSERT_EQ(open_file(11, dir.file("s.txt"), {}), 0);
    int depth_seen = 0;
    plan.child = [&](Point &q, int32_t unit) {
        // The first member tells the levels apart: the outer point has a = 1 and the nested one a
        // = 2, which also ends the recursion.
        if (q.a == 1) {
            // The outer level: its own modes, and a nested derived item.
            Point inner{2, 0.5};
            ItemStream s;
            // The outer procedure writes its a and the nested point but not its own b, so the 1.5
            // does not appear in the file.
            s.addr(IO_TYPE_INT4, &q.a).proc_addr(IO_TYPE_UDIO, text(), &inner).end();
            KeywordList k;
            // The modes differ from the parent's DELIM='QUOTE', so one that leaked into the unit's
            // state would make the two snapshots differ.
            k.delim("APOSTROPHE").sign("PLUS");
            StmtBlock blk;
            return for_write_seq_lis(blk, unit, CtlWord(kChild).spec_list(), s.desc(), s.args(), k.desc(), k.args());
        }
        ++depth_seen;
        return child_lis(q, unit, true);
    };
    char msg[30] = {};
    KeywordList k;
    k.iomsg(msg, sizeof msg).delim("QUOTE");
    int32_t n = 5;
    Point p{1, 1.5};
    // The statement stays open between its calls: the first call has no
    // items, so the unit can be looked at before and after the item.
    ItemStream s;
    // The list has three parts: an empty one that starts the statement, one with the point, and
    // one with n and the terminator. Each call below passes the cursors of its own part.
    s.end_call().proc_addr(IO_TYPE_UDIO, text(), &p).end_call().addr(IO_TYPE_INT4, &n).end();
    StmtBlock blk;
    ASSERT_EQ(for_write_seq_lis(blk, 11, CtlWord().standard().iostat().spec_list(), s.desc(0), s.args(0), k.desc(),
                                k.args()),
              0);
    // Between calls the block still holds the unit, since the statement has not ended; that is
    // what lets the test look at its state.
    lub *b = blk.unit();
    ASSERT_NE(b, nullptr);
    const Snapshot before = snap(b);
    // No child is active yet, so there is no saved state and the depth is 0. The comparison below
    // requires both to be so again after two levels of children.
    EXPECT_EQ(before.save, nullptr);
    EXPECT_EQ(before.depth, 0);
    ASSERT_EQ(for_write_seq_lis_xmit(blk, s.desc(1), s.args(1)), 0);
    EXPECT_EQ(depth_seen, 1);
    // Two calls, the outer procedure's and the nested one's, while depth_seen counted the inner
    // level once.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(snap(b), before);
    ASSERT_EQ(for_write_seq_lis_xmit(blk, s.desc(2), s.args(2)), 0);
    ASSERT_EQ(close_file(11), 0);
    const std::string out = dir.read("s.txt");
    int a = 0, c = 0, m = 0;
    double x = 0;
    // The order is the outer a, the nested point and then the parent's n: 1, 2, 0.5, 5.
    EXPECT_EQ(std::sscanf(out.c_str(), "%d %d %lf %d", &a, &c, &x, &m), 4) << out;
    EXPECT_EQ(a, 1);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(m, 5);
}

// FIND and DELETE would move the unit under the parent's record, as REC=
// would: the child's statement is refused and the parent's record written.
TEST_F(Udio, ChildMayNotFindOrDeleteARecord) {
    for (const char *org : {"sequential", "relative"}) {
        SCOPED_TRACE(org);
        reset_plan();
        const std::string path = dir.file(std::string(org) + ".bin");
        KeywordList k;
        k.file(path).form("unformatted").organization(org).recl(8).access("direct");
        // A temporary block lives until the end of the full expression, which is enough for a
        // statement that starts and ends in one call.
        ASSERT_EQ(for_open(StmtBlock(), 10, kCtl, k.desc(), k.args()), 0);
        int find_rc = -1, delete_rc = -1;
        plan.child = [&](Point &q, int32_t unit) {
            // Both results are stored and not returned. Returning one would make it the
            // procedure's IOSTAT and fail the parent, whose record is meant to be completed.
            find_rc = for_find(StmtBlock(), unit, kChild, 5);
            delete_rc = for_delete(StmtBlock(), unit, kChild, 1);
            return child_uf(q, unit, true);
        };
        int32_t n = 7, m = 9;
        Point p{3, 2.5};
        ASSERT_EQ(write_dir(10, parent_items(n, p, m, uf()), 2), 0);
        EXPECT_EQ(find_rc, FOR_MSG_A_UDIO_CHILD_ROUTINE_MAY_NOT_USE);
        EXPECT_EQ(delete_rc, FOR_MSG_A_UDIO_CHILD_ROUTINE_MAY_NOT_USE);
        ASSERT_EQ(close_file(10), 0);
        // With a record length of 32 bytes, record 2 starts at byte 32 in both organizations; its
        // first 20 bytes hold the parent's and the child's values in order.
        EXPECT_EQ(read_file(path).substr(32, 20), le32(7) + le32(3) + raw(2.5) + le32(9));
    }
}

// FLUSH, FLUSHQQ and COMMITQQ in a child leave the parent's record in the
// buffer: the parent reads on from it, or writes it out whole.
TEST_F(Udio, ChildFlushLeavesTheParentsRecord) {
    struct Case {
        const char *name;
        std::function<int(int32_t)> flush;
        int want;
    };
    // for_flush returns a status, so success is 0; the two functions take the unit by address and
    // are expected to return 1.
    const Case cases[] = {
        {"flush", [](int32_t u) { return for_flush(StmtBlock(), u, kChild); }, 0},
        {"flushqq", [](int32_t u) { return static_cast<int>(flushqq_(&u)); }, 1},
        {"commitqq", [](int32_t u) { return static_cast<int>(commitqq_(&u)); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bin = dir.file(std::string(c.name) + ".bin");
        const std::string data = le32(7) + le32(3) + raw(2.5) + le32(9);
        // The file is built by hand as one sequential record, its 20 bytes of data between two
        // length words.
        dir.write(std::string(c.name) + ".bin", le32(20) + data + le32(20));
        ASSERT_EQ(open_file(10, bin, {{FOR_KW_FORM, "UNFORMATTED"}}), 0);
        int flush_rc = -1;
        plan.child = [&](Point &q, int32_t unit) {
            // The parent has already read n from the record when the flush comes. If the flush
            // dropped the buffer, the point and m could not be read on from the same place.
            flush_rc = c.flush(unit);
            return child_uf(q, unit, false);
        };
        int32_t n = 0, m = 0;
        Point p{0, 0};
        ASSERT_EQ(read_seq(10, parent_items(n, p, m, uf())), 0);
        EXPECT_EQ(flush_rc, c.want);
        EXPECT_EQ(n, 7);
        EXPECT_EQ(p.a, 3);
        EXPECT_EQ(p.b, 2.5);
        EXPECT_EQ(m, 9);
        ASSERT_EQ(close_file(10), 0);

        const std::string txt = dir.file(std::string(c.name) + ".txt");
        ASSERT_EQ(open_file(10, txt, {{FOR_KW_FORM, "FORMATTED"}}), 0);
        plan.child = [&](Point &q, int32_t unit) {
            // At this point the parent's 1 is in the record being built, and the flush must
            // neither write it out alone nor lose it.
            flush_rc = c.flush(unit);
            return child_lis(q, unit, true);
        };
        n = 1;
        m = 2;
        p = {3, 4};
        ItemStream w = parent_items(n, p, m, text());
        ASSERT_EQ(for_write_seq_lis(StmtBlock(), 10, kChild, w.desc(), w.args()), 0);
        EXPECT_EQ(flush_rc, c.want);
        ASSERT_EQ(close_file(10), 0);
        // All four values stand on one line, with the parent's 1 and 2 around the child's 3 and 4.
        EXPECT_EQ(read_file(txt), "           1           3   4.00000000000000                2\n");
    }
}

}  // namespace
