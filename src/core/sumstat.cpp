/*
 * Turns keywords read from a definition file into flags, and the flags into two tab-separated
 * lines: column names and values. Both lines come from walking the same column table with the same
 * column counts, which keeps names above their values. Reading the file clears the old selection.
 * A pass then starts with beginPass, states how many values it expects, fills the vectors and
 * scalars, and appends its part to both lines; writeToFile puts the finished lines in the table. A
 * group pass and a population pass can share one line, so atGroupLevel must be right before counts
 * are stated or text is built.
 */
#include "core/sumstat.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "core/glbobj.h"
#include "core/escape.h"
#include "core/lineappend.h"
#include "core/mean_sd.h"
#include "core/nearest_word.h"
#include "core/parse.h"
#include "core/public.h"

namespace {

// Marks a value the pass did not produce. It must be a NaN, as appendValue tells a missing value
// from a real zero by std::isnan and writes NA.
const double kMissing = std::numeric_limits<double>::quiet_NaN();

// Data-type masks of the column table (bit = TDataType value).
const unsigned kAll = 0x1f;
// 0x3 has bits 0 and 1 set, so such a column exists for the data types numbered 0 and 1; 0x4 has
// bit 2 alone, for type 2.
const unsigned kDnaRflp = 0x3;
const unsigned kDna = 0x1;
const unsigned kMicrosat = 0x4;

// The kind sets how many columns an entry makes: one per element for perValue, one per pair of
// samples for pairwise, exactly one for scalar and presence. The last two are written alike and
// differ in what sets their flag: no keyword sets a presence flag.
enum ColumnKind { perValue, scalar, presence, pairwise };

// One entry of the output table. Only one of vector and value is meaningful: the vector kinds have
// a null value, and the single-column kinds have ssNumVectors as vector. Test kind before using
// either.
struct Column {
    ColumnKind kind;
    bool TSumStat::*flag;
    const char* name;
    TSumStatVector vector;    // perValue, pairwise
    double TSumStat::*value;  // scalar, presence
    unsigned types;
};

// The four macros fill in the unused member for their kind, so an entry cannot name both a vector
// and a scalar. They are undefined again after the table.
#define PV(flag, name, vec, types) \
    { perValue, &TSumStat::flag, name, vec, nullptr, types }
#define SC(flag, name, val, types) \
    { scalar, &TSumStat::flag, name, ssNumVectors, &TSumStat::val, types }
#define PR(flag, name, val) \
    { presence, &TSumStat::flag, name, ssNumVectors, &TSumStat::val, kAll }
#define PW(flag, name, vec) \
    { pairwise, &TSumStat::flag, name, vec, nullptr, kAll }

// The order here is the order of the columns in the file. The count, the header and the values all
// walk this table, so moving an entry moves its name and its value together, but changes the
// layout for whoever reads the table by position.
const Column kColumns[] = {
    PV(ALL_K, "K_", ssK, kAll),
    PV(ALLSD_K, "Ksd_", ssKsd, kAll),
    SC(MEAN_K, "mean_K", meanK, kAll),
    SC(SD_K, "sd_K", sdK, kAll),
    SC(TOT_K, "tot_K", totK, kAll),
    PV(ALL_H, "H_", ssH, kAll),
    PV(ALLSD_H, "Hsd_", ssHsd, kAll),
    SC(MEAN_H, "mean_H", meanH, kAll),
    SC(SD_H, "sd_H", sdH, kAll),
    SC(TOT_H, "tot_H", totH, kAll),
    PV(ALL_S, "S_", ssS, kDnaRflp),
    PV(ALLSD_S, "Ssd_", ssSsd, kDnaRflp),
    PV(PRIVATE_S, "prS_", ssPrS, kDna),
    SC(MEAN_S, "mean_S", meanS, kDnaRflp),
    SC(SD_S, "sd_S", sdS, kDnaRflp),
    SC(TOT_S, "tot_S", totS, kDnaRflp),
    PV(ALL_TAJIMAD, "D_", ssD, kDnaRflp),
    PV(ALLSD_TAJIMAD, "Dsd_", ssDsd, kDnaRflp),
    SC(MEAN_TAJIMAD, "mean_D", meanD, kDnaRflp),
    SC(SD_TAJIMAD, "sd_D", sdD, kDnaRflp),
    PV(ALL_FUFS, "FS_", ssFS, kDnaRflp),
    PV(ALLSD_FUFS, "FSsd_", ssFSsd, kDnaRflp),
    SC(MEAN_FUFS, "mean_FS", meanFS, kDnaRflp),
    SC(SD_FUFS, "sd_FS", sdFS, kDnaRflp),
    PV(ALL_PI, "Pi_", ssPi, kDnaRflp),
    SC(MEAN_PI, "mean_Pi", meanPi, kDnaRflp),
    SC(SD_PI, "sd_Pi", sdPi, kDnaRflp),
    PV(ALL_GW, "GW_", ssGW, kMicrosat),
    PV(ALLSD_GW, "GWsd_", ssGWsd, kMicrosat),
    SC(MEAN_GW, "mean_GW", meanGW, kMicrosat),
    SC(SD_GW, "sd_GW", sdGW, kMicrosat),
    SC(TOT_GW, "tot_GW", totGW, kMicrosat),
    PV(ALL_NGW, "NGW_", ssNGW, kMicrosat),
    PV(ALLSD_NGW, "NGWsd_", ssNGWsd, kMicrosat),
    SC(MEAN_NGW, "mean_NGW", meanNGW, kMicrosat),
    SC(SD_NGW, "sd_NGW", sdNGW, kMicrosat),
    PV(ALL_RANGE, "R_", ssR, kMicrosat),
    PV(ALLSD_RANGE, "Rsd_", ssRsd, kMicrosat),
    SC(MEAN_RANGE, "mean_R", meanR, kMicrosat),
    SC(SD_RANGE, "sd_R", sdR, kMicrosat),
    SC(TOT_RANGE, "tot_R", totR, kMicrosat),
    PV(MEAN_ALL_DPRIME, "mean_D'_", ssMeanAllDPrime, kAll),
    PV(MEAN_ALL_R2, "mean_R2_", ssMeanAllR2, kAll),
    PV(ALL_ADJ_DPRIME, "adj_D'_", ssAllAdjDPrime, kAll),
    PV(ALL_ADJ_R2, "adj_R2_", ssAllAdjR2, kAll),
    PV(MEAN_ADJ_DPRIME, "mean_adj_D'_", ssMeanAdjDPrime, kAll),
    PV(MEAN_ADJ_R2, "mean_adj_R2_", ssMeanAdjR2, kAll),
    PV(FLANK_DPRIME, "flank_D'_", ssFlankDPrime, kAll),
    PV(FLANK_R2, "flank_R2_", ssFlankR2, kAll),
    PR(hasFIS, "FIS", FIS),
    PR(hasFST, "FST", FST),
    PR(hasFCT, "FCT", FCT),
    PR(hasFSC, "FSC", FSC),
    PR(hasFIT, "FIT", FIT),
    PW(PAIRWISE_FST, "FST_", ssPairFST),
    PW(PAIRWISE_PI, "PI_", ssPairPi),
    PW(PAIRWISE_DMUSQR, "DMUSQ_", ssPairDMuSq),
};

#undef PV
#undef SC
#undef PR
#undef PW

// Links a word of the definition file to the flag it sets. Matching is by substring, which is why
// removeAfterMatch is needed.
struct Keyword {
    const char* word;
    bool TSumStat::*flag;
    bool removeAfterMatch;  // ALLSD_ keywords hide their SD_ tail from later tests
};

// Order matters: each ALLSD_ word must stand before the SD_ word it contains. "ALLSD_K" holds
// "SD_K"; as the longer word is tested first and cut out, the later test for SD_K finds nothing
// and sd_K stays unselected.
const Keyword kKeywords[] = {
    {"POP_LEVEL", &TSumStat::popLevel, false},
    {"GROUP_LEVEL", &TSumStat::groupLevel, false},
    {"ALL_K", &TSumStat::ALL_K, false},
    {"ALLSD_K", &TSumStat::ALLSD_K, true},
    {"MEAN_K", &TSumStat::MEAN_K, false},
    {"SD_K", &TSumStat::SD_K, false},
    {"TOT_K", &TSumStat::TOT_K, false},
    {"ALL_H", &TSumStat::ALL_H, false},
    {"ALLSD_H", &TSumStat::ALLSD_H, true},
    {"MEAN_H", &TSumStat::MEAN_H, false},
    {"SD_H", &TSumStat::SD_H, false},
    {"TOT_H", &TSumStat::TOT_H, false},
    {"ALL_S", &TSumStat::ALL_S, false},
    {"ALLSD_S", &TSumStat::ALLSD_S, true},
    {"PRIVATE_S", &TSumStat::PRIVATE_S, false},
    {"MEAN_S", &TSumStat::MEAN_S, false},
    {"SD_S", &TSumStat::SD_S, false},
    {"TOT_S", &TSumStat::TOT_S, false},
    {"ALL_TAJIMAD", &TSumStat::ALL_TAJIMAD, false},
    {"ALLSD_TAJIMAD", &TSumStat::ALLSD_TAJIMAD, true},
    {"MEAN_TAJIMAD", &TSumStat::MEAN_TAJIMAD, false},
    {"SD_TAJIMAD", &TSumStat::SD_TAJIMAD, false},
    {"TOT_TAJIMAD", &TSumStat::TOT_TAJIMAD, false},
    {"ALL_FUFS", &TSumStat::ALL_FUFS, false},
    {"ALLSD_FUFS", &TSumStat::ALLSD_FUFS, true},
    {"MEAN_FUFS", &TSumStat::MEAN_FUFS, false},
    {"SD_FUFS", &TSumStat::SD_FUFS, false},
    {"TOT_FUFS", &TSumStat::TOT_FUFS, false},
    {"ALL_PI", &TSumStat::ALL_PI, false},
    {"MEAN_PI", &TSumStat::MEAN_PI, false},
    {"SD_PI", &TSumStat::SD_PI, false},
    {"TOT_PI", &TSumStat::TOT_PI, false},
    {"ALL_GW", &TSumStat::ALL_GW, false},
    {"ALLSD_GW", &TSumStat::ALLSD_GW, true},
    {"MEAN_GW", &TSumStat::MEAN_GW, false},
    {"SD_GW", &TSumStat::SD_GW, false},
    {"TOT_GW", &TSumStat::TOT_GW, false},
    {"ALL_NGW", &TSumStat::ALL_NGW, false},
    {"ALLSD_NGW", &TSumStat::ALLSD_NGW, true},
    {"MEAN_NGW", &TSumStat::MEAN_NGW, false},
    {"SD_NGW", &TSumStat::SD_NGW, false},
    {"ALL_RANGE", &TSumStat::ALL_RANGE, false},
    {"ALLSD_RANGE", &TSumStat::ALLSD_RANGE, true},
    {"MEAN_RANGE", &TSumStat::MEAN_RANGE, false},
    {"SD_RANGE", &TSumStat::SD_RANGE, false},
    {"TOT_RANGE", &TSumStat::TOT_RANGE, false},
    {"MEAN_ALL_DPRIME", &TSumStat::MEAN_ALL_DPRIME, false},
    {"MEAN_ALL_R2", &TSumStat::MEAN_ALL_R2, false},
    {"ALL_ADJ_DPRIME", &TSumStat::ALL_ADJ_DPRIME, false},
    {"ALL_ADJ_R2", &TSumStat::ALL_ADJ_R2, false},
    {"MEAN_ADJ_DPRIME", &TSumStat::MEAN_ADJ_DPRIME, false},
    {"MEAN_ADJ_R2", &TSumStat::MEAN_ADJ_R2, false},
    {"FLANK_DPRIME", &TSumStat::FLANK_DPRIME, false},
    {"FLANK_R2", &TSumStat::FLANK_R2, false},
    {"GLOBAL_FSTAT", &TSumStat::GLOBAL_FSTAT, false},
    {"GLOBALSD_FSTAT", &TSumStat::GLOBALSD_FSTAT, false},
    {"PAIRWISE_FST", &TSumStat::PAIRWISE_FST, false},
    {"PAIRWISE_PI", &TSumStat::PAIRWISE_PI, false},
    {"PAIRWISE_DMUSQR", &TSumStat::PAIRWISE_DMUSQR, false},
};

// Every statistic flag, the presence flags included.
bool TSumStat::*const kStatFlags[] = {
    &TSumStat::ALL_K,
    &TSumStat::ALLSD_K,
    &TSumStat::MEAN_K,
    &TSumStat::SD_K,
    &TSumStat::TOT_K,
    &TSumStat::ALL_H,
    &TSumStat::ALLSD_H,
    &TSumStat::MEAN_H,
    &TSumStat::SD_H,
    &TSumStat::TOT_H,
    &TSumStat::ALL_S,
    &TSumStat::ALLSD_S,
    &TSumStat::PRIVATE_S,
    &TSumStat::MEAN_S,
    &TSumStat::SD_S,
    &TSumStat::TOT_S,
    &TSumStat::ALL_TAJIMAD,
    &TSumStat::ALLSD_TAJIMAD,
    &TSumStat::MEAN_TAJIMAD,
    &TSumStat::SD_TAJIMAD,
    &TSumStat::TOT_TAJIMAD,
    &TSumStat::ALL_FUFS,
    &TSumStat::ALLSD_FUFS,
    &TSumStat::MEAN_FUFS,
    &TSumStat::SD_FUFS,
    &TSumStat::TOT_FUFS,
    &TSumStat::ALL_PI,
    &TSumStat::MEAN_PI,
    &TSumStat::SD_PI,
    &TSumStat::TOT_PI,
    &TSumStat::ALL_GW,
    &TSumStat::ALLSD_GW,
    &TSumStat::MEAN_GW,
    &TSumStat::SD_GW,
    &TSumStat::TOT_GW,
    &TSumStat::ALL_NGW,
    &TSumStat::ALLSD_NGW,
    &TSumStat::MEAN_NGW,
    &TSumStat::SD_NGW,
    &TSumStat::ALL_RANGE,
    &TSumStat::ALLSD_RANGE,
    &TSumStat::MEAN_RANGE,
    &TSumStat::SD_RANGE,
    &TSumStat::TOT_RANGE,
    &TSumStat::hasFIS,
    &TSumStat::hasFST,
    &TSumStat::hasFCT,
    &TSumStat::hasFSC,
    &TSumStat::hasFIT,
    &TSumStat::GLOBAL_FSTAT,
    &TSumStat::GLOBALSD_FSTAT,
    &TSumStat::PAIRWISE_FST,
    &TSumStat::PAIRWISE_PI,
    &TSumStat::PAIRWISE_DMUSQR,
    &TSumStat::MEAN_ALL_DPRIME,
    &TSumStat::MEAN_ALL_R2,
    &TSumStat::ALL_ADJ_DPRIME,
    &TSumStat::ALL_ADJ_R2,
    &TSumStat::MEAN_ADJ_DPRIME,
    &TSumStat::MEAN_ADJ_R2,
    &TSumStat::FLANK_DPRIME,
    &TSumStat::FLANK_R2,
};

// The scalars a pass produces. The fixation indices get their columns from
// the presence flags, which outlive a pass: their values must not.
double TSumStat::*const kPassScalars[] = {
    &TSumStat::FIS,    &TSumStat::FST,    &TSumStat::FCT,   &TSumStat::FSC,     &TSumStat::FIT,
    &TSumStat::meanK,  &TSumStat::sdK,    &TSumStat::totK,  &TSumStat::meanH,   &TSumStat::sdH,
    &TSumStat::totH,   &TSumStat::meanS,  &TSumStat::sdS,   &TSumStat::totS,    &TSumStat::meanD,
    &TSumStat::sdD,    &TSumStat::meanFS, &TSumStat::sdFS,  &TSumStat::meanPi,  &TSumStat::sdPi,
    &TSumStat::meanGW, &TSumStat::sdGW,   &TSumStat::totGW, &TSumStat::meanNGW, &TSumStat::sdNGW,
    &TSumStat::meanR,  &TSumStat::sdR,    &TSumStat::totR,
};

// The range test comes first because shifting by a negative or too large amount is undefined. A
// type outside 0 to 4 gets no columns at all.
bool appliesTo(const Column& c, TDataType type) {
    int t = static_cast<int>(type);
    return t >= 0 && t < 5 && ((c.types >> t) & 1u) != 0;
}

// Sample count behind m pairwise values, as the header derives it.
int samplesOfPairs(int m) {
    // One sample has no pairs, so the callers' n * (n - 1) / 2 gives zero columns for an empty
    // vector.
    if (m <= 0) return 1;
    // Solves n(n-1)/2 = m for n. For m = 6 the root is 7 and n is 4. A count that fills no whole
    // triangle is rounded down: m = 5 has a root of 6.4, cut to 6, and gives 3 samples.
    int root = static_cast<int>(std::sqrt(8.0 * m + 1.0));
    return (root + 1) / 2;
}

// NaN is tested first because the way printf spells it differs between platforms. The tab follows
// every value, the last one of a pass too, so a second pass can be appended without a separator.
void appendValue(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NA";
    } else {
        char buf[64];
        // %g keeps six significant digits, so 0.1234567 is written as 0.123457; the result is far
        // shorter than the buffer.
        std::snprintf(buf, sizeof buf, "%g", v);
        out += buf;
    }
    out += '\t';
}

