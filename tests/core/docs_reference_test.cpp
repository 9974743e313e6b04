// The user reference under docs/ must name everything a user can write or
// read: each keyword of "ssdefs.txt" and each column it gives, each key of
// the settings file, each TaskNumber bit, each batch file with its switch
// and header. The names come from the program's own tables, so a keyword,
// column, key or file added to the code without a word in the documents
// fails here.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/glbobj.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/tasks.h"
#include "../support/example_inputs.h"
#include "../support/test_support.h"

namespace {

std::string doc(const char* name) {
    const std::string text =
        test_support::read_file(std::string(PELLISTRAD_SOURCE_DIR) + "/docs/" + name);
    EXPECT_FALSE(text.empty()) << "docs/" << name << " is missing or empty";
    return text;
}

// The wanted texts that the document lacks, one a line, for the message.
std::string missing_from(const std::string& text, const std::vector<std::string>& wanted) {
    std::string missing;
    for (const std::string& w : wanted)
        if (text.find(w) == std::string::npos) missing += "  " + w + "\n";
    return missing;
}

std::string code(const std::string& name) { return "`" + name + "`"; }

// The pieces of a batch file's opening lines: split at tabs and line
// breaks, blanks around each piece dropped.
std::vector<std::string> header_fields(const std::string& opening) {
    std::vector<std::string> fields;
    std::string cur;
    auto flush = [&] {
        const size_t b = cur.find_first_not_of(' '), e = cur.find_last_not_of(' ');
        if (b != std::string::npos) fields.push_back(cur.substr(b, e - b + 1));
        cur.clear();
    };
    for (char c : opening) {
        if (c == '\t' || c == '\n')
            flush();
        else
            cur += c;
    }
    flush();
    return fields;
}

TEST(DocsReference, ColumnsDocumentNamesEveryKeywordAndColumn) {
    const std::string text = doc("columns.md");
    std::vector<std::string> wanted;
    // Each keyword has its row: "| `KEYWORD` |".
    for (const char* k : ssdefs_keywords()) wanted.push_back("| " + code(k) + " |");
    // Columns as the tables write them: K_i, FST_i_j, mean_K.
    for (const TSumStatColumnName& c : sumstat_columns()) {
        const std::string stem = c.name;
        wanted.push_back(code(c.kind == 'v' ? stem + "i" : c.kind == 'p' ? stem + "i_j" : stem));
    }
    const std::string missing = missing_from(text, wanted);
    EXPECT_TRUE(missing.empty()) << "docs/columns.md lacks:\n" << missing;
}

TEST(DocsReference, SettingsDocumentNamesEveryKeyBitAndBatchFile) {
    const std::string text = doc("settings.md");
    std::vector<std::string> wanted;
    // Each key has a row of the key table: "| `Key` |".
    for (const char* k : settings_keys()) wanted.push_back("| " + code(k) + " |");
    // Each bit has a row of the TaskNumber table: "| `bit` |".
    for (const TTaskBit& t : task_bits())
        wanted.push_back("| " + code(std::to_string(t.bit)) + " |");
    for (const char* k : batch_switch_keywords()) wanted.push_back(code(k));
    // Each batch file has a row naming its switch and its file, and its
    // header lines are given name by name.
    for (const TBatchFileInfo& f : batch_files()) {
        wanted.push_back("| " + code(f.keyword) + " | " + code(f.file) + " |");
        for (const std::string& field : header_fields(f.opening)) wanted.push_back(code(field));
    }
    const std::string missing = missing_from(text, wanted);
    EXPECT_TRUE(missing.empty()) << "docs/settings.md lacks:\n" << missing;
}

// The checks above are only as good as the tables behind them: each must
// hold what the program reads and writes.
TEST(DocsReference, TablesBehindTheChecksAreTheProgramsOwn) {
    // An empty table would let the checks above pass on any document.
    EXPECT_FALSE(ssdefs_keywords().empty());
    EXPECT_FALSE(sumstat_columns().empty());
    EXPECT_FALSE(settings_keys().empty());
    EXPECT_FALSE(batch_files().empty());

    // The bits are the powers of two from 1 to 65536, in order.
    int expected = 1;
    for (const TTaskBit& t : task_bits()) {
        EXPECT_EQ(t.bit, expected);
        expected *= 2;
    }
    EXPECT_EQ(expected, 131072);

    // The settings writer lists the bits from the same table.
    test_support::ScratchDir dir("docs_settings");
    my_string path(dir.file("written.vxs").c_str());
    {
        settings s;
        s.print_settings(path);
    }
    const std::string written = test_support::read_file(path.str);
    EXPECT_NE(written.find("\n#STANDARD INDICES: +1\n#MOLECULAR DIVERSITY: +2\n"),
              std::string::npos);
    EXPECT_NE(written.find("\n#MANTEL TEST: +65536\n\nTaskNumber=0\n"), std::string::npos);

    for (const TBatchFileInfo& f : batch_files()) EXPECT_STRNE(f.keyword, "") << f.file;
}

// What the documents say a setting does, checked by running the program on
// copies of the examples: each test reads the document's row and shows the
// behaviour it states, so that neither can change without the other.
class DocsReferenceRun : public ::testing::Test {
protected:
    // Copies the files of examples/<name> into the scratch folder.
    void copy_example(const std::string& name) {
        namespace fs = std::filesystem;
        const std::string from = std::string(PELLISTRAD_SOURCE_DIR) + "/examples/" + name + "/";
        for (const std::string& file : test_support::example_inputs(name))
            if (file != "glbstreams.txt")
                fs::copy_file(from + file, dir.file(file), fs::copy_options::overwrite_existing);
    }

