#include "core/project_keys.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../support/test_support.h"
#include "core/messages.h"

namespace {

// What a line is to the reader of a part: only the word before the first
// '=' counts, in any case, with blanks around it.
TEST(ProjectKeyLines, ALineIsTheKeyBeforeItsEqualSign) {
    struct Case {
        const char* line;
        TProjectPart part;
        TKeyLine::Kind kind;
        int key;
        const char* word;  // as written
    };
    const Case cases[] = {
        {"\t\tMissingData='?'", partProfile, TKeyLine::ofPart, keyMissingData, "MissingData"},
        {"  datatype = DNA", partProfile, TKeyLine::ofPart, keyDataType, "datatype"},
        // The value may name other keys.
        {"Title=\"DataType=FREQUENCY\"", partProfile, TKeyLine::ofPart, keyTitle, "Title"},
        {"SampleName=\"Group = 1\"", partSamples, TKeyLine::ofPart, keySampleName, "SampleName"},
        // A key that holds a shorter one is itself.
        {"FrequencyThreshold=0.25", partProfile, TKeyLine::ofPart, keyFrequencyThreshold,
         "FrequencyThreshold"},
        {"UsedYMatrixLabels={\"A\"}", partMantel, TKeyLine::ofPart, keyUsedYMatrixLabels,
         "UsedYMatrixLabels"},
        {"MatrixSize=5", partMantel, TKeyLine::ofPart, keyMatrixSize, "MatrixSize"},
        {"MatrixSize=5", partMatrix, TKeyLine::ofPart, keyMatrixSize, "MatrixSize"},
        {"MatrixSize=5", partSamples, TKeyLine::ofOtherPart, keyMatrixSize, "MatrixSize"},
        {"MissingData='-'", partSamples, TKeyLine::ofOtherPart, keyMissingData, "MissingData"},
        {"NbGroups=2", partProfile, TKeyLine::ofOtherPart, keyNbGroups, "NbGroups"},
        {"MisingData='-'", partProfile, TKeyLine::noKey, -1, "MisingData"},
        {"Missing Data='-'", partProfile, TKeyLine::noKey, -1, "Missing Data"},
        {"[Profile] Title=\"t\"", partProfile, TKeyLine::noKey, -1, "[Profile] Title"},
        {"=5", partProfile, TKeyLine::noKey, -1, ""},
        {"UsedHaplList=NONE", partProfile, TKeyLine::passedOver, keyUsedHaplList, "UsedHaplList"},
        // Obsolete in the structure, passed over in the older profile.
        {"IndividualLevel=0", partStructure, TKeyLine::ofPart, keyIndividualLevel,
         "IndividualLevel"},
        {"IndividualLevel=0", partProfile, TKeyLine::passedOver, keyIndividualLevel,
         "IndividualLevel"},
        // No key line: no '=', or a comment before it.
        {"[[Samples]]", partProfile, TKeyLine::notKeyLine, -1, ""},
        {"GameticPhase 0", partProfile, TKeyLine::notKeyLine, -1, ""},
        {"# NbGroups=2 later", partSamples, TKeyLine::notKeyLine, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const my_string line(c.line);
        const TKeyLine k = classify_key_line(line, c.part);
        EXPECT_EQ(k.kind, c.kind);
        EXPECT_EQ(k.key, c.key);
        if (k.kind != TKeyLine::notKeyLine) {
            EXPECT_EQ(std::string(line.str + k.begin, k.length), c.word);
        }
    }
}

// A line without '=' that no keyword took is refused only when its first
// word is near a key of the part: a key misspelt that lost its '=' too.
TEST(ProjectKeyLines, ALineWithoutEqualSignNearAKeyIsRefused) {
    test_support::LogCapture log;
    EXPECT_TRUE(refuse_unkeyed_line(my_string("\tMisingData '-'"), partProfile, 7, "r"));
    EXPECT_TRUE(
        log.has("Line #7 : \"MisingData '-'\" has no '=' and names no key of [Profile]; "
                "the nearest key is MissingData"))
        << log.text();
    EXPECT_TRUE(log.reported("ERROR", kMsgBadProfileKeyword));
    EXPECT_TRUE(refuse_unkeyed_line(my_string("NbGroup 2"), partStructure, 8, "r"));
    log.clear();
    for (const char* other : {"[Profile]", "[[Strcuture]]", "}", "\"locus1\" \"locus2\"",
                              "Written by hand", "# MisingData '-'", ""})
        EXPECT_FALSE(refuse_unkeyed_line(my_string(other), partProfile, 9, "r")) << other;
    EXPECT_FALSE(log.has("#[ERROR")) << log.text();
}

// In a section, a line of words is refused unless it is blank, a comment
// or a heading; a key whose '=' is left out is told apart for its reader.
TEST(ProjectKeyLines, ALineOfWordsWithoutAKeyIsRefusedInASection) {
    test_support::LogCapture log;
    EXPECT_TRUE(refuse_unread_line(my_string("  groups of lakes # two"), partStructure, 4, "r"));
    EXPECT_TRUE(
        log.has("Line #4 : \"groups of lakes\" has no '=' and names no key of "
                "[[Structure]]"))
        << log.text();
    EXPECT_TRUE(log.reported("ERROR", kMsgBadStructureKeyword));
    log.clear();
    for (const char* other : {"", "  \t", "# Group={\"a\"}", "[[Mantel]]", "x=1"})
        EXPECT_FALSE(refuse_unread_line(my_string(other), partMantel, 5, "r")) << other;
    EXPECT_FALSE(log.has("#[ERROR")) << log.text();
    // A '[' line of no section is no heading either.
    EXPECT_TRUE(refuse_unread_line(my_string("[Notes]"), partMantel, 6, "r"));
    EXPECT_TRUE(log.has("Line #6 : \"[Notes]\" is no heading of a section")) << log.text();
    log.clear();

    EXPECT_EQ(key_without_equal(my_string("\tMatrixSize 3"), partMantel), keyMatrixSize);
    EXPECT_EQ(key_without_equal(my_string("UsedYMatrixLabels{\"A\"}"), partMantel),
              keyUsedYMatrixLabels);
    EXPECT_EQ(key_without_equal(my_string("MatrixSize=3"), partMantel), -1);
    EXPECT_EQ(key_without_equal(my_string("\"MatrixSize\" \"B\""), partMantel), -1);
    EXPECT_EQ(key_without_equal(my_string("NbGroups 2"), partMantel), -1);
    EXPECT_EQ(key_without_equal(my_string("SampleNames 2"), partSamples), -1);

    EXPECT_TRUE(names_section(" [[Samples]] ", 13));
    EXPECT_FALSE(names_section("[a] 2 ACGT", 10));
    EXPECT_FALSE(names_section("h1 [[Mantel]]", 13));
}

// Keys given again in one part: the same value is read once, another one
// refused naming both lines; a key whose contents follow its line is
// refused the second time whatever it holds.
TEST(ProjectKeyLines, AKeyGivenAgainWithAnotherValueIsRefused) {
    test_support::LogCapture log;
    TKeysGiven given;
    EXPECT_TRUE(given.take(keyGameticPhase, my_string("GameticPhase=1"), 9, "r"));
    EXPECT_TRUE(given.take(keyGameticPhase, my_string("gameticphase = 1 "), 10, "r"));
    EXPECT_FALSE(log.reported("ERROR", kMsgProjectKeyTwice));
    EXPECT_FALSE(given.take(keyGameticPhase, my_string("GameticPhase=0"), 12, "r"));
    EXPECT_TRUE(log.reported("ERROR", kMsgProjectKeyTwice)) << log.text();
    EXPECT_TRUE(
        log.has("Line #12 : keyword \"GameticPhase\" given again, with another value "
                "than on line 9"))
        << log.text();

    EXPECT_TRUE(given.take(keyHaplList, my_string("HaplList={"), 20, "r"));
    EXPECT_FALSE(given.take(keyHaplList, my_string("HaplList={"), 30, "r"));
    EXPECT_TRUE(log.has("keyword \"HaplList\" given again in its section, first on line 20"))
        << log.text();

    // A new sample: its size is its own.
    given.take(keySampleSize, my_string("SampleSize=5"), 40, "r");
    given.forget(keySampleSize);
    EXPECT_TRUE(given.take(keySampleSize, my_string("SampleSize=6"), 45, "r"));
}

}  // namespace

namespace {

// A heading is a line that starts with '[': the name in its brackets decides,
// and a word of a heading inside a value or a name is no heading.
TEST(ProjectKeyLines, AHeadingIsALineThatStartsWithABracket) {
    const struct {
        const char* line;
        TProjectHeading heading;
    } cases[] = {
        {"[Profile]", headingProfile},
        {"  [DATA]\r", headingData},
        {"\t[[HaplotypeDefinition]]", headingHaplotypes},
        {"[[ distancematrix ]]", headingMatrix},
        {"[Samples]", headingSamples},
        {"[[Structure]]  ", headingStructure},
        {"[[Mantel]]", headingMantel},
        {"[[Strcuture]]", headingUnknown},
        {"[[Samples]] NbGroups=2", headingUnknown},
        {"[[Samples", headingUnknown},
        {"Title=\"Lakes [Structure] study\"", notHeading},
        {"SampleName=\"Pop [Mantel] 4\"", notHeading},
        {"h1 2 [[Samples]]", notHeading},
        {"", notHeading},
    };
    for (const auto& c : cases) EXPECT_EQ(heading_of(my_string(c.line)), c.heading) << c.line;
}

// One key a line: what a key line holds besides its value.
TEST(ProjectKeyLines, TextLeftAfterTheValueIsFound) {
    const struct {
        const char* line;
        int key;
        const char* leftover;
    } cases[] = {
        {"DataType=DNA", keyDataType, ""},
        {"DataType=DNA   MissingData='-'", keyDataType, "MissingData='-'"},
        {"NbSamples = 2 \r", keyNbSamples, ""},
        {"Title=\"t\"  MissingData='-'", keyTitle, "MissingData='-'"},
        {"Title=\"Lake's [Mantel] study\"", keyTitle, ""},
        {"LocusSeparator=NONE MissingData='-'", keyLocusSeparator, "MissingData='-'"},
        {"LocusSeparator=','", keyLocusSeparator, ""},
        {"LocusSeparator=NONE,TAB", keyLocusSeparator, ""},  // one word: its reader's
        {"LabelPosition=LINE  MatrixName=\"m\"", keyLabelPosition, "MatrixName=\"m\""},
        {"LabelPosition=LINE COLUMN", keyLabelPosition, "COLUMN"},
        {"RecessiveAllele=\"xx\" \"yy\"", keyRecessiveAllele, "\"yy\""},
        {"RecessiveAllele=D", keyRecessiveAllele, ""},  // no value: its reader's
        {"MissingData='?'", keyMissingData, ""},
        {"StructureName=\"s\" NbGroups=2", keyStructureName, "NbGroups=2"},
        {"HaplListName= x \"list\"", keyHaplListName, "x"},
        {"Group={\"Pop 1\" \"Pop 2\"}", keyGroup, ""},
        {"Group={\"Pop}\" \"Pop 2\"} NbGroups=2", keyGroup, "NbGroups=2"},
        {"Group={", keyGroup, ""},
        {"YMatrixLabels={\"Lake A\" \"Lake B\"}", keyYMatrixLabels, ""},
        {"SampleData= {", keySampleData, ""},
        {"SampleData=EXTERN \"pop1.dat\"", keySampleData, ""},
        {"MatrixData=EXTERN \"m.txt\" MatrixSize=3", keyMatrixData, "MatrixSize=3"},
        {"UsedHaplList=NONE and more", keyUsedHaplList, ""},
        {"Title=", keyTitle, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(key_line_leftover(my_string(c.line), c.key), c.leftover) << c.line;

    test_support::LogCapture log;
    const my_string line("DataType=DNA   MissingData='-'");
    EXPECT_FALSE(refuse_leftover(keyDataType, key_line_leftover(line, keyDataType), 3, "r"));
    EXPECT_TRUE(log.reported("ERROR", kMsgTextAfterValue)) << log.text();
    EXPECT_TRUE(
        log.has("Line #3 : text left after the value of keyword \"DataType\": "
                "\"MissingData='-'\""))
        << log.text();
}

// One decision for every reader and the cleaner: the value opens with the
// word EXTERN, in capitals and unquoted.
TEST(ProjectKeyLines, ExternIsTheFirstWordOfTheValue) {
    const struct {
        const char* line;
        bool external;
    } cases[] = {
        {"SampleData= EXTERN \"s.txt\"", true},
        {"HaplList=EXTERN'h.txt'", true},
        {"MatrixData =\tEXTERN", true},  // the missing name is its reader's to refuse
        {"SampleData= { h1 2 EXTERN B A", false},
        {"HaplList={ EXTERN ACGTTGCAAT", false},
        {"HaplList= \"EXTERN\" \"h.txt\"", false},
        {"SampleData= extern \"s.txt\"", false},
        {"SampleData= EXTERNAL \"s.txt\"", false},
        {"SampleName=\"EXTERN\"", false},
        {"EXTERN \"s.txt\"", false},  // no value without '='
    };
    for (const auto& c : cases) EXPECT_EQ(value_is_extern(my_string(c.line)), c.external) << c.line;
}

// The plain forms of the questions asked of every line of a long project,
// as its readers asked them before they were made fast: the value cut out
// and compared, the key read from a text made of the line, the heading and
// the key line tested one after the other.
bool plain_value_is_extern(const std::string& line) {
    const std::size_t equal = line.find('=');
    if (equal == std::string::npos) return false;
    std::size_t begin = equal + 1, end = line.size();
    while (begin < end && (line[begin] == ' ' || line[begin] == '\t')) ++begin;
    while (end > begin && std::string(" \t\r").find(line[end - 1]) != std::string::npos) --end;
    const std::string value = line.substr(begin, end - begin);
    if (value.compare(0, 6, "EXTERN") != 0) return false;
    return value.size() == 6 || std::string(" \t\r\"'").find(value[6]) != std::string::npos;
}

int plain_extern_file_key(const std::string& line) {
    if (!plain_value_is_extern(line)) return -1;
    const int key = classify_key_line(my_string(line.c_str()), partSamples).key;
    // The keys whose readers open the file named after EXTERN.
    for (int reads : {keyHaplList, keyMatrixData, keySampleData, keyDistMatMantel})
        if (key == reads) return key;
    return -1;
}

TBlockLine plain_block_line(const std::string& line, TProjectPart part, bool keysEnd) {
    if (heading_of(line.data(), line.size()) != notHeading ||
        (keysEnd && (names_section(line.data(), line.size()) ||
                     classify_key_line(my_string(line.c_str()), part).kind == TKeyLine::ofPart)))
        return TBlockLine::ends;
    return line.find_first_not_of(" \t\r") == std::string::npos ? TBlockLine::blank
                                                                : TBlockLine::items;
}

// Lines of every kind: keys of each part and none, EXTERN spelt every way,
// headings, comments, quotes, blanks and items.
const std::vector<std::string> kLines = {
    "HaplList=EXTERN \"h.txt\"",
    "  HaplList =\tEXTERN\t'h.txt'",
    "hapllist= EXTERN\"h.txt\"",
    "MatrixData=EXTERN'm.txt'",
    "MatrixData=EXTERN",
    "MatrixData=EXTERN\r",
    "MatrixData= EXTERN  \t",
    "SampleData= EXTERN 's.txt' # c",
    "DistMatMantel=EXTERN \"km.txt\"",
    "SampleData= extern \"s.txt\"",
    "SampleData= EXTERNAL \"s.txt\"",
    "SampleData= EXTERN_s.txt",
    "SampleData= \"EXTERN\" \"s.txt\"",
    "SampleData= { h1 2 EXTERN B A",
    "SampleData= {",
    "SampleData=",
    "=EXTERN \"x\"",
    "Sample Data= EXTERN \"s.txt\"",
    "# SampleData= EXTERN \"s.txt\"",
    "HaplList # c = EXTERN \"h.txt\"",
    "NbSamples= EXTERN \"n.txt\"",
    "SampleSize=EXTERN 'n.txt'",
    "LocusSeparator= EXTERN \"n.txt\"",
    "Group= EXTERN \"g.txt\"",
    "YMatrixLabels= EXTERN \"y.txt\"",
    "UsedYMatrixLabels=EXTERN",
    "StructureName= EXTERN \"s.txt\"",
    "UsedHaplList= EXTERN \"h.txt\"",
    "Title=\"EXTERN = data\"",
    "SampleName=\"a=b\"",
    "SampleSize=3",
    "MatrixSize = 5",
    "HaplListName=\"list\"",
    "Mistake=2",
    "[Profile]",
    "  [[Samples]]",
    "[[Strcuture]]",
    "\t[ h1 2",
    "h1 [[Samples]]",
    "h1 ACGT",
    "  h1\t2\tA B",
    "h1 = 2",
    "}",
    "",
    "   ",
    "\t\r",
    std::string("SampleSize=3\0x", 14),
    std::string("h1\0=x", 5),
};

TEST(ProjectKeyLines, TheFastExternTestsAnswerAsThePlainOnes) {
    for (const std::string& line : kLines) {
        SCOPED_TRACE(line);
        if (line.find('\0') != std::string::npos) continue;  // no NUL reaches the cleaner
        EXPECT_EQ(value_is_extern(line.data(), line.size()), plain_value_is_extern(line));
        EXPECT_EQ(value_is_extern(my_string(line.c_str())), plain_value_is_extern(line));
        EXPECT_EQ(extern_file_key(line.data(), line.size()), plain_extern_file_key(line));
    }
    // The table holds lines of both answers.
    const auto key = [](const std::string& line) {
        return extern_file_key(line.data(), line.size());
    };
    EXPECT_EQ(key("  HaplList =\tEXTERN\t'h.txt'"), keyHaplList);
    EXPECT_EQ(key("DistMatMantel=EXTERN \"km.txt\""), keyDistMatMantel);
    EXPECT_EQ(key("NbSamples= EXTERN \"n.txt\""), -1);
}

TEST(ProjectBlocks, TheFastLineTestAnswersAsThePlainOne) {
    for (const std::string& line : kLines)
        for (int part = partProfile; part <= partMantel; ++part)
            for (const bool keysEnd : {false, true}) {
                SCOPED_TRACE(line + " in part " + std::to_string(part) +
                             (keysEnd ? ", keys end" : ""));
                const TProjectPart p = static_cast<TProjectPart>(part);
                EXPECT_EQ(block_line_kind(line.data(), line.size(), p, keysEnd),
                          plain_block_line(line, p, keysEnd));
            }
}

}  // namespace

namespace {

// The lines of an inline block: the items after its '{' first, then the
// lines of the stream, which is left just after the last line the reader
// took, so that the section goes on from there.
TEST(ProjectBlocks, TheItemsAfterTheOpeningBraceComeFirst) {
    const struct {
        const char* key_line;
        const char* next;   // the stream after the key line
        const char* first;  // the first line of the block; empty: the stream's
        int open_line;      // of the '{', the key line being line 10
    } cases[] = {
        {"SampleData={ h1 2 ACGT", "h2 1 ACGA\n}\nrest\n", " h1 2 ACGT", 10},
        {"SampleData={", "h2 1 ACGA\n}\nrest\n", "", 10},
        {"SampleData=", "\n# the block\n  {\th1 2 ACGT\nh2 1 ACGA\n}\nrest\n", "\th1 2 ACGT", 13},
        {"SampleData=  # its brace below", "{\nh2 1 ACGA\n}\nrest\n", "", 11},
    };
    for (const auto& c : cases) {
        test_support::LogCapture log;
        std::istringstream in(c.next);
        int line = 10, open = 0;
        std::string items;
        ASSERT_TRUE(open_block(in, my_string(c.key_line), keySampleData, line, items, open, "test"))
            << c.key_line;
        EXPECT_EQ(open, c.open_line) << c.key_line;
        TBlockInput block(in, items, open);
        std::istream& s = block.stream();
        std::string l;
        int counter = block.first_counter();
        std::vector<std::string> read;
        while (std::getline(s, l)) {
            ++counter;
            read.push_back(l);
            if (l.find('}') != std::string::npos) break;
        }
        const std::vector<std::string> expected =
            *c.first ? std::vector<std::string>{c.first, "h2 1 ACGA", "}"}
                     : std::vector<std::string>{"h2 1 ACGA", "}"};
        EXPECT_EQ(read, expected) << c.key_line;
        EXPECT_EQ(counter, c.open_line + 2) << c.key_line;  // the line of the '}'
        ASSERT_TRUE(std::getline(in, l));
        EXPECT_EQ(l, "rest") << c.key_line;
    }
}

// What a reader does with a stream, written down: l getline, w a word,
// n a number, g get, p peek, u unget, b put back the last byte got, t a
// token, r a line of the line reader; each result with the stream's state.
std::string transcript(std::istream& s, const std::string& script) {
    std::ostringstream out;
    int last = 0;
    for (const char op : script) {
        out << op << ':';
        std::string text;
        int number = 0;
        my_string line;
        switch (op) {
        case 'l':
            std::getline(s, text);
            out << text;
            break;
        case 'w':
            s >> text;
            out << text;
            break;
        case 'n':
            s >> number;
            out << number;
            break;
        case 'g':
            last = s.get();
            out << last;
            break;
        case 'p': out << s.peek(); break;
        case 'u': s.unget(); break;
        case 'b': s.putback(static_cast<char>(last)); break;
        case 't':
            line.read_token(s);
            out << (line.str ? line.str : "");
            break;
        case 'r':
            line.read_line(s);
            out << (line.str ? line.str : "");
            break;
        }
        out << '[' << s.good() << s.eof() << s.fail() << "] ";
    }
    return out.str();
}

// The items after a '{' and the lines below them read as one stream of
// those lines, whatever the reader does where the first line ends, and the
// stream goes on after the last byte taken. After the first line the
// reader takes the stream's own buffer, not a byte at a time.
TEST(ProjectBlocks, ABlockReadsAsTheStreamOfItsLines) {
    const struct {
        const char* key_line;
        const char* next;  // the stream after the key line
        const char* script;
    } cases[] = {
        {"HaplList={ h1 ACGT", "h2 ACGA\nh3 TTTT\n}\nrest\n", "llll"},
        // Blanks skipped across the end of the first line.
        {"MatrixData={ 4", "  5 6\n7 }\nrest\n", "nnnnw"},
        {"SampleData={ h1 2", "ACGT\nh2 1 ACGA\n}\nrest\n", "wnwwnwl"},
        // Byte by byte over the end, back and again.
        {"HaplList={ab", "cd\n}\nrest\n", "ggggbggpgugl"},
        {"HaplList={ab", "\ncd\n}\nrest\n", "ggpgugpgggul"},
        {"SampleData={ pop1 3", "\tpop2 1\n}\nrest\n", "tttttl"},
        {"SampleData={ h1 1 A\r", "h2 1 C\r\n}\r\nrest\n", "rrr"},
        // The file ends within the block.
        {"HaplList={ h1 A", "h2 C", "lll"},
        {"HaplList={ h1 A", "", "wwwl"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.next);
        int line = 10, open = 0;
        std::string items;
        {
            test_support::LogCapture log;
            ASSERT_TRUE(
                open_block(in, my_string(c.key_line), keyHaplList, line, items, open, "test"));
        }
        TBlockInput block(in, items, open);
        ASSERT_TRUE(block.prefixed()) << c.key_line;
        std::istringstream plain(items + "\n" + c.next);
        EXPECT_EQ(transcript(block.stream(), c.script), transcript(plain, c.script)) << c.key_line;
        // Compared as pointers: a buffer printed on failure would be read out.
        EXPECT_TRUE(block.stream().rdbuf() == in.rdbuf())
            << c.key_line << ": still read through the block's own buffer";
        std::string after, plain_after;
        std::getline(in, after);
        std::getline(plain, plain_after);
        EXPECT_EQ(after, plain_after) << c.key_line;
    }
}

// A value that opens no block, and text after a '}', are refused naming
// the line and what it holds; a '}' inside quotes is a character of a name.
TEST(ProjectBlocks, WhatALineOfABlockMayHold) {
    const struct {
        const char* key_line;
        const char* next;
        const char* logged;  // empty: opened
    } openings[] = {
        {"HaplList=h1 ACGT", "", "keyword \"HaplList\" opens no block: \"h1 ACGT\" is no '{'"},
        // Line 10 the key, 11 blank: named at line 12, the line it holds.
        {"HaplList=", "\nh1 ACGT\n{\n",
         "Line #12 : keyword \"HaplList\" opens no block: its value is left empty, and the next "
         "line of text is \"h1 ACGT\", not '{'"},
        {"HaplList=", "\n \n", "its value is left empty and no '{' follows"},
    };
    for (const auto& c : openings) {
        test_support::LogCapture log;
        std::istringstream in(c.next);
        int line = 10, open = 0;
        std::string items;
        EXPECT_FALSE(open_block(in, my_string(c.key_line), keyHaplList, line, items, open, "t"));
        EXPECT_TRUE(log.reported("ERROR", kMsgBadKeywordValue)) << log.text();
        EXPECT_TRUE(log.has(c.logged)) << c.key_line << "\n" << log.text();
    }
    const struct {
        const char* line;
        bool quoted;
        bool ok;
        const char* items;  // once cut
        bool closes;
    } lines[] = {
        {"h5 GCGT }", false, true, "h5 GCGT", true},
        {"  }  ", false, true, "", true},
        {"2 1 3", false, true, "2 1 3", false},
        {"} h5 1 B B B", false, false, "", true},
        {"}}", false, false, "", true},
        {"\"Pop }\" \"B\" }", true, true, "\"Pop }\" \"B\"", true},
        {"\"Pop }\" } \"B\"", true, false, "\"Pop }\"", true},
    };
    for (const auto& c : lines) {
        test_support::LogCapture log;
        std::string text = c.line;
        bool closes = false;
        EXPECT_EQ(cut_block_line(text, closes, "Group", 7, "t", c.quoted), c.ok) << c.line;
        EXPECT_EQ(closes, c.closes) << c.line;
        EXPECT_EQ(log.reported("ERROR", kMsgTextAfterBrace), !c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(text, c.items) << c.line;
        } else {
            EXPECT_TRUE(log.has("Line #7 : text left after the closing brace of Group"));
        }
    }
}

}  // namespace

namespace {

// The names of a line of a list: in double or single quotes, separated by
// blanks, up to a '}' outside quotes. Any other text is refused, naming the
// line and the text as written.
TEST(ProjectNameLists, ALineOfNamesIsReadAsWritten) {
    const struct {
        const char* line;
        std::vector<std::string> names;
        bool closes;
        const char* refused;  // the text named; nullptr: read
    } cases[] = {
        {"\"Coast\" \"Plain\"\t'Hills' }", {"Coast", "Plain", "Hills"}, true, nullptr},
        {"'Lake A' \"Lake's B\" 'say \"C\"'", {"Lake A", "Lake's B", "say \"C\""}, false, nullptr},
        {"\"Pop }\" 'x}y'}", {"Pop }", "x}y"}, true, nullptr},
        {"  \r", {}, false, nullptr},
        {"\"\" \"a\"", {"", "a"}, false, nullptr},
        {"\"Coast\"; \"Plain\"", {}, false, "\";\" in the names of Group"},
        {"\"Coast\" ,\"Plain\"", {}, false, "\",\" in the names of Group"},
        {"\"Coast\" Plain \"Hills\"", {}, false, "\"Plain\" in the names of Group"},
        {"Coast}", {}, false, "\"Coast\" in the names of Group"},
        {"\"Coast\" \"Pla",
         {},
         false,
         "\"Pla\" in the names of Group: the quote before it is not closed"},
    };
    for (const auto& c : cases) {
        test_support::LogCapture log;
        std::vector<std::string> names;
        bool closes = false;
        const bool read = list_line_names(c.line, names, closes, keyGroup, 7, "t");
        EXPECT_EQ(read, c.refused == nullptr) << c.line;
        EXPECT_EQ(log.reported("ERROR", kMsgTextBetweenNames), c.refused != nullptr) << c.line;
        if (c.refused == nullptr) {
            EXPECT_EQ(names, c.names) << c.line;
            EXPECT_EQ(closes, c.closes) << c.line;
        } else {
            EXPECT_TRUE(log.has(std::string("Line #7 : ") + c.refused)) << log.text();
        }
    }
    // A '}' inside single quotes is no closing brace: nothing is left after it.
    EXPECT_EQ(key_line_leftover(my_string("Group={'Pop}' \"B\"}"), keyGroup), "");
    EXPECT_EQ(key_line_leftover(my_string("Group={'Pop}'} 'B'"), keyGroup), "'B'");
}

// A list over several lines: the names of every line up to the '}', and
// how a list whose '}' is missing ends.
TEST(ProjectNameLists, AListEndsAtItsBrace) {
    const struct {
        const char* key_line;
        const char* next;
        std::vector<std::string> names;
        TNameListEnd::Kind end;
        int line;                   // the line counter at the end, the key line being 10
        const char* notTaken = "";  // a name the caller refuses
    } cases[] = {
        {"Group={\"a\" 'b'}", "rest\n", {"a", "b"}, TNameListEnd::closed, 10},
        {"Group=", "{ 'a'\n# c\n\n  \"b\" }\nrest\n", {"a", "b"}, TNameListEnd::closed, 14},
        {"Group={'a'", "'b'\nNbGroups=2\n", {"a", "b"}, TNameListEnd::endedByLine, 12},
        {"Group={'a'", "'b'\n[[Mantel]]\n", {"a", "b"}, TNameListEnd::endedByLine, 12},
        {"Group={'a'", "'b'\n", {"a", "b"}, TNameListEnd::endedByFile, 11},
        {"Group={'a'", "'b' ; 'c'\n}\n", {"a"}, TNameListEnd::refused, 11},
        {"Group={'a' 'b'", "}\n", {"a"}, TNameListEnd::refused, 10, "b"},
    };
    for (const auto& c : cases) {
        test_support::LogCapture log;
        std::istringstream in(c.next);
        int line = 10;
        my_string last;
        std::vector<std::string> names;
        const TNameListEnd end = read_name_list(in, my_string(c.key_line), keyGroup, partStructure,
                                                line, last, "t", [&](const std::string& name) {
                                                    if (name == c.notTaken) return false;
                                                    names.push_back(name);
                                                    return true;
                                                });
        EXPECT_EQ(end.kind, c.end) << c.key_line << " " << c.next;
        EXPECT_EQ(line, c.line) << c.key_line << " " << c.next;
        EXPECT_EQ(end.line, c.end == TNameListEnd::endedByLine ? c.line : 0) << c.key_line;
        EXPECT_EQ(names, c.names) << c.key_line << " " << c.next;
        if (c.end == TNameListEnd::closed) {
            std::string rest;
            EXPECT_TRUE(std::getline(in, rest) && rest == "rest") << c.key_line;
        }
    }
}

}  // namespace
