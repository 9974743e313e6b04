#include "core/end_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

const int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A 32-bit x86 handler may be entered on a stack aligned to 4 bytes only
// (an emulator's signal frame), where the compiler's 16-byte vector moves
// fault: such a handler aligns its stack itself.
#if defined(__i386__)
#define HANDLER_ALIGNS_STACK __attribute__((force_align_arg_pointer))
#else
#define HANDLER_ALIGNS_STACK
#endif

// A path as long as the system takes in one call.
const std::size_t kPathBytes = 4096;
// The run file, the anchor, a temporary table and a sweep's stand-in
// anchor: a few at a time.
const int kOwnFiles = 8;
const std::size_t kTagBytes = 128;
const char* const kAnchorSuffix = ".lock";

struct OwnFile {
    volatile sig_atomic_t used;
    int fd;
    char path[kPathBytes];
};

// What the handler reads. Each entry is filled, then marked used; marked
// unused before it changes: the handler sees whole entries only.
// The working files the run made, by device and inode: an ending signal
// removes only these, never a file another put under the run's names.
const int kMadeFiles = 512;
struct MadeFile {
    dev_t dev;
    ino_t ino;
};

struct EndRecord {
    OwnFile own[kOwnFiles];
    MadeFile made[kMadeFiles];
    volatile sig_atomic_t madeCount;
    volatile sig_atomic_t folderUsed;
    char folder[kPathBytes];
    char tag[kTagBytes];
    std::size_t tagLength;
    volatile sig_atomic_t tableWritten;
    volatile sig_atomic_t logUsed;
    char log[kPathBytes];
    dev_t logDev;
    ino_t logIno;
    pid_t owner;
};
EndRecord end_record = {};

// Ordered before the mark that publishes it, for a handler of this thread.
void publish(volatile sig_atomic_t& mark, sig_atomic_t value) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    mark = value;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// From here on only async-signal-safe calls: the handler's helpers.

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool starts_with(const char* name, const char* prefix, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (name[i] != prefix[i]) return false;
    return true;
}

bool equals(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// A working file of the run: its tag (or 'x' and its tag) then '_' or
// '.'; not the anchor, which goes last.
bool is_working_name(const char* name) {
    const EndRecord& r = end_record;
    if (name[0] == 'x') ++name;
    if (!starts_with(name, r.tag, r.tagLength)) return false;
    const char after = name[r.tagLength];
    if (after == '.' && equals(name + r.tagLength, kAnchorSuffix)) return false;
    return after == '_' || after == '.';
}

bool made_by_run(const struct stat& st) {
    const EndRecord& r = end_record;
    for (sig_atomic_t i = 0; i < r.madeCount; ++i)
        if (r.made[i].dev == st.st_dev && r.made[i].ino == st.st_ino) return true;
    return false;
}

void remove_working_files() {
#if defined(__linux__) && defined(SYS_getdents64)
    const EndRecord& r = end_record;
    if (!r.folderUsed) return;
    const int dir = ::open(r.folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    // Removing entries while reading the folder may hide others from the
    // reading: read again until a pass removes nothing.
    for (int pass = 0; pass < 8; ++pass) {
        if (::lseek(dir, 0, SEEK_SET) != 0) break;
        bool removed = false;
        alignas(8) char buf[8192];
        for (;;) {
            const long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
            if (n <= 0) break;
            // Each record: inode (8 bytes), offset (8), its length (2),
            // type (1), then the name.
            for (long at = 0; at + 19 < n;) {
                unsigned short length = 0;
                std::memcpy(&length, buf + at + 16, sizeof length);
                if (length == 0) break;
                const char* name = buf + at + 19;
                struct stat st;
                if (is_working_name(name) && ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    made_by_run(st) && ::unlinkat(dir, name, 0) == 0)
                    removed = true;
                at += length;
            }
        }
        if (!removed) break;
    }
    ::close(dir);
#endif
}

void remove_own_files() {
    for (OwnFile& f : end_record.own) {
        if (!f.used) continue;
        struct stat byName, byFd;
        if (::lstat(f.path, &byName) == 0 && ::fstat(f.fd, &byFd) == 0 && same_file(byName, byFd))
            ::unlink(f.path);
    }
}

extern "C" HANDLER_ALIGNS_STACK void wake_from_write(int) {}

// True when standard error takes a short line without waiting: a pipe with
// a free buffer takes up to PIPE_BUF bytes whole; a full pipe (a reader
// that paused, "2>&1 | less") or a stopped terminal does not.
bool stderr_has_room() {
    struct pollfd out = {2, POLLOUT, 0};
    int ready;
    do ready = ::poll(&out, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready == 1 && (out.revents & POLLOUT) && !(out.revents & (POLLERR | POLLHUP | POLLNVAL));
}

// The line goes to standard error only where it cannot keep the run from
// dying: otherwise it is dropped. Another writer may fill a pipe between
// the look and the write: an alarm then breaks the write off.
void say(const char* text, std::size_t n) {
    if (!stderr_has_room()) return;
    struct sigaction wake;
    std::memset(&wake, 0, sizeof wake);
    wake.sa_handler = wake_from_write;  // no SA_RESTART: the write returns
    sigemptyset(&wake.sa_mask);
    struct sigaction former;
    const bool waking = ::sigaction(SIGALRM, &wake, &former) == 0;
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    if (waking) {
        ::sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
        ::alarm(1);
    }
    while (n > 0) {
        const ssize_t w = ::write(2, text, n);
        if (w <= 0) break;
        text += w;
        n -= static_cast<std::size_t>(w);
        if (n > 0 && !stderr_has_room()) break;
    }
    if (waking) {
        ::alarm(0);
        ::sigaction(SIGALRM, &former, nullptr);
    }
}

// The log of the run, where one is noted, ends with the line: appended
// under its lock where that is free at once or soon (another process
// holds it only for a write), after a line end of its own where the log
// ends in an unfinished line; never when the name now leads to another
// file (a later run's log).
void tell_log(const char* text, std::size_t n) {
    const EndRecord& r = end_record;
    if (!r.logUsed) return;
    const int fd = ::open(r.log, O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != r.logDev ||
        st.st_ino != r.logIno) {
        ::close(fd);
        return;
    }
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    for (int i = 0; i < 20 && ::fcntl(fd, F_SETLK, &lock) != 0; ++i) {
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) break;
        const struct timespec pause = {0, 5000000};
        ::nanosleep(&pause, nullptr);
    }
    char line[160];
    std::size_t k = 0;
    const int in = ::open(r.log, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in >= 0) {
        char last = '\n';
        if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(in, &last, 1, st.st_size - 1) == 1 &&
            last != '\n')
            line[k++] = '\n';
        ::close(in);
    }
    for (std::size_t i = 0; i < n && k < sizeof line; ++i) line[k++] = text[i];
    // One write: whole beside other processes' lines.
    (void)::write(fd, line, k);
    ::close(fd);
}

// The signal's name, as the line on standard error gives it.
const char* signal_name(int signal) {
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

// Dies by the signal, so that the shell, make or xargs that started the run
// sees a signal's end and stops a loop as it would for any program; an
// exit status of 128 + the signal would let it go on.
void die_by(int signal) {
    struct sigaction byDefault;
    std::memset(&byDefault, 0, sizeof byDefault);
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // only should the process outlive its signal
}

// The line that tells how the run ended, "<opening>SIGTERM after its line
// was written to the table" with its line end; its length.
std::size_t ended_line(char* line, std::size_t size, const char* opening, int signal) {
    std::size_t n = 0;
    for (const char* part : {opening, signal_name(signal),
                             end_record.tableWritten ? " after its line was written to the table\n"
                                                     : " before its line was written\n"})
        while (*part && n + 1 < size) line[n++] = *part++;
    line[n] = '\0';
    return n;
}

extern "C" HANDLER_ALIGNS_STACK void end_run(int signal) {
    if (::getpid() == end_record.owner) {
        remove_working_files();
        remove_own_files();
        char text[160];
        tell_log(text, ended_line(text, sizeof text, "The run was ended by ", signal));
    }
    // One write, so that the line stays whole beside other runs' lines.
    char line[128];
    say(line, ended_line(line, sizeof line, "pellistrad: the run was ended by ", signal));
    die_by(signal);
}

}  // namespace

void end_run_on_signals() {
    end_record.owner = ::getpid();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = end_run;
    sigemptyset(&action.sa_mask);
    for (int s : kEndSignals) sigaddset(&action.sa_mask, s);
    // The present action is asked first: a signal ignored at start (nohup,
    // a shell's background job) is never caught, not even for a moment.
    for (int s : kEndSignals) {
        struct sigaction present;
        if (::sigaction(s, nullptr, &present) == 0 && present.sa_handler != SIG_IGN)
            ::sigaction(s, &action, nullptr);
    }
}

TEndSignalsHeld::TEndSignalsHeld() : held_(false) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kEndSignals) sigaddset(&set, s);
    held_ = ::sigprocmask(SIG_BLOCK, &set, &former_) == 0;
}