void appendInt(std::string& out, int v) { out += std::to_string(v); }

// True when text is empty or ends its last line: a pass that never ended
// its line leaves an unfinished piece, which must not reach the table.
bool wholeLines(const std::string& text) { return text.empty() || text.back() == '\n'; }

}  // namespace

// Scalars start at 0, not at missing: beginPass is what sets those of kPassScalars to NaN. The
// expected counts must be zeroed in the body because columnsOf reads them even if no pass has
// stated any.
TSumStat::TSumStat()
    : appendToFile(false),
      computeSumStats(false),
      K(0, 10),
      Ksd(0, 10),
      meanK(0),
      sdK(0),
      totK(0),
      H(0, 10),
      Hsd(0, 10),
      meanH(0),
      sdH(0),
      totH(0),
      S(0, 10),
      Ssd(0, 10),
      prS(0, 10),
      meanS(0),
      sdS(0),
      totS(0),
      D(0, 10),
      Dsd(0, 10),
      meanD(0),
      sdD(0),
      totD(0),
      FS(0, 10),
      FSsd(0, 10),
      meanFS(0),
      sdFS(0),
      totFS(0),
      Pi(0, 10),
      meanPi(0),
      sdPi(0),
      totPi(0),
      GW(0, 10),
      GWsd(0, 10),
      meanGW(0),
      sdGW(0),
      totGW(0),
      NGW(0, 10),
      NGWsd(0, 10),
      meanNGW(0),
      sdNGW(0),
      R(0, 10),
      Rsd(0, 10),
      meanR(0),
      sdR(0),
      totR(0),
      FIS(0),
      FST(0),
      FCT(0),
      FSC(0),
      FIT(0),
      pairFST(0, 20),
      pairPi(0, 20),
      pairDMuSq(0, 20),
      meanAllDPrime(10, 10),
      meanAllR2(10, 10),
      allAdjDPrime(10, 10),
      allAdjR2(10, 10),
      meanAdjDPrime(10, 10),
      meanAdjR2(10, 10),
      flankDPrime(10, 10),
      flankR2(10, 10) {
    setAllFlags(false);
    popLevel = groupLevel = atGroupLevel = false;
    headerOverflow = statsOverflow = false;
    headerColumns = statsColumns = 0;
    for (int i = 0; i < ssNumVectors; ++i) expectedCount[i] = 0;
}

