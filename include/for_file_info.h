// The per-file shared state of formatted output (one entry per file name,
// shared by every formatted unit connected to that file).
#pragma once
#include <stdint.h>

#include "kestrin_export.h"

#ifdef __cplusplus
// The units on one file share its entry's state bytes and unit pointers,
// each unit under its own hold: statements of two threads may touch them
// at once.  Each access is a single relaxed atomic one (a plain move on
// x86-64), so no access is torn or a race; the bytes themselves stay
// advisory between such units.
template <class T>
struct kst_shared_field {
    T v;
    operator T() const { return __atomic_load_n(&v, __ATOMIC_RELAXED); }
    kst_shared_field &operator=(T x) {
        __atomic_store_n(&v, x, __ATOMIC_RELAXED);
        return *this;
    }
    T operator->() const { return *this; }
};
#define KST_SHARED_FIELD(T) kst_shared_field<T>
#else
#define KST_SHARED_FIELD(T) T
#endif

KST_EXTERN_C_BEGIN

struct lub;

// Writes out the open record of the unit that left it pending; keep_mark
// when a READ follows, which keeps the mark once the record is written.
// A failure is delivered as p's statement error; the result is then the
// error return's.
typedef int (*file_pending_write)(struct lub *p, int keep_mark);

typedef struct file_info_entry {
    struct file_info_entry *lf_next;
    struct file_info_entry *lf_prev;
    char *lf_name;
    KST_SHARED_FIELD(struct lub *) lf_pending_lub;   // valid while lf_b_pending is set
    KST_SHARED_FIELD(struct lub *) lf_last_writer;
    // Set with the pending mark by the layer that writes records: the unit
    // layer, taking another unit of the file, writes the record through it.
    KST_SHARED_FIELD(file_pending_write) lf_pending_write;
    uint32_t lf_bucket;
    uint32_t lf_refcount;
    KST_SHARED_FIELD(uint8_t) lf_b_lf_owed;         // line feed owed after a carriage return
    KST_SHARED_FIELD(uint8_t) lf_b_prompt;          // last record ended without a line end
    KST_SHARED_FIELD(uint8_t) lf_b_pending;         // non-advancing record open in lf_pending_lub
    KST_SHARED_FIELD(uint8_t) lf_b_child_io;        // set by child data transfers
    KST_SHARED_FIELD(uint8_t) lf_b_term_line;
    KST_SHARED_FIELD(uint8_t) lf_b_readahead;       // a non-advancing READ left the rest of its record
} file_info_entry;

KST_EXTERN_C_END
