/*
 * Pins down the text class my_string: its length limit, buffer sizes, stream readers, searches and
 * edits, plus the free function my_strtok_right. Most tests walk a table of cases, build a text
 * for each row, apply one operation and compare the characters with length, which leaves out the
 * closing NUL, and at times with size, the bytes of the buffer. The helpers text_of, read_once and
 * rest_of build the texts, run one reader on a stream and collect what the stream still holds.
 * Because rest_of clears the stream's state, the end and failure flags have to be checked before
 * it is called.
 */
#include "core/cstring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Longest text that assignment, appending and concatenation accept. Construction from a C string
// already refuses this length, and read_line keeps one character less.
const int kLimit = 1001100;

// Assigns to an empty text instead of constructing from the C string, because the constructor
// refuses a text of exactly kLimit characters and assignment takes it. A longer source gives the
// empty text, and one with a NUL inside is cut there.
my_string text_of(std::string const& s) {
    my_string t;
    t = s.c_str();
    return t;
}

std::string rest_of(std::istream& in) {
    std::string rest;
    // Without this, a stream already at its end or failed would give nothing to getline. The NUL
    // delimiter lets the read run across newlines to the end of the input.
    in.clear();
    std::getline(in, rest, '\0');
    return rest;
}

// Every operation at and around the text limit. The target is made of 'a's
// and the source of 'b's; a refused assignment or append keeps the target,
// a refused construction or concatenation gives the empty text.
TEST(MyStringLimits, AssignAppendConstructConcatenate) {
    // The order matters: the test picks out the two concatenations with op >= CONCAT_TEXT, so they
    // have to stay last.
    enum Op {
        ASSIGN_C,
        ASSIGN_TEXT,
        APPEND_C,
        APPEND_TEXT,
        APPEND_CHAR,
        CONSTRUCT,
        CONCAT_TEXT,
        CONCAT_C
    };
    struct Case {
        char const* name;
        Op op;
        int target;  // length of the target, or of the left operand
        int source;  // length of the source, or of the right operand
        int result;  // expected length
    };
    // Rows come in pairs around the limit. For text appended to 600000 characters, a source of
    // 401100 reaches 1001100 and is taken, while 401101 goes one past it and leaves the target at
    // 600000.
    const Case cases[] = {
        {"assign C string at limit", ASSIGN_C, 4, kLimit, kLimit},
        {"assign C string over limit", ASSIGN_C, 4, kLimit + 1, 4},
        {"assign C string over limit to empty", ASSIGN_C, 0, kLimit + 1, 0},
        {"assign text at limit", ASSIGN_TEXT, 4, kLimit, kLimit},
        {"append C string up to limit", APPEND_C, kLimit - 2, 2, kLimit},
        {"append C string past limit", APPEND_C, kLimit - 1, 2, kLimit - 1},
        {"append text up to limit", APPEND_TEXT, 600000, kLimit - 600000, kLimit},
        {"append text past limit", APPEND_TEXT, 600000, kLimit - 599999, 600000},
        {"append char up to limit", APPEND_CHAR, kLimit - 1, 1, kLimit},
        {"append char to full text", APPEND_CHAR, kLimit, 1, kLimit},
        {"construct one under limit", CONSTRUCT, 0, kLimit - 1, kLimit - 1},
        {"construct at limit", CONSTRUCT, 0, kLimit, 0},
        {"concatenate 500000 + 500000", CONCAT_TEXT, 500000, 500000, 1000000},
        {"concatenate 600000 + 600000", CONCAT_TEXT, 600000, 600000, 0},
        {"concatenate up to limit", CONCAT_C, kLimit - 3, 3, kLimit},
        {"concatenate one past limit", CONCAT_C, kLimit - 2, 3, 0},
    };
    for (Case const& c : cases) {
        std::string a(static_cast<std::size_t>(c.target), 'a');
        std::string b(static_cast<std::size_t>(c.source), 'b');
        my_string target = text_of(a);
        // For a source over the limit this text is empty, as text_of has its assignment refused;
        // the rows with such a source use b directly.
        my_string source = text_of(b);
        my_string out;  // what is checked
        std::string want;
        // A row counts as refused when its expected length is the one a refusal leaves: 0 for
        // construction and concatenation, the target's own length otherwise. Appending 2
        // characters to kLimit - 1 expects kLimit - 1, hence refused. A row that assigns a source
        // as long as its target, or appends nothing, would be misread as refused.
        bool refused = c.result == (c.op == CONSTRUCT || c.op >= CONCAT_TEXT ? 0 : c.target);
        switch (c.op) {
        case ASSIGN_C:
            target = b.c_str();
            out = target;
            want = refused ? a : b;
            break;
        case ASSIGN_TEXT:
            target = source;
            out = target;
            want = refused ? a : b;
            break;
        case APPEND_C:
            target += b.c_str();
            out = target;
            want = refused ? a : a + b;
            break;
        case APPEND_TEXT:
            target += source;
            out = target;
            want = refused ? a : a + b;
            break;
        case APPEND_CHAR:
            target += 'b';
            out = target;
            want = refused ? a : a + "b";
            break;
        // The braces give built its own scope; without them the later case labels would jump past
        // its initialisation, which does not compile.
        case CONSTRUCT: {
            my_string built(b.c_str());
            out = built;
            want = refused ? "" : b;
            break;
        }
        case CONCAT_TEXT:
            out = target + source;
            want = refused ? "" : a + b;
            break;
        case CONCAT_C:
            out = target + b.c_str();
            want = refused ? "" : a + b;
            break;
        }
        // Stops the test on a wrong length, since the next line indexes the buffer with the
        // expected one.
        ASSERT_EQ(out.length, c.result) << c.name;
        EXPECT_EQ(out.str[c.result], '\0') << c.name;
        // Comparing inside EXPECT_TRUE keeps a failure from printing texts of a million
        // characters.
        EXPECT_TRUE(std::string(out.str) == want) << c.name;
        if (c.op >= CONCAT_TEXT) {  // operands untouched
            EXPECT_EQ(target.length, c.target) << c.name;
            EXPECT_EQ(source.length, c.source) << c.name;
        }
    }
}

