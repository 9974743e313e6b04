// Tajima's D of one sample, its fast form for simulated replicates, and the
// beta density of D.
#include <cmath>

#include "core/numeric.h"
#include "population/popgen.h"

namespace {

struct TajimaCoefficients {
    double a1 = 0;
    double var1 = 0;  // coefficient of S in the variance of d
    double e2 = 0;    // coefficient of S(S - 1)
};

// a2 summed as (1/i)/i in the fast form and as 1/(i*i) in the guarded one:
// the two forms keep their own rounding.
TajimaCoefficients coefficients(int n, bool fast) {
    TajimaCoefficients c;
    double a2 = 0;
    for (int i = 1; i < n; ++i) {
        c.a1 += 1.0 / i;
        a2 += fast ? (1.0 / i) / i : 1.0 / (static_cast<double>(i) * i);
    }
    const double nn = n;
    const double a1 = c.a1;
    c.e2 = (2 * (nn * nn + nn + 3) / (9 * nn * (nn - 1)) - (nn + 2) / (nn * a1) + a2 / (a1 * a1)) /
           (a1 * a1 + a2);
    c.var1 = ((nn + 1) / (3 * (nn - 1)) - 1 / a1) / a1;
    return c;
}

}  // namespace

double* PopGenetics::tajimaD(int const& n, double const& pi, double const& S) {
    if (!(S > 0) || n < 2) {
        tajima_D = 0;
        tajima_D_P = -1;
        return &tajima_D;
    }
    const TajimaCoefficients c = coefficients(n, false);
    const double d = pi - S / c.a1;
    if (std::fabs(d) < 1e-15) {
        tajima_D = 0;
    } else {
        const double V = S * c.var1 + c.e2 * S * (S - 1);
        if (!(V > 0)) {
            tajima_D = 0;
            tajima_D_P = -1;
            return &tajima_D;
        }
        tajima_D = d / std::sqrt(V);
    }
    if (!(c.e2 > 0)) {
        tajima_D = 0;
        tajima_D_P = -1;
    }
    return &tajima_D;
}

double* PopGenetics::fast_tajimaD(int const& n, double const& pi, double const& S) {
    if (!(S > 0) || n < 2) {
        tajima_D = 0;
        tajima_D_P = -1;
        return &tajima_D;
    }
    const TajimaCoefficients c = coefficients(n, true);
    const double V = S * c.var1 + c.e2 * S * (S - 1);
    if (V > 0) {
        tajima_D = (pi - S / c.a1) / std::sqrt(V);
    } else {
        tajima_D = 0;
        tajima_D_P = -1;
    }
    return &tajima_D;
}

double Tajima_D_density(double const& alpha, double const& beta, double const& Dmin,
                        double const& Dmax, double const& D) {
    if (std::fabs(Dmax - Dmin) < 1e-15 || std::fabs(D - Dmin) < 1e-15 ||
        std::fabs(Dmax - D) < 1e-15)
        return 0;
    const double c =
        alpha == 0 || beta == 0 ? 1 : std::exp(gammln(alpha + beta) - gammln(alpha) - gammln(beta));
    return c * std::pow(Dmax - D, alpha - 1) * std::pow(D - Dmin, beta - 1) /
           std::pow(Dmax - Dmin, alpha + beta - 1);
}
