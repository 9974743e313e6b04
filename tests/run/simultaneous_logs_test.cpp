// Runs of one project at the same time, each from a working folder of its
// own (a pipeline trying several settings on one data set): every run keeps
// a whole log of its own in the result folder, and the console names it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/test_support.h"
#include "core/errors.h"

namespace fs = std::filesystem;

namespace {

using test_support::read_file;
using test_support::split_lines;
using test_support::write_file;

const char* const kSeed = "Random number generator initialized with lidum=";

// Processes waiting for an fcntl lock on the file at path, as the kernel's
// lock table shows them (a process once, however often it is listed).
int lock_waiters(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    // As the table shows a file: its device's numbers in hexadecimal, then
    // its inode.
    char device[32];
    std::snprintf(device, sizeof device, "%02x:%02x:", major(st.st_dev), minor(st.st_dev));
    const std::string file = device + std::to_string(st.st_ino);
    std::ifstream locks("/proc/locks");
    std::set<std::string> waiting;
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") == std::string::npos) continue;
        std::istringstream words(line);
        std::string word, pid;
        for (std::string before; words >> word; before = word)
            if (word == file) pid = before;
        if (!pid.empty()) waiting.insert(pid);
    }
    return static_cast<int>(waiting.size());
}

// Whether one of the runs has ended (it is left to be waited for).
bool any_ended(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) {
        siginfo_t info;
        info.si_pid = 0;
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            return true;
    }
    return false;
}

// The exit status of a run, waited for at most a minute (then killed: -2).
int finish(pid_t pid) {
    for (int waited = 0; waited < 60000; waited += 5) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -2;
}

class SimultaneousLogs : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return scratch.file(name); }
    void put(const std::string& name, const std::string& text) const {
        fs::create_directories(fs::path(path(name)).parent_path());
        write_file(path(name), text);
    }
    std::string get(const std::string& name) const { return read_file(path(name)); }

    // Starts "pellistrad ../p.vxp <table> 1 0" in working folder w<i>, its
    // console going to w<i>/console.
    pid_t start(int i, const std::string& table) const {
        const std::string program = PELLISTRAD_BINARY, dir = path("w" + std::to_string(i)),
                          console = dir + "/console";
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        const int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::chdir(dir.c_str()) != 0 || out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
            ::_exit(127);
        ::execl(program.c_str(), program.c_str(), "../p.vxp", table.c_str(), "1", "0",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }

    test_support::ScratchDir scratch{"simultaneous_logs"};
};

