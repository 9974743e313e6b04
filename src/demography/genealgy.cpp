/*
 * Builds random coalescent genealogies and reads haplotypes and divergence off them. A TTree keeps
 * its tips in nodes[0] to nodes[size - 1] and the joins after them in order of age, so the root
 * lies at 2 * size - 2. allocate_tree must come first, then build_tree or build_tree_range_exp,
 * whose times bottleneck and scale_to_num_generations rewrite. Once nodes carry states,
 * compute_hapl_freq groups equal tips by comparing them, while read_branch_mutations gets the same
 * groups from the mutations on the branches. Both share column_ as scratch and leave it filled
 * with -1.
 */
#include "demography/genealgy.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <new>

#include "core/counts.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/random.h"

namespace {

constexpr long long kMaxTips = TTree::max_tips();
// With a 32-bit int the limit is 536870911 tips, hence at most 1073741821 nodes.
static_assert(TTree::max_tips() == INT_MAX / 4, "2n - 1 nodes and their indices stay an int");
static_assert(static_cast<double>(TTree::max_tips()) == kMaxGeneCopies,
              "a sample read is one a genealogy holds");

// Index drawn in [0, k): the product truncated toward zero.
inline int draw_index(int k) {
    // The result stays below k as long as the draw stays below 1: a draw of 0.73 with k = 5 gives
    // 3.65, so index 3.
    int one = 1;
    return static_cast<int>(ran3_inline(&one) * k);
}

inline double draw() {
    int one = 1;
    return ran3_inline(&one);
}

void refuse(const char* where, const char* detail) {
    // The detail follows E.error, so it reaches the log when that call returns.
    E.error(ERROR, my_string(where), kMsgInvalidDataOrOutput);
    *_AOS_ << "\t" << where << ": " << detail << "\n";
}

}  // namespace

// --- myVectInt -----------------------------------------------------------------

myVectInt::myVectInt(const int& n) {
    if (n <= 0) return;
    data = new (std::nothrow) int[static_cast<std::size_t>(n)];
    if (!data) {
        E.error(MEMORY, my_string("myIntVect::myIntVect(const int& size) {"), kMsgNotEnoughMemory);
        return;
    }
    // Set last, so that a failed allocation does not leave a size without an array behind it.
    size = n;
}

bool myVectInt::resize(int n) {
    // An unchanged size keeps the array and its contents. Any other size loses them, and the new
    // ints are uninitialized. After a failure the vector is empty, with null data and size 0, not
    // half changed.
    if (n == size) return true;
    delete[] data;
    data = nullptr;
    size = 0;
    if (n <= 0) return true;
    data = new (std::nothrow) int[static_cast<std::size_t>(n)];
    if (!data) return false;
    size = n;
    return true;
}

myVectInt& myVectInt::operator=(const myVectInt& other) {
    if (this == &other) return *this;
    if (!resize(other.size)) {
        E.error(MEMORY, my_string("myVectInt& myVectInt::operator=()"), kMsgNotEnoughMemory);
        return *this;
    }
    if (size > 0) std::memcpy(data, other.data, sizeof(int) * static_cast<std::size_t>(size));
    return *this;
}

bool myVectInt::operator==(const myVectInt& other) const {
    if (size != other.size) return false;
    // Empty vectors are equal without a look at data, which may be null and must not reach memcmp.
    return size == 0 ||
           std::memcmp(data, other.data, sizeof(int) * static_cast<std::size_t>(size)) == 0;
}

// --- TNode -----------------------------------------------------------------------

GenealogyRecord genealogy_record;

// These statics are references into the one genealogy_record, so all nodes and trees work on the
// same counters and lists, and GenealogyRecord::reset changes them for every tree at once.
MY_TArrayAsVector<int>& TNode::hits = genealogy_record.hits;
GammaRates& TNode::mut_rates = genealogy_record.mut_rates;
int& TNode::node_count = genealogy_record.node_count;
int& TNode::_tot_mut = genealogy_record._tot_mut;
int& TNode::min_mic = genealogy_record.min_mic;
int& TNode::max_mic = genealogy_record.max_mic;
MY_TIArrayAsVector<TNode>& TTree::matchingNodes = genealogy_record.matchingNodes;
MY_TArrayAsVector<double>& TTree::nodeWeights = genealogy_record.nodeWeights;

void GenealogyRecord::reset() {
    hits.Reallocate(1);
    delete[] mut_rates.rates;
    // Nulled after the delete, so that a second reset does not free the array again.
    mut_rates.rates = nullptr;
    mut_rates.alpha = 0.0;
    mut_rates.fixedRate = 1.0;
    mut_rates.nFixed = 1;
    mut_rates.count = 0;
    node_count = _tot_mut = min_mic = max_mic = 0;
    // The listed nodes belong to their tree, which may be gone.
    matchingNodes.ownsItems = 0;
    matchingNodes.Flush();
    nodeWeights.Reallocate(1);
}

TNode::TNode() {
    site_flags = new (std::nothrow) char[1];
    if (site_flags)
        site_flags[0] = 1;
    else
        num_flags = 0;
    // Ids come from the shared counter: an array of nodes made right after GenealogyRecord::reset
    // gets 1, 2, 3 and so on in index order. TNode::reset leaves the id alone, so reused nodes
    // keep theirs.
    id = ++node_count;
}