// Reaches only the flags listed in kStatFlags. A new statistic flag must be added there, or its
// selection would outlast resetComputationFlags and show up under the next definition file. The
// level flags are not in the list, so the callers clear them on their own.
void TSumStat::setAllFlags(bool value) {
    for (bool TSumStat::*f : kStatFlags) this->*f = value;
}

// Gives the vector itself, not a copy, so beginPass can reset its count through the result. There
// is no default label, so a compiler can warn when a new enumerator has no case. ssNumVectors
// names no vector and ends at the final return, which only keeps the function from running off its
// end.
MY_TArrayAsVector<double>& TSumStat::vectorOf(TSumStatVector which) {
    switch (which) {
    case ssK: return K;
    case ssKsd: return Ksd;
    case ssH: return H;
    case ssHsd: return Hsd;
    case ssS: return S;
    case ssSsd: return Ssd;
    case ssPrS: return prS;
    case ssD: return D;
    case ssDsd: return Dsd;
    case ssFS: return FS;
    case ssFSsd: return FSsd;
    case ssPi: return Pi;
    case ssGW: return GW;
    case ssGWsd: return GWsd;
    case ssNGW: return NGW;
    case ssNGWsd: return NGWsd;
    case ssR: return R;
    case ssRsd: return Rsd;
    case ssMeanAllDPrime: return meanAllDPrime;
    case ssMeanAllR2: return meanAllR2;
    case ssAllAdjDPrime: return allAdjDPrime;
    case ssAllAdjR2: return allAdjR2;
    case ssMeanAdjDPrime: return meanAdjDPrime;
    case ssMeanAdjR2: return meanAdjR2;
    case ssFlankDPrime: return flankDPrime;
    case ssFlankR2: return flankR2;
    case ssPairFST: return pairFST;
    case ssPairPi: return pairPi;
    case ssPairDMuSq: return pairDMuSq;
    case ssNumVectors: break;
    }
    return K;
}

