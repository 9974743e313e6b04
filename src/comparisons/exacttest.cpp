/*
 * Tests whether samples differ by walking tables of counts that keep the observed row and column
 * totals. A test collects its samples, counts haplotypes or genotypes into table, moves that into
 * a local copy and hands the copy to run_chain, which restarts from it for each batch of steps.
 * Results come back through the members pValue, sd, steps, singleColumn and noSteps, so the report
 * must read them before the next test overwrites them. make_all_tests runs the global test first,
 * then sets pop1 and pop2 for one pair after another, printing as it goes.
 */
#include "comparisons/exacttest.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <string>
#include <unordered_map>

#include "core/errors.h"
#include "core/messages.h"
#include "core/random.h"
#include "core/references.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/tasks.h"
#include "core/xml.h"
#include "model/pheno.h"
#include "population/popbase.h"
#include "samples/sample.h"

namespace {

// A visited table at most this much more probable (in log) than the
// observed one counts as not more probable.
constexpr double kTie = 1e-6;

std::string rule(int n, char c = '-') { return std::string(static_cast<std::size_t>(n), c); }

// The unordered allele pair at every locus of an individual: equal keys are
// equal genotypes. Empty when the individual has not two gametes of the
// same length (compared one by one then).
std::vector<std::uintptr_t> genotype_key(const TPhenotype& p) {
    // Each locus adds two entries, the lower allele address first, so A/B and B/A give the same
    // key. Loci keep their order: 3 loci give 6 entries, and the position tells the locus.
    std::vector<std::uintptr_t> key;
    if (!p.gamete1 || !p.gamete2) return key;
    const int L = p.gamete1->num_alleles();
    if (L < 1 || p.gamete2->num_alleles() != L) return key;
    key.reserve(static_cast<std::size_t>(2 * L));
    for (int i = 0; i < L; ++i) {
        const auto a = reinterpret_cast<std::uintptr_t>(p.gamete1->alleles.data[i]);
        const auto b = reinterpret_cast<std::uintptr_t>(p.gamete2->alleles.data[i]);
        key.push_back(a < b ? a : b);
        key.push_back(a < b ? b : a);
    }
    return key;
}

// Hashes the key entry by entry, starting from its length. The mix depends on order, so the same
// addresses at other loci usually land elsewhere; a collision costs only time, as the map still
// compares whole keys.
struct KeyHash {
    std::size_t operator()(const std::vector<std::uintptr_t>& k) const {
        std::size_t h = k.size();
        for (std::uintptr_t v : k)
            h ^= std::hash<std::uintptr_t>()(v) + 0x9e3779b9 + (h << 6) + (h >> 2);
        return h;
    }
};

// Drops the fraction of a count: 2.9 gives 2 and 0.7 gives 0. The negated test also sends NaN to
// 0, and the cap avoids a conversion outside the range of int, which is undefined.
int truncated(double x) {
    if (!(x > 0)) return 0;
    return x >= 2147483647.0 ? 2147483647 : static_cast<int>(x);
}

}  // namespace

// Without samples this is false, and the haplotype path is taken.
bool DiffInterPop::genotype_table() const {
    return samples && samples->profile.GenotypicData && !samples->profile.GameticPhase;
}

// Columns are numbered in the order haplotypes are first met, and haplotypes are told apart by the
// address of their definition. With 3 H1 and 1 H2 in the first sample, 4 H2 and 2 H3 in the
// second, the rows become 3 1 0 and 0 4 2.
bool DiffInterPop::build_haplotypes(const std::vector<Population*>& pops) {
    table.assign(pops.size(), std::vector<int>());
    std::unordered_map<const HaploDef*, int> column;
    for (std::size_t r = 0; r < pops.size(); ++r) {
        // A null sample keeps its row, filled with zeros, so that row numbers still match
        // positions in pops.
        if (!pops[r]) continue;
        const PHaploList& list = pops[r]->haplotypeEntries;
        for (int e = 0; e < list.count; ++e) {
            const PHaploDef* entry = list.data[e];
            if (!entry || entry->count <= 0) continue;
            // The size is taken before the insertion, so a new haplotype gets the next free
            // column; for a known one emplace changes nothing and returns the column it has.
            const auto found = column.emplace(entry->hapl, static_cast<int>(column.size()));
            const int c = found.first->second;
            // A new column is added to all rows at once, which keeps the table rectangular; the
            // swap steps index any row up to numCols.
            if (found.second)
                for (auto& row : table) row.push_back(0);
            table[r][static_cast<std::size_t>(c)] += entry->count;
        }
    }
    numCols = static_cast<int>(column.size());
    if (numCols < 1) table.clear();
    return numCols >= 1;
}

