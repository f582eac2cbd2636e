// Every REAL(8) value written with ES25.17E3 -- in any rounding mode --
// reads back bit for bit: random bit patterns, subnormals and the extremes,
// a file per mode, through the WRITE and READ statements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "for_io.h"
#include "for_items.h"
#include "kestrin.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/stmt.h"
#include "support/tempdir.h"

using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::KeywordList;
using kst::test::StmtBlock;
using kst::test::TempDirTest;

namespace {

using kst::test::Fmt;

constexpr uint64_t kCtl = CtlWord().standard().err();

// The seed is constant, so each run tests the same values and a reported index can be found again.
// The fixed values come first and are all kept even if n is smaller than their number.
std::vector<double> values(size_t n) {
    std::vector<double> v;
    v.reserve(n);
    // Negative zero is left out: WRITE shows no sign for it (the standard
    // leaves that to the processor), so it reads back as +0.
    const double fixed[] = {0.0, std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
                            -std::numeric_limits<double>::max(), std::nextafter(std::numeric_limits<double>::min(), 0.0),
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            1.0, 0.1, 1e23, 9007199254740993.0, 5e-324 * 3};
    for (double d : fixed) v.push_back(d);
    std::mt19937_64 rng(20261231);
    while (v.size() < n) {
        // The mask clears the 11 exponent bits and keeps the sign and fraction.
        uint64_t bits = rng();
        // A quarter of the values are subnormal.
        if ((bits & 3) == 0) bits &= 0x800FFFFFFFFFFFFFull;
        double d;
        std::memcpy(&d, &bits, 8);
        // A NaN's bits cannot be recovered from its text, so a bitwise comparison would fail. The
        // mask above can also produce a negative zero. Skipped patterns are replaced, since the
        // loop runs until n values are stored.
        if (std::isnan(d) || (d == 0.0 && std::signbit(d))) continue;
        v.push_back(d);
    }
    return v;
}

class FormattedRoundTrip : public TempDirTest {};

// ES25.17 shows 18 significant digits, one more than rounding to nearest needs. A directed mode
// can miss the value by almost a whole unit of the last digit, and the extra digit keeps that
// below half the gap between neighbouring doubles. Even the largest double written upwards
// therefore reads back as itself. The width of 25 just fits a sign, digit, point, 17 digits and a
// four-character exponent with its E.
TEST_F(FormattedRoundTrip, EveryRoundingModeReadsBackBitIdentical) {
    const std::vector<double> in = values(1000000);
    const char *modes[] = {"nearest", "up", "down", "zero", "compatible", "processor_defined"};
    int unit = 40;
    for (const char *mode : modes) {
        SCOPED_TRACE(mode);
        const std::string path = dir.file(std::string("r_") + mode + ".txt");
        {
            KeywordList k;
            k.file(path).status("replace").form("formatted");
            StmtBlock blk;
            ASSERT_EQ(for_open(blk, unit, kCtl, k.desc(), k.args()), 0);
        }
        {
            KeywordList spec;
            // The mode is given to this WRITE alone, not to the OPEN, so the READ below runs under
            // the unit's default rounding.
            spec.round(mode);
            ItemStream s;
            // The length is in bytes: 1000000 values make 8000000.
            s.contig(IO_TYPE_REAL8, static_cast<int64_t>(in.size() * 8), in.data()).end();
            StmtBlock blk;
            Fmt f("(ES25.17E3)");
            ASSERT_EQ(for_write_seq_fmt(blk, unit, CtlWord(kCtl).fmt_text().spec_list(), s.desc(), s.args(), &f,
                                        spec.desc(), spec.args()),
                      0);
        }
        {
            StmtBlock blk;
            // The WRITE leaves the unit after its last record, so without this the READ would meet
            // the end of the file.
            ASSERT_EQ(for_rewind(blk, unit, kCtl), 0);
        }
        // The filler makes an element that the READ fails to store show up as a mismatch.
        std::vector<double> out(in.size(), 42.0);
        {
            ItemStream s;
            s.contig(IO_TYPE_REAL8, static_cast<int64_t>(out.size() * 8), out.data()).end();
            StmtBlock blk;
            Fmt f("(ES25.17E3)");
            ASSERT_EQ(for_read_seq_fmt(blk, unit, CtlWord(kCtl).fmt_text(), s.desc(), s.args(), &f), 0);
        }
        size_t bad = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            // Comparing bytes also catches a lost sign of zero, which == would let through. The
            // right side runs only on a mismatch, so bad counts them all while five are reported.
            if (std::memcmp(&in[i], &out[i], 8) != 0 && bad++ < 5)
                ADD_FAILURE() << "value " << i << ": " << in[i] << " read back as " << out[i];
        }
        EXPECT_EQ(bad, 0u);
        KeywordList k;
        StmtBlock blk;
        ASSERT_EQ(for_close(blk, unit, kCtl, k.desc(), k.args()), 0);
        ++unit;
    }
}

