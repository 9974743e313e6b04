#include "comparisons/exacttest.h"

#include <gtest/gtest.h>

#include <climits>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../support/result_document.h"
#include "../support/test_support.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/xml.h"
#include "model/alldb.h"
#include "model/hapdef.h"
#include "model/pheno.h"
#include "population/popbase.h"
#include "samples/sample.h"

using test_support::LogCapture;
using test_support::ScratchDir;

namespace {

// Samples given as counts of haplotypes h0, h1, ... (one row per sample).
struct Fixture {
    ScratchDir dir{"exacttest"};
    settings s;
    Samples samples;
    std::vector<std::unique_ptr<HaploDef>> defs;
    test_support::OpenDocument doc{dir.file("res.htm")};

    explicit Fixture(const std::vector<std::vector<int>>& counts) {
        std::size_t cols = 0;
        for (const auto& row : counts) cols = std::max(cols, row.size());
        for (std::size_t h = 0; h < cols; ++h) defs.emplace_back(new HaploDef());
        for (std::size_t r = 0; r < counts.size(); ++r) {
            Population* p = new Population();
            p->name = ("pop " + std::to_string(r + 1)).c_str();
            for (std::size_t h = 0; h < counts[r].size(); ++h)
                if (counts[r][h] > 0)
                    p->haplotypeEntries.Add(new PHaploDef(defs[h].get(), counts[r][h]));
            samples.populations.Add(p);
        }
        samples.profile.GenotypicData = 0;
        s.NumPermutPopDiff = 100000;
        s.NumDememoPopDiff = 1000;
        s.PrecProbPopDiff = 0;
        s.SignLevelPopDiff = 0.05;
        s.PrintHistoPopDiff = 1;
        s.ResultsStream = &doc;
    }
    DiffInterPop test() {
        DiffInterPop d;
        d.calcSettings = &s;
        d.samples = &samples;
        return d;
    }
    std::string document() { return doc.text(); }
};

// Exact P of a two-row table by enumerating every table with its margins:
// a table's probability is proportional to 1 / prod t!, and the P value is
// the mass of the tables not more probable than the observed one.
double enumerated_p(const std::vector<int>& row0, const std::vector<int>& row1) {
    const std::size_t c = row0.size();
    std::vector<int> col(c);
    int n0 = 0;
    for (std::size_t j = 0; j < c; ++j) {
        col[j] = row0[j] + row1[j];
        n0 += row0[j];
    }
    auto logw = [&](const std::vector<int>& t) {
        double w = 0;
        for (std::size_t j = 0; j < c; ++j)
            w -= std::lgamma(t[j] + 1.0) + std::lgamma(col[j] - t[j] + 1.0);
        return w;
    };
    const double obs = logw(row0);
    double total = 0, tail = 0;
    std::vector<int> t(c, 0);
    std::function<void(std::size_t, int)> walk = [&](std::size_t j, int left) {
        if (j + 1 == c) {
            if (left > col[j]) return;
            t[j] = left;
            const double w = logw(t);
            total += std::exp(w);
            if (w <= obs + 1e-9) tail += std::exp(w);
            return;
        }
        for (int v = 0; v <= col[j] && v <= left; ++v) {
            t[j] = v;
            walk(j + 1, left - v);
        }
    };
    walk(0, n0);
    return tail / total;
}

}  // namespace

// 2 x 2 with margins 6, 6 / 6, 6: the table with t00 = k has weight
// C(6,k)^2, out of C(12,6) = 924 in all; the observed t00 = 5 (weight 36)
// is matched or beaten by k = 0, 1, 5, 6: P = (1 + 36 + 36 + 1) / 924.
// The chain's P lies within four of its standard errors, for the pair step
// and for the step on all samples.
TEST(ExactTest, ChainAgainstFullEnumeration) {
    LogCapture log;
    const struct {
        std::vector<int> a, b;
    } cases[] = {
        {{5, 1}, {1, 5}},
        {{4, 1, 1}, {1, 2, 3}},
        {{3, 0, 2}, {1, 4, 0}},
    };
    EXPECT_NEAR(enumerated_p({5, 1}, {1, 5}), 74.0 / 924, 1e-12);
    for (const auto& c : cases) {
        const double exact = enumerated_p(c.a, c.b);
        Fixture f({c.a, c.b});
        for (bool global : {false, true}) {
            initialize_ran3(-2024);
            DiffInterPop d = f.test();
            if (global) {
                d.make_sample_test();
            } else {
                d.pop1 = 1;
                d.pop2 = 0;
                d.make_diff_test();
            }
            EXPECT_EQ(d.failed, 0);
            EXPECT_EQ(d.steps, 100000);
            EXPECT_GT(d.sd, 0);
            EXPECT_LT(d.sd, 0.01);
            EXPECT_NEAR(d.pValue, exact, 4 * d.sd) << "global " << global << " exact " << exact;
            EXPECT_TRUE(d.table.empty());
        }
    }
    // The same seed gives the same P value.
    Fixture f({{4, 1, 1}, {1, 2, 3}});
    double p[2];
    for (double& v : p) {
        initialize_ran3(-77);
        DiffInterPop d = f.test();
        d.make_sample_test();
        v = d.pValue;
    }
    EXPECT_EQ(p[0], p[1]);
}

