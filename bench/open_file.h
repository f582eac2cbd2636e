// OPEN (unit, FILE=name, STATUS='REPLACE') as compiled code makes it, for
// benches that measure a unit connected by OPEN.
#pragma once
#include <cstdint>
#include <string>

#include "for_connect.h"
#include "for_io.h"
#include "for_items.h"

namespace kst::bench {

inline int open_replace(int unit, const std::string &name) {
    static const char status[] = "REPLACE";
    const uint8_t desc[] = {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, FOR_KW_FILE,  0, IO_TYPE_CHARACTER,
                            IO_FORM_LEN_ADDR,  FOR_KW_STATUS,    0,            IO_TYPE_END, 0, 0, 0};
    const uint64_t args[] = {name.size(), reinterpret_cast<uint64_t>(name.data()), sizeof status - 1,
                             reinterpret_cast<uint64_t>(status)};
    io_stmt_block blk{};
    return for_open(&blk, unit, IO_CTL_STANDARD, desc, args);
}

}  // namespace kst::bench
