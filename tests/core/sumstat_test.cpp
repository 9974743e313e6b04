#include "core/sumstat.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/in_child.h"
#include "../support/test_support.h"

namespace {

using Flag = bool TSumStat::*;

const Flag kAllFlags[] = {
    &TSumStat::popLevel,
    &TSumStat::groupLevel,
    &TSumStat::ALL_K,
    &TSumStat::ALLSD_K,
    &TSumStat::MEAN_K,
    &TSumStat::SD_K,
    &TSumStat::TOT_K,
    &TSumStat::ALL_H,
    &TSumStat::ALLSD_H,
    &TSumStat::MEAN_H,
    &TSumStat::SD_H,
    &TSumStat::TOT_H,
    &TSumStat::ALL_S,
    &TSumStat::ALLSD_S,
    &TSumStat::PRIVATE_S,
    &TSumStat::MEAN_S,
    &TSumStat::SD_S,
    &TSumStat::TOT_S,
    &TSumStat::ALL_TAJIMAD,
    &TSumStat::ALLSD_TAJIMAD,
    &TSumStat::MEAN_TAJIMAD,
    &TSumStat::SD_TAJIMAD,
    &TSumStat::TOT_TAJIMAD,
    &TSumStat::ALL_FUFS,
    &TSumStat::ALLSD_FUFS,
    &TSumStat::MEAN_FUFS,
    &TSumStat::SD_FUFS,
    &TSumStat::TOT_FUFS,
    &TSumStat::ALL_PI,
    &TSumStat::MEAN_PI,
    &TSumStat::SD_PI,
    &TSumStat::TOT_PI,
    &TSumStat::ALL_GW,
    &TSumStat::ALLSD_GW,
    &TSumStat::MEAN_GW,
    &TSumStat::SD_GW,
    &TSumStat::TOT_GW,
    &TSumStat::ALL_NGW,
    &TSumStat::ALLSD_NGW,
    &TSumStat::MEAN_NGW,
    &TSumStat::SD_NGW,
    &TSumStat::ALL_RANGE,
    &TSumStat::ALLSD_RANGE,
    &TSumStat::MEAN_RANGE,
    &TSumStat::SD_RANGE,
    &TSumStat::TOT_RANGE,
    &TSumStat::hasFIS,
    &TSumStat::hasFST,
    &TSumStat::hasFCT,
    &TSumStat::hasFSC,
    &TSumStat::hasFIT,
    &TSumStat::GLOBAL_FSTAT,
    &TSumStat::GLOBALSD_FSTAT,
    &TSumStat::PAIRWISE_FST,
    &TSumStat::PAIRWISE_PI,
    &TSumStat::PAIRWISE_DMUSQR,
    &TSumStat::MEAN_ALL_DPRIME,
    &TSumStat::MEAN_ALL_R2,
    &TSumStat::ALL_ADJ_DPRIME,
    &TSumStat::ALL_ADJ_R2,
    &TSumStat::MEAN_ADJ_DPRIME,
    &TSumStat::MEAN_ADJ_R2,
    &TSumStat::FLANK_DPRIME,
    &TSumStat::FLANK_R2,
};

int countSet(TSumStat& s) {
    int n = 0;
    for (Flag f : kAllFlags) n += (s.*f) ? 1 : 0;
    return n;
}

TEST(TSumStat, DefinitionLinesSetExactlyTheirKeywords) {
    struct Case {
        const char* line;
        std::vector<Flag> set;
    };
    const Case cases[] = {
        {"all_k # ALL_H", {&TSumStat::ALL_K}},
        {"allsd_h", {&TSumStat::ALLSD_H}},
        {"sd_h allsd_h", {&TSumStat::ALLSD_H, &TSumStat::SD_H}},
        {"ALLSD_K SD_K", {&TSumStat::ALLSD_K, &TSumStat::SD_K}},
        {"POP_LEVEL GROUP_LEVEL MEAN_PI",
         {&TSumStat::popLevel, &TSumStat::groupLevel, &TSumStat::MEAN_PI}},
        {"TOT_PI", {&TSumStat::TOT_PI}},
        // Only the ALLSD_ keywords hide their tail; other overlaps count.
        {"XALL_K", {&TSumStat::ALL_K}},
        {"ALLSD_PI", {&TSumStat::SD_PI}},
        {"  Pairwise_Fst and flank_r2 ", {&TSumStat::PAIRWISE_FST, &TSumStat::FLANK_R2}},
        {"# POP_LEVEL", {}},
    };
    for (const Case& c : cases) {
        TSumStat s;
        s.checkForStat(my_string(c.line));
        for (Flag f : c.set) EXPECT_TRUE(s.*f) << c.line;
        EXPECT_EQ(countSet(s), static_cast<int>(c.set.size())) << c.line;
    }
}

class TSumStatFile : public ::testing::Test {
protected:
    std::string path(const char* name) const { return dir.file(name); }
    static void write(const std::string& p, const std::string& text) {
        test_support::write_file(p, text);
    }
    static std::string read(const std::string& p) { return test_support::read_file(p); }
    test_support::ScratchDir dir{"sumstat"};
};

TEST_F(TSumStatFile, ReadingAgainClearsEveryFlagAndTheLines) {
    write(path("a.txt"), "POP_LEVEL\nALL_K\nGLOBAL_FSTAT\n");
    TSumStat s;
    s.readDefSSFile(my_string(path("a.txt").c_str()));
    EXPECT_TRUE(s.popLevel && s.ALL_K && s.GLOBAL_FSTAT);
    s.hasFST = true;
    s.headerLine = "x\t\n";
    s.statsLine = "1\t\n";
    write(path("b.txt"), "MEAN_H\n");
    s.readDefSSFile(my_string(path("b.txt").c_str()));
    EXPECT_TRUE(s.MEAN_H);
    EXPECT_EQ(countSet(s), 1);
    EXPECT_TRUE(s.headerLine.empty());
    EXPECT_TRUE(s.statsLine.empty());
    s.readDefSSFile(my_string(path("missing.txt").c_str()));
    EXPECT_EQ(countSet(s), 0);
}

// A line longer than a line holds is not read and the lines after it are;
// it is named unless the part held began a comment. A CR inside a line
// ends a line, the lines numbered by their line feeds; one between two
// texts is named. A file that selects no level names its first long line.
TEST_F(TSumStatFile, LongLinesArePassedAndCrsEndLines) {
    const std::string most(1001099, ' ');  // with a keyword, one past the limit
    write(path("ss.txt"),
          "POP_LEVEL\nALL_K" + most + "\n# c\rMEAN_K\n\rALL_H\nSD_K # " + most + "\nMEAN_H\n");
    TSumStat s;
    s.readDefSSFile(my_string(path("ss.txt").c_str()));
    EXPECT_TRUE(s.popLevel && s.MEAN_K && s.ALL_H && s.SD_K && s.MEAN_H);
    EXPECT_FALSE(s.ALL_K);
    EXPECT_EQ(s.unknown_word_notices(),
              (std::vector<std::string>{
                  "\"ssdefs.txt\" line 2 is longer than 1001099 characters: it is not read",
                  "\"ssdefs.txt\" line 3 holds a carriage return between two texts, read as a "
                  "line end"}));
    EXPECT_EQ(s.level_misspelling(), "line 2 is longer than 1001099 characters and was not read");

    write(path("ss.txt"), "#" + most + "\nPOP_LEVEL\n");
    s.readDefSSFile(my_string(path("ss.txt").c_str()));
    EXPECT_TRUE(s.popLevel);
    EXPECT_TRUE(s.unknown_word_notices().empty());
    write(path("ss.txt"), "# levels\rPOP_LEVEL" + most + "\n");
    s.readDefSSFile(my_string(path("ss.txt").c_str()));
    EXPECT_FALSE(s.popLevel);
    EXPECT_EQ(s.level_misspelling(), "line 1 is longer than 1001099 characters and was not read");
}

// A word that is, case aside, the name of a column or its stem with the
// sample numbers is named with the keyword that writes that column, not
// the nearest spelling; other words keep the nearest keyword, or none.
TEST_F(TSumStatFile, ColumnNamesWrittenAsKeywordsNameTheirKeyword) {
    const std::string is = " is no keyword and selects nothing";
    struct Case {
        const char* word;
        std::string notice;  // after "\"ssdefs.txt\" line 2: "
    } const cases[] = {
        // TOT_R is one letter from TOT_K; tot_R is the column of TOT_RANGE.
        {"TOT_R", "TOT_R" + is + "; the column tot_R is written by the keyword TOT_RANGE"},
        {"tot_R", "tot_R" + is + "; the column tot_R is written by the keyword TOT_RANGE"},
        {"Mean_D", "Mean_D" + is + "; the column mean_D is written by the keyword MEAN_TAJIMAD"},
        {"sd_fs", "sd_fs" + is + "; the column sd_FS is written by the keyword SD_FUFS"},
        {"K_1", "K_1" + is + "; the column K_1 is written by the keyword ALL_K"},
        {"ngwsd_12", "ngwsd_12" + is + "; the column NGWsd_12 is written by the keyword ALLSD_NGW"},
        {"FST_1_2", "FST_1_2" + is + "; the column FST_1_2 is written by the keyword PAIRWISE_FST"},
        // Pi_ and PI_ differ by case alone: the one written so wins, and
        // one number is a sample's, two a pair's.
        {"PI_1_3", "PI_1_3" + is + "; the column PI_1_3 is written by the keyword PAIRWISE_PI"},
        {"pi_4", "pi_4" + is + "; the column Pi_4 is written by the keyword ALL_PI"},
        {"mean_R2_1",
         "mean_R2_1" + is + "; the column mean_R2_1 is written by the keyword MEAN_ALL_R2"},
        // No column: a stem with other words after it, a column with more
        // after it, a misspelt keyword.
        {"K_X", "K_X" + is},
        {"FST_1", "FST_1" + is},
        {"TOT_RR", "TOT_RR" + is + "; the nearest keyword is TOT_K"},
        {"MEEN_K", "MEEN_K" + is + "; the nearest keyword is MEAN_K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        write(path("ss.txt"), std::string("POP_LEVEL MEAN_K\n") + c.word + "\n");
        TSumStat s;
        s.readDefSSFile(my_string(path("ss.txt").c_str()));
        const std::vector<std::string> notices = s.unknown_word_notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], "\"ssdefs.txt\" line 2: " + c.notice);
    }
}

