// Coalescent genealogies of simulated samples: the node and tree types, the
// Kingman, range-expansion and structured (island, hierarchical island)
// builders, mutations dropped on the branches, and the merging of the tips
// into haplotypes.
//
// Times run from the tips (0) to the root. In the unstructured builders a
// pair of lineages coalesces at rate 1, so one time unit is 2N generations:
// E[TMRCA] = 2(1 - 1/n) and E[total length] = 2 sum_{i<n} 1/i. In the
// structured builders one unit is deme_size generations.
//
// Every draw comes from the one ran3 stream, in a fixed order: a seed and a
// call sequence give the same genealogy on every platform.
#ifndef PELLISTRAD_DEMOGRAPHY_GENEALGY_H
#define PELLISTRAD_DEMOGRAPHY_GENEALGY_H

#include <cstdint>
#include <ostream>
#include <vector>

#include "core/arrays.h"
#include "core/mutation.h"
#include "core/recmat.h"
#include "demography/mut_type.h"

// Deme layout of the island builder.
enum migrationModel { kMigDemes = 0, kMigDemesSquared = 1 };

// A vector of site states.
class myVectInt {
public:
    int* data = nullptr;  // owned; null for size 0
    int size = 0;

    myVectInt() = default;
    explicit myVectInt(const int& size);  // contents undefined
    ~myVectInt() { delete[] data; }
    myVectInt(const myVectInt&) = delete;
    // Re-allocates when the sizes differ, then copies the values.
    myVectInt& operator=(const myVectInt& other);
    bool operator==(const myVectInt& other) const;
    // Makes room for exactly n states (contents undefined after a change).
    bool resize(int n);
};

class TNode {
public:
    double time = 0.0;                             // before the present; 0 for tips
    TNode* left = nullptr;                         // first child
    TNode* right = nullptr;                        // second child
    char* site_flags = nullptr;                    // owned, num_flags entries, all 1
    TNode* ancestor = nullptr;                     // parent; null for the root
    MY_TArrayAsVector<int>* left_desc = nullptr;   // owned; unused by the simulations
    MY_TArrayAsVector<int>* right_desc = nullptr;  // owned; unused by the simulations
    int num_desc = 0;                              // tips below (count_desc); 0 in tips
    myVectInt* states = nullptr;                   // owned; state at each site
    int num_sites = 0;                             // sites of the last sprinkling
    int num_mut = 0;                               // mutations on the branch above
    int spare1 = 0;                                // kept for copies; never read
    int spare2 = 0;
    int id = 0;          // node_count + 1 at construction
    int group = 0;       // group of demes of the tip (hierarchical model)
    char is_hapl = 1;    // first tip of its haplotype
    int hapl_count = 1;  // tips the haplotype stands for
    int num_flags = 1;
    int left_tips = 0;   // tips below left (count_desc)
    int right_tips = 0;  // tips below right (count_desc)
    // Sparse form, left below the root by add_mutations_sparse: the node's
    // states are those of `base` (the root's vector, not owned) changed at
    // the sites in `changes` (site, state pairs: the sites mutated on the way
    // from the root, back mutations included); `states`, if any, is then
    // stale. With a null base, `states` holds every site.
    const myVectInt* base = nullptr;
    std::vector<int> changes;

    // These statics live in genealogy_record (below).
    static MY_TArrayAsVector<int>& hits;  // mutations so far at each site; sized by the drivers
    static GammaRates& mut_rates;         // per-site relative rates under rate heterogeneity
    // Before mutations are placed on `sites` sites: the hit counters zeroed
    // (made the first time) and, with a gamma shape, the per-site rates drawn
    // anew. False, touching nothing, when counters of another length exist.
    static bool reset_site_counters(int sites, double gammaShape, double rateParam1,
                                    double rateParam2);
    static int& node_count;  // ids of new nodes; reset by the drivers
    static int& _tot_mut;    // mutations placed since the last reset
    static int& min_mic;     // bounds of the bounded stepwise model
    static int& max_mic;

