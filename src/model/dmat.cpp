/*
 * Reads, stores, copies and prints labelled distance matrices kept as lower triangles. The
 * distance between two labels comes from one of four sources, which label_distance() tests in a
 * fixed order: the conventional constants, an allele table, rows shared between labels, or the
 * triangle itself. Text arrives by two routes: ReadDistanceMatrix() takes a block line by line
 * into a matrix sized beforehand, while get_settings() walks keywords and fills the matrix from
 * the stream through read_id_content() and read_MatrixData(). On both routes dim, num_labels and
 * the labels array must agree before data are read. On the first route a malformed block fails the
 * reading, whereas well-formed but impossible distances leave their reason in refusal and the
 * reading still succeeds.
 */
#include "model/dmat.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>

#include "core/errors.h"
#include "core/escape.h"
#include "core/messages.h"
#include "core/parse.h"
#include "core/project_keys.h"
#include "core/public.h"
#include "core/xml.h"
#include "model/model_shared.h"

namespace {

const char* const kReadCtx = "DistMat::ReadDistanceMatrix()";

using model_shared::first_graphic;
using model_shared::is_alnum;
using model_shared::note;
using model_shared::read_text_line;

void cut_at(std::string& line, char c) {
    std::string::size_type p = line.find(c);
    if (p != std::string::npos) line.erase(p);
}

// A carriage return does not end a word here, which is why read_MatrixData() tests for it
// separately when it collects a number.
bool is_word_end(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\0'; }

// Words of one line. `ended` tells that a read ran into the end of the line,
// as the end-of-file state of a stream over the line would.
struct LineCursor {
    // Held by reference: the line must outlive the cursor and stay unchanged while it is in use.
    // read_block() therefore cuts comments and braces first and builds the cursor afterwards.
    const std::string& s;
    std::string::size_type pos;
    bool ended;

    explicit LineCursor(const std::string& line) : s(line), pos(0), ended(false) {}

    void skip_blanks() {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
        // Reaching the end on blanks counts as an ended read, so trailing blanks and a missing
        // word look the same to the caller: an empty word with `ended` set.
        if (pos >= s.size()) ended = true;
    }
    // A word read where the cursor stands; the character ending it is consumed.
    std::string word() {
        if (pos >= s.size()) {
            ended = true;
            return std::string();
        }
        std::string::size_type start = pos;
        while (pos < s.size() && !is_word_end(s[pos])) ++pos;
        std::string w = s.substr(start, pos - start);
        // On "a b" the second word runs into the end and sets `ended` at once. On "a b " the blank
        // after b is consumed and `ended` stays false until one more read returns an empty word.
        // Callers must therefore look at the word before they look at `ended`.
        if (pos < s.size())
            ++pos;
        else
            ended = true;
        return w;
    }
    std::string next_word() {
        skip_blanks();
        return word();
    }
};

void note_too_large(const my_string& name, int n, const char* tail) {
    note("\tDistance matrix \"" + std::string(name.str) + "\" of size " + std::to_string(n) +
         " cannot be held in memory (largest size " + std::to_string(DistMat::max_dimension()) +
         ")" + tail);
}

my_string format_ctx(const char* pattern, int a, int b) {
    // A longer text is cut to fit, since snprintf() stays within the buffer and terminates it.
    char buf[160];
    std::snprintf(buf, sizeof buf, pattern, a, b);
    return my_string(buf);
}

// The newline itself is consumed too, so the stream then stands at the start of the next line.
void skip_rest_of_line(std::istream& is) {
    int c;
    do c = is.get();
    while (c != '\n' && c != std::char_traits<char>::eof());
}

// Skips characters up to and including `c`, or to the end of the line.
void skip_past(std::istream& is, char c) {
    // The newline is consumed when it stops the search, and the caller is not told which of the
    // three endings it met.
    for (;;) {
        int ch = is.get();
        if (ch == std::char_traits<char>::eof() || ch == '\n' || ch == c) return;
    }
}

}  // namespace

// Solves n(n+1)/2 <= limit for the largest n, a triangle of n rows holding that many values. With
// the 64-bit limit of 1073741824 the root gives 46340.45, hence 46340, whose triangle has
// 1073720970 values; 46341 would need 1073767311. The loop after the formula takes back a step if
// rounding in the square root came out too high.
int DistMat::max_dimension() {
    // Elements a matrix may hold: 8 GiB of values on 64-bit systems, 1 GiB on
    // 32-bit ones. Beyond that the allocation is never attempted.
    const double limit = sizeof(void*) >= 8 ? 1073741824.0 : 134217728.0;
    int n = static_cast<int>(std::floor((std::sqrt(8.0 * limit + 1.0) - 1.0) / 2.0));
    while (static_cast<double>(n) * (n + 1) / 2.0 > limit) --n;
    return n;
}

DistMat::DistMat()
    : TriMat(0), profile(), label_position(0), name(), num_labels(0), labels(nullptr) {}

// Sizes the triangle but not the labels: num_labels stays 0, so for n above 0 ReadDistanceMatrix()
// refuses the object until initializeMatrixAndArrays() has made both agree.
DistMat::DistMat(const int& n)
    : TriMat(n), profile(), label_position(0), name(), num_labels(0), labels(nullptr) {}

// Members are first set to an empty state because operator=() begins with reset(), which deletes
// the labels pointer and must not find an indeterminate one.
DistMat::DistMat(const DistMat& src)
    : TriMat(0), profile(), label_position(0), name(), num_labels(0), labels(nullptr) {
    *this = src;
}

DistMat::~DistMat() { release_labels(); }

// Nulling the pointer lets this be called repeatedly. num_labels is left alone, so a caller that
// does not allocate again has to adjust the count itself.
void DistMat::release_labels() {
    delete[] labels;
    labels = nullptr;
}

// Replaces the array with n default labels and leaves num_labels to the caller. A size of 0 still
// yields a non-null pointer, so a null `labels` means that no array was allocated, not that there
// are no labels.
void DistMat::new_labels(int n) {
    release_labels();
    if (n < 0) n = 0;
    labels = new my_string[static_cast<std::size_t>(n)];
}

// Returns the object to an unsized, unnamed state. profile and label_position survive, so
// operator=() has to copy those two itself.
void DistMat::reset() {
    num_labels = 0;
    label_rows.clear();
    allele_table.reset();
    name = "";
    refusal.clear();
    release_labels();
    initialize();
    conventional = 0;
}

// Drops the old contents first and sets num_labels last, so a failure leaves no labels and a count
// of 0 rather than a count without storage behind it. Returns 1 when triangle, labels and count
// all have size n, which is the state ReadDistanceMatrix() requires.
int DistMat::initializeMatrixAndArrays(const int& size) {
    int n = size;  // may alias a field changed below
    num_labels = 0;
    refusal.clear();
    label_rows.clear();
    allele_table.reset();
    release_labels();
    // Checked before create(), so an impossible size is reported without an allocation being
    // tried. The old triangle is destroyed as well, or it would outlive the labels released above.
    if (n < 0 || n > max_dimension()) {
        destroy();
        note_too_large(name, n, ". Aborting reading distance matrix.");
        E.error(ERROR, "DistMat::initializeMatrixAndArrays()", kMsgBadMatrixSize);
        return 0;
    }
    create(n);
    if (dim != n) return 0;  // reported by the allocation
    new_labels(n);
    num_labels = n;
    return 1;
}

// Deep copy of labels and distances; the allele table alone is shared between the two objects.
DistMat& DistMat::operator=(const DistMat& src) {
    // Without this test reset() would wipe the source before it was copied.
    if (this == &src) return *this;
    reset();
    profile = src.profile;
    name = src.name;
    label_position = src.label_position;
    refusal = src.refusal;
    num_labels = src.num_labels;
    new_labels(num_labels);
    // A source that has a count but no label array gives the copy default labels, so the copy can
    // be indexed up to num_labels either way.
    if (src.labels)
        for (int i = 0; i < num_labels; ++i) labels[i] = src.labels[i];
    create(src.dim);
    // create() may fail to get the storage, and then there are no rows to write to.
    if (rows && dim == src.dim) {
        if (!src.conventional && src.rows) {
            // Row k of a lower triangle holds k + 1 values, columns 0 to k, hence the end pointer
            // at k + 1.
            for (int k = 0; k < dim; ++k) std::copy(src.rows[k], src.rows[k] + k + 1, rows[k]);
        } else {
            // A source that is conventional or has no rows is read through its operator() instead
            // of its storage, so the copy receives plain numbers.
            for (int k = 0; k < dim; ++k)
                for (int l = 0; l <= k; ++l) rows[k][l] = src(k, l);
        }
        // Copied only together with the triangle, because these entries are indices into its rows.
        label_rows = src.label_rows;
    }
    // Both objects then point to one table. It is held as const, so neither can change it under
    // the other.
    allele_table = src.allele_table;
    return *this;
}

// Lets several labels stand on one stored row: with {0, 0, 1}, three labels use a matrix of two
// rows. The parameter hides the member `rows`, which is not touched here. The label array is
// replaced by empty labels, so names have to be set after this call, and the entries must be rows
// of the triangle.
void DistMat::share_rows(const std::vector<int>& rows) {
    label_rows = rows;
    num_labels = static_cast<int>(rows.size());
    new_labels(num_labels);
}

// Switches the object to distances worked out from the table: the stored triangle, the shared rows
// and an earlier refusal all go. A null table leaves a matrix with no labels.
void DistMat::use_allele_table(std::shared_ptr<const AlleleTable> table) {
    destroy();
    conventional = 0;
    refusal.clear();
    label_rows.clear();
    num_labels = table ? table->rows() : 0;
    new_labels(num_labels);
    // Moved last, since the row count is read through `table` above.
    allele_table = std::move(table);
}

// A null table counts as 0 rows, so the range test catches every index and the table is not
// dereferenced. An index out of range gives a warning and diag_value rather than a failure.
double DistMat::table_distance(int a, int b) const {
    const int n = allele_table ? allele_table->rows() : 0;
    if (a < 0 || b < 0 || a >= n || b >= n) {
        E.error(WARNING, "TriMat::operator()", kMsgOutOfBounds);
        return diag_value;
    }
    return allele_table->distance(a, b);
}

// The order of the tests matters: the conventional rule wins over a table, and a table over stored
// rows. Indices are labels here, not rows; row_of() translates them just before the triangle is
// read.
double DistMat::label_distance(int a, int b) const {
    if (conventional) return a == b ? diag_value : off_diag_value;
    if (allele_table) return table_distance(a, b);
    // With shared rows a label's distance to itself is 0 by rule, whatever the diagonal of its row
    // holds.
    if (a == b && !label_rows.empty() && a >= 0 && a < num_labels) return 0;
    return (*this)(row_of(a), row_of(b));
}

// Gives a matrix with one stored row per label, for code that reads the triangle directly. A
// conventional matrix, or one whose labels already are its rows, comes back as a plain copy.
DistMat DistMat::expanded() const {
    DistMat full(*this);
    if (conventional || (!allele_table && (label_rows.empty() || !rows))) return full;
    // The copy must forget its mapping and its table, or label i would still be redirected instead
    // of meaning its own new row i.
    full.label_rows.clear();
    full.allele_table.reset();
    full.create(num_labels);
    if (full.dim != num_labels) return full;  // reported by the allocation
    // label_distance() runs on this object, not on `full`, so the mapping just cleared in the copy
    // is still in force for the values read.
    for (int i = 0; i < num_labels; ++i)
        for (int j = 0; j <= i; ++j) full.rows[i][j] = label_distance(i, j);
    return full;
}

namespace {

// The next line that holds more than blanks once its comment is cut; every
// line read is counted, blank ones too, so that messages give the file's
// line numbers.
bool read_content_line(std::istream& is, std::string& line, int& line_counter) {
    while (read_text_line(is, line)) {
        ++line_counter;
        // Called before the comment is cut, so the line is passed on as it was read.
        read_at_line(line_counter, line);
        cut_at(line, '#');
        // The carriage return counts as blank, so an empty line ending in CR LF is skipped like
        // one ending in LF.
        if (line.find_first_not_of(" \t\r") != std::string::npos) return true;
    }
    return false;
}

// The first thing that makes the distances read unusable: a label given
// twice (which row is the haplotype's?), a negative distance, a diagonal
// that is not 0 (a haplotype's copies would differ) or a square matrix that
// is not symmetric (which of the two is the distance?). Such a matrix is
// read whole; its distances are refused where they would be used.
class ImpossibleDistances {
public:
    explicit ImpossibleDistances(DistMat& m) : m_(m) {}

