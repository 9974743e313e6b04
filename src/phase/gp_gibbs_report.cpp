// The Gibbs phase estimation of one sample as the sample runs it, the
// estimated haplotypes, the report and the phase files.
#include <iomanip>
#include <new>
#include <ostream>
#include <string>
#include <unordered_map>

#include "core/resfile.h"
#include "core/errors.h"
#include "core/random.h"
#include "core/references.h"
#include "core/settings.h"
#include "core/xml.h"
#include "model/alldb.h"
#include "model/pheno.h"
#include "phase/gp_gibbs.h"
#include "phase/phase_estimation.h"
#include "population/popgen.h"

namespace {
// Runs the Gibbs phase estimation for one population and writes what it found.
// comp_gam_phase_Gibbs builds a sample from the expanded individuals, stores it in the population,
// runs it and calls writeResults. That report first has constructEstimatedHaploDB number the
// distinct gametes of modalPhases, then prints tables that use those numbers. Slot 0 of the stream
// and file name arrays in the settings takes the modal phases, slots 1 to GibbsNumSamples the
// random draws. The deleter here frees the sample of an earlier run and is also handed to the
// population.
void delete_gibbs_sample(TGenotSample* sample) { delete sample; }
}  // namespace

int comp_gam_phase_Gibbs(PopGenetics& pop, settings& s) {
    // Settings refused before anything is copied or allocated.
    if (!TGenotSample::settingsUsable(s, 0, 0)) return 1;
    TPhenDB local(pop.individuals);
    // The expansion works on the local database, and the loop below accepts it only if every
    // phenotype ended with a count of 1, that is, one entry per individual.
    local.explode_base();
    for (int i = 0; i < local.num_phenotypes(); ++i)
        if (local.at(i)->count != 1) return 1;  // too many to expand (reported)
    // The second check needs the expanded sizes, so it can only come after the expansion; the
    // earlier one with zeros looked at the settings alone.
    if (!TGenotSample::settingsUsable(s, local.num_phenotypes(), local.num_loci())) return 1;
    delete_gibbs_sample(pop.gibbs_sample);
    // Cleared before the allocation so that the population does not keep a pointer to the deleted
    // sample if new or the constructor throws.
    pop.gibbs_sample = nullptr;
    pop.gibbs_sample = new TGenotSample(local, pop.alleleDB, s, pop.profile.MissingData);
    pop.gibbs_sample_free = delete_gibbs_sample;
    pop.gibbs_sample->performGibbs();
    // A cancelled run writes no report, but its sample stays in the population until the next run
    // replaces it or the population's deleter is used.
    if (s.CancelRun) return 0;
    // With ambiguous individuals but no sampling done there are no phases to print, so the report
    // is left out and the result is still 1.
    if (pop.gibbs_sample->sampled || pop.gibbs_sample->numAmbiguous == 0)
        pop.gibbs_sample->writeResults(s.ResultsStream);
    return 1;
}

// Writes one token per locus, each followed by a space. The gamete stores alleles for polymorphic
// loci only, so k moves apart from j: with flags 1, 0, 1 and alleles {2, 5}, the output is allele
// 2 of locus 0, the reference of locus 1 and allele 5 of locus 2.
void TGenotSample::writeTokens(std::ostream& os, const TGamete& g) const {
    int k = 0;
    for (int j = 0; j < numAllLoci; ++j) {
        if (polymorphic[static_cast<std::size_t>(j)]) {
            const int index = g.alleles[static_cast<std::size_t>(k++)];
            const TAllele* a = index >= 0 && alleleDB ? (*alleleDB)(j, index) : nullptr;
            if (a)
                os << *a;
            else
                os << missingChar;
        } else {
            const std::string& ref = referenceAllele[static_cast<std::size_t>(j)];
            if (ref.empty())
                os << missingChar;
            else
                os << ref;
        }
        os << ' ';
    }
}

