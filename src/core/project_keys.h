// The keys of each part of a project file, and what a key line is to the
// reader of a part: one of its keys, a key it passes over, a key of another
// part, or no key at all. Every section reader of the line format asks
// here, so that a misspelt, doubled or misplaced key is met the same way
// wherever it stands.
#ifndef PELLISTRAD_CORE_PROJECT_KEYS_H
#define PELLISTRAD_CORE_PROJECT_KEYS_H

#include <cstddef>
#include <functional>
#include <istream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "core/cstring.h"

// The parts of a project file that hold key lines. The profile part runs
// from the start of the file to the first subsection of [Data].
enum TProjectPart {
    partProfile,
    partHaplotypes,  // [[HaplotypeDefinition]]
    partMatrix,      // [[DistanceMatrix]]
    partSamples,
    partStructure,
    partMantel,
};

// The keys, in table order (project_key_name gives each as written).
enum TProjectKey {
    keyTitle,
    keyNbSamples,
    keyDataType,
    keyGenotypicData,
    keyLocusSeparator,
    keyGameticPhase,
    keyRecessiveData,
    keyRecessiveAllele,
    keyMissingData,
    keyFrequency,
    keyFrequencyThreshold,
    keyEpsilonValue,
    keyHaplListName,
    keyHaplList,
    keyMatrixName,
    keyMatrixSize,
    keyLabelPosition,
    keyMatrixData,
    keySampleName,
    keySampleSize,
    keySampleData,
    keyStructureName,
    keyNbGroups,
    keyGroup,
    keyYMatrix,
    keyMatrixNumber,
    keyYMatrixLabels,
    keyDistMatMantel,
    keyUsedYMatrixLabels,
    // Obsolete keys and keys of the older format, read by no part but for
    // DistMatLabel and IndividualLevel, which the structure passes over.
    keyCompDistMatrix,
    keyDistMatLabel,
    keyIndividualLevel,
    keyNbLoci,
    keyLocusListing,
    keyLociLabels,
    keyUsedHaplList,
    keyInterleave,
    keyExtHaplFile,
    keyDistMat,
    keyHaplLabels,
    keySampleLocation,
    numProjectKeys
};

// What a line is to the reader of a part. Only the word before the first
// '=' counts, blanks around it and case aside; a line without '=', or with
// a '#' before it, is no key line and is read by the words it contains.
struct TKeyLine {
    enum Kind {
        notKeyLine,
        ofPart,       // a key the part reads
        passedOver,   // a key no part reads here (obsolete, or of the older format)
        ofOtherPart,  // a key read in another part only
        noKey,        // the word is no key: misspelt, or two words
    };
    Kind kind = notKeyLine;
    int key = -1;  // a TProjectKey, -1 for noKey and notKeyLine
    // The word as written, blanks around it cut.
    std::size_t begin = 0, length = 0;
};

TKeyLine classify_key_line(const my_string& line, TProjectPart part);
TKeyLine classify_key_line(const char* text, std::size_t length, TProjectPart part);

// The section a line opens. A heading is a line whose first character other
// than a blank is '[': the name in its brackets (one or two on each side),
// case and blanks aside, and nothing after them. Words in a value or in a
// data line are no heading, wherever they stand.
enum TProjectHeading {
    notHeading,
    headingProfile,
    headingData,
    headingHaplotypes,  // [[HaplotypeDefinition]]
    headingMatrix,      // [[DistanceMatrix]]
    headingSamples,
    headingStructure,
    headingMantel,
    headingUnknown,  // a '[' line that names no section, or holds more
};
TProjectHeading heading_of(const char* text, std::size_t length);
TProjectHeading heading_of(const my_string& line);
// The heading as the format writes it ("[[Samples]]"); empty for none.
const char* project_heading_name(TProjectHeading heading);
// The value of a key line: the text after its first '=', blanks around it
// cut.
std::string key_line_value(const my_string& line);
// Whether the line is a heading that names a section: what ends a data
// block whose closing brace is missing. A data item may start with '[',
// so a '[' line naming no section is read as data there.
bool names_section(const char* text, std::size_t length);

