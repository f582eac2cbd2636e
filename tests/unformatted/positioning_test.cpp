// BACKSPACE, ENDFILE and REWIND on unformatted sequential files: files
// gfortran wrote (little- and big-endian length words, records split into
// subrecords), and every layout the library writes itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "uf_unit.h"

using namespace kst::test;
using namespace kst::test::uf;
using std::string;

namespace {

// Runs positioning statements against real files in a temporary directory and judges them by the
// record the next READ delivers, by the status it returns, or by the file's raw bytes. The unit's
// position and its end-of-file condition carry over from one call to the next, so adding or
// removing a single READ or BACKSPACE shifts the expectations after it. The tests loop over tables
// of layouts, byte orders or damaged files, and each pass opens unit 10 and closes it again so
// that the next can reuse the number.
class UfPositioning : public TempDirTest {
protected:
    // The statement block is new for each call, so only the unit carries state between statements.
    // The control word is kCtl even where the unit was opened with another one, as in the
    // byte-blocked layout, so the step back has to take the layout from the open unit.
    static int backspace(int unit) {
        StmtBlock blk;
        return for_backspace(blk, unit, kCtl);
    }
    // Passes plain kCtl as well: whether ENDFILE cuts the file or also writes an end record has to
    // follow from the control word given at OPEN, not from this call.
    static int endfile(int unit) {
        StmtBlock blk;
        return for_endfile(blk, unit, kCtl);
    }
    // The tests open a copy, so nothing they do to the unit can change the fixture in the source
    // tree. Returns the path of the copy.
    string copy_fixture(const char *name) {
        const string bytes = read_file(string(KESTRIN_SOURCE_DIR) + "/tests/fixtures/unformatted/" + name);
        dir.write(name, bytes);
        return dir.file(name);
    }
};

// The first item of each record of the gfortran files (uf_write.f90 seq):
// 42, 1_8, nothing, 0.25d0, -7.  "" when the read failed.
string first_item(int unit, int record) {
    ItemStream s;
    int32_t i4 = 0;
    int64_t i8 = 0;
    double r8 = 0;
    switch (record) {
    case 1: case 5: s.addr(IO_TYPE_INT4, &i4); break;
    case 2: s.addr(IO_TYPE_INT8, &i8); break;
    case 4: s.addr(IO_TYPE_REAL8, &r8); break;
    // Record 3 has no data, so the list stays empty and the READ merely passes over the record.
    default: break;
    }
    const int rc = read_seq(unit, s.end(), CtlWord(kCtl).end());
    // A failed read comes back as its status in angle brackets. With the END= bit set in the
    // control word, end of file is "<-1>", which no record's value can be mistaken for.
    if (rc != 0) return "<" + std::to_string(rc) + ">";
    switch (record) {
    case 1: case 5: return std::to_string(i4);
    case 2: return std::to_string(i8);
    case 4: return std::to_string(r8);
    default: return "empty";
    }
}

// Indexed by record number, so entry 0 is only a filler. The real is spelled "0.250000" because
// std::to_string prints six decimals.
const char *const kExpect[] = {"", "42", "1", "empty", "0.250000", "-7"};

TEST_F(UfPositioning, BackspaceOverFilesGfortranWrote) {
    struct Case {
        const char *file;
        Keys keys;
    } cases[] = {
        {"seq_le.bin", {{FOR_KW_FORM, "UNFORMATTED"}}},
        {"seq_be.bin", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_CONVERT, "BIG_ENDIAN"}}},
        {"seq_sub64.bin", {{FOR_KW_FORM, "UNFORMATTED"}}},  // 64-byte subrecords
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const string path = copy_fixture(c.file);
        const string before = read_file(path);
        ASSERT_EQ(open_file(10, path, c.keys), 0);
        ASSERT_EQ(backspace(10), 0);  // at the start: nothing moves
        // Reading a record, stepping back and reading it again leaves the unit just after record
        // r, which is where the next round expects to start.
        for (int r = 1; r <= 5; ++r) {
            EXPECT_EQ(first_item(10, r), kExpect[r]) << r;
            ASSERT_EQ(backspace(10), 0);
            EXPECT_EQ(first_item(10, r), kExpect[r]) << r;
        }
        // END: the first BACKSPACE clears the condition, the next steps back.
        EXPECT_EQ(first_item(10, 3), "<-1>");
        ASSERT_EQ(backspace(10), 0);
        // Getting END again shows that the BACKSPACE took back only the condition; had it also
        // moved, record 5 would be read here instead.
        EXPECT_EQ(first_item(10, 3), "<-1>");
        // The END just met is pending again, so the first of these five calls only clears it and
        // the other four step over records 5, 4, 3 and 2. The single call after the loop steps
        // over record 1.
        for (int r = 5; r >= 1; --r) ASSERT_EQ(backspace(10), 0);
        ASSERT_EQ(backspace(10), 0);
        EXPECT_EQ(first_item(10, 1), "42");
        EXPECT_EQ(first_item(10, 2), "1");
        EXPECT_EQ(first_item(10, 3), "empty");
        EXPECT_EQ(first_item(10, 4), "0.250000");
        // From behind record 4 the two steps cross records 4 and 3. The second one has to cross a
        // record whose two length words have no data between them.
        ASSERT_EQ(backspace(10), 0);
        ASSERT_EQ(backspace(10), 0);
        EXPECT_EQ(first_item(10, 3), "empty");
        ASSERT_EQ(close_file(10), 0);
        // Reading and stepping back must leave the file as it was, through CLOSE as well.
        EXPECT_EQ(read_file(path), before);
    }
}

