// The samples of one data set: their reader, their preparation for a run
// and the within-population driver of a pass.
#ifndef PELLISTRAD_SAMPLES_SAMPLE_H
#define PELLISTRAD_SAMPLES_SAMPLE_H

#include <iosfwd>
#include <ostream>
#include <string>

#include "core/arrays.h"
#include "core/cstring.h"
#include "core/mean_sd.h"
#include "core/profile.h"
#include "demography/genealgy.h"
#include "model/alldb.h"
#include "model/dmat.h"
#include "model/hapldb.h"
#include "model/zero_distance.h"
#include "population/popbase.h"

class settings;

// The sample of the class for the run's data type, copied from p.
Population* typed_sample(const Population& p);

// Gives each sample whose name an earlier sample of the file gives a name
// of its own: its name with digits appended, one at a time on the name so
// extended ("Pop 1" given again becomes "Pop 10", a third "Pop 101"),
// passing over every name that a sample of the file gives, before or after
// it, and the names given so far. A WARNING kMsgDuplicateSampleName for
// each digit; with the sample's nameLine known, standard error names the
// name as written, both lines and the new name. False, the project refused
// (ERROR kMsgSampleNotRenamed), when no new name is found.
bool rename_repeated_samples(MY_TIArrayAsVector<Population>& samples, const char* reporter);

class Samples {
public:
    // Most phase files a run may ask for (GibbsNumSamples + 1): each is a
    // stream and a file opened twice per sample.
    static constexpr int kMaxGibbsPhaseFiles = 10001;

    ProfileSettings profile;  // the set's copy of the project profile
    // Owned; each of the class for the run's data type, in reading order.
    MY_TIArrayAsVector<Population> populations;
    my_string name;
    DistMat geoDistances;  // between samples
    DistMat genDistances;  // created empty, left empty
    int numHaplClasses;    // distinct haplotypes of the set
    bool pooledGroups;     // samples are the pooled groups of the group pass
    // Genealogy of a simulated set: tips of the template's samples in
    // template order; allocated by the caller (TTree::allocate_tree).
    TTree tree;
    int numMutations;  // mutations placed by the last sprinkle_mutations

    Samples();
    ~Samples();
    Samples(const Samples&) = delete;
    Samples& operator=(const Samples&) = delete;

    // Deletes every sample.
    void clean();
    // Sets the run's progress estimate (global_work_done 0, to_do).
    void evaluate_work(settings& s);
    // One pass of the within-population analyses; returns 1.
    // haplotypeDefinitions: the number of haplotype definitions of the
    // project (0: none).
    int compute_stuff(int haplotypeDefinitions, settings& s);
    // Summary tables of a pass into the result document, and the pass's
    // within-sample values (K, H, S, prS, Pi, GW, NGW, R with their means,
    // s.d. and totals) into SumStat. haplotypeDefinitions is the number of
    // haplotype definitions of the project (0: none). Returns 1.
    int WriteSummaryStatistics(int haplotypeDefinitions, settings& s);
    // Anchor "<stamp>_comp_sum_<title>" ("_gr_comp_sum_" for pooled groups)
    // in the result document and a leaf showing menuText in the script.
    void print_computation_anchor(int level, settings& s, my_string const& title,
                                  my_string const& menuText);
    // DNA: per sample, the sites of the pooled site list that its S counts
    // and that no other sample shows (a substitution its weights count,
    // whatever its missing data), into num_private_subst_sites, which is
    // refilled on every call. Nothing for other data or an empty set.
    void computeNumPrivateSubstSitesPerPop(settings& s);
    // "PopNames.txt", "AllFreqLocus_<e>.txt" (result folder) and
    // "AllAlleleFreqs.txt" (project folder) from the pooled alleles and the
    // per-sample frequencies of s.AlleleDB; the group pass's names end in
    // "_gr" before the extension. Sorts the pooled allele lists by name.
    void computeAndOutputAlleFreqPerPop(settings& s);
    // Derived- and minor-allele spectra per sample, per pair of samples and
    // over all samples (sfs.cpp), as the ComputePopSFS, ComputeJointSFS and
    // ComputeMultiSFS keys ask, with NumBootSFS resamples of the sites.
    void computeAndOutputSFS(settings& s);

    // Reads the samples part of a project file up to [STRUCTURE], [MANTEL]
    // or the end of the file. 1 when read; 0 after an ERROR (the caller
    // abandons the project). The three flags are set when a line holding
    // the keyword is met; line keeps the last line read.
    int NewReadSamples(std::ifstream& in, ProfileSettings& profile, Haplo_DB& haplotypeList,
                       int& lineNumber, my_string& line, bool& sawSampleName, bool& sawSampleSize,
                       bool& sawSampleData);

    // Older keyword format: profile.NbSamples samples, each "SampleName"
    // then keywords up to its "SampleData" block (inline or EXTERN); true
    // when all were read.
    bool Read(std::ifstream& in, ProfileSettings& profile, Haplo_DB& haplotypeList);
    // Writes "samples.txt" in the working directory: NbSamples, then the
    // quoted value of each line holding "samplename" (lower-cased); true
    // when NbSamples names were found.
    bool explore(std::ifstream& in, ProfileSettings& profile);
    // One sample block of a project file (ids and counts only) / the name;
    // stream is a std::ostream*.
    static void Print(Population& p, void* stream);
    static void PrintName(Population& p, void* stream);

