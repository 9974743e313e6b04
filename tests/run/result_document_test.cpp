// What the result document says of its own tables agrees with what the run
// does: the distance matrix the analyses use, and how the linkage tables
// number loci beside the diversity tables.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "../support/example_inputs.h"
#include "../support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Copies a shipped example into a scratch folder, sets the given settings
// keys and runs it there; the exit status.
class ResultDocument : public ::testing::Test {
protected:
    int run_example(const std::string& name, const std::string& project,
                    const std::vector<std::pair<std::string, std::string>>& keys) {
        test_support::copy_example(name, dir.path());
        std::string settings = test_support::read_file(dir.file("vxl_run.vxs"));
        for (const auto& kv : keys)
            settings = std::regex_replace(settings, std::regex("(^|\n)" + kv.first + "=[^\n]*"),
                                          "$1" + kv.first + "=" + kv.second);
        test_support::write_file(dir.file("vxl_run.vxs"), settings);
        const std::string cmd = "cd '" + dir.path() + "' && '" + PELLISTRAD_BINARY + "' " +
                                project + ".vxp out.txt 0 1 >console.txt 2>&1";
        const int rc = std::system(cmd.c_str());
        const std::string res = dir.file(project + ".res/");
        document = test_support::read_file(res + project + ".htm");
        log = test_support::read_file(res + "Morvelon_log.txt");
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    test_support::ScratchDir dir{"result_document"};
    std::string document, log;
};

// A project without a matrix has one computed whatever
// ComputeDistanceMatrixAMOVA says: the settings report says so too, as the
// log does, instead of announcing a pre-defined matrix.
TEST_F(ResultDocument, SettingsReportNamesTheMatrixTheRunComputes) {
    ASSERT_EQ(run_example("dna_gene_copies", "dna_gene_copies",
                          {{"TaskNumber", "1024"},
                           {"ComputePairwiseFST", "1"},
                           {"ComputeDistanceMatrixAMOVA", "0"}}),
              0);
    EXPECT_NE(log.find("No matrix was specified in input file"), std::string::npos) << log;
    EXPECT_NE(document.find("       Distance matrix:\n"
                            "            Compute distance matrix\n"
                            "            Molecular distance : Pairwise difference\n"),
              std::string::npos)
        << document;
    EXPECT_EQ(document.find("pre-defined"), std::string::npos);
}

// The linkage tables number loci from 0 (ld_dis.xl and the batch rows read
// them so), the diversity tables from 1; the document says so once per
// sample, above the first linkage table.
TEST_F(ResultDocument, LinkageTablesSayHowTheyNumberLoci) {
    ASSERT_EQ(run_example("standard_genotypic", "standard_genotypic", {}), 0);
    const std::string note =
        "Loci are numbered from 0 in the linkage tables (as in ld_dis.xl), from 1 in the tables "
        "of diversity indices\n";
    EXPECT_EQ(test_support::LogCapture::count_in(document, note), 2) << document;
    // Both numberings as the note states them: four loci, 0 to 3 and 1 to 4.
    EXPECT_NE(document.find("\nPair (0, 1) Exact P="), std::string::npos);
    EXPECT_NE(document.find("\nLoci 2 and 3\n"), std::string::npos);
    EXPECT_NE(document.find("\nLocus#    copies   alleles      Het.       Het\n"
                            "-------------------------------------------------\n"
                            "     1         8"),
              std::string::npos);
    EXPECT_EQ(document.find("Loci 3 and 4"), std::string::npos);
    // The note comes before the sample's first linkage table.
    EXPECT_LT(document.find(note), document.find("Pair (0, 1)"));
}

}  // namespace
