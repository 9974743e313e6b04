/*
 * Checks the readers of a project text made of [Section] and [[SubSection]] headers and
 * keyword=value lines. One group of functions works on a stream: it takes a token or moves to a
 * header or keyword, and the next call goes on from where it stopped, so the tests compare the
 * result, the out argument and often what is still unread. The other group works on a line already
 * read and takes the value out of it. Tests that expect a report, or expect none, use the ParseLog
 * fixture, whose captured log grows during a test, so checks for an empty or clean log come before
 * the calls that write to it.
 */
#include "core/parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../support/test_support.h"
#include "core/errors.h"

namespace {

// Opens the reporter's log in a fresh file so that reports and notes can be
// read back.
class ParseLog : public ::testing::Test {
protected:
    // The member log_ is built before SetUp runs, so the log has to be open by now. A fatal
    // failure here keeps gtest from running the test body, where a check for an empty log would
    // pass for the wrong reason.
    void SetUp() override { ASSERT_EQ(1, E.logOpen); }
    std::string log() { return log_.text(); }
    bool logHas(const std::string& text) { return log_.has(text); }
    // True when text stands in a log line of the given kind (WARNING, ERROR).
    bool reported(const char* kind, const std::string& text) {
        // A text that is not in the log gives an empty line, in which the kind is not found
        // either, so a missing report and one of the wrong kind both come out as false.
        return logLine(text).find(std::string(" #[") + kind + " # ") != std::string::npos;
    }
    // The whole log line holding text; empty when there is none.
    std::string logLine(const std::string& text) { return log_.line_with(text); }

    // gtest builds a new fixture object for each test, so a capture held as a member starts anew
    // and no report carries over from one test to the next.
    test_support::LogCapture log_;
};

// Reads to a NUL, which these inputs do not hold, so line breaks are included and the stream is
// used up. A stream with its end or fail bit set yields an empty text, which is why callers clear
// the state first where the reader may have reached the end.
std::string rest(std::istream& is) {
    std::string s;
    std::getline(is, s, '\0');
    return s;
}

// One call of a text reader: its result, its out text (which starts as
// "unchanged") and what stays in the stream afterwards.
struct TextCase {
    const char* input;
    int result;
    // The value "unchanged" here means that the reader must not touch its out text, while "" means
    // that it must store an empty one.
    const char* value;
    const char* left;
};

// The table is taken by reference to an array so that its length N is deduced and the range loop
// can walk it.
template <size_t N>
void expectTextReads(int (*reader)(std::istream&, my_string&), const TextCase (&cases)[N]) {
    for (const TextCase& c : cases) {
        std::istringstream is(c.input);
        my_string s("unchanged");
        EXPECT_EQ(c.result, reader(is, s)) << c.input;
        EXPECT_STREQ(c.value, s.str) << c.input;
        // A reader that ran into the end leaves state bits set, and rest() would then return ""
        // even if characters were put back. Clearing changes the state but not the position.
        is.clear();
        EXPECT_EQ(c.left, rest(is)) << c.input;
    }
}

// Several tests rely on details of this text: keywords with and without blanks around '=', a very
// long comment in front of NbSamples, sample lines without '=', and [[Samples]] and [[Structure]]
// both under [Data]. Others rely on what it lacks, a NbGroups keyword and a Mantel header, so
// adding either would break the failure tests.
const char* const kProject =
    "# a small project\n"
    "[Profile]\n"
    "  Title=\"demo\"\n"
    "  # a long comment "
    "..................................................................................."
    "..................................................................................."
    "..................................................................................."
    "....................................\n"
    "  NbSamples = 3\n"
    "  DataType=DNA\n"
    "\n"
    "[Data]\n"
    "  [[Samples]]\n"
    "    SampleName=\"pop1\"\n"
    "    SampleSize=2\n"
    "    SampleData= {\n"
    "      h1 1 ACGT\n"
    "      h2 1 ACGA\n"
    "    }\n"
    "    SampleName=\"pop2\"\n"
    "  [[Structure]]\n"
    "    StructureName=\"s\"\n";

}  // namespace

