// Allele counts of a sample locus by locus, and the per-locus table of
// allele numbers and heterozygosities.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/sample_entries.h"
#include "../support/test_support.h"
#include "core/settings.h"
#include "population/popgen.h"

namespace {

// A sample whose haplotypes (or individuals) are linked to its own allele
// database, one locus per character or per separated item.
struct Fixture {
    TAlleleDB db;
    Haplo_DB list;
    PopGenetics p;
    settings s;
    char sep;

    Fixture(TDataType type, char separator) : sep(separator) {
        ProfileSettings::DataType = type;
        ProfileSettings::LocusSeparator = separator;
        PopGenetics::globalAllelicDB.destroy();
        p.alleleDB = &db;
        p.profile.MissingData = '?';
        s.AllowedLevelOfMissingData = 0.05;
    }
    ~Fixture() { PopGenetics::globalAllelicDB.destroy(); }

    void add(const char* def, int count) {
        test_support::add_entry(p, list, def, count, &db, sep);
        p.sampleSize += count;
        p.dataLineCount += 1;
    }
    void add_individual(double count, const char* g1, const char* g2) {
        test_support::add_individual(p, count, g1, g2);
    }
    TAllele* allele(int locus, const char* name) { return db(locus, my_string(name)); }
    TAllele* pooled(int locus, const char* name) {
        return PopGenetics::globalAllelicDB(locus, my_string(name));
    }
    std::vector<std::string> pooled_names(int locus) {
        std::vector<std::string> names;
        const TLocus* l = PopGenetics::globalAllelicDB.locus(locus);
        for (int i = 0; l && i < l->num_alleles(); ++i) names.push_back(l->allele(i)->name.str);
        return names;
    }
};

// Right-aligned in width characters, as the table writes its columns.
std::string col(const std::string& text, int width) {
    return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

}  // namespace

TEST(AlleleFrequencies, DnaSiteLeavesMissingAndAmbiguousCopiesOut) {
    // site 0: A A N G   (A twice through one entry of count 2)
    // site 1: C C C T
    for (const bool all : {false, true}) {
        Fixture f(DNA, '\0');
        f.add("AC", 2);
        f.add("NC", 1);
        f.add("GT", 1);
        ASSERT_EQ(f.db.create_pop_freq_vector(3), 1);
        f.p.sampleIndex = 1;
        f.s.ComputeMissDataFreq = all;
        f.p.computeAlleFreqHapl(f.s);
        ASSERT_EQ(f.p.locus_gene_copies.count, 2);
        if (!all) {
            EXPECT_EQ(f.p.locus_gene_copies[0], 3);
            EXPECT_EQ(f.p.locus_num_alleles[0], 2);
            EXPECT_DOUBLE_EQ(f.allele(0, "A")->pop_freq[1], 2.0 / 3);
            EXPECT_DOUBLE_EQ(f.allele(0, "G")->pop_freq[1], 1.0 / 3);
            EXPECT_EQ(f.allele(0, "N")->pop_freq[1], 0.0);
            // The ambiguous copy still exists in the pooled counts, with nothing.
            ASSERT_NE(f.pooled(0, "N"), nullptr);
            EXPECT_EQ(f.pooled(0, "N")->freq, 0.0);
        } else {
            EXPECT_EQ(f.p.locus_gene_copies[0], 4);
            EXPECT_EQ(f.p.locus_num_alleles[0], 3);
            EXPECT_DOUBLE_EQ(f.allele(0, "A")->pop_freq[1], 2.0 / 4);
            EXPECT_DOUBLE_EQ(f.allele(0, "N")->pop_freq[1], 1.0 / 4);
            EXPECT_EQ(f.pooled(0, "N")->freq, 1.0);
        }
        EXPECT_EQ(f.p.locus_gene_copies[1], 4);
        EXPECT_EQ(f.p.locus_num_alleles[1], 2);
        EXPECT_DOUBLE_EQ(f.allele(1, "T")->pop_freq[1], 1.0 / 4);
        EXPECT_EQ(f.allele(0, "A")->pop_freq[0], 0.0);  // other samples untouched
        // Pooled: counts, in order of first appearance.
        EXPECT_EQ(f.pooled_names(0), (std::vector<std::string>{"A", "N", "G"}));
        EXPECT_EQ(f.pooled(0, "A")->freq, 2.0);
        EXPECT_EQ(f.pooled(1, "C")->freq, 3.0);
    }
}

TEST(AlleleFrequencies, PooledCountsAddUpOverSamples) {
    Fixture f(STANDARD, ' ');
    f.add("a x", 3);
    f.add("b x", 1);
    f.p.computeAlleFreqHapl(f.s);
    PopGenetics q;
    q.alleleDB = &f.db;
    q.profile.MissingData = '?';
    q.haplotypeEntries.Add(new PHaploDef(f.list.haplotypes.data[1], 5));
    q.computeAlleFreqHapl(f.s);
    EXPECT_EQ(f.pooled(0, "a")->freq, 3.0);
    EXPECT_EQ(f.pooled(0, "b")->freq, 1.0 + 5.0);
    EXPECT_EQ(f.pooled(1, "x")->freq, 4.0 + 5.0);
}

TEST(AlleleFrequencies, FrequencyVectorsThatAreShortOrAbsentAreLeftAlone) {
    Fixture f(STANDARD, ' ');
    f.add("a", 1);
    ASSERT_EQ(f.db.create_pop_freq_vector(2), 1);
    f.add("b", 1);  // linked after the vectors were made: it has none
    ASSERT_EQ(f.allele(0, "b")->pop_freq, nullptr);
    f.p.sampleIndex = 1;
    f.p.computeAlleFreqHapl(f.s);
    EXPECT_DOUBLE_EQ(f.allele(0, "a")->pop_freq[1], 0.5);
    EXPECT_EQ(f.allele(0, "b")->pop_freq, nullptr);
    f.p.sampleIndex = 2;  // past the vectors' end
    f.p.computeAlleFreqHapl(f.s);
    EXPECT_DOUBLE_EQ(f.allele(0, "a")->pop_freq[1], 0.5);
    EXPECT_EQ(f.p.locus_gene_copies[0], 2);
}

TEST(AlleleFrequencies, IndividualsCountBothGametes) {
    Fixture f(DNA, '\0');
    // count 3.7 is taken as 3 individuals: a homozygote for A adds 6 copies
    f.add_individual(3.7, "AC", "AC");
    f.add_individual(1, "GC", "?C");
    ASSERT_EQ(f.p.build_allele_vectors('\0'), 1);
    ASSERT_EQ(f.db.create_pop_freq_vector(1), 1);
    f.p.sampleIndex = 0;
    f.p.n_loci = 2;
    f.p.computeAlleFreqDipl(f.p.individuals, f.s);
    EXPECT_EQ(f.p.locus_gene_copies[0], 7);
    EXPECT_EQ(f.p.locus_num_alleles[0], 2);
    EXPECT_DOUBLE_EQ(f.allele(0, "A")->pop_freq[0], 6.0 / 7);
    EXPECT_EQ(f.pooled(0, "A")->freq, 6.0);
    EXPECT_EQ(f.pooled(0, "?")->freq, 0.0);
    EXPECT_EQ(f.p.locus_gene_copies[1], 8);
    EXPECT_EQ(f.p.locus_num_alleles[1], 1);
}

TEST(AlleleFrequencies, FrequencyDataChangeNothing) {
    Fixture f(FREQUENCY, ' ');
    f.add("a", 2);
    f.p.computeAlleFreqHapl(f.s);
    std::ostringstream out;
    f.p.OutputAllelelNumberAndHetPerLocusHapl(out, f.s, true, true, true);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(f.p.locus_gene_copies.count, 0);
    EXPECT_EQ(PopGenetics::globalAllelicDB.num_loci(), 0);
}

TEST(AlleleFrequencies, MeanAlleleSizesRoundHalfUp) {
    {
        Fixture f(MICROSAT, ' ');
        f.add("101.6 10", 2);  // sizes 102 and 10
        f.add("99.5 ?", 1);    // 100, missing
        f.add("? 12", 1);
        f.add("120 12", 0);  // no copies
        f.p.computeMeanAlleleSizes();
        EXPECT_EQ(f.p.n_loci, 2);
        ASSERT_EQ(f.p.locus_mean_size.count, 2);
        EXPECT_DOUBLE_EQ(f.p.locus_mean_size[0], (2 * 102 + 100) / 3.0);
        EXPECT_DOUBLE_EQ(f.p.locus_mean_size[1], (2 * 10 + 12) / 3.0);
    }
    {
        // Individuals weigh by their count, not truncated.
        Fixture f(MICROSAT, ' ');
        f.add_individual(1.5, "100", "?");
        f.add_individual(1, "103", "103");
        ASSERT_EQ(f.p.build_allele_vectors(' '), 1);
        f.p.n_loci = 1;
        f.p.computeMeanAlleleSizes();
        EXPECT_DOUBLE_EQ(f.p.locus_mean_size[0], (1.5 * 100 + 2 * 103) / 3.5);
    }
}

TEST(PerLocusTable, MicrosatelliteHaplotypes) {
    Fixture f(MICROSAT, ' ');
    // locus 1: 100 100 102 ?     locus 2: 12 12 12 14
    f.add("100 12", 2);
    f.add("102 12", 1);
    f.add("? 14", 1);
    ASSERT_EQ(f.p.compare_haplotypes(), 1);
    std::ostringstream out;
    f.p.OutputAllelelNumberAndHetPerLocusHapl(out, f.s, true, true, true);

    // He = n/(n-1) (1 - sum p^2): locus 1 3/2 (1 - 5/9) = 2/3, locus 2
    // 4/3 (1 - 10/16) = 1/2; both ranges 2, G-W 2/3. Means over the two
    // loci: copies 3.5 (s.d. sqrt(2 (12.5 - 12.25))), He 7/12 with s.d.
    // sqrt(2 (50/144 - 49/144)) = 0.11785.
    const std::string dashes(69, '-');
    const std::string want =
        "\n\nResults are only shown for polymorphic loci\n" + dashes + "\n" + col("Num.\n", 16) +
        col("gene", 15) + col("Num.", 9) + col("Exp.", 12) + col("Allelic", 10) + col("G-W", 11) +
        "\n" + "Locus#" + col("copies", 10) + col("alleles", 10) + col("Het", 10) +
        col("range", 10) + col("stat.", 12) + "\n" + dashes + "\n" + col("1", 6) + col("3", 10) +
        col("2", 10) + col("0.66667", 10) + col("2", 10) + col("0.66667", 12) + "\n" + col("2", 6) +
        col("4", 10) + col("2", 10) + col("0.50000", 10) + col("2", 10) + col("0.66667", 12) +
        "\n" + dashes + "\n" + col("Mean", 6) + col("3.500", 10) + col("2.000", 10) +
        col("0.58333", 10) + col("2.000", 10) + col("0.66667", 12) + "\n" + col("s.d.", 6) +
        col("0.707", 10) + col("0.000", 10) + col("0.11785", 10) + col("0.000", 10) +
        col("0.00000", 12) + "\n" + dashes + "\n\n";
    EXPECT_EQ(out.str(), want);

    EXPECT_EQ(f.p.locus_obs_het.count, 0);
    ASSERT_EQ(f.p.locus_exp_het.count, 2);
    EXPECT_DOUBLE_EQ(f.p.locus_exp_het[0], 2.0 / 3);
    EXPECT_DOUBLE_EQ(f.p.locus_exp_het[1], 0.5);
    EXPECT_EQ(f.p.locus_min_size[0], 100);
    EXPECT_EQ(f.p.locus_max_size[1], 14);
    EXPECT_DOUBLE_EQ(f.p.locus_mean_size[0], (2 * 100 + 102) / 3.0);
    EXPECT_DOUBLE_EQ(f.p.mean_gene_copies, 3.5);
    EXPECT_DOUBLE_EQ(f.p.mean_gene_copies_sd, std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(f.p.mean_exp_het, 7.0 / 12);
    EXPECT_NEAR(f.p.mean_exp_het_sd, std::sqrt(2.0) / 12, 1e-12);
    EXPECT_DOUBLE_EQ(f.p.mean_num_alleles, 2);
    EXPECT_DOUBLE_EQ(f.p.mean_range, 2);
    EXPECT_DOUBLE_EQ(f.p.mean_gw, 2.0 / 3);
    EXPECT_EQ(f.p.mean_gw_sd, 0);
    // The per-locus outputs also count into the pooled alleles.
    EXPECT_EQ(f.pooled(0, "100")->freq, 2.0);
    EXPECT_EQ(f.pooled(0, "?")->freq, 0.0);
}

// A locus where every copy is missing has no size: its minimum stays above
// its maximum (the start values), so that the pooled range of the samples
// passes over it, with range 0 and G-W 0 / (0 + 1).
TEST(PerLocusTable, UntypedLocusHasNoSizes) {
    Fixture f(MICROSAT, ' ');
    f.add("100 ?", 2);
    f.add("104 ?", 1);
    ASSERT_EQ(f.p.compare_haplotypes(), 1);
    std::ostringstream out;
    f.p.OutputAllelelNumberAndHetPerLocusHapl(out, f.s, true, true, true);
    ASSERT_EQ(f.p.locus_min_size.count, 2);
    EXPECT_EQ(f.p.locus_min_size[0], 100);
    EXPECT_EQ(f.p.locus_max_size[0], 104);
    EXPECT_EQ(f.p.locus_range[0], 4);
    EXPECT_EQ(f.p.locus_min_size[1], 2147483647);
    EXPECT_EQ(f.p.locus_max_size[1], -2147483647);
    EXPECT_EQ(f.p.locus_range[1], 0);
    EXPECT_EQ(f.p.locus_gw[1], 0.0);
    EXPECT_EQ(f.p.locus_num_alleles[1], 0);
    EXPECT_EQ(f.p.locus_gene_copies[1], 0);
}

// Three loci of three alleles over a range of 4: G-W 3/5 at each, so its
// s.d. over loci is 0 exactly (sum x^2 - 3 mean^2 leaves 8.3e-17 from
// rounding, an s.d. of 9.1e-9 in the statistics line).
TEST(PerLocusTable, EqualValuesOverLociHaveNoSpread) {
    Fixture f(MICROSAT, ' ');
    f.add("100 10 50", 1);
    f.add("102 12 52", 1);
    f.add("104 14 54", 1);
    ASSERT_EQ(f.p.compare_haplotypes(), 1);
    std::ostringstream out;
    f.p.OutputAllelelNumberAndHetPerLocusHapl(out, f.s, true, true, true);
    EXPECT_DOUBLE_EQ(f.p.mean_gw, 3.0 / 5);
    EXPECT_EQ(f.p.mean_gw_sd, 0);
    EXPECT_EQ(f.p.mean_exp_het_sd, 0);
    EXPECT_EQ(f.p.mean_range_sd, 0);
}

TEST(PerLocusTable, MeansOverLociWithAndWithoutAPolymorphicLocus) {
    struct Case {
        const char* what;
        std::vector<const char*> defs;  // one copy each
        double exp_het, exp_het_sd, alleles, alleles_sd, copies, copies_sd;
        bool mean_row;
    };
    const double r = std::sqrt(0.5);
    const Case cases[] = {
        // Nothing polymorphic: still the means over both loci (He 0 and 0,
        // alleles 1 and 1, copies 2 and 2), with no Mean row in the table.
        {"m = 0", {"A X", "A X"}, 0, 0, 1, 0, 2, 0, false},
        // Untyped at the first locus, monomorphic at the others: alleles
        // 0, 1, 1 give 2/3 with s.d. sqrt((4/9 + 1/9 + 1/9) / 2) =
        // sqrt(1/3); copies 0, 2, 2 give 4/3 with s.d. sqrt((16/9 + 4/9 +
        // 4/9) / 2) = sqrt(4/3).
        {"m = 0, first locus untyped",
         {"? A X", "? A X"},
         0,
         0,
         2.0 / 3,
         std::sqrt(1.0 / 3),
         4.0 / 3,
         std::sqrt(4.0 / 3),
         false},
        // One locus: that locus's values, 2 (1 - 1/2) = 1.
        {"L = 1", {"A", "B"}, 1, 0, 2, 0, 2, 0, false},
        // Means over both loci (He 1 and 0, alleles 2 and 1).
        {"m = 1 of 2", {"A X", "B X"}, 0.5, r, 1.5, r, 2, 0, true},
    };
    for (const Case& c : cases) {
        Fixture f(STANDARD, ' ');
        for (const char* d : c.defs) f.add(d, 1);
        ASSERT_EQ(f.p.compare_haplotypes(), 1) << c.what;
        std::ostringstream out;
        f.p.OutputAllelelNumberAndHetPerLocusHapl(out, f.s, true, true, true);
        EXPECT_NEAR(f.p.mean_exp_het, c.exp_het, 1e-12) << c.what;
        EXPECT_NEAR(f.p.mean_exp_het_sd, c.exp_het_sd, 1e-12) << c.what;
        EXPECT_NEAR(f.p.mean_num_alleles, c.alleles, 1e-12) << c.what;
        EXPECT_NEAR(f.p.mean_num_alleles_sd, c.alleles_sd, 1e-12) << c.what;
        EXPECT_NEAR(f.p.mean_gene_copies, c.copies, 1e-12) << c.what;
        EXPECT_NEAR(f.p.mean_gene_copies_sd, c.copies_sd, 1e-12) << c.what;
        EXPECT_EQ(out.str().find("  Mean") != std::string::npos, c.mean_row) << c.what;
        EXPECT_FALSE(std::isnan(f.p.mean_range_sd) || std::isnan(f.p.mean_gw_sd)) << c.what;
    }
}

// Genotypes of unknown phase without a polymorphic locus: K and H over
// all loci, as with one polymorphic locus, for every data type but DNA,
// whose means run over the polymorphic sites and so are 0 without one.
TEST(PerLocusTable, GenotypesWithoutAPolymorphicLocusAverageOverTheLoci) {
    struct Case {
        TDataType type;
        char sep;
        const char* gamete;  // both gametes of both individuals
        double alleles, alleles_sd;
    };
    // Untyped at the first locus, one allele at the two others: 0, 1, 1.
    const double k = 2.0 / 3, k_sd = std::sqrt(1.0 / 3);
    const Case cases[] = {
        {MICROSAT, ' ', "? 100 12", k, k_sd},
        {STANDARD, ' ', "? a x", k, k_sd},
        {RFLP, '\0', "?01", k, k_sd},
        // No polymorphic site: the mean over none.
        {DNA, '\0', "?AC", 0, 0},
        {DNA, '\0', "GAC", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.gamete));
        Fixture f(c.type, c.sep);
        f.add_individual(1, c.gamete, c.gamete);
        f.add_individual(1, c.gamete, c.gamete);
        ASSERT_EQ(f.p.build_allele_vectors(c.sep), 1);
        f.p.n_loci = 3;
        ASSERT_EQ(f.p.compare_phenotypes(), 1);
        ASSERT_EQ(f.p.num_poly_loci, 0);
        std::ostringstream out;
        f.p.OutputAllelelNumberAndHetPerLocusDipl(f.p.individuals, out, f.s, true, true, true);
        EXPECT_NEAR(f.p.mean_num_alleles, c.alleles, 1e-12);
        EXPECT_NEAR(f.p.mean_num_alleles_sd, c.alleles_sd, 1e-12);
        EXPECT_EQ(f.p.mean_exp_het, 0);
        EXPECT_EQ(f.p.mean_exp_het_sd, 0);
    }
    // One locus keeps its own values.
    Fixture f(MICROSAT, ' ');
    f.add_individual(2, "104", "104");
    ASSERT_EQ(f.p.build_allele_vectors(' '), 1);
    f.p.n_loci = 1;
    ASSERT_EQ(f.p.compare_phenotypes(), 1);
    std::ostringstream out;
    f.p.OutputAllelelNumberAndHetPerLocusDipl(f.p.individuals, out, f.s, true, true, true);
    EXPECT_EQ(f.p.mean_num_alleles, 1);
    EXPECT_EQ(f.p.mean_num_alleles_sd, 0);
}

TEST(PerLocusTable, GenotypesGiveObservedHeterozygosity) {
    Fixture f(STANDARD, ' ');
    // 12 copies of a and 8 of b in ten typed individuals, 4 of them
    // heterozygous; one more individual with one missing allele.
    f.add_individual(4, "a", "a");
    f.add_individual(4, "a", "b");
    f.add_individual(2, "b", "b");
    f.add_individual(1, "a", "?");
    ASSERT_EQ(f.p.build_allele_vectors(' '), 1);
    f.p.n_loci = 1;
    f.p.locus_polym = new int[1]{1};
    std::ostringstream out;
    f.p.OutputAllelelNumberAndHetPerLocusDipl(f.p.individuals, out, f.s, false, false, false);
    EXPECT_EQ(out.str(), "");
    ASSERT_EQ(f.p.locus_obs_het.count, 1);
    EXPECT_DOUBLE_EQ(f.p.locus_obs_het[0], 4.0 / 10);
    // The half-missing individual adds its valid copy: 13 a, 8 b.
    EXPECT_EQ(f.p.locus_gene_copies[0], 21);
    EXPECT_DOUBLE_EQ(f.p.locus_exp_het[0], 21.0 / 20 * (1 - (13.0 * 13 + 8 * 8) / (21.0 * 21)));
}

TEST(AlleleFrequencies, SequencesCountedByCharacterMatchCopyByCopyCounting) {
    // Random sequences with missing data, gaps and ambiguity codes; entries
    // of count 0 too. The plain form: one pooled insertion per gene copy.
    for (const bool all : {false, true}) {
        Fixture f(DNA, '\0');
        unsigned state = 7;
        auto next = [&state]() {
            state = state * 1103515245u + 12345u;
            return (state >> 16) & 0x7fff;
        };
        const int sites = 60;
        for (int h = 0; h < 25; ++h) {
            std::string s;
            for (int i = 0; i < sites; ++i) s += "AACCGGTT-?NRY"[next() % (i % 3 == 0 ? 2 : 13)];
            f.add(s.c_str(), static_cast<int>(next() % 4));
        }
        ASSERT_EQ(f.db.create_pop_freq_vector(1), 1);
        f.p.sampleIndex = 0;
        f.s.ComputeMissDataFreq = all;
        f.p.computeAlleFreqHapl(f.s);

        TAlleleDB plain;
        for (int l = 0; l < sites; ++l) {
            std::vector<std::pair<std::string, int>> counts;  // valid copies, by first appearance
            int n = 0;
            for (int i = 0; i < f.p.haplotypeEntries.count; ++i) {
                const PHaploDef* e = f.p.haplotypeEntries.data[i];
                const char c = e->hapl->definition.str[l];
                const bool valid = all || std::string("?RYMKSWHBVDN").find(c) == std::string::npos;
                plain.InsertAllPos(l, my_string(std::string(1, c).c_str()), valid ? e->count : 0);
                if (!valid) continue;
                n += e->count;
                bool found = false;
                for (auto& kv : counts)
                    if (kv.first == std::string(1, c)) {
                        kv.second += e->count;
                        found = true;
                    }
                if (!found) counts.emplace_back(std::string(1, c), e->count);
            }
            EXPECT_EQ(f.p.locus_gene_copies[l], n) << l;
            EXPECT_EQ(f.p.locus_num_alleles[l], static_cast<int>(counts.size())) << l;
            for (auto& kv : counts) {
                if (n == 0) continue;
                EXPECT_DOUBLE_EQ(f.allele(l, kv.first.c_str())->pop_freq[0],
                                 static_cast<double>(kv.second) / n)
                    << l << " " << kv.first;
            }
            std::vector<std::string> want;
            for (int i = 0; i < plain.locus(l)->num_alleles(); ++i) {
                want.push_back(plain.locus(l)->allele(i)->name.str);
                EXPECT_EQ(f.pooled(l, want.back().c_str())->freq, plain.locus(l)->allele(i)->freq);
            }
            EXPECT_EQ(f.pooled_names(l), want) << l;
        }
    }
}
