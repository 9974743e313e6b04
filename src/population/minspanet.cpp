/*
 * Builds a minimum spanning tree over a distance matrix and writes it as a table or as a NEXUS
 * tree. MakeNetwork grows the tree one OTU at a time, stores each link in the three link arrays
 * and hangs it into the binary tree as well. add_alternatives then reads those link arrays to list
 * the pairs that could stand in for a tree link. The printing methods use the results of the last
 * MakeNetwork, so that has to run first.
 */
#include "population/minspanet.h"

#include <algorithm>
#include <iomanip>
#include <new>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"

namespace {

// Doubles as the starting value of every search: a distance must be strictly below it to make a
// link.
const double kFar = 3.4028234663852886e38;

const my_string* otu_name(Haplo_DB const& names, int i) {
    const HaploDef* h = names.haplotypes[i];
    return h ? &h->id : nullptr;
}

const my_string* otu_name(MY_TIArrayAsVector<PHaploDef> const& names, int i) {
    const PHaploDef* p = names[i];
    return p && p->hapl ? &p->hapl->id : nullptr;
}

}  // namespace

TListElem::TListElem(TListElem* parent_, int otu_)
    : parent(parent_), firstSon(nullptr), secondSon(nullptr), otu(otu_), length(0) {}

TListElem::~TListElem() {
    delete firstSon;
    delete secondSon;
}

// Splitting turns a leaf into an inner node that keeps its OTU, so the leaf of `from` moves one
// level down. From a lone leaf 0, adding (0, 1) gives (0, 1), and adding (0, 2) then gives ((0,
// 2), 1). Once `found` is set, the remaining calls return at once.
void TListElem::AddSon(int from, int to, double len, bool& found) {
    if (found) return;
    if (otu == from) {
        if (!firstSon && !secondSon) {
            firstSon = new TListElem(this, from);
            secondSon = new TListElem(this, to);
            length = len;
            found = true;
            return;
        }
        // The leaf of `from` ends the chain of first sons below any node of it.
        if (firstSon) firstSon->AddSon(from, to, len, found);
        return;
    }
    if (firstSon) firstSon->AddSon(from, to, len, found);
    if (!found && secondSon) secondSon->AddSon(from, to, len, found);
}

// A link's length is kept in the node it split, so the second son prints its parent's length and
// the first son, recognised by sharing the parent's OTU, prints 0. Links 0-1 of length 3 and 0-2
// of length 2 with names a, b, c give ((a:0, c:2):0, b:3);
template <class Names>
std::ostream& TListElem::print_tree(std::ostream& os, Names const& names) {
    if (firstSon && secondSon) {
        os << "(";
        firstSon->print_tree(os, names);
        os << ", ";
        secondSon->print_tree(os, names);
        os << ")";
    } else if (const my_string* name = otu_name(names, otu)) {
        os << *name;
    }
    if (!parent)
        os << ";\n";
    else if (otu == parent->otu)
        os << ":"
           << "0";
    else
        os << ":" << parent->length;
    return os;
}

std::ostream& TListElem::print_tree_structure(std::ostream& os, Haplo_DB const& names) {
    return print_tree(os, names);
}

std::ostream& TListElem::print_tree_structure(std::ostream& os,
                                              MY_TIArrayAsVector<PHaploDef> const& names) {
    return print_tree(os, names);
}

TMinSpaNet::~TMinSpaNet() {
    free_lists();
    delete tree;
}

void TMinSpaNet::free_lists() {
    delete[] alternatives;
    alternatives = nullptr;
    lists_ = 0;
}

// A conventional matrix is described by two numbers and needs no stored elements. Otherwise only
// the lower triangle and the diagonal are read, so both orders of i and j give the same element.
double TMinSpaNet::distance(int i, int j) const {
    if (!distances) return kFar;
    int n = distances->nrows < distances->ncols ? distances->nrows : distances->ncols;
    if (i < 0 || j < 0 || i >= n || j >= n) return kFar;
    if (distances->conventional) return i == j ? distances->diag_value : distances->off_diag_value;
    if (!distances->values) return kFar;
    return i > j ? distances->values[i][j] : distances->values[j][i];
}