// Chain length by batches: more than 50000 steps in batches of 10000,
// 20000 to 50000 in batches of 5000, fewer in ten batches of 2000. A
// precision of 0.5 (a real: read as an integer it would be 0 and change
// nothing) stops a pair chain at its third batch.
TEST(ExactTest, BatchesAndStopRule) {
    LogCapture log;
    const struct {
        int n;
        double precision;
        int steps;
    } cases[] = {
        {100000, 0, 100000},  {30000, 0, 30000},  {15000, 0, 20000},
        {100000, 0.5, 30000}, {15000, 0.5, 6000},
    };
    Fixture f({{3, 2, 1}, {1, 2, 3}});
    for (const auto& c : cases) {
        f.s.NumPermutPopDiff = c.n;
        f.s.PrecProbPopDiff = c.precision;
        initialize_ran3(-1);
        DiffInterPop d = f.test();
        d.pop1 = 1;
        d.make_diff_test();
        EXPECT_EQ(d.steps, c.steps) << c.n << " " << c.precision;
    }
    // No chain at all: the results stay as they were.
    f.s.NumPermutPopDiff = 0;
    DiffInterPop d = f.test();
    d.pValue = 0.25;
    d.pop1 = 1;
    d.make_diff_test();
    EXPECT_EQ(d.pValue, 0.25);
    EXPECT_EQ(d.steps, 0);
}

// A test that made no Markov step has no P value: three samples of two
// haplotypes alike in each, so that any chain would give P = 1, report "not
// computed" everywhere with no chain, never a P of 0, and no table of
// significant differences (each pair would count as significant at P 0).
TEST(ExactTest, NoStepsGiveNoPValue) {
    LogCapture log;
    for (int n : {0, -1, INT_MIN}) {
        SCOPED_TRACE(n);
        Fixture f({{3, 2}, {3, 2}, {3, 2}});
        f.s.NumPermutPopDiff = n;
        DiffInterPop d = f.test();
        d.make_all_tests();
        const std::string doc = f.document();
        EXPECT_NE(doc.find("\n Non-differentiation: Exact P value = not computed  (0 Markov "
                           "steps done)"),
                  std::string::npos)
            << doc;
        EXPECT_NE(doc.find("\n           2      not computed\n"
                           "           3      not computed      not computed\n"),
                  std::string::npos)
            << doc;
        EXPECT_EQ(doc.find("0.00000"), std::string::npos) << doc;
        EXPECT_EQ(doc.find("Table of significant differences"), std::string::npos);
        EXPECT_EQ(doc.find("Histogram"), std::string::npos);
        EXPECT_FALSE(log.has_report()) << log.text();
    }
    // With a chain, tables alike give P 1 (every table is as probable).
    Fixture f({{3, 2}, {3, 2}, {3, 2}});
    f.s.NumPermutPopDiff = 15000;
    initialize_ran3(-3);
    DiffInterPop d = f.test();
    d.make_all_tests();
    const std::string doc = f.document();
    EXPECT_EQ(doc.find("not computed"), std::string::npos);
    EXPECT_NE(doc.find("Exact P value = 1.00000"), std::string::npos) << doc;
    EXPECT_NE(doc.find("Table of significant differences"), std::string::npos);
}