TEST(ParseKeywordTables, IdentifiersAndSubSections) {
    const char* const ids[] = {"recessiveallele",    "datatype",      "distmat",
                               "distmatlabel",       "exthaplfile",   "frequency",
                               "genotypicdata",      "group",         "gameticphase",
                               "hapllabels",         "hapllistname",  "hapllist",
                               "individuallevel",    "interleave",    "labelposition",
                               "locilabels",         "locuslisting",  "locusseparator",
                               "matrixname",         "matrixsize",    "matrixdata",
                               "missingdata",        "nbgroups",      "nbloci",
                               "nbsamples",          "sampledata",    "samplename",
                               "samplesize",         "structurename", "title",
                               "usedhapllist",       "recessivedata", "compdistmatrix",
                               "frequencythreshold", "epsilonvalue",  "distmatmantel",
                               "usedymatrixlabels",  "matrixnumber",  "ymatrix",
                               "ymatrixlabels"};
    // Two lengths are pinned: this one for the list above, the next one for the program's table.
    // The loop indexes both arrays up to 39, so the run-time check has to be an ASSERT that stops
    // the test before a shorter table is read past its end.
    static_assert(sizeof(ids) / sizeof(ids[0]) == 40, "the table has 40 keywords");
    ASSERT_EQ(40, NUM_IDENTIFIERS);
    for (int i = 0; i < 40; ++i) EXPECT_STREQ(ids[i], Identifiers[i].str) << "index " << i;

    // The order matters as well as the names: get_next_subsection is expected to return the index
    // here plus one, for example 3 for "samples" at index 2 and 5 for "mantel" at index 4.
    const char* const subs[] = {"distancematrix", "haplotypedefinition", "samples", "structure",
                                "mantel"};
    ASSERT_EQ(5, NUM_SUBSECTIONS);
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(subs[i], SubSections[i].str) << "index " << i;

    EXPECT_EQ(1, is_identifier(my_string("nbsamples")));
    EXPECT_EQ(1, is_identifier(my_string("ymatrixlabels")));
    EXPECT_EQ(0, is_identifier(my_string("NbSamples")));  // callers lower-case first
    // The match is on the whole word: a mere prefix of "nbsamples" is refused.
    EXPECT_EQ(0, is_identifier(my_string("nbsample")));
    EXPECT_EQ(0, is_identifier(my_string("")));
}

TEST_F(ParseLog, SkipComments) {
    std::istringstream a("   # note\n  [Data]");
    EXPECT_EQ(1, skip_comments(a));
    EXPECT_EQ("[Data]", rest(a));

    std::istringstream b("  {x");
    EXPECT_EQ(0, skip_comments(b));
    EXPECT_EQ("x", rest(b));  // the '{' is consumed
    EXPECT_TRUE(
        logHas(" ** v_public::skip_comments_l_253:the character is not the expected one c:{\n"));
    EXPECT_TRUE(reported("ERROR",
                         "from function \"skip_comments(ifstream& ifs) (\"{\")\" : invalid "
                         "character in input file\n"));

    // The end of the stream gives 1 when there was nothing at all to read, but 0 when blanks or a
    // comment were passed on the way to it.
    std::istringstream atEnd("");
    EXPECT_EQ(1, skip_comments(atEnd));
    std::istringstream onlyBlanks(" \t\r\n # c");
    EXPECT_EQ(0, skip_comments(onlyBlanks));

    // The quote is a valid stop and must stay in the stream, since a string reader called next
    // needs it to know that the text is quoted.
    std::istringstream quote("\r\n\t'x'");
    EXPECT_EQ(1, skip_comments(quote));
    EXPECT_EQ('\'', quote.peek());
}