// The same ctl must go to OPEN, READ and WRITE, since it selects the byte-blocked layout. A
// nonzero recl makes the test open with open_recl instead of open_file.
struct Layout {
    const char *name;
    Keys keys;
    int64_t recl;    // 0: no RECL=
    uint64_t ctl;    // of the OPEN
};

// Writes records, steps back over them as soon as they are written and
// after reading them, and replaces the last two.
TEST_F(UfPositioning, BackspaceOverEveryLayout) {
    const uint64_t bb = CtlWord(kCtl).bit(29);  // the byte-blocked layout
    const std::vector<Layout> layouts = {
        {"variable", {{FOR_KW_FORM, "UNFORMATTED"}}, 0, kCtl},
        {"variable_big_endian", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_CONVERT, "BIG_ENDIAN"}}, 0, kCtl},
        {"variable_buffered", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_BUFFERED, "YES"}}, 0, kCtl},
        {"segmented", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_RECORDTYPE, "SEGMENTED"}}, 0, kCtl},
        {"segmented_short_segments", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_RECORDTYPE, "SEGMENTED"}}, 8, kCtl},
        {"fixed", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_RECORDTYPE, "FIXED"}}, 100, kCtl},
        {"stream_lf", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_RECORDTYPE, "STREAM_LF"}}, 0, kCtl},
        {"byte_blocked", {{FOR_KW_FORM, "UNFORMATTED"}}, 0, bb},
    };
    // The lengths are chosen to split records: 300 bytes fill blocks of 128, 128 and 44 in the
    // byte-blocked layout, and 129 is one byte over a block. All fit the fixed layout, where
    // RECL=100 means 400 bytes. The last string is kept for the replacement in the second half.
    const std::vector<string> recs = {"abc", string(300, 'q'), "wxyz", string(129, 'z')};
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.name);
        const string path = dir.file(string(l.name) + ".bin");
        ASSERT_EQ(l.recl ? open_recl(10, path, l.keys, l.recl, l.ctl) : open_file(10, path, l.keys, l.ctl), 0);
        auto put = [&](const string &r) {
            ItemStream s;
            s.chars(r.data(), static_cast<int64_t>(r.size()));
            return write_seq(10, s.end(), l.ctl);
        };
        // The buffer starts as question marks, so bytes the READ did not deliver show up in the
        // comparison. A failure returns the status as text, and asking for fewer bytes than the
        // record has passes over the rest.
        auto get = [&](size_t n) {
            string got(n, '?');
            ItemStream s;
            s.chars(got.data(), static_cast<int64_t>(n));
            const int rc = read_seq(10, s.end(), CtlWord(l.ctl).end());
            return rc == 0 ? got : "<" + std::to_string(rc) + ">";
        };
        // BACKSPACE follows the WRITE directly, while the record may still be in a buffer. Reading
        // it again puts the unit behind it, so the next put appends and does not overwrite.
        for (size_t i = 0; i < 3; ++i) {
            ASSERT_EQ(put(recs[i]), 0);
            ASSERT_EQ(backspace(10), 0);
            EXPECT_EQ(get(recs[i].size()), recs[i]) << i;
        }
        ASSERT_EQ(rewind_unit(10), 0);
        // Taken after REWIND, when the buffered layout's records must be in the file too;
        // otherwise the comparison after CLOSE would fail.
        const string file = read_file(path);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(get(recs[i].size()), recs[i]) << i;
        EXPECT_EQ(get(1), "<-1>");
        ASSERT_EQ(backspace(10), 0);
        // The END condition was cleared just before, so the unit stands behind the third record.
        // Each round steps before record i, reads it and steps before it again, which leaves the
        // unit at the start of the file after i = 0.
        for (int i = 2; i >= 0; --i) {
            ASSERT_EQ(backspace(10), 0);
            EXPECT_EQ(get(recs[i].size()), recs[i]) << i;
            ASSERT_EQ(backspace(10), 0);
        }
        ASSERT_EQ(backspace(10), 0);  // before the first record already
        EXPECT_EQ(get(3), "abc");
        ASSERT_EQ(close_file(10), 0);
        EXPECT_EQ(read_file(path), file);

        // A WRITE after BACKSPACE replaces the record and ends the file.
        ASSERT_EQ(l.recl ? open_recl(10, path, l.keys, l.recl, l.ctl) : open_file(10, path, l.keys, l.ctl), 0);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(get(recs[i].size()), recs[i]) << i;
        // The loop stopped after the third record without meeting END, so both calls move: over
        // "wxyz" and then over the 300 q's. The WRITE therefore lands right behind "abc".
        ASSERT_EQ(backspace(10), 0);
        ASSERT_EQ(backspace(10), 0);
        ASSERT_EQ(put(recs[3]), 0);
        ASSERT_EQ(rewind_unit(10), 0);
        EXPECT_EQ(get(3), "abc");
        EXPECT_EQ(get(recs[3].size()), recs[3]);
        // "wxyz" came after the replaced record and must be gone, even though the new record is
        // shorter than the old one.
        EXPECT_EQ(get(1), "<-1>");
        ASSERT_EQ(close_file(10), 0);
    }
}