// Clears the selection and both unfinished lines, but leaves the vectors, the expected counts and
// the collected notices alone: beginPass handles the first two, take_na_notices the last.
void TSumStat::resetComputationFlags() {
    // Stays -1 until expectPerSample runs at group level, so that 0 groups can be told from no
    // group pass.
    groupPassGroups = -1;
    headerLine.clear();
    statsLine.clear();
    popLevel = groupLevel = atGroupLevel = false;
    headerOverflow = statsOverflow = false;
    headerColumns = statsColumns = 0;
    setAllFlags(false);
}

// Keeps each notice once, in the order of first telling; only an identical text counts as a
// repeat.
void TSumStat::tell_na(const std::string& line) {
    if (std::find(naNotices.begin(), naNotices.end(), line) == naNotices.end())
        naNotices.push_back(line);
}

// One notice per subject: if a kept notice already begins with what, the new one is dropped even
// when its rest differs. The text given as what must therefore be long enough to tell subjects
// apart, since "sample 1" also matches a notice beginning "sample 10".
void TSumStat::tell_first(const std::string& what, const std::string& rest) {
    for (const std::string& told : naNotices)
        if (told.compare(0, what.size(), what) == 0) return;
    tell_na(what + rest);
}

// Counts every call of a kind but tells only the first kAdjustedTold in full; take_na_notices sums
// up the remainder. The wording in others is taken from the first call of the kind, and later ones
// are ignored.
void TSumStat::tell_adjusted(const std::string& kind, const std::string& line,
                             const std::string& others) {
    auto a = std::find_if(adjusted.begin(), adjusted.end(),
                          [&](const Adjusted& x) { return x.kind == kind; });
    if (a == adjusted.end()) a = adjusted.insert(adjusted.end(), Adjusted{kind, others, 0});
    // A project of many samples must not give as many lines.
    if (++a->count <= kAdjustedTold) tell_na(line);
}

