// The program end to end, run in a scratch folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "../support/namespaces.h"
#include "../support/example_inputs.h"
#include "../support/test_support.h"
#include "../support/unprivileged.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Makes folder read-only for the calling process and its children, whoever
// they run as: a bind mount in a mount namespace of their own (inside a user
// namespace where the process may not make one otherwise). False when
// neither can be had.
bool remount_read_only(const std::string& folder) {
    if (::unshare(CLONE_NEWNS) != 0) {
        const unsigned uid = ::getuid(), gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            !test_support::detail::write_proc("/proc/self/setgroups", "deny") ||
            !test_support::detail::write_proc(
                "/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !test_support::detail::write_proc(
                "/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            return false;
    }
    struct statvfs fs;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::statvfs(folder.c_str(), &fs) != 0)
        return false;
    // A remount inside a user namespace must keep the flags it inherited.
    unsigned long keep = 0;
    if (fs.f_flag & ST_NOSUID) keep |= MS_NOSUID;
    if (fs.f_flag & ST_NODEV) keep |= MS_NODEV;
    if (fs.f_flag & ST_NOEXEC) keep |= MS_NOEXEC;
    if (fs.f_flag & ST_NOATIME) keep |= MS_NOATIME;
    if (fs.f_flag & ST_NODIRATIME) keep |= MS_NODIRATIME;
    if (fs.f_flag & ST_RELATIME) keep |= MS_RELATIME;
    return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | keep,
                   nullptr) == 0;
}

const int kNoReadOnlyFolder = 125;

