// What a run tells on standard error of the analyses it did not make, or
// not whole: each line names the pass it is about and a cause that is true,
// and a line whose analysis did run is not told. The program run in a
// scratch folder on shipped examples and a small inline project.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/example_inputs.h"
#include "../support/program_run.h"
#include "../support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Three samples of recessive standard genotypes of unknown phase (the
// allele "null" hides behind a homozygote), in one group, and a Mantel
// section whose Y is made of their pairwise FST.
//
//   sample  individual  gamete 1  gamete 2
//   A       a1          a b       a a
//           a2          b b       a b
//   B       b1          a b       b b
//           b2          b a       b b
//   C       c1          a a       a a
//           c2          a b       a a
const char* const kRecessiveMantel =
    "[Profile]\n  Title=\"recessive\"\n  NbSamples=3\n  DataType=STANDARD\n"
    "  GenotypicData=1\n  GameticPhase=0\n  RecessiveData=1\n  RecessiveAllele=\"null\"\n"
    "  LocusSeparator=WHITESPACE\n  MissingData='?'\n"
    "[Data]\n  [[Samples]]\n"
    "    SampleName=\"A\"\n    SampleSize=2\n    SampleData={\n"
    "      a1 1 a b\n           a a\n      a2 1 b b\n           a b\n    }\n"
    "    SampleName=\"B\"\n    SampleSize=2\n    SampleData={\n"
    "      b1 1 a b\n           b b\n      b2 1 b a\n           b b\n    }\n"
    "    SampleName=\"C\"\n    SampleSize=2\n    SampleData={\n"
    "      c1 1 a a\n           a a\n      c2 1 a b\n           a a\n    }\n"
    "  [[Structure]]\n    StructureName=\"one group\"\n    NbGroups=1\n"
    "    Group={\"A\" \"B\" \"C\"}\n"
    "  [[Mantel]]\n    MatrixSize=3\n    MatrixNumber=2\n    YMatrix=\"fst\"\n"
    "    YMatrixLabels={\"A\" \"B\" \"C\"}\n    DistMatMantel={\n      0\n      1 0\n      2 1 0\n"
    "    }\n    UsedYMatrixLabels={\"A\" \"B\" \"C\"}\n";

// The samples of kRecessiveMantel without a structure, and a Mantel
// section whose Y is given: its rows need no distance between haplotypes.
// Of the four rows the test uses North, South and East:
//   Y:  (S,N) 6  (E,N) 11  (E,S) 7     mean 8,    deviations -2 3 -1
//   X1: (S,N) 9  (E,N) 3   (E,S) 10    mean 22/3, deviations 5/3 -13/3 8/3
// SP = -19, SSY = 14, SSX1 = 86/3: rY1 = -19 / sqrt(14 * 86 / 3).
const double kGivenYr = -19 / std::sqrt(14 * 86 / 3.0);
std::string recessive_given_y() {
    std::string p = kRecessiveMantel;
    p.erase(p.find("  [[Structure]]"));
    return p +
           "  [[Mantel]]\n    MatrixSize=4\n    MatrixNumber=2\n    YMatrix=\"custom\"\n"
           "    YMatrixLabels={\"North\" \"South\" \"East\" \"Extra\"}\n"
           "    DistMatMantel={\n      0\n      6 0\n      11 7 0\n      5 1 8 0\n    }\n"
           "    DistMatMantel={\n      0\n      9 0\n      3 10 0\n      8 4 11 0\n    }\n"
           "    UsedYMatrixLabels={\"North\" \"South\" \"East\"}\n";
}

// Three DNA samples in two groups, {A} and {B, C}. A holds ACGT and TGCA,
// four transversions apart: Jukes-Cantor, -3/4 ln(1 - 4p/3), has no value
// for p = 1, so the distances of group 1 are not all defined.
const char* const kDivergentGroups =
    "[Profile]\n  Title=\"dna\"\n  NbSamples=3\n  DataType=DNA\n  GenotypicData=0\n"
    "  LocusSeparator=NONE\n  MissingData='?'\n[Data]\n  [[Samples]]\n"
    "    SampleName=\"A\"\n    SampleSize=3\n    SampleData={\n"
    "      a1 1 ACGT\n      a2 1 ACGA\n      a3 1 TGCA\n    }\n"
    "    SampleName=\"B\"\n    SampleSize=3\n    SampleData={\n"
    "      b1 1 ACGT\n      b2 1 ACGA\n      b3 1 ACCA\n    }\n"
    "    SampleName=\"C\"\n    SampleSize=3\n    SampleData={\n"
    "      c1 1 ACGA\n      c2 1 ACGA\n      c3 1 ACGT\n    }\n"
    "  [[Structure]]\n    StructureName=\"two\"\n    NbGroups=2\n"
    "    Group={\"A\"}\n    Group={\"B\" \"C\"}\n";

