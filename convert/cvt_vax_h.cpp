// VAX H floating <-> IEEE double.
#include "convert/cvt_float_common.h"

using namespace kst::cvt::fp;

extern "C" KST_API int cvt_vax_h_to_ieee_double(const void *source, uint32_t options, void *result) {
    return vax_to_ieee<VaxH, uint64_t>(source, options, result);
}
extern "C" KST_API int cvt_ieee_double_to_vax_h(const void *source, uint32_t options, void *result) {
    return ieee_to_vax<VaxH, uint64_t>(source, options, result);
}
KST_CVT_FORTRAN_TWINS(cvt_vax_h_to_ieee_double, CVT_VAX_H_TO_IEEE_DOUBLE)
KST_CVT_FORTRAN_TWINS(cvt_ieee_double_to_vax_h, CVT_IEEE_DOUBLE_TO_VAX_H)
