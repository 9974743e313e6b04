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
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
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

    // Runs the program on the project whatever its outcome; the exit status.
    int run_status(const std::string& project) {
        const std::string cmd = "cd '" + dir.path() + "' && '" + PELLISTRAD_BINARY + "' " +
                                project + ".vxp out.txt 0 1 run_silent >'" + dir.file("console") +
                                "' 2>&1";
        const int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    // Replaces the one occurrence of `from` in the file of the scratch folder.
    void edit(const std::string& file, const std::string& from, const std::string& to) {
        const std::string path = dir.file(file);
        std::string text = test_support::read_file(path);
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from << " in " << file;
        text.replace(at, from.size(), to);
        test_support::write_file(path, text);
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
// Fu's test (which runs last) with indels weighted by DeletionWeight; both
// weigh transitions by TransitionWeight.
TEST_F(DocsReferenceRun, PiColumnFollowsTheNeutralityTests) {
    const std::string row = row_of(doc("columns.md"), code("ALL_PI"));
    for (const char* piece : {"`DistanceMethod`", "bit 64", "bit 16384", "`DeletionWeight`",
                              "transitions and transversions weighted as with bit 64"})
        EXPECT_NE(row.find(piece), std::string::npos) << piece << " in\n" << row;
    EXPECT_NE(row_of(doc("settings.md"), code("16384"))
                  .find("transitions, transversions and gaps weighted by `TransitionWeight`"),
              std::string::npos);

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
        const char* transition = "1";
    } cases[] = {
        {"dna_haplist", "2", "2", kimura},
        {"dna_haplist", "1539", "2", kimura},
        {"dna_haplist", "66", "2", plain},
        {"dna_haplist", "1603", "2", plain},
        {"dna_haplist", "16386", "2", plain},
        {"dna_haplist", "64", "2", -1},
        {"gap", "2", "0", 4 * 1.5 / 6},
        {"gap", "66", "0", 4 * 1.0 / 6},
        {"gap", "16386", "0", 4 * 1.5 / 6},
        {"gap", "16450", "0", 4 * 1.5 / 6},
        // A transition of weight 0.5: 0.5 and 0.5 + 0.5 over 4 pairs.
        {"gap", "66", "0", 4 * 0.5 / 6, "0.5"},
        {"gap", "16386", "0", 4 * 1.0 / 6, "0.5"},
        {"gap", "16450", "0", 4 * 1.0 / 6, "0.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.project) + " TaskNumber=" + c.task +
                     " TransitionWeight=" + c.transition);
        set("TaskNumber", c.task);
        set("DistanceMethod", c.method);
        set("TransitionWeight", c.transition);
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

// DataType is searched for the words DNA, RFLP, MICROSAT, STANDARD and
// FREQUENCY in this order and in any case; only a value holding none of
// them is refused with the warning.
TEST_F(DocsReferenceRun, DataTypeTakesTheFirstWordFound) {
    const std::string row = row_of(doc("project-format.md"), code("DataType"));
    for (const char* piece : {"in this order and in any case", "`DNAseq`", "`RFLP_DNA`",
                              "`microsatellites`", "with a warning"})
        EXPECT_NE(row.find(piece), std::string::npos) << piece << " in\n" << row;

    const std::string warning = E.messages[kMsgBadDataType].str;
    const struct {
        const char* example;
        const char* written;  // replaces the example's own DataType line
        const char* read;
        bool warned;
    } cases[] = {
        {"dna_haplist", "DataType=DNAseq", "DNA", false},
        {"dna_haplist", "DataType=dna", "DNA", false},
        {"dna_haplist", "DataType=RFLP_DNA", "DNA", false},
        {"microsat_unphased", "DataType=microsatellites", "MICROSAT", false},
        {"microsat_unphased", "DataType=SATELLITE", "STANDARD", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        copy_example(c.example);
        const std::string file = std::string(c.example) + ".vxp";
        edit(file,
             std::string("DataType=") +
                 (std::string(c.example) == "dna_haplist" ? "DNA\n" : "MICROSAT\n"),
             std::string(c.written) + "\n");
        std::filesystem::remove_all(dir.file(std::string(c.example) + ".res"));
        run_status(c.example);
        const std::string document = result(c.example, std::string(c.example) + ".htm");
        EXPECT_NE(document.find(std::string("\tDataType       =  ") + c.read + "\n"),
                  std::string::npos);
        EXPECT_EQ(result(c.example, "Morvelon_log.txt").find(warning) != std::string::npos,
                  c.warned);
    }
}

// An AMOVA asked for without a [[Structure]] section: three WARNINGs, and
// the notice in the log and in the result document.
TEST_F(DocsReferenceRun, AmovaWithoutStructureIsSkippedWithANotice) {
    const std::string row = row_of(doc("settings.md"), code("512"));
    for (const char* piece : {"three WARNINGs", "\"no samples have been defined\"",
                              "AMOVA task is skipped.\" in the log and in the result document"})
        EXPECT_NE(row.find(piece), std::string::npos) << piece << " in\n" << row;

    copy_example("dna_haplist");
    const std::string project = dir.file("dna_haplist.vxp");
    std::string text = test_support::read_file(project);
    const size_t at = text.find("\t[[Structure]]");
    ASSERT_NE(at, std::string::npos);
    test_support::write_file(project, text.substr(0, at));
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nALL_K\n");
    set("TaskNumber", "513");
    set("HaplAMOVA", "1");
    EXPECT_EQ(run("dna_haplist").count("K_1"), 1u);

    const std::string log = result("dna_haplist", "Morvelon_log.txt");
    const std::string notice =
        "  An AMOVA analysis was selected and no Genetic structure\n  is defined, AMOVA task is "
        "skipped.\n";
    EXPECT_NE(log.find("#[WARNING # 1] from function \"Project::IsAmovaStructure()\" : no samples "
                       "have been defined\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("#[WARNING # 3]"), std::string::npos);
    EXPECT_EQ(log.find("#[WARNING # 4]"), std::string::npos);
    EXPECT_NE(log.find(notice), std::string::npos);
    EXPECT_NE(result("dna_haplist", "dna_haplist.htm").find(notice), std::string::npos);
}

// The locus-by-locus AMOVA leaves out a locus at which a sample has no
// allele: FST is that of the other loci, as if the locus were not there.
TEST_F(DocsReferenceRun, LocusThatASampleLacksIsLeftOutOfTheLocusAmova) {
    const std::string warning = E.messages[kMsgNoDataAtLocus].str;
    EXPECT_NE(row_of(doc("columns.md"), code("GLOBAL_FSTAT")).find(warning), std::string::npos);
    std::string format = doc("project-format.md");
    std::replace(format.begin(), format.end(), '\n', ' ');
    EXPECT_NE(format.find("left out of the locus-by-locus AMOVA"), std::string::npos);

    // examples/microsat_unphased, Highland typed at locus 3, not typed
    // there, and without locus 3 at all.
    const char* const lowland[] = {"152 98 210", "154 98 214",  "152 100 210", "152 98 212",
                                   "156 98 214", "154 102 210", "152 98 ?",    "154 100 ?",
                                   "154 98 212", "154 100 210"};
    const char* const highland[] = {"160 102 216", "156 102 214", "158 104 216", "160 102 216",
                                    "160 102 214", "158 102 218", "156 100 216", "160 104 216",
                                    "160 102 218", "160 102 216"};
    enum Form { kTyped, kHighlandUntyped, kTwoLoci };
    auto project = [&](Form form) {
        std::string text =
            "[Profile]\n Title=\"m\"\n NbSamples=2\n GenotypicData=1\n GameticPhase=0\n"
            " RecessiveData=0\n DataType=MICROSAT\n LocusSeparator=WHITESPACE\n"
            " MissingData='?'\n[Data]\n [[Samples]]\n";
        for (int s = 0; s < 2; ++s) {
            text += std::string(" SampleName=\"") + (s ? "Highland" : "Lowland") +
                    "\"\n SampleSize=5\n SampleData={\n";
            for (int g = 0; g < 10; ++g) {
                std::string genes = (s ? highland : lowland)[g];
                if (form == kTwoLoci) genes = genes.substr(0, genes.rfind(' '));
                if (form == kHighlandUntyped && s == 1)
                    genes = genes.substr(0, genes.rfind(' ')) + " ?";
                text += (g % 2 ? "      " : "  i" + std::to_string(g) + " 1 ") + genes + "\n";
            }
            text += " }\n";
        }
        return text +
               " [[Structure]]\n StructureName=\"s\"\n NbGroups=1\n"
               " Group={\"Lowland\" \"Highland\"}\n";
    };
    copy_example("microsat_unphased");
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nGLOBAL_FSTAT\n");
    set("IncludeIndividualLevel", "0");
    set("HaplAMOVA", "0");
    set("LocByLocAMOVA", "1");
    std::map<Form, std::string> fst;
    for (Form form : {kTyped, kHighlandUntyped, kTwoLoci}) {
        test_support::write_file(dir.file("loci.vxp"), project(form));
        fst[form] = run("loci")["FST"];
        const std::string log = result("loci", "Morvelon_log.txt");
        EXPECT_EQ(log.find(warning) != std::string::npos, form == kHighlandUntyped) << log;
        if (form == kHighlandUntyped) {
            EXPECT_NE(log.find("Population 'Highland' does not contain any data at locus #3."),
                      std::string::npos);
            EXPECT_NE(result("loci", "loci.htm").find(warning), std::string::npos);
        }
    }
    // The example's locus-by-locus FST (docs/columns.md, PAIRWISE_FST row).
    EXPECT_EQ(fst[kTyped], "0.34475");
    EXPECT_EQ(fst[kHighlandUntyped], fst[kTwoLoci]);
    EXPECT_NE(fst[kHighlandUntyped], fst[kTyped]);
}

// tot_S counts the sites that some sample finds polymorphic and usable by
// its own share of missing data, not those of the samples pooled; tot_K of
// haplotypes counts the project's whole haplotype list.
TEST_F(DocsReferenceRun, TotalsThatAreNotThoseOfThePooledSamples) {
    const std::string text = doc("columns.md");
    EXPECT_NE(row_of(text, code("TOT_S")).find("at least one sample"), std::string::npos);
    EXPECT_NE(row_of(text, code("TOT_K")).find("no sample carries"), std::string::npos);

    copy_example("dna_haplist");
    set("TaskNumber", "3");
    set("AllowedLevelOfMissingData", "0.3");
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nALL_S TOT_S\n");
    // Site 1 varies in A, which has no missing data there; pooled, 3 of
    // the 8 copies miss it (0.375 > 0.3) and it is not usable. Site 4
    // varies in A. So tot_S is 2 for the two samples, and the pooled
    // sample has S = tot_S = 1.
    auto head = [](int samples) {
        return "[Profile]\n Title=\"s\"\n NbSamples=" + std::to_string(samples) +
               "\n GenotypicData=0\n GameticPhase=1\n DataType=DNA\n LocusSeparator=NONE\n"
               " MissingData='?'\n[Data]\n [[Samples]]\n";
    };
    const std::string a = "  a1 1 ACGT\n  a2 1 GCGT\n  a3 1 ACGT\n  a4 1 ACGA\n";
    const std::string b = "  b1 1 ?CGT\n  b2 1 ?CGT\n  b3 1 ?CGT\n  b4 1 ACGT\n";
    test_support::write_file(dir.file("two.vxp"),
                             head(2) + " SampleName=\"A\"\n SampleSize=4\n SampleData={\n" + a +
                                 " }\n SampleName=\"B\"\n SampleSize=4\n SampleData={\n" + b +
                                 " }\n");
    test_support::write_file(
        dir.file("pooled.vxp"),
        head(1) + " SampleName=\"AB\"\n SampleSize=8\n SampleData={\n" + a + b + " }\n");
    auto two = run("two");
    EXPECT_EQ(two["S_1"], "2");
    EXPECT_EQ(two["S_2"], "0");
    EXPECT_EQ(two["tot_S"], "2");
    auto pooled = run("pooled");
    EXPECT_EQ(pooled["S_1"], "1");
    EXPECT_EQ(pooled["tot_S"], "1");

    // dna_haplist with h6 (carried by Pop 4 alone, which is in no group)
    // and h7 (carried by no sample): the groups hold h1 to h5, yet both
    // passes count the seven haplotypes of the list.
    set("TaskNumber", "1");
    test_support::write_file(dir.file("ssdefs.txt"), "GROUP_LEVEL\nPOP_LEVEL\nALL_K TOT_K\n");
    edit("dna_haplist.vxp", "\t\t\th5\tGCGTTGCAAC\n",
         "\t\t\th5\tGCGTTGCAAC\n\t\t\th6\tTCGTTGCAAC\n\t\t\th7\tTTTTTGCAAC\n");
    const std::string project = dir.file("dna_haplist.vxp");
    std::string p = test_support::read_file(project);
    const size_t matrix = p.find("\t[[DistanceMatrix]]"), samples = p.find("\t[[Samples]]");
    ASSERT_TRUE(matrix != std::string::npos && samples != std::string::npos);
    p.erase(matrix, samples - matrix);
    const size_t pop4 = p.find("SampleName=\"Pop 4\"");
    ASSERT_NE(pop4, std::string::npos);
    const size_t h5 = p.find("\t\t\th5\t1", pop4);
    ASSERT_NE(h5, std::string::npos);
    p.replace(h5, 7, "\t\t\th6\t1");
    test_support::write_file(project, p);
    auto k = run("dna_haplist");
    EXPECT_EQ(k["gr_K_1"], "3");  // Pop 1 and Pop 2: h1, h2, h5
    EXPECT_EQ(k["gr_K_2"], "3");  // Pop 3: h1, h3, h4
    EXPECT_EQ(k["gr_tot_K"], "7");
    EXPECT_EQ(k["tot_K"], "7");
}

// The distance keys by data type: DistanceMethod leaves the molecular
// diversity of microsatellites alone, MismatchDistanceMethod chooses their
// mismatch distance, and microsatellite and standard samples get both
// sections.
TEST_F(DocsReferenceRun, DistanceKeysOfMicrosatellitesAndStandardData) {
    const std::string settingsDoc = doc("settings.md");
    EXPECT_NE(row_of(settingsDoc, "31").find("no effect on other data types"), std::string::npos);
    EXPECT_EQ(row_of(settingsDoc, "40").find("obsolete"), std::string::npos);
    EXPECT_NE(row_of(settingsDoc, "40").find("microsatellite"), std::string::npos);
    EXPECT_NE(row_of(settingsDoc, code("2")).find("a section for every sample of every data type"),
              std::string::npos);
    EXPECT_NE(row_of(settingsDoc, code("4")).find("microsatellite and standard samples"),
              std::string::npos);

    copy_example("basic");
    set("TaskNumber", "6");
    // Sizes at two loci of four gene copies; of the six pairs, five differ
    // at one locus and a2-a3 at both: 6 different alleles over 6 pairs.
    // Squared: a1-a2 9, a1-a3 1, a2-a3 9 + 1, a2-a4 9, a3-a4 1: 30 / 6.
    test_support::write_file(dir.file("ms.vxp"),
                             "[Profile]\n Title=\"m\"\n NbSamples=1\n GenotypicData=0\n"
                             " GameticPhase=1\n DataType=MICROSAT\n LocusSeparator=WHITESPACE\n"
                             " MissingData='?'\n[Data]\n [[Samples]]\n SampleName=\"A\"\n"
                             " SampleSize=4\n SampleData={\n  a1 1 12 20\n  a2 1 15 20\n"
                             "  a3 1 12 21\n  a4 1 12 20\n }\n");
    const struct {
        const char* diversity;
        const char* mismatch;
        const char* meanMismatch;
    } cases[] = {
        {"0", "0", "1.000"}, {"1", "0", "1.000"}, {"1", "1", "5.000"}, {"0", "2", "5.000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("DistanceMethod=") + c.diversity +
                     " MismatchDistanceMethod=" + c.mismatch);
        set("DistanceMethod", c.diversity);
        set("MismatchDistanceMethod", c.mismatch);
        std::filesystem::remove_all(dir.file("ms.res"));
        run("ms");
        const std::string document = result("ms", "ms.htm");
        EXPECT_NE(document.find("\nMean number of pairwise differences :     1.000000 +/-"),
                  std::string::npos);
        EXPECT_NE(document.find("\nMismatch observed mean              :        " +
                                std::string(c.meanMismatch) + "\n"),
                  std::string::npos);
        EXPECT_NE(document.find("        Molecular Distance :No. of different alleles (FST)\n"),
                  std::string::npos);
    }

    run("example");
    const std::string standard = result("example", "example.htm");
    EXPECT_NE(standard.find("== Molecular diversity indices : (Sample 1)"), std::string::npos);
    EXPECT_NE(standard.find("== Mismatch distribution : (Sample 1)"), std::string::npos);
    EXPECT_NE(standard.find("\nMismatch observed mean              :"), std::string::npos);
}

// vxl_pro.txt reads "error" whenever the project cannot be read, not only
// when its file cannot be opened.
TEST_F(DocsReferenceRun, ProjectThatCannotBeReadLeavesTheErrorExchangeFile) {
    std::string guarantees = doc("guarantees.md");
    std::replace(guarantees.begin(), guarantees.end(), '\n', ' ');
    std::string spaced;
    for (char c : guarantees)
        if (c != ' ' || spaced.empty() || spaced.back() != ' ') spaced += c;
    EXPECT_NE(spaced.find("holding the line `error`, when the project cannot be read: its file "
                          "cannot be opened, or the reader refuses it"),
              std::string::npos);

    copy_example("dna_haplist");
    edit("dna_haplist.vxp", "NbSamples=4", "NbSamples=abc");
    EXPECT_EQ(run_status("dna_haplist"), 1);
    EXPECT_EQ(test_support::read_file(dir.file("vxl_pro.txt")), "error\n");
    std::filesystem::remove(dir.file("vxl_pro.txt"));
    EXPECT_EQ(run_status("absent"), 1);
    EXPECT_EQ(test_support::read_file(dir.file("vxl_pro.txt")), "error\n");
    // A project that is read writes no such file.
    std::filesystem::remove(dir.file("vxl_pro.txt"));
    copy_example("dna_haplist");
    EXPECT_EQ(run_status("dna_haplist"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("vxl_pro.txt")));
}

// Means over loci: K_i, H_i and NGW_i over all loci, a locus the sample
// never typed adding 0; GW_i and R_i over the sample's polymorphic loci;
// the pooled size range over the samples that have sizes at the locus.
TEST_F(DocsReferenceRun, LocusAveragesCountAnUntypedLocus) {
    std::string columnsDoc = doc("columns.md"), formatDoc = doc("project-format.md");
    for (const char* k : {"ALL_K", "ALL_H", "ALL_NGW"})
        EXPECT_NE(row_of(columnsDoc, code(k)).find("averaged over all loci of the project"),
                  std::string::npos)
            << k;
    for (const char* k : {"ALL_GW", "ALL_RANGE"})
        EXPECT_NE(
            row_of(columnsDoc, code(k)).find("averaged over the loci polymorphic in the sample"),
            std::string::npos)
            << k;
    EXPECT_NE(row_of(columnsDoc, code("TOT_RANGE"))
                  .find("among the samples that have sizes at the locus"),
              std::string::npos);
    std::replace(columnsDoc.begin(), columnsDoc.end(), '\n', ' ');
    std::replace(formatDoc.begin(), formatDoc.end(), '\n', ' ');
    for (const char* piece :
         {"`K_2` = (3 + 0)/2 = 1.5", "`H_2` = (5/6 + 0)/2 = 0.416667", "`R_2` = 6",
          "`GW_2` = 3/7 = 0.428571", "`tot_R` = 5", "`tot_GW` = (5/7 + 3/5)/2 = 0.657143",
          "`NGW_1` = (3/7 + 3/5)/2 = 0.514286", "`NGW_2` = (3/7 + 0)/2 = 0.214286"})
        EXPECT_NE(columnsDoc.find(piece), std::string::npos) << piece;
    for (const char* piece :
         {"still counts as a locus of the sample", "`K_2` = (3 + 0)/2 = 1.5",
          "`H_2` = (5/6 + 0)/2 = 0.416667", "does not enter the pooled size range"})
        EXPECT_NE(formatDoc.find(piece), std::string::npos) << piece;

    // The document's example:
    //   locus        1          2
    //   A  A1    100/102    200/202
    //      A2    101/101    204/204
    //   B  B1    100/103      ?/?
    //      B2    106/106      ?/?
    // A: k 3 and 3, He (1 - 6/16) 4/3 = 5/6 at both, ranges 2 and 4, both
    // polymorphic. B: k 3, He 5/6, range 6 at locus 1; nothing at locus 2.
    // Pooled ranges 100..106 = 6 and 200..204 = 4 (B has no size there);
    // pooled alleles 5 and 3 (the missing one is not counted).
    copy_example("microsat_unphased");
    test_support::write_file(dir.file("ssdefs.txt"),
                             "POP_LEVEL\nALL_K ALL_H ALL_GW ALL_NGW ALL_RANGE TOT_RANGE TOT_GW\n");
    set("TaskNumber", "1");
    test_support::write_file(dir.file("untyped.vxp"),
                             "[Profile]\n Title=\"untyped\"\n NbSamples=2\n GenotypicData=1\n"
                             " GameticPhase=0\n DataType=MICROSAT\n LocusSeparator=WHITESPACE\n"
                             " MissingData='?'\n[Data]\n [[Samples]]\n"
                             " SampleName=\"A\"\n SampleSize=2\n SampleData={\n"
                             "  A1 1 100 200\n       102 202\n  A2 1 101 204\n       101 204\n }\n"
                             " SampleName=\"B\"\n SampleSize=2\n SampleData={\n"
                             "  B1 1 100 ?\n       103 ?\n  B2 1 106 ?\n       106 ?\n }\n");
    auto c = run("untyped");
    const struct {
        const char* column;
        double value;
    } expected[] = {
        {"K_1", 3},
        {"K_2", (3 + 0) / 2.0},
        {"H_1", 5.0 / 6},
        {"H_2", (5.0 / 6 + 0) / 2},
        {"R_1", (2 + 4) / 2.0},
        {"R_2", 6},  // locus 1 alone
        {"GW_1", (3.0 / 3 + 3.0 / 5) / 2},
        {"GW_2", 3.0 / 7},  // locus 1 alone
        // k / (R + 1) at each locus: the sample's own range cancels
        {"NGW_1", (3.0 / 7 + 3.0 / 5) / 2},
        {"NGW_2", (3.0 / 7 + 0) / 2},
        {"tot_R", (6 + 4) / 2.0},  // B's missing locus 2 made it (6 + 204)/2 = 105
        {"tot_GW", (5.0 / 7 + 3.0 / 5) / 2},
    };
    for (const auto& e : expected) {
        ASSERT_EQ(c.count(e.column), 1u) << e.column;
        EXPECT_NEAR(number(c[e.column]), e.value, 5e-6 * e.value) << e.column;
    }
}

// A document's text with its lines joined, for sentences that wrap: line
// breaks and the indents of list items become one blank.
std::string joined(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') c = ' ';
        if (c != ' ' || out.empty() || out.back() != ' ') out += c;
    }
    return out;
}

// The worked example's own files, from the fenced block after the line
// "File `name`:" of docs/worked-example.md.
std::string worked_file(const std::string& name) {
    const std::string text = doc("worked-example.md");
    const std::string marker = "File `" + name + "`:\n\n```\n";
    const size_t at = text.find(marker);
    if (at == std::string::npos) {
        ADD_FAILURE() << "docs/worked-example.md has no file " << name;
        return "";
    }
    const size_t from = at + marker.size();
    return text.substr(from, text.find("```", from) - from);
}

// Permutation tests and the Hardy-Weinberg chain run whole batches: for n
// asked, k = trunc(sqrt(n)) batches of n / k + 1. The result document shows
// the count done; TestSignificancePairewiseFST changes nothing.
TEST_F(DocsReferenceRun, CountsDoneAreWholeBatches) {
    const std::string settingsDoc = joined(doc("settings.md"));
    // Each label with the count of its own test: the first case below.
    for (const char* piece :
         {"k = ⌊√n⌋ batches of ⌊n/k⌋ + 1", "10 → 12, 100 → 110, 1000 → 1023",
          "with `NumPermutationsAMOVA=100` the AMOVA's \"Significance tests (110 permutations)\", "
          "with `NumPermutationsFST=10` the pairwise comparisons' \"Number of permutations : "
          "12\""})
        EXPECT_NE(settingsDoc.find(piece), std::string::npos) << piece;
    EXPECT_NE(row_of(doc("settings.md"), "67").find("none"), std::string::npos);
    for (const char* piece : {"0: no test",
                              "whenever it is above 0 and the distances between "
                              "samples are computed (`ComputePairwiseFST=1` or "
                              "`PrintMissIntermatchs=1`)"})
        EXPECT_NE(row_of(doc("settings.md"), "68").find(piece), std::string::npos) << piece;

    // The rule, by counting: the largest k with k * k <= n.
    auto done = [](int n) {
        int k = 1;
        while ((k + 1) * (k + 1) <= n) ++k;
        return k * (n / k + 1);
    };
    EXPECT_EQ(done(10), 12);
    EXPECT_EQ(done(100), 110);
    EXPECT_EQ(done(1000), 1023);

    copy_example("microsat_unphased");
    set("TaskNumber", "1568");  // 32 + 512 + 1024
    const struct {
        int fst, amova, hw;
        const char* testKey;
        const char* distances = "1";  // ComputePairwiseFST
    } cases[] = {{10, 100, 1000, "0"},
                 {1000, 10, 100, "1"},
                 {1, 2, 3, "0"},
                 {0, 5, 7, "1"},
                 {10, 5, 7, "1", "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE("NumPermutationsFST=" + std::to_string(c.fst) + " TestSignificance" +
                     "PairewiseFST=" + c.testKey + " ComputePairwiseFST=" + c.distances);
        set("NumPermutationsFST", std::to_string(c.fst));
        set("NumPermutationsAMOVA", std::to_string(c.amova));
        set("MarkovChainStepsHW", std::to_string(c.hw));
        set("TestSignificancePairewiseFST", c.testKey);
        set("ComputePairwiseFST", c.distances);
        const bool tested = c.fst > 0 && std::string(c.distances) == "1";
        run("microsat_unphased");
        const std::string document = result("microsat_unphased", "microsat_unphased.htm");
        EXPECT_EQ(document.find("\nFST P values\n") != std::string::npos, tested);
        if (tested) {
            EXPECT_NE(
                document.find("\nNumber of permutations : " + std::to_string(done(c.fst)) + "\n"),
                std::string::npos);
        }
        EXPECT_NE(document.find("Significance tests (" + std::to_string(done(c.amova)) +
                                " permutations)"),
                  std::string::npos);
        // The last cell of each locus row of the Hardy-Weinberg tables.
        int rows = 0;
        for (size_t at = document.find("Steps done\n"); at != std::string::npos;
             at = document.find("Steps done\n", at + 1)) {
            const size_t first = document.find('\n', document.find('\n', at) + 1) + 1;
            for (const std::string& line : test_support::split_lines(
                     document.substr(first, document.find("---", first) - first))) {
                EXPECT_EQ(line.substr(line.find_last_of(' ') + 1), std::to_string(done(c.hw)))
                    << line;
                ++rows;
            }
        }
        EXPECT_EQ(rows, 6);  // two samples of three loci
    }
}

// The mismatch distribution counts each pair in the class of the whole
// part of its distance: a corrected distance moves a pair only past a
// whole number.
TEST_F(DocsReferenceRun, MismatchClassesAreWholePartsOfDistances) {
    const std::string row = row_of(doc("settings.md"), code("4"));
    for (const char* piece : {"the class of the whole part of its distance", "1.648"})
        EXPECT_NE(row.find(piece), std::string::npos) << piece << " in\n" << row;

    copy_example("dna_haplist");
    set("TaskNumber", "4");
    set("MismatchDemogExp", "1");
    set("NumBootExpDem", "0");
    // Jukes-Cantor distance of d differences in L sites, times the sites.
    auto jc = [](double d, double L) { return -0.75 * std::log(1 - 4.0 / 3 * d / L) * L; };
    // Two copies of the first sequence and one of the second: one pair in
    // class 0 and two in the class of their distance c, so the mean is
    // 2c/3 and the variance (2c^2 - 4c^2/3)/2 = c^2/3.
    const struct {
        const char* first;
        const char* second;
        const char* method;
        double distance;
    } cases[] = {
        {"AT", "AA", "0", 1},
        {"AT", "AA", "1", jc(1, 2)},  // 1.648: class 1
        {"AAA", "ATT", "0", 2},
        {"AAA", "ATT", "1", jc(2, 3)},  // 4.944: class 4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.second) + " MismatchDistanceMethod=" + c.method);
        set("MismatchDistanceMethod", c.method);
        test_support::write_file(dir.file("mm.vxp"),
                                 std::string("[Profile]\n Title=\"mm\"\n NbSamples=1\n"
                                             " GenotypicData=0\n GameticPhase=1\n DataType=DNA\n"
                                             " LocusSeparator=NONE\n MissingData='?'\n[Data]\n"
                                             " [[Samples]]\n SampleName=\"A\"\n SampleSize=3\n"
                                             " SampleData={\n  a1 2 ") +
                                     c.first + "\n  a2 1 " + c.second + "\n }\n");
        run("mm");
        const std::string document = result("mm", "mm.htm");
        const double cls = std::floor(c.distance);
        for (const auto& m : {std::make_pair("Mismatch observed mean", 2 * cls / 3),
                              std::make_pair("Mismatch observed variance", cls * cls / 3)}) {
            const size_t at = document.find(m.first);
            ASSERT_NE(at, std::string::npos) << m.first;
            const size_t colon = document.find(':', at);
            EXPECT_NEAR(std::strtod(document.c_str() + colon + 1, nullptr), m.second, 5e-4)
                << m.first;
        }
    }
}

// Genotypes of known phase count their gametes as haplotypes in K_i and
// H_i; of unknown phase, alleles and heterozygosity per locus.
TEST_F(DocsReferenceRun, KnownPhaseGenotypesCountGametes) {
    const std::string text = joined(doc("columns.md"));
    for (const char* piece : {"`K_i` is the number of distinct gametes",
                              "`K_1` = 3 and `H_1` = 4/3 · (1 − 6/16) = 0.833333"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece;

    copy_example("microsat_unphased");
    set("TaskNumber", "1");
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nALL_K ALL_H\n");
    // Gametes 100 200, 100 202, 100 200, 102 200: three distinct, counts
    // 2, 1, 1. Each locus: two alleles, counts 3 and 1.
    const double gametes = 4.0 / 3 * (1 - 6.0 / 16), locus = 4.0 / 3 * (1 - 10.0 / 16);
    for (const auto& c : {std::make_tuple("1", 3.0, gametes), std::make_tuple("0", 2.0, locus)}) {
        SCOPED_TRACE(std::string("GameticPhase=") + std::get<0>(c));
        test_support::write_file(dir.file("kp.vxp"),
                                 std::string("[Profile]\n Title=\"kp\"\n NbSamples=1\n"
                                             " GenotypicData=1\n GameticPhase=") +
                                     std::get<0>(c) +
                                     "\n DataType=MICROSAT\n LocusSeparator=WHITESPACE\n"
                                     " MissingData='?'\n[Data]\n [[Samples]]\n"
                                     " SampleName=\"A\"\n SampleSize=2\n SampleData={\n"
                                     "  A1 1 100 200\n       100 202\n"
                                     "  A2 1 100 200\n       102 200\n }\n");
        auto line = run("kp");
        EXPECT_NEAR(number(line["K_1"]), std::get<1>(c), 1e-9);
        EXPECT_NEAR(number(line["H_1"]), std::get<2>(c), 5e-6);
    }
}

// InferHaplotypeDefinitionFromDistanceMatrix=1 merges a sequence with '?'
// into its match, not one with N, though N is no difference in the
// diversity tables.
TEST_F(DocsReferenceRun, MergingKeepsAmbiguityCodesApart) {
    const std::string format = row_of(doc("project-format.md"), code("DNA"));
    EXPECT_NE(format.find("`ACGN` stays a haplotype apart from `ACGT`, `ACG?` is merged with it"),
              std::string::npos);
    EXPECT_NE(row_of(doc("settings.md"), "8").find("`ACG?` merges with `ACGT`, `ACGN` does not"),
              std::string::npos);

    copy_example("dna_haplist");
    set("TaskNumber", "3");
    set("AllowedLevelOfMissingData", "0.5");
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nALL_K ALL_PI\n");
    // a1 x2 ACGT, a2 ACG + code, a3 ACCT: a2 differs from nothing but a3
    // at site 3 (N and ? are no difference), so pi = (2 + 1)/6 either way.
    const struct {
        char code;
        const char* infer;
        int k;
    } cases[] = {{'N', "1", 3}, {'?', "1", 2}, {'N', "0", 3}, {'?', "0", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("code ") + c.code + " InferHaplotypeDefinition" +
                     "FromDistanceMatrix=" + c.infer);
        set("InferHaplotypeDefinitionFromDistanceMatrix", c.infer);
        test_support::write_file(dir.file("nq.vxp"),
                                 std::string("[Profile]\n Title=\"nq\"\n NbSamples=1\n"
                                             " GenotypicData=0\n GameticPhase=1\n DataType=DNA\n"
                                             " LocusSeparator=NONE\n MissingData='?'\n[Data]\n"
                                             " [[Samples]]\n SampleName=\"A\"\n SampleSize=4\n"
                                             " SampleData={\n  a1 2 ACGT\n  a2 1 ACG") +
                                     c.code + "\n  a3 1 ACCT\n }\n");
        auto line = run("nq");
        EXPECT_EQ(line["K_1"], std::to_string(c.k));
        EXPECT_NEAR(number(line["Pi_1"]), 3.0 / 6, 1e-9);
    }
}

// The worked example's totals: tot_K counts its twelve identifiers after
// the merging, tot_H is the pooled heterozygosity per polymorphic site.
TEST_F(DocsReferenceRun, TotalsOfTheWorkedExampleDoNotFollowTheMerging) {
    const std::string columnsDoc = doc("columns.md");
    EXPECT_NE(row_of(columnsDoc, code("TOT_K")).find("`tot_K` is 12"), std::string::npos);
    EXPECT_NE(row_of(columnsDoc, code("TOT_H")).find("`tot_H` is 0.293939"), std::string::npos);
    EXPECT_NE(row_of(columnsDoc, code("TOT_H")).find("is 0.848485"), std::string::npos);
    const std::string example = joined(doc("worked-example.md"));
    EXPECT_NE(example.find("gives `tot_K` 12"), std::string::npos);
    EXPECT_NE(example.find("gives `tot_H` 0.293939"), std::string::npos);

    const std::string project = worked_file("two_pops.vxp");
    test_support::write_file(dir.file("two_pops.vxp"), project);
    test_support::write_file(dir.file("vxl_run.vxs"), worked_file("vxl_run.vxs"));
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nALL_K TOT_K TOT_H\n");

    // The twelve sequences, each site's 12/11 (1 - sum p^2) averaged over
    // the sites where it is not 0; and the diversity of the sequences.
    std::vector<std::string> seqs;
    for (const std::string& line : test_support::split_lines(project)) {
        const size_t at = line.find(" 1 ");
        if (at != std::string::npos && line.find("SampleSize") == std::string::npos)
            seqs.push_back(line.substr(at + 3));
    }
    ASSERT_EQ(seqs.size(), 12u);
    double sum = 0;
    int sites = 0;
    for (size_t s = 0; s < seqs[0].size(); ++s) {
        std::map<char, int> n;
        for (const std::string& q : seqs) ++n[q[s]];
        double p2 = 0;
        for (const auto& kv : n) p2 += kv.second * kv.second / 144.0;
        if (p2 < 1) {
            sum += 12.0 / 11 * (1 - p2);
            ++sites;
        }
    }
    std::map<std::string, int> distinct;
    for (const std::string& q : seqs) ++distinct[q];
    double p2 = 0;
    for (const auto& kv : distinct) p2 += kv.second * kv.second / 144.0;
    EXPECT_EQ(sites, 5);
    EXPECT_EQ(distinct.size(), 6u);
    EXPECT_NEAR(12.0 / 11 * (1 - p2), 0.848485, 1e-6);

    auto line = run("two_pops");
    EXPECT_EQ(line["K_1"], "3");  // merged
    EXPECT_EQ(line["tot_K"], "12");
    EXPECT_NEAR(number(line["tot_H"]), sum / sites, 5e-7);
}

// DMUSQ_i_j: squared differences of mean sizes over the loci typed in both
// samples; 0 for DNA and FREQUENCY data.
TEST_F(DocsReferenceRun, DeltaMuSquaredOverLociTypedInBoth) {
    const std::string row = row_of(doc("columns.md"), code("PAIRWISE_DMUSQR"));
    for (const char* piece : {"averaged over the loci typed in both samples",
                              "DNA (bases read as no number) and FREQUENCY data (no loci) always "
                              "get 0",
                              "((11 − 14)² + (21 − 22)²)/2 = 5"})
        EXPECT_NE(row.find(piece), std::string::npos) << piece << " in\n" << row;

    // A: sizes 10 20 30 and 12 22 34, means 11 21 32; B: 14 20 ? and
    // 14 24 ?, means 14 22, locus 3 untyped.
    copy_example("microsat_unphased");
    set("TaskNumber", "1024");
    set("ComputeDeltaMuSqr", "1");
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nPAIRWISE_DMUSQR\n");
    test_support::write_file(dir.file("sizes.vxp"),
                             "[Profile]\n Title=\"d\"\n NbSamples=2\n GenotypicData=0\n"
                             " GameticPhase=1\n DataType=MICROSAT\n LocusSeparator=WHITESPACE\n"
                             " MissingData='?'\n[Data]\n [[Samples]]\n SampleName=\"A\"\n"
                             " SampleSize=2\n SampleData={\n  a1 1 10 20 30\n  a2 1 12 22 34\n"
                             " }\n SampleName=\"B\"\n SampleSize=2\n SampleData={\n"
                             "  b1 1 14 20 ?\n  b2 1 14 24 ?\n }\n");
    EXPECT_NEAR(number(run("sizes")["DMUSQ_2_1"]), (9.0 + 1.0) / 2, 1e-9);

    for (const char* example : {"dna_haplist", "frequency"}) {
        SCOPED_TRACE(example);
        copy_example(example);
        set("TaskNumber", "1024");
        set("ComputeDeltaMuSqr", "1");
        test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nPAIRWISE_DMUSQR\n");
        auto line = run(example);
        EXPECT_FALSE(line.empty());
        for (const auto& c : line) EXPECT_EQ(c.second, "0") << c.first;
    }
}

// A real key reads a number too small for a double as the nearest double,
// 0 here, and says so; a whole-number key refuses it.
TEST_F(DocsReferenceRun, TinyRealReadsAsZero) {
    const std::string text = joined(doc("settings.md"));
    EXPECT_NE(text.find("a real key reads it as the nearest real number "
                        "(`TransitionWeight=1e-999` is `TransitionWeight=0`, which counts no "
                        "transition), and the run names the key among the settings not read as "
                        "written"),
              std::string::npos);

    test_support::write_file(dir.file("two_pops.vxp"), worked_file("two_pops.vxp"));
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nALL_S\n");
    // The key left out reads 0 as written here, without a word.
    const std::string settings = worked_file("vxl_run.vxs") + "ComputeDistanceMatrixAMOVA=0\n";
    // South varies at site 6 by a transition, at sites 1 and 9 by
    // transversions: S_2 is 3 with the transition counted, 2 without.
    const struct {
        const char* line;
        const char* s2;
        bool named;
    } cases[] = {{"TransitionWeight=1", "3", false},
                 {"TransitionWeight=1e-999", "2", true},
                 {"TransitionWeight=0", "2", false},
                 {"TransitionWeight=1\nNumSimulFuTest=1e-999", "3", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string s = settings;
        const size_t at = s.find("TransitionWeight=1\n");
        ASSERT_NE(at, std::string::npos);
        s.replace(at, 18, c.line);
        test_support::write_file(dir.file("vxl_run.vxs"), s);
        EXPECT_EQ(run("two_pops")["S_2"], c.s2);
        const std::string console = test_support::read_file(dir.file("console"));
        EXPECT_EQ(console.find("settings not read as written") != std::string::npos, c.named)
            << console;
    }
}

// LocByLocAMOVA=1 runs the locus-by-locus AMOVA with bit 1024 alone; bit
// 512 with HaplAMOVA=1 and ComputeDeltaMuSqr=1 runs the pairwise
// comparisons without bit 1024.
TEST_F(DocsReferenceRun, AmovaAndPairwiseComparisonsRunEachOther) {
    const std::string columnsDoc = doc("columns.md"), settingsDoc = doc("settings.md");
    EXPECT_NE(row_of(columnsDoc, code("GLOBAL_FSTAT"))
                  .find("; or bit 1024 with `LocByLocAMOVA=1` and a `[[Structure]]` section |"),
              std::string::npos);
    EXPECT_NE(joined(columnsDoc)
                  .find("`TaskNumber=1024` gives `FIS`, `FST` and `FIT`, `FST` "
                        "0.355541"),
              std::string::npos);
    EXPECT_NE(row_of(columnsDoc, code("PAIRWISE_FST"))
                  .find("; or bit 512 with `HaplAMOVA=1`, `ComputeDeltaMuSqr=1`, `PrintFstVals=1`"),
              std::string::npos);
    EXPECT_NE(row_of(settingsDoc, "60").find("and also bit 1024 without it"), std::string::npos);
    EXPECT_NE(row_of(settingsDoc, code("512"))
                  .find("With `HaplAMOVA=1` and `ComputeDeltaMuSqr=1` it also runs the pairwise "
                        "comparisons"),
              std::string::npos);

    copy_example("microsat_unphased");
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nGLOBAL_FSTAT PAIRWISE_FST\n");
    set("NumPermutationsFST", "0");
    set("NumPermutationsAMOVA", "0");
    // The example's pairwise FST, 0.367612 (docs/columns.md).
    const struct {
        const char* task;
        const char* hapl;
        const char* locus;
        const char* deltaMu;
        const char* fst;  // null: no FST column
        const char* pair;
    } cases[] = {
        {"512", "0", "1", "0", "0.355541", "NA"},
        {"1024", "0", "1", "0", "0.355541", "0.367612"},
        {"1024", "1", "0", "1", nullptr, "0.367612"},
        {"512", "1", "0", "0", "0.375", "NA"},
        {"512", "1", "0", "1", "0.375", "0.367612"},
        {"512", "0", "1", "1", "0.355541", "NA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("TaskNumber=") + c.task + " HaplAMOVA=" + c.hapl +
                     " LocByLocAMOVA=" + c.locus + " ComputeDeltaMuSqr=" + c.deltaMu);
        set("TaskNumber", c.task);
        set("HaplAMOVA", c.hapl);
        set("LocByLocAMOVA", c.locus);
        set("ComputeDeltaMuSqr", c.deltaMu);
        auto line = run("microsat_unphased");
        EXPECT_EQ(line.count("FST"), c.fst ? 1u : 0u);
        if (c.fst) {
            EXPECT_EQ(line["FST"], c.fst);
        }
        EXPECT_EQ(line["FST_2_1"], c.pair);
    }
}

// ComputeAllAlleleFreqs=1 writes its tables to files of the result folder
// and leaves the result document as it is.
TEST_F(DocsReferenceRun, AlleleFrequenciesGoToTheirFilesOnly) {
    const std::string row = row_of(doc("settings.md"), "29");
    for (const char* piece : {"not to the result document", "`PopNames.txt`",
                              "`AllFreqLocus_1.txt`", "`AllAlleleFreqs.txt`"})
        EXPECT_NE(row.find(piece), std::string::npos) << piece << " in\n" << row;

    copy_example("microsat_unphased");
    set("TaskNumber", "1");
    // The document without the times of the run.
    auto document = [&] {
        static const std::regex times(
            "[0-9]{2}_[0-9]{2}_[0-9]{2}at[0-9]{2}_[0-9]{2}_[0-9]{2}|[0-9/]{8} at "
            "[0-9:]{8}|[0-9]+h [0-9]+m [0-9]+s [0-9]+ ms");
        return std::regex_replace(result("microsat_unphased", "microsat_unphased.htm"), times, "");
    };
    set("ComputeAllAlleleFreqs", "0");
    run("microsat_unphased");
    const std::string without = document();
    EXPECT_FALSE(std::filesystem::exists(dir.file("microsat_unphased.res/AllFreqLocus_1.txt")));
    set("ComputeAllAlleleFreqs", "1");
    run("microsat_unphased");
    EXPECT_EQ(document(), without);
    // Locus 1: Lowland 152 x4, 154 x5, 156 x1; Highland 156 x2, 158 x2,
    // 160 x6 (examples/microsat_unphased).
    const std::vector<std::string> rows = {
        "      Allele       Pop_1       Pop_2", "         152     0.40000     0.00000",
        "         154     0.50000     0.00000", "         156     0.10000     0.20000",
        "         158     0.00000     0.20000", "         160     0.00000     0.60000"};
    EXPECT_EQ(test_support::split_lines(result("microsat_unphased", "AllFreqLocus_1.txt")), rows);
    EXPECT_TRUE(std::filesystem::exists(dir.file("microsat_unphased.res/AllFreqLocus_3.txt")));
    EXPECT_EQ(result("microsat_unphased", "PopNames.txt"), "Pop_1\tLowland\nPop_2\tHighland\n");
    EXPECT_NE(result("microsat_unphased", "AllAlleleFreqs.txt").find("Locus_1\t152\t0.4\t0\t\n"),
              std::string::npos);
}

// gen_div.sum names [orig_nb_haplotypes] in its header always, while its
// rows carry the field only with InferHaplotypeDefinitionFromDistanceMatrix=1.
TEST_F(DocsReferenceRun, GeneDiversityRowsCarryTheOriginalCountOnlyAfterMerging) {
    EXPECT_NE(row_of(doc("settings.md"), code("_GENE_DIVERSITY_"))
                  .find("The header always names `[orig_nb_haplotypes]`, while a row carries "
                        "that field"),
              std::string::npos);

    test_support::write_file(dir.file("two_pops.vxp"), worked_file("two_pops.vxp"));
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nALL_K\n");
    test_support::write_file(dir.file("glbstreams.txt"), "title\n_GENE_DIVERSITY_\n");
    const std::string settings = worked_file("vxl_run.vxs");
    const std::string header =
        "file_name\tpop_name\tnb_gene_copies\tnb_haplotypes\t[orig_nb_haplotypes]\tnum_loci\t"
        "_nb_usable_loci\t_nb_pol_sites\tgene_diversity";
    // North: 6 copies, 3 sequences (11/15) or 6 identifiers (diversity 1),
    // 10 sites, 2 polymorphic.
    const struct {
        const char* infer;
        const char* north;
    } cases[] = {{"1", "\"two_pops.res/two_pops.vxp\"\t\"North\"\t6\t3\t6\t10\t10\t2\t0.733333"},
                 {"0", "\"two_pops.res/two_pops.vxp\"\t\"North\"\t6\t6\t10\t10\t2\t1.000000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("InferHaplotypeDefinitionFromDistanceMatrix=") + c.infer);
        std::string s = settings;
        const std::string key = "InferHaplotypeDefinitionFromDistanceMatrix=1";
        s.replace(s.find(key), key.size(), key.substr(0, key.size() - 1) + c.infer);
        test_support::write_file(dir.file("vxl_run.vxs"), s);
        std::filesystem::remove(dir.file("gen_div.sum"));
        run("two_pops");
        const auto lines =
            test_support::split_lines(test_support::read_file(dir.file("gen_div.sum")));
        ASSERT_GE(lines.size(), 7u);
        EXPECT_EQ(lines[5], header);
        EXPECT_EQ(lines[6], c.north);
    }
}

// prS_i: a sample that varies at a site shares it, even where its own
// share of missing data leaves the site out of its S.
TEST_F(DocsReferenceRun, PrivateSitesAreSharedWithSamplesThatCannotUseThem) {
    EXPECT_NE(joined(doc("columns.md"))
                  .find("a sample that varies at the site shares it even where its own share "
                        "of missing data leaves the site out of its S"),
              std::string::npos);

    copy_example("dna_haplist");
    set("TaskNumber", "3");
    set("AllowedLevelOfMissingData", "0.3");
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nALL_S PRIVATE_S\n");
    // A varies at sites 1 and 4. B misses site 1 in 2 of 4 copies (0.5 >
    // 0.3), so S_2 = 0; where its other copies differ there (G, A), site 1
    // is not private to A.
    const struct {
        const char* third;
        const char* private1;
    } cases[] = {{"GCGT", "1"}, {"ACGT", "2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.third);
        test_support::write_file(
            dir.file("pr.vxp"),
            std::string("[Profile]\n Title=\"pr\"\n NbSamples=2\n GenotypicData=0\n"
                        " GameticPhase=1\n DataType=DNA\n LocusSeparator=NONE\n"
                        " MissingData='?'\n[Data]\n [[Samples]]\n SampleName=\"A\"\n"
                        " SampleSize=4\n SampleData={\n  a1 1 ACGT\n  a2 1 GCGT\n"
                        "  a3 1 ACGT\n  a4 1 ACGA\n }\n SampleName=\"B\"\n SampleSize=4\n"
                        " SampleData={\n  b1 1 ?CGT\n  b2 1 ?CGT\n  b3 1 ") +
                c.third + "\n  b4 1 ACGT\n }\n");
        auto line = run("pr");
        EXPECT_EQ(line["S_1"], "2");
        EXPECT_EQ(line["S_2"], "0");
        EXPECT_EQ(line["prS_1"], c.private1);
        EXPECT_EQ(line["prS_2"], "0");
    }
}

// Keywords count inside longer words: a misspelt keyword that holds one
// selects it.
TEST_F(DocsReferenceRun, MisspeltKeywordSelectsTheKeywordItHolds) {
    const std::string text = joined(doc("columns.md"));
    EXPECT_NE(text.find("A misspelt keyword selects nothing unless it holds a keyword, which it "
                        "then selects: `ALL_KK` selects `ALL_K`, and `ALL_HETERO` selects "
                        "`ALL_H`."),
              std::string::npos);
    EXPECT_EQ(text.find("simply selects nothing"), std::string::npos);

    copy_example("basic");  // two samples
    const struct {
        const char* written;
        std::vector<std::string> columns;
    } cases[] = {
        {"ALL_KK", {"K_1", "K_2"}},
        {"ALL_HETERO", {"H_1", "H_2"}},
        {"MEAN_HH", {"mean_H"}},
    };
    for (const auto& c : cases) {
        test_support::write_file(dir.file("ssdefs.txt"), std::string("POP_LEVEL\n") + c.written);
        std::vector<std::string> names;
        for (const auto& column : run("example")) names.push_back(column.first);
        std::vector<std::string> want = c.columns;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want) << c.written;
    }
}

// The order of the columns is the program's, not that of "ssdefs.txt".
TEST_F(DocsReferenceRun, ColumnsComeInAFixedOrder) {
    EXPECT_NE(joined(doc("columns.md"))
                  .find("The columns come in a fixed order, that of the keywords on this page, "
                        "whatever the order of the keywords in `ssdefs.txt`"),
              std::string::npos);

    copy_example("basic");  // two samples
    // The page lists ALL_K, MEAN_K, ALL_H, SD_H, then PAIRWISE_FST (one
    // pair: 2_1).
    const std::string want = "K_1\tK_2\tmean_K\tH_1\tH_2\tsd_H\tFST_2_1\t";
    for (const char* defs : {"POP_LEVEL\nALL_K\nMEAN_K\nALL_H\nSD_H\nPAIRWISE_FST\n",
                             "PAIRWISE_FST\nSD_H\nALL_H\nMEAN_K\nALL_K\nPOP_LEVEL\n",
                             "SD_H\nPOP_LEVEL\nMEAN_K\nPAIRWISE_FST\nALL_K\nALL_H\n"}) {
        test_support::write_file(dir.file("ssdefs.txt"), defs);
        run("example");
        const auto lines = test_support::split_lines(test_support::read_file(dir.file("out.txt")));
        ASSERT_FALSE(lines.empty()) << defs;
        EXPECT_EQ(lines[0], want) << defs;
    }
}

// GW_i and R_i run over the loci polymorphic in the sample: without one
// they are 0, as are their standard deviations.
TEST_F(DocsReferenceRun, MicrosatelliteSampleWithoutPolymorphicLocus) {
    EXPECT_NE(joined(doc("columns.md"))
                  .find("a sample without a polymorphic locus gets 0 in all four (not the 1 "
                        "allele / (range 0 + 1) = 1 of a monomorphic locus)"),
              std::string::npos);

    copy_example("microsat_unphased");
    set("TaskNumber", "1");
    test_support::write_file(dir.file("ssdefs.txt"),
                             "POP_LEVEL\nALL_GW\nALLSD_GW\nALL_RANGE\nALLSD_RANGE\n");
    //   locus        1          2
    //   A  A1    100/102    200/202
    //      A2    101/101    204/204
    //   B  B1    100/100    200/200
    //      B2    100/100    200/200
    // A: 3 alleles over a range of 2, then 3 over a range of 4. B has one
    // allele at each locus.
    test_support::write_file(dir.file("mono.vxp"),
                             "[Profile]\n Title=\"mono\"\n NbSamples=2\n GenotypicData=1\n"
                             " GameticPhase=0\n DataType=MICROSAT\n LocusSeparator=WHITESPACE\n"
                             " MissingData='?'\n[Data]\n [[Samples]]\n"
                             " SampleName=\"A\"\n SampleSize=2\n SampleData={\n"
                             "  A1 1 100 200\n       102 202\n  A2 1 101 204\n       101 204\n }\n"
                             " SampleName=\"B\"\n SampleSize=2\n SampleData={\n"
                             "  B1 1 100 200\n       100 200\n  B2 1 100 200\n       100 200\n"
                             " }\n");
    auto c = run("mono");
    const struct {
        const char* column;
        double value;
    } expected[] = {
        {"GW_1", (3.0 / (2 + 1) + 3.0 / (4 + 1)) / 2},  // 0.8
        {"R_1", (2 + 4) / 2.0},
        {"GW_2", 0},
        {"GWsd_2", 0},
        {"R_2", 0},
        {"Rsd_2", 0},
    };
    for (const auto& e : expected) {
        ASSERT_EQ(c.count(e.column), 1u) << e.column;
        EXPECT_NEAR(number(c[e.column]), e.value, 5e-6) << e.column;
    }
}

// The worked example under Jukes-Cantor distances: PI_i_j follows
// DistanceMethodAMOVA as FST_i_j does; and its theta(Hom), which is not
// H/(1 - H).
TEST_F(DocsReferenceRun, WorkedExampleUnderJukesCantorAndItsThetaHom) {
    const std::string columnsDoc = doc("columns.md");
    const std::string piRow = row_of(columnsDoc, code("PAIRWISE_PI"));
    EXPECT_NE(piRow.find("`DistanceMethodAMOVA`"), std::string::npos) << piRow;
    EXPECT_NE(piRow.find("gives 1.83333 (66/36) with 0 and 2.24801 with 1"), std::string::npos);
    const std::string gene = joined(columnsDoc);
    EXPECT_NE(gene.find("(H = 11/15, H/(1 − H) = 2.75) gives 2.122354"), std::string::npos);
    EXPECT_NE(gene.find("(H = 4/5, H/(1 − H) = 4) 3.171030"), std::string::npos);

    const std::string project = worked_file("two_pops.vxp");
    test_support::write_file(dir.file("two_pops.vxp"), project);
    test_support::write_file(
        dir.file("vxl_run.vxs"),
        worked_file("vxl_run.vxs") + "DistanceMethodAMOVA=1\nComputeTheta=1\n");
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nALL_H PAIRWISE_PI\n");

    // The sequences of each sample, from the project as the document has it.
    std::vector<std::string> north, south;
    for (const std::string& line : test_support::split_lines(project)) {
        const size_t at = line.find(" 1 ");
        if (at == std::string::npos || line.find("SampleSize") != std::string::npos) continue;
        (line.find('n') < at ? north : south).push_back(line.substr(at + 3));
    }
    ASSERT_EQ(north.size(), 6u);
    ASSERT_EQ(south.size(), 6u);
    // -3/4 L ln(1 - 4p/3) over the 36 pairs, L = 10 sites.
    double sum = 0;
    for (const std::string& a : north)
        for (const std::string& b : south) {
            int k = 0;
            for (size_t i = 0; i < a.size(); ++i) k += a[i] != b[i];
            sum += -0.75 * 10 * std::log(1 - 4.0 * k / 10 / 3);
        }
    auto line = run("two_pops");
    EXPECT_NEAR(number(line["PI_2_1"]), sum / 36, 5e-6);
    EXPECT_NEAR(number(line["PI_2_1"]), 2.24801, 5e-6);

    // theta solves theta (1 + 2(theta + 1)/((theta + 2)(theta + 3))) =
    // H/(1 - H); its left side grows with theta: bisection.
    const auto thetaHom = [](double h) {
        const double g = h / (1 - h);
        double lo = 0, hi = g;
        for (int i = 0; i < 200; ++i) {
            const double m = (lo + hi) / 2;
            const double f = m * (1 + 2 * (m + 1) / ((m + 2) * (m + 3)));
            (f < g ? lo : hi) = m;
        }
        return lo;
    };
    EXPECT_EQ(line["H_1"], "0.733333");
    EXPECT_EQ(line["H_2"], "0.8");
    const std::string page = result("two_pops", "two_pops.htm");
    std::vector<double> shown;
    const std::string label = "Theta(Hom) :";
    for (size_t at = page.find(label); at != std::string::npos; at = page.find(label, at + 1))
        if (page.compare(at - 5, 5, "S.D. ") != 0)
            shown.push_back(std::strtod(page.c_str() + at + label.size(), nullptr));
    ASSERT_EQ(shown.size(), 2u) << page;
    EXPECT_NEAR(shown[0], thetaHom(11.0 / 15), 5e-7);
    EXPECT_NEAR(shown[1], thetaHom(4.0 / 5), 5e-7);
    EXPECT_NEAR(shown[0], 2.122354, 5e-7);
    EXPECT_NEAR(shown[1], 3.171030, 5e-7);
}

// D_i is 0 where Tajima's D has no value: no polymorphic site, or a sample
// of two or three gene copies, where e1 = e2 = 0 and D would be x/0.
TEST_F(DocsReferenceRun, TajimaDWithoutValueIsZero) {
    const std::string row = row_of(doc("columns.md"), code("ALL_TAJIMAD"));
    EXPECT_NE(row.find("Where D has no value it is written 0, not `NA`"), std::string::npos);
    EXPECT_NE(row.find("two or three gene copies, where e₁ = e₂ = 0"), std::string::npos);
    test_support::write_file(
        dir.file("p.vxp"),
        "[Profile]\nNbSamples=3\nDataType=DNA\nGenotypicData=0\nLocusSeparator=NONE\n"
        "MissingData='?'\n[Data]\n[[Samples]]\n"
        "SampleName=\"three\"\nSampleSize=3\nSampleData={\na1 1 ACGT\na2 1 ACGA\na3 1 TCGA\n}\n"
        "SampleName=\"same\"\nSampleSize=4\nSampleData={\nb1 4 ACGT\n}\n"
        "SampleName=\"two\"\nSampleSize=2\nSampleData={\nc1 1 ACGT\nc2 1 AGGT\n}\n");
    test_support::write_file(
        dir.file("vxl_run.vxs"),
        "TaskNumber=65\nDeletionWeight=1\nTransitionWeight=1\nTranversionWeight=1\n");
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nALL_S ALL_TAJIMAD\n");
    auto line = run("p");
    // Polymorphic, monomorphic, polymorphic: the data have D's cases.
    EXPECT_EQ(line["S_1"], "2");
    EXPECT_EQ(line["S_2"], "0");
    EXPECT_EQ(line["S_3"], "1");
    for (const char* d : {"D_1", "D_2", "D_3"}) EXPECT_EQ(line[d], "0") << d;
}

// The burn-in raised below 500 is logged only for a test the run makes: the
// exact tests of known gametes, each with its switch on.
TEST_F(DocsReferenceRun, BurnInRaiseIsLoggedForATestThatRuns) {
    const std::string text = joined(doc("settings.md"));
    EXPECT_NE(text.find("says so only for a test the run makes: the exact test of linkage "
                        "disequilibrium (bit 16 with `MakeExactTestLD=1`"),
              std::string::npos);
    EXPECT_NE(text.find("the Hardy-Weinberg test (bit 32 on genotypes, with `MakeHWExactTest=1`"),
              std::string::npos);

    copy_example("standard_genotypic");  // genotypes of known phase
    set("TaskNumber", "48");             // 16 + 32
    set("MarkovChainDememorisationStepsLD", "100");
    set("MarkovChainDememorisationStepsHW", "200");
    const char* const ld = " Too few steps for dememorization (100 ) in linkage disequilibrium";
    const char* const hw = " Too few steps for dememorization (200 ) in Hardy-Weinberg";
    const struct {
        const char *exactLD, *exactHW;
    } cases[] = {{"1", "1"}, {"0", "1"}, {"1", "0"}, {"0", "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("MakeExactTestLD=") + c.exactLD + " MakeHWExactTest=" + c.exactHW);
        set("MakeExactTestLD", c.exactLD);
        set("MakeHWExactTest", c.exactHW);
        run("standard_genotypic");
        const std::string log = result("standard_genotypic", "Morvelon_log.txt");
        EXPECT_EQ(log.find(ld) != std::string::npos, std::string(c.exactLD) == "1") << log;
        EXPECT_EQ(log.find(hw) != std::string::npos, std::string(c.exactHW) == "1") << log;
    }
}

// Each UTF-16 refusal is quoted in docs/settings.md as the program writes it
// on standard error.
TEST_F(DocsReferenceRun, Utf16RefusalsAreQuotedAsWritten) {
    const std::string text = joined(doc("settings.md"));
    auto utf16 = [](const std::string& plain) {
        std::string out = "\xff\xfe";
        for (char c : plain) out += std::string(1, c) + '\0';
        return out;
    };
    const std::string project = test_support::minimal_project();
    const std::string external =
        "[Profile]\n  Title=\"x\"\n  NbSamples=1\n  DataType=DNA\n  GenotypicData=0\n"
        "  LocusSeparator=NONE\n  MissingData='?'\n[Data]\n  [[HaplotypeDefinition]]\n"
        "    HaplListName=\"list\"\n    HaplList= EXTERN \"hl.txt\"\n  [[Samples]]\n"
        "    SampleName=\"s1\"\n    SampleSize=2\n    SampleData={\n      h1 1\n      h2 1\n"
        "    }\n";
    const struct {
        const char* file;
        std::string text;
        std::string projectText;
    } cases[] = {
        {"vxl_run.vxs", utf16("TaskNumber=1\n"), project},
        {"ssdefs.txt", utf16("POP_LEVEL MEAN_K\n"), project},
        {"glbstreams.txt", utf16("title\n_THETA_\n"), project},
        {"p.vxp", utf16(project), project},
        {"hl.txt", utf16("h1 ACGT\nh2 ACGA\n"), external},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        for (const char* f : {"glbstreams.txt", "hl.txt"}) std::filesystem::remove(dir.file(f));
        std::filesystem::remove_all(dir.file("p.res"));
        test_support::write_file(dir.file("vxl_run.vxs"), "TaskNumber=1\n");
        test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL MEAN_K\n");
        test_support::write_file(dir.file("p.vxp"), c.projectText);
        test_support::write_file(dir.file(c.file), c.text);
        const std::string cmd = "cd '" + dir.path() + "' && '" + PELLISTRAD_BINARY +
                                "' p.vxp out.txt 0 1 2>'" + dir.file("console") + "' >/dev/null";
        const int rc = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1);
        std::string said = test_support::read_file(dir.file("console"));
        ASSERT_FALSE(said.empty());
        said.pop_back();  // its line end
        EXPECT_NE(text.find("`" + said + "`"), std::string::npos) << said;
    }
}

// With neither "ssdefs.txt" nor "vxl_run.vxs" in the working directory, the
// first is named, alone; then the second, by the path looked for.
TEST_F(DocsReferenceRun, MissingSettingsFilesAreToldInTheirOrder) {
    const std::string text = joined(doc("project-format.md"));
    test_support::write_file(dir.file("p.vxp"), test_support::minimal_project());
    std::filesystem::remove(dir.file("vxl_run.vxs"));
    std::filesystem::remove(dir.file("ssdefs.txt"));
    const std::string here = std::filesystem::canonical(dir.path()).string();
    const std::string said[] = {
        "pellistrad: \"ssdefs.txt\" was not found in the working directory: no statistics to "
        "write",
        "pellistrad: the settings file \"vxl_run.vxs\" was not found (looked for \"" + here +
            "/vxl_run.vxs\")"};
    EXPECT_NE(text.find("With both files missing, the `ssdefs.txt` one comes first, and alone: `" +
                        said[0] + "`"),
              std::string::npos);
    EXPECT_NE(text.find("Once `ssdefs.txt` is there, the run says `pellistrad: the settings file "
                        "\"vxl_run.vxs\" was not found (looked for "),
              std::string::npos);
    for (const std::string& expected : said) {
        const std::string cmd = "cd '" + dir.path() + "' && '" + PELLISTRAD_BINARY +
                                "' p.vxp out.txt 0 1 2>'" + dir.file("console") + "' >/dev/null";
        const int rc = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1);
        EXPECT_EQ(test_support::read_file(dir.file("console")), expected + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file("p.res")));
        test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL MEAN_K\n");
    }
}

// 700 samples give 700 * 699 / 2 pairs: the header of PAIRWISE_FST has
// that many columns, "FST_a_b" and a tab each, and its line end.
TEST_F(DocsReferenceRun, HeaderOfSevenHundredSamples) {
    EXPECT_NE(joined(doc("guarantees.md"))
                  .find("700 samples with `PAIRWISE_FST` give 244,650 columns, a header of "
                        "2,860,309 bytes (2.86 MB) with its line end"),
              std::string::npos);
    const int samples = 700;
    long long columns = 0, bytes = 1;
    for (int a = 2; a <= samples; ++a)
        for (int b = 1; b < a; ++b) {
            ++columns;
            bytes += std::string("FST_").size() + std::to_string(a).size() + 1 +
                     std::to_string(b).size() + 1;
        }
    EXPECT_EQ(columns, 244650);
    EXPECT_EQ(bytes, 2860309);

    std::string project =
        "[Profile]\n  Title=\"many\"\n  NbSamples=700\n  DataType=DNA\n  GenotypicData=0\n"
        "  LocusSeparator=NONE\n  MissingData='?'\n[Data]\n  [[Samples]]\n";
    for (int i = 1; i <= samples; ++i)
        project += "    SampleName=\"s" + std::to_string(i) +
                   "\"\n    SampleSize=2\n    SampleData={\n      a" + std::to_string(i) +
                   " 1 ACGT\n      b" + std::to_string(i) + " 1 " + (i % 2 ? "ACGA" : "ACGT") +
                   "\n    }\n";
    test_support::write_file(dir.file("many.vxp"), project);
    test_support::write_file(dir.file("vxl_run.vxs"),
                             "TaskNumber=1024\nTransitionWeight=1\nTranversionWeight=1\n");
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL PAIRWISE_FST\n");
    const std::string cmd = "cd '" + dir.path() + "' && '" + PELLISTRAD_BINARY +
                            "' many.vxp out.txt 0 2 run_silent >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0);
    const std::string header = test_support::read_file(dir.file("out.txt"));
    EXPECT_EQ(static_cast<long long>(header.size()), bytes);
    EXPECT_EQ(std::count(header.begin(), header.end(), '\t'), columns);
    EXPECT_EQ(header.compare(0, 16, "FST_2_1\tFST_3_1\t"), 0);
}

// The README opens, after the two commands of a fresh machine, with the
// user's own data. Its first run, with its two files as written there, in
// a working folder with the project in data/, gives the line it names, and
// reads the settings of the working folder, not those beside the project;
// its settings without the weights are named on standard error.
TEST_F(DocsReferenceRun, FirstRunOfTheUsersOwnData) {
    const std::string readme =
        test_support::read_file(std::string(PELLISTRAD_SOURCE_DIR) + "/README.md");
    const size_t fresh = readme.find("\n## Fresh machine\n");
    ASSERT_NE(fresh, std::string::npos);
    const size_t own = readme.find("\n## ", fresh + 1);
    ASSERT_EQ(readme.compare(own, 18, "\n## Your own data\n"), 0);
    const std::string section = readme.substr(own, readme.find("\n## ", own + 1) - own);
    // The indented block after a line of the section.
    auto block = [&section](const std::string& after) {
        std::string text;
        size_t at = section.find("\n" + after + "\n\n");
        EXPECT_NE(at, std::string::npos) << after;
        if (at == std::string::npos) return text;
        at += after.size() + 3;
        while (section.compare(at, 4, "    ") == 0) {
            const size_t end = section.find('\n', at);
            text += section.substr(at + 4, end - at - 4) + "\n";
            at = end + 1;
        }
        return text;
    };
    const std::string settings = block("`vxl_run.vxs`:");
    const std::string defs = block("`ssdefs.txt`:");
    std::string command = block("and, in the working directory:");
    ASSERT_EQ(command.rfind("pellistrad data/mine.vxp table.txt ", 0), 0u) << command;
    command = command.substr(std::string("pellistrad").size());
    command.pop_back();

    namespace fs = std::filesystem;
    fs::create_directories(dir.file("data"));
    fs::copy_file(std::string(PELLISTRAD_SOURCE_DIR) + "/examples/dna_haplist/dna_haplist.vxp",
                  dir.file("data/mine.vxp"), fs::copy_options::overwrite_existing);
    test_support::write_file(dir.file("data/vxl_run.vxs"), "TaskNumber=0\n");
    test_support::write_file(dir.file("data/ssdefs.txt"), "GROUP_LEVEL MEAN_K\n");
    auto first_run = [&](const std::string& written) {
        test_support::write_file(dir.file("vxl_run.vxs"), written);
        test_support::write_file(dir.file("ssdefs.txt"), defs);
        const std::string cmd = "cd '" + dir.path() + "' && '" + PELLISTRAD_BINARY + "'" + command +
                                " >/dev/null 2>'" + dir.file("console") + "'";
        const int rc = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0);
        return test_support::read_file(dir.file("console"));
    };
    EXPECT_EQ(first_run(settings), "");
    const auto lines = test_support::split_lines(test_support::read_file(dir.file("table.txt")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "K_1\tK_2\tK_3\tK_4\tH_1\tH_2\tH_3\tH_4\tmean_H\t");
    // Eight gene copies a sample (data/mine.vxp is examples/dna_haplist):
    // haplotype counts 5 3, 3 4 1, 1 4 3 and 2 5 1; H = 8/7 (1 - sum p^2).
    const double H[] = {8.0 / 7 * (1 - 34.0 / 64), 8.0 / 7 * (1 - 26.0 / 64),
                        8.0 / 7 * (1 - 26.0 / 64), 8.0 / 7 * (1 - 30.0 / 64)};
    const auto values = split_tabs(lines[1]);
    ASSERT_EQ(values.size(), 9u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(values[i], i == 0 ? "2" : "3") << i;
        EXPECT_NEAR(number(values[4 + i]), H[i], 1e-6) << i;
    }
    EXPECT_NEAR(number(values[8]), (H[0] + H[1] + H[2] + H[3]) / 4, 1e-6);
    EXPECT_TRUE(fs::exists(dir.file("data/mine.res/Morvelon_log.txt")));
    EXPECT_FALSE(fs::exists(dir.file("mine.res")));

    // The first trap: without its weights the file reads them 0, and the
    // run says so.
    EXPECT_NE(section.find("A missing key reads 0, not its usual value."), std::string::npos);
    EXPECT_NE(first_run("TaskNumber=1\n")
                  .find("TransitionWeight/TranversionWeight/DeletionWeight "
                        "(all 0)"),
              std::string::npos);
}

// The pairwise columns number the samples as the structure lists them, the
// per-sample columns as the file does. The documented mapping is checked
// against a project that writes the samples in the structure's order, where
// both numberings are the file's.
TEST_F(DocsReferenceRun, PairsFollowTheStructuresOrder) {
    const std::string text = doc("columns.md");
    // "| `FST_2_1`, `PI_2_1` | Pop 1 and Pop 3 |", "| `K_1` | Pop 1 |"
    const std::regex rowForm(
        "\n\\| (`[A-Z]+_[0-9_]+`(?:, `[A-Z]+_[0-9_]+`)*) \\| (Pop [0-9])"
        "(?: and (Pop [0-9]))? \\|");
    struct Documented {
        std::vector<std::string> columns;
        std::string first, second;  // second empty: a per-sample column
    };
    std::vector<Documented> rows;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), rowForm);
         it != std::sregex_iterator(); ++it) {
        Documented d;
        const std::string cols = (*it)[1].str();
        for (size_t at = cols.find('`'); at != std::string::npos; at = cols.find('`', at)) {
            const size_t end = cols.find('`', at + 1);
            d.columns.push_back(cols.substr(at + 1, end - at - 1));
            at = end + 1;
        }
        d.first = (*it)[2].str();
        d.second = (*it)[3].str();
        rows.push_back(d);
    }
    // K_1 and the six pairs of four samples.
    ASSERT_EQ(rows.size(), 7u) << "the example of the pairs' order in docs/columns.md";

    copy_example("dna_haplist");
    test_support::write_file(dir.file("ssdefs.txt"),
                             "POP_LEVEL\nALL_K\nPAIRWISE_FST PAIRWISE_PI\n");
    set("PrintMissIntermatchs", "1");
    set("NumPermutationsFST", "0");
    const std::string original = test_support::read_file(dir.file("dna_haplist.vxp"));
    const std::string fileOrder = "Group={\"Pop 1\" \"Pop 2\"}\n\t\tGroup={\"Pop 3\"}";
    const std::string otherOrder = "Group={\"Pop 3\"}\n\t\tGroup={\"Pop 1\" \"Pop 2\"}";
    const size_t groups = original.find(fileOrder);
    ASSERT_NE(groups, std::string::npos);
    std::string swapped = original;
    swapped.replace(groups, fileOrder.size(), otherOrder);
    test_support::write_file(dir.file("swapped.vxp"), swapped);

    // The same samples written Pop 3, Pop 1, Pop 2, Pop 4.
    auto block = [&](const std::string& name) {
        const size_t from = swapped.find("\t\tSampleName=\"" + name + "\"");
        size_t to = swapped.find("\t\tSampleName=", from + 1);
        if (to == std::string::npos) to = swapped.find("\t[[Structure]]");
        EXPECT_NE(from, std::string::npos) << name;
        return swapped.substr(from, to - from);
    };
    const std::vector<std::string> referenceOrder = {"Pop 3", "Pop 1", "Pop 2", "Pop 4"};
    const size_t samplesFrom = swapped.find("\t\tSampleName=\"Pop 1\"");
    const size_t samplesTo = swapped.find("\t[[Structure]]");
    ASSERT_TRUE(samplesFrom != std::string::npos && samplesTo != std::string::npos);
    std::string reference = swapped.substr(0, samplesFrom);
    for (const std::string& name : referenceOrder) reference += block(name);
    reference += swapped.substr(samplesTo);
    test_support::write_file(dir.file("reference.vxp"), reference);

    auto line = run("swapped");
    auto expected = run("reference");
    auto number_in_reference = [&](const std::string& name) {
        return std::to_string(std::find(referenceOrder.begin(), referenceOrder.end(), name) -
                              referenceOrder.begin() + 1);
    };
    for (const Documented& d : rows)
        for (const std::string& column : d.columns) {
            SCOPED_TRACE(column);
            const std::string stem = column.substr(0, column.find('_') + 1);
            std::string same = stem + number_in_reference(d.first);
            if (!d.second.empty()) {
                const std::string a = number_in_reference(d.first),
                                  b = number_in_reference(d.second);
                same = stem + std::max(a, b) + "_" + std::min(a, b);
            }
            ASSERT_EQ(line.count(column), 1u);
            ASSERT_EQ(expected.count(same), 1u) << same;
            EXPECT_EQ(line[column], expected[same]) << "documented as " << same << " of "
                                                    << "Pop 3, Pop 1, Pop 2, Pop 4";
        }
    // Pop 1 (h1 x5, h2 x3) against Pop 3 (h1 x1, h3 x4, h4 x3), with the
    // matrix's d(h1,h3) = 1, d(h1,h4) = 2, d(h2,h1) = 1, d(h2,h3) = 2,
    // d(h2,h4) = 3: (5 * (4 * 1 + 3 * 2) + 3 * (1 + 4 * 2 + 3 * 3)) / (8 * 8).
    EXPECT_NEAR(number(line["PI_2_1"]), (5 * (4 * 1 + 3 * 2) + 3 * (1 + 4 * 2 + 3 * 3)) / 64.0,
                1e-9);
    EXPECT_NE(joined(text).find("`PI_2_1` is then 1.625"), std::string::npos);
}

// mismatch.sum names the sudden expansion's five fields in its header, and
// a row carries them only when the fit runs.
TEST_F(DocsReferenceRun, MismatchRowsCarryTheFitOnlyWithItsSwitch) {
    EXPECT_NE(joined(row_of(doc("settings.md"), code("_MISMATCH_")))
                  .find("while a row carries them only with `MismatchDemogExp=1`"),
              std::string::npos);

    copy_example("dna_gene_copies");
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nALL_K\n");
    test_support::write_file(dir.file("glbstreams.txt"), "title\n_MISMATCH_\n");
    set("TaskNumber", "5");
    set("NumBootExpDem", "0");
    std::vector<std::string> rows[2];  // the first sample's row, without and with the fit
    for (int fit = 0; fit < 2; ++fit) {
        set("MismatchDemogExp", std::to_string(fit));
        std::filesystem::remove(dir.file("mismatch.sum"));
        run("dna_gene_copies");
        const auto lines =
            test_support::split_lines(test_support::read_file(dir.file("mismatch.sum")));
        ASSERT_GE(lines.size(), 7u);
        EXPECT_EQ(lines[5],
                  "file_name\tpop_name\tDistance\tgamma_a\tmean\tvariance\ttheta0\ttau\ttheta1\t"
                  "Mismatch distribution starting from the zero difference class");
        rows[fit] = split_tabs(lines[6]);
    }
    ASSERT_GE(rows[1].size(), 12u);
    std::vector<std::string> withoutFit(rows[1].begin(), rows[1].begin() + 4);
    withoutFit.insert(withoutFit.end(), rows[1].begin() + 9, rows[1].end());
    EXPECT_EQ(rows[0], withoutFit);
    // The fit's mean and variance are those of the counts after it: Valley's
    // 15 pairs of copies count 3, 9, 3 at 0, 1, 2 differences.
    ASSERT_EQ(std::vector<std::string>(rows[1].begin() + 9, rows[1].end()),
              (std::vector<std::string>{"3", "9", "3"}));
    EXPECT_NEAR(number(rows[1][4]), (0 * 3 + 1 * 9 + 2 * 3) / 15.0, 1e-6);
    EXPECT_NEAR(number(rows[1][5]), (3 * 1 + 9 * 0 + 3 * 1) / 14.0, 1e-6);
}

// An identifier given again with the same content is the same haplotype:
// each such repeat logs one WARNING, and the values are those of the
// project that leaves the content out.
TEST_F(DocsReferenceRun, RepeatedIdentifierWarnsOncePerRepeat) {
    EXPECT_NE(joined(doc("project-format.md"))
                  .find("Each repeat that gives the content again logs a warning, expected and "
                        "harmless: `data already defined`"),
              std::string::npos);

    copy_example("basic");
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nALL_K ALL_H\n");
    const std::string original = test_support::read_file(dir.file("example.vxp"));
    const struct {
        const char* from;
        const char* to;
        size_t warnings;
    } cases[] = {
        {"h1\t1\tA B A", "h1\t1\tA B A", 1},  // the example: Sample 2 repeats h1
        {"h1\t1\tA B A", "h1\t1", 0},
        {"h4\t3\tB A B", "h4\t3\tB A B\n\t\t\th3\t0\tB B A", 2},  // and h3 with no copy
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        std::string text = original;
        const size_t at = text.rfind(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::strlen(c.from), c.to);
        test_support::write_file(dir.file("example.vxp"), text);
        auto line = run("example");
        // Sample 1: h1 x2, h2, h3 x2; Sample 2: h1, h4 x3.
        EXPECT_EQ(line["K_1"], "3");
        EXPECT_EQ(line["K_2"], "2");
        EXPECT_NEAR(number(line["H_1"]), 5.0 / 4 * (1 - (4 + 1 + 4) / 25.0), 1e-6);
        EXPECT_NEAR(number(line["H_2"]), 4.0 / 3 * (1 - (1 + 9) / 16.0), 1e-6);
        const std::string log = result("example", "Morvelon_log.txt");
        size_t warnings = 0;
        for (size_t p = log.find("data already defined"); p != std::string::npos;
             p = log.find("data already defined", p + 1))
            ++warnings;
        EXPECT_EQ(warnings, c.warnings) << log;
        if (c.warnings > 0) {
            EXPECT_NE(log.find("Haplotype h1 defined on line 30 has already been defined "
                               "previously..."),
                      std::string::npos);
        }
    }
}

// Identical gene copies on lines of their own may repeat one identifier:
// its lines add up to one haplotype, as the count written once does; an
// identifier of their own each makes them different haplotypes.
TEST_F(DocsReferenceRun, GeneCopiesMayRepeatTheirIdentifier) {
    EXPECT_NE(joined(doc("project-format.md"))
                  .find("In the second form the lines of identical copies may repeat one "
                        "identifier, whose lines add up to one haplotype"),
              std::string::npos);
    copy_example("dna_gene_copies");
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nALL_K ALL_H ALL_PI\n");
    const std::string original = test_support::read_file(dir.file("dna_gene_copies.vxp"));
    // V2 and V6 carry V1's sequence, R2 and R5 R1's.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> edits;
        const char* k;
    } cases[] = {
        {"an identifier each", {}, "6"},
        {"identifiers repeated",
         {{"V2\t1", "V1\t1"}, {"V6\t1", "V1\t1"}, {"R2\t1", "R1\t1"}, {"R5\t1", "R1\t1"}},
         "4"},
        {"counts",
         {{"V1\t1", "V1\t3"},
          {"\t\t\tV2\t1\tACCTGATTAGCA\n", ""},
          {"\t\t\tV6\t1\tACCTGATTAGCA\n", ""},
          {"R1\t1", "R1\t3"},
          {"\t\t\tR2\t1\tACCTGGTTAGTA\n", ""},
          {"\t\t\tR5\t1\tACCTGGTTAGTA\n", ""}},
         "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = original;
        for (const auto& e : c.edits) {
            const size_t at = text.find(e.first);
            ASSERT_NE(at, std::string::npos) << e.first;
            text.replace(at, e.first.size(), e.second);
        }
        test_support::write_file(dir.file("dna_gene_copies.vxp"), text);
        auto line = run("dna_gene_copies");
        EXPECT_EQ(line["K_1"], c.k);
        EXPECT_EQ(line["K_2"], c.k);
        // Four haplotypes: 3 + 1 + 1 + 1 copies of 6; six: one copy each.
        const double h = std::string(c.k) == "4" ? 6.0 / 5 * (1 - (9 + 1 + 1 + 1) / 36.0) : 1.0;
        EXPECT_NEAR(number(line["H_1"]), h, 1e-6);
        EXPECT_NEAR(number(line["H_2"]), h, 1e-6);
        // Valley: V3, V4 and V5 differ from the three others at one site
        // each and from one another at two: (3 * 3 * 1 + 3 * 2) / 15 = 1.
        EXPECT_NEAR(number(line["Pi_1"]), 1.0, 1e-6);
    }
}

// The samples as read count identifiers; the group pass pools by content.
TEST_F(DocsReferenceRun, GroupPassCountsDistinctContents) {
    const std::string format = joined(doc("project-format.md"));
    EXPECT_NE(format.find("the group pass, whose `gr_` columns are described in "
                          "[columns.md](columns.md#levels-and-column-names), pools a group's "
                          "samples by content, so that its columns per group (`gr_K_i`, "
                          "`gr_H_i`, ...) count distinct contents"),
              std::string::npos);
    EXPECT_NE(format.find("gives `K_1` 3 and `H_1` 0.833333, but `gr_K_1` 2 and `gr_H_1` 0.5"),
              std::string::npos);
    copy_example("dna_gene_copies");
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL GROUP_LEVEL\nALL_K ALL_H TOT_K\n");
    // h1 and h9 share their sequence; h2 differs at site 9.
    test_support::write_file(dir.file("p.vxp"),
                             "[Profile]\n NbSamples=1\n DataType=DNA\n GenotypicData=0\n"
                             " LocusSeparator=NONE\n MissingData='?'\n[Data]\n [[Samples]]\n"
                             "  SampleName=\"A\"\n  SampleSize=4\n  SampleData={\n"
                             "   h1 2 ACGTACGTAC\n   h9 1 ACGTACGTAC\n   h2 1 ACGTACGTTC\n  }\n"
                             " [[Structure]]\n  StructureName=\"one\"\n  NbGroups=1\n"
                             "  Group={\"A\"}\n");
    auto line = run("p");
    EXPECT_EQ(line["K_1"], "3");
    EXPECT_NEAR(number(line["H_1"]), 4.0 / 3 * (1 - (4 + 1 + 1) / 16.0), 1e-6);
    EXPECT_EQ(line["gr_K_1"], "2");
    EXPECT_NEAR(number(line["gr_H_1"]), 4.0 / 3 * (1 - (9 + 1) / 16.0), 1e-6);

    // Both samples in one group: V3 and R3 are one sequence, and so on;
    // 7 sequences of 3 + 2 + 1 + 1 + 3 + 1 + 1 copies.
    edit("dna_gene_copies.vxp", "\t\t\tR6\t1\tACCTGGATAGTA\n\t\t}\n",
         "\t\t\tR6\t1\tACCTGGATAGTA\n\t\t}\n\t[[Structure]]\n\t\tStructureName=\"one\"\n"
         "\t\tNbGroups=1\n\t\tGroup={\"Valley\" \"Ridge\"}\n");
    line = run("dna_gene_copies");
    EXPECT_EQ(line["K_1"], "6");
    EXPECT_EQ(line["K_2"], "6");
    EXPECT_EQ(line["gr_K_1"], "7");
    // The haplotypes the project defines stay its twelve identifiers.
    EXPECT_EQ(line["tot_K"], "12");
    EXPECT_EQ(line["gr_tot_K"], "12");
    EXPECT_NEAR(number(line["gr_H_1"]), 12.0 / 11 * (1 - (9 + 4 + 1 + 1 + 9 + 1 + 1) / 144.0),
                1e-6);
}

// A haplotype list takes each identifier once, where a sample block takes
// an identical repeat.
TEST_F(DocsReferenceRun, HaplotypeListRefusesAnIdentifierListedTwice) {
    EXPECT_NE(joined(doc("project-format.md"))
                  .find("| an identifier listed twice in the haplotype list, even with the same "
                        "content (a sample block takes an identical repeat) | `Haplotype \"h1\" "
                        "listed on line 49 is already defined previously, aborting reading "
                        "procedure...`, then `haplotype already defined` |"),
              std::string::npos);
    copy_example("dna_haplist");
    const std::string text = test_support::read_file(dir.file("dna_haplist.vxp"));
    const std::string h1 = "\t\t\th1\tACGTTGCAAT\n";
    const size_t at = text.find(h1);
    ASSERT_NE(at, std::string::npos);
    const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
    edit("dna_haplist.vxp", h1, h1 + h1);
    EXPECT_EQ(run_status("dna_haplist"), 1);
    EXPECT_NE(result("dna_haplist", "Morvelon_log.txt")
                  .find("Haplotype \"h1\" listed on line " + std::to_string(line + 1) +
                        " is already defined previously"),
              std::string::npos);
    EXPECT_NE(test_support::read_file(dir.file("console"))
                  .find("haplotype already defined (file \"dna_haplist.vxp\", line " +
                        std::to_string(line + 1) + ")"),
              std::string::npos)
        << test_support::read_file(dir.file("console"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.txt")));
}

// The switches of the profile read a whole number, sign and leading zeros
// included, and take 0 or 1 only.
TEST_F(DocsReferenceRun, ProfileSwitchesReadWholeNumbers) {
    EXPECT_NE(row_of(doc("project-format.md"), code("GenotypicData"))
                  .find("`+1` and `01` read 1, `-0` and `00` read 0); any other value (`2`, "
                        "`-1`, `1.`, `1.5`, `1e0`, an empty one) is refused"),
              std::string::npos);
    copy_example("standard_genotypic");
    const std::string original = test_support::read_file(dir.file("standard_genotypic.vxp"));
    auto with = [&](const std::string& key, const std::string& value) {
        std::string text = original;
        const size_t at = text.find(key + "=");
        text.replace(at, text.find('\n', at) - at, key + "=" + value);
        test_support::write_file(dir.file("standard_genotypic.vxp"), text);
    };
    // Unknown phase changes the line of this example: the two are told apart
    // by the standard indices alone (K and H), the lightest analysis that
    // shows it; the linkage analysis of unknown phase would only add minutes
    // under the sanitizers.
    set("TaskNumber", "1");
    with("GameticPhase", "1");
    const auto known = run("standard_genotypic");
    with("GameticPhase", "0");
    const auto unknown = run("standard_genotypic");
    ASSERT_NE(known, unknown);
    for (const char* one : {"+1", "01", " 1 "}) {
        with("GameticPhase", one);
        EXPECT_EQ(run("standard_genotypic"), known) << one;
    }
    for (const char* zero : {"-0", "+0", "00"}) {
        with("GameticPhase", zero);
        EXPECT_EQ(run("standard_genotypic"), unknown) << zero;
    }
    for (const char* key : {"GameticPhase", "GenotypicData", "RecessiveData"})
        for (const char* refused : {"2", "-1", "1.", "1.5", "1e0", ""}) {
            with(key, refused);
            EXPECT_EQ(run_status("standard_genotypic"), 1) << key << "=" << refused;
            EXPECT_NE(test_support::read_file(dir.file("console"))
                          .find(std::string(key) + "=" + refused + ", line "),
                      std::string::npos)
                << key << "=" << refused;
        }
}

// A warning that changes what the values are computed from is told on
// standard error and on a Note: line of the log; the others are logged only.
TEST_F(DocsReferenceRun, WarningsToldOrOnlyLogged) {
    const std::string told =
        "sample \"North\" has counts summing to 6 gene copies while its SampleSize is 7: the "
        "values are those of a sample of 6 gene copies";
    const std::string format = joined(doc("project-format.md"));
    EXPECT_NE(format.find("(`" + told + "`)"), std::string::npos);
    EXPECT_EQ(format.find("only logged; the run goes on"), std::string::npos);
    // Runs the project; its standard error, the table in "out.txt".
    auto said = [&](const std::string& project) {
        const std::string cmd = "cd '" + dir.path() + "' && '" + PELLISTRAD_BINARY + "' " +
                                project + ".vxp out.txt 0 1 2>console >/dev/null";
        const int rc = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << project;
        return test_support::read_file(dir.file("console"));
    };

    test_support::write_file(dir.file("two_pops.vxp"), worked_file("two_pops.vxp"));
    test_support::write_file(dir.file("vxl_run.vxs"), worked_file("vxl_run.vxs"));
    test_support::write_file(dir.file("ssdefs.txt"), worked_file("ssdefs.txt"));
    EXPECT_EQ(said("two_pops"), "");
    const std::string table = test_support::read_file(dir.file("out.txt"));
    edit("two_pops.vxp", "SampleSize=6", "SampleSize=7");
    EXPECT_EQ(said("two_pops"), "pellistrad: " + told + "\n");
    EXPECT_EQ(test_support::read_file(dir.file("out.txt")), table);
    EXPECT_NE(result("two_pops", "Morvelon_log.txt").find("Note: " + told), std::string::npos);

    // Logged and told: a sample renamed, which groups and labels then name
    // by its new name (the names stand on lines 19 and 27 of basic).
    copy_example("basic");
    edit("example.vxp", "SampleName=\"Sample 2\"", "SampleName=\"Sample 1\"");
    EXPECT_EQ(said("example"),
              "pellistrad: sample name \"Sample 1\" given twice (file \"example.vxp\", lines 19 "
              "and 27): the sample of line 27 is renamed \"Sample 10\"\n");
    EXPECT_NE(result("example", "Morvelon_log.txt").find("renaming second sample"),
              std::string::npos);

    // Only logged: MissingData left out (read as '?').
    copy_example("basic");
    edit("example.vxp", "\tMissingData='?'\n", "");
    EXPECT_EQ(said("example"), "");
    EXPECT_NE(result("example", "Morvelon_log.txt").find("Keyword \"MissingData\" not found"),
              std::string::npos);
}

// Title is kept for the reader of the file: the result document holds it
// beside the distance matrix it prints, and nothing else a run writes.
TEST_F(DocsReferenceRun, TitleStandsBesideThePrintedDistanceMatrixOnly) {
    EXPECT_NE(row_of(doc("project-format.md"), code("Title"))
                  .find("the line and the log do not hold it, and the result document only "
                        "where it prints the distance matrix it computes for the analyses "
                        "between samples (`PrintDistanceMatrix=1`)"),
              std::string::npos);
    const std::string title = "Four DNA samples with a haplotype list";
    copy_example("dna_haplist");
    set("ComputeDistanceMatrixAMOVA", "1");
    for (const char* print : {"0", "1"}) {
        SCOPED_TRACE(print);
        set("PrintDistanceMatrix", print);
        run("dna_haplist");
        const std::string document = result("dna_haplist", "dna_haplist.htm");
        const bool printed = *print == '1';
        EXPECT_EQ(document.find("AMOVA computations: " + title + "\n") != std::string::npos,
                  printed);
        EXPECT_EQ(
            document.find("Corresponding list of Haplotypes: " + title + "\n") != std::string::npos,
            printed);
        EXPECT_EQ(result("dna_haplist", "Morvelon_log.txt").find(title), std::string::npos);
        EXPECT_EQ(test_support::read_file(dir.file("out.txt")).find(title), std::string::npos);
    }
}

// FREQUENCY data have no locus: tot_H, a mean over loci, is 0 there.
TEST_F(DocsReferenceRun, TotHOfFrequencyDataIsZero) {
    EXPECT_NE(row_of(doc("columns.md"), code("TOT_H"))
                  .find("FREQUENCY data have no locus, so their `tot_H` is 0 whatever the "
                        "frequencies: `examples/frequency` with `TOT_H` gives 0, where the gene "
                        "diversity of its 60 copies pooled (its `gr_H_1`, the three samples being "
                        "one group) is 0.760452"),
              std::string::npos);
    copy_example("frequency");
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL GROUP_LEVEL\nALL_H TOT_H\n");
    auto line = run("frequency");
    EXPECT_EQ(line["tot_H"], "0");
    EXPECT_EQ(line["gr_tot_H"], "0");
    // Counts of 20 each: A 10 + 5, B 5 + 10, C 5 + 8, D 5 + 12 of 60.
    EXPECT_NEAR(number(line["gr_H_1"]),
                60.0 / 59 * (1 - (15 * 15 + 15 * 15 + 13 * 13 + 17 * 17) / 3600.0), 1e-6);
}

// The README's first command builds the program alone, its second the rest
// in the same configuration (nothing built twice), and CI runs the second
// as it stands there.
TEST(DocsReference, FreshMachineCommands) {
    const std::string root = PELLISTRAD_SOURCE_DIR;
    const std::string readme = test_support::read_file(root + "/README.md");
    const size_t from = readme.find("\n## Fresh machine\n");
    ASSERT_NE(from, std::string::npos);
    std::vector<std::string> commands;
    for (const std::string& line :
         test_support::split_lines(readme.substr(from, readme.find("\n## ", from + 1) - from)))
        if (line.rfind("    cmake -S ", 0) == 0) commands.push_back(line.substr(4));
    ASSERT_EQ(commands.size(), 2u);
    const std::string configure = commands[1].substr(0, commands[1].find(" && "));
    EXPECT_EQ(commands[0].substr(0, configure.size() + 4), configure + " && ");
    EXPECT_NE(commands[0].find(" && cmake --build build -j\"$(nproc)\" --target pellistrad "),
              std::string::npos)
        << commands[0];
    EXPECT_EQ(commands[1].find("--target"), std::string::npos);
    EXPECT_NE(test_support::read_file(root + "/.ci/run").find("(" + commands[1] + ")"),
              std::string::npos);
}

}  // namespace
