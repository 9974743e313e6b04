// Linkage-disequilibrium coefficients of gametic samples: the per-pair
// tables (observed, expected, D, D', r2, chi-square and its P value), the
// sample's values of the summary statistics, and the histogram of linked
// loci that follows the exact test.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>

#include "core/resfile.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/glbobj.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/trimat.h"
#include "core/textstream.h"
#include "population/popgen.h"
#include "population/popld.h"

namespace {

// Computes linkage disequilibrium for pairs of loci and reports it as text tables, batch rows and
// entries in the global SumStat. The pairwise pass builds a contingency table per pair, derives
// its coefficients, prints them and passes the last cell's |D'| and r2 back to be averaged over
// pairs. The histogram is a separate path: it takes P values already held in a matrix, counts
// significant partners per locus and needs no coefficient from the pass. Both paths refer to loci
// through the same kind of list, whose positions differ from the locus numbers it holds. NaN
// stands for a statistic that could not be computed.
const double kNotComputed = std::numeric_limits<double>::quiet_NaN();

// Turns a null text into an empty one, since building a std::string from a null pointer, or
// streaming one, is undefined.
const char* text_of(const my_string& s) { return s.str ? s.str : ""; }

// What one pair gives to the summary statistics: |D'| and r2 of its last
// cell (last allele of each locus), when that cell has them.
struct PairValues {
    // Must be tested before dprime and r2 are used: when it is false they are no result, and a 0
    // there would pull the means down.
    bool computed = false;
    double dprime = 0;  // |D'|
    double r2 = 0;
    std::string row;  // the six values of the pair's batch row, each with its tab
};

// Longest allele name on either axis, but at least 3. The callers add their own margin to this, so
// one width serves all columns of a table.
int name_width(const LDTable& t) {
    std::size_t w = 3;
    for (const TAllele* a : t.rowAlleles) w = std::max(w, std::string(text_of(a->name)).size());
    for (const TAllele* a : t.colAlleles) w = std::max(w, std::string(text_of(a->name)).size());
    return static_cast<int>(w);
}

// The setw values are minimum widths and cut nothing. "Locus10\Locus11" fills the 15 characters
// exactly; a longer heading pushes the columns of this row to the right of those below.
void header_row(std::ostream& out, const std::string& heading, const LDTable& t, int width) {
    out << std::setw(15) << heading << "|";
    for (const TAllele* b : t.colAlleles) out << std::setw(width) << text_of(b->name) << "|";
    out << '\n';
}

// One of the tables 3 to 6: per cell its value, "*" where undefined.
template <typename Value>
void coefficient_table(std::ostream& out, const char* title, const std::string& heading,
                       const LDTable& t, const LDCoefficients& c, int w, bool always, Value value) {
    out << title;
    header_row(out, heading, t, w + 5);
    // Decimals rather than significant digits, because the caller has already set fixed notation
    // on the stream. With w = 3 a cell is 8 wide with 4 decimals, so -0.1250 still leaves a blank.
    out.precision(w + 1);
    for (int i = 0; i < t.rows(); ++i) {
        out << std::setw(15) << text_of(t.rowAlleles[static_cast<std::size_t>(i)]->name) << "|";
        for (int j = 0; j < t.cols(); ++j) {
            const LDCell& cell = c.at(i, j);
            // With always set, the value is printed even for a cell without a scale. That suits D,
            // which needs no division by Dmax or the variance.
            if (always || cell.defined)
                out << std::setw(w + 5) << value(cell) << "|";
            else
                out << std::setw(w + 5) << "*"
                    << "|";
        }
        out << '\n';
    }
}

// One tab-terminated field of the batch row. An undefined value still fills its column with "*",
// so the fields after it keep their places.
std::string batch_value(bool defined, double v) {
    TTextStream o;
    o.precision(3);
    if (defined)
        o << std::setw(7) << v;
    else
        o << std::setw(7) << "*";
    o << '\t';
    return o.str();
}

// Holds as many fields as the row put together at the end of pair_tables. A value added to or
// taken from one must be matched in the other, or the batch columns shift.
const char* const kNotComputedRow = "NA\tNA\tNA\tNA\tNA\tNA\t";

// The tables of one pair into out; its summary values back.
PairValues pair_tables(PopGenetics& pop, std::ostream& out, settings& s, int first, int second) {
    PairValues v;
    // Stays in place when no table can be built and also when ComputeDvalues is off, so the caller
    // has a full row to write in either case.
    v.row = kNotComputedRow;
    LDTable t;
    const LDTableStatus status =
        build_ld_table(pop.haplotypeEntries, first, second, pop.profile.MissingData, t);
    // Only a bad index is worth a warning; another failure just leaves the pair without tables.
    // Nothing has been sent to the stream yet, so its format is unchanged here.
    if (status != LDTableStatus::built) {
        if (status == LDTableStatus::badIndex)
            E.error(WARNING, "PopGenetics::calc_d_sd_values", kMsgUnableToBuildTable);
        return v;
    }
    const LDCoefficients c = ld_coefficients(t);
    const int L = name_width(t);
    const std::string heading =
        "Locus" + std::to_string(first) + "\\Locus" + std::to_string(second);

    out.setf(std::ios::right, std::ios::adjustfield);
    out << "\n  1: Observed contingency table\n" << '\n';
    header_row(out, heading, t, L + 1);
    for (int i = 0; i < t.rows(); ++i) {
        out << std::setw(15) << text_of(t.rowAlleles[static_cast<std::size_t>(i)]->name) << "|";
        for (int j = 0; j < t.cols(); ++j) out << std::setw(L + 1) << t.at(i, j) << "|";
        out << "   " << c.rowTotals[static_cast<std::size_t>(i)] << '\n';
    }
    out << std::setw(15) << "   "
        << "|";
    for (int j = 0; j < t.cols(); ++j)
        out << std::setw(L + 1) << c.colTotals[static_cast<std::size_t>(j)] << "|";
    out << '\n' << "  Total number of gametes : " << c.n << '\n';

    out << "\n  2: Expected table\n" << '\n';
    // These flags remain set on the stream after the function returns; only the precision is set
    // again, at the end. Integer counts are not affected by them.
    out.setf(std::ios::fixed | std::ios::showpoint);
    out.precision(2);
    header_row(out, heading, t, L + 5);
    const double n = static_cast<double>(c.n);
    for (int i = 0; i < t.rows(); ++i) {
        out << std::setw(15) << text_of(t.rowAlleles[static_cast<std::size_t>(i)]->name) << "|";
        for (int j = 0; j < t.cols(); ++j) {
            // Count expected if the two loci were independent, pa * pb * n. Row total 6 and column
            // total 5 of 10 gametes give 0.6 * 0.5 * 10 = 3.00.
            const double expected =
                static_cast<double>(c.rowTotals[static_cast<std::size_t>(i)]) / n *
                (static_cast<double>(c.colTotals[static_cast<std::size_t>(j)]) / n) * n;
            out << std::setw(L + 5) << expected << "|";
        }
        out << '\n';
    }

    if (s.ComputeDvalues) {
        // L is at least 3, and the special case keeps w above 0. L = 3 gives columns of 8 with 4
        // decimals; L = 10 gives w = 7, columns of 12 with 8 decimals. The width w + 5 stays
        // larger than the longest name.
        const int w = L == 3 ? L : L - 3;
        coefficient_table(out,
                          "\n 3: Table of disequilibrium values (D=pab-pa*pb) for all two-locus "
                          "haplotypes\n\n",
                          heading, t, c, w, true, [](const LDCell& x) { return x.D; });
        coefficient_table(out, "\n 4: Table of standardized disequilibrium values (D'=D/Dmax)\n\n",
                          heading, t, c, w, false, [](const LDCell& x) { return x.Dprime; });
        coefficient_table(out, "\n 4: Table of standardized disequilibrium values (r2)\n\n",
                          heading, t, c, w, false, [](const LDCell& x) { return x.r2; });
        coefficient_table(
            out, "\n 5: Table of Chi-square values ( Chi2=sqr(D)*n/(pa*(1-pa)*pb*(1-pb)) )\n\n",
            heading, t, c, w, false, [](const LDCell& x) { return x.chi2; });
        coefficient_table(
            out, "\n 6: Table of Chi-square P values (1 d.f.)\n\n", heading, t, c, w, false,
            [](const LDCell& x) {
                return static_cast<double>(Prob_of_chi_sq(1.0f, static_cast<float>(x.chi2)));
            });
        // Limits the message to one per pair, however many cells lack a scale; an allele without
        // gametes leaves its whole row or column undefined.
        bool reported = false;
        for (const LDCell& cell : c.cells)
            if (!cell.defined && !reported) {
                *_AOS_
                    << "\t\tLoci " << first << " and " << second
                    << ": an allele without complete gametes leaves D', r2 and chi-square of its "
                       "cells not computed\n";
                E.error(ERROR, "PopGenetics::calc_d_sd_values()", kMsgZeroAlleleFrequency);
                reported = true;
            }
        // This cell alone represents the pair in the summary statistics. For two alleles at each
        // locus the choice does not matter, as all four cells then share the same |D'| and r2.
        const LDCell& last = c.at(t.rows() - 1, t.cols() - 1);
        v.computed = last.defined;
        v.dprime = std::fabs(last.Dprime);
        v.r2 = last.r2;
        // Order of the columns: D, D', weighted D', r, r2, weighted r2. D and the weighted r2 are
        // written as numbers even if the last cell is undefined, while the other four become "*".
        v.row = batch_value(true, last.D) + batch_value(last.defined, last.Dprime) +
                batch_value(last.defined, c.weightedDprime) + batch_value(last.defined, last.r) +
                batch_value(last.defined, last.r2) + batch_value(true, c.weightedR2);
    }
    out.precision(8);
    return v;
}

// Adds NaN like any other value, so a wanted statistic gains an entry even when it could not be
// computed.
void add_value(bool wanted, MY_TArrayAsVector<double>& v, double value) {
    if (wanted) v.Add(value);
}

}  // namespace