struct PassCase {
    const char* what;
    void (*setup)(TSumStat&);
    TDataType type;
    bool group, pop;
    const char* header;
    const char* stats;
};

void runPasses(TSumStat& s, const PassCase& c) {
    s.groupLevel = c.group;
    s.popLevel = c.pop;
    for (int pass = 0; pass < 2; ++pass) {
        bool groupPass = pass == 0;
        if (groupPass ? !c.group : !c.pop) continue;
        s.atGroupLevel = groupPass;
        s.outputHeader(c.type);
        s.outputStats(c.type);
    }
}

TEST(TSumStat, HeaderAndValueLinesFollowFlagsTypesAndCounts) {
    const PassCase cases[] = {
        {"per-sample values",
         [](TSumStat& s) {
             s.ALL_K = true;
             s.K.Add(3);
             s.K.Add(4);
         },
         STANDARD, false, true, "K_1\tK_2\t\n", "3\t4\t\n"},
        {"both passes form one line",
         [](TSumStat& s) {
             s.MEAN_FUFS = true;
             s.meanFS = -1.5;
         },
         DNA, true, true, "gr_mean_FS\tmean_FS\t\n", "-1.5\t-1.5\t\n"},
        {"group pass alone ends the line",
         [](TSumStat& s) {
             s.MEAN_K = true;
             s.meanK = 2;
         },
         DNA, true, false, "gr_mean_K\t\n", "2\t\n"},
        {"type filters",
         [](TSumStat& s) {
             s.ALL_S = s.ALL_GW = s.MEAN_K = s.PRIVATE_S = true;
             s.S.Add(1);
             s.GW.Add(2);
             s.prS.Add(5);
             s.meanK = 7;
         },
         MICROSAT, false, true, "mean_K\tGW_1\t\n", "7\t2\t\n"},
        {"DNA-only row",
         [](TSumStat& s) {
             s.ALL_S = s.ALL_GW = s.PRIVATE_S = true;
             s.S.Add(1);
             s.GW.Add(2);
             s.prS.Add(5);
         },
         DNA, false, true, "S_1\tprS_1\t\n", "1\t5\t\n"},
        {"RFLP has S but not prS",
         [](TSumStat& s) {
             s.ALL_S = s.PRIVATE_S = true;
             s.S.Add(1);
             s.prS.Add(5);
         },
         RFLP, false, true, "S_1\t\n", "1\t\n"},
        {"standard data: rows for all types only",
         [](TSumStat& s) {
             s.MEAN_PI = s.MEAN_GW = s.MEAN_H = true;
             s.meanH = 0.25;
         },
         STANDARD, false, true, "mean_H\t\n", "0.25\t\n"},
        {"empty vector gives no column",
         [](TSumStat& s) {
             s.ALL_H = true;
             s.MEAN_H = true;
         },
         FREQUENCY, false, true, "mean_H\t\n", "0\t\n"},
        {"pairwise names",
         [](TSumStat& s) {
             s.PAIRWISE_FST = true;
             for (int i = 1; i <= 6; ++i) s.pairFST.Add(i / 10.0);
         },
         DNA, false, true, "FST_2_1\tFST_3_1\tFST_3_2\tFST_4_1\tFST_4_2\tFST_4_3\t\n",
         "0.1\t0.2\t0.3\t0.4\t0.5\t0.6\t\n"},
        {"presence flags give the fixation columns",
         [](TSumStat& s) {
             s.hasFST = s.hasFIT = true;
             s.FST = 0.125;
             s.FIT = 1e-5;
         },
         DNA, false, true, "FST\tFIT\t\n", "0.125\t1e-05\t\n"},
        {"six significant digits",
         [](TSumStat& s) {
             s.ALL_H = true;
             s.H.Add(12);
             s.H.Add(2.5e7);
             s.H.Add(1.0 / 3);
             s.H.Add(123456789);
         },
         DNA, false, true, "H_1\tH_2\tH_3\tH_4\t\n", "12\t2.5e+07\t0.333333\t1.23457e+08\t\n"},
        {"NGW mean and sd recomputed",
         [](TSumStat& s) {
             s.MEAN_NGW = s.SD_NGW = true;
             s.NGW.Add(0.5);
             s.NGW.Add(0.7);
         },
         MICROSAT, false, true, "mean_NGW\tsd_NGW\t\n", "0.6\t0.141421\t\n"},
        {"no level, no text", [](TSumStat& s) { s.MEAN_K = true; }, DNA, false, false, "", ""},
    };
    for (const PassCase& c : cases) {
        TSumStat s;
        c.setup(s);
        runPasses(s, c);
        EXPECT_EQ(s.headerLine, c.header) << c.what;
        EXPECT_EQ(s.statsLine, c.stats) << c.what;
    }
}

