// Decoding the item-descriptor stream: every argument form, the size codes of
// the type table, the keyword reader and the zero-length look-ahead.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "for_items.h"
#include "support/child.h"
#include "support/dope.h"
#include "support/items.h"
#include "support/keywords.h"

namespace {

using namespace kst::test;
using Dim = ItemStream::Dim;

// Result of decoding one item: the return code, both records, and how far each cursor moved.
struct Decoded {
    uint32_t rc;
    io_item_rec item;
    io_item_shape shape;
    ptrdiff_t desc_moved;   // bytes
    ptrdiff_t args_moved;   // words
};

// Works on copies of the stream's cursors, so the distances can be measured against the untouched
// starts.
Decoded decode_first(const ItemStream &s) {
    Decoded d{};
    const uint8_t *desc = s.desc();
    const uint64_t *args = s.args();
    // The item record is filled with junk first, so a field the decoder forgets to set cannot pass
    // for a zero or a null.
    std::memset(&d.item, 0xA5, sizeof d.item);
    d.rc = for__desc_ret_item(&desc, &args, &d.item, &d.shape);
    d.desc_moved = desc - s.desc();
    d.args_moved = args - s.args();
    return d;
}

// Builds one single-item stream per argument form and checks the whole record. Elem is the size of
// one part for complex types, so complex(8) has a length of 16 and an elem of 8.
TEST(DescRetItem, EachFormFillsTheRecordAndConsumesItsWords) {
    int32_t i4 = 0;
    double c16[2] = {};
    char text[8] = "abcdefg";
    long double q[2] = {};
    auto proc = reinterpret_cast<const void *>(&decode_first);
    struct Case {
        const char *what;
        ItemStream s;
        void *addr;         // nullptr: the first argument word itself
        int64_t len, elem;
        ptrdiff_t words;
    };
    std::vector<Case> cases;
    // Returns a reference into the vector, which the next push_back may invalidate. Each item must
    // therefore be encoded in the same statement that adds its case.
    auto add = [&](const char *what, void *addr, int64_t len, int64_t elem, ptrdiff_t words) -> ItemStream & {
        cases.push_back({what, ItemStream{}, addr, len, elem, words});
        return cases.back().s;
    };
    // Inline values live in the argument stream, so the words consumed follow the size: 8 bytes
    // take one word, 16 take two and 32 take four.
    add("form 1 integer(8) inline", nullptr, 8, 8, 1).value(IO_TYPE_INT8, int64_t{42});
    add("form 1 complex(8) inline", nullptr, 16, 8, 2).value(IO_TYPE_COMPLEX16, c16);
    add("form 1 complex(16) inline", nullptr, 32, 16, 4).value(IO_TYPE_COMPLEX32, std::array<uint64_t, 4>{});
    // By address, a single word is consumed whatever the size of the value.
    add("form 3 complex(8)", c16, 16, 8, 1).addr(IO_TYPE_COMPLEX16, c16);
    add("form 3 complex(16)", q, 32, 16, 1).addr(IO_TYPE_COMPLEX32, q);
    add("form 3 complex VAX F", c16, 8, 4, 1).addr(IO_TYPE_COMPLEX8_VAXF, c16);
    add("form 10 integer(4)", &i4, 4, 4, 1).addr(IO_TYPE_INT4, &i4, IO_FORM_ADDR2);
    add("form 4 character", text, 5, 5, 2).chars(text, 5);
    // The length word counts bytes of the whole array, while elem still comes from the type: 16
    // bytes in parts of 4.
    add("form 5 complex(4) array", c16, 16, 4, 2).contig(IO_TYPE_COMPLEX8, 16, c16);
    // This form carries its own element length as a third word, which character data needs because
    // its type does not fix one.
    add("form 6 character array", text, 6, 3, 3).contig_elem(IO_TYPE_CHARACTER, 6, text, 3);
    // For a procedure item the elem field holds the procedure's address instead of a size, and the
    // length is 0.
    add("form 11 procedure", text, 0, reinterpret_cast<int64_t>(proc), 2).proc_addr(IO_TYPE_UDIO, proc, text);
    for (Case &c : cases) {
        c.s.end();
        Decoded d = decode_first(c.s);
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0u, d.rc);
        // An inline item must point into the stream itself. That address is known only once the
        // stream is built, hence the null placeholder in the table.
        EXPECT_EQ(c.addr ? c.addr : const_cast<uint64_t *>(c.s.args()), d.item.addr);
        EXPECT_EQ(c.len, d.item.len);
        EXPECT_EQ(c.elem, d.item.elem);
        EXPECT_EQ(c.s.desc()[0], d.item.type);
        EXPECT_EQ(c.s.desc()[1], d.shape.form);
        // The field held junk before the call, so a null here proves that the decoder clears it
        // for items without a descriptor.
        EXPECT_EQ(nullptr, d.item.desc);
        EXPECT_EQ(2, d.desc_moved);
        EXPECT_EQ(c.words, d.args_moved);
    }
}