// Works as build_haplotypes does, but individuals are grouped by genotype key, and those without a
// key are compared with one representative per column.
bool DiffInterPop::build_genotypes(const std::vector<Population*>& pops) {
    table.assign(pops.size(), std::vector<int>());
    std::unordered_map<std::vector<std::uintptr_t>, int, KeyHash> column;
    // Columns of individuals that have no key, with a representative each.
    std::vector<std::pair<const TPhenotype*, int>> unkeyed;
    // Keyed and unkeyed genotypes share this one counter, since the size of the map alone would
    // miss the unkeyed columns.
    int columns = 0;
    for (std::size_t r = 0; r < pops.size(); ++r) {
        if (!pops[r]) continue;
        const auto& list = pops[r]->individuals.phenotypes;
        for (int e = 0; e < list.count; ++e) {
            const TPhenotype* p = list.data[e];
            if (!p) continue;
            const int n = truncated(p->count);
            if (n <= 0) continue;
            int c = -1;
            std::vector<std::uintptr_t> key = genotype_key(*p);
            if (!key.empty()) {
                const auto found = column.emplace(std::move(key), columns);
                c = found.first->second;
            } else {
                // A linear search, so its cost grows with the number of distinct genotypes lacking
                // a key.
                for (const auto& u : unkeyed)
                    if (*u.first == *p) c = u.second;
                if (c < 0) unkeyed.emplace_back(p, columns);
            }
            // A new genotype shows in two ways: a keyed one was just given the number columns, an
            // unkeyed one left c at -1. Both were registered under the present value of columns,
            // so the increment must come after, not before.
            if (c < 0 || c == columns) {
                c = columns++;
                for (auto& row : table) row.push_back(0);
            }
            table[r][static_cast<std::size_t>(c)] += n;
        }
    }
    numCols = columns;
    if (numCols < 1) table.clear();
    return numCols >= 1;
}

bool DiffInterPop::build_all_table() {
    std::vector<Population*> pops;
    if (samples)
        for (int i = 0; i < samples->populations.count; ++i)
            pops.push_back(samples->populations.data[i]);
    return build_haplotypes(pops);
}

bool DiffInterPop::build_all_table(Population* first, Population* second) {
    return build_haplotypes({first, second});
}

bool DiffInterPop::build_pheno_table() {
    std::vector<Population*> pops;
    if (samples)
        for (int i = 0; i < samples->populations.count; ++i)
            pops.push_back(samples->populations.data[i]);
    return build_genotypes(pops);
}

bool DiffInterPop::build_pheno_table(Population* first, Population* second) {
    return build_genotypes({first, second});
}

