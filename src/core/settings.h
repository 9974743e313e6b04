// Calculation settings of a run: the record filled from the settings file
// ("key=value" lines), its writer, the progress text and the result-folder
// and null-distribution file names.
#ifndef PELLISTRAD_CORE_SETTINGS_H
#define PELLISTRAD_CORE_SETTINGS_H

#include <iosfwd>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/cstring.h"

class DistMat;
class Haplo_DB;
class Samples;
class Structure;
class TAlleleDB;
class TriMat;

// Set by the silent switch of the command line; lives in run_record (core/
// core_state.h). No progress text is produced while it is set.
extern bool& silentMorvelon;

// The value texts that read_settings keeps for `keys` when it reads a
// settings file holding `text`, found by the reader's own reading of the
// lines (byte-order mark, repeated keys, comments of numbers, refused
// values, the 2000-line limit): one per key, empty where the reader keeps
// none. A number reads as read_settings converts it (my_atol, my_atof).
std::vector<std::string> settings_text_values(const std::string& text,
                                              const std::vector<const char*>& keys);

struct SettingsScan;

// One reading of a settings file: its text scanned once, line by line, as
// read_settings reads it. The checks made before a run and the run's own
// read_settings take the same reading, so that both see one file.
class SettingsReading {
public:
    explicit SettingsReading(const std::string& text);
    // The file at path, read whole; no key when it cannot be opened.
    static std::unique_ptr<SettingsReading> of_file(const char* path);
    ~SettingsReading();
    SettingsReading(const SettingsReading&) = delete;
    SettingsReading& operator=(const SettingsReading&) = delete;
    // The value text that read_settings keeps for key, as
    // settings_text_values gives it; empty where it keeps none.
    std::string kept_value(const char* key) const;

private:
    SettingsReading();
    friend class settings;
    std::unique_ptr<SettingsScan> scan_;
};

// Key lookup in a settings file: the first of at most 2000 lines that names
// `key` (the text before its first "=", without the blanks around it, is
// the key, case counting) and offers a non-empty value after that "=".
// Copies the value, cut to size - 1 characters, into `out`, which must
// hold `size` bytes; 1 when found, else 0 with `out` empty. `section` and
// `defaultValue` are not consulted.
int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                            char* out, const int& size, const char* fileName);
// Same lookup into a dynamic text, which takes the value whole (`size` is
// not consulted).
int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                            my_string& out, const int& size, const char* fileName);

// Writes key, "=", value and a line end, flushed; returns 0.
int aWritePrivateProfileString(const char* key, const char* value, std::ostream& out);

// Creates or empties workDir followed by "vxl_pro.txt" and writes the line
// "error" into it, which tells the caller of the run that it failed. A link
// planted at that name is replaced, never written through.
void write_exchange_error(const char* workDir);

// Creates the result folder of a project (its path without extension
// followed by ".res/") and returns it in resultDir; 1 when the project file
// can be opened (a folder that cannot be made is recorded as a failed result
// file, with its reason). When the project file cannot be opened, writes
// "error" into workDir followed by "vxl_pro.txt" and returns 0, leaving
// resultDir unchanged.
int create_log_dir(const char* workDir, const char* projectFile, my_string& resultDir);

// A file path without the extension of its file-name part: "d.x/p.vxp"
// gives "d.x/p"; a name without a full stop is unchanged.
my_string path_without_extension(const my_string& path);

