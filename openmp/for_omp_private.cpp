// Private copies of arrays for PRIVATE, FIRSTPRIVATE, LASTPRIVATE and
// REDUCTION clauses: the copy's descriptor, its storage, and the copies in
// and out of it.
#include <cstdlib>
#include <cstring>

#include "openmp/for_omp_array.h"

namespace {

using kst::omp::refuse;

// An outer array without storage gets a private copy without storage.
bool unallocated(const dope_vector *outer) { return (outer->flags & DV_DEFINED) == 0 || outer->base == nullptr; }

// The cleared copy has neither DV_DEFINED nor a base, so it counts as unallocated if it later
// serves as the outer array itself. The dimension entries are left untouched, which rank 0 makes
// harmless.
void clear_private(dope_vector *p) {
    p->flags = 0;
    p->base = nullptr;
    p->elem_len = 0;
    p->corank = 0;
    p->rank = 0;
    p->reserved = 0;
}

// The copy's shape: the outer array's extents and lower bounds with
// contiguous strides.  Result: the copy's size in bytes.
int64_t lay_out(dope_vector *p, const dope_vector *outer) {
    // Sets flags, element length, rank and dimensions only; base, corank and reserved are left for
    // the caller to fill in. For 8-byte elements and extents 3 and 4 the strides become 8 and 24,
    // and the result is 96. A scalar gives just its element length.
    const int r = kst::omp::rank_of(outer);
    p->flags = outer->flags;
    p->elem_len = outer->elem_len;
    p->rank = r;
    int64_t stride = kst::omp::byte_size(1, outer->elem_len);
    for (int i = 0; i < r; ++i) {
        const int64_t extent = kst::omp::extent_of(outer, i);
        p->dim[i] = dv_dim{extent, stride, outer->dim[i].lower};
        // After a zero extent the later strides and the returned size are 0.
        if (__builtin_mul_overflow(stride, extent, &stride)) refuse();
    }
    return stride;
}

// E is a compile-time constant, so each memcpy has a fixed size. The private side is contiguous
// and the walk is column-major, so stepping q by E keeps both sides on the same element: with an
// outer stride of 16 and E = 8, outer offsets 0, 16, 32 pair with private offsets 0, 8, 16.
template <size_t E>
void move_elements(char *to_base, const dope_vector *outer, bool into_private) {
    char *q = to_base;
    kst::omp::walk(outer, [&](char *element) {
        if (into_private) std::memcpy(q, element, E);
        else std::memcpy(element, q, E);
        q += E;
    });
}

void move_bytes(char *to_base, const dope_vector *outer, size_t e, bool into_private) {
    char *q = to_base;
    kst::omp::walk(outer, [&](char *element) {
        if (into_private) std::memcpy(q, element, e);
        else std::memcpy(element, q, e);
        q += e;
    });
}

// FIRSTPRIVATE (into_private) and LASTPRIVATE copying.
void copy(const dope_vector *priv, const dope_vector *outer, bool into_private) {
    // A copy with a null base is skipped as well, so nothing is read or written without storage on
    // both sides.
    if (unallocated(outer) || priv->base == nullptr) return;
    const uint64_t e = outer->elem_len;
    char *copy_base = static_cast<char *>(priv->base);
    if (kst::omp::rank_of(priv) == 0) {
        if (into_private) std::memcpy(copy_base, outer->base, e);
        else std::memcpy(outer->base, copy_base, e);
        return;
    }
    const int64_t n = kst::omp::element_count(outer);
    if (n == 0) return;
    const int64_t bytes = kst::omp::byte_size(n, e);
    // The private copy is laid out without gaps, so only the outer array needs the test before one
    // memcpy can move everything.
    if (kst::omp::contiguous(outer, static_cast<int64_t>(e))) {
        if (into_private) std::memcpy(copy_base, outer->base, static_cast<size_t>(bytes));
        else std::memcpy(outer->base, copy_base, static_cast<size_t>(bytes));
        return;
    }
    switch (e) {
    case 1: return move_elements<1>(copy_base, outer, into_private);
    case 2: return move_elements<2>(copy_base, outer, into_private);
    case 4: return move_elements<4>(copy_base, outer, into_private);
    case 8: return move_elements<8>(copy_base, outer, into_private);
    case 16: return move_elements<16>(copy_base, outer, into_private);
    case 32: return move_elements<32>(copy_base, outer, into_private);
    default: return move_bytes(copy_base, outer, static_cast<size_t>(e), into_private);
    }
}

// The descriptor of a copy whose storage the caller attaches; its reserved
// word holds the copy's size, or the outer array's word.
uint64_t init_without_storage(dope_vector *p, const dope_vector *outer, bool keep_reserved) {
    // The result 0 does not by itself mean unallocated: an allocated array with a zero extent also
    // gives 0, but keeps its flags and rank.
    if (unallocated(outer)) {
        clear_private(p);
        return 0;
    }
    const int64_t bytes = lay_out(p, outer);
    p->base = nullptr;
    p->corank = 0;
    p->reserved = keep_reserved ? outer->reserved : bytes;
    return static_cast<uint64_t>(bytes);
}

}  // namespace

