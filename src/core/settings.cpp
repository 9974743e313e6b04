#include "core/run_outputs.h"
#include "core/settings.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/escape.h"
#include "core/lineappend.h"
#include "core/messages.h"
#include "core/nearest_word.h"
#include "core/parse.h"
#include "core/profile.h"
#include "core/public.h"
#include "core/resfile.h"
#include "core/tasks.h"
#include "core/core_state.h"
#include "platform/winrt.h"

bool& silentMorvelon = run_record.silentMorvelon;

my_string& settings::input_file = run_record.input_file;
int& settings::num_proj_done = run_record.num_proj_done;
my_string& settings::message = run_record.message;
double& settings::global_work_done = run_record.global_work_done;
double& settings::global_work_to_do = run_record.global_work_to_do;
my_string& settings::gibbs_BatchFilename = run_record.gibbs_BatchFilename;

namespace {

const int kMaxSettingsLines = 2000;
// The longest line read, as the text type holds it; a longer one is named
// and passed over.
const size_t kMaxLineLength = static_cast<size_t>(my_string::max_length) - 1;

// The lines of a settings file, or of its text, in order, each whole,
// without its line feed and without a CR before it.
class SettingsLines {
public:
    explicit SettingsLines(const char* fileName) : buffer_(65536) {
        if (fileName != nullptr) in_.open(fileName, std::ios::in | std::ios::binary);
    }
    // The text is read in place: it must outlive the reading.
    explicit SettingsLines(const std::string& text) : text_(&text) {}
    // False at the end of the file (or when it could not be opened). A line
    // longer than kMaxLineLength is not kept: tooLong is set, line holds its
    // start, and the next call reads the line after it.
    bool next(std::string& line, bool& tooLong) {
        line.clear();
        tooLong = false;
        if (pos_ == end_ && !fill()) return false;
        ++number_;
        for (;;) {
            const char* start = data_ + pos_;
            const size_t left = end_ - pos_;
            const char* lf = static_cast<const char*>(std::memchr(start, '\n', left));
            const size_t n = lf != nullptr ? static_cast<size_t>(lf - start) : left;
            // One byte past the limit is kept, for a CR that may end the line.
            const size_t room = kMaxLineLength + 1 - line.size();
            line.append(start, std::min(n, room));
            if (n > room) tooLong = true;
            pos_ += n;
            if (lf != nullptr) {
                ++pos_;
                break;
            }
            if (!fill()) break;
        }
        if (!tooLong && !line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kMaxLineLength) tooLong = true;
        // Lines are searched only in a block that holds a NUL byte.
        if (nulLine_ == 0 && nulInBlock_ && std::memchr(line.data(), '\0', line.size()) != nullptr)
            nulLine_ = number_;
        return true;
    }
    long long number() const { return number_; }  // of the last line, from 1
    // The first line read that holds a NUL byte; 0 for none.
    long long nul_line() const { return nulLine_; }
    // A UTF-16 file gives no line.
    bool utf16() const { return start_ == textUtf16; }

private:
    bool fill() {
        if (start_ == textUtf16) return false;
        if (text_ != nullptr) {
            // A text is one block, read once.
            if (started_) return false;
            data_ = text_->data();
            end_ = text_->size();
        } else {
            if (!in_.is_open()) return false;
            const std::streamsize got =
                in_.rdbuf()->sgetn(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
            data_ = buffer_.data();
            end_ = got > 0 ? static_cast<size_t>(got) : 0;
        }
        pos_ = 0;
        nulInBlock_ = nulInBlock_ || std::memchr(data_, '\0', end_) != nullptr;
        if (!started_) {
            // A byte-order mark is no part of the first line.
            started_ = true;
            start_ = text_start(data_, end_);
            if (start_ == textUtf16) return false;
            if (start_ == textUtf8Bom) pos_ = 3;
            return end_ > pos_;
        }
        return end_ > 0;
    }

    std::ifstream in_;
    std::vector<char> buffer_;
    const std::string* text_ = nullptr;  // not owned; null when a file is read
    const char* data_ = nullptr;         // the block being read
    size_t pos_ = 0, end_ = 0;
    long long number_ = 0;
    long long nulLine_ = 0;
    bool nulInBlock_ = false;  // a block read so far held a NUL byte
    bool started_ = false;
    TTextStart start_ = textPlain;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A line names a key by the text before its first "=", without the blanks
// around it; its value is all that follows that "=". False when the line
// offers no value: no "=", or nothing after it.
bool split_line(const std::string& line, std::string& key, size_t& valueAt) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq + 1 == line.size()) return false;
    size_t b = 0, e = eq;
    while (b < e && is_blank(line[b])) ++b;
    while (e > b && is_blank(line[e - 1])) --e;
    key.assign(line, b, e - b);
    valueAt = eq + 1;
    return true;
}

// Comment lines ("#" first) and lines with nothing before their "=" name
// no key at all.
bool names_a_key(const std::string& key) { return !key.empty() && key[0] != '#'; }

bool is_comment_line(const std::string& line) {
    size_t b = 0;
    while (b < line.size() && is_blank(line[b])) ++b;
    return b < line.size() && line[b] == '#';
}

// Lines of text that the settings writer writes without "#", blanks
// around them aside.
const char* const kWriterTextLines[] = {
    "DO NOT EDIT THIS FILE BY HAND UNLESS YOU KNOW EXACTLY WHAT YOU",
    "ARE DOING. ERRONEOUS COMPUTATIONS MAY RESULT AS A CONSEQUENCE !!!",
    "for all loci at the same time, as for haplotypes",
    "exact test of popualtion differentiation",
};

// A line without "=" that may be meant as a key line: not blank, no
// comment, no section header ("[...]") and none of the writer's texts.
bool is_text_without_key(const std::string& line) {
    size_t b = 0, e = line.size();
    while (b < e && is_blank(line[b])) ++b;
    while (e > b && is_blank(line[e - 1])) --e;
    if (b == e || line[b] == '#') return false;
    if (line[b] == '[' && line[e - 1] == ']') return false;
    for (const char* text : kWriterTextLines)
        if (line.compare(b, e - b, text) == 0) return false;
    return true;
}

// The key a line without "=" may mean: its text up to a blank or a ":".
std::string first_word(const std::string& line) {
    size_t b = 0;
    while (b < line.size() && is_blank(line[b])) ++b;
    size_t e = b;
    while (e < line.size() && !is_blank(line[e]) && line[e] != ':') ++e;
    return line.substr(b, std::min<size_t>(e - b, 64));
}

// The first line among the first 2000 that names the key and offers a
// value; hands the value to sink.
template <typename Sink>
bool lookup_key(const char* key, const char* fileName, Sink sink) {
    if (key == nullptr || *key == '\0') return false;
    SettingsLines lines(fileName);
    std::string line, named;
    bool tooLong;
    size_t at;
    while (lines.next(line, tooLong) && lines.number() <= kMaxSettingsLines) {
        if (tooLong || !split_line(line, named, at) || named != key) continue;
        sink(line.data() + at, line.size() - at);
        return true;
    }
    return false;
}

// How a message shows a key or value from the file: at most 64 bytes,
// escaped, "..." after a cut one.
std::string shown_text(const std::string& text) {
    const size_t kShown = 64;
    if (text.size() <= kShown) return escaped_text(text);
    return escaped_text(text.data(), kShown) + "...";
}

// "line 5", "lines 5 and 9", "lines 5, 7 and 9"; past six lines, the first
// five and how many more.
template <typename Number>
std::string line_list(const std::vector<Number>& lines) {
    const size_t kListed = 5;
    std::string text = lines.size() == 1 ? "line " : "lines ";
    if (lines.size() > kListed + 1) {
        for (size_t i = 0; i < kListed; ++i) text += std::to_string(lines[i]) + ", ";
        return text + "and " + std::to_string(lines.size() - kListed) + " more";
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += i + 1 == lines.size() ? " and " : ", ";
        text += std::to_string(lines[i]);
    }
    return text;
}

enum KeyKind { K_INT, K_REAL, K_FLAG, K_TEXT };

struct KeyEntry {
    const char* key;
    KeyKind kind;
    int settings::*ip;
    double settings::*dp;
    bool settings::*bp;
};

#define KI(name) \
    { #name, K_INT, &settings::name, nullptr, nullptr }
#define KR(name) \
    { #name, K_REAL, nullptr, &settings::name, nullptr }
#define KF(name) \
    { #name, K_FLAG, nullptr, nullptr, &settings::name }

// Lookup order of the reader; the first 107 entries always store a value.
const KeyEntry kKeys[] = {
    KI(TaskNumber),
    KI(XMLOutput),
    KI(zentrock64),
    KR(DeletionWeight),
    KR(TransitionWeight),
    KR(TranversionWeight),
    KI(ComputeSumStatsWithinGroups),
    KI(InferHaplotypeDefinitionFromDistanceMatrix),
    KI(EliminateRedondHaplodefs),
    KR(AllowedLevelOfMissingData),
    KI(GameticPhaseIsKnown),
    KI(HardyWeinbergTestType),
    KI(MakeHWExactTest),
    KI(MarkovChainStepsHW),
    KI(MarkovChainDememorisationStepsHW),
    KR(PrecisionOnPValueHW),
    KI(SignificanceLevelHW),
    KI(TypeOfTestHW),
    KI(LinkageDisequilibriumTestType),
    KI(MakeExactTestLD),
    KI(MarkovChainStepsLD),
    KI(MarkovChainDememorisationStepsLD),
    KR(PrecisionOnPValueLD),
    KR(SignificanceLevelLD),
    KI(PrintFlagHistogramLD),
    KI(InitialCondEMLD),
    KI(ComputeDvalues),
    KI(ComputeStandardDiversityIndices),
    KF(ComputeAllAlleleFreqs),
    KF(ComputeMissDataFreq),
    KI(DistanceMethod),
    KR(GammaAValue),
    KI(PrintHaplDistMat),
    KI(ComputeTheta),
    KI(PrintPopDistMat),
    KI(ComputePopSFS),
    KI(ComputeJointSFS),
    KI(ComputeMultiSFS),
    KI(NumBootSFS),
    KI(MismatchDistanceMethod),
    KF(MismatchDemogExp),
    KF(MismatchSpatialExp),
    KI(MismatchSpatialExpNumParams),
    KR(MismatchGammaAValue),
    KI(NumBootExpDem),
    KI(InitialConditionsEM),
    KI(MaximumNumOfIterationsEM),
    KI(RecessiveAllelesEM),
    KI(CompactHaplotypeDataBaseEM),
    KI(NumBootstrapReplicatesEM),
    KI(NumInitCondBootstrapEM),
    KI(ComputeAllSubHaplotypesEM),
    KI(ComputeAllHaplotypesEM),
    KI(ComputeAllAllelesEM),
    KR(EpsilonValue),
    KR(FrequencyThreshold),
    KI(ComputeConventionalFST),
    KI(IncludeIndividualLevel),
    KI(HaplAMOVA),
    KI(LocByLocAMOVA),
    KI(PopSpecificFST),
    KI(PopSpecificFIS),
    KI(ComputeDistanceMatrixAMOVA),
    KI(DistanceMethodAMOVA),
    KR(GammaAValueAMOVA),
    KI(PrintDistanceMatrix),
    KI(TestSignificancePairewiseFST),
    KI(NumPermutationsFST),
    KI(ComputePairwiseFST),
    KI(ComputeDeltaMuSqr),
    KR(FSTSignifLevel),
    KI(TestSignificanceAMOVA),
    KI(NumPermutationsAMOVA),
    KI(NumPermutPopDiff),
    KI(NumDememoPopDiff),
    KR(PrecProbPopDiff),
    KI(PrintHistoPopDiff),
    KR(SignLevelPopDiff),
    KI(DetectSelectedLoci),
    KI(UseHierarchicalIslandModel),
    KI(NumberOfGroupsForFDist2),
    KI(NumberOfDemesForFDist2),
    KI(NumberOfSimsForFDist2),
    KI(UseSimFileForFDist2),
    {"SimFileNameForFDist2", K_TEXT, nullptr, nullptr, nullptr},
    KR(TargetHetLowBound),
    KR(TargetHetHighBound),
    KR(MinDafFreq),
    KI(IterativeProcForFDist2),
    KI(EwensWattersonHomozygosityTest),
    KI(NumIterationsNeutralityTests),
    KI(NumSimulFuTest),
    KI(NumPermMantel),
    KI(IsFontKnown),
    KI(NbFrontSegments),
    KR(SegmentLength),
    KI(NumOfGroups),
    KI(DiffusionMode),
    KI(NbFrontPerm),
    KI(PrintFstVals),
    KI(PrintConcestryCoeff),
    KI(PrintSlatkinsDist),
    KI(PrintMissIntermatchs),
    KI(UnequalPopSizeDiv),
    KI(PrintMinSpannNetworkPop),
    KI(PrintMinSpannNetworkGlob),
    KI(KeepNullDistrib),
    // From here on a key that is not found leaves its field alone.
    {"EMEstimHaplFreqs", K_INT, &settings::ComputeAllHaplotypesEM, nullptr, nullptr},
    KI(EMEstimateInbreedingCoeff),
    KR(EMInbreedingFixedVal),
    KI(EMUseZipper),
    KI(EMWinSize),
    KI(EMLociRandOrder),
    KI(EMInbreedingEachLocus),
    KI(EMCheckPhenRedundancy),
    KI(EMCompGamPhaseForAllInitConds),
    KI(EMNumZipRandOrders),
    KI(GibbsInferGamPhase),
    KI(GibbsBurnIn),
    KI(GibbsSamplingInterval),
    KI(GibbsNumSamples),
    KR(GibbsAlphaInitValue),
    KR(GibbsEpsilonValue),
    KR(GibbsGamma),
    KI(GibbsHetSiteInfluenceZone),
    KR(GibbsPercentageOfRecSteps),
    KI(GibbsOutputGamPhase),
};

#undef KI
#undef KR
#undef KF

const int kAlwaysStored = 107;

// Keys of the first 107 whose usual value is not 0 and that reach the
// statistics line: a key left out reads 0, which changes the values of the
// analyses below. The others feed the result document alone (XMLOutput,
// FrequencyThreshold, the significance levels), or the tests' P values and
// fits, which the line does not hold; their 0 is told there.
struct LineKey {
    const char* key;
    int tasks;       // TaskNumber bits whose columns the key changes
    bool dnaOnly;    // only for DNA data
    bool dnaOrRflp;  // for DNA and RFLP data
};

const int kDistanceTasks = kTaskMolecularDiversity | kTaskTajima | kTaskFuFs | kTaskAmovaEngine;

const LineKey kLineKeys[] = {
    // Every difference between two sequences, S and pi, is weighed.
    {"DeletionWeight", kTaskStandardIndices | kDistanceTasks, true, false},
    {"TransitionWeight", kTaskStandardIndices | kDistanceTasks, true, false},
    {"TranversionWeight", kTaskStandardIndices | kDistanceTasks, true, false},
    // The usable sites: of S for DNA and RFLP, of the distances for all.
    {"AllowedLevelOfMissingData", kTaskStandardIndices | kTaskLinkage, false, true},
    {"AllowedLevelOfMissingData", kDistanceTasks, false, false},
};

// Keys that count permutations, chain steps, simulations, replicates, runs
// or iterations: a negative count is refused.
bool is_count(const KeyEntry& k) {
    static int settings::*const kCounts[] = {
        &settings::MarkovChainStepsHW,
        &settings::MarkovChainDememorisationStepsHW,
        &settings::MarkovChainStepsLD,
        &settings::MarkovChainDememorisationStepsLD,
        &settings::InitialCondEMLD,
        &settings::NumBootSFS,
        &settings::NumBootExpDem,
        &settings::InitialConditionsEM,
        &settings::MaximumNumOfIterationsEM,
        &settings::NumBootstrapReplicatesEM,
        &settings::NumInitCondBootstrapEM,
        &settings::NumPermutationsFST,
        &settings::NumPermutationsAMOVA,
        &settings::NumPermutPopDiff,
        &settings::NumDememoPopDiff,
        &settings::NumberOfGroupsForFDist2,
        &settings::NumberOfDemesForFDist2,
        &settings::NumberOfSimsForFDist2,
        &settings::NumIterationsNeutralityTests,
        &settings::NumSimulFuTest,
        &settings::NumPermMantel,
        &settings::EMNumZipRandOrders,
        &settings::GibbsBurnIn,
        &settings::GibbsSamplingInterval,
        &settings::GibbsNumSamples,
    };
    if (k.kind != K_INT) return false;
    for (int settings::*field : kCounts)
        if (k.ip == field) return true;
    return false;
}

// Real keys whose values mean something only within a range: a value
// outside it is refused.
struct KeyRange {
    double settings::*field;
    double low, high;  // bounds, both allowed
    const char* what;  // as the refusal names the range
};

const KeyRange* range_of(const KeyEntry& k) {
    static const double kAny = HUGE_VAL;
    static const KeyRange kRanges[] = {
        {&settings::DeletionWeight, 0.0, kAny, "a weight: 0 or more"},
        {&settings::TransitionWeight, 0.0, kAny, "a weight: 0 or more"},
        {&settings::TranversionWeight, 0.0, kAny, "a weight: 0 or more"},
        {&settings::AllowedLevelOfMissingData, 0.0, 1.0, "a proportion: 0 to 1"},
        {&settings::SignificanceLevelLD, 0.0, 1.0, "a p-value: 0 to 1"},
        {&settings::GammaAValue, 0.0, kAny, "a gamma shape: 0 (equal rates) or more"},
        {&settings::MismatchGammaAValue, 0.0, kAny, "a gamma shape: 0 (equal rates) or more"},
        {&settings::FrequencyThreshold, 0.0, 1.0, "a frequency: 0 to 1"},
        {&settings::GammaAValueAMOVA, 0.0, kAny, "a gamma shape: 0 (equal rates) or more"},
        {&settings::FSTSignifLevel, 0.0, 1.0, "a p-value: 0 to 1"},
        {&settings::SignLevelPopDiff, 0.0, 1.0, "a p-value: 0 to 1"},
        {&settings::TargetHetLowBound, 0.0, 1.0, "a heterozygosity: 0 to 1"},
        {&settings::TargetHetHighBound, 0.0, 1.0, "a heterozygosity: 0 to 1"},
        {&settings::MinDafFreq, 0.0, 1.0, "a frequency: 0 to 1"},
        {&settings::GibbsPercentageOfRecSteps, 0.0, 1.0, "a proportion: 0 to 1"},
    };
    if (k.kind != K_REAL) return nullptr;
    for (const KeyRange& r : kRanges)
        if (r.field == k.dp) return &r;
    return nullptr;
}

// Whether the digits of [first, last), read as the lenient reading reads
// them (right to left, each '-' negating what lies to its right), make a
// whole number within the int range: that reading would wrap past it.
bool digits_fit(const char* first, const char* last) {
    const long long kBigPlace = 10000000000000000LL;  // 10^16
    long long sum = 0, place = 1;
    bool big = false;  // places past 10^16: a digit other than 0 there passes
    for (const char* p = last; p != first;) {
        const char c = *--p;
        if (c >= '0' && c <= '9') {
            if (c != '0') {
                if (big) return false;
                sum += (c - '0') * place;
            }
            if (place >= kBigPlace)
                big = true;
            else
                place *= 10;
        } else if (c == '-') {
            sum = -sum;
        }
    }
    return sum >= INT_MIN && sum <= INT_MAX;
}

// Whether the lenient reading of a text that is not a number reads it
// without wrapping: a whole-number key reads all its digits as one number;
// a real key the digits before the first '.', those after it up to a 'd'
// or 'e', and those after that, each as one.
bool lenient_reading_fits(const KeyEntry& k, const char* text) {
    const char* end = text + std::strlen(text);
    if (k.kind != K_REAL) return digits_fit(text, end);
    const char* p = *text == '-' ? text + 1 : text;
    const char* dot = static_cast<const char*>(std::memchr(p, '.', static_cast<size_t>(end - p)));
    if (dot == nullptr) return digits_fit(p, end);
    const char* frac = dot + 1;
    const char* fracEnd = frac;
    while (fracEnd != end && *fracEnd != 'd' && *fracEnd != 'e') ++fracEnd;
    return digits_fit(p, dot) && digits_fit(frac, fracEnd) && digits_fit(fracEnd, end);
}

// The shortest text that reads back as v.
std::string shortest(double v) {
    char text[32];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    return text;
}

// Logs the detail on its own line, then the report from the reader.
void note_value(ErrorType kind, const std::string& detail) {
    *_AOS_ << "\t" << detail << std::endl;
    E.error(kind, "settings::read_settings()", kMsgInvalidKeywordValue);
}

// Checks a key's value text as read_settings found it; true when it logged a
// report. A text that is not a number keeps the lenient reading, with a
// WARNING naming the key, the text and the value used. A number the key
// cannot hold is refused with an ERROR: past the double range, or for a
// whole-number key a number that is not whole, beyond the int range or, for
// a count, negative; a text whose digits the lenient reading would wrap; a
// real outside the range of its key. found is then cleared, so that the key
// reads as one the file does not give. Quiet, it logs nothing and only
// decides.
bool check_value(const KeyEntry& k, std::string& text, bool& found, bool quiet = false) {
    if (!found || k.kind == K_TEXT) return false;
    DecimalText d = read_decimal(text.c_str());
    // A NUL ends the text that the conversions see: what follows it is
    // not read.
    if (text.find('\0') != std::string::npos) d.number = d.blank = false;
    if (d.blank) return false;
    const std::string shown = std::string(k.key) + "=\"" + shown_text(text) + "\"";
    const KeyRange* range = range_of(k);
    bool warned = false;
    std::string refusal;
    if (!d.number && !lenient_reading_fits(k, text.c_str())) {
        refusal = k.kind == K_REAL ? " is not a number, and its digits before or after the \".\" "
                                     "or the exponent pass the whole numbers a setting holds "
                                     "(-2147483648 to 2147483647)"
                                   : " is not a number, and its digits pass the whole numbers a "
                                     "setting holds (-2147483648 to 2147483647)";
    } else if (!d.number) {
        // Read as it always was: the digits in place, whatever stands around.
        const int value = k.kind == K_REAL ? 0 : lenient_atoi(text.c_str());
        const double real = k.kind == K_REAL ? lenient_atof(text.c_str()) : 0.0;
        if (!quiet)
            note_value(WARNING, shown + " is not a number; the value used is " +
                                    (k.kind == K_REAL ? shortest(real) : std::to_string(value)));
        warned = true;
        if (value < 0 && is_count(k)) refusal = " is a negative count";
        if (range != nullptr && !(real >= range->low && real <= range->high))
            refusal = std::string(" is outside the values of the key (") + range->what + ")";
    } else if (k.kind == K_REAL) {
        if (d.overflow)
            refusal = " is beyond the real numbers a setting holds (sizes up to about 1.8e308)";
        else if (range != nullptr && !(d.value >= range->low && d.value <= range->high))
            refusal = std::string(" is outside the values of the key (") + range->what + ")";
        else
            return false;
    } else if (!d.whole) {
        refusal = " is not a whole number";
    } else if (d.value < INT_MIN || d.value > INT_MAX) {
        refusal = " is beyond the whole numbers a setting holds (-2147483648 to 2147483647)";
    } else if (d.value < 0 && is_count(k)) {
        refusal = " is a negative count";
    }
    if (refusal.empty()) return warned;
    if (!quiet)
        note_value(ERROR,
                   shown + refusal + "; refused, the key is read as one the file does not give");
    text.clear();
    found = false;
    return true;
}

// A line that offers a value under a key that no analysis knows, or under
// any key past the lines read.
struct KeyOnLine {
    std::string key;    // as written, cut at 64 bytes
    std::string shown;  // as messages show it
    long long line;     // from 1
};

const size_t kReported = 20;  // lines of each kind that the log details

// Notes a key that no analysis knows; a key already noted is noted once.
void note_unknown_key(const std::string& key, int lineNumber, std::vector<KeyOnLine>& unknown) {
    const std::string shown = shown_text(key);
    for (const KeyOnLine& u : unknown)
        if (u.shown == shown) return;
    unknown.push_back({key.substr(0, 64), shown, lineNumber});
}

}  // namespace

// What a settings file gives, line by line: for each key of the table (in
// the reader's lookup order) the value of the first line among the first
// 2000 that names it and offers a value, and the lines passed over.
struct SettingsScan {
    static const int count = static_cast<int>(sizeof(kKeys) / sizeof(kKeys[0]));
    std::string values[count];
    bool found[count] = {};
    int firstLine[count] = {};
    std::vector<int> again[count];
    std::vector<KeyOnLine> unknown, pastLastLine;
    long long pastCount = 0;
    std::vector<long long> tooLong;
    std::vector<KeyOnLine> withoutEquals;
    bool utf16 = false;
    long long nulLine = 0;  // the first line holding a NUL byte; 0 for none
};

namespace {

// The one reading of settings lines: read_settings and the lookup of a
// value in a settings text both take what it finds. Given `only` (indices
// in kKeys), the lines of other keys and those passed over are not noted:
// a key's value depends on the lines that name it alone.
void scan_settings(SettingsLines& lines, SettingsScan& scan,
                   const std::vector<int>* only = nullptr) {
    // The index of each key in kKeys, where every key is looked for.
    std::unordered_map<std::string, int> index;
    if (only == nullptr)
        for (int i = 0; i < SettingsScan::count; ++i) index.emplace(kKeys[i].key, i);
    std::string line, key;
    bool cut;
    size_t at;
    while (lines.next(line, cut)) {
        const long long n = lines.number();
        if (cut) {
            if (only == nullptr && !is_comment_line(line)) scan.tooLong.push_back(n);
            continue;
        }
        if (only != nullptr) {
            if (n > kMaxSettingsLines) break;
            // A line names a key only if its first character other than a
            // blank is the key's first.
            const size_t first = line.find_first_not_of(" \t\r");
            if (first == std::string::npos) continue;
            bool may = false;
            for (int k : *only) may = may || (k >= 0 && line[first] == kKeys[k].key[0]);
            if (!may) continue;
        }
        if (line.find('=') == std::string::npos) {
            if (only == nullptr && n <= kMaxSettingsLines && is_text_without_key(line))
                scan.withoutEquals.push_back({first_word(line), shown_text(line), n});
            continue;
        }
        if (!split_line(line, key, at) || !names_a_key(key)) continue;
        if (n > kMaxSettingsLines) {
            if (++scan.pastCount <= static_cast<long long>(kReported))
                scan.pastLastLine.push_back({key.substr(0, 64), shown_text(key), n});
            continue;
        }
        const int lineNumber = static_cast<int>(n);
        int i = -1;
        if (only != nullptr) {
            for (int k : *only)
                if (k >= 0 && key == kKeys[k].key) i = k;
            if (i < 0) continue;
        } else {
            const auto known = index.find(key);
            if (known == index.end()) {
                note_unknown_key(key, lineNumber, scan.unknown);
                continue;
            }
            i = known->second;
        }
        std::string value(line, at);
        if (kKeys[i].kind != K_TEXT) {
            // A number's comment is set aside; a value of blanks only is none.
            const size_t comment = value.find('#');
            if (comment != std::string::npos) {
                value.erase(comment);
                value.erase(value.find_last_not_of(" \t") + 1);
            }
            if (value.find_first_not_of(" \t") == std::string::npos) continue;
        }
        if (scan.found[i]) {
            scan.again[i].push_back(lineNumber);
            continue;
        }
        scan.values[i] = std::move(value);
        scan.found[i] = true;
        scan.firstLine[i] = lineNumber;
        // Later lines cannot change what the first ones gave.
        if (only != nullptr &&
            std::all_of(only->begin(), only->end(), [&](int k) { return k < 0 || scan.found[k]; }))
            break;
    }
    scan.utf16 = lines.utf16();
    scan.nulLine = lines.nul_line();
}

const char* const kReader = "settings::read_settings()";

// Logs a WARNING for each key that no analysis reads, naming the known key
// near it, if any. A file that is no settings file at all could name
// thousands: past the first 20, one line counts the others. Adds the keys,
// all of them, to `named`.
void report_unknown_keys(const std::vector<KeyOnLine>& unknown, std::vector<std::string>& named) {
    size_t n = 0;
    for (const KeyOnLine& u : unknown) {
        named.push_back(u.shown);
        if (++n > kReported) continue;
        const char* nearest = nearest_settings_key(u.key);
        *_AOS_ << "\t" << u.shown << " (line " << u.line << ") is a key that no analysis reads";
        if (nearest != nullptr) *_AOS_ << "; the nearest key is " << nearest;
        *_AOS_ << std::endl;
        E.error(WARNING, kReader, kMsgUnknownSettingsKeyword);
    }
    if (n > kReported)
        *_AOS_ << "\t... and " << n - kReported << " more keys that no analysis reads" << std::endl;
}

// Lines that the reader passes over although they may hold a key: lines
// too long to hold, and key lines past the lines read (the first 20 of
// `pastCount` kept in `past`). One WARNING each, up to 20 of each kind; one
// name for each kind.
void report_lines_not_read(const std::vector<long long>& tooLong,
                           const std::vector<KeyOnLine>& past, long long pastCount,
                           std::vector<std::string>& named) {
    for (size_t n = 0; n < tooLong.size() && n < kReported; ++n) {
        *_AOS_ << "\tline " << tooLong[n] << " is longer than " << kMaxLineLength
               << " characters, the most a settings line may hold: it is not read" << std::endl;
        E.error(WARNING, kReader, kMsgSettingsLineNotRead);
    }
    if (tooLong.size() > kReported)
        *_AOS_ << "\t... and " << tooLong.size() - kReported << " more lines too long to read"
               << std::endl;
    if (!tooLong.empty()) named.push_back(line_list(tooLong) + " (too long)");

    const std::string last = std::to_string(kMaxSettingsLines);
    for (const KeyOnLine& k : past) {
        *_AOS_ << "\t" << k.shown << " (line " << k.line << ") is past line " << last
               << ", the last line read: it is not read" << std::endl;
        E.error(WARNING, kReader, kMsgSettingsLineNotRead);
    }
    const long long more = pastCount - static_cast<long long>(past.size());
    if (more > 0)
        *_AOS_ << "\t... and " << more << " more keys past line " << last << ", not read"
               << std::endl;
    if (pastCount == 1)
        named.push_back(past[0].shown + " (line " + std::to_string(past[0].line) + ", past line " +
                        last + ")");
    else if (pastCount > 1)
        named.push_back(past[0].shown + " (line " + std::to_string(past[0].line) + ") and " +
                        std::to_string(pastCount - 1) +
                        (pastCount == 2 ? " more key" : " more keys") + " past line " + last);
}

// Lines without "=" that may be meant as key lines: one WARNING each, up to
// 20, naming the key nearest to their first word; one name for all.
void report_lines_without_equals(const std::vector<KeyOnLine>& lines,
                                 std::vector<std::string>& named) {
    std::vector<long long> numbers;
    for (const KeyOnLine& l : lines) {
        numbers.push_back(l.line);
        if (numbers.size() > kReported) continue;
        const char* nearest = nearest_settings_key(l.key);
        *_AOS_ << "\tline " << l.line << " \"" << l.shown << "\" has no \"=\": it gives no value";
        if (nearest != nullptr) *_AOS_ << "; the nearest key is " << nearest;
        *_AOS_ << std::endl;
        E.error(WARNING, kReader, kMsgSettingsLineNotRead);
    }
    if (lines.size() > kReported)
        *_AOS_ << "\t... and " << lines.size() - kReported << " more lines without \"=\""
               << std::endl;
    if (!numbers.empty()) named.push_back(line_list(numbers) + " (no \"=\")");
}

}  // namespace

const char* nearest_settings_key(const std::string& written) {
    static const TNearestWord known(settings_keys());
    return known.nearest(written);
}

std::vector<const char*> settings_keys() {
    std::vector<const char*> keys;
    for (const KeyEntry& k : kKeys) keys.push_back(k.key);
    return keys;
}

namespace {

// The index of key in the table; -1 for none.
int key_index(const char* key) {
    int i = SettingsScan::count;
    // The first letters tell most keys apart without a call.
    while (--i >= 0 &&
           (key == nullptr || key[0] != kKeys[i].key[0] || std::strcmp(key, kKeys[i].key) != 0)) {
    }
    return i;
}

// The value text that read_settings keeps for key i of a scan.
std::string kept_text(const SettingsScan& scan, int i) {
    if (i < 0) return std::string();
    std::string value = scan.values[i];
    bool found = scan.found[i];
    check_value(kKeys[i], value, found, true);
    // Stored as a C text: a NUL ends it.
    return found ? std::string(value.c_str()) : std::string();
}

}  // namespace

SettingsReading::SettingsReading() : scan_(new SettingsScan) {}

SettingsReading::SettingsReading(const std::string& text) : SettingsReading() {
    SettingsLines lines(text);
    scan_settings(lines, *scan_);
}

std::unique_ptr<SettingsReading> SettingsReading::of_file(const char* path) {
    std::unique_ptr<SettingsReading> reading(new SettingsReading);
    SettingsLines lines(path);
    scan_settings(lines, *reading->scan_);
    return reading;
}

SettingsReading::~SettingsReading() = default;

std::string SettingsReading::kept_value(const char* key) const {
    return kept_text(*scan_, key_index(key));
}

std::vector<std::string> settings_text_values(const std::string& text,
                                              const std::vector<const char*>& keys) {
    std::vector<int> only;
    for (const char* key : keys) only.push_back(key_index(key));
    SettingsLines lines(text);
    std::unique_ptr<SettingsScan> read(new SettingsScan);
    scan_settings(lines, *read, &only);
    std::vector<std::string> kept;
    for (const int i : only) kept.push_back(kept_text(*read, i));
    return kept;
}

int GetPrivateProfileString(const char* /*section*/, const char* key, const char* /*defaultValue*/,
                            char* out, const int& size, const char* fileName) {
    if (out == nullptr || size <= 0) return 0;
    out[0] = '\0';
    return lookup_key(key, fileName,
                      [&](const char* v, size_t n) {
                          n = std::min(n, static_cast<size_t>(size) - 1);
                          std::memcpy(out, v, n);
                          out[n] = '\0';
                      })
               ? 1
               : 0;
}

int GetPrivateProfileString(const char* /*section*/, const char* key, const char* /*defaultValue*/,
                            my_string& out, const int& /*size*/, const char* fileName) {
    out = "";
    return lookup_key(key, fileName,
                      [&](const char* v, size_t n) {
                          std::string value(v, n);
                          out = value.c_str();
                      })
               ? 1
               : 0;
}

settings::settings()
    : CancelRun(0),
      ResultsStream(nullptr),
      GenotypicData(0),
      GameticPhase(0),
      HardyWeinbergTestType(0),
      MakeHWExactTest(0),
      MarkovChainStepsHW(1000000),
      MarkovChainDememorisationStepsHW(100000),
      HWPValue(1.0),
      PrecisionOnPValueHW(0.0),
      SignificanceLevelHW(2),
      TypeOfTestHW(0),
      LinkageDisequilibriumTestType(0),
      LDTestDone(1),
      MakeExactTestLD(0),
      MarkovChainStepsLD(100000),
      MarkovChainDememorisationStepsLD(1000),
      LDPValue(1.0),
      PrecisionOnPValueLD(0.0),
      SignificanceLevelLD(0.05),
      PrintFlagHistogramLD(0),
      InitialCondEMLD(2),
      ComputeDvalues(0),
      ComputeStandardDiversityIndices(0),
      DistanceMethod(0),
      GammaAValue(0.0),
      ComputeTheta(0),
      ComputeAllAlleleFreqs(false),
      ComputeMissDataFreq(false),
      MismatchDistanceMethod(0),
      MismatchGammaAValue(0.0),
      NumBootExpDem(100),
      MismatchDemogExp(false),
      MismatchSpatialExp(false),
      MismatchSpatialExpNumParams(0),
      PrintHaplDistMat(0),
      PrintPopDistMat(0),
      InitialConditionsEM(50),
      MaximumNumOfIterationsEM(1000),
      RecessiveAllelesEM(0),
      CompactHaplotypeDataBaseEM(0),
      NumBootstrapReplicatesEM(0),
      NumInitCondBootstrapEM(10),
      InferGameticPhase(1),
      ComputeAllSubHaplotypesEM(0),
      EpsilonValue(1e-7),
      FrequencyThreshold(1e-5),
      PrintResults(1),
      CurrentSamples(nullptr),
      CurrentStructure(nullptr),
      CurrentDistanceMatrix(nullptr),
      CurrentHaplotypeList(nullptr),
      LDFile(kLinkageFile),
      ComputeConventionalFST(0),
      IncludeIndividualLevel(0),
      ComputeDistanceMatrixAMOVA(1),
      DistanceMethodAMOVA(0),
      GammaAValueAMOVA(0.0),
      PrintDistanceMatrix(0),
      PrintMinSpannNetworkPop(0),
      PrintMinSpannNetworkGlob(0),
      TestSignificancePairewiseFST(0),
      NumPermutationsFST(100),
      ComputePairwiseFST(0),
      ComputeDeltaMuSqr(0),
      FSTSignifLevel(0.05),
      NumPermMantel(1000),
      PrintFstVals(0),
      PrintConcestryCoeff(0),
      PrintSlatkinsDist(0),
      PrintMissIntermatchs(0),
      UnequalPopSizeDiv(0),
      TestSignificanceAMOVA(0),
      NumPermutationsAMOVA(1000),
      KeepNullDistrib(0),
      LocByLocAMOVA(0),
      HaplAMOVA(0),
      PopSpecificFST(0),
      PopSpecificFIS(0),
      NumPermutPopDiff(100000),
      NumDememoPopDiff(10000),
      PrecProbPopDiff(0.0),
      SignLevelPopDiff(0.05),
      PrintHistoPopDiff(1),
      DetectSelectedLoci(0),
      UseHierarchicalIslandModel(0),
      NumberOfDemesForFDist2(100),
      NumberOfGroupsForFDist2(10),
      NumberOfSimsForFDist2(20000),
      UseSimFileForFDist2(0),
      TargetHetLowBound(0.0),
      TargetHetHighBound(1.0),
      MinDafFreq(0.0),
      IterativeProcForFDist2(0),
      EwensWattersonHomozygosityTest(0),
      NumIterationsNeutralityTests(1000),
      NumSimulFuTest(1000),
      IsFontKnown(0),
      NbFrontSegments(0),
      SegmentLength(0.0),
      NumOfGroups(1),
      DiffusionMode(2),
      NbFrontPerm(0),
      ComputeAllHaplotypesEM(0),
      ComputeAllAllelesEM(0),
      EMEstimateInbreedingCoeff(0),
      EMInbreedingFixedVal(0.0),
      EMUseZipper(0),
      EMWinSize(1),
      EMLociRandOrder(0),
      EMInbreedingEachLocus(0),
      EMCheckPhenRedundancy(0),
      EMCompGamPhaseForAllInitConds(0),
      EMNumZipRandOrders(0),
      ComputePopSFS(0),
      ComputeJointSFS(0),
      ComputeMultiSFS(0),
      NumBootSFS(0),
      MultiAllelicSiteCount(0),
      GibbsInferGamPhase(0),
      GibbsOutputGamPhase(0),
      GibbsPhaseStreams(nullptr),
      GibbsPhaseFileNames(nullptr),
      GibbsBurnIn(100000),
      GibbsSamplingInterval(500),
      GibbsNumSamples(2000),
      GibbsAlphaInitValue(0.01),
      GibbsWinSize(0),
      GibbsEpsilonValue(0.01),
      GibbsGamma(0.0),
      GibbsHetSiteInfluenceZone(5),
      GibbsPercentageOfRecSteps(0.0),
      TaskNumber(0),
      AlleleDB(nullptr),
      DeletionWeight(1.0),
      TransitionWeight(1.0),
      TranversionWeight(1.0),
      AllowedLevelOfMissingData(0.05),
      GameticPhaseIsKnown(0),
      AppendResultFiles(1),
      XMLOutput(1),
      zentrock64(1),
      ComputeSumStatsWithinGroups(0),
      InferHaplotypeDefinitionFromDistanceMatrix(0),
      EliminateRedondHaplodefs(0),
      DetectingSelectedLoci(false) {}

settings::~settings() {
    // Released whatever GibbsOutputGamPhase holds now: a later read of the
    // settings file may have cleared it after the arrays were made.
    delete[] GibbsPhaseStreams;
    delete[] GibbsPhaseFileNames;
    GibbsPhaseStreams = nullptr;
    GibbsPhaseFileNames = nullptr;
}

void settings::read_settings(my_string& fileName) {
    read_settings(fileName, *SettingsReading::of_file(fileName.str));
}

void settings::read_settings(my_string& fileName, SettingsReading& reading) {
    const int count = SettingsScan::count;
    // The first line that names a key and offers a value gives it; a later
    // one is named, as are lines that may hold a key but are not read.
    SettingsScan* const read = reading.scan_.get();
    std::string* const values = read->values;
    bool* const found = read->found;
    const int* const firstLine = read->firstLine;
    const std::vector<int>* const again = read->again;

    notAsWritten_.clear();
    utf16_ = read->utf16;
    if (utf16_) {
        *_AOS_ << "\tThe settings file \""
               << escaped_text(std::string(fileName.str ? fileName.str : ""))
               << "\" is UTF-16 text: no key is read; save it as UTF-8 or ASCII text" << std::endl;
        E.error(ERROR, kReader, kMsgUtf16File);
    }
    // A NUL byte cuts its line: what follows it would be read as missing.
    nulLine_ = read->nulLine;
    if (nulLine_ != 0) {
        *_AOS_ << "\tThe settings file \""
               << escaped_text(std::string(fileName.str ? fileName.str : "")) << "\", line "
               << nulLine_ << ", holds a NUL byte, which no text holds" << std::endl;
        E.error(ERROR, kReader, kMsgInvalidInputCharacter);
    }
    report_unknown_keys(read->unknown, notAsWritten_);
    // Keys given again, in the order of their first lines.
    std::vector<int> repeated;
    for (int i = 0; i < count; ++i)
        if (!again[i].empty()) repeated.push_back(i);
    std::sort(repeated.begin(), repeated.end(),
              [&](int a, int b) { return firstLine[a] < firstLine[b]; });
    for (int i : repeated) {
        const std::string lines_again = line_list(again[i]);
        *_AOS_ << "\t" << kKeys[i].key << " is given on line " << firstLine[i] << " and again on "
               << lines_again << ": line " << firstLine[i] << " is read" << std::endl;
        E.error(WARNING, kReader, kMsgSettingsKeyRepeated);
        notAsWritten_.push_back(std::string(kKeys[i].key) + " (again on " + lines_again + ")");
    }
    report_lines_not_read(read->tooLong, read->pastLastLine, read->pastCount, notAsWritten_);
    report_lines_without_equals(read->withoutEquals, notAsWritten_);
    readAbsent_.assign(count, false);
    for (int i = 0; i < count; ++i) readAbsent_[static_cast<size_t>(i)] = !found[i];
    for (int i = 0; i < count; ++i)
        if (check_value(kKeys[i], values[i], found[i])) notAsWritten_.push_back(kKeys[i].key);
    readValues_.assign(std::make_move_iterator(values), std::make_move_iterator(values + count));
    readFound_.assign(found, found + count);
    restore_as_read();

    if (MismatchSpatialExp &&
        (MismatchSpatialExpNumParams < 2 || MismatchSpatialExpNumParams > 4)) {
        const std::string value = std::to_string(MismatchSpatialExpNumParams);
        note_value(WARNING,
                   "MismatchSpatialExp asks for a spatial expansion fit, but "
                   "MismatchSpatialExpNumParams=" +
                       value +
                       " selects none (2: both fits, 3: theta, M and tau, 4: theta0, theta1, M "
                       "and tau): no fit is made");
        notAsWritten_.push_back("MismatchSpatialExpNumParams (no spatial fit for " + value + ")");
    }
    // Named once the data are known to be DNA (note_data_type).
    weightsAllZero_ = !(DeletionWeight > 0) && !(TransitionWeight > 0) && !(TranversionWeight > 0);
    dataTypeNoted_ = false;
}

void settings::note_data_type(int dataType) {
    if (dataTypeNoted_) return;
    dataTypeNoted_ = true;
    const bool noWeights = dataType == DNA && weightsAllZero_;
    if (noWeights) {
        *_AOS_ << "\tTransitionWeight, TranversionWeight and DeletionWeight are all 0 or missing: "
                  "no difference between two DNA sequences counts, so every distance, S and pi "
                  "are 0"
               << std::endl;
        E.error(WARNING, kReader, kMsgNoDifferenceCounts);
        notAsWritten_.push_back("TransitionWeight/TranversionWeight/DeletionWeight (all 0)");
    }
    weightsAllZero_ = false;
    // The analyses as the file asks for them, whatever the run's checks
    // removed since.
    const int tasks = readValues_.empty() ? 0 : static_cast<int>(my_atol(readValues_[0].c_str()));
    const char* told = nullptr;
    for (const LineKey& k : kLineKeys) {
        const int i = key_index(k.key);
        if (i < 0 || !readAbsent_[static_cast<size_t>(i)] || (tasks & k.tasks) == 0) continue;
        if ((k.dnaOnly && dataType != DNA) || (k.dnaOrRflp && dataType != DNA && dataType != RFLP))
            continue;
        // All three weights left out are told above, as one.
        if (noWeights && k.dnaOnly) continue;
        if (told != nullptr && std::strcmp(told, k.key) == 0) continue;
        told = k.key;
        const settings usual;
        const KeyEntry& entry = kKeys[i];
        const std::string value =
            entry.kind == K_REAL ? shortest(usual.*entry.dp) : std::to_string(usual.*entry.ip);
        *_AOS_ << "\t" << k.key << " is missing from the settings file: it reads 0, not its "
               << "usual value " << value << ", and the statistics line changes with it"
               << std::endl;
        E.error(WARNING, kReader, kMsgSettingsKeyMissing);
        notAsWritten_.push_back(std::string(k.key) + " (missing, read as 0)");
    }
}

void settings::restore_as_read() {
    const int count = static_cast<int>(readValues_.size());
    for (int i = 0; i < count; ++i) {
        const KeyEntry& k = kKeys[i];
        if (i >= kAlwaysStored && !readFound_[static_cast<size_t>(i)]) continue;
        const char* value = readValues_[static_cast<size_t>(i)].c_str();
        if (k.kind == K_TEXT) {
            SimFileNameForFDist2 = value;
            continue;
        }
        if (k.ip == &settings::PrintPopDistMat) {
            PrintPopDistMat = my_atoi(value);
            if (readFound_[static_cast<size_t>(i)]) PrintHaplDistMat = PrintPopDistMat;
            continue;
        }
        switch (k.kind) {
        case K_INT: this->*k.ip = my_atol(value); break;
        case K_REAL: this->*k.dp = my_atof(value); break;
        case K_FLAG: this->*k.bp = my_atol(value) != 0; break;
        case K_TEXT: break;
        }
    }
    if (ComputeAllAllelesEM || ComputeAllHaplotypesEM)
        InferGameticPhase = 1;
    else
        InferGameticPhase = GibbsInferGamPhase ? 1 : 0;
}

void settings::keep_as_checked() {
    checked_.clear();
    for (const KeyEntry& k : kKeys) {
        KeptValue v{0, 0.0, false};
        if (k.ip) v.i = this->*k.ip;
        if (k.dp) v.d = this->*k.dp;
        if (k.bp) v.b = this->*k.bp;
        checked_.push_back(v);
    }
    checkedSimFile_ = SimFileNameForFDist2;
    checkedInferPhase_ = InferGameticPhase;
}

void settings::restore_as_checked() {
    if (checked_.empty()) return;
    size_t i = 0;
    for (const KeyEntry& k : kKeys) {
        const KeptValue& v = checked_[i++];
        if (k.ip) this->*k.ip = v.i;
        if (k.dp) this->*k.dp = v.d;
        if (k.bp) this->*k.bp = v.b;
    }
    SimFileNameForFDist2 = checkedSimFile_;
    InferGameticPhase = checkedInferPhase_;
}

const char* settings::print_message() {
    // A progress point: the log shows how far a long computation is.
    pace_gathered_lines();
    static std::string text;
    if (silentMorvelon) return nullptr;
    text.clear();
    if (global_work_to_do > 0) {
        double x = 100.0 * global_work_done / global_work_to_do;
        long long p;
        if (!(x < 100.0))
            p = 100;  // also an undefined ratio
        else if (x < -1e15)
            p = -1000000000000000LL;
        else
            p = static_cast<long long>(x);
        text += std::to_string(p);
        text += "% : ";
    }
    if (message.str != nullptr) text += message.str;
    return text.c_str();
}

my_string path_without_extension(const my_string& path) {
    my_string stem(path);
    stem.remove_extension();
    return stem;
}

void settings::build_sigm_histo_f_name() {
    my_string base = path_without_extension(ResultsFile);
    NullDistribFileVa = base + ".va";
    NullDistribFileVb = base + ".vb";
    NullDistribFileVc = base + ".vc";
    NullDistribFileVd = base + ".vd";
}

void write_exchange_error(const char* workDir) {
    std::string exchange(workDir != nullptr ? workDir : "");
    exchange += kProjectNotOpenedFile;
    std::ofstream out;
    if (open_file_no_follow(out, exchange, std::ios::out | std::ios::trunc))
        out << "error" << std::endl;
}

int create_log_dir(const char* workDir, const char* projectFile, my_string& resultDir) {
    std::ifstream probe;
    // Only a regular file can be a project: opening a pipe would wait for
    // a writer forever.
    if (projectFile != nullptr && is_regular_file(projectFile)) probe.open(projectFile);
    if (projectFile == nullptr || !probe.is_open() || !probe) {
        write_exchange_error(workDir);
        return 0;
    }
    probe.close();
    resultDir = path_without_extension(my_string(projectFile)) + ".res/";
    // A folder that cannot be made is the run's first failed result file,
    // with the system's reason: the log that would say more cannot exist.
    if (_mkdir(resultDir.str) != 0 && errno != EEXIST)
        note_result_file_failure(resultDir.str, errno);
    return 1;
}
