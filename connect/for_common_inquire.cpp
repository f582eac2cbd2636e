// INQUIRE's specifier list, the delivery of its answers, and the answers
// whose rules are the same for an inquiry by unit and by file.
#include <cstring>

#include "for_connect.h"
#include "for_core.h"
#include "for_items.h"
#include "for_msg.h"
#include "connect/for_connect_stmt.h"
#include "records/for_statements.h"

namespace kst::connect {

// Turns INQUIRE's specifier list into slots and fills the ones whose answers do not depend on the
// kind of inquiry. for__inquire_args maps each keyword through slot_of to a member of
// inquire_arg_block and stores the variable's address there with one word, which is a length for
// text and a type code for numbers. for__common_inquire later reads the unit block and delivers
// through put_text and put_number, which rely on that double meaning of the word. A specifier that
// was not given keeps a null address, and its answer is skipped.
void put_text(const inquire_slot &s, const char *text, size_t n) {
    if (!s.addr || s.word <= 0) return;
    const size_t room = static_cast<size_t>(s.word);
    // Copies what fits and blanks the rest: "YES" into 5 characters gives "YES" and two blanks,
    // "UNKNOWN" into 3 gives "UNK".
    const size_t k = n < room ? n : room;
    char *out = static_cast<char *>(s.addr);
    std::memcpy(out, text, k);
    std::memset(out + k, ' ', room - k);
}

// A slot without an address counts as success, so callers need not test for presence first. The
// value is cut to the variable's width without a range check: 300 stored in a 1-byte integer
// becomes 44.
bool put_number(const inquire_slot &s, int64_t v) {
    if (!s.addr) return true;
    switch (s.word) {
    case IO_TYPE_INT1: case IO_TYPE_UINT1: case IO_TYPE_LOGICAL1: { const int8_t x = static_cast<int8_t>(v); std::memcpy(s.addr, &x, 1); return true; }
    case IO_TYPE_INT2: case IO_TYPE_UINT2: case IO_TYPE_LOGICAL2: { const int16_t x = static_cast<int16_t>(v); std::memcpy(s.addr, &x, 2); return true; }
    case IO_TYPE_INT4: case IO_TYPE_UINT4: case IO_TYPE_LOGICAL4: case IO_TYPE_LOGICAL4B: { const int32_t x = static_cast<int32_t>(v); std::memcpy(s.addr, &x, 4); return true; }
    case IO_TYPE_INT8: case IO_TYPE_UINT8: case IO_TYPE_LOGICAL8: std::memcpy(s.addr, &v, 8); return true;
    default: return false;
    }
}

}  // namespace kst::connect