// The runs wait for the table, whose lock is held here, so that all of them
// live at once: started one after another (each once the ones before it
// wait) or all together. A last run may fail (its table a pipe nothing
// reads) and end first, while the others still wait. Each run's settings
// hold a key no analysis knows: its console names the log it wrote. Before,
// a run's start emptied the log of the runs before it (their seed records
// lost), and a run's append could fail when another emptied the log as it
// looked at its end.
TEST_F(SimultaneousLogs, EachRunKeepsAWholeLogOfItsOwn) {
    const struct {
        int held;         // runs that wait for the table
        bool together;    // started all at once
        bool failedLast;  // one more run, failing, started last
    } cases[] = {{2, false, false}, {8, false, false}, {8, true, false}, {3, false, true}};
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.held) + (c.together ? " together" : " in turn") +
                                 (c.failedLast ? ", one failing" : "");
        for (const auto& e : fs::directory_iterator(scratch.path())) fs::remove_all(e.path());
        put("p.vxp", test_support::minimal_project());
        put("t.txt", "");
        ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
        const int runs = c.held + (c.failedLast ? 1 : 0);
        for (int i = 1; i <= runs; ++i) {
            const std::string w = "w" + std::to_string(i) + "/";
            put(w + "vxl_run.vxs", "TaskNumber=1\nUnknownKey" + std::to_string(i) + "=1\n");
            put(w + "ssdefs.txt", "POP_LEVEL MEAN_K\n");
        }
        const int lock = test_support::hold_write_lock(path("t.txt"));
        ASSERT_GE(lock, 0);
        std::vector<pid_t> pids;
        bool allWaited = true;
        for (int i = 1; i <= c.held; ++i) {
            pids.push_back(start(i, "../t.txt"));
            if (c.together && i < c.held) continue;
            int waiting = 0;
            for (int k = 0;
                 k < 6000 && (waiting = lock_waiters(path("t.txt"))) < i && !any_ended(pids); ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            allWaited = allWaited && waiting == i;
        }
        EXPECT_TRUE(allWaited) << what;
        std::vector<int> statuses(runs, -1);
        if (c.failedLast) statuses.back() = finish(start(runs, "../fifo"));
        ::close(lock);
        for (int i = 0; i < c.held; ++i) statuses[i] = finish(pids[i]);

        std::vector<int> expected(c.held, 0);
        if (c.failedLast) expected.push_back(1);
        EXPECT_EQ(statuses, expected) << what << "\n" << get("w1/console");
        // MEAN_K of one sample with two haplotypes: 2; no header.
        std::string table;
        for (int i = 0; i < c.held; ++i) table += "2\t\n";
        EXPECT_EQ(get("t.txt"), table) << what;

        // Every log of the result folder, by the working folder it names.
        std::map<std::string, std::string> logOf;
        for (const auto& e : fs::directory_iterator(path("p.res"))) {
            const std::string name = e.path().filename().string();
            if (name.rfind("Morvelon_log", 0) != 0) continue;
            const std::vector<std::string> lines = split_lines(read_file(e.path().string()));
            ASSERT_GE(lines.size(), 2u) << what << " " << name;
            EXPECT_EQ(lines[0], "Log file path: ../p.res/" + name) << what;
            const std::string dir = lines[1].substr(lines[1].find(": ") + 2);
            EXPECT_EQ(logOf.count(dir), 0u) << what << ": two logs of " << dir;
            logOf[dir] = name;
        }
        EXPECT_EQ(logOf.size(), static_cast<size_t>(runs)) << what;
        for (int i = 1; i <= runs; ++i) {
            const std::string w = "w" + std::to_string(i);
            const auto found = logOf.find(path(w) + "/");
            if (found == logOf.end()) {
                ADD_FAILURE() << what << ": no log of " << w;
                continue;
            }
            const std::vector<std::string> lines = split_lines(get("p.res/" + found->second));
            const bool failed = c.failedLast && i == runs;
            // Its own seed record (the one in its working folder) once, its
            // ending once and last.
            const std::string seed = get(w + "/randseed.txt");
            EXPECT_EQ(std::count(lines.begin(), lines.end(), seed.substr(0, seed.size() - 1)), 1)
                << what << " " << found->second;
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.rfind(kSeed, 0) == 0; }),
                      1)
                << what << " " << found->second;
            const std::string ending =
                failed ? "Error during run of ../p.vxp" : "Successful run of ../p.vxp";
            EXPECT_EQ(lines.back(), ending) << what << " " << found->second;
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) {
                                        return l.find(" run of ../p.vxp") != std::string::npos;
                                    }),
                      1)
                << what << " " << found->second;
            if (failed) {
                EXPECT_NE(get(w + "/console").find("nothing reads the pipe"), std::string::npos);
                EXPECT_TRUE(std::any_of(
                    lines.begin(), lines.end(),
                    [](const std::string& l) { return l.find("#[ERROR #") != std::string::npos; }))
                    << what << " " << found->second;
                continue;
            }
            // The console names this run's own log.
            EXPECT_NE(get(w + "/console").find("; see the log \"../p.res/" + found->second + "\""),
                      std::string::npos)
                << what << " " << w << ": " << get(w + "/console");
        }
        // A run started while no other lived kept the log where it is.
        if (!c.together) {
            EXPECT_EQ(logOf[path("w1") + "/"], "Morvelon_log.txt") << what;
        }
    }
}

}  // namespace

