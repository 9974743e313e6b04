// Scratch folders, whole-file reading and writing, and a reporter log that a
// test can read back: the housekeeping the test files share.
#ifndef PELLISTRAD_TESTS_SUPPORT_TEST_SUPPORT_H
#define PELLISTRAD_TESTS_SUPPORT_TEST_SUPPORT_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/errors.h"

namespace test_support {

// Whole content of a file; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces the content of a file (whose folder must exist) by text.
inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A small valid project file: one sample of three haploid copies of
// standard data at two loci.
inline const char* minimal_project() {
    return "[Profile]\n"
           "  Title=\"test\"\n"
           "  NbSamples=1\n"
           "  DataType=STANDARD\n"
           "  GenotypicData=0\n"
           "  LocusSeparator=WHITESPACE\n"
           "  MissingData='?'\n"
           "[Data]\n"
           "  [[Samples]]\n"
           "    SampleName=\"s1\"\n"
           "    SampleSize=3\n"
           "    SampleData={\n"
           "      h1 2 A B\n"
           "      h2 1 A A\n"
           "    }\n";
}

// A seeded linear congruential stream for generated fixtures: the same
// seed gives the same data on every platform. draw(n) is in [0, n).
struct SeededDraw {
    std::uint32_t state;
    std::uint32_t operator()(std::uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % n;
    }
};

// The text with CR LF line ends, as files written on Windows have them.
inline std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Moves the last change of a file (of a link itself, not its target) the
// given number of minutes into the past.
inline void age_file(const std::string& path, int minutes) {
    struct timeval times[2];
    gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= minutes * 60;
    times[1] = times[0];
    ASSERT_EQ(lutimes(path.c_str(), times), 0) << path;
}

// An edit of a text: from stands in it once.
struct TextEdit {
    std::string from, to;
};

// text with each edit made in turn; a from that does not stand in the text
// exactly once fails the test.
inline std::string edited(std::string text, const std::vector<TextEdit>& edits) {
    for (const TextEdit& e : edits) {
        const size_t at = text.find(e.from);
        EXPECT_NE(at, std::string::npos) << e.from;
        EXPECT_EQ(text.find(e.from, at + 1), std::string::npos) << e.from;
        if (at != std::string::npos) text.replace(at, e.from.size(), e.to);
    }
    return text;
}

// The line of text on which piece begins, from 1; a piece not in the text
// fails the test.
inline int line_of(const std::string& text, const std::string& piece) {
    const size_t at = text.find(piece);
    EXPECT_NE(at, std::string::npos) << piece;
    int line = 1;
    for (size_t i = 0; i < at && i < text.size(); ++i) line += text[i] == '\n';
    return line;
}

// The lines of a text, without their line breaks.
inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The text without the digits of every number followed by `unit` ("done !
// (12 ms)" gives "done ! ( ms)"), so that documents of two runs compare
// without their durations; with an empty unit, every number becomes `mark`.
inline std::string without_numbers(const std::string& text, const std::string& unit,
                                   const std::string& mark = "") {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] < '0' || text[i] > '9') {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (unit.empty())
            out += mark;
        else if (text.compare(end, unit.size(), unit) != 0)
            out.append(text, i, end - i);
        i = end;
    }
    return out;
}

// Writes text to the file named tag plus the process id in the test
// temporary directory and gives back its path; the caller removes it.
inline std::string write_temp_file(const std::string& tag, const std::string& text) {
    const std::string path = ::testing::TempDir() + tag + "_" + std::to_string(getpid());
    write_file(path, text);
    return path;
}

