// The decoders of the connection statements' keyword lists: IOMSG= alone,
// and the whole OPEN list into open_arg_block.
#include <cstring>

#include "for_core.h"
#include "for_items.h"
#include "for_msg.h"
#include "for_open_keys.h"

extern "C" {

// Walks a keyword list one item at a time through for__key_desc_ret_item, which is handed two
// cursors, one into the descriptors and one into the arguments. for__open_args sorts each item by
// type: text is stored as it stands or turned into a code by for__open_key, and other items are
// kept by address or read as integers. Fields of absent keywords keep what the caller put there,
// so the block must be initialised beforehand. When a keyword or value is rejected,
// for__find_iomsg searches the rest of the list from the current cursors, leaving its outputs
// unchanged if it finds nothing.
KST_API void for__find_iomsg(const void *kw_desc, const void *kw_args, io_item_rec *item,
                             io_item_shape *scratch, void **iomsg_out, int64_t *iomsg_len_out) {
    const uint8_t *d = static_cast<const uint8_t *>(kw_desc);
    const uint64_t *a = static_cast<const uint64_t *>(kw_args);
    for (;;) {
        int32_t kw = 0;
        if (for__key_desc_ret_item(&d, &a, item, scratch, &kw) != 0) return;
        if (item->type == IO_TYPE_END || kw < FOR_KW_MIN || kw > FOR_KW_MAX) return;
        if (kw == FOR_KW_IOMSG) {
            if (iomsg_out) *iomsg_out = item->addr;
            if (iomsg_len_out) *iomsg_len_out = item->len;
            return;
        }
    }
}

}  // extern "C"

namespace {

// The value of a non-character item, read at the item's own width so that a
// narrower variable passed by address is not read past its end.
int64_t item_value(const io_item_rec &it) {
    const void *p = it.addr;
    // A null address counts as 0. Otherwise the value is sign-extended, so a one-byte 0xFF becomes
    // -1.
    if (!p) return 0;
    switch (it.len) {
    case 1: { int8_t v; std::memcpy(&v, p, 1); return v; }
    case 2: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case 4: { int32_t v; std::memcpy(&v, p, 4); return v; }
    default: { int64_t v; std::memcpy(&v, p, 8); return v; }
    }
}

// Keeps the pointer and length without copying, so the text must outlive the block's use. False
// means the keyword does not take free text, and the caller then looks the text up as a key word.
bool store_text(open_arg_block *blk, int32_t kw, const char *text, int64_t len) {
    switch (kw) {
    case FOR_KW_FILE:
    case FOR_KW_NAME: blk->file = text; blk->file_len = len; return true;
    case FOR_KW_DEFAULTFILE: blk->default_file = text; blk->default_file_len = len; return true;
    case FOR_KW_69: blk->kw69 = text; blk->kw69_len = len; return true;
    case FOR_KW_IOMSG: blk->iomsg = const_cast<char *>(text); blk->iomsg_len = len; return true;
    default: return false;
    }
}

// Stores one value; false for a keyword OPEN does not take.
bool store_value(open_arg_block *blk, int32_t kw, int64_t v) {
    switch (kw) {
    case FOR_KW_ACCESS: blk->access = v; break;
    case FOR_KW_BLANK: blk->blank = v; break;
    case FOR_KW_CARRIAGECONTROL: blk->carriagecontrol = v; break;
    case FOR_KW_DISPOSE: blk->dispose = v; break;
    case FOR_KW_FORM: blk->form = v; break;
    case FOR_KW_ORGANIZATION: blk->organization = v; break;
    // Presence alone sets this flag: the value is ignored, so even a passed 0 turns it on. SHARED
    // and NOSHARED work the same way.
    case FOR_KW_READONLY: blk->readonly = 1; break;
    case FOR_KW_RECL: blk->recl = v; break;
    case FOR_KW_RECORDTYPE: blk->recordtype = v; break;
    case FOR_KW_SHARED: blk->shared = 1; break;
    case FOR_KW_STATUS: blk->status = v; break;
    case FOR_KW_MAXREC: blk->maxrec = v; break;
    case FOR_KW_BLOCKSIZE: blk->blocksize = v; break;
    case FOR_KW_BUFFERCOUNT: blk->buffercount = v; break;
    // A 0, which item_value also gives for a null address, is stored as FOR_CONVERT_NATIVE.
    case FOR_KW_CONVERT: blk->convert = v == 0 ? int64_t{FOR_CONVERT_NATIVE} : v; break;
    case FOR_KW_54: blk->kw54 = v; break;
    case FOR_KW_55: blk->kw55 = v; break;
    case FOR_KW_56: blk->kw56 = v; break;
    case FOR_KW_ACTION: blk->action = v; break;
    case FOR_KW_DELIM: blk->delim = v; break;
    case FOR_KW_PAD: blk->pad = v; break;
    case FOR_KW_POSITION: blk->position = v; break;
    // Shares the recl field with FOR_KW_RECL; the extra flag tells readers of the block which unit
    // the number is in.
    case FOR_KW_RECL_BYTES: blk->recl = v; blk->recl_in_bytes = 1; break;
    // The separate flag distinguishes a given 0 from a keyword that was absent.
    case FOR_KW_66: blk->kw66_given = 1; blk->kw66 = v; break;
    case FOR_KW_MODE: blk->mode = v; break;
    case FOR_KW_SHARE: blk->share = v; break;
    case FOR_KW_BUFFERED: blk->buffered = v; break;
    case FOR_KW_NOSHARED: blk->noshared = 1; break;
    case FOR_KW_ASYNCHRONOUS: blk->asynchronous = v; break;
    case FOR_KW_ROUND: blk->round = v; break;
    case FOR_KW_DECIMAL: blk->decimal = v; break;
    case FOR_KW_SIGN: blk->sign = v; break;
    case FOR_KW_ENCODING: blk->encoding = v; break;
    default: return false;
    }
    return true;
}

}  // namespace

