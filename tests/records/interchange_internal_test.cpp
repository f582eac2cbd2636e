// Files of an independent writer (gfortran, see tools/gen_record_fixtures.sh)
// read record by record through the record layer, and files the record
// layer writes read by gfortran programs when gfortran is present.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "for_items.h"
#include "records/for_records.h"
#include "records/record_unit.h"
#include "support/child.h"
#include "support/tempdir.h"

using namespace kst::test;
using std::string;

namespace {

const string kFixtures = string(KESTRIN_SOURCE_DIR) + "/tests/fixtures/records/";

// The 5000-character line is far longer than the 1024 given to RecordUnit when these lines are
// read, and the empty line and the blanks around the fifth line must come back exactly as they
// are.
std::vector<string> fixture_lines() {
    string long_line(5000, ' ');
    // The codes run from 33 to 122 (i = 89 gives 122, i = 90 wraps to 33), so the line holds no
    // blank, carriage return or line feed that could end or trim it early.
    for (int i = 1; i <= 5000; ++i) long_line[i - 1] = static_cast<char>(33 + i % 90);
    std::vector<string> v = {"", "a", "hello, world", long_line, "  blanks kept  "};
    for (int i = 1; i <= 200; ++i) v.push_back(std::to_string(i));
    return v;
}

// The logical records of unf_records.f90, as native bytes.
std::vector<string> fixture_records() {
    // Counts of four-byte items: the first record is empty and the sixth holds 120000 bytes. Since
    // no count reaches 100000, each value names its record and place, such as 300002 for the
    // second item of record 3, and a misplaced piece shows.
    const int n[6] = {0, 1, 3, 17, 1000, 30000};
    std::vector<string> v;
    for (int i = 1; i <= 6; ++i) {
        string r;
        for (int j = 1; j <= n[i - 1]; ++j) r += le32(i * 100000 + j);
        v.push_back(r);
    }
    v.push_back(string(1, '\x1a'));
    const double d = 1.5;
    // Eleven bytes, a length that is no multiple of an item size; the three letters have to stay
    // as they are when the number before them is converted.
    v.push_back(string(reinterpret_cast<const char *>(&d), 8) + "xyz");
    return v;
}

// One logical record: the first subrecord and every continuation.
string get_logical(RecordUnit &u, int *rc) {
    string r = u.get(rc);
    // The continuation flag is tested again after each step because next_subrecord updates it for
    // the subrecord it has just read. On a failure the loop stops with rc set, and the string
    // returned holds only the pieces read before it.
    while (*rc == 0 && (u.b.lub_b_flags_subrec & LUB_SUB_SIGN)) {
        *rc = kst::records::next_subrecord(&u.b);
        if (*rc == 0) r += u.current();
    }
    return r;
}

TEST(Interchange, FormattedLinesOfGfortran) {
    const auto want = fixture_lines();
    struct Case {
        const char *file;
        uint8_t rectype;
    };
    // The CRLF file is read under both record types against the same lines, so the carriage return
    // must not show up in the record even when the unit is declared as ending lines with a line
    // feed alone.
    for (Case c : {Case{"fmt_lf.txt", LUB_RECTYPE_STREAM_LF}, Case{"fmt_crlf.txt", LUB_RECTYPE_STREAM_LF},
                   Case{"fmt_crlf.txt", LUB_RECTYPE_STREAM_CRLF}}) {
        const int fd = open_ro(kFixtures + c.file);
        ASSERT_GE(fd, 0) << c.file;
        RecordUnit u(fd, c.rectype, 1024, 1024, true);
        int rc = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(u.get(&rc), want[i]) << c.file << " line " << i + 1;
            ASSERT_EQ(rc, 0);
        }
        // One read past the last line has to give 24, end-of-file; a stray extra record at the end
        // would fail here.
        u.get(&rc);
        EXPECT_EQ(rc, 24) << c.file;
        close(fd);
    }
}

