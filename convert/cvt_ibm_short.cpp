// IBM short hexadecimal floating <-> IEEE single.
#include "convert/cvt_float_common.h"

using namespace kst::cvt::fp;

extern "C" KST_API int cvt_ibm_short_to_ieee_single(const void *source, uint32_t options, void *result) {
    return ibm_to_ieee<uint32_t, uint32_t>(source, options, result, kSingle);
}
extern "C" KST_API int cvt_ieee_single_to_ibm_short(const void *source, uint32_t options, void *result) {
    return ieee_to_ibm<uint32_t, uint32_t>(source, options, result, kSingle);
}
KST_CVT_FORTRAN_TWINS(cvt_ibm_short_to_ieee_single, CVT_IBM_SHORT_TO_IEEE_SINGLE)
KST_CVT_FORTRAN_TWINS(cvt_ieee_single_to_ibm_short, CVT_IEEE_SINGLE_TO_IBM_SHORT)