// Buffer sizes after each operation, from the growth rules: exact for
// assignment and construction, the growth step on top for appending.
TEST(MyStringSizes, FollowTheGrowthRules) {
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    typedef void (*Op)(my_string&);
    struct Case {
        char const* name;
        char const* start;  // nullptr: a default-constructed text
        Op op;
        int size;
        char const* text;
    };
    // A text fits while its length plus 2 is at most size; otherwise assignment allocates length +
    // 2 and appending adds delta, 100, to that. So 8 characters fit the initial 10 bytes,
    // assigning 9 gives 11, and appending 10 to an empty text gives 10 + 2 + 100 = 112. A single
    // character, an int and a double have fixed sizes of 2, 22 and 42, taken when the buffer is
    // too small by their own thresholds: an int replaces 3 bytes but keeps 21.
    const Case cases[] = {
        {"default", nullptr, [](my_string&) {}, 10, ""},
        {"construct", "abc", [](my_string&) {}, 5, "abc"},
        {"assign fits", nullptr, [](my_string& s) { s = "abcdefgh"; }, 10, "abcdefgh"},
        {"assign one more", nullptr, [](my_string& s) { s = "abcdefghi"; }, 11, "abcdefghi"},
        {"assign shorter keeps", "abcdefghij", [](my_string& s) { s = "ab"; }, 12, "ab"},
        {"char into size 3", "a", [](my_string& s) { s = 'x'; }, 2, "x"},
        {"char into size 4", "ab", [](my_string& s) { s = 'x'; }, 4, "x"},
        {"int into size 3", "a", [](my_string& s) { s = 12345; }, 22, "12345"},
        {"int into size 21", "0123456789012345678", [](my_string& s) { s = -7; }, 21, "-7"},
        {"double into size 10", nullptr, [](my_string& s) { s = 0.5; }, 42, "0.500000"},
        {"append fits", nullptr, [](my_string& s) { s += "abc"; }, 10, "abc"},
        {"append grows", nullptr, [](my_string& s) { s += "abcdefghij"; }, 112, "abcdefghij"},
        {"append to exact", "abc", [](my_string& s) { s += "de"; }, 107, "abcde"},
        {"append empty", "abc", [](my_string& s) { s += ""; }, 5, "abc"},
        {"append char fits", nullptr, [](my_string& s) { s += 'a'; }, 10, "a"},
        {"append char grows", "abc", [](my_string& s) { s += 'd'; }, 106, "abcd"},
    };
    for (Case const& c : cases) {
        // Either constructor builds the very object that is measured; a copy in between could have
        // a buffer of another size.
        std::unique_ptr<my_string> s(c.start ? new my_string(c.start) : new my_string());
        c.op(*s);
        EXPECT_EQ(s->size, c.size) << c.name;
        EXPECT_STREQ(s->str, c.text) << c.name;
        EXPECT_EQ(s->length, static_cast<int>(std::strlen(c.text))) << c.name;
    }
}

