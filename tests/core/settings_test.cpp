#include "core/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../support/test_support.h"
#include "core/messages.h"
#include "core/profile.h"
#include "core/public.h"

namespace {

class SettingsFile : public ::testing::Test {
protected:
    void write(const std::string& text) { test_support::write_file(file, text); }
    static std::string read(const std::string& p) { return test_support::read_file(p); }
    void load(settings& s) {
        my_string name(file.c_str());
        s.read_settings(name);
    }
    // A reading that took every line as written: nothing logged, no key named.
    static void expect_told_nothing(const test_support::LogCapture& log, settings& s) {
        EXPECT_FALSE(log.has_report()) << log.text();
        EXPECT_TRUE(s.keys_not_read_as_written().empty());
    }
    // A reading that logged `said` with a WARNING `message` and named `key`
    // alone as not read as written.
    static void expect_told(const test_support::LogCapture& log, settings& s,
                            const std::string& said, int message, const std::string& key) {
        EXPECT_TRUE(log.has(said)) << log.text();
        EXPECT_TRUE(log.reported("WARNING", message));
        EXPECT_EQ(s.keys_not_read_as_written(), std::vector<std::string>{key});
    }
    test_support::ScratchDir scratch{"settings"};
    const std::string dir = scratch.path() + "/";
    const std::string file = dir + "vxl_run.vxs";
};

struct IntKey {
    const char* key;
    int settings::*field;
    int value;
};
struct RealKey {
    const char* key;
    double settings::*field;
    double value;
};

// Every written integer key with a value unlike its default.
const IntKey kIntKeys[] = {
    {"TaskNumber", &settings::TaskNumber, 98303},
    {"XMLOutput", &settings::XMLOutput, 0},
    {"zentrock64", &settings::zentrock64, 0},
    {"ComputeSumStatsWithinGroups", &settings::ComputeSumStatsWithinGroups, 1},
    {"InferHaplotypeDefinitionFromDistanceMatrix",
     &settings::InferHaplotypeDefinitionFromDistanceMatrix, 1},
    {"EliminateRedondHaplodefs", &settings::EliminateRedondHaplodefs, 1},
    {"KeepNullDistrib", &settings::KeepNullDistrib, 1},
    {"MakeHWExactTest", &settings::MakeHWExactTest, 1},
    {"HardyWeinbergTestType", &settings::HardyWeinbergTestType, 1},
    {"TypeOfTestHW", &settings::TypeOfTestHW, 2},
    {"MarkovChainStepsHW", &settings::MarkovChainStepsHW, 123456},
    {"MarkovChainDememorisationStepsHW", &settings::MarkovChainDememorisationStepsHW, 2345},
    {"SignificanceLevelHW", &settings::SignificanceLevelHW, 3},
    {"LinkageDisequilibriumTestType", &settings::LinkageDisequilibriumTestType, 4},
    {"MakeExactTestLD", &settings::MakeExactTestLD, 1},
    {"MarkovChainDememorisationStepsLD", &settings::MarkovChainDememorisationStepsLD, 777},
    {"MarkovChainStepsLD", &settings::MarkovChainStepsLD, 8888},
    {"PrintFlagHistogramLD", &settings::PrintFlagHistogramLD, 3},
    {"InitialCondEMLD", &settings::InitialCondEMLD, 6},
    {"ComputeDvalues", &settings::ComputeDvalues, 1},
    {"ComputeStandardDiversityIndices", &settings::ComputeStandardDiversityIndices, 1},
    {"DistanceMethod", &settings::DistanceMethod, 5},
    {"ComputeTheta", &settings::ComputeTheta, 15},
    {"PrintHaplDistMat", &settings::PrintHaplDistMat, 1},
    {"PrintMinSpannNetworkPop", &settings::PrintMinSpannNetworkPop, 1},
    {"ComputePopSFS", &settings::ComputePopSFS, 1},
    {"ComputeJointSFS", &settings::ComputeJointSFS, 1},
    {"ComputeMultiSFS", &settings::ComputeMultiSFS, 1},
    {"NumBootSFS", &settings::NumBootSFS, 17},
    {"MismatchDistanceMethod", &settings::MismatchDistanceMethod, 2},
    {"NumBootExpDem", &settings::NumBootExpDem, 250},
    {"MismatchSpatialExpNumParams", &settings::MismatchSpatialExpNumParams, 3},
    {"ComputeAllHaplotypesEM", &settings::ComputeAllHaplotypesEM, 1},
    {"ComputeAllAllelesEM", &settings::ComputeAllAllelesEM, 1},
    {"InitialConditionsEM", &settings::InitialConditionsEM, 51},
    {"MaximumNumOfIterationsEM", &settings::MaximumNumOfIterationsEM, 1500},
    {"RecessiveAllelesEM", &settings::RecessiveAllelesEM, 1},
    {"CompactHaplotypeDataBaseEM", &settings::CompactHaplotypeDataBaseEM, 1},
    {"NumBootstrapReplicatesEM", &settings::NumBootstrapReplicatesEM, 12},
    {"NumInitCondBootstrapEM", &settings::NumInitCondBootstrapEM, 11},
    {"ComputeAllSubHaplotypesEM", &settings::ComputeAllSubHaplotypesEM, 1},
    {"EMCheckPhenRedundancy", &settings::EMCheckPhenRedundancy, 1},
    {"EMEstimateInbreedingCoeff", &settings::EMEstimateInbreedingCoeff, 1},
    {"EMUseZipper", &settings::EMUseZipper, 1},
    {"EMLociRandOrder", &settings::EMLociRandOrder, 1},
    {"EMNumZipRandOrders", &settings::EMNumZipRandOrders, 9},
    {"GibbsInferGamPhase", &settings::GibbsInferGamPhase, 1},
    {"GibbsBurnIn", &settings::GibbsBurnIn, 4321},
    {"GibbsSamplingInterval", &settings::GibbsSamplingInterval, 321},
    {"GibbsNumSamples", &settings::GibbsNumSamples, 21},
    {"GibbsHetSiteInfluenceZone", &settings::GibbsHetSiteInfluenceZone, -1},
    {"GibbsOutputGamPhase", &settings::GibbsOutputGamPhase, 1},
    {"HaplAMOVA", &settings::HaplAMOVA, 1},
    {"LocByLocAMOVA", &settings::LocByLocAMOVA, 1},
    {"PopSpecificFST", &settings::PopSpecificFST, 1},
    {"PopSpecificFIS", &settings::PopSpecificFIS, 1},
    {"TestSignificanceAMOVA", &settings::TestSignificanceAMOVA, 1},
    {"NumPermutationsAMOVA", &settings::NumPermutationsAMOVA, 16000},
    {"ComputeConventionalFST", &settings::ComputeConventionalFST, 1},
    {"IncludeIndividualLevel", &settings::IncludeIndividualLevel, 1},
    {"ComputeDistanceMatrixAMOVA", &settings::ComputeDistanceMatrixAMOVA, 0},
    {"DistanceMethodAMOVA", &settings::DistanceMethodAMOVA, 6},
    {"PrintDistanceMatrix", &settings::PrintDistanceMatrix, 1},
    {"PrintMinSpannNetworkGlob", &settings::PrintMinSpannNetworkGlob, 1},
    {"TestSignificancePairewiseFST", &settings::TestSignificancePairewiseFST, 1},
    {"NumPermutationsFST", &settings::NumPermutationsFST, 110},
    {"ComputePairwiseFST", &settings::ComputePairwiseFST, 1},
    {"ComputeDeltaMuSqr", &settings::ComputeDeltaMuSqr, 1},
    {"PrintFstVals", &settings::PrintFstVals, 1},
    {"PrintConcestryCoeff", &settings::PrintConcestryCoeff, 1},
    {"PrintSlatkinsDist", &settings::PrintSlatkinsDist, 1},
    {"PrintMissIntermatchs", &settings::PrintMissIntermatchs, 1},
    {"UnequalPopSizeDiv", &settings::UnequalPopSizeDiv, 1},
    {"NumPermutPopDiff", &settings::NumPermutPopDiff, 90000},
    {"NumDememoPopDiff", &settings::NumDememoPopDiff, 9000},
    {"PrintHistoPopDiff", &settings::PrintHistoPopDiff, 0},
    {"DetectSelectedLoci", &settings::DetectSelectedLoci, 1},
    {"UseHierarchicalIslandModel", &settings::UseHierarchicalIslandModel, 1},
    {"NumberOfGroupsForFDist2", &settings::NumberOfGroupsForFDist2, 7},
    {"NumberOfDemesForFDist2", &settings::NumberOfDemesForFDist2, 70},
    {"NumberOfSimsForFDist2", &settings::NumberOfSimsForFDist2, 30000},
    {"UseSimFileForFDist2", &settings::UseSimFileForFDist2, 1},
    {"IterativeProcForFDist2", &settings::IterativeProcForFDist2, 1},
    {"EwensWattersonHomozygosityTest", &settings::EwensWattersonHomozygosityTest, 1},
    {"NumIterationsNeutralityTests", &settings::NumIterationsNeutralityTests, 1001},
    {"NumSimulFuTest", &settings::NumSimulFuTest, 1002},
    {"NumPermMantel", &settings::NumPermMantel, 1003},
};

// Every written real key; six decimals at most, as "%f" keeps them.
const RealKey kRealKeys[] = {
    {"DeletionWeight", &settings::DeletionWeight, 2.5},
    {"TransitionWeight", &settings::TransitionWeight, 0.75},
    {"TranversionWeight", &settings::TranversionWeight, 3.125},
    {"AllowedLevelOfMissingData", &settings::AllowedLevelOfMissingData, 0.1},
    {"PrecisionOnPValueHW", &settings::PrecisionOnPValueHW, 0.001},
    {"PrecisionOnPValueLD", &settings::PrecisionOnPValueLD, 0.002},
    {"SignificanceLevelLD", &settings::SignificanceLevelLD, 0.01},
    {"GammaAValue", &settings::GammaAValue, 0.35},
    {"MismatchGammaAValue", &settings::MismatchGammaAValue, 0.45},
    {"EpsilonValue", &settings::EpsilonValue, 2.5e-8},
    {"FrequencyThreshold", &settings::FrequencyThreshold, 3.0e-4},
    {"EMInbreedingFixedVal", &settings::EMInbreedingFixedVal, 0.125},
    {"GibbsAlphaInitValue", &settings::GibbsAlphaInitValue, 0.02},
    {"GibbsEpsilonValue", &settings::GibbsEpsilonValue, 0.1},
    {"GibbsGamma", &settings::GibbsGamma, 0.5},
    {"GibbsPercentageOfRecSteps", &settings::GibbsPercentageOfRecSteps, 0.2},
    {"GammaAValueAMOVA", &settings::GammaAValueAMOVA, 0.65},
    {"FSTSignifLevel", &settings::FSTSignifLevel, 0.025},
    {"PrecProbPopDiff", &settings::PrecProbPopDiff, 0.005},
    {"SignLevelPopDiff", &settings::SignLevelPopDiff, 0.04},
    {"TargetHetLowBound", &settings::TargetHetLowBound, 0.1},
    {"TargetHetHighBound", &settings::TargetHetHighBound, 0.9},
    {"MinDafFreq", &settings::MinDafFreq, 0.05},
};

TEST_F(SettingsFile, WrittenFileReadsBackIntoTheSameRecord) {
    settings out;
    for (const IntKey& k : kIntKeys) out.*k.field = k.value;
    for (const RealKey& k : kRealKeys) out.*k.field = k.value;
    out.ComputeAllAlleleFreqs = true;
    out.ComputeMissDataFreq = true;
    out.MismatchDemogExp = true;
    out.MismatchSpatialExp = true;
    out.GameticPhase = 1;     // written as GameticPhaseIsKnown
    out.PrintPopDistMat = 0;  // written from PrintHaplDistMat
    out.SimFileNameForFDist2 = "dir with blanks/sim file.txt";
    my_string name(file.c_str());
    out.print_settings(name);

    settings in;
    in.EMWinSize = 4;  // read-only keys that are not written keep their values
    in.EMInbreedingEachLocus = 5;
    in.EMCompGamPhaseForAllInitConds = 6;
    in.IsFontKnown = 7;  // ... or become 0 among the first 107 keys
    in.NumOfGroups = 8;
    in.DiffusionMode = 9;
    test_support::LogCapture log;
    load(in);
    expect_told_nothing(log, in);  // every written value is a number

    for (const IntKey& k : kIntKeys) EXPECT_EQ(in.*k.field, k.value) << k.key;
    for (const RealKey& k : kRealKeys) EXPECT_NEAR(in.*k.field, k.value, k.value * 1e-9) << k.key;
    EXPECT_TRUE(in.ComputeAllAlleleFreqs);
    EXPECT_TRUE(in.ComputeMissDataFreq);
    EXPECT_TRUE(in.MismatchDemogExp);
    EXPECT_TRUE(in.MismatchSpatialExp);
    EXPECT_EQ(in.GameticPhaseIsKnown, 1);
    EXPECT_EQ(in.PrintPopDistMat, 1);
    EXPECT_STREQ(in.SimFileNameForFDist2.str, "dir with blanks/sim file.txt");
    EXPECT_EQ(in.EMWinSize, 4);
    EXPECT_EQ(in.EMInbreedingEachLocus, 5);
    EXPECT_EQ(in.EMCompGamPhaseForAllInitConds, 6);
    EXPECT_EQ(in.IsFontKnown, 0);
    EXPECT_EQ(in.NumOfGroups, 0);
    EXPECT_EQ(in.DiffusionMode, 0);
    EXPECT_EQ(in.InferGameticPhase, 1);
}

TEST_F(SettingsFile, DefaultRecordWritesTheDocumentedLines) {
    settings s;
    my_string name(file.c_str());
    s.print_settings(name);
    std::istringstream text(read(file));
    std::vector<std::string> keyLines;
    std::string line, last;
    while (std::getline(text, line)) {
        if (!line.empty() && line[0] != '#' && line.find('=') != std::string::npos)
            keyLines.push_back(line);
        last = line;
    }
    ASSERT_EQ(keyLines.size(), 117u);
    EXPECT_EQ(keyLines[0], "TaskNumber=0");
    EXPECT_EQ(keyLines[1], "XMLOutput=1");
    EXPECT_EQ(keyLines[3], "DeletionWeight=1.000000");
    EXPECT_NE(std::find(keyLines.begin(), keyLines.end(), "EpsilonValue=1.000000e-07"),
              keyLines.end());
    EXPECT_EQ(last, "NumPermMantel=1000");
}

// Comment blocks whose exact form matters to a reader of the file: lines
// without "#", a lone blank, an "=" inside a comment, a key line that
// follows its comment at once.
TEST_F(SettingsFile, CommentBlocksKeepTheirExactText) {
    settings s;
    my_string name(file.c_str());
    s.print_settings(name);
    std::istringstream text(read(file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);

    struct Case {
        const char* key;
        std::vector<std::string> before;  // the lines just above the key line
    };
    const Case cases[] = {
        {"TaskNumber",
         {"#EXACT TEST FOR POPULATION DIFERENCES: +8192", "#FU FS TEST: +16384",
          "#GENOTYPE ASSIGNMENT TEST: +32768", "#MANTEL TEST: +65536", ""}},
        {"TranversionWeight", {"DeletionWeight=1.000000", "TransitionWeight=1.000000"}},
        {"GameticPhaseIsKnown",
         {"", "#GameticPhaseIsKnown controls if the gametic phase is assumed to be known,",
          "#or if we deal with unphased genotypic data",
          "#This is an obsolete setting, since it is the value present in the project file that "
          "prevails",
          ""}},
        {"MarkovChainDememorisationStepsHW",
         {"MarkovChainStepsHW=1000000", "",
          "#MarkovChainDememorisationStepsHW controls the number of burnin steps in Markov "
          "<n#chain for HWE exact test",
          ""}},
        {"LinkageDisequilibriumTestType",
         {"", "#-------------------------------------------",
          "#SETTINGS FOR TEST OF LINKAGE DISEQUILIBRIUM",
          "#-------------------------------------------", "",
          "#LinkageDisequilibriumTestType: (OBSOLETE SETTING)"}},
        {"PrintPopDistMat",
         {"PrintHaplDistMat=0", "",
          "#PrintPopDistMat has the same effect as \"PrintHaplDistMat\" above and should have the "
          "same value",
          ""}},
        {"RecessiveAllelesEM",
         {"",
          "#RecessiveAllelesEM controls if recessive alleles are to be considered in homozygotes",
          " "}},
        {"EMNumZipRandOrders",
         {"",
          "#EMNumZipRandOrders specifies how many random orders have to be considered "
          "assuming EMLociRandOrder=1",
          ""}},
        {"HaplAMOVA",
         {"", "#------------------", "#SETTINGS FOR AMOVA", "#------------------", "",
          "#HaplAMOVA controls if the AMOVA computations need to be performed globally,",
          " for all loci at the same time, as for haplotypes", ""}},
        {"NumPermutationsAMOVA",
         {"TestSignificanceAMOVA=0", "",
          "#NumPermutationsAMOVA controls if variance components are tested by permutations, ",
          "#and sets the number of permutations to be performed"}},
        {"NumDememoPopDiff",
         {"NumPermutPopDiff=100000", "",
          "#NumDememoPopDiff is the number of steps in the burnin of the markov chain used for the",
          "", "exact test of popualtion differentiation", ""}},
        {"SimFileNameForFDist2",
         {"", "#SimFileNameForFDist2 is the name of the file containing pre-simulated data", ""}},
    };
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2],
              "             DO NOT EDIT THIS FILE BY HAND UNLESS YOU KNOW EXACTLY WHAT YOU");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string keyLine = std::string(c.key) + "=";
        size_t at = 0;
        while (at < lines.size() && lines[at].compare(0, keyLine.size(), keyLine) != 0) ++at;
        ASSERT_LT(at, lines.size());
        ASSERT_GE(at, c.before.size());
        std::vector<std::string> got(lines.begin() + static_cast<long>(at - c.before.size()),
                                     lines.begin() + static_cast<long>(at));
        EXPECT_EQ(got, c.before);
    }
    // The literature reference of the selection test may not offer a value.
    const std::string ref = "#DetectSelectedLoci controls if the ";
    auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.compare(0, ref.size(), ref) == 0;
    });
    ASSERT_NE(it, lines.end());
    EXPECT_EQ(it->find('='), std::string::npos);
    const std::string tail = " test of selection (FDIST2) will be performed";
    ASSERT_GT(it->size(), ref.size() + tail.size());
    EXPECT_EQ(it->substr(it->size() - tail.size()), tail);
}

