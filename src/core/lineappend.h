// Output streams that hand complete lines to a file opened for appending,
// so that processes writing one file at the same time never cut each
// other's lines; and the all-or-nothing write of the statistics table.
#ifndef PELLISTRAD_CORE_LINEAPPEND_H
#define PELLISTRAD_CORE_LINEAPPEND_H

#include <cerrno>
#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>

// Writes all n bytes to the descriptor, retrying short and interrupted
// writes; false when a write fails.
bool write_whole(int fd, const char* p, size_t n);

// How a table write ended; why is a short static text for the console, null
// when the write succeeded.
struct TTableWrite {
    bool ok;
    const char* why;
    int error;  // errno of the failing call, 0 when none
};

// Puts text (whole lines) into the table at path, all or nothing.
// Appending holds an fcntl write lock on a regular file while it writes, so
// that runs on several machines sharing the file system take turns, and cuts
// away what went through of a failed write while the file still ends with
// it. A table that ends in an unfinished line (started by hand, a label a
// shell wrote, a writer killed in the middle of its line) keeps it: the text
// follows a line end of its own, and the run says so (see
// set_unfinished_line_logger). A table that is a descriptor the process
// was given (see table_descriptor) is written through that descriptor,
// whose offset the shell shares; a regular file then takes the text at
// its end in either mode. Rewriting a regular file (or a missing one)
// writes a temporary file beside it and renames it over the table once
// complete; where that cannot be (a link, a second name, a folder that
// takes no new file) the table is written where it stands and its former
// content, read first (up to 64 MiB), put back on failure. Pipes and
// devices are written as they are, under their own fcntl lock, so that
// runs writing long lines to one pipe take turns; a pipe nothing reads
// and a folder are refused at once.
// In the program (once note_inherited_descriptors ran), a regular file the
// run holds open itself under another descriptor (its run file, its
// anchor) is refused as the table when it is opened: the run would wait
// for ever on its own lock there.
TTableWrite write_table(const char* path, const char* text, size_t n, bool append);

// The descriptor open for writing that the table named stands for:
// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, or any other name
// of the file (or pipe, or device) a descriptor the process was given is
// open on, known by device and inode (//dev/fd/3, /proc/<the shell's
// pid>/fd/3, the file's own name while the shell holds it at 3); -1 when
// none (a descriptor open for reading only is then written by name, as any
// file). Before note_inherited_descriptors only 1 and 2 are looked at.
int table_descriptor(const char* path);
// Notes the descriptors the process was given and the file each is open
// on, for table_descriptor. The program's entry calls it first, before it
// opens anything of its own.
void note_inherited_descriptors();

// Puts /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the run opens takes its number (standard output closed would
// carry the progress text into the run file, and /dev/stdout would name
// it). The program's entry calls it before it opens anything.
void open_closed_standard_descriptors();
// The descriptor the table named stands for (as table_descriptor) where
// that was closed when the run started, or the number of another
// process's descriptor that is closed (/proc/<pid>/fd/N leading nowhere);
// -1 otherwise. Names are resolved where their folder really is
// (/proc/thread-self/fd/N, /proc/self/task/<tid>/fd/N, /dev/../dev/fd/N).
// Asked before the run opens any file of its own.
int closed_table_descriptor(const char* path);
// The folder of path with every link and ".." resolved (what /dev/fd,
// /proc/self, thread-self and task/<tid> lead to), and its last part;
// false when the folder cannot be resolved.
bool real_folder(const std::string& path, std::string& folder, std::string& last);

// Output buffer that hands complete lines to an append-mode descriptor, all
// complete lines of one flush in a single write, so that processes appending
// to the same file never interleave inside a line. On a regular file the
// write holds the file's fcntl lock, starts the lines on a line of their own
// where the file ends in an unfinished line (as write_table does), and
// lines that fail part-way (a full disk) are cut away again.
//
// A failed write (or open) is kept: the buffer takes no more lines, so that
// the file never shows a later line after a lost one, and write_lines,
// close and error() tell of it until the buffer is opened again.
//
// Memory that runs out while text is put in (the stream would only set its
// badbit) is such a failure, with error() ENOMEM: the line being put is
// lost, never part of it written, and the next progress point or check of
// the run's files throws std::bad_alloc (see throw_if_lines_lost_for_memory).
//
// A gathering buffer keeps its complete lines instead and writes them out
// together: when they reach kGatherBytes, when a second has passed since its
// last write (seen at a line's end or a progress point), on write_lines(),
// on close and when the process exits through exit() or main's return. A
// run killed before then loses its kept lines, never part of one. A line
// not ended by close is dropped: only a writer stopped half way leaves one.
class TLineAppendBuf : public std::streambuf {
public:
    static constexpr size_t kGatherBytes = 64 << 10;
    static constexpr long long kGatherMillis = 1000;