// Gathers the places where the same statistic was left out for the same reason, so that they end
// up in one notice. An empty where means the reason holds for the whole run, and that outweighs
// any places listed. Nothing is recorded while passWithoutSamples is set.
void TSumStat::tell_skipped(const std::string& what, const std::string& why,
                            const std::string& where) {
    if (passWithoutSamples) return;
    auto k = std::find_if(skipped.begin(), skipped.end(),
                          [&](const Skipped& x) { return x.what == what && x.why == why; });
    if (k == skipped.end()) k = skipped.insert(skipped.end(), Skipped{what, why, {}});
    if (where.empty())
        k->whole = true;
    else if (std::find(k->where.begin(), k->where.end(), where) == k->where.end())
        k->where.push_back(where);
}

// With a single pass the samples need no name and the result is empty. Handed to tell_skipped as
// where, that empty text marks the cause as holding everywhere.
std::string TSumStat::pass_named(bool groups) const {
    if (groups) return kGroupsPass;
    return twoPasses ? kSamplesPass : "";
}

// Turns the gathered counts and places into sentences, then hands over all notices. The three
// stores are left empty, so a second call returns nothing until something new is told.
std::vector<std::string> TSumStat::take_na_notices() {
    for (const Adjusted& a : adjusted)
        if (a.count > kAdjustedTold)
            tell_na(std::to_string(a.count - kAdjustedTold) + " more samples " + a.others);
    adjusted.clear();
    for (const Skipped& k : skipped) {
        std::string line = k.what;
        // Told of each pass, the cause holds in the whole run.
        auto met = [&k](const char* where) {
            return std::find(k.where.begin(), k.where.end(), where) != k.where.end();
        };
        // Exactly these two places, and no sample beside them, count as the whole run; the notice
        // then names no place.
        const bool everyPass = k.where.size() == 2 && met(kGroupsPass) && met(kSamplesPass);
        if (k.whole || everyPass) {
            tell_na(line + ": " + k.why);
            continue;
        }
        if (!k.where.empty()) line += " for " + k.where.front();
        // Names the first place and counts the rest: two places give "for A and 1 other", three
        // give "for A and 2 others".
        if (k.where.size() > 1)
            line += " and " + std::to_string(k.where.size() - 1) +
                    (k.where.size() == 2 ? " other" : " others");
        tell_na(line + ": " + k.why);
    }
    skipped.clear();
    std::vector<std::string> taken;
    // The swap moves the list out without copying and leaves the member empty in one step.
    taken.swap(naNotices);
    return taken;
}

// Returns 0 whether or not the file opens; a file that cannot be opened shows only as a selection
// with nothing in it. The reset comes before the opening, so the choices of an earlier file never
// remain in that case.
int TSumStat::readDefSSFile(const my_string& fileName) {
    defFileName = fileName;
    resetComputationFlags();
    unknownWords.clear();
    lineNotes.clear();
    longLine = 0;
    nulLine = 0;
    // A pipe or device is never opened: no run may wait for a writer here.
    std::ifstream in;
    if (open_input_file(in, defFileName.str) != 0) return 0;
    // UTF-16 selects nothing (the run names the file); a UTF-8 byte-order
    // mark is set aside.
    TTextLines lines(in, kLongestTextLine);
    std::string text;
    my_string line;
    while (lines.next(text)) {
        const int number = static_cast<int>(lines.number());
        if (lines.cr_between_texts()) lineNotes.cr_inside(number);
        if (lines.too_long()) {
            // Only the first such line is kept, for level_misspelling to name.
            if (longLine == 0) longLine = number;
            // A comment begun in the part held hides no keyword.
            if (text.find('#') == std::string::npos) {
                // Without a '#' in the part held, the text may break off inside a word, so no
                // keyword is taken from it. With one, everything before the comment is complete
                // and the line is read as usual.
                lineNotes.too_long(number);
                continue;
            }
        }
        // A NUL byte ends the text, as it ends a C text.
        line = text.c_str();
        checkForStat(line);
        noteUnknownWords(line, number);
    }
    // Asked for after the loop, when the reader has gone through the whole file.
    nulLine = static_cast<int>(lines.nul_line());
    return 0;
}

