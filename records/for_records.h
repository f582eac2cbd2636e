// The record layer: records of every record type between the unit buffer
// and the unit's file.
#pragma once
#include <stdint.h>

#include "kestrin_export.h"
#include "lub.h"

KST_EXTERN_C_BEGIN

struct lub;
struct io_item_rec;

// Output.
KST_API int for__write_output(struct lub *block, const void *bytes, int64_t count);
KST_API int for__flush_readahead(struct lub *block, int adjust);
KST_API int for__put_sf(struct lub *block);
KST_API int for__put_su(struct lub *block);
KST_API int for__put_d(struct lub *block);

// Input.
KST_API int for__read_input(int fd, void *buffer, int64_t count, int64_t *got, struct lub *block);
KST_API int for__get_s(struct lub *block, const uint8_t *item, const uint64_t *args);
KST_API int for__get_d(struct lub *block);
KST_API int for__get_su_fields(struct lub *block, void *dest, int64_t count);
KST_API int for__get_more_fields(struct lub *block);
KST_API int for__characterize_LUB_buffer(struct lub *block, int ignored, int32_t *a, int32_t *b,
                                         int32_t *c, int32_t *d, int32_t *e, int32_t *f,
                                         int32_t *g, int32_t *h, char **end);

// Foreign data conversion of one unformatted item.
KST_API int32_t for__cvt_foreign_check(const struct io_item_rec *item, const struct lub *block);
KST_API uint32_t for__cvt_foreign_read(const struct io_item_rec *item, const struct lub *block,
                                       int64_t len);
KST_API uint32_t for__cvt_foreign_write(const struct io_item_rec *item, int64_t len,
                                        const struct lub *block, void *dst);

KST_EXTERN_C_END

namespace kst::records {

// Sets the fill pointer and limit for a new output record of a sequential
// WRITE on the unit's record type; returns 0 or a message number.
int begin_output_record(struct lub *block, bool formatted);

// Input read ahead is given up before output; with none there is nothing to
// give up and the call is spared.  0 or for__flush_readahead's error.
inline int drop_readahead(struct lub *block) {
    return lub_test(block, lub_v_readahead) ? for__flush_readahead(block, 0) : 0;
}

// A failed write-out.  A buffered unit has lost the records it kept, so its
// later output fails with the same errno (lub_l_write_errno).  -1, errno kept.
int write_out_failed(struct lub *block);

// With kept records in a large buffer: writes the kept bytes up to the last
// granule boundary of the file and keeps the rest.  1, or -1 when the write
// failed (errno kept).
int flush_granule(struct lub *block);

// After for__get_s made a VARIABLE subrecord current whose record
// continues (the continued mark is set), makes the next subrecord of the
// same record current.  0, 24, 39 or 98.
int next_subrecord(struct lub *block);

}  // namespace kst::records
