// The ID= values of a unit's asynchronous transfers, as the statements that
// end them see them.
#pragma once
#include "lub.h"

namespace kst::units {

// CLOSE, REWIND, BACKSPACE, ENDFILE and INQUIRE on a unit they hold: the
// ID= values of the transfers that have ended lapse.
void forget_ended_requests(lub *b);

}  // namespace kst::units
