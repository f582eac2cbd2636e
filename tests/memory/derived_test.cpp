// Derived types with allocatable components, three levels deep, as compiled
// code lays them out: allocation (with a length parameter and an automatic
// component), SOURCE=, MOLD=, assignment, finalization order, deallocation.
// Under AddressSanitizer these also show no leak, double free or use after
// free.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "for_desc.h"
#include "kestrin.h"
#include "support/child.h"
#include "support/dope.h"

using kst::test::Components;
using kst::test::DopeVector;

namespace {

constexpr uint32_t kStat = 0x1;
using Dv0 = DopeVector<0>;
using Dv1 = DopeVector<1>;

// type leaf: real(8), allocatable :: v(:); integer(8) :: tag
constexpr size_t kLeafV = 0, kLeafTag = Dv1::bytes(), kLeaf = kLeafTag + 8;
// type mid(n): type(leaf), allocatable :: leaves(:); integer(8) :: id;
//              integer(4) :: n (len); character(len=n) :: label (automatic)
constexpr size_t kMidLeaves = 0, kMidId = Dv1::bytes(), kMidN = kMidId + 8, kMidLabel = kMidN + 8,
                 kMid = kMidLabel + Dv0::bytes();
// type top: type(mid), allocatable :: mids(:); type(leaf) :: emb; real(8), allocatable :: w(:)
constexpr size_t kTopMids = 0, kTopEmb = Dv1::bytes(), kTopW = kTopEmb + kLeaf, kTop = kTopW + Dv1::bytes();
constexpr int32_t kLabelLen = 6;

std::vector<std::string> events;
void leaf_final(void *p) {
    int64_t tag;
    std::memcpy(&tag, static_cast<char *>(p) + kLeafTag, 8);
    events.push_back("L" + std::to_string(tag));
}
void mid_final(void *p) {
    int64_t id;
    std::memcpy(&id, static_cast<char *>(p) + kMidId, 8);
    events.push_back("M" + std::to_string(id));
}
void top_final(void *d) {
    auto *dv = static_cast<dope_vector *>(d);
    events.push_back("T" + std::to_string(dv->dim[0].extent));
}

template <class T>
T &at(void *base, size_t offset) {
    return *reinterpret_cast<T *>(static_cast<char *>(base) + offset);
}
dope_vector *dv_at(void *base, size_t offset) { return reinterpret_cast<dope_vector *>(static_cast<char *>(base) + offset); }

// The type templates, default-initialization images and component lists
// that compiled code emits for the three types.
struct Types {
    dyn_type_info leaf_info{"leaf", nullptr, 0}, mid_info{"mid", nullptr, 0}, top_info{"top", nullptr, 0};
    alignas(8) unsigned char leaf_image[kLeaf] = {}, mid_image[kMid] = {}, top_image[kTop] = {};
    Components leaf_alloc{Components::entry(0, kLeafV)};
    Components leaf_params{Components::entry(0, reinterpret_cast<uint64_t>(leaf_image))};
    Dv0 label_t{nullptr, static_cast<uint64_t>(kLabelLen), DV_PDT_AUTOMATIC};
    Components mid_alloc{Components::entry(0, kMidLeaves)};
    Components mid_pdt{Components::entry(3, kMidLabel, label_t.get())};
    Components mid_params{Components::entry(0, reinterpret_cast<uint64_t>(mid_image)),
                          Components::value(3, kMidN, kLabelLen)};
    Components mid_final_list{Components::entry(0, kMidLeaves)};
    Dv0 emb_t{nullptr, kLeaf, DV_DEFINED | DV_NOT_DEALLOCATABLE};   // the embedded leaf
    Components top_alloc{Components::entry(0, kTopMids), Components::entry(1, kTopEmb, emb_t.get()),
                         Components::entry(0, kTopW)};
    Components top_params{Components::entry(0, reinterpret_cast<uint64_t>(top_image))};
    Components top_final_list{Components::entry(0, kTopMids), Components::entry(1, kTopEmb, emb_t.get())};

    template <int R>
    void leaf_ext(DopeVector<R> &d) {
        d.type(&leaf_info).alloc_components(leaf_alloc).type_params(leaf_params).final_proc(leaf_final);
    }
    template <int R>
    void mid_ext(DopeVector<R> &d) {
        d.type(&mid_info).alloc_components(mid_alloc).type_params(mid_params).param_components(mid_pdt.get());
        d.final_proc(mid_final).final_components(mid_final_list);
    }
    template <int R>
    void top_ext(DopeVector<R> &d) {
        d.type(&top_info).alloc_components(top_alloc).type_params(top_params).final_proc(top_final);
        d.final_components(top_final_list);
    }
    // Descriptors of unallocated components, as the images hold them.
    Dv1 real_array() { return Dv1(nullptr, 8, DV_ALLOCATABLE); }
    Dv1 leaf_array() {
        Dv1 d(nullptr, kLeaf, DV_ALLOCATABLE | DV_FINAL_ELEMENTAL);
        leaf_ext(d);
        return d;
    }
    Dv1 mid_array() {
        Dv1 d(nullptr, kMid, DV_ALLOCATABLE | DV_PDT_LIST | DV_FINAL_ELEMENTAL);
        mid_ext(d);
        return d;
    }
    Dv1 top_array() {
        Dv1 d(nullptr, kTop, DV_ALLOCATABLE | DV_FINAL_WHOLE);
        top_ext(d);
        return d;
    }

