// Which comparison the sample classes run to find their polymorphic loci,
// and the conventional-F matrix of the pairwise-distance step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/sample_entries.h"
#include "../support/test_support.h"
#include "core/settings.h"
#include "datatypes/driver.h"
#include "datatypes/popdna.h"
#include "datatypes/popsta.h"

namespace {

using test_support::LogCapture;

void add_individual(PopGenetics& p, const char* g1, const char* g2) {
    test_support::add_individual(p, 1, g1, g2);
}

}  // namespace

TEST(PolymorphismEvaluation, UnphasedGenotypesAreComparedByIndividual) {
    struct Case {
        TDataType type;
        char sep;
        const char* g[4];
        std::vector<int> want;
    };
    // In the first case the differing allele b lies inside the first individual; in the second, G
    // lies in the second individual. The other locus shows one known allele and a missing one, and
    // missing data must not count as a difference, so both cases want {1, 0}.
    const Case cases[] = {
        {STANDARD, ' ', {"a x", "b x", "a ?", "a x"}, {1, 0}},
        {DNA, '\0', {"AC", "AC", "A?", "GC"}, {1, 0}},
    };
    for (const Case& c : cases) {
        ProfileSettings::DataType = c.type;
        ProfileSettings::LocusSeparator = c.sep;
        TAlleleDB db;
        settings s;
        s.AllowedLevelOfMissingData = 0.2;
        PopulStandard st;
        PopulDNA dna;
        // The cast gives both branches a common type: PopulDNA and PopulStandard are siblings, and
        // without it the conditional would not compile. Only the chosen sample is filled; the
        // other stays empty.
        PopGenetics& p = c.type == DNA ? static_cast<PopGenetics&>(dna) : st;
        p.alleleDB = &db;
        p.profile.MissingData = '?';
        p.profile.GenotypicData = 1;
        p.profile.GameticPhase = 0;
        add_individual(p, c.g[0], c.g[1]);
        add_individual(p, c.g[2], c.g[3]);
        ASSERT_EQ(p.build_allele_vectors(c.sep), 1);
        EXPECT_EQ(p.evaluate_polymorphism(s), 1);
        EXPECT_EQ(p.allowed_missing, 0.2);
        // Has to stop the test on null, because the next line reads two flags through this
        // pointer, one per locus.
        ASSERT_NE(p.locus_polym, nullptr);
        EXPECT_EQ(std::vector<int>(p.locus_polym, p.locus_polym + 2), c.want);
        EXPECT_EQ(p.num_poly_loci, 1);
    }
}

TEST(PolymorphismEvaluation, PhasedStandardDataAreComparedByHaplotype) {
    ProfileSettings::DataType = STANDARD;
    ProfileSettings::LocusSeparator = ' ';
    TAlleleDB db;
    // Declared before the sample, so it is destroyed after it and outlives the entries added from
    // it.
    Haplo_DB list;
    settings s;
    PopulStandard p;
    p.profile.MissingData = '?';
    for (const char* def : {"a x", "a y"}) {
        test_support::add_entry(p, list, def, 1, &db, ' ');
    }
    p.sampleSize = 2;
    EXPECT_EQ(p.evaluate_polymorphism(s), 1);
    // Both haplotypes carry a at the first locus, while x and y differ at the second. Nothing is
    // missing, so both loci stay usable, including the one that doesn't vary.
    EXPECT_EQ(std::vector<int>(p.locus_polym, p.locus_polym + 2), (std::vector<int>{0, 1}));
    EXPECT_EQ(p.num_usable_loci, 2);
}

TEST(PolymorphismEvaluation, DistanceStepBuildsTheConventionalMatrix) {
    // Must exist before the run, since the last check reads what the run logged.
    LogCapture log;
    ProfileSettings::DataType = DNA;
    ProfileSettings::LocusSeparator = '\0';
    TAlleleDB db;
    Haplo_DB list;
    settings s;
    s.TaskNumber = 2048;
    s.ComputeConventionalFST = 1;
    PopulDNA p;
    p.profile.MissingData = '?';
    for (const char* def : {"AAAA", "AAAC", "TTTT"}) {
        test_support::add_entry(p, list, def, 1, &db, '\0');
    }
    sampledriver::run(p, sampledriver::kDna, s);
    ASSERT_NE(p.dist_mat, nullptr);
    ASSERT_EQ(p.dist_mat->nrows, 3);
    EXPECT_EQ((*p.dist_mat)(1, 0), 1);
    // AAAA and TTTT differ at four sites, yet their distance is 1, the same as for AAAA and AAAC
    // with one difference. The conventional matrix only tells whether two haplotypes are
    // different, not by how much.
    EXPECT_EQ((*p.dist_mat)(2, 0), 1);
    EXPECT_EQ((*p.dist_mat)(2, 1), 1);
    // The stream handed over is attached to no file: only the log tells.
    EXPECT_TRUE(log.has("\t\tWriting matrix to file ...\n")) << log.text();
}
