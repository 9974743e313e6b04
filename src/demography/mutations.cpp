// Mutations dropped on a genealogy from the root down: Poisson numbers per
// branch under one of the four models, or one SNP on a branch drawn in
// proportion to its length.
#include <cmath>
#include <new>

#include "core/errors.h"
#include "core/messages.h"
#include "core/random.h"
#include "demography/genealgy.h"

namespace {

// Equal rates below this gamma shape.
constexpr double kNoGamma = 1e-7;

inline double draw(int* seed) { return ran3_inline(seed); }
inline int draw_index(int* seed, int k) { return static_cast<int>(ran3_inline(seed) * k); }

// Same refusal for both forms: counters or rates too short for the sites
// would be indexed past their end.
bool sites_usable(const int& nsites, const double& gamma_a) {
    if (nsites > 0 && TNode::hits.count < nsites) {
        E.error(ERROR, my_string("TNode::add_mutations()"), kMsgHitsBadSize);
        return false;
    }
    if (nsites > 0 && std::fabs(gamma_a) >= kNoGamma &&
        (TNode::mut_rates.rates == nullptr || TNode::mut_rates.count < nsites)) {
        E.error(ERROR, my_string("TNode::add_mutations()"), kMsgOutOfBounds);
        return false;
    }
    return true;
}

}  // namespace

int TNode::add_mutations(const double& mu, int* seed, const int& nmut, const int& nsites,
                         const Mut_Type& type, const double& gamma_a, const double& ratio) {
    if (!sites_usable(nsites, gamma_a)) return 0;
    return mutate(mu, seed, nmut, nsites, type, gamma_a, ratio, false, 0, 0.0, nullptr, nullptr,
                  true);
}

int TNode::add_mutations(const double& mu, int* seed, const int& nmut, const int& nsites,
                         const Mut_Type& type, const double& gamma_a, const double& ratio,
                         const int& bounded, double geom) {
    if (!sites_usable(nsites, gamma_a)) return 0;
    return mutate(mu, seed, nmut, nsites, type, gamma_a, ratio, true, bounded, geom, nullptr,
                  nullptr, true);
}

int TNode::add_mutations_sparse(const double& mu, int* seed, const int& nsites,
                                const Mut_Type& type, const double& gamma_a, const double& ratio) {
    if (!sites_usable(nsites, gamma_a)) return 0;
    return mutate(mu, seed, 0, nsites, type, gamma_a, ratio, false, 0, 0.0, nullptr, nullptr,
                  false);
}

int TNode::mutate(const double& mu, int* seed, const int& nmut, const int& nsites,
                  const Mut_Type& type, const double& gamma_a, const double& ratio,
                  bool second_form, const int& bounded, double geom, const TNode* parent,
                  const myVectInt* root, bool whole) {
    num_sites = nsites;
    int* st = nullptr;
    if (!root || whole) {
        // The node the call started on holds every site, and so does every
        // node of the whole form. A vector kept from an earlier sprinkling
        // with another site count is resized, so that no site is written
        // past its end.
        base = nullptr;
        changes.clear();
        if (!states) {
            states = new (std::nothrow) myVectInt(nsites);
            if (states && nsites > 0 && states->size != nsites) {
                delete states;
                states = nullptr;
            }
        } else if (!states->resize(nsites)) {
            delete states;
            states = nullptr;
        }
        if (!states) {
            num_sites = 0;
            return 0;
        }
        st = states->data;
        if (ancestor && ancestor->states && !ancestor->base && ancestor->states->size == nsites) {
            *states = *ancestor->states;
        } else if (type == kMutDNA && nsites > 0) {
            // The root's bases in one run of the stream. A first draw that
            // (re)starts the stream from the seed is taken as ran3 takes it.
            int first = 0;
            if (*seed < 0 || !ran3_state::started) st[first++] = draw_index(seed, 4);
            ran3_indices(st + first, nsites - first, 4);
        } else {
            for (int s = 0; s < nsites; ++s) st[s] = 0;
        }
        if (!root) root = states;
    } else {
        // Below it, only the sites hit on the way down are kept; a vector
        // of an earlier sprinkling stays allocated for a later whole one.
        // Most branches carry no change yet: those skip the copy.
        base = root;
        if (parent->changes.empty())
            changes.clear();
        else
            changes = parent->changes;
    }

    num_mut = nmut;
    const bool gamma = std::fabs(gamma_a) >= kNoGamma;
    for (int m = 0; m < nmut && nsites > 0; ++m) {
        int s;
        if (!gamma) {
            if (!second_form && _tot_mut < nsites)
                s = _tot_mut;
            else
                s = draw_index(seed, nsites);
        } else {
            const double u = draw(seed);
            const double* r = mut_rates.rates;
            double sum = 0.0;
            if (!second_form) {
                s = nsites - 1;
                for (int i = 0; i < nsites; ++i) {
                    sum += r[i];
                    if (u < sum) {
                        s = i;
                        break;
                    }
                }
            } else {
                s = 0;
                for (int i = nsites - 1; i >= 0; --i) {
                    sum += r[i];
                    if (u < sum) {
                        s = i;
                        break;
                    }
                }
            }
        }
        // A site hit for the first time since the counters were zeroed is
        // among no node's changes yet.
        const bool first_hit = ++hits[s] == 1;
        int* state = st ? &st[s] : nullptr;
        for (std::size_t c = 0; !state && !first_hit && c < changes.size(); c += 2)
            if (changes[c] == s) state = &changes[c + 1];
        if (!state) {
            changes.push_back(s);
            changes.push_back(root->data[s]);
            state = &changes.back();
        }
        int& v = *state;
        switch (type) {
        case kMutStepwise:
            if (second_form && geom > 0.0) {
                const int step = 1 + geometric(geom);
                v += draw(seed) < 0.5 ? -step : step;
                if (bounded) v = v < min_mic ? min_mic : (v > max_mic ? max_mic : v);
            }
            if (second_form && bounded && v == min_mic)
                ++v;
            else if (second_form && bounded && v == max_mic)
                --v;
            else
                v += draw(seed) < 0.5 ? -1 : 1;
            break;
        case kMutTwoState: v = v == 0 ? 1 : 0; break;
        case kMutDNA: {
            const double u1 = draw(seed);
            if (v == 0 || v == 1) {
                if (u1 < ratio)
                    v = 1 - v;
                else
                    v = draw(seed) < 0.5 ? 2 : 3;
            } else if (v == 2 || v == 3) {
                if (u1 < ratio)
                    v = 5 - v;
                else
                    v = draw(seed) < 0.5 ? 0 : 1;
            }
            break;
        }
        case kMutInfAlleles: v = hits[s]; break;
        default: break;
        }
        ++_tot_mut;
    }

    int below = 0;
    TNode* children[2] = {left, right};
    for (TNode* c : children) {
        if (!c) continue;
        const int k = poidev(static_cast<float>((time - c->time) * mu), seed);
        below += k + c->mutate(mu, seed, k, nsites, type, gamma_a, ratio, second_form, bounded,
                               geom, this, root, whole);
    }
    return below;
}

