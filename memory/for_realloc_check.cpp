// Reallocation of an allocatable left-hand side on intrinsic assignment, and
// the shape check of array assignments.
#include "for_core.h"
#include "memory/memory_internal.h"

using namespace kst::mem;

extern "C" {

// Prepares the left side of an array assignment. for_realloc_lhs() keeps storage that already
// fits; otherwise it frees it, takes over the right side's element length and shape, recomputes
// the strides and allocates again, returning the data address or null on failure.
// for_check_shape() changes neither descriptor and only reports undefined operands or differing
// extents.
KST_API void *for_realloc_lhs(dope_vector *left, const dope_vector *right, uint32_t flags) {
    if (!left || !right || !sane(left) || !sane(right)) {
        fail_internal(flags, "for_realloc_check.cpp", __LINE__);
        return nullptr;
    }
    const bool scalar_right = right->rank == 0;
    if (left->flags & DV_DEFINED) {
        if (left->elem_len == right->elem_len) {
            // A scalar fits any shape, so only the element length has to match. Vector-subscripted
            // extents on the right are compared by magnitude.
            bool same = scalar_right || left->rank == right->rank;
            for (int64_t i = 0; same && !scalar_right && i < left->rank; ++i)
                same = left->dim[i].extent == abs_extent(right->dim[i].extent);
            if (same) return left->base;
        }
        if (left->corank == 0) {
            if (for_dealloc_allocatable(left->base, flags) != 0) return nullptr;
            // Cleared right after the release, so a failure further down leaves the left side
            // unallocated instead of pointing at freed storage.
            left->base = nullptr;
            left->flags &= ~(DV_DEFINED | DV_CONTIGUOUS);
        }
    } else if (left->rank >= 1 && scalar_right) {
        // A scalar has no extents to lend, so an unallocated array cannot get a shape from it.
        for__issue_diagnostic(FOR_MSG_ATTEMPT_TO_ASSIGN_A_SCALAR_TO_AN, 0);
        return nullptr;
    }
    left->elem_len = right->elem_len;
    if (!scalar_right) {
        for (int64_t i = 0; i < left->rank && i < right->rank; ++i) {
            left->dim[i].extent = abs_extent(right->dim[i].extent);
            // In a vector-subscripted dimension the lower field is a record address, not a bound,
            // so the new bound is 1.
            left->dim[i].lower = right->dim[i].extent < 0 ? 1 : right->dim[i].lower;
        }
    }
    int64_t size = static_cast<int64_t>(left->elem_len);
    bool overflow = size < 0;
    for (int64_t i = 0; i < left->rank; ++i) {
        // The running size is also the stride: 8-byte elements in a 3 by 4 array get strides 8 and
        // 24 and a total of 96.
        left->dim[i].stride = size;
        const int64_t e = left->dim[i].extent > 0 ? left->dim[i].extent : 0;
        if (__builtin_mul_overflow(size, e, &size)) overflow = true;
    }
    if (left->corank != 0) {
        for__issue_diagnostic(FOR_MSG_AN_ALLOCATABLE_COARRAY_CANNOT_BE_ALLOCATED_BY, 0);
        return nullptr;
    }
    if (overflow) {
        fail(FOR_MSG_CANNOT_ALLOCATE_ARRAY_OVERFLOW_ON_ARRAY_SIZE, flags);
        return nullptr;
    }
    left->base = nullptr;
    if (for_alloc_allocatable(size, &left->base, flags) != 0) return nullptr;
    left->flags |= DV_DEFINED | DV_CONTIGUOUS;
    return left->base;
}

KST_API void for_check_shape(const dope_vector *left, const dope_vector *right) {
    if (!(left->flags & DV_DEFINED)) {
        for__issue_diagnostic(FOR_MSG_INVALID_ATTEMPT_TO_ASSIGN_INTO_A_POINTER, 0);
        return;
    }
    if (!(right->flags & DV_DEFINED)) {
        for__issue_diagnostic(FOR_MSG_REFERENCE_TO_UNINITIALISED_POINTER_659, 0);
        return;
    }
    // A scalar right side conforms to any shape.
    if (right->rank == 0 || !sane(left) || !sane(right)) return;
    for (int64_t i = 0; i < left->rank && i < right->rank; ++i) {
        const int64_t a = abs_extent(left->dim[i].extent), b = abs_extent(right->dim[i].extent);
        if (a != b) {
            // Only the first mismatch is reported, with its dimension counted from 1: 4 by 3
            // against 4 by 5 reports 2, 3 and 5.
            for__issue_diagnostic(FOR_MSG_SHAPE_MISMATCH_DIMENSION_EXTENTS_ARE_AND, 3, static_cast<int>(i + 1),
                                  static_cast<int>(a), static_cast<int>(b));
            return;
        }
    }
}

}  // extern "C"
