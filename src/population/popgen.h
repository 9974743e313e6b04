// A sample with the results of its within-sample statistics, and the
// process-wide objects of the population classes.
#ifndef PELLISTRAD_POPULATION_POPGEN_H
#define PELLISTRAD_POPULATION_POPGEN_H

#include <iosfwd>
#include <memory>
#include <vector>

#include "core/arrays.h"
#include "core/bnum.h"
#include "core/recmat.h"
#include "demography/mut_type.h"
#include "model/alldb.h"
#include "model/hapdef.h"
#include "population/popbase.h"

class settings;
class Haplo_DB;
class TGenotSample;
class TTree;
struct MismatchObservation;

// One allele or haplotype frequency with the sums of its replicates; lists
// of them are kept in decreasing order of count.
class AHaplFreq {
public:
    double count = 0;
    double sumSquares = 0;
    double mean = 0;
    double sd = 0;

    // Sums over replicates into mean and s.d. of the class size and of the
    // relative frequency.
    int calc_mean_freq(int const& replicates, int const& sampleSize);
    AHaplFreq& operator+=(AHaplFreq const& o);
};
bool operator<(AHaplFreq const& a, AHaplFreq const& b);  // a.count > b.count
std::ostream& operator<<(std::ostream& os, AHaplFreq const& f);
typedef MY_TISArrayAsVector<AHaplFreq> THaplFreqList;

class PopGenetics : public Population {
public:
    // Sizes of the expansion-fit result vectors.
    static constexpr int kExpFitValues = 19;

    // -1 in a P-value or estimate: not computed.
    int num_poly_loci;
    int* locus_polym;  // owned, one per locus (site): 1 where polymorphic; or null
    int num_hapl;      // declared number of haplotypes; 0: not declared
    double tajima_D;
    double tajima_D_P;
    double fu_FS;  // set by the driver that computes it
    double fu_FS_P;
    // fu_FS holds the 0 of a test that could not be made (one gene copy or
    // one allele), not a value of FS.
    bool fu_FS_mark = false;
    double hapl_freq_sq_sum;
    double theta_k;
    double theta_k_low;
    double theta_k_high;
    double theta_S;
    double theta_S_sd;
    double theta_H;
    double theta_H_sd;
    double theta_pi;
    double theta_pi_sd;
    int do_slatkin_test;
    double homozygosity;
    double gene_diversity;
    double gene_diversity_sd;
    double slatkin_P;
    double ew_obs_F;
    double ew_exp_F;
    double ew_P;
    double slatkin_obs_stat;
    HaploDef ref_hapl;     // reference haplotype; its alleles are not owned
    double* missing_freq;  // owned, one per site, or null
    double allowed_missing;
    int* usable_locus;  // owned, one per site, or null
    int num_usable_loci;
    int n_loci;  // cached by num_loci(); 0: not yet computed
    int max_pairwise_diff;
    int mm_max_class;
    RectMat* dist_mat;  // owned, or null
    // Row of dist_mat of each haplotype entry when entries of one sequence
    // share a row; empty when entry i is row i. Cleared with the matrix.
    std::vector<int> dist_rows;
    // The sample's simulated genealogy, held apart so that this header does
    // not bring the simulators' types to every user of a sample.
    std::unique_ptr<TTree> ownTree_;
    TTree& tree;
    int num_sim_mutations;
    double mean_pairwise_diff;
    double mean_pairwise_diff_sd;
    TGenotSample* gibbs_sample;  // owned; the last Gibbs phase estimation, or null
    // Frees gibbs_sample: set by the Gibbs phase estimation that made it,
    // whose sampler type this folder knows only by name.
    void (*gibbs_sample_free)(TGenotSample*);
    double mm_obs_mean;
    double mm_obs_var;
    double mm_theta0;
    double mm_tau;
    double mm_raggedness;
    double mm_chi2;
    double mm_chi2_P;
    int mm_chi2_df;
    int* mm_counts;    // owned, 2 * max_pairwise_diff + 1 entries, or null
    double* mm_freqs;  // owned, same length, or null
    MY_TArrayAsVector<int> locus_gene_copies;
    MY_TArrayAsVector<int> locus_num_alleles;
    MY_TArrayAsVector<double> locus_obs_het;
    MY_TArrayAsVector<double> locus_exp_het;
    MY_TArrayAsVector<int> locus_range;
    MY_TArrayAsVector<double> locus_gw;
    MY_TArrayAsVector<int> locus_min_size;
    MY_TArrayAsVector<int> locus_max_size;
    MY_TArrayAsVector<double> locus_mean_size;
    double mean_exp_het;
    double mean_exp_het_sd;
    double mean_range;
    double mean_range_sd;
    double mean_gw;
    double mean_gw_sd;
    double mean_gw_mod;
    double mean_gw_mod_sd;
    double mean_num_alleles;
    double mean_num_alleles_sd;
    double mean_gene_copies;
    double mean_gene_copies_sd;
    double exp_num_alleles;
    double chakraborty_P;
    // Chakraborty's P of the test on the sample's own haplotypes only; the
    // test on a merged frequency list leaves it as it was.
    double chakraborty_P_copy;
    double sudden_exp_fit[kExpFitValues];
    double spatial_exp_fit[kExpFitValues];
    int num_private_subst_sites;