// Collapses the modal gametes into distinct haplotypes with their copy numbers, and stores in each
// gamete the index of its haplotype. Gametes A/B and A/A give A 3 copies and B 1. Returns null,
// leaving everything untouched, unless there is exactly one modal phase per individual.
TGenotSample* TGenotSample::constructEstimatedHaploDB() {
    if (numIndividuals == 0 || modalPhases.size() != static_cast<std::size_t>(numIndividuals))
        return nullptr;
    haplotypes.Reallocate(1);
    std::unordered_map<std::string, int> seen;
    for (TGenotIndividual& ind : modalPhases) {
        for (TGamete* g : {&ind.gamete1, &ind.gamete2}) {
            // The key is the raw bytes of the allele indices, so two gametes share a haplotype
            // only when they agree at every stored locus, missing codes included.
            const std::string key(reinterpret_cast<const char*>(g->alleles.data()),
                                  g->alleles.size() * sizeof(int));
            // emplace keeps the existing entry for a known key, so found.first->second is the
            // haplotype's index in both branches; for a new key it is the position the Add below
            // fills.
            auto found = seen.emplace(key, haplotypes.count);
            if (found.second) {
                g->copies = 1;
                haplotypes.Add(*g);
            } else {
                ++haplotypes.data[found.first->second].copies;
            }
            g->haplotypeIndex = found.first->second;
        }
    }
    return this;
}

void TGenotSample::writeResults(std::fstream* out) {
    if (!out) return;
    settings& s = *runSettings;
    std::ostream& os = *out;
    const bool amb = numAmbiguous > 0 && sampled;
    // Has to come before the tables, which read the haplotype list and each gamete's
    // haplotypeIndex.
    if (amb) constructEstimatedHaploDB();
    os << "\n=======================================================";
    os << "\nEstimation of gametic phase from multi-locus diploid data";
    os << "\nbased on a Gibbs sampling strategy";
    os << "\n=======================================================\n\n";
    const my_string cite = References::get_reference(my_string("Excoffier_Laval_Balding"));
    const char* text = cite.str ? cite.str : "";
    if (xmlOutput)
        os << "Reference: </data>\n<Reference>" << text << "</Reference>\n<data>\n";
    else
        os << "Reference: <i>" << text << "</i>"
           << "\n";

    os << std::fixed << std::setprecision(4);
    os << "\nEstimation parameters :";
    os << "\n=======================\n";
    os << "\n\tBurnin                   : " << s.GibbsBurnIn;
    os << "\n\tSampling interval        : " << s.GibbsSamplingInterval;
    os << "\n\tNum. samples             : " << s.GibbsNumSamples;
    os << "\n\tAve. prior alpha         : " << s.GibbsAlphaInitValue;
    os << "\n\tAve. post alpha          : " << postAlphaSum / s.GibbsNumSamples;
    os << "\n\tEpsilon value            : " << s.GibbsEpsilonValue;
    os << "\n\tHet. site influence zone : " << s.GibbsHetSiteInfluenceZone;
    os << "\n\tWindow size              : " << s.GibbsWinSize;
    os << "\n\tGamma parameter          : " << s.GibbsGamma;
    os << "\n";

    os << "\nSample properties :";
    os << "\n===================\n";
    os << "\nNum. individuals           : " << numIndividuals;
    os << "\nNum. ambiguous individuals : " << numAmbiguous;
    os << "\nNum. loci                  : " << numAllLoci;
    os << "\nNum. polymorphic loci      : " << numPolyLoci;
    os << "\n";
    if (!amb) {
        os << "\n NO AMBIGUOUS INDIVIDUALS IN THIS SAMPLE, PHASE ESTIMATION SKIPPED\n\n";
        return;
    }

    os << "\nList of estimated haplotype frequencies";
    os << "\n---------------------------------------\n\n";
    os << "   "
       << "[ "
       << "Hapl. ID"
       << "]\t" << std::setw(12) << "Hapl. freq."
       << "\t"
       << "Haplotype definition\n";
    os << "   "
       << "===========\t"
       << "===========\t"
       << "====================\n";
    // Haplotypes are numbered from 1 in the output and from 0 in memory; the individuals' table
    // adds the same 1, so the numbers match between the tables.
    for (int h = 0; h < haplotypes.count; ++h) {
        os << "   "
           << "[ " << std::setw(5) << h + 1 << "]\t" << std::setw(12) << haplotypes.data[h].copies
           << "\t";
        writeTokens(os, haplotypes.data[h]);
        os << "\n";
    }

    os << "\nEstimated gametic phase of all individuals";
    os << "\n------------------------------------------\n";
    std::size_t longest = 0;
    for (const std::string& n : names) longest = n.size() > longest ? n.size() : longest;
    // The name column is at least 11 wide, the length of its heading, and grows with the longest
    // name: 8 gives 11, 15 gives 15.
    const int w = longest > 10 ? static_cast<int>(longest) : 11;
    os << std::setw(w) << "Indiv. name\t" << std::setw(11) << "Phase freq.\t"
       << "[ "
       << "Hapl. ID"
       << "]"
       << "\t"
       << "Constituant haplotypes\n";
    os << std::setw(w) << "===========\t" << std::setw(11) << "===========\t"
       << "=========="
       << "\t"
       << "======================\n";

    std::ofstream* best = nullptr;
    if (s.GibbsOutputGamPhase && s.GibbsPhaseStreams && s.GibbsPhaseFileNames) {
        best = &s.GibbsPhaseStreams[0];
        // Append mode keeps what the file already holds.
        open_result_file(*best, s.GibbsPhaseFileNames[0].str, std::ios::out | std::ios::app);
    }
    for (int i = 0; i < numIndividuals; ++i) {
        const TGenotIndividual& ind = modalPhases[static_cast<std::size_t>(i)];
        const std::string& name = names[static_cast<std::size_t>(i)];
        // The phase frequency is the share of samples that showed this phase: a sampleCount of 150
        // out of 200 prints 0.750.
        os << std::setw(w) << name << "\t" << std::setw(11) << std::setprecision(3)
           << static_cast<double>(ind.sampleCount) / s.GibbsNumSamples << "\t"
           << "[ " << std::setw(5) << ind.gamete1.haplotypeIndex + 1 << "]\t";
        writeTokens(os, ind.gamete1);
        os << "\n";
        os << std::setw(w) << " "
           << "\t" << std::setw(11) << " "
           << "\t"
           << "[ " << std::setw(5) << ind.gamete2.haplotypeIndex + 1 << "]\t";
        writeTokens(os, ind.gamete2);
        os << "\n";
        if (best) {
            std::ostream& b = *best;
            b << std::setw(w) << name << "\t" << std::setw(11) << 1 << "\t";
            writeTokens(b, ind.gamete1);
            b << "\n";
            b << std::setw(w) << " "
              << "\t" << std::setw(11) << " "
              << "\t";
            writeTokens(b, ind.gamete2);
            b << "\n";
        }
    }
    os << "\n" << std::endl;
    if (best) close_result_file(*best, s.GibbsPhaseFileNames[0].str);
}