// The text a key line holds besides the value its key reads, blanks around
// it cut: empty when there is none. The value is a word (a number, DNA,
// LINE), a quoted text, EXTERN and a quoted file name, or a '{' and the
// block it opens, whose items may follow on the line up to its '}'. A
// value the key cannot read at all is its reader's to refuse: empty here.
std::string key_line_leftover(const my_string& line, int key);
// The name in double or single quotes whose opening quote stands at
// text[i], up to the next quote of its kind, so that either quote may
// stand in a name written in the other ('Lake "A"' is Lake "A"): the names
// of a list and of SampleName are read so. i is left past the closing
// quote; false, i unchanged, when none closes it or text[i] is no quote.
bool quoted_name(std::string_view text, std::size_t& i, std::string& name);
// The name a key line gives in quotes (SampleName), read by quoted_name
// from the first character of its value. False, after the log line and
// WARNING kMsgBadKeywordValue, when the value opens with no quote or its
// quote is not closed; fault then says what the value holds, for the
// caller's refusal.
bool key_line_name(const my_string& line, const char* key, int lineNumber, my_string& name,
                   std::string& fault);
// Refuses a key line that holds more than its value (one key a line): the
// log line, ERROR kMsgTextAfterValue and the words of the console, naming
// the text left over. Returns false.
bool refuse_leftover(int key, const std::string& leftover, int lineNumber, const char* reporter);

// The key as the format writes it ("MissingData").
const char* project_key_name(int key);
// The heading of a part ("[Profile]", "[[Samples]]").
const char* project_part_heading(TProjectPart part);

// Refuses a line of kind ofOtherPart or noKey in the part: the log line,
// the ERROR, and the words the console gives (the key as written, the part
// it belongs to or the nearest key of the part). Returns false.
bool refuse_key_line(const TKeyLine& k, const my_string& line, TProjectPart part, int lineNumber,
                     const char* reporter);
// A line without '=' that no keyword of the part took: when its first word
// is near a key of the part (a key misspelt and its '=' left out), the log
// line, the ERROR and the words of the console, and true. Headings and
// lines of other words are left alone: false.
bool refuse_unkeyed_line(const my_string& line, TProjectPart part, int lineNumber,
                         const char* reporter);
// The key of the part that a line without '=' starts with, its '=' left
// out ("MatrixSize 3"), for its reader to refuse the line as a key without
// its '='; -1 for any other line.
int key_without_equal(const my_string& line, TProjectPart part);
// A line of a part, outside its data blocks, that holds text before any
// '#' but is neither a key line nor the heading of a section ("Missing
// data '-'", "[[Foo]]"): it cannot be read as written. A key without its
// '=' is refused as checkForPresenceOfEqualSign refuses it, a word near a
// key as refuse_unkeyed_line does, any other line naming its text; true
// then. Blank lines, comments, headings and lines with '=' are left
// alone: false.
bool refuse_unread_line(const my_string& line, TProjectPart part, int lineNumber,
                        const char* reporter);
// Tells, in the log and on standard error, that the line of a key no part
// reads is passed over.
void tell_key_passed_over(const TKeyLine& k, int lineNumber);
// What a section reader does with a line once it is classified: the project
// refused (a key of another part, no key, or EXTERN on a key that reads no
// file; the messages written), the line passed over (told), or the line
// read.
enum class TKeyLineStep { refuse, passOver, read };
TKeyLineStep screen_key_line(const TKeyLine& k, const my_string& line, TProjectPart part,
                             int lineNumber, const char* reporter);
// Why the quoted value of a key line could not be read: no quote, or none
// closing it, most often as a '#' inside the quotes started a comment.
std::string quoted_value_fault(const my_string& line);
// Refuses a key line whose quoted value (a name) could not be read, saying
// why as quoted_value_fault does. Returns false.
bool refuse_quoted_value(const my_string& line, const char* key, int lineNumber,
                         const char* reporter, int message);