TEST_F(FormattedRoundTrip, SinglePrecisionWithNineDigits) {
    std::vector<float> in;
    in.reserve(1000000);
    const float fixed[] = {0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                           std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 0.1f};
    for (float f : fixed) in.push_back(f);
    std::mt19937 rng(31);
    while (in.size() < 1000000) {
        uint32_t bits = rng();
        // Here the mask clears the 8 exponent bits of a REAL(4), which makes about a quarter of
        // the random values subnormal or zero.
        if ((bits & 3) == 0) bits &= 0x807FFFFFu;
        float f;
        std::memcpy(&f, &bits, 4);
        if (std::isnan(f) || (f == 0.0f && std::signbit(f))) continue;
        in.push_back(f);
    }
    int unit = 50;
    for (const char *mode : {"nearest", "up", "down", "zero"}) {
        SCOPED_TRACE(mode);
        KeywordList k;
        // The mode now belongs to the connection, so it would govern the READ as well unless that
        // statement names its own.
        k.file(dir.file(std::string("s_") + mode + ".txt")).status("replace").form("formatted").round(mode);
        StmtBlock open;
        ASSERT_EQ(for_open(open, unit, kCtl, k.desc(), k.args()), 0);
        // Nine digits after the point make ten significant ones, enough for a REAL(4) in a
        // directed mode too. Two exponent digits suffice, as the smallest subnormal is near 1E-45.
        Fmt f("(ES17.9E2)");
        ItemStream w;
        w.contig(IO_TYPE_REAL4, static_cast<int64_t>(in.size() * 4), in.data()).end();
        StmtBlock wb;
        ASSERT_EQ(for_write_seq_fmt(wb, unit, CtlWord(kCtl).fmt_text(), w.desc(), w.args(), &f), 0);
        StmtBlock rw;
        ASSERT_EQ(for_rewind(rw, unit, kCtl), 0);
        // Read back in the default mode, whatever mode the unit writes in.
        KeywordList nearest;
        // Rounding the same way twice would drift: 0.1f written upwards is 1.000000015E-01,
        // slightly above the stored value, and reading that upwards would give the next float.
        nearest.round("nearest");
        std::vector<float> out(in.size(), 42.0f);
        ItemStream r;
        r.contig(IO_TYPE_REAL4, static_cast<int64_t>(out.size() * 4), out.data()).end();
        StmtBlock rb;
        ASSERT_EQ(for_read_seq_fmt(rb, unit, CtlWord(kCtl).fmt_text().spec_list(), r.desc(), r.args(), &f,
                                   nearest.desc(), nearest.args()),
                  0);
        EXPECT_EQ(std::memcmp(in.data(), out.data(), in.size() * 4), 0);
        KeywordList none;
        StmtBlock cb;
        ASSERT_EQ(for_close(cb, unit, kCtl, none.desc(), none.args()), 0);
        // Each mode has its own unit and file, so no connection carries over from one pass to the
        // next.
        ++unit;
    }
}

}  // namespace
