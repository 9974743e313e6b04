#include "run/morvstart.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/test_support.h"
#include "core/glbobj.h"
#include "core/public.h"
#include "core/settings.h"
#include "project/project.h"

namespace fs = std::filesystem;

namespace {

class Morvstart : public ::testing::Test {
protected:
    void SetUp() override {
        // The random stream's seed file lands in the working directory.
        ASSERT_TRUE(scratch.enter());
        put("vxl_run.vxs", "TaskNumber=1\nKeepNullDistrib=1\n");
        put("p.vxp", test_support::minimal_project());
        put("q.vxp", test_support::minimal_project());
    }
    void TearDown() override {
        free_run_globals();
        delete PPP;
        PPP = nullptr;
    }
    void put(const std::string& name, const std::string& text) {
        test_support::write_file(dir + name, text);
    }
    std::string get(const std::string& name) { return test_support::read_file(dir + name); }
    int runWith(const std::string& runFile) {
        put(getVxlRunString().str, runFile);
        return morvstart(dir.c_str());
    }
    test_support::ScratchDir scratch{"morvstart"};
    const std::string dir = scratch.path() + "/";
};

TEST_F(Morvstart, RunFileGrammar) {
    struct Case {
        const char* what;
        std::string runFile;
        int outcome;
        int projectsDone;
        int append, keep;  // the settings record after the run
    };
    const std::string d = dir.substr(0, dir.size() - 1);  // no trailing separator
    const std::string p = dir + "p.vxp", q = dir + "q.vxp";
    const Case cases[] = {
        {"as main writes it: run-file values win",
         d + "\nuse_interf_settings\n" + p + "\n0\n0\nend\n", runOk, 1, 0, 0},
        {"separator already there, values given",
         d + "/\nuse_interf_settings\n" + p + "\n1\n1\nEND\n", runOk, 1, 1, 1},
        {"two projects, CR-LF line ends",
         d + "\r\nx\r\n" + p + "\r\n0\r\n0\r\n" + q + "\r\n0\r\n0\r\nend\r\n", runOk, 2, 0, 0},
        {"End is a project path", d + "\nuse_interf_settings\n" + p + "\n0\n0\nEnd\n",
         runProjectNotOpened, 1, 0, 0},
        {"no integer lines: settings keep theirs", d + "\nuse_interf_settings\n" + p, runOk, 1, 0,
         1},
        {"missing end", d + "\nuse_interf_settings\n" + p + "\n0\n0\n", runOk, 1, 0, 0},
        {"no project", d + "\nuse_interf_settings\nend\n", runNoProject, 0, -1, -1},
        {"explore", d + "\nexplore\n" + p + "\n0\n0\nend\n", runOk, 1, 0, 0},
        {"translation of a missing file",
         d + "\ntranslate\nGenepop\nPhylip\n" + dir + "in.gen\n" + dir + "out.phy\n1\n",
         runTranslationFailed, 0, -1, -1},
        {"translation between one format",
         d + "\ntranslate\nMega\nMega\n" + dir + "elsewhere/in.meg\n" + dir + "o\n", runOk, 0, -1,
         -1},
        {"own settings file",
         d + "\nuse_spe_settings\n" + dir + "other.vxs\n" + p + "\n0\n0\nend\n", runNoSettings, 0,
         -1, -1},
    };
    for (const Case& c : cases) {
        fs::remove(dir + "vxl_pro.txt");
        fs::remove_all(dir + "p.res");
        EXPECT_EQ(runWith(c.runFile), c.outcome) << c.what;
        EXPECT_EQ(settings::num_proj_done, c.projectsDone) << c.what;
        if (c.append >= 0) {
            EXPECT_EQ(PPP->settings.AppendResultFiles, c.append) << c.what;
            EXPECT_EQ(PPP->settings.KeepNullDistrib, c.keep) << c.what;
            EXPECT_EQ(PPP->settings.TaskNumber, 1) << c.what;
        }
        EXPECT_EQ(std::string(MorvelonExeDirectory), dir) << c.what;
    }
    EXPECT_EQ(get("vxl_pro.txt"), "");
    EXPECT_NE(get("Morvelon_log.txt").find("Cannot open the GenePop file \"" + dir + "in.gen\""),
              std::string::npos);
    // Settings that are missing refuse the project before anything is made
    // for it.
    EXPECT_FALSE(fs::exists(dir + "p.res"));
}

// One project object serves every project of a run file: the second is
// announced as run number 2, and each document is framed by its banners.
TEST_F(Morvstart, SecondProjectIsRunNumberTwo) {
    const std::string p = dir + "p.vxp", q = dir + "q.vxp";
    ASSERT_EQ(runWith(dir + "\nuse_interf_settings\n" + p + "\n0\n0\n" + q + "\n0\n0\nend\n"),
              runOk);
    const std::string first = get("p.res/p.htm"), second = get("q.res/q.htm");
    const std::string rule(68, '/');
    EXPECT_NE(first.find("\n" + rule + "\nRUN NUMBER 1 ("), std::string::npos);
    EXPECT_NE(second.find("\n" + rule + "\nRUN NUMBER 2 ("), std::string::npos);
    EXPECT_EQ(second.find("RUN NUMBER 1 ("), std::string::npos);
    for (const std::string& doc : {first, second}) {
        EXPECT_EQ(doc.rfind("\n<html>\n<!--Morvelon results file-->\n", 0), 0u);
        EXPECT_NE(doc.find("\nProject information:\n--------------------\n\tNbSamples      =  1\n"
                           "\tDataType       =  STANDARD\n\tGenotypicData  =  0\n"),
                  std::string::npos);
        EXPECT_NE(doc.find("\nTotal computing time for this run : "), std::string::npos);
        const std::string tail = "\n</body>\n</PRE>\n</html>\n\n";
        ASSERT_GT(doc.size(), tail.size());
        EXPECT_EQ(doc.substr(doc.size() - tail.size()), tail);
    }
    EXPECT_NE(second.find("END OF RUN NUMBER 2 ("), std::string::npos);
}

// "use_ass_settings" reads the settings stored beside the project, and
// stops when there are none; "explore" logs its steps.
TEST_F(Morvstart, OtherCommandsAndTheirLogLines) {
    const std::string p = dir + "p.vxp";
    EXPECT_EQ(runWith(dir + "\nuse_ass_settings\n" + p + "\n1\n0\nend\n"), runNoAssociatedSettings);
    EXPECT_STREQ(run_outcome_text(runNoAssociatedSettings),
                 ("the project's own settings file was not found (looked for \"" + dir + "p.vxs\")")
                     .c_str());
    EXPECT_FALSE(fs::exists(dir + "p.res"));

    put("p.vxs", "TaskNumber=6\n");
    EXPECT_EQ(runWith(dir + "\nuse_ass_settings\n" + p + "\n1\n0\nend\n"), runOk);
    EXPECT_EQ(PPP->settings.TaskNumber, 6);
    EXPECT_EQ(PPP->settings.AppendResultFiles, 1);
    EXPECT_STREQ(PPP->settings.SettingsFile.str, (dir + "p.vxs").c_str());

    EXPECT_EQ(runWith(dir + "\nexplore\n" + p + "\n0\n0\nend\n"), runOk);
    const std::string log = get("p.res/Morvelon_log.txt");
    const std::string expected[] = {
        "Log file path: " + dir + "p.res/Morvelon_log.txt\nCore Program Directory: " + dir + "\n",
        "Reading project profile section...\ndone !\n",
        "Exploring  " + p + " ...\n",
        "done!\n",
    };
    size_t at = 0;
    for (const std::string& e : expected) {
        size_t found = log.find(e, at);
        EXPECT_NE(found, std::string::npos) << e << "\n---\n" << log;
        if (found != std::string::npos) at = found + e.size();
    }
    EXPECT_EQ(get("vxl_pro.txt").rfind("test=Title;\n1=NbSamples;\n", 0), 0u);
}

TEST_F(Morvstart, UnopenableProjectLeavesTheExchangeFile) {
    EXPECT_EQ(runWith(dir + "\nuse_interf_settings\n" + dir + "none.vxp\n0\n0\nend\n"),
              runProjectNotOpened);
    EXPECT_EQ(get("vxl_pro.txt"), "error\n");
    fs::remove(dir + getVxlRunString().str);
    EXPECT_EQ(morvstart(dir.c_str()), runNoRunFile);
}

// Every file written under a fixed name in the working directory, each with
// a link planted at its name: the run's own file replaces the link, and the
// user's file behind it stays as it was.
TEST_F(Morvstart, FixedNameFilesAreNeverWrittenThroughLinks) {
    const std::string haplist = dir + "dna_haplist.vxp";
    fs::copy_file(std::string(PELLISTRAD_SOURCE_DIR) + "/examples/dna_haplist/dna_haplist.vxp",
                  haplist);
    put("glbstreams.txt", "batch files\n_GENE_DIVERSITY_\n_AMOVA_RES_\n");
    const struct {
        const char* what;
        std::string runFile;
        int outcome;
        std::vector<std::string> planted;
    } cases[] = {
        {"explore",
         dir + "\nexplore\n" + haplist + "\n0\n0\nend\n",
         runOk,
         {"vxl_pro.txt", "samples.txt", "groups.txt", "randseed.txt", "gen_div.sum",
          "amovares.sum"}},
        {"project that cannot be opened",
         dir + "\nuse_interf_settings\n" + dir + "none.vxp\n0\n0\nend\n",
         runProjectNotOpened,
         {"vxl_pro.txt"}},
        {"analysis",
         dir + "\nuse_interf_settings\n" + haplist + "\n0\n0\nend\n",
         runOk,
         {"randseed.txt", "gen_div.sum", "amovares.sum"}},
    };
    for (const auto& c : cases) {
        put("victim.txt", "victim\n");
        for (const std::string& name : c.planted) {
            fs::remove(dir + name);
            fs::create_symlink(dir + "victim.txt", dir + name);
        }
        EXPECT_EQ(runWith(c.runFile), c.outcome) << c.what;
        EXPECT_EQ(get("victim.txt"), "victim\n") << c.what;
        for (const std::string& name : c.planted) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir + name)))
                << c.what << ": " << name;
            EXPECT_FALSE(get(name).empty()) << c.what << ": " << name;
        }
    }
    EXPECT_EQ(get("vxl_pro.txt"), "error\n");
}

