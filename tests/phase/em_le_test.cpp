#include "phase/em_le.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../model/pheno_fixture.h"
#include "../support/test_support.h"
#include "core/random.h"
#include "core/settings.h"
#include "model/alldb.h"
#include "phase/em_ld_fast.h"
#include "phase/ld_lr.h"
#include "population/popbase.h"

namespace {

using pheno_test::add_individual;
using pheno_test::fill_db;
using test_support::LogCapture;
using test_support::ScratchDir;

// Individuals of unknown phase on an allele database.
struct Sample {
    TAlleleDB adb;
    Population pop;
    settings s;
    int maxima = -1;

    explicit Sample(std::initializer_list<std::vector<std::string>> loci) {
        fill_db(adb, loci);
        pop.alleleDB = &adb;
        pop.profile.GenotypicData = 1;
        pop.profile.GameticPhase = 0;
    }
    void add(std::initializer_list<const char*> g1, std::initializer_list<const char*> g2,
             double count = 1) {
        add_individual(pop, adb, g1, g2, count);
    }
    double fast(long permutations, long& done, double& chi, int model = 0, int first = 0,
                int second = 1) {
        int pair[3] = {2, first, second};
        return calc_link_dis_prob_fast(pop, pair, pop.individuals, s, done, chi, model, 0.0, 0, 2,
                                       permutations, 100000, 1e-13);
    }
};

double freq_of(const TPopHaploDB& db, const std::string& names) {
    for (int i = 0; i < db.num_haplotypes(); ++i)
        if (pheno_test::names(*db.at(i)) == names) return db.at(i)->freq;
    return -1;
}

// 2 x AB/AB, 1 x Aa Bb, 1 x ab/ab, 1 x AA Bb: 10 gene copies, p(A) = 7/10,
// p(B) = 6/10. Under equilibrium every haplotype frequency is the product
// of its allele frequencies, and ln L sums the phenotypes' probabilities.
TEST(EMLinkageEquilibrium, ProductsOfCountedAlleleFrequencies) {
    for (const bool restricted_form : {true, false}) {
        SCOPED_TRACE(restricted_form ? "hill95_LE" : "HWD_LE");
        Sample c({{"A", "a"}, {"B", "b"}});
        c.add({"A", "B"}, {"A", "B"}, 2);
        c.add({"A", "B"}, {"a", "b"});
        c.add({"a", "b"}, {"a", "b"});
        c.add({"A", "B"}, {"A", "b"});
        initialize_ran3(-31);
        TPhenDB db(c.pop.individuals);
        TPopHaploDB out;
        double f = 0.125;
        const double L =
            restricted_form
                ? calc_ML_hapl_freq_hill95_LE(c.pop, db, out, c.s, c.maxima, 0, f, nullptr, nullptr,
                                              0, 3, 100, 1e-12)
                : calc_ML_hapl_freq_HWD_LE(c.pop, db, out, c.s, c.maxima, 0, f, 0, 3, 100, 1e-12);
        EXPECT_NEAR(freq_of(out, "AB"), 0.7 * 0.6, 1e-12);
        EXPECT_NEAR(freq_of(out, "Ab"), 0.7 * 0.4, 1e-12);
        EXPECT_NEAR(freq_of(out, "aB"), 0.3 * 0.6, 1e-12);
        EXPECT_NEAR(freq_of(out, "ab"), 0.3 * 0.4, 1e-12);
        const double hand = 2 * std::log(std::pow(0.7 * 0.6, 2)) +
                            std::log(2 * 0.7 * 0.3 * 2 * 0.6 * 0.4) +
                            std::log(std::pow(0.3 * 0.4, 2)) + std::log(0.7 * 0.7 * 2 * 0.6 * 0.4);
        EXPECT_NEAR(L, hand, 1e-10);
        c.pop.update_allele_freq();
        EXPECT_NEAR(L, c.pop.individuals.link_equil_ln_likelihood(), 1e-10);
        EXPECT_EQ(c.maxima, 1);  // every start reaches the counted frequencies
        EXPECT_EQ(f, 0.125);     // not written
        EXPECT_EQ(db.inbreeding_coeff, 0.0);
    }
}

// One locus: 5 AA, 2 Aa, 3 aa. With an inbreeding coefficient the three
// genotype frequencies are free: p = 12/20 and 2 p q (1 - f) = 2/10, so
// f = 1 - Hobs/Hexp = 1 - 0.2/0.48 = 7/12.
TEST(EMLinkageEquilibrium, InbreedingCoefficientOfOneLocus) {
    Sample c({{"A", "a"}});
    c.add({"A"}, {"A"}, 5);
    c.add({"A"}, {"a"}, 2);
    c.add({"a"}, {"a"}, 3);
    const double best = 5 * std::log(0.5) + 2 * std::log(0.2) + 3 * std::log(0.3);
    initialize_ran3(-8);
    TPhenDB db(c.pop.individuals);
    TPopHaploDB out;
    double f = 0.0;
    const double L = calc_ML_hapl_freq_hill95_LE(c.pop, db, out, c.s, c.maxima, 1, f, nullptr,
                                                 nullptr, 0, 2, 200000, 1e-15);
    EXPECT_NEAR(freq_of(out, "A"), 0.6, 1e-6);
    EXPECT_NEAR(db.inbreeding_coeff, 7.0 / 12, 1e-5);
    EXPECT_EQ(f, 0.0);
    EXPECT_NEAR(L, best, 1e-8);

    // A fixed coefficient is kept, and p maximises the likelihood for it.
    const double F = 0.25;
    auto lnL = [&](double p) {
        const double q = 1 - p;
        return 5 * std::log(F * p + (1 - F) * p * p) + 2 * std::log(2 * p * q * (1 - F)) +
               3 * std::log(F * q + (1 - F) * q * q);
    };
    TPhenDB db2(c.pop.individuals);
    TPopHaploDB out2;
    double fixed = F;
    const double L2 = calc_ML_hapl_freq_hill95_LE(c.pop, db2, out2, c.s, c.maxima, 1, fixed,
                                                  nullptr, nullptr, 0, 1, 200000, 1e-15);
    const double p = freq_of(out2, "A");
    EXPECT_EQ(db2.inbreeding_coeff, F);
    EXPECT_NEAR(L2, lnL(p), 1e-10);
    EXPECT_GT(L2, lnL(p + 1e-3));
    EXPECT_GT(L2, lnL(p - 1e-3));
}

// The score equation of f: sum over homozygotes of count / (p + (1 - p) f)
// = N. 5 AA, 3 aa of 10 with p = 0.6: 5 / 0.8333 + 3 / 0.75 = 10 at 7/12.
// 2 AA, 2 aa of 10 with p = 0.5: 8 / (1 + f) = 10 at f = -0.2.
TEST(EMHardyWeinbergDisequilibrium, SecantSolvesTheScoreEquation) {
    struct Row {
        double pA, homA, homa, N, from, pmin, f;
    };
    const Row rows[] = {{0.6, 5, 3, 10, 0.1, 0.4, 7.0 / 12},
                        {0.6, 5, 3, 10, 0.9, 0.4, 7.0 / 12},
                        {0.5, 2, 2, 10, 0.0, 0.5, -0.2}};
    TAlleleDB adb;
    fill_db(adb, {{"A", "a"}});
    for (const Row& r : rows) {
        TPopHaploDB db;
        TPopHaplotype* A = db.insert(pheno_test::hap(adb, {"A"}), 1.0);
        TPopHaplotype* a = db.insert(pheno_test::hap(adb, {"a"}), 1.0);
        A->freq = r.pA;
        a->freq = 1 - r.pA;
        A->homo_count = static_cast<int>(r.homA);
        a->homo_count = static_cast<int>(r.homa);
        EXPECT_NEAR(em_le::solve_inbreeding_secant(db, r.from, r.N, r.pmin), r.f, 1e-6)
            << r.pA << " from " << r.from;
    }
}

// The estimator with that f: the closed forms of one locus, including a
// heterozygote excess (2 AA, 6 Aa, 2 aa: p = 0.5, f = 1 - 0.6/0.5 = -0.2,
// P(AA) = p^2 + f p q = 0.2).
TEST(EMHardyWeinbergDisequilibrium, OneLocusClosedForms) {
    struct Row {
        double AA, Aa, aa, p, f, lnL;
    };
    const Row rows[] = {
        {5, 2, 3, 0.6, 7.0 / 12, 5 * std::log(0.5) + 2 * std::log(0.2) + 3 * std::log(0.3)},
        {2, 6, 2, 0.5, -0.2, 4 * std::log(0.2) + 6 * std::log(0.6)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.f);
        Sample c({{"A", "a"}});
        c.add({"A"}, {"A"}, r.AA);
        c.add({"A"}, {"a"}, r.Aa);
        c.add({"a"}, {"a"}, r.aa);
        initialize_ran3(-19);
        TPhenDB db(c.pop.individuals);
        TPopHaploDB out;
        double f = 0.0;
        const double L =
            calc_ML_hapl_freq_HWD_LD(c.pop, db, out, c.s, c.maxima, 1, f, 0, 6, 100000, 1e-14);
        EXPECT_NEAR(freq_of(out, "A"), r.p, 1e-6);
        EXPECT_NEAR(db.inbreeding_coeff, r.f, 1e-5);
        EXPECT_NEAR(L, r.lnL, 1e-8);
        EXPECT_EQ(f, 0.0);
    }
}

TEST(EMFastLinkageTest, BatchesOfThePermutations) {
    struct Row {
        long long permutations, batches, size;
    };
    // round(sqrt(n)) batches of n / batches + 1.
    const Row rows[] = {{1000, 32, 32}, {100000, 316, 317}, {2, 1, 3},
                        {1, 1, 2},      {0, 0, 0},          {-5, 0, 0}};
    for (const Row& r : rows) {
        const em_ld_fast::FastBatches b = em_ld_fast::fast_batches(r.permutations);
        EXPECT_EQ(b.batches, r.batches) << r.permutations;
        EXPECT_EQ(b.size, r.size) << r.permutations;
        EXPECT_EQ(b.done(), r.batches * r.size);
    }
}

// 2 x AB/AB and 2 x ab/ab: ln L with LD = 4 ln(1/4), under equilibrium
// 4 ln(1/16), statistic 8 ln 4 on 1 d.f. Every individual is homozygous at
// the second locus, so each of the C(8,4) = 70 equally likely arrangements
// of the first locus's alleles has a known phase, and only the two complete
// associations are as extreme: P = 2/70.
TEST(EMFastLinkageTest, StatisticAndPermutationPValue) {
    Sample c({{"A", "a"}, {"B", "b"}});
    c.add({"A", "B"}, {"A", "B"}, 2);
    c.add({"a", "b"}, {"a", "b"}, 2);

    initialize_ran3(-3);
    long done = -1;
    double chi = 0;
    c.s.LDPValue = 0.5;
    const double none = c.fast(0, done, chi);
    EXPECT_TRUE(std::isnan(none));  // no permutation, no P value
    EXPECT_TRUE(std::isnan(c.s.LDPValue));
    EXPECT_EQ(done, 0);
    EXPECT_NEAR(chi, 8 * std::log(4.0), 1e-9);
    EXPECT_EQ(c.pop.testDegreesOfFreedom, 1);

    initialize_ran3(-3);
    const double p = c.fast(1000, done, chi);
    EXPECT_EQ(done, 32 * 32);
    EXPECT_EQ(p, c.s.LDPValue);
    const double exact = 2.0 / 70;
    const double se = std::sqrt(exact * (1 - exact) / done);
    EXPECT_NEAR(p, exact, 3 * se);
    EXPECT_GT(c.s.PrecisionOnPValueLD, 0);
    EXPECT_NEAR(c.s.PrecisionOnPValueLD, se, se);

    // With the inbreeding model the chi-square comes from the estimations
    // without it: the same value here.
    initialize_ran3(-3);
    chi = 0;
    c.fast(0, done, chi, 1);
    EXPECT_NEAR(chi, 8 * std::log(4.0), 1e-9);
}

TEST(EMFastLinkageTest, SkippedWrongAndCancelledPairs) {
    Sample c({{"A", "a"}, {"B"}});
    c.add({"A", "B"}, {"a", "B"});
    c.add({"a", "B"}, {"a", "B"});
    LogCapture log;
    long done = 9;
    double chi = 0;
    c.s.LDPValue = 0.3;
    EXPECT_EQ(c.fast(100, done, chi), 1.0);  // monomorphic second locus
    EXPECT_EQ(c.s.LDPValue, 1.0);
    EXPECT_EQ(c.s.PrecisionOnPValueLD, 0);
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(log.has_report());

    EXPECT_EQ(c.fast(100, done, chi, 0, 0, 5), 0.0);
    EXPECT_TRUE(log.reported("ERROR", 118));

    Sample d({{"A", "a"}, {"B", "b"}});
    d.add({"A", "B"}, {"a", "b"});
    d.add({"A", "b"}, {"A", "b"});
    d.s.CancelRun = 1;
    EXPECT_EQ(d.fast(100, done, chi), -1000.0);
    EXPECT_EQ(done, 0);
}

// "HapFreqPar.txt": a value and free text on each of eight lines.
TEST(EMFastLinkageTest, ParameterFile) {
    const em_ld_fast::HapFreqParams defaults = em_ld_fast::hap_freq_defaults(2, 500, 1e-7, 1000);
    struct Row {
        const char* what;
        const char* text;  // null: no file
        int model, compaction;
        double handOver;
        long long starts, iterations;
        double epsilon;
        long long permutations;
    };
    const Row rows[] = {
        {"no file", nullptr, 0, 0, 0.0, 2, 500, 1e-7, 1000},
        {"all eight",
         "1  inbreeding\n0.5 hand over\n7 starts\n1 compaction\n300 iterations\n9 unused\n"
         "1e-9 epsilon\n2500 permutations\n",
         1, 1, 0.5, 7, 300, 1e-9, 2500},
        {"unreadable lines keep their default", "1\nx\nseven\n0\n\n4\n1e-6\n", 1, 0, 0.0, 2, 500,
         1e-6, 1000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        em_ld_fast::HapFreqParams p = defaults;
        if (r.text) {
            std::istringstream in(r.text);
            em_ld_fast::read_hap_freq_params(in, p);
        }
        EXPECT_EQ(p.inbreedingModel, r.model);
        EXPECT_EQ(p.compaction, r.compaction);
        EXPECT_EQ(p.handOver, r.handOver);
        EXPECT_EQ(p.starts, r.starts);
        EXPECT_EQ(p.iterations, r.iterations);
        EXPECT_EQ(p.epsilon, r.epsilon);
        EXPECT_EQ(p.permutations, r.permutations);
        EXPECT_EQ(em_ld_fast::hap_freq_params_refusal(p), "");
    }
}

// The all-pairs test reads the file of the working directory; values no
// test can run with are refused before anything is written.
TEST(EMFastLinkageTest, AllPairsWithTheParameterFile) {
    ScratchDir dir{"hapfreqpar"};
    Sample c({{"A", "a"}, {"B", "b"}});
    c.add({"A", "B"}, {"A", "B"}, 2);
    c.add({"a", "b"}, {"a", "b"}, 2);
    c.s.WorkDir = dir.path().c_str();
    c.s.MakeExactTestLD = 1;
    c.s.InitialCondEMLD = 2;
    c.s.LDPValue = 0.75;
    const std::string par = dir.file("HapFreqPar.txt");
    const std::string path = dir.file("out.txt");
    auto run = [&](const std::string& file) {
        test_support::write_file(par, file);
        std::fstream out(path, std::ios::out | std::ios::trunc);
        calc_all_link_dis_fast(c.pop, out, c.pop.individuals, c.s, 2, 1000, 500, 1e-7);
        out.close();
        return test_support::read_file(path);
    };
    initialize_ran3(-6);
    const std::string text = run("0\n0\n2\n0\n1000\n0\n1e-10\n0 permutations: no P value\n");
    EXPECT_NE(text.find("Number of permutations               : 0\n"), std::string::npos) << text;
    std::ostringstream chi;
    chi << 8 * std::log(4.0);
    EXPECT_NE(text.find("Pair(0, 1) : Exact P= NA  +-  NA (0 permutations done)     "
                        "Chi-square test value=" +
                        chi.str() + " (P = "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(",  1 d.f.)\n"), std::string::npos);
    EXPECT_EQ(c.s.LDTestDone, 1);
    EXPECT_EQ(c.s.LDPValue, 0.75);

    const char* absurd[] = {"0\n0\n0 starts\n", "0\n0\n2\n0\n0 iterations\n",
                            "0\n0\n2\n0\n10\n0\n0 epsilon\n", "0\n0\n2\n0\n10\n0\n1e-7\n-1\n",
                            "0\n0\n2\n0\n10\n0\n-1e-7\n"};
    for (const char* file : absurd) {
        LogCapture log;
        EXPECT_EQ(run(file), "") << file;
        EXPECT_TRUE(log.reported("ERROR", 55)) << file;
    }
}

// The resampling test of recessive data: a null allele "0" is first at each
// locus and hidden in heterozygotes.
struct Recessive : Sample {
    Recessive() : Sample({{"0", "A"}, {"0", "B"}}) {
        pop.recessiveAlleles = 1;
        s.InitialCondEMLD = 2;
        add({"A", "B"}, {"A", "B"}, 5);
        add({"A", "0"}, {"A", "0"}, 2);
        add({"0", "B"}, {"0", "B"}, 2);
        add({"0", "0"}, {"0", "0"}, 3);
    }
    double test(long permutations, long& done) {
        int pair[3] = {2, 0, 1};
        double stat = 0, lnLD = 0, lnLE = 0;
        return calc_link_dis_recess(pop, pair, pop.individuals, s, done, stat, lnLD, lnLE, 2,
                                    permutations, 2000, 1e-9);
    }
};

// A short run against a long one with another seed: within the error of
// both.
TEST(LDLikelihoodRatioRecessive, PValueWithinItsError) {
    long done = 0;
    Recessive a;
    initialize_ran3(-101);
    const double p = a.test(400, done);
    const double se = a.s.PrecisionOnPValueLD;
    EXPECT_EQ(done, 20 * 21);
    Recessive b;
    initialize_ran3(-202);
    const double ref = b.test(3600, done);
    const double seRef = b.s.PrecisionOnPValueLD;
    ASSERT_GT(ref, 0.02);
    ASSERT_LT(ref, 0.98);
    EXPECT_GT(se, 0);
    EXPECT_LE(std::fabs(p - ref), 3 * std::sqrt(se * se + seRef * seRef)) << p << " " << ref;

    // Both loci monomorphic: nothing to test, P = 1 whatever was preset.
    Sample m({{"0", "A"}, {"0", "B"}});
    m.pop.recessiveAlleles = 1;
    m.add({"A", "B"}, {"A", "B"}, 3);
    m.s.LDPValue = 0.4;
    int pair[3] = {2, 0, 1};
    double stat = 0, lnLD = 3, lnLE = 3;
    EXPECT_EQ(calc_link_dis_recess(m.pop, pair, m.pop.individuals, m.s, done, stat, lnLD, lnLE, 2,
                                   100, 100, 1e-7),
              1.0);
    EXPECT_EQ(m.s.LDPValue, 1.0);
    EXPECT_EQ(lnLD, 0);
    EXPECT_EQ(done, 0);
}

}  // namespace
