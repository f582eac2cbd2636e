// IBM long hexadecimal floating <-> IEEE double.
#include "convert/cvt_float_common.h"

using namespace kst::cvt::fp;

namespace {
__attribute__((noinline)) int ibm_long_to_double_general(const void *s, uint32_t o, void *d) {
    return ibm_to_ieee<uint64_t, uint64_t>(s, o, d);
}
__attribute__((noinline)) int double_to_ibm_long_general(const void *s, uint32_t o, void *d) {
    return ieee_to_ibm<uint64_t, uint64_t>(s, o, d);
}
}  // namespace

// IBM long values always land in the normal double range; to nearest (the
// default) is done inline, other modes take the general path.
extern "C" KST_API int cvt_ibm_long_to_ieee_double(const void *source, uint32_t options, void *result) {
    uint64_t v = load_be<uint64_t>(source);
    uint64_t frac = v << 8;  // fraction left-aligned
    if (nearest_even(options) && (frac >> 60) != 0) {
        int shifts = __builtin_clzll(frac);
        int x = 4 * (static_cast<int>((v >> 56) & 0x7F) - 64) - shifts;
        uint64_t m = frac << shifts;  // leading 1 at bit 63, 56 bits significant
        uint64_t kept = m >> 11, rest = m & 0x7FF;
        kept += (rest > 0x400) | ((rest == 0x400) & kept);
        // Adding the hidden bit into the exponent field also absorbs a
        // carry out of the rounding.
        uint64_t bits = (v & (uint64_t{1} << 63)) | ((uint64_t(x + 1021) << 52) + kept);
        store_ieee(result, bits, options);
        return CVT_OK;
    }
    return ibm_long_to_double_general(source, options, result);
}

// A normal double inside the IBM range fits exactly in any rounding mode.
extern "C" KST_API int cvt_ieee_double_to_ibm_long(const void *source, uint32_t options, void *result) {
    if (!valid_options(options)) return CVT_INVALID_OPTIONS;
    uint64_t v = load_ieee<uint64_t>(source, options);
    int x = static_cast<int>((v >> 52) & 0x7FF) - 1022;
    if (x >= Ibm<uint64_t>::kXMin && x <= Ibm<uint64_t>::kXMax) {
        uint64_t sig = (v & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
        uint64_t q = static_cast<uint64_t>(((x + 3) >> 2) + 64);
        store_be(result, (v & (uint64_t{1} << 63)) | (q << 56) | ((sig << 3) >> ibm_shift(x)));
        return CVT_OK;
    }
    return double_to_ibm_long_general(source, options, result);
}

KST_CVT_FORTRAN_TWINS(cvt_ibm_long_to_ieee_double, CVT_IBM_LONG_TO_IEEE_DOUBLE)
KST_CVT_FORTRAN_TWINS(cvt_ieee_double_to_ibm_long, CVT_IEEE_DOUBLE_TO_IBM_LONG)
