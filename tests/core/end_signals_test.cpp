// A run ended by SIGTERM, SIGINT or SIGHUP: its own files go, a held write
// finishes first, standard error tells whether the table has its line, and
// the run dies by the signal.
#include "core/end_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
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

// Runs body in a child and gives back its wait status (-1 when no child
// could be started); what the child wrote to its standard error, or to out,
// comes back in said.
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
    if (waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

bool died_by(int status, int signal) {
    return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

bool exited_with(int status, int code) {
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

const char* name_of(int signal) {
    return signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
}

// A run's files in a result folder: the claimed tag's working files (one
// of an EXTERN copy whose name starts with 'x'), its anchor and its run
// file; beside them files of other runs and of the user, one of a tag that
// merely starts like the run's.
void make_run_files(const std::string& folder, TOwnedFile& runFile) {
    if (!claim_working_folder(folder + "/p.res")) _exit(90);
    const std::string tag = process_file_tag();
    // The run's own, made as the run makes them.
    for (const std::string& name : {tag + "_p.vxp", "x" + tag + "_extern1_a.txt", tag + ".p.htm"}) {
        std::ofstream out;
        if (!open_result_file(out, folder + "/p.res/" + name, std::ios::out) ||
            !close_result_file(out, folder + "/p.res/" + name))
            _exit(89);
    }
    // Others': a look-alike, another host's, the user's, and one put under
    // the run's own tag that the run never made.
    for (const std::string& name : {tag + "-2_other.vxp", std::string("p1@elsewhere_p.vxp"),
                                    std::string("p.htm"), tag + "_planted.txt"})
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
        // Death by the signal, also where the hold kept it back: a shell's
        // loop stops at it, where an exit status of 128 + the signal let
        // the loop go on.
        EXPECT_TRUE(died_by(status, c.signal)) << c.signal << ": status " << status;
        const std::string line = std::string("pellistrad: the run was ended by ") +
                                 name_of(c.signal) + " before its line was written\n";
        EXPECT_EQ(said, (c.held ? "written" : "") + line) << c.signal;
        std::vector<std::string> left = names_in(dir.file("p.res"));
        // The look-alike "<tag>-2_..." is a run's of the host "<host>-2"; the
        // planted file carries the child's tag.
        left.erase(std::remove_if(left.begin(), left.end(),
                                  [](const std::string& n) {
                                      return n.find("-2_other") != std::string::npos ||
                                             n.find("_planted.txt") != std::string::npos;
                                  }),
                   left.end());
        EXPECT_EQ(left, kOthers) << c.signal;
        EXPECT_EQ(names_in(dir.file("p.res")).size(), kOthers.size() + 2) << c.signal;
        EXPECT_FALSE(fs::exists(dir.file("vxl_run_own.txt"))) << c.signal;
    }
}

// Once the table has the line, a signal still ends the run by the signal,
// its files removed; the line stays, and standard error says it was written.
TEST(EndSignals, AfterTheLineTheLineStaysAndTheRunDiesByTheSignal) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ScratchDir dir("endsig");
        fs::create_directories(dir.file("p.res"));
        static int sent;
        sent = signal;
        std::string said;
        const int status = in_child(
            [](const std::string& folder, int) {
                end_run_on_signals();
                TOwnedFile runFile;
                make_run_files(folder, runFile);
                const std::string table = folder + "/table.txt";
                if (!write_table(table.c_str(), "1\t2\n", 4, true).ok) _exit(93);
                raise(sent);
            },
            dir.path(), said);
        EXPECT_TRUE(died_by(status, signal)) << signal << ": status " << status;
        EXPECT_EQ(said, std::string("pellistrad: the run was ended by ") + name_of(signal) +
                            " after its line was written to the table\n");
        EXPECT_EQ(read_file(dir.file("table.txt")), "1\t2\n") << signal;
        EXPECT_FALSE(fs::exists(dir.file("vxl_run_own.txt"))) << signal;
        EXPECT_EQ(names_in(dir.file("p.res")).size(), kOthers.size() + 2) << signal;
    }
}

// The run's log ends with the line that tells of the signal: after a line
// end of its own where the log ends in an unfinished line, and not at all
// where the name now leads to another file (another run's log).
TEST(EndSignals, TheLogEndsWithTheSignalsLine) {
    static const struct {
        const char* what;
        const char* before;
        bool written;  // the table took the line
        bool replaced;
        const char* after;
    } cases[] = {
        {"after the line", "Successful run of p.vxp\n", true, false,
         "Successful run of p.vxp\nThe run was ended by SIGTERM after its line was written to "
         "the table\n"},
        {"before the line, the log unfinished", "Reading s1 ...", false, false,
         "Reading s1 ...\nThe run was ended by SIGTERM before its line was written\n"},
        {"the log replaced", "another run's log\n", true, true, "another run's log\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir("endsig");
        static int current;
        current = static_cast<int>(&c - cases);
        std::string said;
        const int status = in_child(
            [](const std::string& folder, int) {
                const auto& k = cases[current];
                end_run_on_signals();
                const std::string log = folder + "/log.txt";
                write_file(log, k.replaced ? "former\n" : k.before);
                note_run_log(log);
                if (k.replaced) {
                    // Renamed away, so that the new file cannot reuse its inode.
                    fs::rename(log, log + ".old");
                    write_file(log, k.before);
                }
                if (k.written) note_table_written();
                raise(SIGTERM);
            },
            dir.path(), said);
        EXPECT_TRUE(died_by(status, SIGTERM)) << c.what << ": status " << status;
        EXPECT_EQ(read_file(dir.file("log.txt")), c.after) << c.what;
    }
}

// A signal that the caller ignores (nohup, a shell's background job) stays
// ignored, and is never caught while the handlers go in: SIGINT sent
// without pause by a second thread while the handlers are installed again
// and again. Installing the handler and then putting SIG_IGN back left a
// moment in which it ended the run.
TEST(EndSignals, ASignalIgnoredAtStartIsNeverCaught) {
    ScratchDir dir("endsig");
    std::string said;
    const int status = in_child(
        [](const std::string&, int) {
            ::signal(SIGINT, SIG_IGN);
            std::atomic<bool> stop(false);
            std::thread sender([&stop] {
                // The signal goes to the thread that installs the handlers.
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, SIGINT);
                pthread_sigmask(SIG_BLOCK, &set, nullptr);
                while (!stop.load()) ::kill(::getpid(), SIGINT);
            });
            for (int i = 0; i < 20000; ++i) end_run_on_signals();
            stop = true;
            sender.join();
            struct sigaction present;
            if (::sigaction(SIGINT, nullptr, &present) != 0 || present.sa_handler != SIG_IGN)
                _exit(8);
            raise(SIGINT);
            _exit(7);
        },
        dir.path(), said);
    EXPECT_TRUE(exited_with(status, 7)) << "status " << status << ": " << said;
    EXPECT_EQ(said, "");
}

}  // namespace
