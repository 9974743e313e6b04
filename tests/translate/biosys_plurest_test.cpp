// Readers of BIOSYS files and Plurest file sets, on small hand-written files.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "../support/test_support.h"
#include "translate/imp_exp.h"

namespace {

using test_support::LogCapture;

// Writes text to a scratch file, points a fresh imp_exp at it and at a string stream, and returns
// the reader's own result: 1 for success, 0 for a refusal. out is filled in both cases, so a
// failed check can show what had been written by then.
int read_biosys(const std::string& text, std::string& out) {
    test_support::ScratchDir dir("biosys");
    const std::string path = dir.file("input.bio");
    test_support::write_file(path, text);
    imp_exp t;
    std::ostringstream os;
    t.infile = path;
    t.ostr = &os;
    const int ok = t.read_biosys();
    out = os.str();
    return ok;
}

// The part of the project text from its samples on.
std::string samples_of(const std::string& out) {
    // The 14 is the length of the heading searched for: a tab, a blank, the 11 characters of
    // [[Samples]] and the line break. Without the heading the result is empty, so the caller's
    // comparison fails instead of substr throwing.
    const std::size_t at = out.find("\t [[Samples]]\n");
    return at == std::string::npos ? std::string() : out.substr(at + 14);
}

// In the line of "ind two" the name takes 7 characters, 3 blanks follow, and each locus then takes
// 5. Its last field is a blank, " 2" and "02", hence the alleles 2 and 02. The line of x1 ends
// after the first allele of locus 2, so that locus is half known (01 and ?) and locus 3 is ? on
// both lines. South's lines end in \r\n, and no \r may reach a name or an allele.
TEST(BiosysReader, IndividualsByColumns) {
    // Name width 7, three blanks, then per locus a blank and two alleles of
    // two characters; a blank half of a field is dropped.
    const std::string bio =
        "Two samples\n"
        "NOTU=2, NLOC=3, NALL=9, CRT;\n"
        "(3(1X,A7))\n"
        "LOC1 LOC2 LOC3\n"
        "STEP DATA:\n"
        "DATYP=1,ALPHA\n"
        "(A7,3X,3(1X,A2,A2))\n"
        "North\n"
        "ind_one    0102 0102 0102\n"
        "ind two    0101 0303  202\n"
        "NEXT\n"
        "South\r\n"
        "x1         0202 01\r\n"
        "NEXT\n"
        "END;\n";
    LogCapture log;
    std::string out;
    // Stops the test on a refusal: the comparisons of out below would only bury the logged reason.
    ASSERT_EQ(read_biosys(bio, out), 1) << log.text();
    EXPECT_NE(
        out.find("[Profile]\n\t Title= \" Two samples \"\n\t NbSamples=2\n\t GenotypicData=1\n"),
        std::string::npos)
        << out;
    // The format is reported as the reader parsed it. Lines of a record are numbered from 0 there,
    // while "Number of lines" is a count. The group's 3 loci equal NLOC=3, which earns the
    // "compatible" remark.
    EXPECT_NE(
        out.find(
            "#LOC1 LOC2 LOC3\n#STEP DATA:\n#\n#\n#Number of lines=1\n"
            "#Name field has length 7 followed by 3 blanks\n#There are 3 loci, \n"
            "#\tformat of line number 0 : 3 loci, (1X, A2, A2)\n"
            "#The given number of loci is compatible with the actual number of loci\n\n\n[Data]\n"),
        std::string::npos)
        << out;
    // A short line leaves its last loci missing, a blank in a name becomes _.
    EXPECT_EQ(samples_of(out),
              "\t\t SampleName=\"North\"\n"
              "\t\t SampleSize= 100  #Wrong on purpose,  but it does not matter here \n"
              "\t\t SampleData={\n"
              "ind_one 1 01 01 01 \n\t\t 02 02 02 \n"
              "ind_two 1 01 03 2 \n\t\t 01 03 02 \n"
              "}\n"
              "\t\t SampleName=\"South\"\n"
              "\t\t SampleSize= 100  #Wrong on purpose,  but it does not matter here \n"
              "\t\t SampleData={\n"
              "x1 1 02 01 ? \n\t\t 02 ? ? \n"
              "}\n");
}

// Each data line is one locus, whose classes are expanded into individuals in the order they
// stand. Locus 1 gives 2 + 1 + 0 = 3 individuals, hence SampleSize=3. Locus 2 gives one 01/01 and
// two 02/02, so ind2 is 01/01 at the first locus and 02/02 at the second: position alone pairs the
// loci, not anything in the file.
TEST(BiosysReader, GenotypeClassCounts) {
    // Locus 1: two 01/01, one 01/02, no 02/02; locus 2 fills them in order.
    const std::string bio =
        "Classes\n"
        "NOTU=1, NLOC=3\n"
        "STEP DATA\n"
        "DATYP=2\n"
        "(2X,1(1X,A2,A2,1X,I3))\n"
        "Pop\n"
        "   0101   2 0102   1 0202   0\n"
        "   0101   1 0202   2\n"
        "   0303   1\n";
    LogCapture log;
    std::string out;
    ASSERT_EQ(read_biosys(bio, out), 1) << log.text();
    // The group's repeat count is 1 while NLOC is 3. The mismatch is only remarked on in the
    // project text; the reader still returns 1 and reads three loci.
    EXPECT_NE(out.find("#\tformat of line number 0 : 1 loci, (1X, A2, A2, 1X, I3)\n#!!!!Nb of Loci "
                       "is not compatible!!!\n"),
              std::string::npos)
        << out;
    // The third locus names one individual only: the others miss it.
    EXPECT_EQ(samples_of(out),
              "\t\t SampleName=\"Pop\"\n\t\t SampleSize=3\n\t\t SampleData={\n"
              "ind1   1   01 01 03\n             01 01 03\n"
              "ind2   1   01 02 ?\n             01 02 ?\n"
              "ind3   1   01 02 ?\n             02 02 ?\n"
              "}\n\n");
}

TEST(BiosysReader, FrequenciesReadWithTheirDecimals) {
    // One class of 01/01 with the frequency field, the rest 02/02; the
    // count is frequency x sample size.
    const struct {
        // A Fortran field: its width, then how many digits count as decimals when the text has no
        // point of its own.
        const char* format;
        // As wide as the format says, blanks included, since fields are cut by column.
        const char* field;
        int size;
        // Individuals of class 01/01. The product must be rounded: cutting 0.29 x 100 to an
        // integer would give 28.
        int expected;
    } cases[] = {
        {"F3.3", "250", 40, 10},   // 0.250
        {"F3.3", " 25", 40, 1},    // 0.025
        {"F4.2", "0.25", 40, 10},  // the point given wins over d
        {"F2.2", "29", 100, 29},   // 0.29 x 100 is 28.999... in binary
        {"F3.1", "  1", 30, 3},    // 0.1
        {"F3", "  1", 5, 5},       // no decimals: 1
    };
    for (const auto& c : cases) {
        // "SIZE" and its four blanks make eight characters, so the number starts at the ninth,
        // where the reader expects it. In the class line three blanks cover 2X and 1X, 0101 holds
        // the two alleles, and one more blank is the 1X before the frequency.
        const std::string bio =
            std::string("F\nNOTU=1, NLOC=1\nSTEP DATA\nDATYP=3\n(2X,1(1X,A2,A2,1X,") + c.format +
            "))\nPop\nSIZE    " + std::to_string(c.size) + "\n   0101 " + c.field + "\n";
        LogCapture log;
        std::string out;
        ASSERT_EQ(read_biosys(bio, out), 1) << c.format << " " << c.field << log.text();
        const std::string body = samples_of(out);
        EXPECT_NE(body.find("SampleSize=" + std::to_string(c.size) + "\n"), std::string::npos)
            << body;
        // Counts the 01/01 individuals by their first line, which with a single locus ends right
        // after the allele. An individual's second line has blanks where the copy number stood, so
        // it does not match, and a 02/02 individual ends in 02.
        std::size_t n = 0;
        for (std::size_t at = body.find("   1   01\n"); at != std::string::npos;
             at = body.find("   1   01\n", at + 1))
            ++n;
        EXPECT_EQ(n, static_cast<std::size_t>(c.expected)) << c.format << " '" << c.field << "'";
    }
}

// Each text must make the reader return 0 and log its reason. Some of the numbers: F3.1 reads 999
// as 99.9, far above 1; in the later-locus case the first locus holds 1 individual and the second
// asks for 2.
TEST(BiosysReader, MalformedFilesAreRefused) {
    // Announces one sample and two loci and stops before the DATYP line, which each case using it
    // adds. Cases that need another header spell out the whole file.
    const std::string head = "T\nNOTU=1, NLOC=2\nSTEP DATA\n";
    const struct {
        const char* what;
        // Not a const char* like its neighbours: head + literal is a temporary, and a pointer into
        // it would dangle.
        std::string text;
        const char* logged;
    } cases[] = {
        {"empty file", "", "ends before its title"},
        {"no NOTU", "T\nNLOC=2\nSTEP DATA\nDATYP=1\n(A2,0X,2(0X,A1,A1))\n", "NOTU must give"},
        {"no STEP DATA", "T\nNOTU=1, NLOC=2\nloci\n", "ends before its \"STEP DATA\" line"},
        {"unknown kind", head + "DATYP=4\n", "DATYP must be 1, 2 or 3"},
        {"ten record lines",
         head + "DATYP=1\n(A2,0X,1(0X,A1,A1)/1(0X,A1,A1)/1(0X,A1,A1)/1(0X,A1,A1)/1(0X,A1,A1)/"
                "1(0X,A1,A1)/1(0X,A1,A1)/1(0X,A1,A1)/1(0X,A1,A1)/1(0X,A1,A1))\n",
         "more than 9 lines"},
        {"no name field", head + "DATYP=1\n(3X,2(1X,A1,A1))\n",
         "does not begin with the name field"},
        {"class without 1X", head + "DATYP=2\n(0X,1(0X,A1,A1,I2))\n", "malformed locus group"},
        {"samples missing",
         "T\nNOTU=2, NLOC=1\nSTEP DATA\nDATYP=1\n(A2,0X,1(0X,A1,A1))\nP\nx 12\nNEXT\n",
         "ends before its 2 samples"},
        {"count not a number", head + "DATYP=2\n(0X,1(0X,A1,A1,1X,I2))\nP\n11 x1\n",
         "is not a count"},
        {"later locus too large", head + "DATYP=2\n(0X,1(0X,A1,A1,1X,I2))\nP\n11  1\n22  2\n",
         "more individuals than the first locus"},
        {"frequency above 1", head + "DATYP=3\n(0X,1(0X,A1,A1,1X,F3.1))\nP\nN=      10\n11 999\n",
         "is not one from 0 to 1"},
        {"sample size not a count", head + "DATYP=3\n(0X,1(0X,A1,A1,1X,F3.1))\nP\nSIZE    x\n",
         "the sample size (from the ninth character) is not a count"},
        {"record cut short",
         "T\nNOTU=1, NLOC=2\nSTEP DATA\nDATYP=1\n(A2,0X,1(0X,A1,A1)/1(0X,A1,A1))\nP\nx 12\n",
         "ends before the last line of an individual's record"},
        {"second locus missing", head + "DATYP=2\n(0X,1(0X,A1,A1,1X,I2))\nP\n11  1\n",
         "ends before the genotype classes of a sample"},
        // 1000001 individuals in one class, one more than a sample may hold.
        {"class too large", head + "DATYP=2\n(0X,1(0X,A1,A1,1X,I7))\nP\n11 1000001\n",
         "a sample of more than 1000000 individuals"},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so that a message of an earlier one cannot satisfy the
        // checks.
        LogCapture log;
        std::string out;
        EXPECT_EQ(read_biosys(c.text, out), 0) << c.what;
        EXPECT_TRUE(log.has(c.logged)) << c.what << "\n" << log.text();
        EXPECT_TRUE(log.has("#[ERROR")) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Plurest

class PlurestReader : public ::testing::Test {
protected:
    void put(const std::string& name, const std::string& text) {
        test_support::write_file(dir.file(name), text);
    }
    // The main file and the matrix are named in full; population files are
    // found in the program directory.
    int read(const std::string& prefix, std::string& out) {
        // A population file is named by prefix, sample name and ".pop": prefix "p_" and sample A
        // lead to p_A.pop.
        imp_exp t;
        std::ostringstream os;
        t.infile = dir.file("main.plu");
        t.matrix_file = dir.file("dist.dis");
        t.pop_prefix = prefix;
        t.progdir = dir.path() + "/";
        t.ostr = &os;
        const int ok = t.read_plurest();
        out = os.str();
        return ok;
    }
    // GoogleTest builds a new fixture for each test, so dir is constructed anew each time. Within
    // one test the files stay until they are removed or written again.
    test_support::ScratchDir dir{"plurest_read"};
};

// The 2 announces the groups, and the whole first line, less its quotes, becomes the title. The
// group lines are split at blanks and tabs: 3 + 2 names give NbSamples=5.
TEST_F(PlurestReader, GroupsSamplesAndMatrix) {
    // The last group line has no line break; the matrix labels a trailing blank.
    put("main.plu", "2 My \"data\" set\nA B\tC\nD E");
    // Three labels give MatrixSize=3. The values are not copied: the project text names this file
    // as EXTERN.
    put("dist.dis", "h1 h2 h3 \n0\n1 0\n2 1 0\n");
    for (const char* x : {"A", "B", "C", "D"}) put(std::string("p_") + x + ".pop", "2\nh1 2\n");
    // The leading 12 is the sample size, here 7 + 5. Pop1 survives only in the # line; the sample
    // is called p_E, after the prefix and the name in main.plu.
    put("p_E.pop", "12 Pop1\nh2 7\nh3 5\n");
    LogCapture log;
    std::string out;
    ASSERT_EQ(read("p_", out), 1) << log.text();
    const std::string sample = "\t\t SampleSize=2\n\t\t SampleData={\nh1 2\n}\n\n";
    const std::string expected =
        "[Profile]\n\t Title=\"2 My data set\"\n\t NbSamples=5\n\t GenotypicData=0\n\t "
        "DataType=FREQUENCY\n"
        "\t LocusSeparator=NONE\n\n\n[Data]\n"
        "\n\t\t[[DistanceMatrix]] \n\t\t     MatrixName=\"Generic Distmat\"\n\t\t     "
        "MatrixSize=3\n"
        "\t\t     LabelPosition=LINE \n\t\t     MatrixData=EXTERN \"" +
        dir.file("dist.dis") +
        "\"\n"
        "\n\t [[Samples]]\n"
        "# 2\n\t\t SampleName=\"p_A\"\n" +
        sample + "# 2\n\t\t SampleName=\"p_B\"\n" + sample + "# 2\n\t\t SampleName=\"p_C\"\n" +
        sample + "# 2\n\t\t SampleName=\"p_D\"\n" + sample +
        "# 12 Pop1\n\t\t SampleName=\"p_E\"\n\t\t SampleSize=12\n\t\t SampleData={\nh2 7\nh3 "
        "5\n}\n\n"
        "     [[Structure]]\n     \tStructureName=\"Generic structure\"\n     \tNbGroups=2\n"
        "     \tIndividualLevel=0\n"
        "\t\tGroup={\n\"p_A\"\n\"p_B\"\n\"p_C\"\n}\n"
        "\t\tGroup={\n\"p_D\"\n\"p_E\"\n}\n\n";
    // Comparing the whole text also fixes the order of the blocks: profile, distance matrix,
    // samples, structure.
    EXPECT_EQ(out, expected);
}

TEST_F(PlurestReader, GroupsEndAtAnEmptyLineAndAreCountedAsListed) {
    // The list stops at the empty line, so only A counts. B has no population file, so a reader
    // that went on would refuse the set.
    put("main.plu", "5 title\nA\n\nB\n");
    put("dist.dis", "h1\n0\n");
    put("A.pop", "1\nh1 1\n");
    LogCapture log;
    std::string out;
    ASSERT_EQ(read("", out), 1) << log.text();
    EXPECT_NE(out.find("NbSamples=1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("NbGroups=1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("\"B\""), std::string::npos) << out;
    // A wrong group count is logged but does not refuse the file: read returned 1 above.
    EXPECT_TRUE(log.has("announces 5 groups and lists 1")) << log.text();
}

// In the "no sample" case the line after the title is empty, so the group list ends before A is
// reached, although A.pop exists.
TEST_F(PlurestReader, MissingOrMalformedFilesAreRefused) {
    const struct {
        const char* what;
        const char* main;
        const char* matrix;  // null: no matrix file
        const char* pop;     // null: no population file
        const char* logged;
    } cases[] = {
        {"no matrix file", "1 t\nA\n", nullptr, "1\nh1 1\n",
         "Cannot open the Plurest distance-matrix file"},
        {"matrix without labels", "1 t\nA\n", "\n0\n", "1\nh1 1\n",
         "must hold the haplotypes' labels"},
        {"no sample", "1 t\n\nA\n", "h1\n", "1\nh1 1\n", "names no sample"},
        {"no population file", "1 t\nA\n", "h1\n", nullptr,
         "Cannot open the Plurest population file"},
        {"size not a number", "1 t\nA\n", "h1\n", "Pop1 12\nh1 1\n",
         "must begin with the sample size"},
    };
    for (const auto& c : cases) {
        // The turns of the loop share one directory, so a file of the previous case would hide
        // that this one has none. Removing a file that does not exist is no error, which the first
        // turn relies on.
        std::filesystem::remove(dir.file("dist.dis"));
        std::filesystem::remove(dir.file("A.pop"));
        put("main.plu", c.main);
        // The null check must come first: put takes a std::string, which may not be built from a
        // null pointer.
        if (c.matrix) put("dist.dis", c.matrix);
        if (c.pop) put("A.pop", c.pop);
        LogCapture log;
        std::string out;
        EXPECT_EQ(read("", out), 0) << c.what;
        EXPECT_TRUE(log.has(c.logged)) << c.what << "\n" << log.text();
        EXPECT_TRUE(log.has("#[ERROR")) << c.what;
    }
    LogCapture log;
    // read() names main.plu in the scratch directory, so a missing main file under another path
    // needs its own imp_exp.
    imp_exp t;
    std::ostringstream os;
    t.infile = "/nonexistent/main.plu";
    t.ostr = &os;
    EXPECT_EQ(t.read_plurest(), 0);
    EXPECT_TRUE(log.has("Cannot open the Plurest file")) << log.text();
}

}  // namespace
