// Counts past what the simulations and the comparisons hold: refused before
// any work with the limit named, or the values that depend on them NA and
// told on the error stream; never a crash or a wrapped count. And the marks
// of values that could not be computed, kept in their own columns and never
// averaged across samples.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/messages.h"
#include "datatypes/dnadist.h"
#include "demography/genealgy.h"
#include "population/popgen.h"
#include "../support/example_inputs.h"
#include "../support/test_support.h"

namespace {

// A genealogy whose size passes its nodes has no root: 2 * size - 1 must
// not wrap for 2e9 tips. A simulation on it is no replicate.
TEST(SimulatorLimits, GenealogyLargerThanItsNodesIsNotSimulated) {
    TTree t;
    ASSERT_EQ(t.allocate_tree(4), 1);
    ASSERT_NE(t.root(), nullptr);
    for (int size : {8, 1073741824, 2000000000, INT_MAX}) {
        t.size = size;
        EXPECT_EQ(t.root(), nullptr) << size;
    }
    EXPECT_EQ(t.allocate_tree(static_cast<int>(TTree::max_tips()) + 1), 0);

    PopGenetics p;
    p.sampleSize = 2000000000;
    ASSERT_EQ(p.tree.allocate_tree(4), 1);
    EXPECT_EQ(p.simulate_sample(1.0, 10, kMutDNA, 0, 1.0, 1.0, 0.33), 0);
    p.sampleSize = 4;
    EXPECT_EQ(p.simulate_sample(1.0, 10, kMutDNA, 0, 1.0, 1.0, 0.33), 1);
    TNode::hits.count = 0;
}

// Two transitions weighted 2147483647 are 4294967294 differences over
// 2 + 4294967294 sites: past the int counters, which hold INT_MAX, while the
// distance keeps the weighted sum.
TEST(SimulatorLimits, WeightedDifferencesPastTheIntRange) {
    const dnadist::PairCounts c = dnadist::count_pair("AACC", 4, "GGCC", 4, nullptr, 4, '?');
    dnadist::Params p;
    p.ts_weight = 2147483647.0;
    const dnadist::Result r = dnadist::distance(0, c, p);
    EXPECT_EQ(r.dist, 2.0 * 2147483647.0);
    EXPECT_EQ(r.diffs, INT_MAX);
    EXPECT_EQ(r.sites, INT_MAX);
}

class SimulatorLimitsRun : public ::testing::Test {
protected:
    void SetUp() override { test_support::copy_example("dna_gene_copies", dir.path()); }

    // Gives the key of vxl_run.vxs another value.
    void set(const std::string& key, const std::string& value) {
        const std::string path = dir.file("vxl_run.vxs");
        const std::string text = test_support::read_file(path);
        const std::regex line("(^|\n)" + key + "=[^\n]*");
        ASSERT_TRUE(std::regex_search(text, line)) << key;
        test_support::write_file(path, std::regex_replace(text, line, "$1" + key + "=" + value));
    }
    // Replaces the sequence or count of the copies whose lines match.
    void edit(const std::string& pattern, const std::string& to) {
        const std::string path = dir.file("dna_gene_copies.vxp");
        test_support::write_file(
            path, std::regex_replace(test_support::read_file(path), std::regex(pattern), to));
    }

