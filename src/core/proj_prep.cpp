#include "core/proj_prep.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "core/core_state.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/messages.h"
#include "core/parse.h"
#include "core/project_keys.h"
#include "core/public.h"
#include "core/resfile.h"
#include "core/settings.h"
#include "platform/winrt.h"

namespace {

// Whether the eight bytes at p are all upper-case ASCII letters, tested at
// once. Bytes with the high bit set fail on their own; only they can carry
// into a neighbour, whose result no longer matters then.
inline bool eight_upper(const char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    const std::uint64_t ones = 0x0101010101010101ULL, high = 0x8080808080808080ULL;
    const std::uint64_t from_a = x + ones * (0x80 - 'A');      // high bit: byte >= 'A'
    const std::uint64_t past_z = x + ones * (0x80 - 'Z' - 1);  // high bit: byte > 'Z'
    return (~x & from_a & ~past_z & high) == high;
}

const long kMaxProjectLines = 5000000;

// Every line is held whole, however long: a line the readers cannot take
// is named, not cut.
const size_t kWholeLines = static_cast<size_t>(-1);

// The line as the readers see it: up to a NUL byte.
void cut_at_nul(std::string& line) { line.erase(std::min(line.find('\0'), line.size())); }

bool contains_nocase(const std::string& text, const char* word) {
    size_t n = std::strlen(word);
    auto it = std::search(text.begin(), text.end(), word, word + n, [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
    });
    return it != text.end();
}

// True when both names reach one existing file: truncating the copy would
// then destroy its source.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::map<std::string, std::string>& external_names() { return run_record.externalNames; }

// A reference in a cleaned line of a key that takes a file, whose value
// opens with EXTERN (as the readers decide, extern_file_key): the text
// between its first two quotes, double or single as the readers take them
// (to the line's end without a second one; empty without any). open and
// close: where the quotes stand, npos where there are none. True when it
// names a file the readers read: a name quoted after EXTERN, its quote
// closed (the readers refuse one left open, naming it as written). Any
// other key refuses EXTERN, naming the line as the user wrote it.
bool external_reference(const std::string& line, size_t& ext, size_t& open, size_t& close,
                        std::string& name) {
    name.clear();
    open = close = std::string::npos;
    ext = extern_file_key(line.data(), line.size()) >= 0 ? line.find("EXTERN", line.find('='))
                                                         : std::string::npos;
    if (ext == std::string::npos) return false;
    const char quote = value_quote(line);
    if (quote != 0) open = line.find(quote);
    if (open != std::string::npos) {
        close = line.find(quote, open + 1);
        name = line.substr(open + 1,
                           close == std::string::npos ? std::string::npos : close - open - 1);
    }
    return !name.empty() && open > ext && close != std::string::npos;
}

my_string file_name_part(const char* path) {
    my_string name(path);
    name.rm_path();
    return name;
}

// The file name of a name a project gives after EXTERN: a project written
// where folders are separated by backslashes names "sub\x.txt".
my_string external_name_part(const std::string& name) {
    const size_t cut = name.find_last_of("/\\");
    return my_string(name.c_str() + (cut == std::string::npos ? 0 : cut + 1));
}

}  // namespace

std::string shown_external_name(const std::string& nameOrPath) {
    // A path the readers were pointed at: the file the cleaner looked for.
    const auto whole = external_names().find(nameOrPath);
    if (whole != external_names().end()) return whole->second;
    const size_t cut = nameOrPath.find_last_of('/');
    const size_t start = cut == std::string::npos ? 0 : cut + 1;
    const auto found = external_names().find(nameOrPath.substr(start));
    if (found == external_names().end()) return nameOrPath;
    return nameOrPath.substr(0, start) + found->second;
}

cleaner::cleaner() : separator(0) {
    sourceNames.reserve(6);
    cleanNames.reserve(6);
    kinds.reserve(6);
}

// Copies left by a run that ended early (an exception) go with it.
cleaner::~cleaner() { rm_clean_files(); }

int cleaner::execute(char separatorChar, const char* projectPath) {
    separator = separatorChar;
    projPath = projectPath != nullptr ? projectPath : "";
    sourceNames.push_back(projPath);
    kinds.push_back(0);
    // The list grows while the project is cleaned.
    for (size_t i = 0; i < sourceNames.size(); ++i) {
        int index = static_cast<int>(i);
        if (kinds[i] == 0)
            clean_proj_file(index);
        else
            clean_haplo_file(index);
    }
    return 1;
}

