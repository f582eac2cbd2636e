// Formatted sequential records of one character item, as compiled code
// writes and reads them with the format (A): for tests that move around a
// file of text lines.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "kestrin.h"
#include "support/items.h"
#include "support/stmt.h"

namespace kst::test {

// A format given as text.
struct FormatText {
    int64_t length;
    const char *text;
    explicit FormatText(const char *t) : length(static_cast<int64_t>(std::strlen(t))), text(t) {}
};

// WRITE (unit, '(A)') text
inline int write_text(int unit, const std::string &text, uint64_t ctl) {
    ItemStream s;
    s.chars(text.data(), static_cast<int64_t>(text.size())).end();
    StmtBlock blk;
    FormatText f("(A)");
    return for_write_seq_fmt(blk, unit, CtlWord(ctl).fmt_text(), s.desc(), s.args(), &f);
}

// READ (unit, '(A)') into a 32-character variable, trailing blanks cut;
// "<rc>" when the statement returns rc.
inline std::string read_text(int unit, uint64_t ctl) {
    char v[32];
    ItemStream s;
    s.len_addr(IO_TYPE_CHARACTER, sizeof v, v).end();
    StmtBlock blk;
    FormatText f("(A)");
    const int rc = for_read_seq_fmt(blk, unit, CtlWord(ctl).fmt_text(), s.desc(), s.args(), &f);
    if (rc != 0) return "<" + std::to_string(rc) + ">";
    std::string r(v, sizeof v);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
}

}  // namespace kst::test
