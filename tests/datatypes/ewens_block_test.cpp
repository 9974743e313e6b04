// The Ewens-Watterson and Chakraborty blocks of the driver: the text they
// add to the result document, their run messages, their batch rows and the
// allele classes they merge once and share.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../support/result_document.h"
#include "../support/sample_entries.h"
#include "../support/test_support.h"
#include "core/glbobj.h"
#include "core/lineappend.h"
#include "core/random.h"
#include "core/references.h"
#include "core/settings.h"
#include "core/xml.h"
#include "datatypes/blocks.h"
#include "datatypes/driver.h"
#include "datatypes/popsta.h"

namespace {

using test_support::LogCapture;
using test_support::ScratchDir;

// Cuts from the label itself, not from the start of its line, up to the next newline, which is
// left out. A missing label gives an empty string, so the caller's comparison fails with a
// readable message instead of substr throwing.
std::string line_with(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
}

// Standard data with the two batch files open; the document and the rows go
// to scratch files.
struct EwensRun {
    // Declared first and so destroyed last: the directory outlives the other members, and the
    // batch streams are already deleted in the destructor body by then.
    ScratchDir dir{"ewens"};
    TAlleleDB db;
    Haplo_DB list;
    settings s;
    PopulStandard pop;
    // The initializer runs before the constructor body, so it holds the value of the global from
    // before the fixture changes it.
    bool was_xml = xmlOutput;

    // The batch streams and their flags are globals, so only one such fixture can be alive at a
    // time.
    EwensRun() {
        xmlOutput = false;
        // Bit 128 asks for the Ewens-Watterson block and bit 256 for Chakraborty's.
        s.TaskNumber = 128 | 256;
        s.PrintResults = 0;
        s.NumIterationsNeutralityTests = 200;
        settings::input_file = "proj.arp";
        _EWENS_WATTERSON_ = 1;
        _CHAKRABORTY_ = 1;
        ofs_ewens_watt = new TBatchStream(dir.file("ewens.sum").c_str(), false);
        ofs_chakra = new TBatchStream(dir.file("chakra.sum").c_str(), false);
        pop.name = "pop";
    }
    // The pointers are cleared after the deletes and the flags dropped with them, so a later test
    // finds neither a dangling stream nor a flag that asks for one.
    ~EwensRun() {
        delete ofs_ewens_watt;
        delete ofs_chakra;
        ofs_ewens_watt = ofs_chakra = nullptr;
        _EWENS_WATTERSON_ = _CHAKRABORTY_ = 0;
        xmlOutput = was_xml;
    }
    // Each call makes an entry of its own, even for a definition added before. Copies go to
    // sampleSize and entries to dataLineCount: calls with 3, 1 and 2 copies give 6 and 3.
    void add(const char* def, int n) {
        test_support::add_entry(pop, list, def, n, &db, ProfileSettings::LocusSeparator);
        pop.sampleSize += n;
        pop.dataLineCount += 1;
        pop.entryCountBeforeMerge = pop.dataLineCount;
    }
    std::string document() {
        return test_support::written_document(s, dir.file("doc.txt"), [&] {
            // Seeding inside the callback starts each run from the same random sequence, whatever
            // tests ran before.
            initialize_ran3(-99);
            sampledriver::run(pop, sampledriver::kStandard, s);
        });
    }
    // Rows may still sit in the stream buffers, so both are flushed before the file is read back
    // from disk.
    std::string batch(const char* name) {
        ofs_ewens_watt->flush();
        ofs_chakra->flush();
        return test_support::read_file(dir.file(name));
    }
};

}  // namespace

