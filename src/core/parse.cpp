/*
 * Takes project text apart, either character by character from a stream or from a line already
 * held in a my_string. On the stream side, skip_comments finds where a token may start, read_until
 * collects text up to a delimiter, and position_after combines them to search for headers and
 * keywords. The stream position is the state that successive calls share, so whether a reader
 * consumes or puts back its last character decides what the next one sees. Reported faults go
 * through the global E, some with a console note through _AOS_, and callers learn of them from a
 * zero or false result.
 */
#include "core/parse.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "core/errors.h"
#include "core/escape.h"
#include "core/messages.h"
#include "core/public.h"
#include "core/sumstat.h"

// Entries must be in lower case because is_identifier compares them byte for byte. Their order
// carries no meaning, but their number must agree with NUM_IDENTIFIERS: too many will not compile,
// and too few leave default texts at the end that the search still visits.
my_string Identifiers[NUM_IDENTIFIERS] = {"recessiveallele",    "datatype",      "distmat",
                                          "distmatlabel",       "exthaplfile",   "frequency",
                                          "genotypicdata",      "group",         "gameticphase",
                                          "hapllabels",         "hapllistname",  "hapllist",
                                          "individuallevel",    "interleave",    "labelposition",
                                          "locilabels",         "locuslisting",  "locusseparator",
                                          "matrixname",         "matrixsize",    "matrixdata",
                                          "missingdata",        "nbgroups",      "nbloci",
                                          "nbsamples",          "sampledata",    "samplename",
                                          "samplesize",         "structurename", "title",
                                          "usedhapllist",       "recessivedata", "compdistmatrix",
                                          "frequencythreshold", "epsilonvalue",  "distmatmantel",
                                          "usedymatrixlabels",  "matrixnumber",  "ymatrix",
                                          "ymatrixlabels"};

// The order matters: get_next_subsection returns the index plus one, so "samples" at index 2 gives
// 3. A name inserted in the middle would renumber those after it for every caller.
my_string SubSections[NUM_SUBSECTIONS] = {"distancematrix", "haplotypedefinition", "samples",
                                          "structure", "mantel"};

