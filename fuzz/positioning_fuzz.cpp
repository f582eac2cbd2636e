// Files of arbitrary bytes opened in every sequential layout, then a chain
// of READ, WRITE, BACKSPACE, REWIND and ENDFILE statements the input picks:
// the steps back over damaged framing must refuse or land inside the file,
// never loop, read outside the buffer or store outside the variable.
#include "unit_files.h"

namespace {

using fuzz::Keys;
using fuzz::w;

// Null recordtype leaves RECORDTYPE out of the OPEN, and false recl leaves RECL out. byte_blocked
// is no keyword: it adds IO_CTL_MSF_WIDTHS to the OPEN's control word.
struct Layout {
    const char *form, *recordtype;
    bool recl, byte_blocked;
};

const Layout kLayouts[] = {
    {"UNFORMATTED", nullptr, false, false},     {"UNFORMATTED", nullptr, false, true},
    {"UNFORMATTED", "SEGMENTED", false, false}, {"UNFORMATTED", "FIXED", true, false},
    {"UNFORMATTED", "STREAM_LF", false, false}, {"UNFORMATTED", "STREAM", false, false},
    {"FORMATTED", nullptr, false, false},       {"FORMATTED", "FIXED", true, false},
    {"FORMATTED", "STREAM_CR", false, false},   {"FORMATTED", "STREAM_CRLF", false, false},
    {"FORMATTED", "VARIABLE", false, false},    {"FORMATTED", "SEGMENTED", false, false},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start_library();
    if (size < 4 || size > 16384) return 0;
    // One byte picks both layout and byte order, so the two are linked: 0x80 is 128 % 12 = 8,
    // STREAM_CR with BIG_ENDIAN, while 0x84 is 132 % 12 = 0, the first layout with BIG_ENDIAN.
    const Layout &l = kLayouts[data[0] % (sizeof kLayouts / sizeof kLayouts[0])];
    const bool big_endian = data[0] & 0x80;
    const int64_t recl = 1 + data[1] % 64;
    const uint8_t *ops = data + 2;
    // data[2] = 14 gives 3 statements in data[3] to data[5], and the file starts at data[6]. An
    // input that ends with its last statement byte makes an empty file.
    const size_t nops = 1 + data[2] % 12;
    if (size < 3 + nops) return 0;
    const uint8_t *file = ops + 1 + nops;
    const size_t file_size = size - 3 - nops;

    const char *path = fuzz::write_file("positioning_fuzz", file, file_size);
    if (!path) return 0;

    const uint64_t ctl = IO_CTL_ERR | IO_CTL_IOSTAT | IO_CTL_END | IO_CTL_STANDARD;
    Keys k;
    k.text(FOR_KW_FILE, path);
    k.text(FOR_KW_FORM, l.form);
    if (l.recl) k.integer(FOR_KW_RECL, recl);
    if (l.recordtype) k.text(FOR_KW_RECORDTYPE, l.recordtype);
    if (big_endian) k.text(FOR_KW_CONVERT, "BIG_ENDIAN");
    k.end();
    const int unit = 10;
    {
        io_stmt_block blk{};
        if (for_open(&blk, unit, ctl | (l.byte_blocked ? IO_CTL_MSF_WIDTHS : 0), k.desc.data(), k.args.data()))
            return 0;
    }
    const bool formatted = l.form[0] == 'F';
    // A record read into or written from a variable between guard bytes.
    struct {
        char lo[8];
        char v[24];
        char hi[8];
    } g;
    // Filled once for the whole chain, so a WRITE sends what earlier READs left in v.
    memset(&g, 'G', sizeof g);
    const uint8_t none[] = {IO_TYPE_END, 0};
    for (size_t i = 0; i < nops; ++i) {
        const uint8_t op = ops[1 + i];
        // A set top bit selects the empty item list, so when len is used op >> 3 is at most 15 and
        // the length is 1 to 16, inside v's 24 bytes.
        const int64_t len = 1 + (op >> 3) % 24;
        const uint8_t item[] = {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_END, 0};
        const uint64_t item_args[] = {static_cast<uint64_t>(len), w(g.v)};
        const uint8_t *desc = (op & 0x80) ? none : item;
        io_stmt_block blk{};
        // 0x2D has low bits 5, a WRITE, of 1 + 5 = 6 characters. Statuses are ignored because a
        // refusal is a valid outcome; the checks after the switch decide.
        switch (op & 7) {
        case 0: case 1: case 2:
            if (formatted) for_read_seq_lis(&blk, unit, ctl, desc, item_args);
            else for_read_seq(&blk, unit, ctl, desc, item_args);
            break;
        case 3: case 4:
            for_backspace(&blk, unit, ctl);
            break;
        case 5:
            if (formatted) for_write_seq_lis(&blk, unit, ctl, desc, item_args);
            else for_write_seq(&blk, unit, ctl, desc, item_args);
            break;
        case 6:
            for_rewind(&blk, unit, ctl);
            break;
        default:
            for_endfile(&blk, unit, ctl);
            break;
        }
        if (blk.io_a_lub) __builtin_trap();
        for (int j = 0; j < 8; ++j)
            if (g.lo[j] != 'G' || g.hi[j] != 'G') __builtin_trap();
    }
    const uint8_t close_end[] = {IO_TYPE_END, 0, 0, 0};
    io_stmt_block blk{};
    // Each input opens the same unit number, so the unit is closed before returning.
    for_close(&blk, unit, ctl, close_end, nullptr);
    return 0;
}
