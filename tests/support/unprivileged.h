// Checks of what a run does where permission bits refuse it something. They
// do not bind the superuser, and CI runs the tests as the superuser: there
// the checks run in a child process that has taken the ids of an
// unprivileged user, and report what failed back to the test.
#ifndef PELLISTRAD_TESTS_SUPPORT_UNPRIVILEGED_H
#define PELLISTRAD_TESTS_SUPPORT_UNPRIVILEGED_H

#include <grp.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

namespace test_support {

// The ids taken: those of "nobody" on most systems, which owns nothing.
const unsigned kUnprivilegedId = 65534;

namespace detail {

inline int exit_status(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Gives up the superuser's ids (supplementary groups too) for good.
inline bool drop_privileges() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(kUnprivilegedId) == 0 &&
           ::setuid(kUnprivilegedId) == 0 && ::geteuid() == kUnprivilegedId && ::setuid(0) != 0;
}

// Gives the folder and all in it to the unprivileged user.
inline bool give_folder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (::lchown(folder.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) return false;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (::lchown(it->path().c_str(), kUnprivilegedId, kUnprivilegedId) != 0) return false;
    return !ec;
}

inline bool write_all(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace detail

namespace detail {

// Whether the unprivileged user may reach path with the access mode: found
// in a child process that takes that user's ids (the superuser only).
inline bool unprivileged_may(const std::string& path, int mode) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) ::_exit(drop_privileges() && ::access(path.c_str(), mode) == 0 ? 0 : 1);
    return exit_status(child) == 0;
}

}  // namespace detail

// Empty when checks can run as a user whom permission bits bind: the tests
// run as one, or as the superuser who can take the ids of one, and that
// user can enter folder (when given) once it is theirs, which a folder
// above it closed to others forbids. Else why not: the test skips then, at
// its start, before run_unprivileged.
inline std::string unprivileged_unavailable(const std::string& folder = std::string()) {
    if (::geteuid() != 0) return std::string();
    static const std::string why = [] {
        const pid_t child = ::fork();
        if (child < 0) return std::string("no child process: ") + std::strerror(errno);
        if (child == 0) ::_exit(detail::drop_privileges() ? 0 : 1);
        if (detail::exit_status(child) == 0) return std::string();
        return std::string("the superuser cannot take the ids of an unprivileged user here");
    }();
    if (!why.empty() || folder.empty()) return why;
    // Only the folders above it matter: folder itself becomes the user's.
    const std::string above = std::filesystem::path(folder).parent_path().string();
    if (!above.empty() && !detail::unprivileged_may(above, X_OK))
        return "the unprivileged user cannot reach " + folder +
               " (a folder above it is closed "
               "to others)";
    return std::string();
}

// The program as the unprivileged user can start it: program itself where
// that user may execute it, else a copy in folder (which run_unprivileged
// gives to the user), as when the build lies in a folder closed to others
// (a container's /root, a folder of mktemp -d). Empty, after a failure of
// the test, when the copy cannot be made.
// A script (the 32-bit build's, which starts the program through an
// emulator) is copied with every file it names in single quotes that the
// user cannot read, so that the copy starts copies.
inline std::string unprivileged_program(const std::string& program, const std::string& folder) {
    namespace fs = std::filesystem;
    if (::geteuid() != 0 || detail::unprivileged_may(program, X_OK)) return program;
    const std::string copy = (fs::path(folder) / fs::path(program).filename()).string();
    std::error_code ec;
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::permissions(copy, fs::perms(0755), ec);
    if (ec) {
        ADD_FAILURE() << "cannot copy " << program << " to " << copy << ": " << ec.message();
        return std::string();
    }
    std::ifstream in(copy, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    if (text.compare(0, 2, "#!") != 0) return copy;
    std::string out;
    for (size_t at = 0;;) {
        const size_t open = text.find('\'', at);
        const size_t close = open == std::string::npos ? open : text.find('\'', open + 1);
        if (close == std::string::npos) {
            out += text.substr(at);
            break;
        }
        std::string word = text.substr(open + 1, close - open - 1);
        if (fs::is_regular_file(word, ec) && !detail::unprivileged_may(word, R_OK)) {
            const std::string named = unprivileged_program(word, folder);
            if (named.empty()) return std::string();
            word = named;
        }
        out += text.substr(at, open - at) + '\'' + word + '\'';
        at = close + 1;
    }
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << out;
    return copy;
}

// Runs body as a user whom permission bits bind: in this process when the
// tests run as such a user; as the superuser, in a child process that first
// gives folder (and all in it) to the unprivileged user and takes that
// user's ids, so folder must hold everything body writes. Every check that
// fails in the child fails the calling test, at the child's file and line;
// a child that ends otherwise than by returning from body fails it too, and
// so does a folder the user cannot reach: a test checks that first, with
// unprivileged_unavailable(folder), and skips at its start, since a skip
// here would end only this function and the test would go on.
inline void run_unprivileged(const std::string& folder, const std::function<void()>& body) {
    const int kUnreachable = 3;
    if (::geteuid() != 0) {
        body();
        return;
    }
    int report[2];
    ASSERT_EQ(::pipe(report), 0) << std::strerror(errno);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        ::close(report[0]);
        // Each failure as its file, line and message, each ended by a NUL.
        std::string said;
        if (!detail::give_folder(folder)) {
            said = std::string(__FILE__) + '\0' + std::to_string(__LINE__) + '\0' + "cannot give " +
                   folder + " to the unprivileged user" + '\0';
        } else if (!detail::drop_privileges()) {
            said = std::string(__FILE__) + '\0' + std::to_string(__LINE__) + '\0' +
                   "cannot take the ids of the unprivileged user" + '\0';
        } else if (::access(folder.c_str(), R_OK | W_OK | X_OK) != 0) {
            // A folder above it that the user may not enter: the body cannot
            // run here at all.
            const bool sent = detail::write_all(report[1], folder);
            ::_exit(sent ? kUnreachable : 2);
        } else {
            ::testing::TestPartResultArray results;
            {
                ::testing::ScopedFakeTestPartResultReporter intercept(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                    &results);
                body();
            }
            for (int i = 0; i < results.size(); ++i) {
                const ::testing::TestPartResult& r = results.GetTestPartResult(i);
                if (!r.failed()) continue;
                said += std::string(r.file_name() ? r.file_name() : "?") + '\0' +
                        std::to_string(r.line_number()) + '\0' + r.message() + '\0';
            }
        }
        const bool sent = detail::write_all(report[1], said);
        ::_exit(!sent ? 2 : said.empty() ? 0 : 1);
    }
    ::close(report[1]);
    std::string said;
    char buf[4096];
    for (;;) {
        const ssize_t r = ::read(report[0], buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        said.append(buf, static_cast<std::size_t>(r));
    }
    ::close(report[0]);
    const int status = detail::exit_status(child);
    int reported = 0;
    for (std::size_t at = 0; status != kUnreachable && at < said.size();) {
        const std::size_t line = said.find('\0', at);
        const std::size_t message = line == std::string::npos ? line : said.find('\0', line + 1);
        const std::size_t end =
            message == std::string::npos ? message : said.find('\0', message + 1);
        if (end == std::string::npos) break;
        ADD_FAILURE_AT(said.substr(at, line - at).c_str(),
                       std::atoi(said.substr(line + 1, message - line - 1).c_str()))
            << "(as the unprivileged user) " << said.substr(message + 1, end - message - 1);
        ++reported;
        at = end + 1;
    }
    if (status == kUnreachable) {
        ADD_FAILURE() << "the unprivileged user cannot reach " << said
                      << ": check unprivileged_unavailable(folder) before";
        return;
    }
    if (reported == 0 && status != 0)
        ADD_FAILURE() << "the unprivileged child process ended with status " << status;
}

}  // namespace test_support

#endif
