// Gametic phase of the diploid individuals of one sample of unphased
// genotypes, by a pseudo-Gibbs sampler whose windows of loci around each
// heterozygous locus grow and shrink as they separate the two phases (the
// KWB algorithm), and its report and phase files.
//
// Alleles are small integers here: the index of the allele within its locus
// of the allele database, -1 when missing. Only polymorphic loci enter the
// individuals' arrays.
#ifndef PELLISTRAD_PHASE_GP_GIBBS_H
#define PELLISTRAD_PHASE_GP_GIBBS_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/arrays.h"

class settings;
class TAlleleDB;
class TPhenDB;

// One haplotype as allele indices over the polymorphic loci.
class TGamete {
public:
    // The statics of this file live in phase_record (phase/phase_state.h).
    static int& numLoci;  // polymorphic loci of the current sample

    std::vector<int> alleles;  // numLoci entries, -1 missing
    int haplotypeIndex = -1;   // number in the estimated haplotype list, from 0
    std::vector<int> sizes;    // allele sizes (microsatellites only, else empty); -1 missing
    int copies = 0;            // modal-phase gametes carrying it (haplotype list)

    // Same allele index at every polymorphic locus.
    bool operator==(const TGamete& other) const { return alleles == other.alleles; }
};

class TGenotSample;

// One individual: its two gametes and the windows of its heterozygous loci.
class TGenotIndividual {
public:
    static double& alpha;           // pseudo-count of every sub-haplotype count
    static double& epsilon;         // factor of near matches (one mismatch)
    static double& gamma;           // pseudo-count of the phase contrast
    static int& winAroundHetSites;  // influence zone around a heterozygous locus
    static int& numLoci;            // polymorphic loci of the current sample
    static bool& compareSizes;      // microsatellites: the sampler compares sizes
    // Per-locus weight of near matches; exists only while a sampler runs.
    static std::vector<double>*& siteWeight;

    TGamete gamete1;
    TGamete gamete2;
    int sampleCount = 0;            // in a recorded phase: samples that showed it
    int ambiguous = 0;              // more than one heterozygous locus
    std::vector<int> hetPositions;  // per heterozygous locus: its position in windowLoci
    std::vector<int> windowLoci;    // per list position: the locus (-1 absent)
    int windowLength = 0;
    // Per heterozygous locus, slots 1 and 2: first list position (-1 until
    // the locus is first visited), length and heterozygous loci of the
    // window, and the square root of its total weight.
    std::vector<int> win1Start, win2Start;
    std::vector<int> win1Length, win2Length;
    std::vector<int> win1Hets, win2Hets;
    std::vector<double> win1Weight, win2Weight;
    std::vector<int> hetOrder;  // visiting order of the heterozygous loci
    int numHet = 0;
    std::vector<unsigned char> hetInWindow;  // 1 at list positions of heterozygous loci
    unsigned char hasMissing = 0;

    // The values the sampler compares: sizes for microsatellites, else the
    // allele indices.
    const int* compare1() const {
        return compareSizes ? gamete1.sizes.data() : gamete1.alleles.data();
    }
    const int* compare2() const {
        return compareSizes ? gamete2.sizes.data() : gamete2.alleles.data();
    }

    // Sets both numLoci statics to n and sizes every per-locus array.
    int allocateLoci(int const& n);
    // Heterozygous loci and the window list; returns `ambiguous`.
    bool checkIfAmbiguousAndFillArrays();
    // One update of individual `index` of the sample: the simple one, and
    // the one that tries a crossing-over instead of growing the window.
    void buildLocalGenotype_Vesto_simple_around_het_loci(TGenotSample* sample, int const& index);
    void buildLocalGenotype_Vesto_simple_around_het_loci_with_rec_step(TGenotSample* sample,
                                                                       int const& index);
    // Exchanges the two gametes' values (alleles and sizes) at a locus.
    void swapAt(int locus);
    // The individual as two sample-data lines: sampleCount, a tab and the
    // names of gamete 1's alleles at the flagged loci among the first n
    // (each followed by a blank); a line break and a tab, the same for
    // gamete 2, and a line break. The gametes hold one allele per flagged
    // locus, in locus order; a missing allele is written as missing.
    void writePhase(std::ostream& os, TAlleleDB& alleles, int n, bool const* flags,
                    char missing = '?') const;
    // Phase equality: the same two alleles at every locus where this one
    // has both, in the same gamete order everywhere or exchanged everywhere.
    bool operator==(const TGenotIndividual& other) const;
    // Phase distance to another phasing of the same genotypes: minus the
    // number of loci, among those where this one has both alleles, whose
    // unordered allele pair the other does not share; when there are none,
    // the number of times the gametes' orientation changes between
    // consecutive heterozygous loci of this one.
    int operator-(const TGenotIndividual& other) const;

    // Replaces siteWeight by a copy of the n weights; null after a memory
    // failure (reported).
    static std::vector<double>* createAndFillSiteWeight(double const* w, int const& n);

private:
    struct Window {
        int start = 0, length = 0, hets = 0;
    };
    struct Eval {
        double d = 0, R = 1, keep = 0, change = 0, weight = 0;
    };
    Eval evaluate(TGenotSample* sample, int index, const Window& w, int focal) const;
    // First visit of heterozygous locus h; returns the window used.
    Eval firstVisit(TGenotSample* sample, int index, int h);
    // The phase draw at list position f.
    void phaseDraw(TGenotSample* sample, int index, const Eval& e, int f);
    // swapAt, and the same exchange in the sample's packed gametes.
    void swapTracked(TGenotSample* sample, int index, int locus);
    Window slotWindow(int h, int slot) const;
    void storeSlot(int h, int slot, const Window& w, double weight);
    int chooseSlot(int h);
    void shuffleHetOrder();
};

