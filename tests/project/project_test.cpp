#include "project/project.h"

#include <gtest/gtest.h>

#include <string>

#include "../support/test_support.h"
#include "core/sumstat.h"

namespace {

TEST(Project, ResultNamesFollowTheProjectPath) {
    Project p;
    settings::input_file = "dir.v/run1.vxp";
    p.build_res_bac_names();
    EXPECT_STREQ(p.settings.ResultsFile.str, "dir.v/run1.htm");
    EXPECT_STREQ(p.settings.BackupFile.str, "dir.v/run1.bac");
    EXPECT_STREQ(p.settings.ProjectDir.str, "dir.v/");
}

TEST(Project, RunNeedsTheReadyFlag) {
    Project p;
    SumStat.computeSumStats = true;
    SumStat.popLevel = true;
    SumStat.MEAN_K = true;
    EXPECT_EQ(p.run(), 0);
    EXPECT_EQ(SumStat.statsLine.length, 0);
}

// The settings file is read again after the group pass; the run file's
// values must still win afterwards.
TEST(Project, GroupPassRestoresSettingsAndRunFileValues) {
    test_support::ScratchDir scratch("project_settings");
    const std::string file = scratch.file("settings.vxs");
    test_support::write_file(file, "TaskNumber=3\nKeepNullDistrib=1\n");
    Project p;
    p.settings.SettingsFile = file.c_str();
    p.settings.TaskNumber = 99;
    p.set_run_overrides(true, 0, true, 0);
    p.ready = 1;
    SumStat.computeSumStats = true;
    SumStat.groupLevel = SumStat.popLevel = true;
    SumStat.MEAN_K = true;
    settings::num_proj_done = 0;
    EXPECT_NE(p.run(), 0);
    EXPECT_EQ(p.settings.TaskNumber, 3);
    EXPECT_EQ(p.settings.KeepNullDistrib, 0);
    EXPECT_STREQ(SumStat.headerLine.str, "gr_mean_K\tmean_K\t\n");
    EXPECT_STREQ(SumStat.statsLine.str, "NA\tNA\t\n");

    // Later projects of the run add values only.
    settings::num_proj_done = 1;
    EXPECT_NE(p.run(), 0);
    EXPECT_STREQ(SumStat.headerLine.str, "gr_mean_K\tmean_K\t\n");
    EXPECT_STREQ(SumStat.statsLine.str, "NA\tNA\t\nNA\tNA\t\n");
}

}  // namespace
