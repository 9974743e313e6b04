#include "phase/beyond_em.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../model/pheno_fixture.h"
#include "../support/result_document.h"
#include "../support/test_support.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/xml.h"
#include "model/alldb.h"
#include "phase/em_subsets.h"
#include "phase/phase_estimation.h"
#include "phase/em_steps.h"
#include "population/popgen.h"

namespace {

using pheno_test::add_individual;
using pheno_test::fill_db;
using pheno_test::pheno;

// A sample of individuals on an allele database, with the EM's arguments.
struct EMCase {
    TAlleleDB adb;
    PopGenetics pop;
    settings s;
    int maxima = -1;

    EMCase() { pop.alleleDB = &adb; }
    void add(std::initializer_list<const char*> g1, std::initializer_list<const char*> g2,
             double count = 1) {
        add_individual(pop, adb, g1, g2, count);
    }
    double run(TPopHaploDB& out, int starts, int iterations, double eps = 1e-12, int model = 0,
               double f = 0) {
        TPhenDB db(pop.individuals);
        return run_on(db, out, starts, iterations, eps, model, f);
    }
    double run_on(TPhenDB& db, TPopHaploDB& out, int starts, int iterations, double eps, int model,
                  double& f) {
        return calc_ML_hapl_freq_hill95_LD(pop, db, out, s, maxima, model, f, nullptr, nullptr, 0,
                                           starts, iterations, eps);
    }
};

double freq_of(const TPopHaploDB& db, const std::string& names) {
    for (int i = 0; i < db.num_haplotypes(); ++i)
        if (pheno_test::names(*db.at(i)) == names) return db.at(i)->freq;
    return 0;
}

// Two loci A/a and B/b:
//   3 x AB/AB, 1 x Ab/Ab, 1 x aB/ab, 1 x AB/Ab      (phase known)
//   3 x Aa Bb                                        (AB/ab or Ab/aB)
struct TwoLocus {
    static double lnL(double AB, double Ab, double aB, double ab) {
        return 3 * std::log(AB * AB) + std::log(Ab * Ab) + std::log(2 * aB * ab) +
               std::log(2 * AB * Ab) + 3 * std::log(2 * AB * ab + 2 * Ab * aB);
    }
    static void fill(EMCase& c) {
        fill_db(c.adb, {{"A", "a"}, {"B", "b"}});
        c.add({"A", "B"}, {"A", "B"}, 3);
        c.add({"A", "b"}, {"A", "b"});
        c.add({"a", "B"}, {"a", "b"});
        c.add({"A", "B"}, {"A", "b"});
        c.add({"A", "B"}, {"a", "b"}, 3);
    }
};

TEST(EMEstimate, ReachesTheMaximumOfTheTwoLocusLikelihood) {
    EMCase c;
    TwoLocus::fill(c);
    initialize_ran3(-7);
    TPopHaploDB out;
    const double L = c.run(out, 3, 100000);
    const double AB = freq_of(out, "AB"), Ab = freq_of(out, "Ab"), aB = freq_of(out, "aB"),
                 ab = freq_of(out, "ab");
    EXPECT_EQ(out.num_haplotypes(), 4);
    EXPECT_NEAR(AB + Ab + aB + ab, 1.0, 1e-12);
    EXPECT_NEAR(L, TwoLocus::lnL(AB, Ab, aB, ab), 1e-9);

    // Stationary: the expected haplotype counts of the 18 gene copies give
    // back the frequencies.
    const double w = 2 * AB * ab / (2 * AB * ab + 2 * Ab * aB);  // share of AB/ab
    EXPECT_NEAR(AB, (6 + 1 + 3 * w) / 18, 1e-8);
    EXPECT_NEAR(ab, (1 + 3 * w) / 18, 1e-8);
    EXPECT_NEAR(Ab, (2 + 1 + 3 * (1 - w)) / 18, 1e-8);
    EXPECT_NEAR(aB, (1 + 3 * (1 - w)) / 18, 1e-8);

    // No point of a grid over the simplex does better.
    double grid_best = -1e300, gAB = 0, gab = 0;
    const int n = 200;
    for (int i = 1; i < n; ++i)
        for (int j = 1; i + j < n; ++j)
            for (int k = 1; i + j + k < n; ++k) {
                const double v = TwoLocus::lnL(i / double(n), j / double(n), k / double(n),
                                               (n - i - j - k) / double(n));
                if (v > grid_best)
                    grid_best = v, gAB = i / double(n), gab = (n - i - j - k) / double(n);
            }
    EXPECT_GE(L, grid_best - 1e-12);
    EXPECT_NEAR(AB, gAB, 0.02);
    EXPECT_NEAR(ab, gab, 0.02);
}

// Only AB and ab among the known phases: the double heterozygotes go to
// AB/ab, p(AB) = (4 + 2) / 10, p(ab) = (2 + 2) / 10, and
// ln L = 2 ln(0.6^2) + ln(0.4^2) + 2 ln(2 * 0.6 * 0.4).
TEST(EMEstimate, DoubleHeterozygotesTakeTheObservedPhase) {
    EMCase c;
    fill_db(c.adb, {{"A", "a"}, {"B", "b"}});
    c.add({"A", "B"}, {"A", "B"}, 2);
    c.add({"a", "b"}, {"a", "b"});
    c.add({"A", "B"}, {"a", "b"}, 2);
    initialize_ran3(-3);
    TPopHaploDB out;
    const double L = c.run(out, 2, 5000);
    EXPECT_NEAR(freq_of(out, "AB"), 0.6, 1e-6);
    EXPECT_NEAR(freq_of(out, "ab"), 0.4, 1e-6);
    EXPECT_NEAR(freq_of(out, "Ab") + freq_of(out, "aB"), 0, 1e-6);
    EXPECT_NEAR(L, 2 * std::log(0.36) + std::log(0.16) + 2 * std::log(0.48), 1e-6);
    EXPECT_EQ(c.maxima, 1);
}

// Three loci, mostly triple heterozygotes, and three iterations per start so
// that the starts end apart. Start k of a run of five draws the same numbers
// as the k-th of five one-start runs: the five-start run must keep the best.
TEST(EMEstimate, SeveralStartsKeepTheBest) {
    EMCase c;
    fill_db(c.adb, {{"A", "a"}, {"B", "b"}, {"C", "c"}});
    c.add({"A", "B", "C"}, {"a", "b", "c"}, 4);
    c.add({"A", "b", "C"}, {"a", "B", "c"}, 3);
    c.add({"A", "B", "c"}, {"a", "b", "C"}, 2);
    c.add({"A", "B", "C"}, {"A", "b", "c"});
    initialize_ran3(-99);
    std::vector<double> single;
    std::vector<std::vector<double>> freqs;
    for (int k = 0; k < 5; ++k) {
        TPopHaploDB out;
        single.push_back(c.run(out, 1, 3));
        freqs.emplace_back();
        for (int h = 0; h < out.num_haplotypes(); ++h) freqs.back().push_back(out.at(h)->freq);
    }
    int best = 0;
    for (int k = 1; k < 5; ++k)
        if (single[k] > single[best]) best = k;
    bool apart = false;
    for (double v : single) apart = apart || v != single[0];
    ASSERT_TRUE(apart) << "the starts should end apart";
    initialize_ran3(-99);
    TPopHaploDB out;
    EXPECT_EQ(c.run(out, 5, 3), single[best]);
    EXPECT_GE(c.maxima, 2);
    for (int h = 0; h < out.num_haplotypes(); ++h) EXPECT_EQ(out.at(h)->freq, freqs[best][h]);
}

// One locus: 5 AA, 2 Aa, 3 aa. With the inbreeding model the three genotype
// frequencies are free, so p = 12/20 and 2(1 - f)pq = 2/10: f = 7/12, and
// ln L = 5 ln 0.5 + 2 ln 0.2 + 3 ln 0.3.
TEST(EMEstimate, InbreedingCoefficientEstimatedOrFixed) {
    EMCase c;
    fill_db(c.adb, {{"A", "a"}});
    c.add({"A"}, {"A"}, 5);
    c.add({"A"}, {"a"}, 2);
    c.add({"a"}, {"a"}, 3);
    initialize_ran3(-5);
    TPopHaploDB out;
    TPhenDB db(c.pop.individuals);
    double f = 0.0;
    const double L = c.run_on(db, out, 2, 200000, 1e-14, 1, f);
    EXPECT_NEAR(freq_of(out, "A"), 0.6, 1e-6);
    EXPECT_NEAR(f, 7.0 / 12, 1e-5);
    EXPECT_NEAR(db.inbreeding_coeff, 7.0 / 12, 1e-5);
    EXPECT_NEAR(L, 5 * std::log(0.5) + 2 * std::log(0.2) + 3 * std::log(0.3), 1e-8);

    // A fixed value is used and left as it was.
    TPopHaploDB out2;
    TPhenDB db2(c.pop.individuals);
    double fixed = 0.05;
    c.run_on(db2, out2, 1, 1000, 1e-12, 1, fixed);
    EXPECT_EQ(fixed, 0.05);
    EXPECT_EQ(db2.inbreeding_coeff, 0.05);
    // Model off: no coefficient, whatever the argument holds.
    TPopHaploDB out3;
    TPhenDB db3(c.pop.individuals);
    double ignored = 0.3;
    c.run_on(db3, out3, 1, 1000, 1e-12, 0, ignored);
    EXPECT_EQ(ignored, 0.3);
    EXPECT_EQ(db3.inbreeding_coeff, 0.0);
    EXPECT_NEAR(freq_of(out3, "A"), 0.6, 1e-9);  // allele counting
}

// A recessive (null) allele "0", first of its locus: 12 individuals show A,
// 4 show nothing. P(no band) = p0^2 = 4/16, so p0 = 0.5, and
// ln L = 12 ln(1 - 0.25) + 4 ln 0.25.
TEST(EMEstimate, RecessiveAlleleHiddenInApparentHomozygotes) {
    EMCase c;
    fill_db(c.adb, {{"0", "A"}});
    c.pop.recessiveAlleles = 1;
    c.add({"A"}, {"A"}, 12);
    c.add({"0"}, {"0"}, 4);
    initialize_ran3(-11);
    TPopHaploDB out;
    const double L = c.run(out, 2, 100000, 1e-14);
    EXPECT_NEAR(freq_of(out, "0"), 0.5, 1e-6);
    EXPECT_NEAR(freq_of(out, "A"), 0.5, 1e-6);
    EXPECT_NEAR(L, 12 * std::log(0.75) + 4 * std::log(0.25), 1e-8);
}

// Genotypes paired from haplotypes drawn with known frequencies: the
// estimates stay within the sampling error of 2n gene copies.
TEST(EMEstimate, RecoversFrequenciesOfPairedHaplotypes) {
    const char* hap[] = {"AAAAAA", "BBBAAA", "AABBBA", "BABABA", "ABABBB"};
    const double freq[] = {0.35, 0.25, 0.2, 0.12, 0.08};
    EMCase c;
    fill_db(c.adb, {{"A", "B"}, {"A", "B"}, {"A", "B"}, {"A", "B"}, {"A", "B"}, {"A", "B"}});
    std::mt19937 gen(4711);
    std::discrete_distribution<int> pick(std::begin(freq), std::end(freq));
    const int n = 200;
    auto letters = [](const char* h) {
        std::vector<std::string> v;
        for (const char* x = h; *x; ++x) v.push_back(std::string(1, *x));
        return v;
    };
    for (int i = 0; i < n; ++i) {
        const auto a = letters(hap[pick(gen)]), b = letters(hap[pick(gen)]);
        TPopHaplotype h1, h2;
        for (int j = 0; j < 6; ++j) {
            h1.append_allele(c.adb(j, my_string(a[j].c_str())));
            h2.append_allele(c.adb(j, my_string(b[j].c_str())));
        }
        TPhenotype* p = new TPhenotype(&h1, &h2, i);
        add_growing(c.pop.individuals.phenotypes, p);
        c.pop.sampleSize += 2;
    }
    initialize_ran3(-2024);
    TPopHaploDB out;
    c.run(out, 3, 2000, 1e-9);
    for (int h = 0; h < 5; ++h) {
        SCOPED_TRACE(hap[h]);
        const double se = std::sqrt(freq[h] * (1 - freq[h]) / (2.0 * n));
        EXPECT_NEAR(freq_of(out, hap[h]), freq[h], 4 * se);
    }
}

// An individual heterozygous at 33 loci cannot be enumerated: the EM says
// so, naming it, instead of giving the sample an impossible likelihood.
TEST(EMEstimate, RefusesAnIndividualItCannotEnumerate) {
    EMCase c;
    std::vector<std::string> g1, g2;
    for (int j = 0; j < 33; ++j) {
        c.adb.InsertAllPos(j, my_string("A"), 1.0);
        c.adb.InsertAllPos(j, my_string("B"), 1.0);
    }
    TPopHaplotype h1, h2;
    for (int j = 0; j < 33; ++j) {
        h1.append_allele(c.adb(j, my_string("A")));
        h2.append_allele(c.adb(j, my_string("B")));
    }
    TPhenotype* p = new TPhenotype(&h1, &h2, 0);
    p->name = "wide";
    add_growing(c.pop.individuals.phenotypes, p);
    c.pop.sampleSize = 2;
    test_support::LogCapture log;
    TPopHaploDB out;
    const double L = c.run(out, 1, 10);
    EXPECT_TRUE(Population::em_not_run(L));
    EXPECT_TRUE(log.reported("ERROR", 114)) << log.text();
    EXPECT_NE(log.text().find("individual wide"), std::string::npos) << log.text();
    EXPECT_EQ(beyond_em::format_lnl(L, true), "NA");
}

// Microsatellite individuals heterozygous at every one of `loci` loci,
// individual i carrying alleles 100+2i and 101+2i everywhere, so that no two
// share a haplotype.
void add_heterozygotes(EMCase& c, int individuals, int loci) {
    for (int i = 0; i < individuals; ++i) {
        const std::string a = std::to_string(100 + 2 * i), b = std::to_string(101 + 2 * i);
        TPopHaplotype h1, h2;
        for (int j = 0; j < loci; ++j) {
            c.adb.InsertAllPos(j, my_string(a.c_str()), 1.0);
            c.adb.InsertAllPos(j, my_string(b.c_str()), 1.0);
            h1.append_allele(c.adb(j, my_string(a.c_str())));
            h2.append_allele(c.adb(j, my_string(b.c_str())));
        }
        TPhenotype* p = new TPhenotype(&h1, &h2, i);
        add_growing(c.pop.individuals.phenotypes, p);
        c.pop.sampleSize += 2;
    }
}

// Lowers the budget of a sample's enumeration for one test.
struct Budget {
    double was = em_steps::enumeration_budget;
    explicit Budget(double bytes) { em_steps::enumeration_budget = bytes; }
    ~Budget() { em_steps::enumeration_budget = was; }
};

// Ten individuals heterozygous at twenty loci would enumerate 10 * 2^19
// configurations (about 4 GB): refused before anything is built, with a
// WARNING, the limit and the zipper in the log, and no value.
TEST(EMEnumerationBudget, TenHeterozygotesAtTwentyLociAreRefusedUnbuilt) {
    EMCase c;
    add_heterozygotes(c, 10, 20);
    test_support::LogCapture log;
    TPopHaploDB out;
    TPhenDB db(c.pop.individuals);
    double f = 0;
    const double L = c.run_on(db, out, 2, 100, 1e-7, 0, f);
    EXPECT_TRUE(Population::em_not_run(L));
    EXPECT_EQ(beyond_em::format_lnl(L, true), "NA");
    EXPECT_EQ(c.maxima, 0);
    EXPECT_TRUE(log.reported("WARNING", 114)) << log.text();
    EXPECT_FALSE(log.has("#[ERROR")) << log.text();
    EXPECT_TRUE(log.has("more than 1024 MB")) << log.text();
    EXPECT_TRUE(log.has("EMUseZipper=1")) << log.text();
    EXPECT_EQ(out.num_haplotypes(), 0);
    for (int i = 0; i < db.num_phenotypes(); ++i) EXPECT_EQ(db.at(i)->genotypes.count, 0);

    // The plain estimator of the family refuses it the same way.
    test_support::LogCapture plain_log;
    TPhenDB again(c.pop.individuals);
    int maxima = -1;
    EXPECT_TRUE(
        Population::em_not_run(calc_ML_hapl_freq(c.pop, again, out, c.s, maxima, 0, 2, 100, 1e-7)));
    EXPECT_TRUE(plain_log.reported("WARNING", 114)) << plain_log.text();
    EXPECT_EQ(out.num_haplotypes(), 0);
}

// The whole program on that sample (a 2 kB project): the estimation is
// refused at once, its log-likelihood reads NA, and the run goes on to write
// its statistics. Each locus holds 20 alleles of one copy each, so K = 20
// and H = 20/19 (1 - 20 / 20^2) = 1.
TEST(EMEnumerationBudget, ProgramRunOnTenHeterozygotesCompletes) {
    test_support::ScratchDir dir("em_budget_run");
    std::string project =
        "[Profile]\n Title=\"ten heterozygotes\"\n NbSamples=1\n GenotypicData=1\n"
        " GameticPhase=0\n RecessiveData=0\n DataType=MICROSAT\n LocusSeparator=WHITESPACE\n"
        " MissingData='?'\n[Data]\n [[Samples]]\n  SampleName=\"s\"\n  SampleSize=10\n"
        "  SampleData={\n";
    for (int i = 0; i < 10; ++i) {
        const std::string a = std::to_string(100 + 2 * i), b = std::to_string(101 + 2 * i);
        std::string first = "   i" + std::to_string(i) + " 1", second = "       ";
        for (int j = 0; j < 20; ++j) first += " " + a, second += " " + b;
        project += first + "\n" + second + "\n";
    }
    project += "  }\n";
    test_support::write_file(dir.file("p.vxp"), project);
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nMEAN_K MEAN_H\n");
    test_support::write_file(dir.file("vxl_run.vxs"),
                             "TaskNumber=9\nComputeAllHaplotypesEM=1\nInitialConditionsEM=2\n"
                             "MaximumNumOfIterationsEM=1000\nEpsilonValue=0.0000001\n"
                             "AllowedLevelOfMissingData=0.05\n");
    const std::string cmd = "cd '" + dir.path() + "' && '" + PELLISTRAD_BINARY +
                            "' p.vxp out.txt 0 1 run_silent >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(test_support::read_file(dir.file("out.txt")), "mean_K\tmean_H\t\n20\t1\t\n");
    const std::string log = test_support::read_file(dir.file("p.res/Morvelon_log.txt"));
    EXPECT_NE(log.find("#[WARNING # 1] from function \"Population::calc_ML_hapl_freq_hill95_LD(): "
                       "genotypes of the sample over 1024 MB\" : too many heterozygous loci\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("more than 1024 MB; the zipper (EMUseZipper=1)"), std::string::npos) << log;
    EXPECT_NE(test_support::read_file(dir.file("p.res/p.htm")).find("LogLHood  : NA\n"),
              std::string::npos);

    // The zipper the message names estimates the same sample, two loci at a
    // time.
    test_support::write_file(dir.file("vxl_run.vxs"),
                             "TaskNumber=9\nComputeAllHaplotypesEM=1\nInitialConditionsEM=2\n"
                             "MaximumNumOfIterationsEM=1000\nEpsilonValue=0.0000001\n"
                             "AllowedLevelOfMissingData=0.05\nEMUseZipper=1\nEMWinSize=2\n");
    std::remove(dir.file("p.res/Morvelon_log.txt").c_str());
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(test_support::read_file(dir.file("p.res/Morvelon_log.txt")).find("#[WARNING"),
              std::string::npos);
    EXPECT_NE(test_support::read_file(dir.file("p.res/p.htm")).find("LogLhood  : -"),
              std::string::npos);
}

// Each configuration of L loci is counted as a genotype (40 bytes) and two
// haplotypes of 176 + 8 (L + 5) bytes each, in both builds.
TEST(EMEnumerationBudget, BytesOfASampleByHand) {
    const double three_loci = 40 + 2 * (176 + 8 * (3 + 5));  // 520
    const double twenty = 40 + 2 * (176 + 8 * (20 + 5));     // 792
    struct Row {
        const char* what;
        int individuals, het_loci;  // individuals from add_heterozygotes
        double expected;
    };
    const Row rows[] = {
        {"three heterozygous loci: four configurations", 1, 3, 4 * three_loci},
        {"two such individuals", 2, 3, 2 * 4 * three_loci},
        {"twenty loci: 2^19 configurations", 1, 20, 524288 * twenty},
        {"ten of them", 10, 20, 10 * 524288 * twenty},
        // 2^20 * (40 + 2 * (176 + 208)) bytes exceed one phenotype's 512 MB:
        // its own refusal, not counted here.
        {"twenty-one loci", 1, 21, 0},
        {"thirty-three loci", 1, 33, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EMCase c;
        add_heterozygotes(c, r.individuals, r.het_loci);
        EXPECT_EQ(c.pop.individuals.enumeration_bytes(&c.adb, 0), r.expected);
    }
    // One heterozygous locus of three, and a homozygote: one configuration each.
    EMCase one;
    fill_db(one.adb, {{"A", "a"}, {"B"}, {"C"}});
    one.add({"A", "B", "C"}, {"a", "B", "C"});
    one.add({"A", "B", "C"}, {"A", "B", "C"});
    EXPECT_EQ(one.pop.individuals.enumeration_bytes(&one.adb, 0), 2 * three_loci);
    // Recessive model, locus 0 homozygous for A (not its first allele, 0),
    // locus 1 heterozygous: both digits act, 4 configurations of 2 loci.
    EMCase rec;
    fill_db(rec.adb, {{"0", "A"}, {"C", "D"}});
    rec.add({"A", "C"}, {"A", "D"});
    EXPECT_EQ(rec.pop.individuals.enumeration_bytes(&rec.adb, 1), 4 * (40 + 2 * (176 + 8 * 7)));

    // Two individuals heterozygous at twenty loci fit the budget, three do not.
    EXPECT_LE(2 * 524288 * twenty, TPhenDB::kMaxEnumerationBytes);
    EXPECT_GT(3 * 524288 * twenty, TPhenDB::kMaxEnumerationBytes);
}

// Two individuals heterozygous at three loci: 2 * 4 * 520 = 4160 bytes.
TEST(EMEnumerationBudget, SampleExactlyAtTheBudgetIsEstimated) {
    const struct {
        double budget;
        bool runs;
    } rows[] = {{4160, true}, {4159, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.budget);
        Budget b(r.budget);
        EMCase c;
        add_heterozygotes(c, 2, 3);
        test_support::LogCapture log;
        TPopHaploDB out;
        const double L = c.run(out, 1, 100, 1e-7);
        EXPECT_EQ(Population::em_not_run(L), !r.runs);
        EXPECT_EQ(log.reported("WARNING", 114), !r.runs) << log.text();
        // 4 configurations of two haplotypes per individual, none shared.
        EXPECT_EQ(out.num_haplotypes(), r.runs ? 2 * 4 * 2 : 0);
    }
}

TEST(EMEstimate, RefusesStartsIterationsAndEpsilonThatCannotRun) {
    struct Row {
        int starts, iterations;
        double eps;
    };
    const Row rows[] = {{0, 10, 1e-7}, {1, 0, 1e-7}, {1, 10, 0}, {1, 10, -1e-3}};
    for (const Row& r : rows) {
        EMCase c;
        TwoLocus::fill(c);
        test_support::LogCapture log;
        TPopHaploDB out;
        EXPECT_TRUE(Population::em_not_run(c.run(out, r.starts, r.iterations, r.eps)));
        EXPECT_TRUE(log.reported("ERROR", 55)) << log.text();
        EXPECT_EQ(out.num_haplotypes(), 0);
    }
}

TEST(EMEstimate, CancelledBeforeTheCall) {
    EMCase c;
    TwoLocus::fill(c);
    c.s.CancelRun = 1;
    TPopHaploDB out;
    TPhenDB db(c.pop.individuals);
    double f = 0;
    EXPECT_EQ(c.run_on(db, out, 2, 10, 1e-7, 0, f), -1000);
    EXPECT_EQ(c.maxima, -1);
    EXPECT_EQ(db.at(0)->genotypes.count, 0);
}

// Restricted build, two loci, recessive model: A/A at locus 0 (not its
// first allele) and C/D at locus 1. Four configurations give AC/AD, AD/AC,
// AC/0D, AD/0C: three genotypes. A restriction to locus 0 in which "0" has
// no frequency keeps only AC/AD.
TEST(EMRestricted, CompatibleGenotypesUnderRecessiveModel) {
    TAlleleDB adb;
    fill_db(adb, {{"0", "A"}, {"C", "D"}});
    TPopHaploDB prev;
    TPopHaplotype a;
    a.append_allele(adb(0, my_string("A")));
    TPopHaplotype z;
    z.append_allele(adb(0, my_string("0")));
    prev.insert(a, 0.6);
    prev.insert(z, 0.4);
    int mask[] = {1, 0};
    std::unique_ptr<TPhenotype> p(pheno(adb, {"A", "C"}, {"A", "D"}));
    TPopHaploDB out;
    p->build_compatible_genotypes(prev, mask, out, &adb, 1, 0.0);
    EXPECT_EQ(p->num_genotypes, 3);
    EXPECT_EQ(out.num_haplotypes(), 4);

    prev.at(1)->freq = 0;
    std::unique_ptr<TPhenotype> q(pheno(adb, {"A", "C"}, {"A", "D"}));
    TPopHaploDB out2;
    q->build_compatible_genotypes(prev, mask, out2, &adb, 1, 0.0);
    EXPECT_EQ(q->num_genotypes, 1);
    EXPECT_EQ(out2.num_haplotypes(), 2);
}

// Random genotypes: the indexed lookups give the same databases, order and
// numbers as walking the lists, for the full and the restricted build.
TEST(EMIndex, SameResultsAsTheLinearLookups) {
    std::mt19937 gen(77);
    for (int trial = 0; trial < 3; ++trial) {
        EMCase c;
        const int loci = 8;
        for (int j = 0; j < loci; ++j)
            for (const char* n : {"a", "b", "c"}) c.adb.InsertAllPos(j, my_string(n), 1.0);
        std::uniform_int_distribution<int> al(0, 2);
        const char* names[] = {"a", "b", "c"};
        for (int i = 0; i < 40; ++i) {
            TPopHaplotype h1, h2;
            for (int j = 0; j < loci; ++j) {
                h1.append_allele(c.adb(j, my_string(names[al(gen)])));
                h2.append_allele(c.adb(j, my_string(names[al(gen) % 2])));
            }
            add_growing(c.pop.individuals.phenotypes, new TPhenotype(&h1, &h2, i));
            c.pop.sampleSize += 2;
        }
        int first[8] = {1, 1, 1, 1, 0, 0, 0, 0};
        int all[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        auto estimate = [&](bool indexed, std::string& dump) {
            initialize_ran3(-31 - trial);
            TPhenDB sub, full;
            sub.build_sub_PhenDB(first, c.pop.individuals, loci);
            full.build_sub_PhenDB(all, c.pop.individuals, loci);
            TPopHaploDB prev, out;
            int m = 0;
            double f = 0;
            auto em = [&](TPhenDB& db, TPopHaploDB& o, TPopHaploDB* r, int* mask) {
                return indexed ? calc_ML_hapl_freq_hill95_LD(c.pop, db, o, c.s, m, 0, f, r, mask, 0,
                                                             2, 200, 1e-9)
                               : calc_ML_hapl_freq_hill95_LD_linear(c.pop, db, o, c.s, m, 0, f, r,
                                                                    mask, 0, 2, 200, 1e-9);
            };
            std::ostringstream os;
            os.precision(17);
            os << em(sub, prev, nullptr, nullptr) << " " << em(full, out, &prev, first) << "\n"
               << prev << out;
            dump = os.str();
        };
        std::string fast, plain;
        estimate(true, fast);
        estimate(false, plain);
        EXPECT_EQ(fast, plain);
    }
}

}  // namespace

namespace {

// The block's report on a small sample, written to a scratch document.
struct EMReport {
    test_support::ScratchDir scratch{"em_report"};
    EMCase c;
    bool was_xml = xmlOutput;
    EMReport() { xmlOutput = false; }
    ~EMReport() { xmlOutput = was_xml; }
    std::string run(int expected = 1) {
        return test_support::written_document(c.s, scratch.file("r.htm"), [&] {
            c.s.PrintResults = 1;
            initialize_ran3(-17);
            EXPECT_EQ(comp_gam_phase_EM(c.pop, c.s), expected);
        });
    }
};

// Same sample as DoubleHeterozygotesTakeTheObservedPhase (10 gene copies).
TEST(EMReportText, ConventionalSummaryAndTables) {
    EMReport r;
    fill_db(r.c.adb, {{"A", "a"}, {"B", "b"}});
    r.c.add({"A", "B"}, {"A", "B"}, 2);
    r.c.add({"a", "b"}, {"a", "b"});
    r.c.add({"A", "B"}, {"a", "b"}, 2);
    settings& s = r.c.s;
    s.ComputeAllHaplotypesEM = 1;
    s.InitialConditionsEM = 2;
    s.MaximumNumOfIterationsEM = 5000;
    s.EpsilonValue = 1e-7;
    s.NumBootstrapReplicatesEM = 0;
    const std::string text = r.run();
    const std::string head =
        "\n-------------------------------------\n"
        "Conventional EM algorithm  (one pass)\n"
        "-------------------------------------\n"
        "No. of gene copies in sample                : 10\n"
        "No. of random initial conditions for EM     : 2\n"
        "No. of different maximum likelihoods found  : 1\n"
        "Epsilon value for stopping iterations       : 1.000000e-07\n"
        "LogLHood  : ";
    ASSERT_EQ(text.substr(0, head.size()), head) << text;
    const double lnl = std::stod(text.substr(head.size()));
    EXPECT_NEAR(lnl, 2 * std::log(0.36) + std::log(0.16) + 2 * std::log(0.48), 1e-5);
    EXPECT_NE(text.find("Reference: <i>"), std::string::npos) << text;
    EXPECT_NE(text.find("Standard deviations not computed \n"), std::string::npos) << text;
    EXPECT_NE(text.find("Maximum-likelihood haplotype frequencies"), std::string::npos);
    EXPECT_NE(text.find("Maximum-likelihood frequencies of genotypes"), std::string::npos);
    EXPECT_EQ(text.find("Inbreeding coefficient"), std::string::npos);
}

// Seven loci, window 3, loci in file order: two steps over loci 1-6, the
// seventh never enters.
TEST(EMReportText, ZipperListsTheLociOfItsWindows) {
    EMReport r;
    std::vector<std::vector<std::string>> loci(7, {"A", "B"});
    for (int j = 0; j < 7; ++j)
        for (const auto& n : loci[j]) r.c.adb.InsertAllPos(j, my_string(n.c_str()), 1.0);
    r.c.add({"A", "A", "B", "A", "B", "B", "A"}, {"B", "A", "A", "A", "B", "A", "B"}, 2);
    r.c.add({"A", "A", "A", "A", "A", "A", "A"}, {"A", "A", "A", "A", "A", "A", "A"}, 3);
    r.c.add({"B", "A", "A", "A", "B", "A", "B"}, {"B", "A", "A", "A", "B", "A", "B"});
    settings& s = r.c.s;
    s.ComputeAllHaplotypesEM = 1;
    s.EMUseZipper = 1;
    s.EMWinSize = 3;
    s.EMNumZipRandOrders = 0;
    s.InitialConditionsEM = 2;
    s.MaximumNumOfIterationsEM = 500;
    s.EpsilonValue = 1e-7;
    const std::string text = r.run();
    EXPECT_NE(text.find("Zipper version of the EM algorithm\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nWindow size for zipper EM                   : 3\n"
                        "Number or loci order                        : 1\n"
                        "Loci within window                          : 1 2 3 4 5 6 \n"
                        "LogLhood  : -"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("//------------------------------------------------------"),
              std::string::npos);
    // Exploded: one phenotype per individual.
    EXPECT_EQ(r.c.pop.individuals.num_phenotypes(), 6);
}

// Zipper over two loci, window 1, two individuals with distinct alleles,
// heterozygous at both. Step 1 (locus 0 alone) keeps one configuration per
// individual: 2 * (40 + 2 * (176 + 8 * 6)) = 976 bytes. Step 2 (both loci,
// restricted to the alleles of step 1, all of positive frequency) keeps both
// configurations of each individual and four new haplotypes: 2 * 40 + 4 *
// (176 + 8 * 7) = 1008 bytes an individual, 2016 in all.
TEST(EMReportText, ZipperStepOverTheBudgetIsRefused) {
    const struct {
        double budget;
        bool runs;
    } rows[] = {{2016, true}, {2015, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.budget);
        Budget b(r.budget);
        EMReport rep;
        add_heterozygotes(rep.c, 2, 2);
        settings& s = rep.c.s;
        s.ComputeAllHaplotypesEM = 1;
        s.EMUseZipper = 1;
        s.EMWinSize = 1;
        s.EMNumZipRandOrders = 0;
        s.InitialConditionsEM = 2;
        s.MaximumNumOfIterationsEM = 100;
        s.EpsilonValue = 1e-7;
        test_support::LogCapture log;
        const std::string text = rep.run();
        EXPECT_EQ(text.find("LogLhood  : NA\n") == std::string::npos, r.runs) << text;
        EXPECT_EQ(log.reported("WARNING", 114), !r.runs) << log.text();
        EXPECT_EQ(text.find("//------") != std::string::npos, r.runs) << text;
    }
}

TEST(EMReportText, RefusedSettingsWriteNothing) {
    struct Row {
        const char* key;
        int zipper, window, iterations;
        double eps;
    };
    const Row rows[] = {{"EMWinSize", 1, 0, 10, 1e-7},
                        {"EMWinSize", 1, 3, 10, 1e-7},  // more than the two loci
                        {"MaximumNumOfIterationsEM", 0, 1, 0, 1e-7},
                        {"EpsilonValue", 0, 1, 10, 0.0},
                        {"EpsilonValue", 0, 1, 10, -1.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EMReport r;
        TwoLocus::fill(r.c);
        settings& s = r.c.s;
        s.ComputeAllHaplotypesEM = 1;
        s.EMUseZipper = row.zipper;
        s.EMWinSize = row.window;
        s.MaximumNumOfIterationsEM = row.iterations;
        s.EpsilonValue = row.eps;
        test_support::LogCapture log;
        EXPECT_EQ(r.run(), "");
        EXPECT_TRUE(log.reported("ERROR", 55)) << log.text();
        EXPECT_NE(log.text().find(row.key), std::string::npos) << log.text();
    }
}

}  // namespace