    // Gives the key of vxl_run.vxs (its line "Key=...") another value.
    void set(const std::string& key, const std::string& value) {
        const std::string path = dir.file("vxl_run.vxs");
        std::string out;
        bool found = false;
        for (const std::string& line : test_support::split_lines(test_support::read_file(path))) {
            const bool mine = line.rfind(key + "=", 0) == 0;
            found = found || mine;
            out += (mine ? key + "=" + value : line) + "\n";
        }
        ASSERT_TRUE(found) << key;
        test_support::write_file(path, out);
    }

    // Runs the program on the project and gives back the columns of the
    // line it wrote, by name.
    std::map<std::string, std::string> run(const std::string& project) {
        std::filesystem::remove_all(dir.file(project + ".res"));
        std::filesystem::remove(dir.file("out.txt"));
        const std::string cmd = "cd '" + dir.path() + "' && '" + PELLISTRAD_BINARY + "' " +
                                project + ".vxp out.txt 0 1 run_silent >'" + dir.file("console") +
                                "' 2>&1";
        const int rc = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0)
            << test_support::read_file(dir.file("console"));
        const auto lines = test_support::split_lines(test_support::read_file(dir.file("out.txt")));
        std::map<std::string, std::string> columns;
        if (lines.size() != 2) {
            ADD_FAILURE() << "expected a header and a line";
            return columns;
        }
        const auto names = split_tabs(lines[0]), values = split_tabs(lines[1]);
        EXPECT_EQ(names.size(), values.size());
        for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
            columns[names[i]] = values[i];
        return columns;
    }

    std::string result(const std::string& project, const std::string& file) const {
        return test_support::read_file(dir.file(project + ".res/" + file));
    }