class Pellistrad : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir); }

    void put(const std::string& name, const std::string& text) const {
        fs::create_directories(fs::path(dir + name).parent_path());
        test_support::write_file(dir + name, text);
    }
    std::string get(const std::string& name) const { return test_support::read_file(dir + name); }
    bool exists(const std::string& name) const { return fs::exists(dir + name); }

    // Runs the program in the scratch folder; console output is kept
    // outside it so that the folder shows only what the program made.
    int run(const std::string& args, const std::string& sub = "") {
        std::string cmd = "cd '" + dir + sub + "' && '" + binary + "' " + args + " >'" + base +
                          "/stdout' 2>'" + base + "/stderr'";
        int rc = std::system(cmd.c_str());
        out = test_support::read_file(base + "/stdout");
        err = test_support::read_file(base + "/stderr");
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    void standardProject(const std::string& defs = "GROUP_LEVEL POP_LEVEL MEAN_K SD_K\n") {
        put("vxl_run.vxs", "TaskNumber=0\n");
        put("ssdefs.txt", defs);
        put("p.vxp", test_support::minimal_project());
    }

    // Starts the program in the scratch folder without waiting for it,
    // console output going where run() reads it. fileLimit and memoryLimit
    // (bytes, 0 for none) bound the program's files and address space.
    pid_t start(const std::vector<std::string>& args, long long fileLimit = 0,
                long long memoryLimit = 0) {
        const std::string program = PELLISTRAD_BINARY;
        const std::string outPath = base + "/stdout", errPath = base + "/stderr";
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid != 0) return pid;
        struct rlimit rl;
        if (fileLimit > 0) {
            rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(fileLimit);
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(127);
        }
        if (memoryLimit > 0) {
            rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(memoryLimit);
            if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(127);
        }
        // As started from a terminal: a shell's background job would have
        // SIGINT ignored, and the program keeps a signal ignored.
        for (int s : {SIGINT, SIGHUP, SIGTERM}) std::signal(s, SIG_DFL);
        const int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(dir.c_str()) != 0 || o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
            _exit(127);
        execv(program.c_str(), argv.data());
        _exit(127);
    }

    // Runs the program in the scratch folder, its files limited to fileLimit
    // bytes (0: no limit) and the folder read-only if asked; standard error
    // comes through a pipe, which no file-size limit cuts, into err. The
    // exit status, -1 after a signal, kNoReadOnlyFolder when the folder
    // could not be made read-only.
    int runConstrained(const std::vector<std::string>& args, long long fileLimit, bool readOnly,
                       const std::string& sub = "") {
        const std::string program = PELLISTRAD_BINARY;
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int fds[2];
        if (::pipe(fds) != 0) return -2;
        const pid_t pid = fork();
        if (pid == 0) {
            ::close(fds[0]);
            if (readOnly && !remount_read_only(dir)) _exit(kNoReadOnlyFolder);
            struct rlimit rl;
            rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(fileLimit);
            if (fileLimit > 0 && setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(127);
            const int null = ::open("/dev/null", O_WRONLY);
            if (chdir((dir + sub).c_str()) != 0 || null < 0 || dup2(null, 1) < 0 ||
                dup2(fds[1], 2) < 0)
                _exit(127);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        ::close(fds[1]);
        err.clear();
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) != 0)
            if (n > 0)
                err.append(buf, static_cast<size_t>(n));
            else if (errno != EINTR)
                break;
        ::close(fds[0]);
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) return -2;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits at most the given time for a started program: its exit status,
    // -1 when a signal ended it (which one is in ended), -2 when it had to
    // be killed.
    int finish(pid_t pid, int seconds = 120) {
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        pid_t got = 0;
        while ((got = waitpid(pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (got == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -2;
        }
        out = test_support::read_file(base + "/stdout");
        err = test_support::read_file(base + "/stderr");
        ended = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<std::string> leftRunFiles() const {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.path().filename().string().rfind("vxl_run_", 0) == 0) found.push_back(e.path());
        return found;
    }

    test_support::ScratchDir scratch{"pellistrad"};
    const std::string base = scratch.path();
    const std::string dir = base + "/work/";
    std::string binary = PELLISTRAD_BINARY;  // the program run() starts
    std::string out, err;
    int ended = 0;  // the signal that ended the program finish() waited for
};

using test_support::split_lines;

// The usage text, line for line: indent, then text. The banner line carries
// the version and date, checked by its shape below.
const struct {
    int indent;
    const char* text;
} kUsage[] = {
    {0, ""},
    {24, nullptr},
    {24, "================================="},
    {0, ""},
    {2, "PELLISTRAD is a modified version of Morvelon for computing summary statistics"},
    {2, "listed in the file named \"ssdefs.txt\", and reporting them in an output file."},
    {0, ""},
    {2, "Usage:"},
    {5, "pellistrad <project file name> <sum. stat. output file>"},
    {16, "<[int] append output file> <[int] write header>"},
    {16, "| run_silent"},
    {0, ""},
    {0, ""},
    {2, "The parameter <project file name> needs to be put within quotes if "},
    {2, "it contains whitepaces"},
    {0, ""},
    {2, "The parameter <[int] append output file> controls if the output file needs"},
    {2, "to be overwritten (0) or appended (1)."},
    {2, "A value of 0 will reset the output file."},
    {2, "Default value is 1."},
    {0, ""},
    {2, "The parameter <[int] write header> controls if a header with "},
    {2, "the names of the sum. stats. needs to be written"},
    {4, "Possible values:"},
    {6, "0: no, only computed summary statistics will be output"},
    {6, "1: yes, header and statistics will be output"},
    {6, "2, yes, only header will be output"},
    {4, "Default value is 0."},
    {0, ""},
    {2, "run_silent: if present on the command line, pellistrad will not output"},
    {14, "computation progress in the console"},
    {0, ""},
    {2, "Examples (replace pellistrad by your executable version):"},
    {4, "./pellistrad_32bit test.vxp outSS.txt 0 1"},
    {7, "This will analyse the file 'test.vxp' and and write the summary"},
    {7, "statistics in the file outSS.txt, which will be reset, and which will"},
    {8, "beginwith a header line with the names of the summary statistics"},
    {0, ""},
    {4, "pellistrad test1.vxp outSS.txt 1 0"},
    {7, "This will append summary statistics computed on the file test1.vxp"},
    {7, "to the same output file outSS.txt, without writing a header line"},
    {0, ""},
    {4, "pellistrad test2.vxp outSS.txt 1 1"},
    {7, "This will append summary statistics computed on the file test2.vxp"},
    {7, "to the same output file outSS.txt, but this time including a"},
    {8, "header line, with the names of the summary stats"},
    {0, ""},
};

TEST_F(Pellistrad, UsageTextWithoutArgumentsOrOnHelp) {
    for (const char* args :
         {"", "-help", "--help", "--HELP", "x.vxp out.txt -HELP", "run_silent"}) {
        EXPECT_EQ(run(args), 0) << args;
        std::string text = out;
        const std::string notice = "Running pellistrad in silent mode ...\n";
        if (std::string(args) == "run_silent") {
            ASSERT_EQ(out.substr(0, notice.size()), notice);
            text = out.substr(notice.size());
        }
        // Every line ends with a line break, the last one included.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        std::vector<std::string> l = split_lines(text);
        ASSERT_EQ(l.size(), sizeof kUsage / sizeof kUsage[0]) << args;
        for (size_t i = 0; i < l.size(); ++i) {
            std::string indent(static_cast<size_t>(kUsage[i].indent), ' ');
            if (kUsage[i].text) {
                EXPECT_EQ(l[i], indent + kUsage[i].text) << "line " << i + 1;
            } else {
                // "PELLISTRAD v <version> (<date>)"
                const std::string head = indent + "PELLISTRAD v ";
                EXPECT_EQ(l[i].substr(0, head.size()), head);
                size_t open = l[i].find(" (", head.size());
                EXPECT_NE(open, std::string::npos);
                EXPECT_GT(open, head.size());
                EXPECT_EQ(l[i].back(), ')');
            }
        }
        EXPECT_TRUE(fs::is_empty(dir)) << args;
    }
}

TEST_F(Pellistrad, WritesHeaderAndLineThenAppendsLines) {
    standardProject();
    ASSERT_EQ(run("p.vxp out.txt 0 1"), 0) << err;
    EXPECT_EQ(get("out.txt"), "gr_mean_K\tgr_sd_K\tmean_K\tsd_K\t\nNA\tNA\tNA\tNA\t\n");
    ASSERT_EQ(run("p.vxp out.txt 1 0"), 0) << err;
    // A switch in third position is no append flag: the default appends.
    ASSERT_EQ(run("p.vxp out.txt run_silent"), 0) << err;
    EXPECT_EQ(out, "Running pellistrad in silent mode ...\n");
    EXPECT_EQ(get("out.txt"),
              "gr_mean_K\tgr_sd_K\tmean_K\tsd_K\t\nNA\tNA\tNA\tNA\t\nNA\tNA\tNA\tNA\t\n"
              "NA\tNA\tNA\tNA\t\n");

    std::string log = get("p.res/Morvelon_log.txt");
    for (const char* expected : {"Log file path: ", "Core Program Directory: ",
                                 "Random number generator initialized with lidum=",
                                 "Reading project profile section...\ndone !\n",
                                 "Opening next project...\np.vxp\n", "Successful run of p.vxp\n"})
        EXPECT_NE(log.find(expected), std::string::npos) << expected;
    EXPECT_TRUE(leftRunFiles().empty());
}

TEST_F(Pellistrad, HeaderModeTwoAndProjectOnly) {
    standardProject("POP_LEVEL\nTOT_K\n");
    ASSERT_EQ(run("p.vxp out.txt 0 2"), 0) << err;
    EXPECT_EQ(get("out.txt"), "tot_K\t\n");
    ASSERT_EQ(run("p.vxp"), 0) << err;
    EXPECT_EQ(get("out.txt"), "tot_K\t\n");
    EXPECT_TRUE(exists("p.res/Morvelon_log.txt"));
}

// A flag is read by its value, whatever decimal form gives it.
TEST_F(Pellistrad, FlagsTakeTheirValueInAnyDecimalForm) {
    standardProject("POP_LEVEL MEAN_K\n");
    struct Case {
        const char* flags;
        bool appends;
        const char* table;  // after the run, from "old\n"
    };
    const Case cases[] = {
        {"1", true, "old\nNA\t\n"},
        {"01", true, "old\nNA\t\n"},
        {"1.0", true, "old\nNA\t\n"},
        {"' 1'", true, "old\nNA\t\n"},
        {"0", false, "NA\t\n"},
        {"0.0", false, "NA\t\n"},
        {"00 0", false, "NA\t\n"},
        {"1 2.0", true, "old\nmean_K\t\n"},
        {"0 01", false, "mean_K\t\nNA\t\n"},
    };
    for (const Case& c : cases) {
        put("out.txt", "old\n");
        ASSERT_EQ(run(std::string("p.vxp out.txt ") + c.flags), 0) << c.flags << err;
        EXPECT_EQ(get("out.txt"), c.table) << c.flags;
    }
}

// What the usage text does not name is refused before any work, as a
// header mode of 3 is: one line that says why, status 1, the table as it
// was, no result folder. Only run_silent may follow the header mode, in
// any case.
TEST_F(Pellistrad, OnlyWhatTheUsageTextNamesIsTaken) {
    standardProject("POP_LEVEL MEAN_K\n");
    struct Case {
        const char* args;
        const char* says;  // standard error, after "pellistrad: "
    };
    const Case refused[] = {
        {"2", "the append flag must be 0 or 1 (0 rewrites, 1 appends): \"2\""},
        {"0.5", "the append flag must be 0 or 1 (0 rewrites, 1 appends): \"0.5\""},
        {"-1", "the append flag must be 0 or 1 (0 rewrites, 1 appends): \"-1\""},
        {"2.0 1", "the append flag must be 0 or 1 (0 rewrites, 1 appends): \"2.0\""},
        {"run_silnt", "the append flag must be 0 or 1 (0 rewrites, 1 appends): \"run_silnt\""},
        {"1 2.8", "the header mode must be 0, 1 or 2: \"2.8\""},
        {"1 0.5", "the header mode must be 0, 1 or 2: \"0.5\""},
        // Decimal notation only: strtod would read these as 1 and 2.
        {"0x1", "the append flag must be 0 or 1 (0 rewrites, 1 appends): \"0x1\""},
        {"1 0x1p1", "the header mode must be 0, 1 or 2: \"0x1p1\""},
        {"1 0 run_silnt", "an argument after the header mode is not run_silent: \"run_silnt\""},
        {"1 0 -h", "an argument after the header mode is not run_silent: \"-h\""},
        {"1 0 run_silent 1", "an argument after the header mode is not run_silent: \"1\""},
    };
    for (const Case& c : refused) {
        put("out.txt", "old\n");
        EXPECT_EQ(run(std::string("p.vxp out.txt ") + c.args), 1) << c.args;
        EXPECT_EQ(err, std::string("pellistrad: ") + c.says + "\n") << c.args;
        EXPECT_EQ(out, "") << c.args;
        EXPECT_EQ(get("out.txt"), "old\n") << c.args;
        EXPECT_FALSE(exists("p.res")) << c.args;
        EXPECT_TRUE(leftRunFiles().empty()) << c.args;
    }
    for (const char* silent : {"1 0 run_silent", "1 0 RUN_Silent", "run_silent 1 0"}) {
        put("out.txt", "old\n");
        ASSERT_EQ(run(std::string("p.vxp out.txt ") + silent), 0) << silent << err;
        EXPECT_EQ(out, "Running pellistrad in silent mode ...\n") << silent;
        EXPECT_EQ(get("out.txt"), "old\nNA\t\n") << silent;
    }
}

// No path length is fixed: a run several hundred characters deep works,
// batch files included.
TEST_F(Pellistrad, DeepFoldersWork) {
    std::string sub;
    for (int i = 0; i < 12; ++i) sub += std::string(90, 'd') + std::to_string(i) + "/";
    put(sub + "vxl_run.vxs", "TaskNumber=0\n");
    put(sub + "ssdefs.txt", "POP_LEVEL MEAN_H\n");
    put(sub + "glbstreams.txt", "title\n_THETA_\n");
    put(sub + "p.vxp", test_support::minimal_project());
    ASSERT_GT((dir + sub).size(), 1000u);
    ASSERT_EQ(run("p.vxp out.txt 0 1", sub), 0) << err;
    EXPECT_EQ(get(sub + "out.txt"), "mean_H\t\nNA\t\n");
    EXPECT_NE(
        get(sub + "p.res/Morvelon_log.txt").find("Core Program Directory: " + dir + sub + "\n"),
        std::string::npos);
    EXPECT_TRUE(exists(sub + "theta.sum"));
}

// The run file names the working directory on its first line: a folder name
// with a line break in it must not shift the lines that follow.
TEST_F(Pellistrad, FolderNameWithALineBreak) {
    const std::string sub = "odd\nname/";
    put(sub + "vxl_run.vxs", "TaskNumber=0\n");
    put(sub + "ssdefs.txt", "POP_LEVEL MEAN_K\n");
    put(sub + "p.vxp", test_support::minimal_project());
    ASSERT_EQ(run("p.vxp out.txt 0 1", sub), 0) << err;
    EXPECT_EQ(get(sub + "out.txt"), "mean_K\t\nNA\t\n");
    EXPECT_TRUE(leftRunFiles().empty());
}

// A backslash is a character of a name, never a folder separator: in the
// project's name, in the working folder's name (also as its last
// character) and before "./". Each run gives its line and its result
// folder where the name says; no folder "a" or "w" is made.
TEST_F(Pellistrad, BackslashesArePartOfNames) {
    struct Case {
        const char* what;
        std::string sub;      // the working folder, under the scratch folder
        std::string project;  // as written on the command line
        std::string document;
    };
    const Case cases[] = {
        {"project a\\b.vxp", "", "a\\b.vxp", "a\\b.res/a\\b.htm"},
        {"working folder w\\x", "w\\x/", "p.vxp", "p.res/p.htm"},
        {"working folder w\\", "w\\/", "p.vxp", "p.res/p.htm"},
        {"project in folder e\\.", "", "e\\./p.vxp", "e\\./p.res/p.htm"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        put(c.sub + "vxl_run.vxs", "TaskNumber=1\n");
        put(c.sub + "ssdefs.txt", "POP_LEVEL MEAN_K\n");
        put(c.sub + c.project, test_support::minimal_project());
        EXPECT_EQ(run("'" + c.project + "' out.txt 0 1", c.sub), 0) << c.what << "\n" << err;
        // Two distinct haplotypes in the one sample.
        EXPECT_EQ(get(c.sub + "out.txt"), "mean_K\t\n2\t\n") << c.what;
        EXPECT_TRUE(exists(c.sub + c.document)) << c.what;
        EXPECT_NE(get(c.sub + fs::path(c.document).parent_path().string() + "/Morvelon_log.txt")
                      .find("Successful run of "),
                  std::string::npos)
            << c.what;
        for (const char* stray : {"a", "w", "e", "w\\x/w", "e\\./e"})
            EXPECT_FALSE(exists(stray)) << c.what << ": " << stray;
        EXPECT_TRUE(leftRunFiles().empty()) << c.what;
    }
}

TEST_F(Pellistrad, FailuresLeaveTheTableAloneAndSayWhy) {
    struct Case {
        const char* what;
        bool settings;
        const char* args;
        const char* logHas;  // in p.res/Morvelon_log.txt, or null
        bool errorFile;      // "vxl_pro.txt" holds "error"
    };
    const Case cases[] = {
        {"missing settings", false, "p.vxp out.txt 0 1", nullptr, false},
        {"missing project", true, "q.vxp out.txt 0 1", nullptr, true},
        {"header mode 3", true, "p.vxp out.txt 0 3", nullptr, false},
        {"append not a number", true, "p.vxp out.txt abc 1", nullptr, false},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        standardProject();
        if (!c.settings) fs::remove(dir + "vxl_run.vxs");
        put("out.txt", "kept\n");
        EXPECT_NE(run(c.args), 0) << c.what;
        EXPECT_EQ(split_lines(err).size(), 1u) << c.what << ": " << err;
        EXPECT_EQ(get("out.txt"), "kept\n") << c.what;
        if (c.logHas) {
            EXPECT_NE(get("p.res/Morvelon_log.txt").find(c.logHas), std::string::npos) << c.what;
        }
        EXPECT_EQ(exists("vxl_pro.txt") ? get("vxl_pro.txt") : "", c.errorFile ? "error\n" : "")
            << c.what;
        EXPECT_TRUE(leftRunFiles().empty()) << c.what;
    }
}

// A failure the run can name says which file and the system's reason, and
// points to the log only when one was written: a result folder whose name
// is too long for the file system, a working copy whose name is, and
// settings that exist but cannot be read.
TEST_F(Pellistrad, FailuresNameTheFileAndTheReason) {
    const std::string longStem(253, 'a');  // with ".res", past the 255 bytes of a name
    const std::string stem(251, 'b');      // ".vxp" and ".res" fit; the run's copy does not
    const std::string tooLong = std::strerror(ENAMETOOLONG);
    struct Case {
        const char* what;
        std::string project;   // written as the project, run as given
        const char* settings;  // vxl_run.vxs is a "file", a "folder" or a "loop"
        std::string begins;    // the line on standard error, after "pellistrad: "
        std::string ends;      // empty: the line is begins alone
    };
    const Case cases[] = {
        {"result folder name too long", longStem + ".v", "file",
         "a result file could not be written whole: \"" + longStem + ".res/\" (" + tooLong + ")",
         ""},
        // The copy's name carries the run's tag, between the two parts.
        {"working copy name too long", stem + ".vxp", "file",
         "a result file could not be written whole: \"" + stem + ".res/p",
         "_" + stem + ".vxp\" (" + tooLong + "); see the log \"" + stem +
             ".res/Morvelon_log.txt\""},
        {"settings are a folder", "p.vxp", "folder",
         std::string("the settings file \"vxl_run.vxs\" could not be read (") +
             std::strerror(EISDIR) + ")",
         ""},
        {"settings are a link to themselves", "p.vxp", "loop",
         std::string("the settings file \"vxl_run.vxs\" could not be read (") +
             std::strerror(ELOOP) + ")",
         ""},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        standardProject("POP_LEVEL MEAN_K\n");
        put(c.project, test_support::minimal_project());
        const std::string settings = c.settings;
        if (settings == "folder") {
            fs::remove(dir + "vxl_run.vxs");
            fs::create_directories(dir + "vxl_run.vxs");
        } else if (settings == "loop") {
            fs::remove(dir + "vxl_run.vxs");
            fs::create_symlink("vxl_run.vxs", dir + "vxl_run.vxs");
        }
        put("out.txt", "kept\n");
        EXPECT_EQ(run("'" + c.project + "' out.txt 1 0"), 1) << c.what;
        EXPECT_EQ(get("out.txt"), "kept\n") << c.what;
        ASSERT_EQ(split_lines(err).size(), 1u) << c.what << ": " << err;
        const std::string line = split_lines(err)[0];
        if (c.ends.empty()) {
            EXPECT_EQ(line, "pellistrad: " + c.begins) << c.what;
            continue;
        }
        EXPECT_EQ(line.rfind("pellistrad: " + c.begins, 0), 0u) << c.what << ": " << line;
        ASSERT_GE(line.size(), c.ends.size()) << line;
        EXPECT_EQ(line.substr(line.size() - c.ends.size()), c.ends) << c.what;
        EXPECT_TRUE(exists(stem + ".res/Morvelon_log.txt")) << c.what;
    }
}

// Two DNA samples in two groups; each case below breaks one thing.
const char* const kTwoDnaSamples =
    "[Profile]\n"
    "Title=\"two\"\n"
    "NbSamples=2\n"
    "GenotypicData=0\n"
    "DataType=DNA\n"
    "LocusSeparator=NONE\n"
    "MissingData='?'\n"
    "[Data]\n"
    "[[Samples]]\n"
    "SampleName=\"a\"\n"
    "SampleSize=2\n"
    "SampleData={\n"
    "a1 1 ACGTACGT\n"
    "a2 1 ACGTACGA\n"
    "}\n"
    "SampleName=\"b\"\n"
    "SampleSize=2\n"
    "SampleData={\n"
    "b1 1 ACGTTCGT\n"
    "b2 1 ACGTACGT\n"
    "}\n"
    "[[Structure]]\n"
    "StructureName=\"s\"\n"
    "NbGroups=2\n"
    "Group={\"a\"}\n"
    "Group={\"b\"}\n";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The text of the first ERROR line of a log, after its " : ".
std::string first_logged_error(const std::string& log) {
    const size_t at = log.find(" #[ERROR # ");
    if (at == std::string::npos) return "";
    const size_t from = log.find("\" : ", at);
    const size_t end = log.find('\n', at);
    return from == std::string::npos || from > end ? "" : log.substr(from + 4, end - from - 4);
}

// A project that cannot be analysed says why on standard error, in the
// opening words scripts match, with its first ERROR and the log that holds
// the rest; a project or settings file that is missing names the path that
// was looked for.
TEST_F(Pellistrad, ProjectErrorsAreToldOnStandardError) {
    const std::string two = kTwoDnaSamples;
    struct Case {
        const char* what;
        std::string project;
        const char* firstError;
        // Where standard error says the damage is: "@" stands for the line
        // of the project on which at begins.
        std::string where;
        std::string at;
    };
    const std::string a = "file \"p.vxp\", sample \"a\", line @";
    const std::string structure = "file \"p.vxp\", section \"[[Structure]]\", line @";
    const std::string line = "file \"p.vxp\", line @";
    const Case cases[] = {
        {"a short sequence", replaced(two, "a2 1 ACGTACGA", "a2 1 ACGTAC"),
         "phenotypes have different number of loci", a, "a2 1"},
        {"a sequence wrapped over lines", replaced(two, "a2 1 ACGTACGA", "a2 1 ACGT\nACGA"),
         "phenotypes have different number of loci", a, "a2 1"},
        {"an unknown group name", replaced(two, "Group={\"b\"}", "Group={\"c\"}"),
         "unknown sample name", structure, "Group={\"c\"}"},
        {"an unquoted group name", replaced(two, "Group={\"b\"}", "Group={b}"),
         "text between the names of a list that is no name in quotes",
         structure + ": \"b\" in the names of Group: it is no name in quotes: names stand in "
                     "double or single quotes, separated by blanks",
         "Group={b}"},
        {"no GenotypicData", replaced(two, "GenotypicData=0\n", ""),
         "missing required keywords definition in project file",
         "file \"p.vxp\", section \"[Profile]\": keyword \"GenotypicData\" not found", ""},
        {"an identifier reused with another sequence",
         replaced(two, "b1 1 ACGTTCGT", "a1 1 ACGTTCGT"), "haplotype already defined",
         "file \"p.vxp\", sample \"b\", line @", "a1 1 ACGTTCGT"},
        // The reader's refusals of the project's order and values.
        {"a haplotype list before its section",
         replaced(two, "[[Samples]]\n", "HaplList={\n}\n[[Samples]]\n"),
         "\"HaplList\" declared before the [[HaplotypeDefinition]] section", line, "HaplList"},
        {"a distance matrix before [Data]",
         replaced(two, "[Data]\n", "[[DistanceMatrix]]\n[Data]\n"),
         "[[DistanceMatrix]] declared before the [Data] section", line, "[[DistanceMatrix]]"},
        {"a label position of no kind",
         replaced(two, "[[Samples]]\n", "[[DistanceMatrix]]\nLabelPosition=ROW\n[[Samples]]\n"),
         "invalid value assigned to \"LabelPosition\"",
         "file \"p.vxp\", LabelPosition=ROW, line @: LabelPosition is LINE or COLUMN",
         "LabelPosition"},
        {"a matrix size of 0",
         replaced(two, "[[Samples]]\n", "[[DistanceMatrix]]\nMatrixSize=0\n[[Samples]]\n"),
         "invalid value assigned to \"MatrixSize\"", "file \"p.vxp\", MatrixSize=0, line @",
         "MatrixSize"},
        {"a structure before the samples", replaced(two, "[Data]\n", "[Data]\n[[Structure]]\n"),
         "unable to read \"Structure\" section, no samples are defined", line, "[[Structure]]"},
        {"a bad sample count", replaced(two, "NbSamples=2", "NbSamples=two"),
         "invalid value for \"NbSamples\"", "file \"p.vxp\", NbSamples=two, line @", "NbSamples"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        standardProject("POP_LEVEL MEAN_K\n");
        put("vxl_run.vxs", "TaskNumber=1\n");
        put("p.vxp", c.project);
        std::string where = c.where;
        if (!c.at.empty()) {
            const std::string before = c.project.substr(0, c.project.find(c.at));
            where.replace(where.find('@'), 1,
                          std::to_string(1 + std::count(before.begin(), before.end(), '\n')));
        }
        EXPECT_EQ(run("p.vxp out.txt 1 0"), 1) << c.what;
        EXPECT_EQ(err, std::string("pellistrad: the project could not be analysed: ") +
                           c.firstError + " (" + where +
                           "); see the log \"p.res/Morvelon_log.txt\"\n")
            << c.what;
        EXPECT_EQ(first_logged_error(get("p.res/Morvelon_log.txt")), c.firstError) << c.what;
        EXPECT_FALSE(exists("out.txt")) << c.what;
    }
    // The same project well formed runs.
    fs::remove_all(dir);
    standardProject("POP_LEVEL MEAN_K\n");
    put("vxl_run.vxs", "TaskNumber=1\n");
    put("p.vxp", two);
    EXPECT_EQ(run("p.vxp out.txt 1 0"), 0) << err;

    // The paths looked for: the project as given, the settings in the
    // working directory.
    const std::string here = fs::canonical(dir).string();
    EXPECT_EQ(run("q.vxp out.txt 1 0"), 1);
    EXPECT_EQ(err, std::string("pellistrad: the project file could not be opened: \"q.vxp\" (") +
                       std::strerror(ENOENT) + ")\n");
    fs::create_directories(dir + "d.vxp");
    EXPECT_EQ(run("d.vxp out.txt 1 0"), 1);
    EXPECT_EQ(err, std::string("pellistrad: the project file could not be opened: \"d.vxp\" (") +
                       std::strerror(EISDIR) + ")\n");
    fs::remove(dir + "vxl_run.vxs");
    EXPECT_EQ(run("p.vxp out.txt 1 0"), 1);
    EXPECT_EQ(err, "pellistrad: the settings file \"vxl_run.vxs\" was not found (looked for \"" +
                       here + "/vxl_run.vxs\")\n");
}

// Haplotype frequencies of two samples and the steps between the three
// haplotypes; each case below breaks the matrix.
const char* const kTwoFrequencySamples =
    "[Profile]\n"
    "NbSamples=2\n"
    "GenotypicData=0\n"
    "DataType=FREQUENCY\n"
    "Frequency=ABS\n"
    "[Data]\n"
    "[[DistanceMatrix]]\n"
    "MatrixName=\"steps\"\n"
    "MatrixSize=3\n"
    "LabelPosition=COLUMN\n"
    "MatrixData={\n"
    "A 0\n"
    "B 1 0\n"
    "C 2 1 0\n"
    "}\n"
    "[[Samples]]\n"
    "SampleName=\"s1\"\n"
    "SampleSize=4\n"
    "SampleData={\n"
    "A 2\n"
    "B 2\n"
    "}\n"
    "SampleName=\"s2\"\n"
    "SampleSize=4\n"
    "SampleData={\n"
    "B 2\n"
    "C 2\n"
    "}\n";

// A distance matrix that no distance can give (a negative distance, a
// haplotype at a distance from itself, a label given twice) gives no FST:
// its values are NA, the log holds the ERROR naming the matrix and its line,
// and standard error says why; the run still writes its line.
TEST_F(Pellistrad, ImpossibleDistanceMatricesGiveNoValues) {
    const std::string good = kTwoFrequencySamples;
    struct Case {
        const char* what;
        std::string project;
        const char* value;   // FST_2_1
        const char* logged;  // the log's line right before its first ERROR; "" for none
        const char* error;   // the first ERROR; "" for none
        const char* why;     // on standard error; "" for nothing
    };
    // As written, with δ² the steps: s1 = A A B B, s2 = B B C C, N = 8.
    // SSD total = (8·1 + 4·2 + 8·1) / 8 = 3, within = 4/4 + 4/4 = 2,
    // among = 1; n = (8 - 32/8) / 1 = 4; σa = (1 - 2/6) / 4 = 1/6, σw = 1/3;
    // FST = (1/6) / (1/6 + 1/3) = 1/3.
    const Case cases[] = {
        {"as written", good, "0.333333", "", "", ""},
        {"a negative distance", replaced(good, "B 1 0", "B -1 0"), "NA",
         "\tDistance matrix \"steps\", line 13: the distance between \"B\" and \"A\" is "
         "negative (-1). Its distances are not used.",
         "distance matrix not used: a negative distance",
         "the distance between \"B\" and \"A\" is negative (-1)"},
        {"a diagonal of 5", replaced(good, "A 0", "A 5"), "NA",
         "\tDistance matrix \"steps\", line 12: the distance of \"A\" to itself is 5, not 0.",
         "distance matrix not used: a diagonal that is not 0",
         "the distance of \"A\" to itself is 5, not 0"},
        {"a label given twice", replaced(good, "C 2 1 0", "A 2 1 0"), "NA",
         "\tDistance matrix \"steps\", line 14: the label \"A\" is given twice (labels 1 and 3).",
         "distance matrix not used: a label given twice",
         "the label \"A\" is given twice (labels 1 and 3)"},
        {"a haplotype without a label", replaced(good, "C 2\n}", "D 2\n}"), "NA", "",
         "unable to associate Haplotype with a valid matrix LABEL",
         "it has no label for the haplotype \"D\""},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        standardProject("POP_LEVEL PAIRWISE_FST\n");
        put("vxl_run.vxs",
            "TaskNumber=1024\nComputePairwiseFST=1\nPrintFstVals=1\nAllowedLevelOfMissingData=0\n"
            "ComputeDistanceMatrixAMOVA=0\n");
        put("p.vxp", c.project);
        EXPECT_EQ(run("p.vxp out.txt 1 1"), 0) << c.what << "\n" << err;
        EXPECT_EQ(get("out.txt"), std::string("FST_2_1\t\n") + c.value + "\t\n") << c.what;
        const std::string log = get("p.res/Morvelon_log.txt");
        EXPECT_EQ(first_logged_error(log), c.error) << c.what << "\n" << log;
        EXPECT_EQ(err, *c.why == '\0'
                           ? std::string()
                           : std::string("pellistrad: the distance matrix \"steps\" is "
                                         "not used: ") +
                                 c.why + ": the values computed from its distances are NA\n")
            << c.what;
        if (*c.logged == '\0') continue;
        const size_t at = log.find(c.logged);
        EXPECT_NE(at, std::string::npos) << c.what << "\n" << log;
        if (at != std::string::npos) {
            EXPECT_EQ(log.find(" #[ERROR # "), log.find('\n', at) + 5) << c.what << "\n" << log;
        }
    }
}

// On a full disk (here a file-size limit, which fails writes the same way)
// a run names the result file the user knows, never a working name, with
// the system's reason, and points to the log only when the log holds the
// ERROR that says so. Limits from a few bytes to past the document's size
// fail each file in turn: the copy of the project, the pages, the log, the
// document.
TEST_F(Pellistrad, FullDiskNamesTheResultFileAndTheReason) {
    standardProject("POP_LEVEL MEAN_K\n");
    put("vxl_run.vxs", "TaskNumber=1\n");
    put("p.vxp", kTwoDnaSamples);
    ASSERT_EQ(run("p.vxp out.txt 1 0"), 0) << err;
    const long long whole = static_cast<long long>(fs::file_size(dir + "p.res/p.htm"));
    const std::string opening = "pellistrad: a result file could not be written whole: \"";
    const std::string reason = std::string(" (") + std::strerror(EFBIG) + ")";
    const std::string seeLog = "; see the log \"p.res/Morvelon_log.txt\"";
    std::vector<std::string> named;
    int pointed = 0;
    // From just past the run file, which must be written whole.
    const long long first = static_cast<long long>(fs::canonical(dir).string().size()) + 40;
    // Up to well below the document's size, which varies with the times it
    // shows.
    for (long long limit = first; limit < whole - 200; limit += limit < 4000 ? 160 : whole / 8) {
        fs::remove_all(dir + "p.res");
        EXPECT_EQ(runConstrained({"p.vxp", "out.txt", "1", "0"}, limit, false), 1) << limit;
        ASSERT_EQ(err.rfind(opening, 0), 0u) << limit << ": " << err;
        const size_t close = err.find('"', opening.size());
        ASSERT_NE(close, std::string::npos) << err;
        const std::string file = err.substr(opening.size(), close - opening.size());
        if (std::find(named.begin(), named.end(), file) == named.end()) named.push_back(file);
        // The file as the run would have left it: no working name.
        EXPECT_EQ(file.rfind("p.res/", 0), 0u) << limit << ": " << err;
        EXPECT_EQ(file.find('@'), std::string::npos) << limit << ": " << err;
        const std::string tail = err.substr(close + 1);
        const bool holdsError =
            exists("p.res/Morvelon_log.txt") &&
            get("p.res/Morvelon_log.txt").find(" #[ERROR # ") != std::string::npos;
        EXPECT_EQ(tail, reason + (holdsError ? seeLog : "") + "\n") << limit;
        pointed += holdsError;
    }
    // Both kinds of line were seen, and several files failed in turn.
    EXPECT_GT(pointed, 0);
    EXPECT_GE(named.size(), 3u);
    EXPECT_NE(std::find(named.begin(), named.end(), "p.res/p.vxp"), named.end());
    EXPECT_NE(std::find(named.begin(), named.end(), "p.res/p.htm"), named.end());
}

// The run file is the first thing a run writes: a working directory that
// takes no file, or a file-size limit, names the folder and the reason.
TEST_F(Pellistrad, RunFileFailureNamesTheFolderAndTheReason) {
    standardProject("POP_LEVEL MEAN_K\n");
    const std::string here = fs::canonical(dir).string();
    const std::string opening =
        "pellistrad: the run file could not be written in the working directory \"" + here + "\" (";
    EXPECT_EQ(runConstrained({"p.vxp", "out.txt", "1", "0"}, 1, false), 1);
    EXPECT_EQ(err, opening + std::strerror(EFBIG) + ")\n");
    // A folder whose name ends in a backslash: doubled, so that the closing
    // quote stays a quote.
    for (const char* file : {"vxl_run.vxs", "ssdefs.txt", "p.vxp"})
        put(std::string("w\\/") + file, get(file));
    EXPECT_EQ(runConstrained({"p.vxp", "out.txt", "1", "0"}, 1, false, "w\\/"), 1);
    EXPECT_EQ(err, "pellistrad: the run file could not be written in the working directory \"" +
                       here + "/w\\\\\" (" + std::strerror(EFBIG) + ")\n");
    const int status = runConstrained({"p.vxp", "out.txt", "1", "0"}, 0, true);
    if (status == kNoReadOnlyFolder) GTEST_SKIP() << "no mount namespace to be had here";
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, opening + std::strerror(EROFS) + ")\n");
    EXPECT_FALSE(exists("out.txt"));
}

// A run that selects nothing still writes its line and exits 0, but says
// so on standard error and in the log.
TEST_F(Pellistrad, RunThatSelectsNothingSaysSo) {
    const std::string noTask =
        "pellistrad: no analysis was selected (\"TaskNumber\" is 0 or missing in \"vxl_run.vxs\"): "
        "the statistics are NA\n";
    const std::string noColumn =
        "pellistrad: \"ssdefs.txt\" selects no column for STANDARD data: the line is empty\n";
    struct Case {
        const char* what;
        const char* settings;
        const char* defs;
        const char* table;
        std::string err;
    };
    const Case cases[] = {
        {"an empty settings file", "", "POP_LEVEL MEAN_K\n", "mean_K\t\nNA\t\n", noTask},
        {"TaskNumber=0", "TaskNumber=0\n", "POP_LEVEL MEAN_K\n", "mean_K\t\nNA\t\n", noTask},
        {"only microsatellite columns", "TaskNumber=1\n", "POP_LEVEL MEAN_GW MEAN_RANGE\n", "\n\n",
         noColumn},
        {"neither", "TaskNumber=0\n", "POP_LEVEL TOT_GW\n", "\n\n", noTask + noColumn},
        {"an analysis and a column", "TaskNumber=1\n", "POP_LEVEL MEAN_K\n", "mean_K\t\n2\t\n", ""},
        // The project has no [[Structure]]: no group, so no group column.
        {"groups without a structure", "TaskNumber=1\n", "GROUP_LEVEL ALL_K\n", "\n\n",
         "pellistrad: \"ssdefs.txt\" asks for group statistics (GROUP_LEVEL), but the project "
         "defines no structure ([[Structure]]): the line is empty\n"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        standardProject(c.defs);
        put("vxl_run.vxs", c.settings);
        EXPECT_EQ(run("p.vxp out.txt 0 1 run_silent"), 0) << c.what;
        EXPECT_EQ(get("out.txt"), c.table) << c.what;
        EXPECT_EQ(err, c.err) << c.what;
        const std::string log = get("p.res/Morvelon_log.txt");
        for (const std::string& line : split_lines(c.err))
            EXPECT_NE(log.find("Note: " + line.substr(std::string("pellistrad: ").size()) + "\n"),
                      std::string::npos)
                << c.what << ": " << line;
        if (c.err.empty()) {
            EXPECT_EQ(log.find("Note: "), std::string::npos) << c.what;
        }
    }
}

// 450 samples give 450 * 449 / 2 = 101025 pairs: a header of about 1.2 MB
// ("FST_a_b" and a tab a pair), past what the line once held. Both lines go
// out whole, and nothing claims that no column was selected.
TEST_F(Pellistrad, PairwiseLineOfManySamplesIsWrittenWhole) {
    const int n = 450;
    // Odd samples hold two copies of A, even ones A and B.
    std::string project = "[Profile]\nNbSamples=" + std::to_string(n) +
                          "\nDataType=STANDARD\nGenotypicData=0\nLocusSeparator=WHITESPACE\n"
                          "[Data]\n[[Samples]]\n";
    for (int i = 1; i <= n; ++i) {
        const std::string id = std::to_string(i);
        project += "SampleName=\"s" + id + "\"\nSampleSize=2\nSampleData={\n" +
                   (i % 2 ? "a" + id + " 2 A\n" : "a" + id + " 1 A\nb" + id + " 1 B\n") + "}\n";
    }
    put("p.vxp", project);
    put("vxl_run.vxs",
        "TaskNumber=1024\nComputePairwiseFST=1\nTestSignificancePairewiseFST=0\n"
        "NumPermutationsFST=0\nPrintFstVals=1\nAllowedLevelOfMissingData=0\n");
    put("ssdefs.txt", "POP_LEVEL PAIRWISE_FST\n");
    ASSERT_EQ(run("p.vxp out.txt 0 1 run_silent"), 0) << err;
    EXPECT_EQ(err, "");
    const std::string table = get("out.txt");
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.back(), '\n');
    const std::vector<std::string> lines = split_lines(table);
    ASSERT_EQ(lines.size(), 2u);
    const size_t pairs = static_cast<size_t>(n) * (n - 1) / 2;
    for (const std::string& line : lines)
        EXPECT_EQ(static_cast<size_t>(std::count(line.begin(), line.end(), '\t')), pairs);
    EXPECT_EQ(lines[0].compare(0, 16, "FST_2_1\tFST_3_1\t"), 0);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 12), "FST_450_449\t");
    EXPECT_EQ(lines[1].find("NA"), std::string::npos);
    EXPECT_EQ(get("p.res/Morvelon_log.txt").find("selects no column"), std::string::npos);
}

// Folders that take no file, and settings without read permission: named
// with the system's reason. A result folder that takes no new file fails
// the run before any working file goes there, even where its log can be
// written: runs must not share working files under one name. Run as a user
// whom the permission bits bind.
TEST_F(Pellistrad, ReadOnlyFoldersAndSettingsAreNamed) {
    const std::string why = test_support::unprivileged_unavailable(base);
    if (!why.empty()) GTEST_SKIP() << why;
    binary = test_support::unprivileged_program(binary, base);
    ASSERT_FALSE(binary.empty());
    const std::string denied = std::strerror(EACCES);
    struct Case {
        const char* what;
        const char* project;
        const char* lockedFolder;  // made read-only before the run; null: none
        bool logThere;             // the folder's log made before
        bool lockedSettings;       // vxl_run.vxs without read permission
        std::string says;
    };
    const Case cases[] = {
        {"read-only result folder", "p.vxp", "p.res", false, false,
         "a result file could not be written whole: \"p.res/Morvelon_log.txt\" (" + denied + ")"},
        {"read-only result folder with its log", "p.vxp", "p.res", true, false,
         "a result file could not be written whole: \"p.res/\" (" + denied +
             "); see the log \"p.res/Morvelon_log.txt\""},
        {"read-only project folder", "sub/p.vxp", "sub", false, false,
         "a result file could not be written whole: \"sub/p.res/\" (" + denied + ")"},
        {"unreadable settings", "p.vxp", nullptr, false, true,
         "the settings file \"vxl_run.vxs\" could not be read (" + denied + ")"},
    };
    test_support::run_unprivileged(base, [&] {
        for (const Case& c : cases) {
            fs::remove_all(dir);
            fs::create_directories(dir + "p.res");
            standardProject("POP_LEVEL MEAN_K\n");
            put("sub/p.vxp", test_support::minimal_project());
            if (c.logThere) put("p.res/Morvelon_log.txt", "");
            if (c.lockedFolder) fs::permissions(dir + c.lockedFolder, fs::perms(0555));
            if (c.lockedSettings) fs::permissions(dir + "vxl_run.vxs", fs::perms::none);
            EXPECT_EQ(run(std::string(c.project) + " out.txt 1 0"), 1) << c.what;
            EXPECT_EQ(err, "pellistrad: " + c.says + "\n") << c.what;
            if (c.lockedFolder) fs::permissions(dir + c.lockedFolder, fs::perms(0755));
            EXPECT_FALSE(exists("out.txt")) << c.what;
            EXPECT_TRUE(leftRunFiles().empty()) << c.what;
            if (c.logThere) {
                const std::string log = get("p.res/Morvelon_log.txt");
                EXPECT_NE(log.find("ERROR"), std::string::npos) << c.what << ":\n" << log;
                EXPECT_NE(log.find("\"p.res/\" takes no working file of the run (" + denied + ")"),
                          std::string::npos)
                    << c.what << ":\n"
                    << log;
                for (const auto& e : fs::directory_iterator(dir + "p.res"))
                    EXPECT_EQ(e.path().filename(), "Morvelon_log.txt") << c.what;
            }
        }
    });
}

// Runs that could write nothing useful, or would write over an input, stop
// before anything is opened for writing.
TEST_F(Pellistrad, RefusesRunsThatWouldWriteNothingOrOverwriteAnInput) {
    struct Case {
        const char* what;
        const char* defs;  // content of "ssdefs.txt"; null: no such file
        const char* args;
        const char* target;  // the file that must stay as it was
    };
    const Case cases[] = {
        {"no ssdefs.txt", nullptr, "p.vxp out.txt 0 1", "out.txt"},
        {"no level selected", "MEAN_K SD_K\n", "p.vxp out.txt 0 1", "out.txt"},
        {"output is the project", "POP_LEVEL MEAN_K\n", "p.vxp p.vxp 1 0", "p.vxp"},
        {"output is ssdefs.txt", "POP_LEVEL MEAN_K\n", "p.vxp ssdefs.txt 0 1", "ssdefs.txt"},
        {"output is the settings", "POP_LEVEL MEAN_K\n", "p.vxp ./vxl_run.vxs 1 0", "vxl_run.vxs"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        standardProject(c.defs ? c.defs : "");
        if (!c.defs) fs::remove(dir + "ssdefs.txt");
        if (std::string(c.target) == "out.txt") put("out.txt", "kept\n");
        const std::string before = get(c.target);
        EXPECT_NE(run(c.args), 0) << c.what;
        EXPECT_EQ(split_lines(err).size(), 1u) << c.what << ": " << err;
        EXPECT_EQ(get(c.target), before) << c.what;
        EXPECT_FALSE(exists("p.res")) << c.what;
        EXPECT_TRUE(leftRunFiles().empty()) << c.what;
    }
}

// A table that is a file the run reads (named after EXTERN: haplotype list,
// distance matrix, sample data, Mantel matrix; or by the settings) is
// refused before any work, whatever name reaches it (a hard link, a
// symbolic link, another spelling), naming the table and the input; the
// input stays byte for byte. The same projects run with a table of their
// own.
TEST_F(Pellistrad, TableThatIsAFileTheRunReadsIsRefused) {
    // data/p.vxp: list.txt, sub/m.txt and a.txt beside it, after EXTERN.
    const std::string project =
        "[Profile]\nNbSamples=2\nDataType=DNA\nGenotypicData=0\nLocusSeparator=NONE\n"
        "MissingData='?'\n[Data]\n[[HaplotypeDefinition]]\nHaplListName=\"l\"\n"
        "HaplList=EXTERN \"list.txt\"\n[[DistanceMatrix]]\nMatrixName=\"m\"\nMatrixSize=2\n"
        "LabelPosition=COLUMN\nMatrixData=EXTERN \"sub/m.txt\"\n[[Samples]]\nSampleName=\"A\"\n"
        "SampleSize=2\nSampleData=EXTERN \"a.txt\"\nSampleName=\"B\"\nSampleSize=1\n"
        "SampleData={\nh2 1\n}\n";
    // The Mantel example with its depth matrix (X2) in depth.txt.
    const std::string depth = "0\n15 0\n5 10 0\n30 15 25 0\n5 20 10 35 0\n";
    std::string mantel =
        test_support::read_file(std::string(PELLISTRAD_SOURCE_DIR) + "/examples/mantel/mantel.vxp");
    mantel = replaced(mantel,
                      "\t\tDistMatMantel={\n\t\t\t0\n\t\t\t15 0\n\t\t\t5 10 0\n"
                      "\t\t\t30 15 25 0\n\t\t\t5 20 10 35 0\n\t\t}\n",
                      "\t\tDistMatMantel=EXTERN \"depth.txt\"\n");
    struct Case {
        const char* what;
        const char* project;
        const char* table;  // as given on the command line
        const char* input;  // as the run reads it
        const char* mode;   // append and header flags
        const char* is = "a file the project names after EXTERN";
    };
    const Case cases[] = {
        {"haplotype list", "data/p.vxp", "data/list.txt", "data/list.txt", "0 1"},
        {"distance matrix", "data/p.vxp", "data/sub/m.txt", "data/sub/m.txt", "1 0"},
        {"sample data", "data/p.vxp", "data/a.txt", "data/a.txt", "1 1"},
        {"Mantel matrix", "mantel.vxp", "depth.txt", "depth.txt", "0 1"},
        {"hard link to sample data", "data/p.vxp", "hard.txt", "data/a.txt", "1 0"},
        {"symbolic link to a distance matrix", "data/p.vxp", "sym.txt", "data/sub/m.txt", "0 1"},
        {"another spelling of the list", "data/p.vxp", "./data/sub/../list.txt", "data/list.txt",
         "1 0"},
        {"the settings' simulation file", "mantel.vxp", "sims.txt", "sims.txt", "1 0",
         "the simulation file of the selection scan"},
    };
    auto setUp = [&] {
        fs::remove_all(dir);
        fs::create_directories(dir);
        put("vxl_run.vxs", "TaskNumber=0\nUseSimFileForFDist2=1\nSimFileNameForFDist2=sims.txt\n");
        put("sims.txt", "simulated values\n");
        put("ssdefs.txt", "POP_LEVEL ALL_K\n");
        put("data/p.vxp", project);
        put("data/list.txt", "h1 ACGT\nh2 ACGA\n");
        put("data/sub/m.txt", "h1 0\nh2 1 0\n");
        put("data/a.txt", "h1 1\nh2 1\n");
        put("mantel.vxp", mantel);
        put("depth.txt", depth);
        fs::create_hard_link(dir + "data/a.txt", dir + "hard.txt");
        fs::create_symlink("data/sub/m.txt", dir + "sym.txt");
    };
    for (const Case& c : cases) {
        setUp();
        const std::string before = get(c.input);
        EXPECT_EQ(run(std::string(c.project) + " " + c.table + " " + c.mode), 1) << c.what;
        EXPECT_EQ(err, std::string("pellistrad: the output file must not be one of the run's "
                                   "input files: \"") +
                           c.table + "\" is \"" + c.input + "\", " + c.is + "\n")
            << c.what;
        EXPECT_EQ(get(c.input), before) << c.what;
        EXPECT_FALSE(exists("data/p.res")) << c.what;
        EXPECT_FALSE(exists("mantel.res")) << c.what;
        EXPECT_TRUE(leftRunFiles().empty()) << c.what;
    }
    // Both projects read those files: with a table of their own they run.
    setUp();
    ASSERT_EQ(run("data/p.vxp out.txt 0 1"), 0) << err;
    EXPECT_EQ(get("out.txt"), "K_1\tK_2\t\nNA\tNA\t\n");
    ASSERT_EQ(run("mantel.vxp out.txt 0 1"), 0) << err;
    EXPECT_NE(get("mantel.res/Morvelon_log.txt")
                  .find("Reading Distance Matrix in external file \"depth.txt\""),
              std::string::npos);
}

// A table that is a file the run writes besides (a batch file switched on,
// the project's log, its result document or pages) is refused before any
// work: rewritten, it would lose that file's text; appended to, it would
// mix the lines in. A batch file not switched on is a table as any other.
TEST_F(Pellistrad, TableThatIsAFileTheRunWritesIsRefused) {
    standardProject("POP_LEVEL MEAN_K\n");
    put("glbstreams.txt", "switches\n_GENE_DIVERSITY_\n");
    ASSERT_EQ(run("p.vxp out.txt 0 1"), 0) << err;
    fs::create_symlink("p.res/p.htm", dir + "doc.htm");
    fs::create_symlink("gen_div.sum", dir + "dangling");
    fs::create_directory(dir + "sub");
    fs::create_directories(dir + "p.res/PhaseDistribution");
    fs::create_directories(dir + "p.res/bootSFS/p_3");
    struct Case {
        const char* table;
        const char* file;  // as the run writes it
        const char* what;
        bool absent;  // the file is not there (yet)
    } const cases[] = {
        {"gen_div.sum", "gen_div.sum", "a batch file that glbstreams.txt switches on", false},
        {"./p.res/../gen_div.sum", "gen_div.sum", "a batch file that glbstreams.txt switches on",
         false},
        {"p.res/Morvelon_log.txt", "p.res/Morvelon_log.txt", "the project's log", false},
        {"doc.htm", "p.res/p.htm", "the result document", false},
        {"p.res/p_main.htm", "p.res/p_main.htm", "a page of the result document", false},
        // Files the run would make: every spelling of their name counts.
        {"dangling", "gen_div.sum", "a batch file that glbstreams.txt switches on", true},
        {"./sub/../randseed.txt", "randseed.txt", "the record of the random seed", true},
        {"glob_res.xl", "glob_res.xl", "the table of the spatial expansion fits", true},
        {"p.res/Morvelon_log_2.txt", "p.res/Morvelon_log_2.txt",
         "the log of a run beside others of the project", true},
        {"p.res/p.xml", "p.res/p.xml", "the result document", true},
        {"sub/../p.res/MissDataPerLocus.txt", "p.res/MissDataPerLocus.txt",
         "the missing data per locus", true},
        {"p.res/AllFreqLocus_12.txt", "p.res/AllFreqLocus_12.txt",
         "a file of the allele frequencies", true},
        {"p.res/PhaseDistribution/KWB_Best_Phases.vxp",
         "p.res/PhaseDistribution/KWB_Best_Phases.vxp", "a file of the phase distribution", true},
        {"sub/../p.res/bootSFS/p_3/p_DSFS.obs", "p.res/bootSFS/p_3/p_DSFS.obs",
         "a site frequency spectrum", true},
    };
    for (const Case& c : cases) {
        if (c.absent) fs::remove(dir + c.file);
        for (const char* mode : {"0 1", "1 0", "1 1"}) {
            const std::string before = get(c.file), log = get("p.res/Morvelon_log.txt");
            EXPECT_EQ(run(std::string("p.vxp ") + c.table + " " + mode), 1) << c.table;
            EXPECT_EQ(err, std::string("pellistrad: the output file must not be one of the run's "
                                       "other output files: \"") +
                               c.table + "\" is \"" + c.file + "\", " + c.what + "\n")
                << c.table;
            EXPECT_EQ(get(c.file), before) << c.table << " " << mode;
            EXPECT_EQ(exists(c.file), !c.absent) << c.table << " " << mode;
            // Refused before any work: the log of the former run stays.
            EXPECT_EQ(get("p.res/Morvelon_log.txt"), log) << c.table << " " << mode;
        }
    }
    // Switched off, gen_div.sum is no output of the run.
    put("glbstreams.txt", "switches\n");
    ASSERT_EQ(run("p.vxp gen_div.sum 0 0"), 0) << err;
    EXPECT_EQ(get("gen_div.sum"), "NA\t\n");
}

TEST_F(Pellistrad, ProjectPathsKeepTheirMeaning) {
    standardProject("POP_LEVEL MEAN_K\n");
    put("data/q.vxp", test_support::minimal_project());
    put("sub/vxl_run.vxs", "TaskNumber=0\n");
    put("sub/ssdefs.txt", "POP_LEVEL MEAN_K\n");
    ASSERT_EQ(run("data/./q.vxp out.txt 0 0"), 0) << err;
    EXPECT_TRUE(exists("data/q.res/Morvelon_log.txt"));
    ASSERT_EQ(run("../p.vxp out.txt 0 0", "sub"), 0) << err;
    EXPECT_TRUE(exists("p.res/Morvelon_log.txt"));
    EXPECT_EQ(get("sub/out.txt"), "NA\t\n");
}

TEST_F(Pellistrad, BatchFilesOpenWithBannersAndAppend) {
    standardProject("POP_LEVEL\n");
    put("glbstreams.txt",
        "switches\n_GENE_DIVERSITY_ _NUCLEOTIDE_COMPOSITION_ _MOLECULAR_DIVERSITY_ _MISMATCH_\n"
        "_THETA_ _LINKAGE_DISEQUILIBRIUM_ _HARDY_WEINBERG_ _TAJIMA_ _FU_FS_ _EWENS_WATTERSON_\n"
        "_CHAKRABORTY_ _PAIRWISE_DIST_ _AMOVA_RES_ _ALLELE_FREQS_ _DETECT_SELECTION_\n");
    const char* files[] = {"gen_div.sum",
                           "nucl_comp.sum",
                           "mold_div.sum",
                           "mismatch.sum",
                           "mismatch_sp3.sum",
                           "mismatch_sp4.sum",
                           "only_mismatch_sp.txt",
                           "theta.sum",
                           "link_dis.sum",
                           "l_d_pro.sum",
                           "l_d_proIBD.sum",
                           "l_d_val.sum",
                           "hw.sum",
                           "tajima.sum",
                           "fu_fs.sum",
                           "ewens.sum",
                           "chakra.sum",
                           "pairdist.sum",
                           "FSTdist.sum",
                           "VCompdist.sum",
                           "pairdiff.sum",
                           "tau_uneq.sum",
                           "coanst_c.sum",
                           "slatkin.sum",
                           "NM_value.sum",
                           "amovares.sum",
                           "selectionDetection.sum",
                           "allele_freqs.sum"};
    ASSERT_EQ(run("p.vxp out.txt 0 0"), 0) << err;
    for (const char* f : files) EXPECT_TRUE(exists(f)) << f;
    const std::string banner =
        "\n\n" + std::string(67, '-') + "\nMorvelon batch run summary file\n";
    const std::string genDiv =
        banner +
        "Gene diversity indices:\nfile_name\tpop_name\tnb_gene_copies\tnb_haplotypes\t"
        "[orig_nb_haplotypes]\tnum_loci\t_nb_usable_loci\t_nb_pol_sites\tgene_diversity\n";
    EXPECT_EQ(get("gen_div.sum"), genDiv);
    EXPECT_EQ(get("VCompdist.sum"), banner + "\n");
    EXPECT_EQ(get("theta.sum"), banner + "\tfile_name\n");
    EXPECT_EQ(get("hw.sum"),
              banner + "file_name\tpop_name\nlocus\tHetObs\tHetExp\tHWEPval\tdeltaPval\n");
    EXPECT_EQ(get("amovares.sum"), "\nAMOVA computations ...\nfile_name\n");
    ASSERT_EQ(run("p.vxp out.txt 0 0"), 0) << err;
    EXPECT_EQ(get("gen_div.sum"), genDiv + genDiv);
    EXPECT_EQ(get("only_mismatch_sp.txt"), "Mismatch distributions\n");
}

// A batch file the run cannot write whole fails the run as a result file
// does: status 1, its name and the reason on standard error, an ERROR in
// the log, the table untouched, and the file without a row of this run
// where the banner did not fit, with the banner alone where it did.
TEST_F(Pellistrad, BatchFileThatCannotTakeItsRowsFailsTheRun) {
    test_support::copy_example("dna_haplist", dir);
    put("glbstreams.txt", "batch files\n_AMOVA_RES_\n");
    const std::string banner = "\nAMOVA computations ...\nfile_name\n";
    const long long limit = 128 << 10;
    const auto filled = [](long long size) {
        std::string text;
        while (static_cast<long long>(text.size()) + 100 <= size)
            text += std::string(99, 'r') + "\n";
        return text + std::string(static_cast<size_t>(size) - text.size() - 1, 's') + "\n";
    };
    const struct {
        const char* what;
        std::string before;  // empty: a folder at the name
        std::string after;
        std::string reason;
    } cases[] = {
        {"banner does not fit", filled(limit - 10), filled(limit - 10), std::strerror(EFBIG)},
        {"rows do not fit", filled(limit - 60), filled(limit - 60) + banner, std::strerror(EFBIG)},
        {"folder at the name", "", "", std::strerror(EISDIR)},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir + "amovares.sum");
        if (c.before.empty())
            fs::create_directories(dir + "amovares.sum");
        else
            put("amovares.sum", c.before);
        put("out.txt", "kept\n");
        EXPECT_EQ(finish(start({"dna_haplist.vxp", "out.txt", "1", "1", "run_silent"}, limit)), 1)
            << c.what;
        EXPECT_EQ(err, "pellistrad: a result file could not be written whole: \"amovares.sum\" (" +
                           c.reason + "); see the log \"dna_haplist.res/Morvelon_log.txt\"\n")
            << c.what;
        const std::string log = get("dna_haplist.res/Morvelon_log.txt");
        EXPECT_NE(log.find("[ERROR # "), std::string::npos) << c.what;
        EXPECT_NE(log.find("\"amovares.sum\" could not be written whole (" + c.reason + ")"),
                  std::string::npos)
            << c.what;
        EXPECT_EQ(get("out.txt"), "kept\n") << c.what;
        if (!c.before.empty()) {
            EXPECT_TRUE(get("amovares.sum") == c.after) << c.what;
        }
        EXPECT_TRUE(leftRunFiles().empty()) << c.what;
    }
    // With room for them, the same run writes the banner and its two rows.
    fs::remove_all(dir + "amovares.sum");
    EXPECT_EQ(finish(start({"dna_haplist.vxp", "out.txt", "1", "1", "run_silent"}, limit)), 0)
        << err;
    const std::vector<std::string> rows = split_lines(get("amovares.sum"));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[3].rfind("dna_haplist.res/dna_haplist.vxp\t1\t22\t", 0), 0u) << rows[3];
    EXPECT_EQ(rows[4].rfind("dna_haplist.res/dna_haplist.vxp\t1\t1\t21\t", 0), 0u) << rows[4];
}

