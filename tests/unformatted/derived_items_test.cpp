// Derived-type items of the item stream without a procedure of their own:
// the start entry (64, or 66 for a type that needs DT editing) is followed
// by the component entries and closed by the end entry 65.  Every statement
// kind transfers the components, each as an item of its own, exactly as the
// same components listed without the markers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "support/stmt.h"
#include "uf_unit.h"

using namespace kst::test;
using namespace kst::test::uf;

namespace {

// The components hold 4 + 8 = 12 bytes, but the usual alignment of a double pads the struct to 16.
// A start entry that gives sizeof p therefore doesn't describe the same bytes as the components,
// and taking it for data would change the output.
struct Point {
    int32_t a;
    double b;
};

using kst::test::Fmt;

// The words a start or end entry carries: none of them is data.
struct Marker {
    // Goes into the trace and into the file path, so two markers need different names or they
    // would share a file.
    const char *name;
    uint8_t form;
    bool object;  // the object's length and address, else zeros
};
constexpr Marker kMarkers[] = {
    {"object", IO_FORM_CONTIG, true},
    {"zeros", IO_FORM_CONTIG, false},
    {"address", IO_FORM_ADDR, true},
};

// The address form is tested first and carries &p whatever the object flag says; only the
// contiguous form can be sent with zeros. The same function builds start and end entries, the type
// being the only difference.
void marker(ItemStream &s, uint8_t type, const Marker &m, Point &p) {
    if (m.form == IO_FORM_ADDR) s.addr(type, &p);
    else if (m.object) s.contig(type, sizeof p, &p);
    else s.contig(type, 0, nullptr);
}

// n, the point, m; the point as a derived-type item, or as its components.
ItemStream point_list(char *var, int32_t &n, Point &p, int32_t &m, const Marker *mk,
                      uint8_t begin = IO_TYPE_DT_BEGIN) {
    // The stream keeps the addresses of the caller's variables, and a READ stores through them.
    // They are taken by reference for that reason and must outlive the statement that uses the
    // returned stream.
    ItemStream s;
    // An internal file is the first entry of the list, ahead of the data. The length is fixed at
    // 80, so callers must pass a buffer of at least 80 characters.
    if (var) s.chars(var, 80);
    s.addr(IO_TYPE_INT4, &n);
    if (mk) marker(s, begin, *mk, p);
    s.addr(IO_TYPE_INT4, &p.a).addr(IO_TYPE_REAL8, &p.b);
    if (mk) marker(s, IO_TYPE_DT_END, *mk, p);
    s.addr(IO_TYPE_INT4, &m).end();
    return s;
}

// Asks for errors as a return status, which lets the tests compare a failing statement's code. The
// control word for formatted statements is built on this one and behaves alike.
constexpr uint64_t kIostat = CtlWord().standard().iostat();
constexpr uint64_t kFmtCtl = CtlWord(kIostat).fmt_text();
const Fmt kFormat("(I3,I3,F5.1,I3)");

// One statement kind: how a unit is connected for it (none for an internal
// file), and its WRITE and READ of a list on unit 10.
struct Kind {
    // More than a label: it is part of the file path, and AloneInTheList picks the kinds to skip
    // by how the name begins.
    const char *name;
    Keys keys;
    // Also selects the connection: above zero is a record length, zero opens without one, and a
    // negative value marks an internal file, which is never opened.
    int64_t recl;  // direct access
    std::function<int(const ItemStream &)> write, read;
};

// The WRITE and READ entries share one signature, so the entry is a parameter and one helper
// serves both directions. The other call helpers below do the same for their statement kinds.
int fmt_call(int (*entry)(io_stmt_block *, int, uint64_t, const uint8_t *, const uint64_t *, const void *, ...),
             const ItemStream &s) {
    StmtBlock b;
    return entry(b, 10, kFmtCtl, s.desc(), s.args(), &kFormat);
}
// The record number, fixed at 2, stands between the item arguments and the format.
int fmt_dir_call(int (*entry)(io_stmt_block *, int, uint64_t, const uint8_t *, const uint64_t *, int64_t,
                              const void *, ...),
                 const ItemStream &s) {
    StmtBlock b;
    return entry(b, 10, kFmtCtl, s.desc(), s.args(), 2, &kFormat);
}
// There is no unit argument; the target is the character variable that heads the item list.
int int_call(int (*entry)(io_stmt_block *, uint64_t, const uint8_t *, const uint64_t *, const void *, ...),
             const ItemStream &s) {
    StmtBlock b;
    return entry(b, kFmtCtl, s.desc(), s.args(), &kFormat);
}
int lis_call(int (*entry)(io_stmt_block *, int, uint64_t, const uint8_t *, const uint64_t *, ...),
             const ItemStream &s) {
    StmtBlock b;
    return entry(b, 10, kIostat, s.desc(), s.args());
}
int lis_int_call(int (*entry)(io_stmt_block *, uint64_t, const uint8_t *, const uint64_t *, ...),
                 const ItemStream &s) {
    StmtBlock b;
    return entry(b, kIostat, s.desc(), s.args());
}

// The unformatted key sets are named because TypeNeedingDtEditingWithoutIt compares against them
// to tell binary kinds from text kinds.
const Keys kUnformatted = {{FOR_KW_FORM, "UNFORMATTED"}};
const Keys kDirectUf = {{FOR_KW_ACCESS, "DIRECT"}, {FOR_KW_FORM, "UNFORMATTED"}};
const Keys kDirectFmt = {{FOR_KW_ACCESS, "DIRECT"}, {FOR_KW_FORM, "FORMATTED"}};
const Keys kStreamUf = {{FOR_KW_ACCESS, "STREAM"}, {FOR_KW_FORM, "UNFORMATTED"}};
const Keys kStreamFmt = {{FOR_KW_ACCESS, "STREAM"}, {FOR_KW_FORM, "FORMATTED"}};

// REWRITE of record 2 of a direct-access file, after a READ of it.
int rewrite_uf(const ItemStream &s) {
    // REWRITE replaces the record last read, so record 2 is first created and then read, both with
    // an empty list. The result -98 marks a failure of this preparation, apart from the callers'
    // initial -99.
    ItemStream none;
    none.end();
    if (write_dir(10, none, 2) != 0 || read_dir(10, none, 2) != 0) return -98;
    StmtBlock b;
    return for_rewrite(b, 10, kIostat, s.desc(), s.args());
}
int rewrite_fmt(const ItemStream &s) {
    ItemStream none;
    none.end();
    // The format can be used with an empty list, since format control stops at the first data
    // descriptor that finds no item.
    if (fmt_dir_call(for_write_dir_fmt, none) != 0 || fmt_dir_call(for_read_dir_fmt, none) != 0) return -98;
    StmtBlock b;
    return for_rewrite_fmt(b, 10, kFmtCtl, s.desc(), s.args(), &kFormat);
}

// Both functions of a row must address the same place: the direct rows write and read record 2,
// and the REWRITE rows read back with the plain direct READ. A formatted record of 20 leaves room
// for the 14 characters of the list.
const Kind kKinds[] = {
    {"unformatted sequential", kUnformatted, 0, [](const ItemStream &s) { return write_seq(10, s); },
     [](const ItemStream &s) { return read_seq(10, s); }},
    {"unformatted direct", kDirectUf, 8, [](const ItemStream &s) { return write_dir(10, s, 2); },
     [](const ItemStream &s) { return read_dir(10, s, 2); }},
    {"formatted sequential", {}, 0, [](const ItemStream &s) { return fmt_call(for_write_seq_fmt, s); },
     [](const ItemStream &s) { return fmt_call(for_read_seq_fmt, s); }},
    {"formatted direct", kDirectFmt, 20, [](const ItemStream &s) { return fmt_dir_call(for_write_dir_fmt, s); },
     [](const ItemStream &s) { return fmt_dir_call(for_read_dir_fmt, s); }},
    {"formatted internal", {}, -1, [](const ItemStream &s) { return int_call(for_write_int_fmt, s); },
     [](const ItemStream &s) { return int_call(for_read_int_fmt, s); }},
    {"list-directed sequential", {}, 0, [](const ItemStream &s) { return lis_call(for_write_seq_lis, s); },
     [](const ItemStream &s) { return lis_call(for_read_seq_lis, s); }},
    {"list-directed internal", {}, -1, [](const ItemStream &s) { return lis_int_call(for_write_int_lis, s); },
     [](const ItemStream &s) { return lis_int_call(for_read_int_lis, s); }},
    {"unformatted stream", kStreamUf, 0, [](const ItemStream &s) { return write_seq(10, s); },
     [](const ItemStream &s) { return read_seq(10, s); }},
    {"formatted stream", kStreamFmt, 0, [](const ItemStream &s) { return fmt_call(for_write_seq_fmt, s); },
     [](const ItemStream &s) { return fmt_call(for_read_seq_fmt, s); }},
    {"list-directed stream", kStreamFmt, 0, [](const ItemStream &s) { return lis_call(for_write_seq_lis, s); },
     [](const ItemStream &s) { return lis_call(for_read_seq_lis, s); }},
    {"unformatted REWRITE", kDirectUf, 8, rewrite_uf, [](const ItemStream &s) { return read_dir(10, s, 2); }},
    {"formatted REWRITE", kDirectFmt, 20, rewrite_fmt,
     [](const ItemStream &s) { return fmt_dir_call(for_read_dir_fmt, s); }},
};

// Fixture that runs one WRITE of a kind on a fresh connection and hands back what it produced, so
// that tests can compare the result with and without markers. Unit 10 is shared by everything
// here, and each use closes it before the next open.
class DerivedItems : public TempDirTest {
protected:
    bool internal(const Kind &k) const { return k.recl < 0; }
    int open(const Kind &k, const std::string &path) {
        return k.recl > 0 ? open_recl(10, path, k.keys, k.recl) : open_file(10, path, k.keys);
    }
    // The WRITE of the list; the file's bytes, or the internal file's text.
    std::string write(const Kind &k, const Marker *mk, uint8_t begin, int &rc) {
        // ComponentsTransferredInEveryStatementKind rebuilds this path to read the file back, so
        // the two expressions must stay the same.
        const std::string path = dir.file(std::string(k.name) + (mk ? mk->name : "plain"));
        char var[80];
        // A visible filler: characters the WRITE leaves alone show up as '?' in the returned text.
        std::memset(var, '?', sizeof var);
        int32_t n = 7, m = 9;
        Point p{3, 2.5};
        ItemStream s = point_list(internal(k) ? var : nullptr, n, p, m, mk, begin);
        if (internal(k)) {
            rc = k.write(s);
            return std::string(var, sizeof var);
        }
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and can't
        // be used in a function that returns a string.
        EXPECT_EQ(open(k, path), 0);
        rc = k.write(s);
        // The unit is closed before the file is read, so that the bytes no longer sit in the
        // unit's buffer.
        close_file(10);
        return read_file(path);
    }
};

// The list without markers sets the reference for each kind; every marker variant must give
// identical bytes and then read back to the original values.
TEST_F(DerivedItems, ComponentsTransferredInEveryStatementKind) {
    for (const Kind &k : kKinds) {
        // Starts at a value other than 0, so success has to come from the statement itself.
        int rc = -99;
        const std::string plain = write(k, nullptr, IO_TYPE_DT_BEGIN, rc);
        // Fatal, since all later comparisons for this kind rest on the plain output. The begin
        // type passed above has no effect without a marker.
        ASSERT_EQ(rc, 0) << k.name;
        for (const Marker &mk : kMarkers) {
            SCOPED_TRACE(std::string(k.name) + ", markers with " + mk.name);
            std::string text = write(k, &mk, IO_TYPE_DT_BEGIN, rc);
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(text, plain);

            // READ of the same list back.
            const std::string path = dir.file(std::string(k.name) + mk.name);
            char var[80];
            // The internal file has to be in place before the list is built and read; its text is
            // exactly the 80 characters that write() returned.
            if (internal(k)) std::memcpy(var, text.data(), sizeof var);
            int32_t n = 0, m = 0;
            Point p{0, 0};
            ItemStream s = point_list(internal(k) ? var : nullptr, n, p, m, &mk);
            if (internal(k)) {
                EXPECT_EQ(k.read(s), 0);
            } else {
                ASSERT_EQ(open(k, path), 0);
                EXPECT_EQ(k.read(s), 0);
                close_file(10);
            }
            EXPECT_EQ(n, 7);
            EXPECT_EQ(p.a, 3);
            // Exact comparison is sound: 2.5 has an exact binary form and one decimal place, so
            // F5.1 loses nothing.
            EXPECT_EQ(p.b, 2.5);
            EXPECT_EQ(m, 9);
        }
    }
}

// The derived-type item alone in the list, where the one-item ways of the
// statements could take its start entry for data.
TEST_F(DerivedItems, AloneInTheList) {
    for (const Kind &k : kKinds) {
        // Skips names that begin with "formatted", as kFormat would meet the REAL8 component with
        // its second I3. "unformatted direct" has the word at position 2, not 0, and stays in.
        if (std::string(k.name).find("formatted") == 0 || std::string(k.name) == "formatted REWRITE") continue;
        for (const Marker &mk : kMarkers) {
            SCOPED_TRACE(std::string(k.name) + ", markers with " + mk.name);
            const std::string path = dir.file(std::string(k.name) + mk.name + "alone");
            char var[80];
            std::memset(var, ' ', sizeof var);
            // Captures var, k and mk by reference, so each call builds the list for the current
            // kind and marker. The point passed in must live until the statement has run.
            auto list = [&](Point &p, bool markers) {
                ItemStream s;
                if (internal(k)) s.chars(var, 80);
                if (markers) marker(s, IO_TYPE_DT_BEGIN, mk, p);
                s.addr(IO_TYPE_INT4, &p.a).addr(IO_TYPE_REAL8, &p.b);
                if (markers) marker(s, IO_TYPE_DT_END, mk, p);
                s.end();
                return s;
            };
            Point p{3, 2.5}, plain_p{3, 2.5};
            std::string want, got;
            // The plain pass comes first and its result is saved before the marked pass reuses the
            // same file or variable. What remains for the READ below is the marked output.
            for (const bool markers : {false, true}) {
                // Cleared in each pass, so that text left by the plain pass can't make the marked
                // one look right.
                std::memset(var, ' ', sizeof var);
                if (!internal(k)) {
                    ASSERT_EQ(open(k, path), 0);
                }
                EXPECT_EQ(k.write(list(markers ? p : plain_p, markers)), 0);
                if (!internal(k)) close_file(10);
                (markers ? got : want) = internal(k) ? std::string(var, sizeof var) : read_file(path);
            }
            EXPECT_EQ(got, want);
            Point q{0, 0};
            if (!internal(k)) {
                ASSERT_EQ(open(k, path), 0);
            }
            EXPECT_EQ(k.read(list(q, true)), 0);
            if (!internal(k)) close_file(10);
            EXPECT_EQ(q.a, 3);
            EXPECT_EQ(q.b, 2.5);
        }
    }
}

TEST_F(DerivedItems, TypeNeedingDtEditingWithoutIt) {
    // Unformatted transfers know no DT editing: the components go as for 64.
    // A text transfer without a DT descriptor for the item is refused.
    for (const Kind &k : kKinds) {
        SCOPED_TRACE(k.name);
        // Any key set other than these three counts as text, including the empty one of the
        // sequential and internal kinds. A new unformatted key set must be added here.
        const bool text = k.keys != kUnformatted && k.keys != kDirectUf && k.keys != kStreamUf;
        int rc = -99;
        const std::string plain = write(k, nullptr, IO_TYPE_DT_BEGIN, rc);
        const std::string got = write(k, &kMarkers[0], IO_TYPE_DT_BEGIN_DT, rc);
        if (text) {
            EXPECT_EQ(rc, FOR_MSG_A_DERIVED_TYPE_VARIABLE_IN_THIS_STATEMENT);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(got, plain);
        }
    }
}

// The type's DT procedure: its child statements write and read the
// components with (I3,F5.1).
std::string iotypes;

// Logs each call in iotypes, then transfers the two components with a child statement on the unit
// it was given. The child's status becomes the parent's through iostat.
extern "C" void dt_proc(void *obj, int32_t *unit, const char *iotype, dope_vector *, int32_t *iostat, char *,
                        int64_t iotype_len, int64_t) {
    // The text comes with its length, so it is copied by count; the semicolon separates calls,
    // giving "DTw;DTr;" after a WRITE and a READ.
    iotypes += std::string(iotype, static_cast<size_t>(iotype_len)) + ";";
    Point &p = *static_cast<Point *>(obj);
    ItemStream s;
    s.addr(IO_TYPE_INT4, &p.a).addr(IO_TYPE_REAL8, &p.b).end();
    const Fmt f("(I3,F5.1)");
    StmtBlock blk;
    // The direction is known only from the letter in the format: DT'w' arrives as "DTw", anything
    // else is treated as a READ.
    const bool write = std::strncmp(iotype, "DTw", 3) == 0;
    *iostat = write ? for_write_seq_fmt(blk, *unit, kFmtCtl, s.desc(), s.args(), &f)
                    : for_read_seq_fmt(blk, *unit, kFmtCtl, s.desc(), s.args(), &f);
}

// A procedure whose child statements are list-directed.
extern "C" void dt_lis_proc(void *obj, int32_t *unit, const char *iotype, dope_vector *, int32_t *iostat, char *,
                            int64_t, int64_t) {
    Point &p = *static_cast<Point *>(obj);
    ItemStream s;
    s.addr(IO_TYPE_INT4, &p.a).addr(IO_TYPE_REAL8, &p.b).end();
    StmtBlock blk;
    *iostat = std::strncmp(iotype, "DTw", 3) == 0 ? for_write_seq_lis(blk, *unit, kIostat, s.desc(), s.args())
                                                   : for_read_seq_lis(blk, *unit, kIostat, s.desc(), s.args());
}

// List-directed children in a direct-access parent's record.
TEST_F(DerivedItems, ListDirectedChildrenOfADirectAccessParent) {
    const void *proc = reinterpret_cast<const void *>(&dt_lis_proc);
    auto run = [&](bool write, int32_t &n, Point &p, int32_t &m) {
        ItemStream s;
        s.addr(IO_TYPE_INT4, &n).proc_addr(IO_TYPE_DT_BEGIN, proc, &p);
        s.addr(IO_TYPE_INT4, &p.a).addr(IO_TYPE_REAL8, &p.b).contig(IO_TYPE_DT_END, 0, nullptr);
        s.addr(IO_TYPE_INT4, &m).end();
        // Records of 80 leave ample room for list-directed output, whose spacing the format
        // doesn't fix.
        EXPECT_EQ(open_recl(10, dir.file("ld"), kDirectFmt, 80), 0);
        StmtBlock blk;
        const Fmt f(write ? "(I3,DT'w',I3)" : "(I3,DT'r',I3)");
        const int rc = write ? for_write_dir_fmt(blk, 10, kFmtCtl, s.desc(), s.args(), 2, &f)
                             : for_read_dir_fmt(blk, 10, kFmtCtl, s.desc(), s.args(), 2, &f);
        close_file(10);
        return rc;
    };
    int32_t n = 7, m = 9;
    Point p{3, 2.5};
    EXPECT_EQ(run(true, n, p, m), 0);
    // Skips the 80 bytes of record 1 to get record 2, used as failure text. substr throws if the
    // file is shorter than 80 bytes.
    const std::string rec = read_file(dir.file("ld")).substr(80);
    int32_t n2 = 0, m2 = 0;
    Point q{0, 0};
    EXPECT_EQ(run(false, n2, q, m2), 0) << rec;
    EXPECT_EQ(q.a, 3) << rec;
    EXPECT_EQ(q.b, 2.5) << rec;
}

TEST_F(DerivedItems, DtEditingCallsTheProcedureOfTheStartEntry) {
    // The start entry brings the procedure; its component entries are passed over.
    const std::string path = dir.file("dt");
    const void *proc = reinterpret_cast<const void *>(&dt_proc);
    for (uint8_t begin : {uint8_t{IO_TYPE_DT_BEGIN}, uint8_t{IO_TYPE_DT_BEGIN_DT}}) {
        SCOPED_TRACE(begin);
        // The log is global and grows with each call, so it is emptied before each start type.
        iotypes.clear();
        // WRITE or READ of n, p, m on a new connection of the file.
        auto run = [&](bool write, int32_t &n, Point &p, int32_t &m) {
            ItemStream s;
            s.addr(IO_TYPE_INT4, &n).proc_addr(begin, proc, &p);
            s.addr(IO_TYPE_INT4, &p.a).addr(IO_TYPE_REAL8, &p.b).contig(IO_TYPE_DT_END, 0, nullptr);
            s.addr(IO_TYPE_INT4, &m).end();
            EXPECT_EQ(open_file(10, path, {}), 0);
            StmtBlock blk;
            // Three descriptors serve four values: I3 takes n, DT takes the whole point, I3 takes
            // m. This works only if the component entries are not matched to descriptors as well.
            const Fmt f(write ? "(I3,DT'w',I3)" : "(I3,DT'r',I3)");
            const int rc = write ? for_write_seq_fmt(blk, 10, kFmtCtl, s.desc(), s.args(), &f)
                                 : for_read_seq_fmt(blk, 10, kFmtCtl, s.desc(), s.args(), &f);
            close_file(10);
            return rc;
        };
        int32_t n = 7, m = 9;
        Point p{3, 2.5};
        EXPECT_EQ(run(true, n, p, m), 0);
        // The first and last I3 come from the parent, "  3  2.5" from the child's (I3,F5.1). The
        // single newline shows that the child statement doesn't end the parent's record.
        EXPECT_EQ(read_file(path), "  7  3  2.5  9\n");
        int32_t n2 = 0, m2 = 0;
        Point q{0, 0};
        EXPECT_EQ(run(false, n2, q, m2), 0);
        EXPECT_EQ(n2, 7);
        EXPECT_EQ(q.a, 3);
        EXPECT_EQ(q.b, 2.5);
        EXPECT_EQ(m2, 9);
        EXPECT_EQ(iotypes, "DTw;DTr;");
    }
    // The same in an internal file and in a direct-access record.
    for (uint8_t begin : {uint8_t{IO_TYPE_DT_BEGIN}, uint8_t{IO_TYPE_DT_BEGIN_DT}}) {
        SCOPED_TRACE(begin);
        iotypes.clear();
        char var[20];
        auto run = [&](bool write, bool internal, int32_t &n, Point &p, int32_t &m) {
            ItemStream s;
            if (internal) s.chars(var, sizeof var);
            s.addr(IO_TYPE_INT4, &n).proc_addr(begin, proc, &p);
            s.addr(IO_TYPE_INT4, &p.a).addr(IO_TYPE_REAL8, &p.b).contig(IO_TYPE_DT_END, 0, nullptr);
            s.addr(IO_TYPE_INT4, &m).end();
            StmtBlock blk;
            const Fmt f(write ? "(I3,DT'w',I3)" : "(I3,DT'r',I3)");
            if (internal)
                return write ? for_write_int_fmt(blk, kFmtCtl, s.desc(), s.args(), &f)
                             : for_read_int_fmt(blk, kFmtCtl, s.desc(), s.args(), &f);
            // The suffix keeps the direct-access file apart from the sequential file written
            // above.
            EXPECT_EQ(open_recl(10, path + "d", kDirectFmt, 20), 0);
            const int rc = write ? for_write_dir_fmt(blk, 10, kFmtCtl, s.desc(), s.args(), 2, &f)
                                 : for_read_dir_fmt(blk, 10, kFmtCtl, s.desc(), s.args(), 2, &f);
            close_file(10);
            return rc;
        };
        for (const bool internal : {true, false}) {
            std::memset(var, '#', sizeof var);
            int32_t n = 7, m = 9;
            Point p{3, 2.5};
            EXPECT_EQ(run(true, internal, n, p, m), 0) << internal;
            if (internal) {
                // The 14 edited characters are followed by 6 blanks, so the WRITE has replaced the
                // '#' filler to the end of the variable.
                EXPECT_EQ(std::string(var, sizeof var), "  7  3  2.5  9      ");
            }
            int32_t n2 = 0, m2 = 0;
            Point q{0, 0};
            EXPECT_EQ(run(false, internal, n2, q, m2), 0) << internal;
            EXPECT_EQ(n2, 7);
            EXPECT_EQ(q.a, 3);
            EXPECT_EQ(q.b, 2.5);
            EXPECT_EQ(m2, 9);
        }
        // One WRITE and one READ for the internal file, then the same for the direct record; a
        // missed or repeated call would change the string.
        EXPECT_EQ(iotypes, "DTw;DTr;DTw;DTr;");
    }
    // A start entry without a procedure word: DT has nothing to call.
    ASSERT_EQ(open_file(10, path, {}), 0);
    int32_t n = 7, m = 9;
    Point p{3, 2.5};
    // This marker carries only the object's length and address, unlike the proc_addr entries
    // above.
    ItemStream s = point_list(nullptr, n, p, m, &kMarkers[0]);
    StmtBlock blk;
    const Fmt f("(I3,DT,I3)");
    EXPECT_EQ(for_write_seq_fmt(blk, 10, kFmtCtl, s.desc(), s.args(), &f), FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH);
    close_file(10);
}

}  // namespace
