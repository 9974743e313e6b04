// The signals that end a run from outside: SIGTERM (what a scheduler sends
// at its time limit), SIGINT and SIGHUP. A run they end removes its own
// files, as a run that fails does, says so in one line on standard error
// (only where standard error takes it without waiting: a full pipe never
// keeps the run alive) and in its log, and then dies by that same signal (shells show 143, 130,
// 129), so that a loop of runs stops as it would for any program; a line of the table or of a batch
// file is never left half written.
//
// The handler may call only async-signal-safe functions, so what it
// removes is recorded beforehand: the files a run makes under names of its
// own (TOwnedFile: the run file, the anchor of its working files, a
// temporary table) and the result folder it has claimed, whose names
// carrying the run's tag it removes.
#ifndef PELLISTRAD_CORE_END_SIGNALS_H
#define PELLISTRAD_CORE_END_SIGNALS_H

#include <signal.h>

#include <string>

// Installs the handler of the three signals (not where a signal is
// ignored, as nohup or a shell's background job leaves it: such a signal is
// never caught, not even for a moment). The program's entry calls it once;
// the process that called it is the one whose files the handler removes.
void end_run_on_signals();

// Holds the three signals back while it lives, so that a write and the
// cutback of a failed write finish before a signal ends the run; one that
// arrives meanwhile acts when the hold ends, and the run dies by it then.
class TEndSignalsHeld {
public:
    TEndSignalsHeld();
    ~TEndSignalsHeld();
    TEndSignalsHeld(const TEndSignalsHeld&) = delete;
    TEndSignalsHeld& operator=(const TEndSignalsHeld&) = delete;

private:
    sigset_t former_;
    bool held_;
};

// The file at path, open at fd, is the run's own until forgotten: an ending
// signal removes it while the name still leads to that file. False when
// the record has no room (the file then stays behind on such an end).
bool note_own_file(int fd, const char* path);
void forget_own_file(int fd);

// The result folder whose names starting with the tag (followed by '_' or
// '.', also with an 'x' in front) are the run's working files while its
// claim lasts. The anchor itself is an own file.
void note_working_folder(const std::string& folder, const std::string& tag);
void forget_working_folder();
// The file open at fd, at a working file's name of that folder, was made by
// the run: only such files are removed when a signal ends it (a file that
// was at such a name before stays; the run never opened it).
void note_working_file_made(int fd, const char* path);

// The table has taken the run's line: from then on an ending signal still
// removes the run's own files and the run still dies by it, but the line
// stays, and standard error says that it was written.
void note_table_written();

// The log at path (the file it now names) ends, should a signal end the
// run, with a line saying so: "The run was ended by SIGTERM after its line
// was written to the table" (or "before its line was written").
void note_run_log(const std::string& path);
void forget_run_log();

#endif
