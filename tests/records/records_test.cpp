// The record layer on real descriptors: every layout written and read back
// byte for byte, carriage control, kept records, direct records, read-ahead
// and its give-back, and the failures of damaged files and failing writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "for_items.h"
#include "lub.h"
#include "support/child.h"
#include "support/tempdir.h"
#include "records/record_unit.h"

using namespace kst::test;
using std::string;

namespace {

struct Layout {
    const char *name;
    uint8_t rectype;
    bool formatted;
    bool swap;
    int64_t recl;
    std::vector<string> records;
    string file;
    std::vector<string> read_back;  // empty: as written
};

string S(const char *s, size_t n) { return string(s, n); }

// A byte-blocked file of one record of n bytes, as the unformatted writer
// frames it: 0x81 blocks of 128 bytes, the last block with its count.
string byte_blocked(size_t n) {
    string s = "K";
    for (size_t at = 0;; at += 128) {
        const size_t left = n - at;
        const char c = left > 128 ? '\x81' : static_cast<char>(left);
        s += c;
        s += string(left > 128 ? 128 : left, static_cast<char>('a' + at / 128));
        s += c;
        if (left <= 128) break;
    }
    return s;
}

const Layout kLayouts[] = {
    {"stream_lf", LUB_RECTYPE_STREAM_LF, true, false, 64, {"abc", "", "x"}, "abc\n\nx\n", {}},
    {"stream_cr", LUB_RECTYPE_STREAM_CR, true, false, 64, {"abc", "", "x"}, "abc\r\rx\r", {}},
    {"stream_crlf", LUB_RECTYPE_STREAM_CRLF, true, false, 64, {"abc", "", "x"}, "abc\r\n\r\nx\r\n", {}},
    {"fixed_blank_padded", LUB_RECTYPE_FIXED, true, false, 5, {"ab", "abcde"}, "ab   abcde", {"ab   ", "abcde"}},
    {"fixed_zero_padded", LUB_RECTYPE_FIXED, false, false, 6, {"ab", "uvwxyz"}, S("ab\0\0\0\0uvwxyz", 12),
     {S("ab\0\0\0\0", 6), "uvwxyz"}},
    {"variable_formatted", LUB_RECTYPE_VARIABLE, true, false, 64, {"abc", ""},
     le32(3) + "abc" + le32(3) + le32(0) + le32(0), {}},
    {"variable_big_endian", LUB_RECTYPE_VARIABLE, true, true, 64, {"abc"}, be32(3) + "abc" + be32(3), {}},
    {"variable_unformatted", LUB_RECTYPE_VARIABLE4, false, false, 64, {S("\x1a", 1), "", "0123456789"},
     le32(1) + "\x1a" + le32(1) + le32(0) + le32(0) + le32(10) + "0123456789" + le32(10), {}},
    {"segmented_odd_gets_a_pad_byte", LUB_RECTYPE_SEGMENTED, false, false, 64, {S("\x01\x00" "abc", 5), S("\x03\x00" "ab", 4)},
     S("\x05\x00\x01\x00" "abc\x00", 8) + S("\x04\x00\x03\x00" "ab", 6), {}},
    {"stream_lf_unformatted", LUB_RECTYPE_STREAM_LF, false, false, 64, {"ab", "c"}, "ab\nc\n", {}},
    {"stream_unformatted", LUB_RECTYPE_STREAM, false, false, 64, {"ab", "cd"}, "abcd", {"abcd"}},
    // The byte-blocked layout travels in STREAM records: 'K', then blocks.
    {"byte_blocked_300", LUB_RECTYPE_STREAM, false, false, 400, {byte_blocked(300)}, byte_blocked(300), {}},
};

void PrintTo(const Layout &l, std::ostream *os) { *os << l.name; }

class Layouts : public TempDirTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(Layouts, WrittenAndReadBackByteForByte) {
    const Layout &l = GetParam();
    const string path = dir.file("f");
    const int fd = open_rw(path);
    ASSERT_GE(fd, 0);
    {
        RecordUnit u(fd, l.rectype, l.recl, 4096, l.formatted);
        if (l.swap) u.b.lub_b_flags_convert |= LUB_CVT_BYTESWAP;
        for (const string &r : l.records)
            ASSERT_EQ(l.formatted ? u.put_formatted(r) : u.put_unformatted(r), 0) << r;
        EXPECT_EQ(u.b.lub_q_file_pos, static_cast<int64_t>(l.file.size()));
    }
    EXPECT_EQ(read_file(path), l.file);
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    RecordUnit u(fd, l.rectype, l.recl, 4096, l.formatted);
    if (l.swap) u.b.lub_b_flags_convert |= LUB_CVT_BYTESWAP;
    const std::vector<string> &want = l.read_back.empty() ? l.records : l.read_back;
    for (const string &r : want) {
        int rc = -1;
        EXPECT_EQ(u.get(&rc), r);
        EXPECT_EQ(rc, 0);
    }
    int rc = 0;
    u.get(&rc);
    EXPECT_EQ(rc, 24);
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(Records, Layouts, ::testing::ValuesIn(kLayouts),
                         [](const auto &info) { return string(info.param.name); });

using Records = TempDirTest;

// FORTRAN carriage control turns the first character into line motion.
TEST_F(Records, FortranCarriageControl) {
    struct Case {
        bool opt2;
        std::vector<string> records;
        string file;
        bool terminal = false;  // terminal emulation on standard output
        bool term_line = false;
        uint8_t rectype = LUB_RECTYPE_STREAM_LF;
    };
    const Case cases[] = {
        {false, {" a", "0b", "1c", "+d", "$e", " f", string("\0g", 2), " h"},
         "a\r\n\nb\r\fc\rd\r\ne\nf\rg\nh\r"},
        {true, {"0a", "1b", " c"}, "\r\na\r\n\f\r \rb\r\nc\r"},
        {false, {""}, "\r"},  // no character at all: a blank control character
        // A terminal line still open: the control character is shown, then
        // the plain table takes over.
        {true, {"0a", " b"}, "0a\r\nb\r", true, true},
        {false, {"$a", "+b"}, "ab\r", true, true},
        // The length words frame what the translation produced.
        {false, {" ab"}, le32(3) + "ab\r" + le32(3), false, false, LUB_RECTYPE_VARIABLE},
    };
    for (const Case &c : cases) {
        const string path = dir.file("cc");
        const int fd = open_rw(path);
        {
            RecordUnit u(fd, c.rectype, 64, 4096, true);
            u.use_entry();
            u.b.lub_b_carriage = LUB_CC_FORTRAN;
            if (c.opt2) u.b.lub_b_flags_opt |= LUB_OPT_COMPAT2;
            if (c.terminal) {
                u.b.lub_b_flags_opt |= LUB_OPT_STANDARD;
                u.b.lub_q_org_code = LUB_ORGCODE_TERMINAL;
            }
            u.entry.lf_b_term_line = c.term_line;
            for (const string &r : c.records) {
                std::memset(u.b.lub_a_buffer, ' ', 16);
                ASSERT_EQ(u.put_formatted(r), 0);
            }
            EXPECT_TRUE(u.entry.lf_b_lf_owed || u.entry.lf_b_prompt);
            EXPECT_EQ(u.entry.lf_last_writer, &u.b);
        }
        EXPECT_EQ(read_file(path), c.file);
        close(fd);
    }
}

// LIST ends an owed line first; VARIABLE records get their LF after the
// trailing word.
TEST_F(Records, ListCarriageControl) {
    const string path = dir.file("list");
    const int fd = open_rw(path);
    {
        RecordUnit u(fd, LUB_RECTYPE_VARIABLE, 64, 4096, true);
        u.use_entry();
        u.entry.lf_b_lf_owed = 1;
        u.b.lub_b_carriage = LUB_CC_LIST;
        ASSERT_EQ(u.put_formatted("abc"), 0);
        EXPECT_EQ(u.entry.lf_b_lf_owed, 0);
        u.b.lub_b_flags_convert |= LUB_CVT_NO_TERMINATOR;  // non-advancing: no LF
        ASSERT_EQ(u.put_formatted("d"), 0);
        EXPECT_FALSE(u.b.lub_b_flags_convert & LUB_CVT_NO_TERMINATOR);
    }
    EXPECT_EQ(read_file(path), "\n" + le32(3) + "abc" + le32(3) + "\n" + le32(1) + "d" + le32(1));
    close(fd);
}

// RECL 100 in a buffer of 1000: records stay in the buffer while two more
// fit after the fill position.
TEST_F(Records, KeptRecordsLeaveTogether) {
    const string path = dir.file("kept");
    const int fd = open_rw(path);
    RecordUnit u(fd, LUB_RECTYPE_STREAM_LF, 100, 1000, true);
    u.b.lub_b_flags_buf |= LUB_BUF_BUFFERED;
    const string line(99, 'k');
    struct stat st{};
    for (int i = 1; i <= 8; ++i) {
        ASSERT_EQ(u.put_formatted(line), 0);
        fstat(fd, &st);
        EXPECT_EQ(st.st_size, i < 8 ? 0 : 800) << i;
        EXPECT_EQ(u.b.lub_q_file_pos, 100 * i);
    }
    ASSERT_EQ(u.put_formatted(line), 0);
    ASSERT_EQ(u.put_formatted(line), 0);
    fstat(fd, &st);
    EXPECT_EQ(st.st_size, 800);
    EXPECT_EQ(for__write_output(&u.b, nullptr, 0), 1);
    fstat(fd, &st);
    EXPECT_EQ(st.st_size, 1000);
    EXPECT_EQ(u.b.lub_a_rec_start, u.b.lub_a_buffer);
    EXPECT_EQ(u.b.lub_q_file_pos, 1000);
    EXPECT_EQ(u.b.lub_q_buf_file_pos, 1000);
    // Bytes from outside the buffer follow the kept records, never precede them.
    ASSERT_EQ(u.put_formatted("a"), 0);
    EXPECT_EQ(for__write_output(&u.b, "Z", 1), 1);
    EXPECT_EQ(read_file(path).substr(1000), "a\nZ");
    close(fd);
}

TEST_F(Records, FailingWritesAreMessage38AndAdvanceNothing) {
    const int full = open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    for (int fd : {full, -1}) {
        RecordUnit u(fd, LUB_RECTYPE_STREAM_LF, 64, 4096, true);
        EXPECT_EQ(u.put_formatted("abc"), 38);
        EXPECT_EQ(u.b.lub_q_errno, fd < 0 ? EBADF : ENOSPC);
        EXPECT_EQ(u.b.lub_q_file_pos, 0);
        RecordUnit v(fd, LUB_RECTYPE_VARIABLE4, 64, 4096, false);
        EXPECT_EQ(v.put_unformatted("abc"), 38);
        EXPECT_EQ(v.b.lub_q_file_pos, 0);
        v.b.lub_b_flags_access = LUB_ACC_DIRECT;
        v.b.lub_q_recnum = 1;
        if (fd >= 0) {
            v.place_formatted("x");
            EXPECT_EQ(for__put_d(&v.b), 38);
        }
    }
    close(full);
}

TEST_F(Records, StreamAccessWriteInTheMiddleTruncates) {
    const string path = dir.file("s");
    dir.write("s", "one\ntwo\nthree\n");
    const int fd = open(path.c_str(), O_RDWR);
    RecordUnit u(fd, LUB_RECTYPE_STREAM_LF, 64, 4096, true);
    u.b.lub_b_flags_access = LUB_ACC_STREAM;
    ASSERT_EQ(u.put_formatted("ONE"), 0);
    EXPECT_EQ(read_file(path), "ONE\n");
    close(fd);
}

TEST_F(Records, DirectRecords) {
    const string path = dir.file("d");
    const int fd = open_rw(path);
    {
        RecordUnit u(fd, LUB_RECTYPE_FIXED, 10, 4096, true);
        u.b.lub_b_flags_access = LUB_ACC_DIRECT;
        u.b.lub_b_carriage = LUB_CC_LIST;
        u.b.lub_q_recnum = 3;
        u.place_formatted("abcdef");
        ASSERT_EQ(for__put_d(&u.b), 0);
        u.b.lub_q_recnum = 1;
        u.b.lub_b_carriage = LUB_CC_NONE;
        u.b.lub_b_flags_opt |= LUB_OPT_COMPAT2;  // CR LF ends every formatted record
        u.place_formatted("xy");
        ASSERT_EQ(for__put_d(&u.b), 0);
    }
    EXPECT_EQ(read_file(path), string("xy      \r\n") + string(10, '\0') + "abcdef   \n");

    // Consecutive records fill the buffer before one write; reads of later
    // records come from the buffer.
    const int fd2 = open_rw(dir.file("d2"));
    RecordUnit w(fd2, LUB_RECTYPE_FIXED, 4, 16, false);
    w.b.lub_b_flags_access = LUB_ACC_DIRECT;
    w.b.lub_b_flags_buf |= LUB_BUF_BUFFERED;
    struct stat st{};
    for (int r = 1; r <= 8; ++r) {
        w.b.lub_q_recnum = r;
        char *slot = w.record_origin();
        std::memcpy(slot, &r, 4);
        w.b.lub_a_rec_start = slot + 4;
        ASSERT_EQ(for__put_d(&w.b), 0);
        fstat(fd2, &st);
        EXPECT_EQ(st.st_size, r < 4 ? 0 : r < 8 ? 16 : 32) << r;
    }
    RecordUnit rd(fd2, LUB_RECTYPE_FIXED, 4, 16, false);
    rd.b.lub_b_flags_access = LUB_ACC_DIRECT;
    rd.b.lub_b_flags_buf |= LUB_BUF_BUFFERED;
    rd.b.lub_q_recnum = 4;
    ASSERT_EQ(for__get_d(&rd.b), 0);
    rd.b.lub_l_fd = -1;  // record 5 must not need the file
    rd.b.lub_q_recnum = 5;
    ASSERT_EQ(for__get_d(&rd.b), 0);
    int v = 0;
    std::memcpy(&v, rd.b.lub_a_cur, 4);
    EXPECT_EQ(v, 5);
    rd.b.lub_l_fd = fd2;
    rd.b.lub_q_recnum = 9;
    EXPECT_EQ(for__get_d(&rd.b), 36);
    // A variable of the buffer's size takes the read itself.
    int four[4] = {};
    rd.b.lub_a_item_dest = four;
    rd.b.lub_q_item_dest_len = 16;
    rd.b.lub_q_recnum = 1;  // not among the buffered records 4 to 7
    ASSERT_EQ(for__get_d(&rd.b), 0);
    EXPECT_TRUE(rd.b.lub_b_flags_rec & LUB_REC_DIRECT_READ);
    EXPECT_EQ(four[0], 1);
    EXPECT_EQ(four[3], 4);
    close(fd);
    close(fd2);
}

TEST_F(Records, TextInput) {
    struct Case {
        const char *name;
        uint8_t rectype;
        string file;
        std::vector<string> records;
    };
    const Case cases[] = {
        {"missing final LF", LUB_RECTYPE_STREAM_LF, "a\nbc", {"a", "bc"}},
        {"CR LF in a LF file", LUB_RECTYPE_STREAM_LF, "abc\r\n\r\n", {"abc", ""}},
        {"CR LF file", LUB_RECTYPE_STREAM_CRLF, "x\r\ny\n", {"x", "y"}},
        {"CR file", LUB_RECTYPE_STREAM_CR, "x\ny\rz\r", {"x\ny", "z"}},
        {"Ctrl-Z line is data", LUB_RECTYPE_STREAM_LF, "\x1a\nq\n", {"\x1a", "q"}},
    };
    for (const Case &c : cases) {
        dir.write("t", c.file);
        const int fd = open_ro(dir.file("t"));
        RecordUnit u(fd, c.rectype, 64, 4096, true);
        for (const string &r : c.records) {
            int rc = -1;
            EXPECT_EQ(u.get(&rc), r) << c.name;
            EXPECT_EQ(rc, 0) << c.name;
        }
        int rc = 0;
        u.get(&rc);
        EXPECT_EQ(rc, 24) << c.name;
        close(fd);
    }
}

// Every record length around the widths the line-end search steps by, with
// the rest of the file buffered behind each record.
TEST_F(Records, TextRecordsOfEveryShortLength) {
    string file;
    std::vector<string> records;
    for (int n = 0; n <= 140; ++n) {
        string r;
        for (int i = 0; i < n; ++i) r += static_cast<char>('a' + (n + i) % 26);
        records.push_back(r);
        file += r + "\n";
    }
    dir.write("t", file);
    const int fd = open_ro(dir.file("t"));
    RecordUnit u(fd, LUB_RECTYPE_STREAM_LF, 256, 1 << 16, true);
    for (const string &r : records) {
        int rc = -1;
        ASSERT_EQ(u.get(&rc), r) << r.size();
        ASSERT_EQ(rc, 0) << r.size();
    }
    int rc = 0;
    u.get(&rc);
    EXPECT_EQ(rc, 24);
    close(fd);
}

// Only where endfile records are written is a record of one 0x1A the end.
TEST_F(Records, CtrlZRecordEndsTheFileOnlyInEndfileRecordMode) {
    dir.write("z", le32(1) + "\x1a" + le32(1) + le32(1) + "q" + le32(1));
    dir.write("zf", "\x1a\nq\n");
    for (bool compat : {false, true}) {
        const int fd = open_ro(dir.file("z"));
        RecordUnit u(fd, LUB_RECTYPE_VARIABLE4, 64, 4096, false);
        if (compat) u.b.lub_b_flags_opt |= LUB_OPT_COMPAT;
        int rc = -1;
        const string r = u.get(&rc);
        EXPECT_EQ(rc, compat ? 24 : 0);
        EXPECT_EQ(u.b.lub_q_recnum, compat ? 1 : 0);
        if (!compat) {
            EXPECT_EQ(r, "\x1a");
        }
        EXPECT_EQ(u.get(&rc), "q");  // the record after it is read all the same
        close(fd);
        const int ff = open_ro(dir.file("zf"));
        RecordUnit t(ff, LUB_RECTYPE_STREAM_LF, 64, 4096, true);
        if (compat) t.b.lub_b_flags_opt |= LUB_OPT_COMPAT;
        t.get(&rc);
        EXPECT_EQ(rc, compat ? 24 : 0);
        close(ff);
    }
}

// Length words and control words that the file cannot hold end with the
// read error, before any buffer grows for them.
TEST_F(Records, DamagedFramesAreReadErrors) {
    struct Case {
        const char *name;
        uint8_t rectype;
        string file;
    };
    const Case cases[] = {
        {"length beyond the file", LUB_RECTYPE_VARIABLE4, le32(0x7FFFFFF0) + "abcd"},
        {"negative extreme", LUB_RECTYPE_VARIABLE4, le32(INT32_MIN) + "abcd"},
        {"trailing word differs", LUB_RECTYPE_VARIABLE4, le32(2) + "ab" + le32(3)},
        {"truncated record", LUB_RECTYPE_VARIABLE, le32(8) + "abc"},
        {"segment without control word", LUB_RECTYPE_SEGMENTED, S("\0\0\0\0", 4)},
        {"segment past the file", LUB_RECTYPE_SEGMENTED, S("\xff\x7f\x01\x00", 4)},
    };
    for (const Case &c : cases) {
        dir.write("bad", c.file);
        const int fd = open_ro(dir.file("bad"));
        RecordUnit u(fd, c.rectype, 64, 4096, false);
        int rc = 0;
        u.get(&rc);
        EXPECT_EQ(rc, 39) << c.name;
        EXPECT_EQ(u.b.lub_q_buffer_size, 4096) << c.name;
        close(fd);
    }
}

// The same frames after a good record, where they lie in what was read
// ahead with it.
TEST_F(Records, DamagedFramesReadAheadAreReadErrors) {
    const string good = le32(3) + "xyz" + le32(3);
    const string cases[] = {le32(2) + "ab" + le32(3), le32(2) + "ab" + le32(-3), le32(INT32_MIN) + "abcd",
                            le32(6) + "ab" + le32(6)};
    for (const string &bad : cases) {
        dir.write("bad", good + bad);
        const int fd = open_ro(dir.file("bad"));
        RecordUnit u(fd, LUB_RECTYPE_VARIABLE4, 64, 4096, false);
        int rc = -1;
        EXPECT_EQ(u.get(&rc), "xyz");
        EXPECT_EQ(rc, 0);
        u.get(&rc);
        EXPECT_EQ(rc, 39);
        close(fd);
    }
}

TEST_F(Records, LongRecordsGrowTheBuffer) {
    const string line(200, 'L');
    dir.write("long", line + "\nshort\n");
    int fd = open_ro(dir.file("long"));
    {
        RecordUnit u(fd, LUB_RECTYPE_STREAM_LF, 64, 64, true);
        int rc = -1;
        EXPECT_EQ(u.get(&rc), line);
        EXPECT_GE(u.b.lub_q_buffer_size, 256);
        EXPECT_EQ(u.b.lub_q_recl, u.b.lub_q_buffer_size);
        EXPECT_TRUE(kst::lub_guard_intact(&u.b));
        EXPECT_EQ(u.get(&rc), "short");
    }
    close(fd);
    const string data(5000, 'v');
    dir.write("var", le32(5000) + data + le32(5000) + le32(1) + "w" + le32(1));
    fd = open_ro(dir.file("var"));
    RecordUnit u(fd, LUB_RECTYPE_VARIABLE4, 64, 64, false);
    int rc = -1;
    EXPECT_EQ(u.get(&rc), data);
    EXPECT_GE(u.b.lub_q_buffer_size, 5008);
    EXPECT_EQ(u.get(&rc), "w");
    close(fd);
    // FIXED and SEGMENTED records never grow the buffer.
    dir.write("fix", string(100, 'f'));
    fd = open_ro(dir.file("fix"));
    RecordUnit f(fd, LUB_RECTYPE_FIXED, 100, 64, false);
    f.get(&rc);
    EXPECT_EQ(rc, 22);
    close(fd);
}

// Records at least as long as the buffer go around it: into the caller's
// variable, or past it when the statement has no items.
TEST_F(Records, LongVariableRecordsAroundTheBuffer) {
    string big;
    for (int i = 0; i < 3000; ++i) big += static_cast<char>('a' + i % 26);
    // One record in three subrecords, then a short record.
    const string file = le32(-1000) + big.substr(0, 1000) + le32(1000) + le32(-1500) + big.substr(1000, 1500) +
                        le32(-1500) + le32(500) + big.substr(2500) + le32(-500) + le32(1) + "z" + le32(1);
    dir.write("big", file);
    const uint8_t end_item[3] = {IO_TYPE_END, 0, 0};
    for (int mode = 0; mode < 3; ++mode) {
        const int fd = open_ro(dir.file("big"));
        RecordUnit u(fd, LUB_RECTYPE_VARIABLE4, 64, 64, false);
        string into(mode == 2 ? 3500 : 3000, '\0');
        if (mode > 0) {
            u.b.lub_a_item_dest = into.data();
            u.b.lub_q_item_dest_len = static_cast<int64_t>(into.size());
        }
        const int rc = for__get_s(&u.b, mode == 0 ? end_item : nullptr, nullptr);
        EXPECT_EQ(rc, mode == 2 ? 67 : 0) << mode;
        if (mode == 1) {
            EXPECT_TRUE(into == big);
            EXPECT_TRUE(u.b.lub_b_flags_rec & LUB_REC_DIRECT_READ);
        }
        EXPECT_EQ(u.b.lub_q_buffer_size, 64) << mode;  // never grown for it
        int next = -1;
        EXPECT_EQ(u.get(&next), "z") << mode;
        close(fd);
    }
    // A length the file cannot hold is the read error here too.
    dir.write("cut", file.substr(0, 1500));
    const int fd = open_ro(dir.file("cut"));
    RecordUnit u(fd, LUB_RECTYPE_VARIABLE4, 64, 64, false);
    EXPECT_EQ(for__get_s(&u.b, end_item, nullptr), 39);
    close(fd);
}

// A FIXED record that is exactly the variable and the buffer goes straight
// into the variable; any other size, a formatted unit or buffered bytes
// take the buffer.  A torn last record is the read error, no record 24.
TEST_F(Records, FixedRecordsStraightIntoTheVariable) {
    dir.write("fix", "AAAAAAAABBBBBBBBCCC");
    struct Case {
        const char *name;
        bool formatted;
        int64_t dest_len;
        bool straight;
    } const cases[] = {
        {"one_record", false, 8, true},
        {"binary_file", true, 8, true},  // FORM='BINARY' counts as unformatted
        {"shorter_variable", false, 4, false},
        {"formatted", true, 8, false},
    };
    for (const Case &c : cases) {
        const int fd = open_ro(dir.file("fix"));
        RecordUnit u(fd, LUB_RECTYPE_FIXED, 8, 8, c.formatted);
        if (c.formatted && c.straight) u.b.lub_b_flags_form2 |= LUB_F2_BINARY;
        string into(8, '.');
        u.b.lub_a_item_dest = into.data();
        u.b.lub_q_item_dest_len = c.dest_len;
        ASSERT_EQ(for__get_s(&u.b, nullptr, nullptr), 0) << c.name;
        EXPECT_EQ((u.b.lub_b_flags_rec & LUB_REC_DIRECT_READ) != 0, c.straight) << c.name;
        if (c.straight) {
            EXPECT_EQ(into, "AAAAAAAA") << c.name;
            EXPECT_EQ(u.b.lub_a_item_dest, nullptr) << c.name;
            EXPECT_EQ(u.b.lub_a_data_end, u.b.lub_a_rec_start) << c.name;  // nothing left in the buffer
        } else {
            EXPECT_EQ(into, "........") << c.name;
            EXPECT_EQ(u.current(), "AAAAAAAA") << c.name;
        }
        // The next record follows on either way, through the buffer.
        u.b.lub_a_item_dest = nullptr;
        int rc = -1;
        EXPECT_EQ(u.get(&rc), "BBBBBBBB") << c.name;
        close(fd);
    }
    const int fd = open_ro(dir.file("fix"));
    RecordUnit u(fd, LUB_RECTYPE_FIXED, 8, 8, false);
    string into(8, '.');
    for (const char *want : {"AAAAAAAA", "BBBBBBBB"}) {
        u.b.lub_a_item_dest = into.data();
        u.b.lub_q_item_dest_len = 8;
        ASSERT_EQ(for__get_s(&u.b, nullptr, nullptr), 0);
        EXPECT_EQ(into, want);
    }
    u.b.lub_a_item_dest = into.data();
    EXPECT_EQ(for__get_s(&u.b, nullptr, nullptr), 39);  // 3 bytes of 8
    u.b.lub_a_item_dest = into.data();
    EXPECT_EQ(for__get_s(&u.b, nullptr, nullptr), 24);
    close(fd);
}

// Once a record went straight into a variable, a following record that is
// not all buffered goes the same way even when it is shorter than the buffer.
TEST_F(Records, AfterAStraightReadShortRecordsFollowIt) {
    const string first(100, 'a'), second(60, 'b');
    dir.write("f", le32(100) + first + le32(100) + le32(60) + second + le32(60) + le32(1) + "z" + le32(1));
    const int fd = open_ro(dir.file("f"));
    RecordUnit u(fd, LUB_RECTYPE_VARIABLE4, 64, 64, false);
    for (const string *want : {&first, &second}) {
        string into(want->size(), '.');
        u.b.lub_a_item_dest = into.data();
        u.b.lub_q_item_dest_len = static_cast<int64_t>(into.size());
        ASSERT_EQ(for__get_s(&u.b, nullptr, nullptr), 0);
        EXPECT_EQ(into, *want);
        EXPECT_TRUE(u.b.lub_b_flags_rec & LUB_REC_DIRECT_READ);
        EXPECT_EQ(u.b.lub_q_buffer_size, 64);  // never grown for it
    }
    int rc = -1;
    EXPECT_EQ(u.get(&rc), "z");  // no variable: through the buffer
    close(fd);
}

// A VARIABLE record longer than the block size (or every record, when the
// unit asks for it) is handed over a buffer at a time; the refills come
// from for__get_more_fields and the next record follows on from the buffer.
TEST_F(Records, LongRecordsReadInPieces) {
    const string body(150, 'p');
    dir.write("long", le32(150) + body + le32(150) + le32(1) + "z" + le32(1));
    struct Case {
        const char *name;
        int org;
        uint8_t rec2;
        int64_t block;
        bool pieces;
    } const cases[] = {
        {"beyond_the_block_size", LUB_ORGCODE_UNF_SEQ, 0, 100, true},
        {"within_the_default_block", LUB_ORGCODE_UNF_SEQ, 0, 0, false},
        {"length_rule_switched_off", LUB_ORGCODE_UNF_SEQ, LUB_R2_BUFFERED_POS, 100, false},
        {"every_record", LUB_ORGCODE_UNF_SEQ, LUB_R2_BUFFERED_POS | LUB_R2_THRESHOLD, 0, true},
        {"binary_file", LUB_ORGCODE_BIN_SEQ, 0, 100, false},
    };
    for (const Case &c : cases) {
        const int fd = open_ro(dir.file("long"));
        RecordUnit u(fd, LUB_RECTYPE_VARIABLE4, 64, 64, false);
        u.b.lub_q_org_code = c.org;
        u.b.lub_q_block_size = c.block;
        u.b.lub_b_flags_rec2 = static_cast<uint8_t>(c.rec2 | LUB_R2_PIECES);  // stale bit from before
        ASSERT_EQ(for__get_s(&u.b, nullptr, nullptr), 0) << c.name;
        EXPECT_EQ((u.b.lub_b_flags_rec2 & LUB_R2_PIECES) != 0, c.pieces) << c.name;
        int rc = -1;
        if (!c.pieces) {
            EXPECT_EQ(u.current(), body) << c.name;  // whole, in a grown buffer
            EXPECT_EQ(u.get(&rc), "z") << c.name;
            close(fd);
            continue;
        }
        EXPECT_EQ(u.b.lub_q_buffer_size, 64) << c.name;
        EXPECT_EQ(u.b.lub_q_rec_len, 60) << c.name;
        string got = u.current();
        // What the reader takes of the record, a buffer at a time.
        u.b.lub_q_subrec_left -= static_cast<int64_t>(got.size());
        while (u.b.lub_q_subrec_left > 0) {
            ASSERT_EQ(for__get_more_fields(&u.b), 0) << c.name;
            const string piece = u.current();
            got += piece;
            u.b.lub_q_subrec_left -= static_cast<int64_t>(piece.size());
        }
        EXPECT_EQ(got, body) << c.name;
        EXPECT_EQ(u.get(&rc), "z") << c.name;
        EXPECT_FALSE(c.rec2 == 0 && (u.b.lub_b_flags_rec2 & LUB_R2_PIECES)) << c.name;
        close(fd);
    }
    // Asked for every record, a record that is all buffered is made current
    // whole and the next one follows it.
    dir.write("short", le32(3) + "abc" + le32(3) + le32(1) + "z" + le32(1));
    const int fd = open_ro(dir.file("short"));
    RecordUnit u(fd, LUB_RECTYPE_VARIABLE4, 64, 64, false);
    u.b.lub_b_flags_rec2 = LUB_R2_BUFFERED_POS | LUB_R2_THRESHOLD;
    int rc = -1;
    EXPECT_EQ(u.get(&rc), "abc");
    EXPECT_TRUE(u.b.lub_b_flags_rec2 & LUB_R2_PIECES);
    EXPECT_EQ(u.get(&rc), "z");
    close(fd);
}

// A record at least as long as the buffer whose last item is large stays
// as buffered: the reader takes the rest from the file itself.
TEST_F(Records, LargeLastItemLeavesTheRecordAsBuffered) {
    string body;
    for (int i = 0; i < 100; ++i) body += static_cast<char>('a' + i % 26);
    dir.write("f", le32(100) + body + le32(100) + le32(1) + "z" + le32(1));
    struct Case {
        const char *name;
        uint8_t form, next_type;
        uint64_t len;
        bool stays;
    } const cases[] = {
        {"string_of_the_record", IO_FORM_CONTIG, IO_TYPE_END, 100, true},
        {"array_section", IO_FORM_SECTION, IO_TYPE_END, 1, true},
        {"string_shorter_than_the_buffer", IO_FORM_CONTIG, IO_TYPE_END, 32, false},
        {"not_the_last_item", IO_FORM_CONTIG, IO_TYPE_INT4, 100, false},
    };
    for (const Case &c : cases) {
        const int fd = open_ro(dir.file("f"));
        RecordUnit u(fd, LUB_RECTYPE_VARIABLE4, 64, 64, false);
        string into(100, '.');
        const uint8_t items[4] = {IO_TYPE_INT1, c.form, c.next_type, IO_FORM_ADDR};
        const uint64_t args[2] = {c.len, reinterpret_cast<uint64_t>(into.data())};
        ASSERT_EQ(for__get_s(&u.b, items, args), 0) << c.name;
        EXPECT_EQ((u.b.lub_b_flags_rec & LUB_REC_CONTINUED) != 0, c.stays) << c.name;
        int rc = -1;
        if (!c.stays) {
            EXPECT_EQ(u.current(), body) << c.name;  // whole, in a grown buffer
            EXPECT_EQ(u.get(&rc), "z") << c.name;
            close(fd);
            continue;
        }
        EXPECT_EQ(u.b.lub_q_buffer_size, 64) << c.name;
        const string head = u.current();
        ASSERT_EQ(head, body.substr(0, 60)) << c.name;
        std::memcpy(into.data(), head.data(), head.size());
        u.b.lub_q_subrec_left -= static_cast<int64_t>(head.size());
        ASSERT_EQ(for__get_su_fields(&u.b, into.data() + head.size(), 40), 0) << c.name;
        ASSERT_EQ(for__get_su_fields(&u.b, nullptr, 0), 0) << c.name;
        EXPECT_EQ(into, body) << c.name;
        EXPECT_EQ(u.get(&rc), "z") << c.name;
        close(fd);
    }
}

TEST_F(Records, FlushReadaheadGivesBackUnreadLines) {
    dir.write("three", "one\ntwo\nthree\n");
    const int fd = open_ro(dir.file("three"));
    RecordUnit u(fd, LUB_RECTYPE_STREAM_LF, 64, 4096, true);
    int rc = -1;
    EXPECT_EQ(u.get(&rc), "one");
    EXPECT_EQ(for__flush_readahead(&u.b, 0), 0);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 4);
    EXPECT_EQ(u.b.lub_q_file_pos, 4);
    EXPECT_EQ(u.get(&rc), "two");
    EXPECT_EQ(for__flush_readahead(&u.b, -4), 0);  // and back over "two\n"
    EXPECT_EQ(u.get(&rc), "two");
    close(fd);

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], "a\nb\n", 4), 4);
    close(p[1]);
    RecordUnit q(p[0], LUB_RECTYPE_STREAM_LF, 64, 4096, true);
    EXPECT_FALSE(q.b.lub_b_flags_return & LUB_RET_POSITIONABLE);
    EXPECT_EQ(q.get(&rc), "a");
    EXPECT_EQ(for__flush_readahead(&q.b, 0), 0);
    q.get(&rc);
    EXPECT_EQ(rc, 24);  // the buffered "b" was dropped
    close(p[0]);
}

