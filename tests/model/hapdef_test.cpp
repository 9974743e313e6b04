#include "model/hapdef.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "../support/test_support.h"

using test_support::LogCapture;

namespace {

// The profile statics are process-wide; every test sets what it needs.
void use(TDataType type, char sep) {
  ProfileSettings::DataType = type;
  ProfileSettings::LocusSeparator = sep;
}

}  // namespace

TEST(HaploDef, ReadDataByDataType) {
  struct Case {
    TDataType type;
    char sep;
    const char* text;
    int ok;
    const char* definition;  // when ok
    int message;             // reported ERROR, or -1 for none
  };
  const Case cases[] = {
      {DNA, '\0', "ACG-T?N", 1, "ACG-T?N", -1},
      {DNA, '\0', "AC*G", 0, "", 26},
      {DNA, '\0', "AC G", 1, "ACG", -1},
      {DNA, ' ', "A C G", 1, "A C G", -1},
      {DNA, '\t', "A C\tG", 1, "AC\tG", -1},
      {DNA, '\0', "ACGT # note", 1, "ACGT", -1},
      {DNA, '\0', "AC # no*te", 0, "", 26},  // still checked inside a comment
      {DNA, '\0', "AC\nGG", 1, "AC", -1},
      {DNA, '\0', "ACGT\r", 1, "ACGT", -1},
      {DNA, '\0', "AC\rGT", 0, "", 26},
      {DNA, '\0', "", 0, "", -1},
      {DNA, '\0', "   ", 0, "", -1},
      {RFLP, '\0', "0 1 1 0", 1, "0110", -1},
      {RFLP, '\0', "0120", 0, "", 25},
      {MICROSAT, ' ', "102 104", 1, "102 104", -1},
      {MICROSAT, ' ', "102 104   ", 1, "102 104 ", -1},
      {MICROSAT, ' ', "102.5", 0, "", 27},
      {STANDARD, '\t', "a*b  c\t  ", 1, "a*b  c\t", -1},
      {STANDARD, '\t', "x y   ", 1, "x y ", -1},
      {STANDARD, '\t', "x\t", 1, "x\t", -1},
      {STANDARD, '\t', "", 1, "", -1},
      {FREQUENCY, '\t', "whatever", 1, "", -1},
  };
  ProfileSettings profile;  // missing data '?'
  for (const Case& c : cases) {
    LogCapture log;
    use(c.type, c.sep);
    HaploDef h;
    my_string text(c.text);
    EXPECT_EQ(h.read_data(text, profile), c.ok) << c.text;
    if (c.ok) {
      EXPECT_STREQ(h.definition.str, c.definition) << c.text;
    }
    if (c.message >= 0) {
      EXPECT_TRUE(log.reported("ERROR", c.message)) << c.text;
    } else {
      EXPECT_FALSE(log.has_report()) << c.text << log.text();
    }
  }
}

TEST(HaploDef, ReadDataFromAStreamStopsAtTheLineEnd) {
  ProfileSettings profile;
  use(DNA, '\0');
  std::istringstream in("AC GT\nH2 TTTT\n");
  HaploDef h;
  ASSERT_EQ(h.read_data(in, profile), 1);
  EXPECT_STREQ(h.definition.str, "ACGT");
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, "H2 TTTT");

  std::istringstream crlf("ACG\r\nTT\n");
  ASSERT_EQ(h.read_data(crlf, profile), 1);
  EXPECT_STREQ(h.definition.str, "ACG");
  EXPECT_EQ(crlf.peek(), 'T');

  std::istringstream at_end("ACG");  // no newline: the end of the stream ends it
  ASSERT_EQ(h.read_data(at_end, profile), 1);
  EXPECT_STREQ(h.definition.str, "ACG");

  std::istringstream empty("\nACGT\n");
  EXPECT_EQ(h.read_data(empty, profile), 0);

  use(STANDARD, '\t');
  std::istringstream standard("a b  \nnext\n");
  ASSERT_EQ(h.read_data(standard, profile), 1);
  EXPECT_STREQ(h.definition.str, "a b ");

  use(FREQUENCY, '\t');
  std::istringstream freq("   \n# c\n  H3 5\n");
  ASSERT_EQ(h.read_data(freq, profile), 1);
  EXPECT_STREQ(h.definition.str, "");
  EXPECT_EQ(freq.peek(), 'H');
}

TEST(HaploDef, LinksToTheAlleleDatabaseSharingAlleles) {
  use(DNA, '\0');
  TAlleleDB db;
  HaploDef h1, h2;
  h1.definition = "ACGT";
  h2.definition = "ACGA";
  h1.build_haplovect(&db, '\0', 0, 0.1);
  ASSERT_EQ(db.num_loci(), 4);
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(std::string(db.loci[k]->name.str), "Locus " + std::to_string(k));
  h2.build_haplovect(&db, '\0', 0, 0.1);
  ASSERT_EQ(h2.num_loci(), 4);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(h1.alleles[k], h2.alleles[k]);
    EXPECT_EQ(db.loci[k]->num_alleles(), 1);
    EXPECT_NEAR(h1.alleles[k]->freq, 0.2, 1e-12);
  }
  EXPECT_EQ(db.loci[3]->num_alleles(), 2);
  EXPECT_NE(h1.alleles[3], h2.alleles[3]);
  EXPECT_STREQ(h2.alleles[3]->name.str, "A");
  EXPECT_EQ(h1.hasSameAllelicContent(h2), 0);

  // Relinking replaces the list; a copy shares the pointers.
  h1.build_haplovect(&db, '\0', 0, 0.1);
  EXPECT_EQ(h1.num_loci(), 4);
  HaploDef copy(h1);
  EXPECT_EQ(copy.hasSameAllelicContent(h1), 1);
  EXPECT_EQ(copy.alleles[0], h1.alleles[0]);
  EXPECT_EQ(copy.alleles.ownsItems, 0);
  HaploDef shorter;
  shorter.alleles.Add(h1.alleles[0]);
  EXPECT_EQ(h1.hasSameAllelicContent(shorter), 0);
  EXPECT_EQ(shorter.hasSameAllelicContent(h1), 1);
}

TEST(HaploDef, LinksTokensWithASeparator) {
  TAlleleDB db;
  HaploDef h;
  h.definition = " 12 14";  // empty first token
  h.build_haplovect(&db, ' ', 0, 1.0);
  ASSERT_EQ(h.num_loci(), 2);
  EXPECT_EQ(db.num_loci(), 2);
  EXPECT_STREQ(h.alleles[0]->name.str, "12");
  EXPECT_STREQ(h.alleles[1]->name.str, "14");

  HaploDef g;
  g.definition = "12\t\t15";
  g.build_haplovect(&db, '\t', 0, 1.0);
  ASSERT_EQ(g.num_loci(), 2);
  EXPECT_EQ(g.alleles[0], h.alleles[0]);
  EXPECT_DOUBLE_EQ(h.alleles[0]->freq, 2.0);
  EXPECT_EQ(db.loci[1]->num_alleles(), 2);
}

TEST(HaploDef, PrintsIdAndContent) {
  HaploDef h;
  h.id = "H1";
  std::ostringstream empty;
  empty << h;
  EXPECT_EQ(empty.str(), " H1");
  h.definition = "ACGT";
  std::ostringstream full;
  full << h;
  EXPECT_EQ(full.str(), "H1\tACGT");
}