// Many records, many buffers: steps back from the end of the file to its
// start, through the buffer and then the file before it.
TEST_F(UfPositioning, BackspaceThroughAFileLargerThanTheBuffer) {
    const std::vector<Layout> layouts = {
        {"variable", {{FOR_KW_FORM, "UNFORMATTED"}}, 0, kCtl},
        {"segmented", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_RECORDTYPE, "SEGMENTED"}}, 0, kCtl},
        {"fixed", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_RECORDTYPE, "FIXED"}}, 20, kCtl},
        {"stream_lf", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_RECORDTYPE, "STREAM_LF"}}, 0, kCtl},
    };
    constexpr int kRecords = 3000;
    // Gives 8 characters that identify the record plus 0 to 60 p's, so at most 68, which fits the
    // 80 bytes of the fixed layout's RECL=20. The varying lengths mean that a step back cannot
    // rely on a constant distance; the 3000 texts add up to 113725 bytes.
    auto text = [](int i) {
        char r[80];
        std::snprintf(r, sizeof r, "rec%05d", i);
        return string(r) + string(static_cast<size_t>(i % 61), 'p');
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.name);
        const string path = dir.file(string(l.name) + ".big");
        ASSERT_EQ(l.recl ? open_recl(10, path, l.keys, l.recl) : open_file(10, path, l.keys), 0);
        for (int i = 0; i < kRecords; ++i) {
            const string r = text(i);
            ItemStream s;
            ASSERT_EQ(write_seq(10, s.chars(r.data(), static_cast<int64_t>(r.size())).end()), 0);
        }
        ASSERT_EQ(rewind_unit(10), 0);
        ItemStream none;
        // Reads exactly as many records as were written and so never meets END. The first
        // BACKSPACE below therefore already steps over the last record.
        for (int i = 0; i < kRecords; ++i) ASSERT_EQ(read_seq(10, none.end()), 0);
        for (int i = kRecords - 1; i >= 0; --i) {
            ASSERT_EQ(backspace(10), 0) << i;
            // Only the last record and those divisible by 250 are read. In between, 249 steps run
            // without a READ, so an error in one of them carries on to the next check.
            if (i % 250 != 0 && i != kRecords - 1) continue;
            char got[8];
            ItemStream s;
            ASSERT_EQ(read_seq(10, s.chars(got, 8).end()), 0) << i;
            EXPECT_EQ(string(got, 8), text(i).substr(0, 8)) << i;
            // The READ moved the unit behind record i again; without this step the loop would
            // visit the same record twice.
            ASSERT_EQ(backspace(10), 0) << i;
        }
        ASSERT_EQ(close_file(10), 0);
    }
}

