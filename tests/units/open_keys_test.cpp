// Keyword value lookup and the OPEN keyword-list decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "for_io.h"
#include "for_open_keys.h"
#include "support/child.h"
#include "support/keywords.h"

namespace {

using namespace kst::test;

// One call's outcome: the returned status, with 0 for a match, beside the value code the call
// stored.
struct Lookup {
    uint32_t rc;
    int64_t code;
};

// Passes the text by pointer and length, so trailing blanks reach the decoder as part of the
// value: "sequential  " arrives as 12 characters. The code starts at -1, which no expected match
// uses, so a call that stores nothing can be told from one that stores a code.
Lookup lookup(std::string_view text, int keyword, uint32_t mode) {
    Lookup l{0, -1};
    l.rc = for__open_key(text.data(), static_cast<int32_t>(text.size()), keyword, &l.code, mode);
    return l;
}

TEST(OpenKey, MatchesUpperCasedTextWithoutTrailingBlanks) {
    struct Case {
        std::string_view text;
        int keyword;
        uint32_t mode;
        int64_t code;   // -1: no match
    };
    // The same text can mean different things under different keywords: "processor_defined" gives
    // 1 for SIGN but 6 for ROUND, and "keep" matches DISPOSE but not STATUS. Each row therefore
    // names its keyword, and a new row needs the code from that keyword's own table.
    const Case cases[] = {
        {"sequential  ", FOR_KW_ACCESS, FOR_KEY_MODE_OPEN, 1},
        {"Stream", FOR_KW_ACCESS, FOR_KEY_MODE_OPEN, 5},
        {"SAVE", FOR_KW_DISPOSE, FOR_KEY_MODE_CLOSE, 1},
        {"keep", FOR_KW_DISPOSE, FOR_KEY_MODE_CLOSE, 1},
        {"print/delete", FOR_KW_DISPOSE, FOR_KEY_MODE_CLOSE, 5},
        {"submit/delete ", FOR_KW_DISPOSE, FOR_KEY_MODE_CLOSE, 6},
        {"binary", FOR_KW_FORM, FOR_KEY_MODE_OPEN, 4},
        {"stream_cr", FOR_KW_RECORDTYPE, FOR_KEY_MODE_OPEN, 7},
        {"stream_lf", FOR_KW_RECORDTYPE, FOR_KEY_MODE_OPEN, 6},
        {"STREAM_CRLF", FOR_KW_RECORDTYPE, FOR_KEY_MODE_OPEN, 8},
        {"replace", FOR_KW_STATUS, FOR_KEY_MODE_OPEN, 5},
        {"ibm", FOR_KW_CONVERT, FOR_KEY_MODE_OPEN, 5},
        {"cray", FOR_KW_CONVERT, FOR_KEY_MODE_OPEN, 6},
        {"denywr", FOR_KW_SHARE, FOR_KEY_MODE_OPEN, 5},
        {"utf-8", FOR_KW_ENCODING, FOR_KEY_MODE_OPEN, 2},
        {"comma", FOR_KW_DECIMAL, FOR_KEY_MODE_STMT, 2},
        {"point", FOR_KW_DECIMAL, FOR_KEY_MODE_STMT, 1},
        {"processor_defined", FOR_KW_SIGN, FOR_KEY_MODE_STMT, 1},
        {"processor_defined", FOR_KW_ROUND, FOR_KEY_MODE_STMT, 6},
        {"compatible", FOR_KW_ROUND, FOR_KEY_MODE_STMT, 5},
        {"quote", FOR_KW_DELIM, FOR_KEY_MODE_STMT, 3},
        {"NULL", FOR_KW_BLANK, FOR_KEY_MODE_STMT, 2},
        {"yes ", FOR_KW_PAD, FOR_KEY_MODE_STMT, 2},
        {"rewind", FOR_KW_POSITION, FOR_KEY_MODE_OPEN, 3},
        {"indexed", FOR_KW_ORGANIZATION, FOR_KEY_MODE_OPEN, 3},
        {"list", FOR_KW_CARRIAGECONTROL, FOR_KEY_MODE_OPEN, 2},
        {"readwrite", FOR_KW_MODE, FOR_KEY_MODE_OPEN, 2},
        {"write", FOR_KW_ACTION, FOR_KEY_MODE_OPEN, 3},
        {"no", FOR_KW_BUFFERED, FOR_KEY_MODE_OPEN, 1},
        {"yes", FOR_KW_ASYNCHRONOUS, FOR_KEY_MODE_OPEN, 2},
        // Leading blanks, prefixes, longer words and other letters fail.
        {"  SEQUENTIAL", FOR_KW_ACCESS, FOR_KEY_MODE_OPEN, -1},
        {"SEQ", FOR_KW_ACCESS, FOR_KEY_MODE_OPEN, -1},
        {"SEQUENTIALS", FOR_KW_ACCESS, FOR_KEY_MODE_OPEN, -1},
        {"keep", FOR_KW_STATUS, FOR_KEY_MODE_OPEN, -1},
        {"   ", FOR_KW_BLANK, FOR_KEY_MODE_STMT, -1},
        {"", FOR_KW_PAD, FOR_KEY_MODE_STMT, -1},
        {"utf_8", FOR_KW_ENCODING, FOR_KEY_MODE_OPEN, -1},
        {"n\xc3\xb6", FOR_KW_PAD, FOR_KEY_MODE_STMT, -1},
    };
    for (const Case &c : cases) {
        // Rows share the assertions below, so the trace names the text and keyword of the row that
        // failed.
        SCOPED_TRACE(std::string(c.text) + " / keyword " + std::to_string(c.keyword));
        Lookup l = lookup(c.text, c.keyword, c.mode);
        // A negative code marks a row that must fail. Only a nonzero status is asked for here,
        // because its exact value depends on the mode; the next test pins those values.
        if (c.code < 0) {
            EXPECT_NE(0u, l.rc);
            EXPECT_EQ(-1, l.code) << "nothing stored on failure";
        } else {
            EXPECT_EQ(0u, l.rc);
            EXPECT_EQ(c.code, l.code);
        }
    }
}

TEST(OpenKey, NoMatchMessageFollowsTheMode) {
    EXPECT_EQ(45u, lookup("bogus", FOR_KW_ACCESS, FOR_KEY_MODE_OPEN).rc);
    EXPECT_EQ(115u, lookup("bogus", FOR_KW_DISPOSE, FOR_KEY_MODE_CLOSE).rc);
    EXPECT_EQ(116u, lookup("bogus", FOR_KW_DELIM, FOR_KEY_MODE_STMT).rc);
    // Mode 0 gives the same status as the statement mode, not a separate one.
    EXPECT_EQ(116u, lookup("bogus", FOR_KW_DELIM, 0).rc);
}

// The lookup is expected to end the process with status 8 instead of returning an error, so it
// runs in a child and its result is dropped. The child's error text must contain both strings
// searched for below.
TEST(OpenKey, KeywordWithoutATableIsAConsistencyFailure) {
    ChildResult r = run_in_child([] { lookup("YES", FOR_KW_RECL, FOR_KEY_MODE_OPEN); });
    // The exit status means something only if the child exited by itself, hence the assertion that
    // stops the test first.
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(8, r.exit_status);
    EXPECT_NE(std::string::npos, r.err.find("for_open")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("1788")) << r.err;
}

struct Decode {
    uint32_t rc;
    open_arg_block blk;
};

// Runs the decoder on a block that starts as all zero bytes. A field no keyword has set therefore
// reads as 0, which the tests below use to check that something was not given or not reached.
Decode decode(KeywordList &k) {
    Decode d{};
    std::memset(&d.blk, 0, sizeof d.blk);
    d.rc = for__open_args(k.desc(), k.args(), &d.blk);
    return d;
}

TEST(OpenArgs, FillsTheFieldsOfEveryKindOfKeyword) {
    // These variables serve only as addresses to compare: the test checks where the block points,
    // not what is stored there.
    int32_t assoc = 0, unit = 0;
    char msg[40];
    // Any distinct address would do for the USEROPEN procedure; the test compares the pointer and
    // does not call it.
    auto proc = reinterpret_cast<const void *>(&decode);
    KeywordList k;
    k.file("data.txt").access("direct").form("unformatted").status("replace").recl(80)
        .recordtype("fixed").action("readwrite").position("append").dispose("keep")
        .convert("big_endian").blocksize(4096).buffercount(3).maxrec(12).readonly().shared().noshared()
        .organization("relative").share("denyrw").mode("write").buffered("yes").asynchronous("no")
        .encoding("default").blank("null").delim("quote").pad("no").carriagecontrol("fortran")
        .default_file("/tmp").associatevariable(&assoc).newunit(&unit).useropen(proc)
        .iomsg(msg, sizeof msg).integer(FOR_KW_66, 9).integer(FOR_KW_54, 54)
        .text(FOR_KW_ROUND, "zero").text(FOR_KW_DECIMAL, "comma").text(FOR_KW_SIGN, "plus");
    Decode d = decode(k);
    ASSERT_EQ(0u, d.rc);
    const open_arg_block &b = d.blk;
    // The name is rebuilt from pointer and length, so the check doesn't depend on a terminating
    // null.
    EXPECT_EQ("data.txt", std::string(b.file, static_cast<size_t>(b.file_len)));
    EXPECT_EQ("/tmp", std::string(b.default_file, static_cast<size_t>(b.default_file_len)));
    EXPECT_EQ(FOR_ACCESS_DIRECT, b.access);
    EXPECT_EQ(FOR_FORM_UNFORMATTED, b.form);
    EXPECT_EQ(FOR_STATUS_REPLACE, b.status);
    EXPECT_EQ(80, b.recl);
    // RECL given through recl() leaves this flag at 0; the next test uses recl_bytes() and expects
    // 1.
    EXPECT_EQ(0, b.recl_in_bytes);
    EXPECT_EQ(FOR_RECORDTYPE_FIXED, b.recordtype);
    EXPECT_EQ(FOR_ACTION_READWRITE, b.action);
    EXPECT_EQ(FOR_POSITION_APPEND, b.position);
    EXPECT_EQ(FOR_DISPOSE_KEEP, b.dispose);
    EXPECT_EQ(FOR_CONVERT_BIG_ENDIAN, b.convert);
    EXPECT_EQ(4096, b.blocksize);
    EXPECT_EQ(3, b.buffercount);
    EXPECT_EQ(12, b.maxrec);
    EXPECT_EQ(1, b.readonly);
    // SHARED and NOSHARED were both in the list and both flags end up set: the decoder records
    // each one and does not let the later cancel the earlier.
    EXPECT_EQ(1, b.shared);
    EXPECT_EQ(1, b.noshared);
    EXPECT_EQ(FOR_ORGANIZATION_RELATIVE, b.organization);
    EXPECT_EQ(FOR_SHARE_DENYRW, b.share);
    EXPECT_EQ(FOR_MODE_WRITE, b.mode);
    EXPECT_EQ(FOR_BUFFERED_YES, b.buffered);
    EXPECT_EQ(FOR_ASYNCH_NO, b.asynchronous);
    EXPECT_EQ(FOR_ENCODING_DEFAULT, b.encoding);
    EXPECT_EQ(FOR_BLANK_NULL, b.blank);
    EXPECT_EQ(FOR_DELIM_QUOTE, b.delim);
    EXPECT_EQ(FOR_PAD_NO, b.pad);
    EXPECT_EQ(FOR_CARRIAGE_FORTRAN, b.carriagecontrol);
    EXPECT_EQ(FOR_ROUND_ZERO, b.round);
    EXPECT_EQ(FOR_DECIMAL_COMMA, b.decimal);
    EXPECT_EQ(FOR_SIGN_PLUS, b.sign);
    EXPECT_EQ(&assoc, b.assoc_var);
    // The type is kept beside the address so that a later store can use the variable's width; both
    // variables here are four bytes wide.
    EXPECT_EQ(IO_TYPE_INT4, b.assoc_var_type);
    EXPECT_EQ(&unit, b.newunit);
    EXPECT_EQ(IO_TYPE_INT4, b.newunit_type);
    EXPECT_EQ(proc, b.user_open_proc);
    EXPECT_EQ(msg, b.iomsg);
    EXPECT_EQ(static_cast<int64_t>(sizeof msg), b.iomsg_len);
    EXPECT_EQ(1, b.kw66_given);
    EXPECT_EQ(9, b.kw66);
    EXPECT_EQ(54, b.kw54);
    // Nothing in the list asked for these two, so they keep the zero they started with.
    EXPECT_EQ(0, b.fd_given);
    EXPECT_EQ(0, b.default_connection);
}

TEST(OpenArgs, ValuesAsTheyArePassed) {
    // RECL= in bytes, CONVERT=0, a keyword given twice, a name by address and
    // an integer(4) variable by address, followed in memory by other bytes.
    struct {
        int32_t recl = 132;
        // Guards the width of the read. If eight bytes were fetched from recl on a little-endian
        // machine, 132 followed by these all-one bits would give -4294967164 instead of 132.
        int32_t noise = -1;
    } vars;
    KeywordList k;
    k.recl_bytes(512).integer(FOR_KW_CONVERT, 0).status("old").status("new")
        .c_string(FOR_KW_NAME, "fort.77").var(FOR_KW_BLOCKSIZE, IO_TYPE_INT4, &vars.recl)
        .c_string(FOR_KW_69, "abc");
    Decode d = decode(k);
    ASSERT_EQ(0u, d.rc);
    EXPECT_EQ(512, d.blk.recl);
    EXPECT_EQ(1, d.blk.recl_in_bytes);
    EXPECT_EQ(FOR_CONVERT_NATIVE, d.blk.convert);
    // STATUS was given as "old" and then "new"; the later value replaces the earlier one without
    // an error.
    EXPECT_EQ(FOR_STATUS_NEW, d.blk.status);
    // No length was supplied with this name, so the decoder has to find the 7 characters itself.
    EXPECT_EQ("fort.77", std::string(d.blk.file, static_cast<size_t>(d.blk.file_len)));
    EXPECT_EQ(132, d.blk.blocksize);
    EXPECT_EQ(3, d.blk.kw69_len);
}

TEST(OpenArgs, FailuresStopDecodingButStillFindIomsg) {
    char msg[8];
    {
        KeywordList k;
        // The order matters: one good keyword before the bad ACCESS, whose leading blanks prevent
        // a match, then one good keyword after it, and IOMSG last. This separates what was decoded
        // before the failure from what is still searched for afterwards.
        k.file("x").access("  SEQUENTIAL").status("new").iomsg(msg, sizeof msg);
        Decode d = decode(k);
        EXPECT_EQ(45u, d.rc);
        EXPECT_EQ(1, d.blk.file_len) << "fields before the failure stay";
        EXPECT_EQ(0, d.blk.status) << "nothing after it is decoded";
        EXPECT_EQ(msg, d.blk.iomsg);
        EXPECT_EQ(8, d.blk.iomsg_len);
    }
    {
        KeywordList k;
        // "keep" is a valid DISPOSE value but not a STATUS value, so it fails like any unknown
        // word.
        k.status("keep");
        EXPECT_EQ(45u, decode(k).rc);
    }
    {
        KeywordList k;
        // A keyword that OPEN rejects does not end the search for IOMSG: the message buffer behind
        // it is still found.
        k.file("x").pos(3).iomsg(msg, sizeof msg);
        Decode d = decode(k);
        EXPECT_EQ(48u, d.rc) << "POS= is not an OPEN keyword";
        EXPECT_EQ(msg, d.blk.iomsg);
    }
    // Keyword numbers that OPEN does not accept get the same status as POS=. The message casts to
    // int because a uint8_t would print as a character.
    for (uint8_t kw : {uint8_t{1}, uint8_t{88}, uint8_t{200}}) {
        KeywordList k;
        k.raw(IO_TYPE_INT4, IO_FORM_VALUE, kw, {1});
        EXPECT_EQ(48u, decode(k).rc) << int(kw);
    }
    {
        KeywordList k;
        // RECL itself is acceptable here; what differs from the loop above is the form, 0 in place
        // of IO_FORM_VALUE, so the failure comes from reading the item.
        k.raw(IO_TYPE_INT4, 0, FOR_KW_RECL, {1});
        EXPECT_EQ(48u, decode(k).rc) << "a decoding failure is returned";
    }
}

TEST(FindIomsg, StopsAtTheEndOrAtAKeywordOutOfRange) {
    char msg[4];
    // Working storage for the search, passed by address and shared by both calls below.
    io_item_rec item{};
    io_item_shape shape{};
    {
        KeywordList k;
        k.file("a").iomsg(msg, 4);
        void *out = nullptr;
        int64_t len = 0;
        for__find_iomsg(k.desc(), k.args(), &item, &shape, &out, &len);
        EXPECT_EQ(msg, out);
        EXPECT_EQ(4, len);
    }
    {
        KeywordList k;
        // Keyword 90 stands between FILE and IOMSG and ends the search there, so the buffer after
        // it is not reported.
        k.file("a").raw(IO_TYPE_INT4, IO_FORM_VALUE, 90, {0}).iomsg(msg, 4);
        void *out = nullptr;
        // Starting from -1 instead of 0 shows that the length is left untouched when nothing is
        // found, not set to zero.
        int64_t len = -1;
        for__find_iomsg(k.desc(), k.args(), &item, &shape, &out, &len);
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(-1, len);
    }
}

}  // namespace