namespace {

// get() returns bytes as 0 to 255 and this value outside that range, so results must stay int
// until they have been compared with it.
const int kEof = std::char_traits<char>::eof();

// C-locale classes on 7-bit ASCII only.
bool is_alnum(int c) {
    // Bytes above 0x7f arrive from get() as 128 to 255 and kEof is negative, so neither falls in a
    // range here, whatever the locale.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_graph(int c) { return c > 0x20 && c < 0x7f; }
bool is_print(int c) { return c >= 0x20 && c < 0x7f; }
bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The maximum count means no length limit. Reaching the end of the stream in ignore sets eofbit
// but not failbit, so a last line without a newline does not count as a failed read.
void skip_line(std::istream& is) { is.ignore(std::numeric_limits<std::streamsize>::max(), '\n'); }

// Skips the rest of the line unless the read that returned stop already
// took the line end: skipping then would pass over the next line.
void skip_rest_of_line(std::istream& is, int stop) {
    if (stop != '\n' && stop != kEof) skip_line(is);
}

// Reads up to delim or the end of the line (neither stored; both consumed),
// as the text type's delimiter reader does. Returns the character that
// ended the read, kEof when the stream ran out.
int read_until(std::istream& is, char delim, std::string& out) {
    out.clear();
    for (;;) {
        const int c = is.get();
        if (c == kEof) return kEof;
        // get() yields an unsigned byte value, hence the cast of delim before comparing. A NUL
        // also ends the read; the rest of that line is then still unread, and skip_rest_of_line
        // will skip it.
        if (c == static_cast<unsigned char>(delim) || c == '\n' || c == '\0') return c;
        out.push_back(static_cast<char>(c));
    }
}

// A Windows line end leaves a carriage return before the newline.
void drop_trailing_cr(std::string& s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
}

void cut_at_first_blank(std::string& s) {
    // For "Title = x" the text before '=' is "Title "; cutting at the blank leaves a key that can
    // be compared exactly.
    const size_t pos = s.find_first_of(" \t");
    if (pos != std::string::npos) s.erase(pos);
}

// A text whose buffer is gone reads as empty.
std::string text_of(const my_string& s) {
    // The stored length is passed along, so the copy does not depend on finding a terminator.
    return s.str ? std::string(s.str, static_cast<size_t>(s.length)) : std::string();
}

std::string lowered(const my_string& s) {
    std::string out = text_of(s);
    to_lower(out);
    return out;
}

// A text over the limit keeps its first my_string::max_length characters,
// as the text type's own character readers leave it, rather than leaving
// the target with its previous value.
void assign(my_string& target, const std::string& text) {
    const size_t limit = static_cast<size_t>(my_string::max_length);
    target = text.size() > limit ? text.substr(0, limit).c_str() : text.c_str();
}

void report(ErrorType kind, const std::string& context, int index) {
    E.error(kind, my_string(context.c_str()), index);
}

// Looks for the next '[' as the section and subsection searches do. Returns
// 1 when found, 0 when skip_comments refused, -1 when the stream failed.
// After a keyword line the subsection search tests the next line's first
// character directly.
int find_open_bracket(std::istream& is, bool test_next_line_start) {
    // Starting from 0 makes the first pass go through skip_comments before any character is
    // tested.
    int last = 0;
    for (;;) {
        if (is.fail()) return -1;
        if (last == '[') return 1;
        if (!skip_comments(is)) return 0;
        last = is.get();
        // A line that starts with a letter or digit is skipped whole, so a '[' inside a keyword's
        // value is not mistaken for a header.
        if (is_alnum(last)) {
            skip_line(is);
            if (test_next_line_start) last = is.get();
        }
    }
}

std::string text_after_equal(const my_string& line) { return text_of(line.extract_after('=')); }

void line_note(int lineNumber, const std::string& text) {
    *_AOS_ << "\tProject file, Line #" + std::to_string(lineNumber) + " : " + text + "\n";
}

}  // namespace

void to_lower(std::string& s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

int skip_comments(std::istream& is) {
    // At the very end the answer is 1, not 0: the caller's own next read then meets the end.
    // Blanks or comments that run into the end give 0 instead, through the test in the loop.
    if (is.fail() || is.eof() || is.peek() == kEof) return 1;
    for (;;) {
        const int c = is.get();
        if (c == kEof) return 0;
        // Control characters and bytes from 0x7f up are not graphic, so they are passed over just
        // like blanks.
        if (!is_graph(c)) continue;
        if (c == '#') {
            skip_line(is);
            continue;
        }
        if (is_alnum(c) || c == '[' || c == '}' || c == '"' || c == '\'') {
            // The token's first character goes back, so callers can read it again to decide what
            // kind of token it is.
            is.unget();
            return 1;
        }
        const char ch = static_cast<char>(c);
        *_AOS_ << " ** v_public::skip_comments_l_253:the character is not the expected one c:" << ch
               << "\n";
        _AOS_->flush();
        // The refused character has been consumed. A ']' or '-' at a token start ends up here,
        // which is why callers must clear the tail of a header line before calling.
        report(ERROR, std::string("skip_comments(ifstream& ifs) (\"") + ch + "\")",
               kMsgInvalidInputCharacter);
        return 0;
    }
}

int get_qstring(std::istream& is, my_string& s) {
    int c;
    do {
        c = is.get();
    } while (c == ' ' || c == '\t' || c == '\r');
    if (c == '#') {
        skip_line(is);
        c = is.get();
    }
    // Newlines count as space here, so a value may stand on a later line than the stream position,
    // after any number of blank or comment lines.
    while (c != kEof && (is_space(c) || c == '#')) {
        if (c == '#') skip_line(is);
        c = is.get();
    }
    if (c == kEof) return 0;

    std::string text;
    if (c == '"') {
        for (;;) {
            const int d = is.get();
            // A line end closes the text as a quote does and still counts as success. The end of
            // the stream also closes it, but get() then sets failbit, so the result is 0 although
            // s has been assigned.
            if (d == kEof || d == '"' || d == '\n') break;
            // A NUL is dropped because assign passes the text on as a C string, which it would cut
            // short.
            if (d != '\0') text.push_back(static_cast<char>(d));
        }
        drop_trailing_cr(text);
        assign(s, text);
        return is.fail() ? 0 : 1;
    }
    if (c == '\'') {
        for (;;) {
            const int d = is.get();
            if (d == kEof || d == '\'' || d == '\n') break;
            text.push_back(static_cast<char>(d));
        }
        drop_trailing_cr(text);
        assign(s, text);
        // Single quotes hold at most one character: '?' gives "?" and '' gives an empty text. 'ab'
        // is reported and refused, with s already set to "ab".
        if (text.size() <= 1) return 1;
        report(ERROR, "get_qstring(ifstream& ifs, my_string& s)", kMsgCannotReadCharacter);
        return 0;
    }
    if (is_alnum(c)) {
        // A word as the text type's extraction reads it, except that a '}' ends
        // it and stays in the stream.
        text.push_back(static_cast<char>(c));
        for (;;) {
            const int d = is.get();
            // A tab ends a word as a blank does: ids are often tab-separated.
            if (d == kEof || d == ' ' || d == '\t' || d == '\r') break;
            // The line end and '}' go back so that the caller can still see the end of the line or
            // of the block; a blank, tab or carriage return is consumed.
            if (d == '\n' || d == '}') {
                is.unget();
                break;
            }
            if (d != '\0') text.push_back(static_cast<char>(d));
        }
        // A slash cuts the word: "12/7" is stored as "12", with the whole word consumed from the
        // stream.
        const size_t slash = text.find('/');
        if (slash != std::string::npos) text.erase(slash);
        assign(s, text);
        // A word that ends the file (no final line break) is a whole word:
        // only the end of the stream is left to report.
        if (is.eof() && !is.bad()) is.clear(std::ios::eofbit);
        return is.fail() ? 0 : 1;
    }
    is.unget();
    return 0;
}

int get_qchar(std::istream& is, char& out) {
    int c;
    for (;;) {
        // The search stays on the current line: its newline is consumed and gives 0.
        c = is.get();
        if (c == kEof || c == '\n') return 0;
        if (is_print(c) && c != ' ') break;
    }
    if (c != '\'' && c != '"') {
        is.unget();
        return 0;
    }
    // Whatever byte follows the opening quote is taken, even a blank or another quote.
    const int wanted = is.get();
    if (wanted == kEof) return 0;
    out = static_cast<char>(wanted);
    const int closing = is.peek();
    if (closing == '\'' || closing == '"') {
        is.get();
        return 1;
    }
    // Leave the character and what follows it; the opening quote stays read.
    is.clear(is.rdstate() & ~std::ios::eofbit);
    // Only the wanted character is put back, so a caller that gets 0 resumes just after the
    // opening quote.
    is.unget();
    return 0;
}

int get_int(std::istream& is, int& value) {
    int c;
    for (;;) {
        c = is.get();
        if (c == kEof || c == '\n') return 0;
        if (is_print(c)) break;
    }
    // A space counts as printable, so " 12" gives 0, as does "-5". The character that was refused
    // stays consumed.
    if (!is_digit(c)) return 0;
    is.unget();
    is >> value;
    // A number beyond the int range sets failbit in the extraction and so gives 0, leaving the
    // stream failed until it is cleared.
    return is.fail() ? 0 : 1;
}

int get_word(std::istream& is, my_string& s) {
    for (;;) {
        const int c = is.get();
        if (c == kEof) return 0;
        // The newline is put back, so test_end_of_line can still find it after a 0.
        if (c == '\n') {
            is.unget();
            return 0;
        }
        if (c == '#') {
            // The comment is skipped together with its newline, so the search for a word goes on
            // in the following line.
            skip_line(is);
            continue;
        }
        if (is_alnum(c)) {
            is.unget();
            break;
        }
    }
    std::string text;
    for (;;) {
        const int c = is.get();
        // The character that ends the word is consumed, a newline included. A word cut off by the
        // end of the stream is still returned with 1, though the stream has then failed.
        if (c == kEof || c == ' ' || c == '\t' || c == '\n') break;
        text.push_back(static_cast<char>(c));
    }
    drop_trailing_cr(text);
    to_lower(text);
    assign(s, text);
    return 1;
}

int test_end_of_line(std::istream& is) {
    for (;;) {
        const int c = is.get();
        if (c == kEof) return 1;
        if (c == '\n') return 1;
        if (c == '#') {
            skip_line(is);
            return 1;
        }
        if (is_graph(c)) {
            // The blanks before this character are gone, but the character itself is left for the
            // next reader.
            is.unget();
            return 0;
        }
    }
}

int get_next_ident(std::istream& is, my_string& s) {
    while (!is.fail()) {
        if (!skip_comments(is)) {
            s = "*";
            return 0;
        }
        const int c = is.get();
        if (c == kEof) break;
        // A header ends the run of keywords: the bracket goes back for the section readers and s
        // keeps its previous value, unlike the "*" of a failed read.
        if (c == '[') {
            is.unget();
            return 0;
        }
        if (!is_alnum(c)) continue;
        is.unget();
        std::string text;
        // After "Title = x" the stream stands just past '=' and s becomes "title". A line without
        // '=' is read to its end, and its first word is returned as the identifier.
        read_until(is, '=', text);
        if (is.fail()) {
            s = "*";
            return 0;
        }
        drop_trailing_cr(text);
        cut_at_first_blank(text);
        to_lower(text);
        assign(s, text);
        return 1;
    }
    return 0;
}

int is_identifier(const my_string& s) {
    if (s.str == nullptr) return 0;
    for (const my_string& id : Identifiers) {
        if (std::strcmp(id.str, s.str) == 0) return 1;
    }
    return 0;
}

// Searches forward from the current position in up to three nested stages; a stage whose name is
// empty is passed without reading. A 1 leaves the stream just after the ']' or '=' that ended the
// match. The failures reported here clear the stream state first, so the caller can seek or read
// again, but the position is not restored.
int position_after(std::istream& is, my_string section, my_string subsection, my_string keyword) {
    const std::string want_section = lowered(section);
    const std::string want_subsection = lowered(subsection);
    const std::string want_keyword = lowered(keyword);
    std::string section_read, subsection_read, keyword_read;

    while (!is.fail()) {
        int section_stop = kEof;
        if (!want_section.empty()) {
            const int found = find_open_bracket(is, false);
            if (found < 0) {
                is.clear();
                report(ERROR, "position_after() (1)", kMsgSectionNotInProfile);
                return 0;
            }
            if (found == 0) return 0;
            // Reading starts after one '[', so "[[Samples]]" gives "[samples" and cannot match a
            // section named "samples".
            section_stop = read_until(is, ']', section_read);
            drop_trailing_cr(section_read);
            to_lower(section_read);
        }
        if (want_section.empty() || section_read == want_section) {
            while (!is.fail()) {
                int subsection_stop = kEof;
                if (!want_subsection.empty()) {
                    subsection_read.clear();
                    // A failed stream (-1) is not tested here: the get() below then returns kEof
                    // and that branch reports it.
                    if (find_open_bracket(is, true) == 0) return 0;
                    const int c = is.get();
                    if (c == kEof) {
                        is.clear();
                        report(ERROR, "position_after() (2)", kMsgSectionNotInProfile);
                        return 0;
                    }
                    if (c != '[') {
                        // A section header: the subsection is not in this section.
                        is.clear();
                        report(ERROR, "position_after() (3)", kMsgSectionNotInProfile);
                        return 0;
                    }
                    subsection_stop = read_until(is, ']', subsection_read);
                    drop_trailing_cr(subsection_read);
                    to_lower(subsection_read);
                }
                if (want_subsection.empty() || subsection_read == want_subsection) {
                    // Without a keyword the search ends inside the header line. After a subsection
                    // its second ']' is still unread, and skip_comments would refuse it.
                    if (want_keyword.empty()) return 1;
                    // The subsection header's second ']' is no token start.
                    if (!want_subsection.empty()) skip_rest_of_line(is, subsection_stop);
                    while (!is.fail()) {
                        if (!skip_comments(is)) return 0;
                        if (is.fail()) {
                            is.clear();
                            report(ERROR, "position_after() (4)", kMsgSectionNotInProfile);
                            return 0;
                        }
                        // "NbSamples = 3" is read as "NbSamples ", then cut and lowered to
                        // "nbsamples", with the stream left at the value.
                        const int stop = read_until(is, '=', keyword_read);
                        drop_trailing_cr(keyword_read);
                        cut_at_first_blank(keyword_read);
                        to_lower(keyword_read);
                        if (keyword_read == want_keyword) return 1;
                        // A line without '=' has been read whole already.
                        skip_rest_of_line(is, stop);
                    }
                }
                skip_rest_of_line(is, subsection_stop);
            }
        }
        // Reached when the section name did not match; with no section wanted, section_stop is
        // still kEof and nothing is skipped.
        skip_rest_of_line(is, section_stop);
    }
    is.clear();
    report(ERROR, "position_after() (5)", kMsgSectionNotInProfile);
    return 0;
}

int go_to_section(std::istream& is, const my_string& section) {
    return position_after(is, section, my_string(), my_string());
}

int go_to_sub_section(std::istream& is, const my_string& subsection) {
    // The subsection must come before the next section header, since a single '[' met on the way
    // ends the search with an error.
    return position_after(is, my_string(), subsection, my_string());
}

int get_next_subsection(std::istream& is, my_string& name) {
    int c;
    do {
        c = is.get();
    } while (c == ' ' || c == '\t' || c == '\r');
    // The bracket goes back because the loop below looks for it again.
    if (c == '[') is.unget();
    if (c == '#') skip_line(is);
    for (;;) {
        c = is.get();
        // Running out of subsections is the normal end: nothing is reported and the stream state
        // is cleared.
        if (c == kEof) {
            is.clear();
            return 0;
        }
        if (c == '[') break;
        if (c == '#') skip_line(is);
    }
    c = is.get();
    if (c != '[') {
        // A section header, not a subsection: no subsection id to read.
        name = "";
        skip_rest_of_line(is, c);
        report(ERROR, "get_next_subsection()", kMsgCannotReadSubsectionId);
        return 0;
    }
    std::string text;
    skip_rest_of_line(is, read_until(is, ']', text));
    drop_trailing_cr(text);
    to_lower(text);
    assign(name, text);
    // The name is assigned before this test. A header on an unterminated last line passes, since
    // skip_line sets only eofbit; a header without its ']' at the end of the stream fails.
    if (is.fail()) {
        report(ERROR, "get_next_subsection()", kMsgCannotReadSubsectionId);
        return 0;
    }
    for (int i = 0; i < NUM_SUBSECTIONS; ++i) {
        if (text == SubSections[i].str) return i + 1;
    }
    report(ERROR, "get_next_subsection() (\"" + text + "\"", kMsgNumericalError);
    return 0;
}

int checkForPresenceOfEqualSign(const my_string& line, const char* keyword, int lineNumber) {
    const int pos = line.find_first_of('=');
    // A line that begins with '=' holds no key before it either.
    if (pos <= 0) {
        // The key's value would be left out unseen: refused, not guessed.
        const std::string kw = keyword ? keyword : "";
        // An '=' in first position is refused like a missing one, so 0 can stand for failure and
        // any accepted position is at least 1.
        report(ERROR, "checkForPresenceOfEqualSign(...)", kMsgMissingEqualsSign);
        E.detail("keyword \"" + kw + "\" without its '='");
        line_note(lineNumber, "Missing equal sign after keyword '" + kw + "'");
        return 0;
    }
    return pos;
}

void clearLineAfterPoundSign(my_string& line) {
    const int pos = line.find_first_of('#');
    // In "NbSamples=3 # x" the '#' is at 12 and the length is 15, so 3 characters go and the blank
    // before the '#' stays.
    if (pos >= 0) line.remove(pos, line.length - pos);
}

char value_quote(std::string_view line) {
    const size_t equal = line.find('=');
    // Searching starts after '=': in Title='Lake "A"' it begins at index 6 and finds the single
    // quote there, before the double ones.
    const size_t from = equal == std::string_view::npos ? 0 : equal + 1;
    const size_t quote = line.find_first_of("\"'", from);
    return quote == std::string_view::npos ? 0 : line[quote];
}

int getQuotedString(const my_string& line, my_string& value, const char* keyword, int lineNumber) {
    const std::string kw = keyword ? keyword : "";
    const std::string after = text_after_equal(line);
    const std::string whole = text_of(line);
    const char quote = value_quote(whole);
    if (quote == 0) {
        // The target is overwritten on the refusing paths too, here with the raw text and below
        // with the unclosed remainder, so callers must go by the result and not by the value.
        assign(value, after);
        report(WARNING, "readStringContent(...)", kMsgBadKeywordValue);
        line_note(lineNumber, "No open quote after keyword '" + kw + "'");
        return 0;
    }
    std::string text = whole.substr(whole.find(quote) + 1);
    const size_t close = text.find(quote);
    if (close == std::string::npos) {
        assign(value, text);
        report(WARNING, "readStringContent(...)", kMsgBadKeywordValue);
        line_note(lineNumber, "Opened quote not closed after keyword '" + kw +
                                  "'. Unable to assign value to key...");
        return 0;
    }
    // What follows the closing quote is dropped without a warning.
    text.erase(close);
    assign(value, text);
    return 1;
}

// Takes the same arguments as getQuotedString, but the keyword and line number go unused because
// nothing is refused.
int getUnQuotedString(const my_string& line, my_string& value, const char*, int) {
    std::string text = text_after_equal(line);
    drop_trailing_cr(text);
    assign(value, text);
    return 1;
}

int getValue(const my_string& line, double& value, const char* keyword, int lineNumber) {
    std::string text = text_after_equal(line);
    drop_trailing_cr(text);
    // What strtod takes is stored, refused or not; blanks before the number
    // and no text at all are taken. Hexadecimal, NaN and infinities are
    // refused: callers turn values into counts.
    value = std::strtod(text.c_str(), nullptr);
    if (text.empty()) return 1;
    std::string::size_type start = text.find_first_not_of(" \t\n\v\f\r");
    if (start == std::string::npos) start = text.size();
    // The word runs to the end of the text, so anything written after the number is judged as part
    // of it.
    const DecimalWord w = read_decimal_word(text.c_str() + start, text.c_str() + text.size());
    if (w.number && w.finite) return 1;
    report(WARNING, "readStringContent(...)", kMsgBadKeywordValue);
    line_note(lineNumber,
              std::string("Bad value after keyword '") + (keyword ? keyword : "") + "'");
    return 0;
}

bool read_matrix_cell(const std::string& word, double& value) {
    const DecimalWord w = read_decimal_word(word.data(), word.data() + word.size());
    // The refusal comes before the assignment, so a bad cell leaves value as it was.
    if (!w.number || !w.finite) return false;
    value = w.value;
    if (w.tiny) {
        std::ostringstream shown;
        shown << value;
        SumStat.tell_first("a matrix value too small for a real number was read",
                           " as " + shown.str() + " (first \"" + escaped_text(word) + "\", in " +
                               read_place_words() + ")");
    }
    return true;
}

bool read_whole_number(const std::string& text, int& value) {
    std::size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) return false;
    const bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') ++i;
    // A sign alone is not a number.
    if (i == text.size()) return false;
    // Summed as a negative number, whose range holds INT_MIN.
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (!is_digit(static_cast<unsigned char>(text[i]))) return false;
        v = v * 10 - (text[i] - '0');
        // Testing after every digit keeps v small enough for long long however many digits follow,
        // because the next step starts from at least -2147483648.
        if (v < -2147483648LL) return false;
    }
    // The negative range reaches one further than the positive: "-2147483648" is accepted, while
    // "2147483648" gives the same v and is refused here.
    if (!negative && v < -2147483647LL) return false;
    value = static_cast<int>(negative ? v : -v);
    return true;
}

