// The upper-level sums from the population and group tables, the
// permutations with an explicit range and the phenotype list.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "amova/amova.h"
#include "amova/amova_pop.h"
#include "core/errors.h"
#include "core/random.h"
#include "core/settings.h"
#include "model/dmat.h"
#include "model/pheno.h"
#include "samples/sample.h"
#include "model/alldb.h"
#include "model/hapldb.h"
#include "../model/pheno_fixture.h"

namespace {

// Haplotypes 0 and 1 at distance 1, three haplotypic samples:
//   group 0: A = 0 0 1        group 1: B = 1 1, C = 0 1
// Pairs of different copies: within A 2, B 0, C 1; A-B 4, A-C 3, B-C 2.
struct Tables {
    settings s;
    Samples samples;
    DistMat dm;
    HaploDef h[2];
    AmovaStructure st;
    amova_results rec;
    std::unique_ptr<Amova> a;

    Tables() {
        dm.initializeMatrixAndArrays(2);
        dm(1, 0) = 1;
        for (int i = 0; i < 2; ++i) h[i].index = i;
        s.TaskNumber = 0;  // the constructor runs nothing
        add("A", {0, 0, 1}, 0);
        add("B", {1, 1}, 1);
        add("C", {0, 1}, 1);
        int k = 0;
        for (auto& g : st.groups)
            for (Population* p : g) p->sampleIndex = k++;
        a.reset(new Amova(s, &st, &samples, &dm, nullptr, nullptr, nullptr, 0, 0, &rec));
        for (int i = 0; i < samples.populations.count; ++i)
            samples.populations.data[i]->amova_hapl_list =
                &samples.populations.data[i]->haplotypeEntries;
    }
    void add(const char* name, const std::vector<int>& copies, int g) {
        Population* p = new Population();
        p->name = name;
        p->sampleSize = static_cast<double>(copies.size());
        for (int c : copies) p->haplotypeEntries.Add(new PHaploDef(&h[c], 1));
        samples.populations.Add(p);
        if (static_cast<int>(st.groups.size()) <= g) st.groups.resize(g + 1);
        st.groups[g].push_back(p);
    }
};

}  // namespace

TEST(AmovaUpperSums, FromThePopulationAndGroupTables) {
    Tables t;
    Amova& a = *t.a;
    ASSERT_EQ(a.initialize(), 1);
    a.compute_SSDP();
    a.compute_total_SSD();
    EXPECT_EQ(a.totalPairSum, 2 + 0 + 1 + 4 + 3 + 2);
    a.compute_SSDG_SSDAG();
    EXPECT_EQ(a.groupMat(0, 0), 2);          // within A
    EXPECT_EQ(a.groupMat(1, 1), 0 + 1 + 2);  // within B, C and B-C
    EXPECT_EQ(a.groupMat(1, 0), 4 + 3);      // A-B, A-C
    EXPECT_EQ(a.groupSize, (std::vector<double>{3, 4}));
    EXPECT_DOUBLE_EQ(a.groupSSD[0], 2 / 3.0);
    EXPECT_DOUBLE_EQ(a.groupSSD[1], 3 / 4.0);
    // 12 / 7 - (2/3 + 3/4) = (144 - 119) / 84
    EXPECT_DOUBLE_EQ(a.SSDAG, 25 / 84.0);
    a.compute_SSDAP();
    a.compute_SSDWP();
    EXPECT_DOUBLE_EQ(a.SSDAP, (2 / 3.0 - 2 / 3.0) + (3 / 4.0 - (0 + 1 / 2.0)));
    EXPECT_DOUBLE_EQ(a.SSDWP, 2 / 3.0 + 0 + 1 / 2.0);
    // The three levels add up to the total sum of squares.
    EXPECT_DOUBLE_EQ(a.SSDAG + a.SSDAP + a.SSDWP, 12 / 7.0);
    a.compute_SSDAG();
    EXPECT_DOUBLE_EQ(a.SSDAG, 25 / 84.0);
}