namespace {

using namespace kst;
using kst::connect::put_number;
using kst::connect::put_text;

// How an item is stored: text_in keeps a name to be read, text_out and number a variable to be
// written, and id a value taken at once. none marks a keyword INQUIRE does not accept.
enum class Slot : uint8_t { text_in, text_out, number, id, none };

// The member pointer is null for id and none, so it may be dereferenced only for the other three
// kinds.
struct KeySlot {
    Slot kind;
    inquire_slot inquire_arg_block::*field;
};

// The kind chosen here decides what the slot's word will mean, so it must agree with how the
// answer is later written: a number slot handed to put_text would use a type code as a length.
KeySlot slot_of(int32_t kw) {
    using B = inquire_arg_block;
    switch (kw) {
    case FOR_KW_DEFAULTFILE: return {Slot::text_in, &B::default_file};
    case FOR_KW_FILE: return {Slot::text_in, &B::file};
    case FOR_KW_DIRECTORY: return {Slot::text_in, &B::directory};
    case FOR_KW_EXIST: return {Slot::number, &B::exist};
    case FOR_KW_NAMED: return {Slot::number, &B::named};
    case FOR_KW_NEXTREC: return {Slot::number, &B::nextrec};
    case FOR_KW_NUMBER: return {Slot::number, &B::number};
    case FOR_KW_OPENED: return {Slot::number, &B::opened};
    case FOR_KW_RECL: return {Slot::number, &B::recl};
    case FOR_KW_RECL2: return {Slot::number, &B::recl2};
    case FOR_KW_POS: return {Slot::number, &B::pos};
    case FOR_KW_BLOCKSIZE: return {Slot::number, &B::blocksize};
    case FOR_KW_66: return {Slot::number, &B::kw66};
    case FOR_KW_PENDING: return {Slot::number, &B::pending};
    case FOR_KW_SIZE: return {Slot::number, &B::size};
    case FOR_KW_ACCESS: return {Slot::text_out, &B::access};
    case FOR_KW_BLANK: return {Slot::text_out, &B::blank};
    case FOR_KW_CARRIAGECONTROL: return {Slot::text_out, &B::carriagecontrol};
    case FOR_KW_CONVERT: return {Slot::text_out, &B::convert};
    case FOR_KW_DIRECT: return {Slot::text_out, &B::direct};
    case FOR_KW_FORM: return {Slot::text_out, &B::form};
    case FOR_KW_FORMATTED: return {Slot::text_out, &B::formatted};
    case FOR_KW_KEYED: return {Slot::text_out, &B::keyed};
    case FOR_KW_NAME: return {Slot::text_out, &B::name};
    case FOR_KW_ORGANIZATION: return {Slot::text_out, &B::organization};
    case FOR_KW_RECORDTYPE: return {Slot::text_out, &B::recordtype};
    case FOR_KW_SEQUENTIAL: return {Slot::text_out, &B::sequential};
    case FOR_KW_STREAM: return {Slot::text_out, &B::stream};
    case FOR_KW_UNFORMATTED: return {Slot::text_out, &B::unformatted};
    case FOR_KW_ACTION: return {Slot::text_out, &B::action};
    case FOR_KW_DELIM: return {Slot::text_out, &B::delim};
    case FOR_KW_PAD: return {Slot::text_out, &B::pad};
    case FOR_KW_POSITION: return {Slot::text_out, &B::position};
    case FOR_KW_READ: return {Slot::text_out, &B::read};
    case FOR_KW_READWRITE: return {Slot::text_out, &B::readwrite};
    case FOR_KW_WRITE: return {Slot::text_out, &B::write};
    case FOR_KW_BINARY: return {Slot::text_out, &B::binary};
    case FOR_KW_MODE: return {Slot::text_out, &B::mode};
    case FOR_KW_SHARE: return {Slot::text_out, &B::share};
    case FOR_KW_BUFFERED: return {Slot::text_out, &B::buffered};
    case FOR_KW_FULLNAME: return {Slot::text_out, &B::fullname};
    case FOR_KW_ASYNCHRONOUS: return {Slot::text_out, &B::asynchronous};
    case FOR_KW_IOMSG: return {Slot::text_out, &B::iomsg};
    case FOR_KW_ROUND: return {Slot::text_out, &B::round};
    case FOR_KW_DECIMAL: return {Slot::text_out, &B::decimal};
    case FOR_KW_SIGN: return {Slot::text_out, &B::sign};
    case FOR_KW_ENCODING: return {Slot::text_out, &B::encoding};
    case FOR_KW_ID: return {Slot::id, nullptr};
    default: return {Slot::none, nullptr};
    }
}

void internal_check(int line) {
    for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_common_inquire", line);
}

}  // namespace

