/*
 * Keeps a fixed table of output names, written as patterns, and tests whether a name has the form
 * of a pattern. The test walks pattern and name side by side, byte by byte, and gives up at the
 * first difference that no "*" can absorb. The table and the matcher do not call each other: a
 * caller takes patterns from the one and hands them to the other, with names relative to the
 * entry's folder.
 */
#include "core/run_outputs.h"

#include <cstring>
#include <iterator>

namespace {

using F = TOutputFolder;
// Entries spelled out here do not follow a change elsewhere: "<p>.va" to "<p>.vd" repeat the
// endings that build_sigm_histo_f_name appends, and "AllFreqLocus_*.txt" repeats
// kLocusFreqsPrefix.
constexpr TOutputFile kRunOutputFiles[] = {
    {F::Working, kSeedRecordFile, "the record of the random seed"},
    {F::Working, kProjectNotOpenedFile, "the file that tells a project could not be opened"},
    {F::Working, kSpatialFitsFile, "the table of the spatial expansion fits"},
    {F::Working, kMismatchPlotFile, "the grid of the mismatch fit"},
    {F::Working, kGeoDistancesFile, "the geographic distances of the samples"},
    {F::Working, kRunFileSweepMark, "the time of the last search for ended runs' files"},
    {F::Results, kLogFile, "the project's log"},
    {F::Results, "Morvelon_log_*.txt", "the log of a run beside others of the project"},
    {F::Results, kLogCompanyFile, "the lock of the runs of the project alive"},
    {F::Results, "<p>.htm", "the result document"},
    {F::Results, "<p>.xml", "the result document"},
    {F::Results, "<p>_main.htm", "a page of the result document"},
    {F::Results, "<p>_tree.htm", "a page of the result document"},
    {F::Results, "<p>.js", "a page of the result document"},
    {F::Results, "<p>.bac", "the backup of the project"},
    {F::Results, "<p>.va", "a null distribution of the AMOVA"},
    {F::Results, "<p>.vb", "a null distribution of the AMOVA"},
    {F::Results, "<p>.vc", "a null distribution of the AMOVA"},
    {F::Results, "<p>.vd", "a null distribution of the AMOVA"},
    {F::Results, kLinkageFile, "the linkage disequilibrium file"},
    {F::Results, kMissingDataFile, "the missing data per locus"},
    {F::Results, kSelectionObservedFile, "a file of the selection scan"},
    {F::Results, kSelectionSimulatedFile, "a file of the selection scan"},
    {F::Results, kSelectionListFile, "a file of the selection scan"},
    {F::Results, "<p>_sim*.vxp", "a file of the selection scan"},
    {F::Results, kSampleNamesFile, "a file of the allele frequencies"},
    {F::Results, "PopNames_gr.txt", "a file of the allele frequencies"},
    {F::Results, kAlleleFreqsFile, "a file of the allele frequencies"},
    {F::Results, "AllAlleleFreqs_gr.txt", "a file of the allele frequencies"},
    {F::Results, "AllFreqLocus_*.txt", "a file of the allele frequencies"},
    {F::Results, "PhaseDistribution/KWB_*", "a file of the phase distribution"},
    {F::Results, "<p>_*.obs", "a site frequency spectrum"},
    {F::Results, "bootSFS/<p>_*/<p>_*.obs", "a site frequency spectrum"},
    // Made and swept under names of their own by the runs of every host.
    {F::Results, "<tag>.*", "a working file of a run"},
    {F::Results, "<tag>_*", "a working file of a run"},
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Must accept the characters file_host_name leaves in a host. '_' and '.' stay out, since they end
// the tag.
bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-';
}

// The length of a run's tag at n ("p<pid>[-<k>]@<host>"), 0 when none.
size_t tag_length(const char* n) {
    // For "p12-3@node-a.tmp", i stops at 3 after the pid, 5 after the number and 12 after the
    // host, where '.' follows.
    size_t i = 0;
    if (n[i++] != 'p' || !is_digit(n[i])) return 0;
    while (is_digit(n[i])) ++i;
    if (n[i] == '-') {
        if (!is_digit(n[++i])) return 0;
        while (is_digit(n[i])) ++i;
    }
    if (n[i++] != '@' || !is_host_char(n[i])) return 0;
    while (is_host_char(n[i])) ++i;
    return i;
}

bool matches_from(const char* p, const std::string& project, const char* n) {
    while (*p) {
        if (*p == '*') {
            // Any text within the part, the shortest first.
            for (const char* m = n;; ++m) {
                if (matches_from(p + 1, project, m)) return true;
                // Tested after the recursive try, so that a "*" ending the pattern can take all
                // the text left, or none.
                if (*m == '\0' || *m == '/') return false;
            }
        }
        if (std::strncmp(p, "<tag>", 5) == 0) {
            // The host ends where the tag's separator follows.
            const size_t length = tag_length(n);
            if (length == 0) return false;
            n += length;
            p += 5;
            continue;
        }
        if (p[0] == '<' && p[1] == 'p' && p[2] == '>') {
            // The project's name is compared as plain text, so a '*' or '<' in it has no special
            // meaning.
            std::string::size_type i = 0;
            while (i < project.size() && n[i] == project[i]) ++i;
            if (i != project.size()) return false;
            n += i;
            p += 3;
            continue;
        }
        // A name that ends early fails here, before n could step past its NUL.
        if (*p != *n) return false;
        ++p;
        ++n;
    }
    // The whole name must be used up: "pop.htm.old" does not match "<p>.htm".
    return *n == '\0';
}

}  // namespace

const std::vector<TOutputFile>& run_output_files() {
    // Built on the first call; later calls return the same vector.
    static const std::vector<TOutputFile> files(std::begin(kRunOutputFiles),
                                                std::end(kRunOutputFiles));
    return files;
}

bool output_name_matches(const char* pattern, const std::string& project, const char* name) {
    return matches_from(pattern, project, name);
}
