/*
 * Fills an analysis record, prints records as per-locus rows and folds their permutation lists
 * into running sums. A caller stores the numbers with set_amova_results, then sets the type,
 * because the header and the main table choose their columns from it. The header and the rows come
 * from separate switches over that type, layout supplying the rows, so both have to agree on the
 * number and order of levels and indices. The two per-population tables size their columns from
 * the first record instead. Folding keeps its position in the table between calls, so it can run
 * repeatedly while records are being added.
 */
#include "amova/amova_results.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <vector>

amova_results::amova_results()
    : locus(0),
      type(0),
      df1(0),
      SSD1(0),
      vc1(0),
      df2(0),
      SSD2(0),
      vc2(0),
      df3(0),
      SSD3(0),
      vc3(0),
      df4(0),
      SSD4(0),
      vc4(0),
      dfT(0),
      SSDT(0),
      vcT(0),
      FST(0),
      FSC(0),
      FCT(0),
      FIT(0),
      FIS(0),
      P_FST(0),
      P_FSC(0),
      P_FCT(0),
      P_FIT(0),
      P_FIS(0),
      Va(0, 1000),
      Vb(0, 1000),
      Vc(0, 1000),
      Vd(0, 1000),
      popFST(0, 10),
      popFIS(10, 10),
      popExtra(10, 10) {}

// The three arrays share the length n, and a null one leaves its list as it was. Because the type
// ends as 0, which valid_type refuses, the design type has to be assigned after this call and not
// before it.
void amova_results::set_amova_results(int d1, double s1, double v1, int d2, double s2, double v2,
                                      int d3, double s3, double v3, int d4, double s4, double v4,
                                      int dT, double sT, double vT, double fst, double fsc,
                                      double fct, double fit, double fis, double pfst, double pfsc,
                                      double pfct, double pfit, double pfis,
                                      const double* popValues1, const double* popValues2,
                                      const double* popValues3, int n) {
    df1 = d1, SSD1 = s1, vc1 = v1;
    df2 = d2, SSD2 = s2, vc2 = v2;
    df3 = d3, SSD3 = s3, vc3 = v3;
    df4 = d4, SSD4 = s4, vc4 = v4;
    dfT = dT, SSDT = sT, vcT = vT;
    FST = fst, FSC = fsc, FCT = fct, FIT = fit, FIS = fis;
    P_FST = pfst, P_FSC = pfsc, P_FCT = pfct, P_FIT = pfit, P_FIS = pfis;
    for (int i = 0; i < n; ++i) {
        if (popValues1) popFST.Add(popValues1[i]);
        if (popValues2) popFIS.Add(popValues2[i]);
        if (popValues3) popExtra.Add(popValues3[i]);
    }
    type = 0;
}

namespace {

// Readers test for values greater than this, so the marker itself, anything below it and NaN all
// count as undefined.
constexpr double kUndefined = -9.99999;

struct Block {
    double ssd;
    int df;
    double vc;
};

struct Index {
    const char* name;
    double value, p;
};

bool valid_type(int t) { return t >= 1 && t <= 9; }

// The width applies to this one field only. Precision and fixed notation are whatever the caller
// left on the stream, so callers set them first.
void value(std::ostream& f, double v, int w) {
    if (std::isfinite(v))
        f << std::setw(w) << v;
    else
        f << std::setw(w) << "N.A.";
}

// Level blocks and indices of a record, by the design type of the table.
void layout(int type, const amova_results& r, std::vector<Block>& blocks, std::vector<Index>& idx) {
    // The index order in each case has to match the names list for the same type in
    // print_table_header, since values are printed by position with no label of their own.
    const Index fst{"FST", r.FST, r.P_FST}, fsc{"FSC", r.FSC, r.P_FSC}, fct{"FCT", r.FCT, r.P_FCT},
        fit{"FIT", r.FIT, r.P_FIT}, fis{"FIS", r.FIS, r.P_FIS};
    const Block b1{r.SSD1, r.df1, r.vc1}, b2{r.SSD2, r.df2, r.vc2}, b3{r.SSD3, r.df3, r.vc3},
        b4{r.SSD4, r.df4, r.vc4};
    // One-group designs keep their sums of squares one slot (two for the
    // one-population design) below their df and components.
    const Block s2{r.SSD2, r.df1, r.vc1}, s3{r.SSD3, r.df2, r.vc2}, s4{r.SSD4, r.df3, r.vc3};
    // For type 2 the rows pair SSD2 with df1 and vc1, SSD3 with df2 and vc2, and SSD4 with df3 and
    // vc3. Type 6 shifts by two, so SSD3 goes with df1 and SSD4 with df2.
    switch (type) {
    case 1:
    case 7:
    case 8:
        blocks = {s2, s3};
        idx = {fst};
        break;
    case 2:
        blocks = {s2, s3, s4};
        idx = {fis, fst, fit};
        break;
    case 3:
    case 5:
    case 9:
        blocks = {b1, b2, b3};
        idx = {fsc, fst, fct};
        break;
    case 4:
        blocks = {b1, b2, b3, b4};
        idx = {fis, fsc, fct, fit};
        break;
    case 6:
        blocks = {{r.SSD3, r.df1, r.vc1}, {r.SSD4, r.df2, r.vc2}};
        idx = {fis};
        break;
    default: blocks.clear(); idx.clear();
    }
}

}  // namespace

