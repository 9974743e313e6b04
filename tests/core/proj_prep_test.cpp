#include "core/proj_prep.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "../support/test_support.h"

namespace fs = std::filesystem;

namespace {

class Cleaner : public ::testing::Test {
protected:
    void write(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(dir + path).parent_path());
        test_support::write_file(dir + path, text);
    }
    std::string read(const std::string& path) { return test_support::read_file(dir + path); }
    test_support::ScratchDir scratch{"cleaner"};
    const std::string dir = scratch.path() + "/";
};

TEST_F(Cleaner, NormalisesOneLine) {
    struct Case {
        char separator;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {0, "  Title = \"two  words\"\t# comment", " Title = \"two words\""},
        {';', "1;2;;3", "1 2 3"},
        {';', "LocusSeparator=;", "LocusSeparator=WHITESPACE"},
        {0, "LocusSeparator=;", "LocusSeparator=;"},
        {';', "LocusSeparator=NONE", "LocusSeparator=NONE"},
        // EXTERN names no separator: the reader refuses the line as written.
        {';', "LocusSeparator=EXTERN\"n.txt\"", "LocusSeparator=EXTERN\"n.txt\""},
        {';', "LocusSeparator= EXTERN", "LocusSeparator= EXTERN"},
        {'#', "a#b # c", "a b c"},
        {0, "# only a comment", ""},
        {0, "Title=\"a #1\"", "Title=\"a"},  // quotes do not protect a "#"
        {0, "\tdata\r", " data"},
        // Long data lines are normalised like short ones.
        {';', std::string(6000, 'A') + ";\t;" + std::string(6000, 'C') + "#x",
         std::string(6000, 'A') + " " + std::string(6000, 'C')},
    };
    for (const Case& c : cases) {
        cleaner cl;
        cl.separator = c.separator;
        cl.currLine = c.in;
        cl.clean_curr_line();
        cl.line_locus_sep();
        EXPECT_EQ(cl.currLine, c.out) << c.in.substr(0, 40);
    }
}

// The normalisation character by character, as the cleaner once did it.
std::string plain_clean(const std::string& line, char separator) {
    std::string out;
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == '\r' || (separator != 0 && c == separator)) {
            if (out.empty() || out.back() != ' ') out += ' ';
            continue;
        }
        if (c == '#') break;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

TEST_F(Cleaner, NormalisesAsTheCharacterByCharacterWalk) {
    // Lines of runs and every special character, in every position.
    // Long letter runs (taken eight at a time) broken by the characters
    // next to the letters' bounds and bytes past 127.
    const char kChars[] = "ACGT ;\t\r#,x\n@[Za\x80\xC3";
    const int kinds = static_cast<int>(sizeof kChars) - 1;
    unsigned state = 17;
    for (char separator : {'\0', ';', '#', ' ', ',', 'G'}) {
        for (int round = 0; round < 300; ++round) {
            std::string line;
            state = state * 1103515245u + 12345u;
            const int n = static_cast<int>((state >> 16) % 80);
            for (int i = 0; i < n; ++i) {
                state = state * 1103515245u + 12345u;
                const unsigned r = (state >> 16) % 64;
                line += r < static_cast<unsigned>(kinds) ? kChars[r] : "ACGT"[r % 4];
            }
            cleaner cl;
            cl.separator = separator;
            cl.currLine = line;
            cl.clean_curr_line();
            EXPECT_EQ(cl.currLine, plain_clean(line, separator)) << "separator " << int(separator);
        }
    }
}

TEST_F(Cleaner, CopiesProjectAndExternFilesThenRemovesThem) {
    write("data/p.vxp",
          "[Profile]\r\n"
          "  Title=\"x\"  # note\n"
          "# a comment line\n"
          "\n"
          "  LocusSeparator=;\n"
          "[Data]\n"
          "  HaplList = EXTERN \"hapl.txt\"\n"
          "  1;2;;3\n");
    write("data/hapl.txt", "# list\nh1\t1;2\n");
    const std::string proj = dir + "data/p.vxp";

    cleaner cl;
    EXPECT_EQ(cl.execute(';', proj.c_str()), 1);
    ASSERT_NE(cl.get_clean_proj(), nullptr);
    EXPECT_EQ(std::string(cl.get_clean_proj()), dir + "data/p.res/p.vxp");
    EXPECT_EQ(std::string(cl.get_proj_dir()), dir + "data/p.res/");
    EXPECT_EQ(read("data/p.res/p.vxp"),
              "[Profile]\n Title=\"x\"\n\n\nLocusSeparator=WHITESPACE\n[Data]\n"
              " HaplList = EXTERN \"extern1_hapl.txt\"\n 1 2 3\n\n");
    // Comment lines stay as empty lines in an external file, and the final
    // read adds one more.
    EXPECT_EQ(read("data/p.res/extern1_hapl.txt"), "\nh1 1 2\n\n");

    EXPECT_EQ(cl.rm_clean_files(), 2);
    EXPECT_FALSE(fs::exists(dir + "data/p.res/p.vxp"));
    EXPECT_FALSE(fs::exists(dir + "data/p.res/extern1_hapl.txt"));
    EXPECT_TRUE(fs::is_directory(dir + "data/p.res"));
    EXPECT_EQ(read("data/hapl.txt"), "# list\nh1\t1;2\n");
}

