// VAX F floating <-> IEEE single.
#include "convert/cvt_float_common.h"

using namespace kst::cvt::fp;

extern "C" KST_API int cvt_vax_f_to_ieee_single(const void *source, uint32_t options, void *result) {
    return vax_to_ieee<uint32_t>(source, options, result, kVaxF, kSingle);
}
extern "C" KST_API int cvt_ieee_single_to_vax_f(const void *source, uint32_t options, void *result) {
    return ieee_to_vax<uint32_t>(source, options, result, kVaxF, kSingle);
}
KST_CVT_FORTRAN_TWINS(cvt_vax_f_to_ieee_single, CVT_VAX_F_TO_IEEE_SINGLE)
KST_CVT_FORTRAN_TWINS(cvt_ieee_single_to_vax_f, CVT_IEEE_SINGLE_TO_VAX_F)
