// Classes of haplotype definitions at distance 0: their frequencies in every
// sample, and the merging of the entries of one class inside a sample.
#include <algorithm>
#include <fstream>
#include <iomanip>
#include <new>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "core/xml.h"
#include "samples/sample.h"

namespace {

// The column widths must match those used by the rows: U + 10 for the id, and T + 5 per sample,
// which the rows fill with T + 2 for the number and three spaces. Sizes are cut to whole numbers,
// so 12.5 is shown as (12).
void write_header(std::ostream& os, const Samples& set, int T, int U, int W, bool dashesBefore) {
    const std::string dashes(static_cast<std::size_t>(W), '-');
    if (dashesBefore) os << dashes << "\n";
    os << std::setw(U + 10) << "Haplotype:";
    for (int s = 0; s < set.populations.count; ++s)
        os << std::setw(T + 5) << set.populations[s]->name;
    os << "\n" << std::setw(U + 10) << "";
    for (int s = 0; s < set.populations.count; ++s)
        os << std::setw(T + 5)
           << "(" + std::to_string(static_cast<long long>(set.populations[s]->sampleSize)) + ")";
    os << "\n" << dashes << "\n";
}

}  // namespace

// Groups the definitions first, then sums each sample's entries per class, and prints the same
// matrix twice: as counts, then divided by each sample's total. The number of classes is left in
// numHaplClasses.
void Samples::print_out_haplo_cl(std::fstream* out, ZeroDistance const& zero, Haplo_DB* list) {
    if (!out || !list) return;
    const int H = list->num_haplotypes();
    // The grouping asks for the distance of any pair of indexes below H, so the matrix has to
    // cover them all before it starts.
    if (!zero.covers(H)) {
        E.error(ERROR, my_string(" Samples::print_out_haplo_cl()"), kMsgListAndMatrixDisagree);
        return;
    }
    const int n = populations.count;
    std::vector<std::vector<int>> classes;
    std::vector<std::vector<double>> counts;
    try {
        std::vector<char> assigned(static_cast<std::size_t>(H), 0);
        // The first definition still free opens a class, and others join by their distance to that
        // one only, not to its other members. If 0 and 1 are at distance 0, and 1 and 2 too, but 0
        // and 2 are not, the classes are {0, 1} and {2}. The result therefore depends on the order
        // of the list.
        for (int k = 0; k < H; ++k) {
            if (assigned[static_cast<std::size_t>(k)]) continue;
            classes.emplace_back(1, k);
            assigned[static_cast<std::size_t>(k)] = 1;
            for (int m = 0; m < H; ++m) {
                if (assigned[static_cast<std::size_t>(m)] || !zero(k, m)) continue;
                classes.back().push_back(m);
                assigned[static_cast<std::size_t>(m)] = 1;
            }
        }
        counts.assign(classes.size(), std::vector<double>(static_cast<std::size_t>(n), 0.0));
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, my_string("Samples::print_out_haplo_cl()"), kMsgNotEnoughMemory);
        return;
    }
    // Each entry counts in the class its definition joined: one definition
    // at distance 0 from two representatives is not counted twice.
    std::vector<int> classOfDef(static_cast<std::size_t>(H), -1);
    // Every definition was put in exactly one class above, so no -1 remains and the lookups below
    // always give a valid row.
    for (std::size_t c = 0; c < classes.size(); ++c)
        for (int m : classes[c]) classOfDef[static_cast<std::size_t>(m)] = static_cast<int>(c);
    for (int s = 0; s < n; ++s) {
        const PHaploList& entries = populations[s]->haplotypeEntries;
        for (int e = 0; e < entries.count; ++e) {
            const PHaploDef* p = entries.data[e];
            // An entry outside the list belongs to no class.
            if (!p || !p->hapl || p->hapl->index < 0 || p->hapl->index >= H) continue;
            counts[static_cast<std::size_t>(classOfDef[static_cast<std::size_t>(p->hapl->index)])]
                  [static_cast<std::size_t>(s)] += p->count;
        }
    }

    int T = 0, U = 0;
    for (int s = 0; s < n; ++s) T = std::max(T, populations[s]->name.length);
    for (int h = 0; h < H; ++h) U = std::max(U, list->haplotypes[h]->id.length);
    // Full line width: with T = 6, U = 4 and three samples it is 11 * 3 + 4 + 10 = 47.
    const int W = (T + 5) * n + U + 10;
    std::ostream& os = *out;
    os.setf(std::ios::right, std::ios::adjustfield);

    os << "\n\nHaplotype frequency distribution among the samples:\n"
       << "===================================================\n\n"
       << "\nHaplotype list"
       << "\n==============\n";
    os << "Haplotype id" << std::string(18, ' ') << "Haplotype definition\n"
       << "------------" << std::string(18, ' ') << "--------------------\n";
    for (const std::vector<int>& cl : classes)
        for (std::size_t k = 0; k < cl.size(); ++k) {
            const HaploDef* h = list->haplotypes[cl[k]];
            os << "   " << h->id;
            // The definition is printed only beside the last member of the class. The padding
            // brings it to column 30, under its heading; an id of 27 or more characters still gets
            // one space.
            if (k + 1 == cl.size())
                os << std::string(static_cast<std::size_t>(std::max(1, 27 - h->id.length)), ' ')
                   << h->definition;
            os << "\n";
        }
    os << "\n\n"
       << "\nHaplotype frequencies in populations"
       << "\n====================================\n\n";

    // Reads counts by reference, so the same code prints the absolute values on the first call and
    // the relative ones after the division. The stream's precision is put back at the end because
    // the stream belongs to the caller.
    auto rows = [&](bool relative) {
        const std::streamsize kept = os.precision();
        if (relative) os << std::setprecision(3);
        for (std::size_t c = 0; c < classes.size(); ++c) {
            const std::vector<int>& cl = classes[c];
            for (std::size_t k = 0; k < cl.size(); ++k) {
                os << std::setw(U) << list->haplotypes[cl[k]]->id << std::string(10, ' ');
                // Members before the last one get a line with their id alone; the numbers of the
                // class stand on the last member's line.
                if (k + 1 < cl.size()) {
                    os << "\n";
                    continue;
                }
                for (int s = 0; s < n; ++s)
                    os << std::setw(T + 2) << counts[c][static_cast<std::size_t>(s)] << "   ";
                os << "\n" << std::string(static_cast<std::size_t>(W), ' ') << "\n";
                // Counted in the absolute pass only, otherwise each class would be counted twice.
                if (!relative) ++numHaplClasses;
            }
        }
        os.precision(kept);
    };

    TXmlTag absTag("absHapFreq");
    absTag.attributeName = "samp";
    absTag.attributeValue = "whatever";
    if (xmlOutput) os << absTag.open() << "\n";
    write_header(os, *this, T, U, W, true);
    numHaplClasses = 0;
    rows(false);
    if (xmlOutput) os << absTag.close() << "\n";

    for (int s = 0; s < n; ++s) {
        double total = 0;
        for (std::size_t c = 0; c < classes.size(); ++c)
            total += counts[c][static_cast<std::size_t>(s)];
        // A sample without any counted entry keeps its zeros instead of being divided by zero.
        if (total == 0) continue;
        // The division is done in place, so the absolute counts are gone from here on. Counts of 3
        // and 1 become 0.75 and 0.25; the divisor is the sum of the counted entries, not
        // sampleSize.
        for (std::size_t c = 0; c < classes.size(); ++c)
            counts[c][static_cast<std::size_t>(s)] /= total;
    }
    os << "\n\nRelative frequencies:\n\n";
    TXmlTag relTag("relHapFreq");
    relTag.attributeName = "samp";
    relTag.attributeValue = "whatever";
    if (xmlOutput) os << relTag.open() << "\n";
    write_header(os, *this, T, U, W, false);
    rows(true);
    if (xmlOutput) os << relTag.close() << "\n";
}