    Types() {
        leaf_ext(emb_t);
        real_array().store(leaf_image + kLeafV);
        leaf_array().store(mid_image + kMidLeaves);
        label_t.store(mid_image + kMidLabel);
        mid_array().store(top_image + kTopMids);
        std::memcpy(top_image + kTopEmb, leaf_image, kLeaf);
        real_array().store(top_image + kTopW);
    }
};

// ALLOCATE (d(n)) of a component array through the parameterized-type entry.
void allocate(dope_vector *d, int64_t n) {
    d->dim[0] = dv_dim{n, static_cast<int64_t>(d->elem_len), 1};
    ASSERT_EQ(for_alloc_pdtlen(d, nullptr, kStat), 0);
    ASSERT_NE(d->base, nullptr);
}

int64_t next_tag = 1;

void fill_leaf(char *leaf, int64_t nv) {
    allocate(dv_at(leaf, kLeafV), nv);
    auto *v = static_cast<double *>(dv_at(leaf, kLeafV)->base);
    at<int64_t>(leaf, kLeafTag) = next_tag++;
    for (int64_t i = 0; i < nv; ++i) v[i] = static_cast<double>(at<int64_t>(leaf, kLeafTag) * 100 + i);
}

// A top array of nt elements, each with nm mids of nl leaves of 3 values.
void build(dope_vector *top, int64_t nt, int64_t nm, int64_t nl) {
    allocate(top, nt);
    for (int64_t t = 0; t < nt; ++t) {
        char *te = static_cast<char *>(top->base) + t * kTop;
        dope_vector *mids = dv_at(te, kTopMids);
        allocate(mids, nm);
        for (int64_t m = 0; m < nm; ++m) {
            char *me = static_cast<char *>(mids->base) + m * kMid;
            at<int64_t>(me, kMidId) = next_tag++;
            std::memcpy(dv_at(me, kMidLabel)->base, "label!", kLabelLen);
            dope_vector *leaves = dv_at(me, kMidLeaves);
            allocate(leaves, nl);
            for (int64_t l = 0; l < nl; ++l) fill_leaf(static_cast<char *>(leaves->base) + l * kLeaf, 3);
        }
        fill_leaf(te + kTopEmb, 5);
        allocate(dv_at(te, kTopW), 2);
    }
}

// Every level of a and b equal in value and disjoint in storage.
void expect_deep_equal(const dope_vector *a, const dope_vector *b, size_t elem, int level);

void expect_leaf(const char *a, const char *b) {
    const dope_vector *va = dv_at(const_cast<char *>(a), kLeafV), *vb = dv_at(const_cast<char *>(b), kLeafV);
    EXPECT_EQ(at<int64_t>(const_cast<char *>(a), kLeafTag), at<int64_t>(const_cast<char *>(b), kLeafTag));
    ASSERT_EQ(va->flags & DV_DEFINED, vb->flags & DV_DEFINED);
    if (!(va->flags & DV_DEFINED)) return;
    ASSERT_NE(va->base, vb->base);
    ASSERT_EQ(va->dim[0].extent, vb->dim[0].extent);
    EXPECT_EQ(std::memcmp(va->base, vb->base, 8 * va->dim[0].extent), 0);
}

void expect_deep_equal(const dope_vector *a, const dope_vector *b, size_t elem, int level) {
    ASSERT_TRUE(a->flags & DV_DEFINED);
    ASSERT_TRUE(b->flags & DV_DEFINED);
    ASSERT_NE(a->base, b->base);
    ASSERT_EQ(a->dim[0].extent, b->dim[0].extent);
    for (int64_t i = 0; i < a->dim[0].extent; ++i) {
        char *ea = static_cast<char *>(a->base) + i * elem, *eb = static_cast<char *>(b->base) + i * elem;
        if (level == 2) {
            expect_leaf(ea, eb);
        } else if (level == 1) {
            EXPECT_EQ(at<int64_t>(ea, kMidId), at<int64_t>(eb, kMidId));
            ASSERT_NE(dv_at(ea, kMidLabel)->base, dv_at(eb, kMidLabel)->base);
            EXPECT_EQ(std::memcmp(dv_at(eb, kMidLabel)->base, "label!", kLabelLen), 0);
            EXPECT_EQ(at<int32_t>(eb, kMidN), kLabelLen);
            expect_deep_equal(dv_at(ea, kMidLeaves), dv_at(eb, kMidLeaves), kLeaf, 2);
        } else {
            expect_deep_equal(dv_at(ea, kTopMids), dv_at(eb, kTopMids), kMid, 1);
            expect_leaf(ea + kTopEmb, eb + kTopEmb);
            ASSERT_NE(dv_at(ea, kTopW)->base, dv_at(eb, kTopW)->base);
        }
    }
}

void release(dope_vector *top) {
    ASSERT_EQ(for_deallocate_all(top, top->base, kStat), 0);
    EXPECT_EQ(top->base, nullptr);
    EXPECT_EQ(top->flags & DV_DEFINED, 0u);
}

class Nested : public ::testing::Test {
protected:
    Types types;
    Dv1 src = types.top_array();
    Dv1 dst = types.top_array();
    void SetUp() override {
        events.clear();
        next_tag = 1;
        build(src, 2, 2, 2);
    }
    void TearDown() override {
        if (src.get()->flags & DV_DEFINED) release(src);
        if (dst.get()->flags & DV_DEFINED) release(dst);
    }
};

TEST_F(Nested, AllocateSetsLengthParameterAndAutomaticComponent) {
    char *t0 = static_cast<char *>(src.get()->base);
    char *m0 = static_cast<char *>(dv_at(t0, kTopMids)->base);
    EXPECT_EQ(at<int32_t>(m0, kMidN), kLabelLen);
    EXPECT_EQ(dv_at(m0, kMidLabel)->elem_len, static_cast<uint64_t>(kLabelLen));
    EXPECT_TRUE(dv_at(m0, kMidLabel)->flags & DV_DEFINED);
}

TEST_F(Nested, SourceCopiesEveryLevel) {
    ASSERT_EQ(for_alloc_copy(src, src.get()->base, dst, nullptr, kStat), 0);
    expect_deep_equal(src, dst, kTop, 0);
    EXPECT_EQ(dst.get()->dim[0].lower, 1);
    // A second SOURCE= into the allocated array is refused.
    EXPECT_EQ(for_alloc_copy(src, src.get()->base, dst, dst.get()->base, kStat), 151);
}

TEST_F(Nested, SourceFromAScalarGivesEachElementItsOwnComponents) {
    Dv0 scalar(src.get()->base, kTop, DV_DEFINED | DV_NOT_DEALLOCATABLE);
    types.top_ext(scalar);
    dst.dim(0, 5, kTop);
    ASSERT_EQ(for_alloc_copy(scalar, src.get()->base, dst, nullptr, kStat), 0);
    ASSERT_EQ(dst.get()->dim[0].extent, 5);
    std::vector<void *> seen;
    for (int i = 0; i < 5; ++i) {
        char *e = static_cast<char *>(dst.get()->base) + i * kTop;
        for (void *p : seen) ASSERT_NE(p, dv_at(e, kTopMids)->base);
        seen.push_back(dv_at(e, kTopMids)->base);
        expect_deep_equal(dv_at(src.get()->base, kTopMids), dv_at(e, kTopMids), kMid, 1);
    }
}

TEST_F(Nested, SourceSectionGetsLowerBoundsOneAndContiguousStrides) {
    src.get()->dim[0].lower = 7;
    ASSERT_EQ(for_alloc_copy(src, src.get()->base, dst, nullptr, kStat), 0);
    EXPECT_EQ(dst.get()->dim[0].lower, 7);   // a contiguous source keeps its bounds
    release(dst);
    // Every second element: a non-contiguous section.
    Dv1 sec = types.top_array();
    sec.base(src.get()->base).flags(DV_DEFINED | DV_FINAL_WHOLE).dim(0, 1, 2 * kTop, 3);
    ASSERT_EQ(for_alloc_copy(sec, sec.get()->base, dst, nullptr, kStat), 0);
    EXPECT_EQ(dst.get()->dim[0].lower, 1);
    EXPECT_EQ(dst.get()->dim[0].stride, static_cast<int64_t>(kTop));
    EXPECT_TRUE(dst.get()->flags & DV_CONTIGUOUS);
}

TEST_F(Nested, MoldLeavesComponentsUnallocated) {
    ASSERT_EQ(for_alloc_mold(src, src.get()->base, dst, nullptr, kStat), 0);
    ASSERT_EQ(dst.get()->dim[0].extent, 2);
    for (int i = 0; i < 2; ++i) {
        char *e = static_cast<char *>(dst.get()->base) + i * kTop;
        EXPECT_EQ(dv_at(e, kTopMids)->base, nullptr);
        EXPECT_FALSE(dv_at(e, kTopMids)->flags & DV_DEFINED);
        EXPECT_EQ(dv_at(e, kTopW)->base, nullptr);
        EXPECT_EQ(dv_at(e + kTopEmb, kLeafV)->base, nullptr);   // inside the embedded leaf too
        EXPECT_EQ(at<int64_t>(e + kTopEmb, kLeafTag), 0);       // default-initialized
    }
}

TEST_F(Nested, AssignmentReallocatesOrReuses) {
    build(dst, 3, 1, 1);   // another count: freed with its components, reallocated
    ASSERT_EQ(for_alloc_assign(src, src.get()->base, dst, dst.get()->base, kStat), 0);
    expect_deep_equal(src, dst, kTop, 0);

    // Same count and length: the storage stays, components are copied anew.
    void *storage = dst.get()->base;
    char *s0 = static_cast<char *>(src.get()->base);
    at<int64_t>(s0 + kTopEmb, kLeafTag) = 999;
    ASSERT_EQ(for_alloc_assign_v2(src, src.get()->base, dst, dst.get()->base, kStat), 0);
    EXPECT_EQ(dst.get()->base, storage);
    expect_deep_equal(src, dst, kTop, 0);

    // An allocated destination keeps its own bounds.
    dst.get()->dim[0].lower = 5;
    ASSERT_EQ(for_alloc_assign(src, src.get()->base, dst, dst.get()->base, kStat), 0);
    EXPECT_EQ(dst.get()->dim[0].lower, 5);
    EXPECT_EQ(dst.get()->base, storage);

    // A scalar assigned to the array is repeated into every element.
    Dv0 scalar(s0, kTop, DV_DEFINED | DV_NOT_DEALLOCATABLE);
    types.top_ext(scalar);
    ASSERT_EQ(for_alloc_assign(scalar, s0, dst, dst.get()->base, kStat), 0);
    for (int i = 0; i < 2; ++i) {
        char *e = static_cast<char *>(dst.get()->base) + i * kTop;
        EXPECT_EQ(at<int64_t>(e + kTopEmb, kLeafTag), 999);
        expect_deep_equal(dv_at(s0, kTopMids), dv_at(e, kTopMids), kMid, 1);
    }

    // An unallocated source leaves the destination unallocated.
    Dv1 none = types.top_array();
    ASSERT_EQ(for_alloc_assign(none, nullptr, dst, dst.get()->base, kStat), 0);
    EXPECT_FALSE(dst.get()->flags & DV_DEFINED);
    EXPECT_EQ(dst.get()->base, nullptr);
}

TEST_F(Nested, PrivateCopyHasTheShapeWithoutTheValues) {
    ASSERT_EQ(for_alloc_private(src, src.get()->base, dst, nullptr, kStat), 0);
    char *s0 = static_cast<char *>(src.get()->base), *d0 = static_cast<char *>(dst.get()->base);
    EXPECT_EQ(at<int64_t>(d0 + kTopEmb, kLeafTag), 0);   // default-initialized, not copied
    dope_vector *sm = dv_at(s0, kTopMids), *dm = dv_at(d0, kTopMids);
    ASSERT_TRUE(dm->flags & DV_DEFINED);
    EXPECT_NE(dm->base, sm->base);
    EXPECT_EQ(dm->dim[0].extent, sm->dim[0].extent);
    EXPECT_EQ(at<int64_t>(dm->base, kMidId), 0);
    // A private copy into an allocated destination is an internal error.
    EXPECT_EQ(for_alloc_private(src, src.get()->base, dst, dst.get()->base, kStat), 8);
}

TEST_F(Nested, NotDeallocatableObjectKeepsItsStorageLosesItsComponents) {
    alignas(8) unsigned char obj[kLeaf];
    std::memcpy(obj, types.leaf_image, kLeaf);
    fill_leaf(reinterpret_cast<char *>(obj), 4);
    Dv0 t(obj, kLeaf, DV_DEFINED | DV_NOT_DEALLOCATABLE);
    types.leaf_ext(t);
    ASSERT_EQ(for_dealloc_all_nocheck(t, obj, kStat), 0);
    EXPECT_EQ(dv_at(obj, kLeafV)->base, nullptr);
    EXPECT_FALSE(dv_at(obj, kLeafV)->flags & DV_DEFINED);
    EXPECT_TRUE(t.get()->flags & DV_DEFINED);
}

TEST_F(Nested, FinalizationInTheStandardOrder) {
    for_finalize(src, src.get()->base);
    // The type's own procedure on the whole array, then each element's
    // components: the mids (their own procedure over all elements, then their
    // leaves element by element), then the embedded leaf.
    const std::vector<std::string> want = {"T2", "M1", "M4", "L2", "L3", "L5", "L6", "L7",
                                           "M8", "M11", "L9", "L10", "L12", "L13", "L14"};
    EXPECT_EQ(events, want);
    EXPECT_TRUE(src.get()->flags & DV_DEFINED);   // the descriptor is as it was
}

TEST_F(Nested, ErrorsOfTheCopyEntries) {
    Dv1 none = types.top_array();
    EXPECT_EQ(for_alloc_copy(none, nullptr, dst, nullptr, kStat), 190);
    // A pointer destination that is not associated.
    Dv1 ptr = types.top_array();
    ptr.flags(DV_FINAL_WHOLE);
    EXPECT_EQ(for_alloc_assign(src, src.get()->base, ptr, nullptr, kStat), 122);
    Dv0 scalar(src.get()->base, kTop, DV_DEFINED);
    types.top_ext(scalar);
    EXPECT_EQ(for_alloc_assign(scalar, src.get()->base, dst, nullptr, kStat), 123);
    // Types whose roots differ; not with bit 12.
    Dv1 other = types.top_array();
    dyn_type_info other_info{"other", nullptr, 0};
    other.type(&other_info);
    EXPECT_EQ(for_alloc_assign(src, src.get()->base, other, nullptr, kStat), 189);
    other.flags(other.get()->flags | DV_NO_TYPE_CHECK);
    EXPECT_EQ(for_alloc_assign(src, src.get()->base, other, nullptr, kStat), 0);
    release(other);
    // Bad descriptors: a rank out of range, an element length past 2^63.
    Dv1 bad = types.top_array();
    bad.get()->rank = 40;
    EXPECT_EQ(for_alloc_copy(src, src.get()->base, bad, nullptr, kStat), 8);
    EXPECT_EQ(for_deallocate_all(bad, nullptr, kStat), 8);
    bad.get()->rank = 1;
    bad.elem_len(UINT64_C(1) << 63);
    EXPECT_EQ(for_alloc_copy(bad, src.get()->base, dst, nullptr, kStat), 8);
    // DEALLOCATE of an unallocated array, of one not allocated by ALLOCATE.
    EXPECT_EQ(for_deallocate_all(dst, nullptr, kStat), 153);
    EXPECT_EQ(for_deallocate_all(src, src.get()->base, 0x4 | kStat), 173);
    EXPECT_TRUE(src.get()->flags & DV_DEFINED);   // nothing was freed
    EXPECT_TRUE(dv_at(static_cast<char *>(src.get()->base) + kTopEmb, kLeafV)->flags & DV_DEFINED);
}

TEST_F(Nested, FailedCopyLeavesNothingAliasedOrLeaked) {
    // The second element's w claims more bytes than 64 bits hold: the copy
    // fails there with STAT=, after the first element's components.
    char *s1 = static_cast<char *>(src.get()->base) + kTop;
    dope_vector *w = dv_at(s1, kTopW);
    const dv_dim saved = w->dim[0];
    w->dim[0].extent = INT64_C(1) << 62;
    EXPECT_EQ(for_alloc_copy(src, src.get()->base, dst, nullptr, kStat), 179);
    w->dim[0] = saved;
    ASSERT_TRUE(dst.get()->flags & DV_DEFINED);
    char *d1 = static_cast<char *>(dst.get()->base) + kTop;
    EXPECT_EQ(dv_at(d1, kTopW)->base, nullptr);
    for (size_t off : {kTopMids, kTopW}) EXPECT_NE(dv_at(d1, off)->base, dv_at(s1, off)->base);
    // The destination frees only what it owns.
}

TEST_F(Nested, RefusedDeallocationLeavesNoFreedBlockBehind) {
    // DEALLOCATE of storage that ALLOCATE did not give (a pointer to a
    // TARGET) is refused after the components are freed: the object stays,
    // so its components must no longer point at their blocks, or the next
    // DEALLOCATE frees them again.
    constexpr uint32_t kCannot = 0x4;
    char *storage = static_cast<char *>(src.get()->base);
    EXPECT_EQ(for_dealloc_all_nocheck(src, storage, kCannot | kStat), 173);
    for (int e = 0; e < 2; ++e) {
        char *el = storage + e * kTop;
        for (size_t off : {kTopMids, kTopW}) {
            EXPECT_EQ(dv_at(el, off)->base, nullptr) << e << " " << off;
            EXPECT_FALSE(dv_at(el, off)->flags & DV_DEFINED) << e << " " << off;
        }
        EXPECT_EQ(dv_at(el + kTopEmb, kLeafV)->base, nullptr) << e;
    }
    // The storage itself is still ours to free, once.
    EXPECT_EQ(for_dealloc_allocatable(storage, kStat), 0);
}

TEST_F(Nested, CorruptComponentStopsDeallocationWithNoFreedBlockReachable) {
    // A corrupt descriptor met after other components were freed: DEALLOCATE
    // fails and keeps the object, so each component freed before it must be
    // unallocated by then.  Mended and deallocated again, every block is
    // freed once (AddressSanitizer sees a second free, LeakSanitizer a lost one).
    struct Site {
        const char *name;
        dope_vector *(*find)(char *top);
    };
    const Site sites[] = {
        {"w of the second element", [](char *top) { return dv_at(top + kTop, kTopW); }},
        {"v of a leaf two levels down",
         [](char *top) {
             char *mid = static_cast<char *>(dv_at(top + kTop, kTopMids)->base);
             return dv_at(static_cast<char *>(dv_at(mid, kMidLeaves)->base) + kLeaf, kLeafV);
         }},
    };
    struct Damage {
        const char *name;
        void (*apply)(dope_vector *);
    };
    const Damage damages[] = {
        {"rank", [](dope_vector *d) { d->rank = 40; }},
        {"corank", [](dope_vector *d) { d->corank = -1; }},
        {"element length", [](dope_vector *d) { d->elem_len = UINT64_MAX; }},
    };
    for (const Site &site : sites) {
        for (const Damage &damage : damages) {
            SCOPED_TRACE(std::string(site.name) + ", " + damage.name);
            if (!(src.get()->flags & DV_DEFINED)) build(src, 2, 2, 2);
            char *storage = static_cast<char *>(src.get()->base);
            dope_vector *bad = site.find(storage);
            alignas(8) unsigned char saved[Dv1::bytes()];
            std::memcpy(saved, bad, sizeof saved);
            damage.apply(bad);
            EXPECT_EQ(for_deallocate_all(src, storage, kStat), 8);
            std::memcpy(bad, saved, sizeof saved);
            ASSERT_TRUE(src.get()->flags & DV_DEFINED);
            ASSERT_EQ(src.get()->base, storage);
            // The first element was walked whole.
            for (size_t off : {kTopMids, kTopW}) {
                EXPECT_EQ(dv_at(storage, off)->base, nullptr) << off;
                EXPECT_FALSE(dv_at(storage, off)->flags & DV_DEFINED) << off;
            }
            EXPECT_EQ(dv_at(storage + kTopEmb, kLeafV)->base, nullptr);
            release(src);
        }
    }
}

// type holder: type(leaf), allocatable :: s (a scalar held through its
// pointer word).  Copied, finalized and freed through that word.
TEST(PointerWordComponent, CopiedFinalizedAndFreed) {
    events.clear();
    next_tag = 50;
    Types types;
    Dv0 s_t(nullptr, kLeaf, DV_DEFINED | DV_POINTER_WORD | DV_ALLOCATABLE);
    types.leaf_ext(s_t);
    Components list{Components::entry(2, 0, s_t.get())};
    Dv0 src(nullptr, 8, DV_ALLOCATABLE), dst(nullptr, 8, DV_ALLOCATABLE);
    for (Dv0 *d : {&src, &dst}) d->type(&types.leaf_info).alloc_components(list).final_components(list);
    ASSERT_EQ(for_alloc_pdtlen(src, nullptr, kStat), 0);
    void **word = static_cast<void **>(src.get()->base);
    *word = nullptr;
    ASSERT_EQ(for_alloc_pdtlen(s_t, word, kStat), 0);   // ALLOCATE (x%s)
    ASSERT_NE(*word, nullptr);
    fill_leaf(static_cast<char *>(*word), 3);

    ASSERT_EQ(for_alloc_copy(src, src.get()->base, dst, nullptr, kStat), 0);
    void *copy = *static_cast<void **>(dst.get()->base);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, *word);
    expect_leaf(static_cast<char *>(*word), static_cast<char *>(copy));
    EXPECT_EQ(s_t.get()->flags, DV_DEFINED | DV_POINTER_WORD | DV_ALLOCATABLE);   // the template is untouched

