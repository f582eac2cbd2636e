// EXECUTE_COMMAND_LINE: exit statuses, commands that cannot run or are
// killed, the background form, CMDSTAT and CMDMSG.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>

#include "for_msg.h"
#include "kestrin.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

using S = std::string;

struct Result {
    int64_t exitstat = -99, cmdstat = -99;
    S msg = S(60, '#');
};

Result run(const S &cmd, bool async = false) {
    Result r;
    for_execute_command_line(cmd.data(), int64_t(cmd.size()), async ? 1 : 0, &r.exitstat, &r.cmdstat, r.msg.data(),
                             int64_t(r.msg.size()));
    return r;
}

const S kInvalid = "Invalid command supplied to EXECUTE_COMMAND_LINE";

TEST(ExecuteCommandLine, ExitStatusesAndFailures) {
    struct Case {
        S cmd;
        int64_t exitstat, cmdstat;
    } cases[] = {
        {"exit 3", 3, 0},
        {"true", 0, 0},
        {"exit 127", 127, 0},                       // ran, and said 127
        {"no_such_command_kst_xyz 2>/dev/null", 127, 0},   // the shell ran and reported it
        {"exit 0" + S(40000, ' '), 0, 0},           // long texts and their trailing blanks go whole
        {"kill -9 $$", -99, FOR_MSG_INVALID_COMMAND_SUPPLIED_TO_EXECUTE_COMMAND_LINE},
        {S("exit 0;") + S(300000, '#'), -99, FOR_MSG_INVALID_COMMAND_SUPPLIED_TO_EXECUTE_COMMAND_LINE},
        {"", -99, FOR_MSG_INVALID_COMMAND_SUPPLIED_TO_EXECUTE_COMMAND_LINE},
    };
    for (const auto &c : cases) {
        Result r = run(c.cmd);
        EXPECT_EQ(r.exitstat, c.exitstat) << c.cmd.substr(0, 40);
        EXPECT_EQ(r.cmdstat, c.cmdstat) << c.cmd.substr(0, 40);
        if (c.cmdstat == 0) {
            EXPECT_EQ(r.msg, S(60, '#'));
        }
    }
    EXPECT_EQ(run("").msg, kInvalid + S(60 - kInvalid.size(), ' '));
    EXPECT_EQ(run("kill -TERM $$").msg.substr(0, 26), "Command ended by signal 15");
    S shortmsg(7, '#');
    int64_t st = 0;
    for_execute_command_line("", 0, 0, nullptr, &st, shortmsg.data(), 7);
    EXPECT_EQ(shortmsg, "Invalid");
    EXPECT_EQ(st, FOR_MSG_INVALID_COMMAND_SUPPLIED_TO_EXECUTE_COMMAND_LINE);
    for_execute_command_line(nullptr, -4, 0, nullptr, &st, nullptr, 0);
    EXPECT_EQ(st, FOR_MSG_INVALID_COMMAND_SUPPLIED_TO_EXECUTE_COMMAND_LINE);
}

TEST(ExecuteCommandLine, WithoutCmdstatAFailureEndsTheProgram) {
    auto r = kst::test::run_in_child([] { for_execute_command_line("kill -9 $$", 10, 0, nullptr, nullptr, nullptr, 0); });
    EXPECT_FALSE(r.exited && r.exit_status == 0);
    EXPECT_NE(r.err.find(kInvalid), S::npos) << r.err;
}

TEST(ExecuteCommandLine, BackgroundReturnsWhileTheCommandRuns) {
    kst::test::TempDir dir;
    const S fifo = dir.path() + "/go", out = dir.path() + "/out";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The command blocks on the fifo until the test writes it; a here-document
    // shows the text was not changed (a pasted " &" would break its end line).
    const S cmd = "read x < " + fifo + "; cat > " + out + ".tmp <<END\n$x\nEND\nmv " + out + ".tmp " + out;
    Result r = run(cmd, true);
    EXPECT_EQ(r.cmdstat, 0);
    EXPECT_EQ(r.exitstat, -99);
    {
        int fd = open(fifo.c_str(), O_WRONLY);   // opens once the command reads
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "hello\n", 6), 6);
        close(fd);
    }
    S text;
    for (;;) {   // the command's own completion, seen by its rename
        std::ifstream in(out);
        if (in) {
            std::stringstream s;
            s << in.rdbuf();
            text = s.str();
            break;
        }
        usleep(1000);
    }
    EXPECT_EQ(text, "hello\n");
}

}  // namespace
