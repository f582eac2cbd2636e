// One-value formatted READs of arbitrary records: the same statements on
// two units connected to copies of one file, those of the second each
// given an empty specifier list (which sends them the general way).  Both
// units must give the same statuses and the same values, statement by
// statement; the second never takes the fast case.
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz/unit_files.h"
#include "records/for_stmt.h"

using fuzz::Keys;
using fuzz::w;

namespace {

struct Field {
    const char *format;
    uint8_t type;
    int64_t len;   // of a character item
};
// The character rows pair a field wider than its item (5 into 3) and one narrower (4 into 9).
// Other rows put a skip or a second edit descriptor beside the one item, or an F edit on an
// integer.
const Field kFields[] = {
    {"(I12)", IO_TYPE_INT4, 0},       {"(I4)", IO_TYPE_INT4, 0},         {"(I1)", IO_TYPE_INT4, 0},
    {"(ES24.16)", IO_TYPE_REAL8, 0},  {"(F8.3)", IO_TYPE_REAL8, 0},      {"(E10.3E3)", IO_TYPE_REAL4, 0},
    {"(G12.4)", IO_TYPE_REAL8, 0},    {"(EN9.2)", IO_TYPE_REAL4, 0},     {"(D14.6)", IO_TYPE_REAL8, 0},
    {"(L3)", IO_TYPE_LOGICAL4, 0},    {"(A5)", IO_TYPE_CHARACTER, 3},    {"(A4)", IO_TYPE_CHARACTER, 9},
    {"(2X,I3)", IO_TYPE_INT4, 0},     {"(I3,I3)", IO_TYPE_INT4, 0},      {"(F6.0)", IO_TYPE_INT4, 0},
};
constexpr size_t kNumFields = sizeof kFields / sizeof kFields[0];

// Returns the path, or an empty string when the file can't be opened or written in full. The
// process id in the name keeps fuzzers running side by side off each other's files, and O_TRUNC
// drops what an earlier input left.
std::string make_file(const char *tag, const uint8_t *p, size_t n) {
    const std::string path = std::string("/tmp/kestrin_fmt_read_one_") + tag + "." + std::to_string(getpid());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return {};
    const bool ok = n == 0 || ::write(fd, p, n) == static_cast<ssize_t>(n);
    ::close(fd);
    return ok ? path : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start_library();
    if (size < 3 || size > 2048) return 0;
    const size_t nstmts = 1 + data[0] % 12;
    // Two leading bytes and one choice byte per statement must be present, or file_size below
    // would wrap. With data[0] = 3 there are 4 statements, so at least 6 bytes are needed; at
    // exactly 6 the file is empty.
    if (size < 2 + nstmts) return 0;
    const bool blank_zero = data[1] & 1, pad_no = data[1] & 2;
    const uint8_t *choice = data + 2;
    const uint8_t *file = choice + nstmts;
    const size_t file_size = size - 2 - nstmts;
    const std::string paths[2] = {make_file("a", file, file_size), make_file("b", file, file_size)};
    if (paths[0].empty() || paths[1].empty()) return 0;
    const uint64_t ctl = IO_CTL_ERR | IO_CTL_IOSTAT | IO_CTL_END | IO_CTL_STANDARD | IO_CTL_EOR;
    const int units[2] = {71, 72};
    bool opened = true;
    for (int u = 0; u < 2; ++u) {
        Keys k;
        if (blank_zero) k.text(FOR_KW_BLANK, "ZERO");
        k.text(FOR_KW_FILE, paths[u].c_str());
        k.text(FOR_KW_FORM, "FORMATTED");
        if (pad_no) k.text(FOR_KW_PAD, "NO");
        k.end();
        io_stmt_block blk{};
        // A failed open skips the statements, but the closing loop at the end still runs for both
        // units and removes both files.
        if (for_open(&blk, units[u], ctl, k.desc.data(), k.args.data())) opened = false;
    }
    const uint8_t none[] = {IO_TYPE_END, 0, 0, 0};
    for (size_t i = 0; opened && i < nstmts; ++i) {
        const Field &f = kFields[choice[i] % kNumFields];
        const uint64_t fctl = (ctl & ~IO_CTL_EOR) | IO_CTL_FMT_TEXT;
        const struct {
            int64_t len;
            const char *text;
        } text{static_cast<int64_t>(strlen(f.format)), f.format};
        unsigned char v[2][16];
        int rc[2];
        for (int u = 0; u < 2; ++u) {
            // Both buffers start with the same fill, so bytes a statement leaves alone compare
            // equal, and a write past the item on one side only shows up. The longest item is 9 of
            // the 16 bytes.
            memset(v[u], 'G', sizeof v[u]);
            uint8_t desc[4] = {f.type, IO_FORM_ADDR, IO_TYPE_END, 0};
            uint64_t args[2] = {w(v[u]), 0};
            if (f.type == IO_TYPE_CHARACTER) {
                // A character item takes two argument words, length then address; the other types
                // take the address alone.
                desc[1] = IO_FORM_LEN_ADDR;
                args[0] = static_cast<uint64_t>(f.len);
                args[1] = w(v[u]);
            }
            io_stmt_block blk{};
            // Sampled right before the statement, because the counter is shared by both units and
            // the first may raise it.
            const uint64_t before = kst::io::fast_cases_taken;
            rc[u] = u == 0 ? for_read_seq_fmt(&blk, units[u], fctl, desc, args, &text)
                           : for_read_seq_fmt(&blk, units[u], fctl | IO_CTL_SPEC_LIST | IO_CTL_HIGH_VALID, desc, args,
                                              &text, none, args);
            if (blk.io_a_lub) __builtin_trap();
            // The second unit's statements take the item loop.
            if (u == 1 && kst::io::fast_cases_taken != before) __builtin_trap();
        }
        // Errors and end of file don't stop the loop: the units must agree on those too, and on
        // what the following statements read after them.
        if (rc[0] != rc[1] || memcmp(v[0], v[1], sizeof v[0]) != 0) __builtin_trap();
    }
    for (int u = 0; u < 2; ++u) {
        Keys k;
        k.end();
        io_stmt_block blk{};
        for_close(&blk, units[u], ctl & ~IO_CTL_EOR, k.desc.data(), k.args.data());
        ::unlink(paths[u].c_str());
    }
    return 0;
}
