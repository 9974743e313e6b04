// Damaged forms of the shipped examples' samples: a run refuses them,
// naming the sample and the line, or writes the values read and tells on
// the console what it read in a way the user may not have meant.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../support/example_inputs.h"
#include "../support/program_run.h"
#include "../support/test_support.h"
#include "core/errors.h"
#include "core/messages.h"

namespace {

using Edit = test_support::TextEdit;

class DamagedSamples : public test_support::ProgramRun {
protected:
    DamagedSamples() : ProgramRun("damaged_samples") {}

    // Copies examples/<example> into the folder with its project file
    // (<example>.vxp unless named) edited; returns that file's text.
    std::string damage(const std::string& example, const std::vector<Edit>& edits,
                       const std::string& project = "") {
        test_support::copy_example(example, dir.path());
        const std::string file = (project.empty() ? example : project) + ".vxp";
        std::string text = test_support::edited(get(file), edits);
        put(file, text);
        return text;
    }

    // The value of a column of the table's last line; NaN when absent.
    double column(const std::string& name) {
        std::istringstream table(get("out.txt"));
        std::string header, values;
        std::getline(table, header);
        std::getline(table, values);
        std::istringstream h(header), v(values);
        std::string key, value;
        while (std::getline(h, key, '\t') && std::getline(v, value, '\t'))
            if (key == name) return std::strtod(value.c_str(), nullptr);
        ADD_FAILURE() << "no column " << name << " in\n" << header;
        return 0.0 / 0.0;
    }
};

std::vector<Edit> counts_zero(const std::vector<std::string>& individuals) {
    std::vector<Edit> edits;
    for (const std::string& id : individuals)
        edits.push_back({"\t" + id + "\t1\t", "\t" + id + "\t0\t"});
    return edits;
}

TEST_F(DamagedSamples, AreRefusedNamingTheSampleAndLine) {
    const std::string l2 = "\tL2\t1\t152\t100\t210";
    struct Case {
        const char* what;
        const char* example;
        std::vector<Edit> edits;
        int error;
        // What the console adds to the message; "@" stands for the line of
        // the edited project file on which at stands.
        std::string named;
        std::string at;
        std::string logged;  // a line of the log before the ERROR, "@" as above
    };
    const Case cases[] = {
        // A sample whose every count is 0 is named with the line that
        // names it, haplotypic (refused as its sequences are read) or
        // genotypic.
        {"a haplotypic sample whose every count is 0",
         "dna_haplist",
         {{"\t\t\th1\t5\n", "\t\t\th1\t0\n"}, {"\t\t\th2\t3\n", "\t\t\th2\t0\n"}},
         kMsgNoData,
         " (file \"dna_haplist.vxp\", sample \"Pop 1\", line @: holds no gene copy)",
         "SampleName=\"Pop 1\"",
         "\tSample \"Pop 1\" named on line @ holds no gene copy. Aborting reading project.\n"},
        // An external data file that cannot be opened leaves its sample
        // without data: the console names the file as the project does.
        {"a sample whose external data file cannot be opened",
         "dna_haplist",
         {{"SampleData={\n\t\t\th1\t5\n\t\t\th2\t3\n\t\t}", "SampleData= EXTERN \"none.txt\""}},
         kMsgNoData,
         " (file \"dna_haplist.vxp\", sample \"Pop 1\", line @: holds no gene copy: its data file "
         "\"none.txt\" cannot be opened (see the log))",
         "SampleName=\"Pop 1\"",
         "\tWarning: External file \"none.txt\" listed on line "},
        {"a genotypic sample whose every count is 0", "standard_genotypic",
         counts_zero({"g1", "g2", "g3", "g4"}), kMsgNoData,
         " (file \"standard_genotypic.vxp\", sample \"Farm 2\", line @: holds no gene copy)",
         "SampleName=\"Farm 2\"",
         "\tSample \"Farm 2\" named on line @ holds no gene copy. Aborting reading project.\n"},
        {"an unphased sample whose every count is 0", "microsat_unphased",
         counts_zero({"H1", "H2", "H3", "H4", "H5"}), kMsgNoData,
         " (file \"microsat_unphased.vxp\", sample \"Highland\", line @: holds no gene copy)",
         "SampleName=\"Highland\"",
         "\tSample \"Highland\" named on line @ holds no gene copy. Aborting reading project.\n"},
        {"the last individual of a sample without its second line",
         "microsat_unphased",
         {{"\tL5\t1\t154\t98\t212\n\t\t\t\t\t154\t100\t210\n", "\tL5\t1\t154\t98\t212\n"}},
         kMsgNoSecondGamete,
         " (file \"microsat_unphased.vxp\", sample \"Lowland\", individual \"L5\" on line @)",
         "\tL5\t1",
         ""},
        {"a microsatellite allele that is no number",
         "microsat_unphased",
         {{l2, "\tL2\t1\t152\tabc\t210"}},
         kMsgInvalidMICROSATData,
         " (file \"microsat_unphased.vxp\", sample \"Lowland\", individual \"L2\", locus 2, "
         "line @: \"abc\")",
         "\tL2\t1",
         ""},
        // Past the int range: clamped to 2147483647 (R_1 4 became 7.15828e+08).
        {"a microsatellite allele of 2^31",
         "microsat_unphased",
         {{l2, "\tL2\t1\t2147483648\t100\t210"}},
         kMsgInvalidMICROSATData,
         " (file \"microsat_unphased.vxp\", sample \"Lowland\", individual \"L2\", locus 1, line "
         "@: \"2147483648\")",
         "\tL2\t1",
         ""},
        {"a microsatellite allele of eleven digits",
         "microsat_unphased",
         {{l2, "\tL2\t1\t99999999999\t100\t210"}},
         kMsgInvalidMICROSATData,
         " (file \"microsat_unphased.vxp\", sample \"Lowland\", individual \"L2\", locus 1, line "
         "@: \"99999999999\")",
         "\tL2\t1",
         ""},
        {"microsatellites without a locus separator",
         "microsat_unphased",
         {{"LocusSeparator=WHITESPACE", "LocusSeparator=NONE"}},
         kMsgMicrosatWithoutSeparator,
         " (file \"microsat_unphased.vxp\", sample \"Lowland\", line @: LocusSeparator=NONE "
         "reads each digit as a locus; give WHITESPACE, TAB or a character)",
         "\t\tSampleData={\n\t\t\tL1",
         ""},
    };
    const std::string before = "a line of an earlier run\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = damage(c.example, c.edits);
        std::string named = c.named, logged = c.logged;
        if (!c.at.empty())
            named.replace(named.find('@'), 1, std::to_string(test_support::line_of(text, c.at)));
        if (logged.find('@') != std::string::npos)
            logged.replace(logged.find('@'), 1, std::to_string(test_support::line_of(text, c.at)));
        put("out.txt", before);
        EXPECT_EQ(run(std::string(c.example) + ".vxp out.txt 1 0"), 1) << err;
        EXPECT_EQ(err.rfind("pellistrad: the project could not be analysed: " +
                                std::string(E.messages[c.error].str) + named + "; see the log",
                            0),
                  0u)
            << err;
        EXPECT_EQ(get("out.txt"), before);
        const std::string log = get(std::string(c.example) + ".res/Morvelon_log.txt");
        EXPECT_NE(log.find(std::string("] from function ")), std::string::npos);
        EXPECT_NE(log.find(std::string(" : ") + E.messages[c.error].str + "\n"), std::string::npos)
            << log;
        if (!logged.empty()) {
            EXPECT_NE(log.find(logged), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("Successful run"), std::string::npos) << log;
    }
}

// Lines without data between the two gamete lines of an individual are
// skipped, as everywhere in a block: the run gives the intact line, whether
// Lowland's block stands in the project or in a file named after EXTERN, and
// later messages name the lines of the file as written.
TEST_F(DamagedSamples, LinesWithoutDataBetweenGametesAreSkipped) {
    test_support::copy_example("microsat_unphased", dir.path());
    ASSERT_EQ(run("microsat_unphased.vxp out.txt 0 1"), 0) << err;
    const std::string intact = get("out.txt");
    const std::string project = get("microsat_unphased.vxp");
    // Lowland's data lines, L1 to the last before its closing brace.
    const std::string open = "\t\tSampleData={\n";
    const size_t begin = project.find(open) + open.size();
    const size_t end = project.find("\t\t}\n", begin);
    const std::string lowland = project.substr(begin, end - begin);
    const std::string external = project.substr(0, begin - open.size()) +
                                 "\t\tSampleData=EXTERN \"lowland.txt\"\n" +
                                 project.substr(end + 4);

    const struct {
        const char* what;
        std::string between;
    } forms[] = {
        {"none", ""},  // the two forms of the intact project
        {"an empty line", "\n"},
        {"a comment", "\t\t\t# the other gamete\n"},
        {"blanks and tabs", " \t \n"},
        {"a CR alone", "\r\n"},
        {"several", "\n\t# one\n\t\n"},
    };
    // The text with f.between after the first line of every individual.
    auto spaced = [](std::string text, const std::string& between) {
        for (const char* id : {"L1", "L2", "L3", "L4", "L5", "H1", "H2", "H3", "H4", "H5"}) {
            const size_t at = text.find(std::string("\t") + id + "\t1\t");
            if (at != std::string::npos) text.insert(text.find('\n', at) + 1, between);
        }
        return text;
    };
    for (const bool inExtern : {false, true})
        for (const auto& f : forms) {
            SCOPED_TRACE(std::string(f.what) + (inExtern ? ", Lowland in lowland.txt" : ""));
            const std::string file = inExtern ? "lowland.txt" : "microsat_unphased.vxp";
            const std::string text = spaced(inExtern ? lowland : project, f.between);
            put("microsat_unphased.vxp", inExtern ? spaced(external, f.between) : text);
            if (inExtern) put("lowland.txt", text);
            ASSERT_EQ(run("microsat_unphased.vxp out.txt 0 1"), 0) << err;
            EXPECT_EQ(err, "");
            EXPECT_EQ(get("out.txt"), intact);

            // L5's second gamete damaged: refused on its line, counted past
            // the lines skipped.
            const std::string l5 = "\t154\t100\t210\n";
            std::string bad = text;
            bad.replace(bad.find(l5), l5.size(), "\t154\t100\tabc\n");
            put(file, bad);
            EXPECT_EQ(run("microsat_unphased.vxp out.txt 0 1"), 1);
            EXPECT_NE(err.find("(file \"" + file +
                               "\", sample \"Lowland\", individual \"L5\", "
                               "locus 3, line " +
                               std::to_string(test_support::line_of(bad, "\t154\t100\tabc")) +
                               ": \"abc\")"),
                      std::string::npos)
                << err;
        }
}

// An individual of count 0 holds no gene copy: Farm 2 without g1 as read is
// g2, g3 and g4, six haplotypes AABC, BABD, BBAD, BABC, BABD, AABD: five
// kinds, BABD twice; H = 6/5 (1 - (4 x 1 + 2 x 2) / 36).
TEST_F(DamagedSamples, IndividualOfCountZeroAddsNothing) {
    damage("standard_genotypic", counts_zero({"g1"}));
    ASSERT_EQ(run("standard_genotypic.vxp out.txt 0 1"), 0) << err;
    // Three individuals of the four its SampleSize gives: told.
    EXPECT_EQ(err,
              "pellistrad: sample \"Farm 2\" has counts summing to 3 individuals while its "
              "SampleSize is 4: the values are those of a sample of 3 individuals\n");
    EXPECT_DOUBLE_EQ(column("K_2"), 5);
    EXPECT_NEAR(column("H_2"), 6.0 / 5 * (1 - 8.0 / 36), 1e-6);
}

// An identifier written again in its sample is the same haplotype, with or
// without its content: Sample 1 of examples/basic with h2 of count 2 holds
// h1, h2 and h3 twice each, K = 3 and H = 6/5 (1 - 3 x (2/6)^2) = 0.8,
// however h2's copies are written.
TEST_F(DamagedSamples, RepeatedIdentifierIsOneHaplotype) {
    const std::string h2 = "\t\t\th2\t1\tA A A\n";
    const std::string h3 = "\t\t\th3\t2\tB B A\n";
    const Edit forms[] = {
        {h2, "\t\t\th2\t2\tA A A\n"},
        {h2, h2 + h2},
        {h2, h2 + "\t\t\th2\t1\n"},  // the second without its content
        {h3, h3 + "\t\t\th2\t1\n"},  // after another haplotype
    };
    for (const Edit& form : forms) {
        damage("basic", {{"SampleSize=5", "SampleSize=6"}, form}, "example");
        ASSERT_EQ(run("example.vxp out.txt 0 1"), 0) << form.to << "\n" << err;
        EXPECT_EQ(err, "") << form.to;
        EXPECT_DOUBLE_EQ(column("K_1"), 3) << form.to;
        EXPECT_NEAR(column("H_1"), 6.0 / 5 * (1 - 3.0 / 9), 1e-6) << form.to;
        EXPECT_DOUBLE_EQ(column("K_2"), 2) << form.to;
    }
}

// Size 0 is a size: kept in the values, and told once however often it is
// met, as it is often meant for missing data. Locus 2 of Lowland then holds
// 98, 100, 102 and 0 (L2's 100 becomes 0), of Highland 102, 104 and 0;
// ranges at loci 1 and 3 stay 4.
TEST_F(DamagedSamples, SizeZeroIsKeptAndTold) {
    const std::string text =
        damage("microsat_unphased", {{"\tL2\t1\t152\t100\t", "\tL2\t1\t152\t0\t"},
                                     {"\tH4\t1\t156\t100\t", "\tH4\t1\t156\t0\t"}});
    ASSERT_EQ(run("microsat_unphased.vxp out.txt 0 1"), 0) << err;
    EXPECT_EQ(err,
              "pellistrad: a microsatellite allele of size 0 was read (first in sample "
              "\"Lowland\", line " +
                  std::to_string(test_support::line_of(text, "\tL2\t1")) +
                  ") and counted as a size; where 0 stands for missing data, declare it in "
                  "the profile with MissingData='0'\n");
    EXPECT_NEAR(column("K_1"), (3 + 4 + 3) / 3.0, 1e-5);
    EXPECT_NEAR(column("R_1"), (4 + 102 + 4) / 3.0, 1e-4);
    EXPECT_NEAR(column("R_2"), (4 + 104 + 4) / 3.0, 1e-4);
}

}  // namespace
