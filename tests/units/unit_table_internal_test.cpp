// The unit table from the inside: slots and buckets, holding and nesting,
// the walk, removal, NEWUNIT numbers and the per-file table.  Cases that
// need a table in a known state run in a child process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "for_file_info.h"
#include "support/child.h"
#include "support/env.h"
#include "records/for_records.h"
#include "units/for_lub_mgt.h"
#include "units/for_state_hold.h"

using kst::test::run_in_child;

// This program binds the coarray run-time's image query; it answers an image
// only when a test asks for one.
extern "C" int for_rtl_THIS_IMAGE(void) {
    // With the variable unset the answer is 0, the case of a program without images, so a test
    // that wants an image puts the variable in its child's environment.
    const char *v = std::getenv("KST_TEST_IMAGE");
    return v ? std::atoi(v) : 0;
}

namespace {

// Meant for code that runs in a child process: a false condition ends the child at once with the
// code as its exit status, from whichever thread finds it. Codes have to stay within 1 to 255,
// since an exit status keeps only eight bits and 0 reads as success. The do/while makes the macro
// one statement, so it can follow an if or a for without braces.
#define CHECK(cond, code)         \
    do {                          \
        if (!(cond)) _exit(code); \
    } while (0)

// Both expectations are evaluated even when the first fails. An exit status other than 0 is
// normally the code of the CHECK that failed, which is why the codes within one test differ where
// the cases need telling apart.
void expect_clean(const kst::test::ChildResult &r) {
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_status, 0) << r.err;
}

// Stands in for the start of a compiled statement's block. The acquire call writes the unit's
// block into the second word and the release clears it, so the order and size of these two fields
// matter.
struct StatementBlock {
    void *compiled_code_word = nullptr;
    lub *unit = nullptr;
};

// Returns the block held for the caller, or null when the call fails, with the message number in
// rc_out if one is wanted. Each successful call needs its own for__release_lun, or a removal of
// the unit, before another thread can have it. Without blk no statement is linked to the unit.
lub *acquire(int unit, int code, int *rc_out = nullptr, void *blk = nullptr) {
    lub *b = nullptr;
    int rc = for__acquire_lun(unit, &b, blk, code);
    if (rc_out) *rc_out = rc;
    return rc == 0 ? b : nullptr;
}

// Lists the unit numbers in the order of the walk, each followed by a space. Context -1 both
// starts a walk and reports its end. The walk hands over each unit held, so it is released before
// the next call. An error also ends the list, and then shows up as a shorter string in the
// caller's comparison.
std::string walk(int code = FOR_STMT_INQUIRE) {
    std::string out;
    lub *b = nullptr;
    int context = -1;
    for (int guard = 0; guard < 1000; ++guard) {
        int rc = for__get_next_lub(&b, &context, code);
        if (rc != 0 || context == -1) break;
        out += std::to_string(b->lub_q_unit) + " ";
        for__release_lun(static_cast<int>(b->lub_q_unit));
    }
    return out;
}

TEST(UnitTable, SlotsOfDirectAndHashedUnits) {
    struct Case {
        int unit;
        int slot;
    };
    // Units -6 to 99 use slot unit + 6, so 99 lands in 105. The rest share 521 buckets that start
    // at slot 106. For 621 that is 627 % 521 = 106, giving 212, the same slot as 100. A negative
    // unit is hashed as its unsigned value: -11 is 4294967285, which leaves 106 and so also gives
    // 212.
    const Case cases[] = {{-6, 0},    {-4, 2},   {0, 6},    {5, 11},  {6, 12},          {99, 105},
                          {100, 212}, {-7, 216}, {-129, 615}, {621, 212}, {-11, 212},
                          {INT_MIN, 425}, {INT_MAX, 106 + static_cast<int>((uint32_t{INT_MAX} + 6u) % 521)}};
    for (const Case &c : cases) EXPECT_EQ(kst::units::slot_of(c.unit), c.slot) << c.unit;
}

TEST(Preconnected, BlocksInTheirSlotsAndAsynchronousBuckets) {
    expect_clean(run_in_child([] {
        // The variables are set before the blocks are created, because the kind of a preconnected
        // block depends on them. Doing so in the child leaves the environment of the other tests
        // alone.
        unsetenv("FORT0");
        setenv("FORT5", "input.dat", 1);
        setenv("FORT6", "", 1);  // empty still names a file
        for__preconnected_units_create();
        struct Row {
            lub *block;
            int unit;
            int kind;
        };
        // Kind 1 is a unit with no variable naming a file, as unit 0 here, and kind 2 one that has
        // such a variable, as unit 5.
        const Row rows[] = {{&lub_read, -4, 1},  {&lub_accept, -3, 1}, {&lub_type, -2, 1},  {&lub_print, -1, 1},
                            {&lub_stderr, 0, 1}, {&lub_read_5, 5, 2},  {&lub_print_6, 6, 2}};
        // Each row has its own group of ten codes. Unit 0 is the fifth row, so exit status 54
        // means that its kind was wrong.
        int code = 10;
        for (const Row &r : rows) {
            CHECK(for__lub_table[r.unit + 6].head == r.block, code + 1);
            // A unit from -6 to 99 has the same index in both tables: unit -4 is at 2 in each.
            CHECK(for__aio_lub_table[r.unit + 6] == r.block, code + 2);
            CHECK(r.block->lub_q_unit == r.unit && r.block->lub_q_aio_unit == r.unit, code + 3);
            CHECK(kst::lub_preconn_kind(r.block) == r.kind, code + 4);
            CHECK(!(r.block->lub_b_flags_open & LUB_OPEN_CONNECTED), code + 5);
            code += 10;
        }
        // The first statement finds the static block, unconnected.
        lub *b = acquire(6, FOR_STMT_INQUIRE);
        CHECK(b == &lub_print_6, 90);
        CHECK(for__release_lun(6) == 0, 91);
    }));
}

