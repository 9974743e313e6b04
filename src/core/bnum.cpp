#include "core/bnum.h"

#include <cstddef>
#include <new>

#include "core/errors.h"
#include "core/messages.h"

BnumMat::BnumMat() : rows(nullptr), name(), nrows(0), ncols(0) {}

BnumMat::~BnumMat() { release(); }

void BnumMat::release() {
    if (rows) {
        delete[] rows[0];
        delete[] rows;
    }
    rows = nullptr;
    nrows = 0;
    ncols = 0;
}

int BnumMat::re_allocate_matrix(int const& n, int const& c) {
    int want_rows = n;  // the arguments may alias our own fields
    int want_cols = c;
    release();
    if (want_rows < 0 || want_cols < 0 || want_rows > max_rows || want_cols > max_cols) return 0;
    if (want_rows == 0) {  // no rows to hold, but the asked size is kept
        ncols = want_cols;
        return 1;
    }
    std::size_t total = 0;
    for (int j = 0; j < want_rows; ++j)
        total += static_cast<std::size_t>(j + 1 < want_cols ? j + 1 : want_cols);
    double** r = new (std::nothrow) double*[static_cast<std::size_t>(want_rows)];
    double* block = r ? new (std::nothrow) double[total]() : nullptr;
    if (!block) {
        delete[] r;
        E.error(MEMORY, "BnumMat::allocate_matrix()", kMsgNotEnoughMemory);
        return 0;
    }
    std::size_t offset = 0;
    for (int j = 0; j < want_rows; ++j) {
        r[j] = block + offset;
        offset += static_cast<std::size_t>(j + 1 < want_cols ? j + 1 : want_cols);
    }
    rows = r;
    nrows = want_rows;
    ncols = want_cols;

    // B(n, k) = (k B(n-1, k-1) + (n-1) B(n-1, k)) / n, the Stirling recurrence
    // divided through by n!/k!, so the values stay near 1 instead of
    // overflowing.
    for (int j = 0; j < nrows; ++j) {
        int nn = j + 1;
        int width = nn < ncols ? nn : ncols;
        for (int col = 0; col < width; ++col) {
            int k = col + 1;
            double v;
            if (k == nn) {
                v = 1.0;
            } else if (k == 1) {
                v = 1.0 / nn;
            } else {
                // Here 1 < k < nn, so both entries exist in the previous row.
                v = (k * rows[j - 1][col - 1] + (nn - 1) * rows[j - 1][col]) / nn;
            }
            rows[j][col] = v;
        }
    }
    return 1;
}
