/*
 * Runs one AMOVA from constructor to result record and supplies the parts that the designs share.
 * The constructor starts run_analysis, which has initialize build the work tables, picks a design
 * code and calls the matching design method. All gene copies lie in HaplotypeIndexVector, one
 * slice per population. The permutation schemes reorder either that vector or the list pops, and
 * the distribute methods then carry the new order to the populations or to the groups. Loading and
 * distributing must therefore walk the populations in the same order.
 */
#include "amova/amova.h"

#include <climits>
#include <cmath>
#include <ctime>
#include <fstream>
#include <new>
#include <string>

#include "core/counts.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/glbobj.h"
#include "core/html_out.h"
#include "core/profile.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/tasks.h"
#include "model/dmat.h"
#include "samples/sample.h"

namespace {

// The cast drops the fraction toward zero, so 7.9 gives 7. The value must fit an int, since the
// conversion is undefined beyond that range.
int trunc_int(double x) { return static_cast<int>(x); }

}  // namespace

int AmovaStructure::numPopulations() const {
    int n = 0;
    for (const auto& g : groups) n += static_cast<int>(g.size());
    return n;
}

// Takes a snapshot of the order, so later shuffles of pops do not alter a stored value's indices.
// A null slot is kept as -1, and a zero or negative n gives an empty list.
FloatsAndPops::FloatsAndPops(double const& v, int n, Population* const* pops)
    : value(v), popIndex(n > 0 ? n : 0), count(n > 0 ? n : 0) {
    for (int i = 0; i < count; ++i) popIndex[i] = pops[i] ? pops[i]->sampleIndex : -1;
}

// The void pointer must have been made from a std::ostream pointer, because it is cast straight
// back to that type. A value with one digit before the point fills the width exactly: 0.25 gives
// +0.2500000000, 13 characters. The width lasts for one value only and has to be set each time.
void print_VXL_DOUBLE(double& v, void* stream) {
    std::ostream& os = *static_cast<std::ostream*>(stream);
    os.precision(10);
    os.width(13);
    os.fill('0');
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.setf(std::ios::right, std::ios::adjustfield);
    os.setf(std::ios::showpos);
    os << v << "\n";
    os.flush();
}

int amova_design_code(bool genotypic, bool phaseKnown, bool indivLevel, bool recessive,
                      bool conventional, int numGroups, int firstGroupCount) {
    if (numGroups <= 0) return 0;
    // Columns: one group of one population, one group of several, groups;
    // a lone empty group runs no design.
    auto pick = [&](int one, int several, int grouped) {
        // With two or more groups the size of the first one no longer matters.
        if (numGroups >= 2) return grouped;
        return firstGroupCount >= 2 ? several : firstGroupCount == 1 ? one : 0;
    };
    // Phase-known genotypes without the individual level are treated like haplotype data. One
    // population alone gives 0 here, as there is nothing to compare it with.
    if (!genotypic || (phaseKnown && !indivLevel)) return pick(0, 3, 5);
    // Known phase at this point implies the individual level, since the line above took the other
    // case.
    if (phaseKnown) return pick(2, 4, 6);
    if (recessive) return pick(0, 9, 10);
    // Only genotypes of unknown phase without recessive alleles get this far. With the individual
    // level and no conventional FST, one group of three populations gives 4 and two groups give 6,
    // the same codes as for known phase.
    if (indivLevel && !conventional) {
        // An empty first group counts as one population here.
        if (numGroups == 1 && firstGroupCount < 1) return 2;
        return pick(2, 4, 6);
    }
    // Conventional FST ends up here even when the individual level is on.
    return pick(0, 7, 8);
}

