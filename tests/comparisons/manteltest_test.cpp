#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <limits>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "../support/amova_inputs.h"
#include "../support/test_support.h"
#include "amova/amova.h"
#include "comparisons/mantel.h"
#include "core/random.h"
#include "core/settings.h"
#include "model/dmat.h"
#include "population/popbase.h"
#include "samples/sample.h"

using test_support::LogCapture;
using test_support::ScratchDir;

namespace {

// Symmetric n x n matrix from its strict lower triangle, row by row:
// (1,0), (2,0), (2,1), (3,0), ...
void fill(RectMat& m, const std::vector<double>& lower) {
    std::size_t k = 0;
    for (int i = 1; i < m.nrows; ++i)
        for (int j = 0; j < i; ++j) m(i, j) = m(j, i) = lower[k++];
}

double pearson(const std::vector<double>& a, const std::vector<double>& b) {
    const double n = static_cast<double>(a.size());
    const double ma = std::accumulate(a.begin(), a.end(), 0.0) / n;
    const double mb = std::accumulate(b.begin(), b.end(), 0.0) / n;
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

// A Mantel object as the project reader leaves it.
struct Section {
    ScratchDir dir{"manteltest"};
    Mantel m;
    int read(const std::string& text) {
        test_support::write_file(dir.file("m.txt"), text);
        std::ifstream in(dir.file("m.txt"));
        ProfileSettings profile;
        int line = 0;
        my_string last;
        bool f[6] = {};
        return m.NewOpenMantel(in, profile, line, last, f[0], f[1], f[2], f[3], f[4], f[5]);
    }
};

struct Samples4 {
    std::vector<std::unique_ptr<Population>> owned;
    std::vector<Population*> pops;
    explicit Samples4(const std::vector<const char*>& names) {
        for (const char* n : names) {
            owned.emplace_back(new Population());
            owned.back()->name = n;
            pops.push_back(owned.back().get());
        }
    }
};

}  // namespace

// Y and X1 on five rows: the correlation is Pearson's over the ten pairs,
// and the P value is the share of the 5! row orders of Y whose Z is at least
// the observed one; 20000 random orders give it within four standard errors.
TEST(MantelTest, CorrelationAndPermutationPAgainstFullEnumeration) {
    LogCapture log;
    const std::vector<double> y = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3};
    const std::vector<double> x = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8};
    const int n = 5;
    RectMat Y(n, n), X(n, n);
    fill(Y, y);
    fill(X, x);
    Mantel m;
    m.matrixNumber = 2;
    m.compute_correlation(Y, X);

    const double r = pearson(y, x);
    EXPECT_NEAR(m.rY1, r, 1e-12);
    EXPECT_NEAR(m.R2, r * r, 1e-12);
    EXPECT_NEAR(m.unexplained, 1 - r * r, 1e-12);
    EXPECT_DOUBLE_EQ(m.meanY, 39.0 / 10);
    EXPECT_DOUBLE_EQ(m.meanX1, 47.0 / 10);
    // bY1 = SP / SSX; SSX = sum x^2 - 10 * 4.7^2 = 319 - 220.9.
    EXPECT_NEAR(m.SSX1, 319 - 220.9, 1e-9);
    EXPECT_NEAR(m.bY1, m.SPY1 / (319 - 220.9), 1e-12);

    // Every order of Y's rows (the identity included).
    auto z_of = [&](const std::vector<int>& p) {
        double z = 0;
        for (int i = 1; i < n; ++i)
            for (int j = 0; j < i; ++j) z += Y(p[i], p[j]) * X(i, j);
        return z;
    };
    std::vector<int> p = {0, 1, 2, 3, 4};
    const double z0 = z_of(p);
    EXPECT_DOUBLE_EQ(m.ZY1, z0);
    int atLeast = 0, orders = 0;
    do {
        ++orders;
        if (z_of(p) >= z0) ++atLeast;
    } while (std::next_permutation(p.begin(), p.end()));
    ASSERT_EQ(orders, 120);
    const double exact = atLeast / 120.0;

    initialize_ran3(-4711);
    const int perms = 20000;
    EXPECT_EQ(m.test_correlation(Y, X, perms), perms);
    EXPECT_EQ(m.numPerm, perms);
    const int* c = m.permCounts[0];
    EXPECT_EQ(c[0] + c[1] + c[2], perms);
    EXPECT_DOUBLE_EQ(m.PrY1, 1 - c[2] / static_cast<double>(perms));
    const double se = std::sqrt(exact * (1 - exact) / perms);
    EXPECT_NEAR(m.PrY1, exact, 4 * se) << "exact " << exact;

    // The same seed gives the same counts.
    const int kept[3] = {c[0], c[1], c[2]};
    m.compute_correlation(Y, X);
    initialize_ran3(-4711);
    m.test_correlation(Y, X, perms);
    EXPECT_EQ(std::vector<int>(c, c + 3), std::vector<int>(kept, kept + 3));
}

