// Tables past 2 GB must stay writable by the 32-bit program as well.
#define _FILE_OFFSET_BITS 64

#include "core/lineappend.h"

#include "core/end_signals.h"
#include "core/escape.h"
#include "core/resfile.h"
#include "core/run_outputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

bool write_whole(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

namespace {
bool append_lines(int fd, bool readable, bool sole, const char* p, size_t n, long long& unfinished);
void tell_unfinished_line(const std::string& shown, long long bytes);
bool write_in_turn(int fd, const char* p, size_t n);
}  // namespace

namespace {

// The gathering buffers of the process, so that progress points and exit
// paths reach them all. A plain pointer: valid at any time of start-up
// and exit.
TLineAppendBuf* gatheringHead = nullptr;
bool gatherNew = false;
// Puts the word of an unfinished line in the run's log (null: no log).
TUnfinishedLineLogger unfinishedLineLogger = nullptr;
// A stream lost a line for want of memory since the last throw.
bool linesLostForMemory = false;

// A coarse clock is enough for a second's pacing, and it is read without a
// system call.
long long now_millis() {
    struct timespec t;
#if defined(CLOCK_MONOTONIC_COARSE)
    if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &t) != 0)
#endif
        if (::clock_gettime(CLOCK_MONOTONIC, &t) != 0) return 0;
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

extern "C" void write_gathered_lines_at_exit() { write_gathered_lines(); }

}  // namespace

void set_gathered_lines(bool on) { gatherNew = on; }

void set_unfinished_line_logger(TUnfinishedLineLogger logger) { unfinishedLineLogger = logger; }
bool gathered_lines() { return gatherNew; }

void pace_gathered_lines() {
    for (TLineAppendBuf* b = gatheringHead; b; b = b->nextGathering_) b->pace();
    throw_if_lines_lost_for_memory();
}

void throw_if_lines_lost_for_memory() {
    if (!linesLostForMemory) return;
    linesLostForMemory = false;
    throw std::bad_alloc();
}

void write_gathered_lines() {
    for (TLineAppendBuf* b = gatheringHead; b; b = b->nextGathering_) b->write_lines();
}

TLineAppendBuf::TLineAppendBuf()
    : fd(-1),
      readable_(false),
      sole_(false),
      error_(0),
      lostForMemory_(false),
      gather_(false),
      lastOut_(0),
      prevGathering_(nullptr),
      nextGathering_(nullptr) {}

TLineAppendBuf::~TLineAppendBuf() { close(); }

bool TLineAppendBuf::open(const char* path, bool append, bool gather, const char* shown) {
    close();
    error_ = 0;
    lostForMemory_ = false;
    sole_ = false;
    shown_ = shown ? shown : path;
    // Always appending: a file that several processes write at once then
    // gets each line whole at its end, never over another's. Read access
    // lets a write see whether the file ends in an unfinished line; a file
    // that only takes writes is appended to without that look.
    const int flags = O_CREAT | O_APPEND | (append ? 0 : O_TRUNC);
    fd = ::open(path, O_RDWR | flags, 0666);
    readable_ = fd >= 0;
    if (fd < 0 && errno == EACCES) fd = ::open(path, O_WRONLY | flags, 0666);
    if (fd < 0) error_ = errno != 0 ? errno : EIO;
    if (fd < 0 || !gather) return fd >= 0;
    // Lines kept at an exit() would be lost without a word.
    static const bool atExit = std::atexit(write_gathered_lines_at_exit) == 0;
    (void)atExit;
    gather_ = true;
    lastOut_ = now_millis();
    nextGathering_ = gatheringHead;
    if (gatheringHead) gatheringHead->prevGathering_ = this;
    gatheringHead = this;
    return true;
}

void TLineAppendBuf::leaveGathering() {
    if (!gather_) return;
    if (prevGathering_)
        prevGathering_->nextGathering_ = nextGathering_;
    else
        gatheringHead = nextGathering_;
    if (nextGathering_) nextGathering_->prevGathering_ = prevGathering_;
    prevGathering_ = nextGathering_ = nullptr;
    gather_ = false;
}

void TLineAppendBuf::refuse(int error) {
    error_ = error != 0 ? error : EIO;
    pending.clear();
}

bool TLineAppendBuf::take_lines_again() {
    if (!lostForMemory_) return false;
    if (error_ == ENOMEM) error_ = 0;
    return error_ == 0;
}

// An exception while text was put in, which the stream would swallow: the
// line being put is lost (what is kept goes, its memory with it) and the
// buffer takes no more. Memory that ran out is also noted as the run's.
void TLineAppendBuf::lose(bool memory) {
    std::string().swap(pending);
    if (error_ == 0) error_ = memory ? ENOMEM : EIO;
    if (!memory) return;
    lostForMemory_ = true;
    linesLostForMemory = true;
    try {
        note_result_file_failure(shown_, ENOMEM);
    } catch (...) {
        // The throw at the next check tells it all the same.
    }
}

