/*
 * Checks single phenotypes: which genotypes fit a pair of gametes, how probable they are, and how
 * phenotypes are compared, copied, restricted, resampled and printed. The haplotype database is
 * shared state: build_genotypes inserts each haplotype it forms there and stores genotypes that
 * point to the entries, the test then writes frequencies into the entries, and update_gen_prob
 * turns them into probabilities. A plain enumeration on lists of allele pointers serves as the
 * yardstick for the faster one in the class. Entry order counts as part of the result, since tests
 * address haplotypes by index.
 */
#include "model/pheno.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/alldb.h"
#include "pheno_fixture.h"

using namespace pheno_test;

namespace {

// Keeps the two haplotypes in stored order, so Ab/aB and aB/Ab are different texts although they
// are the same genotype.
std::string genotype_names(const TGenotype& g) { return names(*g.hapl1) + "/" + names(*g.hapl2); }

// The enumeration of compatible genotypes written out plainly, for
// comparison: every counter value of the full count (2^L combinations
// under the recessive model, 2^(h-1) in phase mode), each haplotype looked
// up by a walk of the list, each genotype checked against the list.
typedef std::vector<const TAllele*> Content;
// One distinct haplotype. freq counts its insertions, and fixed is the flag that came with the
// first of them.
struct RefEntry {
    Content alleles;
    double freq;
    int fixed;
};
struct RefDB {
    std::vector<RefEntry> entries;
    // Returns the number of the first entry with the same allele pointers at every position. A
    // repeat only adds 1 to freq; its fixed argument is ignored, so a haplotype first formed
    // without a substituted allele stays at 0.
    int insert(const Content& c, int fixed) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].alleles == c) {
                entries[i].freq += 1;
                return static_cast<int>(i);
            }
        entries.push_back({c, 1.0, fixed});
        return static_cast<int>(entries.size()) - 1;
    }
};
typedef std::vector<std::pair<int, int>> RefGenotypes;  // entry numbers

// Forms one pair of haplotypes for each counter value, enters both in db and returns the distinct
// pairs as entry numbers. For AB/ab without the recessive model h is 2 and K is 2: c = 0 leaves
// AB/ab, c = 1 exchanges the second locus and gives Ab/aB. The entries are then ab, AB, aB, Ab.
RefGenotypes reference_build(RefDB& db, const Content& g1, const Content& g2, const TAlleleDB& adb,
                             bool recessive) {
    const int L = static_cast<int>(g1.size());
    std::vector<int> het;
    for (int i = 0; i < L; ++i)
        if (g1[i] != g2[i]) het.push_back(i);
    const int h = static_cast<int>(het.size());
    // With every locus heterozygous there is no homozygote that could hide a recessive allele, so
    // the recessive model comes down to the choice of phase.
    const bool phase = !recessive || h == L;
    // Exchanging all heterozygous loci gives the same genotype again, so one of them can be held
    // and h - 1 are left to vary. No or one heterozygous locus leaves a single combination. The
    // recessive count varies every locus, so it can meet a genotype twice.
    const long long K = phase ? (h > 1 ? 1LL << (h - 1) : 1) : 1LL << L;
    RefGenotypes genotypes;
    for (long long c = 0; c < K; ++c) {
        Content t1 = g1, t2 = g2;
        int fixed2 = 0;
        if (phase) {
            // Starts at 1 because the first heterozygous locus keeps the phase as read; bit k - 1
            // stands for heterozygous locus k.
            for (int k = 1; k < h; ++k)
                if ((c >> (k - 1)) & 1) std::swap(t1[het[k]], t2[het[k]]);
        } else {
            for (int i = 0; i < L; ++i) {
                if (!((c >> i) & 1)) continue;
                // Allele 0 of a locus is its recessive one. Insertion order in the allele database
                // therefore decides which allele can be hidden.
                const TAllele* r = adb.locus(t1[i]->locus)->allele(0);
                // A heterozygote changes phase, and for a recessive homozygote the exchange has no
                // effect. What is left is a dominant homozygote: B/B becomes B/r, with r in the
                // second haplotype only.
                if (t1[i] != t2[i] || t1[i] == r) {
                    std::swap(t1[i], t2[i]);
                } else {
                    t2[i] = r;
                    fixed2 = 1;
                }
            }
        }
        // The second haplotype goes in before the first. Changing this order would renumber the
        // entries and break the comparison with the class.
        const int p2 = db.insert(t2, fixed2);
        const int p1 = db.insert(t1, 0);
        // A pair counts as known in either order. Its haplotypes have been inserted by then, so
        // repeated combinations still raise the occurrence counts.
        bool repeat = false;
        for (const auto& g : genotypes)
            if ((g.first == p1 && g.second == p2) || (g.first == p2 && g.second == p1))
                repeat = true;
        if (!repeat) genotypes.push_back({p1, p2});
    }
    return genotypes;
}

// The allele pointers in order of position, so contents are compared by allele object and not by
// name.
Content content_of(const TPopHaplotype& h) {
    Content c;
    for (int i = 0; i < h.num_alleles(); ++i) c.push_back(h.allele(i));
    return c;
}

}  // namespace

