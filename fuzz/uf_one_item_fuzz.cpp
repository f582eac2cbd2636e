// One-item unformatted WRITEs and READs of arbitrary lengths, with
// positioning and two-item statements among them: the same statements on
// two units connected to two new files, those of the second each given an
// empty specifier list (which sends them the general way).  Both units must
// give the same statuses and values statement by statement and leave the
// same files; the second never takes a fast case.
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz/unit_files.h"
#include "records/for_stmt.h"

using fuzz::Keys;
using fuzz::w;

namespace {

std::string file_bytes(const std::string &path) {
    std::string s;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return s;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return s;
}

enum Op : uint8_t { kWrite, kRead, kWriteTwo, kReadTwo, kRewind, kBackspace, kEndfile, kOps };

constexpr uint8_t kTypes[] = {IO_TYPE_INT1, IO_TYPE_INT4, IO_TYPE_REAL8, IO_TYPE_CHARACTER};

// One statement on unit u; general: with an empty specifier list.
int statement(int u, bool general, Op op, uint8_t type, int64_t len, unsigned char *v) {
    const uint64_t ctl = IO_CTL_ERR | IO_CTL_IOSTAT | IO_CTL_END | IO_CTL_STANDARD;
    io_stmt_block blk{};
    switch (op) {
    case kRewind: return for_rewind(&blk, u, ctl);
    case kBackspace: return for_backspace(&blk, u, ctl);
    case kEndfile: return for_endfile(&blk, u, ctl);
    default: break;
    }
    uint8_t desc[8] = {};
    uint64_t args[6] = {};
    int d = 0, a = 0;
    for (int i = 0; i < (op == kWriteTwo || op == kReadTwo ? 2 : 1); ++i) {
        desc[d++] = type;
        if (type == IO_TYPE_CHARACTER) {
            desc[d++] = IO_FORM_LEN_ADDR;
            args[a++] = static_cast<uint64_t>(len);
        } else {
            desc[d++] = IO_FORM_ADDR;
        }
        args[a++] = w(v + i * 64);
    }
    desc[d] = IO_TYPE_END;
    const uint8_t none[] = {IO_TYPE_END, 0, 0, 0};
    const bool write = op == kWrite || op == kWriteTwo;
    if (general) {
        const uint64_t c = ctl | IO_CTL_SPEC_LIST | IO_CTL_HIGH_VALID;
        return write ? for_write_seq(&blk, u, c, desc, args, none, args)
                     : for_read_seq(&blk, u, c, desc, args, none, args);
    }
    return write ? for_write_seq(&blk, u, ctl, desc, args) : for_read_seq(&blk, u, ctl, desc, args);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start_library();
    if (size < 3 || size > 1024) return 0;
    // Each statement: an operation byte and a length byte.
    const size_t nstmts = (size - 1) / 2;
    if (nstmts > 60) return 0;
    const bool buffered = data[0] & 1;
    const std::string tag = std::to_string(getpid());
    const std::string paths[2] = {"/tmp/kestrin_uf_one_item_a." + tag, "/tmp/kestrin_uf_one_item_b." + tag};
    const int units[2] = {75, 76};
    const uint64_t ctl = IO_CTL_ERR | IO_CTL_IOSTAT | IO_CTL_STANDARD;
    for (int u = 0; u < 2; ++u) {
        ::unlink(paths[u].c_str());
        Keys k;
        k.text(FOR_KW_FILE, paths[u].c_str());
        k.text(FOR_KW_FORM, "UNFORMATTED");
        if (data[0] & 2) k.text(FOR_KW_RECORDTYPE, "VARIABLE");
        k.text(FOR_KW_STATUS, "NEW");
        if (buffered) k.text(FOR_KW_BUFFERED, "YES");
        k.end();
        io_stmt_block blk{};
        if (for_open(&blk, units[u], ctl, k.desc.data(), k.args.data())) __builtin_trap();
    }
    for (size_t i = 0; i < nstmts; ++i) {
        const uint8_t *step = data + 1 + i * 2;
        const Op op = static_cast<Op>(step[0] % kOps);
        const uint8_t type = kTypes[(step[0] / kOps) % sizeof kTypes];
        const int64_t len = step[1] % 64;
        unsigned char v[2][128];
        int rc[2];
        for (int u = 0; u < 2; ++u) {
            for (size_t j = 0; j < sizeof v[u]; ++j) v[u][j] = static_cast<unsigned char>(step[1] * 7 + j);
            const uint64_t before = kst::io::fast_cases_taken;
            rc[u] = statement(units[u], u == 1, op, type, len, v[u]);
            if (u == 1 && kst::io::fast_cases_taken != before) __builtin_trap();
        }
        if (rc[0] != rc[1] || memcmp(v[0], v[1], sizeof v[0]) != 0) __builtin_trap();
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
