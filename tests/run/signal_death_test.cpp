// A run ended by SIGTERM, SIGINT or SIGHUP dies by that signal once it has
// removed its files, so that the shell, make or xargs that started it stops
// as it would for any other program: tried through a real shell and real
// processes, each in a process group of its own as a terminal's foreground
// job is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../support/test_support.h"

namespace fs = std::filesystem;

namespace {

using test_support::read_file;
using test_support::write_file;

// The example dna_haplist under the project name given, its AMOVA asked
// for so many permutations that a run lasts until it is signalled.
void put_long_project(const std::string& dir, const std::string& project) {
    const std::string example = std::string(PELLISTRAD_SOURCE_DIR) + "/examples/dna_haplist/";
    for (const char* name : {"glbstreams.txt", "ssdefs.txt"})
        fs::copy_file(example + name, dir + name, fs::copy_options::overwrite_existing);
    fs::copy_file(example + "dna_haplist.vxp", dir + project, fs::copy_options::overwrite_existing);
    std::string settings = read_file(example + "vxl_run.vxs");
    const std::string key = "\nNumPermutationsAMOVA=";
    const std::size_t at = settings.find(key);
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = settings.find('\n', at + 1);
    settings.replace(at + key.size(), end - at - key.size(), "2000000000");
    write_file(dir + "vxl_run.vxs", settings);
}

// Starts argv in dir as a terminal starts a foreground job: a process group
// of its own, the three signals at their default action but those in
// ignored, which it inherits ignored (nohup). Standard output goes to
// /dev/null, standard error to errFd.
pid_t start_job(const std::string& dir, const std::vector<std::string>& args, int errFd,
                const std::vector<int>& ignored = {}) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0) {
        if (pid > 0) setpgid(pid, pid);
        return pid;
    }
    setpgid(0, 0);
    for (int s : {SIGINT, SIGHUP, SIGTERM}) signal(s, SIG_DFL);
    for (int s : ignored) signal(s, SIG_IGN);
    const int null = open("/dev/null", O_WRONLY);
    if (chdir(dir.c_str()) != 0 || null < 0 || dup2(null, 1) < 0 || dup2(errFd, 2) < 0) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Waits for the job's leader until it ends or stop() holds, at most the
// given time (a safety net against a run that never ends); a job still
// there then is killed whole. The wait status, or -1 when the job was
// killed.
template <typename Stop>
int wait_job(pid_t pid, Stop stop, int seconds = 120) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    pid_t got = 0;
    while ((got = waitpid(pid, &status, WNOHANG)) == 0 && !stop() &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (got == pid) return status;
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

int wait_job(pid_t pid) {
    return wait_job(pid, [] { return false; });
}

bool died_by(int status, int signal) {
    return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// Names under dir that a run makes for itself: its run file and the
// working files of its result folder, which carry '@' in their tag.
std::vector<std::string> run_files_in(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("vxl_run_", 0) == 0 || name.find('@') != std::string::npos)
            found.push_back(e.path().string());
    }
    return found;
}

// Waits until a run has its working files in the result folder (the
// cleaned copy, the document being written and their anchor): then it is
// deep in its permutations. False when that never comes.
bool has_working_files(const std::string& resultFolder) {
    for (int i = 0; i < 6000; ++i) {
        int working = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(resultFolder, ec))
            if (e.path().filename().string().find('@') != std::string::npos) ++working;
        if (working >= 3) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Everything that comes through fd until its last writer is gone.
std::string read_all(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) != 0)
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    return text;
}

class SignalDeath : public ::testing::Test {
protected:
    test_support::ScratchDir scratch{"sigdeath"};
    const std::string dir = scratch.path() + "/";
    const std::string program = PELLISTRAD_BINARY;
};