TNode::~TNode() {
    // left, right, ancestor and base are not freed here, since they point at other nodes and at a
    // vector the node does not own.
    delete left_desc;
    delete right_desc;
    delete states;
    delete[] site_flags;
}

namespace {

// Sites of a node's states in either form.
int site_count(const TNode& x) {
    // A node with a base is in the sparse form: its states are those of base, except at the sites
    // listed in changes as pairs of site and state. Without a base, states holds them all.
    if (x.base) return x.base->size;
    return x.states ? x.states->size : 0;
}

// A list with room for n ints, or null when memory runs out.
MY_TArrayAsVector<int>* new_int_list(int n) {
    auto* list = new (std::nothrow) MY_TArrayAsVector<int>(0, 10);
    // At least one slot is requested, so an empty list is still a real object and null can only
    // mean that memory ran out.
    if (list && !list->Resize(n > 1 ? n : 1)) {
        delete list;
        return nullptr;
    }
    return list;
}

// A copy of `from` into `to` (null for null); false when memory runs out.
bool copy_list(const MY_TArrayAsVector<int>* from, MY_TArrayAsVector<int>*& to) {
    to = nullptr;
    if (!from) return true;
    to = new_int_list(from->count);
    if (!to) return false;
    to->delta = from->delta;
    for (int i = 0; i < from->count; ++i) to->Add((*from)[i]);
    return true;
}

bool is_tip(const TNode* x) { return !x->left && !x->right; }

// A node with a single child counts as internal; its null side adds 0.
int tips_below(const TNode* x) {
    if (!x) return 0;
    return is_tip(x) ? 1 : tips_below(x->left) + tips_below(x->right);
}

void list_tips(const TNode* x, MY_TArrayAsVector<int>& into) {
    if (!x) return;
    if (is_tip(x)) {
        into.Add(x->id);
        return;
    }
    list_tips(x->left, into);
    list_tips(x->right, into);
}

}  // namespace

TNode& TNode::operator=(const TNode& other) {
    if (this == &other) return *this;
    // Everything owned is made first: running out of memory leaves this
    // node as it was.
    MY_TArrayAsVector<int>* ld = nullptr;
    MY_TArrayAsVector<int>* rd = nullptr;
    myVectInt* st = nullptr;
    int* data = nullptr;
    const int sites = other.has_states() ? site_count(other) : 0;
    bool ok = copy_list(other.left_desc, ld) && copy_list(other.right_desc, rd);
    // The states are written out in full whatever form the source has, so the copy does not depend
    // on the source's base.
    if (ok && sites > 0) {
        data = new (std::nothrow) int[static_cast<std::size_t>(sites)];
        ok = data != nullptr;
        if (ok) other.copy_states(data, sites);
    }
    if (ok && other.has_states() && !states) {
        st = new (std::nothrow) myVectInt();
        ok = st != nullptr;
    }
    if (!ok) {
        delete ld;
        delete rd;
        delete st;
        delete[] data;
        E.error(MEMORY, my_string("TNode::operator=()"), kMsgNotEnoughMemory);
        return *this;
    }
    delete left_desc;
    delete right_desc;
    left_desc = ld;
    right_desc = rd;
    if (other.has_states()) {
        // The vector object stays: nodes of the sparse form may read it.
        if (!states) states = st;
        // Array and size are swapped inside the existing vector. A source that has states but no
        // sites gives null data and size 0.
        delete[] states->data;
        states->data = data;
        states->size = sites;
    }
    // A source without states leaves this node's vector as it is: nodes of
    // the sparse form read it through base.
    base = nullptr;
    changes.clear();
    time = other.time;
    // The links are copied as pointers: the copy leads to the source's own neighbours, and nothing
    // in those neighbours is redirected to the copy.
    left = other.left;
    right = other.right;
    ancestor = other.ancestor;
    num_desc = other.num_desc;
    num_sites = other.num_sites;
    num_mut = other.num_mut;
    spare1 = other.spare1;
    spare2 = other.spare2;
    id = other.id;
    group = other.group;
    is_hapl = other.is_hapl;
    hapl_count = other.hapl_count;
    left_tips = other.left_tips;
    right_tips = other.right_tips;
    return *this;
}

// Lists the ids of the tips below each child: a node over tips 1 and 2 on the left and 3 on the
// right gets {1, 2} and {3}. A tip lists itself on the left and gets an empty right list. Both new
// lists exist before the old ones are freed, so a failure keeps the old ones.
int TNode::build_lists_of_descendent_nodes() {
    const bool tip = is_tip(this);
    MY_TArrayAsVector<int>* l = new_int_list(tip ? 1 : tips_below(left));
    MY_TArrayAsVector<int>* r = new_int_list(tip ? 0 : tips_below(right));
    if (!l || !r) {
        delete l;
        delete r;
        E.error(MEMORY, my_string("TNode:: build_list_of_descendent_nodes()"), kMsgNotEnoughMemory);
        return 0;
    }
    if (tip) {
        l->Add(id);
    } else {
        list_tips(left, *l);
        list_tips(right, *r);
    }
    delete left_desc;
    delete right_desc;
    left_desc = l;
    right_desc = r;
    return 1;
}