int getWholeValue(const my_string& line, int& value, const char* keyword, int lineNumber) {
    std::string text = text_after_equal(line);
    drop_trailing_cr(text);
    // Unlike getValue, a refusal leaves value unchanged.
    if (read_whole_number(text, value)) return 1;
    report(WARNING, "readStringContent(...)", kMsgBadKeywordValue);
    line_note(lineNumber,
              std::string("Bad value after keyword '") + (keyword ? keyword : "") + "'");
    return 0;
}

std::string key_value_words(const my_string& line, const char* keyword, int lineNumber) {
    std::string text = text_after_equal(line);
    drop_trailing_cr(text);
    const std::size_t first = text.find_first_not_of(" \t");
    text.erase(0, first == std::string::npos ? text.size() : first);
    // For a text of blanks the search returns npos, and npos + 1 wraps to 0, so the erase works on
    // the already empty text.
    text.erase(text.find_last_not_of(" \t") + 1);
    return std::string(keyword ? keyword : "") + "=" + escaped_excerpt(text) + ", line " +
           std::to_string(lineNumber);
}

// A null name gives 0, as does an empty one, whose first character is the terminator.
int detectFullPathInFileName(const char* name) { return name != nullptr && name[0] == '/'; }

int detectFullPathInFileName(const my_string& name) { return detectFullPathInFileName(name.str); }

