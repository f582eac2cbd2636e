// VAX D floating <-> IEEE double.
#include "convert/cvt_float_common.h"

using namespace kst::cvt::fp;

KST_CVT_FOREIGN_ENTRY(cvt_vax_d_to_ieee_double, CVT_VAX_D_TO_IEEE_DOUBLE, vax_to_ieee<VaxD, uint64_t>)
KST_CVT_FOREIGN_ENTRY(cvt_ieee_double_to_vax_d, CVT_IEEE_DOUBLE_TO_VAX_D, ieee_to_vax<VaxD, uint64_t>)

// A quadruple value to D, rounded once from its 113 bits: D holds 56, more
// than a double does, so a value read as text keeps all of them.
extern "C" KST_HIDDEN int cvt__ieee_quad_to_vax_d(const void *source, void *result) {
    using W = u128;
    const u128 bits = load_le<u128>(source);
    const unsigned e = static_cast<unsigned>(bits >> 112) & 0x7FFFu;
    const u128 frac = bits & ((u128{1} << 112) - 1);
    Unpacked<W> u;
    u.sign = (bits >> 127) != 0;
    uint64_t v = 0;
    int st = CVT_OK;
    if (e == 0x7FFF) {
        v = vax_reserved<VaxD>();
        st = frac ? CVT_INVALID_SOURCE : u.sign ? CVT_NEG_INFINITY : CVT_POS_INFINITY;
    } else if (e != 0) {   // a subnormal quadruple value is far below D's range
        u.cls = Class::finite;
        u.x = static_cast<int32_t>(e) - 16382;
        u.m = Unpacked<W>::kTop | (frac << 15);
        switch (round_for_foreign(u, Mode::nearest, [](int) { return VaxD::kPrecision; }, VaxD::kXMin, VaxD::kXMax)) {
        case Range::overflow:
            v = vax_reserved<VaxD>();
            st = CVT_OVERFLOW;
            break;
        case Range::underflow: break;
        case Range::normal: {
            const uint64_t top = static_cast<uint64_t>(u.m >> 64);
            const uint64_t f = (top << 1) >> (64 - VaxD::kFracBits);
            v = (uint64_t{u.sign} << 63) | (static_cast<uint64_t>(u.x + VaxD::kBias) << VaxD::kFracBits) | f;
            break;
        }
        }
    }
    store_vax<VaxD>(result, v);
    return st;
}
