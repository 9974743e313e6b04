// Allele frequencies of every sample of the set as plain tables for use
// outside the program: the sample list, one table per locus and one long
// table of all loci.
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <string>

#include "core/resfile.h"
#include "core/public.h"
#include "core/run_outputs.h"
#include "core/settings.h"
#include "model/alldb.h"
#include "population/popgen.h"
#include "samples/sample.h"
#include "samples/sfs.h"

namespace {

// The slash stays in the result, so a file name can be appended directly: "out/run.htm" gives
// "out/", while "run.htm" gives an empty string and so a path relative to the working directory.
std::string folder_of(const my_string& path) {
    const std::string p = path.str ? path.str : "";
    const std::size_t cut = p.find_last_of('/');
    return cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
}

void open_table(TResultStream& out, const std::string& path, bool append) {
    out.open(path, append ? std::ios::out | std::ios::app : std::ios::out | std::ios::trunc);
}

}  // namespace

// Loci and allele names come from the shared pool, the frequencies from the project's database.
// The two are matched by position for loci and by name for alleles, so both must hold their loci
// in the same order.
void Samples::computeAndOutputAlleFreqPerPop(settings& www) {
    const std::string D = folder_of(www.ResultsFile);
    const bool append = www.AppendResultFiles != 0;
    const bool groups = pooledGroups;
    const int P = populations.count;
    TAlleleDB& pool = PopGenetics::globalAllelicDB;
    const TAlleleDB* project = www.AlleleDB;

    {
        TResultStream names;
        // The sample list is rewritten even when the result files are appended to, unlike the
        // tables below.
        open_table(names, pass_file_name(D + kSampleNamesFile, groups), false);
        for (int i = 0; i < P; ++i)
            names << "Pop_" << i + 1 << "\t" << populations.data[i]->name << "\n";
    }

    std::string projectDir = www.ProjectDir.str ? www.ProjectDir.str : "";
    if (!projectDir.empty() && projectDir.back() != '/') projectDir += '/';
    TResultStream all;
    open_table(all, pass_file_name(projectDir + kAlleleFreqsFile, groups), append);
    all << std::setprecision(5);

    const int L = pool.num_loci();
    for (int e = 1; e <= L; ++e) {
        char fileName[40];
        std::snprintf(fileName, sizeof fileName, "%s%i.txt", kLocusFreqsPrefix, e);
        TResultStream out;
        open_table(out, pass_file_name(D + fileName, groups), append);
        out << std::right << std::fixed << std::showpoint;
        out << std::setw(12) << "Allele";
        for (int p = 1; p <= P; ++p) {
            char label[24];
            std::snprintf(label, sizeof label, "Pop_%i", p);
            out << std::setw(12) << label;
        }
        out << "\n";

        TLocus* l = pool.locus(e - 1);
        // This reorders the shared pool itself, not a copy, which is why the loci are reindexed
        // once the tables are written.
        l->alleles.quickSortArray();
        const TLocus* pl = project ? project->locus(e - 1) : nullptr;
        for (int i = 0; i < l->alleles.count; ++i) {
            const TAllele* a = l->alleles.data[i];
            if (!a) continue;
            out << std::setw(12) << (a->name.str ? a->name.str : "");
            all << "Locus_" << e << "\t" << a->name << "\t";
            // A name the project's locus lacks has frequency 0 everywhere.
            const TAllele* same = pl ? pl->find_allele_by_name(a->name) : nullptr;
            for (int p = 0; p < P; ++p) {
                // A frequency array shorter than the number of samples is not read past its end;
                // the samples beyond it get 0.
                const double f = same && p < same->pop_freq_length() ? same->pop_freq[p] : 0.0;
                // The locus table is in fixed notation, so 5 means decimals here but significant
                // digits in the long table: 0.0123456 appears as 0.01235 here and as 0.012346
                // there.
                out << std::setw(12) << std::setprecision(5) << f;
                all << f << "\t";
            }
            out << "\n";
            all << "\n";
        }
    }
    pool.reindex_loci();
}