// Whether the value of a key line opens with the word EXTERN (in
// capitals): its block stands in the file named next. "EXTERN" in quotes
// is a file name, and EXTERN among the items after a '{' an item.
bool value_is_extern(const my_string& line);
bool value_is_extern(const char* text, std::size_t length);
// Whether the key's block may stand in a file named after EXTERN: HaplList,
// MatrixData, SampleData and DistMatMantel. No other key reads a file.
bool key_takes_file(int key);
// A key line of a key that reads no file whose value opens with EXTERN, as
// value_is_extern decides (EXTERN "n.txt", EXTERN"n.txt", EXTERN alone):
// refused showing the line as written (the log line, ERROR
// kMsgBadKeywordValue and the words of the console), and true. Any other
// line: false. StructureName is left to its reader, which refuses an
// external structure itself.
bool refuse_extern_without_file(const my_string& line, int key, int lineNumber,
                                const char* reporter);
// The key of a line that names a file to read: its value opens with EXTERN
// and its key takes a file; -1 for any other line. Asked of every line of a
// project, so it copies nothing and most lines cost one search for '='.
int extern_file_key(const char* text, std::size_t length);
// The file name quoted after EXTERN on the key line of key (a
// TProjectKey), into name. False, the line refused (the log line, ERROR
// kMsgExternNameNotQuoted and the words of the console), when the name is
// in no quotes, its quote is not closed or the quotes hold nothing: read
// so, it would name a file the line does not.
bool extern_file_name(const my_string& line, int key, int lineNumber, const char* reporter,
                      my_string& name);
// Where a told line stands, as standard error names it: the key as written
// and its value, the file and the line ("Title=\"a (file \"p.vxp\", line 3)").
std::string told_key_line(const my_string& line, const char* key, int lineNumber);

// The keys given so far in one section (or one sample), with the line and
// the value of each, so that a key given again with another value is
// refused naming both lines. Keys that the format repeats (SampleData,
// Group, DistMatMantel) are not taken here.
class TKeysGiven {
public:
    // True for the first line of the key, and for a later one that gives
    // the same value (the text after '=', blanks around it cut). Otherwise
    // the log line, the ERROR and the words of the console, and false. A
    // key whose data follow on the next lines (HaplList, MatrixData, the
    // Mantel label lists) is refused the second time whatever it holds.
    bool take(int key, const my_string& line, int lineNumber, const char* reporter);
    // The key may be given anew (a new sample, a new section).
    void forget(int key) { line_[key] = 0; }

private:
    static constexpr std::size_t kShown = 40;  // bytes of the first value a refusal shows
    int line_[numProjectKeys] = {};            // 0: not given
    std::string value_[numProjectKeys];        // as given on line_, blanks around it cut
};

// The blocks of a project: a key whose value is '{', the items on the
// lines after it and a line that closes it with '}' (SampleData, HaplList,
// MatrixData, Group, DistMatMantel and the label lists), or EXTERN and a
// file holding the items. Every block reader takes its lines through the
// functions below, so that one rule holds for every block:
// - the items after the '{' on its line are the block's first items;
// - a '{' may stand alone (with its items after it) on the next line that
//   holds text, the value of the key line left empty; any other value is
//   refused;
// - a line holds at most a comment after the '}' that closes the block,
//   which may follow its last items;
// - a block whose '}' is missing ends at a heading or at a key line of its
//   part, and is refused.

// Where the '}' of a line of a block stands, its comment cut; npos for
// none. quoted: the items are quoted names, whose '}' is a character.
std::size_t block_brace(const std::string& text, bool quoted = false);
// A line of a block, its comment cut, made its items: cut at its '}' and
// the blanks before it; closes tells whether it held the '}'. Text after
// the '}' is refused (the log line, ERROR kMsgTextAfterBrace and the words
// of the console naming the block and the text): false then.
bool cut_block_line(std::string& text, bool& closes, const char* block, int lineNumber,
                    const char* reporter, bool quoted = false);
