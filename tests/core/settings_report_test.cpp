/*
 * Pins the text that a settings object writes about itself, from single distance names to whole
 * reports, and the linkage disequilibrium table. Tests set fields on a settings object and the
 * global data type, let it print into a scratch file through the fixture's stream, then read the
 * file back and compare. Some compare the complete text, others search for a line that must be
 * present or absent. The order is open, print, read, close, because one stream serves several
 * reports within a test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "../support/test_support.h"
#include "core/glbobj.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/trimat.h"
#include "core/xml.h"

namespace {

// Owns the scratch file and its stream. report() goes through the whole cycle for the one-argument
// print call; tests that need another call or another argument go through open(), text() and
// out.close() themselves.
class SettingsReport : public ::testing::Test {
protected:
    // xmlOutput and DataType are globals that tests change and do not restore: one test ends with
    // xmlOutput true, others with the data type of their last row. Setting both before each test
    // keeps the results independent of the order in which tests run.
    void SetUp() override {
        initialize_morvelon_global_objects();  // fills DistanceNames
        xmlOutput = false;
        ProfileSettings::DataType = DNA;
    }

    // Truncation makes each report start from an empty file, so text() returns the latest one
    // alone. The stream must be closed first: opening an fstream that is already open fails and
    // sets its failbit.
    void open() { out.open(path, std::ios::in | std::ios::out | std::ios::trunc); }
    // The file is read back by its path and not through the stream, so text still held in the
    // stream's buffer would be missed without the flush.
    std::string text() {
        out.flush();
        return test_support::read_file(path);
    }
    std::string report(settings& s) {
        open();
        s.print_pretty_settings(out);
        std::string t = text();
        out.close();
        return t;
    }

    // Members are initialised in declaration order, and path is built from scratch, so scratch has
    // to stay above it. The stream comes last and is therefore destroyed, and its file closed,
    // before the directory object.
    test_support::ScratchDir scratch{"settings_report"};
    const std::string path = scratch.file("report.txt");
    std::fstream out;
};

// Expected head of a report from a default-constructed settings object with xmlOutput off. It is
// compared character by character, so a change to a default, a label's spelling or the padding in
// the report must be repeated here. Task blocks are expected to follow directly after it.
const std::string kGeneral =
    "==============================\nSettings used for Calculations\n"
    "==============================\n\n"
    " General settings:\n -----------------\n"
    "        Deletion Weight                = 1\n"
    "        Transition Weight Weight       = 1\n"
    "        Tranversion Weight Weight      = 1\n"
    "        Epsilon Value                  = 1e-07\n"
    "        Significant digits for output  = 5\n"
    "        Use original haplotype definition\n"
    "        Alllowed level of missing data = 0.05\n\n"
    " Active Tasks:\n -------------\n\n";

TEST_F(SettingsReport, DistanceMethodNamesByDataType) {
    struct Case {
        TDataType type;
        int method;
        const char* written;
    };
    // The same code names different things by type: 0 is "Pairwise difference" for DNA but "No. of
    // different alleles (FST)" for MICROSAT. A code without a name, such as DNA 7 or -1, writes
    // nothing at all, and so does frequency data.
    const Case cases[] = {
        {DNA, 0, "Pairwise difference\n"},
        {DNA, 6, "Tamura and Nei\n"},
        {DNA, 7, ""},
        {DNA, -1, ""},
        {RFLP, 1, "Proportion of difference\n"},
        {RFLP, 2, ""},
        {MICROSAT, 0, "No. of different alleles (FST)\n"},
        {MICROSAT, 1, "Sum of squared size difference (RST)\n"},
        {STANDARD, 5, "Pairwise differences\n"},
        {FREQUENCY, 0, ""},
    };
    // One object serves all rows because the code is passed as an argument; what varies between
    // rows besides it is the global data type.
    settings s;
    for (const Case& c : cases) {
        ProfileSettings::DataType = c.type;
        open();
        s.print_distance_method(out, c.method);
        EXPECT_EQ(text(), c.written) << c.type << " " << c.method;
        out.close();
    }
}

TEST_F(SettingsReport, NoTaskGivesGeneralSettingsOnly) {
    settings s;
    s.TaskNumber = 0;
    EXPECT_EQ(report(s), kGeneral);

    // A threshold of 0 gives no digit count, so the word "unspecified" stands in its place. The
    // joint spectrum line has no task bit behind it: it appears under the active tasks although
    // TaskNumber is still 0.
    s.FrequencyThreshold = 0;
    s.ComputeJointSFS = 1;
    std::string t = report(s);
    EXPECT_NE(t.find("        Significant digits for output  = unspecified\n"), std::string::npos);
    EXPECT_NE(
        t.find(
            " -------------\n\n        Compute joint Site Frequency Spectrum between all pairs of "
            "populations\n"),
        std::string::npos);
    // A nonzero threshold that leaves no digits must print 0 and not "unspecified". The newline in
    // the searched text rules out a fractional count such as 0.3.
    s.FrequencyThreshold = 0.5;
    EXPECT_NE(report(s).find("output  = 0\n"), std::string::npos);

    // In XML mode the banner is wrapped in a title element: the report first closes the open data
    // element, and opens a new one after the banner, before the general settings. The threshold
    // and spectrum flag set above still apply, so only these two places are compared.
    xmlOutput = true;
    t = report(s);
    const std::string xmlHead = "</data> <title time=\"not set yet\">\n\n=====";
    EXPECT_EQ(t.substr(0, xmlHead.size()), xmlHead);
    EXPECT_NE(t.find("Calculations\n==============================\n\n</title> <data>\n\n General"),
              std::string::npos);
}

TEST_F(SettingsReport, TaskBlocksFollowTheirConditions) {
    // A null present or absent means that the row makes no such check. Each row holds one text of
    // each kind, which is why the AMOVA case without a kind takes two rows with equal inputs.
    struct Case {
        const char* what;
        int task;
        int haplAmova, genotypic, phase;
        const char* present;
        const char* absent;
    };
    // Task 512 is AMOVA, 1024 pairwise FST, 32768 genotype assignment and 2 molecular diversity. A
    // task bit alone does not settle the output: 512 with HaplAMOVA 0 prints neither its own block
    // nor the matrix block, and 32768 on haplotypes prints its heading followed by the skipping
    // message.
    const Case cases[] = {
        {"AMOVA without an AMOVA kind", 512, 0, 0, 1, nullptr, "Molecular Variance"},
        {"AMOVA without an AMOVA kind has no matrix block", 512, 0, 0, 1, nullptr,
         "Distance matrix"},
        {"pairwise FST brings the matrix block", 1024, 0, 0, 1,
         "    -------------------------------\n"
         "        No. of permutations for significance = 100\n"
         "        No. of permutations for Mantel test  = 1000\n\n"
         "       Distance matrix:\n            Compute distance matrix\n"
         "            Molecular distance : Pairwise difference\n"
         "            Gamma a value      = 0\n\n",
         nullptr},
        {"AMOVA", 512, 1, 0, 1, "        No. of Permutations = 1000\n", nullptr},
        {"assignment on unphased genotypes", 32768, 0, 1, 0,
         "\n    Assignement of individual genotypes to populations\n"
         "    --------------------------------------------------\n\n",
         "skipping"},
        {"assignment on haplotypes", 32768, 0, 0, 1,
         "----\n\n\n      Test is only possible for genotypic data with unknown gametic phase, "
         "skipping task...\n\n",
         nullptr},
        {"a DNA code past 6 is counted as differences", 2, 0, 0, 1,
         "        Molecular Distance :Pairwise difference\n        GammaA Value       = 0\n",
         nullptr},
    };
    for (const Case& c : cases) {
        settings s;
        s.TaskNumber = c.task;
        s.HaplAMOVA = c.haplAmova;
        s.GenotypicData = c.genotypic;
        s.GameticPhase = c.phase;
        // Matters for the last row, where diversity has to fall back to "Pairwise difference" for
        // code 7. The matrix row still expects that name from its own untouched key,
        // DistanceMethodAMOVA.
        s.DistanceMethod = 7;
        std::string t = report(s);
        // Whatever the tasks add must come after the general part and leave it unchanged.
        EXPECT_EQ(t.substr(0, kGeneral.size()), kGeneral) << c.what;
        if (c.present) {
            EXPECT_NE(t.find(c.present), std::string::npos) << c.what << "\n" << t;
        }
        if (c.absent) {
            EXPECT_EQ(t.find(c.absent), std::string::npos) << c.what << "\n" << t;
        }
    }
}

// Each analysis names the distance its samples compute: molecular
// diversity from DistanceMethod (microsatellites always count different
// alleles: the block sets no size distance), the mismatch from
// MismatchDistanceMethod (a microsatellite size difference is squared for
// any nonzero code), the computed matrix from DistanceMethodAMOVA, and the
// locus-by-locus AMOVA, whose DNA and RFLP loci are single sites, the
// number of differences. Each case gives the other two keys codes that
// would name another distance, so that the line shows which key was read.
TEST_F(SettingsReport, EachAnalysisNamesTheDistanceItUses) {
    // The order counts: the test c.analysis >= kMatrix below picks out the two analyses that read
    // DistanceMethodAMOVA, so a new enumerator with a key of its own must go before kMatrix.
    enum Analysis { kDiversity, kMismatch, kMatrix, kLocusAmova };
    struct Case {
        Analysis analysis;
        TDataType type;
        int code;  // the key of the analysis; the other two get `other`
        int other;
        bool matrixGiven;
        const char* line;  // whole line that must be present, or null
        const char* absent;
    };
    // The labels differ in padding, letter case and the blank after the colon, which the diversity
    // line lacks. That keeps a line from one block from passing as the line of another.
    const char* kDiv = "        Molecular Distance :";
    const char* kMis = "        Molecular Distance             : ";
    const char* kMat = "            Molecular distance : ";
    const char* kLoc = "            Locus-by-locus AMOVA : ";
    // Example: the row kMismatch, MICROSAT, 0, 1 sets the mismatch key to 0 and the other two to
    // 1. Reading the right key gives "No. of different alleles (FST)"; taking the 1 from another
    // key would give the squared size difference. In the kLocusAmova rows with a computed matrix,
    // the extra line appears for DNA code 2 and RFLP code 1, but not for DNA code 0, where matrix
    // and loci both count differences.
    const Case cases[] = {
        {kDiversity, DNA, 2, 0, true, "Kimura 2P", nullptr},
        {kDiversity, DNA, 7, 2, true, "Pairwise difference", nullptr},
        {kDiversity, DNA, -1, 2, true, "Pairwise difference", nullptr},
        {kDiversity, RFLP, 1, 0, true, "Proportion of difference", nullptr},
        {kDiversity, RFLP, 2, 1, true, "Pairwise difference", nullptr},
        {kDiversity, MICROSAT, 0, 1, true, "No. of different alleles (FST)", nullptr},
        {kDiversity, MICROSAT, 1, 1, true, "No. of different alleles (FST)", "(RST)"},
        {kDiversity, STANDARD, 1, 1, true, "Pairwise differences", nullptr},
        {kDiversity, FREQUENCY, 0, 0, true, "None (frequency data)", nullptr},
        {kMismatch, DNA, 9, 2, true, "Pairwise difference", nullptr},
        {kMismatch, RFLP, 1, 0, true, "Proportion of difference", nullptr},
        {kMismatch, MICROSAT, 0, 1, true, "No. of different alleles (FST)", nullptr},
        {kMismatch, MICROSAT, 1, 0, true, "Sum of squared size difference (RST)", nullptr},
        {kMismatch, MICROSAT, 2, 0, true, "Sum of squared size difference (RST)", nullptr},
        {kMismatch, STANDARD, 1, 0, true, "Pairwise differences", nullptr},
        {kMismatch, FREQUENCY, 1, 0, true, "None (frequency data)", nullptr},
        {kMatrix, DNA, 7, 2, false, "Pairwise difference", nullptr},
        {kMatrix, RFLP, 3, 1, false, "Pairwise difference", nullptr},
        {kMatrix, MICROSAT, 2, 0, false, "Sum of squared size difference (RST)", nullptr},
        {kMatrix, MICROSAT, -1, 0, false, "Sum of squared size difference (RST)", nullptr},
        {kMatrix, MICROSAT, 0, 1, false, "No. of different alleles (FST)", nullptr},
        {kMatrix, STANDARD, 1, 0, false, "Pairwise differences", nullptr},
        {kLocusAmova, DNA, 2, 0, false, "Pairwise difference", nullptr},
        {kLocusAmova, RFLP, 1, 0, false, "Pairwise difference", nullptr},
        {kLocusAmova, DNA, 0, 2, false, nullptr, "Locus-by-locus"},
        {kLocusAmova, MICROSAT, 1, 0, false, nullptr, "Locus-by-locus"},
        {kLocusAmova, DNA, 2, 0, true, "Pairwise difference", nullptr},
        {kLocusAmova, MICROSAT, 1, 0, true, "Sum of squared size difference (RST)", nullptr},
        {kLocusAmova, STANDARD, 1, 0, true, "Pairwise differences", nullptr},
        {kLocusAmova, FREQUENCY, 0, 0, true, nullptr, "Locus-by-locus"},
    };
    for (const Case& c : cases) {
        settings s;
        s.GenotypicData = 0;
        s.GameticPhase = 0;
        s.DistanceMethod = c.analysis == kDiversity ? c.code : c.other;
        s.MismatchDistanceMethod = c.analysis == kMismatch ? c.code : c.other;
        s.DistanceMethodAMOVA = c.analysis >= kMatrix ? c.code : c.other;
        // With both flags at 0, matrixGiven alone decides whether a matrix is computed, and
        // conventional F-statistics cannot take the place of the distance line for the types
        // tested with a computed matrix.
        s.ComputeDistanceMatrixAMOVA = 0;
        s.ComputeConventionalFST = 0;
        // Needed by the kLocusAmova rows, since task 512 prints no block without an AMOVA kind.
        s.HaplAMOVA = 1;
        s.LocByLocAMOVA = c.analysis == kLocusAmova;
        // One task per row, so the line can come from one analysis only. The matrix rows use
        // pairwise FST (1024), which brings the matrix block without an AMOVA.
        s.TaskNumber = c.analysis == kDiversity  ? 2
                       : c.analysis == kMismatch ? 4
                       : c.analysis == kMatrix   ? 1024
                                                 : 512;
        const char* prefix = c.analysis == kDiversity  ? kDiv
                             : c.analysis == kMismatch ? kMis
                             : c.analysis == kMatrix   ? kMat
                                                       : kLoc;
        ProfileSettings::DataType = c.type;
        open();
        s.print_pretty_settings(out, c.matrixGiven);
        const std::string t = text();
        out.close();
        const std::string what = std::to_string(c.analysis) + " type " + std::to_string(c.type) +
                                 " code " + std::to_string(c.code);
        if (c.line) {
            // The newlines on both sides force a match on the whole line. Without the last one,
            // "Pairwise difference" would also be found inside "Pairwise differences", the wording
            // for STANDARD data.
            EXPECT_NE(t.find("\n" + std::string(prefix) + c.line + "\n"), std::string::npos)
                << what << "\n"
                << t;
        }
        if (c.absent) {
            EXPECT_EQ(t.find(c.absent), std::string::npos) << what << "\n" << t;
        }
    }
}

// The matrix block names what the analyses will use: a project without a
// matrix has one computed, and frequencies then give conventional F.
TEST_F(SettingsReport, MatrixBlockFollowsTheProjectsMatrix) {
    struct Case {
        TDataType type;
        bool matrixGiven;
        int computeMatrix, conventional;
        const char* line;
    };
    // Asking for a computed matrix overrides one that the project supplies: DNA with matrixGiven
    // true and computeMatrix 1 expects "Compute distance matrix". For frequencies the same request
    // leads to F-statistics, so a supplied matrix is used only when that flag is 0.
    const Case cases[] = {
        {DNA, true, 0, 0, "Use pre-defined distance matrix\n"},
        {DNA, false, 0, 0, "Compute distance matrix\n"},
        {DNA, true, 1, 0, "Compute distance matrix\n"},
        {DNA, false, 0, 1, "Compute F-statistics on haplotype frequencies only\n"},
        {FREQUENCY, true, 0, 0, "Use pre-defined distance matrix\n"},
        {FREQUENCY, false, 0, 0, "Compute F-statistics on haplotype frequencies only\n"},
        {FREQUENCY, true, 1, 0, "Compute F-statistics on haplotype frequencies only\n"},
    };
    for (const Case& c : cases) {
        settings s;
        s.TaskNumber = 1024;
        s.ComputeDistanceMatrixAMOVA = c.computeMatrix;
        s.ComputeConventionalFST = c.conventional;
        ProfileSettings::DataType = c.type;
        open();
        s.print_pretty_settings(out, c.matrixGiven);
        const std::string t = text();
        out.close();
        // The heading is part of the searched text, so the expected line has to be the first one
        // in the matrix block and not merely somewhere in the report.
        EXPECT_NE(t.find("       Distance matrix:\n            " + std::string(c.line)),
                  std::string::npos)
            << c.type << " " << c.matrixGiven << " " << c.computeMatrix << "\n"
            << t;
    }
}

// Two whole reports on small fixtures, one for haplotypic data and one for
// genotypic data of unknown phase, each line spelled out.
TEST_F(SettingsReport, WholeReportsForHaplotypicAndGenotypicData) {
    settings h;
    h.GenotypicData = 0;
    h.GameticPhase = 1;
    // Six bits for the six titled blocks expected below. The line on the site frequency spectrum
    // comes from ComputePopSFS instead, and stands between the mismatch and linkage disequilibrium
    // blocks.
    h.TaskNumber = 1 | 4 | 16 | 64 | 128 | 16384;
    h.MismatchDistanceMethod = 2;
    h.MismatchGammaAValue = 0.5;
    h.NumBootExpDem = 100;
    h.ComputePopSFS = 1;
    h.ComputeJointSFS = h.ComputeMultiSFS = 0;
    h.MarkovChainStepsLD = 10000;
    h.MarkovChainDememorisationStepsLD = 1000;
    h.PrecisionOnPValueLD = 0.01;
    h.ComputeDvalues = 0;
    h.PrintFlagHistogramLD = 1;
    h.SignificanceLevelLD = 0.05;
    h.NumIterationsNeutralityTests = 1000;
    h.NumSimulFuTest = 500;
    EXPECT_EQ(
        report(h),
        kGeneral +
            "    Standard indices:\n    -----------------\n\n"
            "    Mismatch Distribution:\n    ----------------------\n"
            "        Molecular Distance             : Kimura 2P\n"
            "        GammaA Value                   = 0.5\n"
            "        Number of bootstrap replicates : 100\n\n"
            "        Compute Site Frequency Spectrum within populations\n"
            "    Linkage disequilibrium test:\n    ----------------------------\n"
            "        No. of steps in Markov chain      = 10000\n"
            "        No. of Dememorisation Steps       = 1000\n"
            "        Required precision on Probability = 0.01\n"
            "        D and D' coefficients for all pairs of alleles : No\n"
            "        Print Histogram and table : Yes\n"
            "        Significance level        = 0.05\n\n"
            "    Tajima's selective neutrality test\n    -----------------------------------\n\n"
            "    Ewens-Watterson neutrality test\n    --------------------------------\n"
            "        No. of Simultated Samples = 1000\n\n"
            "    Fu's Neutraliy test:\n    --------------------\n"
            "        No. of Simultated Samples = 500\n\n");

    settings g;
    g.GenotypicData = 1;
    g.GameticPhase = 0;
    // Four bits for four titled blocks; the matrix block is nested in the pairwise Fst output. The
    // blocks appear in the report's own fixed order.
    g.TaskNumber = 8 | 32 | 1024 | 65536;
    g.ComputeAllHaplotypesEM = 1;
    g.ComputeAllSubHaplotypesEM = 1;
    // This level is off and leaves no line, so the list of estimation levels holds just the two
    // set above.
    g.ComputeAllAllelesEM = 0;
    g.InitialConditionsEM = 50;
    g.MaximumNumOfIterationsEM = 5000;
    g.NumBootstrapReplicatesEM = 0;
    g.NumInitCondBootstrapEM = 10;
    g.RecessiveAllelesEM = 0;
    g.CompactHaplotypeDataBaseEM = 1;
    g.ComputePopSFS = g.ComputeJointSFS = g.ComputeMultiSFS = 0;
    g.MarkovChainStepsHW = 1000000;
    g.MarkovChainDememorisationStepsHW = 100000;
    g.PrecisionOnPValueHW = 0.001;
    g.TypeOfTestHW = 2;
    g.PrintMissIntermatchs = 1;
    g.UnequalPopSizeDiv = g.PrintConcestryCoeff = g.PrintSlatkinsDist = 0;
    // The two permutation counts differ so that a swap would show. The Mantel count is expected
    // twice: 120 in the Fst block and again under the correlation between matrices.
    g.NumPermutationsFST = 110;
    g.NumPermMantel = 120;
    // Replaces the distance name and gamma value in the matrix block with the single line on
    // haplotype frequencies.
    g.ComputeConventionalFST = 1;
    EXPECT_EQ(report(g),
              kGeneral +
                  "    Haplotypic Frequency estimation:\n    --------------------------------\n"
                  "        Make estimations at the:\n"
                  "            Haplotypic level\n"
                  "            Pairs of loci\n"
                  "        Initial Conditions               = 50\n"
                  "        Maximum No. Of Iterations        = 5000\n"
                  "        Bootstrap Replicates             = 0\n"
                  "        Initial Conditions for Bootstrap = 10\n"
                  "        No recessive Data\n"
                  "        Compact Haplotypes\n\n"
                  "    Hardy-Weinberg equilibrium test:\n    --------------------------------\n"
                  "        No. of steps in Markov chain      = 1000000\n"
                  "        No. of Dememorisation Steps       = 100000\n"
                  "        Required precision on Probability = 0.001\n"
                  "        Test association at the Locus and Haplotype levels\n\n"
                  "    Population pairwise Fst values:\n    -------------------------------\n"
                  "        Compute pairwise differences\n"
                  "        No. of permutations for significance = 110\n"
                  "        No. of permutations for Mantel test  = 120\n\n"
                  "       Distance matrix:\n"
                  "            Compute F-statistics on haplotype frequencies only\n\n"
                  "\n    Correlation between distance matrices.\n"
                  "    --------------------------------------------------------\n\n"
                  "        No. of Permutations for significance = 120\n");
}

TEST_F(SettingsReport, DisequilibriumTable) {
    settings s;
    // Only the cells below the diagonal are filled, yet the expected table is a full square: the
    // result for loci 2 and 1 also appears in row 1, column 2.
    TriMat p(3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < i; ++j) p(i, j) = 0.01;
    int loci[] = {1, 2, 5};
    s.SignificanceLevelLD = 0.05;

    open();
    // print_diseq_table takes no stream argument and writes through this pointer, so it must be
    // set before the first call. It stays valid over the later close and open calls, which reuse
    // the same stream object.
    s.ResultsStream = &out;
    // Flag 2 prints marks instead of probabilities: 0.01 is below the level of 0.05, so each pair
    // gets a plus, and the diagonal gets a star.
    s.PrintFlagHistogramLD = 2;
    EXPECT_EQ(s.print_diseq_table(p, 3, loci), 1);
    // Ten blanks cover the row label, then four dashes stand under each locus column: 3 loci give
    // 12 dashes.
    const std::string rule = "          ------------\n";
    EXPECT_EQ(text(),
              "\nTable of significant linkage disequilibrium (significance level=0.05):\n\n" +
                  rule + "Locus  # |  1|  2|  5|\n" + rule +
                  "       1 |  *   +   + \n"
                  "       2 |  +   *   + \n"
                  "       5 |  +   +   * \n");
    out.close();

    open();
    // Flag 1 prints the probability itself, here 0.01 even though it is above the level of 0.001.
    // Passing 2 as the size limits the table to the first two loci of the larger matrix.
    s.PrintFlagHistogramLD = 1;
    s.SignificanceLevelLD = 0.001;
    s.print_diseq_table(p, 2, loci);
    EXPECT_NE(text().find("       2 |   0.01       * \n"), std::string::npos);
    out.close();

    // A pair whose test did not run.
    open();
    // The flag is still 1, so a number would be printed here. NaN becomes "N.A.", which is as wide
    // as "0.01" and leaves the diagonal star in its column.
    p(1, 0) = std::nan("");
    s.print_diseq_table(p, 2, loci);
    EXPECT_NE(text().find("       2 |   N.A.       * \n"), std::string::npos) << text();
    out.close();
}

}  // namespace
