#include "project/struct.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../support/test_support.h"
#include "core/messages.h"
#include "population/popbase.h"
#include "samples/sample.h"

namespace {

// Samples named pop1 .. popN, enough for the structure reader, which only
// looks at names.
class StructureRead : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* n : {"pop1", "pop2", "pop3", "pop4", "Pop5"}) {
            Population* p = new Population;
            p->name = n;
            samples.populations.Add(p);
        }
    }

    // Reads `text` (the lines after a [[Structure]] line) and returns the
    // reader's result; `line` keeps the line that ended the section.
    int read(const std::string& text) {
        const std::string file = scratch.file("s.txt");
        test_support::write_file(file, text);
        std::ifstream in(file);
        lineNumber = 10;
        sn = ng = il = gf = false;
        return s.NewReadStructure(in, profile, samples, lineNumber, line, sn, ng, il, gf);
    }

    std::string groupNames(int g) const {
        std::string out;
        const TGroup& grp = *s.groups[static_cast<size_t>(g)];
        for (int k = 0; k < grp.count; ++k) out += std::string(grp.data[k]->name.str) + " ";
        return out;
    }

    test_support::ScratchDir scratch{"structure"};
    test_support::LogCapture log;
    Samples samples;
    ProfileSettings profile;
    Structure s;
    int lineNumber = 0;
    my_string line;
    bool sn = false, ng = false, il = false, gf = false;
};

TEST_F(StructureRead, GroupListForms) {
    struct Case {
        const char* what;
        const char* text;
        const char* group1;
        const char* group2;
    };
    const Case cases[] = {
        {"one line each",
         "StructureName=\"s\"\nNbGroups=2\nGroup={\"pop1\" \"pop2\"}\nGroup={ \"pop3\" }\n",
         "pop1 pop2 ", "pop3 "},
        {"several lines",
         "NbGroups=2\nGroup={\n  \"pop1\"\n  \"pop2\"\n}\nGroup=\n{ \"pop3\" \"pop4\"\n}\n",
         "pop1 pop2 ", "pop3 pop4 "},
        {"names in single quotes",
         "NbGroups=2\nGroup={'pop1' \"pop2\"\t'pop3'}\nGroup=\n{\n'pop4'\n}\n", "pop1 pop2 pop3 ",
         "pop4 "},
        {"comments and blank lines",
         "# groups\n\nNbGroups = 2\nGroup={\"pop1\" # \"pop2\"\n}\nGroup={\"Pop5\"}\n", "pop1 ",
         "Pop5 "},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(read(c.text), 1) << c.what << "\n" << log.text();
        ASSERT_EQ(s.nbGroups, 2) << c.what;
        EXPECT_EQ(groupNames(0), c.group1) << c.what;
        EXPECT_EQ(groupNames(1), c.group2) << c.what;
        EXPECT_EQ(s.groupSizes[0] + s.groupSizes[1], s.nbSamplesInGroups) << c.what;
    }
    EXPECT_FALSE(log.has_report());
}

// The part ends at a line that opens another part, left for the project
// reader.
TEST_F(StructureRead, PartEndsAtTheNextPart) {
    for (const char* next : {"[[Mantel]]", "[[Samples]]", "[[DistanceMatrix]]", "[[Structure]]",
                             " [Data]", "[Notes]"}) {
        SCOPED_TRACE(next);
        ASSERT_EQ(
            read(std::string("NbGroups=1\nGroup={\"pop1\"}\n") + next + "\nGroup={\"pop2\"}\n"), 1);
        EXPECT_STREQ(line.str, next);
        EXPECT_EQ(lineNumber, 13);
        EXPECT_EQ(s.groups[0]->count, 1);
        EXPECT_TRUE(ng && gf && !sn && !il);
    }
}