TEST_F(ParseLog, GetQstring) {
    // A quoted text ends at its closing quote or at the line end; if the stream ends first the
    // result is 0, though the text is stored. For a bare word, '}' and a line break stay unread
    // but a blank is taken, and '/' ends the word and drops what follows up to the blank: "pop/x
    // next" gives "pop" and leaves "next". The byte 0xff equals -1 in a signed char, the usual
    // end-of-file value. Its literal is split because a hex escape would take the digit 1 as well.
    const TextCase cases[] = {
        {"Pop1}\n", 1, "Pop1", "}\n"},
        {"pop/x next", 1, "pop", "next"},
        {"\"open\nnext", 1, "open", "next"},
        {"\"open\r\nnext", 1, "open", "next"},
        {"  \"a b\" rest", 1, "a b", " rest"},
        {" # comment\n\n  word\nnext", 1, "word", "\nnext"},
        {"'x' y", 1, "x", " y"},
        {"''", 1, "", ""},
        {"{ a", 0, "unchanged", "{ a"},
        {"\"never closed", 0, "never closed", ""},
        // The last word of a file without a final line break.
        {"  lastword", 1, "lastword", ""},
        {"\"quoted\"", 1, "quoted", ""},
        // A byte 0xff is part of a word.
        {"h\x80\xff"
         "1 next",
         1,
         "h\x80\xff"
         "1",
         "next"},
    };
    expectTextReads(get_qstring, cases);
    // The table's two refusals, at '{' and at a quote that is never closed, do not write this
    // report. It belongs to the single-quote case further down.
    EXPECT_FALSE(logHas("unable to read a character"));

    // A quoted text over the text limit keeps its first max_length
    // characters instead of the out text's previous value.
    std::istringstream huge("\"" + std::string(my_string::max_length + 5, 'q') + "\"\n");
    my_string big("old");
    // Cutting a text at the limit counts as success: five characters too many are dropped and the
    // result is still 1.
    EXPECT_EQ(1, get_qstring(huge, big));
    EXPECT_EQ(my_string::max_length, big.length);
    EXPECT_EQ('q', big.str[0]);

    // Single quotes hold at most one character here: 'x' and '' pass in the table above, while
    // 'ab' is refused with a report. The text is stored all the same, so a caller has to look at
    // the result.
    std::istringstream twoChars("  'ab'");
    my_string s;
    EXPECT_EQ(0, get_qstring(twoChars, s));
    EXPECT_STREQ("ab", s.str);
    EXPECT_TRUE(reported("ERROR",
                         "from function \"get_qstring(ifstream& ifs, my_string& s)\" : unable to "
                         "read a character in input file\n"));
}

// Blanks before the opening quote are passed, but a line end stops the search. A refusal does not
// put everything back: for 'ab' the opening quote is gone, ab' is still to be read, and the out
// character already holds a.
TEST(ParseStreamReaders, GetQchar) {
    struct Case {
        const char* input;
        int result;
        char value;
        const char* left;
    } const cases[] = {
        {" '?' x", 1, '?', " x"}, {"\t'?\"", 1, '?', ""},  // closing quote of the other kind
        {"\"a' z", 1, 'a', " z"}, {"x", 0, '-', "x"},
        {"'ab'", 0, 'a', "ab'"},   // the opening quote stays read
        {"\n'?'", 0, '-', "'?'"},  // nothing before the line end
    };
    for (const Case& c : cases) {
        std::istringstream is(c.input);
        // No input holds a '-', so finding it afterwards proves that nothing was stored.
        char ch = '-';
        EXPECT_EQ(c.result, get_qchar(is, ch)) << c.input;
        EXPECT_EQ(c.value, ch) << c.input;
        is.clear();
        EXPECT_EQ(c.left, rest(is)) << c.input;
    }
}

// A tab is passed over because it is not printable, but a space counts as the first printable
// character and is not a digit, so "\t12" is read and " 12" is refused. A line end before the
// number is a refusal too, and each refusal leaves the out value at -1.
TEST(ParseStreamReaders, GetInt) {
    struct Case {
        const char* input;
        int result;
        int value;
    } const cases[] = {
        {"\t12 x", 1, 12}, {"\r\n", 0, -1},
        {" 12", 0, -1},  // the space is the first printable character
        {"\n12", 0, -1},   {"x12", 0, -1},
        {"", 0, -1},
    };
    for (const Case& c : cases) {
        std::istringstream is(c.input);
        int v = -1;
        EXPECT_EQ(c.result, get_int(is, v)) << c.input;
        EXPECT_EQ(c.value, v) << c.input;
    }
}

