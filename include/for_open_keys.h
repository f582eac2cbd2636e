// The value tables of the character specifiers (ACCESS='SEQUENTIAL' -> 1 ...),
// their lookup, and the decoder of an OPEN keyword list into open_arg_block.
#pragma once
#include <stdint.h>

#include "for_io.h"
#include "for_items.h"
#include "kestrin_export.h"

KST_EXTERN_C_BEGIN

// {code, upper-case text, text length}; a table ends with code 0.
typedef struct key_entry {
    uint64_t code;
    const char *text;
    uint64_t length;
} key_entry;

extern const key_entry key_access[];
extern const key_entry key_blank[];
extern const key_entry key_carriage[];
extern const key_entry key_dispose[];
extern const key_entry key_form[];
extern const key_entry key_organization[];
extern const key_entry key_recordtype[];
extern const key_entry key_status[];
extern const key_entry key_convert[];
extern const key_entry key_action[];
extern const key_entry key_delim[];
extern const key_entry key_pad[];
extern const key_entry key_position[];
extern const key_entry key_mode[];
extern const key_entry key_share[];
extern const key_entry key_buffered[];
extern const key_entry key_asynch[];
extern const key_entry key_round[];
extern const key_entry key_decimal[];
extern const key_entry key_sign[];
extern const key_entry key_encoding[];

// The table of a keyword code, or null when the keyword has no value table.
const key_entry *for__key_table(int32_t keyword);

// Which statement asks: decides the message of a value that matches nothing.
enum {
    FOR_KEY_MODE_OPEN = 1,    // 45
    FOR_KEY_MODE_CLOSE = 2,   // 115
    FOR_KEY_MODE_STMT = 3,    // 116 (INQUIRE and the statement specifier lists)
};

// Matches text (a..z upper-cased, trailing blanks cut) exactly against the
// keyword's table.  0 with *code_out set, or the mode's keyword-value error.
KST_API uint32_t for__open_key(const char *text, int32_t length, int32_t keyword, int64_t *code_out,
                               uint32_t mode);

// Decodes an OPEN keyword list (descriptor and value lists as compiled code
// passes them) into a zero-filled block.  0, 48, or a for__open_key error.
KST_API uint32_t for__open_args(const void *kw_desc, const void *kw_args, open_arg_block *blk);

// Looks from the given list positions for an IOMSG= item and stores its
// address and length; stores nothing when there is none.
KST_API void for__find_iomsg(const void *kw_desc, const void *kw_args, io_item_rec *item,
                             io_item_shape *scratch, void **iomsg_out, int64_t *iomsg_len_out);

KST_EXTERN_C_END
