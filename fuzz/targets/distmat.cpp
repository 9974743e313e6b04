// Distance matrix: the lines after "MatrixData={" (or a whole external
// matrix file), read into a matrix of the announced size and written back.
// Three leading bytes give what the section's keywords would:
//   [0] size: its distance from '0', modulo 32 ('3' is 3)
//   [1] 'C' for labels in a column, anything else for labels on one line
//   [2] 'X' for an external matrix file, anything else for a project section
// Shorter inputs are skipped.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "model/dmat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    fuzz_support::open_discarding_log();
    const int n = static_cast<int>(static_cast<unsigned>(data[0] - '0') % 32u);
    DistMat matrix;
    matrix.name = "fuzz";
    if (!matrix.initializeMatrixAndArrays(n)) return 0;
    matrix.label_position = data[1] == 'C' ? 1 : 0;
    const bool external = data[2] == 'X';

    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 3, size - 3));
    int line = 0;
    matrix.ReadDistanceMatrix(in, external, line);
    std::ostringstream out;
    out << matrix;
    return 0;
}
