// Runs a piece of a test in a child process and collects what it did:
// exit status (or terminating signal), standard output and standard error.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A check inside a child body: the failed condition on standard error and
// exit status 1, which the parent's look at the result then reports.
#define CHILD_CHECK(cond)                                                        \
    do {                                                                         \
        if (!(cond)) {                                                           \
            std::fprintf(stderr, "check failed line %d: %s\n", __LINE__, #cond); \
            std::fflush(stderr);                                                 \
            std::_Exit(1);                                                       \
        }                                                                        \
    } while (0)

namespace kst::test {

struct ChildOptions {
    // Environment changes applied in the child before the body runs:
    // a value sets the variable, std::nullopt unsets it.
    std::map<std::string, std::optional<std::string>> env;
    // Bytes given on standard input (std::nullopt: /dev/null).
    std::optional<std::string> stdin_data{};
    // Start the child with an empty environment (before env is applied).
    bool clear_env = false;
    // Kill the child after this many seconds.
    int timeout_seconds = 60;
    // Standard input and output on a pseudo-terminal that is the child's
    // controlling terminal (standard error stays a pipe).  The terminal does
    // not echo and does not turn "\n" into "\r\n", so `out` holds exactly
    // what the child wrote; input is line-buffered, and stdin_data may end a
    // line with "\x04" to give end of file.
    bool pty = false;
};

struct ChildResult {
    bool exited = false;     // ended through exit/_exit
    int exit_status = -1;    // valid when exited
    int signal = 0;          // terminating signal when !exited
    bool timed_out = false;
    std::string out;         // standard output
    std::string err;         // standard error
};

// Forks; the child applies the options, runs body, and exits with status 0
// when body returns (through _exit: no atexit handlers of the test runner).
ChildResult run_in_child(const std::function<void()> &body, const ChildOptions &opts = {});

// Forks and execs argv[0] (searched in PATH when it has no slash).
ChildResult run_program(const std::vector<std::string> &argv, const ChildOptions &opts = {});

// For what a process the test cannot wait for does (a job the library
// started in the background): true once `done` holds, false when it still
// does not after `seconds`, a limit only a hang reaches.
bool eventually(const std::function<bool()> &done, int seconds = 60);

}  // namespace kst::test
