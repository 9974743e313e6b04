#include "core/errors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <streambuf>
#include <string>
#include <vector>

#include "core/escape.h"
#include "core/messages.h"
#include "core/public.h"
#include "core/resfile.h"
#include "core/run_outputs.h"
#include "core/core_state.h"

namespace {

// Swallows everything: where run messages go before any log file is open.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(char const*, std::streamsize n) override { return n; }
};

// Between the log stream and its file. Text from a file or the command
// line that a message repeats may hold any byte: control bytes other than
// the tab and the line break, and bytes from 0x80 up, go to the file as
// "\xhh", whichever message wrote them. Every other byte goes as it is, so
// that text escaped before (backslashes included) is not escaped twice.
// Holds no byte itself: the file's own buffer keeps its whole lines.
class LogGuardBuffer : public std::streambuf {
public:
    void target(std::streambuf* file) { file_ = file; }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(char const* s, std::streamsize n) override {
        if (file_ == nullptr) return 0;
        std::streamsize from = 0;
        for (std::streamsize i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (!byte_shown_as_hex(c) || c == '\n' || c == '\t') continue;
            if (i > from && file_->sputn(s + from, i - from) != i - from) return from;
            char hex[4];
            hex_escape(c, hex);
            if (file_->sputn(hex, 4) != 4) return i;
            from = i + 1;
        }
        if (n > from && file_->sputn(s + from, n - from) != n - from) return from;
        return n;
    }
    int sync() override { return file_ != nullptr ? file_->pubsync() : -1; }

private:
    std::streambuf* file_ = nullptr;  // the log file's buffer, not owned
};

// Defined before E so that they outlive it.
NullBuffer null_buffer;
std::ostream null_stream(&null_buffer);
LogGuardBuffer log_guard;

