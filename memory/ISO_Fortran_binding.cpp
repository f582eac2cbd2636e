// The C descriptor functions of the interoperability standard.
#include <cstring>

#include "memory/memory_internal.h"

using namespace kst::mem;

namespace {

constexpr int64_t kElemLen[14] = {0, 1, 2, 4, 8, 4, 8, 16, 8, 16, 32, 1, 1, 0};

bool type_ok(int64_t t) { return (t >= 1 && t <= 13) || t == CFI_type_other; }
bool caller_length(int64_t t) { return t == CFI_type_char || t == CFI_type_struct || t == CFI_type_other; }

int validate(const CFI_cdesc_t *dv) {
    if (!dv) return CFI_INVALID_DESCRIPTOR;
    if (dv->version != CFI_VERSION) return CFI_INVALID_DESCRIPTOR;
    if (dv->rank < 0 || dv->rank > CFI_MAX_RANK) return CFI_INVALID_RANK;
    if (!type_ok(dv->type)) return CFI_INVALID_TYPE;
    if (dv->attribute < CFI_attribute_pointer || dv->attribute > CFI_attribute_other) return CFI_INVALID_ATTRIBUTE;
    if (dv->elem_len == 0 && !caller_length(dv->type)) return CFI_INVALID_ELEM_LEN;
    if (dv->elem_len > static_cast<size_t>(INT64_MAX)) return CFI_INVALID_ELEM_LEN;
    if (dv->rank >= 1 && dv->base_addr) {
        // Strides may be any distance at least one element apart; a
        // section with a step (a(1:10:3,:)) is valid.
        for (int64_t i = 0; i < dv->rank; ++i) {
            const int64_t e = dv->dim[i].extent;
            if (e < 0 && !(e == -1 && i == dv->rank - 1 && dv->attribute == CFI_attribute_other))
                return CFI_INVALID_EXTENT;
        }
    }
    return CFI_SUCCESS;
}

// Extent × elements for each dimension, checked.
bool sizes(int64_t len, int64_t rank, const int64_t *extents, int64_t *bytes) {
    int64_t b = len;
    for (int64_t i = 0; i < rank; ++i)
        if (__builtin_mul_overflow(b, extents[i], &b)) return false;
    *bytes = b;
    return true;
}

}  // namespace