TEST(TPhenotype, TwoHeterozygousLociGiveFourHaplotypesAndTwoGenotypes) {
    TAlleleDB db;
    fill_db(db, {{"A", "a"}, {"B", "b"}});
    std::unique_ptr<TPhenotype> p(pheno(db, {"A", "B"}, {"a", "b"}));
    TPopHaploDB hdb;
    p->build_genotypes(hdb, &db, 0, false);

    EXPECT_EQ(p->num_het, 2);
    EXPECT_EQ(p->homozygous, 0);
    ASSERT_EQ(p->num_genotypes, 2);
    ASSERT_EQ(p->genotypes.count, 2);
    EXPECT_EQ(genotype_names(*p->genotypes.data[0]), "AB/ab");  // the gametes as read
    EXPECT_EQ(genotype_names(*p->genotypes.data[1]), "Ab/aB");
    ASSERT_EQ(hdb.num_haplotypes(), 4);
    const char* order[] = {"ab", "AB", "aB", "Ab"};  // second haplotype inserted first
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(names(*hdb.at(i)), order[i]);
        // Each of the four haplotypes occurs in exactly one of the two genotypes.
        EXPECT_EQ(hdb.at(i)->freq, 1.0);
    }
}

TEST(TPhenotype, GenotypeCountFollowsTheHeterozygousLoci) {
    TAlleleDB db;
    fill_db(db, {{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}});
    // For h heterozygous loci 2^(h-1) genotypes are expected, and one when h is 0 or 1. Only h = 0
    // sets the homozygous flag.
    struct Case {
        std::vector<const char*> g1, g2;
        int het, genotypes, homozygous;
    } cases[] = {
        {{"A", "B", "C", "D"}, {"A", "B", "C", "D"}, 0, 1, 1},
        {{"A", "B", "C", "D"}, {"A", "b", "C", "D"}, 1, 1, 0},
        {{"A", "B", "C", "D"}, {"a", "B", "c", "D"}, 2, 2, 0},
        {{"A", "B", "C", "D"}, {"a", "B", "c", "d"}, 3, 4, 0},
        {{"A", "B", "C", "D"}, {"a", "b", "c", "d"}, 4, 8, 0},
    };
    for (const Case& c : cases) {
        TPopHaplotype h1, h2;
        for (size_t i = 0; i < c.g1.size(); ++i) {
            h1.append_allele(db(static_cast<int>(i), my_string(c.g1[i])));
            h2.append_allele(db(static_cast<int>(i), my_string(c.g2[i])));
        }
        TPhenotype p(&h1, &h2, 0);
        TPopHaploDB hdb;
        p.build_genotypes(hdb, &db, 0, false);
        EXPECT_EQ(p.num_het, c.het);
        EXPECT_EQ(p.homozygous, c.homozygous);
        ASSERT_EQ(p.genotypes.count, c.genotypes) << c.het;
        EXPECT_EQ(p.num_genotypes, c.genotypes);
        // Stays at 4 for the phenotype without a heterozygous locus, which skips the check below.
        int first_het = 0;
        while (first_het < 4 && h1.allele(first_het) == h2.allele(first_het)) ++first_het;
        for (int g = 0; g < p.genotypes.count; ++g) {
            const TGenotype* gt = p.genotypes.data[g];
            // The first heterozygous locus always keeps the phase of the data.
            if (first_het < 4) {
                EXPECT_EQ(gt->hapl1->allele(first_het), h1.allele(first_het));
            }
            // Compares with each earlier genotype in both orders, as a genotype is an unordered
            // pair of haplotypes.
            for (int k = 0; k < g; ++k) {
                const TGenotype* o = p.genotypes.data[k];
                EXPECT_FALSE(o->hapl1 == gt->hapl1 && o->hapl2 == gt->hapl2);
                EXPECT_FALSE(o->hapl1 == gt->hapl2 && o->hapl2 == gt->hapl1);
            }
        }
        if (c.homozygous) {
            const TGenotype* g = p.genotypes.data[0];
            // Both sides point to one entry, since the two gametes have equal content. Its
            // probability is then the square, 0.3 x 0.3 = 0.09, without the factor 2.
            EXPECT_EQ(g->hapl1, g->hapl2);
            g->hapl1->freq = 0.3;
            p.update_gen_prob();
            EXPECT_DOUBLE_EQ(g->prob, 0.09);
            EXPECT_DOUBLE_EQ(p.prob, 0.09);
            EXPECT_DOUBLE_EQ(g->rel_prob, 1.0);
        }
    }
}

TEST(TPhenotype, TooManyHeterozygousLociAreRefused) {
    LogCapture log;
    TAlleleDB db;
    const int n = 40;
    for (int i = 0; i < n; ++i) {
        db.InsertAllPos(i, my_string("x"), 1.0);
        db.InsertAllPos(i, my_string("y"), 1.0);
    }
    // 33 heterozygous loci exceed the enumeration's limit; 24 would need
    // gigabytes (2^23 genotypes, each with two new haplotypes); 40 loci
    // homozygous for a dominant allele under the recessive model mean 2^40
    // combinations.
    struct Case {
        // Loci before het carry alleles 0 and 1; those from het on carry homozygous_allele twice.
        // Allele 1 is a dominant one, which under the recessive model doubles the combinations at
        // each locus.
        int het, loci, recessive, homozygous_allele;
    } cases[] = {{33, 33, 0, 0}, {24, 24, 0, 0}, {0, 40, 1, 1}};
    int reports = 0;
    for (const Case& c : cases) {
        TPopHaplotype h1, h2;
        for (int i = 0; i < c.loci; ++i) {
            const int hom = c.homozygous_allele;
            h1.append_allele(i < c.het ? db(i, 0) : db(i, hom));
            h2.append_allele(i < c.het ? db(i, 1) : db(i, hom));
        }
        TPhenotype p(&h1, &h2, 0);
        TPopHaploDB hdb;
        p.build_genotypes(hdb, &db, c.recessive, false);
        // The number of heterozygous loci is known even after a refusal, but neither genotypes nor
        // haplotypes are left behind.
        EXPECT_EQ(p.num_het, c.het);
        EXPECT_EQ(p.genotypes.count, 0);
        EXPECT_EQ(hdb.num_haplotypes(), 0);
        EXPECT_EQ(log.count("TPhenotype::build_genotypes()", "too many heterozygous loci"),
                  ++reports);
        // An impossible phenotype: probability 0.
        p.update_gen_prob();
        EXPECT_EQ(p.prob, 0.0);
    }
}

