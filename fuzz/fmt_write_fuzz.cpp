// Arbitrary format texts driven through an internal WRITE of a few items:
// the compiler must refuse or compile, and the statement must stay inside
// its character variable whatever the format does.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "kestrin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = [] {
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        return true;
    }();
    (void)started;
    if (size > 4096) return 0;
    // Repeat counts multiply through nested groups: a format may rightly ask
    // for billions of literals.  Keep the work of one input small.
    int run = 0, depth = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = data[i];
        const bool white = c == ' ' || (c >= '\t' && c <= '\r');   // blanks do not end a number
        if (c >= '0' && c <= '9') ++run;
        else if (!white) run = 0;
        if (data[i] == '(') ++depth;
        if (run > 2 || depth > 4) return 0;
    }
    std::vector<char> text(data, data + size);
    // Guard bytes on both sides of the internal file.
    char area[16 + 40 + 16];
    memset(area, 'G', sizeof area);
    int32_t i4 = -12345;
    double r8 = 3.25;
    const char chars[] = "abc";
    const uint8_t desc[] = {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_INT4, IO_FORM_ADDR, IO_TYPE_REAL8,
                            IO_FORM_ADDR, IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_END, 0};
    const uint64_t args[] = {40, reinterpret_cast<uint64_t>(area + 16), reinterpret_cast<uint64_t>(&i4),
                             reinterpret_cast<uint64_t>(&r8), 3, reinterpret_cast<uint64_t>(chars)};
    struct { int64_t len; const char *text; } f{static_cast<int64_t>(text.size()), text.data()};
    io_stmt_block blk{};
    for_write_int_fmt(&blk, IO_CTL_FMT_TEXT | IO_CTL_ERR, desc, args, &f);
    for (int i = 0; i < 16; ++i)
        if (area[i] != 'G' || area[16 + 40 + i] != 'G') __builtin_trap();
    return 0;
}
