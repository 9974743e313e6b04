// The sample's distance matrix, haplotype list and minimum spanning
// network, as written into the result document.
#include <fstream>
#include <iomanip>
#include <memory>
#include <ostream>

#include "core/errors.h"
#include "core/profile.h"
#include "core/references.h"
#include "core/settings.h"
#include "core/xml.h"
#include "population/minspanet.h"
#include "population/popgen.h"

namespace {

// Returns a reference, so a missing entry or definition needs an object that outlives the call:
// the static empty label. Callers can then take its length or print it without a test of their
// own.
const my_string& entry_id(const PHaploList& list, int i) {
    static const my_string none("");
    const PHaploDef* p = list[i];
    return p && p->hapl ? p->hapl->id : none;
}

}  // namespace

// The haplotype list is written whenever there is a stream; the matrix before it and the tree and
// network after it each depend on their setting and on a matrix that covers the entries.
void PopGenetics::print_out_dist_mat(std::fstream* out, settings& s) {
    const int n = haplotypeEntries.count;
    if (!out) return;
    std::ostream& os = *out;

    // One column width serves all the tables: the longest label plus 4, at least 8. A label of 10
    // characters gives 14. The minimum also keeps the w - 5 and w - 3 used further down positive.
    int w = 8;
    for (int i = 0; i < n; ++i)
        if (entry_id(haplotypeEntries, i).length + 4 > w)
            w = entry_id(haplotypeEntries, i).length + 4;
    // A matrix smaller than the list would be read outside its rows.
    const bool have_matrix =
        dist_mat && (dist_rows.empty() ? dist_mat->nrows >= n && dist_mat->ncols >= n
                                       : entries_covered(n) >= n);
    // A conventional matrix is answered from its two stored values without touching the cells.
    // Call this only when have_matrix holds, as dist_mat is dereferenced unchecked.
    auto d = [this](int r, int c) -> double {
        if (dist_mat->conventional) return r == c ? dist_mat->diag_value : dist_mat->off_diag_value;
        return dist_mat->values ? entry_distance(r, c) : 0.0;
    };
    // These flags stay set on the stream after the return. With fixed notation, the precisions set
    // below count decimals, not significant digits.
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.setf(std::ios::showpoint);

    if (s.PrintHaplDistMat && have_matrix) {
        if (_AOS_) *_AOS_ << "\t\t\tWriting matrix to file ...\n";
        os << "\nInter-haplotypic distance matrix (s.d. above diagonal):\n\n";
        TXmlTag tag("interHapDistMatrix");
        tag.attributeName = "pop";
        tag.attributeValue = name;
        if (xmlOutput) os << tag.open() << "\n";
        os << std::setw(w) << "";
        for (int i = 0; i < n; ++i) os << std::setw(w) << entry_id(haplotypeEntries, i);
        os << std::endl << "\n";
        // For these two data types only the lower triangle is printed, though the title line stays
        // the same.
        const bool upper =
            ProfileSettings::DataType != MICROSAT && ProfileSettings::DataType != STANDARD;
        os << std::setprecision(4);
        for (int r = 0; r < n; ++r) {
            os << std::setw(w) << entry_id(haplotypeEntries, r);
            for (int c = 0; c < r; ++c) os << std::setw(w) << d(r, c);
            if (upper) {
                // The blank cell stands for the diagonal, which is never printed, and keeps later
                // columns under their labels. With n = 3, row 1 shows d(1,0), a blank and d(1,2).
                os << std::setw(w) << "";
                for (int c = r + 1; c < n; ++c) os << std::setw(w) << d(r, c);
            }
            os << "\n";
        }
        os << "\n";
        if (xmlOutput) os << tag.close() << "\n";
    }

    os << "\nList of Haplotypes:\n\n";
    TXmlTag labels("interHapDistMatrixLabels");
    labels.attributeName = "pop";
    labels.attributeValue = name;
    if (xmlOutput) os << labels.open() << "\n";
    for (int i = 0; i < n; ++i) {
        const PHaploDef* p = haplotypeEntries[i];
        os << std::setw(w) << entry_id(haplotypeEntries, i) << " : ";
        if (p && p->hapl) os << p->hapl->definition;
        os << "\n";
    }
    os << "\n";
    if (xmlOutput) os << labels.close() << "\n";

    // The list is already complete here, so leaving early loses only the tree and the network.
    if (!s.PrintMinSpannNetworkPop || !have_matrix) return;
    TMinSpaNet net;
    // The tree reads a matrix with one row per entry.
    std::unique_ptr<RectMat> full;
    if (!dist_rows.empty()) {
        // Expands shared rows. If dist_rows is {0, 1, 0}, cell (2,1) takes values[1][0], while
        // (2,0) takes values[0][0], the distance between two copies of one sequence, and (0,2) is
        // 0.
        full.reset(new RectMat(n, n));
        for (int r = 0; r < n && full->values; ++r)
            for (int c = 0; c < n; ++c) full->values[r][c] = entry_distance(r, c);
    }
    // net holds a plain pointer, so full is declared outside the block that fills it and lives
    // until the function ends.
    net.distances = full ? full.get() : dist_mat;
    // Needs distances set first; the links and alternatives printed below are read from net after
    // this call.
    net.MakeNetwork();
    os << "\n\n===========================================\n"
       << "MINIMUM SPANNING TREE between " << std::setw(8) << n << " OTUs\n"
       << "===========================================\n";
    References(os, "Prim");
    // Each heading fills w + 2 characters, the same as a label of width w and its two spaces in
    // the rows below.
    os << "\n"
       << std::setw(w - 5) << ""
       << "OTU 1  " << std::setw(w - 5) << ""
       << "OTU 2  "
       << "  Connection length\n"
       << std::setw(w + 2) << "=====  " << std::setw(w) << "====="
       << "    =================\n";
    os << std::setprecision(5);
    // A tree over n entries has n - 1 links, so 5 entries give 4 lines, and none or one gives no
    // lines.
    for (int t = 0; t < n - 1; ++t) {
        os << std::setw(w) << entry_id(haplotypeEntries, net.linkFrom[t]) << "  " << std::setw(w)
           << entry_id(haplotypeEntries, net.linkTo[t]) << "  " << std::setw(18)
           << net.linkLength[t] << "\n";
    }
    os << std::endl;
    os << "\n-------------------------------------------\n"
       << "NEXUS notation for MST"
       << "\n-------------------------------------------\n\n";
    net.printMST(os, name.str, haplotypeEntries);
    os << std::endl;
    os << "\n\n===================================================================\n"
       << "Alternative connections between OTUs\n"
       << "to extend the minimum spanning tree into a MINIMUM SPANNING NETWORK\n"
       << "===================================================================\n\n";
    os << std::setw(w - 3) << ""
       << "OTU" << std::setw(30) << "List of alternative links\n"
       << std::setw(w) << "===" << std::setw(30) << "=========================\n";
    os << std::setprecision(5);
    for (int l = 0; l < net.num_lists(); ++l) {
        const MY_TArrayAsVector<int>& links = net.alternatives[l];
        // Entries without an alternative link get no line, so the table can be shorter than the
        // haplotype list.
        if (links.count == 0) continue;
        os << std::setw(w) << entry_id(haplotypeEntries, l);
        // Each link shows the other entry's label, then its distance from entry l in parentheses.
        for (int i = 0; i < links.count; ++i) {
            os << std::setw(w + 1) << entry_id(haplotypeEntries, links[i]) << " ("
               << net.distance(l, links[i]) << ") ";
        }
        os << "\n";
    }
    os << "\n" << std::endl;
}
