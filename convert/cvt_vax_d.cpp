// VAX D floating <-> IEEE double.
#include "convert/cvt_float_common.h"

using namespace kst::cvt::fp;

KST_CVT_FOREIGN_ENTRY(cvt_vax_d_to_ieee_double, CVT_VAX_D_TO_IEEE_DOUBLE, vax_to_ieee<VaxD, uint64_t>)
KST_CVT_FOREIGN_ENTRY(cvt_ieee_double_to_vax_d, CVT_IEEE_DOUBLE_TO_VAX_D, ieee_to_vax<VaxD, uint64_t>)
