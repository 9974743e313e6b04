#include "core/text_lines.h"

#include <algorithm>
#include <cstring>

#include "core/escape.h"

namespace {

const std::size_t kBlock = 65536;

// Of the byte at `from` or after it in [data, data + end): the offset of
// the first c, end when there is none.
std::size_t offset_of(const char* data, std::size_t from, std::size_t end, char c) {
    const void* at = std::memchr(data + from, c, end - from);
    return at != nullptr ? static_cast<std::size_t>(static_cast<const char*>(at) - data) : end;
}

const std::size_t kNamedLines = 5;

// "line 5", "lines 5 and 9", "lines 5, 7 and 9"; past the lines kept, the
// first ones and how many more.
std::string line_numbers(const std::vector<long long>& lines, long long count) {
    std::string text = count == 1 ? "line " : "lines ";
    if (count > static_cast<long long>(lines.size())) {
        for (long long n : lines) text += std::to_string(n) + ", ";
        return text + "and " + std::to_string(count - static_cast<long long>(lines.size())) +
               " more";
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += i + 1 == lines.size() ? " and " : ", ";
        text += std::to_string(lines[i]);
    }
    return text;
}

void note(std::vector<long long>& lines, long long& count, long long line) {
    // A line is noted once, however many of its parts hold the reason.
    if (!lines.empty() && lines.back() == line) return;
    if (++count <= static_cast<long long>(kNamedLines)) lines.push_back(line);
}

}  // namespace

TTextLines::TTextLines(std::istream& in, std::size_t longest) : in_(&in), longest_(longest) {}

TTextLines::TTextLines(const std::string& text, std::size_t longest)
    : text_(&text), longest_(longest) {}

bool TTextLines::fill() {
    if (start_ == textUtf16) return false;
    if (text_ != nullptr) {
        // A text is one block, read once.
        if (started_) return false;
        data_ = text_->data();
        end_ = text_->size();
    } else {
        if (in_ == nullptr || !*in_) return false;
        if (!buffer_) buffer_.reset(new char[kBlock]);
        const std::streamsize got =
            in_->rdbuf()->sgetn(buffer_.get(), static_cast<std::streamsize>(kBlock));
        data_ = buffer_.get();
        end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
        if (got <= 0) in_->setstate(std::ios::eofbit);
    }
    pos_ = 0;
    nulInBlock_ = nulInBlock_ || std::memchr(data_, '\0', end_) != nullptr;
    if (!started_) {
        // A byte-order mark is no part of the first line.
        started_ = true;
        start_ = text_start(data_, end_);
        if (start_ == textUtf16) return false;
        if (start_ == textUtf8Bom) pos_ = 3;
    }
    lf_ = offset_of(data_, pos_, end_, '\n');
    cr_ = offset_of(data_, pos_, end_, '\r');
    return end_ > pos_;
}

bool TTextLines::next(std::string& line) {
    line.clear();
    length_ = 0;
    crBetween_ = atLineFeed_ = false;
    if (pos_ == end_ && !fill()) return false;
    const bool continued = afterCr_;
    if (!continued) {
        ++number_;
        textSeen_ = false;
    }
    afterCr_ = false;
    for (;;) {
        if (lf_ < pos_) lf_ = offset_of(data_, pos_, end_, '\n');
        if (cr_ < pos_) cr_ = offset_of(data_, pos_, end_, '\r');
        const std::size_t stop = std::min(lf_, cr_);
        const std::size_t n = stop - pos_;
        length_ += n;
        if (line.size() < longest_) line.append(data_ + pos_, std::min(n, longest_ - line.size()));
        pos_ = stop;
        if (stop == end_) {
            if (!fill()) break;
            continue;
        }
        ++pos_;
        if (stop == lf_) {
            atLineFeed_ = true;
            break;
        }
        // A CR: before a line feed, it belongs to the line end; at the end
        // of the file, it ends the last line.
        if (pos_ == end_ && !fill()) break;
        if (data_[pos_] == '\n') {
            ++pos_;
            atLineFeed_ = true;
            break;
        }
        afterCr_ = true;
        break;
    }
    // Only a line-feed line that a CR parts needs to know where text stands.
    if (continued || afterCr_) {
        const bool text = line.find_first_not_of(" \t") != std::string::npos;
        crBetween_ = text && textSeen_;
        textSeen_ = textSeen_ || text;
    }
    if (nulLine_ == 0 && nulInBlock_ && std::memchr(line.data(), '\0', line.size()) != nullptr)
        nulLine_ = number_;
    return true;
}

void TLineNotes::clear() {
    long_.clear();
    cr_.clear();
    longCount_ = crCount_ = 0;
}

void TLineNotes::too_long(long long line) { note(long_, longCount_, line); }

void TLineNotes::cr_inside(long long line) { note(cr_, crCount_, line); }

std::vector<std::string> TLineNotes::notices(const std::string& file) const {
    std::vector<std::string> texts;
    const std::string name = "\"" + escaped_text(file) + "\" ";
    if (longCount_ > 0)
        texts.push_back(name + line_numbers(long_, longCount_) +
                        (longCount_ == 1 ? " is" : " are") + " longer than " +
                        std::to_string(kLongestTextLine) +
                        " characters: " + (longCount_ == 1 ? "it is" : "they are") + " not read");
    if (crCount_ > 0)
        texts.push_back(name + line_numbers(cr_, crCount_) + (crCount_ == 1 ? " holds" : " hold") +
                        " a carriage return between two texts, read as a line end");
    return texts;
}

std::string TLineNotes::long_line_hint() const {
    if (longCount_ == 0) return "";
    return line_numbers(long_, longCount_) + (longCount_ == 1 ? " is" : " are") + " longer than " +
           std::to_string(kLongestTextLine) + " characters and " +
           (longCount_ == 1 ? "was" : "were") + " not read";
}
