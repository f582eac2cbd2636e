// Files gfortran wrote, read here item by item to the last bit, and files
// written here read by gfortran with the same results (when gfortran is
// installed).  The Fortran programs beside the fixtures are the reference.
#include <gtest/gtest.h>

#include <complex>
#include <fstream>
#include <string>
#include <vector>

#include "support/child.h"
#include "uf_unit.h"

using namespace kst::test;
using namespace kst::test::uf;

namespace {

const std::string kFixtures = std::string(KESTRIN_SOURCE_DIR) + "/tests/fixtures/unformatted/";
// As REAL(8) this makes one record of 160,000 bytes.
constexpr int kBig = 20000;

class Interchange : public TempDirTest {
protected:
    // Tests open a copy in the temporary directory, so no statement can alter the fixture. The
    // unnamed ofstream is destroyed at the end of its statement, which flushes and closes the file
    // before the path is returned.
    std::string copy(const std::string &name) {
        const std::string to = dir.file(name);
        std::ofstream(to, std::ios::binary) << read_file(kFixtures + name);
        return to;
    }
};

// The records of uf_write's 'seq' file, written here.
void write_seq_records(int unit) {
    int32_t n = 42;
    double x = 1.5;
    std::complex<float> c{2.5f, -0.5f};
    char s[] = "hello";
    // 3000000000 does not fit 32 bits, so both halves of an INTEGER(8) are put to use.
    int64_t k[5] = {1, -2, 3000000000, 4, -5};
    std::vector<double> big(kBig);
    for (int i = 0; i < kBig; ++i) big[static_cast<size_t>(i)] = (i + 1) * 0.25;
    int32_t m = -7;
    float r = 0.1f;
    ItemStream r1, r2, r3, r4, r5;
    r1.addr(IO_TYPE_INT4, &n).addr(IO_TYPE_REAL8, &x).contig_elem(IO_TYPE_COMPLEX8, 8, &c, 4).chars(s, 5).end();
    r2.contig(IO_TYPE_INT8, 40, k).end();
    // An empty list still writes a record, one without data. Readers have to step over it.
    r3.end();
    r4.contig(IO_TYPE_REAL8, 8 * kBig, big.data()).end();
    r5.addr(IO_TYPE_INT4, &m).addr(IO_TYPE_REAL4, &r).end();
    // The lists point at locals of this function, so the writes must finish before it returns. A
    // failed ASSERT leaves only this function and the calling test goes on.
    for (const ItemStream *s : {&r1, &r2, &r3, &r4, &r5}) ASSERT_EQ(write_seq(unit, *s), 0);
}

// Reads them back item by item and compares every bit.
void check_seq_records(int unit) {
    // The variables start with values other than the expected ones, so a read that stores nothing
    // is noticed.
    int32_t n = 0;
    double x = 0;
    std::complex<float> c;
    char s[6] = {};
    ItemStream r1;
    r1.addr(IO_TYPE_INT4, &n).addr(IO_TYPE_REAL8, &x).contig_elem(IO_TYPE_COMPLEX8, 8, &c, 4).chars(s, 5).end();
    ASSERT_EQ(read_seq(unit, r1), 0);
    EXPECT_EQ(n, 42);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(c, std::complex<float>(2.5f, -0.5f));
    EXPECT_STREQ(s, "hello");
    int64_t k[5] = {};
    ItemStream r2;
    r2.contig(IO_TYPE_INT8, 40, k).end();
    ASSERT_EQ(read_seq(unit, r2), 0);
    EXPECT_EQ(k[2], 3000000000);
    EXPECT_EQ(k[4], -5);
    ItemStream none;
    none.end();
    // Consumes the third record, which is empty. Without this read the large array below would be
    // asked of a record holding no data.
    ASSERT_EQ(read_seq(unit, none), 0);
    std::vector<double> big(kBig);
    ItemStream r4;
    r4.contig(IO_TYPE_REAL8, 8 * kBig, big.data()).end();
    ASSERT_EQ(read_seq(unit, r4), 0);
    // Multiples of 0.25 are exact in binary, so == is a fair test. ASSERT stops at the first bad
    // element instead of reporting up to 20000.
    for (int i = 0; i < kBig; ++i) ASSERT_EQ(big[static_cast<size_t>(i)], (i + 1) * 0.25) << i;
    int32_t m = 0;
    float r = 0;
    ItemStream r5;
    r5.addr(IO_TYPE_INT4, &m).addr(IO_TYPE_REAL4, &r).end();
    ASSERT_EQ(read_seq(unit, r5), 0);
    EXPECT_EQ(m, -7);
    // 0.1f is not exact, but the same literal was written, so equality means the same float came
    // back.
    EXPECT_EQ(r, 0.1f);
    // A sixth read must meet the end of the file, which proves there are exactly five records. The
    // unit is then at its end, and a caller that wants to read again has to rewind first.
    EXPECT_EQ(read_seq(unit, none, CtlWord(kCtl).end()), -1);
}

struct SeqFile {
    const char *name;
    Keys keys;
};
// All three files hold the same five records in different framing or byte order, so one checker
// serves them all. The subrecord file is opened with the same keywords as the plain one: its
// framing has to be recognised from the file itself.
const std::vector<SeqFile> kSeqFiles = {
    {"seq_le.bin", {{FOR_KW_FORM, "UNFORMATTED"}}},
    {"seq_sub64.bin", {{FOR_KW_FORM, "UNFORMATTED"}}},
    {"seq_be.bin", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_CONVERT, "BIG_ENDIAN"}}},
};