// Partial test on four rows, by hand. Over the six pairs:
//   X1 = 1 2 3 4 5 6      (mean 3.5, SS 17.5)
//   X2 = 1 -1 0 0 -1 1    (mean 0, SS 4; orthogonal to X1: SP12 = 0)
//   e  = 1 0 -2 0 1 0     (orthogonal to both, SS 6)
//   Y  = X1 + 2 X2 + e = 4 0 1 4 4 8   (mean 3.5, SS 17.5 + 16 + 6 = 39.5)
// SPY1 = 17.5, SPY2 = 8; bY1 = 1, bY2 = 2 and, with r12 = 0, the partial
// slopes equal them; rY1 = sqrt(17.5 / 39.5), rY2 = 4 / sqrt(39.5);
// rY1_2 = rY1 / sqrt(1 - rY2^2) = sqrt(17.5 / 23.5); rY2_1 = 4 / sqrt(22);
// R2 = (17.5 + 16) / 39.5.
TEST(MantelTest, PartialCorrelationsByHand) {
    LogCapture log;
    RectMat Y(4, 4), X1(4, 4), X2(4, 4);
    fill(Y, {4, 0, 1, 4, 4, 8});
    fill(X1, {1, 2, 3, 4, 5, 6});
    fill(X2, {1, -1, 0, 0, -1, 1});
    Mantel m;
    m.matrixNumber = 3;
    m.compute_correlation(Y, X1, X2);
    const double e = 1e-12;
    EXPECT_NEAR(m.SSY, 39.5, e);
    EXPECT_NEAR(m.SPY1, 17.5, e);
    EXPECT_NEAR(m.SPY2, 8, e);
    EXPECT_NEAR(m.SP12, 0, e);
    EXPECT_NEAR(m.bY1, 1, e);
    EXPECT_NEAR(m.bY2, 2, e);
    EXPECT_NEAR(m.bY1_2, 1, e);
    EXPECT_NEAR(m.bY2_1, 2, e);
    EXPECT_NEAR(m.rY1, std::sqrt(17.5 / 39.5), e);
    EXPECT_NEAR(m.rY2, 4 / std::sqrt(39.5), e);
    EXPECT_NEAR(m.r12, 0, e);
    EXPECT_NEAR(m.rY1_2, std::sqrt(17.5 / 23.5), e);
    EXPECT_NEAR(m.rY2_1, 4 / std::sqrt(22.0), e);
    EXPECT_NEAR(m.R2, 33.5 / 39.5, e);
    EXPECT_NEAR(m.unexplained, 6 / 39.5, e);

    // Permuted partials are compared with the observed ones: counts add up
    // and the P values follow from the smaller counts.
    initialize_ran3(-5);
    m.test_correlation(Y, X1, X2, 500);
    const double* p[] = {&m.PrY1, &m.PrY2, &m.PrY1_2, &m.PrY2_1};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(m.permCounts[k][0] + m.permCounts[k][1] + m.permCounts[k][2], 500) << k;
        EXPECT_DOUBLE_EQ(*p[k], 1 - m.permCounts[k][2] / 500.0) << k;
    }
}

