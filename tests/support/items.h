// The item-descriptor stream and its parallel argument stream, built in step
// as compiled code lays them out for a data-transfer statement.
//
//   ItemStream s;
//   s.value(IO_TYPE_INT4, int32_t{7}).chars(text, 5).end();
//   for_write_seq_lis(blk, 6, ctl, s.desc(), s.args());
//
// end_call() closes one call's part of the list; desc(i)/args(i) are the
// cursors compiled code passes to the i-th call (0 = the start call).
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "for_items.h"
#include "support/dope.h"

namespace kst::test {

// Argument words a form-1 (inline) value of this type takes; -1 for a type
// that cannot be passed inline.
int inline_words(uint8_t type);

class ItemStream {
public:
    struct Dim {
        int64_t lower, upper, stride;  // stride in bytes
    };

    ItemStream();

    // Form 1: the value inline (its bytes at the start of the words).
    ItemStream &value(uint8_t type, const void *bytes, size_t n);
    template <class T>
    ItemStream &value(uint8_t type, const T &v) { return value(type, &v, sizeof v); }
    // Forms 3 and 10: the address of a scalar.
    ItemStream &addr(uint8_t type, const void *p, uint8_t form = IO_FORM_ADDR);
    // Form 4 {length, address}; chars() is a CHARACTER scalar.
    ItemStream &len_addr(uint8_t type, int64_t len, const void *p);
    ItemStream &chars(const char *p, int64_t len) { return len_addr(IO_TYPE_CHARACTER, len, p); }
    // Form 5 {byte length, address} of a contiguous array or string.
    ItemStream &contig(uint8_t type, int64_t bytes, const void *p);
    // Form 6 {byte length, address, element length}.
    ItemStream &contig_elem(uint8_t type, int64_t bytes, const void *p, int64_t elem);
    // Form 7 {rank, origin, address, triples}; form 8 adds the element length.
    ItemStream &section(uint8_t type, const void *origin, std::span<const Dim> dims,
                        const void *address = nullptr);
    ItemStream &section_elem(uint8_t type, int64_t elem, const void *origin,
                             std::span<const Dim> dims, const void *address = nullptr);
    // An array described by a descriptor, passed as form 7 (form 8 for
    // CHARACTER, with the descriptor's element length).
    template <int Rank, int Corank>
    ItemStream &array(uint8_t type, const DopeVector<Rank, Corank> &dv) {
        std::vector<Dim> dims;
        for (int i = 0; i < Rank; ++i) {
            const dv_dim &d = dv.get()->dim[i];
            dims.push_back({d.lower, d.lower + d.extent - 1, d.stride});
        }
        if (type == IO_TYPE_CHARACTER)
            return section_elem(type, static_cast<int64_t>(dv.get()->elem_len), dv.get()->base, dims);
        return section(type, dv.get()->base, dims);
    }
    // Form 11 {procedure, address}; form 12 {procedure, descriptor}.
    ItemStream &proc_addr(uint8_t type, const void *proc, const void *p);
    ItemStream &proc_desc(uint8_t type, const void *proc, dope_vector *dv);
    // Value-and-procedure entries: types 60 and 68 carry {length, procedure},
    // 61 and 67 carry no words.
    ItemStream &value_proc(uint8_t type, int64_t len = 0, const void *proc = nullptr);
    // Anything else, byte for byte.
    ItemStream &raw(uint8_t type, uint8_t form, std::initializer_list<uint64_t> words = {});

    ItemStream &end_call();                         // type 2
    ItemStream &end() { return raw(IO_TYPE_END, 0); }  // type 1

    const uint8_t *desc(size_t part = 0) const { return desc_.data() + parts_.at(part).desc; }
    const uint64_t *args(size_t part = 0) const { return args_.data() + parts_.at(part).args; }
    size_t parts() const { return parts_.size(); }
    const std::vector<uint8_t> &desc_bytes() const { return desc_; }
    const std::vector<uint64_t> &arg_words() const { return args_; }
    // Rewrites argument word i (an opener's item count, known only later).
    void set_arg_word(size_t i, uint64_t v) { args_.at(i) = v; }

private:
    struct Part {
        size_t desc, args;
    };
    void put(uint8_t type, uint8_t form, std::initializer_list<uint64_t> words);

    std::vector<uint8_t> desc_;
    std::vector<uint64_t> args_;
    std::vector<Part> parts_;
};

}  // namespace kst::test