    // Pooled allele counts and per-sample frequencies of the outputs;
    // emptied before each project.
    static TAlleleDB globalAllelicDB;
    // Scaled Stirling numbers shared by the Ewens-sampling computations;
    // empty until they size it.
    static BnumMat BMat;
    static int _B_num_exist;  // set while BMat is filled
    // Per site 1 where some sample of the run has a substitution.
    static MY_TArrayAsVector<char> globalSubstPolymSites;

    PopGenetics();
    PopGenetics(const PopGenetics& src);
    ~PopGenetics() override;
    PopGenetics& operator=(const PopGenetics& src);

    // Population::initialize, then every result back to "not computed".
    void initialize();
    // Loci (sites) of the first entry's definition, cached.
    int& num_loci();

    int test_methods(settings& s) override;
    // Shrinks BMat back to 5 x 5.
    void clean_bnum() override;
    virtual int check_data();
    virtual int compute_distance_matrix(std::fstream* out, settings* s, int flag);
    virtual int evaluate_polymorphism(settings const& s);
    // Distance matrix (PrintHaplDistMat), haplotype list, and minimum
    // spanning tree and network (PrintMinSpannNetworkPop) into the result
    // document; nothing without a stream. The matrix and the tree need
    // dist_mat to cover every haplotype entry.
    void print_out_dist_mat(std::fstream* out, settings& s);

    // dist_mat read as one row per entry: below the diagonal the distance
    // of entries i > j, above it its s.d., the diagonal of a shared row 0.
    // Entries must lie below entries_covered().
    double entry_distance(int i, int j) const {
        if (dist_rows.empty()) return dist_mat->values[i][j];
        if (i == j) return 0;
        const int ri = dist_rows[static_cast<std::size_t>(i)];
        const int rj = dist_rows[static_cast<std::size_t>(j)];
        // Rows hold the distance below their diagonal, the s.d. above it; two
        // copies of one sequence have distance row(r, r) and s.d. 0.
        if (ri == rj) return i > j ? dist_mat->values[ri][ri] : 0;
        const int lo = ri < rj ? ri : rj, hi = ri < rj ? rj : ri;
        return i > j ? dist_mat->values[hi][lo] : dist_mat->values[lo][hi];
    }
    // How many of the first n entries dist_mat answers for (0 without one).
    int entries_covered(int n) const;

    // Diversity indices and theta estimators of the sample's haplotypes.
    // Each stores its results in the fields above and returns the address
    // of the first one. The theta functions carry a calc_ prefix: the
    // fields they fill have their plain names.
    double* calc_sample_homozygosity();
    double* calc_sample_sd_heterozygosity();
    double* calc_F();
    double* calc_theta_Hom();
    double* calc_theta_S(int const& n, int const& S);
    double* calc_theta_pi(double const& pi);
    double* calc_theta_k(int const& n, int const& k, double const& alpha);
    // Ewens sampling distribution: E[k], P(K < k) and P(K = k).
    double k_est(double const& theta, int const& n);
    double proba_less_than_k(int const& k, int const& n, double const& theta);
    double proba_exactly_k(int const& k, int const& n, double const& theta);
    // Fills BMat once; 1 when it is available.
    static int get_B_num_mat();

    // List forms over frequency records (the Ewens-Watterson test).
    double calc_sample_homozygosity(THaplFreqList const& list);
    double calc_F(THaplFreqList const& list);
    double calc_theta_Hom(THaplFreqList const& list);

