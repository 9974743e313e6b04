// Key lines of a project that cannot be read as written: a key misspelt,
// given twice with two values, standing in another part, or a name cut by a
// '#' inside its quotes. Each is refused naming the file, the line and the
// key as written, or told with the values kept; never read as a default.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "../support/example_inputs.h"
#include "../support/program_run.h"
#include "../support/test_support.h"

namespace {

using Edit = test_support::TextEdit;

class ProjectKeys : public test_support::ProgramRun {
protected:
    ProjectKeys() : ProgramRun("project_keys") {}

    // Copies examples/<example> into the folder with its project edited;
    // returns the project's text, its file name in project.
    std::string damage(const std::string& example, const std::vector<Edit>& edits) {
        test_support::copy_example(example, dir.path());
        for (const std::string& f : test_support::example_inputs(example))
            if (f.size() > 4 && f.compare(f.size() - 4, 4, ".vxp") == 0) project = f;
        std::string text = test_support::edited(get(project), edits);
        put(project, text);
        put("out.txt", "");
        return text;
    }

    std::string project;
};

// Each @ of said, in order, becomes the line of the next piece of at.
std::string with_lines(std::string said, const std::string& text,
                       const std::vector<std::string>& at) {
    for (const std::string& piece : at)
        said.replace(said.find('@'), 1, std::to_string(test_support::line_of(text, piece)));
    return said;
}

// examples/dna_missing with '-' as its missing-data character, its gaps
// turned into missing sites: the profile line then decides what '-' is.
const std::vector<Edit> kDashMissing = {{"\tTTAG?AGACA", "\tTTAG-AGACA"},
                                        {"\tTTCGCAGAC?", "\tTTCGCAGAC-"}};

std::vector<Edit> dash_missing(const Edit& profileLine) {
    std::vector<Edit> edits = kDashMissing;
    edits.push_back(profileLine);
    return edits;
}

TEST_F(ProjectKeys, KeyLinesNotReadAsWrittenAreRefusedWhereTheyStand) {
    struct Case {
        const char* what;
        const char* example;
        std::vector<Edit> edits;
        // Standard error after "the project could not be analysed: "; each
        // "@" stands for the line on which the next piece of at begins.
        std::string said;
        std::vector<std::string> at;
    };
    const Case cases[] = {
        // Unread, the key's default '?' would make every '-' a gap.
        {"a letter dropped",
         "dna_missing",
         dash_missing({"MissingData='?'", "MisingData='-'"}),
         "invalid keyword in section [Profile] (file \"dna_missing.vxp\", line @: \"MisingData\" "
         "is no key of [Profile]; the nearest key is MissingData)",
         {"MisingData"}},
        {"a blank inside",
         "dna_missing",
         dash_missing({"MissingData='?'", "Missing Data='-'"}),
         "invalid keyword in section [Profile] (file \"dna_missing.vxp\", line @: \"Missing "
         "Data\" is no key of [Profile]; the nearest key is MissingData)",
         {"Missing Data"}},
        {"a letter dropped and the '=' too",
         "dna_missing",
         dash_missing({"MissingData='?'", "MisingData '-'"}),
         "invalid keyword in section [Profile] (file \"dna_missing.vxp\", line @: \"MisingData "
         "'-'\" has no '=' and names no key of [Profile]; the nearest key is MissingData)",
         {"MisingData"}},
        // After the samples, the data it describes are already read.
        {"moved after the samples",
         "dna_missing",
         {kDashMissing[0],
          kDashMissing[1],
          {"\tMissingData='?'\n", ""},
          {"\tTTCGCAGTCA\n\t\t}\n", "\tTTCGCAGTCA\n\t\t}\n\t\tMissingData='-'\n"}},
         "invalid keyword in section [Samples] (file \"dna_missing.vxp\", line @: keyword "
         "\"MissingData\" of [Profile] found in [[Samples]])",
         {"\t\tMissingData='-'"}},
        {"given twice, the phase",
         "standard_genotypic",
         {{"\tGameticPhase=1\n", "\tGameticPhase=1\n\tGameticPhase=0\n"}},
         "keyword given twice in a section of the project file, with two values (file "
         "\"standard_genotypic.vxp\", GameticPhase given twice: GameticPhase=1 on line @, "
         "GameticPhase=0 on line @)",
         {"\tGameticPhase=1", "\tGameticPhase=0"}},
        {"given twice, the data type",
         "rflp",
         {{"\tDataType=RFLP\n", "\tDataType=RFLP\n\tDataType=DNA\n"}},
         "keyword given twice in a section of the project file, with two values (file "
         "\"rflp.vxp\", DataType given twice: DataType=RFLP on line @, DataType=DNA on line @)",
         {"\tDataType=RFLP", "\tDataType=DNA"}},
        // A '#' starts a comment inside quotes too: the name is cut, and
        // refused on its own line rather than as the keys after it.
        {"a '#' in the matrix name",
         "dna_haplist",
         {{"MatrixName=\"pairwise differences\"", "MatrixName=\"pairwise #1 differences\""}},
         "error while reading distance matrix (file \"dna_haplist.vxp\", MatrixName=\"pairwise, "
         "line @: no closing quote (a '#' starts a comment, also inside quotes))",
         {"MatrixName="}},
        {"a '#' in the list name",
         "dna_haplist",
         {{"HaplListName=\"five haplotypes\"", "HaplListName=\"five #haplotypes\""}},
         "bad value assigned to \"HaplListName\" (file \"dna_haplist.vxp\", "
         "HaplListName=\"five, line @: no closing quote (a '#' starts a comment, also inside "
         "quotes))",
         {"HaplListName="}},
        {"a '#' in the structure name",
         "dna_haplist",
         {{"StructureName=\"Two groups", "StructureName=\"Two #groups"}},
         "invalid value assigned to \"StructureName\" (file \"dna_haplist.vxp\", "
         "StructureName=\"Two, line @: no closing quote (a '#' starts a comment, also inside "
         "quotes))",
         {"StructureName="}},
        // Before its [[DistanceMatrix]] heading, a matrix key has no matrix.
        {"a matrix key in the profile",
         "basic",
         {{"\tMissingData='?'\n", "\tMissingData='?'\n\tMatrixSize=3\n"}},
         "invalid keyword in section [Profile] (file \"example.vxp\", line @: keyword "
         "\"MatrixSize\" of [[DistanceMatrix]] found in [Profile])",
         {"\tMatrixSize=3"}},
        {"a sample's size given twice",
         "basic",
         {{"\t\tSampleSize=5\n", "\t\tSampleSize=5\n\t\tSampleSize=6\n"}},
         "keyword given twice in a section of the project file, with two values (file "
         "\"example.vxp\", SampleSize given twice: SampleSize=5 on line @, SampleSize=6 on line "
         "@)",
         {"\t\tSampleSize=5", "\t\tSampleSize=6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = damage(c.example, c.edits);
        EXPECT_EQ(run(project + " out.txt 1 0"), 1);
        EXPECT_EQ(err, "pellistrad: the project could not be analysed: " +
                           with_lines(c.said, text, c.at) + "; see the log \"" +
                           project.substr(0, project.size() - 4) + ".res/Morvelon_log.txt\"\n");
        EXPECT_EQ(get("out.txt"), "");
    }
}

// What changes no value, or gives the value once more, is read: the line
// is the intact one, and standard error tells what was passed over.
TEST_F(ProjectKeys, WhatChangesNoValueIsReadOrTold) {
    // Farm 1 holds ABAC 5 times, AABC, BBAC and ABAD once: K_1 = 4 and
    // H_1 = 8/7 * (1 - (25 + 1 + 1 + 1) / 64) = 9/14.
    damage("standard_genotypic", {});
    ASSERT_EQ(run("standard_genotypic.vxp out.txt 1 0"), 0) << err;
    const std::string intact = get("out.txt");
    EXPECT_EQ(intact.compare(0, 15, "4\t6\t5\t0.642857\t"), 0) << intact;

    struct Case {
        const char* what;
        std::vector<Edit> edits;
        std::string told;  // standard error, "@" as above
        std::vector<std::string> at;
    };
    const Case cases[] = {
        {"the same value twice",
         {{"\tGameticPhase=1\n", "\tGameticPhase=1\n\tgameticphase = 1\n"}},
         "",
         {}},
        {"a key of the older format",
         {{"\tMissingData='?'\n", "\tMissingData='?'\n\tUsedHaplList=NONE\n"}},
         "pellistrad: UsedHaplList (file \"standard_genotypic.vxp\", line @) is a key that this "
         "program does not read: the line is passed over\n",
         {"\tUsedHaplList"}},
        {"a '#' in the title",
         {{"Title=\"Two samples", "Title=\"Two #samples"}},
         "pellistrad: Title=\"Two (file \"standard_genotypic.vxp\", line @): no closing quote (a "
         "'#' starts a comment, also inside quotes): the title is left empty\n",
         {"Title="}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = damage("standard_genotypic", c.edits);
        EXPECT_EQ(run("standard_genotypic.vxp out.txt 1 0"), 0);
        EXPECT_EQ(err, with_lines(c.told, text, c.at));
        EXPECT_EQ(get("out.txt"), intact);
    }
    // Recessive data without their allele run with the default one, which the
    // data may not hold: the guess is told with the line that asked for it.
    {
        const std::string text =
            damage("standard_genotypic", {{"\tRecessiveData=0\n", "\tRecessiveData=1\n"}});
        EXPECT_EQ(run("standard_genotypic.vxp out.txt 1 0"), 0);
        EXPECT_NE(
            err.find(with_lines("pellistrad: RecessiveData=1 (file \"standard_genotypic.vxp\", "
                                "line @) without RecessiveAllele: the recessive allele is "
                                "\"null\"\n",
                                text, {"\tRecessiveData"})),
            std::string::npos)
            << err;
    }
    // The structure passes the obsolete key over; asking for the individual
    // level there is told, as the settings choose it.
    for (const char* level : {"0", "1"}) {
        SCOPED_TRACE(level);
        const std::string text =
            damage("dna_haplist", {{"\t\tNbGroups=2\n", std::string("\t\tNbGroups=2\n"
                                                                    "\t\tIndividualLevel=") +
                                                            level + "\n"}});
        EXPECT_EQ(run("dna_haplist.vxp out.txt 1 0"), 0);
        EXPECT_EQ(err, *level == '0'
                           ? ""
                           : with_lines("pellistrad: IndividualLevel=1 (file \"dna_haplist.vxp\", "
                                        "line @): the settings choose the individual level, not "
                                        "the structure: the line is passed over\n",
                                        text, {"\t\tIndividualLevel"}));
    }
}

// A value in quotes is read as the quotes hold it: a file name after
// EXTERN, or the one character of MissingData and LocusSeparator. Without
// its quotes, or with a quote left open, it is refused on its own line, not
// read as a file or character the line does not name.
TEST_F(ProjectKeys, QuotedValuesAreReadAsQuotedOrRefused) {
    // The second sample of basic and the list and matrix of dna_haplist,
    // inline, and the same in files of their own.
    const std::string sample2 = "SampleData= {\n\t\t\th1\t1\tA B A\n\t\t\th4\t3\tB A B\n\t\t}";
    const std::string list =
        "HaplList={\n\t\t\th1\tACGTTGCAAT\n\t\t\th2\tACGTTGCAAC\n\t\t\th3\tACGATGCAAT\n"
        "\t\t\th4\tACGATGCGAT\n\t\t\th5\tGCGTTGCAAC\n\t\t}";
    const std::string matrix =
        "MatrixData={\n\t\t\th1 h2 h3 h4 h5\n\t\t\t0\n\t\t\t1 0\n\t\t\t1 2 0\n"
        "\t\t\t2 3 1 0\n\t\t\t2 1 3 4 0\n\t\t}";
    const std::string km =
        "DistMatMantel={\n\t\t\t0\n\t\t\t12 0\n\t\t\t30 20 0\n\t\t\t41 35 15 0\n"
        "\t\t\t55 48 27 14 0\n\t\t}";
    struct File {
        const char* name;
        const char* text;
    };
    const File files[] = {
        {"s2.txt", "h1 1 A B A\nh4 3 B A B\n"},
        {"hl.txt", "h1 ACGTTGCAAT\nh2 ACGTTGCAAC\nh3 ACGATGCAAT\nh4 ACGATGCGAT\nh5 GCGTTGCAAC\n"},
        {"m.txt", "h1 h2 h3 h4 h5\n0\n1 0\n1 2 0\n2 3 1 0\n2 1 3 4 0\n"},
        {"km.txt", "0\n12 0\n30 20 0\n41 35 15 0\n55 48 27 14 0\n"},
    };
    const auto intact_line = [&](const char* example) {
        damage(example, {});
        EXPECT_EQ(run(project + " out.txt 1 0"), 0) << err;
        return get("out.txt");
    };
    const std::string basic = intact_line("basic"), haplist = intact_line("dna_haplist"),
                      mantel = intact_line("mantel");

    struct Valid {
        const char* example;
        Edit edit;
        const std::string* line;  // the intact one
    };
    const Valid valid[] = {
        {"basic", {sample2, "SampleData= EXTERN \"s2.txt\""}, &basic},
        {"basic", {sample2, "SampleData= EXTERN 's2.txt'"}, &basic},
        {"basic", {"MissingData='?'", "MissingData=' ? '"}, &basic},
        {"dna_haplist", {list, "HaplList=EXTERN \"hl.txt\""}, &haplist},
        {"dna_haplist", {matrix, "MatrixData=EXTERN \"m.txt\""}, &haplist},
        {"mantel", {km, "DistMatMantel=EXTERN \"km.txt\""}, &mantel},
    };
    for (const Valid& v : valid) {
        SCOPED_TRACE(v.edit.to);
        damage(v.example, {v.edit});
        for (const File& f : files) put(f.name, f.text);
        EXPECT_EQ(run(project + " out.txt 1 0"), 0);
        EXPECT_EQ(err, "");
        EXPECT_EQ(get("out.txt"), *v.line);
    }

    const std::string noQuotes = "file name after EXTERN not in quotes (file \"";
    const std::string notClosed =
        "the quote before the file name is not closed (a '#' starts a comment, also inside "
        "quotes))";
    const std::string badValue = "bad value assigned to keyword in project file (file \"";
    struct Refused {
        const char* example;
        Edit edit;
        std::string said;  // "@": the line of the edited text
    };
    const Refused refused[] = {
        {"basic",
         {sample2, "SampleData= EXTERN s2.txt"},
         noQuotes + "example.vxp\", SampleData=EXTERN s2.txt, line @: the file name is not in "
                    "quotes: write EXTERN \"s2.txt\")"},
        // Read to the line's end, the name was the file's.
        {"basic",
         {sample2, "SampleData= EXTERN \"s2.txt"},
         noQuotes + "example.vxp\", SampleData=EXTERN \"s2.txt, line @: " + notClosed},
        {"basic",
         {sample2, "SampleData= EXTERN \"\""},
         noQuotes + "example.vxp\", SampleData=EXTERN \"\", line @: the quotes after EXTERN hold "
                    "no file name)"},
        {"dna_haplist",
         {list, "HaplList=EXTERN hl.txt"},
         noQuotes + "dna_haplist.vxp\", HaplList=EXTERN hl.txt, line @: the file name is not in "
                    "quotes: write EXTERN \"hl.txt\")"},
        {"dna_haplist",
         {list, "HaplList=EXTERN 'hl.txt"},
         noQuotes + "dna_haplist.vxp\", HaplList=EXTERN 'hl.txt, line @: " + notClosed},
        {"dna_haplist",
         {matrix, "MatrixData=EXTERN"},
         noQuotes + "dna_haplist.vxp\", MatrixData=EXTERN, line @: no file name follows EXTERN)"},
        {"dna_haplist",
         {matrix, "MatrixData=EXTERN \"m.txt"},
         noQuotes + "dna_haplist.vxp\", MatrixData=EXTERN \"m.txt, line @: " + notClosed},
        {"mantel",
         {km, "DistMatMantel=EXTERN km.txt"},
         noQuotes + "mantel.vxp\", DistMatMantel=EXTERN km.txt, line @: the file name is not in "
                    "quotes: write EXTERN \"km.txt\")"},
        {"basic",
         {"MissingData='?'", "MissingData=?"},
         badValue + "example.vxp\", MissingData=?, line @: the value is not in quotes)"},
        {"basic",
         {"MissingData='?'", "MissingData=\"?"},
         badValue + "example.vxp\", MissingData=\"?, line @: no closing quote (a '#' starts a "
                    "comment, also inside quotes))"},
        {"basic",
         {"LocusSeparator=WHITESPACE", "LocusSeparator=\","},
         badValue + "example.vxp\", LocusSeparator=\",, line @: no closing quote (a '#' starts a "
                    "comment, also inside quotes))"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.edit.to);
        const std::string text = damage(r.example, {r.edit});
        for (const File& f : files) put(f.name, f.text);
        EXPECT_EQ(run(project + " out.txt 1 0"), 1);
        EXPECT_EQ(err, "pellistrad: the project could not be analysed: " +
                           with_lines(r.said, text, {r.edit.to}) + "; see the log \"" +
                           project.substr(0, project.size() - 4) + ".res/Morvelon_log.txt\"\n");
        EXPECT_EQ(get("out.txt"), "");
    }
}

// EXTERN on a key that takes no file is refused, and the messages name what
// the line wrote, however EXTERN is spaced: only a key whose block may
// stand in a file (HaplList, MatrixData, SampleData, DistMatMantel) is
// pointed at the run's copy of the file, so no message shows the copy's
// name. Every key read in a part; the four that read a file read it with
// no blank after EXTERN as with one.
TEST_F(ProjectKeys, ExternOnAKeyThatTakesNoFileIsRefusedAsWritten) {
    struct Case {
        const char* example;
        const char* written;  // the key's line in the example; null: a line added
        const char* key;
    };
    const Case cases[] = {
        {"basic", "Title=\"Two small samples\"", "Title"},
        {"basic", "NbSamples=2", "NbSamples"},
        {"basic", "GenotypicData=0", "GenotypicData"},
        {"basic", "GameticPhase=1", "GameticPhase"},
        {"basic", "RecessiveData=0", "RecessiveData"},
        {"basic", "DataType=STANDARD", "DataType"},
        {"basic", "LocusSeparator=WHITESPACE", "LocusSeparator"},
        {"basic", "MissingData='?'", "MissingData"},
        {"basic", nullptr, "RecessiveAllele"},
        {"basic", nullptr, "Frequency"},
        {"basic", nullptr, "FrequencyThreshold"},
        {"basic", nullptr, "EpsilonValue"},
        {"basic", "SampleName=\"Sample 1\"", "SampleName"},
        {"basic", "SampleSize=5", "SampleSize"},
        {"dna_haplist", "HaplListName=\"five haplotypes\"", "HaplListName"},
        {"dna_haplist", "MatrixName=\"pairwise differences\"", "MatrixName"},
        {"dna_haplist", "MatrixSize=5", "MatrixSize"},
        {"dna_haplist", "LabelPosition=LINE", "LabelPosition"},
        {"dna_haplist", "StructureName=\"Two groups, Pop 4 outside\"", "StructureName"},
        {"dna_haplist", "NbGroups=2", "NbGroups"},
        {"dna_haplist", "Group={\"Pop 3\"}", "Group"},
        {"mantel", "MatrixSize=5", "MatrixSize"},
        {"mantel", "MatrixNumber=3", "MatrixNumber"},
        {"mantel", "YMatrix=\"fst\"", "YMatrix"},
        {"mantel", "YMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\" \"Lake D\" \"Lake E\"}",
         "YMatrixLabels"},
        {"mantel", "UsedYMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\" \"Lake D\"}",
         "UsedYMatrixLabels"},
    };
    // The value as written after '=', and as the messages show it: the
    // blanks around it cut (a tab is a blank to the cleaner).
    const struct {
        const char* written;
        const char* shown;
    } forms[] = {
        {" EXTERN \"n.txt\"", "EXTERN \"n.txt\""},
        {"EXTERN\"n.txt\"", "EXTERN\"n.txt\""},
        {"\tEXTERN\t'n.txt'", "EXTERN 'n.txt'"},
        {"EXTERN", "EXTERN"},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        for (std::size_t f = 0; f < std::size(forms); ++f) {
#if defined(__SANITIZE_ADDRESS__) || defined(__i386__)
            // A run costs many times more there: each key takes one form,
            // the forms in turn, so that every key and every form still run.
            if (f != k % std::size(forms)) continue;
#endif
            const auto& form = forms[f];
            SCOPED_TRACE(std::string(c.example) + ", " + c.key + "=" + form.written);
            const std::string given = std::string(c.key) + "=" + form.written;
            const Edit edit = c.written ? Edit{c.written, given}
                                        : Edit{"MissingData='?'", "MissingData='?'\n\t" + given};
            const std::string text = damage(c.example, {edit});
            put("n.txt", "2\n");
            EXPECT_EQ(run(project + " out.txt 1 0"), 1);
            const std::string line = std::string(c.key) + "=" + form.shown + ", line @";
            // The structure's own refusal, of the older external structure.
            const std::string said =
                std::string(c.key) == "StructureName"
                    ? "External definition of the \"Genetic Structure\" is not supported "
                      "anymore in ver 3 (file \"dna_haplist.vxp\", " +
                          line + ")"
                    : "bad value assigned to keyword in project file (file \"" + project + "\", " +
                          line + ": " + c.key +
                          " reads no file after EXTERN (only HaplList, MatrixData, SampleData "
                          "and DistMatMantel do))";
            EXPECT_EQ(err, "pellistrad: the project could not be analysed: " +
                               with_lines(said, text, {given}) + "; see the log \"" +
                               project.substr(0, project.size() - 4) + ".res/Morvelon_log.txt\"\n");
            EXPECT_EQ(get("out.txt"), "");
            // The log names the line as written too.
            const std::string log =
                get(project.substr(0, project.size() - 4) + ".res/Morvelon_log.txt");
            if (std::string(c.key) != "StructureName") {
                EXPECT_NE(log.find(std::string(c.key) + "=" + form.shown + ": "), std::string::npos)
                    << log;
            }
            for (const std::string& told : {err, log})
                EXPECT_EQ(told.find("_extern"), std::string::npos) << told;
        }
    }
    // A key that reads a file reads it whatever blanks stand around EXTERN.
    const struct {
        const char* example;
        const char* block;  // its key line, the items and the line of its '}'
        const char* items;  // x.txt
    } files[] = {
        {"dna_haplist",
         "HaplList={\n\t\t\th1\tACGTTGCAAT\n\t\t\th2\tACGTTGCAAC\n\t\t\th3\tACGATGCAAT\n"
         "\t\t\th4\tACGATGCGAT\n\t\t\th5\tGCGTTGCAAC\n\t\t}",
         "h1 ACGTTGCAAT\nh2 ACGTTGCAAC\nh3 ACGATGCAAT\nh4 ACGATGCGAT\nh5 GCGTTGCAAC\n"},
        {"dna_haplist",
         "MatrixData={\n\t\t\th1 h2 h3 h4 h5\n\t\t\t0\n\t\t\t1 0\n\t\t\t1 2 0\n\t\t\t2 3 1 0\n"
         "\t\t\t2 1 3 4 0\n\t\t}",
         "h1 h2 h3 h4 h5\n0\n1 0\n1 2 0\n2 3 1 0\n2 1 3 4 0\n"},
        {"basic",
         "SampleData= {\n\t\t\th1\t2\tA B A\n\t\t\th2\t1\tA A A\n\t\t\th3\t2\tB B A\n\t\t}",
         "h1 2 A B A\nh2 1 A A A\nh3 2 B B A\n"},
        {"mantel",
         "DistMatMantel={\n\t\t\t0\n\t\t\t12 0\n\t\t\t30 20 0\n\t\t\t41 35 15 0\n"
         "\t\t\t55 48 27 14 0\n\t\t}",
         "0\n12 0\n30 20 0\n41 35 15 0\n55 48 27 14 0\n"},
    };
    for (const auto& f : files) {
        const std::string key(f.block, std::string(f.block).find('='));
        SCOPED_TRACE(key);
        damage(f.example, {});
        ASSERT_EQ(run(project + " out.txt 1 0"), 0) << err;
        const std::string intact = get("out.txt");
        damage(f.example, {{f.block, key + "=EXTERN\"x.txt\""}});
        put("x.txt", f.items);
        EXPECT_EQ(run(project + " out.txt 1 0"), 0) << err;
        EXPECT_EQ(get("out.txt"), intact);
    }
}

// Names given twice: a sample's name is kept renamed, as stored files rely
// on, and standard error tells it; a label given twice in a Mantel list
// (two rows of one name, or one row taken twice) is refused.
TEST_F(ProjectKeys, NamesGivenTwice) {
    // Pop 4, in no group, named Pop 1 too: it is the sample a group names
    // "Pop 10", as if written so; groups naming "Pop 1" mean the first.
    const std::vector<Edit> asRenamed = {{"SampleName=\"Pop 4\"", "SampleName=\"Pop 10\""},
                                         {"Group={\"Pop 3\"}", "Group={\"Pop 3\" \"Pop 10\"}"}};
    damage("dna_haplist", asRenamed);
    ASSERT_EQ(run("dna_haplist.vxp out.txt 1 0"), 0) << err;
    const std::string written = get("out.txt");
    const std::string text =
        damage("dna_haplist", {{"SampleName=\"Pop 4\"", "SampleName=\"Pop 1\""}, asRenamed[1]});
    EXPECT_EQ(run("dna_haplist.vxp out.txt 1 0"), 0);
    EXPECT_EQ(get("out.txt"), written);
    const std::string first =
        std::to_string(test_support::line_of(text, "\t\tSampleName=\"Pop 1\""));
    const std::size_t second = text.rfind("SampleName=\"Pop 1\"");
    const std::string again =
        std::to_string(std::count(text.begin(), text.begin() + second, '\n') + 1);
    EXPECT_EQ(err,
              "pellistrad: sample name \"Pop 1\" given twice (file \"dna_haplist.vxp\", lines " +
                  first + " and " + again + "): the sample of line " + again +
                  " is renamed \"Pop 10\"\n");

    const std::string used = "UsedYMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\" \"Lake D\"}";
    const std::string labels =
        "YMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\" \"Lake D\" \"Lake E\"}";
    struct Case {
        Edit edit;
        std::string said;  // "@": the lines of the pieces of at
        std::vector<std::string> at;
    };
    const Case cases[] = {
        {{used, "UsedYMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\" \"Lake C\"}"},
         "label \"Lake C\" given twice in UsedYMatrixLabels, on line @",
         {"\t\tUsedYMatrixLabels"}},
        {{labels, "YMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\" \"Lake D\" \"Lake A\"}"},
         "label \"Lake A\" given twice in YMatrixLabels, on line @",
         {"\t\tYMatrixLabels"}},
        // Over two lines of the list: both are named.
        {{labels, "YMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\"\n\"Lake D\" \"Lake B\"}"},
         "label \"Lake B\" given twice in YMatrixLabels, on line @ and on line @",
         {"\t\tYMatrixLabels", "\"Lake D\" \"Lake B\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit.to);
        const std::string damaged = damage("mantel", {c.edit});
        EXPECT_EQ(run("mantel.vxp out.txt 1 0"), 1);
        EXPECT_EQ(err,
                  "pellistrad: the project could not be analysed: label given twice in a "
                  "Mantel label list (file \"mantel.vxp\", " +
                      with_lines(c.said, damaged, c.at) +
                      "); see the log \"mantel.res/Morvelon_log.txt\"\n");
        EXPECT_EQ(get("out.txt"), "");
    }
}

// A renamed sample takes a name that no sample of the file gives: the
// samples Coast, Coast and Coast0 are read as Coast, Coast01 and Coast0,
// and a group naming "Coast0" means the sample that wrote it.
TEST_F(ProjectKeys, ARenamedSampleTakesNoNameOfTheFile) {
    const Edit group = {"Group={\"Coast\" \"Plain\" \"Hills\"}", "Group={\"Coast\" \"Coast0\"}"};
    const Edit third = {"SampleName=\"Hills\"", "SampleName=\"Coast0\""};
    damage("frequency", {{"SampleName=\"Plain\"", "SampleName=\"Coast01\""}, third, group});
    ASSERT_EQ(run("frequency.vxp out.txt 1 0"), 0) << err;
    const std::string asRenamed = get("out.txt");
    const std::string text =
        damage("frequency", {{"SampleName=\"Plain\"", "SampleName=\"Coast\""}, third, group});
    EXPECT_EQ(run("frequency.vxp out.txt 1 0"), 0);
    EXPECT_EQ(get("out.txt"), asRenamed);
    const std::size_t second = text.rfind("SampleName=\"Coast\"");
    const std::string again =
        std::to_string(std::count(text.begin(), text.begin() + second, '\n') + 1);
    EXPECT_EQ(err, "pellistrad: sample name \"Coast\" given twice (file \"frequency.vxp\", lines " +
                       std::to_string(test_support::line_of(text, "\t\tSampleName=\"Coast\"")) +
                       " and " + again + "): the sample of line " + again +
                       " is renamed \"Coast01\"\n");
}

// The names of Group, YMatrixLabels and UsedYMatrixLabels stand in double
// or single quotes ('Hills' is "Hills"); any other text between them is
// refused naming the line and the text, never read up to it.
TEST_F(ProjectKeys, NamesInListsAreReadAsWritten) {
    const std::vector<std::vector<Edit>> same = {
        {{"Group={\"Coast\" \"Plain\" \"Hills\"}", "Group={\"Coast\" \"Plain\" 'Hills'}"}},
        {{"YMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\" \"Lake D\" \"Lake E\"}",
          "YMatrixLabels={'Lake A' 'Lake B' 'Lake C' 'Lake D' 'Lake E'}"},
         {"UsedYMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\" \"Lake D\"}",
          "UsedYMatrixLabels={'Lake A' 'Lake B'\n'Lake C' 'Lake D'}"}},
    };
    for (const std::vector<Edit>& edits : same) {
        SCOPED_TRACE(edits[0].to);
        const std::string example = edits.size() == 1 ? "frequency" : "mantel";
        damage(example, {});
        ASSERT_EQ(run(project + " out.txt 1 0"), 0) << err;
        const std::string intact = get("out.txt");
        damage(example, edits);
        EXPECT_EQ(run(project + " out.txt 1 0"), 0);
        EXPECT_EQ(err, "");
        EXPECT_EQ(get("out.txt"), intact);
    }

    const std::string used = "UsedYMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\" \"Lake D\"}";
    struct Case {
        const char* example;
        Edit edit;
        std::string said;  // after the line
        std::string at;    // the text of the line
        const char* section;
    };
    const Case cases[] = {
        {"frequency",
         {"Group={\"Coast\" \"Plain\" \"Hills\"}", "Group={\"Coast\"; \"Plain\"; \"Hills\"}"},
         "\";\" in the names of Group",
         "\t\tGroup=",
         "[[Structure]]"},
        {"microsat_unphased",
         {"Group={\"Lowland\" \"Highland\"}", "Group={\"Lowland\" ,\n\"Highland\"}"},
         "\",\" in the names of Group",
         "\t\tGroup=",
         "[[Structure]]"},
        {"mantel",
         {used, "UsedYMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\"; \"Lake D\"}"},
         "\";\" in the names of UsedYMatrixLabels",
         "\t\tUsedYMatrixLabels",
         "[[Mantel]]"},
        {"mantel",
         {used, "UsedYMatrixLabels={\n\"Lake A\" \"Lake B\" Lake C \"Lake D\"}"},
         "\"Lake\" in the names of UsedYMatrixLabels",
         "\"Lake A\" \"Lake B\" Lake",
         "[[Mantel]]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit.to);
        const std::string text = damage(c.example, {c.edit});
        EXPECT_EQ(run(project + " out.txt 1 0"), 1);
        EXPECT_EQ(err,
                  "pellistrad: the project could not be analysed: text between the names of "
                  "a list that is no name in quotes (file \"" +
                      project + "\", section \"" + c.section + "\", " +
                      with_lines("line @: ", text, {c.at}) + c.said +
                      ": it is no name in quotes: names stand in double or single quotes, "
                      "separated by blanks); see the log \"" +
                      project.substr(0, project.size() - 4) + ".res/Morvelon_log.txt\"\n");
        EXPECT_EQ(get("out.txt"), "");
    }
}

// In the samples, structure and Mantel sections a line is read by the key
// before its '=': names holding the words of keys or sections are names,
// one key a line, and a line of words without a key is refused.
TEST_F(ProjectKeys, SectionLinesAreReadByTheirKey) {
    damage("dna_haplist", {});
    ASSERT_EQ(run("dna_haplist.vxp out.txt 1 0"), 0) << err;
    const std::string intact = get("out.txt");
    ASSERT_FALSE(intact.empty());
    const std::vector<std::vector<Edit>> valid = {
        {{"StructureName=\"Two groups, Pop 4 outside\"",
          "StructureName=\"groups by DistanceMatrix [[Mantel]]\""}},
        // A key no part reads contradicts nothing when given twice.
        {{"\t\tNbGroups=2\n", "\t\tDistMatLabel=1\n\t\tNbGroups=2\n\t\tDistMatLabel=2\n"}},
    };
    for (const std::vector<Edit>& edits : valid) {
        SCOPED_TRACE(edits[0].to);
        damage("dna_haplist", edits);
        EXPECT_EQ(run("dna_haplist.vxp out.txt 1 0"), 0);
        EXPECT_EQ(err, "");
        EXPECT_EQ(get("out.txt"), intact);
    }

    struct Case {
        const char* what;
        const char* example;
        std::vector<Edit> edits;
        std::string said;  // as in the table above
        std::vector<std::string> at;
    };
    const Case cases[] = {
        {"a second key after the structure's name",
         "dna_haplist",
         {{"outside\"\n\t\tNbGroups=2", "outside\" NbGroups=2"}},
         "text left on a key line after the value of its key (file \"dna_haplist.vxp\", section "
         "\"[[Structure]]\", line @: "
         "\"NbGroups=2\" left after the value of StructureName (one key a line))",
         {"\t\tStructureName"}},
        {"a second key after the number of matrices",
         "mantel",
         {{"MatrixNumber=3", "MatrixNumber=3 YMatrix=\"fst\""}},
         "text left on a key line after the value of its key (file \"mantel.vxp\", section "
         "\"[[Mantel]]\", line @: "
         "\"YMatrix=\"fst\"\" left after the value of MatrixNumber (one key a line))",
         {"\t\tMatrixNumber"}},
        {"words without a key in the structure",
         "dna_haplist",
         {{"\t\tNbGroups=2\n", "\t\tNbGroups=2\n\t\tgroups of lakes\n"}},
         "invalid keyword in section [Structure] (file \"dna_haplist.vxp\", section "
         "\"[[Structure]]\", line @: \"groups of lakes\" has no '=' and names no key of "
         "[[Structure]]; the nearest key is Group)",
         {"\t\tgroups of lakes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = damage(c.example, c.edits);
        EXPECT_EQ(run(project + " out.txt 1 0"), 1);
        EXPECT_EQ(err, "pellistrad: the project could not be analysed: " +
                           with_lines(c.said, text, c.at) + "; see the log \"" +
                           project.substr(0, project.size() - 4) + ".res/Morvelon_log.txt\"\n");
        EXPECT_EQ(get("out.txt"), "");
    }
}

}  // namespace

// One sample, h1 ACGT and h2 ACGA twice each: one segregating site, and
// 2 * 2 of the 6 pairs of copies differ, Pi = 4 / 6.
const char* const kLakesProfile =
    "[Profile]\n"
    "  NbSamples=1\n"
    "  GenotypicData=0\n"
    "  DataType=DNA\n"
    "  LocusSeparator=NONE\n"
    "  MissingData='?'\n"
    "[Data]\n";
const char* const kLakesSamples =
    "  [[Samples]]\n"
    "    SampleName=\"A\"\n"
    "    SampleSize=4\n"
    "    SampleData={\n"
    "      h1 2 ACGT\n"
    "      h2 2 ACGA\n"
    "    }\n";
// The same data through a distance matrix and a list named just before
// its heading.
const char* const kLakesList =
    "  [[DistanceMatrix]]\n"
    "    MatrixName=\"m\"\n"
    "    MatrixSize=2\n"
    "    LabelPosition=LINE\n"
    "    MatrixData={\n"
    "      h1 h2\n"
    "      0\n"
    "      1 0\n"
    "    }\n"
    "  HaplListName=\"list\"\n"
    "  # the list\n"
    "  [[HaplotypeDefinition]]\n"
    "    HaplList={\n"
    "      h1 ACGT\n"
    "      h2 ACGA\n"
    "    }\n"
    "  [[Samples]]\n"
    "    SampleName=\"A\"\n"
    "    SampleSize=4\n"
    "    SampleData={\n"
    "      h1 2\n"
    "      h2 2\n"
    "    }\n";

class ProjectLines : public ProjectKeys {
protected:
    // Runs the project text under the settings of examples/dna_missing and
    // the columns S_1 and Pi_1; the exit status.
    int run_text(const std::string& text) {
        test_support::copy_example("dna_missing", dir.path());
        put("ssdefs.txt", "POP_LEVEL\nALL_S ALL_PI\n");
        put("p.vxp", text);
        put("t.txt", "");
        return run("p.vxp t.txt 0 1");
    }
};

// Headings are lines of their own, a key line holds one key, and a value
// outside its list is no value: read as written, or refused naming the line.
TEST_F(ProjectLines, ReadAsWrittenOrRefusedNamingTheLine) {
    const std::string lakes = std::string(kLakesProfile) + kLakesSamples;
    const std::string listed = std::string(kLakesProfile) + kLakesList;
    struct Valid {
        const char* what;
        std::string text;
        std::string told;  // standard error
    };
    const Valid valid[] = {
        {"as written", lakes, ""},
        {"a heading's word in a title",
         test_support::edited(lakes,
                              {{"[Profile]\n", "[Profile]\nTitle=\"Lakes [Structure] study\"\n"}}),
         ""},
        {"a bracketed title",
         test_support::edited(lakes, {{"[Profile]\n", "[Profile]\nTitle=\"[Mantel]\"\n"}}), ""},
        {"headings in other case and a comment after a value",
         test_support::edited(
             lakes, {{"[Data]", " [data] # here"}, {"DataType=DNA", "DataType=DNA # seq"}}),
         ""},
        {"words in any case", test_support::edited(lakes, {{"=NONE", "=none"}}), ""},
        {"the list named after the matrix, just before its heading", listed, ""},
        {"the list named in the profile",
         test_support::edited(listed, {{"  HaplListName=\"list\"\n", ""},
                                       {"[Profile]\n", "[Profile]\nHaplListName=\"list\"\n"}}),
         ""},
        {"a data type holding the word",
         test_support::edited(lakes, {{"DataType=DNA", "DataType=DNAseq"}}),
         "pellistrad: DataType=DNAseq, line 4 is no data type as written: the data are read as "
         "DNA\n"},
    };
    for (const Valid& c : valid) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run_text(c.text), 0);
        EXPECT_EQ(err, c.told);
        EXPECT_EQ(get("t.txt"), "S_1\tPi_1\t\n1\t0.666667\t\n");
    }

    struct Refused {
        const char* what;
        std::string text;
        std::string said;  // within standard error, "@" for the line of at
        std::string at;
    };
    const auto lakes_with = [&](const std::string& from, const std::string& to) {
        return test_support::edited(lakes, {{from, to}});
    };
    const auto listed_with = [&](const std::string& from, const std::string& to) {
        return test_support::edited(listed, {{from, to}});
    };
    const Refused refused[] = {
        // A second key on a line is lost.
        {"two keys", lakes_with("DataType=DNA", "DataType=DNA   MissingData='-'"),
         "line @: \"MissingData='-'\" left after the value of DataType", "DataType"},
        {"a key after a title",
         lakes_with("[Profile]\n", "[Profile]\nTitle=\"t\"  MissingData='-'\n"),
         "line @: \"MissingData='-'\" left after the value of Title", "Title"},
        {"a key after a separator", lakes_with("=NONE", "=NONE MissingData='-'"),
         "line @: \"MissingData='-'\" left after the value of LocusSeparator", "LocusSeparator"},
        {"a key after a label position", listed_with("=LINE", "=LINE  MatrixName=\"m\""),
         "line @: \"MatrixName=\"m\"\" left after the value of LabelPosition", "LabelPosition"},
        {"two label positions", listed_with("=LINE", "=LINE COLUMN"),
         "line @: \"COLUMN\" left after the value of LabelPosition", "LabelPosition"},
        {"two recessive alleles", lakes_with("[Data]", "RecessiveAllele=\"xx\" \"yy\"\n[Data]"),
         "line @: \"\"yy\"\" left after the value of RecessiveAllele", "Recessive"},
        // Values outside their list.
        {"a frequency holding REL", lakes_with("[Data]", "Frequency=NOTREL\n[Data]"),
         "Frequency=NOTREL, line @", "Frequency"},
        {"a frequency in quotes", lakes_with("[Data]", "Frequency=\"REL\"\n[Data]"),
         "Frequency=\"REL\", line @", "Frequency"},
        {"a separator holding TAB", lakes_with("=NONE", "=TABLE"), "LocusSeparator=TABLE, line @",
         "LocusSeparator"},
        {"two separators", lakes_with("=NONE", "=NONE,TAB"), "LocusSeparator=NONE,TAB, line @",
         "LocusSeparator"},
        {"an allele without quotes", lakes_with("[Data]", "RecessiveAllele=D\n[Data]"),
         "RecessiveAllele=D, line @: the value is not in quotes", "Recessive"},
        {"an empty allele", lakes_with("[Data]", "RecessiveAllele=\"\"\n[Data]"),
         "RecessiveAllele=\"\", line @", "Recessive"},
        {"an allele cut by its '#'", lakes_with("[Data]", "RecessiveAllele=\"D#x\"\n[Data]"),
         "RecessiveAllele=\"D, line @: no closing quote", "Recessive"},
        // Lines that are no key line, heading or comment.
        {"a key in two words", lakes_with("MissingData='?'", "Missing data '-'"),
         "line @: \"Missing data '-'\" has no '=' and names no key of [Profile]", "Missing"},
        {"a phase in two words", lakes_with("MissingData='?'", "Gametic Phase 0"),
         "line @: \"Gametic Phase 0\" has no '=' and names no key of [Profile]", "Gametic"},
        {"text in a matrix section",
         listed_with("    MatrixSize=2\n", "    MatrixSize=2\n    two\n"),
         "line @: \"two\" has no '=' and names no key of [[DistanceMatrix]]", "    two"},
        {"a heading of no section", lakes_with("[[Samples]]", "[[Sample]]"),
         "line @: \"[[Sample]]\" is no heading of a section", "[[Sample]]"},
        // A section twice: the second would replace the first.
        {"two lists",
         listed_with("  [[Samples]]",
                     "  [[HaplotypeDefinition]]\n    HaplList={\n      h1 ACGT\n"
                     "      h2 TTTT\n    }\n  [[Samples]]"),
         "[[HaplotypeDefinition]] given twice: on line 19 and on line 24", ""},
        {"two matrices",
         listed_with("  HaplListName",
                     "  [[DistanceMatrix]]\n    MatrixSize=2\n    MatrixData={\n"
                     "      h1 h2\n      0\n      5 0\n    }\n  HaplListName"),
         "[[DistanceMatrix]] given twice: on line 8 and on line 17", ""},
        {"two profiles", lakes_with("[Data]", "[Profile]\n[Data]"),
         "[Profile] given twice: on line 1 and on line 7", ""},
        // Not just before its heading, the list's name is in the matrix.
        {"a list name apart from its heading",
         listed_with("  # the list\n", "  MatrixName=\"x\"\n"),
         "line @: keyword \"HaplListName\" of [[HaplotypeDefinition]] found in [[DistanceMatrix]]",
         "  HaplListName"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run_text(c.text), 1);
        EXPECT_NE(err.find(with_lines(
                      c.said, c.text,
                      c.at.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.at})),
                  std::string::npos)
            << err;
        EXPECT_EQ(test_support::split_lines(err).size(), 1u) << err;
        EXPECT_EQ(get("t.txt"), "");
    }
}
