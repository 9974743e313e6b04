#include "run/morvstart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "core/core_state.h"
#include "core/cstring.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/parse.h"
#include "core/messages.h"
#include "core/glbobj.h"
#include "core/lineappend.h"
#include "core/profile.h"
#include "core/public.h"
#include "core/random.h"
#include "core/resfile.h"
#include "core/run_outputs.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "population/popgen.h"
#include "project/project.h"
#include "project/struct.h"
#include "translate/imp_exp.h"

namespace {

void setText(char*& target, const std::string& value) {
    delete[] target;
    target = new char[value.size() + 1];
    value.copy(target, value.size());
    target[value.size()] = '\0';
}

// Run-file lines: a line longer than its limit, or a failed read, puts the
// reader into the failed state, which ends the project list.
class RunFileReader {
public:
    explicit RunFileReader(const char* path) : in(path) {}
    bool opened() const { return in.is_open(); }
    bool failed() const { return in.fail(); }
    // Reads at most limit characters, so a runaway line costs no memory.
    // Carriage returns count toward the limit but are dropped, so run files
    // with CR-LF line ends read like any other.
    std::string line(size_t limit) {
        std::string s;
        if (in.fail()) return s;
        std::streambuf* sb = in.rdbuf();
        bool any = false;
        size_t taken = 0;
        for (;;) {
            int c = sb->sbumpc();
            if (c == std::char_traits<char>::eof()) {
                in.setstate(any ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
                break;
            }
            any = true;
            if (c == '\n') break;
            if (taken == limit) {
                in.setstate(std::ios::failbit);
                s.clear();
                break;
            }
            ++taken;
            if (c != '\r') s += static_cast<char>(c);
        }
        return s;
    }

    // Whether the name just read ends the list of projects: "end" or "END"
    // followed by no project block. A project file of that name is followed
    // by its two values, so the list's end is never taken for a project,
    // nor a project so named for the list's end.
    bool ends_list(const std::string& name) {
        if (name != "end" && name != "END") return false;
        if (in.fail()) return true;
        std::streambuf* sb = in.rdbuf();
        const std::streampos at = sb->pubseekoff(0, std::ios::cur, std::ios::in);
        if (at == std::streampos(-1)) return true;
        const std::string next = line(kValueLimit);
        const bool value = !in.fail() && is_value(next);
        in.clear();
        sb->pubseekpos(at, std::ios::in);
        return !value;
    }

private:
    // The longest line a project's value is read from.
    static constexpr size_t kValueLimit = 18;
    // A whole number as the run file's values are written: digits, a sign
    // in front, blanks around.
    static bool is_value(const std::string& text) {
        size_t i = text.find_first_not_of(" \t");
        if (i == std::string::npos) return false;
        if (text[i] == '-' || text[i] == '+') ++i;
        const size_t digits = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == digits) return false;
        return text.find_first_not_of(" \t", i) == std::string::npos;
    }
    std::ifstream in;
};

// The log's line, after the ERROR, that a result file could not be
// written whole, and why.
void log_file_not_whole(const std::string& file, const std::string& reason) {
    *_AOS_ << "\tThe result file \"" << escaped_text(file) << "\" could not be written whole ("
           << reason << ")" << std::endl;
}

// A result file that lost text for want of memory, named in the log after
// the ERROR.
void tell_file_lost_for_memory() {
    const std::string& file = first_result_file_out_of_memory();
    if (!file.empty()) log_file_not_whole(file, std::strerror(ENOMEM));
}

// Why settings saved as UTF-16 are refused, in the console's words.
const char* const kUtf16SettingsReason = "it is UTF-16 text; save it as UTF-8";

// An exception that ended a project's run: an ERROR in its log, so that the
// log says why no line came. Called from within a catch block. Returns the
// outcome: out of memory (the allocator's exception, or the reporter's
// MEMORY report) told apart from an internal error, whose text goes to what.
int report_interrupted_run(std::string& what) {
    const char* const context = "Project::run()";
    try {
        throw;
    } catch (const std::bad_alloc&) {
        E.error(ERROR, context, kMsgNotEnoughMemory);
        tell_file_lost_for_memory();
        return runOutOfMemory;
    } catch (ExceptionType) {
        E.error(ERROR, context, kMsgNotEnoughMemory);
        tell_file_lost_for_memory();
        return runOutOfMemory;
    } catch (const std::exception& e) {
        what = e.what();
        *_AOS_ << "\tThe run was interrupted: " << e.what() << std::endl;
        E.error(ERROR, context, kMsgInvalidDataOrOutput);
    } catch (...) {
        E.error(ERROR, context, kMsgInvalidDataOrOutput);
    }
    return runException;
}

const size_t kPathLimit = my_string::max_length;
const size_t kCommandLimit = 58;
const size_t kNumberLimit = 18;

// What the console line of a failed run says beyond its outcome.
struct TOutcomeDetail {
    std::string file;                  // the file concerned
    int error = 0;                     // the system's reason, 0 when not known
    std::string fileReason;            // why a result file failed, told in words; empty: error
    std::string reason;                // the first ERROR of the project's log
    std::string log;                   // the project's log, named only when the ERROR is in it
    std::string internal;              // what an internal error said, when it said anything
    std::string memoryFile;            // a result file that lost text for want of memory
    std::vector<std::string> notices;  // what a run that succeeded still tells
    // The last project's "Successful run of" line, held back while the run
    // still has work whose failure would fail it (the table): end_run_log
    // writes it, or the failure in its place.
    bool holdSuccess = false;  // whether morvstart holds the line back (kept across runs)
    std::string heldProject;   // the project whose line is held; empty: none
    std::string heldLog;       // its log
};
TOutcomeDetail outcomeDetail;

// The log to point to: only one that holds the ERROR that tells why, or,
// where no ERROR was reported, one that every line reached.
std::string log_holding(bool errorLogged) {
    TBatchStream* log = E.logFile;
    const bool holds = E.firstError.empty()
                           ? log && log->is_open() && log->good() && log->write_lines()
                           : errorLogged;
    return holds ? E.logName.str : "";
}

// Why the project file at path cannot be read, as an errno.
int project_open_error(const char* path) {
    struct stat st;
    if (::stat(path, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

const char* const kDataTypeWords[] = {"DNA", "RFLP", "MICROSAT", "STANDARD", "FREQUENCY"};

// A run that selected nothing still writes its line, but says so, in the
// log and on the console.
void tell_empty_selection(int tasksRead, const std::string& settingsName) {
    std::vector<std::string>& notices = outcomeDetail.notices;
    // Notices told before this one are in the log already.
    const size_t before = notices.size();
    if (tasksRead == 0)
        notices.push_back("no analysis was selected (\"TaskNumber\" is 0 or missing in \"" +
                          settingsName + "\"): the statistics are NA");
    // Columns dropped for length are columns selected: the write tells of
    // those.
    // The structure is gone with the project's data: the group pass tells.
    const bool noGroups = SumStat.groupPassGroups == 0;
    const std::string noStructure =
        "\"ssdefs.txt\" asks for group statistics (GROUP_LEVEL), but the project defines no "
        "structure ([[Structure]]): ";
    if (SumStat.selectsNoColumn() && SumStat.groupLevel && !SumStat.popLevel && noGroups) {
        // Group columns come from the groups: without them the cause is
        // the project, not the selection.
        notices.push_back(noStructure + "the line is empty");
    } else if (SumStat.selectsNoColumn()) {
        const int type = static_cast<int>(ProfileSettings::DataType);
        const char* word = type >= 0 && type < 5 ? kDataTypeWords[type] : "these";
        notices.push_back(std::string("\"ssdefs.txt\" selects no column for ") + word +
                          " data: the line is empty");
    } else if (SumStat.groupLevel && noGroups) {
        // The group pass comes first: its columns open the header.
        const std::string& header = SumStat.headerLine;
        const bool groupColumns =
            header.compare(0, 3, "gr_") == 0 || header.find("\tgr_") != std::string::npos;
        notices.push_back(noStructure + (groupColumns ? "the group columns are NA"
                                                      : "the line has no group column"));
    }
    for (size_t i = before; i < notices.size(); ++i) *_AOS_ << "Note: " << notices[i] << std::endl;
}

// Settings the reader did not take as written (a key no analysis knows, a
// value refused or read by the lenient rule, ...) are logged; the console of
// a run that succeeds gets one line naming their keys and the log. The data
// type is known now: weights that count nothing for it are named too.
void tell_settings_not_as_written(settings& s, const std::string& settingsName) {
    s.note_data_type(static_cast<int>(ProfileSettings::DataType));
    const std::vector<std::string>& keys = s.keys_not_read_as_written();
    if (keys.empty()) return;
    const size_t kNamed = 10;
    std::string line = "settings not read as written in \"" + escaped_text(settingsName) + "\": ";
    for (size_t i = 0; i < keys.size() && i < kNamed; ++i) line += (i ? ", " : "") + keys[i];
    if (keys.size() > kNamed) line += " and " + std::to_string(keys.size() - kNamed) + " more";
    TBatchStream* log = E.logFile;
    if (E.logOpen && log && log->is_open() && log->good() && log->write_lines())
        line += "; see the log \"" + escaped_text(std::string(E.logName.str)) + "\"";
    outcomeDetail.notices.push_back(line);
}

enum TAccess { accessOk, accessMissing, accessUnreadable };

// Whether a settings file can be read: a regular file that opens (a pipe
// would hold the run, a folder reads as empty). error: the reason when not.
TAccess settings_access(const char* path, int& error) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return error == ENOENT ? accessMissing : accessUnreadable;
    }
    struct stat st;
    error = ::fstat(fd, &st) != 0 ? errno
            : S_ISDIR(st.st_mode) ? EISDIR
            : S_ISREG(st.st_mode) ? 0
                                  : EINVAL;
    ::close(fd);
    return error == 0 ? accessOk : accessUnreadable;
}

// What a refused project's console line names: the file, and the system's
// reason (0 when not known).
struct TRefusal {
    std::string file;
    int error = 0;
    std::string reason;  // in words, where no system error tells it
};

// Why the settings file set_file cannot be used (missing, or unreadable
// with the system's reason); gives the outcome. The run is refused before
// its log exists: nothing is logged.
int refuse_settings(TAccess access, int error, const std::string& shownName, int missingOutcome,
                    TRefusal& refusal) {
    if (access == accessMissing) {
        refusal.file = set_file;
        return missingOutcome;
    }
    refusal.file = shownName;
    refusal.error = error;
    return runSettingsUnreadable;
}

// Settings saved as UTF-16 would read as no key at all: refused with the
// others, before any work.
int refuse_utf16_settings(const std::string& shownName, TRefusal& refusal) {
    if (!text_file_is_utf16(set_file)) return runOk;
    refusal.file = shownName;
    refusal.reason = kUtf16SettingsReason;
    return runSettingsUnreadable;
}

// Every input of a project that can be checked before the run writes
// anything: the project file, then the settings (for "use_ass_settings"
// also those beside the project, which set_file then names). runOk when
// the run may go on; else the outcome with what to name in refusal, and
// nothing made: no result folder, no log, no batch file ("vxl_pro.txt"
// tells of a project that cannot be opened, as always).
int check_project_inputs(const std::string& command, TRefusal& refusal) {
    const int projectError = project_open_error(proj_file);
    if (projectError != 0) {
        write_exchange_error(MorvelonExeDirectory);
        refusal.file = proj_file;
        refusal.error = projectError;
        return runProjectNotOpened;
    }
    // UTF-16 text would be read as no section at all.
    if (text_file_is_utf16(proj_file)) {
        refusal.file = proj_file;
        refusal.reason = "\"" + escaped_text(proj_file) +
                         "\" is UTF-16 text, which is not read: save it as UTF-8";
        return runProjectFailed;
    }
    if (command == "explore") return runOk;
    int error = 0;
    const TAccess access = settings_access(set_file, error);
    const std::string shown =
        command == "use_spe_settings" ? std::string(set_file) : std::string("vxl_run.vxs");
    if (access != accessOk) return refuse_settings(access, error, shown, runNoSettings, refusal);
    if (command != "use_ass_settings") return refuse_utf16_settings(shown, refusal);
    my_string own = path_without_extension(my_string(proj_file));
    own += ".vxs";
    setText(set_file, own.str);
    PPP->settings.SettingsFile = set_file;
    const TAccess ownAccess = settings_access(set_file, error);
    if (ownAccess != accessOk)
        return refuse_settings(ownAccess, error, set_file, runNoAssociatedSettings, refusal);
    return refuse_utf16_settings(set_file, refusal);
}

void logHeader(const my_string& logPath) {
    *_AOS_ << "Log file path: " << logPath << '\n';
    *_AOS_ << "Core Program Directory: " << MorvelonExeDirectory << '\n';
}

int translateRun(RunFileReader& rf) {
    my_string inFormat(rf.line(kPathLimit).c_str());
    my_string outFormat(rf.line(kPathLimit).c_str());
    my_string inFile(rf.line(kPathLimit).c_str());
    my_string outFile(rf.line(kPathLimit).c_str());
    my_string logPath(inFile);
    logPath.extract_path();
    logPath += "Morvelon_log.txt";
    E.init_log_file(logPath, false);
    logHeader(E.logName);
    *_AOS_ << std::flush;
    initialize_ran3(1);
    int genotypic = 0;
    std::string matrixFile, popPrefix;
    if (std::strcmp(inFormat.str, "Genepop") == 0) {
        genotypic = my_atoi(rf.line(kPathLimit).c_str());
    } else if (std::strcmp(inFormat.str, "Plurest") == 0) {
        matrixFile = rf.line(kPathLimit);
        popPrefix = rf.line(kPathLimit);
    }
    int result = runOk;
    if (!run_translation(PPP, MorvelonExeDirectory, inFormat.str, outFormat.str, inFile.str,
                         outFile.str, genotypic, matrixFile, popPrefix))
        result = runTranslationFailed;
    E.CloseLog_file();
    return result;
}

// What a run does once its inputs passed their checks, before its first
// project: the working directory's housekeeping and the batch files opened
// (their banners written).
void start_work(const std::string& directory) {
    // Run files whose lock no run holds: their runs were killed. Pipelines
    // keep many files in the working directory: it is read at most once a
    // minute, so a killed run's file may wait a minute longer.
    if (sweep_due(directory.c_str(), kRunFileSweepMark))
        sweep_unlocked_run_files(directory.c_str(), getVxlRunString().str);
    initialize_morvelon_global_objects();
}

int runProjects(const char* directory) {
    setText(MorvelonExeDirectory, directory ? directory : "");
    read_global_flags(MorvelonExeDirectory);
    // Work starts only once a project has passed its checks: a run refused
    // writes nothing.
    bool workStarted = false;

    setText(proj_file, "");
    setText(set_file, "");
    setText(run_file, std::string(MorvelonExeDirectory) + getVxlRunString().str);

    // Taken once: a later run of the driver reads the file itself.
    std::shared_ptr<SettingsReading> given = std::move(run_record.givenSettings);
    run_record.givenSettings.reset();

    RunFileReader rf(run_file);
    if (!rf.opened()) return runNoRunFile;
    const std::string runDirectory = MorvelonExeDirectory;

    std::string dir = rf.line(kPathLimit);
    // Only '/' closes a folder: a backslash there ends the folder's name.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    setText(MorvelonExeDirectory, dir);
    settings::num_proj_done = 0;
    std::string command = rf.line(kCommandLimit);

    if (command == "translate") {
        start_work(runDirectory);
        return translateRun(rf);
    }

    if (command == "use_spe_settings")
        setText(set_file, rf.line(kPathLimit));
    else
        setText(set_file, dir + "vxl_run.vxs");
    PPP->settings.SettingsFile = set_file;

    setText(proj_file, rf.line(kPathLimit));

    int outcome = runOk;
    bool anyProject = false;
    bool listEnded = rf.ends_list(proj_file);
    while (!listEnded && !rf.failed()) {
        anyProject = true;
        reset_result_file_failures();
        settings::input_file = proj_file;
        PPP->build_res_bac_names();

        TRefusal refusal;
        const int refused = check_project_inputs(command, refusal);
        if (refused != runOk) {
            if (outcome != runOk) return outcome;
            outcomeDetail.file = refusal.file;
            outcomeDetail.error = refusal.error;
            (refused == runProjectFailed ? outcomeDetail.reason : outcomeDetail.fileReason) =
                refusal.reason;
            return refused;
        }
        if (!workStarted) {
            start_work(runDirectory);
            workStarted = true;
        }

        my_string resultDir;
        if (!create_log_dir(MorvelonExeDirectory, proj_file, resultDir)) {
            if (outcome != runOk) return outcome;
            outcomeDetail.file = proj_file;
            outcomeDetail.error = project_open_error(proj_file);
            return runProjectNotOpened;
        }
        my_string logPath = resultDir;
        logPath += kLogFile;
        E.init_log_file(logPath, false);
        logHeader(E.logName);

        std::string succeeded;  // the project, once its run succeeded
        initialize_ran3(1);
        *_AOS_ << "Reading project profile section..." << std::endl;
        *_AOS_ << "done !" << std::endl;

        my_string settingsPath(set_file);
        // The caller's reading is of the working directory's settings.
        if (given && command != "use_spe_settings" && command != "use_ass_settings")
            PPP->settings.read_settings(settingsPath, *given);
        else
            PPP->settings.read_settings(settingsPath);
        given.reset();
        if (PPP->settings.file_was_utf16()) {
            if (outcome != runOk) return outcome;
            const bool own = command == "use_spe_settings" || command == "use_ass_settings";
            outcomeDetail.file = own ? std::string(set_file) : "vxl_run.vxs";
            outcomeDetail.fileReason = kUtf16SettingsReason;
            return runSettingsUnreadable;
        }
        if (PPP->settings.file_nul_line() != 0) {
            if (outcome != runOk) return outcome;
            const bool own = command == "use_spe_settings" || command == "use_ass_settings";
            outcomeDetail.file = own ? std::string(set_file) : "vxl_run.vxs";
            outcomeDetail.fileReason = "line " + std::to_string(PPP->settings.file_nul_line()) +
                                       " holds a NUL byte, which no text holds";
            return runSettingsUnreadable;
        }

        // The two values after the project path override the settings file;
        // a read past the end stores 0, a skipped read stores nothing.
        bool hasAppend = false, hasKeep = false;
        int append = 0, keep = 0;
        if (!rf.failed()) {
            hasAppend = true;
            append = my_atoi(rf.line(kNumberLimit).c_str());
            if (!rf.failed()) {
                hasKeep = true;
                keep = my_atoi(rf.line(kNumberLimit).c_str());
            }
        }
        PPP->set_run_overrides(hasAppend, append, hasKeep, keep);
        PPP->apply_run_overrides();
        const int tasksRead = PPP->settings.TaskNumber;

        settings::input_file = proj_file;
        PPP->build_res_bac_names();

        if (command == "explore") {
            *_AOS_ << "Exploring  " << proj_file << " ..." << std::endl;
            if (!PPP->explore(MorvelonExeDirectory)) {
                PPP->print_error_message();
                if (outcome == runOk) {
                    outcome = runProjectFailed;
                    outcomeDetail.reason = E.firstError;
                    outcomeDetail.log = log_holding(E.firstErrorLogged);
                }
            }
            *_AOS_ << "done!" << std::endl;
        } else {
            PPP->projectReady = 1;
            *_AOS_ << "Opening next project..." << std::endl;
            *_AOS_ << escaped_text(proj_file) << std::endl;
            int ok = 0;
            int failure = runProjectFailed;
            try {
                ok = PPP->run();
                // Also where the run failed otherwise: the memory is why.
                throw_if_lines_lost_for_memory();
                if (!first_result_file_out_of_memory().empty()) throw std::bad_alloc();
            } catch (...) {
                // A failed project must not take the run file's other
                // projects, or the driver's end steps, with it.
                std::string what;
                failure = report_interrupted_run(what);
                if (outcome == runOk) {
                    outcomeDetail.internal = what;
                    outcomeDetail.memoryFile = first_result_file_out_of_memory();
                }
                ok = 0;
            }
            if (!ok && failure == runProjectFailed && result_files_failed()) {
                failure = runResultFilesFailed;
                if (outcome == runOk) {
                    outcomeDetail.file = first_failed_result_file();
                    outcomeDetail.error = first_failed_result_error();
                    outcomeDetail.fileReason = first_failed_result_reason();
                }
            }
            if (!ok && outcome == runOk) {
                // The ERROR that ended the run is the latest; a project that
                // could not be analysed is told by its first.
                outcomeDetail.reason = E.firstError;
                outcomeDetail.log = log_holding(failure == runProjectFailed ? E.firstErrorLogged
                                                                            : E.lastErrorLogged);
            }
            // Values written NA for a reason the console hears of.
            const std::vector<std::string> naNotices = SumStat.take_na_notices();
            if (ok) {
                for (const std::string& n : naNotices) {
                    *_AOS_ << "Note: " << n << std::endl;
                    outcomeDetail.notices.push_back(n);
                }
                const bool ownSettings =
                    command == "use_spe_settings" || command == "use_ass_settings";
                tell_empty_selection(tasksRead,
                                     ownSettings ? std::string(set_file) : "vxl_run.vxs");
                tell_settings_not_as_written(PPP->settings,
                                             ownSettings ? std::string(set_file) : "vxl_run.vxs");
                for (const std::string& n : SumStat.unknown_word_notices()) {
                    *_AOS_ << "Note: " << n << std::endl;
                    outcomeDetail.notices.push_back(n);
                }
                for (const std::string& n : unknown_switch_notices()) {
                    *_AOS_ << "Note: " << n << std::endl;
                    outcomeDetail.notices.push_back(n);
                }
                succeeded = proj_file;
            } else {
                *_AOS_ << "Error during run of " << escaped_text(proj_file) << std::endl;
                if (outcome == runOk) outcome = failure;
            }
        }

        setText(proj_file, rf.line(kPathLimit));
        listEnded = rf.ends_list(proj_file);
        bool cancel = PPP->settings.CancelRun != 0;
        if (!succeeded.empty()) {
            const bool last = cancel || rf.failed() || listEnded;
            if (outcomeDetail.holdSuccess && last) {
                outcomeDetail.heldProject = succeeded;
                outcomeDetail.heldLog = E.logName.str ? E.logName.str : "";
            } else {
                *_AOS_ << "Successful run of " << escaped_text(succeeded) << std::endl;
            }
        }
        E.CloseLog_file();
        ++settings::num_proj_done;
        if (cancel) break;
    }
    if (!anyProject && outcome == runOk) outcome = runNoProject;
    return outcome;
}

// A batch file found incomplete once the project's log was closed: the
// ERROR goes to the end of that log, which the console line then names.
void report_lost_batch_rows(int& outcome) {
    const bool memory = !first_result_file_out_of_memory().empty();
    outcome = memory ? runOutOfMemory : runResultFilesFailed;
    outcomeDetail.memoryFile = first_result_file_out_of_memory();
    outcomeDetail.file = first_failed_result_file();
    outcomeDetail.error = first_failed_result_error();
    outcomeDetail.fileReason = first_failed_result_reason();
    outcomeDetail.log.clear();
    // The project's success was held back: its log ends with the failure.
    const std::string held = outcomeDetail.heldProject;
    outcomeDetail.heldProject.clear();
    if (!E.logName.str || !*E.logName.str) return;
    E.init_log_file(E.logName, true);
    if (E.logOpen && E.logFile->is_open()) {
        if (memory) {
            E.error(ERROR, "morvstart()", kMsgNotEnoughMemory);
            tell_file_lost_for_memory();
        } else {
            E.error(ERROR, "morvstart()", kMsgInvalidStream);
            const std::string& reason = outcomeDetail.fileReason;
            log_file_not_whole(outcomeDetail.file,
                               !reason.empty() ? reason : "disk full or not writable");
        }
        if (!held.empty() && outcomeDetail.heldLog == E.logName.str)
            *_AOS_ << "Error during run of " << escaped_text(held) << std::endl;
        if (E.logFile->write_lines()) outcomeDetail.log = E.logName.str;
    }
    E.CloseLog_file();
}

// Memory that ran out outside a project's analysis (reading its settings,
// say) while its log is open: the log says so and ends as a failed run's.
// Writing may need memory too: what cannot be written is dropped.
void log_out_of_memory() {
    TBatchStream* log = E.logFile;
    if (!E.logOpen || !log || !log->is_open() || !proj_file || !*proj_file) return;
    try {
        E.error(ERROR, "morvstart()", kMsgNotEnoughMemory);
        tell_file_lost_for_memory();
        outcomeDetail.memoryFile = first_result_file_out_of_memory();
        *_AOS_ << "Error during run of " << escaped_text(proj_file) << std::endl;
        outcomeDetail.log = log_holding(E.lastErrorLogged);
    } catch (...) {
    }
}

}  // namespace

int morvstart(const char* directory) {
    if (!my_string::_buf) my_string::_buf = new char[my_string::max_length + 1];
    // The log and batch lines of a run go out together, not one by one.
    const bool gathered = gathered_lines();
    set_gathered_lines(true);
    numSamplesAnalysed = 0;
    const bool holdSuccess = outcomeDetail.holdSuccess;
    outcomeDetail = TOutcomeDetail();
    outcomeDetail.holdSuccess = holdSuccess;
    int outcome = runException;
    try {
        delete PPP;
        PPP = new Project;
        PopGenetics::globalAllelicDB.destroy();
        outcome = runProjects(directory);
        if (outcome == runOk) throw_if_lines_lost_for_memory();
    } catch (const std::bad_alloc&) {
        outcome = runOutOfMemory;
        log_out_of_memory();
    } catch (ExceptionType) {
        outcome = runOutOfMemory;
        log_out_of_memory();
    } catch (...) {
        outcome = runException;
    }
    // Rows lost at the last write, or in a run that wrote no result
    // document (where a project's files are checked): the run fails too.
    if (!close_all_global_streams() && outcome == runOk) report_lost_batch_rows(outcome);
    // Also the lines of a log that a refused project left open.
    write_gathered_lines();
    set_gathered_lines(gathered);
    delete[] my_string::_buf;
    my_string::_buf = nullptr;
    return outcome;
}

namespace {

// A message text as a clause: without the blanks some end with.
std::string clause(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string with_reason(int error) {
    return error != 0 ? std::string(" (") + std::strerror(error) + ")" : "";
}

// A name from a file or the command line, as the console quotes it.
std::string quoted(const std::string& name) { return "\"" + escaped_text(name) + "\""; }

std::string see_log(const std::string& log) {
    return log.empty() ? "" : "; see the log " + quoted(log);
}

}  // namespace

const char* run_outcome_text(int outcome) {
    // Scripts match the opening words of each text.
    static std::string text;
    const TOutcomeDetail& d = outcomeDetail;
    switch (outcome) {
    case runOk: return "the run completed";
    case runNoRunFile: return "the run file could not be read";
    case runNoProject: return "the run file named no project";
    case runProjectNotOpened:
        text = "the project file could not be opened";
        if (!d.file.empty()) text += ": " + quoted(d.file) + with_reason(d.error);
        return text.c_str();
    case runNoSettings:
    case runNoAssociatedSettings:
        text = outcome == runNoSettings ? "the settings file \"vxl_run.vxs\" was not found"
                                        : "the project's own settings file was not found";
        if (!d.file.empty()) text += " (looked for " + quoted(d.file) + ")";
        return text.c_str();
    case runProjectFailed:
        text = "the project could not be analysed";
        if (!d.reason.empty()) text += ": " + clause(d.reason);
        text += see_log(d.log);
        return text.c_str();
    case runNotAvailable: return "the requested command is not available";
    case runTranslationFailed: return "the translation failed (see the log beside the input file)";
    case runOutOfMemory:
        text = "out of memory";
        if (!d.memoryFile.empty())
            text += ": a result file could not be written whole: " + quoted(d.memoryFile);
        text += see_log(d.log);
        return text.c_str();
    case runException:
        text = "the run was interrupted by an internal error";
        if (!d.internal.empty()) text += ": " + d.internal;
        text += see_log(d.log);
        return text.c_str();
    case runResultFilesFailed:
        text = "a result file could not be written whole";
        if (!d.file.empty()) text += ": " + quoted(d.file);
        if (!d.fileReason.empty()) text += " (" + d.fileReason + ")";
        text += see_log(d.log);
        return text.c_str();
    case runSettingsUnreadable:
        text = "the settings file " + quoted(d.file) + " could not be read" +
               (d.fileReason.empty() ? with_reason(d.error) : " (" + d.fileReason + ")");
        return text.c_str();
    }
    return "the run failed";
}

const std::vector<std::string>& run_notices() { return outcomeDetail.notices; }

void hold_last_success_line(bool hold) { outcomeDetail.holdSuccess = hold; }

void end_run_log(const std::string& failure) {
    if (outcomeDetail.heldProject.empty()) return;
    const std::string project = outcomeDetail.heldProject;
    outcomeDetail.heldProject.clear();
    // The log was closed with its project; its lines go on at its end.
    E.init_log_file(my_string(outcomeDetail.heldLog.c_str()), true);
    if (!E.logOpen || !E.logFile->is_open()) return;
    if (failure.empty()) {
        *_AOS_ << "Successful run of " << escaped_text(project) << std::endl;
    } else {
        E.error(ERROR, "main()", kMsgInvalidStream);
        *_AOS_ << '\t' << failure << std::endl;
        *_AOS_ << "Error during run of " << escaped_text(project) << std::endl;
    }
    E.CloseLog_file();
}

void free_run_globals() {
    delete[] proj_file;
    delete[] set_file;
    delete[] MorvelonExeDirectory;
    delete[] run_file;
    proj_file = set_file = MorvelonExeDirectory = run_file = nullptr;
}
