// The fitter without a sample, the global results file of the spatial
// fitter, and the rate-heterogeneity members of the fitter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/settings.h"
#include "demography/mismatchfit.h"
#include "../support/test_support.h"

namespace {

const std::string kHeader =
    "Data file\tTau\tC.I. Tau\tTheta1\tC.I. Theta1\tTheta0\tC.I. Theta0\tP-value\tSignif. "
    "5%\tTau (R-H)\tTheta1 (R-H)\tTheta0 (R-H)\n";

}  // namespace

TEST(GlobalResultsFile, SpatialFitterLeavesItWithItsHeaderOnce) {
    test_support::ScratchDir dir("globres");
    ASSERT_TRUE(dir.enter());
    settings s;
    { mismatchSpatialExpansion first(MismatchObservation(), &s); }
    EXPECT_EQ(test_support::read_file("glob_res.xl"), kHeader);
    { mismatchSpatialExpansion second(MismatchObservation(), &s); }
    EXPECT_EQ(test_support::read_file("glob_res.xl"), kHeader);
    // A file that exists is left as it is.
    test_support::write_file("glob_res.xl", "earlier rows\n");
    { mismatchSpatialExpansion third(MismatchObservation(), &s); }
    EXPECT_EQ(test_support::read_file("glob_res.xl"), "earlier rows\n");
    // The sudden-expansion fitter of a sample writes no such file.
    std::remove("glob_res.xl");
    { ann_missmatch sudden(MismatchObservation(), &s); }
    EXPECT_FALSE(std::filesystem::exists("glob_res.xl"));
}

TEST(GlobalResultsFile, NotWrittenThroughAPlantedLink) {
    test_support::ScratchDir dir("globres_link");
    ASSERT_TRUE(dir.enter());
    test_support::write_file("target.txt", "kept");
    ASSERT_EQ(symlink("target.txt", "glob_res.xl"), 0);
    { ann_missmatch plain; }
    settings s;
    { mismatchSpatialExpansion fit(MismatchObservation(), &s); }
    EXPECT_EQ(test_support::read_file("target.txt"), "kept");
}

TEST(GlobalResultsFile, FitterWithoutSampleOpensItForAppending) {
    test_support::ScratchDir dir("globres_plain");
    ASSERT_TRUE(dir.enter());
    {
        ann_missmatch plain;
        EXPECT_EQ(plain.run_settings, nullptr);
        ASSERT_NE(plain.progress, nullptr);
        EXPECT_TRUE(plain.progress->good());
        EXPECT_EQ(plain.max_classes, 500);
        EXPECT_EQ(plain.failed, 0);
    }
    { ann_missmatch again; }
    EXPECT_EQ(test_support::read_file("glob_res.xl"), kHeader);
}
