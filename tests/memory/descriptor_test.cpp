// Descriptor helpers, the element walk, reallocation on assignment, the
// shape check, copy-in/out and the ISO_C_BINDING procedures, through the
// exported entries with descriptors built as compiled code builds them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "for_desc.h"
#include "kestrin.h"
#include "support/child.h"
#include "support/dope.h"

using kst::test::Components;
using kst::test::DopeVector;
using kst::test::run_in_child;
using kst::test::VectorSubscript;

namespace {

// Builds descriptors over local arrays, hands them to the exported entries, then checks the
// returned value together with the descriptor fields or array contents the call left behind. State
// often carries from one step to the next: the left side in the reallocation test keeps its
// storage and bounds between assignments, and the copy tests read back values that an earlier
// copy-out scattered, so reordering blocks changes the expected numbers. Calls expected to end the
// program run in a child process, which lets the test binary go on and inspect the exit status and
// message.
constexpr uint32_t kStat = 0x1;

TEST(Descriptor, SizesCountsAndContiguity) {
    double a[12];
    auto d = DopeVector<2>::whole(a, 8, {3, 4});
    EXPECT_EQ(_f90_dope_vector_size(d), 96);
    EXPECT_EQ(_f90_dope_vector_size(nullptr), -1);
    EXPECT_EQ(for_contig_array(d), 1);

    DopeVector<2> v(a, 4);
    // The second extent is negative and counts by its magnitude: 5 * |-3| = 15 elements.
    v.dim(0, 5, 4).dim(1, -3, 20);
    EXPECT_EQ(for__calc_num_elts(v, nullptr), 15);
    DopeVector<0> scalar(a, 8);
    EXPECT_EQ(for__calc_num_elts(scalar, nullptr), 1);
    EXPECT_EQ(for__calc_num_elts(scalar, d), 12);   // a scalar counted by its partner

    // 64-bit extents: a count past 2^63 is refused, not wrapped.
    DopeVector<2> huge(a, 8);
    huge.dim(0, INT64_C(1) << 40, 8).dim(1, INT64_C(1) << 40, 8);
    EXPECT_EQ(for__calc_num_elts(huge, nullptr), -1);

    DopeVector<1> strided(a, 8);
    // Elements of 8 bytes placed 16 apart leave gaps, so the strides alone give "not contiguous".
    strided.dim(0, 6, 16);
    EXPECT_EQ(for_contig_array(strided), 0);
    // The stride is still 16, yet the answer becomes 1: a set DV_CONTIGUOUS flag outranks what the
    // strides say.
    strided.flags(DV_DEFINED | DV_CONTIGUOUS);
    EXPECT_EQ(for_contig_array(strided), 1);
}

TEST(Descriptor, AssignFromTriples) {
    DopeVector<2> d;
    // Each triple is lower, upper, step. 1:10:2 gives (10 - 1) / 2 + 1 = 5 elements, 2 * 4 = 8
    // bytes apart. The next dimension steps over the parent's full 10 elements, not the 5
    // selected, hence the stride of 10 * 4 = 40.
    const int32_t t[] = {1, 10, 2, 1, 5, 1};
    for_descriptor_assign(d, nullptr, 4, 0xFF, 2, t);
    // Of the 0xFF passed in, just the low three bits reach the descriptor.
    EXPECT_EQ(d.get()->flags, 0x7u);
    EXPECT_EQ(d.get()->dim[0].extent, 5);
    EXPECT_EQ(d.get()->dim[0].stride, 8);
    EXPECT_EQ(d.get()->dim[1].extent, 5);
    EXPECT_EQ(d.get()->dim[1].stride, 40);
    EXPECT_EQ(d.get()->dim[1].lower, 1);
    // An upper bound below the lower one with a positive step must give extent 0, not the negative
    // count the plain formula would produce.
    const int32_t empty[] = {5, 1, 1};
    for_descriptor_assign(d, nullptr, 4, 0, 1, empty);
    EXPECT_EQ(d.get()->dim[0].extent, 0);
    // A negative step spans |upper - lower| + 1 elements of the parent.
    const int32_t back[] = {10, 1, -1, 1, 2, 1};
    for_descriptor_assign(d, nullptr, 4, 0, 2, back);
    EXPECT_EQ(d.get()->dim[0].extent, 10);
    EXPECT_EQ(d.get()->dim[0].stride, -4);
    EXPECT_EQ(d.get()->dim[1].stride, 40);
}

TEST(Descriptor, ListsParametersAndTypes) {
    // Starts at -1 so that the 0 expected below proves the call stores a count even for a null
    // list.
    int64_t count = -1;
    EXPECT_EQ(for__get_list_and_count(nullptr, &count), nullptr);
    EXPECT_EQ(count, 0);
    Components da{Components::entry(4, 16), Components::entry(4, 32)};
    Components params{Components::value(2, 8, 0x12345), Components::value(1, 8, 0x1FF),
                      Components::entry(5, reinterpret_cast<uint64_t>(da.get())), Components::value(3, 4, 7)};
    const component_entry *first = for__get_def_assign_list_and_count(params, &count);
    // The count and address belong to da, reached through the address stored in the third record
    // of params, not to params itself, which has four records.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(first, da.get()->entry);
    EXPECT_EQ(for_get_len_param_val(params, 8), 0xFFu);   // the last match, cut to its byte
    EXPECT_EQ(for_get_len_param_val(params, 4), 7u);
    // A key that no record carries yields 1 rather than 0 or an error.
    EXPECT_EQ(for_get_len_param_val(params, 99), 1u);

    // The parent links decide the result. leaf's parent mid has the same name as its own parent
    // root, and the lookup then yields root's third field, 0xABC. leaf2 differs in that its parent
    // is named "other", so it comes back as itself, as does root, which has no parent.
    const dyn_type_info root{"base", nullptr, 0xABC};
    const dyn_type_info mid{"base", &root, 0};
    const dyn_type_info leaf{"leaf", &mid, 0};
    const dyn_type_info other_mid{"other", &root, 0};
    const dyn_type_info leaf2{"leaf2", &other_mid, 0};
    EXPECT_EQ(for_get_dyntyp_no_pdt(nullptr), nullptr);
    EXPECT_EQ(for_get_dyntyp_no_pdt(&root), &root);
    EXPECT_EQ(for_get_dyntyp_no_pdt(&leaf), reinterpret_cast<const void *>(0xABC));
    EXPECT_EQ(for_get_dyntyp_no_pdt(&leaf2), &leaf2);
}

TEST(Descriptor, ObjectReferenceDecodingNeverWritesTheTemplate) {
    double data[2] = {};
    Components pc{Components::entry(3, 0)};
    // The template's own base is null, so the base reported below can only come from the object
    // argument.
    DopeVector<0> t(nullptr, 16, DV_DEFINED | DV_ALLOCATABLE);
    t.param_components(pc.get());
    void *base;
    dope_vector_extension *ext;
    dope_vector *desc;
    uint64_t flags, eff;
    for__get_descr_parts(t, data, &base, &ext, &desc, &flags, &eff);
    EXPECT_EQ(base, data);
    EXPECT_EQ(desc, t.get());
    EXPECT_EQ(ext, t.extension());
    EXPECT_EQ(t.extension()->param_components, pc.get());

    // With DV_POINTER_WORD the object argument is the address of a word holding the data address,
    // so one extra load is needed to reach data.
    void *word = data;
    DopeVector<0> ptr(nullptr, 8, DV_POINTER_WORD);
    for__get_descr_parts(ptr, &word, &base, &ext, &desc, &flags, &eff);
    EXPECT_EQ(base, data);

    // For a polymorphic template the object argument is itself a descriptor: base, descriptor and
    // effective flags are all taken from own, and DV_POLYMORPHIC does not show up in the result.
    auto own = DopeVector<1>::whole(data, 8, {2});
    DopeVector<1> poly(nullptr, 8, DV_POLYMORPHIC);
    for__get_descr_parts(poly, own.get(), &base, &ext, &desc, &flags, &eff);
    EXPECT_EQ(base, data);
    EXPECT_EQ(desc, own.get());
    EXPECT_EQ(eff, DV_DEFINED | DV_CONTIGUOUS);
}

// Visits every element through the exported walk, recording addresses.
std::vector<void *> walk(dope_vector *d) {
    for_init_indices_fn *init;
    for_update_indices_fn *update;
    for_current_addr_fn *addr;
    // The three routines are chosen together for this descriptor and share the two index arrays,
    // so they must be used as a set.
    for__set_indices_routine(d, &init, &update, &addr);
    // Left uninitialised: init has to run before the first addr or update call.
    int64_t counters[31], positions[31];
    init(d, counters, positions);
    std::vector<void *> seen;
    // The address is taken before update reports the end, so even a scalar records one element. A
    // descriptor with a zero extent would record one too, so pass only non-empty ones.
    do seen.push_back(addr(d, counters, positions));
    while (!update(d, counters, positions));
    return seen;
}

TEST(Descriptor, ElementWalkColumnMajorAndVectorSubscripts) {
    int32_t a[6];
    auto d = DopeVector<2>::whole(a, 4, {2, 3});
    EXPECT_EQ(walk(d), (std::vector<void *>{&a[0], &a[1], &a[2], &a[3], &a[4], &a[5]}));
    DopeVector<0> s(a, 4);
    EXPECT_EQ(walk(s), std::vector<void *>{a});

    // a((/5, 2, 9/)) of a(1:10): the base is a(1), the record's lower bound 1.
    int32_t big[10];
    const int32_t idx[] = {5, 2, 9};
    VectorSubscript vs(idx, 1);
    DopeVector<1> v(big, 4);
    // Subscript 5 less the lower bound 1 is 4 elements, or 16 bytes, past the base: &big[4]. The
    // visiting order follows the subscripts, not memory.
    v.vector_dim(0, vs.record, 3, 4);
    EXPECT_EQ(for__qnca_has_vector_subs(v), 1);
    EXPECT_EQ(for__qnca_dim_has_vector_subs(&v.get()->dim[0]), 1);
    EXPECT_EQ(walk(v), (std::vector<void *>{&big[4], &big[1], &big[8]}));
}

TEST(Realloc, KeepsReusesOrReallocates) {
    double r10[10], r12[12];
    auto right10 = DopeVector<1>::whole(r10, 8, {10});
    // Its lower bound is 3, to show that a change of shape also brings over the right side's
    // bounds.
    auto right12 = DopeVector<1>::whole(r12, 8, {12}, {3});
    DopeVector<1> left(nullptr, 8, DV_ALLOCATABLE);
    void *p = for_realloc_lhs(left, right10, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(left.get()->flags & (DV_DEFINED | DV_CONTIGUOUS), DV_DEFINED | DV_CONTIGUOUS);
    EXPECT_EQ(for_realloc_lhs(left, right10, 0), p);   // same shape: same storage
    p = for_realloc_lhs(left, right12, 0);
    EXPECT_EQ(left.get()->dim[0].extent, 12);
    EXPECT_EQ(left.get()->dim[0].lower, 3);
    // CHARACTER(4) to CHARACTER(6): new element length.
    char c6[60];
    auto right_c6 = DopeVector<1>::whole(c6, 6, {12});
    // Both sides have 12 elements, so the element length, 8 against 6, is the sole difference that
    // can trigger the update.
    for_realloc_lhs(left, right_c6, 0);
    EXPECT_EQ(left.get()->elem_len, 6u);
    EXPECT_EQ(left.get()->dim[0].stride, 6);
    // Frees through the descriptor's current base, since p still holds the address from an earlier
    // assignment.
    for_dealloc_allocatable(left.get()->base, 0);

    DopeVector<2> l2(nullptr, 4, DV_ALLOCATABLE);
    int32_t r[12];
    auto right2 = DopeVector<2>::whole(r, 4, {4, 3}, {0, 2});
    ASSERT_NE(for_realloc_lhs(l2, right2, 0), nullptr);
    EXPECT_EQ(l2.get()->dim[0].lower, 0);
    EXPECT_EQ(l2.get()->dim[1].lower, 2);
    // The first dimension holds 4 elements of 4 bytes, so columns are 16 bytes apart; the lower
    // bounds 0 and 2 have no part in it.
    EXPECT_EQ(l2.get()->dim[1].stride, 16);
    for_dealloc_allocatable(l2.get()->base, 0);
}

TEST(Realloc, ErrorsEndTheProgramWithTheirMessage) {
    struct Case {
        // A plain function pointer, so the lambdas cannot capture and each must build its own
        // arrays and descriptors.
        void (*body)();
        const char *text;
    } cases[] = {
        {[] {
             DopeVector<1> left(nullptr, 8, DV_ALLOCATABLE);
             double x = 0;
             DopeVector<0> right(&x, 8);
             // Ends the program even with the kStat bit passed in.
             for_realloc_lhs(left, right, kStat);
         },
         "attempt to assign a scalar to an unallocated allocatable array"},
        {[] {
             // The first extents agree at 3, and the message numbers dimensions from 1, so the
             // second is reported as 4 against 5.
             int a[12], b[15];
             auto l = DopeVector<2>::whole(a, 4, {3, 4});
             auto r = DopeVector<2>::whole(b, 4, {3, 5});
             for_check_shape(l, r);
         },
         "Shape mismatch: Dimension 2 extents are 4 and 5"},
        {[] {
             int a[3];
             // The base is a valid address and the shapes agree; the zero flags alone make the
             // left side count as not associated.
             DopeVector<1> l(a, 4, 0);
             auto r = DopeVector<1>::whole(a, 4, {3});
             for_check_shape(l, r);
         },
         "invalid attempt to assign into a pointer that is not associated"},
    };
    for (const Case &c : cases) {
        auto r = run_in_child(c.body);
        // Must hold before the status is read: a child killed by a signal would otherwise pass for
        // one that reported its error.
        ASSERT_TRUE(r.exited);
        EXPECT_NE(r.exit_status, 0);
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
}

TEST(CopyInOut, SectionGathersAndScattersContiguousPassesThrough) {
    double a[4][10];   // REAL(8) A(10,4)
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 10; ++i) a[j][i] = (i + 1) + 100 * (j + 1);
    auto whole = DopeVector<2>::whole(a, 8, {10, 4});
    // A contiguous array needs no temporary, so the caller gets the original address back.
    EXPECT_EQ(for_array_copy_in(whole), static_cast<void *>(a));
    for_array_copy_out(a, whole);   // neither copies nor frees

    // Rows 1, 3, 5 of columns 2 and 3. Each value encodes its position, row + 100 * column, so 203
    // is A(3,2) and a misplaced element is visible at once.
    auto sec = whole.section({{{1, 5, 2}, {2, 3, 1}}});
    auto *t = static_cast<double *>(for_array_copy_in(sec));
    ASSERT_NE(t, static_cast<void *>(a));
    const double want[] = {201, 203, 205, 301, 303, 305};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(t[k], want[k]);
    // Position k now holds -k: A(5,3) is the sixth element gathered, so it must receive -5.
    for (int k = 0; k < 6; ++k) t[k] = -k;
    for_array_copy_out(t, sec);
    EXPECT_EQ(a[1][0], 0);
    EXPECT_EQ(a[1][2], -1);
    EXPECT_EQ(a[2][4], -5);
    EXPECT_EQ(a[1][1], 202);   // untouched between the steps

    // a((/4, 1, 3/), 2) through a vector subscript.
    const int32_t idx[] = {4, 1, 3};
    VectorSubscript vs(idx, 1);
    DopeVector<1> v(&a[1][0], 8);
    v.vector_dim(0, vs.record, 3, 8);
    // Expects 204 for the untouched A(4,2), then the 0 and -1 that the copy-out above put into
    // A(1,2) and A(3,2).
    auto *tv = static_cast<double *>(for_array_copy_in(v));
    ASSERT_NE(tv, nullptr);
    EXPECT_EQ(tv[0], 204);
    EXPECT_EQ(tv[1], 0);
    EXPECT_EQ(tv[2], -1);
    tv[0] = 7;
    for_array_copy_out(tv, v);
    EXPECT_EQ(a[1][3], 7);

    // Rows 1:0 make the section empty. The pointer is not checked; what matters is that the
    // copy-in and copy-out pair accepts zero elements.
    auto empty = whole.section({{{1, 0, 1}, {1, 4, 2}}});
    void *e = for_array_copy_in(empty);
    for_array_copy_out(e, empty);
}

// Every row loop (each element size, the steps with loops of their own and
// a general one, rows longer than a vector and with a tail): the copy-in
// holds the section's values in order, the copy-out writes them back and
// leaves the elements between alone.
TEST(CopyInOut, StridedRowsOfEveryLoop) {
    constexpr int64_t kRows = 3, kLen = 45;
    for (int64_t size : {1, 2, 4, 8, 16, 12})
        for (int64_t step : {2, 3, 4, 5})
            for (int64_t upper : {step * 3, kLen}) {
                SCOPED_TRACE("size " + std::to_string(size) + " step " + std::to_string(step) + " upper " +
                             std::to_string(upper));
                std::vector<unsigned char> a(static_cast<size_t>(kRows * kLen * size));
                // Multiplying by the odd 7 keeps the byte pattern from repeating within 256 bytes,
                // so a gather from a nearby wrong offset is caught.
                for (size_t b = 0; b < a.size(); ++b) a[b] = static_cast<unsigned char>(b * 7 + 1);
                const std::vector<unsigned char> original = a;
                auto whole = DopeVector<2>::whole(a.data(), size, {kLen, kRows});
                auto sec = whole.section({{{1, upper, step}, {1, kRows, 1}}});
                const int64_t per_row = (upper - 1) / step + 1;
                auto *t = static_cast<unsigned char *>(for_array_copy_in(sec));
                ASSERT_NE(t, nullptr);
                for (int64_t j = 0; j < kRows; ++j)
                    for (int64_t i = 0; i < per_row; ++i)
                        ASSERT_EQ(std::memcmp(t + (j * per_row + i) * size, &a[(j * kLen + i * step) * size],
                                              static_cast<size_t>(size)),
                                  0);
                // Complementing changes every byte, so an element that the copy-out misses cannot
                // match by chance.
                for (int64_t b = 0; b < kRows * per_row * size; ++b) t[b] = static_cast<unsigned char>(~t[b]);
                for_array_copy_out(t, sec);
                for (int64_t j = 0; j < kRows; ++j)
                    for (int64_t i = 0; i < kLen; ++i)
                        for (int64_t b = 0; b < size; ++b) {
                            const size_t at = static_cast<size_t>((j * kLen + i) * size + b);
                            // i counts from zero while upper is an inclusive bound counted from 1,
                            // hence i < upper. With step 4 and upper 12, i = 0, 4, 8 are in the
                            // section, and 12 is a multiple of the step but lies outside.
                            const bool in = i % step == 0 && i < upper;
                            ASSERT_EQ(a[at], in ? static_cast<unsigned char>(~original[at]) : original[at]);
                        }
            }
}

// A temporary of more than 4 MB, which the stride-2 gather fills with
// stores that bypass the cache: rows of 1001 values start at every
// alignment of the temporary, so each has a head and a tail.
TEST(CopyInOut, LargeStrideTwoSectionKeepsEveryValue) {
    // The temporary takes 530 * 1001 * 8 = 4,244,240 bytes, little more than the 4,194,304 of 4
    // MB. Lowering either size soon drops it below that mark, and the test would no longer cover
    // the large case.
    constexpr int64_t kLen = 2003, kCols = 530, kPerCol = 1001;
    std::vector<double> a(static_cast<size_t>(kLen * kCols));
    for (size_t k = 0; k < a.size(); ++k) a[k] = static_cast<double>(k);
    auto whole = DopeVector<2>::whole(a.data(), 8, {kLen, kCols});
    auto sec = whole.section({{{2, kLen, 2}, {1, kCols, 1}}});   // A(2:2003:2, :)
    auto *t = static_cast<double *>(for_array_copy_in(sec));
    ASSERT_NE(t, nullptr);
    for (int64_t j = 0; j < kCols; ++j)
        for (int64_t i = 0; i < kPerCol; ++i) ASSERT_EQ(t[j * kPerCol + i], static_cast<double>(j * kLen + 1 + 2 * i));
    // The section starts at index 1, so the array's single 0 is not in it and each negation really
    // changes a value.
    for (int64_t k = 0; k < kCols * kPerCol; ++k) t[k] = -t[k];
    for_array_copy_out(t, sec);
    for (int64_t j = 0; j < kCols; ++j)
        for (int64_t i = 0; i < kLen; ++i) {
            const double v = static_cast<double>(j * kLen + i);
            ASSERT_EQ(a[static_cast<size_t>(j * kLen + i)], i % 2 == 1 ? -v : v);
        }
}

TEST(IsoCBinding, AssociatedLocAndPointers) {
    int x = 0, y = 0;
    // px and px2 are separate variables holding the same address, so a match between them shows
    // that the stored addresses are compared, not the locations of the variables.
    void *null = nullptr, *px = &x, *px2 = &x, *py = &y;
    EXPECT_EQ(iso_c_binding_mp_c_associated_ptr_(&null, nullptr), 0);
    // Two null pointers are equal but still not associated. True is returned as -1, not 1.
    EXPECT_EQ(iso_c_binding_mp_c_associated_ptr_(&null, &null), 0);
    EXPECT_EQ(iso_c_binding_mp_c_associated_ptr_(&px, nullptr), -1);
    EXPECT_EQ(iso_c_binding_mp_c_associated_funptr_(&px, &px2), -1);
    EXPECT_EQ(iso_c_binding_mp_c_associated_ptr_(&px, &py), 0);
    EXPECT_EQ(iso_c_binding_mp_c_null_ptr_, nullptr);
    EXPECT_EQ(iso_c_binding_mp_c_null_funptr_, nullptr);
    void *r = nullptr;
    // The result goes through the first argument, whose address is also the return value.
    EXPECT_EQ(iso_c_binding_mp_c_loc_(&r, &x), &r);
    EXPECT_EQ(r, &x);
    void *word = nullptr;
    iso_c_binding_mp_c_f_pointer_scalar_(&px, &word);
    EXPECT_EQ(word, &x);

    // SHAPE (/3, 4/) of INTEGER(2), passed as a section with stride 2.
    int16_t shape_store[] = {3, 99, 4, 99};
    DopeVector<1> shape(shape_store, 2);
    // A stride of 4 over 2-byte values skips the 99s; reading the shape as packed would give the
    // extents 3 and 99.
    shape.dim(0, 2, 4);
    DopeVector<2> p(nullptr, 8, 0);
    EXPECT_EQ(c_f_pointer_set_desc2(&px, p, shape), 7u);
    EXPECT_EQ(p.get()->base, &x);
    EXPECT_EQ(p.get()->dim[0].extent, 3);
    EXPECT_EQ(p.get()->dim[1].extent, 4);
    // The element length 8 is the one p was built with, so columns are 3 * 8 = 24 bytes apart.
    EXPECT_EQ(p.get()->dim[1].stride, 24);
    EXPECT_EQ(p.get()->dim[1].lower, 1);
    // A negative extent in SHAPE must become 0. The values here are 8 bytes wide, matching the 8
    // variant of the call.
    int64_t neg[] = {-2, 5};
    DopeVector<1> shape8 = DopeVector<1>::whole(neg, 8, {2});
    c_f_pointer_set_desc8(&px, p, shape8);
    EXPECT_EQ(p.get()->dim[0].extent, 0);

    float f[15];
    EXPECT_EQ(c_array_len_private(DopeVector<2>::whole(f, 4, {3, 5})), 60u);
}

}  // namespace
