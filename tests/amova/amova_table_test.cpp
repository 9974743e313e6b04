/*
 * Checks the text that AMOVA_table prints for its locus records: the header chosen by design type,
 * the row of each locus, and the FST and FIS values per population. The tests fill records by
 * hand, add them to a table's results, print into a string stream and compare characters exactly,
 * so a changed width, space or newline makes them fail. The expected text is put together from
 * right-aligned fields with the same widths that the table is given.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "amova/amova_results.h"

namespace {

std::string sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
// text right-aligned in a field of w.
std::string r(const std::string& text, int w) {
    // Text that fills or exceeds the field comes back whole, as with a stream's setw. The test
    // also keeps a negative count from sp, where the cast to size_t would turn it into a huge
    // length.
    return text.size() >= static_cast<std::size_t>(w)
               ? text
               : sp(w - static_cast<int>(text.size())) + text;
}

// The locus is counted from 0 here, while the rows show it from 1: locus 0 prints as "1" and locus
// 4 as "5".
amova_results* record(int type, int locus) {
    auto* a = new amova_results();
    a->type = type;
    a->locus = locus;
    return a;
}

// Types 1 and 6 share one layout and differ in their titles and in the index shown, FST or FIS.
// Type 4 has four variance levels and four indices, each index followed by its P-value.
TEST(AmovaTable, HeaderByDesignType) {
    const int w = 10;
    struct Case {
        int type;
        std::string line1, line2;
    };
    // The columns that open each level. "% variation" is added without r because its 11 characters
    // already overflow a width of 10.
    const std::string lvl = r("SSD", w) + r("d.f.", 7);
    const Case cases[] = {
        {1, r("Among populations:", 20) + r("Within populations:", 40) + r("Fixation indices:", 40),
         r("Locus", 7) + lvl + r("Va", w) + "% variation" + lvl + r("Vb", w) + "% variation" +
             r("FST", 10) + r("P-value", 10)},
        {6, r("Among Individuals:", 20) + r("Within Individuals:", 40) + r("Fixation indices:", 40),
         r("Locus", 7) + lvl + r("Va", w) + "% variation" + lvl + r("Vb", w) + "% variation" +
             r("FIS", 10) + r("P-value", 10)},
        {4,
         r("Among Groups:", 20) + r("Among Population:", 40) + r("Within Populations:", 40) +
             r("Within Individuals:", 40) + r("Fixation indices:", 40),
         r("Locus", 7) + lvl + r("Va", w) + "% variation" + lvl + r("Vb", w) + "% variation" + lvl +
             r("Vc", w) + "% variation" + lvl + r("Vd", w) + "% variation" + r("FIS", 10) +
             r("P-value", 10) + r("FSC", 10) + r("P-value", 10) + r("FCT", 10) + r("P-value", 10) +
             r("FIT", 10) + r("P-value", 10)},
    };
    for (const Case& c : cases) {
        AMOVA_table t;
        t.width = w;
        t.results.Add(record(c.type, 0));
        std::ostringstream out;
        t.print_table_header(out);
        EXPECT_EQ(out.str(), c.line1 + "\n" + c.line2 + "\n") << "type " << c.type;
    }
    // A type without a layout gives the message alone, with no column line after it.
    for (int bad : {0, 10}) {
        AMOVA_table t;
        t.results.Add(record(bad, 0));
        std::ostringstream out;
        t.print_table_header(out);
        EXPECT_EQ(out.str(), "Invalid AMOVA case\n");
    }
    // With no record there is no design type to choose a layout by, so all three printers must
    // write nothing.
    AMOVA_table empty;
    std::ostringstream out;
    empty.print_table_header(out);
    empty.print_table(out);
    empty.print_Fis_per_pop_table(out, 10, true);
    EXPECT_EQ(out.str(), "");
}

// One-group designs keep their sums of squares one slot below their df and
// components (two for the one-population design): the row pairs SSD2 with
// df1 and vc1. Loci with a total variance of at most 1e-17 give no line.
TEST(AmovaTable, RowsPairEachSumOfSquaresWithItsLevel) {
    AMOVA_table t;
    t.width = 10;
    amova_results* a = record(1, 0);
    a->SSD2 = 6, a->df1 = 1, a->vc1 = 0.25;
    a->SSD3 = 9, a->df2 = 10, a->vc2 = 0.75;
    a->vcT = 1, a->FST = 0.25, a->P_FST = 0.01;
    t.results.Add(a);
    amova_results* flat = record(1, 1);
    // Below the 1e-17 limit, so this locus is left out although it has a sum of squares: the
    // expected rows go from 1 straight to 3.
    flat->vcT = 1e-18;
    flat->SSD2 = 3;
    t.results.Add(flat);
    amova_results* undefined = record(1, 2);
    undefined->SSD2 = 2, undefined->df1 = 1, undefined->vc1 = 0.5;
    undefined->SSD3 = 4, undefined->df2 = 4, undefined->vc2 = 1.5;
    // An undefined index prints as N.A. while its P-value is still shown. Percentages are shares
    // of vcT: 0.5 / 2 gives 25 and 1.5 / 2 gives 75.
    undefined->vcT = 2, undefined->FST = std::nan(""), undefined->P_FST = 1;
    t.results.Add(undefined);
    std::ostringstream out;
    t.print_table(out);
    EXPECT_EQ(out.str(), r("1", 7) + r("6.00000", 10) + r("1", 7) + r("0.25000", 10) +
                             r("25.00000", 10) + r("9.00000", 10) + r("10", 7) + r("0.75000", 10) +
                             r("75.00000", 10) + r("0.25000", 10) + r("0.01000", 10) + "\n" +
                             r("3", 7) + r("2.00000", 10) + r("1", 7) + r("0.50000", 10) +
                             r("25.00000", 10) + r("4.00000", 10) + r("4", 7) + r("1.50000", 10) +
                             r("75.00000", 10) + r("N.A.", 10) + r("1.00000", 10) + "\n");

    AMOVA_table one;
    one.width = 10;
    amova_results* b = record(6, 4);
    b->SSD3 = 5, b->df1 = 4, b->vc1 = 0.1;
    b->SSD4 = 8, b->df2 = 5, b->vc2 = 0.3;
    // Here the index columns come from FIS and P_FIS instead of FST and P_FST. The shares are 0.1
    // / 0.4 = 25 % and 0.3 / 0.4 = 75 %.
    b->vcT = 0.4, b->FIS = 0.25, b->P_FIS = 0.5;
    one.results.Add(b);
    std::ostringstream out6;
    one.print_table(out6);
    EXPECT_EQ(out6.str(), r("5", 7) + r("5.00000", 10) + r("4", 7) + r("0.10000", 10) +
                              r("25.00000", 10) + r("8.00000", 10) + r("5", 7) + r("0.30000", 10) +
                              r("75.00000", 10) + r("0.25000", 10) + r("0.50000", 10) + "\n");

    AMOVA_table invalid;
    invalid.results.Add(record(0, 0));
    invalid.results.Add(record(0, 1));
    // A total variance of 1 keeps both records from being passed over as loci without variance.
    // The message then comes once per locus, whereas the header prints it once.
    invalid.results.data[0]->vcT = invalid.results.data[1]->vcT = 1;
    std::ostringstream outBad;
    invalid.print_table(outBad);
    EXPECT_EQ(outBad.str(), "Invalid AMOVA case\nInvalid AMOVA case\n");
}

TEST(AmovaTable, PopulationTables) {
    // Sets fixed notation on the stream before printing, so that the expected values keep their
    // trailing zeros, as in "0.000".
    auto fixed = [](std::ostringstream& o) {
        o.setf(std::ios::fixed, std::ios::floatfield);
        o.setf(std::ios::showpoint);
    };
    {
        // Three populations (df1 = 2). FST 0.1: (0.2 - 0.1) * 100 / 0.1 = 100,
        // 0, (0.05 - 0.1) * 100 / 0.1 = -50. A locus with FST 0 has no
        // relative values; one with SSDT 0 no line; a record short of values
        // shows N.A.
        AMOVA_table t;
        amova_results* a = record(1, 0);
        a->df1 = 2, a->SSDT = 3, a->FST = 0.1;
        const double fst[] = {0.2, 0.1, 0.05};
        // The three population values go in as an array, with their number as the last argument.
        a->set_amova_results(2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0.1, 0, 0, 0, 0, 0, 0, 0,
                             0, 0, fst, nullptr, nullptr, 3);
        t.results.Add(a);
        amova_results* zero = record(1, 1);
        zero->SSDT = 1;
        t.results.Add(zero);
        // SSDT is left unset, so this locus has no line and the output jumps from 2 to 4.
        amova_results* none = record(1, 2);
        t.results.Add(none);
        amova_results* shortOne = record(1, 3);
        shortOne->SSDT = 1, shortOne->FST = 0.5;
        // One value for three columns: (0.75 - 0.5) * 100 / 0.5 = 50, then N.A. twice. Only the
        // first record sets df1, yet this row is filled up to three populations as well.
        shortOne->popFST.Add(0.75);
        t.results.Add(shortOne);
        std::ostringstream rel, abs;
        fixed(rel), fixed(abs);
        t.print_Fst_per_pop_table(rel, 9, true);
        EXPECT_EQ(rel.str(), r("1", 7) + r("0.10000", 14) + r("100.000", 9) + r("0.000", 9) +
                                 r("-50.000", 9) + "\n" + r("2", 7) + r("0.00000", 14) + "\n" +
                                 r("4", 7) + r("0.50000", 14) + r("50.000", 9) + r("N.A.", 9) +
                                 r("N.A.", 9) + "\n");
        t.print_Fst_per_pop_table(abs, 9, false);
        // Compares the first line only: 7 for the locus, 14 for the overall FST, three columns of
        // 9 and the newline.
        EXPECT_EQ(abs.str().substr(0, 7 + 14 + 27 + 1), r("1", 7) + r("0.10000", 14) +
                                                            r("0.20000", 9) + r("0.10000", 9) +
                                                            r("0.05000", 9) + "\n");
    }
    {
        // FIS 0.2: (0.3 - 0.2) * 100 / 0.2 = 50, undefined, -50; FIS 0 gives
        // N.A. throughout in the relative table only.
        AMOVA_table t;
        amova_results* a = record(2, 0);
        a->SSDT = 2;
        a->FIS = 0.2;
        // The value -9.99999 stands for an undefined FIS and shows as N.A. in both tables, neither
        // scaled nor printed as a number.
        for (double v : {0.3, -9.99999, 0.1}) a->popFIS.Add(v);
        t.results.Add(a);
        amova_results* zero = record(2, 1);
        zero->SSDT = 2;
        // With an overall FIS of 0 the relative form would divide by zero, so its columns show
        // N.A.; the FST table leaves them out in that case. The absolute table needs no division
        // and prints these three values as they are.
        for (double v : {0.3, 0.4, 0.1}) zero->popFIS.Add(v);
        t.results.Add(zero);
        std::ostringstream rel, abs;
        fixed(rel), fixed(abs);
        t.print_Fis_per_pop_table(rel, 9, true);
        EXPECT_EQ(rel.str(), r("1", 7) + r("0.20000", 14) + r("50.000", 9) + r("N.A.", 9) +
                                 r("-50.000", 9) + "\n" + r("2", 7) + r("0.00000", 14) +
                                 r("N.A.", 9) + r("N.A.", 9) + r("N.A.", 9) + "\n");
        t.print_Fis_per_pop_table(abs, 9, false);
        EXPECT_EQ(abs.str(), r("1", 7) + r("0.20000", 14) + r("0.30000", 9) + r("N.A.", 9) +
                                 r("0.10000", 9) + "\n" + r("2", 7) + r("0.00000", 14) +
                                 r("0.30000", 9) + r("0.40000", 9) + r("0.10000", 9) + "\n");
    }
}

}  // namespace
