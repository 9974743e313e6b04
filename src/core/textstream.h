// Text built in memory before it goes to a file.
#ifndef PELLISTRAD_CORE_TEXTSTREAM_H
#define PELLISTRAD_CORE_TEXTSTREAM_H

#include <ios>
#include <sstream>

// An in-memory text stream whose memory running out reaches the caller as
// std::bad_alloc: a plain one only sets its badbit and keeps the text it
// had, which would then be written as if whole.
class TTextStream : public std::ostringstream {
public:
    TTextStream() { exceptions(std::ios::badbit); }
};

#endif
