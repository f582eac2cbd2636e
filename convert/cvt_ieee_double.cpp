// IEEE binary64 to text.
#include "convert/cvt_ieee_to_text.h"
#include "cvt_ieee.h"

KST_IEEE_TO_TEXT_ENTRIES(cvt_ieee_t_to_text_ex, cvt_ieee_t_to_text, double)