// ENDFILE after the first of two records drops "bc" in both modes. With plain kCtl the file simply
// ends after "a"; with compat() an end record holding the byte 0x1A follows, framed by length
// words in the variable layout and as 1, 0, 0x1A, 0 in the segmented one.
TEST_F(UfPositioning, EndfileInBothModes) {
    struct Case {
        const char *name;
        uint64_t ctl;
        Keys keys;
        string file;  // after writing a, bc, ENDFILE after reading the first
    } cases[] = {
        {"cut", kCtl, {{FOR_KW_FORM, "UNFORMATTED"}}, le32(1) + "a" + le32(1)},
        {"record_variable", CtlWord(kCtl).compat(), {{FOR_KW_FORM, "UNFORMATTED"}},
         le32(1) + "a" + le32(1) + bytes({1, 0, 0, 0, 0x1A, 1, 0, 0, 0})},
        {"record_segmented", CtlWord(kCtl).compat(), {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_RECORDTYPE, "SEGMENTED"}},
         bytes({3, 0, 3, 0}) + "a" + bytes({0}) + bytes({1, 0, 0x1A, 0})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const string path = dir.file(string(c.name) + ".bin");
        ASSERT_EQ(open_file(10, path, c.keys, c.ctl), 0);
        ItemStream a, bc;
        ASSERT_EQ(write_seq(10, a.chars("a", 1).end(), c.ctl), 0);
        ASSERT_EQ(write_seq(10, bc.chars("bc", 2).end(), c.ctl), 0);
        ASSERT_EQ(rewind_unit(10), 0);
        char got[2] = {};
        ItemStream one;
        one.chars(got, 1).end();
        ASSERT_EQ(read_seq(10, one, c.ctl), 0);
        ASSERT_EQ(endfile(10), 0);
        EXPECT_EQ(read_file(path), c.file);
        ItemStream none;
        none.end();
        EXPECT_EQ(read_seq(10, none, CtlWord(c.ctl).end()), -1);
        // Takes back the end but not the record "a", so the next READ must meet the end again,
        // whether or not an end record is in the file.
        ASSERT_EQ(backspace(10), 0);
        EXPECT_EQ(read_seq(10, none, CtlWord(c.ctl).end()), -1);
        // Back before the end, and a record written there.
        ASSERT_EQ(backspace(10), 0);
        ItemStream z;
        // The new record has to overwrite the end record where there is one. If that stayed in
        // place, the second READ below would return end of file instead of 'z'.
        ASSERT_EQ(write_seq(10, z.chars("z", 1).end(), c.ctl), 0);
        ASSERT_EQ(rewind_unit(10), 0);
        ASSERT_EQ(read_seq(10, one, c.ctl), 0);
        EXPECT_EQ(got[0], 'a');
        ASSERT_EQ(read_seq(10, one, c.ctl), 0);
        EXPECT_EQ(got[0], 'z');
        EXPECT_EQ(read_seq(10, none, CtlWord(c.ctl).end()), -1);
        ASSERT_EQ(close_file(10), 0);
    }
}