// Merging is on, so the two classes must show up in the document, the run messages and both batch
// rows, while the count of original haplotypes stays at three.
TEST(EwensBlocks, MergedClassesServeBothTests) {
    LogCapture log;
    EwensRun r;
    // h1 and h2 carry the same alleles: one class of 4 copies, and h3 with 2.
    r.add("A B", 3);
    r.add("A B", 1);
    r.add("A C", 2);
    r.s.InferHaplotypeDefinitionFromDistanceMatrix = 1;
    const std::string doc = r.document();

    // F = (16 + 4) / 36; Hom of the classes = 1 - 6/5 (1 - 20/36) = 7/15.
    EXPECT_NE(doc.find("Haplotype real differences were checked before tests\n\n"
                       "No. of genes in sample                 :     6.00000\n"
                       "No. of original haplotypes in sample   :           3\n"
                       "No. of different haplotypes in sample  :           2\n"
                       "Observed F value                       :     0.55556\n"),
              std::string::npos)
        << doc;
    // The label with (k) belongs to Chakraborty's block; the Ewens-Watterson line has spaces in
    // that place, so the search cannot stop there.
    EXPECT_EQ(line_with(doc, "No. of different haplotypes in sample (k)"),
              "No. of different haplotypes in sample (k) :           2");
    // Lower than the F of 0.55556 because 1 - F is first multiplied by n / (n - 1): 6/5 of 0.44444
    // is 0.53333, which leaves 0.46667.
    EXPECT_EQ(line_with(doc, "Obs. Homozygosity"),
              "Obs. Homozygosity                         :     0.46667");
    // Observed classes 4 and 2 of 6 copies.
    EXPECT_NE(doc.find("         1   0.6666667          4.0000\n"
                       "         2   0.3333333          2.0000\n"),
              std::string::npos);
    // The distance matrix was computed once, for the merging.
    EXPECT_EQ(log.count("\t\tBeginning distance computations ..."), 1);
    // Expected twice in this run of two tests, unlike the distance computation, which is shared.
    EXPECT_EQ(log.count("\t\tComputing BMat ...\n"), 2);
    EXPECT_TRUE(log.has("\tTesting neutrality (Ewens-Watterson )...\n"));
    EXPECT_TRUE(log.has("\tPerforming Chakraborty's neutrality and amalgamation test ...\n"));
    EXPECT_FALSE(log.has_report());

    // n = 6, k = 2: configurations {5,1} (weight 1/5) and {4,2} (1/8),
    // {3,3} (1/(9*2) = 1/18); the observed {4,2} has F = 20/36 and ranks
    // second by probability and by F.
    EXPECT_EQ(r.pop.ew_obs_F, 20.0 / 36);
    // The row gives project, sample, gene copies, original haplotypes, merged classes and F. The
    // columns after these are compared separately.
    const std::string ew = r.batch("ewens.sum");
    const std::string lead = "\"proj.arp\"\t\"pop\"\t6\t3\t2\t0.55556\t";
    EXPECT_EQ(ew.substr(0, lead.size()), lead) << ew;
    EXPECT_EQ(ew.back(), '\n');
    // The last three columns are results of the test and not worked out by hand, so the expected
    // text is built from the sample's own fields in the same fixed format with five decimals.
    std::ostringstream p;
    p.setf(std::ios::fixed);
    p.precision(5);
    p << r.pop.ew_exp_F << "\t" << r.pop.ew_P << "\t" << r.pop.slatkin_P << "\n";
    EXPECT_EQ(ew.substr(lead.size()), p.str());
    const std::string chakra = r.batch("chakra.sum");
    // Chakraborty's row carries only the merged count, 2, with no column for the three original
    // haplotypes.
    const std::string chakra_lead = "\"proj.arp\"\t\"pop\"\t6\t2\t0.46667\t";
    EXPECT_EQ(chakra.substr(0, chakra_lead.size()), chakra_lead);
}

