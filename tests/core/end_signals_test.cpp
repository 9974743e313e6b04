// A run ended by SIGTERM, SIGINT or SIGHUP: its own files go, a held write
// finishes first, and the status tells whether the table has its line.
#include "core/end_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/lineappend.h"
#include "core/resfile.h"
#include "../support/test_support.h"

namespace fs = std::filesystem;

namespace {

using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs body in a child and gives back its exit status (-1 when a signal
// ended it); what the child wrote to its standard error, or to out, comes
// back in said.
int in_child(void (*body)(const std::string& folder, int out), const std::string& folder,
             std::string& said) {
    int ends[2];
    if (pipe(ends) != 0) return -2;
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(ends[0]);
        if (dup2(ends[1], 2) < 0) _exit(98);
        // As started from a terminal: a shell's background job would have
        // SIGINT ignored, and the handler leaves an ignored signal alone.
        for (int s : {SIGINT, SIGHUP, SIGTERM}) ::signal(s, SIG_DFL);
        body(folder, ends[1]);
        _exit(99);  // the body ends by a signal or its own status
    }
    ::close(ends[1]);
    char buf[256];
    ssize_t n;
    said.clear();
    while ((n = ::read(ends[0], buf, sizeof buf)) > 0) said.append(buf, static_cast<size_t>(n));
    ::close(ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A run's files in a result folder: the claimed tag's working files (one
// of an EXTERN copy whose name starts with 'x'), its anchor and its run
// file; beside them files of other runs and of the user, one of a tag that
// merely starts like the run's.
void make_run_files(const std::string& folder, TOwnedFile& runFile) {
    if (!claim_working_folder(folder + "/p.res")) _exit(90);
    const std::string tag = process_file_tag();
    for (const std::string& name :
         {tag + "_p.vxp", "x" + tag + "_extern1_a.txt", tag + ".p.htm", tag + "-2_other.vxp",
          std::string("p1@elsewhere_p.vxp"), std::string("p.htm")})
        write_file(folder + "/p.res/" + name, "x\n");
    if (!runFile.create(folder + "/vxl_run_own.txt")) _exit(91);
}

const std::vector<std::string> kOthers = {"p.htm", "p1@elsewhere_p.vxp"};

TEST(EndSignals, ASignalRemovesTheRunsOwnFilesAfterAHeldWrite) {
    const struct {
        int signal;
        bool held;
    } cases[] = {{SIGTERM, true}, {SIGINT, false}, {SIGHUP, true}};
    for (const auto& c : cases) {
        ScratchDir dir("endsig");
        fs::create_directories(dir.file("p.res"));
        static int sent;
        static bool held;
        sent = c.signal;
        held = c.held;
        std::string said;
        const int status = in_child(
            [](const std::string& folder, int out) {
                end_run_on_signals();
                TOwnedFile runFile;
                make_run_files(folder, runFile);
                if (held) {
                    const TEndSignalsHeld hold;
                    raise(sent);
                    // Reached only because the signal waits for the hold.
                    if (::write(out, "written", 7) != 7) _exit(92);
                } else {
                    raise(sent);
                }
            },
            dir.path(), said);
        EXPECT_EQ(status, 128 + c.signal) << c.signal;
        const std::string line = std::string("pellistrad: the run was ended by ") +
                                 (c.signal == SIGTERM  ? "SIGTERM"
                                  : c.signal == SIGINT ? "SIGINT"
                                                       : "SIGHUP") +
                                 " before its line was written\n";
        EXPECT_EQ(said, (c.held ? "written" : "") + line) << c.signal;
        std::vector<std::string> left = names_in(dir.file("p.res"));
        // The look-alike "<tag>-2_..." is a run's of the host "<host>-2".
        left.erase(std::remove_if(left.begin(), left.end(),
                                  [](const std::string& n) {
                                      return n.find("-2_other") != std::string::npos;
                                  }),
                   left.end());
        EXPECT_EQ(left, kOthers) << c.signal;
        EXPECT_EQ(names_in(dir.file("p.res")).size(), kOthers.size() + 1) << c.signal;
        EXPECT_FALSE(fs::exists(dir.file("vxl_run_own.txt"))) << c.signal;
    }
}

// Once the table has the line, the run has done what it was asked: a
// signal then ends it with status 0 (its files still go). A signal that
// the caller ignores (nohup) stays ignored.
TEST(EndSignals, AfterTheLineOrWhenIgnoredTheStatusIsNotTheSignals) {
    ScratchDir dir("endsig");
    fs::create_directories(dir.file("p.res"));
    std::string said;
    EXPECT_EQ(in_child(
                  [](const std::string& folder, int) {
                      end_run_on_signals();
                      TOwnedFile runFile;
                      make_run_files(folder, runFile);
                      const std::string table = folder + "/table.txt";
                      if (!write_table(table.c_str(), "1\t2\n", 4, true).ok) _exit(93);
                      raise(SIGTERM);
                  },
                  dir.path(), said),
              0);
    EXPECT_EQ(said, "");
    EXPECT_EQ(read_file(dir.file("table.txt")), "1\t2\n");
    EXPECT_FALSE(fs::exists(dir.file("vxl_run_own.txt")));
    EXPECT_EQ(names_in(dir.file("p.res")).size(), kOthers.size() + 1);

    EXPECT_EQ(in_child(
                  [](const std::string&, int) {
                      ::signal(SIGHUP, SIG_IGN);
                      end_run_on_signals();
                      raise(SIGHUP);
                      _exit(7);
                  },
                  dir.path(), said),
              7);
}

}  // namespace
