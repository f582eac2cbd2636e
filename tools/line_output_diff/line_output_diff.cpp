// Random list-directed and namelist WRITE statements, external and internal,
// from one seed: the same seed gives the same statements, so two builds of
// the library are compared byte for byte on their output files and log
// (see run.sh).  Usage: line_output_diff SEED DIR
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "kestrin.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/namelist.h"

namespace {

using kst::test::ItemStream;
using kst::test::KeywordList;
using kst::test::NmlGroup;

// Every random choice in the program draws from this one generator, so the number and order of
// draws decide the whole run. Adding, removing or reordering a single draw changes each value
// after it for the same seed.
std::mt19937_64 rng;
std::FILE *log_file;

// Gives 0 to n-1. For n of 0 it returns 0 without taking a draw, which also avoids a division by
// zero.
uint64_t below(uint64_t n) { return n ? rng() % n : 0; }
bool chance(int pct) { return below(100) < static_cast<uint64_t>(pct); }

// Storage that outlives the statement built over it.
std::deque<std::vector<unsigned char>> store;
// Adding at the end of a deque does not move its existing elements, so pointers handed out earlier
// stay valid until the program ends. A request for 0 bytes still gets one, so the pointer can be
// used. The bytes start as zero, which keeps any that are not filled later the same from run to
// run.
void *keep_bytes(size_t n) {
    store.emplace_back(n ? n : 1);
    return store.back().data();
}

// The size is the bytes of one element. Character has 0 because its length comes from the random
// text, so callers must branch on it before using the size.
struct Kind {
    uint8_t type;
    int size;
};
constexpr Kind kKinds[] = {
    {IO_TYPE_INT1, 1},      {IO_TYPE_INT2, 2},     {IO_TYPE_INT4, 4},      {IO_TYPE_INT8, 8},
    {IO_TYPE_LOGICAL4, 4},  {IO_TYPE_LOGICAL1, 1}, {IO_TYPE_REAL4, 4},     {IO_TYPE_REAL8, 8},
    {IO_TYPE_REAL16, 16},   {IO_TYPE_COMPLEX8, 8}, {IO_TYPE_COMPLEX16, 16}, {IO_TYPE_CHARACTER, 0},
};

// Fills one element of the given size. Complex kinds share the loop of their real kind and simply
// go round twice, once for each part.
void fill_value(uint8_t type, unsigned char *p, int size) {
    switch (type) {
    case IO_TYPE_REAL4: case IO_TYPE_COMPLEX8: {
        for (int k = 0; k < size; k += 4) {
            float f;
            // Mostly a moderate value: a whole number from -1000000 to 1000000 over a power of two
            // up to 2^23, so 500000 over 2^3 gives 62500. Such a numerator fits a float exactly
            // and the division only changes the exponent. The other 30 percent are raw bits, which
            // can also be NaN, infinity or denormal.
            if (chance(70)) f = static_cast<float>(static_cast<int64_t>(rng() % 2000001) - 1000000) / static_cast<float>(1 << below(24));
            else { uint32_t u = static_cast<uint32_t>(rng()); std::memcpy(&f, &u, 4); }
            std::memcpy(p + k, &f, 4);
        }
        return;
    }
    case IO_TYPE_REAL8: case IO_TYPE_COMPLEX16: {
        for (int k = 0; k < size; k += 8) {
            double d;
            // The divisor goes up to 2^49, so the shifted 1 must be 64 bits wide.
            if (chance(70)) d = static_cast<double>(static_cast<int64_t>(rng() % 20000001) - 10000000) / static_cast<double>(uint64_t{1} << below(50));
            else { uint64_t u = rng(); std::memcpy(&d, &u, 8); }
            std::memcpy(p + k, &d, 8);
        }
        return;
    }
    case IO_TYPE_LOGICAL4: case IO_TYPE_LOGICAL1:
        std::memset(p, 0, static_cast<size_t>(size));
        p[0] = static_cast<unsigned char>(below(2));
        return;
    default: {
        uint64_t u = rng();
        // The shift spreads values over all magnitudes instead of nearly always huge ones. The
        // complement then turns small numbers into small negatives: 5 becomes -6.
        if (chance(50)) u >>= below(64);
        if (chance(30)) u = ~u;
        for (int k = 0; k < size; ++k) p[k] = static_cast<unsigned char>(u >> (8 * (k % 8)));
        // REAL16 also lands in this default case. The loop above would give it the same eight
        // bytes twice, so all sixteen are drawn afresh.
        if (size == 16) for (int k = 0; k < 16; ++k) p[k] = static_cast<unsigned char>(rng());
    }
    }
}

std::string random_text() {
    static const char kAlpha[] = "abcXYZ 019'\"&/,=*()";
    // One text in four may run to 199 characters, the rest to 15. Empty text is possible, and
    // callers check for it before splitting text into elements.
    size_t n = below(4) == 0 ? below(200) : below(16);
    std::string s;
    for (size_t i = 0; i < n; ++i) s += kAlpha[below(sizeof kAlpha - 1)];
    return s;
}

// One item of a list: a scalar, a contiguous array, or text.
void add_item(ItemStream &s) {
    const Kind k = kKinds[below(std::size(kKinds))];
    if (k.type == IO_TYPE_CHARACTER) {
        const std::string t = random_text();
        char *p = static_cast<char *>(keep_bytes(t.size()));
        std::memcpy(p, t.data(), t.size());
        if (chance(20) && !t.empty()) {
            // The total is rounded down to whole elements: 10 characters with an element length of
            // 4 pass 8 bytes, two elements, and the last 2 are left out. The element length never
            // exceeds the text, so at least one element remains.
            const int64_t elem = 1 + static_cast<int64_t>(below(t.size()));
            s.contig_elem(IO_TYPE_CHARACTER, static_cast<int64_t>(t.size()) / elem * elem, p, elem);
        } else {
            s.chars(p, static_cast<int64_t>(t.size()));
        }
        return;
    }
    const size_t count = chance(25) ? below(12) : 1;
    unsigned char *p = static_cast<unsigned char *>(keep_bytes(static_cast<size_t>(k.size) * (count ? count : 1)));
    // A count of 0 is a real case, an array of no elements. One element is still allocated and
    // filled, but the length passed on is 0.
    for (size_t i = 0; i < count || i == 0; ++i) {
        // Copying the previous element makes runs of equal neighbours, which independent random
        // values would rarely give.
        if (i > 0 && chance(40)) std::memcpy(p + i * k.size, p + (i - 1) * k.size, static_cast<size_t>(k.size));
        else fill_value(k.type, p + i * k.size, k.size);
    }
    if (count != 1) s.contig(k.type, static_cast<int64_t>(count) * k.size, p);
    else if (chance(50)) s.addr(k.type, p);
    else s.value(k.type, p, static_cast<size_t>(k.size));
}

// Set once in main before the first statement and then shared by them all. A statement that needs
// another bit must work on a copy.
uint64_t ctl;
int unit_lis = 10, unit_nml = 11, unit_stream = 12, unit_cc = 13;

void log_rc(const char *what, int rc) { std::fprintf(log_file, "%s %d\n", what, rc); }

// Returns null four times in five. The lists live in a static deque because the caller still reads
// the descriptor and arguments after this returns.
KeywordList *random_spec() {
    static std::deque<KeywordList> lists;
    if (!chance(20)) return nullptr;
    lists.emplace_back();
    KeywordList &k = lists.back();
    const int which = static_cast<int>(below(3));
    if (which == 0) k.delim(chance(50) ? "QUOTE" : "APOSTROPHE");
    else if (which == 1) k.decimal("COMMA");
    else k.sign("PLUS");
    return &k;
}

void list_statement(int unit) {
    // One statement is spread over one to three calls. Items are dealt out at random, so a call
    // may carry none.
    std::vector<ItemStream> calls(1 + (chance(20) ? below(3) : 0));
    const size_t items = chance(30) ? 1 : 1 + below(12);
    for (size_t i = 0; i < items; ++i) add_item(calls[below(calls.size())]);
    for (size_t c = 0; c + 1 < calls.size(); ++c) calls[c].end_call();
    calls.back().end();
    KeywordList *spec = random_spec();
    io_stmt_block blk{};
    int rc = spec ? for_write_seq_lis(&blk, unit, ctl | IO_CTL_SPEC_LIST, calls[0].desc(), calls[0].args(),
                                      spec->desc(), spec->args())
                  : for_write_seq_lis(&blk, unit, ctl, calls[0].desc(), calls[0].args());
    // Transfer calls continue the same statement block and stop at the first nonzero code, which
    // is the one logged.
    for (size_t c = 1; rc == 0 && c < calls.size(); ++c) rc = for_write_seq_lis_xmit(&blk, calls[c].desc(), calls[c].args());
    log_rc("lis", rc);
}

void internal_list_statement() {
    const int64_t recl = 1 + static_cast<int64_t>(below(chance(50) ? 30 : 140));
    const int64_t records = 1 + static_cast<int64_t>(below(4));
    // The '#' fill makes bytes that the write left alone visible in the log.
    std::string var(static_cast<size_t>(recl * records), '#');
    ItemStream s;
    if (records == 1) s.chars(var.data(), recl);
    else s.contig_elem(IO_TYPE_CHARACTER, recl * records, var.data(), recl);
    const size_t items = 1 + below(8);
    for (size_t i = 0; i < items; ++i) add_item(s);
    s.end();
    io_stmt_block blk{};
    const int rc = for_write_int_lis(&blk, ctl, s.desc(), s.args());
    std::fprintf(log_file, "int_lis %d [%s]\n", rc, var.c_str());
}

void add_object(NmlGroup &g, int i) {
    static std::deque<std::string> names;
    // The index keeps names distinct within a group, as in v0 and Longer_Name_1. The deque keeps
    // each name's characters in place while the group points to them.
    names.push_back((chance(50) ? "v" : "Longer_Name_") + std::to_string(i));
    const char *name = names.back().c_str();
    const Kind k = kKinds[below(std::size(kKinds))];
    if (k.type == IO_TYPE_CHARACTER) {
        const std::string t = random_text();
        char *p = static_cast<char *>(keep_bytes(t.size() * 3));
        for (int r = 0; r < 3; ++r) std::memcpy(p + r * t.size(), t.data(), t.size());
        if (chance(30) && !t.empty()) g.array(name, IO_TYPE_CHARACTER, p, {3}, static_cast<int64_t>(t.size()));
        else g.chars(name, p, static_cast<int64_t>(t.size()));
        return;
    }
    if (chance(15)) {
        // A derived type of two components.
        unsigned char *p = static_cast<unsigned char *>(keep_bytes(24));
        // The integer sits at offset 0 and the real at 8. Bytes 4 to 7 and 16 to 23 belong to no
        // component and stay zero.
        fill_value(IO_TYPE_INT4, p, 4);
        fill_value(IO_TYPE_REAL8, p + 8, 8);
        g.begin_type(name, p, 24).scalar("i", IO_TYPE_INT4, p).scalar("x", IO_TYPE_REAL8, p + 8).end_type();
        return;
    }
    // Here 0 means a scalar, not an empty array as in add_item.
    const int64_t count = chance(40) ? 1 + static_cast<int64_t>(below(10)) : 0;
    unsigned char *p = static_cast<unsigned char *>(keep_bytes(static_cast<size_t>(k.size) * (count ? count : 1)));
    for (int64_t j = 0; j < (count ? count : 1); ++j) {
        if (j > 0 && chance(50)) std::memcpy(p + j * k.size, p + (j - 1) * k.size, static_cast<size_t>(k.size));
        else fill_value(k.type, p + j * k.size, k.size);
    }
    if (count) {
        // Sections find the repeats.
        if (chance(50)) g.section(name, k.type, p, {{1, count, k.size}});
        else g.array(name, k.type, p, {count});
    } else {
        g.scalar(name, k.type, p);
    }
}

// The unit is used only for external writes.
void namelist_statement(bool internal, int unit = unit_nml) {
    NmlGroup g;
    const int64_t recl = 10 + static_cast<int64_t>(below(120));
    const int64_t records = 1 + static_cast<int64_t>(below(8));
    std::string var(static_cast<size_t>(recl * records), '#');
    if (internal) g.internal_file(var.data(), recl, records);
    g.name(chance(50) ? "grp" : "A_Group_Name");
    const int objects = 1 + static_cast<int>(below(8));
    for (int i = 0; i < objects; ++i) add_object(g, i);
    uint64_t c = ctl;
    if (chance(20)) c |= uint64_t{1} << 5;   // names as spelled
    io_stmt_block blk{};
    const int rc = internal ? for_write_int_nml(&blk, c, g.desc(), g.args())
                            : for_write_seq_nml(&blk, unit, c, g.desc(), g.args());
    if (internal) std::fprintf(log_file, "int_nml %d [%s]\n", rc, var.c_str());
    else log_rc("nml", rc);
}

}  // namespace

