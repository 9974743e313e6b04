#include "core/cstring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

namespace {

const int kLimit = 1001100;

my_string text_of(std::string const& s) {
  my_string t;
  t = s.c_str();
  return t;
}

std::string rest_of(std::istream& in) {
  std::string rest;
  in.clear();
  std::getline(in, rest, '\0');
  return rest;
}

TEST(MyStringLimits, AssignAppendConstructConcatenate) {
  std::string at_limit(kLimit, 'a');
  std::string over_limit(kLimit + 1, 'b');

  my_string t;
  t = at_limit.c_str();
  EXPECT_EQ(t.length, kLimit);
  EXPECT_EQ(t.str[kLimit], '\0');

  my_string kept = text_of("keep");
  kept = over_limit.c_str();
  EXPECT_STREQ(kept.str, "keep");

  my_string big;
  big = over_limit.c_str();  // refused too: stays empty
  EXPECT_EQ(big.length, 0);
  kept = t;  // a text at the limit is accepted by assignment
  EXPECT_EQ(kept.length, kLimit);

  // Construction accepts one character less than assignment.
  my_string built(at_limit.c_str());
  EXPECT_EQ(built.length, 0);
  EXPECT_STREQ(built.str, "");
  my_string built_ok(std::string(kLimit - 1, 'c').c_str());
  EXPECT_EQ(built_ok.length, kLimit - 1);

  // Appending a character to a full text, or a text that would pass it.
  t += 'z';
  EXPECT_EQ(t.length, kLimit);
  EXPECT_EQ(t.str[kLimit - 1], 'a');
  t += "zz";
  EXPECT_EQ(t.length, kLimit);
  my_string almost(std::string(kLimit - 2, 'd').c_str());
  almost += "ee";
  EXPECT_EQ(almost.length, kLimit);
  EXPECT_EQ(almost.str[kLimit - 1], 'e');

  // Concatenation: empty result past the limit, operands untouched.
  my_string half(std::string(600000, 'h').c_str());
  my_string sum = half + half;
  EXPECT_EQ(sum.length, 0);
  EXPECT_EQ(half.length, 600000);
  my_string fifth(std::string(500000, 'f').c_str());
  my_string ok = fifth + fifth;
  EXPECT_EQ(ok.length, 1000000);
  my_string tail = fifth + "xyz";
  EXPECT_EQ(tail.length, 500003);
  EXPECT_STREQ(tail.str + 500000, "xyz");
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
  EXPECT_EQ(t.length, 44);

  t = 'q';
  EXPECT_STREQ(t.str, "q");
  EXPECT_EQ(t.length, 1);

  // Sources inside the target's own buffer.
  t = "path/to/file";
  t = t.str + 5;
  EXPECT_STREQ(t.str, "to/file");
  t = t.str[2];
  EXPECT_STREQ(t.str, "/");
  t = "ab";
  t += t;
  EXPECT_STREQ(t.str, "abab");
  t += t.str + 2;
  EXPECT_STREQ(t.str, "ababab");
  t = t;
  EXPECT_STREQ(t.str, "ababab");

  my_string copy(t);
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
  EXPECT_LT(seq.length, seq.size);
  EXPECT_EQ(std::string(seq.str), expected);

  std::ostringstream out;
  out << seq << '|' << copy;
  EXPECT_EQ(out.str(), expected + "|abababc");
}

TEST(MyStringOutput, NullBufferSetsBadState) {
  my_string t;
  char* saved = t.str;
  t.str = nullptr;
  std::ostringstream out;
  out << t;
  EXPECT_TRUE(out.bad());
  EXPECT_EQ(out.str(), "");
  t.str = saved;
}

TEST(MyStringReaders, TokenWordDelimAndQuote) {
  {
    std::istringstream in("  abc\tdef");
    my_string t;
    t.read_token(in);
    EXPECT_STREQ(t.str, "abc");
    EXPECT_EQ(rest_of(in), "def");
  }
  {
    std::istringstream in("\n\n abc");
    my_string t;
    t.read_token(in);
    EXPECT_STREQ(t.str, "abc");
    EXPECT_TRUE(in.eof());
    t.read_token(in);  // already at the end
    EXPECT_EQ(t.length, 0);
  }
  {
    // Windows line ends: the carriage return is not a blank.
    std::istringstream in("abc\r\ndef\r\n");
    my_string t;
    t.read_token(in);
    EXPECT_STREQ(t.str, "abc\r");
    t.read_token(in);
    EXPECT_STREQ(t.str, "def\r");
  }
  {
    std::istringstream in("  word\nnext");
    my_string t;
    in >> t;
    EXPECT_STREQ(t.str, "word");
    EXPECT_EQ(in.peek(), '\n');
    in >> t;  // the newline stays: empty word
    EXPECT_EQ(t.length, 0);
    EXPECT_EQ(in.get(), '\n');
    in >> t;
    EXPECT_STREQ(t.str, "next");
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.fail());  // the last word of the file counts as read
    in >> t;
    EXPECT_TRUE(in.fail());
  }
  {
    std::istringstream in("a\rb c");
    my_string t;
    in >> t;
    EXPECT_STREQ(t.str, "a");
    in >> t;
    EXPECT_STREQ(t.str, "b");
  }
  {
    std::istringstream in("key=value\nnext");
    my_string t;
    t.read_to_delim(in, '=');
    EXPECT_STREQ(t.str, "key");
    t.read_to_delim(in, '=');  // newline ends it too
    EXPECT_STREQ(t.str, "value");
    EXPECT_EQ(rest_of(in), "next");
  }
  {
    std::istringstream in("ab  cd\te\xff" "f");
    my_string t;
    t.read_to_delim(in);
    EXPECT_STREQ(t.str, "ab");
    t.read_to_delim(in);  // no skipping: two blanks give an empty word
    EXPECT_EQ(t.length, 0);
    t.read_to_delim(in);
    EXPECT_STREQ(t.str, "cd");
    t.read_to_delim(in);
    EXPECT_STREQ(t.str, "e");
    t.read_to_delim(in);
    EXPECT_STREQ(t.str, "f");
  }
  {
    std::istringstream in("x \"ab c\" y\nno quote here\nz\"open\nrest");
    my_string t;
    EXPECT_TRUE(t.GetNextQuota(in));
    EXPECT_STREQ(t.str, "ab c");
    my_string u;
    EXPECT_FALSE(u.GetNextQuota(in));  // rest of line 1 holds no quote
    EXPECT_FALSE(u.GetNextQuota(in));  // nor does line 2
    EXPECT_FALSE(u.GetNextQuota(in));  // line 3 never closes its quote
    EXPECT_EQ(rest_of(in), "rest");
  }
  {
    std::istringstream in("\"abc");
    my_string t;
    EXPECT_TRUE(t.GetNextQuota(in));  // the end of the stream closes it
    EXPECT_STREQ(t.str, "abc");
    in.setstate(std::ios::failbit);
    my_string u;
    EXPECT_FALSE(u.GetNextQuota(in));
  }
}

