// The structured coalescent: samples placed into demes, then coalescences
// within demes and migrations between them until one lineage is left.
// Time is in units of deme_size generations.
#include <climits>
#include <cmath>
#include <new>

#include "core/errors.h"
#include "core/messages.h"
#include "core/random.h"
#include "demography/genealgy.h"

namespace {

// Deme arrays are sized from settings: bound them before allocating.
constexpr long long kMaxDemes = 1LL << 24;

inline double draw() {
    int one = 1;
    return ran3(&one);
}
inline int draw_index(int k) { return static_cast<int>(draw() * k); }

inline double pair_rate(int k) { return static_cast<double>(k) * (k - 1) / 2.0; }

void refuse(const char* where, int index, const char* detail) {
    E.error(ERROR, my_string(where), index);
    *_AOS_ << "\t" << where << ": " << detail << "\n";
}

// Writes node at position pos of a deme list whose first pos entries are in
// use; the list grows through Add, never through an index past its storage.
void put(MY_TIArrayAsVector<TNode>& list, int pos, TNode* node) {
    // Departures lower deme_lineages but not list.count, so entries past the live ones are stale
    // and may be overwritten. Callers pass the live length as pos; Add is then reached only when
    // pos equals count, and the node lands at pos.
    if (pos < list.count)
        list.data[pos] = node;
    else
        list.Add(node);
}

bool sizes_valid(const int* sizes, int num_samples, const char* where) {
    if (num_samples < 0 || (num_samples > 0 && !sizes)) {
        refuse(where, kMsgInvalidDataOrOutput, "invalid number of samples");
        return false;
    }
    long long total = 0;
    for (int j = 0; j < num_samples; ++j) {
        if (sizes[j] <= 0) {
            refuse(where, kMsgInvalidDataOrOutput, "a sample has no gene copy");
            return false;
        }
        total += sizes[j];
    }
    return TTree::check_sample_size(total, where);
}

}  // namespace

// --- deme structures ---------------------------------------------------------------

void TTree::delete_demes() {
    delete[] demes;
    delete[] deme_lineages;
    delete[] occupied;
    delete[] deme_coal_rate;
    delete[] free_demes_;
    delete[] group_lineages;
    if (group_demes)
        for (int j = 0; j < group_slots_; ++j) delete[] group_demes[j];
    delete[] group_demes;
    demes = nullptr;
    deme_lineages = occupied = free_demes_ = group_lineages = nullptr;
    deme_coal_rate = nullptr;
    group_demes = nullptr;
    deme_slots_ = group_slots_ = 0;
    num_occupied = 0;
}

void TTree::make_demes(int n) {
    delete_demes();
    if (n <= 0) return;
    demes = new MY_TIArrayAsVector<TNode>[static_cast<std::size_t>(n)];
    // The lists point at elements of the tree's own nodes array, so they must not delete them.
    for (int d = 0; d < n; ++d) demes[d].ownsItems = 0;
    deme_lineages = new int[static_cast<std::size_t>(n)]();
    occupied = new int[static_cast<std::size_t>(n)]();
    deme_coal_rate = new double[static_cast<std::size_t>(n)]();
    free_demes_ = new int[static_cast<std::size_t>(n)]();
    deme_slots_ = n;
}

// D = 0 changes nothing, not even an older layout. In the squared model D = 3 gives 9 demes; a
// number above kMaxDemes, such as 5000 squared = 25000000, becomes 0 and leaves no layout.
void TTree::createDemes(migrationModel model, const int& D) {
    if (D == 0) return;
    long long n = 0;
    if (model == kMigDemes)
        n = D;
    else if (model == kMigDemesSquared)
        n = static_cast<long long>(D) * D;
    if (n <= 0 || n > kMaxDemes) n = 0;
    num_demes = static_cast<int>(n);
    make_demes(num_demes);
}