void TGenotSample::writeNoAmbiguous() {
    settings& s = *runSettings;
    // The bound is inclusive because slot 0 is used as well, so both arrays need GibbsNumSamples +
    // 1 entries.
    for (int k = 0; k <= s.GibbsNumSamples; ++k) {
        std::ofstream& f = s.GibbsPhaseStreams[k];
        open_result_file(f, s.GibbsPhaseFileNames[k].str, std::ios::out | std::ios::app);
        f << "#No ambiguous individuals";
        close_result_file(f, s.GibbsPhaseFileNames[k].str);
    }
}

void TGenotSample::writeSampledPhaseFiles(
    const std::vector<MY_TArrayAsVector<TGenotIndividual>*>& merged) {
    settings& s = *runSettings;
    const int N = s.GibbsNumSamples;
    for (int k = 1; k <= N; ++k) {
        std::ofstream& f = s.GibbsPhaseStreams[k];
        open_result_file(f, s.GibbsPhaseFileNames[k].str, std::ios::out | std::ios::app);
        for (int i = 0; i < numIndividuals; ++i) {
            // A separate draw for each individual and each file, so files can differ in the phase
            // they give the same individual. merged must hold one non-null entry per individual,
            // in the order of names.
            const TGenotIndividual& phase = getRandomPhase(*merged[static_cast<std::size_t>(i)], N);
            f << "\t\t\t" << names[static_cast<std::size_t>(i)] << "\t"
              << "1 \t";
            writeTokens(f, phase.gamete1);
            f << "\n";
            f << "\t\t\t"
              << "\t"
              << "           "
              << "\t";
            writeTokens(f, phase.gamete2);
            f << "\n";
        }
        close_result_file(f, s.GibbsPhaseFileNames[k].str);
    }
}
