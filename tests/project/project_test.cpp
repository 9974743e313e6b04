#include "project/project.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "../support/project_reading.h"
#include "../support/test_support.h"
#include "core/messages.h"
#include "core/sumstat.h"
#include "population/popbase.h"
#include "project/struct.h"
#include "samples/sample.h"

namespace fs = std::filesystem;

namespace {

TEST(Project, ResultNamesFollowTheProjectPath) {
    Project p;
    settings::input_file = "dir.v/run1.vxp";
    p.build_res_bac_names();
    EXPECT_STREQ(p.settings.ResultsFile.str, "dir.v/run1.htm");
    EXPECT_STREQ(p.settings.BackupFile.str, "dir.v/run1.bac");
    EXPECT_STREQ(p.settings.ProjectDir.str, "dir.v/");
}

TEST(Project, RunNeedsTheReadyFlag) {
    Project p;
    SumStat.computeSumStats = true;
    SumStat.popLevel = true;
    SumStat.MEAN_K = true;
    EXPECT_EQ(p.run(), 0);
    EXPECT_TRUE(SumStat.statsLine.empty());
}

// Three samples of two-locus standard data in two groups, genotypes of
// known phase (a gamete a line) or haplotypes.
std::string passes_project(bool genotypic) {
    std::string p = "[Profile]\nTitle=\"passes\"\nNbSamples=3\nDataType=STANDARD\n";
    p += genotypic ? "GenotypicData=1\nGameticPhase=1\n" : "GenotypicData=0\n";
    p += "LocusSeparator=WHITESPACE\nMissingData='?'\n[Data]\n[[Samples]]\n";
    const char* gametes[3][4] = {
        {"A B", "B B", "A A", "B A"}, {"A B", "A A", "B B", "A B"}, {"B A", "A A", "A B", "B B"}};
    for (int i = 0; i < 3; ++i) {
        p += "SampleName=\"s" + std::to_string(i + 1) + "\"\nSampleSize=";
        p += genotypic ? "2\nSampleData={\n" : "4\nSampleData={\n";
        for (int g = 0; g < 4; ++g) {
            if (genotypic && g % 2 == 1)
                p += std::string("    ") + gametes[i][g] + "\n";
            else
                p += "i" + std::to_string(i) + std::to_string(g) + " 1 " + gametes[i][g] + "\n";
        }
        p += "}\n";
    }
    p += "[[Structure]]\nStructureName=\"two groups\"\nNbGroups=2\n"
         "Group={\"s1\" \"s2\"}\nGroup={\"s3\"}\n";
    return p;
}

// Runs the program on the project with the settings and ssdefs.txt; the log
// and the result document into log and doc.
void run_passes(const std::string& tag, const std::string& vxp, const std::string& vxs,
                const std::string& defs, std::string& log, std::string& doc) {
    test_support::ScratchDir dir(tag);
    test_support::write_file(dir.file("p.vxp"), vxp);
    test_support::write_file(dir.file("vxl_run.vxs"), vxs);
    test_support::write_file(dir.file("ssdefs.txt"), defs);
    const std::string cmd = "cd '" + dir.path() + "' && '" + PELLISTRAD_BINARY +
                            "' p.vxp out.txt 0 1 run_silent >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << tag;
    log = test_support::read_file(dir.file("p.res/Morvelon_log.txt"));
    doc = test_support::read_file(dir.file("p.res/p.htm"));
}

// What the checks remove or raise stays so in every pass, whichever passes
// run: the group pass must not hand the population pass the file's values.
TEST(Project, EachPassRunsWithWhatTheChecksLeft) {
    using test_support::LogCapture;
    const char* levels[] = {"GROUP_LEVEL POP_LEVEL", "POP_LEVEL", "GROUP_LEVEL"};
    for (const char* level : levels) {
        SCOPED_TRACE(level);
        std::string log, doc;
        // Haplotypes: the Hardy-Weinberg test is removed, in no pass it runs.
        run_passes("passes_hapl", passes_project(false), "TaskNumber=33\n",
                   std::string(level) + " MEAN_K\n", log, doc);
        EXPECT_EQ(LogCapture::count_in(log, "Hardy-Weinberg disequilibrium test is not possible"),
                  1);
        EXPECT_EQ(LogCapture::count_in(log, "Testing Hardy-Weinberg equilibrium"), 0);
        EXPECT_EQ(LogCapture::count_in(doc, "Dememorization steps"), 0);
        // Genotypes: 100 steps of dememorisation are raised to 1000, in every
        // test of every pass (2 groups, 3 samples).
        run_passes("passes_geno", passes_project(true),
                   "TaskNumber=32\nMarkovChainStepsHW=1000\nMarkovChainDememorisationStepsHW=100\n",
                   std::string(level) + " MEAN_K\n", log, doc);
        const bool both = std::string(level).find(' ') != std::string::npos;
        const int tests = both ? 5 : std::string(level) == "POP_LEVEL" ? 3 : 2;
        EXPECT_EQ(LogCapture::count_in(log, "Testing Hardy-Weinberg equilibrium"), tests);
        EXPECT_EQ(LogCapture::count_in(doc, "Dememorization steps        :1000\n"), tests);
        EXPECT_EQ(LogCapture::count_in(doc, "Dememorization steps        :100\n"), 0);
    }
}

// Reads project texts with the reader, the log captured.
class ProjectRead : public ::testing::Test {
protected:
    int open(const std::string& text) {
        const std::string file = scratch.file("p.vxp");
        test_support::write_file(file, text);
        p.reset(new Project);
        test_support::ready_to_read(*p, file);
        return p->newOpen();
    }

