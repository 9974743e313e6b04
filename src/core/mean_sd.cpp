#include "core/mean_sd.h"

#include <cmath>
#include <limits>
#include <vector>

MeanSd mean_sd(const double* x, std::size_t m) {
    MeanSd r;
    if (m == 0 || !x) return r;
    bool equal = true, finite = true;
    double sum = 0, largest = 0;
    for (std::size_t i = 0; i < m; ++i) {
        sum += x[i];
        equal = equal && x[i] == x[0];
        finite = finite && std::isfinite(x[i]);
        if (std::fabs(x[i]) > largest) largest = std::fabs(x[i]);
    }
    const double n = static_cast<double>(m);
    // A value that is not a number, or unbounded, leaves no spread to
    // measure: an s.d. of 0 would pass for equal values.
    if (!finite) {
        r.mean = sum / n;
        r.sd = std::numeric_limits<double>::quiet_NaN();
        return r;
    }
    // Ten values of 0.7 sum to a little less than 7: the deviations about
    // that mean would leave an s.d. of 1e-16 where there is none. Adding +0
    // turns -0 into 0, which prints without its sign.
    if (equal) {
        r.mean = x[0] + 0.0;
        return r;
    }
    // Finite values whose sum or squares overflow: the same computation on
    // the values scaled by a power of two, which is exact both ways.
    if (!std::isfinite(sum) || largest > 1e150) {
        int e = 0;
        std::frexp(largest, &e);
        std::vector<double> scaled(x, x + m);
        for (double& v : scaled) v = std::ldexp(v, -e);
        const MeanSd s = mean_sd(scaled.data(), m);
        r.mean = std::ldexp(s.mean, e);
        r.sd = std::ldexp(s.sd, e);
        return r;
    }
    r.mean = sum / n;
    double d = 0, d2 = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const double e = x[i] - r.mean;
        d += e;
        d2 += e * e;
    }
    const double var = (d2 - d * d / n) / (n - 1);
    if (var > 0) r.sd = std::sqrt(var);
    return r;
}
