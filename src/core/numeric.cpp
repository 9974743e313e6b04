/*
 * Supplies log-gamma and log-factorials, the chi-square tail probability and a root finder. The
 * factorials rest on log-gamma and remember small results in tables that outlive the call. The
 * tail probability picks whichever of two incomplete gamma expansions converges quickly for its
 * arguments. Bad input or a loop that runs out is reported, and the caller still gets a value
 * back.
 */
#include "core/numeric.h"

#include <climits>
#include <cmath>

#include "core/errors.h"
#include "core/messages.h"
#include "core/core_state.h"

namespace {

// ln n! for n below kCacheSize, filled as asked for; 0 marks an entry not
// yet computed.
const int kCacheSize = 101;
struct FactorialCache {
    double factln[kCacheSize];
    long double factlnl[kCacheSize];
};
// Static storage starts zeroed, so every entry begins as not yet computed. Zero can serve as the
// mark because ln n! is above 0 for each n that reaches the tables (2 and up).
FactorialCache factorials;

inline double sign_of(float a, float b) {
    return b >= 0.0f ? std::fabs(static_cast<double>(a)) : -std::fabs(static_cast<double>(a));
}

// The single-precision routines keep their variables in float but, like
// the published C, take their constants and elementary functions in double.
const int kGammaItmax = 100;
const double kGammaEps = 3.0e-7;
const double kGammaFpmin = 1.0e-30;

// exp(-x + a ln x - ln Gamma(a)), the factor both expansions share.
double gamma_prefactor(float a, float x, float gln) {
    // Summing logarithms keeps x^a and Gamma(a) from overflowing before they cancel; x must be
    // above 0.
    return std::exp(-static_cast<double>(x) + a * std::log(static_cast<double>(x)) - gln);
}

}  // namespace

void reset_factorial_caches() { factorials = FactorialCache(); }

// ln Gamma(xx) for xx > 0 by the Lanczos approximation. Since Gamma(n + 1) = n!, an argument of 5
// gives ln 24, about 3.178.
double gammln(double xx) {
    static const double cof[6] = {76.18009172947146,  -86.50532032941677,    24.01409824083091,
                                  -1.231739572450155, 0.1208650973866179e-2, -0.5395239384953e-5};
    double x = xx;
    double y = xx;
    double tmp = x + 5.5;
    tmp -= (x + 0.5) * std::log(tmp);
    double ser = 1.000000000190015;
    // y is raised before each division, so the divisors run from xx + 1 to xx + 6.
    for (int j = 0; j < 6; ++j) ser += cof[j] / ++y;
    return -tmp + std::log(2.5066282746310005 * ser / x);
}

long double gammlnl(long double xx) {
    static const long double cof[6] = {76.18009172947146L,     -86.50532032941677L,
                                       24.01409824083091L,     -1.231739572450155L,
                                       0.1208650973866179e-2L, -0.5395239384953e-5L};
    long double x = xx;
    long double y = xx;
    long double tmp = x + 5.5L;
    tmp -= (x + 0.5L) * std::log(tmp);
    long double ser = 1.000000000190015L;
    for (int j = 0; j < 6; ++j) ser += cof[j] / ++y;
    return -tmp + std::log(2.5066282746310005L * ser / x);
}

double factln(int n) {
    if (n < 0) {
        E.error(ERROR, "factln(int n) negative factorial: setting it to zero", kMsgNumericalError);
        return 0.0;
    }
    if (n <= 1) return 0.0;
    if (n < kCacheSize) {
        if (factorials.factln[n] == 0.0) factorials.factln[n] = gammln(n + 1.0);
        return factorials.factln[n];
    }
    return gammln(n + 1.0);
}

long double factlnl(int n) {
    if (n < 0) {
        *_AOS_ << "factlnl(int n) negative factorial: setting it to zero"
               << "\n";
        return 0.0L;
    }
    if (n <= 1) return 0.0L;
    if (n < kCacheSize) {
        if (factorials.factlnl[n] == 0.0L) factorials.factlnl[n] = gammlnl(n + 1.0L);
        return factorials.factlnl[n];
    }
    return gammlnl(n + 1.0L);
}

// Returns ln n!, not n! itself: for n = 4, top is 4.1, last is 4 and the sum is ln 2 + ln 3 + ln 4
// = ln 24.
double factorial(float const& n) {
    // The 0.1 keeps a float just under a whole number from being truncated to the one below.
    double top = static_cast<double>(n) + 0.1;
    if (!(top >= 2.0)) return 0.0;
    // Past the int range the sum would take billions of terms (and the
    // conversion would be undefined); log-gamma gives the same value.
    if (top >= static_cast<double>(INT_MAX)) return gammln(std::floor(top) + 1.0);
    int last = static_cast<int>(top);
    double sum = 0.0;
    for (int i = 2; i <= last; ++i) sum += std::log(static_cast<double>(i));
    return sum;
}

// Lower incomplete gamma ratio P(a, x) by its power series; ln Gamma(a) is handed back in gln.
void gser(float& gamser, float a, float x, float& gln) {
    gln = static_cast<float>(gammln(a));
    if (x <= 0.0f) {
        if (x < 0.0f) E.error(ERROR, "gser() x less than 0", kMsgNumericalError);
        gamser = 0.0f;
        return;
    }
    float ap = a;
    float sum = static_cast<float>(1.0 / a);
    float del = sum;
    bool done = false;
    for (int n = 1; n <= kGammaItmax; ++n) {
        ++ap;
        // Each term is the last one times x / (a + n). With x < a + 1 that ratio is below 1 from
        // the first step, so the terms shrink at once.
        del *= x / ap;
        sum += del;
        if (std::fabs(static_cast<double>(del)) < std::fabs(static_cast<double>(sum)) * kGammaEps) {
            done = true;
            break;
        }
    }
    if (!done) E.error(ERROR, "gser() a too large, ITMAX too small ", kMsgNumericalError);
    gamser = static_cast<float>(sum * gamma_prefactor(a, x, gln));
}

