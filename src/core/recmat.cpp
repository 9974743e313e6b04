#include "core/recmat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/errors.h"
#include "core/messages.h"
#include "core/random.h"

namespace {

// Element (i, j) for in-range indices, conventional form included.
inline double elem(RectMat const& m, int i, int j) {
    if (m.conventional) return i == j ? m.diag_value : m.off_diag_value;
    return m.values[i][j];
}

inline void log_line(char const* text) { *_AOS_ << text << "\n"; }

}  // namespace

RectMat::RectMat(int const& r, int const& c)
    : values(nullptr),
      nrows(r > 0 ? r : 0),
      ncols(c > 0 ? c : 0),
      conventional(0),
      diag_value(0.0),
      off_diag_value(1.0),
      file_name(),
      mean(0.0),
      ss(0.0),
      perm_index(nullptr),
      z(0.0),
      scratch_(0.0) {
    if (nrows == 0 || ncols == 0) return;
    unsigned long long count =
        static_cast<unsigned long long>(nrows) * static_cast<unsigned long long>(ncols);
    unsigned long long limit = static_cast<unsigned long long>(PTRDIFF_MAX) / sizeof(double);
    double** rowp = nullptr;
    double* block = nullptr;
    // A size that cannot be addressed is refused before anything is tried.
    if (count <= limit) {
        rowp = new (std::nothrow) double*[static_cast<std::size_t>(nrows)];
        // calloc: a large block comes from the system already zeroed, and is
        // not written twice (all-zero bytes are 0.0 in IEEE 754).
        if (rowp)
            block =
                static_cast<double*>(std::calloc(static_cast<std::size_t>(count), sizeof(double)));
    }
    if (!block) {
        delete[] rowp;
        nrows = ncols = 0;
        E.error(MEMORY, "RectMat::allocate_matrix()", kMsgNotEnoughMemory);
        return;
    }
    for (int i = 0; i < nrows; ++i)
        rowp[i] = block + static_cast<std::size_t>(i) * static_cast<std::size_t>(ncols);
    values = rowp;
}

RectMat::~RectMat() {
    de_allocate_matrix();
    delete[] perm_index;
    perm_index = nullptr;
}

int RectMat::de_allocate_matrix() {
    if (values) {
        std::free(values[0]);
        delete[] values;
    }
    values = nullptr;
    nrows = ncols = 0;
    return 1;
}

double& RectMat::operator()(int const& i, int const& j) const {
    if (conventional) {
        return i == j ? const_cast<double&>(diag_value) : const_cast<double&>(off_diag_value);
    }
    if (i >= 0 && j >= 0 && i < nrows && j < ncols && values) return values[i][j];
    E.error(ERROR, "RectMat::operator()", kMsgOutOfBounds);
    scratch_ = 0.0;
    return scratch_;
}

int RectMat::display_matrix(std::ostream& os) {
    if (!values) {
        os << "Matrix contains no data"
           << "\n";
        return 1;
    }
    for (int i = 0; i < nrows; ++i) {
        os << "   ";
        for (int j = 0; j < ncols; ++j) os << values[i][j] << " ";
        os << "\n";
    }
    return 1;
}

double RectMat::compute_SSX() {
    if (nrows != ncols) {
        log_line("RectMat::compute_SSX() : unable to proceed on non-square matrix");
        return 0;
    }
    int n = nrows;
    double pairs = 0.5 * static_cast<double>(n) * (static_cast<double>(n) - 1.0);
    if (pairs <= 0) {  // fewer than two rows: no lower triangle to average
        mean = 0.0;
        ss = 0.0;
        return ss;
    }
    double sum = 0.0;
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j) sum += elem(*this, i, j);
    mean = sum / pairs;
    double sq = 0.0;
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j) {
            double d = elem(*this, i, j) - mean;
            sq += d * d;
        }
    ss = sq;
    return ss;
}

namespace {

// Z of m permuted by its index against M, stored in m.z; false (z kept)
// after writing or reporting why it cannot be had. sum_of_products needs
// to know, since a Z of 0 is a legitimate value.
bool compute_z(RectMat& m, RectMat const& M) {
    if (m.nrows != m.ncols) {
        log_line("RectMat::Z(const RectMat& M) : unable to proceed on non-square matrix");
        return false;
    }
    if (!m.perm_index) {
        log_line(
            "RectMat::Z(const RectMat& M) : index matrix not available, Z value cannot be "
            "computed");
        return false;
    }
    int n = m.nrows;
    if (!M.conventional && (M.nrows < n || M.ncols < n || (n > 0 && !M.values))) {
        // Reading past the other matrix would go outside its storage.
        E.error(ERROR, "RectMat::computeZ()", kMsgMatrixSizesDiffer);
        return false;
    }
    int const* p = m.perm_index;
    double sum = 0.0;
    for (int i = 1; i < n; ++i) {
        int pi = p[i];
        for (int j = 0; j < i; ++j) sum += elem(m, pi, p[j]) * elem(M, i, j);
    }
    m.z = sum;
    return true;
}

}  // namespace

double RectMat::computeZ(RectMat const& M) { return compute_z(*this, M) ? z : 0.0; }

double RectMat::sum_of_products(RectMat const& M) {
    if (nrows != ncols) {
        log_line(
            "RectMat::sum_of_products(const RectMat& M) : unable to proceed on non-square matrix");
        return 0;
    }
    if (M.nrows != nrows) {
        log_line(
            "RectMat::sum_of_products(const RectMat& M) : unable to compute correlation between "
            "matrices of different size");
        return 0;
    }
    // Without a fresh Z the centred sum would be built on a stale one.
    if (!compute_z(*this, M)) return 0;
    long long n = nrows;
    double k = static_cast<double>(n * (n - 1) / 2);
    return z - k * mean * M.mean;
}

int RectMat::create_index() {
    delete[] perm_index;
    perm_index = nullptr;
    // nrows may stand without storage (r x 0): refuse what cannot be addressed.
    std::size_t count = static_cast<std::size_t>(nrows) + 1;
    if (count <= static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(int))
        perm_index = new (std::nothrow) int[count];
    if (!perm_index) {
        log_line("RectMat::RectMat::create_index() : not enough memory");
        return 0;
    }
    for (int i = 0; i < nrows; ++i) perm_index[i] = i;
    return 1;
}

int RectMat::permute_index() {
    if (!perm_index) return 0;  // nothing to shuffle before create_index
    int m = nrows;
    for (int step = 0; step < nrows; ++step) {
        int bound = m;
        int k = rand_long(&bound);
        int tmp = perm_index[k];
        perm_index[k] = perm_index[m - 1];
        perm_index[m - 1] = tmp;
        --m;
    }
    return 1;
}
