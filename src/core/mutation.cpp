#include "core/mutation.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <new>

#include "core/errors.h"
#include "core/random.h"

namespace {

// int(n * prop + 1), truncated, kept inside the int range for absurd
// proportions.
int fixed_sites(int n, double prop) {
    const double v = static_cast<double>(n) * prop + 1.0;
    if (std::isnan(v)) return 1;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

GammaRates::~GammaRates() { delete[] rates; }

void GammaRates::draw_and_normalise(double a, double fixed_rate) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        double r;
        if (a > 0.0)
            r = gamma_dev(a);
        else
            r = i < nFixed ? fixed_rate : 1.0;
        rates[i] = r;
        sum += r;
    }
    if (sum != 0.0 && std::isfinite(sum)) {
        for (int i = 0; i < count; ++i) rates[i] /= sum;
    } else {
        // Every rate 0 (a fixed rate of 0 for all sites) or a sum that is not a
        // number: no site can be preferred, so all get the same share.
        for (int i = 0; i < count; ++i) rates[i] = 1.0 / count;
    }
}

int GammaRates::build(const int n, const double& a, const double& fixed_rate, const double& prop) {
    alpha = a;
    fixedRate = fixed_rate;
    nFixed = fixed_sites(n, prop);
    if (n <= 0) {
        count = 0;
        return 0;
    }
    delete[] rates;
    rates = nullptr;
    // On 32 bits n doubles may not be addressable at all.
    if (static_cast<size_t>(n) <= SIZE_MAX / sizeof(double))
        rates = new (std::nothrow) double[static_cast<size_t>(n)];
    if (rates == nullptr) {
        *_AOS_ << "\nGammaRates::build(const int n, const double& a): unable to allocate memory\n";
        count = 0;
        return 0;
    }
    count = n;
    draw_and_normalise(alpha, fixedRate);
    return n;
}

int GammaRates::get_new_rates(const int n, const double& a, const double& fixed_rate,
                              const double& prop) {
    nFixed = fixed_sites(n, prop);
    if (n != count) {
        build(n, a, fixed_rate, prop);
        return count;
    }
    if (count > 0) draw_and_normalise(a, fixed_rate);
    return count;
}