const char* cleaner::get_clean_proj() const {
    if (cleanNames.empty()) return nullptr;
    return cleanNames[0].str;
}

const char* cleaner::get_proj_dir() const { return resultDir.str; }

std::string cleaner::source_path(const my_string& name) const {
    std::string n(name.str);
    if (!n.empty() && n[0] == '/') return n;
    return std::string(projDir.str) + n;
}

int cleaner::earlier_entry_of(const std::string& source, size_t entry) {
    struct stat st;
    if (::stat(source.c_str(), &st) != 0) return -1;
    if (sourceIds_.size() <= entry) sourceIds_.resize(entry + 1);
    SourceId& id = sourceIds_[entry];
    id.known = true;
    id.device = static_cast<unsigned long long>(st.st_dev);
    id.inode = static_cast<unsigned long long>(st.st_ino);
    for (size_t j = 0; j < entry; ++j) {
        const SourceId& other = sourceIds_[j];
        if (kinds[j] == 1 && other.known && other.device == id.device && other.inode == id.inode)
            return static_cast<int>(j);
    }
    return -1;
}

bool cleaner::clean_proj_file(const int& index) {
    if (index < 0 || static_cast<size_t>(index) >= sourceNames.size()) return false;
    // A copy: the list grows while the file is cleaned.
    const my_string source = sourceNames[static_cast<size_t>(index)];
    std::ifstream in;
    if (open_input_file(in, source.str) != 0) return false;
    const bool utf16 = skip_text_start(in) == textUtf16;

    resultDir = path_without_extension(source) + ".res/";
    projDir = source;
    projDir.extract_path();
    MY_CreateDirectory(resultDir);

    my_string cleanPath = resultDir + copyPrefix + file_name_part(source.str);
    // No copy over the source: the project then has no cleaned copy at all.
    if (same_file(source.str, cleanPath.str)) return false;
    if (cleanNames.size() <= static_cast<size_t>(index))
        cleanNames.resize(static_cast<size_t>(index) + 1);
    if (created.size() <= static_cast<size_t>(index))
        created.resize(static_cast<size_t>(index) + 1, false);
    cleanNames[static_cast<size_t>(index)] = cleanPath;

    TResultStream out(cleanPath.str, std::ios::out | std::ios::trunc);
    if (out.is_open()) created[static_cast<size_t>(index)] = true;
    // UTF-16 is not copied: the project is refused (refuse_utf16).
    if (utf16 && utf16Entry < 0) utf16Entry = index;
    TTextLines lines(in, kWholeLines);
    for (long n = 0; n < kMaxProjectLines && !utf16; ++n) {
        const int r = read_clean_line(lines, index);
        if (r == 0) break;
        line_has_external();
        line_locus_sep();
        // Empty lines too: the readers report line numbers, which must be those
        // of the project file as written.
        out << currLine << '\n';
        if (r == 2) break;
    }
    out << '\n';
    out.flush();
    return true;
}

bool cleaner::clean_haplo_file(const int& index) {
    if (index < 0 || static_cast<size_t>(index) >= sourceNames.size()) return false;
    size_t i = static_cast<size_t>(index);
    if (sourceNames[i].is_null()) return false;
    std::string source = source_path(sourceNames[i]);
    std::ifstream in;
    if (open_input_file(in, source.c_str()) != 0) return false;
    if (same_file(source, cleanNames[i].str)) return false;
    if (skip_text_start(in) == textUtf16) {
        if (utf16Entry < 0) utf16Entry = index;
        return false;
    }
    // A file named before is cleaned once: the same name shares its copy,
    // another name gets a hard link to it (or, where the file system has
    // none, a copy of its own).
    const int first = i < copyOf.size() ? copyOf[i] : -1;
    if (first >= 0) {
        const size_t j = static_cast<size_t>(first);
        if (std::strcmp(cleanNames[j].str, cleanNames[i].str) == 0) return true;
        if (created[j] && ::link(cleanNames[j].str, cleanNames[i].str) == 0) {
            created[i] = true;
            return true;
        }
    }
    TResultStream out(cleanNames[i].str, std::ios::out | std::ios::trunc);
    if (!out.is_open()) return false;
    created[i] = true;
    // As many lines as a project may have: an external file is part of it.
    TTextLines lines(in, kWholeLines);
    for (long n = 0; n < kMaxProjectLines; ++n) {
        const int r = read_clean_line(lines, index);
        out << currLine << '\n';  // empty lines too, as the readers count lines
        if (r != 1) break;
    }
    out.flush();
    return true;
}

