#include "core/variance_components.h"

#include <gtest/gtest.h>

namespace vc = variance_components;

// Three levels of gene copies: group 1 holds A (0,0) and B (1,1), group 2
// C (1,1) and D (1,0), distance 1 between the two haplotypes; N = 8.
// R = (4 + 4) / 4 + (4 + 4) / 4 = 4, Q = 16, S = 4^2 + 4^2 = 32: n = (8 - 4)
// / 2 = 2, n' = (4 - 16/8) / 1 = 2, n'' = (8 - 32/8) / 1 = 4. SSD 0.125
// (groups), 1.25 (populations), 0.5 (within), df 1, 2, 4: sigma2c = 0.125,
// sigma2b = (0.625 - 0.125) / 2 = 0.25, sigma2a = (0.125 - 0.125 - 2 *
// 0.25) / 4 = -0.125.
TEST(VarianceComponents, GroupDesignByHand) {
    const vc::NCoefficients k = vc::of_gene_copies(8, 4, 16, 32, 1, 2);
    EXPECT_EQ(k.n, 2);
    EXPECT_EQ(k.n_prime, 2);
    EXPECT_EQ(k.n_second, 4);
    const double b = vc::among_populations(1.25 / 2, 0.5 / 4, k.n);
    EXPECT_EQ(b, 0.25);
    EXPECT_EQ(vc::among_groups(0.125 / 1, 0.5 / 4, b, k), -0.125);
    // The permutation forms: 0.125 / 4 - 2 * 1.25 / (2 * 2 * 4) + a last
    // term of 0 (n' = n).
    EXPECT_EQ(vc::among_groups_of_gene_copies(0.125, 1.25, 0.5, 1, 2, 4, k), -0.125);
    EXPECT_EQ(vc::among_groups_of_individuals(0.125, 1.25, 0.5, 1, 2, 4, k), -0.125);

    // Individuals: four populations of 4 copies, two per group; C = 16.
    // R = 2 * (16 + 16) / 8 = 8, A' = 4 * 16 * (16 - 8) / (16 * 8) = 4,
    // S = 8^2 + 8^2 = 128: n = (16 - 8) / 2 = 4, n' = 4, n'' = 16 - 128/16 = 8.
    const vc::NCoefficients i = vc::of_individuals(16, 8, 4, 128, 1, 2);
    EXPECT_EQ(i.n, 4);
    EXPECT_EQ(i.n_prime, 4);
    EXPECT_EQ(i.n_second, 8);
    // Two copies per individual: (0.75 - 0.25) / 2.
    EXPECT_EQ(vc::among_individuals(0.75, 0.25), 0.25);
}

// Unbalanced designs (n' != n): the permutation forms give the
// hierarchical sigma2a to rounding.
TEST(VarianceComponents, PermutationFormsAgreeWithTheHierarchy) {
    struct Case {
        double ssd_a, ssd_b, ssd_c;
        int df_a, df_b, df_c;
        vc::NCoefficients k;
    };
    const Case cases[] = {
        {3.7, 2.1, 9.4, 2, 5, 31, {5.3, 6.1, 11.2}},
        {0.4, 7.9, 1.3, 1, 3, 12, {3.2, 2.7, 7.5}},
        {12.5, 0.6, 20.0, 4, 7, 88, {9.9, 12.4, 17.0}},
    };
    for (const Case& c : cases) {
        const double msd_c = c.ssd_c / c.df_c;
        const double b = vc::among_populations(c.ssd_b / c.df_b, msd_c, c.k.n);
        const double a = vc::among_groups(c.ssd_a / c.df_a, msd_c, b, c.k);
        EXPECT_NEAR(
            vc::among_groups_of_individuals(c.ssd_a, c.ssd_b, c.ssd_c, c.df_a, c.df_b, c.df_c, c.k),
            a, 1e-12)
            << c.ssd_a;
        EXPECT_NEAR(
            vc::among_groups_of_gene_copies(c.ssd_a, c.ssd_b, c.ssd_c, c.df_a, c.df_b, c.df_c, c.k),
            a, 1e-12)
            << c.ssd_a;
    }
}
