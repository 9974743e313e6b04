#include "project/project.h"

#include <ostream>

#include "core/errors.h"
#include "core/glbobj.h"
#include "core/sumstat.h"
#include "core/xml.h"
#include "population/popgen.h"

Project* PPP = nullptr;

Project::Project()
    : ready(0), hasAppendOverride(false), appendOverride(0), hasKeepOverride(false),
      keepOverride(0) {}

Project::~Project() {}

void Project::build_res_bac_names() {
    my_string path(settings::input_file);
    my_string stem = path_without_extension(path);
    settings.ResultsFile = stem;
    settings.ResultsFile += ".htm";
    settings.BackupFile = stem;
    settings.BackupFile += ".bac";
    my_string dir(path);
    dir.extract_path();
    settings.ProjectDir = dir;
}

void Project::set_run_overrides(bool hasAppend, int append, bool hasKeep, int keep) {
    hasAppendOverride = hasAppend;
    appendOverride = append;
    hasKeepOverride = hasKeep;
    keepOverride = keep;
}

void Project::apply_run_overrides() {
    if (hasAppendOverride) settings.AppendResultFiles = appendOverride;
    if (hasKeepOverride) settings.KeepNullDistrib = keepOverride;
}

void Project::run_pass(bool groupPass) {
    SumStat.atGroupLevel = groupPass;
    // The project driver states the design here (samples, groups, scheduled
    // analyses) with SumStat.expectPerSample and expectPairs and then runs
    // the analyses, which fill the stores.
    SumStat.beginPass();
    *_AOS_ << (groupPass ? "Group-level pass" : "Population-level pass")
           << ": project analyses are not available yet; values are written as NA" << std::endl;
    TDataType type = ProfileSettings::DataType;
    if (settings::num_proj_done == 0) SumStat.outputHeader(type);
    SumStat.outputStats(type);
}

int Project::run() {
    if (!ready) {
        *_AOS_ << "\n No valid project is opened...." << std::endl;
        return 0;
    }
    PopGenetics::globalAllelicDB.destroy();
    xmlOutput = settings.XMLOutput != 0;
    settings.GenotypicData = profile.GenotypicData;
    settings.GameticPhase = profile.GameticPhase;
    profile.aux = &settings;

    bool groupPass, popPass;
    if (SumStat.computeSumStats) {
        groupPass = SumStat.groupLevel;
        popPass = SumStat.popLevel;
    } else {
        groupPass = settings.ComputeSumStatsWithinGroups != 0;
        popPass = true;
    }
    if (groupPass) {
        run_pass(true);
        // The group pass may have changed task settings: restore them, and
        // the run file's values with them.
        settings.read_settings(settings.SettingsFile);
        apply_run_overrides();
    }
    if (popPass) run_pass(false);
    return 1;
}

int Project::explore(const char*) {
    *_AOS_ << "Project exploration is not available yet" << std::endl;
    return 0;
}

int Project::translate(const my_string& inFormat, const my_string& outFormat,
                       const my_string&, const my_string&) {
    *_AOS_ << "Format translation from " << inFormat << " to " << outFormat
           << " is not available yet" << std::endl;
    return 0;
}

void Project::print_error_message() { write_exchange_error(MorvelonExeDirectory); }