// Moves one count of row 0 from column a to b and one of row 1 from b to a, which leaves all
// margins unchanged. Drawing the columns in the opposite order gives the reverse move, so the rows
// need no draw.
double DiffInterPop::swap_in_table(int& seed, const int& cols) {
    // With a single column the draw of b below could never differ from a, and the loop would not
    // end.
    if (cols < 2 || table.size() < 2) return 1;  // no second column to exchange with
    int a, b;
    do a = static_cast<int>(ran3(&seed) * cols);
    while (a == cols);
    do b = static_cast<int>(ran3(&seed) * cols);
    while (b == a || b == cols);
    std::vector<int>& t0 = table[0];
    std::vector<int>& t1 = table[1];
    if (static_cast<int>(t0.size()) < cols || static_cast<int>(t1.size()) < cols) {
        E.error(ERROR, "DiffInterPop::swap_in_table()", kMsgInvalidTableIndex);
        return 1;
    }
    // With fixed margins a table's probability is proportional to 1 over the product of its cell
    // factorials, so only four cells enter the ratio. For t0[a]=3, t1[b]=2, t0[b]=0 and t1[a]=1 it
    // is 3*2/(1*2) = 3, the same as 3!2!0!1! over 2!1!1!2!, or 12/4.
    const double r = static_cast<double>(t0[a]) * t1[b] /
                     ((static_cast<double>(t0[b]) + 1) * (static_cast<double>(t1[a]) + 1));
    // The Metropolis rule: a move to a table at least as probable is taken at once, any other with
    // probability r. A refusal returns 1, whose logarithm adds nothing to the caller's sum.
    if (r < 1 && ran3(&seed) > r) return 1;
    // When a cell to be lowered is empty, r is 0, and a random draw of exactly 0 would get past
    // the test above. This check keeps the cell from falling to -1.
    if (r > 0) {
        --t0[a];
        --t1[b];
        ++t0[b];
        ++t1[a];
        return r;
    }
    return 1;
}

// The same step with the two rows drawn as well, i giving a count of column a to j and taking one
// of column b. A row of zeros can be drawn, but it makes r 0 and the table stays as it is.
double DiffInterPop::swap_in_table2(int& seed, const int& cols) {
    const int s = static_cast<int>(table.size());
    if (cols < 2 || s < 2) return 1;
    int i, a, j, b;
    do i = static_cast<int>(ran3(&seed) * s);
    while (i == s);
    do a = static_cast<int>(ran3(&seed) * cols);
    while (a == cols);
    do j = static_cast<int>(ran3(&seed) * s);
    while (j == s || j == i);
    do b = static_cast<int>(ran3(&seed) * cols);
    while (b == a || b == cols);
    std::vector<int>& ti = table[static_cast<std::size_t>(i)];
    std::vector<int>& tj = table[static_cast<std::size_t>(j)];
    if (static_cast<int>(ti.size()) < cols || static_cast<int>(tj.size()) < cols) {
        E.error(ERROR, "DiffInterPop::swap_in_table2()", kMsgInvalidTableIndex);
        return 1;
    }
    const double r = static_cast<double>(ti[a]) * tj[b] /
                     ((static_cast<double>(tj[a]) + 1) * (static_cast<double>(ti[b]) + 1));
    if (r < 1 && ran3(&seed) > r) return 1;
    if (r > 0) {
        --ti[a];
        --tj[b];
        ++ti[b];
        ++tj[a];
        return r;
    }
    return 1;
}

