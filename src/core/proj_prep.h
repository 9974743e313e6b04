// Normalised copies of a project file and of the files it names after
// EXTERN, written into the project's result folder for the readers.
#ifndef PELLISTRAD_CORE_PROJ_PREP_H
#define PELLISTRAD_CORE_PROJ_PREP_H

#include <string>
#include <vector>

#include "core/cstring.h"
#include "core/text_lines.h"

// The name to show users for a file named in a cleaned project: a path to
// the cleaned copy of an external file, or a path the cleaned project names
// for an external file it could not copy, becomes the path the file was
// looked for at; else, when the last part of nameOrPath is a cleaned copy,
// that part becomes the file's own name as the project wrote it; else
// unchanged.
std::string shown_external_name(const std::string& nameOrPath);

class cleaner {
public:
    my_string projPath;                  // as given to execute
    std::string currLine;                // line being processed
    std::vector<my_string> sourceNames;  // [0] the project, then EXTERN names as written
    std::vector<my_string> cleanNames;   // path of the copy of each source
    std::vector<int> kinds;              // 0 the project file, 1 an EXTERN file
    std::vector<bool> created;           // copies this cleaner made: the only ones it removes
    // Per entry, the earlier EXTERN entry naming the same file, whose copy
    // serves this one too (the same name: the very copy; another name: a
    // hard link to it); -1 for none. A file named many times is cleaned once.
    std::vector<int> copyOf;
    char separator;       // locus separator; 0 for none
    my_string projDir;    // folder of the project file, with its separator
    my_string resultDir;  // project path without extension + ".res/"
    // Put before the name of every copy; a run gives its own (process id),
    // so that runs of one project at the same time keep apart.
    my_string copyPrefix;
    // The longest cleaned line the readers take whole.
    static constexpr size_t kLongestLine = static_cast<size_t>(my_string::max_length) - 1;
    // The first cleaned line longer than that, in any file cleaned: its
    // number (0: none), its file's entry and its length.
    long longLine = 0;
    int longLineEntry = 0;
    size_t longLineLength = 0;
    // The first line holding a NUL byte, in any file cleaned: its number
    // (0: none) and its file's entry. Text holds no NUL: the byte is damage,
    // and the readers would see the line cut at it.
    long nulLine = 0;
    int nulLineEntry = 0;
    // A CR inside a line ends a line as the line feed does, but the
    // readers number the lines of the file as an editor shows them, one
    // line each: the first line whose parts, cleaned, both hold something
    // cannot be read (0: none); the first whose CR stands between two texts
    // of which one cleaned away (a comment) is read as a line end and told.
    long crLine = 0;
    int crLineEntry = 0;
    long crToldLine = 0;
    int crToldEntry = 0;
    // The entry of the first file cleaned that is UTF-16 text, -1 for none:
    // its copy holds no line (a project's) or is not made (an external
    // file's); a UTF-8 byte-order mark is set aside.
    int utf16Entry = -1;

    cleaner();
    ~cleaner();
    cleaner(const cleaner&) = delete;
    cleaner& operator=(const cleaner&) = delete;

    // Cleans the project file, then every file it names after EXTERN, in
    // the order of the references. Always 1.
    int execute(char separatorChar, const char* projectPath);
    // Path of the cleaned project, or null when the project could not be read.
    const char* get_clean_proj() const;
    // The result folder, ending in "/".
    const char* get_proj_dir() const;
    // Logs the file of utf16Entry as UTF-16 text with an ERROR; 0.
    int refuse_utf16() const;
    // Deletes the copies made; returns the number of entries examined.
    int rm_clean_files();

    bool clean_proj_file(const int& index);
    bool clean_haplo_file(const int& index);
    // Blank-like runs (blank, tab, CR, separator) become one blank, "#" cuts
    // the line, trailing blanks go. Always 1.
    int clean_curr_line();
    // Records the file named between the first two quotes (double, or
    // single where the value has no double one) of the line of a key that
    // takes a file, whose value opens with EXTERN, and points the line at
    // its cleaned copy. 1 when found.
    int line_has_external();
    // A separator set: the profile's separator line becomes whitespace.
    int line_locus_sep();
    // Records the cleaned line lineNumber of entry index when it is the
    // first too long for the readers.
    void note_long_line(int index, long lineNumber);
    // Records line lineNumber of entry index when it is the first to hold a
    // NUL byte.
    void note_nul_line(int index, long lineNumber);
    // The next line of the file of entry index into currLine, cleaned, its
    // parts between CRs joined (see crLine): 0 when none is left, 2 for a
    // last line without its line feed, else 1. Notes the line too long, the
    // NUL byte and the CR it meets.
    int read_clean_line(TTextLines& lines, int index);

    // The files the project at projectPath names after EXTERN (haplotype
    // lists, distance matrices, sample data, Mantel matrices), each by the
    // path the run reads it from, in the order of the references, as
    // execute finds them with this separator; nothing is written. Empty
    // when the project cannot be read.
    static std::vector<std::string> external_sources(const char* projectPath, char separatorChar);

private:
    // Where the source of an EXTERN name is read from.
    std::string source_path(const my_string& name) const;
    // The earlier EXTERN entry whose source is the file at source (same
    // device and inode), -1 when none; records source's identity for entry.
    int earlier_entry_of(const std::string& source, size_t entry);
    std::string scratch_;  // working copy of clean_curr_line
    // The characters clean_curr_line stops at, for the separator specialFor_.
    bool special_[256] = {};
    char specialFor_ = 0;
    bool specialBuilt_ = false;
    std::string part_;  // a part of a line read_clean_line takes
    struct SourceId {
        bool known = false;
        unsigned long long device = 0, inode = 0;
    };
    std::vector<SourceId> sourceIds_;  // per entry, the file its source named
};

#endif