TEST(Interchange, UnformattedRecordsOfGfortran) {
    const auto want = fixture_records();
    struct Case {
        const char *file;
        bool big_endian;
    };
    // All three files hold the same logical records, so one list serves for each of them, whatever
    // the byte order or the division into subrecords.
    for (Case c : {Case{"unf_le.bin", false}, Case{"unf_sub16.bin", false}, Case{"unf_be.bin", true}}) {
        const int fd = open_ro(kFixtures + c.file);
        ASSERT_GE(fd, 0) << c.file;
        RecordUnit u(fd, LUB_RECTYPE_VARIABLE4, 1024, 1024, false);
        if (c.big_endian) {
            u.b.lub_b_flags_convert |= LUB_CVT_BYTESWAP | LUB_CVT_NONNATIVE;
            u.b.lub_b_convert = 0;
        }
        int rc = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            string r = get_logical(u, &rc);
            ASSERT_EQ(rc, 0) << c.file << " record " << i + 1;
            // The record comes back with its data still in the file's byte order, as the layer
            // cannot know the item sizes. The loop reverses each item in place inside r before the
            // comparison.
            if (c.big_endian) {
                // Item by item back to native values.
                io_item_rec item{};
                const bool last = i + 1 == want.size();
                // Index 6 is the single byte 0x1a and the last record starts with an eight-byte
                // real; the others are four-byte integers. A wrong step would reverse bytes across
                // item borders.
                const size_t step = last ? 8 : (i == 6 ? 1 : 4);
                item.type = last ? IO_TYPE_REAL8 : i == 6 ? IO_TYPE_INT1 : IO_TYPE_INT4;
                // For the last record the bound is 8 and not its size of 11, so one item is
                // converted and the letters are left alone. An empty record makes no pass.
                for (size_t at = 0; at + step <= (last ? 8 : r.size()); at += step) {
                    item.addr = r.data() + at;
                    item.len = item.elem = static_cast<int64_t>(step);
                    ASSERT_EQ(for__cvt_foreign_read(&item, &u.b, item.len), 0u);
                }
            }
            ASSERT_EQ(r.size(), want[i].size()) << c.file << " record " << i + 1;
            // Compared as a truth value, so that a mismatch does not print up to 120000 bytes of
            // binary data.
            ASSERT_TRUE(r == want[i]) << c.file << " record " << i + 1;
        }
        get_logical(u, &rc);
        EXPECT_EQ(rc, 24) << c.file;
        close(fd);
    }
}

// A subrecord chain cut short ends with the read error, never loops.
TEST(Interchange, BrokenSubrecordChainIsAReadError) {
    TempDir dir;
    // With a four-byte length before and after the data, the first three records of 0, 4 and 12
    // bytes take 8 + 12 + 20 = 40 bytes. The 34 bytes that remain cannot hold the 68 bytes of the
    // fourth, so the cut falls inside it.
    dir.write("cut", read_file(kFixtures + "unf_sub16.bin").substr(0, 74));
    const int fd = open_ro(dir.file("cut"));
    RecordUnit u(fd, LUB_RECTYPE_VARIABLE4, 1024, 1024, false);
    int rc = 0;
    for (int i = 0; i < 3; ++i) {
        get_logical(u, &rc);
        ASSERT_EQ(rc, 0);
    }
    get_logical(u, &rc);
    // 39 and not 24: data that stops within a record must not pass for a regular end of file.
    EXPECT_EQ(rc, 39);
    close(fd);
}

TEST(Interchange, DirectRecordsOfGfortran) {
    int fd = open_ro(kFixtures + "direct_unf.bin");
    RecordUnit u(fd, LUB_RECTYPE_FIXED, 12, 48, false);
    u.b.lub_b_flags_access = LUB_ACC_DIRECT;
    u.b.lub_b_flags_buf |= LUB_BUF_BUFFERED;
    // Starting at record 5 and then going back to 1 makes the unit jump both ways before it reads
    // in sequence.
    for (int r : {5, 1, 2, 3, 4}) {
        u.b.lub_q_recnum = r;
        ASSERT_EQ(for__get_d(&u.b), 0) << r;
        // Record 4 is expected as twelve zero bytes; record 5, for example, holds 51, 52 and 53.
        const string want = r == 4 ? string(12, '\0') : le32(r * 10 + 1) + le32(r * 10 + 2) + le32(r * 10 + 3);
        EXPECT_TRUE(string(u.b.lub_a_cur, 12) == want) << r;
    }
    u.b.lub_q_recnum = 6;
    // Asking for a record after the last one is an error of its own, 36, unlike the 24 of a
    // sequential read.
    EXPECT_EQ(for__get_d(&u.b), 36);
    close(fd);
    fd = open_ro(kFixtures + "direct_fmt.txt");
    RecordUnit f(fd, LUB_RECTYPE_FIXED, 10, 10, true);
    f.b.lub_b_flags_access = LUB_ACC_DIRECT;
    for (int r : {2, 3, 1}) {
        f.b.lub_q_recnum = r;
        ASSERT_EQ(for__get_d(&f.b), 0);
        EXPECT_EQ(string(f.b.lub_a_cur, 10), "rec" + std::to_string(r) + "      ");
    }
    close(fd);
}