TEndSignalsHeld::~TEndSignalsHeld() {
    if (held_) ::sigprocmask(SIG_SETMASK, &former_, nullptr);
}

bool note_own_file(int fd, const char* path) {
    const std::size_t n = std::strlen(path);
    if (fd < 0 || n >= kPathBytes) return false;
    for (OwnFile& f : end_record.own) {
        if (f.used) continue;
        std::memcpy(f.path, path, n + 1);
        f.fd = fd;
        publish(f.used, 1);
        return true;
    }
    return false;
}

void forget_own_file(int fd) {
    for (OwnFile& f : end_record.own)
        if (f.used && f.fd == fd) publish(f.used, 0);
}

void note_working_folder(const std::string& folder, const std::string& tag) {
    forget_working_folder();
    const std::string dir = folder.empty() ? std::string(".") : folder;
    if (tag.empty() || tag.size() >= kTagBytes || dir.size() >= kPathBytes) return;
    EndRecord& r = end_record;
    std::memcpy(r.folder, dir.c_str(), dir.size() + 1);
    std::memcpy(r.tag, tag.c_str(), tag.size() + 1);
    r.tagLength = tag.size();
    publish(r.madeCount, 0);
    publish(r.folderUsed, 1);
}

void note_working_file_made(int fd, const char* path) {
    EndRecord& r = end_record;
    if (!r.folderUsed || r.madeCount >= kMadeFiles) return;
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    struct stat st;
    if (!is_working_name(name) || ::fstat(fd, &st) != 0 || made_by_run(st)) return;
    r.made[r.madeCount] = MadeFile{st.st_dev, st.st_ino};
    publish(r.madeCount, r.madeCount + 1);
}

void forget_working_folder() { publish(end_record.folderUsed, 0); }

void note_table_written() { publish(end_record.tableWritten, 1); }

void note_run_log(const std::string& path) {
    forget_run_log();
    struct stat st;
    if (path.empty() || path.size() >= kPathBytes || ::stat(path.c_str(), &st) != 0) return;
    EndRecord& r = end_record;
    std::memcpy(r.log, path.c_str(), path.size() + 1);
    r.logDev = st.st_dev;
    r.logIno = st.st_ino;
    publish(r.logUsed, 1);
}

void forget_run_log() { publish(end_record.logUsed, 0); }
