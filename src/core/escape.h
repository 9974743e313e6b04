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

// How a message repeats a text of the user's that may be of any length (a
// misspelt key, a word, a value): its first kExcerptBytes bytes followed by
// "..." when it is longer, so that a key of a million characters does not
// fill the console. escaped_excerpt escapes that as escaped_text does.
constexpr std::size_t kExcerptBytes = 64;
std::string excerpt(const std::string& text);
inline std::string escaped_excerpt(const std::string& text) { return escaped_text(excerpt(text)); }

// Whether escaped_text writes the byte as "\xhh": a control byte, DEL or a
// byte from 0x80 up.
inline bool byte_shown_as_hex(unsigned char c) { return c < 0x20 || c >= 0x7f; }

// The four characters "\xhh" of a byte, lower-case hex digits.
void hex_escape(unsigned char c, char out[4]);

// The text with only the bytes byte_shown_as_hex names escaped, the tab and
// the line break kept where keepLines is set. Text already escaped (ASCII,
// its backslashes included) comes out as it went in, so that a message may
// pass through this after its pieces went through escaped_text.
std::string escaped_bytes(const char* text, std::size_t length, bool keepLines);
inline std::string escaped_bytes(const std::string& text, bool keepLines) {
    return escaped_bytes(text.data(), text.size(), keepLines);
}

#endif