TEST(TPhenotype, RecessiveModelAddsTheHiddenRecessiveAllele) {
    TAlleleDB db;
    fill_db(db, {{"r", "B", "C"}, {"s", "D"}});
    {
        std::unique_ptr<TPhenotype> p(pheno(db, {"B"}, {"B"}));
        TPopHaploDB hdb;
        p->build_genotypes(hdb, &db, 1, false);
        EXPECT_EQ(p->homozygous, 0);
        ASSERT_EQ(p->genotypes.count, 2);
        EXPECT_EQ(genotype_names(*p->genotypes.data[0]), "B/B");
        EXPECT_EQ(genotype_names(*p->genotypes.data[1]), "B/r");
        ASSERT_EQ(hdb.num_haplotypes(), 2);
        // The first combination B/B inserts B twice and the second, B/r, inserts it once more,
        // which makes 3.
        EXPECT_EQ(hdb.at(0)->freq, 3.0);
        EXPECT_EQ(names(*hdb.at(1)), "r");
        // The flag marks r as a haplotype that came from substituting the recessive allele, not
        // from the gametes as read.
        EXPECT_EQ(hdb.at(1)->fixed, 1);
        // Not homozygous under this model: every genotype gets 2pq.
        hdb.at(0)->freq = 0.5;
        hdb.at(1)->freq = 0.25;
        // B/B gets 2 x 0.5 x 0.5 = 0.5 and B/r 2 x 0.5 x 0.25 = 0.25, so the share of B/B is 0.5 /
        // 0.75.
        p->update_gen_prob();
        EXPECT_DOUBLE_EQ(p->genotypes.data[0]->prob, 0.5);
        EXPECT_DOUBLE_EQ(p->genotypes.data[1]->prob, 0.25);
        EXPECT_DOUBLE_EQ(p->genotypes.data[0]->rel_prob, 2.0 / 3);
    }
    {
        std::unique_ptr<TPhenotype> p(pheno(db, {"r"}, {"r"}));
        TPopHaploDB hdb;
        p->build_genotypes(hdb, &db, 1, false);
        // Exchanging r with r changes nothing, so both combinations are the same genotype and it
        // is stored once.
        ASSERT_EQ(p->genotypes.count, 1);
        EXPECT_EQ(genotype_names(*p->genotypes.data[0]), "r/r");
        ASSERT_EQ(hdb.num_haplotypes(), 1);
        EXPECT_EQ(hdb.at(0)->freq, 4.0);  // two combinations, two insertions each
    }
    {
        // Apparently homozygous at the first locus, heterozygous at the
        // second: (B,B) or (B,r) at the first, either phase at the second.
        std::unique_ptr<TPhenotype> p(pheno(db, {"B", "s"}, {"B", "D"}));
        TPopHaploDB hdb;
        p->build_genotypes(hdb, &db, 1, false);
        // Of the four combinations the third exchanges only the second locus and gives BD/Bs, the
        // first one in reverse, so three are left.
        ASSERT_EQ(p->genotypes.count, 3);
        EXPECT_EQ(genotype_names(*p->genotypes.data[0]), "Bs/BD");
        EXPECT_EQ(genotype_names(*p->genotypes.data[1]), "Bs/rD");
        EXPECT_EQ(genotype_names(*p->genotypes.data[2]), "BD/rs");
    }
    {
        // Heterozygous everywhere: the phase enumeration.
        std::unique_ptr<TPhenotype> p(pheno(db, {"B", "s"}, {"C", "D"}));
        TPopHaploDB hdb;
        p->build_genotypes(hdb, &db, 1, false);
        // No hidden allele is possible here: the two phases are Bs/CD and BD/Cs.
        EXPECT_EQ(p->genotypes.count, 2);
    }
}

TEST(TPhenotype, RecessiveModelOnManyLoci) {
    // 30 loci: X/X at the first (may hide r), r/X at the second, r/r at the
    // other 28. Of the 2^30 combinations only four differ, each standing for
    // 2^28 of them: (Xr, XX), (Xr, rX), (XX, Xr) again, (XX, rr).
    const int n = 30;
    TAlleleDB db;
    for (int i = 0; i < n; ++i) {
        db.InsertAllPos(i, my_string("r"), 1.0);
        db.InsertAllPos(i, my_string("X"), 1.0);
    }
    TPopHaplotype h1, h2;
    for (int i = 0; i < n; ++i) {
        // At the first locus both gametes get X, at the second only h2 does, and from the third on
        // both hold r.
        h1.append_allele(db(i, i == 0 ? 1 : 0));
        h2.append_allele(db(i, i < 2 ? 1 : 0));
    }
    TPhenotype p(&h1, &h2, 0);
    TPopHaploDB hdb;
    p.build_genotypes(hdb, &db, 1, false);
    // Three loci are enough to tell the haplotypes apart, because all of them hold r from the
    // third locus on.
    auto prefix = [](const TPopHaplotype* h) { return names(*h).substr(0, 3); };
    ASSERT_EQ(p.genotypes.count, 3);
    EXPECT_EQ(prefix(p.genotypes.data[0]->hapl1) + "/" + prefix(p.genotypes.data[0]->hapl2),
              "Xrr/XXr");
    EXPECT_EQ(prefix(p.genotypes.data[1]->hapl1) + "/" + prefix(p.genotypes.data[1]->hapl2),
              "Xrr/rXr");
    EXPECT_EQ(prefix(p.genotypes.data[2]->hapl1) + "/" + prefix(p.genotypes.data[2]->hapl2),
              "XXr/rrr");
    ASSERT_EQ(hdb.num_haplotypes(), 4);
    const char* order[] = {"XXr", "Xrr", "rXr", "rrr"};
    // XXr occurs in the first, third and fourth of the four differing combinations and Xrr in the
    // first three; rXr and rrr occur once each.
    const double occurrences[] = {3, 3, 1, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(prefix(hdb.at(i)), order[i]);
        // The product is a whole number far below 2^53, so the double is exact and can be compared
        // for equality.
        EXPECT_EQ(hdb.at(i)->freq, occurrences[i] * 268435456.0);  // 2^28
        // The two haplotypes that start with r exist only through the substitution at the first
        // locus.
        EXPECT_EQ(hdb.at(i)->fixed, i >= 2 ? 1 : 0);
    }
}

