// The compiler's array descriptor and the records hanging off it.  Every
// offset here is fixed by compiled code.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "kestrin_export.h"

KST_EXTERN_C_BEGIN

// One dimension (or codimension) of a descriptor.
typedef struct dv_dim {
    int64_t extent;   // negative: vector-subscripted, |extent| elements
    int64_t stride;   // bytes between consecutive elements
    int64_t lower;    // lower bound; vector-subscripted: vector_subscript_record *
} dv_dim;

typedef struct dope_vector {
    void *base;
    uint64_t elem_len;
    int64_t corank;
    uint64_t flags;
    int64_t rank;
    int64_t reserved;
    dv_dim dim[];     // rank dimensions, then corank codimensions
} dope_vector;

// Flag word.
#define DV_DEFINED            UINT64_C(0x1)     // allocated or associated
#define DV_NOT_DEALLOCATABLE  UINT64_C(0x2)
#define DV_CONTIGUOUS         UINT64_C(0x4)
#define DV_FINAL_ELEMENTAL    UINT64_C(0x8)     // type templates with a final procedure
#define DV_FINAL_WHOLE        UINT64_C(0x10)
#define DV_POLYMORPHIC        UINT64_C(0x20)    // object address = its own descriptor
#define DV_POINTER_WORD       UINT64_C(0x40)    // object address = word holding the data address
#define DV_ALLOCATABLE        UINT64_C(0x80)    // clear for a pointer
#define DV_PDT_AUTOMATIC      UINT64_C(0x200)
#define DV_PDT_LIST           UINT64_C(0x400)
#define DV_NO_TYPE_CHECK      UINT64_C(0x1000)
#define DV_SHAPE_FIELD        UINT64_C(0xFF0000000)  // 8 bits carried with the shape
#define DV_SHAPE_FIELD_SHIFT  28

// Reached through the lower-bound word of a vector-subscripted dimension.
typedef struct vector_subscript_index {
    const int32_t *indices;
    int64_t stride;   // bytes between indices
} vector_subscript_index;

typedef struct vector_subscript_record {
    uint64_t unused;
    int32_t lower;    // base array index the descriptor's base address belongs to
    int32_t pad;
    const vector_subscript_index *index;
} vector_subscript_record;

typedef struct dyn_type_info {
    const char *name;
    const struct dyn_type_info *parent;
    uint64_t word2;   // the root's answer to for_get_dyntyp_no_pdt
} dyn_type_info;

typedef struct component_entry {
    uint32_t kind;
    uint32_t unused;
    uint64_t offset;  // bytes inside one element of the parent
    uint64_t address;
} component_entry;

typedef struct component_list {
    int32_t count;
    int32_t unused;
    component_entry entry[];
} component_list;

// Follows the rank + corank triples of a derived-type template.
typedef struct dope_vector_extension {
    const dyn_type_info *type_info;
    uint64_t shape_word;                 // copied with the shape
    uint64_t word2;
    const component_list *alloc_components;
    void *final_proc;
    const component_list *parent_final;
    const component_list *final_components;
    const component_list *type_params;
    component_list *param_components;    // cleared by the reference decoder
    uint64_t word9;
} dope_vector_extension;

KST_EXTERN_C_END

#ifdef __cplusplus
static_assert(offsetof(dope_vector, flags) == 24 && offsetof(dope_vector, rank) == 32);
static_assert(offsetof(dope_vector, dim) == 48 && sizeof(dv_dim) == 24);
static_assert(offsetof(dv_dim, stride) == 8 && offsetof(dv_dim, lower) == 16);
static_assert(offsetof(vector_subscript_record, lower) == 8 &&
              offsetof(vector_subscript_record, index) == 16);
static_assert(sizeof(dope_vector_extension) == 80);
static_assert(sizeof(component_entry) == 24 && offsetof(component_list, entry) == 8);

namespace kst {
// Bytes of a descriptor with rank + corank triples, and where its extension is.
constexpr int64_t dv_size(int64_t dims, bool with_extension) {
    return 48 + 24 * dims + (with_extension ? 80 : 0);
}
inline dope_vector_extension *dv_extension(dope_vector *dv) {
    return reinterpret_cast<dope_vector_extension *>(dv->dim + dv->rank + dv->corank);
}
}  // namespace kst
#endif
