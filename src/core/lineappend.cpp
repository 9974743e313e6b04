#include "core/lineappend.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

TLineAppendBuf::TLineAppendBuf() : fd(-1) {}

TLineAppendBuf::~TLineAppendBuf() { close(); }

bool TLineAppendBuf::open(const char* path, bool append) {
    close();
    // Always appending: a file that several processes write at once then
    // gets each line whole at its end, never over another's.
    int flags = O_WRONLY | O_CREAT | O_APPEND | (append ? 0 : O_TRUNC);
    fd = ::open(path, flags, 0666);
    return fd >= 0;
}

bool TLineAppendBuf::writeOut(bool all) {
    if (pending.empty()) return true;
    size_t n = all ? pending.size() : pending.rfind('\n');
    if (n == std::string::npos) return true;
    if (!all) ++n;
    bool ok = fd >= 0 && write_whole(fd, pending.data(), n);
    pending.erase(0, n);
    return ok;
}

TLineAppendBuf::int_type TLineAppendBuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (fd < 0) return traits_type::eof();
    char ch = traits_type::to_char_type(c);
    pending += ch;
    if (ch == '\n' && !writeOut(false)) return traits_type::eof();
    return c;
}

std::streamsize TLineAppendBuf::xsputn(const char* s, std::streamsize n) {
    if (fd < 0) return 0;
    pending.append(s, static_cast<size_t>(n));
    if (std::memchr(s, '\n', static_cast<size_t>(n)) && !writeOut(false)) return 0;
    return n;
}

// A flush never cuts a line: only complete lines go out before close.
int TLineAppendBuf::sync() { return writeOut(false) ? 0 : -1; }

bool TLineAppendBuf::close() {
    if (fd < 0) return true;
    bool ok = writeOut(true);
    if (::close(fd) != 0) ok = false;
    fd = -1;
    pending.clear();
    return ok;
}

TBatchStream::TBatchStream(const char* path, bool append) : std::ostream(nullptr) {
    rdbuf(&buf);
    if (!buf.open(path, append)) setstate(std::ios::failbit);
}

TBatchStream::~TBatchStream() { buf.close(); }

void TBatchStream::close() {
    if (!buf.close()) setstate(std::ios::failbit);
}