// Runs that overlap one after the other: w1 and w2 live together, w1 ends,
// w3 runs whole while w2 still lives. No run was alive with both w1 and w3,
// yet w3 must not take w1's log: w2, alive with each, may have been started
// with w3 in one batch. Once all have ended, a run started alone takes
// Morvelon_log.txt again, no log more is made, and the logs past the two a
// run alone keeps (w3's) go.
TEST_F(SimultaneousLogs, RunsThatOverlapInTurnEachKeepTheirLog) {
    put("p.vxp", test_support::minimal_project());
    for (int i = 1; i <= 4; ++i) {
        const std::string w = "w" + std::to_string(i) + "/";
        put(w + "vxl_run.vxs", "TaskNumber=1\n");
        put(w + "ssdefs.txt", "POP_LEVEL MEAN_K\n");
    }
    put("t1.txt", "");
    put("t2.txt", "");
    const int first = test_support::hold_write_lock(path("t1.txt"));
    const int second = test_support::hold_write_lock(path("t2.txt"));
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    const pid_t w1 = start(1, "../t1.txt");
    for (int k = 0; k < 6000 && lock_waiters(path("t1.txt")) < 1 && !any_ended({w1}); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const pid_t w2 = start(2, "../t2.txt");
    for (int k = 0; k < 6000 && lock_waiters(path("t2.txt")) < 1 && !any_ended({w2}); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(lock_waiters(path("t2.txt")), 1);
    ::close(first);
    EXPECT_EQ(finish(w1), 0);
    EXPECT_EQ(finish(start(3, "../t1.txt")), 0);
    ::close(second);
    EXPECT_EQ(finish(w2), 0);

    // The log each run wrote, by the working folder its second line names.
    const auto logs = [this] {
        std::map<std::string, std::string> logOf;
        for (const auto& e : fs::directory_iterator(path("p.res"))) {
            const std::string name = e.path().filename().string();
            if (name.rfind("Morvelon_log", 0) != 0) continue;
            const std::vector<std::string> lines = split_lines(read_file(e.path().string()));
            if (lines.size() < 2) continue;
            logOf[lines[1].substr(lines[1].find(": ") + 2)] = name;
        }
        return logOf;
    };
    std::map<std::string, std::string> logOf = logs();
    EXPECT_EQ(logOf.size(), 3u);
    for (int i = 1; i <= 3; ++i) {
        const std::string w = "w" + std::to_string(i);
        ASSERT_EQ(logOf.count(path(w) + "/"), 1u) << "no log of " << w;
        const std::vector<std::string> lines = split_lines(get("p.res/" + logOf[path(w) + "/"]));
        const std::string seed = get(w + "/randseed.txt");
        EXPECT_EQ(std::count(lines.begin(), lines.end(), seed.substr(0, seed.size() - 1)), 1) << w;
        EXPECT_EQ(lines.back(), "Successful run of ../p.vxp") << w;
    }
    EXPECT_EQ(logOf[path("w1") + "/"], "Morvelon_log.txt");

    EXPECT_EQ(finish(start(4, "../t1.txt")), 0);
    logOf = logs();
    EXPECT_EQ(logOf[path("w4") + "/"], "Morvelon_log.txt");
    EXPECT_EQ(logOf[path("w2") + "/"], "Morvelon_log_2.txt");
    EXPECT_EQ(logOf.size(), 2u);  // w1's log taken again, by w4
}

namespace {

// The logs of the result folder, by name.
std::vector<std::string> logs_in(const std::string& folder) {
    std::vector<std::string> logs;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("Morvelon_log", 0) == 0) logs.push_back(name);
    }
    std::sort(logs.begin(), logs.end());
    return logs;
}

// Holds the log's lock as a live run does, for as long as the descriptor
// is open.
int hold_log(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void set_time(const std::string& path, int secondsAgo) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[1]);
    times[1].tv_sec -= secondsAgo;
    times[0] = times[1];
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace

// Runs in a stream, as xargs -P 4 starts them: each starts as soon as one
// ends. At most 4 live at once, so the result folder keeps at most 8 logs,
// however many runs went; each log left is the whole log of one run. Before,
// a log was taken again only once every run alive with its run had ended,
// which in a stream never comes: nearly every run left a log of its own.
// A stream from a folder whose files are dated an hour ahead (copied from
// a host whose clock is ahead, or the clock stepped back) keeps within the
// bound too: before, the first log, let go "in the future", was never taken
// again, and the stream made one log past it.
TEST_F(SimultaneousLogs, AStreamKeepsAtMostTwiceAsManyLogsAsRunsAlive) {
    const int runs = 40, atOnce = 4;
    for (const bool ahead : {false, true}) {
        const std::string what = ahead ? "files dated an hour ahead" : "a fresh folder";
        for (const auto& e : fs::directory_iterator(scratch.path())) fs::remove_all(e.path());
            // Two polymorphic loci, and a linkage test long enough that the runs
            // overlap as those of a real stream do. A sanitized run is some
            // twenty times slower: a tenth of the chain overlaps them as well.
#ifdef __SANITIZE_ADDRESS__
        const char* const steps = "MarkovChainStepsLD=100000\n";
#else
        const char* const steps = "MarkovChainStepsLD=1000000\n";
#endif
        std::string project = test_support::minimal_project();
        project.replace(project.find("h2 1 A A"), 8, "h2 1 B A");
        put("p.vxp", project);
        put("t.txt", "");
        for (int i = 1; i <= runs; ++i) {
            const std::string w = "w" + std::to_string(i) + "/";
            put(w + "vxl_run.vxs", std::string("TaskNumber=17\nMakeExactTestLD=1\n") + steps +
                                       "MarkovChainDememorisationStepsLD=1000\n");
            put(w + "ssdefs.txt", "POP_LEVEL MEAN_K\n");
        }
        if (ahead) {
            put("p.res/Morvelon_log.txt", "old\n");
            put("p.res/.Morvelon_logs", "");
            set_time(path("p.res/Morvelon_log.txt"), -3600);
            set_time(path("p.res/.Morvelon_logs"), -3600);
        }
        std::map<pid_t, int> alive;
        std::vector<int> statuses;
        int next = 1;
        while (next <= runs || !alive.empty()) {
            while (next <= runs && static_cast<int>(alive.size()) < atOnce) {
                alive[start(next, "../t.txt")] = next;
                ++next;
            }
            int status = 0;
            const pid_t pid = ::waitpid(-1, &status, 0);
            ASSERT_GT(pid, 0);
            if (alive.erase(pid) == 0) continue;
            statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
        EXPECT_EQ(statuses, std::vector<int>(runs, 0)) << what;
        // MEAN_K of one sample with two haplotypes: 2, a line per run.
        std::string table;
        for (int i = 0; i < runs; ++i) table += "2\t\n";
        EXPECT_EQ(get("t.txt"), table) << what;

        const std::vector<std::string> logs = logs_in(path("p.res"));
        EXPECT_GE(logs.size(), 1u) << what;
        EXPECT_LE(logs.size(), static_cast<size_t>(2 * atOnce)) << what;
        std::set<std::string> writers;
        for (const std::string& name : logs) {
            const std::vector<std::string> lines = split_lines(get("p.res/" + name));
            ASSERT_GE(lines.size(), 3u) << what << " " << name;
            EXPECT_EQ(lines[0], "Log file path: ../p.res/" + name);
            // The working folder of the run that wrote it, and its seed record.
            const std::string dir = lines[1].substr(lines[1].find(": ") + 2);
            EXPECT_TRUE(writers.insert(dir).second) << "two logs of " << dir;
            const std::string seed = read_file(dir + "randseed.txt");
            EXPECT_EQ(std::count(lines.begin(), lines.end(), seed.substr(0, seed.size() - 1)), 1)
                << name;
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.rfind(kSeed, 0) == 0; }),
                      1)
                << name;
            EXPECT_EQ(lines.back(), "Successful run of ../p.vxp") << name;
        }
    }
}