TEST(TPhenotype, ExpectationAndMaximisationShares) {
    TAlleleDB db;
    fill_db(db, {{"A", "a"}, {"B", "b"}});
    std::unique_ptr<TPhenotype> p(pheno(db, {"A", "B"}, {"a", "b"}, 3.0));
    TPopHaploDB hdb;
    p->build_genotypes(hdb, &db, 0, false);
    // Entries: ab, AB, aB, Ab.
    const double f[] = {0.1, 0.4, 0.2, 0.3};
    // Replaces the occurrence counts left by build_genotypes; the genotypes see the new values
    // through their pointers.
    for (int i = 0; i < 4; ++i) hdb.at(i)->freq = f[i];
    p->update_gen_prob();
    EXPECT_DOUBLE_EQ(p->genotypes.data[0]->prob, 2 * 0.4 * 0.1);
    EXPECT_DOUBLE_EQ(p->genotypes.data[1]->prob, 2 * 0.3 * 0.2);
    // The sum over both genotypes, 0.08 + 0.12. The shares 0.4 and 0.6 are each genotype's part of
    // it.
    EXPECT_DOUBLE_EQ(p->prob, 0.2);
    EXPECT_DOUBLE_EQ(p->genotypes.data[0]->rel_prob, 0.4);
    EXPECT_DOUBLE_EQ(p->genotypes.data[1]->rel_prob, 0.6);

    // The next call adds to the entries, so the old frequencies have to be cleared first. The
    // shares used were fixed by update_gen_prob and are not affected.
    hdb.reset_freq();
    p->update_hapl_freq_in_genotypes();
    EXPECT_DOUBLE_EQ(hdb.at(0)->freq, 1.2);  // 3 individuals x 0.4
    EXPECT_DOUBLE_EQ(hdb.at(1)->freq, 1.2);
    EXPECT_DOUBLE_EQ(hdb.at(2)->freq, 1.8);
    EXPECT_DOUBLE_EQ(hdb.at(3)->freq, 1.8);

    // All frequencies 0: prob 0 and the shares stay as they were.
    hdb.reset_freq();
    p->update_gen_prob();
    EXPECT_EQ(p->prob, 0.0);
    // Dividing by the total would be 0 / 0 here, so the shares of the last usable step are kept.
    EXPECT_DOUBLE_EQ(p->genotypes.data[0]->rel_prob, 0.4);
}

TEST(TPhenotype, LinkageEquilibriumProbability) {
    LogCapture log;
    TAlleleDB db;
    fill_db(db, {{"A", "B"}, {"C", "D"}});
    db(0, my_string("A"))->freq = 0.2;
    db(0, my_string("B"))->freq = 0.3;
    db(1, my_string("C"))->freq = 0.5;

    std::unique_ptr<TPhenotype> het(pheno(db, {"A"}, {"B"}));
    // A heterozygous locus gives 2 x 0.2 x 0.3 = 0.12.
    EXPECT_DOUBLE_EQ(het->link_equil_pheno_prob(), 0.12);
    std::unique_ptr<TPhenotype> two(pheno(db, {"A", "C"}, {"B", "C"}));
    // Loci multiply, and the homozygous C/C contributes 0.5 x 0.5 = 0.25 without the factor 2.
    EXPECT_DOUBLE_EQ(two->link_equil_pheno_prob(), 0.12 * 0.25);
    TPopHaplotype none;
    TPhenotype empty(&none, &none, 0);
    // With no loci the product is empty, hence 1.
    EXPECT_EQ(empty.link_equil_pheno_prob(), 1.0);

    // A non-selected allele is reported and its frequencies left out; the
    // heterozygote factor still applies.
    db(0, my_string("A"))->selected = 0;
    EXPECT_DOUBLE_EQ(het->link_equil_pheno_prob(), 2.0);
    EXPECT_EQ(log.count("TPhenotype::link_equil_pheno_prob()",
                        "attempt to do computation on non-selected alleles"),
              1);
}

TEST(TPhenotype, EqualityIgnoresPhase) {
    TAlleleDB db;
    fill_db(db, {{"A", "a"}, {"B", "b"}});
    std::unique_ptr<TPhenotype> p(pheno(db, {"A", "B"}, {"a", "b"}));
    // At each locus the two phenotypes hold the same pair of alleles, A with a and B with b; only
    // the way they are joined differs.
    std::unique_ptr<TPhenotype> swapped(pheno(db, {"A", "b"}, {"a", "B"}));
    std::unique_ptr<TPhenotype> other(pheno(db, {"A", "B"}, {"A", "b"}));
    EXPECT_EQ(*p == *swapped, 1);
    EXPECT_EQ(*swapped == *p, 1);
    EXPECT_EQ(*p == *other, 0);

    // Phenotypes without gametes have no alleles to compare, so their counts decide.
    TPhenotype n1, n2;
    n1.count = 2;
    n2.count = 2;
    EXPECT_EQ(n1 == n2, 1);
    n2.count = 3;
    EXPECT_EQ(n1 == n2, 0);
    EXPECT_EQ(*p == n1, 0);  // the right one has no gametes
}

