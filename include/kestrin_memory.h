/* Memory, allocation and descriptors: ALLOCATE and DEALLOCATE, deep copies,
 * finalization and default initialization, reallocation on assignment,
 * copy-in/copy-out, dynamic COMMON, the C descriptor functions and the
 * ISO_C_BINDING procedures.  Strict C and C++.
 *
 * The array descriptor and its records are defined in for_desc.h; here they
 * are only pointed to.  The C descriptor is defined here, since C code
 * builds it. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "kestrin_export.h"

/* The function typedefs below fall inside this block too, so in C++ a routine handed over as a
   callback should also be declared extern "C". */
KST_EXTERN_C_BEGIN

struct dope_vector;
/* Declaring the tags at file scope matters in C: a struct first named inside a parameter list is
   local to that prototype and would not match the caller's type. The types stay incomplete here,
   so code with only this header can pass pointers to them but not size or dereference them. */
struct dope_vector_extension;
struct dv_dim;
struct component_entry;
struct component_list;
struct dyn_type_info;

/* ---- the C descriptor ------------------------------------------------------------ */
#define CFI_VERSION 0x4B2D0001
/* Bounds the variable part of a descriptor. On a 64-bit target the fixed part is 72 bytes and each
   dimension 24, so the largest descriptor takes 816 bytes. */
#define CFI_MAX_RANK 31

/* Attributes are alternatives, not bits. CFI_attribute_other is 3, numerically 1 | 2, so a mask
   test would take it for a pointer or an allocatable; compare with ==. */
#define CFI_attribute_pointer 1
#define CFI_attribute_allocatable 2
#define CFI_attribute_other 3

#define CFI_type_signed_char 1
#define CFI_type_short 2
#define CFI_type_int 3
#define CFI_type_long 4
#define CFI_type_float 5
#define CFI_type_double 6
#define CFI_type_long_double 7
#define CFI_type_float_Complex 8
#define CFI_type_double_Complex 9
#define CFI_type_long_double_Complex 10
#define CFI_type_Bool 11
/* The code does not say how long a string element is; that is in elem_len, as it is for
   structures. */
#define CFI_type_char 12
#define CFI_type_struct 13
/* Negative, so it needs a signed type field, and parenthesized so that the minus sign stays
   attached when the macro is used in an expression. */
#define CFI_type_other (-2)

/* Zero is the success value and the error codes are positive, so a nonzero test catches them all. */
#define CFI_SUCCESS 0
#define CFI_ERROR_BASE_ADDR_NULL 1
#define CFI_ERROR_BASE_ADDR_NOT_NULL 2
#define CFI_INVALID_ELEM_LEN 3
#define CFI_INVALID_RANK 4
#define CFI_INVALID_TYPE 5
#define CFI_INVALID_ATTRIBUTE 6
#define CFI_INVALID_EXTENT 7
#define CFI_INVALID_DESCRIPTOR 8
#define CFI_ERROR_MEM_ALLOCATION 9
#define CFI_ERROR_OUT_OF_BOUNDS 10        /* section bounds outside the source */
#define CFI_ERROR_PART_OUTSIDE_ELEMENT 11 /* part selection outside the element */

/* Flags are single bits that combine, unlike the attribute codes: 0x5 is allocated and contiguous.
   Test with & and leave other bits as they are when changing one. */
#define CFI_FLAG_ALLOCATED 0x1
#define CFI_FLAG_CONTIGUOUS 0x4

typedef struct CFI_dim_t {
    /* Check for -1 before multiplying extents: 3 by -1 would give an element count of -3. */
    int64_t extent;      /* -1: last dimension of an assumed-size array */
    /* A byte distance, not an element count. It equals elem_len for a packed first dimension, is
       16 for every second element of an 8-byte array, and is negative when a section runs
       backwards. */
    int64_t sm;          /* bytes between elements */
    /* Subtracted from a subscript before scaling by sm, so the offset of an element is the sum
       over the dimensions of (subscript - lower_bound) * sm. */
    int64_t lower_bound;
} CFI_dim_t;

