#include "core/numeric.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../support/test_support.h"

namespace {

const double kLnSqrtPi = 0.5 * std::log(3.14159265358979323846);

double ln_factorial_by_sum(int n) {
    long double s = 0.0L;
    for (int i = 2; i <= n; ++i) s += std::log(static_cast<long double>(i));
    return static_cast<double>(s);
}

float sqrt2_residual(float x) { return x * x - 2.0f; }
float cos_residual(float x) { return std::cos(x) - x; }
float no_root(float x) { return x * x + 1.0f; }
float four_residual(float x) { return x * x - 4.0f; }
// A jump through 0 with no zero: the bracket shrinks onto 0 but can never
// meet a relative tolerance there.
float jump(float x) { return x < 0.0f ? -1.0f : 1.0f; }

}  // namespace

// Published values: Gamma(1) = Gamma(2) = 1, Gamma(1/2) = sqrt(pi),
// Gamma(7/2) = 15 sqrt(pi) / 8, Gamma(10) = 9! = 362880.
TEST(SpecialFunctions, LogGammaMatchesKnownValues) {
    struct Case {
        double x, expected;
    } cases[] = {
        {1.0, 0.0},
        {2.0, 0.0},
        {0.5, kLnSqrtPi},
        {3.5, std::log(15.0 / 8.0) + kLnSqrtPi},
        {10.0, std::log(362880.0)},
        {101.0, ln_factorial_by_sum(100)},
    };
    for (auto const& c : cases) {
        EXPECT_NEAR(gammln(c.x), c.expected, 1e-9 * (1.0 + std::fabs(c.expected))) << c.x;
        EXPECT_NEAR(static_cast<double>(gammlnl(c.x)), c.expected,
                    1e-9 * (1.0 + std::fabs(c.expected)))
            << c.x;
    }
}

TEST(SpecialFunctions, FactorialLogarithms) {
    struct Case {
        int n;
        double expected;
    } cases[] = {
        {0, 0.0},
        {1, 0.0},
        {2, std::log(2.0)},
        {10, std::log(3628800.0)},
        {20, std::log(2432902008176640000.0)},
        {100, ln_factorial_by_sum(100)},
        {101, ln_factorial_by_sum(101)},  // past the cache
        {1000, ln_factorial_by_sum(1000)},
    };
    for (int round = 0; round < 2; ++round) {  // the second round reads the caches
        for (auto const& c : cases) {
            double tol = 1e-9 * (1.0 + c.expected);
            EXPECT_NEAR(factln(c.n), c.expected, tol) << c.n;
            EXPECT_NEAR(static_cast<double>(factlnl(c.n)), c.expected, tol) << c.n;
        }
    }
    EXPECT_NEAR(factorial(10.0f), std::log(3628800.0), 1e-12);
    EXPECT_NEAR(factorial(9.95f), std::log(3628800.0), 1e-12);  // int(n + 0.1)
    EXPECT_EQ(factorial(1.0f), 0.0);
    EXPECT_EQ(factorial(-3.0f), 0.0);
    // Past the int range: Stirling's series n ln n - n + ln(2 pi n)/2 + 1/(12n).
    const double big = 3.0e9;  // exact in single precision
    const double stirling = big * std::log(big) - big +
                            0.5 * std::log(2.0 * 3.14159265358979323846 * big) + 1.0 / (12.0 * big);
    EXPECT_NEAR(factorial(static_cast<float>(big)), stirling, 1e-9 * stirling);
}

TEST(SpecialFunctions, NegativeFactorialsAreZeroAndLogged) {
    test_support::LogCapture log;
    EXPECT_EQ(factln(-1), 0.0);
    EXPECT_EQ(log.count(" #[ERROR # "), 1);
    EXPECT_EQ(log.count("from function \"factln(int n) negative factorial: setting it to zero\" : "
                        "numerical error\n"),
              1);

    EXPECT_EQ(factlnl(-5), 0.0L);
    EXPECT_EQ(log.count("factlnl(int n) negative factorial: setting it to zero\n"), 1);
    EXPECT_EQ(log.count(" #["), 1);  // a plain line, not a report
}

