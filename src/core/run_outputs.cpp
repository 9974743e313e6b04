#include "core/run_outputs.h"

#include <iterator>

namespace {

using F = TOutputFolder;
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
};

bool matches_from(const char* p, const std::string& project, const char* n) {
    while (*p) {
        if (*p == '*') {
            // Any text within the part, the shortest first.
            for (const char* m = n;; ++m) {
                if (matches_from(p + 1, project, m)) return true;
                if (*m == '\0' || *m == '/') return false;
            }
        }
        if (p[0] == '<' && p[1] == 'p' && p[2] == '>') {
            std::string::size_type i = 0;
            while (i < project.size() && n[i] == project[i]) ++i;
            if (i != project.size()) return false;
            n += i;
            p += 3;
            continue;
        }
        if (*p != *n) return false;
        ++p;
        ++n;
    }
    return *n == '\0';
}

}  // namespace

std::vector<TOutputFile> run_output_files() {
    return std::vector<TOutputFile>(std::begin(kRunOutputFiles), std::end(kRunOutputFiles));
}

bool output_name_matches(const std::string& pattern, const std::string& project,
                         const std::string& name) {
    return matches_from(pattern.c_str(), project, name.c_str());
}
