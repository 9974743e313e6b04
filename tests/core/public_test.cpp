#include "core/public.h"
#include "core/resfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/in_child.h"
#include "../support/test_support.h"

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

namespace {

// A fresh folder per test, removed afterwards.
class PublicFiles : public ::testing::Test {
protected:
    std::string path(const char* name) const { return dir_.file(name); }
    test_support::ScratchDir dir_{"public_files"};
};

}  // namespace

// Every form a number is written in, and texts that are none. A number
// reads as its value: my_atof gives the double nearest to it (the literal on
// the right; infinity past the double range), my_atoi the whole number when
// it is one within the int range.
// Any other text keeps the lenient reading: its digits read right to left, a
// '-' negating the digits to its right, and for my_atof a fraction after '.'
// holding an exponent after a lower-case 'e' or 'd'.
TEST(PublicConversions, EveryFormOfNumber) {
    constexpr bool kNumber = true;
    constexpr bool kOther = false;
    struct Case {
        const char* text;
        bool number;
        double real;  // my_atof
        int whole;    // my_atoi
    } const cases[] = {
        // clang-format off
        // As the settings writer ("%d", "%f", "%e"), the examples and the
        // documents write them.
        {"0", kNumber, 0.0, 0},
        {"100000", kNumber, 100000.0, 100000},
        {"-12", kNumber, -12.0, -12},
        {" 42\r", kNumber, 42.0, 42},
        {"+8", kNumber, 8.0, 8},
        {"0.05", kNumber, 0.05, 5},            // not whole: the lenient digit value
        {"0.050000", kNumber, 0.05, 50000},
        {"0.100000", kNumber, 0.1, 100000},
        {"0.0000001", kNumber, 1e-7, 1},
        {"123.456", kNumber, 123.456, 123456},
        {"-12.5", kNumber, -12.5, -125},
        {"12.7", kNumber, 12.7, 127},
        {"1.000000e-007", kNumber, 1e-7, 1000000000 - 7},
        {"1.234560e+002", kNumber, 123.456, 1234560002},
        {"2.5e-3", kNumber, 2.5e-3, 250 - 3},
        {"2.5d3", kNumber, 2500.0, 2500},
        {"12.5e2", kNumber, 1250.0, 1250},
        {"-0.5", kNumber, -0.5, -5},
        {".5", kNumber, 0.5, 5},
        {"5.", kNumber, 5.0, 5},
        {"1.5 ", kNumber, 1.5, 15},
        {"0.5\n", kNumber, 0.5, 5},
        {"2.0000000001", kNumber, 2.0000000001, -1474836479},  // 20000000001 wraps
        {"0.0e999", kNumber, 0.0, 0},
        {"0.001e310", kNumber, 1e307, 1310},
        {"2.0", kNumber, 2.0, 2},
        // Exponents outside a fraction, written E or D, and counts past
        // nine digits: read as their values.
        {"1e-7", kNumber, 1e-7, 10 - 7},
        {"1e-5", kNumber, 1e-5, 10 - 5},
        {"1.0E-7", kNumber, 1e-7, 100 - 7},
        {"2e-3", kNumber, 2e-3, 20 - 3},
        {"1e3", kNumber, 1000.0, 1000},
        {"1E3", kNumber, 1000.0, 1000},
        {"1e5", kNumber, 100000.0, 100000},
        {"1.5E3", kNumber, 1500.0, 1500},
        {"2.5D-1", kNumber, 0.25, 250 - 1},
        {"-1.5e+2", kNumber, -150.0, -150},
        {"0.05\r", kNumber, 0.05, 5},
        {"4294967297.5", kNumber, 4294967297.5, 15},    // 42949672975 wraps to 15
        {"2147483647", kNumber, 2147483647.0, 2147483647},
        {"-2147483648", kNumber, -2147483648.0, INT_MIN},
        {"2147483648", kNumber, 2147483648.0, INT_MIN},  // past the int range: wraps
        {"4294967297", kNumber, 4294967297.0, 1},
        {"1e-400", kNumber, 0.0, 1000 - 400},           // underflows to 0
        // Past the double range: infinity, never the digit value; past the
        // int range, my_atoi's digit value as for any whole number there.
        {"1e400", kNumber, HUGE_VAL, 1400},
        {"-1e400", kNumber, -HUGE_VAL, -1400},
        {"1e999", kNumber, HUGE_VAL, 1999},
        {"1.0e400", kNumber, HUGE_VAL, 10400},
        {"2.5D309", kNumber, HUGE_VAL, 25309},
        // Not numbers: the lenient reading.
        {"", kOther, 0.0, 0},
        {"  ", kOther, 0.0, 0},
        {"abc", kOther, 0.0, 0},
        {"3 # 1+2", kOther, 312.0, 312},
        {"1.5 2", kOther, 1.52, 152},
        {"1.5\t2", kOther, 1.52, 152},
        {"-", kOther, 0.0, 0},
        {".", kOther, 0.0, 0},
        {"1,000", kOther, 1000.0, 1000},
        {"3-4", kOther, 26.0, 26},             // '-' negates the 4, then 3 x 10 is added
        {"--3.5", kOther, 3.5, 35},           // integer text '-3': the fraction is subtracted
        {"0.-5", kOther, -0.05, -5},          // '-' in the fraction negates F = 5 and is a place
        {"1.-0000000001", kOther, 0.99999999999, 1410065407},  // 10^10 - 1 wraps
        {"1.5e", kOther, 1.5, 15},
        {"1e", kOther, 1.0, 1},
        {"e5", kOther, 5.0, 5},
        {"0x10", kOther, 10.0, 10},
        {"inf", kOther, 0.0, 0},
        {"5 apples", kOther, 5.0, 5},
        // clang-format on
    };
    for (const Case& c : cases) {
        const DecimalText d = read_decimal(c.text);
        EXPECT_EQ(c.number, d.number) << '"' << c.text << '"';
        EXPECT_EQ(c.real, my_atof(c.text)) << '"' << c.text << '"';
        EXPECT_EQ(c.whole, my_atoi(c.text)) << '"' << c.text << '"';
        EXPECT_EQ(c.whole, my_atol(c.text)) << '"' << c.text << '"';
    }
    // The largest double is a number like any; just past it the value is
    // infinite, and said so.
    EXPECT_FALSE(read_decimal("1.7976931348623157e308").overflow);
    EXPECT_EQ(my_atof("1.7976931348623157e308"), DBL_MAX);
    EXPECT_TRUE(read_decimal("1.8e308").overflow);
    EXPECT_TRUE(read_decimal("-1e400").overflow);
    EXPECT_FALSE(read_decimal("1e-400").overflow);
    EXPECT_FALSE(read_decimal("1e400x").overflow);
    // Below the normal doubles (2.2e-308) a number other than 0 is tiny;
    // zeros, however written, are not.
    for (const char* tiny : {"1e-400", "-1e-400", "1e-310", "0.0001e-307"})
        EXPECT_TRUE(read_decimal(tiny).tiny) << tiny;
    for (const char* plain : {"0", "0.000", "-0.0e-999", "2.3e-308", "1e-5"})
        EXPECT_FALSE(read_decimal(plain).tiny) << plain;
    EXPECT_TRUE(std::signbit(my_atof("-0.0")));
    EXPECT_TRUE(read_decimal("").blank);
    EXPECT_TRUE(read_decimal(" \t\r\n").blank);
    EXPECT_FALSE(read_decimal("0").blank);
}

