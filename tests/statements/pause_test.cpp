// PAUSE at a terminal and with standard input that is not one.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include <atomic>
#include <functional>
#include <cstdio>
#include <string>

#include "for_core.h"
#include "for_file_info.h"
#include "for_units.h"
#include "lub.h"
#include "support/child.h"

using kst::test::run_in_child;

// Runs PAUSE in child processes, since it may end the program, and judges it by the child's output
// and exit status. Standard input is a pseudo-terminal, a pipe or a socket: the first and last
// take a typed answer, while the pipe case waits for SIGTERM. A marker printed after for_pause
// shows whether the program went on. For the pipe case a second thread sends the signals and
// shares an atomic flag with the thread that pauses.
static kst::test::ChildResult run_in_pty(const std::function<void()> &body, const std::string &input) {
    kst::test::ChildOptions o;
    o.pty = true;
    o.stdin_data = input;
    return kst::test::run_in_child(body, o);
}

namespace {

void pause_then_report() {
    for_pause("", 0);
    std::fputs("[after]", stdout);
}

TEST(Pause, TerminalAnswers) {
    // Answers that go on are blank or a leading part of CONTINUE, in either case and with blanks
    // around them. "contx" and "CONTINUE2" depart from the word and stop the program.
    struct { const char *answer; bool continues; } cases[] = {
        {"\n", true}, {"c\n", true}, {"cont\n", true}, {"Continue\n", true}, {"CONTINUE\n", true},
        {"  cont  \n", true}, {"   \n", true},
        {"STOP\n", false}, {"CONTINUE2\n", false}, {"yes\n", false}, {"contx\n", false},
    };
    for (auto c : cases) {
        auto r = run_in_pty(pause_then_report, c.answer);
        ASSERT_TRUE(r.exited) << c.answer;
        // The status is 0 whether the program stops or goes on, so only "[after]" tells the two
        // apart.
        EXPECT_EQ(r.exit_status, 0) << c.answer;
        std::string expect = std::string("FORTRAN PAUSE\nPAUSE prompt> ") + (c.continues ? "[after]" : "");
        EXPECT_EQ(r.out, expect) << c.answer;
    }
}

TEST(Pause, EndOfInputAtTheTerminalEndsTheProgram) {
    // Byte 4 is Ctrl-D, which a terminal turns into end of file when it comes at the start of a
    // line.
    auto r = run_in_pty(pause_then_report, "\x04");
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "FORTRAN PAUSE\nPAUSE prompt> ");
}

TEST(Pause, TextIsWrittenAsGiven) {
    auto r = run_in_pty([] {
        // The length decides what is written: 3 gives "abc", and -1 gives an empty line, not the
        // "FORTRAN PAUSE" that length 0 brings. Each PAUSE uses up one newline of the input.
        for_pause("abcdef", 3);
        for_pause("zz", -1);
        std::fputs("[after]", stdout);
    }, "\n\n");
    EXPECT_EQ(r.out, "abc\nPAUSE prompt> \nPAUSE prompt> [after]");
}

std::atomic<bool> resumed{false};

// Sends SIGTERM to the process once PAUSE has put its handler in place, until
// the program runs on, and once more after that.
void *terminate_when_paused(void *) {
    sigset_t all;
    sigfillset(&all);
    // With all signals blocked here, a SIGTERM sent to the process has to be taken by another
    // thread, such as the one in PAUSE.
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    while (!resumed.load()) {
        struct sigaction now;
        sigaction(SIGTERM, nullptr, &now);
        // Under the default action SIGTERM would kill the child, so nothing is sent until a
        // handler is seen.
        if (now.sa_handler != SIG_DFL) kill(getpid(), SIGTERM);
        usleep(50000);
    }
    // PAUSE has returned by now; "[alive]" appears only if this signal does not end the process.
    kill(getpid(), SIGTERM);
    usleep(50000);
    return nullptr;
}

TEST(Pause, BackgroundWaitsForSigtermAndKeepsIgnoringIt) {
    kst::test::ChildOptions o;
    o.stdin_data = "cont\n";   // a pipe: neither a terminal nor a socket
    auto r = run_in_child([] {
        pthread_t t;
        pthread_create(&t, nullptr, terminate_when_paused, nullptr);
        for_pause("", 0);
        // Must follow for_pause: the sender stops repeating the signal once this is set.
        resumed.store(true);
        std::printf("[resumed]");
        std::fflush(stdout);
        pthread_join(t, nullptr);
        std::printf("[alive]");
    }, o);
    ASSERT_TRUE(r.exited) << r.signal;
    EXPECT_EQ(r.exit_status, 0);
    std::string hint = "To continue from background, execute 'kill -15 ";
    // 28 is the length of the text compared: 14 characters up to and including the newline, then
    // 14 for the prompt.
    ASSERT_EQ(r.out.compare(0, 28, "FORTRAN PAUSE\nPAUSE prompt> "), 0) << r.out;
    auto at = r.out.find(hint);
    ASSERT_NE(at, std::string::npos) << r.out;
    auto end = r.out.find("'\n", at);
    ASSERT_NE(end, std::string::npos);
    std::string pid = r.out.substr(at + hint.size(), end - at - hint.size());
    EXPECT_FALSE(pid.empty());
    EXPECT_EQ(pid.find_first_not_of("0123456789"), std::string::npos);
    // Skips the closing quote and the newline after the process number.
    EXPECT_EQ(r.out.substr(end + 2), "[resumed][alive]");
}

TEST(Pause, SocketOnStandardInputCountsAsInteractive) {
    for (auto [answer, continues] : {std::pair{"cont\n", true}, std::pair{"no\n", false}}) {
        // The init-capture makes a plain copy, as C++17 does not let a lambda capture a structured
        // binding by name.
        auto r = run_in_child([answer = answer] {
            int sv[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) _exit(99);
            // The answer waits in the socket buffer before descriptor 0 is replaced, so no second
            // process is needed to supply it.
            if (write(sv[1], answer, std::strlen(answer)) < 0) _exit(98);
            dup2(sv[0], 0);
            pause_then_report();
        });
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, std::string("FORTRAN PAUSE\nPAUSE prompt> ") + (continues ? "[after]" : "")) << answer;
    }
}

TEST(Pause, EndsTheLineAWriteLeftOpen) {
    auto r = run_in_pty([] {
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        // Static, because the unit keeps a pointer to it after the lambda has returned.
        static file_info_entry fi{};
        lub *b = nullptr;
        if (for__acquire_lun(6, &b, nullptr, 36) != 0) _exit(99);
        if (!kst::lub_test(b, kst::lub_v_opened) && for__open_default(b, 1, 4, 1) != 0) _exit(98);
        b->lub_a_file_info = &fi;
        for__release_lun(6);
        // Marks the line as left open by a prompt. PAUSE then writes a newline after "Enter:"
        // before its own text, and the final "00" shows both flags cleared.
        fi.lf_b_prompt = 1;
        std::fputs("Enter:", stdout);
        pause_then_report();
        std::printf("%d%d", int(fi.lf_b_lf_owed), int(fi.lf_b_prompt));
    }, "\n");
    EXPECT_EQ(r.out, "Enter:\nFORTRAN PAUSE\nPAUSE prompt> [after]00");
}

TEST(Pause, ActiveProcesses) { EXPECT_EQ(for_active_processes(), 1); }

}  // namespace
