/*
 * Feeds short text files to the readers of ProfileSettings and checks what they return, what they
 * store and what they log. One test drives the key dispatcher row by row with only the text after
 * "=", another reads a whole [Profile] section, and the rest cover refused labels, copying and the
 * written form. The fixture supplies the input files and the captured log, which a test drains
 * with newLog. DataType and LocusSeparator are static, so they outlive each object and must be set
 * again before a test relies on them.
 */
#include "core/profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

#include "../support/test_support.h"
#include "core/errors.h"

namespace {

// GoogleTest builds a new fixture for each test, so the folder, the log and the file counter start
// fresh; only the static settings of the class carry over and need SetUp.
class ProfileSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without this reset, a test would start with whatever the previous one in the same
        // process left, for example DNA and ";" after the writing test.
        ProfileSettings::DataType = STANDARD;
        ProfileSettings::LocusSeparator = 0;
    }
    // Log text written since the previous call.
    std::string newLog() {
        // The text must be taken before the clear, which is what limits the next call to newer
        // reports.
        std::string fresh = capture.text();
        capture.clear();
        return fresh;
    }
    // Opens a file holding `text` for a reader.
    std::ifstream source(const std::string& text) {
        // The counter gives each input its own name (in1.txt, in2.txt, ...), so a test can hold
        // several readers open without one file overwriting another.
        std::string name = dir + "in" + std::to_string(++files) + ".txt";
        test_support::write_file(name, text);
        return std::ifstream(name);
    }
    // Declaration order matters from here on: dir is built from scratch, and capture from dir.
    // Destruction runs in reverse, so the capture is gone before the folder object is.
    test_support::ScratchDir scratch{"profile"};
    const std::string dir = scratch.path() + "/";
    test_support::LogCapture capture{dir + "log.txt"};
    int files = 0;
};

