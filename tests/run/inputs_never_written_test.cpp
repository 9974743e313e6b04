// Files a run reads are never among those it writes, and a table it could
// never write is refused before any work: nothing made, nothing changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/resfile.h"
#include "../support/example_inputs.h"
#include "../support/program_run.h"
#include "../support/scan_project.h"

namespace {

namespace fs = std::filesystem;

class InputsNeverWritten : public test_support::ProgramRun {
public:
    // For the preparations of table rows.
    using ProgramRun::dir;
    using ProgramRun::get;
    using ProgramRun::put;

protected:
    InputsNeverWritten() : ProgramRun("inputs_never_written") {}

public:
    bool exists(const std::string& name) const {
        std::error_code ec;
        return fs::exists(fs::symlink_status(dir.file(name), ec));
    }

    // A project of one sample, its settings and statistics, with the gene
    // diversity batch file switched on.
    void project(const std::string& name = "p.vxp") {
        put("vxl_run.vxs", "TaskNumber=0\n");
        put("ssdefs.txt", "POP_LEVEL MEAN_K\n");
        put("glbstreams.txt", "switches\n_GENE_DIVERSITY_ _AMOVA_RES_\n");
        put(name, test_support::minimal_project());
    }

    // What the files named hold (a missing file reads as "<none>").
    std::vector<std::string> contents(const std::vector<std::string>& names) const {
        std::vector<std::string> held;
        for (const std::string& n : names) held.push_back(exists(n) ? get(n) : "<none>");
        return held;
    }
};

using test_support::scan_project;

size_t lines(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// The scan reading back the simulations it wrote keeps them, whatever the
// data type (DNA and RFLP rows hold "NA" in their second column): every
// later run finds the same 40 rows under the header, simulates nothing and
// gives the same line. The first run, with no file yet, says it simulates.
TEST_F(InputsNeverWritten, SimulationFileReadBackStaysWhole) {
    for (const char* type : {"STANDARD", "DNA", "RFLP", "MICROSAT"}) {
        SCOPED_TRACE(type);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        put("q.vxp", scan_project(type));
        put("ssdefs.txt", "POP_LEVEL\nGLOBAL_FSTAT\n");
        put("vxl_run.vxs",
            "TaskNumber=512\nHaplAMOVA=1\nComputeDistanceMatrixAMOVA=1\nDistanceMethodAMOVA=0\n"
            "NumPermutationsAMOVA=0\nDetectSelectedLoci=1\nUseHierarchicalIslandModel=0\n"
            "NumberOfSimsForFDist2=40\nNumberOfDemesForFDist2=10\nTargetHetLowBound=0.05\n"
            "TargetHetHighBound=0.95\nUseSimFileForFDist2=1\n"
            "SimFileNameForFDist2=q.res/fdist2_simOut.txt\nTransitionWeight=1\n"
            "TranversionWeight=1\nDeletionWeight=1\n");
        ASSERT_EQ(run("q.vxp out.txt 0 1"), 0) << err;
        EXPECT_NE(err.find("pellistrad: the simulation file of the selection scan "
                           "\"q.res/fdist2_simOut.txt\" could not be read (No such file or "
                           "directory): the loci are simulated\n"),
                  std::string::npos)
            << err;
        std::string simulated = get("q.res/fdist2_simOut.txt");
        const std::string line = get("out.txt");
        // The header, then one row per simulated locus.
        ASSERT_EQ(lines(simulated), 41u) << simulated;
        // A header of the user's: a file simulated again would lose it.
        simulated = "FST and the rest\n" + simulated.substr(simulated.find('\n') + 1);
        put("q.res/fdist2_simOut.txt", simulated);
        for (int again = 2; again <= 3; ++again) {
            ASSERT_EQ(run("q.vxp out.txt 0 1"), 0) << err;
            EXPECT_EQ(err.find("the loci are simulated"), std::string::npos) << err;
            EXPECT_EQ(get("q.res/fdist2_simOut.txt"), simulated) << "run " << again;
            EXPECT_EQ(get("out.txt"), line) << "run " << again;
            // The observed loci were tested against the 40 rows read.
            EXPECT_NE(get("q.res/q.htm").find("No. of coalescent simulations performed:       40"),
                      std::string::npos)
                << "run " << again;
        }
    }
}

// The check of the scan's simulation file reads the settings as their
// reader does: an empty value before the real one, a byte-order mark before
// the first key, keys in another case (which the reader does not know).
// A table that is the file read is refused before any work, the file kept;
// a file the reader does not read is a table like any other.
TEST_F(InputsNeverWritten, SimulationFileOfTheSettingsAsTheirReaderReadsIt) {
    const std::string sims = "FST\tTarget Het.\tMeanHetBP\n0.1\t0.3\t0.3\n0.2\t0.4\t0.4\n";
    struct Case {
        const char* what;
        const char* before;  // put before the example's settings
        const char* after;   // put after them
        const char* table;
        const char* refusal;  // empty: the run goes on
    } const cases[] = {
        {"empty value first", "", "SimFileNameForFDist2=mysims.txt\n", "mysims.txt",
         "the output file must not be one of the run's input files: \"mysims.txt\" is "
         "\"mysims.txt\", the simulation file of the selection scan"},
        {"empty value first, then an output", "",
         "SimFileNameForFDist2=dna_haplist.res/fdist2_ObsOut.txt\n", "out.txt",
         "an input file must not be one of the run's output files: "
         "\"dna_haplist.res/fdist2_ObsOut.txt\", the simulation file of the selection scan, is "
         "\"dna_haplist.res/fdist2_ObsOut.txt\", a file of the selection scan"},
        {"byte-order mark", "\xef\xbb\xbfUseSimFileForFDist2=1\nSimFileNameForFDist2=mysims.txt\n",
         "", "mysims.txt",
         "the output file must not be one of the run's input files: \"mysims.txt\" is "
         "\"mysims.txt\", the simulation file of the selection scan"},
        {"keys in lower case", "usesimfileforfdist2=1\nsimfilenameforfdist2=mysims.txt\n", "",
         "mysims.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        test_support::copy_example("dna_haplist", dir.path());
        std::string settings = get("vxl_run.vxs");
        for (const auto& edit :
             {std::make_pair("DetectSelectedLoci=0\n", "DetectSelectedLoci=1\n"),
              std::make_pair("NumberOfSimsForFDist2=20000\n", "NumberOfSimsForFDist2=200\n"),
              std::make_pair("NumberOfDemesForFDist2=100\n", "NumberOfDemesForFDist2=10\n"),
              std::make_pair("NumberOfGroupsForFDist2=10\n", "NumberOfGroupsForFDist2=3\n")}) {
            const size_t at = settings.find(edit.first);
            ASSERT_NE(at, std::string::npos) << edit.first;
            settings.replace(at, std::strlen(edit.first), edit.second);
        }
        // Switched on where the case gives the file's name after the example's
        // empty one; where it comes first, its own line switches it on.
        if (*c.after != '\0') {
            const size_t at = settings.find("UseSimFileForFDist2=0\n");
            ASSERT_NE(at, std::string::npos);
            settings.replace(at, 21, "UseSimFileForFDist2=1");
        }
        put("vxl_run.vxs", c.before + settings + c.after);
        put("mysims.txt", sims);
        fs::create_directories(dir.file("dna_haplist.res"));
        put("dna_haplist.res/fdist2_ObsOut.txt", sims);
        const std::vector<std::string> watched = {"mysims.txt", "dna_haplist.res/fdist2_ObsOut.txt",
                                                  "vxl_run.vxs"};
        const std::vector<std::string> before = contents(watched);
        const int rc = run(std::string("dna_haplist.vxp ") + c.table + " 0 1");
        if (*c.refusal != '\0') {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(err, std::string("pellistrad: ") + c.refusal + "\n");
            EXPECT_EQ(contents(watched), before);
            EXPECT_FALSE(exists("dna_haplist.res/Morvelon_log.txt"));
        } else {
            EXPECT_EQ(rc, 0) << err;
            // The header and the line.
            EXPECT_EQ(lines(get(c.table)), 2u) << get(c.table);
        }
    }
}

// An input named as a file the run writes (by its own name, through a
// link, or as a second name of a file of the result folder) is refused
// before any work: it would be emptied or filled before it is read.
TEST_F(InputsNeverWritten, InputsThatAreOutputsAreRefused) {
    const std::string haplotypes = "h1 ACGT\nh2 ACGA\n";
    const std::string externProject =
        "[Profile]\nNbSamples=1\nDataType=DNA\nGenotypicData=0\nLocusSeparator=NONE\n"
        "MissingData='?'\n[Data]\n[[HaplotypeDefinition]]\nHaplListName=\"h\"\n"
        "HaplList= EXTERN \"";
    const std::string externSamples =
        "\"\n[[Samples]]\nSampleName=\"s\"\nSampleSize=3\nSampleData={\nh1 2\nh2 1\n}\n";
    struct Case {
        const char* what;
        const char* project;  // the project file the run is given
        std::function<void(InputsNeverWritten&)> prepare;
        const char* input;  // as the message names it
        const char* inputWhat;
        const char* output;
        const char* outputWhat;
    } const cases[] = {
        {"project named as the seed record", "randseed.txt",
         [](InputsNeverWritten& t) { t.project("randseed.txt"); }, "randseed.txt",
         "the project file", "randseed.txt", "the record of the random seed"},
        {"haplotype list named as a batch file switched on", "p.vxp",
         [&](InputsNeverWritten& t) {
             t.project();
             t.put("p.vxp", externProject + "gen_div.sum" + externSamples);
             t.put("gen_div.sum", haplotypes);
         },
         "gen_div.sum", "a file the project names after EXTERN", "gen_div.sum",
         "a batch file that glbstreams.txt switches on"},
        {"haplotype list named as the AMOVA batch file", "p.vxp",
         [&](InputsNeverWritten& t) {
             t.project();
             t.put("p.vxp", externProject + "amovares.sum" + externSamples);
             t.put("amovares.sum", haplotypes);
         },
         "amovares.sum", "a file the project names after EXTERN", "amovares.sum",
         "a batch file that glbstreams.txt switches on"},
        {"haplotype list linked from an output's name", "p.vxp",
         [&](InputsNeverWritten& t) {
             t.project();
             t.put("p.vxp", externProject + "p.res/PopNames.txt" + externSamples);
             t.put("list.txt", haplotypes);
             fs::create_directories(t.dir.file("p.res"));
             fs::create_symlink("../list.txt", t.dir.file("p.res/PopNames.txt"));
         },
         "p.res/PopNames.txt", "a file the project names after EXTERN", "p.res/PopNames.txt",
         "a file of the allele frequencies"},
        {"settings that are a second name of a frequency file", "p.vxp",
         [](InputsNeverWritten& t) {
             t.project();
             fs::create_directories(t.dir.file("p.res"));
             fs::create_hard_link(t.dir.file("vxl_run.vxs"),
                                  t.dir.file("p.res/AllFreqLocus_2.txt"));
         },
         "vxl_run.vxs", "the settings file", "p.res/AllFreqLocus_2.txt",
         "a file of the allele frequencies"},
        {"simulation file named as the scan's other file", "p.vxp",
         [](InputsNeverWritten& t) {
             t.project();
             t.put("vxl_run.vxs",
                   "TaskNumber=0\nUseSimFileForFDist2=1\n"
                   "SimFileNameForFDist2=p.res/fdist2_ObsOut.txt\n");
             fs::create_directories(t.dir.file("p.res"));
             t.put("p.res/fdist2_ObsOut.txt", "FST\n0.1 0.2 0.3\n");
         },
         "p.res/fdist2_ObsOut.txt", "the simulation file of the selection scan",
         "p.res/fdist2_ObsOut.txt", "a file of the selection scan"},
    };
    const std::vector<std::string> watched = {"randseed.txt", "gen_div.sum",
                                              "amovares.sum", "list.txt",
                                              "vxl_run.vxs",  "p.res/fdist2_ObsOut.txt",
                                              "out.txt"};
    for (const Case& c : cases) {
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        c.prepare(*this);
        const bool resultsBefore = exists("p.res");
        const std::vector<std::string> before = contents(watched);
        EXPECT_EQ(run(std::string(c.project) + " out.txt 0 1"), 1) << c.what;
        EXPECT_EQ(err, std::string("pellistrad: an input file must not be one of the run's output "
                                   "files: \"") +
                           c.input + "\", " + c.inputWhat + ", is \"" + c.output + "\", " +
                           c.outputWhat + "\n")
            << c.what;
        EXPECT_EQ(contents(watched), before) << c.what;
        EXPECT_EQ(exists("p.res"), resultsBefore) << c.what;
        EXPECT_FALSE(exists("randseed.res")) << c.what;
        EXPECT_FALSE(exists("p.res/Morvelon_log.txt")) << c.what;
    }
}

// The scan's simulation file named as a file the run writes, not there
// yet, is refused by that name before any work, whether or not the result
// folder is there: else a first run would make the file (its log, the lock
// of the logs) and the scan read it as its simulations, and only the runs
// after it be refused.
TEST_F(InputsNeverWritten, SimulationFileNamedAsAnOutputIsRefusedByName) {
    const std::string refused = "an input file must not be one of the run's output files: \"";
    const std::string scanFile = "\", the simulation file of the selection scan, is \"";
    struct Case {
        const char* simulations;
        const char* table;
        std::string message;
    } const cases[] = {
        {"p.res/Morvelon_log.txt", "out.txt",
         refused + "p.res/Morvelon_log.txt" + scanFile +
             "p.res/Morvelon_log.txt\", the project's log"},
        {"p.res/Morvelon_log_3.txt", "out.txt",
         refused + "p.res/Morvelon_log_3.txt" + scanFile +
             "p.res/Morvelon_log_3.txt\", the log of a run beside others of the project"},
        {"./p.res/.Morvelon_logs", "out.txt",
         refused + "./p.res/.Morvelon_logs" + scanFile +
             "p.res/.Morvelon_logs\", the lock of the runs of the project alive"},
        {"p.res/p.htm", "out.txt",
         refused + "p.res/p.htm" + scanFile + "p.res/p.htm\", the result document"},
        {"p.res/PhaseDistribution/KWB_1.txt", "out.txt",
         refused + "p.res/PhaseDistribution/KWB_1.txt" + scanFile +
             "p.res/PhaseDistribution/KWB_1.txt\", a file of the phase distribution"},
        {"randseed.txt", "out.txt",
         refused + "randseed.txt" + scanFile + "randseed.txt\", the record of the random seed"},
        {"gen_div.sum", "out.txt",
         refused + "gen_div.sum" + scanFile +
             "gen_div.sum\", a batch file that glbstreams.txt switches on"},
        {"sims.txt", "./sims.txt",
         "the output file must not be one of the run's input files: \"./sims.txt\" is "
         "\"sims.txt\", the simulation file of the selection scan"},
    };
    for (const Case& c : cases)
        for (const bool resultsThere : {false, true}) {
            SCOPED_TRACE(std::string(c.simulations) + (resultsThere ? ", p.res there" : ""));
            fs::remove_all(dir.path());
            fs::create_directories(dir.path());
            project();
            put("vxl_run.vxs", std::string("TaskNumber=0\nDetectSelectedLoci=1\n"
                                           "UseSimFileForFDist2=1\nSimFileNameForFDist2=") +
                                   c.simulations + "\n");
            if (resultsThere) fs::create_directories(dir.file("p.res"));
            EXPECT_EQ(run(std::string("p.vxp ") + c.table + " 0 1"), 1);
            EXPECT_EQ(err, "pellistrad: " + c.message + "\n");
            EXPECT_EQ(exists("p.res"), resultsThere);
            if (resultsThere) {
                EXPECT_TRUE(fs::is_empty(dir.file("p.res")));
            }
            EXPECT_FALSE(exists(c.simulations));
            EXPECT_FALSE(exists(c.table));
        }
}

// Tables the run could never write, or that are a file it writes under
// another name, are refused before any work: the batch file, the former
// log and the table (or what it names) stay as they were.
TEST_F(InputsNeverWritten, TablesRefusedBeforeAnyWork) {
    project();
    ASSERT_EQ(run("p.vxp out.txt 0 1"), 0) << err;
    // Outputs of forms the run may write, there from earlier runs.
    fs::create_directories(dir.file("p.res/bootSFS/p_1"));
    for (const char* name : {"p.res/AllFreqLocus_1.txt", "p.res/p_DSFS.obs",
                             "p.res/bootSFS/p_1/p_MSFS.obs", "p.res/Morvelon_log_3.txt"})
        put(name, std::string("kept ") + name + "\n");
    put("in.txt", "read only\n");
    fs::create_symlink("nodir/t.txt", dir.file("L"));
    const std::string tooLong(300, 't');
    struct Case {
        const char* table;
        std::string link;   // made a second name of this file first
        std::string shell;  // around the program's arguments
        std::string message;
    };
    std::vector<Case> cases = {
        {"t1.txt", "p.res/AllFreqLocus_1.txt", "",
         "the output file must not be one of the run's other output files: \"t1.txt\" is "
         "\"p.res/AllFreqLocus_1.txt\", a file of the allele frequencies"},
        {"t2.txt", "p.res/p_DSFS.obs", "",
         "the output file must not be one of the run's other output files: \"t2.txt\" is "
         "\"p.res/p_DSFS.obs\", a site frequency spectrum"},
        {"t3.txt", "p.res/bootSFS/p_1/p_MSFS.obs", "",
         "the output file must not be one of the run's other output files: \"t3.txt\" is "
         "\"p.res/bootSFS/p_1/p_MSFS.obs\", a site frequency spectrum"},
        {"t4.txt", "p.res/Morvelon_log_3.txt", "",
         "the output file must not be one of the run's other output files: \"t4.txt\" is "
         "\"p.res/Morvelon_log_3.txt\", the log of a run beside others of the project"},
        {"p.res/p7@somehost.p.htm", "", "",
         "the output file must not be one of the run's other output files: "
         "\"p.res/p7@somehost.p.htm\" is \"p.res/p7@somehost.p.htm\", a working file of a run"},
        {"p.res/p12-3@h-1_p.vxp", "", "",
         "the output file must not be one of the run's other output files: "
         "\"p.res/p12-3@h-1_p.vxp\" is \"p.res/p12-3@h-1_p.vxp\", a working file of a run"},
        {"/dev/stdin", "", " < in.txt",
         "the output table names descriptor 0, which is open for reading only: \"/dev/stdin\""},
        {"/dev/fd/0", "", " < in.txt",
         "the output table names descriptor 0, which is open for reading only: \"/dev/fd/0\""},
        {"/proc/self/fd/0", "", " < in.txt",
         "the output table names descriptor 0, which is open for reading only: "
         "\"/proc/self/fd/0\""},
        {"L", "", "",
         "the output table's folder does not exist: \"L\" (No such file or directory)"},
        {tooLong.c_str(), "", "",
         "the output table could not be opened: \"" + tooLong + "\" (File name too long)"},
    };
    struct stat tty;
    // Without a controlling terminal (a new session), /dev/tty opens nowhere.
    if (::stat("/dev/tty", &tty) == 0 && S_ISCHR(tty.st_mode))
        cases.push_back({"/dev/tty", "", "setsid -w",
                         "the output table could not be opened: \"/dev/tty\" (No such device "
                         "or address)"});
    const std::vector<std::string> watched = {"gen_div.sum",
                                              "amovares.sum",
                                              "p.res/Morvelon_log.txt",
                                              "p.res/p.htm",
                                              "in.txt",
                                              "randseed.txt",
                                              "p.res/AllFreqLocus_1.txt",
                                              "p.res/p_DSFS.obs",
                                              "p.res/bootSFS/p_1/p_MSFS.obs",
                                              "p.res/Morvelon_log_3.txt",
                                              "out.txt"};
    for (const Case& c : cases) {
        if (!c.link.empty()) fs::create_hard_link(dir.file(c.link), dir.file(c.table));
        const std::vector<std::string> before = contents(watched);
        for (const char* mode : {"0 1", "1 0"}) {
            const std::string args = std::string("p.vxp '") + c.table + "' " + mode;
            int rc;
            if (c.shell.rfind("setsid", 0) == 0) {
                const std::string cmd = "cd '" + dir.path() + "' && " + c.shell + " '" +
                                        PELLISTRAD_BINARY + "' " + args + " </dev/null >'" +
                                        console.file("stdout") + "' 2>'" + console.file("stderr") +
                                        "'";
                const int status = std::system(cmd.c_str());
                rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                err = test_support::read_file(console.file("stderr"));
            } else {
                rc = run(args + c.shell);
            }
            EXPECT_EQ(rc, 1) << c.table;
            EXPECT_EQ(err, "pellistrad: " + c.message + "\n") << c.table;
            EXPECT_EQ(contents(watched), before) << c.table << " " << mode;
            if (!c.link.empty()) {
                EXPECT_EQ(get(c.table), get(c.link)) << c.table;
            }
        }
        EXPECT_FALSE(exists("nodir")) << c.table;
    }
}

// A working file is made afresh, never over a file already at its name:
// here one planted under the name the run's pid and host give.
TEST_F(InputsNeverWritten, WorkingFilesAreMadeExclusively) {
    project();
    ASSERT_EQ(run("p.vxp out.txt 0 1"), 0) << err;
    const std::string document = get("p.res/p.htm");
    const std::string host = file_host_name();
    // The shell's pid is the program's: exec keeps it.
    const std::string cmd = "cd '" + dir.path() + "' && echo planted >\"p.res/p$$@" + host +
                            ".p.htm\" && echo \"p$$@" + host + ".p.htm\" >name.txt && exec '" +
                            PELLISTRAD_BINARY + "' p.vxp out.txt 1 0 >'" + console.file("stdout") +
                            "' 2>'" + console.file("stderr") + "'";
    const int status = std::system(cmd.c_str());
    std::string planted = get("name.txt");
    planted.pop_back();
    EXPECT_EQ(get("p.res/" + planted), "planted\n");
    // The document could not be made: the run fails and says why.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_NE(test_support::read_file(console.file("stderr"))
                  .find("a result file could not be written whole: \"p.res/p.htm\" (File exists)"),
              std::string::npos)
        << test_support::read_file(console.file("stderr"));
    EXPECT_EQ(get("p.res/p.htm"), document);
}

// A project file named as the word that ends the run file's list of
// projects is a project like any other.
TEST_F(InputsNeverWritten, ProjectNamedLikeTheRunFilesEnd) {
    for (const char* name : {"end", "END"}) {
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        project(name);
        ASSERT_EQ(run(std::string(name) + " out.txt 0 1"), 0) << name << ": " << err;
        EXPECT_EQ(get("out.txt"), "mean_K\t\nNA\t\n") << name;
        EXPECT_TRUE(exists(std::string(name) + ".res/Morvelon_log.txt")) << name;
    }
}

}  // namespace