// Jukes-Cantor, -3/4 L ln(1 - 4p/3) over L = 4 sites, has no value where
// sequences differ at 3 or 4 of them. Three samples, no structure:
//   A  a1 ACGT x2, a2 ACGA x2      B  b1 TGCA x2, b2 TGCT x2
//   C  a1 x3, b1 x1
// a1-b1 differ at 4 sites, a2-b1 and a1-b2 at 3: every pair holds such a
// distance. (δμ)² takes no distance: DNA bases are no sizes, so it is 0.
const char* const kSaturating =
    "[Profile]\n  Title=\"dna\"\n  NbSamples=3\n  DataType=DNA\n  GenotypicData=0\n"
    "  LocusSeparator=NONE\n  MissingData='?'\n[Data]\n  [[Samples]]\n"
    "    SampleName=\"A\"\n    SampleSize=4\n    SampleData={\n"
    "      a1 2 ACGT\n      a2 2 ACGA\n    }\n"
    "    SampleName=\"B\"\n    SampleSize=4\n    SampleData={\n"
    "      b1 2 TGCA\n      b2 2 TGCT\n    }\n"
    "    SampleName=\"C\"\n    SampleSize=4\n    SampleData={\n"
    "      a1 3\n      b1 1\n    }\n";

// Four samples of one copy per sequence in two groups, {A, B} and {C, D}:
//   A  ACGT ACGA     B  ACGT ACCT     C  TGCA TGCC     D  TGCA TGAA
// Within a group the sequences differ at 1 or 2 of 4 sites; across the
// groups ACGT and TGCA differ at all 4, where Jukes-Cantor has no value.
// A-B (and C-D alike): d1 = -3 ln(1 - 1/3) = 3 ln 3/2 for one difference,
// d2 = -3 ln(1 - 2/3) = 3 ln 3 for two. Within A and within B one pair
// at d1: W = d1, S = W / 2. Across, ACGT-ACGT 0, ACGT-ACCT d1, ACGA-ACGT
// d1, ACGA-ACCT d2: B = 2 d1 + d2. N = 4, nc = 4 - 8/4 = 2, c = 1/2:
// SSD among = (2 d1 + 2 d1 + d2) / 4 - d1 = d2 / 4, sigma2w = d1 / 2,
// sigma2a = (d2 / 4 - d1 / 2) / 2, so
// FST = (d2 - 2 d1) / (d2 + 2 d1) = ln(3 / (9/4)) / ln(3 * 9/4), and
// PiXY = B / 4 = 3/4 ln(27/4).
const std::string kTwoDivergentGroups = std::string(
    "[Profile]\n  Title=\"dna\"\n  NbSamples=4\n  DataType=DNA\n  GenotypicData=0\n"
    "  LocusSeparator=NONE\n  MissingData='?'\n[Data]\n  [[Samples]]\n"
    "    SampleName=\"A\"\n    SampleSize=2\n    SampleData={\n"
    "      a1 1 ACGT\n      a2 1 ACGA\n    }\n"
    "    SampleName=\"B\"\n    SampleSize=2\n    SampleData={\n"
    "      b1 1 ACGT\n      b2 1 ACCT\n    }\n"
    "    SampleName=\"C\"\n    SampleSize=2\n    SampleData={\n"
    "      c1 1 TGCA\n      c2 1 TGCC\n    }\n"
    "    SampleName=\"D\"\n    SampleSize=2\n    SampleData={\n"
    "      d1 1 TGCA\n      d2 1 TGAA\n    }\n"
    "  [[Structure]]\n    StructureName=\"two\"\n    NbGroups=2\n"
    "    Group={\"A\" \"B\"}\n    Group={\"C\" \"D\"}\n");
const double kWithinGroupFst = std::log(4.0 / 3) / std::log(27.0 / 4);
const double kWithinGroupPi = 0.75 * std::log(27.0 / 4);
// The same samples in three groups, {A}, {B} and {C, D}: the groups A and
// B are the pair above.
std::string three_divergent_groups() {
    const std::string two = kTwoDivergentGroups;
    return two.substr(0, two.find("    NbGroups")) +
           "    NbGroups=3\n    Group={\"A\"}\n    Group={\"B\"}\n    Group={\"C\" \"D\"}\n";
}

