// Damaged forms of the shipped examples: a run either refuses the project
// (status 1, the reason on standard error, the table untouched) or writes
// its line with standard error naming what it could not use. Never a line
// of values computed from a project other than the one written.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../support/example_inputs.h"
#include "../support/test_support.h"
#include "core/errors.h"
#include "core/messages.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string err, table, log;
};

// The columns of a table of a header line and one line of values.
std::map<std::string, std::string> columns_of(const std::string& table) {
    const std::vector<std::string> lines = test_support::split_lines(table);
    std::map<std::string, std::string> columns;
    if (lines.size() != 2) return columns;
    size_t h = 0, v = 0;
    for (size_t tab = lines[0].find('\t'); tab != std::string::npos; tab = lines[0].find('\t', h)) {
        const size_t end = lines[1].find('\t', v);
        if (end == std::string::npos) break;
        columns[lines[0].substr(h, tab - h)] = lines[1].substr(v, end - v);
        h = tab + 1;
        v = end + 1;
    }
    return columns;
}

// text with its first from replaced by to; from must be there.
std::string replaced(const std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at == std::string::npos) return text;
    return text.substr(0, at) + to + text.substr(at + from.size());
}

class DamagedProject : public ::testing::Test {
protected:
    test_support::ScratchDir scratch{"damaged_project"};

    // A copy of the inputs of examples/<example> in a new folder.
    std::string copy(const std::string& example) {
        const std::string folder = scratch.file(std::to_string(++copies_)) + "/";
        fs::create_directories(folder);
        test_support::copy_example(example, folder);
        return folder;
    }

    // Runs "pellistrad <project> out.txt 1 1" in folder, where out.txt holds
    // a line of an earlier run: the project's path is relative to folder.
    Outcome run(const std::string& folder, const std::string& project) {
        test_support::write_file(folder + "out.txt", kEarlier);
        const std::string cmd = "cd '" + folder + "' && '" + PELLISTRAD_BINARY + "' '" + project +
                                "' out.txt 1 1 >stdout.txt 2>stderr.txt";
        const int rc = std::system(cmd.c_str());
        Outcome o;
        o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        o.err = test_support::read_file(folder + "stderr.txt");
        const std::string table = test_support::read_file(folder + "out.txt");
        EXPECT_EQ(table.rfind(kEarlier, 0), 0u) << "the earlier line was lost";
        o.table = table.substr(std::string(kEarlier).size());
        const fs::path p(project);
        o.log = test_support::read_file(folder + (p.parent_path() / p.stem()).string() +
                                        ".res/Morvelon_log.txt");
        return o;
    }

    // The table a run of the example as shipped writes.
    const std::string& shipped(const std::string& example, const std::string& project) {
        std::string& table = shipped_[example];
        if (table.empty()) {
            const Outcome o = run(copy(example), project);
            EXPECT_EQ(o.status, 0) << example << ": " << o.err;
            table = o.table;
        }
        return table;
    }

    static constexpr const char* kEarlier = "a line of an earlier run\n";

private:
    int copies_ = 0;
    std::map<std::string, std::string> shipped_;
};

const char* const kRefused = "pellistrad: the project could not be analysed: ";

