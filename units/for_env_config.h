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

namespace kst::units {

// The variables every OPEN consults, as getenv would find them (nullptr:
// unset).  The environment is looked through again only when it has
// changed since this thread last asked, so a program (or a test) that sets
// one between two OPENs is still heard.
struct OpenEnv {
    const char *buffered;  // FORT_BUFFERED
    const char *buffer_stdout;  // FORT_BUFFER_STDOUT
    const char *buffering_threshold;  // FORT_BUFFERING_THRESHOLD
    const char *virtual_recl;  // FOR_CONTROL_VIRTUAL_RECL
    const char *no_wrap_margin;  // FORT_FMT_NO_WRAP_MARGIN
    bool convert_names;  // some FORT_CONVERT... is set
    bool unit_names;     // some FORTn is set
};

const OpenEnv &open_env() noexcept;

}  // namespace kst::units