    test_support::ScratchDir scratch{"project_read"};
    test_support::LogCapture log;
    std::unique_ptr<Project> p;
};

const char* const kProfile =
    "[Profile]\n"
    "Title=\"t\"\n"
    "NbSamples=2\n"
    "DataType=DNA\n"
    "GenotypicData=0\n"
    "LocusSeparator=NONE\n"
    "MissingData='?'\n";

// Two DNA samples of three sequences each, lines 9 to 22 after kProfile.
const char* const kSamples =
    "[Data]\n"
    "[[Samples]]\n"
    "SampleName=\"A\"\n"
    "SampleSize=3\n"
    "SampleData={\n"
    "a1 2 ACGT\n"
    "a2 1 ACGA\n"
    "}\n"
    "SampleName=\"B\"\n"
    "SampleSize=3\n"
    "SampleData={\n"
    "b1 3 TCGA\n"
    "}\n";

TEST_F(ProjectRead, ReadsProfileSamplesAndStructure) {
    const std::string text = std::string(kProfile) + kSamples +
                             "[[Structure]]\n"
                             "StructureName=\"s\"\n"
                             "NbGroups=1\n"
                             "Group={\"B\" \"A\"}\n";
    ASSERT_EQ(open(text), 1) << log.text();
    EXPECT_STREQ(p->profile.Title.str, "t");
    EXPECT_EQ(ProfileSettings::DataType, DNA);
    EXPECT_EQ(ProfileSettings::LocusSeparator, 0);
    ASSERT_EQ(p->samples->populations.count, 2);
    EXPECT_STREQ(p->samples->populations[1]->name.str, "B");
    ASSERT_EQ(p->structure->nbGroups, 1);
    EXPECT_EQ(p->structure->groups[0]->data[0], p->samples->populations[1]);
    EXPECT_FALSE(log.reported("ERROR", 203));
}

// kProfile with the line of the key of line (the word before its '=') left
// out, then line: the key given once.
std::string profile_with(const std::string& line) {
    const auto key_of = [](std::string l) {
        l = l.substr(0, l.find('='));
        l.erase(0, l.find_first_not_of(" \t"));
        l.erase(l.find_last_not_of(" \t") + 1);
        for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return l;
    };
    std::string kept;
    std::istringstream in(kProfile);
    for (std::string l; std::getline(in, l);)
        if (key_of(l) != key_of(line)) kept += l + "\n";
    return kept + line + "\n";
}

// Keyword values: a value a key does not take is refused (ERROR 190), but
// for DataType, whose default stands with a warning.
TEST_F(ProjectRead, KeywordValuesAndDefaults) {
    struct Case {
        const char* what;
        const char* line;
        int warning;  // -1: none expected
        bool refused;
    };
    const Case cases[] = {
        {"lower-case keyword anywhere", "   datatype = microsat", -1, false},
        {"value containing DNA", "DataType=XDNAX", -1, false},
        {"unknown data type", "DataType=PROTEIN", 75, false},
        {"GenotypicData 2", "GenotypicData=2", -1, true},
        {"GenotypicData 1.7", "GenotypicData=1.7", -1, true},
        {"GameticPhase 2", "GameticPhase=2", -1, true},
        {"GameticPhase empty", "GameticPhase=", -1, true},
        {"RecessiveData 1.5", "RecessiveData=1.5", -1, true},
        {"separator of two characters", "LocusSeparator=\"ab\"", -1, true},
        {"missing data of two characters", "MissingData='?\?'", -1, true},
        {"lower-case frequency kind", "Frequency=rel", -1, true},
        {"recessive allele with a blank", "RecessiveAllele=\"a b\"", -1, true},
        {"frequency threshold of 1", "FrequencyThreshold=1", -1, true},
        {"epsilon value that is no number", "EpsilonValue=abc", -1, true},
    };
    for (const Case& c : cases) {
        log.clear();
        const int read = open(profile_with(c.line) + kSamples);
        // (microsat data without a separator fail later, in the samples.)
        if (c.refused) {
            EXPECT_EQ(read, 0) << c.what << "\n" << log.text();
        }
        EXPECT_EQ(log.reported("ERROR", kMsgBadKeywordValue), c.refused) << c.what << "\n"
                                                                         << log.text();
        if (c.warning >= 0) {
            EXPECT_TRUE(log.reported("WARNING", c.warning)) << c.what << "\n" << log.text();
        } else if (!c.refused) {
            EXPECT_FALSE(log.has("#[WARNING")) << c.what << "\n" << log.text();
        }
    }
    open(profile_with("datatype = microsat") + kSamples);
    EXPECT_EQ(ProfileSettings::DataType, MICROSAT);
    open(profile_with("GenotypicData=1") + "GameticPhase=0\n" + kSamples);
    EXPECT_EQ(p->profile.GenotypicData, 1);
    open(profile_with("MissingData=\"-\"") + kSamples);
    EXPECT_EQ(p->profile.MissingData, '-');
    // (The samples reader clears the separator of DNA data.)
    open(profile_with("LocusSeparator=TAB"));
    EXPECT_EQ(ProfileSettings::LocusSeparator, '\t');
}

// A line gives the key before its '=', also where that key holds a shorter
// one or the value names another; a keyword line without "=" counts as
// found.
TEST_F(ProjectRead, WhichKeywordTakesALine) {
    // FREQUENCYTHRESHOLD holds FREQUENCY, USEDHAPLLIST holds HAPLLIST (which
    // before any haplotype definition would abandon the project).
    ASSERT_EQ(open(std::string(kProfile) +
                   "FrequencyThreshold=0.25\nEpsilonValue=0.5\nUsedHaplList=\"x\"\n"
                   "Frequency=REL\n" +
                   kSamples),
              1)
        << log.text();
    EXPECT_DOUBLE_EQ(p->profile.FrequencyThreshold, 0.25);
    EXPECT_DOUBLE_EQ(p->profile.EpsilonValue, 0.5);
    EXPECT_EQ(p->profile.Frequency, 1);                       // REL
    EXPECT_FALSE(log.reported("WARNING", 87)) << log.text();  // a bad Frequency value

    // A title naming another keyword is a title; DataType=DNA stays.
    ASSERT_EQ(open(profile_with("Title=\"DataType=FREQUENCY\"") + kSamples), 1) << log.text();
    EXPECT_STREQ(p->profile.Title.str, "DataType=FREQUENCY");
    EXPECT_EQ(ProfileSettings::DataType, DNA);

    // A key without its '=' is refused, not read as its default.
    log.clear();
    EXPECT_EQ(open("[Profile]\nNbSamples=2\nDataType=DNA\nGenotypicData=0\nMissingData='?'\n"
                   "LocusSeparator TAB\n" +
                   std::string(kSamples)),
              0);
    EXPECT_TRUE(log.has("Missing equal sign after keyword 'LocusSeparator'")) << log.text();
    EXPECT_TRUE(log.reported("ERROR", kMsgMissingEqualsSign)) << log.text();
}

// Values refused are repeated with their control and non-ASCII bytes
// escaped.
TEST_F(ProjectRead, RefusedValuesAreRepeatedEscaped) {
    open(profile_with("MissingData=\"\x85\x1b\"") + kSamples);
    EXPECT_TRUE(log.has("Invalid value (\"\\x85\\x1b\") assigned to keyword \"MissingData\""))
        << log.text();
    open(std::string(kProfile) + "Frequency=\"\x1b\xe9\"\n" + kSamples);
    EXPECT_TRUE(log.has("Invalid value (\"\"\\x1b\\xe9\"\") assigned to keyword \"Frequency\""))
        << log.text();
}

// Names and items of the file that a refusal repeats come escaped: control
// bytes, DEL and bytes from 0x80 up as "\xhh", a backslash doubled.
TEST_F(ProjectRead, RepeatedTextOfTheFileIsEscaped) {
    const std::string raw = "a\\b\x01\x1b[31m\x7f\x80\xff";
    const std::string shown = "a\\\\b\\x01\\x1b[31m\\x7f\\x80\\xff";
    const std::string head = std::string(kProfile) + "[Data]\n";  // [Data] is line 8
    const std::string sample = "[[Samples]]\nSampleName=\"A\"\nSampleSize=3\nSampleData={\n";
    struct Case {
        const char* what;
        std::string text;
        std::string logged;
        int opened;  // a missing sample file is only warned of: its sample has no data
    };
    const Case cases[] = {
        {"external sample file",
         head + "[[Samples]]\nSampleName=\"A\"\nSampleSize=3\n" + "SampleData=EXTERN \"" + raw +
             ".txt\"\n",
         shown + ".txt\" listed on line 12 cannot be open", 1},
        {"external haplotype list",
         head + "[[HaplotypeDefinition]]\nHaplList=EXTERN \"" + raw + "\"\n",
         "/" + shown + "\" listed on line 10 cannot be open", 0},
        {"haplotype count", head + sample + "a1 2" + raw + " ACGT\n}\n",
         "Problem reading haplotype frequency (\"2" + shown + "\") on line 13", 0},
        {"undefined haplotype", head + sample + "h" + raw + " 3\n}\n",
         "Haplotype \"h" + shown + "\" listed on line 13 is undefined", 0},
        {"group's sample name",
         std::string(kProfile) + kSamples + "[[Structure]]\nNbGroups=1\nGroup={\"" + raw + "\"}\n",
         "Sample \"" + shown + "\" defined in Group #1 on line 23", 0},
    };
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(open(c.text), c.opened) << c.what;
        const std::string text = log.text();
        EXPECT_NE(text.find(c.logged), std::string::npos) << c.what << "\n" << text;
        EXPECT_EQ(text.find_first_of("\x01\x1b\x7f\x80\xff"), std::string::npos) << c.what << "\n"
                                                                                 << text;
    }
}