TEST(MyStringAssign, ScalarsCharactersAndAliasing) {
    my_string t;
    EXPECT_EQ(t.length, 0);
    EXPECT_EQ(t.delta, 100);
    EXPECT_EQ(t.size, 10);

    t = -42;
    EXPECT_STREQ(t.str, "-42");
    EXPECT_EQ(t.length, 3);
    t = 2.25;
    EXPECT_STREQ(t.str, "2.250000");
    // 2^120 in "%f" takes 37 digits and ".000000": more than 42 bytes.
    t = std::ldexp(1.0, 120);
    EXPECT_STREQ(t.str, "1329227995784915872903807060280344576.000000");
    // 37 digits, the point and six decimals make 44.
    EXPECT_EQ(t.length, 44);

    t = 'q';
    EXPECT_STREQ(t.str, "q");
    EXPECT_EQ(t.length, 1);

    // Sources inside the target's own buffer.
    t = "path/to/file";
    // The source starts inside the buffer being overwritten, five characters in, so assignment has
    // to secure the characters before it changes or releases that buffer.
    t = t.str + 5;
    EXPECT_STREQ(t.str, "to/file");
    t = t.str[2];
    EXPECT_STREQ(t.str, "/");
    t = "ab";
    // Source and target are the same object here: its length and characters must be taken as they
    // were before the append, giving 2 + 2 characters.
    t += t;
    EXPECT_STREQ(t.str, "abab");
    t += t.str + 2;
    EXPECT_STREQ(t.str, "ababab");
    t = t;
    EXPECT_STREQ(t.str, "ababab");

    my_string copy(t);
    // The copy has a buffer of its own, so the append leaves t as it was.
    copy += 'c';
    EXPECT_STREQ(t.str, "ababab");
    EXPECT_STREQ(copy.str, "abababc");
    copy += '\0';  // a NUL character is refused
    EXPECT_EQ(copy.length, 7);

    // Growing one character at a time keeps every character.
    my_string seq;
    std::string expected;
    for (int i = 0; i < 100000; ++i) {
        char c = "ACGT"[i % 4];
        seq += c;
        expected += c;
    }
    EXPECT_EQ(seq.length, 100000);
    // Strictly less, because the buffer needs a byte for the NUL beyond the characters.
    EXPECT_LT(seq.length, seq.size);
    EXPECT_EQ(std::string(seq.str), expected);

    std::ostringstream out;
    out << seq << '|' << copy;
    EXPECT_EQ(out.str(), expected + "|abababc");
}

// Short texts are held in the object: crossing that boundary both ways, with
// sources inside the text's own buffer, keeps every character.
TEST(MyStringAssign, ShortAndLongTextsFromTheirOwnBuffer) {
    const my_string seed("0123456789abcd");  // 14 characters
    my_string t(seed);
    t += t;  // 28: leaves the object
    EXPECT_STREQ(t.str, "0123456789abcd0123456789abcd");
    // 28 characters with the append rule: 28 + 2 + 100 = 130.
    EXPECT_EQ(t.size, 130);
    t = t.str + 20;  // back to 8 characters, taken from the old buffer
    EXPECT_STREQ(t.str, "6789abcd");
    t += t.str + 4;
    EXPECT_STREQ(t.str, "6789abcdabcd");
    my_string copy(t);
    // Appending to the source after the copy was made shows that the copy does not follow it.
    t += "0123456789";
    EXPECT_STREQ(copy.str, "6789abcdabcd");
    EXPECT_STREQ(t.str, "6789abcdabcd0123456789");
    std::istringstream in("short\na line longer than sixteen bytes\n");
    copy.read_line(in);
    EXPECT_STREQ(copy.str, "short");
    // read_line sizes the buffer to the line and its NUL, 5 + 1, with no spare byte as assignment
    // leaves.
    EXPECT_EQ(copy.size, 6);
    copy.read_line(in);
    EXPECT_STREQ(copy.str, "a line longer than sixteen bytes");
    std::vector<my_string> many(40, seed);
    // Growing from 40 to 200 texts normally moves the first 40 to new storage. A short text's str
    // points into the object itself, so each relocated object needs a pointer to its own
    // characters, not to the old place.
    many.resize(200, copy);
    EXPECT_STREQ(many[39].str, "0123456789abcd");
    EXPECT_STREQ(many[199].str, "a line longer than sixteen bytes");
}

