// The ISO_C_BINDING procedures compiled code calls, and its two constants.
#include <cstring>

#include "memory/memory_internal.h"

using namespace kst::mem;

namespace {

// Converts between C addresses and Fortran pointers. The scalar and procedure forms copy a single
// word, while the array forms go through set_desc(), which builds a whole descriptor from a SHAPE
// array. associated() serves both association tests and answers with this value, all bits set, for
// true and 0 for false.
constexpr int32_t kTrue = -1;

// C_F_POINTER with SHAPE of integers of type T.
template <class T>
uint64_t set_desc(void *const *cptr, dope_vector *pointer, const dope_vector *shape) {
    // The caller must already have set elem_len and rank; this fills in the base, the dimensions
    // and the flags.
    pointer->base = *cptr;
    int64_t sm = static_cast<int64_t>(pointer->elem_len);
    const int64_t rank = pointer->rank < 0 ? 0 : (pointer->rank > kMaxDims ? kMaxDims : pointer->rank);
    const char *s = static_cast<const char *>(shape->base);
    // SHAPE may itself be a section, so its elements are reached by its own byte stride and not
    // assumed adjacent.
    const int64_t step = shape->rank >= 1 ? shape->dim[0].stride : static_cast<int64_t>(sizeof(T));
    for (int64_t d = 0; d < rank; ++d) {
        T v;
        std::memcpy(&v, s + d * step, sizeof v);
        const int64_t extent = v < 0 ? 0 : static_cast<int64_t>(v);   // a negative SHAPE element: empty
        // Lower bounds are 1 and strides accumulate: 8-byte elements with SHAPE [3, 4] get strides
        // 8 and 24.
        pointer->dim[d] = dv_dim{extent, sm, 1};
        if (__builtin_mul_overflow(sm, extent, &sm)) sm = INT64_MAX;
    }
    // The flags are replaced, not merged, so nothing from the pointer's earlier target survives.
    pointer->flags = DV_DEFINED | DV_NOT_DEALLOCATABLE | DV_CONTIGUOUS;
    return pointer->flags;
}

int32_t associated(void *const *c1, void *const *c2) {
    // A null first pointer is never associated, not even with a second null one, so this test
    // comes before the comparison.
    if (!*c1) return 0;
    // A null c2 means the second argument is absent, and a non-null first pointer is then enough.
    if (!c2) return kTrue;
    return *c1 == *c2 ? kTrue : 0;
}

}  // namespace

extern "C" {

void *const iso_c_binding_mp_c_null_ptr_ = nullptr;
void *const iso_c_binding_mp_c_null_funptr_ = nullptr;

KST_API int32_t iso_c_binding_mp_c_associated_ptr_(void *const *c1, void *const *c2) { return associated(c1, c2); }
KST_API int32_t iso_c_binding_mp_c_associated_funptr_(void *const *c1, void *const *c2) {
    return associated(c1, c2);
}

KST_API void **iso_c_binding_mp_c_loc_(void **result, void *address) {
    *result = address;
    // The caller supplies the slot for the result and gets the same slot back; the three functions
    // below forward here.
    return result;
}
KST_API void **iso_c_binding_mp_c_loc_private_(void **result, void *address) {
    return iso_c_binding_mp_c_loc_(result, address);
}
KST_API void **iso_c_binding_mp_c_funloc_(void **result, void *address) {
    return iso_c_binding_mp_c_loc_(result, address);
}
KST_API void **iso_c_binding_mp_c_funloc_private_(void **result, void *address) {
    return iso_c_binding_mp_c_loc_(result, address);
}

KST_API void c_f_pointer_set_scalar(void *const *cptr, void **pointer_word) { *pointer_word = *cptr; }
KST_API void iso_c_binding_mp_c_f_pointer_scalar_(void *const *cptr, void **pointer_word) {
    *pointer_word = *cptr;
}
KST_API void iso_c_binding_mp_c_f_procpointer_(void *const *cptr, void **pointer_word) { *pointer_word = *cptr; }
KST_API void iso_c_binding_mp_c_f_procpointer_private_(void *const *cptr, void **pointer_word) {
    *pointer_word = *cptr;
}

// C_F_POINTER with SHAPE, one entry per integer kind of SHAPE.
#define KST_SHAPE_KINDS(X) X(1, int8_t) X(2, int16_t) X(4, int32_t) X(8, int64_t)
// The kind becomes the name's suffix, so X(4, int32_t) defines c_f_pointer_set_desc4, which reads
// SHAPE as 32-bit integers.
#define KST_SET_DESC(kind, type)                                                                          \
    KST_API uint64_t c_f_pointer_set_desc##kind(void *const *cptr, dope_vector *pointer, const dope_vector *shape) { \
        return set_desc<type>(cptr, pointer, shape);                                                       \
    }
KST_SHAPE_KINDS(KST_SET_DESC)
#undef KST_SET_DESC
#undef KST_SHAPE_KINDS

KST_API uint64_t c_array_len_private(const dope_vector *dv) {
    if (dv->rank <= 0) return dv->elem_len;
    int64_t n, bytes;
    // Gives the size in bytes, 3 * 4 * 8 = 96 for a 3 by 4 array of 8-byte elements, and 0 for a
    // malformed descriptor or an overflow.
    if (!sane(dv) || !element_count(dv, &n) || !byte_size(n, dv->elem_len, &bytes)) return 0;
    return static_cast<uint64_t>(bytes);
}

}  // extern "C"
