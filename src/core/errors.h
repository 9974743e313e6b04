// The one reporter of warnings, errors, out-of-memory conditions and notes,
// and the run-message stream they are written to.
#ifndef PELLISTRAD_CORE_ERRORS_H
#define PELLISTRAD_CORE_ERRORS_H

#include <cstddef>
#include <iosfwd>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>

#include "core/arrays.h"
#include "core/cstring.h"
#include "core/lineappend.h"

// Kind of a report.
enum ErrorType { WARNING = 0, ERROR = 1, MEMORY = 2, INFO = 3, DEBUG = 4 };

// Raised by a MEMORY report of memory that ran out; carries no data.
enum ExceptionType { OUT_OF_MEMORY = 0 };

// Raised by a MEMORY report of anything else (an index out of range): a
// fault of the program, which must not be told as memory that ran out. Its
// text is the message and the function that reported it.
struct InternalError : std::logic_error {
    using std::logic_error::logic_error;
};

class Errors {
public:
    static constexpr int num_messages = 247;

    int logOpen;                            // 1 once a log file was opened
    TBatchStream* logFile;                  // owned; null before init_log_file
    my_string logName;                      // name of the current log file
    MY_TArrayAsVector<my_string> messages;  // the num_messages message texts
    std::ostream* resultStream;             // result document, not owned

    // For the console line of a failed run: the text of the first ERROR (or
    // MEMORY) report written to the current log since it was opened, and
    // whether that line, and the latest such line, reached the file. A
    // report that went elsewhere (a silenced pass) counts for neither.
    std::string firstError;
    bool firstErrorLogged;
    bool lastErrorLogged;
    // Whether the latest report set firstError (detail may add to it).
    bool latestIsFirstError;

    // Where the readers of a project stand, so that the first ERROR names
    // it on the console: the file as the user named it (the project file or
    // the file named after EXTERN), the part being read (sample "A", matrix
    // "m", the section "[[Structure]]"), the line of that file (0: none).
    // The readers set it (read_place.h); a run starts it with its project.
    struct Place {
        std::string file;
        std::string part;
        long line = 0;
        long textLine = 0;  // the last line of the file read that held text; 0: none
    };
    Place place;

    // Running numbers shared by every report of the process, from 1; they
    // live in reporter_record (core/core_state.h).
    static int& mess_count;
    static int& warning_count;
    static int& error_count;
    static int& memory_count;
    static int& info_count;
    static int& debug_count;

    Errors();
    ~Errors();
    Errors(Errors const&) = delete;
    Errors& operator=(Errors const&) = delete;

    // Writes one numbered report line to *_AOS_ (and, except for DEBUG, to
    // resultStream when attached); does nothing while no log file is open. A
    // MEMORY report then throws ExceptionType OUT_OF_MEMORY for "not enough
    // memory", InternalError for any other message.
    void error(ErrorType kind, my_string context, int index);
    // Names what the ERROR just reported is about (a sample, an individual,
    // a line): when that report set firstError, the words follow its text in
    // brackets, so that the console line of the failed run names them too.
    void detail(const std::string& words);
    // The place, and the detail, the first ERROR was reported with; firstError
    // is its text followed by them in brackets.
    Place firstPlace;
    std::string firstText, firstDetail;

    // Replaces the log stream by a new file (appending or truncating) and
    // points _AOS_ at it, also when the file could not be opened. A new
    // log (append false) is one that no live run writes: name or one of
    // run_log_name(name, 2), (name, 3), ... (see join_log_company); the run
    // holds it until it starts another or ends, and logName is the name
    // taken. Appending to the log the run holds goes on there.
    TBatchStream* init_log_file(my_string const& name, bool append);

    // Closes the log file; reports go on being counted, written nowhere.
    void CloseLog_file();
};

extern Errors E;

