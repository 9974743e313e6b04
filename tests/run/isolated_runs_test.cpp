// Runs in pid and host-name namespaces of their own sharing a working
// directory or a project folder, as containers and the nodes of a job array
// do on a shared file system: equal pids, and a pid of one run that means
// nothing, or another process, to the others.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/namespaces.h"
#include "../support/test_support.h"
#include "core/resfile.h"

namespace fs = std::filesystem;

namespace {

using test_support::Isolation;

class IsolatedRuns : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = test_support::namespaces_unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
    }

    void put(const std::string& name, const std::string& text) const {
        fs::create_directories(fs::path(base + "/" + name).parent_path());
        test_support::write_file(base + "/" + name, text);
    }
    std::string get(const std::string& name) const {
        return test_support::read_file(base + "/" + name);
    }

    // Starts "pellistrad args" in the folder (under the scratch folder), in
    // namespaces of its own, its console going to console<id>.
    pid_t start(const Isolation& iso, const std::string& folder,
                const std::vector<std::string>& args, int id) const {
        const std::string program = PELLISTRAD_BINARY, dir = base + "/" + folder,
                          console = base + "/console" + std::to_string(id);
        return test_support::start_isolated(iso, [=] {
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            const int fd = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (chdir(dir.c_str()) != 0 || fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) return 127;
            execv(program.c_str(), argv.data());
            return 127;
        });
    }
    std::string console(int id) const { return get("console" + std::to_string(id)); }

    // The names in a folder that runs' working files and run files carry.
    std::vector<std::string> run_names(const std::string& folder) const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(base + "/" + folder)) {
            const std::string name = e.path().filename().string();
            if (name.find('@') != std::string::npos) found.push_back(name);
        }
        return found;
    }

    test_support::ScratchDir scratch{"isolated_runs"};
    const std::string base = scratch.path();
};

// Standard haploid data: one sample, or two.
std::string project(int samples) {
    std::string p =
        "[Profile]\nNbSamples=" + std::to_string(samples) +
        "\nDataType=STANDARD\nGenotypicData=0\nLocusSeparator=WHITESPACE\nMissingData='?'\n"
        "[Data]\n[[Samples]]\n";
    for (int s = 1; s <= samples; ++s)
        p += "SampleName=\"s" + std::to_string(s) +
             "\"\nSampleSize=3\nSampleData={\nh1 2 A B\nh2 1 A A\n}\n";
    return p;
}

// A run held by a lock taken here: on every way out of a test the lock is
// given back and the run is waited for (and killed when it hangs).
struct TRunGuard {
    explicit TRunGuard(pid_t run) : pid(run) {}
    ~TRunGuard() {
        let_go();
        if (pid > 0) test_support::finish_isolated(pid, 60);
    }
    void let_go() {
        if (lock >= 0) ::close(lock);
        lock = -1;
    }
    // Lets the run go on and waits for it: its exit status.
    int finish() {
        let_go();
        const int status = test_support::finish_isolated(pid);
        pid = -1;
        return status;
    }
    pid_t pid;
    int lock = -1;
};

// Two runs with one pid (each the first process of its pid namespace) in
// one working directory: the first is held after writing its run file and
// before reading it (it waits for a batch file whose lock is taken here)
// while the second runs whole. Each must read its own run file and write
// its own project's line. On one host (two containers) and on two (two
// nodes of a job array).
TEST_F(IsolatedRuns, RunFilesOfEqualPidsStayApart) {
    const struct {
        const char* what;
        const char *hostA, *hostB;
    } cases[] = {{"one host name", "", ""}, {"two host names", "node-a", "node-b"}};
    for (const auto& c : cases) {
        fs::remove_all(base + "/work");
        put("work/ssdefs.txt", "POP_LEVEL\nALL_K\n");
        put("work/vxl_run.vxs", "TaskNumber=0\n");
        put("work/glbstreams.txt", "batch files\n_GENE_DIVERSITY_\n");
        put("work/gen_div.sum", "");
        put("work/a.vxp", project(1));
        put("work/b.vxp", project(2));
        Isolation a, b;
        a.host = c.hostA;
        b.host = c.hostB;
        const int lock = test_support::hold_write_lock(base + "/work/gen_div.sum");
        const pid_t first = start(a, "work", {"a.vxp", "a.txt", "0", "1", "run_silent"}, 1);
        TRunGuard guard(first);
        guard.lock = lock;
        ASSERT_TRUE(test_support::someone_waits_for_lock(base + "/work/gen_div.sum")) << c.what;
        // The second run keeps away from the locked file.
        put("work/glbstreams.txt", "batch files\n");
        const pid_t second = start(b, "work", {"b.vxp", "b.txt", "0", "1", "run_silent"}, 2);
        EXPECT_EQ(test_support::finish_isolated(second), 0) << c.what << "\n" << console(2);
        EXPECT_EQ(guard.finish(), 0) << c.what << "\n" << console(1);
        // One column per sample: the line tells the project.
        EXPECT_EQ(get("work/a.txt"), "K_1\t\nNA\t\n") << c.what;
        EXPECT_EQ(get("work/b.txt"), "K_1\tK_2\t\nNA\tNA\t\n") << c.what;
        EXPECT_EQ(run_names("work"), std::vector<std::string>()) << c.what;
    }
}

