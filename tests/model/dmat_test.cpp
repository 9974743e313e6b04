#include "model/dmat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/test_support.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/xml.h"

using test_support::LogCapture;

namespace {

std::vector<std::string> labels_of(const DistMat& m) {
    std::vector<std::string> v;
    for (int i = 0; i < m.num_labels; ++i) v.push_back(m.labels[i].str);
    return v;
}

std::string temp_file(const std::string& tag, const std::string& content) {
    return test_support::write_temp_file("dmat_" + tag, content);
}

}  // namespace

TEST(DistMat, ReadsLabelsAndTheLowerTriangle) {
    struct Case {
        const char* name;
        int position;  // 0 LINE, 1 COLUMN
        bool external;
        const char* input;
        int lines;  // line counter advance
        std::vector<std::string> labels;
        double v10, v20, v21, v11;
        const char* after;  // next line left in the stream ("" for none)
    };
    const Case cases[] = {
        {"brace line",
         0,
         false,
         "a b c\n0\n1 0\n2 3 0\n}\nrest\n",
         5,
         {"a", "b", "c"},
         1,
         2,
         3,
         0,
         "rest"},
        {"brace on last row",
         0,
         false,
         "a b c\n0\n1 0\n2 3 0 }\nrest\n",
         4,
         {"a", "b", "c"},
         1,
         2,
         3,
         0,
         "rest"},
        {"lines before brace",
         0,
         false,
         "a b c\n0\n1 0\n2 3 0\n\n# note 9 9\n }\nrest\n",
         7,
         {"a", "b", "c"},
         1,
         2,
         3,
         0,
         "rest"},
        {"external", 0, true, "a b c\n0\n1 0\n2 3 0", 4, {"a", "b", "c"}, 1, 2, 3, 0, ""},
        {"diagonal left out",
         0,
         true,
         "a b c\n\t 0\n1\n0.5 1e-3",
         4,
         {"a", "b", "c"},
         1,
         0.5,
         0.001,
         0,
         ""},
        {"comments",
         0,
         true,
         "a b c # labels\n0\n1 0 # c\n2 3 0\n",
         4,
         {"a", "b", "c"},
         1,
         2,
         3,
         0,
         ""},
        {"columns", 1, true, "x 0\ny 1 0\nz 2 3 0\n", 3, {"x", "y", "z"}, 1, 2, 3, 0, ""},
        // Every row without its diagonal, the first then bare.
        {"columns without the diagonal",
         1,
         true,
         "x\ny 1\nz 2 3\n",
         3,
         {"x", "y", "z"},
         1,
         2,
         3,
         0,
         ""},
        // A symmetric square matrix gives its lower triangle.
        {"full square",
         0,
         false,
         "a b c\n0 1 2\n1 0 3\n2 3 0\n}\n",
         5,
         {"a", "b", "c"},
         1,
         2,
         3,
         0,
         ""},
        {"full square, labelled rows",
         1,
         true,
         "x 0 1 2\ny 1 0 3\nz 2 3 0",
         3,
         {"x", "y", "z"},
         1,
         2,
         3,
         0,
         ""},
        // A byte 0xff is part of a label, never its end.
        {"byte 0xff",
         0,
         true,
         "a\xff"
         "b c\xff d\n0\n1 0\n2 3 0",
         4,
         {"a\xff"
          "b",
          "c\xff", "d"},
         1,
         2,
         3,
         0,
         ""},
    };
    for (const Case& c : cases) {
        LogCapture log;
        DistMat m;
        ASSERT_EQ(m.initializeMatrixAndArrays(3), 1);
        m.label_position = c.position;
        std::istringstream in(c.input);
        int line = 20;
        EXPECT_TRUE(m.ReadDistanceMatrix(in, c.external, line)) << c.name << "\n" << log.text();
        EXPECT_EQ(line, 20 + c.lines) << c.name;
        EXPECT_EQ(labels_of(m), c.labels) << c.name;
        EXPECT_DOUBLE_EQ(m(1, 0), c.v10) << c.name;
        EXPECT_DOUBLE_EQ(m(0, 2), c.v20) << c.name;
        EXPECT_DOUBLE_EQ(m(2, 1), c.v21) << c.name;
        EXPECT_DOUBLE_EQ(m(1, 1), c.v11) << c.name;
        EXPECT_DOUBLE_EQ(m(0, 0), 0.0) << c.name;
        EXPECT_FALSE(log.has_report()) << c.name << "\n" << log.text();
        std::string next;
        std::getline(in, next);
        EXPECT_EQ(next, c.after) << c.name;
    }
}