// Each refusal: the reader returns 0 with its ERROR and a log line naming
// the file line where it matters.
TEST_F(StructureRead, RefusalsTable) {
    struct Case {
        const char* what;
        const char* text;
        int message;
        const char* logged;
    };
    const Case cases[] = {
        {"unknown sample", "NbGroups=1\nGroup={\"pop9\"}\n", 51,
         "Sample \"pop9\" defined in Group #1 on line 12 has not been defined"},
        {"name differs in case", "NbGroups=1\nGroup={\"POP1\"}\n", 51, "\"POP1\""},
        {"sample in two groups", "NbGroups=2\nGroup={\"pop1\"}\nGroup={\"pop2\" \"pop1\"}\n", 206,
         "has been alredy included in group #1"},
        {"sample twice in one group", "NbGroups=1\nGroup={\"pop1\" \"pop1\"}\n", 206, "group #1"},
        {"group before NbGroups", "Group={\"pop1\"}\n", 49,
         "Unexpected \"Group\" section found on line 11"},
        {"too few groups", "NbGroups=3\nGroup={\"pop1\"}\nGroup={\"pop2\"}\n", 47,
         "3were expected, while 2 have been found!"},
        {"too few groups before Mantel", "NbGroups=2\nGroup={\"pop1\"}\n[[Mantel]]\n", 47,
         "while 1 have"},
        // Text between names that is no name in quotes: refused, not read
        // up to it.
        {"unquoted names only", "NbGroups=1\nGroup={pop1 pop2}\n", kMsgTextBetweenNames,
         "Line #12 : \"pop1\" in the names of Group: it is no name in quotes"},
        {"commas between names", "NbGroups=1\nGroup={\"pop1\", \"pop2\"}\n", kMsgTextBetweenNames,
         "Line #12 : \",\" in the names of Group"},
        {"semicolons between names", "NbGroups=1\nGroup={\n\"pop1\"; \"pop2\"}\n",
         kMsgTextBetweenNames, "Line #13 : \";\" in the names of Group"},
        {"a word after a name", "NbGroups=1\nGroup={\"pop1\" pop2}\n", kMsgTextBetweenNames,
         "Line #12 : \"pop2\" in the names of Group"},
        {"a quote not closed", "NbGroups=1\nGroup={\"pop1\" \"pop#2\"}\n", kMsgTextBetweenNames,
         "Line #12 : \"pop\" in the names of Group: the quote before it is not closed"},
        {"closing before opening brace", "NbGroups=1\nGroup=\n\"pop1\" }\n", kMsgBadKeywordValue,
         "Line #13 : keyword \"Group\" opens no block: its value is left empty, and the next line "
         "of text is \"\"pop1\" }\", not '{'"},
        {"list reaches the end of file", "NbGroups=1\nGroup={\"pop1\"\n\"pop2\"\n", 52,
         "Missing closing brace in Group #1"},
        {"more groups than samples", "NbGroups=6\nGroup={\"pop1\"}\n", 53,
         "Invalid number of groups (6) on line 11"},
        {"huge NbGroups", "NbGroups=2000000000\n", 53, "Invalid number of groups"},
        // Read as 1 or 2e9: refused as no whole number.
        {"fractional NbGroups", "NbGroups=1.5\n", 47,
         "Invalid number of groups on line 11: it must be a whole number"},
        {"NbGroups in exponent form", "NbGroups=2e9\n", 47, "it must be a whole number"},
        // The second group was dropped with its samples.
        {"more groups than NbGroups", "NbGroups=1\nGroup={\"pop1\"}\nGroup={\"pop2\"}\n", 47,
         "Group #2 found on line 13, while \"NbGroups\" is 1"},
        {"negative NbGroups", "NbGroups=-1\n", 47, "Invalid number of groups (-1)"},
        {"NbGroups changed after a group", "NbGroups=2\nGroup={\"pop1\"}\nNbGroups=3\n", 236,
         "keyword \"NbGroups\" given again, with another value than on line 11"},
        {"external structure", "NbGroups=1\nStructureName=EXTERN \"x.txt\"\n", 195,
         "not possible anymore"},
        {"external structure, text after it",
         "NbGroups=1\nStructureName=EXTERN \"x.txt\" NbGroups=1\n", 195, "not possible anymore"},
        // One key a line: the second key would be lost.
        {"a second key after the name", "StructureName=\"s\" NbGroups=2\n", 237,
         "Line #11 : text left after the value of keyword \"StructureName\": \"NbGroups=2\""},
        {"a second key after the count", "NbGroups=1 Group={\"pop1\"}\n", 237,
         "Line #11 : text left after the value of keyword \"NbGroups\": \"Group={"},
        {"a name after the closing brace", "NbGroups=2\nGroup={\"pop1\"} \"pop2\"\n", 237,
         "Line #12 : text left after the value of keyword \"Group\": "},
        // A line that is no key line cannot be read as written.
        {"words without '='", "NbGroups=1\nGroup={\"pop1\"}\ngroups of lakes\n", 54,
         "Line #13 : \"groups of lakes\" has no '=' and names no key of [[Structure]]"},
        {"a key in two words", "Nb Groups 1\n", 54,
         "Line #11 : \"Nb Groups 1\" has no '=' and names no key of [[Structure]]"},
        // A heading ends a list whose brace is missing, as the next part.
        {"heading in an open list", "NbGroups=1\nGroup={\"pop1\"\n[[Samples]]\n", 52,
         "Missing closing brace in Group #1 before line 13"},
        {"key line in an open list", "NbGroups=2\nGroup={\"pop1\"\nGroup={\"pop2\"}\n", 52,
         "Missing closing brace in Group #1 before line 13"},
        {"text after the brace", "NbGroups=1\nGroup={\"pop1\"\n} \"pop2\"\n", kMsgTextAfterBrace,
         "text left after the closing brace of Group: \"\"pop2\"\""},
    };
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(read(c.text), 0) << c.what;
        EXPECT_TRUE(log.reported("ERROR", c.message)) << c.what << "\n" << log.text();
        EXPECT_TRUE(log.has(c.logged)) << c.what << "\n" << log.text();
    }
}

