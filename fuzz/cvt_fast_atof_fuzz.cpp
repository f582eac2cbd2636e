// The one-pass decimal conversion on arbitrary text: it never reads outside
// the text, and whatever it takes std::from_chars takes whole, with the same
// bits, for REAL(4) and REAL(8).
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "convert/cvtas_atof_fast.h"

namespace {

template <class T>
void check(const char *text, size_t size) {
    T got;
    if (!kst::cvt::fast::from_text(text, text + size, got)) return;
    const char *p = text, *e = text + size;
    if (p < e && *p == '+') ++p;  // from_chars takes no plus sign
    T want;
    const auto r = std::from_chars(p, e, want);
    if (r.ec != std::errc() || r.ptr != e || std::memcmp(&got, &want, sizeof got) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An exact-size copy, so that any read past the text is caught.
    char *text = static_cast<char *>(malloc(size ? size : 1));
    memcpy(text, data, size);
    check<double>(text, size);
    check<float>(text, size);
    free(text);
    return 0;
}