// Calls the dispatcher directly, one key and one value at a time, so a failure points to a single
// reader. Return code and report are independent: "nbloci" with 11 warns and returns 1, while
// "frequencythreshold" with 1 warns and returns 0.
TEST_F(ProfileSettingsTest, OlderFormatKeyReaders) {
    struct Case {
        const char* key;
        const char* value;  // the text after "="
        int result;
        // An empty kind also means that function and message are not looked at, and that the log
        // must stay empty.
        const char* kind;      // kind of the one report expected; "" for none
        const char* function;  // reporting function, without class and "()"
        const char* message;
        // Null where the row has no stored value to compare; the loop tests for that before
        // calling.
        std::function<void(const ProfileSettings&)> check;
    };
    const char* const W = "WARNING";
    const char* const E = "ERROR";
    const char* const id = "read_profile_id_content";
    // Row order matters for the static settings, which no row resets: "DNA2" follows "dna", so
    // finding STANDARD proves that the reader put the default back. In the same way "NONE" must
    // replace the tab left by the row before it.
    const Case cases[] = {
        {"nbgroups", "0\n", 0, E, id, "invalid value for \"NbGroups\"",
         [](const ProfileSettings& p) { EXPECT_EQ(p.NbGroups, 5); }},
        {"nbgroups", "1001\n", 0, E, id, "invalid value for \"NbGroups\"",
         [](const ProfileSettings& p) { EXPECT_EQ(p.NbGroups, 5); }},
        {"nbgroups", "1000\n", 1, "", "", "",
         [](const ProfileSettings& p) { EXPECT_EQ(p.NbGroups, 1000); }},
        {"nbgroups", "\n", 0, E, id, "missing value for \"NbGroups\"", nullptr},
        {"nbsamples", "-1\n", 0, E, id, "invalid value for \"NbSamples\"",
         [](const ProfileSettings& p) { EXPECT_EQ(p.NbSamples, 0); }},
        {"title", "\n", 0, E, id, "unable to read project \"Title\"", nullptr},
        {"nbloci", "11\n", 1, W, "read_NbLoci", "invalid value for \"NbLoci\": setting to default",
         [](const ProfileSettings& p) { EXPECT_EQ(p.NbLoci, 0); }},
        {"nbloci", "\t4\n", 1, "", "", "",
         [](const ProfileSettings& p) { EXPECT_EQ(p.NbLoci, 4); }},
        {"datatype", "dna\n", 1, "", "", "",
         [](const ProfileSettings&) { EXPECT_EQ(ProfileSettings::DataType, DNA); }},
        {"datatype", "DNA2\n", 1, W, "read_DataType",
         "invalid value assigned to \"DataType\": setting to default",
         [](const ProfileSettings&) { EXPECT_EQ(ProfileSettings::DataType, STANDARD); }},
        {"locuslisting", " one_by_one\n", 1, "", "", "",
         [](const ProfileSettings& p) { EXPECT_EQ(p.LocusListing, 1); }},
        {"locuslisting", "ROWS\n", 1, W, "read_LocusListing",
         "invalid value for \"LocusListing\": setting to default",
         [](const ProfileSettings& p) { EXPECT_EQ(p.LocusListing, 0); }},
        {"locuslisting", "\n", 1, W, "read_LocusListing",
         "missing value for \"LocusListing\": setting to default",
         [](const ProfileSettings& p) { EXPECT_EQ(p.LocusListing, 0); }},
        {"locusseparator", ";\n", 1, "", "", "",
         [](const ProfileSettings&) { EXPECT_EQ(ProfileSettings::LocusSeparator, ';'); }},
        {"locusseparator", "-\n", 1, W, "read_LocusSeparator",
         "invalid value for \"LocusSeparator\": setting to default",
         [](const ProfileSettings&) { EXPECT_EQ(ProfileSettings::LocusSeparator, ' '); }},
        {"locusseparator", "'-'\n", 1, "", "", "",
         [](const ProfileSettings&) { EXPECT_EQ(ProfileSettings::LocusSeparator, '-'); }},
        {"locusseparator", "Tab\r\n", 1, "", "", "",
         [](const ProfileSettings&) { EXPECT_EQ(ProfileSettings::LocusSeparator, '\t'); }},
        {"locusseparator", "NONE\n", 1, "", "", "",
         [](const ProfileSettings&) { EXPECT_EQ(ProfileSettings::LocusSeparator, 0); }},
        {"frequencythreshold", "1\n", 0, W, "read_freq_threshold",
         "invalid frequency threshold value, restoring default (1e-5)",
         [](const ProfileSettings& p) { EXPECT_DOUBLE_EQ(p.FrequencyThreshold, 1e-05); }},
        {"frequencythreshold", "0.001\n", 1, "", "", "",
         [](const ProfileSettings& p) { EXPECT_DOUBLE_EQ(p.FrequencyThreshold, 0.001); }},
        // E-notation, also outside a fraction and upper case: read as written.
        {"frequencythreshold", "2E-4\n", 1, "", "", "",
         [](const ProfileSettings& p) { EXPECT_DOUBLE_EQ(p.FrequencyThreshold, 2e-4); }},
        {"epsilonvalue", "2e-9\n", 1, "", "", "",
         [](const ProfileSettings& p) { EXPECT_DOUBLE_EQ(p.EpsilonValue, 2e-9); }},
        {"epsilonvalue", "0.0\n", 0, W, "read_eps_val",
         "invalid epsilon value, restoring default (1e-7)",
         [](const ProfileSettings& p) { EXPECT_DOUBLE_EQ(p.EpsilonValue, 1e-07); }},
        {"recessiveallele", "\"a b\"\n", 1, W, "read_RecessiveAllele",
         "invalid recessive allele, switching off recessive data",
         [](const ProfileSettings& p) {
             // The text "null", not a null pointer, stands for no recessive allele. RecessiveData
             // was preset to 1, so the 0 below shows that the bad allele switched it off.
             EXPECT_STREQ(p.RecessiveAllele.str, "null");
             EXPECT_EQ(p.RecessiveData, 0);
         }},
        {"recessiveallele", "\"x0\"\n", 1, "", "", "",
         [](const ProfileSettings& p) { EXPECT_STREQ(p.RecessiveAllele.str, "x0"); }},
        {"recessivedata", " YES\n", 1, "", "", "",
         [](const ProfileSettings& p) { EXPECT_EQ(p.RecessiveData, 1); }},
        {"recessivedata", " Yes\n", 1, "", "", "",
         [](const ProfileSettings& p) { EXPECT_EQ(p.RecessiveData, 0); }},
        {"recessivedata", "y\r\n", 1, "", "", "",
         [](const ProfileSettings& p) { EXPECT_EQ(p.RecessiveData, 0); }},
        {"gameticphase", "2\n", 1, W, "read_GameticPhase",
         "invalid value for \"GameticPhase\": setting to default",
         [](const ProfileSettings& p) { EXPECT_EQ(p.GameticPhase, 1); }},
        {"gameticphase", "0\n", 1, "", "", "",
         [](const ProfileSettings& p) { EXPECT_EQ(p.GameticPhase, 0); }},
        {"genotypicdata", "x\n", 0, W, "read_GenotypicData",
         "missing value for \"GenotypicData\": setting to default", nullptr},
        {"genotypicdata", "-1\n", 1, W, "read_GenotypicData",
         "invalid value assigned to \"GenotypicData: setting to default\"",
         [](const ProfileSettings& p) { EXPECT_EQ(p.GenotypicData, 0); }},
        // A missing individual level is an error; a bad one only a warning.
        {"individuallevel", "x\n", 0, E, "read_IndividualLevel",
         "missing value for \"IndividualLevel\"", nullptr},
        {"individuallevel", "2\n", 1, W, "read_IndividualLevel",
         "invalid value for \"IndividualLevel\": setting to default",
         [](const ProfileSettings& p) { EXPECT_EQ(p.IndividualLevel, 0); }},
        {"interleave", "x\n", 0, W, "read_Interleave",
         "missing value for \"Interleave\": setting to default",
         [](const ProfileSettings& p) { EXPECT_EQ(p.Interleave, 0); }},
        {"frequency", " REL\n", 1, "", "", "",
         [](const ProfileSettings& p) { EXPECT_EQ(p.Frequency, 1); }},
        {"frequency", "\n", 0, W, "read_Frequency",
         "invalid value for \"Frequency\": setting to default",
         [](const ProfileSettings& p) { EXPECT_EQ(p.Frequency, 0); }},
        {"missingdata", " '-'\n", 1, "", "", "",
         [](const ProfileSettings& p) { EXPECT_EQ(p.MissingData, '-'); }},
        {"missingdata", "\n", 1, W, "read_MissingData",
         "missing value for \"MissingData\": setting to default",
         [](const ProfileSettings& p) { EXPECT_EQ(p.MissingData, '?'); }},
        {"usedhapllist", "\n", 0, W, "read_UsedHaplList",
         "missing value for \"UsedHaplList\": setting to default",
         [](const ProfileSettings& p) { EXPECT_STREQ(p.UsedHaplList.str, "NONE"); }},
        {"title", " \"Two words\"\n", 1, "", "", "",
         [](const ProfileSettings& p) { EXPECT_STREQ(p.Title.str, "Two words"); }},
        {"exthaplfile", "\"h.txt\"\n", 0, E, id, "invalid keyword in section [Profile]", nullptr},
    };
    for (const Case& c : cases) {
        // Names the key and value in any failure message, as all rows share the same assertions.
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        ProfileSettings p;
        // These presets differ from the defaults the rows expect, so a reader that leaves a field
        // alone can be told from one that resets it. NbGroups stays 5 after the refused values 0
        // and 1001, whereas MissingData must go from 'N' to '?' when its value is missing.
        p.NbGroups = 5;
        p.RecessiveData = 1;
        p.UsedHaplList = "list1";
        p.Frequency = 1;
        p.MissingData = 'N';
        std::ifstream in = source(c.value);
        EXPECT_EQ(p.read_profile_id_content(in, my_string(c.key)), c.result);
        // Drained once per row, before any check on it, so that a report never spills into the
        // next row.
        std::string logged = newLog();
        if (*c.kind != '\0') {
            // The report is matched in two pieces, leaving whatever stands between the kind and "]
            // from function" unchecked. The line break after the message makes sure that nothing
            // follows it.
            EXPECT_NE(logged.find(std::string("#[") + c.kind + " # "), std::string::npos) << logged;
            EXPECT_NE(logged.find(std::string("] from function \"ProfileSettings::") + c.function +
                                  "()\" : " + c.message + "\n"),
                      std::string::npos)
                << logged;
            // One line break means one report: a second warning from the same call would fail
            // here.
            EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
        } else {
            EXPECT_EQ(logged, "");
        }
        if (c.check) c.check(p);
    }
}

