// The plain form of the simulations' sprinkling, the reference of the sparse
// form: every node copies its parent's whole state vector and then applies
// its own mutations (first form of add_mutations, same draws in the same
// order), and tips are grouped and counted over every site.
#ifndef PELLISTRAD_TESTS_SUPPORT_PLAIN_SPRINKLE_H
#define PELLISTRAD_TESTS_SUPPORT_PLAIN_SPRINKLE_H

#include <cmath>
#include <vector>

#include "core/random.h"
#include "demography/genealgy.h"

namespace plain_sprinkle {

inline int draw_index(int* seed, int k) { return static_cast<int>(ran3(seed) * k); }

// Whole vectors in every node below and including x; the mutations drawn
// for the branches below x.
inline int mutate(TNode* x, double mu, int* seed, int nmut, int nsites, Mut_Type type,
                  double gamma_a, double ratio) {
    x->num_sites = nsites;
    x->base = nullptr;
    x->changes.clear();
    if (!x->states) x->states = new myVectInt();
    x->states->resize(nsites);
    int* st = x->states->data;
    const TNode* up = x->ancestor;
    if (up && up->states && !up->base && up->states->size == nsites) {
        for (int s = 0; s < nsites; ++s) st[s] = up->states->data[s];
    } else {
        for (int s = 0; s < nsites; ++s) st[s] = type == kMutDNA ? draw_index(seed, 4) : 0;
    }
    x->num_mut = nmut;
    const bool gamma = std::fabs(gamma_a) >= 1e-7;
    for (int m = 0; m < nmut && nsites > 0; ++m) {
        int s;
        if (!gamma) {
            s = TNode::_tot_mut < nsites ? TNode::_tot_mut : draw_index(seed, nsites);
        } else {
            const double u = ran3(seed);
            double sum = 0.0;
            s = nsites - 1;
            for (int i = 0; i < nsites; ++i) {
                sum += TNode::mut_rates.rates[i];
                if (u < sum) {
                    s = i;
                    break;
                }
            }
        }
        ++TNode::hits[s];
        int& v = st[s];
        if (type == kMutStepwise) {
            v += ran3(seed) < 0.5 ? -1 : 1;
        } else if (type == kMutTwoState) {
            v = v == 0 ? 1 : 0;
        } else if (type == kMutDNA) {
            const double u1 = ran3(seed);
            if (v == 0 || v == 1)
                v = u1 < ratio ? 1 - v : (ran3(seed) < 0.5 ? 2 : 3);
            else if (v == 2 || v == 3)
                v = u1 < ratio ? 5 - v : (ran3(seed) < 0.5 ? 0 : 1);
        } else if (type == kMutInfAlleles) {
            v = TNode::hits[s];
        }
        ++TNode::_tot_mut;
    }
    int below = 0;
    for (TNode* c : {x->left, x->right}) {
        if (!c) continue;
        const int k = poidev(static_cast<float>((x->time - c->time) * mu), seed);
        below += k + mutate(c, mu, seed, k, nsites, type, gamma_a, ratio);
    }
    return below;
}

// PopGenetics::simulate_sample of n tips on an allocated tree, with the
// plain sprinkling; the mutations placed.
inline int simulate_sample(TTree& t, int n, double mu, int sites, Mut_Type type, double gamma_a,
                           double ratio) {
    TNode::node_count = 0;
    TNode::_tot_mut = 0;
    t.size = n;
    t.build_tree();
    TNode::node_count = 0;
    TNode::_tot_mut = 0;
    if (!TNode::reset_site_counters(sites, gamma_a, 1.0, 1.0)) return 0;
    int seed = 1;
    return mutate(t.root(), mu, &seed, 0, sites, type, gamma_a, ratio);
}

// Tip i's whole vector.
inline std::vector<int> tip(const TTree& t, int i) {
    std::vector<int> v;
    for (int s = 0; s < t.nodes[i].num_sites; ++s) v.push_back(t.nodes[i].state_at(s));
    return v;
}

// For every tip the lowest tip with the same whole vector.
inline std::vector<int> leads(const TTree& t) {
    std::vector<std::vector<int>> tips;
    for (int i = 0; i < t.size; ++i) tips.push_back(tip(t, i));
    std::vector<int> lead;
    for (int i = 0; i < t.size; ++i) {
        int l = i;
        for (int j = 0; j < i && l == i; ++j)
            if (tips[j] == tips[i]) l = j;
        lead.push_back(l);
    }
    return lead;
}

}  // namespace plain_sprinkle

#endif