// One haplotype over the samples of a test: nothing to test, P 1 with the
// reason in the report; an empty pair has no table at all: P -1 and the
// failure notice.
TEST(ExactTest, SingleColumnGivesOneAndEmptyPairsFail) {
    LogCapture log;
    Fixture f({{4}, {3}, {}, {}});
    f.s.NumPermutPopDiff = 100;
    DiffInterPop d = f.test();
    d.make_all_tests();
    const std::string doc = f.document();
    EXPECT_NE(
        doc.find("\n Non-differentiation: Exact P value = 1.00000 +- 0.00000  (0 Markov steps "
                 "done)\n One single haplotype over all samples: nothing to test, P value set "
                 "to 1"),
        std::string::npos)
        << doc;
    // Rows 2 to 4: pair 2-1 has one haplotype, pairs with an empty sample
    // keep the other's haplotype, and 4-3 has none.
    EXPECT_NE(doc.find("\n           2   1.00000+-0.0000\n"
                       "           3   1.00000+-0.0000   1.00000+-0.0000\n"
                       "           4   1.00000+-0.0000   1.00000+-0.0000  -1.00000+-1.0000\n"),
              std::string::npos)
        << doc;
    EXPECT_NE(
        doc.find("\nOne single haplotype over both samples, nothing to test, P value set to 1 "
                 "for the pairs: 2-1 3-1 3-2 4-1 4-2\n"),
        std::string::npos);
    EXPECT_NE(
        doc.find("\nAt for one population pair the test was not possible to\nbe done. This is "
                 "indicated by an absurde P-value of -1:"),
        std::string::npos);
    EXPECT_EQ(d.failed, 1);
    EXPECT_TRUE(log.reported("ERROR", 58));
}

// The report of three samples, the first two alike and the third apart.
TEST(ExactTest, Report) {
    LogCapture log;
    Fixture f({{10, 0}, {9, 1}, {0, 10}});
    const bool xml = xmlOutput;
    xmlOutput = false;
    f.s.NumPermutPopDiff = 15000;
    f.s.NumDememoPopDiff = 100;
    initialize_ran3(-8);
    DiffInterPop d = f.test();
    d.make_all_tests();
    xmlOutput = xml;
    const std::string doc = f.document();
    const std::string head =
        "\n" + std::string(80, '=') +
        "\n== Exact Test of Sample Differentiation Based on Haplotype Frequencies\n" +
        std::string(80, '=') + "\n           <i>";
    EXPECT_EQ(doc.substr(0, head.size()), head) << doc;
    EXPECT_NE(
        doc.find("\nList of labels for population samples used below:\n" + std::string(49, '-') +
                 "\nLabel  \tPopulation name\n-----  \t---------------\n  1\tpop 1\n  2\tpop 2\n"
                 "  3\tpop 3\n\n\n" +
                 std::string(74, '-') + "\nGlobal test of differentiation among sample:\n" +
                 std::string(44, '-') + "\n\n Non-differentiation: Exact P value = "),
        std::string::npos)
        << doc;
    EXPECT_NE(
        doc.find(" Markov steps done)\n\n" + std::string(74, '-') +
                 "\nDifferentiation test between all pairs of samples:\n" + std::string(50, '-') +
                 "\n\nMarkov chain length : 15000 steps)\n\nNon-differentiation exact P values "
                 ":\n\n                1                 2\n\n           2"),
        std::string::npos)
        << doc;
    // 10/0 against 9/1: the two tables with these margins (t00 = 9 or 10)
    // are equally probable, P = 1. Sample 3 (0/10) differs from both: its
    // pairs have P of 2 / C(20,10) and 20 / C(20,9), both far below 0.05.
    EXPECT_NE(doc.find("\n           2   1.00000+-0.0000\n           3"), std::string::npos);
    EXPECT_NE(doc.find("\n\n" + std::string(32, '-') +
                       "\nTable of significant differences (significance level=0.0500):\n" +
                       std::string(32, '-') +
                       "\n\n                     1         2         3\n"
                       "           1                   -         +\n"
                       "           2         -                   +\n"
                       "           3         +         +          \n"),
              std::string::npos)
        << doc;
    const std::string dashes(35, '-');
    EXPECT_NE(
        doc.find("significant different populations (significance level=0.0500):\n" +
                 std::string(60, '-') + "\n\n" + dashes + "\n|         1|         2|         3|\n" +
                 dashes + "\n|         1|         1|         2|\n" + dashes + "\n"),
        std::string::npos)
        << doc;
    EXPECT_EQ(doc.find("absurde"), std::string::npos);
}