TEST(TPhenotype, BinaryCounter) {
    // The lowest digit comes first. For n digits the array needs n + 1 elements, because a carry
    // out of the last digit is written to element n. With n = 0 that is element 0, which ends up 1
    // whatever it held.
    struct Case {
        std::vector<int> before, after;
        int n;
    } cases[] = {
        {{1, 1, 0, 0}, {0, 0, 1, 0}, 3},
        {{0, 1, 0, 0}, {1, 1, 0, 0}, 3},
        {{1, 0, 1, 0}, {0, 1, 1, 0}, 3},
        {{1, 1, 1, 0}, {0, 0, 0, 1}, 3},  // overflow into the spare slot
        {{1}, {1}, 0},
        {{0}, {1}, 0},
    };
    // The case is copied because binary_inc changes the digits in place.
    for (Case c : cases) {
        TPhenotype::binary_inc(c.before.data(), c.n);
        EXPECT_EQ(c.before, c.after);
    }
}

TEST(TPhenotype, CopiesAndRestrictions) {
    TAlleleDB db;
    fill_db(db, {{"A", "a"}, {"B", "b"}, {"C", "c"}});
    std::unique_ptr<TPhenotype> p(pheno(db, {"A", "B", "C"}, {"a", "B", "c"}, 2.0));
    p->name = "ind";
    p->text1 = "ABC";
    p->rel_freq = 0.25;
    TPopHaploDB hdb;
    p->build_genotypes(hdb, &db, 0, false);

    TPhenotype copy(*p);
    EXPECT_STREQ(copy.name.str, "ind");
    EXPECT_STREQ(copy.text1.str, "ABC");
    EXPECT_EQ(copy.count, 2.0);
    EXPECT_NE(copy.gamete1, p->gamete1);  // own gametes, same alleles
    EXPECT_TRUE(*copy.gamete1 == *p->gamete1);
    ASSERT_EQ(copy.genotypes.count, 2);
    // The copied genotypes point to the same database entries as the source's, so hdb has to
    // outlive both phenotypes.
    EXPECT_EQ(copy.genotypes.data[1]->hapl1, p->genotypes.data[1]->hapl1);
    TPhenotype& alias = copy;
    copy = alias;  // self-assignment changes nothing
    EXPECT_EQ(copy.genotypes.count, 2);
    copy = *p;  // a target with genotypes gets the source's, not both
    EXPECT_EQ(copy.genotypes.count, 2);

    TPhenotype r;
    // The number of loci, then their positions: C comes before A in the result, and the locus B is
    // dropped.
    const int list[] = {2, 2, 0};
    r.copy_restricted_pheno(list, *p);
    EXPECT_EQ(names(*r.gamete1), "CA");
    EXPECT_EQ(names(*r.gamete2), "ca");
    EXPECT_EQ(r.count, 2.0);
    EXPECT_EQ(r.num_het, 2);
    // Genotypes are not carried over, as their haplotypes span all three loci; build_genotypes has
    // to run again on the restricted phenotype.
    EXPECT_EQ(r.num_genotypes, 0);
    EXPECT_EQ(r.genotypes.count, 0);

    const int mask[] = {0, 1, 1};
    TPhenotype s;
    s.build_sub_phenotype(mask, *p, 3);
    EXPECT_EQ(names(*s.gamete1), "BC");
    EXPECT_EQ(names(*s.gamete2), "Bc");
    // This call leaves num_het at 0 although C/c is heterozygous, whereas copy_restricted_pheno
    // above set it to 2.
    EXPECT_EQ(s.num_het, 0);
    EXPECT_STREQ(s.name.str, "ind");

    // Restricting a phenotype onto itself.
    s.copy_restricted_pheno(list, s);
    EXPECT_EQ(names(*s.gamete1), "B");  // position 2 no longer exists

    // Index 1 addresses the second gamete, and the new haplotype may be longer than the one it
    // replaces.
    s.set_pseudo_hapl(hap(db, {"a", "b", "c"}), 1);
    EXPECT_EQ(names(*s.gamete2), "abc");
    s.set_pseudo_hapl(hap(db, {"A"}), 2);  // not a gamete: nothing
    EXPECT_EQ(names(*s.gamete2), "abc");
    s.delete_pheno();
    // The gamete objects remain and are only emptied, so they can still be read after the call.
    EXPECT_EQ(s.gamete1->num_alleles(), 0);
    EXPECT_TRUE(s.name.is_null());
}