namespace {

// Changes a to z only, whatever the locale, and keeps the length. noteUnknownWords relies on that:
// positions found in the upper-case copy are used to cut the word out of the text as written.
std::string upper_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The keyword nearest to a word that holds none; null when none is near.
const char* nearest_keyword(const std::string& word) {
    // Built once, at the first call, since the keyword table never changes.
    static const TNearestWord known(ssdefs_keywords());
    return known.nearest(word);
}

// Whether rest is what follows a stem in a column's name: the sample's
// number ("1"), or two numbers for a pair ("1_2").
bool sample_numbers(const std::string& rest, bool pair) {
    // For a pair, "1_2" is split at the first '_' into "1" and "2". "1_" fails on its empty half
    // and "1_2_3" on the '_' left in the second. The npos test must come first, as npos + 1 wraps
    // round to 0.
    const size_t cut = rest.find('_');
    auto number = [](const std::string& t) {
        return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!pair) return number(rest);
    return cut != std::string::npos && number(rest.substr(0, cut)) && number(rest.substr(cut + 1));
}

// A column written in place of its keyword ("tot_R", "K_1", "FST_1_2"):
// the keyword that writes it, its name set to column; null when the word,
// case aside, is no column's name or stem. A name of the same case first,
// as "Pi_" and "PI_" differ by it alone.
const char* keyword_of_column(const std::string& word, std::string& column) {
    const std::string upper = upper_ascii(word);
    // Two walks of the table, exact case first. With case ignored from the start, "PI_" would meet
    // the earlier entry "Pi_" and be given the keyword ALL_PI in place of PAIRWISE_PI.
    for (const bool sameCase : {true, false})
        for (const Column& c : kColumns) {
            const std::string name = sameCase ? std::string(c.name) : upper_ascii(c.name);
            const std::string& written = sameCase ? word : upper;
            const bool stem = c.kind == perValue || c.kind == pairwise;
            if (written.compare(0, name.size(), name) != 0) continue;
            const std::string rest = written.substr(name.size());
            // A stem may stand alone or with its numbers, so both "K_" and "K_1" are accepted. A
            // single column must match to its end: "tot_R2" is not tot_R.
            if (!rest.empty() && !(stem && sample_numbers(rest, c.kind == pairwise))) continue;
            // A presence column such as FIS has no keyword for its flag, so the search goes on and
            // usually ends in null.
            for (const Keyword& k : kKeywords)
                if (k.flag == c.flag) {
                    // Uses the table's spelling with the number as written: "k_3" is reported as
                    // K_3.
                    column = c.name + rest;
                    return k.word;
                }
        }
    return nullptr;
}

}  // namespace

// Records the words of one line that select nothing. It must agree with checkForStat on what
// selects: both cut the line at '#', ignore case and look for keywords inside words.
void TSumStat::noteUnknownWords(const my_string& line, int number) {
    std::string written(line.str ? line.str : "", line.str ? static_cast<size_t>(line.length) : 0);
    const size_t pound = written.find('#');
    if (pound != std::string::npos) written.erase(pound);
    const std::string upper = upper_ascii(written);
    for (const TWordSpan& span : keyword_file_words(upper)) {
        const std::string word = upper.substr(span.start, span.length);
        // Most words are keywords as written: look for those first, since a
        // search inside each word for each keyword costs a small call dearly.
        bool holdsKeyword = false;
        for (const Keyword& k : kKeywords)
            if (word == k.word) {
                holdsKeyword = true;
                break;
            }
        // A keyword inside a longer word still sets its flag in checkForStat, so such a word must
        // not be reported as selecting nothing.
        for (size_t i = 0; !holdsKeyword && i < sizeof(kKeywords) / sizeof(kKeywords[0]); ++i)
            holdsKeyword = word.find(kKeywords[i].word) != std::string::npos;
        if (holdsKeyword) continue;
        // A word without '_' that is near no keyword is taken for ordinary text and passed over; a
        // misspelled keyword has the underscore or lies near one.
        if (word.find('_') == std::string::npos && nearest_keyword(word) == nullptr) continue;
        bool noted = false;
        // Repeats are found with case ignored, and the first spelling and line number are the ones
        // kept.
        for (const UnknownWord& u : unknownWords)
            if (upper_ascii(u.word) == word) noted = true;
        if (!noted) unknownWords.push_back({written.substr(span.start, span.length), number});
    }
}

// Notes about the lines come first, then at most ten words one by one. With 25 unknown words there
// are ten such notices and a last one that counts 15 more.
std::vector<std::string> TSumStat::unknown_word_notices() const {
    std::vector<std::string> notices = lineNotes.notices("ssdefs.txt");
    const size_t kNamed = 10;
    for (size_t i = 0; i < unknownWords.size() && i < kNamed; ++i) {
        const UnknownWord& u = unknownWords[i];
        std::string n = "\"ssdefs.txt\" line " + std::to_string(u.line) + ": " + excerpt(u.word) +
                        " is no keyword and selects nothing";
        // A column's name is meant for its keyword, not for the nearest
        // spelling ("TOT_R" is near TOT_K, while tot_R is TOT_RANGE's).
        std::string column;
        if (const char* keyword = keyword_of_column(u.word, column))
            n += "; the column " + column + " is written by the keyword " + keyword;
        else if (const char* nearest = nearest_keyword(upper_ascii(u.word)))
            n += std::string("; the nearest keyword is ") + nearest;
        notices.push_back(n);
    }
    if (unknownWords.size() > kNamed)
        notices.push_back("\"ssdefs.txt\": and " + std::to_string(unknownWords.size() - kNamed) +
                          " more words that are no keyword");
    return notices;
}

// Gives the first unknown word whose nearest keyword is one of the two levels, so a run with no
// level can say why. An unread long line is offered only when no such word exists; an empty result
// means neither was found.
std::string TSumStat::level_misspelling() const {
    for (const UnknownWord& u : unknownWords) {
        const char* nearest = nearest_keyword(upper_ascii(u.word));
        if (nearest &&
            (std::strcmp(nearest, "POP_LEVEL") == 0 || std::strcmp(nearest, "GROUP_LEVEL") == 0))
            return "line " + std::to_string(u.line) + ": " + excerpt(u.word) +
                   " is no keyword; the nearest keyword is " + nearest;
    }
    // A level may stand on a line too long to read, comment or not.
    if (longLine != 0)
        return "line " + std::to_string(longLine) + " is longer than " +
               std::to_string(kLongestTextLine) + " characters and was not read";
    return std::string();
}

