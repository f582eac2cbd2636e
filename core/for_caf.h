// The optional coarray run-time, reached only when it is bound.
#pragma once

namespace kst::caf {

// Hands the command line to the coarray run-time's initialiser, which may
// replace argv; does nothing when the run-time is absent.
void init(int *argc, char ***argv) noexcept;
void finalize(int error_flag, int status) noexcept;

}  // namespace kst::caf
