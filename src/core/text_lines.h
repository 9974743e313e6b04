// The lines of a keyword file (the settings file, "ssdefs.txt",
// "glbstreams.txt", a project and the files it names after EXTERN), read
// the one way all their readers share.
#ifndef PELLISTRAD_CORE_TEXT_LINES_H
#define PELLISTRAD_CORE_TEXT_LINES_H

#include <cstddef>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "core/cstring.h"
#include "core/parse.h"

// The longest line a keyword file may hold, as the text type holds it.
constexpr std::size_t kLongestTextLine = static_cast<std::size_t>(my_string::max_length) - 1;

// A line ends at a line feed, and a CR just before it is part of that end.
// A CR anywhere else ends a line too, as a terminal shows it; the line after
// it keeps the number of its line-feed line, as an editor shows it, so that
// messages point where the user looks. A line is held up to `longest`
// characters: a longer one is read to its end, its start held, and
// too_long() names it. A UTF-8 byte-order mark is no part of the first
// line; UTF-16 text gives no line. NUL bytes are kept in the line.
class TTextLines {
public:
    // Reads the stream from where it stands (not owned; it must outlive
    // the reading). A stream that is not open gives no line.
    TTextLines(std::istream& in, std::size_t longest);
    // The text is read in place: it must outlive the reading.
    TTextLines(const std::string& text, std::size_t longest);

    // The next line into `line`; false at the end.
    bool next(std::string& line);

    long long number() const { return number_; }  // of the last line, from 1
    // The last line was longer than `longest`: `line` holds its start.
    bool too_long() const { return length_ > longest_; }
    // Its whole length, held or not.
    std::size_t length() const { return length_; }
    // The last line holds text (more than blanks) and so did a line before
    // it on its line-feed line: a CR stood between the two.
    bool cr_between_texts() const { return crBetween_; }
    // The last line ended at a line feed (false for a last line without).
    bool ended_at_line_feed() const { return atLineFeed_; }
    // The last line ended at a CR inside its line-feed line: the next line
    // has its number.
    bool line_goes_on() const { return afterCr_; }
    // The first line-feed line that holds a NUL byte; 0 for none.
    long long nul_line() const { return nulLine_; }
    bool utf16() const { return start_ == textUtf16; }

private:
    bool fill();

    std::istream* in_ = nullptr;         // not owned; null for a text
    std::unique_ptr<char[]> buffer_;     // the blocks of a stream
    const std::string* text_ = nullptr;  // not owned; null for a stream
    const char* data_ = nullptr;         // the block being read
    std::size_t pos_ = 0, end_ = 0;
    // The next line feed and CR of the block at or after pos_ (end_ for
    // none): each block is searched once, however many CRs it holds.
    std::size_t lf_ = 0, cr_ = 0;
    std::size_t longest_;
    std::size_t length_ = 0;
    long long number_ = 0;
    long long nulLine_ = 0;
    bool crBetween_ = false;
    bool atLineFeed_ = false;
    bool afterCr_ = false;   // the next line follows a CR inside its line-feed line
    bool textSeen_ = false;  // a line of the current line-feed line held text
    bool nulInBlock_ = false;
    bool started_ = false;
    TTextStart start_ = textPlain;
};

// Lines of one keyword file that its reader did not take as written: too
// long to hold (not read), or holding a CR between two texts (read as a
// line end). The first few of each are kept, all counted.
class TLineNotes {
public:
    void clear();
    void too_long(long long line);
    void cr_inside(long long line);
    bool empty() const { return longCount_ == 0 && crCount_ == 0; }
    // One text for each kind, naming the file (quoted) and the lines:
    // "\"ssdefs.txt\" line 3 is longer than 1001099 characters: it is not read".
    std::vector<std::string> notices(const std::string& file) const;
    // The lines too long, for a refusal they may explain: "line 3 is longer
    // than 1001099 characters and was not read"; empty without any.
    std::string long_line_hint() const;

private:
    std::vector<long long> long_, cr_;
    long long longCount_ = 0, crCount_ = 0;
};

#endif
