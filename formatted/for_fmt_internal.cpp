/*
 * Decodes an internal statement's file item and works out how its storage divides into records,
 * leaving f untouched on failure.
 */
#include "formatted/for_fmt_internal.h"

#include "for_core.h"
#include "for_units.h"

namespace kst::fmt {

uint32_t take_internal_file(const uint8_t **desc, const uint64_t **args, io_item_shape &shape, InternalFile &f) {
    io_item_rec file{};
    shape.form = 0;
    shape.rank = 0;
    if (uint32_t rc = for__desc_ret_item(desc, args, &file, &shape)) return rc;
    f.coded = file.type == IO_TYPE_INT1;
    f.base = static_cast<char *>(file.addr);
    f.total = file.len > 0 ? file.len : 0;
    int64_t elem = file.elem > 0 ? file.elem : 0;
    if (shape.form == IO_FORM_CONTIG && !f.coded) elem = f.total;
    const bool array = shape.form == IO_FORM_CONTIG_ELEM || shape.form == IO_FORM_SECTION_ELEM;
    int64_t records = 1;
    // Division drops a partial tail: 85 bytes of 20-byte elements give 4 records, and a zero
    // element length gives none.
    if (array) records = elem > 0 ? f.total / elem : 0;
    if (!array) elem = f.total;
    if (f.coded && records > 1) records = 1;
    f.elem = elem;
    f.records = records;
    f.recl = f.coded ? f.total : elem;
    // Points at the caller's shape, which must outlive f.
    f.section = shape.form == IO_FORM_SECTION_ELEM ? &shape : nullptr;
    return 0;
}

}  // namespace kst::fmt