TEST(MyStringReaders, ReadLine) {
  std::istringstream in("first\r\n\nsecond line\nlast");
  my_string t;
  EXPECT_EQ(t.read_line(in), 1);
  EXPECT_STREQ(t.str, "first");
  EXPECT_EQ(t.size, t.length + 1);
  t.read_line(in);
  EXPECT_EQ(t.length, 0);
  t.read_line(in);
  EXPECT_STREQ(t.str, "second line");
  t.read_line(in);
  EXPECT_STREQ(t.str, "last");
  EXPECT_EQ(t.read_line(in), 1);
  EXPECT_EQ(t.length, 0);
  t += 'x';  // a text sized exactly by read_line still grows
  EXPECT_STREQ(t.str, "x");
}

TEST(MyStringReaders, ReadLineLengthLimit) {
  struct Case {
    int chars;
    bool fails;
    int kept;
  };
  const Case cases[] = {
      {1000000, false, 1000000},
      {kLimit - 1, false, kLimit - 1},  // longest line read whole
      {kLimit, true, kLimit - 1},
      {kLimit + 50, true, kLimit - 1},
  };
  for (Case const& c : cases) {
    std::string line(static_cast<std::size_t>(c.chars), 'G');
    line[0] = 'A';
    std::istringstream in(line + "\nnext\n");
    my_string t;
    t.read_line(in);
    EXPECT_EQ(in.fail(), c.fails) << c.chars;
    EXPECT_EQ(t.length, c.kept) << c.chars;
    EXPECT_EQ(t.str[0], 'A');
    if (!c.fails) {
      t.read_line(in);
      EXPECT_STREQ(t.str, "next");
    }
  }
}

