// Counted haplotype and allele frequencies of a phased sample, their tables
// and batch row, and the merging of entries at distance 0.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../support/result_document.h"
#include "../support/sample_entries.h"
#include "../support/test_support.h"
#include "core/glbobj.h"
#include "core/lineappend.h"
#include "core/recmat.h"
#include "core/settings.h"
#include "population/popgen.h"

namespace {

using test_support::LogCapture;
using test_support::ScratchDir;

// Fixture that owns one sample with its scratch directory and open batch file. Since the batch
// stream, its flag and the profile settings are globals, only one run may be alive at a time: a
// second would overwrite the stream pointer, and the first destructor would then delete the wrong
// stream. Tests add entries, call document() and then read batch().
struct FreqRun {
    ScratchDir dir{"hapfreq"};
    TAlleleDB db;
    Haplo_DB list;
    settings s;
    PopGenetics pop;

    explicit FreqRun(TDataType type, char sep = ' ') {
        // These statics outlive the run and are not restored, so each run sets them afresh. They
        // come before any add(), which reads the separator to split the definition.
        ProfileSettings::DataType = type;
        ProfileSettings::LocusSeparator = sep;
        settings::input_file = "proj.vxp";
        s.AlleleDB = &db;
        s.ComputeAllAllelesEM = 1;
        pop.name = "pop";
        _ALLELE_FREQS_ = 1;
        ofs_allele_freqs = new TBatchStream(dir.file("freqs.sum").c_str(), false);
    }
    ~FreqRun() {
        // Runs before the members are destroyed, so the file is closed while its scratch directory
        // still exists. Clearing the pointer and the flag leaves nothing dangling for the next
        // test.
        delete ofs_allele_freqs;
        ofs_allele_freqs = nullptr;
        _ALLELE_FREQS_ = 0;
    }
    // The sample size grows by n with each entry, so it stays the sum of the counts. With two
    // entries of 0 copies it remains 0.
    void add(const char* id, const char* def, int n) {
        test_support::add_entry(pop, list, def, n, &db, ProfileSettings::LocusSeparator)->id = id;
        pop.sampleSize += n;
    }
    // Runs the calculation itself, which also writes the batch row. Call it once, and before
    // batch(); a second call would run the whole calculation again.
    std::string document() {
        return test_support::written_document(s, dir.file("doc.txt"),
                                              [&] { pop.calc_hapl_dat_hapl_freq(s); });
    }
    std::string batch() {
        // The stream is still open, so buffered text has to reach the file before it is read back.
        ofs_allele_freqs->flush();
        return test_support::read_file(dir.file("freqs.sum"));
    }
};

}  // namespace

TEST(HaplotypeFrequencies, StandardDataTablesAndBatchRow) {
    FreqRun r(STANDARD);
    // h1 and h2 carry the same alleles: one haplotype of 4 copies in 6.
    r.add("h1", "A B", 3);
    r.add("h2", "A B", 1);
    r.add("h3", "A C", 2);
    // D = sqrt(6 - 1); s.d. sqrt(p (1 - p)) / D = sqrt(2/9 / 5) = 0.21082
    // for p = 2/3 and 1/3 alike.
    EXPECT_EQ(r.document(),
              "\nHaplotype database content:\n\n"
              "  No.     Freq.      s.d.    Haplotype:\n"
              "    1   0.66667   0.21082    A B\n"
              "    2   0.33333   0.21082    A C\n"
              "\nAllele Data base content:\n\n"
              "\nAlleles for the locus 0:\n\n"
              "  No.     Freq.      s.d.  Allele:\n"
              "    1   1.00000   0.00000   A\n"
              "\nAlleles for the locus 1:\n\n"
              "  No.     Freq.      s.d.  Allele:\n"
              "    1   0.66667   0.21082   B\n"
              "    2   0.33333   0.21082   C\n");
    // The row numbers loci from 1 where the document tables start at 0. Each label is followed by
    // that locus's frequencies, here 6/6, then 4/6 and 2/6.
    EXPECT_EQ(r.batch(),
              "\"proj.vxp\"\t\tSample "
              "\"pop\"\tLocus_1\t1\tLocus_2\t0.666667\t0.333333\n");
}

TEST(HaplotypeFrequencies, DnaSitesAndSmallSamples) {
    {
        // The inner scope destroys this run before the next one is built, as both use the same
        // global stream.
        FreqRun r(DNA, '\0');
        // Two copies: D = sqrt(1) = 1; s.d. sqrt(1/4) = 0.5.
        r.add("h1", "AC", 1);
        r.add("h2", "AT", 1);
        const std::string doc = r.document();
        EXPECT_NE(doc.find("    1   0.50000   0.50000    AC\n    2   0.50000   "
                           "0.50000    AT\n"),
                  std::string::npos)
            << doc;
        EXPECT_NE(doc.find("Site#\tStates\tState "
                           "frequencies\n=====\t======\t=================\n"
                           "    1\t1\tA : 1.0000\t\n"
                           "    2\t2\tC : 0.5000\tT : 0.5000\t\n"),
                  std::string::npos)
            << doc;
        EXPECT_EQ(r.batch(), "\"proj.vxp\"\t\tSample \"pop\"\tLocus_1\t1\tLocus_2\t0.5\t0.5\n");
    }
    // One copy: n - 1 = 0 is below 1, D = 1.
    FreqRun one(DNA, '\0');
    // The lone haplotype has p = 1, so its s.d. is sqrt(1 * 0) / 1 = 0; dividing by sqrt(n - 1) =
    // 0 instead would give 0/0.
    one.add("h1", "AC", 1);
    EXPECT_NE(one.document().find("    1   1.00000   0.00000    AC\n"), std::string::npos);
}

