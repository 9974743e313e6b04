// Cost of one step of the Markov chains of the exact tests: the
// Hardy-Weinberg chain on the genotype table of one locus (200 individuals,
// 8 alleles), the one-chain LD test on a 3 x 4 table of 400 gametes and on
// the 2 x 2 table of two SNPs (400 gametes), each run for about `steps`
// steps after 1000 burn-in steps. Prints ns per step and the P value and
// s.d. to the last digit, which a faster step must not change.
//   bench_chain_step [hw|ld|ld2x2|both] [steps]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/profile.h"
#include "core/random.h"
#include "core/settings.h"
#include "population/popbase.h"
#include "population/popld.h"
#include "xorshift.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void hw_chain(long long steps) {
    ProfileSettings::DataType = MICROSAT;
    ProfileSettings::LocusSeparator = ' ';
    TAlleleDB db;
    Population pop;
    pop.alleleDB = &db;
    pop.profile.MissingData = '?';
    pop.profile.GameticPhase = 1;
    pop.name = "bench";
    std::uint64_t x = 88172645463325252ULL;
    for (int i = 0; i < 200; ++i) {
        // Allele 100 is common, so the table has full and empty cells.
        const auto allele = [&x]() { return std::to_string(100 + (next(x) % 16) % 9 % 8); };
        TPhenotype* p = new TPhenotype();
        p->count = 1;
        p->text1 = allele().c_str();
        p->text2 = allele().c_str();
        pop.individuals.phenotypes.Add(p);
    }
    pop.build_allele_vectors(' ');
    settings s;
    s.MarkovChainDememorisationStepsHW = 1000;
    initialize_ran3(-1);
    int locus[2] = {0, 0};
    double sd = 0;
    long long done = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const double p = pop.make_hw_test2(steps, sd, s, done, locus);
    const double t = seconds_since(t0);
    std::printf("HW chain, %d alleles: %lld steps, %.1f ns/step, P %.17g s.d. %.17g\n", locus[0],
                done, 1e9 * t / static_cast<double>(done + 1000), p, sd);
}

void ld_chain(LDTable& t, long long steps) {
    settings s;
    s.CancelRun = 0;
    initialize_ran3(-2);
    const auto t0 = std::chrono::steady_clock::now();
    const LDTestResult r = ld_chain_classes(t, steps, 1000, s);
    const double sec = seconds_since(t0);
    std::printf("LD chain, %d x %d: %lld steps, %.1f ns/step, P %.17g s.d. %.17g\n", t.rows(),
                t.cols(), r.steps, 1e9 * sec / static_cast<double>(r.steps + 1000), r.p, r.sd);
}

LDTable ld_table(int rows, int cols) {
    LDTable t;
    t.rowAlleles.assign(static_cast<std::size_t>(rows), nullptr);
    t.colAlleles.assign(static_cast<std::size_t>(cols), nullptr);
    t.cells.assign(static_cast<std::size_t>(rows * cols), 0);
    return t;
}

void ld_chain_3x4(long long steps) {
    const int rows = 3, cols = 4;
    LDTable t = ld_table(rows, cols);
    std::uint64_t x = 2463534242ULL;
    for (int g = 0; g < 400; ++g) {
        const int i = static_cast<int>(next(x) % 5 % rows);
        const int j = static_cast<int>(next(x) % 6 % cols);
        ++t.at(i, j);
    }
    ld_chain(t, steps);
}

// Two SNPs with minor allele frequencies 0.4 and 0.3 in weak association.
void ld_chain_2x2(long long steps) {
    LDTable t = ld_table(2, 2);
    t.cells = {180, 60, 100, 60};
    ld_chain(t, steps);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "both";
    const long long steps = argc > 2 ? std::atoll(argv[2]) : 20000000;
    if (which == "hw" || which == "both") hw_chain(steps);
    if (which == "ld" || which == "both") ld_chain_3x4(steps);
    if (which == "ld2x2" || which == "both") ld_chain_2x2(steps);
    return 0;
}