TEST_F(ProfileSettingsTest, ReadsAWholeSection) {
    // Mixes the layouts a section may have: comments, blank lines, "=" with and without blanks,
    // and a label list running over two lines. NbLoci comes before LociLabels, and [Data] follows
    // the section.
    std::ifstream in = source(
        "# a project\n\n[Profile]\n"
        "  Title = \"Test project\"   # its name\n"
        "  NbSamples = 2\n  NbGroups = 1\n  NbLoci=3\n"
        "  LociLabels = { L1 L2\n L3 }\n"
        "  DataType = MICROSAT\n  GenotypicData = 1\n  GameticPhase = 0\n"
        "  MissingData = '?'\n  LocusSeparator = TAB\n  Frequency = ABS\n"
        "\n[Data]\n  [[Samples]]\n");
    ProfileSettings p;
    // The streamed newLog() runs only if the assertion fails, so on success the log is still whole
    // for the final check that nothing was reported.
    ASSERT_EQ(p.get_profile_settings(in), 1) << newLog();
    EXPECT_STREQ(p.Title.str, "Test project");
    EXPECT_EQ(p.NbSamples, 2);
    EXPECT_EQ(p.NbGroups, 1);
    EXPECT_EQ(p.NbLoci, 3);
    // Fatal on failure, because the next lines index the array.
    ASSERT_NE(p.LociLabels, nullptr);
    EXPECT_STREQ(p.LociLabels[0].str, "L1");
    EXPECT_STREQ(p.LociLabels[2].str, "L3");
    EXPECT_EQ(ProfileSettings::DataType, MICROSAT);
    EXPECT_EQ(p.GenotypicData, 1);
    EXPECT_EQ(p.GameticPhase, 0);
    EXPECT_EQ(ProfileSettings::LocusSeparator, '\t');
    EXPECT_EQ(newLog(), "");
}