// A part of the project being read (a sample, a matrix, a section), or a
// file named after EXTERN read from its line 0, in E.place for as long as
// the object lives. After it, the part before comes back; after a file,
// the whole place before (file, part and line).
class ReadPlace {
public:
    explicit ReadPlace(const std::string& part);
    ReadPlace(const std::string& file, long line);
    ~ReadPlace();
    ReadPlace(const ReadPlace&) = delete;
    ReadPlace& operator=(const ReadPlace&) = delete;

private:
    Errors::Place saved_;
    bool wholePlace_;
};

// The line of E.place's file the readers have just read.
inline void read_at_line(long line) { E.place.line = line; }
// The same, with the text of the line: a line that holds text (more than
// blanks before any '#') is remembered as the file's last such line so far.
inline void read_at_line(long line, const char* text, std::size_t length) {
    E.place.line = line;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '#') return;
        if (c != ' ' && c != '\t' && c != '\r') {
            E.place.textLine = line;
            return;
        }
    }
}
inline void read_at_line(long line, const std::string& text) {
    read_at_line(line, text.data(), text.size());
}
inline void read_at_line(long line, const my_string& text) {
    read_at_line(line, text.str, text.str ? static_cast<std::size_t>(text.length) : 0);
}
// Where the end of the file is named, in a block or a list it cuts: the
// file's last line that holds text, made the line of E.place. Blank and
// comment lines after it (a copy of the file may end in one) name no line
// past the text. Returns it; 0 when no line held text.
inline long read_at_last_text_line() {
    E.place.line = E.place.textLine;
    return E.place.textLine;
}

// Where the readers stand, as the console names a place: file "x", the
// part being read, line N (each when known); empty when nothing is read.
std::string read_place_words();

// Stream of run messages: the current log file once one is open; before
// that a sink that swallows everything. Lives in reporter_record.
extern std::ostream*& _AOS_;

// Takes this run's log among first, run_log_name(first, 2), ... where
// first's folder exists, to be started by init_log_file(first, false): the
// program does so as soon as its inputs are checked, so that runs started
// at once see each other before any of them takes its log. The runs pick
// one at a time under the lock of the folder's kLogCompanyFile, which keeps
// a TLogCompany; there are at most twice the peak logs. A run takes the
// first name within that bound that is a free log not the company's (or its
// own from before) or no file (a new log), else the company's log found
// free first; the folder is listed once, and only the logs there are tried.
// A run that finds no other alive begins a new company, brings the peak
// down to 1 and removes the numbered logs beyond its bound (2) that no run
// holds. A lock file that
// cannot be used (a folder, a pipe, not writable) is recorded as a failed
// result file once the log starts: the run fails, naming it.
void join_log_company(const std::string& first);

// What the lock file of a project's logs keeps, in the order of the runs'
// picks, never in times: hosts whose clocks disagree share result folders.
// The company is the runs alive together since one found no other alive.
struct TLogCompany {
    struct Member {
        int taken = 0;  // the pick at which a run of the company took the log
        int freed = 0;  // the first pick that found it let go; 0: not yet
    };
    int peak = 1;                   // the most runs seen alive at once
    std::map<int, Member> members;  // the company's logs, by k of run_log_name
    // The number of the pick being made: past every one recorded.
    int next_turn() const;
};

// The lock file's text read: "peak <n>" on its first line (a first line of
// another form, or a peak past the 1000 logs a run may take, reads as
// peak 1), then "log <k> <taken> <freed>" for each log of the company (k
// up to 1000); any other line, or a number out of its range, is passed
// over.
TLogCompany parse_log_company(const std::string& text);
// The text parse_log_company reads back, the picks numbered from 1 in
// their order; empty for peak 1 and no log.
std::string log_company_text(const TLogCompany& company);

// The k-th name (k from 1) of the log whose first name is first: first
// itself, then "_<k>" before its extension ("Morvelon_log_2.txt").
std::string run_log_name(const std::string& first, int k);

// The sink _AOS_ starts at.
std::ostream& null_log_stream();

#endif
