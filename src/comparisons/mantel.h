// The matrices, settings and results of a project's Mantel tests, and the
// reader of the project file's Mantel section.
#ifndef PELLISTRAD_COMPARISONS_MANTEL_H
#define PELLISTRAD_COMPARISONS_MANTEL_H

#include <cstring>
#include <iosfwd>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/arrays.h"
#include "core/cstring.h"
#include "core/profile.h"
#include "core/recmat.h"
#include "core/trimat.h"

class Population;

class Mantel {
public:
    static constexpr int kNumYTypes = 6;
    static constexpr int kMaxMatrices = 3;  // Y, X1 and X2
    // Largest matrix size a section may give: the lower triangle still counts
    // within 32 bits on either build.
    static constexpr int kMaxMatrixSize = 65535;

    // Results of the last test (all 0 until one has run).
    double ZY1, ZY2, Z12;               // cross products over the lower triangle
    double SPY1, SPY2, SP12;            // centred sums of products
    double bY1, bY2;                    // regression coefficients
    double bY1_2, bY2_1;                // partial regression coefficients
    double rY1, rY2, r12;               // correlation coefficients
    double rY1_2, rY2_1;                // partial correlation coefficients
    double PrY1, PrY2, PrY1_2, PrY2_1;  // permutation P values
    double betaY1, betaY2;              // standardised partial regression coefficients
    double R2, unexplained;             // determination of Y and 1 - R2
    double meanY, SSY, meanX1, SSX1, meanX2, SSX2;
    // For rY1, rY2, rY1_2, rY2_1: permutations equal to, larger and smaller
    // than the observed statistic.
    int permCounts[4][3];

    int matrixNumber;  // 2 (Y, X1) or 3 (Y, X1, X2); 0 until read
    // While reading, the DistMatMantel blocks read so far; at the end of the
    // section, the matrices of the test, a Y made of FST counted as one.
    int matricesDefined;
    int numPerm;  // permutations of the last test run

    // Each matrix is either empty (dimension 0) or holds matrixSize rows
    // (the sized constructor aside): a DistMatMantel block fills its matrix
    // once all its rows have been read.
    TriMat X1, X2, Ycustom;
    MY_TArrayAsVector<my_string> usedLabels;  // rows the test uses, in order
    ProfileSettings profile;                  // copy taken at the end of a successful read
    my_string yType;                          // lower case; "fst" when none was read
    my_string yTypes[kNumYTypes];             // "fst", "log_fst", ..., "custom"
    int numYTypes;                            // kNumYTypes
    int matrixSize;                           // rows of every matrix; 0 until read
    // matrixSize row labels, or null (none read, or read for another size).
    std::unique_ptr<my_string[]> labels;

    // The Y matrix is given in the section ("custom"), not made of pairwise
    // FST: it needs no distance and no comparison.
    bool y_given() const { return std::strcmp(yType.str ? yType.str : "", "custom") == 0; }

    Mantel();
    // As Mantel(), with the three matrices created with n rows (matrixSize
    // stays 0 until a section gives it).
    explicit Mantel(const int& n);
    ~Mantel();
    Mantel(const Mantel&) = delete;
    // Resets, then copies the profile, yType, matrixSize, the labels, the
    // three matrices, matrixNumber and matricesDefined; the used labels stay
    // empty and the results of the last test are not copied.
    Mantel& operator=(const Mantel& other);

    // Back to the state of construction as far as the section's data go:
    // size 0, type "fst", no labels, used labels or matrices, counts 0. The
    // results of the last test are kept.
    void reset();
    // Writes the six type names again.
    void init_YTypes();

    // Reads the lines after the "[[Mantel]]" line up to the next heading or
    // the end of the file: MatrixSize, MatrixNumber, YMatrix, YMatrixLabels,
    // DistMatMantel blocks (inline or EXTERN) and UsedYMatrixLabels.
    // MatrixSize comes before the labels and the blocks; the other keys in
    // any order: the Y form (FST when no YMatrix line is read) decides at the
    // end which matrix each block fills and how many blocks MatrixNumber
    // takes, and the used labels are checked against YMatrixLabels there.
    // Starts from an emptied object. Advances lineNumber for every line
    // read and leaves the last one in line; each flag is set once a line of
    // its keyword is met, whatever its value. 1 on success, 0 after its own
    // messages (a failed read leaves what was read so far). The project's
    // settings stay as they are: the section decides no distance of the
    // other analyses.
    int NewOpenMantel(std::ifstream& in, const ProfileSettings& projectProfile, int& lineNumber,
                      my_string& line, bool& matrixSizeFound, bool& yMatrixFound,
                      bool& matrixNumberFound, bool& yMatrixLabelsFound, bool& distMatMantelFound,
                      bool& usedYMatrixLabelsFound);

