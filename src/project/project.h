// The project object of a run: it owns everything known about one project
// file (profile, haplotype list, distance matrix, samples, structure, Mantel
// data, settings, allele database), reads the file and drives a run through
// its group and population passes.
#ifndef PELLISTRAD_PROJECT_PROJECT_H
#define PELLISTRAD_PROJECT_PROJECT_H

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "amova/amova_results.h"
#include "comparisons/mantel.h"
#include "core/cstring.h"
#include "core/profile.h"
#include "core/settings.h"
#include "demography/genealgy.h"
#include "model/alldb.h"
#include "model/dmat.h"
#include "model/hapldb.h"
#include "model/zero_distance.h"

struct AmovaStructure;
class Population;
class PopGenetics;
class Samples;
class SettingsScope;
class Structure;

class Project {
public:
    ProfileSettings profile;
    Haplo_DB haplotypeList;
    DistMat distanceMatrix;
    Samples* samples;      // owned; the pooled set during the group pass
    Structure* structure;  // owned; the pooled structure during the group pass
    Mantel mantel;
    TAlleleDB alleleDB;              // every population points to it
    Population* distancePopulation;  // set only while a distance matrix is computed
    long startTicks;                 // clock() at the start of the run
    int elapsedMs;                   // duration of the last run
    int alleleVectorsBuilt;
    int phenotypesConverted;
    int runNumber;  // runs made by this object, from 1
    int writeBackup;
    int distMatComputed;     // the matrix was computed rather than read
    int distanceMatrixSize;  // haplotypes the matrix covers (2 stored when conventional)
    // A computed distance that is a sum over loci (microsatellite and
    // standard data) is kept as a table of alleles, from whose counts the
    // AMOVA and the pairwise comparisons take their sums, unless something
    // reads the matrix itself; cleared, the matrix is always computed.
    bool distancesByLocus = true;
    int inGroupPass;   // set while the pooled groups are analysed
    int projectReady;  // set by the core driver before each run
    ::settings settings;
    amova_results amovaResults;  // AMOVA of the whole data set

    // Values of the run file that override the settings file; applied again
    // whenever the settings file is read anew.
    bool hasAppendOverride;
    int appendOverride;
    bool hasKeepOverride;
    int keepOverride;

    Project();
    ~Project();
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    // ResultsFile, BackupFile and ProjectDir from settings::input_file.
    void build_res_bac_names();
    // One run over settings::input_file: 1 on success, 0 on failure.
    int run();
    // Reads the (cleaned) project file settings::input_file into the
    // members: 1 when read whole with every required keyword, 0 otherwise.
    int newOpen();
    // Empties the project's data between runs.
    void clean();
    // "error" into the run directory's "vxl_pro.txt".
    void print_error_message();
    my_string& title() { return profile.Title; }

    // Pools the samples of each group into one sample (group pass); returns
    // the pooled structure's group sizes.
    const int* poolSamplesInGroups(const Samples& source, const Structure& sourceStructure,
                                   Samples& pooled, Structure& pooledStructure);

    // Prepares the data just read (allele vectors, pseudo-haplotypes, checks)
    // and removes the scheduled tasks these data cannot carry: 1 when the run
    // may go on, 0 after an ERROR.
    int make_run_possible();
    // Links every haplotype definition to db; the number linked.
    int build_all_vectors(TAlleleDB& db);
    // 1 when the structure can carry an AMOVA (warnings say why not).
    int IsAmovaStructure();

