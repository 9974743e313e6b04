// Cost of the sudden-expansion fit of one 100-sequence sample with 1000
// bootstrap replicates (each a coalescent simulation, a mismatch count over
// all pairs and a refit), and of the spatial fit with the same replicates.
#include <chrono>
#include <cstdio>
#include <sstream>
#include <vector>

#include "core/random.h"
#include "demography/mismatchfit.h"
#include "population/popgen.h"

namespace {

// With 100 copies the mismatch distribution rests on 100 x 99 / 2 = 4950 pairs.
constexpr int kCopies = 100;
constexpr int kReplicates = 1000;

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
    // The stream is seeded once for the whole program, so each run simulates the same observed
    // sample and then the same replicates.
    initialize_ran3(-12345);
    // The observed sample: one coalescent sample after an expansion
    // (theta0 1, theta1 20, tau 6), counted pair by pair.
    PopGenetics pop;
    pop.sampleSize = kCopies;
    pop.tree.allocate_tree(kCopies);
    const int N = 4000000;
    // The parameters are scaled by N: theta1 = 2N x rate, so the rate is 20 / 8000000 = 2.5e-6;
    // the expansion age is tau / theta1 = 6 / 20 = 0.3, and the size ratio is theta0 / theta1 =
    // 0.05.
    pop.simulate_sample_exp(20.0 / (2.0 * N), 1000, kMutInfAlleles, 0, 1, 1, 0.33, 6.0 / 20,
                            1.0 / 20, N);
    std::vector<int> counts(200, 0);
    const TTree& t = pop.tree;
    const int L = t.nodes[0].num_sites;
    std::vector<std::vector<int>> tips(kCopies, std::vector<int>(static_cast<std::size_t>(L)));
    for (int i = 0; i < kCopies; ++i) t.nodes[i].copy_states(tips[i].data(), L);
    int largest = 0;
    for (int i = 1; i < kCopies; ++i)
        for (int j = 0; j < i; ++j) {
            // Counts the sites at which the two copies differ, each comparison adding 0 or 1.
            // Pairs with 200 or more differences have no class in counts and also leave largest
            // untouched, so largest is always a valid index.
            int k = 0;
            for (int s = 0; s < L; ++s) k += tips[i][s] != tips[j][s];
            if (k < 200) {
                ++counts[static_cast<std::size_t>(k)];
                if (k > largest) largest = k;
            }
        }
    // The hits list is shared by all nodes, so it is emptied before the replicates simulate their
    // own trees.
    TNode::hits.count = 0;
    MismatchObservation o;
    // A plain pointer into the vector: counts must neither be resized nor go out of scope while a
    // fit uses o.
    o.counts = counts.data();
    o.largest_diff = largest;
    o.gene_copies = kCopies;
    attach_expansion_simulations(o, pop);

    {
        ann_missmatch fit(o, nullptr);
        fit.init_data(0, 0, 0, 1);
        // Set after init_data, so that this number is the one in force when the fit starts.
        fit.replicates = kReplicates;
        std::ostringstream doc;
        const auto t0 = std::chrono::steady_clock::now();
        fit.solve_least_square_rh(doc);
        std::printf(
            "sudden expansion, n = %d, %d replicates: %.3f s (failed %d, kept %d, left "
            "out %d, P(SSD) %.3f, P(rag) %.3f)\n",
            kCopies, kReplicates, seconds_since(t0), fit.failed, fit.kept, fit.left_out,
            fit.results[1], fit.results[3]);
    }
    {
        // The second fit reads the same observation but does not reseed the stream, so its
        // replicates depend on what the first fit has drawn.
        mismatchSpatialExpansion fit(o, nullptr);
        fit.init_data(0, 0, 0, 0, 1);
        fit.replicates = kReplicates;
        std::ostringstream doc;
        const auto t0 = std::chrono::steady_clock::now();
        fit.solve_least_square_spatial_expansion_3_par(doc);
        std::printf(
            "spatial expansion (3 parameters), n = %d, %d replicates: %.3f s (failed %d, "
            "kept %d, left out %d)\n",
            kCopies, kReplicates, seconds_since(t0), fit.failed, fit.kept, fit.left_out);
    }
    return 0;
}
