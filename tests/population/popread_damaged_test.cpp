// Damaged sample blocks are refused with the sample, individual and line
// named; individuals of count 0 hold no gene copy; a microsatellite size of
// 0 is told once.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../support/sample_entries.h"
#include "../support/test_support.h"
#include "core/messages.h"
#include "core/sumstat.h"
#include "population/popbase.h"

using test_support::LogCapture;
using test_support::use_profile;

namespace {

int read_block(Population& p, Haplo_DB& list, bool genotypic, const char* block) {
    std::istringstream in(block);
    my_string line;
    int counter = 0;
    return genotypic ? p.New_read_genotypic_data(in, 0, counter, line)
                     : p.New_read_gametic_data(in, list, 0, counter, line);
}

void prepare(Population& p, const char* name, char missing) {
    p.name = name;
    p.profile.MissingData = missing;
    p.sampleSize = 1;
}

}  // namespace

TEST(DamagedSampleBlock, IsRefusedNamingWhereItIs) {
    struct Case {
        const char* what;
        bool genotypic;
        char sep;
        const char* block;
        int error;
        const char* log_text;
        const char* named;  // what the console's account adds to the message
    };
    const Case cases[] = {
        {"allele that is no number", true, ' ', "i1 1 152 abc\n150 150\n}\n",
         kMsgInvalidMICROSATData,
         "\tAllele \"abc\" (sample \"pop\", individual \"i1\", locus 2, line 1) is neither a "
         "microsatellite size (a whole number up to 2147483647) nor the missing-data code '?'. "
         "Aborting reading project.\n",
         " (sample \"pop\", individual \"i1\", locus 2, line 1: \"abc\")"},
        {"such an allele on the second line", true, ' ', "i1 1 152 150\n15x 150\n}\n",
         kMsgInvalidMICROSATData, "(sample \"pop\", individual \"i1\", locus 1, line 2)",
         " (sample \"pop\", individual \"i1\", locus 1, line 2: \"15x\")"},
        // Only the one-character code is missing data.
        {"missing code written twice", true, ' ', "i1 1 152 ??\n150 150\n}\n",
         kMsgInvalidMICROSATData, "Allele \"??\"",
         " (sample \"pop\", individual \"i1\", locus 2, line 1: \"??\")"},
        {"negative size", true, '/', "i1 1 152/-150\n150/150\n}\n", kMsgInvalidMICROSATData,
         "Allele \"-150\"", " (sample \"pop\", individual \"i1\", locus 2, line 1: \"-150\")"},
        {"haplotype allele that is no number", false, ' ', "h1 1 152 150\nh2 1 152 1?2\n}\n",
         kMsgInvalidMICROSATData, "(sample \"pop\", haplotype \"h2\", locus 2, line 2)",
         " (sample \"pop\", haplotype \"h2\", locus 2, line 2: \"1?2\")"},
        {"second line is the closing brace", true, ' ', "i1 1 152 150\n150 150\ni2 1 1 2\n}\n",
         kMsgNoSecondGamete,
         "\tIndividual \"i2\" of sample \"pop\" (line 3) has no second line: the block ends on "
         "line 4. Aborting reading project.\n",
         " (sample \"pop\", individual \"i2\" on line 3)"},
        {"brace closing the first line", true, ' ', "i1 1 152 150 }\n150 150\n", kMsgNoSecondGamete,
         "has no second line: the block ends on line 1",
         " (sample \"pop\", individual \"i1\" on line 1)"},
        // Without a separator 152150 would be six loci of one digit.
        {"genotypes without a separator", true, 0, "i1 1 152150\n150150\n}\n",
         kMsgMicrosatWithoutSeparator, "MICROSAT data need LocusSeparator=WHITESPACE, TAB",
         " (LocusSeparator=NONE reads each digit as a locus; give WHITESPACE, TAB or a "
         "character)"},
        {"haplotypes without a separator", false, 0, "h1 1 152150\n}\n",
         kMsgMicrosatWithoutSeparator, "only DNA, RFLP and STANDARD data of one character",
         " (LocusSeparator=NONE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        use_profile(MICROSAT, c.sep);
        Haplo_DB list;
        Population p;
        prepare(p, "pop", '?');
        EXPECT_EQ(read_block(p, list, c.genotypic, c.block), 0);
        EXPECT_TRUE(log.reported("ERROR", c.error)) << log.text();
        EXPECT_TRUE(log.has(c.log_text)) << log.text();
        EXPECT_EQ(E.firstError.rfind(E.messages[c.error].str, 0), 0u) << E.firstError;
        EXPECT_NE(E.firstError.find(c.named), std::string::npos) << E.firstError;
    }
}

// Data that read: missing codes and sizes of any width with a separator.
TEST(DamagedSampleBlock, SizesAndMissingCodesRead) {
    LogCapture log;
    use_profile(MICROSAT, ' ');
    Haplo_DB list;
    Population p;
    prepare(p, "pop", '?');
    ASSERT_EQ(read_block(p, list, true, "i1 1 7 ? 1520\n0152 ? 98\n}\n"), 1) << log.text();
    ASSERT_EQ(p.individuals.phenotypes.count, 1);
    EXPECT_STREQ(p.individuals.phenotypes.data[0]->text2.str, " 0152 ? 98");
    EXPECT_FALSE(log.has_report()) << log.text();
}

// A count of 0 adds no gene copy: such an individual is read and checked but
// not kept, as a haplotype line of count 0 adds no entry.
TEST(DamagedSampleBlock, IndividualsOfCountZeroAreNotKept) {
    LogCapture log;
    use_profile(STANDARD, ' ');
    Haplo_DB list;
    Population p;
    prepare(p, "pop", '?');
    p.sampleSize = 2;
    ASSERT_EQ(read_block(p, list, true, "i1 0 a b\nb b\ni2 2 a a\na b\ni3 0 b b\nb b\n}\n"), 1);
    ASSERT_EQ(p.individuals.phenotypes.count, 1);
    EXPECT_STREQ(p.individuals.phenotypes.data[0]->name.str, "i2");
    EXPECT_DOUBLE_EQ(p.sampleSize, 2 * 2);  // two copies of each of 2 individuals
    EXPECT_EQ(p.dataLineCount, 2);

    // Every count 0: nothing is kept, and the sample holds no copy.
    Population q;
    prepare(q, "all zero", '?');
    ASSERT_EQ(read_block(q, list, true, "i1 0 a b\nb b\n}\n"), 1);
    EXPECT_EQ(q.individuals.phenotypes.count, 0);
    EXPECT_DOUBLE_EQ(q.sampleSize, 0);
    // Still checked: such an individual of a bad size is refused.
    use_profile(MICROSAT, ' ');
    Population r;
    prepare(r, "pop", '?');
    EXPECT_EQ(read_block(r, list, true, "i1 0 152 x\n150 150\n}\n"), 0);
    EXPECT_TRUE(log.reported("ERROR", kMsgInvalidMICROSATData)) << log.text();
}

// 0 is a size, but often meant for missing data: read as a size, and told
// once per run, where it was first met, with how to declare it missing.
TEST(DamagedSampleBlock, SizeZeroIsToldOncePerRun) {
    LogCapture log;
    SumStat.take_na_notices();
    use_profile(MICROSAT, ' ');
    Haplo_DB list;
    Population a;
    prepare(a, "A", '?');
    a.sampleSize = 2;
    ASSERT_EQ(read_block(a, list, true, "i1 1 152 150\n150 150\ni2 1 152 0\n150 0\n}\n"), 1);
    Population b;
    prepare(b, "B", '?');
    ASSERT_EQ(read_block(b, list, false, "h1 1 00 150\n}\n"), 1);
    EXPECT_EQ(a.individuals.phenotypes.count, 2);
    const std::vector<std::string> told = SumStat.take_na_notices();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0],
              "a microsatellite allele of size 0 was read (first in sample \"A\", line 3) and "
              "counted as a size; where 0 stands for missing data, declare it in the profile "
              "with MissingData='0'");
    EXPECT_FALSE(log.has_report()) << log.text();

    // Declared as the missing-data code, 0 is not a size to tell of.
    Population c;
    prepare(c, "C", '0');
    ASSERT_EQ(read_block(c, list, true, "i1 1 152 0\n150 0\n}\n"), 1);
    EXPECT_TRUE(SumStat.take_na_notices().empty());
}
