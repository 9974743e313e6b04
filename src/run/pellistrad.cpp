// Entry point: command line, run file, summary-statistics output.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <filesystem>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/core_state.h"
#include "core/cstring.h"
#include "core/end_signals.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/glbobj.h"
#include "core/lineappend.h"
#include "core/parse.h"
#include "core/proj_prep.h"
#include "core/profile.h"
#include "core/public.h"
#include "core/resfile.h"
#include "core/run_outputs.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "platform/winrt.h"
#include "project/project.h"
#include "run/heap.h"
#include "run/morvstart.h"

namespace {

const char* const kUsage[] = {
    "",
    "                        PELLISTRAD v 1.0.0 (14.12.2026)",
    "                        =================================",
    "",
    "  PELLISTRAD is a modified version of Morvelon for computing summary statistics",
    "  listed in the file named \"ssdefs.txt\", and reporting them in an output file.",
    "",
    "  Usage:",
    "     pellistrad <project file name> <sum. stat. output file>",
    "                <[int] append output file> <[int] write header>",
    "                | run_silent",
    "",
    "",
    "  The parameter <project file name> needs to be put within quotes if ",
    "  it contains whitepaces",
    "",
    "  The parameter <[int] append output file> controls if the output file needs",
    "  to be overwritten (0) or appended (1).",
    "  A value of 0 will reset the output file.",
    "  Default value is 1.",
    "",
    "  The parameter <[int] write header> controls if a header with ",
    "  the names of the sum. stats. needs to be written",
    "    Possible values:",
    "      0: no, only computed summary statistics will be output",
    "      1: yes, header and statistics will be output",
    "      2, yes, only header will be output",
    "    Default value is 0.",
    "",
    "  run_silent: if present on the command line, pellistrad will not output",
    "              computation progress in the console",
    "",
    "  Examples (replace pellistrad by your executable version):",
    "    ./pellistrad_32bit test.vxp outSS.txt 0 1",
    "       This will analyse the file 'test.vxp' and and write the summary",
    "       statistics in the file outSS.txt, which will be reset, and which will",
    "        beginwith a header line with the names of the summary statistics",
    "",
    "    pellistrad test1.vxp outSS.txt 1 0",
    "       This will append summary statistics computed on the file test1.vxp",
    "       to the same output file outSS.txt, without writing a header line",
    "",
    "    pellistrad test2.vxp outSS.txt 1 1",
    "       This will append summary statistics computed on the file test2.vxp",
    "       to the same output file outSS.txt, but this time including a",
    "        header line, with the names of the summary stats",
    "",
};

void showHelp(std::ostream& os = std::cout) {
    std::string text;
    for (const char* line : kUsage) {
        text += line;
        text += '\n';
    }
    os << text << std::flush;
}

// A flag given as a decimal number whose value is whole ("1", "01", "1.0",
// " 1"); false for anything else, a fraction included: 0.5 is no value of
// the usage text, and reading it as 0 would rewrite a table meant to grow.
bool readFlag(const char* text, long long& value) {
    // Decimal notation only ("0x1" is no flag), between blanks.
    const char* first = text;
    while (*first != '\0' && std::isspace(static_cast<unsigned char>(*first))) ++first;
    const char* last = first + std::strlen(first);
    while (last > first && (last[-1] == ' ' || last[-1] == '\t')) --last;
    const DecimalWord w = read_decimal_word(first, last);
    const double v = w.value;
    if (!w.number || !w.finite || std::fabs(v) > 1e15 || v != std::trunc(v)) return false;
    value = static_cast<long long>(v);
    return true;
}

// Drops "./" where it stands as a whole path component ("data/./x.vxp"
// becomes "data/x.vxp"); a leading "./" and ".." components stay as given.
std::string cleanProjectPath(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    size_t i = 0;
    while (i < path.size()) {
        if (i > 0 && path[i] == '.' && i + 1 < path.size() && path[i + 1] == '/' &&
            path[i - 1] == '/') {
            i += 2;
            continue;
        }
        out += path[i++];
    }
    return out;
}

// The run file, made under a name no other run holds and locked while this
// run lives: runs on other machines and in other pid namespaces, whose pids
// may equal ours, never write or read it, and sweeps leave it alone.
TOwnedFile& run_file_owned() {
    static TOwnedFile file;
    return file;
}

// error: the system's reason when the file could not be written.
bool make_vxl_run_txt(const std::string& projectPath, int& error) {
    std::string cwd;
    std::vector<char> buf(1024);
    while (buf.size() <= (1u << 20)) {
        if (_getcwd(buf.data(), static_cast<int>(buf.size()))) {
            cwd = buf.data();
            break;
        }
        buf.resize(buf.size() * 2);
    }
    // Written as the system gives it: a backslash is part of a folder's name.
    // A line break would split the run file's first line; the empty
    // directory means the working directory just as well.
    if (cwd.find_first_of("\r\n") != std::string::npos) cwd.clear();
    const std::string text =
        cwd + "\nuse_interf_settings\n" + projectPath + "\n" + "0\n" + "0\n" + "end\n";
    // The fixed name only while it is free; then, as always, a name of our
    // own, the next one where another run (or a killed run's file) has it.
    TOwnedFile& file = run_file_owned();
    const bool simple = SIMPLE_VXLRUN_NAME;
    if (file.create_first_free([simple](int k) {
            if (!simple) return run_file_name(k);
            return k == 0 ? std::string("vxl_run.txt") : run_file_name(k - 1);
        }) < 0) {
        error = errno;
        return false;
    }
    if (!write_whole(file.fd(), text.data(), text.size())) {
        error = errno;
        file.remove();
        return false;
    }
    setVxlRunString(file.path());
    return true;
}

void remove_run_file() {
    run_file_owned().remove();
    setVxlRunString("");
}

// "-help" and "--help" in any case; a file name that merely contains
// "-help" is still a file name.
bool isHelpSwitch(const char* upper) {
    if (upper[0] != '-') return false;
    while (*upper == '-') ++upper;
    return std::strcmp(upper, "HELP") == 0;
}

// What the run's standard error said last: the failure the log ends with.
std::string& last_failure() {
    static std::string text;
    return text;
}

int fail(const char* why) {
    std::cerr << "pellistrad: " << escaped_bytes(why, false) << std::endl;
    last_failure() = why;
    return 1;
}

int fail(const std::string& why) { return fail(why.c_str()); }

std::string quoted(const std::string& path) { return "\"" + escaped_text(path) + "\""; }

// A file the run reads, by the path it reads it from, and what it is to
// the run.
struct TRunInput {
    std::string path;
    const char* what;
    bool simulations;  // the selection scan's simulation file
    bool fixed;        // a name of the program's, which no output has
};

// Every file the run reads as input, whether or not it exists: the project,
// the files of the working directory, the files the project names after
// EXTERN and those the settings or the selection scan may read.
// The text of a small file, read at once; empty when it cannot be read.
// regular: whether it is a regular file, read.
std::string file_text(const char* path, bool* regular = nullptr) {
    std::string text;
    if (regular != nullptr) *regular = false;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return text;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (regular != nullptr) *regular = true;
        char buf[65536];
        // Read up to the size it has: no last read to find the end.
        for (ssize_t n; text.size() < static_cast<size_t>(st.st_size) &&
                        (n = ::read(fd, buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

// The simulation file that the settings switch on for the selection scan,
// as the settings reader keeps it; false when they name none.
bool simulation_file_setting(const SettingsReading& settingsRead, std::string& name) {
    name = settingsRead.kept_value("SimFileNameForFDist2");
    return my_atol(settingsRead.kept_value("UseSimFileForFDist2").c_str()) != 0 && !name.empty();
}

std::vector<TRunInput> run_inputs(const std::string& projectPath,
                                  const SettingsReading& settingsRead) {
    std::vector<TRunInput> inputs = {
        {projectPath, "the project file", false, false},
        {"vxl_run.vxs", "the settings file", false, true},
        {"ssdefs.txt", "the list of statistics", false, true},
        {"glbstreams.txt", "the switches of the batch files", false, true}};
    // Most projects name no file: their text is read once to know.
    if (file_text(projectPath.c_str()).find("EXTERN") != std::string::npos)
        for (const std::string& source :
             cleaner::external_sources(projectPath.c_str(), ProfileSettings::LocusSeparator))
            inputs.push_back({source, "a file the project names after EXTERN", false, false});
    inputs.push_back(
        {"HapFreqPar.txt", "the parameters of the linkage disequilibrium test", false, true});
    my_string folder(projectPath.c_str());
    folder.extract_path();
    inputs.push_back({std::string(folder.str ? folder.str : "") + "simParamFile.txt",
                      "the parameters of the simulations of the selection scan", false, true});
    // Read only where it is a regular file: its own check refuses any other.
    std::string simulations;
    if (simulation_file_setting(settingsRead, simulations))
        inputs.push_back({simulations, "the simulation file of the selection scan", true, false});
    return inputs;
}

// Where a name leads: the last link at its end followed, or not.
bool follow_links(std::string& path) {
    bool any = false;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat l;
        if (::lstat(path.c_str(), &l) != 0 || !S_ISLNK(l.st_mode)) break;
        std::vector<char> target(4097);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size() - 1);
        if (n <= 0) break;
        const std::string to(target.data(), static_cast<size_t>(n));
        const std::string::size_type cut = path.find_last_of('/');
        path = to[0] == '/' || cut == std::string::npos ? to : path.substr(0, cut + 1) + to;
        any = true;
    }
    return any;
}

// Where a name leads: its last link followed, "where that
// was written", and its last part.
bool real_location(std::string path, std::string& folder, std::string& last) {
    follow_links(path);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return real_folder(path, folder, last) && !last.empty() && last != "." && last != "..";
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Folders by what they are (device and inode), each looked up once.
class TFolders {
public:
    const struct stat* get(const std::string& path) {
        for (const auto& s : seen)
            if (s.first == path) return s.second.first ? &s.second.second : nullptr;
        struct stat st;
        const bool ok = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        seen.push_back({path, {ok, st}});
        return ok ? &seen.back().second.second : nullptr;
    }

private:
    std::deque<std::pair<std::string, std::pair<bool, struct stat>>> seen;
};

// A name's folder (as spelt) and last part; false where it has no last part
// a file could be.
bool split_name(std::string path, std::string& folder, std::string& last) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string::size_type cut = path.find_last_of('/');
    last = cut == std::string::npos ? path : path.substr(cut + 1);
    folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
    return !last.empty() && last != "." && last != "..";
}

// The files the run writes beside the table, which a table or an input of
// the same file would lose: the batch files switched on and every file of
// run_output_files. Names are compared as text, within the working
// directory and the result folder known by device and inode; a file on
// disk is looked at only where a name matches, or where a file of several
// names (hard links) may be one of them.
class TRunOutputs {
public:
    TRunOutputs(const std::string& projectPath, TFolders& folders) : folders_(folders) {
        for (const char* file : switched_on_batch_files("")) batch_.push_back(file);
        const std::string stem = path_without_extension(my_string(projectPath.c_str())).str;
        my_string name(stem.c_str());
        name.rm_path();
        project_ = name.str ? name.str : "";
        results_ = stem + ".res";
        working_ = folders_.get(".");
        resultsDir_ = folders_.get(results_);
        if (!resultsDir_ && split_name(results_, resultsParent_, resultsLast_))
            resultsParentDir_ = folders_.get(resultsParent_);
    }

    // The output that the file named path is, as the run names it, with
    // what it is; false when it is none. st: the file's status where it
    // exists.
    // named: the name's own status (lstat) where it is known.
    bool match(const std::string& path, const struct stat* st, std::string& shown,
               const char*& what, const struct stat* named = nullptr) {
        std::string folder, last;
        if (split_name(path, folder, last) && match_place(folder, last, shown, what)) return true;
        // A link leads on: also the file it names, when that is elsewhere.
        std::string target = path;
        if ((!named || S_ISLNK(named->st_mode)) && follow_links(target) &&
            split_name(target, folder, last) && match_place(folder, last, shown, what))
            return true;
        // A file of several names may be an output under another one.
        return st && S_ISREG(st->st_mode) && st->st_nlink > 1 && match_links(*st, shown, what);
    }

private:
    bool in(const struct stat* dir, const std::string& folder) {
        const struct stat* f = dir ? folders_.get(folder) : nullptr;
        return f && same_file(*f, *dir);
    }

    // Whether folder names the result folder before the run made it: the
    // outputs are known by their names, whether the folder is there or not.
    bool in_results_to_be(const std::string& folder) {
        std::string parent, last;
        return resultsParentDir_ && split_name(folder, parent, last) && last == resultsLast_ &&
               in(resultsParentDir_, parent);
    }

    bool name_matches(const char* pattern, const std::string& name) const {
        return output_name_matches(pattern, project_, name.c_str());
    }

    std::string named(const char* pattern) const {
        std::string path = pattern;
        for (std::string::size_type at; (at = path.find("<p>")) != std::string::npos;)
            path.replace(at, 3, project_);
        return path;
    }

    // The name, parts parted by '/', that folder/last has in the result
    // folder where folder, as written, lies there as deep as the subfolders
    // of pattern (up to slash); empty where it does not.
    std::string name_in_results(const std::string& folder, const std::string& last,
                                const char* pattern, const char* slash) {
        std::string anchor = folder, name = last;
        for (const char* c = pattern; c != slash + 1; ++c) {
            if (*c != '/') continue;
            std::string up, part;
            if (!split_name(anchor, up, part)) return std::string();
            name = part + "/" + name;
            anchor = up;
        }
        return in(resultsDir_, anchor) || in_results_to_be(anchor) ? name : std::string();
    }

    bool match_place(const std::string& folder, const std::string& last, std::string& shown,
                     const char*& what) {
        // The folder is looked up once; names are compared as text.
        const bool inWorking = in(working_, folder),
                   inResults = in(resultsDir_, folder) || in_results_to_be(folder);
        if (inWorking)
            for (const char* file : batch_)
                if (last == file) {
                    shown = file;
                    what = "a batch file that glbstreams.txt switches on";
                    return true;
                }
        for (const TOutputFile& file : run_output_files()) {
            const char* const slash = std::strrchr(file.pattern, '/');
            if (!slash && !(file.folder == TOutputFolder::Working ? inWorking : inResults))
                continue;
            const char* const own = slash ? slash + 1 : file.pattern;
            if (!name_matches(own, last)) continue;
            if (!slash) {
                shown = file.folder == TOutputFolder::Working ? named(file.pattern)
                                                              : results_ + "/" + last;
                what = file.what;
                return true;
            }
            // A form with subfolders: the names as written (subfolders the
            // run has not made yet), then the folder's real names.
            const std::string written = name_in_results(folder, last, file.pattern, slash);
            if (!written.empty() && name_matches(file.pattern, written)) {
                shown = results_ + "/" + written;
                what = file.what;
                return true;
            }
            std::string real, ignored;
            if (!resultsDir_ || !real_folder(folder + "/.", real, ignored)) continue;
            std::string anchor = real, name = last;
            for (const char* c = file.pattern; c != slash + 1; ++c) {
                if (*c != '/') continue;
                const std::string::size_type cut = anchor.find_last_of('/');
                if (cut == std::string::npos || anchor.size() <= 1) break;
                name = anchor.substr(cut + 1) + "/" + name;
                anchor = cut == 0 ? "/" : anchor.substr(0, cut);
            }
            if (!name_matches(file.pattern, name)) continue;
            const struct stat* a = folders_.get(anchor);
            if (!a || !same_file(*a, *resultsDir_)) continue;
            shown = results_ + "/" + name;
            what = file.what;
            return true;
        }
        return false;
    }

    // The outputs that exist, compared by device and inode with st.
    bool match_links(const struct stat& st, std::string& shown, const char*& what) {
        for (const char* file : batch_)
            if (same_at(file, st)) {
                shown = file;
                what = "a batch file that glbstreams.txt switches on";
                return true;
            }
        for (const TOutputFile& file : run_output_files()) {
            const std::string base = file.folder == TOutputFolder::Working ? "" : results_ + "/";
            if (file.folder == TOutputFolder::Results && !resultsDir_) continue;
            const std::string pattern = named(file.pattern);
            if (pattern.find('*') == std::string::npos) {
                if (!same_at(base + pattern, st)) continue;
                shown = base + pattern;
                what = file.what;
                return true;
            }
            if (find_in(base, file.pattern, st, shown)) {
                what = file.what;
                return true;
            }
        }
        return false;
    }

    bool same_at(const std::string& path, const struct stat& st) {
        struct stat s;
        return ::lstat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode) && same_file(s, st);
    }

    // The files under folder whose names take the form pattern (parts
    // parted by '/'), compared by device and inode with st.
    bool find_in(const std::string& folder, const char* pattern, const struct stat& st,
                 std::string& shown) {
        const char* const slash = std::strchr(pattern, '/');
        const std::string part = slash ? std::string(pattern, slash) : std::string(pattern);
        DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
        if (!d) return false;
        std::vector<std::string> names;
        while (const struct dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." && name_matches(part.c_str(), name))
                names.push_back(name);
        }
        ::closedir(d);
        for (const std::string& name : names) {
            const std::string path = folder + name;
            if (slash ? find_in(path + "/", slash + 1, st, shown) : same_at(path, st)) {
                if (!slash) shown = path;
                return true;
            }
        }
        return false;
    }

    TFolders& folders_;
    std::vector<const char*> batch_;
    std::string project_, results_;
    const struct stat* working_;
    const struct stat* resultsDir_;
    // Where the result folder is not there yet: the folder it goes in.
    std::string resultsParent_, resultsLast_;
    const struct stat* resultsParentDir_ = nullptr;
};

// Why the table may not be written: it is one of the run's inputs (the same
// file, by device and inode, so that links and other spellings count) or
// one of the files the run writes (also when it does not exist yet),
// named with that file; empty when it is none. A table that does not exist
// yet is an input only by its name (an input not there either), and only
// regular files are compared as inputs: an input of another kind is
// refused by its own check.
std::string table_input_refusal(const std::string& table, const std::vector<TRunInput>& inputs,
                                TRunOutputs& outputs) {
    struct stat t;
    const bool exists = ::stat(table.c_str(), &t) == 0;
    const bool regular = exists && S_ISREG(t.st_mode);
    if (regular)
        for (const TRunInput& file : inputs) {
            struct stat s;
            if (::stat(file.path.c_str(), &s) == 0 && S_ISREG(s.st_mode) && same_file(s, t))
                return "the output file must not be one of the run's input files: " +
                       quoted(table) + " is " + quoted(file.path) + ", " + file.what;
        }
    // Nor is it, when not there yet, an input named as it: the run would
    // make it before the input is read.
    std::string folder, last;
    if (!exists && split_name(table, folder, last)) {
        struct stat where;
        const bool placed = ::stat(folder.c_str(), &where) == 0;
        for (const TRunInput& file : inputs) {
            std::string inputFolder, inputLast;
            struct stat s;
            if (placed && split_name(file.path, inputFolder, inputLast) && inputLast == last &&
                ::lstat(file.path.c_str(), &s) != 0 && ::stat(inputFolder.c_str(), &s) == 0 &&
                same_file(s, where))
                return "the output file must not be one of the run's input files: " +
                       quoted(table) + " is " + quoted(file.path) + ", " + file.what;
        }
    }
    std::string shown;
    const char* what = nullptr;
    if (outputs.match(table, regular ? &t : nullptr, shown, what))
        return "the output file must not be one of the run's other output files: " + quoted(table) +
               " is " + quoted(static_cast<const std::string&>(shown)) + ", " + what;
    return std::string();
}

// Why an input may not be read: it is a file the run writes, which would
// be lost (or read after the run wrote into it) before it is read. The
// selection scan may read back the simulations it wrote: it keeps them.
std::string input_output_refusal(const std::vector<TRunInput>& inputs, TRunOutputs& outputs) {
    for (const TRunInput& file : inputs) {
        struct stat st;
        const bool there = ::lstat(file.path.c_str(), &st) == 0;
        // A name of the program's own is no output's: only a link can lead
        // there, or a second name.
        if (file.fixed && (!there || (!S_ISLNK(st.st_mode) && st.st_nlink <= 1))) continue;
        // One not there yet is compared by its name: the run may make it
        // before the input is read.
        struct stat target;
        const struct stat* const named = there ? &st : nullptr;
        const bool followed =
            there && S_ISLNK(st.st_mode) && ::stat(file.path.c_str(), &target) == 0;
        std::string shown;
        const char* what = nullptr;
        if (!outputs.match(file.path, followed ? &target : named, shown, what, named)) continue;
        const std::string own = std::string("/") + kSelectionSimulatedFile;
        if (file.simulations && shown.size() >= own.size() &&
            shown.compare(shown.size() - own.size(), std::string::npos, own) == 0)
            continue;
        return "an input file must not be one of the run's output files: " + quoted(file.path) +
               ", " + file.what + ", is " + quoted(static_cast<const std::string&>(shown)) + ", " +
               what;
    }
    return std::string();
}

std::string with_reason(int error) {
    return error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string();
}

// Why the table at path cannot be made before any work is done: a folder
// stands at its name, or its folder is missing (or is no folder). Empty
// when nothing speaks against it; what the system refuses later (no
// permission, a full disk) is told by the write itself.
std::string table_refusal(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return "the output table is a folder: " + quoted(path);
        // A device that cannot be opened (/dev/tty without a controlling
        // terminal) never takes the line. A descriptor the run was given
        // is written through, not opened.
        if (S_ISCHR(st.st_mode) && table_descriptor(path.c_str()) < 0) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0)
                return "the output table could not be opened: " + quoted(path) + with_reason(errno);
            ::close(fd);
        }
        return std::string();
    }
    const int error = errno;
    if (error == ENOTDIR)
        return "the output table's folder does not exist: " + quoted(path) + with_reason(error);
    // A name the system never takes (too long, links in a loop, a folder
    // not to be searched): the write would fail the same way.
    if (error == ENAMETOOLONG || error == ELOOP || error == EACCES)
        return "the output table could not be opened: " + quoted(path) + with_reason(error);
    if (error != ENOENT) return std::string();
    // A name in /proc that leads nowhere (a process's closed descriptor, a
    // process gone) can never be made: the write would fail after the work.
    std::string real, last;
    if (real_location(path, real, last) && (real == "/proc" || real.compare(0, 6, "/proc/") == 0))
        return "the output table could not be opened: " + quoted(path) + with_reason(error);
    // A link whose target is missing: the write makes the target, in the
    // folder the link leads to, which must be there.
    std::string target = path;
    follow_links(target);
    const std::string::size_type cut = target.find_last_of('/');
    const std::string folder = cut == std::string::npos ? "."
                               : cut == 0               ? "/"
                                                        : target.substr(0, cut);
    if (::stat(folder.c_str(), &st) != 0)
        return "the output table's folder does not exist: " + quoted(path) + with_reason(errno);
    if (!S_ISDIR(st.st_mode))
        return "the output table's folder does not exist: " + quoted(path) + with_reason(ENOTDIR);
    return std::string();
}

