// A file that can take no more (RLIMIT_FSIZE: the write that crosses the
// limit is cut short, the next fails with EFBIG) on every way an
// unformatted record leaves: the statement fails with message 38 for its
// unit, the system's reason is shown, and every byte the file could take
// is there.
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/child.h"
#include "unformatted/uf_unit.h"

namespace {

using namespace kst::test;
using namespace kst::test::uf;

constexpr int64_t kLimit = 10500;
constexpr int kRecords = 100;

class FileLimit : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(FileLimit, ShortWritesEndInMessage38WithTheSystemsReason) {
    struct Case {
        const char *name;
        Keys keys;
        bool direct;
    };
    const Case cases[] = {
        {"sequential, unbuffered", {{FOR_KW_FORM, "UNFORMATTED"}}, false},
        {"sequential, buffered", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_BUFFERED, "YES"}}, false},
        {"stream", {{FOR_KW_ACCESS, "STREAM"}, {FOR_KW_FORM, "UNFORMATTED"}}, false},
        {"direct", {{FOR_KW_ACCESS, "DIRECT"}, {FOR_KW_FORM, "UNFORMATTED"}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("limit.bin");
        std::remove(path.c_str());
        auto r = run_in_child([&] {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit lim = {static_cast<rlim_t>(kLimit), static_cast<rlim_t>(kLimit)};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) std::_Exit(2);
            const uint64_t severe = CtlWord().standard();
            if ((c.direct ? open_recl(10, path, c.keys, 250) : open_file(10, path, c.keys)) != 0) std::_Exit(3);
            char rec[1000];
            for (int i = 0; i < kRecords; ++i) {
                std::memset(rec, 'a' + i % 26, sizeof rec);
                ItemStream s;
                s.chars(rec, sizeof rec).end();
                StmtBlock blk;
                if (c.direct) for_write_dir(blk, 10, severe, s.desc(), s.args(), i + 1);
                else for_write_seq(blk, 10, severe, s.desc(), s.args());
            }
            KeywordList k;
            StmtBlock blk;
            for_close(blk, 10, severe, k.desc(), k.args());
            std::_Exit(0);
        });
        ASSERT_TRUE(r.exited) << r.err;
        EXPECT_EQ(r.exit_status, FOR_MSG_ERROR_DURING_WRITE) << r.err;
        EXPECT_NE(r.err.find(std::strerror(EFBIG)), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("severe (38): error during write, unit 10"), std::string::npos) << r.err;
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string file = ss.str();
        EXPECT_EQ(static_cast<int64_t>(file.size()), kLimit);
        // The first record's data, whatever framing precedes it.
        EXPECT_NE(file.find(std::string(1000, 'a')), std::string::npos);
    }
}

}  // namespace