// Writes a line of level titles, then a line of column names. An unknown type writes its message
// and returns before the stream flags are touched.
void AMOVA_table::print_table_header(std::ostream& f) const {
    if (results.count < 1 || !results.data[0]) return;
    const int type = results.data[0]->type;
    const int w = width;
    std::vector<const char*> titles;
    std::vector<const char*> names;
    switch (type) {
    case 1:
        titles = {"Among populations:", "Within populations:"};
        names = {"FST"};
        break;
    case 2:
        titles = {"Among populations:", "Among Individuals:", "Within Individuals:"};
        names = {"FIS", "FST", "FIT"};
        break;
    case 3:
    case 5:
    case 9:
        titles = {"Among Groups:", "Among Population:", "Within Populations:"};
        names = {"FSC", "FST", "FCT"};
        break;
    case 4:
        titles = {
            "Among Groups:", "Among Population:", "Within Populations:", "Within Individuals:"};
        names = {"FIS", "FSC", "FCT", "FIT"};
        break;
    case 6:
        titles = {"Among Individuals:", "Within Individuals:"};
        names = {"FIS"};
        break;
    case 7:
    case 8:
        titles = {"Among Populations:", "Within Populations:"};
        names = {"FST"};
        break;
    default: f << "Invalid AMOVA case\n"; return;
    }
    f.setf(std::ios::right, std::ios::adjustfield);
    for (std::size_t i = 0; i < titles.size(); ++i)
        f << std::setw(i == 0 ? w + 10 : 3 * w + 10) << titles[i];
    f << std::setw(2 * w + 20) << "Fixation indices:" << std::endl;
    // Components are named by their position from the top level, not by their sum-of-squares slot,
    // so the first block is Va in every design.
    static const char* const kComponents[] = {"Va", "Vb", "Vc", "Vd"};
    f << std::setw(7) << "Locus";
    // These widths repeat those of print_table: each level takes 3 * w + 7 characters, 52 at the
    // default width of 15, and each index takes 20. Changing one side alone shifts the columns.
    for (std::size_t i = 0; i < titles.size(); ++i)
        f << std::setw(w) << "SSD" << std::setw(7) << "d.f." << std::setw(w) << kComponents[i]
          << std::setw(w) << "% variation";
    for (const char* n : names) f << std::setw(10) << n << std::setw(10) << "P-value";
    f << std::endl;
}

void AMOVA_table::print_table(std::ostream& f) const {
    if (results.count < 1 || !results.data[0]) return;
    const int type = results.data[0]->type;
    const int w = width;
    std::vector<Block> blocks;
    std::vector<Index> idx;
    for (int i = 0; i < results.count; ++i) {
        const amova_results* r = results.data[i];
        // The negated comparison also skips a NaN total, and it keeps zero out of the division by
        // vcT below.
        if (!r || !(r->vcT > 1e-17)) continue;
        f.setf(std::ios::fixed, std::ios::floatfield);
        f.setf(std::ios::right, std::ios::adjustfield);
        f.setf(std::ios::showpoint);
        f.precision(5);
        if (!valid_type(type)) {
            f << "Invalid AMOVA case\n";
            continue;
        }
        layout(type, *r, blocks, idx);
        f << std::setw(7) << r->locus + 1;
        for (const Block& b : blocks) {
            value(f, b.ssd, w);
            f << std::setw(7) << b.df;
            value(f, b.vc, w);
            // Share of the total variance: a component of 2 in a total of 8 prints 25.00000. A
            // negative component gives a negative percentage.
            value(f, 100 * b.vc / r->vcT, w);
        }
        for (const Index& x : idx) {
            value(f, x.value, 10);
            value(f, x.p, 10);
        }
        f << std::endl;
    }
}