// Broken projects: each is refused with its message, naming the line.
TEST_F(ProjectRead, BrokenProjectsTable) {
    struct Case {
        const char* what;
        std::string text;
        int error;           // ERROR index expected: every refusal logs one
        const char* logged;  // a piece of the log, with the line number where there is one
    };
    const std::string head = std::string(kProfile) + "[Data]\n";  // [Data] is line 8
    const Case cases[] = {
        {"empty file", "", 203, "[PROFILE] section not defined"},
        {"not a project", "hello world\n", kMsgBadProfileKeyword,
         "Line #1 : \"hello world\" has no '=' and names no key of [Profile]"},
        {"NbSamples not a number", "[Profile]\nNbSamples=two\n", 95,
         "Line #2 : Bad value after keyword 'NbSamples'"},
        {"NbSamples followed by text", "[Profile]\nNbSamples=3 x\n", kMsgTextAfterValue,
         "Line #2 : text left after the value of keyword \"NbSamples\": \"x\""},
        {"HaplList before its section", head + "HaplList={\n}\n", kMsgHaplListBeforeDefinition,
         "Line #9 : HaplList keyword declared before the beginning"},
        {"DistanceMatrix before [Data]", std::string(kProfile) + "[[DistanceMatrix]]\n",
         kMsgDistanceMatrixBeforeData,
         "Line #8 : DistanceMatrix keyword declared before the beginning of the 'Data' section..., "
         "aborting"},
        {"MatrixSize 0", head + "[[DistanceMatrix]]\nMatrixSize=0\n", 15, "reported on line 10"},
        {"MatrixSize negative", head + "[[DistanceMatrix]]\nMatrixSize=-3\n", 15, "Bad size (-3)"},
        // Too short to be allocated, refused where it falls short: the label
        // line "0" (line 12) holds 1 label, a matrix closed after its first
        // row (line 12) 1 row.
        {"MatrixSize beyond its data",
         head + "[[DistanceMatrix]]\nMatrixSize=15000\nMatrixData={\n0\n1 0\n}\n",
         kMsgErrorReadingHaplotypeLabels,
         "Missing labels on line 12. Only 1 labels were found while 15000 were expected"},
        {"matrix closed before its rows",
         head + "[[DistanceMatrix]]\nMatrixSize=3\nMatrixData={ h1 h2 h3\n0 }\n",
         kMsgErrorReadingDistanceMatrix,
         "Invalid dimension for distance matrix: 3 rows were expected, but only 1 were found"},
        {"LabelPosition unknown", head + "[[DistanceMatrix]]\nLabelPosition=DIAGONAL\n", 16,
         "Invalid keyword for LabelPosition on line10"},
        {"external haplotype list missing",
         head + "[[HaplotypeDefinition]]\nHaplList=EXTERN \"none.txt\"\n", 217,
         "/none.txt\" listed on line 10 cannot be open"},
        {"external distance matrix missing",
         head + "[[DistanceMatrix]]\nMatrixSize=2\nMatrixData=EXTERN \"none.txt\"\n", 200,
         "/none.txt\" listed on line 11 cannot be open"},
        {"structure before samples", head + "[[Structure]]\n", 172,
         "[STRUCTURE] section defined before the [SAMPLES]"},
        {"mantel before samples", head + "[[Mantel]]\n", 196,
         "[MANTEL] section defined before the [SAMPLES]"},
        {"external Mantel matrix without quotes",
         std::string(kProfile) + kSamples +
             "[[Mantel]]\nMatrixSize=3\nMatrixNumber=2\nYMatrixLabels={\"A\" \"B\" \"C\"}\n"
             "DistMatMantel=EXTERN km.txt\n",
         kMsgExternNameNotQuoted,
         "Line #25 : keyword \"DistMatMantel\": the file name is not in quotes: write EXTERN "
         "\"km.txt\""},
        {"unknown sample in a group",
         std::string(kProfile) + kSamples + "[[Structure]]\nNbGroups=1\nGroup={\"A\" \"C\"}\n", 51,
         "Sample \"C\" defined in Group #1 on line 23"},
        {"group list cut by the end of the file",
         std::string(kProfile) + kSamples + "[[Structure]]\nNbGroups=1\nGroup={\"A\"\n", 52,
         "Missing closing brace"},
        {"more groups than samples",
         std::string(kProfile) + kSamples + "[[Structure]]\nNbGroups=1000000000\n", 53,
         "Invalid number of groups (1000000000) on line 22"},
        {"two samples sections",
         std::string(kProfile) + kSamples + "[[Structure]]\nNbGroups=1\nGroup={\"A\"}\n" +
             std::string(kSamples).substr(7),
         kMsgSectionTwice, "Line #24 : a second [[Samples]] section, the first on line 9"},
        {"haplotype list after the samples",
         std::string(kProfile) + kSamples + "[[Structure]]\nNbGroups=1\nGroup={\"A\"}\n" +
             "[[HaplotypeDefinition]]\nHaplList={\nh9 AAAA\n}\n",
         146, "Line #24 : a [[HaplotypeDefinition]] section after the [[Samples]] section"},
        {"no samples section", head, 203, "Section \"Samples\" not found in project"},
        {"no DataType",
         "[Profile]\nNbSamples=1\nGenotypicData=0\nLocusSeparator=NONE\n" + std::string(kSamples),
         203, "Keyword \"DataType\" not found"},
    };
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(open(c.text), 0) << c.what;
        EXPECT_TRUE(log.reported("ERROR", c.error)) << c.what << "\n" << log.text();
        EXPECT_TRUE(log.has(c.logged)) << c.what << "\n" << log.text();
    }
}

// A claimed matrix size is believed only against its data: the claim alone
// allocates nothing.
TEST_F(ProjectRead, DistanceMatrixIsSizedFromItsData) {
    const std::string text = std::string(kProfile) +
                             "[Data]\n"
                             "[[HaplotypeDefinition]]\n"
                             "HaplListName=\"l\"\n"
                             "HaplList={\n"
                             "h1 ACGT\n"
                             "h2 ACGA\n"
                             "}\n"
                             "[[DistanceMatrix]]\n"
                             "MatrixName=\"m\"\n"
                             "MatrixSize=2\n"
                             "LabelPosition=COLUMN\n"
                             "MatrixData={\n"
                             "h1 0\n"
                             "h2 1 0\n"
                             "}\n"
                             "[[Samples]]\n"
                             "SampleName=\"A\"\n"
                             "SampleSize=2\n"
                             "SampleData={\n"
                             "h1 1\n"
                             "h2 1\n"
                             "}\n"
                             "SampleName=\"B\"\n"
                             "SampleSize=1\n"
                             "SampleData={\n"
                             "h2 1\n"
                             "}\n";
    ASSERT_EQ(open(text), 1) << log.text();
    EXPECT_EQ(p->distanceMatrix.dim, 2);
    EXPECT_STREQ(p->distanceMatrix.name.str, "m");
    EXPECT_DOUBLE_EQ(p->distanceMatrix(1, 0), 1.0);
    EXPECT_EQ(p->haplotypeList.num_haplotypes(), 2);
}

// Each group becomes one sample holding its members' data; the pooled
// samples form one flat group.
TEST_F(ProjectRead, PoolsSamplesPerGroup) {
    const std::string text = std::string(kProfile) + kSamples +
                             "[[Structure]]\n"
                             "NbGroups=2\n"
                             "Group={\"B\"}\n"
                             "Group={\"A\"}\n";
    ASSERT_EQ(open(text), 1) << log.text();
    ASSERT_EQ(p->make_run_possible(), 1) << log.text();
    Samples pooled;
    Structure flat;
    pooled.profile = p->samples->profile;
    p->poolSamplesInGroups(*p->samples, *p->structure, pooled, flat);
    ASSERT_EQ(pooled.populations.count, 2);
    // Group 1 is sample B (b1 x3), group 2 sample A (a1 x2, a2 x1).
    EXPECT_STREQ(pooled.populations[0]->name.str, "Group1");
    EXPECT_STREQ(pooled.populations[1]->name.str, "Group2");
    EXPECT_DOUBLE_EQ(pooled.populations[0]->sampleSize, 3.0);
    EXPECT_DOUBLE_EQ(pooled.populations[1]->sampleSize, 3.0);
    EXPECT_EQ(pooled.populations[1]->haplotypeEntries.count, 2);
    EXPECT_EQ(pooled.populations[1]->sampleIndex, 1);
    EXPECT_TRUE(pooled.populations[0]->isPooledGroup);
    EXPECT_EQ(flat.nbGroups, 1);
    EXPECT_STREQ(flat.name.str, "Pooled flat structure");
    EXPECT_EQ(flat.nbSamplesInGroups, 2);
    ASSERT_EQ(flat.groups.size(), 1u);
    EXPECT_EQ(flat.groups[0]->data[1], pooled.populations[1]);
    EXPECT_EQ(p->phenotypesConverted, 0);

    // Without groups: nothing pooled, one empty group.
    Samples none;
    Structure emptyFlat;
    Structure noGroups;
    p->poolSamplesInGroups(*p->samples, noGroups, none, emptyFlat);
    EXPECT_EQ(none.populations.count, 0);
    EXPECT_EQ(emptyFlat.nbSamplesInGroups, 0);
    ASSERT_EQ(emptyFlat.groups.size(), 1u);
    EXPECT_EQ(emptyFlat.groups[0]->count, 0);
}

