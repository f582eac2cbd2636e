// The format compiler's output item by item, its refusals, and the
// interpreter's walk over compiled formats (groups, reversion, modes,
// tabbing and variable format expressions) on a bare unit block.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "for_core.h"
#include "for_io.h"
#include "formatted/for_fmt.h"
#include "lub.h"

namespace {

// One compiled item in decoded form. The size is worked out by the decoder and takes part in the
// comparison, so a wrong item length fails a test even when the operands agree.
struct Item {
    int code;
    int size;
    uint64_t op1, op2;
    int op3, op4;
    std::string text;   // literals
    bool operator==(const Item &o) const = default;
};

std::ostream &operator<<(std::ostream &os, const Item &i) {
    return os << "{" << i.code << " size " << i.size << " r " << i.op1 << " w " << i.op2 << " d " << i.op3
              << " e " << i.op4 << " '" << i.text << "'}";
}

// The descriptor carries a length, so the text needs no terminator. On success the caller owns
// *out and releases it with for__free_vm.
int compile(const std::string &text, uint8_t **out) {
    fmt_text_desc d{static_cast<int64_t>(text.size()), text.data()};
    return for__format_compiler(&d, out, 0);
}

// The items of a compiled format, from start to end.
std::vector<Item> items(const std::string &text) {
    uint8_t *f = nullptr;
    // This check does not end the function, so a refused text leaves f null and yields an empty
    // vector.
    EXPECT_EQ(compile(text, &f), 0) << text;
    std::vector<Item> v;
    if (!f) return v;
    const uint8_t *p = f;
    for (;;) {
        Item it{p[0], 0, 0, 0, 0, 0, {}};
        if (p[0] == FC_LIT) {
            uint16_t n;
            std::memcpy(&n, p + 2, 2);
            it.text.assign(reinterpret_cast<const char *>(p + 4), n);
            // A literal has a 4-byte head with a 16-bit length, then its text padded to a multiple
            // of four: 3 characters take 4 + 4 = 8 bytes, 5 take 4 + 8 = 12.
            it.size = 4 + (n + 3) / 4 * 4;
        } else if (p[0] == FC_DT_RT) {
            std::memcpy(&it.op1, p + 8, 8);
            const char *t = reinterpret_cast<const char *>(p + 16);
            it.text = std::string(t) + "|" + std::string(t + std::strlen(t) + 1);
            const int64_t lt = static_cast<int64_t>(std::strlen(t));
            const int64_t lv = static_cast<int64_t>(std::strlen(t + lt + 1));
            // Two terminated strings follow the 16-byte head, and 5 is their two terminators plus
            // 3 for rounding up to four. For "name" and "1, -2 ,+3" that is (4 + 9 + 5) & ~3 = 16,
            // so the item takes 32 bytes.
            it.size = static_cast<int>(16 + ((lt + lv + 5) & ~3));
        } else {
            it.op4 = p[2];
            it.op3 = p[3];
            // Wide items hold 64-bit operands in 24 bytes and short ones 32-bit operands in 12.
            // The flag must be read before the step to the next item, or the walk loses its place.
            if (p[1] & FMT_WIDE) {
                std::memcpy(&it.op1, p + 8, 8);
                std::memcpy(&it.op2, p + 16, 8);
                it.size = 24;
            } else {
                uint32_t a, b;
                std::memcpy(&a, p + 4, 4);
                std::memcpy(&b, p + 8, 4);
                it.op1 = a;
                it.op2 = b;
                it.size = 12;
            }
        }
        v.push_back(it);
        // The end item is stored before the loop stops, so each expected list finishes with S(2).
        if (p[0] == FC_END) break;
        p += it.size;
    }
    for__free_vm(f);
    return v;
}

// Builds an expected item with operands in the order repeat, width, digits, exponent digits. The
// default size is that of a short item; wide ones must pass 24.
Item S(int code, uint64_t r = 0, uint64_t w = 0, int d = 0, int e = 0, int size = 12) {
    return {code, size, r, w, d, e, {}};
}
Item L(const std::string &t) { return {FC_LIT, static_cast<int>(4 + (t.size() + 3) / 4 * 4), 0, 0, 0, 0, t}; }

TEST(FormatCompiler, ItemLayouts) {
    using V = std::vector<Item>;
    EXPECT_EQ(items("(I5)"), (V{S(1), S(37, 1, 5, 1), S(2)}));
    // Code 3 opens a group with its repeat count and code 4 closes it. A slash without a count
    // stores 0, while 2/ further down stores 2.
    EXPECT_EQ(items("(3(A,I3)/)"), (V{S(1), S(3, 3), S(19, 1), S(37, 1, 3, 1), S(4), S(18, 0), S(2)}));
    EXPECT_EQ(items("(E12.4E3)"), (V{S(1), S(32, 1, 12, 4, 3), S(2)}));
    EXPECT_EQ(items("(E12.4)"), (V{S(1), S(31, 1, 12, 4), S(2)}));
    EXPECT_EQ(items("(G0)"), (V{S(1), S(35, 1, 0), S(2)}));
    EXPECT_EQ(items("(G0.3)"), (V{S(1), S(35, 1, 0, 3), S(2)}));
    // The scale factor sits in the second operand as a 64-bit two's complement number, so -2 needs
    // the wide form.
    EXPECT_EQ(items("(-2PF10.3)"),
              (V{S(1), S(10, 0, static_cast<uint64_t>(-2), 0, 0, 24), S(33, 1, 10, 3), S(2)}));
    EXPECT_EQ(items("(5000000000X)"), (V{S(1), S(11, 5000000000ull, 0, 0, 0, 24), S(2)}));
    // A doubled apostrophe ends one literal item just after the apostrophe it stands for, and the
    // rest becomes a second item.
    EXPECT_EQ(items("('it''s')"), (V{S(1), L("it'"), L("s"), S(2)}));
    EXPECT_EQ(items("('')"), (V{S(1), S(2)}));
    EXPECT_EQ(items("(A'x')"), (V{S(1), S(19, 1), L("x"), S(2)}));
    EXPECT_EQ(items("(3Habc)"), (V{S(1), L("abc"), S(2)}));
    // A repeat count of 0 on a group is stored as 1, while 0 before an edit descriptor is refused,
    // as (0I5) shows below.
    EXPECT_EQ(items("(0(I5))"), (V{S(1), S(3, 1), S(37, 1, 5, 1), S(4), S(2)}));
    EXPECT_EQ(items("  (I5) garbage"), (V{S(1), S(37, 1, 5, 1), S(2)}));
    // Blanks inside a number are skipped, so 1 2X moves 12 columns, and letters count in either
    // case.
    EXPECT_EQ(items("(1 2X, t 5, tl2, TR3)"), (V{S(1), S(11, 12), S(12, 0, 5), S(13, 0, 2), S(14, 0, 3), S(2)}));
    EXPECT_EQ(items("(SP,SS,S,BN,BZ,RU,RC,DC,DP,Q,$,:,\\)"),
              (V{S(1), S(7), S(8), S(9), S(5), S(6), S(108), S(112), S(114), S(115), S(15), S(16), S(17),
                 S(16), S(2)}));
    EXPECT_EQ(items("(2EN12.3,ES10.2E3,EX20.5,B8.3,Z0,O4,L2,A10,D9.2,2/)"),
              (V{S(1), S(47, 2, 12, 3), S(51, 1, 10, 2, 3), S(120, 1, 20, 5), S(45, 1, 8, 3), S(42, 1, 0, 1),
                 S(40, 1, 4, 1), S(38, 1, 2), S(29, 1, 10), S(30, 1, 9, 2), S(18, 2), S(2)}));
    // An unlimited group is an ordinary group whose count is INT64_MAX, which only a wide item can
    // hold. Index 2 follows the start item and I5.
    EXPECT_EQ(items("(I5,*(I3,:,','))")[2], S(3, INT64_MAX, 0, 0, 0, 24));
    const V dt = items("(2DT'name'(1, -2 ,+3), DT)");
    ASSERT_EQ(dt.size(), 4u);
    EXPECT_EQ(dt[1].code, FC_DT_RT);
    EXPECT_EQ(dt[1].op1, 2u);
    EXPECT_EQ(dt[1].text, "name|1, -2 ,+3");
    EXPECT_EQ(dt[2].text, "|");
    // Literals longer than an item holds are split, not cut.
    const std::string big(70000, 'q');
    const V lit = items("('" + big + "')");
    // The 16-bit length reaches 65535, so 70000 characters need two literal items between start
    // and end.
    ASSERT_EQ(lit.size(), 4u);
    EXPECT_EQ(lit[1].text.size() + lit[2].text.size(), big.size());
}

// Rows with status 0 sit beside refused neighbours to pin the limits: scale -128 passes and -129
// fails, 255 digits pass and 256 fail. Status 181 is for an unlimited group without a data edit
// descriptor; an item after such a group gives 62.
TEST(FormatCompiler, Refusals) {
    struct Case {
        const char *text;
        int rc;
    } cases[] = {
        {"(E12)", 62}, {"(F10)", 62}, {"(G10)", 62}, {"(EX)", 62}, {"(EX10)", 62}, {"(0X)", 62},
        {"(0I5)", 62}, {"(I5", 62}, {"I5", 62}, {"   ", 62}, {"", 62}, {"(5Habc", 62},
        {"(T5X)", 62}, {"(T)", 62}, {"(*(I3),I5)", 62}, {"(*())", 181}, {"(*(1X))", 181},
        {"(I5,*('x'))", 181}, {"(((((((((I5)))))))))", 62}, {"(I5.)", 62}, {"(I5.x)", 62},
        {"(F10.3E2)", 62}, {"(RX)", 62}, {"(2P3)", 62}, {"(+I5)", 62}, {"(I5,)", 0},
        {"(-P)", 62}, {"(200P)", 62}, {"(-129PF5.1)", 62}, {"(-128PF5.1)", 0}, {"(127P)", 0},
        {"(E12.300)", 62}, {"(I5.256)", 62}, {"(I5.255)", 0}, {"(A99999999999)", 62},
        {"(99999999999999999999X)", 62}, {"(DT'ab)", 62}, {"(DT(1,)", 62}, {"(DT(x))", 62},
        {"(DTx)", 62}, {"(#)", 62}, {"((((((((I5))))))))", 0}, {"(/2)", 62},
    };
    for (const Case &c : cases) {
        // A marker that is no real pointer shows whether a refused text wrote to the output; it
        // must never be freed.
        uint8_t *f = reinterpret_cast<uint8_t *>(1);
        EXPECT_EQ(compile(c.text, &f), c.rc) << c.text;
        if (c.rc == 0) for__free_vm(f);
        else EXPECT_EQ(f, reinterpret_cast<uint8_t *>(1)) << "nothing stored for " << c.text;
    }
}

TEST(FormatCompiler, GroupsBeyondSixteenBitOffsetsCompile) {
    const std::string lit(70000, 'x');
    // The literal stands once before the group and once after it, so distances in both directions
    // exceed 65535 bytes.
    for (const std::string &text : {"('" + lit + "',(I3))", "((I3),'" + lit + "')"}) {
        uint8_t *f = nullptr;
        ASSERT_EQ(compile(text, &f), 0);
        for__free_vm(f);
    }
}

// ---- the interpreter ----

class Walk : public ::testing::Test {
protected:
    // Tests also call this by hand to start over, so it must free the previous format; TearDown
    // releases just the last one. The record is blank and the position is at its first column.
    void SetUp() override {
        if (f_) for__free_vm(f_);   // tests that start over
        f_ = nullptr;
        std::memset(&b_, 0, sizeof b_);
        std::memset(&s_, 0, sizeof s_);
        std::memset(rec_, ' ', sizeof rec_);
        b_.lub_a_fmt_isb = &s_;
        b_.lub_q_unit = -5;
        b_.lub_b_stmt_kind = 4;
        b_.lub_a_buffer = rec_;
        b_.lub_q_buffer_size = sizeof rec_;
        b_.lub_a_rec_base = rec_;
        b_.lub_a_rec_start = rec_;
        b_.lub_a_data_end = rec_ + 40;
        b_.lub_a_stmt_block = &blk_;
        s_.fisb_a_lub = &b_;
    }
    void TearDown() override {
        if (f_) for__free_vm(f_);
    }
    void use(const std::string &text) {
        ASSERT_EQ(compile(text, &f_), 0);
        s_.fisb_a_fmt_cur = f_;
    }
    // Codes (with widths) of the next n stops.
    std::string stops(int n) {
        // Each stop is one interpreter call, giving the code and, unless it is 0, the width; the
        // bare 2 is the end of the format. A nonzero status ends the string as "rc62", for
        // example.
        std::string out;
        for (int i = 0; i < n; ++i) {
            if (int rc = for__interp_fmt(&b_)) return out + "rc" + std::to_string(rc);
            out += std::to_string(s_.fisb_b_code);
            if (s_.fisb_q_width) out += "w" + std::to_string(s_.fisb_q_width);
            out += " ";
        }
        return out;
    }
    int64_t col() const { return b_.lub_a_rec_start - b_.lub_a_rec_base; }

