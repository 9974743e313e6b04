#include "comparisons/mantel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/test_support.h"
#include "core/messages.h"
#include "core/settings.h"

using test_support::LogCapture;
using test_support::ScratchDir;

namespace {

struct Flags {
    bool size = false, yMatrix = false, number = false, yLabels = false, dist = false, used = false;
};

// Reads a Mantel section (the lines after "[[Mantel]]") from a file.
struct Reader {
    ScratchDir dir{"mantel"};
    settings run;
    ProfileSettings profile;
    Flags flags;
    int lineNumber = 0;
    my_string line;

    Reader() {
        run.ComputeDistanceMatrixAMOVA = 0;
        run.ProjectDir = (dir.path() + "/").c_str();
        profile.aux = &run;
    }
    int read(Mantel& m, const std::string& section) {
        const std::string path = dir.file("section.vxp");
        test_support::write_file(path, section);
        std::ifstream in(path);
        const ReadPlace part("section \"[[Mantel]]\"");
        return m.NewOpenMantel(in, profile, lineNumber, line, flags.size, flags.yMatrix,
                               flags.number, flags.yLabels, flags.dist, flags.used);
    }
};

std::vector<std::string> texts(const my_string* a, int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(a[i].str);
    return v;
}

std::vector<std::string> used(const Mantel& m) {
    return texts(m.usedLabels.data, m.usedLabels.count);
}

const char* const kTwoMatrices =
    "MatrixSize=3\n"
    "MatrixNumber=2\n"
    "YMatrix=\"fst\"\n"
    "YMatrixLabels={\"A\" \"B\" \"C\"}\n"
    "DistMatMantel={\n"
    "0\n"
    "1 0\n"
    "2 3 0\n"
    "}\n"
    "UsedYMatrixLabels={\"A\" \"B\" \"C\"}\n";

}  // namespace

TEST(Mantel, ConstructionAndReset) {
    Mantel m;
    EXPECT_STREQ(m.yType.str, "fst");
    EXPECT_EQ(m.numYTypes, 6);
    EXPECT_EQ(texts(m.yTypes, m.numYTypes),
              (std::vector<std::string>{"fst", "log_fst", "slatkinlinearfst",
                                        "log_slatkinlinearfst", "nm", "custom"}));
    EXPECT_EQ(m.matrixSize, 0);
    EXPECT_EQ(m.X1.dim, 0);
    EXPECT_EQ(m.labels, nullptr);
    EXPECT_EQ(m.usedLabels.count, 0);
    EXPECT_EQ(m.permCounts[3][2], 0);

    LogCapture log;
    Reader r;
    ASSERT_EQ(r.read(m, kTwoMatrices), 1) << log.text();
    m.rY1 = 0.5;
    m.reset();
    EXPECT_EQ(m.matrixSize, 0);
    EXPECT_EQ(m.matrixNumber, 0);
    EXPECT_EQ(m.matricesDefined, 0);
    EXPECT_EQ(m.X1.dim, 0);
    EXPECT_EQ(m.labels, nullptr);
    EXPECT_EQ(m.usedLabels.count, 0);
    EXPECT_STREQ(m.yType.str, "fst");
    EXPECT_DOUBLE_EQ(m.rY1, 0.5);  // results of a test stay
}

