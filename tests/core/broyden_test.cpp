#include "core/broyden.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/random.h"
#include "numeric_testlog.h"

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

// Expected means of the divergence model: within a daughter of size s of an
// ancestor of size N split T ago, s + (N - s) exp(-T / s); between the two
// daughters N + T.
struct DivergenceCase {
  double N, p, T;
  double d1() const { double s = p * N; return s + (N - s) * std::exp(-T / s); }
  double d2() const { double s = (1 - p) * N; return s + (N - s) * std::exp(-T / s); }
  double d12() const { return N + T; }
};

}  // namespace

TEST(TBroyden, SolvesSmallSystemsWithAndWithoutJacobian) {
  const double r2 = std::sqrt(2.0);
  {
    my_float x[3] = {0.0L, 1.0L, 0.5L};
    TBroyden b(2, x, circle, circle_jacobian);
    EXPECT_EQ(b.hasJacobian, 1);
    int check = -1;
    b.broydn(x, 2, check);
    EXPECT_EQ(check, 0);
    EXPECT_NEAR(static_cast<double>(x[1]), r2, 1e-4);
    EXPECT_NEAR(static_cast<double>(x[2]), r2, 1e-4);
    EXPECT_EQ(b.fValues, nullptr);  // work storage released
  }
  {
    my_float x[3] = {0.0L, 1.0L, 0.5L};
    TBroyden b(2, x, circle);
    EXPECT_EQ(b.hasJacobian, 0);
    int check = -1;
    b.broydn(x, 2, check);
    EXPECT_EQ(check, 0);
    EXPECT_NEAR(static_cast<double>(x[1]), r2, 1e-4);
    EXPECT_NEAR(static_cast<double>(x[2]), r2, 1e-4);
  }
  {
    my_float x[3] = {0.0L, -1.2L, 1.0L};
    TBroyden b(2, x, rosenbrock);
    int check = -1;
    b.broydn(x, 2, check);
    EXPECT_EQ(check, 0);
    EXPECT_NEAR(static_cast<double>(x[1]), 1.0, 1e-4);
    EXPECT_NEAR(static_cast<double>(x[2]), 1.0, 1e-4);
  }
  {
    // Already a root: returns at once without moving.
    my_float x[3] = {0.0L, 1.0L, 1.0L};
    TBroyden b(2, x, rosenbrock);
    int check = -1;
    b.broydn(x, 2, check);
    EXPECT_EQ(check, 0);
    EXPECT_EQ(x[1], 1.0L);
    EXPECT_EQ(x[2], 1.0L);
  }
}

TEST(TBroyden, FailuresEndWithCheckSetAndNoReport) {
  NumericLog log;
  struct Case { TVectorFunction f; my_float start; } cases[] = {
      {no_root, 3.0L}, {no_root, 0.0L}, {not_a_number, 1.0L}};
  for (auto const& c : cases) {
    my_float x[2] = {0.0L, c.start};
    TBroyden b(1, x, c.f);
    int check = 0;
    b.broydn(x, 1, check);
    EXPECT_EQ(check, 1) << static_cast<double>(c.start);
  }
  EXPECT_EQ(log.count(" #["), 0);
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
      EXPECT_NEAR(static_cast<double>(J[i][j]), static_cast<double>((Fu[i] - Fd[i]) / (2 * h)), 1e-6)
          << i << "," << j;
  }

  // A zero size or fraction takes the exponentials as vanishing: finite
  // residuals and a finite Jacobian.
  my_float edge[][7] = {{0, 0.0L, 0.5L, 1.0L, 1, 1, 1}, {0, 2.0L, 0.0L, 1.0L, 1, 1, 1}, {0, 2.0L, 1.0L, 1.0L, 1, 1, 1}};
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