TEST_F(Interchange, SequentialFilesOfGfortranReadItemByItem) {
    for (const SeqFile &f : kSeqFiles) {
        SCOPED_TRACE(f.name);
        ASSERT_EQ(open_file(10, copy(f.name), f.keys), 0);
        check_seq_records(10);
        // And once more after REWIND, skipping the first record.
        ASSERT_EQ(rewind_unit(10), 0);
        ItemStream none;
        none.end();
        // Reading with an empty list skips a whole record, whatever its length.
        ASSERT_EQ(read_seq(10, none), 0);
        int64_t k = 0;
        ItemStream one;
        one.addr(IO_TYPE_INT8, &k).end();
        // Takes 8 of the 40 bytes in the second record. A list shorter than its record is no
        // error.
        ASSERT_EQ(read_seq(10, one), 0);
        EXPECT_EQ(k, 1);
        ASSERT_EQ(close_file(10), 0);
    }
}

TEST_F(Interchange, WrittenHereByteForByteAsGfortran) {
    for (const SeqFile &f : kSeqFiles) {
        if (std::string(f.name) == "seq_sub64.bin") continue;  // a compile-time subrecord length of gfortran
        SCOPED_TRACE(f.name);
        const std::string path = dir.file(std::string("here_") + f.name);
        ASSERT_EQ(open_file(11, path, f.keys), 0);
        write_seq_records(11);
        // Reads back over the same connection, so data still held by the unit must be seen as
        // well.
        ASSERT_EQ(rewind_unit(11), 0);
        check_seq_records(11);
        ASSERT_EQ(close_file(11), 0);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two files of more than
        // 160,000 bytes each.
        EXPECT_TRUE(read_file(path) == read_file(kFixtures + f.name));
    }
}

