// A [[Mantel]] section is read by the Mantel test alone: the AMOVA and the
// pairwise comparisons take the distances their settings choose, with or
// without it, and a Y made of FST takes the pairwise comparisons' own.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/example_inputs.h"
#include "../support/program_run.h"
#include "../support/test_support.h"

namespace {

// Three haplotypes and the distances between them:
//
//            sequence   differences   given matrix
//   a        AAAA       a-b 1         a-b 2
//   b        AAAC       a-c 2         a-c 1
//   c        AACC       b-c 1         b-c 4
//
// The given distances are no multiple of the sequences' ones, so every FST
// and π between samples tells which were used.
//
//          a  b  c
//   P1     3  1  .    Group 1
//   P2     .  2  2    Group 1
//   P3     1  .  3    Group 2
const char* const kThreePonds =
    "[Profile]\n"
    "  Title=\"three ponds\"\n"
    "  NbSamples=3\n"
    "  GenotypicData=0\n"
    "  GameticPhase=1\n"
    "  DataType=DNA\n"
    "  LocusSeparator=NONE\n"
    "  MissingData='?'\n"
    "[Data]\n"
    "  [[DistanceMatrix]]\n"
    "    MatrixName=\"given\"\n"
    "    MatrixSize=3\n"
    "    LabelPosition=LINE\n"
    "    MatrixData={\n"
    "      a b c\n"
    "      0\n"
    "      2 0\n"
    "      1 4 0\n"
    "    }\n"
    "  [[Samples]]\n"
    "    SampleName=\"P1\"\n"
    "    SampleSize=4\n"
    "    SampleData={\n"
    "      a 3 AAAA\n"
    "      b 1 AAAC\n"
    "    }\n"
    "    SampleName=\"P2\"\n"
    "    SampleSize=4\n"
    "    SampleData={\n"
    "      b 2\n"
    "      c 2 AACC\n"
    "    }\n"
    "    SampleName=\"P3\"\n"
    "    SampleSize=4\n"
    "    SampleData={\n"
    "      a 1\n"
    "      c 3\n"
    "    }\n"
    "  [[Structure]]\n"
    "    StructureName=\"two groups\"\n"
    "    NbGroups=2\n"
    "    Group={\"P1\" \"P2\"}\n"
    "    Group={\"P3\"}\n";

// A Mantel section on the three samples with a Y of the given form; a
// custom Y is the first matrix given.
std::string mantel_section(const std::string& form) {
    std::string s =
        "  [[Mantel]]\n"
        "    MatrixSize=3\n"
        "    MatrixNumber=2\n"
        "    YMatrix=\"" +
        form +
        "\"\n"
        "    YMatrixLabels={\"P1\" \"P2\" \"P3\"}\n";
    if (form == "custom") s += "    DistMatMantel={\n      0\n      3 0\n      8 6 0\n    }\n";
    return s +
           "    DistMatMantel={\n      0\n      5 0\n      9 7 0\n    }\n"
           "    UsedYMatrixLabels={\"P1\" \"P2\" \"P3\"}\n";
}

class MantelSection : public test_support::ProgramRun {
protected:
    MantelSection() : ProgramRun("mantel_section") {}

    // The settings of examples/dna_haplist with each "key=value" in place of
    // the key's own line.
    void settings_with(const std::vector<std::string>& changes) {
        std::string text = test_support::read_file(std::string(PELLISTRAD_SOURCE_DIR) +
                                                   "/examples/dna_haplist/vxl_run.vxs");
        for (const std::string& kv : changes) {
            const std::regex line("(^|\n)" + kv.substr(0, kv.find('=')) + "=[^\n]*");
            ASSERT_TRUE(std::regex_search(text, line)) << kv;
            text = std::regex_replace(text, line, "$1" + kv);
        }
        put("vxl_run.vxs", text);
    }

    // The table written by a run of project p: its header and its line.
    std::string table_of(const std::string& project) {
        put("p.vxp", project);
        std::filesystem::remove(dir.file("out.txt"));
        EXPECT_EQ(run("p.vxp out.txt 1 1"), 0) << err;
        return get("out.txt");
    }

    // The rows of the Y matrix the Mantel test of the population pass wrote.
    std::string y_matrix() const {
        const std::string doc = get("p.res/p.htm");
        const std::string head = "  Y (fst)={\n";
        const size_t at = doc.rfind(head);
        if (at == std::string::npos) return "";
        const size_t from = at + head.size();
        return doc.substr(from, doc.find("  }", from) - from);
    }

