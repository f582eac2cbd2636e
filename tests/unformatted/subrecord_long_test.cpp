// A record longer than one subrecord can hold (2,147,483,639 data bytes) is
// written as a chain of subrecords and read back whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "uf_unit.h"

using namespace kst::test;
using namespace kst::test::uf;

namespace {

class Subrecords : public TempDirTest {};

int32_t word_at(int fd, int64_t off) {
    int32_t w = 0;
    EXPECT_EQ(::pread(fd, &w, 4, off), 4);
    return w;
}

TEST_F(Subrecords, RecordOfOneByteMoreThanASubrecord) {
    constexpr int64_t kSub = 2147483639;
    constexpr int64_t kTotal = kSub + 1;
    constexpr int64_t kPiece = 1 << 20;
    std::vector<char> piece(kPiece);
    for (int64_t i = 0; i < kPiece; ++i) piece[static_cast<size_t>(i)] = static_cast<char>(i * 7);
    // The record: whole pieces, then the rest, all from the same memory.
    auto items = [&](char *p) {
        ItemStream s;
        int64_t left = kTotal;
        while (left > 0) {
            const int64_t n = left < kPiece ? left : kPiece;
            s.contig(IO_TYPE_INT1, n, p);
            left -= n;
        }
        s.end();
        return s;
    };
    const std::string path = dir.file("two_gb.bin");
    ASSERT_EQ(open_file(10, path, {{FOR_KW_FORM, "UNFORMATTED"}}), 0);
    ASSERT_EQ(write_seq(10, items(piece.data())), 0);
    int32_t after = 77;
    ItemStream tail;
    tail.addr(IO_TYPE_INT4, &after).end();
    ASSERT_EQ(write_seq(10, tail), 0);
    ASSERT_EQ(rewind_unit(10), 0);

    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(word_at(fd, 0), -kSub);
    EXPECT_EQ(word_at(fd, 4 + kSub), kSub);
    EXPECT_EQ(word_at(fd, 8 + kSub), 1);
    EXPECT_EQ(word_at(fd, 13 + kSub), -1);
    EXPECT_EQ(word_at(fd, 17 + kSub), 4);
    ::close(fd);

    // Read back whole, every piece into one area; the last byte is the
    // first of a piece.
    std::vector<char> got(kPiece, 0);
    ASSERT_EQ(read_seq(10, items(got.data())), 0);
    const int64_t last = (kTotal - 1) % kPiece;
    EXPECT_EQ(got[0], piece[0]);
    EXPECT_EQ(got[static_cast<size_t>(last)], piece[static_cast<size_t>(last)]);
    int32_t v = 0;
    ItemStream r;
    r.addr(IO_TYPE_INT4, &v).end();
    ASSERT_EQ(read_seq(10, r), 0);
    EXPECT_EQ(v, 77);
    ASSERT_EQ(close_file(10), 0);
}

}  // namespace