// The checks remove what the data cannot carry and say so; each row starts
// from the two-sample DNA project.
TEST_F(ProjectRead, RunPreparationAdjustsTasks) {
    struct Case {
        const char* what;
        std::string extra;  // lines added to the project (after the samples)
        int tasks;          // TaskNumber before
        int ldSteps, hwSteps;
        int tasksAfter;
        const char* logged;              // null: no notice expected
        const char* unlogged = nullptr;  // a text the log must not hold
        bool genotypic = false;          // the genotypes of passes_project in place
        bool unknownPhase = false;       // ... with their phase unknown
        int exactLD = 1, exactHW = 1;    // MakeExactTestLD, MakeHWExactTest
        int chainHW = 1000;              // MarkovChainStepsHW
    };
    const std::string grouped = "[[Structure]]\nNbGroups=2\nGroup={\"A\"}\nGroup={\"B\"}\n";
    const Case cases[] = {
        {"Hardy-Weinberg on haplotypes", "", 32 + 1, 1000, 1000, 1,
         "     !!!Hardy-Weinberg disequilibrium test is not possible on Haplotypic data,\n        "
         "this task will be skipped.\n"},
        {"assignment on haplotypes", "", 32768, 1000, 1000, 0,
         "   !!!The computation of the likelihood of all individuals in each\n"},
        {"AMOVA without structure", "", 512, 1000, 1000, 0,
         "  An AMOVA analysis was selected and no Genetic structure\n  is defined, AMOVA task is "
         "skipped.\n"},
        {"AMOVA with one sample per group", grouped, 512, 1000, 1000, 0, "AMOVA task is skipped"},
        {"Mantel without pairwise FST", "", 65536, 1000, 1000, 65536 + 1024, nullptr},
        {"LD steps below 500", "", 16, 499, 500, 16,
         " Too few steps for dememorization (499 ) in linkage disequilibrium test, setting it to "
         "1000...\n",
         "Hardy-Weinberg disequilibrium test, setting"},
        {"HW steps below 500", "", 32, 5000, 100, 32,
         " Too few steps for dememorization (100 ) in Hardy-Weinberg disequilibrium test, setting "
         "it to 1000...\n",
         "linkage disequilibrium test, setting", true},
        // Raised all the same, but a count of a test not made is not told.
        {"steps below 500 of tests not made", "", 1, 0, 0, 1, nullptr, "Too few steps"},
        {"HW steps below 500, test skipped", "", 32, 1000, 100, 0, nullptr, "Too few steps"},
        // Nor is the count of a test that its switch or chain leaves unmade,
        // nor the burn-in of linkage disequilibrium on genotypes of unknown
        // phase, whose likelihood-ratio test has none.
        {"LD steps below 500, exact test off", "", 16, 499, 1000, 16, nullptr, "Too few steps",
         false, false, 0},
        {"HW steps below 500, exact test off", "", 32, 1000, 100, 32, nullptr, "Too few steps",
         true, false, 1, 0},
        {"HW steps below 500, chain of no step", "", 32, 1000, 100, 32, nullptr, "Too few steps",
         true, false, 1, 1, 0},
        {"LD steps below 500, phase unknown", "", 16, 499, 1000, 16, nullptr, "Too few steps", true,
         true},
    };
    for (const Case& c : cases) {
        std::string genotypes = passes_project(true);
        if (c.unknownPhase)
            genotypes.replace(genotypes.find("GameticPhase=1"), 14, "GameticPhase=0");
        ASSERT_EQ(open(c.genotypic ? genotypes : std::string(kProfile) + kSamples + c.extra), 1)
            << c.what << log.text();
        p->settings.TaskNumber = c.tasks;
        p->settings.MakeExactTestLD = c.exactLD;
        p->settings.MakeHWExactTest = c.exactHW;
        p->settings.MarkovChainStepsHW = c.chainHW;
        p->settings.HaplAMOVA = 1;
        p->settings.MarkovChainDememorisationStepsLD = c.ldSteps;
        p->settings.MarkovChainDememorisationStepsHW = c.hwSteps;
        log.clear();
        EXPECT_EQ(p->make_run_possible(), 1) << c.what << log.text();
        EXPECT_EQ(p->settings.TaskNumber, c.tasksAfter) << c.what;
        EXPECT_GE(p->settings.MarkovChainDememorisationStepsLD, 500) << c.what;
        EXPECT_EQ(p->settings.MarkovChainDememorisationStepsHW, c.hwSteps < 500 ? 1000 : c.hwSteps)
            << c.what;
        if (c.logged) {
            EXPECT_TRUE(log.has(c.logged)) << c.what << "\n" << log.text();
        }
        if (c.unlogged) {
            EXPECT_FALSE(log.has(c.unlogged)) << c.what << "\n" << log.text();
        }
        EXPECT_FALSE(log.has("#[ERROR")) << c.what;
    }

    // The structure checks warn in order and do not stop each other.
    ASSERT_EQ(open(std::string(kProfile) + kSamples), 1);
    log.clear();
    EXPECT_EQ(p->IsAmovaStructure(), 0);
    EXPECT_TRUE(log.reported("WARNING", 123));
    EXPECT_TRUE(log.reported("WARNING", 124));

    // A custom Y matrix needs no pairwise FST.
    ASSERT_EQ(open(std::string(kProfile) + kSamples), 1);
    p->mantel.yType = "custom";
    p->settings.TaskNumber = 65536;
    EXPECT_EQ(p->make_run_possible(), 1);
    EXPECT_EQ(p->settings.TaskNumber, 65536);

    // Every haplotype definition is linked to the project's database: one
    // locus per site, the blank allele first.
    EXPECT_EQ(p->alleleVectorsBuilt, 1);
    ASSERT_EQ(p->alleleDB.num_loci(), 4);
    EXPECT_STREQ(p->alleleDB(0, 0)->name.str, "null");
    // Sites are linked in list order (a1 ACGT, a2 ACGA, b1 TCGA): at site 3
    // null, T, A; at site 0 null, A, T.
    const Haplo_DB& list = p->haplotypeList;
    ASSERT_EQ(list.num_haplotypes(), 3);
    EXPECT_EQ(list.haplotypes[0]->allele(3), p->alleleDB(3, 1));
    EXPECT_EQ(list.haplotypes[1]->allele(3), p->alleleDB(3, 2));
    EXPECT_EQ(list.haplotypes[2]->allele(0), p->alleleDB(0, 2));
    EXPECT_STREQ(p->alleleDB(0, 2)->name.str, "T");
}

// Microsatellite genotypes of unknown phase: no Ewens-Watterson or
// Chakraborty test, no distance or network printout.
TEST_F(ProjectRead, RunPreparationOfUnphasedMicrosatellites) {
    const std::string text =
        "[Profile]\nNbSamples=1\nDataType=MICROSAT\nGenotypicData=1\nGameticPhase="
        "0\nLocusSeparator=WHITESPACE\n"
        "MissingData='?'\n[Data]\n[[Samples]]\nSampleName=\"m\"\nSampleSize=4\nSampleData={\n"
        "i1 1 12 14\n   13 14\ni2 1 12 15\n   12 15\n}\n";
    ASSERT_EQ(open(text), 1) << log.text();
    p->settings.TaskNumber = 384 + 1;
    p->settings.PrintDistanceMatrix = p->settings.PrintMinSpannNetworkPop =
        p->settings.PrintHaplDistMat = 1;
    log.clear();
    EXPECT_EQ(p->make_run_possible(), 1) << log.text();
    EXPECT_EQ(p->settings.TaskNumber, 1);
    EXPECT_FALSE(log.has("!!!"));
    EXPECT_EQ(p->settings.PrintDistanceMatrix + p->settings.PrintMinSpannNetworkPop +
                  p->settings.PrintHaplDistMat,
              0);
}

