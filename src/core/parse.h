// Helpers with which the section readers read project files: stream readers
// for the keyword format, line functions for the line format, and the two
// keyword tables.
#ifndef PELLISTRAD_CORE_PARSE_H
#define PELLISTRAD_CORE_PARSE_H

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

#include "core/cstring.h"

// Lower-case keywords accepted as identifiers by the keyword-format readers.
constexpr int NUM_IDENTIFIERS = 40;
extern my_string Identifiers[NUM_IDENTIFIERS];

// Subsection names; get_next_subsection returns index + 1.
constexpr int NUM_SUBSECTIONS = 5;
extern my_string SubSections[NUM_SUBSECTIONS];

// Stream readers: 1 true, 0 false; the stream is left just after what was
// consumed.

// Skips blanks, control characters and '#' comments; true when a token may
// start at the stream position (letter, digit, '[', '}', or a quote).
int skip_comments(std::istream& is);
// A double-quoted text, a single-quoted character or a bare word.
int get_qstring(std::istream& is, my_string& s);
// A character between quotes, as in 'x' or "x" (the closing quote may be
// of either kind). The character after the opening quote is stored in c
// even when no closing quote follows.
int get_qchar(std::istream& is, char& c);
// An integer whose first digit is the line's first printable character.
int get_int(std::istream& is, int& value);
// The next token of the line, lower-cased.
int get_word(std::istream& is, my_string& s);
// True when only blanks or a comment remain on the line (consumed).
int test_end_of_line(std::istream& is);
// The next identifier (text before '='), lower-cased; "*" when none.
int get_next_ident(std::istream& is, my_string& s);
// True when s equals one of the Identifiers (callers lower-case first).
int is_identifier(const my_string& s);
// Positions the stream just after a section header, a subsection header or
// the '=' of a keyword line; empty names match anything.
int position_after(std::istream& is, my_string section, my_string subsection, my_string keyword);
int go_to_section(std::istream& is, const my_string& section);
int go_to_sub_section(std::istream& is, const my_string& subsection);
// Reads the next "[[name]]" header: 1 to 5 for the SubSections, 0 otherwise.
int get_next_subsection(std::istream& is, my_string& name);

// Line functions. Faults are reported with the keyword and line number.

// Position of the first '=', 0 when there is none or it is first, reported
// as an ERROR: the caller refuses the line.
int checkForPresenceOfEqualSign(const my_string& line, const char* keyword, int lineNumber);
// Cuts the line at its first '#', quotes or not.
void clearLineAfterPoundSign(my_string& line);
// The quote character enclosing the value of the line as getQuotedString
// takes it: the first double or single quote after the first '=' (the
// whole line without one), so that a value in single quotes may hold a
// double one ('Lake "A"'); 0 when there is none.
char value_quote(std::string_view line);
// The quoted value after '='.
int getQuotedString(const my_string& line, my_string& value, const char* keyword, int lineNumber);
// The raw text after '=' (always true).
int getUnQuotedString(const my_string& line, my_string& value, const char* keyword, int lineNumber);
// The number after '=' in decimal notation (read_decimal_word), blanks
// before it; nothing else may follow it.
int getValue(const my_string& line, double& value, const char* keyword, int lineNumber);
// A whole number as written in a project (a size, a count of samples or
// groups, a 0-or-1 switch, a microsatellite allele): blanks, an optional
// sign and decimal digits, nothing after them. Fractions, exponents, NaN,
// infinities, other text and values past the int range are refused.
bool read_whole_number(const std::string& text, int& value);
// A cell of a distance matrix as written: true when the whole word is a
// finite number in decimal notation (read_decimal_word), value then as
// read. A number too small for a double (read as 0 or a subnormal) is kept
// as read and told once a run, naming the word and where the readers stand.
bool read_matrix_cell(const std::string& word, double& value);
// getValue for a key that takes a whole number; a refusal is reported as
// getValue reports one.
int getWholeValue(const my_string& line, int& value, const char* keyword, int lineNumber);
// How a refusal names the value of a key line on the console:
// `NbGroups=1.5, line 40` (the value as written after '=', escaped).
std::string key_value_words(const my_string& line, const char* keyword, int lineNumber);
// ASCII letters to lower case, other bytes as they are.
void to_lower(std::string& s);

// True when the name starts with '/'.
int detectFullPathInFileName(const char* name);
int detectFullPathInFileName(const my_string& name);

// What the first bytes of a text file say of its encoding: textUtf8Bom
// when they are a UTF-8 byte-order mark (its three bytes are set aside),
// textUtf16 for a UTF-16 byte-order mark (FF FE or FE FF) or, without one,
// a NUL byte in the first pair of bytes beside one that is not (UTF-16
// text that begins with an ASCII character, as every file read here does).
enum TTextStart { textPlain, textUtf8Bom, textUtf16 };
TTextStart text_start(const char* bytes, std::size_t n);
// The same from the first bytes of a stream, which is left at its start, or
// just past a UTF-8 byte-order mark. A stream that cannot seek is plain.
TTextStart skip_text_start(std::istream& in);
// Whether the file at path opens and is UTF-16 text, as above.
bool text_file_is_utf16(const char* path);

#endif