// A batch file found lost only when the streams close at the end (here
// one that cannot be opened, in a run that writes no result document) still
// fails the run, named, with an ERROR added to the project's log.
TEST_F(Morvstart, BatchFileLostAtTheEndFailsTheRun) {
    put("glbstreams.txt", "batch files\n_GENE_DIVERSITY_\n");
    fs::create_directories(dir + "gen_div.sum");
    EXPECT_EQ(runWith(dir + "\nexplore\n" + dir + "p.vxp\n0\n0\nend\n"), runResultFilesFailed);
    EXPECT_EQ(std::string(run_outcome_text(runResultFilesFailed)),
              "a result file could not be written whole: \"gen_div.sum\" (" +
                  std::string(std::strerror(EISDIR)) + "); see the log \"" + dir +
                  "p.res/Morvelon_log.txt\"");
    const std::string log = get("p.res/Morvelon_log.txt");
    EXPECT_NE(log.find("Exploring  " + dir + "p.vxp ..."), std::string::npos) << log;
    EXPECT_NE(log.find("[ERROR # "), std::string::npos) << log;
    EXPECT_NE(log.find("\tThe result file \"gen_div.sum\" could not be written whole (" +
                       std::string(std::strerror(EISDIR)) + ")\n"),
              std::string::npos)
        << log;
    fs::remove(dir + "glbstreams.txt");
}