// Writes nothing; it blocks until standard input yields a character.
void TNode::print_info() const { std::cin.get(); }

// Readies the node for another genealogy in the same storage, as allocate_tree does when it reuses
// its array. The id, the states vector and the descendant lists stay. Clearing base takes the node
// out of the sparse form, so it no longer reads another node's vector.
void TNode::reset() {
    time = 0.0;
    left = right = ancestor = nullptr;
    num_desc = 0;
    num_sites = 0;
    num_mut = 0;
    group = 0;
    is_hapl = 1;
    hapl_count = 1;
    left_tips = right_tips = 0;
    base = nullptr;
    changes.clear();
}

// Needs a node with states and a site within them. With changes {7, 2, 12, 0}, site 12 gives 0 and
// site 5 gives base->data[5]. The first matching pair wins here while the last one wins in
// copy_states, so the two agree as long as a site is listed once.
int TNode::state_at(int site) const {
    if (!base) return states->data[site];
    for (std::size_t c = 0; c < changes.size(); c += 2)
        if (changes[c] == site) return changes[c + 1];
    return base->data[site];
}

void TNode::copy_states(int* out, int count) const {
    const myVectInt* whole = base ? base : states;
    if (!whole) return;
    // The shorter of the two lengths is copied; entries of out from n on are left as they were.
    const int n = count < whole->size ? count : whole->size;
    if (n <= 0) return;
    std::memcpy(out, whole->data, sizeof(int) * static_cast<std::size_t>(n));
    if (!base) return;
    // The base was copied whole, and the changed sites are now written over it; those at n or
    // beyond would fall outside the copied part.
    for (std::size_t c = 0; c < changes.size(); c += 2)
        if (changes[c] < n) out[changes[c]] = changes[c + 1];
}

// Fills left_tips and right_tips from the bottom up, which compute_moments_of_pairwise_divergence
// and the printing operator read. A tip returns 1 and keeps its num_desc.
int TNode::count_desc() {
    left_tips = left ? left->count_desc() : 0;
    right_tips = right ? right->count_desc() : 0;
    if (!left && !right) return 1;
    num_desc = left_tips + right_tips;
    return num_desc;
}

// A tip on the left and one on the right of this node meet here, so they are 2 * time apart. S
// sums these distances over the pairs and Q their squares. With 2 tips left, 1 right and time 1.5,
// two pairs at distance 3 add 6 to S and 18 to Q. count_desc must have run before.
void TNode::compute_moments_of_pairwise_divergence(double& S, double& Q) {
    if (!left || !right) return;
    const double pairs = static_cast<double>(left_tips) * right_tips;
    S += pairs * 2.0 * time;
    Q += pairs * 4.0 * time * time;
    left->compute_moments_of_pairwise_divergence(S, Q);
    right->compute_moments_of_pairwise_divergence(S, Q);
}

std::ostream& operator<<(std::ostream& os, const TNode& node) {
    if (node.left || node.right) {
        os << "\nInternal node No " << node.id << "\n----------------"
           << "\nTime since present       : " << node.time
           << "\nNo. of left descendents  : " << node.left_tips
           << "\nNo. of right descendents : " << node.right_tips;
    } else {
        os << "\nTip node No " << node.id << "\n-----------";
    }
    return os << "\n";
}

// --- TListNode -------------------------------------------------------------------

TListNode::TListNode(int n, TNode* nodes) {
    if (!nodes) return;
    if (n < 0) n = 0;
    items = new (std::nothrow) TNode*[static_cast<std::size_t>(n) + 1];
    if (!items) {
        E.error(MEMORY, my_string("TListNode::TListNode(const int size, TNode * tree)"),
                kMsgNotEnoughMemory);
        return;
    }
    capacity = n;
    fill(n, nodes);
}

// The old list goes first, so after a failure the list is empty with capacity 0. On success the
// slots are null and size stays 0 until fill.
int TListNode::allocate_list(int n) {
    delete[] items;
    items = nullptr;
    capacity = 0;
    size = 0;
    if (n < 0) n = 0;
    items = new (std::nothrow) TNode*[static_cast<std::size_t>(n) + 1]();
    if (!items) {
        E.error(MEMORY, my_string("TListNode::allocate_list"), kMsgNotEnoughMemory);
        return 0;
    }
    capacity = n;
    return 1;
}

// Makes the first n nodes the tips of a new genealogy. Their child links must be null, because a
// tip is recognised by having no children. Returns false with nothing changed when the list is too
// short or there are no nodes.
bool TListNode::fill(int n, TNode* nodes) {
    if (n > capacity || !nodes) return false;
    for (int i = 0; i < n; ++i) {
        items[i] = &nodes[i];
        nodes[i].time = 0.0;
        nodes[i].left = nodes[i].right = nullptr;
    }
    size = n;
    return true;
}

// --- TTree: nodes ------------------------------------------------------------------

TTree::TTree() { matchingNodes.ownsItems = 0; }

TTree::TTree(int n) : TTree() {
    if (n <= 0) return;
    // A size above the limit skips the allocation and is then reported like a lack of memory.
    if (n <= kMaxTips) nodes = new (std::nothrow) TNode[2 * static_cast<std::size_t>(n)];
    if (!nodes) {
        E.error(MEMORY, my_string("TTree::TTree(int size)"), kMsgNotEnoughMemory);
        return;
    }
    num_nodes_ = 2 * n;
}

