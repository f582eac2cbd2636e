// Runs a piece of a test in a child process whose standard input, output and
// error are a pseudo-terminal, feeding it input and collecting its output.
#pragma once
#include <functional>
#include <string>

namespace kst::test {

struct PtyResult {
    bool exited = false;
    int exit_status = -1;
    int signal = 0;
    bool timed_out = false;
    std::string out;   // everything the child wrote to the terminal
};

// The terminal has echo and output processing off, so out holds the bytes
// as written.  input is written after the child has started; close_input
// then sends end-of-file (the terminal's EOF character).
PtyResult run_in_pty(const std::function<void()> &body, const std::string &input,
                     bool close_input = false, int timeout_seconds = 30);

}  // namespace kst::test
