// Process-wide objects of the run: the batch summary streams and their
// switches, the distance-method names and the profile defaults.
#ifndef PELLISTRAD_CORE_GLBOBJ_H
#define PELLISTRAD_CORE_GLBOBJ_H

#include <ostream>
#include <string>
#include <vector>

#include "core/cstring.h"
#include "core/lineappend.h"
#include "core/core_state.h"

// The switches, streams and folder live in batch_record (core/core_state.h);
// these names reach them.
extern int &_GENE_DIVERSITY_, &_NUCLEOTIDE_COMPOSITION_, &_MOLECULAR_DIVERSITY_, &_MISMATCH_,
    &_THETA_, &_LINKAGE_DISEQUILIBRIUM_, &_HARDY_WEINBERG_, &_TAJIMA_, &_FU_FS_, &_EWENS_WATTERSON_,
    &_CHAKRABORTY_, &_PAIRWISE_DIST_, &_AMOVA_RES_, &_ALLELE_FREQS_, &_DETECT_SELECTION_;

// Null while their switch is off; a writer tests the pointer before a row.
extern TBatchStream *&ofs_gen_div, *&ofs_nuc_comp, *&ofs_mol_div, *&ofs_mismatch,
    *&ofs_mismatch_sp3, *&ofs_mismatch_sp4, *&ofs_only_mismatch, *&ofs_theta, *&ofs_link_dis,
    *&ofs_link_dis_pro, *&ofs_link_dis_pro_inbreeding, *&ofs_distrib_LD, *&ofs_HW, *&ofs_tajima,
    *&ofs_fu_fs, *&ofs_ewens_watt, *&ofs_chakra, *&ofs_pairw_dist, *&ofs_FST_dist,
    *&ofs_varComp_dist, *&ofs_pairw_diffs, *&ofs_tau_uneq, *&ofs_concest, *&ofs_slatkins,
    *&ofs_NM_vals, *&ofs_amova_res, *&ofs_selection_res, *&ofs_allele_freqs;

// Directory prefix of the batch files (empty: the working directory).
extern my_string& _batch_dir;

// Distance-method names: DNA methods 0..6 by number, microsatellite methods
// at their number plus 7.
extern char DistanceNames[10][40];

extern my_string UsedHaplListDefault;
extern my_string RecessiveAlleleDefault;

// Run directory with its trailing "/", current project path, settings-file
// path and run-file path; sized to their contents (no fixed capacity), owned
// by the driver until main frees them with free_run_globals. They live in
// run_record (core/core_state.h).
extern char*& MorvelonExeDirectory;
extern char*& proj_file;
extern char*& set_file;
extern char*& run_file;
extern int& numSamplesAnalysed;

// One batch file as initialize_morvelon_global_objects opens it: the
// "glbstreams.txt" keyword that switches it on, its name and the lines it
// starts with (after the banner); for the reference documents.
struct TBatchFileInfo {
    const char* keyword;
    const char* file;
    const char* opening;
};
std::vector<const char*> batch_switch_keywords();
std::vector<TBatchFileInfo> batch_files();
// The batch files that "glbstreams.txt" of directory switches on, read as a
// run reads it (the switches are set as they will be for the run).
std::vector<const char*> switched_on_batch_files(const char* directory);

void read_global_flags(const char* directory);
// What the run tells of "glbstreams.txt" read last: its lines too long to
// read and those holding a CR between two texts, then the words that look
// like a batch keyword and are none ("_GENE_DIVERSTY_"), each with its line
// and the nearest keyword; empty when there are none.
std::vector<std::string> unknown_switch_notices();
void initialize_morvelon_global_objects();
// Both false when a batch file lost rows (a write or its open failed, now
// or before): the first such file is then noted as a result file not
// written whole (note_result_file_failure), so that the run fails.
bool close_all_global_streams();
// Writes out the rows the batch files keep (see TLineAppendBuf).
bool write_batch_lines();

#endif