// Diploid individuals of unknown phase are compared by genotype: the same
// alleles in either order are one column.
TEST(ExactTest, GenotypeTableJoinsUnorderedPairs) {
    LogCapture log;
    TAllele a, b, c;
    auto gamete = [](std::initializer_list<TAllele*> alleles) {
        TPopHaplotype h;
        for (TAllele* x : alleles) h.alleles.Add(x);
        return h;
    };
    const TPopHaplotype ab = gamete({&a, &b}), ba = gamete({&b, &a}), aa = gamete({&a, &a}),
                        cb = gamete({&c, &b});
    Fixture f({{}, {}});
    f.samples.profile.GenotypicData = 1;
    f.samples.profile.GameticPhase = 0;
    auto add = [](Population* p, const TPopHaplotype& g1, const TPopHaplotype& g2, double n) {
        TPhenotype ind(&g1, &g2, 1);
        ind.count = n;
        p->individuals.add_copy(ind);
    };
    Population* p1 = f.samples.populations.data[0];
    Population* p2 = f.samples.populations.data[1];
    add(p1, ab, aa, 2);    // genotype (a/a, b/a)
    add(p1, aa, ab, 1.7);  // the same, phase swapped: one column; 1.7 counts 1
    add(p2, cb, ab, 1);    // (a/c, b/b)
    add(p2, ab, cb, 4);    // the same
    add(p2, aa, ab, 1);    // first column again
    DiffInterPop d = f.test();
    ASSERT_TRUE(d.build_pheno_table(p1, p2));
    EXPECT_EQ(d.numCols, 2);
    EXPECT_EQ(d.table, (std::vector<std::vector<int>>{{3, 0}, {1, 5}}));
}

TEST(ExactTest, CleanFreesPairAndGlobalTables) {
    // h0 h1 h2 by sample: 2 1 0 / 0 3 1 / 1 0 2
    Fixture f({{2, 1}, {0, 3, 1}, {1, 0, 2}});
    DiffInterPop d = f.test();
    Population* p1 = f.samples.populations.data[0];
    Population* p2 = f.samples.populations.data[1];
    ASSERT_TRUE(d.build_all_table(p1, p2));
    ASSERT_EQ(d.table.size(), 2u);
    d.clean_table();
    EXPECT_TRUE(d.table.empty());
    EXPECT_EQ(d.table.capacity(), 0u);
    EXPECT_EQ(d.numCols, 3);
    ASSERT_TRUE(d.build_all_table());
    EXPECT_EQ(d.table, (std::vector<std::vector<int>>{{2, 1, 0}, {0, 3, 1}, {1, 0, 2}}));
    d.clean_big_table();
    EXPECT_TRUE(d.table.empty());
    EXPECT_EQ(d.table.capacity(), 0u);
}

// A run of the example project with pairwise FST, the exact test and the
// Mantel test: both reports reach the result document. With four lakes the
// Mantel test has 4! = 24 row orders, of which only the observed one gives
// the largest Z with distance, so P(rY1) is about 1/24.
TEST(ExactTest, ProjectRunReportsBothTests) {
    ScratchDir dir("exact_e2e");
    const std::string src = std::string(PELLISTRAD_SOURCE_DIR) + "/examples/mantel/";
    for (const char* name : {"mantel.vxp", "ssdefs.txt"})
        test_support::write_file(dir.file(name), test_support::read_file(src + name));
    std::string vxs = test_support::read_file(src + "vxl_run.vxs");
    const std::string::size_type at = vxs.find("TaskNumber=");
    ASSERT_NE(at, std::string::npos);
    vxs.replace(at, vxs.find('\n', at) - at, "TaskNumber=74752");  // 1024 + 8192 + 65536
    test_support::write_file(dir.file("vxl_run.vxs"), vxs);
    const std::string cmd = "cd '" + dir.path() + "' && '" + PELLISTRAD_BINARY +
                            "' mantel.vxp out.txt 0 1 run_silent >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string doc = test_support::read_file(dir.file("mantel.res/mantel.htm"));
    EXPECT_NE(doc.find("== Exact Test of Sample Differentiation Based on Haplotype Frequencies"),
              std::string::npos);
    EXPECT_NE(doc.find("Non-differentiation exact P values :"), std::string::npos);
    EXPECT_NE(doc.find("== MATRIX CORRELATION ANALYSIS (MANTEL TESTS)"), std::string::npos);
    const std::string::size_type p = doc.find("P(rY1 rand >= rY1 obs)            : ");
    ASSERT_NE(p, std::string::npos) << doc;
    const double pY1 = std::atof(doc.c_str() + p + 37);
    EXPECT_NEAR(pY1, 1.0 / 24, 4 * std::sqrt(1.0 / 24 * 23 / 24 / 1000));
}