// clang-format off
constexpr char const* message_texts[] = {
    "not enough memory",  // 0
    "array out of bounds",  // 1
    "ill-defined genetic structure",  // 2
    "too many elements to permute distance matrix",  // 3
    "missing file (Var A null distribution)",  // 4
    "missing file (Var B null distribution)",  // 5
    "missing file (Var C null distribution)",  // 6
    "missing file (Var D null distribution)",  // 7
    "missing file (BNumMat)",  // 8
    "invalid stream",  // 9
    "invalid BNumMat file",  // 10
    "missing haplotype label(s)",  // 11
    "error while reading haplotype labels",  // 12
    "error while reading distance matrix",  // 13
    "no value assigned to \"MatrixSize\"",  // 14
    "invalid value assigned to \"MatrixSize\"",  // 15
    "invalid value assigned to \"LabelPosition\"",  // 16
    "reading distance matrix in external file",  // 17
    "error while reading distance matrix in external file",  // 18
    "unexpected keyword after \"MatrixData\"",  // 19
    "missing file name for external distance matrix",  // 20
    "error while reading distance matrix data",  // 21
    "\"MatrixData\" section not found",  // 22
    "unexpected keyword in [DistanceMatrix] section",  // 23
    "error while reading distance matrix",  // 24
    "invalid RFLP data",  // 25
    "invalid DNA data",  // 26
    "invalid MICROSAT data",  // 27
    "haplotype defined in distance matrix is not found in samples",  // 28
    "warning, no labels defined for distance matrix",  // 29
    "invalid distance matrix size",  // 30
    "haplotype already defined",  // 31
    "missing haplotype data",  // 32
    "unable to read haplotype data",  // 33
    "bad value assigned to \"HaplListName\"",  // 34
    "reading haplotype list in external file",  // 35
    "unable to open external haplotype file",  // 36
    "error while reading external haplotype file",  // 37
    "invalid keyword assigned to \"HaplList\"",  // 38
    "missing braces after HaplList",  // 39
    "error while reading haplotype list",  // 40
    "invalid keyword in section [HaplotypeDefinition]",  // 41
    "unable to open matrix file",  // 42
    "error while reading matrix",  // 43
    "attempt to operate on two matrices of different size",  // 44
    "unable to open external structure file",  // 45
    "invalid value assigned to \"StructureName\"",  // 46
    "invalid value assigned to \"NbGroups\"",  // 47
    "invalid value assigned to \"DistMatLabel\"",  // 48
    "unknown number of groups",  // 49
    "missing opening brace for group definition",  // 50
    "unknown sample name",  // 51
    "missing closing brace for group definition",  // 52
    "too many groups defined in [Structure]",  // 53
    "invalid keyword in section [Structure]",  // 54
    "invalid value assigned to keyword",  // 55
    "invalid value assigned to \"StructureName\"",  // 56
    "invalid value assigned to \"DistMatLabel\"",  // 57
    "unable to build haplotype table",  // 58
    "invalid data or output",  // 59
    "invalid index in contingency table",  // 60
    "section [Samples] must begin with \"SampleName\"",  // 61
    "invalid value assigned to \"SampleName\"",  // 62
    "unable to read sample data",  // 63
    "missing closing brace in sample definition",  // 64
    "two samples have the same name: renaming second sample",  // 65
    "invalid value assigned to \"SampleSize\"",  // 66
    "invalid keyword in section [Samples]",  // 67
    "a population has no defined data",  // 68
    "phenotypes have different number of loci",  // 69
    "haplotypes have different number of loci",  // 70
    "samples do not have the same number of loci",  // 71
    "no degrees of freedom left",  // 72
    "missing value for \"GenotypicData\": setting to default",  // 73
    "invalid value assigned to \"GenotypicData: setting to default\"",  // 74
    "invalid value assigned to \"DataType\": setting to default",  // 75
    "missing loci labels",  // 76
    "missing value for \"UsedHaplList\": setting to default",  // 77
    "missing value for \"MissingData\": setting to default",  // 78
    "missing value for \"LocusListing\": setting to default",  // 79
    "invalid value for \"LocusListing\": setting to default",  // 80
    "invalid value for \"NbLoci\": setting to default",  // 81
    "invalid value for \"LocusSeparator\": setting to default",  // 82
    "missing value for \"IndividualLevel\"",  // 83
    "invalid value for \"IndividualLevel\": setting to default",  // 84
    "missing value for \"Interleave\": setting to default",  // 85
    "invalid value for \"Interleave\": setting to default",  // 86
    "invalid value for \"Frequency\": setting to default",  // 87
    "missing value for \"GameticPhase\": setting to default",  // 88
    "invalid value for \"GameticPhase\": setting to default",  // 89
    "invalid recessive allele, switching off recessive data",  // 90
    "invalid frequency threshold value, restoring default (1e-5)",  // 91
    "invalid epsilon value, restoring default (1e-7)",  // 92
    "unable to read project \"Title\"",  // 93
    "missing value for \"NbSamples\"",  // 94
    "invalid value for \"NbSamples\"",  // 95
    "missing value for \"NbGroups\"",  // 96
    "invalid value for \"NbGroups\"",  // 97
    "invalid keyword in section [Profile]",  // 98
    "unable to open Morvelon ini file",  // 99
    "invalid character in input file",  // 100
    "unable to read a character in input file",  // 101
    "unable to find section in profile",  // 102
    "unable to open Morvelon input file",  // 103
    "unable to read subsection id",  // 104
    "numerical error",  // 105
    "haplotype frequencies are not absolute frequencies",  // 106
    "allele index exceeds vector size",  // 107
    "haplotype list is empty",  // 108
    "number of haplotype is zero",  // 109
    "sum of haplotype frequencies do not Add up to specified number",  // 110
    "number of haplotypes does not correspond to initial value",  // 111
    "invalid character while reading phenotype",  // 112
    "invalid data type",  // 113
    "too many heterozygous loci",  // 114
    "attempt to do computation on non-selected alleles",  // 115
    "unable to find specified allele",  // 116
    "a phenotype has zero probability",  // 117
    "invalid number of selected loci",  // 118
    "number of alleles changed after permutation",  // 119
    "number of phenotypes changed after DB expansion",  // 120
    "microsatellite allele not coded as an integer value",  // 121
    "distance matrix does not exist",  // 122
    "no samples have been defined",  // 123
    "no group(s) have been defined",  // 124
    "invalid structure: only one population per group",  // 125
    "unable to open project file",  // 126
    "unable to read Profile Settings",  // 127
    "no subsections found",  // 128
    "distance matrix in project file is ignored",  // 129
    "specified haplotype list was found empty",  // 130
    "too many sub-sections found (max=4)",  // 131
    "unable to write distance matrix output file",  // 132
    "unable to write project back-up file",  // 133
    "project contains invalid data after check",  // 134
    "haplotype list incompatible with distance matrix",  // 135
    "distance matrix could not be computed",  // 136
    "haplotype distance matrix cannot be computed on genotypic data",  // 137
    "incompatibility between known gametic phase and recessive data",  // 138
    "RFLP haplotypes have different length",  // 139
    "sample size is zero",  // 140
    "sum of haplotype frequencies do not match specified sample size : adjusting sample size",  // 141
    "unable to read haplotype id",  // 142
    "haplotype cannot be inserted into database",  // 143
    "unable to read haplotype frequency",  // 144
    "missing haplotype definition",  // 145
    "data already defined",  // 146
    "error while reading haplotypic data",  // 147
    "sum of genotype frequencies do not match specified sample size : adjusting sample size",  // 148
    "unable to read genotype frequency",  // 149
    "unable to read genotype data",  // 150
    "error while reading genotypic data",  // 151
    "phenotype data base is empty",  // 152
    "recessive allele inserted at unspecified position in DB",  // 153
    "invalid number of batches",  // 154
    "unable to build contingency table",  // 155
    "haplotype DB is not empty: flushing DB",  // 156
    "suspicious haplotype DB transfer",  // 157
    "sum of allele frequencies is zero",  // 158
    "missing haplotype definition",  // 159
    "allele not found in DB",  // 160
    "DNA sequences have different lengths",  // 161
    "sequences too divergent for Jukes and Cantor correction",  // 162
    "sequences too divergent for Kimura-2P correction",  // 163
    "a nucleotide is not found, impossible to apply Tajima-Nei correction ",  // 164
    "sequences too divergent for Tajima-Nei correction",  // 165
    "mismatch vector not available",  // 166
    "linkage disequilibrium cannot be computed on a single locus",  // 167
    "invalid number of pairwise linkage disequilibrium values",  // 168
    "sum of haplotype frequencies do not match specified sample size",  // 169
    "sum of haplotype frequencies is zero",  // 170
    "nucleotide composition too unbalanced for Tamura correction",  // 171
    "unable to read \"Structure\" section, no samples are defined",  // 172
    "unable to associate Haplotype with a valid matrix LABEL",  // 173
    "Sum of elements should be equal to 1",  // 174
    "attempting to compute log(0)",  // 175
    "nucleotide composition too unbalanced for Tamura-Nei correction",  // 176
    "hits vector has a bad size ",  // 177
    "negative S value, Fs cannot be computed ",  // 178
    "too many alleles, or too large sample ",  // 179
    "attempt to compute negative sqrt ",  // 180
    "given seed is too large, initializing ran3 with random seed ",  // 181
    "singular Jacobian",  // 182
    "r singular in broydn",  // 183
    "equation solving did not converge, too many iterations",  // 184
    "Roundoff problem in lnsrch.",  // 185
    "Unable to read specified number of Mantel Matrices",  // 186
    "No molecular diversity within a sample while performing Fu's test",  // 187
    "missing '=' sign in keyword definition in project file",  // 188
    "missing keyword in project file",  // 189
    "bad value assigned to keyword in project file",  // 190
    "reading sample data in external file",  // 191
    "unable to open external sample data file",  // 192
    "error while reading external sample data file",  // 193
    "missing closing brace in Sampledata definition",  // 194
    "External definition of the \"Genetic Structure\" is not supported anymore in ver 3",  // 195
    "unable to read \"Mantel\" section, no samples are defined",  // 196
    "unable to read value in \"Mantel\" section",  // 197
    "no value assigned to \"MatrixNumber\"",  // 198
    "invalid value assigned to \"MatrixNumber\"",  // 199
    "unable to read external distance matrix file",  // 200
    "problem in reading labels in UsedYmatrixLabels section",  // 201
    "unable to compute Genetic Structure with current settings",  // 202
    "missing required keywords definition in project file",  // 203
    "unable to make connections in minimum spanning tree",  // 204
    "group does not contain any population sample",  // 205
    "sample included twice in a group",  // 206
    "\"SampleName\" keyword not found",  // 207
    "A population does not contain any data for a given locus",  // 208
    "Attempting to read a too long string ",  // 209
    "Too many mutations during simulations",  // 210
    "population specific FST not computed: it needs one group of two or more samples and no individual level",  // 211
    "unknown keyword in settings file",  // 212
    "an output file ended in an unfinished line",  // 213
    "keyword given twice in settings file",  // 214
    "line of settings file not read",  // 215
    "no difference between DNA sequences counts",  // 216
    "unable to read external haplotype list file",  // 217
    "line of project file longer than 1001099 characters",  // 218
    "file is UTF-16 text, which is not read",  // 219
    "\"HaplList\" declared before the [[HaplotypeDefinition]] section",  // 220
    "[[DistanceMatrix]] declared before the [Data] section",  // 221
    "distance matrix not used: a label given twice",  // 222
    "distance matrix not used: a negative distance",  // 223
    "distance matrix not used: a diagonal that is not 0",  // 224
    "a sample is named without its \"SampleData\" block",  // 225
    "distance matrix not used: a square matrix that is not symmetric",  // 226
    "an individual of a genotypic sample has no second line",  // 227
    "MICROSAT data need a locus separator",  // 228
    "a sample holds more gene copies than the coalescent simulations hold (536870911)",  // 229
    "coalescent simulations of a sample could not be made",  // 230
};
// clang-format on

