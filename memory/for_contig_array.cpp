// Copy-in and copy-out of possibly non-contiguous array arguments.
#include <immintrin.h>

#include <cstdlib>
#include <cstring>

#include "for_core.h"
#include "memory/memory_internal.h"

using namespace kst::mem;

namespace {

// One element loop of dimension 0: each element moved as one fixed-size unit.
template <size_t N>
void move_row(char *array, int64_t stride, int64_t extent, char *temp, bool gather) {
    if (gather) {
        for (int64_t i = 0; i < extent; ++i, array += stride, temp += N) std::memcpy(temp, array, N);
    } else {
        for (int64_t i = 0; i < extent; ++i, array += stride, temp += N) std::memcpy(array, temp, N);
    }
}

// The same with a stride of K elements known here, which the compiler turns
// into vector loads and shuffles.
template <size_t N, int K>
void move_row_step(char *array, int64_t extent, char *temp, bool gather) {
    if (gather) {
        for (int64_t i = 0; i < extent; ++i) std::memcpy(temp + i * N, array + i * K * N, N);
    } else {
        for (int64_t i = 0; i < extent; ++i) std::memcpy(array + i * K * N, temp + i * N, N);
    }
}

// Every other 8-byte element into consecutive ones, four per 32-byte store.
// Only the copy-in has a wide form: a wide copy-out would rewrite the
// elements between, which another thread may own.  With stream the stores
// bypass the cache: a temporary that large would not stay in it, and the
// gather then reads the span without also reading the temporary's lines
// for ownership.
__attribute__((target("avx2"))) void gather_pairs_avx2(const char *array, int64_t extent, char *temp, bool stream) {
    int64_t i = 0;
    if (stream) {
        for (; i < extent && (reinterpret_cast<uintptr_t>(temp + 8 * i) & 31) != 0; ++i)
            std::memcpy(temp + 8 * i, array + 16 * i, 8);
    }
    for (; i + 4 <= extent; i += 4) {
        const __m256d x = _mm256_loadu_pd(reinterpret_cast<const double *>(array + 16 * i));
        const __m256d y = _mm256_loadu_pd(reinterpret_cast<const double *>(array + 16 * i + 32));
        const __m256d even = _mm256_permute4x64_pd(_mm256_unpacklo_pd(x, y), 0xD8);
        if (stream) _mm256_stream_pd(reinterpret_cast<double *>(temp + 8 * i), even);
        else _mm256_storeu_pd(reinterpret_cast<double *>(temp + 8 * i), even);
    }
    for (; i < extent; ++i) std::memcpy(temp + 8 * i, array + 16 * i, 8);
}

bool have_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

template <size_t N>
void move_row_any(char *array, int64_t stride, int64_t extent, char *temp, bool gather, bool stream) {
    constexpr int64_t n = static_cast<int64_t>(N);
    if (N == 8 && stride == 16 && gather && have_avx2()) gather_pairs_avx2(array, extent, temp, stream);
    else if (stride == 2 * n) move_row_step<N, 2>(array, extent, temp, gather);
    else if (stride == 3 * n) move_row_step<N, 3>(array, extent, temp, gather);
    else if (stride == 4 * n) move_row_step<N, 4>(array, extent, temp, gather);
    else move_row<N>(array, stride, extent, temp, gather);
}

void move_row_bytes(char *array, int64_t stride, int64_t extent, char *temp, size_t len, bool gather) {
    for (int64_t i = 0; i < extent; ++i, array += stride, temp += len) {
        if (gather) std::memcpy(temp, array, len);
        else std::memcpy(array, temp, len);
    }
}

// Copies between the array (from position at, dimensions 0..dim) and the
// temporary; returns the bytes of temporary used.
int64_t recur_copy(const dope_vector *dv, int64_t dim, char *at, char *temp, bool gather, bool stream) {
    const int64_t extent = dv->dim[dim].extent;
    const int64_t stride = dv->dim[dim].stride;
    const size_t len = dv->elem_len;
    if (extent <= 0) return 0;
    if (dim == 0) {
        if (stride == static_cast<int64_t>(len)) {
            if (gather) std::memcpy(temp, at, len * static_cast<size_t>(extent));
            else std::memcpy(at, temp, len * static_cast<size_t>(extent));
        } else {
            switch (len) {
            case 1: move_row<1>(at, stride, extent, temp, gather); break;
            case 2: move_row<2>(at, stride, extent, temp, gather); break;
            case 4: move_row_any<4>(at, stride, extent, temp, gather, stream); break;
            case 8: move_row_any<8>(at, stride, extent, temp, gather, stream); break;
            case 16: move_row<16>(at, stride, extent, temp, gather); break;
            default: move_row_bytes(at, stride, extent, temp, len, gather); break;
            }
        }
        return static_cast<int64_t>(len) * extent;
    }
    int64_t used = 0;
    for (int64_t i = 0; i < extent; ++i, at += stride) used += recur_copy(dv, dim - 1, at, temp + used, gather, stream);
    return used;
}

// Temporaries from this size on are filled with stores that bypass the
// cache (twice the L2 of one core, a large share of a shared L3).
constexpr int64_t kStreamBytes = int64_t{4} << 20;

// An array section with a vector subscript goes element by element.
void copy(const dope_vector *dv, char *temp, int64_t bytes, bool gather) {
    if (!has_vector_subscripts(dv)) {
        const bool stream = gather && bytes >= kStreamBytes;
        recur_copy(dv, dv->rank - 1, static_cast<char *>(dv->base), temp, gather, stream);
        // Streamed stores are ordered before the temporary is handed on.
        if (stream) _mm_sfence();
        return;
    }
    const size_t len = dv->elem_len;
    for (Walk w(dv); !w.done(); w.next(), temp += len) {
        if (gather) std::memcpy(temp, w.address(), len);
        else std::memcpy(w.address(), temp, len);
    }
}

bool temporary_size(const dope_vector *dv, int64_t *bytes) {
    int64_t n = 1;
    for (int64_t i = 0; i < dv->rank; ++i) {
        const int64_t e = abs_extent(dv->dim[i].extent);
        if (__builtin_mul_overflow(n, e, &n)) return false;
    }
    return byte_size(n, dv->elem_len, bytes);
}

}  // namespace

extern "C" {

KST_API void *for_array_copy_in(const dope_vector *dv) {
    if (!sane(dv) || (!has_vector_subscripts(dv) && for_contig_array(dv))) return dv->base;
    int64_t bytes;
    void *temp = nullptr;
    if (temporary_size(dv, &bytes)) temp = std::malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1);
    if (!temp) {
        for__issue_diagnostic(FOR_MSG_CANNOT_ALLOCATE_ARRAY_TEMPORARY_OUT_OF_MEMORY, 0);
        return nullptr;
    }
    if (bytes > 0) copy(dv, static_cast<char *>(temp), bytes, true);
    return temp;
}

KST_API void for_array_copy_out(void *temporary, const dope_vector *dv) {
    if (!temporary || temporary == dv->base) return;
    int64_t bytes;
    if (sane(dv) && dv->rank >= 1 && temporary_size(dv, &bytes) && bytes > 0)
        copy(dv, static_cast<char *>(temporary), bytes, false);
    std::free(temporary);
}

}  // extern "C"
