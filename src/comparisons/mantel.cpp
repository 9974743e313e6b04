#include "comparisons/mantel.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/proj_prep.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/messages.h"
#include "core/parse.h"
#include "core/project_keys.h"
#include "core/public.h"
#include "core/settings.h"
#include "model/dmat.h"
#include "model/model_shared.h"

namespace {

const char* const kCtx = "Mantel::NewReadMantel()";
const char* const kMatrixCtx = "Mantel::newReadmatrixData()";
const char* const kNumberCtx = "Mantel::read_id_content()";
const char* const kProjectCtx = "Project::newOpen()";

const char* const kYTypeNames[Mantel::kNumYTypes] = {
    "fst", "log_fst", "slatkinlinearfst", "log_slatkinlinearfst", "nm", "custom"};

using model_shared::note;

std::string num(long long v) { return std::to_string(v); }

std::string number_text(double v) {
    std::ostringstream text;
    text << v;
    return text.str();
}

// The next line, or false when none could be read: the input ended, or an
// earlier read failed (a line too long for the line reader fails the stream
// after handing over its beginning).
bool next_line(std::istream& in, my_string& line) {
    if (!in.good()) return false;
    line.read_line(in);
    return !(in.fail() && line.length == 0);
}

long long elapsed_ms(std::clock_t start) {
    return static_cast<long long>(static_cast<double>(std::clock() - start) * 1000.0 /
                                  CLOCKS_PER_SEC);
}

// The text after the first "=" of a line, as the value parsers see it.
std::string text_after_equal(const my_string& line) {
    const std::string s = line.str;
    const std::string::size_type at = s.find('=');
    return at == std::string::npos ? std::string() : s.substr(at + 1);
}

// A label given twice in one list would stand for two rows of one name,
// or take one row twice: refused, naming both lines. given: the line of
// each label of the list so far.
bool label_once(std::unordered_map<std::string, int>& given, const std::string& label,
                int lineNumber, const char* list) {
    const auto at = given.emplace(label, lineNumber);
    if (at.second) return true;
    const int first = at.first->second;
    const std::string words =
        "label \"" + escaped_excerpt(label) + "\" given twice in " + list + ", on line " +
        num(first) + (first == lineNumber ? std::string() : " and on line " + num(lineNumber));
    note("\t" + words + ". Aborting reading project.");
    E.error(ERROR, kCtx, kMsgMantelLabelTwice);
    E.detail(words);
    return false;
}

// Tokens of one line, separated by blanks and tabs.
class Tokens {
public:
    explicit Tokens(const std::string& line) : s_(line) {}
    // The next token; empty when none is left.
    std::string next() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t')) ++at_;
        const std::string::size_type start = at_;
        while (at_ < s_.size() && s_[at_] != ' ' && s_[at_] != '\t') ++at_;
        return s_.substr(start, at_ - start);
    }

private:
    const std::string& s_;
    std::string::size_type at_ = 0;
};

}  // namespace

Mantel::Mantel()
    : ZY1(0),
      ZY2(0),
      Z12(0),
      SPY1(0),
      SPY2(0),
      SP12(0),
      bY1(0),
      bY2(0),
      bY1_2(0),
      bY2_1(0),
      rY1(0),
      rY2(0),
      r12(0),
      rY1_2(0),
      rY2_1(0),
      PrY1(0),
      PrY2(0),
      PrY1_2(0),
      PrY2_1(0),
      betaY1(0),
      betaY2(0),
      R2(0),
      unexplained(0),
      meanY(0),
      SSY(0),
      meanX1(0),
      SSX1(0),
      meanX2(0),
      SSX2(0),
      permCounts{},
      matrixNumber(0),
      matricesDefined(0),
      numPerm(0),
      X1(0),
      X2(0),
      Ycustom(0),
      usedLabels(),
      profile(),
      yType("fst"),
      numYTypes(kNumYTypes),
      matrixSize(0),
      labels() {
    init_YTypes();
}

Mantel::Mantel(const int& n) : Mantel() {
    X1.create(n);
    X2.create(n);
    Ycustom.create(n);
}

Mantel::~Mantel() = default;

namespace {

// to becomes a copy of from (values, and the conventional flag with its two
// values); to is emptied when the storage cannot be had (reported by
// TriMat).
void copy_triangle(TriMat& to, const TriMat& from) {
    to.create(from.dim);
    to.diag_value = from.diag_value;
    to.off_diag_value = from.off_diag_value;
    to.conventional = from.conventional;
    if (to.dim != from.dim || !from.rows) return;
    for (int i = 0; i < from.dim; ++i)
        for (int j = 0; j <= i; ++j) to.rows[i][j] = from.rows[i][j];
}

}  // namespace

