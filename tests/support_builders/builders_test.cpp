// The builders lay out exactly the bytes compiled code passes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>

#include "support/child.h"
#include "support/dope.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/stmt.h"

namespace {

using namespace kst::test;

uint64_t word(const void *p) { return reinterpret_cast<uint64_t>(p); }

// The offset is in bytes, whatever base points to; memcpy reads the 8 bytes there without an
// alignment or aliasing assumption.
int64_t raw_word(const void *base, size_t offset) {
    int64_t v;
    std::memcpy(&v, static_cast<const char *>(base) + offset, 8);
    return v;
}

TEST(ItemStreamTest, ScalarsOfEachFormInStep) {
    int32_t i4 = 0;
    char text[3] = {'a', 'b', 'c'};
    double vec[4] = {};
    ItemStream s;
    s.value(IO_TYPE_INT8, int64_t{-5})
        .value(IO_TYPE_INT2, int16_t{-2})
        .value(IO_TYPE_COMPLEX32, std::array<uint64_t, 4>{1, 2, 3, 4})
        .addr(IO_TYPE_INT4, &i4)
        .addr(IO_TYPE_INT4, &i4, IO_FORM_ADDR2)
        .chars(text, 3)
        .contig(IO_TYPE_REAL8, 32, vec)
        .contig_elem(IO_TYPE_CHARACTER, 6, text, 2)
        .proc_addr(IO_TYPE_UDIO, &i4, text)
        .end();
    // Pairs of item type and form. The same INT4 variable gives 9, 3 by plain address and 9, 10 in
    // the second address form; 1, 0 ends the list.
    const std::vector<uint8_t> want_desc = {11, 1, 7, 1, 52, 1, 9, 3, 9, 10,
                                            56, 4, 48, 5, 56, 6, 63, 11, 1, 0};
    EXPECT_EQ(want_desc, s.desc_bytes());
    // The form decides how many words an item takes: one for an inline integer, four for the
    // COMPLEX32, length then address for a text. The 32 is the whole size of vec, 4 elements of 8
    // bytes. The procedure item puts the procedure's word before the object's, and the terminator
    // adds none.
    const std::vector<uint64_t> want_args = {
        static_cast<uint64_t>(-5), static_cast<uint64_t>(-2),  // narrow integers sign-extended
        1, 2, 3, 4,
        word(&i4), word(&i4),
        3, word(text),
        32, word(vec),
        6, word(text), 2,
        word(&i4), word(text)};
    EXPECT_EQ(want_args, s.arg_words());
    EXPECT_EQ(s.desc(), s.desc_bytes().data());
    EXPECT_EQ(s.args(), s.arg_words().data());
}

// A character item has no inline form here, and an INT4 fills one word, so an array of two is
// refused as well.
TEST(ItemStreamTest, ValuesThatCannotBeInlineAreRefused) {
    ItemStream s;
    EXPECT_THROW(s.value(IO_TYPE_CHARACTER, 'x'), std::logic_error);
    EXPECT_THROW(s.value(IO_TYPE_INT4, std::array<uint64_t, 2>{}), std::logic_error);
}

TEST(ItemStreamTest, PartsStartAfterEachEndOfCall) {
    int32_t a = 0, b = 0;
    ItemStream s;
    s.addr(IO_TYPE_INT4, &a).end_call().addr(IO_TYPE_INT4, &b).end_call().end();
    ASSERT_EQ(3u, s.parts());
    // The first part is one INT4 pair and one end-of-call pair, 4 descriptor bytes, but a single
    // argument word, so the two cursors advance by different amounts.
    EXPECT_EQ(s.desc_bytes().data() + 4, s.desc(1));
    EXPECT_EQ(s.arg_words().data() + 1, s.args(1));
    EXPECT_EQ(IO_TYPE_INT4, s.desc(1)[0]);
    EXPECT_EQ(word(&b), s.args(1)[0]);
    EXPECT_EQ(IO_TYPE_END, s.desc(2)[0]);
    // A list of only the terminator still has cursors to pass.
    ItemStream empty;
    empty.end();
    EXPECT_NE(nullptr, empty.args());
}

TEST(ItemStreamTest, ArraysThroughDescriptors) {
    double a[3 * 4];
    auto whole = DopeVector<2>::whole(a, 8, {3, 4});
    // a(3:1:-1, 2:4:2): backwards along the first dimension.
    auto sec = whole.section({Triplet{3, 1, -1}, Triplet{2, 4, 2}});
    char names[5][7];
    auto chars = DopeVector<1>::whole(names, 7, {5}, {0});

    ItemStream s;
    s.array(IO_TYPE_REAL8, sec).array(IO_TYPE_CHARACTER, chars).end();
    EXPECT_EQ((std::vector<uint8_t>{48, 7, 56, 8, 1, 0}), s.desc_bytes());
    // An array passes its rank, the first element's address twice, then lower bound, upper bound
    // and stride in bytes for each dimension. The middle word is not the extent: names has 5
    // elements from lower bound 0, so it is 4. Taking every second column of three 8-byte elements
    // gives the stride 2 * 3 * 8 = 48. A character array has its element length, 7, before the
    // bounds.
    const std::vector<uint64_t> want = {
        2, word(&a[2 + 3 * 1]), word(&a[2 + 3 * 1]),
        1, 3, static_cast<uint64_t>(-8),
        1, 2, 48,
        1, word(names), word(names), 7,
        0, 4, 7};
    EXPECT_EQ(want, s.arg_words());
}

TEST(DopeVectorTest, LayoutAndSections) {
    double a[3 * 4];
    auto whole = DopeVector<2>::whole(a, 8, {3, 4});
    const void *raw = whole.get();
    // Base, element length, corank, flags, rank, reserved, then the triples.
    EXPECT_EQ(word(a), static_cast<uint64_t>(raw_word(raw, 0)));
    EXPECT_EQ(8, raw_word(raw, 8));
    EXPECT_EQ(0, raw_word(raw, 16));
    EXPECT_EQ(int64_t(DV_DEFINED | DV_CONTIGUOUS), raw_word(raw, 24));
    EXPECT_EQ(2, raw_word(raw, 32));
    // The triples start at byte 48 and take 24 bytes each, as extent, stride, lower bound. The
    // second stride is a whole column, 3 * 8 = 24.
    EXPECT_EQ(3, raw_word(raw, 48));
    EXPECT_EQ(8, raw_word(raw, 56));
    EXPECT_EQ(1, raw_word(raw, 64));
    EXPECT_EQ(4, raw_word(raw, 48 + 24));
    EXPECT_EQ(24, raw_word(raw, 56 + 24));
    // Subscripts count from 1 and the first runs fastest: (2, 3) is index 1 + 3 * 2 = 7.
    EXPECT_EQ(&a[1 + 3 * 2], whole.element({2, 3}));

    // In the third case a(3:1:-1, 4:1:-3) starts at a(3,4), index 2 + 9. Its second dimension
    // visits columns 4 and 1, so the extent is 2 and the stride -3 * 24 = -72. Whole adjacent
    // columns, as in the last case, stay contiguous; the zero-size section does not count as
    // contiguous.
    struct Case {
        Triplet d0, d1;
        int64_t extent0, extent1, stride0, stride1;
        const void *base;
        bool contiguous;
    } cases[] = {
        {{1, 3, 1}, {1, 4, 1}, 3, 4, 8, 24, &a[0], true},
        {{1, 3, 2}, {2, 2, 1}, 2, 1, 16, 24, &a[3], false},
        {{3, 1, -1}, {4, 1, -3}, 3, 2, -8, -72, &a[2 + 9], false},
        {{2, 1, 1}, {1, 4, 1}, 0, 4, 8, 24, &a[1], false},  // zero-size dimension
        {{1, 3, 1}, {3, 4, 1}, 3, 2, 8, 24, &a[6], true},
    };
    for (const Case &c : cases) {
        auto s = whole.section({c.d0, c.d1});
        const dope_vector *d = s.get();
        EXPECT_EQ(c.extent0, d->dim[0].extent);
        EXPECT_EQ(c.extent1, d->dim[1].extent);
        EXPECT_EQ(c.stride0, d->dim[0].stride);
        EXPECT_EQ(c.stride1, d->dim[1].stride);
        // A section is renumbered from 1, even where its triplet starts at 3.
        EXPECT_EQ(1, d->dim[0].lower);
        EXPECT_EQ(c.base, d->base);
        EXPECT_EQ(c.contiguous, (d->flags & DV_CONTIGUOUS) != 0) << c.d0.first << ":" << c.d0.last;
    }
    // The extension follows the triples.
    auto t = DopeVector<2, 1>(a, 8);
    // A header of 48 bytes and 2 + 1 triples of 24 put the extension at byte 120.
    EXPECT_EQ(reinterpret_cast<char *>(t.get()) + 48 + 24 * 3,
              reinterpret_cast<char *>(t.extension()));
}

TEST(KeywordListTest, EntriesValuesAndTerminator) {
    char msg[40];
    int32_t unit = 0;
    KeywordList k;
    k.file("data.txt").recl(-1).newunit(&unit).flag(FOR_KW_READONLY).iomsg(msg, 40).pos(9);
    const uint8_t *d = k.desc();
    const uint64_t *a = k.args();
    // A keyword entry is four bytes: type, form, keyword number and a zero. RECL goes inline (form
    // 1), NEWUNIT by address (form 3), and FILE and IOMSG as length and address (form 4).
    const std::vector<uint8_t> want = {56, 4, 13, 0, 9, 1, 21, 0, 9, 3, 86, 0, 9, 1, 20, 0,
                                       56, 4, 78, 0, 11, 1, 79, 0, 1, 0, 0, 0};
    EXPECT_EQ(want, std::vector<uint8_t>(d, d + want.size()));
    EXPECT_EQ(8u, a[0]);
    EXPECT_EQ("data.txt", std::string(reinterpret_cast<const char *>(a[1]), 8));
    EXPECT_EQ(static_cast<uint64_t>(-1), a[2]);
    EXPECT_EQ(word(&unit), a[3]);
    EXPECT_EQ(1u, a[4]);
    EXPECT_EQ(40u, a[5]);
    EXPECT_EQ(word(msg), a[6]);
    EXPECT_EQ(9u, a[7]);
    // The terminator is counted: six keywords and the end entry. The list has been handed out by
    // now, so a further keyword must throw.
    EXPECT_EQ(7u, k.entries());
    EXPECT_THROW(k.pos(1), std::logic_error);
}

TEST(KeywordListTest, OpenOnlyKeywords) {
    int32_t var = 0;
    KeywordList k;
    k.recl_bytes(8).readonly().associatevariable(&var).useropen(&var).default_file("d");
    const uint8_t *d = k.desc();
    const uint64_t *a = k.args();
    const std::vector<uint8_t> want = {9, 1, 65, 0, 9, 1, 20, 0, 9, 3, 4, 0, 11, 3, 57, 0, 56, 4, 10, 0, 1, 0, 0, 0};
    EXPECT_EQ(want, std::vector<uint8_t>(d, d + want.size()));
    // Five words are compared: the record length, the flag's 1, the two addresses and the length
    // of "d". The sixth, the address of that text, is left out.
    EXPECT_EQ((std::vector<uint64_t>{8, 1, word(&var), word(&var), 1}), std::vector<uint64_t>(a, a + 5));
}

TEST(ItemStreamTest, ValueProcedureEntriesCarryWordsOnlyForOpeners) {
    int32_t v = 0;
    ItemStream s;
    s.value_proc(IO_TYPE_NML_DT_OPEN, 3, &v).value_proc(IO_TYPE_NML_DT_CLOSE).value_proc(IO_TYPE_NML_DT_OPEN2, 4, &v)
        .value_proc(IO_TYPE_67).end();
    // The two opening types take a number and an address; the closing type and type 67 take no
    // words, so four entries share four words.
    EXPECT_EQ((std::vector<uint8_t>{60, 1, 61, 1, 68, 1, 67, 1, 1, 0}), s.desc_bytes());
    EXPECT_EQ((std::vector<uint64_t>{3, word(&v), 4, word(&v)}), s.arg_words());
}

TEST(KeywordListTest, TextsSurviveLaterEntries) {
    KeywordList k;
    k.status("scratch");
    // A hundred further texts make the list grow. If the bytes of "scratch" moved after their
    // address was recorded, a[1] would dangle.
    for (int i = 0; i < 100; ++i) k.text(FOR_KW_69, std::string(i, 'x'));
    const uint64_t *a = k.args();
    EXPECT_EQ("scratch", std::string(reinterpret_cast<const char *>(a[1]), a[0]));
}

TEST(CtlWordTest, HighHalfCarriesBit31) {
    // Setting bit 47 brings bit 31 with it, while END= and EOR= lie in the low half and do not. A
    // second convert() replaces the column; merging 7 and 6 would leave 0x0700.
    EXPECT_EQ(IO_CTL_ERR | IO_CTL_IOSTAT | IO_CTL_HIGH_VALID, CtlWord().iostat().value());
    EXPECT_EQ(IO_CTL_SPEC_LIST, CtlWord().spec_list().without_high_valid().value());
    EXPECT_EQ(uint64_t{0x0600}, CtlWord().convert(7).convert(6).value());
    EXPECT_EQ(IO_CTL_END | IO_CTL_EOR, CtlWord().end().eor().value());
}

TEST(StmtBlockTest, UnitWordIsWordOne) {
    StmtBlock b;
    uint64_t words[3];
    std::memcpy(words, b.get(), sizeof words);
    EXPECT_EQ(StmtBlock::kCallerWord, words[0]);
    EXPECT_EQ(0u, words[1]);
    // The address is just a recognisable value to find in word one; it is not dereferenced.
    b.get()->io_a_lub = reinterpret_cast<lub *>(0x1000);
    std::memcpy(words, b.get(), sizeof words);
    EXPECT_EQ(0x1000u, words[1]);
    EXPECT_TRUE(b.caller_word_intact());
}

TEST(ChildTest, PseudoTerminalPassesBytesUnchanged) {
    ChildOptions opts;
    opts.pty = true;
    // The 0x04 at the start of a line is the terminal's end-of-file character, so the second
    // getline fails while the first still gets its line.
    opts.stdin_data = "one line\n\x04";
    ChildResult r = run_in_child(
        [] {
            std::string first, second;
            std::getline(std::cin, first);
            bool eof = !std::getline(std::cin, second);
            std::cout << isatty(0) << isatty(1) << isatty(2) << "[" << first << "]" << eof << "\n";
            std::cerr << "err\n";
        },
        opts);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(0, r.exit_status);
    // Standard input and output are the terminal, standard error is not, hence 110. The line ends
    // in a bare newline, with no carriage return added by the terminal.
    EXPECT_EQ("110[one line]1\n", r.out);
    EXPECT_EQ("err\n", r.err);
}

}  // namespace