// What a killed writer left of its last line, in the table and in a batch
// file, stays; the run's lines follow on a line of their own, and the run
// names each such file on standard error.
TEST_F(Pellistrad, KilledWritersFragmentsStayAndTheLinesFollowOnTheirOwn) {
    standardProject("POP_LEVEL MEAN_K\n");
    put("glbstreams.txt", "batch files\n_PAIRWISE_DIST_\n");
    const std::string banner =
        "\n\n" + std::string(67, '-') + "\nMorvelon batch run summary file\n";
    put("out.txt", "MEAN_K\t\n1.5\t\n2.25\t3");
    put("VCompdist.sum", banner + "\n0.1\t0.2\t0.");
    ASSERT_EQ(run("p.vxp out.txt 1 0"), 0) << err;
    EXPECT_EQ(get("out.txt"), "MEAN_K\t\n1.5\t\n2.25\t3\nNA\t\n");
    EXPECT_EQ(get("VCompdist.sum"), banner + "\n0.1\t0.2\t0.\n" + banner + "\n");
    EXPECT_NE(err.find("pellistrad: \"VCompdist.sum\" ended in an unfinished line of 10 bytes"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("pellistrad: \"out.txt\" ended in an unfinished line of 6 bytes"),
              std::string::npos)
        << err;
    // The log says it of both, each before its WARNING, though the batch
    // file was opened before the log.
    const std::string log = get("p.res/Morvelon_log.txt");
    for (const std::string file : {"VCompdist.sum", "out.txt"}) {
        const size_t at = log.find("\t\"" + file + "\" ended in an unfinished line of ");
        ASSERT_NE(at, std::string::npos) << file << ":\n" << log;
        const size_t next = log.find('\n', at) + 1;
        const std::string report = log.substr(next, log.find('\n', next) - next);
        EXPECT_NE(report.find(" #[WARNING # "), std::string::npos) << file << ": " << report;
        EXPECT_NE(report.find(": an output file ended in an unfinished line"), std::string::npos)
            << file << ": " << report;
    }
}

// Three samples of RFLP data written with tab separators; s1 and s2 form
// group 1, s3 group 2.
const char* const kGroupedProject =
    "[Profile]\n"
    "Title=\"grouped\"\n"
    "NbSamples=3\n"
    "DataType=RFLP\n"
    "GenotypicData=0\n"
    "LocusSeparator=TAB\n"
    "MissingData='?'\n"
    "[Data]\n"
    "[[Samples]]\n"
    "SampleName=\"s1\"\n"
    "SampleSize=2\n"
    "SampleData={\n"
    "a 1 1\t0\t1\n"
    "b 1 1\t0\t0\n"
    "}\n"
    "SampleName=\"s2\"\n"
    "SampleSize=1\n"
    "SampleData={\n"
    "c 1 1\t1\t1\n"
    "}\n"
    "SampleName=\"s3\"\n"
    "SampleSize=2\n"
    "SampleData={\n"
    "d 2 0\t0\t1\n"
    "}\n"
    "[[Structure]]\n"
    "StructureName=\"two groups\"\n"
    "NbGroups=2\n"
    "Group={\"s1\" \"s2\"}\n"
    "Group={\"s3\"}\n";

// The group pass comes first, then the population pass, on one line whose
// columns follow the design: two groups, three samples, three pairs.
TEST_F(Pellistrad, GroupedProjectGivesGroupColumnsThenPopulationColumns) {
    standardProject("GROUP_LEVEL POP_LEVEL ALL_K MEAN_K PAIRWISE_FST\n");
    put("p.vxp", kGroupedProject);
    ASSERT_EQ(run("p.vxp out.txt 0 1"), 0) << err;
    EXPECT_EQ(get("out.txt"),
              "gr_K_1\tgr_K_2\tgr_mean_K\tgr_FST_2_1\tK_1\tK_2\tK_3\tmean_K\tFST_2_1\tFST_3_1\tFST_"
              "3_2\t\n"
              "NA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\t\n");
    const std::string log = get("p.res/Morvelon_log.txt");
    EXPECT_NE(log.find("Population 'Group1' : "), std::string::npos);
    EXPECT_LT(log.find("Population 'Group2' : "), log.find("Population 's1' : "));
    // The tab separators are removed once, and announced once to each stream.
    const std::string doc = get("p.res/p.htm");
    EXPECT_EQ(test_support::LogCapture::count_in(
                  doc, "Warning: The locus separator has been removed\n-------\n"),
              1);
    EXPECT_EQ(
        test_support::LogCapture::count_in(log, "Warning: The locus separator has been removed\n"),
        1);
    EXPECT_NE(doc.find("\tNbSamples      =  3\n\tDataType       =  RFLP\n\tGenotypicData  =  0\n"),
              std::string::npos);
    // Only the result document, its pages and the log stay behind.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir + "p.res"))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".Morvelon_logs", "Morvelon_log.txt", "p.htm", "p.js",
                                              "p_main.htm", "p_tree.htm"}));
}