TEST_F(SettingsFile, ReaderRules) {
    std::string filler;
    for (int i = 0; i < 1999; ++i) filler += "nothing to see\n";
    // A key line whose "=" stands at position pos (from 0).
    auto eqAt = [](const char* key, size_t pos, const char* value) {
        std::string l = key;
        l.append(pos - l.size(), ' ');
        return l + "=" + value + "\n";
    };
    struct Case {
        const char* what;
        std::string text;
        void (*check)(const settings&);
    };
    const Case cases[] = {
        {"a lone key: the first 107 others become 0, the later ones stay", "TaskNumber=515\n",
         [](const settings& s) {
             EXPECT_EQ(s.TaskNumber, 515);
             EXPECT_EQ(s.XMLOutput, 0);
             EXPECT_EQ(s.NumPermutationsAMOVA, 0);
             EXPECT_DOUBLE_EQ(s.EpsilonValue, 0.0);
             EXPECT_EQ(s.GibbsBurnIn, 100000);
             EXPECT_DOUBLE_EQ(s.GibbsAlphaInitValue, 0.01);
             EXPECT_EQ(s.InferGameticPhase, 0);
         }},
        {"a comment line names no key", "# see DistanceMethod=2\nDistanceMethod=3\n",
         [](const settings& s) { EXPECT_EQ(s.DistanceMethod, 3); }},
        {"lines without = or with an empty value are passed over",
         "TaskNumber 4\nTaskNumber=\nTaskNumber=7\n",
         [](const settings& s) { EXPECT_EQ(s.TaskNumber, 7); }},
        {"a longer key's line gives the longer key only",
         "MismatchGammaAValue=0.5\nGammaAValue=0.25\nDistanceMethodAMOVA=4\nDistanceMethod=1\n"
         "MismatchSpatialExpNumParams=3\nMismatchSpatialExp=0\nGibbsEpsilonValue=0.2\n"
         "EpsilonValue=1e-6\nMismatchDistanceMethod=2\n",
         [](const settings& s) {
             EXPECT_DOUBLE_EQ(s.GammaAValue, 0.25);
             EXPECT_DOUBLE_EQ(s.MismatchGammaAValue, 0.5);
             EXPECT_EQ(s.DistanceMethod, 1);
             EXPECT_EQ(s.DistanceMethodAMOVA, 4);
             EXPECT_EQ(s.MismatchDistanceMethod, 2);
             EXPECT_EQ(s.MismatchSpatialExpNumParams, 3);
             EXPECT_FALSE(s.MismatchSpatialExp);
             EXPECT_DOUBLE_EQ(s.GibbsEpsilonValue, 0.2);
             EXPECT_DOUBLE_EQ(s.EpsilonValue, 1e-6);
         }},
        {"a longer key alone leaves the shorter one missing",
         "MismatchGammaAValue=0.5\nDistanceMethodAMOVA=4\n",
         [](const settings& s) {
             EXPECT_DOUBLE_EQ(s.GammaAValue, 0.0);
             EXPECT_EQ(s.DistanceMethod, 0);
         }},
        {"blanks around the key", " \tTaskNumber \t=5\n",
         [](const settings& s) { EXPECT_EQ(s.TaskNumber, 5); }},
        // Blanks before the "=" move it past any column: the value is read whole.
        {"= at position 99", eqAt("TransitionWeight", 99, "1"),
         [](const settings& s) { EXPECT_DOUBLE_EQ(s.TransitionWeight, 1.0); }},
        {"= at position 97", eqAt("NumSimulFuTest", 97, "500"),
         [](const settings& s) { EXPECT_EQ(s.NumSimulFuTest, 500); }},
        {"= at position 98", eqAt("NumSimulFuTest", 98, "500"),
         [](const settings& s) { EXPECT_EQ(s.NumSimulFuTest, 500); }},
        {"a value past position 100", "NumSimulFuTest=" + std::string(90, ' ') + "500\n",
         [](const settings& s) { EXPECT_EQ(s.NumSimulFuTest, 500); }},
        {"a non-empty PrintPopDistMat overrides PrintHaplDistMat",
         "PrintHaplDistMat=1\nPrintPopDistMat=0\n",
         [](const settings& s) {
             EXPECT_EQ(s.PrintHaplDistMat, 0);
             EXPECT_EQ(s.PrintPopDistMat, 0);
         }},
        {"an empty PrintPopDistMat does not", "PrintHaplDistMat=1\nPrintPopDistMat=\n",
         [](const settings& s) { EXPECT_EQ(s.PrintHaplDistMat, 1); }},
        {"EMEstimHaplFreqs sets ComputeAllHaplotypesEM",
         "ComputeAllHaplotypesEM=0\nEMEstimHaplFreqs=1\n",
         [](const settings& s) {
             EXPECT_EQ(s.ComputeAllHaplotypesEM, 1);
             EXPECT_EQ(s.InferGameticPhase, 1);
         }},
        {"the Gibbs sampler alone also infers phases", "GibbsInferGamPhase=1\n",
         [](const settings& s) { EXPECT_EQ(s.InferGameticPhase, 1); }},
        {"reals, flags and the system's number rules",
         "PrecProbPopDiff=0.05\nComputeAllAlleleFreqs=5\nMismatchDemogExp=0\nTaskNumber=1,024\n",
         [](const settings& s) {
             EXPECT_DOUBLE_EQ(s.PrecProbPopDiff, 0.05);
             EXPECT_TRUE(s.ComputeAllAlleleFreqs);
             EXPECT_FALSE(s.MismatchDemogExp);
             EXPECT_EQ(s.TaskNumber, 1024);
         }},
        {"line 2000 is read", filler + "TaskNumber=9\n",
         [](const settings& s) { EXPECT_EQ(s.TaskNumber, 9); }},
        {"line 2001 is not", filler + "x\nTaskNumber=9\n",
         [](const settings& s) { EXPECT_EQ(s.TaskNumber, 0); }},
        {"Windows line ends", "SimFileNameForFDist2=a b.txt\r\nTaskNumber=3\r\n",
         [](const settings& s) {
             EXPECT_STREQ(s.SimFileNameForFDist2.str, "a b.txt");
             EXPECT_EQ(s.TaskNumber, 3);
         }},
        {"a long file name", "SimFileNameForFDist2=" + std::string(500, 'f') + "\n",
         [](const settings& s) { EXPECT_EQ(s.SimFileNameForFDist2.length, 500); }},
        {"a last line without its line feed", "XMLOutput=1\nTaskNumber=12",
         [](const settings& s) { EXPECT_EQ(s.TaskNumber, 12); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.text);
        settings s;
        load(s);
        c.check(s);
    }
}

// Every form a value is written in, as one line of a settings file: the field
// it gives and what the log says. A number reads as its value (also an integer
// key's whole number in e-notation); any other text keeps the lenient reading
// with a WARNING naming the key, the text and the value used; a number past
// the double range, and for an integer key a number that is not whole, a
// whole number beyond the int range or a negative count, is refused with an
// ERROR and reads as a key the file does not give (0 among the first 107
// keys).
TEST_F(SettingsFile, NumberFormsAndRefusals) {
    enum Report { kNone, kWarning, kError, kBoth };
    struct Case {
        const char* line;
        int settings::*ip;  // the field read (one of ip and dp)
        double settings::*dp;
        double expected;
        Report report;
    } const cases[] = {
        // clang-format off
        // As the settings writer, the examples and the documents write them.
        {"EpsilonValue=1.000000e-07", nullptr, &settings::EpsilonValue, 1e-7, kNone},
        {"EpsilonValue=0.0000001", nullptr, &settings::EpsilonValue, 1e-7, kNone},
        {"SignLevelPopDiff=0.050000", nullptr, &settings::SignLevelPopDiff, 0.05, kNone},
        {"SignLevelPopDiff=.05", nullptr, &settings::SignLevelPopDiff, 0.05, kNone},
        {"NumPermutPopDiff=100000", &settings::NumPermutPopDiff, nullptr, 100000, kNone},
        {"TaskNumber= 515 ", &settings::TaskNumber, nullptr, 515, kNone},
        {"GibbsHetSiteInfluenceZone=-1", &settings::GibbsHetSiteInfluenceZone, nullptr, -1, kNone},
        {"TaskNumber=-2147483648", &settings::TaskNumber, nullptr, INT_MIN, kNone},
        {"NumPermMantel=2147483647", &settings::NumPermMantel, nullptr, INT_MAX, kNone},
        {"NumPermutPopDiff=0", &settings::NumPermutPopDiff, nullptr, 0, kNone},
        // e-notation, E, D, and whole numbers written as decimals.
        {"EpsilonValue=1e-7", nullptr, &settings::EpsilonValue, 1e-7, kNone},
        {"FrequencyThreshold=1e-5", nullptr, &settings::FrequencyThreshold, 1e-5, kNone},
        {"EpsilonValue=1.0E-7", nullptr, &settings::EpsilonValue, 1e-7, kNone},
        {"GammaAValue=2e-3", nullptr, &settings::GammaAValue, 0.002, kNone},
        {"GammaAValue=2.5D-1", nullptr, &settings::GammaAValue, 0.25, kNone},
        {"GammaAValue=+5E+1", nullptr, &settings::GammaAValue, 50.0, kNone},
        {"NumSimulFuTest=1e3", &settings::NumSimulFuTest, nullptr, 1000, kNone},
        {"NumPermutationsAMOVA=1.6E4", &settings::NumPermutationsAMOVA, nullptr, 16000, kNone},
        {"NumPermMantel=1000.0", &settings::NumPermMantel, nullptr, 1000, kNone},
        {"NumPermMantel=25000e-1", &settings::NumPermMantel, nullptr, 2500, kNone},
        {"GammaAValue=1.7976931348623157e308", nullptr, &settings::GammaAValue, DBL_MAX, kNone},
        // Too small for a double: the nearest one is read, with a WARNING.
        {"GammaAValue=1e-400", nullptr, &settings::GammaAValue, 0.0, kWarning},
        {"GammaAValue=1e-310", nullptr, &settings::GammaAValue, 1e-310, kWarning},
        {"GammaAValue=0.000", nullptr, &settings::GammaAValue, 0.0, kNone},
        // A number key sets a comment aside: "#" and all after it.
        {"GammaAValue=0.5 # shape", nullptr, &settings::GammaAValue, 0.5, kNone},
        {"TaskNumber=1027 # 1+2+1024", &settings::TaskNumber, nullptr, 1027, kNone},
        {"TaskNumber=3 # 1+2", &settings::TaskNumber, nullptr, 3, kNone},
        {"NumPermutationsFST=100 # 16/12/2026", &settings::NumPermutationsFST, nullptr, 100, kNone},
        {"NumPermutationsAMOVA=10000000000 # ten billion", &settings::NumPermutationsAMOVA, nullptr,
         0, kError},
        // Not numbers: the lenient reading, and a WARNING.
        {"TaskNumber=3 x 1+2", &settings::TaskNumber, nullptr, 312, kWarning},
        {"TaskNumber=abc", &settings::TaskNumber, nullptr, 0, kWarning},
        {"TaskNumber=2147483647x", &settings::TaskNumber, nullptr, INT_MAX, kWarning},
        {"TaskNumber=-2147483648x", &settings::TaskNumber, nullptr, INT_MIN, kWarning},
        {"TaskNumber=0000000000000000000000001x", &settings::TaskNumber, nullptr, 1, kWarning},
        {"GammaAValue=x2147483647.5", nullptr, &settings::GammaAValue, 2147483647.5, kWarning},
        {"GammaAValue=1.5 2", nullptr, &settings::GammaAValue, 1.52, kWarning},
        {"GammaAValue=abc", nullptr, &settings::GammaAValue, 0.0, kWarning},
        // Refused: past the double range.
        {"GammaAValue=1e999", nullptr, &settings::GammaAValue, 0.0, kError},
        {"GammaAValue=-1.8e308", nullptr, &settings::GammaAValue, 0.0, kError},
        {"NumPermutationsAMOVA=1e400", &settings::NumPermutationsAMOVA, nullptr, 0, kError},
        // Refused: a number that is not whole, for an integer key.
        {"DistanceMethod=12.7", &settings::DistanceMethod, nullptr, 0, kError},
        {"NumSimulFuTest=1e-3", &settings::NumSimulFuTest, nullptr, 0, kError},
        {"NumPermutationsAMOVA=1e-7", &settings::NumPermutationsAMOVA, nullptr, 0, kError},
        {"NumPermutationsAMOVA=2.5d-3", &settings::NumPermutationsAMOVA, nullptr, 0, kError},
        {"NumPermMantel=0.5", &settings::NumPermMantel, nullptr, 0, kError},
        {"GibbsBurnIn=2.5", &settings::GibbsBurnIn, nullptr, 100000, kError},  // kept: key 119
        // Refused: beyond the int range, or a negative count.
        {"NumPermutPopDiff=2147483648", &settings::NumPermutPopDiff, nullptr, 0, kError},
        {"NumPermutPopDiff=4294967295", &settings::NumPermutPopDiff, nullptr, 0, kError},
        {"NumPermutPopDiff=-1", &settings::NumPermutPopDiff, nullptr, 0, kError},
        {"NumPermutPopDiff=1e10", &settings::NumPermutPopDiff, nullptr, 0, kError},
        {"TaskNumber=-2147483649", &settings::TaskNumber, nullptr, 0, kError},
        {"NumPermutPopDiff=-5 steps", &settings::NumPermutPopDiff, nullptr, 0, kBoth},
        {"GibbsBurnIn=-5", &settings::GibbsBurnIn, nullptr, 100000, kError},  // kept: key 119
        // Refused, never wrapped: digits that the lenient reading would wrap
        // past 2^31 (4294967297 = 2^32 + 1 wraps to 1).
        {"NumSimulFuTest=4294967297x", &settings::NumSimulFuTest, nullptr, 0, kError},
        {"TaskNumber=2147483648x", &settings::TaskNumber, nullptr, 0, kError},
        {"TaskNumber=1 2 3 4 5 6 7 8 9 0 1", &settings::TaskNumber, nullptr, 0, kError},
        {"GammaAValue=4294967296.5x", nullptr, &settings::GammaAValue, 0.0, kError},
        {"GammaAValue=0.12345678901x", nullptr, &settings::GammaAValue, 0.0, kError},
        // Refused: outside the values the key means.
        {"GammaAValue=-0.5", nullptr, &settings::GammaAValue, 0.0, kError},
        {"GammaAValueAMOVA=-1", nullptr, &settings::GammaAValueAMOVA, 0.0, kError},
        {"MismatchGammaAValue=-1e-9", nullptr, &settings::MismatchGammaAValue, 0.0, kError},
        {"GammaAValue=0", nullptr, &settings::GammaAValue, 0.0, kNone},  // equal rates
        {"TransitionWeight=-1", nullptr, &settings::TransitionWeight, 0.0, kError},
        {"TranversionWeight=-0.5", nullptr, &settings::TranversionWeight, 0.0, kError},
        {"DeletionWeight=-2", nullptr, &settings::DeletionWeight, 0.0, kError},
        {"TransitionWeight=2.5", nullptr, &settings::TransitionWeight, 2.5, kNone},
        {"AllowedLevelOfMissingData=1", nullptr, &settings::AllowedLevelOfMissingData, 1.0, kNone},
        {"AllowedLevelOfMissingData=1.5", nullptr, &settings::AllowedLevelOfMissingData, 0.0,
         kError},
        {"AllowedLevelOfMissingData=-0.05", nullptr, &settings::AllowedLevelOfMissingData, 0.0,
         kError},
        // The lenient reading 5 is no proportion.
        {"AllowedLevelOfMissingData=0,05", nullptr, &settings::AllowedLevelOfMissingData, 0.0,
         kBoth},
        {"SignificanceLevelLD=1.01", nullptr, &settings::SignificanceLevelLD, 0.0, kError},
        {"FSTSignifLevel=-0.01", nullptr, &settings::FSTSignifLevel, 0.0, kError},
        {"SignLevelPopDiff=2", nullptr, &settings::SignLevelPopDiff, 0.0, kError},
        {"FrequencyThreshold=1.5", nullptr, &settings::FrequencyThreshold, 0.0, kError},
        {"TargetHetLowBound=-0.1", nullptr, &settings::TargetHetLowBound, 0.0, kError},
        {"TargetHetHighBound=1.1", nullptr, &settings::TargetHetHighBound, 0.0, kError},
        {"MinDafFreq=1.5", nullptr, &settings::MinDafFreq, 0.0, kError},
        {"GibbsPercentageOfRecSteps=2", nullptr, &settings::GibbsPercentageOfRecSteps, 0.0,
         kError},  // kept: key 126, whose usual value is 0
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write(std::string(c.line) + "\n");
        test_support::LogCapture log;
        settings s;
        load(s);
        if (c.ip)
            EXPECT_EQ(s.*c.ip, static_cast<int>(c.expected));
        else
            EXPECT_EQ(s.*c.dp, c.expected);
        const bool warned = log.reported("WARNING", kMsgInvalidKeywordValue);
        const bool refused = log.reported("ERROR", kMsgInvalidKeywordValue);
        EXPECT_EQ(warned, c.report == kWarning || c.report == kBoth) << log.text();
        EXPECT_EQ(refused, c.report == kError || c.report == kBoth) << log.text();
        EXPECT_EQ(log.count(" #["), c.report == kNone   ? 0
                                    : c.report == kBoth ? 2
                                                        : 1)
            << log.text();
        // The key, once, among those the run tells were not read as written.
        const std::string key = std::string(c.line).substr(0, std::strcspn(c.line, "="));
        EXPECT_EQ(s.keys_not_read_as_written(),
                  c.report == kNone ? std::vector<std::string>{} : std::vector<std::string>{key});
    }
}

// The detail line before each report names the key, the text and the value used.
TEST_F(SettingsFile, ReportsNameKeyTextAndValue) {
    write(
        "TaskNumber=3 x 1+2\nGammaAValue=1.5 2\nNumPermutPopDiff=-1\nNumPermMantel=4294967295\n"
        "GammaAValueAMOVA=-0.5\nNumIterationsNeutralityTests=4294967297x\n"
        "NumSimulFuTest=2.5d-3\nMinDafFreq=1e999\nSignLevelPopDiff=0.0\x9b"
        "5\x1bx\nNumPermutationsAMOVA=10000000000 # ten billion\nGibbsGamma=" +
        std::string(70, 'x') + "\n");
    test_support::LogCapture log;
    settings s;
    load(s);
    EXPECT_TRUE(log.has("\tTaskNumber=\"3 x 1+2\" is not a number; the value used is 312\n"))
        << log.text();
    EXPECT_TRUE(log.has(
        "\tGammaAValueAMOVA=\"-0.5\" is outside the values of the key (a gamma shape: 0 "
        "(equal rates) or more); refused, the key is read as one the file does not give\n"));
    EXPECT_TRUE(
        log.has("\tNumIterationsNeutralityTests=\"4294967297x\" is not a number, and its digits "
                "pass the whole numbers a setting holds (-2147483648 to 2147483647); refused"));
    EXPECT_TRUE(log.has("\tGammaAValue=\"1.5 2\" is not a number; the value used is 1.52\n"));
    EXPECT_TRUE(log.has("\tNumPermutPopDiff=\"-1\" is a negative count; refused"));
    EXPECT_TRUE(log.has("\tNumPermMantel=\"4294967295\" is beyond the whole numbers"));
    EXPECT_TRUE(
        log.has("\tNumSimulFuTest=\"2.5d-3\" is not a whole number; refused, the key is "
                "read as one the file does not give\n"));
    EXPECT_TRUE(log.has("\tMinDafFreq=\"1e999\" is beyond the real numbers a setting holds"));
    // A comment set aside takes the blanks before it along.
    EXPECT_TRUE(log.has("\tNumPermutationsAMOVA=\"10000000000\" is beyond the whole numbers"))
        << log.text();
    // Control and non-ASCII bytes escaped; a long text cut. (Every byte
    // after the "." but a blank is a place: 5 in the fifth place.)
    EXPECT_TRUE(log.has(
        "\tSignLevelPopDiff=\"0.0\\x9b5\\x1bx\" is not a number; the value used is 5e-05\n"))
        << log.text();
    EXPECT_TRUE(log.has("\tGibbsGamma=\"" + std::string(64, 'x') +
                        "...\" is not a number; the value used is 0\n"));
}

// A line with a value that names no key is read by nobody: a WARNING names
// its key as written (escaped), its line and the known key nearest to it.
// Comment lines and lines without a value are no such line; a line that
// holds a known key inside a longer one is.
TEST_F(SettingsFile, UnknownKeysNameTheNearestKey) {
    struct Case {
        const char* line;
        const char* shown;    // the key as the log names it; null: no report
        const char* nearest;  // the known key it names; null: none
    } const cases[] = {
        // clang-format off
        {"TransitonWeight=1", "TransitonWeight", "TransitionWeight"},
        {"transitionweight=1", "transitionweight", "TransitionWeight"},  // case counts
        {"  NumPermutationAMOVA = 10 ", "NumPermutationAMOVA", "NumPermutationsAMOVA"},
        {"GibsBurnIn=5", "GibsBurnIn", "GibbsBurnIn"},
        {"PrintPopDistMatrix=1", "PrintPopDistMatrix", "PrintPopDistMat"},
        {"XTaskNumberX=3", "XTaskNumberX", "TaskNumber"},
        {"DistanceMethodAmova=1", "DistanceMethodAmova", "DistanceMethodAMOVA"},
        {"Transitionweight=1", "Transitionweight", "TransitionWeight"},
        // Nothing within a third of its length: named alone.
        {"FooBar=2", "FooBar", nullptr},
        {"ZZZZNumber=1", "ZZZZNumber", nullptr},  // 4 from TaskNumber, 10 / 3 = 3 allowed
        // Control, non-ASCII bytes and the backslash escaped.
        {"Task\x85Number=1", "Task\\x85Number", "TaskNumber"},
        {"Gibbs\xc3\xa9" "BurnIn=5", "Gibbs\\xc3\\xa9BurnIn", "GibbsBurnIn"},
        {"Task\x1bNumber=1", "Task\\x1bNumber", "TaskNumber"},
        {"Task\\Number=1", "Task\\\\Number", "TaskNumber"},
        {"# TransitonWeight=1", nullptr, nullptr},
        {"TransitonWeight=", nullptr, nullptr},
        {"= 5", nullptr, nullptr},
        {"[Setting for Calculations]", nullptr, nullptr},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write(std::string("TaskNumber=1\n") + c.line + "\n");
        test_support::LogCapture log;
        settings s;
        load(s);
        EXPECT_EQ(s.TaskNumber, 1);
        EXPECT_EQ(s.DistanceMethod, 0);
        EXPECT_EQ(s.PrintPopDistMat, 0);
        if (c.shown == nullptr) {
            expect_told_nothing(log, s);
            continue;
        }
        EXPECT_TRUE(
            log.has(std::string("\t") + c.shown + " (line 2) is a key that no analysis reads" +
                    (c.nearest ? std::string("; the nearest key is ") + c.nearest : "") + "\n"))
            << log.text();
        EXPECT_TRUE(log.reported("WARNING", kMsgUnknownSettingsKeyword));
        EXPECT_EQ(log.count(" #["), 1);
        EXPECT_EQ(s.keys_not_read_as_written(), std::vector<std::string>{c.shown});
    }

    // Every key not read as written, once: the unknown ones in file order,
    // then the values in the reader's order; the misspelt key's true one
    // reads as missing.
    write(
        "TransitonWeight=1\nNumPermutationsAMOVA=-1\nFooBar=2\nTransitonWeight=2\n"
        "AllowedLevelOfMissingData=0,05\n");
    test_support::LogCapture log;
    settings s;
    load(s);
    EXPECT_EQ(s.keys_not_read_as_written(),
              (std::vector<std::string>{"TransitonWeight", "FooBar", "AllowedLevelOfMissingData",
                                        "NumPermutationsAMOVA"}));
    EXPECT_EQ(s.TransitionWeight, 0.0);
    EXPECT_EQ(log.count(" #[WARNING"), 3);
    // The negative count, and 0,05 read as 5, no proportion.
    EXPECT_EQ(log.count(" #[ERROR"), 2);
}

// The nearest key by the plain search: the whole table of edit distances,
// case aside, every key of the table tried. The table is filled in `d`
// (rows of length n + 1, as many as it needs), kept between calls: the
// sanitizers make a fresh allocation per key and row the slow part.
const char* plain_nearest_key(const std::string& written, const std::vector<const char*>& keys,
                              std::vector<size_t>& d) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const char* nearest = nullptr;
    size_t best = written.size() / 3 + 1;
    for (const char* key : keys) {
        const size_t n = std::strlen(key), w = n + 1;
        d.resize(std::max(d.size(), (written.size() + 1) * w));
        for (size_t i = 0; i <= written.size(); ++i) d[i * w] = i;
        for (size_t j = 0; j <= n; ++j) d[j] = j;
        for (size_t i = 1; i <= written.size(); ++i)
            for (size_t j = 1; j <= n; ++j)
                d[i * w + j] = std::min({d[(i - 1) * w + j] + 1, d[i * w + j - 1] + 1,
                                         d[(i - 1) * w + j - 1] +
                                             (lower(written[i - 1]) == lower(key[j - 1]) ? 0 : 1)});
        if (d[written.size() * w + n] < best) {
            best = d[written.size() * w + n];
            nearest = key;
        }
    }
    return nearest;
}

