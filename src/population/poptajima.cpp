// Tajima's D of one sample, its fast form for simulated replicates, and the
// beta density of D.
#include <cmath>

#include "core/neutrality.h"
#include "core/numeric.h"
#include "population/popgen.h"

namespace {

// The result is kept in the object: D goes to tajima_D, and an undefined D sets tajima_D_P to -1,
// while a defined one leaves that probability as it was. The returned pointer is to the member, so
// the next call overwrites the value read through it.
double* store(PopGenetics& p, neutrality::TajimaD t) {
    p.tajima_D = t.d;
    if (!t.defined) p.tajima_D_P = -1;
    return &p.tajima_D;
}

}  // namespace

double* PopGenetics::tajimaD(int const& n, double const& pi, double const& S) {
    return store(*this, neutrality::tajima_d(n, pi, S));
}

double* PopGenetics::fast_tajimaD(int const& n, double const& pi, double const& S) {
    return store(*this, neutrality::tajima_d_fast(n, pi, S));
}

double Tajima_D_density(double const& alpha, double const& beta, double const& Dmin,
                        double const& Dmax, double const& D) {
    // Either end of the range, or a range of no width, gives 0 before a power or the division can
    // meet a zero base.
    if (std::fabs(Dmax - Dmin) < 1e-15 || std::fabs(D - Dmin) < 1e-15 ||
        std::fabs(Dmax - D) < 1e-15)
        return 0;
    // The factor goes through log-gammas because the gammas themselves overflow early; at a zero
    // parameter log-gamma is infinite, so 1 is used.
    const double c =
        alpha == 0 || beta == 0 ? 1 : std::exp(gammln(alpha + beta) - gammln(alpha) - gammln(beta));
    return c * std::pow(Dmax - D, alpha - 1) * std::pow(D - Dmin, beta - 1) /
           std::pow(Dmax - Dmin, alpha + beta - 1);
}