// Lower-case sequences are the same sequences: same haplotypes, sites and
// distances. Sample 1: ACGT once, ACGA twice; one site differs, so K = 2,
// S = 1, H = 3/2 (1 - 1/9 - 4/9) = 2/3, Pi = 2 differing pairs of 3 = 2/3.
// Sample 2: ACGA and ACCA once each: K = 2, S = 1, H = 1, Pi = 1.
TEST_F(Pellistrad, LowerCaseSequencesGiveTheSameStatistics) {
    auto project = [](bool lower) {
        std::string a = "ACGT", b = "ACGA", c = "ACCA";
        if (lower)
            for (std::string* t : {&a, &b, &c})
                std::transform(t->begin(), t->end(), t->begin(), ::tolower);
        return "[Profile]\n Title=\"case\"\n NbSamples=2\n DataType=DNA\n GenotypicData=0\n"
               " LocusSeparator=NONE\n MissingData='?'\n[Data]\n [[Samples]]\n"
               "  SampleName=\"s1\"\n  SampleSize=3\n  SampleData={\n   h1 1 " +
               a + "\n   h2 2 " + b +
               "\n  }\n  SampleName=\"s2\"\n  SampleSize=2\n  SampleData={\n   h3 1 " + b +
               "\n   h4 1 " + c + "\n  }\n";
    };
    // Keys absent from the settings file read as 0: the weights are given.
    put("vxl_run.vxs",
        "TaskNumber=3\nComputeTheta=0\nDeletionWeight=1\nTransitionWeight=1\nTranversionWeight=1\n"
        "AllowedLevelOfMissingData=0.05\n");
    put("ssdefs.txt", "POP_LEVEL ALL_K ALL_H ALL_S TOT_S ALL_PI\n");
    put("up.vxp", project(false));
    put("low.vxp", project(true));
    ASSERT_EQ(run("up.vxp up.txt 0 1"), 0) << err;
    ASSERT_EQ(run("low.vxp low.txt 0 1"), 0) << err;
    const std::string expected =
        "K_1\tK_2\tH_1\tH_2\tS_1\tS_2\ttot_S\tPi_1\tPi_2\t\n"
        "2\t2\t0.666667\t1\t1\t1\t2\t0.666667\t1\t\n";
    EXPECT_EQ(get("up.txt"), expected);
    EXPECT_EQ(get("low.txt"), expected);
}

