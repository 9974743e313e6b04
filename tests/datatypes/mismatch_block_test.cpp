// The mismatch block of DNA samples where no distribution, or no fit of
// one, can be given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/glbobj.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "datatypes/driver.h"
#include "datatypes/popdna.h"
#include "population/popgen.h"
#include "../support/driver_run.h"
#include "../support/test_support.h"

namespace {

using test_support::LogCapture;

struct MismatchRun : test_support::DriverRun {
    MismatchRun() : test_support::DriverRun("mismatch_block") {
        s.TaskNumber = 4;
        s.PrintResults = 1;
        s.GenotypicData = 0;
        s.TransitionWeight = s.TranversionWeight = s.DeletionWeight = 1;
        s.MismatchDistanceMethod = 0;
        s.MismatchGammaAValue = 0;
        s.MismatchDemogExp = 0;
        s.MismatchSpatialExp = 0;
        s.NumBootExpDem = 10;
    }
};

// The four mismatch batch files, attached to scratch files for one test.
struct MismatchFiles {
    const test_support::ScratchDir& dir;
    explicit MismatchFiles(const test_support::ScratchDir& d) : dir(d) {
        ofs_mismatch = new TBatchStream(dir.file("sudden.txt").c_str(), false);
        ofs_mismatch_sp3 = new TBatchStream(dir.file("sp3.txt").c_str(), false);
        ofs_mismatch_sp4 = new TBatchStream(dir.file("sp4.txt").c_str(), false);
        ofs_only_mismatch = new TBatchStream(dir.file("only.txt").c_str(), false);
        _MISMATCH_ = 1;
        settings::input_file = "in.arp";
    }
    ~MismatchFiles() { close(); }
    void close() {
        for (TBatchStream** s :
             {&ofs_mismatch, &ofs_mismatch_sp3, &ofs_mismatch_sp4, &ofs_only_mismatch}) {
            delete *s;
            *s = nullptr;
        }
        _MISMATCH_ = 0;
    }
    std::string read(const char* name) const { return test_support::read_file(dir.file(name)); }
};

bool has(const std::string& doc, const std::string& text) {
    return doc.find(text) != std::string::npos;
}

}  // namespace

// Jukes-Cantor at p = 3/4 gives no distance: no distribution, no fit; the
// fits read not available, every batch row is whole with NA in place of
// its values, and the console hears of the sample.
TEST(MismatchWithoutFit, FailedDistancesGiveNoDistributionAndNoFit) {
    LogCapture log;
    SumStat.take_na_notices();
    MismatchRun r;
    PopulDNA d;
    d.name = "pop";
    d.profile.MissingData = '?';
    r.add(d, "ACGT", 2);
    r.add(d, "CATT", 1);
    r.s.MismatchDistanceMethod = 1;
    r.s.MismatchDemogExp = 1;
    r.s.MismatchSpatialExp = 1;
    r.s.MismatchSpatialExpNumParams = 3;
    for (double& v : d.sudden_exp_fit) v = 7;  // an earlier sample's
    std::string doc;
    {
        MismatchFiles files(r.dir);
        doc = r.document(d, sampledriver::kDna);
        files.close();
        const std::string names = "\"in.arp\"\t\"pop\"\tJC\t inf\t";
        EXPECT_EQ(files.read("sudden.txt"), names + "NA\tNA\tNA\n");
        EXPECT_EQ(files.read("sp3.txt"), names + "NA\tNA\tNA\n");
        EXPECT_EQ(files.read("sp4.txt"), names + "NA\n");
        EXPECT_EQ(files.read("only.txt"), "\"in.arp\"\t\"pop\"\tNA\n");
    }
    EXPECT_TRUE(has(doc,
                    "Distance method : Jukes and Cantor (no Gamma correction)\n\n\nThe Jukes and "
                    "Cantor distances (MismatchDistanceMethod=1) could not be computed (see the "
                    "log): the values computed from them are not available.\n"))
        << doc;
    EXPECT_FALSE(has(doc, "expansion model")) << doc;
    for (double v : d.sudden_exp_fit) EXPECT_EQ(v, -1);
    for (double v : d.spatial_exp_fit) EXPECT_EQ(v, -1);
    EXPECT_TRUE(log.reported("ERROR", 136));
    EXPECT_EQ(SumStat.take_na_notices(),
              std::vector<std::string>{"the Jukes and Cantor distances of sample \"pop\" could "
                                       "not be computed: the values computed from them are NA"});
}

// A spatial fit asked with a number of parameters that selects none: under
// its heading, the mean and variance, then why no fit is made, for every
// value outside 2 to 4.
TEST(MismatchWithoutFit, SpatialFitOfNoKindIsToldUnderItsHeading) {
    // Two copies of AAAA and one of CCCC: pairs at 0, 4 and 4 differences,
    // mean 8/3, variance (0 + 16 + 16)/3 - 64/9 = 32/9.
    for (int kind : {0, 1, 5, -1}) {
        SCOPED_TRACE(kind);
        MismatchRun r;
        PopulDNA d;
        d.name = "pop";
        d.profile.MissingData = '?';
        r.add(d, "AAAA", 2);
        r.add(d, "CCCC", 1);
        r.s.MismatchSpatialExp = 1;
        r.s.MismatchSpatialExpNumParams = kind;
        const std::string doc = r.document(d, sampledriver::kDna);
        EXPECT_TRUE(has(doc, "Parameters estimated under the spatial expansion model:\n" +
                                 std::string(54, '*') +
                                 "\n\nMismatch observed mean              :        2.667"
                                 "\nMismatch observed variance          :        "))
            << doc;
        EXPECT_TRUE(
            has(doc, "\n\n    No fit is made: MismatchSpatialExpNumParams=" + std::to_string(kind) +
                         " selects none\n    (2: both fits, 3: theta, M and tau, 4: "
                         "theta0, theta1, M and tau).\n"))
            << doc;
        for (double v : d.spatial_exp_fit) EXPECT_EQ(v, -1);
    }
}