TEST(DistMat, ReadFailuresAndWarnings) {
    struct Case {
        const char* name;
        int position;
        const char* input;
        bool result;
        const char* kind;
        int message;
        const char* note;
    };
    const Case cases[] = {
        {"trailing blank", 0, "a b c\n0\n1 \n2 3 0\n}\n", false, "ERROR", 13,
         "\tUnable to read distance #2 on line 3. Aborting reading distance matrix.\n"},
        {"missing distance", 0, "a b c\n0\n1 0\n2\n}\n", false, "ERROR", 13,
         "\tUnable to read distance #2 on line 4. Aborting reading distance matrix.\n"},
        {"comma", 0, "a b c\n0\n1,5 0\n2 3 0\n}\n", false, "ERROR", 13,
         "\tBad value (\"1,5\") for distance #1 on line 3. Aborting reading distance matrix.\n"},
        {"not a number", 0, "a b c\n0\nnan 0\n2 3 0\n}\n", false, "ERROR", 13,
         "\tBad value (\"nan\") for distance #1 on line 3."},
        {"infinite", 0, "a b c\n0\n1 0\n-inf 3 0\n}\n", false, "ERROR", 13,
         "\tBad value (\"-inf\") for distance #1 on line 4."},
        // Decimal notation only: strtod would read these as 16, 16 and 1.
        {"hexadecimal", 0, "a b c\n0\n0x10 0\n2 3 0\n}\n", false, "ERROR", 13,
         "\tBad value (\"0x10\") for distance #1 on line 3."},
        {"hexadecimal with a binary exponent", 0, "a b c\n0\n1 0\n2 0x1p4 0\n}\n", false, "ERROR",
         13, "\tBad value (\"0x1p4\") for distance #2 on line 4."},
        {"capital hexadecimal", 1, "x 0\ny 0X1 0\nz 2 3 0\n}\n", false, "ERROR", 13,
         "\tBad value (\"0X1\") for distance #1 on line 2."},
        {"missing labels", 0, "a b\n0\n1 0\n2 3 0\n}\n", false, "ERROR", 12,
         "\tMissing labels on line 1. Only 2 labels were found while 3 were expected. Last "
         "correctly read label was \"b\". Aborting reading Distance Matrix\n"},
        {"brace in labels", 0, "a b c }\n", false, "ERROR", 12,
         "\tUnexpected closing brace found on line 1. Aborting reading distance matrix.\n"},
        // Blank and comment lines are passed over, but counted.
        // The brace ends the block: the rows after it would be read as no
        // part of it.
        {"brace on first row", 0, "a b c\n0 }\n1 0\n2 3 0\n", false, "ERROR", 13,
         "\tInvalid dimension for distance matrix: 3 rows were expected, but only 1 were found. "
         "Aborting reading project.\n"},
        {"brace alone before the last row", 1, "x 0\ny 2 0\n}\n", false, "ERROR", 13,
         "\tInvalid dimension for distance matrix: 3 rows were expected, but only 2 were found. "
         "Aborting reading project.\n"},
        {"too few rows", 0, "a b c\n0\n1 0\n}\n", false, "ERROR", 13,
         "\tInvalid dimension for distance matrix: 3 rows were expected, but only 2 were found. "
         "Aborting reading project.\n"},
        // Inline, rows cut by the end of the input leave the block without
        // its brace.
        {"rows cut by the end", 0, "a b c\n0\n1 0\n", false, "ERROR", 21,
         "\tNo closing brace in Matrix Data \"dm\"definition. Aborting reading project.\n"},
        {"label line cut by the end", 0, "", false, "ERROR", 21,
         "\tNo closing brace in Matrix Data \"dm\"definition. Aborting reading project.\n"},
        {"no closing brace", 0, "a b c\n0\n1 0\n2 3 0\n\n[samples]\n}\n", false, "ERROR", 21,
         "\tNo closing brace in Matrix Data \"dm\"definition. Aborting reading project.\n"},
        // Was dropped, the rows before it taken in another layout.
        {"a row past MatrixSize", 0, "a b c\n0\n1 0\n2 3 0\n 9 9 }\n", false, "ERROR", 13,
         "\tDistance matrix \"dm\", line 5: a row past the 3 rows of MatrixSize. Aborting reading "
         "distance matrix.\n"},
        // The labels say which haplotype each row is: a surplus one is no
        // label to drop, wherever it stands on the line.
        {"surplus labels", 0, "a b c d\n0\n1 0\n2 3 0\n}\n", false, "ERROR", 15,
         "\tMore labels than anticipated (3) are declared on line 1. Aborting reading Distance "
         "Matrix\n"},
        {"surplus label after two blanks", 0, "a b c  d\n0\n1 0\n2 3 0\n}\n", false, "ERROR", 15,
         "\tMore labels than anticipated (3) are declared on line 1."},
        // A row's count of values must fit the way the rows before it are
        // written: the values never slide to other pairs.
        {"surplus distances", 0, "a b c\n0\n1 0 7\n2 3 0\n}\n", false, "ERROR", 13,
         "\tDistance matrix \"dm\", line 3: row 2 holds 3 distances, where 2 are expected in a "
         "lower triangle with its diagonal. Aborting reading distance matrix.\n"},
        {"five values in the first row", 0, "a b c\n0 1 2 3 4\n1 0\n2 3 0\n}\n", false, "ERROR", 13,
         "\tDistance matrix \"dm\", line 2: row 1 holds 5 distances, where 1 is expected in a "
         "lower triangle with its diagonal. Aborting reading distance matrix.\n"},
        {"last row short", 1, "x 0\ny 1 0\nz 2 0\n}\n", false, "ERROR", 13,
         "\tDistance matrix \"dm\", line 3: row 3 holds 2 distances, where 3 are expected in a "
         "lower triangle with its diagonal.\n"
         "\tUnable to read distance #3 on line 3. Aborting reading distance matrix.\n"},
        {"diagonal left out of one row only", 0, "a b c\n0\n1\n2 3 0\n}\n", false, "ERROR", 13,
         "\tDistance matrix \"dm\", line 4: row 3 holds 3 distances, where 2 are expected in a "
         "lower triangle without its diagonal, as the rows before it are written. Aborting "
         "reading distance matrix.\n"},
        {"square rows, then a short one", 0, "a b c\n0 1 2\n1 0\n2 3 0\n}\n", false, "ERROR", 13,
         "\tDistance matrix \"dm\", line 3: row 2 holds 2 distances, where 3 are expected in a "
         "full square matrix, as the rows before it are written.\n"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        DistMat m;
        ASSERT_EQ(m.initializeMatrixAndArrays(3), 1);
        m.name = "dm";
        m.label_position = c.position;
        std::istringstream in(c.input);
        int line = 0;
        EXPECT_EQ(m.ReadDistanceMatrix(in, false, line), c.result) << c.name;
        EXPECT_TRUE(log.reported(c.kind, c.message)) << c.name << "\n" << log.text();
        EXPECT_TRUE(log.has(c.note)) << c.name << "\n" << log.text();
    }
}

// A matrix no distance can give is read whole, its values as written, and
// refused with an ERROR naming the first fault and its line; the matrix
// keeps why, so that its users leave its distances alone.
TEST(DistMat, ImpossibleMatricesAreReadAndRefused) {
    struct Case {
        const char* name;
        int position;
        const char* input;
        int message;       // ERROR expected; 0 for none
        const char* note;  // the log line
        const char* why;   // what the matrix keeps
        double v10, v00;
    };
    const Case cases[] = {
        {"negative distance", 0, "a b c\n0\n-0.5 0\n2 3 0\n}\n", kMsgMatrixNegativeDistance,
         "\tDistance matrix \"dm\", line 3: the distance between \"b\" and \"a\" is negative "
         "(-0.5). Its distances are not used.\n",
         "the distance between \"b\" and \"a\" is negative (-0.5)", -0.5, 0},
        {"diagonal not 0", 1, "x 5\ny 1 0\nz 2 3 0\n}\n", kMsgMatrixDiagonalNotZero,
         "\tDistance matrix \"dm\", line 1: the distance of \"x\" to itself is 5, not 0.",
         "the distance of \"x\" to itself is 5, not 0", 1, 5},
        {"label twice on the label line", 0, "a b a\n0\n1 0\n2 3 0\n}\n", kMsgMatrixLabelTwice,
         "\tDistance matrix \"dm\", line 1: the label \"a\" is given twice (labels 1 and 3).",
         "the label \"a\" is given twice (labels 1 and 3)", 1, 0},
        {"label twice at the rows", 1, "x 0\ny 1 0\n\ny 2 3 0\n}\n", kMsgMatrixLabelTwice,
         "\tDistance matrix \"dm\", line 4: the label \"y\" is given twice (labels 2 and 3).",
         "the label \"y\" is given twice (labels 2 and 3)", 1, 0},
        // Only the first fault is named.
        {"negative, then a diagonal", 0, "a b c\n0\n1 0\n-2 3 4\n}\n", kMsgMatrixNegativeDistance,
         "line 4: the distance between \"c\" and \"a\" is negative",
         "the distance between \"c\" and \"a\" is negative (-2)", 1, 0},
        {"minus zero is zero", 0, "a b c\n-0\n1 -0\n2 3 0\n}\n", 0, "", "", 1, 0},
        {"square, not symmetric", 0, "a b c\n0 1 2\n1 0 3\n2 4 0\n}\n", kMsgMatrixNotSymmetric,
         "\tDistance matrix \"dm\", line 4: the square matrix is not symmetric: the distance "
         "from \"b\" to \"c\" is 3 (line 3), from \"c\" to \"b\" 4. Its distances are not used.\n",
         "the square matrix is not symmetric: the distance from \"b\" to \"c\" is 3 (line 3), "
         "from \"c\" to \"b\" 4",
         1, 0},
    };
    for (const Case& c : cases) {
        LogCapture log;
        DistMat m;
        ASSERT_EQ(m.initializeMatrixAndArrays(3), 1);
        m.name = "dm";
        m.label_position = c.position;
        std::istringstream in(c.input);
        int line = 0;
        EXPECT_TRUE(m.ReadDistanceMatrix(in, false, line)) << c.name << "\n" << log.text();
        EXPECT_EQ(m.refusal, c.why) << c.name;
        EXPECT_DOUBLE_EQ(m(1, 0), c.v10) << c.name;
        EXPECT_DOUBLE_EQ(m(0, 0), c.v00) << c.name;
        if (c.message == 0) {
            EXPECT_FALSE(log.has_report()) << c.name << "\n" << log.text();
            continue;
        }
        EXPECT_TRUE(log.reported("ERROR", c.message)) << c.name << "\n" << log.text();
        EXPECT_EQ(LogCapture::count_in(log.text(), "#[ERROR"), 1) << c.name << "\n" << log.text();
        EXPECT_TRUE(log.has(c.note)) << c.name << "\n" << log.text();
        // A copy is refused as well; a matrix sized anew is not.
        EXPECT_EQ(DistMat(m).refusal, c.why) << c.name;
        ASSERT_EQ(m.initializeMatrixAndArrays(3), 1);
        EXPECT_EQ(m.refusal, "") << c.name;
    }
}

TEST(DistMat, SizesAreCheckedBeforeAllocation) {
    LogCapture log;
    DistMat m;
    ASSERT_EQ(m.initializeMatrixAndArrays(2), 1);
    m.labels[0] = "keep";
    EXPECT_EQ(m.initializeMatrixAndArrays(DistMat::max_dimension() + 1), 0);
    EXPECT_TRUE(log.reported("ERROR", 15));
    EXPECT_EQ(m.dim, 0);
    EXPECT_EQ(m.num_labels, 0);
    EXPECT_EQ(m.labels, nullptr);
    EXPECT_EQ(m.initializeMatrixAndArrays(-1), 0);
    // An unsized matrix does not read into storage it does not have.
    log.clear();
    std::istringstream in("a\n0\n");
    int line = 0;
    m.num_labels = 1;
    EXPECT_FALSE(m.ReadDistanceMatrix(in, true, line));
    EXPECT_TRUE(log.reported("ERROR", 13));

    // A dimension of 0 still consumes the label line.
    DistMat empty;
    ASSERT_EQ(empty.initializeMatrixAndArrays(0), 1);
    std::istringstream none("labels\n}\n");
    line = 0;
    EXPECT_TRUE(empty.ReadDistanceMatrix(none, false, line));
    EXPECT_EQ(line, 2);
}

// A block too short for its size is read without the storage of that size
// (which a claim alone must not allocate) and refused where its rows fall
// short, as a block that could be held is; the matrix stays unsized.
TEST(DistMat, BlockTooShortForItsSizeIsReadWithoutItsStorage) {
    // The largest size: 8 GiB of distances on 64-bit systems, were they
    // allocated.
    const int huge = DistMat::max_dimension();
    struct Case {
        int position;
        const char* input;  // an external file, cut after its second row or sooner
        int lines;          // read, blank lines counted
        const char* note;   // "@" stands for the size
    };
    const Case cases[] = {
        {1, "a 0\nb 1 0\n\n", 3,
         "\tInvalid dimension for distance matrix: @ rows were expected, but only 2 were found."},
        {1, "a 0\nb 1 0", 2,
         "\tInvalid dimension for distance matrix: @ rows were expected, but only 2 were found."},
        // The first fault met is named, as ReadDistanceMatrix names it.
        {1, "a 0\nb 1,5 0\n", 2, "\tBad value (\"1,5\") for distance #1 on line 2."},
        {0, "a b\n", 1, "\tMissing labels on line 1. Only 2 labels were found while @ were"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        DistMat m;
        m.name = "dm";
        m.label_position = c.position;
        std::istringstream in(c.input);
        int line = 0;
        EXPECT_FALSE(m.refuse_unheld_block(in, true, line, huge)) << c.input;
        EXPECT_EQ(line, c.lines) << c.input;
        std::string note = c.note;
        if (note.find('@') != std::string::npos)
            note.replace(note.find('@'), 1, std::to_string(huge));
        EXPECT_TRUE(log.has(note)) << c.input << "\n" << log.text();
        EXPECT_EQ(LogCapture::count_in(log.text(), "#[ERROR"), 1) << log.text();
        EXPECT_EQ(m.dim, 0);
        EXPECT_EQ(m.rows, nullptr);
        EXPECT_EQ(m.num_labels, 0);
        EXPECT_EQ(m.labels, nullptr);
    }
}

TEST(DistMat, WriterOutputReadsBack) {
    xmlOutput = false;
    DistMat m;
    ASSERT_EQ(m.initializeMatrixAndArrays(3), 1);
    m.name = "hd";
    const char* labels[] = {"H1", "H2", "H3"};
    for (int i = 0; i < 3; ++i) m.labels[i] = labels[i];
    m(1, 0) = 1.5;
    m(2, 0) = 2.25;
    m(2, 1) = 0.125;
    std::ostringstream out;
    out << m;
    const std::string text = out.str();
    const std::string head =
        "\t[[DistanceMatrix]]\n\n\t\tMatrixName= \"hd\"\n\t\tMatrixSize= 3\n"
        "\t\tLabelPosition=LINE\n\t\tMatrixData={\n\nH1 H2 H3 \n";
    ASSERT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(head.size()),
              "   0.00000\n   1.50000   0.00000\n   2.25000   0.12500   0.00000\n\t\t}\n");

    // The data lines after the empty line that follows "MatrixData={".
    std::istringstream back(text.substr(text.find("={\n\n") + 4));
    DistMat again;
    ASSERT_EQ(again.initializeMatrixAndArrays(3), 1);
    int line = 0;
    ASSERT_TRUE(again.ReadDistanceMatrix(back, false, line));
    EXPECT_EQ(labels_of(again), labels_of(m));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j) EXPECT_DOUBLE_EQ(again(i, j), m(i, j));

    DistMat unsized;
    std::ostringstream nothing;
    nothing << unsized;
    EXPECT_EQ(nothing.str(), "");

    m.conventional = 1;
    std::ostringstream conv;
    conv << m;
    EXPECT_NE(conv.str().find("H1 H2 H3 \n\nConventional FST Matrix: Dij=1 if i!=j and O else:\n\n"
                              "\n\t\t}\n"),
              std::string::npos)
        << conv.str();
}

