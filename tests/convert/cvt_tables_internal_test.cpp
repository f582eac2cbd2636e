// The CONVERT= routine tables: the filled cells, and the write table as the
// transpose of the read table.
#include <gtest/gtest.h>

#include "cvt.h"

namespace {

// Walks the full grid of memory and unit formats and compares both tables with the short list
// below. A cell missing from the list must be null in both tables, so adding a routine to a table
// means adding a row here.
TEST(RoutineTables, FilledCells) {
    struct Cell {
        int mem, unit;
        // Single precision uses the VAX F routines for all four VAX unit formats, while double
        // precision separates G (VAXG, FGX) from D (VAXD, FDX).
        cvt_foreign_routine read, write;
    } cells[] = {
        {CVT_MEM_VAX_F, CVT_UNIT_BIG_ENDIAN, cvt_ieee_single_to_vax_f, cvt_vax_f_to_ieee_single},
        {CVT_MEM_VAX_D, CVT_UNIT_BIG_ENDIAN, cvt_ieee_double_to_vax_d, cvt_vax_d_to_ieee_double},
        {CVT_MEM_VAX_G, CVT_UNIT_BIG_ENDIAN, cvt_ieee_double_to_vax_g, cvt_vax_g_to_ieee_double},
        {CVT_MEM_IEEE_S, CVT_UNIT_VAXG, cvt_vax_f_to_ieee_single, cvt_ieee_single_to_vax_f},
        {CVT_MEM_IEEE_S, CVT_UNIT_VAXD, cvt_vax_f_to_ieee_single, cvt_ieee_single_to_vax_f},
        {CVT_MEM_IEEE_S, CVT_UNIT_FDX, cvt_vax_f_to_ieee_single, cvt_ieee_single_to_vax_f},
        {CVT_MEM_IEEE_S, CVT_UNIT_FGX, cvt_vax_f_to_ieee_single, cvt_ieee_single_to_vax_f},
        {CVT_MEM_IEEE_S, CVT_UNIT_IBM, cvt_ibm_short_to_ieee_single, cvt_ieee_single_to_ibm_short},
        {CVT_MEM_IEEE_T, CVT_UNIT_VAXG, cvt_vax_g_to_ieee_double, cvt_ieee_double_to_vax_g},
        {CVT_MEM_IEEE_T, CVT_UNIT_FGX, cvt_vax_g_to_ieee_double, cvt_ieee_double_to_vax_g},
        {CVT_MEM_IEEE_T, CVT_UNIT_VAXD, cvt_vax_d_to_ieee_double, cvt_ieee_double_to_vax_d},
        {CVT_MEM_IEEE_T, CVT_UNIT_FDX, cvt_vax_d_to_ieee_double, cvt_ieee_double_to_vax_d},
        {CVT_MEM_IEEE_T, CVT_UNIT_IBM, cvt_ibm_long_to_ieee_double, cvt_ieee_double_to_ibm_long},
        {CVT_MEM_IEEE_T, CVT_UNIT_CRAY, cvt_cray_to_ieee_double, cvt_ieee_double_to_cray},
    };
    int filled = 0;
    for (int m = 0; m < CVT_MEM_FORMATS; ++m) {
        for (int u = 0; u < CVT_UNIT_FORMATS; ++u) {
            cvt_foreign_routine want_read = nullptr, want_write = nullptr;
            for (const auto &c : cells)
                if (c.mem == m && c.unit == u) {
                    want_read = c.read;
                    want_write = c.write;
                }
            EXPECT_EQ(cvt_read_routine[m][u], want_read) << "memory " << m << " unit " << u;
            // The indices are swapped here: the read table goes by memory format first, the write
            // table by unit format first.
            EXPECT_EQ(cvt_write_routine[u][m], want_write) << "memory " << m << " unit " << u;
            // This counts matched list rows, not table entries.
            filled += want_read != nullptr;
        }
    }
    // A row whose indices lie outside the grid, or that repeats another row's cell, is never
    // counted, so the total falls short of the 14 listed.
    EXPECT_EQ(filled, static_cast<int>(sizeof cells / sizeof cells[0]));
}

}  // namespace