void TTree::createDemes(migrationModel, int b, int g) {
    demes_per_group = b;
    if (b <= 0 || g <= 0) return;
    const long long n = static_cast<long long>(b) * g;
    if (n > kMaxDemes) return;
    num_demes = static_cast<int>(n);
    make_demes(num_demes);
    group_demes = new int*[static_cast<std::size_t>(g)];
    for (int j = 0; j < g; ++j) {
        group_demes[j] = new int[static_cast<std::size_t>(b)];
        // Deme x of group j has index j * b + x, so with b = 10 group 2 holds demes 20 .. 29.
        // sendMigrant2Levels inverts this with d / b and d % b, so the two must change together.
        for (int x = 0; x < b; ++x) group_demes[j][x] = j * b + x;
    }
    group_slots_ = g;
}

int TTree::cleanDemes() {
    num_occupied = 0;
    for (int d = 0; d < deme_slots_; ++d) {
        deme_lineages[d] = 0;
        occupied[d] = -1;
        deme_coal_rate[d] = 0.0;
        demes[d].count = 0;
    }
    coal_rate = 0.0;
    return num_demes;
}

// The deme must be empty, since it is added to occupied without a search; both callers ensure that
// by calling cleanDemes first and drawing demes without replacement.
void TTree::place_sample(int deme, int first_tip, int n) {
    occupied[num_occupied++] = deme;
    deme_lineages[deme] = n;
    for (int i = 0; i < n; ++i) put(demes[deme], i, &nodes[first_tip + i]);
    deme_coal_rate[deme] = deme_size == 0.0 ? 0.0 : pair_rate(n);
    coal_rate += deme_coal_rate[deme];
}

int TTree::createInitialNodes(const int* sizes, int S) {
    num_samples = S;
    // Each sample needs a deme of its own, so 30 samples asked into 10 demes get 50. The island
    // build then works out its migration rate from this enlarged number.
    if (S > num_demes) num_demes = S + 20;
    // A layout left from a simulation with another number of demes is
    // rebuilt rather than walked past its end.
    if (!occupied || deme_slots_ != num_demes || group_demes) createDemes(kMigDemes, num_demes);
    if (deme_slots_ != num_demes) return 0;
    cleanDemes();
    int f = num_demes;
    for (int d = 0; d < f; ++d) free_demes_[d] = d;
    long long total = 0;
    for (int j = 0; j < S; ++j) total += sizes[j];
    if (!allocate_tree(static_cast<int>(total))) return 0;
    coal_rate = 0.0;
    int tip = 0;
    for (int j = 0; j < S; ++j) {
        const int i = draw_index(f);
        place_sample(free_demes_[i], tip, sizes[j]);
        tip += sizes[j];
        // The last free deme fills the gap and the list shrinks, so no deme is drawn twice: from 0
        // 1 2 3, drawing 1 leaves 0 3 2.
        free_demes_[i] = free_demes_[f - 1];
        --f;
    }
    return 1;
}

int TTree::createInitialNodes(const int* sizes, const int* group_counts, int num_struct_groups,
                              int b, int g) {
    demes_per_group = b;
    int count = 0;
    for (int j = 0; j < num_struct_groups; ++j) count += group_counts[j];
    num_samples = count;
    const long long layout = static_cast<long long>(b) * g;
    num_demes = count > layout ? count + 20 : static_cast<int>(layout);
    // group_slots_ is compared as well because equal totals can hide different layouts: 20 demes
    // are 2 groups of 10 or 4 groups of 5.
    if (!occupied || !group_demes || deme_slots_ != num_demes || group_slots_ != g)
        createDemes(kMigDemes, b, g);
    if (deme_slots_ != num_demes || group_slots_ < num_struct_groups) return 0;
    cleanDemes();
    if (num_struct_groups == 0) {
        coal_rate = 0.0;
        return allocate_tree(0);
    }
    long long total = 0;
    for (int s = 0; s < count; ++s) total += sizes[s];
    if (!allocate_tree(static_cast<int>(total))) return 0;
    coal_rate = 0.0;
    int tip = 0;
    int sample = 0;
    for (int j = 0; j < num_struct_groups; ++j) {
        int f = b;
        // The free list starts over for each group and holds positions inside the group, not deme
        // indices. A group can therefore take at most b samples, which check_hierarchical
        // enforces.
        for (int x = 0; x < b; ++x) free_demes_[x] = x;
        for (int k = 0; k < group_counts[j]; ++k, ++sample) {
            const int i = draw_index(f);
            const int n = sizes[sample];
            place_sample(group_demes[j][free_demes_[i]], tip, n);
            for (int t = 0; t < n; ++t) nodes[tip + t].group = j;
            tip += n;
            free_demes_[i] = free_demes_[f - 1];
            --f;
        }
    }
    return 1;
}