Amova::Amova(settings& s, AmovaStructure* st, Samples* sa, DistMat* dm, Haplo_DB* hdb,
             TAlleleDB* adb, Mantel* m, int printFlag, int locusFlag, amova_results* r)
    : SSDAG(0),
      SSDAP(0),
      SSDWP(0),
      SSDWI(0),
      SSDT(0),
      dfAG(0),
      dfAP(0),
      dfWP(0),
      dfWI(0),
      MSD1(0),
      MSD2(0),
      MSD3(0),
      MSD4(0),
      n_coef1(0),
      n_coef2(0),
      n_coef3(0),
      sigma2a(0),
      sigma2b(0),
      sigma2c(0),
      sigma2d(0),
      sigma2T(0),
      FIS(0),
      FIT(0),
      FCT(0),
      FSC(0),
      FST(0),
      sett(&s),
      structure(st),
      samples(sa),
      distMat(dm),
      haploDB(hdb),
      alleleDB(adb),
      mantel(m),
      design(0),
      indivLevel(0),
      nbPermutations(0),
      nbGeneCopies(0),
      nbUnits(0),
      totalPairSum(0),
      print(printFlag),
      locus(locusFlag),
      results(r) {
    // run_analysis uses structure and results without checking them for null, so both are part of
    // this condition. The distance matrix is tested separately below.
    const bool analysis =
        (s.TaskNumber & kTaskAmova) && (s.HaplAMOVA || s.LocByLocAMOVA) && structure && results;
    // The pairwise comparisons read the haplotype numbers themselves: only
    // the AMOVA needs them set up here.
    if (analysis && distMat) run_analysis(analysis);
    // This part runs with or without the AMOVA above. A task that asks for the Mantel test alone
    // computes the distances but adds no index entry.
    if ((s.TaskNumber & kTaskPairwiseFst) || (s.TaskNumber & kTaskMantel) || s.ComputeDeltaMuSqr) {
        if ((s.TaskNumber & kTaskPairwiseFst) || s.ComputeDeltaMuSqr) {
            const bool grouped = samples && samples->populations.count > 0 &&
                                 samples->populations.data[0] &&
                                 samples->populations.data[0]->isPooledGroup;
            print_js_doc_entry(s, 2, grouped ? "_gr_pairw_diff" : "_pop_pairw_diff",
                               "Pairwise distances");
        }
        *_AOS_ << "\tComputing pairwise Fst's ... \n";
        // std::clock counts processor time, not elapsed time. The difference is multiplied as a
        // double before the division so that fractions of a second are kept.
        const std::clock_t t0 = std::clock();
        CalcPairDist();
        *_AOS_ << "\tdone ! ("
               << static_cast<long long>(static_cast<double>(std::clock() - t0) * 1000.0 /
                                         CLOCKS_PER_SEC)
               << " ms)\n";
    }
    // Frees the work tables only. The sums, components and indices are plain members and can still
    // be read from the object.
    if (analysis) clean();
}