TEST(DistMat, WriterXmlFormAndMissingLabels) {
    LogCapture log;
    xmlOutput = true;
    DistMat m(2);  // sized values, but no label array
    m.num_labels = 2;
    m.name = "x";
    m(1, 0) = 0.5;
    std::ostringstream out;
    out << m;
    xmlOutput = false;
    const std::string expected =
        std::string(
            "\t[[DistanceMatrix]]\n\n\t\tMatrixName= \"x\"\n\t\tMatrixSize= 2\n"
            "\t\tLabelPosition=LINE\n\t\tMatrixData={\n\n\n") +
        "</data> <hapDistMatrix time=\"" + TXmlTag::time.str + "\">\n\n" +
        "   0.00000\n   0.50000   0.00000" + "</hapDistMatrix> <data>\n\n" + "\n\t\t}\n";
    EXPECT_EQ(out.str(), expected);
    EXPECT_TRUE(log.has("from function \"operator <<(ostream& os, DistMat& DM)\" : " +
                        std::string(E.messages[11].str)))
        << log.text();
    EXPECT_TRUE(log.reported("INFO", 11));
}

// Labels that other code put in place (the fields are public) are copied
// and read into like the matrix's own.
TEST(DistMat, LabelsPutInPlaceByOtherCode) {
    DistMat m(2);
    m.num_labels = 2;
    m.labels = new my_string[2];
    m.labels[0] = "x";
    m.labels[1] = "y";
    DistMat copy;
    copy = m;
    EXPECT_EQ(labels_of(copy), (std::vector<std::string>{"x", "y"}));
    std::istringstream in("p q\n0\n1 0\n");
    int line = 0;
    LogCapture log;
    EXPECT_TRUE(m.ReadDistanceMatrix(in, true, line)) << log.text();
    EXPECT_EQ(labels_of(m), (std::vector<std::string>{"p", "q"}));
    EXPECT_DOUBLE_EQ(m(1, 0), 1.0);
}