void TTree::print_nodes() const { std::cin.get(); }

TTree::~TTree() {
    delete[] nodes;
    delete[] order_;
    delete[] keys_;
    delete_demes();
    delete mig_matrix;
}

int TTree::allocate_tree(const int& n) {
    if (n < 0 || n > kMaxTips) return 0;
    // Joining n tips takes n - 1 further nodes: 5 tips need 9.
    const int want = n > 0 ? 2 * n - 1 : 0;
    // The capacity of active_ is tested as well as the node count, because TTree(int) makes nodes
    // without order_, keys_ or the two lists. Reuse resets the nodes wanted now and leaves any
    // beyond them as they are.
    if (nodes && num_nodes_ >= want && active_.capacity >= n) {
        for (int i = 0; i < want; ++i) nodes[i].reset();
        size = lineages_left = n;
        return 1;
    }
    delete[] nodes;
    delete[] order_;
    delete[] keys_;
    nodes = nullptr;
    order_ = nullptr;
    keys_ = nullptr;
    num_nodes_ = 0;
    size = lineages_left = 0;
    nodes = new (std::nothrow) TNode[static_cast<std::size_t>(want) + 1];
    order_ = new (std::nothrow) int[static_cast<std::size_t>(n) + 1];
    keys_ = new (std::nothrow) std::uint64_t[static_cast<std::size_t>(n) + 1];
    // After a failure nodes is null, which sends the next call through the full allocation
    // whatever the lists hold by then.
    if (!nodes || !order_ || !keys_ || !active_.allocate_list(n) || !parked_.allocate_list(n)) {
        delete[] nodes;
        delete[] order_;
        delete[] keys_;
        nodes = nullptr;
        order_ = nullptr;
        keys_ = nullptr;
        return 0;
    }
    num_nodes_ = want;
    size = lineages_left = n;
    return 1;
}

// Takes a long long, so that a count too large for an int can be refused before it is narrowed.
bool TTree::check_sample_size(long long n, const char* where) {
    if (n < 0) {
        refuse(where, "negative number of gene copies");
        return false;
    }
    if (n > kMaxTips) {
        refuse(where, "too many gene copies");
        return false;
    }
    return true;
}

// Joins two random lineages among the first k, which must be at least 2. From a, b, c, d with i =
// 1, b becomes the left child and d takes its slot, giving a, d, c. With j = 2, c becomes the
// right child and parent replaces it. The k - 1 lineages left are again at the front, as the next
// join needs.
void TTree::coalesce(TListNode& list, int k, TNode* parent) {
    TNode** L = list.items;
    const int i = draw_index(k);
    L[i]->ancestor = parent;
    parent->left = L[i];
    L[i] = L[k - 1];
    const int j = draw_index(k - 1);
    L[j]->ancestor = parent;
    parent->right = L[j];
    L[j] = parent;
}

int TTree::build_tree() {
    const char* where = "TTree::build_tree()";
    if (!check_sample_size(size, where)) return 0;
    const int n = size;
    // The test is made in long long, and skipped for an empty tree, which may have no nodes for
    // fill to list.
    if (n > 0 && (2LL * n - 1 > num_nodes_ || !active_.fill(n, nodes))) {
        refuse(where, "more tips than allocated nodes");
        return 0;
    }
    if (n < 2) return 1;
    // coalesce sets the ancestor of children and the root is nobody's child, so its null has to be
    // written here; read_branch_mutations refuses a root with an ancestor.
    nodes[2 * n - 2].ancestor = nullptr;
    double t = 0.0;
    for (int k = n; k >= 2; --k) {
        // An exponential wait while k lineages remain, with mean 2 / (k(k - 1)), the inverse of
        // the number of pairs: 1/6 for k = 4. Taking 1 - draw keeps a draw of 0 away from the
        // logarithm. The join from k lineages goes to node 2n - k, from n for the first up to 2n -
        // 2 for the root.
        t += (-2.0 * std::log(1.0 - draw())) / (static_cast<double>(k) * (k - 1));
        nodes[2 * n - k].time = t;
    }
    // The pairs are drawn after all the times. Interleaving the two loops would hand the random
    // numbers out differently and change the tree that a given seed yields.
    for (int k = n; k >= 2; --k) coalesce(active_, k, &nodes[2 * n - k]);
    return 1;
}

bool TTree::check_range_expansion(const double& T, const double& M, const long long& generations) {
    const char* where = "TTree::build_tree_range_exp()";
    // Written as a negated comparison so that NaN is refused too; the second test takes out
    // infinity.
    if (!(T >= 0.0) || !std::isfinite(T)) {
        refuse(where, "negative or undefined expansion time");
        return false;
    }
    if (!(M >= 0.0) || !std::isfinite(M)) {
        refuse(where, "negative or undefined migration parameter");
        return false;
    }
    if (generations <= 0) {
        refuse(where, "number of generations must be positive");
        return false;
    }
    return true;
}

