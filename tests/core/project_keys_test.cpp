#include "core/project_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "../support/test_support.h"
#include "core/messages.h"

namespace {

// What a line is to the reader of a part: only the word before the first
// '=' counts, in any case, with blanks around it.
TEST(ProjectKeyLines, ALineIsTheKeyBeforeItsEqualSign) {
    struct Case {
        const char* line;
        TProjectPart part;
        TKeyLine::Kind kind;
        int key;
        const char* word;  // as written
    };
    const Case cases[] = {
        {"\t\tMissingData='?'", partProfile, TKeyLine::ofPart, keyMissingData, "MissingData"},
        {"  datatype = DNA", partProfile, TKeyLine::ofPart, keyDataType, "datatype"},
        // The value may name other keys.
        {"Title=\"DataType=FREQUENCY\"", partProfile, TKeyLine::ofPart, keyTitle, "Title"},
        {"SampleName=\"Group = 1\"", partSamples, TKeyLine::ofPart, keySampleName, "SampleName"},
        // A key that holds a shorter one is itself.
        {"FrequencyThreshold=0.25", partProfile, TKeyLine::ofPart, keyFrequencyThreshold,
         "FrequencyThreshold"},
        {"UsedYMatrixLabels={\"A\"}", partMantel, TKeyLine::ofPart, keyUsedYMatrixLabels,
         "UsedYMatrixLabels"},
        {"MatrixSize=5", partMantel, TKeyLine::ofPart, keyMatrixSize, "MatrixSize"},
        {"MatrixSize=5", partMatrix, TKeyLine::ofPart, keyMatrixSize, "MatrixSize"},
        {"MatrixSize=5", partSamples, TKeyLine::ofOtherPart, keyMatrixSize, "MatrixSize"},
        {"MissingData='-'", partSamples, TKeyLine::ofOtherPart, keyMissingData, "MissingData"},
        {"NbGroups=2", partProfile, TKeyLine::ofOtherPart, keyNbGroups, "NbGroups"},
        {"MisingData='-'", partProfile, TKeyLine::noKey, -1, "MisingData"},
        {"Missing Data='-'", partProfile, TKeyLine::noKey, -1, "Missing Data"},
        {"[Profile] Title=\"t\"", partProfile, TKeyLine::noKey, -1, "[Profile] Title"},
        {"=5", partProfile, TKeyLine::noKey, -1, ""},
        {"UsedHaplList=NONE", partProfile, TKeyLine::passedOver, keyUsedHaplList, "UsedHaplList"},
        // Obsolete in the structure, passed over in the older profile.
        {"IndividualLevel=0", partStructure, TKeyLine::ofPart, keyIndividualLevel,
         "IndividualLevel"},
        {"IndividualLevel=0", partProfile, TKeyLine::passedOver, keyIndividualLevel,
         "IndividualLevel"},
        // No key line: no '=', or a comment before it.
        {"[[Samples]]", partProfile, TKeyLine::notKeyLine, -1, ""},
        {"GameticPhase 0", partProfile, TKeyLine::notKeyLine, -1, ""},
        {"# NbGroups=2 later", partSamples, TKeyLine::notKeyLine, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const my_string line(c.line);
        const TKeyLine k = classify_key_line(line, c.part);
        EXPECT_EQ(k.kind, c.kind);
        EXPECT_EQ(k.key, c.key);
        if (k.kind != TKeyLine::notKeyLine) {
            EXPECT_EQ(std::string(line.str + k.begin, k.length), c.word);
        }
    }
}

// A line without '=' that no keyword took is refused only when its first
// word is near a key of the part: a key misspelt that lost its '=' too.
TEST(ProjectKeyLines, ALineWithoutEqualSignNearAKeyIsRefused) {
    test_support::LogCapture log;
    EXPECT_TRUE(refuse_unkeyed_line(my_string("\tMisingData '-'"), partProfile, 7, "r"));
    EXPECT_TRUE(
        log.has("Line #7 : \"MisingData '-'\" has no '=' and names no key of [Profile]; "
                "the nearest key is MissingData"))
        << log.text();
    EXPECT_TRUE(log.reported("ERROR", kMsgBadProfileKeyword));
    EXPECT_TRUE(refuse_unkeyed_line(my_string("NbGroup 2"), partStructure, 8, "r"));
    log.clear();
    for (const char* other : {"[Profile]", "[[Strcuture]]", "}", "\"locus1\" \"locus2\"",
                              "Written by hand", "# MisingData '-'", ""})
        EXPECT_FALSE(refuse_unkeyed_line(my_string(other), partProfile, 9, "r")) << other;
    EXPECT_FALSE(log.has("#[ERROR")) << log.text();
}

// Keys given again in one part: the same value is read once, another one
// refused naming both lines; a key whose contents follow its line is
// refused the second time whatever it holds.
TEST(ProjectKeyLines, AKeyGivenAgainWithAnotherValueIsRefused) {
    test_support::LogCapture log;
    TKeysGiven given;
    EXPECT_TRUE(given.take(keyGameticPhase, my_string("GameticPhase=1"), 9, "r"));
    EXPECT_TRUE(given.take(keyGameticPhase, my_string("gameticphase = 1 "), 10, "r"));
    EXPECT_FALSE(log.reported("ERROR", kMsgProjectKeyTwice));
    EXPECT_FALSE(given.take(keyGameticPhase, my_string("GameticPhase=0"), 12, "r"));
    EXPECT_TRUE(log.reported("ERROR", kMsgProjectKeyTwice)) << log.text();
    EXPECT_TRUE(
        log.has("Line #12 : keyword \"GameticPhase\" given again, with another value "
                "than on line 9"))
        << log.text();

    EXPECT_TRUE(given.take(keyHaplList, my_string("HaplList={"), 20, "r"));
    EXPECT_FALSE(given.take(keyHaplList, my_string("HaplList={"), 30, "r"));
    EXPECT_TRUE(log.has("keyword \"HaplList\" given again in its section, first on line 20"))
        << log.text();

    // A new sample: its size is its own.
    given.take(keySampleSize, my_string("SampleSize=5"), 40, "r");
    given.forget(keySampleSize);
    EXPECT_TRUE(given.take(keySampleSize, my_string("SampleSize=6"), 45, "r"));
}

}  // namespace
