// Settings that a run did not read as written are told on standard error:
// the program run in a scratch folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/settings.h"
#include "../support/program_run.h"
#include "../support/test_support.h"

namespace {

class SettingsTold : public test_support::ProgramRun {
protected:
    SettingsTold() : ProgramRun("settings_told") {}
};

// The settings writer's own file, with the one analysis the cases run.
std::string written_settings(const std::string& folder) {
    settings s;
    s.TaskNumber = 1;
    my_string name((folder + "/written.vxs").c_str());
    s.print_settings(name);
    return test_support::read_file(name.str);
}

const char* const kLine = "pellistrad: settings not read as written in \"vxl_run.vxs\": ";
const char* const kSeeLog = "; see the log \"p.res/Morvelon_log.txt\"\n";

// One line on standard error names every key not read as written and the
// log; the run still writes its line and exits 0. Settings read as written
// raise no line.
TEST_F(SettingsTold, KeysNotReadAsWrittenAreNamedOnStandardError) {
    struct Case {
        const char* what;
        std::string settings;
        std::string keys;    // as the line names them; empty: no line
        const char* logged;  // what the log says of the first key
    } const cases[] = {
        {"misspelt key", "TaskNumber=1\nTransitonWeight=1\n", "TransitonWeight",
         "\tTransitonWeight (line 2) is a key that no analysis reads; the nearest key is "
         "TransitionWeight\n"},
        {"negative count", "TaskNumber=1\nNumPermutationsAMOVA=-1\n", "NumPermutationsAMOVA",
         "\tNumPermutationsAMOVA=\"-1\" is a negative count; refused"},
        {"comma decimal", "TaskNumber=1\nAllowedLevelOfMissingData=0,05\n",
         "AllowedLevelOfMissingData",
         "\tAllowedLevelOfMissingData=\"0,05\" is not a number; the value used is 5\n"},
        {"count that is not whole", "TaskNumber=1\nNumPermutationsAMOVA=1e-7\n",
         "NumPermutationsAMOVA", "\tNumPermutationsAMOVA=\"1e-7\" is not a whole number; refused"},
        {"real past the double range", "TaskNumber=1\nGammaAValue=1e999\n", "GammaAValue",
         "\tGammaAValue=\"1e999\" is beyond the real numbers a setting holds"},
        {"three at once",
         "TaskNumber=1\nNumPermutationsAMOVA=-1\nAllowedLevelOfMissingData=0,05\n"
         "TransitonWeight=1\n",
         "TransitonWeight, AllowedLevelOfMissingData, NumPermutationsAMOVA",
         "\tTransitonWeight (line 4) is a key that no analysis reads"},
        {"key given twice", "TaskNumber=1\nTaskNumber=1\n", "TaskNumber (again on line 2)",
         "\tTaskNumber is given on line 1 and again on line 2: line 1 is read\n"},
        {"key with a C1 control and a non-ASCII byte",
         "TaskNumber=1\nTask\xc2\x9b"
         "Numbr=1\n",
         "Task\\xc2\\x9bNumbr",
         "\tTask\\xc2\\x9bNumbr (line 2) is a key that no analysis reads; the nearest key is "
         "TaskNumber\n"},
        {"key after a CR", "TaskNumber=1\n# weights\rTransitionWeight=1.0\n",
         "line 2 (carriage return read as a line end)",
         "\tline 2 holds a carriage return between two texts: it is read as a line end\n"},
        {"line too long", "TaskNumber=1\nx=" + std::string(1001100, 'x') + "\n",
         "line 2 (too long)", "\tline 2 is longer than 1001099 characters"},
        {"key past line 2000", "TaskNumber=1\n" + std::string(1999, '\n') + "XMLOutput=0\n",
         "XMLOutput (line 2001, past line 2000)",
         "\tXMLOutput (line 2001) is past line 2000, the last line read: it is not read\n"},
        {"spatial fit of no kind", "TaskNumber=1\nMismatchSpatialExp=1\n",
         "MismatchSpatialExpNumParams (no spatial fit for 0)",
         "\tMismatchSpatialExp asks for a spatial expansion fit, but "
         "MismatchSpatialExpNumParams=0 selects none"},
        {"lines without \"=\"", "TaskNumber=1\nTransitionWeight 1\nXMLOutput: 0\n",
         "lines 2 and 3 (no \"=\")",
         "\tline 2 \"TransitionWeight 1\" has no \"=\": it gives no value; the nearest key is "
         "TransitionWeight\n"},
        {"value outside the key's range", "TaskNumber=1\nGammaAValue=-0.5\n", "GammaAValue",
         "\tGammaAValue=\"-0.5\" is outside the values of the key (a gamma shape"},
        {"digits past the int range", "TaskNumber=1\nNumSimulFuTest=4294967297x\n",
         "NumSimulFuTest", "\tNumSimulFuTest=\"4294967297x\" is not a number, and its digits pass"},
        {"clean, by hand", "TaskNumber=1\nTransitionWeight=1.0\nNumPermutationsAMOVA=1e3\n", "",
         nullptr},
        {"clean, with comments and a byte-order mark",
         "\xef\xbb\xbfTaskNumber=1 # standard indices\nTransitionWeight=1.0 # weight\n"
         "TaskNumber=  \n[Setting for Calculations]\n",
         "", nullptr},
        {"clean, as the writer writes it", written_settings(console.path()), "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("vxl_run.vxs", c.settings);
        put("ssdefs.txt", "POP_LEVEL MEAN_K\n");
        put("p.vxp", test_support::minimal_project());
        ASSERT_EQ(run("p.vxp out.txt 0 1"), 0) << err;
        EXPECT_EQ(get("out.txt"), "mean_K\t\n2\t\n");
        EXPECT_EQ(out, "");
        if (c.keys.empty()) {
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_EQ(err, kLine + c.keys + kSeeLog);
        EXPECT_NE(get("p.res/Morvelon_log.txt").find(c.logged), std::string::npos)
            << get("p.res/Morvelon_log.txt");
    }
}

// DNA settings whose weights are all 0 or missing count no difference: S
// and pi are 0 next to distinct sequences, and the run says so. A key left
// out whose 0 is not its usual value and that the analyses switched on
// carry into the line is named with the value taken. The README's first
// settings file, and data that are not DNA, raise nothing.
TEST_F(SettingsTold, WeightsThatCountNothingAreNamedForDna) {
    // Three sequences of five sites; sites 1 (A/A/G, a transition) and 5
    // (A/T/T, a transversion) vary: S = 2, and the pairs differ at 1, 2 and
    // 1 sites, so pi = (1 + 2 + 1) / 3. With the transition weighing 0,
    // site 5 alone counts: S = 1, pi = (1 + 1 + 0) / 3 = 0.666667.
    const char* const dna =
        "[Profile]\n  Title=\"dna\"\n  NbSamples=1\n  DataType=DNA\n  GenotypicData=0\n"
        "  LocusSeparator=NONE\n  MissingData='?'\n[Data]\n  [[Samples]]\n"
        "    SampleName=\"s1\"\n    SampleSize=3\n    SampleData={\n"
        "      h1 1 ACGTA\n      h2 1 ACGTT\n      h3 1 GCGTT\n    }\n";
    const std::string readme =
        "TaskNumber=1\nTransitionWeight=1\nTranversionWeight=1\nDeletionWeight=1\n"
        "AllowedLevelOfMissingData=0.05\n";
    struct Case {
        std::string settings;
        const char* project;
        const char* ssdefs;
        const char* table;
        std::string named;  // as the line names them; empty: no line
        const char* logged;
    } const cases[] = {
        {"TaskNumber=3\n", dna, "POP_LEVEL ALL_S ALL_PI\n", "S_1\tPi_1\t\n0\t0\t\n",
         "TransitionWeight/TranversionWeight/DeletionWeight (all 0), AllowedLevelOfMissingData "
         "(missing, read as 0)",
         "\tTransitionWeight, TranversionWeight and DeletionWeight are all 0 or missing"},
        // Named although these data hold no gap and no missing site: the
        // analyses use both keys.
        {"TaskNumber=3\nTransitionWeight=1\nTranversionWeight=1\n", dna, "POP_LEVEL ALL_S ALL_PI\n",
         "S_1\tPi_1\t\n2\t1.33333\t\n",
         "DeletionWeight (missing, read as 0), AllowedLevelOfMissingData (missing, read as 0)",
         "\tDeletionWeight is missing from the settings file: it reads 0, not its usual value 1"},
        {"TaskNumber=3\nTranversionWeight=1.0\nDeletionWeight=1.0\nAllowedLevelOfMissingData=0."
         "05\n",
         dna, "POP_LEVEL ALL_S ALL_PI\n", "S_1\tPi_1\t\n1\t0.666667\t\n",
         "TransitionWeight (missing, read as 0)",
         "\tTransitionWeight is missing from the settings file: it reads 0, not its usual value 1"},
        {readme, dna, "POP_LEVEL ALL_S ALL_K\n", "K_1\tS_1\t\n3\t2\t\n", "", nullptr},
        {readme, test_support::minimal_project(), "POP_LEVEL MEAN_K\n", "mean_K\t\n2\t\n", "",
         nullptr},
        {"TaskNumber=1\n", test_support::minimal_project(), "POP_LEVEL MEAN_K\n", "mean_K\t\n2\t\n",
         "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        put("vxl_run.vxs", c.settings);
        put("ssdefs.txt", c.ssdefs);
        put("p.vxp", c.project);
        ASSERT_EQ(run("p.vxp out.txt 0 1"), 0) << err;
        EXPECT_EQ(get("out.txt"), c.table);
        if (c.named.empty()) {
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_EQ(err, kLine + c.named + kSeeLog);
        EXPECT_NE(get("p.res/Morvelon_log.txt").find(c.logged), std::string::npos)
            << get("p.res/Morvelon_log.txt");
    }
}

// UTF-16 text in any of the four files read is refused, naming the file
// and the encoding; a UTF-8 byte-order mark before the first line is set
// aside.
TEST_F(SettingsTold, Utf16IsRefusedAndByteOrderMarksSetAside) {
    auto utf16 = [](const std::string& text, bool little) {
        std::string out = little ? "\xff\xfe" : "\xfe\xff";
        for (char c : text) out += little ? std::string(1, c) + '\0' : std::string(1, '\0') + c;
        return out;
    };
    const std::string bom = "\xef\xbb\xbf";
    struct Case {
        const char* file;
        std::string text;
        const char* err;  // in the line on standard error; null: the run succeeds
    } const cases[] = {
        {"vxl_run.vxs", utf16("TaskNumber=1\n", true),
         "pellistrad: the settings file \"vxl_run.vxs\" could not be read (it is UTF-16 text; "
         "save it as UTF-8)\n"},
        {"vxl_run.vxs", utf16("TaskNumber=1\n", false).substr(2),
         "pellistrad: the settings file \"vxl_run.vxs\" could not be read (it is UTF-16 text; "
         "save it as UTF-8)\n"},
        {"ssdefs.txt", utf16("POP_LEVEL MEAN_K\n", true),
         "pellistrad: \"ssdefs.txt\" in the working directory is UTF-16 text, which is not read: "
         "save it as UTF-8\n"},
        {"glbstreams.txt", utf16("title\n_GENE_DIVERSITY_\n", false),
         "pellistrad: \"glbstreams.txt\" in the working directory is UTF-16 text, which is not "
         "read: save it as UTF-8\n"},
        {"p.vxp", utf16(test_support::minimal_project(), true),
         "pellistrad: the project could not be analysed: \"p.vxp\" is UTF-16 text, which is not "
         "read: save it as UTF-8\n"},
        {"p.vxp", bom + "#a comment line first\n" + test_support::minimal_project(), nullptr},
        {"vxl_run.vxs", bom + "TaskNumber=1\n", nullptr},
        {"ssdefs.txt", bom + "POP_LEVEL MEAN_K\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.text.substr(0, 8));
        put("vxl_run.vxs", "TaskNumber=1\n");
        put("ssdefs.txt", "POP_LEVEL MEAN_K\n");
        put("p.vxp", test_support::minimal_project());
        std::remove(dir.file("glbstreams.txt").c_str());
        std::remove(dir.file("out.txt").c_str());
        std::filesystem::remove_all(dir.file("p.res"));
        put(c.file, c.text);
        const int status = run("p.vxp out.txt 0 1");
        if (c.err == nullptr) {
            EXPECT_EQ(status, 0) << err;
            EXPECT_EQ(err, "");
            EXPECT_EQ(get("out.txt"), "mean_K\t\n2\t\n");
            continue;
        }
        EXPECT_NE(status, 0);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(get("out.txt"), "");
        // Refused before any work: no result folder, no log.
        EXPECT_FALSE(std::filesystem::exists(dir.file("p.res")));
    }
    // The project is named by the path given, escaped.
    std::filesystem::create_directories(dir.file("s\x1b"));
    put("s\x1b/a\\b.vxp", utf16(test_support::minimal_project(), true));
    EXPECT_EQ(run("'s\x1b/a\\b.vxp' out.txt 0 1"), 1);
    EXPECT_EQ(err,
              "pellistrad: the project could not be analysed: \"s\\x1b/a\\\\b.vxp\" is UTF-16 "
              "text, which is not read: save it as UTF-8\n");
}

// With run_silent and the table on standard output, standard output holds
// the table's lines alone; the line goes to standard error with the notice.
TEST_F(SettingsTold, StandardOutputKeepsTheTableAlone) {
    put("vxl_run.vxs", "TaskNumber=1\nTransitonWeight=1\n");
    put("ssdefs.txt", "POP_LEVEL MEAN_K\n");
    put("p.vxp", test_support::minimal_project());
    ASSERT_EQ(run("p.vxp /dev/stdout 1 1 run_silent"), 0) << err;
    EXPECT_EQ(out, "mean_K\t\n2\t\n");
    EXPECT_EQ(err, std::string("Running pellistrad in silent mode ...\n") + kLine +
                       "TransitonWeight" + kSeeLog);
}

// A word of "glbstreams.txt" that looks like a batch keyword and is none
// switches nothing on: the run names it, its line and the keyword nearest
// to it, on standard error and in the log, and still writes its line.
TEST_F(SettingsTold, BatchWordsThatAreNoKeywordAreNamed) {
    const std::string opening = "pellistrad: \"glbstreams.txt\" line ";
    struct Case {
        const char* what;
        const char* switches;  // the file, title line first
        std::string err;
        const char* made;  // a batch file the run makes, or null
    } const cases[] = {
        {"a letter left out", "title\n_GENE_DIVERSTY_\n",
         opening + "2: _GENE_DIVERSTY_ is no batch keyword and switches no file on; the nearest "
                   "keyword is _GENE_DIVERSITY_\n",
         nullptr},
        {"lower case, beside a keyword", "title\n_THETA_\n# _tajma_ too\n",
         opening + "3: _tajma_ is no batch keyword and switches no file on; the nearest keyword is "
                   "_TAJIMA_\n",
         "theta.sum"},
        {"nothing near, given twice", "title\n_WHATEVER_\n_whatever_\n",
         opening + "2: _WHATEVER_ is no batch keyword and switches no file on\n", nullptr},
        // Keywords run together, in any case, and a title are no misspelling.
        {"keywords only", "_NOT_READ_\n_theta__TAJIMA_ file_name_\n", "", "tajima.sum"},
        // A keyword that lost an end underscore, both, or has a hyphen for
        // one: near it, so named.
        {"no underscore last", "title\n_GENE_DIVERSITY\n",
         opening + "2: _GENE_DIVERSITY is no batch keyword and switches no file on; the nearest "
                   "keyword is _GENE_DIVERSITY_\n",
         nullptr},
        {"no underscore first", "title\nGENE_DIVERSITY_\n",
         opening + "2: GENE_DIVERSITY_ is no batch keyword and switches no file on; the nearest "
                   "keyword is _GENE_DIVERSITY_\n",
         nullptr},
        {"no end underscore", "title\n_THETA_ gene_diversity\n",
         opening + "2: gene_diversity is no batch keyword and switches no file on; the nearest "
                   "keyword is _GENE_DIVERSITY_\n",
         "theta.sum"},
        {"another keyword, no underscore last", "title\n_HARDY_WEINBERG\n",
         opening + "2: _HARDY_WEINBERG is no batch keyword and switches no file on; the nearest "
                   "keyword is _HARDY_WEINBERG_\n",
         nullptr},
        {"a hyphen for an underscore", "title\n_GENE-DIVERSITY_\n",
         opening + "2: _GENE-DIVERSITY_ is no batch keyword and switches no file on; the nearest "
                   "keyword is _GENE_DIVERSITY_\n",
         nullptr},
        {"short, near by its letters", "title\nTHETA_\n",
         opening + "2: THETA_ is no batch keyword and switches no file on; the nearest keyword is "
                   "_THETA_\n",
         nullptr},
        // Text far from every keyword, or without an underscore, is text:
        // gene_div is 6 letters from GENE_DIVERSITY, more than a third of 8.
        {"words of a comment",
         "title\n# _THETA_: see gene_div.sum, Tajima, Ewens-Watterson, "
         "mismatch, tajima.sum, my_notes\n",
         "", "theta.sum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* made : {"theta.sum", "tajima.sum"})
            std::filesystem::remove(dir.file(made));
        put("vxl_run.vxs", "TaskNumber=1\n");
        put("ssdefs.txt", "POP_LEVEL MEAN_K\n");
        put("glbstreams.txt", c.switches);
        put("p.vxp", test_support::minimal_project());
        ASSERT_EQ(run("p.vxp out.txt 0 1"), 0) << err;
        EXPECT_EQ(get("out.txt"), "mean_K\t\n2\t\n");
        EXPECT_EQ(err, c.err);
        const std::string log = get("p.res/Morvelon_log.txt");
        if (!c.err.empty()) {
            EXPECT_NE(log.find("Note: " + c.err.substr(std::string("pellistrad: ").size())),
                      std::string::npos)
                << log;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("gen_div.sum")));
        if (c.made) {
            EXPECT_TRUE(std::filesystem::exists(dir.file(c.made)));
        }
    }
}

// A word of "ssdefs.txt" that holds no keyword but is written like one
// (an underscore) or is near one selects nothing: a run that succeeds names
// it, its line and the nearest keyword on standard error and in the log,
// and writes the columns it did select. A file that selects no level names
// the word nearest to a level keyword in its refusal.
TEST_F(SettingsTold, DefinitionWordsThatAreNoKeywordAreNamed) {
    const std::string opening = "pellistrad: \"ssdefs.txt\" line ";
    const std::string noLevel =
        "pellistrad: \"ssdefs.txt\" selects no level (POP_LEVEL or GROUP_LEVEL): no statistics "
        "to write";
    struct Case {
        const char* defs;
        int status;
        const char* header;  // the table in header mode 2
        std::string err;
    } const cases[] = {
        {"POP_LEVEL\nALL_K MEEN_K SD_K\n", 0, "K_1\tsd_K\t\n",
         opening + "2: MEEN_K is no keyword and selects nothing; the nearest keyword is MEAN_K\n"},
        {"POP_LEVEL PAIRWISE_FTS mean_k\n", 0, "mean_K\t\n",
         opening + "1: PAIRWISE_FTS is no keyword and selects nothing; the nearest keyword is "
                   "PAIRWISE_FST\n"},
        // Near without an underscore: one letter from POP_LEVEL.
        {"POP_LEVEL MEAN_K\npoplevel\n", 0, "mean_K\t\n",
         opening + "2: poplevel is no keyword and selects nothing; the nearest keyword is "
                   "POP_LEVEL\n"},
        // A column name is no keyword: the keyword that writes the column
        // is named.
        {"POP_LEVEL MEAN_K K_1\n", 0, "mean_K\t\n",
         opening + "1: K_1 is no keyword and selects nothing; the column K_1 is written by the "
                   "keyword ALL_K\n"},
        // Twice the same word is named once; two words, each on its line.
        {"POP_LEVEL MEAN_K meen_h\nMEEN_H TOT_X\n", 0, "mean_K\t\n",
         opening + "1: meen_h is no keyword and selects nothing; the nearest keyword is MEAN_H\n" +
             opening +
             "2: TOT_X is no keyword and selects nothing; the nearest keyword is TOT_K\n"},
        // Keywords inside longer words select them; text far from every
        // keyword and comments are not named.
        {"POP_LEVEL ALL_KK # meen_k later\nthe mean number of alleles, 2 samples\n", 0, "K_1\t\n",
         ""},
        {"POP_LEVL MEAN_K\n", 1, nullptr,
         noLevel + "; line 1: POP_LEVL is no keyword; the nearest keyword is POP_LEVEL\n"},
        {"MEAN_K\ngrouplevel\n", 1, nullptr,
         noLevel + "; line 2: grouplevel is no keyword; the nearest keyword is GROUP_LEVEL\n"},
        {"MEEN_K\n", 1, nullptr, noLevel + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defs);
        std::filesystem::remove_all(dir.file("p.res"));
        put("vxl_run.vxs", "TaskNumber=1\n");
        put("ssdefs.txt", c.defs);
        put("p.vxp", test_support::minimal_project());
        put("out.txt", "old\n");
        ASSERT_EQ(run("p.vxp out.txt 0 2"), c.status) << err;
        EXPECT_EQ(err, c.err);
        if (c.status != 0) {
            EXPECT_EQ(get("out.txt"), "old\n");
            EXPECT_FALSE(std::filesystem::exists(dir.file("p.res")));
            continue;
        }
        EXPECT_EQ(get("out.txt"), c.header);
        const std::string log = get("p.res/Morvelon_log.txt");
        for (const std::string& line : test_support::split_lines(c.err))
            EXPECT_NE(log.find("Note: " + line.substr(std::string("pellistrad: ").size())),
                      std::string::npos)
                << log;
    }
}

// A key or word of any length is named by its first 64 bytes and "...",
// wherever the run names it: a misspelling a million bytes long must not
// fill the console. The file that holds it is the only one changed.
TEST_F(SettingsTold, LongWordsAreNamedByTheirStart) {
    const std::string longKey(1000000, 'K'), longWord(1000000, 'Q');
    const std::string start(64, 'K');
    std::string project = test_support::minimal_project();
    project.insert(project.find("  MissingData"), "  " + longKey + "=1\n");
    struct Case {
        const char* what;
        const char* file;
        std::string text;
        int status;
        std::string err;
    } const cases[] = {
        {"settings key", "vxl_run.vxs", "TaskNumber=1\n" + longKey + "=1\n", 0,
         kLine + start + "..." + kSeeLog},
        {"definition word", "ssdefs.txt", "POP_LEVEL MEAN_K\nQ_" + longWord + "\n", 0,
         "pellistrad: \"ssdefs.txt\" line 2: Q_" + std::string(62, 'Q') +
             "... is no keyword and selects nothing\n"},
        {"batch word", "glbstreams.txt", "title\n_" + longWord + "_\n", 0,
         "pellistrad: \"glbstreams.txt\" line 2: _" + std::string(63, 'Q') +
             "... is no batch keyword and switches no file on\n"},
        // Line 7 of the minimal project.
        {"project key", "p.vxp", project, 1,
         "pellistrad: the project could not be analysed: invalid keyword in section [Profile] "
         "(file \"p.vxp\", line 7: \"" +
             start + "...\" is no key of [Profile]); see the log \"p.res/Morvelon_log.txt\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.file("p.res"));
        put("vxl_run.vxs", "TaskNumber=1\n");
        put("ssdefs.txt", "POP_LEVEL MEAN_K\n");
        std::filesystem::remove(dir.file("glbstreams.txt"));
        put("p.vxp", test_support::minimal_project());
        put(c.file, c.text);
        put("out.txt", "");
        EXPECT_EQ(run("p.vxp out.txt 0 1"), c.status);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(get("out.txt"), c.status == 0 ? "mean_K\t\n2\t\n" : "");
    }
}

// GROUP_LEVEL on a project without a structure gives no group statistic:
// the run says so whenever that leaves group columns NA or none, beside
// the columns of the samples too. A structure silences it.
TEST_F(SettingsTold, GroupLevelWithoutStructureIsTold) {
    const std::string says =
        "pellistrad: \"ssdefs.txt\" asks for group statistics (GROUP_LEVEL), but the project "
        "defines no structure ([[Structure]]): ";
    const std::string grouped =
        test_support::minimal_project() +
        std::string("[[Structure]]\n  StructureName=\"one\"\n  NbGroups=1\n  Group={\"s1\"}\n");
    // One sample of two distinct haplotypes (A B twice, A A once): K = 2,
    // and so for its one group.
    struct Case {
        const char* defs;
        std::string project;
        const char* table;
        std::string err;
    } const cases[] = {
        {"POP_LEVEL GROUP_LEVEL MEAN_K\n", test_support::minimal_project(),
         "gr_mean_K\tmean_K\t\nNA\t2\t\n", says + "the group columns are NA\n"},
        {"GROUP_LEVEL MEAN_K\n", test_support::minimal_project(), "gr_mean_K\t\nNA\t\n",
         says + "the group columns are NA\n"},
        {"POP_LEVEL GROUP_LEVEL ALL_K\n", test_support::minimal_project(), "K_1\t\n2\t\n",
         says + "the line has no group column\n"},
        // No column: the header and the line are empty, each ended.
        {"GROUP_LEVEL ALL_K\n", test_support::minimal_project(), "\n\n",
         says + "the line is empty\n"},
        {"POP_LEVEL GROUP_LEVEL MEAN_K\n", grouped, "gr_mean_K\tmean_K\t\n2\t2\t\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defs);
        put("vxl_run.vxs", "TaskNumber=1\n");
        put("ssdefs.txt", c.defs);
        put("p.vxp", c.project);
        ASSERT_EQ(run("p.vxp out.txt 0 1"), 0) << err;
        EXPECT_EQ(get("out.txt"), c.table);
        EXPECT_EQ(err, c.err);
    }
}

// A header mode the usage text does not name is refused before any work,
// quoting the value given as the append flag's refusal does.
TEST_F(SettingsTold, HeaderModeRefusalQuotesTheValue) {
    put("vxl_run.vxs", "TaskNumber=1\n");
    put("ssdefs.txt", "POP_LEVEL MEAN_K\n");
    put("p.vxp", test_support::minimal_project());
    const struct {
        const char* mode;  // as the shell passes it
        const char* quoted;
    } cases[] = {{"7", "\"7\""}, {"\"$(printf '0\\r')\"", "\"0\\x0d\""}, {"-1", "\"-1\""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        put("out.txt", "old\n");
        EXPECT_EQ(run(std::string("p.vxp out.txt 1 ") + c.mode), 1);
        EXPECT_EQ(err,
                  std::string("pellistrad: the header mode must be 0, 1 or 2: ") + c.quoted + "\n");
        EXPECT_EQ(get("out.txt"), "old\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file("p.res")));
    }
}

}  // namespace