TEST(HaplotypeFrequencies, FrequencyDataCountsIdsAndWritesNoLoci) {
    FreqRun r(FREQUENCY);
    r.add("x", "", 2);
    r.add("y", "", 1);
    // The repeated id is not next to its first entry, so merging cannot depend on neighbours: x
    // gets 2 + 1 = 3 copies.
    r.add("x", "", 1);
    // 3 of 4 and 1 of 4, D = sqrt(3): s.d. sqrt(3/16 / 3) = 0.25.
    EXPECT_EQ(r.document(),
              "\nHaplotype database content:\n\n"
              "  No.     Freq.      s.d.    Ext ID:\n"
              "    1   0.75000   0.25000    x\n"
              "    2   0.25000   0.25000    y\n"
              "\nAllele Data base content:\n\n");
    EXPECT_EQ(r.batch(), "\"proj.vxp\"\t\tSample \"pop\"\n");
}

TEST(HaplotypeFrequencies, NothingToCountAndNoAlleleTable) {
    struct Case {
        const char* what;
        int count;
        int alleles;
        // Expected beginning of the document; an empty string means that the whole document must
        // be empty.
        std::string doc_start;
        std::string row;
        int errors;
    };
    const Case cases[] = {
        {"zero counts", 0, 1, "", "\"proj.vxp\"\t\n", 1},
        {"no allele table", 2, 0, "\nHaplotype database content:\n", "\"proj.vxp\"\t\n", 0},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps messages of the previous case out of the count.
        LogCapture log;
        FreqRun r(STANDARD);
        // Has to follow construction, which switches the allele table on.
        r.s.ComputeAllAllelesEM = c.alleles;
        r.add("h1", "A B", c.count);
        r.add("h2", "A C", c.count);
        const std::string doc = r.document();
        EXPECT_EQ(doc.substr(0, c.doc_start.size()), c.doc_start) << c.what;
        // A zero-length prefix matches any document, so the comparison above proves nothing here
        // and the full text is checked.
        if (c.doc_start.empty()) {
            EXPECT_EQ(doc, "") << c.what;
        }
        EXPECT_EQ(doc.find("Allele Data base"), std::string::npos) << c.what;
        // The row is ended even though nothing follows the project name.
        EXPECT_EQ(r.batch(), c.row) << c.what;
        EXPECT_EQ(log.count("\"PopGenetics::calc_hapl_dat_hapl_freq()\" : sum of haplotype "
                            "frequencies is zero"),
                  c.errors)
            << c.what;
    }
}

TEST(HaplotypeFrequencies, EntriesAtDistanceZeroAreMerged) {
    FreqRun r(STANDARD);
    r.add("h1", "A B", 2);
    r.add("h2", "A C", 1);
    r.add("h3", "A D", 4);
    r.add("h4", "A E", 3);
    // h3 and h4 lie at distance 0 from h1; h2 stands apart.
    RectMat m(4, 4);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m(i, j) = i == j ? 0 : 1;
    // Only the cells below the diagonal become 0; m(0, 2) and m(0, 3) stay 1, so the merge has to
    // go by the lower triangle. h3 and h4 remain at distance 1 from each other and meet only
    // through h1.
    m(2, 0) = 0;
    m(3, 0) = 0;
    ASSERT_EQ(r.pop.check_hapl_redond(m), 1);
    // Stops the test on a wrong count, because the checks below index entries 0 and 1.
    ASSERT_EQ(r.pop.haplotypeEntries.count, 2);
    EXPECT_EQ(r.pop.num_hapl, 2);
    // The first entry of the group survives with its own id and takes over the copies of the
    // others, 9 in all.
    EXPECT_EQ(r.pop.haplotypeEntries.data[0]->count, 2 + 4 + 3);
    EXPECT_EQ(std::string(r.pop.haplotypeEntries.data[0]->hapl->id.str), "h1");
    EXPECT_EQ(r.pop.haplotypeEntries.data[1]->count, 1);

    // A matrix of another size leaves the entries alone.
    RectMat small(3, 5);
    // Two entries are left by now, and neither 3 rows nor 5 columns fit them; the result is 0
    // instead of 1.
    EXPECT_EQ(r.pop.check_hapl_redond(small), 0);
    EXPECT_EQ(r.pop.haplotypeEntries.count, 2);
}
