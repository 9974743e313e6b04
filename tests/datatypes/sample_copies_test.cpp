// Copies of the four sample classes, and the composition of two sequences.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../support/sample_entries.h"
#include "core/settings.h"
#include "datatypes/popdna.h"
#include "datatypes/popmic.h"
#include "datatypes/poprflp.h"
#include "datatypes/popsta.h"

namespace {

typedef std::vector<std::pair<const char*, int>> Alignment;  // definition, count

template <class T>
struct Sample {
    Haplo_DB list;
    T pop;
    explicit Sample(const Alignment& rows) {
        pop.profile.MissingData = '?';
        double n = 0;
        for (const auto& r : rows) {
            test_support::add_entry(pop, list, r.first, r.second);
            n += r.second;
        }
        pop.sampleSize = n;
    }
};

std::vector<int> ints(const int* a, int n) {
    return a ? std::vector<int>(a, a + n) : std::vector<int>();
}

std::vector<double> doubles(const double* a, int n) {
    return a ? std::vector<double>(a, a + n) : std::vector<double>();
}

}  // namespace

TEST(SampleCopies, DnaCopyOwnsItsSiteArrays) {
    // ACGA
    // GCTA   site 0: A/G transition; site 2: G/T transversion
    // ACG?   site 3: one copy of four missing
    Sample<PopulDNA> s({{"ACGA", 2}, {"GCTA", 1}, {"ACG?", 1}});
    settings st;
    st.AllowedLevelOfMissingData = 0.5;
    s.pop.transversion_weight = 2.0;
    ASSERT_EQ(s.pop.evaluate_polymorphism(st), 1);
    ASSERT_EQ(s.pop.diff_dist("ACGA", "GCTA"), 1);

    PopulDNA copy(s.pop);
    PopulDNA assigned;
    assigned = s.pop;
    for (const PopulDNA* c : {&copy, &assigned}) {
        EXPECT_EQ(c->transversion_weight, 2.0);
        EXPECT_EQ(c->num_transitions, 1);
        EXPECT_EQ(c->num_transversions, 1);
        EXPECT_EQ(c->num_subst_sites, 2);
        EXPECT_EQ(c->num_poly_loci, 2);
        EXPECT_EQ(c->num_sites, 4);
        // weighted differences: transition 1 + transversion 2
        EXPECT_EQ(c->pair_dist, 3.0);
        EXPECT_EQ(ints(c->site_transition, 4), (std::vector<int>{1, 0, 0, 0}));
        EXPECT_EQ(ints(c->site_transversion, 4), (std::vector<int>{0, 0, 1, 0}));
        EXPECT_EQ(ints(c->locus_polym, 4), (std::vector<int>{1, 0, 1, 0}));
        EXPECT_EQ(ints(c->usable_locus, 4), (std::vector<int>{1, 1, 1, 1}));
        EXPECT_EQ(c->missing_freq[3], 1 / 4.0);  // one copy of four
        EXPECT_NE(c->site_transition, s.pop.site_transition);
        EXPECT_NE(c->locus_polym, s.pop.locus_polym);
        ASSERT_EQ(c->haplotypeEntries.count, 3);
    }
    // The copy's arrays outlive changes of the source.
    s.pop.site_transition[0] = 0;
    EXPECT_EQ(copy.site_transition[0], 1);
    // And the copy computes as the source did.
    ASSERT_EQ(copy.diff_dist("ACGA", "ACGA"), 1);
    EXPECT_EQ(copy.pair_dist, 0.0);
}

