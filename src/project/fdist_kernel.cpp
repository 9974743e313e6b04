// Kernel estimate of the FST distribution conditional on heterozygosity.
#include "project/fdist_kernel.h"

#include <cmath>
#include <vector>

namespace {

constexpr double kInvSqrt2Pi = 0.398942280401;
// Stands in as the Gaussian sd when the bandwidth gives none above zero, so the forms that go
// through gaussian_sd still have a usable kernel.
constexpr double kFallbackSd = 0.05;

// The simulated loci within hHet of h0 with their Epanechnikov weights.
struct Window {
    std::vector<int> index;
    std::vector<double> weight;
    double W = 0.0;

    // Only the first m entries present in both arrays are read, so a longer array loses its
    // surplus. The original position j is stored, not the FST value, so density_at must be given
    // the same fst array the window was built from.
    Window(const MY_TArrayAsVector<double>& het, const MY_TArrayAsVector<double>& fst, double h0,
           double hHet) {
        const int m = het.count < fst.count ? het.count : fst.count;
        // Written as a negation so that a NaN half-width is refused along with zero and negative
        // ones; the window then stays empty.
        if (!(hHet > 0.0)) return;
        for (int j = 0; j < m; ++j) {
            const double d = het.data[j] - h0;
            if (!std::isfinite(d) || !std::isfinite(fst.data[j]) || std::fabs(d) > hHet) continue;
            const double u = d / hHet;
            // With hHet 0.1 and a distance of 0.05, u is 0.5 and the weight is 0.75 * 0.75 / 0.1 =
            // 5.625. A locus exactly hHet away is kept with weight 0.
            const double w = 0.75 * (1.0 - u * u) / hHet;
            index.push_back(j);
            weight.push_back(w);
            W += w;
        }
    }
    // Loci may be present and still weigh nothing when they all sit on the edge of the window, so
    // the sum is tested as well as the list.
    bool empty() const { return index.empty() || W <= 0.0; }
};

enum class Kernel { Gaussian, Epanechnikov };

// Conditional density at x; width is the Gaussian sd or the Epanechnikov
// half-width.
double density_at(const Window& win, const MY_TArrayAsVector<double>& fst, Kernel k, double width,
                  double x) {
    // Keeps both divisors, width and win.W, above zero. A NaN width also ends here.
    if (win.empty() || !(width > 0.0)) return 0.0;
    double sum = 0.0;
    const std::size_t m = win.index.size();
    for (std::size_t i = 0; i < m; ++i) {
        const double z = (fst.data[win.index[i]] - x) / width;
        double kv;
        if (k == Kernel::Gaussian) {
            kv = kInvSqrt2Pi * std::exp(-0.5 * z * z) / width;
        } else {
            kv = z * z <= 1.0 ? 0.75 * (1.0 - z * z) / width : 0.0;
        }
        sum += win.weight[i] * kv;
    }
    // Dividing by the summed weights makes this a weighted mean of kernels, so the density
    // integrates to 1 over the whole FST axis whatever the number of loci.
    return sum / win.W;
}

// Midpoint sum of the density over [a, b] with n points.
double tail(const Window& win, const MY_TArrayAsVector<double>& fst, Kernel k, double width,
            double a, double b, int n) {
    // An empty or reversed interval counts as zero mass, so an observed FST of 1 or more gets an
    // upper tail of 0.
    if (n < 1 || win.empty() || !(b > a)) return 0.0;
    const double t = (b - a) / n;
    double sum = 0.0;
    // From 0 to 1 with n = 4, t is 0.25 and the density is taken at 0.125, 0.375, 0.625 and 0.875.
    // Each point walks the whole window, so the cost is n times its size.
    for (int i = 0; i < n; ++i) sum += density_at(win, fst, k, width, a + (i + 0.5) * t);
    return t * sum;
}

double gaussian_sd(double bF) {
    // A bF of 0.2 gives an sd of 0.1; zero, negative and NaN values take the fallback.
    const double s = 0.5 * bF;
    return s > 0.0 ? s : kFallbackSd;
}

// Lower and upper tails of the sibling forms.
void both_tails(double F0, const Window& win, const MY_TArrayAsVector<double>& fst, Kernel k,
                double width, int n, double& L, double& U) {
    // Starting at 0 would reverse the interval for a negative F0 and lose the lower tail. An F0 of
    // -0.02 is summed from -0.12 instead.
    const double a = F0 < 0.0 ? F0 - 0.1 : 0.0;
    L = tail(win, fst, k, width, a, F0, n);
    // Kernel mass below a or above 1 is in neither tail, so L + U can fall short of 1.
    U = tail(win, fst, k, width, F0, 1.0, n);
}

}  // namespace

