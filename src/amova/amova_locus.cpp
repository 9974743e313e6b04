// The AMOVA over all loci of a locus-by-locus analysis: components summed
// over loci, indices from the sums, a bootstrap over loci and the
// permutation test of the summed null distributions.
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <new>
#include <ostream>
#include <vector>

#include "amova/amova.h"
#include "amova/amova_design_util.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "samples/sample.h"

namespace {

// The positions in kPercentiles are worked out for exactly this number of replicates, so the two
// must be changed together.
constexpr int kReplicates = 20000;
// Means that are not strictly beyond the observed one count as equal when they differ from it by
// less than this, which absorbs rounding in the long sums.
constexpr double kEqualWithin = 1e-10;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sums over the records of the table; v[0..3] the components of levels 1
// to 4.
struct Sums {
    // ssd is indexed by the slot of the record (SSD1 to SSD4) and v by component. The two
    // numberings differ in some designs, and Row links them.
    double ssd[4] = {0, 0, 0, 0};
    double v[4] = {0, 0, 0, 0};
    double ssdT = 0, vT = 0;
};

// The enumerators index kIndexName, so both lists must keep the same order.
enum Which { kFST, kFIS, kFIT, kFSC, kFCT };
const char* const kIndexName[] = {"FST", "FIS", "FIT", "FSC", "FCT"};

struct IndexValue {
    Which which;
    double value;
};

// Ratio whose own denominator may vanish while its guard holds: not a
// number then, written "N.A." and "NA".
double ratio(double num, double den) { return den != 0 ? num / den : kNaN; }

// The indices of design type t from summed components, in printed order.
std::vector<IndexValue> average_indices(int t, const Sums& s) {
    const double* v = s.v;
    const double T = s.vT;
    const bool total = T != 0;
    switch (t) {
    case 1:
    // A zero total yields 0 here, not "N.A."; that mark is left to the two ratios of type 4.
    case 7: return {{kFST, total ? v[0] / T : 0}};
    case 2: {
        const double fis = v[1] + v[2] != 0 ? v[1] / (v[1] + v[2]) : 0;
        return {{kFIS, fis}, {kFST, total ? v[0] / T : 0}, {kFIT, total ? (v[0] + v[1]) / T : 0}};
    }
    case 3:
    case 5: {
        const double fsc = v[1] + v[2] != 0 ? v[1] / (v[1] + v[2]) : 0;
        const double fst = total ? (v[0] + v[1]) / T : 0, fct = total ? v[0] / T : 0;
        // Types 3 and 5 have the same indices and differ only in the order of printing, the same
        // two orders that the three-level table of a single analysis uses.
        if (t == 3) return {{kFSC, fsc}, {kFST, fst}, {kFCT, fct}};
        return {{kFST, fst}, {kFSC, fsc}, {kFCT, fct}};
    }
    case 4: {
        const double fis = total ? ratio(v[2], v[2] + v[3]) : 0;
        // The guard looks at two components but the denominator has three. With v = {0, 1, 1, -2}
        // the guard holds while the denominator is 0, and the index becomes NaN.
        const double fsc = v[1] + v[2] != 0 ? ratio(v[1], v[1] + v[2] + v[3]) : 0;
        return {{kFIS, fis},
                {kFSC, fsc},
                {kFCT, total ? v[0] / T : 0},
                {kFIT, total ? (v[0] + v[1] + v[2]) / T : 0}};
    }
    // The two components themselves form the denominator here, whereas the bootstrap divides by
    // the summed total T.
    case 6: return {{kFIS, v[0] + v[1] != 0 ? v[0] / (v[0] + v[1]) : 0}};
    default: return {};
    }
}

// Bootstrapped indices of type t, in the order of their tables; a ratio
// whose denominator is 0 gives 0, like a replicate without variance.
std::vector<IndexValue> bootstrap_indices(int t, const double* v, double T) {
    // A zero total makes every index of the replicate 0, even those whose own denominator does not
    // contain the total. No NaN arises from a zero denominator, which matters because the
    // replicates are sorted afterwards.
    auto r = [T](double num, double den) { return T != 0 && den != 0 ? num / den : 0.0; };
    switch (t) {
    case 1:
    case 7: return {{kFST, r(v[0], T)}};
    case 2: return {{kFIT, r(v[0] + v[1], T)}, {kFST, r(v[0], T)}, {kFIS, r(v[1], v[1] + v[2])}};
    case 3:
    case 5: return {{kFCT, r(v[0], T)}, {kFST, r(v[0] + v[1], T)}, {kFSC, r(v[1], v[1] + v[2])}};
    case 4:
        return {{kFCT, r(v[0], T)},
                {kFIT, r(v[0] + v[1] + v[2], T)},
                {kFIS, r(v[2], v[2] + v[3])},
                {kFSC, r(v[1], v[1] + v[2] + v[3])}};
    case 6: return {{kFIS, r(v[0], T)}};
    default: return {};
    }
}

// level picks the component in Sums::v and ssdSlot the sum of squares in Sums::ssd. They coincide
// for types 3, 4 and 5 but not for the others: type 6 pairs components 0 and 1 with slots 2 and 3.
struct Row {
    const char* label;
    int level;  // 0..3: SSD slot and component of the sums
    int ssdSlot;
};

// Rows of the variance table and the separator before rows 2, 3, 4.
std::vector<Row> rows_of(int t, const char*& separator) {
    separator = "\n\n";
    switch (t) {
    case 1:
    case 7: return {{" Among\n populations", 0, 1}, {" Within\n populations", 1, 2}};
    case 2:
        return {{" Among\n populations", 0, 1},
                {" Among\n individuals\n within\n populations", 1, 2},
                {" Within\n individuals", 2, 3}};
    case 3:
    case 5:
        return {{" Among\n groups", 0, 0},
                {" Among\n populations\n within\n groups", 1, 1},
                {" Within\n populations", 2, 2}};
    case 4:
        return {{" Among\n groups", 0, 0},
                {" Among\n populations\n within\n groups", 1, 1},
                {" Among\n individuals\n within\n populations", 2, 2},
                {"\n Within\n individuals", 3, 3}};
    // Only this design separates its rows by a single line break; the separator set at the top
    // holds for the rest.
    case 6:
        separator = "\n";
        return {{" Among\n individuals", 0, 2}, {" Within\n individuals", 1, 3}};
    default: return {};
    }
}

// level selects the observed component as well as its null distribution, so it must agree with the
// component named in the label.
struct TestSpec {
    const char* label;
    int level;
    bool greater;  // null values above the observed mean count
};

// The tests are printed in the order given here. Those of the lowest level count values below the
// observed one, because structure reduces the variance left within the smallest units.
std::vector<TestSpec> tests_of(int t) {
    switch (t) {
    case 1:
    case 7: return {{"Va and FST : P(rand. value > obs. value)  = ", 0, true}};
    case 2:
        return {{"Vb and FIS : P(rand. value > obs. value)  = ", 1, true},
                {"Va and FST : P(rand. value > obs. value)  = ", 0, true},
                {"Vc and FIT : P(rand. value &lt; obs. value)  = ", 2, false}};
    case 3:
    case 5:
        return {{"Vc and FST : P(rand. value &lt; obs. value)  = ", 2, false},
                {"Vb and FSC : P(rand. value > obs. value)  = ", 1, true},
                {"Va and FCT : P(rand. value > obs. value)  = ", 0, true}};
    case 4:
        return {{"Vd and FIT : P(rand. value &lt; obs. value)  = ", 3, false},
                {"Vc and FIS:  P(rand. value > obs. value)  = ", 2, true},
                {"Vb and FSC : P(rand. value > obs. value)  = ", 1, true},
                {"Va and FCT : P(rand. value > obs. value)  = ", 0, true}};
    case 6: return {{"\nVa and FIS : P(rand. value > obs. value)  = ", 0, true}};
    default: return {};
    }
}

// Uses the same level numbers as component(), so the observed sum and the null values of a test
// always belong together. Any level outside 0 to 2 falls to the fourth.
const MY_TArrayAsVector<double>& null_of(const amova_results& r, int level) {
    switch (level) {
    case 0: return r.Va;
    case 1: return r.Vb;
    case 2: return r.Vc;
    default: return r.Vd;
    }
}

double component(const amova_results& r, int level) {
    switch (level) {
    case 0: return r.vc1;
    case 1: return r.vc2;
    case 2: return r.vc3;
    default: return r.vc4;
    }
}

// Infinite and NaN values are written as "N.A." in the same width, so the columns stay aligned.
// The precision set here remains on the stream.
void put(std::ostream& os, double v, int width, int precision) {
    os.precision(precision);
    if (std::isfinite(v))
        os << std::setw(width) << v;
    else
        os << std::setw(width) << "N.A.";
}

// Returns a reference into the global SumStat so that callers can write the value; sumstat_flag()
// must map each index to the matching flag.
double& sumstat_slot(Which w) {
    switch (w) {
    case kFST: return SumStat.FST;
    case kFIS: return SumStat.FIS;
    case kFIT: return SumStat.FIT;
    case kFSC: return SumStat.FSC;
    default: return SumStat.FCT;
    }
}
bool& sumstat_flag(Which w) {
    switch (w) {
    case kFST: return SumStat.hasFST;
    case kFIS: return SumStat.hasFIS;
    case kFIT: return SumStat.hasFIT;
    case kFSC: return SumStat.hasFSC;
    default: return SumStat.hasFCT;
    }
}

// position is an index into the sorted replicates, the percentage times 20000 / 100: 2.5 % gives
// 500 and 97.5 % gives 19500.
struct Percentile {
    const char* label;
    int position;
};
const Percentile kPercentiles[] = {
    {" 0.05 %    : ", 10},    {" 0.1 %     : ", 20},    {" 0.25 %    : ", 50},
    {" 0.5 %     : ", 100},   {" 1 %       : ", 200},   {" 2.5 %     : ", 500},
    {" 5 %       : ", 1000},  {" 10 %      : ", 2000},  {" 50 %      : ", 10000},
    {" 90 %      : ", 18000}, {" 95 %      : ", 19000}, {" 97.5 %    : ", 19500},
    {" 99 %      : ", 19800}, {" 99.5 %    : ", 19900}, {" 99.75 %   : ", 19950},
    {" 99.9 %    : ", 19980}, {" 99.95 %   : ", 19990},
};

using Records = MY_TIArrayAsVector<amova_results>;

// Sums of squares and components over the records, in record order.
Sums sum_over_loci(const Records& results) {
    Sums sum;
    for (int i = 0; i < results.count; ++i) {
        const amova_results* r = results.data[i];
        // An empty slot adds nothing to the sums but still counts in results.count, by which the
        // means are later divided.
        if (!r) continue;
        const double ssd[4] = {r->SSD1, r->SSD2, r->SSD3, r->SSD4};
        for (int k = 0; k < 4; ++k) {
            sum.ssd[k] += ssd[k];
            sum.v[k] += component(*r, k);
        }
        sum.ssdT += r->SSDT;
        sum.vT += r->vcT;
    }
    return sum;
}

// Per tested level, the permutations whose mean of the summed null values
// lies beyond the observed mean component, and those equal to it.
struct PermutationCounts {
    std::vector<int> beyond, equal;
};

// The j-th null values of all loci are added up and form one permutation of the whole analysis.
// Observed and null sums are both divided by n: an observed sum of 12 over 4 loci is 3, and null
// sums of 16, 12 and 8 give 4, 3 and 2, so an upper test has one beyond and one equal.
PermutationCounts count_permutations(const AMOVA_table& table, const std::vector<TestSpec>& tests,
                                     const Sums& sum, int nperm) {
    const Records& results = table.results;
    const int n = results.count;
    PermutationCounts c{std::vector<int>(tests.size(), 0), std::vector<int>(tests.size(), 0)};
    if (nperm < 1) return c;
    const std::size_t N = static_cast<std::size_t>(nperm);
    std::vector<double> added;  // only while some records are not folded
    for (std::size_t k = 0; k < tests.size(); ++k) {
        const int L = tests[k].level;
        // The folded records' sums, then the lists of the others, in record
        // order: the same additions as over all lists.
        const std::vector<double>* null = &table.nullSums[L];
        // When all records are folded and the sums are long enough, they are read in place.
        // Otherwise a copy is built, padded with zeros up to N.
        if (table.foldedRecords < n || null->size() < N) {
            added.assign(N, 0.0);
            std::copy(null->begin(), null->begin() + std::min(null->size(), N), added.begin());
            // Starting at foldedRecords keeps a record whose values are already in nullSums from
            // being added twice.
            for (int i = table.foldedRecords; i < n; ++i) {
                if (!results.data[i]) continue;
                const MY_TArrayAsVector<double>& v = null_of(*results.data[i], L);
                // A list shorter than nperm adds nothing to the later permutations, and values
                // past nperm are ignored.
                const int m = v.count < nperm ? v.count : nperm;
                for (int j = 0; j < m; ++j) added[static_cast<std::size_t>(j)] += v.data[j];
            }
            null = &added;
        }
        const double obs = sum.v[L] / n;
        for (std::size_t j = 0; j < N; ++j) {
            const double mean = (*null)[j] / n;
            // The strict comparison comes first, so a mean beyond the observed one by less than
            // the tolerance counts as beyond, not as equal. The P-value adds both counts and does
            // not depend on this.
            const bool strictly = tests[k].greater ? obs < mean : obs > mean;
            if (strictly)
                ++c.beyond[k];
            else if (std::fabs(mean - obs) < kEqualWithin)
                ++c.equal[k];
        }
    }
    return c;
}

// One bootstrapped index: its replicate values, sorted.
struct BootstrapDistribution {
    Which which;
    std::vector<double> values;
};

// The indices of type t over kReplicates samples of loci drawn with
// replacement (one index array per replicate from the random stream).
std::vector<BootstrapDistribution> bootstrap_over_loci(const Records& results, int t,
                                                       std::vector<int>& drawn) {
    const int n = results.count;
    std::vector<BootstrapDistribution> d;
    const double none[4] = {0, 0, 0, 0};  // only the names and their order are taken
    // The names come from the same function as the replicate values, so entry k of d and entry k
    // of b below are the same index.
    for (const IndexValue& iv : bootstrap_indices(t, none, 1))
        d.push_back({iv.which, std::vector<double>(kReplicates)});
    for (int rep = 0; rep < kReplicates; ++rep) {
        // drawn must have room for n entries; it is refilled for each replicate and may hold a
        // locus several times.
        bootstrap_index(drawn.data(), n);
        double v[4] = {0, 0, 0, 0}, T = 0;
        for (int i = 0; i < n; ++i) {
            const amova_results* r = results.data[drawn[static_cast<std::size_t>(i)]];
            if (!r) continue;
            for (int k = 0; k < 4; ++k) v[k] += component(*r, k);
            T += r->vcT;
        }
        // The index of a replicate is a ratio of summed components, formed like the observed
        // average, not a mean of the ratios of single loci.
        const std::vector<IndexValue> b = bootstrap_indices(t, v, T);
        for (std::size_t k = 0; k < d.size(); ++k)
            d[k].values[static_cast<std::size_t>(rep)] = b[k].value;
    }
    // The percentiles are read by position, so each distribution has to be sorted before it is
    // returned.
    for (BootstrapDistribution& one : d)
        my_array_detail::quick_sort_slots(kReplicates, one.values.data(),
                                          &MY_ArrayOrder<double>::before);
    return d;
}

void write_average_head(std::ostream& out, int n) {
    // These flags stay set on the stream. The tables that follow rely on the fixed notation, under
    // which precision() means decimals.
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.setf(std::ios::right, std::ios::adjustfield);
    out.setf(std::ios::showpoint);
    out << "\n===================================================="
        << "\nGlobal AMOVA results as a weighted average over loci"
        << "\n====================================================\n"
        << "\n----------------------------------------------------"
        << "\nAMOVA design and results (average over " << n << " loci):"
        << "\n----------------------------------------------------\n\n"
        << "------------------------------------------------------------------------\n"
        << " Source of               Sum of           Variance            Percentage\n"
        << " variation               squares          components          variation\n"
        << "------------------------------------------------------------------------\n";
}

void write_variance_table(std::ostream& out, int t, const Sums& sum) {
    const char* separator = "";
    const std::vector<Row> rows = rows_of(t, separator);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // The fourth row of type 4 has a line break at the start of its label, so it gets no
        // separator.
        if (k > 0 && !(t == 4 && k == 3)) out << separator;
        const Row& row = rows[k];
        out << row.label;
        const std::string label(row.label);
        // The last line of the label decides the width: " groups" has 7 characters and takes 25, "
        // populations" has 12 and takes 20, and " Total" below has 6 and takes 26. All end in
        // column 32. The size test keeps the subtraction from wrapping round.
        const bool groups = label.size() >= 7 && label.compare(label.size() - 7, 7, " groups") == 0;
        put(out, sum.ssd[row.ssdSlot], groups ? 25 : 20, 3);
        put(out, sum.v[row.level], 20, 5);
        put(out, sum.vT != 0 ? 100 * sum.v[row.level] / sum.vT : 0, 20, 5);
    }
    out << "\n------------------------------------------------------------------------\n"
        << " Total";
    put(out, sum.ssdT, 26, 3);
    put(out, sum.vT, 20, 5);
    out << "\n------------------------------------------------------------------------\n";
}

