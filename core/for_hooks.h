// How a lower layer reaches a higher one.  Each higher folder fills its own
// entries from one load-time registration function that only stores
// pointers (as a C++ run-time registers its exit work), so they are set
// before any entry of the library runs.  An empty entry means the layer is
// not linked in; each caller says what it does then.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct lub;
struct io_item_rec;

namespace kst::hooks {

// A family of recursion-checked lock records embedded in a table.
struct LockFamily {
    void *base;
    size_t element_size;
    size_t lock_offset;
    size_t count;
};

struct Table {
    // Start-up, in the order for_rtl_init_ runs them.
    double (*seconds_since)(double *base);  // intrinsics: the clock
    void (*units_start)();                  // units: the preconnected units
    void (*units_sizes_start)();            // units: default sizes from the environment
    void (*memory_start)();                 // memory: the allocator's policies
    // The exit walk, in this order.
    void (*aio_exit)();                     // async: end of asynchronous transfers
    void (*units_exit)();                   // units: close and release every unit
    void (*units_give_up)();                // units: this thread waits for the end: its units go
    // Records: the close procedure, which units_exit ends every connection
    // with (what a unit still owes its file is the record layer's).
    int (*exit_close)(void *args, lub *b);
    // Locks that the reentrancy set-up resets: the unit table's slots.
    LockFamily recursion_checked;
    // The type's own I/O procedure of an item of the text transfers.
    int (*udio_lis)(lub *b, const io_item_rec *item, int write, int internal);
    int (*udio_nml)(lub *b, const io_item_rec *item, int write);
    int (*udio_fmt)(lub *b, const io_item_rec *item, int write, int internal);
};

extern Table table;

}  // namespace kst::hooks
