// Damage that reads as something else: a NUL byte, a key without its '=',
// an external Mantel matrix. Each is refused, naming the file and the line,
// never read as a shorter or missing value.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/example_inputs.h"
#include "../support/program_run.h"
#include "../support/test_support.h"

namespace {

struct Edit {
    std::string file, from, to;  // from occurs in file; its first is replaced
};

class DamageForms : public test_support::ProgramRun {
protected:
    DamageForms() : ProgramRun("damage_forms") {}

    void edit(const Edit& e) {
        std::string text = get(e.file);
        const size_t at = text.find(e.from);
        ASSERT_NE(at, std::string::npos) << e.from;
        put(e.file, text.replace(at, e.from.size(), e.to));
    }

    // The line of file on which piece begins, from 1.
    int line_of(const std::string& file, const std::string& piece) {
        return test_support::line_of(get(file), piece);
    }
};

const std::string kNul(1, '\0');

// The Mantel example with its second matrix (X2) kept in m2.txt.
const std::string kMantelX2 =
    "\t\tDistMatMantel={\n\t\t\t0\n\t\t\t15 0\n\t\t\t5 10 0\n\t\t\t30 15 25 0\n"
    "\t\t\t5 20 10 35 0\n\t\t}\n";
const std::string kExternalX2 = "\t\tDistMatMantel= EXTERN \"m2.txt\"\n";

TEST_F(DamageForms, NulBytesAreRefusedNamingTheFileAndTheLine) {
    struct Case {
        const char* what;
        const char* example;
        const char* project;
        std::vector<Edit> edits;
        std::string said;  // standard error; "@" the line of `at` in `file`
        const char* file;
        std::string at;
        bool logged;  // the run has a log, which names the NUL byte
    };
    const std::string cut = "\tL1\t1\t152\t98\t2";
    const Case cases[] = {
        // The allele 210 read as 2 gave K_1 3.33333 where 3 is right.
        {"in the project",
         "microsat_unphased",
         "microsat_unphased.vxp",
         {{"microsat_unphased.vxp", "\tL1\t1\t152\t98\t210", cut + kNul + "10"}},
         "pellistrad: the project could not be analysed: invalid character in input file (file "
         "\"microsat_unphased.vxp\", line @: a NUL byte); see the log "
         "\"microsat_unphased.res/Morvelon_log.txt\"\n",
         "microsat_unphased.vxp",
         cut,
         true},
        {"in sample data kept in a file of their own",
         "basic",
         "example.vxp",
         {{"example.vxp", "\t\tSampleData= {\n\t\t\th1\t1\tA B A\n\t\t\th4\t3\tB A B\n\t\t}\n",
           "\t\tSampleData= EXTERN \"second.txt\"\n"},
          {"second.txt", "h4", "h" + kNul + "4"}},
         "pellistrad: the project could not be analysed: invalid character in input file (file "
         "\"second.txt\", line 3: a NUL byte); see the log \"example.res/Morvelon_log.txt\"\n",
         nullptr,
         "",
         true},
        // mean_K and sd_K left the header without a word.
        {"in ssdefs.txt",
         "basic",
         "example.vxp",
         {{"ssdefs.txt", "MEAN_K", "ME" + kNul + "AN_K"}},
         "pellistrad: \"ssdefs.txt\" in the working directory, line @: holds a NUL byte, which "
         "no text holds\n",
         "ssdefs.txt",
         "ALL_K",
         false},
        {"in glbstreams.txt",
         "basic",
         "example.vxp",
         {{"glbstreams.txt", "", "batch files\nAMOVA" + kNul + "_RES\n"}},
         "pellistrad: \"glbstreams.txt\" in the working directory, line 2: holds a NUL byte, "
         "which no text holds\n",
         nullptr,
         "",
         false},
        {"in vxl_run.vxs",
         "basic",
         "example.vxp",
         {{"vxl_run.vxs", "TaskNumber=", "Task" + kNul + "Number="}},
         "pellistrad: the settings file \"vxl_run.vxs\" could not be read (line @ holds a NUL "
         "byte, which no text holds)\n",
         "vxl_run.vxs",
         "Task",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::copy_example(c.example, dir.path());
        put("glbstreams.txt", "");
        put("second.txt", "# Sample 2 alone\nh1\t1\tA B A\nh4\t3\tB A B\n");
        for (const Edit& e : c.edits) edit(e);
        std::string said = c.said;
        if (c.file) said.replace(said.find('@'), 1, std::to_string(line_of(c.file, c.at)));
        put("out.txt", "");
        EXPECT_EQ(run(std::string(c.project) + " out.txt 1 1"), 1);
        EXPECT_EQ(err, said);
        EXPECT_EQ(get("out.txt"), "");
        const std::string stem = std::string(c.project).substr(0, std::string(c.project).find('.'));
        const std::string log = get(stem + ".res/Morvelon_log.txt");
        if (c.logged) {
            EXPECT_NE(log.find("holds a NUL byte"), std::string::npos) << log;
        }
        std::filesystem::remove_all(dir.file(stem + ".res"));
    }
}

// A key named without its '=' gave its value to nothing: the key's
// default, or its section's, stood in for it (GameticPhase 0 read as 1,
// DataType DNA as STANDARD).
TEST_F(DamageForms, KeyWithoutItsEqualSignIsRefused) {
    struct Case {
        const char* example;
        const char* project;
        Edit edit;
        const char* key;
        const char* part;  // ", sample \"...\"" or ", section \"...\"" or ""
    };
    const Case cases[] = {
        {"microsat_unphased",
         "microsat_unphased.vxp",
         {"microsat_unphased.vxp", "GameticPhase=0", "GameticPhase 0"},
         "GameticPhase",
         ""},
        {"dna_missing",
         "dna_missing.vxp",
         {"dna_missing.vxp", "DataType=DNA", "DataType DNA"},
         "DataType",
         ""},
        {"basic",
         "example.vxp",
         {"example.vxp", "\tSampleSize=5", "\tSampleSize 5"},
         "SampleSize",
         ", sample \"Sample 1\""},
        {"frequency",
         "frequency.vxp",
         {"frequency.vxp", "NbGroups=", "NbGroups "},
         "NbGroups",
         ", section \"[[Structure]]\""},
        {"mantel",
         "mantel.vxp",
         {"mantel.vxp", "\t\tUsedYMatrixLabels=", "\t\tUsedYMatrixLabels "},
         "UsedYMatrixLabels",
         ", section \"[[Mantel]]\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        test_support::copy_example(c.example, dir.path());
        edit(c.edit);
        const int line = line_of(c.edit.file, c.edit.to);
        put("out.txt", "");
        EXPECT_EQ(run(std::string(c.project) + " out.txt 1 1"), 1);
        const std::string stem = std::string(c.project).substr(0, std::string(c.project).find('.'));
        EXPECT_EQ(err,
                  "pellistrad: the project could not be analysed: missing '=' sign in keyword "
                  "definition in project file (file \"" +
                      std::string(c.project) + "\"" + c.part + ", line " + std::to_string(line) +
                      ": keyword \"" + c.key + "\" without its '='); see the log \"" + stem +
                      ".res/Morvelon_log.txt\"\n");
        EXPECT_EQ(get("out.txt"), "");
        std::filesystem::remove_all(dir.file(stem + ".res"));
    }
}

// Key names in data are data: a haplotype named after a key of the
// samples reads as before.
TEST_F(DamageForms, KeyNamesInDataLinesAreData) {
    test_support::copy_example("basic", dir.path());
    put("out.txt", "");
    ASSERT_EQ(run("example.vxp out.txt 0 1"), 0) << err;
    const std::string table = get("out.txt");
    std::string text = get("example.vxp");
    for (size_t at = text.find("\th2\t"); at != std::string::npos; at = text.find("\th2\t", at))
        text.replace(at + 1, 2, "SampleSize");
    put("example.vxp", text);
    put("out.txt", "");
    ASSERT_EQ(run("example.vxp out.txt 0 1"), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(get("out.txt"), table);
}

// An external Mantel matrix that cannot be read is named, with its line
// and the reason, as the project's other external files are.
TEST_F(DamageForms, ExternalMantelMatricesAreNamed) {
    struct Case {
        const char* what;
        const char* m2;  // m2.txt's text; null: none; "/": a folder
        std::string said;
    };
    const std::string start = "pellistrad: the project could not be analysed: ";
    const Case cases[] = {
        // Rows: 0 / (15 0 left out) / 5 10 0: line 2 holds 3 values where
        // the second row of a lower triangle holds 2.
        {"a row left out", "0\n5 10 0\n30 15 25 0\n5 20 10 35 0\n",
         start +
             "error while reading distance matrix (file \"m2.txt\", section \"[[Mantel]]\", line "
             "2: Mantel matrix X2, row 2 holds 3 distances, where 2 are expected in a lower "
             "triangle with its diagonal)"},
        {"the last row left out", "0\n15 0\n5 10 0\n30 15 25 0\n",
         start +
             "error while reading distance matrix (file \"m2.txt\", section \"[[Mantel]]\", line "
             "4: Mantel matrix X2 ends after 4 rows, where MatrixSize=5)"},
        {"no file", nullptr,
         start + "unable to read external distance matrix file (file \"mantel.vxp\", section "
                 "\"[[Mantel]]\", line @: \"m2.txt\" cannot be open. Check that it exists)"},
        {"a folder", "/",
         start + "unable to read external distance matrix file (file \"mantel.vxp\", section "
                 "\"[[Mantel]]\", line @: \"m2.txt\" cannot be open: it is a folder, not a file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::copy_example("mantel", dir.path());
        edit({"mantel.vxp", kMantelX2, kExternalX2});
        std::filesystem::remove_all(dir.file("m2.txt"));
        if (c.m2 && std::string(c.m2) == "/")
            ::mkdir(dir.file("m2.txt").c_str(), 0755);
        else if (c.m2)
            put("m2.txt", c.m2);
        std::string said = c.said + "; see the log \"mantel.res/Morvelon_log.txt\"\n";
        const size_t at = said.find('@');
        if (at != std::string::npos)
            said.replace(at, 1, std::to_string(line_of("mantel.vxp", "EXTERN")));
        put("out.txt", "");
        EXPECT_EQ(run("mantel.vxp out.txt 1 1"), 1);
        EXPECT_EQ(err, said);
        EXPECT_EQ(get("out.txt"), "");
        std::filesystem::remove_all(dir.file("mantel.res"));
    }
}

// Empty lines in a Mantel block are skipped, as in every other block: the
// line written is the example's.
TEST_F(DamageForms, EmptyLinesInMantelBlocksAreSkipped) {
    test_support::copy_example("mantel", dir.path());
    put("out.txt", "");
    ASSERT_EQ(run("mantel.vxp out.txt 0 1"), 0) << err;
    const std::string table = get("out.txt");
    const std::string spaced = "\t\tDistMatMantel={\n\n\t\t\t0\n\t\t\t12 0\n  \n\t\t\t30 20 0\n";
    struct Case {
        const char* what;
        std::vector<Edit> edits;
        const char* m2;
    };
    const Case cases[] = {
        {"inline",
         {{"mantel.vxp", "\t\tDistMatMantel={\n\t\t\t0\n\t\t\t12 0\n\t\t\t30 20 0\n", spaced}},
         nullptr},
        {"external",
         {{"mantel.vxp", kMantelX2, kExternalX2}},
         "\n0\n15 0\n\n5 10 0\n \t\n30 15 25 0\n5 20 10 35 0\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::copy_example("mantel", dir.path());
        for (const Edit& e : c.edits) edit(e);
        if (c.m2) put("m2.txt", c.m2);
        put("out.txt", "");
        ASSERT_EQ(run("mantel.vxp out.txt 0 1"), 0) << err;
        EXPECT_EQ(err, "");
        EXPECT_EQ(get("out.txt"), table);
    }
}

}  // namespace
