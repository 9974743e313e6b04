// What runs leave in the result folder, driven as pipelines drive the
// program: links planted there, many runs of one project at once, a disk
// that fills up, runs that were killed.
#include <algorithm>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../support/example_inputs.h"
#include "../support/scan_project.h"
#include "../support/test_support.h"
#include "core/resfile.h"

namespace fs = std::filesystem;

namespace {

using test_support::split_lines;

class ResultFolder : public ::testing::Test {
public:
    void SetUp() override { fs::create_directories(dir); }

    void put(const std::string& name, const std::string& text) const {
        fs::create_directories(fs::path(dir + name).parent_path());
        test_support::write_file(dir + name, text);
    }
    std::string get(const std::string& name) const { return test_support::read_file(dir + name); }

    // The example's files, with its project renamed p.vxp.
    void example(const std::string& name) {
        const std::string from = std::string(PELLISTRAD_SOURCE_DIR) + "/examples/" + name + "/";
        for (const std::string& file : test_support::example_inputs(name))
            fs::copy_file(from + file, dir + (file == name + ".vxp" ? std::string("p.vxp") : file),
                          fs::copy_options::overwrite_existing);
    }
    // Gives a key of the settings file another value.
    void setting(const std::string& key, const std::string& value) {
        const std::string text = get("vxl_run.vxs");
        // The key's own line: at the start of the text or of a line.
        std::size_t at = text.rfind(key + "=", 0) == 0 ? 0 : text.find("\n" + key + "=");
        ASSERT_NE(at, std::string::npos) << key;
        if (text.compare(at, 1, "\n") == 0) ++at;
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string changed = text;
        changed.replace(at, end - at, key + "=" + value);
        put("vxl_run.vxs", changed);
    }

