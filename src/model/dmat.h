// A named, labelled lower-triangular matrix of distances between the
// haplotypes of a project, with its project-file readers and writer.
#ifndef PELLISTRAD_MODEL_DMAT_H
#define PELLISTRAD_MODEL_DMAT_H

#include <iosfwd>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/cstring.h"
#include "core/locus_sums.h"
#include "core/profile.h"
#include "core/trimat.h"

class DistMat : public TriMat {
public:
    ProfileSettings profile;  // of the project; aux gives the project folder
    int label_position;       // 0 LINE (labels on one line), 1 COLUMN
    my_string name;
    int num_labels;     // equals dim once sized
    my_string* labels;  // num_labels texts, or null
    // Row of each label when labels of identical content share one row
    // (num_labels entries below dim); empty when label i is row i.
    std::vector<int> label_rows;
    // With a distance summed over loci, the labels' alleles stand for the
    // matrix (label i is row i of the table) and no triangle is stored;
    // null otherwise. Shared by copies, never changed.
    std::shared_ptr<const AlleleTable> allele_table;
    // Why the distances read cannot be used (a label given twice, a
    // negative distance, a diagonal that is not 0, a square matrix that is
    // not symmetric); empty when they can.
    std::string refusal;

    // Largest dimension whose storage is attempted at all; larger sizes are
    // refused before anything is allocated.
    static int max_dimension();

    DistMat();
    explicit DistMat(const int& dim);
    DistMat(const DistMat& src);
    ~DistMat();

    // Count 0, no name, no labels, no table, values zeroed, not conventional.
    void reset();
    // Sizes the matrix (zeroed) with n empty labels. 1 on success; 0 after a
    // logged refusal (n negative or too large) or a failed allocation, the
    // matrix then being left empty (dimension 0, no labels).
    int initializeMatrixAndArrays(const int& n);

    // Deep copy; a conventional source gives explicit values.
    DistMat& operator=(const DistMat& src);

    // The row of label h; h itself without shared rows or when h is no label.
    int row_of(int h) const {
        return h >= 0 && h < static_cast<int>(label_rows.size()) ? label_rows[h] : h;
    }
    // Haplotype numbers the matrix has rows for, after row_of: its rows when
    // labels share them, else its labels (its rows without labels).
    int row_slots() const { return !label_rows.empty() || num_labels <= 0 ? dim : num_labels; }
    // Distance between labels a and b, read through their rows; a label
    // sharing a row is at 0 from itself, as on a one-row-per-label diagonal.
    double label_distance(int a, int b) const;
    // One row per label, as printed; a plain copy without shared rows.
    DistMat expanded() const;
    // Labels share rows: one empty label per entry of rows, which names the
    // label's row (each below dim).
    void share_rows(const std::vector<int>& rows);
    // The distances come from the table: one empty label per row of it, no
    // triangle, not conventional.
    void use_allele_table(std::shared_ptr<const AlleleTable> table);
    // Distance between rows a and b of the table; a row out of range is
    // logged and answered with the diagonal value, as the stored triangle
    // answers it.
    double table_distance(int a, int b) const;

    // Reads labels and values of an already sized matrix (current format),
    // the stream standing at the first data line. Advances line_counter by
    // one per line read. true on success, false after a report.
    bool ReadDistanceMatrix(std::istream& is, bool external, int& line_counter);
    // An inline block without its closing brace, too short for the rows
    // of its size: its lines are read (line_counter counting them) up to
    // the heading or key line that ends it, or to the end of the file,
    // where it is refused as ReadDistanceMatrix refuses it. Always false.
    bool refuse_unclosed_block(std::istream& is, int& line_counter);
    // A block (external, or inline and closed) too short for the rows of
    // size, which is therefore not allocated: its lines are read as
    // ReadDistanceMatrix reads them, without storing a distance, and it is
    // refused where ReadDistanceMatrix would refuse it (the rows it holds,
    // the label line it lacks). The matrix is left unsized. Always false.
    bool refuse_unheld_block(std::istream& is, bool external, int& line_counter, int size);

    // Path of an external matrix file: a name holding a slash or backslash as
    // it is, any other prefixed with the project folder. At most out_size - 1
    // characters are written (out_size > 0); returns false when the path had
    // to be cut.
    bool build_ext_name(char* out, int out_size, const char* file);
    my_string build_ext_name(const char* file);

    // Older keyword format.
    int get_settings(std::istream& is);
    int read_id_content(std::istream& is, my_string key);
    int read_MatrixData(std::istream& is);
    void get_mat_name(std::istream& is);

private:
    // The reader of ReadDistanceMatrix over n labels; store: the distances
    // go into the rows (sized n), else they are only checked.
    bool read_block(std::istream& is, bool external, int& line_counter, int n, bool store);
    // The missing brace of an inline block, ended by line end_line (a
    // heading or a key line), or by the end of the file (0), where it is
    // named at the file's last line that holds text. Always false.
    bool refuse_missing_brace(int end_line);
    // labels, when present, always holds num_labels texts.
    void release_labels();
    void new_labels(int n);
};

// The ways the rows of a matrix block of n rows may be written: row r
// holding r + 1 values (the lower triangle with its diagonal), r (without
// it, as every row then; row 0 may still give its 0) or n (the full square
// matrix). Rows are given in order; a row that fits none of the ways the
// rows before it left open is refused, never read as another way.
class MatrixRowLayouts {
public:
    enum Layout { kWithDiagonal = 1, kWithoutDiagonal = 2, kSquare = 4 };
    MatrixRowLayouts(int n, int allowed) : n_(n), open_(allowed) {}
    // False when row r (0-based, the next in order) with count values fits
    // none of the layouts still open; they then stay as they were.
    bool add(int r, long long count);
    // The layouts that every row given so far fits.
    int open() const { return open_; }
    // For a refused row r of count values: "row <r+1> holds <count> distances,
    // where <expected> are expected in <the layout>", the layout being the
    // first still open in the order of the enum.
    std::string refusal(int r, long long count) const;
    // The values that layout expects in row r.
    long long expected(int r) const;

private:
    int fits(int r, long long count) const;
    int n_;
    int open_;
};

// Writes the matrix as a "[[DistanceMatrix]]" block of the result document.
std::ostream& operator<<(std::ostream& os, DistMat& dm);

#endif
