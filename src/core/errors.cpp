#include "core/errors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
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
    "a key of the [[Mantel]] section found outside it",  // 231
    "a sample holds more gene copies than a run holds (536870911)",  // 232
    "relative frequencies not held by the sample size in whole counts : counts rounded",  // 233
    "key left out of settings file: read as 0, not its usual value",  // 234
    "invalid keyword in section [Mantel]",  // 235
    "keyword given twice in a section of the project file, with two values",  // 236
    "text left on a key line after the value of its key",  // 237
    "section given twice in the project file",  // 238
    "label given twice in a Mantel label list",  // 239
    "file name after EXTERN not in quotes",  // 240
    "text left on a line after the closing brace of a block",  // 241
    "text between the names of a list that is no name in quotes",  // 242
    "sample name given again and no new name left for it",  // 243
    "text after the block of an external file",  // 244
    "missing closing brace in HaplList definition",  // 245
    "more than an identifier and a frequency on a line of FREQUENCY data",  // 246
};
// clang-format on

// Every index named in core/messages.h must reach its own text.
static_assert(sizeof(message_texts) / sizeof(message_texts[0]) == Errors::num_messages,
              "the message table must hold exactly Errors::num_messages texts");
static_assert(kMsgFrequencyLineWords == Errors::num_messages - 1,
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

// The log the run holds: a descriptor of it whose lock tells every other
// run that a live run writes there, kept for as long as the run lives (the
// log is closed and opened again to append after the table), or until the
// run starts another log. The lock belongs to the descriptor alone, so that
// closing another descriptor of the file keeps it.
struct THeldLog {
    int fd = -1;
    std::string name;
    std::string first;               // the first name of the logs it was taken among
    bool pending = false;            // taken as the run joined, not yet started
    std::vector<std::string> taken;  // every log the run took, its own to take again
    // Why the lock file of the logs could not be used as the run joined (0:
    // it could): recorded once the run's project starts, when the record of
    // failed result files has been emptied, so that the run fails.
    int unusable = 0;
} heldLog;

void let_fd_go(int& fd, bool unlock) {
    if (fd >= 0 && unlock) ::flock(fd, LOCK_UN);
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// unlock: also for a forked copy of this process, which shares the lock
// (a child of a test that starts a log of its own).
void let_held_log_go(bool unlock = true) {
    let_fd_go(heldLog.fd, unlock);
    heldLog.name.clear();
    heldLog.pending = false;
    heldLog.unusable = 0;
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

// The lock file's text as it stands; more than a file of every log's line
// can hold is not read (what follows reads as no line).
const off_t kMaxCompanyText = 64 * 1024;

std::string read_company_text(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) return std::string();
    std::string text(static_cast<size_t>(std::min(st.st_size, kMaxCompanyText)), '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::pread(fd, &text[got], text.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    return text;
}

// Replaces the lock file's text (its lock held).
void write_company_text(int fd, const std::string& text, size_t before) {
    if (!text.empty() &&
        ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
        return;
    if (before > text.size()) (void)::ftruncate(fd, static_cast<off_t>(text.size()));
}

// The numbers k of the numbered logs run_log_name(first, k) names (k >= 2,
// without leading zeros), known by their names in first's folder.
class TNumberedLogs {
public:
    explicit TNumberedLogs(const std::string& first) {
        const std::string::size_type slash = first.rfind('/');
        const std::string base = slash == std::string::npos ? first : first.substr(slash + 1);
        const std::string example = run_log_name(base, 2);  // "<stem>_2<ext>"
        const std::string::size_type at = example.rfind("_2");
        stem_ = example.substr(0, at + 1);
        ext_ = example.substr(at + 2);
    }

    // k for the name of a numbered log, 0 for any other name.
    int number(const char* name) const {
        const std::size_t n = std::strlen(name);
        if (n <= stem_.size() + ext_.size() ||
            stem_.compare(0, stem_.size(), name, stem_.size()) != 0 ||
            ext_.compare(0, ext_.size(), name + n - ext_.size(), ext_.size()) != 0)
            return 0;
        const char* const digits = name + stem_.size();
        const std::size_t count = n - stem_.size() - ext_.size();
        if (count > 7 || digits[0] == '0') return 0;
        int k = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (digits[i] < '0' || digits[i] > '9') return 0;
            k = 10 * k + (digits[i] - '0');
        }
        return k >= 2 ? k : 0;
    }

private:
    std::string stem_, ext_;
};

// The numbers k of first's logs that its folder holds, in order, gaps and
// all: 1 for first itself. Read once, so that a run looks at the logs there
// and never at names that are none, whatever the peak. listed: false where
// the folder could not be read (the names are then looked at one by one).
std::vector<int> logs_present(const std::string& folder, const std::string& first, bool& listed) {
    std::vector<int> found;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    listed = dir != nullptr;
    if (dir == nullptr) return found;
    const std::string::size_type slash = first.rfind('/');
    const char* const base = first.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    const TNumberedLogs numbered(first);
    while (const struct dirent* entry = ::readdir(dir)) {
        const int k = std::strcmp(entry->d_name, base) == 0 ? 1 : numbered.number(entry->d_name);
        if (k > 0) found.push_back(k);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

// Removes first's numbered logs ks that no run holds: each is locked
// before it goes, and only while its name still leads to it.
void remove_logs(const std::string& first, const std::vector<int>& ks) {
    for (int k : ks) {
        const std::string path = run_log_name(first, k);
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            flock_retrying(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            (void)::unlink(path.c_str());
        ::close(fd);
    }
}

// What stands at a log's name, as a run picking its log sees it.
enum TLogState {
    logAbsent,   // no file
    logLink,     // a link planted there, which the run's own file replaces
    logHeld,     // a live run holds it
    logFree,     // a log no live run holds: its lock is held here (fd)
    logOther,    // a folder, pipe or device, or a file that cannot be opened
    logNoLocks,  // the file system keeps no locks
};

TLogState look_at_log(const std::string& name, int& fd) {
    fd = -1;
    const int f = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (f < 0) return errno == ENOENT ? logAbsent : errno == ELOOP ? logLink : logOther;
    if (flock_retrying(f, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(f);
        return held ? logHeld : logNoLocks;
    }
    struct stat st;
    if (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(f);
        return logOther;
    }
    fd = f;
    return logFree;
}

// A log found free while a run picks one: its lock held here (fd), or,
// fd -1, a link planted at its name or a log looked at and let go again.
struct TFreeLog {
    int k;
    int fd;
    bool link;
};

// Takes the first log of first that no live run holds, without the lock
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
// lock of the result folder's lock file, which keeps the most runs seen
// alive at once (peak) and the logs of the runs alive together now (the
// company), in the order of the picks: no clock is read, since hosts
// whose clocks disagree may share the folder. A run takes, in this order:
// the first name, within twice the peak, that is either a log free and not
// the company's (its run ended before the runs alive began) or its own
// from before, or not there (a new log); the company's log found free
// first. A run that finds no other alive begins a new company, brings the
// peak down to 1 and removes the numbered logs beyond twice that: what a
// lone run costs never grows with the bursts before it. folderMissing:
// nothing tried, the folder is not there. unusable: the system's reason
// where the lock file is there but cannot be used (a folder, a pipe, not
// writable), else 0.
TLogClaim take_log(const std::string& first, std::string& taken, bool& folderMissing,
                   int& unusable) {
    folderMissing = false;
    unusable = 0;
    taken = first;
    const std::string::size_type cut = first.rfind('/');
    const std::string folder = cut == std::string::npos ? std::string() : first.substr(0, cut + 1);
    const std::string statePath = folder + kLogCompanyFile;
    // O_NONBLOCK: a pipe planted there opens at once.
    int state =
        ::open(statePath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (state < 0 && errno == ENOENT) {
        folderMissing = true;
        return logNotOpened;
    }
    int error = errno;
    if (state < 0 && error == ELOOP) {
        // A link planted there is replaced by the run's own file.
        TResultTarget target(statePath);
        error = target.error();
        if (target.ok()) state = ::open(target.name(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (target.ok() && state < 0) error = errno;
    }
    struct stat st;
    if (state >= 0 && (::fstat(state, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(state);
        state = -1;
        error = EINVAL;  // a pipe or a device, as a result file refuses them
    }
    if (state < 0) {
        // Where none could be made (a folder that takes no file), the files
        // the run goes on to make tell why.
        struct stat there;
        if (::lstat(statePath.c_str(), &there) == 0) unusable = error != 0 ? error : EINVAL;
        return take_first_free_log(first, taken);
    }
    if (flock_retrying(state, LOCK_EX) != 0) {
        // No locks here: the runs share the first log.
        ::close(state);
        return logUnlocked;
    }
    const std::string text = read_company_text(state);
    TLogCompany company = parse_log_company(text);
    const int turn = company.next_turn();
    const auto own = [&](int k) {
        return std::find(heldLog.taken.begin(), heldLog.taken.end(), run_log_name(first, k)) !=
               heldLog.taken.end();
    };

    std::vector<TFreeLog> free;
    std::vector<int> held, standing, beyond;
    bool unlocked = false, firstUnusable = false;
    // Twice the most runs seen alive at once, and never past the logs a run
    // may take.
    const auto bound = [&] {
        return std::min(kMaxLogs, 2 * std::max(company.peak, static_cast<int>(held.size()) + 1));
    };
    const auto look = [&](int k, bool keep) {
        int fd;
        const TLogState seen = look_at_log(run_log_name(first, k), fd);
        if (seen != logAbsent) standing.push_back(k);
        if (seen == logHeld) held.push_back(k);
        if (seen == logNoLocks) unlocked = true;
        if (seen == logOther && k == 1) firstUnusable = true;
        if (seen == logFree && !keep) ::close(fd);
        if (seen == logFree) free.push_back({k, keep ? fd : -1, false});
        if (seen == logLink && keep) free.push_back({k, -1, true});
        return seen;
    };
    // The logs the folder holds within the bound, read from one listing of
    // it: a name that is no file is never tried (where the folder cannot be
    // listed, each name is).
    bool listed = false;
    const std::vector<int> present = logs_present(folder, first, listed);
    std::size_t next = 0;
    int looked = 0;
    if (listed) {
        for (; next < present.size() && present[next] <= bound() && !unlocked && !firstUnusable;
             ++next)
            look(present[next], true);
        looked = bound();
    } else {
        while (looked < bound() && !unlocked && !firstUnusable) look(++looked, true);
    }
    // A run that finds none alive there looks at the logs beyond: a run
    // alive may hold one, else they go.
    for (; held.empty() && !unlocked && !firstUnusable && next < present.size(); ++next)
        if (look(present[next], false) == logFree) beyond.push_back(present[next]);
    const bool lookedAtAll = !unlocked && !firstUnusable;
    const bool alone = held.empty() && lookedAtAll;
    // Runs alone again: the peak comes down, and the logs past the bound of
    // a run alone go with those beyond.
    if (alone) {
        company.peak = 1;
        for (const TFreeLog& f : free)
            if (f.k > bound() && !f.link) beyond.push_back(f.k);
    }
    const int limit = bound();
    int absent = 0;
    // Looked at in order of k: standing is sorted.
    for (int k = 1; absent == 0 && k <= limit; ++k)
        if (!std::binary_search(standing.begin(), standing.end(), k)) absent = k;

    // The company of the runs alive: a run that finds none alive begins a
    // new one (the runs it had ended before); any other records the logs
    // held that it finds unrecorded, and the first pick that finds each of
    // the company's logs free.
    if (alone) company.members.clear();
    for (int k : held)
        company.members.emplace(k, TLogCompany::Member{turn, 0}).first->second.freed = 0;
    for (const TFreeLog& f : free) {
        const auto m = company.members.find(f.k);
        if (m != company.members.end() && !f.link && m->second.freed == 0) m->second.freed = turn;
    }
    for (auto m = company.members.begin(); m != company.members.end();)
        if (m->first <= looked &&
            std::find(standing.begin(), standing.end(), m->first) == standing.end())
            m = company.members.erase(m);
        else
            ++m;

    // The order in which the logs are tried: by name, the logs free that
    // are not the company's (or the run's own) and the first name not
    // there; then the company's logs by when they were found free.
    std::vector<int> order;
    if (lookedAtAll) {
        std::vector<std::pair<TLogCompany::Member, int>> ended;
        for (const TFreeLog& f : free) {
            if (f.k > limit) continue;
            const auto m = company.members.find(f.k);
            if (f.link || m == company.members.end() || own(f.k))
                order.push_back(f.k);
            else
                ended.push_back({m->second, f.k});
        }
        if (absent > 0) order.push_back(absent);
        std::sort(order.begin(), order.end());
        std::sort(ended.begin(), ended.end(), [](const auto& a, const auto& b) {
            if (a.first.freed != b.first.freed) return a.first.freed < b.first.freed;
            if (a.first.taken != b.first.taken) return a.first.taken < b.first.taken;
            return a.second < b.second;
        });
        for (const auto& e : ended) order.push_back(e.second);
    }
    TLogClaim claim = unlocked ? logUnlocked : logNotOpened;
    int takenK = 0;
    for (int k : order) {
        const auto found =
            std::find_if(free.begin(), free.end(), [k](const TFreeLog& f) { return f.k == k; });
        taken = run_log_name(first, k);
        takenK = k;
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
    // Past the bound only where no log within it could be taken (names
    // that are no log's): the first free there, or a new one.
    for (int k = limit + 1;
         claim != logTaken && claim != logUnlocked && !unlocked && !firstUnusable && k <= kMaxLogs;
         ++k) {
        taken = run_log_name(first, k);
        takenK = k;
        TResultTarget target(taken);
        claim = claim_log(target);
    }
    if (claim != logTaken) {
        // Every log held: the first is shared, appended to.
        taken = first;
        if (!unlocked && !firstUnusable) claim = logHeldByAnother;
    }

    // A run alone is not recorded: the next run that finds it alive does so.
    if (claim == logTaken && !alone) company.members[takenK] = {turn, 0};
    company.peak = std::max(company.peak, static_cast<int>(held.size()) + 1);
    const std::string now = log_company_text(company);
    if (lookedAtAll && now != text) write_company_text(state, now, text.size());
    if (alone) remove_logs(first, beyond);
    ::flock(state, LOCK_UN);
    ::close(state);
    if (claim == logTaken) {
        heldLog.name = taken;
        heldLog.first = first;
        heldLog.taken.push_back(taken);
    }
    return claim;
}

// Records the lock file the run could not use as one of its failed result
// files: the run fails, naming it.
void note_unusable_company(const std::string& first, int error) {
    if (error == 0) return;
    const std::string::size_type cut = first.rfind('/');
    note_result_file_failure(
        (cut == std::string::npos ? std::string() : first.substr(0, cut + 1)) + kLogCompanyFile,
        error);
}

}  // namespace

int TLogCompany::next_turn() const {
    int turn = 0;
    for (const auto& m : members) turn = std::max({turn, m.second.taken, m.second.freed});
    return turn + 1;
}

namespace {

// A number of the lock file: decimal digits without a leading zero (but
// "0"), at most 9 of them; -1 for anything else.
int company_number(const std::string& word) {
    if (word.empty() || word.size() > 9 || (word[0] == '0' && word.size() > 1) ||
        word.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(word);
}

}  // namespace

TLogCompany parse_log_company(const std::string& text) {
    TLogCompany company;
    std::string::size_type at = 0;
    bool firstLine = true;
    while (at < text.size()) {
        const std::string::size_type end = text.find('\n', at);
        const std::string line =
            text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        std::vector<std::string> words;
        for (std::string::size_type w = 0; w < line.size();) {
            const std::string::size_type space = line.find(' ', w);
            words.push_back(
                line.substr(w, space == std::string::npos ? std::string::npos : space - w));
            w = space == std::string::npos ? line.size() : space + 1;
        }
        if (firstLine) {
            firstLine = false;
            const int peak =
                words.size() == 2 && words[0] == "peak" ? company_number(words[1]) : -1;
            // Past the logs a run may take, the peak is damage: read as 1.
            if (peak >= 1 && peak <= kMaxLogs) company.peak = peak;
            continue;
        }
        if (words.size() != 4 || words[0] != "log") continue;
        const int k = company_number(words[1]), taken = company_number(words[2]),
                  freed = company_number(words[3]);
        if (k < 1 || k > kMaxLogs || taken < 1 || freed < 0 || (freed > 0 && freed < taken))
            continue;
        company.members.emplace(k, TLogCompany::Member{taken, freed});
    }
    return company;
}

std::string log_company_text(const TLogCompany& company) {
    if (company.peak <= 1 && company.members.empty()) return std::string();
    // The turns renumbered by their order from 1: the file stays small, and
    // no count outgrows its digits however long the company lasts.
    std::vector<int> turns;
    for (const auto& m : company.members) {
        turns.push_back(m.second.taken);
        if (m.second.freed > 0) turns.push_back(m.second.freed);
    }
    std::sort(turns.begin(), turns.end());
    turns.erase(std::unique(turns.begin(), turns.end()), turns.end());
    const auto rank = [&](int t) {
        return t <= 0 ? 0
                      : static_cast<int>(std::lower_bound(turns.begin(), turns.end(), t) -
                                         turns.begin()) +
                            1;
    };
    std::string text = "peak " + std::to_string(std::max(company.peak, 1)) + "\n";
    for (const auto& m : company.members)
        text += "log " + std::to_string(m.first) + " " + std::to_string(rank(m.second.taken)) +
                " " + std::to_string(rank(m.second.freed)) + "\n";
    return text;
}

void join_log_company(const std::string& first) {
    if (heldLog.fd >= 0) return;
    std::string taken;
    bool folderMissing;
    int unusable;
    if (take_log(first, taken, folderMissing, unusable) != logTaken) return;
    heldLog.pending = true;
    heldLog.unusable = unusable;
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

// The file, then the part unless left out, then the line unless left out.
static std::string place_words(const Errors::Place& place, bool withPart, bool withLine) {
    std::string where;
    if (!place.file.empty()) where = "file \"" + escaped_text(place.file) + "\"";
    if (withPart && !place.part.empty()) where += (where.empty() ? "" : ", ") + place.part;
    if (withLine && place.line > 0)
        where += (where.empty() ? "" : ", ") + std::string("line ") + std::to_string(place.line);
    return where;
}

std::string read_place_words() { return place_words(E.place, true, true); }

static std::string first_error_line(const std::string& text, const Errors::Place& place,
                                    const std::string& detail) {
    // The file once, then the reader's part and line unless the detail
    // names its own place; what the detail says of the damage follows.
    const bool ownPlace = names_a_line(detail);
    const bool partNamed =
        !place.part.empty() && detail.compare(0, place.part.size(), place.part) == 0;
    std::string where = place_words(place, !ownPlace && !partNamed, !ownPlace);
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

    if (kind != MEMORY) return;
    if (index == kMsgNotEnoughMemory) throw OUT_OF_MEMORY;
    throw InternalError(std::string(text) + " in " + (context.str ? context.str : ""));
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
            note_unusable_company(first, heldLog.unusable);
        } else {
            let_held_log_go();
            bool folderMissing;
            int unusable;
            if (take_log(first, taken, folderMissing, unusable) == logHeldByAnother) append = true;
            note_unusable_company(first, unusable);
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
    E.place.textLine = 0;
}

ReadPlace::~ReadPlace() {
    if (wholePlace_)
        E.place = saved_;
    else
        E.place.part = saved_.part;
}
