// Writing the statistics table: all or nothing, in turn with other
// processes, never blocked by a pipe nothing reads.
#include "core/lineappend.h"
#include "core/resfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "../support/lock_holder.h"
#include "../support/namespaces.h"
#include "../support/test_support.h"
#include "../support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

class WriteTable : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return scratch.file(name); }
    std::string read(const std::string& name) const { return test_support::read_file(path(name)); }
    void write(const std::string& name, const std::string& text) const {
        test_support::write_file(path(name), text);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(scratch.path()))
            found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    test_support::ScratchDir scratch{"write_table"};
};

// Runs write_table in a child process, whose files may grow to at most limit
// bytes (0: no limit). The exit status is 0 on success, the errno of the
// failure otherwise (capped at 100), 101 when the failure had no errno. The
// failure's message goes to the descriptor why (a pipe: no file limit), when
// one is given.
pid_t start_write(const std::string& table, const std::string& text, bool append,
                  long long limit = 0, int why = -1) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (limit > 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(limit);
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(102);
    }
    const TTableWrite w = write_table(table.c_str(), text.data(), text.size(), append);
    if (why >= 0 && w.why && ::write(why, w.why, std::strlen(w.why)) < 0) _exit(103);
    _exit(w.ok ? 0 : w.error == 0 ? 101 : std::min(w.error, 100));
}

int exit_code(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

using test_support::hold_write_lock;
using test_support::waits_for_lock;

// A file-size limit just past the table's length lets a few bytes of the
// line through, then the write fails: the fragment must go again. A rewrite
// fails while writing the new table, which must then vanish.
TEST_F(WriteTable, FailedWriteLeavesTheTableAsItWas) {
    const std::string old = "a\tb\t\n1\t2\t\n";  // 10 bytes
    const std::string line = "3\t4\t\n5\t6\t\n";
    struct Case {
        const char* what;
        bool append;
        long long limit;
    };
    const Case cases[] = {
        {"append, 3 of 10 bytes fit", true, 10 + 3},
        {"append, nothing fits", true, 10},
        {"rewrite, 3 of 10 bytes fit", false, 3},
    };
    for (const Case& c : cases) {
        write("t.txt", old);
        EXPECT_EQ(exit_code(start_write(path("t.txt"), line, c.append, c.limit)), EFBIG) << c.what;
        EXPECT_EQ(read("t.txt"), old) << c.what;
        EXPECT_EQ(names(), std::vector<std::string>{"t.txt"}) << c.what;
    }
    // The same writes without the limit go through.
    EXPECT_EQ(exit_code(start_write(path("t.txt"), line, true)), 0);
    EXPECT_EQ(read("t.txt"), old + line);
    EXPECT_EQ(exit_code(start_write(path("t.txt"), line, false)), 0);
    EXPECT_EQ(read("t.txt"), line);
    EXPECT_EQ(names(), std::vector<std::string>{"t.txt"});
}

const char* const kRewriteUndone =
    "the output table could not be rewritten where it stands and was put back as it was";

// A table rewritten where it stands (through a link, or through a second
// name of the file, which a new file would part from the first) is read
// first and put back byte for byte when the new table cannot be written
// whole. One too large to keep is left alone before anything is written.
TEST_F(WriteTable, FailedRewriteInPlacePutsTheTableBack) {
    const std::string old = "a\tb\t\n1\t2\t\n";           // 10 bytes
    const std::string line = "3\t4\t\n5\t6\t\n7\t8\t\n";  // 15 bytes: past a limit of 13
    for (const bool symbolic : {true, false}) {
        const std::string name = symbolic ? "link.txt" : "second.txt";
        write("t.txt", old);
        if (symbolic)
            fs::create_symlink(path("t.txt"), path(name));
        else
            fs::create_hard_link(path("t.txt"), path(name));
        int why[2];
        ASSERT_EQ(::pipe(why), 0);
        const pid_t child = start_write(path(name), line, false, 13, why[1]);
        ::close(why[1]);
        EXPECT_EQ(exit_code(child), EFBIG) << name;
        char said[256] = {};
        EXPECT_GT(::read(why[0], said, sizeof said - 1), 0);
        ::close(why[0]);
        EXPECT_STREQ(said, kRewriteUndone) << name;
        EXPECT_EQ(read("t.txt"), old) << name;
        EXPECT_EQ(exit_code(start_write(path(name), line, false)), 0) << name;
        EXPECT_EQ(read("t.txt"), line) << name;
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"link.txt", "second.txt", "t.txt"}));

    // Sparse: no disk space taken.
    write("big.txt", "marker\n");
    const long long big = (64LL << 20) + 1;
    ASSERT_EQ(::truncate(path("big.txt").c_str(), big), 0);
    fs::create_symlink(path("big.txt"), path("big-link.txt"));
    const TTableWrite w =
        write_table(path("big-link.txt").c_str(), line.data(), line.size(), false);
    EXPECT_FALSE(w.ok);
    EXPECT_STREQ(w.why,
                 "the output table was left as it was: rewriting it where it stands needs a copy "
                 "of its content, and it is larger than 64 MiB");
    EXPECT_EQ(fs::file_size(path("big.txt")), static_cast<std::uintmax_t>(big));
    std::ifstream in(path("big.txt"));
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "marker");
}