    void label(int i, int line) {
        const my_string& l = m_.labels[i];
        // Only the first finding is kept, so each check returns at once when one exists. Null or
        // empty labels are not compared, and several of them do not count as duplicates.
        if (!found_.empty() || l.is_null() || l.length == 0) return;
        // emplace() leaves an existing entry in place and returns it, which gives the index of the
        // first use. For labels A, B, A the third call finds index 0 and reports labels 1 and 3.
        const auto at = rows_.emplace(std::string(l.str, static_cast<size_t>(l.length)), i);
        if (at.second) return;
        found_ = "the label \"" + shown(l) + "\" is given twice (labels " +
                 std::to_string(at.first->second + 1) + " and " + std::to_string(i + 1) + ")";
        line_ = line;
        message_ = kMsgMatrixLabelTwice;
    }

    // Expects the labels of r and c to be in place already, as the message quotes them. Off the
    // diagonal a value is refused when below 0, so 0 between two different labels passes; on the
    // diagonal everything but 0 is refused.
    void distance(int r, int c, double v, int line) {
        if (!found_.empty() || (r != c && !(v < 0)) || (r == c && v == 0)) return;
        std::ostringstream text;
        text << v;
        if (r == c) {
            found_ = "the distance of \"" + shown(m_.labels[r]) + "\" to itself is " + text.str() +
                     ", not 0";
            message_ = kMsgMatrixDiagonalNotZero;
        } else {
            found_ = "the distance between \"" + shown(m_.labels[r]) + "\" and \"" +
                     shown(m_.labels[c]) + "\" is negative (" + text.str() + ")";
            message_ = kMsgMatrixNegativeDistance;
        }
        line_ = line;
    }