// A scheduled analysis that produced nothing still fills its columns, with
// NA, so the line stays aligned with the header.
TEST(TSumStat, MissingValuesAreWrittenNAInTheirColumns) {
    TSumStat s;
    s.popLevel = true;
    s.ALL_K = s.MEAN_K = s.PAIRWISE_PI = true;
    // A previous pass's values must not leak into this pass.
    s.K.Add(9);
    s.hasFST = true;
    s.FST = 0.3;
    s.beginPass();
    s.expectPerSample(3);
    s.expectPairs(ssPairPi, 3);
    s.K.Add(2);
    s.pairPi.Add(0.5);
    s.outputHeader(DNA);
    s.outputStats(DNA);
    EXPECT_EQ(s.headerLine, "K_1\tK_2\tK_3\tmean_K\tFST\tPI_2_1\tPI_3_1\tPI_3_2\t\n");
    EXPECT_EQ(s.statsLine, "2\tNA\tNA\tNA\tNA\t0.5\tNA\tNA\t\n");
}

// A skipped analysis told by one pass names that pass, the samples' only
// beside a pass of the groups; told by both, or once for the whole run,
// it names none.
TEST(TSumStat, SkipNoticesNameThePassTheyAreAbout) {
    const std::string groups = TSumStat::kGroupsPass, samples = TSumStat::kSamplesPass;
    const std::string a = "sample \"A\"", b = "sample \"B\"";
    struct Case {
        std::vector<std::string> wheres;  // one tell each, in order
        std::string line;
    } const cases[] = {
        {{groups}, "X is skipped for the groups (GROUP_LEVEL): why"},
        {{samples}, "X is skipped for the samples (POP_LEVEL): why"},
        {{groups, samples}, "X is skipped: why"},
        {{samples, groups, samples}, "X is skipped: why"},
        {{"", groups}, "X is skipped: why"},
        {{groups, ""}, "X is skipped: why"},
        {{a, b, a}, "X is skipped for sample \"A\" and 1 other: why"},
        {{groups, a}, "X is skipped for the groups (GROUP_LEVEL) and 1 other: why"},
    };
    for (const Case& c : cases) {
        TSumStat s;
        for (const std::string& where : c.wheres) s.tell_skipped("X is skipped", "why", where);
        EXPECT_EQ(s.take_na_notices(), std::vector<std::string>{c.line}) << c.line;
    }
    TSumStat s;
    EXPECT_EQ(s.pass_named(true), groups);
    EXPECT_EQ(s.pass_named(false), "");
    s.twoPasses = true;
    EXPECT_EQ(s.pass_named(true), groups);
    EXPECT_EQ(s.pass_named(false), samples);
}

