// The run's mutable state in the core: records that own what the run
// changes as it goes, each able to return to the state the program starts
// in. The names the rest of the code uses (ofs_HW, proj_file,
// Errors::mess_count, settings::message, ...) are references into these
// records, so callers read and write them as before; a test resets them
// all with reset_core_state (or reset_run_state one layer up, which covers
// every layer).
#ifndef PELLISTRAD_CORE_CORE_STATE_H
#define PELLISTRAD_CORE_CORE_STATE_H

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/cstring.h"
#include "core/text_lines.h"

class SettingsReading;
class TBatchStream;

// The batch summary files: the switches read from "glbstreams.txt", the
// streams opened for them (null while their switch is off) and their folder.
struct BatchRecord {
    int _GENE_DIVERSITY_ = 0, _NUCLEOTIDE_COMPOSITION_ = 0, _MOLECULAR_DIVERSITY_ = 0,
        _MISMATCH_ = 0, _THETA_ = 0, _LINKAGE_DISEQUILIBRIUM_ = 0, _HARDY_WEINBERG_ = 0,
        _TAJIMA_ = 0, _FU_FS_ = 0, _EWENS_WATTERSON_ = 0, _CHAKRABORTY_ = 0, _PAIRWISE_DIST_ = 0,
        _AMOVA_RES_ = 0, _ALLELE_FREQS_ = 0, _DETECT_SELECTION_ = 0;

    // Owned: close_streams and reset close and delete them.
    TBatchStream *ofs_gen_div = nullptr, *ofs_nuc_comp = nullptr, *ofs_mol_div = nullptr,
                 *ofs_mismatch = nullptr, *ofs_mismatch_sp3 = nullptr, *ofs_mismatch_sp4 = nullptr,
                 *ofs_only_mismatch = nullptr, *ofs_theta = nullptr, *ofs_link_dis = nullptr,
                 *ofs_link_dis_pro = nullptr, *ofs_link_dis_pro_inbreeding = nullptr,
                 *ofs_distrib_LD = nullptr, *ofs_HW = nullptr, *ofs_tajima = nullptr,
                 *ofs_fu_fs = nullptr, *ofs_ewens_watt = nullptr, *ofs_chakra = nullptr,
                 *ofs_pairw_dist = nullptr, *ofs_FST_dist = nullptr, *ofs_varComp_dist = nullptr,
                 *ofs_pairw_diffs = nullptr, *ofs_tau_uneq = nullptr, *ofs_concest = nullptr,
                 *ofs_slatkins = nullptr, *ofs_NM_vals = nullptr, *ofs_amova_res = nullptr,
                 *ofs_selection_res = nullptr, *ofs_allele_freqs = nullptr;

    my_string _batch_dir;

    // Words of "glbstreams.txt" that look like a switch and are none, as
    // written, with their line: told to the user, who missed a file.
    struct Unknown {
        std::string word;
        int line;
    };
    std::vector<Unknown> unknownSwitches;
    // The first line of "glbstreams.txt" read last that holds a NUL byte,
    // which cuts what follows it; 0 for none.
    int nulLine = 0;
    // Its lines too long to read and those holding a CR between two texts.
    TLineNotes lineNotes;

    // Closes and frees the open streams (close_all_global_streams).
    void close_streams();
    // Closes and frees the open streams, clears the switches and the folder.
    void reset();
};

// What the driver keeps for the whole run: its files, its counts, its mode,
// the progress of the current analysis and the document's kind and stamp.
struct RunRecord {
    // Owned (new[]); null before the driver sets them and after
    // free_run_globals.
    char* MorvelonExeDirectory = nullptr;
    char* proj_file = nullptr;
    char* set_file = nullptr;
    char* run_file = nullptr;
    int numSamplesAnalysed = 0;
    bool silentMorvelon = false;  // never cleared by the program once set

    // Shared by every settings record.
    my_string input_file;  // project file being processed
    int num_proj_done = 0;
    my_string message;  // current progress message
    double global_work_done = 0.0;
    double global_work_to_do = 0.0;
    my_string gibbs_BatchFilename{"none"};

    bool xmlOutput = true;             // the result document is XML (else HTML)
    my_string xmlTime{"not set yet"};  // stamp of every opened element

    // The reading of the working directory's "vxl_run.vxs" that the program
    // made for its checks before the driver ran: the driver's first project
    // reads its settings from it, not from the file again. Null for a
    // caller of the driver that made none.
    std::shared_ptr<SettingsReading> givenSettings;

    // Cleaned copies of external files by the name of their copy, with the
    // name the project gave them (the project-file cleaner's).
    std::map<std::string, std::string> externalNames;

    // Frees the file names and returns every field to its value at start.
    void reset();
};

// The reporter's sink and running numbers. Constant-initialised, so that a
// report made during another file's static initialisation finds them set.
struct ReporterRecord {
    std::ostream* aos;  // the run-message stream _AOS_
    int mess_count = 1;
    int warning_count = 1;
    int error_count = 1;
    int memory_count = 1;
    int info_count = 1;
    int debug_count = 1;
};

extern BatchRecord batch_record;
extern RunRecord run_record;
extern ReporterRecord reporter_record;

// Closes the reporter's log and returns it, its sink and its counters to
// their state at start.
void reset_reporter();
// Forgets the stream's state, so that the next draw starts it as the first
// draw of the program does, and the Poisson deviate's kept mean.
void reset_random_stream();
// Empties the factorial caches.
void reset_factorial_caches();

// Returns every core record, the reporter, the random stream, the caches,
// SumStat, the distance-method names, the claim of a result folder and the
// run file's name to their state at program start.
void reset_core_state();

#endif
