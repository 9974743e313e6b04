// Permutations with an explicit range, and the phenotype list with its
// permutations. No design uses them: the designs permute gene copies and
// individuals through the schemes of amova.cpp.
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <memory>
#include <new>
#include <utility>

#include "amova/amova.h"
#include "core/errors.h"
#include "core/random.h"
#include "model/pheno.h"
#include "core/messages.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/settings_scope.h"
#include "core/tasks.h"
#include "model/dmat.h"
#include "phase/beyond_em.h"

namespace {

// Sizes and counts are held as doubles; the cast drops the fraction, so 12.7 becomes 12.
int trunc_size(double v) { return static_cast<int>(v); }

}  // namespace

// All three arguments are positions in the vector, but shuffle_range takes its second one as an
// offset from base: hi = 29, base = 10 and lo = 18 become (10, 8, 29). permute_indiv differs only
// in the two flags.
void Amova::permute_genes(int hi, int base, int lo) {
    shuffle_range(base, lo - base, hi, true, false);
}

void Amova::permute_indiv(int hi, int base, int lo) {
    shuffle_range(base, lo - base, hi, false, true);
}

// Walks down from hi to lo and swaps each entry with one drawn from base up to i - 1. With base =
// 0, i = 19 and u = 0.5 the partner is entry 9. Entries below lo get no draw of their own but can
// be chosen as partners.
void Amova::permute_phenotypes(int hi, int base, int lo) {
    int seed = 1;
    TPhenotype** v = phenVector.data;
    for (int i = hi; i >= lo; --i) {
        const double u = ran3(&seed);
        const int j = base + static_cast<int>(static_cast<float>(u) * static_cast<float>(i - base));
        // Positions outside the list are skipped without a report, so spans longer than the loaded
        // vector do no harm to it.
        if (i < 0 || j < 0 || i >= phenVector.count || j >= phenVector.count) continue;
        std::swap(v[i], v[j]);
    }
}

// The entries are individuals: the spans of PHAPWG and PHAPAG in halves.
void Amova::PPAPWG() {
    int start = 0;
    for (std::size_t g = 0; g < groupPops.size() && g < groupSize.size(); ++g) {
        // Group sizes count gene copies, two per entry. A group of 40 copies whose first
        // population has 16 permutes entries start to start + 19 and stops drawing at start + 8;
        // the next group begins 20 further on.
        const int span = trunc_size(groupSize[g] * 0.5);
        if (!groupPops[g].empty() && groupPops[g][0])
            permute_phenotypes(start + span - 1, start,
                               start + trunc_size(groupPops[g][0]->sampleSize * 0.5));
        start += span;
    }
}

// Uses one span over the whole vector, so phenotypes can cross group borders, which PPAPWG
// prevents.
void Amova::PPAPAG() {
    if (pops.empty() || !pops[0]) return;
    permute_phenotypes(trunc_size(nbGeneCopies * 0.5) - 1, 0,
                       trunc_size(pops[0]->sampleSize * 0.5));
}

// Entries are appended population by population, the layout the spans of PPAPWG count on. The
// vector holds pointers into each population's individuals, so it must be reloaded if those lists
// change.
void Amova::Load_Phen_Vector() {
    phenVector.count = 0;
    for (const Population* p : pops) {
        if (!p) continue;
        double sum = 0;
        const TPhenDB& db = p->individuals;
        for (int i = 0; i < db.num_phenotypes(); ++i) {
            TPhenotype* ph = db.at(i);
            if (!ph) continue;
            sum += ph->count;
            // A phenotype with count 3 is entered three times as the same pointer, giving one
            // entry per individual.
            for (int c = 0; c < trunc_size(ph->count); ++c) phenVector.Add(ph);
        }
        // Each individual carries two gene copies, so 10 individuals should match a size of 20. A
        // mismatch is only logged, and loading goes on.
        if (std::fabs(2 * sum - p->sampleSize) > 0.5 && _AOS_)
            *_AOS_
                << "     Amova::Load_Phen_Vector() Population size incompatibility during the load"
                << "\n            : " << sum << "  ;;;  " << p->sampleSize << "\n";
    }
}

namespace {

// The settings and the global data type that the estimation runs under,
// put back when it ends (also by an exception).
class EMSettingsGuard {
public:
    // type_ takes the old global value in the initialiser list, before the body overwrites it.
    explicit EMSettingsGuard(settings& s) : scope_(s), type_(ProfileSettings::DataType) {
        scope_.set(&settings::TaskNumber, kTaskHaplotypeFrequencies);
        scope_.set(&settings::RecessiveAllelesEM, 1);
        ProfileSettings::DataType = STANDARD;
    }
    ~EMSettingsGuard() { ProfileSettings::DataType = type_; }
    EMSettingsGuard(const EMSettingsGuard&) = delete;
    EMSettingsGuard& operator=(const EMSettingsGuard&) = delete;

private:
    SettingsScope scope_;
    TDataType type_;
};

}  // namespace

// Re-estimates haplotype frequencies for each population on a temporary copy, then replaces its
// gene-copy list and its permutation vectors.
void Amova::Calc_new_EM_haplo() {
    if (!sett) return;
    const int slots = distMat ? distMat->row_slots() : 0;
    for (Population* p : pops) {
        if (!p || p->individuals.num_phenotypes() == 0) continue;
        try {
            std::unique_ptr<Population> tmp(new Population());
            tmp->profile = p->profile;
            tmp->alleleDB = alleleDB ? alleleDB : p->alleleDB;
            tmp->individuals = p->individuals;
            tmp->sampleSize = p->sampleSize;
            tmp->name = p->name;
            {
                // The inner block ends the guard before the estimate is copied back, so that step
                // runs under the caller's settings again.
                EMSettingsGuard guard(*sett);
                int maxima = 0;
                double f = 0;
                TPhenDB db(tmp->individuals);
                calc_ML_hapl_freq_hill95_LD(*tmp, db, tmp->popHaplotypes, *sett, maxima, 0, f,
                                            nullptr, nullptr, sett->CompactHaplotypeDataBaseEM,
                                            sett->InitialConditionsEM,
                                            sett->MaximumNumOfIterationsEM, sett->EpsilonValue);
            }
            // The gene-copy list the analysis reads (the population's own
            // entries when none is pointed at) takes the estimate.
            PHaploList& list = p->amova_hapl_list ? *p->amova_hapl_list : p->geneCopyEntries;
            list.Flush();
            tmp->h_pop_db_to_gam(haploDB, &list);
            // The new vectors start with no haplotype present. As no matrix is passed, they carry
            // no allele counts, and the sums over an allele table then count afresh on each call.
            create_permutation_vectors(*p, slots);
        } catch (const std::bad_alloc&) {
            E.error(MEMORY, "Amova::Calc_new_EM_haplo()", kMsgNotEnoughMemory);
        }
    }
}
