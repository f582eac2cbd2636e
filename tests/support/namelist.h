// The group descriptor of a NAMELIST statement, built as compiled code
// passes it: the group name, one entry per object (name item, then the data
// item, or for a derived type the object item, an opener, the component
// entries and the closer), then the end item.
//
//   int n = 3; double x[4];
//   NmlGroup g("run");
//   g.scalar("n", IO_TYPE_INT4, &n).array("x", IO_TYPE_REAL8, x, {4});
//   for_write_seq_nml(blk, 6, ctl, g.desc(), g.args());
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/items.h"

namespace kst::test {

class NmlGroup {
public:
    // An internal file may come first (internal_file()), then the name.
    NmlGroup() = default;
    explicit NmlGroup(const char *group) { name(group); }

    // The internal file of an internal namelist WRITE: one record, or
    // `records` records of `recl` characters one after the other.
    NmlGroup &internal_file(char *var, int64_t recl, int64_t records = 1);
    NmlGroup &name(const char *n);

    // A scalar by address (form 3); CHARACTER scalars through chars().
    NmlGroup &scalar(const char *n, uint8_t type, const void *p);
    NmlGroup &chars(const char *n, const char *p, int64_t len);
    // A contiguous array of the given extents in array element order
    // (form 7; CHARACTER arrays form 8 with the element length).
    NmlGroup &array(const char *n, uint8_t type, const void *p, std::initializer_list<int64_t> extents,
                    int64_t elem = 0, std::initializer_list<int64_t> lowers = {});
    // The same with explicit dimension triples (byte strides).
    NmlGroup &section(const char *n, uint8_t type, const void *origin, const std::vector<ItemStream::Dim> &dims,
                      int64_t elem = 0);
    // A contiguous array as {byte length, address} (form 5).
    NmlGroup &contig(const char *n, uint8_t type, const void *p, int64_t bytes);

    // A derived-type object: a scalar of `size` bytes, or an array of the
    // given extents; then its components, then end_type().  Component
    // addresses are those of the first element.
    NmlGroup &begin_type(const char *n, const void *p, int64_t size, std::initializer_list<int64_t> extents = {},
                         uint8_t opener = IO_TYPE_NML_DT_OPEN);
    NmlGroup &end_type();

    NmlGroup &raw(uint8_t type, uint8_t form, std::initializer_list<uint64_t> words = {}) {
        s_.raw(type, form, words);
        return *this;
    }

    // Closes the group (once) and gives the cursors.
    const uint8_t *desc() { close(); return s_.desc(); }
    const uint64_t *args() { close(); return s_.args(); }
    ItemStream &stream() { return s_; }

    // Element size of a type code (the part size for complex types is half).
    static int64_t type_size(uint8_t type);

private:
    void close() {
        if (!closed_) {
            s_.end();
            closed_ = true;
        }
    }
    ItemStream s_;
    std::vector<std::string> names_;   // kept: the items point at them
    struct Open {
        size_t items_at;   // item index of the opener
        size_t word;       // its count word
        uint8_t closer;
    };
    std::vector<Open> open_;
    bool closed_ = false;
};

}  // namespace kst::test