// The search that stops early names the key the plain search names: keys of
// the table mistyped by up to a few edits, and random keys of every length.
TEST(SettingsNearestKey, SameAsThePlainSearch) {
    struct Case {
        const char* written;
        const char* nearest;  // by hand; null: none near
    } const cases[] = {
        {"Transitionweight", "TransitionWeight"},        // case aside: 0 edits
        {"DistanceMethodAmova", "DistanceMethodAMOVA"},  // 0
        {"TransitonWeight", "TransitionWeight"},         // 1 of 15 / 3 = 5 allowed
        {"ZZZkNumber", "TaskNumber"},                    // 3 of 10 / 3 = 3
        {"ZZZZNumber", nullptr},                         // 4 of 3
        {"Tsk", nullptr},                                // 7 of 1
        {"", nullptr},
        {"GammaValue", "GammaAValue"},  // 1 of 3; MismatchGammaAValue is 9
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const char* got = nearest_settings_key(c.written);
        EXPECT_STREQ(got ? got : "(none)", c.nearest ? c.nearest : "(none)");
    }
    std::mt19937 rng(54);
    const std::vector<const char*> keys = settings_keys();
    std::vector<size_t> table;
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    for (int round = 0; round < 4000; ++round) {
        std::string written;
        if (round % 2 == 0) {
            // A key of the table with a few random edits.
            written = keys[rng() % keys.size()];
            for (int e = static_cast<int>(rng() % 6); e > 0; --e) {
                const size_t at = written.empty() ? 0 : rng() % written.size();
                const char letter = letters[rng() % letters.size()];
                switch (rng() % 3) {
                case 0: written.insert(at, 1, letter); break;
                case 1:
                    if (!written.empty()) written.erase(at, 1);
                    break;
                default:
                    if (!written.empty()) written[at] = letter;
                }
            }
        } else {
            for (size_t n = rng() % 70; n > 0; --n) written += letters[rng() % letters.size()];
        }
        const char* fast = nearest_settings_key(written);
        const char* plain = plain_nearest_key(written, keys, table);
        ASSERT_STREQ(fast ? fast : "(none)", plain ? plain : "(none)") << written;
    }
}