extern "C" {

KST_API void *_f90_alloc_private(dope_vector *private_copy, const dope_vector *outer) {
    if (unallocated(outer)) {
        clear_private(private_copy);
        return nullptr;
    }
    const int64_t bytes = lay_out(private_copy, outer);
    private_copy->corank = outer->corank;
    private_copy->reserved = outer->reserved;
    // Corank and the reserved word come from the outer array here, unlike in init_without_storage.
    // The new storage is uninitialized.
    private_copy->base = std::malloc(static_cast<size_t>(bytes));
    return private_copy->base;
}

// A copy cleared for an unallocated outer array has a null base, which free ignores. The
// descriptor keeps the old pointer afterwards, so it must not be used or released again.
KST_API void _f90_free_private(dope_vector *private_copy) { std::free(private_copy->base); }

KST_API void _f90_firstprivate_copy(dope_vector *private_copy, const dope_vector *outer) {
    copy(private_copy, outer, true);
}

KST_API void _f90_lastprivate_copy(const dope_vector *private_copy, dope_vector *outer) {
    copy(private_copy, outer, false);
}

KST_API uint64_t _f90_dope_vector_init(dope_vector *private_copy, const dope_vector *outer) {
    return init_without_storage(private_copy, outer, false);
}

KST_API uint64_t _f90_dope_vector_init2(dope_vector *private_copy, const dope_vector *outer) {
    return init_without_storage(private_copy, outer, true);
}

// One copy per SIMD lane: the outer array's dimensions, then the lanes.
KST_API uint64_t _f90_simd_dope_vector_init(dope_vector *private_copy, const dope_vector *outer, int32_t lanes) {
    constexpr int64_t kMaxSimdRank = 6;
    // The lanes take one more dimension, so private_copy needs room for rank + 1 entries.
    if (outer->rank < 1 || outer->rank > kMaxSimdRank || lanes < 0) refuse();
    const int r = static_cast<int>(outer->rank);
    const int64_t bytes = lay_out(private_copy, outer);
    int64_t lane_bytes = 0;
    // The product is needed only for its overflow check: all lanes together must have a size that
    // fits in 64 bits.
    if (__builtin_mul_overflow(bytes, int64_t{lanes}, &lane_bytes)) refuse();
    private_copy->rank = r + 1;
    // Each lane holds one whole contiguous copy, so the lane stride is the size of that copy. For
    // a 3 by 4 array of 8-byte elements and 4 lanes this is extent 4, stride 96.
    private_copy->dim[r] = dv_dim{lanes, bytes, 1};
    private_copy->base = nullptr;
    private_copy->corank = 0;
    private_copy->reserved = bytes;
    // The result counts the elements of one lane, not bytes as the other init entries do: 12 in
    // the example above.
    return static_cast<uint64_t>(kst::omp::element_count(outer));
}

}  // extern "C"
