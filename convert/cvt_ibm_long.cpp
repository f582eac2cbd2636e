// IBM long hexadecimal floating <-> IEEE double.
#include "convert/cvt_float_common.h"

using namespace kst::cvt::fp;

extern "C" KST_API int cvt_ibm_long_to_ieee_double(const void *source, uint32_t options, void *result) {
    return ibm_to_ieee<uint64_t, uint64_t>(source, options, result, kDouble);
}
extern "C" KST_API int cvt_ieee_double_to_ibm_long(const void *source, uint32_t options, void *result) {
    return ieee_to_ibm<uint64_t, uint64_t>(source, options, result, kDouble);
}
KST_CVT_FORTRAN_TWINS(cvt_ibm_long_to_ieee_double, CVT_IBM_LONG_TO_IEEE_DOUBLE)
KST_CVT_FORTRAN_TWINS(cvt_ieee_double_to_ibm_long, CVT_IEEE_DOUBLE_TO_IBM_LONG)