typedef struct CFI_cdesc_t {
    /* Null for an allocatable that is not allocated or a pointer that is not associated;
       CFI_ERROR_BASE_ADDR_NULL and CFI_ERROR_BASE_ADDR_NOT_NULL are the codes for the two wrong
       states. */
    void *base_addr;
    size_t elem_len;
    int32_t version;
    /* Fills the 4 bytes after version, so the 64-bit fields that follow start at offset 24 without
       hidden padding. */
    int32_t unused;
    int64_t attribute;
    /* Number of valid entries in dim; 0 is a scalar, which has none. */
    int64_t rank;
    int64_t type;
    int64_t flags;
    /* Part of the layout: on a 64-bit target these 16 bytes place dim at offset 72. */
    int64_t reserved[2];
    /* A flexible array adds nothing to sizeof, so storage must be sized for the rank: 72 + 2 * 24
       = 120 bytes for rank 2. A plain CFI_cdesc_t variable has no room for dimensions, which is
       what CFI_CDESC_T supplies. */
    CFI_dim_t dim[];     /* rank dimensions */
} CFI_cdesc_t;

/* A descriptor type with room for r dimensions, laid out as CFI_cdesc_t. */
#define CFI_CDESC_T(r) struct { void *base_addr; size_t elem_len; int32_t version; int32_t unused; int64_t attribute; int64_t rank; int64_t type; int64_t flags; int64_t reserved[2]; CFI_dim_t dim[r]; }

/* ---- the element walk ------------------------------------------------------------ */
typedef void for_init_indices_fn(const struct dope_vector *dv, int64_t *counters, int64_t *positions);
/* Advances the walk by changing the caller's counters and positions. The int result lets it report
   to the loop, which the void init routine does not do. */
typedef int for_update_indices_fn(const struct dope_vector *dv, int64_t *counters, int64_t *positions);
/* Takes the walk state as const, so asking for the address does not move the walk. */
typedef void *for_current_addr_fn(const struct dope_vector *dv, const int64_t *counters,
                                  const int64_t *positions);

/* The allocation hook of dynamic COMMON. */
typedef int for_ftn_alloc_fn(void **address, int64_t *size, const char *name);

/* ---- descriptors ------------------------------------------------------------------ */
KST_API int64_t _f90_dope_vector_size(const struct dope_vector *dv);
KST_API int64_t for__calc_num_elts(const struct dope_vector *a, const struct dope_vector *b);
KST_API int for_contig_array(const struct dope_vector *dv);
/* Splits one template and address pair into several results. The caller passes the address of a
   variable for each part, hence the extra level of indirection on base, extension and descriptor. */
KST_API void for__get_descr_parts(struct dope_vector *tmpl, void *address, void **base,
                                  struct dope_vector_extension **extension, struct dope_vector **descriptor,
                                  uint64_t *flags, uint64_t *effective_flags);
/* The entries are returned as a const pointer and their number through count; the pair has the
   form for__copy_record takes as its last two arguments. */
KST_API const struct component_entry *for__get_list_and_count(const struct component_list *list, int64_t *count);
KST_API const struct component_entry *for__get_def_assign_list_and_count(const struct component_list *list,
                                                                         int64_t *count);
KST_API uint64_t for_get_len_param_val(const struct component_list *list, uint64_t offset);
KST_API const void *for_get_dyntyp_no_pdt(const struct dyn_type_info *info);
KST_API void for_descriptor_assign(struct dope_vector *dv, void *base, uint64_t elem_len, uint64_t flags,
                                   int32_t rank, const int32_t *triples);
/* Hands back the three steps of a walk together. The typedefs name functions, not pointers, so
   each output is a pointer to a function pointer. Use the three as a set, because the counters and
   positions filled by one init are read by its own update and address routines. */
KST_API void for__set_indices_routine(const struct dope_vector *dv, for_init_indices_fn **init,
                                      for_update_indices_fn **update, for_current_addr_fn **address);
KST_API void for__init_indices(const struct dope_vector *dv, int64_t *counters, int64_t *positions);
KST_API int for__update_indices(const struct dope_vector *dv, int64_t *counters, int64_t *positions);
KST_API void *for__get_current_addr(const struct dope_vector *dv, const int64_t *counters,
                                    const int64_t *positions);
/* This vs trio has the same signatures as the plain trio above, so either fits the pointers that
   for__set_indices_routine fills. */
KST_API void for__init_indices_vs(const struct dope_vector *dv, int64_t *counters, int64_t *positions);
KST_API int for__update_indices_vs(const struct dope_vector *dv, int64_t *counters, int64_t *positions);
KST_API void *for__get_current_addr_vs(const struct dope_vector *dv, const int64_t *counters,
                                       const int64_t *positions);
KST_API int for__qnca_has_vector_subs(const struct dope_vector *dv);
KST_API int for__qnca_dim_has_vector_subs(const struct dv_dim *dim);

