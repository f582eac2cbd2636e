// The I/O-list item streams: 2-byte item descriptors {data-type code,
// argument form} over a parallel stream of 8-byte argument words, and the
// records an item is decoded into.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "kestrin.h"

KST_EXTERN_C_BEGIN

struct dope_vector;

// Size codes of the item-type table besides positive byte sizes.
enum {
    IO_SIZE_NONE = 0,
    IO_SIZE_FROM_ARGS = -1,
    IO_SIZE_SPECIAL = -2,
    IO_SIZE_INVALID = -3,
    IO_SIZE_VALUE_PROC = -4,
};

// The largest rank the shape record has room for.
#define IO_MAX_RANK 31

// The decoded item.
typedef struct io_item_rec {
    void *addr;                // data (form 1: the inline words; form 12: the descriptor)
    int64_t len;               // total bytes; 0 when not given
    uint32_t type;
    int64_t elem;              // element (part) length, a procedure address, or a size code
    struct dope_vector *desc;  // form 12 only
} io_item_rec;

typedef struct io_item_dim {
    int64_t upper;
    int64_t lower;
    int64_t stride;            // bytes, may be negative
} io_item_dim;

// Shape of an array item (forms 7 and 8); only form is written for others.
typedef struct io_item_shape {
    uint32_t form;
    int32_t rank;
    uint64_t origin;           // address of the element at the lower bounds
    io_item_dim dim[IO_MAX_RANK];
} io_item_shape;


extern KST_API const dsc_itm_entry for__dsc_itm_table[IO_TYPE_MAX + 1];

// Decoding.  The cursors point into the descriptor stream (2-byte entries,
// 4-byte entries in keyword lists) and into the argument-word stream; both
// advance past the item.  Results: 0, or 48 for a malformed call.
KST_API uint32_t for__desc_ret_item(const uint8_t **desc, const uint64_t **args, io_item_rec *item,
                                    io_item_shape *shape);
KST_API uint32_t for__key_desc_ret_item(const uint8_t **desc, const uint64_t **args, io_item_rec *item,
                                        io_item_shape *shape, int32_t *keyword);
// Look-ahead over zero-length items of forms 5 to 9 (test_item on copies of
// the cursors, zero_length_item on the caller's own).
KST_API int for__desc_test_item(const uint8_t **desc, const uint64_t **args, int64_t mode);
KST_API int for__desc_zero_length_item(const uint8_t **desc, const uint64_t **args, io_item_rec *item,
                                       io_item_shape *shape, int64_t mode);

// Address of the element the index vector names; then steps the vector in
// array-element order (dimension 0 fastest).
KST_API void *for__next_array_element(const io_item_shape *shape, int64_t *index);

KST_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(io_item_desc) == 2);
static_assert(offsetof(io_item_rec, type) == 16 && offsetof(io_item_rec, elem) == 24 &&
              offsetof(io_item_rec, desc) == 32);
static_assert(offsetof(io_item_shape, dim) == 16 && sizeof(io_item_dim) == 24);

