// Helpers the model's files share: run-message notes, the line and word
// reading of the project-file readers, external file names and the running
// random stream.
#ifndef PELLISTRAD_MODEL_MODEL_SHARED_H
#define PELLISTRAD_MODEL_MODEL_SHARED_H

#include <istream>
#include <string>

#include "core/cstring.h"
#include "core/profile.h"

namespace model_shared {

// The text and a newline on the run-message stream, flushed.
void note(const std::string& text);

// One whole line, without its newline and without a carriage return before
// it; false at the end of the input. Lines are not cut at any length, so
// that over-long ones can be refused rather than read in part.
bool read_text_line(std::istream& is, std::string& line);

// Skips spaces and tabs; the first other character stays in the input.
void skip_blanks(std::istream& is);

void to_upper_ascii(std::string& s);

// Whether a line (in any case) is the heading of a section, which ends a
// list or matrix still waiting for its closing brace.
bool names_later_section(const std::string& upper_line);

bool is_alnum(int c);
bool is_graph(int c);

// Skips characters that are not graphic and '#' comments; the first graphic
// character is taken from the input and returned, or EOF.
int first_graphic(std::istream& is);

// The word starting with `first` (already taken from the input), read as
// the keyword readers read values and upper-cased; false when none can be
// read.
bool read_upper_word(std::istream& is, int first, my_string& word);

// A count item of a sample's data block, [p, end): true when it is a
// finite number in decimal notation (read_decimal_word) taking the whole
// item and not negative, and, for absolute counts, a whole number an int
// can hold; value is the number read.
bool read_count_item(const char* p, const char* end, bool absolute, double& value);

// Path of an external data file: a name holding a slash or backslash as it
// is, any other prefixed with the project folder (noted when unknown).
my_string external_path(const ProfileSettings& profile, const char* file);

// How a message about an external file that could not be opened goes on
// after its name, from the reason open_input_file gave (error) for path:
// "cannot be open. Check that it exists" for a missing file; for a file
// that exists, what it is (a folder, a pipe, a device, a socket) or the
// system's reason. Where path names the place of a file the project-file
// cleaner could not copy, the words are about the file it looked for.
std::string unopened_file_words(const char* path, int error);

// Next number of the running random stream (a seed variable holding 1).
double running_uniform();

}  // namespace model_shared

#endif
