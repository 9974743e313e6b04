// EM haplotype frequencies of unphased genotypes made by pairing haplotypes
// drawn from a pool of 30 random biallelic ones:
//
//   bench_em
//
// Times the conventional EM on 200 individuals x 10 loci (3 starts) with the
// indexed lookups and with the plain walks of the databases, and the zipper
// EM (window 5, 10 orders, 2 starts) on 200 individuals x 50 loci.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/random.h"
#include "core/settings.h"
#include "model/alldb.h"
#include "phase/phase_estimation.h"
#include "phase/beyond_em.h"
#include "population/popgen.h"

#include "xorshift.h"

namespace {

// A sample of n individuals at `loci` biallelic loci.
void fill(PopGenetics& pop, TAlleleDB& adb, int n, int loci) {
    for (int j = 0; j < loci; ++j) {
        adb.InsertAllPos(j, my_string("A"), 1.0);
        adb.InsertAllPos(j, my_string("B"), 1.0);
    }
    std::uint64_t x = 88172645463325252ULL;
    std::vector<std::vector<int>> pool(30, std::vector<int>(static_cast<size_t>(loci)));
    for (auto& h : pool)
        for (int& a : h) a = static_cast<int>(next(x) % 5 == 0);
    for (int i = 0; i < n; ++i) {
        const auto& a = pool[next(x) % 30];
        const auto& b = pool[next(x) % 30];
        TPopHaplotype h1, h2;
        for (int j = 0; j < loci; ++j) {
            h1.append_allele(adb(j, my_string(a[j] ? "B" : "A")));
            h2.append_allele(adb(j, my_string(b[j] ? "B" : "A")));
        }
        add_growing(pop.individuals.phenotypes, new TPhenotype(&h1, &h2, i));
    }
    pop.alleleDB = &adb;
    pop.sampleSize = 2.0 * n;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main() {
    settings s;
    {
        TAlleleDB adb;
        PopGenetics pop;
        fill(pop, adb, 200, 10);
        for (int indexed = 1; indexed >= 0; --indexed) {
            TPhenDB db(pop.individuals);
            TPopHaploDB out;
            int maxima = 0;
            double f = 0;
            initialize_ran3(-1);
            const auto t = std::chrono::steady_clock::now();
            const double L =
                indexed ? calc_ML_hapl_freq_hill95_LD(pop, db, out, s, maxima, 0, f, nullptr,
                                                      nullptr, 0, 3, 1000, 1e-7)
                        : calc_ML_hapl_freq_hill95_LD_linear(pop, db, out, s, maxima, 0, f, nullptr,
                                                             nullptr, 0, 3, 1000, 1e-7);
            std::printf("conventional EM 200 x 10 (%s): %.3f s, %d haplotypes, lnL %.6f\n",
                        indexed ? "indexed" : "linear", seconds_since(t), out.num_haplotypes(), L);
        }
    }
    {
        TAlleleDB adb;
        PopGenetics pop;
        fill(pop, adb, 200, 50);
        s.ComputeAllHaplotypesEM = 1;
        s.EMUseZipper = 1;
        s.EMWinSize = 5;
        s.EMNumZipRandOrders = 10;
        s.InitialConditionsEM = 2;
        s.MaximumNumOfIterationsEM = 1000;
        s.EpsilonValue = 1e-7;
        s.PrintResults = 0;
        s.NumBootstrapReplicatesEM = 0;
        initialize_ran3(-1);
        const auto t = std::chrono::steady_clock::now();
        comp_gam_phase_EM(pop, s);
        std::printf("zipper EM 200 x 50, window 5, 10 orders: %.3f s\n", seconds_since(t));
    }
    return 0;
}
