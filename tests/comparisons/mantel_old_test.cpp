// The older keyword form of the Mantel section: matrices in column blocks,
// external matrix files, and what the reader refuses.
#include "comparisons/mantel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../support/test_support.h"
#include "core/settings.h"

using test_support::crlf;
using test_support::LogCapture;
using test_support::ScratchDir;

namespace {

// Five rows A..E. Y (custom), X1 and X2 as drawn:
//
//   Y    A  B  C  D  E     X1   A  B  C  D  E     X2   A    B    C  D  E
//   A    0                 A    0                 A    0
//   B    1  0              B   12  0              B    1.5  0
//   C    2  3  0           C   30 20  0           C   20    0.25 0
//   D    4  5  6  0        D   41 35 15  0        D    3    4    5  0
//   E    7  8  9 10  0     E   55 48 27 14  0     E    6    7    8  9  0
const double kY[5][5] = {{0}, {1, 0}, {2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 10, 0}};
// Values left out of a row are zero in C++, so the upper triangles here are zeros. They take no
// part in the tests, since expect_matrix reads only columns up to the row number.
const double kX1[5][5] = {{0}, {12, 0}, {30, 20, 0}, {41, 35, 15, 0}, {55, 48, 27, 14, 0}};
const double kX2[5][5] = {{0}, {1.5, 0}, {20, 0.25, 0}, {3, 4, 5, 0}, {6, 7, 8, 9, 0}};

// Y in two blocks: row D ends before its diagonal, so the first block is
// three columns wide and the second holds columns D and E of rows D and E.
// X1 in three blocks of widths 2, 1 and 2. X2 row by row.
const char* const kOlder =
    "MatrixSize = 5\n"
    "MatrixNumber=3\n"
    "YMatrix=Custom\n"
    "YMatrixLabels= \"A\" \"B\" \"C\" \"D\" \"E\"   # row labels\n"
    "DistMatMantel={\n"
    "  0\n"
    "  1 0\n"
    "  2 3 0\n"
    "  4 5 6\n"
    "  7 8 9\n"
    "# second block: columns D and E\n"
    "  0\n"
    "  10 0\n"
    "}\n"
    "DistMatMantel={\n"
    "0\n12 0\n30 20\n41 35\n55 48\n"
    "0\n15\n27\n"
    "0\n14 0}\n"
    "DistMatMantel={\n"
    "0\n1.5 0\n2e1 0.25 0  # twenty\n3 4 5 0\n6\t7 8 9 0\n"
    "}\n"
    "UsedYMatrixLabels={\"A\" \"C\"\n\"D\" E}\n";

// The same section as the line reader takes it.
const char* const kLineFormat =
    "MatrixSize=5\n"
    "MatrixNumber=3\n"
    "YMatrix=\"custom\"\n"
    "YMatrixLabels={\"A\" \"B\" \"C\" \"D\" \"E\"}\n"
    "DistMatMantel={\n0\n1 0\n2 3 0\n4 5 6 0\n7 8 9 10 0\n}\n"
    "DistMatMantel={\n0\n12 0\n30 20 0\n41 35 15 0\n55 48 27 14 0\n}\n"
    "DistMatMantel={\n0\n1.5 0\n20 0.25 0\n3 4 5 0\n6 7 8 9 0\n}\n"
    "UsedYMatrixLabels={\"A\" \"C\" \"D\" \"E\"}\n";

// Everything the section gives, one item per line.
std::string describe(const Mantel& m) {
    // Two readers agree when their strings are equal. Numbers are written with the stream's
    // default six significant digits, so finer differences would not show here; expect_matrix
    // makes the closer comparison.
    std::ostringstream o;
    o << "type " << m.yType << " number " << m.matrixNumber << " defined " << m.matricesDefined
      << " size " << m.matrixSize << "\nlabels";
    // The label pointer is tested on every turn, so a section without YMatrixLabels gives an empty
    // list instead of a null access.
    for (int i = 0; m.labels && i < m.matrixSize; ++i) o << " [" << m.labels[i] << "]";
    o << "\nused";
    for (int i = 0; i < m.usedLabels.count; ++i) o << " [" << m.usedLabels.data[i] << "]";
    const TriMat* matrices[] = {&m.Ycustom, &m.X1, &m.X2};
    // A matrix that was not given has dimension 0 and leaves just its heading, so its absence is
    // compared as well.
    for (const TriMat* t : matrices) {
        o << "\nmatrix " << t->dim << ":";
        for (int r = 0; r < t->dim; ++r)
            for (int c = 0; c <= r; ++c) o << " " << (*t)(r, c);
    }
    return o.str();
}

// The reader's result folder is a fresh scratch directory, so external files named without a
// folder are looked up there. The profile holds the address of run, a member of the same object,
// so a reader has to stay in place while m is used.
struct OlderReader {
    ScratchDir dir{"mantel_old"};
    settings run;
    Mantel m;
    OlderReader() {
        // The slash is part of the setting, as in the other value of ResultDir used below.
        run.ResultDir = (dir.path() + "/").c_str();
        m.profile.aux = &run;
    }
    // Returns what get_settings returns: 1 for an accepted section, 0 for a refused one.
    int read(const std::string& text) {
        std::istringstream in(text);
        return m.get_settings(in);
    }
};

// Taking the array by reference keeps both its sizes in the type. The ASSERT on the dimension
// leaves only this helper, not the calling test, but it does so before any element of a smaller
// matrix could be read.
void expect_matrix(const TriMat& t, const double (&want)[5][5], const char* name) {
    ASSERT_EQ(t.dim, 5) << name;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c <= r; ++c) EXPECT_DOUBLE_EQ(t(r, c), want[r][c]) << name << " " << r << c;
}

