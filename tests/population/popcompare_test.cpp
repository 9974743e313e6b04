// Usable and polymorphic loci of a sample, and the 0/1 distance matrix of
// conventional F-statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/sample_entries.h"
#include "../support/test_support.h"
#include "core/settings.h"
#include "core/messages.h"
#include "population/popgen.h"

namespace {

using test_support::LogCapture;

struct Sample {
    TAlleleDB db;
    Haplo_DB list;
    PopGenetics p;
    settings s;
    char sep;
    Sample(TDataType type, char separator) : sep(separator) {
        ProfileSettings::DataType = type;
        ProfileSettings::LocusSeparator = separator;
        p.alleleDB = &db;
        p.profile.MissingData = '?';
        p.allowed_missing = 0.05;
    }
    void add(const char* def, int count) {
        test_support::add_entry(p, list, def, count, &db, sep);
        p.sampleSize += count;
        p.num_hapl += 1;
    }
    void add_individual(const char* g1, const char* g2) {
        test_support::add_individual(p, 1, g1, g2);
    }
    std::vector<int> flags(const int* v, int n) const { return std::vector<int>(v, v + n); }
};

}  // namespace

TEST(SampleComparison, HaplotypesGiveUsableAndPolymorphicLoci) {
    Sample f(STANDARD, ' ');
    // 20 copies. locus 1: always missing; locus 2: a / b, 1 copy missing
    // (5 %, the allowed level); locus 3: x everywhere, 2 copies missing;
    // locus 4: q / r.
    f.add("? a x q", 17);
    f.add("? b ? r", 2);
    f.add("? ? x q", 1);
    ASSERT_EQ(f.p.compare_haplotypes(), 1);
    EXPECT_EQ(f.flags(f.p.locus_polym, 4), (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(f.flags(f.p.usable_locus, 4), (std::vector<int>{0, 1, 0, 1}));
    EXPECT_DOUBLE_EQ(f.p.missing_freq[1], 1.0 / 20);
    EXPECT_DOUBLE_EQ(f.p.missing_freq[2], 2.0 / 20);
    EXPECT_EQ(f.p.num_usable_loci, 2);
    EXPECT_EQ(f.p.num_poly_loci, 2);

    // Without a sample size the allowed level is a number of copies.
    f.p.sampleSize = 0;
    f.p.allowed_missing = 2;
    ASSERT_EQ(f.p.compare_haplotypes(), 1);
    EXPECT_EQ(f.flags(f.p.usable_locus, 4), (std::vector<int>{0, 1, 1, 1}));
    EXPECT_EQ(f.p.missing_freq[2], 2.0);
    EXPECT_EQ(f.p.num_usable_loci, 3);
}

TEST(SampleComparison, IndividualsGivePolymorphicLoci) {
    Sample f(STANDARD, ' ');
    // locus 1: first gamete missing, then only b: monomorphic
    // locus 2: reference taken after the missing allele, then c differs
    // locus 3: a everywhere
    f.add_individual("? ? a", "b ? a");
    f.add_individual("b d a", "? c a");
    ASSERT_EQ(f.p.build_allele_vectors(' '), 1);
    ASSERT_EQ(f.p.compare_phenotypes(), 1);
    EXPECT_EQ(f.flags(f.p.locus_polym, 3), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(f.p.num_poly_loci, 1);

    Sample none(STANDARD, ' ');
    none.p.alleleDB = nullptr;
    EXPECT_EQ(none.p.compare_phenotypes(), 1);
    EXPECT_EQ(none.p.num_poly_loci, 0);
}

TEST(SampleComparison, EmptySampleIsReported) {
    LogCapture log;
    Sample f(STANDARD, ' ');
    EXPECT_EQ(f.p.compare_haplotypes(), 0);
    EXPECT_EQ(log.count("PopGenetics::compare_haplotypes()", "haplotype list is empty"), 1);
    std::fstream none;
    EXPECT_EQ(f.p.compute_dist_mat_for_conventional_FST(&none, f.s), 0);
    EXPECT_EQ(log.count("PopGenetics::compute_dist_mat_for_conventional_FST()",
                        "haplotype list is empty"),
              1);
    EXPECT_TRUE(log.reported("ERROR", kMsgEmptyHaplotypeList));
}

// The accept-all predicate takes every entry: counted, uncounted, with
// missing alleles, and one without a definition.
TEST(SampleComparison, AcceptAllPredicateTakesEveryEntry) {
    Sample f(STANDARD, ' ');
    f.add("a x", 3);
    f.add("? ?", 1);
    f.add("b y", 0);
    f.p.haplotypeEntries.Add(new PHaploDef());
    const PHaploList& entries = f.p.haplotypeEntries;
    EXPECT_EQ(std::count_if(entries.data, entries.data + entries.count,
                            [](const PHaploDef* e) { return test_fun19(*e); }),
              4);
}

TEST(ConventionalMatrix, DifferentHaplotypesAreAtDistanceOne) {
    LogCapture log;
    {
        // Whatever the sequences, DNA haplotypes differ by 1.
        Sample f(DNA, '\0');
        f.add("AAAA", 1);
        f.add("AAAT", 3);
        f.add("GGGG", 1);
        std::fstream none;
        ASSERT_EQ(f.p.compute_dist_mat_for_conventional_FST(&none, f.s), 1);
        const RectMat& d = *f.p.dist_mat;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(d(i, i), 0);
            for (int j = 0; j < i; ++j) EXPECT_EQ(d(i, j), 1) << i << "," << j;
        }
    }
    {
        // Standard: 1 only where a usable locus has two real alleles that
        // differ. h1/h2 differ only where h2 is missing; h3 differs from h1 at
        // the unusable locus 3 only; h4 differs from h1 at locus 2.
        Sample f(STANDARD, ' ');
        f.add("a b c", 1);
        f.add("a ? c", 1);
        f.add("a b d", 1);
        f.add("a e c", 1);
        f.p.usable_locus = new int[3]{1, 1, 0};
        std::fstream none;
        log.clear();
        ASSERT_EQ(f.p.compute_dist_mat_for_conventional_FST(&none, f.s), 1);
        const RectMat& d = *f.p.dist_mat;
        EXPECT_EQ(d(1, 0), 0);
        EXPECT_EQ(d(2, 0), 0);
        EXPECT_EQ(d(3, 0), 1);
        EXPECT_EQ(d(3, 1), 0);
        EXPECT_EQ(d(3, 2), 1);
        EXPECT_TRUE(log.has("\t\tBeginning distance computations ...\n\t\tdone ! ("));
        EXPECT_TRUE(log.has("\t\tWriting matrix to file ...\n"));
    }
}

TEST(ConventionalMatrix, WrittenRowsAndFrequencyData) {
    LogCapture log;
    test_support::ScratchDir dir("conv");
    {
        Sample f(RFLP, '\0');
        f.add("01", 1);
        f.add("11", 1);
        f.add("10", 1);
        std::fstream out(dir.file("m.txt"), std::ios::out | std::ios::trunc);
        ASSERT_EQ(f.p.compute_dist_mat_for_conventional_FST(&out, f.s), 1);
        out.close();
        const std::string blank(8, ' ');
        EXPECT_EQ(test_support::read_file(dir.file("m.txt")),
                  blank + "  0.0000  0.0000\n" + "  1.0000" + blank + "  0.0000\n" +
                      "  1.0000  1.0000" + blank + "\n");
    }
    {
        Sample f(FREQUENCY, ' ');
        f.add("a", 1);
        std::fstream none;
        log.clear();
        ASSERT_EQ(f.p.compute_dist_mat_for_conventional_FST(&none, f.s), 1);
        EXPECT_EQ((*f.p.dist_mat)(7, 7), 0);
        EXPECT_EQ((*f.p.dist_mat)(7, 3), 1);
        EXPECT_EQ(log.text(), "");
    }
    {
        // Cancelled after the first row.
        Sample f(DNA, '\0');
        f.add("A", 1);
        f.add("C", 1);
        f.s.CancelRun = 1;
        std::fstream none;
        EXPECT_EQ(f.p.compute_dist_mat_for_conventional_FST(&none, f.s), 0);
    }
}
