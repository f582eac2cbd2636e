// The exit handler that every way out of the program runs, and EXIT.
#include <cstdlib>

#include "for_core.h"

extern "C" {

KST_API int32_t for__l_exit_termination = 0;
KST_API int32_t for__l_exit_hand_decl = 0;

KST_API int for__exit_handler(int error_flag, int status) {
    __atomic_store_n(&for__l_exit_termination, 1, __ATOMIC_RELAXED);
    return error_flag != 0 ? status : 0;
}

KST_API void for_exit(int *status) {
    for__exit_handler(0, 0);
    std::exit(status ? *status : 0);
}

}  // extern "C"