    TLineAppendBuf();
    ~TLineAppendBuf() override;
    TLineAppendBuf(const TLineAppendBuf&) = delete;
    TLineAppendBuf& operator=(const TLineAppendBuf&) = delete;
    // shown: the file's name in messages, when path is another way to it.
    bool open(const char* path, bool append, bool gather = false, const char* shown = nullptr);
    bool is_open() const { return fd >= 0; }
    // False when a write or the open failed, or a line was lost.
    bool close();
    // Writes out the complete lines kept so far; false when this or an
    // earlier write failed (and the buffer takes no lines).
    bool write_lines() { return writeOut(); }
    // Writes out the kept lines when they are due (size or age).
    bool pace();
    // The errno of the first failed write or open, ENOMEM where a line was
    // lost for want of memory, 0 while none failed.
    int error() const { return error_ != 0 ? error_ : lostForMemory_ ? ENOMEM : 0; }
    // Takes no line from now on, as if a write had failed with error.
    void refuse(int error);
    // No other process writes the file (the run holds it for its own): its
    // lines go out without taking the file's lock.
    void sole_writer() { sole_ = true; }
    // Where memory ran out: takes lines again after the lost one (a log, so
    // that it can tell why); write_lines, close and error() still tell of
    // the loss. False when the buffer stopped for another reason.
    bool take_lines_again();

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool writeOut();
    bool lineEnded();
    void leaveGathering();
    bool put(const char* s, size_t n);
    void lose(bool memory);
    int fd;
    bool readable_;  // fd reads too: the file's tail can be checked
    bool sole_;      // no other process writes the file
    int error_;
    bool lostForMemory_;  // a line was lost for want of memory
    std::string pending;
    bool gather_;
    long long lastOut_;  // when the kept lines last went out, in milliseconds
    std::string shown_;
    TLineAppendBuf* prevGathering_;
    TLineAppendBuf* nextGathering_;
    friend void pace_gathered_lines();
    friend void write_gathered_lines();
};

// A batch summary file or a log: written like any output stream, appended
// line by line, or gathered (see TLineAppendBuf).
class TBatchStream : public std::ostream {
public:
    // append false creates or empties the file; shown: its name in
    // messages, when path is another way to it.
    TBatchStream(const char* path, bool append, bool gather = false, const char* shown = nullptr);
    ~TBatchStream() override;
    bool is_open() const { return buf.is_open(); }
    // False when a write or the open failed (see TLineAppendBuf).
    bool close();
    bool write_lines() { return buf.write_lines(); }
    int error() const { return buf.error(); }
    // The file's own buffer, behind any filter set in front of it.
    std::streambuf* file_buffer() { return &buf; }
    void refuse(int error) {
        buf.refuse(error);
        setstate(std::ios::badbit);
    }
    void sole_writer() { buf.sole_writer(); }
    bool take_lines_again() {
        if (!buf.take_lines_again()) return false;
        clear();
        return true;
    }

private:
    TLineAppendBuf buf;
};

// Whether the logs and batch files opened from now on gather their lines
// (off at start: each line goes out at once). A run of the driver turns it
// on: a call then writes each such file in a write or two, and syncs it
// once on a network file system instead of once a line.
void set_gathered_lines(bool on);
bool gathered_lines();
// Writes out the lines every gathering stream has kept for a second or
// more: progress points of long computations call it, so that the log
// shows how far they are.
void pace_gathered_lines();
// Writes out everything every gathering stream keeps.
void write_gathered_lines();

// Throws std::bad_alloc, once, when a stream has lost a line for want of
// memory since the last such throw: the iostream layer swallows the
// exception, so the run raises it again where it checks its files and at
// its progress points (pace_gathered_lines does), and ends as out of memory.
void throw_if_lines_lost_for_memory();

// A table, batch file or log that ended in an unfinished line keeps it; the
// run's lines go after a line end of their own, and the run says so once on
// standard error and hands the same text (naming the file and the line's
// length) to the logger, which puts it in the run's log. It is called with
// no signal held and no stream half way through a write, also when the log
// is the file concerned.
using TUnfinishedLineLogger = void (*)(const std::string& text);
void set_unfinished_line_logger(TUnfinishedLineLogger logger);

#endif