// Runs up to K batches of B counted steps and sets pValue, sd and steps at the end. The logarithms
// of the step ratios add up to that of the present table's probability over the observed one's, so
// no table's own probability is ever computed.
void DiffInterPop::run_chain(bool global, std::vector<std::vector<int>>& observed) {
    settings& s = *calcSettings;
    const int N = s.NumPermutPopDiff;
    int B, K;
    // N sets the batches only from 20000 on: 100000 gives 10 batches of 10000 and 20000 gives 4 of
    // 5000, while below that up to 10 batches of 2000 run whatever N is. K is thus at least 4, so
    // sdv is computed before the loop can end.
    if (N > 50000) {
        B = 10000;
        K = N / 10000;
    } else if (N >= 20000) {
        B = 5000;
        K = N / 5000;
    } else {
        B = 2000;
        K = 10;
    }
    const int burnIn = s.NumDememoPopDiff > 0 ? s.NumDememoPopDiff : 0;
    std::vector<double> estimates(static_cast<std::size_t>(K) + 2, 0.0);
    long long hits = 0, counted = 0;
    double sdv = 1, P = 0;
    int q = 0;
    int seed = 1;
    const int cols = numCols;
    for (;;) {
        // Each batch starts again from the observed table with L at 0. The two belong together, as
        // L is measured from the table the batch started with.
        table = observed;
        // A cancelled run leaves pValue, sd and steps as they were before the call.
        if (s.CancelRun) {
            table.clear();
            return;
        }
        double L = 0;
        // Burn-in steps are not counted as hits, but their ratios must still go into L, or it
        // would no longer refer to the observed table.
        for (int k = 0; k < burnIn; ++k)
            L += std::log(global ? swap_in_table2(seed, cols) : swap_in_table(seed, cols));
        long long batchHits = 0;
        for (int k = 0; k < B; ++k) {
            L += std::log(global ? swap_in_table2(seed, cols) : swap_in_table(seed, cols));
            if (L <= kTie) ++batchHits;
        }
        hits += batchHits;
        counted += B;
        estimates[static_cast<std::size_t>(q)] = static_cast<double>(batchHits) / B;
        P = static_cast<double>(hits) / static_cast<double>(counted);
        // A spread needs at least two earlier estimates, so the precision is first checked after
        // the third batch.
        if (q <= 1) {
            ++q;
        } else {
            double sum = 0;
            for (int k = 0; k < q; ++k) {
                const double d = estimates[static_cast<std::size_t>(k)] - P;
                sum += d * d;
            }
            sdv = std::sqrt(sum / (static_cast<double>(q) * (q - 1)));
            const bool stop = global ? s.PrecProbPopDiff >= sdv : s.PrecProbPopDiff > sdv;
            // K + 1 ends the loop through the test below; otherwise q counts the batches done, and
            // the loop ends after K of them.
            q = stop ? K + 1 : q + 1;
        }
        settings::global_work_done += B / 1000.0;
        table.clear();
        if (q >= K) {
            pValue = P;
            sd = sdv;
            steps = static_cast<int>(counted);
            return;
        }
    }
}

// Shared by the global and the pair tests. The two flags are cleared on each call, while failed is
// only ever set.
void DiffInterPop::test_on(const std::vector<Population*>& pops, bool global) {
    singleColumn = false;
    noSteps = false;
    if (!calcSettings) return;
    // No chain, no P value (printed "not computed"), rather than the 0 the
    // results held.
    if (calcSettings->NumPermutPopDiff < 1) {
        noSteps = true;
        return;
    }
    const bool built = genotype_table() ? build_genotypes(pops) : build_haplotypes(pops);
    if (!built) {
        pValue = -1;
        sd = 1;
        failed = 1;
        return;
    }
    if (numCols == 1) {
        // One haplotype (or genotype) over all the samples: every table with
        // these margins is the observed one.
        table.clear();
        singleColumn = true;
        pValue = 1;
        sd = 0;
        steps = 0;
        return;
    }
    std::vector<std::vector<int>> observed;
    // The swap hands the counts over without a copy and leaves table empty; numCols still holds
    // their width, which run_chain reads.
    observed.swap(table);
    run_chain(global, observed);
}

void DiffInterPop::make_sample_test() {
    std::vector<Population*> pops;
    if (samples)
        for (int i = 0; i < samples->populations.count; ++i)
            pops.push_back(samples->populations.data[i]);
    test_on(pops, true);
}

void DiffInterPop::make_diff_test() {
    const int n = samples ? samples->populations.count : 0;
    // A position out of range gives a null pointer, handled below like a null sample: P value -1,
    // s.d. 1 and failed set.
    Population* a = pop1 >= 0 && pop1 < n ? samples->populations.data[pop1] : nullptr;
    Population* b = pop2 >= 0 && pop2 < n ? samples->populations.data[pop2] : nullptr;
    if (!a || !b) {
        E.error(ERROR, "DiffInterPop::make_diff_test()", kMsgInvalidTableIndex);
        pValue = -1;
        sd = 1;
        failed = 1;
        return;
    }
    test_on({a, b}, false);
}