    static std::vector<std::string> cells(const std::string& row) {
        std::vector<std::string> out;
        std::istringstream in(row);
        for (std::string cell; std::getline(in, cell, '\t');) out.push_back(cell);
        return out;
    }
    // The value of column name in a table of a header and a line.
    static std::string column(const std::string& table, const std::string& name) {
        const std::vector<std::string> rows = test_support::split_lines(table);
        if (rows.size() < 2) return "";
        const std::vector<std::string> head = cells(rows[0]), values = cells(rows[1]);
        for (size_t i = 0; i < head.size() && i < values.size(); ++i)
            if (head[i] == name) return values[i];
        return "";
    }
};

// With ComputeDistanceMatrixAMOVA=0 the AMOVA and the pairwise comparisons
// take the given matrix; a Mantel section of any Y form leaves every column
// as it is without the section, whether TaskNumber asks for the Mantel test
// or not.
TEST_F(MantelSection, LeavesTheDistancesOfTheOtherAnalyses) {
    put("ssdefs.txt", "GROUP_LEVEL POP_LEVEL GLOBAL_FSTAT PAIRWISE_FST PAIRWISE_PI\n");
    // Besides the two keys each run sets.
    const auto settings = [this](const char* task, const char* distances) {
        settings_with({task, distances, "HaplAMOVA=1", "ComputePairwiseFST=1", "PrintFstVals=1",
                       "PrintMissIntermatchs=1", "TestSignificancePairewiseFST=0",
                       "NumPermMantel=10"});
    };

    // The sequences' distances give other values: the fixture tells them apart.
    settings("TaskNumber=1536", "ComputeDistanceMatrixAMOVA=1");
    const std::string fromSequences = table_of(kThreePonds);
    // π between P1 {a a a b} and P2 {b b c c}: a-b 3·2·1 + a-c 3·2·2 + b-c 1·2·1
    // over 16 pairs.
    EXPECT_EQ(column(fromSequences, "PI_2_1"), "1.25");

    for (const char* task : {"TaskNumber=1536", "TaskNumber=67072"}) {
        SCOPED_TRACE(task);
        const bool mantel = std::string(task) == "TaskNumber=67072";
        const std::string skipped = "pellistrad: TaskNumber 65536 (Mantel test) is skipped";
        settings(task, "ComputeDistanceMatrixAMOVA=0");
        const std::string without = table_of(kThreePonds);
        EXPECT_EQ(err,
                  mantel ? skipped + ": the project defines no Mantel section ([[Mantel]])\n" : "");
        // On the given distances: P1 × P2 a-b 3·2·2 + a-c 3·2·1 + b-c 1·2·4;
        // P1 × P3 a-c 3·3·1 + b-a 1·1·2 + b-c 1·3·4; P2 × P3 b-a 2·1·2 +
        // b-c 2·3·4 + c-a 2·1·1; each over 16 pairs. Groups {a a a b b b c c}
        // × {a c c c}: a-c 3·3·1 + b-a 3·1·2 + b-c 3·3·4 + c-a 2·1·1 over 32.
        EXPECT_EQ(column(without, "PI_2_1"), "1.625");       // 26/16
        EXPECT_EQ(column(without, "PI_3_1"), "1.4375");      // 23/16
        EXPECT_EQ(column(without, "PI_3_2"), "1.875");       // 30/16
        EXPECT_EQ(column(without, "gr_PI_2_1"), "1.65625");  // 53/32
        EXPECT_NE(column(without, "FST"), column(fromSequences, "FST"));
        EXPECT_NE(column(without, "FST_3_2"), column(fromSequences, "FST_3_2"));

        for (const char* form :
             {"fst", "log_fst", "slatkinlinearfst", "log_slatkinlinearfst", "nm", "custom"}) {
            SCOPED_TRACE(form);
            EXPECT_EQ(table_of(std::string(kThreePonds) + mantel_section(form)), without);
            // The group pass compares groups, which the used labels (the
            // ponds) do not name; a Y given in the section needs none.
            EXPECT_EQ(err, mantel && std::string(form) != "custom"
                               ? skipped +
                                     " for the groups (GROUP_LEVEL): the used label \"P1\" "
                                     "(UsedYMatrixLabels) names no group\n"
                               : "");
        }
    }

    // The Mantel test (asked for by the last settings above) makes its Y of
    // those same FST, written with 5 decimals.
    const std::string table = table_of(std::string(kThreePonds) + mantel_section("fst"));
    std::istringstream rows(y_matrix());
    std::vector<double> y;
    for (double v; rows >> v;) y.push_back(v);
    ASSERT_EQ(y.size(), 9u) << y_matrix();
    EXPECT_NEAR(y[3], std::stod(column(table, "FST_2_1")), 1e-5);
    EXPECT_NEAR(y[6], std::stod(column(table, "FST_3_1")), 1e-5);
    EXPECT_NEAR(y[7], std::stod(column(table, "FST_3_2")), 1e-5);
}

// Without a matrix in the project the distances are computed from the data
// whatever ComputeDistanceMatrixAMOVA says: so too for a Mantel test asked
// for alone, whose pairwise FST the run switches on.
TEST_F(MantelSection, ComputesTheDistancesWithoutAMatrix) {
    put("ssdefs.txt", "POP_LEVEL PAIRWISE_FST\n");
    std::string project = kThreePonds;
    const size_t from = project.find("  [[DistanceMatrix]]");
    project.erase(from, project.find("  [[Samples]]") - from);
    project += mantel_section("fst");

    std::vector<std::string> tables, ys;
    for (const char* key : {"ComputeDistanceMatrixAMOVA=1", "ComputeDistanceMatrixAMOVA=0"}) {
        settings_with({"TaskNumber=65536", key, "ComputePairwiseFST=1", "PrintFstVals=1",
                       "TestSignificancePairewiseFST=0", "NumPermMantel=10"});
        tables.push_back(table_of(project));
        EXPECT_EQ(err, "") << key;
        ys.push_back(y_matrix());
    }
    EXPECT_EQ(tables[1], tables[0]);
    EXPECT_NE(column(tables[0], "FST_2_1"), "NA");
    EXPECT_NE(ys[0], "");
    EXPECT_EQ(ys[1], ys[0]);
}

}  // namespace