Mantel& Mantel::operator=(const Mantel& other) {
    if (this == &other) return *this;
    reset();
    profile = other.profile;
    yType = other.yType;
    matrixSize = other.matrixSize;
    if (other.labels && other.matrixSize > 0) {
        labels.reset(new my_string[static_cast<std::size_t>(other.matrixSize)]);
        for (int i = 0; i < other.matrixSize; ++i) labels[i] = other.labels[i];
    }
    copy_triangle(X1, other.X1);
    copy_triangle(X2, other.X2);
    copy_triangle(Ycustom, other.Ycustom);
    matrixNumber = other.matrixNumber;
    matricesDefined = other.matricesDefined;
    return *this;
}

std::ostream& operator<<(std::ostream& os, Mantel& m) {
    if (m.matrixSize == 0) return os;
    os << "\t[[DistanceMatrix]]\n\n"
       << "\t\tYMatrix= \"" << m.yType << "\"\n"
       << "\t\tMatrixSize= " << m.matrixSize << "\n"
       << "\t\tLabelPosition=LINE\n"
       << "\t\tMatrixData={\n\n";
    for (int i = 0; m.labels && i < m.matrixSize; ++i) os << "\"" << m.labels[i] << "\" ";
    os << "\n";
    if (m.X1.conventional)
        os << "\nConventional FST Matrix: Dij=1 if i!=j and O else:\n";
    else
        m.X1.print_data(os);
    os << "\n\t\t}\n";
    return os;
}

void Mantel::init_YTypes() {
    for (int i = 0; i < kNumYTypes; ++i) yTypes[i] = kYTypeNames[i];
}

void Mantel::reset() {
    matrixSize = 0;
    yType = "fst";
    labels.reset();
    X1.destroy();
    X2.destroy();
    Ycustom.destroy();
    usedLabels.Reallocate(11);
    matrixNumber = 0;
    matricesDefined = 0;
}

int Mantel::NewOpenMantel(std::ifstream& in, const ProfileSettings& projectProfile, int& lineNumber,
                          my_string& line, bool& matrixSizeFound, bool& yMatrixFound,
                          bool& matrixNumberFound, bool& yMatrixLabelsFound,
                          bool& distMatMantelFound, bool& usedYMatrixLabelsFound) {
    // A section read for an earlier project of the run must leave nothing
    // behind: its used labels, above all, would be appended to.
    reset();
    bool usedLabelsRead = false;
    // Lines of the keys the end of the section checks against each other:
    // which matrix a block fills and whether a used label is known do not
    // depend on the order of the lines.
    TSectionLines at;
    TKeysGiven given;
    my_string current;
    bool atHeading = false;
    while (next_line(in, current)) {
        ++lineNumber;
        const long textBefore = E.place.textLine;
        read_at_line(lineNumber, current);
        clearLineAfterPoundSign(current);
        line = current;
        // A heading ends the section, left in `line` for the project reader.
        atHeading = heading_of(current) != notHeading;
        if (atHeading) {
            at.end = static_cast<int>(textBefore);
            break;
        }
        // A line is read by the key before its '='; a label holding the word
        // of a key or a section is only a label.
        const TKeyLine k = classify_key_line(current, partMantel);
        const TKeyLineStep step = screen_key_line(k, current, partMantel, lineNumber, kCtx);
        if (step == TKeyLineStep::refuse) return 0;
        if (step == TKeyLineStep::passOver) continue;
        // A key whose '=' is left out goes to its reader, which refuses it.
        const int key = k.kind == TKeyLine::ofPart ? k.key : key_without_equal(current, partMantel);
        if (key < 0) {
            if (refuse_unread_line(current, partMantel, lineNumber, kCtx)) return 0;
            continue;
        }
        if (k.kind == TKeyLine::ofPart) {
            // One key a line: a second key would be lost.
            const std::string leftover = key_line_leftover(current, key);
            if (!leftover.empty()) return refuse_leftover(key, leftover, lineNumber, kCtx);
            if (key != keyDistMatMantel && !given.take(key, current, lineNumber, kCtx)) return 0;
        }
        switch (key) {
        case keyYMatrix:
            yMatrixFound = true;
            if (!read_y_matrix(current, lineNumber)) return 0;
            at.yMatrix = lineNumber;
            break;
        case keyMatrixSize:
            matrixSizeFound = true;
            if (!read_matrix_size(in, current, lineNumber)) return 0;
            break;
        case keyMatrixNumber:
            matrixNumberFound = true;
            if (!read_matrix_number(in, current, lineNumber)) return 0;
            at.matrixNumber = lineNumber;
            break;
        case keyYMatrixLabels:
            yMatrixLabelsFound = true;
            at.yMatrixLabels = lineNumber;
            if (!read_y_matrix_labels(in, current, lineNumber, line)) return 0;
            break;
        case keyDistMatMantel:
            distMatMantelFound = true;
            if (!read_dist_mat_mantel(in, current, lineNumber, line, projectProfile, at.blocks))
                return 0;
            break;
        case keyUsedYMatrixLabels:
            usedYMatrixLabelsFound = true;
            at.usedLabelsKey = lineNumber;
            if (!read_used_labels(in, current, lineNumber, line, at.usedLabels)) return 0;
            usedLabelsRead = true;
            break;
        default: break;
        }
    }

    // What the end of the file leaves missing is named at its last line
    // that holds text.
    if (!atHeading) at.end = static_cast<int>(read_at_last_text_line());
    if (!usedLabelsRead && labels && matrixSize != 0) {
        note(std::string(
                 "\tWarning: Section UsedYMatrixLabels not found. We shall assume that all ") +
             "labels previously defined in section YMatrixLabels are valid");
        if (usedLabels.lim < matrixSize) usedLabels.Resize(matrixSize);
        for (int i = 0; i < matrixSize; ++i) usedLabels.Add(labels[i]);
    }
    // Without YMatrixLabels the caller names the missing key.
    if (labels && usedLabelsRead && !used_labels_fit(at)) return 0;
    // A Y made of the pairwise FST, written or not, is a matrix of the test
    // given by no block. Without MatrixNumber the caller names the missing
    // key.
    const int blocks = static_cast<int>(at.blocks.size());
    matricesDefined = blocks + (y_given() ? 0 : 1);
    if (at.matrixNumber != 0 && matricesDefined != matrixNumber) {
        const std::string words = matrix_count_words(at);
        note("\t" + words + ".");
        note("\tUnexpected number of matrices defined (" + num(matricesDefined) + " instead of " +
             num(matrixNumber) + "). Aborting reading project.");
        E.error(ERROR, kCtx, kMsgMantelMatrixCount);
        E.detail(words);
        return 0;
    }
    // The blocks stand in Ycustom, X1, X2 in their order; a Y of FST leaves
    // the first to X1 and the second to X2.
    if (!y_given()) {
        X1.swap(X2);
        X1.swap(Ycustom);
    }
    profile = projectProfile;
    return 1;
}

