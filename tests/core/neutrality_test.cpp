#include "core/neutrality.h"

#include <gtest/gtest.h>

#include <cmath>

// The four sequences AAAAAA, GAAAAA, GGAAAA, AAAAAC: n = 4, S = 3 (sites 1,
// 2 and 6), pairwise differences 1 2 1 1 2 3, pi = 10/6.
TEST(NeutralityFormulas, ThetaEstimatorsByHand) {
    // a1 = 1 + 1/2 + 1/3 = 11/6, a2 = 1 + 1/4 + 1/9 = 49/36: theta(S) =
    // 3 / (11/6) = 18/11; variance (3 * 121/36 + 49/36 * 9) /
    // (121/36 * (121/36 + 49/36)) = (804/36) / (20570/1296) = 28944/20570.
    const neutrality::Estimate s = neutrality::theta_S(4, 3);
    EXPECT_NEAR(s.value, 18.0 / 11, 1e-15);
    EXPECT_NEAR(s.sd, std::sqrt(28944.0 / 20570), 1e-14);
    // theta(pi) = 5/3; variance (5/3)(5/9) + (25/9) 2 (16+4+3) / (9*4*3) =
    // 900/972 + 1150/972.
    const neutrality::Estimate p = neutrality::theta_pi(4, 5.0 / 3);
    EXPECT_NEAR(p.value, 5.0 / 3, 1e-15);
    EXPECT_NEAR(p.sd, std::sqrt(2050.0 / 972), 1e-14);

    // One gene copy has no estimate; pi 0 has no deviation.
    for (const neutrality::Estimate& e :
         {neutrality::theta_S(1, 3), neutrality::theta_pi(1, 2), neutrality::theta_pi(5, 0)}) {
        EXPECT_EQ(e.value, 0);
        EXPECT_EQ(e.sd, 0);
    }
}

TEST(NeutralityFormulas, TajimasDByHandInBothForms) {
    // n = 4, S = 3, pi = 5/3: d = 5/3 - 3/(11/6) = 1/33, e1 = (5/9 - 6/11) /
    // (11/6) = 2/363, e2 = (46/108 - 6/(4 * 11/6) + (49/36)/(121/36)) /
    // (121/36 + 49/36) = 83/30855; V = 3 e1 + 6 e2 = 1008/30855.
    const double D = (1.0 / 33) / std::sqrt(1008.0 / 30855);
    for (auto form : {neutrality::tajima_d, neutrality::tajima_d_fast}) {
        const neutrality::TajimaD t = form(4, 5.0 / 3, 3);
        EXPECT_TRUE(t.defined);
        EXPECT_NEAR(t.d, D, 1e-12);
        // pi = S / a1 exactly (S = 11, pi = 6): D = 0.
        EXPECT_NEAR(form(4, 6, 11).d, 0, 1e-15);
        // No segregating site, one copy, or n = 2 (e1 = e2 = 0): no D.
        for (const neutrality::TajimaD& none : {form(4, 1, 0), form(1, 1, 1), form(2, 1, 1)}) {
            EXPECT_FALSE(none.defined);
            EXPECT_EQ(none.d, 0);
        }
    }
}