    TNode();
    ~TNode();
    TNode(const TNode&) = delete;
    // Deep copy of every field but the flag array (and num_flags, its
    // length): the descendant lists and the states are duplicated, the links
    // copied as they are (into the other node's tree; not owned). States in
    // the sparse form are written out whole, base left null, so that the
    // copy never reads another tree's root vector; this node's own vector
    // object is kept, so that nodes reading it in the sparse form never read
    // a freed one (a source without states leaves it as it was, contents
    // too). Out of memory: reported (MEMORY), this node left as it was.
    TNode& operator=(const TNode& other);

    // Back to a fresh tip, keeping the allocated state vector (num_sites 0).
    void reset();

    // States in either form: whether there are any, the state at one site
    // (0 <= site < num_sites), and the first `count` of them (at most the
    // vector's length) into out.
    bool has_states() const { return base || states; }
    int state_at(int site) const;
    void copy_states(int* out, int count) const;

    // Counts the tips below, setting left_tips, right_tips and num_desc on the
    // way; 1 for a tip.
    int count_desc();

    // Gives this node its states (from its ancestor, or root states), applies
    // nmut mutations for the branch above it, then does the same for its
    // children with Poisson(branch length * mu) mutations each. Returns the
    // mutations drawn for the branches below (not nmut). Call on the root with
    // nmut 0 after sizing TNode::hits to nsites; a smaller hits vector (or,
    // with |gamma_a| >= 1e-7, fewer rates than sites) is refused with 0.
    // Sites: the first nsites mutations take sites 0, 1, ... in order.
    int add_mutations(const double& mu, int* seed, const int& nmut, const int& nsites,
                      const Mut_Type& type, const double& gamma_a, const double& ratio);
    // The same with sites drawn uniformly (or scanned from the last site under
    // rate heterogeneity), and for the stepwise model the bound flag and a
    // generalized-step parameter (geom > 0: 1 + geometric(geom) steps in a
    // random direction before the ordinary step).
    int add_mutations(const double& mu, int* seed, const int& nmut, const int& nsites,
                      const Mut_Type& type, const double& gamma_a, const double& ratio,
                      const int& bounded, double geom);
    // The first form with nmut 0, leaving every node below this one in the
    // sparse form: for the simulations that read the tips at the sites that
    // were hit (TTree::load_tip_sites) and never copy whole vectors down the
    // genealogy. The draws are those of the first form.
    int add_mutations_sparse(const double& mu, int* seed, const int& nsites, const Mut_Type& type,
                             const double& gamma_a, const double& ratio);

    // Writes the one SNP at `site`: 1 in mut_node and below it, a elsewhere.
    // Call on the root with a = b = the ancestral value.
    int new_Add_SNP_Mutation(const int& site, TNode*& mut_node, int a, int b);

    // left_desc and right_desc: the ids of the tips below the left and the
    // right child, left to right (a tip lists its own id in left_desc). 1, or
    // 0 when memory runs out (reported; the former lists stay).
    int build_lists_of_descendent_nodes();
    // Reads one character from the standard input; prints nothing.
    void print_info() const;

    // Adds, for every internal node below, left_tips * right_tips * 2 * time to
    // S and left_tips * right_tips * 4 * time^2 to Q (after count_desc).
    void compute_moments_of_pairwise_divergence(double& S, double& Q);

private:
    // The one recursion of every form. `root` is the vector of the node the
    // call started on; nodes below it keep changes against it, or with
    // `whole` copy their parent's whole vector.
    int mutate(const double& mu, int* seed, const int& nmut, const int& nsites,
               const Mut_Type& type, const double& gamma_a, const double& ratio, bool second_form,
               const int& bounded, double geom, const TNode* parent, const myVectInt* root,
               bool whole);
};

std::ostream& operator<<(std::ostream& os, const TNode& node);

