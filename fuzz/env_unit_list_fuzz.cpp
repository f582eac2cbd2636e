// The unit-list values of F_UFMTENDIAN and FOR_FMT_TERMINATOR.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "units/for_env_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The copy supplies the ending NUL that c_str() needs; a NUL inside the data ends the text
    // early.
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (auto g : {kst::units::ListGrammar::endian, kst::units::ListGrammar::terminator}) {
        kst::units::UnitList list;
        if (!kst::units::parse_unit_list(text.c_str(), g, &list)) continue;
        // Checked before the loop, since count bounds the indexing of beg and end. A range of one
        // unit, with beg equal to end, passes.
        if (list.count < 0 || list.count > kst::units::kMaxRanges) std::abort();
        for (int i = 0; i < list.count; ++i)
            if (list.beg[i] > list.end[i] || list.beg[i] < 0) std::abort();
    }
    return 0;
}