TEST(DistMat, ExternalNamesJoinTheProjectFolder) {
    LogCapture log;
    settings run;
    run.ProjectDir = "/proj/dir/";
    DistMat m;
    m.profile.aux = &run;
    EXPECT_STREQ(m.build_ext_name("d.txt").str, "/proj/dir/d.txt");
    EXPECT_STREQ(m.build_ext_name("sub/d.txt").str, "sub/d.txt");
    EXPECT_STREQ(m.build_ext_name("c:\\d.txt").str, "c:\\d.txt");
    char buf[8];
    EXPECT_FALSE(m.build_ext_name(buf, sizeof buf, "d.txt"));
    EXPECT_STREQ(buf, "/proj/d");
    char room[32];
    EXPECT_TRUE(m.build_ext_name(room, sizeof room, "d.txt"));
    EXPECT_STREQ(room, "/proj/dir/d.txt");
    EXPECT_FALSE(log.has("Pointer"));
    m.profile.aux = nullptr;
    EXPECT_STREQ(m.build_ext_name("d.txt").str, "d.txt");
    EXPECT_TRUE(log.has("Pointer to project dir is not initialized. ERROR\n"));
}

TEST(DistMat, CopyGivesExplicitValues) {
    DistMat src;
    ASSERT_EQ(src.initializeMatrixAndArrays(2), 1);
    src.labels[0] = "a";
    src.labels[1] = "b";
    src.name = "s";
    src.label_position = 1;
    src.conventional = 1;
    src.diag_value = 0.0;
    src.off_diag_value = 1.0;
    DistMat copy;
    copy.diag_value = 7.0;
    copy = src;
    EXPECT_EQ(copy.conventional, 0);
    EXPECT_EQ(copy.dim, 2);
    EXPECT_DOUBLE_EQ(copy.rows[1][0], 1.0);
    EXPECT_DOUBLE_EQ(copy.rows[1][1], 0.0);
    EXPECT_DOUBLE_EQ(copy.diag_value, 7.0);
    EXPECT_EQ(labels_of(copy), (std::vector<std::string>{"a", "b"}));
    EXPECT_NE(copy.labels, src.labels);
    EXPECT_EQ(copy.label_position, 1);
    EXPECT_STREQ(copy.name.str, "s");
    copy = copy;
    EXPECT_EQ(labels_of(copy), (std::vector<std::string>{"a", "b"}));

    copy.reset();
    EXPECT_EQ(copy.num_labels, 0);
    EXPECT_EQ(copy.labels, nullptr);
    EXPECT_EQ(copy.name.length, 0);
    EXPECT_DOUBLE_EQ(copy.rows[1][0], 0.0);
}

