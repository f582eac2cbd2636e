// EXECUTE_COMMAND_LINE: the command text goes to the shell unchanged, as
// "sh -c text", waited for or started in the background.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "for_core.h"
#include "for_msg.h"

extern char **environ;

namespace {

constexpr const char *kShell = "/bin/sh";

struct outcome {
    int error = 0;          // message number; 0 when the command ran
    bool exited = false;    // ended through exit: code is its status
    int code = 0;
    int signal = 0;         // the signal that ended it
};

pid_t wait_for(pid_t pid, int &status) {
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    return r;
}

outcome run_waited(char *const argv[]) {
    outcome o;
    pid_t pid;
    if (posix_spawn(&pid, kShell, nullptr, nullptr, argv, environ) != 0) {
        o.error = FOR_MSG_INVALID_COMMAND_SUPPLIED_TO_EXECUTE_COMMAND_LINE;
        return o;
    }
    int status = 0;
    if (wait_for(pid, status) != pid) {
        // Reaped elsewhere (SIGCHLD ignored): its outcome is unknown.
        o.error = FOR_MSG_INVALID_COMMAND_SUPPLIED_TO_EXECUTE_COMMAND_LINE;
    } else if (WIFEXITED(status)) {
        o.exited = true;
        o.code = WEXITSTATUS(status);
    } else {
        o.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        o.error = FOR_MSG_INVALID_COMMAND_SUPPLIED_TO_EXECUTE_COMMAND_LINE;
    }
    return o;
}

// In the background: a short-lived child starts the shell in a grandchild
// and ends at once, so nothing is left for the program to reap.
constexpr int kForkFailed = 1;

outcome run_background(char *const argv[]) {
    outcome o;
    pid_t pid = fork();
    if (pid == 0) {
        pid_t shell = fork();
        if (shell == 0) {
            execve(kShell, argv, environ);
            _exit(127);
        }
        _exit(shell < 0 ? kForkFailed : 0);
    }
    int status = 0;
    if (pid < 0 || wait_for(pid, status) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        o.error = FOR_MSG_INVALID_COMMAND_SUPPLIED_TO_EXECUTE_COMMAND_LINE;
    return o;
}

void set_message(char *cmdmsg, int64_t len, const char *text) {
    if (!cmdmsg || len <= 0) return;
    std::memset(cmdmsg, ' ', static_cast<size_t>(len));
    const size_t n = std::strlen(text);
    std::memcpy(cmdmsg, text, n < static_cast<size_t>(len) ? n : static_cast<size_t>(len));
}

void fail(int error, int signal, int64_t *cmdstat, char *cmdmsg, int64_t cmdmsg_length) {
    if (cmdmsg) {
        char text[96];
        if (signal) std::snprintf(text, sizeof text, "Command ended by signal %d", signal);
        set_message(cmdmsg, cmdmsg_length, signal ? text : for__get_msg(error, 0));
    }
    if (cmdstat) *cmdstat = error;
    else for__issue_diagnostic(error, 0);
}

}  // namespace

extern "C" KST_API void for_execute_command_line(const char *command, int64_t command_length, int32_t asynchronous,
                                                 int64_t *exitstat, int64_t *cmdstat, char *cmdmsg,
                                                 int64_t cmdmsg_length) {
    if (!command || command_length <= 0) {
        fail(FOR_MSG_INVALID_COMMAND_SUPPLIED_TO_EXECUTE_COMMAND_LINE, 0, cmdstat, cmdmsg, cmdmsg_length);
        return;
    }
    void *buffer = nullptr;
    if (for__get_vm(command_length + 1, 0, &buffer) != 0 || !buffer) {
        fail(FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY, 0, cmdstat, cmdmsg, cmdmsg_length);
        return;
    }
    char *text = static_cast<char *>(buffer);
    std::memcpy(text, command, static_cast<size_t>(command_length));
    text[command_length] = '\0';
    char sh[] = "sh", dash_c[] = "-c";
    char *const argv[] = {sh, dash_c, text, nullptr};
    const outcome o = asynchronous ? run_background(argv) : run_waited(argv);
    for__free_vm(buffer);
    if (o.error) {
        fail(o.error, o.signal, cmdstat, cmdmsg, cmdmsg_length);
        return;
    }
    if (exitstat && !asynchronous) *exitstat = o.code;
    if (cmdstat) *cmdstat = 0;
}
