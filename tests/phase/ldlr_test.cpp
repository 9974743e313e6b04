#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../model/pheno_fixture.h"
#include "../support/result_document.h"
#include "../support/test_support.h"
#include "core/random.h"
#include "core/settings.h"
#include "model/alldb.h"
#include "phase/em_ld.h"
#include "phase/ld_lr.h"
#include "population/popbase.h"

namespace {

using pheno_test::add_individual;
using pheno_test::fill_db;
using test_support::LogCapture;
using test_support::ScratchDir;

// Individuals of unknown phase on an allele database; every locus flagged
// polymorphic unless told otherwise.
struct LRCase {
    TAlleleDB adb;
    Population pop;
    settings s;
    std::vector<int> flags;

    explicit LRCase(std::initializer_list<std::vector<std::string>> loci) {
        fill_db(adb, loci);
        pop.alleleDB = &adb;
        pop.profile.GenotypicData = 1;
        pop.profile.GameticPhase = 0;
        flags.assign(loci.size(), 1);
        pop.polymorphicLoci = flags.data();
        pop.polymorphicLociLength = static_cast<int>(flags.size());
        s.InitialCondEMLD = 3;
        s.MaximumNumOfIterationsEM = 100000;
        s.EpsilonValue = 1e-13;
    }
    ~LRCase() { pop.polymorphicLoci = nullptr; }
    void add(std::initializer_list<const char*> g1, std::initializer_list<const char*> g2,
             double count = 1) {
        add_individual(pop, adb, g1, g2, count);
    }
    double test_pair(long permutations, long& done, double& stat, double& lnLD, double& lnLE,
                     int first = 0, int second = 1) {
        int pair[3] = {2, first, second};
        return calc_link_dis_prob(pop, pair, pop.individuals, s, done, stat, lnLD, lnLE, 3,
                                  permutations, s.MaximumNumOfIterationsEM, s.EpsilonValue);
    }
};

// Two-locus tables whose maximum-likelihood haplotype frequencies are known
// by hand; ln L under equilibrium uses the allele frequencies of the sample.
TEST(LDLikelihoodRatio, StatisticOnHandCheckedTables) {
    struct Case {
        const char* what;
        void (*fill)(LRCase&);
        double lnLD, lnLE;
        int df;
    };
    const Case cases[] = {
        // AB/AB x2, ab/ab x2: p(AB) = p(ab) = 1/2, all allele frequencies 1/2.
        {"complete association",
         [](LRCase& c) {
             c.add({"A", "B"}, {"A", "B"}, 2);
             c.add({"a", "b"}, {"a", "b"}, 2);
         },
         4 * std::log(0.25), 4 * std::log(1.0 / 16), 1},
        // One homozygote of each haplotype: frequencies 1/4 = products.
        {"equilibrium",
         [](LRCase& c) {
             c.add({"A", "B"}, {"A", "B"});
             c.add({"A", "b"}, {"A", "b"});
             c.add({"a", "B"}, {"a", "B"});
             c.add({"a", "b"}, {"a", "b"});
         },
         4 * std::log(1.0 / 16), 4 * std::log(1.0 / 16), 1},
        // Double heterozygotes with only AB and ab elsewhere go to AB/ab:
        // p(AB) = 0.6, p(ab) = 0.4; p(A) = p(B) = 0.6.
        {"double heterozygotes",
         [](LRCase& c) {
             c.add({"A", "B"}, {"A", "B"}, 2);
             c.add({"a", "b"}, {"a", "b"});
             c.add({"A", "B"}, {"a", "b"}, 2);
         },
         2 * std::log(0.36) + std::log(0.16) + 2 * std::log(2 * 0.6 * 0.4),
         2 * std::log(std::pow(0.6, 4)) + std::log(std::pow(0.4, 4)) +
             2 * std::log(4 * 0.6 * 0.4 * 0.6 * 0.4),
         1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        LRCase c({{"A", "a"}, {"B", "b"}});
        k.fill(c);
        initialize_ran3(-11);
        long done = -1;
        double stat = -1, lnLD = 1, lnLE = 1;
        c.test_pair(0, done, stat, lnLD, lnLE);
        EXPECT_NEAR(lnLD, k.lnLD, 1e-6);
        EXPECT_NEAR(lnLE, k.lnLE, 1e-9);
        EXPECT_NEAR(stat, 2 * (k.lnLD - k.lnLE), 2e-6);
        EXPECT_EQ(c.pop.testDegreesOfFreedom, k.df);
        EXPECT_EQ(done, 0);
    }

    // Three alleles at the first locus, phases known through homozygosity:
    // A1B x2, A2b x2, A3B, A3b among 6 copies; df = (3-1)(2-1).
    LRCase c({{"A1", "A2", "A3"}, {"B", "b"}});
    c.add({"A1", "B"}, {"A1", "B"});
    c.add({"A2", "b"}, {"A2", "b"});
    c.add({"A3", "B"}, {"A3", "b"});
    long done = 0;
    double stat = 0, lnLD = 0, lnLE = 0;
    c.test_pair(0, done, stat, lnLD, lnLE);
    const double third = 1.0 / 3, sixth = 1.0 / 6;
    EXPECT_NEAR(lnLD, 4 * std::log(third) + std::log(2 * sixth * sixth), 1e-9);
    EXPECT_NEAR(lnLE, 2 * std::log(third * third * 0.25) + std::log(third * third * 0.5), 1e-9);
    EXPECT_EQ(c.pop.testDegreesOfFreedom, 2);
}

// Genotypes homozygous at the second locus keep a known phase under any
// permutation of the first locus, so the statistic of every arrangement of
// the first-locus alleles over the gametes has a closed form and the P value
// can be enumerated.
struct Enumerated {
    std::vector<std::string> second = {"B", "B", "B", "b", "b"};
    std::vector<std::string> first = {"A", "A", "A", "a", "a", "A", "a", "a", "A", "a"};
    double t = 0;      // observed -2 (ln L_LD - ln L_LE)
    double exact = 0;  // share of the 252 arrangements at least as extreme

    void fill(LRCase& c) const {
        for (int i = 0; i < 5; ++i)
            c.add({first[2 * i].c_str(), second[i].c_str()},
                  {first[2 * i + 1].c_str(), second[i].c_str()});
    }
    double lr(const std::vector<std::string>& a) const {
        std::map<std::string, int> counts;
        for (int g = 0; g < 10; ++g) ++counts[a[g] + second[g / 2]];
        double lnLD = 0;
        for (int i = 0; i < 5; ++i) {
            const std::string h1 = a[2 * i] + second[i], h2 = a[2 * i + 1] + second[i];
            lnLD += std::log(counts[h1] / 10.0) + std::log(counts[h2] / 10.0);
            if (h1 != h2) lnLD += std::log(2.0);
        }
        // p(A) = p(a) = 1/2, p(B) = 3/5, p(b) = 2/5.
        double lnLE = 0;
        for (int i = 0; i < 5; ++i) {
            const double pB = second[i] == "B" ? 0.6 : 0.4;
            lnLE += std::log(0.5 * 0.5 * pB * pB);
            if (a[2 * i] != a[2 * i + 1]) lnLE += std::log(2.0);
        }
        return -2 * (lnLD - lnLE);
    }
    Enumerated() {
        t = lr(first);
        std::vector<std::string> a = {"A", "A", "A", "A", "A", "a", "a", "a", "a", "a"};
        std::sort(a.begin(), a.end());
        int total = 0, extreme = 0;
        do {
            ++total;
            const double tp = lr(a);
            if (tp < t || std::fabs(tp - t) < 1e-10) ++extreme;
        } while (std::next_permutation(a.begin(), a.end()));
        EXPECT_EQ(total, 252);
        exact = static_cast<double>(extreme) / total;
    }
};

TEST(LDLikelihoodRatio, PermutationPValueAgreesWithFullEnumeration) {
    const Enumerated e;
    ASSERT_GT(e.exact, 0.05);
    ASSERT_LT(e.exact, 0.95);
    const double exact = e.exact, t = e.t;
    LRCase c({{"A", "a"}, {"B", "b"}});
    e.fill(c);

    initialize_ran3(-4321);
    long done = 0;
    double stat = 0, lnLD = 0, lnLE = 0;
    const double p = c.test_pair(2500, done, stat, lnLD, lnLE);
    EXPECT_NEAR(stat, std::fabs(t), 1e-6);
    EXPECT_EQ(done, 50 * 51);  // 50 batches of 2500 / 50 + 1
    EXPECT_EQ(p, c.s.LDPValue);
    const double se = c.s.PrecisionOnPValueLD;
    EXPECT_GT(se, 0);
    // The s.d. of a mean of 2550 draws of a proportion near `exact`.
    EXPECT_NEAR(se, std::sqrt(exact * (1 - exact) / done), 0.5 * se);
    EXPECT_LE(std::fabs(p - exact), 2 * se) << "p " << p << " exact " << exact << " se " << se;
}

TEST(LDLikelihoodRatio, SkippedPairsAndWrongLists) {
    LRCase c({{"A", "a"}, {"B"}});
    c.add({"A", "B"}, {"a", "B"});
    c.add({"a", "B"}, {"a", "B"});
    c.flags[1] = 0;
    LogCapture log;
    long done = 7;
    double stat = 0, lnLD = 5, lnLE = 5;
    EXPECT_EQ(c.test_pair(100, done, stat, lnLD, lnLE), 1.0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(lnLD, 0);
    EXPECT_EQ(lnLE, 0);
    EXPECT_EQ(c.s.PrecisionOnPValueLD, 0);
    EXPECT_FALSE(log.has_report());

    int wrong[2] = {1, 0};
    EXPECT_EQ(calc_link_dis_prob(c.pop, wrong, c.pop.individuals, c.s, done, stat, lnLD, lnLE, 2,
                                 100, 100, 1e-7),
              0.0);
    EXPECT_TRUE(log.reported("ERROR", 118));
}

// The whole report of a three-locus sample whose third locus is
// monomorphic, with no permutations: the statistic, its chi-square P value,
// the histogram, and the caller's settings afterwards.
TEST(LDLikelihoodRatio, AllPairsReport) {
    ScratchDir dir{"ldlr"};
    LRCase c({{"A", "a"}, {"B", "b"}, {"C"}});
    c.add({"A", "B", "C"}, {"A", "B", "C"}, 2);
    c.add({"a", "b", "C"}, {"a", "b", "C"}, 2);
    c.pop.polymorphicLoci = nullptr;  // found from the data, as the driver leaves it
    c.s.MakeExactTestLD = 1;
    c.s.PrintFlagHistogramLD = 1;
    c.s.PrecisionOnPValueLD = 0.25;
    c.s.LDPValue = 0.75;
    const std::string xl = dir.path() + "/ld_dis.xl";
    c.s.LDFile = xl.c_str();
    const std::string path = dir.path() + "/out.txt";
    const std::string text = test_support::written_document(c.s, path, [&] {
        initialize_ran3(-5);
        calc_all_link_dis(c.pop, *c.s.ResultsStream, c.pop.individuals, c.s, 2, 0, 1000, 1e-10);
    });

    EXPECT_NE(text.find("\n\nTest of linkage disequilibrium for all pairs of loci:\n" +
                        std::string(53, '-') +
                        "\n\n\nPermutation test using the EM algorithm\n"
                        "Number of permutations               : 0\n"
                        "Number of initial conditions for EM  : 3\n\n"),
              std::string::npos)
        << text;
    // 8 ln 4 on 1 d.f.: P = erfc(sqrt(x / 2)).
    const double x = 8 * std::log(4.0);
    char expected[400];
    std::snprintf(expected, sizeof expected,
                  "Pair(0, 1)\n          LnLHood LD : %10.5f          LnLHood LE : %10.5f\n"
                  "          Exact P=       NA  +-        NA (0 permutations done)     "
                  "Chi-square test value=%8.5f (P = %8.5f,  1 d.f.)\n",
                  4 * std::log(0.25), 4 * std::log(1.0 / 16), x, std::erfc(std::sqrt(x / 2)));
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_NE(text.find("Pair(0, 2)\n          LnLHood LD :    0.00000          LnLHood LE : "
                        "   0.00000\n          Exact P=  1.00000  +-   0.00000 (0 permutations "
                        "done)     Chi-square test value= 0.00000 (P =  1.00000,  0 d.f.)\n"),
              std::string::npos)
        << text;
    const std::string rule(69, '-');
    EXPECT_NE(text.find("\nHistogram of the number of linked loci per locus\n\n" + rule +
                        "\nLocus:     0    1    2\n" + rule + "\n" + std::string(7, ' ') +
                        "    0    0    0\n" + rule + "\n\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Table of significant linkage disequilibrium"), std::string::npos);
    EXPECT_NE(test_support::read_file(xl).find("Histogram for population"), std::string::npos);
    EXPECT_EQ(c.s.PrintFlagHistogramLD, 1);
    EXPECT_EQ(c.s.PrecisionOnPValueLD, 0.25);
    EXPECT_EQ(c.s.LDPValue, 0.75);
}

// Linked loci counted from P values strictly below the level, and the one
// locus case.
TEST(LDLikelihoodRatio, LinkedLociAndSingleLocus) {
    ScratchDir dir{"ldlr1"};
    LRCase c({{"A", "a"}, {"B", "b"}});
    for (int i = 0; i < 6; ++i) {
        c.add({"A", "B"}, {"A", "B"});
        c.add({"a", "b"}, {"a", "b"});
    }
    const std::string path = dir.path() + "/out.txt";
    std::fstream out(path, std::ios::out | std::ios::trunc);
    initialize_ran3(-9);
    // Complete association of 12 individuals: no arrangement of 12 A among 24
    // gametes other than the observed ones is as extreme, P = 2 / C(24, 12).
    calc_all_link_dis(c.pop, out, c.pop.individuals, c.s, 2, 100, 1000, 1e-10);
    out.close();
    std::string text = test_support::read_file(path);
    EXPECT_NE(text.find(std::string(7, ' ') + "    1    1\n"), std::string::npos) << text;

    LRCase one({{"A", "a"}});
    one.add({"A"}, {"a"});
    std::fstream out1(path, std::ios::out | std::ios::trunc);
    calc_all_link_dis(one.pop, out1, one.pop.individuals, one.s, 2, 100, 1000, 1e-10);
    out1.close();
    text = test_support::read_file(path);
    EXPECT_NE(text.find("\nThe permutation test is not possible with only 1 locus\n"),
              std::string::npos);
    EXPECT_EQ(text.find("Chi-square"), std::string::npos);
    EXPECT_NE(text.find("Locus:     0\n"), std::string::npos);
}

// The table of significant pairs shows "+" (P below the level) and "-"
// marks in columns of 3 whatever the histogram flag (3: only the diagonal,
// in columns of 2), and the flag is the caller's again afterwards.
// 12 individuals in complete association over 2 loci: P of pair (0, 1) is 0
// after 100 permutations, below 0.05.
TEST(LDLikelihoodRatio, SignificanceTableShowsItsMarks) {
    struct Case {
        int flag;
        const char* rows;
    } const cases[] = {
        {0, "       0 |  *   + \n       1 |  +   * \n"},
        {1, "       0 |  *   + \n       1 |  +   * \n"},
        {2, "       0 |  *   + \n       1 |  +   * \n"},
        {3, "       0 | * \n       1 | * \n"},
    };
    for (const Case& k : cases) {
        ScratchDir dir{"ldlr_table"};
        LRCase c({{"A", "a"}, {"B", "b"}});
        for (int i = 0; i < 6; ++i) {
            c.add({"A", "B"}, {"A", "B"});
            c.add({"a", "b"}, {"a", "b"});
        }
        c.s.SignificanceLevelLD = 0.05;
        c.s.PrintFlagHistogramLD = k.flag;
        c.s.LDFile = (dir.path() + "/ld_dis.xl").c_str();
        const std::string path = dir.path() + "/out.txt";
        const std::string text = test_support::written_document(c.s, path, [&] {
            initialize_ran3(-9);
            calc_all_link_dis(c.pop, *c.s.ResultsStream, c.pop.individuals, c.s, 2, 100, 1000,
                              1e-10);
        });
        const std::size_t table = text.find("Table of significant linkage disequilibrium");
        ASSERT_NE(table, std::string::npos) << "flag " << k.flag << "\n" << text;
        EXPECT_NE(text.find(k.rows, table), std::string::npos) << "flag " << k.flag << "\n"
                                                               << text.substr(table);
        EXPECT_EQ(c.s.PrintFlagHistogramLD, k.flag);
    }
}

// Settings with which no test can run are refused before any output.
TEST(LDLikelihoodRatio, RefusedSettings) {
    struct Bad {
        long permutations;
        int starts, iterations;
        double epsilon;
    };
    const Bad bad[] = {{-1, 2, 100, 1e-7}, {10, 0, 100, 1e-7}, {10, 2, 0, 1e-7}, {10, 2, 100, 0}};
    for (const Bad& b : bad) {
        LRCase c({{"A", "a"}, {"B", "b"}});
        c.add({"A", "B"}, {"a", "b"});
        c.s.InitialCondEMLD = b.starts;
        ScratchDir dir{"ldlrbad"};
        const std::string path = dir.path() + "/out.txt";
        LogCapture log;
        std::fstream out(path, std::ios::out | std::ios::trunc);
        calc_all_link_dis(c.pop, out, c.pop.individuals, c.s, 2, b.permutations, b.iterations,
                          b.epsilon);
        out.close();
        EXPECT_TRUE(log.reported("ERROR", 55));
        EXPECT_EQ(test_support::read_file(path), "");
    }
}

// The plain permutation test of a pair and the flags of loci linked to
// many others.
TEST(LDPairwiseSelection, PValueAndFlags) {
    const Enumerated e;
    LRCase c({{"A", "a"}, {"B", "b"}});
    e.fill(c);
    initialize_ran3(-77);
    int pair[3] = {2, 0, 1};
    long cancelled = 5;
    double unused = 0, lnLD = 0, lnLE = 0;
    const long n = 2000;
    const double p = calc_pairwise_LD(c.pop, pair, c.pop.individuals, c.s, cancelled, unused, lnLD,
                                      lnLE, 2, n, 1000, 1e-12);
    EXPECT_EQ(cancelled, 5);
    EXPECT_NEAR(-2 * (lnLD - lnLE), e.t, 1e-6);
    EXPECT_EQ(c.s.LDPValue, p);
    EXPECT_LE(std::fabs(p - e.exact), 2 * std::sqrt(e.exact * (1 - e.exact) / n))
        << p << " " << e.exact;

    // Loci 0 and 1 in complete association, 2 monomorphic, 3 independent
    // of both: only 0 and 1 are linked, to 1 of 4 loci each.
    LRCase d({{"A", "a"}, {"B", "b"}, {"C"}, {"D", "d"}});
    for (int i = 0; i < 3; ++i) {
        d.add({"A", "B", "C", "D"}, {"A", "B", "C", "D"});
        d.add({"A", "B", "C", "d"}, {"A", "B", "C", "d"});
        d.add({"a", "b", "C", "D"}, {"a", "b", "C", "D"});
        d.add({"a", "b", "C", "d"}, {"a", "b", "C", "d"});
    }
    d.pop.polymorphicLoci = nullptr;
    struct Level {
        double phi;
        std::vector<int> flags;
    };
    for (const Level& l : {Level{0.2, {1, 1, 0, 0}}, Level{0.25, {0, 0, 0, 0}}}) {
        std::vector<int> flags(4, 7);
        initialize_ran3(-3);
        calc_all_pairwise_LDs(d.pop, d.pop.individuals, d.s, flags.data(), 0.05, l.phi, 2, 200,
                              1000, 1e-10);
        EXPECT_EQ(flags, l.flags) << l.phi;
    }
}

}  // namespace