    // Row r gives, at column c, lower where the earlier row c of a square
    // matrix gave upper at column r (on line upperLine).
    void symmetric(int r, int c, double lower, double upper, int upperLine, int line) {
        // The comparison is exact: 0.1 against 0.1001 is a finding, with no tolerance for rounding
        // in the text.
        if (!found_.empty() || lower == upper) return;
        std::ostringstream text;
        text << "the square matrix is not symmetric: the distance from \"" << shown(m_.labels[c])
             << "\" to \"" << shown(m_.labels[r]) << "\" is " << upper << " (line " << upperLine
             << "), from \"" << shown(m_.labels[r]) << "\" to \"" << shown(m_.labels[c]) << "\" "
             << lower;
        found_ = text.str();
        line_ = line;
        message_ = kMsgMatrixNotSymmetric;
    }

    // Once the matrix is read: its refusal logged, and true (the project
    // is read on).
    bool tell() {
        if (found_.empty()) return true;
        m_.refusal = found_;
        note("\tDistance matrix \"" + shown(m_.name) + "\", line " + std::to_string(line_) + ": " +
             found_ + ". Its distances are not used.");
        E.error(ERROR, kReadCtx, message_);
        return true;
    }

private:
    // Takes the length explicitly and escapes the text, since labels and names come straight from
    // the input. A null string shows as empty.
    static std::string shown(const my_string& s) {
        return s.str ? escaped_text(std::string(s.str, static_cast<size_t>(s.length))) : "";
    }

