// The core driver: executes the run file (working directory, command, list
// of projects) and the globals it shares with the entry point.
#ifndef PELLISTRAD_RUN_MORVSTART_H
#define PELLISTRAD_RUN_MORVSTART_H

#include <string>
#include <vector>

// How a run file's execution ended; anything but runOk means that no
// statistics line may be delivered.
enum TRunOutcome {
    runOk = 0,
    runNoRunFile,
    runNoProject,
    runProjectNotOpened,
    runNoSettings,
    runNoAssociatedSettings,
    runProjectFailed,
    runNotAvailable,
    runException,
    runTranslationFailed,
    runResultFilesFailed,
    runSettingsUnreadable,
    runOutOfMemory
};

// Executes the run file found in `directory` (empty or null: the working
// directory). Returns the first failure met, runOk when every project ran.
int morvstart(const char* directory);

// One-line explanation of an outcome, for the console: for the outcome the
// last morvstart returned, with the file concerned and the system's reason
// where there is one. Valid until the next call.
const char* run_outcome_text(int outcome);

// What the last morvstart has to tell of a run that succeeded (an analysis
// or a column that nothing selected), one line each for the console.
const std::vector<std::string>& run_notices();

// With hold true, morvstart leaves the line "Successful run of <project>"
// out of the last project's log: what the caller still does with the run's
// results (writing the table) decides how that log ends, by end_run_log.
void hold_last_success_line(bool hold);
// Ends the log of the project whose success line was held back: with that
// line when failure is empty, else with an ERROR, the failure and "Error
// during run of <project>". Does nothing when no line is held (the project
// failed, or its run file named none).
void end_run_log(const std::string& failure);

// Frees the four path buffers and sets them to null.
void free_run_globals();

#endif
