// The statement protocol through real start entries (REWIND, FLUSH,
// UNLOCK): specifier list, prologue checks, error exit, acquisition
// failures.  White-box only to give a unit the connection state a check
// needs before the statement runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "for_aio.h"
#include "for_units.h"
#include "lub.h"
#include "records/for_stmt.h"
#include "support/child.h"
#include "support/keywords.h"
#include "support/statements.h"
#include "support/stmt.h"
#include "support/tempdir.h"

namespace {

using namespace kst::test;

// Sets or clears flag bits of a unit between statements.
void with_unit(int unit, void (*change)(lub *)) {
    // A failed ASSERT_ returns from this helper alone, so the calling test carries on without the
    // change. The unit is taken with no statement block and given back before the statement under
    // test takes it itself.
    lub *b = nullptr;
    ASSERT_EQ(0, for__acquire_lun(unit, &b, nullptr, 15));
    ASSERT_NE(nullptr, b);
    // The callback is a plain function pointer, so a lambda passed here cannot capture. Test data
    // it needs must have static storage.
    change(b);
    ASSERT_EQ(0, for__release_lun(unit));
}

// Returns the block after giving the unit back, so the caller reads what the last statement left
// behind. Read the result before another statement or a close changes the unit. EXPECT_ is used
// because ASSERT_ needs a function that returns void.
lub *peek(int unit) {
    lub *b = nullptr;
    EXPECT_EQ(0, for__acquire_lun(unit, &b, nullptr, 15));
    EXPECT_EQ(0, for__release_lun(unit));
    return b;
}

// IOMSG= buffers are blank-padded and carry no terminating NUL, so the length has to be given.
std::string text_of(const char *buf, size_t n) { return std::string(buf, n); }

using Entry = int (*)(io_stmt_block *, int, uint64_t, ...);

// Runs one statement with a specifier list and returns its result. It adds the control bit that
// announces the list, so callers pass just the other bits. On success and on a returned error
// alike, the statement block must no longer point at a unit and the caller's word in it must be
// unchanged.
int run(Entry entry, int unit, CtlWord ctl, KeywordList &k) {
    StmtBlock blk;
    int r = entry(blk, unit, ctl.spec_list(), k.desc(), k.args());
    EXPECT_TRUE(blk.caller_word_intact());
    EXPECT_EQ(nullptr, blk.unit()) << "the statement is closed";
    return r;
}

// Walks the POS= checks in the order the state allows them: no connection and no stream access
// gives 109, a connected unit without stream access gives 31, and a position below 1 gives 111.
// The stream rows set just the access bit and leave the unit unconnected, which is enough to get
// past the first two checks.
TEST(StatementPos, ErrorsByConnectionState) {
    struct Case {
        const char *what;
        int unit;
        uint8_t open, access;
        int64_t pos;
        int result;
    };
    const Case cases[] = {
        {"not connected", 21, 0, 0, 1, 109},
        {"connected, not for stream access", 22, LUB_OPEN_CONNECTED, LUB_ACC_SEQUENTIAL, 1, 31},
        {"stream access, POS=0", 23, 0, LUB_ACC_STREAM, 0, 111},
        {"stream access, negative", 24, 0, LUB_ACC_STREAM, -5, 111},
        {"stream access, POS=1", 25, 0, LUB_ACC_STREAM, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Static, so the captureless lambda below can read it. The assignment is a separate
        // statement because a static initializer would run for the first row alone and leave later
        // rows with its values.
        static Case cur;
        cur = c;
        with_unit(c.unit, [](lub *b) {
            b->lub_b_flags_open = cur.open;
            b->lub_b_flags_access = cur.access;
        });
        // Both entries must give the same answer from the same prologue check. The list is built
        // anew for each run.
        for (Entry e : {Entry{for_rewind}, Entry{for_flush}}) {
            KeywordList k;
            k.pos(c.pos);
            EXPECT_EQ(c.result, run(e, c.unit, CtlWord{}.iostat(), k));
            const lub *b = peek(c.unit);
            EXPECT_EQ(0, b->lub_b_flags_state & LUB_ST_LOCKED) << "the unit is free again";
            // The position is stored zero-based and stored even when it is then refused: POS=0
            // leaves -1, POS=-5 leaves -6, and the accepted POS=1 leaves 0.
            if (c.result == 111) {
                EXPECT_EQ(c.pos - 1, b->lub_q_pos);
            }
            if (c.result == 0) {
                EXPECT_EQ(0, b->lub_q_pos);
            }
        }
        // Takes the hand-set connected bit away again, since no file was ever opened behind it.
        with_unit(c.unit, [](lub *b) { b->lub_b_flags_open = 0; });
    }
}

TEST(StatementPos, ErrorTextGoesToIomsg) {
    char msg[100];
    // Filled with a character the message does not use, so the blank found in the last byte can
    // only come from the runtime's padding.
    std::memset(msg, '?', sizeof msg);
    KeywordList k;
    k.iomsg(msg, sizeof msg).pos(3);
    EXPECT_EQ(109, run(for_rewind, 26, CtlWord{}.iostat(), k));
    const std::string got = text_of(msg, sizeof msg);
    // A match at index 0 means that the text starts the buffer, with no severity or number before
    // it.
    EXPECT_EQ(0u, got.find("stream data transfer statement is not allowed to an unopened unit")) << got;
    EXPECT_EQ(' ', msg[sizeof msg - 1]) << "blank-padded";
}

TEST(StatementPos, ConnectedUnitDisplays110WithoutIostat) {
    // Without IOSTAT= or ERR= the error ends the process, so the statement runs in a child and its
    // exit status is the message number. The same state that returns 31 under IOSTAT= is displayed
    // here as 110.
    ChildResult r = run_in_child([] {
        with_unit(27, [](lub *b) { b->lub_b_flags_open = LUB_OPEN_CONNECTED; });
        KeywordList k;
        k.pos(1);
        StmtBlock blk;
        for_rewind(blk, 27, CtlWord{}.spec_list(), k.desc(), k.args());
        std::fputs("not reached\n", stdout);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(110, r.exit_status);
    EXPECT_NE(std::string::npos, r.err.find("(110)")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("stream data transfer statement is not allowed to this unit")) << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("not reached"));
}

TEST(StatementSpecifiers, ValueThatMatchesNothingIs116AndFreesTheUnit) {
    // The unary plus turns each lambda into a function pointer, which gives the braced list one
    // element type. The rows show that matching is exact: leading blanks are not skipped in "
    // zero", extra characters count in "plus-", and the shortened "near" is refused.
    for (auto add : {+[](KeywordList &k) { k.delim("bogus"); }, +[](KeywordList &k) { k.blank("  zero"); },
                     +[](KeywordList &k) { k.sign("plus-"); }, +[](KeywordList &k) { k.round("near"); },
                     +[](KeywordList &k) { k.decimal(""); }}) {
        KeywordList k;
        add(k);
        EXPECT_EQ(116, run(for_rewind, 30, CtlWord{}.iostat(), k));
        // A second statement without specifiers on the same unit must succeed, which shows that
        // the error exit released the unit and that the refused value does not linger.
        KeywordList none;
        EXPECT_EQ(0, run(for_rewind, 30, CtlWord{}.iostat(), none)) << "the next statement gets the unit";
    }
}

TEST(StatementSpecifiers, SameErrorWithoutIostatIsDisplayed) {
    ChildResult r = run_in_child([] {
        KeywordList k;
        k.delim("bogus");
        StmtBlock blk;
        for_flush(blk, 31, CtlWord{}.spec_list(), k.desc(), k.args());
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(116, r.exit_status);
    EXPECT_NE(std::string::npos, r.err.find("severe (116)")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("keyword value error in an I/O statement, unit 31")) << r.err;
}

TEST(StatementSpecifiers, PadNeedsControlBit18) {
    // Runs the same list with and without the control bit and returns what the child wrote. A
    // child is used so that the 764 text can be read from its standard error apart from the result
    // printed on standard output.
    auto pad_statement = [](bool standard) {
        return run_in_child([standard] {
            KeywordList k;
            k.pad("yes").round("up").sign("suppress");
            CtlWord ctl = CtlWord{}.iostat();
            if (standard) ctl.standard();
            StmtBlock blk;
            int r = for_rewind(blk, 32, ctl.spec_list(), k.desc(), k.args());
            std::printf("result %d\n", r);
        });
    };
    ChildResult off = pad_statement(false);
    ASSERT_TRUE(off.exited);
    // Without the bit, PAD= brings a warning and not an error: the statement still returns 0 and
    // the process goes on to print it.
    EXPECT_EQ(0, off.exit_status);
    EXPECT_NE(std::string::npos, off.out.find("result 0")) << off.out;
    EXPECT_NE(std::string::npos, off.err.find("(764)")) << off.err;
    EXPECT_NE(std::string::npos, off.err.find("PAD= specifier not allowed with 'f77rtl'")) << off.err;
    ChildResult on = pad_statement(true);
    ASSERT_TRUE(on.exited);
    EXPECT_NE(std::string::npos, on.out.find("result 0")) << on.out;
    EXPECT_EQ(std::string::npos, on.err.find("764")) << on.err;
}

TEST(StatementSpecifiers, OutOfOrderListIsReportedAndTheParserStops) {
    // The list must come in ascending order of specifier, and the builder passes entries on in the
    // order they were added. SIGN= before DECIMAL= breaks that order. IOSTAT= is set, yet the
    // process ends with status 8, so this is not an error a program can catch.
    ChildResult r = run_in_child([] {
        KeywordList k;
        k.sign("plus").decimal("comma");
        StmtBlock blk;
        for_rewind(blk, 33, CtlWord{}.iostat().spec_list(), k.desc(), k.args());
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(8, r.exit_status);
    EXPECT_NE(std::string::npos, r.err.find("for_rewind, line 330")) << r.err;
    // A repeated specifier is refused in the same way, so the order has to be strictly ascending.
    // The expected text carries the name and number the entry passes for itself, and must change
    // along with them.
    ChildResult twice = run_in_child([] {
        KeywordList k;
        k.round("up").round("down");
        StmtBlock blk;
        for_flush(blk, 34, CtlWord{}.iostat().spec_list(), k.desc(), k.args());
    });
    ASSERT_TRUE(twice.exited);
    EXPECT_EQ(8, twice.exit_status);
    EXPECT_NE(std::string::npos, twice.err.find("for_flush, line 210")) << twice.err;
}

TEST(StatementSpecifiers, ListIsReadOnlyWhenTheHighHalfIsValid) {
    // Bit 36 without bit 31: the variadic words are not looked at, so a list
    // that would fail changes nothing.
    KeywordList k;
    // POS= on an unconnected unit would return 109 if the list were read, so the 0 below proves
    // that it was skipped.
    k.pos(0);
    StmtBlock blk;
    const uint64_t ctl = CtlWord{}.iostat().spec_list().without_high_valid();
    EXPECT_EQ(0, for_rewind(blk, 35, ctl, k.desc(), k.args()));
    // The opposite case: the list is announced and read, but holds no specifier, and that is
    // accepted.
    KeywordList only_end;
    EXPECT_EQ(0, run(for_rewind, 35, CtlWord{}.iostat(), only_end));
}

TEST(StatementAcquisition, FailureFillsIomsgThroughACarrierBlock) {
    char msg[60];
    std::memset(msg, '?', sizeof msg);
    // The acquisition fails before there is a unit block to hold the message address, so the text
    // can reach the buffer only by way of the list. IOMSG= is therefore put first, with another
    // specifier after it.
    KeywordList k;
    k.iomsg(msg, sizeof msg).delim("quote");
    StmtBlock blk;
    EXPECT_EQ(32, for_rewind(blk, -300, CtlWord{}.iostat().spec_list(), k.desc(), k.args()));
    const std::string got = text_of(msg, sizeof msg);
    EXPECT_EQ(0u, got.find("invalid logical unit number, unit -300")) << got;
    EXPECT_EQ(' ', msg[sizeof msg - 1]);

    // Without IOMSG= first the error is only returned.
    KeywordList other;
    other.delim("quote").sign("plus");
    // ERR= alone is enough to have the error returned instead of displayed. UNLOCK is called
    // without a specifier list, so there is just the result to check.
    EXPECT_EQ(32, for_flush(blk, -300, CtlWord{}.err().spec_list(), other.desc(), other.args()));
    EXPECT_EQ(32, for_unlock(blk, -300, CtlWord{}.err()));
}

TEST(StatementAcquisition, FailureWithoutErrIsDisplayedWithUnknownFile) {
    // A control word of 0 asks for neither IOSTAT= nor ERR=, so each entry ends its child with the
    // message number 32. One child per entry is needed because neither call comes back.
    for (int which = 0; which < 2; ++which) {
        ChildResult r = run_in_child([which] {
            StmtBlock blk;
            if (which == 0)
                for_rewind(blk, -300, 0);
            else
                for_unlock(blk, -300, 0);
        });
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(32, r.exit_status);
        EXPECT_NE(std::string::npos, r.err.find("invalid logical unit number, unit -300, file unknown")) << r.err;
    }
}

TEST(StatementUnconnected, RewindFlushUnlockSucceedAndCreateNothing) {
    // Must be declared before the object that restores the directory: locals are destroyed in
    // reverse order, so the process leaves this directory before the TempDir object is destroyed.
    TempDir dir;
    // The directory the test started in comes back however the test ends.
    struct BackHome {
        std::string path = std::filesystem::current_path().string();
        // Also runs when an ASSERT_ returns early. The negation together with the cast drops the
        // result of chdir without a warning about an unused value.
        ~BackHome() { (void)!::chdir(path.c_str()); }
    } home;
    ASSERT_EQ(0, ::chdir(dir.path().c_str()));
    StmtBlock blk;
    // With a control word of 0, an error would end the test program itself instead of coming back
    // as a number.
    EXPECT_EQ(0, for_rewind(blk, 40, 0));
    EXPECT_EQ(0, for_flush(blk, 40, 0));
    EXPECT_EQ(0, for_unlock(blk, 40, 0));
    EXPECT_EQ(nullptr, blk.unit());
    // fort.40 is the name a default connection of unit 40 would use, and the working directory was
    // changed so that it would appear here.
    EXPECT_FALSE(dir.exists("fort.40"));
    const lub *b = peek(40);
    EXPECT_EQ(0, b->lub_b_flags_open & LUB_OPEN_CONNECTED);
    EXPECT_EQ(0, b->lub_b_flags_return & (LUB_RET_ERR | LUB_RET_END));
}

TEST(StatementRewind, ForbiddenInsideAChildTransfer) {
    with_unit(41, [](lub *b) { b->lub_w_child_depth = 1; });
    StmtBlock blk;
    EXPECT_EQ(278, for_rewind(blk, 41, CtlWord{}.iostat()));
    // The depth was set by hand, so it is taken back by hand; left at 1, a later REWIND of this
    // unit would fail with 278 as well.
    with_unit(41, [](lub *b) { b->lub_w_child_depth = 0; });
}

TEST(StatementFlush, CopiesCompileOptionsButKeepsTheLowOptionBits) {
    // compat() is left out of the control word below, so LUB_OPT_COMPAT in the expected byte can
    // only come from this line. A statement that overwrote the whole option byte would lose it.
    with_unit(42, [](lub *b) { b->lub_b_flags_opt = LUB_OPT_COMPAT | LUB_OPT_COMPAT2; });
    StmtBlock blk;
    const uint64_t ctl = CtlWord{}.no_char_blank().compat2().msf_widths().standard().buffer_stdout().bit(48);
    EXPECT_EQ(0, for_flush(blk, 42, ctl));
    const lub *b = peek(42);
    EXPECT_EQ(LUB_OPT_COMPAT | LUB_OPT_COMPAT2 | LUB_OPT_NO_CHAR_BLANK | LUB_OPT_STD_ERRORS | LUB_OPT_MSF_WIDTHS |
                  LUB_OPT_BYTE_BLOCKED,
              b->lub_b_flags_opt);
    EXPECT_EQ(LUB_BUF_CMDLINE2, b->lub_b_flags_buf);
    EXPECT_EQ(LUB_R2_BUFFER_STDOUT, b->lub_b_flags_rec2);
    EXPECT_EQ(LUB_IOS_CTL48, b->lub_b_flags_iostat & LUB_IOS_CTL48);
    EXPECT_EQ(0, b->lub_b_flags_convert);
}

TEST(StatementPrologue, HighHalfBitsReachTheUnit) {
    StmtBlock blk;
    // The two bits end up in different bytes of the unit and outlive the statement. LUB_OVR_CTL37
    // shares its byte with the mode override bits, which are cleared at the end of a statement, so
    // that clearing must be masked. The bit not asked for has to stay 0.
    const uint64_t ctl = CtlWord{}.strict_typing().udio_check();
    EXPECT_EQ(0, for_rewind(blk, 43, ctl));
    const lub *b = peek(43);
    EXPECT_TRUE(b->lub_b_overrides & LUB_OVR_CTL37) << "kept after the statement";
    EXPECT_TRUE(b->lub_b_flags_state & LUB_ST_CTL45);
    EXPECT_FALSE(b->lub_b_flags_state & LUB_ST_CTL46);
}

}  // namespace

namespace {

TEST(StatementErrorExit, WorkerOwnedUnitDefersTheError) {
    aio_block aio{};
    aio.aio_b_state = AIO_STATE_BUSY | AIO_STATE_WORKER;
    StmtBlock blk;
    lub *b = nullptr;
    ASSERT_EQ(0, for__acquire_lun(44, &b, blk, 1));
    // With a worker's block attached, the error exit records the error there instead of displaying
    // it, although the unit has no ERR= or IOSTAT= bit set here. The result 39 and the reported
    // number 31 are stored separately, and the statement block and unit are unlinked from each
    // other.
    b->lub_a_aio = &aio;
    EXPECT_EQ(39, kst::io::error_exit(kst::io::Disposition::release, 39, 31, b));
    EXPECT_EQ(39, aio.aio_l_result);
    EXPECT_EQ(31, aio.aio_l_reported);
    EXPECT_EQ(nullptr, blk.unit());
    EXPECT_EQ(nullptr, b->lub_a_stmt_block);
    // The aio block is a local of this test, so the unit must not keep its address beyond this
    // point.
    b->lub_a_aio = nullptr;
    EXPECT_EQ(0, for__release_lun(44));
}

}  // namespace

namespace {

// Connects preconnected unit 6 by default through the implicit connection
// and reports the option bits it left, in a child (the unit stays connected).
ChildResult connect_unit6(uint64_t ctl) {
    return run_in_child([ctl] {
        int argc = 1;
        char arg0[] = "t";
        char *argv[] = {arg0, nullptr};
        for_rtl_init_(&argc, argv);
        lub *b = nullptr;
        StmtBlock blk;
        // Failures in the child leave with a number of their own, 90 for the acquisition and 91
        // for the connection, so the exit status seen by the parent tells which step broke.
        if (for__acquire_lun(6, &b, blk, 5) != 0) _exit(90);
        if (kst::io::connect_implicitly(b, ctl, kst::io::kSeqFormattedOut) != 0) _exit(91);
        // The option byte is printed whole; the others are masked down to the bits under test, so
        // that further bits set by the connection do not disturb the comparison.
        std::printf("open=%d opt=%02x buf=%02x ovr=%02x rec2=%02x ios=%02x cvt=%02x col=%d\n",
                    (b->lub_b_flags_open & LUB_OPEN_CONNECTED) != 0, b->lub_b_flags_opt,
                    b->lub_b_flags_buf & 0x2C, b->lub_b_overrides & 0x80, b->lub_b_flags_rec2 & 0x18,
                    b->lub_b_flags_iostat & 0x60, b->lub_b_flags_convert & 0x30, b->lub_b_convert);
        // Standard output is a pipe here, so the line would otherwise sit in the stdio buffer and
        // depend on how the child ends.
        std::fflush(stdout);
        for__release_lun(6);
    });
}

TEST(StatementImplicitConnection, CopiesTheCompileOptionsAndConnects) {
    struct Case {
        const char *what;
        uint64_t ctl;
        const char *want;
    };
    // The first row sets each tested option bit, hence opt=ff and the full masks 2c, 80, 18 and
    // 60. The conversion has two parts: convert(3) gives cvt=10 with col=3, while big_endian()
    // gives cvt=30 and no column. A column of 255 is treated like no conversion at all, cvt=00 and
    // col=0.
    const Case cases[] = {
        {"every option bit",
         CtlWord{}.compat().standard().no_char_blank().compat2().cmdline_names().msf_widths().logical_one()
             .buffered_default().one_blank().buffer_stdout().no_wrap_margin().bit(48).bit(49).convert(3),
         "open=1 opt=ff buf=2c ovr=80 rec2=18 ios=60 cvt=10 col=3"},
        {"big-endian without a column", CtlWord{}.big_endian(),
         "open=1 opt=00 buf=00 ovr=00 rec2=00 ios=00 cvt=30 col=0"},
        {"column 255 means none", CtlWord{}.convert(255),
         "open=1 opt=00 buf=00 ovr=00 rec2=00 ios=00 cvt=00 col=0"},
        // Without bit 31 the high half counts as zero.
        {"high half not valid", CtlWord{}.buffered_default().one_blank().without_high_valid(),
         "open=1 opt=00 buf=00 ovr=00 rec2=00 ios=00 cvt=00 col=0"},
    };
    for (const Case &c : cases) {
        ChildResult r = connect_unit6(c.ctl);
        ASSERT_TRUE(r.exited) << c.what;
        EXPECT_EQ(0, r.exit_status) << c.what;
        EXPECT_NE(std::string::npos, r.out.find(c.want)) << c.what << ": " << r.out;
    }
}

TEST(StatementImplicitConnection, FailedConnectionLeavesThroughTheErrorExit) {
    // Unit 45 is named into a directory that does not exist: the failure is
    // returned with IOSTAT= and the half-built unit is discarded.
    TempDir dir;
    // The FORT45 variable supplies the file name for unit 45. The working directory is moved as
    // well, so a fallback to the default name would leave a fort.45 where the last check looks for
    // it.
    ChildOptions opts;
    opts.env["FORT45"] = "/nonexistent-kestrin-dir/x";
    ChildResult r = run_in_child(
        [&dir] {
            if (::chdir(dir.path().c_str()) != 0) _exit(90);
            lub *b = nullptr;
            StmtBlock blk;
            if (for__acquire_lun(45, &b, blk, 5) != 0) _exit(91);
            // No prologue runs here, so the bit that makes errors return is set by hand. Without
            // it the error exit would display the message and end the child before the printf.
            b->lub_b_flags_return |= LUB_RET_ERR;
            // compat() is passed on purpose: opt=0 in the output then shows that options copied
            // before the failure were thrown away too, and not that there was nothing to copy.
            const int rc = kst::io::connect_implicitly(b, CtlWord{}.compat(), kst::io::kSeqFormattedOut);
            std::printf("rc=%d open=%d opt=%d locked=%d\n", rc != 0, b->lub_b_flags_open & LUB_OPEN_CONNECTED,
                        b->lub_b_flags_opt, b->lub_b_flags_state & LUB_ST_LOCKED);
        },
        opts);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(0, r.exit_status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("rc=1 open=0 opt=0 locked=0")) << r.out;
    EXPECT_FALSE(dir.exists("fort.45"));
}

}  // namespace

namespace {

// The statement's modes while it runs, and the unit's own afterwards.
TEST(StatementModes, SpecifiersOverrideForTheStatementOnly) {
    // Each row names one mode byte of the unit through a member pointer, so a single loop serves
    // them all. The values before and during differ in each row; otherwise a specifier that did
    // nothing would pass.
    struct Case {
        const char *what;
        void (*add)(KeywordList &);
        bool standard;
        uint8_t lub::*field;
        uint8_t mask;          // 0: the whole byte
        uint8_t before, during;
        uint8_t override_bit;
    };
    const Case cases[] = {
        {"BLANK=NULL", [](KeywordList &k) { k.blank("null"); }, true, &lub::lub_b_flags_access,
         LUB_ACC_BLANK_NULL, 0, LUB_ACC_BLANK_NULL, LUB_OVR_BLANK},
        {"BLANK=ZERO", [](KeywordList &k) { k.blank("zero"); }, true, &lub::lub_b_flags_access,
         LUB_ACC_BLANK_NULL, LUB_ACC_BLANK_NULL, 0, LUB_OVR_BLANK},
        {"DECIMAL=COMMA", [](KeywordList &k) { k.decimal("comma"); }, true, &lub::lub_b_decimal, 0,
         LUB_DECIMAL_POINT, LUB_DECIMAL_COMMA, LUB_OVR_DECIMAL},
        {"DELIM=QUOTE", [](KeywordList &k) { k.delim("quote"); }, true, &lub::lub_b_delim, 0, LUB_DELIM_NONE,
         LUB_DELIM_QUOTE, LUB_OVR_DELIM},
        {"DELIM=APOSTROPHE", [](KeywordList &k) { k.delim("apostrophe"); }, true, &lub::lub_b_delim, 0,
         LUB_DELIM_QUOTE, LUB_DELIM_APOSTROPHE, LUB_OVR_DELIM},
        {"DELIM=NONE", [](KeywordList &k) { k.delim("none"); }, true, &lub::lub_b_delim, 0, LUB_DELIM_QUOTE,
         LUB_DELIM_NONE, LUB_OVR_DELIM},
        {"PAD=YES", [](KeywordList &k) { k.pad("yes"); }, true, &lub::lub_b_flags_pad, LUB_PAD_YES, 0,
         LUB_PAD_YES, LUB_OVR_PAD},
        {"PAD=NO", [](KeywordList &k) { k.pad("no"); }, true, &lub::lub_b_flags_pad, LUB_PAD_YES, LUB_PAD_YES,
         0, LUB_OVR_PAD},
        {"PAD=YES without bit 18 stays off", [](KeywordList &k) { k.pad("yes"); }, false, &lub::lub_b_flags_pad,
         LUB_PAD_YES, LUB_PAD_YES, 0, LUB_OVR_PAD},
        {"ROUND=COMPATIBLE", [](KeywordList &k) { k.round("compatible"); }, true, &lub::lub_b_round, 0,
         LUB_ROUND_NEAREST, LUB_ROUND_COMPATIBLE, LUB_OVR_ROUND},
        {"SIGN=SUPPRESS", [](KeywordList &k) { k.sign("suppress"); }, true, &lub::lub_b_sign, 0, LUB_SIGN_PLUS,
         LUB_SIGN_SUPPRESS, LUB_OVR_SIGN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Mask 0 widens to 0xFF and compares the whole byte. For modes that share a byte with
        // other flags, the mask keeps those flags out of both the setup and the checks.
        const uint8_t mask = c.mask ? c.mask : 0xFF;
        lub *b = nullptr;
        ASSERT_EQ(0, for__acquire_lun(50, &b, nullptr, 15));
        // Replaces the masked bits and keeps the rest, so setting PAD or BLANK does not disturb
        // the neighbouring flags in the same byte.
        b->*c.field = static_cast<uint8_t>((b->*c.field & ~mask) | c.before);
        ASSERT_EQ(0, for__release_lun(50));

        KeywordList k;
        c.add(k);
        CtlWord ctl = CtlWord{}.iostat().spec_list();
        if (c.standard) ctl.standard();
        StmtBlock blk;
        // begin_statement takes the list in gathered form, so the test builds the pair that an
        // entry would otherwise make from its variadic arguments.
        const kst::io::SpecList spec{reinterpret_cast<const io_spec_entry *>(k.desc()), k.args()};
        // The 764 warning does not end the process, so it can be captured here without a child.
        // The capture has to be closed before the assertions below, because googletest allows one
        // at a time and an early return would leave it open.
        testing::internal::CaptureStderr();
        kst::io::Prologue p = kst::io::begin_statement(blk, 50, ctl, 12, spec, {"test", 1}, 0);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(nullptr, p.unit);
        ASSERT_EQ(0, p.result);
        EXPECT_EQ(c.during, p.unit->*c.field & mask);
        EXPECT_EQ(c.override_bit, p.unit->lub_b_overrides & LUB_OVR_MODES);
        // Expected true for one row alone: PAD=YES without standard(). There the unit had padding
        // on and the statement asks for it, yet it runs with padding off, and the override bit is
        // set all the same.
        EXPECT_EQ(!c.standard && c.override_bit == LUB_OVR_PAD, err.find("764") != std::string::npos) << err;
        EXPECT_EQ(0, kst::io::end_statement(p.unit, 50));
        EXPECT_EQ(nullptr, blk.unit());
        // While the statement runs, its modes are written over the unit's own bytes. end_statement
        // must put the old values back and clear the override bits, or the next statement would
        // inherit them.
        const lub *after = peek(50);
        EXPECT_EQ(c.before, after->*c.field & mask) << "the unit's own mode comes back";
        EXPECT_EQ(0, after->lub_b_overrides & LUB_OVR_MODES);
    }
}

TEST(StatementModes, PrologueSetsTheStatementFields) {
    // Left unset because the prologue stores just the address and the length 10; no message is
    // written in this test.
    char msg[10];
    KeywordList k;
    k.iomsg(msg, sizeof msg);
    // Prepares two things the prologue must act on: the saved file position 77 has to become the
    // statement's position, and a statement flag left over from before has to be cleared.
    with_unit(51, [](lub *b) {
        b->lub_q_file_pos = 77;
        b->lub_b_flags_state |= LUB_ST_STMT;
    });
    StmtBlock blk;
    const kst::io::SpecList spec{reinterpret_cast<const io_spec_entry *>(k.desc()), k.args()};
    const uint64_t ctl = CtlWord{}.err().end().eor().bit(47).spec_list().return_cvt_err().bit(22).bit(24);
    kst::io::Prologue p = kst::io::begin_statement(
        blk, 51, ctl, 1, spec, {"test", 1}, kst::io::kCopyIostat | kst::io::kCopyFormatted | kst::io::kCopyOutput);
    ASSERT_NE(nullptr, p.unit);
    lub *b = p.unit;
    EXPECT_EQ(b, blk.unit());
    EXPECT_EQ(LUB_RET_ERR | LUB_RET_END | LUB_RET_EOR, b->lub_b_flags_return & 0x07);
    EXPECT_EQ(msg, b->lub_a_iomsg);
    EXPECT_EQ(10, b->lub_q_iomsg_len);
    EXPECT_EQ(77, b->lub_q_pos);
    EXPECT_EQ(0, b->lub_b_flags_state & LUB_ST_STMT);
    EXPECT_EQ(LUB_IOS_IOSTAT, b->lub_b_flags_iostat & LUB_IOS_IOSTAT);
    // The mask takes in the top three bits, so a high bit belonging to neither of the two expected
    // flags must be 0.
    EXPECT_EQ(LUB_PAD_CTL22 | LUB_PAD_CTL24, b->lub_b_flags_pad & 0xE0);
    EXPECT_EQ(LUB_REC_RETURN_63, b->lub_b_flags_rec & LUB_REC_RETURN_63);
    EXPECT_EQ(0, kst::io::end_statement(b, 51));
    const lub *after = peek(51);
    EXPECT_EQ(0, after->lub_b_flags_return & (LUB_RET_ERR | LUB_RET_END));
    EXPECT_EQ(0, after->lub_b_flags_iostat & LUB_IOS_IOSTAT);
}

}  // namespace

namespace {

// REWIND of a connected unit: unit 6 connected by default to standard
// output, which the child points at a file or leaves on the pipe.
TEST(StatementRewind, ConnectedUnitSeeksToTheStartOrFailsWith20) {
    TempDir dir;
    for (bool to_file : {true, false}) {
        ChildResult r = run_in_child([&dir, to_file] {
            int argc = 1;
            char arg0[] = "t";
            char *argv[] = {arg0, nullptr};
            for_rtl_init_(&argc, argv);
            if (to_file) {
                // Puts a regular file in place of standard output, because a pipe cannot be
                // positioned and REWIND could not succeed on it.
                int fd = ::open(dir.file("out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
                if (fd < 0 || ::dup2(fd, 1) < 0) _exit(90);
                // Moves the file offset to 6, so that at=0 in the report proves that REWIND really
                // positioned the file.
                if (::write(1, "abcdef", 6) != 6) _exit(91);
            }
            lub *b = nullptr;
            StmtBlock blk;
            if (for__acquire_lun(6, &b, blk, 5) != 0) _exit(92);
            if (kst::io::connect_implicitly(b, 0, kst::io::kSeqFormattedOut) != 0) _exit(93);
            // Both values are planted to show what REWIND touches. On success the pending append
            // is dropped and the record number goes from 9 to 1; on failure both stay as they
            // were.
            b->lub_b_flags_access |= LUB_ACC_APPEND_PENDING;
            b->lub_q_recnum = 9;
            for__release_lun(6);
            char msg[40];
            KeywordList k;
            k.iomsg(msg, sizeof msg);
            const int rc = for_rewind(blk, 6, CtlWord{}.iostat().spec_list(), k.desc(), k.args());
            const lub *after = nullptr;
            for__acquire_lun(6, const_cast<lub **>(&after), nullptr, 15);
            // Reports on standard error because descriptor 1 is the file under test. The lseek
            // call just reads the offset, and gives -1 on a pipe. The message has no terminating
            // NUL, so it is cut to 20 characters, the length of "REWIND error, unit 6"; it is left
            // out on success, when the buffer was never filled.
            std::fprintf(stderr, "rc=%d recnum=%lld append=%d truncate=%d at=%lld msg=%.20s\n", rc,
                         static_cast<long long>(after->lub_q_recnum), after->lub_b_flags_access & LUB_ACC_APPEND_PENDING,
                         (after->lub_b_flags_convert & LUB_CVT_TRUNCATE) != 0,
                         static_cast<long long>(::lseek(1, 0, SEEK_CUR)), rc ? msg : "");
            _exit(0);
        });
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(0, r.exit_status) << r.err;
        if (to_file) {
            EXPECT_NE(std::string::npos, r.err.find("rc=0 recnum=1 append=0 truncate=1 at=0")) << r.err;
        } else {
            EXPECT_NE(std::string::npos, r.err.find("rc=20 recnum=9 append=1 truncate=0 at=-1 msg=REWIND error, unit 6")) << r.err;
        }
    }
}

}  // namespace

namespace {

TEST(StatementChecks, MixedAccessModesAndRecordNumbers) {
    struct Case {
        const char *what;
        // The three flags are, in order, formatted, direct access and writing, so T{false, true,
        // true} is an unformatted direct WRITE.
        kst::io::Transfer t;
        uint8_t form, access, opt, overrides;
        uint16_t child;
        int64_t maxrec, rec;
        int result;
    };
    using T = kst::io::Transfer;
    const uint8_t conn_direct = LUB_ACC_DIRECT;
    // A mode specifier on an unformatted transfer gives 114 if it belongs to the direction of the
    // transfer: PAD= on READ or SIGN= on WRITE. DELIM= on READ and BLANK= on WRITE pass. A child
    // transfer may run sequentially on a direct connection but may not give REC=. Record numbers
    // start at 1; with MAXREC 10, record 10 passes and 11 gives 25, while MAXREC 0 sets no limit.
    const Case cases[] = {
        {"unformatted on formatted", T{false, false, false}, LUB_FORM_FORMATTED, 0, 0, 0, 0, 0, 0, 31},
        {"formatted on unformatted", T{true, false, true}, LUB_FORM_UNFORMATTED, 0, 0, 0, 0, 0, 0, 31},
        {"direct on keyed", T{false, true, false}, LUB_FORM_UNFORMATTED, LUB_ACC_KEYED, 0, 0, 0, 0, 1, 31},
        {"sequential on direct", T{true, false, false}, LUB_FORM_FORMATTED, conn_direct, 0, 0, 0, 0, 0, 31},
        {"sequential on direct, option bit 2", T{true, false, false}, LUB_FORM_FORMATTED, conn_direct,
         LUB_OPT_COMPAT2, 0, 0, 0, 0, 0},
        {"sequential on direct, in a child", T{true, false, false}, LUB_FORM_FORMATTED, conn_direct, 0, 0, 1, 0,
         0, 0},
        {"unformatted READ with PAD=", T{false, false, false}, LUB_FORM_UNFORMATTED, 0, 0, LUB_OVR_PAD, 0, 0, 0, 114},
        {"unformatted READ with DELIM=", T{false, false, false}, LUB_FORM_UNFORMATTED, 0, 0, LUB_OVR_DELIM, 0, 0,
         0, 0},
        {"unformatted WRITE with SIGN=", T{false, false, true}, LUB_FORM_UNFORMATTED, 0, 0, LUB_OVR_SIGN, 0, 0, 0,
         114},
        {"unformatted WRITE with BLANK=", T{false, false, true}, LUB_FORM_UNFORMATTED, 0, 0, LUB_OVR_BLANK, 0, 0,
         0, 0},
        {"direct on a sequential connection", T{false, true, true}, LUB_FORM_UNFORMATTED, LUB_ACC_SEQUENTIAL, 0,
         0, 0, 0, 1, 554},
        {"REC= in a child", T{false, true, true}, LUB_FORM_UNFORMATTED, conn_direct, 0, 0, 1, 0, 1, 271},
        {"record 0", T{false, true, true}, LUB_FORM_UNFORMATTED, conn_direct, 0, 0, 0, 0, 0, 25},
        {"record past MAXREC", T{false, true, true}, LUB_FORM_UNFORMATTED, conn_direct, 0, 0, 0, 10, 11, 25},
        {"record at MAXREC", T{false, true, true}, LUB_FORM_UNFORMATTED, conn_direct, 0, 0, 0, 10, 10, 0},
        {"no MAXREC", T{false, true, true}, LUB_FORM_UNFORMATTED, conn_direct, 0, 0, 0, 0, 1 << 30, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lub *b = nullptr;
        StmtBlock blk;
        ASSERT_EQ(0, for__acquire_lun(52, &b, blk, 1));
        b->lub_b_flags_open = LUB_OPEN_CONNECTED;
        b->lub_b_flags_form = c.form;
        b->lub_b_flags_access = c.access;
        b->lub_b_flags_opt = c.opt;
        b->lub_b_overrides = c.overrides;
        b->lub_w_child_depth = c.child;
        b->lub_q_maxrec = c.maxrec;
        // Makes a refused transfer return its number; without this bit the error would be
        // displayed and end the test program.
        b->lub_b_flags_return = LUB_RET_ERR;
        const int r = kst::io::check_transfer(b, c.t, c.rec);
        EXPECT_EQ(c.result, r);
        lub *again = nullptr;
        // Ownership depends on the result. On 0 the unit still belongs to the statement and has to
        // be released here; on an error check_transfer has already released it and unlinked the
        // statement.
        if (r == 0) {
            EXPECT_EQ(b, blk.unit()) << "the statement goes on";
            b->lub_b_overrides = 0;
            for__release_lun(52);
        }
        ASSERT_EQ(0, for__acquire_lun(52, &again, nullptr, 15)) << "released after a failure";
        // The rows share unit 52. The fields not reset here are assigned again at the top of the
        // next round.
        again->lub_b_flags_open = 0;
        again->lub_w_child_depth = 0;
        again->lub_b_overrides = 0;
        for__release_lun(52);
    }
}

}  // namespace

namespace {

TEST(StatementEnd, FinishTransferClearsTheStatementAndFreesTheUnit) {
    StmtBlock blk;
    kst::io::SpecList none;
    kst::io::Prologue p = kst::io::begin_statement(blk, 53, CtlWord{}.iostat().end(), 1, none, {"test", 1},
                                                   kst::io::kCopyIostat);
    ASSERT_NE(nullptr, p.unit);
    // Sets two flags that a running transfer would leave, so the checks after finish_transfer show
    // them being cleared and not merely never set.
    p.unit->lub_b_flags_return |= LUB_RET_EOF_TAKEN;
    p.unit->lub_b_flags_pad |= LUB_PAD_STMT;
    EXPECT_EQ(0, kst::io::finish_transfer(blk, p.unit, 53));
    EXPECT_EQ(nullptr, blk.unit());
    const lub *b = peek(53);
    EXPECT_EQ(0, b->lub_b_flags_return & (LUB_RET_ERR | LUB_RET_END | LUB_RET_EOF_TAKEN));
    EXPECT_EQ(0, b->lub_b_flags_iostat & LUB_IOS_IOSTAT);
    EXPECT_EQ(0, b->lub_b_flags_pad & LUB_PAD_STMT);
    EXPECT_EQ(nullptr, b->lub_a_stmt_block);
}

}  // namespace

namespace {

// A default close whose write-out fails leaves through the error exit: its
// message, and the program ends with its number.
TEST(StatementCloseDefault, FailedWriteOutIsTheStatementsError) {
    // Linux offers /dev/full as a device whose writes fail with "no space left", which gives a
    // write error without filling a disk.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // 700: a chained unit, found again by its number to be given back.
    for (const int u : {46, 700})
    for (const int release : {0, 1}) {
        ChildResult r = run_in_child([u, release] {
            KeywordList k;
            // Buffering is what moves the failure to the close: the line stays in memory, so
            // write_line still returns 0 and the device is first written when the close empties
            // the buffer.
            k.file("/dev/full").form("FORMATTED").status("OLD").action("WRITE").buffered("YES");
            if (kst::test::open_unit(u, k) != 0) _exit(90);
            if (kst::test::write_line(u, "kept in the buffer") != 0) _exit(91);
            lub *b = nullptr;
            if (for__acquire_lun(u, &b, nullptr, FOR_STMT_CLOSE) != 0 || !b) _exit(92);
            // Must not return for either value of release. Status 93 from the next line would mean
            // that the failed write was swallowed.
            for__close_default(b, release);
            _exit(93);
        });
        ASSERT_TRUE(r.exited) << r.err;
        EXPECT_EQ(FOR_MSG_ERROR_DURING_WRITE, r.exit_status) << r.err;
        // The close resets the block before the exit: the text still names the connection.
        const std::string text = "severe (38): error during write, unit " + std::to_string(u) + ", file /dev/full\n";
        EXPECT_NE(std::string::npos, r.err.find(text)) << r.err;
    }
}

// A default close that keeps the block leaves it in the table under its own
// number, so the holder can give it back and the end finds it.
TEST(StatementCloseDefault, KeptBlockKeepsItsNumber) {
    for (const int u : {46, 700}) {
        ChildResult r = run_in_child([u] {
            KeywordList k;
            k.file("/dev/null").form("FORMATTED").status("OLD").action("WRITE");
            if (kst::test::open_unit(u, k) != 0) _exit(90);
            lub *b = nullptr;
            if (for__acquire_lun(u, &b, nullptr, FOR_STMT_CLOSE) != 0 || !b) _exit(91);
            // The 0 asks for the block to be kept. The file is /dev/null, which accepts writes, so
            // the close itself has nothing to fail on.
            if (for__close_default(b, 0) != 0) _exit(92);
            if (b->lub_q_unit != u) _exit(93);
            // The release finds the unit by its number, so a close that reset the number would
            // leave this block held. The owner check after it confirms that the block found was
            // this one.
            if (for__release_lun(u) != 0) _exit(94);
            if (b->lub_q_owner_thread != 0) _exit(95);
            // The runtime's own shutdown result becomes the exit status, so a kept block that
            // upsets the final pass over the units shows up in the parent as a status other than
            // 0.
            _exit(for_rtl_finish_());
        });
        ASSERT_TRUE(r.exited) << r.err;
        EXPECT_EQ(0, r.exit_status) << u << r.err;
    }
}

}  // namespace