// A key given on two lines: the first holds, and a WARNING names the key and
// both lines. Lines that offer no value, and comments, give no key.
TEST_F(SettingsFile, RepeatedKeysKeepTheFirstLine) {
    struct Case {
        const char* text;
        int task;            // TaskNumber read
        const char* logged;  // null: no report
        const char* named;
    } const cases[] = {
        // clang-format off
        {"TaskNumber=3\nTaskNumber=5\n", 3,
         "\tTaskNumber is given on line 1 and again on line 2: line 1 is read\n",
         "TaskNumber (again on line 2)"},
        {"TaskNumber=3\n#\nTaskNumber=5\n TaskNumber = 3\n", 3,
         "\tTaskNumber is given on line 1 and again on lines 3 and 4: line 1 is read\n",
         "TaskNumber (again on lines 3 and 4)"},
        {"TaskNumber=\nTaskNumber=5\n", 5, nullptr, nullptr},
        // Blanks only, or a comment only, is no value either.
        {"TaskNumber=   \nTaskNumber=5\n", 5, nullptr, nullptr},
        {"TaskNumber= \t \r\nTaskNumber=5\n", 5, nullptr, nullptr},
        {"TaskNumber= # none yet\nTaskNumber=5\n", 5, nullptr, nullptr},
        {"#TaskNumber=2\nTaskNumber=5\n", 5, nullptr, nullptr},
        {"TaskNumberX=2\nTaskNumber=5\n", 5,
         "\tTaskNumberX (line 1) is a key that no analysis reads", "TaskNumberX"},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write(c.text);
        test_support::LogCapture log;
        settings s;
        load(s);
        EXPECT_EQ(s.TaskNumber, c.task);
        if (c.logged == nullptr) {
            expect_told_nothing(log, s);
            continue;
        }
        EXPECT_TRUE(log.has(c.logged)) << log.text();
        EXPECT_EQ(log.count(" #[WARNING"), 1);
        EXPECT_EQ(s.keys_not_read_as_written(), std::vector<std::string>{c.named});
    }
    write("GammaAValue=0.5\nTaskNumber=1\nGammaAValue=0.25\nTaskNumber=2\n");
    test_support::LogCapture log;
    settings s;
    load(s);
    EXPECT_EQ(s.GammaAValue, 0.5);
    EXPECT_TRUE(log.reported("WARNING", kMsgSettingsKeyRepeated));
    EXPECT_EQ(s.keys_not_read_as_written(),
              (std::vector<std::string>{"GammaAValue (again on line 3)",
                                        "TaskNumber (again on line 4)"}));
}

