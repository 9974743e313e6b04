// Mean and standard deviation of a list of values, as the tables over loci
// and over samples give them: the s.d. with m - 1 in the denominator.
#ifndef PELLISTRAD_CORE_MEAN_SD_H
#define PELLISTRAD_CORE_MEAN_SD_H

#include <cstddef>
#include <vector>

struct MeanSd {
    double mean = 0;
    double sd = 0;
};

// Both 0 for no value. With a value that is not finite (NaN or unbounded)
// the mean is their plain sum over m and the s.d. is NaN, one value or
// many. Otherwise the s.d. is 0 for one value, for equal values (exactly:
// their mean is then the value itself, a zero of either sign giving +0) and
// when the variance is not positive; else the variance comes from the
// deviations about the mean, less the rounding error of that mean
// (corrected two-pass sum), computed on the values scaled by a power of
// two where they are too large for their squares.
MeanSd mean_sd(const double* x, std::size_t m);
inline MeanSd mean_sd(const std::vector<double>& v) { return mean_sd(v.data(), v.size()); }

#endif