class settings {
public:
    // Fields without a settings-file key are filled by the run; the others
    // bear their key's name.
    int CancelRun;
    std::fstream* ResultsStream;  // result document, not owned
    int GenotypicData;
    int GameticPhase;  // written to the file as GameticPhaseIsKnown
    int HardyWeinbergTestType;
    int MakeHWExactTest;
    int MarkovChainStepsHW;
    int MarkovChainDememorisationStepsHW;
    double HWPValue;
    double PrecisionOnPValueHW;
    int SignificanceLevelHW;
    int TypeOfTestHW;
    int LinkageDisequilibriumTestType;
    int LDTestDone;
    int MakeExactTestLD;
    int MarkovChainStepsLD;
    int MarkovChainDememorisationStepsLD;
    double LDPValue;
    double PrecisionOnPValueLD;
    double SignificanceLevelLD;
    int PrintFlagHistogramLD;
    int InitialCondEMLD;
    int ComputeDvalues;
    int ComputeStandardDiversityIndices;
    int DistanceMethod;
    double GammaAValue;
    int ComputeTheta;
    bool ComputeAllAlleleFreqs;
    bool ComputeMissDataFreq;
    int MismatchDistanceMethod;
    double MismatchGammaAValue;
    int NumBootExpDem;
    bool MismatchDemogExp;
    bool MismatchSpatialExp;
    int MismatchSpatialExpNumParams;
    int PrintHaplDistMat;
    int PrintPopDistMat;
    int InitialConditionsEM;
    int MaximumNumOfIterationsEM;
    int RecessiveAllelesEM;
    int CompactHaplotypeDataBaseEM;
    int NumBootstrapReplicatesEM;
    int NumInitCondBootstrapEM;
    int InferGameticPhase;
    int ComputeAllSubHaplotypesEM;
    double EpsilonValue;
    double FrequencyThreshold;
    int PrintResults;
    // The operands of the structure-level analysis in progress (not owned;
    // null before the first): the sample set (the AMOVA reads its
    // pooled-groups flag), the structure, the distance matrix between
    // haplotypes and the haplotype list.
    Samples* CurrentSamples;
    Structure* CurrentStructure;
    DistMat* CurrentDistanceMatrix;
    Haplo_DB* CurrentHaplotypeList;
    my_string NullDistribFileVa;
    my_string NullDistribFileVb;
    my_string NullDistribFileVc;
    my_string NullDistribFileVd;
    my_string LDFile;
    int ComputeConventionalFST;
    int IncludeIndividualLevel;
    int ComputeDistanceMatrixAMOVA;
    int DistanceMethodAMOVA;
    double GammaAValueAMOVA;
    int PrintDistanceMatrix;
    int PrintMinSpannNetworkPop;
    int PrintMinSpannNetworkGlob;
    int TestSignificancePairewiseFST;
    int NumPermutationsFST;
    int ComputePairwiseFST;
    int ComputeDeltaMuSqr;
    double FSTSignifLevel;
    int NumPermMantel;
    int PrintFstVals;
    int PrintConcestryCoeff;
    int PrintSlatkinsDist;
    int PrintMissIntermatchs;
    int UnequalPopSizeDiv;
    int TestSignificanceAMOVA;
    int NumPermutationsAMOVA;
    int KeepNullDistrib;
    int LocByLocAMOVA;
    int HaplAMOVA;
    int PopSpecificFST;
    int PopSpecificFIS;
    int NumPermutPopDiff;
    int NumDememoPopDiff;
    double PrecProbPopDiff;
    double SignLevelPopDiff;
    int PrintHistoPopDiff;
    int DetectSelectedLoci;
    int UseHierarchicalIslandModel;
    int NumberOfDemesForFDist2;
    int NumberOfGroupsForFDist2;
    int NumberOfSimsForFDist2;
    int UseSimFileForFDist2;
    my_string SimFileNameForFDist2;
    double TargetHetLowBound;
    double TargetHetHighBound;
    double MinDafFreq;
    int IterativeProcForFDist2;
    int EwensWattersonHomozygosityTest;
    int NumIterationsNeutralityTests;
    int NumSimulFuTest;
    int IsFontKnown;
    int NbFrontSegments;
    double SegmentLength;
    int NumOfGroups;
    int DiffusionMode;
    int NbFrontPerm;
    int ComputeAllHaplotypesEM;
    int ComputeAllAllelesEM;
    int EMEstimateInbreedingCoeff;
    double EMInbreedingFixedVal;
    int EMUseZipper;
    int EMWinSize;
    int EMLociRandOrder;
    int EMInbreedingEachLocus;
    int EMCheckPhenRedundancy;
    int EMCompGamPhaseForAllInitConds;
    int EMNumZipRandOrders;
    int ComputePopSFS;
    int ComputeJointSFS;
    int ComputeMultiSFS;
    int NumBootSFS;
    int MultiAllelicSiteCount;
    int GibbsInferGamPhase;
    int GibbsOutputGamPhase;
    // Owned; created by the sample driver with new[] (GibbsNumSamples + 1
    // entries each), released with delete[] by the destructor.
    std::ofstream* GibbsPhaseStreams;
    my_string* GibbsPhaseFileNames;
    int GibbsBurnIn;
    int GibbsSamplingInterval;
    int GibbsNumSamples;
    double GibbsAlphaInitValue;
    int GibbsWinSize;
    double GibbsEpsilonValue;
    double GibbsGamma;
    int GibbsHetSiteInfluenceZone;
    double GibbsPercentageOfRecSteps;
    my_string ResultDir;
    my_string ResultsFile;
    my_string BackupFile;
    my_string ProjectDir;
    my_string SettingsFile;
    my_string WorkDir;
    my_string ResultsFileCopy;
    my_string TreePageFile;
    my_string TreeScriptFile;
    my_string MainPageFile;
    my_string StyleSheetFile;
    my_string TreeMenuLibraryFile;
    my_string RunStamp;
    int TaskNumber;
    TAlleleDB* AlleleDB;  // not owned
    double DeletionWeight;
    double TransitionWeight;
    double TranversionWeight;
    double AllowedLevelOfMissingData;
    int GameticPhaseIsKnown;
    int AppendResultFiles;
    int XMLOutput;
    int zentrock64;
    int ComputeSumStatsWithinGroups;
    int InferHaplotypeDefinitionFromDistanceMatrix;
    int EliminateRedondHaplodefs;
    bool DetectingSelectedLoci;
    // Run state, not keys. The bits of TaskNumber that the run's checks
    // switched on for another analysis (pairwise FST for a Mantel test's
    // Y), not asked for in the file.
    int TasksSwitchedOn;
    // Why the current pass took the pairwise comparisons away (recessive
    // data, conventional FST on genotypes of unknown phase), worded as the
    // cause of a Mantel test whose Y is made of them ("its Y matrix is made
    // of pairwise FST, which ..."); empty when it did not.
    std::string PairwiseFstDropped;