// A folder that takes no new file: the table is rewritten where it stands,
// and put back when that fails; a table that cannot be read is not
// rewritten at all, since its content could not be put back. Run as a user
// whom the permission bits bind.
TEST_F(WriteTable, RewriteInAFolderThatTakesNoNewFile) {
    const std::string why = test_support::unprivileged_unavailable(scratch.path());
    if (!why.empty()) GTEST_SKIP() << why;
    test_support::run_unprivileged(scratch.path(), [this] {
        const std::string old = "a\tb\t\n1\t2\t\n";           // 10 bytes
        const std::string line = "3\t4\t\n5\t6\t\n7\t8\t\n";  // 15 bytes: past a limit of 13
        write("t.txt", old);
        fs::permissions(scratch.path(), fs::perms(0555));
        EXPECT_EQ(exit_code(start_write(path("t.txt"), line, false, 13)), EFBIG);
        EXPECT_EQ(read("t.txt"), old);
        fs::permissions(path("t.txt"), fs::perms(0200));
        const TTableWrite w = write_table(path("t.txt").c_str(), line.data(), line.size(), false);
        EXPECT_FALSE(w.ok);
        EXPECT_EQ(w.error, EACCES);
        EXPECT_STREQ(w.why,
                     "the output table was left as it was: rewriting it where it stands needs a "
                     "copy of its content, which could not be read");
        fs::permissions(path("t.txt"), fs::perms(0644));
        EXPECT_EQ(read("t.txt"), old);
        EXPECT_TRUE(write_table(path("t.txt").c_str(), line.data(), line.size(), false).ok);
        EXPECT_EQ(read("t.txt"), line);
        fs::permissions(scratch.path(), fs::perms(0755));
        EXPECT_EQ(names(), std::vector<std::string>{"t.txt"});
    });
}

// A run that finds the table locked waits, then appends its line whole.
TEST_F(WriteTable, AppendWaitsForTheLock) {
    write("t.txt", "old\n");
    const int lock = hold_write_lock(path("t.txt"));
    const pid_t child = start_write(path("t.txt"), "new\tline\n", true);
    ASSERT_TRUE(waits_for_lock(child));
    EXPECT_EQ(read("t.txt"), "old\n");
    ::close(lock);
    EXPECT_EQ(exit_code(child), 0);
    EXPECT_EQ(read("t.txt"), "old\nnew\tline\n");
}

// A rewrite replaces the table by a new file while an appending run waits
// for the old one's lock: the line must land in the new table, not in the
// replaced file that no name reaches any more.
TEST_F(WriteTable, AppendAfterARewriteGoesToTheNewTable) {
    write("t.txt", "old\n");
    const int lock = hold_write_lock(path("t.txt"));
    const pid_t child = start_write(path("t.txt"), "appended\n", true);
    ASSERT_TRUE(waits_for_lock(child));
    // This process's own lock does not hold its rewrite up; closing the old
    // table at its end lets the child go on.
    const std::string fresh = "header\nfresh\n";
    EXPECT_TRUE(write_table(path("t.txt").c_str(), fresh.data(), fresh.size(), false).ok);
    EXPECT_EQ(exit_code(child), 0);
    ::close(lock);
    EXPECT_EQ(read("t.txt"), "header\nfresh\nappended\n");
}

