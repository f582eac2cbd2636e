// The item decoder of the statements' common items: the end items and a
// scalar integer, logical or real by address or by value are decoded inline
// exactly as for__desc_ret_item does; every other item goes to it.
#pragma once
#include <cstdint>

#include "for_desc.h"
#include "for_items.h"

namespace kst::io {

// Always inline: each caller knows more of the item than the decoder would.
[[gnu::always_inline]] inline uint32_t next_item(const uint8_t *&desc, const uint64_t *&args, io_item_rec &item, io_item_shape &shape) {
    if (desc) {
        const uint8_t t = desc[0], f = desc[1];
        if (t == IO_TYPE_END || t == IO_TYPE_END_CALL) {
            item.type = t;
            shape.form = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(f)));
            item.addr = nullptr;
            item.len = 0;
            item.elem = 0;
            item.desc = nullptr;
            return 0;
        }
        const bool scalar = f == IO_FORM_ADDR || f == IO_FORM_ADDR2 || f == IO_FORM_VALUE;
        const bool plain = items::has(t, items::kIntLogical | items::kRealValue);
        const int64_t size = plain ? for__dsc_itm_table[t].size : 0;
        if (scalar && args && size > 0) {
            item.type = t;
            shape.form = f;
            item.desc = nullptr;
            item.elem = size;
            item.len = size;
            if (f == IO_FORM_VALUE) {
                item.addr = const_cast<uint64_t *>(args);
                args += for__dsc_itm_table[t].words;
            } else {
                item.addr = reinterpret_cast<void *>(args[0]);
                args += 1;
            }
            desc += 2;
            return 0;
        }
    }
    return for__desc_ret_item(&desc, &args, &item, &shape);
}

}  // namespace kst::io