// A line without "=" that is no comment, no section header and none of the
// writer's texts gives no value: a WARNING names it and the key nearest to
// its first word, if any; the run names all such lines at once.
TEST_F(SettingsFile, LinesWithoutEqualsAreNamed) {
    struct Case {
        const char* line;
        const char* logged;  // after "\tline 2 "; null: no report
    } const cases[] = {
        // clang-format off
        {"TransitionWeight 1", "\"TransitionWeight 1\" has no \"=\": it gives no value; the nearest "
         "key is TransitionWeight\n"},
        {"TransitionWeight: 1", "\"TransitionWeight: 1\" has no \"=\": it gives no value; the nearest "
         "key is TransitionWeight\n"},
        {"TransitionWeight\t1", "\"TransitionWeight\\x091\" has no \"=\": it gives no value; the "
         "nearest key is TransitionWeight\n"},
        {"  TransitonWeight", "\"  TransitonWeight\" has no \"=\": it gives no value; the nearest key "
         "is TransitionWeight\n"},
        {"my settings for run 5", "\"my settings for run 5\" has no \"=\": it gives no value\n"},
        {"# TransitionWeight 1", nullptr},
        {"  \t", nullptr},
        {"[Setting for Calculations]", nullptr},
        {" [Structure] ", nullptr},
        {"             DO NOT EDIT THIS FILE BY HAND UNLESS YOU KNOW EXACTLY WHAT YOU", nullptr},
        {"exact test of popualtion differentiation", nullptr},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write(std::string("TaskNumber=1\n") + c.line + "\nTransitionWeight=0.5\n");
        test_support::LogCapture log;
        settings s;
        load(s);
        EXPECT_EQ(s.TaskNumber, 1);
        EXPECT_EQ(s.TransitionWeight, 0.5);
        if (c.logged == nullptr) {
            expect_told_nothing(log, s);
            continue;
        }
        expect_told(log, s, std::string("\tline 2 ") + c.logged, kMsgSettingsLineNotRead,
                    "line 2 (no \"=\")");
        EXPECT_EQ(log.count(" #["), 1);
    }
    write("TaskNumber 3\nXMLOutput 0\nTaskNumber=1\n#c\nGammaAValue 0.5\n");
    test_support::LogCapture log;
    settings s;
    load(s);
    EXPECT_EQ(s.TaskNumber, 1);
    EXPECT_EQ(log.count(" #[WARNING"), 3);
    EXPECT_EQ(s.keys_not_read_as_written(),
              std::vector<std::string>{"lines 1, 2 and 5 (no \"=\")"});
}

