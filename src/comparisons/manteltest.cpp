// The Mantel tests of a project: correlation of a Y matrix of distances
// between samples with one or two X matrices over their lower triangles,
// simple and partial, each tested by permuting Y's rows and columns
// together.
#include <cmath>
#include <ctime>
#include <iomanip>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "comparisons/mantel.h"
#include "comparisons/matrix_correlation.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/messages.h"
#include "core/html_out.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/tasks.h"
#include "population/popbase.h"

namespace {

namespace mc = matrix_correlation;

const char* const kTestCtx = "Mantel::do_mantel_test(...)";

// Stored for a statistic the data leave undefined. It fails every ordered comparison and spreads
// through arithmetic, so later code must test with std::isfinite before it compares.
const double kUndefined = std::numeric_limits<double>::quiet_NaN();
// 1 - r^2 at or below this: the coefficients that divide by it are undefined
// (|r| is 1 up to rounding).
constexpr double kUnitR = 1e-12;

// Order of the three counts of a statistic in Mantel::permCounts.
enum { kEqual = 0, kLarger = 1, kSmaller = 2 };

// Processor time, not wall time. The tick difference becomes a double before the multiplication so
// that a long run cannot overflow an integer clock_t. At 1,000,000 ticks a second, 1,500,000 ticks
// give 1500.
long long elapsed_ms(std::clock_t start) {
    return static_cast<long long>(static_cast<double>(std::clock() - start) * 1000.0 /
                                  CLOCKS_PER_SEC);
}

// All strict lower-triangle elements equal, or one that is not a number:
// nothing to correlate with.
bool degenerate(const RectMat& m) {
    // With fewer than two rows there is no element below the diagonal, and reading m(1, 0) would
    // leave the matrix.
    if (m.nrows < 2) return true;
    const double first = m(1, 0);
    bool constant = true;
    for (int i = 1; i < m.nrows; ++i)
        for (int j = 0; j < i; ++j) {
            const double v = m(i, j);
            // Tested before the comparison with first: NaN differs from every value and would
            // otherwise pass as variation. The scan also goes on after two values have differed,
            // since a non-finite one may still follow.
            if (!std::isfinite(v)) return true;
            if (v != first) constant = false;
        }
    // A matrix of two rows has a single element here and so counts as constant.
    return constant;
}

// Whether every element of the strict lower triangle is a number: an FST
// whose distances failed is not, and no statistic can be built on it.
bool all_finite(const RectMat& m) {
    // The diagonal is left out because the statistics use only the elements below it. Infinities
    // are refused as well as NaN.
    for (int i = 1; i < m.nrows; ++i)
        for (int j = 0; j < i; ++j)
            if (!std::isfinite(m(i, j))) return false;
    return true;
}

// Partial correlation of a and b given c, from the simple ones; undefined
// where one of them is, or where it would divide by 1 - r^2 of about 0.
double partial(double rab, double rac, double rbc) {
    // For |r| near 1, 1 - r^2 is about 2(1 - |r|), so the limit of 1e-12 is reached once |r| is
    // within about 5e-13 of 1. The explicit finiteness tests are needed because NaN <= kUnitR is
    // false and would let an undefined r through.
    const double dac = 1 - rac * rac, dbc = 1 - rbc * rbc;
    if (!std::isfinite(rab) || !std::isfinite(rac) || !std::isfinite(rbc) || dac <= kUnitR ||
        dbc <= kUnitR)
        return kUndefined;
    return mc::partial_correlation(rab, rac, rbc);
}

void count(int* counts, double permuted, double observed) {
    // tally takes its counters as smaller, equal, larger, while the enum stores them as equal,
    // larger, smaller. Indexing by name keeps the two orders from being mixed up.
    mc::tally(permuted, observed, counts[kSmaller], counts[kEqual], counts[kLarger]);
}

// observed is the correlation itself, passed only to decide whether a P value exists. The P value
// is built from the smaller count and the total, so ties weigh the same as larger values.
// permutations must be the number of draws tallied in counts.
double p_value(const int* counts, int permutations, double observed) {
    if (!std::isfinite(observed)) return kUndefined;
    return mc::share_not_smaller(counts[kSmaller], permutations);
}

// The test asked for and not made is told once a run, with why; where
// names the pass when the cause is its own (TSumStat::pass_named).
void tell_not_made(const std::string& why, const std::string& where = std::string()) {
    SumStat.tell_skipped(task_words(kTaskMantel) + " is skipped", why, where);
}

std::string quoted(const std::string& label) { return "\"" + escaped_text(label) + "\""; }

// The words replace the stream's own text for NaN and infinity, which differs between C libraries.
void value(std::ostream& os, double v) {
    if (std::isfinite(v))
        os << v;
    else
        os << "not computable";
}

}  // namespace

