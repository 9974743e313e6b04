// User text that a message repeats (a key or value from a settings file, a
// file name), made safe for a terminal and a log.
#ifndef PELLISTRAD_CORE_ESCAPE_H
#define PELLISTRAD_CORE_ESCAPE_H

#include <cstddef>
#include <string>

// The text with every control byte (below 0x20, and 0x7f), every byte from
// 0x80 up and the backslash written as an escape: "\\" for the backslash,
// "\xhh" (two lower-case hex digits) for the others. Printable ASCII stays
// as it is, so the result is ASCII and holds no line break.
std::string escaped_text(const char* text, std::size_t length);
inline std::string escaped_text(const std::string& text) {
    return escaped_text(text.data(), text.size());
}

#endif
