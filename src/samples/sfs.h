// Site frequency spectra of a sample set: the per-site rules, the
// multi-index of a multi-sample spectrum and the resampling of sites.
#ifndef PELLISTRAD_SAMPLES_SFS_H
#define PELLISTRAD_SAMPLES_SFS_H

#include <string>

#include "core/arrays.h"

class Samples;
class TLocus;

// Most cells a spectrum may have: the product of (sample size + 1) over its
// samples (one, a pair or all). Above it (16777216 cells, 128 MB per
// spectrum of doubles) the spectrum is refused rather than allocated.
constexpr long long kMaxMultiSFSCells = 1LL << 24;

// The product of (n_p + 1) over the given sizes, computed in 64 bits and
// saturated at kMaxMultiSFSCells + 1, so that it never overflows.
long long multi_sfs_cells(const int* sizes, int count);

// Gene copies of a sample as the spectra count them: the size truncated to
// an integer, 0 for a negative or unusable size.
int sfs_sample_size(double size);

// A position in a multi-sample spectrum.
class TSFSCoord {
public:
    MY_TArrayAsVector<int> coordinates;  // one per sample, appended in sample order
    MY_TArrayAsVector<int> strides;      // one per sample
    int numPops;

    TSFSCoord();
    // Last sample varying fastest: stride[P-1] = 1, stride[i] =
    // stride[i+1] (n_{i+1} + 1). Coordinates left empty. The strides use the
    // truncated sizes that also size the spectrum, so that no offset falls
    // outside it; the caller keeps the product within kMaxMultiSFSCells.
    void initDadiLike(Samples* set);
    // The same with the first sample varying fastest.
    void init(Samples* set);
    // Sum of coordinate[i] stride[i]; coordinates past those appended count 0.
    long long offset() const;
};

// Add 1 (0.5) to the cell at c's offset.
void incMultiSFS(double* sfs, TSFSCoord& c);
void incOneHalfMultiSFS(double* sfs, TSFSCoord& c);

// idx[i] = int(u n) for one uniform deviate u of the shared stream per entry.
void bootstrapLoci(int* idx, int n);

// Alleles whose name does not begin with the missing-data character and
// whose pooled count is not 0.
int numberOfRealAlleles(TLocus& locus, char missing);
// True when the site has no ancestral allele: the integer part of the count
// of the last allele whose name begins with '0' is 0, or there is none.
bool fixedDerivedAllele(TLocus& locus, char missing);

// A file name with "_gr" put before its extension (the group pass's files),
// or unchanged.
std::string pass_file_name(const std::string& name, bool groups);

#endif
