// Number conversions with the system's own lenient parse rules, a few file
// helpers, the run-file name and the headers of derived project files.
#ifndef PELLISTRAD_CORE_PUBLIC_H
#define PELLISTRAD_CORE_PUBLIC_H

#include <ios>
#include <iosfwd>
#include <string>

#include "core/cstring.h"
#include "core/profile.h"

// When set, the run file is made as "vxl_run.txt" when that name is free,
// instead of under a name carrying the process and the host.
extern bool SIMPLE_VXLRUN_NAME;

// How a text reads as a decimal number. A number is, between optional
// blanks (space, tab, carriage return, line feed): an optional sign, digits
// with an optional fraction after '.' (at least one digit in all), and an
// optional exponent after e, E, d or D with an optional sign.
struct DecimalText {
    bool blank = false;     // empty or blanks only
    bool number = false;    // a number, whatever its size
    bool overflow = false;  // a number whose size no double reaches ("1e400")
    bool tiny = false;      // a number other than 0 read as 0 or as a
                            // subnormal ("1e-400")
    bool whole = false;     // a number whose decimal value is an integer
    double value = 0.0;     // its value, correctly rounded, when number;
                            // +-HUGE_VAL on overflow
};
DecimalText read_decimal(const char* text);

// A word of a data file (a matrix cell, a count) read as a number in
// decimal notation only: an optional sign, digits with an optional
// fraction after '.' (a digit on one side of it at least), and an optional
// exponent after e or E with an optional sign; nothing before or after.
// Hexadecimal ("0x10", "0x1p4"), "inf" and "nan", which strtod would take,
// are no number here.
struct DecimalWord {
    bool number = false;  // the whole word is decimal notation
    bool finite = false;  // a number whose value a double holds
    bool tiny = false;    // a number other than 0 read as 0 or as a
                          // subnormal, below the precision of a double
    double value = 0.0;   // as strtod reads the word, when number
};
DecimalWord read_decimal_word(const char* first, const char* last);

// A whole number within the int range reads as its value (also written
// "1e3" or "1.0"). Any other text gets the lenient digit value: the text
// read right to left, digits accumulating by place, a '-' negating what
// lies to its right, anything else passed over, wrapping around like 32-bit
// two's complement ("12.7" gives 127, "abc" 0).
int my_atoi(const char* text);
int my_atol(const char* text);
// A number reads as its value (+-HUGE_VAL past the double range). Any other
// text gets the lenient reading:
// integer part, optional fraction after '.', and inside the fraction an
// exponent after a lower-case 'd' or 'e' ("1.5 2" gives 1.52), rounded once.
double my_atof(const char* text);
// The lenient readings alone, as my_atoi and my_atof give them for a text
// that is not a number.
int lenient_atoi(const char* text);
double lenient_atof(const char* text);

// Base 10 only: writes "%d" into buffer (at least 12 bytes) and returns it;
// any other base empties the buffer and returns null.
char* my_itoa(int value, char* buffer, int base);

// Reverses in place; texts of 0 or 3001+ characters are left as they are.
void my_strrev(char* text);
// Every backslash becomes a slash: for names written on a system whose
// folder separator is the backslash, never for this system's own paths.
void convert_to_slash(char* text);

// Always true; an existing folder or a missing parent goes unreported.
bool MY_CreateDirectory(const char* path);
bool MY_CreateDirectory(const my_string& path);
// Always true; a file that cannot be opened for writing is left alone.
bool MY_DeleteFile(const char* path);
bool MY_DeleteFile(const my_string& path);
// True when the path names a regular file (links followed). Files named
// in a project are read only when they are: a device or a pipe named there
// could be read forever.
bool is_regular_file(const char* path);
// A regular file that can be opened for reading; a pipe or a device is never
// opened, since opening it could wait.
bool is_readable_regular_file(const char* path);
// Why path cannot be read as an input file, as an errno: 0 when it is a
// regular file that opens for reading, EISDIR for a folder, EINVAL for a
// pipe, socket or device (which is never opened: that could wait for a
// writer, or read for ever), else the system's reason (ENOENT: missing).
int input_file_error(const char* path);
// Opens the input file at path into in, never waiting: only a regular file
// is opened, and the file checked is the file read (through the descriptor
// of the check). Returns 0 when in is open, else the reason as above, with
// in left closed.
int open_input_file(std::ifstream& in, const char* path);
int open_input_file(std::ifstream& in, const char* path, std::ios_base::openmode mode);

// Line-by-line copy, each line written with a newline after it (so the copy
// ends with one more empty line than the source). False when the source
// cannot be opened (the destination is then left alone) or the copy could
// not be written.
bool MY_CopyFile(const char* destination, const char* source);
bool MY_CopyFile(const my_string& destination, const my_string& source);

// The run file of this run: the name it was made under (setVxlRunString);
// before that, the first name it would take: "vxl_run.txt" when
// SIMPLE_VXLRUN_NAME is set, else "vxl_run_<pid>@<host>.txt".
my_string getVxlRunString();
// Records the name the run file was made under (empty: none made).
void setVxlRunString(const std::string& name);

// Project-file headers for files of simulated samples and of estimated phases.
std::ostream& write_Morvelon_header(int numSamples, TDataType dataType, std::ostream& os);
std::ostream& write_Morvelon_header_gibbs(my_string title, int numSamples, TDataType dataType,
                                          std::ostream& os);
std::ostream& write_Morvelon_sample_header(int sampleNumber, int sampleSize, std::ostream& os);
std::ostream& write_Morvelon_sample_header_gibbs(const my_string& sampleName, int sampleSize,
                                                 std::ostream& os);
std::ostream& write_Morvelon_sample_footer(std::ostream& os);
void write_Morvelon_sample_footer_gibbs(std::ostream& os);

#endif
