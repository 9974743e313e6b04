// Output streams that hand complete lines to a file opened for appending,
// so that processes writing one file at the same time never cut each
// other's lines; and the all-or-nothing write of the statistics table.
#ifndef PELLISTRAD_CORE_LINEAPPEND_H
#define PELLISTRAD_CORE_LINEAPPEND_H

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
// the file back to its former length when a write fails. Rewriting a
// regular file (or a missing one) writes a temporary file beside it and
// renames it over the table once complete; where that cannot be (a link, a
// second name, a folder that takes no new file) the table is written where
// it stands and its former content, read first (up to 64 MiB), put back on
// failure. Pipes and devices are written as they are; a pipe nothing reads
// and a folder are refused at once.
TTableWrite write_table(const char* path, const char* text, size_t n, bool append);

// Output buffer that hands complete lines to an append-mode descriptor, all
// complete lines of one flush in a single write, so that processes appending
// to the same file never interleave inside a line. On a regular file the
// write holds the file's fcntl lock, and lines that fail part-way (a full
// disk) are cut away again.
class TLineAppendBuf : public std::streambuf {
public:
    TLineAppendBuf();
    ~TLineAppendBuf() override;
    bool open(const char* path, bool append);
    bool is_open() const { return fd >= 0; }
    bool close();

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool writeOut(bool all);
    int fd;
    std::string pending;
};

// A batch summary file: written like any output stream, appended line by line.
class TBatchStream : public std::ostream {
public:
    // append false creates or empties the file.
    TBatchStream(const char* path, bool append);
    ~TBatchStream() override;
    bool is_open() const { return buf.is_open(); }
    void close();

private:
    TLineAppendBuf buf;
};

#endif
