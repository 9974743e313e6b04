// The project object of a run: it owns the project's profile, settings and
// allele database and drives the project through its passes.
//
// This is the small stand-in the run control needs until the project driver
// (reading the project, running the analyses) replaces it: a run goes
// through the passes that "ssdefs.txt" selects and hands each one to the
// summary-statistics writer, with every produced value still missing.
#ifndef PELLISTRAD_PROJECT_PROJECT_H
#define PELLISTRAD_PROJECT_PROJECT_H

#include "core/cstring.h"
#include "core/profile.h"
#include "core/settings.h"
#include "model/alldb.h"

class Project {
public:
    ProfileSettings profile;
    ::settings settings;
    TAlleleDB alleleDB;
    int ready;  // set by the core driver before each run

    // Values of the run file that override the settings file; kept so they
    // can be applied again whenever the settings file is read anew.
    bool hasAppendOverride;
    int appendOverride;
    bool hasKeepOverride;
    int keepOverride;

    Project();
    ~Project();
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    // ResultsFile, BackupFile and ProjectDir from settings::input_file.
    void build_res_bac_names();
    // Non-zero on success.
    int run();
    // Exploration and format translation need the project reader: reported
    // as not available, result 0.
    int explore(const char* directory);
    int translate(const my_string& inFormat, const my_string& outFormat,
                  const my_string& inFile, const my_string& outFile);
    // "error" into the run directory's "vxl_pro.txt".
    void print_error_message();

    void set_run_overrides(bool hasAppend, int append, bool hasKeep, int keep);
    void apply_run_overrides();

private:
    void run_pass(bool groupPass);
};

extern Project* PPP;

#endif
