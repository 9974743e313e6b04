// Rectangular matrix of doubles: inter-haplotype distances, correlations,
// tables, and the sums and permutation index a Mantel test works with.
#ifndef PELLISTRAD_CORE_RECMAT_H
#define PELLISTRAD_CORE_RECMAT_H

#include <ostream>

#include "core/cstring.h"

class RectMat {
public:
    double** values;  // nrows rows of ncols doubles; null when no storage
    int nrows;
    int ncols;
    int conventional;
    double diag_value;
    double off_diag_value;
    my_string file_name;
    double mean;      // mean of the strictly lower triangle (compute_SSX)
    double ss;        // squared deviations from mean (compute_SSX)
    int* perm_index;  // row and column permutation of computeZ
    double z;         // last Z computed

    // Negative counts are taken as 0.
    RectMat(int const& r = 0, int const& c = 0);
    RectMat(RectMat const&) = delete;
    RectMat& operator=(RectMat const&) = delete;
    ~RectMat();

    int de_allocate_matrix();

    // An index pair out of range is logged and answered with a scratch slot.
    double& operator()(int const& i, int const& j) const;

    int display_matrix(std::ostream& os);
    double compute_SSX();
    double computeZ(RectMat const& M);
    double sum_of_products(RectMat const& M);
    int create_index();
    int permute_index();

private:
    mutable double scratch_;
};

#endif