TEST(ParseStreamReaders, GetWordAndEndOfLine) {
    // Words come back in lower case, and a leading '=' is skipped. Unlike get_qstring, this reader
    // also takes the line end behind the word, carriage return included. A ';' is refused but
    // consumed, as the unread text of the third case shows.
    const TextCase cases[] = {
        {"  = ABS rest", 1, "abs", "rest"},
        {" # note\n One_By_One\r\nnext", 1, "one_by_one", "next"},
        {"  ;\n TABLE", 0, "unchanged", "\n TABLE"},
        {"", 0, "unchanged", ""},
    };
    expectTextReads(get_word, cases);

    // Only blanks and a comment may stand before the line end, which is then consumed; the end of
    // the stream counts as a line end. A '}' outside a comment gives 0 and stays unread, while one
    // inside a comment is ignored.
    struct EolCase {
        const char* input;
        int result;
        const char* left;
    } const eol[] = {
        {"  \t\r\nX", 1, "X"},
        {"  # a } comment\nY", 1, "Y"},
        {"   }\n", 0, "}\n"},
        {"", 1, ""},
    };
    for (const EolCase& c : eol) {
        std::istringstream is(c.input);
        EXPECT_EQ(c.result, test_end_of_line(is)) << c.input;
        is.clear();
        EXPECT_EQ(c.left, rest(is)) << c.input;
    }
}

TEST(ParseStreamReaders, GetNextIdent) {
    // On success the '=' is consumed and the key is in lower case. The failures differ: a '['
    // stays in the stream and the out text is left alone, so that a header can still be read,
    // whereas a '{' or a word without '=' is used up and the out text becomes "*".
    const TextCase cases[] = {
        {"  NbSamples = 3\n", 1, "nbsamples", " 3\n"},
        {"# c\n } \"Title\"=x", 1, "title\"", "x"},  // '}' and the opening quote are dropped
        {"GameticPhase\t=1", 1, "gameticphase", "1"},
        {"\n  [Data]", 0, "unchanged", "[Data]"},
        {"  {", 0, "*", ""},
        {"  word", 0, "*", ""},  // no '=' before the end of the stream
        {"Key\xff"
         "X=1",
         1,
         "key\xff"
         "x",
         "1"},
    };
    expectTextReads(get_next_ident, cases);

    // A stream that has already failed is refused before anything is stored, so not even the "*"
    // mark appears.
    std::istringstream failed("a=1");
    failed.setstate(std::ios::failbit);
    my_string s("kept");
    EXPECT_EQ(0, get_next_ident(failed, s));
    EXPECT_STREQ("kept", s.str);
}

TEST_F(ParseLog, PositionAfterFindsKeywordsAndHeaders) {
    std::string line;
    {
        std::istringstream is(kProject);
        // An empty text stands for a level that is not asked for, here the subsection. Section and
        // keyword match whatever their case.
        EXPECT_EQ(1, position_after(is, my_string("Profile"), my_string(), my_string("NbSamples")));
        std::getline(is, line);
        EXPECT_EQ(" 3", line);  // just after the '='
    }
    {
        std::istringstream is(kProject);
        // The second call starts where the first one stops, so the section has to be entered
        // before its subsection is looked for.
        EXPECT_EQ(1, go_to_section(is, my_string("DATA")));
        EXPECT_EQ('\n', is.peek());  // just after the header's ']'
        EXPECT_EQ(1, go_to_sub_section(is, my_string("samples")));
        std::getline(is, line);
        EXPECT_EQ("]", line);  // just after the header's first ']'
    }
    {
        std::istringstream is(kProject);
        EXPECT_EQ(1, position_after(is, my_string("data"), my_string("samples"),
                                    my_string("samplesize")));
        std::getline(is, line);
        EXPECT_EQ("2", line);
    }
    {
        // Data lines without '=' must not make the search pass over the next
        // keyword line.
        std::istringstream is(kProject);
        // With no subsection given, the search runs across subsection headers: StructureName
        // stands under [[Structure]], behind the whole [[Samples]] block.
        EXPECT_EQ(1,
                  position_after(is, my_string("data"), my_string(), my_string("structurename")));
        std::getline(is, line);
        EXPECT_EQ("\"s\"", line);
    }
    {
        std::istringstream is("[Profile]\r\n  Title=\"x\"\r\n  NbSamples=4\r\n");
        EXPECT_EQ(1, position_after(is, my_string("profile"), my_string(), my_string("nbsamples")));
        std::getline(is, line);
        // The carriage return of a Windows line stays at the end of the value. The line functions
        // tested further down drop it.
        EXPECT_EQ("4\r", line);
    }
    {
        // A header without its ']' has taken its line end already: the line
        // after it must not be skipped as the rest of the header line.
        std::istringstream is("[Notes\n[Profile]\nNbSamples=2\n");
        EXPECT_EQ(1, position_after(is, my_string("profile"), my_string(), my_string("nbsamples")));
        std::getline(is, line);
        EXPECT_EQ("2", line);
    }
    {
        std::istringstream is("[Data]\n[[Notes\n[[Samples]]\nSampleSize=5\n");
        // The same rule one level down: "[[Notes" has no closing brackets, and the line right
        // after it is the header that is wanted.
        EXPECT_EQ(1, position_after(is, my_string("data"), my_string("samples"),
                                    my_string("samplesize")));
        std::getline(is, line);
        EXPECT_EQ("5", line);
    }
    EXPECT_FALSE(logHas("position_after()"));
}

