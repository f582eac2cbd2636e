// Asynchronous I/O as the statements see it: the error delivery of a unit
// with asynchronous state, and the end of asynchronous transfers at exit.
#include "core/for_hooks.h"
#include "for_units.h"
#include "units/for_lub_mgt.h"

extern "C" {

KST_API int for__aio_error_handling(lub *unit, int, uint32_t, int number, int iostat) {
    return kst::units::deliver_error(unit, number, iostat);
}

// Nothing to wait for or close at image exit.
KST_API void for__aio_release(void) {}

}  // extern "C"

namespace {

// Only stores the entries (see core/for_hooks.h).
__attribute__((constructor)) void register_async() {
    kst::hooks::table.aio_error = &for__aio_error_handling;
    kst::hooks::table.aio_exit = &for__aio_release;
}

}  // namespace