// With a single haplotype each block still writes its banner and citations, then a warning in
// place of results.
TEST(EwensBlocks, OneHaplotypeWithoutMerging) {
    LogCapture log;
    EwensRun r;
    r.add("A B", 5);
    r.s.InferHaplotypeDefinitionFromDistanceMatrix = 0;
    const std::string doc = r.document();
    std::ostringstream ew_citations;
    const char* keys[] = {"Ewens", "Watterson_1", "Watterson_2", "Slatkin_1", "Slatkin_3"};
    // The third argument follows the place in the list: 0 for the first citation, 2 for the last,
    // 1 for those between.
    for (int i = 0; i < 5; ++i)
        References(ew_citations, my_string(keys[i]), i == 0 ? 0 : i == 4 ? 2 : 1);
    std::ostringstream chakra_citation;
    References(chakra_citation, my_string("Chakraborty"));
    const std::string ew_rule(50, '=');
    const std::string ch_rule(47, '=');
    const std::string want =
        "\n" + ew_rule + "\n== Ewens-Watterson tests of selective neutrality : (pop)\n" + ew_rule +
        "\n\n" + ew_citations.str() +
        "Warning: Ewens-Watterson's test of selective neutrality cannot be performed \n"
        "when there is a single haplotype in the sample. Skipping task...\n\n" +
        "\n" + ch_rule + "\n== Chakraborty's test of selective neutrality : (pop)\n" + ch_rule +
        "\n\n" + chakra_citation.str() +
        "Warning: Chakraborty's test of selective neutrality cannot be performed \n"
        "when there is a single haplotype in the sample. Skipping task...\n\n";
    // The whole document can be compared because no sample heading is written when PrintResults is
    // 0.
    EXPECT_EQ(doc, want);
    // Nothing was tested: no batch row, no distance matrix.
    EXPECT_EQ(r.batch("ewens.sum").find("\"pop\""), std::string::npos);
    EXPECT_FALSE(log.has("Beginning distance computations"));
    // -1 cannot be a probability, so it marks a test that was not run.
    EXPECT_EQ(r.pop.ew_P, -1);
}

// The same entries as in the merging test, but equal definitions now stay apart: the counts 3, 1
// and 2 give (9 + 1 + 4) / 36.
TEST(EwensBlocks, UnmergedHaplotypesAsDefined) {
    LogCapture log;
    EwensRun r;
    r.add("A B", 3);
    r.add("A B", 1);
    r.add("A C", 2);
    r.s.InferHaplotypeDefinitionFromDistanceMatrix = 0;
    const std::string doc = r.document();
    // Without merging the gene count is printed as a whole number, 6, where the merged text has
    // 6.00000.
    EXPECT_NE(doc.find("Original haplotype definition was used for the tests\n\n"
                       "No. of genes in sample                 :           6\n"
                       "No. of haplotypes in sample            :           3\n"
                       "Observed F value                       :     0.38889\n"),  // 14/36
              std::string::npos)
        << doc;
    // Chakraborty's test on the sample: Hom = 1 - 6/5 (1 - 14/36) = 4/15.
    EXPECT_EQ(line_with(doc, "Observed Homozygosity"),
              "Observed Homozygosity        :     0.26667");
    EXPECT_FALSE(log.has("Beginning distance computations"));
    const std::string ew = r.batch("ewens.sum");
    // One column shorter than the merged row: a single haplotype count, 3, stands before F.
    const std::string lead = "\"proj.arp\"\t\"pop\"\t6\t3\t0.38889\t";
    EXPECT_EQ(ew.substr(0, lead.size()), lead);
}

TEST(EwensBlocks, MergingWithoutAMatrixKeepsTheHaplotypes) {
    LogCapture log;
    EwensRun r;
    r.add("A B", 3);
    r.add("A C", 2);
    // No matrix, then one too small for the two entries: the classes are
    // the haplotypes as defined, never an empty list.
    for (int rows : {0, 1}) {
        // On the first pass there is no matrix yet, and deleting a null pointer does nothing.
        delete r.pop.dist_mat;
        r.pop.dist_mat = rows ? new RectMat(rows, rows) : nullptr;
        // A fresh object for each pass, because classes that are already merged would not be built
        // again.
        sampledriver::AlleleClasses c;
        sampledriver::merge_classes_on_matrix(r.pop, c);
        // Set even when the haplotypes are taken as they are, so the fallback also counts as done.
        EXPECT_TRUE(c.merged);
        // A fatal check, since the next lines index the list.
        ASSERT_EQ(c.list.count, 2);
        EXPECT_EQ(c.list.data[0]->count, 3);
        EXPECT_EQ(c.list.data[1]->count, 2);
        // Merged once: a second call leaves the classes alone.
        sampledriver::merge_classes_on_matrix(r.pop, c);
        // A second call that appended the entries again would give 4.
        EXPECT_EQ(c.list.count, 2);
    }
}