// A UTF-8 byte-order mark before the first key is set aside; a UTF-16 file
// (either byte order, with its byte-order mark or without) gives no key and
// is named with an ERROR.
TEST_F(SettingsFile, ByteOrderMarksAndUtf16) {
    // The text key keeps its value whole, "#" and blanks included.
    write("\xef\xbb\xbfTaskNumber=3\r\nGammaAValue=0.5\r\nSimFileNameForFDist2=sims #1 \r\n");
    {
        test_support::LogCapture log;
        settings s;
        load(s);
        EXPECT_EQ(s.TaskNumber, 3);
        EXPECT_EQ(s.GammaAValue, 0.5);
        EXPECT_STREQ(s.SimFileNameForFDist2.str, "sims #1 ");
        expect_told_nothing(log, s);
        EXPECT_FALSE(s.file_was_utf16());
    }
    auto utf16 = [](const std::string& text, bool little, bool mark) {
        std::string out;
        if (mark) out += little ? "\xff\xfe" : "\xfe\xff";
        for (char c : text) {
            out += little ? std::string(1, c) + '\0' : std::string(1, '\0') + c;
        }
        return out;
    };
    for (int k = 0; k < 4; ++k) {
        const bool little = k % 2 == 0, mark = k < 2;
        SCOPED_TRACE(std::to_string(k));
        write(utf16("TaskNumber=3\r\n", little, mark));
        test_support::LogCapture log;
        settings s;
        s.GibbsBurnIn = 7;
        load(s);
        EXPECT_TRUE(s.file_was_utf16());
        EXPECT_EQ(s.TaskNumber, 0);
        EXPECT_EQ(s.GibbsBurnIn, 7);
        EXPECT_TRUE(log.has("\" is UTF-16 text: no key is read; save it as UTF-8 or ASCII text\n"))
            << log.text();
        EXPECT_TRUE(log.reported("ERROR", kMsgUtf16File));
    }
}

// The lookup of values in a settings text takes what the reader keeps,
// line for line: here the two keys that switch on the selection scan's
// simulation file.
TEST_F(SettingsFile, TextLookupKeepsWhatTheReaderKeeps) {
    const std::string past(2000, '\n');  // 2000 empty lines: key on line 2001
    std::string utf16 = "\xff\xfe";      // little-endian, with its mark
    for (char ch : std::string("UseSimFileForFDist2=1\nSimFileNameForFDist2=s.txt\n"))
        utf16 += std::string(1, ch) + '\0';
    struct Case {
        const char* what;
        std::string text;
        int use;           // UseSimFileForFDist2 as kept
        const char* file;  // SimFileNameForFDist2 as kept
    } const cases[] = {
        {"empty value first",
         "UseSimFileForFDist2=1\nSimFileNameForFDist2=\nSimFileNameForFDist2=s.txt\n", 1, "s.txt"},
        {"byte-order mark before the first key",
         "\xef\xbb\xbfUseSimFileForFDist2=1\nUseSimFileForFDist2=0\nSimFileNameForFDist2=s.txt\n",
         1, "s.txt"},
        {"keys in lower case", "usesimfileforfdist2=1\nsimfilenameforfdist2=s.txt\n", 0, ""},
        // A number's comment is set aside, a value of blanks is none; the
        // text keeps its blanks, not the CR.
        {"comments and blanks",
         " UseSimFileForFDist2 =  # off\nUseSimFileForFDist2=1 # on\r\nSimFileNameForFDist2=a b "
         "\r\n",
         1, "a b "},
        {"refused value: not whole", "UseSimFileForFDist2=1.5\nSimFileNameForFDist2=s.txt\n", 0,
         "s.txt"},
        {"past line 2000", past + "UseSimFileForFDist2=1\nSimFileNameForFDist2=s.txt\n", 0, ""},
        {"UTF-16", utf16, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.text);
        test_support::LogCapture log;
        settings s;
        load(s);
        EXPECT_EQ(s.UseSimFileForFDist2, c.use);
        EXPECT_STREQ(s.SimFileNameForFDist2.str, c.file);
        const std::vector<std::string> kept =
            settings_text_values(c.text, {"UseSimFileForFDist2", "SimFileNameForFDist2", "NoKey"});
        ASSERT_EQ(kept.size(), 3u);
        EXPECT_EQ(my_atol(kept[0].c_str()), c.use);
        EXPECT_EQ(kept[1], c.file);
        EXPECT_EQ(kept[2], "");
        const SettingsReading reading(c.text);
        EXPECT_EQ(reading.kept_value("UseSimFileForFDist2"), kept[0]);
        EXPECT_EQ(reading.kept_value("SimFileNameForFDist2"), kept[1]);
    }
}

// Lines that may hold a key but are not read are named: a line longer than
// the text type holds (the reading goes on after it) and key lines past line
// 2000. Comment lines are not.
TEST_F(SettingsFile, LinesNotReadAreNamed) {
    const size_t most = static_cast<size_t>(my_string::max_length) - 1;  // 1001099
    // A key line of exactly n characters.
    auto padded = [](const char* keyLine, size_t n) {
        std::string l = keyLine;
        return l + std::string(n - l.size(), ' ');
    };
    std::string filler;
    for (int i = 0; i < 2000; ++i) filler += "# nothing to see\n";
    struct Case {
        const char* what;
        std::string text;
        int task;
        const char* logged;  // null: no report
        const char* named;
    };
    const Case cases[] = {
        {"the longest line", padded("TaskNumber=4", most) + "\r\nXMLOutput=1\n", 4, nullptr,
         nullptr},
        {"one more", padded("TaskNumber=4", most + 1) + "\nXMLOutput=1\n", 0,
         "\tline 1 is longer than 1001099 characters, the most a settings line may hold: it is "
         "not read\n",
         "line 1 (too long)"},
        {"a long comment first", padded("# note", most + 50) + "\nTaskNumber=4\n", 4, nullptr,
         nullptr},
        {"a long line first", "\n" + padded("x=", 2 * most) + "\nTaskNumber=4\n", 4,
         "\tline 2 is longer than", "line 2 (too long)"},
        {"a key past line 2000", filler + "TaskNumber=4\n", 0,
         "\tTaskNumber (line 2001) is past line 2000, the last line read: it is not read\n",
         "TaskNumber (line 2001, past line 2000)"},
        {"an unknown one", filler + "#\nFoo\x85=4\n", 0, "\tFoo\\x85 (line 2002) is past line 2000",
         "Foo\\x85 (line 2002, past line 2000)"},
        {"keys past line 2000", filler + "TaskNumber=4\nXMLOutput=1\nGammaAValue=0\n", 0,
         "\tXMLOutput (line 2002) is past line 2000",
         "TaskNumber (line 2001) and 2 more keys past line 2000"},
        {"comments and empty values past it", "TaskNumber=4\n" + filler + "# TaskNumber=5\nA=\n", 4,
         nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.text);
        test_support::LogCapture log;
        settings s;
        load(s);
        EXPECT_EQ(s.TaskNumber, c.task);
        if (c.logged == nullptr) {
            expect_told_nothing(log, s);
            continue;
        }
        expect_told(log, s, c.logged, kMsgSettingsLineNotRead, c.named);
    }

    // Past 20 lines of a kind, the log counts the others; the console names
    // each kind once.
    std::string text;
    for (int i = 0; i < 22; ++i) text += "x=" + std::string(most, 'x') + "\n";
    write(text + filler + std::string(25, 'y') + "=1\n" + filler);
    test_support::LogCapture log;
    settings s;
    load(s);
    EXPECT_EQ(log.count(" #[WARNING"), 20 + 1);
    EXPECT_TRUE(log.has("\t... and 2 more lines too long to read\n")) << log.text();
    EXPECT_TRUE(log.has("\t" + std::string(25, 'y') + " (line 2023) is past line 2000"));
    EXPECT_EQ(s.keys_not_read_as_written(),
              (std::vector<std::string>{"lines 1, 2, 3, 4, 5, and 17 more (too long)",
                                        std::string(25, 'y') + " (line 2023, past line 2000)"}));
}

