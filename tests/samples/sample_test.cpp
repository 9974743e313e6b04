// The samples of a data set: reader, preparation and the per-pass driver.
#include "samples/sample.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/sample_entries.h"
#include "../support/test_support.h"
#include "core/messages.h"
#include "core/project_keys.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "datatypes/popdna.h"
#include "datatypes/popsta.h"
#include "population/popgen.h"

using test_support::LogCapture;
using test_support::ScratchDir;

namespace {

using test_support::use_profile;

// Reads a samples part written to a file of the scratch folder.
struct Reading {
    // Starts at a value that is neither of the reader's outcomes tested here, 1 for read and 0 for
    // abandoned. The other fields are filled by the reader through references.
    int result = -1;
    int lineNumber = 0;
    my_string line;
    bool sawName = false, sawSize = false, sawData = false;
};

// The text becomes a file of its own, so the line numbers in results and messages count from the
// first line of the text. The caller keeps the set and the list, and can inspect what was stored
// even after a refusal.
Reading read_section(Samples& set, ProfileSettings& profile, Haplo_DB& list, const ScratchDir& dir,
                     const std::string& text) {
    const std::string path = dir.file("project.vxp");
    test_support::write_file(path, text);
    std::ifstream in(path.c_str());
    Reading r;
    r.result = set.NewReadSamples(in, profile, list, r.lineNumber, r.line, r.sawName, r.sawSize,
                                  r.sawData);
    return r;
}

// Names in the order the set holds its samples, which is what the renaming tests compare.
std::vector<std::string> names_of(const Samples& set) {
    std::vector<std::string> v;
    for (int i = 0; i < set.populations.count; ++i) v.push_back(set.populations.data[i]->name.str);
    return v;
}

// Makes a new definition at each call, even for an id already in the list, and keeps the sample's
// size and line count in step with its entries. The definition's own count is not set here; a test
// that needs it sets it itself.
void add_entry(Population& p, Haplo_DB& list, const char* id, const char* content, int n) {
    HaploDef* h = new HaploDef();
    h->id = id;
    h->definition = content;
    list.haplotypes.Add(h);
    p.haplotypeEntries.Add(new PHaploDef(h, n));
    p.sampleSize += n;
    p.dataLineCount += 1;
}

// An individual has two gene copies and takes two data lines, so n = 1 raises the sample size by 2
// and the line count by 2. The removal test below relies on these totals.
void add_individual(Population& p, const char* g1, const char* g2, double n) {
    test_support::add_individual(p, n, g1, g2, "i");
    p.sampleSize += 2 * n;
    p.dataLineCount += 2;
}

}  // namespace

// The second sample gives no SampleSize and takes over the 3 of the first; its line "h1 3" has no
// content and refers to the h1 already defined, so the list stays at two definitions.
TEST(SamplesReader, ReadsEverySampleUpToTheNextSection) {
    LogCapture log;
    ScratchDir dir("samples");
    use_profile(DNA, ' ');
    ProfileSettings profile;
    profile.NbSamples = 2;
    Haplo_DB list;
    Samples set;
    const Reading r = read_section(set, profile, list, dir,
                                   "\t\tSampleName=\"pop A\"\n"
                                   "\t\tSampleSize=3\n"
                                   "\t\tSampleData= {\n"
                                   "\t\t\th1 2 ACGT\n"
                                   "\t\t\th2 1 ACGA\n"
                                   "\t\t}\n"
                                   "\n"
                                   "# the size of pop A goes on\n"
                                   "\t\tSampleName='pop B'\n"
                                   "\t\tSampleData={\n"
                                   "h1 3\n"
                                   "}\n"
                                   "[[Structure]]\n"
                                   "SampleName=\"not read\"\n");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.lineNumber, 13);
    // The heading that ends the part stays in the line for the caller, and the SampleName after it
    // is not read.
    EXPECT_STREQ(r.line.str, "[[Structure]]");
    EXPECT_TRUE(r.sawName);
    EXPECT_TRUE(r.sawSize);
    EXPECT_TRUE(r.sawData);
    EXPECT_EQ(names_of(set), (std::vector<std::string>{"pop A", "pop B"}));
    // The class of a sample follows from the data type of the profile: PopulDNA here,
    // PopulStandard in the renaming test.
    ASSERT_NE(dynamic_cast<PopulDNA*>(set.populations.data[1]), nullptr);
    EXPECT_EQ(set.populations.data[1]->sampleIndex, 1);
    EXPECT_EQ(set.populations.data[1]->sampleSize, 3);
    EXPECT_EQ(list.haplotypes.count, 2);
    // The profile was set up with a blank as separator; reading DNA content without blanks leaves
    // it at 0.
    EXPECT_EQ(ProfileSettings::LocusSeparator, 0);  // DNA, counts agree
    EXPECT_FALSE(log.has_report()) << log.text();
    EXPECT_TRUE(log.has("\tReading pop B ... \n"));
}