TEST(DistMat, OlderKeywordFormat) {
    std::string ext = temp_file("ext", "a b c\n0\n1 0\n2 3 0\n");
    struct Case {
        const char* name;
        std::string section;
        int result;
        int message;  // reported index, -1 for none
        double v21;
    };
    const Case cases[] = {
        {"inline", "MatrixName = \"m\"\nMatrixSize = 3\nMatrixData = {\na b c\n0\n1 0\n2 3 0\n}\n",
         1, -1, 3},
        {"columns",
         "MatrixSize = 3\nLabelPosition = COLUMN\nMatrixData = {\na 0\nb 1 0\nc 2 3 0\n}\n", 1, -1,
         3},
        {"extern", "MatrixSize = 3\nMatrixData = EXTERN \"" + ext + "\"\n", 1, -1, 3},
        {"extern without file", "MatrixSize = 3\nMatrixData = EXTERN\n", 0, 20, 0},
        {"other word", "MatrixSize = 3\nMatrixData = INLINE \"x\"\n", 0, 19, 0},
        {"no size", "MatrixData = {\n}\n", 0, 14, 0},
        {"negative size", "MatrixSize = -2\n", 0, 15, 0},
        {"huge size", "MatrixSize = 2000000000\n", 0, 15, 0},
        {"bad position", "LabelPosition = ROW\n", 0, 16, 0},
        {"brace on last label", "MatrixSize = 3\nHaplLabels = { a b c}\n", 0, 11, 0},
        {"unknown key", "Title = \"t\"\n", 0, 22, 0},
    };
    for (const Case& c : cases) {
        LogCapture log;
        std::string file = temp_file("old", c.section);
        std::ifstream in(file);
        DistMat m;
        EXPECT_EQ(m.get_settings(in), c.result) << c.name << "\n" << log.text();
        if (c.message >= 0) {
            EXPECT_TRUE(log.has(std::string(" : ") + E.messages[c.message].str))
                << c.name << log.text();
        } else {
            EXPECT_FALSE(log.has_report()) << c.name << "\n" << log.text();
            EXPECT_EQ(labels_of(m), (std::vector<std::string>{"a", "b", "c"})) << c.name;
            EXPECT_DOUBLE_EQ(m(2, 1), c.v21) << c.name;
            EXPECT_DOUBLE_EQ(m(1, 0), 1.0) << c.name;
        }
        std::remove(file.c_str());
    }

    // A row that ends before its diagonal stands for the width of a column
    // block; the rows continue in the next block from its first column.
    {
        LogCapture log;
        std::string file =
            temp_file("blocks",
                      "MatrixSize = 4\nMatrixData = {\na b c d\n0\n1 0\n2 3\n4 5\n0\n6 0\n}\n"
                      "HaplLabels = { p q r s }\n");
        std::ifstream in(file);
        DistMat m;
        EXPECT_EQ(m.get_settings(in), 1) << log.text();
        const double want[4][4] = {{0}, {1, 0}, {2, 3, 0}, {4, 5, 6, 0}};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j <= i; ++j) EXPECT_DOUBLE_EQ(m(i, j), want[i][j]) << i << "," << j;
        EXPECT_EQ(labels_of(m), (std::vector<std::string>{"p", "q", "r", "s"}));
        std::remove(file.c_str());
    }
    // A new size keeps labels read before only when they still fit it.
    for (int size : {2, 3}) {
        LogCapture log;
        std::string file = temp_file(
            "resize",
            "MatrixSize = 2\nHaplLabels = { p q }\nMatrixSize = " + std::to_string(size) + "\n");
        std::ifstream in(file);
        DistMat m;
        EXPECT_EQ(m.get_settings(in), 1) << log.text();
        EXPECT_EQ(m.num_labels, size);
        EXPECT_EQ(m.dim, size);
        if (size == 2) {
            EXPECT_EQ(labels_of(m), (std::vector<std::string>{"p", "q"}));
        } else {
            EXPECT_EQ(m.labels, nullptr);
        }
        std::remove(file.c_str());
    }

    // Failures of the block reader, with the row and column they name.
    struct Failure {
        const char* data;  // after "MatrixSize = 3\nMatrixData = {\n"
        const char* context;
    };
    const Failure failures[] = {
        {"a b c\n0\n1 0\n2\n}\n",
         "DistMat::read_MatrixData()->Line 2 contains more than 2 distances."},
        {"a b c\n0\nx 0\n2 3 0\n}\n", "DistMat::read_MatrixData()->line 2, column 1"},
        {"a b c\n0\n1.0e39 0\n2 3 0\n}\n", "DistMat::read_MatrixData() (line 2, column 1)"},
        {"a b\n0\n1 0\n2 3 0\n}\n", "DistMat::read_MatrixData()"},
        {"a b c\n0\n1 0", "DistMat::read_MatrixData()"},
    };
    for (const Failure& f : failures) {
        LogCapture log;
        std::string file =
            temp_file("fail", std::string("MatrixSize = 3\nMatrixData = {\n") + f.data);
        std::ifstream in(file);
        DistMat m;
        EXPECT_EQ(m.get_settings(in), 0) << f.data;
        EXPECT_TRUE(log.has(std::string("from function \"") + f.context + "\" : "))
            << f.data << "\n"
            << log.text();
        EXPECT_TRUE(log.reported("ERROR", 21)) << f.data << "\n" << log.text();
        std::remove(file.c_str());
    }

    std::string named = temp_file("name", "MatrixName = \"m\"\nMatrixData = EXTERN \"d.txt\"\n");
    std::ifstream in(named);
    DistMat m;
    m.get_mat_name(in);
    EXPECT_STREQ(m.name.str, "d.txt");
    std::remove(named.c_str());
    std::remove(ext.c_str());
}

