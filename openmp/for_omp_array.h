// The array shapes the OpenMP entries work on: element counts, the
// contiguity test and the column-major walk over a strided array.  Shared by
// the private copies and the reduction combination.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "include/for_desc.h"

namespace kst::omp {

constexpr int64_t kMaxRank = 31;

// These entries report nothing: a descriptor or code they cannot work on ends
// the process, which the signal handler reports as an abort.
[[noreturn]] inline void refuse() { std::abort(); }

inline int rank_of(const dope_vector *d) {
    if (d->rank < 0 || d->rank > kMaxRank) refuse();
    return static_cast<int>(d->rank);
}

// Extents below 0 (the vector-subscript marker) hold no elements here.
inline int64_t extent_of(const dope_vector *d, int i) { return d->dim[i].extent > 0 ? d->dim[i].extent : 0; }

// Elements of the array (1 for a scalar); a count that does not fit in 64
// bits is no array.
inline int64_t element_count(const dope_vector *d) {
    const int r = rank_of(d);
    int64_t n = 1;
    for (int i = 0; i < r; ++i) {
        if (__builtin_mul_overflow(n, extent_of(d, i), &n)) refuse();
    }
    return n;
}

inline int64_t byte_size(int64_t elements, uint64_t elem_len) {
    int64_t bytes = 0;
    if (elem_len > static_cast<uint64_t>(INT64_MAX) ||
        __builtin_mul_overflow(elements, static_cast<int64_t>(elem_len), &bytes))
        refuse();
    return bytes;
}

// True when the array lies in memory exactly as a private copy of it does:
// column-major, no gaps, element length e.
inline bool contiguous(const dope_vector *d, int64_t e) {
    const int r = rank_of(d);
    int64_t expect = e;
    for (int i = 0; i < r; ++i) {
        if (d->dim[i].stride != expect) return false;
        expect *= extent_of(d, i);
    }
    return true;
}

// Calls visit(element address) for every element in column-major order, the
// first dimension in the inner loop.  Byte strides are used as they are, so
// strides that are not whole multiples of the element length are walked
// right too.
template <class Visit>
inline void walk(const dope_vector *d, Visit &&visit) {
    const int r = rank_of(d);
    char *origin = static_cast<char *>(d->base);
    if (r == 0) {
        visit(origin);
        return;
    }
    for (int i = 0; i < r; ++i) {
        if (extent_of(d, i) == 0) return;
    }
    const int64_t n0 = d->dim[0].extent, s0 = d->dim[0].stride;
    int64_t count[kMaxRank] = {};
    for (;;) {
        char *p = origin;
        for (int64_t k = 0; k < n0; ++k, p += s0) visit(p);
        int i = 1;
        for (; i < r; ++i) {
            origin += d->dim[i].stride;
            if (++count[i] < d->dim[i].extent) break;
            origin -= d->dim[i].stride * d->dim[i].extent;
            count[i] = 0;
        }
        if (i == r) return;
    }
}

}  // namespace kst::omp