TEST(MyStringOutput, NullBufferSetsBadState) {
    my_string t;
    char* saved = t.str;
    t.str = nullptr;
    std::ostringstream out;
    out << t;
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(out.str(), "");
    // Gives t its buffer back before the destructor runs.
    t.str = saved;
}

// Failure messages show a reader by its number in this list.
enum Reader { TOKEN, WORD, DELIM_EQ, DELIM_BLANK, QUOTE, LINE };

// One call of a reader on a fresh text; quoted-string results are written
// "T:text" or "F" (the text of a failed quote is not settled).
std::string read_once(Reader r, std::istream& in) {
    // A new text for each call, so characters left from an earlier read cannot pass for a result.
    my_string t;
    switch (r) {
    case TOKEN: t.read_token(in); break;
    case WORD: in >> t; break;
    case DELIM_EQ: t.read_to_delim(in, '='); break;
    case DELIM_BLANK: t.read_to_delim(in); break;
    case QUOTE:
        // Built from length, not up to the first NUL, so a length that disagrees with the
        // characters shows up.
        return t.GetNextQuota(in) ? "T:" + std::string(t.str, static_cast<std::size_t>(t.length))
                                  : "F";
    // The return value is 1 even when the line is too long or the input has ended; only the
    // stream's state tells the caller of it.
    case LINE: EXPECT_EQ(t.read_line(in), 1); break;
    }
    EXPECT_EQ(t.str[t.length], '\0');
    return std::string(t.str, static_cast<std::size_t>(t.length));
}

TEST(MyStringReaders, SuccessiveReadsAndWhatIsLeft) {
    using namespace std::string_literals;
    struct Case {
        Reader reader;
        // A std::string and not a C string, so that inputs written with the s suffix can carry a
        // NUL.
        std::string input;
        std::vector<std::string> reads;  // one entry a call
        bool eof, fail;                  // stream state after the calls
        std::string rest;                // what the stream still holds
    };
    // At the end of the input, eof alone means the last call still found characters, while fail as
    // well means it found none. A token or delimiter read consumes the one separator that ended
    // it: "  abc\tdef" leaves "def", and "ab  cd" gives an empty text between its two blanks. The
    // word reader leaves the newline, so its next call returns empty at once. A failed quote still
    // uses up its line. Literals are split after \xff because a following b or c would be read as
    // another hex digit.
    const Case cases[] = {
        {TOKEN, "  abc\tdef", {"abc"}, false, false, "def"},
        {TOKEN, "\n\n abc", {"abc"}, true, false, ""},
        {TOKEN, "\n\n abc", {"abc", ""}, true, true, ""},
        {TOKEN, "abc\r\ndef\r\n", {"abc\r", "def\r"}, false, false, ""},  // CR is no blank
        {TOKEN, " \t\n", {""}, true, true, ""},
        {WORD, "  word\nnext", {"word", ""}, false, false, "\nnext"},  // newline put back
        {WORD, "next", {"next"}, true, false, ""},
        {WORD, "next", {"next", ""}, true, true, ""},
        {WORD, "a\rb c", {"a", "b", "c"}, true, false, ""},
        {WORD,
         "a\xff"
         "b c",
         {"a\xff"
          "b",
          "c"},
         true,
         false,
         ""},
        {WORD, "\tx\0y z"s, {"xy", "z"}, true, false, ""},  // NUL dropped
        {DELIM_EQ, "key=value\nnext", {"key", "value"}, false, false, "next"},
        {DELIM_EQ, "a\0b=c"s, {"a"}, false, false, "b=c"},
        // A byte 0xff is a character, never the end of the input.
        {DELIM_EQ,
         "a b\xff"
         "c=d",
         {"a b\xff"
          "c"},
         false,
         false,
         "d"},
        {DELIM_EQ, "", {""}, true, true, ""},
        {DELIM_BLANK,
         "ab  cd\te\xff"
         "f",
         {"ab", "", "cd",
          "e\xff"
          "f"},
         true,
         false,
         ""},
        {DELIM_BLANK, "ab\r cd", {"ab\r"}, false, false, "cd"},
        {QUOTE,
         "x \"ab c\" y\nno quote here\nz\"open\nrest",
         {"T:ab c", "F", "F", "F"},
         false,
         false,
         "rest"},
        {QUOTE, "say \"\" end", {"T:"}, false, false, " end"},
        {QUOTE, "\"abc", {"T:abc"}, true, false, ""},  // the end closes it
        {QUOTE, "abc", {"F"}, true, false, ""},
        {QUOTE, "", {"F"}, true, true, ""},
        {LINE,
         "first\r\n\nsecond line\nlast",
         {"first", "", "second line", "last"},
         true,
         false,
         ""},
        {LINE,
         "first\r\n\nsecond line\nlast",
         {"first", "", "second line", "last", ""},
         true,
         true,
         ""},
        {LINE, "last\n", {"last", ""}, true, true, ""},
        {LINE, "a\rb\r\r\n", {"a\rb\r"}, false, false, ""},  // only the CR before LF goes
    };
    for (Case const& c : cases) {
        std::istringstream in(c.input);
        std::vector<std::string> got;
        // The calls share one stream, each going on where the one before stopped.
        for (std::size_t i = 0; i < c.reads.size(); ++i) got.push_back(read_once(c.reader, in));
        std::string where = "reader " + std::to_string(c.reader) + " on '" + c.input + "'";
        EXPECT_EQ(got, c.reads) << where;
        // The flags are checked ahead of rest_of, which clears them.
        EXPECT_EQ(in.eof(), c.eof) << where;
        EXPECT_EQ(in.fail(), c.fail) << where;
        EXPECT_EQ(rest_of(in), c.rest) << where;
    }
    // A stream already failed gives nothing to any reader.
    for (Reader r : {TOKEN, WORD, DELIM_EQ, DELIM_BLANK, QUOTE}) {
        std::istringstream in("abc \"d\"\n");
        in.setstate(std::ios::failbit);
        EXPECT_EQ(read_once(r, in), r == QUOTE ? "F" : "") << r;
    }
}

