// Minimum spanning tree and network over small distance matrices.
#include "population/minspanet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

#include "core/random.h"
#include "../support/test_support.h"

namespace {

typedef std::tuple<int, int, double> Link;      // from, to, length
typedef std::set<std::pair<int, int>> LinkSet;  // (lower, higher)

// n x n matrix from its lower triangle, row by row (d10, d20, d21, ...);
// the upper triangle holds junk that must never be read as a distance.
std::unique_ptr<RectMat> lower_matrix(int n, const std::vector<double>& lower) {
    std::unique_ptr<RectMat> m(new RectMat(n, n));
    std::size_t k = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) (*m)(i, j) = i > j ? lower.at(k++) : (i == j ? 0 : 99);
    return m;
}

std::vector<Link> links_of(TMinSpaNet& net, int n) {
    std::vector<Link> out;
    for (int t = 0; t < n - 1; ++t)
        out.emplace_back(net.linkFrom[t], net.linkTo[t], net.linkLength[t]);
    return out;
}

LinkSet alternatives_of(TMinSpaNet& net) {
    LinkSet out;
    for (int l = 0; l < net.num_lists(); ++l)
        for (int i = 0; i < net.alternatives[l].count; ++i)
            out.insert(std::minmax(l, net.alternatives[l][i]));
    return out;
}

// Sample entries named A, B, C, ...
struct Names {
    std::vector<HaploDef> defs;
    PHaploList list;
    explicit Names(int n) : defs(static_cast<std::size_t>(n)) {
        for (int i = 0; i < n; ++i) {
            char id[2] = {static_cast<char>('A' + i), '\0'};
            defs[static_cast<std::size_t>(i)].id = id;
            list.Add(new PHaploDef(&defs[static_cast<std::size_t>(i)], 1));
        }
    }
};

std::string newick(TMinSpaNet& net, const Names& names, bool fixed5) {
    std::ostringstream os;
    if (fixed5) os << std::fixed << std::setprecision(5);
    net.tree->print_tree_structure(os, names.list);
    return os.str();
}

}  // namespace

// Six haplotypes A..F (OTUs 0..5), distances:
//
//        A  B  C  D  E  F
//     B  2
//     C  2  3
//     D  1  3  3
//     E  3  2  4  3
//     F  4  4  1  4  2
//
// Prim from A, candidate list P = (A B C D E F), h = 0:
//  k=1 v=A: best B2 C2 D1 E3 F4 (all from A) -> D joins at position 3 (A-D 1).
//  k=2 P[3] := P[1], so P = (A B C B E F) and the candidates read C B E F.
//      v=D lowers nothing; C and B tie at 2: C comes first in P and joins
//      (A-C 2), although B has the lower number.
//  k=3 P[2] := P[2]; candidates B E F; v=C: F 1 (from C) -> F joins (C-F 1).
//  k=4 P[5] := P[3] = B, so the candidates read E B; v=F: E 2 (from F), B
//      still 2 (from A): E comes first -> F-E 2.
//  k=5 candidate B; v=E: E-B 2 is not shorter than A-B 2 -> A-B 2.
// Tree: A-D 1, A-C 2, C-F 1, F-E 2, A-B 2 (total 8).
// Network: a pair belongs to some minimum spanning tree when no path joins it
// by strictly shorter links. Links < 2: A-D, C-F; B and E are then apart,
// so B-E 2 is an alternative. Every pair at 3 or 4 is joined by links < 3.
//
// Binary tree of links (an inner node carries its first son's OTU and the
// length of the link that joined its second son):
//   A(1) -> [A(2) -> [A(2) -> [A, B], C(1) -> [C, F(2) -> [F, E]]], D]
// Newick: the first son of a node with its parent's OTU gets ":0", any other
// node its parent's length.
TEST(TMinSpaNet, SixHaplotypeTreeAndNetwork) {
    auto m = lower_matrix(6, {2, 2, 3, 1, 3, 3, 3, 2, 4, 3, 4, 4, 1, 4, 2});
    TMinSpaNet net;
    net.distances = m.get();
    EXPECT_EQ(net.MakeNetwork(), 1);
    const std::vector<Link> tree = {Link(0, 3, 1), Link(0, 2, 2), Link(2, 5, 1), Link(5, 4, 2),
                                    Link(0, 1, 2)};
    EXPECT_EQ(links_of(net, 6), tree);
    EXPECT_EQ(alternatives_of(net), LinkSet({{1, 4}}));
    Names names(6);
    EXPECT_EQ(newick(net, names, false), "(((A:0, B:2):0, (C:0, (F:0, E:2):1):2):0, D:1);\n");
}

