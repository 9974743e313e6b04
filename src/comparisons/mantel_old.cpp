// The older keyword form of the project file's Mantel section: "keyword =
// value" items read token by token, and matrices that may be given in
// column blocks.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "comparisons/mantel.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/parse.h"
#include "core/public.h"
#include "core/settings.h"
#include "model/model_shared.h"

namespace {

const char* const kSettingsCtx = "Mantel::get_settings( ifstream& ifs)";
const char* const kContentCtx = "Mantel::read_id_content()";
const char* const kMatrixCtx = "Mantel::read_MatrixData()";

const int kEof = std::char_traits<char>::eof();

using model_shared::note;

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Blanks within a line; a carriage return of a CR LF line end counts as one.
bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r'; }

void skip_line(std::istream& in) {
    for (int c = in.get(); c != kEof && c != '\n'; c = in.get()) {
    }
}

my_string formatted(const char* format, int a, int b) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return my_string(text);
}

// Skips blanks, line ends and '#' comments; false at the end of the input.
bool skip_to_token(std::istream& in) {
    for (int c = in.peek(); c != kEof; c = in.peek()) {
        if (c == '#')
            skip_line(in);
        else if (is_blank(c) || c == '\n')
            in.get();
        else
            return true;
    }
    return false;
}

// True when the rest of the line holds nothing but blanks or a comment
// (consumed with the line end). A closing brace may follow the last row of
// an inline matrix: it stays for the caller.
bool line_ends(std::istream& in) {
    int c = in.peek();
    while (is_blank(c)) {
        in.get();
        c = in.peek();
    }
    if (c == kEof || c == '}') return true;
    if (c == '\n' || c == '#') {
        skip_line(in);
        return true;
    }
    return false;
}

// A whole integer followed by a blank, a line end, a comment or the end of
// the input; read wide so that both builds refuse the same values.
bool read_integer(std::istream& in, long long& value) {
    if (!(in >> value)) return false;
    if (in.eof()) return true;
    const int c = in.peek();
    return c == kEof || is_blank(c) || c == '\n' || c == '#';
}

// The n labels of the Y matrix, on the keyword's line, between braces or
// without. 1, or 0 after the report.
int read_label_line(std::istream& in, int n, std::vector<my_string>& read) {
    model_shared::skip_blanks(in);
    const bool braced = in.peek() == '{';
    if (braced) in.get();
    for (int i = 0; i < n; ++i) {
        my_string label;
        if (!label.GetNextQuota(in)) {
            E.error(ERROR, kMatrixCtx, kMsgMissingHaplotypeLabels);
            return 0;
        }
        read.push_back(label);
    }
    model_shared::skip_blanks(in);
    if (braced && in.peek() == '}')
        in.get();
    else if (braced) {
        E.error(ERROR, kMatrixCtx, kMsgErrorReadingHaplotypeLabels);
        return 0;
    }
    if (!test_end_of_line(in)) {
        E.error(ERROR, kMatrixCtx, kMsgErrorReadingHaplotypeLabels);
        return 0;
    }
    return 1;
}

// A braced list of quoted labels, added to used. 1, or 0 after the report.
int read_label_list(std::istream& in, MY_TArrayAsVector<my_string>& used) {
    if (!skip_to_token(in) || in.peek() != '{') {
        E.error(ERROR, kContentCtx, kMsgMissingOpeningBrace);
        return 0;
    }
    in.get();
    my_string label;
    while (get_qstring(in, label)) {
        if (used.count == used.lim) used.Resize(2 * used.lim + 1);
        used.Add(label);
    }
    // Without its brace the list would have taken the next keywords as
    // labels.
    in.clear(in.rdstate() & ~std::ios::failbit);
    if (!skip_to_token(in) || in.get() != '}') {
        E.error(ERROR, kContentCtx, kMsgErrorReadingHaplotypeLabels);
        return 0;
    }
    return 1;
}

// The file of an external matrix: the word EXTERN, starting with c, and the
// quoted name, unquoted. 1, or 0 after the report.
int read_extern_name(std::istream& in, int c, my_string& file) {
    if (!model_shared::is_alnum(c)) {
        E.error(ERROR, kContentCtx, kMsgErrorReadingMatrixData);
        return 0;
    }
    my_string word;
    if (!model_shared::read_upper_word(in, c, word) || std::strcmp(word.str, "EXTERN") != 0) {
        E.error(ERROR, kContentCtx, kMsgUnexpectedAfterMatrixData);
        return 0;
    }
    if (!get_qstring(in, file) || file.length == 0) {
        E.error(ERROR, kContentCtx, kMsgMissingExternalMatrixName);
        return 0;
    }
    if (file.contains('"') && file.length >= 2) {
        file.remove(file.length - 1, 1);
        file.remove(0, 1);
    }
    return 1;
}

}  // namespace