// A name no other test running at the same time uses: tag, process id, test
// name and a running number, so that tests may run in parallel.
inline std::string unique_name(const std::string& tag) {
    static int serial = 0;
    std::string name = tag + "_" + std::to_string(getpid());
    if (const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info())
        name += std::string("_") + info->name();
    name += "_" + std::to_string(++serial);
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

// A fresh folder in the test temporary directory, removed with all it holds
// when the object goes. enter() makes it the working directory until then.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag) : path_(::testing::TempDir() + unique_name(tag)) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        std::filesystem::create_directories(path_, ec);
        if (ec) ADD_FAILURE() << "cannot create " << path_ << ": " << ec.message();
    }
    ~ScratchDir() {
        if (!previous_.empty() && chdir(previous_.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << previous_;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        if (ec) ADD_FAILURE() << "cannot remove " << path_ << ": " << ec.message();
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The folder, without a closing separator.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    bool enter() {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr || chdir(path_.c_str()) != 0) return false;
        if (previous_.empty()) previous_ = cwd;
        return true;
    }

private:
    std::string path_;
    std::string previous_;  // working directory before enter()
};

// Takes an fcntl write lock on the whole file, as another process writing
// it would; closing the returned descriptor gives it back. A run may hold
// the lock for a moment (its banner, a line): tries for about ten seconds.
inline int hold_write_lock(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    struct flock l;
    std::memset(&l, 0, sizeof l);
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    bool held = false;
    for (int i = 0; fd >= 0 && !held && i < 1000; ++i) {
        held = fcntl(fd, F_SETLK, &l) == 0;
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!held) ADD_FAILURE() << "cannot lock " << path;
    return fd;
}

// True once the kernel's lock table shows a wait for an fcntl lock on a
// line holding piece; false after about 30 seconds without.
inline bool lock_table_shows_wait(const std::string& piece) {
    for (int i = 0; i < 3000; ++i) {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);)
            if (line.find("->") != std::string::npos && line.find(piece) != std::string::npos)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// True once the process waits for an fcntl lock; false after about 30
// seconds without.
inline bool waits_for_lock(pid_t pid) {
    return lock_table_shows_wait(" " + std::to_string(pid) + " ");
}

// True once some process waits for the lock of the file at path, told by
// the file's inode (a process of another pid namespace has no pid here);
// false after about 30 seconds without.
inline bool someone_waits_for_lock(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    return lock_table_shows_wait(":" + std::to_string(st.st_ino) + " ");
}

// Opens the reporter's log in a fresh file (by default in the test temporary
// directory) and reads back what was written to it. When it goes, the log is
// closed, the file removed and the reporter left with no log open.
class LogCapture {
public:
    LogCapture() : LogCapture(::testing::TempDir() + unique_name("log") + ".txt") {}
    explicit LogCapture(std::string path) : path_(std::move(path)) {
        // Readers called alone leave their place behind: each capture
        // starts from none.
        E.place = Errors::Place();
        E.init_log_file(my_string(path_.c_str()), false);
        if (!E.logOpen) ADD_FAILURE() << "cannot open the log " << path_;
    }
    ~LogCapture() {
        E.place = Errors::Place();
        E.CloseLog_file();
        E.logOpen = 0;
        _AOS_ = &null_log_stream();
        std::remove(path_.c_str());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::string& path() const { return path_; }

    // What was logged since the start or the last clear().
    std::string text() const {
        if (E.logFile && E.logFile->is_open()) E.logFile->flush();
        const std::string all = read_file(path_);
        return from_ < all.size() ? all.substr(from_) : std::string();
    }
    // Forgets what was logged so far.
    void clear() {
        if (E.logFile && E.logFile->is_open()) E.logFile->flush();
        from_ = read_file(path_).size();
    }

    bool has(const std::string& piece) const { return text().find(piece) != std::string::npos; }
    bool has_report() const { return has(" #["); }

    // Occurrences of needle in a text, overlapping ones included.
    static int count_in(const std::string& t, const std::string& needle) {
        int n = 0;
        for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1)) ++n;
        return n;
    }
    // Occurrences of needle, overlapping ones included.
    int count(const std::string& needle) const {
        const std::string t = text();
        int n = 0;
        for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1)) ++n;
        return n;
    }
    // Reports from the function context carrying the message text msg.
    int count(const std::string& context, const std::string& msg) const {
        return count("\"" + context + "\" : " + msg + "\n");
    }

    // A report of that kind ("WARNING", "ERROR", ...) carrying the message of
    // the reporter's table at index.
    bool reported(const char* kind, int index) const {
        const std::string t = text();
        const std::string tail = std::string(" : ") + E.messages[index].str;
        const std::string tag = std::string("#[") + kind + " #";
        size_t begin = 0;
        for (size_t end = t.find('\n'); end != std::string::npos; end = t.find('\n', begin)) {
            const size_t length = end - begin;
            if (length >= tail.size() && t.compare(end - tail.size(), tail.size(), tail) == 0 &&
                t.substr(begin, length - tail.size()).find(tag) != std::string::npos)
                return true;
            begin = end + 1;
        }
        return false;
    }

    // The first whole line holding piece, without its line break; empty when
    // there is none.
    std::string line_with(const std::string& piece) const {
        const std::string all = text();
        const size_t at = all.find(piece);
        if (at == std::string::npos) return "";
        const size_t before = all.rfind('\n', at);
        const size_t begin = before == std::string::npos ? 0 : before + 1;
        const size_t end = all.find('\n', at);
        return all.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    }

private:
    std::string path_;
    size_t from_ = 0;
};

}  // namespace test_support

#endif