int TMinSpaNet::MakeNetwork() {
    int n = 0;
    if (distances) n = distances->nrows < distances->ncols ? distances->nrows : distances->ncols;
    linkFrom.Reallocate(n);
    linkTo.Reallocate(n);
    linkLength.Reallocate(n);

    // The new lists and root are obtained before the earlier ones are released, so a failed
    // allocation leaves the earlier tree and alternatives in place.
    MY_TArrayAsVector<int>* lists = new (std::nothrow) MY_TArrayAsVector<int>[n > 0 ? n : 0];
    TListElem* root = n > 0 ? new (std::nothrow) TListElem(nullptr, 0) : nullptr;
    if (!lists || (n > 0 && !root)) {
        delete[] lists;
        delete root;
        E.error(MEMORY, "TMinSpaNet::MakeNetwork()", kMsgNotEnoughMemory);
        return 1;
    }
    free_lists();
    alternatives = lists;
    lists_ = n;
    delete tree;
    tree = root;
    if (n == 0) return 1;

    // For an OTU u outside the tree, best[u] is its shortest distance to the OTUs taken so far and
    // nearest[u] is the one that gave it, -1 while there is none.
    std::vector<double> best(static_cast<std::size_t>(n), kFar);
    std::vector<int> nearest(static_cast<std::size_t>(n), -1);
    std::vector<int> cand(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) cand[static_cast<std::size_t>(j)] = j;

    int v = 0;
    int h = 0;
    for (int k = 1; k < n; ++k) {
        // Closes the gap left by the OTU just taken, so that positions k to n-1 hold exactly the
        // OTUs still outside. If OTU 3 was taken from position 3 of 0, 1, 2, 3, position 3
        // receives OTU 1 and the next search sees 2 and 1.
        cand[static_cast<std::size_t>(h)] = cand[static_cast<std::size_t>(k - 1)];
        // An OTU no finite distance reaches is taken at the first position,
        // unconnected, so that every OTU still gets its link slot.
        int chosen = k;
        double shortest = kFar;
        // Only distances from v, the newest OTU, can improve best; earlier ones are already in it.
        // Both comparisons are strict, so a tie keeps the link and the position found first, and a
        // NaN changes nothing.
        for (int l = k; l < n; ++l) {
            int u = cand[static_cast<std::size_t>(l)];
            double d = distance(v, u);
            if (best[static_cast<std::size_t>(u)] > d) {
                best[static_cast<std::size_t>(u)] = d;
                nearest[static_cast<std::size_t>(u)] = v;
            }
            if (best[static_cast<std::size_t>(u)] < shortest) {
                shortest = best[static_cast<std::size_t>(u)];
                chosen = l;
            }
        }
        int u = cand[static_cast<std::size_t>(chosen)];
        double w = best[static_cast<std::size_t>(u)];
        int f = nearest[static_cast<std::size_t>(u)];
        linkTo[k - 1] = u;
        linkFrom[k - 1] = f;
        linkLength[k - 1] = w;
        bool found = false;
        // An OTU taken unconnected gets no leaf, so a later link that starts from it is not found
        // in the tree and warns too.
        if (f >= 0) tree->AddSon(f, u, w, found);
        if (!found) E.error(WARNING, "TMinSpaNet::MakeNetwork()", kMsgNoSpanningTreeConnection);
        v = u;
        h = chosen;
    }
    add_alternatives(n);
    return 1;
}