// List of the lineages of a genealogy under construction.
class TListNode {
public:
    int size = 0;             // lineages in use
    TNode** items = nullptr;  // owned
    int capacity = 0;

    TListNode() = default;
    // size entries pointing at nodes[0 .. size-1], each reset to a tip; nothing
    // when nodes is null.
    TListNode(int size, TNode* nodes);
    ~TListNode() { delete[] items; }
    TListNode(const TListNode&) = delete;
    TListNode& operator=(const TListNode&) = delete;

    // n empty entries; 0 (items null, capacity 0) when memory runs out.
    int allocate_list(int n);
    // Points the first n entries at nodes[0 .. n-1] and makes them tips,
    // without allocating; false when n exceeds the capacity.
    bool fill(int n, TNode* nodes);
};

class TTree {
public:
    int size = 0;            // tips
    TNode* nodes = nullptr;  // owned; tips, then internal nodes in creation order, root last
    int node_array = 1;
    double mean_div = 0.0;  // compute_moments_of_coalescence_times
    double sd_div = 0.0;

    // Structured coalescent (time in deme_size generations).
    double mig_rate = 0.0;  // per lineage and generation
    int num_demes = 0;
    int num_samples = 0;           // samples placed into demes
    double deme_size = 0.0;        // 1000 in every structured simulation
    int* deme_lineages = nullptr;  // owned; lineages of each deme
    int* occupied = nullptr;       // owned; demes holding lineages, first num_occupied entries
    int num_occupied = 0;
    MY_TIArrayAsVector<TNode>* demes = nullptr;  // owned lists; their entries point into nodes
    RectMat* mig_matrix = nullptr;               // owned; never built
    int lineages_left = 0;
    double coal_rate = 0.0;            // sum over demes of k(k-1)/2
    double total_mig_rate = 0.0;       // lineages_left * mig_rate * deme_size
    double* deme_coal_rate = nullptr;  // owned
    int* group_lineages = nullptr;     // owned; not kept (no decision reads it)
    int num_groups = 1;
    int demes_per_group = 0;
    int** group_demes = nullptr;  // owned; deme indices of each group

    // In genealogy_record (below).
    static MY_TIArrayAsVector<TNode>& matchingNodes;  // branches eligible for a SNP
    static MY_TArrayAsVector<double>& nodeWeights;    // their relative lengths

    TTree();
    // An empty tree (size 0) holding 2n nodes; out of memory (or more nodes
    // than an int counts) reported (MEMORY), no nodes.
    explicit TTree(int n);
    ~TTree();
    TTree(const TTree&) = delete;
    TTree& operator=(const TTree&) = delete;

    // Room for a genealogy of n tips; sets size and lineages_left to n. The
    // node array is kept (nodes reset to tips) when it is large enough, so a
    // replicate loop allocates nothing. 0 when n is negative or too large, or
    // memory runs out.
    int allocate_tree(const int& n);
    // Nodes allocated (at least 2 * size - 1 once allocate_tree succeeded).
    int node_capacity() const { return num_nodes_; }
    // Node 2 * size - 2; null without nodes for size tips.
    TNode* root() {
        return size > 0 && 2LL * size - 1 <= num_nodes_ ? &nodes[2 * size - 2] : nullptr;
    }
    // The most tips a genealogy can have: its 2n - 1 nodes stay an int with
    // room to spare for index arithmetic.
    static constexpr long long max_tips() { return 536870911; }

    // Kingman genealogy of `size` tips on the allocated nodes; 1, or 0 (ERROR)
    // when size is negative or beyond the allocated nodes.
    int build_tree();
    // Genealogy under a range expansion at time T with migration parameter M;
    // 1, or 0 (ERROR) for T < 0, M < 0 or a size beyond the allocated nodes.
    int build_tree_range_exp(const double& T, const double& M);
    // Internal nodes older than t get t + f * (time - t); 1, or 0 (ERROR) for
    // t < 0 or f <= 0.
    int bottleneck(double t, double f);
    // Internal node times times g; 1, or 0 (ERROR) for g <= 0.
    int scale_to_num_generations(const long long& g);