// The default limit of missing data is 5 %, written as "0.050000" by the
// settings writer. A site with one '?' among 20 copies is missing in exactly
// 1/20 of them, at the limit, so it stays usable:
//   ACG x10, GCT x9, ?CT x1: sites 1 and 3 both segregate, S = 2.
TEST_F(Pellistrad, SiteMissingAtTheDefaultLimitIsCounted) {
    settings written;
    written.TaskNumber = 3;  // standard indices and molecular diversity
    my_string name((dir + "vxl_run.vxs").c_str());
    written.print_settings(name);
    ASSERT_NE(get("vxl_run.vxs").find("\nAllowedLevelOfMissingData=0.050000\n"), std::string::npos);
    put("ssdefs.txt", "POP_LEVEL ALL_S\n");
    put("m.vxp",
        "[Profile]\n Title=\"limit\"\n NbSamples=1\n DataType=DNA\n GenotypicData=0\n"
        " LocusSeparator=NONE\n MissingData='?'\n[Data]\n [[Samples]]\n"
        "  SampleName=\"s1\"\n  SampleSize=20\n  SampleData={\n"
        "   h1 10 ACG\n   h2 9 GCT\n   h3 1 ?CT\n  }\n");
    ASSERT_EQ(run("m.vxp out.txt 0 1"), 0) << err;
    EXPECT_EQ(get("out.txt"), "S_1\t\n2\t\n");
}

// The example with missing data asks for the distance matrices and the
// spanning networks: the document holds them for both samples. In Site A,
// a1 and a2 differ by one gap (weight 1), and a3 differs from a2 only where
// it is missing.
TEST_F(Pellistrad, ExampleWritesItsDistanceMatricesAndNetworks) {
    test_support::copy_example("dna_missing", dir);
    ASSERT_EQ(run("dna_missing.vxp out.txt 0 1 run_silent"), 0) << err;
    const std::string doc = get("dna_missing.res/dna_missing.htm");
    EXPECT_EQ(test_support::LogCapture::count_in(
                  doc, "Inter-haplotypic distance matrix (s.d. above diagonal):"),
              2);
    EXPECT_EQ(test_support::LogCapture::count_in(doc, "MINIMUM SPANNING TREE between"), 2);
    EXPECT_NE(doc.find("      a2  1.0000          0.0000\n"), std::string::npos);
    EXPECT_NE(doc.find("      a3  1.0000  0.0000        \n"), std::string::npos);
}

// A project that cannot be read gives no line, says which line of which
// file failed, and exits non-zero.
TEST_F(Pellistrad, BrokenProjectLeavesTheTableAlone) {
    struct Case {
        const char* what;
        std::string text;
        const char* logged;
    };
    std::string grouped = kGroupedProject;
    const Case cases[] = {
        {"unknown sample in a group", grouped.replace(grouped.find("{\"s3\"}"), 6, "{\"s4\"}"),
         "Sample \"s4\" defined in Group #2 on line 30 has not been defined"},
        // Line numbers are those of the file as written, comments and blank
        // lines included.
        {"the same after two comment lines", "# a project\n\n" + grouped,
         "Sample \"s4\" defined in Group #2 on line 32 has not been defined"},
        {"a line of text", "just some text\n",
         "Line #1 : \"just some text\" has no '=' and names no key of [Profile]"},
        {"an empty file", "", "[PROFILE] section not defined"},
    };
    for (const Case& c : cases) {
        standardProject("POP_LEVEL MEAN_K\n");
        put("p.vxp", c.text);
        put("out.txt", "kept\n");
        EXPECT_NE(run("p.vxp out.txt 1 1"), 0) << c.what;
        EXPECT_EQ(split_lines(err).size(), 1u) << c.what << ": " << err;
        EXPECT_EQ(get("out.txt"), "kept\n") << c.what;
        EXPECT_NE(get("p.res/Morvelon_log.txt").find(c.logged), std::string::npos)
            << c.what << "\n"
            << get("p.res/Morvelon_log.txt");
    }
    // A folder is not a project either.
    fs::create_directories(dir + "d.vxp");
    EXPECT_NE(run("d.vxp out.txt 1 1"), 0);
    EXPECT_EQ(get("out.txt"), "kept\n");
}

// Appended XML runs continue the document; one that does not end with its
// root element starts afresh instead of being written at a wrong place.
TEST_F(Pellistrad, XmlDocumentIsContinuedOnlyWhenWhole) {
    standardProject("POP_LEVEL MEAN_K\n");
    put("vxl_run.vxs", "TaskNumber=0\nXMLOutput=1\n");
    ASSERT_EQ(run("p.vxp out.txt 0 0"), 0) << err;
    ASSERT_EQ(run("p.vxp out.txt 1 0"), 0) << err;
    std::string doc = get("p.res/p.xml");
    ASSERT_EQ(doc.rfind("<?xml", 0), 0u);
    EXPECT_EQ(test_support::LogCapture::count_in(doc, "<?xml version"), 1);
    EXPECT_EQ(test_support::LogCapture::count_in(doc, "</Morvelon>"), 1);
    EXPECT_EQ(test_support::LogCapture::count_in(doc, "RUN NUMBER 1"), 2);
    EXPECT_EQ(doc.substr(doc.size() - 13), "</Morvelon>\n\n");

    for (const char* broken :
         {"", "x", "<?xml version=\"1.0\"?>\n<Morvelon>\n<data>\nhalf a run"}) {
        put("p.res/p.xml", broken);
        ASSERT_EQ(run("p.vxp out.txt 1 0"), 0) << err;
        doc = get("p.res/p.xml");
        EXPECT_EQ(doc.rfind("<?xml version=\"1.0\"", 0), 0u) << broken;
        EXPECT_EQ(doc.find("half a run"), std::string::npos) << broken;
        EXPECT_EQ(doc.substr(doc.size() - 13), "</Morvelon>\n\n") << broken;
    }
}

// Links planted in the result folder are replaced, never written through.
TEST_F(Pellistrad, ResultFilesAreNotWrittenThroughLinks) {
    standardProject("POP_LEVEL MEAN_K\n");
    put("victim.txt", "keep me\n");
    fs::create_directories(dir + "p.res");
    for (const char* name : {"Morvelon_log.txt", "p.htm", "p.js", "p_main.htm", "p_tree.htm"})
        fs::create_symlink(dir + "victim.txt", dir + "p.res/" + name);
    ASSERT_EQ(run("p.vxp out.txt 0 0"), 0) << err;
    EXPECT_EQ(get("victim.txt"), "keep me\n");
    for (const char* name : {"Morvelon_log.txt", "p.htm", "p.js", "p_main.htm", "p_tree.htm"}) {
        EXPECT_FALSE(fs::is_symlink(dir + "p.res/" + name)) << name;
        EXPECT_FALSE(get(std::string("p.res/") + name).empty()) << name;
    }
}

// Files named after EXTERN are read through their cleaned copies in the
// result folder, whatever folder the run is started from.
TEST_F(Pellistrad, ExternalFilesAreReadBesideTheProject) {
    standardProject("POP_LEVEL ALL_K\n");
    put("data/p.vxp",
        "[Profile]\nNbSamples=2\nDataType=DNA\nGenotypicData=0\nLocusSeparator=NONE\nMissingData='?"
        "'\n"
        "[Data]\n[[HaplotypeDefinition]]\nHaplListName=\"l\"\nHaplList=EXTERN \"list.txt\"\n"
        "[[DistanceMatrix]]\nMatrixName=\"m\"\nMatrixSize=2\nLabelPosition=COLUMN\nMatrixData="
        "EXTERN \"sub/m.txt\"\n"
        "[[Samples]]\nSampleName=\"A\"\nSampleSize=2\nSampleData=EXTERN \"a.txt\"\n"
        "SampleName=\"B\"\nSampleSize=1\nSampleData={\nh2 1\n}\n");
    put("data/list.txt", "h1 ACGT\nh2 ACGA\n");
    put("data/sub/m.txt", "h1 0\nh2 1 0\n");
    put("data/a.txt", "h1 1\nh2 1\n");
    ASSERT_EQ(run("data/p.vxp out.txt 0 1"), 0) << err << get("data/p.res/Morvelon_log.txt");
    EXPECT_EQ(get("out.txt"), "K_1\tK_2\t\nNA\tNA\t\n");
    EXPECT_EQ(get("data/p.res/Morvelon_log.txt").find("cannot be open"), std::string::npos);
}

// A device or a pipe named after EXTERN is never read: it could be read
// forever.
TEST_F(Pellistrad, ExternalFilesMustBeRegularFiles) {
    standardProject("POP_LEVEL MEAN_K\n");
    ASSERT_EQ(mkfifo((dir + "pipe").c_str(), 0600), 0);
    for (const std::string& name :
         {std::string("/dev/urandom"), dir + "pipe", std::string("/dev")}) {
        put("p.vxp",
            "[Profile]\nNbSamples=1\nDataType=DNA\nGenotypicData=0\nLocusSeparator=NONE\n"
            "[Data]\n[[HaplotypeDefinition]]\nHaplList=EXTERN \"" +
                name + "\"\n");
        put("out.txt", "kept\n");
        EXPECT_NE(run("p.vxp out.txt 1 1"), 0) << name;
        EXPECT_EQ(get("out.txt"), "kept\n") << name;
        EXPECT_NE(get("p.res/Morvelon_log.txt").find("listed on line 8 cannot be open"),
                  std::string::npos)
            << name << "\n"
            << get("p.res/Morvelon_log.txt");
    }
    // Nor is a pipe given as the project.
    EXPECT_NE(run("pipe out.txt 1 1"), 0);
    EXPECT_EQ(get("out.txt"), "kept\n");
}

// Paths given on the command line are repeated escaped, on standard error
// and in the log: control bytes, DEL and bytes from 0x80 up as "\xhh", a
// backslash doubled.
TEST_F(Pellistrad, CommandLinePathsAreRepeatedEscaped) {
    standardProject("POP_LEVEL MEAN_K\n");
    const std::string raw = "a\\b\x01\x1b[31m\x7f\x80\xff";
    const std::string shown = "a\\\\b\\x01\\x1b[31m\\x7f\\x80\\xff";
    // A project the reader refuses: its log ends with the run's failure.
    put(raw + ".vxp", "[Profile]\nNbSamples=1\nDataType=DNA\n");
    // A table that ends in an unfinished line of 3 bytes: named on appending.
    put(raw + ".txt", "abc");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string told;  // on standard error
        std::string log;   // "" for none
        std::string logged;
    };
    const Case cases[] = {
        {"missing project",
         {"x" + raw + ".vxp", "out.txt"},
         1,
         "the project file could not be opened: \"x" + shown + ".vxp\"",
         "",
         ""},
        {"table in a missing folder",
         {"p.vxp", raw + "/out.txt"},
         1,
         "the output table's folder does not exist: \"" + shown + "/out.txt\"",
         "",
         ""},
        {"project refused",
         {raw + ".vxp", "out.txt"},
         1,
         "; see the log \"" + shown + ".res/Morvelon_log.txt\"",
         raw + ".res/Morvelon_log.txt",
         "Error during run of " + shown + ".vxp\n"},
        {"table that ended in an unfinished line",
         {"p.vxp", raw + ".txt", "1", "0"},
         0,
         "pellistrad: \"" + shown + ".txt\" ended in an unfinished line of 3 bytes",
         "p.res/Morvelon_log.txt",
         "\t\"" + shown + ".txt\" ended in an unfinished line of 3 bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(finish(start(c.args)), c.status) << c.what << "\n" << err;
        EXPECT_NE(err.find(c.told), std::string::npos) << c.what << "\n" << err;
        EXPECT_EQ(err.find_first_of("\x01\x1b\x7f\x80\xff"), std::string::npos) << c.what;
        if (c.log.empty()) continue;
        const std::string log = get(c.log);
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << "\n" << log;
        EXPECT_EQ(log.find_first_of("\x01\x1b\x7f\x80\xff"), std::string::npos) << c.what;
    }
}

// A sample's name in the log's heading of its analysis is escaped as in
// every other line: a backslash written in the name is doubled, so that it
// cannot be taken for an escaped byte.
TEST_F(Pellistrad, SampleNameInTheLogHeadingIsEscaped) {
    standardProject("POP_LEVEL MEAN_K\n");
    std::string project = test_support::minimal_project();
    const std::string name = "SampleName=\"s1\"";
    project.replace(project.find(name), name.size(), "SampleName=\"s\\x41\x1b\"");
    put("p.vxp", project);
    ASSERT_EQ(run("p.vxp out.txt 0 0"), 0) << err;
    const std::string log = get("p.res/Morvelon_log.txt");
    EXPECT_NE(log.find("\nPopulation 's\\\\x41\\x1b' : \n"), std::string::npos) << log;
    EXPECT_EQ(log.find("'s\\x41"), std::string::npos) << log;
}

// An external file that cannot be read is named by the path the run looked
// for it at (beside the project, not in the result folder), and the log
// says what stands there when it is no file.
TEST_F(Pellistrad, ExternalFilesNotReadAreNamedWhereLookedFor) {
    standardProject("POP_LEVEL MEAN_K\n");
    const std::string profile =
        "[Profile]\nNbSamples=1\nDataType=DNA\nGenotypicData=0\nLocusSeparator=NONE\n"
        "MissingData='?'\n[Data]\n";
    const std::string samples =  // SampleData on line 11
        profile + "[[Samples]]\nSampleName=\"A\"\nSampleSize=2\nSampleData=EXTERN \"%s\"\n";
    const std::string list = profile + "[[HaplotypeDefinition]]\nHaplList=EXTERN \"%s\"\n";
    const std::string mantel =  // DistMatMantel on line 19
        profile +
        "[[Samples]]\nSampleName=\"A\"\nSampleSize=2\nSampleData={\na 2 ACGT\n}\n"
        "[[Mantel]]\nMatrixSize=3\nMatrixNumber=2\nYMatrix=\"fst\"\nYMatrixLabels={\"A\" \"B\" "
        "\"C\"}\n"
        "DistMatMantel=EXTERN \"%s\"\n";
    struct Case {
        const char* what;
        std::string project;  // %s: the name written
        const char* name;
        const char* stands;  // at sub/<name>: "" nothing, "folder" or "pipe"
        std::string logged;
    };
    const Case cases[] = {
        {"missing sample file", samples, "sd.txt", "",
         "External file \"sub/sd.txt\" listed on line 11 cannot be open. Check that it exists"},
        {"sample file a folder", samples, "sd.txt", "folder",
         "External file \"sub/sd.txt\" listed on line 11 cannot be open: it is a folder"},
        {"sample file a pipe", samples, "sd.txt", "pipe",
         "External file \"sub/sd.txt\" listed on line 11 cannot be open: it is a pipe"},
        {"sample file a device", samples, "/dev/null", "",
         "External file \"/dev/null\" listed on line 11 cannot be open: it is a device"},
        {"haplotype list a folder", list, "hl.txt", "folder",
         "External file \"sub/hl.txt\" listed on line 9 cannot be open: it is a folder"},
        {"haplotype list a pipe", list, "hl.txt", "pipe",
         "External file \"sub/hl.txt\" listed on line 9 cannot be open: it is a pipe"},
        {"missing Mantel matrix", mantel, "km.txt", "",
         "External file \"sub/km.txt\" listed on line 19 cannot be open. Check that it exists"},
        {"Mantel matrix a folder", mantel, "km.txt", "folder",
         "External file \"sub/km.txt\" listed on line 19 cannot be open: it is a folder"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir + "sub");
        fs::create_directories(dir + "sub");
        const std::string at = dir + "sub/" + c.name;
        if (std::string(c.stands) == "folder") fs::create_directory(at);
        if (std::string(c.stands) == "pipe") {
            ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
        }
        std::string project = c.project;
        project.replace(project.find("%s"), 2, c.name);
        put("sub/p.vxp", project);
        EXPECT_NE(run("sub/p.vxp out.txt 1 1"), 0) << c.what;
        const std::string log = get("sub/p.res/Morvelon_log.txt");
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << "\n" << log;
        EXPECT_EQ(log.find("p.res/" + std::string(c.name)), std::string::npos) << c.what << "\n"
                                                                               << log;
    }
}

