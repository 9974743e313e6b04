#include "core/broyden.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../support/test_support.h"
#include "core/random.h"

namespace {

// Circle x1^2 + x2^2 = 4 cut by the line x1 = x2: root (sqrt 2, sqrt 2).
void circle(int, my_float* x, my_float* F) {
    F[1] = x[1] * x[1] + x[2] * x[2] - 4.0L;
    F[2] = x[1] - x[2];
}
void circle_jacobian(int, my_float* x, my_float** J) {
    J[1][1] = 2.0L * x[1];
    J[1][2] = 2.0L * x[2];
    J[2][1] = 1.0L;
    J[2][2] = -1.0L;
}

// Rosenbrock's system 10 (x2 - x1^2) = 0, 1 - x1 = 0: root (1, 1).
void rosenbrock(int, my_float* x, my_float* F) {
    F[1] = 10.0L * (x[2] - x[1] * x[1]);
    F[2] = 1.0L - x[1];
}

// No real root: x^2 + 1 = 0.
void no_root(int, my_float* x, my_float* F) { F[1] = x[1] * x[1] + 1.0L; }

void not_a_number(int, my_float*, my_float* F) { F[1] = NAN; }

// F = x^2, so f = x^4 / 2 and its gradient F F' = 2 x^3.
void square(int, my_float* x, my_float* F) { F[1] = x[1] * x[1]; }

// Expected means of the divergence model: within a daughter of size s of an
// ancestor of size N split T ago, s + (N - s) exp(-T / s); between the two
// daughters N + T.
struct DivergenceCase {
    double N, p, T;
    double d1() const {
        double s = p * N;
        return s + (N - s) * std::exp(-T / s);
    }
    double d2() const {
        double s = (1 - p) * N;
        return s + (N - s) * std::exp(-T / s);
    }
    double d12() const { return N + T; }
};

}  // namespace

TEST(TBroyden, SolvesSmallSystemsWithAndWithoutJacobian) {
    const double r2 = std::sqrt(2.0);
    struct Case {
        TVectorFunction f;
        TJacobianFunction jac;  // null: finite differences and Broyden updates
        my_float start1, start2;
        double root1, root2;
    } cases[] = {
        {circle, circle_jacobian, 1.0L, 0.5L, r2, r2},
        {circle, nullptr, 1.0L, 0.5L, r2, r2},
        {rosenbrock, nullptr, -1.2L, 1.0L, 1.0, 1.0},
    };
    for (auto const& c : cases) {
        my_float x[3] = {0.0L, c.start1, c.start2};
        TBroyden b = c.jac ? TBroyden(2, x, c.f, c.jac) : TBroyden(2, x, c.f);
        EXPECT_EQ(b.hasJacobian, c.jac ? 1 : 0);
        int check = -1;
        b.broydn(x, 2, check);
        EXPECT_EQ(check, 0) << static_cast<double>(c.start1);
        EXPECT_NEAR(static_cast<double>(x[1]), c.root1, 1e-4) << static_cast<double>(c.start1);
        EXPECT_NEAR(static_cast<double>(x[2]), c.root2, 1e-4) << static_cast<double>(c.start1);
        EXPECT_EQ(b.fValues, nullptr);  // work storage released
    }
    // At a root broydn returns before moving.
    my_float x[3] = {0.0L, 1.0L, 1.0L};
    TBroyden b(2, x, rosenbrock);
    int check = -1;
    b.broydn(x, 2, check);
    EXPECT_EQ(check, 0);
    EXPECT_EQ(x[1], 1.0L);
    EXPECT_EQ(x[2], 1.0L);
}

TEST(TBroyden, FailuresEndWithCheckSetAndNoReport) {
    test_support::LogCapture log;
    struct Case {
        TVectorFunction f;
        my_float start;
    } cases[] = {{no_root, 3.0L}, {no_root, 0.0L}, {not_a_number, 1.0L}};
    for (auto const& c : cases) {
        my_float x[2] = {0.0L, c.start};
        TBroyden b(1, x, c.f);
        int check = 0;
        b.broydn(x, 1, check);
        EXPECT_EQ(check, 1) << static_cast<double>(c.start);
    }
    EXPECT_EQ(log.count(" #["), 0);
}

