// The portability unit routines: descriptors and names, byte positions and
// moves, single characters read and written, and their failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "for_io.h"
#include "for_msg.h"
#include "kestrin.h"
#include "support/child.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/stmt.h"
#include "support/tempdir.h"
#include "support/text_records.h"

using namespace kst::test;
using std::string;

namespace {

constexpr uint64_t kCtl = CtlWord().standard().err();

class Portlib : public TempDirTest {
protected:
    int open(int unit, const string &name, const char *form = "formatted", const char *buffered = nullptr,
             const char *access = nullptr) {
        KeywordList k;
        if (access) k.access(access);
        k.file(dir.file(name)).form(form);
        if (buffered) k.buffered(buffered);
        StmtBlock blk;
        return for_open(blk, unit, kCtl, k.desc(), k.args());
    }
    static int close(int unit) {
        KeywordList k;
        StmtBlock blk;
        return for_close(blk, unit, kCtl, k.desc(), k.args());
    }
    static int write(int unit, const string &text) { return write_text(unit, text, kCtl); }
    static string read(int unit) { return read_text(unit, kCtl); }
    // Word 0 of the last-error record, as ERRSNS gives it (16 bits).
    static int16_t last_error_word0() {
        int32_t e = 0, sys = 0, status = 0, unit = 0, cond = 0;
        for_errsns(&e, &sys, &status, &unit, &cond);
        return static_cast<int16_t>(e);
    }
};

TEST_F(Portlib, GethandleAndTheFileName) {
    EXPECT_EQ(__msportlib_d_gethandle(10, nullptr, nullptr), -1);  // not connected
    ASSERT_EQ(open(11, "named.txt"), 0);
    const string name = dir.file("named.txt");
    char big[512];
    int64_t len = sizeof big;
    const int fd = __msportlib_d_gethandle(11, big, &len);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(string(big), name);
    EXPECT_EQ(len, static_cast<int64_t>(name.size()));
    // A buffer too small for the name and its NUL is left alone.
    char small[4] = {'x', 'x', 'x', 'x'};
    int64_t four = 4;
    EXPECT_EQ(__msportlib_d_gethandle(11, small, &four), fd);
    EXPECT_EQ(string(small, 4), "xxxx");
    EXPECT_EQ(four, 4);
    ASSERT_EQ(close(11), 0);
    EXPECT_EQ(__msportlib_set_posix_io_flag(), 1);
    // Unit 6 is connected to standard output on first use.
    const ChildResult r = run_in_child([] { _exit(__msportlib_d_gethandle(6, nullptr, nullptr) == 1 ? 0 : 1); });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
}

TEST_F(Portlib, CurposCountsBufferedBytes) {
    dir.write("lines", "ab\ncd\n");
    ASSERT_EQ(open(12, "lines"), 0);
    EXPECT_EQ(__msportlib_d_curpos_i8(12), 0);
    EXPECT_EQ(read(12), "ab");  // "cd" is read ahead
    EXPECT_EQ(__msportlib_d_curpos_i8(12), 3);
    EXPECT_EQ(__msportlib_d_curpos(12), 3);
    ASSERT_EQ(close(12), 0);

    ASSERT_EQ(open(13, "kept", "formatted", "YES"), 0);
    ASSERT_EQ(write(13, "abc"), 0);
    EXPECT_EQ(__msportlib_d_curpos_i8(13), 4);  // kept in the buffer
    ASSERT_EQ(close(13), 0);
    EXPECT_EQ(__msportlib_d_curpos_i8(13), -1);  // not connected

    // Beyond 2 GiB only the 64-bit form answers.
    const int fd = ::open(dir.file("sparse").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const int64_t three_gib = int64_t{3} << 30;
    ASSERT_EQ(::ftruncate(fd, three_gib), 0);
    ::close(fd);
    ASSERT_EQ(open(14, "sparse", "unformatted", nullptr, "stream"), 0);
    ASSERT_EQ(__msportlib_d_fseek_i8(14, 0, 2), 0);
    EXPECT_EQ(__msportlib_d_curpos_i8(14), three_gib);
    EXPECT_EQ(__msportlib_d_curpos(14), -1);
    ASSERT_EQ(close(14), 0);
}

TEST_F(Portlib, FseekMovesTheUnit) {
    dir.write("f", "ab\ncd\nef\n");
    ASSERT_EQ(open(15, "f"), 0);
    EXPECT_EQ(__msportlib_d_fseek_i8(15, 0, 3), -1);  // no such origin
    EXPECT_EQ(read(15), "ab");
    EXPECT_EQ(__msportlib_d_fseek_i8(15, 0, 1), 0);   // stays, read-ahead given back
    EXPECT_EQ(read(15), "cd");
    EXPECT_EQ(__msportlib_d_fseek(15, 0, 0), 0);
    EXPECT_EQ(read(15), "ab");
    EXPECT_EQ(__msportlib_d_fseek_i8(15, -3, 2), 0);
    EXPECT_EQ(read(15), "ef");
    EXPECT_EQ(__msportlib_d_fseek_i8(15, -100, 1), -1);
    ASSERT_EQ(close(15), 0);
    EXPECT_EQ(__msportlib_d_fseek_i8(15, 0, 0), -1);  // not connected

    // Kept output goes where it was written before the unit moves.
    ASSERT_EQ(open(16, "g", "formatted", "YES"), 0);
    ASSERT_EQ(write(16, "one"), 0);
    ASSERT_EQ(__msportlib_d_fseek_i8(16, 0, 0), 0);
    EXPECT_EQ(read(16), "one");
    ASSERT_EQ(close(16), 0);
    EXPECT_EQ(dir.read("g"), "one\n");
}

TEST_F(Portlib, ReadcharPairsCrLfAndReportsTheEnd) {
    struct Case {
        const char *name;
        string input;
        std::vector<int> chars;  // results, the last one the end (-2)
    } cases[] = {
        {"crlf_reads_as_lf", "a\r\nb", {'a', '\n', 'b', -2}},
        {"cr_then_other", "\rb", {'\r', 'b', -2}},
        {"cr_last_is_not_delivered", "x\r", {'x', -2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // From a file.
        dir.write(c.name, c.input);
        ASSERT_EQ(open(17, c.name), 0);
        for (int want : c.chars) EXPECT_EQ(__msportlib_d_readchar(17), want);
        EXPECT_EQ(last_error_word0(), -2);
        ASSERT_EQ(close(17), 0);
        // From a pipe on unit 5, connected on first use.
        ChildOptions o;
        o.stdin_data = c.input;
        const std::vector<int> want = c.chars;
        const ChildResult r = run_in_child(
            [want] {
                for (int w : want)
                    if (__msportlib_d_readchar(5) != w) _exit(1);
                _exit(0);
            },
            o);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exit_status, 0);
    }
    EXPECT_EQ(__msportlib_d_readchar(18), -1);  // not connected
}

TEST_F(Portlib, WritecharBuildsOneRecord) {
    ASSERT_EQ(open(19, "w"), 0);
    for (char c : string("hello")) EXPECT_EQ(__msportlib_d_writechar(19, c), 0);
    ASSERT_EQ(close(19), 0);
    EXPECT_EQ(dir.read("w").substr(0, 5), "hello");
    EXPECT_EQ(__msportlib_d_writechar(20, 'x'), -1);  // not connected
    // On standard output every character goes out at once, without a line end.
    const ChildResult r = run_in_child([] {
        for (char c : string("ok!")) __msportlib_d_writechar(6, c);
        _exit(0);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.out, "ok!");
}

}  // namespace
