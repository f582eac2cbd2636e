// The stack walker the traceback calls: lists the call stack, one frame a
// line, as terminated text within room bytes at out.
//   mctx   the machine context (the uc_mcontext of a signal's context) to
//          start from, or null for the calling thread's own stack;
//   terse  1 for the short listing, 0 for the long one (addresses and paths);
//   skip   frames above the walker's caller to leave out (own stack only);
//   option reserved (4).
#pragma once

extern "C" int tbk_string_stack_signal_impl(void *mctx, char *out, int room, int terse, int skip, int option);
