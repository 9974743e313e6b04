// A scope's changes to the settings are given back on every way out, each
// field to the value it had before the scope's first change to it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/settings_scope.h"
#include "core/tasks.h"

namespace {

TEST(SettingsScope, GivesBackEveryFieldOnReturnAndOnException) {
    settings s;
    s.TaskNumber = kTaskAmova | kTaskPairwiseFst;
    s.GammaAValueAMOVA = 0.5;
    s.DetectingSelectedLoci = false;

    {
        SettingsScope scope(s);
        scope.set(&settings::TaskNumber, kTaskAmova);
        scope.set(&settings::TaskNumber, kTaskDistances);  // set twice
        scope.set(&settings::GammaAValueAMOVA, 2.0);
        scope.set(&settings::DetectingSelectedLoci, true);
        EXPECT_EQ(s.TaskNumber, kTaskDistances);
        EXPECT_EQ(s.GammaAValueAMOVA, 2.0);
        EXPECT_TRUE(s.DetectingSelectedLoci);
    }
    EXPECT_EQ(s.TaskNumber, kTaskAmova | kTaskPairwiseFst);
    EXPECT_EQ(s.GammaAValueAMOVA, 0.5);
    EXPECT_FALSE(s.DetectingSelectedLoci);

    // A change made in the scope outside it is overwritten too: the pass's
    // value comes back whatever the analysis did to the field.
    try {
        SettingsScope scope(s);
        scope.set(&settings::TaskNumber, 0);
        s.TaskNumber = kTaskMantel;
        // A kept field is only recorded: the analysis changes it itself.
        scope.keep(&settings::GammaAValueAMOVA);
        EXPECT_EQ(s.GammaAValueAMOVA, 0.5);
        s.GammaAValueAMOVA = 3.0;
        throw std::runtime_error("analysis failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(s.TaskNumber, kTaskAmova | kTaskPairwiseFst);
    EXPECT_EQ(s.GammaAValueAMOVA, 0.5);
}

}  // namespace