// Labels a b c d of which a and c are copies of one sequence (row 0), b and
// d of another (row 1), the two at distance 2.5; the rows' own diagonal
// holds -0, as a corrected distance of identical sequences does:
//        a    b    c    d
//   a    0
//   b  2.5    0
//   c   -0  2.5    0
//   d  2.5   -0  2.5    0
// Every label reads its row, and is at +0 from itself; the copy, the
// expanded form and the printout are those of the one-row-per-label matrix.
TEST(DistMat, LabelsSharingRowsReadAsOneRowPerLabel) {
    DistMat m;
    ASSERT_EQ(m.initializeMatrixAndArrays(2), 1);
    m(0, 0) = m(1, 1) = -0.0;
    m(1, 0) = 2.5;
    m.share_rows({0, 1, 0, 1});
    EXPECT_EQ(m.num_labels, 4);
    EXPECT_EQ(m.dim, 2);
    EXPECT_EQ(m.row_slots(), 2);
    EXPECT_EQ(m.row_of(2), 0);
    EXPECT_EQ(m.row_of(7), 7);  // no label: itself, for the bounds checks
    const double want[4][4] = {
        {0, 2.5, -0.0, 2.5}, {2.5, 0, 2.5, -0.0}, {-0.0, 2.5, 0, 2.5}, {2.5, -0.0, 2.5, 0}};
    DistMat plain;
    ASSERT_EQ(plain.initializeMatrixAndArrays(4), 1);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j <= i; ++j) plain(i, j) = want[i][j];
    const DistMat copy(m);
    const DistMat full = m.expanded();
    EXPECT_TRUE(full.label_rows.empty());
    EXPECT_EQ(full.dim, 4);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(m.label_distance(i, j), want[i][j]) << i << j;
            EXPECT_EQ(std::signbit(m.label_distance(i, j)), std::signbit(want[i][j])) << i << j;
            EXPECT_EQ(copy.label_distance(i, j), want[i][j]) << i << j;
            EXPECT_EQ(std::signbit(full(i, j)), std::signbit(want[i][j])) << i << j;
            EXPECT_EQ(full(i, j), want[i][j]) << i << j;
        }
    std::ostringstream shared, one;
    shared << m;
    one << plain;
    EXPECT_EQ(shared.str(), one.str());
    EXPECT_NE(one.str().find("-0.00000"), std::string::npos);

    // Without shared rows a label is its row; a reset forgets the sharing.
    EXPECT_EQ(plain.row_slots(), 4);
    EXPECT_EQ(plain.row_of(3), 3);
    m.reset();
    EXPECT_TRUE(m.label_rows.empty());
    EXPECT_EQ(m.row_of(2), 2);
}

