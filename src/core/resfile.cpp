#include "core/resfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

// The run's failed result files: whether any failed, the first one and
// the system's reason for it (0: not known).
struct ResultFileFailures {
    bool any = false;
    std::string first;
    int firstError = 0;
};
ResultFileFailures failures;

std::string& first_failure() { return failures.first; }
bool& any_failure() { return failures.any; }

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name without the separators that may close it.
std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

// A descriptor on the regular file at path, opened for writing without
// following a link at its last part; -1 (errno set) when that cannot be
// had. O_NONBLOCK: a pipe planted there fails at once instead of waiting for
// a reader.
int open_no_follow(const char* path, struct stat* held = nullptr) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd >= 0) {
            struct stat st;
            const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
            if (regular && held) *held = st;
            if (regular) return fd;
            ::close(fd);
            errno = EINVAL;  // a device or a pipe that is read
            return -1;
        }
        if (errno != ELOOP) return -1;
        // Only the link goes (another run may have replaced it already, and
        // the open is tried again); a third link in its place is refused.
        struct stat st;
        if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(path) != 0 &&
            errno != ENOENT)
            return -1;
    }
    errno = ELOOP;
    return -1;
}

// Opens the stream on path without following a link; errno is the reason
// when it fails.
template <class Stream>
bool open_stream_no_follow(Stream& out, const std::string& path, std::ios::openmode mode) {
    if (out.is_open()) out.close();
    TResultTarget target(path);
    int error = target.error();
    if (target.ok()) {
        errno = 0;
        out.open(target.name(), mode);
        error = errno;
    }
    if (out.is_open()) return true;
    out.setstate(std::ios::failbit);
    errno = error;
    return false;
}

template <class Stream>
bool open_stream(Stream& out, const std::string& path, std::ios::openmode mode) {
    if (open_stream_no_follow(out, path, mode)) return true;
    note_result_file_failure(path, errno);
    return false;
}

template <class Stream>
bool close_stream(Stream& out, const std::string& path) {
    // A stream never opened stays quiet: some writers are left unattached
    // on purpose and discard their output.
    if (!out.is_open()) return true;
    // The reason is known only when the failing write is one of these last
    // ones: an earlier one's errno has long been overwritten.
    const bool failedBefore = out.fail();
    errno = 0;
    out.flush();
    const bool written = !out.fail();
    out.close();
    if (written && !out.fail()) return true;
    note_result_file_failure(path, failedBefore ? 0 : errno);
    return false;
}

}  // namespace

TResultTarget::TResultTarget(const std::string& path) : error_(0) {
    struct stat held;
    fd_ = open_no_follow(path.c_str(), &held);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    name_ = path;
    // The descriptor's entry opens this very file, whatever is later put at
    // the path; used only where it is seen to do so.
    const std::string own = "/proc/self/fd/" + std::to_string(fd_);
    struct stat viaEntry;
    if (::stat(own.c_str(), &viaEntry) == 0 && same_file(viaEntry, held)) name_ = own;
}

TResultTarget::~TResultTarget() {
    if (fd_ >= 0) ::close(fd_);
}

bool open_result_file(std::ofstream& out, const std::string& path, std::ios::openmode mode) {
    return open_stream(out, path, mode);
}

bool open_result_file(std::fstream& out, const std::string& path, std::ios::openmode mode) {
    return open_stream(out, path, mode);
}

bool close_result_file(std::ofstream& out, const std::string& path) {
    return close_stream(out, path);
}

bool close_result_file(std::fstream& out, const std::string& path) {
    return close_stream(out, path);
}

bool open_file_no_follow(std::ofstream& out, const std::string& path, std::ios::openmode mode) {
    return open_stream_no_follow(out, path, mode);
}

bool make_result_folder(const std::string& path) {
    const std::string p = without_trailing_slash(path);
    struct stat st;
    int error = ENOTDIR;  // something other than a folder or a link stands there
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::mkdir(p.c_str(), 0777) != 0 && errno != EEXIST) {
            error = errno;
            break;
        }
        if (::lstat(p.c_str(), &st) != 0) {
            error = errno;
            break;
        }
        if (S_ISDIR(st.st_mode)) return true;
        if (!S_ISLNK(st.st_mode)) break;
        if (::unlink(p.c_str()) != 0) {
            error = errno;
            break;
        }
    }
    note_result_file_failure(path, error);
    return false;
}

bool publish_result_file(const std::string& temp, const std::string& final) {
    if (std::rename(temp.c_str(), final.c_str()) == 0) return true;
    const int error = errno;
    std::remove(temp.c_str());
    note_result_file_failure(final, error);
    return false;
}

bool copy_into_result_file(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::in | std::ios::binary);
    std::ofstream out;
    if (!in || !open_result_file(out, to, std::ios::out | std::ios::trunc | std::ios::binary))
        return false;
    if (in.peek() != std::ifstream::traits_type::eof()) out << in.rdbuf();
    return close_result_file(out, to);
}

