// Counted haplotype and allele frequencies of a sample whose gametes are
// known, and the merging of its entries that lie at distance 0.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "core/glbobj.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/textstream.h"
#include "population/popgen.h"

namespace {

// Allelic content of a definition over its first `loci` loci.
struct ContentKey {
    const HaploDef* h;
    // ContentEqual reads this from its first argument only, so the keys of one map must all carry
    // the same number.
    int loci;
};
// Hashes the addresses of the allele objects, not their names. This matches ContentEqual, for
// which two definitions are equal only when they point to the same allele objects at each locus
// compared.
struct ContentHash {
    std::size_t operator()(const ContentKey& k) const {
        std::uint64_t v = 1469598103934665603ULL;
        for (int i = 0; i < k.loci; ++i) {
            v ^= reinterpret_cast<std::uintptr_t>(k.h->allele(i));
            v *= 1099511628211ULL;
        }
        return static_cast<std::size_t>(v ^ (v >> 32));
    }
};
struct ContentEqual {
    bool operator()(const ContentKey& a, const ContentKey& b) const {
        for (int i = 0; i < a.loci; ++i)
            if (a.h->allele(i) != b.h->allele(i)) return false;
        return true;
    }
};

// Neither a std::string nor a stream may be given a null char pointer, so an unset string reads as
// empty.
const char* text_of(const my_string& s) { return s.str ? s.str : ""; }

}  // namespace

// Pools the counts of entries for the same haplotype, scales them to sum to 1 and prints them.
// When ComputeAllAllelesEM is set, it then goes back to the entries and counts them allele by
// allele for each locus. Haplotype frequencies go to the results only, allele frequencies also to
// the batch row. The entries themselves are left unchanged.
void PopGenetics::calc_hapl_dat_hapl_freq(settings& s) {
    const char* const fn = "PopGenetics::calc_hapl_dat_hapl_freq()";
    const bool frequency_data = ProfileSettings::DataType == FREQUENCY;
    const TAlleleDB* adb = s.AlleleDB ? s.AlleleDB : alleleDB;
    const int loci = adb ? adb->num_loci() : 0;
    // Never opened, so what is written to it is dropped: without an open results stream the
    // calculation still runs and the batch row is still filled.
    std::fstream unattached;
    std::ostream& out =
        s.ResultsStream && s.ResultsStream->is_open() ? *s.ResultsStream : unattached;

    // The sample's row of the batch file, written whole on every exit.
    const bool batch = _ALLELE_FREQS_ && ofs_allele_freqs;
    TTextStream row;
    row << "\"" << text_of(settings::input_file) << "\"\t";
    auto end_row = [&]() {
        if (!batch) return;
        row << "\n";
        *ofs_allele_freqs << row.str();
        ofs_allele_freqs->flush();
    };
    auto fail = [&]() {
        E.error(ERROR, fn, kMsgFrequencySumZero);
        end_row();
    };

    // Distinct haplotypes in order of first appearance, with their counts.
    std::vector<const HaploDef*> distinct;
    std::vector<double> freq;
    {
        std::unordered_map<std::string, std::size_t> by_id;
        std::unordered_map<ContentKey, std::size_t, ContentHash, ContentEqual> by_content;
        for (int i = 0; i < haplotypeEntries.count; ++i) {
            const PHaploDef* e = haplotypeEntries.data[i];
            if (!e || !e->hapl) continue;
            // The index a new haplotype would take. Since emplace keeps an existing key, a repeat
            // gets the index of its first appearance instead. Entries A, B, A with counts 3, 2, 5
            // give totals 8 and 2, hence frequencies 0.8 and 0.2.
            std::size_t at = distinct.size();
            bool found = false;
            if (frequency_data) {
                auto it = by_id.emplace(text_of(e->hapl->id), at);
                found = !it.second;
                at = it.first->second;
            } else {
                auto it = by_content.emplace(ContentKey{e->hapl, loci}, at);
                found = !it.second;
                at = it.first->second;
            }
            if (found) {
                freq[at] += e->count;
            } else {
                distinct.push_back(e->hapl);
                freq.push_back(e->count);
            }
        }
    }
    double total = 0;
    for (double f : freq) total += f;
    // Written as a negation so that a NaN total fails too; it has to come before the division
    // below.
    if (distinct.empty() || !(total > 0)) return fail();
    for (double& f : freq) f /= total;

    // The printed s.d. is sqrt(p (1 - p) / (sampleSize - 1)): p = 0.5 with a sample size of 101
    // gives 0.5 / 10 = 0.05. For a size below 2 the divisor is 1, which avoids dividing by zero.
    const double divisor = sampleSize - 1 >= 1 ? std::sqrt(sampleSize - 1) : 1.0;
    out << "\nHaplotype database content:\n" << std::endl;
    out << std::setw(5) << "No." << std::setw(10) << "Freq." << std::setw(10) << "s.d."
        << (frequency_data ? "    Ext ID:" : "    Haplotype:") << std::endl;
    out.setf(std::ios::fixed | std::ios::showpoint | std::ios::right);
    out << std::setprecision(5);
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        const double p = freq[i];
        out << std::setw(5) << i + 1 << std::setw(10) << p << std::setw(10)
            << std::sqrt(p * (1 - p)) / divisor << "    "
            << text_of(frequency_data ? distinct[i]->id : distinct[i]->definition) << std::endl;
    }

    if (!s.ComputeAllAllelesEM) return end_row();
    out << "\nAllele Data base content:\n" << std::endl;
    row << "\tSample \"" << text_of(name) << "\"";
    const bool dna = ProfileSettings::DataType == DNA;
    if (dna)
        out << "Site#\tStates\tState "
               "frequencies\n=====\t======\t=================\n";
    if (frequency_data) {
        // Frequency data have no alleles: the loci are not tabulated.
        return end_row();
    }
    std::vector<const TAllele*> alleles;
    std::vector<double> counts;
    std::unordered_map<const TAllele*, std::size_t> position;
    for (int l = 1; l <= loci; ++l) {
        alleles.clear();
        counts.clear();
        position.clear();
        for (int i = 0; i < haplotypeEntries.count; ++i) {
            const PHaploDef* e = haplotypeEntries.data[i];
            if (!e || !e->hapl) continue;
            const TAllele* a = e->hapl->allele(l - 1);
            // An entry without an allele here is left out of the sum as well, so the frequencies
            // are shares of the alleles present and still add up to 1.
            if (!a) continue;
            auto it = position.emplace(a, alleles.size());
            if (it.second) {
                alleles.push_back(a);
                counts.push_back(e->count);
            } else {
                counts[it.first->second] += e->count;
            }
        }
        double sum = 0;
        for (double c : counts) sum += c;
        // One locus without a positive count ends the whole tabulation, not just its own part.
        if (alleles.empty() || !(sum > 0)) return fail();
        row << "\tLocus_" << l;
        if (dna) {
            out << std::setw(5) << std::right << l << "\t" << alleles.size() << "\t";
            out << std::fixed << std::showpoint << std::setprecision(4);
            for (std::size_t k = 0; k < alleles.size(); ++k) {
                out << *alleles[k] << " : " << counts[k] / sum << "\t";
                row << "\t" << counts[k] / sum;
            }
            out << "\n";
        } else {
            out << "\nAlleles for the locus " << l - 1 << ":\n" << std::endl;
            out << std::setw(5) << "No." << std::setw(10) << "Freq." << std::setw(10) << "s.d."
                << "  Allele:" << std::endl;
            out << std::setprecision(5);
            for (std::size_t k = 0; k < alleles.size(); ++k) {
                const double p = counts[k] / sum;
                out << std::setw(5) << k + 1 << std::setw(10) << p << std::setw(10)
                    << std::sqrt(p * (1 - p)) / divisor << "   " << *alleles[k] << std::endl;
                row << "\t" << p;
            }
        }
    }
    end_row();
}