int TTree::build_tree_range_exp(const double& T, const double& M) {
    const char* where = "TTree::build_tree_range_exp()";
    // No generation count is involved here, so a valid 1 is passed for it.
    if (!check_range_expansion(T, M, 1) || !check_sample_size(size, where)) return 0;
    const int n = size;
    if (n > 0 && (2LL * n - 1 > num_nodes_ || !active_.fill(n, nodes))) {
        refuse(where, "more tips than allocated nodes");
        return 0;
    }
    if (n < 2) return 1;
    nodes[2 * n - 2].ancestor = nullptr;
    TNode** A = active_.items;
    TNode** B = parked_.items;
    // Until time T, k lineages sit together in active_ and can join or migrate, while m have
    // migrated into parked_ and wait there. At T they are pooled, and the rest is a plain
    // coalescent. j counts the joins made so far.
    int k = n;
    int m = 0;
    int j = 0;
    double t = 0.0;
    // A join lowers k + m by one; a migration and the pooling leave it unchanged.
    while (k + m >= 2) {
        if (T > t) {
            // With all lineages parked nothing can happen before T, so the clock jumps there.
            double next = T;
            if (k > 0) {
                // One lineage without migration waits for the expansion: rate 0.
                const double u = draw();
                // The sum of k * M for migrations and k(k - 1) / 2 for joins. With k = 3 and M = 1
                // each part is 3, so the rate is 6.
                const double rate = k * (M + (k - 1) / 2.0);
                if (rate > 0.0) next = t - std::log(1.0 - u) / rate;
            }
            if (next < T) {
                // The migration share of the rate, with k cancelled: for k = 3 and M = 1 it is 2 /
                // 4. For a lone lineage it is 1, which a draw below 1 is under, so coalesce is not
                // reached with fewer than two.
                if (draw() < 2.0 * M / (2.0 * M + k - 1)) {
                    const int i = draw_index(k);
                    // The last active lineage fills the gap, keeping the first k slots of A in
                    // use.
                    B[m++] = A[i];
                    A[i] = A[k - 1];
                    --k;
                } else {
                    // Nodes are taken in order of time, and as n tips make n - 1 joins the last
                    // one is 2n - 2, the root prepared above.
                    TNode* parent = &nodes[n + j++];
                    parent->time = next;
                    coalesce(active_, k, parent);
                    --k;
                }
                t = next;
            } else {
                // A wait that runs past T is dropped and not carried over: exponential waits have
                // no memory, so drawing afresh from T gives the same distribution. From here on T
                // > t is false and this branch is not entered again.
                t = T;
                // The parked lineages go behind the active ones; k + m is at most n, so they fit.
                for (int i = 0; i < m; ++i) A[k + i] = B[i];
                k += m;
                m = 0;
            }
        } else {
            t -= std::log(1.0 - draw()) / (k * (k - 1) / 2.0);
            TNode* parent = &nodes[n + j++];
            parent->time = t;
            coalesce(active_, k, parent);
            --k;
        }
    }
    return 1;
}

bool TTree::check_expansion(const double& t, const double& ratio, const long long& generations) {
    const char* where = "TTree::bottleneck()";
    if (!(t >= 0.0) || !std::isfinite(t)) {
        refuse(where, "negative or undefined expansion time");
        return false;
    }
    // Unlike the time, the ratio may not be 0: that would collapse all older joins onto one
    // moment.
    if (!(ratio > 0.0) || !std::isfinite(ratio)) {
        refuse(where, "population size ratio must be positive");
        return false;
    }
    if (generations <= 0) {
        refuse("TTree::scale_to_num_generations()", "number of generations must be positive");
        return false;
    }
    return true;
}

// Stretches the part of a join's time beyond t by f: with t = 2 and f = 10, a join at 2.5 moves to
// 7 and one at 1.5 stays. As f is positive, the order of the joins is kept. t is in the units the
// times have now, so a t in coalescent units must be applied before scale_to_num_generations.
int TTree::bottleneck(double t, double f) {
    if (!check_expansion(t, f, 1)) return 0;
    if (size <= 1) return 1;
    if (!root()) return 0;  // no genealogy of that size was built
    for (int i = size; i <= 2 * size - 2; ++i)
        if (nodes[i].time > t) nodes[i].time = t + f * (nodes[i].time - t);
    return 1;
}

int TTree::scale_to_num_generations(const long long& g) {
    if (g <= 0) {
        refuse("TTree::scale_to_num_generations()", "number of generations must be positive");
        return 0;
    }
    if (size <= 1) return 1;
    if (!root()) return 0;
    const double factor = static_cast<double>(g);
    // The times are changed in place, so a second call multiplies them again. Tips are skipped,
    // being at time 0.
    for (int i = size; i <= 2 * size - 2; ++i) nodes[i].time *= factor;
    return 1;
}

// --- haplotypes and moments ------------------------------------------------------------

int TTree::compute_hapl_freq() { return compute_hapl_freq(0, size); }

