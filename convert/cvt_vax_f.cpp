// VAX F floating <-> IEEE single.
#include "convert/cvt_float_common.h"

using namespace kst::cvt::fp;

KST_CVT_FOREIGN_ENTRY(cvt_vax_f_to_ieee_single, CVT_VAX_F_TO_IEEE_SINGLE, (vax_same_layout<VaxF, true>))
KST_CVT_FOREIGN_ENTRY(cvt_ieee_single_to_vax_f, CVT_IEEE_SINGLE_TO_VAX_F, (vax_same_layout<VaxF, false>))
