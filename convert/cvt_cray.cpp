// Cray 64-bit floating <-> IEEE single and double.
#include "convert/cvt_float_common.h"

using namespace kst::cvt::fp;

// Exposes the Cray conversions as C entry points, each forwarding to cray_to_ieee or ieee_to_cray
// with uint32_t or uint64_t selecting the IEEE width. Options are decoded before the source is
// read, so a bad option word returns CVT_INVALID_OPTIONS and leaves the result untouched.
extern "C" KST_API int cvt_cray_to_ieee_single(const void *source, uint32_t options, void *result) {
    return cray_to_ieee<uint32_t>(source, options, result);
}
extern "C" KST_API int cvt_cray_to_ieee_double(const void *source, uint32_t options, void *result) {
    return cray_to_ieee<uint64_t>(source, options, result);
}
extern "C" KST_API int cvt_ieee_single_to_cray(const void *source, uint32_t options, void *result) {
    return ieee_to_cray<uint32_t>(source, options, result);
}
extern "C" KST_API int cvt_ieee_double_to_cray(const void *source, uint32_t options, void *result) {
    return ieee_to_cray<uint64_t>(source, options, result);
}
// The twins take the options by address and dereference it, so that pointer must be valid.
KST_CVT_FORTRAN_TWINS(cvt_cray_to_ieee_single, CVT_CRAY_TO_IEEE_SINGLE)
KST_CVT_FORTRAN_TWINS(cvt_cray_to_ieee_double, CVT_CRAY_TO_IEEE_DOUBLE)
KST_CVT_FORTRAN_TWINS(cvt_ieee_single_to_cray, CVT_IEEE_SINGLE_TO_CRAY)
KST_CVT_FORTRAN_TWINS(cvt_ieee_double_to_cray, CVT_IEEE_DOUBLE_TO_CRAY)
