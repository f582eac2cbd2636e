// IBM short hexadecimal floating <-> IEEE single.
#include "convert/cvt_float_common.h"

using namespace kst::cvt::fp;

// Inside the normal single range an IBM short value is exact.
extern "C" KST_API int cvt_ibm_short_to_ieee_single(const void *source, uint32_t options, void *result) {
    Mode mode;
    if (!decode_mode(options, Mode::nearest, &mode)) return CVT_INVALID_OPTIONS;
    uint32_t v = load_be<uint32_t>(source);
    uint32_t frac = v << 8;
    // A nonzero top hex digit means the fraction is normalized, which limits shifts to 0..3 and
    // keeps zero away from __builtin_clz, undefined there.
    if ((frac >> 28) != 0) {
        int shifts = __builtin_clz(frac);
        // Reads the value as 0.1b... * 2^x: for 0x41100000, shifts is 3 and x = 4 * 1 - 3 = 1, so
        // the biased exponent is 127 and the result 1.0.
        int x = 4 * (static_cast<int>((v >> 24) & 0x7F) - 64) - shifts;
        if (x >= Ieee<uint32_t>::kXNorm && x <= Ieee<uint32_t>::kXMax) {
            uint32_t bits = (v & 0x80000000u) | (uint32_t(x + 126) << 23) |
                            (((frac << shifts) >> 8) & 0x7FFFFFu);
            store_ieee(result, bits, options);
            return CVT_OK;
        }
    }
    return ibm_to_ieee<uint32_t, uint32_t>(source, options, result);
}

// Exact when the bits that the hexadecimal exponent pushes out are zero.
extern "C" KST_API int cvt_ieee_single_to_ibm_short(const void *source, uint32_t options, void *result) {
    Mode mode;
    if (!decode_mode(options, Mode::nearest, &mode)) return CVT_INVALID_OPTIONS;
    uint32_t v = load_ieee<uint32_t>(source, options);
    unsigned e = (v >> 23) & 0xFF;
    int x = static_cast<int>(e) - 126;
    uint32_t sig = (v & 0x7FFFFFu) | 0x800000u;
    int s = ibm_shift(x);
    // The unsigned wrap makes one compare reject e = 0 as well as 255; a set bit among the low s
    // needs rounding, left to the general path.
    if (e - 1u < 254u && (sig & ((1u << s) - 1)) == 0) {
        // x / 4 rounded up, plus 64: for 1.0, x = 1 gives 65. Here x is -125..128, so q stays
        // within 33..96 and fits its seven bits.
        uint32_t q = static_cast<uint32_t>(((x + 3) >> 2) + 64);
        store_be(result, (v & 0x80000000u) | (q << 24) | (sig >> s));
        return CVT_OK;
    }
    return ieee_to_ibm<uint32_t, uint32_t>(source, options, result);
}

KST_CVT_FORTRAN_TWINS(cvt_ibm_short_to_ieee_single, CVT_IBM_SHORT_TO_IEEE_SINGLE)
KST_CVT_FORTRAN_TWINS(cvt_ieee_single_to_ibm_short, CVT_IEEE_SINGLE_TO_IBM_SHORT)