// The s.d. of S, D and FS are never computed: asking for them adds no
// column, even in a pass that expects per-sample values.
TEST(TSumStat, UnfilledDeviationVectorsHaveNoColumns) {
    TSumStat s;
    s.popLevel = true;
    s.ALL_S = s.ALLSD_S = s.ALL_TAJIMAD = s.ALLSD_TAJIMAD = s.ALL_FUFS = s.ALLSD_FUFS = true;
    s.beginPass();
    s.expectPerSample(2);
    s.S.Add(4);
    s.S.Add(7);
    s.outputHeader(DNA);
    s.outputStats(DNA);
    EXPECT_EQ(s.headerLine, "S_1\tS_2\tD_1\tD_2\tFS_1\tFS_2\t\n");
    EXPECT_EQ(s.statsLine, "4\t7\tNA\tNA\tNA\tNA\t\n");
}

// Four pairwise values make three named columns; the value line must not
// get a fourth.
TEST(TSumStat, PairwiseValuesNeverOutnumberTheirNames) {
    TSumStat s;
    s.popLevel = true;
    s.PAIRWISE_DMUSQR = true;
    for (int i = 1; i <= 4; ++i) s.pairDMuSq.Add(i);
    s.outputHeader(STANDARD);
    s.outputStats(STANDARD);
    EXPECT_EQ(s.headerLine, "DMUSQ_2_1\tDMUSQ_3_1\tDMUSQ_3_2\t\n");
    EXPECT_EQ(s.statsLine, "1\t2\t3\t\n");
}

