// The exported entries of the IEEE modules and the random-number
// generators: thin wrappers, generated from one table, over the typed core.
#include <cstring>

#include "math/ieee_core.h"
#include "math/random_core.h"

extern "C" {
#include "math/ieee_entries.inc"
}
