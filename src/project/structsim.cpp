// One simulated locus for the whole project under an island model, and the
// heterozygosities within samples and within pooled groups that the scan for
// loci under selection compares.
#include <cstring>
#include <fstream>
#include <vector>

#include "core/errors.h"
#include "population/popgen.h"
#include "project/project.h"
#include "project/struct.h"
#include "samples/sample.h"

namespace {

// Builds a genealogy shaped by a template, drops mutations on it, reads the result into the
// project's samples and points the structure's groups at them. The two simulateSample overloads
// differ in their sizes: one takes the template samples in order, the other walks the template
// groups and adds a group level. Both end in read_simulated_sample, which calls rebind_simulated.
// The heterozygosity pass follows these pointers, so it needs the groups bound and the allele
// frequencies filled, and leaves its two means in each locus's stats.
bool same_name(const my_string& a, const my_string& b) {
    if (a.length != b.length) return false;
    return a.length == 0 || std::strcmp(a.str, b.str) == 0;
}

// A null or empty sample counts as 0 copies, so it can still hold its place in the list of sizes.
int sample_copies(const Population* p) {
    return p && p->sampleSize > 0 ? static_cast<int>(p->sampleSize) : 0;
}

}  // namespace

// Members are paired by position: slot m of group g in the template gives the name, and the same
// slot of this structure gets the pointer. The shorter of the two sets the limit at both levels.
// The result is the number of slots bound.
int Project::rebind_simulated(Structure* templateStructure, bool firstMatchWins) {
    if (!templateStructure || !structure) return 0;
    int bound = 0;
    const Samples& sim = *samples;
    const std::size_t G = templateStructure->groups.size() < structure->groups.size()
                              ? templateStructure->groups.size()
                              : structure->groups.size();
    for (std::size_t g = 0; g < G; ++g) {
        const TGroup* from = templateStructure->groups[g].get();
        TGroup* to = structure->groups[g].get();
        if (!from || !to) continue;
        for (int m = 0; m < from->count && m < to->count; ++m) {
            const Population* member = from->data[m];
            if (!member) continue;
            // If samples 0 and 3 share the name, firstMatchWins binds 0; otherwise the loop runs
            // on and 3 replaces it. Without a match the slot keeps its old pointer and is not
            // counted.
            Population* match = nullptr;
            for (int i = 0; i < sim.populations.count; ++i) {
                Population* p = sim.populations.data[i];
                if (!p || !same_name(p->name, member->name)) continue;
                match = p;
                if (firstMatchWins) break;
            }
            if (match) {
                to->data[m] = match;
                ++bound;
            }
        }
    }
    return bound;
}

int Project::simulateSample(const double& theta, const int& sites, const Mut_Type& model,
                            const double& gammaShape, const double& rateParam1,
                            const double& rateParam2, const double& transitionRatio,
                            const int& boundedRange, const double& fst, Samples* templateSamples,
                            Structure* templateStructure, int demes, bool genotypic) {
    // templateStructure may be null here, since only the rebinding uses it and that then binds
    // nothing. A result of -1 means failure, while 0 is a valid number of mutations.
    if (!templateSamples || !samples) return -1;
    // clear() keeps the vector's capacity, so repeated simulations can reuse the memory.
    simSizes_.clear();
    for (int i = 0; i < templateSamples->populations.count; ++i)
        simSizes_.push_back(sample_copies(templateSamples->populations.data[i]));
    Samples& sim = *samples;
    if (!sim.tree.build_tree_struct_pop(simSizes_.data(), static_cast<int>(simSizes_.size()), theta,
                                        fst, demes)) {
        *_AOS_ << "\tProject::simulateSample(): Unable to simulate samples\n";
        return -1;
    }
    // The tree was built with the whole theta, whereas the mutation step takes half of it: theta 4
    // passes 2.
    const int mutations = sim.sprinkle_mutations(theta * 0.5, sites, model, gammaShape, rateParam1,
                                                 rateParam2, transitionRatio, boundedRange);
    // With simTreeOnly_ set, the tree and its mutations are made and counted, but no samples are
    // read and the groups keep their pointers.
    if (!simTreeOnly_)
        read_simulated_sample(templateSamples, templateStructure, model, genotypic, false);
    return mutations;
}

int Project::simulateSample(const double& theta, const int& sites, const Mut_Type& model,
                            const double& gammaShape, const double& rateParam1,
                            const double& rateParam2, const double& transitionRatio,
                            const int& boundedRange, const double& fst, const double& fct,
                            Samples* templateSamples, Structure* templateStructure,
                            int demesPerGroup, int groups, bool genotypic) {
    if (!templateSamples || !templateStructure || !samples) return -1;
    simSizes_.clear();
    simGroupCounts_.clear();
    simOrder_.clear();
    // Groups {A, B} and {C} of 10, 20 and 30 copies give sizes 10, 20, 30 and group counts 2, 1.
    // Samples outside every group are left out.
    for (const auto& group : templateStructure->groups) {
        int members = 0;
        if (group)
            for (int m = 0; m < group->count; ++m) {
                const Population* p = group->data[m];
                // A null member is skipped in order, sizes and count alike, which keeps simOrder_
                // and simSizes_ parallel.
                if (!p) continue;
                simOrder_.push_back(p);
                simSizes_.push_back(sample_copies(p));
                ++members;
            }
        // An empty or null group still enters a 0, so the counts stay aligned with the template's
        // groups.
        simGroupCounts_.push_back(members);
    }
    Samples& sim = *samples;
    if (!sim.tree.build_tree_struct_pop(simSizes_.data(), simGroupCounts_.data(),
                                        static_cast<int>(simGroupCounts_.size()), theta, fst, fct,
                                        demesPerGroup, groups)) {
        *_AOS_ << "\tProject::simulateSample(): Unable to simulate samples\n"
               << "\tpotentially due to migration rates not within interval ]0..1[\n";
        return -1;
    }
    const int mutations = sim.sprinkle_mutations(theta * 0.5, sites, model, gammaShape, rateParam1,
                                                 rateParam2, transitionRatio, boundedRange);
    if (!simTreeOnly_)
        read_simulated_sample(templateSamples, templateStructure, model, genotypic, true);
    return mutations;
}

