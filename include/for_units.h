// The unit table, the per-file table's buckets and the unit-layer entries
// that the run-time core and the diagnostics path call.
#pragma once
#include <signal.h>
#include <stdint.h>

#include "for_core.h"

KST_EXTERN_C_BEGIN

enum {
    FOR_LUB_DIRECT_SLOTS = 106,   // units -6..99, slot = unit - FOR_UNIT_FIRST_DIRECT
    FOR_LUB_HASH_BUCKETS = 521,
    FOR_LUB_TABLE_SLOTS = FOR_LUB_DIRECT_SLOTS + FOR_LUB_HASH_BUCKETS,
    FOR_FILE_INFO_BUCKETS = 521,
};
#ifdef __cplusplus
static_assert(FOR_LUB_DIRECT_SLOTS == FOR_UNIT_LAST_DIRECT - FOR_UNIT_FIRST_DIRECT + 1,
              "one direct slot for each of units -6..99");
static_assert(FOR_UNIT_NEWUNIT_FIRST == FOR_UNIT_FIRST_DIRECT - 1, "NEWUNIT numbers lie below the direct slots");
#endif

extern KST_API lub_table_slot for__lub_table[FOR_LUB_TABLE_SLOTS];
extern KST_API file_info_bucket for__file_info_hash_table[FOR_FILE_INFO_BUCKETS];

KST_API int for__create_lub(int unit, struct lub **block);
KST_API void for__preconnected_units_create(void);
KST_API void for__default_io_sizes_env_init(void);
KST_API int for__acquire_lun(int unit, struct lub **block, void *statement, int kind);
KST_API int for__release_lun(int unit);
KST_API int for__open_default(struct lub *block, int access, int operation, int form);
// for__open_default's operation: a reading statement connects an existing
// file, a writing one any file; all three arguments FOR_DEFAULT_PRECONNECTED
// connect a preconnected unit only as its preconnection says.
enum {
    FOR_DEFAULT_INPUT = FOR_STATUS_OLD,
    FOR_DEFAULT_OUTPUT = FOR_STATUS_UNKNOWN,
    FOR_DEFAULT_PRECONNECTED = -1,
};
KST_API int for__get_next_lub(struct lub **block, int *position, int kind);
// The position that starts a walk over the units, and is set where it ends.
enum { FOR_WALK_START = -1 };
KST_API int for__close_proc(void *args, struct lub *block);
KST_API int for__deallocate_lub(int unit);
KST_API void for__aio_release(void);

// The process starts to end on this thread: from here on no statement
// starts on another thread (a thread holding no unit waits at its next
// acquisition until the process is gone).  A second caller waits too.
void for__units_closing(void);

// ---- statement codes (io_stmt_code) -------------------------------------------
// What each statement passes to for__acquire_lun.  OPEN codes 6, 7 and 10 are
// stored in lub_b_stmt_kind as 9; 7 and 10 may create a unit below -6.
enum io_stmt_code {
    FOR_STMT_READ = 1,
    FOR_STMT_READ_LIS = 2,
    FOR_STMT_READ_NML = 3,
    FOR_STMT_WRITE = 4,
    FOR_STMT_WRITE_SEQ_FMT = 5,
    FOR_STMT_OPEN_ASYNC = 6,
    FOR_STMT_OPEN_ASYNC_NEWUNIT = 7,
    FOR_STMT_OPEN = 9,
    FOR_STMT_OPEN_NEWUNIT = 10,
    FOR_STMT_CLOSE = 11,  // also the exit handler's walk over all units
    FOR_STMT_REWIND = 12,
    FOR_STMT_BACKSPACE = 13,
    FOR_STMT_ENDFILE = 14,
    FOR_STMT_INQUIRE = 15,
    // A walk over the units that leaves their pending records as they are
    // is an inquiry: the statement code says what becomes of a pending
    // record, and this walk, INQUIRE and the error return all leave it.
    FOR_STMT_WALK = FOR_STMT_INQUIRE,
    FOR_STMT_WAIT = 16,
    FOR_STMT_EOF = 18,
    FOR_STMT_DELETE = 27,
    FOR_STMT_DEFINE_FILE = 28,
    FOR_STMT_FIND = 29,
    FOR_STMT_FLUSH = 30,
    FOR_STMT_GERROR = 31,
    FOR_STMT_READCHAR = 33,
    FOR_STMT_PAUSE = 36,
    FOR_STMT_REWRITE = 39,
    FOR_STMT_FSEEK = 40,
    FOR_STMT_STOP = 42,
    FOR_STMT_CURPOS = 43,
    FOR_STMT_UNLOCK = 45,
    FOR_STMT_LAST = 45,
    // Codes no statement passes.  Each still has its pending-record rule:
    // a consistency error, or the pending state cleared without writing.
    FOR_STMT_UNUSED_8 = 8,
    FOR_STMT_UNUSED_17 = 17,
    FOR_STMT_UNUSED_FIRST_RUN = 19,  // 19..26: a run of them
    FOR_STMT_UNUSED_24 = 24,
    FOR_STMT_UNUSED_25 = 25,
    FOR_STMT_UNUSED_LAST_RUN = 26,
    FOR_STMT_UNUSED_32 = 32,
    FOR_STMT_UNUSED_34 = 34,
    FOR_STMT_UNUSED_35 = 35,
    FOR_STMT_UNUSED_37 = 37,
    FOR_STMT_UNUSED_44 = 44,
};

// Bytes of a heap unit block; the internal-file state block that holds the
// format and list-directed views of a statement's state, and where in it
// the internal file's records are kept, past both views.
enum { FOR_LUB_BLOCK_SIZE = 856, FOR_INTERNAL_STATE_SIZE = 1024, FOR_INTERNAL_RECORDS_AT = 256 };

KST_API int free_evaporated_LUBs(void);

// NEWUNIT numbers; type is the data-type code of the NEWUNIT= variable
// (5: 1-byte integer, numbers from -7..-128).
KST_API int for__get_free_newunit(int32_t *unit, int64_t type);
KST_API void for__release_newunit(int32_t unit);

// The per-file table of formatted connections.
KST_API int for__add_to_lf_table(struct lub *unit);
KST_API int for__rm_from_lf_table(struct lub *unit);

// Minimal asynchronous-I/O hooks of the unit layer.
#define FOR_AIO_LUB_BUCKETS 128
extern KST_API struct lub *for__aio_lub_table[FOR_AIO_LUB_BUCKETS];
KST_API int for__aio_acquire_lun(int unit, struct lub **out, int code, int *existing,
                                 int *slot_unlocked, global_resource *slot_lock);
KST_API int for__aio_release_lun(int unit, int mode);
KST_API int for__aio_check_unit(int unit);
KST_API int for__aio_error_handling(struct lub *unit, int minus_one, uint32_t return_flags,
                                    int number, int iostat);

KST_EXTERN_C_END

#ifdef __cplusplus
namespace kst::units {
// The slot of a unit of -6..99 in for__lub_table (and in for__aio_lub_table).
constexpr int direct_slot_index(int unit) { return unit - FOR_UNIT_FIRST_DIRECT; }

// The write-out of a pending non-advancing record (unit p's, on its file),
// through the writer the record layer left in the file's entry with the
// mark.  0, or the error return's result once the failure is delivered
// on p; 0 when there is no writer, as then no record was left pending.
int write_pending(struct lub *p, int keep_mark);
}  // namespace kst::units
#endif
