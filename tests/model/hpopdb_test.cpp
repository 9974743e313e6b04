#include "model/hpopdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/random.h"
#include "model/alldb.h"
#include "pheno_fixture.h"

using namespace pheno_test;

namespace {

// Restarts the random stream so that a test can replay its draws.
void restart_stream(int seed) {
    int s = seed;
    ran3(&s);
}

}  // namespace

TEST(TPopHaplotype, IdentityEqualityOrderAndCopy) {
    TAlleleDB db, other;
    fill_db(db, {{"A", "C"}, {"G", "T"}});
    fill_db(other, {{"A"}, {"G"}});

    TPopHaplotype ag = hap(db, {"A", "G"}, '-');
    ag.freq = 0.25;
    ag.id = 7;
    ag.fixed = 1;
    TPopHaplotype same_names = hap(other, {"A", "G"});
    EXPECT_FALSE(ag == same_names);  // equal names, different allele objects
    EXPECT_TRUE(ag == hap(db, {"A", "G"}));
    EXPECT_TRUE(TPopHaplotype() == TPopHaplotype());

    // Order by allele names, first differing locus decides.
    EXPECT_TRUE(hap(db, {"A", "T"}) < hap(db, {"C", "G"}));
    EXPECT_TRUE(hap(db, {"A", "G"}) < hap(db, {"A", "T"}));
    EXPECT_FALSE(hap(db, {"A", "T"}) < hap(db, {"A", "T"}));
    EXPECT_FALSE(ag < TPopHaplotype());

    TPopHaplotype copy;
    copy = ag;
    EXPECT_TRUE(copy == ag);
    EXPECT_EQ(copy.freq, 0.25);
    EXPECT_EQ(copy.id, 7);
    EXPECT_EQ(copy.fixed, 1);
    EXPECT_EQ(copy.separator, '-');
    EXPECT_EQ(copy.alleles.ownsItems, 0);

    std::ostringstream os;
    os << ag;
    EXPECT_EQ(os.str(), "A-G-");
}

TEST(TPopHaplotype, RestrictionsKeepTheRequestedLoci) {
    TAlleleDB db;
    fill_db(db, {{"A"}, {"C"}, {"G"}, {"T"}});
    TPopHaplotype src = hap(db, {"A", "C", "G", "T"});
    src.name = "src";
    src.freq = 0.5;
    src.ld_d = 0.3;

    TPopHaplotype r;
    const int list[] = {3, 3, 0, 9};  // position 9 does not exist and is skipped
    r.copy_restricted_hapl(list, src);
    EXPECT_EQ(names(r), "TA");
    EXPECT_EQ(r.freq, 0.5);
    EXPECT_EQ(r.ld_d, 0.0);
    EXPECT_STREQ(r.name.str, "src");

    // The mask is indexed by each allele's locus; the kept alleles learn
    // their position in the source.
    const int mask[] = {0, 1, 0, 1};
    TPopHaplotype s;
    s.build_sub_haplotype(mask, src, 4);
    EXPECT_EQ(names(s), "CT");
    EXPECT_EQ(db(1, my_string("C"))->work_locus, 1);
    EXPECT_EQ(db(3, my_string("T"))->work_locus, 3);
    // A mask shorter than the loci drops what it does not cover.
    s.build_sub_haplotype(mask, src, 2);
    EXPECT_EQ(names(s), "C");

    TPopHaplotype sampled;
    sampled.freq = 3;
    sampled.build_sampled_haplo(12, db(0, my_string("A")), db(2, my_string("G")));
    EXPECT_STREQ(sampled.name.str, "12");
    EXPECT_EQ(sampled.separator, ' ');
    EXPECT_EQ(sampled.freq, 0.0);
    EXPECT_EQ(names(sampled), "AG");
}