// A design too large for one line (here about 5e9 pairs) is refused whole,
// quickly and without building the line, and the refusal tells the line's
// length. The pair count stops at INT_MAX = 2^31 - 1, which names
// n = (floor(sqrt(8 * (2^31 - 1) + 1)) + 1) / 2 = (131071 + 1) / 2 = 65536
// samples, so 65536 * 65535 / 2 = 2147450880 pairs, plus mean_K.
TEST_F(TSumStatFile, OversizedPassIsRefusedNotWrittenHalf) {
    const std::string out = path("out.txt");
    write(out, "kept\n");
    TSumStat s;
    s.outputFileName = out.c_str();
    s.appendToFile = true;
    s.popLevel = true;
    s.MEAN_K = s.PAIRWISE_FST = true;
    s.beginPass();
    s.expectPairs(ssPairFST, 100000);
    s.outputHeader(DNA);
    s.outputStats(DNA);
    EXPECT_TRUE(s.headerOverflow);
    EXPECT_TRUE(s.statsOverflow);
    EXPECT_TRUE(s.headerLine.empty());
    EXPECT_TRUE(s.statsLine.empty());
    EXPECT_FALSE(s.selectsNoColumn());
    EXPECT_EQ(s.writeToFile(1), 0);
    EXPECT_STREQ(s.writeError,
                 "the statistics line is too long and was not written: its header line has "
                 "2147450881 columns, more than fit in the 1073741824 characters a line may have");
    EXPECT_EQ(s.writeToFile(0), 0);
    EXPECT_STREQ(s.writeError,
                 "the statistics line is too long and was not written: its value line has "
                 "2147450881 columns, more than fit in the 1073741824 characters a line may have");
    EXPECT_EQ(read(out), "kept\n");
}