double calcFSTpvalue4(double& observedFST, MY_TArrayAsVector<double>& simHet,
                      MY_TArrayAsVector<double>& simFST, const double& bF, const double& h0,
                      const double& hHet, const int& n, double& quantile) {
    const Window win(simHet, simFST, h0, hHet);
    const double F0 = observedFST;
    // The upper tail uses the plain sd: a zero bandwidth contributes nothing.
    const double U = tail(win, simFST, Kernel::Gaussian, 0.5 * bF, F0, 1.0, n);
    // The lower tail is summed only when U exceeds 0.95. Otherwise U alone settles both results: U
    // = 0.7 gives quantile 0.7 and returns 0.3.
    if (1.0 - U < 0.05) {
        const double a = F0 > -0.1 ? -0.1 : F0 - 0.1;
        double L = tail(win, simFST, Kernel::Gaussian, gaussian_sd(bF), a, F0, n);
        // With U = 0.97 and L = 0.02, L becomes 0.02 / 0.99, about 0.0202, and the quantile about
        // 0.9798.
        if (U + L != 0.0) L = L / (U + L);
        quantile = 1.0 - L;
        return L;
    }
    quantile = U;
    return U <= 0.5 ? U : 1.0 - U;
}

int calcCILimits(MY_TArrayAsVector<double>& simHet, MY_TArrayAsVector<double>& simFST,
                 const double& bF, const double& h0, const double& hHet, const int& n,
                 MY_TArrayAsVector<double>& probabilities, MY_TArrayAsVector<double>& limits) {
    const Window win(simHet, simFST, h0, hHet);
    const int cells = n > 0 ? n : 0;
    // With n = 110 each cell is 0.01 wide and the first midpoint is -0.095.
    const double t = cells > 0 ? 1.1 / cells : 0.0;
    std::vector<double> y(static_cast<std::size_t>(cells)), x(static_cast<std::size_t>(cells));
    double T = 0.0;
    for (int k = 0; k < cells; ++k) {
        x[k] = -0.1 + (k + 0.5) * t;
        y[k] = density_at(win, simFST, Kernel::Gaussian, 0.5 * bF, x[k]);
        // The cell width is left out of T and of C below, since it cancels in C / T.
        T += y[k];
    }
    const int P = probabilities.count;
    if (T <= 0.0) {
        for (int j = 0; j < P; ++j) limits.Add(0.0);
        return 1;
    }
    int j = 0;
    double C = 0.0;
    for (int k = 0; k < cells && j < P; ++k) {
        C += y[k];
        // One cell settles at most one probability and j never goes back, so the probabilities
        // must come in ascending order. Two that are passed in the same cell get successive grid
        // points. C ends equal to T, so a probability of 1 is never passed.
        if (C / T > probabilities.data[j]) {
            limits.Add(x[k]);
            ++j;
        }
    }
    for (; j < P; ++j) limits.Add(2.0);
    return 1;
}

double calcFSTpvalue(double& observedFST, MY_TArrayAsVector<double>& simHet,
                     MY_TArrayAsVector<double>& simFST, const double& bF, const double& h0,
                     const double& hHet, const int& n) {
    const Window win(simHet, simFST, h0, hHet);
    double L, U;
    // bF is used as it stands, without the fallback, so a bF of zero makes both tails and the
    // result 0.
    both_tails(observedFST, win, simFST, Kernel::Epanechnikov, bF, n, L, U);
    return L < U ? L : U;
}

double calcFSTpvalue2(double& observedFST, MY_TArrayAsVector<double>& simHet,
                      MY_TArrayAsVector<double>& simFST, const double& bF, const double& h0,
                      const double& hHet, const int& n, double& out) {
    const Window win(simHet, simFST, h0, hHet);
    double L, U;
    both_tails(observedFST, win, simFST, Kernel::Gaussian, gaussian_sd(bF), n, L, U);
    out = L;
    return L < U ? L : U;
}

double calcFSTpvalue3(double& observedFST, MY_TArrayAsVector<double>& simHet,
                      MY_TArrayAsVector<double>& simFST, const double& bF, const double& h0,
                      const double& hHet, const int& n, double& out) {
    const Window win(simHet, simFST, h0, hHet);
    double L, U;
    both_tails(observedFST, win, simFST, Kernel::Gaussian, gaussian_sd(bF), n, L, U);
    // Two zero tails stay zero here instead of turning into NaN. With L = 0.03 and U = 0.95 the
    // normalised lower tail is about 0.0306.
    if (L + U != 0.0) {
        const double sum = L + U;
        L /= sum;
        U /= sum;
    }
    out = L;
    return L < U ? L : U;
}

void calcFSTDensityWeightedByHeterozDistEpanechnikov(MY_TArrayAsVector<double>& density,
                                                     MY_TArrayAsVector<double>& grid,
                                                     MY_TArrayAsVector<double>& simHet,
                                                     MY_TArrayAsVector<double>& simFST,
                                                     const double& bF, const double& h0,
                                                     const double& hHet, const int& n) {
    if (n < 1) return;
    // The caller is to provide room for n values; make sure it is there.
    if (density.lim < n && !density.Resize(n)) return;
    if (grid.lim < n && !grid.Resize(n)) return;
    const Window win(simHet, simFST, h0, hHet);
    for (int k = 0; k < n; ++k) {
        // n = 5 gives 0, 0.25, 0.5, 0.75 and 1; the test on n avoids dividing by zero for a single
        // point.
        const double x = n > 1 ? static_cast<double>(k) / (n - 1) : 0.0;
        grid.data[k] = x;
        density.data[k] = density_at(win, simFST, Kernel::Epanechnikov, bF, x);
    }
    // The values were written straight into data, so the count has to be raised by hand. It is
    // never lowered, and entries past n keep their earlier values.
    if (density.count < n) density.count = n;
    if (grid.count < n) grid.count = n;
}