// A spatial expansion fit asked with a kind that fits nothing (only 2, 3
// and 4 do) is named; without the fit, any kind is fine.
TEST_F(SettingsFile, SpatialFitOfNoKindIsNamed) {
    struct Case {
        const char* text;
        bool named;
    } const cases[] = {
        {"MismatchSpatialExp=1\nMismatchSpatialExpNumParams=0\n", true},
        {"MismatchSpatialExp=1\n", true},
        {"MismatchSpatialExp=1\nMismatchSpatialExpNumParams=1\n", true},
        {"MismatchSpatialExp=1\nMismatchSpatialExpNumParams=5\n", true},
        {"MismatchSpatialExp=1\nMismatchSpatialExpNumParams=2\n", false},
        {"MismatchSpatialExp=1\nMismatchSpatialExpNumParams=3\n", false},
        {"MismatchSpatialExp=1\nMismatchSpatialExpNumParams=4\n", false},
        {"MismatchSpatialExp=0\nMismatchSpatialExpNumParams=0\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write(c.text);
        test_support::LogCapture log;
        settings s;
        load(s);
        if (!c.named) {
            expect_told_nothing(log, s);
            continue;
        }
        const std::string kind = std::to_string(s.MismatchSpatialExpNumParams);
        expect_told(log, s,
                    "\tMismatchSpatialExp asks for a spatial expansion fit, but "
                    "MismatchSpatialExpNumParams=" +
                        kind + " selects none",
                    kMsgInvalidKeywordValue,
                    "MismatchSpatialExpNumParams (no spatial fit for " + kind + ")");
    }
}

// Weights that are all 0 or missing count no difference between DNA
// sequences: named once the data are known to be DNA, and for DNA alone.
// Each weight left out beside a given one is named on its own, as is the
// missing level of missing data that the analyses 1 and 2 use.
TEST_F(SettingsFile, WeightsThatCountNothingAreNamedForDna) {
    const std::string allZero = "TransitionWeight/TranversionWeight/DeletionWeight (all 0)";
    const std::string level = "AllowedLevelOfMissingData (missing, read as 0)";
    struct Case {
        const char* text;
        int dataType;
        std::vector<std::string> named;
    } const cases[] = {
        {"TaskNumber=1091\n", DNA, {allZero, level}},
        {"TaskNumber=3\nTransitionWeight=0\nTranversionWeight=0.0\nDeletionWeight=0\n",
         DNA,
         {allZero, level}},
        {"TaskNumber=3\nTranversionWeight=1\n",
         DNA,
         {"DeletionWeight (missing, read as 0)", "TransitionWeight (missing, read as 0)", level}},
        {"TaskNumber=3\nDeletionWeight=0.5\n",
         DNA,
         {"TransitionWeight (missing, read as 0)", "TranversionWeight (missing, read as 0)",
          level}},
        {"TaskNumber=3\n", RFLP, {level}},  // RFLP distances count 0/1 differences anyway
        {"TaskNumber=3\n", MICROSAT, {level}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write(c.text);
        test_support::LogCapture log;
        settings s;
        load(s);
        EXPECT_FALSE(log.has_report());
        s.note_data_type(c.dataType);
        s.note_data_type(c.dataType);  // told once
        EXPECT_EQ(s.keys_not_read_as_written(), c.named);
        EXPECT_EQ(log.count(" #["), static_cast<int>(c.named.size()));
        const bool all = c.named.front() == allZero;
        EXPECT_EQ(log.has("\tTransitionWeight, TranversionWeight and DeletionWeight are all 0 "
                          "or missing"),
                  all);
        EXPECT_EQ(log.reported("WARNING", kMsgNoDifferenceCounts), all);
    }
}

// A key left out reads 0. Where 0 is not its usual value and the analyses
// switched on carry it into the statistics line, the log says so and the
// key is named, with the value taken; elsewhere nothing is said. The
// README's first settings file names nothing.
TEST_F(SettingsFile, MissingKeysThatChangeTheLineAreNamed) {
    const std::string readme =
        "TaskNumber=1\nTransitionWeight=1\nTranversionWeight=1\nDeletionWeight=1\n"
        "AllowedLevelOfMissingData=0.05\n";
    struct Case {
        std::string text;
        int dataType;
        std::vector<std::string> named;
        const char* logged;  // of the first key named
    } const cases[] = {
        {readme, DNA, {}, nullptr},
        {readme, STANDARD, {}, nullptr},
        {"TaskNumber=1\n", STANDARD, {}, nullptr},                 // K and H use none of them
        {"TaskNumber=4\nTransitionWeight=1\n", DNA, {}, nullptr},  // the mismatch gives no column
        {"TaskNumber=1\nTransitionWeight=1\nTranversionWeight=1\nDeletionWeight=1\n",
         DNA,
         {"AllowedLevelOfMissingData (missing, read as 0)"},
         "\tAllowedLevelOfMissingData is missing from the settings file: it reads 0, not its "
         "usual value 0.05, and the statistics line changes with it\n"},
        // A line with nothing after its "=" gives no value: the key is missing.
        {"TaskNumber=1\nTransitionWeight=\nTranversionWeight=1\nDeletionWeight=1\n"
         "AllowedLevelOfMissingData=0.05\n",
         DNA,
         {"TransitionWeight (missing, read as 0)"},
         "\tTransitionWeight is missing from the settings file: it reads 0, not its usual value "
         "1, and"},
        // The matrix key is not named: the line reads the project's matrix
        // or the computed distances alike.
        {"TaskNumber=1024\nAllowedLevelOfMissingData=0\n", STANDARD, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write(c.text);
        test_support::LogCapture log;
        settings s;
        load(s);
        s.note_data_type(c.dataType);
        s.note_data_type(c.dataType);  // told once
        EXPECT_EQ(s.keys_not_read_as_written(), c.named);
        EXPECT_EQ(log.count(" #["), static_cast<int>(c.named.size())) << log.text();
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.has(c.logged)) << log.text();
            EXPECT_TRUE(log.reported("WARNING", kMsgSettingsKeyMissing));
        }
        // The values stay those a missing key reads.
        EXPECT_EQ(s.ComputeDistanceMatrixAMOVA, 0);
    }
    // A value refused is named as refused, not as missing.
    {
        write(
            "TaskNumber=1\nTransitionWeight=-1\nTranversionWeight=1\nDeletionWeight=1\n"
            "AllowedLevelOfMissingData=0.05\n");
        test_support::LogCapture log;
        settings s;
        load(s);
        s.note_data_type(DNA);
        EXPECT_EQ(s.keys_not_read_as_written(), std::vector<std::string>{"TransitionWeight"});
    }
}

// The reading of a settings file made once serves the reader as the file
// would: the file is not read again, whatever became of it since, and the
// reading gives every key's value as the reader keeps it.
TEST_F(SettingsFile, OneReadingServesTheReader) {
    const std::string text =
        "TaskNumber=3\nGammaAValue=0.5 # shape\nUseSimFileForFDist2=1\n"
        "SimFileNameForFDist2=sims.txt\nNumPermutationsAMOVA=-1\nTaskNumber=7\n";
    write(text);
    SettingsReading reading(text);
    EXPECT_EQ(reading.kept_value("TaskNumber"), "3");
    EXPECT_EQ(reading.kept_value("SimFileNameForFDist2"), "sims.txt");
    EXPECT_EQ(reading.kept_value("NumPermutationsAMOVA"), "");  // refused
    EXPECT_EQ(reading.kept_value("NoKey"), "");
    // The file changes after the reading: the reader keeps the reading's.
    write("TaskNumber=1\n");
    test_support::LogCapture log;
    settings s;
    my_string name(file.c_str());
    s.read_settings(name, reading);
    EXPECT_EQ(s.TaskNumber, 3);
    EXPECT_EQ(s.GammaAValue, 0.5);
    EXPECT_EQ(s.UseSimFileForFDist2, 1);
    EXPECT_STREQ(s.SimFileNameForFDist2.str, "sims.txt");
    EXPECT_EQ(s.NumPermutationsAMOVA, 0);
    EXPECT_EQ(s.keys_not_read_as_written(),
              (std::vector<std::string>{"TaskNumber (again on line 6)", "NumPermutationsAMOVA"}));
    // Read from the file, as a caller that made no reading does.
    settings again;
    again.read_settings(name);
    EXPECT_EQ(again.TaskNumber, 1);
}

// The settings files that ship with the examples read as written: no key
// that no analysis knows, no value refused or read by the lenient rule.
TEST_F(SettingsFile, ShippedSettingsReadAsWritten) {
    int files = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(PELLISTRAD_SOURCE_DIR) + "/examples")) {
        const std::string path = entry.path().string() + "/vxl_run.vxs";
        if (!std::filesystem::is_regular_file(path)) continue;
        SCOPED_TRACE(path);
        ++files;
        test_support::LogCapture log;
        settings s;
        my_string name(path.c_str());
        s.read_settings(name);
        expect_told_nothing(log, s);
        EXPECT_NE(s.TaskNumber, 0);
    }
    EXPECT_GE(files, 9);
}