// One section in two notations goes through get_settings and NewOpenMantel, and both must end in
// the same state. The drawn matrices are checked first, so the two readers cannot pass by sharing
// a mistake.
TEST(MantelOlder, ColumnBlocksReadAsTheLineReaderReadsWholeRows) {
    LogCapture log;
    OlderReader older;
    ASSERT_EQ(older.read(kOlder), 1) << log.text();
    expect_matrix(older.m.Ycustom, kY, "Y");
    // Row E is pieced together from three blocks: 55 48 from the first, 27 from the second and 14
    // 0 from the third.
    expect_matrix(older.m.X1, kX1, "X1");
    // This matrix also covers an exponent (2e1 is 20), a tab between values and a remark after a
    // row.
    expect_matrix(older.m.X2, kX2, "X2");
    // The section says Custom, and the type is kept in lower case.
    EXPECT_STREQ(older.m.yType.str, "custom");

    Mantel current;
    settings run;
    ProfileSettings profile;
    profile.aux = &run;
    bool f[6] = {};
    int lineNumber = 0;
    my_string line;
    {
        // NewOpenMantel is given a file stream, so the text goes through a scratch file. The inner
        // block closes the stream before the directory object is destroyed, and current keeps what
        // it has read.
        ScratchDir dir{"mantel_line"};
        test_support::write_file(dir.file("s.vxp"), kLineFormat);
        std::ifstream in(dir.file("s.vxp"));
        ASSERT_EQ(current.NewOpenMantel(in, profile, lineNumber, line, f[0], f[1], f[2], f[3], f[4],
                                        f[5]),
                  1)
            << log.text();
    }
    const std::string expected = describe(current);
    EXPECT_EQ(describe(older.m), expected);

    // CR LF line ends, and the next section's bracket ends the items.
    OlderReader windows;
    std::istringstream in(crlf(kOlder) + "[[Structure]]\r\n");
    ASSERT_EQ(windows.m.get_settings(in), 1) << log.text();
    EXPECT_EQ(describe(windows.m), expected);
    // The bracket must still be unread, so that whoever reads the next section finds its heading
    // whole.
    EXPECT_EQ(in.peek(), '[');
    EXPECT_FALSE(log.has_report()) << log.text();
}

