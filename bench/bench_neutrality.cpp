// Cost of Tajima's and Fu's tests of one DNA sample: the observed statistic
// and 1000 coalescent replicates (infinite sites, theta = 10 per sequence),
// for 100 and 1000 sequences.
#include <chrono>
#include <cstdio>

#include "core/random.h"
#include "core/settings.h"
#include "datatypes/driver.h"
#include "datatypes/popdna.h"
#include "demography/genealgy.h"
#include "model/hapldb.h"

namespace {

// 1000 sites: far above S (E[S] = 10 a1, 52 for n = 100 and 75 for
// n = 1000), so that every mutation has its own site.
constexpr int kSites = 1000;
constexpr int kReplicates = 1000;

void one_test(int n, int task, const char* name) {
    // The observed sample: itself a neutral replicate.
    PopulDNA source;
    source.sampleSize = n;
    source.tree.allocate_tree(n);
    source.simulate_sample(10.0 / 2, kSites, kMutDNA, 0, 1.0, 1.0, 0.33);
    Haplo_DB list;
    PopulDNA d;
    d.name = "bench";
    d.profile.MissingData = '?';
    d.read_simulated_sample(source.tree, list, kMutDNA);
    TNode::hits.count = 0;

    settings s;
    s.TaskNumber = task;
    s.PrintResults = 0;
    s.GenotypicData = 0;
    s.TransitionWeight = s.TranversionWeight = s.DeletionWeight = 1;
    s.RecessiveAllelesEM = 0;
    s.InferHaplotypeDefinitionFromDistanceMatrix = 0;
    s.AllowedLevelOfMissingData = 0.05;
    s.NumSimulFuTest = kReplicates;
    const auto t0 = std::chrono::steady_clock::now();
    sampledriver::run(d, sampledriver::kDna, s);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const double stat = task == 64 ? d.tajima_D : d.fu_FS;
    const double P = task == 64 ? d.tajima_D_P : d.fu_FS_P;
    std::printf("%-8s n = %4d, %d replicates: %8.1f ms  (statistic %.4f, P %.3f)\n", name, n,
                kReplicates, ms, stat, P);
}

}  // namespace

int main() {
    initialize_ran3(-20261214);
    for (int n : {100, 1000}) {
        one_test(n, 64, "Tajima");
        one_test(n, 16384, "Fu");
    }
    return 0;
}