/* ---- ALLOCATE and DEALLOCATE ------------------------------------------------------ */
KST_API int for_allocate(int64_t size, void **word, uint32_t flags);
/* Adds a handle to the arguments of for_allocate. word is the address of the caller's pointer, so
   the routine can store the new address there. */
KST_API int for_allocate_handle(int64_t size, void **word, uint32_t flags, void *handle);
KST_API int for_alloc_allocatable(int64_t size, void **word, uint32_t flags);
KST_API int for_alloc_allocatable_handle(int64_t size, void **word, uint32_t flags, void *handle);
/* Takes void * where allocation takes void **. C converts a void ** silently, so the compiler does
   not object if the address of the word is passed instead of the address stored in it. */
KST_API int for_deallocate(void *address, uint32_t flags);
KST_API int for_deallocate_handle(void *address, uint32_t flags, void *handle);
KST_API int for_dealloc_allocatable(void *address, uint32_t flags);
KST_API int for_dealloc_allocatable_handle(void *address, uint32_t flags, void *handle);
/* The product goes out through result, leaving the int return free for the outcome. 65536 * 65536
   is 4294967296, one more than the 32-bit result can hold, though it fits the 64-bit form.
   Variadic factors are not converted to a declared type: a literal 8 travels as an int, so cast
   each one to the width the routine reads. */
KST_API int for_check_mult_overflow(uint32_t *result, int n, ...);
KST_API int for_check_mult_overflow64(uint64_t *result, int n, ...);
KST_API int for_set_fastmem_policy(int policy);
KST_API int for_get_hbw_availability(void);
KST_API void for__hbw_set_policy(int policy);
KST_API int for_alloc_and_init(int64_t size, void **word, uint32_t flags, int64_t element_size, const void *value,
                               int allocatable);
/* Element size and count are both 32 bits. Their product can need more: 8 * 300000000 is
   2400000000, beyond int32_t, so form the byte count in 64 bits. */
KST_API int for_array_initialize(void *address, int32_t element_size, int32_t count, const void *value);

/* ---- deep copy, component walks, finalization ------------------------------------- */
KST_API int for_alloc_copy(struct dope_vector *source_tmpl, void *source, struct dope_vector *dest_tmpl,
                           void *dest, uint32_t flags);
/* This family shares one argument list, a template and an address for the source and then for the
   destination. Both sides have the same types, so swapping them compiles. With MOLD, Fortran takes
   type and shape from the source but not its value. */
KST_API int for_alloc_mold(struct dope_vector *source_tmpl, void *source, struct dope_vector *dest_tmpl,
                           void *dest, uint32_t flags);
KST_API int for_alloc_private(struct dope_vector *source_tmpl, void *source, struct dope_vector *dest_tmpl,
                              void *dest, uint32_t flags);
KST_API int for_alloc_assign(struct dope_vector *source_tmpl, void *source, struct dope_vector *dest_tmpl,
                             void *dest, uint32_t flags);
KST_API int for_alloc_assign_v2(struct dope_vector *source_tmpl, void *source, struct dope_vector *dest_tmpl,
                                void *dest, uint32_t flags);
KST_API int for_deallocate_all(struct dope_vector *tmpl, void *address, uint32_t flags);
KST_API int for_dealloc_all_nocheck(struct dope_vector *tmpl, void *address, uint32_t flags);
KST_API int for_dealloc_all_nopdtlen(struct dope_vector *tmpl, void *address, uint32_t flags);
KST_API int for_alloc_pdtlen(struct dope_vector *tmpl, void *address, uint32_t flags);
/* Must run while the object is still intact, before its storage is released, since final
   subroutines may read its components. It returns nothing, so there is no status to test. */
KST_API void for_finalize(struct dope_vector *tmpl, void *address);
KST_API void for_default_init(struct dope_vector *tmpl, void *address);
KST_API void for__copy_record(const void *source, void *dest, int64_t length, const struct component_entry *list,
                              int64_t count);

/* ---- reallocation on assignment, copy-in/out --------------------------------------- */
KST_API void *for_realloc_lhs(struct dope_vector *left, const struct dope_vector *right, uint32_t flags);
KST_API void for_check_shape(const struct dope_vector *left, const struct dope_vector *right);
/* Returns the address to use for the contiguous data. Keep it together with the descriptor,
   because for_array_copy_out needs both. */
KST_API void *for_array_copy_in(const struct dope_vector *dv);
/* const covers the descriptor, not the array it describes, whose elements can still be written
   through the base address. */
KST_API void for_array_copy_out(void *temporary, const struct dope_vector *dv);

