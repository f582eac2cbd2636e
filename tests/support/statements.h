// OPEN, WRITE (list-directed, one text item) and CLOSE in one call each, as
// compiled code makes them, for tests that need a connected unit.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "for_connect.h"
#include "for_ldir.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/stmt.h"

namespace kst::test {

// Standard rules, errors returned.
inline constexpr uint64_t kReturnErrors = CtlWord().standard().err();

// WRITE (unit, *) text
inline int write_line(int unit, std::string_view text, uint64_t ctl = kReturnErrors) {
    ItemStream s;
    s.chars(text.data(), static_cast<int64_t>(text.size())).end();
    StmtBlock blk;
    return for_write_seq_lis(blk, unit, ctl, s.desc(), s.args());
}

// WRITE (unit, *) n
inline int write_value(int unit, int32_t n, uint64_t ctl = kReturnErrors) {
    ItemStream s;
    s.value(IO_TYPE_INT4, n).end();
    StmtBlock blk;
    return for_write_seq_lis(blk, unit, ctl, s.desc(), s.args());
}

inline int open_unit(int unit, KeywordList &k, uint64_t ctl = kReturnErrors) {
    StmtBlock blk;
    return for_open(blk, unit, ctl, k.desc(), k.args());
}

// OPEN (unit, FILE=path, STATUS=status)
inline int open_with_status(int unit, const std::string &path, const char *status, uint64_t ctl = kReturnErrors) {
    KeywordList k;
    k.file(path).status(status);
    return open_unit(unit, k, ctl);
}

inline int close_unit(int unit, KeywordList &k, uint64_t ctl = kReturnErrors) {
    StmtBlock blk;
    return for_close(blk, unit, ctl, k.desc(), k.args());
}

inline int close_unit(int unit) {
    KeywordList k;
    return close_unit(unit, k);
}

}  // namespace kst::test