// Whole numbers, whatever their form; the check is on the decimal text, not
// on a rounded double.
TEST(PublicConversions, WholeNumbers) {
    for (const char* text :
         {"0", "-0", "1e3", "1.0", "2.50e1", "1000e-3", "0.0", "-7.000", "1e300"})
        EXPECT_TRUE(read_decimal(text).whole) << text;
    for (const char* text : {"0.5", "12.7", "1e-3", "2147483647.0000000001", "25e-1", "abc"})
        EXPECT_FALSE(read_decimal(text).whole) << text;
}

// Words of data files: decimal notation and nothing else, where strtod
// would also read hexadecimal, infinities and NaN.
TEST(PublicConversions, DecimalWordsOnly) {
    struct Case {
        const char* word;
        bool number, finite, tiny;
        double value;  // checked when finite
    } const cases[] = {
        {"12", true, true, false, 12},
        {"-0.25", true, true, false, -0.25},
        {"+2", true, true, false, 2},
        {".5", true, true, false, 0.5},
        {"5.", true, true, false, 5},
        {"1.5e3", true, true, false, 1500},
        {"2E-2", true, true, false, 2.0 / 100},
        {"0e-999", true, true, false, 0},  // 0 as written, no loss
        {"1e-400", true, true, true, 0},
        {"-1e-310", true, true, true, -1e-310},  // a subnormal
        {"2.2250738585072014e-308", true, true, false, DBL_MIN},
        {"1e400", true, false, false, 0},
        {"0x10", false, false, false, 0},
        {"0X1", false, false, false, 0},
        {"0x1p4", false, false, false, 0},
        {"inf", false, false, false, 0},
        {"-infinity", false, false, false, 0},
        {"nan", false, false, false, 0},
        {"1d3", false, false, false, 0},
        {"1e", false, false, false, 0},
        {"e3", false, false, false, 0},
        {".", false, false, false, 0},
        {"-", false, false, false, 0},
        {"", false, false, false, 0},
        {" 1", false, false, false, 0},
        {"1 ", false, false, false, 0},
        {"1,5", false, false, false, 0},
    };
    for (const Case& c : cases) {
        const std::string w = c.word;
        const DecimalWord d = read_decimal_word(w.data(), w.data() + w.size());
        EXPECT_EQ(d.number, c.number) << c.word;
        EXPECT_EQ(d.finite, c.finite) << c.word;
        EXPECT_EQ(d.tiny, c.tiny) << c.word;
        if (c.finite) {
            EXPECT_EQ(d.value, c.value) << c.word;
        }
    }
}