TEST(Acquire, FirstUseCreatesAnUnconnectedBlockLinkedToTheStatement) {
    expect_clean(run_in_child([] {
        StatementBlock stmt;
        int rc = -1;
        lub *b = acquire(10, FOR_STMT_WRITE, &rc, &stmt);
        CHECK(rc == 0 && b != nullptr, 1);
        CHECK(for__lub_table[16].head == b, 2);
        CHECK(stmt.unit == b && b->lub_a_stmt_block == reinterpret_cast<io_stmt_block *>(&stmt), 3);
        CHECK(b->lub_q_unit == 10 && b->lub_b_stmt_kind == FOR_STMT_WRITE, 4);
        CHECK(!(b->lub_b_flags_open & LUB_OPEN_CONNECTED), 5);
        CHECK(b->lub_b_flags_state & LUB_ST_LOCKED, 6);
        CHECK(for__l_exit_hand_decl == 1, 7);
        CHECK(for__release_lun(10) == 0, 8);
        // Release cuts the link from both sides, so neither the statement's block nor the unit is
        // left pointing at the other once the statement is over.
        CHECK(stmt.unit == nullptr && b->lub_a_stmt_block == nullptr, 9);
        CHECK(!(b->lub_b_flags_state & LUB_ST_LOCKED) && b->lub_q_owner_thread == 0, 10);
        // Release ends the hold but leaves the block in its slot, which is why a later statement
        // with another code gets the same address.
        CHECK(acquire(10, FOR_STMT_READ) == b, 11);  // the same block next time
        CHECK(for__release_lun(10) == 0, 12);

        // A hashed unit: the block has a lock record of its own.
        b = acquire(100, FOR_STMT_OPEN, &rc);
        // An owner of -1 means that nobody has the lock. It has to change while the unit is held
        // and be back at -1 after the release.
        CHECK(b && for__lub_table[212].head == b && b->lub_lock.owner != -1, 20);
        CHECK(for__release_lun(100) == 0 && b->lub_lock.owner == -1, 21);
    }));
}

TEST(Acquire, OpenCodesAreStoredAsOpenAndNegativeUnitsNeedNewunit) {
    expect_clean(run_in_child([] {
        int rc = 0;
        // A refused unit must leave nothing behind: besides message 32, the bucket of -129, slot
        // 615, has to be still empty.
        CHECK(acquire(-129, FOR_STMT_OPEN, &rc) == nullptr && rc == 32, 1);
        CHECK(for__lub_table[615].head == nullptr, 2);
        lub *b = acquire(-129, FOR_STMT_OPEN_NEWUNIT, &rc);
        CHECK(b && rc == 0 && for__lub_table[615].head == b, 3);
        // The variants of OPEN matter only while the unit is being acquired. What the block
        // records is the plain code, so code that looks at the statement kind later has one value
        // to compare with.
        CHECK(b->lub_b_stmt_kind == FOR_STMT_OPEN, 4);
        CHECK(for__release_lun(-129) == 0, 5);
        // Once it exists any statement finds it.
        CHECK(acquire(-129, FOR_STMT_READ) == b, 6);
        CHECK(for__release_lun(-129) == 0, 7);
        b = acquire(12, FOR_STMT_OPEN_ASYNC);
        CHECK(b && b->lub_b_stmt_kind == FOR_STMT_OPEN, 8);
        for__release_lun(12);
    }));
}

// The largest unit numbers are valid units: their asynchronous bucket and
// their chain are found without a signed overflow (which the sanitizer build
// stops at).
TEST(Acquire, LargestUnitNumbersTakeTheirBlocks) {
    expect_clean(run_in_child([] {
        // Adding 6 to INT_MAX or INT_MAX - 5 goes past the signed range, while INT_MAX - 6 just
        // reaches its end. These are the two sides of the limit; 100 is the smallest positive unit
        // that is hashed.
        for (int unit : {INT_MAX, INT_MAX - 5, INT_MAX - 6, 100}) {
            lub *b = acquire(unit, FOR_STMT_WRITE);
            CHECK(b && b->lub_q_unit == unit, 1);
            CHECK(for__release_lun(unit) == 0, 2);
            CHECK(for__aio_check_unit(unit) == 1, 3);
            CHECK(acquire(unit, FOR_STMT_READ) == b, 4);
            // The unit is removed in each turn, so every number goes through the creation of a new
            // block as well as the lookup of an existing one.
            CHECK(for__release_lun(unit) == 0 && for__deallocate_lub(unit) == 0, 5);
        }
    }));
}

TEST(Acquire, AsynchronousOpenSwitchesToThreadedMode) {
    expect_clean(run_in_child([] {
        int zero = 0;
        // The mode is lowered first, so that the later value 2 can only come from the asynchronous
        // OPEN. The plain OPEN in between shows that an ordinary one leaves the mode at 0.
        for_set_reentrancy(&zero);
        CHECK(acquire(12, FOR_STMT_OPEN) != nullptr, 1);
        CHECK(for__reentrancy_mode == 0, 2);
        for__release_lun(12);
        // The unit already has its block from the first OPEN, so the switch of mode does not
        // depend on a block being created.
        CHECK(acquire(12, FOR_STMT_OPEN_ASYNC_NEWUNIT) != nullptr, 3);
        CHECK(for__reentrancy_mode == 2, 4);
        for__release_lun(12);
    }));
}

// A holder's second statement on -6..99 shares the hold; elsewhere it is
// message 40.  In the modes below 2 the same holds through the busy words.
TEST(Acquire, SecondUseByTheHolder) {
    // The mode belongs to the whole process, so each one gets a child of its own.
    for (int mode : {2, 0, 1}) {
        expect_clean(run_in_child([mode] {
            // The captured value is const inside the lambda and the call takes a pointer, hence
            // the copy.
            int m = mode;
            for_set_reentrancy(&m);
            StatementBlock outer;
            lub *b = acquire(20, FOR_STMT_WRITE, nullptr, &outer);
            CHECK(b != nullptr, 1);
            int rc = -1;
            CHECK(acquire(20, FOR_STMT_INQUIRE, &rc) == b && rc == 0, 2);
            // The inner statement shares the hold without taking over the link: the unit still
            // points at the outer statement's block.
            CHECK(b->lub_a_stmt_block == reinterpret_cast<io_stmt_block *>(&outer), 3);
            // Two acquires need two releases. This first one only undoes the nesting, so the unit
            // stays locked and linked until the second.
            CHECK(for__release_lun(20) == 0, 4);  // the inner statement's end
            CHECK(b->lub_b_flags_state & LUB_ST_LOCKED, 5);
            CHECK(outer.unit == b, 6);
            CHECK(for__release_lun(20) == 0, 7);
            CHECK(!(b->lub_b_flags_state & LUB_ST_LOCKED) && outer.unit == nullptr, 8);

            lub *h = acquire(300, FOR_STMT_WRITE);
            CHECK(h != nullptr, 10);
            // Message 40 comes back instead of a wait, since a thread waiting for its own hold
            // would wait for ever.
            CHECK(acquire(300, FOR_STMT_INQUIRE, &rc) == nullptr && rc == 40, 11);
            // Inside a child data transfer the parent's hold is reused.
            h->lub_w_child_depth = 1;
            CHECK(acquire(300, FOR_STMT_WRITE, &rc) == h && rc == 0, 12);
            CHECK(for__release_lun(300) == 0 && (h->lub_b_flags_state & LUB_ST_LOCKED), 13);
            // With the depth still at 1 the next release would be taken for the end of another
            // child statement and would leave the unit locked.
            h->lub_w_child_depth = 0;
            CHECK(for__release_lun(300) == 0 && !(h->lub_b_flags_state & LUB_ST_LOCKED), 14);
        }));
    }
}

