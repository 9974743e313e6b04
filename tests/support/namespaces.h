// Processes in pid and host-name namespaces of their own, as containers and
// the nodes of a job array see one another on a shared file system: equal
// pids, one host name or several, and no way to signal one another.
#ifndef PELLISTRAD_TESTS_SUPPORT_NAMESPACES_H
#define PELLISTRAD_TESTS_SUPPORT_NAMESPACES_H

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace test_support {

struct Isolation {
    std::string host;   // not empty: a host-name namespace of its own, so named
    int pidInside = 1;  // the pid the body runs as: 1, or 2 (pid 1 then waits for it)
};

namespace detail {

inline bool write_proc(const char* file, const std::string& text) {
    const int fd = ::open(file, O_WRONLY);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// New user and pid namespaces (and a host-name one) for the calling
// process's children; the same user and group ids inside as outside, so
// that files look as any other run's.
inline bool enter(const Isolation& iso) {
    const unsigned uid = ::getuid(), gid = ::getgid();
    const int flags = CLONE_NEWUSER | CLONE_NEWPID | (iso.host.empty() ? 0 : CLONE_NEWUTS);
    if (::unshare(flags) != 0) return false;
    if (!write_proc("/proc/self/setgroups", "deny") ||
        !write_proc("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !write_proc("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
        return false;
    return iso.host.empty() || ::sethostname(iso.host.data(), iso.host.size()) == 0;
}

// The exit status of a child as a number: 128 + the signal that ended it.
inline int status_of(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const int kNoNamespaces = 125;

}  // namespace detail

// Starts body() in new namespaces as process iso.pidInside of its pid
// namespace; its result is the exit status. Returns the pid, in this
// namespace, of the process that waits for it: its exit status is body's
// (128 + the signal that ended it; 125 when the namespaces could not be
// made). That process leads a process group of its own, which holds body.
inline pid_t start_isolated(const Isolation& iso, const std::function<int()>& body) {
    const pid_t outer = ::fork();
    if (outer != 0) return outer;
    ::setpgid(0, 0);
    if (!detail::enter(iso)) ::_exit(detail::kNoNamespaces);
    const pid_t first = ::fork();
    if (first < 0) ::_exit(detail::kNoNamespaces);
    if (first == 0) {
        if (iso.pidInside == 1) ::_exit(body());
        const pid_t second = ::fork();
        if (second == 0) ::_exit(body());
        ::_exit(second < 0 ? detail::kNoNamespaces : detail::status_of(second));
    }
    ::_exit(detail::status_of(first));
}

// Waits at most the given time for a process of start_isolated: its exit
// status, or -2 when it had to be killed (with all it started).
inline int finish_isolated(pid_t outer, int seconds = 120) {
    for (long waited = 0; waited < seconds * 1000L; waited += 5) {
        int status = 0;
        const pid_t got = ::waitpid(outer, &status, WNOHANG);
        if (got == outer) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (got < 0 && errno != EINTR) return 127;
        ::usleep(5000);
    }
    ::kill(-outer, SIGKILL);
    detail::status_of(outer);
    return -2;
}

// Empty when processes can be given namespaces of their own here, else why
// not (CI machines and sandboxes often forbid them).
inline std::string namespaces_unavailable() {
    static const std::string why = [] {
        Isolation iso;
        iso.host = "probe";
        iso.pidInside = 2;
        const int status =
            finish_isolated(start_isolated(iso, [] { return ::getpid() == 2 ? 0 : 1; }));
        if (status == 0) return std::string();
        return std::string(
                   "no pid and host-name namespaces for an unprivileged user here (status ") +
               std::to_string(status) + ")";
    }();
    return why;
}

}  // namespace test_support

#endif