bool Mantel::used_labels_fit(const TSectionLines& at) {
    std::unordered_set<std::string> known;
    for (int i = 0; i < matrixSize; ++i) known.insert(labels[i].str);
    for (int i = 0; i < static_cast<int>(at.usedLabels.size()); ++i) {
        const std::string label = usedLabels.data[i].str;
        if (known.count(label)) continue;
        const int line = at.usedLabels[static_cast<std::size_t>(i)];
        read_at_line(line);
        note("\tLabel \"" + label + "\" defined on line " + num(line) +
             " has not been defined previously in YMatrixLabels section." +
             " Aborting reading project.");
        E.error(ERROR, kCtx, kMsgBadYMatrixLabels);
        E.detail("used label \"" + escaped_excerpt(label) + "\" (UsedYMatrixLabels, line " +
                 num(line) + ") is no label of YMatrixLabels (line " + num(at.yMatrixLabels) + ")");
        return false;
    }
    if (usedLabels.count < 3) {
        read_at_line(at.usedLabelsKey);
        note("\tToo few labels (" + num(usedLabels.count) +
             ") defined in UsedYMatrixLabels section. At least 3 labels need to be defined. "
             "Aborting reading project.");
        E.error(ERROR, kCtx, kMsgBadDistanceMatrixSize);
        E.detail("UsedYMatrixLabels (line " + num(at.usedLabelsKey) + ") holds " +
                 num(usedLabels.count) + (usedLabels.count == 1 ? " label" : " labels") +
                 ", where a Mantel test needs at least 3");
        return false;
    }
    return true;
}

std::string Mantel::matrix_count_words(const TSectionLines& at) const {
    const std::size_t blocks = at.blocks.size();
    std::string held = "no DistMatMantel block";
    if (blocks > 0) {
        held = num(static_cast<long long>(blocks)) +
               (blocks == 1 ? " DistMatMantel block (line " : " DistMatMantel blocks (lines ");
        for (std::size_t i = 0; i < blocks; ++i) {
            if (i > 0) held += i + 1 == blocks ? " and " : ", ";
            held += num(at.blocks[i]);
        }
        held += ")";
    }
    const std::string y = at.yMatrix != 0 ? "YMatrix=\"" + std::string(yType.str) + "\" (line " +
                                                num(at.yMatrix) + ")"
                                          : "no YMatrix line (read as \"fst\")";
    const int asked = matrixNumber - (y_given() ? 0 : 1);
    return "section \"[[Mantel]]\", ending on line " + num(at.end) + ", holds " + held +
           ", where MatrixNumber=" + num(matrixNumber) + " (line " + num(at.matrixNumber) +
           ") with " + y + " asks for " + num(asked) +
           (y_given() ? ": the custom Y is the first block"
                      : ": a Y made of the pairwise FST is given by no block");
}

