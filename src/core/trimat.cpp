#include "core/trimat.h"

#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <new>
#include <utility>

#include "core/errors.h"
#include "core/messages.h"

namespace {

// Elements of a triangle of dimension n, or 0 when that many doubles could
// not be addressed at all (refused before anything is attempted).
std::size_t triangle_elements(int n) {
    unsigned long long un = static_cast<unsigned long long>(n);
    unsigned long long count = un * (un + 1) / 2;  // n < 2^31: no overflow
    unsigned long long limit = static_cast<unsigned long long>(PTRDIFF_MAX) / sizeof(double);
    if (count > limit) return 0;
    return static_cast<std::size_t>(count);
}

}  // namespace

TriMat::TriMat(int const& n)
    : dim(n > 0 ? n : 0),
      rows(nullptr),
      diag_value(0.0),
      off_diag_value(1.0),
      conventional(0),
      scratch_(0.0) {
    if (!alloc_rows()) E.error(MEMORY, "TriMat::TriMat(const int& dim", kMsgNotEnoughMemory);
}

TriMat::~TriMat() { destroy(); }

bool TriMat::alloc_rows() {
    rows = nullptr;
    if (dim <= 0) {
        dim = 0;
        return true;
    }
    std::size_t count = triangle_elements(dim);
    double** r = nullptr;
    double* block = nullptr;
    if (count > 0) {
        r = new (std::nothrow) double*[static_cast<std::size_t>(dim)];
        if (r) block = new (std::nothrow) double[count]();
    }
    if (!block) {
        delete[] r;
        dim = 0;
        return false;
    }
    // One block for the whole triangle: row i starts after i(i+1)/2 values.
    std::size_t offset = 0;
    for (int i = 0; i < dim; ++i) {
        r[i] = block + offset;
        offset += static_cast<std::size_t>(i) + 1;
    }
    rows = r;
    return true;
}

void TriMat::destroy() {
    if (dim == 0) return;
    if (rows) {
        delete[] rows[0];
        delete[] rows;
    }
    rows = nullptr;
    dim = 0;
}

void TriMat::delete_matrix() { destroy(); }

void TriMat::swap(TriMat& other) noexcept {
    std::swap(dim, other.dim);
    std::swap(rows, other.rows);
    std::swap(diag_value, other.diag_value);
    std::swap(off_diag_value, other.off_diag_value);
    std::swap(conventional, other.conventional);
}

// Rows already held are freed first, or they would be lost.
void TriMat::allocate_matrix() { create(dim); }

void TriMat::create(int const& n) {
    int wanted = n > 0 ? n : 0;  // n may alias dim of this very matrix
    destroy();
    dim = wanted;
    if (!alloc_rows()) E.error(MEMORY, "TriMat::allocate_matrix()", kMsgNotEnoughMemory);
}

void TriMat::initialize() {
    if (!rows) return;
    for (int i = 0; i < dim; ++i)
        for (int j = 0; j <= i; ++j) rows[i][j] = 0.0;
}

double& TriMat::operator()(int const& i, int const& j) const {
    if (conventional) {
        return i == j ? const_cast<double&>(diag_value) : const_cast<double&>(off_diag_value);
    }
    if (i >= 0 && j >= 0 && i < dim && j < dim && rows) {
        return i >= j ? rows[i][j] : rows[j][i];
    }
    E.error(WARNING, "TriMat::operator()", kMsgOutOfBounds);
    // Reads see the diagonal value, as before; writes go nowhere.
    scratch_ = diag_value;
    return scratch_;
}

void TriMat::print_data(std::ostream& os) {
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.setf(std::ios::right, std::ios::adjustfield);
    os.setf(std::ios::showpoint);
    os.precision(5);
    for (int i = 0; i < dim && rows; ++i) {
        if (i > 0) os << std::endl;
        for (int j = 0; j <= i; ++j) os << std::setw(10) << rows[i][j];
    }
}
