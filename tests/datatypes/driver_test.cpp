// The per-sample driver: which blocks run, in which order, and what each
// writes when it cannot run.
#include <gtest/gtest.h>

#include <cmath>

#include <fstream>
#include <sstream>
#include <string>

#include "../support/driver_run.h"
#include "../support/test_support.h"
#include "core/errors.h"
#include "core/recmat.h"
#include "core/references.h"
#include "core/settings.h"
#include "datatypes/driver.h"
#include "datatypes/popdna.h"
#include "datatypes/popmic.h"
#include "datatypes/poprflp.h"
#include "datatypes/popsta.h"

namespace {

using test_support::LogCapture;
using test_support::ScratchDir;

const std::string kRule79(79, '=');
const std::string kHeading = "\n" + kRule79 + "\n== Sample : \tpop\n" + kRule79 + "\n\n";

std::string banner(const std::string& title, int width) {
    const std::string rule(static_cast<std::size_t>(width), '=');
    return "\n" + rule + "\n" + title + "pop)\n" + rule + "\n\n";
}
std::string phase_text(const std::string& first) {
    return first + "in case of genotypic data with unknown gametic phase\n\n" +
           "We hope to change it in a future release...\n\n";
}

// Runs the driver on a sample whose result document is a scratch file and
// returns what it wrote there.
struct DriverRun : test_support::DriverRun {
    DriverRun() : test_support::DriverRun("driver") {}
};

// The document from the sample heading on, once the sample's anchor
// (written by the population) is seen before it.
std::string from_heading(const std::string& doc, const std::string& anchor) {
    const std::size_t at = doc.find(kHeading);
    if (at == std::string::npos || doc.substr(0, at).find(anchor) == std::string::npos) return doc;
    return doc.substr(at);
}

}  // namespace

TEST(SampleDriver, NoTaskWritesNothing) {
    LogCapture log;
    DriverRun r;
    PopulDNA d;
    d.name = "pop";
    d.fu_FS = 3;
    d.fu_FS_P = 0.5;
    r.s.TaskNumber = 0;
    r.s.PrintResults = 1;
    EXPECT_EQ(r.document(d, sampledriver::kDna), "");
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(d.fu_FS, 0);
    EXPECT_EQ(d.fu_FS_P, -1);
}

TEST(SampleDriver, UnknownPhaseGivesPhaseTextsInOrder) {
    LogCapture log;
    DriverRun r;
    PopulDNA d;
    d.name = "pop";
    d.profile.GenotypicData = 1;
    d.profile.GameticPhase = 0;
    r.s.TaskNumber = 4 | 64 | 128 | 256 | 16384;
    r.s.PrintResults = 1;
    const std::string want = kHeading + phase_text("Mismatch distribution cannot be computed \n") +
                             phase_text("Tajima's test cannot be computed \n") +
                             phase_text("Ewens-Watterson tests cannot be computed \n") +
                             phase_text("Chakraborty's test cannot be computed \n") +
                             phase_text("Fu's Fs test cannot be computed \n");
    EXPECT_EQ(from_heading(r.document(d, sampledriver::kDna), "\"_group-1\""), want);
}

TEST(SampleDriver, AllelicDataTestFuBeforeEwensWatterson) {
    LogCapture log;
    DriverRun r;
    PopulMicrosat m;
    m.name = "pop";
    r.s.TaskNumber = 64 | 128 | 16384;
    r.s.PrintResults = 0;
    std::ostringstream citations;  // the citation printer has tests of its own
    const char* keys[] = {"Ewens", "Watterson_1", "Watterson_2", "Slatkin_1", "Slatkin_3"};
    for (int i = 0; i < 5; ++i)
        References(citations, my_string(keys[i]), i == 0 ? 0 : i == 4 ? 2 : 1);
    // The sample has no haplotype: the Ewens-Watterson block only warns.
    const std::string want =
        banner("== Tajima's test of selective neutrality : (", 42) +
        "\n\n Tajima's test is not possible for Microsatellite data\n\n" +
        banner("== Fu's Fs test of selective neutrality : (", 42) +
        "\n\n Fu's Fs test is not possible for Microsatellite data\n\n" +
        banner("== Ewens-Watterson tests of selective neutrality : (", 50) + citations.str() +
        "Warning: Ewens-Watterson's test of selective neutrality cannot be performed \n"
        "when there is a single haplotype in the sample. Skipping task...\n\n";
    EXPECT_EQ(r.document(m, sampledriver::kMicrosat), want);
}