TEST_F(Interchange, DirectAndStreamFilesOfGfortran) {
    // RECL= counts 4-byte units here: 6 is gfortran's 24 bytes.
    ASSERT_EQ(open_recl(12, copy("direct24.bin"), {{FOR_KW_ACCESS, "DIRECT"}, {FOR_KW_FORM, "UNFORMATTED"}}, 6), 0);
    int32_t n = 0, m = 0;
    double x = 0;
    ItemStream r2;
    r2.addr(IO_TYPE_INT4, &n).addr(IO_TYPE_REAL8, &x).end();
    // Record 2 is read before record 1, so the position must come from the record number: (2 - 1)
    // x 24 = byte offset 24. The list takes only 12 of the 24 bytes.
    ASSERT_EQ(read_dir(12, r2, 2), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(x, 2.5);
    ItemStream r1;
    r1.addr(IO_TYPE_INT4, &n).addr(IO_TYPE_REAL8, &x).addr(IO_TYPE_INT4, &m).end();
    ASSERT_EQ(read_dir(12, r1, 1), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(m, 11);
    ASSERT_EQ(close_file(12), 0);

    ASSERT_EQ(open_file(13, copy("stream.bin"), {{FOR_KW_ACCESS, "STREAM"}, {FOR_KW_FORM, "UNFORMATTED"}}), 0);
    char t[4] = {};
    ItemStream rs;
    rs.addr(IO_TYPE_REAL8, &x).end();
    // Position 5 is the byte after the first INTEGER(4), so the REAL(8) is read from offset 4,
    // which is not a multiple of 8.
    ASSERT_EQ(read_pos(13, rs, 5), 0);
    EXPECT_EQ(x, 20.0);
    ItemStream rt;
    rt.chars(t, 3).end();
    // Offset 20 in the file. The fourth, zero byte of t ends the string for the comparison.
    ASSERT_EQ(read_pos(13, rt, 21), 0);
    EXPECT_STREQ(t, "end");
    ItemStream ri;
    ri.addr(IO_TYPE_INT4, &n).end();
    ASSERT_EQ(read_pos(13, ri, 1), 0);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(close_file(13), 0);
}

// Any exit status other than 0 counts as having no gfortran.
bool have_gfortran() { return run_program({"gfortran", "--version"}).exit_status == 0; }

TEST_F(Interchange, GfortranReadsWhatIsWrittenHere) {
    if (!have_gfortran()) GTEST_SKIP() << "gfortran not present";
    const std::string src = kFixtures + "uf_read.f90";
    ASSERT_EQ(run_program({"gfortran", "-o", dir.file("rd"), src}).exit_status, 0);
    // The same source built a second time with big-endian as its default conversion, so the
    // program itself does not have to choose one.
    ASSERT_EQ(run_program({"gfortran", "-fconvert=big-endian", "-o", dir.file("rd_be"), src}).exit_status, 0);
    // Runs one reader program on our file and on the fixture and compares what it prints. The
    // output for the fixture must not be empty, otherwise two silent runs would count as equal.
    auto same = [&](const std::string &reader, const char *what, const std::string &ours, const std::string &theirs) {
        ChildResult a = run_program({dir.file(reader), what, ours});
        ChildResult b = run_program({dir.file(reader), what, kFixtures + theirs});
        EXPECT_EQ(a.exit_status, 0) << a.err;
        EXPECT_FALSE(b.out.empty());
        EXPECT_EQ(a.out, b.out) << what;
    };
    for (bool be : {false, true}) {
        const std::string path = dir.file(be ? "be.bin" : "le.bin");
        Keys keys{{FOR_KW_FORM, "UNFORMATTED"}};
        if (be) keys.push_back({FOR_KW_CONVERT, "BIG_ENDIAN"});
        ASSERT_EQ(open_file(14, path, keys), 0);
        write_seq_records(14);
        // The file must be closed before another process reads it, so that everything written has
        // left the unit.
        ASSERT_EQ(close_file(14), 0);
        same(be ? "rd_be" : "rd", "seq", path, be ? "seq_be.bin" : "seq_le.bin");
    }

    const std::string dpath = dir.file("d.bin");
    ASSERT_EQ(open_recl(15, dpath, {{FOR_KW_ACCESS, "DIRECT"}, {FOR_KW_FORM, "UNFORMATTED"}}, 6), 0);
    int32_t one = 1, two = 2, eleven = 11;
    double x1 = 1.5, x2 = 2.5;
    ItemStream w2, w1;
    w2.addr(IO_TYPE_INT4, &two).addr(IO_TYPE_REAL8, &x2).end();
    w1.addr(IO_TYPE_INT4, &one).addr(IO_TYPE_REAL8, &x1).addr(IO_TYPE_INT4, &eleven).end();
    // Record 2 goes out first and fills 12 of its 24 bytes. The byte comparison below covers the
    // padding too, so the unfilled part must match gfortran's.
    ASSERT_EQ(write_dir(15, w2, 2), 0);
    ASSERT_EQ(write_dir(15, w1, 1), 0);
    ASSERT_EQ(close_file(15), 0);
    same("rd", "direct", dpath, "direct24.bin");
    EXPECT_TRUE(read_file(dpath) == read_file(kFixtures + "direct24.bin"));

    const std::string spath = dir.file("s.bin");
    ASSERT_EQ(open_file(16, spath, {{FOR_KW_ACCESS, "STREAM"}, {FOR_KW_FORM, "UNFORMATTED"}}), 0);
    int32_t three[3] = {1, 2, 3};
    double twenty = 20.0;
    char end[] = "end";
    ItemStream a, b, c;
    a.contig(IO_TYPE_INT4, 12, three).end();
    b.addr(IO_TYPE_REAL8, &twenty).end();
    c.chars(end, 3).end();
    ASSERT_EQ(write_seq(16, a), 0);
    // Overwrites bytes 5 to 12, the second and third integers just written, leaving only the 1 in
    // front.
    ASSERT_EQ(write_pos(16, b, 5), 0);
    // The data so far ends at byte 12, so starting at 21 leaves a gap of 8 bytes, 13 to 20. The
    // file ends up 23 bytes long, and the comparison with the fixture includes the gap.
    ASSERT_EQ(write_pos(16, c, 21), 0);
    ASSERT_EQ(close_file(16), 0);
    same("rd", "stream", spath, "stream.bin");
    EXPECT_TRUE(read_file(spath) == read_file(kFixtures + "stream.bin"));
}

}  // namespace
