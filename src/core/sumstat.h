// The summary statistics chosen in "ssdefs.txt", the values the analyses
// store for them during each pass, and the header and value lines built from
// them.
#ifndef PELLISTRAD_CORE_SUMSTAT_H
#define PELLISTRAD_CORE_SUMSTAT_H

#include <cstddef>
#include <string>
#include <vector>

#include "core/arrays.h"
#include "core/cstring.h"
#include "core/profile.h"
#include "core/text_lines.h"

// Identifies each value vector, in column order, for the expected-count
// bookkeeping below.
enum TSumStatVector {
    ssK,
    ssKsd,
    ssH,
    ssHsd,
    ssS,
    ssSsd,
    ssPrS,
    ssD,
    ssDsd,
    ssFS,
    ssFSsd,
    ssPi,
    ssGW,
    ssGWsd,
    ssNGW,
    ssNGWsd,
    ssR,
    ssRsd,
    ssMeanAllDPrime,
    ssMeanAllR2,
    ssAllAdjDPrime,
    ssAllAdjR2,
    ssMeanAdjDPrime,
    ssMeanAdjR2,
    ssFlankDPrime,
    ssFlankR2,
    ssPairFST,
    ssPairPi,
    ssPairDMuSq,
    ssNumVectors
};

class TSumStat {
public:
    my_string outputFileName;
    my_string defFileName;
    // The lines built so far; any length up to lineLimit.
    std::string headerLine;
    std::string statsLine;
    bool appendToFile;
    bool computeSumStats;

    // Keyword flags, ALL_K to TOT_RANGE in keyword-table order.
    bool ALL_K, ALLSD_K, MEAN_K, SD_K, TOT_K;
    bool ALL_H, ALLSD_H, MEAN_H, SD_H, TOT_H;
    bool ALL_S, ALLSD_S, PRIVATE_S, MEAN_S, SD_S, TOT_S;
    bool ALL_TAJIMAD, ALLSD_TAJIMAD, MEAN_TAJIMAD, SD_TAJIMAD, TOT_TAJIMAD;
    bool ALL_FUFS, ALLSD_FUFS, MEAN_FUFS, SD_FUFS, TOT_FUFS;
    bool ALL_PI, MEAN_PI, SD_PI, TOT_PI;
    bool ALL_GW, ALLSD_GW, MEAN_GW, SD_GW, TOT_GW;
    bool ALL_NGW, ALLSD_NGW, MEAN_NGW, SD_NGW;
    bool ALL_RANGE, ALLSD_RANGE, MEAN_RANGE, SD_RANGE, TOT_RANGE;
    // Presence flags: set by the AMOVA designs for the indices they store.
    bool hasFIS, hasFST, hasFCT, hasFSC, hasFIT;
    bool GLOBAL_FSTAT, GLOBALSD_FSTAT, PAIRWISE_FST, PAIRWISE_PI, PAIRWISE_DMUSQR;
    bool MEAN_ALL_DPRIME, MEAN_ALL_R2, ALL_ADJ_DPRIME, ALL_ADJ_R2;
    bool MEAN_ADJ_DPRIME, MEAN_ADJ_R2, FLANK_DPRIME, FLANK_R2;

    bool popLevel;
    bool groupLevel;
    bool atGroupLevel;

    MY_TArrayAsVector<double> K, Ksd;
    double meanK, sdK, totK;
    MY_TArrayAsVector<double> H, Hsd;
    double meanH, sdH, totH;
    MY_TArrayAsVector<double> S, Ssd, prS;
    double meanS, sdS, totS;
    MY_TArrayAsVector<double> D, Dsd;
    double meanD, sdD, totD;
    MY_TArrayAsVector<double> FS, FSsd;
    double meanFS, sdFS, totFS;
    MY_TArrayAsVector<double> Pi;
    double meanPi, sdPi, totPi;
    MY_TArrayAsVector<double> GW, GWsd;
    double meanGW, sdGW, totGW;
    MY_TArrayAsVector<double> NGW, NGWsd;
    double meanNGW, sdNGW;
    MY_TArrayAsVector<double> R, Rsd;
    double meanR, sdR, totR;
    double FIS, FST, FCT, FSC, FIT;
    MY_TArrayAsVector<double> pairFST, pairPi, pairDMuSq;
    MY_TArrayAsVector<double> meanAllDPrime, meanAllR2;
    MY_TArrayAsVector<double> allAdjDPrime, allAdjR2;
    MY_TArrayAsVector<double> meanAdjDPrime, meanAdjR2;
    MY_TArrayAsVector<double> flankDPrime, flankR2;