// The order matters: the haplotype count is taken from the list after the read was given it to
// fill, and the rebinding looks names up among the samples as the read left them.
void Project::read_simulated_sample(Samples* templateSamples, Structure* templateStructure,
                                    const Mut_Type& model, bool genotypic, bool hierarchical) {
    Samples& sim = *samples;
    // The sizes followed the group order in the hierarchical case, so the read gets that same
    // order through simOrder_.
    if (hierarchical)
        sim.readPopDataFromSims(simOrder_.data(), static_cast<int>(simOrder_.size()),
                                templateSamples->profile, haplotypeList, &alleleDB, model,
                                genotypic);
    else
        sim.readPopDataFromSims(*templateSamples, haplotypeList, &alleleDB, model, genotypic);
    sim.numHaplClasses = haplotypeList.num_haplotypes();
    sim.tree.cleanDemes();
    rebind_simulated(templateStructure, hierarchical);
}

// The first pass evaluates each grouped sample; the second weights diversities by sample size,
// locus by locus. Samples outside the groups play no part.
void Project::computeMeanHeterozygosityOverSamplesInStructure(const Samples&, const Structure& st) {
    // Never opened, so the text that the output methods write to it is dropped.
    std::ofstream discard;
    const bool genotypic = settings.GenotypicData != 0;
    for (const auto& group : st.groups) {
        if (!group) continue;
        for (int m = 0; m < group->count; ++m) {
            // The cast gives null for a null member as well as for another type, so one test
            // covers both.
            PopGenetics* p = dynamic_cast<PopGenetics*>(group->data[m]);
            if (!p) continue;
            p->evaluate_polymorphism(settings);
            if (genotypic)
                p->OutputAllelelNumberAndHetPerLocusDipl(p->individuals, discard, settings, false,
                                                         false, false);
            else
                p->OutputAllelelNumberAndHetPerLocusHapl(discard, settings, false, false, false);
        }
    }
    std::vector<double> groupFreq;
    for (int l = 0; l < alleleDB.num_loci(); ++l) {
        TLocus* locus = alleleDB.locus(l);
        if (!locus) continue;
        const int A = locus->num_alleles();
        double N = 0.0, Sw = 0.0, Sp = 0.0;
        for (const auto& group : st.groups) {
            // Refilled with zeros for each group, so no frequencies carry over from the one
            // before.
            groupFreq.assign(static_cast<std::size_t>(A > 0 ? A : 0), 0.0);
            double Ng = 0.0;
            if (group)
                for (int m = 0; m < group->count; ++m) {
                    const PopGenetics* p = dynamic_cast<const PopGenetics*>(group->data[m]);
                    if (!p) continue;
                    const double n = p->sampleSize;
                    const int idx = p->sampleIndex;
                    for (int a = 0; a < A; ++a) {
                        const TAllele* al = locus->allele(a);
                        // A sample without an entry for this allele adds nothing to the sum, but
                        // its size still counts in Ng.
                        if (al && idx >= 0 && idx < al->pop_freq_length())
                            groupFreq[static_cast<std::size_t>(a)] += n * al->pop_freq[idx];
                    }
                    Ng += n;
                    const double H = l < p->locus_exp_het.count ? p->locus_exp_het.data[l] : 0.0;
                    // Sizes 10 and 30 with diversities 0.3 and 0.5 add 3 + 15 = 18; over N = 40
                    // the within-sample mean is 0.45.
                    Sw += n * H;
                }
            N += Ng;
            double h = 1.0;
            if (A > 0) {
                double sq = 0.0;
                for (double& f : groupFreq) {
                    // Sizes 10 and 30 with frequencies 0.2 and 0.6 sum to 20, and 20 / 40 gives a
                    // pooled 0.5. An empty group is left at zeros, which avoids dividing by 0.
                    if (Ng != 0.0) f /= Ng;
                    sq += f * f;
                }
                h = 1.0 - sq;
            }
            // A group of one gene copy has no unbiased diversity.
            if (Ng > 1.0) Sp += Ng * (h * Ng / (Ng - 1.0));
        }
        // With two alleles pooled at 0.5 each in a single group of 40, h is 0.5 and stats[1]
        // becomes 0.5 * 40 / 39, about 0.513. N also includes groups too small to add to Sp.
        locus->stats[0] = N != 0.0 ? Sw / N : 0.0;
        locus->stats[1] = N != 0.0 ? Sp / N : 0.0;
    }
}

void Project::computeAverageGeneDiversityBetweensamples() {}
