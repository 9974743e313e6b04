/*
 * Takes one sample through the analyses whose bits are set in TaskNumber and writes their sections
 * to the results stream. The four test_methods() and the public run() each build a short-lived
 * Driver, whose run() calls one method per analysis in a fixed order. Such a method decides
 * whether the data allow the analysis, writes banner and progress texts, then hands the work to a
 * block function or to the sample itself. A false return stops everything that follows. Flags in
 * the Driver keep the data check and the polymorphism evaluation from being repeated, and results
 * stay in the sample's own fields.
 */
#include "datatypes/driver.h"

#include "datatypes/blocks.h"

#include <ctime>
#include <fstream>
#include <string>

#include "core/errors.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/tasks.h"
#include "datatypes/popdna.h"
#include "datatypes/popmic.h"
#include "datatypes/poprflp.h"
#include "datatypes/popsta.h"

namespace sampledriver {

namespace {

// Holds the state of one run over one sample. It owns neither the sample, the settings nor the
// stream, so all three must outlive it, and the flags and allele classes start afresh with each
// new object.
class Driver {
public:
    // TaskNumber is copied here, so a later change to the settings does not alter which analyses
    // run. A results stream that is absent or not open becomes null, and write() then drops its
    // text while the computations still go on.
    Driver(PopGenetics& pop, Kind kind, settings& s, std::shared_ptr<const AlleleTable>* table)
        : pop_(pop),
          kind_(kind),
          s_(s),
          table_(table),
          task_(s.TaskNumber),
          out_(s.ResultsStream && s.ResultsStream->is_open() ? s.ResultsStream : nullptr) {}

    void run();

private:
    PopGenetics& pop_;
    const Kind kind_;
    settings& s_;
    std::shared_ptr<const AlleleTable>* table_;  // not owned; null: always the matrix
    const int task_;
    std::fstream* out_;
    bool data_checked_ = false;
    bool polymorphism_evaluated_ = false;
    std::clock_t started_ = 0;

    bool allelic() const { return kind_ == kMicrosat || kind_ == kStandard; }
    // Haplotypic data count as phased whatever GameticPhase says; genotypic data only when
    // GameticPhase is exactly 1.
    bool sample_phased() const {
        return pop_.profile.GenotypicData == 0 || pop_.profile.GameticPhase == 1;
    }
    bool has(int bit) const { return (task_ & bit) != 0; }

    void write(const std::string& text) {
        if (out_) *out_ << text;
    }
    // Unlike write(), this has no test for a null stream: _AOS_ must point to one before a run
    // starts.
    static void log(const std::string& text) { *_AOS_ << text; }
    void progress(const char* text) {
        settings::message = text;
        settings::print_message();
    }
    // Read from the settings at each call, not copied like the task, so a cancel set during a run
    // is seen at the next test.
    bool cancelled() const { return s_.CancelRun != 0; }
    void start_clock() { started_ = std::clock(); }
    void done() { log("\tdone !\n"); }
    // std::clock() counts processor time, not elapsed time, and the cast drops the fraction: 12345
    // ticks at 1000000 per second are 12.345 ms and print as 12. It measures from the latest
    // start_clock(), which must therefore come first.
    void done_timed() {
        const long long ms = static_cast<long long>(static_cast<double>(std::clock() - started_) /
                                                    CLOCKS_PER_SEC * 1000.0);
        log("\tdone ! (" + std::to_string(ms) + " ms)\n");
    }
    // The title must end in an open parenthesis: the sample name and the closing one are added
    // here. The width of the rules is given by the caller and is not derived from the title or the
    // name.
    void banner(const char* title, int width) {
        const std::string rule(static_cast<std::size_t>(width), '=');
        write("\n" + rule + "\n" + title + (pop_.name.str ? pop_.name.str : "") + ")\n" + rule +
              "\n\n");
    }
    // A switched-on analysis these data do not allow: the console hears
    // of it once the run is done, once whatever the number of samples.
    static void skipped(int bit, const std::string& why) {
        SumStat.tell_skipped(task_words(bit) + " is skipped", why);
    }
    static const char* data_type_word() {
        switch (ProfileSettings::DataType) {
        case DNA: return "DNA";
        case RFLP: return "RFLP";
        case MICROSAT: return "MICROSAT";
        case FREQUENCY: return "FREQUENCY";
        default: return "STANDARD";
        }
    }
    void not_on_this_type(int bit) {
        skipped(bit, std::string("it is not made on ") + data_type_word() + " data");
    }
    // Reports the skipped analysis and writes the reason in its place. The text in first must be
    // the start of a sentence that goes on with "in case of genotypic data", hence the space and
    // line break at its end in the callers.
    void phase_text(int bit, const char* first) {
        skipped(bit, "the data are genotypic of unknown gametic phase (GameticPhase=0)");
        write(std::string(first) + "in case of genotypic data with unknown gametic phase\n\n" +
              "We hope to change it in a future release...\n" + "\n");
    }
    // Checks the data at most once per run. In this class only distances() asks for it; the blocks
    // are handed the flag instead.
    void check() {
        if (!data_checked_) pop_.check_data();
        data_checked_ = true;
    }
    // Shared by mismatch, linkage, distances and Tajima, so whichever is selected first pays for
    // the evaluation and the later ones reuse it.
    void evaluate() {
        if (!polymorphism_evaluated_) pop_.evaluate_polymorphism(s_);
        polymorphism_evaluated_ = true;
    }