int TNode::new_Add_SNP_Mutation(const int& site, TNode*& mut_node, int a, int b) {
    if (site < 0) return a;
    base = nullptr;
    changes.clear();
    if (!states || states->size <= site) {
        if (!states) states = new (std::nothrow) myVectInt();
        if (!states || !states->resize(site + 1)) {
            delete states;
            states = nullptr;
            num_sites = 0;
            return 0;
        }
    }
    num_sites = 1;
    states->data[site] = a;
    if (!left || !right) return a;
    const int v = left == mut_node ? 1 : a;
    left->new_Add_SNP_Mutation(site, mut_node, v, b);
    const int r = left == mut_node ? b : v;
    const int w = right == mut_node ? 1 : r;
    right->new_Add_SNP_Mutation(site, mut_node, w, b);
    return right == mut_node ? b : w;
}

int TTree::getListofMatchingNodesNoRec(TNode* node, MY_TIArrayAsVector<TNode>& list,
                                       MY_TArrayAsVector<double>& weights, double& sum,
                                       const double& min_freq) {
    if (size == 0 || !node) return 0;
    // Preorder by the parent links: no recursion and no stack to allocate.
    TNode* x = node;
    while (x) {
        if (static_cast<double>(x->num_desc) / size >= min_freq) {
            const double len = x->ancestor ? x->ancestor->time - x->time : 0.0;
            list.Add(x);
            weights.Add(len);
            sum += len;
        }
        if (x->left) {
            x = x->left;
        } else if (x->right) {
            x = x->right;
        } else {
            // Climb until a node whose right subtree is still to be visited.
            TNode* next = nullptr;
            while (x != node) {
                TNode* up = x->ancestor;
                if (up->left == x && up->right) {
                    next = up->right;
                    break;
                }
                x = up;
            }
            x = next;
        }
    }
    return 1;
}

TNode* TTree::getRootNodeForMutation(int, const double& min_freq) {
    if (matchingNodes.count == 0 && root()) {
        matchingNodes.Reallocate(2 * size);
        nodeWeights.Reallocate(2 * size - 1);
        double sum = 0.0;
        getListofMatchingNodesNoRec(root(), matchingNodes, nodeWeights, sum, min_freq);
        if (sum != 0.0)
            for (int i = 0; i < nodeWeights.count; ++i) nodeWeights[i] /= sum;
    }
    int one = 1;
    const double u = ran3(&one);
    const int c = nodeWeights.count;
    if (c == 0 || matchingNodes.count == 0) return nullptr;
    double acc = 0.0;
    for (int i = 0; i < c && i < matchingNodes.count; ++i) {
        acc += nodeWeights[i];
        if (u <= acc) return matchingNodes[i];
    }
    return nullptr;
}

bool TNode::reset_site_counters(int sites, double gammaShape, double rateParam1,
                                double rateParam2) {
    if (hits.count > 0 && hits.count != sites) return false;
    if (hits.count == sites) {
        for (int i = 0; i < sites; ++i) hits.data[i] = 0;
    } else {
        for (int i = 0; i < sites; ++i) hits.Add(0);
    }
    if (gammaShape != 0) {
        if (mut_rates.count > 0)
            mut_rates.get_new_rates(sites, gammaShape, rateParam1, rateParam2);
        else
            mut_rates.build(sites, gammaShape, rateParam1, rateParam2);
    }
    return true;
}