TEST(TPopHaploDB, InsertAddsWeightToTheSameAlleleObjects) {
    TAlleleDB db, other;
    fill_db(db, {{"A", "C"}, {"G"}});
    fill_db(other, {{"A"}, {"G"}});
    TPopHaploDB hdb;

    TPopHaplotype ag = hap(db, {"A", "G"});
    ag.freq = 9;  // a new entry stores the weight, not this
    TPopHaplotype* first = hdb.insert(ag, 1.0);
    EXPECT_EQ(hdb.insert(ag, 1.0), first);
    EXPECT_EQ(first->freq, 2.0);
    hdb.insert(hap(db, {"C", "G"}), 0.5);
    hdb.insert(hap(other, {"A", "G"}), 1.0);
    ASSERT_EQ(hdb.num_haplotypes(), 3);
    // Insertion order, never re-sorted.
    EXPECT_EQ(hdb.at(0), first);
    EXPECT_EQ(names(*hdb.at(1)), "CG");
    EXPECT_EQ(hdb.at(2)->allele(0), other(0, my_string("A")));
    EXPECT_EQ(hdb.find(hap(db, {"C", "G"})), hdb.at(1));
    EXPECT_EQ(hdb.find(hap(db, {"C"})), nullptr);
}

TEST(TPopHaploDB, InsertionOrderSurvivesGrowth) {
    // Enough entries to make the array grow past its initial capacity; the
    // last inserted sorts first by name but must stay last.
    TAlleleDB db;
    for (int i = 0; i < 300; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "z%03d", i);
        db.InsertAllPos(0, my_string(name), 1.0);
    }
    db.InsertAllPos(0, my_string("a"), 1.0);
    TPopHaploDB hdb;
    for (int i = 0; i <= 300; ++i) {
        TPopHaplotype h;
        h.append_allele(db(0, i));
        hdb.insert(h, 1.0);
    }
    ASSERT_EQ(hdb.num_haplotypes(), 301);
    for (int i = 0; i <= 300; ++i) EXPECT_EQ(hdb.at(i)->allele(0), db(0, i));
}

TEST(TPopHaploDB, RandomStartFrequencies) {
    TAlleleDB db;
    fill_db(db, {{"A", "C", "G"}});
    TPopHaploDB hdb;
    EXPECT_EQ(hdb.assign_rand_init_freq(5), static_cast<double>(FLT_MAX));

    for (const char* n : {"A", "C", "G"}) hdb.insert(hap(db, {n}), 1.0);
    for (int i = 0; i < 3; ++i) hdb.at(i)->fixed = 1;
    EXPECT_DOUBLE_EQ(hdb.assign_rand_init_freq(5), 1.0 / 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(hdb.at(i)->freq, 1.0 / 3);
        EXPECT_DOUBLE_EQ(hdb.at(i)->old_freq, 1.0 / 3);
    }

    // One draw per non-fixed haplotype, in database order: weights u*w+1.
    hdb.at(0)->fixed = 0;
    hdb.at(2)->fixed = 0;
    restart_stream(-11);
    const double smallest = hdb.assign_rand_init_freq(5);
    restart_stream(-11);
    int s = 1;
    const double w0 = ran3(&s) * 5 + 1, w2 = ran3(&s) * 5 + 1;
    const double total = w0 + 1 + w2;
    EXPECT_DOUBLE_EQ(hdb.at(0)->freq, w0 / total);
    EXPECT_DOUBLE_EQ(hdb.at(1)->freq, 1 / total);
    EXPECT_DOUBLE_EQ(hdb.at(2)->freq, w2 / total);
    EXPECT_DOUBLE_EQ(smallest, 1 / total);  // both weights are at least 1
}