// A rewrite keeps the table's permissions; a table that is a link is
// written where the link points, and stays a link.
TEST_F(WriteTable, RewriteKeepsModeAndLinks) {
    write("t.txt", "old\n");
    ASSERT_EQ(chmod(path("t.txt").c_str(), 0640), 0);
    const std::string text = "x\n";
    ASSERT_TRUE(write_table(path("t.txt").c_str(), text.data(), text.size(), false).ok);
    EXPECT_EQ(read("t.txt"), "x\n");
    struct stat st;
    ASSERT_EQ(stat(path("t.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    fs::create_symlink(path("t.txt"), path("link.txt"));
    const std::string other = "y\n";
    ASSERT_TRUE(write_table(path("link.txt").c_str(), other.data(), other.size(), false).ok);
    EXPECT_TRUE(fs::is_symlink(path("link.txt")));
    EXPECT_EQ(read("t.txt"), "y\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"link.txt", "t.txt"}));
}

// A pipe that nothing reads is refused at once instead of holding the run;
// one that is read takes the line. A folder is refused in both modes.
TEST_F(WriteTable, PipesAndFolders) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    const std::string text = "1\t2\t\n";
    for (bool append : {true, false}) {
        const auto t0 = std::chrono::steady_clock::now();
        TTableWrite w = write_table(path("fifo").c_str(), text.data(), text.size(), append);
        EXPECT_FALSE(w.ok);
        EXPECT_EQ(w.error, ENXIO);
        EXPECT_STREQ(w.why, "nothing reads the pipe named as the output table");
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

        const int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        w = write_table(path("fifo").c_str(), text.data(), text.size(), append);
        EXPECT_TRUE(w.ok) << append;
        char got[64] = {};
        EXPECT_EQ(::read(reader, got, sizeof got - 1), static_cast<ssize_t>(text.size()));
        EXPECT_EQ(std::string(got), text);
        ::close(reader);

        fs::create_directories(path("folder"));
        w = write_table(path("folder").c_str(), text.data(), text.size(), append);
        EXPECT_FALSE(w.ok);
        EXPECT_STREQ(w.why, "the output table is a folder");
        EXPECT_TRUE(fs::is_empty(path("folder")));
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"fifo", "folder"}));
}

// A process that has ended: a child that exits at once.
std::string ended_pid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return std::to_string(child);
}

std::string host_name() {
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    return host;
}

// A live run of another pid namespace: in a process of its own, in new
// namespaces where the machine allows (the lock is what tells, either way).
std::unique_ptr<test_support::LockHolder> live_run_holding(const std::vector<std::string>& paths) {
    test_support::Isolation elsewhere;
    elsewhere.pidInside = 2;
    const bool isolated = test_support::namespaces_unavailable().empty();
    return std::unique_ptr<test_support::LockHolder>(
        new test_support::LockHolder(paths, isolated ? &elsewhere : nullptr));
}