TEST(Mantel, ReadsGoodSections) {
    LogCapture log;

    // Y from FST and one matrix, which fills X1 (the Y matrix counts as one).
    {
        Mantel m;
        Reader r;
        r.lineNumber = 40;
        ASSERT_EQ(r.read(m, kTwoMatrices), 1) << log.text();
        EXPECT_EQ(r.lineNumber, 50);
        EXPECT_STREQ(r.line.str, "UsedYMatrixLabels={\"A\" \"B\" \"C\"}");
        EXPECT_TRUE(r.flags.size && r.flags.yMatrix && r.flags.number && r.flags.yLabels &&
                    r.flags.dist && r.flags.used);
        EXPECT_EQ(m.matrixSize, 3);
        EXPECT_EQ(m.matrixNumber, 2);
        EXPECT_EQ(m.matricesDefined, 2);
        EXPECT_STREQ(m.yType.str, "fst");
        // The run chooses the distances of the FST, not the section.
        EXPECT_EQ(r.run.ComputeDistanceMatrixAMOVA, 0);
        ASSERT_EQ(m.X1.dim, 3);
        EXPECT_DOUBLE_EQ(m.X1(1, 0), 1);
        EXPECT_DOUBLE_EQ(m.X1(0, 2), 2);
        EXPECT_DOUBLE_EQ(m.X1(2, 1), 3);
        EXPECT_DOUBLE_EQ(m.X1(2, 2), 0);
        EXPECT_EQ(m.Ycustom.dim, 0);
        EXPECT_EQ(m.X2.dim, 0);
        EXPECT_EQ(texts(m.labels.get(), m.matrixSize), (std::vector<std::string>{"A", "B", "C"}));
        EXPECT_EQ(used(m), (std::vector<std::string>{"A", "B", "C"}));
        EXPECT_FALSE(log.has_report()) << log.text();
    }

    // A custom Y and three matrices, filled in the order Y, X1, X2; labels
    // over several lines, braces on data lines, comments.
    {
        Mantel m;
        Reader r;
        ASSERT_EQ(r.read(m,
                         "# three matrices\n"
                         "YMatrix = \"Custom\"\n"
                         "MatrixNumber=3\n"
                         "MatrixSize=3\n"
                         "YMatrixLabels={\n"
                         "  \"p 1\"   # first\n"
                         "  \"p 2\" 'q' }\n"
                         "DistMatMantel={\n"
                         "0\n"
                         "1 0\n"
                         "2 3 0 }\n"
                         "\n"
                         "DistMatMantel={\n"
                         "0\n"
                         "4 0 # row 2\n"
                         "5 -6.5 0\n"
                         "}\n"
                         "DistMatMantel=\n"
                         "{\t0\n"
                         "7 0\n"
                         "8 9e-1 0 }\n"
                         "UsedYMatrixLabels={\"q\" \"p 1\"\n"
                         "\"p 2\"}\n"),
                  1)
            << log.text();
        EXPECT_EQ(r.lineNumber, 23);
        EXPECT_STREQ(m.yType.str, "custom");
        EXPECT_EQ(m.matrixSize, 3);
        EXPECT_EQ(m.matricesDefined, 3);
        EXPECT_EQ(r.run.ComputeDistanceMatrixAMOVA, 0);
        EXPECT_DOUBLE_EQ(m.Ycustom(2, 1), 3);
        EXPECT_DOUBLE_EQ(m.X1(1, 0), 4);
        EXPECT_DOUBLE_EQ(m.X1(2, 1), -6.5);
        EXPECT_DOUBLE_EQ(m.X2(2, 0), 8);
        EXPECT_DOUBLE_EQ(m.X2(2, 1), 0.9);
        EXPECT_EQ(texts(m.labels.get(), 3), (std::vector<std::string>{"p 1", "p 2", "q"}));
        EXPECT_EQ(used(m), (std::vector<std::string>{"q", "p 1", "p 2"}));
        EXPECT_FALSE(log.has_report()) << log.text();
    }

    // Without UsedYMatrixLabels every label is used (the caller still reports
    // the keyword as missing); an external matrix, here a symmetric square
    // one, is read from the project folder and its lines are not counted.
    {
        Mantel m;
        Reader r;
        test_support::write_file(r.dir.file("x1.txt"), "0 1 2\n1 0 3 # km\n2 3 0\n");
        ASSERT_EQ(r.read(m,
                         "MatrixSize=3\nMatrixNumber=2\nYMatrix=\"nm\"\n"
                         "YMatrixLabels={\"A\" \"B\" \"C\"}\n"
                         "DistMatMantel=EXTERN \"x1.txt\"\n"),
                  1)
            << log.text();
        EXPECT_EQ(r.lineNumber, 5);
        EXPECT_FALSE(r.flags.used);
        EXPECT_DOUBLE_EQ(m.X1(2, 1), 3);
        EXPECT_EQ(used(m), (std::vector<std::string>{"A", "B", "C"}));
        EXPECT_TRUE(
            log.has("\tWarning: Section UsedYMatrixLabels not found. We shall assume that all "
                    "labels previously defined in section YMatrixLabels are valid\n"));
        EXPECT_TRUE(log.has("\tReading Distance Matrix in external file \"x1.txt\"\n"));
        EXPECT_TRUE(log.reported("WARNING", 17));
        EXPECT_DOUBLE_EQ(m.X1(1, 0), 1);
        EXPECT_DOUBLE_EQ(m.X1(2, 0), 2);
        EXPECT_EQ(log.count("Mantel::newReadmatrixData()", E.messages[15].str), 0);
    }
}

