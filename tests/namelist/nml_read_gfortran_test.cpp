// Namelist READ of groups that gfortran wrote (tests/fixtures/nml_write and
// tests/fixtures/nml_read, made by tools/gen_nml_write.py from
// tools/gfortran_nml_write.f90 and tools/gfortran_nml_read.f90): every value
// read must be the one the gfortran program held, bit for bit.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "for_items.h"
#include "kestrin.h"
#include "support/child.h"
#include "support/namelist.h"
#include "support/stmt.h"
#include "support/tempdir.h"

namespace {

using kst::test::CtlWord;
using kst::test::NmlGroup;
using kst::test::StmtBlock;

// The name is relative to tests/fixtures, so a caller gives the subdirectory too, as in
// nml_write/gfortran_nml_write.txt.
std::string fixture(const char *name) {
    return kst::test::read_file(std::string(KESTRIN_SOURCE_DIR) + "/tests/fixtures/" + name);
}

// Runs body in a child with the text on unit 10; what it wrote to stderr.
std::string with_unit10(const std::string &text, const std::function<void(std::string &)> &body) {
    kst::test::TempDir dir;
    dir.write("in.txt", text);
    kst::test::ChildOptions opts;
    // FORT10 names the file behind unit 10, since no OPEN is executed here. It has to be in the
    // child's environment before the first read on the unit.
    opts.env["FORT10"] = dir.file("in.txt");
    auto r = kst::test::run_in_child(
        [&] {
            int argc = 0;
            for_rtl_init_(&argc, nullptr);
            std::string out;
            body(out);
            for_rtl_finish_();
            // The result goes to stderr after the runtime has shut down. A message the runtime
            // itself prints there lands in the same text and makes the caller's comparison fail.
            std::fputs(out.c_str(), stderr);
        },
        opts);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a bad exit
    // the text is still returned and compared.
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.exit_status << r.err;
    return r.err;
}

// Reads the next group of G's name from unit 10 and returns the status, which the tests print
// before the colon (0 for a good read). Calls go on from where the last one stopped, so groups
// must be asked for in the file's order.
int read_group(NmlGroup &g) {
    StmtBlock blk;
    return for_read_seq_nml(blk, 10, CtlWord().standard().iostat(), g.desc(), g.args());
}

template <class T>
std::string bits(const T &v) {
    // The value is copied into a zeroed 64-bit word, so T may have at most 8 bytes. On a
    // little-endian machine a 4-byte value fills the low half: 1.0f prints as 3F800000, 1.0 as
    // 3FF0000000000000.
    uint64_t u = 0;
    std::memcpy(&u, &v, sizeof v);
    char t[24];
    std::snprintf(t, sizeof t, sizeof v == 4 ? "%08" PRIX64 : "%016" PRIX64, u);
    return t;
}

struct Inner {
    int32_t v[2];
};
struct Mid {
    double w;
    Inner u[2];
};
// With double aligned to 8 bytes, k is followed by 4 bytes of padding and elements lie 32 bytes
// apart, hence sizeof(Outer) in the descriptor.
struct Outer {
    Mid m;
    int32_t k;
};

TEST(NmlReadGfortran, GroupsOfTheWriteFixture) {
    const std::string got = with_unit10(fixture("nml_write/gfortran_nml_write.txt"), [](std::string &out) {
        std::ostringstream o;
        int8_t i1 = 0;
        int16_t i2 = 0;
        int32_t i4 = 0, ia[4] = {}, m2[6] = {};
        int64_t i8 = 0;
        {
            NmlGroup g("ints");
            g.scalar("i1", IO_TYPE_INT1, &i1).scalar("i2", IO_TYPE_INT2, &i2).scalar("i4", IO_TYPE_INT4, &i4);
            g.scalar("i8", IO_TYPE_INT8, &i8).array("ia", IO_TYPE_INT4, ia, {4}).array("m2", IO_TYPE_INT4, m2, {2, 3});
            o << read_group(g) << ":" << int(i1) << "," << i2 << "," << i4 << "," << i8;
            for (int32_t v : ia) o << "," << v;
            for (int32_t v : m2) o << "," << v;
            o << "\n";
        }
        uint32_t l = 0, la[3] = {};
        // Starts as true because the fixture holds false: a read that stored nothing here would
        // show.
        uint8_t l1 = 1;
        {
            NmlGroup g("logs");
            g.scalar("l", IO_TYPE_LOGICAL4, &l).array("la", IO_TYPE_LOGICAL4, la, {3}).scalar("l1", IO_TYPE_LOGICAL1, &l1);
            o << read_group(g) << ":" << (l != 0) << (la[0] != 0) << (la[1] != 0) << (la[2] != 0) << (l1 != 0) << "\n";
        }
        for (int k = 0; k < 3; ++k) {
            // Refilled with '#' on each pass, so that text left by the pass before cannot be taken
            // for a new read.
            char s[5], sa[2][3];
            std::memset(s, '#', 5);
            std::memset(sa, '#', 6);
            NmlGroup g("chars");
            g.chars("s", s, 5).array("sa", IO_TYPE_CHARACTER, sa, {2}, 3);
            o << read_group(g) << ":[" << std::string(s, 5) << "][" << std::string(&sa[0][0], 6) << "]\n";
        }
        float r4 = 0, c[2] = {};
        double d8 = 0, ra[3] = {}, sp[3] = {}, cz[2] = {};
        {
            NmlGroup g("reals");
            g.scalar("r4", IO_TYPE_REAL4, &r4).scalar("d8", IO_TYPE_REAL8, &d8);
            g.array("ra", IO_TYPE_REAL8, ra, {3}).array("sp", IO_TYPE_REAL8, sp, {3});
            g.scalar("c", IO_TYPE_COMPLEX8, c).scalar("cz", IO_TYPE_COMPLEX16, cz);
            // A NaN is printed through isnan as 1, since its own text can carry a sign and differ
            // between C libraries.
            o << read_group(g) << ":" << r4 << "," << d8 << "," << ra[0] << "," << ra[1] << "," << ra[2] << ","
              << std::isnan(sp[0]) << "," << sp[1] << "," << sp[2] << "," << c[0] << "," << c[1] << "," << cz[0]
              << "," << cz[1] << "\n";
        }
        Outer ob[2] = {};
        {
            NmlGroup g("dt");
            // Addresses are those of the first element; the second is reached through the sizes
            // and extents given to begin_type.
            g.begin_type("o", ob, sizeof(Outer), {2});
            g.begin_type("m", &ob[0].m, sizeof(Mid)).scalar("w", IO_TYPE_REAL8, &ob[0].m.w);
            g.begin_type("u", ob[0].m.u, sizeof(Inner), {2}).array("v", IO_TYPE_INT4, ob[0].m.u[0].v, {2}).end_type();
            g.end_type().scalar("k", IO_TYPE_INT4, &ob[0].k).end_type();
            g.scalar("i4", IO_TYPE_INT4, &i4);
            // The ints group has already set i4 to 3, the value expected from dt as well, so it is
            // cleared to prove that dt stores it.
            i4 = 0;
            o << read_group(g) << ":";
            for (const Outer &e : ob)
                o << e.m.w << "," << e.m.u[0].v[0] << "," << e.m.u[0].v[1] << "," << e.m.u[1].v[0] << ","
                  << e.m.u[1].v[1] << "," << e.k << ";";
            o << i4 << "\n";
        }
        out = o.str();
    });
    EXPECT_EQ(got,
              "0:-5,300,3,-9000000000,1,1,1,2,1,2,3,3,3,6\n"
              "0:11000\n"
              "0:[it's ][ab c\"d]\n"
              "0:[it's ][ab c\"d]\n"
              "0:[it's ][ab c\"d]\n"
              "0:2.5,-0.125,1,1,0.5,1,inf,-inf,1,-2,0.25,4\n"
              "0:0.5,1011,1012,1021,1022,100;1.5,2011,2012,2021,2022,101;3\n");
}

TEST(NmlReadGfortran, RealsReadBackBitForBit) {
    const std::string text = fixture("nml_read/gfortran_nml_read.txt");
    // The last three lines hold the bits of D, F and Z.
    std::istringstream in(text);
    std::string line, want_bits;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    // Without three lines the unsigned lines.size() - 3 below would wrap round to a huge index.
    ASSERT_GE(lines.size(), 3u);
    for (size_t i = lines.size() - 3; i < lines.size(); ++i) want_bits += lines[i] + "\n";
    const std::string got = with_unit10(text, [](std::string &out) {
        std::ostringstream o;
        // The text is read as two deck groups with equal values, so the expected string repeats
        // the same block.
        for (int k = 0; k < 2; ++k) {
            double d[6] = {};
            float f[3] = {};
            int64_t kk[2] = {};
            int8_t b = 0;
            uint32_t l[2] = {};
            char s[2][7];
            double z[2] = {};
            NmlGroup g("deck");
            g.array("d", IO_TYPE_REAL8, d, {6}).array("f", IO_TYPE_REAL4, f, {3}).array("k", IO_TYPE_INT8, kk, {2});
            g.scalar("b", IO_TYPE_INT1, &b).array("l", IO_TYPE_LOGICAL4, l, {2});
            g.array("s", IO_TYPE_CHARACTER, s, {2}, 7).scalar("z", IO_TYPE_COMPLEX16, z);
            o << read_group(g) << ":" << kk[0] << "," << kk[1] << "," << int(b) << "," << (l[0] != 0) << (l[1] != 0)
              << ",[" << std::string(&s[0][0], 14) << "]\n";
            std::string bl = "";
            for (double v : d) bl += " " + bits(v);
            bl += "\n";
            for (float v : f) bl += " " + bits(v);
            // The layout has to match the fixture's last three lines: one line for D, one for F,
            // one for Z, with a blank before each value.
            bl += "\n " + bits(z[0]) + " " + bits(z[1]) + "\n";
            o << bl;
        }
        out = o.str();
    });
    const std::string values = "0:9223372036854775807,-9223372036854775808,-128,10,[it's   a \"b\" c]\n";
    EXPECT_EQ(got, values + want_bits + values + want_bits);
}

}  // namespace