TEST(MyStringReaders, BuffersTheReadersGive) {
    std::istringstream in("second line\nab cd\n");
    my_string t = text_of("a much longer text than the line");
    t.read_line(in);
    EXPECT_STREQ(t.str, "second line");
    EXPECT_EQ(t.size, 12);  // exactly the line and its NUL
    // read_line works through a buffer shared by the whole class, which exists once a line has
    // been read.
    EXPECT_NE(my_string::_buf, nullptr);
    t += 'x';  // a text sized exactly by read_line still grows
    EXPECT_STREQ(t.str, "second linex");

    // The token reader gives a text without a buffer 100 bytes first, and
    // puts the growth step back to 100.
    my_string u;  // an empty text's buffer is its own inline one
    u.str = nullptr;
    u.size = 0;
    // A value other than 100, so that the reset by read_token can be seen.
    u.delta = 7;
    u.read_token(in);
    EXPECT_STREQ(u.str, "ab");
    EXPECT_EQ(u.size, 100);
    EXPECT_EQ(u.delta, 100);
    // The other readers give a text whose size is at most 1 two bytes.
    my_string w;
    w.str = new char[1];
    w.size = 1;
    // read_token took the blank after "ab", so this call starts at "cd". With its NUL that needs
    // three bytes, so the two given at first have to grow too.
    w.read_to_delim(in);
    EXPECT_STREQ(w.str, "cd");
}

