// The program's table as a shell user meets it: bytes the run did not write
// stay where they are, a run that waits on another process still ends when
// told to, and a table that is standard output moves the shell's offset.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../support/test_support.h"
#include "core/resfile.h"

namespace {

using test_support::read_file;
using test_support::write_file;

class TableBytes : public ::testing::Test {
protected:
    void put(const std::string& name, const std::string& text) const {
        write_file(scratch.file(name), text);
    }
    std::string get(const std::string& name) const { return read_file(scratch.file(name)); }

    // One sample of three gene copies, two haplotypes: the line is "2\t"
    // (MEAN_K), "mean_K\t" its header.
    void project() const {
        put("vxl_run.vxs", "TaskNumber=1\n");
        put("ssdefs.txt", "POP_LEVEL MEAN_K\n");
        put("p.vxp", test_support::minimal_project());
    }

    // Runs script with sh in the scratch folder, "$0" the program; its exit
    // status.
    int shell(const std::string& script) const {
        const std::string cmd =
            "cd '" + scratch.path() + "' && sh -c '" + script + "' '" + PELLISTRAD_BINARY + "'";
        const int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    // Starts script with sh in the scratch folder, in a process group of its
    // own, "$0" the program, standard output going to out; the shell's pid.
    pid_t start_shell(const std::string& script, int out) const {
        const std::string program = PELLISTRAD_BINARY;
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        ::setpgid(0, 0);
        // As started from a terminal: a background job of a shell that
        // ignores them would pass the signals on ignored.
        for (int s : {SIGINT, SIGHUP, SIGTERM}) ::signal(s, SIG_DFL);
        if (::chdir(scratch.path().c_str()) != 0 || ::dup2(out, 1) < 0) ::_exit(127);
        ::execl("/bin/sh", "sh", "-c", script.c_str(), program.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }

    // Waits up to seconds for the file name to hold a whole line; its text.
    std::string await_line(const std::string& name, int seconds) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            const std::string text = get(name);
            if ((!text.empty() && text.back() == '\n') || std::chrono::steady_clock::now() > end)
                return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Ends the shell's process group and collects the shell.
    static void end_group(pid_t shell) {
        ::kill(-shell, SIGKILL);
        ::waitpid(shell, nullptr, 0);
    }

    // A run started by a shell, "$0" p.vxp t.txt 1 0 and the redirections,
    // on a table t.txt ("kept\n") whose write lock this process holds; the
    // shell writes the run's pid to pid.txt and its exit status to
    // status.txt.
    struct TBehindLock {
        pid_t shell;
        int lock;    // the held lock's descriptor
        int run;     // the run's pid, 0 when it was not seen
        bool waits;  // whether the run waits for the lock
    };
    TBehindLock start_behind_lock(const std::string& redirections) const {
        put("t.txt", "kept\n");
        TBehindLock b{0, test_support::hold_write_lock(scratch.file("t.txt")), 0, false};
        const int out = ::open(scratch.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(out, 0);
        b.shell = start_shell("\"$0\" p.vxp t.txt 1 0 " + redirections +
                                  " & echo $! >pid.txt; wait $!; echo $? >status.txt",
                              out);
        ::close(out);
        const std::string pid = await_line("pid.txt", 10);
        EXPECT_FALSE(pid.empty());
        if (pid.empty()) return b;
        b.run = std::stoi(pid);
        b.waits = test_support::waits_for_lock(b.run);
        return b;
    }

    test_support::ScratchDir scratch{"table_bytes"};
};

const char* const kWarning =
    "pellistrad: \"%s\" ended in an unfinished line of %d bytes; the "
    "run's lines start on a line of their own\n";

std::string warning(const std::string& file, int bytes) {
    char text[512];
    std::snprintf(text, sizeof text, kWarning, file.c_str(), bytes);
    return text;
}

// A last line without its line end is the user's: it stays byte for byte,
// the run's line follows on a line of its own, and the run says so on
// standard error and as a WARNING in the project's log. A whole or empty
// table is appended to as it is, without a word.
TEST_F(TableBytes, AnUnfinishedLastLineStaysAndTheLineFollowsOnItsOwn) {
    project();
    const struct {
        const char* what;
        std::string before;
        int unfinished;  // the length of the last line without its end
    } cases[] = {
        {"a table started by hand", "sim_id\ttheta\t", 13},
        {"lines ended by CR", "a\tb\rc\td\r", 8},
        {"notes whose last paragraph has no line end",
         "# notes\n\nFirst paragraph.\n\nLast paragraph, not ended.", 26},
        {"an empty file", "", 0},
        {"a file ending in a line end", "h\n1\n", 0},
    };
    for (const auto& c : cases) {
        put("t.txt", c.before);
        ASSERT_EQ(shell("\"$0\" p.vxp t.txt 1 0 2>err.txt"), 0) << c.what << ": " << get("err.txt");
        EXPECT_EQ(get("t.txt"), c.before + (c.unfinished ? "\n" : "") + "2\t\n") << c.what;
        EXPECT_EQ(get("err.txt"), c.unfinished ? warning("t.txt", c.unfinished) : "") << c.what;
        // The same words in the log, on the line before the WARNING.
        const std::string log = get("p.res/Morvelon_log.txt");
        const std::string said = warning("t.txt", c.unfinished).substr(12);  // "pellistrad: "
        const size_t at = log.find("\t" + said);
        if (!c.unfinished) {
            EXPECT_EQ(log.find("unfinished line"), std::string::npos) << c.what << ":\n" << log;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << c.what << ":\n" << log;
        const size_t next = at + 1 + said.size();
        const std::string report = log.substr(next, log.find('\n', next) + 1 - next);
        EXPECT_NE(report.find(" #[WARNING # "), std::string::npos) << c.what << ": " << report;
        const std::string text = ": an output file ended in an unfinished line\n";
        EXPECT_EQ(report.size() > text.size() ? report.substr(report.size() - text.size()) : "",
                  text)
            << c.what << ": " << report;
    }
}

// A label that the shell wrote into the same file just before the run
// stays, and the run's line follows on a line of its own.
TEST_F(TableBytes, ALabelTheShellWroteBeforeTheRunStays) {
    project();
    put("lab.txt", "sim_000\t1\t\n");
    ASSERT_EQ(shell("{ printf \"sim_001\\t\"; \"$0\" p.vxp /dev/stdout 1 0; } >>lab.txt 2>err.txt"),
              0)
        << get("err.txt");
    EXPECT_EQ(get("lab.txt"), "sim_000\t1\t\nsim_001\t\n2\t\n");
    EXPECT_EQ(get("err.txt"), warning("/dev/stdout", 8));
}

// A table that is a descriptor the shell opened on a file: the shell's
// lines before and after the run's stay in order, whether the table is
// named /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, by the
// file's own name or by any other way to the file (//dev/fd/3,
// /dev/fd/./3, /proc/<the shell's pid>/fd/3, which once opened the file
// again and wrote the header over the shell's line), appended or
// rewritten (a rewrite takes nothing away of what the shell wrote
// before). Where the table is standard error, the run's notice (a
// misspelt settings key) follows its lines. A descriptor open for reading
// only is no way to write: such a table is opened by its name.
TEST_F(TableBytes, StandardOutputThatIsAFileKeepsTheShellsLines) {
    project();
    const std::string head = "# run\nmean_K\t\n2\t\n";
    const struct {
        int fd;  // the descriptor the shell opens on lab.txt
        const char* table;
        const char* append;
        const char* redirect;
    } cases[] = {
        {1, "/dev/stdout", "1", ">"},   {1, "/dev/fd/1", "1", ">"},
        {1, "lab.txt", "1", ">"},       {1, "/dev/stdout", "0", ">"},
        {1, "lab.txt", "0", ">"},       {1, "/dev/stdout", "1", ">>"},
        {1, "/dev/stdout", "0", ">>"},  {3, "/dev/fd/3", "1", ">"},
        {3, "/dev/fd/3", "0", ">>"},    {4, "/proc/self/fd/4", "1", ">"},
        {2, "/dev/stderr", "1", ">"},   {2, "/dev/fd/2", "0", ">>"},
        {2, "lab.txt", "1", ">"},       {2, "/proc/self/fd/2", "0", ">"},
        {3, "//dev/fd/3", "1", ">"},    {3, "/dev/fd/./3", "0", ">"},
        {3, "/proc/$$/fd/3", "1", ">"}, {5, "/proc/$$/fd/5", "0", ">>"},
        {3, "lab.txt", "1", ">"},       {4, "lab.txt", "0", ">"},
    };
    for (const auto& c : cases) {
        put("lab.txt", "");
        // Standard error as the table gets a notice after the lines.
        put("vxl_run.vxs", c.fd == 2 ? "TaskNumber=1\nTransitonWeight=1\n" : "TaskNumber=1\n");
        put("err.txt", "");
        const std::string fd = std::to_string(c.fd);
        const std::string script = "{ echo \"# run\" >&" + fd + "; \"$0\" p.vxp " + c.table + " " +
                                   c.append + " 1; echo \"# end\" >&" + fd + "; } " + fd +
                                   c.redirect + "lab.txt" + (c.fd == 2 ? "" : " 2>err.txt");
        ASSERT_EQ(shell(script), 0) << script << ": " << get("err.txt") << get("lab.txt");
        const std::string lab = get("lab.txt");
        EXPECT_EQ(get("err.txt"), "") << script;
        if (c.fd != 2) {
            EXPECT_EQ(lab, head + "# end\n") << script;
            continue;
        }
        // The notice's own words are the settings reader's: one line that
        // names the key.
        ASSERT_GE(lab.size(), head.size()) << script << ": " << lab;
        EXPECT_EQ(lab.substr(0, head.size()), head) << script << ": " << lab;
        const std::string rest = lab.substr(head.size());
        const size_t end = rest.find('\n');
        ASSERT_NE(end, std::string::npos) << script << ": " << lab;
        EXPECT_EQ(rest.compare(0, 12, "pellistrad: "), 0) << script << ": " << lab;
        EXPECT_NE(rest.substr(0, end).find("TransitonWeight"), std::string::npos) << lab;
        EXPECT_EQ(rest.substr(end + 1), "# end\n") << script << ": " << lab;
    }
    put("lab.txt", "# old\n");
    ASSERT_EQ(shell("\"$0\" p.vxp /proc/$$/fd/3 1 1 3<lab.txt 2>err.txt"), 0) << get("err.txt");
    EXPECT_EQ(get("lab.txt"), "# old\nmean_K\t\n2\t\n");
}

// Names under the scratch folder that a run makes: its run file, its
// result folder.
bool run_left_files(const std::string& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("vxl_run_", 0) == 0 || name == "p.res") return true;
    }
    return false;
}

// A table that names a descriptor closed when the run starts is refused
// before any work: no result folder, no run file, status 1 and a line that
// says so. With standard output closed, /dev/stdout named the run file
// that took its number, and the run waited for ever on its own lock; so
// did the spellings through thread-self, task/<pid> and "..", at the run
// file (3) and at the anchor (5). "$$" in a table is the pid of the shell
// that starts the run, or of the run itself where it is exec'd. The shell
// closes 3, 5 and 9 first.
TEST_F(TableBytes, ATableNamingAClosedDescriptorIsRefused) {
    project();
    const struct {
        const char* table;
        const char* redirect;
        int fd;
        bool execd;  // the run takes the place of a shell that writes its pid
    } cases[] = {
        {"/dev/stdout", ">&-", 1, false},
        {"/dev/fd/1", ">&-", 1, false},
        {"/proc/self/fd/1", ">&-", 1, false},
        {"/dev/stderr", "2>&-", 2, false},
        {"/dev/fd/7", "", 7, false},
        {"/proc/self/fd/8", "", 8, false},
        {"/dev/stdout", "<&- >&-", 1, false},
        {"//dev/fd/7", "", 7, false},
        {"/dev/fd/./7", "", 7, false},
        {"/proc//self/./fd/1", ">&-", 1, false},
        {"/proc/thread-self/fd/3", "", 3, false},
        {"/dev/../dev/fd/3", "", 3, false},
        {"/proc/self/fd/../fd/3", "", 3, false},
        {"/proc/self/fd/../fd/5", "", 5, false},
        {"/dev/../dev/stdout", ">&-", 1, false},
        {"/proc/$$/fd/9", "", 9, false},
        {"/proc/self/task/$$/fd/3", "", 3, true},
    };
    const int out = ::open(scratch.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    for (const auto& c : cases) {
        for (const char* f : {"status.txt", "pid.txt"}) ::unlink(scratch.file(f).c_str());
        const std::string line = std::string("\"$0\" p.vxp ") + c.table + " 1 0";
        const std::string script =
            "exec 3>&- 5>&- 9>&-; echo $$ >pid.txt; " +
            (c.execd ? "sh -c 'echo $$ >pid.txt; exec " + line + "' \"$0\"" : line) +
            " 2>err.txt " + c.redirect + "; echo $? >status.txt";
        const pid_t sh = start_shell(script, out);
        ASSERT_GT(sh, 0);
        const std::string status = await_line("status.txt", 20);
        end_group(sh);
        EXPECT_EQ(status, "1\n") << script << ": " << get("err.txt");
        std::string table = c.table, pid = get("pid.txt");
        if (!pid.empty()) pid.pop_back();
        const std::string::size_type at = table.find("$$");
        if (at != std::string::npos) table.replace(at, 2, pid);
        // Standard error closed: the line has nowhere to go.
        EXPECT_EQ(get("err.txt"), c.fd == 2 ? ""
                                            : "pellistrad: the output table names descriptor " +
                                                  std::to_string(c.fd) + ", which is closed: \"" +
                                                  table + "\"\n")
            << script;
        EXPECT_FALSE(run_left_files(scratch.path())) << script;
        std::filesystem::remove_all(scratch.file("p.res"));
    }
    ::close(out);
}

// A table that is, by its own name, a file the run holds open (its run
// file, its anchor) is refused (the anchor, named like a working file,
// before any work; the run file when the table is opened), and the run
// never waits on the lock it holds there itself. "@@" in a table is the
// run's pid and host.
TEST_F(TableBytes, ARunNeverTakesAFileItHoldsAsTheTable) {
    project();
    const int out = ::open(scratch.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    const struct {
        const char* table;
        const char* what;  // after the name, in the refusal
    } cases[] = {{"vxl_run_@@.txt", ""}, {"p.res/p@@.lock", ", a working file of a run"}};
    for (const auto& c : cases) {
        const char* const table = c.table;
        std::filesystem::create_directory(scratch.file("p.res"));
        for (const char* f : {"status.txt", "pid.txt"}) ::unlink(scratch.file(f).c_str());
        std::string named = table;
        named.replace(named.find("@@"), 2, "$$@" + file_host_name());
        const std::string script = "exec 3>&- 5>&-; sh -c 'echo $$ >pid.txt; exec \"$0\" p.vxp " +
                                   named + " 1 0' \"$0\" 2>err.txt; echo $? >status.txt";
        const pid_t sh = start_shell(script, out);
        ASSERT_GT(sh, 0);
        const std::string status = await_line("status.txt", 20);
        end_group(sh);
        EXPECT_EQ(status, "1\n") << script << ": " << get("err.txt");
        std::string pid = get("pid.txt");
        if (!pid.empty()) pid.pop_back();
        std::string shown = table;
        shown.replace(shown.find("@@"), 2, pid + "@" + file_host_name());
        EXPECT_EQ(
            get("err.txt"),
            "pellistrad: the output file must not be one of the run's other output files: \"" +
                shown + "\"" + (c.what[0] ? " is \"" + shown + "\"" + c.what : "") + "\n")
            << script;
        EXPECT_FALSE(std::filesystem::exists(scratch.file(shown))) << script;
        std::filesystem::remove_all(scratch.file("p.res"));
    }
    ::close(out);
}

// Standard input, output and error closed: while the run works (here,
// waiting for the table's lock) each holds /dev/null, not a file of the
// run, and the run writes its line as any other.
TEST_F(TableBytes, ClosedStandardDescriptorsHoldDevNull) {
    project();
    const TBehindLock b = start_behind_lock("<&- >&- 2>&-");
    std::vector<std::string> held;
    for (int fd = 0; fd <= 2; ++fd) {
        char target[4096];
        const std::string link = "/proc/" + std::to_string(b.run) + "/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        held.push_back(n > 0 ? std::string(target, static_cast<size_t>(n)) : "(closed)");
    }
    ::close(b.lock);
    const std::string status = await_line("status.txt", 20);
    end_group(b.shell);
    ASSERT_TRUE(b.waits);
    EXPECT_EQ(held, std::vector<std::string>(3, "/dev/null"));
    EXPECT_EQ(status, "0\n");
    EXPECT_EQ(get("t.txt"), "kept\n2\t\n");
}

// A project whose line (header and values) is far longer than a pipe holds:
// by default 2500 samples, ten columns a sample. Each sample holds two gene
// copies of two haplotypes, A B and A A.
std::string long_line_project(int samples = 2500) {
    std::string p = "[Profile]\n  Title=\"long\"\n  NbSamples=" + std::to_string(samples) +
                    "\n  DataType=STANDARD\n"
                    "  GenotypicData=0\n  LocusSeparator=WHITESPACE\n  MissingData='?'\n"
                    "[Data]\n  [[Samples]]\n";
    for (int i = 1; i <= samples; ++i)
        p += "    SampleName=\"s" + std::to_string(i) +
             "\"\n    SampleSize=2\n    SampleData={\n      h1 1 A B\n      h2 1 A A\n    }\n";
    return p;
}

// A run writing to a pipe that is not read: SIGTERM (a scheduler's time
// limit) ends it at once, with the status a shell shows for it, instead of
// waiting for a reader that never comes. Through a real shell and pipe.
TEST_F(TableBytes, SigtermEndsARunBlockedOnAPipe) {
    put("vxl_run.vxs", "TaskNumber=0\n");
    put("ssdefs.txt", "POP_LEVEL ALL_K ALLSD_K ALL_H ALLSD_H MEAN_ALL_DPRIME MEAN_ALL_R2\n");
    put("p.vxp", long_line_project());
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t sh = start_shell(
        "\"$0\" p.vxp /dev/stdout 1 1 2>err.txt & echo $! >pid.txt; wait $!; echo $? >status.txt",
        ends[1]);
    ::close(ends[1]);
    ASSERT_GT(sh, 0);
    // Blocked once the pipe is full and the run has not ended.
    const int capacity = ::fcntl(ends[0], F_GETPIPE_SZ);
    int held = 0;
    for (int i = 0; i < 12000 && held < capacity && get("status.txt").empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::ioctl(ends[0], FIONREAD, &held) != 0) held = 0;
    }
    const std::string pid = await_line("pid.txt", 10);
    if (held < capacity || pid.empty() || !get("status.txt").empty()) {
        end_group(sh);
        ::close(ends[0]);
        FAIL() << "the run did not block on the pipe: " << held << " of " << capacity << " bytes; "
               << get("err.txt");
    }
    ASSERT_EQ(::kill(std::stoi(pid), SIGTERM), 0);
    const std::string status = await_line("status.txt", 10);
    end_group(sh);
    ::close(ends[0]);
    EXPECT_EQ(status, "143\n") << get("err.txt");
}

// As "pellistrad p.vxp /dev/stdout 1 1 2>&1 | less" with the reader
// paused: the pipe that is full takes standard error too. SIGTERM ends the
// run by the signal at once; its line, which the full pipe cannot take, is
// dropped. Its message blocked on the pipe with the signals held, and only
// SIGKILL ended it. The shell execs the program, so that the wait status is
// the run's own (a shell's 143 could be an exit status).
TEST_F(TableBytes, SigtermEndsARunWhosePipeIsFullAndTakesStandardError) {
    put("vxl_run.vxs", "TaskNumber=0\n");
    put("ssdefs.txt", "POP_LEVEL ALL_K ALLSD_K ALL_H ALLSD_H MEAN_ALL_DPRIME MEAN_ALL_R2\n");
    put("p.vxp", long_line_project());
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t run = start_shell("exec \"$0\" p.vxp /dev/stdout 1 1 2>&1", ends[1]);
    ::close(ends[1]);
    ASSERT_GT(run, 0);
    const int capacity = ::fcntl(ends[0], F_GETPIPE_SZ);
    int held = 0;
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 12000 && held < capacity; ++i) {
        ended = ::waitpid(run, &status, WNOHANG);
        if (ended != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::ioctl(ends[0], FIONREAD, &held) != 0) held = 0;
    }
    if (ended != 0 || held < capacity) {
        if (ended == 0) end_group(run);
        ::close(ends[0]);
        FAIL() << "the run did not block on the pipe: " << held << " of " << capacity << " bytes";
    }
    // Blocked in its write now, or about to be.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(::kill(run, SIGTERM), 0);
    for (int i = 0; i < 1000 && (ended = ::waitpid(run, &status, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) end_group(run);
    std::string piped;
    char buf[65536];
    for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;)
        piped.append(buf, static_cast<size_t>(n));
    ::close(ends[0]);
    ASSERT_EQ(ended, run) << "the run was still alive 10 seconds after SIGTERM";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(piped.find("pellistrad:"), std::string::npos);
    EXPECT_EQ(piped.compare(0, 5, "K_1\tK"), 0) << piped.substr(0, 40);
}

// A run waiting for the table's lock, which another process holds, ends at
// once on SIGTERM and leaves the table as it was.
TEST_F(TableBytes, SigtermEndsARunWaitingForTheTablesLock) {
    project();
    const TBehindLock b = start_behind_lock("2>err.txt");
    if (b.waits) ::kill(b.run, SIGTERM);
    const std::string status = await_line("status.txt", 10);
    end_group(b.shell);
    ::close(b.lock);
    ASSERT_TRUE(b.waits) << get("err.txt");
    EXPECT_EQ(status, "143\n") << get("err.txt");
    EXPECT_EQ(get("t.txt"), "kept\n");
}

// The scheduling state of a process ('R' running, 'S' waiting, 'Z' ended),
// '?' once it is gone.
char process_state(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// Runs that write lines longer than a pipe holds into one pipe: each line
// comes out whole. The kernel keeps only writes of up to 4096 bytes whole
// on a pipe; without turns, runs blocked on the full pipe went on in
// pieces as the reader made room (7 to 9 of 16 lines broken here). The
// pipe is read only once every run waits (for the pipe or for its turn),
// so that all of them are there to mix. Through standard output, and
// through a named pipe opened by name, appended and rewritten.
TEST_F(TableBytes, LongLinesOfRunsSharingAPipeStayWhole) {
    const int samples = 5000, runs = 8;
    put("vxl_run.vxs", "TaskNumber=1\n");
    put("ssdefs.txt", "POP_LEVEL ALL_K ALL_H\n");
    put("p.vxp", long_line_project(samples));
    // Two gene copies of two haplotypes a sample: K = 2, and
    // H = 2 / (2 - 1) * (1 - 0.5 * 0.5 - 0.5 * 0.5) = 1.
    std::string header, values;
    for (const char* stem : {"K_", "H_"})
        for (int i = 1; i <= samples; ++i) header += stem + std::to_string(i) + "\t";
    for (const char* value : {"2\t", "1\t"})
        for (int i = 1; i <= samples; ++i) values += value;
    ASSERT_GT(header.size(), 65536u);
    const std::string program = PELLISTRAD_BINARY, fifo = scratch.file("fifo"),
                      errors = scratch.file("err.txt");
    const struct {
        const char* table;
        const char* append;
    } cases[] = {{"/dev/stdout", "1"}, {"fifo", "1"}, {"fifo", "0"}};
    for (const auto& c : cases) {
        const bool named = std::string(c.table) == "fifo";
        int ends[2] = {-1, -1};
        if (named) {
            ::unlink(fifo.c_str());
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            ends[0] = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            ends[1] = ::open("/dev/null", O_WRONLY);
        } else {
            ASSERT_EQ(::pipe(ends), 0);
            ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
        }
        ASSERT_GE(ends[0], 0);
        ASSERT_GE(ends[1], 0);
        std::vector<pid_t> pids;
        for (int i = 0; i < runs; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
                if (::chdir(scratch.path().c_str()) != 0 || err < 0 || ::dup2(ends[1], 1) < 0 ||
                    ::dup2(err, 2) < 0)
                    ::_exit(127);
                ::close(ends[0]);
                ::close(ends[1]);
                ::execl(program.c_str(), program.c_str(), "p.vxp", c.table, c.append, "1",
                        static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ASSERT_GT(pid, 0);
            pids.push_back(pid);
        }
        ::close(ends[1]);
        // Every run waiting (or ended) at three looks in a row.
        for (int i = 0, still = 0; i < 600 && still < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            bool waiting = true;
            for (pid_t pid : pids)
                waiting =
                    waiting && std::string("SZ?").find(process_state(pid)) != std::string::npos;
            still = waiting ? still + 1 : 0;
        }
        std::string piped;
        std::vector<int> statuses(runs, -2);  // -2 while running
        for (int alive = runs; alive > 0;) {
            struct pollfd in = {ends[0], POLLIN, 0};
            ::poll(&in, 1, 10);
            char buf[65536];
            ssize_t n;
            bool got = false;
            while ((n = ::read(ends[0], buf, sizeof buf)) > 0) {
                piped.append(buf, static_cast<size_t>(n));
                got = true;
            }
            // A named pipe without writers reads as ended at once.
            if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (int i = 0; i < runs; ++i) {
                int status = 0;
                if (statuses[i] != -2 || ::waitpid(pids[i], &status, WNOHANG) != pids[i]) continue;
                statuses[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                --alive;
            }
        }
        char buf[65536];
        for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;)
            piped.append(buf, static_cast<size_t>(n));
        ::close(ends[0]);
        EXPECT_EQ(statuses, std::vector<int>(runs, 0)) << c.table << ": " << get("err.txt");
        size_t whole = 0, broken = 0;
        for (const std::string& line : test_support::split_lines(piped))
            ++(line == header || line == values ? whole : broken);
        EXPECT_EQ(broken, 0u) << c.table << " " << c.append << ": " << whole << " whole lines";
        std::string expected;
        for (int i = 0; i < runs; ++i) expected += header + "\n" + values + "\n";
        EXPECT_TRUE(piped == expected) << c.table << " " << c.append << ": " << piped.size()
                                       << " bytes of " << expected.size();
    }
}

// A run that waits for its turn on a pipe (another holds the pipe's lock)
// ends at once on SIGTERM, and the pipe gets nothing of it.
TEST_F(TableBytes, SigtermEndsARunWaitingForItsTurnOnAPipe) {
    project();
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Held through the write end, which stays open: closing any descriptor
    // of the pipe here would give the lock back.
    struct flock l;
    std::memset(&l, 0, sizeof l);
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(ends[1], F_SETLK, &l), 0);
    const pid_t sh = start_shell(
        "\"$0\" p.vxp /dev/stdout 1 0 2>err.txt & echo $! >pid.txt; wait $!; echo $? >status.txt",
        ends[1]);
    ASSERT_GT(sh, 0);
    const std::string pid = await_line("pid.txt", 10);
    const bool waits = !pid.empty() && test_support::waits_for_lock(std::stoi(pid));
    if (waits) ::kill(std::stoi(pid), SIGTERM);
    const std::string status = await_line("status.txt", 10);
    end_group(sh);
    ::close(ends[1]);
    std::string piped;
    char buf[4096];
    for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;)
        piped.append(buf, static_cast<size_t>(n));
    ::close(ends[0]);
    ASSERT_TRUE(waits) << status << get("err.txt");
    EXPECT_EQ(status, "143\n") << get("err.txt");
    EXPECT_EQ(piped, "");
}

}  // namespace
