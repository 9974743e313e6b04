// The analysis blocks of the per-sample driver that live in files of their
// own, and what they share with the driver: the sample, its kind, the run's
// settings, the result document and the driver's data-checked flag.
#ifndef PELLISTRAD_DATATYPES_BLOCKS_H
#define PELLISTRAD_DATATYPES_BLOCKS_H

#include <ctime>
#include <iosfwd>
#include <ostream>
#include <string>

#include "datatypes/driver.h"
#include "population/popgen.h"

class settings;
class PopGenetics;

namespace sampledriver {

class Block {
public:
    Block(PopGenetics& pop, Kind kind, settings& s, std::fstream* out, bool& data_checked)
        : pop(pop), kind(kind), s(s), out(out), data_checked(data_checked) {}

    PopGenetics& pop;
    const Kind kind;
    settings& s;
    std::fstream* out;  // the open result document, or null
    bool& data_checked;

    void write(const std::string& text) const;
    static void log(const std::string& text);
    // "\n<rule>\n<title><sample name>)\n<rule>\n\n" with a rule of width '='.
    void banner(const char* title, int width) const;
    void start_clock() { started_ = std::clock(); }
    long long elapsed_ms() const;
    // "\tdone ! (<ms> ms)\n" into the log.
    void done_timed() const;
    // The sample's distances by `method` with the gamma shape `gamma` (0:
    // none), chosen by `setting` (key=value), could not be computed: one
    // line for the console, and the text the result document gives in place
    // of the values computed from them.
    void distances_failed(const char* method, double gamma, const std::string& setting) const;
    // The table of Stirling numbers the tests of `bit` need (the log names
    // it after its old file, "500k100.bnb"); false, and the console told,
    // when it cannot be made.
    bool stirling_table(int bit) const;

private:
    std::clock_t started_ = 0;
};

// Bit 1, after the driver's progress text and cancel check: banner, the
// basic counts, the per-locus table and the gene diversity.
void standard_indices_block(Block& b);
// Bit 2: the whole molecular-diversity block.
void molecular_diversity_block(Block& b);

// The allele classes of one driver call, shared by the Ewens-Watterson,
// Chakraborty and Fu blocks; freed with the driver.
struct AlleleClasses {
    THaplFreqList list;   // owned records, decreasing count
    bool merged = false;  // list holds the classes merged from the distance matrix
};
// Once per driver call: merges the haplotypes at distance 0 in the sample's
// current dist_mat into c (haplotypes as defined when the matrix does not
// cover them) and sets c.merged; nothing when c.merged is set.
void merge_classes_on_matrix(PopGenetics& pop, AlleleClasses& c);
// The same after the data check and polymorphism evaluation (when not yet
// done) and a distance matrix recomputed as plain numbers of differences.
void merge_allele_classes(Block& b, AlleleClasses& c, bool& polymorphism_evaluated);
// Bits 128 and 256, inside the driver's frame (after its banner): the
// citations, the run messages and the tests.
void ewens_watterson_block(Block& b, AlleleClasses& c, bool& polymorphism_evaluated);
void chakraborty_block(Block& b, AlleleClasses& c, bool& polymorphism_evaluated);

// Bits 64 and 16384 of DNA and RFLP samples, inside the driver's frame:
// the observed statistic and its simulated P value. False when the run was
// cancelled. The Fu block tells in `closing` whether the frame writes its
// closing log line, and runs the checks the driver has not yet run; it
// counts the merged classes when the definitions are checked.
bool tajima_block(Block& b);
bool fu_block(Block& b, AlleleClasses& classes, bool& polymorphism_evaluated, bool& closing);

// What the replicates of a neutrality test gave, shared by the tests'
// records: P, the share at or below 0 and the moments of theta.
struct ReplicateSummary {
    // Replicates with a statistic; without one the rest stays as it is.
    int simulations = 0;
    double p = -1;                  // share at or below the observed statistic
    double share_at_most_zero = 0;  // share at or below 0
    double theta_mean = 0, theta_sd = 0;
    bool variance_not_positive = false;  // a s.d. set to 0
    // Replicates were asked for and no genealogy of the sample's size could
    // be made: simulations stays 0 and P is not computed.
    bool failed = false;
    // With failed: theta per site was past what a replicate can place, so
    // no replicate was made (a weight of differences out of all measure).
    bool theta_past_sites = false;
};

// What Tajima's test found for one sample; its document lines and its batch
// row are written from it.
struct TajimaResult : ReplicateSummary {
    bool rflp = false;       // the RFLP form of the observed lines
    int n = 0;               // gene copies, truncated
    double sample_size = 0;  // gene copies as the sample keeps them (RFLP form)
    int S = 0;               // sites of the observed D: RFLP counts indel sites too
    int S_prime = 0;         // sites with substitutions: theta(S) and the row
    double pi = 0;
    double theta_S = 0;
    double D = 0;
    // The sample's tajima_D_P when the row is begun, before the replicates
    // replace it: -1 when D is not defined, else the value it held.
    double p_before_simulations = -1;
    double d_mean = 0, d_sd = 0;  // of the replicates
};
// The observed lines (sample size, S, pi, distance method, D) of the
// document, in the DNA or RFLP form; the RFLP form prints the sample size in
// the stream's current notation and ends with a flush. The simulation lines
// in fixed notation, 5 decimals.
void write_tajima_observed(std::ostream& os, const TajimaResult& r);
void write_tajima_simulations(std::ostream& os, const TajimaResult& r);
// The batch row after `names`: n, S', theta(S), pi, D, the P held before the
// replicates, and with replicates P, the share at or below 0 and their
// number; ends with its line break.
std::string tajima_row(const std::string& names, const TajimaResult& r);

// What Fu's test found for one sample; its document lines and its batch
// row are written from it.
struct FuResult : ReplicateSummary {
    int n = 0;               // gene copies
    int k = 0;               // alleles tested: the merged classes when merged
    int hapl = 0;            // haplotypes as defined (num_hapl), the row's count
    int k_before_merge = 0;  // printed when merged
    bool merged = false;
    double theta_pi = 0;
    double expected_k = 0;
    double fs = 0;
    double k_mean = 0, k_sd = 0;  // of the replicates
};
// The observed lines (alleles, theta(pi), E[k], Fs) and the simulation
// lines of the document; the stream keeps fixed notation, 5 decimals.
void write_fu_observed(std::ostream& os, const FuResult& r);
void write_fu_simulations(std::ostream& os, const FuResult& r);
// The batch row after `names` (the quoted file and sample names and their
// tabs): n, haplotypes, theta(pi), Fs, and with replicates P, the share at
// or below 0 and their number; ends with its line break.
std::string fu_row(const std::string& names, const FuResult& r);

// Bit 16, inside the driver's frame (after its banner, progress text and
// polymorphism evaluation): the citations, then for a sample whose gametes
// are known (`phased`) the exact test and the coefficients.
void linkage_block(Block& b, bool phased);

// Bit 4: the five citations after the driver's banner; then, after its
// progress text, cancel check and polymorphism evaluation, the block: the
// mismatch distribution on a distance matrix built with the mismatch
// settings, and the fits (DNA, RFLP) or the moment fit (other types).
void mismatch_citations(Block& b);
void mismatch_block(Block& b);

// Bit 32, inside the driver's frame (after its banner, progress text and
// opening log line): the citations and the exact test of the individuals.
void hardy_weinberg_block(Block& b);
// Bit 8 on sample-phased data, inside the frame: the citations (when results
// are printed) and the counted haplotype and allele frequencies.
void haplotype_frequencies_block(Block& b);
// Bit 8 for genotypes of unknown phase, after the driver's banner, progress
// text and cancel check: the citations, then the Gibbs sampler and the EM
// as the settings ask; the caller tests the cancel flag afterwards.
void phase_estimation_block(Block& b);

}  // namespace sampledriver

#endif
