// PAUSE: shows the pause text and a prompt, then waits for an answer at a
// terminal or socket, or for SIGTERM when running in the background.
#include <errno.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "for_core.h"
#include "for_file_info.h"
#include "for_units.h"
#include "lub.h"

namespace {

extern "C" void bg_paused(int) {}

// Ends a line that a Fortran WRITE left open on standard output.
void end_open_line() {
    static constexpr int kUnits[4] = {6, -2, 0, -1};
    for (int u : kUnits) {
        lub *b = nullptr;
        if (for__acquire_lun(u, &b, nullptr, FOR_STMT_PAUSE) != 0 || !b) continue;
        file_info_entry *fi = b->lub_a_file_info;
        if (fi && (fi->lf_b_lf_owed || fi->lf_b_prompt) && b->lub_l_fd == fileno(stdout)) {
            std::putc('\n', stdout);
            fi->lf_b_lf_owed = 0;
            fi->lf_b_prompt = 0;
            for__release_lun(u);
            return;
        }
        for__release_lun(u);
    }
}

bool interactive() {
    int fd = fileno(stdin);
    bool socket = !(getsockopt(fd, SOL_SOCKET, SO_TYPE, nullptr, nullptr) == -1 && errno == ENOTSOCK);
    return isatty(fd) || socket;
}

}  // namespace

extern "C" {

KST_API int for_active_processes(void) { return 1; }

KST_API void for_pause(const char *text, int length) {
    end_open_line();
    if (length == 0) std::fputs("FORTRAN PAUSE", stdout);
    for (int i = 0; i < length; ++i) std::putc(text[i], stdout);
    std::fputs("\nPAUSE prompt> ", stdout);
    std::fflush(stdout);

    if (!interactive()) {
        std::fprintf(stdout, "To continue from background, execute 'kill -%d %d'\n", SIGTERM,
                     static_cast<int>(getpid()));
        std::fflush(stdout);
        signal(SIGTERM, bg_paused);
        pause();
        return;
    }

    char answer[80];
    int n = 0;
    while (n < 79) {
        int c = std::getc(stdin);
        if (c == '\n' || c == 0) break;
        // End of input is taken as a character: the answer then matches nothing.
        char ch = static_cast<char>(c);
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        answer[n++] = ch;
    }
    while (n > 0 && answer[n - 1] == ' ') --n;
    int start = 0;
    while (start < n && answer[start] == ' ') ++start;
    const int len = n - start;
    static const char kContinue[] = "CONTINUE\n";
    if (len == 0 || (len <= 9 && std::memcmp(answer + start, kContinue, static_cast<size_t>(len)) == 0)) return;
    int status = 0;
    for_exit(&status);
}

}  // extern "C"