TTextStart text_start(const char* bytes, std::size_t n) {
    // Plain char may be signed, so bytes such as 0xEF must be converted before they are compared.
    const auto b = [bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (n >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) return textUtf8Bom;
    if (n < 2) return textPlain;
    if ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF)) return textUtf16;
    // Exactly one NUL in the pair means UTF-16: 41 00 and 00 41 both qualify, while 00 00 and 41
    // 42 are plain.
    return (b(0) == 0) != (b(1) == 0) ? textUtf16 : textPlain;
}

TTextStart skip_text_start(std::istream& in) {
    const std::istream::pos_type start = in.tellg();
    if (start == std::istream::pos_type(-1)) return textPlain;
    char head[3];
    in.read(head, 3);
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    // Fewer than three bytes set eofbit and failbit, which would make the seekg below fail. The
    // count is taken first, so text_start looks only at bytes that were read.
    in.clear();
    const TTextStart kind = text_start(head, got);
    // UTF-16 is only recognised, not skipped: its mark stays in front of the reader.
    in.seekg(kind == textUtf8Bom ? start + std::streamoff(3) : start);
    return kind;
}

bool text_file_is_utf16(const char* path) {
    std::ifstream in(path, std::ios::in | std::ios::binary);
    char head[3];
    in.read(head, 3);
    // If the file does not open, the read delivers 0 bytes, text_start answers textPlain without
    // touching head, and the result is false.
    return text_start(head, static_cast<std::size_t>(in.gcount())) == textUtf16;
}
