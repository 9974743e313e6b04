// The Hardy-Weinberg and counted haplotype-frequency blocks of the driver:
// what they add under their banners, their run messages and batch rows.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../support/result_document.h"
#include "../support/sample_entries.h"
#include "../support/test_support.h"
#include "core/glbobj.h"
#include "core/lineappend.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/xml.h"
#include "datatypes/driver.h"
#include "datatypes/popsta.h"

namespace {

using test_support::LogCapture;
using test_support::ScratchDir;

// Phased standard genotypes of two individuals at two loci:
//   i1  A C / A D      i2  B C / A C
struct BlockRun {
    ScratchDir dir{"hwblock"};
    TAlleleDB db;
    Haplo_DB list;
    settings s;
    // Holds a pointer to db, so it is declared after it and destroyed before it.
    PopulStandard pop;
    // Read before the constructor body turns the global off, and put back by the destructor.
    bool was_xml = xmlOutput;

    // The order matters: separator and allele table come first, then the individuals, their allele
    // vectors, the gametes made from them, and last the vectors of those gametes.
    BlockRun() {
        xmlOutput = false;
        ProfileSettings::DataType = STANDARD;
        ProfileSettings::LocusSeparator = ' ';
        settings::input_file = "proj.vxp";
        s.AlleleDB = &db;
        s.PrintResults = 1;
        s.MakeHWExactTest = 1;
        s.TypeOfTestHW = 0;
        // The 100 chain steps and 10 dememorisation steps add up to the 110 in the last column of
        // the locus table.
        s.MarkovChainStepsHW = 100;
        s.MarkovChainDememorisationStepsHW = 10;
        pop.name = "pop";
        pop.alleleDB = &db;
        pop.profile.GenotypicData = 1;
        pop.profile.GameticPhase = 1;
        pop.profile.MissingData = '?';
        add(1, "A C", "A D");
        add(1, "B C", "A C");
        pop.build_allele_vectors(' ');
        // Fills list with the gametes as haplotype entries. They have no vectors of their own yet,
        // hence the loop that follows.
        pop.phen_to_gam(&list, nullptr, &s);
        for (int i = 0; i < list.haplotypes.count; ++i)
            list.haplotypes.data[i]->build_haplovect(&db, ' ', 0, 0.0);
        // Counted in gene copies: two individuals with two gametes each.
        pop.sampleSize = 4;
        _HARDY_WEINBERG_ = 1;
        _ALLELE_FREQS_ = 1;
        ofs_HW = new TBatchStream(dir.file("hw.sum").c_str(), false);
        ofs_allele_freqs = new TBatchStream(dir.file("freqs.sum").c_str(), false);
    }
    // Streams are deleted and their globals cleared together, so the next test starts with no
    // batch file open.
    ~BlockRun() {
        delete ofs_HW;
        delete ofs_allele_freqs;
        ofs_HW = ofs_allele_freqs = nullptr;
        _HARDY_WEINBERG_ = _ALLELE_FREQS_ = 0;
        xmlOutput = was_xml;
    }
    // Here n counts individuals, each of whom brings two gametes, g1 and g2.
    void add(double n, const char* g1, const char* g2) {
        test_support::add_individual(pop, n, g1, g2);
    }
    // The caller picks the block by its task bit: 32 for Hardy-Weinberg, 8 for haplotype
    // frequencies. The seed is set for each run, which makes the Markov chain repeatable.
    std::string document(int task) {
        s.TaskNumber = task;
        return test_support::written_document(s, dir.file("doc.txt"), [&] {
            initialize_ran3(-3);
            sampledriver::run(pop, sampledriver::kStandard, s);
        });
    }
    std::string file(const char* name) {
        ofs_HW->flush();
        ofs_allele_freqs->flush();
        return test_support::read_file(dir.file(name));
    }
};

}  // namespace

TEST(HardyWeinbergBlock, CitationsThenTheLocusTable) {
    LogCapture log;
    BlockRun r;
    const std::string doc = r.document(32);
    const std::string banner =
        "\n===============================\n== "
        "Hardy-Weinberg equilibrium : (pop)\n"
        "===============================\n\n";
    // PrintResults is 1, so other text may stand before the banner; it is searched for, and the
    // later positions are taken from its end.
    const std::size_t at = doc.find(banner);
    ASSERT_NE(at, std::string::npos) << doc;
    const std::string block = doc.substr(at + banner.size());
    const std::size_t guo = block.find("Guo, S.W. and Thompson, E.A. 1992");
    const std::size_t levene = block.find("Levene, H. 1949");
    const std::size_t table = block.find("Exact test using a Markov chain (for all Loci):");
    EXPECT_LT(guo, levene);
    EXPECT_LT(levene, table);
    // A text that is not found gives npos, the largest position. The comparisons above therefore
    // catch a missing first or second citation, but a missing table would pass them and needs its
    // own check.
    ASSERT_NE(table, std::string::npos);
    // Locus 1: A/A and B/A: 1 heterozygote of 2; the only table with one B
    // copy, so P = 1. Locus 2: C/D and C/C, the same.
    EXPECT_NE(block.find("    1       2       0.50000      0.50000    1.00000  "
                         "0.00000         110\n"
                         "    2       2       0.50000      0.50000    1.00000  "
                         "0.00000         110\n"),
              std::string::npos)
        << block;
    EXPECT_TRUE(log.has("\tTesting Hardy-Weinberg equilibrium ...\tdone ! ("));
    // Each locus has allele counts 3 and 1 of 4, so expected heterozygosity is 4/3 (1 - 10/16) =
    // 0.5, equal to the observed 1 of 2. The batch rows use six decimals, leave out the step count
    // and end with a blank line.
    EXPECT_EQ(r.file("hw.sum"),
              "\"proj.vxp\"\t\"pop\"\n"
              "1\t0.500000\t0.500000\t1.000000\t0.000000\n"
              "2\t0.500000\t0.500000\t1.000000\t0.000000\n\n");
}

// The frequency table must appear with either print setting; only the banner and the citation
// depend on it.
TEST(HaplotypeFrequencyBlock, CountedFrequenciesOfPhasedGenotypes) {
    for (int print : {1, 0}) {
        LogCapture log;
        // A new fixture for each pass, so the batch file holds the row of one run only.
        BlockRun r;
        r.s.PrintResults = print;
        r.s.ComputeAllAllelesEM = 0;
        // The s.d. is sqrt(p (1 - p)) / D: for p = 0.5 it is 0.5 / 1.73205 = 0.28868, and for p =
        // 0.25 it is 0.43301 / 1.73205 = 0.25.
        const std::string doc = r.document(8);
        // Gametes A C (twice), A D, B C of 4: D = sqrt(3).
        EXPECT_NE(doc.find("  No.     Freq.      s.d.    Haplotype:\n"
                           "    1   0.50000   0.28868    A C\n"
                           "    2   0.25000   0.25000    A D\n"
                           "    3   0.25000   0.25000    B C\n"),
                  std::string::npos)
            << doc;
        EXPECT_EQ(doc.find("Excoffier, L. and Slatkin, M.") != std::string::npos, print == 1);
        EXPECT_EQ(doc.find("== Haplotypes frequency estimation : (pop)") != std::string::npos,
                  print == 1);
        EXPECT_TRUE(log.has("\tComputing haplotype frequencies ...\n\tdone!\n"));
        // Without allele frequencies the sample's row holds the project alone,
        // and is ended.
        EXPECT_EQ(r.file("freqs.sum"), "\"proj.vxp\"\t\n");
    }
}
