// The unit-list grammar shared by F_UFMTENDIAN and FOR_FMT_TERMINATOR.
#pragma once
#include <stdint.h>

namespace kst::units {

inline constexpr int kMaxRanges = 64;

struct UnitList {
    int32_t scanned = 0;
    int32_t mode = 0;        // default of every unit
    int32_t exception = 0;   // kind of the listed units (0: the list has no effect)
    int32_t count = 0;
    int32_t beg[kMaxRanges + 1] = {};
    int32_t end[kMaxRanges + 1] = {};
};

// endian: words big (1) and little (-1), listed units big by default;
// terminator: CR, LF, CRLF as record types, listed units CR by default.
enum class ListGrammar { endian, terminator };

// Parses a NUL-terminated value; false on a syntax error.
bool parse_unit_list(const char *text, ListGrammar grammar, UnitList *out);

}  // namespace kst::units