// A sample named as an earlier one gets digits appended until its name is
// one that no sample of the file gives, before or after it: a group or a
// label naming a name as written means the sample that wrote it.
TEST(SamplesReader, DuplicateNamesGetSuffixes) {
    // A warning is counted for each digit tried, also where the name it gives is taken. In the
    // first case the second "pop" becomes pop0 after one warning, and the third passes pop0 and
    // stops at pop01 after two: 1 + 2. In the third case "pop" passes pop0 and the later sample's
    // pop01 and ends at pop012, three warnings.
    const struct {
        std::vector<std::string> written;
        std::vector<std::string> named;
        int warnings;  // one a digit appended
    } cases[] = {
        {{"pop", "pop", "pop"}, {"pop", "pop0", "pop01"}, 1 + 2},
        // pop0 is the third sample's own: the second passes over it.
        {{"pop", "pop", "pop0"}, {"pop", "pop01", "pop0"}, 2},
        {{"pop0", "pop", "pop", "pop01"}, {"pop0", "pop", "pop012", "pop01"}, 3},
        {{"a", "b", "a", "b"}, {"a", "b", "a0", "b0"}, 2},
        // A digit at a time, 0 after 9: the k-th copy takes k - 1 digits,
        // 1 + 2 + ... + 11 = 66 warnings for twelve copies.
        {std::vector<std::string>(12, "pop"),
         {"pop", "pop0", "pop01", "pop012", "pop0123", "pop01234", "pop012345", "pop0123456",
          "pop01234567", "pop012345678", "pop0123456789", "pop01234567890"},
         11 * 12 / 2},
    };
    for (const auto& c : cases) {
        LogCapture log;
        ScratchDir dir("samples");
        use_profile(STANDARD, ' ');
        ProfileSettings profile;
        // The declared count matches the text, so the warning about differing sample counts stays
        // out of these logs.
        profile.NbSamples = static_cast<int>(c.written.size());
        Haplo_DB list;
        Samples set;
        std::string text;
        for (const std::string& n : c.written)
            text += "SampleName=\"" + n + "\"\nSampleSize=1\nSampleData={\nh1 1 a\n}\n";
        ASSERT_EQ(read_section(set, profile, list, dir, text).result, 1) << log.text();
        EXPECT_EQ(names_of(set), c.named) << text;
        EXPECT_EQ(log.count("Samples::NewRead()", E.messages[kMsgDuplicateSampleName].str),
                  c.warnings)
            << text;
        // Index 2 exists in all the cases, as the shortest has three samples.
        ASSERT_NE(dynamic_cast<PopulStandard*>(set.populations.data[2]), nullptr);
    }
    // The names of 1 to 99 digits taken, the second "pop" takes 100 digits;
    // all 100 taken, no new name is left, and the project is refused
    // rather than read with two samples of one name, naming the line of
    // that sample (five lines a sample: the second is named on line 6).
    std::string digits;
    // The digits 0 to 9 repeated up to 100 characters; its first j characters are the suffix that
    // j renaming steps produce.
    for (int j = 0; j < 100; ++j) digits += static_cast<char>('0' + j % 10);
    for (const int taken : {99, 100}) {
        SCOPED_TRACE(taken);
        LogCapture log;
        // E is global and shared by the tests; clearing it makes the text searched below that of
        // this reading.
        E.firstError.clear();
        ScratchDir dir("samples");
        ProfileSettings profile;
        Haplo_DB list;
        Samples set;
        std::string text;
        const auto sample = [&](const std::string& n) {
            text += "SampleName=\"" + n + "\"\nSampleSize=1\nSampleData={\nh1 1 a\n}\n";
        };
        sample("pop");
        sample("pop");
        // Takes the suffixes of 1 to taken digits. These samples stand after the two called "pop",
        // so the reader has to know names further down the file before it settles the second one.
        for (int j = 1; j <= taken; ++j) sample("pop" + digits.substr(0, j));
        profile.NbSamples = 2 + taken;
        const int result = read_section(set, profile, list, dir, text).result;
        // With 99 suffixes taken the one of 100 digits is still free, and the project is read; the
        // checks after this branch are for the refusal alone.
        if (taken == 99) {
            ASSERT_EQ(result, 1) << log.text();
            EXPECT_EQ(names_of(set)[1], "pop" + digits);
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(log.reported("ERROR", kMsgSampleNotRenamed)) << log.text();
        EXPECT_TRUE(log.has("sample name \"pop\" given twice")) << log.text();
        EXPECT_NE(E.firstError.find("given on line 1 and again on line 6: no new name is left for "
                                    "the sample of line 6"),
                  std::string::npos)
            << E.firstError;
    }
}

// What ends the part decides the outcome. At the end of the file the count in the set's profile is
// lowered from 3 to the 2 samples found; at a heading it stays 3. Both are warnings, the reading
// succeeds, and the two log texts differ accordingly.
TEST(SamplesReader, SampleCountDifferingFromTheProfile) {
    struct Case {
        const char* tail;
        const char* log_text;
        int nbSamples;
    };
    const Case cases[] = {
        {"",
         "Warning: 2 samples are actually listed in project file, while \n3 are defined in the "
         "[[Profile]] section. Adjusting no. of samples...\n",
         2},
        {"[STRUCTURE]\n",
         "Warning: 2 samples are actually listed in project file, while 3 are defined in the "
         "[[Profile]] section\n",
         3},
    };
    for (const Case& c : cases) {
        LogCapture log;
        ScratchDir dir("samples");
        use_profile(STANDARD, ' ');
        ProfileSettings profile;
        profile.NbSamples = 3;
        Haplo_DB list;
        Samples set;
        std::string text = "SampleName=\"a\"\nSampleSize=1\nSampleData={\nh1 1 x\n}\n";
        text += "SampleName=\"b\"\nSampleData={\nh1 1\n}\n";
        // Taking the notices empties the list, so the comparison at the end of the loop sees those
        // of this reading and no earlier ones.
        SumStat.take_na_notices();
        ASSERT_EQ(read_section(set, profile, list, dir, text + c.tail).result, 1);
        EXPECT_TRUE(log.reported("WARNING", 95));
        EXPECT_TRUE(log.has(c.log_text)) << log.text();
        EXPECT_EQ(set.profile.NbSamples, c.nbSamples);
        // The console hears of it too.
        EXPECT_EQ(SumStat.take_na_notices(),
                  std::vector<std::string>{"the project file lists 2 samples while its profile "
                                           "gives NbSamples=3: the values are those of the "
                                           "samples listed"});
    }
}

// A samples part that cannot be read abandons the project: 0 after an
// ERROR, and a log line naming the file line.
TEST(SamplesReader, UnreadableSamplesAbandonTheProject) {
    struct Case {
        const char* name;
        const char* text;
        const char* kind;
        int message;
        const char* log_text;
    };
    const char* first = "SampleName=\"a\"\nSampleSize=2\nSampleData={\nh1 2 x\n}\n";
    // The kind is that of the report expected in the log. "Data without a name" is reported as a
    // WARNING and still abandons the project like the others, because the loop expects 0 for all
    // of them.
    const Case cases[] = {
        {"size 0", "SampleName=\"b\"\nSampleSize=0\n", "ERROR", 66,
         "\tProject file, Line #7 : SampleSize must be a positive whole number of copies\n"},
        {"negative size", "SampleName=\"b\"\nSampleSize=-3\n", "ERROR", 66, "Line #7"},
        {"size not a number", "SampleName=\"b\"\nSampleSize=ten\n", "ERROR", 66,
         "\tProject file, Line #7 : Bad value after keyword 'SampleSize'\n"},
        {"size without =", "SampleName=\"b\"\nSampleSize 4\n", "ERROR", 66,
         "\tProject file, Line #7 : Missing equal sign after keyword 'SampleSize'\n"},
        {"name not quoted", "SampleName=b\n", "ERROR", 62,
         "\tProject file, Line #6 : No open quote after keyword 'SampleName'\n"},
        {"negative count", "SampleName=\"b\"\nSampleData={\nh1 -2 x\n}\n", "ERROR", 63,
         "\tProblem reading haplotype frequency (\"-2\") on line 8 . Aborting reading file\n"},
        {"data without a name", "SampleData={\nh1 1 x\n}\n", "WARNING", 207,
         "Warning: Keyword \"SampleName\" not found while data is defined for population #2\n"},
        // Its name and size kept, its data block gone: the next block is
        // not taken for its data.
        {"name without data", "SampleName=\"b\"\nSampleSize=2\nSampleName=\"b2\"\n", "ERROR",
         kMsgSampleWithoutData,
         "\tSample \"b\" named on line 6 has no \"SampleData\" block before the next sample (line "
         "8). Aborting reading project.\n"},
        // One key a line: the second key would be lost.
        {"a second key after the size", "SampleName=\"b\"\nSampleSize=5 SampleName=\"x\"\n",
         "ERROR", kMsgTextAfterValue,
         "\tProject file, Line #7 : text left after the value of keyword \"SampleSize\": "
         "\"SampleName="},
        {"a second key after the name", "SampleName=\"b\" SampleSize=2\n", "ERROR",
         kMsgTextAfterValue,
         "\tProject file, Line #6 : text left after the value of keyword \"SampleName\": "
         "\"SampleSize=2\"."},
        {"words without '='", "SampleName=\"b\"\nsome words # and a comment\n", "ERROR",
         kMsgBadSamplesKeyword,
         "\tProject file, Line #7 : \"some words\" has no '=' and names no key of [[Samples]]."},
        // A heading or the next sample's name ends a block whose brace is
        // missing.
        {"heading in an open block", "SampleName=\"b\"\nSampleData={\nh1 2 x\n[[Structure]]\n",
         "ERROR", kMsgMissingSampleDataBrace, "New section found on line 9 "},
        {"next sample in an open block",
         "SampleName=\"b\"\nSampleData={\nh1 2 x\n SampleName = \"d\"\n", "ERROR",
         kMsgMissingSampleDataBrace, "New section found on line 9 "},
    };
    for (const Case& c : cases) {
        LogCapture log;
        ScratchDir dir("samples");
        use_profile(STANDARD, ' ');
        ProfileSettings profile;
        profile.NbSamples = 3;
        Haplo_DB list;
        Samples set;
        // A data block and a further sample follow the text of the case. A reader that passed over
        // the bad line would find enough to go on with, so the result 0 shows that it stopped.
        const std::string text =
            std::string(first) + c.text +
            "SampleData={\nh1 2 x\n}\nSampleName=\"c\"\nSampleData={\nh1 2 x\n}\n";
        EXPECT_EQ(read_section(set, profile, list, dir, text).result, 0) << c.name;
        EXPECT_TRUE(log.reported(c.kind, c.message)) << c.name << "\n" << log.text();
        EXPECT_TRUE(log.has(c.log_text)) << c.name << "\n" << log.text();
    }
}

// A data line is data and a quoted name a name, whatever words they hold;
// only a heading ends the part, left in the line for the project reader.
TEST(SamplesReader, NamesAndDataHoldingKeyAndSectionWordsAreRead) {
    // The three endings cover a known heading in double brackets, an unknown one in single
    // brackets, and one with a leading blank and a trailing comment. Each has to end the part and
    // still be recognised by heading_of().
    const struct {
        const char* line;
        TProjectHeading heading;
    } ends[] = {{"[[Mantel]]", headingMantel},
                {"[Notes]", headingUnknown},
                {" [[Structure]] # groups", headingStructure}};
    for (const auto& end : ends) {
        const char* const heading = end.line;
        SCOPED_TRACE(heading);
        LogCapture log;
        ScratchDir dir("samples");
        use_profile(STANDARD, ' ');
        ProfileSettings profile;
        profile.NbSamples = 1;
        Haplo_DB list;
        Samples set;
        const Reading r = read_section(set, profile, list, dir,
                                       std::string("SampleName=\"Pop [Mantel] 4\"\n"
                                                   "SampleSize=3\n"
                                                   "SampleData={\n"
                                                   "h1 2 SampleName\n"
                                                   "h2 1 [Structure]\n"
                                                   "}\n") +
                                           heading + "\n");
        ASSERT_EQ(r.result, 1) << log.text();
        EXPECT_EQ(r.lineNumber, 7);
        EXPECT_EQ(heading_of(r.line), end.heading);
        EXPECT_EQ(names_of(set), (std::vector<std::string>{"Pop [Mantel] 4"}));
        const Population& p = *set.populations.data[0];
        ASSERT_EQ(p.haplotypeEntries.count, 2);
        // The content is kept from the separator on, so the definition starts with a blank.
        EXPECT_STREQ(p.haplotypeEntries.data[0]->hapl->definition.str, " SampleName");
        EXPECT_STREQ(p.haplotypeEntries.data[1]->hapl->definition.str, " [Structure]");
        EXPECT_FALSE(log.has_report()) << log.text();
    }
}

// A part cut right after a sample's name (and size) is refused, whatever
// ends it.
TEST(SamplesReader, LastSampleWithoutDataIsRefused) {
    const struct {
        const char* tail;
        const char* before;
    } cases[] = {
        {"", "the end of the file"},
        {"[[Structure]]\n", "the next section (line 8)"},
        {"\n[[Mantel]]\n", "the next section (line 9)"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        ScratchDir dir("samples");
        use_profile(STANDARD, ' ');
        ProfileSettings profile;
        profile.NbSamples = 2;
        Haplo_DB list;
        Samples set;
        const std::string text =
            "SampleName=\"a\"\nSampleSize=1\nSampleData={\nh1 1 x\n}\n"
            "SampleName=\"b\"\nSampleSize=1\n" +
            std::string(c.tail);
        EXPECT_EQ(read_section(set, profile, list, dir, text).result, 0) << c.before;
        EXPECT_TRUE(log.reported("ERROR", kMsgSampleWithoutData)) << log.text();
        EXPECT_TRUE(log.has("\tSample \"b\" named on line 6 has no \"SampleData\" block before " +
                            std::string(c.before) + ". Aborting reading project.\n"))
            << log.text();
    }
}

// Three samples cover an external file that exists, one that does not, and an inline block after
// both. A missing file leaves its sample without entries but does not make the reading fail.
TEST(SamplesReader, ExternalDataFiles) {
    LogCapture log;
    ScratchDir dir("samples");
    use_profile(DNA, 0);
    settings run;
    // The names in the text are bare; the expected message shows them joined to this folder, so it
    // has to end in a slash.
    run.ProjectDir = (dir.path() + "/").c_str();
    ProfileSettings profile;
    profile.NbSamples = 3;
    // The reader receives the profile and not the settings; this pointer leads it to the run's
    // folder. The settings must live as long as the profile is used.
    profile.aux = &run;
    test_support::write_file(dir.file("a.dat"), "h1 2 AC\nh2 1 AG");  // ends with the file
    Haplo_DB list;
    Samples set;
    const Reading r = read_section(set, profile, list, dir,
                                   "SampleName=\"a\"\nSampleSize=3\nSampleData=EXTERN \"a.dat\"\n"
                                   "SampleName=\"b\"\nSampleData=EXTERN \"none.dat\"\n"
                                   "SampleName=\"c\"\nSampleSize=1\nSampleData={\n"
                                   "h3 1 GG\n}\n");
    ASSERT_EQ(r.result, 1) << log.text();
    EXPECT_EQ(r.lineNumber, 10);  // the external lines are not counted
    ASSERT_EQ(set.populations.count, 3);
    // The last line of a.dat has no line break and is still read as an entry.
    EXPECT_EQ(set.populations.data[0]->haplotypeEntries.count, 2);
    EXPECT_TRUE(log.reported("INFO", 191));
    EXPECT_TRUE(log.has("\tWarning: External file \"" + dir.file("none.dat") +
                        "\" listed on line 5 cannot be open. Check that it exists...\n"))
        << log.text();
    EXPECT_EQ(set.populations.data[1]->haplotypeEntries.count, 0);
    // An inline block after the external ones.
    EXPECT_EQ(set.populations.data[2]->haplotypeEntries.count, 1);
}

// An entry is removed when its whole content is missing; one known allele is enough to keep it.
// Sizes, line counts and frequencies must follow the removal, for individuals as well as for
// haplotypes.
TEST(SamplesPreparation, VerifyDataRemovesMissingEntries) {
    LogCapture log;
    use_profile(STANDARD, ' ');
    Haplo_DB list;
    Samples set;
    // Makes verify_data() work on individuals; the second set below leaves the flag alone and is
    // checked through its haplotype entries.
    set.profile.GenotypicData = 1;
    Population* g = new PopulStandard();
    add_individual(*g, " ? ?", " ? ?", 1);
    add_individual(*g, " a b", " a ??", 1);  // "??" is an allele, not missing data
    set.populations.Add(g);
    ASSERT_EQ(set.verify_data(), 1) << log.text();
    ASSERT_EQ(g->individuals.phenotypes.count, 1);
    // Two individuals gave 4 copies on 4 lines; the one removed takes 2 of each. The inverse size
    // becomes 1/2, and the remaining individual, formerly one of two, has relative frequency 1.
    EXPECT_EQ(g->sampleSize, 4 - 2);
    EXPECT_EQ(g->dataLineCount, 4 - 2);
    EXPECT_DOUBLE_EQ(g->inverseSampleSize, 0.5);
    EXPECT_DOUBLE_EQ(g->individuals.phenotypes.data[0]->rel_freq, 1.0);

    use_profile(DNA, 0);
    Samples hap;
    Population* h = new PopulDNA();
    add_entry(*h, list, "m", "???", 3);
    add_entry(*h, list, "k", "A?C", 2);
    hap.populations.Add(h);
    // add_entry() leaves the definition's count unset, so the 3 copies of "m" are put in by hand.
    // Removing the entry has to take them off again, down to 0. "m" is the last but one definition
    // of the list.
    list.haplotypes.data[list.haplotypes.count - 2]->count = 3;
    ASSERT_EQ(hap.verify_data(), 1);
    ASSERT_EQ(h->haplotypeEntries.count, 1);
    EXPECT_EQ(h->sampleSize, 2);
    EXPECT_EQ(h->dataLineCount, 1);
    EXPECT_EQ(list.haplotypes.data[list.haplotypes.count - 2]->count, 0);
    EXPECT_EQ(hap.verify_data(), 1);  // nothing more to remove
    EXPECT_EQ(h->sampleSize, 2);
    EXPECT_FALSE(log.has_report()) << log.text();
}

TEST(SamplesPreparation, VerifyDataFailures) {
    struct Case {
        const char* name;
        bool genotypic;
        std::vector<std::vector<const char*>> samples;  // contents, one list per sample
        int error;
    };
    const Case cases[] = {
        {"empty sample", false, {{"AC"}, {}}, 68},
        {"haplotype loci differ", false, {{"AC", "ACG"}}, 70},
        {"sample loci differ", false, {{"ACGTA"}, {"ACGTAC"}}, 71},
        {"left empty by the removal", false, {{"AC"}, {"??"}}, 68},
        {"genotype loci differ", true, {{"AC", "ACG"}}, 69},
        {"no individuals", true, {{}}, 68},
    };
    // Without a separator each character is a locus, so "AC" and "ACG" have 2 and 3 loci.
    for (const Case& c : cases) {
        LogCapture log;
        use_profile(DNA, 0);
        Haplo_DB list;
        Samples set;
        set.profile.GenotypicData = c.genotypic;
        for (const auto& contents : c.samples) {
            Population* p = new PopulDNA();
            // For genotypic cases a string becomes one individual carrying it on both chromosomes.
            // The mismatch is thus between two individuals, not between the two halves of one.
            for (const char* s : contents)
                if (c.genotypic)
                    add_individual(*p, s, s, 1);
                else
                    add_entry(*p, list, s, s, 1);
            set.populations.Add(p);
        }
        EXPECT_EQ(set.verify_data(), 0) << c.name;
        EXPECT_TRUE(log.reported("ERROR", c.error)) << c.name << "\n" << log.text();
    }
}

// Removing separators depends on the data type: DNA and RFLP contents are joined, while
// microsatellite contents keep their blanks, without which "120 132" would run together into one
// number.
TEST(SamplesPreparation, UpperCaseAndSeparators) {
    LogCapture log;
    use_profile(DNA, ' ');
    Haplo_DB list;
    Samples set;
    Population* p = new PopulDNA();
    add_entry(*p, list, "h1", "ac gt", 1);
    add_entry(*p, list, "h2", "AC-T", 1);
    set.populations.Add(p);
    // "ac gt" passes through "AC GT" to "ACGT". "AC-T" comes out unchanged: the gap sign is
    // neither a letter to raise nor a separator.
    set.convert_dna_upper();
    set.rm_separators();
    EXPECT_STREQ(list.haplotypes.data[0]->definition.str, "ACGT");
    EXPECT_STREQ(list.haplotypes.data[1]->definition.str, "AC-T");
    EXPECT_EQ(ProfileSettings::LocusSeparator, 0);

    // The separator is a static setting and was cleared by the call before, so the profile is set
    // again ahead of each part of this test.
    use_profile(RFLP, ' ');
    Haplo_DB rlist;
    Samples rset;
    Population* r = new PopulDNA();
    add_entry(*r, rlist, "r", "1 0 1", 1);
    rset.populations.Add(r);
    rset.rm_separators();
    EXPECT_STREQ(rlist.haplotypes.data[0]->definition.str, "101");

    use_profile(MICROSAT, ' ');
    Haplo_DB mlist;
    Samples mset;
    Population* m = new PopulDNA();
    add_entry(*m, mlist, "m", "120 132", 1);
    mset.populations.Add(m);
    mset.convert_dna_upper();
    mset.rm_separators();
    EXPECT_STREQ(mlist.haplotypes.data[0]->definition.str, "120 132");
    EXPECT_EQ(ProfileSettings::LocusSeparator, 0);  // cleared all the same
    // Has to stand before the last part, which is expected to report an error to the same log.
    EXPECT_FALSE(log.has_report());

    // A sample without entries stops the work with error 68 before the separator is cleared.
    use_profile(DNA, ' ');
    Samples empty;
    empty.populations.Add(new PopulDNA());
    empty.rm_separators();
    EXPECT_TRUE(log.reported("ERROR", 68));
    EXPECT_EQ(ProfileSettings::LocusSeparator, ' ');  // left set
}

// Follows two equal samples, each with one individual AC/AG, through the set-wide operations:
// linking to the allele list, building the vectors, and splitting the individuals into haplotypes.
// The checks look mainly at the second sample, to show that the loop goes past the first.
TEST(SamplesPreparation, AppliesSampleOperationsToEverySample) {
    use_profile(DNA, 0);
    TAlleleDB db;
    Haplo_DB list;
    Samples set;
    set.profile.GenotypicData = 1;
    for (int i = 0; i < 2; ++i) {
        Population* p = new PopulDNA();
        add_individual(*p, "AC", "AG", 1);
        set.populations.Add(p);
    }
    // The samples are given the allele list before the vectors are built; the alleles looked up
    // below are found in that same list.
    set.init_all_pointers(&db);
    EXPECT_EQ(set.populations.data[1]->alleleDB, &db);
    set.build_all_vectors('\0');
    // G is the second site of one of the two haplotypes, a frequency of 0.5 in each sample. The
    // list holds the sum over the samples, 1.0, and not their mean.
    EXPECT_DOUBLE_EQ(db(1, my_string("G"))->freq, 2 * 0.5);  // half of each sample's copies
    set.phen_to_gam(&list, &set.profile, nullptr);
    // AC and AG, shared by the samples: the second one adds entries of its own but no new
    // definitions.
    EXPECT_EQ(list.haplotypes.count, 2);
    EXPECT_EQ(set.populations.data[1]->haplotypeEntries.count, 2);
}

// Work units of the whole run, worked out by hand for three samples of
// four sites each.
TEST(SamplesDriver, WorkEstimate) {
    use_profile(DNA, 0);
    TAlleleDB db;
    db.InsertAllPos(3, 'A', 1.0);  // refused: loci are made in order
    // Gives the list four loci, matching the four sites of the one haplotype that the three
    // samples share.
    for (int k = 0; k < 4; ++k) db.InsertAllPos(k, 'A', 1.0);
    Haplo_DB list;
    HaploDef* h = new HaploDef();
    h->definition = "ACGT";
    h->build_haplovect(&db, '\0', 0, 0.0);
    list.haplotypes.Add(h);
    struct Case {
        int permutPopDiff;
        double expected;
    };
    // AMOVA 1000*4/100 + 4*4*1000/100 = 200; FST 1 per sample + 100*3/100 = 6;
    // outliers 10*5 + 3*4 = 62; exact test (3 + 1)*19999/500 or (3 + 1)*20000/1000.
    const Case cases[] = {{19999, 200 + 6 + 62 + 4 * 19999 / 500.0}, {20000, 200 + 6 + 62 + 80}};
    // The samples are built anew for each case but share h and db, which therefore must outlive
    // the loop.
    for (const Case& c : cases) {
        Samples set;
        for (int i = 0; i < 3; ++i) {
            Population* p = new PopulDNA();
            p->haplotypeEntries.Add(new PHaploDef(h, 1));
            p->alleleDB = &db;
            set.populations.Add(p);
        }
        settings s;
        s.TaskNumber = 512 | 1024 | 8192;
        s.IncludeIndividualLevel = 1;
        s.HaplAMOVA = 1;
        s.LocByLocAMOVA = 1;
        s.NumPermutationsAMOVA = 1000;
        s.NumPermutationsFST = 100;
        s.NumPermutPopDiff = c.permutPopDiff;
        s.DetectSelectedLoci = 1;
        s.NumberOfSimsForFDist2 = 5;
        // A leftover from an earlier run; the estimate has to set the progress back to 0 along
        // with giving the new total.
        settings::global_work_done = 7;
        set.evaluate_work(s);
        EXPECT_EQ(settings::global_work_done, 0);
        EXPECT_DOUBLE_EQ(settings::global_work_to_do, c.expected) << c.permutPopDiff;
    }
    // Without samples the total has to be 0, replacing the one left in the static field by the
    // cases above.
    Samples none;
    settings s;
    s.TaskNumber = 512;
    s.DetectSelectedLoci = 0;
    none.evaluate_work(s);
    EXPECT_EQ(settings::global_work_to_do, 0);
}

// One pass writes a folder with a file for the modal phase, one for each phase sample, and a batch
// file that lists them. The frames are the project text around the phases: profile title, sample
// sections and the closing [[Structure]] part.
TEST(SamplesDriver, PhaseFilesAndTheirFrames) {
    LogCapture log;
    ScratchDir dir("phase");
    use_profile(STANDARD, ' ');
    Haplo_DB list;
    Samples set;
    for (const char* name : {"p1", "p2"}) {
        Population* p = new PopulStandard();
        p->name = name;
        add_entry(*p, list, "h", "a", 4);
        set.populations.Add(p);
    }
    settings s;
    s.TaskNumber = 1;
    s.ResultsFile = dir.file("proj.htm").c_str();
    s.GibbsOutputGamPhase = 1;
    // Three phase samples are numbered #0 to #2, which with the modal-phase file makes four names
    // in the batch file.
    s.GibbsNumSamples = 3;
    EXPECT_EQ(set.compute_stuff(0, s), 1);
    const std::string folder = dir.file("PhaseDistribution");
    EXPECT_EQ(test_support::read_file(folder + "/KWB_PhaseDistribution.vxb"),
              "KWB_Best_Phases.vxp\nKWB_EstimatedPhase#0.vxp\nKWB_EstimatedPhase#1.vxp\n"
              "KWB_EstimatedPhase#2.vxp\n");
    EXPECT_STREQ(settings::gibbs_BatchFilename.str,
                 (folder + "/KWB_PhaseDistribution.vxb").c_str());
    // Index 3 holds the name for #2: the stored names are shifted by one against the numbers in
    // the file names.
    EXPECT_STREQ(s.GibbsPhaseFileNames[3].str, (folder + "/KWB_EstimatedPhase#2.vxp").c_str());
    const std::string phases = test_support::read_file(folder + "/KWB_EstimatedPhase#2.vxp");
    EXPECT_NE(phases.find("Genotypic data with phase estimated with the KWB algorithm"),
              std::string::npos);
    // The samples were given haplotype entries and no individuals; the section for p2 is framed
    // all the same, with nothing between its braces.
    EXPECT_NE(phases.find("\t\tSampleName=\"p2\"\n\t\tSampleSize=1\n\t\tSampleData= {\n\n\t\t}\n"),
              std::string::npos)
        << phases;
    const std::string trailer =
        "[[Structure]]\nStructureName=\"Simulated data\"\nNbGroups=1\nGroup={\n    \"p1\"\n"
        "    \"p2\"\n\t}\n";
    // Compared at the end of the text, so nothing may follow the structure part. Its single group
    // names the samples in the order of the set.
    EXPECT_EQ(phases.substr(phases.size() - trailer.size()), trailer);
    EXPECT_NE(test_support::read_file(folder + "/KWB_Best_Phases.vxp")
                  .find("Modal phase estimated with the KWB algorithm"),
              std::string::npos);
    // Each sample is announced, run, and timed.
    const std::string text = log.text();
    const size_t heading = text.find("\nPopulation 'p2' : \n");
    ASSERT_NE(heading, std::string::npos);
    // Searched from the heading of p2 onwards; from the start of the log the time of p1 would
    // match as well.
    EXPECT_NE(text.find("done in ", heading), std::string::npos);
    EXPECT_EQ(PopGenetics::BMat.nrows, 5);

    // Without any phase sample only the modal-phase file is listed.
    s.GibbsNumSamples = 0;
    // A second run into the same folder. The batch file has to be replaced, since the three names
    // of the first run would otherwise still be listed.
    set.compute_stuff(0, s);
    EXPECT_EQ(test_support::read_file(folder + "/KWB_PhaseDistribution.vxb"),
              "KWB_Best_Phases.vxp\n");
}

// A count far too large to open a file for each sample is refused with error 55. The phase output
// is switched off in the caller's settings and no streams are left allocated, yet the pass itself
// returns 1 and goes on without it.
TEST(SamplesDriver, PhaseFileCountIsBounded) {
    LogCapture log;
    ScratchDir dir("phase");
    Samples set;
    settings s;
    s.ResultsFile = dir.file("proj.htm").c_str();
    s.GibbsOutputGamPhase = 1;
    s.GibbsNumSamples = 2000000000;
    EXPECT_EQ(set.compute_stuff(0, s), 1);
    EXPECT_TRUE(log.reported("ERROR", 55));
    EXPECT_EQ(s.GibbsOutputGamPhase, 0);
    EXPECT_EQ(s.GibbsPhaseStreams, nullptr);
    // The modal-phase file must have no content either: the refusal comes before any frame is
    // written.
    EXPECT_FALSE(test_support::read_file(dir.file("PhaseDistribution/KWB_Best_Phases.vxp")).size());
}

TEST(SamplesDriver, LinkageFileIsEmptiedOnlyWhenItExists) {
    struct Case {
        int task;
        bool exists;
        const char* after;  // null: the file must not exist
    };
    // The file is emptied when the task number is 16 and it exists. With task 1 the old content
    // stays, and with task 16 a file that is missing is not created.
    const Case cases[] = {{16, true, ""}, {1, true, "old"}, {16, false, nullptr}};
    for (const Case& c : cases) {
        ScratchDir dir("ld");
        const std::string path = dir.file("ld.txt");
        if (c.exists) test_support::write_file(path, "old");
        Samples set;
        settings s;
        s.TaskNumber = c.task;
        // Keeps the phase files out of this test, which gives no ResultsFile to place them by.
        s.GibbsOutputGamPhase = 0;
        s.LDFile = path.c_str();
        EXPECT_EQ(set.compute_stuff(0, s), 1);
        // Opening for reading does not create a file, so the state of the stream tells whether it
        // exists.
        std::ifstream in(path.c_str());
        EXPECT_EQ(static_cast<bool>(in), c.after != nullptr) << c.task;
        if (c.after) {
            EXPECT_EQ(test_support::read_file(path), c.after) << c.task;
        }
    }
}

TEST(SamplesWriter, WritesTheSamplesPartAndExternalNames) {
    use_profile(STANDARD, ' ');
    Haplo_DB list;
    Samples set;
    Population* p = new PopulStandard();
    p->name = "p";
    add_entry(*p, list, "h", "a", 2);
    set.populations.Add(p);
    std::ostringstream out;
    out << set;
    std::ostringstream one;
    one << *p;
    // The sample's text is taken from its own output operator, so this checks the heading and
    // spacing around it and not the format of a sample.
    EXPECT_EQ(out.str(), "\n\t[[Samples]]\n\n" + one.str() + "\n\n");

    LogCapture log;
    // A name with a slash is returned as it is. A bare name is too while the profile has no
    // settings, but then a log line tells of it; once aux is set, the result folder is put in
    // front.
    EXPECT_STREQ(set.build_ext_name("d/x.dat").str, "d/x.dat");
    EXPECT_STREQ(set.build_ext_name("x.dat").str, "x.dat");
    EXPECT_TRUE(log.has("Pointer to project dir is not initialized. ERROR\n"));
    settings run;
    // The folder ends in a slash, which appears just once in the expected name.
    run.ResultDir = "res/";
    set.profile.aux = &run;
    EXPECT_STREQ(set.build_ext_name("x.dat").str, "res/x.dat");
}