// Known phase with recessive data cannot go to the exact test.
TEST_F(ProjectRead, RunPreparationRefusesPhaseWithRecessiveData) {
    const std::string text =
        "[Profile]\nNbSamples=1\nDataType=STANDARD\nGenotypicData=1\nGameticPhase=1\nRecessiveData="
        "1\n"
        "RecessiveAllele=\"x\"\nLocusSeparator=WHITESPACE\nMissingData='?'\n[Data]\n[[Samples]]"
        "\nSampleName=\"s\"\n"
        "SampleSize=2\nSampleData={\ni1 1 A B\n   A A\n}\n";
    ASSERT_EQ(open(text), 1) << log.text();
    p->settings.TaskNumber = 8192;
    EXPECT_EQ(p->make_run_possible(), 0);
    EXPECT_TRUE(log.reported("ERROR", 138));
}

}  // namespace

// Every block of a project, lines 11 (HaplList) to 59 (UsedYMatrixLabels).
const char* const kBlocks =
    "[Profile]\nTitle=\"t\"\nNbSamples=3\nDataType=DNA\nGenotypicData=0\nLocusSeparator=NONE\n"
    "MissingData='?'\n"
    "[Data]\n[[HaplotypeDefinition]]\nHaplListName=\"l\"\n"
    "HaplList={\nh1 ACGT\nh2 ACGA\nh3 TCGA\n}\n"
    "[[DistanceMatrix]]\nMatrixName=\"m\"\nMatrixSize=3\nLabelPosition=LINE\n"
    "MatrixData={\nh1 h2 h3\n0\n1 0\n2 3 0\n}\n"
    "[[Samples]]\n"
    "SampleName=\"A\"\nSampleSize=3\nSampleData={\nh1 2\nh2 1\n}\n"
    "SampleName=\"B\"\nSampleSize=3\nSampleData={\nh3 3\n}\n"
    "SampleName=\"C\"\nSampleSize=2\nSampleData={\nh1 1\nh3 1\n}\n"
    "[[Structure]]\nStructureName=\"s\"\nNbGroups=2\nGroup={\"A\" \"B\"}\nGroup={\"C\"}\n"
    "[[Mantel]]\nMatrixSize=3\nMatrixNumber=2\nYMatrix=\"fst\"\n"
    "YMatrixLabels={\"A\" \"B\" \"C\"}\n"
    "DistMatMantel={\n0\n12 0\n30 20 0\n}\n"
    "UsedYMatrixLabels={\"A\" \"B\" \"C\"}\n";

// What a read of kBlocks gives: every item of every block.
std::string read_items(const Project& p) {
    std::ostringstream s;
    const Haplo_DB& list = p.haplotypeList;
    for (int i = 0; i < list.haplotypes.count; ++i)
        s << list.haplotypes.data[i]->id << "=" << list.haplotypes.data[i]->definition << " ";
    const DistMat& m = p.distanceMatrix;
    s << "| ";
    for (int i = 0; i < m.num_labels; ++i) {
        s << m.labels[i] << ":";
        for (int j = 0; j <= i; ++j) s << " " << m(i, j);
        s << " ";
    }
    s << "| ";
    for (int i = 0; i < p.samples->populations.count; ++i) {
        const Population* pop = p.samples->populations[i];
        s << pop->name << ":";
        for (int e = 0; e < pop->haplotypeEntries.count; ++e)
            s << " " << pop->haplotypeEntries.data[e]->hapl->id << "x"
              << pop->haplotypeEntries.data[e]->count;
        s << " ";
    }
    s << "| ";
    for (const auto& g : p.structure->groups) {
        for (int i = 0; i < g->count; ++i) s << g->data[i]->name << " ";
        s << "/ ";
    }
    const Mantel& mt = p.mantel;
    s << "| ";
    for (int i = 0; mt.labels && i < mt.matrixSize; ++i) s << mt.labels[i] << " ";
    for (int i = 0; i < mt.usedLabels.count; ++i) s << mt.usedLabels.data[i] << " ";
    for (int i = 0; i < mt.X1.dim; ++i)
        for (int j = 0; j <= i; ++j) s << mt.X1(i, j) << " ";
    return s.str();
}

// One rule for the lines that open and close every block: the items after
// its '{' (on the key line, or on a line of its own) are its first items,
// a '}' may follow the last items, and the text after a '}', a missing '}'
// or a value that opens no block are refused naming the line.
TEST_F(ProjectRead, EveryBlockOpensAndClosesByOneRule) {
    ASSERT_EQ(open(kBlocks), 1) << log.text();
    const std::string intact = read_items(*p);
    ASSERT_NE(intact.find("h1=ACGT h2=ACGA h3=TCGA | h1: 0 h2: 1 0 h3: 2 3 0 | A: h1x2 h2x1"),
              std::string::npos)
        << intact;
    ASSERT_NE(intact.find("| A B C A B C 0 12 0 30 20 0 "), std::string::npos) << intact;
    struct Case {
        const char* from;
        const char* to;
        int message;        // -1: read as the intact project
        const char* words;  // of the console line, its line named
    };
    const Case cases[] = {
        {"SampleData={\nh1 2", "SampleData={ h1 2", -1, ""},
        {"SampleData={\nh1 2", "SampleData=\n  {\th1 2", -1, ""},
        {"h1 2\nh2 1\n}", "h1 2\nh2 1 }", -1, ""},
        {"HaplList={\nh1 ACGT", "HaplList={ h1 ACGT", -1, ""},
        {"h3 TCGA\n}", "h3 TCGA }", -1, ""},
        {"MatrixData={\nh1 h2 h3", "MatrixData={ h1 h2 h3", -1, ""},
        {"MatrixData={", "MatrixData=\n\n{  # the labels next", -1, ""},
        {"2 3 0\n}", "2 3 0 }", -1, ""},
        {"DistMatMantel={\n0", "DistMatMantel={ 0", -1, ""},
        {"30 20 0\n}", "30 20 0 }", -1, ""},
        {"Group={\"A\" \"B\"}", "Group=\n{\"A\"\n\"B\" }  # two", -1, ""},
        {"UsedYMatrixLabels={", "UsedYMatrixLabels=\n{", -1, ""},
        // Text after a '}'.
        {"h1 2\nh2 1\n}", "h1 2\nh2 1\n} h5 1", kMsgTextAfterBrace,
         "line 32: \"h5 1\" after the closing brace of SampleData"},
        {"h3 TCGA\n}", "h3 TCGA\n} x", kMsgTextAfterBrace,
         "line 15: \"x\" after the closing brace of HaplList"},
        {"2 3 0\n}", "2 3 0\n}}", kMsgTextAfterBrace,
         "line 25: \"}\" after the closing brace of MatrixData"},
        {"h3 1\n}", "h3 1\n} [[Structure]]", kMsgTextAfterBrace,
         "line 43: \"[[Structure]]\" after the closing brace of SampleData"},
        {"Group={\"C\"}", "Group={\n\"C\"\n} \"A\"", kMsgTextAfterBrace,
         "line 50: \"\"A\"\" after the closing brace of Group"},
        {"30 20 0\n}", "30 20 0\n} SampleSize=99", kMsgTextAfterBrace,
         "line 58: \"SampleSize=99\" after the closing brace of DistMatMantel"},
        {"YMatrixLabels={\"A\" \"B\" \"C\"}", "YMatrixLabels={\"A\" \"B\"\n\"C\"} x",
         kMsgTextAfterBrace, "line 54: \"x\" after the closing brace of YMatrixLabels"},
        {"YMatrixLabels={\"A\" \"B\" \"C\"}", "YMatrixLabels={\"A\" \"B\"\n\"C\"\n} \"D\"",
         kMsgTextAfterBrace, "line 55: \"\"D\"\" after the closing brace of YMatrixLabels"},
        // A '}' missing: the next heading or key line ends the block.
        {"h3 TCGA\n}\n", "h3 TCGA\n", kMsgHaplListWithoutClosingBrace,
         "line 15: HaplList without its closing brace"},
        {"2 3 0\n}\n", "2 3 0\n", kMsgErrorReadingMatrixData,
         "line 25: MatrixData without its closing brace"},
        {"Group={\"A\" \"B\"}", "Group={\"A\" \"B\"", kMsgMissingGroupClosingBrace,
         "line 48: Group without its closing brace"},
        {"Group={\"C\"}", "Group={\"C\"", kMsgMissingGroupClosingBrace,
         "line 49: Group without its closing brace"},
        {"30 20 0\n}\n", "30 20 0\n", kMsgErrorReadingMatrixData,
         "line 58: Mantel matrix X1, DistMatMantel without its closing brace"},
        {"YMatrixLabels={\"A\" \"B\" \"C\"}", "YMatrixLabels={\"A\" \"B\" \"C\"",
         kMsgErrorReadingHaplotypeLabels, "line 54: YMatrixLabels without its closing brace"},
        // A value that opens no block.
        {"SampleData={\nh1 2", "SampleData=h1 2", kMsgBadKeywordValue,
         "line 29: SampleData opens no block: \"h1 2\" is no '{'"},
        {"HaplList={\n", "HaplList=\n", kMsgBadKeywordValue,
         "line 12: HaplList opens no block: its value is left empty, and the next line of text is "
         "\"h1 ACGT\""},
        {"SampleData={\nh3 3", "SampleData=extern \"b.txt\"\nh3 3", kMsgBadKeywordValue,
         "line 35: SampleData opens no block"},
        // EXTERN is a value's first word, in capitals and unquoted: a quoted
        // "EXTERN" is no file name.
        {"HaplList={\n", "HaplList= \"EXTERN\" \"h.txt\"\n", kMsgBadKeywordValue,
         "line 11: HaplList opens no block: \"\"EXTERN\" \"h.txt\"\" is no '{'"},
        // Characters that show nothing after a '{' are named, not read as an
        // item.
        {"SampleData={\nh1 2", "SampleData={\f\nh1 2", kMsgBadKeywordValue,
         "line 29: SampleData opens no block: \"\\x0c\" after its '{' is a form feed, not an "
         "item"},
        {"SampleData={\nh1 2", "SampleData=\n{ \xc2\xa0\nh1 2", kMsgBadKeywordValue,
         "line 30: SampleData opens no block: \"\\xc2\\xa0\" after its '{' is a no-break space"},
        {"HaplList={\nh1 ACGT", "HaplList={\xa0\nh1 ACGT", kMsgBadKeywordValue,
         "line 11: HaplList opens no block: \"\\xa0\" after its '{' is a no-break space"},
    };
    for (const Case& c : cases) {
        std::string text = kBlocks;
        const std::size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, std::strlen(c.from), c.to);
        log.clear();
        E.firstError.clear();
        const int read = open(text);
        if (c.message < 0) {
            ASSERT_EQ(read, 1) << c.to << "\n" << log.text();
            EXPECT_EQ(read_items(*p), intact) << c.to;
            continue;
        }
        EXPECT_EQ(read, 0) << c.to;
        EXPECT_TRUE(log.reported("ERROR", c.message)) << c.to << "\n" << log.text();
        EXPECT_NE(E.firstError.find(c.words), std::string::npos) << c.to << "\n" << E.firstError;
    }
}

