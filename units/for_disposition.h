// What a statement's error return does with the statement's unit.
#pragma once

namespace kst::io {

// The values are those compiled code passes to for__io_return.
enum class Disposition : int {
    keep = 0,       // the unit is given back already, or the caller gives it back
    release = 1,    // the statement's unit is given back
    unconnect = 2,  // a connection that failed: the unit is left unconnected
    close = 3,      // the unit is closed and taken out of the table
};

}  // namespace kst::io