    // Runs the project under an address-space limit in bytes (0: none).
    int run(long long memoryLimit = 0) {
        std::filesystem::remove_all(dir.file("dna_gene_copies.res"));
        std::filesystem::remove(dir.file("out.txt"));
        const pid_t pid = fork();
        if (pid == 0) {
            if (memoryLimit > 0) {
                struct rlimit rl;
                rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(memoryLimit);
                if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(127);
            }
            const std::string cmd = "cd '" + dir.path() + "' && exec '" + PELLISTRAD_BINARY +
                                    "' dna_gene_copies.vxp out.txt 0 1 run_silent >console " +
                                    "2>errors";
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        err = test_support::read_file(dir.file("errors"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::map<std::string, std::string> line() const {
        const auto lines = test_support::split_lines(test_support::read_file(dir.file("out.txt")));
        std::map<std::string, std::string> columns;
        if (lines.size() != 2) {
            ADD_FAILURE() << "expected a header and a line";
            return columns;
        }
        std::vector<std::string> names, values;
        for (auto* split : {&names, &values}) {
            std::string cur;
            for (char ch : lines[split == &names ? 0 : 1])
                if (ch == '\t') {
                    split->push_back(cur);
                    cur.clear();
                } else {
                    cur += ch;
                }
        }
        for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
            columns[names[i]] = values[i];
        return columns;
    }

    std::string document() const {
        return test_support::read_file(dir.file("dna_gene_copies.res/dna_gene_copies.htm"));
    }

    test_support::ScratchDir dir{"simulator_limits"};
    std::string err;
};

// One gene copy more than a genealogy holds, with a test that simulates
// samples of that size: refused before any work, the limit named.
TEST_F(SimulatorLimitsRun, SampleLargerThanAGenealogyIsRefusedBeforeAnyWork) {
    const std::string over = std::to_string(TTree::max_tips() - 5 + 1);  // with V2..V6
    struct Case {
        const char* task;
        const char* key;
    };
    for (const Case& c : {Case{"64", "NumSimulFuTest"}, Case{"16384", "NumSimulFuTest"},
                          Case{"4", "NumBootExpDem"}}) {
        SCOPED_TRACE(c.task);
        set("TaskNumber", c.task);
        set("NumSimulFuTest", "0");
        set("NumBootExpDem", "0");
        set(c.key, "3");
        edit("V1\t1\t", "V1\t" + over + "\t");
        EXPECT_EQ(run(), 1);
        EXPECT_NE(err.find("536870911"), std::string::npos) << err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.txt")));
        // Refused as read, at the line that takes the sample past the limit.
        EXPECT_NE(test_support::read_file(dir.file("dna_gene_copies.res/Morvelon_log.txt"))
                      .find("make more than 536870911 gene copies in one sample"),
                  std::string::npos);
        edit("V1\t" + over + "\t", "V1\t1\t");
    }
}

// A sample of the most copies a run holds beside one of 6: the pair's gene
// copies need a vector of 2^29 + 5 ints (2 GB). Under a 1 GB address space
// the vector cannot be had: the run fails as any run out of memory does,
// the table as it was.
TEST_F(SimulatorLimitsRun, PairThatMemoryCannotHoldFailsTheRun) {
#if defined(__SANITIZE_ADDRESS__) || defined(__i386__)
    GTEST_SKIP() << "an address-space limit cannot hold the sanitizers' or the emulator's mappings";
#endif
    set("TaskNumber", "1024");
    set("ComputePairwiseFST", "1");
    set("PrintFstVals", "1");
    set("NumPermutationsFST", "0");
    edit("V1\t1\t", "V1\t" + std::to_string(TTree::max_tips() - 5) + "\t");  // with V2..V6
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nPAIRWISE_FST\n");
    EXPECT_EQ(run(1000LL * 1000 * 1000), 1) << err;
    EXPECT_NE(err.find("pellistrad: out of memory"), std::string::npos) << err;
    EXPECT_EQ(err.find("max_size"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.txt")));
}

// A genealogy of 1e8 tips that memory cannot hold: no replicate, so no P
// value in the document, NA where the batch row would have it, the console
// told; FS of 1e8 copies is past its table: NA, told too.
TEST_F(SimulatorLimitsRun, SimulationsThatMemoryCannotHoldGiveNoPValue) {
#if defined(__SANITIZE_ADDRESS__) || defined(__i386__)
    GTEST_SKIP() << "an address-space limit cannot hold the sanitizers' or the emulator's mappings";
#endif
    set("TaskNumber", "16448");
    set("NumSimulFuTest", "3");
    edit("V1\t1\t", "V1\t99999996\t");
    test_support::write_file(dir.file("glbstreams.txt"), "title\n_TAJIMA_\n");
    ASSERT_EQ(run(1000LL * 1000 * 1000), 0) << err;
    auto values = line();
    EXPECT_EQ(values["FS_1"], "NA");
    EXPECT_EQ(values["mean_FS"], "NA");
    EXPECT_NE(values["D_1"], "NA");
    EXPECT_NE(values["FS_2"], "NA");
    EXPECT_NE(err.find("Tajima's test of sample \"Valley\": no coalescent simulation of its "
                       "100000001 gene copies could be made, its P value is NA"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Fu's FS of sample \"Valley\" could not be computed"), std::string::npos);
    // Valley's block tells of no simulation; only Ridge's holds a P value.
    const std::string doc = document();
    const size_t valley = doc.find("No simulation could be made: P value not computed");
    ASSERT_NE(valley, std::string::npos);
    size_t count = 0;
    for (size_t at = doc.find("P(D simul"); at != std::string::npos;
         at = doc.find("P(D simul", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
    const std::string rows = test_support::read_file(dir.file("tajima.sum"));
    EXPECT_NE(rows.find("\"Valley\"\t100000001\t"), std::string::npos) << rows;
    EXPECT_NE(rows.find("\tNA\tNA\t0\n"), std::string::npos) << rows;
}

// The marks of an FS that could not be computed stay in FS_i; mean_FS and
// sd_FS are NA beside one, and the mean of values is theirs.
// A weight of differences out of all measure makes theta(pi) past what a
// replicate can place on twelve sites (Fu's test simulates at theta(pi)):
// no replicate is made, which at that theta would take hours each, and the
// test says so; a weight of 10 gives at most 10 per site and is simulated.
TEST_F(SimulatorLimitsRun, ThetaPastTheSitesIsNotSimulated) {
    const std::string told =
        "Fu's test of sample \"Valley\": its theta is past 100 mutations per "
        "site";
    set("TaskNumber", "16384");
    set("NumSimulFuTest", "20");
    set("TransitionWeight", "2147483647");
    ASSERT_EQ(run(), 0) << err;
    EXPECT_NE(err.find(told), std::string::npos) << err;
    EXPECT_NE(document().find("No simulation could be made: P value not computed"),
              std::string::npos);
    EXPECT_EQ(document().find("No. of simulations"), std::string::npos);
    // The log tells it once, as the console does.
    const std::string log =
        test_support::read_file(dir.file("dna_gene_copies.res/Morvelon_log.txt"));
    const size_t first = log.find("Note: " + told);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("Note: " + told, first + 1), std::string::npos) << log;

    set("TransitionWeight", "10");
    ASSERT_EQ(run(), 0) << err;
    EXPECT_EQ(err.find("mutations per site"), std::string::npos) << err;
    EXPECT_EQ(document().find("No simulation could be made"), std::string::npos);
    EXPECT_NE(document().find("No. of simulations"), std::string::npos);
}

TEST_F(SimulatorLimitsRun, MarksOfFsAreKeptButNeverAveraged) {
    // A fresh copy of the example with the indices, diversity and Fu's test.
    auto fresh = [this] {
        SetUp();
        set("TaskNumber", "16387");
        set("NumSimulFuTest", "0");
        test_support::write_file(dir.file("ssdefs.txt"),
                                 "POP_LEVEL\nALL_K ALL_PI ALL_FUFS MEAN_FUFS SD_FUFS\n");
    };
    const std::string ridge = "(R[1-6]\t1\t)[ACGT]+";
    struct Case {
        const char* what;
        const char* ridgeSequence;  // every copy of Ridge; empty: as shipped
        const char* fs2;            // the mark, or empty for a value
    };
    // Six identifiers over one sequence: K 6, pi 0, theta(pi) 0: no FS, its
    // mark 3.40282e+38.
    for (const Case& c :
         {Case{"pi 0", "ACCTGGTTAGTA", "3.40282e+38"}, Case{"as shipped", "", ""}}) {
        SCOPED_TRACE(c.what);
        fresh();
        if (*c.ridgeSequence) edit(ridge, std::string("$1") + c.ridgeSequence);
        ASSERT_EQ(run(), 0) << err;
        auto v = line();
        if (*c.fs2) {
            EXPECT_EQ(v["K_2"], "6");
            EXPECT_EQ(v["Pi_2"], "0");
            EXPECT_EQ(v["FS_2"], c.fs2);
            EXPECT_EQ(v["mean_FS"], "NA");
            EXPECT_EQ(v["sd_FS"], "NA");
        } else {
            // Two values: their mean and the s.d. |a - b| / sqrt(2).
            const double a = std::stod(v["FS_1"]), b = std::stod(v["FS_2"]);
            EXPECT_NEAR(std::stod(v["mean_FS"]), (a + b) / 2, 1e-5);
            EXPECT_NEAR(std::stod(v["sd_FS"]), std::fabs(a - b) / std::sqrt(2.0), 1e-5);
        }
    }
    // 5000 gene copies in Valley: past the table of FS, which is NA and
    // told; Ridge keeps its value, the mean is NA.
    fresh();
    edit("V1\t1\t", "V1\t4995\t");
    ASSERT_EQ(run(), 0) << err;
    {
        auto v = line();
        EXPECT_EQ(v["FS_1"], "NA");
        EXPECT_NE(v["FS_2"], "NA");
        EXPECT_EQ(v["mean_FS"], "NA");
        EXPECT_NE(err.find("Fu's FS of sample \"Valley\" could not be computed for its 5000 gene "
                           "copies"),
                  std::string::npos)
            << err;
    }
    // Ridge as one haplotype of six copies: K 1, the test not made: 0.
    fresh();
    const std::string path = dir.file("dna_gene_copies.vxp");
    std::string text = test_support::read_file(path);
    const size_t from = text.find("\t\t\tR1"), to = text.find("\t\t}", from);
    ASSERT_NE(to, std::string::npos);
    text.replace(from, to - from, "\t\t\tR1\t6\tACCTGGTTAGTA\n");
    test_support::write_file(path, text);
    ASSERT_EQ(run(), 0) << err;
    auto v = line();
    EXPECT_EQ(v["K_2"], "1");
    EXPECT_EQ(v["FS_2"], "0");
    EXPECT_EQ(v["mean_FS"], "NA");
    EXPECT_EQ(v["sd_FS"], "NA");
}

}  // namespace