    for_finalize(dst, dst.get()->base);
    EXPECT_EQ(events, std::vector<std::string>{"L50"});
    for (Dv0 *d : {&src, &dst}) {
        ASSERT_EQ(for_deallocate_all(*d, d->get()->base, kStat), 0);
        EXPECT_EQ(d->get()->base, nullptr);
    }
}

// type holder: class(leaf), allocatable :: p (its own descriptor lies in
// the element).
TEST(PolymorphicComponent, CopiedFinalizedAndFreed) {
    events.clear();
    next_tag = 70;
    Types types;
    Dv0 p_t(nullptr, kLeaf, DV_POLYMORPHIC | DV_ALLOCATABLE);
    types.leaf_ext(p_t);
    Components list{Components::entry(2, 0, p_t.get())};
    constexpr size_t kHolder = 48;
    Dv0 src(nullptr, kHolder, DV_ALLOCATABLE), dst(nullptr, kHolder, DV_ALLOCATABLE);
    for (Dv0 *d : {&src, &dst}) d->type(&types.leaf_info).alloc_components(list).final_components(list);
    ASSERT_EQ(for_alloc_pdtlen(src, nullptr, kStat), 0);
    auto *own = static_cast<dope_vector *>(src.get()->base);
    std::memset(own, 0, kHolder);
    own->elem_len = kLeaf;
    own->flags = DV_ALLOCATABLE;
    ASSERT_EQ(for_alloc_pdtlen(p_t, own, kStat), 0);   // ALLOCATE (x%p)
    ASSERT_TRUE(own->flags & DV_DEFINED);
    fill_leaf(static_cast<char *>(own->base), 2);

    ASSERT_EQ(for_alloc_copy(src, src.get()->base, dst, nullptr, kStat), 0);
    auto *copy = static_cast<dope_vector *>(dst.get()->base);
    ASSERT_TRUE(copy->flags & DV_DEFINED);
    ASSERT_NE(copy->base, own->base);
    expect_leaf(static_cast<char *>(own->base), static_cast<char *>(copy->base));

    for_finalize(dst, dst.get()->base);
    EXPECT_EQ(events, std::vector<std::string>{"L70"});
    for (Dv0 *d : {&src, &dst}) ASSERT_EQ(for_deallocate_all(*d, d->get()->base, kStat), 0);
}