// Sets flags and never clears one, so the selections of all lines add up. A keyword is found
// anywhere in the line, with no need for separators around it.
void TSumStat::checkForStat(const my_string& line) {
    my_string upper(line);
    upper.to_upper();
    std::string copy(upper.str, static_cast<size_t>(upper.length));
    size_t pound = copy.find('#');
    if (pound != std::string::npos) copy.erase(pound);
    for (const Keyword& k : kKeywords) {
        size_t at = copy.find(k.word);
        if (at == std::string::npos) continue;
        this->*(k.flag) = true;
        if (k.removeAfterMatch) copy.erase(at, std::strlen(k.word));
    }
}

// The larger of the values present and the values promised. With 5 promised and 3 present there
// are 5 columns, and outputStats writes NA in the last two. Because of the promise, a header built
// before the vectors are filled can still have its full width.
int TSumStat::columnsOf(TSumStatVector which) {
    int n = vectorOf(which).count;
    return n > expectedCount[which] ? n : expectedCount[which];
}

// Must count exactly what outputHeader and outputStats write, as passMayFit decides by this number
// before they start.
long long TSumStat::passColumns(TDataType type) {
    long long n = 0;
    for (const Column& c : kColumns) {
        if (!appliesTo(c, type) || !(this->*(c.flag))) continue;
        if (c.kind == perValue) {
            n += columnsOf(c.vector);
        } else if (c.kind == pairwise) {
            // Held in 64 bits because the product is formed before it is halved: 65536 samples
            // give 4294901760, which is past an int.
            const long long samples = samplesOfPairs(columnsOf(c.vector));
            n += samples * (samples - 1) / 2;
        } else {
            ++n;
        }
    }
    return n;
}

// The total grows even when the pass is refused, so the message of writeToFile can give the full
// number of columns. After one overflow each later pass is refused too, or its part would follow a
// gap.
bool TSumStat::passMayFit(const std::string& line, long long columns, long long& total,
                          bool& overflow) {
    total += columns;
    if (overflow) return false;
    // Every column takes two characters at least (a digit and its tab): a
    // pass that cannot fit is refused before a byte of it is built.
    const size_t room = line.size() < lineLimit ? lineLimit - line.size() : 0;
    // With 10 characters of room, 5 columns may still fit and are tried, while 6 are refused. This
    // is only a lower bound; the exact length is checked while the text grows.
    if (static_cast<unsigned long long>(columns) > room / 2) overflow = true;
    return !overflow;
}

// Appends this pass's names to the header, or nothing if they do not fit. The loops must take the
// same order and the same counts as outputStats, or names and values would shift against each
// other.
void TSumStat::outputHeader(TDataType type) {
    if (!passMayFit(headerLine, passColumns(type), headerColumns, headerOverflow)) return;
    const char* prefix = atGroupLevel ? "gr_" : "";
    std::string& text = headerLine;  // built in place: appending stays linear
    // Where this pass begins, so that dropIfOver can take back its part and leave an earlier
    // pass's part in place.
    const size_t start = text.size();
    const auto over = [&] { return text.size() > lineLimit; };
    for (const Column& c : kColumns) {
        if (over()) break;
        if (!appliesTo(c, type) || !(this->*(c.flag))) continue;
        if (c.kind == perValue) {
            int n = columnsOf(c.vector);
            for (int i = 1; i <= n && !over(); ++i) {
                text += prefix;
                text += c.name;
                appendInt(text, i);
                text += '\t';
            }
        } else if (c.kind == pairwise) {
            int n = samplesOfPairs(columnsOf(c.vector));
            // Names run along the rows of the lower triangle: three samples give 2_1, 3_1, 3_2.
            // The pairwise vectors must be filled in this order, because outputStats writes them
            // straight through.
            for (int a = 2; a <= n && !over(); ++a)
                for (int b = 1; b < a && !over(); ++b) {
                    text += prefix;
                    text += c.name;
                    appendInt(text, a);
                    text += '_';
                    appendInt(text, b);
                    text += '\t';
                }
        } else {
            text += prefix;
            text += c.name;
            text += '\t';
        }
    }
    // Added before the length is tested, so the line end counts towards the limit too.
    if (endsLine()) text += '\n';
    dropIfOver(text, start, headerOverflow);
}

// The population pass always ends the line; a group pass ends it only when
// no population pass follows.
bool TSumStat::endsLine() const { return !atGroupLevel || (groupLevel && !popLevel); }

// A line of exactly lineLimit characters is kept. Beyond that, this pass's part is cut off with
// its line end, and the flag makes writeToFile refuse the line; shrinking hands back the memory of
// the long text.
void TSumStat::dropIfOver(std::string& line, size_t start, bool& overflow) {
    if (line.size() <= lineLimit) return;
    overflow = true;
    line.resize(start);
    line.shrink_to_fit();
}

void TSumStat::outputStats(TDataType type) {
    // Must run before the columns are written, since the mean_NGW and sd_NGW columns read the two
    // scalars set here.
    if (type == MICROSAT && NGW.count > 0) {
        // As the summary table gives them; one value keeps the stored s.d.
        const MeanSd ngw = mean_sd(NGW.data, static_cast<std::size_t>(NGW.count));
        meanNGW = ngw.mean;
        if (NGW.count != 1) sdNGW = ngw.sd;
    }
    if (!passMayFit(statsLine, passColumns(type), statsColumns, statsOverflow)) return;
    std::string& text = statsLine;  // built in place: appending stays linear
    const size_t start = text.size();
    const auto over = [&] { return text.size() > lineLimit; };
    for (const Column& c : kColumns) {
        if (over()) break;
        if (!appliesTo(c, type) || !(this->*(c.flag))) continue;
        if (c.kind == perValue || c.kind == pairwise) {
            MY_TArrayAsVector<double>& v = vectorOf(c.vector);
            int n = columnsOf(c.vector);
            if (c.kind == pairwise) {
                // Cuts the count to a whole triangle, as the header does: 5 values give 3 samples
                // and so 3 columns. After the halving the number fits an int again, as it is never
                // above the count it came from.
                int samples = samplesOfPairs(n);
                n = static_cast<int>(static_cast<long long>(samples) * (samples - 1) / 2);
            }
            // Elements past the stored count are never read: they may be left from an earlier
            // pass, so they are written as NA.
            for (int i = 0; i < n && !over(); ++i) appendValue(text, i < v.count ? v[i] : kMissing);
        } else {
            appendValue(text, this->*(c.value));
        }
    }
    if (endsLine()) text += '\n';
    dropIfOver(text, start, statsOverflow);
}