// Where every log the bound allows is there, a run takes the company's log
// found let go first, by the order the lock file keeps, whatever the logs'
// times say. Here one run is alive (this test holds Morvelon_log.txt), so two
// live at once: 4 logs. The lock file has log 3 found free at pick 3, log 2
// at pick 4, and log 4 not yet (this pick, 5, finds it): log 3 goes first,
// though its file is the latest.
TEST_F(SimultaneousLogs, AtTheBoundARunTakesTheLogWhoseRunEndedFirst) {
    put("p.vxp", test_support::minimal_project());
    put("w1/vxl_run.vxs", "TaskNumber=1\n");
    put("w1/ssdefs.txt", "POP_LEVEL MEAN_K\n");
    put("p.res/Morvelon_log.txt", "alive\n");
    const int ago[] = {0, 0, 30, 10, 20};  // the logs' times, seconds back
    for (int k = 2; k <= 4; ++k) {
        const std::string name = "p.res/Morvelon_log_" + std::to_string(k) + ".txt";
        put(name, "old " + std::to_string(k) + "\n");
        set_time(path(name), ago[k]);
    }
    // log <k> <pick that took it> <first pick that found it free>
    put("p.res/.Morvelon_logs", "peak 2\nlog 1 1 0\nlog 2 1 4\nlog 3 2 3\nlog 4 2 0\n");
    const int alive = hold_log(path("p.res/Morvelon_log.txt"));
    ASSERT_GE(alive, 0);
    EXPECT_EQ(finish(start(1, "../t.txt")), 0) << get("w1/console");
    ::close(alive);

    EXPECT_EQ(logs_in(path("p.res")),
              (std::vector<std::string>{"Morvelon_log.txt", "Morvelon_log_2.txt",
                                        "Morvelon_log_3.txt", "Morvelon_log_4.txt"}));
    EXPECT_EQ(get("p.res/Morvelon_log.txt"), "alive\n");
    EXPECT_EQ(get("p.res/Morvelon_log_2.txt"), "old 2\n");
    EXPECT_EQ(get("p.res/Morvelon_log_4.txt"), "old 4\n");
    const std::vector<std::string> lines = split_lines(get("p.res/Morvelon_log_3.txt"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Log file path: ../p.res/Morvelon_log_3.txt");
    EXPECT_EQ(lines.back(), "Successful run of ../p.vxp");
}

// Numbered logs beyond the bound, as earlier versions left them after a
// stream, go with the next run that finds no other run of the project
// alive: not while a run holds one of them (it is alive), and never a
// file of another name. The first run saw one other alive (2 at once); the
// next, alone, brings the peak down to 1: 2 logs kept.
TEST_F(SimultaneousLogs, ARunAloneRemovesTheNumberedLogsBeyondTheBound) {
    put("p.vxp", test_support::minimal_project());
    put("w1/vxl_run.vxs", "TaskNumber=1\n");
    put("w1/ssdefs.txt", "POP_LEVEL MEAN_K\n");
    std::vector<std::string> all;
    for (int k = 1; k <= 12; ++k) {
        const std::string name =
            k == 1 ? "Morvelon_log.txt" : "Morvelon_log_" + std::to_string(k) + ".txt";
        put("p.res/" + name, "old\n");
        all.push_back(name);
    }
    const std::vector<std::string> users = {"Morvelon_log_07.txt", "Morvelon_log_13.txt.bak",
                                            "Morvelon_log_notes.txt", "Morvelon_log_x14.txt"};
    for (const std::string& name : users) put("p.res/" + name, "mine\n");
    all.insert(all.end(), users.begin(), users.end());
    std::sort(all.begin(), all.end());

    const int alive = hold_log(path("p.res/Morvelon_log_9.txt"));
    ASSERT_GE(alive, 0);
    EXPECT_EQ(finish(start(1, "../t.txt")), 0) << get("w1/console");
    EXPECT_EQ(logs_in(path("p.res")), all);
    ::close(alive);

    EXPECT_EQ(finish(start(1, "../t.txt")), 0) << get("w1/console");
    std::vector<std::string> kept = {"Morvelon_log.txt", "Morvelon_log_2.txt"};
    kept.insert(kept.end(), users.begin(), users.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(logs_in(path("p.res")), kept);
    for (const std::string& name : users) EXPECT_EQ(get("p.res/" + name), "mine\n") << name;
}

// A run alone takes Morvelon_log.txt again, however the files are dated:
// whether a log's run ended before is read from the lock file, never from
// clocks, which disagree across hosts (a folder copied from a host whose
// clock is ahead, NFS clients) or step back. Before, a log dated ahead was
// never taken again: every lone run wrote Morvelon_log_2.txt. Where the
// user removed Morvelon_log.txt and left Morvelon_log_2.txt, the lone run
// writes Morvelon_log.txt anew, the other staying as it is.
TEST_F(SimultaneousLogs, ALoneRunTakesTheFirstLogWhateverItsTime) {
    const struct {
        const char* what;
        int logAgo, lockAgo;  // seconds back; negative: ahead
        bool firstRemoved;    // Morvelon_log.txt removed, Morvelon_log_2.txt left
    } cases[] = {
        {"log an hour ahead", -3600, 0, false},
        {"log and lock file a day ahead", -86400, -86400, false},
        {"lock file an hour ahead, log a year back", 365 * 86400, -3600, false},
        {"first log removed, second left", 0, 0, true},
    };
    for (const auto& c : cases) {
        for (const auto& e : fs::directory_iterator(scratch.path())) fs::remove_all(e.path());
        put("p.vxp", test_support::minimal_project());
        for (int i = 1; i <= 2; ++i) {
            const std::string w = "w" + std::to_string(i) + "/";
            put(w + "vxl_run.vxs", "TaskNumber=1\n");
            put(w + "ssdefs.txt", "POP_LEVEL MEAN_K\n");
        }
        ASSERT_EQ(finish(start(1, "../t.txt")), 0) << c.what << "\n" << get("w1/console");
        std::vector<std::string> expected = {"Morvelon_log.txt"};
        if (c.firstRemoved) {
            fs::remove(path("p.res/Morvelon_log.txt"));
            put("p.res/Morvelon_log_2.txt", "old\n");
            expected.push_back("Morvelon_log_2.txt");
        } else {
            set_time(path("p.res/Morvelon_log.txt"), c.logAgo);
            set_time(path("p.res/.Morvelon_logs"), c.lockAgo);
        }
        EXPECT_EQ(finish(start(2, "../t.txt")), 0) << c.what << "\n" << get("w2/console");
        EXPECT_EQ(logs_in(path("p.res")), expected) << c.what;
        const std::vector<std::string> lines = split_lines(get("p.res/Morvelon_log.txt"));
        ASSERT_GE(lines.size(), 2u) << c.what;
        EXPECT_EQ(lines[1], "Core Program Directory: " + path("w2") + "/") << c.what;
        EXPECT_EQ(lines.back(), "Successful run of ../p.vxp") << c.what;
        if (c.firstRemoved) {
            EXPECT_EQ(get("p.res/Morvelon_log_2.txt"), "old\n");
        }
    }
}

// The clean-up reads the folder: a log missing within the bound no longer
// hides the ones after it. Peak 8; logs 1 to 40 were left, and 5 was
// removed since. A run alive with a log past the gap (this test holds 20)
// is seen: nothing goes while it lives. The next run alone brings the peak
// down to 1 and removes 3 to 40, each only under its lock; before, the
// scan stopped at 5, and 17 to 40 stayed for ever.
TEST_F(SimultaneousLogs, AGapInTheLogsDoesNotStopTheCleanUp) {
    put("p.vxp", test_support::minimal_project());
    put("w1/vxl_run.vxs", "TaskNumber=1\n");
    put("w1/ssdefs.txt", "POP_LEVEL MEAN_K\n");
    put("p.res/.Morvelon_logs", "peak 8\n");
    std::vector<std::string> all, kept;
    for (int k = 1; k <= 40; ++k) {
        if (k == 5) continue;
        const std::string name =
            k == 1 ? "Morvelon_log.txt" : "Morvelon_log_" + std::to_string(k) + ".txt";
        put("p.res/" + name, "old\n");
        all.push_back(name);
        if (k <= 2) kept.push_back(name);
    }
    std::sort(all.begin(), all.end());
    std::sort(kept.begin(), kept.end());

    const int alive = hold_log(path("p.res/Morvelon_log_20.txt"));
    ASSERT_GE(alive, 0);
    EXPECT_EQ(finish(start(1, "../t.txt")), 0) << get("w1/console");
    EXPECT_EQ(logs_in(path("p.res")), all);
    EXPECT_EQ(get("p.res/Morvelon_log_20.txt"), "old\n");
    ::close(alive);

    EXPECT_EQ(finish(start(1, "../t.txt")), 0) << get("w1/console");
    EXPECT_EQ(logs_in(path("p.res")), kept);
    const std::vector<std::string> lines = split_lines(get("p.res/Morvelon_log.txt"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Successful run of ../p.vxp");
}

// What a run alone costs does not grow with the runs before it: it finds
// the peak left by a burst (64 at once, their logs left) or a damaged one
// (past the 1000 logs a run may take), takes Morvelon_log.txt, brings the
// peak down to 1 (the lock file empty again, as a lone run leaves it in a
// fresh folder) and removes the logs past the two a run alone keeps. Before,
// the peak stayed for ever, and every later run looked at twice as many
// names (2,000,000 for "peak 1000000").
TEST_F(SimultaneousLogs, ARunAloneBringsThePeakDown) {
    const struct {
        const char* what;
        const char* lock;
        int logs;  // Morvelon_log.txt to Morvelon_log_<logs>.txt left
    } cases[] = {
        {"after a burst of 64", "peak 64\nlog 1 1 2\nlog 2 1 3\nlog 64 1 4\n", 64},
        {"a damaged peak", "peak 1000000\n", 5},
    };
    for (const auto& c : cases) {
        for (const auto& e : fs::directory_iterator(scratch.path())) fs::remove_all(e.path());
        put("p.vxp", test_support::minimal_project());
        put("w1/vxl_run.vxs", "TaskNumber=1\n");
        put("w1/ssdefs.txt", "POP_LEVEL MEAN_K\n");
        put("p.res/.Morvelon_logs", c.lock);
        for (int k = 1; k <= c.logs; ++k)
            put("p.res/" + (k == 1 ? std::string("Morvelon_log.txt")
                                   : "Morvelon_log_" + std::to_string(k) + ".txt"),
                "old\n");
        EXPECT_EQ(finish(start(1, "../t.txt")), 0) << c.what << "\n" << get("w1/console");
        EXPECT_EQ(get("p.res/.Morvelon_logs"), "") << c.what;
        EXPECT_EQ(logs_in(path("p.res")),
                  (std::vector<std::string>{"Morvelon_log.txt", "Morvelon_log_2.txt"}))
            << c.what;
        EXPECT_EQ(get("p.res/Morvelon_log_2.txt"), "old\n") << c.what;
        const std::vector<std::string> lines = split_lines(get("p.res/Morvelon_log.txt"));
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_EQ(lines.back(), "Successful run of ../p.vxp") << c.what;
    }
}

// A lock file of the logs that cannot be used, in forms that fail for root
// too. A folder or a pipe there: the run fails, naming it (a result file in
// the way, as any other), no line in the table, and the thing left as it
// is; a pipe never makes it wait. A link is replaced by the run's own file,
// its target left alone, and the run goes on. Before, the runs went on
// without a word, and the clean-up never ran.
TEST_F(SimultaneousLogs, ALockFileThatCannotBeUsed) {
    enum Form { folder, pipe, danglingLink, linkElsewhere };
    const struct {
        const char* what;
        Form form;
        int status;
    } cases[] = {
        {"a folder", folder, 1},
        {"a pipe", pipe, 1},
        {"a dangling link", danglingLink, 0},
        {"a link to a file elsewhere", linkElsewhere, 0},
    };
    for (const auto& c : cases) {
        for (const auto& e : fs::directory_iterator(scratch.path())) fs::remove_all(e.path());
        put("p.vxp", test_support::minimal_project());
        put("w1/vxl_run.vxs", "TaskNumber=1\n");
        put("w1/ssdefs.txt", "POP_LEVEL MEAN_K\n");
        put("elsewhere.txt", "the user's\n");
        fs::create_directories(path("p.res"));
        const std::string lock = path("p.res/.Morvelon_logs");
        if (c.form == folder) fs::create_directories(lock);
        if (c.form == pipe) {
            ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
        }
        if (c.form == danglingLink) fs::create_symlink(path("nowhere/lock"), lock);
        if (c.form == linkElsewhere) fs::create_symlink(path("elsewhere.txt"), lock);

        // finish() kills a run still there after a minute: -2.
        EXPECT_EQ(finish(start(1, "../t.txt")), c.status) << c.what << "\n" << get("w1/console");
        const std::string console = get("w1/console");
        struct stat st;
        ASSERT_EQ(::lstat(lock.c_str(), &st), 0) << c.what;
        if (c.status != 0) {
            EXPECT_NE(console.find("\"../p.res/.Morvelon_logs\""), std::string::npos)
                << c.what << "\n"
                << console;
            EXPECT_EQ(get("t.txt"), "") << c.what;
            EXPECT_TRUE(c.form == folder ? S_ISDIR(st.st_mode) : S_ISFIFO(st.st_mode)) << c.what;
            continue;
        }
        EXPECT_EQ(get("t.txt"), "2\t\n") << c.what;  // MEAN_K: two haplotypes
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
        EXPECT_EQ(get("elsewhere.txt"), "the user's\n") << c.what;
        EXPECT_FALSE(fs::exists(path("nowhere"))) << c.what;
    }
}

// The lock file's text, as any program or person may have left it: a first
// line of another form, or a peak past the logs a run may take, reads as
// peak 1, a line of a log out of form or range as none; written back, the picks are numbered from 1
// in their order.
TEST(LogCompanyFile, ReadsWhatItCanAndWritesItBack) {
    const struct {
        const char* text;
        int peak;
        const char* members;  // "k:taken/freed ..." as read
        int nextTurn;
        const char* written;
    } cases[] = {
        {"", 1, "", 1, ""},
        {"peak 8\n", 8, "", 1, "peak 8\n"},
        {"peak 8", 8, "", 1, "peak 8\n"},
        {"peak 0\n", 1, "", 1, ""},
        {"peak -3\n", 1, "", 1, ""},
        {"peak 08\n", 1, "", 1, ""},
        // A run takes at most 1000 logs: a peak past it is damage.
        {"peak 1000\n", 1000, "", 1, "peak 1000\n"},
        {"peak 1001\n", 1, "", 1, ""},
        {"peak 1000000\n", 1, "", 1, ""},
        {"peak 3\nlog 1000 1 0\nlog 1001 1 0\n", 3, "1000:1/0", 2, "peak 3\nlog 1000 1 0\n"},
        {"peak 99999999999\n", 1, "", 1, ""},
        {"Peak 3\n", 1, "", 1, ""},
        {"peak  3\n", 1, "", 1, ""},
        // Picks 5, 7, 9 become 1, 2, 3; the next pick is past 9.
        {"peak 3\nlog 2 5 9\nlog 4 7 0\n", 3, "2:5/9 4:7/0", 10, "peak 3\nlog 2 1 3\nlog 4 2 0\n"},
        // Taken at 0, freed before taken, a word short or over, a number of
        // ten digits, a sign, a doubled space: none read. A log twice: the
        // first line holds.
        {"peak 2\nlog 2 0 0\nlog 3 5 4\nlog 4 1\nlog 5 1 0 0\nlog 6 1234567890 0\n"
         "log 7 +1 0\nlog  8 1 0\nlog 9 3 3\nlog 9 1 0\nsomething\n",
         2, "9:3/3", 4, "peak 2\nlog 9 1 1\n"},
        // Members with peak 1: the first line is written all the same.
        {"garbled\nlog 1 4 0\n", 1, "1:4/0", 5, "peak 1\nlog 1 1 0\n"},
    };
    for (const auto& c : cases) {
        const TLogCompany company = parse_log_company(c.text);
        EXPECT_EQ(company.peak, c.peak) << c.text;
        std::string members;
        for (const auto& m : company.members)
            members += (members.empty() ? "" : " ") + std::to_string(m.first) + ":" +
                       std::to_string(m.second.taken) + "/" + std::to_string(m.second.freed);
        EXPECT_EQ(members, c.members) << c.text;
        EXPECT_EQ(company.next_turn(), c.nextTurn) << c.text;
        EXPECT_EQ(log_company_text(company), c.written) << c.text;
        EXPECT_EQ(log_company_text(parse_log_company(c.written)), c.written) << c.text;
    }
}