TEST(Finalize, ParentAfterComponentsAndUnallocatedSkipped) {
    events.clear();
    // type, extends(leaf) :: child; final on both; a leaf component too.
    Types types;
    alignas(8) unsigned char obj[kLeaf + kLeaf] = {};
    at<int64_t>(obj, kLeafTag) = 7;           // the parent part
    at<int64_t>(obj, kLeaf + kLeafTag) = 8;   // the component
    Components comps{Components::entry(1, kLeaf, types.emb_t.get())};
    Components parent{Components::entry(1, 0, types.emb_t.get())};
    Dv0 child(nullptr, 2 * kLeaf, DV_DEFINED);
    child.final_proc([](void *) { events.push_back("C"); }).final_components(comps).parent_final(parent);
    for_finalize(child, obj);
    EXPECT_EQ(events, (std::vector<std::string>{"C", "L8", "L7"}));

    events.clear();
    Dv1 none = types.leaf_array();
    for_finalize(none, nullptr);
    EXPECT_TRUE(events.empty());
}

TEST(DefaultInit, VectorSubscriptedSectionAndParameterizedBytesUntouched) {
    Types types;
    alignas(8) unsigned char mids[5][kMid];
    std::memset(mids, 0x5A, sizeof mids);
    const int32_t idx[] = {4, 1, 3};
    kst::test::VectorSubscript vs(idx, 1);
    Dv1 sec(mids, kMid, DV_DEFINED | DV_NOT_DEALLOCATABLE | DV_PDT_LIST);
    types.mid_ext(sec);
    sec.vector_dim(0, vs.record, 3, kMid);
    for_default_init(sec, mids);
    for (int i : {0, 2, 3}) {
        EXPECT_EQ(at<int64_t>(mids[i], kMidId), 0) << i;
        EXPECT_EQ(mids[i][kMidLabel], 0x5A) << i;   // the parameterized component is left alone
    }
    for (int i : {1, 4}) EXPECT_EQ(mids[i][kMidId], 0x5A) << i;
}