int cleaner::read_clean_line(TTextLines& lines, int index) {
    if (!lines.next(currLine)) return 0;
    const long n = static_cast<long>(lines.number());
    if (lines.nul_line() == n) {
        note_nul_line(index, n);
        cut_at_nul(currLine);
    }
    clean_curr_line();
    // The parts after CRs inside the line: one of them may hold something.
    bool crBetweenTexts = false, twoTexts = false;
    while (lines.line_goes_on() && lines.next(part_)) {
        crBetweenTexts = crBetweenTexts || lines.cr_between_texts();
        if (lines.nul_line() == n) {
            note_nul_line(index, n);
            cut_at_nul(part_);
        }
        currLine.swap(part_);
        clean_curr_line();
        const bool held = !part_.empty(), more = !currLine.empty();
        twoTexts = twoTexts || (held && more);
        // The first part that holds something is the line.
        if (held || !more) currLine.swap(part_);
    }
    if (twoTexts && crLine == 0) {
        crLine = n;
        crLineEntry = index;
    } else if (crBetweenTexts && !twoTexts && crToldLine == 0) {
        crToldLine = n;
        crToldEntry = index;
    }
    note_long_line(index, n);
    return lines.ended_at_line_feed() ? 1 : 2;
}

void cleaner::note_nul_line(int index, long lineNumber) {
    if (nulLine != 0) return;
    nulLine = lineNumber;
    nulLineEntry = index;
}

void cleaner::note_long_line(int index, long lineNumber) {
    if (longLine != 0 || currLine.size() <= kLongestLine) return;
    longLine = lineNumber;
    longLineEntry = index;
    longLineLength = currLine.size();
}

int cleaner::clean_curr_line() {
    // Every line is normalised, however long: the cleaned profile declares
    // blank-separated loci, so a long data line must be converted too.
    // The scratch buffer is kept between lines: no allocation per line.
    // Runs of ordinary characters are copied whole: a data line is mostly
    // one long run.
    if (!specialBuilt_ || specialFor_ != separator) {
        std::fill(std::begin(special_), std::end(special_), false);
        for (const char c : {' ', '\t', '\r', '#'}) special_[static_cast<unsigned char>(c)] = true;
        if (separator != 0) special_[static_cast<unsigned char>(separator)] = true;
        specialFor_ = separator;
        specialBuilt_ = true;
    }
    const bool* const special = special_;
    const bool letters_plain = !(separator >= 'A' && separator <= 'Z');
    std::string& result = scratch_;
    result.clear();
    result.reserve(currLine.size());
    const char* p = currLine.data();
    const char* const end = p + currLine.size();
    while (p < end) {
        const char* q = p;
        for (;;) {
            // Sequence data: eight letters at a time, when no letter is special.
            if (letters_plain)
                while (end - q >= 8 && eight_upper(q)) q += 8;
            if (q < end && !special[static_cast<unsigned char>(*q)]) {
                ++q;
                continue;
            }
            break;
        }
        result.append(p, static_cast<size_t>(q - p));
        if (q == end) break;
        const char c = *q;
        const bool blankLike =
            c == ' ' || c == '\t' || c == '\r' || (separator != 0 && c == separator);
        if (!blankLike) break;  // '#': the rest is a comment
        if (result.empty() || result.back() != ' ') result += ' ';
        p = q + 1;
    }
    while (!result.empty() && result.back() == ' ') result.pop_back();
    currLine.swap(result);
    return 1;
}

