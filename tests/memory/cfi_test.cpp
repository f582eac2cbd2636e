// The C descriptor functions, after the interoperability standard's own
// examples and error codes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "kestrin.h"

namespace {

using Desc1 = CFI_CDESC_T(1);
using Desc2 = CFI_CDESC_T(2);
// Desc1, Desc2 and the rank-31 descriptor are unrelated types that differ only in how many dim
// entries they reserve. The cast lets one entry take them all, but it drops that size: the rank
// given to an entry must not exceed the entries the object really has.
CFI_cdesc_t *cdesc(void *d) { return static_cast<CFI_cdesc_t *>(d); }

// Checked while compiling, since compiled callers and the library must agree on these offsets. A
// descriptor is a 72-byte header followed by 24 bytes per dimension, so rank 2 takes 72 + 2 * 24 =
// 120 bytes.
TEST(CDescriptor, LayoutIsFixed) {
    static_assert(offsetof(CFI_cdesc_t, version) == 16 && offsetof(CFI_cdesc_t, attribute) == 24);
    static_assert(offsetof(CFI_cdesc_t, flags) == 48 && offsetof(CFI_cdesc_t, dim) == 72);
    static_assert(sizeof(CFI_dim_t) == 24 && offsetof(CFI_dim_t, lower_bound) == 16);
    static_assert(sizeof(Desc2) == 72 + 48);
}

TEST(CDescriptor, EstablishAndItsErrors) {
    // An array of 100 floats; then a rank-2 array of doubles.
    float x[100];
    Desc1 d1;
    int64_t ext1[] = {100};
    // The element length argument is 0 here: for a type of fixed size the length comes from the
    // type code, 4 bytes for float.
    ASSERT_EQ(for_CFI_establish(cdesc(&d1), x, CFI_attribute_other, CFI_type_float, 0, 1, ext1, CFI_VERSION),
              CFI_SUCCESS);
    EXPECT_EQ(d1.elem_len, 4u);
    EXPECT_EQ(d1.dim[0].sm, 4);
    EXPECT_EQ(d1.dim[0].lower_bound, 0);
    double y[12];
    Desc2 d2;
    int64_t ext2[] = {3, 4};
    ASSERT_EQ(for_CFI_establish(cdesc(&d2), y, CFI_attribute_other, CFI_type_double, 0, 2, ext2, CFI_VERSION), 0);
    // Strides are in bytes with the first dimension varying fastest: 8 for one double, then 3 * 8
    // = 24 to step over a column of three.
    EXPECT_EQ(d2.dim[0].sm, 8);
    EXPECT_EQ(d2.dim[1].sm, 24);
    EXPECT_EQ(d2.dim[1].lower_bound, 0);
    EXPECT_EQ(d2.version, CFI_VERSION);
    // An unallocated allocatable.
    Desc2 a;
    // With a null base address the extents may be null too; a later allocate supplies the bounds.
    ASSERT_EQ(for_CFI_establish(cdesc(&a), nullptr, CFI_attribute_allocatable, CFI_type_double, 0, 2, nullptr,
                                CFI_VERSION),
              0);
    EXPECT_EQ(a.base_addr, nullptr);

    // Each row spoils one thing in an otherwise valid call, so the code returned tells which check
    // refused it. In the last row the extent is valid by itself, but (2^61 - 1) * 8 bytes is more
    // than INT64_MAX.
    struct Case {
        void *base;
        int64_t attribute, type;
        size_t len;
        int64_t rank;
        int64_t extent;
        int32_t version;
        int want;
    } cases[] = {
        {y, CFI_attribute_allocatable, CFI_type_double, 0, 1, 3, CFI_VERSION, CFI_ERROR_BASE_ADDR_NOT_NULL},
        {y, CFI_attribute_other, CFI_type_double, 0, 1, 3, 0, CFI_INVALID_DESCRIPTOR},
        {y, 0, CFI_type_double, 0, 1, 3, CFI_VERSION, CFI_INVALID_ATTRIBUTE},
        {y, CFI_attribute_other, 14, 0, 1, 3, CFI_VERSION, CFI_INVALID_TYPE},
        {y, CFI_attribute_other, CFI_type_double, 0, 32, 3, CFI_VERSION, CFI_INVALID_RANK},
        {y, CFI_attribute_other, CFI_type_double, 0, -1, 3, CFI_VERSION, CFI_INVALID_RANK},
        {y, CFI_attribute_other, CFI_type_char, 0, 1, 3, CFI_VERSION, CFI_INVALID_ELEM_LEN},
        {y, CFI_attribute_other, CFI_type_double, 0, 1, -2, CFI_VERSION, CFI_INVALID_EXTENT},
        {y, CFI_attribute_other, CFI_type_double, 0, 1, INT64_MAX / 4, CFI_VERSION, CFI_INVALID_EXTENT},
    };
    for (const Case &c : cases) {
        CFI_CDESC_T(31) d;
        // The extents have 31 entries, like the descriptor, so the row with rank 32 relies on the
        // rank being refused before any extent is read. All entries hold the same value, whatever
        // the rank.
        int64_t extents[31];
        for (auto &e : extents) e = c.extent;
        EXPECT_EQ(for_CFI_establish(cdesc(&d), c.base, c.attribute, c.type, c.len, c.rank, extents, c.version),
                  c.want)
            << c.want;
    }
}

TEST(CDescriptor, AllocateDeallocate) {
    Desc2 a;
    ASSERT_EQ(for_CFI_establish(cdesc(&a), nullptr, CFI_attribute_allocatable, CFI_type_double, 0, 2, nullptr,
                                CFI_VERSION),
              0);
    int64_t lower[] = {1, 1}, upper[] = {100, 500};
    ASSERT_EQ(for_CFI_allocate(cdesc(&a), lower, upper, 0), CFI_SUCCESS);
    ASSERT_NE(a.base_addr, nullptr);
    EXPECT_EQ(a.dim[1].extent, 500);
    // 100 elements of 8 bytes in the first dimension put the columns 800 bytes apart.
    EXPECT_EQ(a.dim[1].sm, 800);
    EXPECT_EQ(a.flags & (CFI_FLAG_ALLOCATED | CFI_FLAG_CONTIGUOUS), CFI_FLAG_ALLOCATED | CFI_FLAG_CONTIGUOUS);
    EXPECT_EQ(for_CFI_is_contiguous(cdesc(&a)), 1);
    // Writes element 49999, the last of 100 * 500, so that storage shorter than 400000 bytes would
    // show under AddressSanitizer.
    static_cast<double *>(a.base_addr)[100 * 500 - 1] = 1.0;
    EXPECT_EQ(for_CFI_allocate(cdesc(&a), lower, upper, 0), CFI_ERROR_BASE_ADDR_NOT_NULL);
    ASSERT_EQ(for_CFI_deallocate(cdesc(&a)), CFI_SUCCESS);
    EXPECT_EQ(a.base_addr, nullptr);
    EXPECT_EQ(a.flags, 0);
    EXPECT_EQ(for_CFI_deallocate(cdesc(&a)), CFI_ERROR_BASE_ADDR_NULL);

    // upper < lower: zero elements (also -1 below the lower bound).
    int64_t up0[] = {3, 0}, upm[] = {3, -1};
    // No new establish is needed: deallocation clears the base address and flags but must keep the
    // type, rank and attribute. The second extent is 0 - 1 + 1 = 0; in the next case -1 - 1 + 1 =
    // -1 is raised to 0.
    ASSERT_EQ(for_CFI_allocate(cdesc(&a), lower, up0, 0), 0);
    EXPECT_EQ(a.dim[1].extent, 0);
    // Success here also shows that an array of no elements has a non-null base address, because a
    // null one is refused as not allocated.
    ASSERT_EQ(for_CFI_deallocate(cdesc(&a)), 0);
    ASSERT_EQ(for_CFI_allocate(cdesc(&a), lower, upm, 0), 0);
    EXPECT_EQ(a.dim[1].extent, 0);
    ASSERT_EQ(for_CFI_deallocate(cdesc(&a)), 0);
    // More than 64 bits of bytes.
    int64_t big_up[] = {INT64_C(1) << 40, INT64_C(1) << 40};
    // 2^40 * 2^40 elements of 8 bytes make 2^83 bytes. The failure must leave the descriptor
    // unallocated.
    EXPECT_EQ(for_CFI_allocate(cdesc(&a), lower, big_up, 0), CFI_ERROR_MEM_ALLOCATION);
    EXPECT_EQ(a.base_addr, nullptr);

    // A pointer; a nonallocatable, nonpointer object cannot be allocated.
    Desc1 p;
    // A character type code implies no length, so 0 is refused here, while it was accepted for
    // float and double.
    ASSERT_EQ(for_CFI_establish(cdesc(&p), nullptr, CFI_attribute_pointer, CFI_type_char, 0, 1, nullptr, CFI_VERSION),
              CFI_INVALID_ELEM_LEN);
    ASSERT_EQ(for_CFI_establish(cdesc(&p), nullptr, CFI_attribute_pointer, CFI_type_char, 1, 1, nullptr, CFI_VERSION),
              0);
    int64_t l1[] = {0}, u1[] = {9};
    ASSERT_EQ(for_CFI_allocate(cdesc(&p), l1, u1, 12), 0);
    EXPECT_EQ(p.elem_len, 12u);   // a character length from the argument
    EXPECT_EQ(for_CFI_deallocate(cdesc(&p)), 0);
    Desc1 o;
    ASSERT_EQ(for_CFI_establish(cdesc(&o), nullptr, CFI_attribute_other, CFI_type_int, 0, 1, nullptr, CFI_VERSION), 0);
    EXPECT_EQ(for_CFI_allocate(cdesc(&o), l1, u1, 0), CFI_INVALID_ATTRIBUTE);
    // The attribute is still wrong as well, so the result below shows that the version is checked
    // first.
    o.version = 0;
    EXPECT_EQ(for_CFI_allocate(cdesc(&o), l1, u1, 0), CFI_INVALID_DESCRIPTOR);
}

TEST(CDescriptor, AddressAndContiguity) {
    double y[12];
    Desc2 d;
    int64_t ext[] = {3, 4};
    ASSERT_EQ(for_CFI_establish(cdesc(&d), y, CFI_attribute_other, CFI_type_double, 0, 2, ext, CFI_VERSION), 0);
    int64_t s[] = {2, 3};
    // Subscripts count from the lower bound 0: 2 * 8 + 3 * 24 = 88 bytes.
    EXPECT_EQ(for_CFI_address(cdesc(&d), s), reinterpret_cast<char *>(y) + 88);
    int64_t out[] = {3, 0};
    // The first extent is 3, so the valid subscripts are 0 to 2 and 3 is one past the end.
    EXPECT_EQ(for_CFI_address(cdesc(&d), out), nullptr);
    // Assumed size: the last extent is -1, any subscript there is in range.
    d.dim[1].extent = -1;
    int64_t far[] = {0, 100};
    // 100 * 24 = 2400 bytes lies far outside the 96 bytes of y, so the addresses are compared as
    // integers and never dereferenced.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(for_CFI_address(cdesc(&d), far)), reinterpret_cast<uintptr_t>(y) + 2400);
    EXPECT_EQ(for_CFI_is_contiguous(cdesc(&d)), 1);
    d.dim[1].extent = 4;
    // Columns hold 24 bytes but now start 48 apart; the gap makes the array non-contiguous.
    d.dim[1].sm = 48;
    EXPECT_EQ(for_CFI_is_contiguous(cdesc(&d)), 0);
}

TEST(CDescriptor, SectionsSelectPartAndSetPointer) {
    float a[100];
    // Each element holds its own index, so a value read through a section tells which element was
    // reached.
    for (int i = 0; i < 100; ++i) a[i] = static_cast<float>(i);
    Desc1 src;
    int64_t ext[] = {100};
    ASSERT_EQ(for_CFI_establish(cdesc(&src), a, CFI_attribute_other, CFI_type_float, 0, 1, ext, CFI_VERSION), 0);
    // Every other element: lower bound, upper bound, stride 2.
    Desc1 sec;
    ASSERT_EQ(for_CFI_establish(cdesc(&sec), nullptr, CFI_attribute_other, CFI_type_float, 0, 1, nullptr, CFI_VERSION),
              0);
    int64_t lo[] = {0}, up[] = {99}, st[] = {2};
    // Elements 0, 2, ..., 98 are taken: 99 / 2 + 1 = 50 of them, 2 * 4 = 8 bytes apart. Subscript
    // 2 of the section is therefore a[4].
    ASSERT_EQ(for_CFI_section(cdesc(&sec), cdesc(&src), lo, up, st), 0);
    EXPECT_EQ(sec.dim[0].extent, 50);
    EXPECT_EQ(sec.dim[0].sm, 8);
    int64_t sub[] = {2};
    EXPECT_EQ(*static_cast<float *>(for_CFI_address(cdesc(&sec), sub)), 4.0f);
    // Reversed empty section: extent 0.
    int64_t lo2[] = {10}, up2[] = {5}, st2[] = {1};
    ASSERT_EQ(for_CFI_section(cdesc(&sec), cdesc(&src), lo2, up2, st2), 0);
    EXPECT_EQ(sec.dim[0].extent, 0);
    // Bounds outside the source.
    int64_t up3[] = {100};
    EXPECT_EQ(for_CFI_section(cdesc(&sec), cdesc(&src), lo, up3, nullptr), CFI_ERROR_OUT_OF_BOUNDS);

    // A row of a rank-2 array (zero stride) is rank 1; into rank 2 it is refused.
    double m[4][10];   // 10 x 4
    Desc2 m2, row2;
    int64_t mext[] = {10, 4};
    ASSERT_EQ(for_CFI_establish(cdesc(&m2), m, CFI_attribute_other, CFI_type_double, 0, 2, mext, CFI_VERSION), 0);
    Desc1 row;
    ASSERT_EQ(for_CFI_establish(cdesc(&row), nullptr, CFI_attribute_other, CFI_type_double, 0, 1, nullptr, CFI_VERSION),
              0);
    ASSERT_EQ(for_CFI_establish(cdesc(&row2), nullptr, CFI_attribute_other, CFI_type_double, 0, 2, nullptr,
                                CFI_VERSION),
              0);
    // A zero stride fixes that dimension at its lower bound, which must equal the upper one, and
    // removes it from the result. Here the second subscript stays 2 and the first takes 0, 2, 4,
    // 6, 8.
    int64_t rlo[] = {0, 2}, rup[] = {9, 2}, rst[] = {2, 0};
    ASSERT_EQ(for_CFI_section(cdesc(&row), cdesc(&m2), rlo, rup, rst), 0);
    EXPECT_EQ(row.base_addr, &m[2][0]);
    EXPECT_EQ(row.dim[0].extent, 5);
    EXPECT_EQ(row.dim[0].sm, 16);
    // The result rank must be the source rank less the number of zero strides: 2 - 1 = 1.
    EXPECT_EQ(for_CFI_section(cdesc(&row2), cdesc(&m2), rlo, rup, rst), CFI_INVALID_RANK);
    int64_t bad_up[] = {9, 3};
    EXPECT_EQ(for_CFI_section(cdesc(&row), cdesc(&m2), rlo, bad_up, rst), CFI_INVALID_EXTENT);
    // A section with a step and its strides (12 and 40 of a(1:10:3,:) of REAL a(10,4)) is valid.
    float f[40];
    Desc2 f2, fs;
    int64_t fext[] = {10, 4};
    ASSERT_EQ(for_CFI_establish(cdesc(&f2), f, CFI_attribute_other, CFI_type_float, 0, 2, fext, CFI_VERSION), 0);
    ASSERT_EQ(for_CFI_establish(cdesc(&fs), nullptr, CFI_attribute_other, CFI_type_float, 0, 2, nullptr, CFI_VERSION), 0);
    int64_t fst[] = {3, 1};
    // Null bounds take the whole of each dimension. Stepping by 3 gives 3 * 4 = 12 bytes, while
    // the columns stay 10 * 4 = 40 apart.
    ASSERT_EQ(for_CFI_section(cdesc(&fs), cdesc(&f2), nullptr, nullptr, fst), 0);
    EXPECT_EQ(fs.dim[0].sm, 12);
    EXPECT_EQ(fs.dim[1].sm, 40);
    int64_t fsub[] = {0, 0};
    EXPECT_EQ(for_CFI_address(cdesc(&fs), fsub), f);

    // The y component of an array of struct { double x; float y; } (16 bytes).
    struct P {
        double x;
        float y;
    } pts[5];
    Desc1 ps, ys;
    int64_t pext[] = {5};
    ASSERT_EQ(for_CFI_establish(cdesc(&ps), pts, CFI_attribute_other, CFI_type_struct, sizeof(P), 1, pext,
                                CFI_VERSION),
              0);
    ASSERT_EQ(for_CFI_establish(cdesc(&ys), nullptr, CFI_attribute_other, CFI_type_float, 0, 1, nullptr, CFI_VERSION),
              0);
    // Only the base moves, by the offset of y; the stride remains that of the whole struct.
    ASSERT_EQ(for_CFI_select_part(cdesc(&ys), cdesc(&ps), offsetof(P, y), 0), 0);
    EXPECT_EQ(ys.base_addr, &pts[0].y);
    EXPECT_EQ(ys.dim[0].sm, 16);
    // 12-byte elements: 8 bytes at displacement 8 do not fit.
    Desc1 s12, d8;
    int64_t e3[] = {3};
    char buf[36];
    ASSERT_EQ(for_CFI_establish(cdesc(&s12), buf, CFI_attribute_other, CFI_type_struct, 12, 1, e3, CFI_VERSION), 0);
    ASSERT_EQ(for_CFI_establish(cdesc(&d8), nullptr, CFI_attribute_other, CFI_type_double, 0, 1, nullptr, CFI_VERSION),
              0);
    // The part would end at byte 16 of a 12-byte element.
    EXPECT_EQ(for_CFI_select_part(cdesc(&d8), cdesc(&s12), 8, 8), CFI_ERROR_PART_OUTSIDE_ELEMENT);

    // A pointer to the array with lower bound 1; a null source disassociates.
    Desc1 ptr;
    ASSERT_EQ(for_CFI_establish(cdesc(&ptr), nullptr, CFI_attribute_pointer, CFI_type_float, 0, 1, nullptr, CFI_VERSION),
              0);
    int64_t one[] = {1};
    // The pointer shares the storage of a; only its bounds are its own.
    ASSERT_EQ(for_CFI_setpointer(cdesc(&ptr), cdesc(&src), one), 0);
    EXPECT_EQ(ptr.base_addr, a);
    EXPECT_EQ(ptr.dim[0].lower_bound, 1);
    EXPECT_EQ(ptr.dim[0].extent, 100);
    ASSERT_EQ(for_CFI_setpointer(cdesc(&ptr), nullptr, nullptr), 0);
    EXPECT_EQ(ptr.base_addr, nullptr);
    EXPECT_EQ(for_CFI_setpointer(cdesc(&src), cdesc(&ptr), nullptr), CFI_INVALID_ATTRIBUTE);
    // Source and pointer differ in rank too (2 against 1), so the element length, 8 against 4, is
    // what gets reported first.
    EXPECT_EQ(for_CFI_setpointer(cdesc(&ptr), cdesc(&m2), nullptr), CFI_INVALID_ELEM_LEN);
}

}  // namespace