// Sums the margins first, then derives each cell from them. For the rows 4 1 and 1 4, n = 10 and
// pa = pb = 0.5, so the first cell has D = 0.4 - 0.25 = 0.15, Dmax = 0.25, D' = 0.6, variance =
// 0.0625, r2 = 0.36 and chi2 = 3.6. The weighted sums over the four cells are 0.6 and 0.36.
LDCoefficients ld_coefficients(const LDTable& t) {
    LDCoefficients c;
    const int R = t.rows(), C = t.cols();
    c.rowTotals.assign(static_cast<std::size_t>(R), 0);
    c.colTotals.assign(static_cast<std::size_t>(C), 0);
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < C; ++j) {
            c.rowTotals[static_cast<std::size_t>(i)] += t.at(i, j);
            c.colTotals[static_cast<std::size_t>(j)] += t.at(i, j);
            c.n += t.at(i, j);
        }
    c.cells.resize(static_cast<std::size_t>(R) * static_cast<std::size_t>(C));
    // Avoids dividing by zero. The totals and cells already have their full size, so a caller can
    // still index them.
    if (c.n <= 0) return c;
    const double n = static_cast<double>(c.n);
    for (int i = 0; i < R; ++i) {
        const double pa = static_cast<double>(c.rowTotals[static_cast<std::size_t>(i)]) / n;
        for (int j = 0; j < C; ++j) {
            const double pb = static_cast<double>(c.colTotals[static_cast<std::size_t>(j)]) / n;
            // Cells are stored row by row, C to a row.
            LDCell& cell = c.cells[static_cast<std::size_t>(i) * C + j];
            cell.D = static_cast<double>(t.at(i, j)) / n - pa * pb;
            // Largest |D| the margins allow, which depends on its sign: a haplotype can be no more
            // frequent than the rarer of its alleles and no less frequent than max(0, pa + pb -
            // 1). With pa = 0.6 and pb = 0.7 the limit is 0.18 for positive D and 0.12 otherwise.
            const double dmax = cell.D > 0 ? std::min(pa * (1 - pb), (1 - pa) * pb)
                                           : std::min(pa * pb, (1 - pa) * (1 - pb));
            const double variance = pa * (1 - pa) * pb * (1 - pb);
            // An allele with no complete gamete (or every one) leaves the
            // cell without a scale: nothing to standardise by.
            if (!(dmax > 0) || !(variance > 0)) continue;
            cell.defined = true;
            cell.Dprime = cell.D / dmax;
            cell.r = cell.D / std::sqrt(variance);
            cell.r2 = cell.D * cell.D / variance;
            cell.chi2 = n * cell.r2;
            // Weighted by the expected haplotype frequency. Skipped cells add nothing and the
            // weights are not rescaled, so the sum covers the defined cells only.
            c.weightedDprime += pa * pb * std::fabs(cell.Dprime);
            c.weightedR2 += pa * pb * cell.r2;
        }
    }
    return c;
}

