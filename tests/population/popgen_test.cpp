// The sample object with its results, and the shared statics.
#include "population/popgen.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/settings.h"
#include "model/hapldb.h"

// Results that have not been computed hold -1, while tajima_D, gene_diversity_sd and
// exp_num_alleles start at 0, so a single "not computed" value cannot be assumed for all the
// fields.
TEST(PopGenetics, FreshSampleHoldsNoResults) {
    PopGenetics p;
    EXPECT_EQ(p.tajima_D, 0);
    EXPECT_EQ(p.tajima_D_P, -1);
    for (double v : {p.theta_k, p.theta_k_low, p.theta_k_high, p.theta_S, p.theta_S_sd, p.theta_H,
                     p.theta_H_sd, p.theta_pi, p.theta_pi_sd, p.gene_diversity, p.homozygosity,
                     p.chakraborty_P, p.chakraborty_P_copy, p.slatkin_P, p.ew_P})
        EXPECT_EQ(v, -1);
    EXPECT_EQ(p.gene_diversity_sd, 0);
    EXPECT_EQ(p.exp_num_alleles, 0);
    EXPECT_EQ(p.do_slatkin_test, 1);
    EXPECT_EQ(p.sampleIndex, -1);
    EXPECT_EQ(p.sampleSize, 0);
    EXPECT_EQ(p.dist_mat, nullptr);
    EXPECT_EQ(p.locus_exp_het.count, 0);
    EXPECT_EQ(p.locus_exp_het.lim, 1);
    EXPECT_EQ(p.sudden_exp_fit[18], 0);
}

TEST(PopGenetics, BaseVirtualsDoNothing) {
    PopGenetics p;
    settings s;
    EXPECT_EQ(p.check_data(), 0);
    EXPECT_EQ(p.evaluate_polymorphism(s), 0);
    EXPECT_EQ(p.compute_distance_matrix(nullptr, &s, 0), 0);
    // The call goes through a Population reference, as from code that knows just the base type. It
    // returns 1 where the three calls above return 0, and tajima_D_P still at -1 shows that no
    // result was stored.
    Population& base = p;
    EXPECT_EQ(base.test_methods(s), 1);
    EXPECT_EQ(p.tajima_D_P, -1);
}

TEST(PopGenetics, CleanBnumLeavesAFiveByFiveTable) {
    std::unique_ptr<Population> p(new PopGenetics());
    // BMat is static and outlives each object, so it is first given another shape; the 5 by 5
    // result must then come from clean_bnum.
    PopGenetics::BMat.re_allocate_matrix(20, 10);
    p->clean_bnum();
    EXPECT_EQ(PopGenetics::BMat.nrows, 5);
    EXPECT_EQ(PopGenetics::BMat.ncols, 5);
}

TEST(PopGenetics, NumberOfLociIsCached) {
    ProfileSettings::DataType = DNA;
    TAlleleDB db;
    Haplo_DB list;
    HaploDef* h = new HaploDef();
    h->definition = "ACGT";
    h->build_haplovect(&db, '\0', 0, 0.0);
    list.haplotypes.Add(h);
    PopGenetics p;
    // The 0 of an empty sample is not kept as an answer: once an entry is added, the next call
    // counts again and gives the four loci of ACGT.
    EXPECT_EQ(p.num_loci(), 0);
    p.haplotypeEntries.Add(new PHaploDef(h, 1));
    EXPECT_EQ(p.num_loci(), 4);
    p.haplotypeEntries.Flush();
    EXPECT_EQ(p.num_loci(), 4);  // until initialize resets it
    p.initialize();
    EXPECT_EQ(p.num_loci(), 0);
}

TEST(PopGenetics, AssignmentCopiesResultsAndOwnsItsMatrix) {
    PopGenetics src;
    src.theta_S = 2.5;
    src.chakraborty_P = 0.3;
    src.chakraborty_P_copy = 0.4;
    src.max_pairwise_diff = 1;
    // The highest index checked below is 2, which is max_pairwise_diff + 1, so the array must be
    // longer than max_pairwise_diff alone suggests.
    src.mm_counts = new int[3]{4, 5, 6};
    src.dist_mat = new RectMat(2, 2);
    (*src.dist_mat)(1, 0) = 7;
    src.fu_FS = 9;
    src.sudden_exp_fit[0] = 9;
    PopGenetics dst;
    // These values differ from the ones in src, so a field copied by mistake would show.
    dst.fu_FS = -3;
    dst.mm_tau = 1.5;
    dst.sudden_exp_fit[0] = 2;
    dst = src;
    EXPECT_EQ(dst.theta_S, 2.5);
    EXPECT_EQ(dst.chakraborty_P, 0.3);
    EXPECT_EQ(dst.chakraborty_P_copy, 0.4);
    ASSERT_NE(dst.mm_counts, nullptr);
    EXPECT_EQ(dst.mm_counts[2], 6);
    ASSERT_NE(dst.dist_mat, nullptr);
    EXPECT_NE(dst.dist_mat, src.dist_mat);
    EXPECT_EQ((*dst.dist_mat)(1, 0), 7);
    // Not taken over: left as they were.
    EXPECT_EQ(dst.fu_FS, -3);
    EXPECT_EQ(dst.mm_tau, 1.5);
    EXPECT_EQ(dst.sudden_exp_fit[0], 2);
}

TEST(PopGenetics, StaticsAtStart) {
    EXPECT_STREQ(PopGenetics::globalAllelicDB.not_found.name.str, "Allele not found");
    EXPECT_EQ(PopGenetics::globalSubstPolymSites.lim, 1);
    EXPECT_EQ(PopGenetics::globalSubstPolymSites.delta, 100);
}
