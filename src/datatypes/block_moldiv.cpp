// Molecular diversity of one sample: counts, composition, mean number of
// pairwise differences, average diversity and the theta estimators.
#include <climits>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>

#include "core/glbobj.h"
#include "core/profile.h"
#include "core/references.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/tasks.h"
#include "core/textstream.h"
#include "datatypes/blocks.h"
#include "datatypes/popdna.h"
#include "datatypes/popmic.h"
#include "datatypes/poprflp.h"
#include "datatypes/popsta.h"

namespace sampledriver {

namespace {

// Each theta has its own bit in ComputeTheta, so the sum of the values selects several: 5 asks for
// Hom and k, 15 for all four. The numbers are part of the settings and cannot be renumbered here
// alone.
constexpr int kThetaHom = 1;
constexpr int kThetaS = 2;
constexpr int kThetaK = 4;
constexpr int kThetaPi = 8;

// A value that distances which could not be computed leave: "NA" in the line.
const double kNotComputed = std::numeric_limits<double>::quiet_NaN();

// A value of the report tables: the stream's plain notation, whatever
// format earlier writers left on the document.
std::string plain(double v) {
    TTextStream os;
    os << v;
    return os.str();
}

// The width is a minimum. With width 12 and 6 decimals, 1234567.5 becomes 1234567.500000, which
// takes 14 characters and shifts the rest of its line.
std::string fixed(double v, int width, int decimals) {
    TTextStream os;
    os << std::fixed << std::setprecision(decimals) << std::setw(width) << v;
    return os.str();
}

// Pads on the right and never cuts. "Sample size" has 11 characters, so a width of 45 adds 34
// blanks before the colon; a longer text just moves its colon.
std::string label(const char* text, std::size_t width) {
    std::string l(text);
    if (l.size() < width) l.append(width - l.size(), ' ');
    return l + ": ";
}

// Pads on the left, as streams do by default. "Theta(Hom) : " has 13 characters and gets 7 blanks
// at width 20, which lines the colons up under those of the longer S.D. lines.
std::string right(const char* text, int width) {
    TTextStream os;
    os << std::setw(width) << text;
    return os.str();
}

int whole_copies(double n) {
    if (!(n > 0)) return 0;
    return n >= INT_MAX ? INT_MAX : static_cast<int>(n);
}

// The ticks are divided as doubles, which keeps short runs from being rounded to zero seconds.
// With 1000000 ticks a second, 2500 ticks are 0.0025 s and come out as 2 ms.
long long ms_since(std::clock_t start) {
    return static_cast<long long>(static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC *
                                  1000.0);
}

// Folds "no stream" and "stream not open" into one null, so callers test a single pointer before
// each write. The stream still belongs to whoever opened it.
std::ostream* open_batch(TBatchStream* s) { return s && s->is_open() ? s : nullptr; }

// The two quoted names that begin every batch row.
void row_start(std::ostream& os, const PopGenetics& pop) {
    // Names without text are written as empty quotes, because sending a null character pointer to
    // a stream is undefined.
    const my_string& file = settings::input_file;
    os << '"' << (file.str ? file.str : "") << "\"\t\"" << (pop.name.str ? pop.name.str : "")
       << "\"\t";
}

// Clears the fixed flag that write_fixed leaves on the same stream; otherwise the digits would
// count decimals. With 3 digits 12.3456 is written as 12.3, under the fixed flag it would be
// 12.346. Both helpers leave their format behind, so each number goes through one of them.
void write_sig(std::ostream& os, double v, int digits) {
    os.unsetf(std::ios::floatfield);
    os << std::setprecision(digits) << v;
}

void write_fixed(std::ostream& os, double v, int decimals) {
    os << std::fixed << std::setprecision(decimals) << v;
}

// Writes the report of one sample. The four public methods are one complete report each, one per
// data type, put together from the private pieces. Results live in the population and not here, so
// a piece that prints a value has to come after the step that computes it. The object holds
// references only, and the block must outlive it.
class MolDiv {
public:
    // Haplotypic data count as phased whatever GameticPhase says; genotypes do so only if that
    // setting is on. Without phase the mean number of differences and Theta(k) are left out.
    explicit MolDiv(Block& b)
        : b_(b),
          pop_(b.pop),
          s_(b.s),
          phased_(b.s.GenotypicData == 0 || b.s.GameticPhase != 0),
          haplotypic_(b.s.GenotypicData == 0) {}

