// The data block readers and the writer of one sample.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/sample_entries.h"
#include "../support/test_support.h"
#include "core/messages.h"
#include "population/popbase.h"

using test_support::LogCapture;

namespace {

using test_support::use_profile;

// Identifier and count of each entry in sample order. Comparing two of these with == also compares
// the order, so an entry that moves fails a test even if the counts are right.
typedef std::vector<std::pair<std::string, int>> Entries;

Entries entries_of(const Population& p) {
    Entries v;
    for (int i = 0; i < p.haplotypeEntries.count; ++i)
        v.emplace_back(p.haplotypeEntries.data[i]->hapl->id.str, p.haplotypeEntries.data[i]->count);
    return v;
}

// Returns a pointer into the list, not a copy, or null if no definition has this identifier. The
// callers below dereference the result at once, so they ask for identifiers that the block has
// just defined.
HaploDef* def_of(Haplo_DB& db, const char* id) {
    for (int i = 0; i < db.haplotypes.count; ++i)
        if (std::string(db.haplotypes.data[i]->id.str) == id) return db.haplotypes.data[i];
    return nullptr;
}

}  // namespace

// Blocks that read: the entries, the size and the reports they give.
TEST(PopulationReader, HaplotypicBlocks) {
    // One block with the state expected after a successful read. The declared size is set before
    // reading: it is the multiplier for relative frequencies, and for absolute counts it is
    // compared with their sum. The size field is what sampleSize must hold afterwards, the sum of
    // the counts kept.
    struct Case {
        const char* name;
        TDataType type;
        char sep;
        int frequency;  // 0 absolute, 1 relative
        double declared;
        bool external;
        const char* block;
        Entries entries;
        double size;
        const char* warning_kind;  // reported kind and index, or null
        int warning;
    };
    // A brace ends the block even behind data on the same line, so h2 in "brace after data" is not
    // read. A count of 0 defines the haplotype without making an entry. The end of the text may
    // stand in for the brace where the data are external; the same ending inside a project is a
    // failure, as tested further down.
    const Case cases[] = {
        {"two lines",
         DNA,
         0,
         0,
         3,
         false,
         "h1 2 ACGT\n  h2\t1\tACGA # comment\n}\n",
         {{"h1", 2}, {"h2", 1}},
         3,
         nullptr,
         0},
        {"count 0 only defines",
         DNA,
         0,
         0,
         2,
         false,
         "h1 0 ACGT\nh2 2 ACGA\n}\n",
         {{"h2", 2}},
         2,
         nullptr,
         0},
        {"brace first", DNA, 0, 0, 5, false, "}\nh1 1 A\n", {}, 0, "WARNING", 141},
        {"brace after data",
         DNA,
         0,
         0,
         3,
         false,
         "h1 3 AC }\nh2 1 GG\n",
         {{"h1", 3}},
         3,
         nullptr,
         0},
        {"external without brace", DNA, 0, 0, 4, true, "h1 4 AC", {{"h1", 4}}, 4, nullptr, 0},
        // An identifier is one haplotype: its lines add to one entry, at
        // the place of its first line.
        {"listed again, same content",
         DNA,
         0,
         0,
         3,
         false,
         "h1 1 ACG\nh1 2 ACG\n}\n",
         {{"h1", 3}},
         3,
         "WARNING",
         146},
        {"listed again without content",
         DNA,
         0,
         0,
         3,
         false,
         "h1 1 ACG\nh1 2\n}\n",
         {{"h1", 3}},
         3,
         nullptr,
         0},
        {"listed again after another",
         DNA,
         0,
         0,
         6,
         false,
         "h1 1 ACG\nh2 2 ACC\nh1 0\nh1 3\n}\n",
         {{"h1", 4}, {"h2", 2}},
         6,
         nullptr,
         0},
        // 8 x 0.25 = 2 copies twice: h1 4; 8 x 0.5 = 4: h2 4.
        {"listed again, relative",
         FREQUENCY,
         0,
         1,
         8,
         false,
         "h1 0.25\nh2 0.5\nh1 0.25\n}\n",
         {{"h1", 4}, {"h2", 4}},
         8,
         nullptr,
         0},
        // 10 x 0.25 + 0.5 = 3; 10 x 0.24 + 0.5 = 2.9 -> 2; 10 x 0.51 + 0.5 = 5.6 -> 5.
        {"relative",
         DNA,
         0,
         1,
         10,
         false,
         "h1 0.25 A\nh2 0.24 C\nh3 0.51 G\n}\n",
         {{"h1", 3}, {"h2", 2}, {"h3", 5}},
         10,
         "WARNING",
         kMsgRelativeCountsRounded},  // 2.5, 2.4 and 5.1 are not whole: the rounding is logged
        // 0.5 + 0.3 = 0.8 is off 1 by more than 0.001.
        {"relative not summing to 1",
         DNA,
         0,
         1,
         10,
         false,
         "h1 0.5 A\nh2 0.3 C\n}\n",
         {{"h1", 5}, {"h2", 3}},
         8,
         "WARNING",
         174},
        {"sum differs from size",
         DNA,
         0,
         0,
         10,
         false,
         "h1 4 A\n}\n",
         {{"h1", 4}},
         4,
         "WARNING",
         141},
        {"frequency data",
         FREQUENCY,
         ' ',
         0,
         3,
         false,
         "h1 3   # the frequency only\n}\n",
         {{"h1", 3}},
         3,
         nullptr,
         0},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so a warning from one block cannot satisfy or spoil the
        // check of the next.
        LogCapture log;
        use_profile(c.type, c.sep);
        Haplo_DB db;
        Population p;
        p.name = "pop";
        p.profile.Frequency = c.frequency;
        p.sampleSize = c.declared;
        std::istringstream in(c.block);
        my_string line;
        int counter = 0;
        ASSERT_EQ(p.New_read_gametic_data(in, db, c.external, counter, line), 1) << c.name << "\n"
                                                                                 << log.text();
        EXPECT_EQ(entries_of(p), c.entries) << c.name;
        // dataLineCount follows the entries, not the lines read: "listed again after another" has
        // four data lines but two entries, and gives 2.
        EXPECT_EQ(p.dataLineCount, static_cast<int>(c.entries.size())) << c.name;
        EXPECT_DOUBLE_EQ(p.sampleSize, c.size) << c.name;
        // An empty sample gets an inverse of 1 instead of a division by zero; a sample of 4 gets
        // 0.25.
        EXPECT_DOUBLE_EQ(p.inverseSampleSize, c.size > 0 ? 1 / c.size : 1.0) << c.name;
        // A case without a warning must leave no report at all, so a new warning on clean input
        // fails here too.
        if (c.warning_kind)
            EXPECT_TRUE(log.reported(c.warning_kind, c.warning)) << c.name << "\n" << log.text();
        else
            EXPECT_FALSE(log.has_report()) << c.name << "\n" << log.text();
    }
}