// A project line (once cleaned: blank runs as one blank) of up to 1001099
// characters is read whole; a longer line, a sequence of a megabase say, in
// the project or in a file it names, is refused naming the file, the line
// and the limit, never read cut. Two haplotypes whose long names differ
// only in their last letter: two haplotypes only when read whole.
TEST_F(Pellistrad, ProjectLinesUpToTheLimitAreReadWholeLongerOnesNamed) {
    const size_t limit = 1001099;
    const std::string name(limit - 6, 'n');  // "<name>C ACGT" is at the limit
    auto dna = [&](const std::string& title, const std::string& list) {
        return "[Profile]\nTitle=\"" + title +
               "\"\nNbSamples=1\nDataType=DNA\nGenotypicData=0\nLocusSeparator=NONE\n"
               "MissingData='?'\n[Data]\n[[HaplotypeDefinition]]\nHaplListName=\"l\"\n" +
               list + "[[Samples]]\nSampleName=\"s1\"\nSampleSize=2\nSampleData={\n" + name +
               "C 1\n" + name + "G 1\n}\n";
    };
    const std::string twoNames = name + "C ACGT\n" + name + "G ACGA\n";
    const std::string inside = "HaplList={\n" + twoNames + "}\n";
    const std::string outside = "HaplList=EXTERN \"h.txt\"\n";
    struct Case {
        const char* what;
        std::string project, external;  // external: h.txt, when not empty
        std::string logged;             // the log's line naming the file; empty: read
        std::string where;              // what standard error says of the place
    };
    const std::string more = ": 1001100 characters, more than the 1001099 a line may have.";
    const std::string sequence(limit - 2, 'A');  // with "h1 " one past the limit
    const Case cases[] = {
        {"lines at the limit", dna("t", inside), "", "", ""},
        {"blanks that cleaning joins",
         dna("t", "HaplList={\n" + name + "C \t\t ACGT\n" + name + "G\t ACGA\n}\n"), "", "", ""},
        {"an external list at the limit", dna("t", outside), twoNames, "", ""},
        {"a title one past it", dna(std::string(limit - 7, 'T'), inside), "",
         "\tProject file \"p.vxp\", line 2" + more, "file \"p.vxp\", line 2"},
        {"a sequence one past it", dna("t", "HaplList={\nh1 " + sequence + "\n}\n"), "",
         "\tProject file \"p.vxp\", line 12" + more, "file \"p.vxp\", line 12"},
        {"an external list one past it", dna("t", outside), "h2 ACGT\nh1 " + sequence + "\n",
         "\tExternal file \"h.txt\", line 2" + more, "file \"h.txt\", line 2"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        put("ssdefs.txt", "POP_LEVEL MEAN_K\n");
        put("vxl_run.vxs", "TaskNumber=1\n");
        put("p.vxp", c.project);
        if (!c.external.empty()) put("h.txt", c.external);
        const int status = run("p.vxp out.txt 1 0");
        const std::string log = get("p.res/Morvelon_log.txt");
        if (c.logged.empty()) {
            EXPECT_EQ(status, 0) << c.what << ": " << err;
            EXPECT_EQ(get("out.txt"), "2\t\n") << c.what;
            continue;
        }
        EXPECT_NE(status, 0) << c.what;
        EXPECT_EQ(err,
                  "pellistrad: the project could not be analysed: line of project file longer "
                  "than 1001099 characters (" +
                      c.where + "); see the log \"p.res/Morvelon_log.txt\"\n")
            << c.what;
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << ":\n" << log.substr(0, 2000);
        EXPECT_FALSE(exists("out.txt")) << c.what;
    }
}

// Inputs of the working directory that exist but cannot be read (a fifo,
// which would hold the run until someone writes to it, or a folder) are
// refused at once, naming the file and the reason, as the settings file is;
// the table is left alone. Started through a real shell under a timeout,
// so that a run that waits fails the test.
TEST_F(Pellistrad, InputsThatCannotBeReadAreRefusedAtOnce) {
    struct Case {
        const char* file;
        bool fifo;  // else a folder
        const char* err;
    };
    const Case cases[] = {
        {"ssdefs.txt", true,
         "pellistrad: \"ssdefs.txt\" in the working directory could not be read (Invalid "
         "argument)\n"},
        {"ssdefs.txt", false,
         "pellistrad: \"ssdefs.txt\" in the working directory could not be read (Is a "
         "directory)\n"},
        {"glbstreams.txt", true,
         "pellistrad: \"glbstreams.txt\" in the working directory could not be read (Invalid "
         "argument)\n"},
        {"glbstreams.txt", false,
         "pellistrad: \"glbstreams.txt\" in the working directory could not be read (Is a "
         "directory)\n"},
        {"vxl_run.vxs", true,
         "pellistrad: the settings file \"vxl_run.vxs\" could not be read (Invalid argument)\n"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        standardProject("POP_LEVEL MEAN_K\n");
        put("out.txt", "kept\n");
        fs::remove(dir + c.file);
        if (c.fifo) {
            ASSERT_EQ(::mkfifo((dir + c.file).c_str(), 0600), 0);
        } else {
            fs::create_directory(dir + c.file);
        }
        const std::string cmd = "cd '" + dir + "' && exec timeout -s KILL 60 '" + binary +
                                "' p.vxp out.txt 1 1 >'" + base + "/stdout' 2>'" + base +
                                "/stderr'";
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.file;
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.file << (c.fifo ? " fifo" : " folder");
        EXPECT_EQ(test_support::read_file(base + "/stderr"), c.err) << c.file;
        EXPECT_EQ(get("out.txt"), "kept\n") << c.file;
    }
}

// Settings that cannot be used (a folder, a fifo, a device, none at all),
// and a project that cannot be opened, refuse the run before it writes
// anything: no result folder or log, no banner in the batch files switched
// on (one there before stays byte for byte, one absent stays absent), the
// table as it was. /dev/null is a device like any other: never read as
// empty settings. Through a real shell under a timeout, so that a run that
// waits on the fifo fails the test.
TEST_F(Pellistrad, UnusableSettingsAreRefusedBeforeAnyWork) {
    const std::string here = fs::canonical(dir).string();
    struct Case {
        const char* what;
        const char* project;   // run as given
        const char* settings;  // vxl_run.vxs is a "folder", "fifo", "device" or "missing"
        std::string err;
    };
    const Case cases[] = {
        {"settings are a folder", "p.vxp", "folder",
         std::string("the settings file \"vxl_run.vxs\" could not be read (") +
             std::strerror(EISDIR) + ")"},
        {"settings are a fifo", "p.vxp", "fifo",
         std::string("the settings file \"vxl_run.vxs\" could not be read (") +
             std::strerror(EINVAL) + ")"},
        {"settings are /dev/null", "p.vxp", "device",
         std::string("the settings file \"vxl_run.vxs\" could not be read (") +
             std::strerror(EINVAL) + ")"},
        {"settings are missing", "p.vxp", "missing",
         "the settings file \"vxl_run.vxs\" was not found (looked for \"" + here +
             "/vxl_run.vxs\")"},
        {"project is missing", "q.vxp", "file",
         std::string("the project file could not be opened: \"q.vxp\" (") + std::strerror(ENOENT) +
             ")"},
    };
    const std::string rows = "rows of earlier runs\n";
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        standardProject("POP_LEVEL MEAN_K\n");
        put("glbstreams.txt", "batch files\n_GENE_DIVERSITY_ _AMOVA_RES_\n");
        put("gen_div.sum", rows);
        put("out.txt", "kept\n");
        const std::string settings = c.settings;
        if (settings != "file") fs::remove(dir + "vxl_run.vxs");
        if (settings == "folder") fs::create_directory(dir + "vxl_run.vxs");
        if (settings == "fifo") {
            ASSERT_EQ(::mkfifo((dir + "vxl_run.vxs").c_str(), 0600), 0);
        }
        if (settings == "device") fs::create_symlink("/dev/null", dir + "vxl_run.vxs");
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        if (std::string(c.project) == "q.vxp") names.push_back("vxl_pro.txt");  // says "error"
        std::sort(names.begin(), names.end());
        const std::string cmd = "cd '" + dir + "' && exec timeout -s KILL 60 '" + binary + "' " +
                                c.project + " out.txt 1 1 >'" + base + "/stdout' 2>'" + base +
                                "/stderr'";
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.what;
        EXPECT_EQ(test_support::read_file(base + "/stderr"), "pellistrad: " + c.err + "\n")
            << c.what;
        // Nothing made in the working directory.
        std::vector<std::string> after;
        for (const auto& e : fs::directory_iterator(dir)) after.push_back(e.path().filename());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, names) << c.what;
        EXPECT_EQ(get("gen_div.sum"), rows) << c.what;
        EXPECT_FALSE(exists("amovares.sum")) << c.what;
        EXPECT_EQ(get("out.txt"), "kept\n") << c.what;
        EXPECT_TRUE(leftRunFiles().empty()) << c.what;
    }
    // The same run with its settings in place writes its banners.
    fs::remove(dir + "vxl_run.vxs");
    put("vxl_run.vxs", "TaskNumber=0\n");
    ASSERT_EQ(run("p.vxp out.txt 1 1"), 0) << err;
    EXPECT_NE(get("gen_div.sum"), rows);
    EXPECT_EQ(get("amovares.sum"), "\nAMOVA computations ...\nfile_name\n");
}

// Many pipelines append to one table at once: every line must arrive whole.
TEST_F(Pellistrad, ConcurrentAppendsKeepEveryLine) {
    std::string defs = "POP_LEVEL\n";
    for (const char* k : {"MEAN_K", "SD_K", "TOT_K", "MEAN_H", "SD_H", "TOT_H"})
        defs += std::string(k) + "\n";
    standardProject(defs);
    const int n = 50;
    std::vector<pid_t> pids;
    std::string bin = PELLISTRAD_BINARY;
    const std::string start = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    for (int i = 0; i < n; ++i) {
        char* argv[] = {const_cast<char*>(bin.c_str()),
                        const_cast<char*>("p.vxp"),
                        const_cast<char*>("out.txt"),
                        const_cast<char*>("1"),
                        const_cast<char*>("0"),
                        const_cast<char*>("run_silent"),
                        nullptr};
        pid_t pid;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        pids.push_back(pid);
    }
    int failures = 0;
    for (pid_t p : pids) {
        int st = 0;
        waitpid(p, &st, 0);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) ++failures;
    }
    ASSERT_EQ(chdir(start.c_str()), 0);
    EXPECT_EQ(failures, 0);
    std::vector<std::string> l = split_lines(get("out.txt"));
    ASSERT_EQ(l.size(), static_cast<size_t>(n));
    for (const std::string& line : l) EXPECT_EQ(line, "NA\tNA\tNA\tNA\tNA\tNA\t");
    EXPECT_TRUE(leftRunFiles().empty());
    // Every run read its own cleaned copy and removed only that one. Runs
    // that went at once each took a log of their own: Morvelon_log.txt, then
    // Morvelon_log_2.txt, ..., each the first that no live run held.
    std::vector<std::string> left, logs;
    for (const auto& e : fs::directory_iterator(dir + "p.res")) {
        const std::string name = e.path().filename().string();
        (name.rfind("Morvelon_log", 0) == 0 ? logs : left).push_back(name);
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".Morvelon_logs", "p.htm", "p.js", "p_main.htm",
                                              "p_tree.htm"}));
    ASSERT_GE(logs.size(), 1u);
    ASSERT_LE(logs.size(), static_cast<size_t>(n));
    for (size_t k = 1; k <= logs.size(); ++k) {
        const std::string name =
            k == 1 ? "Morvelon_log.txt" : "Morvelon_log_" + std::to_string(k) + ".txt";
        ASSERT_NE(std::find(logs.begin(), logs.end(), name), logs.end()) << name;
        // Each is the whole log of one run, in whole lines: one report a
        // line, one seed record, and its ending last.
        const std::vector<std::string> lines = split_lines(get("p.res/" + name));
        ASSERT_FALSE(lines.empty()) << name;
        EXPECT_EQ(lines.back(), "Successful run of p.vxp") << name;
        int seeds = 0, endings = 0;
        for (const std::string& line : lines) {
            seeds += line.rfind("Random number generator initialized with lidum=", 0) == 0;
            endings += line.find("run of p.vxp") != std::string::npos;
            const size_t first = line.find(" #[");
            if (first == std::string::npos) continue;
            EXPECT_EQ(line.find(" #[", first + 1), std::string::npos) << line;
        }
        EXPECT_EQ(seeds, 1) << name;
        EXPECT_EQ(endings, 1) << name;
    }
}

// A run that finds the table locked by another waits for it, then appends
// its line whole.
TEST_F(Pellistrad, RunWaitsForTheTableLockThenAppends) {
    standardProject("POP_LEVEL MEAN_K\n");
    put("out.txt", "old\n");
    const int lock = test_support::hold_write_lock(dir + "out.txt");
    const pid_t pid = start({"p.vxp", "out.txt", "1", "0"});
    ASSERT_TRUE(test_support::waits_for_lock(pid));
    EXPECT_EQ(get("out.txt"), "old\n");
    ::close(lock);
    EXPECT_EQ(finish(pid), 0) << err;
    EXPECT_EQ(get("out.txt"), "old\nNA\t\n");
}

// Runs that each write a header and their line at the same time: every
// header is followed by its own line, never by another header.
TEST_F(Pellistrad, HeaderAndLineStayTogether) {
    standardProject("POP_LEVEL MEAN_K SD_K\n");
    std::vector<pid_t> pids;
    for (int i = 0; i < 20; ++i) pids.push_back(start({"p.vxp", "out.txt", "1", "1"}));
    for (pid_t p : pids) EXPECT_EQ(finish(p), 0) << err;
    const std::vector<std::string> l = split_lines(get("out.txt"));
    ASSERT_EQ(l.size(), 40u);
    for (size_t i = 0; i < l.size(); i += 2) {
        EXPECT_EQ(l[i], "mean_K\tsd_K\t") << i;
        EXPECT_EQ(l[i + 1], "NA\tNA\t") << i;
    }
}

// A full disk, as a file-size limit just past the table's length makes it:
// a few bytes of the line go through, then the write fails. The run must
// end with status 1 (not the limit's signal), say so, and leave the table
// byte for byte as it was, so that the next run's line does not start in
// the middle of a line.
TEST_F(Pellistrad, FullDiskLeavesTheTableAsItWas) {
    standardProject("POP_LEVEL MEAN_K SD_K\n");
    std::string old;
    while (old.size() < 64 * 1024) old += "1\t2\t\n";
    put("out.txt", old);
    const long long limit = static_cast<long long>(old.size()) + 3;
    EXPECT_EQ(finish(start({"p.vxp", "out.txt", "1", "1"}, limit)), 1) << err;
    EXPECT_EQ(split_lines(err).size(), 1u) << err;
    EXPECT_NE(err.find("could not take the line"), std::string::npos) << err;
    EXPECT_TRUE(get("out.txt") == old);
    ASSERT_EQ(run("p.vxp out.txt 1 0"), 0) << err;
    EXPECT_TRUE(get("out.txt") == old + "NA\tNA\t\n");
}

// Tables that can never take the line are refused with one line on the
// error stream and status 1; a folder and an empty name before the work.
TEST_F(Pellistrad, TablesThatCannotTakeALineAreRefused) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string says;  // the line's start, up to its end where it names the table
        bool worked;       // the project was analysed before the refusal
    };
    const std::string noReader = std::string(
                                     "nothing reads the pipe named as the output table: "
                                     "\"fifo\" (") +
                                 std::strerror(ENXIO) + ")\n";
    const Case cases[] = {
        {"a pipe nothing reads", {"p.vxp", "fifo", "1", "1"}, noReader, true},
        {"the same, rewriting", {"p.vxp", "fifo", "0", "1"}, noReader, true},
        {"a folder",
         {"p.vxp", "folder", "1", "0"},
         "the output table is a folder: \"folder\"\n",
         false},
        {"a missing folder",
         {"p.vxp", "nodir/t.txt", "0", "1"},
         std::string("the output table's folder does not exist: \"nodir/t.txt\" (") +
             std::strerror(ENOENT) + ")\n",
         false},
        {"a file as its folder",
         {"p.vxp", "p.vxp/t.txt", "1", "0"},
         std::string("the output table's folder does not exist: \"p.vxp/t.txt\" (") +
             std::strerror(ENOTDIR) + ")\n",
         false},
        {"an empty name", {"p.vxp", "", "1", "0"}, "the output table name is empty", false},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir + "folder");
        standardProject("POP_LEVEL MEAN_K\n");
        ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0600), 0);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(finish(start(c.args)), 1) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60)) << c.what;
        EXPECT_EQ(err.rfind("pellistrad: " + c.says, 0), 0u) << c.what << ": " << err;
        EXPECT_EQ(exists("p.res"), c.worked) << c.what;
        EXPECT_FALSE(exists("nodir")) << c.what;
        EXPECT_TRUE(fs::is_empty(dir + "folder")) << c.what;
        EXPECT_TRUE(leftRunFiles().empty()) << c.what;
    }
    // The empty name is a usage error: the usage text follows the reason.
    EXPECT_NE(err.find("\n  Usage:\n"), std::string::npos) << err;
    EXPECT_EQ(out, "");
}

