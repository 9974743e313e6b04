// Cost of the simulations behind the neutrality tests: 1000 replicates of a
// Kingman genealogy with infinite-site mutations (theta = 10 per sequence),
// for 100 and 1000 sequences, and of the island-model genealogy.
#include <chrono>
#include <cstdio>

#include "core/random.h"
#include "demography/genealgy.h"

namespace {

// nsites: sequence length, well above S (E[S] = theta * a1, 52 for n = 100
// and 75 for n = 1000), so that every mutation has its own site.
void neutral(int n, int nsites, int reps) {
    const double theta = 10;
    TTree tree;
    tree.allocate_tree(n);
    TNode::hits.count = 0;
    for (int s = 0; s < nsites; ++s) TNode::hits.Add(0);
    double segregating = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r) {
        TNode::node_count = 0;
        TNode::_tot_mut = 0;
        tree.build_tree();
        for (int s = 0; s < nsites; ++s) TNode::hits[s] = 0;
        int one = 1;
        // The sparse form, as the neutrality tests sprinkle.
        segregating +=
            tree.root()->add_mutations_sparse(theta / 2, &one, nsites, kMutTwoState, 0.0, 0.33);
        tree.compute_hapl_freq();
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf(
        "n = %4d, %4d sites: %d genealogies + mutations + haplotypes  %8.1f ms  (%.3f ms each, "
        "mean S %.1f)\n",
        n, nsites, reps, ms, ms / reps, segregating / reps);
}

void island(int reps) {
    const int sizes[] = {50, 50, 50, 50, 50, 50, 50, 50, 50, 50};
    TTree tree;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r) {
        tree.build_tree_struct_pop(sizes, 10, 0.0, 0.1, 100);
        tree.cleanDemes();
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("island, 10 x 50 copies, 100 demes, fst 0.1: %d genealogies  %9.1f ms\n", reps, ms);
}

}  // namespace

int main() {
    int seed = -20240;
    ran3(&seed);
    for (int nsites : {200, 2000}) {
        neutral(100, nsites, 1000);
        neutral(1000, nsites, 1000);
    }
    island(1000);
    return 0;
}
