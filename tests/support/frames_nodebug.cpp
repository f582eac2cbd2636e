// Built with -g0 (tests/CMakeLists.txt).
#include "support/frames.h"

extern "C" __attribute__((noinline, visibility("default"))) void kst_frames_nodebug_call(void (*body)()) {
    body();
    asm volatile("" ::: "memory");  // a frame of its own, not a tail call
}
