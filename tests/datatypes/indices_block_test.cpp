// The standard diversity indices block: what it writes to the result
// document and the row of the gene-diversity batch file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../support/result_document.h"
#include "../support/sample_entries.h"
#include "../support/test_support.h"
#include "core/glbobj.h"
#include "core/lineappend.h"
#include "core/references.h"
#include "core/settings.h"
#include "datatypes/driver.h"
#include "datatypes/popdna.h"
#include "datatypes/popmic.h"
#include "datatypes/popsta.h"

namespace {

using test_support::LogCapture;
using test_support::ScratchDir;

// Pads on the left to the given width. The text must not be longer than that: the subtraction is
// unsigned and would wrap to a huge count. A newline in the text counts too, so "Num.\n" in 16
// ends at visible column 15.
std::string col(const std::string& text, int width) {
    return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

std::string banner() {
    const std::string rule(31, '=');
    return "\n" + rule + "\n== Standard diversity indices : (pop)\n" + rule + "\n\n";
}

// Runs the driver with bit 1 on a sample; the document and the batch row
// go to scratch files.
struct IndicesRun {
    // Must stay ahead of batch_path, whose initializer uses it; members are initialized in the
    // order of declaration.
    ScratchDir dir{"indices"};
    TAlleleDB db;
    Haplo_DB list;
    settings s;
    std::string batch_path = dir.file("gen_div.sum");

    IndicesRun() {
        s.TaskNumber = 1;
        s.PrintResults = 0;
        // Printed as a percentage in the line on usable loci: 0.05 becomes 5.00 %.
        s.AllowedLevelOfMissingData = 0.05;
        settings::input_file = "proj.arp";
        _GENE_DIVERSITY_ = 1;
        ofs_gen_div = new TBatchStream(batch_path.c_str(), false);
    }
    // Clears the flag as well as the stream, so that later driver runs do not try to write a row
    // to a deleted file.
    ~IndicesRun() {
        delete ofs_gen_div;
        ofs_gen_div = nullptr;
        _GENE_DIVERSITY_ = 0;
    }
    // Takes the base class, so one helper serves the DNA and standard samples. It leaves
    // entryCountBeforeMerge alone; a test that needs that count sets it itself.
    void add(PopGenetics& p, const char* def, int n) {
        test_support::add_entry(p, list, def, n, &db, ProfileSettings::LocusSeparator);
        p.sampleSize += n;
        p.dataLineCount += 1;
    }
    std::string document(PopGenetics& p, sampledriver::Kind kind) {
        return test_support::driver_document(p, kind, s, dir.file("doc.txt"));
    }
    // The row may still be buffered, so it is flushed before the file is read.
    std::string batch() {
        ofs_gen_div->flush();
        return test_support::read_file(batch_path);
    }
};

}  // namespace

TEST(StandardIndicesBlock, HaplotypicDna) {
    LogCapture log;
    IndicesRun r;
    ProfileSettings::DataType = DNA;
    // With no separator each character is a locus, so "AC" is a haplotype of two sites.
    ProfileSettings::LocusSeparator = '\0';
    PopulDNA d;
    d.name = "pop";
    d.alleleDB = &r.db;
    d.profile.MissingData = '?';
    // site 1: A A A G   (one transition)   site 2: C C T T (one transition)
    r.add(d, "AC", 2);
    r.add(d, "AT", 1);
    r.add(d, "GT", 1);
    // Set on the settings only; the check on the sample further down shows that the run passes it
    // on.
    r.s.TransitionWeight = 2;
    const std::string doc = r.document(d, sampledriver::kDna);

    std::ostringstream citation;
    References(citation, my_string("Nei_2"));
    // He per site: 4/3 (1 - 10/16) = 0.5 and 4/3 (1 - 8/16) = 2/3; mean 7/12,
    // s.d. sqrt(2 (25/72 - 49/144)) = 0.11785. Haplotype frequencies 1/2,
    // 1/4, 1/4: sum of squares 0.375, gene diversity 4/3 (1 - 0.375) =
    // 0.8333, s.d. sqrt(2/12 (4 (0.15625 - 0.140625) + 0.375 - 0.140625)) =
    // 0.2224.
    const std::string dashes(49, '-');
    // Haplotypic data have no observed heterozygosity, so the table has four columns and its
    // dashed rule is 49 wide, against 69 for the microsatellite genotypes.
    const std::string want =
        banner() + citation.str() + "No. of gene copies       : 4" +
        "\nNo. of sequences         : 3" + "\nNo. of loci              : 2" +
        "\nNo. of usable loci       : 2 loci with less than  5.00 % missing data" +
        "\nNo. of polymorphic sites : 2\n" + "\n\nResults are only shown for polymorphic loci\n" +
        dashes + "\n" + col("Num.\n", 16) + col("gene", 15) + col("Num.", 9) + col("Exp.", 12) +
        "\n" + "Locus#" + col("copies", 10) + col("alleles", 10) + col("Het", 10) + "\n" + dashes +
        "\n" + col("1", 6) + col("4", 10) + col("2", 10) + col("0.50000", 10) + "\n" + col("2", 6) +
        col("4", 10) + col("2", 10) + col("0.66667", 10) + "\n" + dashes + "\n" + col("Mean", 6) +
        col("4.000", 10) + col("2.000", 10) + col("0.58333", 10) + "\n" + col("s.d.", 6) +
        col("0.000", 10) + col("0.000", 10) + col("0.11785", 10) + "\n" + dashes + "\n\n" +
        "\nHaplotype-level computations\n----------------------------\n" +
        "\nSum of square freqs.     :  0.3750" +
        "\nGene diversity           :  0.8333 +/-  0.2224" +
        "\n\n(Standard deviation is for the sampling process)\n";
    EXPECT_EQ(doc, want);
    EXPECT_EQ(d.transition_weight, 2);
    EXPECT_EQ(log.text(), "\tComputing standard diversity indices ...\n\tdone !\n");
    // After the names come 4 gene copies, 3 haplotypes, 2 loci, 2 usable, 2 polymorphic and the
    // gene diversity with six decimals.
    EXPECT_EQ(r.batch(), "\"proj.arp\"\t\"pop\"\t4\t3\t2\t2\t2\t0.833333\n");
}

TEST(StandardIndicesBlock, MicrosatelliteGenotypesOfUnknownPhase) {
    LogCapture log;
    IndicesRun r;
    ProfileSettings::DataType = MICROSAT;
    ProfileSettings::LocusSeparator = ' ';
    PopulMicrosat m;
    m.name = "pop";
    m.alleleDB = &r.db;
    m.profile.MissingData = '?';
    m.profile.GenotypicData = 1;
    m.profile.GameticPhase = 0;
    // Genotype and phase flags are set both on the sample's profile and on the settings, and the
    // two must agree.
    r.s.GenotypicData = 1;
    r.s.GameticPhase = 0;
    // individual  locus 1   locus 2
    //   1         100 102   12 12
    //   2         100 100   12 14
    //   3         102 102   ?  12
    auto add = [&m](const char* g1, const char* g2) { test_support::add_individual(m, 1, g1, g2); };
    add("100 12", "102 12");
    add("100 12", "100 14");
    // The one missing allele: it leaves locus 2 with 5 of 6 copies, a gap of 16.7 % against the 5
    // % allowed.
    add("102 ?", "102 12");
    // The helper for individuals is not relied on for this count: three individuals give 6 gene
    // copies.
    m.sampleSize = 6;
    ASSERT_EQ(m.build_allele_vectors(' '), 1);
    // As the run prepares the sample: its gametes become haplotype entries.
    m.phen_to_gam(&r.list, nullptr, &r.s);
    // The gametes only become usable as haplotypes once their vectors are built, so this follows
    // phen_to_gam and comes before the run.
    r.list.build_all_vectors(&r.db, ' ', 0.1);
    const std::string doc = r.document(m, sampledriver::kMicrosat);

    std::ostringstream citation;
    // Microsatellites cite a second work for the G-W column, so the first call is marked 0 as the
    // start of the list and the next one 2 as its end.
    References(citation, my_string("Nei_2"), 0);
    References(citation, my_string("Garza_Williamson"), 2);
    // locus 1: 3 + 3 copies, He 6/5 (1 - 18/36) = 0.6, 1 of 3 typed
    // individuals heterozygous; locus 2: 4 + 1 copies, He 5/4 (1 - 17/25) =
    // 0.4, 1 of 2 typed individuals heterozygous; both loci range 2, G-W 2/3.
    // Locus 2 misses 1 of 6 copies: not usable.
    const std::string dashes(69, '-');
    // Locus 2 is not usable, so only one locus is counted as polymorphic, yet the table and its
    // means cover both: mean copies (6 + 5) / 2 = 5.5, mean observed heterozygosity (1/3 + 1/2) /
    // 2 = 0.41667. With unknown phase the haplotype-level part is left out.
    const std::string want =
        banner() + citation.str() + "No. of gene copies       : 6" +
        "\nNo. of loci              : 2" +
        "\nNo. of usable loci       : 1 loci with less than  5.00 % missing data" +
        "\nNo. of polymorphic loci  : 1\n" + "\n\nResults are only shown for polymorphic loci\n" +
        dashes + "\n" + col("Num.\n", 16) + col("gene", 15) + col("Num.", 9) + col("Obs.", 12) +
        col("Exp.", 10) + col("Allelic", 10) + col("G-W", 11) + "\n" + "Locus#" +
        col("copies", 10) + col("alleles", 10) + col("Het.", 10) + col("Het", 10) +
        col("range", 10) + col("stat.", 12) + "\n" + dashes + "\n" + col("1", 6) + col("6", 10) +
        col("2", 10) + col("0.33333", 10) + col("0.60000", 10) + col("2", 10) + col("0.66667", 12) +
        "\n" + col("2", 6) + col("5", 10) + col("2", 10) + col("0.50000", 10) + col("0.40000", 10) +
        col("2", 10) + col("0.66667", 12) + "\n" + dashes + "\n" + col("Mean", 6) +
        col("5.500", 10) + col("2.000", 10) + col("0.41667", 10) + col("0.50000", 10) +
        col("2.000", 10) + col("0.66667", 12) + "\n" + col("s.d.", 6) + col("0.707", 10) +
        col("0.000", 10) + col("0.11785", 10) + col("0.14142", 10) + col("0.000", 10) +
        col("0.00000", 12) + "\n" + dashes + "\n\n" + "\n";
    EXPECT_EQ(doc, want);
    // The means are also kept on the sample, unrounded, and are checked there beyond the digits
    // printed.
    EXPECT_DOUBLE_EQ(m.mean_exp_het, 0.5);
    EXPECT_DOUBLE_EQ(m.mean_gene_copies, 5.5);
    EXPECT_DOUBLE_EQ(m.mean_gw, 2.0 / 3);
    // Gametes 100 12 (x2), 102 12 (x2), 100 14, 102 ?: 4 haplotypes, gene
    // diversity 6/5 (1 - 10/36) = 0.866667.
    EXPECT_EQ(r.batch(), "\"proj.arp\"\t\"pop\"\t6\t4\t2\t1\t1\t0.866667\n");
}

TEST(StandardIndicesBlock, OriginalHaplotypeCountAndKnownPhase) {
    LogCapture log;
    IndicesRun r;
    ProfileSettings::DataType = DNA;
    ProfileSettings::LocusSeparator = '\0';
    PopulDNA d;
    d.name = "pop";
    d.alleleDB = &r.db;
    d.profile.MissingData = '?';
    r.add(d, "A", 2);
    // Deliberately different from the single entry just added, so a 5 in the output can only come
    // from this field.
    d.entryCountBeforeMerge = 5;
    r.s.InferHaplotypeDefinitionFromDistanceMatrix = 1;
    const std::string doc = r.document(d, sampledriver::kDna);
    EXPECT_NE(doc.find("\nNo. of original \nsequences in sample      : 5\n"), std::string::npos)
        << doc;
    // Two identical copies: gene diversity 0.
    EXPECT_EQ(r.batch(), "\"proj.arp\"\t\"pop\"\t2\t1\t5\t1\t1\t0\t0.000000\n");
}

TEST(StandardIndicesBlock, KnownPhaseAddsTheIndividuals) {
    LogCapture log;
    IndicesRun r;
    ProfileSettings::DataType = DNA;
    ProfileSettings::LocusSeparator = '\0';
    PopulDNA d;
    d.name = "pop";
    d.alleleDB = &r.db;
    d.profile.MissingData = '?';
    d.profile.GenotypicData = 1;
    d.profile.GameticPhase = 1;
    r.s.GenotypicData = 1;
    r.s.GameticPhase = 1;
    r.s.InferHaplotypeDefinitionFromDistanceMatrix = 1;  // not for genotypes
    auto add = [&d](const char* g1, const char* g2) { test_support::add_individual(d, 1, g1, g2); };
    // The first individual is homozygous and the second heterozygous, which gives the observed
    // heterozygosity of 1/2.
    add("AC", "AC");
    add("AC", "GT");
    d.sampleSize = 4;
    ASSERT_EQ(d.build_allele_vectors('\0'), 1);
    // Turns the two genotypes into haplotype entries, AC with three copies and GT with one; the
    // two sequences in the document are these.
    d.phen_to_gam(&r.list, nullptr, &r.s);
    r.list.build_all_vectors(&r.db, '\0', 0.1);
    const std::string doc = r.document(d, sampledriver::kDna);
    EXPECT_EQ(doc.find("No. of original"), std::string::npos);
    EXPECT_NE(doc.find("No. of sequences         : 2\n"), std::string::npos) << doc;
    // Gametes AC (x3) and GT: sum of squares 10/16, gene diversity
    // 4/3 (1 - 10/16) = 0.5; individuals: one of each kind, He over the four
    // gametes 4 (1 - 10/16) / 3 = 0.5.
    const std::string tail =
        "\nSum of square freqs.     :  0.6250\nGene diversity           :  0.5000 +/- ";
    // The text stops before the standard deviation, whose value is not checked here.
    EXPECT_NE(doc.find(tail), std::string::npos) << doc;
    const std::string individuals =
        "(Standard deviation is for the sampling process)\n"
        "No. of Heterozygotes     : 1\nNo. of Homozygotes       : 1\n"
        "Obs.Heter.               : 0.5000\nExp.Heter.               : 0.5000\n\n";
    // Guards the subtraction in the next check: a shorter document would make the start position
    // wrap round.
    ASSERT_GE(doc.size(), individuals.size());
    // Compared at the very end of the document, so nothing may follow the counts of individuals.
    EXPECT_EQ(doc.substr(doc.size() - individuals.size()), individuals) << doc;
    // No column for an original count here, although the merging setting is on: 4 copies, 2
    // haplotypes, then 2 loci, all usable and polymorphic.
    EXPECT_EQ(r.batch(), "\"proj.arp\"\t\"pop\"\t4\t2\t2\t2\t2\t0.500000\n");
}

// A tab or line break inside a name would shift the columns or split the row, so names with such
// characters must come out with blanks instead.
TEST(StandardIndicesBlock, BatchRowStaysOneLine) {
    LogCapture log;
    IndicesRun r;
    ProfileSettings::DataType = STANDARD;
    ProfileSettings::LocusSeparator = ' ';
    settings::input_file = "dir\tname\n.arp";
    PopulStandard st;
    // Each control character becomes one blank, so the pair \r\n leaves two between b and c.
    st.name = "a\tb\r\nc";
    st.alleleDB = &r.db;
    st.profile.MissingData = '?';
    r.add(st, "x", 2);  // two copies of one haplotype: gene diversity 0
    // Run only for its batch row and log; the document text is not looked at.
    r.document(st, sampledriver::kStandard);
    EXPECT_EQ(r.batch(), "\"dir name .arp\"\t\"a b  c\"\t2\t1\t1\t1\t0\t0.000000\n");
    // For this standard sample the closing message goes on with a parenthesis, whereas in the DNA
    // test above the line ends right after the exclamation mark.
    EXPECT_TRUE(log.has("\tdone ! (")) << log.text();
}