// Long lines are ordinary: a line is read whole up to 1001099 characters;
// a longer token is consumed whole and keeps the first 1001100.
TEST(MyStringReaders, LongLinesAndTokens) {
    struct Case {
        Reader reader;
        int chars;
        bool fails;
        int kept;
    };
    // A line of 1001100 characters is one too long: read_line sets the failure state and keeps
    // 1001099. The token readers drop the surplus without failing.
    const Case cases[] = {
        {LINE, 1000000, false, 1000000},
        {LINE, kLimit - 1, false, kLimit - 1},  // longest line read whole
        {LINE, kLimit, true, kLimit - 1},
        {LINE, kLimit + 50, true, kLimit - 1},
        {TOKEN, 1000000, false, 1000000},
        {TOKEN, kLimit + 50, false, kLimit},
        {WORD, kLimit + 50, false, kLimit},
        {DELIM_BLANK, kLimit + 50, false, kLimit},
    };
    for (Case const& c : cases) {
        std::string line(static_cast<std::size_t>(c.chars), 'G');
        line[0] = 'A';
        // Marks the last character that should be kept. With the A at the front it shows that the
        // kept part starts at the right place and ends there.
        line[static_cast<std::size_t>(c.kept) - 1] = 'T';
        std::istringstream in(line + "\nnext\n");
        std::string got = read_once(c.reader, in);
        EXPECT_EQ(in.fail(), c.fails) << c.chars;
        // Guards got[0] and got.back() below against an empty result.
        ASSERT_EQ(static_cast<int>(got.size()), c.kept) << c.chars;
        EXPECT_EQ(got[0], 'A');
        EXPECT_EQ(got.back(), 'T');
        // After a failed line the stream gives nothing more, so the next read is tried only where
        // no failure is expected. It shows that an overlong token was consumed whole and nothing
        // of it is left for the next call.
        if (!c.fails) {
            if (c.reader == WORD) in.get();  // the newline stays for the next read
            EXPECT_EQ(read_once(c.reader, in), "next") << c.reader << " " << c.chars;
        }
    }
}

TEST(MyStringQueries, SearchFindContains) {
    my_string t = text_of("a/b/c");
    EXPECT_EQ(t.find_last_of('/'), 3);
    EXPECT_EQ(t.find_first_of('/'), 1);
    my_string abc = text_of("abc");
    // A missing character gives the text's length here, 3 for "abc" and 0 for an empty text,
    // whereas find_first_of gives -1. No real index can equal the length, so callers can tell the
    // two apart.
    EXPECT_EQ(abc.find_last_of('/'), 3);
    EXPECT_EQ(abc.find_first_of('/'), -1);
    my_string empty;
    EXPECT_EQ(empty.find_last_of('/'), 0);
    EXPECT_EQ(empty.find_first_of('/'), -1);
    EXPECT_TRUE(empty.is_null());

    my_string hay = text_of("abcabd");
    EXPECT_TRUE(hay.contains("abd"));
    EXPECT_FALSE(hay.contains("abe"));
    // An empty text counts as not found, both here and in rfind below.
    EXPECT_FALSE(hay.contains(""));
    EXPECT_FALSE(hay.contains(empty));
    EXPECT_TRUE(hay.contains('d'));
    EXPECT_FALSE(hay.contains('e'));
    EXPECT_FALSE(hay.contains("ABD"));
    // "ab" stands at 0 and at 3, and the result is the first place, 0.
    EXPECT_EQ(hay.rfind(text_of("ab")), 0);
    EXPECT_EQ(hay.rfind(text_of("bd")), 4);
    EXPECT_EQ(hay.rfind(text_of("zz")), -1);
    EXPECT_EQ(hay.rfind(empty), -1);
}