// Microsatellite haplotypes of one locus, sizes h1 10, h2 12, h3 14, and a
// matrix that cannot be used (a negative distance). Samples A {h1, h2},
// B {h3, h3}, C {h1, h1}, groups {A, C} and {B}: the pairs are numbered
// A 1, C 2, B 3. Mean sizes A 11, B 14, C 10: (δμ)² 2_1 (C, A) = 1, 3_1
// (B, A) = 9, 3_2 (B, C) = 16; the groups' means (10 + 12 + 10 + 10) / 4
// = 10.5 and 14: (14 - 10.5)^2 = 12.25.
const char* const kUnusableMatrix =
    "[Profile]\n  Title=\"ms\"\n  NbSamples=3\n  DataType=MICROSAT\n  GenotypicData=0\n"
    "  LocusSeparator=WHITESPACE\n  MissingData='?'\n[Data]\n"
    "  [[HaplotypeDefinition]]\n    HaplListName=\"sizes\"\n"
    "    HaplList={\n      h1 10\n      h2 12\n      h3 14\n    }\n"
    "  [[DistanceMatrix]]\n    MatrixName=\"given\"\n    MatrixSize=3\n"
    "    MatrixData={\n      h1 h2 h3\n      0\n      1 0\n      2 -1 0\n    }\n"
    "  [[Samples]]\n"
    "    SampleName=\"A\"\n    SampleSize=2\n    SampleData={\n      h1 1\n      h2 1\n    }\n"
    "    SampleName=\"B\"\n    SampleSize=2\n    SampleData={\n      h3 2\n    }\n"
    "    SampleName=\"C\"\n    SampleSize=2\n    SampleData={\n      h1 2\n    }\n"
    "  [[Structure]]\n    StructureName=\"two\"\n    NbGroups=2\n"
    "    Group={\"A\" \"C\"}\n    Group={\"B\"}\n";

// examples/mantel with three groups of its lakes, and a Mantel section
// whose labels name the groups (Group1 is Lake A, Group2 Lake B, Group3
// Lakes C and D): the pass of the groups makes the test, on their
// pairwise FST against
//   X1: (2,1) 6  (3,1) 11  (3,2) 7
const char* const kGroupLabels =
    "[[Structure]]\n\t\tStructureName=\"Three groups\"\n\t\tNbGroups=3\n"
    "\t\tGroup={\"Lake A\"}\n\t\tGroup={\"Lake B\"}\n\t\tGroup={\"Lake C\" \"Lake D\"}\n"
    "\t[[Mantel]]\n\t\tMatrixSize=3\n\t\tMatrixNumber=2\n\t\tYMatrix=\"fst\"\n"
    "\t\tYMatrixLabels={\"Group1\" \"Group2\" \"Group3\"}\n"
    "\t\tDistMatMantel={\n\t\t\t0\n\t\t\t6 0\n\t\t\t11 7 0\n\t\t}\n"
    "\t\tUsedYMatrixLabels={\"Group1\" \"Group2\" \"Group3\"}\n";
const std::vector<std::pair<std::string, double>> kGroupsAgainstX1 = {
    {"gr_FST_2_1", 6}, {"gr_FST_3_1", 11}, {"gr_FST_3_2", 7}};

// Pearson's r of the line's values against x, over all pairs.
double pearson(const std::vector<double>& y, const std::vector<double>& x) {
    const double n = static_cast<double>(y.size());
    double sy = 0, sx = 0, syy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        sy += y[i];
        sx += x[i];
        syy += y[i] * y[i];
        sxx += x[i] * x[i];
        sxy += y[i] * x[i];
    }
    return (n * sxy - sy * sx) / std::sqrt((n * syy - sy * sy) * (n * sxx - sx * sx));
}

// examples/dna_gene_copies: Vale and Ridge, six sequences each. Pairwise
// differences summed within Vale 15, within Ridge 15, over all 12 copies
// 114: SSD within (15 + 15) / 6 = 5 on 10 df, total 114 / 12 = 9.5, among
// 4.5 on 1 df; n0 = 6, so sigma_a = (4.5 - 5 / 10) / 6 = 2/3 and FST =
// (2/3) / (2/3 + 1/2).
const double kValeRidgeFst = 4.0 / 7;

// A value of the line, to its six significant digits; "NA" is no number.
void expect_number(const std::string& text, double expected, const std::string& column) {
    char* end = nullptr;
    const double got = std::strtod(text.c_str(), &end);
    ASSERT_TRUE(end != text.c_str() && *end == '\0') << column << " " << text;
    const double digit = std::pow(10.0, std::floor(std::log10(std::fabs(expected))) - 5);
    EXPECT_NEAR(got, expected, std::max(5e-7, 0.5 * digit)) << column;
}

class Notices : public test_support::ProgramRun {
protected:
    Notices() : ProgramRun("notices") {}

    // The statistics line by column name.
    std::map<std::string, std::string> columns() const {
        std::istringstream table(get("out.txt"));
        std::string header, values, name, value;
        std::getline(table, header);
        std::getline(table, values);
        std::istringstream names(header), cells(values);
        std::map<std::string, std::string> byName;
        while (std::getline(names, name, '\t') && std::getline(cells, value, '\t'))
            byName[name] = value;
        return byName;
    }
};

