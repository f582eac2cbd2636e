// Connecting a unit to its file: the connection procedure, file names,
// environment configuration of conversions, terminators and I/O sizes, the
// default connection and connection to a descriptor the program holds.
#pragma once
#include <stdint.h>

#include "for_io.h"
#include "kestrin_export.h"

KST_EXTERN_C_BEGIN

struct lub;

// 4096 characters and a NUL: every file name, directory part and joined path.
#define FOR_NAME_MAX 4096

// What for__compute_filename needs of an OPEN argument block.
typedef struct filename_request {
    int64_t status;              // STATUS= code; may be reset to 0
    const char *file;            // FILE= text, null when absent
    int32_t file_len;
    const char *default_file;    // default-file text, null when absent
    int64_t default_file_len;    // low 32 bits used
} filename_request;

// The program's own open routine (USEROPEN).
typedef int32_t (*for_user_open_routine)(const char *name, int32_t *flags, int32_t *mode,
                                         int32_t *unit, int32_t name_len);

KST_API uint32_t for__open_proc(open_arg_block *blk, struct lub *unit);

// What CLOSE passes on to the close procedure; all zero is the disposition
// given at OPEN.
typedef struct close_arg_block {
    int64_t dispose;             // FOR_DISPOSE_* code, 0 none
    char *iomsg;
    int64_t iomsg_len;
} close_arg_block;

KST_API uint32_t for__close_args(const void *kw_desc, const void *kw_args, close_arg_block *out);
KST_API int for__close_default(struct lub *unit, int release);

// Re-OPEN of a connected unit: 0 same file, -1 the old file was closed,
// else a message number.
KST_API int for__reopen_file(open_arg_block *blk, struct lub *unit);
KST_API uint32_t for__update_reopen_keywords(open_arg_block *blk, struct lub *unit);

// ---- INQUIRE ----
// One specifier of INQUIRE: an answer variable {address, length} (text) or
// {address, item data-type code} (number), or an input text {address,
// length}.  A null address means the specifier is absent.
typedef struct inquire_slot {
    void *addr;
    int64_t word;
} inquire_slot;

#define FOR_INQ_ID_GIVEN 0x1u

typedef struct inquire_arg_block {
    inquire_slot default_file, file;
    inquire_slot exist, named, nextrec, number, opened, recl, pos;
    inquire_slot access, blank, carriagecontrol, convert, direct, form, formatted, keyed, name,
        organization, recordtype, sequential, stream, unformatted, action, delim, pad, position, read,
        readwrite, write;
    inquire_slot blocksize, kw66;
    inquire_slot binary, mode, share, buffered;
    inquire_slot directory;
    inquire_slot fullname, asynchronous;
    int64_t id;
    uint64_t flags;              // FOR_INQ_*
    inquire_slot pending;
    inquire_slot iomsg, round, decimal, sign, encoding;
    inquire_slot size;
    inquire_slot recl2;          // RECL= under its second code, answered apart
} inquire_arg_block;

KST_API uint32_t for__inquire_args(const void *kw_desc, const void *kw_args, inquire_arg_block *block,
                                   uint32_t *name_only_inquiry);
KST_API int for__common_inquire(struct lub *unit_or_null, inquire_arg_block *block, int32_t exist_value);

// The statements.
KST_API int for_open(io_stmt_block *blk, int32_t unit, uint64_t ctl, const void *kw_desc, const void *kw_args);
KST_API int for_close(io_stmt_block *blk, int32_t unit, uint64_t ctl, const void *kw_desc, const void *kw_args);
KST_API int for_inquire(io_stmt_block *blk, int32_t unit, uint64_t ctl, const void *kw_desc,
                        const void *kw_args);
KST_API int for_define_file(io_stmt_block *blk, int32_t unit, uint64_t ctl, int32_t maxrec, int32_t recl,
                            void *assocvar, uint32_t assockind);
KST_API int for__open_default(struct lub *unit, int access, int status, int form);
KST_API int for__is_special_device(struct lub *unit, char *name);
KST_API int for_fdopen(int fd, int unit, const char *options, uint64_t options_len);

KST_API int for__compute_filename(struct lub *unit, filename_request *req, char *name_out,
                                  int *open_by_name, int *is_file);
KST_API int for__prompt_user(struct lub *unit, char **name, int *length);
void fname_from_piped_fd(int fd, int pid, char *out);
extern int32_t for__l_current_arg;

KST_API int for__set_foreign_bits(struct lub *unit, open_arg_block *args);
KST_API int for__set_conversion_option(struct lub *unit, const char *value);
KST_API int for__set_terminator_option(struct lub *unit);
int CheckEndian(int unit);
void SetEndian(void);
int CheckStreamRecortType(int unit);

// Process-wide defaults from the environment: a size, or one of these.
enum { FOR_SIZE_UNSET = -1, FOR_SIZE_ERRONEOUS = -2 };
extern KST_API int32_t for__l_blocksize;
extern KST_API int32_t for__l_buffercount;
extern KST_API int32_t for__l_fmtrecl;
extern KST_API int32_t for__l_ufmtrecl;
KST_API void for__default_io_sizes_env_init(void);

KST_EXTERN_C_END
