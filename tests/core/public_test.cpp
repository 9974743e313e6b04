#include "core/public.h"
#include "core/resfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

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

TEST(PublicConversions, AtoiReadsDigitsRightToLeft) {
    struct Case {
        const char* text;
        int expected;
    } const cases[] = {
        {"", 0},         {"-12", -12}, {" 42\r", 42},
        {"12.7", 127},                 // the full stop is passed over
        {"1e5", 15},                   // so is the letter
        {"-7", -7},      {"3-4", 26},  // '-' negates the 4, then 3 x 10 is added
        {"1,000", 1000}, {"+8", 8},    {"4294967297", 1},  // 2^32 + 1 wraps to 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, my_atoi(c.text)) << '"' << c.text << '"';
        EXPECT_EQ(c.expected, my_atol(c.text)) << '"' << c.text << '"';
    }
}

// The value of I, F, n and E is rounded once, so each text gives exactly the
// double nearest to its decimal value (the literal on the right).
TEST(PublicConversions, AtofIntegerFractionAndExponent) {
    struct Case {
        const char* text;
        double expected;
    } const cases[] = {
        // clang-format off
        {"", 0.0},
        {"0.05", 0.05},
        {"0.050000", 0.05},     // as the settings writer writes 0.05
        {"0.1", 0.1},
        {"0.5", 0.5},
        {"0.100000", 0.1},
        {"123.456", 123.456},
        {"-12.5", -12.5},
        {"1.000000e-007", 1e-7},
        {"2.5e-3", 2.5e-3},
        {"1.234560e+002", 123.456},
        {"2.5d3", 2500.0},
        {"12.5e2", 1250.0},
        {"1e-5", 5.0},          // no full stop: the digit value of the whole text
        {"1.5E3", 1.053},       // upper-case E is no exponent: fraction '5E3' = 53 over 3 places
        {"0.00001", 1e-5},
        {"1.5 ", 1.5},          // blanks are not places
        {"1.5 2", 1.52},
        {"-0.5", -0.5},
        {"-", 0.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"--3.5", 3.5},         // integer text '-3' is negative: the fraction is subtracted
        {"0.05\r", 0.005},      // a carriage return counts as a place: '05\r' is 5 over 3 places
        {"0.5\n", 0.5},         // a newline is a blank, no place
        {"1.5\t2", 1.52},
        {"7", 7.0},
        {"4294967297.5", 1.5},  // the integer part wraps: 2^32 + 1 reads as 1
        {"0.-5", -0.05},        // '-' in the fraction negates F = 5 and is a place
        {"2.0000000001", 2.0000000001},      // ten places
        {"1.-0000000001", 0.99999999999},    // 1 - 1 x 10^-11
        {"0.0e999", 0.0},                    // zero at any scale
        {"0.001e310", 1e307},                // 10^E alone would overflow
        // clang-format on
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, my_atof(c.text)) << '"' << c.text << '"';
    EXPECT_TRUE(std::signbit(my_atof("-0.0")));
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