// Damaged files stop the backward step with an error instead of a loop or
// a move to a made-up place: the framing is spoiled after the records were
// read, where the step back finds it in the file.
TEST_F(UfPositioning, DamagedFramingIsAnError) {
    // In the segmented cases the damage is in the first record, at bytes 0 or 2, while the step is
    // over the second, so the error appears only if the step looks at the earlier framing. In the
    // last case the first record takes 9 bytes, and 200004 more lead to the second one's trailing
    // length word. The damaged word claims 2147483632 bytes, far more than lie before it.
    struct Case {
        const char *name;
        Keys keys;
        string file;
        int64_t at;      // where the damage goes
        string damage;
    } cases[] = {
        {"segment_count_zero", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_RECORDTYPE, "SEGMENTED"}},
         bytes({3, 0, 3, 0}) + "a" + bytes({0}) + bytes({3, 0, 3, 0}) + "b" + bytes({0}), 0, bytes({0, 0})},
        {"segment_control_word_unknown", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_RECORDTYPE, "SEGMENTED"}},
         bytes({3, 0, 3, 0}) + "a" + bytes({0}) + bytes({3, 0, 3, 0}) + "b" + bytes({0}), 2, bytes({7, 0})},
        {"length_word_past_start", {{FOR_KW_FORM, "UNFORMATTED"}},
         le32(1) + "a" + le32(1) + le32(200000) + string(200000, 'x') + le32(200000), 9 + 200004,
         le32(0x7FFFFFF0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(c.name, c.file);
        ASSERT_EQ(open_file(10, dir.file(c.name), c.keys), 0);
        ItemStream none;
        none.end();
        ASSERT_EQ(read_seq(10, none), 0);
        ASSERT_EQ(read_seq(10, none), 0);
        {
            // Opening with in and out keeps the existing contents. The inner scope closes the
            // stream, so the damage is in the file before BACKSPACE runs.
            std::fstream f(dir.file(c.name), std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(c.at);
            f.write(c.damage.data(), static_cast<std::streamsize>(c.damage.size()));
        }
        EXPECT_EQ(backspace(10), FOR_MSG_BACKSPACE_ERROR);
        ASSERT_EQ(close_file(10), 0);
    }
}

TEST_F(UfPositioning, EofOfUnformattedLayouts) {
    const uint64_t compat = CtlWord(kCtl).compat();
    // The same nine bytes that ENDFILE writes in the variable layout under compat().
    const string endfile_le = bytes({1, 0, 0, 0, 0x1A, 1, 0, 0, 0});
    struct Case {
        const char *name;
        Keys keys;
        uint64_t ctl;
        string file;   // one record, then what follows it
        int after_one; // EOF after reading the one record
    } cases[] = {
        {"variable_at_end", {{FOR_KW_FORM, "UNFORMATTED"}}, kCtl, le32(1) + "a" + le32(1), -1},
        {"variable_more", {{FOR_KW_FORM, "UNFORMATTED"}}, kCtl, le32(1) + "a" + le32(1) + le32(0) + le32(0), 0},
        {"endfile_record", {{FOR_KW_FORM, "UNFORMATTED"}}, compat, le32(1) + "a" + le32(1) + endfile_le, -1},
        {"endfile_record_not_in_its_mode", {{FOR_KW_FORM, "UNFORMATTED"}}, kCtl, le32(1) + "a" + le32(1) + endfile_le, 0},
        // Big-endian words do not match the pattern.
        {"endfile_record_big_endian", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_CONVERT, "BIG_ENDIAN"}}, compat,
         be32(1) + "a" + be32(1) + be32(1) + "\x1a" + be32(1), 0},
        {"segmented_endfile_record", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_RECORDTYPE, "SEGMENTED"}}, compat,
         bytes({3, 0, 3, 0}) + "a" + bytes({0}) + bytes({1, 0, 0x1A, 0}), -1},
        {"byte_blocked_before_its_mark", {{FOR_KW_FORM, "UNFORMATTED"}}, CtlWord(kCtl).bit(29),
         bytes({0x4B, 1}) + "a" + bytes({1, 0x82}), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(c.name, c.file);
        ASSERT_EQ(open_file(10, dir.file(c.name), c.keys, c.ctl), 0);
        StmtBlock e0;
        // EOF must only look ahead: the READ that follows still has to get 'a' from the first
        // record.
        EXPECT_EQ(for_eof(e0, 10, kCtl), 0);
        char got = 0;
        ItemStream one;
        ASSERT_EQ(read_seq(10, one.chars(&got, 1).end(), c.ctl), 0);
        EXPECT_EQ(got, 'a');
        StmtBlock e1;
        // What follows the record decides. Two zero length words are an empty record, so EOF is 0
        // although no data is left; an end record counts as the end only when the unit was opened
        // with compat(); and the byte-blocked file is at its end although the byte 0x82 is still
        // unread.
        EXPECT_EQ(for_eof(e1, 10, kCtl), c.after_one);
        ASSERT_EQ(close_file(10), 0);
        EXPECT_EQ(read_file(dir.file(c.name)), c.file);
    }
}

