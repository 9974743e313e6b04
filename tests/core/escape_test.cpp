#include "core/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Printable ASCII stays; control bytes, DEL, bytes from 0x80 up (C1
// controls and UTF-8 among them) and the backslash are escaped.
TEST(EscapedText, ControlAndNonAsciiBytes) {
    struct Case {
        std::string in;
        const char* out;
    } const cases[] = {
        {"TaskNumber = 1 #~", "TaskNumber = 1 #~"},
        {"", ""},
        {"a\rb\nc\td", "a\\x0db\\x0ac\\x09d"},
        {std::string("\0z", 2), "\\x00z"},
        {"\x1b[2J", "\\x1b[2J"},
        {"\x7f\x80\x9b\xff", "\\x7f\\x80\\x9b\\xff"},
        {"caf\xc3\xa9", "caf\\xc3\\xa9"},
        {"C:\\x", "C:\\\\x"},
    };
    for (const Case& c : cases) EXPECT_EQ(escaped_text(c.in), c.out) << c.out;
}

}  // namespace