    // The analyses of the pass's samples taken together (AMOVA, pairwise
    // comparisons, exact test), as TaskNumber asks; results is the result
    // document.
    void GenStructCalculations(std::fstream* results);
    // Numbers the samples in structure order and runs one AMOVA with its
    // pairwise comparisons: 1 when it ran, 0 when refused or when the
    // engine gave up. With distances false the matrix is not read (its
    // distances could not be computed, as the caller has told): the
    // comparisons give (δμ)² and read NA where they need distances.
    int AMOVA(DistMat& matrix, Haplo_DB& haplotypes, Samples& samples, Structure& structure,
              TAlleleDB& alleles, amova_results* out, bool distances = true);
    // The AMOVA of every polymorphic locus on its own (silent runs on
    // one-locus copies of the structured samples), its per-locus tables and
    // the averages over loci into out (may be null). Each analysed locus
    // keeps its components and indices in its TLocus statistics (-2 when its
    // copy could not be built). Settings, current samples and the project's
    // distance matrix are as before on every way out.
    void LocusByLocusAMOVA(std::fstream* out);
    // One locus's analysis, as LocusByLocusAMOVA runs it; may throw
    // Amova::AmovaFatalError. Tests replace it to reach the failure paths.
    using LocusAmovaRunner = void (*)(::settings& s, AmovaStructure* st, Samples* set,
                                      DistMat* matrix, Haplo_DB* list, TAlleleDB* alleles,
                                      Mantel* mantel, amova_results* record);
    static LocusAmovaRunner locusAmovaRunner;
    // --- Detection of loci under selection ---
    // Compares every locus's FST and heterozygosity between populations
    // with loci simulated under a finite (or, with hierarchical and two or
    // more groups, a hierarchical) island model; report, outlier tables and
    // the batch line. Samples, structure, haplotype list, allele database,
    // distance matrix, settings, streams and the summary-statistics values
    // are given back as they were on every way out.
    void detectSelectedLociFromFSTHetComparison(bool hierarchical);
    // Tests only: every simulated locus of the scan goes through simulated
    // samples and the AMOVA engine instead of being read from the genealogy.
    bool plainSelectionScan = false;
    // Tests only: when set, receives FST, hetBP and hetWP of every kept
    // simulated locus, in order.
    std::vector<double>* selectionTrace = nullptr;
    // One simulated locus for the template samples: a genealogy under the
    // finite island model, mutations, one simulated sample per template
    // sample in the current set (samples), and the working structure
    // (structure) pointed at them by name. Mutations placed, or -1 (log
    // line) when no genealogy can be built.
    int simulateSample(const double& theta, const int& sites, const Mut_Type& model,
                       const double& gammaShape, const double& rateParam1, const double& rateParam2,
                       const double& transitionRatio, const int& boundedRange, const double& fst,
                       Samples* templateSamples, Structure* templateStructure, int demes,
                       bool genotypic);
    // The same under the hierarchical island model; the simulated samples
    // follow the template structure's groups.
    int simulateSample(const double& theta, const int& sites, const Mut_Type& model,
                       const double& gammaShape, const double& rateParam1, const double& rateParam2,
                       const double& transitionRatio, const int& boundedRange, const double& fst,
                       const double& fct, Samples* templateSamples, Structure* templateStructure,
                       int demesPerGroup, int groups, bool genotypic);
    // Per locus of alleleDB: stats[0] the size-weighted mean expected
    // heterozygosity of the structure's samples, stats[1] that of the
    // pooled groups. Needs pop_freq vectors covering the sample indices.
    void computeMeanHeterozygosityOverSamplesInStructure(const Samples& samples,
                                                         const Structure& structure);
    // Visits the pairs of the current structure's samples; computes nothing.
    void computeAverageGeneDiversityBetweensamples();

    // Before a pass: the fixation indices the pass's AMOVA design stores get
    // their columns, so that a refused or failed analysis writes "NA".
    void state_fixation_indices(const Samples& set, const Structure& st);

    // Distances between the haplotypes of haplotypeList (with the
    // missing-data report) or of the given list, into distanceMatrix (as a
    // table of alleles when distancesByLocus allows): 1 on success, 0 with
    // distanceMatrix left as it was.
    int calc_dist_matrix(const int& method, const double& gamma);
    int calc_dist_matrix(Haplo_DB& haplotypes, const int& method, const double& gamma);
    // Set by the first form when some distances of haplotypeList could not
    // be computed: distanceMatrix then holds NaN for them, and 1 was
    // returned. The second form fails instead.
    bool distancesUndefined = false;
    // The matrix, the haplotype list and the minimum spanning tree and
    // network into the result document, as the settings ask.
    void print_distance_matrix();
    // Groups the definitions at distance 0, reports the haplotypes shared
    // by the samples and, when asked, merges the entries of one group: 1 on
    // success, 0 on failure. The supplied matrix and its kind are kept.
    int eliminate_redond_haplodef();
    // Class label of each of the n definitions: joined to an earlier one at
    // distance exactly 0, but back to its own index when some member of its
    // class is not at distance 0 from it.
    static std::vector<int> haplotype_classes(const ZeroDistance& zero, int n);
    // Which definitions of the haplotype list the matrix of
    // calc_dist_matrix(0, 0.0) would put at distance 0 under the data type
    // in force (standard data for the search of identical definitions),
    // with the same checks, messages and missing-data report, but without
    // computing every distance; distanceMatrix is left alone. Null after a
    // report.
    std::unique_ptr<ZeroDistance> zero_distance_search();