// EXTERN opens an external block only as the first word of the value: among
// the items after a '{' it is an item like any other.
TEST_F(ProjectRead, ExternIsAnItemAfterTheBrace) {
    struct Case {
        const char* from;
        const char* to;
        const char* items;  // of read_items
    };
    const Case cases[] = {
        {"HaplList={\nh1 ACGT", "HaplList={ EXTERN ACGT\nh1 ACGT", "EXTERN=ACGT h1=ACGT"},
        {"MatrixData={\nh1 h2 h3", "MatrixData={ EXTERN h2 h3", "| EXTERN: 0 h2: 1 0 h3: 2 3 0"},
    };
    for (const Case& c : cases) {
        std::string text = kBlocks;
        text.replace(text.find(c.from), std::strlen(c.from), c.to);
        log.clear();
        ASSERT_EQ(open(text), 1) << c.to << "\n" << log.text();
        EXPECT_NE(read_items(*p).find(c.items), std::string::npos) << read_items(*p);
    }
}

// A block in a file of its own ends at its '}' or at the file's end; after
// the '}' only blank and comment lines, anything else refused naming that
// file and its line (never dropped).
TEST_F(ProjectRead, ExternalFileHoldsNothingAfterItsBlock) {
    ASSERT_EQ(open(kBlocks), 1) << log.text();
    const std::string intact = read_items(*p);
    struct Case {
        const char* block;  // in kBlocks, from its key to its '}'
        const char* key;    // the line that names the file instead
        const char* file;   // x.txt
        const char* words;  // of the console; empty: read as the intact project
    };
    const Case cases[] = {
        {"SampleData={\nh1 2\nh2 1\n}", "SampleData= EXTERN \"x.txt\"", "h1 2\nh2 1\n}\n# end\n\n",
         ""},
        {"SampleData={\nh1 2\nh2 1\n}", "SampleData= EXTERN \"x.txt\"", "h1 2\nh2 1\n", ""},
        {"SampleData={\nh1 2\nh2 1\n}", "SampleData= EXTERN \"x.txt\"", "h1 2\nh2 1\n}\nh5 4\n",
         "line 4: \"h5 4\" after the closing brace of SampleData"},
        {"HaplList={\nh1 ACGT\nh2 ACGA\nh3 TCGA\n}", "HaplList= EXTERN 'x.txt'",
         "h1 ACGT\nh2 ACGA\nh3 TCGA }\n\nh4 AAAA\n",
         "line 5: \"h4 AAAA\" after the closing brace of HaplList"},
        {"MatrixData={\nh1 h2 h3\n0\n1 0\n2 3 0\n}", "MatrixData= EXTERN \"x.txt\"",
         "h1 h2 h3\n0\n1 0\n2 3 0\n}  # end\n", ""},
        {"MatrixData={\nh1 h2 h3\n0\n1 0\n2 3 0\n}", "MatrixData= EXTERN \"x.txt\"",
         "h1 h2 h3\n0\n1 0\n2 3 0\n}\n0\n", "line 6: \"0\" after the closing brace of MatrixData"},
        {"DistMatMantel={\n0\n12 0\n30 20 0\n}", "DistMatMantel= EXTERN \"x.txt\"",
         "0\n12 0\n30 20 0 }\n30 20 0\n",
         "line 4: \"30 20 0\" after the closing brace of DistMatMantel"},
    };
    for (const Case& c : cases) {
        std::string text = kBlocks;
        text.replace(text.find(c.block), std::strlen(c.block), c.key);
        test_support::write_file(scratch.file("x.txt"), c.file);
        log.clear();
        E.firstError.clear();
        const int read = open(text);
        if (*c.words == '\0') {
            ASSERT_EQ(read, 1) << c.file << "\n" << log.text();
            EXPECT_EQ(read_items(*p), intact) << c.file;
            continue;
        }
        EXPECT_EQ(read, 0) << c.file;
        EXPECT_TRUE(log.reported("ERROR", kMsgTextAfterExternalBlock)) << c.file << log.text();
        EXPECT_NE(E.firstError.find("file \"x.txt\""), std::string::npos) << E.firstError;
        EXPECT_NE(E.firstError.find(c.words), std::string::npos) << c.file << "\n" << E.firstError;
    }
}

// One sample of genotypic data, two individuals of two loci:
//   13 SampleData={   14 i1 1 A B   15 B B   16 i2 1 A A   17 B A   18 }
const char* const kGenotypes =
    "[Profile]\nTitle=\"g\"\nNbSamples=1\nDataType=STANDARD\nGenotypicData=1\nGameticPhase=1\n"
    "LocusSeparator=WHITESPACE\nMissingData='?'\n"
    "[Data]\n[[Samples]]\nSampleName=\"A\"\nSampleSize=2\n"
    "SampleData={\ni1 1 A B\nB B\ni2 1 A A\nB A\n}\n";