    // Reads the older keyword form of the section: "keyword = value" items
    // from the stream position up to the next "[" or the end of the stream.
    // Starts from an emptied object and keeps the profile. A MatrixNumber not
    // given is the number of matrices defined. 1 on success, 0 after its
    // reports.
    int get_settings(std::istream& in);
    // The value of one keyword (lower case) of the older form; 1 or 0.
    int read_id_content(std::istream& in, const my_string& key);
    // A matrix of the older form (rows of the lower triangle, possibly in
    // column blocks) into Ycustom, X1 or X2; the target is filled once every
    // value has been read. 1 or 0.
    int read_MatrixDataY(std::istream& in);
    int read_MatrixData1(std::istream& in);
    int read_MatrixData2(std::istream& in);
    // Path of an external matrix file of the older form: a name with a
    // directory as given, else in the result directory of the run.
    my_string build_ext_name(const char* file) const;

    // The Mantel tests of a pass: Y (from the pairwise FST matrix fst, whose
    // rows follow pops, or the custom matrix) against X1, or against X1 and
    // X2, on the used labels; the report goes to out. A statistic that the
    // data leave undefined (a constant matrix, |r| = 1 where a partial
    // coefficient divides by 1 - r^2) is stored as NaN and written as "not
    // computable", with its P value. Returns 1 when the test ran, 0 otherwise.
    int do_mantel_test(TriMat& fst, Population** pops, int numPops, std::ostream& out,
                       int numPermutations);
    // Element (i, j) of Y for the current Y type.
    double FstMatr_funct(int i, int j, TriMat& fst);
    // Fill every statistic of a two- or three-matrix analysis; each one is
    // written anew, undefined ones as NaN.
    void compute_correlation(RectMat& Y, RectMat& X1);
    void compute_correlation(RectMat& Y, RectMat& X1, RectMat& X2);
    // Permutations of Y's rows and columns together, drawn from the run's
    // random stream; counts and P values. Returns the permutations made.
    int test_correlation(RectMat& Y, RectMat& X1, const int& permutations);
    int test_correlation(RectMat& Y, RectMat& X1, RectMat& X2, const int& permutations);
    void print_correlations(std::ostream& os);
    void print_p_values(std::ostream& os);

private:
    // Lines of the keys that the end of a section checks (0: not read).
    struct TSectionLines {
        int yMatrix = 0, matrixNumber = 0, yMatrixLabels = 0, usedLabelsKey = 0;
        int end = 0;                  // the section's last line that holds text
        std::vector<int> blocks;      // of each DistMatMantel block, in order
        std::vector<int> usedLabels;  // of each used label, in order
    };
    // Lower triangles of the matrices the last compute_correlation used are
    // constant (their correlations are undefined).
    bool constY_ = false, constX1_ = false, constX2_ = false;
    bool read_y_matrix(const my_string& line, int lineNumber);
    bool read_matrix_size(std::ifstream& in, const my_string& line, int lineNumber);
    bool read_matrix_number(std::ifstream& in, const my_string& line, int lineNumber);
    bool read_y_matrix_labels(std::istream& in, const my_string& line, int& lineNumber,
                              my_string& lastLine);
    // One block into the next of Ycustom, X1, X2; its line is added to blocks.
    bool read_dist_mat_mantel(std::ifstream& in, const my_string& line, int& lineNumber,
                              my_string& lastLine, const ProfileSettings& projectProfile,
                              std::vector<int>& blocks);
    // lines: the line of each used label.
    bool read_used_labels(std::istream& in, const my_string& line, int& lineNumber,
                          my_string& lastLine, std::vector<int>& lines);
    // Every used label is one of labels, and there are 3 at least; else
    // refused, naming the first label that is not or the list.
    bool used_labels_fit(const TSectionLines& at);
    // How the blocks held differ from those MatrixNumber and the Y form ask
    // for, as a refusal says it.
    std::string matrix_count_words(const TSectionLines& at) const;
    // Every matrix the test needs holds matrixSize rows; otherwise reported
    // under context (a MatrixSize after a block empties those read before).
    bool matrices_filled(const char* context);
    // A new matrix size: the matrices are sized again when their values have
    // been read, labels of another size are dropped.
    void set_matrix_size(int n);
    int read_MatrixData(std::istream& in, TriMat& target);
    // The rows of one matrix block; target is filled once they are all read.
    // which: the matrix as messages name it ("X1").
    bool newReadMatrixData(std::istream& in, bool external, int& lineNumber, TriMat& target,
                           const char* which, my_string& lastLine);
};

// The first X matrix as a "[[DistanceMatrix]]" sub-section of the result
// document (YMatrix type, size, quoted labels, rows or the conventional
// note); nothing when matrixSize is 0. The block is not read back.
std::ostream& operator<<(std::ostream& os, Mantel& m);

#endif
