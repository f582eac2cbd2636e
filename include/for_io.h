// What compiled code hands to every I/O statement: the statement control
// block, the 64-bit control word, the variable specifier list, and the
// keyword codes and OPEN argument block of OPEN, CLOSE and INQUIRE.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "kestrin.h"

KST_EXTERN_C_BEGIN

struct lub;

// The statement control block, io_stmt_block, is in kestrin.h: compiled code
// lays it out in its frame.



// ---- OPEN argument block --------------------------------------------------------
// Decoded keyword list of one OPEN; zero-filled before decoding.  Code fields
// hold a value code above (0 = not given), flags hold 1 when present.
typedef struct open_arg_block {
    int64_t access;
    void *assoc_var;
    int64_t assoc_var_type;      // data-type code of the variable
    int64_t blank;
    int64_t blocksize;
    int64_t buffercount;
    int64_t carriagecontrol;
    int64_t convert;             // 0 given is stored as FOR_CONVERT_NATIVE
    const char *default_file;
    int64_t default_file_len;
    int64_t dispose;
    const char *file;
    int64_t file_len;
    int64_t form;
    int64_t maxrec;
    int64_t organization;
    int64_t readonly;
    int64_t recl;                // in RECL units
    int64_t recordtype;
    int64_t noshared;
    int64_t shared;
    int64_t status;
    int64_t kw54;
    int64_t kw55;
    int64_t kw56;
    void *user_open_proc;
    int64_t action;
    int64_t delim;
    int64_t pad;
    int64_t position;
    int64_t recl_in_bytes;
    int64_t default_connection;  // set only by the implicit connection
    int64_t kw66_given;
    int64_t kw66;
    int64_t mode;
    int64_t share;
    const char *kw69;
    int64_t kw69_len;
    int64_t buffered;
    int64_t asynchronous;
    int32_t fd_given;            // set only when connecting an open descriptor
    int32_t fd;
    char *iomsg;
    int64_t iomsg_len;
    int64_t round;
    int64_t decimal;
    int64_t sign;
    int64_t encoding;
    void *newunit;
    int64_t newunit_type;        // 5, 7, 9 or 11
    uint64_t unread;             // the block's unused word
} open_arg_block;

KST_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(io_spec_entry) == 4);
static_assert(offsetof(io_stmt_block, io_a_lub) == 8, "the library's word is word 1");
static_assert(sizeof(open_arg_block) == 400);
static_assert(offsetof(open_arg_block, fd_given) == 320 && offsetof(open_arg_block, iomsg) == 328);
#endif