bool have_gfortran() { return run_program({"gfortran", "--version"}).exit_status == 0; }

TEST(Interchange, GfortranReadsWhatTheRecordLayerWrites) {
    if (!have_gfortran()) GTEST_SKIP() << "gfortran not present";
    TempDir dir;
    const string src = kFixtures + "read_back.f90";
    ASSERT_EQ(run_program({"gfortran", "-o", dir.file("rb"), src}).exit_status, 0);
    // Both programs come from one source and differ only in the byte order they assume, so the
    // same arguments and expected text serve for either.
    ASSERT_EQ(run_program({"gfortran", "-fconvert=big-endian", "-o", dir.file("rb_be"), src}).exit_status, 0);

    int fd = open_rw(dir.file("lines.txt"));
    {
        RecordUnit u(fd, LUB_RECTYPE_STREAM_LF, 64, 4096, true);
        u.b.lub_b_flags_buf |= LUB_BUF_BUFFERED;
        for (const char *t : {"alpha", "", "  b  "}) ASSERT_EQ(u.put_formatted(t), 0);
        // The unit is buffered, so the lines must be written out before the descriptor is closed
        // and the other program opens the file. Success is 1 here, while the put calls return 0.
        ASSERT_EQ(for__write_output(&u.b, nullptr, 0), 1);
    }
    close(fd);
    ChildResult r = run_program({dir.file("rb"), "lines", dir.file("lines.txt")});
    EXPECT_EQ(r.out, "[alpha]\n[]\n[  b]\n");

    const std::vector<std::vector<int32_t>> recs = {{}, {1, 2, 3}, {-5, 7}};
    for (bool be : {false, true}) {
        fd = open_rw(dir.file("unf.bin"));
        {
            RecordUnit u(fd, LUB_RECTYPE_VARIABLE4, 64, 4096, false);
            if (be) u.b.lub_b_flags_convert |= LUB_CVT_BYTESWAP | LUB_CVT_NONNATIVE;
            for (const auto &v : recs) {
                // Each record begins with its own item count, which tells the reading program how
                // much follows: {-5, 7} is stored as 2, -5, 7, and the empty list as a single 0.
                std::vector<int32_t> all = {static_cast<int32_t>(v.size())};
                all.insert(all.end(), v.begin(), v.end());
                string data(all.size() * 4, '\0');
                io_item_rec item{};
                item.type = IO_TYPE_INT4;
                item.len = item.elem = 4;
                for (size_t k = 0; k < all.size(); ++k) {
                    item.addr = &all[k];
                    // The converter runs in both passes; without the swap flags it has to deliver
                    // the native bytes unchanged.
                    ASSERT_EQ(for__cvt_foreign_write(&item, 4, &u.b, data.data() + 4 * k), 0u);
                }
                ASSERT_EQ(u.put_unformatted(data), 0);
            }
        }
        close(fd);
        r = run_program({dir.file(be ? "rb_be" : "rb"), "unf", dir.file("unf.bin")});
        EXPECT_EQ(r.out, "0\n3 1 2 3\n2 -5 7\n") << be;
    }

    fd = open_rw(dir.file("direct.bin"));
    {
        RecordUnit u(fd, LUB_RECTYPE_FIXED, 12, 48, false);
        u.b.lub_b_flags_access = LUB_ACC_DIRECT;
        u.b.lub_b_flags_buf |= LUB_BUF_BUFFERED;
        for (int rec : {1, 2, 3}) {
            u.b.lub_q_recnum = rec;
            const string d = le32(rec * 10 + 1) + le32(rec * 10 + 2) + le32(rec * 10 + 3);
            char *slot = u.record_origin();
            std::memcpy(slot, d.data(), 12);
            // The position is moved past the twelve bytes just filled before for__put_d takes the
            // record.
            u.b.lub_a_rec_start = slot + 12;
            ASSERT_EQ(for__put_d(&u.b), 0);
        }
        ASSERT_EQ(for__write_output(&u.b, nullptr, 0), 1);
    }
    close(fd);
    r = run_program({dir.file("rb"), "direct", dir.file("direct.bin"), "3"});
    EXPECT_EQ(r.out, "1 11 12 13\n2 21 22 23\n3 31 32 33\n");
}

}  // namespace