// Published upper 5 % points (and a 95 % one), the exact two-degree form
// Q = exp(-x/2), and Q(2, x) = exp(-x)(1 + x) on both sides of the switch
// from the series to the continued fraction (x = a + 1 = 3, chi2 = 6).
TEST(SpecialFunctions, ChiSquareTailProbabilities) {
    struct Case {
        float df, chi2;
        double expected, tol;
    } cases[] = {
        {1, 0.0f, 1.0, 1e-6},
        {1, 3.841f, 0.05, 2e-4},
        {2, 5.991f, 0.05, 2e-4},
        {10, 18.307f, 0.05, 2e-4},
        {5, 1.145f, 0.95, 2e-4},
        {2, 4.0f, std::exp(-2.0), 1e-5},
        {2, 30.0f, std::exp(-15.0), 1e-9},
        {4, 5.99f, std::exp(-2.995) * (1 + 2.995), 1e-5},
        {4, 6.01f, std::exp(-3.005) * (1 + 3.005), 1e-5},
    };
    for (auto const& c : cases)
        EXPECT_NEAR(Prob_of_chi_sq(c.df, c.chi2), c.expected, c.tol) << c.df << " " << c.chi2;
}

TEST(SpecialFunctions, ChiSquareFaultsAreLogged) {
    test_support::LogCapture log;
    EXPECT_EQ(Prob_of_chi_sq(0.0f, 5.0f), -1.0f);
    EXPECT_EQ(Prob_of_chi_sq(-2.0f, 5.0f), -1.0f);
    EXPECT_EQ(log.count(" #["), 0);
    EXPECT_EQ(Prob_of_chi_sq(2.0f, -1.0f), -1.0f);
    EXPECT_EQ(
        log.count("from function \"Prob_of_chi_sq()  invalid arguments\" : numerical error\n"), 1);

    float p = 5.0f, gln = 0.0f;
    gser(p, 2.0f, -1.0f, gln);
    EXPECT_EQ(p, 0.0f);
    EXPECT_NEAR(gln, 0.0f, 1e-6);  // ln Gamma(2)
    EXPECT_EQ(log.count("\"gser() x less than 0\" : numerical error"), 1);
    EXPECT_EQ(log.count(" #[ERROR # "), 2);

    // A million degrees of freedom outrun both 100-term expansions: logged,
    // and a value in [0, 1] still comes back.
    float below = Prob_of_chi_sq(2e6f, 2e6f);
    float above = Prob_of_chi_sq(2e6f, 2e6f + 10.0f);
    EXPECT_EQ(log.count("\"gser() a too large, ITMAX too small \" : numerical error"), 1);
    EXPECT_EQ(log.count("\"gcf() a too large, ITMAX too small in gcf\" : numerical error"), 1);
    EXPECT_TRUE(below >= 0.0f && below <= 1.0f);
    EXPECT_TRUE(above >= 0.0f && above <= 1.0f);
}

TEST(SpecialFunctions, BrentFindsBracketedRoots) {
    EXPECT_NEAR(zbrent(sqrt2_residual, 0.0f, 2.0f, 1e-6f), std::sqrt(2.0), 1e-5);
    EXPECT_NEAR(zbrent(sqrt2_residual, -3.0f, -1.0f, 1e-6f), -std::sqrt(2.0), 1e-5);
    EXPECT_NEAR(zbrent(cos_residual, 0.0f, 1.0f, 1e-6f), 0.7390851332, 1e-5);
    EXPECT_EQ(zbrent(four_residual, 2.0f, 5.0f, 1e-6f), 2.0f);  // root at either end
    EXPECT_EQ(zbrent(four_residual, -1.0f, 2.0f, 1e-6f), 2.0f);

    test_support::LogCapture log;
    EXPECT_EQ(zbrent(no_root, -1.0f, 1.0f, 1e-6f), 0.0f);
    EXPECT_EQ(log.count("\"zbrent() root must be bracketed in zbrent\" : numerical error"), 1);
    EXPECT_EQ(zbrent(jump, -1.0f, 1.0f, 0.0f), 0.0f);
    EXPECT_EQ(
        log.count("\"zbrent() maximum number of iterations exceeded in zbrent\" : numerical error"),
        1);
    EXPECT_EQ(log.count(" #[ERROR # "), 2);
}