void Amova::run_analysis(bool analysis) {
    settings& s = *sett;

    const bool genotypic = samples && samples->profile.GenotypicData;
    // The list must be chosen before initialize, because loading the gene-copy vector skips a
    // population whose amova_hapl_list is null.
    if (samples)
        for (int i = 0; i < samples->populations.count; ++i) {
            Population* p = samples->populations.data[i];
            if (p) p->amova_hapl_list = genotypic ? &p->geneCopyEntries : &p->haplotypeEntries;
        }
    const int usable = initialize();

    if (analysis) {
        // Whole batches may pass the int range: such a count gets no test,
        // rather than a wrapped one.
        if (batched_count(nbPermutations) > INT_MAX) {
            refuse_setting("Amova::Amova()",
                           "AMOVA permutation tests not run: NumPermutationsAMOVA=" +
                               std::to_string(nbPermutations) + " makes " +
                               std::to_string(batched_count(nbPermutations)) +
                               " permutations in whole batches, more than 2147483647",
                           kMsgInvalidKeywordValue);
            nbPermutations = 0;
        }
        s.build_sigm_histo_f_name();
        if (print == 1 && s.ResultsStream) {
            std::ostream& out = *s.ResultsStream;
            if (structure->print) structure->print(out);
            if (s.ComputeConventionalFST) {
                out << "\nComputing conventional F-Statistics from haplotype frequencies"
                    << "\n";
            } else if (s.ComputeDistanceMatrixAMOVA) {
                out << "\nDistance method: ";
                const int method = s.DistanceMethodAMOVA;
                // The method number is relative to the data type, so it is mapped to a place in
                // DistanceNames: RFLP method 1 uses entry 3, MICROSAT methods 0 and 1 use entries
                // 7 and 8. A number outside the listed ones leaves the name blank.
                switch (ProfileSettings::DataType) {
                case DNA:
                    if (method >= 0 && method <= 6) out << DistanceNames[method];
                    break;
                case RFLP:
                    if (method == 0) out << DistanceNames[0];
                    if (method == 1) out << DistanceNames[3];
                    break;
                case MICROSAT:
                    if (method == 0) out << DistanceNames[7];
                    if (method == 1) out << DistanceNames[8];
                    break;
                case STANDARD: out << "Pairwise differences"; break;
                default: break;
                }
                out << "\n";
            }
        }
        // groupCount(0) indexes the first group directly, so it is asked for only when there is at
        // least one group.
        const int g = structure->numGroups();
        design =
            amova_design_code(genotypic, samples && samples->profile.GameticPhase,
                              s.IncludeIndividualLevel, s.RecessiveAllelesEM,
                              s.ComputeConventionalFST, g, g > 0 ? structure->groupCount(0) : 0);
        if (_AMOVA_RES_ && ofs_amova_res) {
            *ofs_amova_res << settings::input_file << "\t";
            batchRowOpen_ = true;
        }
        // Designs 2 to 8 need the tables that initialize builds. Codes 9 and 10 may pass with an
        // unusable structure because their methods return at once.
        if (!usable && design >= 2 && design <= 8) {
            E.error(ERROR, "Amova::Amova()", kMsgIllDefinedStructure);
        } else {
            // Indexed by design code. The leading :: picks the global constants, since inside this
            // class the plain names mean the member functions.
            static const int kType[11] = {0,
                                          0,
                                          ::AMOVA_1G_1P_I,
                                          ::AMOVA_1G_P_H,
                                          ::AMOVA_1G_P_I,
                                          ::AMOVA_G_P_H,
                                          ::AMOVA_G_P_I,
                                          ::AMOVA_1G_P_IH,
                                          ::AMOVA_G_P_IH,
                                          ::AMOVA_1G_P_RIH,
                                          ::AMOVA_G_P_RIH};
            switch (design) {
            case 2: AMOVA_1G_1P_I(); break;
            case 3: AMOVA_1G_P_H(); break;
            case 4: AMOVA_1G_P_I(); break;
            case 5: AMOVA_G_P_H(); break;
            case 6: AMOVA_G_P_I(); break;
            case 7: AMOVA_1G_P_IH(); break;
            case 8: AMOVA_G_P_IH(); break;
            case 9: AMOVA_1G_P_RIH(); break;
            case 10: AMOVA_G_P_RIH(); break;
            default: break;
            }
            if (design >= 2 && design <= 10) results->type = kType[design];
            // No permutation, no P value: the designs left 0 there, which the
            // locus-by-locus table would show as one.
            if (nbPermutations <= 0 && results)
                results->P_FST = results->P_FSC = results->P_FCT = results->P_FIT = results->P_FIS =
                    std::nan("");
        }
        // A row the constructor began is ended whatever the design did.
        end_batch_row();
        // Releases what initialize created for each population. Null slots occur when initialize
        // stopped at a repeated index with pops only partly filled.
        for (Population* p : pops)
            if (p) p->DeletePermutationVectors();
    }
}

Amova::~Amova() { clean(); }

