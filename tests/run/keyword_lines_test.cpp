// Lines of the keyword files that their readers cannot take as written: a
// line longer than a line may hold, and a CR inside a line. Each is told
// (or, where the project cannot hold it, refused) naming the file and the
// line, and the keys after it are still read.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../support/example_inputs.h"
#include "../support/test_support.h"

namespace {

namespace fs = std::filesystem;

// A line of 1001100 characters: one more than a line may hold.
const std::string kLong(1001100, 'x');

const char* const kExample = "dna_haplist";
const char* const kProject = "dna_haplist.vxp";
const char* const kSeeLog = "; see the log \"dna_haplist.res/Morvelon_log.txt\"\n";

class KeywordLines : public ::testing::Test {
protected:
    test_support::ScratchDir scratch{"keyword_lines"};

    // Runs the example with file's first `from` replaced by `to` (the file
    // as shipped when from is empty) in a folder of its own; header and
    // values into out.txt.
    int run(const std::string& file, const std::string& from, const std::string& to) {
        folder = scratch.file(std::to_string(++runs_)) + "/";
        fs::create_directories(folder);
        test_support::copy_example(kExample, folder);
        if (!from.empty()) {
            std::string text = test_support::read_file(folder + file);
            const size_t at = text.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos) text.replace(at, from.size(), to);
            test_support::write_file(folder + file, text);
        }
        const std::string cmd = "cd '" + folder + "' && '" + PELLISTRAD_BINARY + "' " + kProject +
                                " out.txt 0 1 >stdout.txt 2>stderr.txt";
        const int rc = std::system(cmd.c_str());
        err = test_support::read_file(folder + "stderr.txt");
        table = test_support::read_file(folder + "out.txt");
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    std::string folder, err, table;

private:
    int runs_ = 0;
};

// One row per file and form: the line read on past, or as two at its CR,
// told on standard error with the file and the line; the table of the
// example as shipped, every column and value of it (the keys after the
// damaged line read); the batch files that glbstreams.txt switches on.
// A line that can hide nothing (a comment, where the file has comments)
// passes silently; the project, whose lines are one key or row each, is
// refused where a CR makes two lines of one or a line cannot be held.
TEST_F(KeywordLines, LongLinesAndCrsAreToldAndTheKeysAfterThemRead) {
    ASSERT_EQ(run("ssdefs.txt", "", ""), 0) << err;
    ASSERT_EQ(err, "");
    const std::string shipped = table;
    ASSERT_NE(shipped.find("\tFST_2_1\t"), std::string::npos) << shipped;
    const std::string settingsNotRead =
        "pellistrad: settings not read as written in \"vxl_run.vxs\": ";
    struct Case {
        const char* what;
        const char* file;
        std::string from, to;
        int status;
        std::string err;  // standard error, whole
    };
    const Case cases[] = {
        // Settings: the AMOVA keys follow the damaged line.
        {"settings, long line", "vxl_run.vxs", "# AMOVA\n", kLong + "\n# AMOVA\n", 0,
         settingsNotRead + "line 101 (too long)" + kSeeLog},
        {"settings, long comment", "vxl_run.vxs", "# AMOVA\n", "#" + kLong + "\n# AMOVA\n", 0, ""},
        {"settings, CR after a comment", "vxl_run.vxs", "# AMOVA\nHaplAMOVA", "# AMOVA\rHaplAMOVA",
         0, settingsNotRead + "line 101 (carriage return read as a line end)" + kSeeLog},
        {"settings, CR between two keys", "vxl_run.vxs", "HaplAMOVA=1\n", "HaplAMOVA=1\r", 0,
         settingsNotRead + "line 102 (carriage return read as a line end)" + kSeeLog},
        // Statistics: GLOBAL_FSTAT and PAIRWISE_FST follow it.
        {"ssdefs, long line", "ssdefs.txt", "GLOBAL_FSTAT", kLong + "\nGLOBAL_FSTAT", 0,
         "pellistrad: \"ssdefs.txt\" line 8 is longer than 1001099 characters: it is not read\n"},
        {"ssdefs, long comment", "ssdefs.txt", "GLOBAL_FSTAT", "#" + kLong + "\nGLOBAL_FSTAT", 0,
         ""},
        {"ssdefs, CR after a comment", "ssdefs.txt", "AMOVA\nPAIRWISE_FST", "AMOVA\rPAIRWISE_FST",
         0,
         "pellistrad: \"ssdefs.txt\" line 8 holds a carriage return between two texts, read as a "
         "line end\n"},
        {"ssdefs, CR between two keywords", "ssdefs.txt", "ALL_H MEAN_H\n", "ALL_H MEAN_H\r", 0,
         "pellistrad: \"ssdefs.txt\" line 5 holds a carriage return between two texts, read as a "
         "line end\n"},
        // Batch switches: both follow the title. Without comments, a long
        // comment may hide a switch too.
        {"glbstreams, long line", "glbstreams.txt", "\n_GENE", "\n" + kLong + "\n_GENE", 0,
         "pellistrad: \"glbstreams.txt\" line 2 is longer than 1001099 characters: it is not "
         "read\n"},
        {"glbstreams, long comment", "glbstreams.txt", "\n_GENE", "\n#" + kLong + "\n_GENE", 0,
         "pellistrad: \"glbstreams.txt\" line 2 is longer than 1001099 characters: it is not "
         "read\n"},
        {"glbstreams, CR after the title", "glbstreams.txt", "\n_GENE", "\r_GENE", 0,
         "pellistrad: \"glbstreams.txt\" line 1 holds a carriage return between two texts, read as "
         "a line end\n"},
        {"glbstreams, CR between two switches", "glbstreams.txt", "_\n_AMOVA", "_\r_AMOVA", 0,
         "pellistrad: \"glbstreams.txt\" line 2 holds a carriage return between two texts, read "
         "as a line end\n"},
        // The project: NbSamples is line 34.
        {"project, long comment", kProject, "\tNbSamples", "#" + kLong + "\n\tNbSamples", 0, ""},
        {"project, CR after a comment", kProject, "\tNbSamples", "# n\r\tNbSamples", 0,
         "pellistrad: Project file \"dna_haplist.vxp\", line 34 holds a carriage return between "
         "two texts, read as a line end\n"},
        {"project, long line", kProject, "\tNbSamples", kLong + "\n\tNbSamples", 1,
         "pellistrad: the project could not be analysed: line of project file longer than "
         "1001099 characters (file \"dna_haplist.vxp\", line 34)" +
             std::string(kSeeLog)},
        {"project, CR between two keys", kProject, "NbSamples=4\n", "NbSamples=4\r", 1,
         "pellistrad: the project could not be analysed: invalid character in input file (file "
         "\"dna_haplist.vxp\", line 34: a carriage return inside the line)" +
             std::string(kSeeLog)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.file, c.from, c.to), c.status);
        EXPECT_EQ(err, c.err);
        if (c.status != 0) {
            EXPECT_EQ(table, "");
            continue;
        }
        EXPECT_EQ(table, shipped);
        for (const char* batch : {"gen_div.sum", "amovares.sum"})
            EXPECT_TRUE(fs::is_regular_file(folder + batch)) << batch;
    }
}

}  // namespace