// Gene copies of the second most frequent allele, which is the rarer one only when there are two:
// counts 7, 2 and 5 give 5. Returns 0 for a locus with fewer than two alleles seen, and -1 as soon
// as an entry has no haplotype or lacks this locus.
long long minor_allele_count(const PHaploList& entries, int locus, char missing) {
    std::vector<const TAllele*> alleles;
    std::vector<long long> counts;
    for (int e = 0; e < entries.count; ++e) {
        const PHaploDef* h = entries.data[e];
        if (!h || !h->hapl || locus < 0 || locus >= h->hapl->num_loci()) return -1;
        const TAllele* a = h->hapl->allele(locus);
        // Missing data is recognised by the first character of the name alone and counts for no
        // allele.
        if (!a || !a->name.str || a->name.str[0] == missing) continue;
        // Alleles are told apart by address, not by name, so entries sharing an allele must point
        // to the same TAllele object.
        std::size_t k = 0;
        while (k < alleles.size() && alleles[k] != a) ++k;
        if (k == alleles.size()) {
            alleles.push_back(a);
            counts.push_back(0);
        }
        counts[k] += h->count;
    }
    if (counts.size() < 2) return 0;
    std::sort(counts.begin(), counts.end());
    return counts[counts.size() - 2];
}

// Counts, for each locus, its significant partners among loci whose minor count reaches y, and
// returns how many loci reach it. With minor counts 5, 1, 4 and y = 2 only the pair (2, 0) is
// looked at; if its P value is below level, linked becomes 1, 0, 1 and the result is 2. Indices
// are positions in the locus list, and pvalues is read with the larger index first.
int count_linked_loci(int npoly, const std::vector<long long>& minor, TriMat& pvalues, double level,
                      long long y, std::vector<int>& linked) {
    linked.assign(static_cast<std::size_t>(npoly), 0);
    int qualifying = 0;
    for (int i = 0; i < npoly; ++i)
        if (minor[static_cast<std::size_t>(i)] >= y) ++qualifying;
    for (int k = 1; k < npoly; ++k)
        for (int l = 0; l < k; ++l) {
            if (minor[static_cast<std::size_t>(l)] < y || minor[static_cast<std::size_t>(k)] < y)
                continue;
            // A pair that was not tested (NaN) is never linked.
            if (pvalues(k, l) < level) {
                ++linked[static_cast<std::size_t>(l)];
                ++linked[static_cast<std::size_t>(k)];
            }
        }
    return qualifying;
}

