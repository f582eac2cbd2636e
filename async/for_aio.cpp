// Asynchronous I/O state at image exit.
#include "for_units.h"

// No unit has asynchronous state until asynchronous transfers exist, so
// there is nothing to wait for or close.
extern "C" KST_API void for__aio_release(void) {}
