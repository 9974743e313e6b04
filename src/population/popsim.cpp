// Random samples of a sample's own size under the neutral coalescent: the
// genealogy with its mutations, the sample read from its tips, and the
// statistics of a replicate taken straight from the tips.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "demography/mismatchfit.h"
#include "model/hapldb.h"
#include "population/popgen.h"

namespace {

int tips_of(double sampleSize) {
    if (!(sampleSize > 0)) return 0;
    return sampleSize >= INT_MAX ? INT_MAX : static_cast<int>(sampleSize);
}

char dna_letter(int state) {
    switch (state) {
    case 1: return 'G';
    case 2: return 'C';
    case 3: return 'T';
    default: return 'A';
    }
}

}  // namespace

int PopGenetics::simulate_sample(double const& mu, int const& sites, Mut_Type const& model,
                                 double const& gammaShape, double const& fixedRate,
                                 double const& fixedProportion, double const& transitionRatio) {
    TNode::node_count = 0;
    TNode::_tot_mut = 0;
    tree.size = tips_of(sampleSize);
    // A genealogy that could not be built gets no mutations: its nodes are
    // not those of this sample.
    if (!tree.build_tree()) return 0;
    TNode::node_count = 0;
    TNode::_tot_mut = 0;
    sprinkle_mutations(mu, sites, model, gammaShape, fixedRate, fixedProportion, transitionRatio);
    return 1;
}

int& PopGenetics::sprinkle_mutations(double const& mu, int const& sites, Mut_Type const& model,
                                     double const& gammaShape, double const& fixedRate,
                                     double const& fixedProportion, double const& transitionRatio) {
    num_sim_mutations = 0;
    TNode* root = tree.root();
    if (!root || sites < 0) return num_sim_mutations;
    if (!TNode::reset_site_counters(sites, gammaShape, fixedRate, fixedProportion)) {
        E.error(WARNING, "PopGenetics::sprinkle_mutations()", kMsgHitsBadSize);
        return num_sim_mutations;
    }
    // The tips are read at the hit sites only (sim_sample_stats,
    // count_sim_haplotypes, the mismatch of the bootstraps), or whole by
    // read_simulated_sample: no node needs its whole vector.
    int seed = 1;
    num_sim_mutations =
        root->add_mutations_sparse(mu, &seed, sites, model, gammaShape, transitionRatio);
    return num_sim_mutations;
}

int PopGenetics::read_simulated_sample(TTree& sim, Haplo_DB& list, Mut_Type const& model) {
    if (sim.size <= 0 || !sim.nodes) return 1;
    const TNode& first = sim.nodes[0];
    const int L = first.has_states() ? first.num_sites : 0;
    if (L == 0) return 1;
    std::string text;
    std::vector<int> states;
    // The replicates of the neutrality tests count their haplotypes with the
    // same call.
    num_hapl = count_sim_haplotypes(sim);
    sampleSize = sim.size;
    double total = 0;
    for (int t = 0; t < sim.size; ++t) {
        const TNode& tip = sim.nodes[t];
        if (!tip.is_hapl) continue;
        total += tip.hapl_count;
        if (!tip.has_states() || tip.num_sites <= 0) continue;
        states.resize(static_cast<std::size_t>(tip.num_sites));
        tip.copy_states(states.data(), tip.num_sites);
        text.clear();
        for (int s = 0; s < tip.num_sites; ++s) {
            const int state = states[static_cast<std::size_t>(s)];
            if (model == kMutTwoState)
                text += state == 1 ? '1' : '0';
            else if (model == kMutDNA)
                text += dna_letter(state);
            else
                text += std::to_string(state + 32);
        }
        HaploDef* def = new HaploDef();
        def->index = -1;
        def->id = my_string(std::to_string(t + 1).c_str());
        def->count = tip.hapl_count;
        def->definition = my_string(text.c_str());
        list.haplotypes.Add(def);
        haplotypeEntries.Add(new PHaploDef(def, tip.hapl_count));
    }
    if (total != sampleSize) {
        E.error(ERROR, "PopGenetics::read_simulated sample()", kMsgBadHaplotypicData);
        return 0;
    }
    return 1;
}