    // Keeps every line aligned with its header when an analysis that was
    // scheduled fails: the project driver states, before a pass, how many
    // values each vector must yield (from the design), and missing ones are
    // written "NA". A stored NaN (the scalars are set to it before each pass)
    // is likewise a value nobody produced and is written "NA". An
    // expectation of 0 leaves a vector's columns to its own count.
    int expectedCount[ssNumVectors];
    // Longest line, in characters with its line end: a line of billions of
    // columns (a large design's pairs) would exhaust the memory before it
    // could be written. Tests lower it.
    static constexpr size_t kLineLimit = size_t{1} << 30;
    size_t lineLimit = kLineLimit;
    // Set when a pass's text would pass lineLimit; that line is then
    // incomplete and writeToFile refuses to write it. Kept apart so that a
    // values-only run is not refused for a header it does not write. The
    // column counts include the columns of a refused pass, so that the
    // refusal can tell how long the line would have been.
    bool headerOverflow;
    bool statsOverflow;
    long long headerColumns;
    long long statsColumns;
    // True when the selection gives the line no column for the passes seen
    // so far (never when columns were dropped for length).
    bool selectsNoColumn() const;

    // Why values of the run are written NA where the console should hear
    // of it (a distance matrix that could not be computed): one line each,
    // a line told twice kept once. The run driver takes them after a
    // project that succeeded.
    void tell_na(const std::string& line);
    // Told as tell_na tells, but once per run for each what, however often
    // it is met: the line is what followed by rest (the first place met).
    void tell_first(const std::string& what, const std::string& rest);
    std::vector<std::string> take_na_notices();
    std::vector<std::string> naNotices;
    // A sample whose size the reading adjusted (line names it), told as
    // tell_na does for the first kAdjustedTold samples of each kind; the
    // others are counted, and take_na_notices ends with one line for them:
    // "<count> more samples " followed by others.
    void tell_adjusted(const std::string& kind, const std::string& line, const std::string& others);
    static constexpr int kAdjustedTold = 3;
    struct Adjusted {
        std::string kind, others;
        long count;
    };
    std::vector<Adjusted> adjusted;  // per kind, in the order first told
    // An analysis the settings switch on that does not run, or not whole,
    // told as tell_na tells: once per run for each what and why, however
    // many samples or passes meet it. what names the analysis with its
    // switch and what befalls it ("the AMOVA (TaskNumber 512) is skipped");
    // why says why. where, when the cause lies in one sample ("sample
    // \"A\"") or one pass (pass_named), names the first met; the others met
    // are counted. Told once without a where, it holds for the whole run.
    // take_na_notices gives one line each: what [for where [and N others]]:
    // why.
    void tell_skipped(const std::string& what, const std::string& why,
                      const std::string& where = std::string());
    // The pass a notice is about where its cause is the pass's own (a used
    // label that names none of its samples, their distances, its
    // structure), as where for tell_skipped: the groups always (their
    // columns are the gr_ ones); the samples only while the run has a pass
    // of the groups too (twoPasses, set by the project for its passes),
    // empty otherwise. A cause told for both passes is told once, for the
    // whole run.
    static constexpr const char* kGroupsPass = "the groups (GROUP_LEVEL)";
    static constexpr const char* kSamplesPass = "the samples (POP_LEVEL)";
    bool twoPasses = false;
    std::string pass_named(bool groups) const;
    // Set while a pass has nothing to analyse (the groups of a project
    // without a structure): the run tells that its columns are NA, and an
    // analysis that met no sample there is not skipped. tell_skipped then
    // tells nothing.
    bool passWithoutSamples = false;
    struct Skipped {
        std::string what, why;
        std::vector<std::string> where;  // distinct, in the order met
        bool whole = false;              // also told without a where
    };
    std::vector<Skipped> skipped;  // in the order first told