    DistMat& m_;
    // Maps a label's text to the index where it was first given.
    std::unordered_map<std::string, int> rows_;
    std::string found_;
    int line_ = 0;
    int message_ = 0;
};

}  // namespace

// Tells which layouts a row of `count` values could belong to, r counted from 0. One value on row
// 0 fits both triangles, because a triangle without its diagonal may still write its first row's
// lone value. With n = 3, two values fit the diagonal layout on row 1 but the one without diagonal
// on row 2.
int MatrixRowLayouts::fits(int r, long long count) const {
    int f = 0;
    if (count == r + 1LL) f |= kWithDiagonal;
    if (count == r || (r == 0 && count == 1)) f |= kWithoutDiagonal;
    if (count == n_) f |= kSquare;
    return f;
}

// Keeps the layouts that fit this row and the rows before it. With n = 3, counts 1, 1, 2 leave
// both triangles open after row 0, then the one without diagonal, which row 2 confirms. Counts 1,
// 2, 2 fail on row 2. A failure leaves open_ as it was, so expected() and refusal() still describe
// the earlier rows.
bool MatrixRowLayouts::add(int r, long long count) {
    const int left = open_ & fits(r, count);
    if (left == 0) return false;
    open_ = left;
    return true;
}

// When several layouts are open the one with the diagonal is named first. refusal() tests in the
// same order, so its number and its wording speak of the same layout.
long long MatrixRowLayouts::expected(int r) const {
    if (open_ & kWithDiagonal) return r + 1LL;
    if (open_ & kWithoutDiagonal) return r;
    return n_;
}

// Meant to be called after add() has failed for the same row. With n = 3 and counts 1, 2, 2 it
// says that row 3 holds 2 distances where 3 are expected in a lower triangle with its diagonal.
std::string MatrixRowLayouts::refusal(int r, long long count) const {
    const long long e = expected(r);
    std::string text = "row " + std::to_string(r + 1) + " holds " + std::to_string(count) +
                       (count == 1 ? " distance" : " distances") + ", where " + std::to_string(e) +
                       (e == 1 ? " is" : " are") + " expected in ";
    if (open_ & kWithDiagonal) return text + "a lower triangle with its diagonal";
    if (open_ & kWithoutDiagonal)
        return text + "a lower triangle without its diagonal, as the rows before it are written";
    return text + "a full square matrix, as the rows before it are written";
}

bool DistMat::ReadDistanceMatrix(std::istream& is, bool external, int& line_counter) {
    const int n = dim;
    // The triangle, the labels and their count must already agree, as initializeMatrixAndArrays()
    // leaves them; read_block() indexes both by n without further tests. A size of 0 passes
    // without storage.
    if (n != num_labels || (n > 0 && (!rows || !labels))) {
        note("\tDistance matrix \"" + escaped_text(name.str, static_cast<size_t>(name.length)) +
             "\" has not been sized. Aborting reading distance matrix.");
        E.error(ERROR, kReadCtx, kMsgErrorReadingDistanceMatrix);
        return false;
    }
    return read_block(is, external, line_counter, n, true);
}

// Returns false on both paths. A block that falls short has been reported by read_block() already;
// one that reads through is refused here for its size.
bool DistMat::refuse_unheld_block(std::istream& is, bool external, int& line_counter, int size) {
    // Labels only: the block is read as the matrix would be, without the
    // storage of its size, and refused where it falls short.
    new_labels(size);
    // Set along with the temporary labels because read_block() quotes num_labels in a message;
    // both are withdrawn once it returns.
    num_labels = size;
    const bool read = read_block(is, external, line_counter, size, false);
    release_labels();
    num_labels = 0;
    if (!read) return false;
    note("\tDistance matrix \"" + escaped_text(name.str ? name.str : "") + "\" of size " +
         std::to_string(size) + " declared, but its data block cannot hold it");
    E.error(ERROR, kReadCtx, kMsgBadMatrixSize);
    return false;
}

// Reads a label line if labels stand on a line, then up to n rows, then the end of the block. An
// inline block must close with a brace, while an external file may simply end. With `store` false
// the shape is checked in the same way but `rows` is not touched. True means the block was well
// formed; its distances may still have been refused by impossible.tell().
bool DistMat::read_block(std::istream& is, bool external, int& line_counter, int n, bool store) {
    std::string line;
    ImpossibleDistances impossible(*this);
    if (label_position == 0) {
        if (!read_content_line(is, line, line_counter)) {
            if (!external) return refuse_missing_brace(0);
            // An external file without a line of text: named at none.
            read_at_last_text_line();
            line.clear();
        }
        // The comment is cut already, so a brace here belongs to the block and closes it before
        // any row was given.
        if (line.find('}') != std::string::npos) {
            note("\tUnexpected closing brace found on line " + std::to_string(line_counter) +
                 ". Aborting reading distance matrix.");
            E.error(ERROR, kReadCtx, kMsgErrorReadingHaplotypeLabels);
            return false;
        }
        LineCursor cur(line);
        int found = 0;
        std::string last;
        for (int i = 0; i < n; ++i) {
            std::string w = cur.next_word();
            // The word is tested before `ended` because the last label of a line also sets `ended`
            // while being a good label.
            if (!w.empty()) {
                labels[i] = w.c_str();
                last = w;
                ++found;
            } else if (cur.ended) {
                note("\tMissing labels on line " + std::to_string(line_counter) + ". Only " +
                     std::to_string(found) + " labels were found while " + std::to_string(n) +
                     " were expected. Last correctly read label was \"" + last +
                     "\". Aborting reading Distance Matrix");
                E.error(ERROR, kReadCtx, kMsgErrorReadingHaplotypeLabels);
                E.detail(line.empty()
                             ? "MatrixData ends before its label line, where MatrixSize=" +
                                   std::to_string(n)
                             : "the label line of distance matrix \"" +
                                   escaped_text(name.str ? name.str : "") + "\" holds " +
                                   std::to_string(found) + (found == 1 ? " label" : " labels") +
                                   ", where MatrixSize=" + std::to_string(n));
                return false;
            }
        }
        if (n > 0 && !cur.ended && line.find_first_not_of(" \t\r", cur.pos) != std::string::npos) {
            // The labels decide which haplotype each row is: one too many
            // and every row may be another's.
            note("\tMore labels than anticipated (" + std::to_string(num_labels) +
                 ") are declared on line " + std::to_string(line_counter) +
                 ". Aborting reading Distance Matrix");
            E.error(ERROR, kReadCtx, kMsgBadMatrixSize);
            E.detail("the label line of distance matrix \"" +
                     escaped_text(name.str ? name.str : "") +
                     "\" holds more than MatrixSize=" + std::to_string(n) + " labels");
            return false;
        }
        // Done once the line has proved to hold the right number of labels, so a wrong count is
        // reported in preference to a duplicate.
        for (int i = 0; i < n; ++i) impossible.label(i, line_counter);
    }

    bool closed = false;
    int rows_read = 0;
    // All three layouts start open and the rows narrow them down; the input does not declare which
    // one it uses.
    MatrixRowLayouts layouts(n, MatrixRowLayouts::kWithDiagonal |
                                    MatrixRowLayouts::kWithoutDiagonal | MatrixRowLayouts::kSquare);
    std::vector<double> values;
    // Lines of the rows read: a square matrix's values are compared with
    // those of earlier rows.
    std::vector<int> row_lines;
    int end_line = 0;  // the line that ends a block whose brace is missing
    for (int r = 0; r < n && !closed && !is.fail(); ++r) {
        if (!read_content_line(is, line, line_counter)) break;
        // Tested for inline blocks alone: there the line belongs to the surrounding project, and
        // end_line remembers it for the message about the missing brace.
        if (!external && ends_open_block(line.data(), line.size(), partMatrix)) {
            end_line = line_counter;
            break;
        }
        // The brace may follow the last row's values; nothing but a comment
        // after it. A brace before the last row ends the rows.
        if (!cut_block_line(line, closed, "MatrixData", line_counter, kReadCtx)) return false;
        // A brace on its own line is no row, whereas "0.2 0.1 0}" is one and closes the block as
        // well.
        if (closed && line.find_first_not_of(" \t\r") == std::string::npos) break;
        ++rows_read;
        LineCursor cur(line);
        if (label_position == 1) {
            std::string w = cur.next_word();
            if (w.empty()) {
                note("\tUnable to read label #" + std::to_string(r + 1) + " on line " +
                     std::to_string(line_counter) + ". Aborting reading Distance Matrix");
                E.error(ERROR, kReadCtx, kMsgErrorReadingHaplotypeLabels);
                return false;
            }
            labels[r] = w.c_str();
            impossible.label(r, line_counter);
        }
        // Every value of the row (those past a full row only counted): how
        // many there are decides how the row is written.
        values.clear();
        long long count = 0;
        while (!cur.ended) {
            std::string w = cur.next_word();
            if (w.empty()) {
                // Blanks that end the line where a distance is still due.
                if (count > r) continue;
                note("\tUnable to read distance #" + std::to_string(count + 1) + " on line " +
                     std::to_string(line_counter) + ". Aborting reading distance matrix.");
                E.error(ERROR, kReadCtx, kMsgErrorReadingDistanceMatrix);
                return false;
            }
            double v;
            if (!read_matrix_cell(w, v)) {
                note("\tBad value (\"" + w + "\") for distance #" + std::to_string(count + 1) +
                     " on line " + std::to_string(line_counter) +
                     ". Aborting reading distance matrix.");
                E.error(ERROR, kReadCtx, kMsgErrorReadingDistanceMatrix);
                E.detail("distance #" + std::to_string(count + 1) + " \"" + escaped_text(w) +
                         "\" is no number");
                return false;
            }
            // Capped at n so that an overlong line cannot grow the vector; the full count is still
            // needed to refuse it.
            if (count < n) values.push_back(v);
            ++count;
        }
        // Checked before a value is stored, so a row of the wrong length writes nothing into the
        // triangle.
        if (!layouts.add(r, count)) {
            // A short row never passes as one without its diagonal, nor a
            // long one as one whose surplus is dropped: the values would
            // slide to other pairs.
            const std::string where =
                "\tDistance matrix \"" + escaped_text(name.str ? name.str : "") + "\", line " +
                std::to_string(line_counter) + ": " + layouts.refusal(r, count);
            // Too few values are also reported as the distance that could not be read; a surplus
            // has no such position.
            if (count < layouts.expected(r)) {
                note(where + ".");
                note("\tUnable to read distance #" + std::to_string(count + 1) + " on line " +
                     std::to_string(line_counter) + ". Aborting reading distance matrix.");
            } else {
                note(where + ". Aborting reading distance matrix.");
            }
            E.error(ERROR, kReadCtx, kMsgErrorReadingDistanceMatrix);
            return false;
        }
        // Settled on the first row: with n = 3, three values on row 0 fit the square layout alone.
        // row_lines thus gets an entry for each row from 0 on, and row_lines[c] exists for every
        // earlier row c.
        const bool square = n > 1 && layouts.open() == MatrixRowLayouts::kSquare;
        if (square) row_lines.push_back(line_counter);
        for (int c = 0; c < static_cast<int>(values.size()); ++c) {
            const double v = values[static_cast<std::size_t>(c)];
            // Without storage there is nothing to compare with, so the values are not judged and
            // only the row lengths count.
            if (!store) continue;
            // With n = 3 a first row "0 1 2" puts 1 in rows[1][0] and 2 in rows[2][0]. When row 1
            // then gives "1 0 3", its leading 1 is compared with rows[1][0], and 3 waits in
            // rows[2][1].
            if (c > r) {
                // Above the diagonal: kept where row c will give its mirror.
                rows[c][r] = v;
                continue;
            }
            // Must come before the store below, which overwrites the mirrored value it compares
            // with.
            if (square && c < r)
                impossible.symmetric(r, c, v, rows[r][c], row_lines[static_cast<std::size_t>(c)],
                                     line_counter);
            // In a triangle without diagonal the row ends at c = r - 1 from row 1 on, so
            // rows[r][r] keeps what it held before the reading.
            rows[r][c] = v;
            // Values above the diagonal skip this check: a negative one is either repeated below
            // the diagonal and caught there, or differs from its mirror and is caught by
            // symmetric().
            impossible.distance(r, c, v, line_counter);
        }
    }
    // The end of the file cuts the rows of an inline block: its brace is
    // missing, as where a heading cuts them.
    if (rows_read < n && end_line == 0 && !closed && !external) return refuse_missing_brace(0);
    // Reached by an external file that is too short, or by a block whose brace came too early.
    // Rows cut by a heading have end_line set and pass on to the refusal at the end of the
    // function.
    if (rows_read < n && end_line == 0) {
        // An external file that ends too soon: named at its last row.
        if (!closed) read_at_last_text_line();
        note("\tInvalid dimension for distance matrix: " + std::to_string(n) +
             " rows were expected, but only " + std::to_string(rows_read) +
             " were found. Aborting reading project.");
        E.error(ERROR, kReadCtx, kMsgErrorReadingDistanceMatrix);
        E.detail(short_matrix_words("MatrixData", rows_read, n));
        return false;
    }
    // After the brace an external file holds nothing more.
    const auto ends = [&] {
        return !external || external_file_ends(is, line_counter, "MatrixData", kReadCtx);
    };
    // The text after the brace is checked first, so a file with surplus content fails before its
    // distances are judged.
    if (closed) return ends() && impossible.tell();
    // Past the rows a line of text is refused: the last row is the last
    // line of the block that holds text.
    while (end_line == 0 && read_text_line(is, line)) {
        ++line_counter;
        read_at_line(line_counter, line);
        cut_at(line, '#');
        if (!external && ends_open_block(line.data(), line.size(), partMatrix)) {
            end_line = line_counter;
            break;
        }
        bool brace = false;
        if (!cut_block_line(line, brace, "MatrixData", line_counter, kReadCtx)) return false;
        std::string upper = line;
        // A row past MatrixSize: it would be dropped and the rows before it
        // read in another layout, every distance slid to another pair.
        if (upper.find_first_not_of(" \t\r") != std::string::npos) {
            const std::string where = "distance matrix \"" +
                                      escaped_text(name.str ? name.str : "") + "\", line " +
                                      std::to_string(line_counter);
            note("\tDistance matrix \"" + escaped_text(name.str ? name.str : "") + "\", line " +
                 std::to_string(line_counter) + ": a row past the " + std::to_string(n) +
                 " rows of MatrixSize. Aborting reading distance matrix.");
            E.error(ERROR, kReadCtx, kMsgErrorReadingDistanceMatrix);
            E.detail(where + ": more rows than MatrixSize=" + std::to_string(n));
            return false;
        }
        if (brace) return ends() && impossible.tell();
    }
    // An external file needs no brace, so running out of lines is a normal end here. An inline
    // block that gets this far met a heading (end_line set) or the end of its input (end_line 0).
    if (external) return impossible.tell();
    return refuse_missing_brace(end_line);
}

// Returns false so that callers can return its result directly. An end_line of 0 means the input
// ended, and the error is then placed at the last line of text.
bool DistMat::refuse_missing_brace(int end_line) {
    if (end_line == 0) read_at_last_text_line();
    note("\tNo closing brace in Matrix Data \"" + std::string(name.str ? name.str : "") +
         "\"definition." + " Aborting reading project.");
    E.error(ERROR, kReadCtx, kMsgErrorReadingMatrixData);
    E.detail(missing_brace_words("MatrixData", end_line));
    return false;
}

// Reads on to the line that ends the open block, or to the end of the input, so that the message
// can name where the brace was missed. The lines passed over are consumed, and the result is false
// either way.
bool DistMat::refuse_unclosed_block(std::istream& is, int& line_counter) {
    std::string line;
    while (read_text_line(is, line)) {
        ++line_counter;
        read_at_line(line_counter, line);
        cut_at(line, '#');
        if (ends_open_block(line.data(), line.size(), partMatrix))
            return refuse_missing_brace(line_counter);
    }
    return refuse_missing_brace(0);
}

std::ostream& operator<<(std::ostream& os, DistMat& dm) {
    // A matrix without labels prints nothing, not even its heading.
    if (dm.num_labels == 0) return os;
    os << "\t[[DistanceMatrix]]\n\n";
    os << "\t\tMatrixName= "
       << "\"" << dm.name << "\"\n";
    os << "\t\tMatrixSize= " << dm.num_labels << "\n";
    // LINE is written whatever label_position says, because the labels are put on one line ahead
    // of the values below.
    os << "\t\tLabelPosition="
       << "LINE"
       << "\n";
    os << "\t\tMatrixData={\n"
       << "\n";
    if (!dm.labels) {
        E.error(INFO, "operator <<(ostream& os, DistMat& DM)", kMsgMissingHaplotypeLabels);
    } else {
        for (int i = 0; i < dm.num_labels; ++i) os << dm.labels[i] << ' ';
    }
    os << "\n";
    if (dm.conventional) {
        // A conventional matrix is described by this sentence instead of having its values listed.
        os << "\nConventional FST Matrix: Dij=1 if i!=j and O else:\n"
           << "\n";
    } else {
        TXmlTag tag("hapDistMatrix");
        if (xmlOutput) os << tag.open() << "\n";
        // The stored triangle can be printed directly only if its rows are the labels; otherwise
        // one row per label is built first, so that the rows match the labels and MatrixSize
        // above.
        if (dm.label_rows.empty() && !dm.allele_table)
            dm.print_data(os);
        else
            dm.expanded().print_data(os);
        if (xmlOutput) os << tag.close() << "\n";
    }
    os << "\n\t\t}"
       << "\n";
    return os;
}

// Returns true only if the whole path fitted. The buffer is terminated even when the path is cut:
// with out_size 8 and a path of 10 characters it gets 7 characters and the result is false.
bool DistMat::build_ext_name(char* out, int out_size, const char* file) {
    if (!out || out_size <= 0) return false;
    my_string path = build_ext_name(file);
    std::size_t len = static_cast<std::size_t>(path.length);
    std::size_t room = static_cast<std::size_t>(out_size) - 1;
    std::size_t n = len < room ? len : room;
    std::memcpy(out, path.str, n);
    out[n] = '\0';
    return n == len;
}

my_string DistMat::build_ext_name(const char* file) {
    return model_shared::external_path(profile, file);
}

// Handles keywords until no further one is found, which counts as success (1); an unknown form or
// a failing keyword stops it with 0. Order matters in the text: the matrix size has to come before
// the labels and the data, which both use num_labels.
int DistMat::get_settings(std::istream& is) {
    const char* ctx = "DistMat::get_settings( ifstream& ifs)";
    for (;;) {
        my_string ident;
        if (!get_next_ident(is, ident)) return 1;
        if (!is_identifier(ident)) {
            E.error(WARNING, ctx, kMsgUnexpectedDistanceMatrixKeyword);
            return 0;
        }
        if (!read_id_content(is, ident)) {
            E.error(ERROR, ctx, kMsgErrorReadingDistanceMatrix2);
            return 0;
        }
    }
}

// Handles one keyword and consumes its value. Keywords are compared in lower case, so `key` must
// arrive that way. Returns 1 to go on and 0 to stop.
int DistMat::read_id_content(std::istream& is, my_string key) {
    const char* ctx = "DistMat::read_id_content()";
    std::string k(key.str);
    if (k == "matrixname") {
        my_string v;
        if (!get_qstring(is, v)) return 0;
        name = v;
        return 1;
    }
    if (k == "matrixsize") {
        int v = 0;
        if (!(is >> v)) {
            E.error(ERROR, ctx, kMsgNoMatrixSize);
            return 0;
        }
        if (v < 0) {
            E.error(ERROR, ctx, kMsgBadMatrixSize);
            return 0;
        }
        if (v > max_dimension()) {
            note_too_large(name, v, ".");
            E.error(ERROR, ctx, kMsgBadMatrixSize);
            return 0;
        }
        // Labels read for another size would be indexed past their end.
        if (num_labels != v) release_labels();
        create(v);
        // num_labels follows only once the triangle has the new size, because read_MatrixData()
        // demands that the two agree.
        if (dim != v) return 0;
        num_labels = v;
        return 1;
    }
    if (k == "labelposition") {
        my_string v;
        // A missing value is not an error: the label position stays as it was.
        if (!get_qstring(is, v)) return 1;
        v.Upper();
        if (std::strcmp(v.str, "LINE") == 0) {
            label_position = 0;
        } else if (std::strcmp(v.str, "COLUMN") == 0) {
            label_position = 1;
        } else {
            E.error(ERROR, ctx, kMsgBadLabelPosition);
            return 0;
        }
        return 1;
    }
    if (k == "hapllabels") {
        // The search stops at the end of the line as well, so the brace is looked for on the
        // keyword's own line. The labels after it are separated by white space and may run over
        // several lines.
        skip_past(is, '{');
        new_labels(num_labels);
        if (num_labels < 1) {
            skip_past(is, '}');
            return 1;
        }
        for (int i = 0; i < num_labels; ++i) {
            my_string w;
            is >> w;
            int brace = w.find_first_of('}');
            if (brace >= 0) {
                w.remove(brace, w.length - brace);
                labels[i] = w;
                E.error(ERROR, ctx, kMsgMissingHaplotypeLabels);
                return 0;
            }
            labels[i] = w;
        }
        skip_past(is, '}');
        return 1;
    }
    if (k == "matrixdata") {
        if (num_labels == 0) {
            E.error(ERROR, ctx, kMsgNoMatrixSize);
            return 0;
        }
        // Starts from empty labels: read_MatrixData() takes them from the data, so labels given
        // earlier under the other keyword are dropped.
        new_labels(num_labels);
        int c = first_graphic(is);
        // A letter or digit here begins a word, and EXTERN is the one accepted; a brace opens
        // inline data instead.
        if (is_alnum(c)) {
            my_string word;
            if (!model_shared::read_upper_word(is, c, word)) {
                E.error(ERROR, ctx, kMsgErrorReadingMatrixData);
                return 0;
            }
            if (std::strcmp(word.str, "EXTERN") != 0) {
                E.error(ERROR, ctx, kMsgUnexpectedAfterMatrixData);
                return 0;
            }
            my_string file;
            if (!get_qstring(is, file)) {
                E.error(ERROR, ctx, kMsgMissingExternalMatrixName);
                return 0;
            }
            my_string path = build_ext_name(file.str);
            // Only a regular file: a pipe or a device could hold the
            // reader for ever.
            std::ifstream ext;
            if (open_input_file(ext, path.str) != 0) {
                E.error(ERROR, ctx, kMsgErrorReadingExternalMatrix);
                return 0;
            }
            if (!read_MatrixData(ext)) {
                E.error(ERROR, ctx, kMsgErrorReadingExternalMatrix);
                return 0;
            }
            // The path replaces a name given earlier by the name keyword, and only after the
            // external data have been read.
            name = path;
            return 1;
        }
        if (c == '{') {
            // Data that failed must not pass because a brace follows them.
            if (!read_MatrixData(is)) {
                E.error(ERROR, ctx, kMsgErrorReadingMatrixData);
                return 0;
            }
            // The brace may stand on its own indented line, after LF or CR LF.
            int close = is.get();
            while (close == ' ' || close == '\t' || close == '\r' || close == '\n')
                close = is.get();
            if (close == '}') return 1;
            E.error(ERROR, ctx, kMsgErrorReadingHaplotypeLabels);
            return 0;
        }
        E.error(ERROR, ctx, kMsgErrorReadingMatrixData);
        return 0;
    }
    E.error(ERROR, ctx, kMsgMatrixDataNotFound);
    return 0;
}

// Reads labels and values character by character into a triangle sized beforehand. A triangle may
// be split into column blocks: the first short row fixes how many columns the block has, and the
// remaining columns follow in further blocks. Returns 1 on success and 0 after reporting an error.
int DistMat::read_MatrixData(std::istream& is) {
    const char* ctx = "DistMat::read_MatrixData()";
    const int eof = std::char_traits<char>::eof();
    const int n = num_labels;
    if (n > 0 && (dim != n || !rows || !labels)) {
        E.error(ERROR, ctx, kMsgErrorReadingDistanceMatrix);
        return 0;
    }
    skip_comments(is);
    if (label_position == 0) {
        for (int i = 0; i < n; ++i) {
            model_shared::skip_blanks(is);
            const int c = is.peek();
            // Labels must all stand on one line, so a line end or a character that is_alnum()
            // rejects means one is missing.
            if (c == '\n' || c == eof || !is_alnum(c)) {
                E.error(ERROR, ctx, kMsgMissingHaplotypeLabels);
                return 0;
            }
            my_string label;
            if (!get_qstring(is, label)) {
                E.error(ERROR, ctx, kMsgMissingHaplotypeLabels);
                return 0;
            }
            labels[i] = label;
        }
        for (;;) {
            int c = is.get();
            if (c == '\n') break;
            if (c == '#') {
                skip_rest_of_line(is);
                break;
            }
            // After the n labels, blanks and punctuation are passed over up to the line end, but
            // the start of another label, a brace or the end of the input is refused.
            if (c == eof || is_alnum(c) || c == '}') {
                E.error(ERROR, ctx, kMsgErrorReadingHaplotypeLabels);
                return 0;
            }
        }
    }
    int start = 0;
    int width = n;
    while (start < n) {
        for (int r = start; r < n; ++r) {
            if (!skip_comments(is) || is.peek() == eof) {
                E.error(ERROR, ctx, kMsgErrorReadingDistanceMatrix);
                return 0;
            }
            if (label_position == 1) {
                my_string label;
                is >> label;
                if (is.fail()) {
                    E.error(ERROR, ctx, kMsgMissingHaplotypeLabels);
                    return 0;
                }
                labels[r] = label;
            }
            // The row stops at the block's last column or at its diagonal, whichever comes first.
            // With n = 5 and lines of at most three values, row 3 ends where its fourth value is
            // due, which sets width to 3. Row 4 then reads columns 0 to 2. The next block starts
            // at column 3 with width 2: row 3 gives one value, row 4 two.
            int last = start + width - 1 < r ? start + width - 1 : r;
            int read_here = 0;
            bool line_ended = false;
            for (int c = start; c <= last; ++c) {
                int ch = is.peek();
                while (ch == ' ' || ch == '\t' || ch == '\r') {
                    is.get();
                    ch = is.peek();
                }
                if (ch == '#') {
                    skip_rest_of_line(is);
                    line_ended = true;
                } else if (ch == '\n' || ch == eof) {
                    if (ch == '\n') is.get();
                    line_ended = true;
                }
                if (line_ended) {
                    // A line may end early only where the diagonal value is due, which marks the
                    // block's edge. Once width is set, later rows of the block stop before their
                    // diagonal, so a short one among them is an error.
                    if (c != r || ch == eof) {
                        E.error(ERROR,
                                format_ctx("DistMat::read_MatrixData()->Line %d contains more "
                                           "than %d distances.",
                                           r, r),
                                kMsgErrorReadingDistanceMatrix);
                        return 0;
                    }
                    width = read_here;  // later rows of the block follow it
                    break;
                }
                // The number must begin with a digit, so a leading sign or decimal point is
                // refused.
                if (!(ch >= '0' && ch <= '9')) {
                    E.error(
                        ERROR,
                        format_ctx("DistMat::read_MatrixData()->line %d, column %d", r + 1, c + 1),
                        kMsgErrorReadingDistanceMatrix);
                    return 0;
                }
                std::string w;
                while (is.peek() != eof && !is_word_end(static_cast<char>(is.peek())) &&
                       is.peek() != '\r')
                    w += static_cast<char>(is.get());
                double v = 0;
                // The range test is written with a negation so that a NaN fails it too, and it
                // keeps the value within what the float conversion below can represent.
                if (!read_matrix_cell(w, v) || !(std::fabs(v) <= FLT_MAX)) {
                    E.error(
                        ERROR,
                        format_ctx("DistMat::read_MatrixData() (line %d, column %d)", r + 1, c + 1),
                        kMsgErrorReadingDistanceMatrix);
                    return 0;
                }
                // Rounded to float precision although stored as double: 0.1 becomes about
                // 0.1000000015. ReadDistanceMatrix() keeps the double, so the two routes can
                // differ in the last digits.
                rows[r][c] = static_cast<double>(static_cast<float>(v));
                ++read_here;
            }
            // A row cut at the block's edge must end its line there; surplus values would
            // otherwise be taken for the start of the next row.
            if (!line_ended && last < r && !test_end_of_line(is)) return 0;
        }
        // A block that reads no column would never end.
        if (width <= 0) {
            E.error(ERROR, ctx, kMsgErrorReadingDistanceMatrix);
            return 0;
        }
        start += width;
        // An upper bound for the next block, which a short row can narrow again. It is 0 when the
        // block just read covered all n columns, and the loop ends there.
        width = n - width;
        if (width <= 0) break;
    }
    // Takes the character that ended the last number. After CR LF the line feed remains, and the
    // search for the brace in read_id_content() skips it.
    is.get();
    return 1;
}

// Finds out what the matrix is called without reading its distances, and leaves the stream inside
// or just after the start of the data. The name stays "none" if no data keyword turns up, and
// becomes "undefined" if EXTERN is not followed by a file name.
void DistMat::get_mat_name(std::istream& is) {
    name = "none";
    for (;;) {
        my_string ident;
        if (!get_next_ident(is, ident)) return;
        if (!is_identifier(ident)) {
            E.error(WARNING, "DistMat::get_settings( ifstream& ifs)",
                    kMsgUnexpectedDistanceMatrixKeyword);
            return;
        }
        if (std::strcmp(ident.str, "matrixdata") != 0) {
            my_string skipped;
            // Values of other keywords are read just to get past them to the next keyword.
            get_qstring(is, skipped);
            continue;
        }
        name = "Defined In project file";
        int c = first_graphic(is);
        my_string word;
        // The word is read only if c can begin one, so inline data that open with a brace keep the
        // name set above.
        if (is_alnum(c) && model_shared::read_upper_word(is, c, word) &&
            std::strcmp(word.str, "EXTERN") == 0) {
            my_string file;
            if (get_qstring(is, file) && file.length > 0) {
                // Strips the first and last character, taking them for the surrounding quotes; the
                // length test makes sure there are two to remove.
                if (file.contains('"') && file.length >= 2) {
                    file.remove(file.length - 1, 1);
                    file.remove(0, 1);
                }
                name = file;
            } else {
                name = "undefined";
            }
        }
        return;
    }
}