    // Tajima's D, with and without the guards of the observed sample.
    double* tajimaD(int const& n, double const& pi, double const& S);
    double* fast_tajimaD(int const& n, double const& pi, double const& S);
    // Chakraborty's test on the sample's haplotypes, and on a list.
    void Chakraborty_neutr_test(std::ostream& out);
    void Chakraborty_neutr_test(std::ostream& out, THaplFreqList const& list);
    // Size of the first allele class of a random Ewens sample.
    int get_first_rand_freq(AHaplFreq& out, int const& k, int const& n);
    void print_exp_freq(std::ostream& out, THaplFreqList const& list);

    // Allele counts locus by locus: into globalAllelicDB, into each allele's
    // frequency in this sample (pop_freq at the sample's index), and into
    // locus_gene_copies / locus_num_alleles.
    void computeAlleFreqHapl(settings const& s);
    void computeAlleFreqDipl(TPhenDB& db, settings const& s);
    void computeMeanAlleleSizes();
    // The per-locus statistics (gene copies, alleles, heterozygosities,
    // microsatellite sizes) with their means over loci, and their table.
    void OutputAllelelNumberAndHetPerLocusHapl(std::ostream& out, settings const& s, bool b1,
                                               bool b2, bool b3);
    void OutputAllelelNumberAndHetPerLocusDipl(TPhenDB& db, std::ostream& out, settings const& s,
                                               bool b1, bool b2, bool b3);

    // Usable and polymorphic loci of the haplotype entries, and polymorphic
    // loci of the individuals' gametes: 1 on success.
    int compare_haplotypes();
    int compare_phenotypes();
    // dist_mat with distance 1 between different haplotypes.
    int compute_dist_mat_for_conventional_FST(std::fstream* out, settings& s);

    // Ewens-Watterson homozygosity test and Slatkin's exact test on the
    // allele classes (decreasing counts) of the sample: fills ew_obs_F,
    // ew_exp_F, ew_P, slatkin_P and slatkin_obs_stat, prints the result
    // lines, the batch row and the observed and expected class tables.
    void EW_neutrality_tests(settings& s, std::ostream& out, THaplFreqList const& classes);
    // One class per group of haplotype entries at distance 0 in distances
    // (row i, column j < i), added to classes; 1 when the counts add up to
    // the sample size, 0 otherwise (error 169, classes kept) or when the
    // matrix does not cover the entries (classes untouched).
    int check_hapl_freqs(RectMat const& distances, THaplFreqList& classes);

    // --- Haplotype frequencies of haplotypic samples (pophapfreq.cpp) ---
    // Counted haplotype frequencies of the entries, and with
    // ComputeAllAllelesEM the allele frequencies of every locus, into the
    // result document; the sample's row of the allele-frequency batch file
    // (project, sample, loci) is written whole. Error 170 when nothing is
    // counted. Nothing is stored in the sample.
    void calc_hapl_dat_hapl_freq(settings& s);
    // Merges entries at distance 0 (row j, column i < j of distances) into
    // the earlier one and sets num_hapl; 1 when merged, 0 when the matrix
    // does not match the entries.
    int check_hapl_redond(RectMat const& distances);

    // --- Simulated samples and Fu's FS (neutrality tests) ---
    // A coalescent genealogy of sampleSize tips in `tree` (allocated by the
    // caller) with mutations at rate mu per unit of branch length over
    // `sites` sites; 1, or 0 (nothing sprinkled) when the genealogy could
    // not be built (more tips than the tree holds).
    int simulate_sample(double const& mu, int const& sites, Mut_Type const& model,
                        double const& gammaShape, double const& fixedRate,
                        double const& fixedProportion, double const& transitionRatio);
    // Mutations on `tree`; their number, also left in num_sim_mutations.
    int& sprinkle_mutations(double const& mu, int const& sites, Mut_Type const& model,
                            double const& gammaShape, double const& fixedRate,
                            double const& fixedProportion, double const& transitionRatio);
    // This sample's haplotypes from the tips of `sim`; the definitions go to
    // `list`, which owns them. 1, or 0 (error 147) when counts do not add up.
    int read_simulated_sample(TTree& sim, Haplo_DB& list, Mut_Type const& model);
    // simulate_sample on a genealogy whose internal node times older than
    // `time` are compressed by `ratio` (size before / after a sudden
    // expansion), then multiplied by `generations`; 1, or 0 as above.
    int simulate_sample_exp(double const& mu, int const& sites, Mut_Type const& model,
                            double const& gammaShape, double const& fixedRate,
                            double const& fixedProportion, double const& transitionRatio,
                            double const& time, double const& ratio, int const& generations);
    // simulate_sample on a range-expansion genealogy (expansion `time`,
    // `migration` parameter) scaled by `generations`; 1, or 0 as above.
    int simulate_range_exp(double const& mu, int const& sites, Mut_Type const& model,
                           double const& gammaShape, double const& fixedRate,
                           double const& fixedProportion, double const& transitionRatio,
                           double const& time, double const& migration, int const& generations);
    // The genealogies of the three simulations above, without mutations.
    void fast_build_tree();
    int build_tree_fast_one_pop(double time, double ratio, int const& generations);
    int build_tree_fast_range_exp(double time, double migration, int const& generations);
    // Fu's FS for theta(pi) and k alleles in sampleSize copies: 1 when fs
    // got a finite value; 0 when it was left unchanged or set to
    // +-3.4028234663852886e38.
    int Fu_Fs(double const& theta, int const& k, double& fs, bool report);