bool Mantel::matrices_filled(const char* context) {
    // A MatrixSize after a block empties the matrices already read; the count
    // of matrices does not show it, and a test on the emptied ones would only
    // give nonsense.
    if (matrixNumber < 2) return true;
    const bool customY = y_given();
    const struct {
        bool needed;
        const TriMat& m;
        const char* name;
    } required[] = {{customY, Ycustom, "Y"}, {true, X1, "X1"}, {matrixNumber == 3, X2, "X2"}};
    for (const auto& n : required) {
        if (n.needed && n.m.dim != matrixSize) {
            note(std::string("\tMantel matrix ") + n.name + " is undefined for matrices of size " +
                 num(matrixSize) + ". Aborting reading project.");
            E.error(ERROR, context, kMsgMantelMatrixCount);
            return false;
        }
    }
    return true;
}

bool Mantel::read_y_matrix(const my_string& line, int lineNumber) {
    if (!checkForPresenceOfEqualSign(line, "YMatrix", lineNumber)) {
        note("\tMissing '=' sign after keyword \"YMatrix\" on line " + num(lineNumber) +
             ". Aborting reading project.");
        E.error(ERROR, kCtx, kMsgCannotReadMantelValue);
        return false;
    }
    my_string value;
    // A type written bare is read as it stands; one whose quote is left
    // open (a '#' inside it starts a comment) is not read as what is left.
    if (!getQuotedString(line, value, "YMatrix", lineNumber) && value_quote(line.str) != 0)
        return refuse_quoted_value(line, "YMatrix", lineNumber, kCtx, kMsgCannotReadMantelValue);
    if (value.length == 0) {
        note("\tProject file, Line #" + num(lineNumber) + " : Invalid value ('" +
             std::string(value.str) + "\") assigned to keyword \"YMatrix\"");
        E.error(ERROR, kCtx, kMsgCannotReadMantelValue);
        E.detail(key_value_words(line, "YMatrix", lineNumber) + ": no Y type given");
        return false;
    }
    my_string lower = value;
    lower.to_lower();
    bool known = false;
    for (int i = 0; i < numYTypes; ++i)
        if (std::string(lower.str) == yTypes[i].str) known = true;
    if (!known) {
        note("\tInvalid YMatrix type (\"" + std::string(value.str) + "\")defined on line " +
             num(lineNumber) + ". Aborting reading project.");
        E.error(ERROR, kCtx, kMsgInvalidDataOrOutput);
        std::string types;
        for (int i = 0; i < numYTypes; ++i)
            types += std::string(i == 0               ? ""
                                 : i + 1 == numYTypes ? " or "
                                                      : ", ") +
                     "\"" + yTypes[i].str + "\"";
        E.detail(key_value_words(line, "YMatrix", lineNumber) + ": no Y type; a Y is " + types);
        return false;
    }
    // A Y made from the pairwise FST takes the pairwise comparisons' own, on
    // the distances their settings choose (the run's checks see to them): a
    // section the run may not even test must not change the distances of
    // the other analyses.
    yType = lower;
    return true;
}

bool Mantel::read_matrix_size(std::ifstream& in, const my_string& line, int lineNumber) {
    if (!checkForPresenceOfEqualSign(line, "MatrixSize", lineNumber)) {
        note("\tMissing '=' sign after keyword \"MatrixSize\" on line " + num(lineNumber) +
             ". Aborting reading project.");
        E.error(ERROR, kCtx, kMsgCannotReadMantelValue);
        return false;
    }
    int value = 0;
    if (!getWholeValue(line, value, "MatrixSize", lineNumber)) {
        in.close();
        note("Bad value (\"" + text_after_equal(line) + "\") assigned to MatrixSize on line " +
             num(lineNumber) + ". Aborting reading project.");
        E.error(ERROR, kCtx, kMsgNoMatrixSize);
        E.detail("Mantel " + key_value_words(line, "MatrixSize", lineNumber) +
                 ": not a whole number");
        return false;
    }
    if (value < 3) {
        note("\tInvalid value assigned to MatrixSize on line " + num(lineNumber) +
             ". Value of MatrixSize needs to be at least 3. Aborting reading project.");
        E.error(ERROR, kCtx, kMsgBadMatrixSize);
        E.detail("Mantel " + key_value_words(line, "MatrixSize", lineNumber) +
                 ": a Mantel test needs at least 3 rows");
        return false;
    }
    // Nothing is allocated for the size itself (the matrices are sized when
    // their rows have been read), but it must stay a size a matrix can have.
    if (value > kMaxMatrixSize) {
        note("\tInvalid value assigned to MatrixSize on line " + num(lineNumber) +
             ". Value of MatrixSize cannot exceed " + num(kMaxMatrixSize) +
             ". Aborting reading project.");
        E.error(ERROR, kCtx, kMsgBadMatrixSize);
        E.detail("Mantel " + key_value_words(line, "MatrixSize", lineNumber) + ": more than the " +
                 num(kMaxMatrixSize) + " rows a matrix may have");
        return false;
    }
    // The same size given again (another is refused as a key given twice)
    // keeps the labels and matrices read for it.
    if (value != matrixSize) set_matrix_size(value);
    return true;
}

