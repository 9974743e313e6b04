// The allele-frequency tables of a pass: sample list, one table per locus
// and the long table of all loci, on a two-sample, two-locus fixture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../support/test_support.h"
#include "core/settings.h"
#include "model/alldb.h"
#include "population/popgen.h"
#include "samples/sample.h"

namespace {

using test_support::read_file;
using test_support::ScratchDir;

//   locus 1   pop0 (4 copies)   pop1 (3 copies)
//     T         1                 1
//     A         3                 2
//   locus 2
//     0         4                 1
//     1         0                 1     (pop1 has 2 copies here)
struct FreqFixture {
    // Loads the same four alleles into two stores: project, which holds the frequencies per
    // population, and the static pooled list PopGenetics::globalAllelicDB. The settings point into
    // the scratch folder, so what a pass writes can be read back through file().
    FreqFixture() : dir("afreq") {
        s.ResultsFile = dir.file("proj.htm").c_str();
        s.ProjectDir = (dir.path() + "/").c_str();
        s.AlleleDB = &project;
        for (const char* name : {"pop0", "pop1"}) {
            PopGenetics* p = new PopGenetics();
            p->name = name;
            set.populations.Add(p);
        }
        // The pooled list is static and outlives a fixture; alleles left in it would add rows to
        // the tables compared below.
        PopGenetics::globalAllelicDB.destroy();
        // T is entered before A, so the A-first order of the expected tables shows the sort by
        // name. Rows must be grouped by locus, in ascending order, for the num_loci() test in the
        // loop.
        const struct {
            int locus;
            const char* name;
            double f0, f1;
        } rows[] = {
            {0, "T", 0.25, 1.0 / 3}, {0, "A", 0.75, 2.0 / 3}, {1, "0", 1, 0.5}, {1, "1", 0, 0.5}};
        for (auto const& r : rows) {
            // True at the first row of a locus: num_loci() is 0 at T, 1 at A, 1 at "0" and 2 at
            // "1", so "null" goes in ahead of T and of "0". The pooled list gets no such entry.
            if (project.num_loci() == r.locus)
                project.InsertAllPos(r.locus, my_string("null"), 0.0);
            project.InsertAllPos(r.locus, my_string(r.name), 0.0);
            PopGenetics::globalAllelicDB.InsertAllPos(r.locus, my_string(r.name), 1.0);
        }
        // Sized for both populations once the alleles are in; the loop after it writes indexes 0
        // and 1.
        project.create_pop_freq_vector(2);
        for (auto const& r : rows) {
            project(r.locus, my_string(r.name))->pop_freq[0] = r.f0;
            project(r.locus, my_string(r.name))->pop_freq[1] = r.f1;
        }
    }
    ~FreqFixture() { PopGenetics::globalAllelicDB.destroy(); }

    std::string file(const std::string& name) const { return read_file(dir.file(name)); }

    ScratchDir dir;
    settings s;
    Samples set;
    TAlleleDB project;
};

// Columns are 12 characters wide with five decimals. The long table kAll separates by tabs
// instead, drops trailing zeros (0.75, 1) and ends its rows with a tab.
const char* const kLocus1 =
    "      Allele       Pop_1       Pop_2\n"
    "           A     0.75000     0.66667\n"
    "           T     0.25000     0.33333\n";
const char* const kLocus2 =
    "      Allele       Pop_1       Pop_2\n"
    "           0     1.00000     0.50000\n"
    "           1     0.00000     0.50000\n";
const char* const kAll =
    "Locus_1\tA\t0.75\t0.66667\t\n"
    "Locus_1\tT\t0.25\t0.33333\t\n"
    "Locus_2\t0\t1\t0.5\t\n"
    "Locus_2\t1\t0\t0.5\t\n";

TEST(AlleleFreqFiles, TablesOfAPopulationPass) {
    FreqFixture f;
    f.set.computeAndOutputAlleFreqPerPop(f.s);
    // Columns are numbered from 1: Pop_1 is the population at index 0.
    EXPECT_EQ(f.file("PopNames.txt"), "Pop_1\tpop0\nPop_2\tpop1\n");
    EXPECT_EQ(f.file("AllFreqLocus_1.txt"), kLocus1);
    EXPECT_EQ(f.file("AllFreqLocus_2.txt"), kLocus2);
    EXPECT_EQ(f.file("AllAlleleFreqs.txt"), kAll);
    // The pooled list is left sorted by name.
    EXPECT_STREQ(PopGenetics::globalAllelicDB.locus(0)->alleles.data[0]->name.str, "A");
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("AllFreqLocus_1_gr.txt")));
}

TEST(AlleleFreqFiles, AppendingAddsBlocksAndTheGroupPassHasItsOwnNames) {
    FreqFixture f;
    f.s.AppendResultFiles = 1;
    f.set.computeAndOutputAlleFreqPerPop(f.s);
    f.set.computeAndOutputAlleFreqPerPop(f.s);
    // This flag is all that differs from the passes before; it puts _gr into the file names.
    f.set.pooledGroups = true;
    f.set.computeAndOutputAlleFreqPerPop(f.s);
    // Two population passes appended, the sample list replaced.
    EXPECT_EQ(f.file("AllFreqLocus_1.txt"), std::string(kLocus1) + kLocus1);
    EXPECT_EQ(f.file("AllAlleleFreqs.txt"), std::string(kAll) + kAll);
    EXPECT_EQ(f.file("PopNames.txt"), "Pop_1\tpop0\nPop_2\tpop1\n");
    // The group pass wrote beside them without touching them.
    EXPECT_EQ(f.file("AllFreqLocus_2_gr.txt"), kLocus2);
    EXPECT_EQ(f.file("AllAlleleFreqs_gr.txt"), kAll);
    EXPECT_EQ(f.file("PopNames_gr.txt"), "Pop_1\tpop0\nPop_2\tpop1\n");

    // Without appending, a pass starts every file afresh.
    f.s.AppendResultFiles = 0;
    f.set.pooledGroups = false;
    f.set.computeAndOutputAlleFreqPerPop(f.s);
    EXPECT_EQ(f.file("AllFreqLocus_1.txt"), kLocus1);
    EXPECT_EQ(f.file("AllAlleleFreqs.txt"), kAll);
}

TEST(AlleleFreqFiles, AlleleMissingFromTheProjectLocusHasFrequencyZero) {
    FreqFixture f;
    // G enters the pooled list but not the project: rows follow the pooled list, frequencies are
    // looked up in the project, and the one not found there is written as 0.
    PopGenetics::globalAllelicDB.InsertAllPos(0, my_string("G"), 1.0);
    f.set.computeAndOutputAlleFreqPerPop(f.s);
    EXPECT_NE(f.file("AllFreqLocus_1.txt").find("           G     0.00000     0.00000\n"),
              std::string::npos);
    EXPECT_NE(f.file("AllAlleleFreqs.txt").find("Locus_1\tG\t0\t0\t\n"), std::string::npos);
}

}  // namespace