// The log of a project ends with the run's outcome, known only once the
// table took the line or did not: "Successful run of" only when the exit
// status is 0, else the failure, as standard error tells it, and "Error
// during run of". A run out of memory says so, and is no internal error:
// 1500 sequences of 2000 random sites, whose distances alone (1500 * 1500
// doubles, 18 MB) do not fit under an address-space limit of 16 MB.
TEST_F(Pellistrad, LogEndsWithTheRunsOutcome) {
    std::string full;
    while (full.size() < 64 * 1024) full += "1\t2\t\n";
    const std::string tooLarge = std::string(
                                     "the output table could not take the line and was "
                                     "left as it was: \"out.txt\" (") +
                                 std::strerror(EFBIG) + ")";
    std::string large =
        "[Profile]\n  Title=\"large\"\n  NbSamples=1\n  DataType=DNA\n  GenotypicData=0\n"
        "  LocusSeparator=NONE\n  MissingData='?'\n[Data]\n  [[Samples]]\n"
        "    SampleName=\"s1\"\n    SampleSize=1500\n    SampleData={\n";
    test_support::SeededDraw draw{1};
    for (int i = 0; i < 1500; ++i) {
        large += "      h" + std::to_string(i) + " 1 ";
        for (int site = 0; site < 2000; ++site) large += "ACGT"[draw(4)];
        large += '\n';
    }
    large += "    }\n";
    struct Case {
        const char* what;
        bool large;             // the large project, its distances computed
        std::string table;      // the table before the run
        long long fileLimit;    // bytes, 0 for none
        long long memoryLimit;  // bytes of address space, 0 for none
        int status;
        std::string says;  // the start of standard error
    };
    const Case cases[] = {
        {"a run that succeeds", false, "", 0, 0, 0, ""},
        {"a table at its size limit", false, full, static_cast<long long>(full.size()) + 3, 0, 1,
         tooLarge},
        {"out of memory", true, "", 0, 16LL << 20, 1, "out of memory"},
    };
    for (const Case& c : cases) {
#if defined(__SANITIZE_ADDRESS__) || defined(__i386__)
        if (c.memoryLimit > 0) continue;  // the sanitizers' or the emulator's mappings
#endif
        fs::remove_all(dir);
        fs::create_directories(dir);
        standardProject("POP_LEVEL MEAN_K\n");
        if (c.large) {
            put("p.vxp", large);
            put("vxl_run.vxs", "TaskNumber=1\n");
        }
        if (!c.table.empty()) put("out.txt", c.table);
        EXPECT_EQ(finish(start({"p.vxp", "out.txt", "1", "0"}, c.fileLimit, c.memoryLimit)),
                  c.status)
            << c.what << ": " << err;
        EXPECT_EQ(err.rfind("pellistrad: " + c.says, 0), 0u) << c.what << ": " << err;
        EXPECT_EQ(get("out.txt"), c.status == 0 ? "NA\t\n" : c.table) << c.what;
        const std::string log = get("p.res/Morvelon_log.txt");
        const std::vector<std::string> lines = split_lines(log);
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_EQ(lines.back(),
                  c.status == 0 ? "Successful run of p.vxp" : "Error during run of p.vxp")
            << c.what << ":\n"
            << log;
        EXPECT_EQ(log.find("Successful run"), c.status == 0 ? log.size() - 24 : std::string::npos)
            << c.what << ":\n"
            << log;
        if (c.status != 0) {
            // Why, as standard error says it, or as the ERROR that ended the analysis.
            const std::string why = c.memoryLimit > 0 ? ": not enough memory\n" : "\t" + c.says;
            EXPECT_NE(log.find(why), std::string::npos) << c.what << ":\n" << log;
        }
        EXPECT_TRUE(leftRunFiles().empty()) << c.what;
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__i386__)
    // Memory may run out at any step, reading the settings or the project
    // among them: at every limit below the least a run needs, down to where
    // the program cannot even start, the run says "out of memory", and so
    // does its log where it has one. 300 RFLP samples, nothing to analyse:
    // reading them is most of the run.
    std::string many =
        "[Profile]\n  Title=\"many\"\n  NbSamples=300\n  DataType=RFLP\n  GenotypicData=0\n"
        "  LocusSeparator=NONE\n  MissingData='?'\n[Data]\n  [[Samples]]\n";
    test_support::SeededDraw draw300{7};
    for (int i = 1; i <= 300; ++i) {
        many +=
            "    SampleName=\"s" + std::to_string(i) + "\"\n    SampleSize=10\n    SampleData={\n";
        for (int h = 0; h < 5; ++h) {
            many += "      h" + std::to_string(i) + "_" + std::to_string(h) + " 2 ";
            for (int site = 0; site < 40; ++site) many += "01"[draw300(2)];
            many += '\n';
        }
        many += "    }\n";
    }
    const long long step = 64 << 10;
    auto runAt = [&](long long limit) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        standardProject("POP_LEVEL MEAN_K\n");
        put("p.vxp", many);
        return finish(start({"p.vxp", "out.txt", "1", "0"}, 0, limit));
    };
    long long low = 1 << 20, high = 256LL << 20;  // fails, succeeds
    ASSERT_EQ(runAt(high), 0) << err;
    while (high - low > step) {
        const long long mid = (low + high) / 2;
        (runAt(mid) == 0 ? high : low) = mid;
    }
    int readingFailed = 0;
    for (long long limit = high - step; limit > high - (6LL << 20); limit -= step) {
        const int status = runAt(limit);
        if (status == 0) continue;
        // Below some limit the system cannot load the program, or its C
        // library cannot start it: nothing of the run's own.
        const bool started = err.rfind("pellistrad: ", 0) == 0 || exists("p.res");
        if (!started) break;
        const std::string at = std::to_string(limit >> 10) + " KiB";
        EXPECT_EQ(status, 1) << at << ": " << err;
        EXPECT_EQ(err.rfind("pellistrad: out of memory", 0), 0u) << at << ": " << err;
        EXPECT_FALSE(exists("out.txt")) << at;
        const std::string log =
            exists("p.res/Morvelon_log.txt") ? get("p.res/Morvelon_log.txt") : "";
        if (log.empty()) continue;
        EXPECT_NE(log.find(": not enough memory\n"), std::string::npos) << at << ":\n" << log;
        const std::vector<std::string> lines = split_lines(log);
        EXPECT_EQ(lines.back(), "Error during run of p.vxp") << at << ":\n" << log;
        EXPECT_NE(err.find("; see the log \"p.res/Morvelon_log.txt\""), std::string::npos)
            << at << ": " << err;
        if (log.find("Error opening project") != std::string::npos) ++readingFailed;
    }
    EXPECT_GT(readingFailed, 0) << "no limit made the reading of the project fail";
#endif
}

// Memory that runs out while text is put into a batch file or the log fails
// the run as out of memory, however the stream took it: at every limit
// where the run fails it says so, the log (where it has one) ends with the
// ERROR and the failed run's line, and at every limit where it succeeds the
// batch files are those of a run without a limit. 200 diploid
// microsatellite samples of 3 individuals at 10 loci: the pairwise batch
// files take lines of some 200 KB to 350 KB.
TEST_F(Pellistrad, MemoryThatRunsOutInAWriteFailsTheRun) {
#if defined(__SANITIZE_ADDRESS__) || defined(__i386__)
    GTEST_SKIP() << "the sanitizers' or the emulator's mappings";
#else
    std::string project =
        "[Profile]\n  Title=\"micro\"\n  NbSamples=200\n  GenotypicData=1\n  GameticPhase=0\n"
        "  DataType=MICROSAT\n  LocusSeparator=WHITESPACE\n  MissingData='?'\n[Data]\n"
        "  [[Samples]]\n";
    test_support::SeededDraw draw{3};
    for (int s = 1; s <= 200; ++s) {
        project +=
            "    SampleName=\"s" + std::to_string(s) + "\"\n    SampleSize=3\n    SampleData={\n";
        for (int i = 1; i <= 3; ++i) {
            // Two lines: the name, its count and one allele per locus; the
            // other allele of each locus. Samples differ by their first.
            project += "      i" + std::to_string(s) + "_" + std::to_string(i) + " 1";
            for (int locus = 0; locus < 10; ++locus)
                project += " " + std::to_string(100 + 2 * draw(8) + 2 * (s % 3));
            project += "\n            ";
            for (int locus = 0; locus < 10; ++locus)
                project += " " + std::to_string(100 + 2 * draw(8));
            project += "\n";
        }
        project += "    }\n";
    }
    const char* const batchFiles[] = {"pairdist.sum", "FSTdist.sum",  "VCompdist.sum",
                                      "pairdiff.sum", "tau_uneq.sum", "coanst_c.sum",
                                      "slatkin.sum",  "NM_value.sum"};
    auto runAt = [&](long long limit) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        put("p.vxp", project);
        put("vxl_run.vxs", "TaskNumber=1027\nComputePairwiseFST=1\nPrintFstVals=1\n");
        put("glbstreams.txt", "batch files\n_PAIRWISE_DIST_\n");
        put("ssdefs.txt", "POP_LEVEL MEAN_K\n");
        return finish(start({"p.vxp", "out.txt", "1", "0"}, 0, limit));
    };
    ASSERT_EQ(runAt(0), 0) << err;
    std::vector<std::string> whole;
    for (const char* f : batchFiles) whole.push_back(get(f));
    ASSERT_GT(get("VCompdist.sum").size(), 200000u);
    const long long step = 64 << 10;
    long long low = 1 << 20, high = 256LL << 20;  // fails, succeeds
    ASSERT_EQ(runAt(high), 0) << err;
    while (high - low > step) {
        const long long mid = (low + high) / 2;
        (runAt(mid) == 0 ? high : low) = mid;
    }
    int fileNamed = 0;
    for (long long limit = high + (1LL << 20); limit > 0; limit -= step) {
        const std::string at = std::to_string(limit >> 10) + " KiB";
        const int status = runAt(limit);
        const std::string log =
            exists("p.res/Morvelon_log.txt") ? get("p.res/Morvelon_log.txt") : "";
        const std::vector<std::string> lines = split_lines(log);
        if (status == 0) {
            for (size_t i = 0; i < whole.size(); ++i)
                EXPECT_EQ(get(batchFiles[i]), whole[i]) << at << ": " << batchFiles[i];
            ASSERT_FALSE(lines.empty()) << at;
            EXPECT_EQ(lines.back(), "Successful run of p.vxp") << at;
            continue;
        }
        // Below some limit the system cannot load the program, or its C
        // library cannot start it: nothing of the run's own.
        if (err.rfind("pellistrad: ", 0) != 0 && !exists("p.res")) break;
        EXPECT_EQ(status, 1) << at << ": " << err;
        EXPECT_EQ(err.rfind("pellistrad: out of memory", 0), 0u) << at << ": " << err;
        EXPECT_FALSE(exists("out.txt")) << at;
        if (err.find("a result file could not be written whole: \"") != std::string::npos)
            ++fileNamed;
        if (log.empty()) continue;
        EXPECT_NE(log.find(": not enough memory\n"), std::string::npos) << at << ":\n" << log;
        EXPECT_EQ(lines.back(), "Error during run of p.vxp") << at << ":\n" << log;
        EXPECT_NE(err.find("; see the log \"p.res/Morvelon_log.txt\""), std::string::npos)
            << at << ": " << err;
    }
    EXPECT_GT(fileNamed, 0) << "no limit made a write of a batch file or the log fail";
#endif
}

// Standard output, a pipe and a pipe that is read take the table as before,
// in both modes.
TEST_F(Pellistrad, TableOnStandardOutputAndPipes) {
    standardProject("POP_LEVEL MEAN_K\n");
    const std::string bin = std::string("'") + PELLISTRAD_BINARY + "'";
    const std::string cmd =
        "cd '" + dir + "' && " + bin + " p.vxp /dev/stdout 1 1 | cat >a.txt && " + bin +
        " p.vxp /dev/stdout 0 1 | cat >b.txt && " + bin + " p.vxp /dev/stdout 0 1 >c.txt && " +
        bin + " p.vxp /dev/stdout 1 0 >>c.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(get("a.txt"), "mean_K\t\nNA\t\n");
    EXPECT_EQ(get("b.txt"), "mean_K\t\nNA\t\n");
    EXPECT_EQ(get("c.txt"), "mean_K\t\nNA\t\nNA\t\n");

    ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0600), 0);
    const int reader = ::open((dir + "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(run("p.vxp fifo 1 1"), 0) << err;
    ASSERT_EQ(run("p.vxp fifo 0 0"), 0) << err;
    char got[64] = {};
    EXPECT_GT(::read(reader, got, sizeof got - 1), 0);
    ::close(reader);
    EXPECT_EQ(std::string(got), "mean_K\t\nNA\t\nNA\t\n");
}

// With run_silent, the notice is no table data: where the table is standard
// output (named /dev/stdout or /dev/fd/1, or by the name of the file
// standard output goes to) it goes to the error stream, once per switch;
// elsewhere it stays on standard output.
TEST_F(Pellistrad, SilentNoticeStaysOutOfATableOnStandardOutput) {
    standardProject("POP_LEVEL MEAN_K\n");
    put("vxl_run.vxs", "TaskNumber=1\n");
    const std::string bin = std::string("'") + PELLISTRAD_BINARY + "'";
    const std::string o = "'" + base + "/stdout'", e = "'" + base + "/stderr'";
    // Two distinct haplotypes in the one sample.
    const std::string notice = "Running pellistrad in silent mode ...\n", table = "mean_K\t\n2\t\n";
    const struct {
        const char* what;
        std::string args;  // the rest of the command line, redirections included
        std::string out, err;
    } cases[] = {
        {"/dev/stdout into a pipe", "p.vxp /dev/stdout 0 1 run_silent 2>" + e + " | cat >" + o,
         table, notice},
        {"/dev/fd/1 into a file", "p.vxp /dev/fd/1 0 1 run_silent >" + o + " 2>" + e, table,
         notice},
        {"the file standard output goes to", "p.vxp " + o + " 1 1 run_silent >" + o + " 2>" + e,
         table, notice},
        {"two switches", "p.vxp /dev/stdout 0 1 run_silent RUN_SILENT >" + o + " 2>" + e, table,
         notice + notice},
        {"a table of its own", "p.vxp t.txt 0 1 run_silent >" + o + " 2>" + e, notice, ""},
    };
    for (const auto& c : cases) {
        const std::string cmd = "cd '" + dir + "' && " + bin + " " + c.args;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << c.what;
        EXPECT_EQ(test_support::read_file(base + "/stdout"), c.out) << c.what;
        EXPECT_EQ(test_support::read_file(base + "/stderr"), c.err) << c.what;
    }
    EXPECT_EQ(get("t.txt"), table);
}

// A reader of the table that goes away ("| head -1" leaves standard output
// a pipe without reader) makes the write fail like any other: status 1,
// one line on the error stream, no run file or working file left. Text
// other than the table (the notice) that finds no reader costs nothing.
TEST_F(Pellistrad, ReaderThatGoesAwayFailsTheRunCleanly) {
    standardProject("POP_LEVEL MEAN_K\n");
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"p.vxp", "/dev/stdout", "1", "1"}, 1},
        {{"p.vxp", "/dev/stdout", "0", "1", "run_silent"}, 1},
        {{"p.vxp", "t.txt", "1", "1", "run_silent"}, 0},
    };
    for (const auto& c : cases) {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        ::close(pipeEnds[0]);
        const std::string program = PELLISTRAD_BINARY, errPath = base + "/stderr";
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (chdir(dir.c_str()) != 0 || e < 0 || dup2(pipeEnds[1], 1) < 0 || dup2(e, 2) < 0)
                _exit(127);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        ::close(pipeEnds[1]);
        const std::string what = c.args[1] + (c.args.size() > 4 ? " silent" : "");
        EXPECT_EQ(finish(pid), c.status) << what << ": " << err;
        if (c.status != 0) {
            // After the notice, which goes there when the table is standard output.
            std::vector<std::string> lines = split_lines(err);
            if (!lines.empty() && lines[0] == "Running pellistrad in silent mode ...")
                lines.erase(lines.begin());
            ASSERT_EQ(lines.size(), 1u) << what << ": " << err;
            EXPECT_EQ(lines[0].rfind("pellistrad: the output table could not take the line", 0), 0u)
                << what << ": " << err;
        }
        EXPECT_TRUE(leftRunFiles().empty()) << what;
        for (const auto& e : fs::directory_iterator(dir + "p.res"))
            EXPECT_EQ(e.path().filename().string().find('@'), std::string::npos)
                << what << ": " << e.path();
    }
    EXPECT_EQ(get("t.txt"), "mean_K\t\nNA\t\n");
}

// Gene copies are counted in ints, also pooled over samples and groups:
// counts whose sum passes 2147483647 are refused as the project is read
// (two samples of 2147483647 and 3 copies crashed the AMOVA's group pass).
TEST_F(Pellistrad, CountsPastTheIntRangeAreRefused) {
    auto project = [](const std::string& profile, const std::string& samples) {
        return "[Profile]\n NbSamples=2\n DataType=STANDARD\n " + profile +
               "\n LocusSeparator=WHITESPACE\n MissingData='?'\n[Data]\n [[Samples]]\n" + samples +
               " [[Structure]]\n  StructureName=\"g\"\n  NbGroups=2\n  Group={\"s1\"}\n"
               "  Group={\"s2\"}\n";
    };
    auto sample = [](const char* name, const std::string& lines) {
        return std::string("  SampleName=\"") + name + "\"\n  SampleSize=3\n  SampleData={\n" +
               lines + "  }\n";
    };
    struct Case {
        const char* what;
        std::string text;
        bool refused;
        const char* past;  // the id whose count takes s1 past the limit
    };
    // A sample holds at most 2^29 - 1 = 536870911 gene copies.
    const Case cases[] = {
        {"2147483647 copies in a sample",
         project("GenotypicData=0",
                 sample("s1", "   a 2147483647 A B\n") + sample("s2", "   b 3 A A\n")),
         true, "a"},
        {"536870911 + 1 copies in one sample",
         project("GenotypicData=0",
                 sample("s1", "   a 536870911 A B\n   b 1 A A\n") + sample("s2", "   c 0 A A\n")),
         true, "b"},
        // 2^28 individuals carry 2^29 gene copies.
        {"268435456 diploid individuals",
         project("GenotypicData=1\n GameticPhase=1",
                 sample("s1", "   a 268435456 A B\n             A A\n") +
                     sample("s2", "   b 1 A A\n             A B\n")),
         true, "a"},
        {"536870910 + 1 copies fit",
         project("GenotypicData=0",
                 sample("s1", "   a 536870910 A B\n   b 1 A A\n") + sample("s2", "   b 1 A A\n")),
         false, nullptr},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        standardProject("GROUP_LEVEL POP_LEVEL MEAN_K\n");
        put("vxl_run.vxs", c.refused ? "TaskNumber=1536\n" : "TaskNumber=0\n");
        put("p.vxp", c.text);
        put("out.txt", "kept\n");
        const int rc = finish(start({"p.vxp", "out.txt", "1", "0"}));
        const std::string log = get("p.res/Morvelon_log.txt");
        if (!c.refused) {
            EXPECT_EQ(rc, 0) << c.what << ": " << err;
            EXPECT_EQ(get("out.txt"), "kept\nNA\tNA\t\n") << c.what;
            continue;
        }
        EXPECT_EQ(rc, 1) << c.what;
        EXPECT_EQ(split_lines(err).size(), 1u) << c.what << ": " << err;
        EXPECT_EQ(get("out.txt"), "kept\n") << c.what;
        EXPECT_NE(log.find(" : a sample holds more gene copies than a run holds (536870911)\n"),
                  std::string::npos)
            << c.what << "\n"
            << log;
        // The log names the sample, as the console does.
        EXPECT_NE(
            log.find("\tSample \"s1\": the counts up to \"" + std::string(c.past) + "\" on line "),
            std::string::npos)
            << c.what << "\n"
            << log;
    }
}