// A block cut by the end of the file is named at the file's last line that
// holds text, however it is cut: after its key with no value, after its
// '{' (alone on its line or on the key line, with or without items), or
// after some of its items or rows. The lines after it that hold no text
// (blank, a comment, as a copy of the file ends) name no line past it. A
// genotypic individual cut after its first line is refused as having no
// second line; a section left short of its groups or matrices is named
// so too.
TEST_F(ProjectRead, BlockCutByTheEndOfTheFileNamesItsLastLine) {
    const std::string noBlock = ": its value is left empty and no '{' follows";
    const std::string cutBrace = " without its closing brace, ended by the end of the file";
    struct Case {
        const char* fixture;
        const char* from;  // the fixture is cut after this text,
        const char* to;    // once it is written so (null: as it is)
        int message;
        std::string words;  // of the console line
    };
    // The lines are those of kBlocks and kGenotypes, counted by hand.
    const Case cases[] = {
        {kBlocks, "HaplList={", "HaplList=", kMsgBadKeywordValue,
         "line 11: HaplList opens no block" + noBlock},
        {kBlocks, "HaplList={", "HaplList=\n  {", kMsgHaplListWithoutClosingBrace,
         "line 12: HaplList" + cutBrace},
        {kBlocks, "HaplList={", nullptr, kMsgHaplListWithoutClosingBrace,
         "line 11: HaplList" + cutBrace},
        {kBlocks, "HaplList={\nh1 ACGT", "HaplList={ h1 ACGT", kMsgHaplListWithoutClosingBrace,
         "line 11: HaplList" + cutBrace},
        {kBlocks, "h2 ACGA", nullptr, kMsgHaplListWithoutClosingBrace,
         "line 13: HaplList" + cutBrace},
        {kBlocks, "h3 TCGA", nullptr, kMsgHaplListWithoutClosingBrace,
         "line 14: HaplList" + cutBrace},
        {kBlocks, "MatrixData={", "MatrixData=", kMsgBadKeywordValue,
         "line 20: MatrixData opens no block" + noBlock},
        {kBlocks, "MatrixData={", "MatrixData=\n{", kMsgErrorReadingMatrixData,
         "line 21: MatrixData" + cutBrace},
        {kBlocks, "MatrixData={", nullptr, kMsgErrorReadingMatrixData,
         "line 20: MatrixData" + cutBrace},
        {kBlocks, "h1 h2 h3", nullptr, kMsgErrorReadingMatrixData,
         "line 21: MatrixData" + cutBrace},
        // Two rows of three.
        {kBlocks, "0\n1 0", nullptr, kMsgErrorReadingMatrixData, "line 23: MatrixData" + cutBrace},
        {kBlocks, "2 3 0", nullptr, kMsgErrorReadingMatrixData, "line 24: MatrixData" + cutBrace},
        {kBlocks, "SampleSize=2\nSampleData={", "SampleSize=2\nSampleData=", kMsgBadKeywordValue,
         "line 40: SampleData opens no block" + noBlock},
        {kBlocks, "SampleSize=2\nSampleData={", "SampleSize=2\nSampleData=\n{",
         kMsgMissingSampleDataBrace, "line 41: SampleData" + cutBrace},
        {kBlocks, "SampleSize=2\nSampleData={", nullptr, kMsgMissingSampleDataBrace,
         "line 40: SampleData" + cutBrace},
        {kBlocks, "SampleData={\nh1 1", "SampleData={ h1 1", kMsgMissingSampleDataBrace,
         "line 40: SampleData" + cutBrace},
        {kBlocks, "SampleData={\nh1 1", nullptr, kMsgMissingSampleDataBrace,
         "line 41: SampleData" + cutBrace},
        {kBlocks, "h3 1", nullptr, kMsgMissingSampleDataBrace, "line 42: SampleData" + cutBrace},
        {kBlocks, "Group={\"C\"}", "Group=", kMsgBadKeywordValue,
         "line 48: Group opens no block" + noBlock},
        {kBlocks, "Group={\"C\"}", "Group=\n{", kMsgMissingGroupClosingBrace,
         "line 49: Group" + cutBrace},
        {kBlocks, "Group={\"C\"}", "Group={", kMsgMissingGroupClosingBrace,
         "line 48: Group" + cutBrace},
        {kBlocks, "Group={\"C\"}", "Group={\n\"C\"", kMsgMissingGroupClosingBrace,
         "line 49: Group" + cutBrace},
        {kBlocks, "Group={\"C\"}", "Group={\"C\"", kMsgMissingGroupClosingBrace,
         "line 48: Group" + cutBrace},
        {kBlocks, "YMatrixLabels={\"A\" \"B\" \"C\"}", "YMatrixLabels=", kMsgBadKeywordValue,
         "line 53: YMatrixLabels opens no block" + noBlock},
        {kBlocks, "YMatrixLabels={\"A\" \"B\" \"C\"}", "YMatrixLabels=\n{",
         kMsgErrorReadingHaplotypeLabels, "line 54: YMatrixLabels" + cutBrace},
        {kBlocks, "YMatrixLabels={\"A\" \"B\" \"C\"}", "YMatrixLabels={\"A\"\n\"B\"",
         kMsgErrorReadingHaplotypeLabels, "line 54: YMatrixLabels" + cutBrace},
        {kBlocks, "YMatrixLabels={\"A\" \"B\" \"C\"}", "YMatrixLabels={\"A\" \"B\" \"C\"",
         kMsgErrorReadingHaplotypeLabels, "line 53: YMatrixLabels" + cutBrace},
        {kBlocks, "DistMatMantel={", "DistMatMantel=", kMsgBadKeywordValue,
         "line 54: DistMatMantel opens no block" + noBlock},
        {kBlocks, "DistMatMantel={", "DistMatMantel=\n{", kMsgErrorReadingMatrixData,
         "line 55: Mantel matrix X1, DistMatMantel" + cutBrace},
        {kBlocks, "DistMatMantel={", nullptr, kMsgErrorReadingMatrixData,
         "line 54: Mantel matrix X1, DistMatMantel" + cutBrace},
        // One row of three, on the key line; two rows of three; all three.
        {kBlocks, "DistMatMantel={\n0", "DistMatMantel={ 0", kMsgErrorReadingMatrixData,
         "line 54: Mantel matrix X1, DistMatMantel" + cutBrace},
        {kBlocks, "12 0", nullptr, kMsgErrorReadingMatrixData,
         "line 56: Mantel matrix X1, DistMatMantel" + cutBrace},
        {kBlocks, "30 20 0", nullptr, kMsgErrorReadingMatrixData,
         "line 57: Mantel matrix X1, DistMatMantel" + cutBrace},
        {kBlocks, "UsedYMatrixLabels={\"A\" \"B\" \"C\"}", "UsedYMatrixLabels=",
         kMsgBadKeywordValue, "line 59: UsedYMatrixLabels opens no block" + noBlock},
        {kBlocks, "UsedYMatrixLabels={\"A\" \"B\" \"C\"}", "UsedYMatrixLabels=\n{",
         kMsgErrorReadingHaplotypeLabels, "line 60: UsedYMatrixLabels" + cutBrace},
        {kBlocks, "UsedYMatrixLabels={\"A\" \"B\" \"C\"}", "UsedYMatrixLabels={\"A\" \"B\"",
         kMsgErrorReadingHaplotypeLabels, "line 59: UsedYMatrixLabels" + cutBrace},
        // One group of NbGroups=2; one matrix (the Y of FST) of MatrixNumber=2.
        {kBlocks, "Group={\"A\" \"B\"}", nullptr, kMsgInvalidNbGroups,
         "section \"[[Structure]]\", line 47)"},
        {kBlocks, "YMatrixLabels={\"A\" \"B\" \"C\"}", nullptr, kMsgMantelMatrixCount,
         "section \"[[Mantel]]\", ending on line 53, holds no DistMatMantel block"},
        {kGenotypes, "SampleData={", nullptr, kMsgMissingSampleDataBrace,
         "line 13: SampleData" + cutBrace},
        {kGenotypes, "SampleData={\ni1 1 A B", "SampleData={ i1 1 A B", kMsgNoSecondGamete,
         "individual \"i1\" on line 13"},
        {kGenotypes, "i2 1 A A", nullptr, kMsgNoSecondGamete, "individual \"i2\" on line 16"},
        {kGenotypes, "B A", nullptr, kMsgMissingSampleDataBrace, "line 17: SampleData" + cutBrace},
    };
    // How the file ends after the cut: its last line ended, lines without
    // text after it, or no line feed at all.
    const char* const endings[] = {"\n", "\n\n\n", "\n \t\n# end\n\n", ""};
    for (const Case& c : cases) {
        std::string text = c.fixture;
        const std::size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        const std::string kept = c.to ? c.to : c.from;
        text = text.substr(0, at) + kept;
        for (const char* ending : endings) {
            SCOPED_TRACE(kept + "|" + ending);
            log.clear();
            E.firstError.clear();
            EXPECT_EQ(open(text + ending), 0);
            EXPECT_TRUE(log.reported("ERROR", c.message)) << log.text();
            EXPECT_NE(E.firstError.find(c.words), std::string::npos) << E.firstError;
        }
    }
    // A file named after EXTERN ends its block, but not before the rows of
    // a matrix or the second line of an individual. A matrix cut short is
    // named at its last line that holds text, with the rows it holds, in
    // every layout: labels on a line (LINE) or leading each row (COLUMN),
    // rows with their diagonal, without it, or square.
    struct External {
        const char* fixture;
        const char* block;  // replaced by the key line naming x.txt
        const char* key;
        const char* file;  // x.txt, up to its cut
        int message;
        const char* words;
    };
    const char* const matrix = "LabelPosition=LINE\nMatrixData={\nh1 h2 h3\n0\n1 0\n2 3 0\n}";
    const char* const byLine = "LabelPosition=LINE\nMatrixData= EXTERN \"x.txt\"";
    const char* const byColumn = "LabelPosition=COLUMN\nMatrixData=EXTERN\"x.txt\"";
    const int rowsShort = kMsgErrorReadingDistanceMatrix;
    const int labelsShort = kMsgErrorReadingHaplotypeLabels;
    const External externals[] = {
        {kBlocks, matrix, byLine, "h1 h2 h3\n0\n1 0", rowsShort,
         "file \"x.txt\", matrix \"m\", line 3: MatrixData ends after 2 rows, where MatrixSize=3)"},
        {kBlocks, matrix, byLine, "h1 h2 h3\n\n0\n  \n1 0", rowsShort,
         "file \"x.txt\", matrix \"m\", line 5: MatrixData ends after 2 rows, where MatrixSize=3)"},
        {kBlocks, matrix, byLine, "h1 h2 h3\n0", rowsShort,
         "file \"x.txt\", matrix \"m\", line 2: MatrixData ends after 1 row, where MatrixSize=3)"},
        {kBlocks, matrix, byLine, "h1 h2 h3", rowsShort,
         "file \"x.txt\", matrix \"m\", line 1: MatrixData ends after 0 rows, where MatrixSize=3)"},
        {kBlocks, matrix, byLine, "h1 h2", labelsShort,
         "file \"x.txt\", matrix \"m\", line 1: the label line of distance matrix \"m\" holds 2 "
         "labels, where MatrixSize=3)"},
        {kBlocks, matrix, byLine, "", labelsShort,
         "file \"x.txt\", matrix \"m\", MatrixData ends before its label line, where "
         "MatrixSize=3)"},
        // Without the diagonal, the first row gives its 0 or nothing.
        {kBlocks, matrix, byLine, "h1 h2 h3\n0\n1", rowsShort,
         "file \"x.txt\", matrix \"m\", line 3: MatrixData ends after 2 rows, where MatrixSize=3)"},
        {kBlocks, matrix, byLine, "h1 h2 h3\n0 1 2\n1 0 3", rowsShort,
         "file \"x.txt\", matrix \"m\", line 3: MatrixData ends after 2 rows, where MatrixSize=3)"},
        {kBlocks, matrix, byColumn, "h1 0\nh2 1 0", rowsShort,
         "file \"x.txt\", matrix \"m\", line 2: MatrixData ends after 2 rows, where MatrixSize=3)"},
        {kBlocks, matrix, byColumn, "h1 0", rowsShort,
         "file \"x.txt\", matrix \"m\", line 1: MatrixData ends after 1 row, where MatrixSize=3)"},
        {kBlocks, matrix, byColumn, "h1\nh2 1", rowsShort,
         "file \"x.txt\", matrix \"m\", line 2: MatrixData ends after 2 rows, where MatrixSize=3)"},
        {kBlocks, matrix, byColumn, "h1 0 1 2\nh2 1 0 3", rowsShort,
         "file \"x.txt\", matrix \"m\", line 2: MatrixData ends after 2 rows, where MatrixSize=3)"},
        {kGenotypes, "SampleData={\ni1 1 A B\nB B\ni2 1 A A\nB A\n}",
         "SampleData= EXTERN \"x.txt\"", "i1 1 A B\nB B\ni2 1 A A", kMsgNoSecondGamete,
         "individual \"i2\" on line 3"},
    };
    for (const External& c : externals) {
        std::string text = c.fixture;
        text.replace(text.find(c.block), std::strlen(c.block), c.key);
        for (const char* ending : endings) {
            SCOPED_TRACE(std::string(c.key) + "|" + c.file + "|" + ending);
            test_support::write_file(scratch.file("x.txt"), c.file + std::string(ending));
            log.clear();
            E.firstError.clear();
            EXPECT_EQ(open(text), 0);
            EXPECT_TRUE(log.reported("ERROR", c.message)) << log.text();
            EXPECT_NE(E.firstError.find(c.words), std::string::npos) << E.firstError;
        }
    }
}

