// VAX F floating <-> IEEE single.
#include "convert/cvt_float_common.h"

using namespace kst::cvt::fp;

// Both formats keep 24 bits and share the fraction layout; inside the
// common range the exponent fields differ by exactly 2.
extern "C" KST_API int cvt_vax_f_to_ieee_single(const void *source, uint32_t options, void *result) {
    Mode mode;
    if (!decode_mode(options, Mode::nearest, &mode)) return CVT_INVALID_OPTIONS;
    uint32_t v = load_vax<VaxF>(source);
    if (((v >> 23) & 0xFF) >= 3) {
        store_ieee(result, v - (2u << 23), options);
        return CVT_OK;
    }
    return vax_to_ieee<VaxF, uint32_t>(source, options, result);
}

extern "C" KST_API int cvt_ieee_single_to_vax_f(const void *source, uint32_t options, void *result) {
    Mode mode;
    if (!decode_mode(options, Mode::vax, &mode)) return CVT_INVALID_OPTIONS;
    uint32_t v = load_ieee<uint32_t>(source, options);
    if (((v >> 23) & 0xFF) - 1u < 253u) {
        store_vax<VaxF>(result, v + (2u << 23));
        return CVT_OK;
    }
    return ieee_to_vax<VaxF, uint32_t>(source, options, result);
}

KST_CVT_FORTRAN_TWINS(cvt_vax_f_to_ieee_single, CVT_VAX_F_TO_IEEE_SINGLE)
KST_CVT_FORTRAN_TWINS(cvt_ieee_single_to_vax_f, CVT_IEEE_SINGLE_TO_VAX_F)
