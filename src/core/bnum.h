// Banded lower-triangular table of the Ewens sampling computations: row j
// (n = j + 1) holds, for k = 1 .. min(n, ncols), the unsigned Stirling
// number of the first kind |s(n, k)| scaled by k! / n!.
#ifndef PELLISTRAD_CORE_BNUM_H
#define PELLISTRAD_CORE_BNUM_H

#include "core/cstring.h"

class BnumMat {
public:
    static constexpr int max_rows = 5000;
    static constexpr int max_cols = 1000;

    double** rows;  // row j holds min(j + 1, ncols) doubles; null when empty
    my_string name;
    int nrows;
    int ncols;

    BnumMat();
    BnumMat(BnumMat const&) = delete;
    BnumMat& operator=(BnumMat const&) = delete;
    ~BnumMat();

    // Replaces the table by one of n rows and c columns filled with the
    // coefficients; 0 (table left empty) when the size is refused or the
    // storage cannot be had.
    int re_allocate_matrix(int const& n, int const& c);

private:
    void release();
};

#endif