// Which matrix a block fills and how many blocks the test takes follow the
// Y form, whether YMatrix is written, and wherever it stands; the used
// labels may come before YMatrixLabels, MatrixNumber after the blocks, and
// the same MatrixSize may be given again. Each block's row 3, column 2
// tells it: 3 in the first, 6 in the second, 9 in the third.
TEST(Mantel, ReadsTheSectionWhateverTheOrderOfItsKeys) {
    const std::string size = "MatrixSize=3\n", number = "MatrixNumber=3\n";
    const std::string labels = "YMatrixLabels={\"A\" \"B\" \"C\"}\n";
    const std::string usedList = "UsedYMatrixLabels={\"C\" \"A\"\n\"B\"}\n";
    const std::string first = "DistMatMantel={\n0\n1 0\n2 3 0\n}\n";
    const std::string second = "DistMatMantel={\n0\n4 0\n5 6 0\n}\n";
    const std::string third = "DistMatMantel={ 0\n7 0\n8 9 0 }\n";
    const std::string custom = "YMatrix=\"custom\"\n", fst = "YMatrix=\"fst\"\n";
    struct Case {
        const char* name;
        std::string section;
        const char* yType;
        double y, x1, x2;  // row 3, column 2 of Ycustom, X1, X2 (0: empty)
    };
    const Case cases[] = {
        {"custom Y first", size + number + custom + labels + first + second + third + usedList,
         "custom", 3, 6, 9},
        {"custom Y last", size + number + labels + first + second + third + usedList + custom,
         "custom", 3, 6, 9},
        {"custom Y between the blocks",
         size + labels + first + custom + second + third + usedList + number, "custom", 3, 6, 9},
        {"used labels first, then the labels",
         size + usedList + number + custom + first + second + third + labels, "custom", 3, 6, 9},
        {"the same size again",
         size + number + custom + labels + first + size + second + third + usedList, "custom", 3, 6,
         9},
        {"FST Y first", size + number + fst + labels + first + second + usedList, "fst", 0, 3, 6},
        {"no YMatrix", size + number + labels + first + second + usedList, "fst", 0, 3, 6},
        {"FST Y last", size + labels + first + second + usedList + number + fst, "fst", 0, 3, 6},
        {"log FST Y after the blocks",
         size + number + labels + first + second + "YMatrix=\"log_fst\"\n" + usedList, "log_fst", 0,
         3, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Mantel m;
        Reader r;
        ASSERT_EQ(r.read(m, c.section), 1) << log.text();
        EXPECT_FALSE(log.has_report()) << log.text();
        EXPECT_STREQ(m.yType.str, c.yType);
        EXPECT_EQ(m.matrixNumber, 3);
        EXPECT_EQ(m.matricesDefined, 3);
        const struct {
            const TriMat& m;
            double value;
        } filled[] = {{m.Ycustom, c.y}, {m.X1, c.x1}, {m.X2, c.x2}};
        for (const auto& f : filled) {
            EXPECT_EQ(f.m.dim, f.value == 0 ? 0 : 3);
            if (f.value != 0) {
                EXPECT_DOUBLE_EQ(f.m(2, 1), f.value);
            }
        }
        EXPECT_EQ(texts(m.labels.get(), m.matrixSize), (std::vector<std::string>{"A", "B", "C"}));
        EXPECT_EQ(used(m), (std::vector<std::string>{"C", "A", "B"}));
    }
}

// Every refusal of the section: its ERROR, the log line, and what standard
// error adds to the message (the cause, the value as written and the line).
TEST(Mantel, BrokenSectionsAreRefusedWithTheirMessage) {
    struct Case {
        const char* name;
        const char* section;
        int message;          // of an ERROR report
        const char* context;  // its function name
        const char* note;     // the log line
        const char* told;     // in the console's words
    };
    const char* const kRead = "Mantel::NewReadMantel()";
    const char* const kRows = "Mantel::newReadmatrixData()";
    const Case cases[] = {
        {"size too small", "MatrixSize=2\n", 15, kRead,
         "\tInvalid value assigned to MatrixSize on line 1. Value of MatrixSize needs to be at "
         "least "
         "3. Aborting reading project.\n",
         "Mantel MatrixSize=2, line 1: a Mantel test needs at least 3 rows"},
        {"size unreadable", "\nMatrixSize=3rows\n", 14, kRead,
         "Bad value (\"3rows\") assigned to MatrixSize on line 2. Aborting reading project.\n",
         "Mantel MatrixSize=3rows, line 2: not a whole number"},
        // One key a line: what follows the value would be lost.
        {"words after the size", "\nMatrixSize=3 rows\n", kMsgTextAfterValue, kRead,
         "\tProject file, Line #2 : text left after the value of keyword \"MatrixSize\": "
         "\"rows\".",
         "line 2: \"rows\" left after the value of MatrixSize"},
        {"a second key after the number", "MatrixNumber=2 YMatrix=\"fst\"\n", kMsgTextAfterValue,
         kRead,
         "\tProject file, Line #1 : text left after the value of keyword \"MatrixNumber\": "
         "\"YMatrix=",
         "line 1: \"YMatrix=\"fst\"\" left after the value of MatrixNumber"},
        {"a label after the closing brace",
         "MatrixSize=3\nYMatrixLabels={\"A\" \"B\" \"C\"} \"D\"\n", kMsgTextAfterValue, kRead,
         "\tProject file, Line #2 : text left after the value of keyword \"YMatrixLabels\": ",
         "line 2: \"\"D\"\" left after the value of YMatrixLabels"},
        {"words without '='", "MatrixSize=3\nlakes and depths\n", kMsgBadMantelKeyword, kRead,
         "\tProject file, Line #2 : \"lakes and depths\" has no '=' and names no key of "
         "[[Mantel]].",
         "line 2: \"lakes and depths\" has no '=' and names no key of [[Mantel]]"},
        {"a key of another section", "MatrixSize=3\nNbGroups=2\n", kMsgIllDefinedStructure, kRead,
         "\tProject file, Line #2 : keyword \"NbGroups\" belongs to the [[Structure]] section",
         "line 2: keyword \"NbGroups\" outside a [[Structure]] section"},
        // Labels stand in double or single quotes; other text between them
        // is refused, not read up to it.
        {"a label given again in single quotes",
         "MatrixSize=3\nYMatrixLabels={\"A\" \"B\" \"C\" 'C'}\n", kMsgErrorReadingHaplotypeLabels,
         kRead, "\tToo many labels found on line 2.",
         "YMatrixLabels, line 2: more labels than MatrixSize=3 (\"C\" is label #4)"},
        {"a label twice", "MatrixSize=3\nYMatrixLabels={\"A\" \"B\"\n\"A\"}\n",
         kMsgMantelLabelTwice, kRead,
         "\tlabel \"A\" given twice in YMatrixLabels, on line 2 and on line 3.",
         "label \"A\" given twice in YMatrixLabels, on line 2 and on line 3"},
        {"a used label twice",
         "MatrixSize=3\nYMatrixLabels={\"A\" \"B\" \"C\"}\nUsedYMatrixLabels={\"A\" \"B\" \"A\"}\n",
         kMsgMantelLabelTwice, kRead, "\tlabel \"A\" given twice in UsedYMatrixLabels, on line 3.",
         "label \"A\" given twice in UsedYMatrixLabels, on line 3"},
        {"a semicolon between used labels",
         "MatrixSize=3\nYMatrixLabels={\"A\" \"B\" \"C\"}\nUsedYMatrixLabels={\"A\" "
         "\"B\";\n\"C\"}\n",
         kMsgTextBetweenNames, kRead,
         "\tProject file, Line #3 : \";\" in the names of UsedYMatrixLabels",
         "line 3: \";\" in the names of UsedYMatrixLabels"},
        {"labels without quotes", "MatrixSize=3\nYMatrixLabels={A B C}\n", kMsgTextBetweenNames,
         kRead, "\tProject file, Line #2 : \"A\" in the names of YMatrixLabels",
         "line 2: \"A\" in the names of YMatrixLabels"},
        // A key line or a heading ends a label list whose brace is missing.
        {"a key line in an open label list",
         "MatrixSize=3\nYMatrixLabels={\"A\" \"B\"\nUsedYMatrixLabels={\"A\"}\n",
         kMsgErrorReadingHaplotypeLabels, kRead,
         "\tMissing closing brace in YMatrixLabels definition.",
         "line 3: YMatrixLabels without its closing brace, ended by a heading or a key line"},
        {"a heading in an open label list",
         "MatrixSize=3\nYMatrixLabels={\"A\" \"B\" \"C\"\n[[Structure]]\n",
         kMsgErrorReadingHaplotypeLabels, kRead,
         "\tMissing closing brace in YMatrixLabels definition.",
         "line 3: YMatrixLabels without its closing brace, ended by a heading or a key line"},
        {"a heading in an open list of used labels",
         "MatrixSize=3\nYMatrixLabels={\"A\" \"B\" \"C\"}\nUsedYMatrixLabels={\"A\" \"B\" "
         "\"C\"\n[[Samples]]\n",
         kMsgErrorReadingHaplotypeLabels, kRead,
         "\tMissing closing brace in UsedYMatrixLabels definition.",
         "line 4: UsedYMatrixLabels without its closing brace, ended by a heading or a key line"},
        {"size without equal sign", "MatrixSize 3\n", 197, kRead,
         "\tMissing '=' sign after keyword \"MatrixSize\" on line 1. Aborting reading project.\n",
         "line 1: keyword \"MatrixSize\" without its '='"},
        {"size no matrix can have", "MatrixSize=70000\n", 15, kRead,
         "\tInvalid value assigned to MatrixSize on line 1. Value of MatrixSize cannot exceed "
         "65535. "
         "Aborting reading project.\n",
         "Mantel MatrixSize=70000, line 1: more than the 65535 rows a matrix may have"},
        {"number above 3", "MatrixNumber=4\n", 199, "Mantel::read_id_content()",
         "Invalid value (4) assigned to MatrixNumber on line 1. Value needs to be either 2 or 3. "
         "Aborting reading project.\n",
         "MatrixNumber=4, line 1: a Mantel test takes 2 or 3 matrices"},
        // Read as 3 (and sizes as their whole part) before.
        {"number that is no whole number", "MatrixNumber=3.5\n", 198, kRead,
         "Bad value (\"3.5\") assigned to MatrixNumber on line 1. Aborting reading project.\n",
         "MatrixNumber=3.5, line 1: not a whole number"},
        {"size that is no whole number", "MatrixSize=3.9\n", 14, kRead,
         "Bad value (\"3.9\") assigned to MatrixSize on line 1. Aborting reading project.\n",
         "Mantel MatrixSize=3.9, line 1: not a whole number"},
        {"number below 2", "MatrixNumber=1\n", 199, "Mantel::read_id_content()",
         "Invalid value (1) assigned to MatrixNumber on line 1.",
         "MatrixNumber=1, line 1: a Mantel test takes 2 or 3 matrices"},
        {"number unreadable", "MatrixNumber=two\n", 198, kRead,
         "Bad value (\"two\") assigned to MatrixNumber on line 1. Aborting reading project.\n",
         "MatrixNumber=two, line 1: not a whole number"},
        {"number without equal sign", "MatrixNumber 2\n", 199, kRead,
         "\tMissing '=' sign after keyword \"MatrixNumber\" on line 1.",
         "line 1: keyword \"MatrixNumber\" without its '='"},
        {"empty Y type", "YMatrix=\"\"\n", 197, kRead,
         "\tProject file, Line #1 : Invalid value ('\") assigned to keyword \"YMatrix\"\n",
         "YMatrix=\"\", line 1: no Y type given"},
        {"unknown Y type", "YMatrix=\"Geo\"\n", 59, kRead,
         "\tInvalid YMatrix type (\"Geo\")defined on line 1. Aborting reading project.\n",
         "YMatrix=\"Geo\", line 1: no Y type; a Y is \"fst\", \"log_fst\", \"slatkinlinearfst\", "
         "\"log_slatkinlinearfst\", \"nm\" or \"custom\""},
        // A '#' inside the quotes cut the line: what is left is no type.
        {"Y type with its quote open", "YMatrix=\"fst\n", 197, kRead,
         "\tProject file, Line #1 : the value of keyword \"YMatrix\" cannot be read (no closing "
         "quote (a '#' starts a comment, also inside quotes)). Aborting reading project.\n",
         "YMatrix=\"fst, line 1: no closing quote (a '#' starts a comment, also inside quotes)"},
        {"Y without equal sign", "YMatrix fst\n", 197, kRead,
         "\tMissing '=' sign after keyword \"YMatrix\" on line 1. Aborting reading project.\n",
         "line 1: keyword \"YMatrix\" without its '='"},
        // The size comes first: the lists and the rows are read for it.
        {"labels before size", "YMatrixLabels={\"A\"}\n", 197, kRead,
         "\tKeyword YMatrixLabels found on line 1 before MatrixSize has been defined. Abort "
         "reading "
         "matrix.\n",
         "YMatrixLabels, line 1: before any MatrixSize line, which must stand before the labels "
         "and the matrices"},
        {"size after the labels", "YMatrixLabels={\"A\" \"B\" \"C\"}\nMatrixSize=3\n", 197, kRead,
         "\tKeyword YMatrixLabels found on line 1 before MatrixSize has been defined.",
         "YMatrixLabels, line 1: before any MatrixSize line"},
        {"matrix before size", "\nDistMatMantel={\n0\n1 0\n2 3 0\n}\nMatrixSize=3\n", 197, kRead,
         "\tKeyword DistMatMantel found on line 2 before MatrixSize has been defined.",
         "DistMatMantel, line 2: before any MatrixSize line"},
        {"too many labels", "MatrixSize=3\nYMatrixLabels={\n\"A\" \"B\"\n\"C\" \"D\" }\n", 12,
         kRead,
         "\tToo many labels found on line 4. Check YMatrixLabels definition. Abort reading "
         "project.\n",
         "YMatrixLabels, line 4: more labels than MatrixSize=3 (\"D\" is label #4)"},
        {"too few labels", "MatrixSize=3\nYMatrixLabels={\"A\" \"B\"}\n", 12, kRead,
         "\tInsufficient number of labels defined in YMatrixLabels section (2 instead of 3). "
         "Aborting reading project\n",
         "YMatrixLabels (line 2) holds 2 labels, where MatrixSize=3"},
        {"labels run into a matrix",
         "MatrixSize=3\nYMatrixLabels={\"A\" \"B\" \"C\"\nDistMatMantel={\n", 12, kRead,
         "\tMissing closing brace in YMatrixLabels definition. Aborting reading project.\n",
         "line 3: YMatrixLabels without its closing brace"},
        {"labels without closing brace", "MatrixSize=3\nYMatrixLabels={\"A\" \"B\" \"C\"\n", 12,
         kRead, "\tMissing closing brace in YMatrixLabels definition. Aborting reading project.\n",
         "line 2: YMatrixLabels without its closing brace, ended by the end of the file"},
        {"labels without opening brace", "MatrixSize=3\nYMatrixLabels=\n\"A\" \"B\" \"C\" }\n",
         kMsgBadKeywordValue, kRead,
         "Line #3 : keyword \"YMatrixLabels\" opens no block: its value is left empty, and the "
         "next line of text is \"\"A\" \"B\" \"C\" }\", not '{'",
         "line 3: YMatrixLabels opens no block"},
        {"labels without equal sign", "MatrixSize=3\nYMatrixLabels {\"A\" \"B\" \"C\"}\n",
         kMsgMissingEqualsSign, "checkForPresenceOfEqualSign(...)",
         "\tProject file, Line #2 : Missing equal sign after keyword 'YMatrixLabels'\n",
         "line 2: keyword \"YMatrixLabels\" without its '='"},
        {"labels given twice",
         "MatrixSize=3\nYMatrixLabels={\"A\" \"B\" \"C\"}\nYMatrixLabels={\"A\" \"B\" \"C\"}\n",
         kMsgProjectKeyTwice, kRead, "keyword \"YMatrixLabels\"",
         "YMatrixLabels given twice: on line 2 and on line 3"},
        {"row too short", "MatrixSize=3\nYMatrix=\"fst\"\nDistMatMantel={\n0\n1 0\n2 3\n}\n", 13,
         kRows, "\tUnable to read distance #3 on line 6. Aborting reading distance matrix.\n",
         "line 6: Mantel matrix X1, row 3 holds 2 distances, where 3 are expected"},
        // Without YMatrix the Y is made of FST: the block is X1.
        {"diagonal left out", "MatrixSize=3\nDistMatMantel={\n0\n1\n", 13, kRows,
         "\tUnable to read distance #2 on line 4.",
         "line 4: Mantel matrix X1, row 2 holds 1 distance, where 2 are expected"},
        // A surplus value is no more dropped than a missing one is made up.
        {"row too long", "MatrixSize=3\nYMatrix=\"fst\"\nDistMatMantel={\n0\n1 0\n2 3 0 7\n}\n", 13,
         kRows,
         "\tMantel matrix X1, line 6: row 3 holds 4 distances, where 3 are expected in a lower "
         "triangle with its diagonal. Aborting reading distance matrix.\n",
         "line 6: Mantel matrix X1, row 3 holds 4 distances, where 3 are expected"},
        {"a row past the size",
         "MatrixSize=3\nYMatrix=\"custom\"\nDistMatMantel={\n0\n1 0\n2 3 0\n4 5 6 0\n}\n", 13,
         kRows,
         "\tMantel matrix Y, line 7: a row past the 3 rows of MatrixSize. Aborting reading "
         "distance matrix.\n",
         "Mantel matrix Y, line 7: more rows than MatrixSize=3"},
        {"square, not symmetric",
         "MatrixSize=3\nYMatrix=\"fst\"\nDistMatMantel={\n0 1 2\n1 0 3\n2 4 0\n}\n", 13, kRows,
         "\tMantel matrix X1, line 6: the square matrix is not symmetric: row 2, column 3 is 3 "
         "(line 5), but row 3, column 2 is 4. Aborting reading distance matrix.\n",
         "Mantel matrix X1, the square matrix is not symmetric: row 2, column 3 is 3 (line 5), "
         "but row 3, column 2 is 4 (line 6)"},
        {"bad distance", "MatrixSize=3\nDistMatMantel={\n0\n1,5 0\n", 13, kRows,
         "\tBad value (\"1,5\") for distance #1 on line 4. Aborting reading distance matrix.\n",
         "line 4: Mantel matrix X1, distance #1 \"1,5\" is no number"},
        {"infinite distance", "MatrixSize=3\nDistMatMantel={\n0\n1 0\ninf 2 0\n}\n", 13, kRows,
         "\tBad value (\"inf\") for distance #1 on line 5.",
         "line 5: Mantel matrix X1, distance #1 \"inf\" is no number"},
        {"too few rows", "MatrixSize=3\nDistMatMantel={\n0\n1 0\n}\n", 13, kRows,
         "\tInvalid dimension for distance matrix: 3 rows were expected, but only 2 were found. "
         "Aborting reading project.\n",
         "line 4: Mantel matrix X1 ends after 2 rows, where MatrixSize=3"},
        // The end of the file, after a blank line, cuts the block: its brace
        // is missing after its last line that holds text, the row on line 4
        // or 5.
        {"rows cut by the end", "MatrixSize=3\nDistMatMantel={\n0\n1 0\n\n", 21, kRows,
         "\tNo closing brace in distance matrix definition up to line 4. Aborting reading "
         "project.\n",
         "line 4: Mantel matrix X1, DistMatMantel without its closing brace, ended by the end of "
         "the file"},
        {"matrix without closing brace", "MatrixSize=3\nDistMatMantel={\n0\n1 0\n2 3 0\n\n", 21,
         kRows,
         "\tNo closing brace in distance matrix definition up to line 5. Aborting reading "
         "project.\n",
         "line 5: Mantel matrix X1, DistMatMantel without its closing brace"},
        {"text after the closing brace", "MatrixSize=3\nDistMatMantel={\n0\n1 0\n2 3 0 } 4\n",
         kMsgTextAfterBrace, kRows, "text left after the closing brace of DistMatMantel: \"4\"",
         "line 5: \"4\" after the closing brace of DistMatMantel"},
        {"matrix value that opens no block", "MatrixSize=3\nDistMatMantel=0\n", kMsgBadKeywordValue,
         kRead, "keyword \"DistMatMantel\" opens no block",
         "line 2: DistMatMantel opens no block: \"0\" is no '{'"},
        {"external file name without quotes", "MatrixSize=3\nDistMatMantel= EXTERN m.txt\n",
         kMsgExternNameNotQuoted, "Project::newOpen()", "m.txt",
         "DistMatMantel=EXTERN m.txt, line 2: the file name is not in quotes"},
        {"missing external file", "MatrixSize=3\nDistMatMantel= EXTERN \"none.txt\"\n", 200,
         "Project::newOpen()",
         // Named by the path looked for, in the project's folder.
         "/none.txt\" listed on line 2 cannot be open. Check that it exists. Aborting reading "
         "project\n",
         "/none.txt\" cannot be open"},
        // Checked once the section is read: YMatrixLabels may come after.
        {"unknown used label",
         "MatrixSize=3\nYMatrixLabels={\"A\" \"B\" \"C\"}\nUsedYMatrixLabels={\"A\"\n\"D\"}\n", 201,
         kRead,
         "\tLabel \"D\" defined on line 4 has not been defined previously in YMatrixLabels "
         "section. "
         "Aborting reading project.\n",
         "used label \"D\" (UsedYMatrixLabels, line 4) is no label of YMatrixLabels (line 2)"},
        {"unknown used label, the labels after",
         "MatrixSize=3\nUsedYMatrixLabels={\"A\" \"B\" \"D\"}\nYMatrixLabels={\"A\" \"B\" \"C\"}\n",
         201, kRead, "\tLabel \"D\" defined on line 2 has not been defined previously",
         "used label \"D\" (UsedYMatrixLabels, line 2) is no label of YMatrixLabels (line 3)"},
        // The bound is 3, whatever the older text said.
        {"two used labels",
         "MatrixSize=3\nYMatrixLabels={\"A\" \"B\" \"C\"}\nUsedYMatrixLabels={\"A\" \"B\"}\n", 30,
         kRead,
         "\tToo few labels (2) defined in UsedYMatrixLabels section. At least 3 labels need to be "
         "defined. Aborting reading project.\n",
         "UsedYMatrixLabels (line 3) holds 2 labels, where a Mantel test needs at least 3"},
        {"used labels without equal sign",
         "MatrixSize=3\nYMatrixLabels={\"A\" \"B\" \"C\"}\nUsedYMatrixLabels {\"A\" \"B\" \"C\"}\n",
         kMsgMissingEqualsSign, "checkForPresenceOfEqualSign(...)",
         "\tProject file, Line #3 : Missing equal sign after keyword 'UsedYMatrixLabels'\n",
         "line 3: keyword \"UsedYMatrixLabels\" without its '='"},
        {"used labels before size", "UsedYMatrixLabels={\"A\" \"B\" \"C\"}\n", 197, kRead,
         "\tKeyword UsedYMatrixLabels found on line 1 before MatrixSize has been defined. Abort "
         "reading matrix.\n",
         "UsedYMatrixLabels, line 1: before any MatrixSize line"},
        {"used labels without closing brace",
         "MatrixSize=3\nYMatrixLabels={\"A\" \"B\" \"C\"}\nUsedYMatrixLabels={\"A\" \"B\" \"C\"\n",
         12, kRead,
         "\tMissing closing brace in UsedYMatrixLabels definition. Aborting reading project.\n",
         "line 3: UsedYMatrixLabels without its closing brace, ended by the end of the file"},
        {"more used labels than rows",
         "MatrixSize=3\nYMatrixLabels={\"A\" \"B\" \"C\"}\nUsedYMatrixLabels={\"A\" \"B\" \"C\"\n"
         "\"D\"}\n",
         12, kRead,
         "\tToo many labels found on line 4. Check UsedYMatrixLabels definition. Abort reading "
         "project.\n",
         "UsedYMatrixLabels, line 4: more labels than MatrixSize=3 (\"D\" is label #4)"},
        // The blocks a section needs: MatrixNumber, less one for a Y made of
        // FST, whether YMatrix says so or is left out.
        {"missing matrix",
         "MatrixSize=3\nMatrixNumber=3\nYMatrix=\"fst\"\nDistMatMantel={\n0\n1 0\n2 3 0\n}\n", 186,
         kRead,
         "\tUnexpected number of matrices defined (2 instead of 3). Aborting reading project.\n",
         "section \"[[Mantel]]\", ending on line 8, holds 1 DistMatMantel block (line 4), where "
         "MatrixNumber=3 "
         "(line 2) with YMatrix=\"fst\" (line 3) asks for 2: a Y made of the pairwise FST is given "
         "by no block"},
        {"no matrix", "MatrixSize=3\nMatrixNumber=2\n", 186, kRead,
         "\tUnexpected number of matrices defined (1 instead of 2).",
         "section \"[[Mantel]]\", ending on line 2, holds no DistMatMantel block, where "
         "MatrixNumber=2 (line 2) "
         "with no YMatrix line (read as \"fst\") asks for 1"},
        // The first matrix was passed over: the test used the second alone.
        {"more matrices than the test uses",
         "MatrixSize=3\nMatrixNumber=2\nYMatrix=\"fst\"\nDistMatMantel={\n0\n1 0\n2 3 0\n}\n"
         "DistMatMantel={\n0\n1 0\n2 3 0\n}\n",
         186, kRead,
         "\tUnexpected number of matrices defined (3 instead of 2). Aborting reading project.\n",
         "section \"[[Mantel]]\", ending on line 13, holds 2 DistMatMantel blocks (lines 4 and "
         "9), where "
         "MatrixNumber=2 (line 2) with YMatrix=\"fst\" (line 3) asks for 1"},
        {"one matrix too many without YMatrix",
         "MatrixSize=3\nMatrixNumber=2\nYMatrixLabels={\"A\" \"B\" \"C\"}\n"
         "DistMatMantel={\n0\n1 0\n2 3 0\n}\nDistMatMantel={\n0\n1 0\n2 3 0\n}\n",
         186, kRead, "\tUnexpected number of matrices defined (3 instead of 2).",
         "section \"[[Mantel]]\", ending on line 13, holds 2 DistMatMantel blocks (lines 4 and "
         "9), where "
         "MatrixNumber=2 (line 2) with no YMatrix line (read as \"fst\") asks for 1: a Y made of "
         "the pairwise FST is given by no block"},
        {"a custom Y without its matrix",
         "MatrixSize=3\nMatrixNumber=2\nDistMatMantel={\n0\n1 0\n2 3 0\n}\nYMatrix=\"custom\"\n",
         186, kRead, "\tUnexpected number of matrices defined (1 instead of 2).",
         "section \"[[Mantel]]\", ending on line 8, holds 1 DistMatMantel block (line 3), where "
         "MatrixNumber=2 "
         "(line 2) with YMatrix=\"custom\" (line 8) asks for 2: the custom Y is the first block"},
        {"a fourth matrix",
         "MatrixSize=3\nYMatrix=\"custom\"\n"
         "DistMatMantel={\n0\n1 0\n2 3 0\n}\nDistMatMantel={\n0\n1 0\n2 3 0\n}\n"
         "DistMatMantel={\n0\n1 0\n2 3 0\n}\nDistMatMantel= EXTERN \"none.txt\"\n",
         186, kRead,
         "\tDistMatMantel block on line 18 defines matrix #4, but only 3 matrices can be used.",
         "DistMatMantel block #4 on line 18: a Mantel test takes 3 matrices at most"},
        // A second size would drop the labels read for the first.
        {"labels of another size",
         "MatrixSize=3\nYMatrixLabels={\"A\" \"B\" \"C\"}\nMatrixSize=4\nUsedYMatrixLabels={\"A\" "
         "\"B\" \"C\"}\n",
         kMsgProjectKeyTwice, kRead,
         "\tProject file, Line #3 : keyword \"MatrixSize\" given again, with another value than "
         "on line 1.",
         "MatrixSize given twice: MatrixSize=3 on line 1, MatrixSize=4 on line 3"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Mantel m;
        Reader r;
        EXPECT_EQ(r.read(m, c.section), 0) << c.name;
        EXPECT_TRUE(log.reported("ERROR", c.message)) << c.name << "\n" << log.text();
        EXPECT_EQ(log.count(c.context, E.messages[c.message].str), 1) << c.name << "\n"
                                                                      << log.text();
        EXPECT_TRUE(log.has(c.note)) << c.name << "\n" << log.text();
        EXPECT_NE(E.firstError.find(c.told), std::string::npos) << c.name << "\n" << E.firstError;
    }
}

// A line is read by its key: labels holding the words of keys or sections
// are labels. A heading ends the section, left in the line.
TEST(Mantel, LabelsHoldingKeyWordsAreReadAndAHeadingEndsTheSection) {
    LogCapture log;
    Mantel m;
    Reader r;
    ASSERT_EQ(r.read(m,
                     "MatrixSize=3\n"
                     "MatrixNumber=2\n"
                     "YMatrix=\"fst\"\n"
                     "YMatrixLabels={\"Lake [Structure]\" \"MatrixSize\"\n"
                     "  \"DistMatMantel=1\"}\n"
                     "DistMatMantel={\n0\n1 0\n2 3 0\n}\n"
                     "UsedYMatrixLabels={\"Lake [Structure]\" \"MatrixSize\" \"DistMatMantel=1\"}\n"
                     "[[Structure]]\n"
                     "MatrixSize=4\n"),
              1)
        << log.text();
    EXPECT_STREQ(r.line.str, "[[Structure]]");
    EXPECT_EQ(r.lineNumber, 12);
    const std::vector<std::string> labels{"Lake [Structure]", "MatrixSize", "DistMatMantel=1"};
    EXPECT_EQ(texts(m.labels.get(), m.matrixSize), labels);
    EXPECT_EQ(used(m), labels);
    EXPECT_EQ(m.matrixSize, 3);
    EXPECT_FALSE(log.has_report()) << log.text();
}

TEST(Mantel, SizesAreBackedByTheDataBeforeAnythingIsAllocated) {
    // A short file announcing matrices of 60000 rows gets no storage for
    // them: neither the matrices nor the labels are made before their content
    // has been read.
    LogCapture log;
    const struct {
        const char* section;
        int result;
    } cases[] = {
        {"MatrixSize=60000\nYMatrixLabels={\"A\" \"B\"}\n", 0},
        {"MatrixSize=60000\nYMatrix=\"fst\"\nDistMatMantel={\n0\n1 0\n2 3 0\n}\n", 0},
        // A label line without "=" is refused; it makes no empty labels.
        {"MatrixSize=60000\nYMatrixLabels {\"A\" \"B\"}\n", 0},
    };
    for (const auto& c : cases) {
        const char* section = c.section;
        Mantel m;
        Reader r;
        EXPECT_EQ(r.read(m, section), c.result) << section;
        EXPECT_EQ(m.matrixSize, 60000);
        EXPECT_EQ(m.X1.dim, 0);
        EXPECT_EQ(m.Ycustom.dim, 0);
        EXPECT_EQ(m.labels, nullptr);
        EXPECT_EQ(m.usedLabels.count, 0);
    }
}

TEST(Mantel, ASecondReadStartsFromNothing) {
    LogCapture log;
    Mantel m;
    Reader r;
    ASSERT_EQ(r.read(m, kTwoMatrices), 1);
    // No UsedYMatrixLabels this time: the labels of this section alone are used.
    ASSERT_EQ(r.read(m,
                     "MatrixSize=4\nMatrixNumber=2\nYMatrix=\"log_fst\"\n"
                     "YMatrixLabels={\"W\" \"X\" \"Y\" \"Z\"}\n"
                     "DistMatMantel={\n0\n1 0\n1 1 0\n1 1 1 0\n}\n"),
              1)
        << log.text();
    EXPECT_EQ(used(m), (std::vector<std::string>{"W", "X", "Y", "Z"}));
    EXPECT_STREQ(m.yType.str, "log_fst");
    EXPECT_EQ(m.X1.dim, 4);
}

TEST(Mantel, ReadsTheMantelSectionOfTheExampleProject) {
    LogCapture log;
    const std::string path = std::string(PELLISTRAD_SOURCE_DIR) + "/examples/mantel/mantel.vxp";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    int lineNumber = 0;
    my_string line;
    do {
        line.read_line(in);
        ++lineNumber;
    } while (in && std::string(line.str).find("[[Mantel]]") == std::string::npos);
    ASSERT_NE(std::string(line.str).find("[[Mantel]]"), std::string::npos);
    Mantel m;
    ProfileSettings profile;
    Flags f;
    ASSERT_EQ(m.NewOpenMantel(in, profile, lineNumber, line, f.size, f.yMatrix, f.number, f.yLabels,
                              f.dist, f.used),
              1)
        << log.text();
    EXPECT_TRUE(f.size && f.yMatrix && f.number && f.yLabels && f.dist && f.used);
    EXPECT_EQ(m.matrixSize, 5);
    EXPECT_EQ(m.matrixNumber, 3);
    EXPECT_EQ(m.matricesDefined, 3);
    EXPECT_STREQ(m.yType.str, "fst");
    EXPECT_EQ(texts(m.labels.get(), 5),
              (std::vector<std::string>{"Lake A", "Lake B", "Lake C", "Lake D", "Lake E"}));
    EXPECT_EQ(used(m), (std::vector<std::string>{"Lake A", "Lake B", "Lake C", "Lake D"}));
    // Lake D to Lake C is 15 km; Lake E (depth 5 m) to Lake D (40 m) is 35 m.
    EXPECT_DOUBLE_EQ(m.X1(3, 2), 15);
    EXPECT_DOUBLE_EQ(m.X1(4, 0), 55);
    EXPECT_DOUBLE_EQ(m.X2(4, 3), 40 - 5);
    EXPECT_DOUBLE_EQ(m.X2(3, 1), 40 - 25);
    EXPECT_FALSE(log.has_report()) << log.text();
}

// The first X matrix written back as a distance-matrix block of the result
// document: type, size, quoted labels, then the rows (fixed, 5 decimals, 10
// columns each) or, for a conventional matrix, the note instead of the rows.
TEST(Mantel, WritesTheFirstXMatrixAsADistanceMatrixBlock) {
    LogCapture log;
    Mantel m;
    Reader r;
    ASSERT_EQ(r.read(m, kTwoMatrices), 1) << log.text();
    const std::string head =
        "\t[[DistanceMatrix]]\n\n"
        "\t\tYMatrix= \"fst\"\n"
        "\t\tMatrixSize= 3\n"
        "\t\tLabelPosition=LINE\n"
        "\t\tMatrixData={\n\n"
        "\"A\" \"B\" \"C\" \n";
    std::ostringstream rows;
    rows << m;
    EXPECT_EQ(rows.str(), head +
                              "   0.00000\n"
                              "   1.00000   0.00000\n"
                              "   2.00000   3.00000   0.00000"
                              "\n\t\t}\n");

    m.X1.conventional = 1;
    std::ostringstream note;
    note << m;
    EXPECT_EQ(note.str(), head + "\nConventional FST Matrix: Dij=1 if i!=j and O else:\n\n\t\t}\n");

    // Nothing for a size never given, even with matrices created.
    Mantel sized(4);
    EXPECT_EQ(sized.X1.dim, 4);
    EXPECT_EQ(sized.X2.dim, 4);
    EXPECT_EQ(sized.Ycustom.dim, 4);
    EXPECT_EQ(sized.matrixSize, 0);
    EXPECT_STREQ(sized.yType.str, "fst");
    EXPECT_STREQ(sized.yTypes[5].str, "custom");
    std::ostringstream none;
    none << sized;
    EXPECT_EQ(none.str(), "");
    EXPECT_FALSE(log.has_report()) << log.text();
}

TEST(Mantel, AssignmentCopiesTheSectionDeeply) {
    LogCapture log;
    Mantel a;
    Reader r;
    r.profile.Title = "islands";
    ASSERT_EQ(r.read(a, kTwoMatrices), 1) << log.text();
    a.X2.create(3);  // a conventional X2: 0 on the diagonal, 0.5 elsewhere
    a.X2.conventional = 1;
    a.X2.off_diag_value = 0.5;
    a.rY1 = 0.25;
    std::ostringstream original;
    original << a;

    // Self-assignment leaves the object as it was.
    Mantel& same = a;
    a = same;
    std::ostringstream again;
    again << a;
    EXPECT_EQ(again.str(), original.str());
    EXPECT_EQ(used(a), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(a.matricesDefined, 2);
    EXPECT_DOUBLE_EQ(a.rY1, 0.25);

    Mantel b(5);
    b.usedLabels.Add(my_string("Z"));
    b = a;
    std::ostringstream copy;
    copy << b;
    EXPECT_EQ(copy.str(), original.str());
    EXPECT_STREQ(b.profile.Title.str, "islands");
    EXPECT_EQ(b.matrixNumber, 2);
    EXPECT_EQ(b.matricesDefined, 2);
    EXPECT_EQ(b.Ycustom.dim, 0);
    EXPECT_EQ(b.X2.conventional, 1);
    EXPECT_DOUBLE_EQ(b.X2(2, 0), 0.5);
    EXPECT_DOUBLE_EQ(b.X2(1, 1), 0);
    // Reset first: b's own used labels are gone and none are copied; the
    // results of a's test are not part of the section.
    EXPECT_EQ(b.usedLabels.count, 0);
    EXPECT_DOUBLE_EQ(b.rY1, 0);

    // A deep copy: changing a afterwards leaves b as copied.
    a.X1(2, 1) = 9;
    a.labels[0] = "Q";
    std::ostringstream after;
    after << b;
    EXPECT_EQ(after.str(), original.str());
    EXPECT_FALSE(log.has_report()) << log.text();
}