// A sample name is read as the names of a list are, in double or single
// quotes, either quote inside a name in the other: a Group and the Mantel
// labels then name the sample as its SampleName line wrote it. Other
// values in quotes are read so too.
TEST_F(ProjectRead, SampleNamesAreReadAsTheNamesOfLists) {
    struct Case {
        const char* value;   // of SampleName for the sample "A" of kBlocks
        const char* listed;  // in its Group and the Mantel label lists
        const char* name;    // read; null: refused
        int message;
    };
    const Case cases[] = {
        {"'Lake \"A\"'", "'Lake \"A\"'", "Lake \"A\"", 0},
        {"\"Lake 'A'\"", "\"Lake 'A'\"", "Lake 'A'", 0},
        {"  'A'  ", "\"A\"", "A", 0},
        {"'Lake \"A\"", "\"A\"", nullptr, kMsgInvalidSampleName},
        {"A", "\"A\"", nullptr, kMsgInvalidSampleName},
        {"\"A\" 'B'", "\"A\"", nullptr, kMsgTextAfterValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string text = kBlocks;
        const auto replace = [&text](const std::string& from, const std::string& to) {
            for (std::size_t at = text.find(from); at != std::string::npos;
                 at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        };
        replace("SampleName=\"A\"", std::string("SampleName=") + c.value);
        replace("{\"A\" \"B\"", std::string("{") + c.listed + " \"B\"");
        log.clear();
        const int read = open(text);
        if (c.name == nullptr) {
            EXPECT_EQ(read, 0);
            EXPECT_TRUE(log.reported("ERROR", c.message)) << log.text();
            continue;
        }
        ASSERT_EQ(read, 1) << log.text();
        const Population* sample = p->samples->populations[0];
        EXPECT_STREQ(sample->name.str, c.name);
        ASSERT_FALSE(p->structure->groups.empty());
        EXPECT_EQ(p->structure->groups[0]->data[0], sample);
        EXPECT_STREQ(p->mantel.labels[0].str, c.name);
        EXPECT_STREQ(p->mantel.usedLabels.data[0].str, c.name);
    }
    ASSERT_EQ(open(profile_with("Title='Lakes \"A\" and \"B\"'") + kSamples), 1) << log.text();
    EXPECT_STREQ(p->profile.Title.str, "Lakes \"A\" and \"B\"");
    ASSERT_EQ(open(profile_with("MissingData='\"'") + kSamples), 1) << log.text();
    EXPECT_EQ(p->profile.MissingData, '"');
}