    // Result-browser pages and the head and tail of the result document.
    void New_print_html_frames_output(bool);
    void New_print_html_results_header(bool xml);
    void New_print_html_results_footer(bool existed, bool xml);

    // Older keyword reader of settings::input_file (profile, then the
    // subsections of [Data]): 1 when read, 0 after a report; what was read
    // before a failure stays for clean().
    int open();
    // The back-up project file settings.BackupFile when writeBackup is set:
    // 1 when written or not asked for, 0 when it cannot be created.
    int write();
    // Scans settings::input_file without reading its data and writes
    // "vxl_pro.txt" into directory, and "samples.txt" and "groups.txt" into
    // the working directory: 1 on success, 0 after a report.
    int explore(const char* directory);
    // The run's settings into the project's own ".vxs" file.
    void save_associated_set();
    // Creates or empties the file at path.
    static void create_vxp_example(const char* path);
    void convertMicrosatToNumberOfRepeats();

    void set_run_overrides(bool hasAppend, int append, bool hasKeep, int keep);
    void apply_run_overrides();

private:
    int calc_dist_matrix_of(Haplo_DB& haplotypes, int method, double gamma, bool report);
    void write_missing_data_report(PopGenetics& pop);
    std::fstream* open_result_document(bool existed);
    void close_result_document(bool existed);
    void open_tree_script();
    void run_group_pass();
    void run_population_pass();
    void finish_pass();
    // Steps of make_run_possible: allele vectors and pseudo-haplotypes (0
    // when no sample or the data do not verify); the distances of the
    // AMOVA and the pairwise comparisons.
    int prepare_sample_data(bool genotypicSet);
    void choose_amova_distances(TDataType type);
    // The Mantel test is asked for and its Y is made of pairwise FST.
    bool mantel_takes_fst(const ::settings& s) const;
    // Sets, in scope, the settings that run the AMOVA engine for the
    // pairwise comparisons and the Mantel test alone (bits of 1024, 65536,
    // and 512 for the comparisons the AMOVA makes, without its design).
    void engine_without_design(SettingsScope& scope, int bits);
    std::fstream* results_;     // the open result document of the run; owned
    std::string documentTemp_;  // the document's working name during the run
    std::string scriptFinal_;   // the navigation script's name once the run is over
    my_string readPath_;        // the cleaned copy the project is read from
    // Scratch of simulateSample, kept between simulated loci.
    std::vector<int> simSizes_;
    std::vector<int> simGroupCounts_;
    std::vector<const Population*> simOrder_;
    // The steps of the scan for loci under selection drive the two below.
    friend class SelectionScan;
    // When set, simulateSample stops once the mutations are placed;
    // read_simulated_sample then does the rest.
    bool simTreeOnly_ = false;
    void read_simulated_sample(Samples* templateSamples, Structure* templateStructure,
                               const Mut_Type& model, bool genotypic, bool hierarchical);
    int rebind_simulated(Structure* templateStructure, bool firstMatchWins);
};

// The next token of in, lower-cased, into out (at most outSize - 1
// characters and a NUL): 1 while the stream is good, else 0.
int read_directive_my_string(std::ifstream& in, char* out, std::size_t outSize);
// The next whole number, or -1 when none can be read.
long read_directive_value(std::ifstream& in);

extern Project* PPP;
// The result document is HTML (false) or XML (true) and browser pages exist.
extern bool htmlOutput;

#endif