// --- events -------------------------------------------------------------------------

void TTree::coalesceWithinAPop(const double& t) {
    // Picks a deme with probability proportional to its pair rate: with rates 3 and 1, a target of
    // 3.2 passes over the first deme and stops at the second, where the sum is 4.
    const double target = draw() * coal_rate;
    int d = -1;
    int last_ok = -1;
    double running = 0.0;
    for (int o = 0; o < num_occupied; ++o) {
        const int c = occupied[o];
        running += deme_coal_rate[c];
        // A lone lineage has rate 0, yet a target of 0 would match it; this test keeps such a deme
        // from being chosen.
        if (deme_lineages[c] >= 2) {
            last_ok = c;
            if (running >= target) {
                d = c;
                break;
            }
        }
    }
    // Rounding can leave the target above the final sum: take the last deme
    // that can coalesce.
    if (d < 0) d = last_ok;
    if (d < 0) return;
    MY_TIArrayAsVector<TNode>& L = demes[d];
    const int k = deme_lineages[d];
    // Inner nodes follow the tips in order. With size = 5 and lineages_left falling from 5 to 2,
    // the index runs 5, 6, 7, 8, so the node must be taken before the decrement.
    TNode* x = &nodes[2 * size - lineages_left];
    x->time = t;
    const int i = draw_index(k);
    x->left = L.data[i];
    x->left->ancestor = x;
    // Moving the last lineage into the gap leaves k - 1 live entries without the first partner, so
    // the second draw cannot return it. The new node then takes the second partner's place.
    L.data[i] = L.data[k - 1];
    const int j = draw_index(k - 1);
    x->right = L.data[j];
    x->right->ancestor = x;
    L.data[j] = x;
    x->ancestor = nullptr;
    --lineages_left;
    --deme_lineages[d];
    coal_rate += deme_coal_rate[d] = pair_rate(k - 1);
    coal_rate -= pair_rate(k);
    // Only a coalescence changes the number of lineages, so migrations leave this total as it is.
    total_mig_rate = lineages_left * mig_rate * deme_size;
}

// Draws the migrant: returns its position in its deme, the deme in `from`.
int TTree::take_migrant(int& from) {
    // One draw picks among the lineages of all demes, and subtracting deme sizes turns it into a
    // position: with 3 and 2 lineages, 4 becomes position 1 of the second deme. If the draw runs
    // past the counts, -1 tells the caller to move nothing.
    int c = draw_index(lineages_left);
    from = -1;
    for (int o = 0; o < num_occupied; ++o) {
        const int d = occupied[o];
        if (c < deme_lineages[d]) {
            from = d;
            return c;
        }
        c -= deme_lineages[d];
    }
    return -1;
}

// The caller must already have taken the migrant out of its list and lowered deme_lineages[d], and
// e must differ from d.
void TTree::land_migrant(TNode* migrant, int d, int e) {
    const int kd = deme_lineages[d] + 1;  // before the departure
    if (deme_lineages[d] == 0) {
        for (int o = 0; o < num_occupied; ++o)
            if (occupied[o] == d) {
                occupied[o] = occupied[--num_occupied];
                break;
            }
    }
    const int ke = deme_lineages[e];
    put(demes[e], ke, migrant);
    ++deme_lineages[e];
    if (ke == 0) occupied[num_occupied++] = e;
    // Takes out both old rates, then adds both new ones: a move from a deme of 4 lineages to a
    // deme of 1 replaces 6 + 0 by 3 + 1, so coal_rate falls by 2.
    coal_rate -= pair_rate(kd) + pair_rate(ke);
    deme_coal_rate[d] = pair_rate(kd - 1);
    deme_coal_rate[e] = pair_rate(ke + 1);
    coal_rate += deme_coal_rate[d] + deme_coal_rate[e];
}

