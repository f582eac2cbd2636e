// The unit table, the per-file table's buckets and the unit-layer entries
// that the run-time core and the diagnostics path call.
#pragma once
#include <signal.h>
#include <stdint.h>

#include "for_core.h"

KST_EXTERN_C_BEGIN

enum {
    FOR_LUB_DIRECT_SLOTS = 106,   // units -6..99, slot = unit + 6
    FOR_LUB_HASH_BUCKETS = 521,
    FOR_LUB_TABLE_SLOTS = FOR_LUB_DIRECT_SLOTS + FOR_LUB_HASH_BUCKETS,
    FOR_FILE_INFO_BUCKETS = 521,
};

typedef struct lub_table_slot {
    global_resource lock;
    sigset_t saved_mask;      // mask saved while locked in reentrancy mode 1
    struct lub *head;         // direct slot: the block; bucket: chain head
    int32_t busy;
    uint64_t busy_owner;
} lub_table_slot;

typedef struct file_info_bucket {
    void *head;
    global_resource lock;
    sigset_t saved_mask;
} file_info_bucket;

extern lub_table_slot for__lub_table[FOR_LUB_TABLE_SLOTS];
extern file_info_bucket for__file_info_hash_table[FOR_FILE_INFO_BUCKETS];

// Statement kinds passed to for__acquire_lun by the core.
enum {
    FOR_STMT_CLOSE = 11,
    FOR_STMT_WALK = 15,
    FOR_STMT_GERROR = 31,
    FOR_STMT_PAUSE = 36,
    FOR_STMT_STOP = 42,
};

KST_API void for__preconnected_units_create(void);
KST_API void for__default_io_sizes_env_init(void);
KST_API int for__acquire_lun(int unit, struct lub **block, void *statement, int kind);
KST_API int for__release_lun(int unit);
KST_API int for__open_default(struct lub *block, int access, int operation, int form);
KST_API int for__get_next_lub(struct lub **block, int *position, int kind);
KST_API int for__close_proc(void *args, struct lub *block);
KST_API int for__deallocate_lub(int unit);
KST_API void for__aio_release(void);

KST_EXTERN_C_END