// i and j are rows of the Y source itself: Ycustom for "custom", fst otherwise. The caller
// translates used labels into them. The conversions keep a NaN off the diagonal as NaN, because it
// fails each comparison and reaches the formula, and do_mantel_test then refuses the matrix.
double Mantel::FstMatr_funct(int i, int j, TriMat& fst) {
    const std::string type = yType.str;
    // Returns before fst is read, so a custom Y works with an empty FST matrix.
    if (type == "custom") return Ycustom(i, j);
    const double F = fst(i, j);
    if (type == "fst") return F;
    // A zero or negative F has no logarithm and gets a large negative value, which keeps the
    // matrix finite. For example, F = 0.1 gives about -2.303 and F = -0.02 gives -1e7.
    if (type == "log_fst") return i == j ? 0 : F <= 0 ? -1e7 : std::log(F);
    // F = 0.2 gives 0.2 / 0.8 = 0.25. At F >= 1 the ratio would divide by zero or turn negative,
    // so it is capped at 1e7. The logarithmic form below caps at the natural logarithm of that
    // same 1e7, about 16.118.
    if (type == "slatkinlinearfst") return F >= 1 ? 1e7 : F / (1 - F);
    if (type == "log_slatkinlinearfst")
        return i == j ? 0 : F <= 0 ? -1e7 : F >= 1 ? 16.11809565095832 : std::log(F / (1 - F));
    // F = 0.2 gives 0.8 / 0.4 = 2.
    if (type == "nm") return i == j ? 0 : F <= 0 ? -1e7 : (1 - F) / (2 * F);
    // An unlisted type makes Y all zeros, hence constant, and its correlations come out undefined.
    return 0;
}

void Mantel::compute_correlation(RectMat& Y, RectMat& X1) {
    // Must come first: the coefficients below read SPY1, SSY and SSX1 from the object.
    mc::store_sums(*this, Y, X1);
    constY_ = degenerate(Y);
    constX1_ = degenerate(X1);
    constX2_ = false;
    // A constant X1 has SSX1 = 0 and no slope can be fitted. A constant Y against a varying X1
    // does have one, exactly 0, although its correlation is undefined.
    bY1 = constX1_ ? kUndefined : constY_ ? 0.0 : SPY1 / SSX1;
    rY1 = constY_ || constX1_ ? kUndefined : mc::correlation(SPY1, SSY, SSX1);
    // With a single predictor the standardised slope equals the correlation, and R2 is its square:
    // rY1 = 0.6 gives R2 = 0.36 and 0.64 unexplained. An undefined rY1 carries through all three
    // as NaN.
    betaY1 = rY1;
    R2 = rY1 * rY1;
    unexplained = 1 - R2;
}