namespace {

// State class of a site's state: A (and anything else), G, C, T under the
// DNA model; 1 against everything else otherwise.
inline int state_class(int state, bool dna) {
    if (dna) return state >= 1 && state <= 3 ? state : 0;
    return state == 1 ? 1 : 0;
}

// One site with c[k] tips of class k, of n tips in all: adds it to S and its
// pairwise differences to `weighted` when more than one class is present.
inline void tally_site(const long long c[4], bool dna, int n, double transitionWeight,
                       double transversionWeight, int& S, double& weighted) {
    if (dna) {
        const int kinds = (c[0] > 0) + (c[1] > 0) + (c[2] > 0) + (c[3] > 0);
        if (kinds < 2) return;
        ++S;
        // A<->G and C<->T are transitions.
        const double ts = static_cast<double>(c[0] * c[1] + c[2] * c[3]);
        const double tv = static_cast<double>((c[0] + c[1]) * (c[2] + c[3]));
        weighted += transitionWeight * ts + transversionWeight * tv;
    } else {
        const long long ones = c[1];
        if (ones == 0 || ones == n) return;
        ++S;
        weighted += static_cast<double>(ones * (n - ones));
    }
}

// Sites at or below which the tips of the sparse form over one root are
// tallied straight from the root's states and the tips' changes.
constexpr int kFewSites = 64;

// The tips in the sparse form over one root with at most kFewSites sites:
// the class counts of a hit site start at n tips of the root's class, and
// each tip's change there (a tip changes a site at most once) moves the tip
// to its own class. The hit sites are then tallied in ascending order, as
// over the laid-out tips (the sites not hit hold one class and add
// nothing). False, r untouched, for other tips.
template <bool Dna>
bool few_site_stats(const TTree& sim, double transitionWeight, double transversionWeight,
                    SimSampleStats& r) {
    const int n = sim.size;
    const TNode* tips = sim.nodes;
    const myVectInt* root = tips[0].base;
    if (!root || root->size > kFewSites) return false;
    const int* ancestral = root->data;
    // Class counts of the hit sites (only the count of class 1 is read
    // outside the DNA model); hit marks the sites set so far.
    int counts[kFewSites][4];
    std::uint64_t hit = 0;
    for (int t = 0; t < n; ++t) {
        if (tips[t].base != root) return false;
        const int* c = tips[t].changes.data();
        const int* const end = c + tips[t].changes.size();
        for (; c != end; c += 2) {
            const int s = c[0];
            int* site = counts[s];
            const int from = state_class(ancestral[s], Dna);
            const std::uint64_t bit = std::uint64_t{1} << static_cast<unsigned>(s);
            if (!(hit & bit)) {
                hit |= bit;
                site[0] = site[1] = site[2] = site[3] = 0;
                site[from] = n;
            }
            --site[from];
            ++site[state_class(c[1], Dna)];
        }
    }
    double weighted = 0;
    for (; hit; hit &= hit - 1) {
        const int* site = counts[__builtin_ctzll(hit)];
        const long long c[4] = {site[0], site[1], site[2], site[3]};
        tally_site(c, Dna, n, transitionWeight, transversionWeight, r.S, weighted);
    }
    const double nn = n;
    r.pi = n > 1 ? weighted / (nn * (nn - 1) / 2) : 0;
    return true;
}

// The mutations of a genealogy in which no site was hit twice, in ascending
// order of site: a mutation's site holds the root's class in the tips outside
// its branch and its own class in those below, as laid-out tips would show.
template <bool Dna>
void branch_stats(const TTree& sim, double transitionWeight, double transversionWeight,
                  SimSampleStats& r) {
    const int n = sim.size;
    double weighted = 0;
    for (const TTree::SiteMutation& m : sim.site_mutations) {
        long long c[4] = {0, 0, 0, 0};
        c[state_class(m.from, Dna)] += n - m.tips;
        c[state_class(m.to, Dna)] += m.tips;
        tally_site(c, Dna, n, transitionWeight, transversionWeight, r.S, weighted);
    }
    const double nn = n;
    r.pi = n > 1 ? weighted / (nn * (nn - 1) / 2) : 0;
}

// Tips laid out at the sites where they can differ (load_tip_sites), read
// row by row into per-site class counts, then tallied in ascending order of
// site, so that the sum is the one over every site.
template <bool Dna>
void laid_out_stats(const TTree& sim, double transitionWeight, double transversionWeight,
                    SimSampleStats& r) {
    const int n = sim.size;
    const std::size_t H = sim.tip_sites.size();
    constexpr std::size_t kClasses = Dna ? 4 : 1;  // only class 1 counts otherwise
    std::vector<int> counts(H * kClasses, 0);
    const int* row = sim.tip_site_states.data();
    for (int t = 0; t < n; ++t, row += H) {
        if (Dna) {
            for (std::size_t j = 0; j < H; ++j) ++counts[j * 4 + state_class(row[j], true)];
        } else {
            for (std::size_t j = 0; j < H; ++j) counts[j] += row[j] == 1;
        }
    }
    double weighted = 0;
    for (std::size_t j = 0; j < H; ++j) {
        const int* k = &counts[j * kClasses];
        long long c[4] = {0, 0, 0, 0};
        if (Dna) {
            for (int x = 0; x < 4; ++x) c[x] = k[x];
        } else {
            c[0] = n - k[0];
            c[1] = k[0];
        }
        tally_site(c, Dna, n, transitionWeight, transversionWeight, r.S, weighted);
    }
    const double nn = n;
    r.pi = n > 1 ? weighted / (nn * (nn - 1) / 2) : 0;
}

int marked_haplotypes(const TTree& sim) {
    int k = 0;
    for (int t = 0; t < sim.size; ++t) k += sim.nodes[t].is_hapl != 0;
    return k;
}

template <bool Dna>
SimSampleStats replicate_stats(TTree& sim, double transitionWeight, double transversionWeight,
                               bool haplotypes) {
    SimSampleStats r;
    if (sim.read_branch_mutations(haplotypes)) {
        branch_stats<Dna>(sim, transitionWeight, transversionWeight, r);
        if (haplotypes) r.k = sim.branch_haplotypes;
        return r;
    }
    if (!haplotypes && few_site_stats<Dna>(sim, transitionWeight, transversionWeight, r)) return r;
    // One layout for both readers.
    const bool loaded = sim.load_tip_sites(0, sim.size);
    if (loaded) laid_out_stats<Dna>(sim, transitionWeight, transversionWeight, r);
    if (haplotypes) {
        sim.compute_hapl_freq_of_layout(0, sim.size, loaded);
        r.k = marked_haplotypes(sim);
    }
    return r;
}

}  // namespace

