// The per-file shared state of formatted output (one entry per file name,
// shared by every formatted unit connected to that file).
#pragma once
#include <stdint.h>

#include "kestrin_export.h"

KST_EXTERN_C_BEGIN

struct lub;

typedef struct file_info_entry {
    struct file_info_entry *lf_next;
    struct file_info_entry *lf_prev;
    char *lf_name;
    struct lub *lf_pending_lub;   // valid while lf_b_pending is set
    struct lub *lf_last_writer;
    uint32_t lf_bucket;
    uint32_t lf_refcount;
    uint8_t lf_b_lf_owed;         // line feed owed after a carriage return
    uint8_t lf_b_prompt;          // last record ended without a line end
    uint8_t lf_b_pending;         // non-advancing record open in lf_pending_lub
    uint8_t lf_b_child_io;        // set by child data transfers
    uint8_t lf_b_term_line;
    uint8_t lf_b_readahead;       // a non-advancing READ left the rest of its record
} file_info_entry;

KST_EXTERN_C_END