TEST(SampleDriver, RecessiveDataSkipTheIndices) {
    LogCapture log;
    const std::string recessive =
        "Molecular diversity indices cannot be computed \nfor recessive data\n\n";
    {
        DriverRun r;
        PopulDNA d;
        d.name = "pop";
        r.s.TaskNumber = 1 | 2;
        r.s.PrintResults = 1;
        r.s.RecessiveAllelesEM = 1;
        d.sampleIndex = 3;
        d.isPooledGroup = true;
        EXPECT_EQ(from_heading(r.document(d, sampledriver::kDna), "\"_samp3\""),
                  kHeading + recessive);
        EXPECT_EQ(d.recessiveAlleles, 1);
    }
    {
        DriverRun r;
        PopulStandard st;
        st.name = "pop";
        std::ostringstream citation;  // the citation printer has tests of its own
        References(citation, my_string("Nei_2"));
        r.s.TaskNumber = 1 | 2;
        r.s.PrintResults = 1;
        r.s.RecessiveAllelesEM = 1;
        EXPECT_EQ(
            from_heading(r.document(st, sampledriver::kStandard), "\"_group-1\""),
            kHeading + banner("== Standard diversity indices : (", 31) + citation.str() +
                "Most standard diversity indices cannot be computed \nfor recessive data\n\n" +
                "No. of gene copies in sample       : 0\n" + recessive);
    }
}

TEST(SampleDriver, CancelStopsAfterTheLogLine) {
    LogCapture log;
    DriverRun r;
    PopulDNA d;
    d.name = "pop";
    r.s.TaskNumber = 1 | 4;
    r.s.PrintResults = 0;
    r.s.CancelRun = 1;
    EXPECT_EQ(r.document(d, sampledriver::kDna), "");
    EXPECT_EQ(log.text(), "\tComputing standard diversity indices ...\n");
}

TEST(SampleDriver, DistanceTaskOnlyFillsTheMatrix) {
    LogCapture log;
    DriverRun r;
    PopulDNA d;
    d.name = "pop";
    d.profile.MissingData = '?';
    // ACGT
    // ACTT   one transversion from the first
    // GCTA   three differences from the first, one transition and two
    //        transversions; two from the second
    r.add(d, "ACGT", 1);
    r.add(d, "ACTT", 1);
    r.add(d, "GCTA", 1);
    r.s.TaskNumber = 2048;
    r.s.PrintResults = 1;
    r.s.DistanceMethodAMOVA = 0;
    r.s.TransitionWeight = r.s.TranversionWeight = r.s.DeletionWeight = 1;
    EXPECT_EQ(r.document(d, sampledriver::kDna), "");
    // Only the matrix's own run messages; no block of the driver.
    EXPECT_FALSE(log.has("\tComputing")) << log.text();
    ASSERT_NE(d.dist_mat, nullptr);
    EXPECT_EQ((*d.dist_mat)(1, 0), 1);
    EXPECT_EQ((*d.dist_mat)(2, 0), 3);
    EXPECT_EQ((*d.dist_mat)(2, 1), 2);
    EXPECT_EQ(d.num_usable_loci, 4);  // the data were checked and classified
    EXPECT_EQ(d.num_sites, 4);
    PopGenetics::globalSubstPolymSites.Reallocate(0);
}

