// Minimum spanning tree (Prim, from OTU 0) over a distance matrix, the
// equal-length alternative links that extend it into a minimum spanning
// network, and the tree as a binary tree of links written as Newick.
#ifndef PELLISTRAD_POPULATION_MINSPANET_H
#define PELLISTRAD_POPULATION_MINSPANET_H

#include <ostream>

#include "core/arrays.h"
#include "core/recmat.h"
#include "model/hapldb.h"
#include "population/popbase.h"

// One node of the binary tree of links. Every OTU owns exactly one leaf;
// an inner node carries the OTU of its first son, and its length is that of
// the link that joined the OTU of its second son. Sons come in pairs.
class TListElem {
public:
    TListElem* parent;     // not owned; null at the root
    TListElem* firstSon;   // owned, or null
    TListElem* secondSon;  // owned, or null
    int otu;
    double length;

    TListElem(TListElem* parent, int otu);
    TListElem(const TListElem&) = delete;
    TListElem& operator=(const TListElem&) = delete;
    ~TListElem();  // destroys both son subtrees

    // Splits the leaf of OTU `from` into the sons (from, to) joined by
    // `length`; `found` is set when that leaf was found.
    void AddSon(int from, int to, double length, bool& found);
    // Newick string of the subtree; OTU i is named by definition i.
    std::ostream& print_tree_structure(std::ostream& os, Haplo_DB const& names);
    std::ostream& print_tree_structure(std::ostream& os,
                                       MY_TIArrayAsVector<PHaploDef> const& names);

private:
    template <class Names>
    std::ostream& print_tree(std::ostream& os, Names const& names);
};

class TMinSpaNet {
public:
    // Tree link t = 0 .. n-2 (n OTUs): the OTU already in the tree, the OTU
    // it added and the link's length. Written by index: the counts stay 0.
    // linkFrom is -1 for an OTU that no distance below 3.4028234663852886e38
    // reaches (NaN included); its length is then that value.
    MY_TArrayAsVector<int> linkFrom{1, 10};
    MY_TArrayAsVector<int> linkTo{1, 10};
    MY_TArrayAsVector<double> linkLength{1, 10};
    // alternatives[l]: the OTUs m > l such that (l, m) is not a tree link but
    // its distance equals the longest tree link on the path from l to m, so
    // that it could replace that link in another minimum spanning tree.
    // Ascending; owned, n lists, or null.
    MY_TArrayAsVector<int>* alternatives = nullptr;
    // Distance of OTUs i and j: element (max(i, j), min(i, j)). Not owned.
    RectMat* distances = nullptr;
    TListElem* tree = nullptr;  // owned; null before MakeNetwork or without OTUs

    TMinSpaNet() = default;
    TMinSpaNet(const TMinSpaNet&) = delete;
    TMinSpaNet& operator=(const TMinSpaNet&) = delete;
    ~TMinSpaNet();

    // Links, alternatives and tree from `distances`, replacing earlier ones;
    // returns 1.
    int MakeNetwork();
    // Lists in `alternatives` (n of the last MakeNetwork).
    int num_lists() const { return lists_; }
    // Distance of OTUs i and j; 3.4028234663852886e38 outside the matrix.
    double distance(int i, int j) const;

    void PrintNetwork(std::ostream& out);
    // NEXUS tree block titled `title` (blanks and tabs removed).
    void printMST(std::ostream& out, const char* title, Haplo_DB const& names);
    void printMST(std::ostream& out, const char* title, MY_TIArrayAsVector<PHaploDef> const& names);

private:
    int lists_ = 0;
    void add_alternatives(int n);
    void free_lists();
    template <class Names>
    void print_mst(std::ostream& out, const char* title, Names const& names);
};

#endif
