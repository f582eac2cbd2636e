// Conversions between IEEE and the VAX, IBM and Cray floating formats, and
// the routine tables the unformatted record layer dispatches through.
#pragma once
#include <stdint.h>
#include "kestrin_export.h"

KST_EXTERN_C_BEGIN

// Option bits of the foreign conversions (at most one rounding bit).
enum {
    CVT_ROUND_TRUNCATE = 0x2000,
    CVT_ROUND_UP = 0x4000,          // toward +infinity
    CVT_ROUND_DOWN = 0x8000,        // toward -infinity
    CVT_ROUND_NEAREST = 0x100000,   // ties to even
    CVT_ROUND_VAX = 0x200000,       // ties away from zero
    CVT_REPORT_UNDERFLOW = 0x1000,
    CVT_BIG_ENDIAN_IEEE = 0x400000,
};

typedef int (*cvt_foreign_routine)(const void *source, uint32_t options, void *result);

#define KST_CVT_FOREIGN(name, NAME)                                             \
    KST_API int name(const void *source, uint32_t options, void *result);       \
    KST_API int name##_(const void *source, const uint32_t *options, void *result); \
    KST_API int NAME(const void *source, const uint32_t *options, void *result);

KST_CVT_FOREIGN(cvt_vax_f_to_ieee_single, CVT_VAX_F_TO_IEEE_SINGLE)
KST_CVT_FOREIGN(cvt_vax_d_to_ieee_double, CVT_VAX_D_TO_IEEE_DOUBLE)
KST_CVT_FOREIGN(cvt_vax_g_to_ieee_double, CVT_VAX_G_TO_IEEE_DOUBLE)
KST_CVT_FOREIGN(cvt_vax_h_to_ieee_double, CVT_VAX_H_TO_IEEE_DOUBLE)
KST_CVT_FOREIGN(cvt_cray_to_ieee_single, CVT_CRAY_TO_IEEE_SINGLE)
KST_CVT_FOREIGN(cvt_cray_to_ieee_double, CVT_CRAY_TO_IEEE_DOUBLE)
KST_CVT_FOREIGN(cvt_ibm_short_to_ieee_single, CVT_IBM_SHORT_TO_IEEE_SINGLE)
KST_CVT_FOREIGN(cvt_ibm_long_to_ieee_double, CVT_IBM_LONG_TO_IEEE_DOUBLE)
KST_CVT_FOREIGN(cvt_ieee_single_to_vax_f, CVT_IEEE_SINGLE_TO_VAX_F)
KST_CVT_FOREIGN(cvt_ieee_double_to_vax_d, CVT_IEEE_DOUBLE_TO_VAX_D)
KST_CVT_FOREIGN(cvt_ieee_double_to_vax_g, CVT_IEEE_DOUBLE_TO_VAX_G)
KST_CVT_FOREIGN(cvt_ieee_double_to_vax_h, CVT_IEEE_DOUBLE_TO_VAX_H)
KST_CVT_FOREIGN(cvt_ieee_single_to_cray, CVT_IEEE_SINGLE_TO_CRAY)
KST_CVT_FOREIGN(cvt_ieee_double_to_cray, CVT_IEEE_DOUBLE_TO_CRAY)
KST_CVT_FOREIGN(cvt_ieee_single_to_ibm_short, CVT_IEEE_SINGLE_TO_IBM_SHORT)
KST_CVT_FOREIGN(cvt_ieee_double_to_ibm_long, CVT_IEEE_DOUBLE_TO_IBM_LONG)

#undef KST_CVT_FOREIGN

// Memory floating format (the item's type) and unit format (CONVERT=).
enum {
    CVT_MEM_VAX_F = 0, CVT_MEM_VAX_D, CVT_MEM_VAX_G, CVT_MEM_VAX_H,
    CVT_MEM_IEEE_S, CVT_MEM_IEEE_T, CVT_MEM_IEEE_X, CVT_MEM_FORMATS
};
enum {
    CVT_UNIT_BIG_ENDIAN = 0, CVT_UNIT_VAXG, CVT_UNIT_VAXD, CVT_UNIT_IBM,
    CVT_UNIT_CRAY, CVT_UNIT_FDX, CVT_UNIT_FGX, CVT_UNIT_FORMATS
};

// cvt_read_routine[memory][unit] converts the file's value to memory;
// cvt_write_routine[unit][memory] converts the memory value for the file.
// Null where nothing is converted.  Library-internal.
extern KST_HIDDEN const cvt_foreign_routine cvt_read_routine[CVT_MEM_FORMATS][CVT_UNIT_FORMATS];
extern KST_HIDDEN const cvt_foreign_routine cvt_write_routine[CVT_UNIT_FORMATS][CVT_MEM_FORMATS];

// A little-endian IEEE quadruple value to VAX D, nearest even; a status as
// the foreign conversions give.  Library-internal.
KST_HIDDEN int cvt__ieee_quad_to_vax_d(const void *source, void *result);

KST_EXTERN_C_END
