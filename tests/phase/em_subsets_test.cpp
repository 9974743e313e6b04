#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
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
#include "population/popgen.h"

namespace {

using pheno_test::add_individual;
using pheno_test::fill_db;

// A sample of individuals on its own allele database.
struct Sample {
    TAlleleDB adb;
    PopGenetics pop;
    settings s;

    Sample() {
        pop.alleleDB = &adb;
        s.EpsilonValue = 1e-10;
        s.FrequencyThreshold = 1e-5;
    }
    void add(std::initializer_list<const char*> g1, std::initializer_list<const char*> g2,
             double count = 1) {
        add_individual(pop, adb, g1, g2, count);
    }
};

// Two loci A/a and B/b, 7 individuals (14 gene copies):
//
//   AB/AB  ab/ab  AB/Ab  ab/aB  Ab/Ab   phase known
//   Aa Bb x 2                           AB/ab or Ab/aB
//
// Locus 1: A on 8 copies (AB/AB 2, AB/Ab 2, Ab/Ab 2, double hets 2): 4/7.
// Locus 2: B on 6 copies (AB/AB 2, AB/Ab 1, ab/aB 1, double hets 2): 3/7.
// Known haplotype counts AB 3, ab 3, Ab 3, aB 1; the double hets carry
// AB/ab with probability x.
void fill_two_loci(Sample& c) {
    fill_db(c.adb, {{"A", "a"}, {"B", "b"}});
    c.add({"A", "B"}, {"A", "B"});
    c.add({"a", "b"}, {"a", "b"});
    c.add({"A", "B"}, {"A", "b"});
    c.add({"a", "b"}, {"a", "B"});
    c.add({"A", "b"}, {"A", "b"});
    c.add({"A", "B"}, {"a", "b"}, 2);
}

// The ML haplotype frequencies of the pair: at the maximum, x equals the
// posterior share of AB/ab among the double heterozygotes,
//   x = (3 + 2x)^2 / ((3 + 2x)^2 + (5 - 2x)(3 - 2x)),
// which g(x) = x * denominator - numerator = 0 has once in (0, 1):
// g(0) = -9, g(1) = 28 - 25 > 0. Solved by bisection.
struct PairML {
    double AB, ab, Ab, aB, lnL;
    PairML() {
        auto g = [](double x) {
            const double u = (3 + 2 * x) * (3 + 2 * x), v = (5 - 2 * x) * (3 - 2 * x);
            return x * (u + v) - u;
        };
        double lo = 0, hi = 1;
        for (int i = 0; i < 200; ++i) {
            const double mid = (lo + hi) / 2;
            (g(mid) < 0 ? lo : hi) = mid;
        }
        const double x = (lo + hi) / 2;
        AB = ab = (3 + 2 * x) / 14;
        Ab = (5 - 2 * x) / 14;
        aB = (3 - 2 * x) / 14;
        lnL = ln_l(AB, ab, Ab, aB);
    }
    static double ln_l(double AB, double ab, double Ab, double aB) {
        return std::log(AB * AB) + std::log(ab * ab) + std::log(2 * AB * Ab) +
               std::log(2 * ab * aB) + std::log(Ab * Ab) + 2 * std::log(2 * AB * ab + 2 * Ab * aB);
    }
};

// Single loci by allele counting.
const double kA = 4.0 / 7, kB = 3.0 / 7;
// AA x3, aa x2, Aa x2 and BB x1, bb x2, Bb x4.
const double kLnL1 =
    3 * std::log(kA * kA) + 2 * std::log((1 - kA) * (1 - kA)) + 2 * std::log(2 * kA * (1 - kA));
const double kLnL2 =
    std::log(kB * kB) + 2 * std::log((1 - kB) * (1 - kB)) + 4 * std::log(2 * kB * (1 - kB));

// Frequencies of the rows of one printed table (first table of text):
// "id name freq s.d. <tab> haplotype".
// Their s.d.'s go into sds when given.
std::map<std::string, double> table_rows(const std::string& text,
                                         std::map<std::string, double>* sds = nullptr) {
    std::map<std::string, double> rows;
    const std::string start = "---------------------------------------\n\n";
    size_t at = text.find("s.d.");
    if (at == std::string::npos) return rows;
    at = text.find(start, at);
    if (at == std::string::npos) return rows;
    std::istringstream in(text.substr(at + start.size()));
    for (std::string line; std::getline(in, line) && line.rfind("---", 0) != 0;) {
        std::istringstream row(line);
        int id;
        std::string name, hap;
        double freq, sd;
        if (row >> id >> name >> freq >> sd >> hap) {
            rows[hap] = freq;
            if (sds) (*sds)[hap] = sd;
        }
    }
    return rows;
}

// What a subset estimation writes, on a stream of the given precision.
struct Printed {
    test_support::ScratchDir scratch{"em_subsets"};
    std::string run(const std::function<void(std::fstream&)>& body, int precision = 6) {
        const std::string doc = scratch.file("r.htm");
        std::fstream out(doc, std::ios::out | std::ios::trunc);
        out.precision(precision);
        body(out);
        out.close();
        return test_support::read_file(doc);
    }
};

std::string after(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    return at == std::string::npos ? std::string() : text.substr(at + label.size());
}

// Every locus: allele frequencies by counting, the counting likelihood, one
// maximum; the layout of a table without bootstrap.
TEST(EMSubsets, SingleLociGiveTheCountingFrequencies) {
    Sample c;
    fill_two_loci(c);
    Printed p;
    initialize_ran3(-21);
    const std::string text = p.run([&](std::fstream& out) {
        calc_all_sites(c.pop, out, c.pop.individuals, c.s, 3, 0, 1000, 1e-10);
    });
    const size_t second = text.find("Allele frequencies for the locus 2\n");
    ASSERT_NE(second, std::string::npos) << text;
    const std::string one = text.substr(0, second), two = text.substr(second);

    const std::string head =
        "Allele frequencies for the locus 1\n"
        "--------------------------------\n"
        "\nNo. of gene copies in sample                : 14\n"
        "No. of random initial conditions for EM     : 3\n"
        "No bootstrap confidence interval estimation\n"
        "No. of different maximum likelihoods found  : 1\n"
        "Epsilon value for stopping iterations       : 1.000000e-10\n"
        "Logarithm of the sample maximum-likelihood  : ";
    ASSERT_EQ(one.substr(0, head.size()), head) << one;
    // General notation at the stream's precision (6 digits).
    char lnl[32];
    std::snprintf(lnl, sizeof lnl, "%.6g\n", kLnL1);
    EXPECT_EQ(one.substr(head.size(), std::strlen(lnl)), lnl) << one;
    EXPECT_NE(one.find("Maximum-likelihood haplotype frequencies :"), std::string::npos);
    EXPECT_NE(one.find("Total number of possible haplotypes      :" + std::string(14, ' ') + "2\n"),
              std::string::npos)
        << one;
    EXPECT_EQ(one.substr(one.size() - 2), "\n\n");

    const auto rows1 = table_rows(one), rows2 = table_rows(two);
    ASSERT_EQ(rows1.size(), 2u) << one;
    ASSERT_EQ(rows2.size(), 2u) << two;
    EXPECT_NEAR(rows1.at("A"), kA, 1e-6);
    EXPECT_NEAR(rows1.at("a"), 1 - kA, 1e-6);
    EXPECT_NEAR(rows2.at("B"), kB, 1e-6);
    EXPECT_NEAR(rows2.at("b"), 1 - kB, 1e-6);
    EXPECT_NEAR(std::stod(after(two, "maximum-likelihood  : ")), kLnL2, 1e-4);
}

// The pair with its double heterozygotes reaches the maximum of the
// two-locus likelihood; the heading names the pair.
TEST(EMSubsets, PairReachesTheTwoLocusMaximum) {
    Sample c;
    fill_two_loci(c);
    const PairML ml;
    // A maximum: no step off it does better.
    const double d = 1e-3;
    EXPECT_GT(ml.lnL, PairML::ln_l(ml.AB + d, ml.ab, ml.Ab - d, ml.aB));
    EXPECT_GT(ml.lnL, PairML::ln_l(ml.AB + d, ml.ab + d, ml.Ab - d, ml.aB - d));
    EXPECT_GT(ml.lnL, PairML::ln_l(ml.AB - d, ml.ab - d, ml.Ab + d, ml.aB + d));

    Printed p;
    initialize_ran3(-22);
    const std::string text = p.run(
        [&](std::fstream& out) {
            calc_all_pairs(c.pop, out, c.pop.individuals, c.s, 4, 0, 100000, 1e-12);
        },
        10);
    const std::string head =
        "Allele frequencies for the pair of loci( 1 , 2 )\n"
        "---------------------------------------\n"
        "\nNo. of gene copies in sample                : 14\n";
    ASSERT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_NEAR(std::stod(after(text, "maximum-likelihood  : ")), ml.lnL, 1e-7) << text;
    const auto rows = table_rows(text);
    ASSERT_EQ(rows.size(), 4u) << text;
    EXPECT_NEAR(rows.at("AB"), ml.AB, 2e-6);
    EXPECT_NEAR(rows.at("ab"), ml.ab, 2e-6);
    EXPECT_NEAR(rows.at("Ab"), ml.Ab, 2e-6);
    EXPECT_NEAR(rows.at("aB"), ml.aB, 2e-6);
}

// Pairs in the order (1,2), (1,3), (2,3), (1,4) ...; with bootstraps the
// number is written instead of the notice.
TEST(EMSubsets, PairOrderAndBootstrapHeading) {
    Sample c;
    fill_db(c.adb, {{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}});
    c.add({"A", "B", "C", "D"}, {"a", "b", "c", "d"}, 2);
    c.add({"A", "b", "C", "d"}, {"A", "b", "c", "d"}, 3);
    Printed p;
    initialize_ran3(-23);
    const std::string text = p.run([&](std::fstream& out) {
        calc_all_pairs(c.pop, out, c.pop.individuals, c.s, 2, 2, 200, 1e-8);
    });
    std::vector<std::string> heads;
    const std::string key = "Allele frequencies for the pair of loci( ";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
        heads.push_back(text.substr(at + key.size(), text.find(" )", at) - at - key.size()));
    const std::vector<std::string> expected = {"1 , 2", "1 , 3", "2 , 3",
                                               "1 , 4", "2 , 4", "3 , 4"};
    EXPECT_EQ(heads, expected);
    EXPECT_NE(text.find("No. of random initial conditions for EM     : 2\n"
                        "No. of bootstrap replicates                 : 2\n"
                        "No. of different maximum likelihoods found  : "),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("No bootstrap confidence"), std::string::npos);
}

// A one-locus estimate is allele counting, so its parametric bootstrap is
// that of a binomial proportion: s.d. sqrt(p (1 - p) / 14) for both alleles
// of locus 1 (p = 4/7). A single replicate has no spread: s.d. 0.
TEST(EMSubsets, BootstrapDeviationsOfOneLocus) {
    struct Row {
        int bootstraps;
        double expected, tolerance;
    };
    const double binomial = std::sqrt(kA * (1 - kA) / 14);
    // 400 replicates: the s.d. of an s.d. estimate is about s.d. / sqrt(2 * 399).
    const Row rows[] = {{1, 0.0, 1e-12}, {400, binomial, 4 * binomial / std::sqrt(798.0)}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.bootstraps);
        Sample c;
        fill_two_loci(c);
        c.s.NumInitCondBootstrapEM = 1;
        Printed p;
        initialize_ran3(-24);
        const int locus1[2] = {1, 0};
        const std::string text = p.run([&](std::fstream& out) {
            calc_subset_hapl_freq(c.pop, out, locus1, c.pop.individuals, c.s, 2, r.bootstraps, 100,
                                  1e-10);
        });
        std::map<std::string, double> sd;
        table_rows(text, &sd);
        ASSERT_EQ(sd.size(), 2u) << text;
        EXPECT_NEAR(sd.at("A"), r.expected, r.tolerance);
        EXPECT_NEAR(sd.at("a"), sd.at("A"), 2e-6);
    }
}