void Mantel::compute_correlation(RectMat& Y, RectMat& X1, RectMat& X2) {
    mc::store_sums(*this, Y, X1, X2);
    constY_ = degenerate(Y);
    constX1_ = degenerate(X1);
    constX2_ = degenerate(X2);

    // The simple slopes are set before the partial ones because each partial slope is computed
    // from the simple slope of the other X matrix.
    bY1 = constX1_ ? kUndefined : constY_ ? 0.0 : SPY1 / SSX1;
    bY2 = constX2_ ? kUndefined : constY_ ? 0.0 : SPY2 / SSX2;
    rY1 = constY_ || constX1_ ? kUndefined : mc::correlation(SPY1, SSY, SSX1);
    rY2 = constY_ || constX2_ ? kUndefined : mc::correlation(SPY2, SSY, SSX2);
    r12 = constX1_ || constX2_ ? kUndefined : mc::correlation(SP12, SSX1, SSX2);
    // X1 and X2 carry the same information when |r12| is 1: no partial
    // coefficient exists, and none may keep a value from an earlier test.
    const bool separable = std::isfinite(r12) && 1 - r12 * r12 > kUnitR;
    // A constant Y has partial slopes of 0 as long as X1 and X2 can be told apart; otherwise both
    // stay undefined.
    if (separable && !constY_) {
        bY1_2 = mc::partial_regression(SPY1, SP12, bY2, SSX1, SSX2);
        bY2_1 = mc::partial_regression(SPY2, SP12, bY1, SSX2, SSX1);
    } else {
        bY1_2 = bY2_1 = separable ? 0.0 : kUndefined;
    }
    // These have their own conditions beyond separable. A constant Y leaves both undefined
    // although bY1_2 and bY2_1 are 0, and rY2 = 1 leaves rY1_2 undefined because 1 - rY2^2 is 0.
    rY1_2 = partial(rY1, rY2, r12);
    rY2_1 = partial(rY2, rY1, r12);
    // Here |rY1| or |rY2| may be 1, so the standardised slopes and R2 can exist where a partial
    // correlation does not.
    if (separable && std::isfinite(rY1) && std::isfinite(rY2)) {
        const mc::Standardised s = mc::standardised(rY1, rY2, r12);
        betaY1 = s.betaY1;
        betaY2 = s.betaY2;
        R2 = s.R2;
        unexplained = 1 - R2;
    } else {
        betaY1 = betaY2 = R2 = unexplained = kUndefined;
    }
}

int Mantel::test_correlation(RectMat& Y, RectMat& X1, const int& permutations) {
    // Nothing is touched for a count of zero or less. do_mantel_test has set numPerm to 0 by then,
    // which keeps print_p_values silent.
    if (permutations <= 0) return 0;
    numPerm = permutations;
    *_AOS_ << "\nStarting " << permutations << " permutations ...\n";
    const std::clock_t start = std::clock();
    // Taken before the first shuffle, since permute_index changes the order in which Y is read.
    // Comparing Z ranks the draws as comparing r would: shuffling rows and columns of a symmetric
    // Y together keeps its mean and sum of squares, so r rises linearly with Z.
    const double z = Y.computeZ(X1);
    int* counts = permCounts[0];
    counts[kEqual] = counts[kLarger] = counts[kSmaller] = 0;
    for (int p = 0; p < permutations; ++p) {
        Y.permute_index();
        count(counts, Y.computeZ(X1), z);
    }
    // rY1 only settles whether the P value is defined; the counts come from Z.
    PrY1 = p_value(counts, numPerm, rY1);
    *_AOS_ << "\ndone in " << elapsed_ms(start) << "ms";
    return numPerm;
}

// Needs compute_correlation to have run on the same matrices, because the observed statistics, the
// sums of squares and r12 are read from the object.
int Mantel::test_correlation(RectMat& Y, RectMat& X1, RectMat& X2, const int& permutations) {
    if (permutations < 1) return 0;
    numPerm = permutations;
    *_AOS_ << "\nStarting " << permutations << " permutations ...\n";
    const std::clock_t start = std::clock();
    for (auto& c : permCounts) c[kEqual] = c[kLarger] = c[kSmaller] = 0;
    for (int p = 0; p < permutations; ++p) {
        // One shuffle of Y serves all four statistics. The sums of squares are passed in because
        // shuffling leaves them unchanged.
        const mc::Permuted q = mc::permute(Y, X1, X2, SSY, SSX1, SSX2);
        count(permCounts[0], q.zY1, ZY1);
        count(permCounts[1], q.zY2, ZY2);
        // Undefined partials (observed or permuted) count as equal; their P
        // value is not computable anyway when the observed one is undefined.
        count(permCounts[2], partial(q.rY1, q.rY2, r12), rY1_2);
        // X1 and X2 stay in place, so the observed r12 holds for every draw. Swapping the first
        // two arguments turns the partial for X1 into the one for X2.
        count(permCounts[3], partial(q.rY2, q.rY1, r12), rY2_1);
    }
    PrY1 = p_value(permCounts[0], numPerm, rY1);
    PrY2 = p_value(permCounts[1], numPerm, rY2);
    PrY1_2 = p_value(permCounts[2], numPerm, rY1_2);
    PrY2_1 = p_value(permCounts[3], numPerm, rY2_1);
    *_AOS_ << "\ndone in " << elapsed_ms(start) << "ms";
    return numPerm;
}