TEST(Acquire, PositionedByRewindBit) {
    expect_clean(run_in_child([] {
        struct Step {
            int code;
            bool set_after;
        };
        // The steps run in order on one block, and the order carries the test. INQUIRE, WAIT and
        // EOF can be seen to keep the bit only because the REWIND before them set it. READ then
        // clears it, and the second REWIND sets it again so that WRITE has something to clear.
        const Step steps[] = {{FOR_STMT_REWIND, true}, {FOR_STMT_INQUIRE, true}, {FOR_STMT_WAIT, true},
                              {FOR_STMT_EOF, true},    {FOR_STMT_READ, false},   {FOR_STMT_REWIND, true},
                              {FOR_STMT_WRITE, false}};
        lub *b = acquire(30, FOR_STMT_OPEN);
        CHECK(b != nullptr, 1);
        for__release_lun(30);
        int i = 2;
        for (const Step &s : steps) {
            // Both bits are set again before every step, so finding them clear afterwards shows
            // that this acquire dropped them, whatever its code.
            b->lub_b_flags_subrec |= LUB_SUB_MSG_POSITION | LUB_SUB_STRIP_CRS;
            CHECK(acquire(30, s.code) == b, i);
            CHECK(((b->lub_b_flags_subrec & LUB_SUB_REWOUND) != 0) == s.set_after, i + 20);
            CHECK(!(b->lub_b_flags_subrec & (LUB_SUB_MSG_POSITION | LUB_SUB_STRIP_CRS)), i + 40);
            for__release_lun(30);
            ++i;
        }
    }));
}

TEST(Release, UndoesTheStatementOverrides) {
    expect_clean(run_in_child([] {
        lub *b = acquire(31, FOR_STMT_WRITE);
        b->lub_b_flags_access = LUB_ACC_BLANK_NULL;  // overridden to NULL, was ZERO
        b->lub_b_flags_pad = LUB_PAD_SAVED;          // overridden to NO, was YES
        b->lub_b_decimal = 2, b->lub_b_decimal_saved = 1;
        b->lub_b_delim = 0x22, b->lub_b_delim_saved = 0x27;
        b->lub_b_round = 3, b->lub_b_round_saved = 4;
        b->lub_b_sign = 2, b->lub_b_sign_saved = 3;
        // These bits tell the release which values to put back from their saved copies.
        // LUB_OVR_CTL37 is not one of the modes and has to survive the release, so it is set here
        // to show that the byte is not simply zeroed.
        b->lub_b_overrides = LUB_OVR_MODES | LUB_OVR_CTL37;
        CHECK(for__release_lun(31) == 0, 1);
        CHECK(!(b->lub_b_flags_access & LUB_ACC_BLANK_NULL), 2);
        CHECK(b->lub_b_flags_pad & LUB_PAD_YES, 3);
        CHECK(b->lub_b_decimal == 1 && b->lub_b_delim == 0x27 && b->lub_b_round == 4 && b->lub_b_sign == 3, 4);
        CHECK(b->lub_b_overrides == LUB_OVR_CTL37, 5);
        // Releasing what was never acquired, or what has no block, does nothing.
        CHECK(for__release_lun(31) == 0 && for__release_lun(77) == 0 && for__release_lun(5000) == 0, 6);
    }));
}

TEST(InternalFiles, FreshBlockPerStatementOnTheThreadsStack) {
    expect_clean(run_in_child([] {
        lub *s = nullptr;
        CHECK(for__create_lub(-5, &s) == 0, 1);
        // Both pointers name one allocation, whose first word points back to the block. That is
        // why it is freed once below, and before the block that holds its address.
        CHECK(s->lub_a_fmt_isb != nullptr && s->lub_a_fmt_isb == s->lub_a_ldir_isb, 2);
        CHECK(*static_cast<lub **>(s->lub_a_fmt_isb) == s, 3);
        CHECK(static_cast<char *>(s->lub_a_fmt_isb)[8] == 0, 4);
        for__free_vm(s->lub_a_fmt_isb);
        for__free_vm(s);

        int rc = 0;
        // Unit -6 needs NEWUNIT or an internal statement already in progress on the thread. With
        // neither it fails with message 32 and creates nothing.
        CHECK(acquire(-6, FOR_STMT_WRITE, &rc) == nullptr && rc == 32, 10);
        StatementBlock stmt;
        lub *a = acquire(-5, FOR_STMT_WRITE, nullptr, &stmt);
        CHECK(a && stmt.unit == a && a->lub_q_unit == -5, 11);
        threadstor *ts = nullptr;
        for__access_threadstor_threads(&ts);
        CHECK(ts->current_lub == a, 12);
        lub *nested = acquire(-5, FOR_STMT_READ);
        // A thread's internal blocks form a stack: current_lub is the top and lub_a_int_next leads
        // to the block below. Releasing -5 takes off the top one, so the nested statement has to
        // end before the outer one.
        CHECK(nested && nested != a && ts->current_lub == nested && nested->lub_a_int_next == a, 13);
        CHECK(for__release_lun(-5) == 0 && ts->current_lub == a, 14);
        // A child transfer's unit -6 is its parent's internal file.
        a->lub_w_child_depth = 1;
        StatementBlock child;
        // No new block is pushed here. The child statement's link replaces the parent's in the
        // same block, and the release of -6 drops that link but leaves the parent's block on top
        // of the stack.
        CHECK(acquire(-6, FOR_STMT_WRITE, nullptr, &child) == a && child.unit == a, 15);
        CHECK(for__release_lun(-6) == 0 && ts->current_lub == a, 16);
        a->lub_w_child_depth = 0;
        // (the child transfer code puts the parent's link back)
        a->lub_a_stmt_block = reinterpret_cast<io_stmt_block *>(&stmt);
        // Outside a child transfer -6 gets a block of its own, gone at its end.
        lub *six = acquire(-6, FOR_STMT_WRITE);
        CHECK(six && six != a && six->lub_q_unit == -6, 17);
        CHECK(for__release_lun(-6) == 0 && ts->current_lub == a, 18);
        CHECK(for__release_lun(-5) == 0 && ts->current_lub == nullptr && stmt.unit == nullptr, 19);
        // With the stack empty, release and removal of -5 both succeed and do nothing.
        CHECK(for__release_lun(-5) == 0, 20);
        CHECK(for__deallocate_lub(-5) == 0, 21);
    }));
}

// A format hold as the format layer leaves one in a state block: released
// by the function it carries, which clears the block's word for it.
struct TestHold {
    // The state block stores only the address of this struct, so the release function has to be
    // its first member to be found there.
    kst::units::HoldRelease release;
    int released;
};
// The function counts its calls and zeroes the word itself. Without that the word would still name
// the hold, and the check for a clean state block would fail.
TestHold test_hold{[](void *state) {
                       ++test_hold.released;
                       std::memset(static_cast<char *>(state) + kst::units::kStateHoldAt, 0, sizeof(void *));
                   },
                   0};

