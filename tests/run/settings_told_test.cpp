// Settings that a run did not read as written are told on standard error:
// the program run in a scratch folder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/settings.h"
#include "../support/test_support.h"

namespace {

class SettingsTold : public ::testing::Test {
protected:
    void put(const std::string& name, const std::string& text) const {
        test_support::write_file(dir.file(name), text);
    }
    std::string get(const std::string& name) const {
        return test_support::read_file(dir.file(name));
    }

    // Runs the program in the folder; its console output is kept beside it.
    int run(const std::string& args) {
        const std::string cmd = "cd '" + dir.path() + "' && '" + PELLISTRAD_BINARY + "' " + args +
                                " >'" + console.file("stdout") + "' 2>'" + console.file("stderr") +
                                "'";
        const int rc = std::system(cmd.c_str());
        out = test_support::read_file(console.file("stdout"));
        err = test_support::read_file(console.file("stderr"));
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    test_support::ScratchDir dir{"settings_told"};
    test_support::ScratchDir console{"settings_told_console"};
    std::string out, err;
};

// The settings writer's own file, with the one analysis the cases run.
std::string written_settings(const std::string& folder) {
    settings s;
    s.TaskNumber = 1;
    my_string name((folder + "/written.vxs").c_str());
    s.print_settings(name);
    return test_support::read_file(name.str);
}

const char* const kLine = "pellistrad: settings not read as written in \"vxl_run.vxs\": ";
const char* const kSeeLog = "; see the log \"p.res/Morvelon_log.txt\"\n";

// One line on standard error names every key not read as written and the
// log; the run still writes its line and exits 0. Settings read as written
// raise no line.
TEST_F(SettingsTold, KeysNotReadAsWrittenAreNamedOnStandardError) {
    struct Case {
        const char* what;
        std::string settings;
        std::string keys;    // as the line names them; empty: no line
        const char* logged;  // what the log says of the first key
    } const cases[] = {
        {"misspelt key", "TaskNumber=1\nTransitonWeight=1\n", "TransitonWeight",
         "\tTransitonWeight (line 2) is a key that no analysis reads; the nearest key is "
         "TransitionWeight\n"},
        {"negative count", "TaskNumber=1\nNumPermutationsAMOVA=-1\n", "NumPermutationsAMOVA",
         "\tNumPermutationsAMOVA=\"-1\" is a negative count; refused"},
        {"comma decimal", "TaskNumber=1\nAllowedLevelOfMissingData=0,05\n",
         "AllowedLevelOfMissingData",
         "\tAllowedLevelOfMissingData=\"0,05\" is not a number; the value used is 5\n"},
        {"count that is not whole", "TaskNumber=1\nNumPermutationsAMOVA=1e-7\n",
         "NumPermutationsAMOVA", "\tNumPermutationsAMOVA=\"1e-7\" is not a whole number; refused"},
        {"real past the double range", "TaskNumber=1\nGammaAValue=1e999\n", "GammaAValue",
         "\tGammaAValue=\"1e999\" is beyond the real numbers a setting holds"},
        {"three at once",
         "TaskNumber=1\nNumPermutationsAMOVA=-1\nAllowedLevelOfMissingData=0,05\n"
         "TransitonWeight=1\n",
         "TransitonWeight, AllowedLevelOfMissingData, NumPermutationsAMOVA",
         "\tTransitonWeight (line 4) is a key that no analysis reads"},
        {"clean, by hand", "TaskNumber=1\nTransitionWeight=1.0\nNumPermutationsAMOVA=1e3\n", "",
         nullptr},
        {"clean, as the writer writes it", written_settings(console.path()), "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("vxl_run.vxs", c.settings);
        put("ssdefs.txt", "POP_LEVEL MEAN_K\n");
        put("p.vxp", test_support::minimal_project());
        ASSERT_EQ(run("p.vxp out.txt 0 1"), 0) << err;
        EXPECT_EQ(get("out.txt"), "mean_K\t\n2\t\n");
        EXPECT_EQ(out, "");
        if (c.keys.empty()) {
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_EQ(err, kLine + c.keys + kSeeLog);
        EXPECT_NE(get("p.res/Morvelon_log.txt").find(c.logged), std::string::npos)
            << get("p.res/Morvelon_log.txt");
    }
}

// With run_silent and the table on standard output, standard output holds
// the table's lines alone; the line goes to standard error with the notice.
TEST_F(SettingsTold, StandardOutputKeepsTheTableAlone) {
    put("vxl_run.vxs", "TaskNumber=1\nTransitonWeight=1\n");
    put("ssdefs.txt", "POP_LEVEL MEAN_K\n");
    put("p.vxp", test_support::minimal_project());
    ASSERT_EQ(run("p.vxp /dev/stdout 1 1 run_silent"), 0) << err;
    EXPECT_EQ(out, "mean_K\t\n2\t\n");
    EXPECT_EQ(err, std::string("Running pellistrad in silent mode ...\n") + kLine +
                       "TransitonWeight" + kSeeLog);
}

}  // namespace