void write_average_indices(std::ostream& out, int t, const std::vector<IndexValue>& indices) {
    out << "\n\n"
        << "Average F-Statistics over all loci\n"
        << " Fixation Indices\n";
    // These are the designs with a single index.
    const bool sevenWide = t == 1 || t == 6 || t == 7;
    for (const IndexValue& iv : indices) {
        out << (sevenWide ? "       " : "      ") << kIndexName[iv.which] << " : ";
        put(out, iv.value, 12, 5);
        out << "\n";
    }
}

void write_bootstrap(std::ostream& out, const std::vector<BootstrapDistribution>& d) {
    for (const BootstrapDistribution& one : d) {
        out << "\n"
            << kIndexName[one.which] << " bootstrap percentile values (over " << kReplicates
            << " bootstraps)"
            << "\n-------------------------------------------------------\n\n";
        out.precision(5);
        for (const Percentile& p : kPercentiles)
            out << p.label << one.values[static_cast<std::size_t>(p.position)] << "\n";
        out << "\n" << std::endl;
    }
}

void write_significance(std::ostream& out, int t, const std::vector<TestSpec>& tests,
                        const PermutationCounts& c, int nperm) {
    // Leaving here also keeps nperm from being a zero divisor below.
    if (nperm == 0) {
        out << "\nNo permutations were done and significance levels cannot be reported\n"
            << std::endl;
        return;
    }
    out << "\n------------------"
        << "\nSignificance tests (" << nperm << " permutations)"
        << (t == 6 ? "\n------------------\n" : "\n------------------\n\n");
    for (std::size_t k = 0; k < tests.size(); ++k) {
        if (k > 0) out << std::endl << std::endl;
        out << tests[k].label;
        // With 1000 permutations, 12 beyond and 3 equal, the three lines show 0.012, 0.003 and a
        // P-value of 0.015.
        put(out, static_cast<double>(c.beyond[k]) / nperm, 8, 5);
        out << "\n             P(rand. value = obs. value)  = ";
        put(out, static_cast<double>(c.equal[k]) / nperm, 8, 5);
        out << "\n                                  P-value = ";
        put(out, static_cast<double>(c.beyond[k] + c.equal[k]) / nperm, 8, 5);
    }
    out << "\n\n";
}

}  // namespace