TEST(DefinedAssignment, ComponentProcedureIsCalled) {
    // type holder: type(leaf) :: c (with a defined assignment); integer(8) :: k
    static int calls;
    calls = 0;
    Types types;
    uint64_t record[7] = {0, 0, 1, 0, 0, 0, reinterpret_cast<uint64_t>(types.emb_t.get())};
    record[3] = reinterpret_cast<uint64_t>(+[](void *l, void *r) {
        ++calls;
        std::memcpy(l, r, kLeafTag);
        at<int64_t>(l, kLeafTag) = -at<int64_t>(r, kLeafTag);
    });
    Components da{Components::entry(4, 0, record)};
    Components params{Components::entry(5, reinterpret_cast<uint64_t>(da.get()))};
    alignas(8) unsigned char a[kLeaf + 8] = {}, b[kLeaf + 8] = {};
    at<int64_t>(a, kLeafTag) = 5;
    at<int64_t>(a, kLeaf) = 11;
    Dv0 sa(a, kLeaf + 8, DV_DEFINED | DV_NOT_DEALLOCATABLE), sb(b, kLeaf + 8, DV_DEFINED | DV_NOT_DEALLOCATABLE);
    for (Dv0 *d : {&sa, &sb}) d->type(&types.leaf_info).type_params(params);
    ASSERT_EQ(for_alloc_assign(sa, a, sb, b, kStat), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(at<int64_t>(b, kLeafTag), -5);   // through the procedure
    EXPECT_EQ(at<int64_t>(b, kLeaf), 11);      // intrinsic for the rest
}

// type holder: type(leaf), allocatable :: c, whose type has a defined
// assignment: the destination component gets storage, then the procedure runs.
TEST(DefinedAssignment, AllocatableComponentGetsStorageThenTheCall) {
    static int calls;
    calls = 0;
    Types types;
    Dv0 c_t(nullptr, kLeaf, DV_DEFINED | DV_POINTER_WORD | DV_ALLOCATABLE);
    types.leaf_ext(c_t);
    constexpr uint64_t kWholeAllocatable = 0x8 | 0x10;
    uint64_t record[7] = {kWholeAllocatable, 0, 0, 0, 0, 0, reinterpret_cast<uint64_t>(c_t.get())};
    record[3] = reinterpret_cast<uint64_t>(+[](void *l, void *r) {
        ++calls;
        at<int64_t>(l, kLeafTag) = at<int64_t>(r, kLeafTag) + 1000;
    });
    Components da{Components::entry(4, 0, record)};
    Components params{Components::entry(5, reinterpret_cast<uint64_t>(da.get()))};
    Components alloc{Components::entry(2, 0, c_t.get())};
    alignas(8) void *a = nullptr, *b = nullptr;   // the holders: one pointer word each
    Dv0 sa(&a, 8, DV_DEFINED | DV_NOT_DEALLOCATABLE), sb(&b, 8, DV_DEFINED | DV_NOT_DEALLOCATABLE);
    for (Dv0 *d : {&sa, &sb}) d->type(&types.leaf_info).type_params(params).alloc_components(alloc);
    ASSERT_EQ(for_alloc_pdtlen(c_t, &a, kStat), 0);
    at<int64_t>(a, kLeafTag) = 5;

    ASSERT_EQ(for_alloc_assign(sa, &a, sb, &b, kStat), 0);
    EXPECT_EQ(calls, 1);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b, a);
    EXPECT_EQ(at<int64_t>(b, kLeafTag), 1005);
    for (Dv0 *d : {&sa, &sb}) ASSERT_EQ(for_dealloc_all_nocheck(*d, d->get()->base, kStat), 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
}

}  // namespace