int Mantel::get_settings(std::istream& in) {
    reset();
    // The end of the input or the next section's bracket ends the items; any
    // other text must be a keyword and its "=".
    while (skip_to_token(in) && in.peek() != '[') {
        my_string ident;
        if (!get_next_ident(in, ident) || !is_identifier(ident)) {
            E.error(WARNING, kSettingsCtx, kMsgUnexpectedDistanceMatrixKeyword);
            return 0;
        }
        if (!read_id_content(in, ident)) {
            E.error(ERROR, kSettingsCtx, kMsgErrorReadingDistanceMatrix2);
            return 0;
        }
    }
    if (matrixNumber == 0) matrixNumber = matricesDefined;
    // A test takes Y and one or two X matrices; a section that defines fewer
    // has nothing to test.
    if (matrixNumber != matricesDefined || matrixNumber < 2) {
        E.error(ERROR, kSettingsCtx, kMsgMantelMatrixCount);
        return 0;
    }
    return matrices_filled(kSettingsCtx) ? 1 : 0;
}

int Mantel::read_id_content(std::istream& in, const my_string& key) {
    const std::string k = key.str;
    if (k == "ymatrix") {
        my_string value;
        if (get_qstring(in, value)) value.to_lower();
        for (int i = 0; i < numYTypes; ++i) {
            if (std::strcmp(value.str, yTypes[i].str) == 0) {
                yType = value;
                matricesDefined = std::strcmp(value.str, "custom") == 0 ? 0 : 1;
                return 1;
            }
        }
        E.error(ERROR, kContentCtx, kMsgInvalidDataOrOutput);
        return 0;
    }
    if (k == "matrixsize") {
        long long value = 0;
        if (!read_integer(in, value)) {
            E.error(ERROR, kContentCtx, kMsgNoMatrixSize);
            return 0;
        }
        if (value <= 2) {
            E.error(ERROR, kContentCtx, kMsgBadMatrixSize);
            return 0;
        }
        if (value > kMaxMatrixSize) {
            note("\tInvalid value assigned to MatrixSize. Value of MatrixSize cannot exceed " +
                 std::to_string(kMaxMatrixSize) + ". Aborting reading project.");
            E.error(ERROR, kContentCtx, kMsgBadMatrixSize);
            return 0;
        }
        set_matrix_size(static_cast<int>(value));
        return 1;
    }
    if (k == "matrixnumber") {
        long long value = 0;
        if (!read_integer(in, value)) {
            E.error(ERROR, kContentCtx, kMsgNoMatrixNumber);
            return 0;
        }
        if (value != 2 && value != 3) {
            E.error(ERROR, kContentCtx, kMsgBadMatrixNumber);
            return 0;
        }
        matrixNumber = static_cast<int>(value);
        return 1;
    }
    if (k == "ymatrixlabels") {
        std::vector<my_string> read;
        if (!read_label_line(in, matrixSize, read)) return 0;
        // Allocated for as many labels as were read.
        labels.reset(matrixSize ? new my_string[static_cast<std::size_t>(matrixSize)] : nullptr);
        for (int i = 0; i < matrixSize; ++i) labels[i] = read[static_cast<std::size_t>(i)];
        return 1;
    }
    if (k == "distmatmantel") {
        ++matricesDefined;
        // A block beyond Y, X1 and X2 has no matrix to fill.
        if (matricesDefined > kMaxMatrices) {
            note("\tDistMatMantel defines matrix #" + std::to_string(matricesDefined) +
                 ", but only " + std::to_string(kMaxMatrices) +
                 " matrices can be used. Aborting reading project.");
            E.error(ERROR, kContentCtx, kMsgMantelMatrixCount);
            return 0;
        }
        if (matrixSize == 0) {
            E.error(ERROR, kContentCtx, kMsgNoMatrixSize);
            return 0;
        }
        auto read_matrix = [this](std::istream& from) {
            return matricesDefined == 1   ? read_MatrixDataY(from)
                   : matricesDefined == 2 ? read_MatrixData1(from)
                                          : read_MatrixData2(from);
        };
        const int c = model_shared::first_graphic(in);
        if (c == '{') {
            if (!read_matrix(in)) return 0;
            if (!skip_to_token(in) || in.get() != '}') {
                E.error(ERROR, kContentCtx, kMsgErrorReadingHaplotypeLabels);
                return 0;
            }
            return 1;
        }
        my_string file;
        if (!read_extern_name(in, c, file)) return 0;
        E.error(INFO, kContentCtx, kMsgReadingExternalMatrix);
        const my_string path = build_ext_name(file.str);
        std::ifstream external;
        open_input_file(external, path.str);
        if (!external.is_open() || !read_matrix(external)) {
            E.error(ERROR, kContentCtx, kMsgErrorReadingExternalMatrix);
            return 0;
        }
        return 1;
    }
    if (k == "usedymatrixlabels") return read_label_list(in, usedLabels);
    E.error(ERROR, kContentCtx, kMsgMatrixDataNotFound);
    return 0;
}