// The sampler of one sample.
class TGenotSample {
public:
    TAlleleDB* alleleDB;    // not owned
    settings* runSettings;  // not owned
    // Per locus of the genotypes: the name of its reference allele (the
    // locus's second allele entry), empty when it has fewer than two.
    std::vector<std::string> referenceAllele;
    std::vector<unsigned char> polymorphic;  // per locus of the genotypes
    std::vector<int> polyLoci;               // locus of each polymorphic position
    int numPolyLoci = 0;
    int numAllLoci = 0;
    std::vector<TGenotIndividual> individuals;  // working phases
    std::vector<TGenotIndividual> modalPhases;  // estimated phases, after sampling
    std::vector<std::string> names;             // individuals' names
    int numIndividuals = 0;
    double exact1 = 0, exact1Switched = 0, exact2Switched = 0, exact2 = 0;
    double near1 = 0, near1Switched = 0, near2Switched = 0, near2 = 0;
    double postAlphaSum = 0;  // no step adds to it
    int numAmbiguous = 0;
    MY_TArrayAsVector<TGamete> haplotypes;  // estimated haplotype list
    char missingChar;
    int missingCode = -1;
    unsigned char anyMissing = 0;  // selects the counting with missing data
    bool sampled = false;          // modal phases exist

    // Largest worst-case memory of the recorded phases a run may need.
    static constexpr double kMaxPhaseBytes = sizeof(void*) >= 8 ? 8589934592.0 : 1073741824.0;

    TGenotSample(TPhenDB const& genotypes, TAlleleDB* alleles, settings& s, char missing);
    // Deep copy of the individuals, phases, haplotype list and tables; the
    // allele database and settings stay shared (not owned). A failed
    // allocation leaves this sample as it was.
    TGenotSample& operator=(const TGenotSample& other);

    // The whole sampling; a refused setting or size leaves no modal phases.
    void performGibbs();
    // Fills referenceAllele and polymorphic; the number of polymorphic loci.
    int constructReferenceHaplotype(TPhenDB const& genotypes);
    // Haplotype list and the modal gametes' numbers in it; null without
    // individuals.
    TGenotSample* constructEstimatedHaploDB();
    // The report (and the modal-phase file when phase output is on).
    void writeResults(std::fstream* out);
    // Every individual's working phase through writePhase, over all loci
    // with the polymorphic ones flagged. No analysis calls it.
    void writeSample(std::ostream& os, TAlleleDB& alleles);

    // The eight counters for a window: without missing data anywhere in
    // the sample, and with it.
    void computeSubHaplFreqsHetAndHom(int const& start, int* windowLoci, int const& individual,
                                      int const& length, int const& focal);
    void computeSubHaplFreqsNoHetMissData(int const& start, int* windowLoci, int const& individual,
                                          int const& length, int const& focal);

    // The counts without missing data over the packed gametes: the same
    // values as computeSubHaplFreqsHetAndHom, which stays the reference.
    // Per locus and distinct value, the set of gametes carrying it (bits
    // 2i and 2i + 1 for individual i), so that a window compares all the
    // other gametes a word at a time. A run builds the copy when no value
    // is missing and keeps it in step with every exchange (packedSwap).
    static bool& packedCounts;  // off: the run counts gamete by gamete
    // Builds the copy from the present gametes; false (and no copy) when
    // it would exceed its memory bound.
    bool buildPacked();
    void releasePacked();
    bool packedReady() const { return packReady; }
    // Exchange of individual's two values at a locus (after swapAt).
    void packedSwap(int individual, int locus);
    void computeSubHaplFreqsPacked(int const& start, int* windowLoci, int const& individual,
                                   int const& length, int const& focal);

    // The settings a run reads, and the worst-case size of what it records,
    // checked before anything is allocated; an ERROR names what is refused.
    static bool settingsUsable(settings const& s, int individuals, int loci);

    // Allele tokens of a gamete over every locus, each followed by a blank.
    void writeTokens(std::ostream& os, const TGamete& g) const;

private:
    std::vector<std::uint64_t> packBits;  // per locus, per value: packWords words
    std::vector<std::size_t> packOffset;  // per locus: its first word
    std::vector<int> packCode;            // per gamete (2i, 2i + 1) and locus: its value's number
    int packWords = 0;
    bool packReady = false;
    void fillPacked(const std::vector<std::vector<int>>& values, int words);

    void writeSampledPhaseFiles(const std::vector<MY_TArrayAsVector<TGenotIndividual>*>& merged);
    void writeNoAmbiguous();
};

// Phases sort by decreasing sample count.
template <>
struct MY_ArrayOrder<TGenotIndividual> {
    static bool before(TGenotIndividual const& a, TGenotIndividual const& b) {
        return a.sampleCount > b.sampleCount;
    }
};

// Shuffles n values: for i = n down to 1, j = trunc(u i), exchange j and i - 1.
void permute(int* values, int n);
// The first phase whose running share (sampleCount / n) reaches a uniform
// draw; the first phase when none does.
TGenotIndividual& getRandomPhase(MY_TArrayAsVector<TGenotIndividual>& phases, int const& n);

#endif