// b = a for 100 elements of type t (real(8), allocatable :: x(:);
// integer, allocatable :: k(:)), enough that the copy and the release take
// their path for many blocks: every element's arrays get storage of their
// own, 32-byte aligned, with the values (sizes from 0 to past the kept-block
// sizes, an unallocated one included); a single component is then
// deallocated on its own, the rest by DEALLOCATE (b).
TEST(ManyElements, AssignmentGivesEveryComponentItsOwnStorage) {
    constexpr int64_t kN = 100;
    constexpr size_t kX = 0, kK = Dv1::bytes(), kElem = 2 * Dv1::bytes();
    Components list{Components::entry(0, kX), Components::entry(0, kK)};
    dyn_type_info info{"t", nullptr, 0};
    std::vector<unsigned char> data(kN * kElem);
    std::vector<std::vector<double>> xs(kN);
    std::vector<std::vector<int32_t>> ks(kN);
    // Every count of 0 to 19 values, then counts up to 299.
    auto extent_x = [](int64_t i) { return i < 20 ? i : (i * 37) % 300; };
    for (int64_t i = 0; i < kN; ++i) {
        xs[i].resize(static_cast<size_t>(extent_x(i)) + 1);
        for (size_t v = 0; v < xs[i].size(); ++v) xs[i][v] = static_cast<double>(i * 1000 + v);
        ks[i] = {static_cast<int32_t>(i), -static_cast<int32_t>(i)};
        auto x = Dv1::whole(xs[i].data(), 8, {extent_x(i)});
        x.flags(DV_DEFINED | DV_CONTIGUOUS | DV_ALLOCATABLE);
        x.store(&data[i * kElem + kX]);
        auto k = Dv1::whole(ks[i].data(), 4, {2});
        k.flags(i % 7 == 3 ? DV_ALLOCATABLE : DV_DEFINED | DV_CONTIGUOUS | DV_ALLOCATABLE);
        k.store(&data[i * kElem + kK]);
    }
    auto src = Dv1::whole(data.data(), kElem, {kN});
    src.flags(DV_DEFINED | DV_CONTIGUOUS | DV_ALLOCATABLE).type(&info).alloc_components(list);
    Dv1 dst(nullptr, kElem, DV_ALLOCATABLE);
    dst.type(&info).alloc_components(list).dim(0, kN, kElem);

    ASSERT_EQ(for_alloc_assign(src, src.get()->base, dst, nullptr, kStat), 0);
    auto *b = static_cast<char *>(dst.get()->base);
    ASSERT_NE(b, nullptr);
    for (int64_t i = 0; i < kN; ++i) {
        SCOPED_TRACE("element " + std::to_string(i));
        const dope_vector *x = dv_at(b + i * kElem, kX);
        const dope_vector *k = dv_at(b + i * kElem, kK);
        ASSERT_TRUE(x->flags & DV_DEFINED);
        ASSERT_NE(x->base, nullptr);
        EXPECT_NE(x->base, static_cast<void *>(xs[i].data()));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(x->base) % 32, 0u);
        EXPECT_EQ(std::memcmp(x->base, xs[i].data(), static_cast<size_t>(extent_x(i)) * 8), 0);
        if (i % 7 == 3) {
            EXPECT_FALSE(k->flags & DV_DEFINED);
            continue;
        }
        ASSERT_NE(k->base, nullptr);
        EXPECT_NE(k->base, static_cast<void *>(ks[i].data()));
        EXPECT_EQ(static_cast<const int32_t *>(k->base)[0], i);
        EXPECT_EQ(static_cast<const int32_t *>(k->base)[1], -i);
    }
    // DEALLOCATE (b(5)%x), then the whole of b.
    dope_vector *x5 = dv_at(b + 5 * kElem, kX);
    EXPECT_EQ(for_dealloc_allocatable(x5->base, kStat), 0);
    x5->base = nullptr;
    x5->flags &= ~DV_DEFINED;
    EXPECT_EQ(for_deallocate_all(dst, dst.get()->base, kStat), 0);
    EXPECT_EQ(dst.get()->base, nullptr);
    // The source is untouched.
    EXPECT_EQ(dv_at(data.data() + 5 * kElem, kX)->base, static_cast<void *>(xs[5].data()));
}
