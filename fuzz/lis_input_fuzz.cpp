// List-directed input fields on outside text: records split at LF, each in a
// block of its exact size (external), or the whole text as one internal
// file of fixed-length elements; a list of items of every kind read until
// an error or a slash.  Any read or write outside the records and the
// items is caught by the sanitizers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "for_items.h"
#include "for_msg.h"
#include "listdirected/for_lis_input.h"

namespace {

// Hands out the records one at a time. The base class gets a plain function pointer, step, which
// casts back to Records and calls next; the cast holds because only this class passes step.
class Records final : public kst::ldir::RecordSource {
public:
    explicit Records(std::vector<std::vector<char>> recs) : RecordSource(&step), recs_(std::move(recs)) {}

private:
    static int step(RecordSource *self, const char **begin, const char **end) {
        return static_cast<Records *>(self)->next(begin, end);
    }
    int next(const char **begin, const char **end) {
        // next_ stays put here, so further calls keep answering end of file.
        if (next_ == recs_.size()) return FOR_MSG_END_OF_FILE_DURING_READ;
        // Replacing cur_ frees the previous record, so the reader may not hold pointers into it
        // across this call; a stale access lands in freed memory. An empty record gives begin
        // equal to end.
        cur_ = std::make_unique<char[]>(recs_[next_].size());
        if (!recs_[next_].empty()) std::memcpy(cur_.get(), recs_[next_].data(), recs_[next_].size());
        *begin = cur_.get();
        *end = cur_.get() + recs_[next_].size();
        ++next_;
        return 0;
    }

    std::vector<std::vector<char>> recs_;
    size_t next_ = 0;
    std::unique_ptr<char[]> cur_;
};

// IO_TYPE_CHARACTER is listed twice, which gives it 2 of the 20 slots.
constexpr uint8_t kTypes[] = {
    IO_TYPE_INT1, IO_TYPE_UINT1, IO_TYPE_INT2, IO_TYPE_INT4, IO_TYPE_UINT4, IO_TYPE_INT8, IO_TYPE_UINT8,
    IO_TYPE_LOGICAL1, IO_TYPE_LOGICAL4, IO_TYPE_LOGICAL8, IO_TYPE_REAL4, IO_TYPE_REAL8, IO_TYPE_REAL16,
    IO_TYPE_COMPLEX8, IO_TYPE_COMPLEX16, IO_TYPE_COMPLEX32, IO_TYPE_CHARACTER, IO_TYPE_CHARACTER,
    IO_TYPE_REAL8_VAXD, IO_TYPE_UDIO,
};

int64_t storage(uint8_t type, int64_t len) {
    switch (type) {
    case IO_TYPE_INT1: case IO_TYPE_UINT1: case IO_TYPE_LOGICAL1: return 1;
    case IO_TYPE_INT2: return 2;
    case IO_TYPE_INT4: case IO_TYPE_UINT4: case IO_TYPE_LOGICAL4: case IO_TYPE_REAL4: return 4;
    case IO_TYPE_REAL16: case IO_TYPE_COMPLEX16: return 16;
    case IO_TYPE_COMPLEX32: return 32;
    case IO_TYPE_CHARACTER: return len;
    // Covers the 8-byte types of the table, IO_TYPE_COMPLEX8 with its two 4-byte parts among them.
    // A type of another size added to kTypes needs its own case, or its block is the wrong size.
    default: return 8;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const uint8_t mode = data[0];
    const uint8_t list_seed = data[1];
    const uint8_t elem = data[2];
    data += 3;
    size -= 3;
    kst::ldir::InputModes modes;
    modes.decimal_comma = mode & 1;
    modes.standard_rules = !(mode & 2);
    modes.strict_typing = mode & 4;
    modes.internal = mode & 8;
    // Bits 4 and 5 of mode move up to bits 22 and 23: mode 0x20 gives 2 << 22, which is 0x800000.
    // Zero leaves round at 0.
    modes.round = (mode >> 4) & 3 ? uint32_t((mode >> 4) & 3) << 22 : 0;

    std::unique_ptr<char[]> var;
    std::unique_ptr<kst::ldir::InternalSource> internal;
    std::unique_ptr<Records> external;
    if (modes.internal) {
        var = std::make_unique<char[]>(size ? size : 1);
        if (size) std::memcpy(var.get(), data, size);
        // An element length of 0 stands for one element spanning the whole text.
        int64_t e = elem ? elem : int64_t(size);
        internal = std::make_unique<kst::ldir::InternalSource>(var.get(), int64_t(size), e);
    } else {
        // Starting with one record means empty input still gives one empty record. A trailing LF
        // adds another: "1\n" becomes "1" and an empty record.
        std::vector<std::vector<char>> recs(1);
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == '\n') recs.emplace_back();
            else recs.back().push_back(char(data[i]));
        }
        external = std::make_unique<Records>(std::move(recs));
    }
    // Just one of the two pointers is set. Both are declared outside the branches so that the
    // source outlives the reader, which works on it by reference.
    kst::ldir::RecordSource &src = internal ? static_cast<kst::ldir::RecordSource &>(*internal) : *external;
    kst::ldir::ListReader r(src, modes);
    if (r.begin() != 0) return 0;
    // Types and lengths all follow from this one byte, so a failing input replays the same list.
    // The arithmetic is unsigned and wraps by design.
    uint32_t seed = list_seed * 2654435761u + 1;
    for (int i = 0; i < 64 && !r.ended(); ++i) {
        seed = seed * 1103515245u + 12345u;
        uint8_t type = kTypes[(seed >> 16) % sizeof kTypes];
        int64_t len = type == IO_TYPE_CHARACTER ? int64_t((seed >> 8) % 9) : 0;
        int64_t n = storage(type, len);
        // A fresh block per item, sized to its storage; a character length of 0 still gets one
        // byte.
        auto item = std::make_unique<unsigned char[]>(size_t(n ? n : 1));
        if (r.read(type, item.get(), len) != 0) break;
        const char *p = r.position();
        // The position may equal the record end, when the record is used up, but not pass it.
        if (p > r.record_end()) std::abort();
    }
    return 0;
}