// Every count key refuses a negative count and every integer key a value
// beyond the int range or not whole; 0 and whole numbers in e-notation are
// taken.
TEST_F(SettingsFile, EveryCountKeyRefusesNegativeAndWrappedValues) {
    const char* const counts[] = {"MarkovChainStepsHW",
                                  "MarkovChainDememorisationStepsHW",
                                  "MarkovChainStepsLD",
                                  "MarkovChainDememorisationStepsLD",
                                  "InitialCondEMLD",
                                  "NumBootSFS",
                                  "NumBootExpDem",
                                  "InitialConditionsEM",
                                  "MaximumNumOfIterationsEM",
                                  "NumBootstrapReplicatesEM",
                                  "NumInitCondBootstrapEM",
                                  "NumPermutationsFST",
                                  "NumPermutationsAMOVA",
                                  "NumPermutPopDiff",
                                  "NumDememoPopDiff",
                                  "NumberOfGroupsForFDist2",
                                  "NumberOfDemesForFDist2",
                                  "NumberOfSimsForFDist2",
                                  "NumIterationsNeutralityTests",
                                  "NumSimulFuTest",
                                  "NumPermMantel",
                                  "EMNumZipRandOrders",
                                  "GibbsBurnIn",
                                  "GibbsSamplingInterval",
                                  "GibbsNumSamples"};
    auto is_count = [&](const char* key) {
        for (const char* c : counts)
            if (std::strcmp(c, key) == 0) return true;
        return false;
    };
    int seen = 0;
    for (const IntKey& k : kIntKeys) seen += is_count(k.key);
    // One file gives every key the same value, each on its own line (a key
    // inside a longer one comes first, as the writer puts them).
    struct Value {
        std::string text;
        bool refusedCount;  // refused for count keys
        bool refusedAll;    // refused for every key
        int read;           // when taken
    } const values[] = {
        {"-1", true, false, -1},       {"2147483648", true, true, 0},
        {"4294967295", true, true, 0}, {"-2147483649", true, true, 0},
        {"0", false, false, 0},        {"2.5e3", false, false, 2500},
        {"2.5", true, true, 0},        {"1e-7", true, true, 0},
        {"1e400", true, true, 0},
    };
    test_support::LogCapture log;
    for (const Value& v : values) {
        SCOPED_TRACE(v.text);
        std::string text;
        for (const IntKey& k : kIntKeys) text += std::string(k.key) + "=" + v.text + "\n";
        write(text);
        log.clear();
        settings s;
        for (const IntKey& k : kIntKeys) s.*k.field = 77;
        load(s);
        int refusals = 0;
        for (const IntKey& k : kIntKeys) {
            SCOPED_TRACE(k.key);
            const bool refused = v.refusedAll || (v.refusedCount && is_count(k.key));
            refusals += refused;
            EXPECT_EQ(log.has("\t" + std::string(k.key) + "=\"" + v.text + "\" is "), refused);
            // A refused value reads as a missing key: 0 among the first 107
            // keys, the field kept by the EM and Gibbs keys after them.
            const bool kept =
                std::strncmp(k.key, "EM", 2) == 0 || std::strncmp(k.key, "Gibbs", 5) == 0;
            EXPECT_EQ(s.*k.field, refused ? (kept ? 77 : 0) : v.read);
        }
        EXPECT_EQ(log.count("#[ERROR #"), refusals);
        EXPECT_EQ(log.count(" #["), refusals);
    }
    EXPECT_EQ(seen, 25);  // every count key is among the written keys
}

TEST_F(SettingsFile, MissingFileZeroesTheFirstKeysOnly) {
    settings s;
    s.GibbsNumSamples = 33;
    // Both sides of the boundary: KeepNullDistrib is the 107th key,
    // EMEstimateInbreedingCoeff the 109th.
    s.KeepNullDistrib = 1;
    s.EMEstimateInbreedingCoeff = 1;
    s.SimFileNameForFDist2 = "old.txt";
    my_string name((dir + "absent.vxs").c_str());
    s.read_settings(name);
    EXPECT_EQ(s.TaskNumber, 0);
    EXPECT_EQ(s.NumPermMantel, 0);
    EXPECT_EQ(s.KeepNullDistrib, 0);
    EXPECT_STREQ(s.SimFileNameForFDist2.str, "");
    EXPECT_EQ(s.EMEstimateInbreedingCoeff, 1);
    EXPECT_EQ(s.GibbsNumSamples, 33);
}

// What a pass changes goes back to the file's values without the file:
// removed or rewritten after the read, it is not opened again. A key the
// file lacks keeps the value it has now, as it would on a second read.
TEST_F(SettingsFile, RestoreGivesTheValuesReadWithoutTheFile) {
    write(
        "TaskNumber=1536\nNumPermutationsAMOVA=1023\nGammaAValue=0.5\n"
        "MismatchDemogExp=1\nPrintPopDistMat=1\nGibbsNumSamples=77\n");
    settings s;
    s.EMEstimateInbreedingCoeff = 1;
    load(s);
    // What the checks and a group pass do to the record.
    s.TaskNumber &= ~512;
    s.NumPermutationsAMOVA = 0;
    s.GammaAValue = 2;
    s.MismatchDemogExp = false;
    s.PrintHaplDistMat = 0;
    s.GibbsNumSamples = 5;
    s.EMEstimateInbreedingCoeff = 0;
    s.IncludeIndividualLevel = 1;
    write("TaskNumber=2\nNumPermutationsAMOVA=9\n");
    std::filesystem::remove(file);

    s.restore_as_read();
    EXPECT_EQ(s.TaskNumber, 1536);
    EXPECT_EQ(s.NumPermutationsAMOVA, 1023);
    EXPECT_EQ(s.GammaAValue, 0.5);
    EXPECT_TRUE(s.MismatchDemogExp);
    EXPECT_EQ(s.PrintHaplDistMat, 1);  // follows PrintPopDistMat when the file has it
    EXPECT_EQ(s.GibbsNumSamples, 77);
    // Not in the file: among the first 107 keys it reads as 0, after them
    // it keeps the value it has.
    EXPECT_EQ(s.IncludeIndividualLevel, 0);
    EXPECT_EQ(s.EMEstimateInbreedingCoeff, 0);
}

// The single-key lookup follows the reader's rule: the line that names the
// key before its "=" gives it, whatever column the "=" stands in; the value,
// untrimmed, is cut to fit the buffer.
TEST_F(SettingsFile, LookupTakesTheLineThatNamesTheKey) {
    write("KeyLonger=1\n#Key=2\n0123456789Key=3\nKey" + std::string(120, ' ') +
          "=  spaced  \nKey=4\n");
    char out[20];
    ASSERT_EQ(GetPrivateProfileString("", "Key", "", out, 20, file.c_str()), 1);
    EXPECT_STREQ(out, "  spaced  ");
    ASSERT_EQ(GetPrivateProfileString("", "Key", "", out, 5, file.c_str()), 1);
    EXPECT_STREQ(out, "  sp");
    ASSERT_EQ(GetPrivateProfileString("", "KeyLonger", "", out, 20, file.c_str()), 1);
    EXPECT_STREQ(out, "1");
    EXPECT_EQ(GetPrivateProfileString("", "Other", "", out, 20, file.c_str()), 0);
    EXPECT_STREQ(out, "");
    my_string text;
    ASSERT_EQ(GetPrivateProfileString("", "Key", "", text, 3, file.c_str()), 1);
    EXPECT_STREQ(text.str, "  spaced  ");
}

TEST(SettingsProgress, PercentageThenMessage) {
    struct Case {
        bool silent;
        double done, toDo;
        const char* expected;  // null: no text
    };
    const Case cases[] = {
        {false, 5, 0, "Reading"},
        {false, 150, 100, "100% : Reading"},
        {false, 99.9, 100, "99% : Reading"},
        {false, 1e300, 1e-300, "100% : Reading"},
        {false, 1, 3, "33% : Reading"},
        {true, 50, 100, nullptr},
    };
    settings::message = "Reading";
    for (const Case& c : cases) {
        silentMorvelon = c.silent;
        settings::global_work_done = c.done;
        settings::global_work_to_do = c.toDo;
        const char* text = settings::print_message();
        if (c.expected == nullptr)
            EXPECT_EQ(text, nullptr);
        else
            EXPECT_STREQ(text, c.expected);
    }
    silentMorvelon = false;
}

TEST_F(SettingsFile, ResultFolderAndExchangeFile) {
    std::filesystem::create_directories(dir + "data.v1");
    std::ofstream(dir + "data.v1/run1.vxp") << "[Profile]\n";
    my_string resultDir("unchanged");
    ASSERT_EQ(create_log_dir(dir.c_str(), (dir + "data.v1/run1.vxp").c_str(), resultDir), 1);
    EXPECT_EQ(std::string(resultDir.str), dir + "data.v1/run1.res/");
    EXPECT_TRUE(std::filesystem::is_directory(dir + "data.v1/run1.res"));
    EXPECT_FALSE(std::filesystem::exists(dir + "vxl_pro.txt"));

    my_string other("unchanged");
    EXPECT_EQ(create_log_dir(dir.c_str(), (dir + "missing.vxp").c_str(), other), 0);
    EXPECT_STREQ(other.str, "unchanged");
    EXPECT_EQ(read(dir + "vxl_pro.txt"), "error\n");
}

TEST(SettingsNames, NullDistributionFilesFollowTheResultDocument) {
    settings s;
    s.ResultsFile = "data/run1.res/run1.htm";
    s.build_sigm_histo_f_name();
    EXPECT_STREQ(s.NullDistribFileVa.str, "data/run1.res/run1.va");
    EXPECT_STREQ(s.NullDistribFileVb.str, "data/run1.res/run1.vb");
    EXPECT_STREQ(s.NullDistribFileVc.str, "data/run1.res/run1.vc");
    EXPECT_STREQ(s.NullDistribFileVd.str, "data/run1.res/run1.vd");
}

TEST(SettingsNames, OnlyTheFileNameLosesItsExtension) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {{"dir/proj.vxp", "dir/proj"}, {"a.b.c", "a.b"},  {"x.d/name", "x.d/name"},
                          {"x.d\\n.e", "x.d\\n"},       {"name.", "name"}, {"", ""}};
    for (const Case& c : cases)
        EXPECT_STREQ(path_without_extension(my_string(c.path)).str, c.expected) << c.path;
}

}  // namespace