// The outermost internal block of a thread is kept for its next statement and
// comes back as clean as a fresh one, its format hold given back at the
// statement's end; nested statements and other threads get blocks of their
// own.
TEST(InternalFiles, OutermostBlockReusedCleanNestedAndOtherThreadsApart) {
    expect_clean(run_in_child([] {
        lub *a = acquire(-5, FOR_STMT_WRITE);
        CHECK(a != nullptr, 1);
        void *state = a->lub_a_fmt_isb;
        char text[8];
        a->lub_a_buffer = text;
        a->lub_q_recnum = 7;
        a->lub_b_flags_form = 0xff;
        // Everything a statement leaves behind, its hold included.
        std::memset(static_cast<char *>(state) + 8, 0x5a, FOR_INTERNAL_STATE_SIZE - 8);
        void *hold = &test_hold;
        // The hold goes in after the fill. In the other order the fill would overwrite its
        // address, and the release would then call through a meaningless pointer.
        std::memcpy(static_cast<char *>(state) + kst::units::kStateHoldAt, &hold, sizeof hold);
        lub *nested = acquire(-5, FOR_STMT_READ);
        CHECK(nested && nested != a && nested->lub_a_fmt_isb != state, 2);
        CHECK(for__release_lun(-5) == 0, 3);
        // The nested statement's end must not touch the outer one's hold, so the count goes from 0
        // to 1 only at the second release.
        CHECK(test_hold.released == 0, 15);
        CHECK(for__release_lun(-5) == 0, 4);
        CHECK(test_hold.released == 1, 16);

        lub *again = acquire(-5, FOR_STMT_READ);
        CHECK(again == a && again->lub_a_fmt_isb == state && again->lub_a_ldir_isb == state, 5);
        CHECK(*static_cast<lub **>(state) == a && a->lub_q_unit == -5, 6);
        CHECK(a->lub_a_buffer == nullptr && a->lub_q_recnum == 0 && a->lub_b_flags_form == 0, 7);
        CHECK(a->lub_b_stmt_kind == FOR_STMT_READ && a->lub_a_int_next == nullptr, 8);
        for (int i = 8; i < FOR_INTERNAL_STATE_SIZE; ++i) CHECK(static_cast<char *>(state)[i] == 0, 9);

        // Another thread, while this one holds its block and after it let go.
        for (int round = 0; round < 2; ++round) {
            // The other thread acquires twice and reports its block only if both addresses agree,
            // which shows that reuse works there too. In round 0 this thread still holds its own
            // block, and it lets go at the end of that round, so round 1 tries the same with the
            // block idle. The pointer is only compared, never followed, as its thread has ended by
            // then.
            lub *other = nullptr;
            std::thread t([&other] {
                lub *first = acquire(-5, FOR_STMT_WRITE);
                for__release_lun(-5);
                lub *second = acquire(-5, FOR_STMT_WRITE);
                for__release_lun(-5);
                other = first == second ? first : nullptr;
            });
            t.join();
            CHECK(other != nullptr && other != a, 10 + round);
            if (round == 0) CHECK(for__release_lun(-5) == 0, 12);
        }
        // The kept block still belongs to this thread after others have used and released theirs.
        CHECK(acquire(-5, FOR_STMT_WRITE) == a, 13);
        CHECK(for__release_lun(-5) == 0, 14);
    }));
}

// A non-advancing record left open on unit 6 and a statement on unit 5 of
// the same file; unit 6 writes into a pipe.
struct SharedTerminal {
    // Both units get the same file name and so share one entry, which is where the pending state
    // is kept. The name is only a key here: nothing opens it, and unit 6 writes to the pipe. Call
    // set_up once, then leave_pending before each case, since a case may clear the state.
    lub *five = nullptr;
    lub *six = nullptr;
    char buffer[64] = {};
    file_info_entry *entry = nullptr;
    int pipe_fds[2] = {-1, -1};

    void set_up() {
        // Non-blocking, so that written() returns an empty string when nothing was sent instead of
        // hanging the test.
        CHECK(pipe2(pipe_fds, O_NONBLOCK) == 0, 49);
        five = acquire(5, FOR_STMT_OPEN);
        six = acquire(6, FOR_STMT_OPEN);
        for (lub *b : {five, six}) {
            b->lub_a_filename = const_cast<char *>("/dev/pts/9");
            b->lub_w_filename_len = 10;
            b->lub_b_flags_form |= LUB_FORM_FORMATTED;
            CHECK(for__add_to_lf_table(b) == 0, 50);
        }
        CHECK(five->lub_a_file_info == six->lub_a_file_info, 51);
        entry = six->lub_a_file_info;
        CHECK(entry->lf_refcount == 2, 52);
        six->lub_l_fd = pipe_fds[1];
        six->lub_b_rectype = LUB_RECTYPE_STREAM_LF;
        six->lub_b_flags_return |= LUB_RET_ERR;  // its failures come back, not displayed
        six->lub_a_buffer = buffer;
        // The declared size is 16 bytes short of the array, which leaves room behind the record
        // for what is added when it is ended.
        six->lub_q_buffer_size = sizeof buffer - 16;
        for__release_lun(5);
        for__release_lun(6);
    }
    // "Name? " written without ending the record.
    void leave_pending() {
        std::memcpy(buffer, "Name? ", 6);
        six->lub_a_rec_base = buffer;
        // The record runs from lub_a_rec_base up to lub_a_rec_start, six bytes here. The state is
        // marked last, when the pointers already describe the text.
        six->lub_a_rec_start = buffer + 6;
        six->lub_a_fmt_fill = nullptr;
        kst::records::mark_pending(six, true);
    }
    std::string written() {
        // Reading also empties the pipe, so text from one case cannot turn up in the next. A read
        // that fails because nothing is there counts as no text.
        char out[256];
        ssize_t n = read(pipe_fds[0], out, sizeof out);
        return n > 0 ? std::string(out, static_cast<size_t>(n)) : std::string();
    }
};

