// Symmetric matrix of doubles stored as its lower triangle, diagonal
// included; may also stand for a "conventional" matrix (one value on the
// diagonal, another everywhere else) without storing anything.
#ifndef PELLISTRAD_CORE_TRIMAT_H
#define PELLISTRAD_CORE_TRIMAT_H

#include <ostream>

class TriMat {
public:
    int dim;
    double** rows;  // row i holds i + 1 doubles; null when dim is 0
    double diag_value;
    double off_diag_value;
    int conventional;

    // A negative dimension gives an empty matrix.
    TriMat(int const& n = 0);
    TriMat(TriMat const&) = delete;
    TriMat& operator=(TriMat const&) = delete;
    ~TriMat();

    void destroy();
    void delete_matrix();
    // Exchanges everything two matrices hold (storage, size, conventional
    // form and values), copying no element.
    void swap(TriMat& other) noexcept;
    void allocate_matrix();  // rows for the current dim, zeroed
    void create(int const& n);
    void initialize();

    // (i, j) and (j, i) are the same element. An index out of range is logged
    // and answered with a scratch slot, so a write through it is lost instead
    // of landing on a stored value.
    double& operator()(int const& i, int const& j) const;

    void print_data(std::ostream& os);

private:
    mutable double scratch_;
    // Allocates dim rows; false (dim 0, nothing held) when it cannot.
    bool alloc_rows();
};

#endif