/* ---- dynamic COMMON ---------------------------------------------------------------- */
KST_API void f90_dyncom(const void *request);
/* The parameter and the result have the same type, a pointer to an allocation hook. */
KST_API for_ftn_alloc_fn *for__set_ftn_alloc(for_ftn_alloc_fn *routine);

/* ---- C descriptor functions -------------------------------------------------------- */
KST_API int for_CFI_establish(CFI_cdesc_t *dv, void *base, int64_t attribute, int64_t type, size_t elem_len,
                              int64_t rank, const int64_t *extents, int32_t version);
/* Each bounds array needs one entry per dimension. Bounds 1 and 10 give an extent of 10, and an
   upper bound below the lower one gives 0. */
KST_API int for_CFI_allocate(CFI_cdesc_t *dv, const int64_t *lower_bounds, const int64_t *upper_bounds,
                             size_t elem_len);
KST_API int for_CFI_deallocate(CFI_cdesc_t *dv);
/* Subscripts count from each dimension's lower_bound. For packed 8-byte elements, 10 rows and
   lower bounds of 1, the subscripts 3, 2 lie 2 * 8 + 1 * 80 = 96 bytes from the base. */
KST_API void *for_CFI_address(const CFI_cdesc_t *dv, const int64_t *subscripts);
KST_API int for_CFI_is_contiguous(const CFI_cdesc_t *dv);
/* result must already be an established descriptor. Bounds 2 to 9 with stride 3 pick 2, 5 and 8,
   an extent of 3. A zero stride drops that dimension, so the rank of result is the source's rank
   less the number of zero strides. */
KST_API int for_CFI_section(CFI_cdesc_t *result, const CFI_cdesc_t *source, const int64_t *lower_bounds,
                            const int64_t *upper_bounds, const int64_t *strides);
/* displacement is in bytes within one element. Selecting 8 bytes at offset 8 of a 24-byte
   structure keeps sm at 24, so the resulting array is not contiguous. */
KST_API int for_CFI_select_part(CFI_cdesc_t *result, const CFI_cdesc_t *source, size_t displacement,
                                size_t elem_len);
KST_API int for_CFI_setpointer(CFI_cdesc_t *result, const CFI_cdesc_t *source, const int64_t *lower_bounds);

/* ---- ISO_C_BINDING ------------------------------------------------------------------ */
extern KST_API void *const iso_c_binding_mp_c_null_ptr_;
extern KST_API void *const iso_c_binding_mp_c_null_funptr_;
/* The arguments are addresses of C pointers, not the pointers themselves. C_ASSOCIATED is false
   when the first pointer is null, even if both are. */
KST_API int32_t iso_c_binding_mp_c_associated_ptr_(void *const *c1, void *const *c2);
KST_API int32_t iso_c_binding_mp_c_associated_funptr_(void *const *c1, void *const *c2);
KST_API void **iso_c_binding_mp_c_loc_(void **result, void *address);
KST_API void **iso_c_binding_mp_c_loc_private_(void **result, void *address);
KST_API void **iso_c_binding_mp_c_funloc_(void **result, void *address);
KST_API void **iso_c_binding_mp_c_funloc_private_(void **result, void *address);
/* Reads the C pointer through cptr and writes through pointer_word, so both arguments are
   addresses of words. */
KST_API void c_f_pointer_set_scalar(void *const *cptr, void **pointer_word);
KST_API void iso_c_binding_mp_c_f_pointer_scalar_(void *const *cptr, void **pointer_word);
KST_API void iso_c_binding_mp_c_f_procpointer_(void *const *cptr, void **pointer_word);
KST_API void iso_c_binding_mp_c_f_procpointer_private_(void *const *cptr, void **pointer_word);
/* C_F_POINTER for arrays: shape supplies the extents, and the resulting lower bounds are 1. The
   four desc variants have identical signatures, so the compiler cannot catch one called in place
   of another. */
KST_API uint64_t c_f_pointer_set_desc1(void *const *cptr, struct dope_vector *pointer, const struct dope_vector *shape);
KST_API uint64_t c_f_pointer_set_desc2(void *const *cptr, struct dope_vector *pointer, const struct dope_vector *shape);
KST_API uint64_t c_f_pointer_set_desc4(void *const *cptr, struct dope_vector *pointer, const struct dope_vector *shape);
KST_API uint64_t c_f_pointer_set_desc8(void *const *cptr, struct dope_vector *pointer, const struct dope_vector *shape);
KST_API uint64_t c_array_len_private(const struct dope_vector *dv);

KST_EXTERN_C_END