void Mantel::print_correlations(std::ostream& os) {
    // The number format stays set on the stream after this call.
    os << std::fixed << std::setprecision(6);
    struct Line {
        const char* label;
        double v;
    };
    // Each label brings its own leading line breaks, so values are written without one and the
    // block is closed once at the end.
    auto write = [&os](std::initializer_list<Line> lines) {
        for (const Line& l : lines) {
            os << l.label;
            value(os, l.v);
        }
        os << "\n" << std::endl;
    };
    if (matrixNumber == 2) {
        write({{"\nMean value Y                       : ", meanY},
               {"\nSums of squares Y                  : ", SSY},
               {"\nMean value  X1                     : ", meanX1},
               {"\nSums of squares X1                 : ", SSX1},
               {"\nZY1                                : ", ZY1},
               {"\nSum of products (SP(Y,X1))         : ", SPY1},
               {"\n\nRegression coefficient (bY1)     : ", bY1},
               {"\n\nCorrelation coefficient (rY1)    : ", rY1},
               {"\n\nDetermination of Y by X1(%)      : ", R2}});
    } else if (matrixNumber == 3) {
        // R2 equals betaY1^2 + betaY2^2 + 2 * r12 * betaY1 * betaY2. Each matrix is given half of
        // the joint term so that the two shares add up to R2. With r12 = 0.5, betaY1 = 0.4 and
        // betaY2 = 0.2, shared is 0.04 and the shares are 0.20 and 0.08, together 0.28. A negative
        // joint term can make a share negative.
        const double shared = r12 * betaY1 * betaY2;
        write({{"\nMean value Y                      : ", meanY},
               {"\nSums of squares Y                 : ", SSY},
               {"\nMean value  X1                    : ", meanX1},
               {"\nSums of squares X1                : ", SSX1},
               {"\nMean value  X2                    : ", meanX2},
               {"\nSums of squares X2                : ", SSX2},
               {"\nZY1                               : ", ZY1},
               {"\nZY2                               : ", ZY2},
               {"\nZ12                               : ", Z12},
               {"\nSum of products (SP(Y,X1))        : ", SPY1},
               {"\nSum of products (SP(Y,X2))        : ", SPY2},
               {"\nSum of products (SP(X1,X1))       : ", SP12},
               {"\n\nRegression coefficient (bY1)      : ", bY1},
               {"\nRegression coefficient (bY2)      : ", bY2},
               {"\nPartial regression  (bY1_2)       : ", bY1_2},
               {"\nPartial regression  (bY2_1)       : ", bY2_1},
               {"\n\nCorrelation coefficient (rY1)     : ", rY1},
               {"\nCorrelation coefficient (rY2)     : ", rY2},
               {"\nCorrelation coefficient (r12)     : ", r12},
               {"\nPartial correlation  (rY1_2)      : ", rY1_2},
               {"\nPartial correlation  (rY2_1)      : ", rY2_1},
               {"\n\nDetermination of Y by X1(%)       : ", betaY1 * betaY1 + shared},
               {"\nDetermination of Y by X2(%)       : ", betaY2 * betaY2 + shared},
               {"\nTotal determination of Y (%)      : ", R2},
               {"\nUnexplained variance of Y (%)     : ", unexplained}});
    }
}

void Mantel::print_p_values(std::ostream& os) {
    // Zero means that no permutation was made for this test.
    if (numPerm == 0) return;
    os << std::fixed << std::setprecision(6);
    os << "\n\nSignificance testing (" << numPerm << " permutations for Mantel test)"
       << "\n====================";
    struct Stat {
        const char* p;
        const char* smaller;
        const char* equal;
        const char* larger;
        double value;
    };
    // The order must follow the rows of permCounts, since one index k picks both the texts and the
    // counts.
    const Stat stats[] = {
        {"\n\nP(rY1 rand >= rY1 obs)            : ", "\nNo. of smaller rand rY1           : ",
         "\nNo. of equal rand rY1             : ", "\nNo. of larger rand rY1            : ", PrY1},
        {"\n\nP(rY2 rand >= rY2 obs)            : ", "\nNo. of smaller rand rY2           : ",
         "\nNo. of equal rand rY2             : ", "\nNo. of larger rand rY2            : ", PrY2},
        {"\n\nP(rY1_2 rand >= rY1_2 obs)        : ", "\nNo. of smaller rand rY1_2         : ",
         "\nNo. of equal rand rY1_2           : ", "\nNo. of larger rand rY1_2          : ",
         PrY1_2},
        {"\n\nP(rY2_1 rand >= rY2_1 obs)        : ", "\nNo. of smaller rand rY2_1         : ",
         "\nNo. of equal rand rY2_1           : ", "\nNo. of larger rand rY2_1          : ",
         PrY2_1},
    };
    // A two-matrix test fills only the first row of counts; the other three belong to three-matrix
    // tests.
    const int shown = matrixNumber == 3 ? 4 : 1;
    for (int k = 0; k < shown; ++k) {
        os << stats[k].p;
        value(os, stats[k].value);
        os << stats[k].smaller << permCounts[k][kSmaller] << stats[k].equal << permCounts[k][kEqual]
           << stats[k].larger << permCounts[k][kLarger];
    }
    os << "\n" << std::endl;
}