// The exact test of differentiation on three identical samples (every table
// with their margins is as probable as the observed one: P = 1), with chain
// lengths of every form: a count of 0 makes no step and shows no P value; a
// negative count and one past the int range are refused (and read as 0),
// never run or shown wrapped; e-notation is a count. (With equal batch
// estimates the global chain stops after its third batch of 10000.)
TEST_F(Pellistrad, CountsOfTheExactTestAsWrittenInTheSettings) {
    std::string samples;
    for (const char* name : {"s1", "s2", "s3"})
        samples += std::string("  SampleName=\"") + name +
                   "\"\n  SampleSize=3\n  SampleData={\n   a 2 A\n   b 1 B\n  }\n";
    const std::string project =
        "[Profile]\n NbSamples=3\n DataType=STANDARD\n GenotypicData=0\n"
        " LocusSeparator=WHITESPACE\n MissingData='?'\n[Data]\n [[Samples]]\n" +
        samples;
    const struct {
        const char* value;
        bool refused;
        const char* shown;  // "Exact P value = " followed by
    } cases[] = {
        {"100000", false, "1.00000 +- 0.00000  (30000 Markov steps done)"},
        {"1e5", false, "1.00000 +- 0.00000  (30000 Markov steps done)"},
        {"0", false, "not computed  (0 Markov steps done)"},
        {"-1", true, "not computed  (0 Markov steps done)"},
        {"2147483648", true, "not computed  (0 Markov steps done)"},
        {"4294967295", true, "not computed  (0 Markov steps done)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        fs::remove_all(dir);
        fs::create_directories(dir);
        put("ssdefs.txt", "POP_LEVEL MEAN_K\n");
        put("p.vxp", project);
        put("vxl_run.vxs", std::string("TaskNumber=8193\nXMLOutput=0\nPrintHistoPopDiff=1\n"
                                       "SignLevelPopDiff=0.05\nNumPermutPopDiff=") +
                               c.value + "\n");
        EXPECT_EQ(run("p.vxp out.txt 0 0"), 0) << err;
        const std::string doc = get("p.res/p.htm");
        const std::string log = get("p.res/Morvelon_log.txt");
        EXPECT_NE(doc.find(std::string("Exact P value = ") + c.shown), std::string::npos) << doc;
        EXPECT_EQ(doc.find("0.00000 +- 0.00000"), std::string::npos);
        EXPECT_EQ(doc.find("Markov chain length : -"), std::string::npos);
        EXPECT_EQ(log.find("from function \"settings::read_settings()\" : invalid value "
                           "assigned to keyword") != std::string::npos,
                  c.refused)
            << log;
    }
}

// An exception that leaves an analysis of the group pass (here: no memory
// for the AMOVA of 2 x 4e8 gene copies under a 1 GB address space) ends the
// run with an ERROR in the log, a line on the error stream and status 1,
// not with a signal from memory freed twice.
TEST_F(Pellistrad, ExceptionInTheGroupPassEndsTheRunWithAnError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__i386__)
    GTEST_SKIP() << "an address-space limit cannot hold the sanitizers' or the emulator's mappings";
#endif
    standardProject("GROUP_LEVEL POP_LEVEL MEAN_K\n");
    // The pairwise FST of the groups wants the 8e8 gene copies of their pair.
    put("vxl_run.vxs", "TaskNumber=1536\nComputePairwiseFST=1\n");
    put("p.vxp",
        "[Profile]\n NbSamples=2\n DataType=STANDARD\n GenotypicData=0\n"
        " LocusSeparator=WHITESPACE\n MissingData='?'\n[Data]\n [[Samples]]\n"
        "  SampleName=\"s1\"\n  SampleSize=400000000\n  SampleData={\n   a 400000000 A B\n  }\n"
        "  SampleName=\"s2\"\n  SampleSize=400000000\n  SampleData={\n   b 400000000 A A\n  }\n"
        " [[Structure]]\n  StructureName=\"g\"\n  NbGroups=2\n  Group={\"s1\"}\n"
        "  Group={\"s2\"}\n");
    put("out.txt", "kept\n");
    EXPECT_EQ(finish(start({"p.vxp", "out.txt", "1", "0"}, 0, 1LL << 30)), 1) << err;
    EXPECT_EQ(split_lines(err).size(), 1u) << err;
    EXPECT_EQ(get("out.txt"), "kept\n");
    const std::string log = get("p.res/Morvelon_log.txt");
    EXPECT_NE(log.find("from function \"Project::run()\" : not enough memory\n"), std::string::npos)
        << log;
    EXPECT_TRUE(leftRunFiles().empty());
}

// Two samples of four diploid individuals of unknown phase at two
// microsatellite loci, in one group.
const char* const kMicrosatPair =
    "[Profile]\n NbSamples=2\n GenotypicData=1\n GameticPhase=0\n DataType=MICROSAT\n"
    " LocusSeparator=WHITESPACE\n MissingData='?'\n[Data]\n [[Samples]]\n"
    "  SampleName=\"low\"\n  SampleSize=4\n  SampleData={\n"
    "   L1 1 152 98\n        154 98\n   L2 1 152 100\n        152 98\n"
    "   L3 1 156 98\n        154 102\n   L4 1 154 98\n        154 100\n  }\n"
    "  SampleName=\"high\"\n  SampleSize=4\n  SampleData={\n"
    "   H1 1 160 102\n        156 102\n   H2 1 158 104\n        160 102\n"
    "   H3 1 160 102\n        158 102\n   H4 1 156 100\n        160 104\n  }\n"
    " [[Structure]]\n  StructureName=\"g\"\n  NbGroups=1\n  Group={\"low\" \"high\"}\n";

// Six DNA sequences of twelve sites: a mismatch distribution whose sudden
// expansion can be fitted.
const char* const kDnaSample =
    "[Profile]\n NbSamples=1\n GenotypicData=0\n GameticPhase=1\n DataType=DNA\n"
    " LocusSeparator=NONE\n MissingData='?'\n[Data]\n [[Samples]]\n"
    "  SampleName=\"v\"\n  SampleSize=6\n  SampleData={\n   V1 2 ACCTGATTAGCA\n"
    "   V3 1 ACCTGGTTAGCA\n   V4 1 ACCTGATTCGCA\n   V5 1 ACGTGATTAGCA\n"
    "   V6 1 TCGTGATTCGCA\n  }\n";

// One locus on which every individual is homozygous for one allele.
const char* const kMonomorphic =
    "[Profile]\n NbSamples=1\n GenotypicData=1\n GameticPhase=0\n DataType=STANDARD\n"
    " LocusSeparator=WHITESPACE\n MissingData='?'\n[Data]\n [[Samples]]\n"
    "  SampleName=\"s\"\n  SampleSize=3\n  SampleData={\n"
    "   i1 1 A\n        A\n   i2 1 A\n        A\n   i3 1 A\n        A\n  }\n";

// Counts of the settings near 2147483647. A test runs k = trunc(sqrt(n))
// batches of n / k + 1 permutations: for n = 2147483647, k = 46340
// (46340^2 = 2147395600 <= n < 46341^2) and n / k + 1 = 46341 + 1, so
// 46340 * 46342 = 2147488280 permutations, past the int range. Such a
// count wrapped to -2147479016 ("every P value -0"); it is refused with
// the keyword message, as is a list of permuted values or replicates past
// the memory budget; a count the run can hold is shown as given. Every
// case runs in a moment: nothing loops 2^31 times.
TEST_F(Pellistrad, CountsNearTheIntRangeAreRefusedOrKept) {
    const std::string weights =
        "TransitionWeight=1.0\nTranversionWeight=1.0\nDeletionWeight=1.0\n"
        "InitialCondEMLD=2\nMaximumNumOfIterationsEM=1000\nEpsilonValue=0.0000001\n"
        "MarkovChainDememorisationStepsHW=1000\nMarkovChainDememorisationStepsLD=1000\n";
    struct Case {
        const char* key;
        const char* project;
        std::string settings;
        const char* logged;   // the refusal's line, or null when the count runs
        const char* message;  // the ERROR's text
        const char* shown;    // in the document when the count runs
    };
    const Case cases[] = {
        {"NumPermutationsFST", kMicrosatPair,
         "TaskNumber=1024\nComputePairwiseFST=1\nNumPermutationsFST=2147483647\n",
         "Pairwise FST test not run: NumPermutationsFST=2147483647 makes 2147488280 "
         "permutations in whole batches, more than 2147483647",
         "invalid value assigned to keyword", nullptr},
        {"NumPermutationsAMOVA", kMicrosatPair,
         "TaskNumber=512\nHaplAMOVA=1\nNumPermutationsAMOVA=2147483647\n",
         "AMOVA permutation tests not run: NumPermutationsAMOVA=2147483647 makes 2147488280 "
         "permutations in whole batches, more than 2147483647",
         "invalid value assigned to keyword", nullptr},
        // The first count whose batches pass the range: 2147441940 / 46340
        // = 46341 exactly, so again 46340 * 46342; one less gives
        // 46340 * 46341 = 2147441940, which fits, but its lists of permuted
        // values (8 bytes a value, level and list) pass 1 GiB.
        {"NumPermutationsAMOVA, locus by locus", kMicrosatPair,
         "TaskNumber=512\nLocByLocAMOVA=1\nNumPermutationsAMOVA=2147441940\n",
         "Locus-by-locus AMOVA permutation tests not run: NumPermutationsAMOVA=2147441940 makes "
         "2147488280 permutations in whole batches, more than 2147483647",
         "invalid value assigned to keyword", nullptr},
        {"NumPermutationsAMOVA, locus by locus", kMicrosatPair,
         "TaskNumber=512\nLocByLocAMOVA=1\nNumPermutationsAMOVA=2147441939\n",
         "Locus-by-locus AMOVA permutation tests not run: NumPermutationsAMOVA=2147441939 needs "
         "more memory than is allowed",
         "not enough memory", nullptr},
        {"NumBootExpDem", kDnaSample,
         "TaskNumber=4\nMismatchDemogExp=1\nNumBootExpDem=2147483647\n",
         "Expansion bootstrap not run: NumBootExpDem=2147483647 replicates of", "not enough memory",
         nullptr},
        {"MarkovChainStepsLD", kMicrosatPair,
         "TaskNumber=16\nMakeExactTestLD=1\nMarkovChainStepsLD=2147483647\n",
         "Linkage disequilibrium test not run: 2147483647 permutations (MarkovChainStepsLD) are "
         "more than 2000000000",
         "invalid value assigned to keyword", nullptr},
        // No chain runs on a monomorphic locus: the count is only shown.
        {"MarkovChainStepsHW", kMonomorphic,
         "TaskNumber=32\nMakeHWExactTest=1\nMarkovChainStepsHW=2147483647\n", nullptr, nullptr,
         "Forecasted chain length     :2147483647"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        put("vxl_run.vxs", weights + c.settings);
        put("ssdefs.txt", "POP_LEVEL MEAN_K\n");
        put("p.vxp", c.project);
        EXPECT_EQ(finish(start({"p.vxp", "out.txt", "0", "1"}), 60), 0) << c.key << ": " << err;
        // The header and the statistics line, both whole.
        const std::string table = get("out.txt");
        EXPECT_EQ(split_lines(table).size(), 2u) << c.key << ": " << table;
        EXPECT_EQ(table.substr(0, 8), "mean_K\t\n") << c.key;
        EXPECT_EQ(table.back(), '\n') << c.key;
        const std::string log = get("p.res/Morvelon_log.txt");
        const std::string doc = get("p.res/p.htm");
        if (c.logged) {
            const std::size_t at = log.find(std::string("\t") + c.logged);
            ASSERT_NE(at, std::string::npos) << c.key << "\n" << log;
            EXPECT_NE(log.find(std::string("] from function \""), at), std::string::npos);
            EXPECT_NE(log.find(std::string("\" : ") + c.message + "\n", at), std::string::npos)
                << c.key << "\n"
                << log;
        } else {
            EXPECT_EQ(log.find("#[ERROR"), std::string::npos) << c.key << "\n" << log;
            EXPECT_NE(doc.find(c.shown), std::string::npos) << c.key;
        }
        // No wrapped count anywhere in the document.
        EXPECT_EQ(doc.find("-2147"), std::string::npos) << c.key;
    }
}

// An array that cannot get its storage fails like any allocation: an
// ERROR in the log, one line on the error stream with the program's name,
// status 1, the table as it was and no working file left. Here the first
// locus of a locus-by-locus AMOVA asks for its list of 16004000 permuted
// values (4000 batches of 4001; 128 MB) under a 160 MB address space, of
// which the program takes some 70 MB before.
TEST_F(Pellistrad, ArrayWithoutStorageEndsTheRunWithAnError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__i386__)
    GTEST_SKIP() << "an address-space limit cannot hold the sanitizers' or the emulator's mappings";
#endif
    put("vxl_run.vxs", "TaskNumber=512\nLocByLocAMOVA=1\nNumPermutationsAMOVA=16000000\n");
    put("ssdefs.txt", "POP_LEVEL MEAN_K\n");
    put("p.vxp", kMicrosatPair);
    put("out.txt", "kept\n");
    EXPECT_EQ(finish(start({"p.vxp", "out.txt", "1", "0"}, 0, 160LL << 20)), 1) << err;
    ASSERT_EQ(split_lines(err).size(), 1u) << err;
    EXPECT_EQ(err.rfind("pellistrad: ", 0), 0u) << err;
    EXPECT_EQ(get("out.txt"), "kept\n");
    const std::string log = get("p.res/Morvelon_log.txt");
    EXPECT_NE(log.find("#[ERROR # 1] from function \"Project::run()\" : not enough memory\n"),
              std::string::npos)
        << log;
    // Working files (cleaned copies, the document being written) are named
    // after the process and its host.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find('@'), std::string::npos) << e.path();
    EXPECT_TRUE(leftRunFiles().empty());
}

// The example project dna_haplist copied into the folder, with the settings
// line of key set to value.
void copy_dna_haplist(const std::string& dir, const std::string& key = "",
                      const std::string& value = "") {
    test_support::copy_example("dna_haplist", dir);
    if (key.empty()) return;
    std::string settings = test_support::read_file(dir + "vxl_run.vxs");
    const std::size_t at = settings.find("\n" + key + "=");
    ASSERT_NE(at, std::string::npos) << key;
    const std::size_t end = settings.find('\n', at + 1);
    settings.replace(at + 1, end - at - 1, key + "=" + value);
    test_support::write_file(dir + "vxl_run.vxs", settings);
}

// A run that a scheduler's time limit (SIGTERM), an interrupt (SIGINT) or
// a hang-up (SIGHUP) ends, in the middle of its AMOVA permutations, ends as
// a failure does: one line on standard error, its run file and working
// files removed, the table as it was and the batch files in whole lines;
// then it dies by that signal (an exit status of 128 + the signal let a
// shell's loop of runs go on).
TEST_F(Pellistrad, EndingSignalsEndTheRunAsAFailureEnds) {
    copy_dna_haplist(dir, "NumPermutationsAMOVA", "2000000000");
    const struct {
        int signal;
        const char* name;
    } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& c : cases) {
        put("out.txt", "kept\n");
        put("amovares.sum", "a row of an earlier run\n");
        const pid_t pid = start({"dna_haplist.vxp", "out.txt", "1", "0"});
        // Signalled once its working files are there: the cleaned copy, the
        // document being written and their anchor.
        const std::string tag = "p" + std::to_string(pid) + "@";
        int working = 0;
        for (int i = 0; i < 6000 && working < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            working = 0;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir + "dna_haplist.res", ec))
                if (e.path().filename().string().rfind(tag, 0) == 0) ++working;
        }
        ASSERT_GE(working, 3) << c.name;
        ASSERT_EQ(leftRunFiles().size(), 1u) << c.name;
        ASSERT_EQ(kill(pid, c.signal), 0);
        EXPECT_EQ(finish(pid), -1) << c.name << ": " << err;
        EXPECT_EQ(ended, c.signal) << c.name;
        EXPECT_EQ(err, std::string("pellistrad: the run was ended by ") + c.name +
                           " before its line was written\n");
        EXPECT_TRUE(leftRunFiles().empty()) << c.name;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find('@'), std::string::npos)
                << c.name << ": " << e.path();
        EXPECT_EQ(get("out.txt"), "kept\n") << c.name;
        EXPECT_EQ(get("amovares.sum").rfind("a row of an earlier run\n", 0), 0u) << c.name;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().extension() != ".sum") continue;
            const std::string text = test_support::read_file(e.path());
            EXPECT_TRUE(text.empty() || text.back() == '\n') << c.name << ": " << e.path();
        }
        const std::string log = get("dna_haplist.res/Morvelon_log.txt");
        EXPECT_TRUE(log.empty() || log.back() == '\n') << c.name;
    }
}

// An address-space limit (ulimit -v, as clusters set it) fails a run only
// when its data need the memory: this one takes some 6 MB, and failed with
// "out of memory" under every limit below 72 MB when the heap grew in
// steps of 64 MiB.
TEST_F(Pellistrad, RunsUnderLowAddressSpaceLimits) {
#if defined(__SANITIZE_ADDRESS__) || defined(__i386__)
    GTEST_SKIP() << "an address-space limit cannot hold the sanitizers' or the emulator's mappings";
#endif
    copy_dna_haplist(dir);
    ASSERT_EQ(run("dna_haplist.vxp free.txt 0 1 run_silent"), 0) << err;
    const std::string line = get("free.txt");
    for (long long mb : {10, 16, 32, 64}) {
        const pid_t pid =
            start({"dna_haplist.vxp", "out.txt", "0", "1", "run_silent"}, 0, mb << 20);
        EXPECT_EQ(finish(pid), 0) << mb << " MB: " << err;
        EXPECT_EQ(get("out.txt"), line) << mb << " MB";
    }
}

}  // namespace