void note_result_file_failure(const std::string& path, int error) {
    if (!any_failure()) {
        first_failure() = path;
        failures.firstError = error;
    }
    any_failure() = true;
}

bool result_files_failed() { return any_failure(); }

const std::string& first_failed_result_file() { return first_failure(); }

int first_failed_result_error() { return failures.firstError; }

void reset_result_file_failures() { failures = ResultFileFailures(); }

std::string process_file_tag() {
    // Asked for every working file: the host is read once per process (a
    // forked child has its own pid, hence its own tag).
    static long long taggedPid = 0;
    static std::string tag;
    const long long pid = static_cast<long long>(::getpid());
    if (pid == taggedPid) return tag;
    char host[256] = {0};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    // Only characters that are safe in any file name; '_' and '.' end the
    // tag, so they may not appear inside it.
    std::string h;
    for (const char* c = host; *c && h.size() < 64; ++c) {
        const char ch = *c;
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                           (ch >= '0' && ch <= '9') || ch == '-';
        h += plain ? ch : '-';
    }
    if (h.empty()) h = "localhost";
    tag = "p" + std::to_string(pid) + "@" + h;
    taggedPid = pid;
    return tag;
}

std::string process_working_name(const std::string& finalPath) {
    const std::size_t cut = finalPath.find_last_of("/\\");
    const std::size_t start = cut == std::string::npos ? 0 : cut + 1;
    return finalPath.substr(0, start) + process_file_tag() + "." + finalPath.substr(start);
}

int sweep_dead_run_files(const std::string& folder, int minAgeSeconds) {
    const std::string own = process_file_tag();
    const std::string host = own.substr(own.find('@'));
    // "p" digits "@" host, then '_' or '.'.
    const auto pidOf = [&host](const std::string& name) -> long long {
        if (name.size() < 2 || name[0] != 'p') return 0;
        std::size_t i = 1;
        long long pid = 0;
        while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i < 12)
            pid = pid * 10 + (name[i++] - '0');
        if (i == 1) return 0;
        if (name.compare(i, host.size(), host) != 0) return 0;
        const std::size_t end = i + host.size();
        if (end >= name.size() || (name[end] != '_' && name[end] != '.')) return 0;
        return pid;
    };
    return sweep_ended_process_files(folder, pidOf, false, minAgeSeconds);
}

int sweep_ended_process_files(const std::string& folder,
                              const std::function<long long(const std::string&)>& pidOf,
                              bool regularOnly, int minAgeSeconds) {
    const std::string dir = folder.empty() ? std::string(".") : without_trailing_slash(folder);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    while (const struct dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        const long long pid = pidOf(name);
        if (pid <= 0 || pid > 0x7fffffffLL) continue;
        if (pid == static_cast<long long>(::getpid())) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (regularOnly && !S_ISREG(st.st_mode)) continue;
        if (now - st.st_mtime < minAgeSeconds) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    ::closedir(d);
    return removed;
}

namespace {

bool lock_whole_file(int fd) {
    struct flock lk = {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &lk) == 0;
}

}  // namespace

TWorkFileLock::TWorkFileLock(const char* path)
    : fd_(path ? ::open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1) {
    if (fd_ >= 0 && !lock_whole_file(fd_)) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Closing the descriptor gives the lock back.
TWorkFileLock::~TWorkFileLock() {
    if (fd_ >= 0) ::close(fd_);
}

int sweep_unlocked_run_files(const std::string& folder, const std::string& prefix,
                             const std::string& suffix, const std::string& ownName,
                             int minAgeSeconds) {
    const std::string dir = folder.empty() ? std::string(".") : without_trailing_slash(folder);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    while (const struct dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == ownName || name.size() <= prefix.size() + suffix.size()) continue;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        bool digits = true;
        for (std::size_t i = prefix.size(); i < name.size() - suffix.size(); ++i)
            digits = digits && name[i] >= '0' && name[i] <= '9';
        if (!digits) continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (now - st.st_mtime < minAgeSeconds) continue;
        const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (lock_whole_file(fd) && ::unlink(path.c_str()) == 0) ++removed;
        ::close(fd);
    }
    ::closedir(d);
    return removed;
}

bool sweep_due(const std::string& folder, const std::string& marker, int periodSeconds) {
    const std::string dir = folder.empty() ? std::string(".") : without_trailing_slash(folder);
    const std::string path = dir + "/" + marker;
    const std::time_t now = std::time(nullptr);
    // time() may lag the clock that stamps files by a tick, so a marker
    // touched a moment ago can read as a second ahead; one set further
    // ahead is not trusted.
    const std::time_t kStampAhead = 2;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_mtime <= now + kStampAhead && now - st.st_mtime < periodSeconds)
        return false;
    // Whatever stands in the way, the sweep runs: at worst as often as
    // without a marker.
    const int fd = open_no_follow(path.c_str());
    if (fd >= 0) {
        ::futimens(fd, nullptr);
        ::close(fd);
    }
    return true;
}
