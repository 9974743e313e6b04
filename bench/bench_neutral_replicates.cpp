// Cost of the coalescent replicates of Tajima's and Fu's tests where the
// simulation pipelines meet them: 10 DNA samples of 100 copies and 5000 sites,
// 1000 replicates per test. Prints the time and every sample's P values, so
// that two builds can be compared for speed and for identical results.
//
//   bench_neutral_replicates [theta]
//
// theta: of the observed samples, themselves neutral replicates (default 10;
// real alignments mostly lie near 35 to 40).
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/random.h"
#include "core/settings.h"
#include "datatypes/driver.h"
#include "datatypes/popdna.h"
#include "demography/genealgy.h"
#include "model/hapldb.h"

namespace {

constexpr int kSamples = 10;
constexpr int kCopies = 100;
constexpr int kSites = 5000;
constexpr int kReplicates = 1000;

}  // namespace

int main(int argc, char** argv) {
    const double theta = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (!(theta > 0) || theta > 1000) {
        std::fprintf(stderr, "usage: bench_neutral_replicates [theta in (0, 1000]]\n");
        return 2;
    }
    initialize_ran3(-20261215);
    settings s;
    s.TaskNumber = 64 | 16384;
    s.PrintResults = 0;
    s.GenotypicData = 0;
    s.TransitionWeight = s.TranversionWeight = s.DeletionWeight = 1;
    s.RecessiveAllelesEM = 0;
    s.InferHaplotypeDefinitionFromDistanceMatrix = 0;
    s.AllowedLevelOfMissingData = 0.05;
    s.NumSimulFuTest = kReplicates;
    double total_ms = 0;
    for (int i = 0; i < kSamples; ++i) {
        // The observed sample: itself a neutral replicate.
        PopulDNA source;
        source.sampleSize = kCopies;
        source.tree.allocate_tree(kCopies);
        source.simulate_sample(theta / 2, kSites, kMutDNA, 0, 1.0, 1.0, 0.33);
        Haplo_DB list;
        PopulDNA d;
        d.name = "bench";
        d.profile.MissingData = '?';
        d.read_simulated_sample(source.tree, list, kMutDNA);
        TNode::hits.count = 0;
        const auto t0 = std::chrono::steady_clock::now();
        sampledriver::run(d, sampledriver::kDna, s);
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count();
        std::printf("sample %2d: D %.6f P %.6f  Fs %.6f P %.6f\n", i, d.tajima_D, d.tajima_D_P,
                    d.fu_FS, d.fu_FS_P);
    }
    std::printf("%d samples of %d copies, %d sites, theta %g, %d replicates per test: %.1f ms\n",
                kSamples, kCopies, kSites, theta, kReplicates, total_ms);
    return 0;
}