    static std::vector<std::string> split_tabs(const std::string& line) {
        std::vector<std::string> fields;
        std::string cur;
        for (char c : line)
            if (c == '\t') {
                fields.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        if (!cur.empty()) fields.push_back(cur);
        return fields;
    }

    test_support::ScratchDir dir{"docs_run"};
};

// The line of a document that starts its table row with the cell given.
std::string row_of(const std::string& text, const std::string& cell) {
    const size_t at = text.find("\n| " + cell + " |");
    if (at == std::string::npos) return "";
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

double number(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    EXPECT_TRUE(!text.empty() && *end == '\0') << "not a number: " << text;
    return v;
}

// The linkage columns are filled only when the pair's coefficients are
// computed (ComputeDvalues=1); with 0 they read NA.
TEST_F(DocsReferenceRun, LinkageColumnsNeedComputeDvalues) {
    const std::string settingsDoc = doc("settings.md"), columnsDoc = doc("columns.md");
    EXPECT_NE(row_of(settingsDoc, "27").find("`NA`"), std::string::npos)
        << row_of(settingsDoc, "27");
    for (const char* k : {"MEAN_ALL_DPRIME", "MEAN_ALL_R2", "ALL_ADJ_R2", "FLANK_R2"})
        EXPECT_NE(row_of(columnsDoc, code(k)).find("`ComputeDvalues=1`"), std::string::npos) << k;

    copy_example("standard_genotypic");
    test_support::write_file(dir.file("ssdefs.txt"),
                             "POP_LEVEL\nMEAN_ALL_R2 FLANK_R2 MEAN_ALL_DPRIME ALL_ADJ_R2\n");
    set("TaskNumber", "16");
    set("ComputeDvalues", "1");
    auto on = run("standard_genotypic");
    // Farm 1, 8 gametes at four loci: every locus carries one copy of its
    // second allele, on other gametes except at loci 1 and 2. Five pairs
    // are [[6,1],[1,0]]: |D'| = 1, r2 = (1/64)^2 / (7/64)^2 = 1/49; the
    // pair (1,2) is [[7,0],[0,1]]: r2 = 1. The flanking pair (0,3) is one
    // of the five.
    EXPECT_NEAR(number(on["mean_R2_1"]), (5.0 / 49 + 1) / 6, 1e-6);
    EXPECT_NEAR(number(on["flank_R2_1"]), 1.0 / 49, 1e-7);
    EXPECT_EQ(on["mean_D'_1"], "1");

    set("ComputeDvalues", "0");
    auto off = run("standard_genotypic");
    ASSERT_EQ(off.size(), on.size());
    for (const auto& c : off) EXPECT_EQ(c.second, "NA") << c.first;
}

// In the linkage tables an ambiguity code is an allele of its own; only the
// missing-data character is left out.
TEST_F(DocsReferenceRun, AmbiguityCodesAreLinkageAlleles) {
    std::string text = doc("project-format.md");
    std::replace(text.begin(), text.end(), '\n', ' ');
    EXPECT_NE(text.find("Write unknown bases with the missing-data character."), std::string::npos);

    copy_example("standard_genotypic");
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nFLANK_R2\n");
    set("TaskNumber", "16");
    set("AllowedLevelOfMissingData", "0.5");
    // Copies AC, GT, AC and G followed by N or '?'. With N the last cell of
    // the table is (G, N): pG = 1/2, pN = 1/4, pGN = 1/4, so D = 1/8 and
    // r2 = (1/64) / (1/4 * 3/16) = 1/3. With '?' three complete gametes
    // remain, AC twice and GT: r2 = 1.
    for (const auto& c : {std::make_pair('N', 1.0 / 3), std::make_pair('?', 1.0)}) {
        SCOPED_TRACE(std::string("last base ") + c.first);
        test_support::write_file(dir.file("ambiguity.vxp"),
                                 std::string("[Profile]\n Title=\"n\"\n NbSamples=1\n"
                                             " GenotypicData=0\n GameticPhase=1\n DataType=DNA\n"
                                             " LocusSeparator=NONE\n MissingData='?'\n[Data]\n"
                                             " [[Samples]]\n SampleName=\"A\"\n SampleSize=4\n"
                                             " SampleData={\n  h1 1 AC\n  h2 1 GT\n  h3 1 AC\n"
                                             "  h4 1 G") +
                                     c.first + "\n }\n");
        EXPECT_NEAR(number(run("ambiguity")["flank_R2_1"]), c.second, 1e-6);
    }
}

// Pi_i holds the distance of DistanceMethod while no neutrality test runs;
// Tajima's test recomputes it as the number of differences without indels,
// Fu's test (which runs last) with indels weighted by DeletionWeight.
TEST_F(DocsReferenceRun, PiColumnFollowsTheNeutralityTests) {
    const std::string row = row_of(doc("columns.md"), code("ALL_PI"));
    for (const char* piece : {"`DistanceMethod`", "bit 64", "bit 16384", "`DeletionWeight`"})
        EXPECT_NE(row.find(piece), std::string::npos) << piece << " in\n" << row;

    copy_example("dna_haplist");
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nALL_PI\n");
    set("NumSimulFuTest", "0");
    set("DeletionWeight", "0.5");
    // Pop 1: h1 x5 and h2 x3, one transition apart over 10 sites: 15 of
    // the 28 pairs differ. Kimura's distance of one transition in 10
    // sites is -ln(1 - 2 * 0.1) / 2 per site, times the 10 sites.
    const double plain = 15.0 / 28, kimura = 15.0 / 28 * 10 * -std::log(0.8) / 2;
    // A sample of two pairs of copies that differ by a transition and a
    // gap: weights 1 and 0.5 over 4 of the 6 pairs, or 1 alone.
    test_support::write_file(dir.file("gap.vxp"),
                             "[Profile]\n Title=\"gap\"\n NbSamples=1\n GenotypicData=0\n"
                             " GameticPhase=1\n DataType=DNA\n LocusSeparator=NONE\n"
                             " MissingData='?'\n[Data]\n [[Samples]]\n SampleName=\"A\"\n"
                             " SampleSize=4\n SampleData={\n  g1 2 ACGTTGCAAT\n"
                             "  g2 2 ACG-TGCAAC\n }\n");
    const struct {
        const char* project;
        const char* task;
        const char* method;
        double pi;
    } cases[] = {
        {"dna_haplist", "2", "2", kimura},    {"dna_haplist", "1539", "2", kimura},
        {"dna_haplist", "66", "2", plain},    {"dna_haplist", "1603", "2", plain},
        {"dna_haplist", "16386", "2", plain}, {"dna_haplist", "64", "2", -1},
        {"gap", "2", "0", 4 * 1.5 / 6},       {"gap", "66", "0", 4 * 1.0 / 6},
        {"gap", "16386", "0", 4 * 1.5 / 6},   {"gap", "16450", "0", 4 * 1.5 / 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.project) + " TaskNumber=" + c.task);
        set("TaskNumber", c.task);
        set("DistanceMethod", c.method);
        const std::string pi = run(c.project)["Pi_1"];
        if (c.pi < 0)
            EXPECT_EQ(pi, "NA");  // without bit 2
        else
            EXPECT_NEAR(number(pi), c.pi, 1e-5 * c.pi);
    }
}

// Population-specific FST come from an AMOVA of one group of two or more
// samples without the individual level; asked for in another design, the
// log says why there are none.
TEST_F(DocsReferenceRun, PopSpecificFstNeedsOneGroup) {
    const std::string row = row_of(doc("settings.md"), "61");
    for (const char* piece : {"one group", "`IncludeIndividualLevel=0`", "WARNING"})
        EXPECT_NE(row.find(piece), std::string::npos) << piece << " in\n" << row;

    const std::string table = "\nPopulation specific FST indices\n";
    const std::string warning = std::string("\"Project::GenStructCalculations()\" : ") +
                                E.messages[kMsgNoPopSpecificFst].str + "\n";
    // dna_haplist has two groups; put its first three samples in one.
    const std::vector<std::pair<std::string, std::string>> oneGroup = {
        {"NbGroups=2", "NbGroups=1"},
        {"Group={\"Pop 1\" \"Pop 2\"}", "Group={\"Pop 1\" \"Pop 2\" \"Pop 3\"}"},
        {"\t\tGroup={\"Pop 3\"}\n", ""}};
    const struct {
        const char* example;
        bool regroup;
        const char* individuals;
        bool table;
    } cases[] = {
        {"dna_haplist", false, "0", false},      {"dna_haplist", true, "0", true},
        {"dna_haplist", true, "1", true},  // haplotypes have no individual level
        {"microsat_unphased", false, "0", true}, {"microsat_unphased", false, "1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.example) + (c.regroup ? ", one group" : "") +
                     ", IncludeIndividualLevel=" + c.individuals);
        copy_example(c.example);
        test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nGLOBAL_FSTAT\n");
        set("PopSpecificFST", "1");
        set("HaplAMOVA", "1");
        set("LocByLocAMOVA", "0");
        set("IncludeIndividualLevel", c.individuals);
        const std::string project = dir.file(std::string(c.example) + ".vxp");
        std::string text = test_support::read_file(project);
        for (const auto& edit : oneGroup) {
            if (!c.regroup) break;
            const size_t at = text.find(edit.first);
            ASSERT_NE(at, std::string::npos) << edit.first;
            text.replace(at, edit.first.size(), edit.second);
        }
        test_support::write_file(project, text);
        EXPECT_NE(run(c.example).count("FST"), 0u);
        const std::string log = result(c.example, "Morvelon_log.txt");
        EXPECT_EQ(
            result(c.example, std::string(c.example) + ".htm").find(table) != std::string::npos,
            c.table);
        EXPECT_EQ(log.find(warning) == std::string::npos, c.table) << log;
    }
}

// With LocByLocAMOVA=1 the FST column is the average over loci, while
// FST_i_j stays one AMOVA of the two samples over the distances of all
// loci: on two samples both agree only without the locus-by-locus AMOVA.
TEST_F(DocsReferenceRun, LocusByLocusFstIsNotThePairwiseOne) {
    const std::string text = doc("columns.md");
    EXPECT_NE(row_of(text, code("GLOBAL_FSTAT")).find("summed over the loci"), std::string::npos);
    EXPECT_NE(row_of(text, code("PAIRWISE_FST")).find("`LocByLocAMOVA`"), std::string::npos);

    copy_example("microsat_unphased");
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nGLOBAL_FSTAT PAIRWISE_FST\n");
    set("IncludeIndividualLevel", "0");
    set("HaplAMOVA", "1");
    set("LocByLocAMOVA", "0");
    auto whole = run("microsat_unphased");
    EXPECT_EQ(whole["FST"], whole["FST_2_1"]);
    set("LocByLocAMOVA", "1");
    auto byLocus = run("microsat_unphased");
    EXPECT_EQ(byLocus["FST_2_1"], whole["FST_2_1"]);
    EXPECT_GT(std::fabs(number(byLocus["FST"]) - number(byLocus["FST_2_1"])), 1e-3);
}

}  // namespace