    TSumStat();

    int readDefSSFile(const my_string& fileName);
    void checkForStat(const my_string& line);

    // Words of the definition file read last that select nothing but are
    // written like a keyword (with an underscore) or near one ("MEEN_K",
    // "PAIRWISE_FTS", "POPLEVEL"), as written, with their line.
    struct UnknownWord {
        std::string word;
        int line;
    };
    std::vector<UnknownWord> unknownWords;
    // The first line of the definition file read last that holds a NUL
    // byte, which cuts what follows it; 0 for none.
    int nulLine = 0;
    // Its lines too long to read that may hold a keyword (no comment begun
    // in the part held), and those holding a CR between two texts.
    TLineNotes lineNotes;
    // Its first line too long to read, comment or not; 0 for none.
    int longLine = 0;
    // What the run tells of them: the lines not read as written, then each
    // word with the keyword nearest to it.
    std::vector<std::string> unknown_word_notices() const;
    // The first of them near a level keyword, for the refusal of a file
    // that selects no level ("line 1: POP_LEVL is no keyword; ..."), else
    // its first line too long to read; empty when there is neither.
    std::string level_misspelling() const;
    void resetComputationFlags();

    void outputHeader(TDataType type);
    void outputStats(TDataType type);
    // Writes the accumulated lines as the mode asks (0 values, 1 header and
    // values, 2 header) in one step, all or nothing (write_table). Returns 1
    // when every line was written whole, 0 otherwise, with the table as it
    // was and writeError saying why; a mode outside 0..2 writes nothing and
    // opens nothing.
    int writeToFile(int mode);
    // Why the last writeToFile failed (null when it did not or when the mode
    // was refused; valid until the next writeToFile) and the errno behind it
    // (0 when none).
    const char* writeError = nullptr;
    int writeErrno = 0;

    // Before a pass: empty the vectors, forget the previous pass's
    // expectations and mark every per-pass scalar as not yet produced.
    void beginPass();
    void expectValues(TSumStatVector which, int n);
    // The per-sample vectors of a pass over numSamples samples (or groups).
    void expectPerSample(int numSamples);
    // A pairwise vector of numSamples samples: one value per pair.
    void expectPairs(TSumStatVector which, int numSamples);
    // The groups of the last pass on samples pooled per group, as stated
    // by expectPerSample; -1 before any such pass. 0: the project has no
    // group, and the group columns have no value.
    int groupPassGroups = -1;

    MY_TArrayAsVector<double>& vectorOf(TSumStatVector which);

private:
    void setAllFlags(bool value);
    void noteUnknownWords(const my_string& line, int number);
    int columnsOf(TSumStatVector which);
    bool endsLine() const;
    long long passColumns(TDataType type);
    // Adds a pass's columns to a line's count and tells whether the pass
    // can be built at all (at least two characters a column).
    bool passMayFit(const std::string& line, long long columns, long long& total, bool& overflow);
    // Cuts a line back to start when its pass went past lineLimit.
    void dropIfOver(std::string& line, size_t start, bool& overflow);
    std::string writeErrorText_;
};

extern TSumStat SumStat;

// Read-only views of the tables above, for the reference documents that
// must name every keyword and column: the keywords of "ssdefs.txt" in the
// order a line is tested, and the columns in line order with their kind
// ('v' one per stored value, 's' one column, 'p' one per pair of samples).
struct TSumStatColumnName {
    const char* name;  // the stem for 'v' and 'p' ("K_", "FST_"), else the column
    char kind;
};
std::vector<const char*> ssdefs_keywords();
std::vector<TSumStatColumnName> sumstat_columns();

#endif