// for f in a b c; do pellistrad "$f.vxp" out.txt 1 0; done: Ctrl-C (SIGINT
// to the foreground process group) in the first run stops the loop. The
// run exited 130 before, which a shell takes for a program that handled
// the interrupt itself, so the loop went on with the next data set.
TEST_F(SignalDeath, ALoopOfRunsInAShellStopsAtCtrlC) {
    for (const char* p : {"a.vxp", "b.vxp", "c.vxp"}) put_long_project(dir, p);
    write_file(dir + "out.txt", "kept\n");
    const std::string script = "for f in a b c; do echo \"$f\" >> started; '" + program +
                               "' \"$f.vxp\" out.txt 1 0 2>>errors; done; echo finished > marker";
    const int null = open("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    const pid_t shell = start_job(dir, {"bash", "-c", script}, null);
    close(null);
    ASSERT_GT(shell, 0);
    ASSERT_TRUE(has_working_files(dir + "a.res"));
    ASSERT_EQ(kill(-shell, SIGINT), 0);
    // Stops early, the job killed, should a second run start.
    const int status = wait_job(shell, [this] { return read_file(dir + "started").size() > 2; });
    EXPECT_EQ(read_file(dir + "started"), "a\n");
    EXPECT_FALSE(fs::exists(dir + "marker"));
    // A non-interactive bash dies by the interrupt that its job died by.
    EXPECT_TRUE(died_by(status, SIGINT) ||
                (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 130))
        << "bash: status " << status;
    EXPECT_EQ(read_file(dir + "errors"),
              "pellistrad: the run was ended by SIGINT before its line was written\n");
    EXPECT_EQ(read_file(dir + "out.txt"), "kept\n");
    EXPECT_EQ(run_files_in(dir), std::vector<std::string>());
}

// The first n bytes that come through fd (fewer when its writers are gone).
std::string read_some(int fd, size_t n) {
    std::string text;
    char buf[4096];
    while (text.size() < n) {
        const ssize_t r = read(fd, buf, std::min(sizeof buf, n - text.size()));
        if (r > 0)
            text.append(buf, static_cast<size_t>(r));
        else if (r == 0 || errno != EINTR)
            break;
    }
    return text;
}

// The last line of the text, with its line end.
std::string last_line(const std::string& text) {
    const size_t at = text.size() < 2 ? std::string::npos : text.rfind('\n', text.size() - 2);
    return at == std::string::npos ? text : text.substr(at + 1);
}

// A signal that comes after the table took the line: the line stays, the
// run's files go, standard error and the project's log say that the line
// was written, and the run dies by the signal (it exited 0 before, and
// its log said "Successful run of"). The run is held after its line by a
// full pipe as its standard error, where it would say that it selected
// nothing; it is stopped there and the pipe emptied before the signal, so
// that the handler finds room for its line.
TEST_F(SignalDeath, ASignalAfterTheLineLeavesTheLineAndEndsTheRunByTheSignal) {
    write_file(dir + "vxl_run.vxs", "TaskNumber=0\n");
    write_file(dir + "ssdefs.txt", "GROUP_LEVEL POP_LEVEL MEAN_K SD_K\n");
    write_file(dir + "p.vxp", test_support::minimal_project());
    const int null = open("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    const int plain = wait_job(start_job(dir, {program, "p.vxp", "free.txt", "0", "1"}, null));
    close(null);
    ASSERT_TRUE(plain != -1 && WIFEXITED(plain) && WEXITSTATUS(plain) == 0) << plain;
    const std::string line = read_file(dir + "free.txt");
    ASSERT_FALSE(line.empty());
    fs::remove(dir + "free.txt");

    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const std::string name = signal == SIGTERM  ? "SIGTERM"
                                 : signal == SIGINT ? "SIGINT"
                                                    : "SIGHUP";
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        // Filled to the last byte before the run starts, its writes then
        // blocking; the run's descriptor blocks, as its own.
        const int flags = fcntl(ends[1], F_GETFL);
        ASSERT_EQ(fcntl(ends[1], F_SETFL, flags | O_NONBLOCK), 0);
        std::string filled;
        const std::string block(4096, 'f');
        for (const std::string& piece : {block, std::string(1, 'f')})
            for (ssize_t w; (w = write(ends[1], piece.data(), piece.size())) > 0;)
                filled.append(piece, 0, static_cast<size_t>(w));
        ASSERT_EQ(fcntl(ends[1], F_SETFL, flags), 0);
        const pid_t run = start_job(dir, {program, "p.vxp", "out.txt", "0", "1"}, ends[1]);
        close(ends[1]);
        ASSERT_GT(run, 0);
        for (int i = 0; i < 12000 && read_file(dir + "out.txt") != line; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(read_file(dir + "out.txt"), line) << name;
        ASSERT_EQ(kill(run, SIGSTOP), 0);
        int stopped = 0;
        ASSERT_EQ(waitpid(run, &stopped, WUNTRACED), run) << name;
        ASSERT_TRUE(WIFSTOPPED(stopped)) << name << ": status " << stopped;
        const std::string drained = read_some(ends[0], filled.size());
        ASSERT_EQ(kill(run, signal), 0);
        ASSERT_EQ(kill(run, SIGCONT), 0);
        const std::string said = read_all(ends[0]);
        close(ends[0]);
        const int status = wait_job(run);
        EXPECT_TRUE(died_by(status, signal)) << name << ": status " << status;
        EXPECT_EQ(drained, filled) << name;
        // The handler's line last. (The pipe may take the message the run
        // was held at before the signal acts: the kernel finishes a write
        // that has room again first.)
        const std::string ended = "pellistrad: the run was ended by " + name +
                                  " after its line was written to the table\n";
        ASSERT_GE(said.size(), ended.size()) << name << ": " << said;
        EXPECT_EQ(said.substr(said.size() - ended.size()), ended) << name << ": " << said;
        EXPECT_EQ(last_line(read_file(dir + "p.res/Morvelon_log.txt")),
                  "The run was ended by " + name + " after its line was written to the table\n")
            << name;
        EXPECT_EQ(read_file(dir + "out.txt"), line) << name;
        EXPECT_EQ(run_files_in(dir), std::vector<std::string>()) << name;
        fs::remove(dir + "out.txt");
    }
}

// A signal ignored when the run starts (nohup; SIG_IGN inherited through
// exec) stays ignored: SIGINT leaves the run going, the SIGTERM after it
// ends it.
TEST_F(SignalDeath, ASignalIgnoredAtStartStaysIgnored) {
    put_long_project(dir, "p.vxp");
    write_file(dir + "out.txt", "kept\n");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t run = start_job(dir, {program, "p.vxp", "out.txt", "1", "0"}, ends[1], {SIGINT});
    close(ends[1]);
    ASSERT_GT(run, 0);
    ASSERT_TRUE(has_working_files(dir + "p.res"));
    ASSERT_EQ(kill(run, SIGINT), 0);
    ASSERT_EQ(kill(run, SIGTERM), 0);
    const std::string said = read_all(ends[0]);
    close(ends[0]);
    const int status = wait_job(run);
    EXPECT_TRUE(died_by(status, SIGTERM)) << "status " << status << ": " << said;
    EXPECT_EQ(said, "pellistrad: the run was ended by SIGTERM before its line was written\n");
    EXPECT_EQ(read_file(dir + "out.txt"), "kept\n");
    EXPECT_EQ(run_files_in(dir), std::vector<std::string>());
}

}  // namespace
