// Damaged forms of the shipped examples: a refusal names on the console the
// file, the sample, section or matrix and the line where the damage was
// found; a size the reading adjusts is told, naming the sample.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../support/example_inputs.h"
#include "../support/program_run.h"
#include "../support/test_support.h"

namespace {

using Edit = test_support::TextEdit;

class RefusalsSayWhere : public test_support::ProgramRun {
protected:
    RefusalsSayWhere() : ProgramRun("refusals_say_where") {}

    // Copies examples/<example> into the folder with file edited; returns
    // the file's text.
    std::string damage(const std::string& example, const std::string& file,
                       const std::vector<Edit>& edits) {
        test_support::copy_example(example, dir.path());
        std::string text = test_support::edited(get(file), edits);
        put(file, text);
        return text;
    }

    // The value of a column of the table's only line; NaN when absent.
    double column(const std::string& name) {
        std::istringstream table(get("out.txt"));
        std::string header, values;
        std::getline(table, header);
        std::getline(table, values);
        std::istringstream h(header), v(values);
        std::string key, value;
        while (std::getline(h, key, '\t') && std::getline(v, value, '\t'))
            if (key == name) return std::stod(value);
        ADD_FAILURE() << "no column " << name << " in\n" << header;
        return 0.0 / 0.0;
    }
};

TEST_F(RefusalsSayWhere, RefusalsNameTheFileAndWhereInIt) {
    struct Case {
        const char* what;
        const char* example;
        const char* file;  // the file edited
        std::vector<Edit> edits;
        // Standard error after "the project could not be analysed: "; "@"
        // stands for the line of the edited file on which at begins.
        std::string said;
        std::string at;
        const char* project = nullptr;  // when another file than the one edited
    };
    const std::string sample2 = "\t\tSampleData= {\n\t\t\th1\t1\tA B A\n";
    const Case cases[] = {
        // Read on, the block would have been taken for the first sample's.
        {"a block without its sample's name",
         "basic",
         "example.vxp",
         {{"\t\tSampleName=\"Sample 2\"\n", ""}},
         "unable to read sample data (file \"example.vxp\", line @: a \"SampleData\" block "
         "without its \"SampleName\")",
         sample2},
        {"a count that is no number",
         "basic",
         "example.vxp",
         {{"\th3\t2\t", "\th3\tabc\t"}},
         "unable to read haplotype frequency (file \"example.vxp\", sample \"Sample 1\", line @)",
         "\th3\tabc"},
        // 2^29 - 1 = 536870911 gene copies at most: 5 + 536870907 is one more,
        // refused at the line that goes past (it hung, or ran out of memory).
        {"a sample of more gene copies than a run holds",
         "dna_haplist",
         "dna_haplist.vxp",
         {{"\t\t\th2\t3\n", "\t\t\th2\t536870907\n"}},
         "a sample holds more gene copies than a run holds (536870911) (file \"dna_haplist.vxp\", "
         "sample \"Pop 1\", line @)",
         "\t\t\th2\t536870907"},
        // A tab in an id: "h" of one locus, against h1's sequence of 10.
        {"haplotypes of another number of loci",
         "dna_haplist",
         "dna_haplist.vxp",
         {{"\t\t\th2\t3\n", "\t\t\th\t2\t3\n"}},
         "haplotypes have different number of loci (file \"dna_haplist.vxp\", sample \"Pop 1\", "
         "haplotype \"h\" has 1 loci where \"h1\" has 10)",
         ""},
        // The sample's own words name its line: the file comes once.
        {"a sample named without its block",
         "basic",
         "example.vxp",
         {{"\t\tSampleData= {\n\t\t\th1\t2\tA B A\n\t\t\th2\t1\tA A A\n\t\t\th3\t2\tB B A\n\t\t}\n",
           ""}},
         "a sample is named without its \"SampleData\" block (file \"example.vxp\", sample "
         "\"Sample 1\", line @)",
         "\t\tSampleName=\"Sample 1\""},
        {"a keyword missing",
         "basic",
         "example.vxp",
         {{"\tNbSamples=2\n", ""}},
         "missing required keywords definition in project file (file \"example.vxp\", section "
         "\"[Profile]\": keyword \"NbSamples\" not found)",
         ""},
        // Named as missing, not as a count of matrices that differs from 0.
        {"a Mantel keyword missing",
         "mantel",
         "mantel.vxp",
         {{"\t\tMatrixNumber=3\n", ""}},
         "missing required keywords definition in project file (file \"mantel.vxp\", section "
         "\"[[Mantel]]\": keyword \"MatrixNumber\" not found)",
         ""},
        {"a matrix row one value short",
         "dna_haplist",
         "dna_haplist.vxp",
         {{"\t2 1 3 4 0\n", "\t2 1 3 0\n"}},
         "error while reading distance matrix (file \"dna_haplist.vxp\", matrix \"pairwise "
         "differences\", line @)",
         "\t2 1 3 0\n"},
        {"a group naming no sample",
         "dna_haplist",
         "dna_haplist.vxp",
         {{"Group={\"Pop 3\"}", "Group={\"Pop 9\"}"}},
         "unknown sample name (file \"dna_haplist.vxp\", section \"[[Structure]]\", line @)",
         "\t\tGroup={\"Pop 9\"}"},
        {"a Mantel matrix row with a surplus value",
         "mantel",
         "mantel.vxp",
         {{"\t30 20 0\n", "\t30 20 0 5\n"}},
         "error while reading distance matrix (file \"mantel.vxp\", section \"[[Mantel]]\", line "
         "@: Mantel matrix X1, row 3 holds 4 distances, where 3 are expected in a lower triangle "
         "with its diagonal)",
         "\t30 20 0 5\n"},
        // A refusal that names its own place keeps it, after the file.
        {"a microsatellite allele that is no number",
         "microsat_unphased",
         "microsat_unphased.vxp",
         {{"\tL2\t1\t152\t100\t210", "\tL2\t1\t152\tabc\t210"}},
         "invalid MICROSAT data (file \"microsat_unphased.vxp\", sample \"Lowland\", individual "
         "\"L2\", locus 2, line @: \"abc\")",
         "\tL2\t1"},
        // A section whose heading is lost is not dropped unseen: a heading
        // misspelt is refused where it stands, the first key of one deleted
        // where it is read.
        {"the structure heading misspelt",
         "frequency",
         "frequency.vxp",
         {{"\t[[Structure]]\n", "\t[[Strcuture]]\n"}},
         "invalid keyword in section [Samples] (file \"frequency.vxp\", line @: "
         "\"[[Strcuture]]\" is no heading of a section)",
         "\t[[Strcuture]]"},
        {"the structure heading deleted",
         "frequency",
         "frequency.vxp",
         {{"\t[[Structure]]\n", ""}},
         "ill-defined genetic structure (file \"frequency.vxp\", line @: keyword "
         "\"StructureName\" outside a [[Structure]] section)",
         "\t\tStructureName="},
        {"the structure heading misspelt, microsatellites",
         "microsat_unphased",
         "microsat_unphased.vxp",
         {{"\t[[Structure]]\n", "\t[[Strcuture]]\n"}},
         "invalid keyword in section [Samples] (file \"microsat_unphased.vxp\", line @: "
         "\"[[Strcuture]]\" is no heading of a section)",
         "\t[[Strcuture]]"},
        {"the structure heading and its name deleted",
         "microsat_unphased",
         "microsat_unphased.vxp",
         {{"\t[[Structure]]\n\n\t\tStructureName=\"One group\"\n", ""}},
         "ill-defined genetic structure (file \"microsat_unphased.vxp\", line @: keyword "
         "\"NbGroups\" outside a [[Structure]] section)",
         "\t\tNbGroups="},
        // Before the samples, the profile's reader meets it; the key in any case.
        {"a structure key among the profile's",
         "frequency",
         "frequency.vxp",
         {{"[Data]", "  group = {\"Coast\"}\n[Data]"}},
         "ill-defined genetic structure (file \"frequency.vxp\", line @: keyword \"Group\" "
         "outside a [[Structure]] section)",
         "  group = "},
        {"the Mantel heading deleted",
         "mantel",
         "mantel.vxp",
         {{"\t[[Mantel]]\n", ""}},
         "a key of the [[Mantel]] section found outside it (file \"mantel.vxp\", section "
         "\"[[Structure]]\", line @: keyword \"MatrixSize\" outside a [[Mantel]] section)",
         "\t\tMatrixSize="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = damage(c.example, c.file, c.edits);
        std::string said = c.said;
        if (!c.at.empty())
            said.replace(said.find('@'), 1, std::to_string(test_support::line_of(text, c.at)));
        put("out.txt", "");
        EXPECT_EQ(run(std::string(c.project ? c.project : c.file) + " out.txt 1 0"), 1);
        const std::string stem = c.file;
        EXPECT_EQ(err, "pellistrad: the project could not be analysed: " + said +
                           "; see the log \"" + stem.substr(0, stem.find('.')) +
                           ".res/Morvelon_log.txt\"\n");
        EXPECT_EQ(get("out.txt"), "");
    }
}

// Only a key before '=' places a line in a section: a sample whose name
// holds a section's key, or a key in a comment, reads as before.
TEST_F(RefusalsSayWhere, KeysInNamesAreNoSectionKeys) {
    damage("frequency", "frequency.vxp", {});
    put("out.txt", "");
    ASSERT_EQ(run("frequency.vxp out.txt 1 0"), 0) << err;
    const std::string table = get("out.txt");
    damage("frequency", "frequency.vxp",
           {{"SampleName=\"Coast\"", "SampleName=\"Group = 1\""},
            {"Group={\"Coast\"", "Group={\"Group = 1\""},
            {"\t\tSampleName=\"Plain\"", "\t\t# NbGroups=2 later\n\t\tSampleName=\"Plain\""}});
    put("out.txt", "");
    ASSERT_EQ(run("frequency.vxp out.txt 1 0"), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(get("out.txt"), table);
}

// Sample data kept in a file of their own: the refusal names that file and
// its line, as the user wrote them, and the sample.
TEST_F(RefusalsSayWhere, ExternalSampleDataAreNamedByTheirOwnFile) {
    const std::string text = damage("basic", "example.vxp",
                                    {{"\t\tSampleData= {\n\t\t\th1\t1\tA B A\n\t\t\th4\t3\tB A B\n",
                                      "\t\tSampleData= EXTERN \"second.txt\"\n"}});
    // The closing brace of the block moved stays in the project: cut it.
    std::string project = text;
    const size_t ext = project.find("EXTERN");
    project.erase(project.find("\t\t}\n", ext), 4);
    put("example.vxp", project);
    put("second.txt", "# Sample 2 alone\nh1\t1\tA B A\nh4\tabc\tB A B\n");
    put("out.txt", "");
    EXPECT_EQ(run("example.vxp out.txt 1 0"), 1);
    EXPECT_EQ(err,
              "pellistrad: the project could not be analysed: unable to read haplotype frequency "
              "(file \"second.txt\", sample \"Sample 2\", line 3); see the log "
              "\"example.res/Morvelon_log.txt\"\n");
}

// Data that disagree with the size they declare: the values are those of
// the data as read, and the console says so, naming the sample.
TEST_F(RefusalsSayWhere, AdjustedSizesAreTold) {
    struct Case {
        const char* what;
        const char* example;
        std::vector<Edit> edits;
        const char* column;
        double value;
        std::string told;
    };
    const Case cases[] = {
        // Sample 1 without h2: ABA twice, BBA twice, n = 4:
        // H = 4/3 (1 - (2^2 + 2^2) / 4^2) = 2/3 (0.8 with h2).
        {"a haplotype line deleted",
         "basic",
         {{"\t\t\th2\t1\tA A A\n", ""}},
         "H_1",
         4.0 / 3 * (1 - 8.0 / 16),
         "sample \"Sample 1\" has counts summing to 4 gene copies while its SampleSize is 5: the "
         "values are those of a sample of 4 gene copies"},
        // a3 missing at every site is left out: a1 twice, a2 three times,
        // n = 5: H = 5/4 (1 - (2^2 + 3^2) / 5^2).
        {"a haplotype missing at every site",
         "dna_missing",
         {{"\ta3\t1\tTTAG?AGACA", "\ta3\t1\t??????????"}},
         "H_1",
         5.0 / 4 * (1 - 13.0 / 25),
         "sample \"Site A\" has 1 haplotype missing at every locus, left out: the values are "
         "those of a sample of 5 gene copies"},
        // Individuals missing at every locus are counted by their counts;
        // left out, Lowland is the example's: 10 copies at loci 1 and 2
        // (152 x4, 154 x5, 156; 98 x6, 100 x3, 102), 8 at locus 3 (L4
        // missing: 210 x4, 212 x2, 214 x2); H is the mean of the three.
        {"an individual of count 2 missing at every locus",
         "microsat_unphased",
         {{"\"Lowland\"\n\t\tSampleSize=5", "\"Lowland\"\n\t\tSampleSize=7"},
          {"\t154\t100\t210\n", "\t154\t100\t210\n\t\t\tim\t2\t?\t?\t?\n\t\t\t\t\t?\t?\t?\n"}},
         "H_1",
         (10.0 / 9 * (1 - 42.0 / 100) + 10.0 / 9 * (1 - 46.0 / 100) + 8.0 / 7 * (1 - 24.0 / 64)) /
             3,
         "sample \"Lowland\" has 2 individuals missing at every locus, left out: the values are "
         "those of a sample of 5 individuals"},
        {"one individual missing at every locus, before L1",
         "microsat_unphased",
         {{"\"Lowland\"\n\t\tSampleSize=5", "\"Lowland\"\n\t\tSampleSize=6"},
          {"\t\t\tL1\t1\t", "\t\t\tim\t1\t?\t?\t?\n\t\t\t\t\t?\t?\t?\n\t\t\tL1\t1\t"}},
         "H_1",
         (10.0 / 9 * (1 - 42.0 / 100) + 10.0 / 9 * (1 - 46.0 / 100) + 8.0 / 7 * (1 - 24.0 / 64)) /
             3,
         "sample \"Lowland\" has 1 individual missing at every locus, left out: the values are "
         "those of a sample of 5 individuals"},
        // Coast without C: counts trunc(0.5 x 20 + 0.5) = 10 and
        // trunc(0.25 x 20 + 0.5) = 5, n = 15: H = 15/14 (1 - (100 + 25) / 225).
        {"relative frequencies summing to 0.75",
         "frequency",
         {{"\t\t\tC\t0.25\n\t\t}\n\n\t\tSampleName=\"Plain\"",
           "\t\t}\n\n\t\tSampleName=\"Plain\""}},
         "H_1",
         15.0 / 14 * (1 - 125.0 / 225),
         "sample \"Coast\" has relative frequencies summing to 0.75, not 1: the values are those "
         "of a sample of 15 gene copies, the counts they give of its SampleSize of 20"},
        // Coast of 21: 10.5, 5.25, 5.25 give trunc(x + 0.5) = 11, 5, 5,
        // n = 21: H = 21/20 (1 - (121 + 25 + 25) / 441).
        {"relative frequencies that SampleSize=21 does not hold",
         "frequency",
         {{"\"Coast\"\n\t\tSampleSize=20", "\"Coast\"\n\t\tSampleSize=21"}},
         "H_1",
         21.0 / 20 * (1 - 171.0 / 441),
         "sample \"Coast\" gives relative frequencies that SampleSize=21 does not hold in whole "
         "gene copies: the counts are rounded (0.5 x 21 = 10.5 read as 11)"},
        // Coast of 40: 20, 10, 10 are whole and nothing is told;
        // H = 40/39 (1 - (400 + 100 + 100) / 1600).
        {"relative frequencies that SampleSize=40 holds",
         "frequency",
         {{"\"Coast\"\n\t\tSampleSize=20", "\"Coast\"\n\t\tSampleSize=40"}},
         "H_1",
         40.0 / 39 * (1 - 600.0 / 1600),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file =
            std::string(c.example == std::string("basic") ? "example" : c.example) + ".vxp";
        damage(c.example, file, c.edits);
        put("out.txt", "");
        ASSERT_EQ(run(file + " out.txt 0 1"), 0) << err;
        EXPECT_EQ(err, c.told.empty() ? "" : "pellistrad: " + c.told + "\n");
        EXPECT_NEAR(column(c.column), c.value, 1e-6);
    }
}

// Many samples adjusted give a few lines and one for the others, not a
// line each.
TEST_F(RefusalsSayWhere, ManyAdjustedSamplesAreSummarised) {
    std::string project =
        "[Profile]\nNbSamples=6\nGenotypicData=0\nDataType=STANDARD\nLocusSeparator=WHITESPACE\n"
        "[Data]\n[[Samples]]\n";
    for (int s = 1; s <= 6; ++s)
        project += "SampleName=\"S" + std::to_string(s) +
                   "\"\nSampleSize=9\nSampleData={\nh1 2 A B\nh2 1 B B\n}\n";
    test_support::copy_example("basic", dir.path());
    put("example.vxp", project);
    put("out.txt", "");
    ASSERT_EQ(run("example.vxp out.txt 1 0"), 0) << err;
    std::string told;
    for (int s = 1; s <= 3; ++s)
        told += "pellistrad: sample \"S" + std::to_string(s) +
                "\" has counts summing to 3 gene copies while its SampleSize is 9: the values "
                "are those of a sample of 3 gene copies\n";
    EXPECT_EQ(err, told +
                       "pellistrad: 3 more samples have counts that do not sum to their "
                       "SampleSize (see the log)\n");
}

}  // namespace
