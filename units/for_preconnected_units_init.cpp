// The seven units that exist before the program names them.
#include <cstdio>
#include <cstdlib>

#include "units/for_lub_mgt.h"
#include "units/for_unit_ownership.h"

extern "C" {

lub lub_read, lub_accept, lub_type, lub_print, lub_stderr, lub_read_5, lub_print_6;

KST_API void for__preconnected_units_create(void) {
    // While the program has one thread: registered later, the barrier
    // costs every running thread a grace period.
    kst::aio::prepare_reservations();
    struct Preconnected {
        lub *block;
        int unit;
        bool named_by_env;  // FORT<n> may name its file
    };
    const Preconnected units[] = {
        {&lub_read, FOR_UNIT_READ, false},   {&lub_accept, FOR_UNIT_ACCEPT, false},
        {&lub_type, FOR_UNIT_TYPE, false},   {&lub_print, FOR_UNIT_PRINT, false},
        {&lub_stderr, FOR_UNIT_STDERR, true}, {&lub_read_5, FOR_UNIT_STDIN, true},
        {&lub_print_6, FOR_UNIT_STDOUT, true},
    };
    for (const Preconnected &p : units) {
        lub *b = p.block;
        b->lub_q_unit = p.unit;
        b->lub_q_aio_unit = p.unit;
        const int slot = kst::units::direct_slot_index(p.unit);
        kst::units::store_ptr(for__lub_table[slot].head, b);
        b->lub_a_aio_next = nullptr;
        for__aio_lub_table[slot] = b;
        uint8_t kind = LUB_PRECONN_STREAM;
        if (p.named_by_env) {
            char name[32];
            std::snprintf(name, sizeof name, "FORT%d", p.unit);
            if (std::getenv(name) != nullptr) kind = LUB_PRECONN_ENV;
        }
        kst::lub_set_preconn_kind(b, kind);
    }
}

}  // extern "C"

namespace {

// Only stores the entry (see core/for_hooks.h).
__attribute__((constructor)) void register_units_start() { kst::hooks::table.units_start = &for__preconnected_units_create; }

}  // namespace