int Amova::initialize() {
    indivLevel = sett->IncludeIndividualLevel;
    nbPermutations = sett->NumPermutationsAMOVA;
    char stamp[80];
    std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    // strftime leaves the buffer's contents unspecified when it returns 0, so a failed conversion
    // is turned into an empty string.
    if (!local || std::strftime(stamp, sizeof stamp, "%d/%m/19%y at %H:%M:%S)", local) == 0)
        stamp[0] = '\0';
    timeStamp = stamp;

    const int G = structure->numGroups();
    const int P = structure->numPopulations();
    // Each population must sit at its own index once.
    for (const auto& grp : structure->groups)
        for (Population* p : grp)
            if (!p || p->sampleIndex < 0 || p->sampleIndex >= P) return 0;
    try {
        groupMat.create(G);
        popMat.create(P);
        groupSize.assign(G, 0.0);
        groupSSD.assign(G, 0.0);
        nbUnits = totalPairSum = nbGeneCopies = 0;
        // Null marks an index not yet taken, which the repeat check below relies on.
        pops.assign(P, nullptr);
        groupPops.assign(G, {});
        popFST.assign(P, 0.0);
        popFIS.assign(P, 0.0);
        popFISTestCount.assign(P, 0.0);
        const int slots = distMat->row_slots();
        for (int g = 0; g < G; ++g) {
            groupPops[g].reserve(structure->groups[g].size());
            for (Population* p : structure->groups[g]) {
                groupSize[g] += p->sampleSize;
                nbGeneCopies += p->sampleSize;
                groupPops[g].push_back(p);
                // There are P populations and each index lies in 0 to P - 1, so if none repeats,
                // every slot of pops ends up filled. Later loops that use the pointers without a
                // null check depend on this.
                if (pops[p->sampleIndex]) return 0;  // listed twice
                pops[p->sampleIndex] = p;
                create_permutation_vectors(*p, slots, distMat);
            }
        }
        // Larger than the number of copies: 3 populations of 10 copies get 34 slots, of which 30
        // are used.
        HaplotypeIndexVector.assign(static_cast<std::size_t>(trunc_int(P + nbGeneCopies + 1)), 0);
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, "Amova::initialize()", kMsgNotEnoughMemory);
        throw AmovaFatalError();
    }
    nbUnits = indivLevel ? nbGeneCopies / 2 : nbGeneCopies;
    // Comes last because it walks pops and takes its capacity from the vector sized above.
    load_HaplotypeIndexVector();
    return 1;
}

// Clears the pointers to the populations but not the populations themselves, which belong to the
// caller. The destructor calls it again after the constructor may already have done so.
void Amova::clean() {
    groupSize.clear();
    groupSSD.clear();
    pops.clear();
    groupPops.clear();
    HaplotypeIndexVector.clear();
    popFST.clear();
    popFIS.clear();
    popFISTestCount.clear();
    popMat.destroy();
    groupMat.destroy();
}

// Deals pops back into the groups in order, each group keeping its number of populations. With
// groups of 2 and 3, positions 0 and 1 go to the first and 2 to 4 to the second. groupSize is not
// recomputed here.
void Amova::distribute_populations() {
    std::size_t k = 0;
    for (int g = 0; g < structure->numGroups() && g < static_cast<int>(groupPops.size()); ++g)
        for (auto& slot : groupPops[g])
            if (k < pops.size()) slot = pops[k++];
}

// Writes each entry's row once per copy: rows 4 and 7 with counts 2 and 1 become 4, 4, 7. The
// counts of a population must add up to its sampleSize, because the slices are later cut by that
// size and a mismatch would shift all that follow. An entry without a haplotype is written as -1.
void Amova::load_HaplotypeIndexVector() {
    std::size_t k = 0;
    const std::size_t cap = HaplotypeIndexVector.size();
    for (Population* p : pops) {
        if (!p || !p->amova_hapl_list) continue;
        const PHaploList& list = *p->amova_hapl_list;
        for (int e = 0; e < list.count; ++e) {
            const PHaploDef* entry = list.data[e];
            if (!entry) continue;
            // Copies of identical content share a row: the sums then run
            // over distinct sequences with their counts.
            const int h = entry->hapl ? distMat->row_of(entry->hapl->index) : -1;
            for (int c = 0; c < entry->count && k < cap; ++c) HaplotypeIndexVector[k++] = h;
        }
    }
    distribute_HaplotypeIndexVector();
}

// Cuts the vector into consecutive slices of sampleSize, following pops. The order of pops must be
// the one the vector was loaded in, or populations would receive each other's copies. A slice that
// would run past the end stops the loop.
void Amova::distribute_HaplotypeIndexVector() {
    std::size_t offset = 0;
    const int listSize = haploDB ? haploDB->num_haplotypes() : 0;
    for (Population* p : pops) {
        if (!p) continue;
        const std::size_t n = static_cast<std::size_t>(trunc_int(p->sampleSize));
        if (offset + n > HaplotypeIndexVector.size()) break;
        set_up_vectors_after_permutation(*p, HaplotypeIndexVector.data() + offset, listSize);
        offset += n;
    }
}

// Cells are addressed by sampleIndex and not by position, so the matrix does not depend on the
// current order of pops. Three populations fill six cells: three within and three between.
void Amova::compute_SSDP() {
    const int P = static_cast<int>(pops.size());
    for (int i = 0; i < P; ++i) {
        Population* a = pops[i];
        popMat(a->sampleIndex, a->sampleIndex) = *compute_ssdwp(*a, *distMat);
        for (int j = i + 1; j < P; ++j)
            popMat(a->sampleIndex, pops[j]->sampleIndex) = compute_ssdap(*a, *pops[j], *distMat);
    }
}