int Mantel::read_MatrixDataY(std::istream& in) { return read_MatrixData(in, Ycustom); }
int Mantel::read_MatrixData1(std::istream& in) { return read_MatrixData(in, X1); }
int Mantel::read_MatrixData2(std::istream& in) { return read_MatrixData(in, X2); }

int Mantel::read_MatrixData(std::istream& in, TriMat& target) {
    const int n = matrixSize;
    // Row r gets its values in column order, block after block; the matrix is
    // allocated once all are there, so that a size the data do not back costs
    // nothing.
    std::vector<std::vector<double>> rows;
    auto ended_early = [](int r) {
        E.error(
            ERROR,
            formatted("Mantel::read_MatrixData()->Line %d contains more than %d distances.", r, r),
            kMsgErrorReadingDistanceMatrix);
        return 0;
    };
    int start = 0;
    int width = n;
    while (start < n) {
        for (int r = start; r < n; ++r) {
            if (!skip_to_token(in)) return ended_early(r);
            if (static_cast<int>(rows.size()) == r) rows.emplace_back();
            const int last = start + width - 1 < r ? start + width - 1 : r;
            int readHere = 0;
            bool lineEnded = false;
            for (int c = start; c <= last; ++c) {
                int ch = in.peek();
                while (is_blank(ch)) {
                    in.get();
                    ch = in.peek();
                }
                if (ch == '\n' || ch == '#' || ch == kEof) {
                    // Only a line that ends where its diagonal would stand closes the
                    // block's width; the rest of the row follows in the next block.
                    if (c != r || ch == kEof) return ended_early(r);
                    skip_line(in);
                    width = readHere;
                    lineEnded = true;
                    break;
                }
                if (!is_digit(ch)) {
                    E.error(
                        ERROR,
                        formatted("Mantel::read_MatrixData()->line %d, column %d", r + 1, c + 1),
                        kMsgErrorReadingDistanceMatrix);
                    return 0;
                }
                std::string word;
                for (int d = in.peek();
                     d != kEof && !is_blank(d) && d != '\n' && d != '#' && d != '}'; d = in.peek())
                    word.push_back(static_cast<char>(in.get()));
                double value = 0;
                if (!read_matrix_cell(word, value)) {
                    E.error(
                        ERROR,
                        formatted("Mantel::read_MatrixData() (line %d, column %d)", r + 1, c + 1),
                        kMsgErrorReadingDistanceMatrix);
                    return 0;
                }
                rows[static_cast<std::size_t>(r)].push_back(value);
                ++readHere;
            }
            // A row holds its values and nothing more: values run on would shift
            // every later row.
            if (!lineEnded && !line_ends(in)) return ended_early(r);
        }
        // A block that reads no column would never end.
        if (width <= 0) {
            E.error(ERROR, kMatrixCtx, kMsgErrorReadingDistanceMatrix);
            return 0;
        }
        start += width;
        width = n - width;
    }
    for (int r = 0; r < n; ++r) {
        if (rows[static_cast<std::size_t>(r)].size() != static_cast<std::size_t>(r) + 1) {
            E.error(ERROR, kMatrixCtx, kMsgErrorReadingDistanceMatrix);
            return 0;
        }
    }
    target.create(n);
    if (target.dim != n) return 0;  // reported by the allocation
    for (int r = 0; r < n; ++r)
        for (int c = 0; c <= r; ++c)
            target.rows[r][c] = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    return 1;
}

my_string Mantel::build_ext_name(const char* file) const {
    if (!file) file = "";
    if (std::strchr(file, '/') || std::strchr(file, '\\')) return my_string(file);
    if (!profile.aux) {
        note("Pointer to project dir is not initialized. ERROR");
        return my_string(file);
    }
    return my_string((std::string(profile.aux->ResultDir.str) + file).c_str());
}