TEST(TPhenotype, ResampledIndividualsShowTheRecessiveAlleleOnlyWhenHomozygous) {
    TAlleleDB db;
    fill_db(db, {{"r", "A"}, {"s", "B"}});
    TAllele* r = db(0, my_string("r"));
    TAllele* s = db(1, my_string("s"));
    TPopHaploDB d1, d2;
    d1.insert(hap(db, {"r"}), 0.5);
    d1.insert(hap(db, {"A"}), 0.5);
    // Built by hand because hap() would look these names up at locus 0.
    TPopHaplotype hs, hb;
    hs.append_allele(s);
    hb.append_allele(db(1, my_string("B")));
    d2.insert(hs, 0.4);
    d2.insert(hb, 0.6);
    // Cumulative frequencies with a leading 0, so two haplotypes need three elements: a draw
    // between elements k and k + 1 selects haplotype k.
    double cum1[] = {0, 0.5, 1.0};
    double cum2[] = {0, 0.4, 1.0};
    // Negative, so that the first draw restarts the generator and the run is repeatable. The same
    // variable must be passed on from call to call.
    long seed = -17;
    // Both draws give r with probability 0.25, so 100 are expected in 400, with a standard
    // deviation of about 8.7. The limits 60 and 140 lie more than four of these away.
    int recessive_homozygotes = 0;
    for (int i = 0; i < 400; ++i) {
        TPhenotype p;
        p.build_resam_pheno(10, 2 * i, cum1, 2, cum2, 2, d1, d2, seed, &db, r, s);
        ASSERT_EQ(p.gamete1->num_alleles(), 2);
        ASSERT_EQ(p.gamete2->num_alleles(), 2);
        // The second argument numbers the first gene copy, and the second gamete gets the next
        // number.
        EXPECT_EQ(std::string(p.gamete1->name.str), std::to_string(2 * i));
        EXPECT_EQ(std::string(p.gamete2->name.str), std::to_string(2 * i + 1));
        // This holds for every individual, homozygous ones included, so after resampling the field
        // is not a count of differing loci.
        EXPECT_EQ(p.num_het, 2);
        // The first argument is the sample size; each individual weighs 1 / 10.
        EXPECT_DOUBLE_EQ(p.rel_freq, 0.1);
        // An individual that drew r once shows the dominant allele on both gametes, so r is on
        // both or on neither.
        EXPECT_EQ(p.gamete1->allele(0) == r, p.gamete2->allele(0) == r);
        EXPECT_EQ(p.gamete1->allele(1) == s, p.gamete2->allele(1) == s);
        if (p.gamete1->allele(0) == r) ++recessive_homozygotes;
    }
    EXPECT_EQ(seed, 1);  // the stream was restarted once, then continued
    // About a quarter of the individuals drew r twice.
    EXPECT_GT(recessive_homozygotes, 60);
    EXPECT_LT(recessive_homozygotes, 140);

    // Cumulative frequencies that stop at 0.5: a draw beyond them takes the
    // last entry, so no gamete goes without an allele.
    double short1[] = {0, 0.25, 0.5};
    int last_entry = 0;
    for (int i = 0; i < 100; ++i) {
        TPhenotype p;
        p.build_resam_pheno(10, 2 * i, short1, 2, cum2, 2, d1, d2, seed, &db, r, s);
        for (const TPopHaplotype* g : {p.gamete1, p.gamete2}) {
            ASSERT_NE(g->allele(0), nullptr);
            ASSERT_NE(g->allele(1), nullptr);
            // Of 200 gametes about 187 should hold A, which leaves wide room above the limit of
            // 150.
            if (g->allele(0) == db(0, my_string("A"))) ++last_entry;
        }
    }
    EXPECT_GT(last_entry, 150);  // A unless both draws fall below 0.25: 15 in 16
}

TEST(TPhenotype, GenotypeFrequencyTable) {
    TAlleleDB db;
    fill_db(db, {{"A", "a"}, {"B", "b"}});
    std::unique_ptr<TPhenotype> p(pheno(db, {"A", "B"}, {"a", "b"}, 2.0));
    p->name = "ind1";
    TPopHaploDB hdb;

    std::ostringstream undefined;
    // A leftover value that the call must reset to 0 even when it has no genotypes to print.
    p->prob = 5;
    p->printGenotypeFreqs(undefined, 0, 0.0);
    EXPECT_EQ(undefined.str(), "\nGenotypes are undefined for this phenotype...\n");
    EXPECT_EQ(p->prob, 0.0);

    p->build_genotypes(hdb, &db, 0, false);
    // Entries ab, AB, aB, Ab with their table numbers.
    const double f[] = {0.1, 0.4, 0.2, 0.3};
    // The ids are chosen apart from the entry order, so the table shows whether it prints the id
    // or the index.
    const int id[] = {4, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
        hdb.at(i)->freq = f[i];
        hdb.at(i)->id = id[i];
    }
    std::ostringstream os;
    // The phenotype index counts from 0 and is printed from 1. The call works out the
    // probabilities itself, as update_gen_prob has not run here; the printed relative frequency
    // 0.2 is the sum 0.12 + 0.08.
    p->printGenotypeFreqs(os, 0, 0.0);
    const std::string expected =
        "\n================\n"
        "Phenotype #    1\n"
        "================\n"
        "  Name\t  Abs. Freq.\t Rel. Freq.\n"
        "  ind1\t      2\t          0.200000\n\n"
        "List of genotypes (    2)\n"
        "-------------------------\n"
        "Gen. #\t  Rel. Freq.\t  Exp. Freq.\t   Hapl. IDs\tHaplotypes\n"
        "    1\t    0.600000\t    0.120000\t           2\tAb\n"
        "     \t            \t            \t           3\taB\n"
        "    2\t    0.400000\t    0.080000\t           1\tAB\n"
        "     \t            \t            \t           4\tab\n";
    EXPECT_EQ(os.str(), expected);
    // Printing reorders the genotypes by falling probability, so indexes into them from before the
    // call no longer fit.
    EXPECT_EQ(genotype_names(*p->genotypes.data[0]), "Ab/aB");  // sorted in place

    // Threshold on the relative probability, and the inbreeding terms.
    hdb.at(0)->inbreeding_term = 0.5;  // ab, second haplotype of AB/ab
    std::ostringstream thr;
    p->printGenotypeFreqs(thr, 4, 0.6);
    // The term halves AB/ab from 0.08 to 0.04. Ab/aB then has 0.12 / 0.16 = 0.75 and is printed,
    // while AB/ab with 0.25 falls below the threshold of 0.6. The total still includes it.
    EXPECT_DOUBLE_EQ(p->prob, 0.12 + 0.04);
    EXPECT_NE(thr.str().find("Phenotype #    5\n"), std::string::npos);
    EXPECT_NE(thr.str().find("    1\t    0.750000\t    0.120000\t"), std::string::npos);
    EXPECT_EQ(thr.str().find("\n    2\t"), std::string::npos);

    std::unique_ptr<TPhenotype> hom(pheno(db, {"A", "B"}, {"A", "B"}));
    // AB is found again at entry 1, so the indexes stay as they were. The insertion adds to its
    // freq, which is why the value is set afterwards.
    hom->build_genotypes(hdb, &db, 0, false);
    hdb.at(1)->freq = 0.5;
    hdb.at(1)->inbreeding_term = 0.2;
    std::ostringstream h;
    hom->printGenotypeFreqs(h, 0, 0.0);
    // For a homozygote the term raises the probability: 0.25 x 1.05 = 0.2625.
    EXPECT_DOUBLE_EQ(hom->prob, 0.25 * (1 + 0.5 * 0.5 * 0.2));
}