TEST(MyStringEdit, InPlaceOperations) {
    typedef void (*Op)(my_string&);
    struct Case {
        char const* name;
        Op op;
        char const* in;
        char const* out;
    };
    // remove takes a position and a number of characters, clips the number to the end and ignores
    // a position outside the text; the INT_MAX row needs that clipping done without overflowing
    // position plus number. remove_extension cuts at the last dot unless a '/' follows it, so
    // "dir.v2/proj" stays whole while "d/r.1\\p" becomes "d/r". The case conversions change only
    // ASCII letters: the bytes \xc4 and \xe4 come through as they were.
    const Case cases[] = {
        {"remove 2,10", [](my_string& s) { s.remove(2, 10); }, "abcdef", "ab"},
        {"remove 1,2", [](my_string& s) { s.remove(1, 2); }, "abcdef", "adef"},
        {"remove 9,1", [](my_string& s) { s.remove(9, 1); }, "abcdef", "abcdef"},
        {"remove -1,2", [](my_string& s) { s.remove(-1, 2); }, "abcdef", "abcdef"},
        {"remove 2,0", [](my_string& s) { s.remove(2, 0); }, "abcdef", "abcdef"},
        {"remove 1,INT_MAX", [](my_string& s) { s.remove(1, 2147483647); }, "abcdef", "a"},
        {"remove_extension", [](my_string& s) { s.remove_extension(); }, "dir/proj.vxp",
         "dir/proj"},
        {"remove_extension", [](my_string& s) { s.remove_extension(); }, "a.b.c", "a.b"},
        {"remove_extension", [](my_string& s) { s.remove_extension(); }, "x.c.d.c", "x.c.d"},
        {"remove_extension", [](my_string& s) { s.remove_extension(); }, "name", "name"},
        {"remove_extension", [](my_string& s) { s.remove_extension(); }, "name.", "name"},
        {"remove_extension", [](my_string& s) { s.remove_extension(); }, "dir.v2/proj",
         "dir.v2/proj"},
        {"remove_extension", [](my_string& s) { s.remove_extension(); }, "c:\\r.1\\p.arp",
         "c:\\r.1\\p"},
        {"remove_extension", [](my_string& s) { s.remove_extension(); }, "d/r.1\\p", "d/r"},
        // A backslash is part of a name: only '/' separates folders.
        {"rm_path", [](my_string& s) { s.rm_path(); }, "c:\\dir/sub\\file.txt", "sub\\file.txt"},
        {"rm_path", [](my_string& s) { s.rm_path(); }, "file.txt", "file.txt"},
        {"rm_path", [](my_string& s) { s.rm_path(); }, "dir/", ""},
        {"extract_path", [](my_string& s) { s.extract_path(); }, "a/b\\c.txt", "a/"},
        {"extract_path", [](my_string& s) { s.extract_path(); }, "c.txt", ""},
        {"remove_blanks", [](my_string& s) { s.remove_blanks(); }, " a\tb c\n", "abc\n"},
        {"remove_eol_and_lf", [](my_string& s) { s.remove_eol_and_lf(); }, "a\r\nb\n", "ab"},
        {"reverse_string", [](my_string& s) { s.reverse_string(); }, "abcd", "dcba"},
        {"reverse_string", [](my_string& s) { s.reverse_string(); }, "", ""},
        {"Lower", [](my_string& s) { s.Lower(); }, "AbZ-\xc4@[", "abz-\xc4@["},
        {"to_lower", [](my_string& s) { s.to_lower(); }, "MiXeD", "mixed"},
        {"Upper", [](my_string& s) { s.Upper(); }, "azB{`\xe4", "AZB{`\xe4"},
        {"to_upper", [](my_string& s) { s.to_upper(); }, "MiXeD", "MIXED"},
        {"convert_to_slash", [](my_string& s) { s.convert_to_slash(); }, "a\\b\\c/d", "a/b/c/d"},
        {"convert_to_html_slash", [](my_string& s) { s.convert_to_html_slash(); }, "a\\b", "a/b"},
        {"convert_to_backslash", [](my_string& s) { s.convert_to_backslash(); }, "a/b\\c",
         "a\\b\\c"},
        {"convert_to_underline", [](my_string& s) { s.convert_to_underline(); }, "c:\\a/b.c",
         "c__a_b.c"},
        {"convert_dot_to_underline", [](my_string& s) { s.convert_dot_to_underline(); }, "a.b.c",
         "a_b_c"},
    };
    for (Case const& c : cases) {
        my_string s = text_of(c.in);
        c.op(s);
        EXPECT_STREQ(s.str, c.out) << c.name << " on '" << c.in << "'";
        // Operations that shorten the text have to update length along with the characters;
        // comparing it with strlen catches one that does not.
        EXPECT_EQ(s.length, static_cast<int>(std::strlen(c.out))) << c.name;
    }
}

TEST(MyStringEdit, RemovesAndExtractSubStr) {
    my_string s = text_of("one two one");
    // Only the first of the two occurrences goes, and the 1 returned says that something was
    // removed.
    EXPECT_EQ(s.removes(text_of("one")), 1);
    EXPECT_STREQ(s.str, " two one");
    EXPECT_EQ(s.removes(text_of("three")), 0);
    EXPECT_EQ(s.removes(my_string()), 0);
    EXPECT_EQ(s.removes(text_of("a much longer text than s")), 0);
    EXPECT_STREQ(s.str, " two one");

    struct Case {
        char const* in;
        char sep;
        char const* token;
        char const* rest;
    };
    // Separators in front are skipped, and the one that ends the token stays in the rest: ",,a,b"
    // gives "a" and leaves ",b". With nothing but separators, both the token and the rest are
    // empty.
    const Case cases[] = {
        {",,a,b", ',', "a", ",b"}, {"a", ',', "a", ""},       {",,,", ',', "", ""},
        {"", ',', "", ""},         {"  x y", ' ', "x", " y"},
    };
    for (Case const& c : cases) {
        my_string t = text_of(c.in);
        my_string token = t.extract_sub_str(c.sep);
        EXPECT_STREQ(token.str, c.token) << c.in;
        EXPECT_STREQ(t.str, c.rest) << c.in;
        EXPECT_EQ(t.length, static_cast<int>(std::strlen(c.rest))) << c.in;
    }
    // Repeated use walks through all tokens.
    my_string list = text_of("1;22;;333");
    std::string seen;
    // An empty token ends the walk. Since leading separators are skipped, the doubled one in
    // ";;333" does not produce an empty token and so does not stop it early.
    for (my_string tok = list.extract_sub_str(';'); !tok.is_null(); tok = list.extract_sub_str(';'))
        seen += std::string(tok.str) + "|";
    EXPECT_EQ(seen, "1|22|333|");
}