// Every index named in core/messages.h must reach its own text.
static_assert(sizeof(message_texts) / sizeof(message_texts[0]) == Errors::num_messages,
              "the message table must hold exactly Errors::num_messages texts");
static_assert(kMsgSimulationsNotMade == Errors::num_messages - 1,
              "core/messages.h must name the last entry of the table");

char const* const unknown_message = "unknown message";

// A table, batch file or log that ended in an unfinished line: a WARNING in
// the project's log, with the text on the line before. The log is written
// through its own stream, which may be the file concerned (the hook is
// called once that stream is in order again); a line of the log that finds
// one more such line is not told twice. Once the log has been closed (the
// table is written after the analysis), it is opened again to append.
bool tellingUnfinishedLine = false;
// Told before the project's log was opened (a batch file's banner goes out
// first): the log that opens next takes them.
std::vector<std::string> unfinishedBeforeLog;

void log_unfinished_line(const std::string& text) {
    if (tellingUnfinishedLine) return;
    if (!E.logOpen) {
        unfinishedBeforeLog.push_back(text);
        return;
    }
    tellingUnfinishedLine = true;
    const bool reopen = E.logOpen && E.logFile && !E.logFile->is_open() && E.logName.str &&
                        *E.logName.str && _AOS_ == E.logFile;
    // What the console line of a failed run reads stays as it was.
    const std::string firstError = E.firstError;
    const Errors::Place firstPlace = E.firstPlace;
    const std::string firstText = E.firstText, firstDetail = E.firstDetail;
    const bool firstLogged = E.firstErrorLogged, lastLogged = E.lastErrorLogged;
    if (reopen) E.init_log_file(E.logName, true);
    if (E.logOpen) {
        *_AOS_ << "\t" << text << std::endl;
        E.error(WARNING, "write_lines()", kMsgUnfinishedLine);
    }
    if (reopen) {
        E.CloseLog_file();
        E.firstError = firstError;
        E.firstPlace = firstPlace;
        E.firstText = firstText;
        E.firstDetail = firstDetail;
        E.firstErrorLogged = firstLogged;
        E.lastErrorLogged = lastLogged;
    }
    tellingUnfinishedLine = false;
}

