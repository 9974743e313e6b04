// Output streams that hand complete lines to a file opened for appending,
// so that processes writing one file at the same time never cut each
// other's lines.
#ifndef PELLISTRAD_CORE_LINEAPPEND_H
#define PELLISTRAD_CORE_LINEAPPEND_H

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>

// Writes all n bytes to the descriptor, retrying short and interrupted
// writes; false when a write fails.
bool write_whole(int fd, const char* p, size_t n);

// Output buffer that hands complete lines to an append-mode descriptor, all
// complete lines of one flush in a single write, so that processes appending
// to the same file never interleave inside a line.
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
