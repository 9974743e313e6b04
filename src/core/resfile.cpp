#include "core/resfile.h"

#include "core/end_signals.h"
#include "core/public.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <vector>

namespace {

// The run's failed result files: whether any failed, the first one and
// the system's reason for it (0: not known).
struct ResultFileFailures {
    bool any = false;
    std::string first;
    int firstError = 0;
    bool firstRemoved = false;  // its working file was gone when it was put in place
    std::string firstOutOfMemory;
};
ResultFileFailures failures;

std::string& first_failure() { return failures.first; }
bool& any_failure() { return failures.any; }

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name without the separators that may close it.
std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The working files this process made (by name): the only ones it opens
// again. Any other file under its tag's names was not made by it.
std::vector<std::string>& own_working_files() {
    static std::vector<std::string> files;
    return files;
}

bool is_own_working_file(const std::string& path) {
    for (const std::string& f : own_working_files())
        if (f == path) return true;
    return false;
}

// Whether path names a working file of this process: its tag, then '.'
// or '_', in front of its last part.
bool is_working_name(const std::string& path) {
    const std::size_t cut = path.find_last_of('/');
    const std::size_t start = cut == std::string::npos ? 0 : cut + 1;
    if (path.size() <= start || path[start] != 'p') return false;
    const std::string tag = process_file_tag();
    return path.compare(start, tag.size(), tag) == 0 && path.size() > start + tag.size() &&
           (path[start + tag.size()] == '.' || path[start + tag.size()] == '_');
}

// A descriptor on the regular file at path, opened for writing without
// following a link at its last part; -1 (errno set) when that cannot be
// had. O_NONBLOCK: a pipe planted there fails at once instead of waiting for
// a reader. A working file is made afresh (O_EXCL): whatever stands at its
// name is no file of this run's, and is left as it is.
int open_no_follow(const char* path, struct stat* held = nullptr) {
    const bool working = is_working_name(path);
    const bool fresh = working && !is_own_working_file(path);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A signal that ends the run removes the working files it knows the
        // run made: none may come between their making and their record.
        std::optional<TEndSignalsHeld> hold;
        if (working) hold.emplace();
        const int fd = ::open(
            path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (fresh ? O_EXCL : 0),
            0666);
        if (fd >= 0 && fresh) own_working_files().push_back(path);
        if (fd >= 0) note_working_file_made(fd, path);
        hold.reset();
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

// Why a write to the file at path was refused, where the file system still
// shows it: the file at the size limit, or no block left. 0 when neither.
int reason_of_refused_write(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<unsigned long long>(st.st_size) >=
            static_cast<unsigned long long>(limit.rlim_cur))
        return EFBIG;
    struct statvfs fs;
    if (::statvfs(path.c_str(), &fs) == 0 && (::geteuid() == 0 ? fs.f_bfree : fs.f_bavail) == 0)
        return ENOSPC;
    return 0;
}

template <class Stream>
bool close_stream(Stream& out, const std::string& path) {
    // A stream never opened stays quiet: some writers are left unattached
    // on purpose and discard their output.
    if (!out.is_open()) return true;
    // An earlier failed write's errno has long been overwritten, but what
    // it could not take is mostly still in the file buffer: written again,
    // it fails again and gives the reason. A large write that bypassed the
    // buffer is gone; the file system then still shows why.
    const bool failedBefore = out.fail();
    int error = 0;
    if (failedBefore) {
        out.clear();
        errno = 0;
        if (out.rdbuf()->pubsync() != 0) error = errno;
        if (error == 0) error = reason_of_refused_write(path);
    }
    errno = 0;
    out.flush();
    const bool written = !failedBefore && !out.fail();
    if (!written && error == 0) error = errno;
    out.close();
    if (written && !out.fail()) return true;
    if (error == 0) error = errno;
    note_result_file_failure(path, error);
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

void remove_own_working_file(const std::string& path) {
    std::vector<std::string>& own = own_working_files();
    const auto at = std::find(own.begin(), own.end(), path);
    if (at == own.end()) return;
    own.erase(at);
    std::remove(path.c_str());
}

bool publish_result_file(const std::string& temp, const std::string& final) {
    const bool working = is_working_name(temp);
    if (std::rename(temp.c_str(), final.c_str()) == 0) {
        // Gone from its name: a file found there later is not the run's.
        std::vector<std::string>& own = own_working_files();
        own.erase(std::remove(own.begin(), own.end(), temp), own.end());
        return true;
    }
    const int error = errno;
    // The run removes its working files only here and when it ends: one
    // that is gone was removed by another process while the run went on.
    struct stat st;
    const bool removed = error == ENOENT && ::lstat(temp.c_str(), &st) != 0 && errno == ENOENT;
    if (working)
        remove_own_working_file(temp);
    else
        std::remove(temp.c_str());
    note_result_file_failure(final, error);
    if (removed && failures.first == final) failures.firstRemoved = true;
    return false;
}

bool copy_into_result_file(const std::string& from, const std::string& to) {
    std::ifstream in;
    std::ofstream out;
    if (open_input_file(in, from.c_str(), std::ios::binary) != 0 ||
        !open_result_file(out, to, std::ios::out | std::ios::trunc | std::ios::binary))
        return false;
    if (in.peek() != std::ifstream::traits_type::eof()) out << in.rdbuf();
    return close_result_file(out, to);
}

namespace {

// The file a working file was to become, as the user knows it: the path
// without the run's tag in front of its last part. A name too long keeps
// the tag, since that is the name the system refused.
std::string shown_result_name(const std::string& path, int error) {
    if (error == ENAMETOOLONG) return path;
    const std::size_t cut = path.find_last_of('/');
    const std::size_t start = cut == std::string::npos ? 0 : cut + 1;
    const std::string tag = process_file_tag();
    if (path.compare(start, tag.size(), tag) != 0 || path.size() <= start + tag.size() + 1)
        return path;
    const char sep = path[start + tag.size()];
    if (sep != '.' && sep != '_') return path;
    return path.substr(0, start) + path.substr(start + tag.size() + 1);
}

}  // namespace

void note_result_file_failure(const std::string& path, int error) {
    if (error == ENOMEM && failures.firstOutOfMemory.empty())
        failures.firstOutOfMemory = shown_result_name(path, error);
    if (!any_failure()) {
        first_failure() = shown_result_name(path, error);
        failures.firstError = error;
    }
    any_failure() = true;
}

bool result_files_failed() { return any_failure(); }

const std::string& first_failed_result_file() { return first_failure(); }

int first_failed_result_error() { return failures.firstError; }

std::string first_failed_result_reason() {
    if (failures.firstRemoved)
        return "its working file was removed while the run went on: another run's sweep, where "
               "locks do not exclude across machines?";
    return failures.firstError != 0 ? std::strerror(failures.firstError) : std::string();
}

void reset_result_file_failures() { failures = ResultFileFailures(); }

const std::string& first_result_file_out_of_memory() { return failures.firstOutOfMemory; }

namespace {

// An fcntl lock on the whole file. Where the system has them, the lock is
// the open file's own (an "open file description" lock): the process's
// other opens and closes of the file leave it in place, and it conflicts
// with every other lock on the file, the process's own included.
bool lock_file(int fd, short type, bool wait) {
    for (;;) {
        struct flock lk;
        std::memset(&lk, 0, sizeof lk);
        lk.l_type = type;
        lk.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lk) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EINVAL) return false;
#endif
        if (::fcntl(fd, wait ? F_SETLKW : F_SETLK, &lk) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// True while the name still leads to the open file.
bool still_at(const std::string& path, int fd) {
    struct stat byName, byFd;
    return ::lstat(path.c_str(), &byName) == 0 && ::fstat(fd, &byFd) == 0 &&
           same_file(byName, byFd);
}

// The regular file at path, opened and locked when no run holds its lock:
// the descriptor, or -1 (missing set when nothing is at the name). The lock
// is a write lock where the file opens for writing, so that of two sweeps
// only one takes the file: the other finds it locked, or, once it is gone,
// that the name leads elsewhere (to a new run's file, which a read lock
// shared by both could let the second remove). Another user's file is
// read-locked.
int take_free_lock(const std::string& path, struct stat& st, bool& missing) {
    missing = false;
    short type = F_WRLCK;
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        type = F_RDLCK;
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) {
        missing = errno == ENOENT;
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !lock_file(fd, type, false)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool old_enough(const struct stat& st, std::time_t now, int minAgeSeconds) {
    return now - st.st_mtime >= minAgeSeconds;
}

// "<pid>[-<n>]@<host>" from position at of name: the run's host and the
// position after it; ok false when the name does not go so.
struct TRunId {
    bool ok = false;
    std::string host;
    std::size_t end = 0;
};

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

std::size_t skip_digits(const std::string& name, std::size_t i, std::size_t most) {
    const std::size_t from = i;
    while (i < name.size() && i - from < most && name[i] >= '0' && name[i] <= '9') ++i;
    return i;
}

TRunId parse_run_id(const std::string& name, std::size_t at) {
    TRunId id;
    std::size_t i = skip_digits(name, at, 10);
    if (i == at) return id;
    if (i < name.size() && name[i] == '-') {
        const std::size_t n = skip_digits(name, i + 1, 6);
        if (n == i + 1) return id;
        i = n;
    }
    if (i >= name.size() || name[i] != '@') return id;
    const std::size_t host = ++i;
    while (i < name.size() && i - host < 64 && is_host_char(name[i])) ++i;
    if (i == host) return id;
    id.host = name.substr(host, i - host);
    id.end = i;
    id.ok = true;
    return id;
}

// "<pid>@<host>" for k = 0, "<pid>-<k+1>@<host>" after.
std::string run_id(long long pid, int k) {
    std::string id = std::to_string(pid);
    if (k > 0) id += "-" + std::to_string(k + 1);
    return id + "@" + file_host_name();
}

// The claim of a result folder: its anchor and the tag it gives.
struct WorkingClaim {
    TOwnedFile anchor;
    std::string folder;
    long long pid = 0;  // the claiming process: a forked child has none
    int variant = 0;
    ~WorkingClaim() {
        if (pid == static_cast<long long>(::getpid())) anchor.remove();
    }
};

WorkingClaim& working_claim() {
    static WorkingClaim claim;
    return claim;
}

std::string folder_path(const std::string& folder) {
    return folder.empty() ? std::string(".") : without_trailing_slash(folder);
}

const char* const kAnchorSuffix = ".lock";

// The working files of one tag: they go when the anchor of their tag is
// free or missing, whatever the tag's pid (a pid says nothing of runs of
// other pid namespaces, and pid 1 of a container always lives). The sweep
// holds the anchor (or one of its own in its place) meanwhile, so that no
// run can claim the tag while its former files go.
int sweep_tag(const std::string& dir, const std::string& tag, const std::vector<std::string>& names,
              std::time_t now, int minAgeSeconds) {
    const std::string anchorName = tag + kAnchorSuffix;
    const std::string anchorPath = dir + "/" + anchorName;
    struct stat anchorSt;
    bool missing = false;
    TOwnedFile fence;
    const int anchor = take_free_lock(anchorPath, anchorSt, missing);
    if (anchor < 0 && (!missing || !fence.create(anchorPath))) return 0;
    // A young anchor may be a run's that has just made it and not yet
    // locked it; one no longer at its name went with another sweep.
    if (anchor >= 0 &&
        (!old_enough(anchorSt, now, minAgeSeconds) || !still_at(anchorPath, anchor))) {
        ::close(anchor);
        return 0;
    }
    int removed = 0;
    for (const std::string& name : names) {
        if (name == anchorName) continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (old_enough(st, now, minAgeSeconds) && ::unlink(path.c_str()) == 0) ++removed;
    }
    if (anchor >= 0) {
        if (still_at(anchorPath, anchor) && ::unlink(anchorPath.c_str()) == 0) ++removed;
        ::close(anchor);
    }
    fence.remove();
    return removed;
}

}  // namespace

bool TOwnedFile::create(const std::string& path) {
    close();
    int fd;
    {
        // Made and recorded before an ending signal may act, which then
        // removes it (while the name still leads to it).
        const TEndSignalsHeld held;
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        (void)note_own_file(fd, path.c_str());
    }
    // A sweep may hold the new file's lock a moment; how long is another
    // process's to say, so an ending signal is not held meanwhile. A file
    // system that keeps no locks leaves the file unlocked: sweeps then
    // cannot take its lock either and leave it be.
    (void)lock_file(fd, F_WRLCK, true);
    // Removed meanwhile: the name is someone else's now.
    if (!still_at(path, fd)) {
        forget_own_file(fd);
        ::close(fd);
        errno = EEXIST;
        return false;
    }
    fd_ = fd;
    path_ = path;
    return true;
}

int TOwnedFile::create_first_free(const std::function<std::string(int)>& name) {
    // As many as the sweeps know ("-<n>" of up to six digits): names taken
    // by killed runs' files until the next sweep must never make a run fail.
    const int kMaxNames = 999999;
    for (int k = 0; k < kMaxNames; ++k) {
        if (create(name(k))) return k;
        if (errno != EEXIST) break;
    }
    return -1;
}

void TOwnedFile::remove() {
    if (fd_ >= 0 && still_at(path_, fd_)) ::unlink(path_.c_str());
    close();
}

void TOwnedFile::close() {
    if (fd_ >= 0) {
        forget_own_file(fd_);
        ::close(fd_);
    }
    fd_ = -1;
    path_.clear();
}

const std::string& file_host_name() {
    static const std::string host = [] {
        char name[256] = {0};
        if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
        // '_' and '.' end a tag, so they may not appear inside it.
        std::string h;
        for (const char* c = name; *c && h.size() < 64; ++c) h += is_host_char(*c) ? *c : '-';
        return h.empty() ? std::string("localhost") : h;
    }();
    return host;
}

std::string process_file_tag() {
    const WorkingClaim& c = working_claim();
    const long long pid = static_cast<long long>(::getpid());
    return "p" + run_id(pid, c.pid == pid && c.anchor.held() ? c.variant : 0);
}

bool claim_working_folder(const std::string& folder) {
    WorkingClaim& c = working_claim();
    const long long pid = static_cast<long long>(::getpid());
    const std::string dir = folder_path(folder);
    if (c.pid == pid && c.anchor.held() && c.folder == dir) return true;
    release_working_folder();
    const int k = c.anchor.create_first_free(
        [&](int n) { return dir + "/p" + run_id(pid, n) + kAnchorSuffix; });
    if (k < 0) return false;
    c.folder = dir;
    c.pid = pid;
    c.variant = k;
    note_working_folder(dir, process_file_tag());
    return true;
}

void release_working_folder() {
    WorkingClaim& c = working_claim();
    forget_working_folder();
    // Names of a tag the run no longer holds.
    own_working_files().clear();
    if (c.pid == static_cast<long long>(::getpid()))
        c.anchor.remove();
    else
        c.anchor.close();
    c.folder.clear();
    c.pid = 0;
    c.variant = 0;
}

std::string process_working_name(const std::string& finalPath) {
    const std::size_t cut = finalPath.find_last_of('/');
    const std::size_t start = cut == std::string::npos ? 0 : cut + 1;
    return finalPath.substr(0, start) + process_file_tag() + "." + finalPath.substr(start);
}

int sweep_dead_run_files(const std::string& folder, int minAgeSeconds) {
    const std::string dir = folder_path(folder);
    const std::string own = process_file_tag();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    // Read once, grouped by tag: each ended run's anchor is looked at once.
    std::map<std::string, std::vector<std::string>> byTag;
    while (const struct dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] != 'p') continue;
        const TRunId id = parse_run_id(name, 1);
        if (!id.ok || id.host != file_host_name() || id.end >= name.size()) continue;
        if (name[id.end] != '_' && name[id.end] != '.') continue;
        const std::string tag = name.substr(0, id.end);
        if (tag == own) continue;
        byTag[tag].push_back(name);
    }
    ::closedir(d);
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    for (const auto& t : byTag) removed += sweep_tag(dir, t.first, t.second, now, minAgeSeconds);
    return removed;
}

int sweep_ended_process_files(const std::string& folder,
                              const std::function<bool(const std::string&)>& made,
                              int minAgeSeconds, const std::string& ownName) {
    const std::string dir = folder_path(folder);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    while (const struct dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == ownName) continue;
        if (!made(name)) continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!old_enough(st, now, minAgeSeconds)) continue;
        bool missing = false;
        const int fd = take_free_lock(path, st, missing);
        if (fd < 0) continue;
        if (old_enough(st, now, minAgeSeconds) && still_at(path, fd) && ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(d);
    return removed;
}

std::string run_file_name(int k) {
    return "vxl_run_" + run_id(static_cast<long long>(::getpid()), k) + ".txt";
}

int sweep_unlocked_run_files(const std::string& folder, const std::string& ownName,
                             int minAgeSeconds) {
    const std::string prefix = "vxl_run_", suffix = ".txt";
    const auto made = [&](const std::string& name) {
        if (name.compare(0, prefix.size(), prefix) != 0) return false;
        const TRunId id = parse_run_id(name, prefix.size());
        return id.ok && name.compare(id.end, std::string::npos, suffix) == 0;
    };
    return sweep_ended_process_files(folder, made, minAgeSeconds, ownName);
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