// Each damage refuses the project: status 1, the first ERROR on standard
// error, the log naming the sample or matrix and the line, nothing
// appended to the table.
TEST_F(DamagedProject, DamagedFormsAreRefusedWithTheirCause) {
    struct Case {
        const char* what;
        const char* example;
        const char* project;
        const char* from;  // text of the project, replaced by to
        const char* to;
        const char* error;   // the first ERROR, which standard error names
        const char* logged;  // what the log says of it
        const char* where;   // where standard error says it is, as the log does
    };
    const Case cases[] = {
        // The next sample's values would stand under the first one's
        // columns, every later column shifted.
        {"Sample 1 named and sized, its data block gone", "basic", "example.vxp",
         "\t\tSampleData= {\n\t\t\th1\t2\tA B A\n\t\t\th2\t1\tA A A\n\t\t\th3\t2\tB B A\n\t\t}\n",
         "", "a sample is named without its \"SampleData\" block",
         "\tSample \"Sample 1\" named on line 19 has no \"SampleData\" block before the next "
         "sample (line 22). Aborting reading project.\n",
         "file \"example.vxp\", sample \"Sample 1\", line 19"},
        // One value short: read as a row without its diagonal, every value
        // slid to another pair (FST 0.586961 in place of 0.608542).
        {"last matrix row one value short", "dna_haplist", "dna_haplist.vxp", "\t2 1 3 4 0\n",
         "\t2 1 3 0\n", "error while reading distance matrix",
         "\tDistance matrix \"pairwise differences\", line 66: row 5 holds 4 distances, where 5 "
         "are expected in a lower triangle with its diagonal.\n"
         "\tUnable to read distance #5 on line 66. Aborting reading distance matrix.\n",
         "file \"dna_haplist.vxp\", matrix \"pairwise differences\", line 66"},
        // A surplus value was dropped with a warning only.
        {"matrix row with a surplus value", "dna_haplist", "dna_haplist.vxp", "\t1 2 0\n",
         "\t1 2 0 3\n", "error while reading distance matrix",
         "\tDistance matrix \"pairwise differences\", line 64: row 3 holds 4 distances, where 3 "
         "are expected in a lower triangle with its diagonal. Aborting reading distance "
         "matrix.\n",
         "file \"dna_haplist.vxp\", matrix \"pairwise differences\", line 64"},
        // With labels leading the rows (FST_2_1 0.0132 in place of 0.0643).
        {"labelled row one value short", "frequency", "frequency.vxp", "C 2 1 0", "C 2 0",
         "error while reading distance matrix",
         "\tDistance matrix \"mutational steps\", line 38: row 3 holds 2 distances, where 3 are "
         "expected in a lower triangle with its diagonal.\n",
         "file \"frequency.vxp\", matrix \"mutational steps\", line 38"},
        // A Mantel matrix is read by the same rule.
        {"Mantel matrix row with a surplus value", "mantel", "mantel.vxp", "\t30 20 0\n",
         "\t30 20 0 5\n", "error while reading distance matrix",
         "\tMantel matrix X1, line 88: row 3 holds 4 distances, where 3 are expected in a lower "
         "triangle with its diagonal. Aborting reading distance matrix.\n",
         "file \"mantel.vxp\", section \"[[Mantel]]\", line 88: Mantel matrix X1, row 3 holds 4 "
         "distances, where 3 are expected in a lower triangle with its diagonal"},
        // Every refusal of the Mantel section says on standard error what
        // the log says: the cause, the value and the line.
        {"Mantel section with two used labels", "mantel", "mantel.vxp",
         "UsedYMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\" \"Lake D\"}",
         "UsedYMatrixLabels={\"Lake A\" \"Lake B\"}", "invalid distance matrix size",
         "\tToo few labels (2) defined in UsedYMatrixLabels section. At least 3 labels need to be "
         "defined. Aborting reading project.\n",
         "file \"mantel.vxp\", UsedYMatrixLabels (line 100) holds 2 labels, where a Mantel test "
         "needs at least 3"},
        // The km matrix written square, row 5 giving 41 where row 4 gives 14.
        {"Mantel matrix square and not symmetric", "mantel", "mantel.vxp",
         "\t\t\t0\n\t\t\t12 0\n\t\t\t30 20 0\n\t\t\t41 35 15 0\n\t\t\t55 48 27 14 0\n",
         "\t\t\t0 12 30 41 55\n\t\t\t12 0 20 35 48\n\t\t\t30 20 0 15 27\n\t\t\t41 35 15 0 14\n"
         "\t\t\t55 48 27 41 0\n",
         "error while reading distance matrix",
         "\tMantel matrix X1, line 90: the square matrix is not symmetric: row 4, column 5 is 14 "
         "(line 89), but row 5, column 4 is 41. Aborting reading distance matrix.\n",
         "file \"mantel.vxp\", Mantel matrix X1, the square matrix is not symmetric: row 4, column "
         "5 is 14 (line 89), but row 5, column 4 is 41 (line 90)"},
        {"Mantel labels, 4 for MatrixSize=5", "mantel", "mantel.vxp", " \"Lake E\"}", "}",
         "error while reading haplotype labels",
         "\tInsufficient number of labels defined in YMatrixLabels section (4 instead of 5). "
         "Aborting reading project\n",
         "file \"mantel.vxp\", YMatrixLabels (line 83) holds 4 labels, where MatrixSize=5"},
        {"Mantel Y of no type", "mantel", "mantel.vxp", "YMatrix=\"fst\"", "YMatrix=\"fstx\"",
         "invalid data or output",
         "\tInvalid YMatrix type (\"fstx\")defined on line 82. Aborting reading project.\n",
         "file \"mantel.vxp\", YMatrix=\"fstx\", line 82: no Y type; a Y is \"fst\", \"log_fst\", "
         "\"slatkinlinearfst\", \"log_slatkinlinearfst\", \"nm\" or \"custom\""},
        {"Mantel used label that is no label", "mantel", "mantel.vxp",
         "UsedYMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\" \"Lake D\"}",
         "UsedYMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\" \"Lake X\"}",
         "problem in reading labels in UsedYmatrixLabels section",
         "\tLabel \"Lake X\" defined on line 100 has not been defined previously in YMatrixLabels "
         "section. Aborting reading project.\n",
         "file \"mantel.vxp\", used label \"Lake X\" (UsedYMatrixLabels, line 100) is no label of "
         "YMatrixLabels (line 83)"},
        {"MatrixSize after the Mantel labels", "mantel", "mantel.vxp",
         "\t\tMatrixSize=5\n\t\tMatrixNumber=3\n\t\tYMatrix=\"fst\"\n"
         "\t\tYMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\" \"Lake D\" \"Lake E\"}\n",
         "\t\tMatrixNumber=3\n\t\tYMatrix=\"fst\"\n"
         "\t\tYMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\" \"Lake D\" \"Lake E\"}\n"
         "\t\tMatrixSize=5\n",
         "unable to read value in \"Mantel\" section",
         "\tKeyword YMatrixLabels found on line 82 before MatrixSize has been defined. Abort "
         "reading matrix.\n",
         "file \"mantel.vxp\", YMatrixLabels, line 82: before any MatrixSize line, which must "
         "stand before the labels and the matrices"},
        // Without YMatrix, a matrix put before the km matrix: the Y is made
        // of FST, so three blocks are one too many (the first was passed over
        // without a word).
        {"Mantel matrix too many without YMatrix", "mantel", "mantel.vxp",
         "\t\tYMatrix=\"fst\"\n"
         "\t\tYMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\" \"Lake D\" \"Lake E\"}\n"
         "\t\t# X1: distance in km\n",
         "\t\tYMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\" \"Lake D\" \"Lake E\"}\n"
         "\t\tDistMatMantel={\n\t\t\t0\n\t\t\t1 0\n\t\t\t1 1 0\n\t\t\t1 1 1 0\n\t\t\t1 1 1 1 0\n"
         "\t\t}\n\t\t# X1: distance in km\n",
         "Unable to read specified number of Mantel Matrices",
         "\tUnexpected number of matrices defined (4 instead of 3). Aborting reading project.\n",
         "file \"mantel.vxp\", section \"[[Mantel]]\", ending on line 106, holds 3 DistMatMantel "
         "blocks (lines 83, 91 and 99), where MatrixNumber=3 (line 81) with no YMatrix line (read "
         "as \"fst\") asks for 2: a Y made of the pairwise FST is given by no block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = copy(c.example);
        const std::string path = folder + c.project;
        test_support::write_file(path, replaced(test_support::read_file(path), c.from, c.to));
        const Outcome o = run(folder, c.project);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_EQ(
            o.err.rfind(kRefused + std::string(c.error) + " (" + c.where + "); see the log", 0), 0u)
            << o.err;
        EXPECT_EQ(o.table, "");
        EXPECT_NE(o.log.find(c.logged), std::string::npos) << o.log;
    }
}

// A number or size the project does not hold is refused, naming on standard
// error the key (or sample, matrix, group) and the line, where it used to
// be truncated, clamped or replaced by a default.
TEST_F(DamagedProject, NumbersAndSizesNotHeldAreRefusedNamingWhere) {
    struct Case {
        const char* example;
        const char* project;
        const char* from;  // text of the project, replaced by to
        const char* to;
        int error;          // the first ERROR
        const char* named;  // what standard error adds to it, lines counted by hand
    };
    const Case cases[] = {
        // Read as 1 copy: K_1 3 became 1.
        {"frequency", "frequency.vxp", "SampleSize=20", "SampleSize=1.5", kMsgInvalidSampleSize,
         "sample \"Coast\", SampleSize=1.5, line 45"},
        {"frequency", "frequency.vxp", "SampleSize=20", "SampleSize=1e1", kMsgInvalidSampleSize,
         "sample \"Coast\", SampleSize=1e1, line 45"},
        {"basic", "example.vxp", "NbSamples=2", "NbSamples=1.5", kMsgBadNbSamples,
         "NbSamples=1.5, line 7"},
        {"basic", "example.vxp", "NbSamples=2", "NbSamples=2147483648", kMsgBadNbSamples,
         "NbSamples=2147483648, line 7"},
        {"dna_haplist", "dna_haplist.vxp", "MatrixSize=5", "MatrixSize=1.5", kMsgBadMatrixSize,
         "MatrixSize=1.5, line 58"},
        {"dna_haplist", "dna_haplist.vxp", "NbGroups=2", "NbGroups=1.5", kMsgInvalidNbGroups,
         "NbGroups=1.5, line 105"},
        {"mantel", "mantel.vxp", "MatrixSize=5", "MatrixSize=5.5", kMsgNoMatrixSize,
         "Mantel MatrixSize=5.5, line 80: not a whole number"},
        {"mantel", "mantel.vxp", "MatrixNumber=3", "MatrixNumber=NaN", kMsgNoMatrixNumber,
         "MatrixNumber=NaN, line 81: not a whole number"},
        // Read as 0 (K_1 4 became 2), as the default, or truncated.
        {"standard_genotypic", "standard_genotypic.vxp", "GameticPhase=1",
         "GameticPhase=", kMsgBadKeywordValue, "GameticPhase=, line 27"},
        {"microsat_unphased", "microsat_unphased.vxp", "GameticPhase=0", "GameticPhase=abc",
         kMsgBadKeywordValue, "GameticPhase=abc, line 25"},
        {"standard_genotypic", "standard_genotypic.vxp", "GameticPhase=1", "GameticPhase=1.5",
         kMsgBadKeywordValue, "GameticPhase=1.5, line 27"},
        {"standard_genotypic", "standard_genotypic.vxp", "GenotypicData=1", "GenotypicData=1.5",
         kMsgBadKeywordValue, "GenotypicData=1.5, line 26"},
        {"basic", "example.vxp", "GenotypicData=0", "GenotypicData=2", kMsgBadKeywordValue,
         "GenotypicData=2, line 8"},
        {"basic", "example.vxp", "RecessiveData=0", "RecessiveData=1.5", kMsgBadKeywordValue,
         "RecessiveData=1.5, line 10"},
        {"basic", "example.vxp", "RecessiveData=0", "RecessiveData=inf", kMsgBadKeywordValue,
         "RecessiveData=inf, line 10"},
        {"basic", "example.vxp", "LocusSeparator=WHITESPACE", "LocusSeparator=';;'",
         kMsgBadKeywordValue, "LocusSeparator=';;', line 12"},
        {"basic", "example.vxp", "MissingData='?'", "MissingData=''", kMsgBadKeywordValue,
         "MissingData='', line 13"},
        {"basic", "example.vxp", "MissingData='?'", "MissingData='?'\n\tRecessiveAllele='a b'",
         kMsgBadKeywordValue, "RecessiveAllele='a b', line 14"},
        {"frequency", "frequency.vxp", "\tFrequency=REL", "\tFrequency=rel", kMsgBadKeywordValue,
         "Frequency=rel, line 26"},
        {"basic", "example.vxp", "MissingData='?'", "MissingData='?'\n\tEpsilonValue=2",
         kMsgBadKeywordValue, "EpsilonValue=2, line 14"},
        {"basic", "example.vxp", "MissingData='?'", "MissingData='?'\n\tFrequencyThreshold=x",
         kMsgBadKeywordValue, "FrequencyThreshold=x, line 14"},
        // Its first row twice: read as a triangle without its diagonal, the
        // last row dropped (FST 0.608542 became 0.638336).
        {"dna_haplist", "dna_haplist.vxp", "\t\t\t0\n", "\t\t\t0\n\t\t\t0\n",
         kMsgErrorReadingDistanceMatrix,
         "distance matrix \"pairwise differences\", line 67: more rows than MatrixSize=5"},
        {"mantel", "mantel.vxp", "\t\t\t55 48 27 14 0\n",
         "\t\t\t55 48 27 14 0\n\t\t\t55 48 27 14 0\n", kMsgErrorReadingDistanceMatrix,
         "Mantel matrix X1, line 91: more rows than MatrixSize=5"},
        // The second group was dropped, FCT and FSC with it.
        {"dna_haplist", "dna_haplist.vxp", "NbGroups=2", "NbGroups=1", kMsgInvalidNbGroups,
         "Group #2 on line 107, NbGroups=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.example) + ": " + c.to);
        const std::string folder = copy(c.example);
        const std::string path = folder + c.project;
        test_support::write_file(path, replaced(test_support::read_file(path), c.from, c.to));
        const Outcome o = run(folder, c.project);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_EQ(o.err.rfind(kRefused + std::string(E.messages[c.error].str) + " (file \"" +
                                  c.project + "\", " + c.named + "); see the log",
                              0),
                  0u)
            << o.err;
        EXPECT_EQ(o.table, "");
    }
}

// Every example cut right after its last sample's name and size: refused,
// where the samples before it used to be analysed as the whole project.
TEST_F(DamagedProject, ProjectsCutAfterTheLastSampleHeaderAreRefused) {
    for (const auto& e : fs::directory_iterator(fs::path(PELLISTRAD_SOURCE_DIR) / "examples")) {
        if (!e.is_directory()) continue;
        const std::string example = e.path().filename().string();
        for (const std::string& input : test_support::example_inputs(example)) {
            if (fs::path(input).extension() != ".vxp") continue;
            SCOPED_TRACE(example + "/" + input);
            const std::string folder = copy(example);
            const std::string text = test_support::read_file(folder + input);
            const size_t name = text.rfind("SampleName=");
            ASSERT_NE(name, std::string::npos);
            const size_t size = text.find("SampleSize=", name);
            ASSERT_NE(size, std::string::npos);
            const std::string kept = text.substr(0, text.find('\n', size) + 1);
            const std::string sample =
                text.substr(name + 12, text.find('"', name + 12) - name - 12);
            const int line = static_cast<int>(std::count(kept.begin(), kept.begin() + name, '\n'));
            test_support::write_file(folder + input, kept);
            const Outcome o = run(folder, input);
            EXPECT_EQ(o.status, 1) << o.err;
            EXPECT_EQ(o.err.rfind(kRefused +
                                      std::string("a sample is named without its \"SampleData\" "
                                                  "block (file \"") +
                                      input + "\", sample \"" + sample + "\", line " +
                                      std::to_string(line + 1) + "); see the log",
                                  0),
                      0u)
                << o.err;
            EXPECT_EQ(o.table, "");
            EXPECT_NE(
                o.log.find("\tSample \"" + sample + "\" named on line " + std::to_string(line + 1) +
                           " has no \"SampleData\" block before the end of the file."),
                std::string::npos)
                << o.log;
        }
    }
}

// Damage the run can read around: its line is written, standard error
// names the cause, and the values that depend on it are NA.
TEST_F(DamagedProject, ReadableDamageIsToldAndItsValuesAreNa) {
    // NbSamples above the samples listed: their values, told.
    {
        const std::string& as_shipped = shipped("basic", "example.vxp");
        const std::string folder = copy("basic");
        const std::string path = folder + "example.vxp";
        test_support::write_file(
            path, replaced(test_support::read_file(path), "NbSamples=2", "NbSamples=3"));
        const Outcome o = run(folder, "example.vxp");
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err,
                  "pellistrad: the project file lists 2 samples while its profile gives "
                  "NbSamples=3: the values are those of the samples listed\n");
        EXPECT_EQ(o.table, as_shipped);
        EXPECT_NE(o.log.find("Warning: 2 samples are actually listed in project file, while \n3 "
                             "are defined in the [[Profile]] section. Adjusting no. of "
                             "samples...\n"),
                  std::string::npos)
            << o.log;
    }

    // A DataType that names no type is read as STANDARD, as documented, and
    // told: basic is STANDARD data, so its line stays.
    {
        const std::string& as_shipped = shipped("basic", "example.vxp");
        const std::string folder = copy("basic");
        const std::string path = folder + "example.vxp";
        test_support::write_file(path, replaced(test_support::read_file(path), "DataType=STANDARD",
                                                "DataType=STANDRAD"));
        const Outcome o = run(folder, "example.vxp");
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err,
                  "pellistrad: DataType=STANDRAD, line 11 names no data type: the data are read "
                  "as STANDARD\n");
        EXPECT_EQ(o.table, as_shipped);
    }

    // The matrix of dna_haplist written as a full square: the same line
    // when it is symmetric; not used, its values NA, when it is not.
    const std::string square =
        "\t\t\th1 h2 h3 h4 h5\n"
        "\t\t\t0 1 1 2 2\n"
        "\t\t\t1 0 2 3 1\n"
        "\t\t\t1 2 0 1 3\n"
        "\t\t\t2 3 1 0 4\n"
        "\t\t\t2 1 3 4 0\n";
    const std::string triangle =
        "\t\t\th1 h2 h3 h4 h5\n"
        "\t\t\t0\n"
        "\t\t\t1 0\n"
        "\t\t\t1 2 0\n"
        "\t\t\t2 3 1 0\n"
        "\t\t\t2 1 3 4 0\n";
    const std::string& as_shipped = shipped("dna_haplist", "dna_haplist.vxp");
    const std::map<std::string, std::string> shippedColumns = columns_of(as_shipped);
    ASSERT_EQ(shippedColumns.at("FST"), "0.608542");
    {
        const std::string folder = copy("dna_haplist");
        const std::string path = folder + "dna_haplist.vxp";
        test_support::write_file(path, replaced(test_support::read_file(path), triangle, square));
        const Outcome o = run(folder, "dna_haplist.vxp");
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.table, as_shipped);
    }
    {
        const std::string folder = copy("dna_haplist");
        const std::string path = folder + "dna_haplist.vxp";
        test_support::write_file(
            path, replaced(test_support::read_file(path), triangle,
                           replaced(square, "\t\t\t1 2 0 1 3\n", "\t\t\t1 2 0 1 5\n")));
        const Outcome o = run(folder, "dna_haplist.vxp");
        EXPECT_EQ(o.status, 0) << o.err;
        const std::string why =
            "the square matrix is not symmetric: the distance from \"h3\" to \"h5\" is 5 (line "
            "64), from \"h5\" to \"h3\" 3";
        EXPECT_EQ(o.err, "pellistrad: the distance matrix \"pairwise differences\" is not used: " +
                             why + ": the values computed from its distances are NA\n");
        EXPECT_NE(o.log.find("\tDistance matrix \"pairwise differences\", line 66: " + why +
                             ". Its distances are not used.\n"),
                  std::string::npos)
            << o.log;
        const std::map<std::string, std::string> columns = columns_of(o.table);
        ASSERT_EQ(columns.size(), shippedColumns.size()) << o.table;
        for (const auto& c : shippedColumns) {
            // The AMOVA and the pairwise FST take the matrix's distances;
            // the indices within samples do not.
            const bool fromMatrix =
                c.first.find("FST") != std::string::npos || c.first == "FCT" || c.first == "FSC";
            EXPECT_EQ(columns.at(c.first), fromMatrix ? "NA" : c.second) << c.first;
        }
    }
}