TEST(AmovaUpperSums, PresentHaplotypesFromTheCountsAlone) {
    Population p;
    double* counts = create_permutation_vectors(p, 4);
    ASSERT_NE(counts, nullptr);
    counts[1] = 2;
    counts[3] = 1;
    set_up_vector_of_existing_haplotypes(p);
    ASSERT_EQ(p.presentHaplotypeCount, 2);
    EXPECT_EQ(p.permHaplotypes[0], 1);
    EXPECT_EQ(p.permHaplotypes[1], 3);
    counts[1] = 0;
    set_up_vector_of_existing_haplotypes(p);
    ASSERT_EQ(p.presentHaplotypeCount, 1);
    EXPECT_EQ(p.permHaplotypes[0], 3);
}

TEST(AmovaExplicitRange, GeneShuffleIsTheSchemeOverItsRange) {
    Tables t;
    Amova& a = *t.a;
    ASSERT_EQ(a.initialize(), 1);
    const std::vector<int> observed = a.HaplotypeIndexVector;
    // PHAPAG: copies 0 .. 6, A's three copies the first block.
    int seed = -77;
    ran3(&seed);
    a.PHAPAG();
    const std::vector<int> scheme = a.HaplotypeIndexVector;
    a.HaplotypeIndexVector = observed;
    seed = -77;
    ran3(&seed);
    a.permute_genes(6, 0, 3);
    EXPECT_EQ(a.HaplotypeIndexVector, scheme);

    // Individuals 1 and 2 (copies 2 .. 5) above a first block of one:
    // pairs move whole, copies 0, 1 and 6 stay.
    a.HaplotypeIndexVector = {10, 11, 20, 21, 30, 31, 40, 0, 0, 0, 0};
    for (int draw = 0; draw < 5; ++draw) {
        a.permute_indiv(2, 0, 1);
        const std::vector<int>& v = a.HaplotypeIndexVector;
        for (int i = 0; i < 6; i += 2) EXPECT_EQ(v[i] + 1, v[i + 1]);
        EXPECT_EQ(v[6], 40);
        std::vector<int> firsts = {v[0], v[2], v[4]};
        std::sort(firsts.begin(), firsts.end());
        EXPECT_EQ(firsts, (std::vector<int>{10, 20, 30}));
    }
    // An empty range draws nothing: the stream goes on where it was.
    seed = -5;
    ran3(&seed);
    a.permute_genes(2, 0, 3);
    int probe = 1;
    const double next = ran3(&probe);
    seed = -5;
    ran3(&seed);
    EXPECT_EQ(ran3(&probe), next);
}

TEST(AmovaPhenotypes, LoadedOncePerIndividualAndShuffledWithinGroups) {
    Tables t;
    Amova& a = *t.a;
    ASSERT_EQ(a.initialize(), 1);
    // A: 1 individual of P + 1 of Q (2 copies for a size of 3: noted);
    // B: 1 of R; C: 1 of S.
    TPhenotype P, Q, R, S;
    P.count = Q.count = R.count = S.count = 1;
    t.samples.populations.data[0]->individuals.add_copy(P);
    t.samples.populations.data[0]->individuals.add_copy(Q);
    t.samples.populations.data[1]->individuals.add_copy(R);
    t.samples.populations.data[2]->individuals.add_copy(S);
    std::ostringstream log;
    std::ostream* old = _AOS_;
    _AOS_ = &log;
    a.Load_Phen_Vector();
    _AOS_ = old;
    ASSERT_EQ(a.phenVector.count, 4);
    const TPhenDB& dbA = t.samples.populations.data[0]->individuals;
    EXPECT_EQ(a.phenVector[0], dbA.at(0));
    EXPECT_EQ(a.phenVector[1], dbA.at(1));
    EXPECT_EQ(a.phenVector[3], t.samples.populations.data[2]->individuals.at(0));
    // 2 x 2 individuals = 4 copies against a size of 3: more than 0.5 apart.
    EXPECT_NE(log.str().find("Population size incompatibility during the load"), std::string::npos);
    EXPECT_NE(log.str().find(": 2  ;;;  3"), std::string::npos);

    // Group 0 holds trunc(1.5) = 1 individual, its first block: unchanged;
    // group 1 holds individuals 1 and 2, B's one the first block.
    const std::vector<TPhenotype*> before(a.phenVector.data, a.phenVector.data + 4);
    for (int draw = 0; draw < 4; ++draw) {
        a.PPAPWG();
        EXPECT_EQ(a.phenVector[0], before[0]);
        std::vector<TPhenotype*> rest = {a.phenVector[1], a.phenVector[2]};
        std::sort(rest.begin(), rest.end());
        std::vector<TPhenotype*> want = {before[1], before[2]};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(rest, want);
        EXPECT_EQ(a.phenVector[3], before[3]);
    }
}

