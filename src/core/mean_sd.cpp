#include "core/mean_sd.h"

#include <cmath>

MeanSd mean_sd(const double* x, std::size_t m) {
    MeanSd r;
    if (m == 0 || !x) return r;
    bool equal = true;
    double sum = 0;
    for (std::size_t i = 0; i < m; ++i) {
        sum += x[i];
        equal = equal && x[i] == x[0];
    }
    // Ten values of 0.7 sum to a little less than 7: the deviations about
    // that mean would leave an s.d. of 1e-16 where there is none.
    if (equal) {
        r.mean = x[0];
        return r;
    }
    const double n = static_cast<double>(m);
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
