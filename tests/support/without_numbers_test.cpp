// The helper that lets two runs' documents compare without their durations
// must blank the numbers it is asked to and keep every other character.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

TEST(TestSupport, WithoutNumbersBlanksOnlyWhatItIsAskedTo) {
    struct Case {
        const char* text;
        const char* unit;
        const char* mark;
        const char* expected;
    };
    const Case cases[] = {
        {"done ! (12 ms)\n", " ms", "", "done ! ( ms)\n"},
        {"3 ms and 40 ms", " ms", "", " ms and  ms"},
        {"12 mss 7 m 8ms", " ms", "", " mss 7 m 8ms"},  // "mss" still starts with " ms"
        {"sample 2: 15 sites", " ms", "", "sample 2: 15 sites"},
        {"t=09:41, n=120", "", "#", "t=#:#, n=#"},
        {"", "", "#", ""},
        {"no digits", "", "#", "no digits"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test_support::without_numbers(c.text, c.unit, c.mark), c.expected) << c.text;
}
