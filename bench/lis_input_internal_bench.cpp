// List-directed input of REAL(8) values: the field scanner and conversion
// over 10^7 values, eight to a record and separated by blanks, against
// std::from_chars plus splitting the same text at blanks and commas; and the
// scanner alone, without conversion.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "for_items.h"
#include "for_msg.h"
#include "listdirected/for_lis_input.h"

namespace {

// Builds one large text of random finite doubles and runs it through the list reader, through a
// hand-written split with std::from_chars, and through the reader's field scan alone. The text is
// made once and shared, and Lines hands it to the reader a record at a time without copying.
// Reader and source are used up by a pass, so the loops make new ones per iteration. The gap
// between the full read and the scan row indicates what conversion and storing cost.
constexpr int kValues = 10'000'000;

const std::string &text() {
    static const std::string t = [] {
        // The fixed seed makes runs comparable.
        std::mt19937_64 rng(42);
        std::string s;
        s.reserve(size_t(kValues) * 24);
        char buf[40];
        for (int i = 0; i < kValues; ++i) {
            double v;
            do {
                uint64_t b = rng();
                std::memcpy(&v, &b, 8);
            } while (!(v - v == 0));
            // 17 significant digits identify a double exactly; the longest result, 24 characters,
            // fits buf.
            int n = std::snprintf(buf, sizeof buf, "%.17g", v);
            s.append(buf, size_t(n));
            // Values 0 to 6 of a record end in a blank and value 7 in a newline, which gives
            // 1,250,000 records.
            s += (i % 8 == 7) ? '\n' : ' ';
        }
        return s;
    }();
    return t;
}

// The records of one text, in place.
class Lines final : public kst::ldir::RecordSource {
public:
    // Keeps pointers into t, so the string must outlive this object and stay unchanged.
    explicit Lines(const std::string &t) : RecordSource(&step), p_(t.data()), e_(t.data() + t.size()) {}

private:
    static int step(RecordSource *self, const char **begin, const char **end) {
        // The cast holds because step is registered by the Lines constructor alone.
        Lines &l = *static_cast<Lines *>(self);
        // Tested before the search, so a text ending in a newline yields no extra empty record.
        if (l.p_ == l.e_) return FOR_MSG_END_OF_FILE_DURING_READ;
        const char *nl = static_cast<const char *>(std::memchr(l.p_, '\n', size_t(l.e_ - l.p_)));
        *begin = l.p_;
        *end = nl ? nl : l.e_;
        // Steps over the newline, which is not part of the record; a last line without one ends at
        // e_.
        l.p_ = nl ? nl + 1 : l.e_;
        return 0;
    }
    const char *p_, *e_;
};

void ListReaderReal8(benchmark::State &state) {
    const std::string &t = text();
    for (auto _ : state) {
        Lines src(t);
        kst::ldir::ListReader r(src, {});
        if (r.begin() != 0) state.SkipWithError("no record");
        double sum = 0, v;
        for (int i = 0; i < kValues; ++i) {
            if (r.read(IO_TYPE_REAL8, &v, 0) != 0) {
                state.SkipWithError("read failed");
                break;
            }
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
    state.SetBytesProcessed(state.iterations() * int64_t(t.size()));
}

void FromCharsSplit(benchmark::State &state) {
    const std::string &t = text();
    for (auto _ : state) {
        const char *p = t.data(), *e = p + t.size();
        double sum = 0, v;
        int n = 0;
        while (p < e) {
            while (p < e && (*p == ' ' || *p == ',' || *p == '\n')) ++p;
            // After the final newline no token is left, and from_chars would report an error on an
            // empty range.
            if (p == e) break;
            const char *q = p;
            while (q < e && *q != ' ' && *q != ',' && *q != '\n') ++q;
            if (std::from_chars(p, q, v).ec != std::errc()) {
                state.SkipWithError("from_chars failed");
                break;
            }
            sum += v;
            ++n;
            p = q;
        }
        // Shows that the split found as many values as the reader is asked for.
        if (n != kValues) state.SkipWithError("count");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
    state.SetBytesProcessed(state.iterations() * int64_t(t.size()));
}

BENCHMARK(ListReaderReal8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FromCharsSplit)->Unit(benchmark::kMillisecond)->Iterations(3);

void ScanOnlyReal8(benchmark::State &state) {
    const std::string &t = text();
    for (auto _ : state) {
        Lines src(t);
        kst::ldir::ListReader r(src, {});
        if (r.begin() != 0) state.SkipWithError("no record");
        kst::ldir::Field f;
        int64_t rep;
        int64_t len = 0;
        for (int i = 0; i < kValues; ++i) {
            if (r.next_field(IO_TYPE_REAL8, f, rep) != 0) {
                state.SkipWithError("scan failed");
                break;
            }
            // Adding up the lengths gives the scan a result that the compiler cannot discard.
            len += f.len;
        }
        benchmark::DoNotOptimize(len);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(ScanOnlyReal8)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