// Gives each wanted mean and flanking statistic one NaN entry, matching the single entry a
// completed pass adds. The lists of adjacent pairs are left alone, as there is no pair to record.
void ld_summary_not_computed() {
    add_value(SumStat.MEAN_ADJ_DPRIME, SumStat.meanAdjDPrime, kNotComputed);
    add_value(SumStat.MEAN_ADJ_R2, SumStat.meanAdjR2, kNotComputed);
    add_value(SumStat.MEAN_ALL_DPRIME, SumStat.meanAllDPrime, kNotComputed);
    add_value(SumStat.MEAN_ALL_R2, SumStat.meanAllR2, kNotComputed);
    add_value(SumStat.FLANK_DPRIME, SumStat.flankDPrime, kNotComputed);
    add_value(SumStat.FLANK_R2, SumStat.flankR2, kNotComputed);
}

void ld_coefficient_pass(PopGenetics& pop, std::ostream& out, settings& s,
                         const std::vector<int>& loci) {
    const int npoly = static_cast<int>(loci.size());
    if (npoly < 2) {
        ld_summary_not_computed();
        return;
    }
    // The values of adjacent pairs are recorded when either the list or its mean is wanted.
    const bool adjD = SumStat.ALL_ADJ_DPRIME || SumStat.MEAN_ADJ_DPRIME;
    const bool adjR = SumStat.ALL_ADJ_R2 || SumStat.MEAN_ADJ_R2;
    double sumD = 0, sumR = 0, sumAdjD = 0, sumAdjR = 0;
    int used = 0, pairs = 0, adjUsed = 0;
    double flankD = kNotComputed, flankR = kNotComputed;
    // Pairs come in the order (0,1), (0,2), (1,2), (0,3) of list positions, with the earlier
    // position first. Cancelling is checked before each pair, so a pair once begun is finished.
    for (int k = 1; k < npoly && !s.CancelRun; ++k)
        for (int l = 0; l < k && !s.CancelRun; ++l) {
            const int a = loci[static_cast<std::size_t>(l)], b = loci[static_cast<std::size_t>(k)];
            out << "\n--------------------\n"
                << "Loci " << a << " and " << b << "\n"
                << "--------------------\n";
            const PairValues v = pair_tables(pop, out, s, a, b);
            if (_LINKAGE_DISEQUILIBRIUM_ && ofs_distrib_LD) {
                TTextStream row;
                row << '"' << text_of(settings::input_file) << "\"\t\"" << text_of(pop.name)
                    << "\"\t" << a << '\t' << b << '\t' << v.row << '\n';
                *ofs_distrib_LD << row.str() << std::flush;
            }
            ++pairs;
            if (v.computed) {
                sumD += v.dprime;
                sumR += v.r2;
                ++used;
            }
            // Adjacent means consecutive locus numbers, not neighbours in the list: for loci 1, 2
            // and 5 only the pair 1 and 2 counts. A pair without values still enters the list as
            // NaN but is kept out of the sum and its divisor.
            if (b - a == 1) {
                add_value(adjD, SumStat.allAdjDPrime, v.computed ? v.dprime : kNotComputed);
                add_value(adjR, SumStat.allAdjR2, v.computed ? v.r2 : kNotComputed);
                if (v.computed) {
                    sumAdjD += v.dprime;
                    sumAdjR += v.r2;
                    ++adjUsed;
                }
            }
            // The flanking pair joins the first and last loci of the list; with just two loci it
            // is the only pair, and it enters the means as well.
            if (a == loci.front() && b == loci.back() && v.computed) {
                flankD = v.dprime;
                flankR = v.r2;
            }
        }
    // A cancelled pass adds no means, which would cover only part of the pairs. Entries already
    // made for adjacent pairs stay in SumStat.
    if (s.CancelRun) return;
    add_value(SumStat.MEAN_ADJ_DPRIME, SumStat.meanAdjDPrime,
              adjUsed ? sumAdjD / adjUsed : kNotComputed);
    add_value(SumStat.MEAN_ADJ_R2, SumStat.meanAdjR2, adjUsed ? sumAdjR / adjUsed : kNotComputed);
    add_value(SumStat.MEAN_ALL_DPRIME, SumStat.meanAllDPrime, used ? sumD / used : kNotComputed);
    add_value(SumStat.MEAN_ALL_R2, SumStat.meanAllR2, used ? sumR / used : kNotComputed);
    add_value(SumStat.FLANK_DPRIME, SumStat.flankDPrime, flankD);
    add_value(SumStat.FLANK_R2, SumStat.flankR2, flankR);
    if (s.ComputeDvalues)
        out << "\nMean |D'| and mean r2 over " << used << " of " << pairs
            << " pairs of loci (pairs without D' and r2 are left out)\n";
}

