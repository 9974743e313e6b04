// The result document's stream: a file stream whose flushes leave the text
// in a large buffer. The document is written under a working name and put
// in place only when complete, so nothing needs its text on disk before the
// close: it goes out in writes of a megabyte, not one per flushed line.
#ifndef PELLISTRAD_CORE_DOCSTREAM_H
#define PELLISTRAD_CORE_DOCSTREAM_H

#include <cstddef>
#include <fstream>
#include <memory>
#include <streambuf>

namespace docstream_detail {

// Hands everything to the file's own buffer, keeping nothing itself (so
// that a write straight to the file buffer keeps its place), and lets a
// flush stop there.
class TForwardBuf : public std::streambuf {
public:
    void target(std::streambuf* to) { to_ = to; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override { return 0; }
    pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios::openmode which) override;
    int_type underflow() override;
    int_type uflow() override;
    std::streamsize xsgetn(char* s, std::streamsize n) override;

private:
    std::streambuf* to_ = nullptr;
};

// Built before the file stream and gone after it: the file buffer uses
// the storage until it is closed.
// Left uninitialised: a small document touches only the pages it fills.
struct TDocumentStorage {
    std::unique_ptr<char[]> bytes;
    TForwardBuf forward;
};

}  // namespace docstream_detail

class TDocumentStream : private docstream_detail::TDocumentStorage, public std::fstream {
public:
    static constexpr std::size_t kBufferBytes = std::size_t(1) << 20;
    TDocumentStream();
    ~TDocumentStream() override;
    TDocumentStream(const TDocumentStream&) = delete;
    TDocumentStream& operator=(const TDocumentStream&) = delete;
};

#endif