// A run of one container keeps its working files in the project's result
// folder for over a minute (held here in the middle of its analysis: it
// waits for a batch file whose lock is taken; its files are aged), while a
// run of another container with the same host name runs the same project
// from another working directory and sweeps that folder. The first run is
// process 2 of its pid namespace, a pid no process has in the second's: its
// files must outlive the sweep, and both runs succeed.
TEST_F(IsolatedRuns, LiveRunsWorkingFilesOutliveSweeps) {
    const std::string example = std::string(PELLISTRAD_SOURCE_DIR) + "/examples/dna_haplist/";
    fs::create_directories(base + "/a");
    fs::create_directories(base + "/b");
    fs::copy_file(example + "dna_haplist.vxp", base + "/a/p.vxp");
    for (const char* name : {"ssdefs.txt", "vxl_run.vxs"}) {
        fs::copy_file(example + name, base + "/a/" + name);
        fs::copy_file(example + name, base + "/b/" + name);
    }
    // The AMOVA's line comes after its permutations: enough of them to
    // leave time to take the file's lock once the run has started.
    std::string settings = get("a/vxl_run.vxs");
    const std::string key = "\nNumPermutationsAMOVA=";
    const size_t at = settings.find(key);
    ASSERT_NE(at, std::string::npos);
    settings.replace(at, settings.find('\n', at + 1) - at, key + "1000000");
    put("a/vxl_run.vxs", settings);
    put("a/glbstreams.txt", "batch files\n_AMOVA_RES_\n");
    put("a/amovares.sum", "");

    Isolation elsewhere;
    elsewhere.pidInside = 2;
    const pid_t first = start(elsewhere, "a", {"p.vxp", "a.txt", "0", "1", "run_silent"}, 1);
    TRunGuard guard(first);
    // Its banner, written as it starts, first.
    for (int i = 0; i < 30000 && fs::file_size(base + "/a/amovares.sum") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    guard.lock = test_support::hold_write_lock(base + "/a/amovares.sum");
    ASSERT_TRUE(test_support::someone_waits_for_lock(base + "/a/amovares.sum"));
    const std::vector<std::string> working = run_names("a/p.res");
    const std::string document = "p2@" + file_host_name() + ".p.htm";
    ASSERT_NE(std::find(working.begin(), working.end(), document), working.end())
        << "the first run was not held in its analysis";
    for (const std::string& name : working) test_support::age_file(base + "/a/p.res/" + name, 5);

    const pid_t second =
        start(Isolation(), "b", {"../a/p.vxp", "b.txt", "0", "1", "run_silent"}, 2);
    EXPECT_EQ(test_support::finish_isolated(second), 0) << console(2);
    for (const std::string& name : working)
        EXPECT_TRUE(fs::exists(base + "/a/p.res/" + name)) << name;

    EXPECT_EQ(guard.finish(), 0) << console(1);
    EXPECT_EQ(test_support::split_lines(get("a/a.txt")).size(), 2u) << get("a/a.txt");
    EXPECT_EQ(test_support::split_lines(get("b/b.txt")).size(), 2u) << get("b/b.txt");
    EXPECT_EQ(run_names("a/p.res"), std::vector<std::string>());
}

// In a container a run is pid 1, and pid 1 always lives there: what killed
// runs of one host name left (more than a hundred run files, anchors with
// their working files, temporary tables) must neither make later runs fail
// nor stay. Runs that are each pid 1 of a container named "node" start
// together beside such files: each writes its own line, each under names of
// its own, and no file of the killed runs or of theirs is left.
TEST_F(IsolatedRuns, FilesOfKilledRunsAsPidOneNeitherBlockNorStay) {
    const int kRuns = 6;
    put("work/ssdefs.txt", "POP_LEVEL\nALL_K\n");
    put("work/vxl_run.vxs", "TaskNumber=0\n");
    put("work/p.vxp", project(1));
    std::vector<std::string> killed;
    for (int n = 1; n <= 101; ++n) {
        const std::string id = n == 1 ? "1@node" : "1-" + std::to_string(n) + "@node";
        killed.push_back("work/vxl_run_" + id + ".txt");
        killed.push_back("work/p.res/p" + id + ".lock");
        killed.push_back("work/p.res/p" + id + "_p.vxp");
        killed.push_back("work/p.res/p" + id + ".p.htm");
    }
    for (int k = 0; k < kRuns; ++k)
        for (const char* id : {"1", "1-2"})
            killed.push_back("work/.o" + std::to_string(k) + ".txt.node." + id + ".tmp");
    for (const std::string& name : killed) {
        put(name, "killed\n");
        test_support::age_file(base + "/" + name, 2);
    }

    Isolation node;
    node.host = "node";
    std::vector<pid_t> runs;
    for (int k = 0; k < kRuns; ++k) {
        const std::string table = "o" + std::to_string(k) + ".txt";
        runs.push_back(start(node, "work", {"p.vxp", table, "0", "1", "run_silent"}, k));
    }
    for (int k = 0; k < kRuns; ++k) {
        EXPECT_EQ(test_support::finish_isolated(runs[k]), 0) << console(k);
        EXPECT_EQ(get("work/o" + std::to_string(k) + ".txt"), "K_1\t\nNA\t\n") << k;
    }
    for (const std::string& name : killed) EXPECT_FALSE(fs::exists(base + "/" + name)) << name;
    EXPECT_EQ(run_names("work"), std::vector<std::string>());
    EXPECT_EQ(run_names("work/p.res"), std::vector<std::string>());
}

}  // namespace
