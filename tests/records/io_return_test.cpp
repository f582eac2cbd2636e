// The error and end-condition return of I/O statements, driven directly on
// unit blocks as a failing statement would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "for_core.h"
#include "for_units.h"
#include "for_file_info.h"
#include "lub.h"
#include "support/child.h"
#include "support/traceback.h"

using kst::test::ChildResult;
using kst::test::run_in_child;

namespace {

// What a compiled main program does first.
void start() {
    int argc = 0;
    for_rtl_init_(&argc, nullptr);
}

// Separate bits, so that a case can combine specifiers: END | ERR is 3.
enum : unsigned { ERR = 1, END = 2, EOR = 4, IOSTAT = 8, CVT = 16 };

// A unit block as a statement on it holds it, outside the unit table.
lub *make_block(int unit, unsigned flags, const char *name = "data.txt", int kind = 1) {
    // Zeroed memory leaves every field not set below null or off, so a test sets only what its
    // case is about. The block is made inside a child process and goes away with it.
    auto *b = static_cast<lub *>(calloc(1, sizeof(lub)));
    b->lub_q_unit = unit;
    b->lub_l_fd = -1;
    b->lub_b_stmt_kind = static_cast<uint8_t>(kind);
    kst::lub_put(b, kst::lub_v_err_given, flags & ERR);
    kst::lub_put(b, kst::lub_v_end_given, flags & END);
    kst::lub_put(b, kst::lub_v_eor_given, flags & EOR);
    kst::lub_put(b, kst::lub_v_iostat_given, flags & IOSTAT);
    kst::lub_put(b, kst::lub_v_ignore_cvt_err, flags & CVT);
    if (name) {
        b->lub_a_filename = strdup(name);
        b->lub_w_filename_len = 0;   // not to be released by the library
    }
    return b;
}

// Gives the expected contents of a character variable of n places, filled with blanks; a longer
// text would be cut to n.
std::string pad(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

// The number and status are the second and third arguments of for__io_return, and result is the
// value it must return without displaying anything.
struct ReturnCase {
    unsigned flags;
    int number, status, kind;
    int result;
};

TEST(IoReturn, DecisionTable) {
    // End conditions come back as -1 and end-of-record conditions as -2; other errors return the
    // status, not the number, so 110 with status 31 gives 31. The statement kind matters for 27:
    // it is an end condition for kinds 1 and 33 but a plain 27 for kind 4. Number 24 with status
    // 67 also stays 67.
    const ReturnCase cases[] = {
        {END, 24, 24, 1, -1},          {ERR | IOSTAT, 24, 24, 1, -1},  {IOSTAT, 24, 24, 1, -1},
        {END, 613, 613, 1, -1},        {END | ERR, -1, -1, 1, -1},     {END, 27, 27, 1, -1},
        {END, 27, 27, 33, -1},         {ERR, 27, 27, 4, 27},           {CVT, 63, 63, 4, 63},
        {EOR, 268, 268, 1, -2},        {EOR, -2, -2, 1, -2},           {EOR, 758, 758, 1, -2},
        {IOSTAT, 268, 268, 1, -2},     {ERR, 29, 29, 1, 29},           {ERR, 110, 31, 1, 31},
        {END | EOR | IOSTAT, 38, 66, 4, 66}, {IOSTAT, 24, 67, 4, 67},   {IOSTAT, 27, 27, 4, 27},
    };
    for (const auto &c : cases) {
        // Each case gets a process of its own, because for__io_return may end the process and the
        // runtime's state must not carry over from one case to the next.
        ChildResult r = run_in_child([&c] {
            start();
            lub *b = make_block(5, c.flags, "data.txt", c.kind);
            std::printf("%d", for__io_return(0, c.number, c.status, b));
        });
        EXPECT_EQ(r.out, std::to_string(c.result)) << c.flags << " " << c.number;
        EXPECT_EQ(r.err, "") << c.flags << " " << c.number;
        EXPECT_EQ(r.exit_status, 0);
    }
}

TEST(IoReturn, UnhandledConditionsAreDisplayed) {
    // ERR alone does not take an end-of-file, nor END an end-of-record, so both are displayed and
    // end the program. An exit status keeps eight bits, hence 268 - 256 = 12. Error 63 is
    // different: it is displayed but the call returns, so the child prints 63 and exits with 0,
    // and with ERR nothing is displayed.
    struct { unsigned flags; int number, status, kind; const char *err; int exit; const char *out; } cases[] = {
        {ERR, 24, 24, 1, "kavrun: severe (24): end-of-file during read, unit 5, file data.txt\n", 24, ""},
        {END, 268, 268, 1, "kavrun: severe (268): end of record during read, unit 5, file data.txt\n", 12, ""},
        {0, 27, 27, 4, "kavrun: severe (27): too many records in I/O statement, unit 5, file data.txt\n", 27, ""},
        {END, 27, 27, 4, "kavrun: severe (27): too many records in I/O statement, unit 5, file data.txt\n", 27, ""},
        {0, 63, 63, 4, "kavrun: error (63): output conversion error, unit 5, file data.txt\n", 0, "63"},
        {ERR, 63, 63, 4, "", 0, "63"},
    };
    for (const auto &c : cases) {
        ChildResult r = run_in_child([&c] {
            start();
            lub *b = make_block(5, c.flags, "data.txt", c.kind);
            std::printf("%d", for__io_return(0, c.number, c.status, b));
        });
        EXPECT_EQ(kst::test::without_traceback(r.err), c.err) << c.number;
        EXPECT_EQ(r.exit_status, c.exit) << c.number;
        EXPECT_EQ(r.out, c.out) << c.number;
    }
}

TEST(IoReturn, IomsgIsFilledAndPaddedWithoutTerminator) {
    const std::string text = "end-of-file during read, unit 5, file data.txt";
    // The text has 46 characters, so the three sizes cover a cut after "end-of-fil", an exact fit,
    // and 14 blanks of padding.
    for (size_t room : {size_t(10), text.size(), size_t(60)}) {
        ChildResult r = run_in_child([room] {
            start();
            lub *b = make_block(5, END);
            char var[80];
            std::memset(var, '#', sizeof var);
            b->lub_a_iomsg = var;
            b->lub_q_iomsg_len = static_cast<int64_t>(room);
            for__io_return(0, 24, 24, b);
            // One byte more than the variable's length is printed: it must still be the '#' put
            // there before, which shows that neither a terminator nor padding went past the end.
            std::fwrite(var, 1, room + 1, stdout);
        });
        std::string expect = text.substr(0, room);
        if (expect.size() < room) expect.append(room - expect.size(), ' ');
        EXPECT_EQ(r.out, expect + "#") << room;
    }
}

TEST(IoReturn, UnitWithoutFileNameShowsUnknownInQuotes) {
    ChildResult r = run_in_child([] {
        start();
        // A null name leaves the block without a file name. The text then takes 39 places and the
        // other 25 of the variable must be blanks.
        lub *b = make_block(12, ERR | IOSTAT, nullptr);
        char var[64];
        b->lub_a_iomsg = var;
        b->lub_q_iomsg_len = sizeof var;
        for__io_return(0, 29, 29, b);
        std::printf("[%.*s]", static_cast<int>(sizeof var), var);
    });
    EXPECT_EQ(r.out, "[" + pad("file not found, unit 12, file \"Unknown\"", 64) + "]");
}

TEST(IoReturn, SpecifierNameGoesIntoTheTextAndTheLastErrorRecord) {
    ChildResult r = run_in_child([] {
        start();
        lub *b = make_block(10, IOSTAT, "x.dat");
        char var[70];
        b->lub_a_iomsg = var;
        b->lub_q_iomsg_len = sizeof var;
        b->lub_a_msg_keyword = "ORGANIZATION=";
        // This first error is there to be replaced: neither its number nor its ORGANIZATION=
        // keyword may remain in the variable or in the last error record after the second call.
        for__io_return(0, 103, 103, b);
        b->lub_a_msg_keyword = "FORM=";
        std::printf("%d|", for__io_return(0, 104, 104, b));
        std::printf("%.*s|", static_cast<int>(sizeof var), var);
        char g[80];
        for_gerror_(g, sizeof g);
        std::printf("%.*s", static_cast<int>(sizeof g), g);
    });
    // GERROR names the file of the unit as the unit table has it (none here).
    EXPECT_EQ(r.out, "104|" + pad("incorrect FORM= specifier value for connected file, unit 10, file x.dat", 70) +
                         "|" + pad("incorrect FORM= specifier value for connected file, unit 10, file ", 80));
}

TEST(IoReturn, SavedSystemErrorIsShownFirstAndCleared) {
    ChildResult r = run_in_child([] {
        start();
        lub *b = make_block(5, 0);
        // 2 is ENOENT, whose system text must come on a line of its own ahead of the runtime's
        // message.
        b->lub_q_errno = 2;
        for__io_return(0, 30, 30, b);
    });
    EXPECT_EQ(kst::test::without_traceback(r.err),
              "kavrun: No such file or directory\n"
              "kavrun: severe (30): open failure, unit 5, file data.txt\n");
    EXPECT_EQ(r.exit_status, 30);
}

TEST(IoReturn, ReturnedErrorClearsTheSavedSystemError) {
    ChildResult r = run_in_child([] {
        start();
        lub *b = make_block(5, IOSTAT);
        b->lub_q_errno = 2;
        for__io_return(0, 30, 30, b);
        // The saved value has to be 0 even though the error was returned and not shown; left in
        // place, it would appear ahead of the next message displayed for this unit.
        std::printf("%ld", static_cast<long>(b->lub_q_errno));
    });
    EXPECT_EQ(r.out, "0");
    EXPECT_EQ(r.err, "");
}

TEST(IoReturn, BadDispositionIsAnInternalError) {
    ChildResult r = run_in_child([] {
        start();
        lub *b = make_block(5, IOSTAT);
        // IOSTAT= would take an ordinary 24, but a disposition of 7 is refused before that counts:
        // the process ends with 8 and nothing is returned to the statement.
        for__io_return(7, 24, 24, b);
    });
    EXPECT_EQ(kst::test::without_traceback(r.err), "kavrun: severe (8): internal consistency check failure, file for_diags_quarn, line 2841\n");
    EXPECT_EQ(r.exit_status, 8);
}

// Returning 1 says that the condition has been dealt with, so the runtime neither prints the
// message nor ends the program.
int take_all(int *, int *, const char *, void **, int) { return 1; }

TEST(IoReturn, DisplayedTextAlsoFillsIomsgWhenAHandlerTakesIt) {
    ChildResult r = run_in_child([] {
        start();
        void *ctx = nullptr;
        for__intermediate_establish(take_all, &ctx, nullptr, nullptr);
        // ERR alone does not cover 24, so the call goes to the display path, where the handler
        // established above takes it. The variable must be filled on that path as well, and the
        // call returns 24.
        lub *b = make_block(5, ERR);
        char var[50];
        b->lub_a_iomsg = var;
        b->lub_q_iomsg_len = sizeof var;
        std::printf("%d|", for__io_return(0, 24, 24, b));
        std::printf("%.*s|", static_cast<int>(sizeof var), var);
    });
    EXPECT_EQ(r.out, "24|" + pad("end-of-file during read, unit 5, file data.txt", 50) + "|");
    EXPECT_EQ(r.err, "");
}

TEST(IoReturn, UserDefinedIoErrors) {
    // Status -1 from the child procedure and no handler: shown as 24.
    ChildResult r = run_in_child([] {
        start();
        lub *b = make_block(5, 0);
        // The number 127 says that a child procedure failed, and the third argument is the status
        // that procedure set.
        for__io_return(0, 127, -1, b);
    });
    EXPECT_EQ(kst::test::without_traceback(r.err), "kavrun: severe (127): User Defined I/O procedure returned error 24, message: ''\n");
    EXPECT_EQ(r.exit_status, 127);

    // The child's IOMSG text is shown in the message.
    r = run_in_child([] {
        start();
        lub *b = make_block(5, 0);
        char var[20];
        std::memcpy(var, "bad value           ", 20);
        b->lub_a_iomsg = var;
        // Nine of the twenty characters belong to the variable, so the message quotes "bad value"
        // without the blanks behind it.
        b->lub_q_iomsg_len = 9;
        for__io_return(0, 127, 5, b);
    });
    EXPECT_EQ(kst::test::without_traceback(r.err), "kavrun: severe (127): User Defined I/O procedure returned error 5, message: 'bad value'\n");

    // With IOSTAT=, the variable keeps what the child put there.
    r = run_in_child([] {
        start();
        lub *b = make_block(5, IOSTAT);
        char var[12];
        std::memcpy(var, "child text  ", 12);
        b->lub_a_iomsg = var;
        b->lub_q_iomsg_len = 12;
        // The call is an argument of the same printf, yet var is shown as the call left it: all
        // arguments are evaluated before printf reads the characters.
        std::printf("%d|%.12s", for__io_return(0, 127, 5, b), var);
    });
    EXPECT_EQ(r.out, "5|child text  ");

    // Status 127 itself: the variable gets the message-127 text around its contents.
    r = run_in_child([] {
        start();
        lub *b = make_block(5, IOSTAT);
        char var[70];
        std::memset(var, ' ', sizeof var);
        std::memcpy(var, "oops", 4);
        b->lub_a_iomsg = var;
        // The fixed text up to the opening quote takes 57 places, "oops" 4 and the closing quote
        // 1, which makes 62 of 70; eight blanks follow. The blanks after "oops" in the old
        // contents are not quoted.
        b->lub_q_iomsg_len = sizeof var;
        for__io_return(0, 127, 127, b);
        std::printf("%.70s", var);
    });
    EXPECT_EQ(r.out, "User Defined I/O procedure returned error 127, message: 'oops'        ");

    // Cut to fit: message 129 on standard output.
    r = run_in_child([] {
        start();
        lub *b = make_block(5, IOSTAT);
        char var[62];
        std::memset(var, 'z', sizeof var);
        b->lub_a_iomsg = var;
        // With 62 places, 57 for the fixed text and 1 for the closing quote leave room for four of
        // the 62 letters, so the text is cut and the notice is printed.
        b->lub_q_iomsg_len = sizeof var;
        for__io_return(0, 127, 127, b);
        std::printf("%.62s", var);
    });
    EXPECT_EQ(r.out,
              "User Defined I/O procedure's IOMSG was truncated to fit IOMSG variable.\n"
              "User Defined I/O procedure returned error 127, message: 'zzzz'");
}

TEST(IoReturn, NamelistStatementClearsPartialRecordMarks) {
    ChildResult r = run_in_child([] {
        start();
        file_info_entry fi{};
        lub *b = make_block(5, IOSTAT, "data.txt", 3);
        b->lub_a_file_info = &fi;
        // Both marks are set once and checked after two calls: error 63 must leave them at 11,
        // then error 17 must clear them. The order matters, since after the clearing call nothing
        // would be left to test.
        fi.lf_b_pending = fi.lf_b_child_io = 1;
        for__io_return(0, 63, 63, b);
        std::printf("%d%d ", int(fi.lf_b_pending), int(fi.lf_b_child_io));
        for__io_return(0, 17, 17, b);
        std::printf("%d%d", int(fi.lf_b_pending), int(fi.lf_b_child_io));
    });
    EXPECT_EQ(r.out, "11 00");
}

// Unit u (6 or 0) connected by default, as the first PRINT or error message
// connects it; the child ends when it cannot be.
lub *connected_unit(int u) {
    lub *b = nullptr;
    if (for__acquire_lun(u, &b, nullptr, FOR_STMT_INQUIRE) != 0) _exit(99);
    // A unit that is already open is left as it is. The exit codes 99 and 98 tell a failed acquire
    // from a failed open.
    if (!kst::lub_test(b, kst::lub_v_opened) &&
        for__open_default(b, FOR_ACCESS_SEQUENTIAL, FOR_DEFAULT_OUTPUT, FOR_FORM_FORMATTED) != 0)
        _exit(98);
    // The unit is given back although its block is still used, so that the runtime can take it
    // again while it handles the error.
    for__release_lun(u);
    return b;
}

TEST(IoReturn, OwedLineFeedIsPaidOnceBeforeTheDiagnostic) {
    ChildResult r = run_in_child([] {
        start();
        // Static, because units 6 and 0 keep pointers to these entries after the lambda has
        // returned and while the process is ending.
        static file_info_entry out_fi{}, err_fi{};
        lub *u6 = connected_unit(6);
        lub *u0 = connected_unit(0);
        u6->lub_a_file_info = &out_fi;
        u0->lub_a_file_info = &err_fi;
        out_fi.lf_b_lf_owed = 1;
        // Unit 0 has only the prompt mark and owes nothing, so no line feed may appear on standard
        // error and the mark must still be set afterwards.
        err_fi.lf_b_prompt = 1;
        std::fputs("prompt", stdout);
        // The prompt must have left the stdio buffer before the runtime writes, or the line feed
        // could come out ahead of it.
        std::fflush(stdout);
        lub *b = make_block(5, 0);
        // Error 63 is displayed without ending the process, which lets the child print the marks
        // afterwards.
        for__io_return(0, 63, 63, b);
        std::printf("|%d%d%d%d", int(out_fi.lf_b_lf_owed), int(out_fi.lf_b_prompt), int(err_fi.lf_b_lf_owed), int(err_fi.lf_b_prompt));
    });
    EXPECT_EQ(r.out, "prompt\n|0001");
    EXPECT_EQ(kst::test::without_traceback(r.err), "kavrun: error (63): output conversion error, unit 5, file data.txt\n");
}

TEST(IoReturn, OwedLineFeedIsNeverWrittenToStandardInput) {
    ChildResult r = run_in_child([] {
        start();
        static file_info_entry in_fi{}, err_fi{};
        lub *u6 = connected_unit(6);
        lub *u0 = connected_unit(0);
        // The descriptor is changed after the connection, so the unit is otherwise an ordinary
        // open one. Its line feed stays owed, while the one for unit 0 is still written ahead of
        // the message: the marks read 1 and 0.
        u6->lub_l_fd = 0;   // unit 6 on descriptor 0
        u6->lub_a_file_info = &in_fi;
        u0->lub_a_file_info = &err_fi;
        in_fi.lf_b_lf_owed = 1;
        err_fi.lf_b_lf_owed = 1;
        lub *b = make_block(5, 0);
        for__io_return(0, 63, 63, b);
        std::printf("%d%d", int(in_fi.lf_b_lf_owed), int(err_fi.lf_b_lf_owed));
    });
    EXPECT_EQ(r.out, "10");
    EXPECT_EQ(kst::test::without_traceback(r.err), "\nkavrun: error (63): output conversion error, unit 5, file data.txt\n");
}

}  // namespace

namespace {

TEST(IoReturn, FailedConnectionResetsThePreconnectedBlock) {
    ChildResult r = run_in_child([] {
        start();
        lub *b = nullptr;
        // Unlike connected_unit, this leaves the unit held, as it is in the middle of a statement;
        // giving it up is left to the call below.
        if (for__acquire_lun(6, &b, nullptr, 4) != 0) _exit(99);
        if (!kst::lub_test(b, kst::lub_v_opened) && for__open_default(b, 1, 4, 1) != 0) _exit(98);
        // With IOSTAT= the failure comes back as 30, so the child lives on to look at the block.
        kst::lub_set(b, kst::lub_v_iostat_given);
        int rc = for__io_return(2, 30, 30, b);
        // The block must be closed and without a buffer, yet still be unit 6 with its
        // preconnection kind, so that a later statement can connect it afresh.
        std::printf("%d %d %ld %d %d|", rc, kst::lub_test(b, kst::lub_v_opened), static_cast<long>(b->lub_q_unit),
                    kst::lub_preconn_kind(b), b->lub_a_buffer == nullptr);
        // The unit was given up: it can be taken again, and standard output still works.
        lub *again = nullptr;
        // The second acquire has to succeed and give the same block, not a new one for unit 6.
        std::printf("%d", for__acquire_lun(6, &again, nullptr, 4) == 0 && again == b);
    });
    EXPECT_EQ(r.out, "30 0 6 1 1|1");
    EXPECT_EQ(r.err, "");
}

}  // namespace