// A Y given in the section, with the pairwise comparisons' switches on but
// bit 1024 off, in either pass: the Mantel test runs alone on the matrices
// as given. Y (3, 8, 6) against X (5, 9, 7): deviations (-8/3, 7/3, 1/3) and
// (-2, 2, 0), so rY1 = 10 / sqrt(114/9 · 8) = 0.993399.
TEST_F(MantelSection, GivenYRunsBesideTheSwitchesOfThePairwiseComparisons) {
    for (const char* levels : {"POP_LEVEL", "POP_LEVEL GROUP_LEVEL"}) {
        for (const char* distances :
             {"ComputeDistanceMatrixAMOVA=0", "ComputeDistanceMatrixAMOVA=1"}) {
            SCOPED_TRACE(std::string(levels) + " " + distances);
            put("ssdefs.txt", std::string(levels) + "\nPAIRWISE_FST\n");
            settings_with({"TaskNumber=65536", distances, "ComputePairwiseFST=1",
                           "PrintMissIntermatchs=1", "NumPermMantel=10"});
            table_of(std::string(kThreePonds) + mantel_section("custom"));
            EXPECT_EQ(err, "");
            EXPECT_TRUE(std::regex_search(
                get("p.res/p.htm"), std::regex("Correlation coefficient \\(rY1\\) +: 0\\.993399")));
        }
    }
}

// examples/mantel with its keys in other places: YMatrix="fst" left out
// (the default) or written after the matrices, the used labels before the
// labels, MatrixNumber after the matrices. Each run gives the shipped
// example's line and its rY1 0.950282 (FST against the km matrix) and
// rY1_2 0.948713 (given the depths).
TEST_F(MantelSection, TheExampleReadsTheSameWhateverTheOrderOfItsKeys) {
    test_support::copy_example("mantel", dir.path());
    const std::string shipped = get("mantel.vxp");
    const std::string yLine = "\t\tYMatrix=\"fst\"\n", numberLine = "\t\tMatrixNumber=3\n";
    const std::string labelsLine =
        "\t\tYMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\" \"Lake D\" \"Lake E\"}\n";
    const std::string usedLine =
        "\t\tUsedYMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\" \"Lake D\"}";
    // text with line cut out and put back before the text before (left out
    // where before is empty).
    const auto moved = [](std::string text, const std::string& line, const std::string& before) {
        const size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        if (at == std::string::npos) return text;
        text.erase(at, line.size());
        if (!before.empty()) text.insert(text.find(before), line);
        return text;
    };
    const struct {
        const char* name;
        std::string project;
    } forms[] = {
        {"as shipped", shipped},
        {"without YMatrix", moved(shipped, yLine, "")},
        {"YMatrix after the matrices", moved(shipped, yLine, usedLine)},
        {"used labels before the labels", moved(shipped, usedLine + "\n", labelsLine)},
        {"MatrixNumber after the matrices", moved(shipped, numberLine, usedLine)},
    };
    std::string table;
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        put("mantel.vxp", f.project);
        std::filesystem::remove(dir.file("out.txt"));
        EXPECT_EQ(run("mantel.vxp out.txt 1 1"), 0) << err;
        EXPECT_EQ(err, "");
        if (table.empty()) table = get("out.txt");
        EXPECT_EQ(get("out.txt"), table);
        const std::string doc = get("mantel.res/mantel.htm");
        EXPECT_TRUE(
            std::regex_search(doc, std::regex("Correlation coefficient \\(rY1\\) +: 0\\.950282")));
        EXPECT_TRUE(
            std::regex_search(doc, std::regex("Partial correlation +\\(rY1_2\\) +: 0\\.948713")));
    }
}
