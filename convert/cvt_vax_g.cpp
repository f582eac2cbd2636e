// VAX G floating <-> IEEE double.
#include "convert/cvt_float_common.h"

using namespace kst::cvt::fp;

// Both keep 53 bits with the same fraction layout; inside the common range
// the exponent fields differ by exactly 2.
extern "C" KST_API int cvt_vax_g_to_ieee_double(const void *source, uint32_t options, void *result) {
    Mode mode;
    if (!decode_mode(options, Mode::nearest, &mode)) return CVT_INVALID_OPTIONS;
    uint64_t v = load_vax<VaxG>(source);
    if (((v >> 52) & 0x7FF) >= 3) {
        store_ieee(result, v - (uint64_t{2} << 52), options);
        return CVT_OK;
    }
    return vax_to_ieee<VaxG, uint64_t>(source, options, result);
}

extern "C" KST_API int cvt_ieee_double_to_vax_g(const void *source, uint32_t options, void *result) {
    Mode mode;
    if (!decode_mode(options, Mode::vax, &mode)) return CVT_INVALID_OPTIONS;
    uint64_t v = load_ieee<uint64_t>(source, options);
    if (((v >> 52) & 0x7FF) - 1u < 2045u) {
        store_vax<VaxG>(result, v + (uint64_t{2} << 52));
        return CVT_OK;
    }
    return ieee_to_vax<VaxG, uint64_t>(source, options, result);
}

KST_CVT_FORTRAN_TWINS(cvt_vax_g_to_ieee_double, CVT_VAX_G_TO_IEEE_DOUBLE)
KST_CVT_FORTRAN_TWINS(cvt_ieee_double_to_vax_g, CVT_IEEE_DOUBLE_TO_VAX_G)
