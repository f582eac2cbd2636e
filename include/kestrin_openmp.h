/* What compiled code calls inside OpenMP constructs: private copies of arrays
 * for PRIVATE, FIRSTPRIVATE, LASTPRIVATE and REDUCTION clauses, and the
 * identity fill and combination of array reductions.  Element types and
 * operators are named by the codes below.  C and C++. */
#pragma once
#include <stdint.h>

#include "kestrin_export.h"

KST_EXTERN_C_BEGIN

struct dope_vector;

/* Element type of an array reduction. */
enum {
    OMP_RED_UINT1 = 1,
    OMP_RED_INT1 = 2,
    OMP_RED_UINT2 = 3,
    OMP_RED_INT2 = 4,
    OMP_RED_UINT4 = 5,
    OMP_RED_INT4 = 6,
    OMP_RED_UINT8 = 7,
    OMP_RED_INT8 = 8,
    OMP_RED_REAL4 = 9,
    OMP_RED_REAL8 = 10,
    OMP_RED_REAL16 = 13,
    OMP_RED_COMPLEX4 = 20,
    OMP_RED_COMPLEX8 = 21,
    OMP_RED_COMPLEX16 = 23
};

/* Reduction operator. */
enum {
    OMP_RED_ADD = 1,
    OMP_RED_MUL = 2,
    OMP_RED_SUB = 3,
    OMP_RED_MAX = 4,
    OMP_RED_MIN = 5,
    OMP_RED_AND = 6,
    OMP_RED_OR = 7,
    OMP_RED_IAND = 8,
    OMP_RED_IOR = 9,
    OMP_RED_IEOR = 10,
    OMP_RED_IEOR2 = 11,
    OMP_RED_EQV = 12,
    OMP_RED_NEQV = 13
};

KST_API void *_f90_alloc_private(struct dope_vector *private_copy, const struct dope_vector *outer);
KST_API void _f90_free_private(struct dope_vector *private_copy);
KST_API void _f90_firstprivate_copy(struct dope_vector *private_copy, const struct dope_vector *outer);
KST_API void _f90_lastprivate_copy(const struct dope_vector *private_copy, struct dope_vector *outer);
KST_API uint64_t _f90_dope_vector_init(struct dope_vector *private_copy, const struct dope_vector *outer);
KST_API uint64_t _f90_dope_vector_init2(struct dope_vector *private_copy, const struct dope_vector *outer);
KST_API uint64_t _f90_simd_dope_vector_init(struct dope_vector *private_copy, const struct dope_vector *outer,
                                            int32_t lanes);
KST_API void _f90_reduction_init(struct dope_vector *private_copy, int32_t op, int32_t type);
KST_API void _f90_reduction_init_array(void *base, int64_t count, int32_t op, int32_t type);
KST_API void _f90_reduction_final(struct dope_vector *shared, const struct dope_vector *private_copy, int32_t op,
                                  int32_t type);
KST_API void _f90_simd_reduction_final(struct dope_vector *shared, const struct dope_vector *private_copy,
                                       int32_t op, int32_t type, int32_t lanes, int32_t interleaved);
KST_API void _f90_simd_reduction_final_array(void *shared_base, void *private_base, uint64_t count, int32_t lanes,
                                             int32_t interleaved, int32_t op, int32_t type);

KST_EXTERN_C_END