int Mantel::do_mantel_test(TriMat& fst, Population** pops, int numPops, std::ostream& out,
                           int numPermutations) {
    const int n = usedLabels.count;
    if (n == 0) return 0;  // no section: told when the run is checked
    // The used labels name samples or groups, and so fit one kind of pass:
    // a cause met in this pass's samples names it, the other pass may run
    // the test.
    const bool grouped = pops && numPops > 0 && pops[0] && pops[0]->isPooledGroup;
    const std::string pass = SumStat.pass_named(grouped);
    // Square matrices in the order of the used labels, so that the statistics never see the rows
    // left out.
    RectMat Yw(n, n), X1w(n, n), X2w(n, n);
    if (Yw.nrows != n || X1w.nrows != n || X2w.nrows != n) {  // reported by RectMat
        tell_not_made("there was not enough memory for its work matrices", pass);
        return 0;
    }

    const bool custom = y_given();
    // -1 marks a label not found yet.
    std::vector<int> yPos(static_cast<std::size_t>(n), -1), xPos(static_cast<std::size_t>(n), -1);
    // Rows the positions may reach: a label that names a row the matrices do
    // not hold is refused, never read past their end.
    const int xRows = matrixNumber == 3 && X2.dim < X1.dim ? X2.dim : X1.dim;
    // An FST row must exist in the matrix and also have a population in pops, so the smaller of
    // the two bounds it.
    const int yRows = custom ? Ycustom.dim : (fst.dim < numPops ? fst.dim : numPops);
    for (int k = 0; k < n; ++k) {
        const std::string label = usedLabels.data[k].str;
        int& y = yPos[static_cast<std::size_t>(k)];
        int& x = xPos[static_cast<std::size_t>(k)];
        // The first of several equal labels wins. Without labels x stays -1 and the used label is
        // refused below.
        for (int i = 0; labels && i < matrixSize; ++i)
            if (label == labels[i].str) {
                x = i;
                break;
            }
        if (custom) {
            // A custom Y shares the labels of the X matrices, so one position serves both.
            y = x;
        } else {
            for (int i = 0; pops && i < numPops; ++i)
                if (pops[i] && label == pops[i]->name.str) {
                    y = i;
                    break;
                }
        }
        // A label that was found may still point past the stored rows, so the two conditions are
        // kept apart: they lead to different messages.
        const bool found = x >= 0 && y >= 0 && numPops > 0 && matrixSize != 0;
        const bool inside = x < xRows && y < yRows;
        if (!found || !inside) {
            if (found) E.error(ERROR, kTestCtx, kMsgOutOfBounds);
            const std::string used = "the used label " + quoted(label) + " (UsedYMatrixLabels) ";
            if (found)
                tell_not_made(used + "names a row the matrices do not hold (see the log)", pass);
            else if (x < 0 || matrixSize == 0)
                tell_not_made(used + "names no row of the matrices (YMatrixLabels)");
            else
                tell_not_made(used + (grouped ? "names no group" : "names no sample"), pass);
            *_AOS_ << "   Mantel::do_mantel_test(...): error while checking matrices, Label(s) not "
                      "found"
                   << std::endl
                   << "                                check the labels defined in the "
                   << std::endl
                   << "                                DistMatMantel and UsedYMatrixLabels sections"
                   << std::endl;
            out << "  Error while checking matrices, Label(s) not found\n"
                << "  check the labels defined in the\n"
                << "  DistMatMantel and UsedYMatrixLabels sections" << std::endl;
            // The first label that fails ends the test, before any heading or matrix is written.
            return 0;
        }
    }
    for (int r = 0; r < n; ++r) {
        const int xr = xPos[static_cast<std::size_t>(r)], yr = yPos[static_cast<std::size_t>(r)];
        // The full square is filled, not just the lower triangle, because a shuffle can bring any
        // pair of rows below the diagonal. With rows A, B, C, D and used labels D, B, the
        // positions are 3 and 1, and X1w(1, 0) takes X1(1, 3).
        for (int c = 0; c < n; ++c) {
            const int xc = xPos[static_cast<std::size_t>(c)],
                      yc = yPos[static_cast<std::size_t>(c)];
            X1w(r, c) = X1(xr, xc);
            if (matrixNumber == 3) X2w(r, c) = X2(xr, xc);
            Yw(r, c) = FstMatr_funct(yr, yc, fst);
        }
    }

    // Entered before the size and finiteness checks, so the navigation also leads to a report that
    // only says why nothing was computed.
    if (profile.aux) {
        print_js_aux_entry(*profile.aux, 2, grouped ? "_gr_mantel" : "_pop_mantel", "Mantel test");
        print_js_doc_entry(*profile.aux, 2, grouped ? "_gr_dm_correl" : "_pop_dm_correl",
                           "Matrix correlation");
    }
    out << std::string(79, '=') << "\n"
        << "== MATRIX CORRELATION ANALYSIS (MANTEL TESTS)\n"
        << std::string(79, '=') << "\n\n"
        << (custom ? "Labels of Y matrix rows={\n" : "Labels of population samples={\n");
    for (int k = 0; k < n; ++k) out << "   \"" << usedLabels.data[k] << "\"" << std::endl;
    // Two labels give a single pair, which is constant by definition. Three labels give three
    // pairs, which an intercept and two slopes would generally fit exactly, so a second X matrix
    // calls for four labels and their six pairs.
    if ((matrixNumber == 2 && n <= 2) || (matrixNumber == 3 && n <= 3)) {
        out << "The minimum size of matrices is " << (matrixNumber == 2 ? 3 : 4)
            << " in order to perform a Mantel test\n"
            << "Computations were not performed..." << std::endl;
        tell_not_made("with MatrixNumber=" + std::to_string(matrixNumber) + " it needs at least " +
                      std::to_string(matrixNumber + 1) + " used labels (UsedYMatrixLabels), and " +
                      std::to_string(n) + " are given");
        return 0;
    }
    if (matrixNumber != 2 && matrixNumber != 3) return 0;  // a read section has 2 or 3
    // Closes the brace opened by the list of labels.
    out << "}" << std::endl << "\nList of matrices:\n";
    out << "  X1={" << std::endl;
    X1w.display_matrix(out);
    out << "  }\n" << std::endl;
    if (matrixNumber == 3) {
        out << "  X2={" << std::endl;
        X2w.display_matrix(out);
        out << "  }\n" << std::endl;
    }
    out << "  Y (" << yType << ")={" << std::endl;
    Yw.display_matrix(out);
    out << "  }\n" << std::endl;
    // P values of an earlier test must not be reported as this one's.
    numPerm = 0;
    // Only Y is refused here. A non-finite value in an X matrix is caught by degenerate, which
    // makes the statistics that depend on it undefined while the test goes on.
    if (!all_finite(Yw)) {
        out << "Computations were not performed: Y is not available for some pairs of samples,\n"
            << "whose distances could not be computed (see the log)" << std::endl;
        tell_not_made(std::string("its Y matrix is not available for some pairs of the used ") +
                          (grouped ? "groups" : "samples") +
                          ", whose distances could not be computed (see the log)",
                      pass);
        return 0;
    }
    // compute_correlation runs first because it needs Y unshuffled and stores what the
    // permutations are compared with.
    if (matrixNumber == 2) {
        compute_correlation(Yw, X1w);
        print_correlations(out);
        test_correlation(Yw, X1w, numPermutations);
    } else {
        compute_correlation(Yw, X1w, X2w);
        print_correlations(out);
        test_correlation(Yw, X1w, X2w, numPermutations);
    }
    print_p_values(out);
    // Also returned when numPermutations is zero or less: the correlations are reported, without P
    // values.
    return 1;
}