void TTree::sendMigrant() {
    if (num_demes < 2) return;  // nowhere to go
    int d;
    const int pos = take_migrant(d);
    if (pos < 0) return;
    MY_TIArrayAsVector<TNode>& L = demes[d];
    TNode* migrant = L.data[pos];
    L.data[pos] = L.data[deme_lineages[d] - 1];
    --deme_lineages[d];
    int e;
    do e = draw_index(num_demes);
    while (e == d);
    land_migrant(migrant, d, e);
}

void TTree::sendMigrant2Levels(int b, int g, double m1, double m2) {
    if (m1 + m2 == 0.0) return;
    // m1 is the rate within a group, m2 the rate between groups: with 0.003 and 0.001, a draw
    // above 0.75 sends the migrant to another group.
    const bool between = draw() >= m1 / (m1 + m2);
    // Without a second group or a second deme the loops below would not end.
    if ((between && g < 2) || (!between && b < 2)) return;
    int d;
    const int pos = take_migrant(d);
    if (pos < 0) return;
    MY_TIArrayAsVector<TNode>& L = demes[d];
    TNode* migrant = L.data[pos];
    L.data[pos] = L.data[deme_lineages[d] - 1];
    --deme_lineages[d];
    const int G = d / b;
    int e;
    if (between) {
        int h;
        do h = draw_index(g);
        while (h == G);
        e = group_demes[h][draw_index(b)];
        migrant->group = h;
    } else {
        int x;
        do x = draw_index(b);
        while (x == d % b);
        e = group_demes[G][x];
    }
    land_migrant(migrant, d, e);
}

void TTree::run_struct_events(bool two_levels, int b, int g, double m1, double m2) {
    double t = 0.0;
    double R = coal_rate + total_mig_rate;
    // A total rate that falls to 0 (lineages alone in their demes without
    // migration) leaves the tree unfinished, as when it is 0 from the start.
    while (R > 0.0 && lineages_left > 1) {
        // The wait for the next event of either kind is exponential with rate R; 1 - draw() keeps
        // a draw of 0 out of the logarithm. A second draw picks the kind: with coal_rate 4 and R
        // 16, 0.2 gives 3.2 and a coalescence, 0.3 gives 4.8 and a migration.
        t -= std::log(1.0 - draw()) / R;
        if (coal_rate > draw() * R)
            coalesceWithinAPop(t);
        else if (two_levels)
            sendMigrant2Levels(b, g, m1, m2);
        else
            sendMigrant();
        R = coal_rate + total_mig_rate;
    }
}

// --- builders ----------------------------------------------------------------------------

bool TTree::check_island(const int* sizes, int num_samples, const double& fst, int D) {
    const char* where = "TTree::build_tree_struct_pop()";
    if (!sizes_valid(sizes, num_samples, where)) return false;
    if (D < 0 || D > kMaxDemes) {
        refuse(where, kMsgCannotComputeStructure, "invalid number of demes");
        return false;
    }
    if (!(fst >= 0.0 && fst <= 1.0)) {
        refuse(where, kMsgInvalidDataOrOutput, "FST outside [0, 1]");
        return false;
    }
    return true;
}

bool TTree::check_hierarchical(const int* sizes, const int* group_counts, int num_struct_groups,
                               const double& fst, const double& fct, int b, int g) {
    const char* where = "TTree::build_tree_struct_pop()";
    if (num_struct_groups < 0 || (num_struct_groups > 0 && !group_counts)) {
        refuse(where, kMsgCannotComputeStructure, "invalid number of groups");
        return false;
    }
    long long count = 0;
    for (int j = 0; j < num_struct_groups; ++j) {
        if (group_counts[j] < 0) {
            refuse(where, kMsgCannotComputeStructure, "invalid number of samples in a group");
            return false;
        }
        count += group_counts[j];
    }
    // count tells how many entries of sizes are read, so the group counts are checked first, and
    // the cast waits for the INT_MAX test.
    if (count > INT_MAX || !sizes_valid(sizes, static_cast<int>(count), where)) return false;
    if (b < 0 || g < 0 || static_cast<long long>(b) * g > kMaxDemes) {
        refuse(where, kMsgCannotComputeStructure, "invalid number of demes or groups");
        return false;
    }
    if (num_struct_groups > g) {
        refuse(where, kMsgCannotComputeStructure,
               "more groups in the structure than simulated groups");
        return false;
    }
    for (int j = 0; j < num_struct_groups; ++j)
        if (group_counts[j] > b) {
            refuse(where, kMsgCannotComputeStructure,
                   "a group has more samples than demes per group");
            return false;
        }
    if (count > static_cast<long long>(b) * g) {
        refuse(where, kMsgCannotComputeStructure, "more samples than demes");
        return false;
    }
    if (!(fst >= 0.0 && fst <= 1.0) || !(fct >= 0.0 && fct <= 1.0)) {
        refuse(where, kMsgInvalidDataOrOutput, "FST or FCT outside [0, 1]");
        return false;
    }
    return true;
}