// Tells something only after outputHeader has run, as both tests hold before it. The column count
// also covers a pass that was refused for its length and left no text: it did select columns.
bool TSumStat::selectsNoColumn() const {
    return headerColumns == 0 && headerLine.find('\t') == std::string::npos;
}

// Mode 0 writes the values, 1 the header with the values, 2 the header alone. The result is 1 on
// success and also when no output file is named. A result of 0 comes with a reason in writeError,
// except for a mode outside 0 to 2, which leaves it null.
int TSumStat::writeToFile(int mode) {
    writeError = nullptr;
    writeErrno = 0;
    writeErrorText_.clear();
    if (mode < 0 || mode > 2) return 0;
    if (outputFileName.is_null()) return 1;
    bool header = mode == 1 || mode == 2, values = mode == 0 || mode == 1;
    if ((header && headerOverflow) || (values && statsOverflow)) {
        // When both lines are too long, the message speaks of the header and its column count.
        const bool names = header && headerOverflow;
        writeErrorText_ = std::string("the statistics line is too long and was not written: its ") +
                          (names ? "header" : "value") + " line has " +
                          std::to_string(names ? headerColumns : statsColumns) +
                          " columns, more than fit in the " + std::to_string(lineLimit) +
                          " characters a line may have";
        // Points into the member string, so the text stays valid after the return, until the next
        // call clears it.
        writeError = writeErrorText_.c_str();
        return 0;
    }
    if ((header && !wholeLines(headerLine)) || (values && !wholeLines(statsLine))) {
        writeError = "the statistics line is incomplete and was not written";
        return 0;
    }
    // One write of the header with its line: another run's line never
    // comes between them. A single line goes out without a copy.
    const std::string* text = header ? &headerLine : &statsLine;
    std::string both;
    if (header && values) {
        try {
            both.reserve(headerLine.size() + statsLine.size());
        } catch (const std::length_error&) {
            throw std::bad_alloc();  // past what a 32-bit string can hold
        }
        both += headerLine;
        both += statsLine;
        text = &both;
    }
    const TTableWrite w = write_table(outputFileName.str, text->data(), text->size(), appendToFile);
    writeError = w.why;
    writeErrno = w.error;
    return w.ok ? 1 : 0;
}

// Call it before the expected counts are stated, as it sets them to 0. Resetting the count is
// enough to empty a vector here, since the output goes by count. The two lines are left as they
// are, because the second pass of a run continues them.
void TSumStat::beginPass() {
    // Values of the previous pass must not pass for this one's.
    for (int i = 0; i < ssNumVectors; ++i) {
        expectedCount[i] = 0;
        vectorOf(static_cast<TSumStatVector>(i)).count = 0;
    }
    for (double TSumStat::*s : kPassScalars) this->*s = kMissing;
}

// Replaces an earlier statement, it does not add to it. An index outside the table is ignored and
// a negative number counts as 0.
void TSumStat::expectValues(TSumStatVector which, int n) {
    if (which >= 0 && which < ssNumVectors) expectedCount[which] = n > 0 ? n : 0;
}

// Covers the vectors that hold one value per sample, whatever is selected: a count has no effect
// until the flag and the data type let the column through. At group level the number given is that
// of the groups, and it is remembered.
void TSumStat::expectPerSample(int numSamples) {
    if (atGroupLevel) groupPassGroups = numSamples;
    // The s.d. vectors of S, D and FS never receive values: they have no
    // columns, however their keywords are set.
    for (int i = ssK; i <= ssRsd; ++i) {
        const auto v = static_cast<TSumStatVector>(i);
        if (v == ssSsd || v == ssDsd || v == ssFSsd) continue;
        expectValues(v, numSamples);
    }
    // One linkage-disequilibrium value per sample; the adjacent pairs of
    // ALL_ADJ_* depend on the data and are not stated.
    for (TSumStatVector v :
         {ssMeanAllDPrime, ssMeanAllR2, ssMeanAdjDPrime, ssMeanAdjR2, ssFlankDPrime, ssFlankR2})
        expectValues(v, numSamples);
}

// States pairs, not samples: 4 samples expect 6 values. The product is formed in 64 bits; 65537
// samples make 2147516416 pairs, just past INT_MAX, and are held at that limit.
void TSumStat::expectPairs(TSumStatVector which, int numSamples) {
    long long n = numSamples;
    long long pairs = n > 1 ? n * (n - 1) / 2 : 0;
    // Past INT_MAX pairs the line is refused anyway; the count must not wrap.
    expectValues(which, pairs > INT_MAX ? INT_MAX : static_cast<int>(pairs));
}

// The words in table order. The pointers lead to string literals, so they stay valid after the
// vector is gone.
std::vector<const char*> ssdefs_keywords() {
    std::vector<const char*> words;
    for (const Keyword& k : kKeywords) words.push_back(k.word);
    return words;
}

// Gives the names without sample numbers and without the "gr_" prefix. The letter tells how a name
// is completed: 'v' by one number, 'p' by two, 's' not at all, which takes in the presence
// columns.
std::vector<TSumStatColumnName> sumstat_columns() {
    std::vector<TSumStatColumnName> columns;
    for (const Column& c : kColumns)
        columns.push_back({c.name, c.kind == perValue ? 'v' : c.kind == pairwise ? 'p' : 's'});
    return columns;
}