    lub b_;
    fmt_isb s_;
    io_stmt_block blk_{};
    char rec_[64];
    uint8_t *f_ = nullptr;
};

TEST_F(Walk, ReversionGoesBackToTheLastTopLevelGroup) {
    use("(I5,2(A3,F6.2))");
    // After I5 and two rounds of the group comes the end stop; the next call resumes at A3, so I5
    // is not used again.
    EXPECT_EQ(stops(7), "37w5 29w3 33w6 29w3 33w6 2 29w3 ");
    SetUp();
    use("(I5,(A3),F6.2)");
    EXPECT_EQ(stops(6), "37w5 29w3 33w6 2 29w3 33w6 ");
    SetUp();
    use("(I2)");
    // Without an inner group, reversion starts the whole format again.
    EXPECT_EQ(stops(3), "37w2 2 37w2 ");
    EXPECT_TRUE(s_.fisb_b_state & FISB_DATA_SEEN);
}

TEST_F(Walk, ModesAndTabbing) {
    use("(2(SP,1P,RU,DC),T10,TL20,X,5X,TR2,I1)");
    // One call works through all the control items and returns at I1, the first item that needs
    // data.
    EXPECT_EQ(stops(1), "37w1 ");
    EXPECT_TRUE(s_.fisb_b_modes & FISB_SP);
    EXPECT_EQ(s_.fisb_b_scale, 1);
    EXPECT_EQ(s_.fisb_b_round, 1);
    EXPECT_TRUE(s_.fisb_w_edit & FISB_E_DC);
    // T10 gives offset 9, TL20 stops at 0, then X, 5X and TR2 add 1 + 5 + 2 = 8.
    EXPECT_EQ(col(), 8);   // TL stops at column 1
    SetUp();
    use("(T0,I1,T500,I1)");
    EXPECT_EQ(stops(1), "37w1 ");
    EXPECT_EQ(col(), 0);   // T0 acts as T1
    EXPECT_EQ(stops(1), "37w1 ");
    EXPECT_LE(b_.lub_a_rec_start, rec_ + sizeof rec_);   // never past the buffer
}

TEST_F(Walk, VariableFormatExpressions) {
    // (<n>X, I<w>): a compiled format from the compiler with two references.
    int32_t n = 3, w = 4;
    uint64_t frame[2] = {reinterpret_cast<uint64_t>(&n), reinterpret_cast<uint64_t>(&w)};
    blk_.io_a_vfe_frame = frame;
    // Start and end take 12 bytes each. An item with expressions takes 28: its 12-byte body, then
    // 16 bytes of references, where the first operand's is at offset 12 and the second's at 16.
    // The bits in byte 1 tell which operands come from references.
    uint8_t f[12 + 28 + 28 + 12] = {};
    uint8_t *p = f;
    p[0] = FC_START;
    p += 12;
    p[0] = FC_X;
    p[1] = 0x01;
    // The low bits pick the frame slot: 0 is the address of n, 1 that of w.
    const uint32_t ref_n = 0u | (3u << 16) | (9u << 24), ref_w = 1u | (3u << 16) | (9u << 24);
    std::memcpy(p + 12, &ref_n, 4);
    p += 28;
    p[0] = FC_IW;
    p[1] = 0x02;
    std::memcpy(p + 4, "\x01\0\0\0", 4);
    std::memcpy(p + 12 + 4, &ref_w, 4);
    p += 28;
    p[0] = FC_END;
    s_.fisb_a_fmt_cur = f;
    // Held: stops in front of the first expression without using it.
    s_.fisb_b_flags |= FISB_VFE_HOLD;
    EXPECT_EQ(for__interp_fmt(&b_), 0);
    EXPECT_TRUE(s_.fisb_b_flags & FISB_VFE_SEEN);
    // The position stays on the X item, so once the hold is cleared the same item is used in full:
    // n = 3 moves three columns and w = 4 becomes the width.
    EXPECT_EQ(s_.fisb_a_fmt_cur, f + 12);
    s_.fisb_b_flags &= static_cast<uint8_t>(~FISB_VFE_HOLD);
    EXPECT_EQ(stops(1), "36w4 ");
    EXPECT_EQ(col(), 3);
    // Values out of range are refused whenever they are used.
    for (auto [nv, wv, rc] : {std::tuple{-1, 4, 68}, {0, 4, 0}, {3, -1, 68}, {3, 0, 0}}) {
        n = nv;
        w = wv;
        // The call before has moved both the format position and the record position, so both go
        // back first.
        s_.fisb_a_fmt_cur = f;
        b_.lub_a_rec_start = rec_;
        s_.fisb_b_flags |= FISB_VFE_UNCHECKED;
        EXPECT_EQ(for__interp_fmt(&b_), rc) << nv << " " << wv;
    }
    // The frame is local to this test, so the block must not keep its address.
    blk_.io_a_vfe_frame = nullptr;
}

TEST_F(Walk, UnknownCodesAre62) {
    uint8_t f[16] = {FC_START, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 53, 0, 0, 0};  // short form of code 0
    s_.fisb_a_fmt_cur = f;
    EXPECT_EQ(for__interp_fmt(&b_), 62);
    SetUp();
    // The compiler accepts this text, as use() checks, and the refusal comes from the interpreter.
    use("(G0.3E2)");
    EXPECT_EQ(for__interp_fmt(&b_), 62);
}

}  // namespace