extern "C" {

// Stops at the first bad item and leaves the slots before it filled, so an IOMSG= already read can
// still carry the error. A repeated specifier overwrites the earlier one.
KST_API uint32_t for__inquire_args(const void *kw_desc, const void *kw_args, inquire_arg_block *blk,
                                   uint32_t *name_only) {
    *name_only = 1;
    kst::connect::KeyList keys(kw_desc, kw_args);
    while (keys.next()) {
        const io_item_rec &item = keys.item;
        const int32_t kw = keys.kw;
        // Codes outside the keyword range take the same path as unknown ones and are rejected
        // below.
        const KeySlot k = (kw < FOR_KW_MIN || kw > FOR_KW_MAX) ? KeySlot{Slot::none, nullptr} : slot_of(kw);
        switch (k.kind) {
        case Slot::none: return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
        case Slot::text_out: blk->*k.field = {item.addr, item.len}; break;
        case Slot::number: blk->*k.field = {item.addr, item.type}; break;
        case Slot::text_in: {
            const char *t = static_cast<const char *>(item.addr);
            // A name that is not of character type is taken as NUL-terminated and measured here; a
            // null address gives length 0.
            const int64_t len = item.type == IO_TYPE_CHARACTER ? item.len : (t ? static_cast<int64_t>(std::strlen(t)) : 0);
            blk->*k.field = {item.addr, len};
            break;
        }
        case Slot::id: {
            int64_t v = 0;
            if (!connect::item_integer(item, &v)) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
            blk->id = v;
            // The flag separates a given ID of 0 from no ID= at all.
            blk->flags |= FOR_INQ_ID_GIVEN;
            break;
        }
        }
        // Any specifier outside these five clears the flag, IOMSG= included: FILE= with EXIST=
        // leaves 1, while adding OPENED= gives 0. for_inquire uses it to skip the search through
        // the connected units.
        if (kw != FOR_KW_DEFAULTFILE && kw != FOR_KW_FILE && kw != FOR_KW_EXIST && kw != FOR_KW_DIRECTORY &&
            kw != FOR_KW_FULLNAME)
            *name_only = 0;
    }
    return keys.status;
}

// Accepts a null unit, and one that is not connected. The caller works out exist, because its rule
// differs between an inquiry by unit and by file. The result is 0 even after an internal
// diagnostic.
KST_API int for__common_inquire(lub *b, inquire_arg_block *blk, int32_t exist) {
    const bool connected = b && lub_test(b, lub_v_opened);
    if (connect::present(blk->convert)) {
        const char *t = "UNKNOWN";
        if (connected) {
            if (!lub_test(b, lub_v_nonnative)) {
                t = "NATIVE";
            } else {
                switch (b->lub_b_convert) {
                // Without a named foreign format, the byteswap bit alone tells the two byte orders
                // apart.
                case LUB_CONVERT_NONE: t = lub_test(b, lub_v_byteswap) ? "BIG_ENDIAN" : "LITTLE_ENDIAN"; break;
                case LUB_CONVERT_VAXG: t = "VAXG"; break;
                case LUB_CONVERT_VAXD: t = "VAXD"; break;
                case LUB_CONVERT_IBM: t = "IBM"; break;
                case LUB_CONVERT_CRAY: t = "CRAY"; break;
                case LUB_CONVERT_FDX: t = "FDX"; break;
                case LUB_CONVERT_FGX: t = "FGX"; break;
                default: internal_check(__LINE__); break;
                }
            }
        }
        put_text(blk->convert, t);
    }
    // The &= does not short-circuit, so every number is still delivered after one of them fails.
    bool ok = put_number(blk->exist, exist);
    ok &= put_number(blk->nextrec, b && lub_test(b, lub_v_direct) ? b->lub_q_recnum : 0);
    // Positions are reported from 1: a stream at byte offset 0 answers 1.
    ok &= put_number(blk->pos, b && lub_test(b, lub_v_stream) ? b->lub_q_file_pos + 1 : 0);
    ok &= put_number(blk->opened, connected ? connect::true_value(b) : 0);
    if (connect::present(blk->mode))
        put_text(blk->mode, !connected                     ? "UNKNOWN"
                            : lub_test(b, lub_v_readonly)  ? "READ"
                            : lub_test(b, lub_v_writeonly) ? "WRITE"
                                                           : "READWRITE");
    if (connect::present(blk->binary))
        put_text(blk->binary, !connected ? "UNKNOWN" : lub_test(b, lub_v_binary) ? "YES" : "NO");
    if (connect::present(blk->share)) {
        const char *t = "UNKNOWN";
        if (connected) {
            const uint8_t f = b->lub_b_flags_form2;
            // The tests run in order, so the first bit found set decides the answer when several
            // are.
            t = (f & LUB_F2_SHARE_READ)    ? "DENYNONE"
                : (f & LUB_F2_DENYRD)      ? "DENYRD"
                : (f & LUB_F2_SHARE_WRITE) ? "DENYRW"
                : (f & LUB_F2_DENYWR)      ? "DENYWR"
                                           : "NODENY";
        }
        put_text(blk->share, t);
    }
    ok &= put_number(blk->blocksize, connected ? b->lub_q_block_size : 0);
    ok &= put_number(blk->kw66, 0);
    // One diagnostic covers however many of the numbers above failed.
    if (!ok) internal_check(__LINE__);
    return 0;
}

}  // extern "C"