void Mantel::set_matrix_size(int n) {
    if (labels && n != matrixSize) labels.reset();  // labels hold matrixSize entries
    matrixSize = n;
    X1.destroy();
    X2.destroy();
    Ycustom.destroy();
}

bool Mantel::read_matrix_number(std::ifstream& in, const my_string& line, int lineNumber) {
    if (!checkForPresenceOfEqualSign(line, "MatrixNumber", lineNumber)) {
        note("\tMissing '=' sign after keyword \"MatrixNumber\" on line " + num(lineNumber) +
             ". Aborting reading project.");
        E.error(ERROR, kCtx, kMsgBadMatrixNumber);
        return false;
    }
    int value = 0;
    if (!getWholeValue(line, value, "MatrixNumber", lineNumber)) {
        in.close();
        note("Bad value (\"" + text_after_equal(line) + "\") assigned to MatrixNumber on line " +
             num(lineNumber) + ". Aborting reading project.");
        E.error(ERROR, kCtx, kMsgNoMatrixNumber);
        E.detail(key_value_words(line, "MatrixNumber", lineNumber) + ": not a whole number");
        return false;
    }
    if (value < 2 || value > 3) {
        char shown[64];
        std::snprintf(shown, sizeof shown, "%d", value);
        note(std::string("Invalid value (") + shown + ") assigned to MatrixNumber on line " +
             num(lineNumber) + ". Value needs to be either 2 or 3. Aborting reading project.");
        E.error(ERROR, kNumberCtx, kMsgBadMatrixNumber);
        E.detail(key_value_words(line, "MatrixNumber", lineNumber) +
                 ": a Mantel test takes 2 or 3 matrices");
        return false;
    }
    matrixNumber = value;
    return true;
}

namespace {

// A label list or a matrix before the size of the matrices was read.
bool refuse_before_size(const char* key, int lineNumber) {
    note(std::string("\tKeyword ") + key + " found on line " + num(lineNumber) +
         " before MatrixSize has been defined. Abort reading matrix.");
    E.error(ERROR, kCtx, kMsgCannotReadMantelValue);
    E.detail(std::string(key) + ", line " + num(lineNumber) +
             ": before any MatrixSize line, which must stand before the labels and the matrices");
    return false;
}

// A label past the MatrixSize labels of a list.
bool refuse_label_past_size(const char* list, const std::string& label, int lineNumber,
                            int matrixSize) {
    note("\tToo many labels found on line " + num(lineNumber) + ". Check " + list +
         " definition. Abort reading project.");
    E.error(ERROR, kCtx, kMsgErrorReadingHaplotypeLabels);
    E.detail(std::string(list) + ", line " + num(lineNumber) +
             ": more labels than MatrixSize=" + num(matrixSize) + " (\"" + escaped_excerpt(label) +
             "\" is label #" + num(matrixSize + 1) + ")");
    return false;
}

// A label list whose '}' is missing at the end of the file.
bool refuse_list_at_end(const char* list) {
    read_at_last_text_line();
    note(std::string("\tMissing closing brace in ") + list +
         " definition. Aborting reading project.");
    E.error(ERROR, kCtx, kMsgErrorReadingHaplotypeLabels);
    E.detail(missing_brace_words(list, 0));
    return false;
}

}  // namespace

bool Mantel::read_y_matrix_labels(std::istream& in, const my_string& first, int& lineNumber,
                                  my_string& lastLine) {
    if (matrixSize == 0) return refuse_before_size("YMatrixLabels", lineNumber);
    const int keyLine = lineNumber;
    labels.reset();
    if (!checkForPresenceOfEqualSign(first, "YMatrixLabels", lineNumber)) return false;

    std::vector<std::string> read;
    std::unordered_map<std::string, int> given;
    const TNameListEnd end = read_name_list(
        in, first, keyYMatrixLabels, partMantel, lineNumber, lastLine, kCtx,
        [&](const std::string& label) {
            if (static_cast<int>(read.size()) == matrixSize)
                return refuse_label_past_size("YMatrixLabels", label, lineNumber, matrixSize);
            if (!label_once(given, label, lineNumber, "YMatrixLabels")) return false;
            read.push_back(label);
            return true;
        });
    if (end.kind == TNameListEnd::refused) return false;
    if (end.kind == TNameListEnd::endedByLine) {
        note("\tMissing closing brace in YMatrixLabels definition. Aborting reading project.");
        E.error(ERROR, kCtx, kMsgErrorReadingHaplotypeLabels);
        E.detail(missing_brace_words("YMatrixLabels", end.line));
        return false;
    }
    if (end.kind == TNameListEnd::endedByFile) return refuse_list_at_end("YMatrixLabels");
    if (static_cast<int>(read.size()) < matrixSize) {
        note("\tInsufficient number of labels defined in YMatrixLabels section (" +
             num(static_cast<long long>(read.size())) + " instead of " + num(matrixSize) +
             "). Aborting reading project");
        E.error(ERROR, kCtx, kMsgErrorReadingHaplotypeLabels);
        E.detail("YMatrixLabels (line " + num(keyLine) + ") holds " +
                 num(static_cast<long long>(read.size())) +
                 " labels, where MatrixSize=" + num(matrixSize));
        return false;
    }
    // As many labels as were read: the size is backed by the file's content.
    labels.reset(new my_string[static_cast<std::size_t>(matrixSize)]);
    for (int i = 0; i < matrixSize; ++i) labels[i] = read[static_cast<std::size_t>(i)].c_str();
    return true;
}