TEST(TPhenotype, MillionLocusPhenotype) {
    // Long sequences are ordinary: every per-phenotype operation must stay
    // linear in the number of loci.
    const int n = 1000000;
    TAlleleDB db;
    // One locus supplies the alleles for all positions, so the allele database stays tiny while
    // the haplotypes are long.
    fill_db(db, {{"A", "C"}});
    TAllele* a = db(0, 0);
    TAllele* c = db(0, 1);
    TPopHaplotype h1, h2;
    for (int i = 0; i < n; ++i) {
        h1.append_allele(a);
        // The heterozygous positions lie near the start and at the very end, so a scan that stops
        // early would miss the second.
        h2.append_allele(i == 10 || i == n - 1 ? c : a);
    }
    TPhenotype p(&h1, &h2, 0);
    TPhenotype q(p);
    EXPECT_EQ(p == q, 1);
    EXPECT_EQ(p.count_hetero_loci(), 2);
    TPopHaploDB hdb;
    p.build_genotypes(hdb, &db, 0, false);
    EXPECT_EQ(p.genotypes.count, 2);
    EXPECT_EQ(hdb.num_haplotypes(), 4);

    // One element more than there are loci, as the first holds their number.
    std::vector<int> list(n + 1);
    list[0] = n;
    for (int i = 0; i < n; ++i) list[i + 1] = n - 1 - i;  // reversed
    TPhenotype r;
    r.copy_restricted_pheno(list.data(), p);
    EXPECT_EQ(r.gamete2->allele(0), c);
    // In the reversed order position 10 moves to n - 1 - 10, and the last position comes first.
    EXPECT_EQ(r.gamete2->allele(n - 11), c);
    EXPECT_EQ(r.gamete2->allele(1), a);
}

TEST(TPhenotype, EnumerationLengthComesFromAnEarlierBuild) {
    // A phenotype that already counts genotypes enumerates that many
    // combinations: 64 here, so every pair is made 32 times, and each
    // haplotype is added to the first equal entry of the database.
    TAlleleDB db;
    fill_db(db, {{"A", "a"}, {"B", "b"}});
    TPopHaploDB hdb;
    hdb.insert(hap(db, {"A", "B"}), 2.0);
    // Splits the entry of weight 2 into two of weight 1, which leaves duplicates that insertion
    // alone would have joined.
    hdb.explode_base();  // two equal entries of weight 1
    ASSERT_EQ(hdb.num_haplotypes(), 2);

    std::unique_ptr<TPhenotype> p(pheno(db, {"A", "B"}, {"a", "b"}));
    // Takes the place of a number left by an earlier build; build_genotypes uses it as the length
    // of the enumeration and then overwrites it with the number of distinct genotypes.
    p->num_genotypes = 64;
    p->build_genotypes(hdb, &db, 0, false);
    EXPECT_EQ(p->num_genotypes, 2);
    ASSERT_EQ(p->genotypes.count, 2);
    EXPECT_EQ(p->genotypes.data[0]->hapl1, hdb.at(0));
    ASSERT_EQ(hdb.num_haplotypes(), 5);
    // Half of the 64 combinations contain AB, so 32 is added to the weight 1. The equal second
    // entry is not touched.
    EXPECT_EQ(hdb.at(0)->freq, 33.0);
    EXPECT_EQ(hdb.at(1)->freq, 1.0);
    const char* added[] = {"ab", "aB", "Ab"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(names(*hdb.at(i + 2)), added[i]);
        EXPECT_EQ(hdb.at(i + 2)->freq, 32.0);
    }
}