// A rewrite removes the temporary tables that killed rewrites of the same
// table on this machine left: only regular files whose lock no live run
// holds and that are over a minute old, whatever their pid (this process's
// own, as a killed run of another container with an equal pid would leave).
// An append leaves them to the next rewrite.
TEST_F(WriteTable, RewriteRemovesTemporaryTablesOfEndedRuns) {
    const std::string here = "." + host_name() + ".";
    const std::string dead = ended_pid();
    const struct {
        std::string name;
        int minutes;
        bool link, held, stays;
    } cases[] = {
        {".t.txt" + here + dead + ".tmp", 2, false, false, false},
        {".t.txt" + here + ended_pid() + "-2.tmp", 2, false, false, false},
        {".t.txt" + here + std::to_string(getpid()) + ".tmp", 2, false, false, false},
        {".t.txt" + here + ended_pid() + ".tmp", 2, false, true, true},   // another namespace's
        {".t.txt" + here + ended_pid() + ".tmp", 0, false, false, true},  // young
        {".t.txt" + here + ended_pid() + ".tmp", 2, true, false, true},   // a link
        {".t.txt.other-host." + dead + ".tmp", 2, false, false, true},
        {".u.txt" + here + dead + ".tmp", 2, false, false, true},  // another table
        {".t" + here + dead + ".tmp", 2, false, false, true},      // the table "t"
        {".t.txt" + here + dead + "0.tmp.bak", 2, false, false, true},
        {".t.txt" + here + dead + "-.tmp", 2, false, false, true},
        {"t.txt" + here + dead + ".tmp", 2, false, false, true},
    };
    write("target", "kept\n");
    std::vector<std::string> held;
    for (const auto& c : cases)
        if (c.held) held.push_back(path(c.name));
    const auto holder = live_run_holding(held);
    ASSERT_TRUE(holder->ok());
    for (const auto& c : cases) {
        if (c.link)
            fs::create_symlink(path("target"), path(c.name));
        else if (!c.held)
            write(c.name, "partial");
        test_support::age_file(path(c.name), c.minutes);
    }
    const std::string text = "h\n";
    ASSERT_TRUE(write_table(path("t.txt").c_str(), text.data(), text.size(), true).ok);
    for (const auto& c : cases)
        EXPECT_TRUE(fs::exists(fs::symlink_status(path(c.name)))) << "append: " << c.name;
    // Rewritten by a child, so that this process is a live other run.
    ASSERT_EQ(exit_code(start_write(path("t.txt"), text, false)), 0);
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(fs::symlink_status(path(c.name))), c.stays) << c.name;
    EXPECT_EQ(read("t.txt"), text);
    EXPECT_EQ(read("target"), "kept\n");
}

// A run of another pid namespace of this host with our pid, rewriting the
// table at the same time, has the temporary name we would take: the rewrite
// takes another and leaves that run's file alone.
TEST_F(WriteTable, RewriteNeverTakesAnotherRunsTemporaryTable) {
    const std::string theirs =
        path(".t.txt." + host_name() + "." + std::to_string(getpid()) + ".tmp");
    const auto holder = live_run_holding({theirs});
    ASSERT_TRUE(holder->ok());
    write(".t.txt." + host_name() + "." + std::to_string(getpid()) + ".tmp", "their table\n");
    write("t.txt", "old\n");
    const std::string text = "new\n";
    ASSERT_TRUE(write_table(path("t.txt").c_str(), text.data(), text.size(), false).ok);
    EXPECT_EQ(read("t.txt"), text);
    EXPECT_EQ(test_support::read_file(theirs), "their table\n");
    EXPECT_TRUE(test_support::lock_held(theirs));
    EXPECT_EQ(names(), (std::vector<std::string>{fs::path(theirs).filename().string(), "t.txt"}));
}

// A batch file or a log kept open for appending: lines that meet a full
// disk (here a file-size limit a few bytes past the file) are cut away
// again, so that the next run's lines do not follow a fragment; and a write
// waits its turn while another process holds the file's lock.
TEST_F(WriteTable, BatchLinesGoWholeOrNotAtAllAndInTurn) {
    const std::string old = "a\tb\t\n1\t2\t\n";  // 10 bytes
    for (long long limit : {10 + 3, 10}) {
        write("b.sum", old);
        const pid_t child = fork();
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl;
            rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(limit);
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(102);
            TBatchStream s(path("b.sum").c_str(), true);
            s << "3\t4\t\n5\t6\t" << std::endl;
            _exit(s.fail() ? 0 : 1);
        }
        EXPECT_EQ(exit_code(child), 0) << limit;
        EXPECT_EQ(read("b.sum"), old) << limit;
    }

    const int lock = hold_write_lock(path("b.sum"));
    const pid_t child = fork();
    if (child == 0) {
        TBatchStream s(path("b.sum").c_str(), true);
        s << "3\t4\t" << std::endl;
        _exit(s.fail() ? 1 : 0);
    }
    ASSERT_TRUE(waits_for_lock(child));
    EXPECT_EQ(read("b.sum"), old);
    ::close(lock);
    EXPECT_EQ(exit_code(child), 0);
    EXPECT_EQ(read("b.sum"), old + "3\t4\t\n");
}