// A block moved to a file of its own and named after EXTERN in single
// quotes, beside a project in a sub-folder, is read as the double-quoted
// name is: the same line as the example as shipped.
TEST_F(DamagedProject, ExternNamesInSingleQuotes) {
    struct Case {
        const char* what;
        const char* example;
        const char* project;
        const char* opening;  // the line that opens the block moved
        const char* file;
        const char* document;  // what the result document shows of it; "" for nothing
    };
    const Case cases[] = {
        {"haplotype list", "dna_haplist", "dna_haplist.vxp", "HaplList={", "list.txt", ""},
        {"distance matrix", "dna_haplist", "dna_haplist.vxp", "MatrixData={", "m.txt", ""},
        {"sample data", "dna_haplist", "dna_haplist.vxp", "SampleData={", "pop 1.txt", ""},
        // The Mantel test's matrices are not columns of the line: the
        // document shows the first, the distances in km, as the file gives
        // them (the rows of the samples, Lake E left out).
        {"Mantel matrix", "mantel", "mantel.vxp", "DistMatMantel={", "km.txt",
         "  X1={\n   0.0000 12.0000 30.0000 41.0000 \n   12.0000 0.0000 20.0000 35.0000 \n"
         "   30.0000 20.0000 0.0000 15.0000 \n   41.0000 35.0000 15.0000 0.0000 \n  }\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& as_shipped = shipped(c.example, c.project);
        const std::string folder = copy(c.example);
        fs::create_directories(folder + "sub");
        fs::rename(folder + c.project, folder + "sub/" + c.project);
        const std::string path = folder + "sub/" + c.project;
        const std::string text = test_support::read_file(path);
        // The block's lines after its opening one, up to its closing brace.
        const size_t open = text.find(c.opening);
        ASSERT_NE(open, std::string::npos);
        const size_t first = text.find('\n', open) + 1;
        const size_t close = text.find('}', first);
        const size_t last = text.rfind('\n', close) + 1;
        test_support::write_file(folder + "sub/" + c.file, text.substr(first, last - first));
        const std::string keyword(c.opening, std::string(c.opening).size() - 2);
        test_support::write_file(path, text.substr(0, open) + keyword + "= EXTERN '" + c.file +
                                           "'" + text.substr(text.find('\n', close)));
        const Outcome o = run(folder, "sub/" + std::string(c.project));
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.table, as_shipped);
        if (*c.document == '\0') continue;
        const std::string document =
            test_support::read_file(folder + "sub/" + fs::path(c.project).stem().string() +
                                    ".res/" + fs::path(c.project).stem().string() + ".htm");
        EXPECT_NE(document.find(c.document), std::string::npos) << document;
    }
}

}  // namespace
