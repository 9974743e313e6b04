/*
 * Checks the global state behind a run: switches read from glbstreams.txt, the stream that holds
 * back unfinished lines, and the name tables. The fixture gives each of its tests a scratch
 * folder. The switches are global ints, so a value set by one case is still there when the next
 * one calls read_global_flags, which has to clear it.
 */
#include "run/glbobj.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

class GlbObj : public ::testing::Test {
protected:
    // The process id and test name keep concurrent runs apart; the trailing slash matters because
    // file names are appended directly to dir.
    void SetUp() override {
        dir = ::testing::TempDir() + "glbobj_" + std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::filesystem::create_directories(dir);
    }
    // Streams are closed first, so that none still holds a file in the folder being removed.
    void TearDown() override {
        close_all_global_streams();
        std::filesystem::remove_all(dir);
    }
    void writeSwitches(const std::string& text) { std::ofstream(dir + "glbstreams.txt") << text; }
    static std::string read(const std::string& p) {
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string dir;
};

TEST_F(GlbObj, SwitchFileLinesSetTheirKeywords) {
    std::string lines200;
    for (int i = 0; i < 199; ++i) lines200 += "nothing here\n";
    // A null on or off means that side is not checked.
    struct Case {
        const char* what;
        std::string text;
        int* on;
        int* off;
    };
    const Case cases[] = {
        {"first line ignored", "_THETA_\n", nullptr, &_THETA_},
        {"anywhere on a line, any case, after #", "title\n# _tajima_ and _Fu_FS_\n", &_TAJIMA_, &_THETA_},
        {"second keyword of the same line", "title\n# _tajima_ and _Fu_FS_\n", &_FU_FS_, &_MISMATCH_},
        {"201st line is read", "title\n" + lines200 + "_AMOVA_RES_\n", &_AMOVA_RES_, nullptr},
        {"202nd line is not", "title\n" + lines200 + "x\n_AMOVA_RES_\n", nullptr, &_AMOVA_RES_},
    };
    for (const Case& c : cases) {
        writeSwitches(c.text);
        read_global_flags(dir.c_str());
        if (c.on) {
            EXPECT_EQ(*c.on, 1) << c.what;
        }
        if (c.off) {
            EXPECT_EQ(*c.off, 0) << c.what;
        }
    }
    // Without a switch file the call must still leave the switches at 0.
    std::filesystem::remove(dir + "glbstreams.txt");
    read_global_flags(dir.c_str());
    EXPECT_EQ(_TAJIMA_, 0);
}

// Lines reach the file whole: a piece without its line break waits, even
// through a flush, until the line is complete.
TEST_F(GlbObj, BatchStreamWritesOnlyCompleteLines) {
    const std::string p = dir + "x.sum";
    TBatchStream s(p.c_str(), true);
    ASSERT_TRUE(s.is_open());
    s << "a\t" << 12 << std::flush;
    EXPECT_EQ(read(p), "");
    s << "\tb" << std::endl << "c";
    EXPECT_EQ(read(p), "a\t12\tb\n");
    // Closing writes out the pending "c" although its line never ended.
    s.close();
    EXPECT_EQ(read(p), "a\t12\tb\nc");

    TBatchStream bad((dir + "no/such/dir/x.sum").c_str(), true);
    EXPECT_FALSE(bad.is_open());
    bad << "lost\n";
    EXPECT_TRUE(bad.fail());
}

TEST(GlbObjNames, DistanceNamesAreFilled) {
    read_global_flags("/nonexistent-dir/");  // no batch file may be opened
    initialize_morvelon_global_objects();
    EXPECT_STREQ(DistanceNames[0], "Pairwise difference");
    EXPECT_STREQ(DistanceNames[6], "Tamura and Nei");
    EXPECT_STREQ(DistanceNames[8], "Sum of squared size difference (RST)");
    EXPECT_STREQ(DistanceNames[9], "");
    EXPECT_STREQ(UsedHaplListDefault.str, "NONE");
    EXPECT_STREQ(RecessiveAlleleDefault.str, "null");
}

}  // namespace