TEST(DescRetItem, SectionsFillTheShapeRecord) {
    double a[6] = {};
    ItemStream s;
    // Bounds are given as lower, upper, stride. The extents are 4 - 2 + 1 = 3 and 1 - 0 + 1 = 2,
    // so the item covers 6 elements, or 48 bytes.
    const std::vector<Dim> dims = {{2, 4, -8}, {0, 1, 24}};
    s.section(IO_TYPE_REAL8, &a[5], dims, a).end();
    Decoded d = decode_first(s);
    ASSERT_EQ(0u, d.rc);
    EXPECT_EQ(IO_FORM_SECTION, d.shape.form);
    EXPECT_EQ(2, d.shape.rank);
    // The origin, where stepping starts, is kept apart from the item's address, which is the
    // separate base passed last.
    EXPECT_EQ(reinterpret_cast<uint64_t>(&a[5]), d.shape.origin);
    EXPECT_EQ(a, d.item.addr);
    EXPECT_EQ(8 * 6, d.item.len);
    EXPECT_EQ(8, d.item.elem);
    EXPECT_EQ(4, d.shape.dim[0].upper);
    EXPECT_EQ(2, d.shape.dim[0].lower);
    EXPECT_EQ(-8, d.shape.dim[0].stride);
    EXPECT_EQ(1, d.shape.dim[1].upper);
    EXPECT_EQ(0, d.shape.dim[1].lower);
    EXPECT_EQ(24, d.shape.dim[1].stride);
    // Three fixed words, then three for each of the two dimensions.
    EXPECT_EQ(3 + 6, d.args_moved);
}

