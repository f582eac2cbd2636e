// The I/O-list item stream: one item per call, decoded into an item record
// and a shape record; array sections are described, never expanded.
#include "core/for_hooks.h"
#include "for_core.h"
#include "for_desc.h"
#include "for_items.h"
#include "for_msg.h"
#include "records/for_desc_decode.h"

namespace {

constexpr dsc_itm_entry kInvalid{IO_SIZE_INVALID, 0};

}  // namespace

extern "C" {

const dsc_itm_entry for__dsc_itm_table[IO_TYPE_MAX + 1] = {
    kInvalid,                               // 0
    {0, 0}, {0, 0},                         // 1 end of statement, 2 end of call
    kInvalid, kInvalid,                     // 3, 4
    {1, 1}, {1, 1}, {2, 1}, {2, 1},         // 5-8 integers
    {4, 1}, {4, 1}, {8, 1}, {8, 1},         // 9-12
    {4, 1}, {1, 1}, {2, 1}, {4, 1}, {8, 1}, // 13-17 logicals
    kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid,  // 18-24
    {4, 1}, {4, 1},                         // 25 VAX F, 26 IEEE single
    kInvalid,                               // 27
    {8, 1}, {8, 1},                         // 28, 29 complex single
    kInvalid,                               // 30
    {8, 1},                                 // 31 complex VAX F
    kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid,  // 32-39
    {16, 2},                                // 40 complex double
    kInvalid,                               // 41
    {16, 2}, {16, 2}, {16, 2},              // 42 VAX D, 43 VAX G, 44 complex double
    {8, 1}, {8, 1},                         // 45 VAX D, 46 VAX G
    kInvalid,                               // 47
    {8, 1},                                 // 48 IEEE double
    kInvalid,                               // 49
    {16, 2},                                // 50 quadruple
    kInvalid,                               // 51
    {32, 4},                                // 52 complex quadruple
    kInvalid, kInvalid, kInvalid,           // 53-55
    {IO_SIZE_FROM_ARGS, 0},                 // 56 character
    kInvalid, kInvalid, kInvalid,           // 57-59
    {IO_SIZE_VALUE_PROC, 1},                // 60
    {IO_SIZE_VALUE_PROC, 0},                // 61
    {IO_SIZE_FROM_ARGS, 0},                 // 62
    {IO_SIZE_FROM_ARGS, 0},                 // 63 user-defined derived-type I/O
    {IO_SIZE_FROM_ARGS, 0}, {IO_SIZE_FROM_ARGS, 0}, {IO_SIZE_FROM_ARGS, 0},  // 64-66
    {IO_SIZE_VALUE_PROC, 1},                // 67
    {IO_SIZE_VALUE_PROC, 0},                // 68
    {IO_SIZE_SPECIAL, 0},                   // 69
    {0, 0},                                 // 70 no data
};

KST_API uint32_t for__desc_ret_item(const uint8_t **desc, const uint64_t **args, io_item_rec *item,
                                    io_item_shape *shape) {
    return kst::items::decode_item(desc, args, item, shape);
}

KST_API uint32_t for__key_desc_ret_item(const uint8_t **desc, const uint64_t **args, io_item_rec *item,
                                        io_item_shape *shape, int32_t *keyword) {
    if (!keyword) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
    uint32_t rc = for__desc_ret_item(desc, args, item, shape);
    if (rc != 0) return rc;
    *keyword = static_cast<int8_t>(**desc);
    *desc += 2;
    return 0;
}

}  // extern "C"

namespace {

// The loop of both look-ahead helpers.  An item that does not move the
// cursor (a no-data item written with an array form) counts as data, so a
// malformed stream cannot make the loop spin.
int skip_zero_length(const uint8_t **desc, const uint64_t **args, io_item_rec *item,
                     io_item_shape *shape, int64_t mode, bool test) {
    for (;;) {
        const uint8_t *before = *desc;
        if (for__desc_ret_item(desc, args, item, shape) != 0) return 1;
        if (item->type == IO_TYPE_END_CALL) return test ? 2 : 1;
        if (item->type == IO_TYPE_END) return mode < 2 ? 1 : 0;
        const bool zero = shape->form >= IO_FORM_CONTIG && shape->form <= IO_FORM_INVALID9 && item->len == 0;
        if (!zero || *desc == before) return 0;
    }
}

}  // namespace

extern "C" {

KST_API int for__desc_test_item(const uint8_t **desc, const uint64_t **args, int64_t mode) {
    if (!desc || !args) return 1;
    const uint8_t *d = *desc;
    const uint64_t *a = *args;
    io_item_rec item{};
    io_item_shape shape{};
    return skip_zero_length(&d, &a, &item, &shape, mode, true);
}

KST_API int for__desc_zero_length_item(const uint8_t **desc, const uint64_t **args, io_item_rec *item,
                                       io_item_shape *shape, int64_t mode) {
    return skip_zero_length(desc, args, item, shape, mode, false);
}

}  // extern "C"
