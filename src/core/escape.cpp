/*
 * Both public escapers run the same byte loop and differ only in its two switches: whether a
 * backslash is doubled, and whether tabs and line breaks pass through.
 */
#include "core/escape.h"

void hex_escape(unsigned char c, char out[4]) {
    static const char kHex[] = "0123456789abcdef";
    out[0] = '\\';
    out[1] = 'x';
    // High half first: 0x1b gives '1' then 'b'. No terminating NUL is written, so callers must
    // pass the length 4.
    out[2] = kHex[c >> 4];
    out[3] = kHex[c & 15];
}

std::string excerpt(const std::string& text) {
    // Exactly 64 bytes come back unchanged; 65 bytes come back as 67, dots included.
    if (text.size() <= kExcerptBytes) return text;
    return text.substr(0, kExcerptBytes) + "...";
}

namespace {

std::string escaped(const char* text, std::size_t length, bool doubleBackslash, bool keepLines) {
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\' && doubleBackslash) {
            out += "\\\\";
        } else if (byte_shown_as_hex(c) && !(keepLines && (c == '\n' || c == '\t'))) {
            char hex[4];
            hex_escape(c, hex);
            out.append(hex, 4);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string escaped_text(const char* text, std::size_t length) {
    return escaped(text, length, true, false);
}

std::string escaped_bytes(const char* text, std::size_t length, bool keepLines) {
    return escaped(text, length, false, keepLines);
}