// Appends to the kept text; where memory runs out, the complete lines go
// out first, which leaves the room they took for the piece.
bool TLineAppendBuf::put(const char* s, size_t n) {
    try {
        pending.append(s, n);
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    if (!writeOut()) return false;
    pending.append(s, n);
    return true;
}

bool TLineAppendBuf::writeOut() {
    if (gather_) lastOut_ = now_millis();
    // After a lost line nothing more goes out: a later line would hide
    // the gap.
    if (error_ != 0) {
        pending.clear();
        errno = error_;
        return false;
    }
    if (pending.empty()) return true;
    size_t n = pending.rfind('\n');
    if (n == std::string::npos) return true;
    ++n;
    long long unfinished = 0;
    if (fd < 0 || !append_lines(fd, readable_, sole_, pending.data(), n, unfinished)) {
        refuse(fd < 0 ? EBADF : errno);
        return false;
    }
    pending.erase(0, n);
    // Told once the buffer is in order again: the log may be this file.
    if (unfinished != 0) tell_unfinished_line(shown_, unfinished);
    return true;
}

bool TLineAppendBuf::pace() {
    if (error_ != 0 || pending.size() >= kGatherBytes || now_millis() - lastOut_ >= kGatherMillis)
        return writeOut();
    return true;
}

// A line is complete: out at once, or when the kept lines are due.
bool TLineAppendBuf::lineEnded() { return gather_ ? pace() : writeOut(); }

// The stream catches what these throw and only sets its badbit: each
// exception is kept by the buffer instead (see lose).
TLineAppendBuf::int_type TLineAppendBuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize TLineAppendBuf::xsputn(const char* s, std::streamsize n) {
    if (fd < 0 || error_ != 0) return 0;
    try {
        if (!put(s, static_cast<size_t>(n))) return 0;
        if (std::memchr(s, '\n', static_cast<size_t>(n)) && !lineEnded()) return 0;
        return n;
    } catch (const std::bad_alloc&) {
        lose(true);
    } catch (const std::length_error&) {
        lose(true);
    } catch (const std::exception&) {
        lose(false);
    }
    return 0;
}

// A flush never cuts a line: only complete lines go out before close.
int TLineAppendBuf::sync() {
    try {
        return lineEnded() ? 0 : -1;
    } catch (const std::bad_alloc&) {
        lose(true);
    } catch (const std::exception&) {
        lose(false);
    }
    return -1;
}

bool TLineAppendBuf::close() {
    if (fd >= 0) {
        writeOut();
        leaveGathering();
        // Some file systems report a failed write only here.
        if (::close(fd) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
        fd = -1;
    }
    pending.clear();
    return error_ == 0 && !lostForMemory_;
}

TBatchStream::TBatchStream(const char* path, bool append, bool gather, const char* shown)
    : std::ostream(nullptr) {
    rdbuf(&buf);
    if (!buf.open(path, append, gather, shown)) setstate(std::ios::failbit);
}

TBatchStream::~TBatchStream() { buf.close(); }

bool TBatchStream::close() {
    if (buf.close()) return true;
    setstate(std::ios::failbit);
    return false;
}

namespace {

const char* const kTableNotOpened = "the output table could not be opened";
const char* const kTableIsFolder = "the output table is a folder";
const char* const kTableIsRunsOwn =
    "the output file must not be one of the run's other output files";
const char* const kTableNoReader = "nothing reads the pipe named as the output table";
const char* const kTableWriteFailed =
    "the output table could not take the line and was left as it was";
const char* const kTableNotReplaced =
    "the new output table could not be written beside the old one, which was left as it was";
const char* const kTableRewriteUndone =
    "the output table could not be rewritten where it stands and was put back as it was";
const char* const kTableRewriteLost =
    "the output table could not be rewritten where it stands, and its former content could not "
    "be put back";
const char* const kTableNotKept =
    "the output table was left as it was: rewriting it where it stands needs a copy of its "
    "content, which could not be read";
const char* const kTableTooLargeToKeep =
    "the output table was left as it was: rewriting it where it stands needs a copy of its "
    "content, and it is larger than 64 MiB";

bool run_holds_open(int fd);

// A table rewritten where it stands (a link, or in a folder that takes no
// new file) is read into memory first, so that a failed write can put it
// back; a larger one is not rewritten in place at all.
const long long kKeptTableBytes = 64LL << 20;

// Closes its descriptor on every way out.
class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now and tells whether the close went well: some file systems
    // report a failed write only here.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

TTableWrite done() { return {true, nullptr, 0}; }
TTableWrite failed(const char* why, int error) { return {false, why, error}; }

// Never blocks in the open: a pipe that nothing reads fails at once with
// ENXIO instead of holding the finished run forever. The flag is cleared
// again so that writes wait for a slow reader as before.
int open_table(const char* path, int flags) {
    int fd;
    do {
        fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

TTableWrite open_failure() {
    const int e = errno;
    if (e == ENXIO) return failed(kTableNoReader, e);
    if (e == EISDIR) return failed(kTableIsFolder, e);
    return failed(kTableNotOpened, e);
}

// Waits for the whole-file write lock; false when this file system keeps no
// locks, in which case the table is written unlocked as before.
bool lock_table(int fd) {
    struct flock l;
    std::memset(&l, 0, sizeof l);
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    l.l_len = 0;
    for (;;) {
        if (::fcntl(fd, F_SETLKW, &l) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Like write_whole, counting what reached the file.
bool write_counted(int fd, const char* p, size_t n, size_t& written) {
    written = 0;
    while (written < n) {
        const ssize_t w = ::write(fd, p + written, n - written);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            errno = ENOSPC;
            return false;
        }
        written += static_cast<size_t>(w);
    }
    return true;
}

// A network file system may hold a failed write back until the data leave
// the machine; the line is sent off while the lock is held, so that a
// failure can still be cut away.
bool settle(int fd) {
#if defined(__linux__)
    struct statfs fs;
    const long kNfsMagic = 0x6969;
    if (::fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == kNfsMagic)
        return ::fdatasync(fd) == 0;
#else
    (void)fd;
#endif
    return true;
}

// Writes text at the end of a regular file. When the write fails (errno
// kept), what went through is cut away again, but only while the file
// still ends with exactly those bytes, in one piece: bytes another writer
// put after them (a file system whose locks do not exclude) stay, and so
// do the run's own before them.
bool write_or_cut(int fd, const char* text, size_t n) {
    size_t written = 0;
    off_t first = -1, last = -1;  // where the bytes written lie, while in one piece
    bool onePiece = true;
    while (written < n) {
        const ssize_t w = ::write(fd, text + written, n - written);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = ENOSPC;
            break;
        }
        written += static_cast<size_t>(w);
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (end < 0 || (last >= 0 && end - w != last)) onePiece = false;
        if (first < 0) first = end - w;
        last = end;
    }
    if (written == n && settle(fd)) return true;
    const int e = errno;
    struct stat after;
    if (written > 0 && onePiece && first >= 0 && ::fstat(fd, &after) == 0 && after.st_size == last)
        while (::ftruncate(fd, first) != 0 && errno == EINTR) {
        }
    errno = e;
    return false;
}

// An unfinished line longer than this (a file of some other kind, most
// likely) is not looked through to its start.
const off_t kFragmentBytes = 64 << 20;
const size_t kTailChunk = 64 << 10;

// Reads n bytes at offset at; false (errno set) when they cannot be had.
bool read_at(int fd, char* p, size_t n, off_t at) {
    while (n > 0) {
        const ssize_t r = ::pread(fd, p, n, at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r == 0) errno = EIO;  // shorter than its length said
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
        at += r;
    }
    return true;
}

// The length of the regular file's last line when it has no line end (a
// hand-started table, a label a shell wrote, a writer killed in the middle
// of its line), read through in (-1: no look): 0 when the file is empty or
// ends with a line end, -1 when the line is longer than kFragmentBytes.
// Only the last byte is read when the file ends its line. False (errno
// set) on a failed read.
bool last_line_unfinished(int fd, int in, long long& bytes) {
    bytes = 0;
    if (in < 0) return true;
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    const off_t end = st.st_size;
    if (end == 0) return true;
    char last = '\n';
    if (!read_at(in, &last, 1, end - 1)) return false;
    if (last == '\n') return true;
    std::string chunk(kTailChunk, '\0');
    off_t from = end - 1;  // [from, end) holds no line end
    while (from > 0 && end - from < kFragmentBytes) {
        const size_t n = static_cast<size_t>(std::min<off_t>(from, static_cast<off_t>(kTailChunk)));
        from -= static_cast<off_t>(n);
        if (!read_at(in, &chunk[0], n, from)) return false;
        const size_t at = chunk.rfind('\n', n - 1);
        if (at != std::string::npos) {
            bytes = static_cast<long long>(end - from - static_cast<off_t>(at) - 1);
            return true;
        }
    }
    bytes = from == 0 ? static_cast<long long>(end) : -1;
    return true;
}

// As last_line_unfinished, where the file may also grow shorter meanwhile
// (emptied by a writer that takes no lock): a read that comes up short
// because of that looks again, and a file that keeps changing counts as
// ending its line. Another process never makes the look fail.
bool unfinished_line(int fd, int in, long long& bytes) {
    for (int look = 0; look < 3; ++look) {
        struct stat before, after;
        if (::fstat(fd, &before) != 0) return false;
        if (last_line_unfinished(fd, in, bytes)) return true;
        const int e = errno;
        if (::fstat(fd, &after) != 0 || after.st_size == before.st_size) {
            errno = e;
            return false;
        }
    }
    bytes = 0;
    return true;
}

// Says once, on standard error and through the logger, that the file shown
// ended in an unfinished line, which stays, and that the run's lines start
// on a line of their own. Called with no signal held and no buffer half
// written: the log may be the file, or standard error a pipe.
void tell_unfinished_line(const std::string& shown, long long bytes) {
    const std::string length =
        bytes < 0 ? "more than " + std::to_string(kFragmentBytes) : std::to_string(bytes);
    const std::string text = "\"" + escaped_text(shown) + "\" ended in an unfinished line of " +
                             length + " bytes; the run's lines start on a line of their own";
    const std::string line = "pellistrad: " + text + "\n";
    (void)write_whole(2, line.data(), line.size());
    if (unfinishedLineLogger) unfinishedLineLogger(text);
}

// The text as it goes at the end of a regular file: after a line end of its
// own where the file ends in an unfinished line, at the offset start.
struct TAtEnd {
    const char* p = nullptr;
    size_t n = 0;
    off_t start = -1;
    long long unfinished = 0;  // the length of the line left unfinished, 0 none
    std::string led;
};

// Looks at the end of the regular file at fd (through in) and moves fd
// there. Only under the lock is the tail looked at: without it, a live
// writer may be half way through a line. False (errno set) when the tail
// cannot be read or the end found.
bool at_end(int fd, int in, bool locked, const char* text, size_t n, TAtEnd& w) {
    if (locked && !unfinished_line(fd, in, w.unfinished)) return false;
    w.p = text;
    w.n = n;
    if (w.unfinished != 0) {
        w.led = "\n" + std::string(text, n);
        w.p = w.led.data();
        w.n = w.led.size();
    }
    w.start = ::lseek(fd, 0, SEEK_END);
    return w.start >= 0;
}

void unlock_table(int fd) {
    struct flock l;
    std::memset(&l, 0, sizeof l);
    l.l_type = F_UNLCK;
    l.l_whence = SEEK_SET;
    ::fcntl(fd, F_SETLK, &l);
}

// Complete lines for a batch file or a log, kept open for appending: in
// turn with other processes and whole or not at all on a regular file, as
// they go on a pipe or a device. unfinished: the length of an unfinished
// line the file ended in, which the lines now follow (0: none).
bool append_lines(int fd, bool readable, bool sole, const char* p, size_t n,
                  long long& unfinished) {
    unfinished = 0;
    struct stat st;
    // A pipe's reader decides how long the write takes: no signal is held,
    // and one that ends the run meanwhile leaves the reader a line without
    // its end.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return write_in_turn(fd, p, n);
    // A file the run holds for its own needs no lock; on a network file
    // system the run's own hold would even stand in its way.
    const bool locked = !sole && lock_table(fd);
    TAtEnd w;
    bool ok = at_end(fd, readable ? fd : -1, locked || sole, p, n, w);
    int e = errno;
    if (ok) {
        // Whole lines or none, also when a signal ends the run meanwhile.
        const TEndSignalsHeld held;
        ok = write_or_cut(fd, w.p, w.n);
        e = errno;
    }
    if (locked) unlock_table(fd);
    if (ok) unfinished = w.unfinished;
    errno = e;
    return ok;
}

// A descriptor for reading the tail of the regular file st describes,
// opened by path; -1 when the name leads elsewhere or cannot be read.
int open_tail(const char* path, const struct stat& st) {
    const int in = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat inSt;
    if (in >= 0 &&
        (::fstat(in, &inSt) != 0 || inSt.st_dev != st.st_dev || inSt.st_ino != st.st_ino)) {
        ::close(in);
        return -1;
    }
    return in;
}

TTableWrite append_table(const char* path, const char* text, size_t n) {
    // A rewrite may rename a new table over the one opened here while this
    // run waits for the lock: the new one is then opened again.
    const int kMaxReopen = 100;
    for (int attempt = 0;; ++attempt) {
        TFd fd(open_table(path, O_WRONLY | O_CREAT | O_APPEND));
        if (fd.get() < 0) return open_failure();
        struct stat st;
        if (::fstat(fd.get(), &st) != 0) return failed(kTableNotOpened, errno);
        if (run_holds_open(fd.get())) return failed(kTableIsRunsOwn, 0);
        if (!S_ISREG(st.st_mode)) {
            // A pipe or a device keeps no length to go back to, and its
            // reader decides how long the write takes: no signal is held.
            if (!write_in_turn(fd.get(), text, n)) return failed(kTableWriteFailed, errno);
            if (!fd.close()) return failed(kTableWriteFailed, errno);
            note_table_written();
            return done();
        }
        // The table's tail is read through a second descriptor: the first
        // stays write-only, so that a pipe put at the name is still refused
        // when nothing reads it. It is closed after the write (closing any
        // descriptor of the file gives the lock back).
        TFd in(open_tail(path, st));
        const bool locked = lock_table(fd.get());
        struct stat now;
        if (locked && attempt < kMaxReopen &&
            (::stat(path, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino))
            continue;
        TAtEnd w;
        if (!at_end(fd.get(), in.get(), locked, text, n, w))
            return failed(kTableWriteFailed, errno);
        {
            const TEndSignalsHeld held;
            if (!write_or_cut(fd.get(), w.p, w.n)) return failed(kTableWriteFailed, errno);
            if (!fd.close()) return failed(kTableWriteFailed, errno);
            note_table_written();
        }
        if (w.unfinished != 0) tell_unfinished_line(path, w.unfinished);
        return done();
    }
}

// Like write_whole, also where the description is non-blocking (the shell
// shares standard output, flags and all): a full pipe is waited for.
bool write_to_waiting(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EAGAIN) {
            struct pollfd out = {fd, POLLOUT, 0};
            if (::poll(&out, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// A pipe or a device: the writers of this program take turns by its lock
// for the whole of each write, since the kernel keeps only writes of up to
// PIPE_BUF (4096) bytes whole on a pipe, and a longer line would mix with
// another run's. The lock belongs to the pipe (or the device) itself, so
// runs that were given it and runs that opened it by name wait for each
// other alike. No signal is held, neither for the lock nor for the reader.
// Where the system refuses the lock, the write goes out unlocked.
bool write_in_turn(int fd, const char* p, size_t n) {
    const bool locked = lock_table(fd);
    const bool ok = write_to_waiting(fd, p, n);
    const int e = errno;
    if (locked) unlock_table(fd);
    errno = e;
    return ok;
}

// The path without repeated slashes and "." parts, which name nothing
// else: "//dev/fd/./3" is "/dev/fd/3".
std::string without_empty_parts(const char* path) {
    std::string plain;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' && !plain.empty() && plain.back() == '/') continue;
        if (*p == '.' && !plain.empty() && plain.back() == '/' && (p[1] == '/' || p[1] == '\0')) {
            if (p[1] == '/') ++p;
            continue;
        }
        plain += *p;
    }
    return plain;
}

// The number written in decimal digits only (at most 9); -1 otherwise.
int decimal(const char* digits) {
    if (!*digits || std::strlen(digits) > 9) return -1;
    int n = 0;
    for (const char* d = digits; *d; ++d) {
        if (*d < '0' || *d > '9') return -1;
        n = n * 10 + (*d - '0');
    }
    return n;
}

// The process whose descriptors a resolved folder lists: "/proc/<pid>/fd"
// or "/proc/<pid>/task/<tid>/fd"; -1 for any other folder.
long descriptor_folder_process(const std::string& folder) {
    const std::string proc = "/proc/";
    if (folder.compare(0, proc.size(), proc) != 0) return -1;
    const std::string::size_type slash = folder.find('/', proc.size());
    if (slash == std::string::npos) return -1;
    const int pid = decimal(folder.substr(proc.size(), slash - proc.size()).c_str());
    if (pid < 0) return -1;
    const std::string rest = folder.substr(slash);
    if (rest == "/fd") return pid;
    const std::string task = "/task/";
    if (rest.compare(0, task.size(), task) != 0 || rest.size() < task.size() + 4 ||
        rest.compare(rest.size() - 3, 3, "/fd") != 0)
        return -1;
    return decimal(rest.substr(task.size(), rest.size() - task.size() - 3).c_str()) >= 0 ? pid : -1;
}

// The descriptor a name of the form /dev/fd/N, /proc/self/fd/N or
// /proc/<own pid>/fd/N (or /dev/stdin, /dev/stdout, /dev/stderr) stands
// for, in any spelling of those (thread-self, task/<tid>, "..", links);
// -1 for any other name.
int descriptor_named(const char* given) {
    const std::string plain = without_empty_parts(given);
    const char* const path = plain.c_str();
    if (std::strcmp(path, "/dev/stdin") == 0) return 0;
    if (std::strcmp(path, "/dev/stdout") == 0) return 1;
    if (std::strcmp(path, "/dev/stderr") == 0) return 2;
    const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/", own.c_str()})
        if (std::strncmp(path, prefix, std::strlen(prefix)) == 0) {
            const int fd = decimal(path + std::strlen(prefix));
            if (fd >= 0) return fd;
        }
    std::string folder, last;
    if (plain.find('/') == std::string::npos || !real_folder(plain, folder, last)) return -1;
    if (folder == "/dev") {
        const char* const standard[] = {"stdin", "stdout", "stderr"};
        for (int fd = 0; fd <= 2; ++fd)
            if (last == standard[fd]) return fd;
    }
    if (descriptor_folder_process(folder) != static_cast<long>(::getpid())) return -1;
    return decimal(last.c_str());
}

// Which of descriptors 0, 1 and 2 were closed when the run started (bit
// 1 << fd), before /dev/null took their place.
unsigned closedAtStart = 0;

bool is_closed(int fd) { return ::fcntl(fd, F_GETFD) < 0 && errno == EBADF; }

bool open_for_writing(int fd) {
    const int fl = ::fcntl(fd, F_GETFL);
    return fl >= 0 && (fl & O_ACCMODE) != O_RDONLY;
}

bool same_file(const char* path, int fd) {
    struct stat t, d;
    return ::stat(path, &t) == 0 && ::fstat(fd, &d) == 0 && t.st_dev == d.st_dev &&
           t.st_ino == d.st_ino;
}

// A descriptor the process was given, and the file it was open on then.
struct TInherited {
    int fd;
    dev_t dev;
    ino_t ino;
};
// Filled once at start by note_inherited_descriptors.
struct TInheritedNote {
    bool noted = false;
    std::vector<TInherited> fds;  // in the order of lookup_rank
};
TInheritedNote inherited;

// Standard output and error first, then the rest in ascending order: a
// terminal the shell opened for reading and writing at 0, 1 and 2 is
// taken as standard output, as before.
long lookup_rank(int fd) { return fd == 1 ? -2 : fd == 2 ? -1 : fd; }

void note_inherited(int fd) {
    struct stat st;
    if (::fstat(fd, &st) == 0) inherited.fds.push_back({fd, st.st_dev, st.st_ino});
}

// Without /proc, descriptors past this are not looked at: a loop up to a
// limit of a million would cost more than the run.
const int kInheritedScan = 1024;

// Whether the regular file open at fd is open at another descriptor the
// run opened itself (its run file, its anchor, a log): taken as the table
// it would be overwritten, and its lock, which the run holds, would keep
// the run waiting on itself for ever. Asked only in the program, once its
// inherited descriptors are noted.
bool run_holds_open(int fd) {
    struct stat t;
    if (!inherited.noted || ::fstat(fd, &t) != 0 || !S_ISREG(t.st_mode)) return false;
    const auto own = [fd, &t](int d) {
        struct stat s;
        if (d == fd || ::fstat(d, &s) != 0 || s.st_dev != t.st_dev || s.st_ino != t.st_ino)
            return false;
        for (const TInherited& i : inherited.fds)
            if (i.fd == d && i.dev == s.st_dev && i.ino == s.st_ino) return false;
        return true;
    };
#if defined(__linux__)
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int listing = ::dirfd(dir);
        bool held = false;
        while (const struct dirent* e = ::readdir(dir)) {
            const int d = decimal(e->d_name);
            if (d >= 0 && d != listing && own(d)) held = true;
        }
        ::closedir(dir);
        return held;
    }
#endif
    for (int d = 0; d < kInheritedScan; ++d)
        if (own(d)) return true;
    return false;
}

// The table is a descriptor the process was given: written through it,
// whose offset the shell shares, so that what the shell writes next
// follows the run's lines instead of landing on them (a name opened again
// starts a description of its own at offset 0). A regular file takes the
// lines at its end under its lock, in both modes: the shell's redirection
// chose what the file keeps, and what was written before the run stays.
TTableWrite write_through(int out, const char* path, const char* text, size_t n) {
    struct stat st;
    if (::fstat(out, &st) != 0) return failed(kTableNotOpened, errno);
    if (run_holds_open(out)) return failed(kTableIsRunsOwn, 0);
    if (!S_ISREG(st.st_mode)) {
        // A pipe or a device: its reader decides how long the write takes,
        // so no signal is held.
        if (!write_in_turn(out, text, n)) return failed(kTableWriteFailed, errno);
        note_table_written();
        return done();
    }
    // The descriptor is most often open for writing only.
    const TFd in(open_tail(path, st));
    const bool locked = lock_table(out);
    TAtEnd w;
    bool ok = at_end(out, in.get(), locked, text, n, w);
    int e = errno;
    if (ok) {
        const TEndSignalsHeld held;
        ok = write_or_cut(out, w.p, w.n);
        e = errno;
        // After a cut the shell goes on at the end, not past it.
        if (!ok) (void)::lseek(out, 0, SEEK_END);
        if (ok) note_table_written();
    }
    if (locked) unlock_table(out);
    if (!ok) return failed(kTableWriteFailed, e);
    if (w.unfinished != 0) tell_unfinished_line(path, w.unfinished);
    return done();
}

// The temporary table: beside the table, so that the rename stays within
// one file system, named after the host and the process so that runs on
// machines sharing the folder never pick the same name. The name is the
// table's folder, then this prefix ".<base>.<host>.", the pid and ".tmp".
struct TTempPrefix {
    std::string folder, prefix;
};

TTempPrefix temp_prefix(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.size() > 100) base.resize(100);
    char host[256] = "";
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    host[sizeof host - 1] = '\0';
    std::string h(host);
    if (h.size() > 64) h.resize(64);
    for (char& c : h)
        if (c == '/') c = '_';
    return {folder, "." + base + "." + h + "."};
}

const char* const kTempSuffix = ".tmp";

// The k-th name the run tries (k from 0): the pid, then "<pid>-<k+1>" when
// a run of another pid namespace of this host holds it, or a killed run's
// file waits for its sweep.
std::string temp_name(const TTempPrefix& t, int k) {
    std::string id = std::to_string(::getpid());
    if (k > 0) id += "-" + std::to_string(k + 1);
    return t.folder + t.prefix + id + kTempSuffix;
}

// Reading a folder costs about 0.3 microseconds a name here (ext4, cached),
// more on a network file system. A folder up to kSweepEveryBytes (some two
// thousand names: ext4 and xfs take some 24 to 40 bytes a name, tmpfs 20,
// btrfs twice the name) is read on every rewrite; a larger one by every
// k-th process only, by pid, k growing with the folder, so that rewrites
// cost on average what one of a small folder costs; a folder past
// kSweepFolderBytes (some tens of thousands of names) is never read.
const long long kSweepEveryBytes = 64LL << 10;
const long long kSweepFolderBytes = 1LL << 20;

bool sweep_affordable(const std::string& folder) {
    struct stat ds;
    if (::stat(folder.empty() ? "." : folder.c_str(), &ds) != 0) return false;
    const long long size = static_cast<long long>(ds.st_size);
    if (size > kSweepFolderBytes) return false;
    return static_cast<long long>(::getpid()) % (1 + size / kSweepEveryBytes) == 0;
}

// Removes the temporary tables of this table that runs of this machine left
// when they were killed before renaming them: their lock is free (a live
// run holds its own, seen from any pid namespace) and they are over a minute
// old. Their pid is not looked at: in a container it is most often 1, which
// always lives there.
void sweep_dead_temp_tables(const TTempPrefix& t) {
    const std::string& prefix = t.prefix;
    const size_t suffix = std::strlen(kTempSuffix);
    const auto made = [&prefix, suffix](const std::string& name) {
        if (name.size() <= prefix.size() + suffix || name.size() > prefix.size() + suffix + 17)
            return false;
        if (name.compare(0, prefix.size(), prefix) != 0) return false;
        if (name.compare(name.size() - suffix, suffix, kTempSuffix) != 0) return false;
        const size_t end = name.size() - suffix;
        size_t i = prefix.size();
        while (i < end && name[i] >= '0' && name[i] <= '9' && i - prefix.size() < 10) ++i;
        if (i == prefix.size()) return false;
        if (i < end && name[i] == '-') {
            const size_t variant = ++i;
            while (i < end && name[i] >= '0' && name[i] <= '9') ++i;
            if (i == variant) return false;
        }
        return i == end;
    };
    if (sweep_affordable(t.folder)) sweep_ended_process_files(t.folder, made, 60);
}

// The whole content of the regular file open at fd, size bytes long.
bool read_all(int fd, off_t size, std::string& content) {
    content.assign(static_cast<size_t>(size), '\0');
    size_t got = 0;
    while (got < content.size()) {
        const ssize_t r = ::pread(fd, &content[got], content.size() - got, static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) break;  // cut short meanwhile: what is there
        got += static_cast<size_t>(r);
    }
    content.resize(got);
    return true;
}

// Empties the regular file at fd and writes text from its start.
bool write_from_start(int fd, const char* text, size_t n) {
    int r;
    while ((r = ::ftruncate(fd, 0)) != 0 && errno == EINTR) {
    }
    if (r != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return false;
    size_t written = 0;
    return write_counted(fd, text, n, written) && settle(fd);
}

// Writes the table where it stands: for links, pipes and devices, which a
// rename would replace or could not reach, and in folders that take no new
// file. A regular file is read first, under its lock, and put back when the
// new table cannot be written whole.
TTableWrite rewrite_in_place(const char* path, const char* text, size_t n) {
    // Opened for writing only, so that a pipe nothing reads is refused.
    TFd fd(open_table(path, O_WRONLY | O_CREAT));
    if (fd.get() < 0) return open_failure();
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return failed(kTableNotOpened, errno);
    if (run_holds_open(fd.get())) return failed(kTableIsRunsOwn, 0);
    if (!S_ISREG(st.st_mode)) {
        // A pipe or a device keeps nothing to put back, and its reader
        // decides how long the write takes: no signal is held.
        if (!write_in_turn(fd.get(), text, n) || !fd.close())
            return failed(kTableWriteFailed, errno);
        note_table_written();
        return done();
    }
    // The old content is read through a second descriptor on the same file,
    // kept open until the lock is given back (closing any descriptor of the
    // file would drop it).
    TFd in(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    int readError = in.get() < 0 ? errno : 0;
    struct stat inSt;
    if (in.get() >= 0 &&
        (::fstat(in.get(), &inSt) != 0 || inSt.st_dev != st.st_dev || inSt.st_ino != st.st_ino)) {
        in.reset(-1);
        readError = ESTALE;  // the name now leads to another file
    }
    const bool locked = lock_table(fd.get());
    // Written whole or put back, also when a signal ends the run meanwhile.
    const TEndSignalsHeld held;
    TTableWrite w = done();
    std::string former;
    if (::fstat(fd.get(), &st) != 0)
        w = failed(kTableNotKept, errno);
    else if (static_cast<long long>(st.st_size) > kKeptTableBytes)
        w = failed(kTableTooLargeToKeep, 0);
    else if (st.st_size > 0 && in.get() < 0)
        w = failed(kTableNotKept, readError);
    else if (!read_all(in.get(), st.st_size, former))
        w = failed(kTableNotKept, errno);
    else if (!write_from_start(fd.get(), text, n)) {
        const int e = errno;
        w = failed(write_from_start(fd.get(), former.data(), former.size()) ? kTableRewriteUndone
                                                                            : kTableRewriteLost,
                   e);
    }
    if (locked) unlock_table(fd.get());
    if (w.ok && !fd.close()) return failed(kTableRewriteLost, errno);
    if (w.ok) note_table_written();
    return w;
}

// Writes the new table under its temporary name and renames it over the
// regular file l describes (null: none there yet).
TTableWrite replace_table(const char* path, const char* text, size_t n, const struct stat* l,
                          const TTempPrefix& t) {
    const bool exists = l != nullptr;
    // The old table is opened as a truncation would open it, and its lock
    // keeps appending runs waiting until the new table is in place.
    TFd old;
    if (exists) {
        old.reset(open_table(path, O_WRONLY));
        if (old.get() < 0) return open_failure();
        if (run_holds_open(old.get())) return failed(kTableIsRunsOwn, 0);
        lock_table(old.get());
    }
    // The new table is locked from its making until it is in place, so that
    // no sweep takes it for a killed run's; a name taken is never reused.
    TOwnedFile owned;
    const bool made = owned.create_first_free([&t](int k) { return temp_name(t, k); }) >= 0;
    // A folder that takes no new file: the table is emptied and written
    // where it stands, as before.
    if (!made && (errno == EACCES || errno == EPERM)) {
        old.reset(-1);
        return rewrite_in_place(path, text, n);
    }
    if (!made) return failed(kTableNotReplaced, errno);
    const std::string tmp = owned.path();
    // Written and closed through a second descriptor: the lock stays with
    // the first until the rename is done.
    TFd fd(::dup(owned.fd()));
    if (fd.get() < 0) {
        const int e = errno;
        owned.remove();
        return failed(kTableNotReplaced, e);
    }
    if (exists) (void)::fchmod(fd.get(), l->st_mode & 07777);
    bool ok = write_whole(fd.get(), text, n);
    if (ok && ::fdatasync(fd.get()) != 0 && errno != EINVAL) ok = false;
    int e = errno;
    if (!fd.close() && ok) {
        ok = false;
        e = errno;
    }
    const TEndSignalsHeld held;
    if (ok && ::rename(tmp.c_str(), path) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        owned.remove();
        return failed(kTableNotReplaced, e);
    }
    note_table_written();
    return done();
}

TTableWrite rewrite_table(const char* path, const char* text, size_t n) {
    struct stat l;
    const bool exists = ::lstat(path, &l) == 0;
    if (!exists && errno != ENOENT) return rewrite_in_place(path, text, n);
    // A second name of the same file would keep the old table.
    if (exists && (!S_ISREG(l.st_mode) || l.st_nlink > 1)) return rewrite_in_place(path, text, n);
    const TTempPrefix t = temp_prefix(path);
    const TTableWrite w = replace_table(path, text, n, exists ? &l : nullptr, t);
    // Once the old table's lock is given back: appending runs never wait
    // for the sweep, and only a rewrite pays for it.
    sweep_dead_temp_tables(t);
    return w;
}

}  // namespace

bool real_folder(const std::string& path, std::string& folder, std::string& last) {
    const std::string::size_type cut = path.find_last_of('/');
    last = cut == std::string::npos ? path : path.substr(cut + 1);
    const std::string in = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
    char* real = ::realpath(in.c_str(), nullptr);
    if (!real) return false;
    folder = real;
    std::free(real);
    return true;
}

void open_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (!is_closed(fd)) continue;
        closedAtStart |= 1u << fd;
        int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // Without /dev/null (a bare chroot) a folder holds the place: it
        // takes no write and gives no read.
        if (null < 0) null = ::open("/", O_RDONLY | O_DIRECTORY);
        if (null >= 0 && null != fd) {
            (void)::dup2(null, fd);
            ::close(null);
        }
    }
}

int closed_table_descriptor(const char* path) {
    const int fd = path ? descriptor_named(path) : -1;
    if (fd < 0 && path) {
        // Another process's descriptor (/proc/<the shell's pid>/fd/3): closed
        // there when its name leads nowhere.
        std::string folder, last;
        struct stat st;
        if (real_folder(without_empty_parts(path), folder, last) &&
            descriptor_folder_process(folder) >= 0 && decimal(last.c_str()) >= 0 &&
            ::stat(path, &st) != 0 && errno == ENOENT)
            return decimal(last.c_str());
        return -1;
    }
    if (fd <= 2) return (closedAtStart & (1u << fd)) ? fd : -1;
    return is_closed(fd) ? fd : -1;
}

int reading_only_table_descriptor(const char* path) {
    const int fd = path ? descriptor_named(path) : -1;
    if (fd < 0 || is_closed(fd) || open_for_writing(fd)) return -1;
    return fd;
}

namespace {

// Notes the descriptors /proc lists; false where it cannot be read.
bool note_listed_descriptors() {
#if defined(__linux__)
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return false;
    const int own = ::dirfd(dir);
    while (const struct dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        char* end = nullptr;
        errno = 0;
        const long fd = std::strtol(name, &end, 10);
        if (end == name || *end != '\0' || errno != 0 || fd < 0 || fd == own) continue;
        note_inherited(static_cast<int>(fd));
    }
    ::closedir(dir);
    return true;
#else
    return false;
#endif
}

}  // namespace

void note_inherited_descriptors() {
    inherited.fds.clear();
    inherited.noted = true;
    if (!note_listed_descriptors()) {
        long most = ::sysconf(_SC_OPEN_MAX);
        if (most < 0 || most > kInheritedScan) most = kInheritedScan;
        for (int fd = 0; fd < most; ++fd)
            if (!is_closed(fd)) note_inherited(fd);
    }
    std::sort(inherited.fds.begin(), inherited.fds.end(),
              [](const TInherited& a, const TInherited& b) {
                  return lookup_rank(a.fd) < lookup_rank(b.fd);
              });
}

int table_descriptor(const char* path) {
    if (!path || !*path) return -1;
    const int named = descriptor_named(path);
    if (named >= 0) return open_for_writing(named) ? named : -1;
    // Any other spelling (//dev/fd/3, /proc/<the shell's pid>/fd/3, the
    // file's own name) is known by the file it leads to.
    if (!inherited.noted) {
        for (int fd : {1, 2})
            if (open_for_writing(fd) && same_file(path, fd)) return fd;
        return -1;
    }
    struct stat t;
    if (::stat(path, &t) != 0) return -1;
    for (const TInherited& d : inherited.fds) {
        if (d.dev != t.st_dev || d.ino != t.st_ino || !open_for_writing(d.fd)) continue;
        // Still the descriptor it was: not one of the run's own that took
        // its number after it was closed.
        struct stat now;
        if (::fstat(d.fd, &now) == 0 && now.st_dev == d.dev && now.st_ino == d.ino) return d.fd;
    }
    return -1;
}

TTableWrite write_table(const char* path, const char* text, size_t n, bool append) {
    if (!path || !*path) return failed(kTableNotOpened, ENOENT);
    const int out = table_descriptor(path);
    if (out >= 0) return write_through(out, path, text, n);
    return append ? append_table(path, text, n) : rewrite_table(path, text, n);
}