// A pipe that delivers a line in pieces still gives the whole line.
TEST(Pipe, LineInPiecesIsOneRecord) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::thread writer([w = p[1]] {
        (void)!write(w, "ab", 2);
        usleep(50000);
        (void)!write(w, "c\nd\n", 4);
        close(w);
    });
    RecordUnit u(p[0], LUB_RECTYPE_STREAM_LF, 64, 4096, true);
    int rc = -1;
    EXPECT_EQ(u.get(&rc), "abc");
    EXPECT_EQ(u.get(&rc), "d");
    u.get(&rc);
    EXPECT_EQ(rc, 24);
    writer.join();
    close(p[0]);
}

// Standard input never gives a record layer more than the record: the rest
// stays for whoever reads the descriptor next.
TEST(StandardInput, ReadsNoFurtherThanTheRecord) {
    for (bool pty : {false, true}) {
        ChildOptions o;
        o.stdin_data = string("line1\nline2\n");
        o.pty = pty;
        ChildResult r = run_in_child([] {
            RecordUnit u(0, LUB_RECTYPE_STREAM_LF, 64, 4096, true);
            int rc = -1;
            const string first = u.get(&rc);
            char rest[32] = {};
            const ssize_t n = read(0, rest, sizeof rest - 1);
            const string out = first + "|" + string(rest, n > 0 ? static_cast<size_t>(n) : 0);
            (void)!write(2, out.data(), out.size());
            _exit(rc);
        }, o);
        EXPECT_EQ(r.exit_status, 0) << pty;
        EXPECT_EQ(r.err, "line1|line2\n") << pty;
    }
    // A piped unformatted record is read exactly.
    ChildOptions o;
    o.stdin_data = le32(2) + "ab" + le32(2) + "rest";
    ChildResult r = run_in_child([] {
        RecordUnit u(0, LUB_RECTYPE_VARIABLE4, 64, 4096, false);
        int rc = -1;
        const string first = u.get(&rc);
        char rest[32] = {};
        const ssize_t n = read(0, rest, sizeof rest - 1);
        const string out = first + "|" + string(rest, n > 0 ? static_cast<size_t>(n) : 0);
        (void)!write(2, out.data(), out.size());
        _exit(rc);
    }, o);
    EXPECT_EQ(r.err, "ab|rest");
}