// The distances between samples: a pair whose Jukes-Cantor distance has no
// value is left undefined, the others are computed, and the first failure
// alone is reported. Each pair on its own keeps its ordinary matrix.
TEST(SampleDriver, DistanceTaskLeavesFailedPairsUndefined) {
    LogCapture log;
    DriverRun r;
    PopulDNA d;
    d.name = "pop";
    d.profile.MissingData = '?';
    // ACGT
    // ACGA   one transversion from the first: p = 1/4
    // TGCA   four from the first (p = 1), three from the second (p = 3/4)
    r.add(d, "ACGT", 1);
    r.add(d, "ACGA", 1);
    r.add(d, "TGCA", 1);
    r.s.TaskNumber = 2048;
    r.s.DistanceMethodAMOVA = 1;
    r.s.GammaAValueAMOVA = 0;
    r.s.TransitionWeight = r.s.TranversionWeight = r.s.DeletionWeight = 1;
    r.document(d, sampledriver::kDna);
    ASSERT_NE(d.dist_mat, nullptr);
    const RectMat& m = *d.dist_mat;
    // Scaled by the 4 usable sites.
    EXPECT_DOUBLE_EQ(m(1, 0), -4 * 0.75 * std::log(1 - 4 * 0.25 / 3));
    EXPECT_TRUE(std::isnan(m(2, 0)) && std::isnan(m(0, 2)));
    EXPECT_TRUE(std::isnan(m(2, 1)) && std::isnan(m(1, 2)));
    EXPECT_EQ(d.failed_pairs, 2);
    EXPECT_FALSE(d.mark_failed_pairs);
    EXPECT_TRUE(log.reported("ERROR", 136));
    // One warning for the two pairs.
    const std::string t = log.text();
    const std::string w = E.messages[162].str;
    EXPECT_EQ(t.find(w), t.rfind(w)) << t;
    // Outside the distance task the first failure stops the matrix.
    EXPECT_EQ(d.compute_distance_matrix(nullptr, &r.s, 0), 0);
    EXPECT_EQ(d.failed_pairs, 0);
    PopGenetics::globalSubstPolymSites.Reallocate(0);
}

// A proportion scaled by the usable sites and a code that counts differing
// sites must both give numbers of differences: scaling a count by the sites
// would inflate every distance, the AMOVA and pairwise values with it.
TEST(SampleDriver, DistanceTaskGivesDifferencesForCountAndProportionCodes) {
    // site 1234
    // h0   0101
    // h1   0111   1 difference from h0
    // h2   1110   3 from h0, 2 from h1
    // (DNA: the same pattern with A for 0 and G for 1, all transitions.)
    struct Case {
        sampledriver::Kind kind;
        int method;
    };
    const Case cases[] = {
        {sampledriver::kRflp, 0}, {sampledriver::kRflp, 1},  {sampledriver::kRflp, 2},
        {sampledriver::kRflp, 5}, {sampledriver::kRflp, -1}, {sampledriver::kDna, 0},
        {sampledriver::kDna, 3},  {sampledriver::kDna, 7},   {sampledriver::kDna, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.kind == sampledriver::kDna ? "DNA " : "RFLP ") << c.method);
        LogCapture log;
        DriverRun r;
        PopulDNA d;
        PopulRFLP f;
        const bool dna = c.kind == sampledriver::kDna;
        PopGenetics& p = dna ? static_cast<PopGenetics&>(d) : f;
        p.name = "pop";
        p.profile.MissingData = '?';
        for (const char* h : {"0101", "0111", "1110"}) {
            std::string def = h;
            if (dna)
                for (char& ch : def) ch = ch == '0' ? 'A' : 'G';
            r.add(p, def.c_str(), 1);
        }
        r.s.TaskNumber = 2048;
        r.s.DistanceMethodAMOVA = c.method;
        r.s.TransitionWeight = r.s.TranversionWeight = r.s.DeletionWeight = 1;
        r.document(p, c.kind);
        ASSERT_NE(p.dist_mat, nullptr);
        EXPECT_EQ(p.num_usable_loci, 4);
        EXPECT_DOUBLE_EQ((*p.dist_mat)(1, 0), 1);
        EXPECT_DOUBLE_EQ((*p.dist_mat)(2, 0), 3);
        EXPECT_DOUBLE_EQ((*p.dist_mat)(2, 1), 2);
        PopGenetics::globalSubstPolymSites.Reallocate(0);
    }
}