// A CR inside a line ends a line, but the copy keeps one line per line of
// the file, so that the readers' line numbers are the editor's: a line
// whose parts, cleaned, hold one text is that text (told when a comment
// stood on the other side of the CR); one whose parts hold two is noted to
// be refused. In the project and in an external file alike.
TEST_F(Cleaner, CrInsideALineKeepsTheLineNumbers) {
    struct Case {
        const char* what;
        std::string line;  // line 2 of the file
        const char* copied;
        long told, refused;  // crToldLine, crLine
    } const cases[] = {
        {"a key after a comment", "# c\r  NbSamples=2", " NbSamples=2", 2, 0},
        {"a comment after a key", "NbSamples=2 \r# c", "NbSamples=2", 2, 0},
        {"CR CR LF", "NbSamples=2\r\r", "NbSamples=2", 0, 0},
        {"blanks before it", " \tNbSamples=2", " NbSamples=2", 0, 0},
        {"two keys", "NbSamples=2\rDataType=DNA", "NbSamples=2", 0, 2},
        {"two data rows", "h1 1 A\rh2 1 C", "h1 1 A", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool external : {false, true}) {
            const std::string text = "a\n" + c.line + "\nz\n";
            write("p.vxp", external ? "HaplList = EXTERN \"e.txt\"\n" : text);
            write("e.txt", text);
            const std::string proj = dir + "p.vxp";
            cleaner cl;
            cl.execute(0, proj.c_str());
            const std::string copy = external ? "p.res/extern1_e.txt" : "p.res/p.vxp";
            EXPECT_EQ(read(copy), "a\n" + std::string(c.copied) + "\nz\n\n") << copy;
            EXPECT_EQ(cl.crToldLine, c.told);
            EXPECT_EQ(cl.crLine, c.refused);
            EXPECT_EQ(cl.crLine != 0 ? cl.crLineEntry : cl.crToldEntry,
                      c.told || c.refused ? external : 0);
        }
    }
}