TEST(MyStringQueries, SearchFindContains) {
  my_string t = text_of("a/b/c");
  EXPECT_EQ(t.find_last_of('/'), 3);
  EXPECT_EQ(t.find_first_of('/'), 1);
  my_string abc = text_of("abc");
  EXPECT_EQ(abc.find_last_of('/'), 3);
  EXPECT_EQ(abc.find_first_of('/'), -1);
  my_string empty;
  EXPECT_EQ(empty.find_last_of('/'), 0);
  EXPECT_EQ(empty.find_first_of('/'), -1);
  EXPECT_TRUE(empty.is_null());

  my_string hay = text_of("abcabd");
  EXPECT_TRUE(hay.contains("abd"));
  EXPECT_FALSE(hay.contains("abe"));
  EXPECT_FALSE(hay.contains(""));
  EXPECT_FALSE(hay.contains(empty));
  EXPECT_TRUE(hay.contains('d'));
  EXPECT_FALSE(hay.contains('e'));
  EXPECT_FALSE(hay.contains("ABD"));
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
  const Case cases[] = {
      {"remove 2,10", [](my_string& s) { s.remove(2, 10); }, "abcdef", "ab"},
      {"remove 1,2", [](my_string& s) { s.remove(1, 2); }, "abcdef", "adef"},
      {"remove 9,1", [](my_string& s) { s.remove(9, 1); }, "abcdef", "abcdef"},
      {"remove -1,2", [](my_string& s) { s.remove(-1, 2); }, "abcdef", "abcdef"},
      {"remove 2,0", [](my_string& s) { s.remove(2, 0); }, "abcdef", "abcdef"},
      {"remove 1,INT_MAX", [](my_string& s) { s.remove(1, 2147483647); }, "abcdef", "a"},
      {"remove_extension", [](my_string& s) { s.remove_extension(); }, "dir/proj.vxp", "dir/proj"},
      {"remove_extension", [](my_string& s) { s.remove_extension(); }, "a.b.c", "a.b"},
      {"remove_extension", [](my_string& s) { s.remove_extension(); }, "x.c.d.c", "x.c.d"},
      {"remove_extension", [](my_string& s) { s.remove_extension(); }, "name", "name"},
      {"remove_extension", [](my_string& s) { s.remove_extension(); }, "name.", "name"},
      {"remove_extension", [](my_string& s) { s.remove_extension(); }, "dir.v2/proj", "dir.v2/proj"},
      {"remove_extension", [](my_string& s) { s.remove_extension(); }, "c:\\r.1\\p.arp", "c:\\r.1\\p"},
      {"rm_path", [](my_string& s) { s.rm_path(); }, "c:\\dir/sub\\file.txt", "file.txt"},
      {"rm_path", [](my_string& s) { s.rm_path(); }, "file.txt", "file.txt"},
      {"rm_path", [](my_string& s) { s.rm_path(); }, "dir/", ""},
      {"extract_path", [](my_string& s) { s.extract_path(); }, "a/b\\c.txt", "a/b\\"},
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
      {"convert_to_backslash", [](my_string& s) { s.convert_to_backslash(); }, "a/b\\c", "a\\b\\c"},
      {"convert_to_underline", [](my_string& s) { s.convert_to_underline(); }, "c:\\a/b.c", "c__a_b.c"},
      {"convert_dot_to_underline", [](my_string& s) { s.convert_dot_to_underline(); }, "a.b.c", "a_b_c"},
  };
  for (Case const& c : cases) {
    my_string s = text_of(c.in);
    c.op(s);
    EXPECT_STREQ(s.str, c.out) << c.name << " on '" << c.in << "'";
    EXPECT_EQ(s.length, static_cast<int>(std::strlen(c.out))) << c.name;
  }
}

TEST(MyStringEdit, RemovesAndExtractSubStr) {
  my_string s = text_of("one two one");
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
  const Case cases[] = {
      {",,a,b", ',', "a", ",b"},
      {"a", ',', "a", ""},
      {",,,", ',', "", ""},
      {"", ',', "", ""},
      {"  x y", ' ', "x", " y"},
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
    EXPECT_STREQ(t.str, c.in);
  }

  my_string t = text_of("my dir/a b");
  EXPECT_STREQ(t.convert_blank_to_html_blank().str, "my%20dir/a%20b");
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
  const Case cases[] = {
      {"name.ext", '.', 4, "name"},
      {"a.b.c", '.', 3, "a.b"},
      {"name", '.', -1, "name"},
      {"", '.', -1, ""},
      {".", '.', 0, ""},
  };
  for (Case const& c : cases) {
    char buf[32];
    std::strcpy(buf, c.in);
    EXPECT_EQ(my_strtok_right(buf, c.c), c.result) << c.in;
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

}  // namespace
