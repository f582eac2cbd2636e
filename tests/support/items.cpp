/*
 * Builds two streams side by side: a type byte and a form byte per item in desc_, and the item's
 * 64-bit words, if it has any, in args_. The builders return the stream, so calls chain in item
 * order. Pointers are stored as plain words, so what they point to must outlive the stream's use.
 * parts_ holds the offsets where each call's share begins; take cursors after the last item, as
 * growth can move either vector.
 */
#include "support/items.h"

#include <cstring>
#include <stdexcept>

namespace kst::test {

// Also sets the limit value() checks: a type of w words carries at most 8 * w bytes, so type 50
// takes up to 16.
int inline_words(uint8_t type) {
    switch (type) {
    case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12:
    case 13: case 14: case 15: case 16: case 17:
    case 25: case 26: case 28: case 29: case 31: case 45: case 46: case 48:
        return 1;
    case 40: case 42: case 43: case 44: case 50:
        return 2;
    case 52:
        return 4;
    default:
        return -1;
    }
}

ItemStream::ItemStream() {
    // Non-null cursors even for a list that holds only its terminator.
    desc_.reserve(64);
    args_.reserve(64);
    parts_.push_back({0, 0});
}

void ItemStream::put(uint8_t type, uint8_t form, std::initializer_list<uint64_t> words) {
    desc_.push_back(type);
    desc_.push_back(form);
    args_.insert(args_.end(), words);
}

ItemStream &ItemStream::raw(uint8_t type, uint8_t form, std::initializer_list<uint64_t> words) {
    put(type, form, words);
    return *this;
}

ItemStream &ItemStream::value(uint8_t type, const void *bytes, size_t n) {
    int words = inline_words(type);
    // Checked before either vector changes, so a throw leaves the stream as it was.
    if (words < 0 || n > static_cast<size_t>(words) * 8)
        throw std::logic_error("ItemStream::value: type cannot carry this value inline");
    desc_.push_back(type);
    desc_.push_back(IO_FORM_VALUE);
    size_t at = args_.size();
    // New words start as zero, so bytes beyond n are defined. With type 7 and the two bytes FE FF
    // the word first reads 0xFFFE; the sign bit in the last byte then fills bits 16 to 63, giving
    // -2.
    args_.resize(at + static_cast<size_t>(words), 0);
    std::memcpy(args_.data() + at, bytes, n);
    // Integers narrower than a word are sign-extended, as a value word reads
    // the same whatever width the reader takes.
    if (n < 8 && n > 0 && type >= 5 && type <= 11 && (type & 1) &&
        (static_cast<const uint8_t *>(bytes)[n - 1] & 0x80))
        args_[at] |= ~uint64_t{0} << (8 * n);
    return *this;
}

ItemStream &ItemStream::addr(uint8_t type, const void *p, uint8_t form) {
    put(type, form, {reinterpret_cast<uint64_t>(p)});
    return *this;
}

ItemStream &ItemStream::len_addr(uint8_t type, int64_t len, const void *p) {
    put(type, IO_FORM_LEN_ADDR, {static_cast<uint64_t>(len), reinterpret_cast<uint64_t>(p)});
    return *this;
}

ItemStream &ItemStream::contig(uint8_t type, int64_t bytes, const void *p) {
    put(type, IO_FORM_CONTIG, {static_cast<uint64_t>(bytes), reinterpret_cast<uint64_t>(p)});
    return *this;
}

ItemStream &ItemStream::contig_elem(uint8_t type, int64_t bytes, const void *p, int64_t elem) {
    put(type, IO_FORM_CONTIG_ELEM,
        {static_cast<uint64_t>(bytes), reinterpret_cast<uint64_t>(p), static_cast<uint64_t>(elem)});
    return *this;
}

ItemStream &ItemStream::section(uint8_t type, const void *origin, std::span<const Dim> dims,
                                const void *address) {
    // Three fixed words come first, then three per dimension, so rank 2 takes 3 + 6 = 9 words.
    // Without a separate address the origin fills both slots.
    put(type, IO_FORM_SECTION,
        {static_cast<uint64_t>(dims.size()), reinterpret_cast<uint64_t>(origin),
         reinterpret_cast<uint64_t>(address ? address : origin)});
    for (const Dim &d : dims)
        args_.insert(args_.end(), {static_cast<uint64_t>(d.lower), static_cast<uint64_t>(d.upper),
                                   static_cast<uint64_t>(d.stride)});
    return *this;
}

ItemStream &ItemStream::section_elem(uint8_t type, int64_t elem, const void *origin,
                                     std::span<const Dim> dims, const void *address) {
    put(type, IO_FORM_SECTION_ELEM,
        {static_cast<uint64_t>(dims.size()), reinterpret_cast<uint64_t>(origin),
         reinterpret_cast<uint64_t>(address ? address : origin), static_cast<uint64_t>(elem)});
    for (const Dim &d : dims)
        args_.insert(args_.end(), {static_cast<uint64_t>(d.lower), static_cast<uint64_t>(d.upper),
                                   static_cast<uint64_t>(d.stride)});
    return *this;
}

ItemStream &ItemStream::proc_addr(uint8_t type, const void *proc, const void *p) {
    put(type, IO_FORM_PROC_ADDR, {reinterpret_cast<uint64_t>(proc), reinterpret_cast<uint64_t>(p)});
    return *this;
}

ItemStream &ItemStream::proc_desc(uint8_t type, const void *proc, dope_vector *dv) {
    put(type, IO_FORM_PROC_DESC, {reinterpret_cast<uint64_t>(proc), reinterpret_cast<uint64_t>(dv)});
    return *this;
}

ItemStream &ItemStream::value_proc(uint8_t type, int64_t len, const void *proc) {
    // Only these two openers own argument words; for other types len and proc are dropped and the
    // argument stream does not grow.
    if (type == IO_TYPE_NML_DT_OPEN || type == IO_TYPE_NML_DT_OPEN2)
        put(type, IO_FORM_VALUE, {static_cast<uint64_t>(len), reinterpret_cast<uint64_t>(proc)});
    else
        put(type, IO_FORM_VALUE, {});
    return *this;
}

ItemStream &ItemStream::end_call() {
    put(IO_TYPE_END_CALL, 0, {});
    // Recorded after the end item, so the next part starts right behind it: a one-word value and
    // end_call() on an empty stream give {4, 1}. Offsets stay right when the vectors reallocate.
    parts_.push_back({desc_.size(), args_.size()});
    return *this;
}

}  // namespace kst::test
