// Tajima's D (guarded and fast forms), the beta density of D and Fu's FS,
// against hand-computed values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/errors.h"
#include "population/popgen.h"
#include "../support/test_support.h"

namespace {

using test_support::LogCapture;

constexpr double kLimit = 3.4028234663852886e38;

// n = 4: a1 = 11/6, a2 = 49/36; e1 = (5/9 - 6/11)/a1 = 2/363;
// e2 = (23/54 - 9/11 + 49/121)/(170/36) = 83/30855.
// S = 2: V = 2 e1 + 2 e2 = 506/30855; pi = 1.5: d = 1.5 - 12/11 = 9/22.
const double kWorkedD = (9.0 / 22) / std::sqrt(506.0 / 30855);

}  // namespace

TEST(TajimaD, HandComputedCasesInBothForms) {
    struct Case {
        int n;
        double pi, S;
        double D;  // expected
        double P;  // expected P after the call, P being 0.3 before it
    };
    const Case cases[] = {
        {4, 1.5, 2, kWorkedD, 0.3},
        // No segregating site: D = 0 and P "not computed".
        {4, 0.0, 0, 0.0, -1},
        {10, 0.7, 0, 0.0, -1},
        // pi = S / a1 exactly (a1 = 11/6 for n = 4): D = 0, P kept.
        {4, 6.0, 11, 0.0, 0.3},
        // One gene copy: no pair to compare.
        {1, 0.0, 3, 0.0, -1},
    };
    for (const Case& c : cases) {
        for (bool fast : {false, true}) {
            PopGenetics p;
            p.tajima_D = 99;
            p.tajima_D_P = 0.3;
            const double* r = fast ? p.fast_tajimaD(c.n, c.pi, c.S) : p.tajimaD(c.n, c.pi, c.S);
            EXPECT_EQ(r, &p.tajima_D);
            EXPECT_NEAR(p.tajima_D, c.D, 1e-12) << "n " << c.n << " S " << c.S << " fast " << fast;
            EXPECT_EQ(p.tajima_D_P, c.P) << "n " << c.n << " S " << c.S << " fast " << fast;
        }
    }
}

TEST(TajimaD, DensityOfTheBetaApproximation) {
    // alpha = beta = 1: uniform on [Dmin, Dmax].
    EXPECT_NEAR(Tajima_D_density(1, 1, -2, 2, 0.5), 1.0 / 4, 1e-12);
    // alpha = 2, beta = 1: c = Gamma(3)/(Gamma(2) Gamma(1)) = 2, density
    // 2 (Dmax - D) / (Dmax - Dmin)^2.
    EXPECT_NEAR(Tajima_D_density(2, 1, -2, 2, 0.5), 2 * 1.5 / 16, 1e-12);
    // At the ends and on an empty interval the density is 0.
    EXPECT_EQ(Tajima_D_density(2, 3, -2, 2, -2), 0);
    EXPECT_EQ(Tajima_D_density(2, 3, -2, 2, 2), 0);
    EXPECT_EQ(Tajima_D_density(2, 3, 1, 1, 1), 0);
}

