// One-value formatted and list-directed WRITEs of arbitrary values, with
// non-advancing and positioning statements among them: the same statements
// on two units connected to two new files, those of the second each given an
// empty specifier list and, when formatted, their value in a second call
// (which sends them through the item loop).  Both units
// must give the same statuses statement by statement and leave the same
// files; the second never takes a fast case.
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
    const char *format;   // null: list-directed
    uint8_t type;
    int64_t len;          // of a character item
};
const Field kFields[] = {
    {"(I12)", IO_TYPE_INT4, 0},       {"(I4)", IO_TYPE_INT4, 0},          {"(I1)", IO_TYPE_INT4, 0},
    {"(I0)", IO_TYPE_INT4, 0},        {"(I12.5)", IO_TYPE_INT4, 0},       {"(SP,I6)", IO_TYPE_INT4, 0},
    {"(B12)", IO_TYPE_INT4, 0},       {"(Z8)", IO_TYPE_INT4, 0},          {"(I20)", IO_TYPE_INT8, 0},
    {"(ES24.16)", IO_TYPE_REAL8, 0},  {"(F8.3)", IO_TYPE_REAL8, 0},       {"(F20.6)", IO_TYPE_REAL8, 0},
    {"(E10.3E3)", IO_TYPE_REAL4, 0},  {"(G12.4)", IO_TYPE_REAL8, 0},      {"(EN12.3)", IO_TYPE_REAL4, 0},
    {"(F0.2)", IO_TYPE_REAL8, 0},     {"(L3)", IO_TYPE_LOGICAL4, 0},      {"(A5)", IO_TYPE_CHARACTER, 3},
    {"(A)", IO_TYPE_CHARACTER, 9},    {"(A2)", IO_TYPE_CHARACTER, 7},     {"(2X,I3)", IO_TYPE_INT4, 0},
    {"(I3,I3)", IO_TYPE_INT4, 0},     {"(F6.0)", IO_TYPE_INT4, 0},        {"(I5)", IO_TYPE_REAL8, 0},
    {nullptr, IO_TYPE_INT4, 0},       {nullptr, IO_TYPE_INT8, 0},         {nullptr, IO_TYPE_REAL8, 0},
    {nullptr, IO_TYPE_REAL4, 0},      {nullptr, IO_TYPE_LOGICAL4, 0},     {nullptr, IO_TYPE_CHARACTER, 5},
    {nullptr, IO_TYPE_CHARACTER, 0},  {nullptr, IO_TYPE_CHARACTER, 100},
};
constexpr size_t kNumFields = sizeof kFields / sizeof kFields[0];

struct Text {
    int64_t len;
    const char *text;
};

std::string file_bytes(const std::string &path) {
    std::string s;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return s;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return s;
}

enum Op : uint8_t { kValue, kNoAdvance, kRewind, kBackspace };