TEST(DescRetItem, SectionLengthsByElementCount) {
    char buf[64] = {};
    struct Case {
        const char *what;
        bool with_elem;
        uint8_t type;
        int64_t elem;
        std::vector<Dim> dims;
        int64_t len;
    };
    // The length is the product of the extents times the element length, and strides play no part:
    // a zero stride over four REAL8 elements still gives 32. Bounds 3 to 1 give an extent of -1,
    // so with an extent of 2 and 4-byte elements the length is -8, and a caller must expect
    // lengths below zero.
    const std::vector<Case> cases = {
        {"character, form 7: length factor 1", false, IO_TYPE_CHARACTER, 0, {{1, 5, 1}}, 5},
        {"form 8, element length 0 counts as 1", true, IO_TYPE_CHARACTER, 0, {{1, 3, 1}, {1, 2, 3}}, 6},
        {"form 8, element length 7", true, IO_TYPE_CHARACTER, 7, {{1, 3, 7}}, 21},
        {"form 8, negative element length counts as 1", true, IO_TYPE_CHARACTER, -4, {{1, 2, 1}}, 2},
        {"rank 0: one element", false, IO_TYPE_INT4, 0, {}, 4},
        {"upper below lower: no elements", false, IO_TYPE_INT4, 0, {{5, 4, 4}}, 0},
        {"the product of negative extents stands", false, IO_TYPE_INT4, 0, {{3, 1, 4}, {1, 2, 4}}, -8},
        {"zero stride", false, IO_TYPE_REAL8, 0, {{1, 4, 0}}, 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ItemStream s;
        if (c.with_elem)
            s.section_elem(c.type, c.elem, buf, c.dims);
        else
            s.section(c.type, buf, c.dims);
        s.end();
        Decoded d = decode_first(s);
        ASSERT_EQ(0u, d.rc);
        EXPECT_EQ(c.len, d.item.len);
        EXPECT_EQ(static_cast<int32_t>(c.dims.size()), d.shape.rank);
        if (c.with_elem) {
            // The record keeps the element length as passed, even 0 or -4; only the length
            // computation replaces it with 1.
            EXPECT_EQ(c.elem, d.item.elem);
        }
        // The form with an element length takes one word more, so rank 2 consumes 4 + 6 = 10 words
        // instead of 9.
        EXPECT_EQ(static_cast<ptrdiff_t>((c.with_elem ? 4 : 3) + 3 * c.dims.size()), d.args_moved);
    }
}

TEST(DescRetItem, DescriptorFormClearsThePointerWordFlag) {
    int32_t a[4] = {};
    auto dv = DopeVector<1>::of(a);
    // The flag to be cleared is set together with two others, so the test can tell clearing one
    // bit from resetting the whole field.
    dv.flags(DV_DEFINED | DV_POINTER_WORD | DV_ALLOCATABLE);
    auto proc = reinterpret_cast<const void *>(&decode_first);
    ItemStream s;
    s.proc_desc(IO_TYPE_UDIO, proc, dv).end();
    Decoded d = decode_first(s);
    ASSERT_EQ(0u, d.rc);
    EXPECT_EQ(dv.get(), d.item.addr);
    // Here the item's address and its descriptor field are the same pointer, so the data has to be
    // reached through the descriptor.
    EXPECT_EQ(dv.get(), d.item.desc);
    EXPECT_EQ(0, d.item.len);
    EXPECT_EQ(reinterpret_cast<int64_t>(proc), d.item.elem);
    // Decoding writes to the caller's descriptor, so an item of this form is not read-only for its
    // owner.
    EXPECT_EQ(DV_DEFINED | DV_ALLOCATABLE, dv.get()->flags);
}

// Items without data are reported but not consumed, so a caller that keeps decoding gets the same
// item again and must recognise it by its type.
TEST(DescRetItem, SizeZeroItemsStayUnderTheCursor) {
    for (uint8_t type : {IO_TYPE_END, IO_TYPE_END_CALL, IO_TYPE_NO_DATA}) {
        ItemStream s;
        s.raw(type, 0).end();
        const uint8_t *desc = s.desc();
        const uint64_t *args = s.args();
        io_item_rec item{};
        io_item_shape shape{};
        for (int call = 0; call < 2; ++call) {
            // A value other than 0 is stored before each call, so the second pass also proves that
            // the field is reset.
            item.elem = 99;
            ASSERT_EQ(0u, for__desc_ret_item(&desc, &args, &item, &shape)) << int(type);
            EXPECT_EQ(type, item.type);
            EXPECT_EQ(0, item.elem);
            EXPECT_EQ(s.desc(), desc);
            EXPECT_EQ(s.args(), args);
        }
    }
    // The end items need no argument stream at all.
    ItemStream end;
    end.end();
    const uint8_t *desc = end.desc();
    // A null argument cursor is accepted here because an end item takes no words. For an item that
    // needs some it is an error.
    const uint64_t *args = nullptr;
    io_item_rec item{};
    io_item_shape shape{};
    EXPECT_EQ(0u, for__desc_ret_item(&desc, &args, &item, &shape));
}

TEST(DescRetItem, ValueAndProcedureEntries) {
    auto proc = reinterpret_cast<const void *>(&decode_first);
    for (uint8_t type : {IO_TYPE_NML_DT_OPEN, IO_TYPE_NML_DT_OPEN2}) {
        ItemStream s;
        s.value_proc(type, 12, proc).end();
        Decoded d = decode_first(s);
        ASSERT_EQ(0u, d.rc);
        // The value travels in the length field and the procedure address in elem, each taking one
        // argument word.
        EXPECT_EQ(12, d.item.len);
        EXPECT_EQ(reinterpret_cast<int64_t>(proc), d.item.elem);
        EXPECT_EQ(2, d.desc_moved);
        EXPECT_EQ(2, d.args_moved);
    }
    for (uint8_t type : {IO_TYPE_NML_DT_CLOSE, IO_TYPE_67}) {
        ItemStream s;
        s.value_proc(type).end();
        Decoded d = decode_first(s);
        ASSERT_EQ(0u, d.rc);
        EXPECT_EQ(0, d.item.elem);
        // Unlike the size-zero items, these move the descriptor cursor past their entry although
        // they take no argument words.
        EXPECT_EQ(2, d.desc_moved);
        EXPECT_EQ(0, d.args_moved) << int(type);
    }
}

// Return code 48 covers null parameters, null cursors and streams that cannot be decoded. In the
// stream cases the cursors must stay put, so the caller still points at the item that failed.
TEST(DescRetItem, MalformedCallsAre48AndMoveNothing) {
    int32_t v = 0;
    ItemStream good;
    good.addr(IO_TYPE_INT4, &v).end();
    const uint8_t *desc = good.desc();
    const uint64_t *args = good.args();
    io_item_rec item{};
    io_item_shape shape{};
    EXPECT_EQ(48u, for__desc_ret_item(nullptr, &args, &item, &shape));
    EXPECT_EQ(48u, for__desc_ret_item(&desc, nullptr, &item, &shape));
    EXPECT_EQ(48u, for__desc_ret_item(&desc, &args, nullptr, &shape));
    EXPECT_EQ(48u, for__desc_ret_item(&desc, &args, &item, nullptr));
    const uint8_t *null_desc = nullptr;
    EXPECT_EQ(48u, for__desc_ret_item(&null_desc, &args, &item, &shape));
    // The item under the cursor is an INT4 by address, which needs a word, so the null argument
    // stream is refused.
    const uint64_t *null_args = nullptr;
    EXPECT_EQ(48u, for__desc_ret_item(&desc, &null_args, &item, &shape));

    struct Case {
        const char *what;
        uint8_t type, form;
        std::vector<uint64_t> words;
    };
    // The overflow rows fail in different steps. Two extents of 2^40 multiply to 2^80. Bounds
    // spanning the full signed range give an extent of 2^64. Bounds 1 and 3 with a stride of 2^62
    // reach an offset of 2 * 2^62 = 2^63, one more than a signed 64-bit value can hold.
    const std::vector<Case> cases = {
        {"type 71", 71, IO_FORM_ADDR, {0}},
        {"type 200 (negative as a signed byte)", 200, IO_FORM_ADDR, {0}},
        {"form 0", IO_TYPE_INT4, 0, {0}},
        {"form 13", IO_TYPE_INT4, 13, {0}},
        {"form 200", IO_TYPE_INT4, 200, {0}},
        {"rank beyond the shape record", IO_TYPE_INT4, IO_FORM_SECTION, {IO_MAX_RANK + 1, 0, 0}},
        {"element count past 64 bits", IO_TYPE_INT4, IO_FORM_SECTION,
         {2, 0, 0, 1, uint64_t{1} << 40, 4, 1, uint64_t{1} << 40, 4}},
        {"extent past 64 bits", IO_TYPE_INT4, IO_FORM_SECTION,
         {1, 0, 0, static_cast<uint64_t>(INT64_MIN), static_cast<uint64_t>(INT64_MAX), 4}},
        {"byte offset past 64 bits", IO_TYPE_INT4, IO_FORM_SECTION, {1, 0, 0, 1, 3, uint64_t{1} << 62}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A valid end item follows the bad one, so a decoder that skipped the bad entry would find
        // something to return and show up as a wrong code.
        std::vector<uint8_t> d = {c.type, c.form, IO_TYPE_END, 0};
        const uint8_t *dc = d.data();
        const uint64_t *ac = c.words.data();
        EXPECT_EQ(48u, for__desc_ret_item(&dc, &ac, &item, &shape));
        EXPECT_EQ(d.data(), dc);
        EXPECT_EQ(c.words.data(), ac);
    }
}

// Some codes are not answered with 48 but end the process with a message, such as type 3, whereas
// type 71 in the test above is merely refused.
TEST(DescRetItem, InvalidTypesAndFormsAreConsistencyFailures) {
    struct Case {
        uint8_t type, form;
        const char *line;
    };
    for (const Case &c : {Case{3, IO_FORM_ADDR, "801"}, Case{57, IO_FORM_ADDR, "801"},
                          Case{IO_TYPE_INT4, IO_FORM_INVALID2, "965"},
                          Case{IO_TYPE_INT4, IO_FORM_INVALID9, "965"}}) {
        // The call does not return for these codes, so it runs in a child process and is judged by
        // exit status and error output.
        ChildResult r = run_in_child([&] {
            uint8_t d[4] = {c.type, c.form, IO_TYPE_END, 0};
            uint64_t w[2] = {};
            const uint8_t *dc = d;
            const uint64_t *ac = w;
            io_item_rec item{};
            io_item_shape shape{};
            for__desc_ret_item(&dc, &ac, &item, &shape);
        });
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.form));
        ASSERT_TRUE(r.exited);
        // The status alone would not tell the two kinds of failure apart, so the message is
        // searched for the routine's name and the number that differs between bad types and bad
        // forms.
        EXPECT_EQ(8, r.exit_status);
        EXPECT_NE(std::string::npos, r.err.find("for_desc_item")) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.line)) << r.err;
    }
}