    // Each returns false when the run was cancelled.
    void heading();
    bool standard_indices();
    bool molecular_diversity();
    bool mismatch();
    bool haplotype_frequencies();
    bool linkage();
    bool hardy_weinberg();
    bool distances();
    bool tajima();
    bool ewens_watterson();
    bool chakraborty();
    bool fu();
    void amova_preparation();
    int set_distance_fields();

    // Contents of the analyses, each in the file of its block.
    void mismatch_content() {
        Block b(pop_, kind_, s_, out_, data_checked_);
        mismatch_block(b);
    }
    void haplotype_frequencies_content() {
        Block b(pop_, kind_, s_, out_, data_checked_);
        haplotype_frequencies_block(b);
    }
    void phase_estimation_content() {
        Block b(pop_, kind_, s_, out_, data_checked_);
        phase_estimation_block(b);
    }
    void linkage_content() {
        Block b(pop_, kind_, s_, out_, data_checked_);
        linkage_block(b, sample_phased());
    }
    void hardy_weinberg_content() {
        Block b(pop_, kind_, s_, out_, data_checked_);
        hardy_weinberg_block(b);
    }
    void conventional_fst_content() {
        // The matrix stays in the sample: the stream is never attached to
        // a file.
        std::fstream unattached;
        pop_.compute_dist_mat_for_conventional_FST(&unattached, s_);
    }
    bool tajima_content() {
        Block b(pop_, kind_, s_, out_, data_checked_);
        return tajima_block(b);
    }
    // The same object goes to the Ewens-Watterson, Chakraborty and Fu blocks, so it has to live as
    // long as the run and not as long as one test.
    AlleleClasses classes_;  // this call's allele classes
    void ewens_watterson_content() {
        Block b(pop_, kind_, s_, out_, data_checked_);
        ewens_watterson_block(b, classes_, polymorphism_evaluated_);
    }
    void chakraborty_content() {
        Block b(pop_, kind_, s_, out_, data_checked_);
        chakraborty_block(b, classes_, polymorphism_evaluated_);
    }
    // The block sets closing to say whether the timing line is due; the return value says whether
    // the run goes on.
    bool fu_content(bool& closing) {
        Block b(pop_, kind_, s_, out_, data_checked_);
        return fu_block(b, classes_, polymorphism_evaluated_, closing);
    }
};

void Driver::heading() {
    pop_.print_population_anchor(2, s_, pop_.isPooledGroup ? "samp" : "group");
    const std::string rule(79, '=');
    write("\n" + rule + "\n== Sample : \t" + (pop_.name.str ? pop_.name.str : "") + "\n" + rule +
          "\n\n");
}

bool Driver::standard_indices() {
    const bool recessive = s_.RecessiveAllelesEM != 0;
    // Standard and frequency data keep a section that says so, with the
    // number of gene copies, and no value for the table.
    if (recessive) skipped(kTaskStandardIndices, "the data are recessive (RecessiveAllelesEM=1)");
    // Recessive data of the other kinds leave without any section; a standard sample goes on to
    // its block, which writes one.
    if (recessive && kind_ != kStandard) return true;
    log("\tComputing standard diversity indices ...\n");
    progress("Computing standard diversity indices ...");
    if (cancelled()) return false;
    Block b(pop_, kind_, s_, out_, data_checked_);
    standard_indices_block(b);
    return true;
}

bool Driver::molecular_diversity() {
    Block b(pop_, kind_, s_, out_, data_checked_);
    molecular_diversity_block(b);
    return true;
}

bool Driver::mismatch() {
    if (!sample_phased()) {
        phase_text(kTaskMismatch, "Mismatch distribution cannot be computed \n");
        return true;
    }
    banner("== Mismatch distribution : (", 26);
    {
        Block b(pop_, kind_, s_, out_, data_checked_);
        mismatch_citations(b);
    }
    // This test stands after the banner and citations, so the section still appears with its
    // explanation, and before evaluate(), so nothing is computed for it.
    if (kind_ == kStandard && ProfileSettings::DataType == FREQUENCY) {
        write("Mismatch distribution cannot be computed \nin case of FREQUENCY data type.\n");
        not_on_this_type(kTaskMismatch);
        return true;
    }
    progress("Computing mismatch distribution ...");
    if (cancelled()) return false;
    log("\tComputing mismatch distribution...\n");
    start_clock();
    evaluate();
    mismatch_content();
    done_timed();
    return true;
}

bool Driver::haplotype_frequencies() {
    if (s_.PrintResults) banner("== Haplotypes frequency estimation : (", 36);
    // Unknown phase does not rule this analysis out: frequencies are estimated instead of counted.
    // The cancel flag is read again afterwards, so a cancel during the estimation also stops the
    // analyses that follow.
    if (!sample_phased()) {
        progress("Computing ML haplotype frequencies ...");
        if (cancelled()) return false;
        phase_estimation_content();
        return !cancelled();
    }
    switch (kind_) {
    case kDna: progress("Computing haplotype frequencies ... \n"); break;
    case kRflp: progress("Computing  haplotype frequencies ...\n"); break;
    case kMicrosat: progress("Computing haplotype frequencies ... "); break;
    case kStandard: progress("Computing ML haplotype frequencies ... "); break;
    }
    if (cancelled()) return false;
    log(kind_ == kRflp ? "\tComputing  haplotype frequencies ...\n"
                       : "\tComputing haplotype frequencies ...\n");
    haplotype_frequencies_content();
    log(kind_ == kDna ? "\tdone !\n" : "\tdone!\n");
    return true;
}

bool Driver::linkage() {
    banner("== Pairwise linkage disequilibrium : (", 36);
    progress("Testing linkage disequilibrium ...");
    if (cancelled()) return false;
    // The phase does not gate this test as it does the neutrality tests; it picks the message and
    // is handed on to the block, which handles both cases.
    const bool phased = sample_phased();
    if (kind_ == kRflp)
        log(phased ? "\tTesting linkage disequilibrium (Haplotypic data)...\n"
                   : "\tTesting linkage disequilibrium (Phenotypic data)...\n");
    else
        log(phased ? "\tTesting linkage disequilibrium (haplotypic data)...\n"
                   : "\tTesting linkage disequilibrium (phenotypic data)...\n");
    start_clock();
    evaluate();
    linkage_content();
    if (kind_ == kStandard && phased)
        done_timed();
    else
        log(kind_ == kStandard ? "\tdone !\n\n" : "\tdone !\n");
    return true;
}

bool Driver::hardy_weinberg() {
    banner("== Hardy-Weinberg equilibrium : (", 31);
    progress("Testing Hardy-Weinberg equilibrium ...");
    if (cancelled()) return false;
    // The standard text has no line break, so the timing that follows ends the same console line.
    log(kind_ == kStandard ? "\tTesting Hardy-Weinberg equilibrium ..."
                           : "\tTesting Hardy-Weinberg equilibrium ...\n");
    start_clock();
    hardy_weinberg_content();
    if (kind_ == kStandard)
        done_timed();
    else
        log(kind_ == kDna ? "\tdone !\n\n" : "\tdone !\n");
    return true;
}

// The distance fields from the AMOVA settings; returns the scale switch.
int Driver::set_distance_fields() {
    switch (kind_) {
    case kDna: {
        PopulDNA& d = static_cast<PopulDNA&>(pop_);
        d.transition_weight = s_.TransitionWeight;
        d.transversion_weight = s_.TranversionWeight;
        d.indel_weight = s_.DeletionWeight;
        d.gamma_a = s_.GammaAValueAMOVA;
        d.dist_method = s_.DistanceMethodAMOVA;
        return d.dist_method != 0 ? 1 : 0;
    }
    case kRflp: {
        PopulRFLP& r = static_cast<PopulRFLP&>(pop_);
        r.indel_weight = s_.DeletionWeight;
        r.dist_method = s_.DistanceMethodAMOVA;
        return r.dist_method != 0 ? 1 : 0;
    }
    case kMicrosat:
        static_cast<PopulMicrosat&>(pop_).size_dist_flag = s_.DistanceMethodAMOVA;
        return 0;
    case kStandard: return 0;
    }
    return 0;
}

bool Driver::distances() {
    if (cancelled()) return false;
    check();
    evaluate();
    // Conventional FST needs no method or weights, so it leaves before the distance fields are set
    // and never touches the caller's table.
    if (s_.ComputeConventionalFST) {
        conventional_fst_content();
        return true;
    }
    const int scale = set_distance_fields();
    if (table_) {
        if (kind_ == kMicrosat) *table_ = static_cast<PopulMicrosat&>(pop_).allele_table(&s_);
        if (kind_ == kStandard) *table_ = static_cast<PopulStandard&>(pop_).allele_table(&s_);
        // Only the two allelic kinds fill the pointer, but it is tested for all: a caller passing
        // a table for DNA or RFLP must hand it in empty, or no matrix is computed.
        if (*table_) return true;
    }
    // The distances between samples: a pair whose distance fails is left
    // undefined, the others are computed.
    PopulDNA* dna = kind_ == kDna ? &static_cast<PopulDNA&>(pop_) : nullptr;
    // Switched on for this one call only. Molecular diversity computes its matrix through the same
    // method and must not inherit the marking.
    if (dna) dna->mark_failed_pairs = true;
    const int computed = pop_.compute_distance_matrix(nullptr, &s_, scale);
    if (dna) dna->mark_failed_pairs = false;
    // A matrix left part filled by a failed pair is no matrix of its method:
    // whoever reads it finds none.
    if (!computed && !s_.CancelRun && !(dna && dna->failed_pairs > 0)) {
        // Reached when the computation failed without a cancel and without marked DNA pairs. A DNA
        // matrix with, say, 2 failed pairs is kept, while a failed RFLP matrix goes. The pointer
        // must be cleared too, since later code, such as compute_molecular_diversity(), tests it
        // for null to decide whether to build a new one.
        delete pop_.dist_mat;
        pop_.dist_mat = nullptr;
    }
    return true;
}

bool Driver::tajima() {
    // The data type is tested before the phase, so an unphased microsatellite sample is told that
    // its type is unsuitable, not that its phase is unknown.
    if (allelic()) {
        banner("== Tajima's test of selective neutrality : (", 42);
        write(kind_ == kMicrosat ? "\n\n Tajima's test is not possible for Microsatellite data\n\n"
                                 : "\n\nTajima's test is not possible for standard data type\n\n");
        not_on_this_type(kTaskTajima);
        return true;
    }
    if (!sample_phased()) {
        phase_text(kTaskTajima, "Tajima's test cannot be computed \n");
        return true;
    }
    banner("== Tajima's test of selective neutrality : (", 42);
    progress("Testing neutrality: Computing Tajima's D ...");
    if (cancelled()) return false;
    log(kind_ == kDna ? "\n\t\tComputing Tajima's D ...\n" : "\tComputing Tajima's D ...\n");
    start_clock();
    evaluate();
    if (!tajima_content()) return false;
    done_timed();
    return true;
}

bool Driver::ewens_watterson() {
    if (!sample_phased()) {
        phase_text(kTaskEwensWatterson, kind_ == kDna
                                            ? "Ewens-Watterson tests cannot be computed \n"
                                            : "Ewens-Watterson test cannot be computed \n");
        return true;
    }
    banner("== Ewens-Watterson tests of selective neutrality : (", 50);
    progress("Testing neutrality: Ewens-Watterson tests ...");
    // A standard sample does not stop here: its test runs, and a cancel takes effect at the next
    // analysis that reads the flag.
    if (kind_ != kStandard && cancelled()) return false;
    start_clock();
    ewens_watterson_content();
    done_timed();
    return true;
}

bool Driver::chakraborty() {
    if (!sample_phased()) {
        phase_text(kTaskChakraborty, "Chakraborty's test cannot be computed \n");
        return true;
    }
    banner("== Chakraborty's test of selective neutrality : (", 47);
    progress("Testing neutrality: Chakraborty's test ...");
    if (cancelled()) return false;
    start_clock();
    chakraborty_content();
    done_timed();
    return true;
}

bool Driver::fu() {
    if (allelic()) {
        banner("== Fu's Fs test of selective neutrality : (", 42);
        write(kind_ == kMicrosat ? "\n\n Fu's Fs test is not possible for Microsatellite data\n\n"
                                 : "\n Fu's Fs test is not possible for standard data type\n\n");
        not_on_this_type(kTaskFuFs);
        return true;
    }
    if (!sample_phased()) {
        phase_text(kTaskFuFs, "Fu's Fs test cannot be computed \n");
        return true;
    }
    banner("== Fu's Fs test of selective neutrality : (", 47);
    progress("Testing neutrality: Fu's Fs test ...");
    if (cancelled()) return false;
    start_clock();
    bool closing = false;
    if (!fu_content(closing)) return false;
    // The timing is logged only if the block asked for it; closing starts false, so a block that
    // leaves it alone logs none.
    if (closing) done_timed();
    return true;
}

void Driver::amova_preparation() {
    // With recessive alleles the blanking has to precede the next call, because the allele vectors
    // are built from the sample as it stands then.
    if (s_.RecessiveAllelesEM) pop_.make_all_blanks(ProfileSettings::LocusSeparator);
    pop_.build_allele_vectors(ProfileSettings::LocusSeparator);
}

void Driver::run() {
    pop_.recessiveAlleles = s_.RecessiveAllelesEM;
    if ((task_ & kTaskWithinSample) && s_.PrintResults) heading();
    if (has(kTaskStandardIndices) && !standard_indices()) return;
    if (has(kTaskMolecularDiversity) && !molecular_diversity()) return;
    // If the data are already marked as checked here, evaluate() does nothing for the rest of the
    // run; otherwise the first analysis that needs it does the evaluation.
    polymorphism_evaluated_ = data_checked_;
    if (has(kTaskMismatch) && !mismatch()) return;
    if (has(kTaskHaplotypeFrequencies) && !haplotype_frequencies()) return;
    if (has(kTaskLinkage) && !linkage()) return;
    if (has(kTaskHardyWeinberg) && !hardy_weinberg()) return;
    if (has(kTaskDistances) && !distances()) return;
    if (has(kTaskTajima) && !tajima()) return;
    // Fu's test comes before Ewens-Watterson for allelic kinds and after Chakraborty for sequence
    // kinds. The two conditions exclude each other, so it runs at most once.
    if (allelic() && has(kTaskFuFs) && !fu()) return;
    if (has(kTaskEwensWatterson) && !ewens_watterson()) return;
    if (has(kTaskChakraborty) && !chakraborty()) return;
    if (!allelic() && has(kTaskFuFs) && !fu()) return;
    // Sequence samples for which the test was not asked still get defined fields; -1 cannot be
    // mistaken for a probability. A cancelled run returns earlier and leaves these fields as they
    // were.
    if (!allelic() && !has(kTaskFuFs)) {
        pop_.fu_FS = 0;
        pop_.fu_FS_P = -1;
        pop_.fu_FS_mark = true;
    }
    // An equality, not a bit test: the preparation runs only when it is the whole task, and any
    // other bit set beside it turns it off.
    if (task_ == kTaskAmovaPreparation) amova_preparation();
}

}  // namespace

void run(PopGenetics& pop, Kind kind, settings& s, std::shared_ptr<const AlleleTable>* table) {
    Driver(pop, kind, s, table).run();
}

}  // namespace sampledriver

namespace {

// Each sample class's analyses are this driver's, run for its kind.
int run_sample(PopGenetics& pop, sampledriver::Kind kind, settings& s) {
    pop.recessiveAlleles = s.RecessiveAllelesEM;
    // No table is passed, so a distance analysis started this way works with a matrix in the
    // sample.
    sampledriver::run(pop, kind, s);
    // The result is 1 even after a cancel, so a caller that needs to know must read CancelRun.
    return 1;
}

}  // namespace

int PopulDNA::test_methods(settings& s) { return run_sample(*this, sampledriver::kDna, s); }
int PopulRFLP::test_methods(settings& s) { return run_sample(*this, sampledriver::kRflp, s); }
int PopulMicrosat::test_methods(settings& s) {
    return run_sample(*this, sampledriver::kMicrosat, s);
}
int PopulStandard::test_methods(settings& s) {
    return run_sample(*this, sampledriver::kStandard, s);
}