// From xold = 1 (fold = 1/2, g = 2) along p, worked by hand:
// - p = -3: the full step to -2 gives f = 8 > fold + ALF * slope; the
//   quadratic step 6 / (2 (8 - 0.5 + 6)) = 2/9 lands on 1/3 and is taken.
// - p = -20: the quadratic step is held at 0.1 (x = -1, f = 1/2, refused);
//   the cubic through the two trials asks for 0.0658, capped at 0.05: x = 0.
// - p = -3 with stpmax 1.5: p is cut to -1.5 and the full step is taken.
// - p = +1 (uphill): trials at 2 and 1.1 fail; the cubic's discriminant
//   8.7025 - 15.3 is negative, so check is set at the last trial, 1.1.
// - p = 1e-9: alamin = 1e-7 / 1e-9 exceeds 1, so x goes back to xold.
TEST(TBroyden, LineSearchBacktracksByTheWorkedSteps) {
    struct Case {
        double p, stpmax, x;
        int check;
    } cases[] = {
        {-3.0, 100.0, 1.0 / 3.0, 0}, {-20.0, 100.0, 0.0, 0}, {-3.0, 1.5, -0.5, 0},
        {1.0, 100.0, 1.1, 1},        {1e-9, 100.0, 1.0, 1},
    };
    for (auto const& c : cases) {
        my_float x[2] = {0.0L, 1.0L};
        TBroyden b(1, x, square);
        b.nEq = 1;
        b.fValues = my_vector(1, 1);
        my_float xold[2] = {0.0L, 1.0L}, g[2] = {0.0L, 2.0L}, p[2] = {0.0L, c.p};
        my_float f = -1.0L;
        int check = -1;
        b.lnsrch(1, xold, 0.5L, g, p, x, f, c.stpmax, check);
        EXPECT_EQ(check, c.check) << c.p;
        EXPECT_NEAR(static_cast<double>(x[1]), c.x, 1e-15) << c.p;
        if (c.check == 0) {
            EXPECT_NEAR(static_cast<double>(f), std::pow(c.x, 4) / 2, 1e-15) << c.p;
        }
    }
}

// Means computed from chosen (N, p, T) must give those parameters back.
TEST(TSolveDivTimes, RecoversTheParametersOfTheModel) {
    int seed = -4242;
    ran3(&seed);
    DivergenceCase cases[] = {
        {5.0, 0.3, 4.0},
        {2.0, 0.5, 1.0},  // d1 = d2: the first start already has p = 0.5
        {10.0, 0.8, 2.5},
        {1.5, 0.4, 6.0},
    };
    for (auto const& c : cases) {
        TSolveDivTimes s(c.d1(), c.d2(), c.d12());
        EXPECT_EQ(s.maxTries, 20);
        ASSERT_EQ(s.solve(50), 0) << c.N << " " << c.p << " " << c.T;
        EXPECT_EQ(s.converged, 1);
        EXPECT_EQ(s.maxTries, 50);
        EXPECT_NEAR(static_cast<double>(s.size), c.N, 2e-3 * c.N);
        EXPECT_NEAR(static_cast<double>(s.fraction), c.p, 2e-3);
        EXPECT_NEAR(static_cast<double>(s.divTime), c.T, 2e-3 * (c.N + c.T));
        // The observations are left unscaled.
        EXPECT_NEAR(static_cast<double>(s.x[4]), c.d1(), 1e-12);
        EXPECT_NEAR(static_cast<double>(s.x[6]), c.d12(), 1e-12);
    }
}

TEST(TSolveDivTimes, DegenerateInputs) {
    {
        TSolveDivTimes s(0.0L, 0.0L, 0.0L);  // already a root at N = T = 0
        EXPECT_EQ(s.solve(5), 0);
        EXPECT_EQ(s.converged, 1);
        EXPECT_EQ(s.size, 0.0L);
        EXPECT_EQ(s.divTime, 0.0L);
        EXPECT_EQ(s.fraction, 0.5L);
    }
    {
        TSolveDivTimes s(1.0L, 2.0L, 3.0L);
        s.size = 7.0L;
        EXPECT_EQ(s.solve(0), 1);
        EXPECT_EQ(s.converged, 0);
        EXPECT_EQ(s.maxTries, 0);
        EXPECT_EQ(s.size, 7.0L);
        EXPECT_EQ(s.x[5], 2.0L);
    }
    {
        // Not-a-number observations are never taken for a fit.
        TSolveDivTimes s(NAN, 1.0L, 2.0L);
        EXPECT_EQ(s.solve(3), 1);
        EXPECT_EQ(s.converged, 0);
    }
}