// A batch write that fails is kept: the stream takes no later line (one
// that would fit would hide the gap), and write_lines, close and error()
// tell of it. What went through is cut back: the file is as it was.
TEST_F(WriteTable, FailedBatchWriteIsKeptAndEndsTheFile) {
    const std::string old = "a\tb\t\n1\t2\t\n";  // 10 bytes
    write("b.sum", old);
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(10 + 8);
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(102);
        TBatchStream s(path("b.sum").c_str(), true, true);
        s << "3\t4\t5\t6\t7\t\n";  // 11 bytes: 8 fit
        if (s.write_lines() || s.error() != EFBIG) _exit(1);
        s << "8\t\n";  // would fit
        if (s.write_lines() || s.close() || s.error() != EFBIG) _exit(2);
        _exit(0);
    }
    EXPECT_EQ(exit_code(child), 0);
    EXPECT_EQ(read("b.sum"), old);

    // A file that cannot be opened fails on the first write and the close.
    TBatchStream none(path("no/such/b.sum").c_str(), true);
    EXPECT_FALSE(none.write_lines());
    EXPECT_EQ(none.error(), ENOENT);
    EXPECT_FALSE(none.close());
    // A stream refused at its opening keeps the reason it was given.
    TBatchStream refused(path("r.sum").c_str(), true);
    refused.refuse(EISDIR);
    refused << "lost\n";
    EXPECT_FALSE(refused.close());
    EXPECT_EQ(refused.error(), EISDIR);
    EXPECT_EQ(read("r.sum"), "");
}

// Text the buffer cannot hold (memory that runs out; here a length no
// string can take, which fails alike without asking the system) is kept as
// a failure the stream would swallow: the line being put is lost, the
// complete lines before it are on file, no later line follows, and the
// run's next check throws std::bad_alloc, once. A log may take lines again
// after such a loss, still telling it; a stream that failed otherwise not.
TEST_F(WriteTable, LineLostForWantOfMemoryIsKept) {
    reset_result_file_failures();
    {
        TBatchStream s(path("m.sum").c_str(), true, true);
        s << "1\t2\t\n3\t";
        const char piece[] = "4\t";
        s.write(piece, std::numeric_limits<std::streamsize>::max());
        s << "5\t\n";
        EXPECT_EQ(s.error(), ENOMEM);
        EXPECT_FALSE(s.write_lines());
        EXPECT_EQ(read("m.sum"), "1\t2\t\n");
        EXPECT_EQ(first_result_file_out_of_memory(), path("m.sum"));
        EXPECT_THROW(throw_if_lines_lost_for_memory(), std::bad_alloc);
        EXPECT_NO_THROW(throw_if_lines_lost_for_memory());
        EXPECT_NO_THROW(pace_gathered_lines());

        EXPECT_TRUE(s.take_lines_again());
        s << "6\t\n";
        EXPECT_TRUE(s.write_lines());
        EXPECT_EQ(read("m.sum"), "1\t2\t\n6\t\n");
        EXPECT_FALSE(s.close());
        EXPECT_EQ(s.error(), ENOMEM);
    }
    // The progress points throw it as well.
    {
        TBatchStream s(path("n.sum").c_str(), true, true);
        s << std::string(100, 'x');
        s.write("y", std::numeric_limits<std::streamsize>::max());
        EXPECT_THROW(pace_gathered_lines(), std::bad_alloc);
        EXPECT_EQ(read("n.sum"), "");
    }
    TBatchStream refused(path("r.sum").c_str(), true);
    refused.refuse(EISDIR);
    EXPECT_FALSE(refused.take_lines_again());
    EXPECT_EQ(refused.error(), EISDIR);
    reset_result_file_failures();
}

