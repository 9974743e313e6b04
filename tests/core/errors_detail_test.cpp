// The words that name what a failure is about reach the console's account
// of the run only with the first ERROR they follow.
#include <gtest/gtest.h>

#include "../support/test_support.h"
#include "core/errors.h"
#include "core/messages.h"

using test_support::LogCapture;

TEST(ErrorDetail, NamesOnlyTheFirstErrorItFollows) {
    LogCapture log;
    const std::string first = E.messages[kMsgNoData].str;
    E.error(WARNING, "f()", kMsgBadNbSamples);
    E.detail("after a warning");
    EXPECT_EQ(E.firstError, "");

    E.error(ERROR, "f()", kMsgNoData);
    E.detail("sample \"A\" holds no gene copy");
    EXPECT_EQ(E.firstError, first + " (sample \"A\" holds no gene copy)");
    E.detail("told twice");  // once per report
    E.error(ERROR, "g()", kMsgNoSecondGamete);
    E.detail("a later failure");
    E.error(WARNING, "h()", kMsgBadNbSamples);
    E.detail("after a warning");
    EXPECT_EQ(E.firstError, first + " (sample \"A\" holds no gene copy)");
    // The log's lines are the reports as they were.
    EXPECT_TRUE(log.reported("ERROR", kMsgNoData)) << log.text();
    EXPECT_FALSE(log.has("gene copy")) << log.text();
}
