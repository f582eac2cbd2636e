// Input conversion of one field (for__cvt_value) under arbitrary edit codes,
// widths, digits, scale factors, modes and item types.  The field and the
// item are copied to buffers of their exact sizes so that any access past
// either is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "for_items.h"
#include "for_msg.h"
#include "formatted/for_cvt_value.h"
#include "formatted/for_fmt.h"
#include "lub.h"

namespace {

// Once the input is used up this returns 0 and leaves p and n as they are, so a short input still
// fills in each parameter and n never wraps below zero.
uint8_t take8(const uint8_t *&p, size_t &n) {
    if (n == 0) return 0;
    --n;
    return *p++;
}

// Item types with their part sizes (0: the character length follows).
struct Type {
    uint32_t code;
    // Bytes of one part, not of the whole item: IO_TYPE_COMPLEX8 is listed with 4, because one
    // field converts one part.
    int64_t size;
};
constexpr Type kTypes[] = {
    {IO_TYPE_INT1, 1},      {IO_TYPE_UINT1, 1},     {IO_TYPE_INT2, 2},      {IO_TYPE_UINT2, 2},
    {IO_TYPE_INT4, 4},      {IO_TYPE_UINT4, 4},     {IO_TYPE_INT8, 8},      {IO_TYPE_UINT8, 8},
    {IO_TYPE_LOGICAL4, 4},  {IO_TYPE_LOGICAL1, 1},  {IO_TYPE_LOGICAL2, 2},  {IO_TYPE_LOGICAL4B, 4},
    {IO_TYPE_LOGICAL8, 8},  {IO_TYPE_REAL4_VAXF, 4}, {IO_TYPE_REAL4, 4},    {IO_TYPE_COMPLEX8, 4},
    {IO_TYPE_COMPLEX16, 8}, {IO_TYPE_REAL8_VAXD, 8}, {IO_TYPE_REAL8, 8},    {IO_TYPE_REAL16, 16},
    {IO_TYPE_COMPLEX32, 16}, {IO_TYPE_CHARACTER, 0},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t *p = data;
    size_t n = size;
    fmt_isb s;
    std::memset(&s, 0, sizeof s);
    const uint8_t c = take8(p, n);
    // The remainder keeps c below 0xF0 within FC_A to FC_EX; the sixteen values from 0xF0 up go
    // through raw, so codes outside that range are tried too.
    s.fisb_b_code = c < 0xF0 ? uint8_t(FC_A + c % (FC_EX - FC_A + 1)) : c;   // mostly valid codes
    s.fisb_w_digits = take8(p, n);
    s.fisb_b_scale = static_cast<int8_t>(take8(p, n));
    s.fisb_b_round = take8(p, n) & 7;
    const uint8_t modes = take8(p, n);
    s.fisb_b_modes = modes & (FISB_BN | FISB_BZ);
    s.fisb_w_edit = (modes >> 2) & (FISB_E_DC | FISB_E_DP);
    if (modes & 0x80) s.fisb_b_flags |= FISB_LOGICAL_FIELD;
    const Type t = kTypes[take8(p, n) % (sizeof kTypes / sizeof kTypes[0])];
    // Lengths run from 0 to 69, so empty character items occur.
    const int64_t chars = take8(p, n) % 70;
    lub unit{};
    const uint8_t u = take8(p, n);
    if (u & 1) {
        unit.lub_b_decimal = (u & 2) ? LUB_DECIMAL_COMMA : LUB_DECIMAL_POINT;
        unit.lub_b_stmt_kind = (u >> 2) & 3;
        // When the low bit of u is clear the pointer stays null from the memset, which covers
        // conversion without a unit.
        s.fisb_a_lub = &unit;
    }
    // What the parameters left over is the field, so the width equals the size of the text copy.
    s.fisb_q_width = static_cast<int64_t>(n);

    auto text = std::make_unique<char[]>(n ? n : 1);
    std::memcpy(text.get(), p, n);
    const int64_t item_size = t.size ? t.size : chars;
    auto item_bytes = std::make_unique<unsigned char[]>(item_size ? size_t(item_size) : 1);
    io_item_rec item{item_size ? item_bytes.get() : nullptr, item_size, t.code, item_size, nullptr};
    // An empty item still gets a real address, that of the one-byte block, with a length of 0.
    if (!item_size) item.addr = item_bytes.get();

    const int st = for__cvt_value(&s, text.get(), &item);
    // These statuses are the full set accepted here; a new one returned by the conversion must be
    // added or the run aborts.
    switch (st) {
    case 0:
    case FOR_MSG_SYNTAX_ERROR_IN_NAMELIST_INPUT:
    case FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ:
    case FOR_MSG_LIST_DIRECTED_I_O_SYNTAX_ERROR:
    case FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH:
    case FOR_MSG_INPUT_CONVERSION_ERROR:
        break;
    default:
        std::abort();
    }
    return 0;
}