// 700 samples give 700 * 699 / 2 = 244650 pairs: a header of about 2.4 MB
// (FST_a_b and a tab a pair) and a value line of 3 * 244650 bytes ("NA"
// and a tab), far past the old 1001100-character text limit, go out whole.
TEST_F(TSumStatFile, LongLinesAreWrittenWhole) {
    const std::string out = path("out.txt");
    TSumStat s;
    s.outputFileName = out.c_str();
    s.popLevel = true;
    s.PAIRWISE_FST = true;
    s.beginPass();
    s.expectPairs(ssPairFST, 700);
    s.pairFST.Add(0.25);  // the pair (2,1)
    s.outputHeader(DNA);
    s.outputStats(DNA);
    EXPECT_FALSE(s.headerOverflow || s.statsOverflow);
    ASSERT_EQ(s.writeToFile(1), 1) << (s.writeError ? s.writeError : "");
    const std::string table = read(out);
    const size_t end = table.find('\n');
    ASSERT_NE(end, std::string::npos);
    const std::string header = table.substr(0, end + 1), values = table.substr(end + 1);
    const auto tabs = [](const std::string& t) {
        return static_cast<size_t>(std::count(t.begin(), t.end(), '\t'));
    };
    EXPECT_EQ(tabs(header), 244650u);
    EXPECT_EQ(tabs(values), 244650u);
    EXPECT_EQ(header.compare(0, 16, "FST_2_1\tFST_3_1\t"), 0);
    EXPECT_EQ(header.substr(header.size() - 25), "FST_700_698\tFST_700_699\t\n");
    EXPECT_EQ(values.compare(0, 7, "0.25\tNA"), 0);
    EXPECT_EQ(values.size(), 4 + 1 + 3 * (244650 - 1) + 1u);  // "0.25\t", the NAs, the line end
}