// A table of alleles stands for the matrix: sizes 10, 12 and a missing one
// at a locus give (1, 0) = (12 - 10)^2 = 4 and 0 with the missing row; the
// table reads, copies, expands and prints as the stored triangle does, a
// row out of range is logged and answered with the diagonal value, and a
// reset forgets the table.
TEST(DistMat, AlleleTableReadsAsTheStoredMatrix) {
    LogCapture log;
    DistMat m;
    m.use_allele_table(std::make_shared<const AlleleTable>(AlleleTable::kSquaredSizes, 3, 1,
                                                           std::vector<std::int64_t>{10, 12, 0},
                                                           std::vector<char>{1, 1, 0}));
    EXPECT_EQ(m.dim, 0);
    EXPECT_EQ(m.num_labels, 3);
    EXPECT_EQ(m.row_slots(), 3);
    DistMat plain;
    ASSERT_EQ(plain.initializeMatrixAndArrays(3), 1);
    plain(1, 0) = 4;
    const DistMat copy(m);
    const DistMat full = m.expanded();
    EXPECT_FALSE(full.allele_table);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(m.label_distance(i, j), plain(i, j)) << i << j;
            EXPECT_EQ(copy.label_distance(i, j), plain(i, j)) << i << j;
            EXPECT_EQ(full(i, j), plain(i, j)) << i << j;
        }
    std::ostringstream table, stored;
    table << m;
    stored << plain;
    EXPECT_EQ(table.str(), stored.str());
    EXPECT_FALSE(log.has_report());
    EXPECT_EQ(m.table_distance(3, 0), m.diag_value);
    EXPECT_EQ(log.count("TriMat::operator()", "array out of bounds"), 1) << log.text();
    m.reset();
    EXPECT_FALSE(m.allele_table);
}