TEST(MyStringCopies, ExtractAndConvertBlanks) {
    struct Case {
        char const* in;
        char c;
        char const* after;
        char const* before;
    };
    // Both functions split at the first occurrence, so "key=value=x" gives "value=x" and "key".
    // Without the character, each returns the whole text.
    const Case cases[] = {
        {"key=value=x", '=', "value=x", "key"},
        {"key=", '=', "", "key"},
        {"key", '=', "key", "key"},
        {"=v", '=', "v", ""},
    };
    for (Case const& c : cases) {
        my_string t = text_of(c.in);
        EXPECT_STREQ(t.extract_after(c.c).str, c.after) << c.in;
        EXPECT_STREQ(t.extract_before(c.c).str, c.before) << c.in;
        // The extracts are returned as new texts, with t left as it was.
        EXPECT_STREQ(t.str, c.in);
    }

    my_string t = text_of("my dir/a b");
    // The conversions of blanks also return copies, as the last check on t confirms.
    EXPECT_STREQ(t.convert_blank_to_html_blank().str, "my%20dir/a%20b");
    // A link keeps a backslash of a name as "%5C", which no browser takes
    // for a slash.
    EXPECT_STREQ(text_of("w\\x/a\\b c").convert_blank_to_html_blank().str, "w%5Cx/a%5Cb%20c");
    EXPECT_STREQ(t.convert_blank_to_linux_blank().str, "my\\ dir/a\\ b");
    EXPECT_STREQ(t.convert_blank_to_underline().str, "my_dir/a_b");
    EXPECT_STREQ(t.str, "my dir/a b");
}

TEST(MyStrtokRight, CutsAtLastOccurrence) {
    struct Case {
        char const* in;
        char c;
        int result;
        char const* out;
    };
    // The result is the index of the last occurrence, where the NUL is written, and so the new
    // length: "a.b.c" is cut at 3 to "a.b". -1 means the character is absent and the text
    // unchanged.
    const Case cases[] = {
        {"name.ext", '.', 4, "name"},
        {"a.b.c", '.', 3, "a.b"},
        {"name", '.', -1, "name"},
        {"", '.', -1, ""},
        {".", '.', 0, ""},
    };
    for (Case const& c : cases) {
        char buf[32];
        // The function writes into its argument, which a string literal does not allow; 32 bytes
        // are enough for the longest row.
        std::strcpy(buf, c.in);
        EXPECT_EQ(my_strtok_right(buf, c.c), c.result) << c.in;
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

}  // namespace

// Upper-casing eight bytes at a time against the byte-by-byte rule, on every
// byte value and across lengths around the word size.
TEST(MyStringUpper, EveryByteAgainstTheByteRule) {
    std::string all;
    // NUL is left out because it would end the text. Byte value c therefore stands at index c - 1.
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    for (int len : {0, 1, 7, 8, 9, 15, 16, 17, 255}) {
        // Steps of 37 shift the letters to different places within the eight-byte groups. Length
        // 17 from start 111, for example, covers bytes 112 to 128, which runs from 'p' past 'z' to
        // the first byte with the high bit set.
        for (int start = 0; start + len <= 255; start += 37) {
            std::string in =
                all.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(len));
            std::string expected = in;
            for (char& c : expected)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            my_string s(in.c_str());
            s.Upper();
            EXPECT_EQ(std::string(s.str, static_cast<std::size_t>(s.length)), expected)
                << start << "+" << len;
            // The empty text is the same from any start, so one round is enough.
            if (len == 0) break;
        }
    }
}
