// The item decoder itself, for for__desc_ret_item and for the loops that
// must have it inline whatever the link-time inliner decides (the
// unformatted statements' item step).
#pragma once
#include <cstdint>

#include "for_core.h"
#include "for_desc.h"
#include "for_items.h"
#include "for_msg.h"

namespace kst::items {

// Element count and byte length of a form-7/8 section.  Extents and strides
// come from compiled code; a section whose count or extreme byte offset does
// not fit 64 bits is refused rather than stepped into wrapped addresses.
inline bool section_extent(io_item_shape *shape, const uint64_t *triples, int32_t rank, int64_t *count) {
    // n is the running product of the extents and reach the sum of each dimension's farthest
    // distance from its start. Reach is not handed back; it is added up only so that an overflow
    // refuses the section. Rank 0 skips the loop and gives a count of 1.
    int64_t n = 1, reach = 0;
    for (int32_t d = 0; d < rank; ++d) {
        const int64_t lower = static_cast<int64_t>(triples[3 * d]);
        const int64_t upper = static_cast<int64_t>(triples[3 * d + 1]);
        const int64_t stride = static_cast<int64_t>(triples[3 * d + 2]);
        // The words arrive as lower, upper, stride but are stored as upper, lower, stride. They
        // are stored before the checks, so a refused section leaves dim partly filled.
        shape->dim[d] = {upper, lower, stride};
        int64_t extent, span;
        if (__builtin_sub_overflow(upper, lower, &extent) || __builtin_add_overflow(extent, 1, &extent))
            return false;
        if (__builtin_mul_overflow(n, extent, &n)) return false;
        // Bounds 1 to 10 give extent 10, and stride -8 then gives span -72, adding 72 to reach.
        // Bounds 5 to 4 give extent 0, which makes the whole count 0 and adds no reach.
        if (extent > 0) {
            if (__builtin_mul_overflow(extent - 1, stride, &span)) return false;
            // The checked subtraction is needed because the most negative 64-bit value has no
            // positive counterpart.
            if (span < 0 && __builtin_sub_overflow(0, span, &span)) return false;
            if (__builtin_add_overflow(reach, span, &reach)) return false;
        }
    }
    *count = n;
    return true;
}

// Decodes the next item and advances both cursors: 0, or 48 for a
// malformed call (see for__desc_ret_item).
__attribute__((always_inline)) inline uint32_t decode_item(const uint8_t **desc, const uint64_t **args,
                                                           io_item_rec *item, io_item_shape *shape) {
    if (!desc || !args || !item || !shape || !*desc) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
    const uint8_t *d = *desc;
    const int8_t type = static_cast<int8_t>(d[0]);
    const int8_t form = static_cast<int8_t>(d[1]);
    // The unsigned cast turns a type of -1 into 255, so one comparison refuses both negative and
    // too large codes and keeps the table index in range.
    if (static_cast<uint8_t>(type) > IO_TYPE_MAX) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
    // The two end markers take no argument words, so a null argument cursor is accepted for them
    // alone.
    if (!*args && type != IO_TYPE_END && type != IO_TYPE_END_CALL) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;

    item->type = static_cast<uint32_t>(type);
    shape->form = static_cast<uint32_t>(static_cast<int32_t>(form));
    item->addr = nullptr;
    item->len = 0;
    item->desc = nullptr;

    int64_t size = for__dsc_itm_table[type].size;
    // End markers and the no-data type leave both cursors where they are, so another call decodes
    // the same item again. Look-ahead loops must test for this.
    if (size == 0) {
        item->elem = 0;
        return 0;
    }
    if (size == IO_SIZE_INVALID) {
        item->elem = 0;
        for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_desc_item", 801);
    }
    if (size == IO_SIZE_VALUE_PROC) {
        item->elem = 0;
        if (type == IO_TYPE_NML_DT_OPEN || type == IO_TYPE_NML_DT_OPEN2) {
            const uint64_t *a = *args;
            item->len = static_cast<int64_t>(a[0]);
            item->elem = static_cast<int64_t>(a[1]);
            *args = a + 2;
        }
        *desc = d + 2;
        return 0;
    }

    // When two_parts holds, elem is one half of the item: size 16 gives elem 8, while len in the
    // value and address forms stays 16.
    item->elem = two_parts(static_cast<uint32_t>(type)) ? size / 2 : size;
    const uint64_t *a = *args;
    switch (form) {
    case IO_FORM_VALUE:
        // The value lies in the argument words themselves, so the record points into the argument
        // block and is good only as long as that block is. The cursor moves by the table's word
        // count, 2 for a 16-byte item.
        item->addr = const_cast<uint64_t *>(a);
        item->len = size;
        *args = a + for__dsc_itm_table[type].words;
        break;
    case IO_FORM_INVALID2:
    case IO_FORM_INVALID9:
        for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_desc_item", 965);
        break;
    case IO_FORM_ADDR:
    case IO_FORM_ADDR2:
        item->addr = reinterpret_cast<void *>(a[0]);
        item->len = size;
        *args = a + 1;
        break;
    case IO_FORM_LEN_ADDR:
        item->addr = reinterpret_cast<void *>(a[1]);
        item->len = static_cast<int64_t>(a[0]);
        item->elem = static_cast<int64_t>(a[0]);
        *args = a + 2;
        break;
    case IO_FORM_CONTIG:
        item->addr = reinterpret_cast<void *>(a[1]);
        item->len = static_cast<int64_t>(a[0]);
        *args = a + 2;
        break;
    case IO_FORM_CONTIG_ELEM:
        item->addr = reinterpret_cast<void *>(a[1]);
        item->len = static_cast<int64_t>(a[0]);
        item->elem = static_cast<int64_t>(a[2]);
        *args = a + 3;
        break;
    case IO_FORM_SECTION:
    case IO_FORM_SECTION_ELEM: {
        const bool with_elem = form == IO_FORM_SECTION_ELEM;
        // Only the low half of the word is the rank. The upper limit is tested before
        // section_extent fills shape->dim; a negative rank is stepped as 0 dimensions but stored
        // as it came.
        const int32_t rank = static_cast<int32_t>(a[0] & 0xFFFFFFFFu);
        if (rank > IO_MAX_RANK) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
        const int32_t dims = rank > 0 ? rank : 0;
        const uint64_t *triples = a + (with_elem ? 4 : 3);
        int64_t count = 1;
        if (!section_extent(shape, triples, dims, &count)) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
        int64_t factor = size;
        if (with_elem) {
            item->elem = static_cast<int64_t>(a[3]);
            factor = static_cast<int32_t>(a[3] & 0xFFFFFFFFu);
        }
        // An element length of 0 counts as 1, so a section of 10 empty elements gets len 10 and is
        // not taken for an empty section by the zero-length test. Only a count of 0 makes len 0.
        if (factor < 1) factor = 1;
        int64_t len;
        if (__builtin_mul_overflow(factor, count, &len)) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
        shape->rank = rank;
        shape->origin = a[1];
        item->addr = reinterpret_cast<void *>(a[2]);
        item->len = len;
        *args = triples + 3 * dims;
        break;
    }
    case IO_FORM_PROC_ADDR:
        item->addr = reinterpret_cast<void *>(a[1]);
        item->elem = static_cast<int64_t>(a[0]);
        *args = a + 2;
        break;
    case IO_FORM_PROC_DESC: {
        dope_vector *dv = reinterpret_cast<dope_vector *>(a[1]);
        item->addr = dv;
        item->elem = static_cast<int64_t>(a[0]);
        item->desc = dv;
        // This writes to the caller's own descriptor, so even a look-ahead that works on copied
        // cursors has this effect.
        if (dv) dv->flags &= ~DV_POINTER_WORD;
        *args = a + 2;
        break;
    }
    default:
        // Neither cursor has moved on this path, though type, form and the cleared fields of the
        // record are already written.
        return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
    }
    *desc = d + 2;
    return 0;
}

}  // namespace kst::items