bool Mantel::read_used_labels(std::istream& in, const my_string& first, int& lineNumber,
                              my_string& lastLine, std::vector<int>& lines) {
    usedLabels.Reallocate(11);
    lines.clear();
    if (matrixSize == 0) return refuse_before_size("UsedYMatrixLabels", lineNumber);
    if (!checkForPresenceOfEqualSign(first, "UsedYMatrixLabels", lineNumber)) return false;
    // The labels are checked against YMatrixLabels, and counted, at the end
    // of the section, which may give YMatrixLabels after this list.
    std::unordered_map<std::string, int> given;
    const TNameListEnd end = read_name_list(
        in, first, keyUsedYMatrixLabels, partMantel, lineNumber, lastLine, kCtx,
        [&](const std::string& label) {
            if (usedLabels.count == matrixSize)
                return refuse_label_past_size("UsedYMatrixLabels", label, lineNumber, matrixSize);
            if (!label_once(given, label, lineNumber, "UsedYMatrixLabels")) return false;
            // Room doubles, so that long lists are not copied over and over.
            if (usedLabels.count == usedLabels.lim) usedLabels.Resize(2 * usedLabels.lim + 1);
            usedLabels.Add(my_string(label.c_str()));
            lines.push_back(lineNumber);
            return true;
        });
    if (end.kind == TNameListEnd::refused) return false;
    if (end.kind == TNameListEnd::endedByLine) {
        note(
            "\tMissing closing brace in UsedYMatrixLabels definition. Aborting reading "
            "project.");
        E.error(ERROR, kCtx, kMsgErrorReadingHaplotypeLabels);
        E.detail(missing_brace_words("UsedYMatrixLabels", end.line));
        return false;
    }
    if (end.kind == TNameListEnd::endedByFile) return refuse_list_at_end("UsedYMatrixLabels");
    return true;
}

bool Mantel::read_dist_mat_mantel(std::ifstream& in, const my_string& line, int& lineNumber,
                                  my_string& lastLine, const ProfileSettings& projectProfile,
                                  std::vector<int>& blocks) {
    if (matrixSize == 0) return refuse_before_size("DistMatMantel", lineNumber);
    // A test takes three matrices at most: a fourth block has none to fill.
    const int k = static_cast<int>(blocks.size());
    if (k == kMaxMatrices) {
        note("\tDistMatMantel block on line " + num(lineNumber) + " defines matrix #" + num(k + 1) +
             ", but only " + num(kMaxMatrices) +
             " matrices can be used. Aborting reading project.");
        E.error(ERROR, kCtx, kMsgMantelMatrixCount);
        E.detail("DistMatMantel block #" + num(k + 1) + " on line " + num(lineNumber) +
                 ": a Mantel test takes " + num(kMaxMatrices) + " matrices at most");
        return false;
    }
    blocks.push_back(lineNumber);
    matricesDefined = k + 1;
    // Blocks fill Ycustom, X1, X2 in their order, moved at the end of the
    // section where the Y is made of FST; named here by the Y form read so
    // far.
    TriMat* const slots[kMaxMatrices] = {&Ycustom, &X1, &X2};
    TriMat* target = slots[k];
    static const char* const kGivenY[kMaxMatrices] = {"Y", "X1", "X2"};
    static const char* const kFstY[kMaxMatrices] = {"X1", "X2", "#3"};
    const char* const which = (y_given() ? kGivenY : kFstY)[k];
    const std::clock_t start = std::clock();
    const auto read_block = [&](std::istream& from, bool external, int& counter, my_string& last) {
        note("\t\tReading Mantel distance matrix ...");
        if (!newReadMatrixData(from, external, counter, *target, which, last)) {
            note(
                "\t\tProblems in reading DisMatMantel section... aborting reading  project "
                "file.\n");
            return false;
        }
        note("\t\tdone ! (" + num(elapsed_ms(start)) + " ms)\n");
        return true;
    };

    if (value_is_extern(line)) {
        my_string name;
        if (!extern_file_name(line, keyDistMatMantel, lineNumber, kProjectCtx, name)) return false;
        std::string path = name.str ? name.str : "";
        if (!detectFullPathInFileName(name)) {
            if (projectProfile.aux)
                path = std::string(projectProfile.aux->ProjectDir.str) + path;
            else
                note("Pointer to project dir is not initialized. ERROR");
        }
        std::ifstream file;
        const int error = open_input_file(file, path.c_str());
        if (error != 0 || !file.is_open() || !file) {
            // Named by the path looked for, as the project's other external
            // files are.
            const std::string shown = escaped_text(shown_external_name(path));
            const std::string why = model_shared::unopened_file_words(path.c_str(), error);
            note("\tWarning: External file \"" + shown + "\" listed on line " + num(lineNumber) +
                 " " + why + ". Aborting reading project");
            E.error(ERROR, kProjectCtx, kMsgCannotReadExternalMatrix);
            E.detail("\"" + shown + "\" " + why);
            return false;
        }
        note("\tReading Distance Matrix in external file \"" +
             escaped_text(shown_external_name(name.str)) + "\"");
        E.error(WARNING, kCtx, kMsgReadingExternalMatrix);
        int counter = 0;
        my_string scratch;
        // Its refusals name the file and its own lines.
        const ReadPlace external(shown_external_name(name.str ? name.str : ""), 0);
        return read_block(file, true, counter, scratch);
    }
    std::string items;
    int openLine = 0;
    if (!open_block(in, line, keyDistMatMantel, lineNumber, items, openLine, kCtx)) return false;
    TBlockInput block(in, items, openLine);
    int counter = block.first_counter();
    if (!read_block(block.stream(), false, counter, lastLine)) return false;
    lineNumber = counter;
    return true;
}