    // Shared by all records; they live in run_record (core/core_state.h).
    static my_string& input_file;  // project file being processed
    static int& num_proj_done;
    static my_string& message;  // current progress message
    static double& global_work_done;
    static double& global_work_to_do;
    static my_string& gibbs_BatchFilename;  // "none" at start

    settings();
    ~settings();
    // The record owns the Gibbs arrays: it is not copied.
    settings(const settings&) = delete;
    settings& operator=(const settings&) = delete;

    // Reads every key from the settings file (keys missing among the first
    // 107 read as 0; the later ones keep their value) and keeps what it read.
    // A line gives the key that the text before its first "=" names, blanks
    // around it aside; the first such line of a key with a value holds.
    void read_settings(my_string& fileName);
    // The same from a reading of that file made before (its values are
    // taken from it): the file is not read again.
    void read_settings(my_string& fileName, SettingsReading& reading);
    // What the last read_settings did not read as written, each logged with
    // its reason, as the console names them: the keys that no analysis
    // knows, as the file spells them (escaped); keys given again, with the
    // lines ("TaskNumber (again on line 7)"); lines not read ("line 3 (too
    // long)", "TaskNumber (line 2001, past line 2000)"); the keys whose value
    // was refused or read by the lenient rule; settings that ask for what no
    // analysis gives (a spatial expansion fit of no kind, and, once
    // note_data_type is told of DNA data, weights that count no difference).
    const std::vector<std::string>& keys_not_read_as_written() const { return notAsWritten_; }
    // The last read_settings met a UTF-16 file, logged with an ERROR, and
    // read no key from it: a run cannot go on with it.
    bool file_was_utf16() const { return utf16_; }
    // The first line of the file the last read_settings read that holds a
    // NUL byte (logged with an ERROR), 0 for none: a run cannot go on with it.
    long long file_nul_line() const { return nulLine_; }
    // Tells the reader the project's data type, once it is known: with DNA
    // data, weights that are all 0 or missing are logged and named among the
    // settings not read as written; so is each key left out of the file
    // whose 0 is not its usual value, where the analyses switched on carry
    // it into the statistics line (for data of that type). Once per
    // read_settings.
    void note_data_type(int dataType);
    // Stores again what the last read_settings read, as a new read of the
    // same file would, without opening it: a pass that changed the settings
    // hands the next one the file's values, whatever became of the file.
    void restore_as_read();
    // Keeps every key's value as it stands (after a run's checks removed
    // impossible tasks and raised short chains), and stores it again: each
    // pass starts from what the checks left, whatever an earlier pass did.
    void keep_as_checked();
    void restore_as_checked();
    // Writes the self-documenting settings file that read_settings reads.
    void print_settings(my_string& fileName);

    // Progress text: "<percent>% : <message>", or the message alone when no
    // work is scheduled; null in silent mode. Valid until the next call.
    static const char* print_message();
    // NullDistribFileVa..Vd := ResultsFile without extension + ".va".."vd".
    void build_sigm_histo_f_name();

    // Settings report and linkage-disequilibrium table (settings_report.cpp).
    // matrixGiven: the project holds a distance matrix; without one the
    // analyses compute theirs, whatever ComputeDistanceMatrixAMOVA says.
    void print_pretty_settings(std::fstream& out, bool matrixGiven = true);
    void print_distance_method(std::fstream& out, int method);
    int print_diseq_table(TriMat& pValues, int count, int* loci);

private:
    // What read_settings read: the text of each key and whether the file
    // had it, in the reader's lookup order.
    std::vector<std::string> readValues_;
    std::vector<bool> readFound_;
    // Keys that the file does not give at all (a refused value aside).
    std::vector<bool> readAbsent_;
    bool dataTypeNoted_ = true;
    std::vector<std::string> notAsWritten_;
    // TransitionWeight, TranversionWeight and DeletionWeight as read are all
    // 0 or less, not yet told by note_data_type.
    bool weightsAllZero_ = false;
    bool utf16_ = false;
    long long nulLine_ = 0;
    // What keep_as_checked kept, in the same order; empty before it.
    struct KeptValue {
        int i;
        double d;
        bool b;
    };
    std::vector<KeptValue> checked_;
    my_string checkedSimFile_;
    int checkedInferPhase_ = 0;
};

// The key of the table nearest to a key that no analysis reads: the fewest
// insertions, deletions and substitutions, ASCII case aside, the first of
// the table among equals; null when none is within a third of the written
// key's length (rounded down).
const char* nearest_settings_key(const std::string& written);

// The settings-file keys in the order read_settings looks them up (the
// reference documents must describe each).
std::vector<const char*> settings_keys();

// The name of distance method `method` for the profile's data type, as the
// reports print it; null when that type has no such method.
const char* distance_method_name(int method);

#endif