void TMinSpaNet::add_alternatives(int n) {
    // The tree as adjacency lists, links of unconnected OTUs left out.
    std::vector<std::vector<int>> next(static_cast<std::size_t>(n));
    std::vector<std::vector<double>> len(static_cast<std::size_t>(n));
    for (int t = 0; t < n - 1; ++t) {
        int a = linkFrom[t];
        int b = linkTo[t];
        if (a < 0) continue;
        next[static_cast<std::size_t>(a)].push_back(b);
        len[static_cast<std::size_t>(a)].push_back(linkLength[t]);
        next[static_cast<std::size_t>(b)].push_back(a);
        len[static_cast<std::size_t>(b)].push_back(linkLength[t]);
    }
    // From each OTU l, the longest link on the tree path to every OTU m > l:
    // (l, m) can replace a tree link exactly when its distance equals that.
    std::vector<double> longest(static_cast<std::size_t>(n));
    // Holds the number of the starting OTU that last reached each node, which spares clearing it
    // between starts; -1 is needed because 0 is a valid start.
    std::vector<int> seen(static_cast<std::size_t>(n), -1);
    std::vector<int> stack;
    std::vector<char> adjacent(static_cast<std::size_t>(n));
    for (int l = 0; l < n; ++l) {
        std::fill(adjacent.begin(), adjacent.end(), 0);
        for (int m : next[static_cast<std::size_t>(l)]) adjacent[static_cast<std::size_t>(m)] = 1;
        seen[static_cast<std::size_t>(l)] = l;
        longest[static_cast<std::size_t>(l)] = 0;
        stack.assign(1, l);
        while (!stack.empty()) {
            int a = stack.back();
            stack.pop_back();
            const std::vector<int>& to = next[static_cast<std::size_t>(a)];
            for (std::size_t i = 0; i < to.size(); ++i) {
                int b = to[i];
                if (seen[static_cast<std::size_t>(b)] == l) continue;
                seen[static_cast<std::size_t>(b)] = l;
                double x = len[static_cast<std::size_t>(a)][i];
                double y = longest[static_cast<std::size_t>(a)];
                // Lengths 2 and then 5 along a path make 5 the longest, so a direct distance of 5
                // between its ends qualifies as an alternative.
                longest[static_cast<std::size_t>(b)] = x > y ? x : y;
                stack.push_back(b);
            }
        }
        for (int m = l + 1; m < n; ++m) {
            if (seen[static_cast<std::size_t>(m)] != l || adjacent[static_cast<std::size_t>(m)])
                continue;
            // Exact equality works because link lengths are unchanged copies of distances from the
            // same matrix. Rising m keeps each list ascending.
            if (distance(l, m) == longest[static_cast<std::size_t>(m)]) alternatives[l].Add(m);
        }
    }
}

// OTUs are numbered from 1 in the table, so the missing partner of an unconnected OTU, stored as
// -1, shows as 0.
void TMinSpaNet::PrintNetwork(std::ostream& out) {
    int n = lists_;
    out << "\n\nMinimum spanning tree between " << n << " OTUs"
        << "\n\n     OTU 1     OTU 2   Connection length   Original Distance"
        << "\n     =====     =====   =================   =================\n";
    out.setf(std::ios::fixed, std::ios::floatfield);
    for (int t = 0; t < n - 1; ++t) {
        out << std::setw(10) << linkFrom[t] + 1 << std::setw(10) << linkTo[t] + 1 << std::setw(18)
            << std::setprecision(5) << linkLength[t] << std::setw(20)
            << distance(linkFrom[t], linkTo[t]) << "\n";
    }
    out << std::endl;
}

template <class Names>
void TMinSpaNet::print_mst(std::ostream& out, const char* title, Names const& names) {
    my_string name(title ? title : "");
    std::string bare;
    // A tree name in NEXUS is a single word, hence no blanks; an empty or null title leaves just
    // the suffix.
    for (int i = 0; i < name.length; ++i)
        if (name.str[i] != ' ' && name.str[i] != '\t') bare += name.str[i];
    out << "#NEXUS\n"
        << "begin trees;  [NEXUS Treefile section generated by Morvelon]\n"
        << "tree " << bare << "_MST = [&amp;U] ";
    if (tree) tree->print_tree_structure(out, names);
    out << "end;\n" << std::endl;
}

void TMinSpaNet::printMST(std::ostream& out, const char* title, Haplo_DB const& names) {
    print_mst(out, title, names);
}

void TMinSpaNet::printMST(std::ostream& out, const char* title,
                          MY_TIArrayAsVector<PHaploDef> const& names) {
    print_mst(out, title, names);
}