// A constant matrix, or X matrices with |r12| = 1, leave coefficients
// undefined: they are written "not computable" (with their P values),
// never as NaN, and none keeps the value of an earlier test.
TEST(MantelTest, DegenerateMatricesAreNotComputable) {
    LogCapture log;
    RectMat Y(4, 4), X1(4, 4), X2(4, 4), flat(4, 4);
    fill(Y, {4, 0, 1, 4, 4, 8});
    fill(X1, {1, 2, 3, 4, 5, 6});
    fill(X2, {2, 4, 6, 8, 10, 12});  // 2 X1: r12 = 1
    fill(flat, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1});

    Mantel m;
    m.matrixNumber = 3;
    // An earlier, regular test leaves values in every field.
    {
        RectMat X2ok(4, 4);
        fill(X2ok, {1, -1, 0, 0, -1, 1});
        m.compute_correlation(Y, X1, X2ok);
        ASSERT_TRUE(std::isfinite(m.betaY1) && std::isfinite(m.rY1_2));
    }
    m.compute_correlation(Y, X1, X2);
    EXPECT_NEAR(m.r12, 1, 1e-12);
    EXPECT_NEAR(m.rY1, m.rY2, 1e-12);
    for (double v : {m.rY1_2, m.rY2_1, m.bY1_2, m.bY2_1, m.betaY1, m.betaY2, m.R2, m.unexplained})
        EXPECT_TRUE(std::isnan(v));
    initialize_ran3(-9);
    m.test_correlation(Y, X1, X2, 50);
    std::ostringstream out;
    m.print_correlations(out);
    m.print_p_values(out);
    const std::string text = out.str();
    EXPECT_NE(text.find("\nPartial correlation  (rY1_2)      : not computable"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nTotal determination of Y (%)      : not computable"), std::string::npos);
    EXPECT_NE(text.find("\n\nP(rY1_2 rand >= rY1_2 obs)        : not computable"),
              std::string::npos);
    EXPECT_NE(text.find("\nCorrelation coefficient (r12)     : 1.000000"), std::string::npos);
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    // Each label once.
    EXPECT_EQ(text.find("(rY1_2)"), text.rfind("(rY1_2)"));

    // Constant Y with two matrices: r and its P value are undefined, the
    // slope of a flat Y is 0.
    Mantel two;
    two.matrixNumber = 2;
    two.compute_correlation(flat, X1);
    EXPECT_TRUE(std::isnan(two.rY1));
    EXPECT_EQ(two.bY1, 0);
    initialize_ran3(-9);
    two.test_correlation(flat, X1, 40);
    EXPECT_TRUE(std::isnan(two.PrY1));
    std::ostringstream out2;
    two.print_correlations(out2);
    two.print_p_values(out2);
    EXPECT_NE(out2.str().find("\n\nCorrelation coefficient (rY1)    : not computable"),
              std::string::npos)
        << out2.str();
    EXPECT_NE(out2.str().find("\n\nP(rY1 rand >= rY1 obs)            : not computable"),
              std::string::npos);
    EXPECT_EQ(out2.str().find("nan"), std::string::npos);
}

TEST(MantelTest, YElementsOfEachType) {
    TriMat fst(3);
    fst(1, 0) = 0.2;
    fst(2, 0) = 0;
    fst(2, 1) = 1;
    fst(1, 1) = 0.5;  // a diagonal value only the linearised form reads
    struct Case {
        const char* type;
        int i, j;
        double expected;
    } cases[] = {
        {"fst", 1, 0, 0.2},
        {"log_fst", 0, 1, std::log(0.2)},
        {"log_fst", 2, 0, -1e7},
        {"log_fst", 1, 1, 0},
        {"slatkinlinearfst", 1, 0, 0.2 / 0.8},
        {"slatkinlinearfst", 2, 1, 1e7},
        {"slatkinlinearfst", 1, 1, 0.5 / 0.5},
        {"log_slatkinlinearfst", 1, 0, std::log(0.25)},
        {"log_slatkinlinearfst", 2, 1, std::log(1e7)},
        {"log_slatkinlinearfst", 2, 0, -1e7},
        {"nm", 1, 0, 0.8 / 0.4},
        {"nm", 2, 0, -1e7},
        {"nm", 1, 1, 0},
        {"unknown", 1, 0, 0},
    };
    Mantel m;
    for (const Case& c : cases) {
        m.yType = c.type;
        EXPECT_NEAR(m.FstMatr_funct(c.i, c.j, fst), c.expected, 1e-12) << c.type << c.i << c.j;
    }
}

// The report of a two-matrix test on FST between four samples, the labels
// used in another order than the samples.
TEST(MantelTest, ReportOfATwoMatrixTest) {
    LogCapture log;
    Section s;
    ASSERT_EQ(s.read("MatrixSize=4\nMatrixNumber=2\nYMatrix=\"fst\"\n"
                     "YMatrixLabels={\"a\" \"b\" \"c\" \"d\"}\n"
                     "DistMatMantel={\n0\n1 0\n2 3 0\n4 5 6 0\n}\n"
                     "UsedYMatrixLabels={\"d\" \"a\" \"b\" \"c\"}\n"),
              1)
        << log.text();
    Samples4 smp({"a", "b", "c", "d"});
    TriMat fst(4);
    // FST grows with the distance: rows a b c d.
    const double f[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    fst(1, 0) = f[0];
    fst(2, 0) = f[1];
    fst(2, 1) = f[2];
    fst(3, 0) = f[3];
    fst(3, 1) = f[4];
    fst(3, 2) = f[5];
    std::ostringstream out;
    out << std::setprecision(2);
    ASSERT_EQ(s.m.do_mantel_test(fst, smp.pops.data(), 4, out, 0), 1) << log.text();
    const std::string text = out.str();
    // Rows d a b c: X1(d,a) = 4, X1(b,a) = 1, ...; Y is FST read the same way.
    const std::string head = std::string(79, '=') +
                             "\n== MATRIX CORRELATION ANALYSIS (MANTEL TESTS)\n" +
                             std::string(79, '=') +
                             "\n\nLabels of population samples={\n"
                             "   \"d\"\n   \"a\"\n   \"b\"\n   \"c\"\n}\n\nList of matrices:\n"
                             "  X1={\n"
                             "   0 4 5 6 \n   4 0 1 2 \n   5 1 0 3 \n   6 2 3 0 \n"
                             "  }\n\n"
                             "  Y (fst)={\n";
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    // Y is exactly X1 / 10 element by element: r = 1.
    EXPECT_NEAR(s.m.rY1, 1, 1e-12);
    EXPECT_NE(text.find("\n\nCorrelation coefficient (rY1)    : 1.000000"), std::string::npos);
    // No permutations asked: no significance block.
    EXPECT_EQ(text.find("Significance testing"), std::string::npos);
    EXPECT_EQ(s.m.numPerm, 0);

    // With permutations, r = 1: no permuted Z exceeds the observed one.
    std::ostringstream again;
    initialize_ran3(-3);
    s.m.do_mantel_test(fst, smp.pops.data(), 4, again, 200);
    EXPECT_EQ(s.m.permCounts[0][1], 0);
    EXPECT_NE(again.str().find("\n\nSignificance testing (200 permutations for Mantel test)\n"
                               "===================="
                               "\n\nP(rY1 rand >= rY1 obs)            : "),
              std::string::npos)
        << again.str();
}

// An FST whose distances could not be computed (NaN) leaves Y without a
// value for that pair: the report says so and gives no statistic.
TEST(MantelTest, FstOfFailedDistancesStopsTheTest) {
    LogCapture log;
    Section s;
    ASSERT_EQ(s.read("MatrixSize=4\nMatrixNumber=2\nYMatrix=\"log_fst\"\n"
                     "YMatrixLabels={\"a\" \"b\" \"c\" \"d\"}\n"
                     "DistMatMantel={\n0\n1 0\n2 3 0\n4 5 6 0\n}\n"
                     "UsedYMatrixLabels={\"a\" \"b\" \"c\" \"d\"}\n"),
              1)
        << log.text();
    Samples4 smp({"a", "b", "c", "d"});
    TriMat fst(4);
    fst(1, 0) = std::numeric_limits<double>::quiet_NaN();
    fst(2, 0) = 0.2;
    fst(2, 1) = 0.3;
    fst(3, 0) = 0.4;
    fst(3, 1) = 0.5;
    fst(3, 2) = 0.6;
    std::ostringstream out;
    initialize_ran3(-3);
    EXPECT_EQ(s.m.do_mantel_test(fst, smp.pops.data(), 4, out, 100), 0);
    const std::string text = out.str();
    EXPECT_NE(text.find("Computations were not performed: Y is not available for some pairs"),
              std::string::npos)
        << text;
    for (const char* none : {"Regression coefficient", "Correlation coefficient",
                             "Significance testing", "No. of equal"})
        EXPECT_EQ(text.find(none), std::string::npos) << none << "\n" << text;
}

TEST(MantelTest, LabelsThatFindNoRowStopTheTest) {
    const std::string section =
        "MatrixSize=4\nMatrixNumber=3\nYMatrix=\"fst\"\n"
        "YMatrixLabels={\"a\" \"b\" \"c\" \"d\"}\n"
        "DistMatMantel={\n0\n1 0\n2 3 0\n4 5 6 0\n}\n"
        "DistMatMantel={\n0\n1 0\n1 1 0\n1 1 1 0\n}\n";
    const std::string refusal =
        "  Error while checking matrices, Label(s) not found\n  check the labels defined in the\n"
        "  DistMatMantel and UsedYMatrixLabels sections\n";
    TriMat fst(4);
    {
        // "d" is a row label but no sample name.
        LogCapture log;
        Section s;
        ASSERT_EQ(s.read(section + "UsedYMatrixLabels={\"a\" \"b\" \"c\" \"d\"}\n"), 1)
            << log.text();
        Samples4 smp({"a", "b", "c", "x"});
        std::ostringstream out;
        EXPECT_EQ(s.m.do_mantel_test(fst, smp.pops.data(), 4, out, 10), 0);
        EXPECT_EQ(out.str(), refusal);
        EXPECT_TRUE(
            log.has("   Mantel::do_mantel_test(...): error while checking matrices, Label(s) "
                    "not found\n"));
    }
    {
        // Rows past the matrices given (a section changed after its read):
        // refused, never read past their end.
        LogCapture log;
        Section s;
        ASSERT_EQ(s.read(section + "UsedYMatrixLabels={\"a\" \"b\" \"c\" \"d\"}\n"), 1);
        s.m.X2.create(3);
        Samples4 smp({"a", "b", "c", "d"});
        std::ostringstream out;
        EXPECT_EQ(s.m.do_mantel_test(fst, smp.pops.data(), 4, out, 10), 0);
        EXPECT_EQ(out.str(), refusal);
        EXPECT_TRUE(log.reported("ERROR", 1)) << log.text();
    }
    {
        // Three matrices need four rows.
        LogCapture log;
        Section s;
        ASSERT_EQ(s.read(section + "UsedYMatrixLabels={\"a\" \"b\" \"c\"}\n"), 1);
        Samples4 smp({"a", "b", "c", "d"});
        std::ostringstream out;
        EXPECT_EQ(s.m.do_mantel_test(fst, smp.pops.data(), 4, out, 10), 0);
        EXPECT_NE(
            out.str().find("   \"c\"\nThe minimum size of matrices is 4 in order to perform a "
                           "Mantel test\nComputations were not performed...\n"),
            std::string::npos)
            << out.str();
        EXPECT_EQ(s.m.numPerm, 0);
    }
}

namespace {

// Four samples of two gene copies over two haplotypes at distance 1:
// a = b = {0, 0}, c = d = {1, 1}. Identical samples have FST 0 (no
// variance: sigma2a * 100000 = 0); separated ones FST 1 (W = 0, B = 4,
// SSD among = 1, nc = 2, sigma2a = 1/2, sigma2w = 0).
struct PairwiseRun : test_support::AmovaInputs {
    Section section;

    PairwiseRun() : test_support::AmovaInputs("mantel_pairs", 2) {
        dm(1, 0) = 1;
        const char* names[] = {"a", "b", "c", "d"};
        for (int k = 0; k < 4; ++k) {
            Population* p = new Population();
            p->name = names[k];
            p->sampleSize = 2;
            p->sampleIndex = k;
            p->haplotypeEntries.Add(new PHaploDef(defs[k < 2 ? 0 : 1].get(), 2));
            samples.populations.Add(p);
        }
        samples.profile.GenotypicData = 0;
        s.HaplAMOVA = 0;
        s.ComputePairwiseFST = 1;
        s.NumPermutationsFST = 0;
        s.NumPermMantel = 0;
    }
    std::string run(int task) {
        s.TaskNumber = task;
        Amova a(s, &st, &samples, &dm, nullptr, nullptr, &section.m, 1, 0, &rec);
        return doc.text();
    }
};

const char* const kPairSection =
    "MatrixSize=4\nMatrixNumber=2\nYMatrix=\"fst\"\n"
    "YMatrixLabels={\"a\" \"b\" \"c\" \"d\"}\n"
    "DistMatMantel={\n0\n0 0\n1 1 0\n1 1 0 0\n}\n"
    "UsedYMatrixLabels={\"a\" \"b\" \"c\" \"d\"}\n";

}  // namespace

// The pairwise comparisons hand their FST matrix to the Mantel test.
TEST(MantelTest, RunsOnThePairwiseFstMatrix) {
    LogCapture log;
    PairwiseRun p;
    ASSERT_EQ(p.section.read(kPairSection), 1) << log.text();
    const std::string doc = p.run(1024 | 65536);
    EXPECT_NE(doc.find("== MATRIX CORRELATION ANALYSIS (MANTEL TESTS)"), std::string::npos) << doc;
    // X1 is the FST pattern itself.
    EXPECT_NEAR(p.section.m.rY1, 1, 1e-12) << doc;
    EXPECT_NEAR(p.section.m.meanY, 4.0 / 6, 1e-12);
}

// The Mantel test alone computes no pair: its FST matrix holds zeros, a
// constant Y whose correlation is not computable.
TEST(MantelTest, MantelAloneSeesAnFstMatrixOfZeros) {
    LogCapture log;
    PairwiseRun p;
    ASSERT_EQ(p.section.read(kPairSection), 1) << log.text();
    p.s.NumPermMantel = 10;
    initialize_ran3(-1);
    const std::string doc = p.run(65536);
    EXPECT_EQ(doc.find("Population pairwise FSTs"), std::string::npos);
    EXPECT_EQ(p.section.m.meanY, 0);
    EXPECT_NE(doc.find("\n\nCorrelation coefficient (rY1)    : not computable"), std::string::npos)
        << doc;
    EXPECT_NE(doc.find("\n\nP(rY1 rand >= rY1 obs)            : not computable"),
              std::string::npos);
    EXPECT_EQ(doc.find("nan"), std::string::npos);
}