    // --- Gametic linkage disequilibrium (popld.cpp, popldcoef.cpp) ---
    // With MakeExactTestLD and a nonzero chain length, the exact test of
    // every pair of polymorphic loci with its significance table and
    // histogram of linked loci; then the coefficient tables of every pair
    // and the sample's linkage-disequilibrium summary values.
    void calc_all_gam_des(std::ostream& result, long chainLength, settings& s);

    // --- Mismatch distribution ---
    // mm_counts from dist_mat and the haplotype counts (a distance d falls
    // in class mismatch_class(d); max_pairwise_diff is raised to the
    // largest class), the moments, the raggedness, the moment fit of the
    // sudden expansion (theta1 infinite) with mm_freqs and its chi-square
    // test. 1 when done, also when every pair is identical (the arrays are
    // then absent); 0 without haplotypes, distance matrix or definitions,
    // or on an unusable distance, leaving every result at its empty value.
    // `out` and `s` are not used.
    int compute_mm_distr(std::fstream& out, settings& s);

private:
    void free_results();
    void reset_results();
};

// Accepts every entry: the predicate of a walk over all entries of a list.
bool test_fun19(const PHaploDef& entry);

// Beta density of Tajima's D.
double Tajima_D_density(double const& alpha, double const& beta, double const& Dmin,
                        double const& Dmax, double const& D);
void print_obs_hapl_freq(std::ostream& out, THaplFreqList const& list, int const& n,
                         my_string name);

// Allele classes and the Ewens sampling distribution given n gene copies and
// k alleles.
// Grows PopGenetics::BMat to hold row n and column k; false (and the table
// freed) when it cannot.
bool ensure_bnum_table(int n, int k);
// Slatkin's score of a configuration with a[j] classes of j copies
// (j = 1 .. n): -sum (a_j ln j + ln a_j!), the log of its Ewens probability
// up to a term of n and k alone. Higher scores are more probable.
double slatkin_score(int const* a, int n);
// Size of the first class of a random Ewens configuration of n copies in k
// alleles for the uniform deviate u in [0, 1): between 1 and n - k + 1;
// 0 when k < 2 or n < k.
int ewens_first_class_size(double u, int n, int k);

// --- Statistics of a simulated replicate, from the tips of its genealogy ---
struct SimSampleStats {
    int S = 0;      // sites with more than one state
    double pi = 0;  // mean weighted number of pairwise differences
    int k = 0;      // distinct haplotypes, when asked for (else 0)
};
// Per-site state counts over the sites that were hit; transitions (A<->G,
// C<->T) and transversions weighted as in the pairwise-difference distance
// (DNA model), one difference per differing site otherwise. With
// `haplotypes`, also k, the tips marked as count_sim_haplotypes marks them.
// Read from the genealogy while no site was hit twice, else from the tips.
SimSampleStats sim_sample_stats(TTree& sim, Mut_Type const& model, double transitionWeight,
                                double transversionWeight, bool haplotypes = false);
// Distinct haplotypes among the tips (marks them as compute_hapl_freq does).
int count_sim_haplotypes(TTree& sim);
// Points the expansion bootstraps' simulations at the sample: its genealogy
// and its simulate_sample_exp and simulate_range_exp.
void attach_expansion_simulations(MismatchObservation& o, PopGenetics& p);

// The analysis of TaskNumber bit `bit` does not run for the sample, or
// not whole, for `why`: the console hears of it once the run is done, once
// a run whatever the number of samples, the first sample met named.
void tell_sample_skipped(const PopGenetics& pop, int bit, const std::string& why);

// --- Mismatch distribution ---
// Class of a pairwise difference d >= 0: its whole part after adding 1e-9,
// so that a whole number computed through a proportion (15/22 * 22) stays
// in its class.
int mismatch_class(double d);

#endif