// Reads the diagonal and one triangle, so each pair of populations counts once. compute_SSDP must
// have filled popMat first.
void Amova::compute_total_SSD() {
    double sum = 0;
    for (int i = 0; i < popMat.dim; ++i)
        for (int j = 0; j <= i; ++j) sum += popMat(i, j);
    totalPairSum = sum;
}

// Neighbouring copies 2i and 2i + 1 of a slice form one individual, whose share is half the
// distance between them. Two individuals with distances 1 and 3 give 2.
void Amova::compute_SSDWI() {
    double total = 0;
    std::size_t o = 0;
    const std::size_t cap = HaplotypeIndexVector.size();
    for (Population* p : pops) {
        if (!p) continue;
        double sum = 0;
        const int n = trunc_int(p->sampleSize);
        // A lone last copy (an odd count, which the designs refuse) has no
        // partner and adds nothing.
        for (int k = 0; k + 1 < n && o + k + 1 < cap; k += 2)
            sum +=
                amova_delta(*distMat, HaplotypeIndexVector[o + k], HaplotypeIndexVector[o + k + 1]);
        p->ssdWithinIndividuals = sum * 0.5;
        total += p->ssdWithinIndividuals;
        // Moves on by the full size, including an unpaired copy, so that the next population
        // starts at its own slice.
        if (n > 0) o += static_cast<std::size_t>(n);
    }
    SSDWI = total;
}

double Amova::pair_sum(int a, int b) const { return popMat(a, b); }

// Positions last down to first + firstBlock each take an entry drawn from
// strictly below them within the range starting at base.
void Amova::shuffle_range(int base, int firstBlock, int last, bool single, bool pairs) {
    int seed = 1;
    int* v = HaplotypeIndexVector.data();
    const int cap = static_cast<int>(HaplotypeIndexVector.size());
    // Positions in the first block are never visited as i but can still be drawn as j. With base
    // 0, a first block of 4 and last 9, i runs from 9 down to 4 and j comes from 0 to i - 1.
    for (int i = last; i >= base + firstBlock; --i) {
        const double u = ran3(&seed);
        int j;
        // A draw of 0.73 over 9 positions gives 6.57, hence offset 6. The float and double
        // products can truncate differently for the same draw, so swapping one form for the other
        // changes the permutations.
        if (single)
            j = base + static_cast<int>(static_cast<float>(u) * static_cast<float>(i - base));
        else
            j = base + static_cast<int>(u * (i - base));
        if (pairs) {
            // Here i and j count individuals: i = 3 stands for slots 6 and 7, which move together
            // so that genotypes stay whole.
            if (2 * i + 1 >= cap || 2 * j + 1 >= cap) continue;
            std::swap(v[2 * i], v[2 * j]);
            std::swap(v[2 * i + 1], v[2 * j + 1]);
        } else {
            if (i >= cap || j >= cap) continue;
            std::swap(v[i], v[j]);
        }
    }
}

// Reorders whole populations in pops and leaves the gene copies alone. distribute_populations has
// to follow for groupPops to reflect the new order.
void Amova::PPAG() {
    int seed = 1;
    const int P = static_cast<int>(pops.size());
    const int first = structure->numGroups() > 0 ? structure->groupCount(0) : P;
    for (int i = P - 1; i >= first; --i) {
        const int j = static_cast<int>(std::floor(ran3(&seed) * i));
        std::swap(pops[i], pops[j]);
    }
}

// Moves gene copies across all populations regardless of group. Only the vector changes here;
// distribute_HaplotypeIndexVector then sets up each population from its new slice.
void Amova::PHAPAG() {
    if (pops.empty()) return;
    shuffle_range(0, trunc_int(pops[0]->sampleSize), trunc_int(nbGeneCopies) - 1, true, false);
}

