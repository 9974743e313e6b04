// Cost of one step of the Markov chains of the exact tests: the
// Hardy-Weinberg chain on the genotype table of one locus (200 individuals,
// 8 alleles) and the one-chain LD test on a 3 x 4 table of 400 gametes, each
// run for about `steps` steps after 1000 burn-in steps. Prints ns per step
// and the P value and s.d. to the last digit, which a faster step must not
// change.
//   bench_chain_step [hw|ld|both] [steps]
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

void ld_chain(long long steps) {
    LDTable t;
    const int rows = 3, cols = 4;
    for (int i = 0; i < rows; ++i) t.rowAlleles.push_back(nullptr);
    for (int j = 0; j < cols; ++j) t.colAlleles.push_back(nullptr);
    t.cells.assign(rows * cols, 0);
    std::uint64_t x = 2463534242ULL;
    for (int g = 0; g < 400; ++g) {
        const int i = static_cast<int>(next(x) % 5 % rows);
        const int j = static_cast<int>(next(x) % 6 % cols);
        ++t.at(i, j);
    }
    settings s;
    s.CancelRun = 0;
    initialize_ran3(-2);
    const auto t0 = std::chrono::steady_clock::now();
    const LDTestResult r = ld_chain_classes(t, steps, 1000, s);
    const double sec = seconds_since(t0);
    std::printf("LD chain, %d x %d: %lld steps, %.1f ns/step, P %.17g s.d. %.17g\n", rows, cols,
                r.steps, 1e9 * sec / static_cast<double>(r.steps + 1000), r.p, r.sd);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "both";
    const long long steps = argc > 2 ? std::atoll(argv[2]) : 20000000;
    if (which == "hw" || which == "both") hw_chain(steps);
    if (which == "ld" || which == "both") ld_chain(steps);
    return 0;
}
