// The haplotype-frequency block of genotypes of unknown phase: citations,
// then the Gibbs sampler and the EM as the settings ask.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../support/result_document.h"
#include "../support/sample_entries.h"
#include "../support/test_support.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/xml.h"
#include "datatypes/driver.h"
#include "datatypes/popsta.h"

namespace {

// Unphased standard genotypes at two loci:
//   i1  A C / B D  (double heterozygote)   i2  A C / A C   i3  B D / B D
struct PhaseRun {
    test_support::ScratchDir dir{"phaseblock"};
    TAlleleDB db;
    settings s;
    PopulStandard pop;
    // Saved by the member initializer, before the constructor body clears the global xmlOutput.
    // The destructor puts it back, so a test run later in the same process sees the old value. The
    // ProfileSettings globals are not restored, so each test has to set its own.
    bool was_xml = xmlOutput;

    PhaseRun() {
        xmlOutput = false;
        ProfileSettings::DataType = STANDARD;
        ProfileSettings::LocusSeparator = ' ';
        s.AlleleDB = &db;
        s.PrintResults = 1;
        s.InitialConditionsEM = 2;
        s.MaximumNumOfIterationsEM = 1000;
        s.EpsilonValue = 1e-7;
        s.NumBootstrapReplicatesEM = 0;
        pop.name = "pop";
        pop.alleleDB = &db;
        pop.profile.GenotypicData = 1;
        pop.profile.GameticPhase = 0;
        pop.profile.MissingData = '?';
        add("A C", "B D");
        add("A C", "A C");
        add("B D", "B D");
        // Runs after the three add calls because the allele vectors are built from the individuals
        // already in pop. The size of 6 counts gene copies, two for each of the three individuals.
        pop.build_allele_vectors(' ');
        pop.sampleSize = 6;
    }
    ~PhaseRun() { xmlOutput = was_xml; }
    void add(const char* g1, const char* g2) { test_support::add_individual(pop, 1, g1, g2); }
    std::string document() {
        s.TaskNumber = 8;
        return test_support::written_document(s, dir.file("doc.txt"), [&] {
            // Reseeds on every call, so the random draws of a run don't depend on which tests ran
            // before it.
            initialize_ran3(-3);
            sampledriver::run(pop, sampledriver::kStandard, s);
        });
    }
};

const char* const kBanner =
    "\n====================================\n== Haplotypes frequency estimation : (pop)\n"
    "====================================\n\n";

}  // namespace

// With phase inference off the block still prints its banner and citations, but no EM heading
// appears and popHaplotypes stays empty.
TEST(PhaseEstimationBlock, NothingAskedOnlyTheCitations) {
    PhaseRun r;
    r.s.InferGameticPhase = 0;
    const std::string doc = r.document();
    // The position found here is where the citation search starts, so a citation printed before
    // the banner would not count.
    const std::size_t at = doc.find(kBanner);
    ASSERT_NE(at, std::string::npos) << doc;
    EXPECT_NE(doc.find("Stephens, M., Smith, N.J. and Donnelly, P. 2001", at), std::string::npos)
        << doc;
    EXPECT_EQ(doc.find("EM algorithm"), std::string::npos) << doc;
    EXPECT_EQ(r.pop.popHaplotypes.num_haplotypes(), 0);
}

TEST(PhaseEstimationBlock, EMAfterTheCitations) {
    PhaseRun r;
    r.s.ComputeAllHaplotypesEM = 1;
    r.s.InferGameticPhase = 1;
    const std::string doc = r.document();
    const std::size_t at = doc.find(kBanner);
    ASSERT_NE(at, std::string::npos) << doc;
    const std::size_t em = doc.find("Conventional EM algorithm  (one pass)\n");
    // A missing citation gives npos, which is less than no position, so this check fails. A
    // missing EM heading would let it pass, since npos is the largest value; the assertion on em
    // below catches that case.
    EXPECT_LT(doc.find("Stephens, M., Smith, N.J. and Donnelly, P. 2001", at), em);
    ASSERT_NE(em, std::string::npos) << doc;
    // AC twice and BD twice known, the double heterozygote as AC/BD:
    // p(AC) = p(BD) = 3/6.
    double ac = 0;
    // Looks the haplotype up by its allele names, so the test doesn't depend on the order of the
    // list. If AC is absent, ac stays 0 and the check below fails.
    for (int i = 0; i < r.pop.popHaplotypes.num_haplotypes(); ++i) {
        const TPopHaplotype* h = r.pop.popHaplotypes.at(i);
        if (std::string(h->allele(0)->name.str) + h->allele(1)->name.str == "AC") ac = h->freq;
    }
    // Splitting the double heterozygote evenly gives AC and BD 2.5/6 each, AD and BC 0.5/6 each.
    // The next step weighs AC/BD against AD/BC as 6.25 to 0.25, a share of 0.96, and further steps
    // take it towards 1. The limit is only approached, hence the tolerance.
    EXPECT_NEAR(ac, 0.5, 1e-4);
}

TEST(PhaseEstimationBlock, SilentRunStillEstimates) {
    PhaseRun r;
    r.s.ComputeAllHaplotypesEM = 1;
    r.s.InferGameticPhase = 1;
    r.s.PrintResults = 0;
    const std::string doc = r.document();
    EXPECT_EQ(doc.find(kBanner), std::string::npos);
    EXPECT_EQ(doc.find("Conventional EM algorithm"), std::string::npos);
    // PrintResults silences the text only: the estimates must still be left in the population.
    EXPECT_GT(r.pop.popHaplotypes.num_haplotypes(), 0);
}