    void dna();
    void rflp();
    void microsat();
    void standard();

private:
    Block& b_;
    PopGenetics& pop_;
    settings& s_;
    const bool phased_;
    const bool haplotypic_;

    void write(const std::string& text) const { b_.write(text); }
    // Goes straight to the document, which may be absent, and flushes it, unlike a newline sent
    // through write.
    void line_end() const {
        if (b_.out) *b_.out << "\n" << std::flush;
    }
    // True if at least one bit of the argument is set, so a mask of several thetas asks whether
    // any of them is wanted.
    bool theta(int bit) const { return (s_.ComputeTheta & bit) != 0; }
    // As many haplotypes as gene copies means that no two copies are alike. The reports then
    // refuse Theta(Hom) and, where they offer it, Theta(k).
    bool all_different() const { return pop_.sampleSize == static_cast<double>(pop_.num_hapl); }
    bool print_matrix() const { return s_.PrintHaplDistMat || s_.PrintMinSpannNetworkPop; }

    void banner_and_citations() const;
    void evaluate_once() const;
    void counts_head(std::size_t width, bool orig_line) const;
    void mean_line(const char* text, double mean, double sd) const;
    void diversity_line(const char* text, double avg, double sd, const char* note) const;
    void print_dist_mat() const { pop_.print_out_dist_mat(b_.out, s_); }
    void mol_div_row_allelic_start(std::ostream& os) const;
    // theta(Hom) lines and its batch entry.
    void theta_hom(std::ostream* row, bool new_line = true);
    // theta(k) lines; dna selects the log and limit forms of the DNA block.
    void theta_k(const char* tabs, int limit_width, bool log_too_many, bool dna, std::ostream* row);
    void theta_s(int sites, std::ostream* row);
    void theta_pi(std::ostream* row);
};

void MolDiv::banner_and_citations() const {
    b_.banner("== Molecular diversity indices : (", 32);
    if (!b_.out) return;
    static const char* const kKeys[] = {"Nei_2", "Tajima_1", "Tajima_3", "Watterson_1", "Ewens"};
    // Taken from the array, so a key can be added without touching the loop. The five keys get the
    // markers 0, 1, 1, 1, 2: first, between, last.
    const int last = static_cast<int>(sizeof kKeys / sizeof kKeys[0]) - 1;
    for (int i = 0; i <= last; ++i) References(*b_.out, kKeys[i], i == 0 ? 0 : i == last ? 2 : 1);
}

// The flag belongs to the block, not to this object, so the check and the count of polymorphism
// are not repeated when the same block comes by again. It is set last: if a step throws, the data
// do not count as checked.
void MolDiv::evaluate_once() const {
    if (b_.data_checked) return;
    pop_.check_data();
    b_.start_clock();
    pop_.evaluate_polymorphism(s_);
    b_.data_checked = true;
}

void MolDiv::counts_head(std::size_t width, bool orig_line) const {
    write(label("Sample size", width) + plain(pop_.sampleSize) + "\n");
    write(label("No. of haplotypes", width) + std::to_string(pop_.num_hapl) + "\n");
    // This line has no newline at its end. The text that follows in each report starts with one,
    // which closes this line or, when it is not printed, leaves a blank one.
    if (orig_line && s_.InferHaplotypeDefinitionFromDistanceMatrix && haplotypic_)
        write(label("No. of original haplotypes in sample", 45) +
              std::to_string(pop_.entryCountBeforeMerge));
}

// With unknown phase this line is left out without a word, while diversity_line is printed in
// either case.
void MolDiv::mean_line(const char* text, double mean, double sd) const {
    if (!phased_) return;
    write(std::string("\n") + text + fixed(mean, 12, 6) + " +/- " + fixed(sd, 12, 6) + "\n");
}

void MolDiv::diversity_line(const char* text, double avg, double sd, const char* note) const {
    write(std::string("\n") + text + fixed(avg, 12, 6) + " +/- " + fixed(sd, 12, 6) + "\n\n" +
          note + "\n");
}

// Fills the start of a row in the layout of the DNA rows: three weights, the missing level, four
// counts of sites, the polymorphic loci, the nucleotide sites, the usable loci, then method and
// gamma. Columns without meaning for alleles read none. A column added to the row in dna() needs
// its partner here.
void MolDiv::mol_div_row_allelic_start(std::ostream& os) const {
    row_start(os, pop_);
    os << "none\tnone\tnone\t";
    write_sig(os, pop_.allowed_missing, 3);
    os << "\tnone\tnone\tnone\tnone\t" << pop_.num_poly_loci << "\tnone\t" << pop_.num_usable_loci
       << "\t";
    // The method and gamma columns of the file's header.
    os << "none\tnone\t";
}

// The estimate is computed on the population and read back from it. Pass false for new_line when
// the text before has already ended with a blank line.
void MolDiv::theta_hom(std::ostream* row, bool new_line) {
    pop_.calc_theta_Hom();
    write(std::string(new_line ? "\n" : "") + right("Theta(Hom) : ", 20) +
          fixed(pop_.theta_H, 12, 6) + "\n" + right("S.D. Theta(Hom) : ", 20) +
          fixed(pop_.theta_H_sd, 12, 6));
    line_end();
    // Each value is followed by its tag. The set of thetas differs with the settings, so a reader
    // finds an entry by the tag and not by its column.
    if (row) {
        write_sig(*row, pop_.theta_H, 6);
        *row << "\t(Hom)\t";
    }
}

// Prints the estimate and, for samples of moderate size, its confidence limits. The tabs only
// indent the log.
void MolDiv::theta_k(const char* tabs, int limit_width, bool log_too_many, bool dna,
                     std::ostream* row) {
    Block::log(std::string(tabs) + "Computing BMat ...\n");
    const std::clock_t start = std::clock();
    // The table has to be there before calc_theta_k is called. Without it the method stops here:
    // the document gets no line and the row no (k) entry, while the other thetas go on.
    if (!b_.stirling_table(kTaskMolecularDiversity)) {
        Block::log(std::string(dna ? "\t\t\t" : tabs) +
                   "File 500k100.bnb not found... skipping task !\n");
        return;
    }
    Block::log(std::string(tabs) + "done ! (" + std::to_string(ms_since(start)) + " ms)\n");
    // The 0.05 goes with the "95 %" in the text below; the two have to change together.
    pop_.calc_theta_k(whole_copies(pop_.sampleSize), pop_.num_hapl, 0.05);
    write("\n" + right("Theta(k) : ", 20) + fixed(pop_.theta_k, 12, 6));
    // The point estimate above is printed at any size, but the limits and the batch entry need
    // fewer than 1000 haplotypes and fewer than 5000 gene copies. A sample with exactly 1000
    // haplotypes gets neither.
    if (pop_.num_hapl < 1000 && pop_.sampleSize < 5000) {
        write("\n95 % confidence interval limits for theta(k) : [ " +
              fixed(pop_.theta_k_low, limit_width, 6) + ", " +
              fixed(pop_.theta_k_high, limit_width, 6) + " ]");
        if (dna)
            write("\n");
        else
            line_end();
        if (row) {
            write_sig(*row, pop_.theta_k, 6);
            *row << "\t(k)\t";
        }
    } else if (log_too_many) {
        Block::log("\t\t\tToo many aleles or gene copies in sample to compute Theta(k)\n");
    }
}

// The caller chooses the sites; DNA and RFLP samples both pass their sites with substitutions. The
// copies are cut to a whole number first.
void MolDiv::theta_s(int sites, std::ostream* row) {
    pop_.calc_theta_S(whole_copies(pop_.sampleSize), sites);
    write("\n" + right("Theta(S) : ", 20) + fixed(pop_.theta_S, 12, 6) + "\n" +
          right("S.D. Theta(S) : ", 20) + fixed(pop_.theta_S_sd, 12, 6));
    line_end();
    if (row) {
        write_sig(*row, pop_.theta_S, 6);
        *row << "\t(S)\t";
    }
}

void MolDiv::theta_pi(std::ostream* row) {
    // dna() leaves a mean that is not a number when the distances failed. It has to be tested with
    // isnan, because such a value compares unequal even to itself.
    if (std::isnan(pop_.mean_pairwise_diff)) {
        // -1 is what the summary tables show as not available.
        pop_.theta_pi = pop_.theta_pi_sd = -1;
        write("\n" + right("Theta(Pi) : ", 20) + "not computed (no distances)\n");
        if (row) *row << "NA\t(Pi)\t";
        return;
    }
    // Built on the mean number of pairwise differences, so the molecular diversity must have been
    // computed for this sample before.
    pop_.calc_theta_pi(pop_.mean_pairwise_diff);
    write("\n" + right("Theta(Pi) : ", 20) + fixed(pop_.theta_pi, 12, 6) + "\n" +
          right("S.D. Theta(Pi) : ", 20) + fixed(pop_.theta_pi_sd, 12, 6) + "\n");
    if (row) {
        write_sig(*row, pop_.theta_pi, 6);
        *row << "\t(Pi)\t";
    }
}

// Here 0 is the pairwise difference and an unknown code reads DIFF; dna_method_code gives both the
// same short form.
const char* dna_method_name(int code) {
    switch (code) {
    case 0: return "Pairwise difference";
    case 1: return "Jukes and Cantor";
    case 2: return "Kimura 2P";
    case 3: return "Proportion of difference";
    case 4: return "Tajima and Nei";
    case 5: return "Tamura";
    case 6: return "Tamura and Nei";
    default: return "DIFF";
    }
}

const char* dna_method_code(int code) {
    switch (code) {
    case 1: return "JC";
    case 2: return "K2P";
    case 3: return "%Diff";
    case 4: return "TajNei";
    case 5: return "Tam";
    case 6: return "TamNei";
    default: return "#Diff";
    }
}

// The report of a DNA sample. The mol row is begun after the counts and finished only after the
// distances, so no other writer may use that file in between. The theta row is opened last and
// filled in the order Hom, k, S, Pi.
void MolDiv::dna() {
    PopulDNA& d = static_cast<PopulDNA&>(pop_);
    Block::log("\tComputing molecular diversity indices ...\n");
    settings::message = "Computing molecular diversity indices ...";
    settings::print_message();
    b_.start_clock();
    banner_and_citations();

    // Set before evaluate_once and before the matrix, both of which work on this object. The
    // mismatch block writes its own method and gamma value into the same fields, so they are set
    // anew here.
    d.gamma_a = s_.GammaAValue;
    d.dist_method = s_.DistanceMethod;
    d.indel_weight = s_.DeletionWeight;
    d.transition_weight = s_.TransitionWeight;
    d.transversion_weight = s_.TranversionWeight;
    evaluate_once();

    counts_head(45, true);
    std::string t;
    // Each entry opens with a newline and closes without one, so the first continues from the last
    // line of counts_head and the final entry below adds its own newline.
    auto add = [&](const char* text, const std::string& value) {
        t += "\n" + label(text, 45) + value;
    };
    add("Deletion weight", plain(d.indel_weight));
    add("Transition weight", plain(d.transition_weight));
    add("Transversion weight", plain(d.transversion_weight));
    // The level is held as a fraction and shown in percent: 0.05 is printed as 5 %.
    add("Allowed level of missing data", plain(d.allowed_missing * 100) + " %");
    add("Number of observed transitions", std::to_string(d.num_transitions));
    add("Number of observed transversions", std::to_string(d.num_transversions));
    add("Number of substitutions", std::to_string(d.num_substitutions));
    add("Number of observed indels", std::to_string(d.num_indels));
    add("Number of polymorphic sites", std::to_string(d.num_poly_loci));
    add("Number of observed sites with transitions", std::to_string(d.num_transition_sites));
    add("Number of observed sites with transversions", std::to_string(d.num_transversion_sites));
    add("Number of observed sites with substitutions", std::to_string(d.num_subst_sites));
    add("Number of observed sites with indels", std::to_string(d.num_indel_sites));
    add("Number of observed nucleotide sites", std::to_string(d.num_sites));
    add("Number of usable nucleotide sites", std::to_string(d.num_usable_loci) + "\n");
    write(t);

    // Null when the output is switched off or the file is not open; the later writes to the row
    // all hang on this pointer.
    std::ostream* mol = _MOLECULAR_DIVERSITY_ ? open_batch(ofs_mol_div) : nullptr;
    if (mol) {
        row_start(*mol, d);
        for (double v :
             {d.indel_weight, d.transition_weight, d.transversion_weight, d.allowed_missing}) {
            write_sig(*mol, v, 3);
            *mol << "\t";
        }
        // The order of these seven counts is that of the file's columns, and
        // mol_div_row_allelic_start follows it too.
        for (int v : {d.num_transition_sites, d.num_transversion_sites, d.num_subst_sites,
                      d.num_indel_sites, d.num_poly_loci, d.num_sites, d.num_usable_loci})
            *mol << v << "\t";
    }

    // Fills nucl_freq, which the composition below reads in the order C, T, A, G.
    d.comp_nucl_freq();
    {
        static const char* const kNames[] = {"   C :", "   T :", "   A :", "   G :"};
        std::string c = "\nNucleotide composition (Relative values)";
        // The sum is added up rather than taken as 1, so the total line shows what the four shares
        // really come to.
        double total = 0;
        for (int i = 0; i < 4; ++i) {
            c += std::string("\n") + kNames[i] + fixed(d.nucl_freq[i] * 100, 6, 2) + "%";
            total += d.nucl_freq[i];
        }
        c += "\n   Total :" + fixed(total * 100, 6, 2) + "%\n";
        write(c);
        std::ostream* nuc = _NUCLEOTIDE_COMPOSITION_ ? open_batch(ofs_nuc_comp) : nullptr;
        if (nuc) {
            row_start(*nuc, d);
            for (int i = 0; i < 4; ++i) {
                write_fixed(*nuc, d.nucl_freq[i] * 100, 2);
                *nuc << "\t";
            }
            write_fixed(*nuc, total * 100, 2);
            *nuc << "\n" << std::flush;
        }
        line_end();
    }

    write("\nDistance method                              : " +
          std::string(dna_method_name(d.dist_method)) +
          (d.gamma_a != 0 ? " (Gamma correction : a=" + plain(d.gamma_a) + ")\n"
                          : std::string(" (no Gamma correction)\n")));
    if (mol) {
        *mol << dna_method_code(d.dist_method) << "\t";
        // A value of 0 means no gamma correction and is written as inf, the shape parameter at
        // which all sites have equal rates.
        if (d.gamma_a != 0) {
            write_sig(*mol, d.gamma_a, 3);
            *mol << "\t";
        } else {
            *mol << " inf\t";
        }
    }

    // The diversity values come from the matrix, so they are computed only if it succeeded, and
    // the printout and the two result lines follow them. The values written here end the row begun
    // above.
    if (d.compute_distance_matrix(nullptr, &s_, 0)) {
        d.compute_molecular_diversity(s_);
        if (print_matrix()) print_dist_mat();
        mean_line("Mean number of pairwise differences          : ", d.mean_pairwise_diff,
                  d.mean_pairwise_diff_sd);
        diversity_line(
            "Nucleotide diversity (average over loci)     : ", d.avg_gene_div, d.avg_gene_div_sd,
            "(Standard deviations are for both the sampling and the stochastic processes)");
        if (mol) {
            write_fixed(*mol, d.mean_pairwise_diff, 6);
            *mol << "\t";
            write_fixed(*mol, d.avg_gene_div, 6);
            *mol << "\n" << std::flush;
        }
    } else {
        // No matrix, no values: neither the 0s of a matrix left unfilled nor
        // an earlier sample's, and the row still ends complete.
        d.mean_pairwise_diff = d.mean_pairwise_diff_sd = kNotComputed;
        d.avg_gene_div = d.avg_gene_div_sd = kNotComputed;
        b_.distances_failed(dna_method_name(d.dist_method), d.gamma_a,
                            "DistanceMethod=" + std::to_string(s_.DistanceMethod));
        if (mol) *mol << "NA\tNA\n" << std::flush;
    }

    // The row is started even if no theta is asked for, and it is closed below in each case, so
    // the sample still has its line in the file.
    std::ostream* row = _THETA_ ? open_batch(ofs_theta) : nullptr;
    if (row) row_start(*row, d);
    if (all_different()) {
        if (theta(kThetaHom)) {
            write("\nUnable to compute Theta(Hom) when all gene copies are different");
            line_end();
        }
        if (theta(kThetaK)) {
            write("\nUnable to compute Theta(k) when all gene copies are different");
            line_end();
        }
    } else {
        if (theta(kThetaHom)) theta_hom(row);
        // Theta(k) rests on the number of haplotypes, which is not known from genotypes without
        // phase.
        if (theta(kThetaK) && phased_) theta_k("\t\t", 12, true, true, row);
    }
    // Only sites with substitutions are counted, not the polymorphic sites, whose number is
    // reported separately above.
    if (theta(kThetaS)) theta_s(d.num_subst_sites, row);
    if (theta(kThetaPi)) theta_pi(row);
    if (row) *row << "\n" << std::flush;
    b_.done_timed();
}

// The report of an RFLP sample. It writes no batch rows, hence the null rows passed to the theta
// methods.
void MolDiv::rflp() {
    PopulRFLP& r = static_cast<PopulRFLP&>(pop_);
    banner_and_citations();
    evaluate_once();
    Block::log("\tComputing molecular diversity...\n");
    b_.start_clock();

    r.dist_method = s_.DistanceMethod;
    // The weight only switches indels on; it is cut to a whole number,
    // so any weight below 1 switches them off here.
    const double w = s_.DeletionWeight;
    // 0.8 becomes 0 and 2.7 becomes 2. The fmin stops at the largest 32-bit unsigned number, and a
    // weight that is not a number fails the comparison and gives 0.
    r.indel_weight = w >= 1 ? std::trunc(std::fmin(w, 4294967295.0)) : 0;

    counts_head(45, true);
    write("\n" + label("Allowed level of missing data", 45) + plain(r.allowed_missing * 100) +
          " %" + "\n" + label("Number of observed indels", 45) + std::to_string(r.num_indels) +
          "\n" + label("Number of polymorphic sites", 45) + std::to_string(r.num_poly_loci) + "\n" +
          label("Number of usable nucleotide sites", 45) + std::to_string(r.num_usable_loci));
    line_end();

    write(std::string("\nDistance method : ") +
          (r.dist_method == 1 ? "Proportion of difference" : "Pairwise difference") + "\n");
    // The matrix comes first and the diversity second, as the lines below read their values from
    // the sample.
    r.compute_distance_matrix(nullptr, &s_, 0);
    r.compute_molecular_diversity(s_);
    if (print_matrix()) print_dist_mat();
    mean_line("Mean number of pairwise differences           : ", r.mean_pairwise_diff,
              r.mean_pairwise_diff_sd);
    diversity_line("Average gene diversity over loci              : ", r.avg_gene_div,
                   r.avg_gene_div_sd,
                   "(Standard deviations are for both sampling and stochastic processes)");

    // One message covers both estimates and appears whether or not ComputeTheta asks for them;
    // Theta(S) and Theta(Pi) below are not affected.
    if (all_different()) {
        write("\nUnable to compute theta(Hom) and theta(k) when all gene copies are different");
        line_end();
    } else {
        if (theta(kThetaHom)) theta_hom(nullptr);
        if (theta(kThetaK) && phased_) theta_k("\t\t\t", 10, false, false, nullptr);
    }
    if (theta(kThetaS)) theta_s(r.num_subst_sites, nullptr);
    if (theta(kThetaPi)) theta_pi(nullptr);
    b_.done_timed();
}

// The report of a microsatellite sample. Of the four thetas it gives only Theta(Hom).
void MolDiv::microsat() {
    PopulMicrosat& m = static_cast<PopulMicrosat&>(pop_);
    banner_and_citations();
    evaluate_once();
    Block::log("\tComputing molecular diversity...\n");
    b_.start_clock();
    // The mismatch block stores its own choice in this field. Setting it to 0 makes the distances
    // here, and the method line below, those of the number of different alleles.
    m.size_dist_flag = 0;

    counts_head(36, true);
    write("\n" + label("Allowed level of missing data", 36) + plain(m.allowed_missing * 100) +
          " %" + "\n" + label("Number of usable loci", 36) + std::to_string(m.num_usable_loci) +
          "\n\n");
    std::ostream* mol = _MOLECULAR_DIVERSITY_ ? open_batch(ofs_mol_div) : nullptr;
    // The row is finished further down with the mean and the diversity, so it must not be left
    // open by an early return.
    if (mol) mol_div_row_allelic_start(*mol);

    write(std::string("\n") + label("Distance method", 36) +
          (m.size_dist_flag == 1 ? "Sum of squared size difference" : "No. of different alleles") +
          "\n");
    // Only a printout reads the matrix; the mean comes as well from counts.
    if (print_matrix()) {
        m.compute_distance_matrix(nullptr, &s_, 0);
        m.compute_molecular_diversity(s_);
        print_dist_mat();
    } else {
        // Either branch leaves the mean, the gene diversity and their deviations in the fields
        // read just below.
        m.compute_molecular_diversity_by_locus(s_);
    }
    mean_line("Mean number of pairwise differences : ", m.mean_pairwise_diff,
              m.mean_pairwise_diff_sd);
    diversity_line("Average gene diversity over loci    : ", m.avg_gene_div, m.avg_gene_div_sd,
                   "(Standard deviations are for both the sampling and the stochastic processes)");
    if (mol) {
        write_fixed(*mol, m.mean_pairwise_diff, 6);
        *mol << "\t";
        write_fixed(*mol, m.avg_gene_div, 6);
        *mol << "\n" << std::flush;
    }

    std::ostream* row = _THETA_ ? open_batch(ofs_theta) : nullptr;
    if (row) row_start(*row, m);
    // The mask holds all four bits, so the notice appears as soon as one theta is asked for, even
    // if it is Theta(Hom), which follows.
    if (theta(kThetaHom | kThetaS | kThetaK | kThetaPi))
        write("\nUnable to compute some theta values for microsatellite data type\n");
    if (theta(kThetaHom)) {
        if (all_different()) {
            write("\nUnable to compute theta(Hom) when all gene copies are different\n");
        } else {
            write("\nInfinite allele model:\n\n");
            // The heading above already ends with a blank line, hence the false.
            theta_hom(row, false);
        }
    }
    if (row) *row << "\n" << std::flush;
    b_.done_timed();
}

// The report of a sample of standard or frequency data. Frequency data get the counts and the
// thetas but no pairwise differences, gene diversity or distance matrix.
void MolDiv::standard() {
    PopulStandard& p = static_cast<PopulStandard&>(pop_);
    // Read from the profile, so it holds for the whole project and not for this sample alone.
    const bool frequency = ProfileSettings::DataType == FREQUENCY;
    banner_and_citations();
    evaluate_once();
    if (!frequency) {
        // The clock covers only this computation and is stopped right behind it, not at the end of
        // the report as for the other types. For frequency data no time is taken here.
        Block::log("\tComputing molecular diversity...\n");
        b_.start_clock();
        // The printout below computes its own matrix.
        p.compute_molecular_diversity_by_locus(s_);
        b_.done_timed();
    }

    counts_head(45, !frequency);
    write("\n" + label("Allowed level of missing data", 45) + plain(p.allowed_missing * 100) +
          " %" + "\n" + label("Number of polymorphic loci", 45) + std::to_string(p.num_poly_loci) +
          "\n" + label("Number of usable loci", 45) + std::to_string(p.num_usable_loci));
    line_end();
    std::ostream* mol = _MOLECULAR_DIVERSITY_ ? open_batch(ofs_mol_div) : nullptr;
    if (mol) mol_div_row_allelic_start(*mol);

    if (!frequency) {
        // Standard samples keep their mean and its deviation in the std_ fields; the other reports
        // read mean_pairwise_diff.
        mean_line("Mean number of pairwise differences           : ", p.std_mean_pairwise_diff,
                  p.std_mean_pairwise_diff_sd);
        diversity_line("Average gene diversity over loci              : ", p.avg_gene_div,
                       p.avg_gene_div_sd,
                       "(Standard deviations are for both sampling and stochastic processes)");
        if (print_matrix()) {
            // The matrix serves the printout alone. It is computed after the two lines above have
            // been written, so they show the values found by locus.
            p.compute_distance_matrix(nullptr, &s_, 0);
            print_dist_mat();
        }
    }
    if (mol) {
        // The two words fill the columns of the mean and the diversity, so the row has as many
        // columns as the others.
        if (frequency) {
            *mol << "none\tnone\n" << std::flush;
        } else {
            write_fixed(*mol, p.std_mean_pairwise_diff, 6);
            *mol << "\t";
            write_fixed(*mol, p.avg_gene_div, 6);
            *mol << "\n" << std::flush;
        }
    }

    if (all_different()) {
        write("\nUnable to compute theta(Hom) and theta(k) when all gene copies are different");
        line_end();
    } else {
        if (theta(kThetaHom)) theta_hom(nullptr);
        // The false for too many alleles means that a large sample goes without limits and without
        // a note in the log.
        if (theta(kThetaK) && phased_) theta_k("\t\t", 12, false, false, nullptr);
    }
    // This type has no estimate from sites or from pairwise differences, so a request for either
    // gets a line saying so instead of silence.
    if (theta(kThetaS)) {
        write("\nUnable to compute theta(S) for standard data type ");
        line_end();
    }
    if (theta(kThetaPi)) {
        write("\nUnable to compute theta(Pi) for standard data type ");
        line_end();
    }
}

}  // namespace

// Picks the report by the kind of the sample. Each report casts the population to the class of its
// kind, so the kind must be the true one; a value outside the four cases writes nothing.
void molecular_diversity_block(Block& b) {
    if (b.s.RecessiveAllelesEM) {
        b.write("Molecular diversity indices cannot be computed \nfor recessive data\n");
        // The skipped task is also told to the summary statistics, with its reason, and the return
        // comes before the data are checked or a clock is started.
        SumStat.tell_skipped(task_words(kTaskMolecularDiversity) + " is skipped",
                             "the data are recessive (RecessiveAllelesEM=1)");
        if (b.out) *b.out << "\n" << std::flush;
        return;
    }
    // Made anew on each call. What has to last between calls, such as the mark that the data were
    // checked, is kept in the block.
    MolDiv m(b);
    switch (b.kind) {
    case kDna: m.dna(); break;
    case kRflp: m.rflp(); break;
    case kMicrosat: m.microsat(); break;
    case kStandard: m.standard(); break;
    }
}

}  // namespace sampledriver