struct timespec time_now() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

bool earlier(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The log the run holds: a descriptor of it whose lock tells every other
// run that a live run writes there, kept for as long as the run lives (the
// log is closed and opened again to append after the table), or until the
// run starts another log. The lock belongs to the descriptor alone, so that
// closing another descriptor of the file keeps it.
struct THeldLog {
    int fd = -1;
    std::string name;
    std::string first;     // the first name of the logs it was taken among
    bool pending = false;  // taken as the run joined, not yet started
    // When the run started: a log let go since belongs to a run alive with
    // this one.
    struct timespec started = time_now();
    std::vector<std::string> taken;  // every log the run took, its own to take again
} heldLog;

void let_fd_go(int& fd, bool unlock) {
    if (fd >= 0 && unlock) ::flock(fd, LOCK_UN);
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// unlock: also for a forked copy of this process, which shares the lock
// (a child of a test that starts a log of its own).
void let_held_log_go(bool unlock = true) {
    // The log's time says when its run let it go, to the clock's grain:
    // the file system may stamp writes to a coarser one.
    if (heldLog.fd >= 0) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, time_now()};
        if (::futimens(heldLog.fd, times) != 0) (void)::futimens(heldLog.fd, nullptr);
    }
    let_fd_go(heldLog.fd, unlock);
    heldLog.name.clear();
    heldLog.pending = false;
}

int flock_retrying(int fd, int operation) {
    int r;
    do {
        r = ::flock(fd, operation);
    } while (r != 0 && errno == EINTR);
    return r;
}

// Where no locks are kept, past this many logs the log is shared.
const int kMaxLogs = 1000;

enum TLogClaim { logTaken, logHeldByAnother, logUnlocked, logNotOpened };

