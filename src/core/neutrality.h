// Theta estimators of one sample and Tajima's D built on them, as functions
// of counts (n gene copies, S segregating sites, pi mean pairwise
// differences) that return values. The sample's members store them; the
// neutrality tests' replicates call them directly. Fu's Fs is with the
// Ewens sampling formulas (core/ewens.h).
#ifndef PELLISTRAD_CORE_NEUTRALITY_H
#define PELLISTRAD_CORE_NEUTRALITY_H

namespace neutrality {

// An estimate and its standard deviation.
struct Estimate {
    double value;
    double sd;
};

// theta(S) = S / a1, a1 = sum over i < n of 1/i, and its s.d.
// sqrt((S a1^2 + a2 S^2) / (a1^2 (a1^2 + a2))), a2 = sum of 1/i^2;
// 0 and 0 for n < 2.
Estimate theta_S(int n, int S);

// theta(pi) = pi, with variance pi (n+1) / (3 (n-1)) + pi^2 2 (n^2+n+3) /
// (9 n (n-1)) (s.d. 0 where that is not positive); 0 and 0 for n < 2.
Estimate theta_pi(double n, double pi);

// Tajima's D = (pi - S/a1) / sqrt(e1 S + e2 S (S-1)). `defined` is false
// (D then 0, and the sample has no P) for S <= 0, n < 2, a variance that is
// not positive or e2 <= 0 (n = 2).
struct TajimaD {
    double d;
    bool defined;
};
// The observed sample's form: a difference below 1e-15 is a D of 0.
TajimaD tajima_d(int n, double pi, double S);
// The replicates' form: a2 summed as (1/i)/i, no test of the difference.
// The two keep their own rounding.
TajimaD tajima_d_fast(int n, double pi, double S);

}  // namespace neutrality

#endif