// Writes the same counts to three places: aligned text to out, tab-separated text to the LD file
// and, for the first table only, rows to the batch stream. The matrix must be indexed by position
// in loci, as count_linked_loci reads it.
void print_ld_histo(PopGenetics& pop, const std::vector<int>& loci, TriMat& pvalues, settings& s,
                    std::ostream& out) {
    const int npoly = static_cast<int>(loci.size());
    TResultStream file;
    if (!s.LDFile.is_null()) file.open(s.LDFile.str, std::ios::out | std::ios::trunc);
    std::ostream& histo = file;  // writes nothing when the file did not open
    std::vector<long long> minor(static_cast<std::size_t>(npoly), 0);
    for (int i = 0; i < npoly; ++i) {
        const long long m = minor_allele_count(
            pop.haplotypeEntries, loci[static_cast<std::size_t>(i)], pop.profile.MissingData);
        // The loop stops at the first bad locus. That locus and those after it keep a minor count
        // of 0 and so show as not qualifying in each row.
        if (m < 0) {
            E.error(ERROR, "PopGenetics::init_all_min_allele()", kMsgInvalidTableIndex);
            break;
        }
        minor[static_cast<std::size_t>(i)] = m;
    }
    long long largest = 0;
    for (long long m : minor) largest = std::max(largest, m);
    // One row per threshold from 1 up to the largest minor count, at most 5. A largest count of 3
    // gives rows 1 to 3; with no polymorphic locus the tables have headings but no rows.
    const long long classes = npoly > 0 ? std::min<long long>(largest, 5) : 0;
    const double level = s.SignificanceLevelLD;
    TBatchStream* batch = _LINKAGE_DISEQUILIBRIUM_ ? ofs_link_dis : nullptr;
    const std::string rule29(29, '-');
    std::vector<int> linked;

    out << "\nNumber of linked loci per polymorphic locus (significance level="
        << std::setprecision(4) << level << "):\n"
        << std::string(27, '-');
    for (int i = 0; i < npoly; ++i) out << "-----";
    out << '\n';
    TTextStream heading;
    // Three tabs skip the level, y and number of loci that open each batch row, so the locus
    // numbers stand above their own counts.
    heading << "\t\t\t";
    out << "y\\Locus: ";
    histo << "y\\Locus: ";
    for (int i = 0; i < npoly; ++i) {
        out << std::setw(5) << loci[static_cast<std::size_t>(i)];
        histo << "\t" << loci[static_cast<std::size_t>(i)];
        heading << loci[static_cast<std::size_t>(i)] << "\t";
    }
    heading << "\n";
    if (batch) *batch << heading.str() << std::flush;
    out << std::setw(13) << "   No. of Loci";
    histo << "\t"
          << "   No. of Loci" << '\n';
    out << '\n' << rule29;
    for (int i = 0; i < npoly; ++i) out << "-----";
    out << '\n';
    for (long long y = 1; y <= classes; ++y) {
        // Refills linked for this threshold, so its values must be used before the next call.
        const int nq = count_linked_loci(npoly, minor, pvalues, level, y, linked);
        TTextStream row;
        row << level << "\t" << y << "\t" << nq << "\t";
        out << std::setw(6) << y << std::setw(3) << " ";
        histo << y;
        for (int i = 0; i < npoly; ++i) {
            // A locus below the threshold is no candidate, which differs from having 0 partners:
            // it shows as "*" in the text and as -1 in the tab-separated outputs.
            if (minor[static_cast<std::size_t>(i)] < y) {
                out << std::setw(5) << "*";
                histo << "\t"
                      << "-1";
                row << "-1\t";
            } else {
                out << std::setw(5) << linked[static_cast<std::size_t>(i)];
                histo << "\t" << linked[static_cast<std::size_t>(i)];
                row << linked[static_cast<std::size_t>(i)] << "\t";
            }
        }
        row << "\n";
        if (batch) *batch << row.str() << std::flush;
        out << "  " << std::setw(11) << nq;
        histo << "\t" << nq << '\n';
        out << '\n' << rule29;
        for (int i = 0; i < npoly; ++i) out << "-----";
        out << '\n';
    }
    out << "\n\n" << '\n';
    histo << "\n\n" << '\n';

    out << "\nPercentage of linked loci per locus (significance level=" << std::setprecision(4)
        << level << "):\n"
        << std::string(27, '-');
    for (int i = 0; i < npoly; ++i) out << "--------";
    out << '\n';
    out << "y\\Locus: ";
    histo << "y\\Locus: ";
    for (int i = 0; i < npoly; ++i) {
        out << std::setw(8) << loci[static_cast<std::size_t>(i)];
        histo << "\t" << loci[static_cast<std::size_t>(i)];
    }
    out << std::setw(13) << "   No. of Loci";
    histo << "\t"
          << "   No. of Loci" << '\n';
    out << '\n' << rule29;
    for (int i = 0; i < npoly; ++i) out << "--------";
    out << '\n';
    for (long long y = 1; y <= classes; ++y) {
        // A locus can be linked to at most d - 1 others. The floor of 2 keeps that divisor at 1 or
        // more when fewer than two loci qualify; linked is then 0 throughout and the percentage is
        // 0.
        const int d = std::max(count_linked_loci(npoly, minor, pvalues, level, y, linked), 2);
        out << std::setw(6) << y << std::setw(3) << " ";
        histo << y;
        for (int i = 0; i < npoly; ++i) {
            if (minor[static_cast<std::size_t>(i)] < y) {
                out << std::setw(8) << "*";
                histo << "\t"
                      << "-1";
            } else {
                // With 4 qualifying loci and 2 significant partners this is 100 * 2 / 3, printed
                // as 66.7 in the text. The file receives the value in its own stream's format.
                const double percent = 100.0 * linked[static_cast<std::size_t>(i)] / (d - 1);
                out << std::fixed << std::setprecision(1) << std::setw(8) << percent;
                histo << "\t" << percent;
            }
        }
        out << "  " << std::setw(11) << d;
        histo << "\t" << d << '\n';
        out << '\n' << rule29;
        for (int i = 0; i < npoly; ++i) out << "--------";
        // Replaces the single decimal set for the percentages, but fixed notation stays on.
        out.precision(13);
        out << '\n';
    }
    out << "\n\nRemark: All these results can be found in the file: " << text_of(s.LDFile) << "\n"
        << '\n';
}