TEST(FuFs, EwensProbabilitiesByHand) {
    struct Case {
        int n, k;
        double theta;
        double fs;
        int result;
    };
    const Case cases[] = {
        // n = 4, theta = 1: P(K = 1) = 3! / (1 * 2 * 3 * 4) = 1/4, so for
        // k = 2 S' = 3/4 and FS = ln 3.
        {4, 2, 1.0, std::log(3.0), 1},
        // n = 5, theta = 2: P(K=1) = 24 * 2 / 720 = 1/15, P(K=2) =
        // |s(5,2)| 4 / 720 = 50 * 4 / 720 = 5/18; S' = 1 - 31/90 = 59/90.
        {5, 3, 2.0, std::log(59.0 / 31), 1},
        // k = n = 3, theta = 1: S' = P(K = 3) = 1/(2 * 3) = 1/6, FS = ln(1/5).
        {3, 3, 1.0, std::log(1.0 / 5), 1},
        // k = 1: S' = 1 - P(K < 1) = 1, the upper limit value.
        {10, 1, 2.0, kLimit, 0},
        // A tiny theta: P(K >= 3) / P(K < 3) = |s(10,3)| theta^2 / |s(10,1)|
        // to 1e-20 relative, with |s(10,3)| = 1172700 and |s(10,1)| = 9!.
        {10, 3, 1e-20, std::log(1172700.0 / 362880) - 40 * std::log(10.0), 1},
        // |s(5, j)| = 24, 50, 35, 10, 1; theta = 1, k = 3: FS = ln(46/74).
        {5, 3, 1.0, std::log(46.0 / 74), 1},
        // theta beyond 10000: the upper limit, without a message.
        {10, 3, 20000.0, kLimit, 0},
    };
    for (const Case& c : cases) {
        LogCapture log;
        PopGenetics p;
        p.sampleSize = c.n;
        double fs = 123;
        EXPECT_EQ(p.Fu_Fs(c.theta, c.k, fs, true), c.result) << c.n << " " << c.k;
        if (std::fabs(c.fs) < 1e30)
            EXPECT_NEAR(fs, c.fs, 1e-9) << c.n << " " << c.k << " " << c.theta;
        else
            EXPECT_EQ(fs, c.fs) << c.n << " " << c.k << " " << c.theta;
        EXPECT_EQ(log.text().find("WARNING"), std::string::npos) << log.text();
    }
}

// FS = ln(A/B), A = sum over j >= k and B = sum over 1 <= j < k of
// |s(n, j)| theta^j. The references were computed outside the program with
// exact integers: the row of |s(n, j)| by the recurrence
// |s(m, j)| = |s(m-1, j-1)| + (m-1) |s(m-1, j)|, theta = p/q so that A q^n
// and B q^n are integers, and ln of each to 40 digits (Python's int and
// decimal). Most of these S' = A/(A+B) are far below the rounding of 1 - P.
TEST(FuFs, ManyAllelesAgainstExactStirlingSums) {
    struct Case {
        int n, k;
        double theta;
        double fs;
    };
    const Case cases[] = {
        {100, 40, 3.0, -37.13921433665134988},
        {100, 40, 5.0 / 2, -42.54905436746079674},
        {50, 50, 6.0, -73.95198024424285630},
        {200, 60, 14.0 / 5, -69.48133457208399888},
        {216, 61, 3.0, -66.66287254792389852},
        {30, 5, 4.0, 4.184041729172051264},
        {10, 2, 1.0 / 2, 0.9258215846751661547},
        {1000, 100, 7.0 / 2, -104.6322287313978435},
        // P(K < 2) = P(K = 1) is tiny at a large theta: FS is large, not the limit.
        {400, 2, 10000.0, 1688.292381099399525},
    };
    for (const Case& c : cases) {
        LogCapture log;
        PopGenetics p;
        p.sampleSize = c.n;
        double fs = 123;
        EXPECT_EQ(p.Fu_Fs(c.theta, c.k, fs, true), 1) << c.n << " " << c.k << " " << c.theta;
        EXPECT_NEAR(fs, c.fs, 1e-9 * std::fabs(c.fs)) << c.n << " " << c.k << " " << c.theta;
        EXPECT_EQ(log.text().find("WARNING"), std::string::npos) << log.text();
    }
}

TEST(FuFs, RefusalsAndTheirWarnings) {
    struct Case {
        double n;
        int k;
        double theta;
        bool set;  // fs set to the limit value
    };
    const Case cases[] = {
        {10, 3, 0.0, true},
        {10, 3, -1.0, true},
        {5000, 3, 2.0, false},
        {100, 1000, 2.0, false},
    };
    for (const Case& c : cases) {
        for (bool report : {true, false}) {
            LogCapture log;
            PopGenetics p;
            p.sampleSize = c.n;
            double fs = 123;
            EXPECT_EQ(p.Fu_Fs(c.theta, c.k, fs, report), 0);
            EXPECT_EQ(fs, c.set ? kLimit : 123) << c.n << " " << c.k << " " << c.theta;
            const std::string text = log.text();
            EXPECT_EQ(text.find("\"PopulDNA::Fu_Fs()\"") != std::string::npos, report) << text;
        }
    }
}
