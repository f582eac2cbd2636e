// Character relations, lexical intrinsics, assignment, concatenation and the
// search and trimming intrinsics, through the exported entries.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kestrin.h"
#include "support/child.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizer instrumentation makes every call much slower, so these builds run a tenth of the
// cases.
constexpr int kRandomCases = 100000;
#else
constexpr int kRandomCases = 1000000;
#endif

using S = std::string;

// The search and trim entries take 32-bit lengths, unlike the relations, which take 64-bit ones.
// The strings here are far too short for the cast to lose anything.
int32_t L(const S &s) { return static_cast<int32_t>(s.size()); }

TEST(CharRelations, BlankPaddingAndUnsignedBytes) {
    struct Case {
        S a, b;
        // Positive when a sorts after b, once the shorter operand is extended with blanks and
        // bytes are compared as unsigned. "ABC" against "ABC\1" is 1 because the pad blank (32) is
        // above CHAR(1), and "\xC8" (200) is above "A" (65).
        int sign;   // of a against b
    } cases[] = {
        {"ABC", "ABC  ", 0}, {"ABC", S("ABC\1", 4), 1}, {"AB", "ABC", -1}, {"\xC8", "A", 1},
        {"", "", 0},         {"", "   ", 0},         {"A", "", 1},         {S("\0", 1), "", -1},
        {"ABD", "ABC", 1},   {S(1000, ' ') + "x", S(1000, ' '), 1},
    };
    for (const auto &c : cases) {
        // The second pass exchanges the operands and negates the sign, so padding is exercised on
        // either side.
        for (int swap = 0; swap < 2; ++swap) {
            const S &a = swap ? c.b : c.a, &b = swap ? c.a : c.b;
            const int s = swap ? -c.sign : c.sign;
            const char *pa = a.data(), *pb = b.data();
            int64_t la = static_cast<int64_t>(a.size()), lb = static_cast<int64_t>(b.size());
            // These relations answer 1 or 0, so they can be compared with a C++ bool; the lexical
            // entries below use -1 for true.
            EXPECT_EQ(for_cpstr_gt(pa, la, pb, lb), s > 0) << a << "|" << b;
            EXPECT_EQ(for_cpstr_lt(pa, la, pb, lb), s < 0) << a << "|" << b;
            EXPECT_EQ(for_cpstr_eq(pa, la, pb, lb), s == 0) << a << "|" << b;
            EXPECT_EQ(for_cpstr_ne(pa, la, pb, lb), s != 0) << a << "|" << b;
            EXPECT_EQ(for_cpstr_ge(pa, la, pb, lb), s >= 0) << a << "|" << b;
            EXPECT_EQ(for_cpstr_le(pa, la, pb, lb), s <= 0) << a << "|" << b;
            // The order of this array is the numbering of the relation codes: 0 is GT, 1 LT, 2 EQ,
            // 3 NE, 4 GE and 5 LE.
            const int want[6] = {s > 0, s < 0, s == 0, s != 0, s >= 0, s <= 0};
            for (int code = 0; code < 6; ++code) EXPECT_EQ(for_cpstr(pa, la, pb, lb, code), want[code]);
        }
    }
    // Negative lengths are empty operands; null addresses with them are never read.
    EXPECT_EQ(for_cpstr_eq(nullptr, -5, "  ", 2), 1);
    EXPECT_EQ(for_cpstr_eq(nullptr, 0, nullptr, 0), 1);
}

TEST(CharRelations, OperandEndsAreNeverReadPast) {
    // Operands at the very end of a page-guarded buffer would fault; here the
    // sanitizer build catches any over-read of these heap blocks.
    for (size_t n = 0; n < 40; ++n) {
        // The two blocks differ by three blanks, so the longer tail has to be compared with
        // padding and not with bytes beyond the shorter block.
        std::vector<char> a(n, ' '), b(n + 3, ' ');
        EXPECT_EQ(for_cpstr_eq(a.data(), int64_t(n), b.data(), int64_t(n + 3)), 1);
        EXPECT_EQ(for_len_trim(a.data(), int32_t(n)), 0);
    }
}

