// Hardy-Weinberg exact test of one sample: by default 200 individuals at 20
// microsatellite-like loci of 8 alleles, chains of 100000 steps after 1000
// burn-in steps; the second figure adds the whole-gamete test. The tables go
// to the named file (to compare builds), or nowhere.
//   bench_hw [individuals] [loci] [steps] [table file]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/profile.h"
#include "core/random.h"
#include "core/settings.h"
#include "population/popbase.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int people = argc > 1 ? std::atoi(argv[1]) : 200;
    const int loci = argc > 2 ? std::atoi(argv[2]) : 20;
    const long long steps = argc > 3 ? std::atoll(argv[3]) : 100000;
    ProfileSettings::DataType = MICROSAT;
    ProfileSettings::LocusSeparator = ' ';
    unsigned state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fff;
    };
    TAlleleDB db;
    Population pop;
    pop.alleleDB = &db;
    pop.profile.MissingData = '?';
    pop.profile.GameticPhase = 1;
    pop.name = "bench";
    for (int i = 0; i < people; ++i) {
        std::string g1, g2;
        for (int l = 0; l < loci; ++l) {
            g1 += std::to_string(100 + next() % 8) + " ";
            g2 += std::to_string(100 + next() % 8) + " ";
        }
        TPhenotype* p = new TPhenotype();
        p->count = 1;
        p->text1 = g1.c_str();
        p->text2 = g2.c_str();
        pop.individuals.phenotypes.Add(p);
    }
    pop.build_allele_vectors(' ');

    settings s;
    s.MakeHWExactTest = 1;
    s.MarkovChainStepsHW = static_cast<int>(steps);
    s.MarkovChainDememorisationStepsHW = 1000;
    s.PrecisionOnPValueHW = 0;
    std::fstream out;
    if (argc > 4) out.open(argv[4], std::ios::out | std::ios::trunc);
    for (int type : {0, 2}) {
        s.TypeOfTestHW = type;
        initialize_ran3(-1);
        const auto t0 = std::chrono::steady_clock::now();
        pop.make_all_hw(out, pop.individuals, steps, s);
        std::printf("%d individuals, %d loci, %lld steps%s: %.1f ms\n", people, loci, steps,
                    type == 2 ? " and whole gametes" : "", ms_since(t0));
    }
    return 0;
}