// Upper ratio Q(a, x) = 1 - P(a, x) as a continued fraction, evaluated by the modified Lentz
// method: h gathers the product of the corrections until one is practically 1.
void gcf(float& gammcf, float a, float x, float& gln) {
    gln = static_cast<float>(gammln(a));
    float b = static_cast<float>(x + 1.0 - a);
    float c = static_cast<float>(1.0 / kGammaFpmin);
    float d = static_cast<float>(1.0 / b);
    float h = d;
    int i;
    for (i = 1; i <= kGammaItmax; ++i) {
        float an = -i * (i - a);
        b = static_cast<float>(b + 2.0);
        d = an * d + b;
        // A denominator near zero is replaced by a tiny number so that the reciprocal below stays
        // finite; c gets the same care because the next round divides by it.
        if (std::fabs(static_cast<double>(d)) < kGammaFpmin) d = static_cast<float>(kGammaFpmin);
        c = b + an / c;
        if (std::fabs(static_cast<double>(c)) < kGammaFpmin) c = static_cast<float>(kGammaFpmin);
        d = static_cast<float>(1.0 / d);
        float del = d * c;
        h *= del;
        if (std::fabs(del - 1.0) < kGammaEps) break;
    }
    if (i > kGammaItmax)
        E.error(ERROR, "gcf() a too large, ITMAX too small in gcf", kMsgNumericalError);
    gammcf = static_cast<float>(gamma_prefactor(a, x, gln) * h);
}

// Chance of a chi-square value of at least chi2 with df degrees of freedom; -1, which no
// probability can be, marks invalid arguments. For df = 2 and chi2 = 6, a = 1 and x = 3, so the
// fraction is used and gives exp(-3), about 0.05.
float Prob_of_chi_sq(float df, float chi2) {
    float a = df / 2.0f;
    float x = chi2 / 2.0f;
    if (x < 0.0f) {
        E.error(ERROR, "Prob_of_chi_sq()  invalid arguments", kMsgNumericalError);
        return -1.0f;
    }
    if (a <= 0.0f) return -1.0f;
    float gln;
    if (x < a + 1.0f) {
        float gamser;
        gser(gamser, a, x, gln);
        return 1.0f - gamser;
    }
    float gammcf;
    gcf(gammcf, a, x, gln);
    return gammcf;
}

// Brent's method: finds a root of func between x1 and x2, whose values there must not share a
// sign. b is the best guess, a the one before it, and c lies across the root from b.
float zbrent(float (*func)(float), float x1, float x2, float tol) {
    const int itmax = 100;
    const double eps = 3.0e-8;
    float a = x1, b = x2, c = x2, d = 0.0f, e = 0.0f;
    float fa = func(a), fb = func(b);
    if ((fa > 0.0f && fb > 0.0f) || (fa < 0.0f && fb < 0.0f)) {
        E.error(ERROR, "zbrent() root must be bracketed in zbrent", kMsgNumericalError);
        return 0.0f;
    }
    float fc = fb;
    for (int iter = 1; iter <= itmax; ++iter) {
        // b and c must enclose the root. If their values share a sign, the previous point a takes
        // over as c; the first pass gets its bracket this way, as c starts equal to b.
        if ((fb > 0.0f && fc > 0.0f) || (fb < 0.0f && fc < 0.0f)) {
            c = a;
            fc = fa;
            e = d = b - a;
        }
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b;
            b = c;
            c = a;
            fa = fb;
            fb = fc;
            fc = fa;
        }
        float tol1 = static_cast<float>(2.0 * eps * std::fabs(static_cast<double>(b)) + 0.5 * tol);
        float xm = static_cast<float>(0.5 * (c - b));
        if (std::fabs(xm) <= tol1 || fb == 0.0f) return b;
        if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
            float s = fb / fa;
            float p, q;
            // With only two distinct points the step is a secant; with three it is inverse
            // quadratic interpolation.
            if (a == c) {
                p = static_cast<float>(2.0 * xm * s);
                q = static_cast<float>(1.0 - s);
            } else {
                q = fa / fc;
                float r = fb / fc;
                p = static_cast<float>(s * (2.0 * xm * q * (q - r) - (b - a) * (r - 1.0)));
                q = static_cast<float>((q - 1.0) * (r - 1.0) * (s - 1.0));
            }
            if (p > 0.0f) q = -q;
            p = std::fabs(p);
            float min1 =
                static_cast<float>(3.0 * xm * q - std::fabs(static_cast<double>(tol1) * q));
            float min2 = std::fabs(e * q);
            // The interpolated step p / q is taken only if it goes less than three quarters of the
            // way to c and is under half the step before last; otherwise the interval is bisected,
            // which guarantees progress.
            if (2.0 * p < (min1 < min2 ? min1 : min2)) {
                e = d;
                d = p / q;
            } else {
                d = xm;
                e = d;
            }
        } else {
            d = xm;
            e = d;
        }
        a = b;
        fa = fb;
        // A step shorter than the tolerance is stretched to tol1 towards c, so that b keeps
        // moving.
        if (std::fabs(d) > tol1)
            b += d;
        else
            b = static_cast<float>(b + sign_of(tol1, xm));
        fb = func(b);
    }
    E.error(ERROR, "zbrent() maximum number of iterations exceeded in zbrent", kMsgNumericalError);
    return 0.0f;
}