// The number in the report tells which step failed: (1) no such section, (2) section found but not
// the subsection, (3) subsection not found from the current position, (5) keyword not found. The
// search for NbGroups gives (5) because [Profile] itself exists.
TEST_F(ParseLog, PositionAfterFailures) {
    {
        std::istringstream is(kProject);
        EXPECT_EQ(0, position_after(is, my_string("profile"), my_string(), my_string("nbgroups")));
        EXPECT_TRUE(is.good());  // state cleared for the caller
        EXPECT_TRUE(reported(
            "ERROR",
            "from function \"position_after() (5)\" : unable to find section in profile\n"));
    }
    {
        std::istringstream is(kProject);
        EXPECT_EQ(0, go_to_section(is, my_string("mantel")));
        EXPECT_TRUE(is.good());
        EXPECT_TRUE(reported(
            "ERROR",
            "from function \"position_after() (1)\" : unable to find section in profile\n"));
    }
    {
        // A subsection is looked for inside the current section only.
        std::istringstream is(kProject);
        // The text does hold [[Samples]], but under [Data], and the stream still stands before
        // [Profile].
        EXPECT_EQ(0, go_to_sub_section(is, my_string("samples")));
        EXPECT_TRUE(reported(
            "ERROR",
            "from function \"position_after() (3)\" : unable to find section in profile\n"));
    }
    {
        std::istringstream is("[Data]\n  [[Samples]]\n  [[Structure]]\n");
        EXPECT_EQ(0, position_after(is, my_string("data"), my_string("mantel"), my_string()));
        EXPECT_TRUE(reported(
            "ERROR",
            "from function \"position_after() (2)\" : unable to find section in profile\n"));
    }
}

TEST_F(ParseLog, GetNextSubsection) {
    {
        std::istringstream is(kProject);
        // The calls below count on standing inside [Data], so a failure here ends the test.
        ASSERT_EQ(1, go_to_section(is, my_string("data")));
        my_string name;
        EXPECT_EQ(3, get_next_subsection(is, name));
        EXPECT_STREQ("samples", name.str);
        EXPECT_EQ(4, get_next_subsection(is, name));  // past the sample block
        EXPECT_STREQ("structure", name.str);
        // A result of 0 stands for the end of the file as well as for an unknown or misplaced
        // header. Only the log tells them apart, which is why the missing report is checked too.
        EXPECT_EQ(0, get_next_subsection(is, name));  // end of the file: no report
        EXPECT_TRUE(is.good());
    }
    {
        // A header line without "]]": the next line stays in the stream.
        std::istringstream is("[[Samples\nSampleSize=5\n");
        my_string name;
        EXPECT_EQ(3, get_next_subsection(is, name));
        EXPECT_EQ("SampleSize=5\n", rest(is));
    }
    // This has to come before the unknown header and the section header below, since both write
    // this name to the log.
    EXPECT_FALSE(logHas("get_next_subsection"));

    // The number depends on the name alone: text behind the brackets, a carriage return or a
    // missing line end makes no difference, and a header inside a comment is passed over.
    struct Case {
        const char* input;
        int result;
        const char* name;
    } const cases[] = {
        {"  [[DistanceMatrix]]\n", 1, "distancematrix"},
        {"# [[Samples]] in a comment\n[[HaplotypeDefinition]] trailing\n", 2,
         "haplotypedefinition"},
        {"\t[[Mantel]]\r\n", 5, "mantel"},
        {"[[Structure]]", 4, "structure"},
    };
    for (const Case& c : cases) {
        std::istringstream is(c.input);
        my_string name;
        EXPECT_EQ(c.result, get_next_subsection(is, name)) << c.input;
        EXPECT_STREQ(c.name, name.str) << c.input;
    }

    std::istringstream foo("[[Foo]]\n");
    my_string name;
    EXPECT_EQ(0, get_next_subsection(foo, name));
    EXPECT_TRUE(
        reported("ERROR", "from function \"get_next_subsection() (\"foo\"\" : numerical error\n"));

    // A section header where a subsection was expected.
    std::istringstream section("[Data]\n");
    EXPECT_EQ(0, get_next_subsection(section, name));
    EXPECT_TRUE(reported(
        "ERROR", "from function \"get_next_subsection()\" : unable to read subsection id\n"));
}