// A last line without its line end (a table started by hand, lines ended by
// CR, a writer killed in the middle of its line) is not the run's to take
// away: table and batch file alike keep it byte for byte, and the lines go
// after a line end of their own. Unfinished lines past the 64 KiB read at a
// time are looked through too.
TEST_F(WriteTable, AppendKeepsAnUnfinishedLastLine) {
    const std::string big(150 << 10, 'x');
    const struct {
        const char* what;
        std::string before;
        bool unfinished;
    } cases[] = {
        {"whole file", "h\n1\n", false},
        {"empty file", "", false},
        {"unfinished line after lines", "h\n1\t2", true},
        {"unfinished line only", "sim_id\ttheta\t", true},
        {"lines ended by CR", "a\tb\rc\td\r", true},
        {"long unfinished line after lines", "h\n" + big, true},
        {"long unfinished line only", big, true},
        {"line end just before a read's start", "h\n" + std::string(64 << 10, 'x'), true},
    };
    const std::string line = "n\tm\t\n";
    for (const auto& c : cases) {
        const std::string after = c.before + (c.unfinished ? "\n" : "") + line;
        write("t.txt", c.before);
        EXPECT_TRUE(write_table(path("t.txt").c_str(), line.data(), line.size(), true).ok)
            << c.what;
        EXPECT_TRUE(read("t.txt") == after) << c.what;

        write("b.sum", c.before);
        {
            TBatchStream s(path("b.sum").c_str(), true);
            s << line << std::flush;
            s << line << std::flush;  // the second write finds the file whole
            EXPECT_TRUE(s.close()) << c.what;
        }
        EXPECT_TRUE(read("b.sum") == after + line) << c.what;
    }
}

// A write that fails after another process appended to the file (where
// locks do not exclude: here the other writer takes none) leaves what that
// process wrote, and the run's bytes before it: only a file that still ends
// with exactly the run's failed bytes is cut. The other writer appends at
// the moment the run's second write meets the file-size limit.
TEST_F(WriteTable, FailedWriteAfterAnotherAppendIsNotCut) {
#if defined(__i386__)
    GTEST_SKIP()
        << "the emulator of the 32-bit tests faults under a file-size limit of a few bytes";
#endif
    static std::string other;
    other = path("t.txt");
    const std::string old = "a\tb\t\n1\t2\t\n";   // 10 bytes
    const std::string line = "3\t4\t\n5\t6\t\n";  // 10 bytes: 3 fit
    for (const bool table : {true, false}) {
        write("t.txt", old);
        const pid_t child = fork();
        if (child == 0) {
            struct sigaction a;
            std::memset(&a, 0, sizeof a);
            a.sa_handler = [](int) {
                struct rlimit none;
                none.rlim_cur = none.rlim_max = RLIM_INFINITY;
                if (setrlimit(RLIMIT_FSIZE, &none) != 0) _exit(104);  // soft limit only
                const int fd = ::open(other.c_str(), O_WRONLY | O_APPEND);
                if (fd < 0 || ::write(fd, "other\n", 6) != 6) _exit(105);
                ::close(fd);
            };
            sigaction(SIGXFSZ, &a, nullptr);
            struct rlimit rl;
            if (getrlimit(RLIMIT_FSIZE, &rl) != 0 || rl.rlim_max != RLIM_INFINITY) _exit(103);
            rl.rlim_cur = static_cast<rlim_t>(old.size() + 3);
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(102);
            if (table) {
                const TTableWrite w = write_table(other.c_str(), line.data(), line.size(), true);
                _exit(w.ok ? 0 : w.error == EFBIG ? 1 : 2);
            }
            TBatchStream s(other.c_str(), true);
            s << line << std::flush;
            _exit(s.close() ? 0 : s.error() == EFBIG ? 1 : 2);
        }
        EXPECT_EQ(exit_code(child), 1) << table;
        EXPECT_EQ(read("t.txt"), old + line.substr(0, 3) + "other\n") << table;
    }
}

// The cut waits for the lock: a live writer still busy with its line ends
// it, and the append follows the whole line.
TEST_F(WriteTable, LiveWritersLineIsNotCut) {
    write("t.txt", "h\npart");
    const int lock = hold_write_lock(path("t.txt"));
    const pid_t child = start_write(path("t.txt"), "n\n", true);
    ASSERT_TRUE(waits_for_lock(child));
    ASSERT_EQ(::pwrite(lock, " of a line\n", 11, 6), 11);
    ::close(lock);
    EXPECT_EQ(exit_code(child), 0);
    EXPECT_EQ(read("t.txt"), "h\npart of a line\nn\n");
}