// A keyword entry takes four bytes, against two for a plain item, and its keyword byte is signed:
// 200 is read as 200 - 256 = -56.
TEST(KeyDescRetItem, ReadsTheSignedKeywordByte) {
    KeywordList k;
    k.raw(IO_TYPE_INT4, IO_FORM_VALUE, 200, {7});
    const uint8_t *desc = k.desc();
    const uint64_t *args = k.args();
    io_item_rec item{};
    io_item_shape shape{};
    int32_t kw = 0;
    ASSERT_EQ(0u, for__key_desc_ret_item(&desc, &args, &item, &shape, &kw));
    EXPECT_EQ(-56, kw);
    EXPECT_EQ(k.desc() + 4, desc);
    // The terminator: the type byte itself is read as the keyword, and the
    // cursor ends two bytes into the entry.
    ASSERT_EQ(0u, for__key_desc_ret_item(&desc, &args, &item, &shape, &kw));
    EXPECT_EQ(IO_TYPE_END, item.type);
    // The end item is not consumed, so the byte taken as the keyword is its type code, 1. A caller
    // has to test the type before it uses the keyword.
    EXPECT_EQ(1, kw);
    EXPECT_EQ(k.desc() + 6, desc);
}

// Runs the two look-ahead routines one after the other on the same stream. The first only peeks,
// so the second starts from the same place.
TEST(DescLookAhead, SkipsZeroLengthItemsOfForms5To9) {
    char s[4] = "abc";
    int32_t v = 0;
    struct Case {
        const char *what;
        ItemStream s;
        int64_t mode;
        int test_result, zero_result;
        uint32_t type_after;   // type in the record after zero_length_item
    };
    std::vector<Case> cases;
    // As the reference lasts only until the next case is added, each stream is completed in the
    // same statement.
    auto add = [&](const char *what, int64_t mode, int t, int z, uint32_t type) -> ItemStream & {
        cases.push_back({what, ItemStream{}, mode, t, z, type});
        return cases.back().s;
    };
    add("data item first", 0, 0, 0, IO_TYPE_INT4).addr(IO_TYPE_INT4, &v).end();
    add("empty string, then data", 0, 0, 0, IO_TYPE_INT4).contig(IO_TYPE_CHARACTER, 0, s).addr(IO_TYPE_INT4, &v).end();
    add("empty section, then end of call", 0, 2, 1, IO_TYPE_END_CALL)
        .section(IO_TYPE_INT4, &v, std::vector<Dim>{{1, 0, 4}})
        .end_call()
        .end();
    // When nothing but empty items is left, the mode decides the answer: mode 1 gives 1 and mode 2
    // gives 0 for the same stream.
    add("only empty items, mode 1", 1, 1, 1, IO_TYPE_END).contig_elem(IO_TYPE_CHARACTER, 0, s, 0).end();
    add("only empty items, mode 2", 2, 0, 0, IO_TYPE_END).contig_elem(IO_TYPE_CHARACTER, 0, s, 0).end();
    // Emptiness counts only in the array forms. A zero-length string passed by address and length
    // is a real item and must not be skipped.
    add("a zero-length form-4 string is data", 0, 0, 0, IO_TYPE_CHARACTER).chars(s, 0).end();
    add("a non-empty string is data", 0, 0, 0, IO_TYPE_CHARACTER).contig(IO_TYPE_CHARACTER, 3, s).end();
    add("decoding failure", 0, 1, 1, 71).raw(71, IO_FORM_ADDR, {0}).end();
    // Decoding this item does not move the cursor, so a loop that skipped it as empty would meet
    // it again forever.
    add("no-data item in an array form does not stall", 0, 0, 0, IO_TYPE_NO_DATA).raw(IO_TYPE_NO_DATA, IO_FORM_CONTIG).end();
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint8_t *desc = c.s.desc();
        const uint64_t *args = c.s.args();
        EXPECT_EQ(c.test_result, for__desc_test_item(&desc, &args, c.mode));
        // The peek must restore both cursors even after passing over several empty items.
        EXPECT_EQ(c.s.desc(), desc);
        EXPECT_EQ(c.s.args(), args);
        io_item_rec item{};
        io_item_shape shape{};
        // Starts from a type that most rows do not expect, so a match shows that the record was
        // filled. In the decoding-failure row the expected type is this same 71.
        item.type = 71;
        EXPECT_EQ(c.zero_result, for__desc_zero_length_item(&desc, &args, &item, &shape, c.mode));
        EXPECT_EQ(c.type_after, item.type);
    }
}

}  // namespace