int cleaner::line_has_external() {
    // Nearly every line names no file.
    if (extern_file_key(currLine.data(), currLine.size()) < 0) return 0;
    size_t ext, open, close;
    std::string name;
    const bool reference = external_reference(currLine, ext, open, close, name);
    if (ext == std::string::npos) return 0;

    // The copy goes under a name of our own inside the result folder, never
    // under the name's directory part, so no reference can reach a file
    // outside the folder.
    size_t k = sourceNames.size();
    my_string base = external_name_part(name);
    std::string generated = std::string(copyPrefix.str) + "extern" + std::to_string(k);
    if (!base.is_null()) generated += std::string("_") + base.str;
    if (generated == std::string(copyPrefix.str) + file_name_part(projPath.str).str)
        generated = "x" + generated;

    sourceNames.push_back(my_string(name.c_str()));
    kinds.push_back(1);
    created.push_back(false);
    copyOf.resize(k, -1);
    copyOf.push_back(-1);

    // Point the reference at the copy, so the readers, which look in the
    // result folder, read the cleaned file. A file that is not copied
    // (missing, a folder, a pipe, a device) gets the name its copy would
    // have: the readers find nothing there, never a file that happens to
    // stand in the result folder under the name as written, and their
    // messages name the path looked for here. Only a quoted name that
    // follows EXTERN is a reference.
    if (reference) {
        const std::string source = source_path(sourceNames.back());
        if (is_readable_regular_file(source.c_str())) {
            const int first = earlier_entry_of(source, k);
            copyOf[k] = first;
            // The same file under the same name: its copy, under its name.
            if (first >= 0 &&
                std::strcmp(sourceNames[static_cast<size_t>(first)].str, name.c_str()) == 0)
                generated = file_name_part(cleanNames[static_cast<size_t>(first)].str).str;
        }
        size_t len = close == std::string::npos ? std::string::npos : close - open - 1;
        currLine.replace(open + 1, len, generated);
        external_names()[generated] = name;
        external_names()[std::string(resultDir.str) + generated] = source;
    }
    cleanNames.push_back(resultDir + generated.c_str());
    return 1;
}

int cleaner::line_locus_sep() {
    if (separator == 0) return 0;
    // The key's own line only, whole: a title naming the key, or a line that
    // holds more than the value or EXTERN, is left for the reader to read or
    // refuse.
    const my_string line(currLine.substr(0, currLine.find('#')).c_str());
    if (classify_key_line(line, partProfile).key != keyLocusSeparator ||
        !key_line_leftover(line, keyLocusSeparator).empty() || value_is_extern(line))
        return 0;
    if (contains_nocase(currLine, "NONE")) return 0;
    currLine = "LocusSeparator=WHITESPACE";
    return 1;
}

int cleaner::refuse_utf16() const {
    const size_t entry = static_cast<size_t>(utf16Entry);
    const std::string file =
        entry < sourceNames.size() && sourceNames[entry].str ? sourceNames[entry].str : "";
    *_AOS_ << '\t' << (entry == 0 ? "Project file \"" : "External file \"")
           << escaped_text(entry == 0 ? file : shown_external_name(file))
           << "\" is UTF-16 text; save it as UTF-8. Aborting reading project" << std::endl;
    const ReadPlace place(entry == 0 ? E.place.file : shown_external_name(file), 0);
    E.error(ERROR, "cleaner::execute()", kMsgUtf16File);
    return 0;
}

int cleaner::rm_clean_files() {
    int examined = 0;
    for (size_t i = 0; i < cleanNames.size(); ++i) {
        ++examined;
        if (i < created.size() && created[i]) {
            // Unlinked, never opened: whatever now stands at the name, no
            // file is truncated through it.
            _unlink(cleanNames[i].str);
            created[i] = false;
        }
    }
    return examined;
}

std::vector<std::string> cleaner::external_sources(const char* projectPath, char separatorChar) {
    std::vector<std::string> sources;
    std::ifstream in;
    if (projectPath == nullptr || open_input_file(in, projectPath) != 0) return sources;
    cleaner scan;
    scan.separator = separatorChar;
    scan.projDir = projectPath;
    scan.projDir.extract_path();
    size_t ext, open, close;
    std::string name;
    // Line by line as execute reads them, a CR inside a line ending a line
    // (a line it cannot read is refused, whatever it names).
    TTextLines lines(in, kWholeLines);
    while (lines.next(scan.currLine) && lines.number() <= kMaxProjectLines) {
        // Cleaning only cuts and turns characters into blanks: a line without
        // the word gains none, and most lines are passed over uncleaned.
        if (scan.currLine.find("EXTERN") != std::string::npos) {
            cut_at_nul(scan.currLine);
            scan.clean_curr_line();
            if (external_reference(scan.currLine, ext, open, close, name))
                sources.push_back(scan.source_path(my_string(name.c_str())));
        }
    }
    return sources;
}
