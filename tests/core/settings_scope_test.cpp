// A scope's changes to the settings are given back on every way out, each
// field to the value it had before the scope's first change to it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>
#include <utility>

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

// Whether scope.set(field, value) compiles for a field of type F and a
// value of type V.
template <class F, class V, class = void>
struct CanSet : std::false_type {};
template <class F, class V>
struct CanSet<
    F, V,
    std::void_t<decltype(std::declval<SettingsScope&>().set(std::declval<F>(), std::declval<V>()))>>
    : std::true_type {};

TEST(SettingsScope, RefusesAValueItsFieldWouldNarrow) {
    // 2.7 for an int field would be stored as 2; a long may not fit an int.
    EXPECT_FALSE((CanSet<int settings::*, double>::value));
    EXPECT_FALSE((CanSet<int settings::*, long long>::value));
    EXPECT_FALSE((CanSet<bool settings::*, int>::value));
    EXPECT_TRUE((CanSet<int settings::*, int>::value));
    EXPECT_TRUE((CanSet<int settings::*, const int&>::value));
    EXPECT_TRUE((CanSet<double settings::*, double>::value));
    EXPECT_TRUE((CanSet<double settings::*, float>::value));
    EXPECT_TRUE((CanSet<bool settings::*, bool>::value));
}

}  // namespace
