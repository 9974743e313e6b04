#include "core/text_lines.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// What the reader gives of one line.
struct Line {
    std::string text;
    long long number;
    bool crBetween;  // cr_between_texts
    bool lineFeed;   // ended_at_line_feed
    bool operator==(const Line& o) const {
        return text == o.text && number == o.number && crBetween == o.crBetween &&
               lineFeed == o.lineFeed;
    }
};

std::ostream& operator<<(std::ostream& out, const Line& l) {
    return out << "{\"" << l.text << "\", " << l.number << ", " << l.crBetween << ", " << l.lineFeed
               << "}";
}

std::vector<Line> lines_of(TTextLines& lines) {
    std::vector<Line> got;
    std::string text;
    while (lines.next(text))
        got.push_back({text, lines.number(), lines.cr_between_texts(), lines.ended_at_line_feed()});
    return got;
}

// A line ends at a line feed, a CR before it belonging to the end; a CR
// elsewhere ends a line too, the next one keeping its line-feed line's
// number. A CR between two texts (more than blanks) is marked.
TEST(TextLines, LineEndsAndNumbers) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Line> lines;
    } const cases[] = {
        {"empty", "", {}},
        {"one empty line", "\n", {{"", 1, false, true}}},
        {"no final line feed", "a\nb", {{"a", 1, false, true}, {"b", 2, false, false}}},
        {"CR LF", "a\r\nb\r\n", {{"a", 1, false, true}, {"b", 2, false, true}}},
        {"a key after a comment",
         "# x\rKey=1\nz\n",
         {{"# x", 1, false, false}, {"Key=1", 1, true, true}, {"z", 2, false, true}}},
        {"three parts",
         "a\rb\rc\n",
         {{"a", 1, false, false}, {"b", 1, true, false}, {"c", 1, true, true}}},
        // Blanks are no text: nothing stands on both sides.
        {"CR CR LF",
         "a\r\r\nb",
         {{"a", 1, false, false}, {"", 1, false, true}, {"b", 2, false, false}}},
        {"blanks first", " \t\rKey\n", {{" \t", 1, false, false}, {"Key", 1, false, true}}},
        {"a CR ends the file", "a\r", {{"a", 1, false, false}}},
        {"CRs alone",
         "t\rk1\rk2\r",
         {{"t", 1, false, false}, {"k1", 1, true, false}, {"k2", 1, true, false}}},
        {"byte-order mark",
         "\xef\xbb\xbf"
         "a\n",
         {{"a", 1, false, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTextLines lines(c.text, kLongestTextLine);
        EXPECT_EQ(lines_of(lines), c.lines);
    }
}

// A line past the length held is read to its end: its start is held, its
// whole length known, and the next line read.
TEST(TextLines, LongLinesAreHeldInPartAndPassed) {
    const std::string text = "abcde\nxy\n# " + std::string(10, 'z') + "\rk\n";
    TTextLines lines(text, 3);
    std::string line;
    ASSERT_TRUE(lines.next(line));
    EXPECT_EQ(line, "abc");
    EXPECT_TRUE(lines.too_long());
    EXPECT_EQ(lines.length(), 5u);
    ASSERT_TRUE(lines.next(line));
    EXPECT_EQ(line, "xy");
    EXPECT_FALSE(lines.too_long());
    EXPECT_EQ(lines.number(), 2);
    // The part before a CR is measured on its own.
    ASSERT_TRUE(lines.next(line));
    EXPECT_EQ(line, "# z");
    EXPECT_EQ(lines.length(), 12u);
    EXPECT_TRUE(lines.line_goes_on());
    ASSERT_TRUE(lines.next(line));
    EXPECT_EQ(line, "k");
    EXPECT_FALSE(lines.too_long());
    EXPECT_EQ(lines.number(), 3);
    EXPECT_FALSE(lines.next(line));
}

// A stream is read in blocks of 65536 bytes: a CR LF, a CR and a long line
// across the edge of a block read as within one.
TEST(TextLines, BlockEdgesChangeNothing) {
    const std::string head(65535, 'x');  // the CR is the block's last byte
    struct Case {
        const char* what;
        std::string text;
        std::vector<Line> lines;
    } const cases[] = {
        {"CR LF across", head + "\r\nb", {{head, 1, false, true}, {"b", 2, false, false}}},
        {"CR across", head + "\rb\n", {{head, 1, false, false}, {"b", 1, true, true}}},
        {"CR ending the file", head + "\r", {{head, 1, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.text);
        TTextLines lines(in, kLongestTextLine);
        EXPECT_EQ(lines_of(lines), c.lines);
    }
    // Three blocks and more on one line, held up to 100000 characters.
    const std::string longLine(200000, 'y');
    std::istringstream in(longLine + "\nend\n");
    TTextLines lines(in, 100000);
    std::string line;
    ASSERT_TRUE(lines.next(line));
    EXPECT_EQ(line, std::string(100000, 'y'));
    EXPECT_EQ(lines.length(), 200000u);
    ASSERT_TRUE(lines.next(line));
    EXPECT_EQ(line, "end");
    EXPECT_EQ(lines.number(), 2);
    EXPECT_FALSE(lines.next(line));
}

// NUL bytes stay in the line; the first line-feed line holding one is
// named. UTF-16 text gives no line; a stream that did not open, none.
TEST(TextLines, NulBytesUtf16AndStreamsNotOpen) {
    const std::string text = std::string("a\nb\0c\rd\0\ne\0\n", 12);
    TTextLines lines(text, kLongestTextLine);
    std::string line;
    ASSERT_TRUE(lines.next(line));
    EXPECT_EQ(lines.nul_line(), 0);
    ASSERT_TRUE(lines.next(line));
    EXPECT_EQ(line, std::string("b\0c", 3));
    EXPECT_EQ(lines.nul_line(), 2);
    while (lines.next(line)) {
    }
    EXPECT_EQ(lines.nul_line(), 2);

    const std::string utf16(
        "\xff\xfe"
        "a\0\n\0",
        6);
    TTextLines wide(utf16, kLongestTextLine);
    EXPECT_FALSE(wide.next(line));
    EXPECT_TRUE(wide.utf16());

    std::istringstream closed("a\n");
    closed.setstate(std::ios::failbit);
    TTextLines none(closed, kLongestTextLine);
    EXPECT_FALSE(none.next(line));
}

// What a run tells of a file's lines, each kind once, a line once however
// many of its parts hold the reason; past five lines, the count of others.
TEST(TextLines, NotesNameTheFileAndTheLines) {
    TLineNotes notes;
    EXPECT_TRUE(notes.notices("ssdefs.txt").empty());
    EXPECT_EQ(notes.long_line_hint(), "");
    notes.too_long(3);
    notes.cr_inside(2);
    notes.cr_inside(2);
    EXPECT_EQ(notes.notices("ssdefs.txt"),
              (std::vector<std::string>{
                  "\"ssdefs.txt\" line 3 is longer than 1001099 characters: it is not read",
                  "\"ssdefs.txt\" line 2 holds a carriage return between two texts, read as a "
                  "line end"}));
    EXPECT_EQ(notes.long_line_hint(), "line 3 is longer than 1001099 characters and was not read");
    for (long long n = 4; n <= 9; ++n) notes.cr_inside(n);
    notes.too_long(12);
    EXPECT_EQ(
        notes.notices("a\tb"),
        (std::vector<std::string>{
            "\"a\\x09b\" lines 3 and 12 are longer than 1001099 characters: they are not read",
            "\"a\\x09b\" lines 2, 4, 5, 6, 7, and 2 more hold a carriage return between two "
            "texts, read as a line end"}));
    notes.clear();
    EXPECT_TRUE(notes.empty());
}

}  // namespace
