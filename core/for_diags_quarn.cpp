// Diagnostic display.  Provisional: prints a plain line and ends the program
// for a severe message until the message table is in place.
#include <cstdio>
#include <cstdlib>

#include "for_core.h"

extern "C" KST_API void for__issue_diagnostic(int number, int count, ...) {
    std::fprintf(stderr, "kavrun: severe (%d): run-time error\n", number & 0xFFFF);
    std::exit(number & 0xFFFF);
}