// A fragment too long to look through (past 64 MiB: hardly a table) is left
// as it is, and the line goes after a line end of its own.
TEST_F(WriteTable, FragmentTooLongToLookThroughStays) {
    write("t.txt", "h\n");
    const off_t size = 65LL << 20;  // sparse
    ASSERT_EQ(::truncate(path("t.txt").c_str(), size), 0);
    const std::string line = "n\n";
    EXPECT_TRUE(write_table(path("t.txt").c_str(), line.data(), line.size(), true).ok);
    const std::string now = read("t.txt");
    EXPECT_EQ(now.size(), static_cast<size_t>(size) + 1 + line.size());
    EXPECT_EQ(now.substr(0, 2), "h\n");
    EXPECT_EQ(now.substr(static_cast<size_t>(size)), "\n" + line);
}

// A gathering stream keeps its complete lines, flushes or not, until asked,
// closed, a second old or 64 KiB large; a line not yet ended stays back.
TEST_F(WriteTable, GatheredLinesGoOutTogether) {
    const auto start = std::chrono::steady_clock::now();
    TBatchStream s(path("g.sum").c_str(), false, true);
    s << "a\n" << std::flush;
    s << "b" << std::endl;
    s << "c";
    s.flush();
    // A machine that stalled for a second may have let them go already.
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(900)) {
        EXPECT_EQ(read("g.sum"), "");
    }
    EXPECT_TRUE(s.write_lines());
    EXPECT_EQ(read("g.sum"), "a\nb\n");
    s << "d\n";
    s.close();
    EXPECT_FALSE(s.fail());
    EXPECT_EQ(read("g.sum"), "a\nb\ncd\n");

    // 700 lines of 100 bytes pass the 64 KiB mark: out before the close,
    // and only whole lines.
    TBatchStream big(path("big.sum").c_str(), false, true);
    const std::string line = std::string(99, 'x') + "\n";
    for (int i = 0; i < 700; ++i) big << line << std::flush;
    const std::string early = read("big.sum");
    EXPECT_GE(early.size(), TLineAppendBuf::kGatherBytes);
    EXPECT_EQ(early.size() % line.size(), 0u);
    big.close();
    EXPECT_EQ(read("big.sum").size(), 700 * line.size());
}

// Lines kept for a second go out at the next progress point, so that the
// log of a long computation shows how far it is.
TEST_F(WriteTable, GatheredLinesGoOutAtAProgressPointAfterASecond) {
    TBatchStream s(path("g.sum").c_str(), false, true);
    s << "before a long step" << std::endl;
    std::this_thread::sleep_for(std::chrono::milliseconds(TLineAppendBuf::kGatherMillis + 50));
    pace_gathered_lines();
    EXPECT_EQ(read("g.sum"), "before a long step\n");
}

// A run that ends through exit() leaves its kept lines whole on file, the
// line it had not ended excepted; a killed run leaves none of them, and
// never a fragment.
TEST_F(WriteTable, GatheredLinesAtExitAndKill) {
    write("g.sum", "old\n");
    const pid_t exiting = fork();
    if (exiting == 0) {
        TBatchStream* s = new TBatchStream(path("g.sum").c_str(), true, true);
        *s << "one\ntwo" << std::endl << "thr";
        std::exit(0);
    }
    EXPECT_EQ(exit_code(exiting), 0);
    EXPECT_EQ(read("g.sum"), "old\none\ntwo\n");

    const pid_t killed = fork();
    if (killed == 0) {
        TBatchStream s(path("g.sum").c_str(), true, true);
        s << "lost\n" << std::flush;
        ::kill(::getpid(), SIGKILL);
        _exit(1);
    }
    EXPECT_EQ(exit_code(killed), 200 + SIGKILL);
    EXPECT_EQ(read("g.sum"), "old\none\ntwo\n");
}

}  // namespace
