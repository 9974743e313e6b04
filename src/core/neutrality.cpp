/*
 * Turns plain counts into two theta estimates and Tajima's D, keeping no state between calls. Both
 * forms of D take their constants from one helper, whose flag only changes how a2 is rounded, and
 * then scale the gap between pi and S / a1 by its standard deviation. An n below 2 is answered
 * before anything is divided by n - 1.
 */
#include "core/neutrality.h"

#include <cmath>

namespace neutrality {

Estimate theta_S(int n, int S) {
    double a1 = 0;
    double a2 = 0;
    for (int i = 1; i < n; ++i) {
        a1 += 1.0 / i;
        // The cast comes before the square because i * i in int would overflow from i = 46341.
        a2 += 1.0 / (static_cast<double>(i) * i);
    }
    if (!(n > 1 && a1 > 0)) return {0, 0};
    const double s = S;
    return {s / a1, std::sqrt((s * a1 * a1 + a2 * s * s) / (a1 * a1 * (a1 * a1 + a2)))};
}

Estimate theta_pi(double n, double pi) {
    if (!(n >= 2)) return {0, 0};
    const double v =
        pi * (n + 1) / (3 * (n - 1)) + pi * pi * 2 * (n * n + n + 3) / (9 * n * (n - 1));
    return {pi, v > 0 ? std::sqrt(v) : 0};
}

namespace {

struct TajimaCoefficients {
    double a1 = 0;
    double var1 = 0;  // coefficient of S in the variance of d
    double e2 = 0;    // coefficient of S(S - 1)
};

TajimaCoefficients coefficients(int n, bool fast) {
    TajimaCoefficients c;
    double a2 = 0;
    for (int i = 1; i < n; ++i) {
        c.a1 += 1.0 / i;
        a2 += fast ? (1.0 / i) / i : 1.0 / (static_cast<double>(i) * i);
    }
    const double nn = n;
    const double a1 = c.a1;
    // For n = 2, a1 and a2 are both 1, so this is (1 - 2 + 1) / 2 = 0, and var1 is 0 as well.
    c.e2 = (2 * (nn * nn + nn + 3) / (9 * nn * (nn - 1)) - (nn + 2) / (nn * a1) + a2 / (a1 * a1)) /
           (a1 * a1 + a2);
    c.var1 = ((nn + 1) / (3 * (nn - 1)) - 1 / a1) / a1;
    return c;
}

}  // namespace

TajimaD tajima_d(int n, double pi, double S) {
    if (!(S > 0) || n < 2) return {0, false};
    const TajimaCoefficients c = coefficients(n, false);
    const double d = pi - S / c.a1;
    double D = 0;
    if (!(std::fabs(d) < 1e-15)) {
        const double V = S * c.var1 + c.e2 * S * (S - 1);
        if (!(V > 0)) return {0, false};
        D = d / std::sqrt(V);
    }
    // A tiny difference skips the variance test above, so n = 2 with pi = S is turned away here.
    if (!(c.e2 > 0)) return {0, false};
    return {D, true};
}

TajimaD tajima_d_fast(int n, double pi, double S) {
    if (!(S > 0) || n < 2) return {0, false};
    const TajimaCoefficients c = coefficients(n, true);
    const double V = S * c.var1 + c.e2 * S * (S - 1);
    if (!(V > 0)) return {0, false};
    return {(pi - S / c.a1) / std::sqrt(V), true};
}

}  // namespace neutrality
