// Per-site relative mutation rates of a simulated sequence: gamma
// deviates of a given shape, or a block of leading sites with a fixed rate
// and rate 1 elsewhere; always normalised to sum 1.
#ifndef PELLISTRAD_CORE_MUTATION_H
#define PELLISTRAD_CORE_MUTATION_H

class GammaRates {
public:
    double* rates = nullptr;  // one per site, owned
    double alpha = 0.0;       // gamma shape of the last build
    double fixedRate = 1.0;   // rate of the leading sites of the last build
    int nFixed = 1;           // number of leading fixed-rate sites
    int count = 0;            // number of sites

    GammaRates() = default;
    ~GammaRates();
    GammaRates(const GammaRates&) = delete;
    GammaRates& operator=(const GammaRates&) = delete;

    // Allocates and draws n rates; returns n, or 0 for n <= 0 or when
    // memory runs out.
    int build(const int n, const double& a, const double& fixed_rate, const double& prop);
    // Redraws the current sites with the given arguments, or builds anew
    // when n differs from count; returns count.
    int get_new_rates(const int n, const double& a, const double& fixed_rate, const double& prop);

private:
    void draw_and_normalise(double a, double fixed_rate);
};

#endif