namespace {

// A Mantel matrix whose '}' is missing: endLine ends it (0: the end of the
// file), where lineNumber stands.
bool refuse_missing_brace(const char* which, int endLine, int lineNumber) {
    note("\tNo closing brace in distance matrix definition up to line " + num(lineNumber) +
         ". Aborting reading project.");
    E.error(ERROR, kMatrixCtx, kMsgErrorReadingMatrixData);
    E.detail("Mantel matrix " + std::string(which) + ", " +
             missing_brace_words("DistMatMantel", endLine));
    return false;
}

}  // namespace

bool Mantel::newReadMatrixData(std::istream& in, bool external, int& lineNumber, TriMat& target,
                               const char* which, my_string& lastLine) {
    model_shared::skip_blanks(in);
    // Values are kept as they are read and the matrix is allocated once all
    // rows are there, so that a size that the data do not back costs nothing.
    std::vector<double> values;
    bool closed = false;
    int rowsRead = 0;
    int lastRowLine = lineNumber;
    my_string row;
    // Rows hold the lower triangle with its diagonal, or all are full rows
    // of a square matrix, which must then be symmetric.
    MatrixRowLayouts layouts(matrixSize,
                             MatrixRowLayouts::kWithDiagonal | MatrixRowLayouts::kSquare);
    std::vector<double> rowValues;
    std::vector<std::vector<double>>
        upper;  // of a square matrix: each row's part right of the diagonal
    std::vector<int> rowLines;
    int endLine = 0;  // the line that ends a block whose brace is missing
    // r: the rows read so far; an empty line (or one of a comment) is no row.
    for (int r = 0; r < matrixSize && !closed && in.good();) {
        if (!next_line(in, row)) break;
        ++lineNumber;
        read_at_line(lineNumber, row);
        clearLineAfterPoundSign(row);
        lastLine = row;
        std::string text = row.str;
        if (!external && ends_open_block(row, partMantel)) {
            endLine = lineNumber;
            break;
        }
        // The brace may follow the last row's values; nothing but a comment
        // after it. A brace before the last row ends the rows.
        if (!cut_block_line(text, closed, "DistMatMantel", lineNumber, kMatrixCtx)) return false;
        const bool empty = text.find_first_not_of(" \t\r") == std::string::npos;
        if (closed && empty) break;
        if (empty) continue;
        Tokens tokens(text);
        rowValues.clear();
        long long count = 0;
        for (std::string token = tokens.next(); !token.empty(); token = tokens.next()) {
            double value = 0;
            if (!read_matrix_cell(token, value)) {
                note("\tBad value (\"" + token + "\") for distance #" + num(count + 1) +
                     " on line " + num(lineNumber) + ". Aborting reading distance matrix.");
                E.error(ERROR, kMatrixCtx, kMsgErrorReadingDistanceMatrix);
                E.detail("Mantel matrix " + std::string(which) + ", distance #" + num(count + 1) +
                         " \"" + escaped_text(token) + "\" is no number");
                return false;
            }
            if (count < matrixSize) rowValues.push_back(value);
            ++count;
        }
        if (!layouts.add(r, count)) {
            const std::string where = "\tMantel matrix " + std::string(which) + ", line " +
                                      num(lineNumber) + ": " + layouts.refusal(r, count);
            if (count < layouts.expected(r)) {
                note(where + ".");
                note("\tUnable to read distance #" + num(count + 1) + " on line " +
                     num(lineNumber) + ". Aborting reading distance matrix.");
            } else {
                note(where + ". Aborting reading distance matrix.");
            }
            E.error(ERROR, kMatrixCtx, kMsgErrorReadingDistanceMatrix);
            E.detail("Mantel matrix " + std::string(which) + ", " + layouts.refusal(r, count));
            return false;
        }
        const bool square = matrixSize > 1 && layouts.open() == MatrixRowLayouts::kSquare;
        try {
            for (int c = 0; c <= r; ++c) {
                const double value = rowValues[static_cast<std::size_t>(c)];
                const double mirror =
                    square && c < r
                        ? upper[static_cast<std::size_t>(c)][static_cast<std::size_t>(r - c - 1)]
                        : value;
                if (mirror != value) {
                    const std::string cells = "row " + num(c + 1) + ", column " + num(r + 1) +
                                              " is " + number_text(mirror) + " (line " +
                                              num(rowLines[static_cast<std::size_t>(c)]) +
                                              "), but row " + num(r + 1) + ", column " +
                                              num(c + 1) + " is " + number_text(value);
                    note("\tMantel matrix " + std::string(which) + ", line " + num(lineNumber) +
                         ": the square matrix is not symmetric: " + cells +
                         ". Aborting reading distance matrix.");
                    E.error(ERROR, kMatrixCtx, kMsgErrorReadingDistanceMatrix);
                    E.detail("Mantel matrix " + std::string(which) +
                             ", the square matrix is not symmetric: " + cells + " (line " +
                             num(lineNumber) + ")");
                    return false;
                }
                values.push_back(value);
            }
            if (square) {
                upper.emplace_back(rowValues.begin() + r + 1, rowValues.end());
                rowLines.push_back(lineNumber);
            }
        } catch (const std::bad_alloc&) {
            E.error(MEMORY, kMatrixCtx, kMsgNotEnoughMemory);  // raises while a log is open
            return false;
        }
        ++rowsRead;
        ++r;
        lastRowLine = lineNumber;
    }
    if (endLine != 0) return refuse_missing_brace(which, endLine, lineNumber);
    // The end of the file cuts an inline block before its last row: its
    // brace is missing, as where a heading cuts it.
    if (rowsRead < matrixSize && !closed && !external)
        return refuse_missing_brace(which, 0, static_cast<int>(read_at_last_text_line()));
    if (rowsRead < matrixSize) {
        // Named at the last row, not at the blank lines or the brace after it.
        read_at_line(lastRowLine);
        note("\tInvalid dimension for distance matrix: " + num(matrixSize) +
             " rows were expected, but only " + num(rowsRead) +
             " were found. Aborting reading project.");
        E.error(ERROR, kMatrixCtx, kMsgErrorReadingDistanceMatrix);
        E.detail(short_matrix_words("Mantel matrix " + std::string(which), rowsRead, matrixSize));
        return false;
    }
    target.create(matrixSize);
    if (target.dim != matrixSize) return false;  // reported by the allocation
    std::size_t k = 0;
    for (int r = 0; r < matrixSize; ++r)
        for (int c = 0; c <= r; ++c) target.rows[r][c] = values[k++];

    while (!closed) {
        if (!next_line(in, row)) {
            if (external) return true;
            return refuse_missing_brace(which, 0, static_cast<int>(read_at_last_text_line()));
        }
        ++lineNumber;
        read_at_line(lineNumber, row);
        clearLineAfterPoundSign(row);
        lastLine = row;
        if (!external && ends_open_block(row, partMantel))
            return refuse_missing_brace(which, lineNumber, lineNumber);
        std::string text = row.str ? row.str : "";
        if (!cut_block_line(text, closed, "DistMatMantel", lineNumber, kMatrixCtx)) return false;
        // A row past MatrixSize would be dropped without a word.
        if (text.find_first_not_of(" \t\r") != std::string::npos) {
            note("\tMantel matrix " + std::string(which) + ", line " + num(lineNumber) +
                 ": a row past the " + num(matrixSize) +
                 " rows of MatrixSize. Aborting reading distance matrix.");
            E.error(ERROR, kMatrixCtx, kMsgErrorReadingDistanceMatrix);
            E.detail("Mantel matrix " + std::string(which) + ", line " + num(lineNumber) +
                     ": more rows than MatrixSize=" + num(matrixSize));
            return false;
        }
    }
    return !external || external_file_ends(in, lineNumber, "DistMatMantel", kMatrixCtx);
}
