// Routine tables of the unformatted record layer's CONVERT= path.  The
// write table is the transpose of the read table; IEEE formats against
// BIG_ENDIAN need only a byte reversal and have no entry.
#include "cvt.h"

// Columns: BIG_ENDIAN, VAXG, VAXD, IBM, CRAY, FDX, FGX.
extern "C" const cvt_foreign_routine cvt_read_routine[CVT_MEM_FORMATS][CVT_UNIT_FORMATS] = {
    /* VAX F  */ {cvt_ieee_single_to_vax_f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* VAX D  */ {cvt_ieee_double_to_vax_d, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* VAX G  */ {cvt_ieee_double_to_vax_g, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* VAX H  */ {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* IEEE S */ {nullptr, cvt_vax_f_to_ieee_single, cvt_vax_f_to_ieee_single,
                  cvt_ibm_short_to_ieee_single, nullptr, cvt_vax_f_to_ieee_single,
                  cvt_vax_f_to_ieee_single},
    /* IEEE T */ {nullptr, cvt_vax_g_to_ieee_double, cvt_vax_d_to_ieee_double,
                  cvt_ibm_long_to_ieee_double, cvt_cray_to_ieee_double, cvt_vax_d_to_ieee_double,
                  cvt_vax_g_to_ieee_double},
    /* IEEE X */ {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Rows by unit format; columns: VAX F, VAX D, VAX G, VAX H, IEEE S, T, X.
extern "C" const cvt_foreign_routine cvt_write_routine[CVT_UNIT_FORMATS][CVT_MEM_FORMATS] = {
    /* BIG_ENDIAN */ {cvt_vax_f_to_ieee_single, cvt_vax_d_to_ieee_double,
                      cvt_vax_g_to_ieee_double, nullptr, nullptr, nullptr, nullptr},
    /* VAXG */ {nullptr, nullptr, nullptr, nullptr, cvt_ieee_single_to_vax_f,
                cvt_ieee_double_to_vax_g, nullptr},
    /* VAXD */ {nullptr, nullptr, nullptr, nullptr, cvt_ieee_single_to_vax_f,
                cvt_ieee_double_to_vax_d, nullptr},
    /* IBM  */ {nullptr, nullptr, nullptr, nullptr, cvt_ieee_single_to_ibm_short,
                cvt_ieee_double_to_ibm_long, nullptr},
    /* CRAY */ {nullptr, nullptr, nullptr, nullptr, nullptr, cvt_ieee_double_to_cray, nullptr},
    /* FDX  */ {nullptr, nullptr, nullptr, nullptr, cvt_ieee_single_to_vax_f,
                cvt_ieee_double_to_vax_d, nullptr},
    /* FGX  */ {nullptr, nullptr, nullptr, nullptr, cvt_ieee_single_to_vax_f,
                cvt_ieee_double_to_vax_g, nullptr},
};