TEST_F(ProfileSettingsTest, LabelsNeedTheirClosingBraceApart) {
    // The last word is "L3}", with no blank before the brace; the section test above has "L3 }"
    // and is accepted.
    std::ifstream in = source("[Profile]\n  NbLoci=3\n  LociLabels = { L1 L2 L3}\n");
    ProfileSettings p;
    EXPECT_EQ(p.get_profile_settings(in), 0);
    std::string logged = newLog();
    // The one fault gives two reports, about the labels and about the keyword, so both are looked
    // for instead of comparing the whole log.
    EXPECT_NE(logged.find("missing loci labels"), std::string::npos) << logged;
    EXPECT_NE(logged.find("invalid keyword in section [Profile]"), std::string::npos) << logged;
    EXPECT_EQ(p.LociLabels, nullptr);
}

TEST_F(ProfileSettingsTest, CopiesOwnTheirLabels) {
    ProfileSettings src;
    // The count is read first, so that the three labels have a number to match.
    std::ifstream nb = source("3\n");
    src.read_NbLoci(nb);
    std::ifstream labels = source("{ a b c }\n");
    ASSERT_EQ(src.read_LociLabels(labels), 1);
    src.EpsilonValue = 0.25;
    src.FrequencyThreshold = 0.125;
    src.ExtHaplFile = "h.txt";

    ProfileSettings copy;
    // A separate statement, so that this runs the assignment operator; writing it in the
    // declaration would run the copy constructor, which copy2 and copy3 cover.
    copy = src;
    ASSERT_NE(copy.LociLabels, nullptr);
    EXPECT_NE(copy.LociLabels, src.LociLabels);
    // Changing the source after the copy would show through if both objects shared one array.
    src.LociLabels[1] = "changed";
    EXPECT_STREQ(copy.LociLabels[1].str, "b");
    EXPECT_DOUBLE_EQ(copy.EpsilonValue, 0.25);
    EXPECT_DOUBLE_EQ(copy.FrequencyThreshold, 0.125);
    EXPECT_STREQ(copy.ExtHaplFile.str, "h.txt");

    ProfileSettings noLabels;
    // A count without labels is a valid state: the copy must keep the 3 and a null array, not read
    // three labels that do not exist.
    noLabels.NbLoci = 3;
    ProfileSettings copy2(noLabels);
    EXPECT_EQ(copy2.NbLoci, 3);
    EXPECT_EQ(copy2.LociLabels, nullptr);

    // Labels set by another reader travel with copies too.
    my_string* set = noLabels.new_loci_labels(3);
    // Written through the returned pointer, yet found again in the copy, so the array belongs to
    // noLabels. Slot 1 is left unset and is not checked.
    set[0] = "x";
    set[2] = "z";
    ProfileSettings copy3(noLabels);
    ASSERT_NE(copy3.LociLabels, nullptr);
    EXPECT_STREQ(copy3.LociLabels[0].str, "x");
    EXPECT_STREQ(copy3.LociLabels[2].str, "z");

    // A later count for the same loci drops labels that no longer fit.
    std::ifstream nb2 = source("2\n");
    // src still holds three labels here, so a count of 2 makes them stale.
    src.read_NbLoci(nb2);
    EXPECT_EQ(src.LociLabels, nullptr);
    copy.initialize();
    EXPECT_EQ(copy.LociLabels, nullptr);
    EXPECT_STREQ(copy.UsedHaplList.str, "NONE");
    EXPECT_STREQ(copy.ExtHaplFile.str, "h.txt");  // initialize leaves it
}

