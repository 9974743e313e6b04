// Special functions of the statistical tests and likelihoods: log-gamma,
// factorial logarithms, incomplete gamma function, chi-square tail and a
// bracketing root finder. Numerical faults are logged (message 105), never
// fatal.
#ifndef PELLISTRAD_CORE_NUMERIC_H
#define PELLISTRAD_CORE_NUMERIC_H

// ln Gamma(x) for x > 0 (Lanczos approximation; no argument check).
double gammln(double xx);
long double gammlnl(long double xx);

// ln(n!); values for n <= 100 are cached. A negative n gives 0.
double factln(int n);
long double factlnl(int n);

// ln(n!) as the sum of log(i) for i = 2 .. int(n + 0.1).
double factorial(float const& n);

// Regularised lower incomplete gamma P(a, x) by its series, and the upper
// one Q(a, x) by its continued fraction; both also give ln Gamma(a).
void gser(float& gamser, float a, float x, float& gln);
void gcf(float& gammcf, float a, float x, float& gln);

// Probability that a chi-square variable with df degrees of freedom
// exceeds chi2; -1 for invalid arguments.
float Prob_of_chi_sq(float df, float chi2);

// Root of func bracketed by x1 and x2, to within tol (Brent's method);
// 0 when the root is not bracketed or not found in 100 iterations.
float zbrent(float (*func)(float), float x1, float x2, float tol);

#endif
