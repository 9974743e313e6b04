// Files and folders of the result folder: never through a planted link,
// checked when closed, put in place whole; working files of dead runs swept.
#include "core/resfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "../support/lock_holder.h"
#include "../support/namespaces.h"
#include "../support/test_support.h"

namespace fs = std::filesystem;

namespace {

using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;

// A process id that no process has: one of a child that has ended.
pid_t dead_pid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// What may stand at the name of a result file before the run opens it, and
// what the run must do: write a fresh file there, or refuse.
TEST(ResultFiles, PlantedThingsAreNeverWrittenThrough) {
    ScratchDir dir("resfile");
    const std::string outside = dir.file("outside.txt");
    const struct {
        const char* what;
        void (*plant)(const std::string& at, const std::string& outside);
        bool opens;
    } cases[] = {
        {"nothing", [](const std::string&, const std::string&) {}, true},
        {"a file of a former run",
         [](const std::string& at, const std::string&) {
             write_file(at, "former run, longer than the new text\n");
         },
         true},
        {"a link to a file outside",
         [](const std::string& at, const std::string& out) { fs::create_symlink(out, at); }, true},
        {"a dangling link",
         [](const std::string& at, const std::string& out) {
             fs::create_symlink(out + ".new", at);
         },
         true},
        {"a pipe", [](const std::string& at, const std::string&) { mkfifo(at.c_str(), 0600); },
         false},
        {"a folder", [](const std::string& at, const std::string&) { fs::create_directory(at); },
         false},
    };
    for (const auto& c : cases) {
        reset_result_file_failures();
        write_file(outside, "outside\n");
        const std::string at = dir.file("result.txt");
        fs::remove_all(at);
        c.plant(at, outside);
        std::ofstream out;
        EXPECT_EQ(open_result_file(out, at, std::ios::out | std::ios::trunc), c.opens) << c.what;
        if (c.opens) {
            out << "new\n";
            EXPECT_TRUE(close_result_file(out, at)) << c.what;
        }
        EXPECT_EQ(read_file(outside), "outside\n") << c.what;
        EXPECT_FALSE(fs::exists(outside + ".new")) << c.what;
        EXPECT_EQ(result_files_failed(), !c.opens) << c.what;
        if (c.opens) {
            EXPECT_FALSE(fs::is_symlink(at)) << c.what;
            EXPECT_EQ(read_file(at), "new\n") << c.what;
        } else {
            EXPECT_EQ(first_failed_result_file(), at) << c.what;
        }
    }
    // Appending goes to the file itself, never through a link.
    reset_result_file_failures();
    const std::string log = dir.file("log.txt");
    fs::create_symlink(outside, log);
    std::ofstream out;
    ASSERT_TRUE(open_result_file(out, log, std::ios::out | std::ios::app));
    out << "line\n";
    ASSERT_TRUE(close_result_file(out, log));
    ASSERT_TRUE(open_result_file(out, log, std::ios::out | std::ios::app));
    out << "next\n";
    ASSERT_TRUE(close_result_file(out, log));
    EXPECT_EQ(read_file(log), "line\nnext\n");
    EXPECT_EQ(read_file(outside), "outside\n");
}

TEST(ResultFiles, FoldersAreMadeOrEnteredButNeverFollowed) {
    ScratchDir dir("resfile");
    fs::create_directory(dir.file("elsewhere"));
    const struct {
        const char* what;
        void (*plant)(const std::string& at, const std::string& elsewhere);
        bool made;
    } cases[] = {
        {"nothing", [](const std::string&, const std::string&) {}, true},
        {"a folder of a former run",
         [](const std::string& at, const std::string&) {
             fs::create_directory(at);
             write_file(at + "/kept.txt", "kept");
         },
         true},
        {"a link to a folder outside",
         [](const std::string& at, const std::string& out) { fs::create_symlink(out, at); }, true},
        {"a file", [](const std::string& at, const std::string&) { write_file(at, "x"); }, false},
    };
    for (const auto& c : cases) {
        reset_result_file_failures();
        const std::string at = dir.file("PhaseDistribution");
        fs::remove_all(at);
        c.plant(at, dir.file("elsewhere"));
        EXPECT_EQ(make_result_folder(at + "/"), c.made) << c.what;
        EXPECT_EQ(result_files_failed(), !c.made) << c.what;
        EXPECT_EQ(fs::is_directory(fs::symlink_status(at)), c.made) << c.what;
        // Whatever was planted, nothing lands outside, and a former run's
        // folder keeps what it holds.
        if (c.made) write_file(at + "/phase.vxp", "x");
        EXPECT_TRUE(fs::is_empty(dir.file("elsewhere"))) << c.what;
        EXPECT_EQ(fs::exists(at + "/kept.txt"), c.plant == cases[1].plant) << c.what;
    }
}

// A write the system refuses (here a size limit, as a full disk would) is
// found when the file is closed, with the system's reason and under the name
// the file was to take, and a file written whole replaces the former one
// only then. The refused write may be the first of the file or a later one.
TEST(ResultFiles, FailedWritesAreFoundAndKeepTheFormerFile) {
    ScratchDir dir("resfile");
    const std::string doc = dir.file("p.htm");
    write_file(doc, "former document\n");
    // One large write; many flushed lines, of which an early one fails.
    const std::function<void(std::ostream&)> writers[] = {
        [](std::ostream& os) { os << std::string(10000, 'x') << "\n"; },
        [](std::ostream& os) {
            for (int i = 0; i < 1000; ++i) os << std::string(99, 'y') << std::endl;
        },
    };
    for (const auto& writer : writers) {
        const pid_t child = fork();
        if (child == 0) {
            reset_result_file_failures();
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            const bool written = write_whole_result_file(doc, writer);
            _exit(written                                ? 1
                  : !result_files_failed()               ? 2
                  : first_failed_result_file() != doc    ? 3
                  : first_failed_result_error() != EFBIG ? 4
                                                         : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(read_file(doc), "former document\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }

    // Written whole, it takes the place of a link planted at the name.
    write_file(dir.file("victim"), "victim\n");
    fs::remove(doc);
    fs::create_symlink(dir.file("victim"), doc);
    reset_result_file_failures();
    EXPECT_TRUE(write_whole_result_file(doc, [](std::ostream& os) { os << "whole\n"; }));
    EXPECT_FALSE(result_files_failed());
    EXPECT_FALSE(fs::is_symlink(doc));
    EXPECT_EQ(read_file(doc), "whole\n");
    EXPECT_EQ(read_file(dir.file("victim")), "victim\n");
    EXPECT_FALSE(fs::exists(process_working_name(doc)));
}

// A working file that cannot be put in place: the former file stays, the
// failure is recorded under the file's own name, and the reason says what
// the user must know. A working file that is gone was removed by another
// process (a sweep where locks do not exclude across machines), which the
// system's "No such file or directory" would hide.
TEST(ResultFiles, WorkingFileThatCannotBePutInPlaceIsTold) {
    const std::string removed =
        "its working file was removed while the run went on: another run's sweep, where locks "
        "do not exclude across machines?";
    const struct {
        const char* what;
        bool workingFileThere;
        bool folderAtTheName;  // a folder, not empty, stands at the file's name
        std::string reason;
    } cases[] = {
        {"working file removed", false, false, removed},
        {"a folder at the name", true, true, std::strerror(EISDIR)},
    };
    for (const auto& c : cases) {
        ScratchDir dir("resfile");
        const std::string doc = dir.file("p.htm");
        const std::string temp = process_working_name(doc);
        if (c.folderAtTheName) {
            fs::create_directories(doc + "/inside");
        } else {
            write_file(doc, "former document\n");
        }
        if (c.workingFileThere) {
            // Made as the run makes its working files.
            std::ofstream out;
            ASSERT_TRUE(open_result_file(out, temp, std::ios::out | std::ios::trunc)) << c.what;
            out << "new document\n";
            ASSERT_TRUE(close_result_file(out, temp)) << c.what;
        }
        reset_result_file_failures();
        EXPECT_FALSE(publish_result_file(temp, doc)) << c.what;
        EXPECT_TRUE(result_files_failed()) << c.what;
        EXPECT_EQ(first_failed_result_file(), doc) << c.what;
        EXPECT_EQ(first_failed_result_reason(), c.reason) << c.what;
        EXPECT_FALSE(fs::exists(temp)) << c.what;
        if (!c.folderAtTheName) {
            EXPECT_EQ(read_file(doc), "former document\n") << c.what;
        }
    }
    reset_result_file_failures();
    EXPECT_EQ(first_failed_result_reason(), "");
}

TEST(ResultFiles, WorkingNamesCarryProcessAndHost) {
    const std::string tag = process_file_tag();
    const std::string pid = "p" + std::to_string(getpid()) + "@";
    ASSERT_EQ(tag.rfind(pid, 0), 0u) << tag;
    const std::string host = tag.substr(pid.size());
    EXPECT_FALSE(host.empty());
    EXPECT_EQ(host, file_host_name());
    EXPECT_EQ(
        host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"),
        std::string::npos)
        << host;
    EXPECT_EQ(process_working_name("a.res/p.htm"), "a.res/" + tag + ".p.htm");
    EXPECT_EQ(process_working_name("p.js"), tag + ".p.js");
}

// A name is made once: while anything stands at it, another make fails;
// other processes see the lock until the file is let go; and removing it
// spares a file that has taken the name since.
TEST(ResultFiles, OwnedFilesAreMadeOnceAndLocked) {
    ScratchDir dir("resfile");
    const std::string path = dir.file("f.lock"), outside = dir.file("outside");
    TOwnedFile a, b;
    ASSERT_TRUE(a.create(path));
    EXPECT_TRUE(test_support::lock_held(path));
    EXPECT_FALSE(b.create(path));
    EXPECT_EQ(errno, EEXIST);
    a.close();
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(test_support::lock_held(path));

    fs::remove(path);
    write_file(outside, "outside\n");
    fs::create_symlink(outside, path);
    EXPECT_FALSE(a.create(path));
    EXPECT_EQ(read_file(outside), "outside\n");

    fs::remove(path);
    ASSERT_TRUE(a.create(path));
    fs::rename(path, dir.file("moved"));
    write_file(path, "another run's\n");
    a.remove();
    EXPECT_EQ(read_file(path), "another run's\n");
    EXPECT_TRUE(fs::exists(dir.file("moved")));
    EXPECT_FALSE(a.held());
}

// Runs of other pid namespaces have our pid: a tag whose anchor stands in
// the folder (a live run's, or one a killed run left) is never shared, the
// next free one is claimed, and the claim ends with its anchor.
TEST(ResultFiles, ClaimedTagsAreNeverShared) {
    ScratchDir dir("resfile");
    const std::string pid = std::to_string(getpid()), host = "@" + file_host_name();
    const std::string plain = "p" + pid + host, second = "p" + pid + "-2" + host;
    // Anchors of 101 killed runs, waiting for a sweep: the names never run out.
    std::vector<std::string> killed{plain + ".lock"};
    for (int n = 2; n <= 101; ++n)
        killed.push_back("p" + pid + "-" + std::to_string(n) + host + ".lock");
    const struct {
        const char* what;
        std::vector<std::string> taken;
        bool live;
        std::string tag;
    } cases[] = {
        {"nothing there", {}, false, plain},
        {"a live run's anchor", {plain + ".lock"}, true, second},
        {"a killed run's anchor", {plain + ".lock"}, false, second},
        {"two live runs' anchors",
         {plain + ".lock", second + ".lock"},
         true,
         "p" + pid + "-3" + host},
        {"101 killed runs' anchors", killed, false, "p" + pid + "-102" + host},
    };
    for (const auto& c : cases) {
        for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
        std::vector<std::string> paths;
        for (const std::string& name : c.taken) paths.push_back(dir.file(name));
        std::unique_ptr<test_support::LockHolder> holder;
        if (c.live) {
            holder.reset(new test_support::LockHolder(paths));
            ASSERT_TRUE(holder->ok()) << c.what;
        } else {
            for (const std::string& p : paths) write_file(p, "");
        }
        ASSERT_TRUE(claim_working_folder(dir.path() + "/")) << c.what;
        EXPECT_EQ(process_file_tag(), c.tag) << c.what;
        EXPECT_TRUE(test_support::lock_held(dir.file(c.tag + ".lock"))) << c.what;
        // Claiming the same folder again keeps the claim.
        EXPECT_TRUE(claim_working_folder(dir.path()));
        EXPECT_EQ(process_file_tag(), c.tag) << c.what;
        release_working_folder();
        EXPECT_EQ(process_file_tag(), plain) << c.what;
        EXPECT_FALSE(fs::exists(dir.file(c.tag + ".lock"))) << c.what;
        for (const std::string& p : paths) EXPECT_TRUE(fs::exists(p)) << c.what << ": " << p;
    }
    // No anchor can be made: the plain tag, as before.
    EXPECT_FALSE(claim_working_folder(dir.file("missing")));
    EXPECT_EQ(process_file_tag(), plain);
}

// Working files of ended runs of this machine go once they are a minute
// old. A run has ended when its anchor's lock is free (or it has none),
// whatever its pid: a live run of another pid namespace, whose pid means
// nothing here, keeps its files by holding its anchor, and a pid that is a
// process here (pid 1 of a container always is) keeps nothing.
void check_dead_runs_swept(const test_support::Isolation* elsewhere) {
    ScratchDir dir("resfile");
    const std::string host = "@" + file_host_name();
    const std::string dead = "p" + std::to_string(dead_pid()) + host;  // no anchor
    const std::string held = "p" + std::to_string(dead_pid()) + host;  // anchor of a live run
    const std::string freed = "p" + std::to_string(dead_pid()) + "-2" + host;  // killed run's
    const std::string here = "p" + std::to_string(getppid()) + host;           // a process here
    // An anchor just made, whose run takes its lock a moment later.
    const std::string fresh = "p" + std::to_string(dead_pid()) + "-3" + host;
    const struct {
        std::string name;
        int minutes;
        bool swept;
    } cases[] = {
        {dead + "_p.vxp", 2, true},
        {dead + "_extern1_h.txt", 5, true},
        {dead + ".p.htm", 2, true},
        {dead + "_young.vxp", 0, false},
        {held + "_p.vxp", 5, false},
        {held + ".p.htm", 5, false},
        {held + ".lock", 5, false},
        {freed + "_p.vxp", 5, true},
        {freed + ".lock", 5, true},
        {here + "_p.vxp", 2, true},
        {fresh + ".lock", 0, false},
        {fresh + "_p.vxp", 5, false},
        {process_file_tag() + "_p.vxp", 2, false},
        {"p" + std::to_string(dead_pid()) + "@other-host_p.vxp", 2, false},
        {dead + "x_p.vxp", 2, false},  // another host's name
        {"p.vxp", 2, false},
    };
    test_support::LockHolder holder({dir.file(held + ".lock")}, elsewhere);
    ASSERT_TRUE(holder.ok());
    for (const auto& c : cases) {
        if (!fs::exists(dir.file(c.name))) write_file(dir.file(c.name), "x");
        test_support::age_file(dir.file(c.name), c.minutes);
    }
    EXPECT_EQ(sweep_dead_run_files(dir.path() + "/"), 6);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir.file(c.name)), !c.swept) << c.name;
    // The sweep held an anchor of its own for the ended run that had none.
    EXPECT_FALSE(fs::exists(dir.file(dead + ".lock")));
    // Once the run holding the anchor has ended, its files go too.
    holder.let_go();
    EXPECT_EQ(sweep_dead_run_files(dir.path()), 3);
    EXPECT_FALSE(fs::exists(dir.file(held + "_p.vxp")));
    EXPECT_FALSE(fs::exists(dir.file(held + ".lock")));
}

TEST(ResultFiles, DeadRunsFilesOfThisMachineAreSwept) { check_dead_runs_swept(nullptr); }

TEST(ResultFiles, RunsOfOtherPidNamespacesKeepTheirWorkingFiles) {
    if (!test_support::namespaces_unavailable().empty())
        GTEST_SKIP() << test_support::namespaces_unavailable();
    test_support::Isolation elsewhere;
    elsewhere.pidInside = 2;
    check_dead_runs_swept(&elsewhere);
}

// Run files of ended runs, of any machine, go once they are a minute old:
// their lock is free, whatever their pid (a process here may have it).
// Files of other names are the user's.
void check_run_files_swept(const test_support::Isolation* elsewhere) {
    ScratchDir dir("resfile");
    const std::string host = "@" + file_host_name();
    auto dead = [] { return std::to_string(dead_pid()); };
    const std::string own = "vxl_run_" + dead() + host + ".txt";
    const struct {
        std::string name;
        int minutes;
        bool held, swept;
    } cases[] = {
        {"vxl_run_" + dead() + host + ".txt", 2, false, true},
        {"vxl_run_" + dead() + "-2" + host + ".txt", 2, false, true},
        {"vxl_run_" + dead() + "@other-host.txt", 2, false, true},
        {"vxl_run_" + dead() + host + ".txt", 2, true, false},
        {"vxl_run_" + dead() + "@other-host.txt", 2, true, false},
        {"vxl_run_" + dead() + host + ".txt", 0, false, false},
        {"vxl_run_" + std::to_string(getppid()) + host + ".txt", 2, false, true},
        {"vxl_run_" + std::to_string(getpid()) + "-2" + host + ".txt", 2, false, true},
        {own, 2, false, false},
        {"vxl_run_2024.txt", 2, false, false},
        {"vxl_run.txt", 2, false, false},
        {"vxl_run_" + dead() + host + ".txt.bak", 2, false, false},
        {"other_105.txt", 2, false, false},
    };
    std::vector<std::string> held;
    for (const auto& c : cases)
        if (c.held) held.push_back(dir.file(c.name));
    test_support::LockHolder holder(held, elsewhere);
    ASSERT_TRUE(holder.ok());
    for (const auto& c : cases) {
        if (!c.held) write_file(dir.file(c.name), "x");
        test_support::age_file(dir.file(c.name), c.minutes);
    }
    EXPECT_EQ(sweep_unlocked_run_files(dir.path(), own), 5);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir.file(c.name)), !c.swept) << c.name;
}

TEST(ResultFiles, RunFilesWhoseLockIsFreeAreSwept) { check_run_files_swept(nullptr); }

TEST(ResultFiles, RunFilesOfOtherNamespacesAreKeptWhileTheirRunsLive) {
    if (!test_support::namespaces_unavailable().empty())
        GTEST_SKIP() << test_support::namespaces_unavailable();
    test_support::Isolation elsewhere;
    elsewhere.host = "other-host";
    check_run_files_swept(&elsewhere);
}

// A folder is read at most once a period: the marker's age decides, and a
// marker that cannot be trusted (in the future, a link, missing) lets the
// sweep run. A link at the marker's name is replaced, its target untouched.
TEST(ResultFiles, SweepsAreDueOncePerPeriod) {
    ScratchDir dir("resfile");
    const std::string marker = dir.file(".sweep");
    const std::string outside = dir.file("outside.txt");
    const struct {
        const char* what;
        int minutes;  // age of the marker; -1: none
        bool link, due;
    } cases[] = {
        {"no marker", -1, false, true},          {"fresh marker", 0, false, false},
        {"marker 2 min old", 2, false, true},    {"marker 1 h ahead", -60, false, true},
        {"link to a fresh file", 0, true, true},
    };
    for (const auto& c : cases) {
        fs::remove(marker);
        if (c.link) {
            write_file(outside, "kept");
            test_support::age_file(outside, 0);
            fs::create_symlink(outside, marker);
        } else if (c.minutes != -1) {
            write_file(marker, "");
            test_support::age_file(marker, c.minutes);
        }
        EXPECT_EQ(sweep_due(dir.path() + "/", ".sweep"), c.due) << c.what;
        // Once due, the marker is a fresh plain file: not due again at once.
        EXPECT_FALSE(fs::is_symlink(marker)) << c.what;
        EXPECT_FALSE(sweep_due(dir.path(), ".sweep")) << c.what;
    }
    EXPECT_EQ(read_file(outside), "kept");
}

}  // namespace
