// Record output as the run-time core uses it.
#pragma once
#include <stdint.h>

#include "kestrin_export.h"

KST_EXTERN_C_BEGIN

struct lub;

KST_API int for__write_output(struct lub *block, const void *bytes, int64_t count);
KST_API int for__flush_readahead(struct lub *block, int adjust);
KST_API int for__put_sf(struct lub *block);
KST_API int for__put_su(struct lub *block);

KST_EXTERN_C_END

namespace kst::records {

// Sets the fill pointer and limit for a new output record of a sequential
// WRITE on the unit's record type; returns 0 or a message number.
int begin_output_record(struct lub *block, bool formatted);

}  // namespace kst::records
