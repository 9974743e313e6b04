// Distribution of FST at a given heterozygosity, estimated from simulated
// loci: each simulated (heterozygosity, FST) point adds a kernel in FST,
// weighted by an Epanechnikov kernel of its heterozygosity's distance to the
// heterozygosity of interest. Tail probabilities and quantiles are read off
// that conditional density. Nothing is kept between calls; no random draw.
#ifndef PELLISTRAD_PROJECT_FDIST_KERNEL_H
#define PELLISTRAD_PROJECT_FDIST_KERNEL_H

#include "core/arrays.h"

// Smaller tail of the conditional density (Gaussian FST kernel of sd
// bF / 2) at the observed FST; quantile gets the probability of an FST at
// least as large (1 - the normalised lower tail when the upper tail passes
// 0.95). 0 with quantile 0 when no simulated locus lies within hHet of h0.
double calcFSTpvalue4(double& observedFST, MY_TArrayAsVector<double>& simHet,
                      MY_TArrayAsVector<double>& simFST, const double& bF, const double& h0,
                      const double& hHet, const int& n, double& quantile);

// One limit per probability, in order, appended to limits: the grid point
// (n cells over -0.1 .. 1.0) at which the cumulative density first passes
// it; 2.0 for probabilities the grid never reaches, 0.0 for all when the
// density is empty. Always 1.
int calcCILimits(MY_TArrayAsVector<double>& simHet, MY_TArrayAsVector<double>& simFST,
                 const double& bF, const double& h0, const double& hHet, const int& n,
                 MY_TArrayAsVector<double>& probabilities, MY_TArrayAsVector<double>& limits);

// Sibling forms: min(lower, upper) tail with an Epanechnikov FST kernel of
// half-width bF; the same with the Gaussian kernel (out: lower tail); and
// with both tails normalised by their sum (out: normalised lower tail).
double calcFSTpvalue(double& observedFST, MY_TArrayAsVector<double>& simHet,
                     MY_TArrayAsVector<double>& simFST, const double& bF, const double& h0,
                     const double& hHet, const int& n);
double calcFSTpvalue2(double& observedFST, MY_TArrayAsVector<double>& simHet,
                      MY_TArrayAsVector<double>& simFST, const double& bF, const double& h0,
                      const double& hHet, const int& n, double& out);
double calcFSTpvalue3(double& observedFST, MY_TArrayAsVector<double>& simHet,
                      MY_TArrayAsVector<double>& simFST, const double& bF, const double& h0,
                      const double& hHet, const int& n, double& out);

// Density (Epanechnikov FST kernel) at the n points k / (n - 1) of 0 .. 1,
// into the first n entries of density and grid; n = 1 gives the single
// point 0. Nothing for n < 1.
void calcFSTDensityWeightedByHeterozDistEpanechnikov(MY_TArrayAsVector<double>& density,
                                                     MY_TArrayAsVector<double>& grid,
                                                     MY_TArrayAsVector<double>& simHet,
                                                     MY_TArrayAsVector<double>& simFST,
                                                     const double& bF, const double& h0,
                                                     const double& hHet, const int& n);

#endif
