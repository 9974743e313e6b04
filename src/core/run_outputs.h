// The files a run writes besides the table, by folder and name: the
// writers take their names from here, and the check that the table is none
// of them reads the same list, so that no output is left off it.
#ifndef PELLISTRAD_CORE_RUN_OUTPUTS_H
#define PELLISTRAD_CORE_RUN_OUTPUTS_H

#include <string>
#include <vector>

// In the working directory.
constexpr const char* kSeedRecordFile = "randseed.txt";
constexpr const char* kProjectNotOpenedFile = "vxl_pro.txt";
constexpr const char* kSpatialFitsFile = "glob_res.xl";
constexpr const char* kMismatchPlotFile = "plot_out.xl";
constexpr const char* kGeoDistancesFile = "dgeo.txt";
constexpr const char* kRunFileSweepMark = ".vxl_run_sweep";

// In the project's result folder ("<project>.res/").
constexpr const char* kLogFile = "Morvelon_log.txt";
// Locked by each run of the project while it picks its log: keeps the most
// runs seen alive at once and the logs of the runs alive together.
constexpr const char* kLogCompanyFile = ".Morvelon_logs";
constexpr const char* kLinkageFile = "ld_dis.xl";
constexpr const char* kMissingDataFile = "MissDataPerLocus.txt";
constexpr const char* kSelectionObservedFile = "fdist2_ObsOut.txt";
constexpr const char* kSelectionSimulatedFile = "fdist2_simOut.txt";
constexpr const char* kSelectionListFile = "sims.vxb";  // of "<project>_sim<k>.vxp"
constexpr const char* kSampleNamesFile = "PopNames.txt";
constexpr const char* kAlleleFreqsFile = "AllAlleleFreqs.txt";
constexpr const char* kLocusFreqsPrefix = "AllFreqLocus_";  // then the locus, ".txt"
constexpr const char* kPhaseFolder = "PhaseDistribution";
constexpr const char* kSpectraBootFolder = "bootSFS";

enum class TOutputFolder { Working, Results };

// A file, or files of one form, a run may write. In pattern, "<p>" stands
// for the project's name (without folder and extension), "<tag>" for the
// tag a run puts in front of its working files ("p<pid>[-<k>]@<host>"),
// "*" for any text of one part of a path; "/" parts a subfolder.
struct TOutputFile {
    TOutputFolder folder;
    const char* pattern;
    const char* what;
};

// Every file a run may write but the batch files (which glbstreams.txt
// switches on: switched_on_batch_files) and the run file, made under a
// name nothing else holds.
const std::vector<TOutputFile>& run_output_files();

// Whether name (parts separated by '/') has the form of pattern, for the
// project named project.
bool output_name_matches(const char* pattern, const std::string& project, const char* name);

// The descriptor the table named stands for (/dev/stdin, /dev/fd/N,
// /proc/self/fd/N) where the run was given it open for reading only: by
// name it would be opened anew for writing (a pipe's text lost, a reader
// waited for); -1 otherwise. (With the other names of descriptors, in
// lineappend.cpp.)
int reading_only_table_descriptor(const char* path);

#endif
