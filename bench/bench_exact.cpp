// Exact test of differentiation on haplotype counts: by default 5 samples of
// 200 genes over 10 haplotypes, with the default chain (100000 steps after
// 10000 burn-in steps a batch), the global test and all pairs. The result
// document goes to the named file (to compare builds), or nowhere.
//   bench_exact [samples] [haplotypes] [genes] [steps] [document]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "comparisons/exacttest.h"
#include "core/random.h"
#include "core/settings.h"
#include "model/hapdef.h"
#include "population/popbase.h"
#include "samples/sample.h"

int main(int argc, char** argv) {
    const int pops = argc > 1 ? std::atoi(argv[1]) : 5;
    const int haplotypes = argc > 2 ? std::atoi(argv[2]) : 10;
    const int genes = argc > 3 ? std::atoi(argv[3]) : 200;
    const int steps = argc > 4 ? std::atoi(argv[4]) : 100000;
    if (pops < 2 || haplotypes < 2 || genes < 1 || steps < 1) return 2;
    unsigned state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) & 0x7fff);
    };
    std::vector<std::unique_ptr<HaploDef>> defs;
    for (int h = 0; h < haplotypes; ++h) defs.emplace_back(new HaploDef());
    Samples samples;
    samples.profile.GenotypicData = 0;
    for (int r = 0; r < pops; ++r) {
        // Frequencies that drift from sample to sample: the first haplotypes
        // are common, and each sample favours one of its own.
        std::vector<int> counts(static_cast<std::size_t>(haplotypes), 0);
        for (int g = 0; g < genes; ++g) {
            const int pick = next() % (2 * haplotypes);
            const int h = pick < haplotypes ? pick * (next() % 2) : (r + pick) % haplotypes;
            ++counts[static_cast<std::size_t>(h)];
        }
        Population* p = new Population();
        p->name = ("pop " + std::to_string(r + 1)).c_str();
        for (int h = 0; h < haplotypes; ++h)
            if (counts[static_cast<std::size_t>(h)] > 0)
                p->haplotypeEntries.Add(new PHaploDef(defs[static_cast<std::size_t>(h)].get(),
                                                      counts[static_cast<std::size_t>(h)]));
        samples.populations.Add(p);
    }
    settings s;
    s.NumPermutPopDiff = steps;
    s.PrecProbPopDiff = 0;
    std::fstream out;
    if (argc > 5) {
        out.open(argv[5], std::ios::out | std::ios::trunc);
        s.ResultsStream = &out;
    } else {
        s.ResultsStream = nullptr;
    }
    DiffInterPop test;
    test.calcSettings = &s;
    test.samples = &samples;
    initialize_ran3(-1);
    const auto t0 = std::chrono::steady_clock::now();
    test.make_all_tests();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%d samples, %d haplotypes, %d genes, %d steps: last P %.6f +- %.6f, %.1f ms\n",
                pops, haplotypes, genes, steps, test.pValue, test.sd, ms);
    return test.failed ? 1 : 0;
}