TEST(PendingRecord, WrittenBeforeAnotherUnitOfTheFileIsUsed) {
    expect_clean(run_in_child([] {
        for__preconnected_units_create();
        SharedTerminal t;
        t.set_up();
        struct Case {
            int unit;
            int code;
            bool written;
            bool pending_after;
        };
        // Three results are possible: the record is written and the state cleared, it is written
        // and the state kept, or nothing is written. In the last case the state may be kept or
        // dropped, so output and state are checked apart.
        const Case cases[] = {
            {5, FOR_STMT_READ, true, true},            // a READ leaves the state set
            {5, FOR_STMT_INQUIRE, false, true},        // left as it is
            {5, FOR_STMT_FLUSH, false, true},          // left as it is
            {6, FOR_STMT_WRITE_SEQ_FMT, false, true},  // the record is this unit's own
            {5, FOR_STMT_WRITE_SEQ_FMT, true, false},
            {5, FOR_STMT_WRITE, true, false},
            {5, FOR_STMT_CLOSE, true, false},
            {5, 31, false, false},  // cleared without writing
            {5, 44, false, false},
        };
        int i = 1;
        for (const Case &c : cases) {
            // Cases such as CLOSE clear the state, so the record is set up afresh every time.
            // LUB_REC_ASIS is set by hand as well, to make its clearing visible.
            t.leave_pending();
            const int64_t recnum = t.six->lub_q_recnum;
            t.six->lub_b_flags_rec |= LUB_REC_ASIS;
            lub *b = acquire(c.unit, c.code);
            CHECK(b != nullptr, i);
            CHECK(t.written() == (c.written ? "Name? \n" : ""), i + 20);
            // Writing the record counts as completing it: the record number goes up by exactly one
            // and LUB_REC_ASIS is dropped. Cases that write nothing are not held to this.
            CHECK(!c.written || (t.six->lub_q_recnum == recnum + 1 && !(t.six->lub_b_flags_rec & LUB_REC_ASIS)),
                  i + 40);
            CHECK((t.entry->lf_b_pending != 0) == c.pending_after, i + 60);
            for__release_lun(c.unit);
            ++i;
        }
        // Terminator suppressed under FORTRAN carriage control: the column
        // after the control character becomes '$', a '+' ends the text.
        for (auto [before, after] : {std::pair{' ', '$'}, std::pair{'+', '\0'}, std::pair{'x', 'x'}}) {
            // The write clears LUB_CVT_NO_TERMINATOR, so each pair has to set it again.
            // leave_pending restores the text, and only then is its last byte, buffer[5], replaced
            // by the one under test.
            t.leave_pending();
            t.six->lub_b_carriage = LUB_CC_FORTRAN;
            t.six->lub_b_flags_convert |= LUB_CVT_NO_TERMINATOR;
            t.buffer[5] = before;
            CHECK(acquire(5, FOR_STMT_READ) != nullptr, 80);
            CHECK(t.buffer[5] == after && !(t.six->lub_b_flags_convert & LUB_CVT_NO_TERMINATOR), 81);
            // The result is not needed, but the pipe has to be emptied: the last check of this
            // test expects no output at all.
            t.written();
            for__release_lun(5);
        }
        t.six->lub_b_carriage = LUB_CC_LIST;
        // A failed write fails the statement, which does not keep its unit.
        t.leave_pending();
        // A descriptor of -1 makes the write fail. The statement on unit 5 then gets message 38
        // although the failure was on unit 6, and since its unit is given up again, no release
        // follows.
        t.six->lub_l_fd = -1;
        int rc = 0;
        CHECK(acquire(5, FOR_STMT_WRITE, &rc) == nullptr && rc == 38, 90);
        CHECK(!(t.five->lub_b_flags_state & LUB_ST_LOCKED), 91);
        t.six->lub_l_fd = t.pipe_fds[1];
        // Only formatted connections keep a pending state.
        t.leave_pending();
        t.five->lub_b_flags_form &= static_cast<uint8_t>(~LUB_FORM_FORMATTED);
        // The pending state is dropped without writing, because unit 5 is no longer formatted. The
        // pipe is connected again by now, so a write would be seen.
        CHECK(acquire(5, FOR_STMT_WRITE) != nullptr && t.written().empty() && t.entry->lf_b_pending == 0, 92);
        for__release_lun(5);
    }));
}