TEST(PublicConversions, ItoaDecimalOnly) {
    char buf[16];
    EXPECT_EQ(buf, my_itoa(-123, buf, 10));
    EXPECT_STREQ("-123", buf);
    EXPECT_EQ(buf, my_itoa(INT_MIN, buf, 10));
    EXPECT_STREQ("-2147483648", buf);

    std::strcpy(buf, "junk");
    EXPECT_EQ(nullptr, my_itoa(255, buf, 16));
    EXPECT_STREQ("", buf);
}

TEST(PublicConversions, StrrevAndSlashes) {
    char abc[] = "abc";
    my_strrev(abc);
    EXPECT_STREQ("cba", abc);

    char empty[] = "";
    my_strrev(empty);
    EXPECT_STREQ("", empty);

    // 3000 characters are reversed, 3001 are left alone.
    std::string s3000(2999, 'a');
    s3000 += 'z';
    my_strrev(&s3000[0]);
    EXPECT_EQ('z', s3000[0]);
    EXPECT_EQ('a', s3000[2999]);
    std::string s3001(3000, 'a');
    s3001 += 'z';
    my_strrev(&s3001[0]);
    EXPECT_EQ('z', s3001[3000]);

    char path[] = "C:\\dir\\sub/file.txt";
    convert_to_slash(path);
    EXPECT_STREQ("C:/dir/sub/file.txt", path);
}

TEST_F(PublicFiles, CopyAddsOneEmptyLineAndKeepsLongLines) {
    write_file(path("src.txt"), "line one\nline two\n");
    EXPECT_TRUE(MY_CopyFile(path("dst.txt").c_str(), path("src.txt").c_str()));
    EXPECT_EQ("line one\nline two\n\n", read_file(path("dst.txt")));

    // A final line without its newline gets one, plus the extra empty line.
    write_file(path("src2.txt"), "a\r\nb");
    EXPECT_TRUE(
        MY_CopyFile(my_string(path("dst2.txt").c_str()), my_string(path("src2.txt").c_str())));
    EXPECT_EQ("a\r\nb\n\n", read_file(path("dst2.txt")));

    // Sequence lines of a million characters are copied whole.
    const std::string longLine(1000000, 'A');
    write_file(path("long.txt"), "x\n" + longLine + "\ny\n");
    EXPECT_TRUE(MY_CopyFile(path("longcopy.txt").c_str(), path("long.txt").c_str()));
    EXPECT_EQ("x\n" + longLine + "\ny\n\n", read_file(path("longcopy.txt")));
}