// MatrixNumber left out is the number of matrices given; a Y taken from FST
// counts as one.
TEST(MantelOlder, ExternalMatrixAndImpliedMatrixNumber) {
    LogCapture log;
    OlderReader r;
    // X1 in two blocks (widths 3 and 2), in a file of the result folder.
    test_support::write_file(r.dir.file("km.txt"),
                             "0\r\n12 0\r\n30 20 0\r\n41 35 15\r\n55 48 27\r\n0\r\n14 0\r\n");
    // Y from FST and one external matrix make two, which is the number expected below. No
    // YMatrixLabels are given, and the used labels stand without quotes; both are accepted.
    ASSERT_EQ(r.read("MatrixSize=5\nYMatrix=\"fst\"\nDistMatMantel= extern \"km.txt\"\n"
                     "UsedYMatrixLabels={A B C}\n"),
              1)
        << log.text();
    EXPECT_TRUE(log.reported("INFO", 17));
    EXPECT_EQ(r.m.matrixNumber, 2);
    EXPECT_EQ(r.m.matricesDefined, 2);
    expect_matrix(r.m.X1, kX1, "X1");
    // A Y taken from FST is not part of the section, so the custom matrix stays empty.
    EXPECT_EQ(r.m.Ycustom.dim, 0);
    EXPECT_EQ(r.m.usedLabels.count, 3);

    // A name with a folder is taken as it is.
    OlderReader elsewhere;
    // This folder does not exist, so putting it before the file name would make the read fail. The
    // keyword is in capitals here and in small letters above, and both are understood.
    elsewhere.run.ResultDir = "/nonexistent/";
    const std::string text =
        "MatrixSize=5\nYMatrix=fst\nDistMatMantel=EXTERN \"" + r.dir.file("km.txt") + "\"\n";
    EXPECT_EQ(elsewhere.read(text), 1) << log.text();
    expect_matrix(elsewhere.m.X1, kX1, "X1");
}

