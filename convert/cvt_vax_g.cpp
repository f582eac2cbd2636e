// VAX G floating <-> IEEE double.
#include "convert/cvt_float_common.h"

using namespace kst::cvt::fp;

KST_CVT_FOREIGN_ENTRY(cvt_vax_g_to_ieee_double, CVT_VAX_G_TO_IEEE_DOUBLE, (vax_same_layout<VaxG, true>))
KST_CVT_FOREIGN_ENTRY(cvt_ieee_double_to_vax_g, CVT_IEEE_DOUBLE_TO_VAX_G, (vax_same_layout<VaxG, false>))