// Each group shuffles inside its own stretch of the vector, which works because the members of a
// group have consecutive indices. In a group with one population the first block covers the whole
// span, so nothing moves.
void Amova::PHAPWG() {
    int start = 0;
    for (std::size_t g = 0; g < groupPops.size(); ++g) {
        const int span = trunc_int(groupSize[g]);
        if (!groupPops[g].empty())
            shuffle_range(start, trunc_int(groupPops[g][0]->sampleSize), start + span - 1, true,
                          false);
        start += span;
    }
}

void Amova::PHAIWP() {
    int start = 0;
    for (Population* p : pops) {
        const int n = trunc_int(p->sampleSize);
        // The first block is the two copies of the first individual. With 6 copies, i runs from 5
        // to 2 within the slice. Two copies make one individual, which leaves nothing to exchange.
        if (n >= 3) shuffle_range(start, 2, start + n - 1, true, false);
        start += n;
    }
}

void Amova::PIAPWG() {
    int start = 0;
    for (std::size_t g = 0; g < groupPops.size(); ++g) {
        // Sizes are halved because positions count individuals here: a group of 12 copies spans 6,
        // and start advances in the same unit.
        const int span = trunc_int(groupSize[g] * 0.5);
        if (!groupPops[g].empty())
            shuffle_range(start, trunc_int(groupPops[g][0]->sampleSize * 0.5), start + span - 1,
                          false, true);
        start += span;
    }
}

void Amova::PIAPAG() {
    if (pops.empty()) return;
    // Uses half of nbGeneCopies and not nbUnits, which equals the number of individuals only with
    // the individual level on. Twenty copies give 9 as the last individual.
    shuffle_range(0, trunc_int(pops[0]->sampleSize * 0.5), trunc_int(nbGeneCopies * 0.5 - 1), false,
                  true);
}

// Cuts the stored order by the group sizes and prints indices from 1: groups of 2 and 1 with
// indices 2, 0, 1 give [3,1],[2].
void Amova::print_p(FloatsAndPops& x, std::ostream* f) {
    std::ostream& os = *f;
    os << "[";
    int k = 0;
    for (int g = 0; g < structure->numGroups(); ++g) {
        if (g > 0) os << "],[";
        for (int i = 0; i < structure->groupCount(g); ++i, ++k) {
            if (i > 0) os << ",";
            if (k < x.count) os << x.popIndex[k] + 1;
        }
    }
    os << "]\t\t";
    os.precision(10);
    os.width(13);
    os.fill('0');
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.setf(std::ios::right, std::ios::adjustfield);
    os.setf(std::ios::showpos);
    os << x.value;
    // Without this the population numbers of the next line would be printed with a plus sign.
    os.unsetf(std::ios::showpos);
    os << "\n";
    os.flush();
}

// Lists names in the order of the sample set, not in the current order of pops, so the numbers
// match those print_p writes after any shuffle.
void Amova::print_popvect(std::ostream* f) {
    std::ostream& os = *f;
    os << "\nList of populations:\n" << std::endl;
    const int P = static_cast<int>(pops.size());
    for (int i = 1; i <= P; ++i) {
        os << "   " << i << " : ";
        if (samples && i - 1 < samples->populations.count && samples->populations.data[i - 1])
            os << samples->populations.data[i - 1]->name;
        os << "\n";
    }
    os << "\n\n";
}

void Amova::print_amova_anchor(int level, settings& s, my_string const& anchorSuffix,
                               my_string const& title) {
    my_string name("_amova_");
    name += anchorSuffix;
    print_js_doc_entry(s, level, name.str, title.str);
}

void Amova::end_batch_row() {
    if (batchRowOpen_ && ofs_amova_res) *ofs_amova_res << std::endl;
    // Clearing the flag makes a second call harmless: a row is ended once.
    batchRowOpen_ = false;
}

bool Amova::check_pairs(const char* name) {
    for (Population* p : pops) {
        const int n = trunc_int(p->sampleSize);
        // Refuses odd and fractional sizes. 8.5 truncates to the even 8, so only the second
        // comparison catches it.
        if (n % 2 != 0 || p->sampleSize != n) {
            E.error(ERROR, name, kMsgIllDefinedStructure);
            return false;
        }
    }
    return true;
}

// Both recessive forms leave the sums, components and indices at the zeros set by the constructor.
int Amova::AMOVA_1G_P_RIH() { return 1; }
int Amova::AMOVA_G_P_RIH() { return 1; }
