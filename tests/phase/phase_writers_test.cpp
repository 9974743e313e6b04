// The Gibbs sample as sample-data lines, and the empty operations of the
// EM module.
#include <gtest/gtest.h>

#include <sstream>

#include "core/settings.h"
#include "model/alldb.h"
#include "model/hpopdb.h"
#include "model/pheno.h"
#include "phase/comp_gam_phase.h"
#include "phase/gp_gibbs.h"
#include "population/popbase.h"

namespace {

// Locus 0: A, B; locus 1: X only; locus 2: 10, 12.
void fill(TAlleleDB& db) {
    // Insertion order gives the indices the gametes below use: at locus 0, A is 0 and B is 1; at
    // locus 2, 10 is 0 and 12 is 1.
    db.InsertAllPos(0, my_string("A"), 1);
    db.InsertAllPos(0, my_string("B"), 1);
    db.InsertAllPos(1, my_string("X"), 1);
    db.InsertAllPos(2, my_string("10"), 1);
    db.InsertAllPos(2, my_string("12"), 1);
}

// Gametes over the flagged loci 0 and 2.
TGenotIndividual individual(int count, std::vector<int> g1, std::vector<int> g2) {
    // Each allele vector has one entry per flagged locus, not per locus, so entry 1 belongs to
    // locus 2; -1 marks a missing allele.
    TGenotIndividual ind;
    ind.sampleCount = count;
    ind.gamete1.alleles = g1;
    ind.gamete2.alleles = g2;
    return ind;
}

}  // namespace

TEST(GibbsSampleLines, PhaseOverTheFlaggedLoci) {
    TAlleleDB db;
    fill(db);
    const bool flags[3] = {true, false, true};
    std::ostringstream os;
    // The count heads the first gamete's line only; the second starts with a bare tab. The last
    // argument is what -1 prints as.
    individual(3, {1, 0}, {0, -1}).writePhase(os, db, 3, flags, '?');
    // B at locus 0, 10 at locus 2; then A and a missing allele
    EXPECT_EQ(os.str(), "3\tB 10 \n\tA ? \n");
}

TEST(GibbsSampleLines, SampleWritesEveryIndividual) {
    TAlleleDB db;
    fill(db);
    settings s;
    TPhenDB none;
    TGenotSample gs(none, &db, s, '-');
    // The phenotype database is empty, so the locus count and flags are set by hand, before the
    // individuals are written.
    gs.numAllLoci = 3;
    gs.polymorphic = {1, 0, 1};
    gs.individuals.push_back(individual(1, {0, 1}, {1, 1}));
    // Here -1 prints as '-', the character given to the constructor.
    gs.individuals.push_back(individual(2, {-1, 0}, {0, 0}));
    std::ostringstream os;
    gs.writeSample(os, db);
    EXPECT_EQ(os.str(), "1\tA 12 \n\tB 12 \n2\t- 10 \n\tA 10 \n");
}

TEST(EmEmptyOperations, ChangeNothing) {
    TCompGamPhase c;
    std::ostringstream os;
    EXPECT_EQ(c.compare_phase(os), 1);
    EXPECT_EQ(c.compare_hapl_freq(os), 1);
    EXPECT_TRUE(os.str().empty());

    Population p;
    TPopHaploDB haplotypes;
    TPopHaplotype h("h");
    // A frequency other than 1 matters: rescaling this lone haplotype to a total of 1 would change
    // 0.25 and be noticed.
    haplotypes.insert(h, 0.25);
    TPhenDB db;
    get_profile_lHood(p, h, 0, db, haplotypes, MY_TArrayAsVector<double>());
    ASSERT_EQ(haplotypes.num_haplotypes(), 1);
    EXPECT_EQ(haplotypes.haplotypes[0]->freq, 0.25);
    EXPECT_EQ(db.num_phenotypes(), 0);
}
