// Diagnostic texts without their stack listings, for tests that compare the
// messages themselves.
#pragma once
#include <string>

namespace kst::test {

// Whether s holds a stack listing.
inline bool has_traceback(const std::string &s) { return s.find("Stack trace") != std::string::npos; }

// s with every stack listing (its heading and its frame lines) taken out.
inline std::string without_traceback(const std::string &s) {
    std::string out;
    bool in_listing = false;
    size_t at = 0;
    while (at < s.size()) {
        size_t end = s.find('\n', at);
        end = end == std::string::npos ? s.size() : end + 1;
        std::string line = s.substr(at, end - at);
        at = end;
        if (line.rfind("Stack trace", 0) == 0) {
            in_listing = true;
            continue;
        }
        if (in_listing && (line.rfind(" #", 0) == 0 || line.rfind(" ...", 0) == 0)) continue;
        in_listing = false;
        out += line;
    }
    return out;
}

}  // namespace kst::test
