// Arbitrary namelist input read by an internal READ of a group with
// scalars, arrays (one of one-byte elements from -1), a CHARACTER value, a
// complex value and a derived type with an array component and a nested
// type: the statement must refuse or read, never store outside its objects
// and never read outside its records.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "kestrin.h"

namespace {

// Each object between guard bytes.
struct Guarded {
    char lo[8];
    alignas(8) char v[32];
    char hi[8];
};

struct Type {
    int32_t k;
    float v[2];
    struct {
        int16_t w;
    } u;
};

uint64_t w(const void *p) { return reinterpret_cast<uint64_t>(p); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = [] {
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        return true;
    }();
    (void)started;
    if (size < 2 || size > 8192) return 0;
    const int64_t recl = 1 + data[0] % 80;
    const uint64_t ctl_bits = data[1];
    const size_t n = size - 2;
    const int64_t records = static_cast<int64_t>((n + static_cast<size_t>(recl) - 1) / static_cast<size_t>(recl));
    // The records in a block of their exact size; a query would only write
    // the group out, so '?' is read as a blank.
    std::vector<char> text(static_cast<size_t>(records * recl), ' ');
    for (size_t i = 0; i < n; ++i) text[i] = data[2 + i] == '?' ? ' ' : static_cast<char>(data[2 + i]);

    Guarded g[8];
    memset(g, 'G', sizeof g);
    Type *t = reinterpret_cast<Type *>(g[6].v);
    static const size_t sizes[8] = {4, 24, 5, 8, 8, 8, sizeof(Type), 3};
    static const char names[] = "gIRSCLXTKVUWB";
    const uint8_t desc[] = {
        IO_TYPE_CHARACTER, IO_FORM_CONTIG_ELEM,                               // the internal file
        IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR,                                  // group g
        IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_INT4, IO_FORM_ADDR,      // i
        IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_REAL8, IO_FORM_SECTION,  // r(3)
        IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR,  // s*5
        IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_COMPLEX8, IO_FORM_ADDR,       // c
        IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_LOGICAL4, IO_FORM_SECTION,    // l(2)
        IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_INT8, IO_FORM_ADDR,           // x
        IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR,  // t
        IO_TYPE_NML_DT_OPEN, IO_FORM_VALUE,
        IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_INT4, IO_FORM_ADDR,           // t%k
        IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_REAL4, IO_FORM_SECTION,       // t%v(2)
        IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR,  // t%u
        IO_TYPE_NML_DT_OPEN, IO_FORM_VALUE,
        IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_INT2, IO_FORM_ADDR,           // t%u%w
        IO_TYPE_NML_DT_CLOSE, IO_FORM_VALUE,
        IO_TYPE_NML_DT_CLOSE, IO_FORM_VALUE,
        IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_INT1, IO_FORM_SECTION,       // b(-1:1)
        IO_TYPE_END, 0};
    const uint64_t args[] = {
        static_cast<uint64_t>(records * recl), w(text.data()), static_cast<uint64_t>(recl),
        1, w(names + 0),
        1, w(names + 1), w(g[0].v),
        1, w(names + 2), 1, w(g[1].v), w(g[1].v), 1, 3, 8,
        1, w(names + 3), 5, w(g[2].v),
        1, w(names + 4), w(g[3].v),
        1, w(names + 5), 1, w(g[4].v), w(g[4].v), 1, 2, 4,
        1, w(names + 6), w(g[5].v),
        1, w(names + 7), sizeof(Type), w(t),
        0, 12,
        1, w(names + 8), w(&t->k),
        1, w(names + 9), 1, w(t->v), w(t->v), 1, 2, 4,
        1, w(names + 10), sizeof t->u, w(&t->u),
        0, 4,
        1, w(names + 11), w(&t->u.w),
        1, w(names + 12), 1, w(g[7].v), w(g[7].v), static_cast<uint64_t>(-1), 1, 1,
    };
    uint64_t ctl = IO_CTL_ERR | IO_CTL_END | IO_CTL_HIGH_VALID | IO_CTL_IOSTAT;
    if (ctl_bits & 1) ctl |= IO_CTL_STANDARD;
    if (ctl_bits & 2) ctl |= IO_CTL_NML_SPELLED;
    if (ctl_bits & 4) ctl |= IO_CTL_STRICT_TYPING;
    if (ctl_bits & 8) ctl |= IO_CTL_BLANK_ENDS_WORD;
    io_stmt_block blk{};
    for_read_int_nml(&blk, ctl, desc, args);
    if (blk.io_a_lub) __builtin_trap();
    for (int k = 0; k < 8; ++k) {
        for (int i = 0; i < 8; ++i)
            if (g[k].lo[i] != 'G' || g[k].hi[i] != 'G') __builtin_trap();
        for (size_t i = sizes[k]; i < sizeof g[k].v; ++i)
            if (g[k].v[i] != 'G') __builtin_trap();
    }
    return 0;
}