// Ties and degenerate matrices; every expected network is the set of pairs
// that no path of strictly shorter links joins, less the tree links.
TEST(TMinSpaNet, TiesAndDegenerateMatrices) {
    struct Case {
        const char* what;
        int n;
        std::vector<double> lower;
        std::vector<Link> tree;
        LinkSet alternatives;
    };
    const std::vector<Case> cases = {
        {"one OTU: no link", 1, {}, {}, {}},
        // All four at 1: A joins everyone (candidates tie, the earliest wins);
        // every other pair can replace a tree link.
        {"all distances equal",
         4,
         {1, 1, 1, 1, 1, 1},
         {Link(0, 1, 1), Link(0, 2, 1), Link(0, 3, 1)},
         {{1, 2}, {1, 3}, {2, 3}}},
        // Square A-B-C-D-A of sides 1, diagonals 2: three sides in the tree,
        // the fourth (C-D) an alternative, no diagonal.
        {"square", 4, {1, 2, 1, 1, 2, 1}, {Link(0, 1, 1), Link(1, 2, 1), Link(0, 3, 1)}, {{2, 3}}},
        // Two pairs of identical haplotypes {A,B} and {C,D}, 5 apart: the tree
        // crosses once (A-C, the first of the tied candidates); any other
        // crossing is as good.
        {"two identical pairs far apart",
         4,
         {0, 5, 5, 5, 5, 0},
         {Link(0, 1, 0), Link(0, 2, 5), Link(2, 3, 0)},
         {{0, 3}, {1, 2}, {1, 3}}},
        // A-B 1, B-D 1, C-E 1; A-D, B-C, C-D, D-E, C-F and E-F at 2, the rest 3 or
        // more. Prim: A-B, B-D, B-C, C-E, C-F. Links < 2 leave {A,B,D},
        // {C,E}, {F}: C-D, D-E and E-F join them as well as B-C and C-F do.
        // D-E replaces B-C although neither end is B or C.
        {"alternative away from the link it replaces",
         6,
         {1, 3, 2, 2, 1, 2, 4, 3, 1, 2, 5, 4, 2, 3, 2},
         {Link(0, 1, 1), Link(1, 3, 1), Link(1, 2, 2), Link(2, 4, 1), Link(2, 5, 2)},
         {{2, 3}, {3, 4}, {4, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = lower_matrix(c.n, c.lower);
        TMinSpaNet net;
        net.distances = m.get();
        net.MakeNetwork();
        EXPECT_EQ(links_of(net, c.n), c.tree);
        EXPECT_EQ(alternatives_of(net), c.alternatives);
        EXPECT_EQ(net.num_lists(), c.n);
    }
}

// Newick of zero-length links: the first son writes ":0" as text, the
// second son its length in the stream's format. Tree of the identical pairs
// above: A(0) -> [A(5) -> [A, C(0) -> [C, D]], B].
TEST(TMinSpaNet, NewickOfOneOtuAndOfZeroLengths) {
    Names names(4);
    auto one = lower_matrix(1, {});
    TMinSpaNet single;
    single.distances = one.get();
    single.MakeNetwork();
    EXPECT_EQ(newick(single, names, true), "A;\n");

    auto pairs = lower_matrix(4, {0, 5, 5, 5, 5, 0});
    TMinSpaNet net;
    net.distances = pairs.get();
    net.MakeNetwork();
    EXPECT_EQ(newick(net, names, true), "((A:0, (C:0, D:0.00000):5.00000):0, B:0.00000);\n");

    Haplo_DB db;
    for (const char* id : {"h1", "h2", "h3", "h4"}) {
        HaploDef* h = new HaploDef;
        h->id = id;
        db.haplotypes.Add(h);
    }
    std::ostringstream os;
    net.printMST(os, " pop\tone ", db);
    EXPECT_EQ(os.str(),
              "#NEXUS\nbegin trees;  [NEXUS Treefile section generated by Morvelon]\n"
              "tree popone_MST = [&amp;U] ((h1:0, (h3:0, h4:0):5):0, h2:0);\nend;\n\n");
}

TEST(TMinSpaNet, PrintNetworkTable) {
    auto m = lower_matrix(3, {1.5, 2, 2.25});
    TMinSpaNet net;
    net.distances = m.get();
    net.MakeNetwork();
    std::ostringstream os;
    net.PrintNetwork(os);
    // A-B 1.5 first, then C from A (2 < 2.25).
    EXPECT_EQ(os.str(),
              "\n\nMinimum spanning tree between 3 OTUs"
              "\n\n     OTU 1     OTU 2   Connection length   Original Distance"
              "\n     =====     =====   =================   =================\n"
              "         1         2           1.50000             1.50000\n"
              "         1         3           2.00000             2.00000\n\n");
}

// An OTU that no comparable distance reaches cannot be linked: the warning
// is logged and the rest of the tree still forms.
TEST(TMinSpaNet, UnreachableOtuIsReported) {
    test_support::LogCapture log;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto m = lower_matrix(3, {1, nan, nan});
    TMinSpaNet net;
    net.distances = m.get();
    net.MakeNetwork();
    EXPECT_EQ(log.count("TMinSpaNet::MakeNetwork()",
                        "unable to make connections in minimum spanning tree"),
              1);
    EXPECT_EQ(links_of(net, 3)[0], Link(0, 1, 1));
    EXPECT_EQ(net.linkFrom[1], -1);
    EXPECT_TRUE(alternatives_of(net).empty());
    Names names(3);
    EXPECT_EQ(newick(net, names, false), "(A:0, B:1);\n");
}

// Against a plain reference: Kruskal's total length, and the pairs that no
// path of strictly shorter links joins, on random matrices of small integer
// distances (many ties).
TEST(TMinSpaNet, MatchesPlainReferenceOnRandomTies) {
    int seed = -7;
    for (int rep = 0; rep < 200; ++rep) {
        const int n = 2 + rep % 9;
        std::vector<double> lower;
        for (int k = 0; k < n * (n - 1) / 2; ++k)
            lower.push_back(1 + static_cast<int>(ran3(&seed) * 3));
        auto m = lower_matrix(n, lower);
        auto d = [&](int i, int j) { return i > j ? (*m)(i, j) : (*m)(j, i); };

        // a and b joined by links strictly shorter than limit.
        auto joined_below = [&](double limit, int a, int b) {
            std::vector<int> seen(static_cast<std::size_t>(n), 0), stack(1, a);
            seen[static_cast<std::size_t>(a)] = 1;
            while (!stack.empty()) {
                int x = stack.back();
                stack.pop_back();
                for (int y = 0; y < n; ++y)
                    if (!seen[static_cast<std::size_t>(y)] && y != x && d(x, y) < limit) {
                        seen[static_cast<std::size_t>(y)] = 1;
                        stack.push_back(y);
                    }
            }
            return seen[static_cast<std::size_t>(b)] == 1;
        };
        LinkSet network;
        double kruskal = 0;
        std::vector<int> group(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) group[static_cast<std::size_t>(i)] = i;
        for (double len = 1; len <= 3; ++len)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < i; ++j) {
                    if (d(i, j) != len) continue;
                    if (!joined_below(len, i, j)) network.insert({j, i});
                    int gi = group[static_cast<std::size_t>(i)],
                        gj = group[static_cast<std::size_t>(j)];
                    if (gi == gj) continue;
                    kruskal += len;
                    for (int& g : group)
                        if (g == gj) g = gi;
                }

        TMinSpaNet net;
        net.distances = m.get();
        net.MakeNetwork();
        double total = 0;
        LinkSet all = alternatives_of(net);
        for (const Link& l : links_of(net, n)) {
            total += std::get<2>(l);
            EXPECT_EQ(std::get<2>(l), d(std::get<0>(l), std::get<1>(l)));
            EXPECT_TRUE(all.insert(std::minmax(std::get<0>(l), std::get<1>(l))).second);
        }
        EXPECT_EQ(total, kruskal) << "rep " << rep;
        EXPECT_EQ(all, network) << "rep " << rep;
    }
}