TEST(TPhenotype, EnumerationMatchesThePlainEnumeration) {
    // Six loci; at each, allele 0 is the recessive one. A phenotype is given
    // as the allele numbers of its two gametes per locus.
    const int L = 6;
    TAlleleDB db;
    for (int i = 0; i < L; ++i)
        for (const char* n : {"r", "A", "B"}) db.InsertAllPos(i, my_string(n), 1.0);
    // Digit i of each string is the allele number at locus i. For example "100000" with "000000"
    // is A/r at the first locus and r/r at the other five.
    const char* phenotypes[][2] = {
        {"101201", "102201"},  // dominant homozygotes that may hide r, two heterozygotes
        {"121112", "121212"},  // every locus may change: 64 combinations
        {"000000", "000000"},  // recessive homozygote everywhere
        {"122101", "210222"},  // heterozygous everywhere: the phase enumeration
        {"100000", "000000"},  // a heterozygote that shows r
        {"101201", "102201"},  // a repeat of the first
        {"111111", "111111"},
    };
    // Returns a new phenotype that the caller owns; each use below puts it in a unique_ptr.
    auto build_phenotype = [&](const char* const* p) {
        TPopHaplotype h1, h2;
        for (int i = 0; i < L; ++i) {
            h1.append_allele(db(i, p[0][i] - '0'));
            h2.append_allele(db(i, p[1][i] - '0'));
        }
        return new TPhenotype(&h1, &h2, 0);
    };
    // Entries must agree in number, order, weight and flag. The ASSERT leaves only this lambda, so
    // the test goes on with its other checks, but no index beyond the entries is used.
    auto expect_same_db = [](const RefDB& ref, const TPopHaploDB& hdb) {
        ASSERT_EQ(hdb.num_haplotypes(), static_cast<int>(ref.entries.size()));
        for (int i = 0; i < hdb.num_haplotypes(); ++i) {
            EXPECT_TRUE(content_of(*hdb.at(i)) == ref.entries[i].alleles) << "entry " << i;
            EXPECT_EQ(hdb.at(i)->freq, ref.entries[i].freq) << "entry " << i;
            EXPECT_EQ(hdb.at(i)->fixed, ref.entries[i].fixed) << "entry " << i;
        }
    };
    auto expect_same_genotypes = [](const RefGenotypes& ref, const TPhenotype& p,
                                    const TPopHaploDB& hdb) {
        ASSERT_EQ(p.genotypes.count, static_cast<int>(ref.size()));
        EXPECT_EQ(p.num_genotypes, static_cast<int>(ref.size()));
        for (int g = 0; g < p.genotypes.count; ++g) {
            // Compares pointers, not contents: a genotype has to refer to the very database entry
            // and not to an equal haplotype elsewhere.
            EXPECT_EQ(p.genotypes.data[g]->hapl1, hdb.at(ref[g].first)) << "genotype " << g;
            EXPECT_EQ(p.genotypes.data[g]->hapl2, hdb.at(ref[g].second)) << "genotype " << g;
        }
    };

    for (int recessive = 0; recessive <= 1; ++recessive) {
        SCOPED_TRACE(recessive ? "recessive" : "codominant");
        // Each phenotype alone into a fresh database.
        for (const auto& ph : phenotypes) {
            SCOPED_TRACE(std::string(ph[0]) + "/" + ph[1]);
            std::unique_ptr<TPhenotype> p(build_phenotype(ph));
            RefDB ref;
            const RefGenotypes rg = reference_build(ref, content_of(*p->gamete1),
                                                    content_of(*p->gamete2), db, recessive != 0);
            TPopHaploDB hdb;
            p->build_genotypes(hdb, &db, recessive, false);
            expect_same_db(ref, hdb);
            expect_same_genotypes(rg, *p, hdb);
        }

        // All of them into one database, then one expectation step with
        // distinct haplotype frequencies.
        TPhenDB pdb;
        for (const auto& ph : phenotypes) {
            std::unique_ptr<TPhenotype> p(build_phenotype(ph));
            pdb.add_copy(*p);
        }
        // One reference database for all phenotypes, as in the class: haplotypes shared between
        // them are found again and only gain weight.
        RefDB ref;
        std::vector<RefGenotypes> rg;
        // The phenotypes are taken in database order, because the entry numbers depend on which
        // one is built first. The repeated phenotype is not merged and adds its insertions a
        // second time.
        for (int t = 0; t < pdb.num_phenotypes(); ++t)
            rg.push_back(reference_build(ref, content_of(*pdb.at(t)->gamete1),
                                         content_of(*pdb.at(t)->gamete2), db, recessive != 0));
        TPopHaploDB hdb;
        pdb.build_all_genotypes(hdb, &db, recessive);
        expect_same_db(ref, hdb);
        for (int t = 0; t < pdb.num_phenotypes(); ++t) {
            SCOPED_TRACE(t);
            expect_same_genotypes(rg[t], *pdb.at(t), hdb);
        }

        std::vector<double> f(ref.entries.size());
        for (size_t i = 0; i < f.size(); ++i) {
            // Each entry gets its own value, so a genotype pointing to a wrong entry would show in
            // its product. The values need not sum to 1, since only products are checked.
            f[i] = (i + 1) / 1000.0;
            hdb.at(static_cast<int>(i))->freq = f[i];
        }
        pdb.update_genotypes();
        for (int t = 0; t < pdb.num_phenotypes(); ++t) {
            SCOPED_TRACE(t);
            const TPhenotype* p = pdb.at(t);
            // The square applies only when the gametes are equal and the model is codominant.
            // Under the recessive model even B/B gets twice the product, because such a phenotype
            // is not treated as homozygous.
            const bool all_homozygous = content_of(*p->gamete1) == content_of(*p->gamete2);
            double total = 0;
            for (size_t g = 0; g < rg[t].size(); ++g) {
                const double expected = (all_homozygous && !recessive)
                                            ? f[rg[t][g].first] * f[rg[t][g].first]
                                            : 2 * f[rg[t][g].first] * f[rg[t][g].second];
                EXPECT_DOUBLE_EQ(p->genotypes.data[g]->prob, expected);
                total += expected;
            }
            // The phenotype's probability is the plain sum over its distinct genotypes;
            // combinations that repeat a genotype add nothing to it.
            EXPECT_DOUBLE_EQ(p->prob, total);
        }
    }
}
