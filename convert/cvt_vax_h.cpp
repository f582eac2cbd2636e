// VAX H floating <-> IEEE double.
#include "convert/cvt_float_common.h"

using namespace kst::cvt::fp;

KST_CVT_FOREIGN_ENTRY(cvt_vax_h_to_ieee_double, CVT_VAX_H_TO_IEEE_DOUBLE, vax_to_ieee<VaxH, uint64_t>)
KST_CVT_FOREIGN_ENTRY(cvt_ieee_double_to_vax_h, CVT_IEEE_DOUBLE_TO_VAX_H, ieee_to_vax<VaxH, uint64_t>)