extern "C" KST_API uint32_t for__open_args(const void *kw_desc, const void *kw_args, open_arg_block *blk) {
    const uint8_t *d = static_cast<const uint8_t *>(kw_desc);
    const uint64_t *a = static_cast<const uint64_t *>(kw_args);
    io_item_rec item{};
    io_item_shape shape;  // large: the decoder fills what is read
    // On a failure the IOMSG= variable, wherever it stands in the list, still
    // gets the message.
    auto fail = [&](uint32_t rc) {
        // An IOMSG= decoded earlier is already in the block, so a search is needed just for the
        // items still ahead.
        if (!blk->iomsg) {
            void *msg = nullptr;
            int64_t len = 0;
            io_item_rec scratch{};
            // The callee moves its own copies of the cursors. If it finds no IOMSG=, msg stays
            // null and the original error code is still returned.
            for__find_iomsg(d, a, &scratch, &shape, &msg, &len);
            if (msg) {
                blk->iomsg = static_cast<char *>(msg);
                blk->iomsg_len = len;
            }
        }
        return rc;
    };
    for (;;) {
        int32_t kw = 0;
        if (uint32_t rc = for__key_desc_ret_item(&d, &a, &item, &shape, &kw)) return rc;
        // Tested before the range check, so the keyword number that accompanies the end item does
        // not matter.
        if (item.type == IO_TYPE_END) return 0;
        if (kw < FOR_KW_MIN || kw > FOR_KW_MAX) return fail(FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ);
        if (item.type == IO_TYPE_CHARACTER) {
            const char *text = static_cast<const char *>(item.addr);
            // Free text has to be taken out first; a file name passed on to for__open_key would be
            // looked up as a key word.
            if (store_text(blk, kw, text, item.len)) continue;
            int64_t code = 0;
            if (uint32_t rc = for__open_key(text, static_cast<int32_t>(item.len), kw, &code,
                                            FOR_KEY_MODE_OPEN))
                return fail(rc);
            // A key that was translated can still belong to a keyword store_value has no field
            // for, and that is rejected as well.
            if (!store_value(blk, kw, code)) return fail(FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ);
            continue;
        }
        switch (kw) {
        // The address and type are kept, not the present value, because the block has to refer to
        // the variable itself.
        case FOR_KW_ASSOCIATEVARIABLE:
        case FOR_KW_ASSOCIATEVARIABLE2:
            blk->assoc_var = item.addr;
            blk->assoc_var_type = static_cast<int8_t>(item.type);
            continue;
        case FOR_KW_NEWUNIT:
            blk->newunit = item.addr;
            blk->newunit_type = static_cast<int8_t>(item.type);
            continue;
        case FOR_KW_USEROPEN:
            // The address is the value here. Left to the default case, item_value would read the
            // bytes at that address as an integer.
            blk->user_open_proc = item.addr;
            continue;
        case FOR_KW_FILE:
        case FOR_KW_NAME:
        case FOR_KW_DEFAULTFILE:
        case FOR_KW_69: {
            // A NUL-terminated text passed by address.
            const char *text = static_cast<const char *>(item.addr);
            int64_t len = text ? static_cast<int64_t>(std::strlen(text)) : 0;
            if (kw == FOR_KW_69) len = static_cast<int32_t>(len);
            store_text(blk, kw, text, len);
            continue;
        }
        case FOR_KW_IOMSG:
            // Uses the item's length, not strlen: this is a buffer to receive a message, and its
            // present contents need not hold a NUL.
            blk->iomsg = static_cast<char *>(item.addr);
            blk->iomsg_len = item.len;
            continue;
        default:
            if (!store_value(blk, kw, item_value(item))) return fail(FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ);
            continue;
        }
    }
}
