// Texts from a message catalog are outside input: a text accepted as a
// format for a message's arguments must be safe to format with them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/for_msgtab.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();   // catalog texts end at their first NUL
    char out[64];
    if (kst::msg::same_conversions(text.c_str(), "unit %d, file %s"))
        std::snprintf(out, sizeof out, text.c_str(), 5, "data.txt");
    if (kst::msg::same_conversions(text.c_str(), "error %d, message: '%.*s'"))
        std::snprintf(out, sizeof out, text.c_str(), 5, 3, "abc");
    if (kst::msg::same_conversions(text.c_str(), "kavrun: severe (%i): "))
        std::snprintf(out, sizeof out, text.c_str(), 41);
    if (kst::msg::same_conversions(text.c_str(), "%8.8x"))
        std::snprintf(out, sizeof out, text.c_str(), 0x41u);
    return 0;
}