extern "C" {

KST_API int for_CFI_establish(CFI_cdesc_t *dv, void *base, int64_t attribute, int64_t type, size_t elem_len,
                              int64_t rank, const int64_t *extents, int32_t version) {
    if (!dv) return CFI_INVALID_DESCRIPTOR;
    if (attribute < CFI_attribute_pointer || attribute > CFI_attribute_other) return CFI_INVALID_ATTRIBUTE;
    if (!type_ok(type)) return CFI_INVALID_TYPE;
    if (rank < 0 || rank > CFI_MAX_RANK) return CFI_INVALID_RANK;
    if (base && attribute == CFI_attribute_allocatable) return CFI_ERROR_BASE_ADDR_NOT_NULL;
    if (version != CFI_VERSION) return CFI_INVALID_DESCRIPTOR;
    if (caller_length(type) && elem_len == 0) return CFI_INVALID_ELEM_LEN;
    if (elem_len > static_cast<size_t>(INT64_MAX)) return CFI_INVALID_ELEM_LEN;
    if (rank >= 1 && base) {
        if (!extents) return CFI_INVALID_EXTENT;
        for (int64_t i = 0; i < rank; ++i)
            if (extents[i] < 0) return CFI_INVALID_EXTENT;
        int64_t bytes;
        if (!sizes(static_cast<int64_t>(caller_length(type) ? elem_len : kElemLen[type]), rank, extents, &bytes))
            return CFI_INVALID_EXTENT;
    }
    dv->base_addr = base;
    dv->version = CFI_VERSION;
    dv->unused = 0;
    dv->rank = rank;
    dv->attribute = attribute;
    dv->type = type;
    dv->flags = 0;
    dv->reserved[0] = dv->reserved[1] = 0;
    dv->elem_len = caller_length(type) ? elem_len : static_cast<size_t>(kElemLen[type]);
    if (rank >= 1 && base) {
        int64_t sm = static_cast<int64_t>(dv->elem_len);
        for (int64_t i = 0; i < rank; ++i) {
            dv->dim[i].lower_bound = 0;
            dv->dim[i].extent = extents[i];
            dv->dim[i].sm = sm;
            sm *= extents[i];
        }
    }
    return CFI_SUCCESS;
}

KST_API int for_CFI_allocate(CFI_cdesc_t *dv, const int64_t *lower_bounds, const int64_t *upper_bounds,
                             size_t elem_len) {
    if (int rc = validate(dv)) return rc;
    if (dv->base_addr) return CFI_ERROR_BASE_ADDR_NOT_NULL;
    if (dv->attribute == CFI_attribute_other) return CFI_INVALID_ATTRIBUTE;
    const size_t len = dv->type == CFI_type_char ? elem_len : dv->elem_len;
    if (len > static_cast<size_t>(INT64_MAX)) return CFI_INVALID_ELEM_LEN;
    if (dv->rank >= 1 && (!lower_bounds || !upper_bounds)) return CFI_INVALID_EXTENT;
    int64_t extents[CFI_MAX_RANK];
    for (int64_t i = 0; i < dv->rank; ++i) {
        int64_t e;
        if (__builtin_sub_overflow(upper_bounds[i], lower_bounds[i], &e) || __builtin_add_overflow(e, 1, &e))
            return CFI_ERROR_MEM_ALLOCATION;
        extents[i] = e < 0 ? 0 : e;   // upper < lower: an empty array
    }
    int64_t bytes;
    if (!sizes(static_cast<int64_t>(len), dv->rank, extents, &bytes)) return CFI_ERROR_MEM_ALLOCATION;
    void *p = nullptr;
    const int rc = dv->attribute == CFI_attribute_allocatable ? for_alloc_allocatable(bytes, &p, kStat)
                                                              : for_allocate(bytes, &p, kStat);
    if (rc != 0 || !p) return CFI_ERROR_MEM_ALLOCATION;
    dv->elem_len = len;
    dv->base_addr = p;
    int64_t sm = static_cast<int64_t>(len);
    for (int64_t i = 0; i < dv->rank; ++i) {
        dv->dim[i].lower_bound = lower_bounds[i];
        dv->dim[i].extent = extents[i];
        dv->dim[i].sm = sm;
        sm *= extents[i];
    }
    dv->flags |= CFI_FLAG_ALLOCATED | CFI_FLAG_CONTIGUOUS;
    return CFI_SUCCESS;
}

KST_API int for_CFI_deallocate(CFI_cdesc_t *dv) {
    if (int rc = validate(dv)) return rc;
    if (!dv->base_addr) return CFI_ERROR_BASE_ADDR_NULL;
    if (dv->attribute == CFI_attribute_other) return CFI_INVALID_ATTRIBUTE;
    const int rc = dv->attribute == CFI_attribute_allocatable ? for_dealloc_allocatable(dv->base_addr, kStat)
                                                              : for_deallocate(dv->base_addr, kStat);
    if (rc != 0) return CFI_INVALID_DESCRIPTOR;
    dv->base_addr = nullptr;
    dv->flags &= ~static_cast<int64_t>(CFI_FLAG_ALLOCATED | CFI_FLAG_CONTIGUOUS);
    return CFI_SUCCESS;
}

KST_API void *for_CFI_address(const CFI_cdesc_t *dv, const int64_t *subscripts) {
    if (validate(dv) != 0 || !dv->base_addr) return nullptr;
    char *p = static_cast<char *>(dv->base_addr);
    if (dv->rank == 0) return p;
    if (!subscripts) return nullptr;
    for (int64_t i = 0; i < dv->rank; ++i) {
        const CFI_dim_t &d = dv->dim[i];
        const int64_t off = subscripts[i] - d.lower_bound;
        const bool assumed_size = i == dv->rank - 1 && d.extent == -1;
        if (off < 0 || (!assumed_size && off >= d.extent)) return nullptr;
        p += off * d.sm;
    }
    return p;
}

KST_API int for_CFI_is_contiguous(const CFI_cdesc_t *dv) {
    if (validate(dv) != 0 || !dv->base_addr) return 0;
    if (dv->rank == 0 || dv->attribute == CFI_attribute_allocatable) return 1;
    if (dv->dim[dv->rank - 1].extent == -1) return 1;
    int64_t want = static_cast<int64_t>(dv->elem_len);
    for (int64_t i = 0; i < dv->rank; ++i) {
        if (dv->dim[i].sm != want) return 0;
        if (__builtin_mul_overflow(want, dv->dim[i].extent, &want)) return 0;
    }
    return 1;
}

KST_API int for_CFI_section(CFI_cdesc_t *result, const CFI_cdesc_t *source, const int64_t *lower_bounds,
                            const int64_t *upper_bounds, const int64_t *strides) {
    if (int rc = validate(source)) return rc;
    if (int rc = validate(result)) return rc;
    if (!source->base_addr) return CFI_ERROR_BASE_ADDR_NULL;
    if (source->type != result->type || source->elem_len != result->elem_len) return CFI_INVALID_TYPE;
    if (result->attribute == CFI_attribute_allocatable) return CFI_INVALID_ATTRIBUTE;
    if (source->rank == 0 || result->rank == 0) return CFI_INVALID_RANK;
    int64_t zero = 0;
    for (int64_t i = 0; i < source->rank; ++i)
        if (strides && strides[i] == 0) ++zero;
    if (source->rank - zero != result->rank) return CFI_INVALID_RANK;
    if (!upper_bounds && source->dim[source->rank - 1].extent == -1) return CFI_INVALID_EXTENT;
    int64_t lo[CFI_MAX_RANK], up[CFI_MAX_RANK], st[CFI_MAX_RANK];
    for (int64_t i = 0; i < source->rank; ++i) {
        const CFI_dim_t &d = source->dim[i];
        lo[i] = lower_bounds ? lower_bounds[i] : d.lower_bound;
        up[i] = upper_bounds ? upper_bounds[i] : d.lower_bound + d.extent - 1;
        st[i] = strides ? strides[i] : 1;
        if (st[i] == 0 && lo[i] != up[i]) return CFI_INVALID_EXTENT;
        // A nonempty section stays inside the source.
        const bool empty = st[i] != 0 && (up[i] - lo[i]) / st[i] < 0 && up[i] != lo[i];
        const bool open_end = i == source->rank - 1 && d.extent == -1;
        const int64_t last = d.lower_bound + d.extent - 1;
        if (!empty && (lo[i] < d.lower_bound || (!open_end && lo[i] > last) || up[i] < d.lower_bound ||
                       (!open_end && up[i] > last)))
            return CFI_ERROR_OUT_OF_BOUNDS;
    }
    char *base = static_cast<char *>(source->base_addr);
    CFI_dim_t out[CFI_MAX_RANK];
    int64_t r = 0;
    for (int64_t i = 0; i < source->rank; ++i) {
        const CFI_dim_t &d = source->dim[i];
        int64_t extent = 0;
        if (st[i] != 0) {
            extent = (up[i] - lo[i] + st[i]) / st[i];
            if (extent < 0) extent = 0;   // an empty section
        }
        base += (lo[i] - d.lower_bound) * d.sm;
        if (st[i] != 0) out[r++] = CFI_dim_t{extent, st[i] * d.sm, lo[i]};
    }
    result->base_addr = base;
    for (int64_t i = 0; i < r; ++i) result->dim[i] = out[i];
    return CFI_SUCCESS;
}

KST_API int for_CFI_select_part(CFI_cdesc_t *result, const CFI_cdesc_t *source, size_t displacement,
                                size_t elem_len) {
    if (int rc = validate(source)) return rc;
    if (int rc = validate(result)) return rc;
    if (source->rank != result->rank) return CFI_INVALID_RANK;
    if (result->attribute == CFI_attribute_allocatable) return CFI_INVALID_ATTRIBUTE;
    if (source->rank == 0) return CFI_INVALID_RANK;
    if (!source->base_addr) return CFI_ERROR_BASE_ADDR_NULL;
    // The length argument counts only for a character part.
    const size_t part = result->type == CFI_type_char ? elem_len : result->elem_len;
    if (displacement >= source->elem_len || part > source->elem_len - displacement) return CFI_ERROR_PART_OUTSIDE_ELEMENT;
    result->base_addr = static_cast<char *>(source->base_addr) + displacement;
    result->elem_len = part;
    for (int64_t i = 0; i < source->rank; ++i) result->dim[i] = source->dim[i];
    return CFI_SUCCESS;
}

KST_API int for_CFI_setpointer(CFI_cdesc_t *result, const CFI_cdesc_t *source, const int64_t *lower_bounds) {
    if (int rc = validate(result)) return rc;
    if (result->attribute != CFI_attribute_pointer) return CFI_INVALID_ATTRIBUTE;
    if (!source) {   // disassociates
        result->base_addr = nullptr;
        return CFI_SUCCESS;
    }
    if (int rc = validate(source)) return rc;
    if (source->elem_len != result->elem_len) return CFI_INVALID_ELEM_LEN;
    if (source->rank != result->rank) return CFI_INVALID_RANK;
    if (source->type != result->type) return CFI_INVALID_TYPE;
    result->base_addr = source->base_addr;
    if (source->base_addr) {
        for (int64_t i = 0; i < source->rank; ++i) {
            result->dim[i].extent = source->dim[i].extent;
            result->dim[i].sm = source->dim[i].sm;
            result->dim[i].lower_bound = lower_bounds ? lower_bounds[i] : source->dim[i].lower_bound;
        }
    }
    return CFI_SUCCESS;
}

}  // extern "C"
