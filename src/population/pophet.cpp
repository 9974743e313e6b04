// Observed and expected heterozygosity of a sample's diploid individuals,
// at one locus and over whole gametes.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <unordered_map>
#include <vector>

#include "core/settings.h"
#include "population/popbase.h"

namespace {

// Drops the fraction, so 2.9 counts as 2, and holds larger values at the int maximum, since
// converting a double outside the int range is undefined.
int truncated_count(double c) {
    if (!(c > 0)) return 0;  // NaN too
    return c < 2147483647.0 ? static_cast<int>(c) : 2147483647;
}

// 2n (1 - sum t^2 / (2n)^2) / (2n - 1) over the tallies t of 2n gene copies
// carried by n individuals; 0 without individuals.
double expected_from_tallies(const std::vector<long long>& tallies, long long n) {
    // Past this test n is at least 1, which keeps the divisor 2n - 1 at 1 or more.
    if (n <= 0) return 0;
    const double two_n = 2.0 * static_cast<double>(n);
    double s2 = 0;
    // Squared as doubles, where a large tally cannot overflow an integer. For n = 2 and tallies 3
    // and 1 the sum is 10, and the result is 4 (1 - 10/16) / 3 = 0.5.
    for (long long t : tallies) s2 += static_cast<double>(t) * static_cast<double>(t);
    return two_n * (1 - s2 / (two_n * two_n)) / (two_n - 1);
}

// A gamete's alleles as a key: equal keys are equal gametes (the same
// allele objects at every locus).
struct GameteKey {
    // Borrowed: the gamete must outlive the map that holds the key.
    const TPopHaplotype* g;
    bool operator==(const GameteKey& o) const { return *g == *o.g; }
};
struct GameteHash {
    std::size_t operator()(const GameteKey& k) const {
        std::uint64_t h = 1469598103934665603ULL;
        for (int i = 0; i < k.g->alleles.count; ++i) {
            h ^= reinterpret_cast<std::uintptr_t>(k.g->alleles.data[i]);
            h *= 1099511628211ULL;
        }
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
};

}  // namespace

// Counts the individuals whose two alleles are both present, weighted by their truncated counts.
// The observed value is the share with two different alleles, the expected one comes from the
// allele tallies, and typed is the total weight, capped to an int.
void Population::compute_locus_heterozygosity(int locus, double& observed, double& expected,
                                              int& typed) const {
    const char missing = profile.MissingData;
    // An allele whose name is unset counts as present; only a null allele or a matching first
    // character makes it missing.
    auto is_missing = [missing](const TAllele* a) {
        return !a || (a->name.str && a->name.str[0] == missing);
    };
    std::vector<const TAllele*> alleles;
    std::vector<long long> tallies;
    auto tally = [&](const TAllele* a, long long c) {
        for (std::size_t i = 0; i < alleles.size(); ++i)
            if (alleles[i] == a) {
                tallies[i] += c;
                return;
            }
        alleles.push_back(a);
        tallies.push_back(c);
    };
    long long n = 0, het = 0;
    for (int i = 0; i < individuals.phenotypes.count; ++i) {
        const TPhenotype* p = individuals.phenotypes.data[i];
        if (!p) continue;
        const TAllele* a1 = p->gamete1 ? p->gamete1->allele(locus) : nullptr;
        const TAllele* a2 = p->gamete2 ? p->gamete2->allele(locus) : nullptr;
        // One missing allele drops both, so the tallies sum to 2n, as expected_from_tallies needs.
        if (is_missing(a1) || is_missing(a2)) continue;
        const int c = truncated_count(p->count);
        n += c;
        // Alleles are told apart by object, not by name.
        if (a1 != a2) het += c;
        tally(a1, c);
        tally(a2, c);
    }
    observed = n > 0 ? static_cast<double>(het) / static_cast<double>(n) : 0.0;
    expected = expected_from_tallies(tallies, n);
    typed = n < 2147483647LL ? static_cast<int>(n) : 2147483647;
}

// Treats each whole gamete as one allele and only prints the outcome. Gametes are pooled through
// the map, whose values are indices into the tallies.
void Population::compute_phenotype_heterozygosity(settings& s, const TPhenDB&) {
    long long het = 0, hom = 0;
    std::vector<long long> tallies;
    std::unordered_map<GameteKey, std::size_t, GameteHash> seen;
    auto tally = [&](const TPopHaplotype* g, long long c) {
        auto it = seen.emplace(GameteKey{g}, tallies.size());
        if (it.second)
            tallies.push_back(c);
        else
            tallies[it.first->second] += c;
    };
    for (int i = 0; i < individuals.phenotypes.count; ++i) {
        const TPhenotype* p = individuals.phenotypes.data[i];
        // Without both gametes built there is nothing to compare.
        if (!p || !p->gamete1 || !p->gamete2) continue;
        const int c = truncated_count(p->count);
        if (*p->gamete1 == *p->gamete2)
            hom += c;
        else
            het += c;
        // A homozygote is tallied twice under one key, so here too the tallies sum to 2n.
        tally(p->gamete1, c);
        tally(p->gamete2, c);
    }
    const long long n = het + hom;
    const double observed = n > 0 ? static_cast<double>(het) / static_cast<double>(n) : 0.0;
    const double expected = expected_from_tallies(tallies, n);
    if (!s.ResultsStream || !s.ResultsStream->is_open()) return;
    std::ostream& out = *s.ResultsStream;
    out << "No. of Heterozygotes     : " << het << "\n"
        << "No. of Homozygotes       : " << hom << "\n"
        << "Obs.Heter.               : " << observed << "\n"
        << "Exp.Heter.               : " << expected << "\n"
        << "\n";
}
