// Summary tables of a pass (one column per sample, then the mean and s.d.
// across samples): their rows and cells, and the values each table copies
// into SumStat as it writes them.
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "core/arrays.h"
#include "core/ewens.h"
#include "core/fixedfmt.h"
#include "core/html_out.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/tasks.h"
#include "core/xml.h"
#include "datatypes/popdna.h"
#include "population/popgen.h"
#include "samples/sample.h"
#include "samples/summary_tables.h"

namespace {

// ComputeTheta bits.
const int kThetaHom = 1;
// The bits are tested one by one against ComputeTheta in section_b and can be combined: a value of
// 10 (2 + 8) asks for the Theta_S and Theta_pi rows.
const int kThetaS = 2;
const int kThetaK = 4;
const int kThetaPi = 8;

const int kStatWidth = 12;  // Mean, s.d. and total columns

// A zero or negative n gives an empty string. Without the test, a negative n would turn into a
// huge size_t when cast.
std::string repeat(char c, int n) {
    return std::string(n > 0 ? static_cast<std::size_t>(n) : 0, c);
}

// A real number in a cell of the given width; values that no rule marks but
// that cannot be printed as numbers (0/0, unbounded) keep the column readable
// and identical on every platform.
void real_cell(std::ostream& os, int width, double v, int decimals) {
    // write_fixed_cell returns true once it has written the cell, so the code below is only the
    // fallback. setw lasts for a single output, which is why each branch writes exactly one item;
    // a precision set here stays on the stream.
    if (write_fixed_cell(os, width, v, decimals)) return;
    os << std::setw(width);
    if (std::isnan(v))
        os << "N.A.";
    else if (std::isinf(v))
        os << (v > 0 ? "inf" : "-inf");
    else
        os << std::setprecision(decimals) << v;
}

// A count (or a size truncated for display) in a cell.
void int_cell(std::ostream& os, int width, double v) {
    // The cast to long long is defined only for values that fit, so NaN and anything from 9.0e18
    // up (just under 2^63) must be ruled out first. The cast cuts toward zero: 12.7 is shown as
    // 12.
    if (!std::isnan(v) && std::fabs(v) < 9.0e18 &&
        write_int_cell(os, width, static_cast<long long>(v)))
        return;
    os << std::setw(width);
    if (std::isnan(v))
        os << "N.A.";
    else if (std::fabs(v) < 9.0e18)
        os << static_cast<long long>(v);
    else
        os << std::setprecision(0) << v;
}

void na_cell(std::ostream& os, int width) { os << std::setw(width) << "N.A."; }

// Rows run over the locus count of the first sample, so another sample's array may be shorter. An
// index outside the array reads as 0 instead of running past its end.
template <typename T>
double item_or_zero(const MY_TArrayAsVector<T>& v, int i) {
    return i >= 0 && i < v.count ? static_cast<double>(v.data[i]) : 0.0;
}

}  // namespace

std::ostream& printLine(std::ostream& out, int n) {
    out << repeat('-', n) << "\n";
    return out;
}

// Builds the anchor name from a prefix and the title: "Basic" becomes "_comp_sum_Basic", or
// "_gr_comp_sum_Basic" for pooled groups, which keeps the two summaries apart. A null title or
// menu text counts as empty.
void Samples::print_computation_anchor(int level, settings& s, my_string const& title,
                                       my_string const& menuText) {
    std::string name = pooledGroups ? "_gr_comp_sum_" : "_comp_sum_";
    if (title.str) name += title.str;
    print_js_doc_entry(s, level, name.c_str(), menuText.str ? menuText.str : "");
}