TEST_F(PublicFiles, CopyFailures) {
    write_file(path("dst.txt"), "keep me\n");
    EXPECT_FALSE(MY_CopyFile(path("dst.txt").c_str(), path("absent.txt").c_str()));
    EXPECT_EQ("keep me\n", read_file(path("dst.txt")));

    // A destination that cannot be created is a failed copy, not a success.
    write_file(path("src.txt"), "data\n");
    EXPECT_FALSE(MY_CopyFile(path("no/such/dir/dst.txt").c_str(), path("src.txt").c_str()));
}

// Only a regular file that opens is readable: a fifo would make the open
// wait for a writer, so it must be turned down without being opened.
TEST_F(PublicFiles, ReadableRegularFilesOnly) {
    write_file(path("f.txt"), "data");
    fs::create_directory(path("d"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    const struct {
        std::string name;
        bool readable;
    } cases[] = {{path("f.txt"), true},
                 {path("absent.txt"), false},
                 {path("d"), false},
                 {path("fifo"), false}};
    for (const auto& c : cases)
        EXPECT_EQ(is_readable_regular_file(c.name.c_str()), c.readable) << c.name;
    EXPECT_FALSE(is_readable_regular_file(nullptr));
}

// Inputs are opened without ever waiting: a fifo, a device or a folder is
// refused with its reason before anything reads from it, and a regular file
// reads as written. The child's alarm fails a reader that would wait.
TEST_F(PublicFiles, InputFilesOpenOnlyWhenRegular) {
    write_file(path("f.txt"), "data\n");
    fs::create_directory(path("d"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    const struct {
        std::string name;
        int error;
    } cases[] = {{path("f.txt"), 0},     {path("absent.txt"), ENOENT}, {path("d"), EISDIR},
                 {path("fifo"), EINVAL}, {"/dev/zero", EINVAL},        {"", ENOENT}};
    for (const auto& c : cases) {
        EXPECT_EQ(test_support::in_child_within(
                      20,
                      [&] {
                          std::ifstream in;
                          const int error = open_input_file(in, c.name.c_str());
                          std::string line;
                          if (error == 0 && !std::getline(in, line)) return 100;
                          if (error == 0 && line != "data") return 101;
                          if (error != 0 && in.is_open()) return 102;
                          return error == c.error && input_file_error(c.name.c_str()) == c.error
                                     ? 0
                                     : 103;
                      }),
                  0)
            << c.name;
    }
    // MY_CopyFile reads its source the same way.
    EXPECT_EQ(test_support::in_child_within(
                  20, [&] { return MY_CopyFile(path("copy.txt").c_str(), path("fifo").c_str()); }),
              0);
}

TEST_F(PublicFiles, DeleteAndCreateDirectory) {
    write_file(path("f.txt"), "data");
    EXPECT_TRUE(MY_DeleteFile(path("f.txt").c_str()));
    EXPECT_FALSE(fs::exists(path("f.txt")));
    // A missing file is not left behind as an empty one.
    EXPECT_TRUE(MY_DeleteFile(my_string(path("absent.txt").c_str())));
    EXPECT_FALSE(fs::exists(path("absent.txt")));

    EXPECT_TRUE(MY_CreateDirectory(path("res").c_str()));
    EXPECT_TRUE(fs::is_directory(path("res")));
    EXPECT_TRUE(MY_CreateDirectory(my_string(path("res").c_str())));  // exists: still true
    EXPECT_TRUE(MY_CreateDirectory(path("no/parent").c_str()));
    EXPECT_FALSE(fs::exists(path("no")));
}

// Runs on other machines and in other pid namespaces may have our pid: the
// name carries the host too, and once the file is made, its own name.
TEST(PublicRunFile, NameCarriesProcessAndHost) {
    const std::string pid = std::to_string(::getpid()), host = file_host_name();
    EXPECT_EQ("vxl_run_" + pid + "@" + host + ".txt", std::string(getVxlRunString().str));
    EXPECT_EQ("vxl_run_" + pid + "@" + host + ".txt", run_file_name(0));
    EXPECT_EQ("vxl_run_" + pid + "-2@" + host + ".txt", run_file_name(1));
    SIMPLE_VXLRUN_NAME = true;
    EXPECT_STREQ("vxl_run.txt", getVxlRunString().str);
    setVxlRunString("vxl_run_" + pid + "-3@" + host + ".txt");
    EXPECT_EQ("vxl_run_" + pid + "-3@" + host + ".txt", std::string(getVxlRunString().str));
    setVxlRunString("");
    SIMPLE_VXLRUN_NAME = false;
}

TEST(PublicHeaders, SimulatedSamplesHeaderAndSampleBlock) {
    std::ostringstream os;
    write_Morvelon_header(3, DNA, os);
    write_Morvelon_sample_header(1, 20, os);
    os << "data";
    write_Morvelon_sample_footer(os);
    EXPECT_EQ(
        "\n[Profile]\n"
        "\tTitle=\"A series of simulated samples\"\n"
        "\tNbSamples=3\n"
        "\tGenotypicData=1\n"
        "\tGameticPhase=0\n"
        "\tRecessiveData=0\n"
        "\tDataType=DNA\n"
        "\tLocusSeparator=NONE\n"
        "\tMissingData='?'\n"
        "\n[Data]\n"
        "\t[[Samples]]\n\n"
        "\t\tSampleName=\"Sample 1\"\n"
        "\t\tSampleSize=20\n"
        "\t\tSampleData= {\n"
        "data}\n",
        os.str());
}

TEST(PublicHeaders, PhaseFileHeaderAndSampleBlock) {
    std::ostringstream os;
    write_Morvelon_header_gibbs(my_string("phases"), 2, MICROSAT, os);
    write_Morvelon_sample_header_gibbs(my_string("pop A"), 10, os);
    write_Morvelon_sample_footer_gibbs(os);
    EXPECT_EQ(
        "\n[Profile]\n"
        "\tTitle=\"phases\"\n"
        "\tNbSamples=2\n"
        "\tGenotypicData=1\n"
        "\tGameticPhase=1\n"
        "\tRecessiveData=0\n"
        "\tDataType=MICROSAT\n"
        "\tLocusSeparator=TAB\n"
        "\tMissingData='?'\n"
        "\n[Data]\n"
        "\t[[Samples]]\n\n"
        "\t\tSampleName=\"pop A\"\n"
        "\t\tSampleSize=10\n"
        "\t\tSampleData= {\n"
        "\n\t\t}\n",
        os.str());
}

TEST(PublicHeaders, DataTypeLines) {
    struct Case {
        TDataType type;
        const char* lines;
    } const cases[] = {
        {DNA, "\tDataType=DNA\n\tLocusSeparator=NONE\n\tMissingData"},
        {RFLP, "\tDataType=RFLP\n\tLocusSeparator=NONE\n\tMissingData"},
        {MICROSAT, "\tDataType=MICROSAT\n\tLocusSeparator=TAB\n\tMissingData"},
        {STANDARD, "\tDataType=STANDARD\n\tLocusSeparator=TAB\n\tMissingData"},
        {FREQUENCY, "\tDataType=FREQUENCY\n\tLocusSeparator=TAB\n\tMissingData"},
    };
    for (const Case& c : cases) {
        std::ostringstream os;
        write_Morvelon_header(1, c.type, os);
        EXPECT_NE(std::string::npos, os.str().find(c.lines)) << c.lines;
    }
}
