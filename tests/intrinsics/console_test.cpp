// The console routines on a pseudo-terminal: what they read, and the
// terminal's modes afterwards, also when a signal ends the reader.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kestrin.h"
#include "support/child.h"

namespace {

using S = std::string;
using kst::test::ChildOptions;

bool same_modes(const termios &a, const termios &b) {
    return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
           a.c_cc[VTIME] == b.c_cc[VTIME];
}

void on_pty(const char *input, void (*body)()) {
    ChildOptions o;
    o.pty = true;
    if (input) o.stdin_data = input;
    o.timeout_seconds = 20;
    auto r = kst::test::run_in_child(body, o);
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
}

TEST(Console, GetstrqqStopsAtControlCharactersAndRestoresModes) {
    on_pty("abc\n", [] {
        termios before, after;
        CHILD_CHECK(tcgetattr(0, &before) == 0);
        char buf[6];
        CHILD_CHECK(getstrqq_(buf, 6) == 3);
        CHILD_CHECK(S(buf, 6) == "abc   ");
        CHILD_CHECK(tcgetattr(0, &after) == 0 && same_modes(before, after));
    });
    on_pty("abc\n", [] {
        char buf[2];
        CHILD_CHECK(getstrqq_(buf, 2) == 2 && S(buf, 2) == "ab");
        char rest[8];
        CHILD_CHECK(read(0, rest, 2) == 2 && S(rest, 2) == "c\n");   // left for the next reader
    });
    on_pty("a\tb\x1b" "c\xC3\xA9~\n", [] {
        char buf[8];
        CHILD_CHECK(getstrqq_(buf, 8) == 1 && buf[0] == 'a');            // TAB ends it
        CHILD_CHECK(getstrqq_(buf, 8) == 1 && buf[0] == 'b');            // so does ESC
        CHILD_CHECK(getstrqq_(buf, 8) == 4 && S(buf, 4) == "c\xC3\xA9~");   // bytes above 127 are data
        CHILD_CHECK(getstrqq_(buf, 0) == 0);
        CHILD_CHECK(getstrqq_(buf, -5) == 0);
    });
}

TEST(Console, GetcharqqAndPeekcharqq) {
    on_pty(nullptr, [] { CHILD_CHECK(peekcharqq_() == 0); });
    on_pty("xy\n", [] {
        // The typed line reaches the terminal after the child starts: wait
        // for it, so that the peek sees what it is asked to see.
        pollfd typed{0, POLLIN, 0};
        CHILD_CHECK(poll(&typed, 1, 15000) == 1);
        CHILD_CHECK(peekcharqq_() == 1);
        char c = 0;
        CHILD_CHECK(getcharqq_(&c) == &c && c == 'x');
        CHILD_CHECK(getcharqq_(&c) == &c && c == 'y');
    });
    // Not a terminal, at end of file: the mode calls fail harmlessly.
    auto r = kst::test::run_in_child([] {
        char c = 0;
        getcharqq_(&c);
        CHILD_CHECK(static_cast<unsigned char>(c) == 255);
        CHILD_CHECK(peekcharqq_() == 1);   // end of file counts as readable
        char buf[3];
        CHILD_CHECK(getstrqq_(buf, 3) == 0 && S(buf, 3) == "   ");
    });
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
}

TEST(Console, RawModeAsDescribedAndPutBack) {
    on_pty(nullptr, [] {
        termios before, raw;
        CHILD_CHECK(tcgetattr(0, &before) == 0);
        set_keypress(1);
        CHILD_CHECK(tcgetattr(0, &raw) == 0);
        CHILD_CHECK(!(raw.c_lflag & ICANON) && !(raw.c_lflag & ECHO));
        CHILD_CHECK(raw.c_cc[VMIN] == 1 && raw.c_cc[VTIME] == 0);
        CHILD_CHECK(reset_keypress() == 0);
        CHILD_CHECK(tcgetattr(0, &raw) == 0 && same_modes(before, raw));

        termios echoing = before;
        echoing.c_lflag |= ECHO;
        CHILD_CHECK(tcsetattr(0, TCSANOW, &echoing) == 0);
        set_keypress(0);
        CHILD_CHECK(tcgetattr(0, &raw) == 0 && (raw.c_lflag & ECHO) && !(raw.c_lflag & ICANON));
        CHILD_CHECK(reset_keypress() == 0);
        CHILD_CHECK(tcgetattr(0, &raw) == 0 && same_modes(echoing, raw));
        CHILD_CHECK(reset_keypress() == -1);   // nothing saved any more
    });
}

TEST(Console, ASignalEndingTheReaderRestoresTheTerminal) {
    on_pty(nullptr, [] {
        termios before, now;
        CHILD_CHECK(tcgetattr(0, &before) == 0);
        pid_t reader = fork();
        if (reader == 0) {
            char c;
            getcharqq_(&c);   // blocks: nothing is typed
            _exit(3);
        }
        CHILD_CHECK(reader > 0);
        // Wait for the event: the terminal leaves canonical mode.
        do {
            CHILD_CHECK(tcgetattr(0, &now) == 0);
            if (now.c_lflag & ICANON) usleep(500);
        } while (now.c_lflag & ICANON);
        // Stopped, the terminal is given back; continued, the reader has it raw again.
        int status = 0;
        CHILD_CHECK(kill(reader, SIGTSTP) == 0);
        CHILD_CHECK(waitpid(reader, &status, WUNTRACED) == reader && WIFSTOPPED(status));
        CHILD_CHECK(tcgetattr(0, &now) == 0 && same_modes(before, now));
        CHILD_CHECK(kill(reader, SIGCONT) == 0);
        do {
            CHILD_CHECK(tcgetattr(0, &now) == 0);
            if (now.c_lflag & ICANON) usleep(500);
        } while (now.c_lflag & ICANON);
        CHILD_CHECK(kill(reader, SIGTERM) == 0);
        CHILD_CHECK(waitpid(reader, &status, 0) == reader);
        CHILD_CHECK(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        CHILD_CHECK(tcgetattr(0, &now) == 0 && same_modes(before, now));
    });
}

}  // namespace