TEST(PopulationReader, DefinitionsGoToTheListWithTheirTotals) {
    LogCapture log;
    use_profile(DNA, 0);
    // Both samples read into this one list. The second block can therefore give h1 by its
    // identifier alone and take its content from the first, and the count of a definition is the
    // total over the samples, not the count in one of them.
    Haplo_DB db;
    Population a;
    Population b;
    my_string line;
    int counter = 0;
    // Without a separator each character is a locus, and the blank inside the definition is
    // dropped: ACG TTA has six loci, as many as ACGTTT and CCCCCC. Other lengths would be refused
    // as differing in loci.
    std::istringstream first("h1 2 ACG TTA\nh2 0 ACGTTT\n}\n");
    ASSERT_EQ(a.New_read_gametic_data(first, db, 0, counter, line), 1);
    std::istringstream second("h1 5\nh3 1 CCCCCC\n}\n");
    ASSERT_EQ(b.New_read_gametic_data(second, db, 0, counter, line), 1);
    // The counter is not reset by the reader. Three lines of each block, the brace included, add
    // up to 6, which lets a caller keep counting through a whole project file.
    EXPECT_EQ(counter, 6);
    // The caller's line still holds the last line read, here the closing brace.
    EXPECT_STREQ(line.str, "}");
    ASSERT_EQ(db.haplotypes.count, 3);
    EXPECT_STREQ(def_of(db, "h1")->definition.str, "ACGTTA");  // blank-separated pieces joined
    EXPECT_EQ(def_of(db, "h1")->count, 2 + 5);
    EXPECT_EQ(def_of(db, "h2")->count, 0);
    EXPECT_EQ(def_of(db, "h3")->count, 1);
    // Reading stores the definition but gives it no index; it stays at -1.
    EXPECT_EQ(def_of(db, "h3")->index, -1);
}