// The statements of tests/fixtures/positioning/pos_write.f90 shape the
// file as gfortran shaped it, in both byte orders.
TEST_F(UfPositioning, ShapesFilesAsGfortranDoes) {
    for (const bool be : {false, true}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        const string path = dir.file("pos.bin");
        // Both byte orders use the same path, so the second pass finds the first one's file and
        // needs REPLACE to start afresh.
        Keys keys{{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_STATUS, "REPLACE"}};
        if (be) keys.push_back({FOR_KW_CONVERT, "BIG_ENDIAN"});
        ASSERT_EQ(open_file(10, path, keys), 0);
        int32_t k[3] = {1, 2, 3};
        double big[40];
        for (int i = 0; i < 40; ++i) big[i] = (i + 1) * 0.5;
        const int64_t seven = 7;
        const double last = -1.5;
        ItemStream w1, w2, w3, w4, w5, w6, none;
        ASSERT_EQ(write_seq(10, w1.contig(IO_TYPE_INT4, sizeof k, k).end()), 0);
        ASSERT_EQ(write_seq(10, w2.contig(IO_TYPE_REAL8, sizeof big, big).end()), 0);
        ASSERT_EQ(write_seq(10, w3.chars("abc", 3).end()), 0);
        // The two steps go back over "abc" and the 40 reals, so the 8-byte integer becomes the
        // second record and "tail" the third.
        ASSERT_EQ(backspace(10), 0);
        ASSERT_EQ(backspace(10), 0);
        ASSERT_EQ(write_seq(10, w4.addr(IO_TYPE_INT8, &seven).end()), 0);
        ASSERT_EQ(write_seq(10, w5.chars("tail", 4).end()), 0);
        ASSERT_EQ(rewind_unit(10), 0);
        // Passes over the first record, so ENDFILE drops the integer and "tail". BACKSPACE then
        // takes back only the end, and -1.5 is written as the second record. The finished file is
        // 20 + 16 = 36 bytes in either byte order.
        ASSERT_EQ(read_seq(10, none.end()), 0);
        ASSERT_EQ(endfile(10), 0);
        ASSERT_EQ(backspace(10), 0);
        ASSERT_EQ(write_seq(10, w6.addr(IO_TYPE_REAL8, &last).end()), 0);
        ASSERT_EQ(close_file(10), 0);
        EXPECT_EQ(read_file(path), read_file(string(KESTRIN_SOURCE_DIR) + "/tests/fixtures/positioning/" +
                                             (be ? "pos_be.bin" : "pos_le.bin")));
    }
}

}  // namespace