TEST(SampleCopies, RflpCopyOwnsItsSiteArrays) {
    // 1101
    // 1-00   site 1: a deletion; site 3: a state
    Sample<PopulRFLP> s({{"1101", 2}, {"1-00", 1}});
    settings st;
    ASSERT_EQ(s.pop.evaluate_polymorphism(st), 1);
    PopulRFLP copy(s.pop);
    EXPECT_EQ(copy.num_indels, 1);
    EXPECT_EQ(copy.num_subst_sites, 1);
    EXPECT_EQ(ints(copy.site_indel, 4), (std::vector<int>{0, 1, 0, 0}));
    EXPECT_EQ(ints(copy.site_subst, 4), (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(ints(copy.locus_polym, 4), (std::vector<int>{0, 1, 0, 1}));
    EXPECT_NE(copy.site_indel, s.pop.site_indel);
}

// Assigned as PopGenetics only (a caller holding the base), a sequence
// sample's copy still holds one usable flag and one missing-data share per
// site: four sites, one copy of four missing at one site, allowed 0.1.
template <class T>
void expect_base_copy_per_site(const Alignment& rows, const std::vector<int>& usable,
                               const std::vector<double>& missing) {
    settings st;
    st.AllowedLevelOfMissingData = 0.1;
    Sample<T> s(rows);
    ASSERT_EQ(s.pop.evaluate_polymorphism(st), 1);
    T to;
    static_cast<PopGenetics&>(to) = s.pop;
    EXPECT_EQ(ints(to.usable_locus, 4), usable);
    EXPECT_EQ(doubles(to.missing_freq, 4), missing);
    EXPECT_NE(to.usable_locus, s.pop.usable_locus);
    EXPECT_NE(to.missing_freq, s.pop.missing_freq);
}

TEST(SampleCopies, BaseCopyOfSequenceSamplesKeepsEverySite) {
    expect_base_copy_per_site<PopulDNA>({{"ACGA", 2}, {"GCTA", 1}, {"ACG?", 1}}, {1, 1, 1, 0},
                                        {0, 0, 0, 0.25});
    expect_base_copy_per_site<PopulRFLP>({{"1101", 2}, {"1-00", 1}, {"11?1", 1}}, {1, 1, 0, 1},
                                         {0, 0, 0.25, 0});
}

TEST(SampleCopies, AllelicCopiesTakeTheirFields) {
    PopulMicrosat m;
    m.size_dist_flag = 0;
    m.mean_pairwise_diff = 2.5;
    m.avg_gene_div = 0.25;
    m.name = "micro";
    PopulMicrosat mc(m);
    EXPECT_EQ(mc.size_dist_flag, 0);
    EXPECT_EQ(mc.mean_pairwise_diff, 2.5);
    EXPECT_EQ(mc.avg_gene_div, 0.25);
    EXPECT_STREQ(mc.name.str, "micro");

    PopulStandard a;
    a.std_mean_pairwise_diff = 1.5;
    a.avg_gene_div_sd = 0.125;
    PopulStandard b;
    b = a;
    EXPECT_EQ(b.std_mean_pairwise_diff, 1.5);
    EXPECT_EQ(b.avg_gene_div_sd, 0.125);
}

TEST(SampleCopies, AssigningAPopulationLeavesTheTypedFields) {
    Population read;
    read.name = "read";
    read.sampleSize = 7;
    PopulDNA d;
    d.num_sites = 12;
    d.transition_weight = 3;
    d = read;
    EXPECT_STREQ(d.name.str, "read");
    EXPECT_EQ(d.sampleSize, 7);
    EXPECT_EQ(d.num_sites, 12);
    EXPECT_EQ(d.transition_weight, 3);
    PopulMicrosat m;
    m.size_dist_flag = 0;
    m = read;
    EXPECT_EQ(m.size_dist_flag, 0);
    EXPECT_STREQ(m.name.str, "read");
}

TEST(DnaComposition, OfTwoSequencesOverUsableSites) {
    struct Case {
        const char* what;
        const char* s1;
        const char* s2;
        std::vector<int> usable;  // empty: no flags, every site usable
        double want[4];           // C, T, A, G
    };
    const Case cases[] = {
        // ACGT- / AACC?: C 1 + 2, T 1, A 1 + 2, G 1, of 8 nucleotides
        {"all sites", "ACGT-", "AACC?", {}, {3 / 8.0, 1 / 8.0, 3 / 8.0, 1 / 8.0}},
        // site 0 (A and A) not usable: C 3, T 1, A 1, G 1 of 6
        {"site 0 out", "ACGT-", "AACC?", {0, 1, 1, 1, 1}, {3 / 6.0, 1 / 6.0, 1 / 6.0, 1 / 6.0}},
        // no nucleotide at all
        {"none", "-?N", "?-R", {}, {0, 0, 0, 0}},
        // a shorter second text has no characters past its end: C of s1 only
        {"short second", "AC", "A", {}, {1 / 3.0, 0, 2 / 3.0, 0}},
    };
    for (const Case& c : cases) {
        Sample<PopulDNA> s({{c.s1, 1}, {c.s2, 1}});
        s.pop.nucl_freq[0] = 0.9;  // overwritten
        if (!c.usable.empty()) {
            s.pop.usable_locus = new int[c.usable.size()];
            for (std::size_t i = 0; i < c.usable.size(); ++i) s.pop.usable_locus[i] = c.usable[i];
        }
        EXPECT_EQ(s.pop.compute_pairwise_nucl_freq(c.s1, c.s2), 1) << c.what;
        for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(s.pop.nucl_freq[k], c.want[k]) << c.what << k;
    }
}