// Whether a line of an open block ends it, its '}' missing: a heading that
// names a section, or a key line of a key of the part. No item, name or
// row is such a line.
bool ends_open_block(const char* text, std::size_t length, TProjectPart part);
bool ends_open_block(const my_string& line, TProjectPart part);
// What a line of an open block is, asked once of each line of a long block:
// blank (nothing but blanks), a line of items, or a line that ends the block,
// its '}' missing: a heading (a line opening with '[', whatever it names),
// or, with keysEnd, a key line of a key of the part (as ends_open_block).
enum class TBlockLine { blank, items, ends };
TBlockLine block_line_kind(const char* text, std::size_t length, TProjectPart part, bool keysEnd);
// The lines of an external file after the '}' that closes its block,
// lineNumber counting them: blank and comment lines only. A line holding
// more is refused (the log line, ERROR kMsgTextAfterExternalBlock and the
// words of the console, which name the file and the line): false then.
bool external_file_ends(std::istream& in, int& lineNumber, const char* block, const char* reporter);
// What the console says of a block whose '}' is missing, at the line that
// ends it (endLine; 0 for the end of the file).
std::string missing_brace_words(const char* block, int endLine);
// What the console says of a matrix that ends, at its '}' or at the end of
// its file, before the rows of its size: "MatrixData ends after 2 rows,
// where MatrixSize=5".
std::string short_matrix_words(const std::string& matrix, int rows, int size);

// The items of the line that opens an inline block: the text after its
// '{', on the key line, or on the next line that holds text when the key
// line gives no value; lineNumber then counts the lines read. A value that
// is no '{' (nor EXTERN, which the caller reads) is refused: false after
// the messages. openLine: the line of the '{'.
bool open_block(std::istream& in, const my_string& keyLine, int key, int& lineNumber,
                std::string& items, int& openLine, const char* reporter);

// How the names of a list ended.
struct TNameListEnd {
    enum Kind {
        closed,       // its '}' read
        refused,      // a line refused (the messages written) or a name not taken
        endedByLine,  // its '}' missing: a heading or a key line of the part, at line
        endedByFile,  // its '}' missing: the end of the input (read_at_last_text_line)
    };
    Kind kind = closed;
    int line = 0;  // the line that ended it, for endedByLine
};
// The names of a list (Group, YMatrixLabels, UsedYMatrixLabels, the key
// line's key): each in double or single quotes ('Hills' is "Hills"),
// separated by blanks, after the '{' of the key line or of the line that
// opens it, and on the lines after it up to the '}'. Any other text (a
// ';', a ',', a word without quotes, a quote not closed) refuses the
// project naming the line and the text (ERROR kMsgTextBetweenNames); text
// after the '}' is refused as cut_block_line refuses it. take is called
// for each name in order, with lineNumber at its line; its false (its own
// messages written) stops the reading. lastLine: the last line read. The
// stream is left just after it.
TNameListEnd read_name_list(std::istream& in, const my_string& keyLine, int key, TProjectPart part,
                            int& lineNumber, my_string& lastLine, const char* reporter,
                            const std::function<bool(const std::string&)>& take);
// The names of one line of a list, its comment cut, into names; closes
// tells whether the line held the list's '}'. False, the line refused,
// for any other text.
bool list_line_names(const std::string& text, std::vector<std::string>& names, bool& closes,
                     int key, int lineNumber, const char* reporter);

// The lines of an inline block as its reader takes them: the items of its
// opening line first, when there are any, then the lines of the stream,
// which is left just after the last line read. Without items, the stream
// itself. first_counter: the line counter from which the reader counts
// the block's first line.
class TBlockInput {
public:
    TBlockInput(std::istream& in, const std::string& items, int openLine);
    TBlockInput(const TBlockInput&) = delete;
    TBlockInput& operator=(const TBlockInput&) = delete;
    std::istream& stream() { return prefixed_ ? own_ : in_; }
    int first_counter() const { return prefixed_ ? openLine_ - 1 : openLine_; }
    bool prefixed() const { return prefixed_; }

private:
    // The first line, then the stream's own bytes. Once the first line is
    // read, the reader takes the stream's own buffer (the read under way
    // gets the rest of its bytes through this one): the lines after it are
    // read as fast as those of a block whose '{' stands alone.
    class Buffer : public std::streambuf {
    public:
        Buffer(std::streambuf* under, std::string first);
        // The stream reading through this buffer; not owned.
        void read_by(std::istream* reader) { reader_ = reader; }

    protected:
        int_type underflow() override;
        int_type uflow() override;
        int_type pbackfail(int_type c) override;

    private:
        void pass_on();
        std::streambuf* under_;
        std::string first_;
        std::istream* reader_ = nullptr;
        bool past_ = false;  // the first line is read: the stream's own bytes follow
    };
    std::istream& in_;
    bool prefixed_;
    int openLine_;
    Buffer buffer_;
    std::istream own_;
};

#endif