TEST(PopulationReader, SeparatedAllelesCountNonEmptyItems) {
    LogCapture log;
    use_profile(MICROSAT, ' ');
    Haplo_DB db;
    Population p;
    // Equal to the sum of the two counts, so that no size warning disturbs the check for an empty
    // log.
    p.sampleSize = 2;
    my_string line;
    int counter = 0;
    // Two blanks between 120 and 132: an empty item, not a locus.
    std::istringstream in("h1 1 120  132 140\nh2 1 120 134 140\n}\n");
    // Success already depends on the rule: if the empty item counted, h1 would have four loci
    // against three in h2, and the second line would be refused.
    ASSERT_EQ(p.New_read_gametic_data(in, db, 0, counter, line), 1) << log.text();
    EXPECT_FALSE(log.has_report()) << log.text();
    HaploDef* h1 = def_of(db, "h1");
    TAlleleDB alleles;
    // The reader keeps the definition as text. This call splits it at the blanks into alleles,
    // which must exist before num_loci and allele are asked for. Alleles are numbered from 0, so
    // allele(1) is the second one, 132.
    h1->build_haplovect(&alleles, ' ', 0, 1.0);
    ASSERT_EQ(h1->num_loci(), 3);
    EXPECT_STREQ(h1->allele(1)->name.str, "132");
}

