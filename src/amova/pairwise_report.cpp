// The report of the pairwise comparisons: the matrices of the result
// document block by block, the pairwise summary values (filled only while
// their matrix is printed) and the rows of the eight batch files. The
// coancestry coefficients, linearized FST and M values are derived from
// FST as they are printed.
#include <algorithm>
#include <climits>
#include <cmath>
#include <iomanip>
#include <ostream>
#include <string>
#include <vector>

#include "amova/amova_design_util.h"
#include "amova/pairwise.h"
#include "core/glbobj.h"
#include "core/profile.h"
#include "core/references.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/xml.h"
#include "model/dmat.h"
#include "population/popbase.h"

using amova_detail::put;
using amova_detail::put_batch;

namespace pairwise_detail {
namespace {

// Emptied, with room for the pairs of n samples at once when they are to be
// kept: grown ten slots at a time, the values of many samples were copied
// whole once every ten pairs.
void reset_pairs(MY_TArrayAsVector<double>& values, int n, bool kept) {
    // Setting the count to 0 empties the array but keeps its storage. It happens even when nothing
    // will be kept, so values of an earlier comparison cannot stay behind as if they were current.
    values.count = 0;
    if (!kept) return;
    // The product is taken in 64 bits because n * (n - 1) passes the int range well before n does.
    // Five samples give 5 * 4 / 2 = 10 pairs.
    const long long pairs = static_cast<long long>(n) * (n - 1) / 2;
    // Room is only ever enlarged here. A pair count that does not fit the int argument of Resize
    // reserves nothing, and the array is left to grow as values are added.
    if (pairs > values.lim && pairs <= INT_MAX) values.Resize(static_cast<int>(pairs));
}

// Writes nothing unless XML output is on, so callers need no test of their own. Each call must be
// matched by close_tag with the same name, or the document's elements no longer nest.
void open_tag(std::ostream& os, const char* name) {
    if (xmlOutput) os << TXmlTag(name).open() << "\n";
}
void close_tag(std::ostream& os, const char* name) {
    if (xmlOutput) os << TXmlTag(name).close() << "\n";
}

// Writes column numbers 1 to last without ending the line. The first number is set wider because
// it also spans the row label: with c = 10, the label takes 12 and the first column 10, hence 22,
// and later numbers take 10 each.
void header(std::ostream& os, int c, int last) {
    for (int b = 1; b <= last; ++b) os << std::setw(b == 1 ? 2 * c + 2 : c) << b;
}

// The lower triangle of a transform of FST (for 0 <= FST < 1) into the
// document and the batch row: undefined values as such, negative FST as 0,
// FST of 1 or more as "inf".
template <class Transform>
void transformed_fst_rows(std::ostream& os, PairResults& r, int n, int c, const std::string& inf,
                          std::ostream* batch, Transform t) {
    for (int a = 1; a <= n; ++a) {
        os << std::setw(c + 2) << a;
        for (int b = 1; b <= a; ++b) {
            const double f = r.fst(a - 1, b - 1);
            // This test has to come first. NaN compares false with everything, so an undefined FST
            // would otherwise fall through to the last branch and be printed as "inf".
            if (!std::isfinite(f)) {
                put(os, f, c, 5);
                if (batch) *batch << "NA\t";
            } else if (f < 0) {
                os << std::setw(c) << "0";
                if (batch) *batch << 0 << "\t";
            } else if (f < 1) {
                // The transform is called only for FST from 0 up to but not including 1, so
                // neither the logarithm of 0 nor a division by 0 can arise in the functions passed
                // in.
                put(os, t(f), c, 5);
                if (batch) *batch << t(f) << "\t";
            } else {
                os << inf;
                if (batch) *batch << "inf\t";
            }
        }
        os << "\n";
    }
}

void banner(std::ostream& os, int dashes, const char* title, int closing = -1) {
    os << "\n\n"
       << std::string(dashes, '-') << "\n"
       << title << "\n"
       << std::string(closing < 0 ? dashes : closing, '-') << "\n\n";
}

// The conventional F-statistics setting wins over the distance method, since haplotype frequencies
// alone are then used. With neither that setting nor a computed distance matrix, nothing is
// written. The flag only drops the leading line break for the pairwise differences block.
void method_line(std::ostream& os, const settings& s, bool pairwiseBlock) {
    if (s.ComputeConventionalFST) {
        os << "Computing conventional F-Statistics from haplotype frequencies\n";
        return;
    }
    if (!s.ComputeDistanceMatrixAMOVA) return;
    os << (pairwiseBlock ? "Distance method: " : "\nDistance method: ");
    if (const char* name = distance_method_name(s.DistanceMethodAMOVA)) os << name << "\n";
}

// Sets format flags but no precision; the number of decimals is passed with each value instead.
// The flags stay on the stream, so one call at the start of the report serves the blocks that
// follow.
void fixed5(std::ostream& os) {
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.setf(std::ios::right, std::ios::adjustfield);
    os.setf(std::ios::showpoint);
}

// Lower-triangle layout of the P values: rows 2 .. n, columns 1 .. row - 1.
void lower_p_layout(std::ostream& os, PairTable& m, int n, int c, std::ostream* batch) {
    header(os, c, n - 1);
    // Each pass begins by ending the line before it, which is why the header above leaves its line
    // open. The last pass, a == n, writes only that line end. For n = 3 the rows are labelled 2
    // and 3, reading m(1, 0), then m(2, 0) and m(2, 1).
    for (int a = 1; a <= n; ++a) {
        if (batch) *batch << "\n";
        os << "\n";
        if (a < n) {
            os << std::setw(c + 2) << a + 1;
            for (int b = 1; b <= a; ++b) {
                put(os, m(a, b - 1), c, 5);
                if (batch) {
                    put_batch(*batch, m(a, b - 1));
                    *batch << "\t";
                }
            }
        }
    }
}

// Joins the batch flag and the stream's existence into one pointer, so the writers below need a
// single null test before each batch value.
std::ostream* batch(TBatchStream* s) { return _PAIRWISE_DIST_ && s ? s : nullptr; }

// The eight batch streams; null when the batch flag or the stream is off.
struct PairBatches {
    // These initializers run when the object is built, once per call of write_outputs, so the
    // pointers reflect the batch flag and streams as they stand for that report.
    std::ostream* pairw = batch(ofs_pairw_dist);
    std::ostream* fst = batch(ofs_FST_dist);
    std::ostream* var = batch(ofs_varComp_dist);
    std::ostream* diffs = batch(ofs_pairw_diffs);
    std::ostream* tau = batch(ofs_tau_uneq);
    std::ostream* conc = batch(ofs_concest);
    std::ostream* slat = batch(ofs_slatkins);
    std::ostream* nm = batch(ofs_NM_vals);
};

// The numbers listed here are the row and column labels of the later matrices. Sample i + 1 is
// all[i], which is also index i in the result tables, so the order of all must be the one the
// comparisons used.
void write_labels(std::ostream& os, const std::vector<Population*>& all, int n) {
    os << "\n"
       << std::string(86, '=') << "\n== Comparisons of pairs of population samples"
       << "\n"
       << std::string(86, '=') << "\n"
       << "\nList of labels for population samples used below:"
       << "\n"
       << std::string(49, '-') << "\n";
    open_tag(os, "pairDistPopLabels");
    os << "Label  \tPopulation name\n"
       << "-----  \t---------------\n";
    for (int i = 0; i < n; ++i) os << "  " << i + 1 << ":\t" << all[i]->name << "\n";
    close_tag(os, "pairDistPopLabels");
}

// The FST matrix; it gives every batch row its project-file prefix.
void write_fst_matrix(std::ostream& os, const settings& s, PairResults& r, bool storeSumStat,
                      const PairBatches& bs) {
    const int n = r.n;
    os << "\n"
       << std::string(24, '-') << "\n"
       << "Population pairwise FSTs"
       << "\n"
       << std::string(24, '-') << "\n\n";
    open_tag(os, "PairFstMat");
    method_line(os, s, false);
    header(os, 10, n);
    os << "\n";
    if (_PAIRWISE_DIST_) {
        // The prefix goes to the eight files at once, including those whose values are written by
        // later blocks. This matrix must therefore come before those blocks, and write_outputs
        // must end each row even when its block is not printed.
        for (TBatchStream* b : {ofs_pairw_dist, ofs_FST_dist, ofs_varComp_dist, ofs_pairw_diffs,
                                ofs_tau_uneq, ofs_concest, ofs_slatkins, ofs_NM_vals})
            if (b) *b << "\"" << settings::input_file << "\"\t";
    }
    // Without either switch no pair was computed: the matrix holds zeros,
    // which the table must not pass off as FST values (its columns read NA).
    const bool computed = s.ComputePairwiseFST || s.PrintMissIntermatchs;
    // Without storeSumStat the array is left untouched, so a locus-by-locus pass keeps the values
    // of the main analysis. When the values are not to be kept, the array is emptied and stays
    // empty.
    if (storeSumStat) reset_pairs(SumStat.pairFST, n, SumStat.PAIRWISE_FST && computed);
    std::ostream* bPairw = bs.pairw;
    std::ostream* bFst = bs.fst;
    std::ostream* bVar = bs.var;
    for (int a = 1; a <= n; ++a) {
        os << std::setw(12) << a;
        for (int b = 1; b <= a; ++b) {
            const double f = r.fst(a - 1, b - 1);
            put(os, f, 10, 5);
            // Pairs are added row by row below the diagonal: (2,1), (3,1), (3,2) and so on. The
            // pairwise differences and the delta mu squared values are stored in the same order,
            // so one position means one pair in the three arrays.
            if (b < a && SumStat.PAIRWISE_FST && storeSumStat && computed) SumStat.pairFST.Add(f);
            if (bPairw) put_batch(*bPairw, f), *bPairw << "\t";
            if (bFst) put_batch(*bFst, f), *bFst << "\t";
            if (bVar) {
                const double va = r.varComp(a - 1, b - 1);
                put_batch(*bVar, va);
                *bVar << "\t";
                // FST is the among-sample component over the total, so dividing the component by
                // FST gives the total back: 0.5 with an FST of 0.25 gives 2. An FST of 0, as on
                // the diagonal, writes 0 to avoid the division.
                put_batch(*bVar, f != 0 ? va / f : 0.0);
                *bVar << "\t";
            }
        }
        os << "\n";
        // Only this file gets one line per matrix row. The FST and variance files keep the whole
        // triangle on one line, which write_outputs ends.
        if (bPairw) *bPairw << "\n";
    }
    close_tag(os, "PairFstMat");
}

// The P values of FST with their deviations, then the matrix of the
// significant ones.
void write_fst_p_values(std::ostream& os, const settings& s, PairResults& r, int nbPermutations,
                        std::ostream* bPairw) {
    const int n = r.n;
    banner(os, 12, "FST P values");
    os << "Number of permutations : " << nbPermutations << "\n\n";
    open_tag(os, "PairFstPvalMat");
    // A cell is 18 wide: 10 for the P value, 2 for "+-" and 6 for a deviation such as 0.0123. The
    // first number also has to clear the row label of 12, so it is set further right.
    os << std::setw(24) << 1;
    for (int b = 2; b <= n; ++b) os << std::setw(18) << b;
    os << "\n";
    if (bPairw) *bPairw << "p-Values matrix : No of permutations : " << nbPermutations << "\n";
    for (int a = 1; a <= n; ++a) {
        os << std::setw(12) << a;
        for (int b = 1; b < a; ++b) {
            put(os, r.fstP(a - 1, b - 1), 10, 5);
            os << "+-";
            put(os, r.fstSd(a - 1, b - 1), 5, 4);
            if (bPairw) put_batch(*bPairw, r.fstP(a - 1, b - 1)), *bPairw << "\t";
        }
        os << std::string(9, ' ') << "  *"
           << "\n";
        if (bPairw) *bPairw << "\n";
    }
    close_tag(os, "PairFstPvalMat");
    os << "\n\n"
       << std::string(12, '-') << "\n"
       << "Matrix of significant Fst P values"
       << "\nSignificance Level=" << s.FSTSignifLevel << "\n"
       << std::string(12, '-') << "\n\n"
       << "Number of permutations : " << nbPermutations << "\n\n";
    header(os, 10, n);
    os << "\n";
    for (int a = 1; a <= n; ++a) {
        os << std::setw(12) << a;
        // The full square is filled although pairs are tested once, because PairTable maps (a, b)
        // and (b, a) to one element. The comparison is strict: a P value equal to the significance
        // level gets "-".
        for (int b = 1; b <= n; ++b) {
            os << std::string(9, ' ');
            if (a == b)
                os << " ";
            else
                os << (r.fstP(a - 1, b - 1) < s.FSTSignifLevel ? "+" : "-");
        }
        os << "\n";
    }
}

// The pairwise differences and their P values; returns the column width
// the later blocks take.
int write_pairwise_differences(std::ostream& os, const settings& s, PairResults& r,
                               bool storeSumStat, std::ostream* bDiffs) {
    const int n = r.n;
    os << "\n\n"
       << std::string(39, '-') << "\n"
       << "Population average pairwise differences"
       << "\n"
       << std::string(40, '-') << "\n"
       << "\nAbove diagonal    : Average number of pairwise differences between populations "
          "(PiXY)"
       << "\nDiagonal elements : Average number of pairwise differences within population (PiX)"
       << "\nBelow diagonal    : Corrected average pairwise difference (PiXY-(PiX+PiY)/2)\n\n";
    method_line(os, s, true);
    open_tag(os, "pairwiseDifferenceMatrix");
    header(os, 11, n);
    os << "\n";
    // The loop below adds r.pi(b - 1, a - 1), the mirrored element above the diagonal. The summary
    // values are thus the uncorrected PiXY, while the document shows the corrected difference at
    // the place being printed.
    if (storeSumStat) reset_pairs(SumStat.pairPi, n, SumStat.PAIRWISE_PI);
    for (int a = 1; a <= n; ++a) {
        os << std::setw(13) << a;
        for (int b = 1; b <= n; ++b) {
            put(os, r.pi(a - 1, b - 1), 11, 5);
            if (b < a && SumStat.PAIRWISE_PI && storeSumStat)
                SumStat.pairPi.Add(r.pi(b - 1, a - 1));
            if (bDiffs) put_batch(*bDiffs, r.pi(a - 1, b - 1)), *bDiffs << "\t";
        }
        if (bDiffs) *bDiffs << "\n";
        os << "\n";
    }
    close_tag(os, "pairwiseDifferenceMatrix");
    // P values exist only when the test ran. The return value matters to the caller: 11 is the
    // width of the matrix just written, 13 that of the last P value block, and later blocks line
    // up on it.
    if (!s.TestSignificancePairewiseFST) return 11;
    banner(os, 11, "PXY P value");
    lower_p_layout(os, r.piP, n, 12, bDiffs);
    banner(os, 21, "Corrected PXY P value");
    lower_p_layout(os, r.piCorrP, n, 13, bDiffs);
    return 13;
}

void write_delta_mu_squared(std::ostream& os, PairResults& r, int c, bool storeSumStat) {
    const int n = r.n;
    if (storeSumStat) reset_pairs(SumStat.pairDMuSq, n, SumStat.PAIRWISE_DMUSQR);
    banner(os, 57, "Delta mu-square distance between all pairs of populations");
    header(os, c, n);
    os << "\n";
    for (int a = 1; a <= n; ++a) {
        os << std::setw(c + 2) << a;
        for (int b = 1; b <= a; ++b) {
            // The table is created only when this distance was asked for. Reading an element of an
            // empty table would index past its vector, so 0 stands in.
            const double d = r.dmu.empty() ? 0.0 : r.dmu(a - 1, b - 1);
            if (b < a && SumStat.PAIRWISE_DMUSQR && storeSumStat) SumStat.pairDMuSq.Add(d);
            put(os, d, c, 5);
        }
        os << std::endl;
    }
}

// One parameter of the unequal-size model, a "*" after the pairs whose
// estimation did not converge.
void unequal_size_rows(std::ostream& os, PairResults& r, PairTable& m, int c, std::ostream* b) {
    const int n = r.n;
    header(os, c, n);
    os << "\n";
    for (int a = 1; a <= n; ++a) {
        os << std::setw(c + 2) << a;
        for (int bb = 1; bb <= a; ++bb) {
            put(os, m(a - 1, bb - 1), c, 5);
            if (b) put_batch(*b, m(a - 1, bb - 1)), *b << "\t";
            os << std::string(9, ' ');
            // A mark of 1 means the solver failed. Pairs with no estimate because a mean
            // difference was 0 keep a mark of 0 and show plain zeros without a star.
            if (r.marks(a - 1, bb - 1) == 1) os << "*";
        }
        os << std::endl;
    }
}

// The three parameters share one batch stream, each followed by its P values when tested.
// Reordering the blocks here would therefore also reorder the batch values. The tables read here
// exist only when the unequal-size model was requested.
void write_unequal_sizes(std::ostream& os, const settings& s, PairResults& r, int c,
                         std::ostream* bTau) {
    const int n = r.n;
    const char* kNote =
        "\nAn * denotes the cases where the estimation of divergence time did not converge\n";
    os << "\n\n"
       << std::string(60, '-') << "\n"
       << "Divergence times allowing for unequal population sizes (tau)"
       << "\n"
       << std::string(60, '-') << "\n\n";
    References(os, my_string("Gaggiotti_Excoffier"));
    open_tag(os, "tauMatrix");
    os << "\n\n"
       << std::string(10, '-') << "\n"
       << "tau values"
       << "\n"
       << std::string(10, '-') << "\n\n";
    unequal_size_rows(os, r, r.divTime, c, bTau);
    if (bTau) *bTau << "\n";
    os << kNote;
    close_tag(os, "tauMatrix");
    if (s.TestSignificancePairewiseFST) {
        banner(os, 12, "tau P values");
        lower_p_layout(os, r.divTimeP, n, c, bTau);
    }
    banner(os, 60, "Unequal population sizes (k)");
    unequal_size_rows(os, r, r.sizeRatio, c, bTau);
    if (bTau) *bTau << "\n";
    os << kNote;
    if (s.TestSignificancePairewiseFST) {
        banner(os, 12, "k P values");
        lower_p_layout(os, r.sizeRatioP, n, c, bTau);
    }
    banner(os, 60, "Ancestral population sizes (theta0)");
    open_tag(os, "ancestralPopSize");
    unequal_size_rows(os, r, r.ancSize, c, bTau);
    if (bTau) *bTau << "\n";
    close_tag(os, "ancestralPopSize");
    os << kNote;
    if (s.TestSignificancePairewiseFST) {
        banner(os, 15, "theta0 P values");
        lower_p_layout(os, r.ancSizeP, n, c, bTau);
    }
}

void write_coancestry(std::ostream& os, PairResults& r, int c, const std::string& inf,
                      std::ostream* bConc) {
    os << "\n"
       << std::string(51, '-') << "\n"
       << "Matrix of coancestry coefficients as t/M=-ln(1-FST)\n"
       << "(M=N for haploid data, M=2N for diploid data)"
       << "\n"
       << std::string(51, '-') << "\n"
       << std::endl;
    References(os, my_string("Reynolds_Weir_Cockerham"));
    open_tag(os, "coancestryCoefficients");
    header(os, c, r.n);
    os << "\n";
    // An FST of 0.2 gives -ln(0.8) = 0.22314. The batch line is left open here and ended by
    // write_outputs.
    transformed_fst_rows(os, r, r.n, c, inf, bConc, [](double f) { return -std::log(1 - f); });
    close_tag(os, "coancestryCoefficients");
}

// M from FST below the diagonal: the infinity text where FST is not above 0.
void write_m_values(std::ostream& os, PairResults& r, int c, const std::string& inf,
                    std::ostream* bNM) {
    const int n = r.n;
    os << "\n\n"
       << std::string(66, '-') << "\n"
       << "Matrix of M values (M=Nm for haploid data, M=2Nm for diploid data)"
       << "\n"
       << std::string(66, '-') << "\n"
       << "\n";
    header(os, c, n);
    os << "\n";
    for (int a = 1; a <= n; ++a) {
        os << std::setw(c + 2) << a;
        // The diagonal is left out: a sample's FST with itself is 0, which would read as infinity.
        for (int b = 1; b < a; ++b) {
            const double f = r.fst(a - 1, b - 1);
            if (!std::isfinite(f)) {
                put(os, f, c, 5);
                if (bNM) *bNM << "NA\t";
                continue;
            }
            // FST above 1 would make M negative, so it is set to 0, the value the formula itself
            // reaches at FST = 1. An FST of 0.2 gives 0.8 / 0.4 = 2. For FST of 0 or less the
            // result is computed but not printed.
            const double m = f > 1 ? 0.0 : (1 - f) / (2 * f);
            if (f > 0)
                put(os, m, c, 5);
            else
                os << inf;
            if (bNM) {
                if (f <= 0)
                    *bNM << "inf\t";
                else
                    *bNM << m << "\t";
            }
        }
        os << "\n";
    }
    os << std::endl;
    if (bNM) *bNM << std::endl;
}

void write_linearized_fst(std::ostream& os, PairResults& r, int c, const std::string& inf,
                          std::ostream* bSlat, std::ostream* bNM) {
    os << "\n\n"
       << std::string(52, '-') << "\n"
       << "Matrix of Slatkin linearized FSTs as t/M=FST/(1-FST)\n"
       << "(M=N for haploid data, M=2N for diploid data)"
       << "\n"
       << std::string(52, '-') << "\n"
       << std::endl;
    References(os, my_string("Slatkin_2"));
    open_tag(os, "slatkinFst");
    header(os, c, r.n);
    os << "\n";
    // An FST of 0.2 gives 0.2 / 0.8 = 0.25. The M values written next are 1 / (2t) of this same
    // quantity, here 2, which is why both matrices are switched by one setting.
    transformed_fst_rows(os, r, r.n, c, inf, bSlat, [](double f) { return f / (1 - f); });
    if (bSlat) *bSlat << "\n";
    close_tag(os, "slatkinFst");
    write_m_values(os, r, c, inf, bNM);
}

}  // namespace

void write_outputs(std::ostream& os, const settings& s, PairResults& r,
                   const std::vector<Population*>& all, int nbPermutations, bool storeSumStat) {
    fixed5(os);
    write_labels(os, all, r.n);
    const PairBatches bs;
    if (s.PrintFstVals) {
        write_fst_matrix(os, s, r, storeSumStat, bs);
        if (s.TestSignificancePairewiseFST) write_fst_p_values(os, s, r, nbPermutations, bs.pairw);
    }
    // These rows are ended whether or not the FST matrix was printed, so each report leaves the
    // three streams at the start of a new line.
    for (std::ostream* b : {bs.pairw, bs.fst, bs.var})
        if (b) *b << std::endl;

    // Column width for the later blocks: 10 when the pairwise differences are not printed,
    // otherwise 11, or 13 when P values were written as well. The delta mu squared matrix adds 5
    // to it.
    int w = 10;
    if (s.PrintMissIntermatchs) w = write_pairwise_differences(os, s, r, storeSumStat, bs.diffs);
    if (bs.diffs) *bs.diffs << std::endl;

    if (s.ComputeDeltaMuSqr) write_delta_mu_squared(os, r, w + 5, storeSumStat);

    if (s.UnequalPopSizeDiv && s.PrintMissIntermatchs) write_unequal_sizes(os, s, r, w, bs.tau);
    if (bs.tau) *bs.tau << std::endl;

    // Pads "inf" to the column width so that it lines up with printed numbers: a width of 13 gives
    // 10 blanks and the 3 letters. Batch files get the bare word instead.
    const std::string inf = std::string(static_cast<std::size_t>(std::max(0, w - 3)), ' ') + "inf";
    if (s.PrintConcestryCoeff && s.PrintFstVals) write_coancestry(os, r, w, inf, bs.conc);
    if (bs.conc) *bs.conc << std::endl;

    // The called function ends both of its batch rows itself. The other branch ends them only if
    // the FST matrix was printed, since only then did they receive a prefix.
    if (s.PrintSlatkinsDist && s.PrintFstVals) {
        write_linearized_fst(os, r, w, inf, bs.slat, bs.nm);
    } else if (s.PrintFstVals && _PAIRWISE_DIST_) {
        // A batch row that received its prefix is always ended.
        for (std::ostream* b : {bs.slat, bs.nm})
            if (b) *b << std::endl;
    }

    *_AOS_ << "\nAll FST distances have been computed and written to file\n" << std::endl;
}

}  // namespace pairwise_detail
