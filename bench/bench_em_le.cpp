// Cost of the fast EM linkage-disequilibrium test of one pair of loci:
//
//   bench_em_le
//
// 200 individuals of unknown phase at two loci of three alleles each,
// 1000 permutations (32 batches of 32), two EM starts, without and with
// the inbreeding model.
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "core/random.h"
#include "core/settings.h"
#include "model/alldb.h"
#include "phase/em_ld_fast.h"
#include "population/popbase.h"

#include "xorshift.h"

namespace {

void one_run(int model) {
    const char* names[3] = {"A", "B", "C"};
    TAlleleDB adb;
    for (int j = 0; j < 2; ++j)
        for (const char* n : names) adb.InsertAllPos(j, my_string(n), 1.0);
    Population pop;
    pop.alleleDB = &adb;
    pop.profile.GenotypicData = 1;
    pop.profile.GameticPhase = 0;
    std::uint64_t x = 88172645463325252ULL;
    for (int i = 0; i < 200; ++i) {
        TPopHaplotype h1, h2;
        // Some association: the second allele follows the first half the time.
        for (TPopHaplotype* h : {&h1, &h2}) {
            const int a = static_cast<int>(next(x) % 3);
            const int b = next(x) % 2 ? a : static_cast<int>(next(x) % 3);
            h->append_allele(adb(0, my_string(names[a])));
            h->append_allele(adb(1, my_string(names[b])));
        }
        add_growing(pop.individuals.phenotypes, new TPhenotype(&h1, &h2, i));
    }
    pop.sampleSize = 400;
    settings s;
    int pair[3] = {2, 0, 1};
    long done = 0;
    double chi = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const double p = calc_link_dis_prob_fast(pop, pair, pop.individuals, s, done, chi, model, 0.0,
                                             0, 2, 1000, 1000, 1e-7);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf(
        "fast EM LD test, 200 individuals, 1 pair, %ld permutations, model %d: %9.1f ms "
        "(chi2 %.6f, P %.6f +- %.6f)\n",
        done, model, ms, chi, p, s.PrecisionOnPValueLD);
}

}  // namespace

int main() {
    initialize_ran3(-20261215);
    one_run(0);
    one_run(1);
    return 0;
}