bool TTree::build_tree_struct_pop(const int* sizes, int S, const double&, const double& fst,
                                  int D) {
    if (!check_island(sizes, S, fst, D)) return false;
    deme_size = 1000;
    num_demes = D;
    TNode::node_count = 0;
    TNode::_tot_mut = 0;
    TNode::hits.count = 0;
    const bool placed = createInitialNodes(sizes, S) != 0;
    if (!placed || num_demes == 0 || fst == 0.0) {
        *_AOS_ << "\tTTree::build_tree_struct_pop(): unable to build Tree\n";
        return false;
    }
    // Solves 1/FST - 1 = 2 N m D / (D - 1) for m, with N = deme_size and D = num_demes: FST 0.2
    // and 10 demes give 4 * 9 / 20000 = 0.0018. FST 0 would divide by zero, hence the refusal
    // above. FST 1 gives m = 0, so lineages in different demes never meet.
    const double m = (1.0 / fst - 1.0) * (num_demes - 1) / (2.0 * deme_size * num_demes);
    mig_rate = m;
    total_mig_rate = deme_size * m * size;
    run_struct_events(false, 0, 0, 0.0, 0.0);
    return true;
}

bool TTree::build_tree_struct_pop(const int* sizes, const int* group_counts, int num_struct_groups,
                                  const double&, const double& fst, const double& fct, int b,
                                  int g) {
    if (!check_hierarchical(sizes, group_counts, num_struct_groups, fst, fct, b, g)) return false;
    deme_size = 1000;
    TNode::node_count = 0;
    TNode::_tot_mut = 0;
    TNode::hits.count = 0;
    if (!createInitialNodes(sizes, group_counts, num_struct_groups, b, g)) return false;
    num_groups = g;
    double m1 = 0.0;
    double fsc = 0.0;
    if (fct != 1.0) {
        // From (1 - FST) = (1 - FSC)(1 - FCT): FST 0.28 and FCT 0.1 give 0.2, and with b = 10 m1
        // is 9 * 4 / 20000 = 0.0018. An FST below FCT makes fsc negative and m1 no longer
        // positive, which the test further down refuses.
        fsc = 1.0 - (1.0 - fst) / (1.0 - fct);
        if (fsc != 0.0 && b != 0) m1 = (b - 1) * (1.0 / fsc - 1.0) / (2.0 * b * deme_size);
    }
    // A zero denominator (one deme per group, fct 0, one group) gives no
    // admissible rate.
    const double denom = (b - 1) * fct * g;
    // With the same values and g = 5 this is 0.2 * 0.9 * 4 * 0.0018 / 4.5 = 0.000288.
    const double m2 = denom != 0.0 ? fsc * (1.0 - fct) * (g - 1) * m1 / denom : 0.0;
    mig_rate = m1 + m2;
    // Reached after the tips were placed, so a refusal here leaves a tree of unjoined tips behind.
    // Written as a negated range, the test turns down NaN as well as a zero rate.
    if (!(m1 > 0.0 && m1 < 1.0 && m2 > 0.0 && m2 < 1.0)) return false;
    total_mig_rate = (m1 + m2) * size * deme_size;
    run_struct_events(true, b, g, m1, m2);
    return true;
}