// Environment settings come before for_rtl_init_, and both opens come before the loop that writes
// to those units. The directory must already exist, or opening the log fails and the program
// returns 2.
int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SEED DIR\n", argv[0]);
        return 2;
    }
    const uint64_t seed = std::strtoull(argv[1], nullptr, 10);
    const std::string dir = argv[2];
    rng.seed(seed);
    // The connection's options, from the seed.
    const int recl = chance(30) ? 1 + static_cast<int>(below(40)) : 20 + static_cast<int>(below(200));
    setenv("FORT_FMT_RECL", std::to_string(recl).c_str(), 1);
    if (chance(15)) setenv("FORT_FMT_NO_WRAP_MARGIN", "true", 1);
    if (chance(50)) setenv("FORT_BUFFERED", "true", 1);
    setenv("FORT10", (dir + "/lis.txt").c_str(), 1);
    setenv("FORT11", (dir + "/nml.txt").c_str(), 1);
    ctl = IO_CTL_ERR | IO_CTL_IOSTAT | IO_CTL_HIGH_VALID;
    if (chance(80)) ctl |= IO_CTL_STANDARD;
    if (chance(15)) ctl |= IO_CTL_MSF_WIDTHS;
    if (chance(15)) ctl |= IO_CTL_ONE_BLANK;
    if (chance(10)) ctl |= IO_CTL_NO_CHAR_BLANK;
    if (chance(10)) ctl |= IO_CTL_LDIO_OPT44;
    log_file = std::fopen((dir + "/log.txt").c_str(), "w");
    if (!log_file) return 2;
    std::fprintf(log_file, "recl %d ctl %" PRIx64 "\n", recl, ctl);
    int n = 0;
    for_rtl_init_(&n, nullptr);
    // A formatted stream unit and one with FORTRAN carriage control.
    {
        KeywordList k;
        k.file(dir + "/stream.txt").status("replace").form("formatted").access("STREAM");
        io_stmt_block blk{};
        log_rc("open stream", for_open(&blk, unit_stream, ctl, k.desc(), k.args()));
    }
    {
        KeywordList k;
        k.file(dir + "/cc.txt").status("replace").form("formatted").carriagecontrol("FORTRAN");
        if (chance(50)) k.recl(1 + static_cast<int64_t>(below(100)));
        io_stmt_block blk{};
        log_rc("open cc", for_open(&blk, unit_cc, ctl, k.desc(), k.args()));
    }
    const int statements = 20 + static_cast<int>(below(60));
    for (int i = 0; i < statements; ++i) {
        // List-directed writes take four of the eight cases: three always go to unit_lis, and the
        // default picks any of the four units.
        switch (below(8)) {
        case 0: case 1: case 2: list_statement(unit_lis); break;
        case 3: internal_list_statement(); break;
        case 4: namelist_statement(false); break;
        case 5: namelist_statement(false, chance(50) ? unit_stream : unit_cc); break;
        case 6: namelist_statement(true); break;
        default: {
            static const int units[] = {unit_lis, unit_nml, unit_stream, unit_cc};
            list_statement(units[below(4)]);
            break;
        }
        }
        // Flushed after each statement, so if the process dies the log still shows the last one
        // that finished.
        std::fflush(log_file);
    }
    for_rtl_finish_();
    std::fclose(log_file);
    return 0;
}
