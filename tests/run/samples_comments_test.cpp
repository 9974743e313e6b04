// Comments between two samples are comments there as anywhere: whatever
// words they hold, the run reads the samples around them and nothing else.
#include <gtest/gtest.h>

#include <string>

#include "../support/example_inputs.h"
#include "../support/program_run.h"
#include "../support/test_support.h"

namespace {

class SamplesComments : public test_support::ProgramRun {
protected:
    SamplesComments() : ProgramRun("samples_comments") {}
};

TEST_F(SamplesComments, CommentBetweenSamplesChangesNothing) {
    const std::string project = "dna_missing.vxp";
    const std::string before = "\t\tSampleName=\"Site B\"";
    const char* const comments[] = {
        "\t\t# Site B: the second lake\n",
        "\t\t# SampleName=\"X\"\n",
        // A sample commented out, block and all, the way an editor does it.
        "#\t\tSampleName=\"Site C\"\n#\t\tSampleSize=2\n#\t\tSampleData={\n#\t\t\ta2\t2\n"
        "#\t\t}\n",
        // Words of the headings that end the samples part.
        "# [[Structure]] and [[Mantel]] come later\n",
    };
    test_support::copy_example("dna_missing", dir.path());
    const std::string shipped = get(project);
    ASSERT_EQ(run(project + " out.txt 0 1"), 0) << err;
    const std::string table = get("out.txt");
    ASSERT_EQ(err, "");
    for (const char* comment : comments) {
        SCOPED_TRACE(comment);
        std::string text = shipped;
        const size_t at = text.find(before);
        ASSERT_NE(at, std::string::npos);
        put(project, text.insert(at, comment));
        EXPECT_EQ(run(project + " out.txt 0 1"), 0);
        EXPECT_EQ(get("out.txt"), table);
        EXPECT_EQ(err, "");
    }
}

}  // namespace