// One statement of the sequence on unit u; general: with an empty
// specifier list where the statement has a fast case.
int statement(int u, bool general, Op op, const Field &f, const uint8_t value[8], char *chars) {
    const uint64_t ctl = IO_CTL_ERR | IO_CTL_IOSTAT | IO_CTL_STANDARD;
    const uint8_t none[] = {IO_TYPE_END, 0, 0, 0};
    io_stmt_block blk{};
    if (op == kRewind) return for_rewind(&blk, u, ctl);
    if (op == kBackspace) return for_backspace(&blk, u, ctl);
    // ADVANCE='NO' comes first in the list: never a fast case.
    static const char kNo[] = "NO";
    uint8_t desc[8] = {};
    uint64_t args[4] = {};
    int d = 0, a = 0;
    if (op == kNoAdvance) {
        desc[d++] = IO_TYPE_CHARACTER;
        desc[d++] = IO_FORM_LEN_ADDR;
        args[a++] = 2;
        args[a++] = w(kNo);
    }
    desc[d++] = f.type;
    if (f.type == IO_TYPE_CHARACTER) {
        desc[d++] = IO_FORM_LEN_ADDR;
        args[a++] = static_cast<uint64_t>(f.len);
        args[a++] = w(chars);
    } else {
        desc[d++] = IO_FORM_ADDR;
        args[a++] = w(value);
    }
    desc[d] = IO_TYPE_END;
    if (op == kNoAdvance) {
        static const Text i12{5, "(I12)"};
        const Text nf = f.format ? Text{static_cast<int64_t>(strlen(f.format)), f.format} : i12;
        return for_write_seq_fmt(&blk, u, ctl | IO_CTL_FMT_TEXT | IO_CTL_ADVANCE, desc, args, &nf);
    }
    const uint64_t list = general ? IO_CTL_SPEC_LIST | IO_CTL_HIGH_VALID : 0;
    if (!f.format)
        return general ? for_write_seq_lis(&blk, u, ctl | list, desc, args, none, args)
                       : for_write_seq_lis(&blk, u, ctl, desc, args);
    const Text text{static_cast<int64_t>(strlen(f.format)), f.format};
    if (!general) return for_write_seq_fmt(&blk, u, ctl | IO_CTL_FMT_TEXT, desc, args, &text);
    // The value in a second call: the item loop's own way (a start call's
    // value on a plain unit is edited in place whatever its specifiers).
    const uint8_t first[] = {IO_TYPE_END_CALL, 0, 0, 0};
    int rc = for_write_seq_fmt(&blk, u, ctl | IO_CTL_FMT_TEXT | list, first, args, &text, none, args);
    if (rc == 0) rc = for_write_seq_fmt_xmit(&blk, desc, args);
    return rc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start_library();
    if (size < 2 || size > 2048) return 0;
    // Each statement: an operation and field byte, then 8 value bytes.
    constexpr size_t kStep = 9;
    const size_t nstmts = (size - 1) / kStep;
    if (nstmts == 0 || nstmts > 40) return 0;
    const bool buffered = data[0] & 1;
    const std::string tag = std::to_string(getpid());
    const std::string paths[2] = {"/tmp/kestrin_one_value_write_a." + tag, "/tmp/kestrin_one_value_write_b." + tag};
    const int units[2] = {73, 74};
    const uint64_t ctl = IO_CTL_ERR | IO_CTL_IOSTAT | IO_CTL_STANDARD;
    for (int u = 0; u < 2; ++u) {
        ::unlink(paths[u].c_str());
        Keys k;
        k.text(FOR_KW_FILE, paths[u].c_str());
        k.text(FOR_KW_FORM, "FORMATTED");
        k.text(FOR_KW_STATUS, "NEW");
        if (buffered) k.text(FOR_KW_BUFFERED, "YES");
        k.end();
        io_stmt_block blk{};
        if (for_open(&blk, units[u], ctl, k.desc.data(), k.args.data())) __builtin_trap();
    }
    for (size_t i = 0; i < nstmts; ++i) {
        const uint8_t *step = data + 1 + i * kStep;
        const Op op = (step[0] >> 5) < 6 ? kValue : (step[0] >> 5) == 6 ? kNoAdvance : (step[0] & 1) ? kRewind : kBackspace;
        const Field &f = kFields[step[0] % kNumFields];
        uint8_t value[8];
        memcpy(value, step + 1, 8);
        char chars[100];
        for (size_t j = 0; j < sizeof chars; ++j) chars[j] = static_cast<char>(' ' + (step[1 + j % 8] + j) % 95);
        int rc[2];
        for (int u = 0; u < 2; ++u) {
            const uint64_t before = kst::io::fast_cases_taken;
            rc[u] = statement(units[u], u == 1, op, f, value, chars);
            if (u == 1 && kst::io::fast_cases_taken != before) __builtin_trap();
        }
        if (rc[0] != rc[1]) __builtin_trap();
    }
    for (int u = 0; u < 2; ++u) {
        Keys k;
        k.end();
        io_stmt_block blk{};
        for_close(&blk, units[u], ctl, k.desc.data(), k.args.data());
    }
    if (file_bytes(paths[0]) != file_bytes(paths[1])) __builtin_trap();
    for (const std::string &p : paths) ::unlink(p.c_str());
    return 0;
}