    // Starts "pellistrad p.vxp out.txt 1 0" in the folder; a size limit
    // caps every file the run writes, as a full disk would.
    pid_t start(int id, long sizeLimit = 0) const {
        const std::string console = base + "/console" + std::to_string(id);
        const pid_t pid = fork();
        if (pid != 0) return pid;
        if (chdir(dir.c_str()) != 0) _exit(127);
        const int fd = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(127);
        if (sizeLimit > 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {static_cast<rlim_t>(sizeLimit), static_cast<rlim_t>(sizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execl(PELLISTRAD_BINARY, PELLISTRAD_BINARY, "p.vxp", "out.txt", "1", "0", "run_silent",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int finish(pid_t pid) const {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int run(long sizeLimit = 0) const { return finish(start(0, sizeLimit)); }
    std::string console(int id = 0) const {
        return test_support::read_file(base + "/console" + std::to_string(id));
    }

    std::vector<std::string> entries(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir + folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test_support::ScratchDir scratch{"result_folder"};
    const std::string base = scratch.path();
    const std::string dir = base + "/work/";
};

using test_support::scan_project;

// Every kind of file and folder a run makes in the result folder, each with
// a link planted at its name: the run replaces the link and writes nothing
// outside.
TEST_F(ResultFolder, PlantedLinksAreNeverFollowed) {
    const struct {
        const char* what;
        void (*prepare)(ResultFolder&);
        std::vector<std::string> planted;  // in p.res, linked to outside
    } cases[] = {
        {"document, pages, script, log and missing-data table",
         [](ResultFolder& t) { t.example("mantel"); },
         {"p.htm", "p.js", "p_main.htm", "p_tree.htm", "Morvelon_log.txt", "MissDataPerLocus.txt"}},
        {"phase folder",
         [](ResultFolder& t) {
             t.example("microsat_unphased");
             t.setting("GibbsOutputGamPhase", "1");
             t.setting("GibbsNumSamples", "2");
         },
         {"PhaseDistribution"}},
        {"phase files",
         [](ResultFolder& t) {
             t.example("microsat_unphased");
             t.setting("GibbsOutputGamPhase", "1");
             t.setting("GibbsNumSamples", "2");
             fs::create_directories(t.dir + "p.res/PhaseDistribution");
         },
         {"PhaseDistribution/KWB_Best_Phases.vxp", "PhaseDistribution/KWB_EstimatedPhase#1.vxp",
          "PhaseDistribution/KWB_PhaseDistribution.vxb"}},
        {"linkage-disequilibrium file",
         [](ResultFolder& t) { t.example("standard_genotypic"); },
         {"ld_dis.xl"}},
        {"selection scan",
         [](ResultFolder& t) {
             t.put("p.vxp", scan_project());
             t.put("ssdefs.txt", "POP_LEVEL\nGLOBAL_FSTAT\n");
             t.put("vxl_run.vxs",
                   "TaskNumber=512\nHaplAMOVA=1\nComputeDistanceMatrixAMOVA=1\n"
                   "DistanceMethodAMOVA=0\nNumPermutationsAMOVA=0\nDetectSelectedLoci=1\n"
                   "UseHierarchicalIslandModel=0\nNumberOfSimsForFDist2=300\n"
                   "NumberOfDemesForFDist2=10\nTargetHetLowBound=0.05\n"
                   "TargetHetHighBound=0.95\n");
         },
         {"fdist2_ObsOut.txt", "fdist2_simOut.txt"}},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir + "p.res");
        const std::string outside = base + "/outside/";
        fs::remove_all(outside);
        fs::create_directories(outside + "folder");
        test_support::write_file(outside + "victim", "victim\n");
        c.prepare(*this);
        for (const std::string& name : c.planted) {
            const bool folder = name.find('.') == std::string::npos;
            fs::create_symlink(outside + (folder ? "folder" : "victim"), dir + "p.res/" + name);
        }
        ASSERT_EQ(run(), 0) << c.what << "\n" << console() << get("p.res/Morvelon_log.txt");
        EXPECT_EQ(test_support::read_file(outside + "victim"), "victim\n") << c.what;
        EXPECT_TRUE(fs::is_empty(outside + "folder")) << c.what;
        for (const std::string& name : c.planted) {
            const fs::file_status st = fs::symlink_status(dir + "p.res/" + name);
            EXPECT_TRUE(fs::is_regular_file(st) || fs::is_directory(st)) << c.what << ": " << name;
        }
        EXPECT_EQ(split_lines(get("out.txt")).size(), 1u) << c.what;
    }
}

// Digits stand for the run's time stamps, durations and counters: with them
// blanked, documents of runs of one project are the same text.
std::string without_digits(const std::string& text) {
    return test_support::without_numbers(text, "", "#");
}

// Many runs of one project at once: each file of the result folder is the
// whole output of one run, and only the shared files remain.
TEST_F(ResultFolder, ConcurrentRunsLeaveOneRunsWholeFiles) {
    example("rflp");
    setting("TaskNumber", "3");  // no simulations: every run writes the same text
    // Thirty DNA samples: a navigation entry per sample, written while the
    // runs overlap.
    std::ostringstream project;
    project << "[Profile]\nNbSamples=30\nDataType=DNA\nGenotypicData=0\n"
               "LocusSeparator=NONE\nMissingData='?'\n[Data]\n[[Samples]]\n";
    unsigned state = 12345;
    for (int s = 0; s < 30; ++s) {
        project << "SampleName=\"S" << s << "\"\nSampleSize=40\nSampleData={\n";
        for (int i = 0; i < 40; ++i) {
            project << "s" << s << "_" << i << " 1 ";
            for (int k = 0; k < 600; ++k) {
                state = state * 1103515245u + 12345u;
                project << "ACGT"[(state >> 16) % 40 == 0 ? (state >> 24) % 4 : k % 4];
            }
            project << "\n";
        }
        project << "}\n";
    }
    put("p.vxp", project.str());
    ASSERT_EQ(run(), 0) << console();
    const std::string document = without_digits(get("p.res/p.htm"));
    const std::string script = without_digits(get("p.res/p.js"));
    ASSERT_NE(document.find("END OF RUN NUMBER"), std::string::npos);
    ASSERT_GT(split_lines(script).size(), 10u);

    const int n = 16;
    std::vector<pid_t> runs;
    for (int i = 1; i <= n; ++i) runs.push_back(start(i));
    int failures = 0;
    for (pid_t pid : runs) failures += finish(pid) != 0;
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(split_lines(get("out.txt")).size(), static_cast<size_t>(n + 1));
    EXPECT_EQ(without_digits(get("p.res/p.htm")), document);
    // The script links the log of the run that wrote it: runs that went at
    // once each took one of their own (Morvelon_log_2.txt, ...).
    std::string later = without_digits(get("p.res/p.js"));
    const std::string ownLog = "\"Morvelon_log_#.txt\"", firstLog = "\"Morvelon_log.txt\"";
    const size_t at = later.find(ownLog);
    if (at != std::string::npos) later.replace(at, ownLog.size(), firstLog);
    EXPECT_EQ(later, script);
    std::vector<std::string> expected = {".Morvelon_logs", "p.htm", "p.js", "p_main.htm",
                                         "p_tree.htm"};
    const std::vector<std::string> found = entries("p.res");
    for (size_t k = 1; expected.size() < found.size() && k <= static_cast<size_t>(n); ++k)
        expected.push_back(k == 1 ? "Morvelon_log.txt"
                                  : "Morvelon_log_" + std::to_string(k) + ".txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

// A disk that fills up during the run (the document outgrows the limit,
// the log and the pages do not): the run fails loudly and the table keeps
// its lines; the former document and script stay.
TEST_F(ResultFolder, FailedWriteFailsTheRunAndLeavesTheTable) {
    example("rflp");
    ASSERT_EQ(run(), 0) << console();
    const std::string document = get("p.res/p.htm"), script = get("p.res/p.js");
    ASSERT_GT(document.size(), 8192u);
    put("out.txt", "kept\n");
    put("p.res/Morvelon_log.txt", "");
    EXPECT_NE(run(8192), 0);
    EXPECT_EQ(get("out.txt"), "kept\n");
    EXPECT_NE(console().find("pellistrad: a result file could not be written whole"),
              std::string::npos)
        << console();
    const std::string log = get("p.res/Morvelon_log.txt");
    EXPECT_NE(log.find("#[ERROR"), std::string::npos) << log;
    EXPECT_NE(log.find("could not be written whole"), std::string::npos) << log;
    EXPECT_EQ(log.find("Successful run"), std::string::npos) << log;
    EXPECT_EQ(get("p.res/p.htm"), document);
    EXPECT_EQ(get("p.res/p.js"), script);
    EXPECT_EQ(entries("p.res"),
              (std::vector<std::string>{".Morvelon_logs", "Morvelon_log.txt", "p.htm", "p.js",
                                        "p_main.htm", "p_tree.htm"}));
}

// Files of the user's in the working directory that carry the names of the
// translator's work files are not the run's to remove.
TEST_F(ResultFolder, UsersFilesNamedLikeTranslatorFilesStay) {
    example("rflp");
    put("trans_out.txt", "a user's notes\n");
    put("dum_vxl.vxp", "[Profile]\nTitle=\"a user's project\"\n");
    ASSERT_EQ(run(), 0) << console();
    EXPECT_EQ(get("trans_out.txt"), "a user's notes\n");
    EXPECT_EQ(get("dum_vxl.vxp"), "[Profile]\nTitle=\"a user's project\"\n");
}

// Working files of killed runs: the cleaned copies and unfinished files in
// the result folder and the run file in the working directory go once they
// are a minute old and no run holds their lock, whatever their pid (a
// process here, this one, may have it); others, and files of the user's
// named like run files, stay.
TEST_F(ResultFolder, KilledRunsWorkingFilesAreSwept) {
    example("rflp");
    const std::string tag = process_file_tag();
    const std::string host = tag.substr(tag.find('@'));
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    const std::string dead = "p" + std::to_string(child) + host;
    const struct {
        std::string name;
        int minutes;
        bool swept;
    } cases[] = {
        {"p.res/" + dead + "_p.vxp", 5, true},
        {"p.res/" + dead + ".p.htm", 5, true},
        {"p.res/" + dead + "_extern1_h.txt", 0, false},
        {"p.res/p" + std::to_string(getpid()) + host + "_p.vxp", 5, true},
        {"p.res/p" + std::to_string(child) + "-2" + host + "_p.vxp", 5, true},
        {"vxl_run_" + std::to_string(child) + host + ".txt", 5, true},
        {"vxl_run_2000000000" + host + ".txt", 0, false},
        // Named like the run files of former versions: a user's file now.
        {"vxl_run_2024.txt", 5, false},
    };
    for (const auto& c : cases) {
        put(c.name, "x\n");
        test_support::age_file(dir + c.name, c.minutes);
    }
    ASSERT_EQ(run(), 0) << console();
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir + c.name), !c.swept) << c.name;
}

// The working directory is read at most once a minute: a killed run's run
// file found old enough stays while the last sweep is recent, and goes with
// the first run after a minute.
TEST_F(ResultFolder, WorkingDirectoryIsSweptOnceAMinute) {
    example("rflp");
    ASSERT_EQ(run(), 0) << console();
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    const std::string dead = "vxl_run_" + std::to_string(child) + "@" + file_host_name() + ".txt";
    const struct {
        int markerMinutes;
        bool kept;
    } cases[] = {{0, true}, {2, false}};
    for (const auto& c : cases) {
        put(dead, "x\n");
        test_support::age_file(dir + dead, 5);
        test_support::age_file(dir + ".vxl_run_sweep", c.markerMinutes);
        ASSERT_EQ(run(), 0) << console();
        EXPECT_EQ(fs::exists(dir + dead), c.kept) << c.markerMinutes;
    }
}

// The rows of the batch files name the project as users know it, the same
// in every run: the cleaned copy's place in the result folder.
TEST_F(ResultFolder, BatchRowsNameTheProjectCopyAsGiven) {
    example("dna_haplist");
    std::vector<std::string> names[2];
    for (auto& run_names : names) {
        fs::remove(dir + "gen_div.sum");
        ASSERT_EQ(run(), 0) << console();
        for (const std::string& row : split_lines(get("gen_div.sum")))
            if (row.rfind("\"", 0) == 0) run_names.push_back(row.substr(0, row.find('\t')));
        ASSERT_FALSE(run_names.empty()) << get("gen_div.sum");
    }
    EXPECT_EQ(names[0], names[1]);
    for (const std::string& name : names[0]) EXPECT_EQ(name, "\"p.res/p.vxp\"");
    EXPECT_NE(get("p.res/p_main.htm").find("Morvelon Result Browser - p.vxp\n"), std::string::npos);
}

// The log names external files as the project does, not by the run's own
// copies of them.
TEST_F(ResultFolder, LogNamesExternalFilesAsGiven) {
    put("vxl_run.vxs", "TaskNumber=1\n");
    put("ssdefs.txt", "POP_LEVEL\nMEAN_K\n");
    put("p.vxp",
        "[Profile]\nNbSamples=2\nDataType=DNA\nGenotypicData=0\nLocusSeparator=NONE\n"
        "MissingData='?'\n[Data]\n[[HaplotypeDefinition]]\nHaplListName=\"l\"\n"
        "HaplList=EXTERN \"list.txt\"\n[[Samples]]\nSampleName=\"A\"\nSampleSize=2\n"
        "SampleData=EXTERN \"a.txt\"\nSampleName=\"B\"\nSampleSize=1\nSampleData={\nh2 1\n}\n");
    put("list.txt", "h1 ACGT\nh2 ACGA\n");
    put("a.txt", "h1 1\nh2 1\n");
    ASSERT_EQ(run(), 0) << console();
    const std::string log = get("p.res/Morvelon_log.txt");
    EXPECT_NE(log.find("Reading haplotype list in external file \"list.txt\""), std::string::npos)
        << log;
    EXPECT_NE(log.find("in external file\"a.txt\""), std::string::npos) << log;
    EXPECT_EQ(log.find(process_file_tag().substr(process_file_tag().find('@'))), std::string::npos)
        << log;
}

// A file the project names for three samples: the run reads it for each,
// the log names it as the project does every time, and the line is that of
// the same data written inline.
TEST_F(ResultFolder, ExternalFileNamedThreeTimes) {
    put("vxl_run.vxs", "TaskNumber=1\n");
    put("ssdefs.txt", "POP_LEVEL\nMEAN_K\nSD_K\n");
    put("a.txt", "h1 2 x\nh2 1 y\n");
    const std::string profile =
        "[Profile]\nNbSamples=3\nDataType=STANDARD\nGenotypicData=0\n"
        "LocusSeparator=WHITESPACE\nMissingData='?'\n[Data]\n[[Samples]]\n";
    std::string external = profile, inline_ = profile;
    for (const char* name : {"A", "B", "C"}) {
        const std::string head =
            std::string("SampleName=\"") + name + "\"\nSampleSize=3\nSampleData=";
        external += head + "EXTERN \"a.txt\"\n";
        inline_ += head + "{\nh1 2 x\nh2 1 y\n}\n";
    }
    // Two haplotypes in every sample: K = 2 each, their mean 2, their s.d. 0.
    const std::string line = "2\t0\t\n";
    put("p.vxp", inline_);
    ASSERT_EQ(run(), 0) << console();
    EXPECT_EQ(get("out.txt"), line);
    put("p.vxp", external);
    ASSERT_EQ(run(), 0) << console();
    EXPECT_EQ(get("out.txt"), line + line);
    const std::string log = get("p.res/Morvelon_log.txt");
    EXPECT_EQ(test_support::LogCapture::count_in(log, "in external file\"a.txt\""), 3) << log;
    EXPECT_EQ(entries("p.res"),
              (std::vector<std::string>{".Morvelon_logs", "Morvelon_log.txt", "p.htm", "p.js",
                                        "p_main.htm", "p_tree.htm"}));
}

}  // namespace
