/*
 * Checks the phenotype database on samples small enough to work out by hand, from likelihoods and
 * tests of equilibrium to shuffling, merging, restriction and random sampling. Tests build an
 * allele database, make phenotypes from allele names and append copies of them to a TPhenDB. In
 * the estimation test the haplotype entries are shared state: build_all_genotypes creates them,
 * update_genotypes reads the frequencies the test writes into them, and update_hapl_freq replaces
 * these by expected counts. Those counts must be divided by 2N before the next round. Where a call
 * reports problems, a LogCapture made beforehand counts the reports.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/alldb.h"
#include "model/pheno.h"
#include "pheno_fixture.h"

using namespace pheno_test;

namespace {

// Phenotype database of one locus from "XY" genotype texts and counts.
void add_one_locus(TPhenDB& pdb, TAlleleDB& db, const std::string& genotype, double count) {
    // Only the first two characters are read, so allele names here have to be single letters: "AB"
    // gives the gametes A and B.
    const std::string a(1, genotype[0]), b(1, genotype[1]);
    TPhenotype* p = pheno(db, {a.c_str()}, {b.c_str()}, count);
    pdb.add_copy(*p);
    delete p;
}

// Takes over p: the database stores a copy and p is deleted, so the caller must not use it
// afterwards.
void add(TPhenDB& pdb, TPhenotype* p) {
    pdb.add_copy(*p);
    delete p;
}

// Lists 2N names for N phenotypes, gamete1 before gamete2 of each. The shuffle replay in
// AllelePermutation swaps by index and relies on this order.
std::vector<std::string> first_position_alleles(const TPhenDB& pdb) {
    std::vector<std::string> v;
    for (int i = 0; i < pdb.num_phenotypes(); ++i) {
        v.push_back(pdb.at(i)->gamete1->allele(0)->name.str);
        v.push_back(pdb.at(i)->gamete2->allele(0)->name.str);
    }
    return v;
}

}  // namespace

TEST(TPhenDB, ExpectationMaximisationOnThreeIndividuals) {
    TAlleleDB db;
    fill_db(db, {{"A", "a"}, {"B", "b"}});
    TPhenDB pdb;
    add(pdb, pheno(db, {"A", "B"}, {"a", "b"}, 1));  // phase unknown
    add(pdb, pheno(db, {"A", "B"}, {"A", "B"}, 2));
    add(pdb, pheno(db, {"A", "b"}, {"A", "b"}, 1));
    TPopHaploDB hdb;
    EXPECT_EQ(pdb.build_all_genotypes(hdb, &db, 0), 1);

    // Entries ab, AB, aB, Ab; freq counts their occurrences over all
    // combinations: AB/ab and Ab/aB once, AB twice, Ab twice.
    ASSERT_EQ(hdb.num_haplotypes(), 4);
    // The second haplotype of a genotype is inserted before the first, so AB/ab enters ab before
    // AB, and its other phase Ab/aB enters aB before Ab.
    const char* order[] = {"ab", "AB", "aB", "Ab"};
    // The count of a phenotype plays no part here: AB/AB stands for two individuals and Ab/Ab for
    // one, yet both add 2 occurrences to the 1 from the double heterozygote.
    const double occurrences[] = {1, 3, 1, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(names(*hdb.at(i)), order[i]);
        EXPECT_EQ(hdb.at(i)->freq, occurrences[i]);
        // Overwrites the occurrence counts with equal starting frequencies that sum to 1.
        hdb.at(i)->freq = 0.25;
    }

    // Must follow each change of the frequencies, since the likelihood is taken from the phenotype
    // probabilities stored by this call. The double heterozygote has two genotypes of 2 x 0.25 x
    // 0.25, together 0.25, and each homozygote has 0.0625. In powers of two that is -2 - 8 - 4 =
    // -14.
    pdb.update_genotypes();
    // ln 0.25 + 2 ln 0.0625 + ln 0.0625
    EXPECT_NEAR(pdb.calc_ln_likelihood(), -14 * std::log(2.0), 1e-12);
    // The call also leaves its result in the member.
    EXPECT_DOUBLE_EQ(pdb.ln_likelihood, -14 * std::log(2.0));

    const int two_n = 2 * pdb.nb_individuals();
    ASSERT_EQ(two_n, 8);
    // Checks that the expected counts sum to 2N and turns them into frequencies in place. It has
    // to run exactly once after each update_hapl_freq, because the next update_genotypes reads the
    // same entries.
    auto normalised = [&]() {
        double sum = 0;
        for (int i = 0; i < 4; ++i) sum += hdb.at(i)->freq;
        EXPECT_DOUBLE_EQ(sum, two_n);  // expected haplotype counts
        for (int i = 0; i < 4; ++i) hdb.at(i)->freq /= two_n;
    };

    // Shares each phenotype's count out by the relative probabilities of its genotypes from the
    // last update_genotypes. Both phases were equally likely, so each of the four haplotypes gets
    // 0.5 from the double heterozygote.
    pdb.update_hapl_freq(hdb);
    normalised();
    // AB: 0.5 + 2*2, ab: 0.5, aB: 0.5, Ab: 0.5 + 2, over 8.
    const double first[] = {1.0 / 16, 9.0 / 16, 1.0 / 16, 5.0 / 16};
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(hdb.at(i)->freq, first[i]);

    pdb.update_genotypes();
    // Double heterozygote 2(9/16)(1/16) + 2(5/16)(1/16) = 28/256, AB/AB
    // (9/16)^2 twice, Ab/Ab (5/16)^2.
    const double expected_lnl =
        std::log(28.0 / 256) + 2 * std::log(81.0 / 256) + std::log(25.0 / 256);
    EXPECT_NEAR(pdb.calc_ln_likelihood(), expected_lnl, 1e-12);

    // The two phases now weigh 18/256 and 10/256, which is 9 to 5. AB gets 2 x 2 from the
    // homozygotes plus 9/14, and Ab gets 2 plus 5/14.
    pdb.update_hapl_freq(hdb);
    normalised();
    // The double heterozygote now splits 9/14 : 5/14.
    const double second[] = {9.0 / 14 / 8, (4 + 9.0 / 14) / 8, 5.0 / 14 / 8, (2 + 5.0 / 14) / 8};
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(hdb.at(i)->freq, second[i], 1e-12);
        sum += hdb.at(i)->freq;
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
}

TEST(TPhenDB, LikelihoodEdgesAndCounts) {
    TAlleleDB db;
    fill_db(db, {{"A", "B"}});
    TPhenDB pdb;
    // With no phenotypes the sums of logarithms are empty and give 0.
    EXPECT_EQ(pdb.calc_ln_likelihood(), 0.0);
    EXPECT_EQ(pdb.link_equil_ln_likelihood(), 0.0);
    EXPECT_EQ(pdb.calc_ln_multinom(), 0.0);
    EXPECT_EQ(pdb.num_loci(), 0);

    add_one_locus(pdb, db, "AB", 1.5);
    add_one_locus(pdb, db, "AA", 2.7);
    // Each count is cut to an integer before adding, 1 + 2 = 3; cutting the sum 4.2 would give 4.
    // The relative frequencies below divide by the uncut 4.2.
    EXPECT_EQ(pdb.nb_individuals(), 3);
    EXPECT_EQ(pdb.num_loci(), 1);
    pdb.convert_freq_to_real();
    EXPECT_DOUBLE_EQ(pdb.at(0)->rel_freq, 1.5 / 4.2);
    EXPECT_DOUBLE_EQ(pdb.at(1)->rel_freq, 2.7 / 4.2);
    {
        // No individual counted: no frequency to give.
        TPhenDB none;
        add_one_locus(none, db, "AB", 0);
        // A stale value shows that the call really writes 0 and does not just leave the entry
        // alone when the total is 0.
        none.at(0)->rel_freq = 0.5;
        none.convert_freq_to_real();
        EXPECT_EQ(none.at(0)->rel_freq, 0.0);
        std::ostringstream os;
        EXPECT_EQ(TPhenDB().percent_correct_gametic_phase(os), 0.0);
    }

    pdb.at(0)->prob = 0.5;
    pdb.at(1)->prob = 0.0;
    // A phenotype of probability 0 would give minus infinity; the result is the largest negative
    // float instead, so it stays finite and comparable.
    EXPECT_EQ(pdb.calc_ln_likelihood(), -3.4028234663852886e38);
    EXPECT_EQ(pdb.ln_likelihood, -3.4028234663852886e38);

    // ln(1.5 * 2 * 0.1 * 0.4) + 2.7 ln(0.1^2)... with counts as weights.
    db(0, my_string("A"))->freq = 0.1;
    db(0, my_string("B"))->freq = 0.4;
    // This likelihood comes from the allele frequencies alone, so the probability 0 set on the
    // second phenotype above has no effect. AB has 2 x 0.1 x 0.4 = 0.08 and AA has 0.01, weighted
    // by the uncut counts 1.5 and 2.7.
    EXPECT_NEAR(pdb.link_equil_ln_likelihood(),
                1.5 * std::log(2 * 0.1 * 0.4) + 2.7 * std::log(0.01), 1e-12);
    db(0, my_string("A"))->freq = 0;
    // Both phenotypes carry A, so both probabilities are 0 and the same finite floor is returned.
    EXPECT_EQ(pdb.link_equil_ln_likelihood(), -3.4028234663852886e38);

    // Counts 1 and 2 (cut to integers): ln 3! - ln 2!.
    EXPECT_NEAR(pdb.calc_ln_multinom(), std::log(3.0), 1e-12);
}

TEST(TPhenDB, HardyWeinbergStatistic) {
    TAlleleDB db;
    fill_db(db, {{"A", "B", "C", "?"}});
    // The statistic is G, twice the sum of observed x ln(observed/expected), with k(k-1)/2 degrees
    // of freedom for k alleles present in the sample, not in the allele database. For AA 2 and BB
    // 2 the expected counts are 1, 2 and 1, so G = 2(2 ln 2 + 2 ln 2) = 8 ln 2 with 1 degree of
    // freedom.
    struct Case {
        std::map<std::string, double> genotypes;
        double g;
        int df;
    } cases[] = {
        {{{"AA", 1}, {"AB", 2}, {"BB", 1}}, 0.0, 1},
        {{{"AA", 2}, {"BB", 2}}, 8 * std::log(2.0), 1},
        // Every heterozygote once: expected counts 2/3 each.
        {{{"AB", 1}, {"AC", 1}, {"BC", 1}}, 6 * std::log(1.5), 3},
        {{{"AA", 3}}, 0.0, 0},
        // Individuals with a missing allele are left out.
        {{{"AA", 2}, {"BB", 2}, {"A?", 5}, {"??", 1}}, 8 * std::log(2.0), 1},
    };
    for (const Case& c : cases) {
        TPhenDB pdb;
        // The map hands out genotypes in key order, and '?' sorts before the letters, so in the
        // last case the sample begins with the individuals that must be left out.
        for (const auto& g : c.genotypes) add_one_locus(pdb, db, g.first, g.second);
        // Starts at a value the call cannot give, so that a result of 0 is known to have been
        // written.
        int df = -1;
        EXPECT_NEAR(pdb.hw_chi_stat(&db, 0, '?', df), c.g, 1e-12);
        EXPECT_EQ(df, c.df);
    }
}

TEST(TPhenDB, HardyWeinbergStatisticRefusesWhatItCannotTest) {
    LogCapture log;
    TAlleleDB db;
    fill_db(db, {{"A", "B"}, {"C", "D"}});
    TPhenDB two_loci;
    add(two_loci, pheno(db, {"A", "C"}, {"B", "D"}));
    int df = -1;
    // The refusal value is negative, which G for a sample cannot be, so a caller can tell it from
    // a result. The degrees of freedom are set to 0 as well.
    EXPECT_EQ(two_loci.hw_chi_stat(&db, 0, '?', df), -1000.0);
    EXPECT_EQ(df, 0);
    EXPECT_EQ(log.count("TPhenDB::hw_chi_stat()", "invalid number of selected loci"), 1);

    TPhenDB one;
    add_one_locus(one, db, "AB", 1);
    df = -1;
    EXPECT_EQ(one.hw_chi_stat(&db, 7, '?', df), -1000.0);  // no locus 7
    EXPECT_EQ(df, 0);
    // A null allele database is refused in the same way as an unknown locus.
    EXPECT_EQ(one.hw_chi_stat(nullptr, 0, '?', df), -1000.0);
}

TEST(TPhenDB, DegreesOfFreedomOfTheTwoLocusTest) {
    TAlleleDB db;
    fill_db(db, {{"A", "B", "C"}, {"D", "E"}});
    TPhenDB pdb;
    // An empty database gives 1, not 0.
    EXPECT_EQ(pdb.get_num_of_deg_freed(), 1);
    add(pdb, pheno(db, {"A", "D"}, {"B", "E"}));
    add(pdb, pheno(db, {"C", "D"}, {"C", "D"}));
    // Three alleles at the first locus and two at the second give (3 - 1)(2 - 1) = 2.
    EXPECT_EQ(pdb.get_num_of_deg_freed(), 2);

    TPhenDB one;
    add_one_locus(one, db, "AB", 1);
    EXPECT_EQ(one.get_num_of_deg_freed(), 1);
}

TEST(TPhenDB, AllelePermutation) {
    LogCapture log;
    TAlleleDB db;
    fill_db(db, {{"A", "B", "C", "D", "E"}, {"x", "y"}});
    TPhenDB pdb;
    const char* first[][2] = {{"A", "B"}, {"C", "D"}, {"E", "A"}, {"B", "C"}, {"D", "E"}};
    // The second locus is x on every gamete1 and y on every gamete2, so any movement there would
    // show at once.
    for (const auto& f : first) add(pdb, pheno(db, {f[0], "x"}, {f[1], "y"}));
    const std::vector<std::string> before = first_position_alleles(pdb);

    // The shuffle itself: entry i is exchanged with entry i + u(2N - i), the
    // entries being gamete1, gamete2 of each phenotype in turn.
    {
        std::vector<std::string> expected = before;
        // The same negative seed as for the real call below restarts the generator, so both runs
        // draw the same numbers.
        long replay = -9;
        const int m = static_cast<int>(expected.size());
        // With 10 entries, step 0 picks from all of them and step 9 can only pick itself. That
        // last draw is still made, so the number of draws equals the number of entries.
        for (int i = 0; i < m; ++i) {
            const int j = i + static_cast<int>(ran3_seeded(replay) * (m - i));
            std::swap(expected[i], expected[j]);
        }
        TPhenDB copy(pdb);
        long seed = -9;
        // The first element is the number of selected loci, the positions follow. The alleles of
        // the first position listed are shuffled.
        const int two[] = {2, 0, 1};
        copy.permute_alleles(two, seed);
        EXPECT_EQ(first_position_alleles(copy), expected);
        EXPECT_EQ(seed, replay);
    }

    // One or two selected loci pass silently, three are reported but still shuffled, and none is
    // reported and leaves the data alone. The report numbers add up over the cases because they
    // share one log.
    struct Case {
        int selected;
        int reports;  // of message 118 so far
        bool shuffled;
    } cases[] = {{2, 0, true}, {1, 0, true}, {3, 1, true}, {0, 2, false}};
    long seed = -5;
    for (const Case& c : cases) {
        const std::vector<std::string> start = first_position_alleles(pdb);
        const int list[] = {c.selected, 0, 1};
        pdb.permute_alleles(list, seed);
        EXPECT_EQ(log.count("TPhenDB::permute_alleles()", "invalid number of selected loci"),
                  c.reports);
        std::vector<std::string> after = first_position_alleles(pdb);
        // For the shuffled cases an unchanged order is not treated as an error here, as a random
        // permutation may return it; the check after the loop compares the final state with the
        // start.
        if (!c.shuffled) {
            EXPECT_EQ(after, start);
        }
        std::sort(after.begin(), after.end());
        std::vector<std::string> sorted = before;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(after, sorted);  // same alleles, redistributed
        // The second position never moves.
        for (int i = 0; i < pdb.num_phenotypes(); ++i) {
            EXPECT_STREQ(pdb.at(i)->gamete1->allele(1)->name.str, "x");
            EXPECT_STREQ(pdb.at(i)->gamete2->allele(1)->name.str, "y");
        }
    }
    EXPECT_NE(first_position_alleles(pdb), before);
}

TEST(TPhenDB, ExpansionToOneEntryPerIndividual) {
    LogCapture log;
    TAlleleDB db;
    fill_db(db, {{"A", "B"}});
    TPhenDB pdb;
    add_one_locus(pdb, db, "AA", 3);
    pdb.at(0)->rel_freq = 0.3;
    add_one_locus(pdb, db, "AB", 1);
    add_one_locus(pdb, db, "BB", 2.99995);  // counts as 3
    pdb.explode_base();
    ASSERT_EQ(pdb.num_phenotypes(), 7);
    // The phenotypes keep their places with count 1, and the extra copies follow in the same
    // order: two more AA, then two more BB.
    const char* order[] = {"AA", "AB", "BB", "AA", "AA", "BB", "BB"};
    for (int i = 0; i < 7; ++i) {
        TPhenotype* p = pdb.at(i);
        EXPECT_EQ(names(*p->gamete1) + names(*p->gamete2), order[i]);
        EXPECT_EQ(p->count, 1.0);
    }
    // The relative frequency is split evenly among the copies, 0.3 / 3 = 0.1, for the entry in
    // place and for the appended ones alike.
    EXPECT_DOUBLE_EQ(pdb.at(0)->rel_freq, 0.1);
    EXPECT_DOUBLE_EQ(pdb.at(4)->rel_freq, 0.1);
    EXPECT_EQ(pdb.nb_individuals(), 7);
    EXPECT_EQ(
        log.count("TPhenDB::explode_base()", "number of phenotypes changed after DB expansion"), 0);

    TPhenDB half;
    add_one_locus(half, db, "AB", 0.5);
    half.explode_base();
    ASSERT_EQ(half.num_phenotypes(), 1);
    // Half an individual still becomes one whole entry, so the total changes and that is reported.
    EXPECT_EQ(half.at(0)->count, 1.0);
    EXPECT_EQ(
        log.count("TPhenDB::explode_base()", "number of phenotypes changed after DB expansion"), 1);

    // A count far beyond memory is refused before any copy is made.
    TPhenDB absurd;
    add_one_locus(absurd, db, "AB", 1e15);
    absurd.explode_base();
    EXPECT_EQ(absurd.num_phenotypes(), 1);
    EXPECT_EQ(log.count("TPhenDB::explode_base()", "not enough memory"), 1);
}

TEST(TPhenDB, MergingIdenticalPhenotypes) {
    TAlleleDB db;
    fill_db(db, {{"A", "a"}, {"B", "b"}});
    TPhenDB pdb;
    add(pdb, pheno(db, {"A", "B"}, {"a", "b"}, 1));
    // Name and place of the first of several equal phenotypes survive the merge; counts and
    // relative frequencies are added up, 1 + 1 + 2 = 4 and 0.1 + 0.2 = 0.3.
    pdb.at(0)->name = "first";
    pdb.at(0)->rel_freq = 0.1;
    add(pdb, pheno(db, {"A", "B"}, {"A", "B"}, 1));
    add(pdb, pheno(db, {"A", "b"}, {"a", "B"}, 1));  // the first, phase exchanged at B
    add(pdb, pheno(db, {"a", "b"}, {"A", "B"}, 2));  // the first, gametes exchanged
    pdb.at(3)->rel_freq = 0.2;
    add(pdb, pheno(db, {"A", "B"}, {"A", "B"}, 1));
    add(pdb, pheno(db, {"A", "B"}, {"A", "b"}, 1));
    pdb.check_pheno_redundancy();
    ASSERT_EQ(pdb.num_phenotypes(), 3);
    EXPECT_STREQ(pdb.at(0)->name.str, "first");
    EXPECT_EQ(pdb.at(0)->count, 4.0);
    EXPECT_DOUBLE_EQ(pdb.at(0)->rel_freq, 0.3);
    EXPECT_EQ(names(*pdb.at(1)->gamete2), "AB");
    EXPECT_EQ(pdb.at(1)->count, 2.0);
    EXPECT_EQ(names(*pdb.at(2)->gamete2), "Ab");
    EXPECT_EQ(pdb.at(2)->count, 1.0);
    // The marks set while merging are cleared again on the phenotypes that stay.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pdb.at(i)->merged, 0);
    EXPECT_EQ(pdb.nb_individuals(), 7);

    // Phenotypes without gametes are equal when their counts are: 2, 3, 2
    // and a real one leave 4, 3 and the real one.
    TPhenDB bare;
    for (double c : {2.0, 3.0, 2.0}) {
        TPhenotype p;
        p.count = c;
        bare.add_copy(p);
    }
    add(bare, pheno(db, {"A", "B"}, {"a", "b"}, 1));
    bare.check_pheno_redundancy();
    ASSERT_EQ(bare.num_phenotypes(), 3);
    EXPECT_EQ(bare.at(0)->count, 4.0);
    EXPECT_EQ(bare.at(1)->count, 3.0);
    ASSERT_NE(bare.at(2)->gamete1, nullptr);
    EXPECT_EQ(bare.at(2)->count, 1.0);
}

TEST(TPhenDB, RestrictedDatabasesKeepIndividualsAndCounts) {
    TAlleleDB db;
    fill_db(db, {{"A", "a"}, {"B", "b"}, {"C", "c"}});
    TPhenDB pdb;
    add(pdb, pheno(db, {"A", "B", "C"}, {"a", "b", "c"}, 1));
    add(pdb, pheno(db, {"A", "b", "C"}, {"A", "B", "c"}, 2));
    add(pdb, pheno(db, {"a", "b", "c"}, {"a", "B", "c"}, 3));
    pdb.ln_likelihood = -4.5;

    TPhenDB temp;
    // Two loci, positions 2 and 0 in this order, so the restricted gametes read C before A:
    // AbC/ABc becomes CA/cA.
    const int list[] = {2, 2, 0};
    temp.create_temp_PhenDB(list, pdb);
    ASSERT_EQ(temp.num_phenotypes(), 3);
    EXPECT_EQ(temp.num_loci(), 2);
    EXPECT_EQ(temp.nb_individuals(), pdb.nb_individuals());
    EXPECT_EQ(temp.ln_likelihood, -4.5);
    EXPECT_EQ(names(*temp.at(1)->gamete1) + names(*temp.at(1)->gamete2), "CAcA");

    TPhenDB sub;
    // The mask has one flag per locus and keeps the loci in their order, unlike the list above,
    // which starts with a count and can reorder.
    const int mask[] = {0, 1, 0};
    sub.build_sub_PhenDB(mask, pdb, 3);
    ASSERT_EQ(sub.num_phenotypes(), 3);
    EXPECT_EQ(sub.num_loci(), 1);
    EXPECT_EQ(sub.nb_individuals(), 6);
    // One locus left: the Hardy-Weinberg test applies (Bb 1, bB 2, bB 3
    // merge into one heterozygote class of 6).
    sub.check_pheno_redundancy();
    ASSERT_EQ(sub.num_phenotypes(), 1);
    int df = -1;
    // All 6 heterozygous: G = 2 * 6 ln 2.
    EXPECT_NEAR(sub.hw_chi_stat(&db, 1, '?', df), 12 * std::log(2.0), 1e-12);
    EXPECT_EQ(df, 1);

    // Restricting onto itself, and copying.
    temp.create_temp_PhenDB(list, temp);
    // Temp holds C and A at positions 0 and 1. The list asks for positions 2 and 0; the first is
    // dropped and only C stays.
    EXPECT_EQ(temp.num_loci(), 1);  // position 2 no longer exists
    TPhenDB copy;
    copy.if_coeff = 0.7;
    copy = pdb;
    ASSERT_EQ(copy.num_phenotypes(), 3);
    // Assignment makes separate phenotypes and takes over the likelihood, but if_coeff keeps the
    // target's 0.7.
    EXPECT_NE(copy.at(0), pdb.at(0));
    EXPECT_EQ(copy.ln_likelihood, -4.5);
    EXPECT_EQ(copy.if_coeff, 0.7);
}

TEST(TPhenDB, RandomSampleFromHaplotypeFrequencies) {
    LogCapture log;
    TAlleleDB db;
    fill_db(db, {{"A", "a"}, {"B", "b"}});
    TPopHaploDB full;
    full.insert(hap(db, {"A", "B"}), 0.5);
    full.insert(hap(db, {"a", "b"}), 0.5);
    // The constructor takes no seed, so the checks cover only what holds for any draws.
    TPhenDB sample(20, full);
    ASSERT_EQ(sample.num_phenotypes(), 20);
    EXPECT_EQ(sample.nb_individuals(), 20);
    EXPECT_EQ(sample.num_loci(), 2);
    EXPECT_STREQ(sample.at(19)->name.str, "19");
    EXPECT_EQ(log.count("TPhenDB::create_random_list()", "unable to find specified allele"), 0);

    // Frequencies summing to 0.5: three draws in four fail; the 101st
    // failure ends the sampling short.
    TPopHaploDB half;
    half.insert(hap(db, {"A", "B"}), 0.3);
    half.insert(hap(db, {"a", "b"}), 0.2);
    // Both gametes must be found, at 0.5 each, so one attempt in four succeeds. About 101 / 3 = 34
    // individuals exist when the sampling ends, far fewer than 1000.
    TPhenDB short_sample(1000, half);
    EXPECT_LT(short_sample.num_phenotypes(), 1000);
    EXPECT_EQ(log.count("TPhenDB::create_random_list()", "unable to find specified allele"), 101);
}

TEST(TPhenDB, ResamplingUnderLinkageEquilibrium) {
    LogCapture log;
    TAlleleDB db;
    fill_db(db, {{"r", "A"}, {"s", "B"}});
    TPopHaploDB d1, d2;
    d1.insert(hap(db, {"r"}), 0.5);
    d1.insert(hap(db, {"A"}), 0.5005);  // off by half the tolerance
    // These haplotypes hold a single allele of locus 1, which hap() cannot make because it starts
    // at locus 0.
    TPopHaplotype s, b;
    s.append_allele(db(1, my_string("s")));
    b.append_allele(db(1, my_string("B")));
    d2.insert(s, 0.4);
    d2.insert(b, 0.6);

    TPhenDB pdb;
    add(pdb, pheno(db, {"A", "B"}, {"A", "B"}));
    long seed = -3;
    // The phenotype added before is replaced, not kept: 50 entries follow, not 51.
    pdb.resample(50, d1, d2, seed, &db);
    ASSERT_EQ(pdb.num_phenotypes(), 50);
    EXPECT_EQ(pdb.nb_individuals(), 50);
    EXPECT_STREQ(pdb.at(0)->name.str, "0");
    // Names are numbers of gene copies, two per individual, so the third individual is 4.
    EXPECT_STREQ(pdb.at(2)->name.str, "4");
    int hidden = 0;
    for (int i = 0; i < 50; ++i) {
        const TPhenotype* p = pdb.at(i);
        // The recessive alleles (first of each locus) show only twice.
        EXPECT_EQ(p->gamete1->allele(0) == db(0, 0), p->gamete2->allele(0) == db(0, 0));
        EXPECT_EQ(p->gamete1->allele(1) == db(1, 0), p->gamete2->allele(1) == db(1, 0));
        if (p->gamete1->allele(0) != db(0, 0)) ++hidden;
    }
    EXPECT_GT(hidden, 0);

    d2.at(1)->freq = 0.602;  // off by twice the tolerance
    pdb.resample(50, d1, d2, seed, &db);
    // The refused call has already dropped the sample of the previous one, so the database ends up
    // empty.
    EXPECT_EQ(pdb.num_phenotypes(), 0);
    EXPECT_NE(log.text().find("     TPhenDB::resample:  summ of freqs is not 1\n"),
              std::string::npos);
}

TEST(TPhenDB, PhaseReportAndSimilarityToTheGametesAsRead) {
    TAlleleDB db;
    fill_db(db, {{"A", "a"}, {"B", "b"}});
    TPhenDB pdb;
    add(pdb, pheno(db, {"A", "B"}, {"a", "b"}, 1));
    add(pdb, pheno(db, {"A", "b"}, {"a", "B"}, 1));
    add(pdb, pheno(db, {"A", "B"}, {"A", "B"}, 2));
    TPopHaploDB hdb;
    pdb.build_all_genotypes(hdb, &db, 0);
    // Entries ab, AB, aB, Ab.
    const double f[] = {0.3, 0.4, 0.1, 0.2};
    // AB/ab gets 2 x 0.4 x 0.3 = 0.24 and Ab/aB 2 x 0.2 x 0.1 = 0.04, so AB/ab has the share 0.24
    // / 0.28 = 0.85714 in both double heterozygotes.
    for (int i = 0; i < 4; ++i) hdb.at(i)->freq = f[i];
    pdb.update_genotypes();

    std::ostringstream os;
    // The first phenotype was read as the likelier phase, the second was not, and the unambiguous
    // AB/AB counts as correct with its 2 individuals: 3 of 4.
    EXPECT_DOUBLE_EQ(pdb.percent_correct_gametic_phase(os), 0.75);
    EXPECT_EQ(pdb.num_ambiguous, 2);
    EXPECT_EQ(pdb.num_ambiguous_ok, 1);
    const std::string out = os.str();
    EXPECT_EQ(out.substr(0, out.find("Phenotype : 2")),
              "Phenotype : 1 (freq: 1.000000)\n"
              "\tCorrect genotype      : \t0.85714\t[AB] & [ab]\n"
              "\tMost likely genotype  : \t0.85714\t[AB] & [ab]\tPhase OK\n");
    EXPECT_NE(out.find("\t0.14286\t[Ab] & [aB]\n\tMost likely genotype  : \t0.85714\t[AB] & "
                       "[ab]\tBad phase\n"),
              std::string::npos);

    // Gametes as read, counts not used: AB 3, ab 1, Ab 1, aB 1 of 2N = 6.
    TPopHaploDB same;
    same.insert(hap(db, {"A", "B"}), 0.5);
    same.insert(hap(db, {"a", "b"}), 1.0 / 6);
    same.insert(hap(db, {"A", "b"}), 1.0 / 6);
    same.insert(hap(db, {"a", "B"}), 1.0 / 6);
    EXPECT_NEAR(pdb.compute_IF_coeff(&same), 1.0, 1e-12);
    // An entry that was matched with a gamete of the sample is marked.
    EXPECT_EQ(same.at(0)->mark, 1);

    TPopHaploDB disjoint;
    TAlleleDB other;
    // The alleles have the same names but are other objects. Haplotypes are matched by allele
    // object, so nothing is shared.
    fill_db(other, {{"A"}, {"B"}});
    disjoint.insert(hap(other, {"A", "B"}), 1.0);
    EXPECT_NEAR(pdb.compute_IF_coeff(&disjoint), 0.0, 1e-12);
    EXPECT_NEAR(pdb.if_coeff, 0.0, 1e-12);

    // Partly shared: |1/2 - 0.6| + |1/6 - 0.2| for AB and ab, 1/6 each for
    // Ab and aB, 0.2 for the foreign AB: d = 2/3, coefficient 2/3.
    TPopHaploDB partial;
    partial.insert(hap(db, {"a", "b"}), 0.2);
    partial.insert(hap(other, {"A", "B"}), 0.2);
    partial.insert(hap(db, {"A", "B"}), 0.6);
    // The coefficient is 1 - d/2, where d is the sum of absolute frequency differences: equal sets
    // give 1, disjoint ones have d = 2 and give 0.
    EXPECT_NEAR(pdb.compute_IF_coeff(&partial), 2.0 / 3, 1e-12);

    std::ostringstream report;
    pdb.printGenotypeFrequencies(report, 0.0);
    const std::string r = report.str();
    const std::string header =
        "\n\n-------------------------------------------"
        "\nMaximum-likelihood frequencies of genotypes"
        "\n-------------------------------------------\n\n"
        "(Haplotypes that are not listed above have a negative id)\n\n";
    EXPECT_EQ(r.substr(0, header.size()), header);
    // With threshold 0 the report runs to the last of the three phenotypes, numbered from 1.
    EXPECT_NE(r.find("Phenotype #    3\n"), std::string::npos);
}