TEST(MantelOlder, RefusedSections) {
    // Each case is a section that must be refused, with the kind and number of the report it must
    // leave.
    struct Case {
        const char* what;
        std::string text;
        const char* kind;
        int message;
        const char* context;  // a report under this context, when given
    };
    // With Y from FST, one further matrix would complete this section, so a case built on head is
    // refused for the one thing it adds or lacks.
    const std::string head = "MatrixSize=3\nYMatrix=fst\n";
    const std::string labels = "YMatrixLabels={\"a\" \"b\" \"c\"}\n";
    const Case cases[] = {
        {"matrix that ends with the file", head + "DistMatMantel={\n0\n1 0\n", "ERROR", 13,
         "Mantel::read_MatrixData()->Line 2 contains more than 2 distances."},
        {"row that ends short of its diagonal", head + "DistMatMantel={\n0\n1 0\n2\n}\n", "ERROR",
         13, "Mantel::read_MatrixData()->Line 2 contains more than 2 distances."},
        {"row that runs on past its diagonal", head + "DistMatMantel={\n0\n1 0 2\n3 0\n}\n",
         "ERROR", 13, "Mantel::read_MatrixData()->Line 1 contains more than 1 distances."},
        {"negative value", head + "DistMatMantel={\n0\n-1 0\n2 3 0\n}\n", "ERROR", 13,
         "Mantel::read_MatrixData()->line 2, column 1"},
        {"value that is no number", head + "DistMatMantel={\n0\n1x 0\n2 3 0\n}\n", "ERROR", 13,
         "Mantel::read_MatrixData() (line 2, column 1)"},
        {"value beyond a double", head + "DistMatMantel={\n0\n1e999 0\n2 3 0\n}\n", "ERROR", 13,
         "Mantel::read_MatrixData() (line 2, column 1)"},
        {"matrix without its closing brace", head + "DistMatMantel={\n0\n1 0\n2 3 0\n", "ERROR", 12,
         "Mantel::read_id_content()"},
        {"unknown keyword", head + "Colour=2\n", "WARNING", 23,
         "Mantel::get_settings( ifstream& ifs)"},
        {"keyword of another section", head + "Title=\"x\"\n", "ERROR", 22,
         "Mantel::read_id_content()"},
        {"keyword without its value sign", head + "DistMatMantel", "WARNING", 23, nullptr},
        {"unknown Y type", "YMatrix=\"fsts\"\n", "ERROR", 59, nullptr},
        {"size 2", "MatrixSize=2\n", "ERROR", 15, nullptr},
        {"size beyond the limit", "MatrixSize=65536\n", "ERROR", 15, nullptr},
        {"size that is no integer", "MatrixSize=3.5\n", "ERROR", 14, nullptr},
        {"matrix number 4", "MatrixNumber=4\n", "ERROR", 199, nullptr},
        {"matrix number unreadable", "MatrixNumber=two\n", "ERROR", 198, nullptr},
        {"a label short", "MatrixSize=3\nYMatrixLabels={\"a\" \"b\"}\n", "ERROR", 11,
         "Mantel::read_MatrixData()"},
        {"a label too many", "MatrixSize=3\nYMatrixLabels= \"a\" \"b\" \"c\" \"d\"\n", "ERROR", 12,
         "Mantel::read_MatrixData()"},
        {"used labels without their brace", head + labels + "UsedYMatrixLabels=\"a\" \"b\"\n",
         "ERROR", 50, nullptr},
        {"used labels not closed", head + labels + "UsedYMatrixLabels={\"a\" \"b\" \"c\"\n",
         "ERROR", 12, nullptr},
        {"matrix before its size", "YMatrix=fst\nDistMatMantel={\n0\n}\n", "ERROR", 14, nullptr},
        {"word other than EXTERN", head + "DistMatMantel=INLINE\n", "ERROR", 19, nullptr},
        {"EXTERN without a file", head + "DistMatMantel=EXTERN\n", "ERROR", 20, nullptr},
        {"external file missing", head + "DistMatMantel=EXTERN \"none.txt\"\n", "ERROR", 18,
         nullptr},
        {"matrix opened by another character", head + "DistMatMantel=(0)\n", "ERROR", 21, nullptr},
        {"a fourth matrix",
         std::string("MatrixSize=3\nYMatrix=custom\n") +
             "DistMatMantel={0\n1 0\n2 3 0}\nDistMatMantel={0\n1 0\n2 3 0}\n"
             "DistMatMantel={0\n1 0\n2 3 0}\nDistMatMantel={0\n1 0\n2 3 0}\n",
         "ERROR", 186, "Mantel::read_id_content()"},
        {"fewer matrices than their number",
         "MatrixNumber=3\n" + head + "DistMatMantel={0\n1 0\n2 3 0}\n", "ERROR", 186,
         "Mantel::get_settings( ifstream& ifs)"},
        {"Y alone", head, "ERROR", 186, "Mantel::get_settings( ifstream& ifs)"},
        {"size given again after the matrix",
         head + "DistMatMantel={0\n1 0\n2 3 0}\nMatrixSize=4\n", "ERROR", 186,
         "Mantel::get_settings( ifstream& ifs)"},
    };
    LogCapture log;
    for (const Case& c : cases) {
        // The capture is shared by all cases, so without this a report left by an earlier case
        // could satisfy the check of a later one.
        log.clear();
        OlderReader r;
        // Even the cases that report only a WARNING, such as an unknown keyword, must give 0.
        EXPECT_EQ(r.read(c.text), 0) << c.what;
        EXPECT_TRUE(log.reported(c.kind, c.message)) << c.what << "\n" << log.text();
        if (c.context) {
            // The quotes around the context make the match cover the whole text, so a report whose
            // context merely starts the same way does not count.
            EXPECT_TRUE(log.has("\"" + std::string(c.context) + "\"")) << c.what << "\n"
                                                                       << log.text();
        }
    }
}

}  // namespace