bool TTree::load_tip_sites(int first, int count) {
    // Emptied first, so that after a false return no table of an earlier range is left to be read.
    tip_sites.clear();
    tip_site_states.clear();
    if (count <= 0 || !nodes) return true;
    const TNode* tips = nodes + first;
    const int L = site_count(tips[0]);
    // Stays non-null when all the tips read the same base vector; one tip with another base, or
    // none, selects the full table of all L sites.
    const myVectInt* root = tips[0].base;
    for (int i = 0; i < count; ++i) {
        if (!tips[i].has_states() || site_count(tips[i]) != L) return false;
        if (tips[i].base != root) root = nullptr;
    }
    if (!root) {
        tip_sites.resize(static_cast<std::size_t>(L));
        for (int s = 0; s < L; ++s) tip_sites[static_cast<std::size_t>(s)] = s;
        tip_site_states.resize(static_cast<std::size_t>(count) * L);
        for (int i = 0; i < count; ++i)
            tips[i].copy_states(tip_site_states.data() + static_cast<std::size_t>(i) * L, L);
        return true;
    }
    // column_ is all -1 between calls: only the marked sites are reset.
    if (column_.size() < static_cast<std::size_t>(L))
        column_.assign(static_cast<std::size_t>(L), -1);
    // Collects the sites changed in at least one tip; elsewhere the tips all show the base's state
    // and cannot differ. Tips with changes at {7, 3} and {3} need two columns, for sites 3 and 7.
    // The 0 put in column_ keeps a site from being listed twice.
    for (int i = 0; i < count; ++i) {
        const std::vector<int>& ch = tips[i].changes;
        for (std::size_t c = 0; c < ch.size(); c += 2)
            if (column_[static_cast<std::size_t>(ch[c])] < 0) {
                column_[static_cast<std::size_t>(ch[c])] = 0;
                tip_sites.push_back(ch[c]);
            }
    }
    std::sort(tip_sites.begin(), tip_sites.end());
    const std::size_t H = tip_sites.size();
    // Columns are numbered after the sort, so that column_ gives a site's place in the ascending
    // tip_sites.
    for (std::size_t j = 0; j < H; ++j)
        column_[static_cast<std::size_t>(tip_sites[j])] = static_cast<int>(j);
    tip_site_states.resize(static_cast<std::size_t>(count) * H);
    for (int i = 0; i < count; ++i) {
        int* row = tip_site_states.data() + static_cast<std::size_t>(i) * H;
        // Each row starts from the base's states, and the tip's own changes are then written over
        // them.
        for (std::size_t j = 0; j < H; ++j) row[j] = root->data[tip_sites[j]];
        const std::vector<int>& ch = tips[i].changes;
        for (std::size_t c = 0; c < ch.size(); c += 2)
            row[column_[static_cast<std::size_t>(ch[c])]] = ch[c + 1];
    }
    for (int site : tip_sites) column_[static_cast<std::size_t>(site)] = -1;
    return true;
}

namespace {

// Tips of the range [first, first + count) that compute_hapl_freq marks:
// within the tree and the tips allocated.
void clamp_tips(int& first, int& count, int size, int allocated) {
    // A negative start is moved to 0 without shortening count. The result may be zero or negative,
    // which callers treat as nothing to do. The last limit is the capacity given to order_ and
    // keys_, which the grouping indexes by tip.
    if (first < 0) first = 0;
    if (count > size - first) count = size - first;
    if (first + count > allocated) count = allocated - first;
}

}  // namespace

int TTree::compute_hapl_freq(int first, int count) {
    clamp_tips(first, count, size, active_.capacity);
    if (count <= 0) return 1;
    return compute_hapl_freq_of_layout(first, count, load_tip_sites(first, count));
}

// With loaded true, load_tip_sites must have run for this same range, since row i is taken as tip
// first + i. On return the lowest tip of each set of equal tips has is_hapl 1 and the size of the
// set; the others have is_hapl 0 and a count of 1.
int TTree::compute_hapl_freq_of_layout(int first, int count, bool loaded) {
    clamp_tips(first, count, size, active_.capacity);
    if (count <= 0) return 1;
    // Tips are compared by their states where they can differ (load_tip_sites;
    // never by the mutations they carry: repeat hits and back mutations give
    // equal states from different mutations). When the tips cannot be laid
    // side by side (some without states, or other site counts) every site
    // is compared, a tip without states matching only another without.
    const std::size_t H = tip_sites.size();
    auto row = [&](int i) { return tip_site_states.data() + static_cast<std::size_t>(i) * H; };
    auto sites_of = [&](int i) {
        const TNode& t = nodes[first + i];
        return t.has_states() ? site_count(t) : 0;
    };
    for (int i = 0; i < count; ++i) {
        TNode& tip = nodes[first + i];
        tip.is_hapl = 1;
        tip.hapl_count = 1;
        const int ns = loaded ? static_cast<int>(H) : sites_of(i);
        // The hash brings possible equals next to each other. A collision costs an extra
        // comparison but merges nothing, because same decides on the states themselves.
        std::uint64_t h = 1469598103934665603ULL ^ static_cast<std::uint32_t>(ns);
        for (int s = 0; s < ns; ++s) {
            const int v = loaded ? row(i)[s] : tip.state_at(s);
            h = (h ^ static_cast<std::uint32_t>(v)) * 1099511628211ULL;
        }
        keys_[i] = h;
        order_[i] = i;
    }
    auto same = [&](int a, int b) {
        // Rows without columns mean that no site differs between the tips, so they all match.
        if (loaded) return H == 0 || std::memcmp(row(a), row(b), sizeof(int) * H) == 0;
        const int n = sites_of(a);
        if (n != sites_of(b)) return false;
        for (int s = 0; s < n; ++s)
            if (nodes[first + a].state_at(s) != nodes[first + b].state_at(s)) return false;
        return true;
    };
    // Ties are broken by index, which puts the lowest tip of a run first and makes the order
    // independent of how std::sort treats equal keys.
    std::sort(order_, order_ + count,
              [&](int a, int b) { return keys_[a] != keys_[b] ? keys_[a] < keys_[b] : a < b; });
    // Within a run of equal keys (in tip order) each tip joins the first
    // earlier haplotype it equals, which is the lowest tip of its set.
    for (int r0 = 0; r0 < count;) {
        int r1 = r0 + 1;
        while (r1 < count && keys_[order_[r1]] == keys_[order_[r0]]) ++r1;
        for (int p = r0 + 1; p < r1; ++p) {
            const int i = order_[p];
            for (int q = r0; q < p; ++q) {
                const int lead = order_[q];
                // Tips that already joined another are passed over. If tips 1, 3 and 4 are equal,
                // 3 joins 1, then 4 joins 1 as well, and tip 1 ends with a count of 3.
                if (nodes[first + lead].is_hapl && same(i, lead)) {
                    nodes[first + i].is_hapl = 0;
                    nodes[first + lead].hapl_count += nodes[first + i].hapl_count;
                    break;
                }
            }
        }
        r0 = r1;
    }
    return 1;
}