// "explore" describes a project in three files of the working directory:
// the profile, the sample names and the groups.
TEST_F(Morvstart, ExploreDescribesTheExampleProjects) {
    // A copy in the scratch folder: exploring makes a result folder beside
    // the project, which must not land in the source tree.
    const std::string haplist = dir + "dna_haplist.vxp";
    fs::copy_file(std::string(PELLISTRAD_SOURCE_DIR) + "/examples/dna_haplist/dna_haplist.vxp",
                  haplist);
    // The profile declares no NbGroups and no DistMatLabel: their defaults.
    ASSERT_EQ(runWith(dir + "\nexplore\n" + haplist + "\n0\n0\nend\n"), runOk);
    EXPECT_EQ(get("vxl_pro.txt"),
              "Four DNA samples with a haplotype list=Title;\n4=NbSamples;\n0=NbGroups; \n"
              "0=GenotypicData;\n1=GameticPhase;\nDNA=DataType;\nNONE=LocusSeparator;\n"
              "?=MissingData;\n=DistMatLabel;\nNONE=UsedHaplList; \n=ExtHaplFile; \n"
              "0=Interleave; \n0=IndividualLevel;\n0=Frequency; \n0=RecessiveData; \n"
              "null=RecessiveAllele;\n1=GivenDistMat; \n1e-07=EpsilonValue;\n"
              "1e-05=FrequencyThreshold;\n");
    EXPECT_EQ(get("samples.txt"), "4\npop 1\npop 2\npop 3\npop 4\n");
    EXPECT_EQ(get("groups.txt"), "2\n{\nPop 1\nPop 2\n}\n{\nPop 3\n}\n");

    // A tab separator has its own word; without a structure the groups file
    // keeps its "0".
    put("tab.vxp",
        "[Profile]\nTitle=\"tabbed\"\nNbSamples=2\nLocusSeparator=TAB\n[Data]\n"
        "[[Samples]]\nSampleName=\"PopA\"\nSampleSize=1\nSampleData={\nh1 1 A\t\tB\n}\n"
        "SampleName=\"PopB\"\nSampleSize=1\nSampleData={\nh1 1\n}\n");
    ASSERT_EQ(runWith(dir + "\nexplore\n" + dir + "tab.vxp\n0\n0\nend\n"), runOk);
    EXPECT_EQ(test_support::split_lines(get("vxl_pro.txt"))[6], "TAB=LocusSeparator;");
    EXPECT_EQ(get("samples.txt"), "2\npopa\npopb\n");
    EXPECT_EQ(get("groups.txt"), "0\n");

    // A project without any subsection fails, and says so in the file the
    // interface reads.
    put("empty.vxp", "[Profile]\nTitle=\"e\"\nNbSamples=1\n[Data]\n");
    EXPECT_EQ(runWith(dir + "\nexplore\n" + dir + "empty.vxp\n0\n0\nend\n"), runProjectFailed);
    EXPECT_EQ(get("vxl_pro.txt"), "error\n");
}

}  // namespace
