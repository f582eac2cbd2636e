// File names from FILE= and the default-file text: trimming, home
// directories, joining and the length limit.  Input: FILE text, a NUL byte,
// the default-file text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "for_connect.h"
#include "lub.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        setenv("HOME", "/home/fuzz", 1);
        return true;
    }();
    (void)once;
    const std::string all(reinterpret_cast<const char *>(data), size);
    const size_t cut = all.find('\0');
    const std::string file = all.substr(0, cut);
    const std::string dflt = cut == std::string::npos ? std::string() : all.substr(cut + 1);
    lub u{};
    u.lub_q_unit = 20;
    filename_request req{0, file.data(), static_cast<int32_t>(file.size()),
                         cut == std::string::npos ? nullptr : dflt.data(), static_cast<int64_t>(dflt.size())};
    char out[FOR_NAME_MAX + 1];
    int by_name = 0, is_file = 0;
    if (for__compute_filename(&u, &req, out, &by_name, &is_file) == 0 && std::strlen(out) > FOR_NAME_MAX)
        std::abort();
    return 0;
}