TEST_F(Notices, EachNoticeTellsWhatHappenedAndWhy) {
    const std::string pairs = "ComputePairwiseFST=1";
    const std::string printed = "PrintFstVals=1";
    // The notice of a pair (of samples or groups) whose distances failed.
    auto saturated = [](const std::string& what, const std::string& later,
                        const std::string& earlier) {
        return "the Jukes and Cantor distances of " + what + " \"" + later + "\" and \"" + earlier +
               "\" could not all be computed: FST and PI between the two " + what + " are NA";
    };
    // The pairs of kTwoDivergentGroups across its groups.
    auto across_groups = [&]() {
        return std::vector<std::string>{
            saturated("groups", "Group2", "Group1"), saturated("samples", "C", "A"),
            saturated("samples", "D", "A"), saturated("samples", "C", "B"),
            saturated("samples", "D", "B")};
    };
    const std::string kSomeGroupDistances =
        "the Jukes and Cantor distances between some haplotypes of the groups (GROUP_LEVEL) "
        "could not be computed: the AMOVA indices are NA";
    auto with_amova = [&](std::vector<std::string> told) {
        told.insert(told.begin() + 1,
                    "the Jukes and Cantor distances between some haplotypes of the samples could "
                    "not be computed: the AMOVA indices are NA");
        told.insert(told.begin(), kSomeGroupDistances);
        return told;
    };
    // The AMOVA over haplotypes compares the pairs when (δμ)² is asked for.
    auto divergent = [&](int task) {
        return std::vector<std::string>{"TaskNumber=" + std::to_string(task),
                                        "HaplAMOVA=1",
                                        "ComputeDeltaMuSqr=1",
                                        "PrintMissIntermatchs=1",
                                        "DistanceMethodAMOVA=1",
                                        "ComputeDistanceMatrixAMOVA=1",
                                        "NumPermutationsFST=0",
                                        "NumPermutationsAMOVA=0",
                                        pairs,
                                        printed};
    };
    const std::string kMatrixUnused =
        "the distance matrix \"given\" is not used: the distance between \"h3\" and \"h2\" is "
        "negative (-1): the values computed from its distances are NA";
    auto unusable_matrix = [&](int task) {
        return std::vector<std::string>{"TaskNumber=" + std::to_string(task),
                                        "HaplAMOVA=1",
                                        "ComputeDeltaMuSqr=1",
                                        "ComputeDistanceMatrixAMOVA=0",
                                        "NumPermutationsFST=0",
                                        "NumPermutationsAMOVA=0",
                                        pairs,
                                        printed};
    };
    struct Column {
        const char* name;
        double value;  // NaN: "NA"; infinity: any number
    };
    const double na = std::nan(""), number = INFINITY;
    struct Case {
        const char* what;
        const char* example;  // shipped example copied, or null for project
        std::vector<std::string> settings;
        std::string ssdefs;
        std::vector<std::string> told;    // whole lines of standard error
        std::vector<std::string> untold;  // texts standard error must not hold
        std::vector<Column> cols;         // values of the line
        // (pattern, text): the first match in the project replaced, in turn
        std::vector<std::pair<std::string, std::string>> edits = {};
        std::string project = kRecessiveMantel;  // inline, with settings alone
        // The Mantel r the result document gives (infinity: any), if any.
        double rY1 = std::numeric_limits<double>::quiet_NaN();
        // Or (Y column of the line, X1 value) of each pair of the test: the
        // r of those, the line's values having 6 significant digits.
        std::vector<std::pair<std::string, double>> rY1Of = {};
    } const cases[] = {
        // The Mantel test does not run (no block in the document): it is
        // skipped, for the data, not for distances nor cut short.
        {"recessive data, Mantel and pairwise FST asked",
         nullptr,
         {"TaskNumber=66560", pairs, printed},
         "POP_LEVEL\nPAIRWISE_FST\n",
         {"TaskNumber 1024 (pairwise FST) is skipped: it is not made on recessive data "
          "(RecessiveData=1)",
          "TaskNumber 65536 (Mantel test) is skipped: its Y matrix is made of pairwise FST, which "
          "are not computed on recessive data (RecessiveData=1)"},
         {"cut short", "distances"},
         {{"FST_2_1", na}, {"FST_3_1", na}, {"FST_3_2", na}}},
        // Bit 1024 was not asked: the line says what asked for it.
        {"recessive alleles, Mantel without pairwise FST",
         nullptr,
         {"TaskNumber=65539", "RecessiveAllelesEM=1", pairs, printed},
         "POP_LEVEL\nPAIRWISE_FST\n",
         {"TaskNumber 1 (standard diversity indices) is skipped: the data are recessive "
          "(RecessiveAllelesEM=1)",
          "TaskNumber 2 (molecular diversity indices) is skipped: the data are recessive "
          "(RecessiveAllelesEM=1)",
          "TaskNumber 1024 (pairwise FST), switched on by TaskNumber 65536 (Mantel test) for its "
          "Y, is skipped: it is not made on recessive data (RecessiveData=1)",
          "TaskNumber 65536 (Mantel test) is skipped: its Y matrix is made of pairwise FST, which "
          "are not computed on recessive data (RecessiveData=1)"},
         {"(pairwise FST) is skipped", "cut short"},
         {{"FST_2_1", na}}},
        // No structure: nothing ran in part and no locus is at fault.
        {"locus by locus without a structure, bit 1024",
         "basic",
         {"TaskNumber=1024", "LocByLocAMOVA=1"},
         "POP_LEVEL\nMEAN_K\n",
         {"LocByLocAMOVA=1 (AMOVA locus by locus) is skipped: the project defines no genetic "
          "structure ([[Structure]])"},
         {"cut short", "of a locus"},
         {{"mean_K", na}}},
        {"locus by locus without a structure, bit 65536, both passes",
         "basic",
         {"TaskNumber=65537", "LocByLocAMOVA=1"},
         "GROUP_LEVEL\nPOP_LEVEL\nMEAN_K\n",
         {"TaskNumber 65536 (Mantel test) is skipped: the project defines no Mantel section "
          "([[Mantel]]); it still switches on TaskNumber 1024 (pairwise FST)",
          "LocByLocAMOVA=1 (AMOVA locus by locus) is skipped: the project defines no genetic "
          "structure ([[Structure]])",
          "\"ssdefs.txt\" asks for group statistics (GROUP_LEVEL), but the project defines no "
          "structure ([[Structure]]): the group columns are NA"},
         {"cut short"},
         // Sample 1 holds h1, h2 and h3, Sample 2 h1 and h4.
         {{"gr_mean_K", na}, {"mean_K", (3 + 2) / 2.0}}},
        // Recessive alleles leave no standard index of any data type.
        {"recessive standard haplotypes",
         "basic",
         {"TaskNumber=1", "RecessiveAllelesEM=1"},
         "POP_LEVEL\nMEAN_K\nMEAN_H\n",
         {"TaskNumber 1 (standard diversity indices) is skipped: the data are recessive "
          "(RecessiveAllelesEM=1)"},
         {},
         {{"mean_K", na}, {"mean_H", na}}},
        {"recessive standard genotypes",
         "standard_genotypic",
         {"TaskNumber=1", "RecessiveAllelesEM=1"},
         "POP_LEVEL\nMEAN_K\n",
         {"TaskNumber 1 (standard diversity indices) is skipped: the data are recessive "
          "(RecessiveAllelesEM=1)"},
         {},
         {{"mean_K", na}}},
        {"recessive frequencies",
         "frequency",
         {"TaskNumber=1", "RecessiveAllelesEM=1"},
         "POP_LEVEL\nMEAN_K\n",
         {"TaskNumber 1 (standard diversity indices) is skipped: the data are recessive "
          "(RecessiveAllelesEM=1)"},
         {},
         {{"mean_K", na}}},
        // The pass of the groups has no group: only that is told, and the
        // pairwise FST of the samples are there.
        {"group pass without groups, pairwise FST",
         "standard_genotypic",
         {"TaskNumber=1024", pairs, printed},
         "POP_LEVEL\nGROUP_LEVEL\nALL_K\nPAIRWISE_FST\n",
         {"\"ssdefs.txt\" asks for group statistics (GROUP_LEVEL), but the project defines no "
          "structure ([[Structure]]): the line has no group column"},
         {"distances"},
         {{"FST_2_1", number}},
         {{"GameticPhase=1", "GameticPhase=0"}}},
        // Nor of the Mantel test, which the pass of the samples runs.
        {"group pass without groups, Mantel test",
         "mantel",
         {},
         "POP_LEVEL\nGROUP_LEVEL\nALL_H\nPAIRWISE_FST\n",
         {"\"ssdefs.txt\" asks for group statistics (GROUP_LEVEL), but the project defines no "
          "structure ([[Structure]]): the line has no group column"},
         {"65536", "skipped"},
         {{"FST_2_1", number}},
         {{"\\[\\[Structure\\]\\][^\\[]*", ""}},
         "",
         number},
        // Known phase: only the exact test is refused; the AMOVA and the
        // pairwise comparisons are skipped on recessive data, and the line
        // is written.
        {"recessive data of known phase, AMOVA and pairwise FST",
         "standard_genotypic",
         {"TaskNumber=1536", "HaplAMOVA=1", pairs, printed},
         "POP_LEVEL\nGLOBAL_FSTAT\nPAIRWISE_FST\n",
         {"TaskNumber 512 (AMOVA) is skipped: it is not made on recessive data (RecessiveData=1)",
          "TaskNumber 1024 (pairwise FST) is skipped: it is not made on recessive data "
          "(RecessiveData=1)"},
         {},
         {{"FST", na}, {"FST_2_1", na}},
         {{"RecessiveData=0", "RecessiveData=1\n\tRecessiveAllele=\"null\""},
          {"\\}\\s*$",
           "}\n\t[[Structure]]\n\t\tStructureName=\"s\"\n\t\tNbGroups=1\n"
           "\t\tGroup={\"Farm 1\" \"Farm 2\"}\n"}}},
        // A Y given in the section is taken as it is, whatever the
        // distances between haplotypes give, which these data lack.
        {"given Y, recessive genotypes",
         nullptr,
         {"TaskNumber=65536"},
         "POP_LEVEL\nMEAN_K\n",
         {},
         {"pellistrad"},
         {},
         {},
         recessive_given_y(),
         kGivenYr},
        {"given Y, distances computed",
         nullptr,
         {"TaskNumber=65536", "ComputeDistanceMatrixAMOVA=1"},
         "POP_LEVEL\nMEAN_K\n",
         {},
         {"pellistrad"},
         {},
         {},
         recessive_given_y(),
         kGivenYr},
        {"given Y, conventional FST",
         nullptr,
         {"TaskNumber=65536", "ComputeConventionalFST=1"},
         "POP_LEVEL\nMEAN_K\n",
         {},
         {"pellistrad"},
         {},
         {},
         recessive_given_y(),
         kGivenYr},
        {"given Y, recessive alleles and pairwise FST",
         nullptr,
         {"TaskNumber=66560", "RecessiveAllelesEM=1", "ComputeDistanceMatrixAMOVA=1", pairs},
         "POP_LEVEL\nMEAN_K\n",
         {"TaskNumber 1024 (pairwise FST) is skipped: it is not made on recessive data "
          "(RecessiveData=1)"},
         {"65536"},
         {},
         {},
         recessive_given_y(),
         kGivenYr},
        // Without a Mantel section the test is skipped, and the pairwise
        // comparisons it switches on fill their columns: said.
        {"Mantel without a section",
         "dna_gene_copies",
         {"TaskNumber=65537", pairs, printed},
         "POP_LEVEL\nPAIRWISE_FST\n",
         {"TaskNumber 65536 (Mantel test) is skipped: the project defines no Mantel section "
          "([[Mantel]]); it still switches on TaskNumber 1024 (pairwise FST)"},
         {},
         {{"FST_2_1", kValeRidgeFst}}},
        {"neither Mantel nor pairwise FST",
         "dna_gene_copies",
         {"TaskNumber=1", pairs, printed},
         "POP_LEVEL\nPAIRWISE_FST\n",
         {},
         {"pellistrad"},
         {{"FST_2_1", na}}},
        // Labels that name the groups: the pass of the groups makes the
        // test, which the samples' notice must not deny. A run of the
        // samples alone names no pass; one of the groups alone tells nothing.
        {"labels of groups, both passes",
         "mantel",
         {},
         "POP_LEVEL GROUP_LEVEL\nPAIRWISE_FST\n",
         {"TaskNumber 65536 (Mantel test) is skipped for the samples (POP_LEVEL): the used label "
          "\"Group1\" (UsedYMatrixLabels) names no sample"},
         {"is skipped:"},
         {},
         {{"\\[\\[Structure\\]\\][\\s\\S]*", kGroupLabels}},
         "",
         number,
         kGroupsAgainstX1},
        {"labels of groups, the samples alone",
         "mantel",
         {},
         "POP_LEVEL\nPAIRWISE_FST\n",
         {"TaskNumber 65536 (Mantel test) is skipped: the used label \"Group1\" "
          "(UsedYMatrixLabels) names no sample"},
         {"POP_LEVEL)"},
         {{"FST_2_1", number}},
         {{"\\[\\[Structure\\]\\][\\s\\S]*", kGroupLabels}}},
        {"labels of groups, the groups alone",
         "mantel",
         {},
         "GROUP_LEVEL\nPAIRWISE_FST\n",
         {},
         {"pellistrad"},
         {},
         {{"\\[\\[Structure\\]\\][\\s\\S]*", kGroupLabels}},
         "",
         number,
         kGroupsAgainstX1},
        // One lake a group: the samples' structure cannot carry an AMOVA,
        // while the pass of the groups puts the four in one group and
        // makes the locus-by-locus AMOVA, whose FST the line holds.
        {"locus by locus, a structure of one sample a group",
         "mantel",
         {"TaskNumber=1024", "LocByLocAMOVA=1"},
         "POP_LEVEL GROUP_LEVEL\nGLOBAL_FSTAT\n",
         {"LocByLocAMOVA=1 (AMOVA locus by locus) is skipped for the samples (POP_LEVEL): the "
          "genetic structure ([[Structure]]) cannot carry an AMOVA (see the log)"},
         {},
         {{"gr_FST", number}},
         {{"\\[\\[Structure\\]\\][\\s\\S]*",
           "[[Structure]]\n\t\tStructureName=\"Four\"\n\t\tNbGroups=4\n"
           "\t\tGroup={\"Lake A\"}\n\t\tGroup={\"Lake B\"}\n\t\tGroup={\"Lake C\"}\n"
           "\t\tGroup={\"Lake D\"}\n"}}},
        // Two groups of two lakes: the samples' design has no FST of each
        // sample, the groups' (one group of two) has.
        {"FST of each sample, two groups",
         "mantel",
         {"TaskNumber=512", "HaplAMOVA=1", "PopSpecificFST=1"},
         "POP_LEVEL GROUP_LEVEL\nGLOBAL_FSTAT\n",
         {"PopSpecificFST=1 (FST of each sample) is skipped for the samples (POP_LEVEL): only the "
          "AMOVA of one group without the individual level gives it (see the log)"},
         {},
         {{"gr_FST", number}, {"FST", number}},
         {{"\\[\\[Structure\\]\\][\\s\\S]*",
           "[[Structure]]\n\t\tStructureName=\"Two\"\n\t\tNbGroups=2\n"
           "\t\tGroup={\"Lake A\" \"Lake B\"}\n\t\tGroup={\"Lake C\" \"Lake D\"}\n"}}},
        // The distances that fail are those of the pass of the groups,
        // which the lines name.
        {"distances of the groups",
         nullptr,
         {"TaskNumber=1536", "HaplAMOVA=1", "DistanceMethodAMOVA=1", "ComputeDistanceMatrixAMOVA=1",
          "NumPermutationsAMOVA=0", "NumPermutationsFST=0", pairs, printed},
         "GROUP_LEVEL\nGLOBAL_FSTAT\nPAIRWISE_FST\n",
         {"the Jukes and Cantor distances of groups \"Group2\" and \"Group1\" could not all be "
          "computed: FST and PI between the two groups are NA",
          "the Jukes and Cantor distances between some haplotypes of the groups (GROUP_LEVEL) "
          "could "
          "not be computed: the AMOVA indices are NA"},
         {"samples"},
         {{"gr_FST", na}, {"gr_FST_2_1", na}},
         {},
         kDivergentGroups},
        // Distances that saturate leave FST and PI of their pairs NA, told
        // pair by pair; (δμ)² takes none of them and keeps its value.
        {"saturating distances, (δμ)² kept",
         nullptr,
         {"TaskNumber=1024", "ComputeDeltaMuSqr=1", "DistanceMethodAMOVA=1",
          "ComputeDistanceMatrixAMOVA=1", "NumPermutationsFST=0", pairs, printed},
         "POP_LEVEL\nPAIRWISE_FST\nPAIRWISE_DMUSQR\n",
         {saturated("samples", "B", "A"), saturated("samples", "C", "A"),
          saturated("samples", "C", "B")},
         {},
         {{"FST_2_1", na},
          {"FST_3_1", na},
          {"FST_3_2", na},
          {"DMUSQ_2_1", 0},
          {"DMUSQ_3_1", 0},
          {"DMUSQ_3_2", 0}},
         {},
         kSaturating},
        // The pairs within a group are whole: the comparisons give them
        // whichever bit runs them, the AMOVA's (bit 512, with (δμ)²) or
        // bit 1024's; the pairs across the groups are told.
        {"two groups of saturating distances, bit 1024",
         nullptr,
         divergent(1024),
         "POP_LEVEL GROUP_LEVEL\nPAIRWISE_FST PAIRWISE_PI PAIRWISE_DMUSQR GLOBAL_FSTAT\n",
         across_groups(),
         {},
         {{"gr_FST_2_1", na},
          {"gr_PI_2_1", na},
          {"gr_DMUSQ_2_1", 0},
          {"FST_2_1", kWithinGroupFst},
          {"FST_3_1", na},
          {"FST_3_2", na},
          {"FST_4_1", na},
          {"FST_4_2", na},
          {"FST_4_3", kWithinGroupFst},
          {"PI_2_1", kWithinGroupPi},
          {"PI_4_2", na},
          {"PI_4_3", kWithinGroupPi},
          {"DMUSQ_3_1", 0}},
         {},
         kTwoDivergentGroups},
        {"two groups of saturating distances, bit 512",
         nullptr,
         divergent(512),
         "POP_LEVEL GROUP_LEVEL\nPAIRWISE_FST PAIRWISE_PI PAIRWISE_DMUSQR GLOBAL_FSTAT\n",
         with_amova(across_groups()),
         {},
         {{"gr_FST", na},
          {"gr_FST_2_1", na},
          {"gr_PI_2_1", na},
          {"gr_DMUSQ_2_1", 0},
          {"FST", na},
          {"FCT", na},
          {"FSC", na},
          {"FST_2_1", kWithinGroupFst},
          {"FST_3_1", na},
          {"FST_3_2", na},
          {"FST_4_1", na},
          {"FST_4_2", na},
          {"FST_4_3", kWithinGroupFst},
          {"PI_2_1", kWithinGroupPi},
          {"PI_4_2", na},
          {"PI_4_3", kWithinGroupPi},
          {"DMUSQ_3_1", 0}},
         {},
         kTwoDivergentGroups},
        // The groups A and B are whole in the pass of the groups too.
        {"three groups of saturating distances, bit 512",
         nullptr,
         divergent(512),
         "GROUP_LEVEL\nPAIRWISE_FST PAIRWISE_PI GLOBAL_FSTAT\n",
         {kSomeGroupDistances, saturated("groups", "Group3", "Group1"),
          saturated("groups", "Group3", "Group2")},
         {},
         {{"gr_FST", na},
          {"gr_FST_2_1", kWithinGroupFst},
          {"gr_FST_3_1", na},
          {"gr_FST_3_2", na},
          {"gr_PI_2_1", kWithinGroupPi}},
         {},
         three_divergent_groups()},
        // A matrix that cannot be used gives no FST; (δμ)² uses none of its
        // distances.
        {"unusable matrix, (δμ)² kept, bit 1024",
         nullptr,
         unusable_matrix(1024),
         "POP_LEVEL GROUP_LEVEL\nPAIRWISE_FST PAIRWISE_DMUSQR GLOBAL_FSTAT\n",
         {kMatrixUnused},
         {},
         {{"gr_FST_2_1", na},
          {"gr_DMUSQ_2_1", 12.25},
          {"FST_2_1", na},
          {"FST_3_2", na},
          {"DMUSQ_2_1", 1},
          {"DMUSQ_3_1", 9},
          {"DMUSQ_3_2", 16}},
         {},
         kUnusableMatrix},
        {"unusable matrix, (δμ)² kept, bit 512",
         nullptr,
         unusable_matrix(512),
         "POP_LEVEL GROUP_LEVEL\nPAIRWISE_FST PAIRWISE_DMUSQR GLOBAL_FSTAT\n",
         {kMatrixUnused},
         {},
         {{"gr_FST", na},
          {"gr_FST_2_1", na},
          {"gr_DMUSQ_2_1", 12.25},
          {"FST", na},
          {"FST_2_1", na},
          {"DMUSQ_2_1", 1},
          {"DMUSQ_3_1", 9},
          {"DMUSQ_3_2", 16}},
         {},
         kUnusableMatrix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        if (c.example) {
            test_support::copy_example(c.example, dir.path());
        } else {
            put("p.vxp", c.project);
            put("vxl_run.vxs",
                "TransitionWeight=1\nTranversionWeight=1\nDeletionWeight=1\n"
                "AllowedLevelOfMissingData=0.05\nNumPermMantel=10\n");
        }
        change_settings(c.settings);
        for (const auto& [pattern, text] : c.edits) {
            const std::string project = get(project_name());
            const std::string edited = std::regex_replace(project, std::regex(pattern), text,
                                                          std::regex_constants::format_first_only);
            ASSERT_NE(edited, project) << pattern;
            put(project_name(), edited);
        }
        put("ssdefs.txt", c.ssdefs);
        ASSERT_EQ(run(project_name() + " out.txt 0 1"), 0) << err;
        for (const std::string& line : c.told)
            EXPECT_NE(err.find("pellistrad: " + line + "\n"), std::string::npos) << line << "\n"
                                                                                 << err;
        for (const std::string& text : c.untold)
            EXPECT_EQ(err.find(text), std::string::npos) << text << "\n" << err;
        // Each told once: as many lines as expected, no more.
        EXPECT_EQ(static_cast<size_t>(std::count(err.begin(), err.end(), '\n')), c.told.size())
            << err;
        const auto line = columns();
        for (const Column& col : c.cols) {
            ASSERT_EQ(line.count(col.name), 1u) << col.name << "\n" << get("out.txt");
            if (std::isnan(col.value))
                EXPECT_EQ(line.at(col.name), "NA") << col.name;
            else if (std::isinf(col.value))
                EXPECT_NE(line.at(col.name).find_first_of("0123456789"), std::string::npos)
                    << col.name << " " << line.at(col.name);
            else
                expect_number(line.at(col.name), col.value, col.name);
        }
        // The test ran: its block stands in the result document.
        if (!std::isnan(c.rY1)) {
            const std::string name = project_name();
            const std::string doc = get(name.substr(0, name.size() - 4) + ".res/" +
                                        name.substr(0, name.size() - 4) + ".htm");
            std::smatch m;
            ASSERT_TRUE(std::regex_search(
                doc, m, std::regex("Correlation coefficient \\(rY1\\) *: (\\S+)")))
                << doc;
            if (!std::isinf(c.rY1)) {
                EXPECT_NEAR(std::stod(m[1]), c.rY1, 5e-7);
            }
            if (!c.rY1Of.empty()) {
                std::vector<double> y, x;
                for (const auto& [column, value] : c.rY1Of) {
                    ASSERT_EQ(line.count(column), 1u) << column;
                    y.push_back(std::stod(line.at(column)));
                    x.push_back(value);
                }
                EXPECT_NEAR(std::stod(m[1]), pearson(y, x), 2e-6);
            }
        }
    }
}

}  // namespace