TEST_F(ParseLog, EqualSignAndComments) {
    // The result is the index of the '=', 5 for "Title=". As 0 means failure, a line that begins
    // with '=' cannot be told from one without the sign, and the next case expects it to be
    // refused.
    EXPECT_EQ(5, checkForPresenceOfEqualSign(my_string("Title=\"x\""), "Title", 3));
    EXPECT_EQ("", log());
    // No key before the '=': refused as a missing one.
    EXPECT_EQ(0, checkForPresenceOfEqualSign(my_string("=5"), "X", 4));
    EXPECT_NE(std::string::npos, log().find("Line #4 : Missing equal sign after keyword 'X'"));

    EXPECT_EQ(0, checkForPresenceOfEqualSign(my_string("Title \"x\""), "Title", 7));
    const std::string text = log();
    EXPECT_NE(std::string::npos,
              text.find("] from function \"checkForPresenceOfEqualSign(...)\" : "
                        "missing '=' sign in keyword definition in project file\n"
                        "\tProject file, Line #7 : Missing equal sign after keyword 'Title'\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find(" #[ERROR # ")) << text;

    // The cut is made at the first '#', even between quotes, so "a#b" loses its closing quote
    // along with the b. The blank in front of the '#' stays.
    struct Case {
        const char* line;
        const char* cleared;
    } const cases[] = {
        {"NbSamples=3 # three", "NbSamples=3 "},
        {"Title=\"a#b\"", "Title=\"a"},
        {"# whole line", ""},
        {"no comment", "no comment"},
    };
    for (const Case& c : cases) {
        my_string line(c.line);
        clearLineAfterPoundSign(line);
        EXPECT_STREQ(c.cleared, line.str) << c.line;
        // The stored length must shrink with the text, or code that relies on it would still see
        // the part cut off.
        EXPECT_EQ(static_cast<int>(std::string(c.cleared).size()), line.length) << c.line;
    }
}

TEST_F(ParseLog, QuotedAndUnquotedValues) {
    // Blanks around the '=' and anything behind the closing quote, such as a comment or a carriage
    // return, do not become part of the value.
    struct Case {
        const char* line;
        int result;
        const char* value;
    } const cases[] = {
        {"Title=\"abc\" # c", 1, "abc"},
        {"Title = 'a b' ", 1, "a b"},
        // The quote that opens the value closes it, the other kind inside.
        {"Title=\"it's\"", 1, "it's"},
        {"Title='Lake \"A\"'", 1, "Lake \"A\""},
        {"Title=\"abc\"\r", 1, "abc"},
        {"Title=\"\"", 1, ""},
    };
    for (const Case& c : cases) {
        my_string v("unchanged");
        EXPECT_EQ(c.result, getQuotedString(my_string(c.line), v, "Title", 1)) << c.line;
        EXPECT_STREQ(c.value, v.str) << c.line;
    }
    EXPECT_EQ("", log());

    my_string line("Title=\"a#b\"");
    clearLineAfterPoundSign(line);
    my_string v;
    // The line is now Title="a, with no closing quote. The result is 0 and a warning is logged,
    // yet the part that was read is stored.
    EXPECT_EQ(0, getQuotedString(line, v, "Title", 12));
    EXPECT_STREQ("a", v.str);
    EXPECT_TRUE(logHas(
        "from function \"readStringContent(...)\" : bad value assigned to keyword in project file\n"
        "\tProject file, Line #12 : Opened quote not closed after keyword 'Title'. "
        "Unable to assign value to key...\n"));
    EXPECT_NE(std::string::npos, logLine("readStringContent").find(" #[WARNING # "));

    // Without an opening quote the raw text after the '=' is stored, leading blank included, but
    // the result is 0.
    EXPECT_EQ(0, getQuotedString(my_string("SampleName= pop1"), v, "SampleName", 13));
    EXPECT_STREQ(" pop1", v.str);
    EXPECT_TRUE(logHas("\tProject file, Line #13 : No open quote after keyword 'SampleName'\n"));

    struct Raw {
        const char* line;
        const char* value;
    } const raws[] = {
        {"Key= a b ", " a b "}, {"Key=x=y", "x=y"},     {"Key=", ""},
        {"Key= a\r", " a"},     {"NoEqual", "NoEqual"},
    };
    // The split is at the first '=', so "x=y" survives as a value. Blanks are kept, one closing
    // carriage return is dropped, and a line without '=' comes back whole, still with result 1.
    for (const Raw& r : raws) {
        EXPECT_EQ(1, getUnQuotedString(my_string(r.line), v, "Key", 1)) << r.line;
        EXPECT_STREQ(r.value, v.str) << r.line;
    }
}

TEST_F(ParseLog, GetValueAcceptsOnlyAWholeFiniteNumber) {
    struct Case {
        // An empty value is accepted as 0, and a blank may stand before the number but not behind
        // it. Values too large for a double, nan, inf and hexadecimal forms are refused, although
        // strtod would take some of them.
        const char* line;
        int result;
        double value;  // checked when accepted
    } const cases[] = {
        {"x=1.5", 1, 1.5},   {"x= 1.5", 1, 1.5},  {"x=-2e3", 1, -2000.0}, {"x=", 1, 0.0},
        {"x=1.5\r", 1, 1.5},  // Windows line end
        {"x=1.5 ", 0, 0},    {"x=1.5 abc", 0, 0}, {"x=abc", 0, 0},        {"x=1e999", 0, 0},
        {"x=-1e999", 0, 0},  {"x=nan", 0, 0},     {"x=inf", 0, 0},        {"x=0x1p-4", 0, 0},
        {"x=0x10", 0, 0},    {"x=.5", 1, 0.5},
    };
    size_t refused = 0;
    for (const Case& c : cases) {
        double v = -99.0;
        EXPECT_EQ(c.result, getValue(my_string(c.line), v, "x", 3)) << c.line;
        if (c.result) {
            EXPECT_DOUBLE_EQ(c.value, v) << c.line;
        } else {
            ++refused;
        }
    }
    // Each refusal, and nothing else, leaves its note in the log.
    const std::string note = "\tProject file, Line #3 : Bad value after keyword 'x'\n";
    // The text is copied before the SampleSize call below adds its own report. The table has 9
    // refused lines, so the note must occur 9 times; more would mean that an accepted line was
    // logged.
    const std::string text = log();
    size_t notes = 0;
    for (size_t at = text.find(note); at != std::string::npos; at = text.find(note, at + 1))
        ++notes;
    EXPECT_EQ(refused, notes);
    double v = 0;
    getValue(my_string("SampleSize=1.5 abc"), v, "SampleSize", 8);
    EXPECT_DOUBLE_EQ(1.5, v);  // stored even when refused
    EXPECT_NE(std::string::npos, logLine("readStringContent").find(" #[WARNING # "));
    EXPECT_TRUE(logHas(
        "from function \"readStringContent(...)\" : bad value assigned to keyword in project file\n"
        "\tProject file, Line #8 : Bad value after keyword 'SampleSize'\n"));
}

// Sizes, counts and switches as written: digits with an optional sign; the
// int range is -2^31 .. 2^31 - 1.
TEST_F(ParseLog, WholeNumbersAreReadAsWrittenOrRefused) {
    // Unlike getValue, an empty text is refused here, and so are "1.0" and "1e9" although their
    // values are whole. The lowest int is written as -2147483647 - 1 because the literal
    // 2147483648 does not fit an int.
    struct Case {
        const char* text;
        bool accepted;
        int value;  // checked when accepted
    } const cases[] = {
        {"8", true, 8},
        {" 8", true, 8},
        {"+8", true, 8},
        {"-3", true, -3},
        {"007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999", false, 0},
        {"1.5", false, 0},
        {"1.0", false, 0},
        {"1e9", false, 0},
        {"8 ", false, 0},
        {"8abc", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"-", false, 0},
        {"abc", false, 0},
        {"nan", false, 0},
        {"inf", false, 0},
        {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        int v = -99;
        EXPECT_EQ(c.accepted, read_whole_number(c.text, v)) << c.text;
        // A refusal must leave the out value at -99, whereas getValue stores what it could read.
        EXPECT_EQ(c.accepted ? c.value : -99, v) << c.text;
        // The line form reads the text after '=' and refuses as getValue does.
        const my_string line(("SampleSize=" + std::string(c.text) + "\r").c_str());
        EXPECT_EQ(c.accepted ? 1 : 0, getWholeValue(line, v, "SampleSize", 4)) << c.text;
    }
    EXPECT_TRUE(logHas(
        "from function \"readStringContent(...)\" : bad value assigned to keyword in project file\n"
        "\tProject file, Line #4 : Bad value after keyword 'SampleSize'\n"));
    // The words are meant for messages: the tab, the blanks around the value and the carriage
    // return are gone, and an empty value leaves nothing between '=' and the comma.
    EXPECT_EQ("NbGroups=1.5, line 40",
              key_value_words(my_string("\tNbGroups= 1.5 \r"), "NbGroups", 40));
    EXPECT_EQ("GameticPhase=, line 7",
              key_value_words(my_string("GameticPhase="), "GameticPhase", 7));
}

TEST(ParseLineFunctions, FullPathDetection) {
    // Only a leading '/' makes a path full. A slash further on does not, nor does a drive letter,
    // and both overloads must agree.
    struct Case {
        const char* name;
        int full;
    } const cases[] = {{"/data/x.vxp", 1}, {"x.vxp", 0}, {"sub/x.vxp", 0}, {"", 0}, {"C:/x", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.full, detectFullPathInFileName(c.name)) << c.name;
        EXPECT_EQ(c.full, detectFullPathInFileName(my_string(c.name))) << c.name;
    }
}

// What the first bytes of a file say of its encoding, and where a stream is
// left: past a UTF-8 byte-order mark, else at its start.
TEST(TextStart, ByteOrderMarksAndNulBytes) {
    // The bytes are a std::string built with an explicit length where they hold a NUL, since a
    // plain literal would end there. For the same reason those cases have no expected rest:
    // nullptr skips that check. An incomplete mark such as EF BB X is plain text, and its bytes
    // must all be given back.
    struct Case {
        std::string bytes;
        TTextStart kind;
        const char* left;  // what the stream still holds
    } const cases[] = {
        {"TaskNumber=1\n", textPlain, "TaskNumber=1\n"},
        {"\xef\xbb\xbfTaskNumber=1\n", textUtf8Bom, "TaskNumber=1\n"},
        {"\xef\xbb\xbf", textUtf8Bom, ""},
        {"\xef\xbbX", textPlain, "\xef\xbbX"},
        {std::string("\xff\xfeT\0", 4), textUtf16, nullptr},
        {std::string("\xfe\xff\0T", 4), textUtf16, nullptr},
        {std::string("T\0a\0", 4), textUtf16, nullptr},  // little-endian, no mark
        {std::string("\0T\0a", 4), textUtf16, nullptr},  // big-endian, no mark
        {std::string("\0\0", 2), textPlain, nullptr},    // no text at all
        {"\xc3\xa9t\xc3\xa9", textPlain, "\xc3\xa9t\xc3\xa9"},
        {"x", textPlain, "x"},
        {"", textPlain, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // The buffer form and the stream form must judge the same bytes alike.
        EXPECT_EQ(text_start(c.bytes.data(), c.bytes.size()), c.kind);
        std::istringstream in(c.bytes);
        EXPECT_EQ(skip_text_start(in), c.kind);
        if (c.left == nullptr) continue;
        // These iterators read the stream's buffer directly, so blanks are kept and a state bit
        // left by the call does not matter. The extra parentheses keep the line from being parsed
        // as a function declaration.
        std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(rest, c.left);
    }
}