// Takes the log at target's file for this run: its lock, or the word that
// a live run holds it, or that this file system keeps no locks.
TLogClaim claim_log(const TResultTarget& target) {
    if (!target.ok()) {
        errno = target.error();
        return logNotOpened;
    }
    const int fd = ::open(target.name(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return logNotOpened;
    if (flock_retrying(fd, LOCK_EX | LOCK_NB) == 0) {
        heldLog.fd = fd;
        return logTaken;
    }
    const int e = errno;
    ::close(fd);
    errno = e;
    return e == EWOULDBLOCK ? logHeldByAnother : logUnlocked;
}

// The most runs of the project seen alive at once, as the state file of
// the logs keeps it ("peak <n>"); 1 where it is empty or unreadable.
int read_peak(int fd, off_t size) {
    if (size <= 0) return 1;
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    int peak = 0;
    if (n <= 0 || std::sscanf(text, "peak %d", &peak) != 1 || peak < 1 || peak > 1000000) return 1;
    return peak;
}

// The number k of a numbered log of the form run_log_name(first, k) gives
// (k >= 2, without leading zeros) named name in first's folder; 0 for any
// other name.
int numbered_log(const std::string& first, const std::string& name) {
    const std::string::size_type slash = first.rfind('/');
    const std::string base = slash == std::string::npos ? first : first.substr(slash + 1);
    const std::string example = run_log_name(base, 2);  // "<stem>_2<ext>"
    const std::string::size_type at = example.rfind("_2");
    const std::string stem = example.substr(0, at + 1), ext = example.substr(at + 2);
    if (name.size() <= stem.size() + ext.size() || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
        return 0;
    const std::string digits = name.substr(stem.size(), name.size() - stem.size() - ext.size());
    if (digits.size() > 7 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const int k = std::stoi(digits);
    return k >= 2 ? k : 0;
}

// Removes the numbered logs of first beyond bound that no run holds: each
// is locked before it goes, and only while its name still leads to it.
void remove_logs_beyond(const std::string& folder, const std::string& first, int bound) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return;
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (numbered_log(first, name) <= bound) continue;
        const std::string path = folder + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            flock_retrying(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            (void)::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

// A log looked at while a run picks one: free (its lock held here, fd), or
// a link planted at its name (fd -1), which the run's own file replaces.
struct TFreeLog {
    int k;
    int fd;
    struct timespec released;  // when its run let it go
};

// Takes the first log of first that no live run holds, without the state
// file: where that cannot be had (runs then hold at most one log each).
TLogClaim take_first_free_log(const std::string& first, std::string& taken) {
    for (int k = 1; k <= kMaxLogs; ++k) {
        const std::string candidate = run_log_name(first, k);
        TResultTarget target(candidate);
        const TLogClaim claim = claim_log(target);
        if (claim == logHeldByAnother || (claim == logNotOpened && k > 1)) continue;
        taken = candidate;
        return claim;
    }
    taken = first;
    return logUnlocked;
}

// Takes this run's log among first, run_log_name(first, 2), ... and sets
// taken to its name. The runs of a project pick one at a time, under the
// lock of the result folder's state file, which keeps the most runs seen
// alive at once (peak) and, in its time, when the runs now alive began.
// A run takes, in this order: the first log whose run ended before the
// runs alive began (or that it took itself before); a new log, while there
// are fewer than twice the peak; the log whose run ended first, before this
// run started. A run that finds no other alive removes the numbered logs
// beyond twice the peak. folderMissing: nothing tried, the folder is not
// there.
TLogClaim take_log(const std::string& first, std::string& taken, bool& folderMissing) {
    folderMissing = false;
    taken = first;
    const std::string::size_type cut = first.rfind('/');
    const std::string folder = cut == std::string::npos ? std::string() : first.substr(0, cut + 1);
    const std::string statePath = folder + kLogCompanyFile;
    int state =
        ::open(statePath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (state < 0 && errno == ENOENT) {
        folderMissing = true;
        return logNotOpened;
    }
    if (state < 0 && errno == ELOOP) {
        // A link planted there is replaced by the run's own file.
        TResultTarget target(statePath);
        if (target.ok()) state = ::open(target.name(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    struct stat st;
    if (state >= 0 && (::fstat(state, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(state);
        state = -1;
    }
    if (state < 0) return take_first_free_log(first, taken);
    if (flock_retrying(state, LOCK_EX) != 0) {
        // No locks here: the runs share the first log.
        ::close(state);
        return logUnlocked;
    }
    if (::fstat(state, &st) != 0) st.st_size = 0;
    const struct timespec begun = st.st_mtim;
    const int peak = read_peak(state, st.st_size);
    const struct timespec started = heldLog.started;
    const auto own = [&](int k) {
        return std::find(heldLog.taken.begin(), heldLog.taken.end(), run_log_name(first, k)) !=
               heldLog.taken.end();
    };

    std::vector<TFreeLog> free;
    int held = 0, absent = 0;
    bool beyond = false, unlocked = false, firstUnusable = false;
    const auto bound = [&] { return 2 * std::max(peak, held + 1); };
    // Logs past the bound are looked at only while no run holding one was
    // found: a run that finds none alive removes them.
    for (int k = 1; absent == 0 && !unlocked && !firstUnusable; ++k) {
        const bool past = k > bound();
        if (past && held > 0) break;
        const std::string name = run_log_name(first, k);
        const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            absent = k;
            continue;
        }
        beyond = beyond || past;
        if (fd < 0) {
            if (errno == ELOOP && !past)
                free.push_back({k, -1, {0, 0}});
            else if (k == 1)
                firstUnusable = errno != ELOOP;
            continue;
        }
        if (flock_retrying(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                ++held;
            else
                unlocked = true;
            ::close(fd);
            continue;
        }
        struct stat log;
        if (past || ::fstat(fd, &log) != 0 || !S_ISREG(log.st_mode)) {
            firstUnusable = k == 1;
            ::close(fd);
            continue;
        }
        free.push_back({k, fd, log.st_mtim});
    }
    const bool alone = held == 0;
    const int limit = bound();
    const struct timespec before = alone || earlier(started, begun) ? started : begun;

    // The order in which the logs are tried; 0 stands for a new log.
    std::vector<int> order;
    if (!unlocked && !firstUnusable) {
        for (const TFreeLog& f : free)
            if (f.k <= limit && (f.fd < 0 || own(f.k) || earlier(f.released, before)))
                order.push_back(f.k);
        if (absent > 0 && absent <= limit) order.push_back(absent);
        std::vector<TFreeLog> ended;
        for (const TFreeLog& f : free)
            if (f.k <= limit && f.fd >= 0 && (own(f.k) || earlier(f.released, started)))
                ended.push_back(f);
        std::stable_sort(ended.begin(), ended.end(), [](const TFreeLog& a, const TFreeLog& b) {
            return earlier(a.released, b.released);
        });
        for (const TFreeLog& f : ended) order.push_back(f.k);
    }
    TLogClaim claim = unlocked ? logUnlocked : logNotOpened;
    for (int k : order) {
        const auto found =
            std::find_if(free.begin(), free.end(), [k](const TFreeLog& f) { return f.k == k; });
        taken = run_log_name(first, k);
        if (found != free.end() && found->fd >= 0) {
            heldLog.fd = found->fd;
            found->fd = -1;
            claim = logTaken;
            break;
        }
        TResultTarget target(taken);
        claim = claim_log(target);
        if (claim == logTaken) break;
    }
    for (TFreeLog& f : free)
        if (f.fd >= 0) ::close(f.fd);
    // Past the bound only where every log within it is held or was let go
    // since this run started: the next log whose run ended before, or a new one.
    for (int k = limit + 1; claim != logTaken && !unlocked && !firstUnusable && k <= kMaxLogs;
         ++k) {
        taken = run_log_name(first, k);
        struct stat log;
        const bool fresh = ::lstat(taken.c_str(), &log) != 0;
        if (!fresh && S_ISREG(log.st_mode) && !own(k) && !earlier(log.st_mtim, started)) continue;
        TResultTarget target(taken);
        claim = claim_log(target);
        if (claim == logTaken) break;
    }
    if (claim != logTaken) {
        // Every log held: the first is shared, appended to.
        taken = first;
        if (!unlocked && !firstUnusable) claim = logHeldByAnother;
    }

    if (alone) {
        // The runs alive begin with this one.
        const struct timespec times[2] = {{0, UTIME_OMIT}, started};
        (void)::futimens(state, times);
        if (beyond) remove_logs_beyond(folder, first, limit);
    } else if (held + 1 > peak) {
        char text[32];
        const int n = std::snprintf(text, sizeof text, "peak %d\n", held + 1);
        if (::pwrite(state, text, n, 0) == n && st.st_size > n) (void)::ftruncate(state, n);
        // Its time still tells when the runs alive began.
        const struct timespec times[2] = {{0, UTIME_OMIT}, begun};
        (void)::futimens(state, times);
    }
    ::flock(state, LOCK_UN);
    ::close(state);
    if (claim == logTaken) {
        heldLog.name = taken;
        heldLog.first = first;
        heldLog.taken.push_back(taken);
    }
    return claim;
}

}  // namespace

void join_log_company(const std::string& first) {
    if (heldLog.fd >= 0) return;
    std::string taken;
    bool folderMissing;
    if (take_log(first, taken, folderMissing) == logTaken) heldLog.pending = true;
}

std::string run_log_name(const std::string& first, int k) {
    if (k <= 1) return first;
    const size_t slash = first.rfind('/');
    const size_t dot = first.rfind('.');
    const size_t at = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                          ? first.size()
                          : dot;
    return first.substr(0, at) + "_" + std::to_string(k) + first.substr(at);
}

std::ostream& null_log_stream() { return null_stream; }

// Constant-initialised, so it is valid even during other files' static
// initialisation.
ReporterRecord reporter_record{&null_stream};

std::ostream*& _AOS_ = reporter_record.aos;

int& Errors::mess_count = reporter_record.mess_count;
int& Errors::warning_count = reporter_record.warning_count;
int& Errors::error_count = reporter_record.error_count;
int& Errors::memory_count = reporter_record.memory_count;
int& Errors::info_count = reporter_record.info_count;
int& Errors::debug_count = reporter_record.debug_count;

Errors E;

Errors::Errors()
    : logOpen(0),
      logFile(nullptr),
      logName(),
      messages(num_messages, 10),
      resultStream(nullptr),
      firstErrorLogged(false),
      lastErrorLogged(false),
      latestIsFirstError(false) {
    // Each text put straight into its slot: no copy made on the way.
    for (int i = 0; i < num_messages; ++i) messages[i] = message_texts[i];
    messages.count = num_messages;
    set_unfinished_line_logger(log_unfinished_line);
}

Errors::~Errors() {
    // Nothing may write into the stream once it is gone, and a report from a
    // later static destructor finds no log open.
    set_unfinished_line_logger(nullptr);
    if (_AOS_ == logFile) _AOS_ = &null_stream;
    delete logFile;
    logFile = nullptr;
    logOpen = 0;
    let_held_log_go(false);
}

void reset_reporter() {
    let_held_log_go();
    heldLog.started = time_now();
    heldLog.taken.clear();
    if (E.logFile) E.logFile->close();
    delete E.logFile;
    E.logFile = nullptr;
    E.logOpen = 0;
    E.logName = "";
    E.resultStream = nullptr;
    E.firstError.clear();
    E.firstPlace = Errors::Place();
    E.place = Errors::Place();
    E.firstText.clear();
    E.firstDetail.clear();
    E.firstErrorLogged = E.lastErrorLogged = false;
    E.latestIsFirstError = false;
    reporter_record = ReporterRecord{&null_stream};
    unfinishedBeforeLog.clear();
    set_gathered_lines(false);
}

// Whether words name a line of a file ("line 12").
static bool names_a_line(const std::string& words) {
    for (size_t at = words.find("line "); at != std::string::npos; at = words.find("line ", at + 1))
        if (at + 5 < words.size() && words[at + 5] >= '0' && words[at + 5] <= '9') return true;
    return false;
}

static std::string first_error_line(const std::string& text, const Errors::Place& place,
                                    const std::string& detail) {
    // The file once, then the reader's part and line unless the detail
    // names its own place; what the detail says of the damage follows.
    std::string where;
    if (!place.file.empty()) where = "file \"" + escaped_text(place.file) + "\"";
    const bool ownPlace = names_a_line(detail);
    const bool partNamed =
        !place.part.empty() && detail.compare(0, place.part.size(), place.part) == 0;
    if (!ownPlace) {
        if (!place.part.empty() && !partNamed) where += (where.empty() ? "" : ", ") + place.part;
        if (place.line > 0)
            where +=
                (where.empty() ? "" : ", ") + std::string("line ") + std::to_string(place.line);
    }
    if (!detail.empty()) {
        const bool lineGiven = !ownPlace && place.line > 0;
        where += where.empty() ? detail : (lineGiven ? ": " : ", ") + detail;
    }
    return where.empty() ? text : text + " (" + where + ")";
}

void Errors::error(ErrorType kind, my_string context, int index) {
    latestIsFirstError = false;
    if (!logOpen) return;

    char const* opening;
    int* counter;
    bool debug = false;
    switch (kind) {
    case WARNING:
        opening = " #[WARNING # ";
        counter = &warning_count;
        break;
    case ERROR:
        opening = " #[ERROR # ";
        counter = &error_count;
        break;
    case MEMORY:
        opening = " #[MEMORY # ";
        counter = &memory_count;
        break;
    case INFO:
        opening = " #[INFO # ";
        counter = &info_count;
        break;
    default:
        opening = " #[DEBUG # ";
        counter = &debug_count;
        debug = true;
        break;
    }
    // The texts are read where they stand: copying them at start-up cost
    // every call, also those that report nothing.
    char const* text =
        (index >= 0 && index < num_messages) ? message_texts[index] : unknown_message;

    // Numbers formatted by hand and the width reset, so that flags left on the
    // stream by others (width, base, adjustment) cannot change the line.
    char running[16];
    std::snprintf(running, sizeof running, "%4d", mess_count);
    ++mess_count;
    char number[16];
    std::snprintf(number, sizeof number, "%d", (*counter)++);

    std::ostream& log = *_AOS_;
    // A log that lost a line for want of memory takes the failures again:
    // they tell why it is short.
    if ((kind == ERROR || kind == MEMORY) && logFile && _AOS_ == logFile)
        logFile->take_lines_again();
    // A stream that failed before drops this line too.
    const bool intoLog = logFile && _AOS_ == logFile && logFile->is_open() && log.good();
    log.width(0);
    // A context may repeat text of a file (a haplotype's id): one line.
    log << running << opening << number << "] "
        << "from function \"" << escaped_bytes(context.str ? context.str : "", false)
        << "\" : " << text << '\n';
    log.flush();
    // A failure is on file at once, whatever becomes of the run.
    if ((kind == ERROR || kind == MEMORY) && logFile) {
        const bool written = logFile->write_lines() && intoLog && log.good();
        if (_AOS_ == logFile) {
            if (firstError.empty()) {
                firstText = text;
                firstPlace = place;
                firstDetail.clear();
                firstError = first_error_line(firstText, firstPlace, firstDetail);
                firstErrorLogged = written;
                latestIsFirstError = true;
            }
            lastErrorLogged = written;
        }
    }

    // DEBUG notes stay out of the result document.
    if (resultStream && !debug) {
        resultStream->width(0);
        *resultStream << opening << number << "] : " << text << '\n';
    }

    if (kind == MEMORY) throw OUT_OF_MEMORY;
}

void Errors::detail(const std::string& words) {
    if (latestIsFirstError && !words.empty()) {
        firstDetail = words;
        firstError = first_error_line(firstText, firstPlace, firstDetail);
    }
    latestIsFirstError = false;
}

TBatchStream* Errors::init_log_file(my_string const& name, bool append) {
    // The old file is closed first: reopening the same name must not see its
    // buffered tail land after the truncation.
    if (logFile) {
        if (_AOS_ == logFile) _AOS_ = &null_stream;
        logFile->close();
        delete logFile;
        logFile = nullptr;
    }
    // A fresh log is one no live run writes (take_log), emptied only once
    // this run holds it, so that runs of one project at the same time each
    // keep a whole log. Where the file system keeps no locks the log is
    // shared and gets whole lines. Never written through a link planted at
    // its name.
    const std::string first = name.str ? name.str : "";
    std::string taken = first;
    const bool own = append && heldLog.fd >= 0 && first == heldLog.name;
    if (!append) {
        if (heldLog.pending && heldLog.fd >= 0 && first == heldLog.first) {
            // Taken as the run joined the runs of the project.
            taken = heldLog.name;
            heldLog.pending = false;
        } else {
            let_held_log_go();
            bool folderMissing;
            if (take_log(first, taken, folderMissing) == logHeldByAnother) append = true;
        }
    }
    {
        TResultTarget target(taken);
        if (!target.ok()) note_result_file_failure(taken, target.error());
        logFile = new TBatchStream(target.ok() ? target.name() : "", append, gathered_lines(),
                                   taken.c_str());
        if (heldLog.fd >= 0 && (own || (!append && taken == heldLog.name))) logFile->sole_writer();
        const std::ios::iostate state = logFile->rdstate();
        log_guard.target(logFile->rdbuf());
        logFile->rdbuf(&log_guard);
        logFile->clear(state);
    }
    logOpen = logFile->is_open() ? 1 : 0;
    logName = taken.c_str();
    firstError.clear();
    firstPlace = Place();
    firstText.clear();
    firstDetail.clear();
    firstErrorLogged = lastErrorLogged = false;
    latestIsFirstError = false;
    _AOS_ = logFile;
    if (logOpen) {
        std::vector<std::string> told;
        told.swap(unfinishedBeforeLog);
        for (const std::string& text : told) log_unfinished_line(text);
    }
    return logFile;
}

void Errors::CloseLog_file() {
    if (logFile) logFile->close();
}

ReadPlace::ReadPlace(const std::string& part) : saved_(E.place), wholePlace_(false) {
    E.place.part = part;
}

ReadPlace::ReadPlace(const std::string& file, long line) : saved_(E.place), wholePlace_(true) {
    E.place.file = file;
    E.place.line = line;
}

ReadPlace::~ReadPlace() {
    if (wholePlace_)
        E.place = saved_;
    else
        E.place.part = saved_.part;
}
