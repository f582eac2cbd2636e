// Input conversion of one field, shared by formatted, list-directed and
// namelist input.
#pragma once
#include "for_items.h"
#include "kestrin_export.h"

struct fmt_isb;

KST_EXTERN_C_BEGIN
// Converts the field at text (the request's width long) under the request's
// descriptor and modes into the item.  Returns 0 or a message number.
KST_API int for__cvt_value(const struct fmt_isb *request, const char *text, const io_item_rec *item);
KST_EXTERN_C_END
