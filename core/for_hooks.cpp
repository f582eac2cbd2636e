// The table through which the lower layers reach the higher ones.
#include "core/for_hooks.h"

namespace kst::hooks {

Table table = {};

}  // namespace kst::hooks