TEST_F(Records, SeekableStandardInputGetsUnreadBytesBack) {
    dir.write("in", "first\nsecond\n");
    ChildResult r = run_in_child([this] {
        const int fd = open_ro(dir.file("in"));
        dup2(fd, 0);
        RecordUnit u(0, LUB_RECTYPE_STREAM_LF, 64, 4096, true);
        int rc = -1;
        const string first = u.get(&rc);
        if (first != "first" || rc != 0) _exit(1);
        if (lseek(0, 0, SEEK_CUR) != 6) _exit(2);
        if (u.get(&rc) != "second") _exit(3);
        _exit(0);
    });
    EXPECT_EQ(r.exit_status, 0);
}

// A record split into subrecords: the leading word of a continued
// subrecord and the trailing word of a continuation are negative.
TEST_F(Records, SubrecordSigns) {
    const int fd = open_rw(dir.file("sub"));
    RecordUnit u(fd, LUB_RECTYPE_VARIABLE4, 64, 4096, false);
    u.b.lub_b_flags_subrec |= LUB_SUB_SIGN;
    ASSERT_EQ(u.put_unformatted("ab"), 0);
    EXPECT_FALSE(u.b.lub_b_flags_subrec & LUB_SUB_SIGN);
    u.b.lub_q_subrec_count = 1;
    ASSERT_EQ(u.put_unformatted("c"), 0);
    EXPECT_EQ(u.b.lub_q_subrec_count, 0);
    close(fd);
    EXPECT_EQ(read_file(dir.file("sub")), le32(-2) + "ab" + le32(2) + le32(1) + "c" + le32(-1));
    // Read back: a negative leading word is the length with the continued mark.
    const int rd = open_ro(dir.file("sub"));
    RecordUnit r(rd, LUB_RECTYPE_VARIABLE4, 64, 4096, false);
    int rc = -1;
    EXPECT_EQ(r.get(&rc), "ab");
    EXPECT_TRUE(r.b.lub_b_flags_subrec & LUB_SUB_SIGN);
    EXPECT_EQ(r.b.lub_q_subrec_left, 2);
    EXPECT_EQ(r.get(&rc), "c");
    EXPECT_FALSE(r.b.lub_b_flags_subrec & LUB_SUB_SIGN);
    close(rd);
}