// Works on each sample separately and changes it in place: later entries are folded into the first
// one of their class, then the emptied ones are removed. The return value is the number of
// samples, not of merges, and a null classOf leaves everything untouched.
int Samples::IdentifyIdenticalHaplotypes(std::fstream*, ZeroDistance const& zero, Haplo_DB* list,
                                         int* classOf) {
    if (!classOf) return populations.count;
    // classOf holds one label per definition of the list.
    const int H = list ? list->num_haplotypes() : 0;
    for (int s = 0; s < populations.count; ++s) {
        Population& pop = *populations[s];
        PHaploList& entries = pop.haplotypeEntries;
        for (int j = 0; j < entries.count; ++j) {
            PHaploDef* a = entries.data[j];
            // Without a list only negative indexes are screened out, so classOf and the matrix
            // must then reach every index the entries use.
            if (!a || !a->hapl || a->hapl->index < 0 || (list && a->hapl->index >= H)) continue;
            for (int k = j + 1; k < entries.count; ++k) {
                PHaploDef* b = entries.data[k];
                if (!b || !b->hapl || b->hapl->index < 0 || (list && b->hapl->index >= H)) continue;
                const int ia = a->hapl->index, ib = b->hapl->index;
                // Both the label and the distance have to agree; an equal label alone does not
                // merge two entries.
                if (classOf[ia] != classOf[ib] || !zero(ia, ib)) continue;
                // The count moves rather than being copied, so the sample's total is unchanged.
                // Entries of 3, 2 and 5 in one class become 10, 0 and 0, and later passes over the
                // emptied ones add only zeros.
                a->count += b->count;
                b->count = 0;
                // Two entries of one definition: its count is already whole.
                if (a->hapl != b->hapl) {
                    a->hapl->count += b->hapl->count;
                    b->hapl->count = 0;
                }
            }
        }
        pop.entryCountBeforeMerge = entries.count;
        int kept = 0;
        // Closes the gaps while keeping the order; kept never runs ahead of e, so no unread entry
        // is overwritten. Null slots are kept, and an entry that had count 0 before the merge is
        // removed too.
        for (int e = 0; e < entries.count; ++e) {
            PHaploDef* p = entries.data[e];
            if (p && p->count == 0) {
                // If the list does not own its items, the entry is only dropped from it and its
                // owner remains responsible for it.
                if (entries.ownsItems) delete p;
                continue;
            }
            entries.data[kept++] = p;
        }
        // Clears the slots behind the new end, which still hold pointers to entries that were
        // moved or deleted.
        for (int e = kept; e < entries.count; ++e) entries.data[e] = nullptr;
        entries.count = kept;
        pop.dataLineCount = kept;
    }
    return populations.count;
}