TEST_F(ProfileSettingsTest, WritesTheProfileSection) {
    ProfileSettings p;
    p.Title = "T";
    p.NbSamples = 2;
    p.GenotypicData = 1;
    p.GameticPhase = 0;
    p.IndividualLevel = 1;
    p.Frequency = 1;
    std::ifstream nb = source("2\n");
    p.read_NbLoci(nb);
    std::ifstream labels = source("{ A B }\n");
    ASSERT_EQ(p.read_LociLabels(labels), 1);
    // EXTERN is a special value when writing: it stays unquoted and is followed by the name from
    // ExtHaplFile.
    p.UsedHaplList = "EXTERN";
    p.ExtHaplFile = "h.txt";
    ProfileSettings::DataType = DNA;
    ProfileSettings::LocusSeparator = ';';
    std::ostringstream out;
    out << p;
    // Compares the whole text, so key order, tabs and blank lines are all fixed. Coded values come
    // out as words (Frequency 1 as REL), fields not set above show their defaults, and neither
    // NbGroups nor NbLoci has a line of its own.
    EXPECT_EQ(out.str(),
              "# Project definition generated by Morvelon \n\n\n[Profile]\n"
              "\tTitle=\"T\"\n"
              "\t\tNbSamples=2\n\t\tGenotypicData=1\n\t\tGameticPhase=0\n"
              "\t\tIndividualLevel=1\n\t\tRecessiveData=0\n"
              "\t\tRecessiveAllele=\"null\"\n\t\tMissingData=\"?\"\n\n"
              "\t\tLociLabels = {\n\t\t\t\"A\"\n\t\t\t\"B\"\n\t\t}\n"
              "\t\tDataType = DNA\n\t\tFrequency=REL\n\t\tLocusSeparator=';'\n"
              "\t\tUsedHaplList = EXTERN \"h.txt\"\n\n\n[Data]\n");

    struct Case {
        char separator;
        const char* used;
        const char* expected;
    };
    // Separators that would be hard to see are written as words, and 0 as NONE. A list name is
    // quoted but NONE is not, and the file name still held in ExtHaplFile must not appear after
    // either.
    const Case cases[] = {
        {'\t', "NONE", "\t\tLocusSeparator=TAB\n\t\tUsedHaplList = NONE\n"},
        {' ', "list1", "\t\tLocusSeparator=WHITESPACE\n\t\tUsedHaplList = \"list1\"\n"},
        {0, "NONE", "\t\tLocusSeparator=NONE\n"}};
    for (const Case& c : cases) {
        ProfileSettings::LocusSeparator = c.separator;
        p.UsedHaplList = c.used;
        std::ostringstream o;
        o << p;
        // A fragment is enough here, as the rest of the output is fixed by the full comparison
        // above.
        EXPECT_NE(o.str().find(c.expected), std::string::npos) << o.str();
    }
}

}  // namespace