// A file the project names many times is cleaned once: the same name
// shares one copy, another name of the same file gets a hard link to it;
// another file with the same text has a copy of its own. Every reference
// reads the cleaned text, and removing the copies leaves the folder empty.
TEST_F(Cleaner, FileNamedManyTimesIsCopiedOnce) {
    write("data/p.vxp",
          "SampleData = EXTERN \"h.txt\"\nSampleData = EXTERN \"h.txt\"\n"
          "SampleData = EXTERN \"./h.txt\"\nSampleData = EXTERN \"g.txt\"\n"
          "HaplList = EXTERN \"h.txt\"\n");
    write("data/h.txt", "h1\t1\n");
    write("data/g.txt", "h1\t1\n");
    const std::string proj = dir + "data/p.vxp";
    cleaner cl;
    cl.execute(0, proj.c_str());
    EXPECT_EQ(read("data/p.res/p.vxp"),
              "SampleData = EXTERN \"extern1_h.txt\"\nSampleData = EXTERN \"extern1_h.txt\"\n"
              "SampleData = EXTERN \"extern3_h.txt\"\nSampleData = EXTERN \"extern4_g.txt\"\n"
              "HaplList = EXTERN \"extern1_h.txt\"\n\n");
    const auto inode = [this](const char* name) {
        struct stat st;
        EXPECT_EQ(::stat((dir + "data/p.res/" + name).c_str(), &st), 0) << name;
        return st.st_ino;
    };
    for (const char* copy : {"extern1_h.txt", "extern3_h.txt", "extern4_g.txt"})
        EXPECT_EQ(read(std::string("data/p.res/") + copy), "h1 1\n\n") << copy;
    EXPECT_EQ(inode("extern3_h.txt"), inode("extern1_h.txt"));
    EXPECT_NE(inode("extern4_g.txt"), inode("extern1_h.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "data/p.res"), fs::directory_iterator()),
              4);
    EXPECT_EQ(cl.rm_clean_files(), 6);
    EXPECT_TRUE(fs::is_empty(dir + "data/p.res"));
    EXPECT_EQ(read("data/h.txt"), "h1\t1\n");
}

// Removing the copies never truncates a file through a link put at a
// copy's name while the run read it.
TEST_F(Cleaner, RemovingCopiesNeverReachesThroughALink) {
    write("p.vxp", "[Profile]\n  HaplList = EXTERN \"hapl.txt\"\n");
    write("hapl.txt", "h1\n");
    write("victim.txt", "victim\n");
    const std::string proj = dir + "p.vxp";
    cleaner cl;
    cl.execute(0, proj.c_str());
    for (const char* copy : {"p.res/p.vxp", "p.res/extern1_hapl.txt"}) {
        ASSERT_TRUE(fs::remove(dir + copy)) << copy;
        fs::create_symlink(dir + "victim.txt", dir + copy);
    }
    EXPECT_EQ(cl.rm_clean_files(), 2);
    EXPECT_EQ(read("victim.txt"), "victim\n");
    EXPECT_TRUE(fs::is_empty(dir + "p.res"));
}

// A run cut short by an exception never reaches rm_clean_files: the copies
// go with the cleaner.
TEST_F(Cleaner, CopiesGoWithTheCleaner) {
    write("p.vxp", "[Profile]\n  HaplList = EXTERN \"hapl.txt\"\n");
    write("hapl.txt", "h1\n");
    const std::string proj = dir + "p.vxp";
    {
        cleaner cl;
        cl.execute(0, proj.c_str());
        ASSERT_FALSE(fs::is_empty(dir + "p.res"));
    }
    EXPECT_TRUE(fs::is_empty(dir + "p.res"));
}

// Only a value that opens with EXTERN names a file, as the readers decide:
// a quoted "EXTERN" or the word among a block's items names none, and only
// the keys whose block may stand in a file read one. Every other key
// refuses EXTERN, and its line must reach the reader as the user wrote it.
TEST_F(Cleaner, OnlyAValueOpeningWithExternNamesAFile) {
    const std::string lines =
        "HaplList= \"EXTERN\" \"h.txt\"\n"
        "SampleData={ h1 2 EXTERN \"h.txt\"\n"
        "NbSamples= EXTERN \"h.txt\"\n"
        "DataType=EXTERN\"h.txt\"\n"
        "SampleSize=EXTERN 'h.txt'\n"
        "LocusSeparator= EXTERN \"h.txt\"\n"
        "Group= EXTERN \"h.txt\"\n"
        "YMatrixLabels= EXTERN \"h.txt\"\n"
        "UsedYMatrixLabels= EXTERN \"h.txt\"\n"
        "StructureName= EXTERN \"h.txt\"\n"
        "Title= EXTERN \"h.txt\"\n"
        "UsedHaplList= EXTERN \"h.txt\"\n"
        "Matrix Data= EXTERN \"h.txt\"\n";
    write("p.vxp", lines + "MatrixData= EXTERN \"h.txt\"\n");
    write("h.txt", "h1\n");
    const std::string proj = dir + "p.vxp";
    EXPECT_EQ(cleaner::external_sources(proj.c_str(), 0), std::vector<std::string>{dir + "h.txt"});
    cleaner cl;
    cl.execute(0, proj.c_str());
    EXPECT_EQ(read("p.res/p.vxp"), lines + "MatrixData= EXTERN \"extern1_h.txt\"\n\n");
}

TEST_F(Cleaner, ExternNamesNeverReachOutsideTheResultFolder) {
    const std::string parent = "[Profile]\nTitle=\"parent\"\n";
    write("data/p.vxp", parent);
    write("data/sub/p.vxp",
          "SampleData = EXTERN \"../p.vxp\"\n"
          "MatrixData = EXTERN \"" +
              dir +
              "data/p.vxp\"\n"
              "HaplList = EXTERN \"missing.txt\"\n"
              "SampleName = \"EXTERNAL\"\n");
    // A file already in the result folder under the name the missing one
    // would get: not ours, so never removed.
    write("data/sub/p.res/extern3_missing.txt", "keep me");
    const std::string proj = dir + "data/sub/p.vxp";

    cleaner cl;
    cl.execute(0, proj.c_str());
    EXPECT_EQ(read("data/sub/p.res/p.vxp"),
              "SampleData = EXTERN \"extern1_p.vxp\"\n"
              "MatrixData = EXTERN \"extern2_p.vxp\"\n"
              "HaplList = EXTERN \"extern3_missing.txt\"\n"
              "SampleName = \"EXTERNAL\"\n\n");
    EXPECT_EQ(read("data/sub/p.res/extern1_p.vxp"), "[Profile]\nTitle=\"parent\"\n\n");
    EXPECT_EQ(read("data/sub/p.res/extern2_p.vxp"), "[Profile]\nTitle=\"parent\"\n\n");
    EXPECT_EQ(read("data/p.vxp"), parent);

    cl.rm_clean_files();
    EXPECT_EQ(read("data/p.vxp"), parent);
    EXPECT_EQ(read("data/sub/p.vxp").substr(0, 10), "SampleData");
    EXPECT_EQ(read("data/sub/p.res/extern3_missing.txt"), "keep me");
    EXPECT_FALSE(fs::exists(dir + "data/sub/p.res/extern1_p.vxp"));
    EXPECT_FALSE(fs::exists(dir + "data/sub/p.res/extern2_p.vxp"));
}

TEST_F(Cleaner, NeverWritesOverItsSource) {
    // The result folder is the project's own folder under another name: the
    // copy would truncate the project itself.
    write("data/p.vxp", "Title=\"x\"\t\n");
    fs::create_directory_symlink(dir + "data", dir + "data/p.res");
    cleaner cl;
    cl.execute(0, (dir + "data/p.vxp").c_str());
    EXPECT_EQ(cl.get_clean_proj(), nullptr);
    EXPECT_EQ(read("data/p.vxp"), "Title=\"x\"\t\n");
    cl.rm_clean_files();
    EXPECT_EQ(read("data/p.vxp"), "Title=\"x\"\t\n");
}

TEST_F(Cleaner, ProjectIsCutAfterFiveMillionLines) {
    const long kept = 5000000;
    {
        std::ofstream out(dir + "big.vxp", std::ios::binary);
        std::string block;
        for (int i = 0; i < 1000; ++i) block += "a\n";
        for (long i = 0; i < kept / 1000; ++i) out << block;
        out << "b\n";
    }
    cleaner cl;
    cl.execute(0, (dir + "big.vxp").c_str());
    std::string text = read("big.res/big.vxp");
    // Every kept line, then the closing line break; the last line is lost.
    EXPECT_EQ(text.size(), static_cast<size_t>(2 * kept + 1));
    EXPECT_EQ(text.find('b'), std::string::npos);
    cl.rm_clean_files();
}

// The files a project names after EXTERN, as the cleaner reads the lines:
// comments cut, blank runs joined, the name quoted after the word, beside
// the project unless absolute; nothing written.
TEST_F(Cleaner, ExternalSourcesAreTheFilesTheProjectNames) {
    write("data/p.vxp",
          "HaplList=EXTERN \"list.txt\"\n"
          "MatrixData = EXTERN\t  \"sub/m.txt\"  # a note\n"
          "SampleData=EXTERN \"" +
              dir +
              "abs.txt\"\n"
              "# SampleData=EXTERN \"commented.txt\"\n"
              "SampleData=extern \"lower.txt\"\n"
              "SampleData=EXTERN unquoted.txt\n"
              "\"before.txt\" EXTERN\n"
              "DistMatMantel=EXTERN \"two  blanks;x.txt\"\r\n"
              "DistMatMantel= EXTERN 'km.txt'\n"
              "SampleData=EXTERN \"it's.txt\"\n"
              "SampleData=EXTERN \"list.txt\"");
    const std::string d = dir + "data/";
    // Single quotes enclose a name where the value holds no double quote.
    const std::vector<std::string> plain = {
        d + "list.txt", d + "sub/m.txt", dir + "abs.txt", d + "two blanks;x.txt",
        d + "km.txt",   d + "it's.txt",  d + "list.txt"};
    EXPECT_EQ(cleaner::external_sources((d + "p.vxp").c_str(), 0), plain);
    // With ";" as the locus separator, the cleaner reads it as a blank.
    std::vector<std::string> separated = plain;
    separated[3] = d + "two blanks x.txt";
    EXPECT_EQ(cleaner::external_sources((d + "p.vxp").c_str(), ';'), separated);
    EXPECT_FALSE(fs::exists(d + "p.res"));
    EXPECT_TRUE(cleaner::external_sources((d + "absent.vxp").c_str(), 0).empty());
    EXPECT_TRUE(cleaner::external_sources(d.c_str(), 0).empty());
}

TEST_F(Cleaner, ProjectWithoutFolderAndMissingProject) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    std::ofstream("p.vxp") << "HaplList = EXTERN \"hapl.txt\"\n";
    std::ofstream("hapl.txt") << "h1 1\n";
    {
        cleaner cl;
        cl.execute(0, "p.vxp");
        EXPECT_STREQ(cl.get_clean_proj(), "p.res/p.vxp");
        EXPECT_EQ(read("p.res/extern1_hapl.txt"), "h1 1\n\n");
        cl.rm_clean_files();
    }
    {
        cleaner cl;
        cl.execute(0, "absent.vxp");
        EXPECT_EQ(cl.get_clean_proj(), nullptr);
        EXPECT_EQ(cl.rm_clean_files(), 0);
        EXPECT_FALSE(fs::exists("absent.res"));
    }
    ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
