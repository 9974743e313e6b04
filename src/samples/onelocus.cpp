// One-locus copies of a sample set: every allele met at the locus becomes a
// haplotype definition of its own, so that an ordinary AMOVA can run on the
// locus alone.
#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/errors.h"
#include "core/escape.h"
#include "core/messages.h"
#include "core/glbobj.h"
#include "core/settings.h"
#include "samples/sample.h"

namespace {

const char* const kWhere = "Samples::build_one_loci_sample(..)";

// The list's definitions by allele name, created on first meeting.
class AlleleDefinitions {
public:
    explicit AlleleDefinitions(Haplo_DB& list) : list_(list) {}

    // Matches by name, not by pointer, so separate allele objects with the same name share one
    // definition. The index is the position in the list: starting from an empty list, the third
    // new name gets index 2 and id "h2". A null name is treated as an empty one.
    HaploDef* of(TAllele* a) {
        const std::string key(a->name.str ? a->name.str : "");
        auto it = byName_.find(key);
        if (it != byName_.end()) return it->second;
        auto* d = new HaploDef();
        const int k = list_.haplotypes.count;
        d->index = k;
        d->id = ("h" + std::to_string(k)).c_str();
        d->definition = key.c_str();
        d->set_alleles(&a, 1);
        list_.haplotypes.Add(d);
        byName_.emplace(key, d);
        return d;
    }

private:
    Haplo_DB& list_;
    std::unordered_map<std::string, HaploDef*> byName_;
};

// The whole name must equal the one-character symbol; a longer name that merely starts with it is
// an ordinary allele.
bool is_missing(const TAllele* a, const char* missing) {
    return !a || (a->name.str && std::string(a->name.str) == missing);
}

void report_locus_too_large() {
    *_AOS_ << "\t\tSamples::build_one_loci_sample(..): ERROR the selected loci is too large"
           << "\n";
}

}  // namespace

// Adds to this set one copy of each chosen sample, reduced to the given zero-based locus, and
// appends the definitions to the caller's list, where all samples share them. On false the set and
// the list keep what was built up to that point.
bool Samples::build_one_loci_sample(int locus, Samples* source, const Population* const* members,
                                    int memberCount, Haplo_DB* list) {
    if (!source || !list) return false;
    const char missing[2] = {source->profile.MissingData, '\0'};
    profile = source->profile;
    // Being a set, it ignores members given twice, and the copies follow the order of the source
    // rather than that of members.
    std::unordered_set<const Population*> inStructure;
    for (int m = 0; m < memberCount; ++m)
        if (members[m]) inStructure.insert(members[m]);
    AlleleDefinitions defs(*list);

    for (int i = 0; i < source->populations.count; ++i) {
        Population* S = source->populations.data[i];
        if (!S || !inStructure.count(S)) continue;
        auto* T = new Population();
        T->initialize();
        T->profile = profile;
        T->name = S->name;
        T->sampleIndex = S->sampleIndex;
        T->alleleDB = S->alleleDB;
        // Owned by this set from here on, also when the copy fails below.
        add_growing(populations, T);
        long long entryCount = 0;

        if (S->profile.GenotypicData) {
            const settings* run = S->profile.aux;
            const bool individualLevel = run && run->IncludeIndividualLevel;
            for (int k = 0; k < S->individuals.num_phenotypes(); ++k) {
                const TPhenotype* ind = S->individuals.at(k);
                if (!ind || !(ind->count > 0)) continue;
                if (!ind->gamete1 || locus < 0 || locus >= ind->gamete1->num_alleles()) {
                    report_locus_too_large();
                    return false;
                }
                TAllele* a1 = ind->gamete1->allele(locus);
                TAllele* a2 = ind->gamete2 ? ind->gamete2->allele(locus) : nullptr;
                const bool m1 = is_missing(a1, missing), m2 = is_missing(a2, missing);
                // At the individual level one missing allele drops the whole individual. Otherwise
                // its known allele still counts, as one gene copy instead of two.
                if ((m1 || m2) && individualLevel) continue;
                // A count of 2.5 makes three copies.
                const double copies = std::ceil(ind->count);
                for (double c = 0; c < copies; c += 1) {
                    HaploDef* d1 = m1 ? nullptr : defs.of(a1);
                    HaploDef* d2 = m2 ? nullptr : defs.of(a2);
                    // Each gene copy gets an entry of its own in both lists, as separate objects.
                    // An individual with count 2.5 and two known alleles adds 3 * 2 = 6 entries to
                    // each list and 6 to sampleSize; with one allele missing it adds 3.
                    for (HaploDef* d : {d1, d2})
                        if (d) {
                            T->haplotypeEntries.Add(new PHaploDef(d, 1));
                            ++entryCount;
                        }
                    for (HaploDef* d : {d1, d2})
                        if (d) {
                            T->geneCopyEntries.Add(new PHaploDef(d, 1));
                            T->sampleSize += 1;
                        }
                }
            }
        } else {
            for (int e = 0; e < S->haplotypeEntries.count; ++e) {
                const PHaploDef* entry = S->haplotypeEntries.data[e];
                if (!entry || !entry->hapl) continue;
                if (locus < 0 || locus >= entry->hapl->num_loci()) {
                    report_locus_too_large();
                    return false;
                }
                TAllele* a = entry->hapl->allele(locus);
                if (is_missing(a, missing)) continue;
                // Here the entry's count is carried over whole instead of being split into single
                // copies.
                T->haplotypeEntries.Add(new PHaploDef(defs.of(a), entry->count));
                entryCount += entry->count;
            }
            // Only entries with a known allele are included: of 10 haplotypes with 3 missing at
            // the locus, the size is 7.
            T->sampleSize = static_cast<double>(entryCount);
        }
        T->check_phaplodef_redond();
        // Taken after the redundancy check, so that it matches the list as that call leaves it.
        T->presentHaplotypeCount = T->haplotypeEntries.count;
        // With size 0 there is no inverse to take, so the field is left alone.
        if (T->sampleSize > 0) T->inverseSampleSize = 1.0 / T->sampleSize;

        // One sample without data ends the whole build, and the samples after it are not copied.
        // Its own empty copy is already in the set by then.
        if (entryCount == 0) {
            E.error(WARNING, kWhere, kMsgNoDataAtLocus);
            *_AOS_ << "\t\tSamples::build_one_loci_sample(..): Population '"
                   << escaped_text(S->name.str, static_cast<size_t>(S->name.length))
                   << "' does not contain any data at locus #" << locus + 1
                   << ".\n\t\tIt is therefore impossible to make an AMOVA for this locus"
                   << "\n";
            return false;
        }
    }
    return true;
}