    // Marks the distinct haplotypes among tips first .. first + count - 1: the
    // first tip of each set of tips with equal states keeps is_hapl and gets
    // the set's size in hapl_count, the others get is_hapl 0. Sort-based, no
    // allocation after allocate_tree.
    int compute_hapl_freq();
    int compute_hapl_freq(int first, int count);
    // The same over the layout that load_tip_sites(first, count) has just
    // made and returned `loaded` for, so that a reader of the layout and the
    // haplotypes lay the tips out once.
    int compute_hapl_freq_of_layout(int first, int count, bool loaded);

    // The tips first .. first + count - 1 at the sites where they can differ,
    // into tip_sites (ascending) and tip_site_states (one row of
    // tip_sites.size() states per tip): the sites changed in any tip when all
    // are in the sparse form over one root (the other sites hold the root's
    // state in every tip), else every site. False, both emptied, when a tip
    // has no states or the tips' site counts differ.
    bool load_tip_sites(int first, int count);
    std::vector<int> tip_sites;
    std::vector<int> tip_site_states;

    // A mutation of the last sprinkling: its site, the tips below its
    // branch, the site's state at the root and the state it gave.
    struct SiteMutation {
        int site;
        int tips;
        int from;
        int to;
    };
    // The tips read from the genealogy itself, in O(nodes + mutations),
    // when it was sprinkled in the sparse form (add_mutations_sparse on the
    // root) and every mutation hit a site that no other mutation hit and
    // changed its state (the common case while mutations are far fewer than
    // sites): its mutations in ascending order of site into site_mutations
    // and true. Two tips then differ exactly at the sites mutated on the
    // path between them, so with `haplotypes` the tips joined by
    // mutation-free branches are one haplotype: marked as compute_hapl_freq()
    // marks them, their number in branch_haplotypes. False otherwise (a site
    // hit twice, another form, a malformed tree), the marks untouched: the
    // tips are then laid out. Read it before the genealogy is built anew:
    // the builders keep the nodes' changes of the last sprinkling.
    bool read_branch_mutations(bool haplotypes);
    std::vector<SiteMutation> site_mutations;
    int branch_haplotypes = 0;

    // Mean (mean_div) and standard deviation (sd_div) over pairs of tips of
    // the divergence 2 * TMRCA of the pair; 0 for fewer than 2 tips.
    int compute_moments_of_coalescence_times();

    // 0 for every tree: no caller measures the length through it.
    double total_length() const { return 0; }
    // Reads one character from the standard input; prints nothing.
    void print_nodes() const;

    // One line per distinct haplotype (letters A G C T under the DNA model,
    // states separated by blanks otherwise), then "\n".
    void print_sequences(std::ostream& os, const Mut_Type& type);

    // --- single SNP -----------------------------------------------------------
    // Node above whose branch a SNP goes, drawn in proportion to branch length
    // among the nodes with at least min_freq * size tips below (count_desc
    // first); null when none. The list is rebuilt only when matchingNodes is
    // empty. The int is unused.
    TNode* getRootNodeForMutation(int, const double& min_freq);
    int getListofMatchingNodesNoRec(TNode* node, MY_TIArrayAsVector<TNode>& list,
                                    MY_TArrayAsVector<double>& weights, double& sum,
                                    const double& min_freq);