// At the limit a line is written; one character past it, that line is
// refused with its length, and a run that does not ask for it still writes
// the other. "K_1\tK_2\t\n" is 9 characters, "1\t2\t\n" 5.
TEST_F(TSumStatFile, LineLimitIsExact) {
    const std::string out = path("out.txt");
    struct Case {
        size_t limit;
        int mode;
        int result;
        const char* table;
        const char* why;
    };
    const char* const headerTooLong =
        "the statistics line is too long and was not written: its header line has 2 columns, "
        "more than fit in the 8 characters a line may have";
    const Case cases[] = {
        {9, 1, 1, "K_1\tK_2\t\n1\t2\t\n", nullptr},
        {8, 1, 0, "old\n", headerTooLong},
        {8, 2, 0, "old\n", headerTooLong},
        {8, 0, 1, "1\t2\t\n", nullptr},
        {4, 0, 0, "old\n",
         "the statistics line is too long and was not written: its value line has 2 columns, more "
         "than fit in the 4 characters a line may have"},
    };
    for (const Case& c : cases) {
        TSumStat s;
        s.outputFileName = out.c_str();
        s.lineLimit = c.limit;
        s.popLevel = s.ALL_K = true;
        s.K.Add(1);
        s.K.Add(2);
        s.outputHeader(DNA);
        s.outputStats(DNA);
        EXPECT_FALSE(s.selectsNoColumn()) << c.limit;
        write(out, "old\n");
        EXPECT_EQ(s.writeToFile(c.mode), c.result) << c.limit << " " << c.mode;
        EXPECT_EQ(read(out), c.table) << c.limit << " " << c.mode;
        if (c.why) {
            EXPECT_STREQ(s.writeError, c.why) << c.limit << " " << c.mode;
        }
    }
    TSumStat none;
    none.popLevel = true;
    none.outputHeader(DNA);
    EXPECT_TRUE(none.selectsNoColumn());
}

// A definition file that is a fifo or a folder selects nothing, at once:
// no run may wait for a writer. The child's alarm fails a reader that waits.
TEST_F(TSumStatFile, DefinitionsThatAreNoRegularFileSelectNothing) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(path("folder"));
    for (const char* name : {"fifo", "folder"}) {
        EXPECT_EQ(test_support::in_child_within(20,
                                                [&] {
                                                    TSumStat s;
                                                    s.readDefSSFile(my_string(path(name).c_str()));
                                                    return countSet(s);
                                                }),
                  0)
            << name;
    }
}

TEST_F(TSumStatFile, WriteToFileModesAndRefusals) {
    const std::string out = path("out.txt");
    TSumStat s;
    s.outputFileName = out.c_str();
    s.headerLine = "a\tb\t\n";
    s.statsLine = "1\t2\t\n";
    struct Case {
        const char* what;
        const char* before;
        bool append;
        int mode;
        int result;
        const char* after;
    };
    const Case cases[] = {
        {"rewrite with header", "old\n", false, 1, 1, "a\tb\t\n1\t2\t\n"},
        {"append values only", "old\n", true, 0, 1, "old\n1\t2\t\n"},
        {"header only", "", true, 2, 1, "a\tb\t\n"},
        {"bad mode touches nothing", "old\n", false, 3, 0, "old\n"},
        {"negative mode touches nothing", "old\n", false, -1, 0, "old\n"},
    };
    for (const Case& c : cases) {
        write(out, c.before);
        s.appendToFile = c.append;
        EXPECT_EQ(s.writeToFile(c.mode), c.result) << c.what;
        EXPECT_EQ(read(out), c.after) << c.what;
    }
    // An unfinished line (a pass that never ended its line) is not written,
    // nor the whole lines before it: the table stays as it was.
    s.statsLine = "1\t2\t\n3\t";
    write(out, "old\n");
    s.appendToFile = true;
    EXPECT_EQ(s.writeToFile(0), 0);
    EXPECT_EQ(read(out), "old\n");
    EXPECT_NE(s.writeError, nullptr);
}

}  // namespace
