// What the targets that open files through OPEN share: the library started
// once, an OPEN keyword list, and the input's bytes as a file of this
// process.
#pragma once
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "for_io.h"
#include "for_items.h"
#include "kestrin.h"

namespace fuzz {

inline uint64_t w(const void *p) { return reinterpret_cast<uint64_t>(p); }

inline void start_library() {
    static bool started = [] {
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        return true;
    }();
    (void)started;
}

// {type, form, keyword, 0} entries and their words, added in ascending
// keyword order as compiled code lists them.
struct Keys {
    std::vector<uint8_t> desc;
    std::vector<uint64_t> args;
    void text(uint8_t kw, const char *v) {
        desc.insert(desc.end(), {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, kw, 0});
        args.insert(args.end(), {strlen(v), w(v)});
    }
    void integer(uint8_t kw, int64_t v) {
        desc.insert(desc.end(), {IO_TYPE_INT4, IO_FORM_VALUE, kw, 0});
        args.push_back(static_cast<uint64_t>(v));
    }
    void end() { desc.insert(desc.end(), {IO_TYPE_END, 0, 0, 0}); }
};

// /tmp/kestrin_<name>.<pid> holding the n bytes at p: its name, or null.
// The file goes when the process ends.
inline const char *write_file(const char *name, const uint8_t *p, size_t n) {
    static std::string path;
    static const bool removed_at_exit = atexit([] { ::unlink(path.c_str()); }) == 0;
    (void)removed_at_exit;
    path = std::string("/tmp/kestrin_") + name + "." + std::to_string(getpid());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return nullptr;
    const bool ok = n == 0 || ::write(fd, p, n) == static_cast<ssize_t>(n);
    ::close(fd);
    return ok ? path.c_str() : nullptr;
}

}  // namespace fuzz