// The type of the first record decides the design for the whole table, so the records are expected
// to share it. Without records, or with an empty first slot, nothing is written or changed.
void AMOVA_table::print_average_loci(std::ostream& out, settings* s) const {
    const int n = results.count;
    if (n <= 0 || !results.data[0]) return;
    const amova_results& first = *results.data[0];
    const int t = first.type;
    const bool known = t >= 1 && t <= 7;

    // The indices of this design are set to 0 and flagged as present before anything can stop the
    // run, so an early return leaves zeros and not the values of an earlier analysis. The zero
    // sums serve only to obtain the names.
    if (SumStat.GLOBAL_FSTAT && known)
        for (const IndexValue& iv : average_indices(t, Sums{})) {
            sumstat_flag(iv.which) = true;
            sumstat_slot(iv.which) = 0;
        }

    std::vector<int> drawn;
    try {
        // The bootstrap's index array is allocated before the first output, so a failure here
        // leaves no half-written table.
        drawn.assign(static_cast<std::size_t>(n), 0);
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, " Project::AMOVA_table::print_table()", kMsgNotEnoughMemory);
        return;
    }

    write_average_head(out, n);
    // Types 8 and 9 get the heading but no table, and unlike an unknown type no message.
    if (t == 8 || t == 9) return;
    if (!known) {
        out << "Invalid AMOVA case" << std::endl;
        return;
    }

    const Sums sum = sum_over_loci(results);
    const std::vector<IndexValue> indices = average_indices(t, sum);
    // Once records have been folded, their own number of permutations counts; before that the
    // length of the first record's Va list gives it.
    const int nperm = foldedRecords > 0 ? foldedPermutations : first.Va.count;
    const std::vector<TestSpec> tests = tests_of(t);
    const PermutationCounts counts = count_permutations(*this, tests, sum, nperm);

    write_variance_table(out, t, sum);
    write_average_indices(out, t, indices);
    // Replaces the zeros stored at the start by the averaged indices.
    if (SumStat.GLOBAL_FSTAT)
        for (const IndexValue& iv : indices)
            amova_detail::store_sumstat(sumstat_slot(iv.which), sumstat_flag(iv.which), iv.value);

    // The bootstrap needs at least six loci. The anchor depends on settings with current samples,
    // while the percentiles are written without them too.
    if (n > 5) {
        if (s && s->CurrentSamples)
            s->CurrentSamples->print_computation_anchor(
                2, *s, my_string(SumStat.atGroupLevel ? "gr_bootstrap" : "bootstrap"),
                my_string("F-stat bootstraps"));
        write_bootstrap(out, bootstrap_over_loci(results, t, drawn));
    }
    write_significance(out, t, tests, counts, nperm);
}