// The first record's df1 + 1 fixes the number of population columns for all rows, so a df1 of 4
// gives 5 columns. Rows with fewer values are padded with "N.A.".
void AMOVA_table::print_Fst_per_pop_table(std::ostream& f, int w, bool relative) const {
    if (results.count < 1 || !results.data[0]) return;
    const int n = results.data[0]->df1 + 1;
    for (int i = 0; i < results.count; ++i) {
        const amova_results* r = results.data[i];
        if (!r || !(r->SSDT > 0)) continue;
        f.setf(std::ios::right, std::ios::adjustfield);
        f << std::setw(7) << r->locus + 1;
        f.precision(5);
        value(f, r->FST, 14);
        // A relative deviation from an index of 0 cannot be computed, so such a row ends after the
        // index with no population columns.
        if (!relative || r->FST != 0) {
            for (int j = 0; j < n; ++j) {
                // A record with fewer populations than the first has no value here.
                const double v = j < r->popFST.count ? r->popFST.data[j] : std::nan("");
                f.precision(relative ? 3 : 5);
                // With an index of 0.10, a population value of 0.12 prints as 20.000 percent. A
                // negative index reverses the sign of the result. A NaN passes through the
                // arithmetic and comes out as "N.A.".
                value(f, relative ? (v - r->FST) * 100 / r->FST : v, w);
            }
        }
        f << "\n";
    }
}

void AMOVA_table::print_Fis_per_pop_table(std::ostream& f, int w, bool relative) const {
    if (results.count < 1 || !results.data[0]) return;
    const int n = results.data[0]->popFIS.count;
    for (int i = 0; i < results.count; ++i) {
        const amova_results* r = results.data[i];
        if (!r || !(r->SSDT > 0)) continue;
        f.setf(std::ios::right, std::ios::adjustfield);
        f << std::setw(7) << r->locus + 1;
        f.precision(5);
        value(f, r->FIS, 14);
        for (int j = 0; j < n; ++j) {
            const double v = j < r->popFIS.count ? r->popFIS.data[j] : kUndefined;
            // Undefined values must be caught before the percentage is taken, because the marker
            // is a finite number and would print as an ordinary result. An index of 0 in relative
            // mode fills the columns with "N.A." here, so the row keeps its full length.
            if (!(v > kUndefined) || (relative && r->FIS == 0)) {
                f << std::setw(w) << "N.A.";
                continue;
            }
            f.precision(relative ? 3 : 5);
            value(f, relative ? (v - r->FIS) * 100 / r->FIS : v, w);
        }
        f << "\n";
    }
}

// Starts at the first record not yet folded, so no record is added twice and a call with nothing
// new does nothing.
void AMOVA_table::fold_null_distributions() {
    for (; foldedRecords < results.count; ++foldedRecords) {
        amova_results* r = results.data[foldedRecords];
        if (!r) continue;
        // Record 0 fixes the length of the sums. If it holds 1000 values, a later list of 900 adds
        // to the first 900 sums, and one of 1200 has its last 200 values dropped.
        if (foldedRecords == 0) foldedPermutations = r->Va.count;
        MY_TArrayAsVector<double>* lists[4] = {&r->Va, &r->Vb, &r->Vc, &r->Vd};
        for (int level = 0; level < 4; ++level) {
            MY_TArrayAsVector<double>& list = *lists[level];
            const int m = std::min(list.count, foldedPermutations);
            std::vector<double>& sum = nullSums[level];
            // The sum is created on the first non-empty list, which leaves the vector empty for a
            // level that was never tested.
            if (m > 0 && sum.empty()) sum.assign(static_cast<std::size_t>(foldedPermutations), 0.0);
            // Value j of one locus is added to value j of the others, so the lists must still be
            // in draw order when they arrive here.
            for (int j = 0; j < m; ++j) sum[static_cast<std::size_t>(j)] += list.data[j];
            list.Reallocate(0);
        }
    }
}