// Two individuals of unknown phase at two loci: AC/AC and AC/BD (or AD/BC).
// The homozygote fixes two copies of AC. Likelihood, up to constants:
//   all of BD's share on AC/BD: p_AC = 3/4, p_BD = 1/4:
//     L = p_AC^2 * 2 p_AC p_BD = 9/16 * 2 * 3/16 = 54/256;
//   AD/BC instead: p_AC = 1/2, p_AD = p_BC = 1/4:
//     L = 1/4 * 2 * 1/16 = 8/256; any mixture lies between.
// So the estimate is AC 3/4, BD 1/4: 3 and 1 of the 4 gene copies.
TEST(AmovaPhenotypes, EMHaplotypesReplaceTheGeneCopies) {
    settings s;
    s.TaskNumber = 0;  // the constructor runs nothing
    s.RecessiveAllelesEM = 0;
    s.InitialConditionsEM = 5;
    s.MaximumNumOfIterationsEM = 5000;
    s.EpsilonValue = 1e-12;
    s.CompactHaplotypeDataBaseEM = 0;
    TAlleleDB adb;
    pheno_test::fill_db(adb, {{"A", "B"}, {"C", "D"}});
    Samples samples;
    Population* p = new Population();
    p->name = "P";
    p->alleleDB = &adb;
    p->profile.GenotypicData = 1;
    pheno_test::add_individual(*p, adb, {"A", "C"}, {"A", "C"});
    pheno_test::add_individual(*p, adb, {"A", "C"}, {"B", "D"});
    ASSERT_EQ(p->sampleSize, 4);
    p->sampleIndex = 0;
    samples.populations.Add(p);
    AmovaStructure st;
    st.groups = {{p}};
    DistMat dm;
    dm.initializeMatrixAndArrays(2);
    Haplo_DB hdb;
    amova_results rec;
    Amova a(s, &st, &samples, &dm, &hdb, &adb, nullptr, 0, 0, &rec);
    p->amova_hapl_list = &p->geneCopyEntries;
    ASSERT_EQ(a.initialize(), 1);
    initialize_ran3(-7);
    a.Calc_new_EM_haplo();

    const PHaploList& list = p->geneCopyEntries;
    ASSERT_EQ(list.count, 2);
    std::vector<std::pair<int, std::string>> got;
    for (int i = 0; i < list.count; ++i) {
        const HaploDef* h = list.data[i]->hapl;
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(h->num_loci(), 2);
        got.emplace_back(list.data[i]->count,
                         std::string(h->allele(0)->name.str) + h->allele(1)->name.str);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{{1, "BD"}, {3, "AC"}}));
    EXPECT_EQ(hdb.haplotypes.count, 2);
    // Settings as they were; fresh zeroed vectors of the matrix's 2 slots.
    EXPECT_EQ(s.TaskNumber, 0);
    EXPECT_EQ(s.RecessiveAllelesEM, 0);
    ASSERT_EQ(p->permCount, 2);
    EXPECT_EQ(p->permWeights[0] + p->permWeights[1], 0);
}
