/*
 * Passes a file stream's reads, writes and seeks through a forwarding buffer to the file's own
 * one-megabyte buffer, while flushes stop at the forwarder.
 */
#include "core/docstream.h"

namespace docstream_detail {

TForwardBuf::int_type TForwardBuf::overflow(int_type c) {
    // An eof argument carries no character to store; returning anything but eof reports success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return to_->sputc(traits_type::to_char_type(c));
}

std::streamsize TForwardBuf::xsputn(const char* s, std::streamsize n) { return to_->sputn(s, n); }

TForwardBuf::pos_type TForwardBuf::seekoff(off_type off, std::ios::seekdir dir,
                                           std::ios::openmode which) {
    return to_->pubseekoff(off, dir, which);
}

TForwardBuf::pos_type TForwardBuf::seekpos(pos_type pos, std::ios::openmode which) {
    return to_->pubseekpos(pos, which);
}

TForwardBuf::int_type TForwardBuf::underflow() { return to_->sgetc(); }

// Has to consume the character itself: the inherited version would advance a get area, and none is
// set here.
TForwardBuf::int_type TForwardBuf::uflow() { return to_->sbumpc(); }

std::streamsize TForwardBuf::xsgetn(char* s, std::streamsize n) { return to_->sgetn(s, n); }

}  // namespace docstream_detail

TDocumentStream::TDocumentStream() {
    bytes.reset(new char[kBufferBytes]);
    // Before the file is opened, as a file buffer takes its storage.
    std::fstream::rdbuf()->pubsetbuf(bytes.get(), static_cast<std::streamsize>(kBufferBytes));
    forward.target(std::fstream::rdbuf());
    // Swaps only the stream's pointer: open() and close() still act on the file buffer, so closing
    // writes out the text.
    std::ios::rdbuf(&forward);
}

// Written out while the storage is still there.
TDocumentStream::~TDocumentStream() {
    if (is_open()) close();
}
