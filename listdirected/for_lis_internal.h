// The character variable of an internal list-directed READ or WRITE, laid
// out as its records.
#pragma once

#include <cstdint>

#include "for_items.h"
#include "lub.h"
#include "records/for_records.h"

namespace kst::ldir {

struct InternalRecords {
    uint32_t rc;       // nonzero: the message number, nothing begun
    int64_t elem;      // record length
    int64_t records;
};

// Takes the variable off the item stream and begins its first record: the
// elements of an array, or the whole variable as one record.  Only the
// form of shape is read, and the decoder always writes it: the rest (most
// of a kilobyte) is left as it is.
inline InternalRecords begin_internal_records(lub *b, const uint8_t **desc, const uint64_t **args,
                                              io_item_shape &shape, bool output) {
    io_item_rec var{};
    if (uint32_t rc = for__desc_ret_item(desc, args, &var, &shape)) return {rc, 0, 0};
    const bool section = shape.form == IO_FORM_SECTION || shape.form == IO_FORM_SECTION_ELEM;
    const bool many = section || shape.form == IO_FORM_CONTIG || shape.form == IO_FORM_CONTIG_ELEM;
    // A zero-size array is a file of no records, whatever its element length.
    const int64_t total = many ? (var.len > 0 ? var.len : 0) : (var.len > 0 ? var.len : var.elem);
    const int64_t e = many ? var.elem : total;
    const int64_t records = e > 0 ? (many ? total / e : 1) : 0;
    kst::records::begin_internal_file(b, {.base = static_cast<char *>(var.addr), .total = total, .recl = e,
                                          .step = e, .records = records, .section = section ? &shape : nullptr,
                                          .elem = e, .output = output});
    return {0, e, records};
}

}  // namespace kst::ldir