SimSampleStats sim_sample_stats(TTree& sim, Mut_Type const& model, double transitionWeight,
                                double transversionWeight, bool haplotypes) {
    if (sim.size <= 0 || !sim.nodes) return SimSampleStats();
    if (model == kMutDNA)
        return replicate_stats<true>(sim, transitionWeight, transversionWeight, haplotypes);
    return replicate_stats<false>(sim, transitionWeight, transversionWeight, haplotypes);
}

void attach_expansion_simulations(MismatchObservation& o, PopGenetics& p) {
    o.tree = &p.tree;
    o.simulate = [&p](const ExpansionSimulation& c) {
        if (c.range)
            return p.simulate_range_exp(c.mu, c.sites, c.model, c.gamma_shape, c.fixed_rate,
                                        c.fixed_proportion, c.transition_ratio, c.time, c.param,
                                        c.generations) != 0;
        return p.simulate_sample_exp(c.mu, c.sites, c.model, c.gamma_shape, c.fixed_rate,
                                     c.fixed_proportion, c.transition_ratio, c.time, c.param,
                                     c.generations) != 0;
    };
}

int count_sim_haplotypes(TTree& sim) {
    if (sim.size <= 0 || !sim.nodes) return 0;
    if (sim.read_branch_mutations(true)) return sim.branch_haplotypes;
    sim.compute_hapl_freq();
    return marked_haplotypes(sim);
}

// --- Expansion variants and genealogies without mutations ---

int PopGenetics::simulate_sample_exp(double const& mu, int const& sites, Mut_Type const& model,
                                     double const& gammaShape, double const& fixedRate,
                                     double const& fixedProportion, double const& transitionRatio,
                                     double const& time, double const& ratio,
                                     int const& generations) {
    TNode::node_count = 0;
    TNode::_tot_mut = 0;
    tree.size = tips_of(sampleSize);
    if (!tree.build_tree() || !tree.bottleneck(time, ratio) ||
        !tree.scale_to_num_generations(generations))
        return 0;
    sprinkle_mutations(mu, sites, model, gammaShape, fixedRate, fixedProportion, transitionRatio);
    return 1;
}

int PopGenetics::simulate_range_exp(double const& mu, int const& sites, Mut_Type const& model,
                                    double const& gammaShape, double const& fixedRate,
                                    double const& fixedProportion, double const& transitionRatio,
                                    double const& time, double const& migration,
                                    int const& generations) {
    if (!build_tree_fast_range_exp(time, migration, generations)) return 0;
    sprinkle_mutations(mu, sites, model, gammaShape, fixedRate, fixedProportion, transitionRatio);
    return 1;
}

void PopGenetics::fast_build_tree() {
    TNode::node_count = 0;
    TNode::_tot_mut = 0;
    tree.size = tips_of(sampleSize);
    tree.build_tree();
    TNode::node_count = 0;
    TNode::_tot_mut = 0;
}

int PopGenetics::build_tree_fast_one_pop(double time, double ratio, int const& generations) {
    TNode::node_count = 0;
    TNode::_tot_mut = 0;
    tree.size = tips_of(sampleSize);
    tree.build_tree();
    TNode::node_count = 0;
    TNode::_tot_mut = 0;
    tree.bottleneck(time, ratio);
    tree.scale_to_num_generations(generations);
    return 1;
}

int PopGenetics::build_tree_fast_range_exp(double time, double migration, int const& generations) {
    TNode::node_count = 0;
    TNode::_tot_mut = 0;
    tree.size = tips_of(sampleSize);
    if (!tree.build_tree_range_exp(time, migration)) return 0;
    return tree.scale_to_num_generations(generations);
}
