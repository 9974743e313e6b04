// Cost per draw of the random stream and the deviates the simulations and
// permutation tests call in their inner loops.
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/mutation.h"
#include "core/random.h"

namespace {

// Averages the wall time over n calls, loop overhead included. Draw is a template parameter so
// that the lambda can be inlined. The sum is printed as a mean, which keeps the compiler from
// dropping the draws and gives a rough check: poidev(3.5) should come out near 3.5.
template <class Draw>
void time_it(const char* what, int n, Draw draw) {
    double sink = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) sink += draw();
    const auto t1 = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / n;
    std::printf("%-28s %8.1f ns/draw  (mean %.4g)\n", what, ns, sink / n);
}

}  // namespace

int main() {
    int seed = -12345;
    // The negative seed initializes the stream; the later calls pass a positive value, which
    // continues it.
    ran3(&seed);
    int one = 1;
    const int n = 5000000;
    time_it("ran3", n, [&] { return ran3(&one); });
    time_it("rand_long(1000)", n, [&] {
        // The argument goes by address, so each call gets a fresh local.
        int b = 1000;
        return static_cast<double>(rand_long(&b));
    });
    time_it("geometric(0.9)", n, [] { return static_cast<double>(geometric(0.9)); });
    // One small and one large mean, since Poisson generators commonly change method as the mean
    // grows.
    time_it("poidev(3.5)", n, [&] { return static_cast<double>(poidev(3.5f, &one)); });
    time_it("poidev(250)", n, [&] { return static_cast<double>(poidev(250.0f, &one)); });
    time_it("igamma_dev(3)", n, [] { return igamma_dev(3); });
    time_it("igamma_dev(20)", n, [] { return igamma_dev(20); });
    time_it("gamma_dev(0.5)", n, [] { return gamma_dev(0.5); });
    // The root's bases of a simulated sample of 5000 sites: one call, and
    // the same draws one by one.
    {
        const int sites = 5000;
        const int runs = 2000;
        std::vector<int> bases(sites);
        double sink = 0;
        auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < runs; ++r) {
            ran3_indices(bases.data(), sites, 4);
            // Reads one element per run so that the fill has a visible use, at a negligible cost
            // beside 5000 draws.
            sink += bases[static_cast<std::size_t>(r % sites)];
        }
        auto t1 = std::chrono::steady_clock::now();
        for (int r = 0; r < runs; ++r) {
            // Truncation maps a draw in [0, 1) to 0 to 3: 0.6 x 4 = 2.4 gives 2.
            for (int& b : bases) b = static_cast<int>(ran3(&one) * 4);
            sink += bases[static_cast<std::size_t>(r % sites)];
        }
        auto t2 = std::chrono::steady_clock::now();
        // Both loops make 5000 x 2000 = 10^7 draws, so a loop of one second, 10^9 ns, reads as 100
        // ns per draw.
        const double per = 1.0 / (static_cast<double>(sites) * runs);
        std::printf("%-28s %8.2f ns/draw\n", "ran3_indices, 5000 x 4",
                    std::chrono::duration<double, std::nano>(t1 - t0).count() * per);
        std::printf("%-28s %8.2f ns/draw  (sink %.0f)\n", "ran3 * 4 one by one",
                    std::chrono::duration<double, std::nano>(t2 - t1).count() * per, sink);
    }
    GammaRates rates;
    rates.build(10000, 0.5, 1.0, 0.0);
    // Here a "draw" is a redraw of all 10^4 rates, so the printed figure must be divided by 10000
    // to get the cost per site; hence only 500 calls.
    time_it("GammaRates redraw, 10^4 sites", 500,
            [&] { return static_cast<double>(rates.get_new_rates(10000, 0.5, 1.0, 0.0)); });
    return 0;
}