    // Geographic coordinates (locationX, locationY) of the samples.
    // Rescales both against ranges that include 0; a range of zero width
    // gives 0.
    void normalize_coord();
    static double normalize_data(double a, double b, double c);  // (a-b)/(c-b)
    // Grid (|dx| + |dy|) or great-circle distances (km; locationX latitude,
    // locationY longitude in degrees) into geoDistances and "dgeo.txt".
    void calc_geo_dist_on_grid();
    void calc_geo_dist();
    void read_geo_dist();
    void read_gen_dist();
    // The line through (x1,y1), (x2,y2) crosses the segment (x3,y3)-(x4,y4).
    static bool intersect(double x1, double y1, double x2, double y2, double x3, double y3,
                          double x4, double y4);

    // Removes entries missing at every locus and checks the data; 1 when
    // usable, 0 after an ERROR.
    int verify_data();
    void convert_dna_upper();
    void rm_separators();
    void init_all_pointers(TAlleleDB* db);
    void build_all_vectors(char const& separator);
    void phen_to_gam(Haplo_DB* list, ProfileSettings* profile, settings* s);
    void h_pop_db_to_gam(Haplo_DB& list);
    // Classes of definitions at distance 0 (each opened by the lowest
    // unassigned index) and their absolute and relative frequencies in every
    // sample, into out; sets numHaplClasses.
    void print_out_haplo_cl(std::fstream* out, ZeroDistance const& distances, Haplo_DB* list);
    // Inside every sample, folds into the first entry the later entries of
    // the same class at distance 0 and removes them; classOf is indexed by
    // definition index. Returns the number of samples.
    int IdentifyIdenticalHaplotypes(std::fstream* out, ZeroDistance const& distances,
                                    Haplo_DB* list, int* classOf);
    // External data file name: a name holding '/' or '\\' as it is, any
    // other prefixed with the result folder of the run.
    my_string build_ext_name(const char* name) const;

    // --- Simulated sets and data sets built locus by locus ---
    // Mutations on `tree` (allocated and built by the caller) over `sites`
    // sites. Stepwise and infinite-alleles models: Poisson numbers of
    // mutations at rate mu per unit of branch length; two-state and DNA
    // models: one SNP at site 0 on a branch drawn by length among those
    // above at least MinDafFreq of the copies (all branches when none, the
    // other nodes then holding 2). Returns numMutations (0 and warning 177
    // when TNode::hits holds another number of sites).
    int& sprinkle_mutations(const double& mu, const int& sites, const Mut_Type& model,
                            const double& gammaShape, const double& rateParam1,
                            const double& rateParam2, const double& transitionRatio,
                            const int& boundedRange);
    // One simulated sample per template sample, in template order, read
    // from consecutive tip ranges of `tree` as long as the template sizes:
    // typed by model (stepwise PopulMicrosat, two-state PopulRFLP, DNA
    // PopulDNA, other PopulStandard), haploid entries of definitions found
    // or added in `haplotypes` by identifier, or diploid individuals
    // "simGen" pairing consecutive copies. Stops at error 147 (counts do
    // not add up, or the tips run out) or 210 (state above 200 for
    // one-character alleles), keeping the samples built so far.
    void readPopDataFromSims(const Samples& templateSet, Haplo_DB& haplotypes, TAlleleDB* alleles,
                             const Mut_Type& model, bool diploid);
    // The same over the template samples listed in `order` (count of them),
    // in that order, as the groups of a genetic structure list them; each
    // new sample's index is its position in the visit.
    void readPopDataFromSims(const Population* const* order, int count,
                             const ProfileSettings& templateProfile, Haplo_DB& haplotypes,
                             TAlleleDB* alleles, const Mut_Type& model, bool diploid);
    // Appends the allele at position `locus` of other's data, then the
    // locus separator, to the gametes of this set's individuals. The first
    // call (empty set) copies other's samples as plain Population objects,
    // building individuals "simPhen" from haploid entries (copies paired in
    // order, an odd last one alone), and reserves room for `loci` loci.
    void addLocus(const Samples& other, int locus, int loci, bool diploid);

    // --- One-locus copies for the locus-by-locus AMOVA ---
    // Fills this (empty) set with source's samples that are among the
    // `memberCount` structure members (pointer identity), in source order,
    // reduced to the 0-based `locus`: plain Population objects whose entries
    // point to one definition per allele met ("h0", "h1", ... in order of
    // first meeting, content the allele's name), added to `list`, which owns
    // them. True when every copied sample holds data at the locus (also for
    // an empty source); false when the locus is past a haplotype's or an
    // individual's loci, or a sample has no data there, leaving this set and
    // the list partly filled.
    bool build_one_loci_sample(int locus, Samples* source, const Population* const* members,
                               int memberCount, Haplo_DB* list);
};

// Allele text at position `locus` of a haplotype or gamete text: the
// locus-th non-empty piece between separators (blanks and tabs count as
// separators too when the text holds one), or the locus-th character when
// there is no separator; empty when the text is shorter.
std::string allele_text_at(const my_string& text, int locus, char separator);

// n dashes and a newline.
std::ostream& printLine(std::ostream& out, int n);
// Unbiased gene diversity of a locus from its allele counts (TAllele::freq):
// (1 - sum (c/n)^2) n/(n-1), 0 when n <= 1 or without a locus. The
// character is not used.
double computeHeterozygosity(TLocus* locus, char c);

// Mean and s.d. over m loci (core/mean_sd.h), where fewer than 2 loci give
// the plain sum and s.d. 0.
MeanSd summary_over_loci(const double* x, int m);
// Sites 0..sites-1 polymorphic and usable in some sample whose locus of db
// keeps at least 3 alleles once those after the first that are "-", begin
// with the missing-data character or (dna) are one ambiguity code are set
// aside: the first allele of every locus is the blank.
int count_polymorphic_site_total(const MY_TIArrayAsVector<Population>& samples, int sites,
                                 TAlleleDB* db, char missing, bool dna);

// The "[[Samples]]" sub-section of a project file.
std::ostream& operator<<(std::ostream& os, const Samples& s);

#endif