TEST_F(Records, CharacterizeTheBuffer) {
    int32_t a, b, c, d, e, f, g, h;
    char *end;
    EXPECT_EQ(for__characterize_LUB_buffer(nullptr, 0, &a, &b, &c, &d, &e, &f, &g, &h, &end), 0);
    EXPECT_EQ(a, 0);
    dir.write("three", "one\ntwo\nthree\n");
    const int fd = open_ro(dir.file("three"));
    RecordUnit u(fd, LUB_RECTYPE_STREAM_LF, 64, 4096, true);
    int rc = -1;
    ASSERT_EQ(u.get(&rc), "one");
    u.b.lub_a_rec_start = u.b.lub_a_buffer;  // the reader's cursor back at the record start
    EXPECT_EQ(for__characterize_LUB_buffer(&u.b, 0, &a, &b, &c, &d, &e, &f, &g, &h, &end), 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(h, 1);  // the next record begins after a line end
    EXPECT_EQ(f, 1);  // and the buffered data end is known
    EXPECT_EQ(end, u.b.lub_a_high_water);
    u.b.lub_a_cur = u.b.lub_a_buffer + u.b.lub_q_buffer_size + 1;  // not in the buffer
    EXPECT_EQ(for__characterize_LUB_buffer(&u.b, 0, &a, &b, &c, &d, &e, &f, &g, &h, &end), 1);
    close(fd);
}

}  // namespace