TEST(CharRelations, BadRelationCodeIsMessage8) {
    // 6 is the first code past the valid 0 to 5. The call ends the process, hence the child, whose
    // error text must hold both the routine name and the number.
    auto r = kst::test::run_in_child([] { for_cpstr("A", 1, "A", 1, 6); });
    EXPECT_FALSE(r.exited && r.exit_status == 0);
    EXPECT_NE(r.err.find("for_f90str"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("647"), std::string::npos) << r.err;
}

TEST(Lexical, SignedBytesAndPadding) {
    // Bytes are signed here: 0xC8 counts as -56 and sorts below "A", the reverse of the relations
    // above. True is -1.
    EXPECT_EQ(for_lgt("\xC8", 1, "A", 1), 0);
    EXPECT_EQ(for_llt("\xC8", 1, "A", 1), -1);
    EXPECT_EQ(for_llt("", 0, "", 0), 0);
    EXPECT_EQ(for_lle("", 0, "", 0), -1);
    EXPECT_EQ(for_llt("A", 1, "A   ", 4), 0);
    EXPECT_EQ(for_lge("A", 1, "A   ", 4), -1);
    EXPECT_EQ(for_lgt("AB", 2, "A", 1), -1);
    EXPECT_EQ(for_llt("A", 1, "A\1", 2), 0);   // the pad blank is above CHAR(1)
    // The three-way compare takes both addresses and then both lengths. Only the sign of a nonzero
    // result is checked, so its size is not fixed by this test.
    EXPECT_GT(for__strncmp("A", "A\1", 1, 2), 0);
    EXPECT_LT(for__strncmp("A\1", "A", 2, 1), 0);
    EXPECT_EQ(for__strncmp("AB  ", "AB", 4, 2), 0);
    EXPECT_EQ(for_lle(nullptr, -3, "", 0), -1);
}

TEST(Assign, PaddingTruncationAndOverlap) {
    char d[6] = "#####";
    for_cpystr(d, 5, "AB", 2, 0);
    EXPECT_EQ(S(d, 5), "AB   ");
    // The last argument picks the fill: 0 pads with blanks, 1 with zero bytes.
    for_cpystr(d, 5, "AB", 2, 1);
    EXPECT_EQ(S(d, 5), S("AB\0\0\0", 5));
    for_cpystr(d, 2, "XYZ", 3, 0);
    EXPECT_EQ(S(d, 2), "XY");
    char s[] = "abcdefgh";
    // The source overlaps the destination two bytes on, so the move must act as if the source were
    // read first. A plain forward byte copy would reread its own output and leave "abababah".
    for_cpystr(s + 2, 5, s, 5, 0);   // overlapping move
    EXPECT_EQ(S(s), "ababcdeh");
    for_cpystr(d, -1, "Q", 1, 0);
    // An empty source may have a null address; the result is then padding alone.
    for_cpystr(d, 3, nullptr, 0, 0);
    EXPECT_EQ(S(d, 3), "   ");
}

TEST(Concat, PiecesCutPaddedAndOverlapping) {
    char s[6] = "ABCDE";
    // Both pieces lie inside the destination. Writing "CDE" straight to the front would destroy
    // the "AB" still needed for the second piece, so the old bytes must be kept until they are
    // used.
    for_concat_piece rot[2] = {{s + 2, 3}, {s, 2}};
    for_concat(rot, 2, s, 5);
    EXPECT_EQ(S(s, 5), "CDEAB");
    // With no pieces the destination is left as it was, not filled with blanks.
    for_concat(rot, 0, s, 5);
    EXPECT_EQ(S(s, 5), "CDEAB");

    char d[8];
    std::memset(d, '#', sizeof d);
    for_concat_piece two[2] = {{"abc", 3}, {"de", 2}};
    for_concat(two, 2, d, 7);
    EXPECT_EQ(S(d, 7), "abcde  ");
    // Cut at the destination length; the later piece is never read.
    for_concat_piece cut[2] = {{"abcdefgh", 8}, {nullptr, 1 << 30}};
    for_concat(cut, 2, d, 4);
    EXPECT_EQ(S(d, 4), "abcd");
    // Negative piece lengths are empty pieces.
    for_concat_piece neg[3] = {{"ab", 2}, {nullptr, -4}, {"c", 1}};
    for_concat(neg, 3, d, 4);
    EXPECT_EQ(S(d, 4), "abc ");

    // A long overlapping result goes through a heap temporary.
    S big(1000, 'x');
    // The alphabet repeats every 26 bytes and 500 is not a multiple of 26, so the second half
    // starts at 'g'. The two halves therefore differ, and a wrong order or an overwritten piece
    // shows.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
    S want = big.substr(500) + big.substr(0, 500);
    for_concat_piece halves[2] = {{big.data() + 500, 500}, {big.data(), 500}};
    for_concat(halves, 2, big.data(), 1000);
    EXPECT_EQ(big, want);
}

TEST(SmallIntrinsics, LenCharIcharSelectedKind) {
    EXPECT_EQ(for_length("abc", 3), 3);
    char c = 0;
    // 321 is 256 + 65: the stored character is the low byte, 'A', while the function returns the
    // whole code.
    int32_t code = 321;
    EXPECT_EQ(for_char(&c, 1, &code), 321);
    EXPECT_EQ(c, 'A');
    // The byte is read as unsigned, so 0xFF gives 255 and not -1.
    EXPECT_EQ(for_ichar("\xFF"), 255);
    EXPECT_EQ(for_ichar("A"), 65);
    struct {
        const char *name;
        int32_t want;
    } kinds[] = {{"ascii", 1}, {"DEFAULT  ", 1}, {"Default", 1}, {"ISO_10646", -1},
                 {" ASCII", -1}, {"ASC", -1}, {"ASCIIX", -1}, {"ascii    x", -1}};
    // Names match without regard to case and with trailing blanks ignored. Leading blanks, a
    // shortened name, or text after the blanks make the name unknown, which is -1.
    for (auto &k : kinds) EXPECT_EQ(for__selected_char_kind(k.name, L(k.name)), k.want) << k.name;
    EXPECT_EQ(for__selected_char_kind(nullptr, 5), -1);
}

TEST(Search, EdgeCases) {
    EXPECT_EQ(for_index("ABCABC", 6, "BC", 2), 2);
    EXPECT_EQ(for_index_ssll("ABCABC", "BC", 6, 2), 2);
    // The for_string_ entries count from 0 and return -1 for no match, where the others count from
    // 1 and return 0.
    EXPECT_EQ(for_string_index("ABCABC", 6, "BC", 2), 1);
    EXPECT_EQ(for_index_back("ABCABC", 6, "BC", 2), 5);
    EXPECT_EQ(for_f90_index("ABCABC", 6, "BC", 2, 1), 5);
    EXPECT_EQ(for_index("ABC", 3, "", 0), 1);
    // An empty substring matches at every position, so the backward search finds it just past the
    // end, at length + 1.
    EXPECT_EQ(for_index_back("ABC", 3, "", 0), 4);
    EXPECT_EQ(for_index("", 0, "A", 1), 0);
    EXPECT_EQ(for_string_index(nullptr, 0, "A", 1), -1);
    EXPECT_EQ(for_index("AB", 2, "ABC", 3), 0);
    EXPECT_EQ(for_index_back("AB", 2, "ABC", 3), 0);
    EXPECT_EQ(for_index_back("AAAAAB", 6, "AAB", 3), 4);
    // Matches may overlap: "ABAB" starts at 1, 3 and 5, and the backward search must report 5.
    EXPECT_EQ(for_index_back("ABABABAB", 8, "ABAB", 4), 5);
    EXPECT_EQ(for_index("ABC", -7, "A", 1), 0);

    // The second string is a set, not a substring: the first T or R is the R at 3, although "TR"
    // itself begins at 4.
    EXPECT_EQ(for_f90_scan("FORTRAN", 7, "TR", 2, 0), 3);
    EXPECT_EQ(for_f90_scan("FORTRAN", 7, "TR", 2, 1), 5);
    EXPECT_EQ(for_scan_back("FORTRAN", 7, "TR", 2), 5);
    EXPECT_EQ(for_string_search("FORTRAN", 7, "TR", 2), 2);
    EXPECT_EQ(for_f90_scan("ABC", 3, "", 0, 0), 0);
    // A negative length comes straight back as the result, as it does from for_len_trim below.
    EXPECT_EQ(for_scan_back("", -2, "A", 1), -2);

    EXPECT_EQ(for_f90_verify("ABBA", 4, "A", 1, 0), 2);
    EXPECT_EQ(for_f90_verify("ABBA", 4, "A", 1, 1), 3);
    EXPECT_EQ(for_verify_back("ABBA", 4, "A", 1), 3);
    // With an empty set no character belongs to it, so the first one found is at 1 going forward
    // and at 3 going back.
    EXPECT_EQ(for_f90_verify("ABC", 3, "", 0, 0), 1);
    EXPECT_EQ(for_f90_verify("ABC", 3, "", 0, 1), 3);
    EXPECT_EQ(for_f90_verify("", 0, "A", 1, 0), 0);
    EXPECT_EQ(for_string_verify("AAA", 3, "A", 1), -1);
}

// The naive definitions, 1-based, 0 when none.
int64_t naive_index(const S &s, const S &t, bool back) {
    // This guard has to come first: the sizes are unsigned, and the subtraction below would wrap
    // for a longer t.
    if (t.size() > s.size()) return 0;
    const size_t last = s.size() - t.size();
    if (!back) {
        for (size_t i = 0; i <= last; ++i)
            if (s.compare(i, t.size(), t) == 0) return int64_t(i + 1);
    } else {
        // The test decrements before the body runs, so i goes from last down to 0 and the unsigned
        // counter never wraps inside the loop.
        for (size_t i = last + 1; i-- > 0;)
            if (s.compare(i, t.size(), t) == 0) return int64_t(i + 1);
    }
    return 0;
}

int64_t naive_scan(const S &s, const S &set, bool back, bool verify) {
    for (size_t k = 0; k < s.size(); ++k) {
        size_t i = back ? s.size() - 1 - k : k;
        bool in = set.find(s[i]) != S::npos;
        // One test serves both searches: a scan stops at a byte in the set, a verify at a byte
        // outside it.
        if (in != verify) return int64_t(i + 1);
    }
    return 0;
}

TEST(Search, EqualsNaiveReferenceOnRandomCases) {
    // The fixed seed gives the same sequence on every run, so a failing case can be reproduced.
    std::mt19937_64 rng(20261231);
    auto text = [&](size_t n, int alphabet) {
        S s(n, ' ');
        for (auto &c : s) c = static_cast<char>(alphabet == 256 ? rng() % 256 : 'a' + rng() % unsigned(alphabet));
        return s;
    };
    // Small alphabets make repeats and partial matches frequent, with 1 giving runs of a single
    // letter; 256 covers every byte value, zero bytes and those above 127 included.
    const int alphabets[] = {1, 2, 3, 26, 256};
    for (int i = 0; i < kRandomCases; ++i) {
        const int alphabet = alphabets[i % 5];
        const size_t n = rng() % 301;
        S s = text(n, alphabet);
        S t;
        // Mostly short substrings, often taken from the string itself.
        size_t m = (rng() % 4 == 0) ? rng() % 301 : rng() % 9;
        if (rng() % 2 && m <= n) {
            size_t at = n == m ? 0 : rng() % (n - m + 1);
            t = s.substr(at, m);
            // Changing one byte of a copied substring makes a near miss, which differs from the
            // text at a single place. The new byte may equal the old, so the naive search still
            // decides what is expected.
            if (m && rng() % 3 == 0) t[rng() % m] = static_cast<char>(alphabet == 256 ? rng() % 256 : 'a' + rng() % unsigned(alphabet));
        } else {
            t = text(m, alphabet);
        }
        const S set = text(rng() % 6, alphabet);
        for (int back = 0; back < 2; ++back) {
            // ASSERT, unlike EXPECT, stops the test at the first mismatch instead of printing one
            // for each of the many cases left.
            ASSERT_EQ(for_f90_index(s.data(), L(s), t.data(), L(t), back), t.empty() ? (back ? int64_t(n + 1) : 1)
                                                                                    : naive_index(s, t, back))
                << "index " << back << " [" << s << "] [" << t << "]";
            ASSERT_EQ(for_f90_scan(s.data(), L(s), set.data(), L(set), back), naive_scan(s, set, back, false))
                << "scan " << back;
            int64_t v = naive_scan(s, set, back, true);
            ASSERT_EQ(for_f90_verify(s.data(), L(s), set.data(), L(set), back), v) << "verify " << back;
        }
    }
}

TEST(Trim, LenTrimTrimAdjust) {
    EXPECT_EQ(for_len_trim(S(17, ' ').data(), 17), 0);
    EXPECT_EQ(for_len_trim(("A" + S(15, ' ')).data(), 16), 1);
    // Only the blank is trimmed: a tab, and a zero byte in the next check, count as text.
    EXPECT_EQ(for_len_trim("A\t", 2), 2);
    EXPECT_EQ(for_len_trim(S("A\0", 2).data(), 2), 2);
    EXPECT_EQ(for_len_trim(nullptr, 0), 0);
    EXPECT_EQ(for_len_trim(nullptr, -4), -4);
    std::vector<size_t> sizes;
    for (size_t n = 0; n < 200; ++n) sizes.push_back(n);
    for (size_t n : {255, 256, 257, 300, 383, 384, 385, 511, 1024, 1500}) sizes.push_back(n);
    for (size_t n : sizes) {
        // The single 'x' moves through the start, the middle and the last places. For lengths over
        // 130, n - 129 leaves exactly 128 blanks after it. An empty string yields position 0
        // throughout, which the checks below allow for.
        for (size_t at : {size_t(0), n / 3, n / 2, n > 130 ? n - 129 : 0, n > 1 ? n - 2 : 0, n ? n - 1 : 0}) {
            S s(n, ' ');
            if (n) s[at] = 'x';
            EXPECT_EQ(for_len_trim(s.data(), L(s)), n ? int32_t(at + 1) : 0);
            S d(n, '#');
            for_adjustl(d.data(), 0, s.data(), L(s));
            // Leading blanks move to the end and the length stays the same: "  x  ", with at = 2,
            // becomes "x" and four blanks.
            S want = n ? s.substr(at) + S(at, ' ') : S();
            EXPECT_EQ(d, want) << n << " " << at;
        }
    }
    char buf[8] = "#######";
    EXPECT_EQ(for_trim(buf, 0, "ab  ", 4), 2);
    // Just the two kept characters are copied, so the '#' after them must survive; the result is
    // the trimmed length.
    EXPECT_EQ(S(buf, 3), "ab#");
    EXPECT_EQ(for_trim(buf, 0, "    ", 4), 0);

    S s = "  AB";
    // Source and destination are the same buffer here, so the text has to be moved as an
    // overlapping copy before the freed end is blanked.
    for_adjustl(s.data(), 0, s.data(), 4);
    EXPECT_EQ(s, "AB  ");
    for_adjustr(s.data(), 0, s.data(), 4);
    EXPECT_EQ(s, "  AB");
    S blanks(5, ' '), out(5, '#');
    // With no text to align, the whole result is blanks in both directions.
    for_adjustl(out.data(), 0, blanks.data(), 5);
    EXPECT_EQ(out, blanks);
    for_adjustr(out.data(), 0, blanks.data(), 5);
    EXPECT_EQ(out, blanks);

    char z[16];
    // This one trims both ends, keeps the inner blank and ends the result with a zero byte, so the
    // buffer needs room for one byte more than the text.
    for__trim("  a b  ", 7, z);
    EXPECT_STREQ(z, "a b");
    for__trim("   ", 3, z);
    EXPECT_STREQ(z, "");
    for__trim(nullptr, 0, z);
    EXPECT_STREQ(z, "");
}

}  // namespace