namespace summary_detail {

// Collects the columns of all tables. Populations that are not PopGenetics are left out, and the
// order of pops_ is the column order everywhere. pops_ holds pointers to the set's own samples, so
// these must stay alive while the writer is in use.
SummaryWriter::SummaryWriter(Samples& set, settings& s, std::ostream& os, int numHaplDefs)
    : set_(set), s_(s), os_(os), numHaplDefs_(numHaplDefs) {
    for (int k = 0; k < set.populations.count; ++k)
        if (PopGenetics* p = dynamic_cast<PopGenetics*>(set.populations.data[k]))
            pops_.push_back(p);
    n_ = static_cast<int>(pops_.size());
    // Sample columns are at least 12 wide and grow to the longest name plus two, so that
    // neighbouring names never touch: a name of 15 characters makes every sample column 17 wide.
    w_ = 12;
    for (PopGenetics* p : pops_)
        if (p->name.length + 2 > w_) w_ = p->name.length + 2;
    type_ = ProfileSettings::DataType;
    // True when haplotypes can be told apart: the data are haplotypic, or genotypic with known
    // phase. It decides whether H and K for the statistics line come from haplotypes or from the
    // means over loci.
    haplotypic_ = s.GenotypicData == 0 || s.GameticPhase != 0;
    // The first sample sets the number of locus rows for all samples. With no samples the count is
    // 0 and the locus loops do nothing.
    m_ = n_ > 0 ? pops_[0]->locus_exp_het.count : 0;
}

void SummaryWriter::anchor(const char* name, const char* menu) {
    set_.print_computation_anchor(2, s_, my_string(name), my_string(menu));
}

void SummaryWriter::title(const char* text) {
    os_ << "\n" << repeat('-', static_cast<int>(std::string(text).size())) << "\n" << text;
}

// With XML output on, writes the opening tag with attr as its "samp" attribute; otherwise only a
// line break, so that the table still starts on a new line. Pair it with close_element and the
// same tag.
void SummaryWriter::open_element(const char* tag, const char* attr, bool extraLine) {
    if (xmlOutput) {
        TXmlTag t(tag);
        t.attributeName = "samp";
        t.attributeValue = attr;
        os_ << t.open();
        if (extraLine) os_ << "\n";
    } else {
        os_ << "\n";
    }
}

void SummaryWriter::close_element(const char* tag) {
    if (xmlOutput) os_ << TXmlTag(tag).close() << "\n";
}

// Lays out the columns that label and cells fill later: L for the label, w_ for each sample,
// kStatWidth for the rest. A row that uses other widths no longer lines up with its header.
void SummaryWriter::header(const char* label, int L, const char* total) {
    os_ << std::right << std::setw(L) << label;
    for (PopGenetics* p : pops_) os_ << std::setw(w_) << (p->name.str ? p->name.str : "");
    os_ << std::setw(kStatWidth) << "Mean" << std::setw(kStatWidth) << "s.d.";
    if (total) os_ << std::setw(kStatWidth) << total;
    os_ << "\n";
}

void SummaryWriter::table_top(int k, const char* label, int L, const char* total) {
    printLine(os_, rule(k));
    header(label, L, total);
    printLine(os_, rule(k));
}

// Tells a stored mark from a computed value by exact comparison, so it works only on values copied
// unchanged. The Fs limit counts with either sign; 1e8 counts only when the caller says the value
// is an upper limit. NaN is not a mark.
bool is_mark(double x, bool upperLimit) {
    return std::fabs(x) == ewens::kFsLimit || (upperLimit && x == 1e8);
}

// One marked value is enough to make both results NaN, since a mean over the remaining samples
// would pass for one over all of them. An empty or all-false marked vector gives the plain mean
// and s.d.
MeanSd mean_sd_of_values(const std::vector<double>& v, const std::vector<bool>& marked) {
    if (std::find(marked.begin(), marked.end(), true) != marked.end()) {
        const double na = std::numeric_limits<double>::quiet_NaN();
        MeanSd r;
        r.mean = r.sd = na;
        return r;
    }
    return mean_sd(v);
}

// Returns the values in column order and refills marked in step with them, so entry k of both
// belongs to sample k. A value is marked by the sample's own flag or by sitting at the limit.
std::vector<double> fu_fs_values(const std::vector<PopGenetics*>& pops, std::vector<bool>& marked) {
    std::vector<double> fs;
    marked.clear();
    for (const PopGenetics* p : pops) {
        fs.push_back(p->fu_FS);
        marked.push_back(p->fu_FS_mark || is_mark(p->fu_FS));
    }
    return fs;
}

// Writes one cell per sample and then the mean and s.d. The rule decides about negative values:
// None prints them, N1 blanks the cell and both statistics, N2 blanks the cell but the statistics
// only when the mean is negative. The returned figures are the computed ones even where "N.A." was
// printed.
MeanSd SummaryWriter::cells(const std::vector<double>& v, bool intCells, int cellDecimals,
                            int statDecimals, NARule na, const std::vector<bool>* marked) {
    bool any_na = false;
    for (double x : v) {
        if (na != NARule::None && x < 0) {
            na_cell(os_, w_);
            any_na = true;
        } else if (intCells) {
            int_cell(os_, w_, x);
        } else {
            real_cell(os_, w_, x, cellDecimals);
        }
    }
    // Negative values still enter the mean, whatever their cells show. With 0.8 and -0.2 the mean
    // is 0.3: N2 prints it beside an "N.A." cell, while N1 prints "N.A." for it.
    const MeanSd ms = marked ? mean_sd_of_values(v, *marked) : mean_sd(v);
    const bool stats_na =
        (na == NARule::N1 && (any_na || ms.mean < 0)) || (na == NARule::N2 && ms.mean < 0);
    if (stats_na) {
        na_cell(os_, kStatWidth);
        na_cell(os_, kStatWidth);
    } else {
        real_cell(os_, kStatWidth, ms.mean, statDecimals);
        real_cell(os_, kStatWidth, ms.sd, statDecimals);
    }
    return ms;
}

void SummaryWriter::label(const char* text, int L) { os_ << std::setw(L) << text; }

void SummaryWriter::locus_label(int l) { os_ << std::setw(6) << l; }

// Calls f on each sample in column order, so that the result can go straight to cells or store. f
// gets a non-const sample because some callers use methods that may change it.
template <typename F>
std::vector<double> SummaryWriter::per_sample(F f) const {
    std::vector<double> v;
    v.reserve(pops_.size());
    for (PopGenetics* p : pops_) v.push_back(f(*p));
    return v;
}

// Setting count to 0 first makes the target hold this pass's values alone; otherwise they would be
// added behind those of an earlier pass.
void SummaryWriter::store(MY_TArrayAsVector<double>& target, const std::vector<double>& v) {
    target.count = 0;
    for (double x : v) add_growing(target, x);
}

void SummaryWriter::basic_table() {
    anchor("Basic", "Basic indices");
    title("Basic properties");
    os_ << "\n";
    table_top(44, "Statistics", 20);
    // These flags stay on the stream, unlike setw, and hold for all the rows that follow. Each
    // table sets them again so that it does not depend on what was written before it.
    os_ << std::fixed << std::showpoint << std::right;

    label("No. of gene copies", 20);
    cells(per_sample([](PopGenetics& p) { return p.sampleSize; }), true, 0, 3);
    os_ << "\n";
    label("No. of loci", 20);
    // A sample whose num_loci is not positive has its loci counted by evaluate_nb_loci instead, so
    // the row does not show a zero just because the number was not set.
    cells(per_sample([](PopGenetics& p) {
              int L = p.num_loci();
              return static_cast<double>(L > 0 ? L : p.evaluate_nb_loci());
          }),
          true, 0, 3);
    os_ << "\n";
    label("No. of usable loci", 20);
    cells(per_sample([](PopGenetics& p) { return static_cast<double>(p.num_usable_loci); }), true,
          0, 3);
    os_ << "\n";
    const TDataType type = type_;
    // For DNA the row counts substitution sites only, so sites that vary just by an indel are not
    // included; other data types use the number of polymorphic loci. The same vector goes to
    // SumStat.S, so table and statistics line agree.
    const std::vector<double> S = per_sample([type](PopGenetics& p) {
        if (type == DNA)
            if (const PopulDNA* d = dynamic_cast<const PopulDNA*>(&p))
                return static_cast<double>(d->num_subst_sites);
        return static_cast<double>(p.num_poly_loci);
    });
    label("No. of polym. loci", 20);
    const MeanSd ms = cells(S, true, 0, 3);
    os_ << "\n";
    printLine(os_, rule(44));

    store(SumStat.S, S);
    // S has no s.d. within a sample, so the array is emptied to keep values of an earlier pass
    // from lingering.
    SumStat.Ssd.count = 0;
    if (SumStat.MEAN_S) SumStat.meanS = ms.mean;
    if (SumStat.SD_S) SumStat.sdS = ms.sd;
}

void SummaryWriter::heterozygosity_table() {
    anchor("het", "Heterozygosity");
    title("Expected heterozygosity");
    open_element("sumExpHeterozygosity", "heteroz");
    table_top(42, "Locus#", 6, "Tot. Het.");
    os_ << std::fixed << std::showpoint << std::right;

    // Loci whose total heterozygosity is 0 are left out of the total column's mean and s.d. Totals
    // of 0.5, 0 and 0.3 thus give a mean of 0.4, not 0.267.
    std::vector<double> nonzero_total;
    for (int l = 0; l < m_; ++l) {
        locus_label(l + 1);
        cells(per_sample([l](PopGenetics& p) { return item_or_zero(p.locus_exp_het, l); }), false,
              5, 5);
        // Heterozygosity of all samples taken together, from the global allele database. Two
        // alleles with freq 3 and 1 give n = 4 and (1 - 0.625) * 4 / 3 = 0.5. A locus absent from
        // the database gives 0.
        const double T =
            computeHeterozygosity(PopGenetics::globalAllelicDB.locus(l), set_.profile.MissingData);
        real_cell(os_, kStatWidth, T, 5);
        os_ << "\n";
        if (T != 0) nonzero_total.push_back(T);
    }
    const int c = static_cast<int>(nonzero_total.size());
    const MeanSd tot = mean_sd(nonzero_total);
    if (c >= 1) printLine(os_, rule(42));

    const int m = m_;
    // Without locus rows there is nothing to average, so the "Mean" row shows the gene diversity
    // instead, and the "s.d." row is dropped further down.
    const std::vector<double> meanCells =
        per_sample([m](PopGenetics& p) { return m > 0 ? p.mean_exp_het : p.gene_diversity; });
    label("Mean", 6);
    const MeanSd cellStats = cells(meanCells, false, 5, 5);
    real_cell(os_, kStatWidth, tot.mean, 5);
    os_ << "\n";
    if (m_ > 0) {
        label("s.d.", 6);
        cells(per_sample([](PopGenetics& p) { return p.mean_exp_het_sd; }), false, 5, 5);
        real_cell(os_, kStatWidth, tot.sd, 5);
        os_ << "\n";
    }
    printLine(os_, rule(42));
    close_element("sumExpHeterozygosity");

    std::vector<double> H, Hsd;
    // The statistics line takes the haplotype-based gene diversity where haplotypes are known, and
    // the mean over loci otherwise. In the first case the stored H can differ from the "Mean" row
    // of the table.
    if (haplotypic_) {
        H = per_sample([](PopGenetics& p) { return p.gene_diversity; });
        Hsd = per_sample([](PopGenetics& p) { return p.gene_diversity_sd; });
    } else {
        H = meanCells;
        Hsd = per_sample([](PopGenetics& p) { return p.mean_exp_het_sd; });
    }
    store(SumStat.H, H);
    store(SumStat.Hsd, Hsd);
    // cellStats was computed from meanCells, so it can be reused only when H is that same vector;
    // for haplotypes the mean and s.d. must be taken anew.
    const MeanSd hs = haplotypic_ ? mean_sd(H) : cellStats;
    if (SumStat.MEAN_H) SumStat.meanH = hs.mean;
    if (SumStat.SD_H) SumStat.sdH = hs.sd;
    if (SumStat.TOT_H) SumStat.totH = tot.mean;
}

// Turns each locus's expected heterozygosity h into theta by inverting the formula of the mutation
// model. The table is for display only: nothing here goes into SumStat.
void SummaryWriter::theta_h_table() {
    const bool microsat = type_ == MICROSAT;
    anchor("thetaH", "Theta(H)");
    title(microsat ? "Theta(H) under the stepwise mutation model"
                   : "Theta(H) under the infinite-allele model");
    open_element("sumThetaH", "thetaH");
    table_top(30, "Locus#", 6);
    os_ << std::fixed << std::showpoint << std::right;

    for (int l = 0; l < m_; ++l) {
        locus_label(l + 1);
        std::vector<double> counted;
        for (PopGenetics* p : pops_) {
            const double h = item_or_zero(p->locus_exp_het, l);
            // Infinite-allele model: h = theta / (1 + theta), solved for theta. h = 0.5 gives 1 /
            // 0.5 - 1 = 1, and h = 0 gives 0, which counts in the row's mean.
            if (!microsat) {
                const double theta = 1 / (1 - h) - 1;
                real_cell(os_, w_, theta, 5);
                counted.push_back(theta);
            } else if (h > 0 && h < 1) {
                // Stepwise model: h = 1 - 1 / sqrt(1 + 2 theta), solved for theta. h = 0.5 gives
                // (1 / 0.25 - 1) / 2 = 1.5. Values of h at or beyond 0 and 1 show "N.A." and stay
                // out of the mean and s.d.
                const double theta = (1 / ((1 - h) * (1 - h)) - 1) / 2;
                real_cell(os_, w_, theta, 5);
                counted.push_back(theta);
            } else {
                na_cell(os_, w_);
            }
        }
        if (counted.empty()) {
            na_cell(os_, kStatWidth);
            na_cell(os_, kStatWidth);
        } else {
            const MeanSd ms = mean_sd(counted);
            real_cell(os_, kStatWidth, ms.mean, 5);
            real_cell(os_, kStatWidth, ms.sd, 5);
        }
        os_ << "\n";
    }
    printLine(os_, rule(30));
    // The label spans two lines and is longer than its width, so setw adds no padding. Its second
    // line, "Mean H", is exactly six characters long, which keeps the cells under the locus
    // columns.
    label("Theta from\nMean H", 6);
    // Applies the same formulas to the mean h, which is not the same as averaging the thetas
    // above. Under the stepwise model h = 1 would divide by zero, so 9999 is shown instead.
    cells(per_sample([microsat](PopGenetics& p) {
              const double h = p.mean_exp_het;
              if (!microsat) return 1 / (1 - h) - 1;
              if (h == 1) return 9999.0;
              return (1 / ((1 - h) * (1 - h)) - 1) / 2;
          }),
          false, 5, 5);
    os_ << "\n";
    printLine(os_, rule(30));
    close_element("sumThetaH");
}

// Writes the allele counts per locus and leaves the totals in totalAlleles_, which range_table
// reads for its overall index. It therefore has to run before that table.
void SummaryWriter::allele_number_table() {
    anchor("numAll", "No. of alleles");
    title("Number of alleles");
    open_element("sumNumAlleles", "numAlleles");
    table_top(42, "Locus#", 6, "Tot. number");
    os_ << std::fixed << std::showpoint << std::right;

    const char missing = set_.profile.MissingData;
    totalAlleles_.clear();
    std::vector<double> polymorphic;  // A(l) > 1
    for (int l = 0; l < m_; ++l) {
        locus_label(l + 1);
        cells(per_sample([l](PopGenetics& p) { return item_or_zero(p.locus_num_alleles, l); }),
              true, 0, 3);
        // Distinct alleles over all samples, not counting the missing-data entry. The first entry
        // whose name begins with the missing character takes one off and ends the search: "?",
        // "120" and "124" give 2 when "?" is that character. A locus not in the database counts 0.
        int A = 0;
        if (const TLocus* locus = PopGenetics::globalAllelicDB.locus(l)) {
            A = locus->alleles.count;
            for (int j = 0; j < locus->alleles.count; ++j) {
                const TAllele* a = locus->alleles.data[j];
                if (a && a->name.length > 0 && a->name.str[0] == missing) {
                    --A;
                    break;
                }
            }
        }
        int_cell(os_, kStatWidth, A);
        os_ << "\n";
        totalAlleles_.push_back(A);
        if (A > 1) polymorphic.push_back(A);
    }
    // Two summaries of the totals: one over all loci, one over loci with more than one allele. The
    // DNA branches below take their total s.d. and total K from the second, so that sites which do
    // not vary have no part in them.
    const MeanSd all = summary_over_loci(totalAlleles_.data(), m_);
    const MeanSd poly = summary_over_loci(polymorphic.data(), static_cast<int>(polymorphic.size()));
    if (m_ != 0) printLine(os_, rule(42));

    const std::vector<double> meanK = per_sample([](PopGenetics& p) { return p.mean_num_alleles; });
    const std::vector<double> sdK =
        per_sample([](PopGenetics& p) { return p.mean_num_alleles_sd; });
    label("Mean", 6);
    cells(meanK, false, 3, 3);
    real_cell(os_, kStatWidth, all.mean, 3);
    os_ << "\n";
    if (m_ != 0) {
        label("s.d.", 6);
        cells(sdK, false, 3, 3);
        real_cell(os_, kStatWidth, type_ == DNA ? poly.sd : all.sd, 3);
        os_ << "\n";
    }
    printLine(os_, rule(42));
    close_element("sumNumAlleles");

    std::vector<double> K, Ksd;
    if (haplotypic_) {
        K = per_sample([](PopGenetics& p) { return static_cast<double>(p.num_hapl); });
        // The number of haplotypes is a single count for each sample, with no spread over loci, so
        // its s.d. is stored as 0 and Ksd stays as long as K.
        Ksd.assign(pops_.size(), 0.0);
    } else {
        K = meanK;
        Ksd = sdK;
    }
    store(SumStat.K, K);
    store(SumStat.Ksd, Ksd);
    const MeanSd ks = mean_sd(K);
    if (SumStat.MEAN_K) SumStat.meanK = ks.mean;
    if (SumStat.SD_K) SumStat.sdK = ks.sd;
    // Besides the output, the set itself is changed here: it keeps the number of haplotype
    // definitions as its number of classes.
    if (haplotypic_) set_.numHaplClasses = numHaplDefs_;
    if (SumStat.TOT_K) {
        if (haplotypic_)
            SumStat.totK = numHaplDefs_;
        else
            SumStat.totK = type_ == DNA ? poly.mean : all.mean;
    }
}

// Fills totalRange with one entry for each locus row; modified_gw_table needs it as its
// denominator. It also adds up the overall Garza-Williamson index from the allele totals of
// allele_number_table.
void SummaryWriter::range_table(std::vector<double>& totalRange) {
    anchor("allRange", "Allelic range");
    title("Allelic size range");
    open_element("sumAllelicSizeRange", "range");
    table_top(42, "Locus#", 6, "Tot. range");
    os_ << std::fixed << std::showpoint << std::right;

    double totGW = 0;
    totalRange.clear();
    for (int l = 0; l < m_; ++l) {
        locus_label(l + 1);
        cells(per_sample([l](PopGenetics& p) { return item_or_zero(p.locus_range, l); }), true, 0,
              3);
        // A sample without any allele at the locus has no sizes there; its
        // start values must not make the range of the others.
        double lo = 2147483647.0, hi = -2147483647.0;
        bool any = false;
        for (PopGenetics* p : pops_) {
            // A sample with no stored sizes for the locus is passed over; a minimum above the
            // maximum, tested next, means that its start values were never replaced by an allele's
            // size.
            if (l >= p->locus_min_size.count || l >= p->locus_max_size.count) continue;
            const double a = p->locus_min_size.data[l], b = p->locus_max_size.data[l];
            if (a > b) continue;
            any = true;
            if (a < lo) lo = a;
            if (b > hi) hi = b;
        }
        // The span from the smallest to the largest size in any sample: 100 to 108 in one and 104
        // to 112 in another give 12. If no sample has sizes the range is 0, not the difference of
        // the start values.
        const double R = any ? std::trunc(hi - lo) : 0;
        int_cell(os_, kStatWidth, R);
        os_ << "\n";
        totalRange.push_back(R);
        // Number of alleles over range plus one, summed here and divided by the locus count after
        // the loop. Four alleles over a range of 9 add 4 / 10 = 0.4. The plus one keeps a range of
        // 0 from dividing by zero.
        totGW += (l < static_cast<int>(totalAlleles_.size()) ? totalAlleles_[l] : 0) / (R + 1);
    }
    if (m_ > 0) totGW /= m_;
    printLine(os_, rule(42));
    const MeanSd Rs = summary_over_loci(totalRange.data(), m_);

    const std::vector<double> Rv = per_sample([](PopGenetics& p) { return p.mean_range; });
    const std::vector<double> Rsd = per_sample([](PopGenetics& p) { return p.mean_range_sd; });
    label("Mean", 6);
    const MeanSd across = cells(Rv, false, 3, 3);
    real_cell(os_, kStatWidth, Rs.mean, 3);
    os_ << "\n";
    label("s.d.", 6);
    cells(Rsd, false, 3, 3);
    real_cell(os_, kStatWidth, Rs.sd, 3);
    os_ << "\n";
    printLine(os_, rule(42));
    close_element("sumAllelicSizeRange");

    store(SumStat.R, Rv);
    store(SumStat.Rsd, Rsd);
    SumStat.meanR = across.mean;
    SumStat.sdR = across.sd;
    SumStat.totR = Rs.mean;
    SumStat.totGW = totGW;
}

void SummaryWriter::gw_table() {
    anchor("GW", "Garza-Williamson index");
    title("Garza-Williamson index");
    open_element("sumGWIndex", "GWIndex");
    table_top(30, "Locus#", 6);
    os_ << std::fixed << std::showpoint << std::right;
    for (int l = 0; l < m_; ++l) {
        locus_label(l + 1);
        cells(per_sample([l](PopGenetics& p) { return item_or_zero(p.locus_gw, l); }), false, 5, 5);
        os_ << "\n";
    }
    printLine(os_, rule(30));
    const std::vector<double> G = per_sample([](PopGenetics& p) { return p.mean_gw; });
    const std::vector<double> Gsd = per_sample([](PopGenetics& p) { return p.mean_gw_sd; });
    label("Mean", 6);
    const MeanSd across = cells(G, false, 5, 5);
    os_ << "\n";
    label("s.d.", 6);
    cells(Gsd, false, 5, 5);
    os_ << "\n";
    printLine(os_, rule(30));
    close_element("sumGWIndex");

    store(SumStat.GW, G);
    store(SumStat.GWsd, Gsd);
    if (SumStat.MEAN_GW) SumStat.meanGW = across.mean;
    if (SumStat.SD_GW) SumStat.sdGW = across.sd;
}

// Rescales each sample's index from its own allelic range to the range over all samples, so
// totalRange must come from range_table of the same pass. The means are also written back into the
// samples.
void SummaryWriter::modified_gw_table(const std::vector<double>& totalRange) {
    anchor("GWN", "Garza-Williamson modified index");
    title("Garza-Williamson modified index");
    open_element("sumModGWIndex", "modGWIndex");
    table_top(30, "Locus#", 6);
    os_ << std::fixed << std::showpoint << std::right;
    // One inner vector for each sample. The loop below goes locus by locus, as the rows are
    // printed, but the means are needed for each sample across its loci.
    std::vector<std::vector<double>> perLocus(static_cast<std::size_t>(n_));
    for (int l = 0; l < m_; ++l) {
        locus_label(l + 1);
        const double R = l < static_cast<int>(totalRange.size()) ? totalRange[l] : 0;
        // Multiplying by the sample's range plus one and dividing by the total range plus one
        // swaps the denominator: an index of 0.8 with a range of 4, against a total range of 9,
        // becomes 0.8 * 5 / 10 = 0.4.
        const std::vector<double> v = per_sample([l, R](PopGenetics& p) {
            return item_or_zero(p.locus_gw, l) * (item_or_zero(p.locus_range, l) + 1) / (R + 1);
        });
        for (int k = 0; k < n_; ++k) perLocus[static_cast<std::size_t>(k)].push_back(v[k]);
        cells(v, false, 5, 5);
        os_ << "\n";
    }
    printLine(os_, rule(30));
    for (int k = 0; k < n_; ++k) {
        const std::vector<double>& x = perLocus[static_cast<std::size_t>(k)];
        const MeanSd r = mean_sd(x);  // no loci: 0 and 0
        // The rows and the SumStat arrays below read these two fields back from the samples, so
        // they must be set before that.
        pops_[k]->mean_gw_mod = r.mean;
        pops_[k]->mean_gw_mod_sd = r.sd;
    }
    const std::vector<double> N = per_sample([](PopGenetics& p) { return p.mean_gw_mod; });
    const std::vector<double> Nsd = per_sample([](PopGenetics& p) { return p.mean_gw_mod_sd; });
    label("Mean", 6);
    const MeanSd across = cells(N, false, 5, 5);
    os_ << "\n";
    label("s.d.", 6);
    cells(Nsd, false, 5, 5);
    os_ << "\n";
    printLine(os_, rule(30));
    close_element("sumModGWIndex");

    store(SumStat.NGW, N);
    store(SumStat.NGWsd, Nsd);
    if (SumStat.MEAN_NGW) SumStat.meanNGW = across.mean;
    if (SumStat.SD_NGW) SumStat.sdNGW = across.sd;
}

// Destroys the global allele database before the frequencies are computed again, so it may run
// only after the tables that take their total columns from it. The frequency and spectrum output
// comes last and follows the new computation.
void SummaryWriter::follow_ups() {
    if (s_.ComputeMissDataFreq) {
        PopGenetics::globalAllelicDB.destroy();
        for (PopGenetics* p : pops_) {
            if (s_.GenotypicData == 0)
                p->computeAlleFreqHapl(s_);
            else
                p->computeAlleFreqDipl(p->individuals, s_);
        }
    }
    if (s_.ComputeAllAlleleFreqs) set_.computeAndOutputAlleFreqPerPop(s_);
    if (s_.ComputePopSFS || s_.ComputeJointSFS || s_.ComputeMultiSFS) set_.computeAndOutputSFS(s_);
}

// The order matters: allele_number_table supplies the allele totals for range_table, which
// supplies the ranges for modified_gw_table, and follow_ups replaces the frequencies that the
// tables have read.
void SummaryWriter::section_a() {
    basic_table();
    heterozygosity_table();
    if (type_ == MICROSAT || type_ == STANDARD) theta_h_table();
    allele_number_table();
    if (type_ == MICROSAT) {
        std::vector<double> totalRange;
        range_table(totalRange);
        gw_table();
        modified_gw_table(totalRange);
    }
    follow_ups();
}

// Needs at least one sample, since it reads pops_[0]; WriteSummaryStatistics returns early when
// there is none. N is the number of global sites and P the number that pass
// count_polymorphic_site_total.
void SummaryWriter::section_b() {
    const bool dna = type_ == DNA;
    const int N = PopGenetics::globalSubstPolymSites.count;
    const int P = count_polymorphic_site_total(set_.populations, N, pops_[0]->alleleDB,
                                               pops_[0]->profile.MissingData, dna);

    anchor("moldiv", "Molecular diversity");
    title("Molecular diversity indexes");
    open_element("sumMolecDivIndexes", "moldiv", true);
    table_top(49, "Statistics", 25);
    os_ << std::fixed << std::showpoint << std::right;

    if (dna) {
        // Takes a pointer to a count field of PopulDNA and returns a function for per_sample, so
        // that one piece of code serves all the count rows. A sample that is not a PopulDNA shows
        // 0.
        auto dna_count = [](int PopulDNA::*field) {
            return [field](PopGenetics& p) {
                const PopulDNA* d = dynamic_cast<const PopulDNA*>(&p);
                return d ? static_cast<double>(d->*field) : 0.0;
            };
        };
        struct CountRow {
            const char* label;
            int PopulDNA::*field;
        };
        static const CountRow kRows[] = {
            {"No. of transitions", &PopulDNA::num_transitions},
            {"No. of transversions", &PopulDNA::num_transversions},
            {"No. of substitutions", &PopulDNA::num_substitutions},
            {"No. of indels", &PopulDNA::num_indels},
            {"No. of ts. sites", &PopulDNA::num_transition_sites},
            {"No. of tv. sites", &PopulDNA::num_transversion_sites},
            {"No. of subst. sites", &PopulDNA::num_subst_sites},
        };
        for (const CountRow& r : kRows) {
            label(r.label, 25);
            cells(per_sample(dna_count(r.field)), true, 0, 3);
            // Only the substitution-site row carries a total, and only if there are global sites.
            // It is found by comparing field pointers, so reordering kRows does not move it.
            if (r.field == &PopulDNA::num_subst_sites && N != 0)
                os_ << "  Total:" << std::setw(kStatWidth) << P;
            os_ << "\n";
        }

        // The private sites depend on all samples together, so they are counted here, just before
        // the row reads num_private_subst_sites.
        set_.computeNumPrivateSubstSitesPerPop(s_);
        const std::vector<double> prS = per_sample(
            [](PopGenetics& p) { return static_cast<double>(p.num_private_subst_sites); });
        label("No. private subst. sites", 25);
        cells(prS, true, 0, 3);
        os_ << "\n";
        label("No. of indel sites", 25);
        cells(per_sample(dna_count(&PopulDNA::num_indel_sites)), true, 0, 3);
        os_ << "\n";
        const std::vector<double> Pi =
            per_sample([](PopGenetics& p) { return p.mean_pairwise_diff; });
        label("Pi", 25);
        const MeanSd pi = cells(Pi, false, 3, 5);
        os_ << "\n\n";

        store(SumStat.prS, prS);
        store(SumStat.Pi, Pi);
        if (SumStat.MEAN_PI) SumStat.meanPi = pi.mean;
        if (SumStat.SD_PI) SumStat.sdPi = pi.sd;
    }

    const int theta = s_.ComputeTheta;
    // A theta or a limit that could not be computed keeps its mark in its
    // cell; the row's mean and s.d. do not average it.
    auto theta_row = [this](const char* text, double PopGenetics::*field) {
        label(text, 25);
        const std::vector<double> v = per_sample([field](PopGenetics& p) { return p.*field; });
        // Only the upper limit of theta_k uses 1e8 as a mark; in the other rows such a value would
        // be an ordinary number.
        const bool upper = field == &PopGenetics::theta_k_high;
        std::vector<bool> marked;
        for (double x : v) marked.push_back(is_mark(x, upper));
        cells(v, false, 5, 5, NARule::N1, &marked);
        os_ << "\n";
    };
    // Theta_k rests on the number of haplotypes, so its rows need haplotypic data or a known
    // phase. Theta_H below has no such condition.
    if ((theta & kThetaK) && (s_.GenotypicData == 0 || s_.GameticPhase != 0)) {
        theta_row("Theta_k", &PopGenetics::theta_k);
        theta_row("Theta_k_lower", &PopGenetics::theta_k_low);
        theta_row("Theta_k_upper", &PopGenetics::theta_k_high);
    }
    if (theta & kThetaHom) {
        theta_row("Theta_H", &PopGenetics::theta_H);
        theta_row("s.d. Theta_H", &PopGenetics::theta_H_sd);
    }
    if (type_ == DNA || type_ == RFLP) {
        if (theta & kThetaS) {
            theta_row("Theta_S", &PopGenetics::theta_S);
            theta_row("s.d. Theta_S", &PopGenetics::theta_S_sd);
        }
        if (theta & kThetaPi) {
            theta_row("Theta_pi", &PopGenetics::theta_pi);
            theta_row("s.d. Theta_pi", &PopGenetics::theta_pi_sd);
        }
    }
    close_element("sumMolecDivIndexes");
    printLine(os_, rule(49));

    // With no global sites, totS keeps the value it had, just as the table then shows no total.
    if (SumStat.TOT_S && N != 0) SumStat.totS = P;
}

// Underlines the heading to its own length and ends by setting right alignment again, which the
// setw cells of the following rows depend on.
void SummaryWriter::test_heading(const char* text) {
    os_ << std::left << text << "\n"
        << repeat('-', static_cast<int>(std::string(text).size())) << "\n"
        << std::right;
}

// The label width of 60 matches the one section_c gives to table_top. ms, if given, receives the
// computed mean and s.d. even where the row shows "N.A."; marked may be null, and then no value is
// treated as a mark.
void SummaryWriter::row(const char* text, const std::vector<double>& v, bool counts, NARule na,
                        MeanSd* ms, const std::vector<bool>* marked) {
    label(text, 60);
    const MeanSd r = cells(v, counts, 5, 5, na, marked);
    if (ms) *ms = r;
    os_ << "\n";
}

void SummaryWriter::allele_count_rows() {
    const bool infer = s_.InferHaplotypeDefinitionFromDistanceMatrix != 0;
    row(infer ? "Real no. of alleles" : "No. of alleles(unchecked)",
        per_sample([](PopGenetics& p) { return static_cast<double>(p.num_hapl); }), true,
        NARule::None);
    // When haplotypes were inferred from the distance matrix, entries may have been merged, so for
    // haplotypic data the count before merging is shown as well.
    if (infer && s_.GenotypicData == 0)
        row("Orig. no. of alleles",
            per_sample([](PopGenetics& p) { return static_cast<double>(p.entryCountBeforeMerge); }),
            true, NARule::None);
}

void SummaryWriter::section_c() {
    const int T = s_.TaskNumber;
    const bool haplotypes = type_ == DNA || type_ == RFLP;
    auto field = [this](double PopGenetics::*f) {
        return per_sample([f](PopGenetics& p) { return p.*f; });
    };
    auto sample_size = [this] { return per_sample([](PopGenetics& p) { return p.sampleSize; }); };

    anchor("neutests", "Neutrality tests");
    title("Neutrality tests");
    os_ << "\n";
    table_top(84, "Statistics", 60);
    os_ << std::fixed << std::showpoint << std::right;

    if (T & kTaskEwensWatterson) {
        test_heading("Ewens-Watterson test");
        row("Sample size", sample_size(), true, NARule::None);
        allele_count_rows();
        row("Observed F value", field(&PopGenetics::ew_obs_F), false, NARule::N1);
        row("Expected F value", field(&PopGenetics::ew_exp_F), false, NARule::N1);
        // The less-than sign is written as an HTML entity because the text ends up in a result
        // document where a bare one would start a tag.
        row("   Watterson test: Pr(rand F &lt;= obs F)", field(&PopGenetics::ew_P), false,
            NARule::N1);
        row("Slatkin's exact test P-value", field(&PopGenetics::slatkin_P), false, NARule::N1);
    }
    if (T & kTaskChakraborty) {
        test_heading("Chakraborty's test");
        row("Sample size", sample_size(), true, NARule::None);
        allele_count_rows();
        row("Obs. homozygosity", field(&PopGenetics::homozygosity), false, NARule::N2);
        row("Exp. no. of alleles", field(&PopGenetics::exp_num_alleles), false, NARule::None);
        row("P(k or more alleles)", field(&PopGenetics::chakraborty_P), false, NARule::N1);
    }
    if ((T & kTaskTajima) && haplotypes) {
        test_heading("Tajima's D test");
        row("Sample size", sample_size(), true, NARule::None);
        row("S", per_sample([](PopGenetics& p) {
                const PopulDNA* d = dynamic_cast<const PopulDNA*>(&p);
                return static_cast<double>(d ? d->num_subst_sites : p.num_poly_loci);
            }),
            true, NARule::None);
        row("Pi", field(&PopGenetics::mean_pairwise_diff), false, NARule::None);
        const std::vector<double> D = field(&PopGenetics::tajima_D);
        MeanSd ms;
        // D can rightly be negative, so no N.A. rule applies; with N1 a sample with D = -1.2 would
        // lose its cell and the row its mean. The p-value cannot be negative, so there a negative
        // number means "not available".
        row("Tajima's D", D, false, NARule::None, &ms);
        row("Tajima's D p-value", field(&PopGenetics::tajima_D_P), false, NARule::N1);
        store(SumStat.D, D);
        SumStat.Dsd.count = 0;
        if (SumStat.MEAN_TAJIMAD) SumStat.meanD = ms.mean;
        if (SumStat.SD_TAJIMAD) SumStat.sdD = ms.sd;
    }
    if ((T & kTaskFuFs) && haplotypes) {
        test_heading("Fu's FS test");
        allele_count_rows();
        row("Theta_pi", field(&PopGenetics::theta_pi), false, NARule::N1);
        row("Exp. no. of alleles", field(&PopGenetics::exp_num_alleles), false, NARule::None);
        std::vector<bool> marked;
        const std::vector<double> fs = fu_fs_values(pops_, marked);
        // Only the display happens here: store_fs has already put the same values into SumStat
        // before this section is called. Negative FS values are ordinary results, so marks, not
        // signs, decide whether the mean is shown.
        row("FS", fs, false, NARule::None, nullptr, &marked);
        row("FS p-value", field(&PopGenetics::fu_FS_P), false, NARule::N1);
    }
    printLine(os_, rule(84));
}

// Rows of one expansion fit; names: the labels of positions 1 to 3 and the
// stems of their quantile rows.
void SummaryWriter::exp_fit_rows(double (PopGenetics::*fit)[PopGenetics::kExpFitValues],
                                 const char* const names[3]) {
    static const char* const kPoints[4] = {"2.5%", "5%", "95%", "97.5%"};
    const bool boot = s_.NumBootExpDem != 0;
    // Positions count from 1, the array from 0. Positions 1 to 3 are the parameters, 4 and 5 the
    // SSD and its p-value, 6 and 7 the raggedness index and its p-value, and 8 to 19 the
    // quantiles.
    auto at = [this, fit](int position) {
        return per_sample([fit, position](PopGenetics& p) { return (p.*fit)[position - 1]; });
    };
    // A failed fit stores negative values: "N.A." in its cells, and in the
    // row's mean and s.d.
    auto value_row = [this](const std::string& text, const std::vector<double>& v, bool large) {
        label(text.c_str(), 25);
        bool any_na = false;
        for (double x : v) {
            // A value this large switches the stream for good.
            if (large && x >= 100000) os_ << std::scientific << std::setprecision(5);
            if (x < 0) {
                na_cell(os_, w_);
                any_na = true;
            } else {
                real_cell(os_, w_, x, 5);
            }
        }
        const MeanSd ms = mean_sd(v);
        // One failed fit blanks both statistics, because the mean computed above includes its
        // negative value.
        if (any_na) {
            na_cell(os_, kStatWidth);
            na_cell(os_, kStatWidth);
        } else {
            real_cell(os_, kStatWidth, ms.mean, 5);
            real_cell(os_, kStatWidth, ms.sd, 5);
        }
        os_ << "\n";
    };
    // Each parameter is followed by its four bootstrap quantiles, if there was a bootstrap. For
    // the second parameter (par = 1) and "95%" (q = 2) the position is 8 + 4 + 2 = 14.
    for (int par = 0; par < 3; ++par) {
        const std::string stem = names[par];
        // Only a third parameter named "M", as in the spatial fit, may switch the stream to
        // scientific notation; Theta1 of the sudden fit never does, however large.
        value_row(stem, at(par + 1), par == 2 && stem == "M");
        if (boot)
            for (int q = 0; q < 4; ++q)
                value_row(stem + " qt " + kPoints[q], at(8 + 4 * par + q), false);
    }
    value_row("SSD", at(4), false);
    if (boot) value_row("Model (SSD) p-value", at(5), false);
    value_row("Raggedness index", at(6), false);
    if (boot) value_row("Raggedness p-value", at(7), false);
}

// Writes the sudden-expansion rows before the spatial ones. Since a large M changes the stream's
// number format for good, this order keeps the sudden fit's rows out of its reach.
void SummaryWriter::section_d() {
    anchor("mismatch", "Mismatch analysis");
    title("Mismatch analysis");
    os_ << "\n";
    table_top(49, "Statistics", 25);
    os_ << std::fixed << std::showpoint << std::right;
    if (s_.MismatchDemogExp) {
        os_ << "\nDemographic expansion\n" << repeat('-', 21) << "\n";
        static const char* const kSudden[3] = {"Tau", "Theta0", "Theta1"};
        exp_fit_rows(&PopGenetics::sudden_exp_fit, kSudden);
    }
    if (s_.MismatchSpatialExp) {
        os_ << "\nSpatial expansion\n" << repeat('-', 17) << "\n";
        static const char* const kSpatial[3] = {"Tau", "Theta", "M"};
        exp_fit_rows(&PopGenetics::spatial_exp_fit, kSpatial);
    }
    printLine(os_, rule(49));
}

}  // namespace summary_detail