// The residuals at the true parameters vanish, and the analytic Jacobian
// agrees with central differences of the residuals.
TEST(TSolveDivTimes, ModelEquationsAndJacobian) {
    DivergenceCase c{3.0, 0.35, 1.7};
    my_float x[7] = {0, c.N, c.p, c.T, c.d1(), c.d2(), c.d12()};
    my_float F[4];
    vecfunc2(3, x, F);
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(static_cast<double>(F[i]), 0.0, 1e-12);

    my_float rows[4][4];
    my_float* J[4] = {rows[0], rows[1], rows[2], rows[3]};
    my_jacobian2(3, x, J);
    for (int j = 1; j <= 3; ++j) {
        const my_float h = 1e-6L;
        my_float up[7], down[7];
        for (int k = 0; k < 7; ++k) up[k] = down[k] = x[k];
        up[j] += h;
        down[j] -= h;
        my_float Fu[4], Fd[4];
        vecfunc2(3, up, Fu);
        vecfunc2(3, down, Fd);
        for (int i = 1; i <= 3; ++i)
            EXPECT_NEAR(static_cast<double>(J[i][j]),
                        static_cast<double>((Fu[i] - Fd[i]) / (2 * h)), 1e-6)
                << i << "," << j;
    }

    // A zero size or fraction takes the exponentials as vanishing: finite
    // residuals and a finite Jacobian.
    my_float edge[][7] = {{0, 0.0L, 0.5L, 1.0L, 1, 1, 1},
                          {0, 2.0L, 0.0L, 1.0L, 1, 1, 1},
                          {0, 2.0L, 1.0L, 1.0L, 1, 1, 1}};
    for (auto& e : edge) {
        vecfunc2(3, e, F);
        my_jacobian2(3, e, J);
        for (int i = 1; i <= 3; ++i) {
            EXPECT_TRUE(std::isfinite(static_cast<double>(F[i])));
            for (int j = 1; j <= 3; ++j) EXPECT_TRUE(std::isfinite(static_cast<double>(J[i][j])));
        }
    }
    vecfunc2(3, edge[1], F);  // p = 0: F1 = N (0 + 1e-50) - d1
    EXPECT_NEAR(static_cast<double>(F[1]), -1.0, 1e-12);
    EXPECT_NEAR(static_cast<double>(F[2]), 2.0 * (1.0 + 0.0) - 1.0, 1e-12);
}

// d1 = d2: the first attempt starts at p = 0.5, N = d1, T = d12 - d1 and
// converges there, so no random restart is drawn.
TEST(TSolveDivTimes, EqualWithinMeansConvergeOnTheFirstStart) {
    std::vector<double> u;
    int replay = -2024;
    for (int k = 0; k < 2; ++k) u.push_back(ran3(&replay));
    int seed = -2024;
    ran3(&seed);

    DivergenceCase c{2.0, 0.5, 1.0};
    TSolveDivTimes s(c.d1(), c.d2(), c.d12());
    ASSERT_EQ(s.solve(50), 0);
    EXPECT_NEAR(static_cast<double>(s.fraction), 0.5, 1e-9);
    EXPECT_NEAR(static_cast<double>(s.size), 2.0, 1e-3);
    EXPECT_NEAR(static_cast<double>(s.divTime), 1.0, 1e-3);
    int next = 1;
    EXPECT_EQ(ran3(&next), u[1]);  // the stream was not drawn from
}

// All three means -1: e = -1 scales them to 1, and the first start
// N = 1, p = 0.5, T = 0 is already a root, but of size -1: failed. Later
// starts multiply N0 = 1, T0 = 0 and p0 = 0.5 by (200u + 1) / 100 with
// three draws each; at T = 0 the p-column of the Jacobian is 0, so broydn
// stops at once and the start stays in x.
TEST(TSolveDivTimes, NegativeSizesFailAndRestartFromDrawnFactors) {
    std::vector<double> u;
    int replay = -31337;
    for (int k = 0; k < 8; ++k) u.push_back(ran3(&replay));
    int seed = -31337;
    ran3(&seed);  // u[0]; the solver draws from u[1] on

    TSolveDivTimes s(-1.0L, -1.0L, -1.0L);
    EXPECT_EQ(s.solve(3), 1);
    EXPECT_EQ(s.converged, 0);
    auto factor = [&](int k) { return (200.0 * u[k] + 1.0) / 100.0; };
    // The last attempt used u[4] (N), u[5] (T) and u[6] (p).
    EXPECT_NEAR(static_cast<double>(s.size), -factor(4), 1e-12);
    EXPECT_EQ(s.divTime, 0.0L);
    EXPECT_NEAR(static_cast<double>(s.fraction), 0.5 * factor(6), 1e-12);
    EXPECT_EQ(s.x[4], -1.0L);
    int next = 1;
    EXPECT_EQ(ran3(&next), u[7]);  // exactly six draws
}