TEST(TPopHaploDB, ConvergenceSelectionAndCleaning) {
    TAlleleDB db;
    fill_db(db, {{"A", "C", "G", "T"}});
    TPopHaploDB hdb;
    const double f[] = {0.1, 0.4, -0.2, 0.7};
    const char* n[] = {"A", "C", "G", "T"};
    for (int i = 0; i < 4; ++i) hdb.insert(hap(db, {n[i]}), f[i]);

    hdb.convergence(1.0);
    EXPECT_TRUE(hdb.convergence(1e-12));
    EXPECT_FALSE(hdb.convergence(0.0));
    hdb.at(0)->freq = 0.15;  // changes of 0.05 in total
    EXPECT_FALSE(hdb.convergence(0.05 - 1e-9));

    // Running sums 0.15, 0.55, 0.35, 1.05.
    struct {
        double u;
        int index;
    } cases[] = {{0.0, 0},  {0.149, 0}, {0.15, 1},  {0.54, 1},
                 {0.55, 3}, {1.04, 3},  {1.05, -1}, {5, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(hdb.select_haplotype(c.u), c.index < 0 ? nullptr : hdb.at(c.index)) << c.u;

    double zero = 0;
    hdb.cleanDB(zero);  // only the negative one goes
    ASSERT_EQ(hdb.num_haplotypes(), 3);
    EXPECT_EQ(names(*hdb.at(0)) + names(*hdb.at(1)) + names(*hdb.at(2)), "ACT");
    double half = 0.4;
    hdb.cleanDB(half);
    ASSERT_EQ(hdb.num_haplotypes(), 2);
    EXPECT_EQ(names(*hdb.at(0)) + names(*hdb.at(1)), "CT");
    EXPECT_EQ(half, 0.4);
}

TEST(TPopHaploDB, BootstrapStandardDeviations) {
    TAlleleDB db;
    fill_db(db, {{"A", "C", "G"}});
    TPopHaploDB point;
    point.insert(hap(db, {"A"}), 0.6);
    point.insert(hap(db, {"C"}), 0.0);  // not above x: gets no sums
    point.insert(hap(db, {"G"}), 0.4);

    const double reps[][3] = {{0.2, 0.1, 0.5}, {0.4, 0.3, 0.5}};
    bool reversed = false;
    for (const auto& r : reps) {
        // A replicate holds its haplotypes in its own order, with entries
        // the point estimates lack.
        TAlleleDB foreign;
        fill_db(foreign, {{"A"}});
        TPopHaploDB est;
        est.insert(hap(db, {reversed ? "G" : "A"}), reversed ? r[2] : r[0]);
        est.insert(hap(db, {"C"}), r[1]);
        est.insert(hap(db, {reversed ? "A" : "G"}), reversed ? r[0] : r[2]);
        est.insert(hap(foreign, {"A"}), 0.9);
        point.sums_hapl_frequencies(est, 0.0);
        reversed = true;
    }
    EXPECT_DOUBLE_EQ(point.at(0)->sum, 0.6);
    EXPECT_DOUBLE_EQ(point.at(0)->sum_sq, 0.2);
    EXPECT_EQ(point.at(1)->sum, 0.0);

    point.calc_sd(1);  // too few replicates: nothing changes
    EXPECT_DOUBLE_EQ(point.at(0)->sum_sq, 0.2);

    point.calc_sd(2);
    // Values 0.2 and 0.4: sample variance 0.02.
    EXPECT_NEAR(point.at(0)->sum_sq, std::sqrt(0.02), 1e-12);
    EXPECT_EQ(point.at(1)->sum_sq, 0.0);
    EXPECT_EQ(point.at(2)->sum_sq, 0.0);  // equal values
    EXPECT_DOUBLE_EQ(point.at(0)->sum, 0.6);
}

TEST(TPopHaploDB, ReferenceHaplotypeAndCompaction) {
    TAlleleDB db;
    fill_db(db, {{"?", "A", "C"}, {"B"}, {"T", "G"}});
    TPopHaploDB hdb;
    TPopHaplotype abt = hap(db, {"A", "B", "T"});
    abt.name = "h1";
    TPopHaplotype cbg = hap(db, {"C", "B", "G"});
    cbg.name = "h2";
    hdb.insert(cbg, 0.4);
    hdb.insert(abt, 0.6);

    hdb.compact(&db, '?');
    ASSERT_NE(hdb.reference, nullptr);
    ASSERT_EQ(hdb.mask_len, 3);
    EXPECT_EQ(hdb.locus_mask[0], 1);
    EXPECT_EQ(hdb.locus_mask[1], 0);
    EXPECT_EQ(hdb.locus_mask[2], 1);
    EXPECT_EQ(names(*hdb.reference), "ABT");  // "?" is skipped for the reference
    EXPECT_EQ(names(*hdb.at(0)), "CG");
    EXPECT_EQ(names(*hdb.at(1)), "AT");

    // The full table shows all three loci again, rows sorted by names.
    std::ostringstream os;
    hdb.print(os, 1, 0.0);
    const std::string out = os.str();
    EXPECT_NE(out.find("    1          h1\t  0.600000  0.000000\tABT\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    2          h2\t  0.400000  0.000000\tCBG\n"), std::string::npos) << out;

    // A deep copy keeps mask and reference and owns them.
    TPopHaploDB copy;
    copy = hdb;
    hdb.empty();
    EXPECT_EQ(hdb.reference, nullptr);
    EXPECT_EQ(hdb.locus_mask, nullptr);
    ASSERT_EQ(copy.num_haplotypes(), 2);
    ASSERT_NE(copy.locus_mask, nullptr);
    EXPECT_EQ(copy.locus_mask[1], 0);
    EXPECT_EQ(names(*copy.reference), "ABT");

    // Without a polymorphic locus nothing is shortened.
    TAlleleDB mono;
    fill_db(mono, {{"A"}, {"B"}});
    TPopHaploDB m;
    m.insert(hap(mono, {"A", "B"}), 1);
    m.compact(&mono, '?');
    EXPECT_EQ(m.reference, nullptr);
    EXPECT_EQ(names(*m.at(0)), "AB");
}

TEST(TPopHaploDB, PrintedTable) {
    TAlleleDB db;
    fill_db(db, {{"A", "C"}, {"G", "T"}});
    TPopHaploDB hdb;
    const char* h[][2] = {{"C", "G"}, {"A", "T"}, {"A", "G"}, {"C", "T"}};
    const double f[] = {0.5, 0.3, 0.2, 1e-05};
    for (int i = 0; i < 4; ++i) {
        TPopHaplotype x = hap(db, {h[i][0], h[i][1]}, ' ');
        x.name = std::to_string(i + 1).c_str();
        hdb.insert(x, f[i])->sum_sq = i == 1 ? 0.05 : 0.0;
    }
    std::ostringstream os;
    hdb.print(os, 0, 1e-05);
    const std::string expected =
        "\n------------------------------------------\n"
        "Maximum-likelihood haplotype frequencies :\n"
        "------------------------------------------\n\n"
        "Total number of possible haplotypes      :              4\n"
        "Minimum frequency to reach for output    :       1.00e-05\n\n"
        "---------------------------------------\n"
        "    #   Haplotype     Freq.      s.d.\n"
        "---------------------------------------\n\n"
        "    1           3  0.200000    0.000000\tA G \n"
        "    2           2  0.300000    0.050000\tA T \n"
        "    3           1  0.500000    0.000000\tC G \n"
        "---------------------------------------\n\n"
        "Sum of all 4 haplotype frequencies : 1.000010\n\n"
        "Sum of 3 listed frequencies : 1.000000\n\n";
    EXPECT_EQ(os.str(), expected);
    // Numbers of the table; the one at the threshold is unlisted.
    EXPECT_EQ(hdb.at(2)->id, 1);
    EXPECT_EQ(hdb.at(1)->id, 2);
    EXPECT_EQ(hdb.at(0)->id, 3);
    EXPECT_EQ(hdb.at(3)->id, -1);

    TPopHaploDB none;
    std::ostringstream empty_os;
    none.print(empty_os, 1, 0.0);
    const std::string e = empty_os.str();
    EXPECT_NE(e.find("haplotypes      :              0\n"), std::string::npos);
    EXPECT_NE(e.find("output    :           0.00\n"), std::string::npos);
    EXPECT_NE(e.find("Sum of all 0 haplotype frequencies : 0.000000\n\n"
                     "Sum of 0 listed frequencies : 0.000000\n\n"),
              std::string::npos);
}

TEST(TPopHaploDB, LinkageEquilibriumAndInbreedingTerms) {
    TAlleleDB db;
    fill_db(db, {{"A", "a"}, {"B", "b"}});
    db(0, my_string("A"))->exp_freq = 0.6;
    db(1, my_string("b"))->exp_freq = 0.3;
    TPopHaploDB hdb;
    hdb.insert(hap(db, {"A", "b"}), 0.5)->homo_count = 2;
    hdb.insert(hap(db, {"A", "B"}), 0.25);
    hdb.comp_link_equil_hapl_freq();
    EXPECT_DOUBLE_EQ(hdb.at(0)->freq, 0.18);
    EXPECT_DOUBLE_EQ(hdb.at(1)->freq, 0.0);  // exp_freq of B is 0

    // 2 / (0.18 + 0.82 * 0.5)
    EXPECT_DOUBLE_EQ(hdb.sum_homoz_inbreeding(0.5), 2 / 0.59);
    hdb.reset_homo_count();
    EXPECT_EQ(hdb.sum_homoz_inbreeding(0.5), 0.0);
}

TEST(TPopHaplotype, ShrinkKeepsTheUnmaskedPositionsOfALongHaplotype) {
    // 200000 loci, every other one masked out.
    const int n = 200000;
    TAlleleDB db;
    db.InsertAllPos(0, my_string("A"), 1.0);
    TAllele* a = db(0, 0);
    TPopHaplotype h;
    for (int i = 0; i < n; ++i) h.append_allele(i % 2 ? a : nullptr);
    std::vector<int> mask(n);
    for (int i = 0; i < n; ++i) mask[i] = i % 2;
    TShrinkMask m{n, mask.data()};
    shrink(h, &m);
    ASSERT_EQ(h.num_alleles(), n / 2);
    for (int i = 0; i < n / 2; ++i) ASSERT_EQ(h.allele(i), a);
}

TEST(TPopHaploDB, ExpansionMergingAndLinkageCoefficients) {
    LogCapture log;
    TAlleleDB db;
    fill_db(db, {{"A", "a"}, {"B", "b"}});
    TPopHaploDB hdb;
    hdb.insert(hap(db, {"A", "B"}), 3.0);
    hdb.insert(hap(db, {"a", "b"}), 1.5);  // not a whole count: warned, kept as 1
    hdb.explode_base();
    ASSERT_EQ(hdb.num_haplotypes(), 4);
    const char* order[] = {"AB", "ab", "AB", "AB"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(names(*hdb.at(i)), order[i]);
    EXPECT_EQ(hdb.at(0)->freq, 1.0);
    EXPECT_EQ(hdb.at(3)->freq, 1.0);
    EXPECT_EQ(hdb.at(1)->freq, 1.5);
    EXPECT_EQ(log.count("TPopHaploDB::explode_base()",
                        "haplotype frequencies are not absolute frequencies"),
              1);

    hdb.check_redundancy();
    ASSERT_EQ(hdb.num_haplotypes(), 2);
    EXPECT_EQ(hdb.at(0)->freq, 3.0);

    // AB 0.5, ab 0.5: D = 0.5 - 0.25 and D' = 1 for both.
    hdb.at(0)->freq = 0.5;
    hdb.at(1)->freq = 0.5;
    EXPECT_EQ(hdb.update_lk_equil(), 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_DOUBLE_EQ(hdb.at(i)->ld_d, 0.25);
        EXPECT_DOUBLE_EQ(hdb.at(i)->ld_dprime, 1.0);
    }
    EXPECT_NEAR(hdb.calc_hapl_lk_dis(), 0.0, 1e-12);  // ln 0! twice

    // Shuffling the first position keeps its alleles, the second stays.
    hdb.insert(hap(db, {"A", "b"}), 1);
    hdb.insert(hap(db, {"a", "B"}), 1);
    // Replayed: for i = 1..4, the first alleles of haplotypes i-1 and
    // i-1 + u(4-i+1) are exchanged.
    std::string expected;
    for (int i = 0; i < 4; ++i) expected += hdb.at(i)->allele(0)->name.str;
    restart_stream(-23);
    int s = 1;
    for (int i = 1; i <= 4; ++i) {
        const int r = i - 1 + static_cast<int>(ran3(&s) * (4 - i + 1));
        std::swap(expected[i - 1], expected[r]);
    }
    restart_stream(-23);
    int one = 1;
    hdb.permute(&one);
    std::string first, second;
    for (int i = 0; i < 4; ++i) {
        first += hdb.at(i)->allele(0)->name.str;
        second += hdb.at(i)->allele(1)->name.str;
    }
    EXPECT_EQ(first, expected);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, "AAaa");
    EXPECT_EQ(second, "BbbB");

    // The placeholder reference belongs to its database; a copy gets its own.
    TPopHaploDB* placeholder = new TPopHaploDB;
    int three = 3;
    placeholder->init_ref_hapl(&three);
    ASSERT_EQ(placeholder->reference->num_alleles(), 3);
    EXPECT_STREQ(placeholder->reference->allele(2)->name.str, "UNDEF");
    TPopHaploDB kept(*placeholder);
    delete placeholder;
    ASSERT_EQ(kept.reference->num_alleles(), 3);
    EXPECT_STREQ(kept.reference->allele(0)->name.str, "UNDEF");

    // An absurd count is refused before any copy is made.
    TPopHaploDB absurd;
    absurd.insert(hap(db, {"A", "B"}), 1e12);
    absurd.explode_base();
    EXPECT_EQ(absurd.num_haplotypes(), 1);
    EXPECT_EQ(log.count("TPopHaploDB::explode_base()", "not enough memory"), 1);
}

// Copies into a list that already has room reuse it: what is left past the
// copied alleles must read as nothing.
TEST(TPopHaplotype, CopiesIntoRoomyListsKeepOnlyTheSource) {
    TAlleleDB db;
    fill_db(db, {{"A", "C"}, {"G", "T"}, {"X"}});
    TPopHaplotype longer = hap(db, {"C", "T", "X"}, '/');
    TPopHaplotype shorter = hap(db, {"A"});
    shorter.freq = 0.5;
    longer = shorter;
    EXPECT_TRUE(longer == shorter);
    EXPECT_EQ(longer.num_alleles(), 1);
    EXPECT_EQ(longer.allele(1), nullptr);
    EXPECT_EQ(longer.alleles.data[1], nullptr);
    EXPECT_EQ(longer.separator, 0);
    EXPECT_EQ(longer.freq, 0.5);

    const TPopHaplotype& src = hap(db, {"C", "G", "X"}, '-');
    const TPopHaplotype built(src);
    EXPECT_TRUE(built == src);
    EXPECT_EQ(built.separator, '-');
    EXPECT_EQ(built.alleles.ownsItems, 0);
}

// Lookups by exchange keys: the first entry of a content wins, a shorter or
// longer list is another content, and exchanging the allele at one position
// changes the key by the two position terms.
TEST(THaploKeyIndex, FirstEntryOfEachContent) {
    TAlleleDB db;
    fill_db(db, {{"A", "a"}, {"B", "b"}, {"C"}});
    TPopHaploDB hdb;
    TPopHaplotype* first = hdb.append_copy(hap(db, {"A", "B"}), 0.1);
    hdb.append_copy(hap(db, {"A", "B"}), 0.2);
    TPopHaplotype* ab = hdb.append_copy(hap(db, {"A", "b"}), 0.3);
    TPopHaplotype* abc = hdb.append_copy(hap(db, {"A", "B", "C"}), 0.4);
    THaploKeyIndex index;
    EXPECT_EQ(index.find(0, nullptr, 0), nullptr);  // never built
    index.build(hdb);
    auto look = [&](const TPopHaplotype& h) {
        return index.find(THaploKeyIndex::key_of(h.alleles.data, h.num_alleles()), h.alleles.data,
                          h.num_alleles());
    };
    EXPECT_EQ(look(hap(db, {"A", "B"})), first);
    EXPECT_EQ(look(hap(db, {"A", "b"})), ab);
    EXPECT_EQ(look(hap(db, {"A", "B", "C"})), abc);
    EXPECT_EQ(look(hap(db, {"A"})), nullptr);
    EXPECT_EQ(look(hap(db, {"a", "B"})), nullptr);

    TAllele* B = db(1, my_string("B"));
    TAllele* b = db(1, my_string("b"));
    const TPopHaplotype big = hap(db, {"A", "B"}), small = hap(db, {"A", "b"});
    EXPECT_EQ(THaploKeyIndex::key_of(big.alleles.data, 2) ^ THaploKeyIndex::position_term(1, B) ^
                  THaploKeyIndex::position_term(1, b),
              THaploKeyIndex::key_of(small.alleles.data, 2));
}