TEST(PendingRecord, CodeWithoutCallerIsAConsistencyError) {
    auto r = run_in_child([] {
        for__preconnected_units_create();
        SharedTerminal t;
        t.set_up();
        t.leave_pending();
        // The process is expected to end inside this call with status 8, so nothing is checked
        // after it. The checks in set_up use 49 to 52 and cannot be mistaken for it.
        acquire(5, 17);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 8);
}

TEST(Walk, UnitOrderOverSlotsThenBuckets) {
    expect_clean(run_in_child([] {
        lub *b = nullptr;
        int context = -1;
        // An empty table is not an error: the first call returns 0 and leaves context at -1.
        CHECK(for__get_next_lub(&b, &context, FOR_STMT_INQUIRE) == 0 && context == -1, 1);
        // The units are created out of order on purpose. Unit 6 is in slot 12 and 100 in slot 212,
        // so the walk gives 6 first whichever came first.
        for (int u : {100, 6}) {
            CHECK(acquire(u, FOR_STMT_OPEN), 2);
            for__release_lun(u);
        }
        CHECK(acquire(-129, FOR_STMT_OPEN_NEWUNIT), 3);
        for__release_lun(-129);
        CHECK(walk() == "6 100 -129 ", 4);
        // One bucket, in unsigned order: 100, 621, then -11.
        for (int u : {621, -11}) {
            CHECK(acquire(u, FOR_STMT_OPEN_NEWUNIT), 5);
            for__release_lun(u);
        }
        CHECK(walk() == "6 100 621 -11 -129 ", 6);
        // This looks for the smallest number by signed comparison, so -11 wins although it is last
        // in its chain. An empty bucket gives the largest int, which cannot win against a real
        // unit.
        CHECK(find_min_lun(212) == -11 && find_min_lun(213) == 0x7fffffff, 7);
    }));
}

// The exit walk closes each unit before it asks for the next: no unit of a
// bucket may be skipped when the one before it is gone.
TEST(Walk, RemovingEachUnitAsItGoesVisitsEveryOne) {
    expect_clean(run_in_child([] {
        const int units[] = {-11, 621, 100, 7, -129, 2000};
        for (int u : units) {
            CHECK(acquire(u, FOR_STMT_OPEN_NEWUNIT), 1);
            for__release_lun(u);
        }
        std::string seen;
        lub *b = nullptr;
        int context = -1;
        for (int i = 0; i < 100; ++i) {
            int rc = for__get_next_lub(&b, &context, FOR_STMT_CLOSE);
            CHECK(rc == 0, 2);
            if (context == -1) break;
            // The number is read before the removal, as the block may be gone afterwards. No
            // release is needed, because removal ends the hold that the walk took.
            int u = static_cast<int>(b->lub_q_unit);
            seen += std::to_string(u) + " ";
            CHECK(for__deallocate_lub(u) == 0, 3);
        }
        // Unit 7 is in slot 13, then 100, 621 and -11 share slot 212. For 2000 the bucket is 2006
        // % 521 = 443, which is slot 549, and -129 comes last in 615.
        CHECK(seen == "7 100 621 -11 2000 -129 ", 4);
        CHECK(walk().empty(), 5);
    }));
}

TEST(Walk, GuardAgainstACallerThatNeverMovesOnBelongsToEachWalk) {
    expect_clean(run_in_child([] {
        CHECK(acquire(100, FOR_STMT_OPEN), 1);
        for__release_lun(100);
        lub *b = nullptr;
        int context = -1;
        CHECK(for__get_next_lub(&b, &context, FOR_STMT_INQUIRE) == 0 && b && context != -1, 2);
        for__release_lun(100);
        const int stuck = context;
        // Every call gets the same cursor and context in fresh copies, as from a caller that
        // ignores what came back. The first five are tolerated and calls 6 to 8 return 2. The
        // release covers only calls that really handed over a unit.
        for (int call = 1; call <= 8; ++call) {
            lub *cursor = b;
            int ctx = stuck;
            int rc = for__get_next_lub(&cursor, &ctx, FOR_STMT_INQUIRE);
            if (rc == 0 && ctx != -1) for__release_lun(static_cast<int>(cursor->lub_q_unit));
            CHECK((rc == 2) == (call >= 6), 10 + call);
        }
        // A new walk is not left failing.
        CHECK(walk() == "100 ", 20);
    }));
}

TEST(Walk, UnitHeldByTheWalkerItself) {
    expect_clean(run_in_child([] {
        lub *ten = acquire(10, FOR_STMT_WRITE);
        lub *far = acquire(300, FOR_STMT_WRITE);
        CHECK(ten && far, 1);
        // INQUIRE by file skips a hashed unit it holds; the exit walk takes it.
        std::string seen;
        lub *b = nullptr;
        int context = -1;
        int forty = 0;
        for (int i = 0; i < 10; ++i) {
            int rc = for__get_next_lub(&b, &context, FOR_STMT_INQUIRE);
            // The walk goes on from the values the failed call left behind, so a held unit costs
            // one message 40 and is passed over. Unit 10 is handed out because its holder may
            // share it, and the release below gives back only that extra hold.
            if (rc == 40) {
                ++forty;
                continue;
            }
            if (context == -1) break;
            seen += std::to_string(b->lub_q_unit) + " ";
            for__release_lun(static_cast<int>(b->lub_q_unit));
        }
        CHECK(seen == "10 " && forty == 1, 2);
        CHECK((ten->lub_b_flags_state & LUB_ST_LOCKED) && (far->lub_b_flags_state & LUB_ST_LOCKED), 3);
        context = -1;
        // The CLOSE walk returns both units although this thread already holds them, 300 included,
        // where an ordinary second statement gets message 40.
        CHECK(for__get_next_lub(&b, &context, FOR_STMT_CLOSE) == 0 && b == ten, 4);
        CHECK(for__get_next_lub(&b, &context, FOR_STMT_CLOSE) == 0 && b == far, 5);
    }));
}

TEST(Deallocate, HeapBlocksFreedPreconnectedBlocksReset) {
    expect_clean(run_in_child([] {
        // Removing a unit that has no block succeeds, for a direct slot and for a hashed one.
        CHECK(for__deallocate_lub(10) == 0 && for__deallocate_lub(4000) == 0, 1);
        for__preconnected_units_create();
        for (int u : {10, 100, -129}) {
            CHECK(acquire(u, FOR_STMT_OPEN_NEWUNIT), 2);
            // The unit is removed while held. Removal takes the hold with it, so there is no
            // release in this loop.
            CHECK(for__deallocate_lub(u) == 0, 3);
            CHECK(for__lub_table[kst::units::slot_of(u)].head == nullptr, 4);
        }
        // Only a recognizable address that is not null. It is compared below and never followed.
        udio_save_rec *save = reinterpret_cast<udio_save_rec *>(&save);
        lub *six = acquire(6, FOR_STMT_CLOSE);
        CHECK(six == &lub_print_6, 10);
        six->lub_b_flags_open |= LUB_OPEN_CONNECTED | LUB_OPEN_READONLY;
        six->lub_l_fd = 1;
        six->lub_q_recl = 133;
        six->lub_a_udio_save = save;
        CHECK(for__deallocate_lub(6) == 0, 11);
        // Unit 6 has a static block, so removal resets it in place and leaves it in slot 12, where
        // the next statement finds it again.
        CHECK(for__lub_table[12].head == six && six->lub_q_unit == 6, 12);
        CHECK(kst::lub_preconn_kind(six) == 1 && (six->lub_b_flags_subrec & LUB_SUB_PRECONN_CLOSED), 13);
        CHECK(!(six->lub_b_flags_open & LUB_OPEN_CONNECTED) && six->lub_l_fd == 0 && six->lub_q_recl == 0, 14);
        // These two fields survive the reset, while the connection, the descriptor and the record
        // length set above go back to zero.
        CHECK(six->lub_a_udio_save == save && six->lub_q_aio_unit == 6, 15);
        CHECK(!(six->lub_b_flags_state & LUB_ST_LOCKED), 16);
        CHECK(acquire(6, FOR_STMT_WRITE) == six, 17);
        for__release_lun(6);
        CHECK(free_evaporated_LUBs() == 0, 18);
    }));
}

// A block that has been in a direct slot is kept when its unit is removed
// and comes back, clean, as the next new block of a direct slot; one whose
// lock is still taken is passed over for a new allocation.
TEST(Deallocate, DirectBlocksKeptAndReusedClean) {
    expect_clean(run_in_child([] {
        lub *old = acquire(30, FOR_STMT_WRITE);
        CHECK(old != nullptr, 1);
        // These values are leftovers for the next user of the block. If any of them were seen on
        // unit 31, one unit's state would have leaked into another's.
        old->lub_q_recnum = 9;
        old->lub_q_file_pos = 77;
        old->lub_b_flags_form |= LUB_FORM_FORMATTED;
        old->lub_b_overrides = LUB_OVR_SIGN;
        CHECK(for__deallocate_lub(30) == 0 && for__lub_table[36].head == nullptr, 2);

        StatementBlock stmt;
        lub *b = acquire(31, FOR_STMT_WRITE, nullptr, &stmt);
        CHECK(b == old && for__lub_table[37].head == b && b->lub_q_unit == 31, 3);
        CHECK(b->lub_q_recnum == 0 && b->lub_q_file_pos == 0 && b->lub_b_flags_form == 0, 4);
        CHECK(b->lub_b_overrides == 0 && b->lub_w_hold_depth == 0 && stmt.unit == b, 5);
        // The comparison is with the whole byte, so it also shows that no other state bit came
        // over from unit 30.
        CHECK(b->lub_b_flags_state == LUB_ST_LOCKED && kst::units::held_by_caller(b), 6);
        CHECK(b->lub_lock.held == 1 && b->lub_lock.users == 1, 7);
        CHECK(for__release_lun(31) == 0 && b->lub_lock.users == 0, 8);
        bool waited = false;
        CHECK(acquire(31, FOR_STMT_WRITE) == b, 9);
        std::thread other([&] {
            lub *t = acquire(31, FOR_STMT_WRITE);
            waited = t == b && b->lub_q_recnum == 3;
            for__release_lun(31);
        });
        // The pause gives the other thread time to reach its acquire while the unit is held. The
        // record number is set before the release, so a thread that got in too early would not
        // find 3. A thread that starts late still passes.
        usleep(20000);
        b->lub_q_recnum = 3;
        for__release_lun(31);
        other.join();
        CHECK(waited, 10);

        CHECK(acquire(31, FOR_STMT_CLOSE) == b && for__deallocate_lub(31) == 0, 11);
        // The block is out of the table but still allocated, so its lock can be used. Taking it
        // also shows that the removal left it free.
        CHECK(kst::reentrancy::unit_try_lock(&b->lub_lock), 12);
        lub *fresh = acquire(32, FOR_STMT_WRITE);
        CHECK(fresh != nullptr && fresh != b, 13);
        kst::reentrancy::unit_unlock(&b->lub_lock);
        CHECK(for__release_lun(32) == 0 && for__deallocate_lub(32) == 0, 14);
        // The block of unit 32 was kept in turn when that unit was removed, so it is the one that
        // comes back here.
        CHECK(acquire(33, FOR_STMT_WRITE) == fresh, 15);
        for__release_lun(33);
    }));
}

// Below the threaded mode a kept block is taken through the busy words.
TEST(Deallocate, DirectBlocksReusedInTheModesBelowThreaded) {
    for (int mode : {0, 1}) {
        expect_clean(run_in_child([mode] {
            int m = mode;
            for_set_reentrancy(&m);
            lub *old = acquire(30, FOR_STMT_WRITE);
            CHECK(old != nullptr && for__deallocate_lub(30) == 0, 1);
            lub *b = acquire(31, FOR_STMT_WRITE);
            CHECK(b == old && b->lub_q_unit == 31 && kst::units::held_by_caller(b), 2);
            CHECK(acquire(31, FOR_STMT_INQUIRE) == b, 3);  // the holder's second statement
            // The INQUIRE shared the hold, so two releases are due. Only after the second may the
            // locked bit and the guard word be clear.
            CHECK(for__release_lun(31) == 0 && for__release_lun(31) == 0, 4);
            CHECK(!(b->lub_b_flags_state & LUB_ST_LOCKED) && b->lub_lock.guard == 0, 5);
            CHECK(acquire(31, FOR_STMT_WRITE) == b && for__release_lun(31) == 0, 6);
        }));
    }
}

TEST(Newunit, OneByteNumbersComeFromTheBitmapAndGoBack) {
    expect_clean(run_in_child([] {
        int32_t u = 0;
        // With 5 as second argument the numbers run from -7 to -128, 122 in all. The free one
        // nearest to zero is taken, so -7 comes out again before -9 once it is released.
        CHECK(for__get_free_newunit(&u, 5) == 0 && u == -7, 1);
        CHECK(for__get_free_newunit(&u, 5) == 0 && u == -8, 2);
        for__release_newunit(-7);
        CHECK(for__get_free_newunit(&u, 5) == 0 && u == -7, 3);
        for (int expect = -9; expect >= -128; --expect) CHECK(for__get_free_newunit(&u, 5) == 0 && u == expect, 4);
        // With all 122 numbers out the call returns 550 and stores -32769, which is not a number
        // it hands out. One release, here from the middle of the range, is enough to make it work
        // again.
        CHECK(for__get_free_newunit(&u, 5) == 550 && u == -32769, 5);
        for__release_newunit(-100);
        CHECK(for__get_free_newunit(&u, 5) == 0 && u == -100, 6);
        CHECK(for__newunit_mask[0] == 0xFFFFFFFFu, 7);
        for__release_newunit(-5);  // never handed out: stays reserved
        CHECK(for__newunit_mask[0] == 0xFFFFFFFFu, 8);
    }));
}

TEST(Newunit, WideNumbersSearchDownward) {
    expect_clean(run_in_child([] {
        int32_t u = 0;
        CHECK(for__get_free_newunit(&u, 3) == 0 && u == -129, 1);
        CHECK(acquire(u, FOR_STMT_OPEN_NEWUNIT) && for__release_lun(u) == 0, 2);
        CHECK(for__deallocate_lub(-129) == 0, 3);
        // The search goes on downward from the last number and does not return to -129, although
        // that one is free again.
        CHECK(for__get_free_newunit(&u, 3) == 0 && u == -130, 4);
        // Wrapping around skips numbers still in the table or asynchronous.
        CHECK(acquire(-129, FOR_STMT_OPEN_NEWUNIT) && for__release_lun(-129) == 0, 5);
        lub fake{};
        fake.lub_q_aio_unit = -130;
        // A bucket of this table is the low seven bits of the unit number, which for -130 is 126.
        // The block exists only here, so the search has to look in this table as well as in the
        // unit table.
        for__aio_lub_table[-130 & 127] = &fake;
        for__newunit_curr = -16385;
        // The counter is past the wrap point, so the search starts again at -129. That unit is in
        // the table and -130 is asynchronous, so -131 is the answer and the counter is left at
        // -132.
        CHECK(for__get_free_newunit(&u, 3) == 0 && u == -131 && for__newunit_curr == -132, 6);
        for__newunit_curr = -16384;  // not below the wrap point
        CHECK(for__get_free_newunit(&u, 3) == 0 && u == -16384, 7);
        // Nothing left: a numbered error, not the variable's old value.
        std::vector<lub> taken(32768 - 16384);
        // Every number from -16384 to -32767 gets a block in the asynchronous table, each put at
        // the head of its bucket's chain. The vector has its full size from the start, since
        // growing would move the blocks the chains point to.
        for (size_t i = 0; i < taken.size(); ++i) {
            const int n = -16384 - static_cast<int>(i);
            taken[i].lub_q_aio_unit = n;
            taken[i].lub_a_aio_next = for__aio_lub_table[n & 127];
            for__aio_lub_table[n & 127] = &taken[i];
        }
        for__newunit_curr = -16384;
        u = 1;
        CHECK(for__get_free_newunit(&u, 3) == 550 && u == -32769, 8);
    }));
}

TEST(FileTable, UnitsOfOneFileShareAnEntry) {
    expect_clean(run_in_child([] {
        // Blocks on the stack are enough: this table works from the file name and stores its entry
        // in the unit, without the unit table.
        lub a{}, b{}, c{};
        char name[] = "/tmp/shared.dat";
        char other[] = "/tmp/other.dat";
        a.lub_a_filename = b.lub_a_filename = name;
        c.lub_a_filename = other;
        CHECK(for__add_to_lf_table(&a) == 0 && for__add_to_lf_table(&b) == 0 && for__add_to_lf_table(&c) == 0, 1);
        file_info_entry *e = a.lub_a_file_info;
        CHECK(e && e == b.lub_a_file_info && e != c.lub_a_file_info && e->lf_refcount == 2, 2);
        // The entry has its own copy of the name, so it stays valid if the unit's string goes
        // away.
        CHECK(std::strcmp(e->lf_name, name) == 0 && e->lf_name != name, 3);
        CHECK(e->lf_bucket == file_info_bucket_of(name) && e->lf_b_pending == 0 && e->lf_b_lf_owed == 0, 4);
        CHECK(for__rm_from_lf_table(&a) == 0 && e->lf_refcount == 1, 5);
        CHECK(for__file_info_hash_table[e->lf_bucket].head == e, 6);
        // The bucket number is copied out first, because the next removal takes the last unit off
        // the entry and e may not be followed after it. From there on e is only compared as an
        // address.
        const uint32_t bucket = e->lf_bucket;
        CHECK(for__rm_from_lf_table(&b) == 0 && b.lub_a_file_info == nullptr, 7);
        CHECK(for__file_info_hash_table[bucket].head != e, 8);
        CHECK(for__rm_from_lf_table(&b) == 0, 9);  // no entry: nothing to do
    }));
}

TEST(FileTable, BucketsOfKeys) {
    EXPECT_EQ(file_info_bucket_of("abc"), 228u);
    // Over 16 bytes the first min(n - 16, 8) bytes do not count.
    EXPECT_EQ(file_info_bucket_of("XY/data/run/output_0001.txt"), file_info_bucket_of("ab/data/run/output_0001.txt"));
    // Both keys are 27 bytes long, so min(27 - 16, 8) = 8 leading bytes are left out, exactly the
    // ones that differ.
    EXPECT_EQ(file_info_bucket_of("12345678ABCDEFGH-tail-of-it"), file_info_bucket_of("abcdefghABCDEFGH-tail-of-it"));
    // 9 to 16 bytes: first and last 8 bytes both count.
    EXPECT_NE(file_info_bucket_of("abcdefgh1"), file_info_bucket_of("abcdefgh2"));
    EXPECT_NE(file_info_bucket_of("1bcdefghi"), file_info_bucket_of("2bcdefghi"));
    // The lengths 0, 1, 2, 8, 9 and 17 lie at the edges of the length classes. Every result has to
    // be a valid index into 521 buckets.
    for (const char *key : {"", "a", "ab", "abcdefgh", "abcdefghi", "abcdefghijklmnopq"})
        EXPECT_LT(file_info_bucket_of(key), 521u) << key;
}

// Names that end right before an unreadable page: no byte past the key is read.
TEST(FileTable, NoReadPastTheKey) {
    expect_clean(run_in_child([] {
        const long page = sysconf(_SC_PAGESIZE);
        char *area = static_cast<char *>(
            mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        // Any access to the second page ends the child with a signal, which expect_clean reports
        // as a child that did not exit.
        CHECK(area != MAP_FAILED && mprotect(area + page, page, PROT_NONE) == 0, 1);
        for (int n = 0; n <= 30; ++n) {
            // The terminator falls on the last readable byte: for n = 0 the name is that byte
            // alone. Reading even one byte further would fault.
            char *name = area + page - n - 1;
            std::memset(name, 'q', n);
            name[n] = '\0';
            // The result does not matter, only that the call returns. Adding and removing the unit
            // then takes the same name through the rest of the table's code.
            file_info_bucket_of(name);
            lub u{};
            u.lub_a_filename = name;
            u.lub_w_filename_len = static_cast<int16_t>(n);
            CHECK(for__add_to_lf_table(&u) == 0, 2);
            CHECK(for__rm_from_lf_table(&u) == 0, 3);
        }
    }));
}

TEST(FileTable, SameBucketDifferentNamesGetEntriesInOrder) {
    expect_clean(run_in_child([] {
        char n1[] = "XY/data/run/output_0001.txt";
        char n2[] = "ab/data/run/output_0001.txt";
        lub a{}, b{};
        a.lub_a_filename = n1;
        b.lub_a_filename = n2;
        CHECK(for__add_to_lf_table(&a) == 0 && for__add_to_lf_table(&b) == 0, 1);
        CHECK(a.lub_a_file_info != b.lub_a_file_info, 2);
        CHECK(a.lub_a_file_info->lf_bucket == b.lub_a_file_info->lf_bucket, 3);
        auto *head = static_cast<file_info_entry *>(for__file_info_hash_table[a.lub_a_file_info->lf_bucket].head);
        CHECK(head == a.lub_a_file_info && head->lf_next == b.lub_a_file_info, 4);  // "XY" < "ab"
        CHECK(b.lub_a_file_info->lf_prev == head, 5);
        CHECK(for__rm_from_lf_table(&a) == 0, 6);
        // The head is read again because the entry it pointed to went with its only unit. The
        // remaining entry has to become the head and lose its link back.
        head = static_cast<file_info_entry *>(for__file_info_hash_table[b.lub_a_file_info->lf_bucket].head);
        CHECK(head == b.lub_a_file_info && head->lf_prev == nullptr, 7);
    }));
}

}  // namespace

namespace {

// In a coarray program the names of the standard streams lose their last
// two characters in the key (not a terminal name on standard input).
TEST(FileTable, CoarrayImagesKeyTheStandardStreams) {
    kst::test::ChildOptions opts;
    // for_rtl_THIS_IMAGE reads this variable in the child and answers 2, which is what makes the
    // program count as a coarray one.
    opts.env["KST_TEST_IMAGE"] = "2";
    expect_clean(run_in_child([] {
        struct Case {
            const char *name;
            int fd;
            const char *key;
        };
        // The descriptor and the name decide together. "/dev/pts/3" is cut to "/dev/pts" on 1, but
        // stays whole on 0 and on 7. Names that are not those of a standard stream stay whole even
        // on 1, and so does one too short to lose two characters.
        const Case cases[] = {
            {"/dev/pts/3", 1, "/dev/pts"},
            {"/dev/pts/4", 2, "/dev/pts"},
            {"/dev/pts/3", 0, "/dev/pts/3"},
            {"/proc/self/fd/0", 0, "/proc/self/fd"},
            {"/dev/pts/3", 7, "/dev/pts/3"},
            {"output_file_with_a_long_name", 1, "output_file_with_a_long_name"},
            {"x", 1, "x"},
        };
        int i = 1;
        for (const Case &c : cases) {
            lub u{};
            u.lub_a_filename = const_cast<char *>(c.name);
            u.lub_w_filename_len = static_cast<int16_t>(std::strlen(c.name));
            // The descriptor has to be set before the call, since the key is worked out when the
            // unit is added.
            u.lub_l_fd = c.fd;
            CHECK(for__add_to_lf_table(&u) == 0, i);
            CHECK(std::strcmp(u.lub_a_file_info->lf_name, c.key) == 0, i + 20);
            ++i;
        }
    }, opts));
}

}  // namespace