// Merges entries into the first surviving one at distance 0, adding up their counts, and rebuilds
// the list in its old order. Returns 1 once the list is rebuilt, even if nothing merged, and 0
// when the matrix does not fit the list or memory for the working copies runs out.
int PopGenetics::check_hapl_redond(RectMat const& distances) {
    const int n = haplotypeEntries.count;
    const int side = distances.nrows < distances.ncols ? distances.nrows : distances.ncols;
    if (n != side) return 0;
    std::vector<PHaploDef> kept;
    try {
        std::vector<char> merged(static_cast<std::size_t>(n), 0);
        std::vector<long long> count(static_cast<std::size_t>(n), 0);
        for (int i = 0; i < n; ++i) {
            const PHaploDef* e = haplotypeEntries.data[i];
            count[static_cast<std::size_t>(i)] = e ? e->count : 0;
        }
        for (int i = 0; i < n; ++i) {
            if (merged[static_cast<std::size_t>(i)]) continue;
            for (int j = i + 1; j < n; ++j) {
                if (merged[static_cast<std::size_t>(j)]) continue;
                // Only the part below the diagonal is read. Entries are compared with survivors
                // only, so distance 0 is not passed along a chain: let X, Y, Z have counts 3, 2,
                // 4, with Y at 0 from X and Z at 0 from Y but not from X. Y joins X, Z stays, and
                // the counts become 5 and 4.
                if (distances(j, i) == 0) {
                    count[static_cast<std::size_t>(i)] += count[static_cast<std::size_t>(j)];
                    merged[static_cast<std::size_t>(j)] = 1;
                }
            }
        }
        for (int i = 0; i < n; ++i) {
            if (merged[static_cast<std::size_t>(i)]) continue;
            const PHaploDef* e = haplotypeEntries.data[i];
            const long long c = count[static_cast<std::size_t>(i)];
            // An empty slot that was not merged stays as an entry without a haplotype. Sums beyond
            // the int range are held at its maximum.
            kept.emplace_back(e ? e->hapl : nullptr,
                              c < 2147483647LL ? static_cast<int>(c) : 2147483647);
        }
    } catch (const std::bad_alloc&) {
        // Reporting the error may itself throw; that is swallowed so that the caller gets 0, with
        // the list still untouched.
        try {
            E.error(MEMORY, "PopGenetics::check_hapl_redond()", kMsgNotEnoughMemory);
        } catch (ExceptionType) {
        }
        return 0;
    }
    // Must follow the loops above, which still read the old entries; num_hapl is set along with
    // the list to keep the two in step.
    haplotypeEntries.Flush();
    num_hapl = static_cast<int>(kept.size());
    for (const PHaploDef& e : kept) haplotypeEntries.Add(new PHaploDef(e));
    return 1;
}