namespace {

// Per node in TTree::walk_: the tips below it, the lowest tip and the number
// of tips it reaches through mutation-free branches (kNoTip and 0 when it
// reaches none), and the highest node it reaches so upwards (itself when
// mutations lie on its branch).
enum WalkField { kWalkTips, kWalkLead, kWalkReached, kWalkTop, kWalkFields };
// Larger than any tip index, so std::min drops it as soon as a real tip turns up.
constexpr int kNoTip = INT_MAX;

}  // namespace

// Lists the mutations by site, each with the number of tips below it, and on request marks the
// haplotypes. This holds when no site was hit twice: then a mutation on the path between two tips
// makes them differ, and tips joined by mutation-free branches are equal. Otherwise, or when the
// links do not form the expected tree, it returns false with site_mutations empty and the tips'
// haplotype fields untouched.
bool TTree::read_branch_mutations(bool haplotypes) {
    site_mutations.clear();
    TNode* const top = root();
    if (!top || top->ancestor || top->base || !top->states) return false;
    const myVectInt* const rootStates = top->states;
    const int* const ancestral = rootStates->data;
    const int L = rootStates->size;
    const int used = 2 * size - 1;
    // column_ marks the sites met so far (0; -1 elsewhere, as between
    // calls).
    if (column_.size() < static_cast<std::size_t>(L))
        column_.assign(static_cast<std::size_t>(L), -1);
    int* const met = column_.data();
    walk_.resize(static_cast<std::size_t>(used) * kWalkFields);
    int* const walk = walk_.data();
    const auto index_of = [this](const TNode* x) { return x - nodes; };
    int entered = 0;
    int tips_met = 0;
    bool ok = true;
    // Preorder, as the sprinkling went, without recursion: down the first
    // child, and up through the parents to the next second child. `from` is
    // the index of the node x is entered from (-1 for the root).
    TNode* x = top;
    std::ptrdiff_t from = -1;
    while (x) {
        // Entering x: its own mutations are the changes it holds beyond its
        // parent's.
        const std::ptrdiff_t i = index_of(x);
        // Also ends a walk over links that run in a circle, which would enter more nodes than
        // there are.
        if (i < 0 || i >= used || ++entered > used) {
            ok = false;
            break;
        }
        int* w = walk + i * kWalkFields;
        if (from < 0) {
            w[kWalkTop] = static_cast<int>(i);
        } else {
            const TNode* up = nodes + from;
            const std::vector<int>& ch = x->changes;
            // A child's changes start with its parent's: with 6 ints in the parent and num_mut 2,
            // the child must hold 10, and its own pairs start at 6. The parent link is checked
            // too, because the way back up follows it.
            const std::size_t inherited = up->changes.size();
            const std::size_t own = 2 * static_cast<std::size_t>(x->num_mut);
            if (x->ancestor != up || up->left == up->right || x->base != rootStates ||
                ch.size() != inherited + own) {
                ok = false;
                break;
            }
            for (std::size_t c = inherited; c < ch.size(); c += 2) {
                const int site = ch[c];
                const int to = ch[c + 1];
                // The range is tested first, as site indexes met and ancestral. A site already met
                // was hit before, and the pairs no longer tell the tips apart reliably.
                if (site < 0 || site >= L || met[site] >= 0 || to == ancestral[site]) {
                    ok = false;
                    break;
                }
                met[site] = 0;
                // The third field holds the node's index for now; the number of tips below it is
                // known once the walk is over.
                site_mutations.push_back({site, static_cast<int>(i), ancestral[site], to});
            }
            if (!ok) break;
            // A branch without mutations passes on the parent's top, which is already set because
            // parents are entered first.
            w[kWalkTop] = own ? static_cast<int>(i) : walk[from * kWalkFields + kWalkTop];
        }
        if (TNode* down = x->left ? x->left : x->right) {
            from = i;
            x = down;
            continue;
        }
        // Leaving x and each node whose last child it is, every node below
        // them left.
        for (;;) {
            int* v = walk + index_of(x) * kWalkFields;
            if (!x->left && !x->right) {
                // A node without children must be one of the tips; anything else means a broken
                // tree.
                if (index_of(x) >= size) {
                    ok = false;
                    break;
                }
                ++tips_met;
                v[kWalkTips] = v[kWalkReached] = 1;
                v[kWalkLead] = static_cast<int>(index_of(x));
            } else {
                v[kWalkTips] = v[kWalkReached] = 0;
                v[kWalkLead] = kNoTip;
                // A child counts towards the tips below in any case, but its reached tips and lead
                // pass up only if its branch has no mutation.
                for (const TNode* c : {x->left, x->right}) {
                    if (!c) continue;
                    const int* cw = walk + index_of(c) * kWalkFields;
                    v[kWalkTips] += cw[kWalkTips];
                    if (c->num_mut > 0) continue;
                    v[kWalkReached] += cw[kWalkReached];
                    v[kWalkLead] = std::min(v[kWalkLead], cw[kWalkLead]);
                }
            }
            if (x == top) {
                x = nullptr;
                break;
            }
            TNode* parent = x->ancestor;  // the node it was entered from
            // After a first child the walk turns to the second, if there is one; otherwise it
            // climbs on and closes the parent.
            if (x == parent->left && parent->right) {
                from = index_of(parent);
                x = parent->right;
                break;
            }
            x = parent;
        }
        if (!ok) break;
    }
    // Done before either return, since load_tip_sites and the next call rely on column_ being -1
    // throughout. Marked sites were all listed, so the list is enough to find them.
    for (const SiteMutation& m : site_mutations) met[m.site] = -1;
    if (!ok || tips_met != size) {
        site_mutations.clear();
        return false;
    }
    for (SiteMutation& m : site_mutations) m.tips = walk[m.tips * kWalkFields + kWalkTips];
    // The sites follow the walk when they were taken in turn; rates drawn per
    // site take them in any order.
    const auto by_site = [](const SiteMutation& a, const SiteMutation& b) {
        return a.site < b.site;
    };
    if (!std::is_sorted(site_mutations.begin(), site_mutations.end(), by_site))
        std::sort(site_mutations.begin(), site_mutations.end(), by_site);
    if (!haplotypes) return true;
    branch_haplotypes = 0;
    for (int t = 0; t < size; ++t) {
        // The tips reached from this tip's top are its haplotype. Its lowest member stands for it
        // and carries the count, the same convention as in compute_hapl_freq_of_layout.
        const int* reach = walk + walk[t * kWalkFields + kWalkTop] * kWalkFields;
        TNode& tip = nodes[t];
        tip.is_hapl = reach[kWalkLead] == t;
        tip.hapl_count = tip.is_hapl ? reach[kWalkReached] : 1;
        branch_haplotypes += tip.is_hapl;
    }
    return true;
}