// The console line of a table that could not take the run's lines, naming
// it. A rewrite that found no former table has none to speak of.
std::string table_failure(const std::string& path, bool existed) {
    std::string why = SumStat.writeError
                          ? SumStat.writeError
                          : "the summary statistics could not be written to the output file";
    const std::string::size_type beside = why.find(" beside the old one");
    if (!existed && beside != std::string::npos) why.erase(beside);
    return why + ": " + quoted(path) + with_reason(SumStat.writeErrno);
}

// A command line that cannot be meant: the reason, then the usage text, both
// on the error stream so that a table sent to standard output stays clean.
int usageError(const char* why) {
    std::cerr << "pellistrad: " << why << '\n';
    showHelp(std::cerr);
    return 1;
}

// A NUL byte cuts the words after it: the file is refused, not read in
// part.
std::string nul_refusal(const char* file, int line) {
    return std::string("\"") + file + "\" in the working directory, line " + std::to_string(line) +
           ": holds a NUL byte, which no text holds";
}

void tellSilent(int times, std::ostream& os) {
    for (int i = 0; i < times; ++i) os << "Running pellistrad in silent mode ..." << std::endl;
}

int runMain(int argc, char** argv) {
    std::vector<const char*> args;
    int silentSwitches = 0;
    for (int i = 1; i < argc; ++i) {
        my_string u(argv[i]);
        u.to_upper();
        if (std::strcmp(u.str, "RUN_SILENT") == 0) {
            silentMorvelon = true;
            ++silentSwitches;
        } else if (isHelpSwitch(u.str)) {
            tellSilent(silentSwitches, std::cout);
            showHelp();
            return 0;
        } else {
            args.push_back(argv[i]);
        }
    }
    // Refused before a word of the run: the command line is not what was meant.
    bool append = true;
    long long mode = 0;
    if (args.size() >= 3) {
        long long a = 0;
        if (!readFlag(args[2], a) || (a != 0 && a != 1))
            return fail("the append flag must be 0 or 1 (0 rewrites, 1 appends): " +
                        quoted(args[2]));
        append = a != 0;
    }
    if (args.size() >= 4) {
        if (!readFlag(args[3], mode) || mode < 0 || mode > 2)
            return fail("the header mode must be 0, 1 or 2: " + quoted(args[3]));
    }
    // A misspelt switch ("run_silnt", "-h") would otherwise go unheard.
    if (args.size() >= 5)
        return fail("an argument after the header mode is not run_silent: " + quoted(args[4]));

    // A table that is standard output takes no text but its lines.
    tellSilent(silentSwitches,
               args.size() >= 2 && table_descriptor(args[1]) == 1 ? std::cerr : std::cout);
    if (args.empty()) {
        showHelp();
        return 0;
    }

    // An empty name is most often an unset variable of a pipeline.
    if (args.size() >= 2 && args[1][0] == '\0') return usageError("the output table name is empty");
    // Refused before the work: a descriptor that was closed (its number now
    // holds /dev/null), a folder, or a name in a missing folder, can never
    // take the line.
    if (args.size() >= 2) {
        const int closed = closed_table_descriptor(args[1]);
        if (closed >= 0)
            return fail("the output table names descriptor " + std::to_string(closed) +
                        ", which is closed: " + quoted(args[1]));
        const int reading = reading_only_table_descriptor(args[1]);
        if (reading >= 0)
            return fail("the output table names descriptor " + std::to_string(reading) +
                        ", which is open for reading only: " + quoted(args[1]));
        const std::string refused = table_refusal(args[1]);
        if (!refused.empty()) return fail(refused);
    }

    std::string projectPath = cleanProjectPath(args[0]);
    if (projectPath.find_first_of("\r\n") != std::string::npos)
        return fail("the project file name must not hold line breaks");

    // The settings are read once: the checks here and the run take this
    // reading. A file that is missing or no regular file is left to the
    // driver's own checks, which refuse it.
    bool settingsRegular = false;
    const std::string settingsText = file_text("vxl_run.vxs", &settingsRegular);
    const std::shared_ptr<SettingsReading> settingsRead =
        std::make_shared<SettingsReading>(settingsText);

    // The table is an output only: appending to or rewriting an input
    // would destroy it.
    {
        const std::vector<TRunInput> inputs = run_inputs(projectPath, *settingsRead);
        TFolders folders;
        TRunOutputs outputs(projectPath, folders);
        if (args.size() >= 2) {
            const std::string clash = table_input_refusal(args[1], inputs, outputs);
            if (!clash.empty()) return fail(clash);
        }
        // Nor may an input be a file the run writes: it would be lost, or
        // read with the run's own text in it.
        const std::string clash = input_output_refusal(inputs, outputs);
        if (!clash.empty()) return fail(clash);
    }

    // Inputs that exist but cannot be read (a folder, no permission, a pipe
    // or a device, which could hold the run for ever) are refused before
    // any work; a missing "glbstreams.txt" only switches no batch file on.
    const int defsError = input_file_error("ssdefs.txt");
    if (defsError == ENOENT)
        return fail(
            "\"ssdefs.txt\" was not found in the working directory: no statistics to write");
    if (defsError != 0)
        return fail("\"ssdefs.txt\" in the working directory could not be read" +
                    with_reason(defsError));
    const int switchesError = input_file_error("glbstreams.txt");
    if (switchesError != 0 && switchesError != ENOENT)
        return fail("\"glbstreams.txt\" in the working directory could not be read" +
                    with_reason(switchesError));
    for (const char* name : {"ssdefs.txt", "glbstreams.txt"})
        if (text_file_is_utf16(name))
            return fail(std::string("\"") + name +
                        "\" in the working directory is UTF-16 text, which is not read: save it "
                        "as UTF-8");
    // The switches were read with the outputs above.
    if (batch_record.nulLine != 0) return fail(nul_refusal("glbstreams.txt", batch_record.nulLine));
    SumStat.defFileName = "ssdefs.txt";
    SumStat.readDefSSFile(my_string("ssdefs.txt"));
    if (SumStat.nulLine != 0) return fail(nul_refusal("ssdefs.txt", SumStat.nulLine));
    if (!SumStat.groupLevel && !SumStat.popLevel) {
        const std::string misspelt = SumStat.level_misspelling();
        return fail(
            "\"ssdefs.txt\" selects no level (POP_LEVEL or GROUP_LEVEL): no statistics to write" +
            (misspelt.empty() ? std::string() : "; " + misspelt));
    }

    int runFileError = 0;
    if (!make_vxl_run_txt(projectPath, runFileError)) {
        // Its name is the run's own: the folder is what the user knows.
        std::error_code ec;
        const std::string here = std::filesystem::current_path(ec).string();
        std::string why = "the run file could not be written in the working directory";
        if (!ec) why += " " + quoted(here);
        if (runFileError != 0) why += std::string(" (") + std::strerror(runFileError) + ")";
        return fail(why.c_str());
    }

    if (args.size() >= 2) SumStat.outputFileName = args[1];
    SumStat.appendToFile = append;
    SumStat.computeSumStats = true;

    {
        const std::string stem = path_without_extension(my_string(projectPath.c_str())).str;
        join_log_company(stem + ".res/" + kLogFile);
    }
    // The project's log ends once the table took the line, or did not.
    hold_last_success_line(true);
    if (settingsRegular) run_record.givenSettings = settingsRead;
    int outcome = morvstart("");
    if (outcome != runOk) return fail(run_outcome_text(outcome));
    // From here on a signal that ends the run says so at the log's end.
    if (E.logName.str) note_run_log(E.logName.str);
    struct stat former;
    const bool existed = args.size() >= 2 && ::lstat(args[1], &former) == 0;
    if (!SumStat.writeToFile(static_cast<int>(mode)))
        return fail(table_failure(args.size() >= 2 ? args[1] : "", existed));
    for (const std::string& notice : run_notices())
        std::cerr << "pellistrad: " << escaped_bytes(notice, false) << '\n';
    std::cerr << std::flush;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any file of the run's is open: a table that is one of the
    // descriptors the run was given is known by its file, whatever its name.
    note_inherited_descriptors();
    // Before any file is opened: none of the run's may take the number of
    // a closed standard descriptor.
    open_closed_standard_descriptors();
    // Past a file-size limit a write then fails and the table is cut back,
    // instead of the signal ending the run in the middle of a line.
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // A reader of the table that goes away (a pipe into "head -1") makes
    // the write fail like any other, with a message and status 1, instead
    // of the signal ending the run with its files left behind.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // A scheduler's time limit (SIGTERM), an interrupt or a hang-up ends the
    // run as a failure ends it: its own files removed, then death by the
    // signal, so that a shell's loop of runs stops.
    end_run_on_signals();
    prepare_heap();
    proj_file = set_file = run_file = nullptr;
    int status = 1;
    try {
        status = runMain(argc, argv);
    } catch (const std::bad_alloc&) {
        status = fail("out of memory");
    } catch (ExceptionType) {
        status = fail("out of memory");
    } catch (const std::exception& e) {
        status = fail(std::string("internal error: ") + e.what());
    } catch (...) {
        status = fail("the run was interrupted by an internal error");
    }
    // Never "Successful run" in the log of a run that failed.
    try {
        end_run_log(status == 0 ? std::string() : last_failure());
    } catch (...) {
    }
    free_run_globals();
    try {
        delete PPP;
    } catch (...) {
        status = 1;
    }
    PPP = nullptr;
    // The working files are gone with the project: their claim can end.
    release_working_folder();
    remove_run_file();
    return status;
}