// A line is read by its key: a quoted name holding the word of a key or
// of a section is a name, and an obsolete key repeated is passed over.
TEST_F(StructureRead, NamesHoldingKeyAndSectionWordsAreNames) {
    for (const char* n : {"NbGroups 3", "NbGroups", "Pop [Mantel] 4", "[[Samples]]"}) {
        Population* p = new Population;
        p->name = n;
        samples.populations.Add(p);
    }
    ASSERT_EQ(read("StructureName=\"groups by DistanceMatrix\"\n"
                   "DistMatLabel=\"a\"\nDistMatLabel=\"b\"\n"
                   "IndividualLevel=0\nIndividualLevel=1\n"
                   "NbGroups=3\n"
                   "Group={\"NbGroups 3\" \"pop1\"}\n"
                   "Group={ \"NbGroups\" }\n"
                   "Group={\n\"Pop [Mantel] 4\"\n\"[[Samples]]\"\n}\n"),
              1)
        << log.text();
    EXPECT_STREQ(s.name.str, "groups by DistanceMatrix");
    EXPECT_EQ(groupNames(0), "NbGroups 3 pop1 ");
    EXPECT_EQ(groupNames(1), "NbGroups ");
    EXPECT_EQ(groupNames(2), "Pop [Mantel] 4 [[Samples]] ");
    EXPECT_TRUE(sn && ng && il && gf);
    EXPECT_FALSE(log.reported("ERROR", 236)) << log.text();
}

TEST_F(StructureRead, WriterReadsBackAndBanner) {
    ASSERT_EQ(read("StructureName=\"two groups\"\nNbGroups=2\nGroup={\"pop1\" "
                   "\"pop3\"}\nGroup={\"pop2\"}\n"),
              1);
    std::ostringstream written;
    written << s;
    EXPECT_EQ(written.str(),
              "\n\t[[Structure]]\n\n\t\tStructureName = \"two groups\"\n\t\tNbGroups = 2\n"
              "\t#Group1\n\t\tGroup={\n\t\t\"pop1\"\n\t\t\"pop3\"\n\t\t}\n\n"
              "\t#Group2\n\t\tGroup={\n\t\t\"pop2\"\n\t\t}\n\n");

    // The written part (after its [[Structure]] line) reads back the same.
    std::string text = written.str();
    text = text.substr(text.find("[[Structure]]") + 13);
    Structure first;
    first = s;
    ASSERT_EQ(read(text), 1);
    EXPECT_EQ(groupNames(0), "pop1 pop3 ");
    EXPECT_EQ(groupNames(1), "pop2 ");
    EXPECT_STREQ(s.name.str, "two groups");

    // The copy shares the populations; membership is by identity.
    EXPECT_EQ(first.has_population(samples.populations[2]), 1);
    EXPECT_EQ(first.has_population(samples.populations[3]), 0);
    Population stranger;
    stranger.name = "pop1";
    EXPECT_EQ(first.has_population(&stranger), 0);

    std::ostringstream banner;
    first.print_structure(banner);
    const std::string b = banner.str();
    EXPECT_EQ(b.substr(0, 67), "\n" + std::string(65, '=') + "\n");
    EXPECT_NE(b.find("\n  AMOVA ANALYSIS\n"), std::string::npos);
    EXPECT_NE(
        b.find("Genetic structure to test :\n---------------------------\n\nNo. of Groups = 2\n\n"),
        std::string::npos);

    Structure empty;
    std::ostringstream none;
    none << empty;
    EXPECT_EQ(none.str(), "");
}

}  // namespace
