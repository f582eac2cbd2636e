// Arbitrary format texts and records driven through an internal READ of a
// few items: the statement must refuse or read, never touch memory beyond
// its items, and never read beyond its records.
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
    if (size < 1 || size > 4096) return 0;
    const size_t flen = data[0] % (size < 200 ? size : 200);
    const uint8_t *fmt = data + 1;
    if (1 + flen > size) return 0;
    // Repeat counts multiply through nested groups: keep one input's work small.
    int run = 0, depth = 0;
    for (size_t i = 0; i < flen; ++i) {
        const uint8_t c = fmt[i];
        const bool white = c == ' ' || (c >= '\t' && c <= '\r');
        if (c >= '0' && c <= '9') ++run;
        else if (!white) run = 0;
        if (c == '(') ++depth;
        if (run > 3 || depth > 4) return 0;
    }
    std::vector<char> text(fmt, fmt + flen);
    // Three records of 16 characters, from what is left of the input.
    std::vector<char> records(48, ' ');
    const size_t rest = size - 1 - flen;
    memcpy(records.data(), fmt + flen, rest < 48 ? rest : 48);
    // Each item with guard bytes on both sides.
    struct Guarded {
        char lo[8];
        char v[16];
        char hi[8];
    } items[6];
    memset(items, 'G', sizeof items);
    const uint8_t desc[] = {IO_TYPE_CHARACTER, IO_FORM_CONTIG_ELEM, IO_TYPE_INT4, IO_FORM_ADDR,
                            IO_TYPE_REAL8, IO_FORM_ADDR, IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR,
                            IO_TYPE_LOGICAL4, IO_FORM_ADDR, IO_TYPE_REAL4, IO_FORM_ADDR,
                            IO_TYPE_COMPLEX16, IO_FORM_ADDR, IO_TYPE_END, 0};
    const uint64_t args[] = {48, reinterpret_cast<uint64_t>(records.data()), 16,
                             reinterpret_cast<uint64_t>(items[0].v), reinterpret_cast<uint64_t>(items[1].v),
                             5, reinterpret_cast<uint64_t>(items[2].v), reinterpret_cast<uint64_t>(items[3].v),
                             reinterpret_cast<uint64_t>(items[4].v), reinterpret_cast<uint64_t>(items[5].v)};
    struct { int64_t len; const char *text; } f{static_cast<int64_t>(text.size()), text.data()};
    io_stmt_block blk{};
    for_read_int_fmt(&blk, IO_CTL_FMT_TEXT | IO_CTL_ERR | IO_CTL_END | IO_CTL_HIGH_VALID | IO_CTL_IOSTAT, desc, args, &f);
    // The list ends the statement: whatever happened, the unit is given back.
    if (blk.io_a_lub) __builtin_trap();
    static const size_t widths[6] = {4, 8, 5, 4, 4, 16};
    for (int k = 0; k < 6; ++k) {
        for (int i = 0; i < 8; ++i)
            if (items[k].lo[i] != 'G' || items[k].hi[i] != 'G') __builtin_trap();
        for (size_t i = widths[k]; i < 16; ++i)
            if (items[k].v[i] != 'G') __builtin_trap();
    }
    return 0;
}