int TTree::compute_moments_of_coalescence_times() {
    const double p = static_cast<double>(size) * (size - 1) / 2.0;
    TNode* top = root();
    if (p == 0.0 || !top) return 0;
    // Needed first: the moments multiply the left_tips and right_tips set here.
    top->count_desc();
    double S = 0.0;
    double Q = 0.0;
    top->compute_moments_of_pairwise_divergence(S, Q);
    // S adds up distances, which are twice the times, hence the 2. Three tips joined at times 1
    // and 3 have distances 2, 6 and 6: S = 14, p = 3, and the mean time is 14 / 6, about 2.33. The
    // deviation is halved for the same reason and needs two pairs or more; with one pair sd_div is
    // left as it was.
    mean_div = S / (2.0 * p);
    if (p > 1.0) sd_div = 0.5 * std::sqrt((Q - S * S / p) / (p - 1.0));
    return 1;
}

void TTree::print_sequences(std::ostream& os, const Mut_Type& type) {
    // Regroups all tips from their states, overwriting earlier haplotype marks, so that one line
    // per distinct sequence is printed.
    compute_hapl_freq();
    static const char kLetters[] = {'A', 'G', 'C', 'T'};
    const int tips = root() ? size : 0;
    for (int i = 0; i < tips; ++i) {
        const TNode& tip = nodes[i];
        if (!tip.is_hapl || !tip.has_states()) continue;
        for (int s = 0; s < site_count(tip); ++s) {
            const int v = tip.state_at(s);
            if (type == kMutDNA) {
                // States index kLetters, so 2, 0, 3 prints CAT; a value outside 0 to 3 prints as
                // A. Other data types print numbers separated by spaces.
                os << (v >= 0 && v < 4 ? kLetters[v] : 'A');
            } else {
                if (s) os << " ";
                os << v;
            }
        }
        os << "\n";
    }
    os << "\n";
}

// --- TGenealogy ----------------------------------------------------------------------

int TGenealogy::build_genealogy(int n, double factor, double time) {
    std::ostream& out = *_AOS_;
    out << "Building tree structure\n";
    // The order matters: allocate_tree sets the size that build_tree reads.
    if (!allocate_tree(n) || !build_tree()) return 0;
    out << "Done !\n";
    out << "Applying bottleneck: Factor " << factor << ", Time : " << time << "\n";
    // Refused arguments give 0 here, but the tree stays built, with its times unchanged.
    if (!bottleneck(time, factor)) return 0;
    out << "Sould never be called\n";
    std::cin.get();
    return 1;
}