// Every failure returns 0 with its report and a log line naming the line.
TEST(PopulationReader, HaplotypicFailures) {
    struct Case {
        const char* name;
        int frequency;
        const char* block;
        int error;
        const char* log_text;
    };
    // Counts are checked before they are used: a fraction given as an absolute count is refused,
    // not cut to 2, and so are negative values and 1e300. A haplotype without content must already
    // be in the list, which is why h9 fails. Content given again must match: ACGA after ACGT is
    // refused although both have four loci. A section header or a SampleName line met before the
    // brace ends the scan, so the next part of the project is not read as haplotypes.
    const Case cases[] = {
        {"missing brace", 0, "h1 1 A\n", 194,
         "\tMissing closing brace for sample \"pop\", aborting reading procedure\n"},
        {"runs into next sample", 0, "h1 1 A\nSampleName=\"x\"\n", 194,
         "\tMissing closing brace for sample \"pop\". New section found on line 2 before finding "
         "closing brace.  Aborting reading procedure\n"},
        {"runs into structure", 0, "h1 1 A\n[Structure]\n", 194, "New section found on line 2"},
        {"no count", 0, "h1 1 A\nh2\n}\n", 144,
         "\tUnable to read haplotype \"h2\" frequency on line 2, aborting reading procedure\n"},
        {"count not a number", 0, "h1 x1 A\n}\n", 144,
         "\tProblem reading haplotype frequency (\"x1\") on line 1 . Aborting reading file\n"},
        {"negative count", 0, "h1 1 A\nh2 -2 C\n}\n", 144,
         "\tProblem reading haplotype frequency (\"-2\") on line 2 . Aborting reading file\n"},
        {"fraction as absolute count", 0, "h1 2.7 A\n}\n", 144,
         "\tProblem reading haplotype frequency (\"2.7\") on line 1 . Aborting reading file\n"},
        {"negative frequency", 1, "h1 -0.5 A\n}\n", 144, "(\"-0.5\") on line 1"},
        {"count too large", 0, "h1 1e300 A\n}\n", 144, "(\"1e300\") on line 1"},
        {"undefined", 0, "h9 1\n}\n", 63,
         "\tHaplotype \"h9\" listed on line 1 is undefined. Aborting reading project.\n"},
        {"bad content", 0, "h1 1 AC*T\n}\n", 63,
         "\tUnable to read haplotype definition on line 1, aborting reading procedure\n"},
        {"other content", 0, "h1 1 ACGT\nh1 1 ACGA\n}\n", 31,
         "\tDefinition of haplotype h1 defined on line 2 does not match its previous definition, "
         "aborting reading project.\n"},
        {"loci differ", 0, "h1 1 ACGT\nh2 1 ACG\n}\n", 69,
         "\tNumber of loci for haplotype \"h2\" is different (3) from that previously defined (4) "
         "on line 2\n"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        use_profile(DNA, 0);
        // The list starts empty for each case; an h1 left over from an earlier block would turn
        // other failures into a mismatch of definitions.
        Haplo_DB db;
        Population p;
        p.name = "pop";
        p.profile.Frequency = c.frequency;
        p.sampleSize = 1;
        std::istringstream in(c.block);
        my_string line;
        int counter = 0;
        EXPECT_EQ(p.New_read_gametic_data(in, db, 0, counter, line), 0) << c.name;
        // Two things are checked: the report with its message index, and the log line that tells
        // the user where the problem is. Changing the wording of either one means changing this
        // table.
        EXPECT_TRUE(log.reported("ERROR", c.error)) << c.name << "\n" << log.text();
        EXPECT_TRUE(log.has(c.log_text)) << c.name << "\n" << log.text();
    }
}

// What follows the data a line or a file gives is read or refused, never
// dropped: words after the frequency of FREQUENCY data, and lines after the
// '}' of an external file other than blank and comment lines.
TEST(PopulationReader, NothingPastTheDataIsDropped) {
    struct Case {
        TDataType type;
        bool genotypic;
        bool external;
        const char* block;
        int error;           // -1: read
        const char* logged;  // the log line naming the line
    };
    const Case cases[] = {
        {FREQUENCY, false, false, "A 0.50 x\n}\n", kMsgFrequencyLineWords,
         "\tHaplotype \"A\" on line 1 holds more than its identifier and frequency: \"x\""},
        {FREQUENCY, false, false, "B 0.5\nA 0.50 1 1\n}\n", kMsgFrequencyLineWords,
         "\"A\" on line 2 holds more than its identifier and frequency: \"1 1\""},
        {FREQUENCY, false, false, "A 0.5 # a note\nB 0.5\t \n}\n", -1, ""},
        {DNA, false, true, "h1 1 A\n}\n# done\n\n", -1, ""},
        {DNA, false, true, "h1 1 A }\n\nh2 1 C\n", kMsgTextAfterExternalBlock,
         "line 3 : text after the closing brace of SampleData: \"h2 1 C\""},
        {DNA, true, true, "i1 1 A\n C\n}\ni2 1 A\n", kMsgTextAfterExternalBlock,
         "line 4 : text after the closing brace of SampleData: \"i2 1 A\""},
        // In the project the reader stops at the brace: the lines after it
        // are the project's.
        {DNA, false, false, "h1 1 A\n}\nh2 1 C\n", -1, ""},
    };
    for (const Case& c : cases) {
        LogCapture log;
        use_profile(c.type, c.type == DNA ? 0 : ' ');
        Haplo_DB db;
        Population p;
        p.name = "pop";
        // The frequency data are read as relative. With a declared size of 1, a frequency of 0.5
        // gives 1 x 0.5 + 0.5 = 1 copy.
        p.profile.Frequency = c.type == FREQUENCY;
        p.sampleSize = 1;
        std::istringstream in(c.block);
        my_string line;
        int counter = 0;
        const int read = c.genotypic ? p.New_read_genotypic_data(in, c.external, counter, line)
                                     : p.New_read_gametic_data(in, db, c.external, counter, line);
        EXPECT_EQ(read, c.error < 0 ? 1 : 0) << c.block << "\n" << log.text();
        // For blocks that read, the return value is the whole check. The log is not required to be
        // empty, since rounded relative counts are themselves reported as a warning.
        if (c.error < 0) continue;
        EXPECT_TRUE(log.reported("ERROR", c.error)) << c.block << "\n" << log.text();
        EXPECT_TRUE(log.has(c.logged)) << c.block << "\n" << log.text();
    }
}

TEST(PopulationReader, GenotypicBlocks) {
    LogCapture log;
    use_profile(DNA, 0);
    Population p;
    // Before reading, the size is a number of individuals; afterwards the same field holds gene
    // copies, twice the sum of the counts. Code that uses sampleSize must know on which side of
    // the read it stands.
    p.sampleSize = 3;  // individuals
    // The first line of an individual has identifier, count and one gamete, the second line just
    // the other gamete. Its indentation, by blanks or a tab, is not part of the text, and a
    // comment after the data is cut off.
    std::istringstream in(
        "i1 1 ACGT\n"
        "   ACGA\n"
        "i2 2 ACGT # two of them\n"
        "\tACGT\n"
        "}\n");
    my_string line;
    int counter = 0;
    ASSERT_EQ(p.New_read_genotypic_data(in, 0, counter, line), 1) << log.text();
    ASSERT_EQ(p.individuals.phenotypes.count, 2);
    const TPhenotype* i2 = p.individuals.phenotypes.data[1];
    EXPECT_STREQ(i2->name.str, "i2");
    EXPECT_DOUBLE_EQ(i2->count, 2);
    EXPECT_STREQ(i2->text1.str, "ACGT");
    EXPECT_STREQ(i2->text2.str, "ACGT");
    EXPECT_STREQ(p.individuals.phenotypes.data[0]->text2.str, "ACGA");
    // The count of an individual does not enter here: two stored individuals give 2 x 2 = 4,
    // although i2 stands for two and the sample has three.
    EXPECT_EQ(p.dataLineCount, 4);          // two lines per stored individual
    EXPECT_DOUBLE_EQ(p.sampleSize, 2 * 3);  // 1 + 2 individuals, two copies each
    // Four gamete lines and the closing brace.
    EXPECT_EQ(counter, 5);
    EXPECT_FALSE(log.has_report()) << log.text();
}

TEST(PopulationReader, GenotypicSizeWarningComparesIndividuals) {
    LogCapture log;
    use_profile(STANDARD, ' ');
    Population p;
    p.sampleSize = 3;
    std::istringstream in("i1 1 a b\n a a\n}\n");
    my_string line;
    int counter = 0;
    ASSERT_EQ(p.New_read_genotypic_data(in, 0, counter, line), 1);
    // The message gives the sum as 1 individual, not as 2 gene copies, so the comparison has to be
    // made before sampleSize is turned into copies. The count of 1 also rules out a repeated
    // warning.
    EXPECT_EQ(log.count("Population::New_read_genotypic_data() (SampleSize=3; Sum. Freq.=1)",
                        E.messages[148].str),
              1)
        << log.text();
    EXPECT_DOUBLE_EQ(p.sampleSize, 2);
}

TEST(PopulationReader, GenotypicFailures) {
    struct Case {
        const char* name;
        bool external;
        const char* block;
        int error;  // -1: no report of its own
        const char* log_text;
    };
    const Case cases[] = {
        {"id only", false, "i1\nA\n}\n", -1,
         "\tUnable to read genotype ID on line 1, aborting reading procedure\n"},
        {"blanks after id", false, "i1   \nA\n}\n", 149,
         "\tUnable to read read genotype frequency on line 1. Aborting reading project\n"},
        {"no definition", false, "i1 1\nA\n}\n", 149,
         "\tUnable to read genotype \"i1\" definition on line 1. Aborting reading project\n"},
        {"blanks after count", false, "i1 1  \nA\n}\n", 150,
         "\tUnable to read phenotype \"i1\" definition on line 1. Aborting reading project\n"},
        {"negative count", false, "i1 -1 A\nA\n}\n", 149,
         "\tProblem reading genotype frequency (\"-1\") on line 1 . Aborting reading project\n"},
        {"fraction as absolute count", false, "i1 1 A\nA\ni2 0.5 A\nA\n}\n", 149,
         "(\"0.5\") on line 3"},
        // Lines without data before the second gamete are skipped, and
        // counted.
        {"lines without data, then the brace", false, "i1 1 A\n\n # c\n}\n", 227,
         "\tIndividual \"i1\" of sample \"pop\" (line 1) has no second line: the block ends on "
         "line 4. Aborting reading project.\n"},
        {"cut by the end of a file", true, "i1 1 A\n", 227,
         "\tIndividual \"i1\" of sample \"pop\" (line 1) has no second line: the file ends "
         "after it. Aborting reading project.\n"},
        {"lines without data to the end of a file", true, "i1 1 A\n\t\n# c\n", 227,
         "(line 1) has no second line: the file ends after it."},
        {"cut after the second individual", true, "i1 1 A\nC\ni2 1 G\n", 227,
         "\tIndividual \"i2\" of sample \"pop\" (line 3) has no second line"},
        {"second gamete after lines without data", false, "i1 1 A\n\n#c\nAC\n}\n", 69,
         "\tNumber of loci for genotype \"i1\" is different (2) from that previously defined (1) "
         "on line 4\n"},
        {"gametes differ in loci", false, "i1 1 AC\nA\n}\n", 69,
         "\tNumber of loci for genotype \"i1\" is different (1) from that previously defined (2) "
         "on line 2\n"},
        {"second line runs into a sample", false, "i1 1 A\nSampleName=\"b\"\n", 194,
         "New section found on line 2"},
        {"missing brace", false, "i1 1 A\nC\n", 194,
         "\tMissing closing brace for sample \"pop\", aborting reading procedure\n"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        use_profile(DNA, 0);
        Population p;
        p.name = "pop";
        p.sampleSize = 1;
        std::istringstream in(c.block);
        my_string line;
        int counter = 0;
        EXPECT_EQ(p.New_read_genotypic_data(in, c.external, counter, line), 0) << c.name;
        // A line with just an identifier is logged without a report, so this case checks that none
        // was made; the log text below is required in both branches.
        if (c.error >= 0)
            EXPECT_TRUE(log.reported("ERROR", c.error)) << c.name << "\n" << log.text();
        else
            EXPECT_FALSE(log.has_report()) << c.name << "\n" << log.text();
        EXPECT_TRUE(log.has(c.log_text)) << c.name << "\n" << log.text();
    }
}

TEST(PopulationWriter, WritesTheThreeForms) {
    LogCapture log;
    use_profile(DNA, 0);
    Haplo_DB db;
    Population hap;
    hap.name = "pop A";
    hap.sampleSize = 3;
    std::istringstream in("h1 2 ACGT\nh2 1 ACGA\n}\n");
    my_string line;
    int counter = 0;
    ASSERT_EQ(hap.New_read_gametic_data(in, db, 0, counter, line), 1);
    std::ostringstream out;
    // The identifier is set right-aligned in 16 columns and the count in 10, followed by a tab and
    // the definition.
    out << hap;
    EXPECT_EQ(out.str(),
              "\t\tSampleName=\"pop A\"\n"
              "\t\tSampleSize=3\n"
              "\t\tSampleData={\n"
              "              h1         2\tACGT\n"
              "              h2         1\tACGA\n"
              "\t\t}\n");

    Population gen;
    gen.name = "pop A";
    // This flag selects the form that is written; the reader is chosen by the call, not by the
    // flag.
    gen.profile.GenotypicData = 1;
    // The declared 2 does not reach the output. Reading one individual replaces it with 2 x 1 = 2
    // copies, and the writer halves that to SampleSize=1.
    gen.sampleSize = 2;
    std::istringstream gin("i1 1 AC\nAG\n}\n");
    ASSERT_EQ(gen.New_read_genotypic_data(gin, 0, counter, line), 1);
    std::ostringstream gout;
    gout << gen;
    // The second gamete has no identifier or count; 16 + 10 = 26 blanks take their place, so both
    // gametes start in the same column.
    EXPECT_EQ(gout.str(),
              "\t\tSampleName=\"pop A\"\n"
              "\t\tSampleSize=1\n"  // two gene copies: one individual
              "\t\tSampleData={\n"
              "              i1      1.00\tAC\n" +
                  std::string(26, ' ') +
                  "\tAG\n"
                  "\t\t}\n");

    gen.profile.GenotypicData = 0;  // individuals written as haplotypes
    std::ostringstream hout;
    hout << gen;
    // Each gamete becomes a haplotype of its own with the individual's count. The names are made
    // from the sample name, its blank replaced by an underscore because a blank would end the
    // identifier when read back, and a running number.
    EXPECT_NE(hout.str().find(std::string(23, ' ') + "pop_A_1      1.00\tAC\n" +
                              std::string(23, ' ') + "pop_A_2      1.00\tAG\n"),
              std::string::npos)
        << hout.str();
}

TEST(PopulationWriter, WhatIsWrittenReadsBack) {
    LogCapture log;
    use_profile(STANDARD, ' ');
    Haplo_DB db;
    Population a;
    a.sampleSize = 5;
    std::istringstream in("h1 3 x y z\nh2 2 x q z\n}\n");
    my_string line;
    int counter = 0;
    ASSERT_EQ(a.New_read_gametic_data(in, db, 0, counter, line), 1);
    std::ostringstream out;
    out << a;
    std::istringstream back(out.str());
    my_string skip;
    // The reader expects to start at the first data line, so the three header lines are taken off
    // first.
    for (int i = 0; i < 3; ++i) skip.read_line(back);  // name, size, data lines
    // A second, empty list, so the definitions must come from the written text and cannot be found
    // in the list of the first read.
    Haplo_DB db2;
    Population b;
    // The size line was skipped, so the size is declared by hand; another value would give a size
    // warning and fail the last check.
    b.sampleSize = 5;
    ASSERT_EQ(b.New_read_gametic_data(back, db2, 0, counter, line), 1) << log.text();
    EXPECT_EQ(entries_of(b), entries_of(a));
    // The texts must be equal with their separators, not just have the same alleles.
    EXPECT_STREQ(def_of(db2, "h2")->definition.str, def_of(db, "h2")->definition.str);
    EXPECT_FALSE(log.has_report()) << log.text();
}

// A line over the limit of a text is refused, not read in part, wherever it
// stands; the failures of the block scan name the reader that met them.
TEST(PopulationReader, ScanFailuresNameTheirReader) {
    const std::string over(my_string::max_length, 'A');  // one character past the longest text
    struct Case {
        const char* name;
        bool genotypic;
        std::string block;
        int error;
        std::string log_text;
        int kept;  // what was read before the failure stays
    };
    // An individual is stored once both its gametes are read: a second gamete that is too long
    // leaves 0 kept, although the first line was good. With the brace missing, the complete entry
    // before it stays, so a return of 0 does not mean that the sample is empty.
    const Case cases[] = {
        {"haplotype line too long", false, "h1 1 " + over + "\n}\n", 209,
         "\tLine 1 is longer than 1001100 characters, aborting reading procedure\n", 0},
        {"first gamete too long", true, "i1 1 " + over + "\nA\n}\n", 209,
         "\tLine 1 is longer than 1001100 characters", 0},
        {"second gamete too long", true, "i1 1 A\n" + over + "\n}\n", 209,
         "\tLine 2 is longer than 1001100 characters", 0},
        {"haplotypic brace missing", false, "h1 1 A\n", 194, "Missing closing brace", 1},
        {"genotypic brace missing", true, "i1 1 A\nC\n", 194, "Missing closing brace", 1},
        {"genotypic section found", true, "i1 1 A\nC\n[Mantel]\n", 194,
         "New section found on line 3", 1},
    };
    for (const Case& c : cases) {
        LogCapture log;
        use_profile(DNA, 0);
        Haplo_DB db;
        Population p;
        p.name = "pop";
        p.sampleSize = 1;
        std::istringstream in(c.block);
        my_string line;
        int counter = 0;
        const int read = c.genotypic ? p.New_read_genotypic_data(in, 0, counter, line)
                                     : p.New_read_gametic_data(in, db, 0, counter, line);
        EXPECT_EQ(read, 0) << c.name;
        const char* reader = c.genotypic ? "Population::New_read_genotypic_data()"
                                         : "Population::New_read_gametic_data()";
        // Both readers can meet these failures, so the report must carry the name of the one that
        // was called, and must appear exactly once.
        EXPECT_EQ(log.count(reader, E.messages[c.error].str), 1) << c.name << "\n" << log.text();
        // The log text printed on failure is cut to 2000 characters, as these blocks hold lines of
        // more than a million.
        EXPECT_TRUE(log.has(c.log_text)) << c.name << "\n" << log.text().substr(0, 2000);
        // Each case fills at most one of the two lists, haplotype entries or individuals, so their
        // sum is the number kept by the reader that ran.
        EXPECT_EQ(p.haplotypeEntries.count + p.individuals.phenotypes.count, c.kept) << c.name;
    }
}
