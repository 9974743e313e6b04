// The Ewens-Watterson and Chakraborty blocks of the per-sample driver, and
// the allele classes they share with the Fu block.
#include <fstream>
#include <ostream>
#include <string>

#include "core/errors.h"
#include "core/references.h"
#include "core/settings.h"
#include "core/tasks.h"
#include "datatypes/blocks.h"
#include "datatypes/popdna.h"
#include "datatypes/popmic.h"
#include "datatypes/poprflp.h"
#include "population/popgen.h"

namespace sampledriver {

namespace {

// Where the result text goes when the run has no result document.
std::ostream& result_stream(Block& b) {
    // A stream without a buffer has its badbit set from the start, so whatever is inserted is
    // dropped. It is static because callers keep the returned reference.
    static std::ostream discard(nullptr);
    if (b.out) return *b.out;
    return discard;
}

// Makes one class of each haplotype entry, skipping null ones. It appends without clearing, so
// callers flush the list or find it empty first.
void add_counts_as_classes(PopGenetics& pop, THaplFreqList& list) {
    for (int i = 0; i < pop.haplotypeEntries.count; ++i) {
        const PHaploDef* e = pop.haplotypeEntries.data[i];
        if (!e) continue;
        AHaplFreq* f = new AHaplFreq;
        f->count = e->count;
        // The cast comes before the product, which is thus formed in double: a count of 50000
        // gives 2.5e9, more than a 32-bit int holds.
        f->sumSquares = static_cast<double>(e->count) * e->count;
        add_growing(list, f);
    }
}

// Distance settings under which haplotypes at distance 0 carry the same
// allele: plain numbers of differences.
void set_merging_distance(Block& b) {
    // The casts are unchecked: kind must match the real type of the population. Standard data have
    // no setting to change here.
    switch (b.kind) {
    case kDna: {
        PopulDNA& d = static_cast<PopulDNA&>(b.pop);
        d.dist_method = 0;
        d.gamma_a = 0;
        d.transition_weight = 1.0;
        d.transversion_weight = 1.0;
        d.indel_weight = 1.0;
        break;
    }
    case kRflp: {
        PopulRFLP& r = static_cast<PopulRFLP&>(b.pop);
        r.dist_method = 0;
        r.indel_weight = 1.0;
        break;
    }
    case kMicrosat: static_cast<PopulMicrosat&>(b.pop).size_dist_flag = 0; break;
    case kStandard: break;
    }
}

// The declared number of haplotypes, or the sample's entries while the
// data have not been checked (which sets it).
int haplotype_count(const PopGenetics& pop) {
    return pop.num_hapl > 0 ? pop.num_hapl : pop.haplotypeEntries.count;
}

// The time counts from the last start_clock(), so each timed step has to restart the clock first.
void ms_line(Block& b) { Block::log("\t\tdone ! (" + std::to_string(b.elapsed_ms()) + " ms)\n"); }

}  // namespace

// Expects the distance matrix to be computed already, under the merging distance. The list ends up
// holding either the merged classes or, if the check fails and leaves it empty, one class per
// haplotype entry.
void merge_classes_on_matrix(PopGenetics& pop, AlleleClasses& c) {
    if (c.merged) return;
    c.list.Flush();
    if (!pop.dist_mat || !pop.check_hapl_freqs(*pop.dist_mat, c.list)) {
        // A matrix that does not cover the haplotypes leaves no classes:
        // the tests then run on the haplotypes as defined.
        if (c.list.count == 0) add_counts_as_classes(pop, c.list);
    }
    // Set after the fallback too, so that a later block takes the list as it stands instead of
    // trying the same matrix again.
    c.merged = true;
}

// Brings the sample to the state merging needs, doing only what earlier blocks have not done: data
// check, polymorphism, then the matrix. The two flags and c are shared between blocks, which is
// why they are updated here. The distance settings of the population stay changed on return.
void merge_allele_classes(Block& b, AlleleClasses& c, bool& polymorphism_evaluated) {
    if (c.merged) return;
    if (!b.data_checked) b.pop.check_data();
    b.data_checked = true;
    if (!polymorphism_evaluated) b.pop.evaluate_polymorphism(b.s);
    polymorphism_evaluated = true;
    // Has to come before the matrix is computed: with other weights or methods, a distance of 0
    // would not have the meaning the merging relies on.
    set_merging_distance(b);
    b.pop.compute_distance_matrix(nullptr, &b.s, 0);
    merge_classes_on_matrix(b.pop, c);
}

// Runs the test on classes held in c: haplotypes as defined, or merged by distance if the settings
// ask for it. A single haplotype or a missing table ends the block early, after the citations are
// written.
void ewens_watterson_block(Block& b, AlleleClasses& c, bool& polymorphism_evaluated) {
    if (b.out) {
        static const char* const kKeys[] = {"Ewens", "Watterson_1", "Watterson_2", "Slatkin_1",
                                            "Slatkin_3"};
        const int last = static_cast<int>(sizeof kKeys / sizeof kKeys[0]) - 1;
        // The third argument tells the first, middle and last citation apart: the five keys get 0,
        // 1, 1, 1, 2.
        for (int i = 0; i <= last; ++i)
            References(*b.out, my_string(kKeys[i]), i == 0 ? 0 : i == last ? 2 : 1);
    }
    std::ostream& out = result_stream(b);
    // Tested before the table is asked for, so a sample that cannot be tested costs no table work.
    // The skip is told in the log, in the sample's record and in the results.
    if (haplotype_count(b.pop) <= 1) {
        *_AOS_
            << "\t\tWarning: Ewens-Watterson's test of selective neutrality cannot be performed \n"
            << "\t\twhen there is a single haplotype in the sample. Skipping task...\n"
            << std::endl;
        tell_sample_skipped(b.pop, kTaskEwensWatterson, "the sample holds a single haplotype");
        out << "Warning: Ewens-Watterson's test of selective neutrality cannot be performed \n"
            << "when there is a single haplotype in the sample. Skipping task...\n"
            << std::endl;
        return;
    }
    b.start_clock();
    Block::log("\t\tComputing BMat ...\n");
    if (!b.stirling_table(kTaskEwensWatterson)) {
        Block::log(b.kind == kStandard ? "\t\t\tFile *.bnb not found... skipping task !\n"
                                       : "\t\tFile 500k100.bnb not found... skipping task !\n");
        return;
    }
    ms_line(b);
    b.start_clock();
    Block::log("\tTesting neutrality (Ewens-Watterson )...\n");
    // The haplotypes are taken as defined, so the list is rebuilt whatever it held. Clearing
    // merged matters: these are not merged classes, and a later block that needs those must
    // compute them.
    if (b.s.InferHaplotypeDefinitionFromDistanceMatrix == 0) {
        c.list.Flush();
        c.merged = false;
        add_counts_as_classes(b.pop, c.list);
    } else {
        merge_allele_classes(b, c, polymorphism_evaluated);
    }
    b.pop.EW_neutrality_tests(b.s, out, c.list);
}

// Follows the same path as the Ewens-Watterson block, but looks for a single haplotype only after
// merging, and only for DNA.
void chakraborty_block(Block& b, AlleleClasses& c, bool& polymorphism_evaluated) {
    if (b.out) References(*b.out, my_string("Chakraborty"));
    std::ostream& out = result_stream(b);
    b.start_clock();
    Block::log("\t\tComputing BMat ...\n");
    if (!b.stirling_table(kTaskChakraborty)) {
        switch (b.kind) {
        case kDna: Block::log("\t\tFile not found... skipping task !\n"); break;
        case kRflp:
        case kMicrosat: Block::log("\t\t\tFile not found... skipping task !\n"); break;
        case kStandard: Block::log("\tFile not found... skipping task !\n"); break;
        }
        return;
    }
    ms_line(b);
    Block::log("\tPerforming Chakraborty's neutrality and amalgamation test ...\n");
    // Without inference the test is called without a class list, and c is left untouched for the
    // other blocks.
    if (b.s.InferHaplotypeDefinitionFromDistanceMatrix == 0) {
        b.pop.Chakraborty_neutr_test(out);
        return;
    }
    merge_allele_classes(b, c, polymorphism_evaluated);
    // By now merge_allele_classes() has had the data checked, so the count comes from the checked
    // number of haplotypes where that is positive.
    if (b.kind == kDna && haplotype_count(b.pop) <= 1) {
        *_AOS_ << "\t\tWarning: Chakraborty's test of selective neutrality cannot be performed \n"
               << "\t\twhen there is a single haplotype in the sample. Skipping task...\n"
               << std::endl;
        tell_sample_skipped(b.pop, kTaskChakraborty, "the sample holds a single haplotype");
        out << "Warning: Chakraborty's test of selective neutrality cannot be performed \n"
            << "when there is a single haplotype in the sample. Skipping task...\n"
            << std::endl;
        return;
    }
    b.pop.Chakraborty_neutr_test(out, c.list);
}

}  // namespace sampledriver