void DiffInterPop::make_all_tests() {
    if (!samples || !calcSettings) {
        E.error(ERROR, "DiffInterPop::make_all_tests()", kMsgInvalidDataOrOutput);
        return;
    }
    const bool genotypes = genotype_table();
    // Recessive genotype data and fewer than two samples end here, before anything is written.
    if (genotypes && samples->profile.RecessiveData) return;
    const int n = samples->populations.count;
    if (n < 2) return;
    settings& s = *calcSettings;
    // Never opened, so what is written to it is dropped; without a result stream the tests still
    // run and set the members.
    std::ofstream discard;
    std::ostream& os = s.ResultsStream ? static_cast<std::ostream&>(*s.ResultsStream) : discard;

    settings::message = "Making population differentiation test...";
    os << "\n"
       << rule(80, '=')
       << (genotypes ? "\n== Exact Test of Sample Differentiation Based on Genotype Frequencies"
                     : "\n== Exact Test of Sample Differentiation Based on Haplotype Frequencies")
       << "\n"
       << rule(80, '=') << "\n";
    const my_string first = References::get_reference("Raymond_Rousset");
    const my_string second = References::get_reference("Goudet_et_al");
    // The references cannot stand inside the data element, so it is closed before them and opened
    // again after.
    if (xmlOutput)
        os << "</data>\n<Reference>" << first << "</Reference>\n"
           << "<Reference>" << second << "</Reference>\n<data>\n";
    else
        os << "           <i>" << first << "</i>"
           << "\n"
           << "           <i>" << second << "</i>"
           << "\n";

    // A test that runs no chain for lack of steps leaves this member alone, so it is zeroed for
    // the report to read 0 steps.
    steps = 0;
    make_sample_test();
    const char* const kinds = genotypes ? "genotype" : "haplotype";

    os << "\nList of labels for population samples used below:"
       << "\n"
       << rule(49) << "\n";
    if (xmlOutput) os << TXmlTag("exactTestPopLabels").open() << "\n";
    os << "Label  \tPopulation name\n"
       << "-----  \t---------------\n";
    for (int k = 0; k < n; ++k) {
        const Population* p = samples->populations.data[k];
        os << "  " << k + 1 << "\t" << (p ? p->name.str : "") << "\n";
    }
    os << "\n";
    if (xmlOutput) os << TXmlTag("exactTestPopLabels").close() << "\n";

    os << "\n"
       << rule(74) << "\nGlobal test of differentiation among sample:"
       << "\n"
       << rule(44) << "\n";
    os << std::fixed << std::right << std::setprecision(5)
       << "\n Non-differentiation: Exact P value = ";
    if (noSteps)
        os << "not computed";
    else
        os << pValue << " +- " << std::setw(5) << sd;
    os << "  (" << steps << " Markov steps done)";
    if (singleColumn)
        os << "\n One single " << kinds << " over all samples: nothing to test, P value set to 1";

    os << "\n\n"
       << rule(74) << "\nDifferentiation test between all pairs of samples:"
       << "\n"
       << rule(50) << "\n"
       << "\nMarkov chain length : " << s.NumPermutPopDiff << " steps)\n\n"
       << "Non-differentiation exact P values :\n\n";
    for (int k = 1; k < n; ++k) os << std::setw(k == 1 ? 17 : 18) << k;
    os << "\n";
    // Lower triangle of the pair P values, row B column C < B.
    std::vector<double> pairP(static_cast<std::size_t>(n) * (n - 1) / 2, 0.0);
    // Pairs are stored without the diagonal, in either order of the arguments: (1,0) is entry 0,
    // (2,0) entry 1, (2,1) entry 2 and (3,0) entry 3. b and c must differ, since (1,1) would land
    // on the entry of (2,0).
    auto P = [&pairP](int b, int c) -> double& {
        if (b < c) std::swap(b, c);
        return pairP[static_cast<std::size_t>(b) * (b - 1) / 2 + static_cast<std::size_t>(c)];
    };
    std::string singles;
    for (int b = 0; b < n; ++b) {
        for (int c = 0; c < b; ++c) {
            pop1 = b;
            pop2 = c;
            steps = 0;
            make_diff_test();
            if (singleColumn) singles += " " + std::to_string(b + 1) + "-" + std::to_string(c + 1);
            if (noSteps) {
                // Neither significant nor counted below.
                P(b, c) = std::nan("");
                os << std::setw(18) << "not computed";
                continue;
            }
            P(b, c) = pValue;
            // A cell fills 18 characters, 10 for the P value, 2 for the sign and 6 for an s.d.
            // such as 0.0123, to match the header and "not computed".
            os << std::setw(10) << std::setprecision(5) << pValue << "+-" << std::setw(5)
               << std::setprecision(4) << sd;
        }
        os << std::endl;
        // The label of the next row is written here, as the first row has no cells and gets none.
        if (b + 1 < n) os << std::setw(12) << b + 2;
    }
    if (!singles.empty())
        os << "\nOne single " << kinds
           << " over both samples, nothing to test, P value set to 1 for the pairs:" << singles
           << "\n";

    // Without a chain no pair has a P value to tell significant.
    if (s.PrintHistoPopDiff && s.NumPermutPopDiff >= 1) {
        const double level = s.SignLevelPopDiff;
        auto significant = [&](int k, int m) {
            const double p = P(k, m);
            // A failed pair holds -1, which is below any usual level, so the lower bound keeps it
            // from counting as significant.
            return p < level && p >= 0;
        };
        os << "\n\n"
           << rule(32)
           << "\nTable of significant differences (significance level=" << std::setprecision(4)
           << level << "):"
           << "\n"
           << rule(32) << "\n\n";
        for (int k = 1; k <= n; ++k) os << std::setw(k == 1 ? 22 : 10) << k;
        os << "\n";
        std::vector<int> counts(static_cast<std::size_t>(n), 0);
        for (int k = 0; k < n; ++k) {
            os << std::setw(12) << k + 1;
            // The full square is walked, so a pair is seen once from each side and counts for both
            // samples. If only 1-2 and 1-3 of three samples are significant, counts becomes 2, 1,
            // 1.
            for (int m = 0; m < n; ++m) {
                if (m == k) {
                    os << "          ";
                    continue;
                }
                const bool sig = significant(k, m);
                os << "         " << (sig ? "+" : "-");
                if (sig) ++counts[static_cast<std::size_t>(k)];
            }
            os << "\n";
        }
        // A histogram column takes 10 characters and a bar, hence 11 per sample.
        const std::string dashes = rule(11 * n + 2);
        os << "\n\n"
           << rule(60)
           << "\nHistogram of the number of significant different populations (significance level="
           << std::setprecision(4) << level << "):"
           << "\n"
           << rule(60) << "\n\n";
        os << dashes << std::endl << "|";
        for (int k = 1; k <= n; ++k) os << std::setw(10) << k << "|";
        os << "\n" << dashes << std::endl << "|";
        for (int k = 0; k < n; ++k)
            os << std::setw(10) << counts[static_cast<std::size_t>(k)] << "|";
        os << "\n" << dashes << std::endl;
    }
    // test_on marks a table that could not be built without logging it, so the log entry is made
    // here, once however many pairs failed.
    if (failed) {
        os << "\nAt for one population pair the test was not possible to\n"
           << "be done. This is indicated by an absurde P-value of -1:";
        E.error(ERROR, "DiffInterPop::make_diff_test()", kMsgCannotBuildHaplotypeTable);
        // The pairs are those of the pass, groups or samples.
        const bool groups = samples && samples->pooledGroups;
        SumStat.tell_skipped(task_words(kTaskExactTest) + " is cut short",
                             std::string("a pair of ") + (groups ? "groups" : "samples") +
                                 " could not be tested (its P value reads -1; see the log)",
                             SumStat.pass_named(groups));
    }
}
