// OPEN, WRITE (list-directed, one text item) and CLOSE in one call each, as
// compiled code makes them, for tests that need a connected unit.
#pragma once
#include <cstdint>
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

inline int open_unit(int unit, KeywordList &k, uint64_t ctl = kReturnErrors) {
    StmtBlock blk;
    return for_open(blk, unit, ctl, k.desc(), k.args());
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
