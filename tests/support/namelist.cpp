/*
 * Writes a namelist group into an ItemStream, each object as a name item followed by its data
 * item. Derived types nest: begin_type() pushes the opener's position on open_, and end_type()
 * pops it and fills in the item count. Each begin_type() therefore needs its end_type() before the
 * cursors are taken.
 */
#include "support/namelist.h"

#include <cstring>
#include <deque>
#include <stdexcept>

namespace kst::test {

namespace {
// Names live as long as the program: group descriptors hold their address.
const char *keep(const char *n) {
    static std::deque<std::string> names;
    names.emplace_back(n);
    return names.back().c_str();
}
}  // namespace

int64_t NmlGroup::type_size(uint8_t type) {
    const int64_t size = for__dsc_itm_table[type].size;
    return size > 0 ? size : 0;
}

NmlGroup &NmlGroup::internal_file(char *var, int64_t recl, int64_t records) {
    // Three records of 80 characters become {240, var, 80}; a single record needs no element
    // length.
    if (records == 1) s_.len_addr(IO_TYPE_CHARACTER, recl, var);
    else s_.contig_elem(IO_TYPE_CHARACTER, recl * records, var, recl);
    return *this;
}

NmlGroup &NmlGroup::name(const char *n) {
    s_.chars(keep(n), static_cast<int64_t>(std::strlen(n)));
    return *this;
}

NmlGroup &NmlGroup::scalar(const char *n, uint8_t type, const void *p) {
    name(n);
    s_.addr(type, p);
    return *this;
}

NmlGroup &NmlGroup::chars(const char *n, const char *p, int64_t len) {
    name(n);
    s_.chars(p, len);
    return *this;
}

NmlGroup &NmlGroup::array(const char *n, uint8_t type, const void *p, std::initializer_list<int64_t> extents,
                          int64_t elem, std::initializer_list<int64_t> lowers) {
    const int64_t size = elem > 0 ? elem : type_size(type);
    std::vector<ItemStream::Dim> dims;
    // Strides are in bytes and grow by each extent in turn: 8-byte elements with extents {2, 3}
    // give {1, 2, 8} and {1, 3, 16}. Lower bounds not listed default to 1.
    int64_t stride = size;
    auto lo = lowers.begin();
    for (int64_t e : extents) {
        const int64_t lower = lo != lowers.end() ? *lo++ : 1;
        dims.push_back({lower, lower + e - 1, stride});
        stride *= e;
    }
    // Passes elem as given, not size, because a positive length would make section() choose form
    // 8.
    return section(n, type, p, dims, elem);
}

NmlGroup &NmlGroup::section(const char *n, uint8_t type, const void *origin, const std::vector<ItemStream::Dim> &dims,
                            int64_t elem) {
    name(n);
    if (type == IO_TYPE_CHARACTER || elem > 0) s_.section_elem(type, elem, origin, dims);
    else s_.section(type, origin, dims);
    return *this;
}

NmlGroup &NmlGroup::contig(const char *n, uint8_t type, const void *p, int64_t bytes) {
    name(n);
    s_.contig(type, bytes, p);
    return *this;
}

NmlGroup &NmlGroup::begin_type(const char *n, const void *p, int64_t size, std::initializer_list<int64_t> extents,
                               uint8_t opener) {
    name(n);
    if (extents.size() == 0) {
        s_.len_addr(IO_TYPE_CHARACTER, size, p);
    } else {
        std::vector<ItemStream::Dim> dims;
        int64_t stride = size;
        for (int64_t e : extents) {
            dims.push_back({1, e, stride});
            stride *= e;
        }
        s_.section_elem(IO_TYPE_CHARACTER, size, p, dims);
    }
    const size_t at = s_.desc_bytes().size() / 2;
    // The opener adds two words and the count belongs in the second, hence the + 1; its value is
    // known only in end_type().
    const size_t word = s_.arg_words().size() + 1;
    s_.value_proc(opener, 0, nullptr);
    open_.push_back({at, word, static_cast<uint8_t>(opener == IO_TYPE_NML_DT_OPEN ? IO_TYPE_NML_DT_CLOSE
                                                                                  : IO_TYPE_NML_DT_CLOSE2)});
    return *this;
}

NmlGroup &NmlGroup::end_type() {
    if (open_.empty()) throw std::logic_error("end_type without begin_type");
    const Open o = open_.back();
    open_.pop_back();
    s_.value_proc(o.closer);
    // Counts opener and closer too: with the opener at item 3, four component items and the closer
    // at item 8, this is 9 - 3 = 6. A nested type's items also count toward the outer one.
    const size_t items = s_.desc_bytes().size() / 2 - o.items_at;
    s_.set_arg_word(o.word, items);
    return *this;
}

}  // namespace kst::test