// ---- item-type traits ----
// One table of what each data-type code is; the predicates below read it.
namespace kst::items {

enum trait : uint8_t {
    kIntLogical = 0x01,      // INTEGER and LOGICAL of every kind (5-17)
    kRealValue = 0x02,       // a REAL value as list-directed output edits it (25, 26, 45, 46, 48, 50)
    kComplex = 0x04,         // COMPLEX, edited as two real parts (28, 29, 31, 40, 42-44, 52)
    kTwoParts = 0x08,        // counted as two values per element (28-44, 52)
    kRealRange = 0x10,       // the codes of the real and complex range (25-52), as real descriptors take them
    kCharacter = 0x20,       // CHARACTER (56, 57)
    kConvertible = 0x40,     // real and complex codes foreign conversion knows (25-31, 40-48, 50-52)
};

struct traits_table {
    uint8_t of[IO_TYPE_MAX + 1];
    uint8_t bytes[IO_TYPE_MAX + 1];   // of one element, for the codes of a fixed size; else 0
};

constexpr uint8_t fixed_bytes(int c) {
    switch (c) {
    case IO_TYPE_INT1: case IO_TYPE_UINT1: case IO_TYPE_LOGICAL1:
        return 1;
    case IO_TYPE_INT2: case IO_TYPE_UINT2: case IO_TYPE_LOGICAL2:
        return 2;
    case IO_TYPE_INT4: case IO_TYPE_UINT4: case IO_TYPE_LOGICAL4: case IO_TYPE_LOGICAL4B: case IO_TYPE_REAL4_VAXF:
    case IO_TYPE_REAL4:
        return 4;
    case IO_TYPE_INT8: case IO_TYPE_UINT8: case IO_TYPE_LOGICAL8: case IO_TYPE_COMPLEX8: case IO_TYPE_COMPLEX8B:
    case IO_TYPE_COMPLEX8_VAXF: case IO_TYPE_REAL8_VAXD: case IO_TYPE_REAL8_VAXG: case IO_TYPE_REAL8:
        return 8;
    case IO_TYPE_COMPLEX16: case IO_TYPE_COMPLEX16_VAXD: case IO_TYPE_COMPLEX16_VAXG: case IO_TYPE_COMPLEX16B:
    case IO_TYPE_REAL16:
        return 16;
    case IO_TYPE_COMPLEX32:
        return 32;
    default:
        return 0;
    }
}

constexpr traits_table make_traits() {
    traits_table t{};
    for (int c = 0; c <= IO_TYPE_MAX; ++c) {
        uint8_t v = 0;
        if (c >= IO_TYPE_INT1 && c <= IO_TYPE_LOGICAL8) v |= kIntLogical;
        if (c == IO_TYPE_REAL4_VAXF || c == IO_TYPE_REAL4 || c == IO_TYPE_REAL8_VAXD || c == IO_TYPE_REAL8_VAXG ||
            c == IO_TYPE_REAL8 || c == IO_TYPE_REAL16)
            v |= kRealValue;
        if (c == IO_TYPE_COMPLEX8 || c == IO_TYPE_COMPLEX8B || c == IO_TYPE_COMPLEX8_VAXF || c == IO_TYPE_COMPLEX16 ||
            c == IO_TYPE_COMPLEX16_VAXD || c == IO_TYPE_COMPLEX16_VAXG || c == IO_TYPE_COMPLEX16B ||
            c == IO_TYPE_COMPLEX32)
            v |= kComplex;
        if ((c >= IO_TYPE_COMPLEX8 && c <= IO_TYPE_COMPLEX16B) || c == IO_TYPE_COMPLEX32) v |= kTwoParts;
        if (c >= IO_TYPE_REAL4_VAXF && c <= IO_TYPE_COMPLEX32) v |= kRealRange;
        if (c == IO_TYPE_CHARACTER || c == IO_TYPE_CHARACTER + 1) v |= kCharacter;
        if ((c >= 25 && c <= 31) || (c >= 40 && c <= 48) || (c >= 50 && c <= 52)) v |= kConvertible;
        t.of[c] = v;
        t.bytes[c] = fixed_bytes(c);
    }
    return t;
}

inline constexpr traits_table kTraits = make_traits();

constexpr bool has(uint32_t type, uint8_t trait) { return type <= IO_TYPE_MAX && (kTraits.of[type] & trait) != 0; }

constexpr bool int_or_logical(uint32_t t) { return has(t, kIntLogical); }
constexpr bool real_value(uint32_t t) { return has(t, kRealValue); }
constexpr bool complex_value(uint32_t t) { return has(t, kComplex); }
constexpr bool two_parts(uint32_t t) { return has(t, kTwoParts); }
constexpr bool real_range(uint32_t t) { return has(t, kRealRange); }
constexpr bool character(uint32_t t) { return has(t, kCharacter); }
constexpr bool convertible_real(uint32_t t) { return has(t, kConvertible); }
// The entries around the components of a derived-type item (64, 65, 66):
// they carry no value of their own.
constexpr bool dt_marker(uint32_t t) { return t - IO_TYPE_DT_BEGIN <= uint32_t{IO_TYPE_DT_BEGIN_DT - IO_TYPE_DT_BEGIN}; }

// Bytes of one element of a type of fixed size, and of one value (a
// complex's part); 0 for the others.
constexpr int64_t element_bytes(uint32_t t) { return t <= IO_TYPE_MAX ? kTraits.bytes[t] : 0; }
constexpr int64_t value_bytes(uint32_t t) { return two_parts(t) ? element_bytes(t) / 2 : element_bytes(t); }

static_assert(real_value(IO_TYPE_REAL8) && !real_value(IO_TYPE_COMPLEX8) && real_range(IO_TYPE_COMPLEX8) &&
              two_parts(30) && !complex_value(30) && int_or_logical(IO_TYPE_LOGICAL8) && !int_or_logical(18) &&
              dt_marker(IO_TYPE_DT_END) && !dt_marker(IO_TYPE_UDIO) && !dt_marker(IO_TYPE_67) &&
              value_bytes(IO_TYPE_COMPLEX16) == 8 && element_bytes(IO_TYPE_CHARACTER) == 0);

}  // namespace kst::items
#endif