    // --- structured coalescent --------------------------------------------------
    // Island model: num_samples samples of sizes[j] gene copies (tips in sample
    // order), each in its own random deme among D demes (samples + 20 when
    // there are more samples than demes), migration from the target fst.
    // theta is not read. False when the settings are refused (ERROR) or when D
    // or fst is 0 (message to the log).
    bool build_tree_struct_pop(const int* sizes, int num_samples, const double& theta,
                               const double& fst, int D);
    // Hierarchical island model: the structure's groups in order, group j
    // holding group_counts[j] samples whose sizes follow one another in
    // `sizes` (tips in that order), in n_groups groups of demes_per_grp demes.
    // theta is not read. False when the settings are refused (ERROR) or a
    // migration rate derived from fst and fct lies outside (0, 1).
    bool build_tree_struct_pop(const int* sizes, const int* group_counts, int num_struct_groups,
                               const double& theta, const double& fst, const double& fct,
                               int demes_per_grp, int n_groups);
    // Empties every deme between two simulations; returns num_demes.
    int cleanDemes();

    // Checks run by the builders; callers run them once before their first
    // replicate. Each logs an ERROR and returns false for settings that no
    // simulation can use.
    static bool check_sample_size(long long n, const char* where);
    static bool check_expansion(const double& t, const double& ratio, const long long& generations);
    static bool check_range_expansion(const double& T, const double& M,
                                      const long long& generations);
    static bool check_island(const int* sizes, int num_samples, const double& fst, int D);
    static bool check_hierarchical(const int* sizes, const int* group_counts, int num_struct_groups,
                                   const double& fst, const double& fct, int demes_per_grp,
                                   int n_groups);

    // Steps of the structured builders.
    void createDemes(migrationModel model, const int& D);
    void createDemes(migrationModel model, int demes_per_grp, int n_groups);
    int createInitialNodes(const int* sizes, int num_samples);
    int createInitialNodes(const int* sizes, const int* group_counts, int num_struct_groups,
                           int demes_per_grp, int n_groups);
    void coalesceWithinAPop(const double& t);
    void sendMigrant();
    void sendMigrant2Levels(int demes_per_grp, int n_groups, double m1, double m2);

private:
    int num_nodes_ = 0;              // nodes allocated
    TListNode active_;               // lineage scratch of the unstructured builders
    TListNode parked_;               // emigrants of the range expansion
    int* order_ = nullptr;           // owned; tip scratch of compute_hapl_freq
    std::uint64_t* keys_ = nullptr;  // owned; state hashes of compute_hapl_freq
    std::vector<int> column_;        // load_tip_sites: column of each site, -1 elsewhere
    std::vector<int> walk_;          // read_branch_mutations: kWalkFields per node
    int deme_slots_ = 0;             // deme structures allocated
    int group_slots_ = 0;            // rows of group_demes allocated
    int* free_demes_ = nullptr;      // owned; free-deme scratch of the placement

    void delete_demes();
    void make_demes(int n);
    void coalesce(TListNode& list, int k, TNode* parent);
    int take_migrant(int& from);
    void land_migrant(TNode* migrant, int from, int to);
    void place_sample(int deme, int first_tip, int n);
    void run_struct_events(bool two_levels, int b, int g, double m1, double m2);
};

// A tree with a debugging builder; no analysis uses it.
class TGenealogy : public TTree {
public:
    // Allocates and builds a Kingman genealogy of n tips and applies
    // bottleneck(time, factor), noting each step on the run-message stream,
    // then reads one character from the standard input. 1, or 0 when the
    // tree cannot be made or the bottleneck is refused.
    int build_genealogy(int n, double factor, double time);
};

// The simulators' shared state, reached through the statics of TNode and
// TTree: the per-site mutation counters and rates, the node numbering, the
// microsatellite bounds and the list of branches eligible for a SNP.
struct GenealogyRecord {
    MY_TArrayAsVector<int> hits{0, 100};
    GammaRates mut_rates;
    int node_count = 0;
    int _tot_mut = 0;
    int min_mic = 0;
    int max_mic = 0;
    MY_TIArrayAsVector<TNode> matchingNodes{0, 10};  // holds nodes of a tree, owns none
    MY_TArrayAsVector<double> nodeWeights{0, 10};

    // Back to the state at start: no counters, no rates, no listed branches.
    void reset();
};

extern GenealogyRecord genealogy_record;

#endif
