// Keyword value tables, their lookup, and the OPEN keyword-list decoder.
#include <cstring>
#include <string_view>

#include "core/for_hooks.h"
#include "for_core.h"
#include "for_msg.h"
#include "for_open_keys.h"

namespace {

// The record layer's decoder of the keyword items; without it there is no
// item stream to read.
uint32_t key_item(const uint8_t **desc, const uint64_t **args, io_item_rec *item, io_item_shape *shape,
                  int32_t *keyword) {
    auto *decode = kst::hooks::table.key_item;
    return decode ? decode(desc, args, item, shape, keyword) : uint32_t{FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE};
}

constexpr key_entry K(uint64_t code, const char *text) {
    return {code, text, std::string_view(text).size()};
}
constexpr key_entry kEnd{0, nullptr, 0};

}  // namespace

extern "C" {

const key_entry key_access[] = {K(1, "SEQUENTIAL"), K(2, "DIRECT"), K(3, "APPEND"), K(4, "KEYED"),
                                K(5, "STREAM"), kEnd};
const key_entry key_blank[] = {K(1, "ZERO"), K(2, "NULL"), kEnd};
const key_entry key_carriage[] = {K(1, "FORTRAN"), K(2, "LIST"), K(3, "NONE"), kEnd};
const key_entry key_dispose[] = {K(1, "SAVE"),   K(1, "KEEP"),         K(2, "DELETE"),
                                 K(3, "PRINT"),  K(4, "SUBMIT"),       K(5, "PRINT/DELETE"),
                                 K(6, "SUBMIT/DELETE"), kEnd};
const key_entry key_form[] = {K(1, "FORMATTED"), K(2, "UNFORMATTED"), K(4, "BINARY"), kEnd};
const key_entry key_organization[] = {K(1, "SEQUENTIAL"), K(2, "RELATIVE"), K(3, "INDEXED"), kEnd};
const key_entry key_recordtype[] = {K(1, "FIXED"),     K(2, "VARIABLE"),  K(3, "SEGMENTED"),
                                    K(5, "STREAM"),    K(7, "STREAM_CR"), K(6, "STREAM_LF"),
                                    K(8, "STREAM_CRLF"), kEnd};
const key_entry key_status[] = {K(1, "OLD"), K(2, "NEW"), K(3, "SCRATCH"), K(4, "UNKNOWN"),
                                K(5, "REPLACE"), kEnd};
const key_entry key_convert[] = {K(1, "BIG_ENDIAN"), K(2, "LITTLE_ENDIAN"), K(3, "VAXD"),
                                 K(4, "VAXG"),       K(6, "CRAY"),          K(5, "IBM"),
                                 K(7, "FDX"),        K(8, "FGX"),           K(9, "NATIVE"), kEnd};
const key_entry key_action[] = {K(1, "READ"), K(2, "READWRITE"), K(3, "WRITE"), kEnd};
const key_entry key_delim[] = {K(1, "APOSTROPHE"), K(2, "NONE"), K(3, "QUOTE"), kEnd};
const key_entry key_pad[] = {K(1, "NO"), K(2, "YES"), kEnd};
const key_entry key_position[] = {K(1, "APPEND"), K(2, "ASIS"), K(3, "REWIND"), kEnd};
const key_entry key_mode[] = {K(1, "READ"), K(2, "READWRITE"), K(3, "WRITE"), kEnd};
const key_entry key_share[] = {K(1, "COMPAT"), K(2, "DENYNONE"), K(3, "DENYRD"), K(4, "DENYRW"),
                               K(5, "DENYWR"), kEnd};
const key_entry key_buffered[] = {K(1, "NO"), K(2, "YES"), kEnd};
const key_entry key_asynch[] = {K(1, "NO"), K(2, "YES"), kEnd};
const key_entry key_round[] = {K(1, "UP"),         K(2, "DOWN"),       K(3, "ZERO"),
                               K(4, "NEAREST"),    K(5, "COMPATIBLE"), K(6, "PROCESSOR_DEFINED"),
                               kEnd};
const key_entry key_decimal[] = {K(2, "COMMA"), K(1, "POINT"), kEnd};
const key_entry key_sign[] = {K(2, "PLUS"), K(3, "SUPPRESS"), K(1, "PROCESSOR_DEFINED"), kEnd};
const key_entry key_encoding[] = {K(1, "DEFAULT"), K(2, "UTF-8"), kEnd};

const key_entry *for__key_table(int32_t keyword) {
    switch (keyword) {
    case FOR_KW_ACCESS: return key_access;
    case FOR_KW_BLANK: return key_blank;
    case FOR_KW_CARRIAGECONTROL: return key_carriage;
    case FOR_KW_DISPOSE: return key_dispose;
    case FOR_KW_FORM: return key_form;
    case FOR_KW_ORGANIZATION: return key_organization;
    case FOR_KW_RECORDTYPE: return key_recordtype;
    case FOR_KW_STATUS: return key_status;
    case FOR_KW_CONVERT: return key_convert;
    case FOR_KW_ACTION: return key_action;
    case FOR_KW_DELIM: return key_delim;
    case FOR_KW_PAD: return key_pad;
    case FOR_KW_POSITION: return key_position;
    case FOR_KW_MODE: return key_mode;
    case FOR_KW_SHARE: return key_share;
    case FOR_KW_BUFFERED: return key_buffered;
    case FOR_KW_ASYNCHRONOUS: return key_asynch;
    case FOR_KW_ROUND: return key_round;
    case FOR_KW_DECIMAL: return key_decimal;
    case FOR_KW_SIGN: return key_sign;
    case FOR_KW_ENCODING: return key_encoding;
    default: return nullptr;
    }
}

// The value is compared in place (upper-casing on the fly) instead of in a
// work copy: the result is the same and a statement allocates nothing.
KST_API uint32_t for__open_key(const char *text, int32_t length, int32_t keyword, int64_t *code_out,
                               uint32_t mode) {
    const uint32_t no_match = mode == FOR_KEY_MODE_OPEN ? 45u : mode == FOR_KEY_MODE_CLOSE ? 115u : 116u;
    const key_entry *table = for__key_table(keyword);
    if (!table) {
        for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_open", 1788);
        return no_match;
    }
    int64_t n = length > 0 && text ? length : 0;
    // Trailing blanks go, but a value of blanks only keeps its first one.
    while (n > 1 && text[n - 1] == ' ') --n;
    for (const key_entry *e = table; e->code != 0; ++e) {
        if (static_cast<int32_t>(e->length) != n) continue;
        int64_t i = 0;
        for (; i < n; ++i) {
            char c = text[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != e->text[i]) break;
        }
        if (i == n) {
            if (code_out) *code_out = static_cast<int8_t>(e->code & 0xFF);
            return 0;
        }
    }
    return no_match;
}

KST_API void for__find_iomsg(const void *kw_desc, const void *kw_args, io_item_rec *item,
                             io_item_shape *scratch, void **iomsg_out, int64_t *iomsg_len_out) {
    const uint8_t *d = static_cast<const uint8_t *>(kw_desc);
    const uint64_t *a = static_cast<const uint64_t *>(kw_args);
    for (;;) {
        int32_t kw = 0;
        if (key_item(&d, &a, item, scratch, &kw) != 0) return;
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
    if (!p) return 0;
    switch (it.len) {
    case 1: { int8_t v; std::memcpy(&v, p, 1); return v; }
    case 2: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case 4: { int32_t v; std::memcpy(&v, p, 4); return v; }
    default: { int64_t v; std::memcpy(&v, p, 8); return v; }
    }
}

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
    case FOR_KW_READONLY: blk->readonly = 1; break;
    case FOR_KW_RECL: blk->recl = v; break;
    case FOR_KW_RECORDTYPE: blk->recordtype = v; break;
    case FOR_KW_SHARED: blk->shared = 1; break;
    case FOR_KW_STATUS: blk->status = v; break;
    case FOR_KW_MAXREC: blk->maxrec = v; break;
    case FOR_KW_BLOCKSIZE: blk->blocksize = v; break;
    case FOR_KW_BUFFERCOUNT: blk->buffercount = v; break;
    case FOR_KW_CONVERT: blk->convert = v == 0 ? int64_t{FOR_CONVERT_NATIVE} : v; break;
    case FOR_KW_54: blk->kw54 = v; break;
    case FOR_KW_55: blk->kw55 = v; break;
    case FOR_KW_56: blk->kw56 = v; break;
    case FOR_KW_ACTION: blk->action = v; break;
    case FOR_KW_DELIM: blk->delim = v; break;
    case FOR_KW_PAD: blk->pad = v; break;
    case FOR_KW_POSITION: blk->position = v; break;
    case FOR_KW_RECL_BYTES: blk->recl = v; blk->recl_in_bytes = 1; break;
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
        if (!blk->iomsg) {
            void *msg = nullptr;
            int64_t len = 0;
            io_item_rec scratch{};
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
        if (uint32_t rc = key_item(&d, &a, &item, &shape, &kw)) return rc;
        if (item.type == IO_TYPE_END) return 0;
        if (kw < FOR_KW_MIN || kw > FOR_KW_MAX) return fail(FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ);
        if (item.type == IO_TYPE_CHARACTER) {
            const char *text = static_cast<const char *>(item.addr);
            if (store_text(blk, kw, text, item.len)) continue;
            int64_t code = 0;
            if (uint32_t rc = for__open_key(text, static_cast<int32_t>(item.len), kw, &code,
                                            FOR_KEY_MODE_OPEN))
                return fail(rc);
            if (!store_value(blk, kw, code)) return fail(FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ);
            continue;
        }
        switch (kw) {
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
            blk->iomsg = static_cast<char *>(item.addr);
            blk->iomsg_len = item.len;
            continue;
        default:
            if (!store_value(blk, kw, item_value(item))) return fail(FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ);
            continue;
        }
    }
}
