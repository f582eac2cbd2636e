// The seven preconnected units, entered into the unit table at start-up.
#include <cstdio>
#include <cstdlib>

#include "units/for_lub_mgt.h"

namespace {

lub lub_read, lub_accept, lub_type, lub_print, lub_stderr, lub_read_5, lub_print_6;

struct Preconnected {
    lub *block;
    int unit;
};

}  // namespace

extern "C" KST_API void for__preconnected_units_create(void) {
    const Preconnected units[] = {
        {&lub_read, -4}, {&lub_accept, -3}, {&lub_type, -2}, {&lub_print, -1},
        {&lub_stderr, 0}, {&lub_read_5, 5},  {&lub_print_6, 6},
    };
    for (const auto &p : units) {
        p.block->lub_q_unit = p.unit;
        p.block->lub_q_aio_unit = p.unit;
        for__lub_table[kst::units::slot_of(p.unit)].head = p.block;
        uint8_t kind = LUB_PRECONN_STREAM;
        if (p.unit >= 0) {
            // An environment variable that names a file, even an empty one.
            char name[32];
            std::snprintf(name, sizeof name, "FORT%d", p.unit);
            if (std::getenv(name) != nullptr) kind = LUB_PRECONN_ENV;
        }
        kst::lub_set_preconn_kind(p.block, kind);
    }
}
