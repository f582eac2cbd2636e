// A derived-type item whose procedure runs statements the input picks on
// its parent's unit (child transfers, positioning, FLUSH, FIND, DELETE,
// CLOSE, a nested derived-type item), under parents of every kind over a
// file of arbitrary bytes: a refused statement must leave the parent's
// record whole, never a buffer pointer that the parent then follows.
#include "unit_files.h"

namespace {

using fuzz::Keys;
using fuzz::w;

const uint64_t kCtl = IO_CTL_ERR | IO_CTL_IOSTAT | IO_CTL_END | IO_CTL_STANDARD;

// The procedures receive no argument of the fuzzer's own, so the script reaches them through these
// variables, which the entry point sets again for each input. next_op only moves forward, across
// nested children too, so one input runs at most nops child statements.
const uint8_t *ops;
size_t nops, next_op;
bool formatted, direct;
int depth;
// 16 bytes, the longest transfer run_child asks for: 1 + (op >> 4) is 1 to 16. Every nesting level
// shares it.
char var[16];

// Declared ahead because run_child passes these addresses for a nested item, while both procedures
// call run_child.
void uf_proc(void *, int32_t *unit, int32_t *iostat, char *, int64_t);
void text_proc(void *, int32_t *unit, const char *, dope_vector *, int32_t *iostat, char *, int64_t, int64_t);

// The statements of one child, until an op ends it.
void run_child(int32_t unit, int32_t *iostat) {
    // The loop has no return, so the decrement at the end always matches and depth is the number
    // of children now running.
    ++depth;
    while (next_op < nops) {
        const uint8_t op = ops[next_op++];
        // Ends this child only: the statement that called it goes on, and a later child or the
        // outer one continues with the next op.
        if ((op & 15) == 15) break;
        const int64_t len = 1 + (op >> 4);
        const uint8_t chars[] = {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_END, 0};
        const uint64_t chars_args[] = {static_cast<uint64_t>(len), w(var)};
        const uint8_t nested[] = {IO_TYPE_UDIO, IO_FORM_PROC_ADDR, IO_TYPE_END, 0};
        const void *proc = formatted ? reinterpret_cast<const void *>(&text_proc) : reinterpret_cast<const void *>(&uf_proc);
        const uint64_t nested_args[] = {w(proc), w(var)};
        // Children at depth 1 and 2 may nest, so there are at most three levels. 0x80 is a READ of
        // a nested item there, but at depth 3 it reads 1 + 8 = 9 characters into var.
        const bool nest = depth < 3 && (op & 0x80);
        const uint8_t *d = nest ? nested : chars;
        const uint64_t *a = nest ? nested_args : chars_args;
        io_stmt_block blk{};
        // flushqq_ and commitqq_ take the unit by address, so they get a copy.
        int32_t u = unit;
        int rc = 0;
        switch (op & 15) {
        case 0: rc = formatted ? for_read_seq_lis(&blk, unit, kCtl, d, a) : for_read_seq(&blk, unit, kCtl, d, a); break;
        case 1: rc = formatted ? for_write_seq_lis(&blk, unit, kCtl, d, a) : for_write_seq(&blk, unit, kCtl, d, a); break;
        case 2: rc = for_backspace(&blk, unit, kCtl); break;
        case 3: rc = for_rewind(&blk, unit, kCtl); break;
        case 4: rc = for_endfile(&blk, unit, kCtl); break;
        case 5: rc = for_flush(&blk, unit, kCtl); break;
        case 6: rc = flushqq_(&u) + commitqq_(&u); break;
        case 7: rc = for_find(&blk, unit, kCtl, 1 + (op >> 4)); break;
        case 8: rc = for_delete(&blk, unit, kCtl, 1 + (op >> 4)); break;
        case 9: rc = for_eof(&blk, unit, kCtl); break;
        case 10: {
            const uint8_t none[] = {IO_TYPE_END, 0, 0, 0};
            rc = for_close(&blk, unit, kCtl, none, nullptr);
            break;
        }
        // The direct transfers name record 1, while a direct parent is working on record 2. They
        // use the plain character item, never the nested one.
        case 11: rc = for_write_dir(&blk, unit, kCtl, chars, chars_args, 1); break;
        case 12: rc = for_read_dir(&blk, unit, kCtl, chars, chars_args, 1); break;
        // Op 13 reports -1, an end condition, and op 14 reports 5, an error. The child keeps
        // running, so a later op can replace the value before the parent sees it.
        default: *iostat = op & 1 ? -1 : 5; break;
        }
        // Runs after every child statement, including one whose nested child has just returned.
        if (blk.io_a_lub) __builtin_trap();
        (void)rc;
    }
    --depth;
}

void uf_proc(void *, int32_t *unit, int32_t *iostat, char *, int64_t) { run_child(*unit, iostat); }
void text_proc(void *, int32_t *unit, const char *, dope_vector *, int32_t *iostat, char *, int64_t, int64_t) {
    run_child(*unit, iostat);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::start_library();
    if (size < 3 || size > 8192) return 0;
    // 0x83 is 131 % 6 = 5, an unformatted stream, and its top bit makes the parent a WRITE.
    const uint8_t parent = data[0] % 6;
    nops = 1 + data[1] % 16;
    if (size < 2 + nops) return 0;
    ops = data + 2;
    next_op = 0;
    depth = 0;
    const uint8_t *file = data + 2 + nops;
    const size_t file_size = size - 2 - nops;
    const char *path = fuzz::write_file("udio_fuzz", file, file_size);
    if (!path) return 0;

    // Unformatted sequential, direct, relative and stream; formatted
    // sequential and stream; each read or written by the parent.
    formatted = parent == 3 || parent == 4;
    direct = parent == 1 || parent == 2;
    // A keyword added here must keep the list in ascending order. Parent 4 is both formatted and
    // stream, so it meets two of the conditions.
    Keys k;
    if (direct) k.text(FOR_KW_ACCESS, "DIRECT");
    if (parent >= 4) k.text(FOR_KW_ACCESS, "STREAM");
    k.text(FOR_KW_FILE, path);
    k.text(FOR_KW_FORM, formatted ? "FORMATTED" : "UNFORMATTED");
    if (parent == 2) k.text(FOR_KW_ORGANIZATION, "RELATIVE");
    if (direct) k.integer(FOR_KW_RECL, 8);
    k.end();
    const int unit = 10;
    {
        io_stmt_block blk{};
        if (for_open(&blk, unit, kCtl, k.desc.data(), k.args.data())) return 0;
    }
    const bool write = data[0] & 0x80;
    int32_t n = 1, m = 2;
    char obj[8] = {};
    // Must agree with the FORM given to OPEN, since the two procedures take different argument
    // lists.
    const void *proc = formatted ? reinterpret_cast<const void *>(&text_proc) : reinterpret_cast<const void *>(&uf_proc);
    // The integer after the derived-type item makes the parent go on with its own record once the
    // child returns, which is when a pointer the child upset would be followed. The derived-type
    // item takes two argument words, procedure then object, so three items use four words.
    const uint8_t desc[] = {IO_TYPE_INT4, IO_FORM_ADDR, IO_TYPE_UDIO, IO_FORM_PROC_ADDR,
                            IO_TYPE_INT4, IO_FORM_ADDR, IO_TYPE_END, 0};
    const uint64_t args[] = {w(&n), w(proc), w(obj), w(&m)};
    io_stmt_block blk{};
    if (direct) {
        if (write) for_write_dir(&blk, unit, kCtl, desc, args, 2);
        else for_read_dir(&blk, unit, kCtl, desc, args, 2);
    } else if (formatted) {
        if (write) for_write_seq_lis(&blk, unit, kCtl, desc, args);
        else for_read_seq_lis(&blk, unit, kCtl, desc, args);
    } else {
        if (write) for_write_seq(&blk, unit, kCtl, desc, args);
        else for_read_seq(&blk, unit, kCtl, desc, args);
    }
    if (blk.io_a_lub) __builtin_trap();
    const uint8_t close_end[] = {IO_TYPE_END, 0, 0, 0};
    io_stmt_block cb{};
    // A child may already have closed the unit with op 10, so the status is ignored.
    for_close(&cb, unit, kCtl, close_end, nullptr);
    return 0;
}