// Nothing printed for a list that names no locus of the data, nor once the
// run is cancelled.
TEST(EMSubsets, InvalidListsAndCancelledRunsPrintNothing) {
    Sample c;
    fill_two_loci(c);
    Printed p;
    const int none[1] = {0};
    const int outside[2] = {1, 2};
    const int negative[3] = {2, -1, 1};
    for (const int* list : {none, outside, negative}) {
        test_support::LogCapture log;
        const std::string text = p.run([&](std::fstream& out) {
            calc_subset_hapl_freq(c.pop, out, list, c.pop.individuals, c.s, 1, 0, 10, 1e-7);
        });
        EXPECT_EQ(text, "");
        EXPECT_TRUE(log.reported("ERROR", 118)) << log.text();
    }
    c.s.CancelRun = 1;
    EXPECT_EQ(p.run([&](std::fstream& out) {
        calc_all_sites(c.pop, out, c.pop.individuals, c.s, 1, 0, 10, 1e-7);
        calc_all_pairs(c.pop, out, c.pop.individuals, c.s, 1, 0, 10, 1e-7);
    }),
              "");
}

// The plain EM: counting at one locus, the analytic maximum at the pair.
TEST(EMPlain, OneLocusAndPairMaxima) {
    Sample c;
    fill_two_loci(c);
    {
        const int locus1[2] = {1, 0};
        TPhenDB db;
        db.create_temp_PhenDB(locus1, c.pop.individuals);
        TPopHaploDB out;
        int maxima = -1;
        initialize_ran3(-31);
        const double L = calc_ML_hapl_freq(c.pop, db, out, c.s, maxima, 0, 3, 100, 0.5);
        EXPECT_NEAR(L, kLnL1, 1e-9);
        EXPECT_EQ(maxima, 1);
        ASSERT_EQ(out.num_haplotypes(), 2);
        for (int h = 0; h < 2; ++h)
            EXPECT_NEAR(out.at(h)->freq, pheno_test::names(*out.at(h)) == "A" ? kA : 1 - kA, 1e-12);
    }
    const PairML ml;
    TPhenDB db(c.pop.individuals);
    TPopHaploDB out;
    int maxima = -1;
    c.s.EpsilonValue = 1e-13;
    initialize_ran3(-32);
    const double L = calc_ML_hapl_freq(c.pop, db, out, c.s, maxima, 0, 5, 100000, 0.5);
    EXPECT_NEAR(L, ml.lnL, 1e-9);
    EXPECT_EQ(maxima, 1);
    std::map<std::string, double> f;
    double sum = 0;
    for (int h = 0; h < out.num_haplotypes(); ++h) {
        f[pheno_test::names(*out.at(h))] = out.at(h)->freq;
        sum += out.at(h)->freq;
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_NEAR(f["AB"], ml.AB, 1e-6);
    EXPECT_NEAR(f["ab"], ml.ab, 1e-6);
    EXPECT_NEAR(f["Ab"], ml.Ab, 1e-6);
    EXPECT_NEAR(f["aB"], ml.aB, 1e-6);
}

TEST(EMPlain, RefusalsAndCancel) {
    struct Row {
        const char* what;
        int starts, iterations;
        double eps;
        bool wide, cancel;
        double expected;  // NaN: not run
        int message;
    };
    const double na = std::nan("");
    const Row rows[] = {
        {"starts", 0, 10, 1e-7, false, false, na, 55},
        {"MaximumNumOfIterationsEM", 1, 0, 1e-7, false, false, na, 55},
        {"EpsilonValue", 1, 10, 0, false, false, na, 55},
        {"individual wide", 1, 10, 1e-7, true, false, na, 114},
        {"", 1, 10, 1e-7, false, true, -1000, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Sample c;
        if (r.wide) {
            // Heterozygous at 33 loci: too many phases to enumerate.
            TPopHaplotype h1, h2;
            for (int j = 0; j < 33; ++j) {
                c.adb.InsertAllPos(j, my_string("A"), 1.0);
                c.adb.InsertAllPos(j, my_string("B"), 1.0);
                h1.append_allele(c.adb(j, my_string("A")));
                h2.append_allele(c.adb(j, my_string("B")));
            }
            TPhenotype* p = new TPhenotype(&h1, &h2, 0);
            p->name = "wide";
            add_growing(c.pop.individuals.phenotypes, p);
            c.pop.sampleSize = 2;
        } else {
            fill_two_loci(c);
        }
        c.s.EpsilonValue = r.eps;
        c.s.CancelRun = r.cancel;
        test_support::LogCapture log;
        TPopHaploDB out;
        int maxima = -1;
        const double L = calc_ML_hapl_freq(c.pop, c.pop.individuals, out, c.s, maxima, 0, r.starts,
                                           r.iterations, 1e-7);
        if (std::isnan(r.expected)) {
            EXPECT_TRUE(Population::em_not_run(L)) << L;
            EXPECT_TRUE(log.reported("ERROR", r.message)) << log.text();
            EXPECT_TRUE(log.has(r.what)) << log.text();
        } else {
            EXPECT_EQ(L, r.expected);
            EXPECT_EQ(maxima, -1);
        }
    }
}

// The EM block with the locus-subset tables.
struct Block {
    test_support::ScratchDir scratch{"em_block"};
    Sample c;
    bool was_xml = xmlOutput;
    Block() {
        xmlOutput = false;
        settings& s = c.s;
        s.InitialConditionsEM = 2;
        s.MaximumNumOfIterationsEM = 500;
        s.EpsilonValue = 1e-7;
        s.NumBootstrapReplicatesEM = 0;
        s.PrintResults = 1;
    }
    ~Block() { xmlOutput = was_xml; }
    std::string run(int expected = 1) {
        return test_support::written_document(c.s, scratch.file("r.htm"), [&] {
            initialize_ran3(-41);
            EXPECT_EQ(comp_gam_phase_EM(c.pop, c.s), expected);
        });
    }
};

// Three loci; each row the settings and the sections in the order the
// document must show them (and no other).
TEST(EMBlock, SubsetTablesFollowTheirEstimates) {
    const std::vector<std::string> markers = {
        "Zipper version of the EM algorithm",
        "Conventional EM algorithm  (one pass)",
        "Bi-locus ML haplotype frequencies : ",
        "Allele frequencies for the pair of loci( 1 , 2 )",
        "Allele frequencies for the pair of loci( 1 , 3 )",
        "Allele frequencies for the pair of loci( 2 , 3 )",
        "Allele frequencies : ",
        "Allele frequencies for the locus 1\n",
        "Allele frequencies for the locus 2\n",
        "Allele frequencies for the locus 3\n",
    };
    struct Row {
        int estimate, zipper, pairs, alleles;
        std::vector<int> shown;  // indexes into markers, in order
    };
    const Row rows[] = {
        {1, 0, 1, 0, {1, 2, 3, 4, 5}},
        {1, 0, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {1, 0, 0, 1, {1, 6, 7, 8, 9}},
        {0, 0, 1, 1, {6, 7, 8, 9}},
        {0, 1, 0, 1, {6, 7, 8, 9}},
        {1, 1, 0, 1, {0, 1, 6, 7, 8, 9}},
        {1, 1, 1, 0, {0}},
        {0, 0, 1, 0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.estimate << r.zipper << r.pairs << r.alleles);
        Block b;
        fill_db(b.c.adb, {{"A", "a"}, {"B", "b"}, {"C", "c"}});
        b.c.add({"A", "B", "C"}, {"a", "b", "c"}, 2);
        b.c.add({"A", "b", "C"}, {"A", "B", "c"}, 3);
        b.c.add({"a", "b", "C"}, {"a", "b", "C"});
        settings& s = b.c.s;
        s.ComputeAllHaplotypesEM = r.estimate;
        s.EMUseZipper = r.zipper;
        s.EMWinSize = 1;
        s.ComputeAllSubHaplotypesEM = r.pairs;
        s.ComputeAllAllelesEM = r.alleles;
        const std::string text = b.run();
        auto shown = [&](size_t m) {
            for (int k : r.shown)
                if (k == static_cast<int>(m)) return true;
            return false;
        };
        size_t last = 0;
        for (size_t m = 0; m < markers.size(); ++m) {
            const size_t at = text.find(markers[m]);
            if (!shown(m)) {
                EXPECT_EQ(at, std::string::npos) << markers[m];
                continue;
            }
            ASSERT_NE(at, std::string::npos) << markers[m] << "\n" << text;
            EXPECT_GE(at, last) << markers[m];
            last = at;
        }
        if (shown(2)) {
            EXPECT_NE(
                text.find(" \n \n*************************************************************"
                          " \n\nBi-locus ML haplotype frequencies : \n\n"
                          "(0 bootstrap replicates)\nAllele frequencies for the pair"),
                std::string::npos);
        }
        if (shown(6)) {
            EXPECT_NE(
                text.find(" \n \n*************************************************************"
                          " \n\nAllele frequencies : \n\n"
                          "(0 bootstrap replicates)\nAllele frequencies for the locus 1"),
                std::string::npos);
        }
        // The same seed gives the same document.
        EXPECT_EQ(b.run(), text);
    }
}

// A sample the conventional EM must refuse still gets its allele tables.
TEST(EMBlock, RefusedSampleKeepsItsAlleleTables) {
    Block b;
    TPopHaplotype h1, h2;
    for (int j = 0; j < 33; ++j) {
        b.c.adb.InsertAllPos(j, my_string("A"), 1.0);
        b.c.adb.InsertAllPos(j, my_string("B"), 1.0);
        h1.append_allele(b.c.adb(j, my_string("A")));
        h2.append_allele(b.c.adb(j, my_string(j == 0 ? "A" : "B")));
    }
    for (int i = 0; i < 2; ++i) {
        TPhenotype* p = new TPhenotype(&h1, &h2, i);
        p->name = i == 0 ? "first" : "second";
        add_growing(b.c.pop.individuals.phenotypes, p);
    }
    b.c.pop.sampleSize = 4;
    b.c.s.ComputeAllHaplotypesEM = 1;
    b.c.s.ComputeAllAllelesEM = 1;
    test_support::LogCapture log;
    const std::string text = b.run();
    EXPECT_TRUE(log.has("individual first")) << log.text();
    EXPECT_NE(text.find("LogLHood  : NA\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Maximum-likelihood frequencies of genotypes"), std::string::npos);
    // Locus 1 is A/A in both: one allele of frequency 1; locus 33 A/B.
    const std::string one = after(text, "Allele frequencies for the locus 1\n");
    auto rows = table_rows(one);
    ASSERT_EQ(rows.size(), 1u) << one;
    EXPECT_NEAR(rows.at("A"), 1.0, 1e-9);
    rows = table_rows(after(text, "Allele frequencies for the locus 33\n"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NEAR(rows.at("A"), 0.5, 1e-9);
    EXPECT_NEAR(rows.at("B"), 0.5, 1e-9);
}

}  // namespace
